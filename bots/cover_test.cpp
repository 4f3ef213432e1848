#include "bots/cover.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "bots/driver_testing.h"
#include "bots/pool.h"
#include "bots/self_view.h"
#include "nav/graph_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::bots {
namespace {

// The box room with extra walls: the enemy eye E and T stand at x = 200.
world::CollisionWorld cover_room(const std::vector<tools::RoomBrush>& walls) {
    return world::build_collision_world(tools::scene_room_with_brushes(walls).record, {});
}

// A waist wall 52 high at x = 0..16: crouching behind it hides from E, and
// the head standing within about 106 units of it sees T over it. A bot must
// stand 300 or more from T for a search, so at x = -100 or beyond.
tools::RoomBrush waist_wall(float height = 52.0f) { return {{0, -256, 0}, {16, 256, height}, 1, {}}; }

constexpr math::Vec3 COVER_EYE{200, 0, 56};
constexpr math::Vec3 COVER_SEEN{200, 0, 40};

CoverInput cover_request(const math::Vec3& origin) {
    CoverInput input;
    input.slot = 1;
    input.origin = origin;
    input.seen_point = COVER_SEEN;
    input.enemy_eye = COVER_EYE;
    return input;
}

// Nodes along y = 0 at the given x, each linked both ways to the next.
nav::NavGraph cover_line(const std::vector<float>& xs) {
    std::vector<math::Vec3> positions;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t i = 0; i < xs.size(); ++i) {
        positions.push_back({xs[i], 0, 0});
        if (i > 0) {
            edges.emplace_back(i - 1, i);
            edges.emplace_back(i, i - 1);
        }
    }
    return nav::testing::graph_from(positions, edges);
}

TEST(PeekCoverTest, StandingAndCrouchingSets) {
    const world::CollisionWorld waist = cover_room({waist_wall()});
    const world::CollisionWorld tall = cover_room({waist_wall(120.0f)});
    const world::CollisionWorld low = cover_room({waist_wall(36.0f)});
    struct Case {
        const char* name;
        const world::CollisionWorld* world;
        float x;
        CoverSpotState peek;
    };
    const Case cases[] = {
        {"behind the waist wall", &waist, -20.0f, CoverSpotState::Found},
        {"too far back to see T standing", &waist, -150.0f, CoverSpotState::None},
        {"standing points all hidden", &tall, -20.0f, CoverSpotState::None},
        {"crouching points partly seen", &low, -20.0f, CoverSpotState::None},
        {"in the open", &waist, 100.0f, CoverSpotState::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CoverProbe probe{*c.world, COVER_BOX_MASK, COVER_EYE, COVER_SEEN};
        EXPECT_EQ(peek_cover_test(probe, {c.x, 0, 0}), c.peek);
    }
}

TEST(PeekCoverTest, SideOffset) {
    EXPECT_EQ(peek_side_offset({0, 0, 0}, {0, 50, 100}), (std::array<float, 2>{-10, 0}));
    EXPECT_EQ(peek_side_offset({0, 0, 0}, {30, 0, 0}), (std::array<float, 2>{0, 10}));
    // The eye right above the spot: the side points are the spot itself.
    EXPECT_EQ(peek_side_offset({5, 6, 0}, {5, 6, 300}), (std::array<float, 2>{0, 0}));
}

TEST(CoverChoice, EnemyTooNear) {
    const world::CollisionWorld waist = cover_room({waist_wall()});
    const nav::NavGraph graph = cover_line({-100, -60, -20});
    // 299 units from T: no cover though a good spot is near.
    CoverChoice choice = choose_cover_action(cover_request({-99, 0, 40}), graph, waist);
    EXPECT_EQ(choice, CoverChoice{});
    // At 300 the evaluation runs.
    choice = choose_cover_action(cover_request({-100, 0, 40}), graph, waist);
    EXPECT_EQ(choice.state, CoverSpotState::Found);
}

TEST(CoverChoice, SearchPicksNearestAndAlternate) {
    const world::CollisionWorld waist = cover_room({waist_wall()});
    struct Case {
        const char* name;
        std::vector<float> xs;
        float origin_x;
        math::Vec3 spot;
        CoverSpotState alt_state;
        math::Vec3 alt;
    };
    const Case cases[] = {
        // The start node qualifies and is nearest; -60 is only 40 from it.
        {"start node wins", {-100, -60, -50}, -110.0f, {-100, 0, 0}, CoverSpotState::Found, {-50, 0, 0}},
        {"alternate too close", {-100, -60}, -110.0f, {-100, 0, 0}, CoverSpotState::None, {}},
        {"single qualifying spot", {-150, -100}, -150.0f, {-100, 0, 0}, CoverSpotState::None, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nav::NavGraph graph = cover_line(c.xs);
        const CoverChoice choice = choose_cover_action(cover_request({c.origin_x, 0, 0}), graph, waist);
        EXPECT_EQ(choice.state, CoverSpotState::Found);
        EXPECT_EQ(choice.spot, c.spot);
        EXPECT_EQ(choice.alt_state, c.alt_state);
        EXPECT_EQ(choice.alt_spot, c.alt);
    }
    // No qualifying spot, and no node at all.
    EXPECT_EQ(choose_cover_action(cover_request({-200, 0, 0}), cover_line({-200, -170}), waist).state,
              CoverSpotState::None);
    EXPECT_EQ(choose_cover_action(cover_request({-200, 0, 0}), nav::NavGraph{}, waist).state,
              CoverSpotState::None);
}

TEST(CoverChoice, HeldSpotKept) {
    const world::CollisionWorld waist = cover_room({waist_wall()});
    // -100 qualifies and is nearer the bot than the held -80.
    const nav::NavGraph graph = cover_line({-100, -60});
    CoverInput input = cover_request({-110, 0, 0});
    input.previous.spot = {-80, 0, 0};
    input.previous.alt_spot = {1, 2, 3};
    input.previous.alt_state = CoverSpotState::Found;
    input.previous.state = CoverSpotState::Found;
    input.request = CoverRequest::Found;
    const CoverChoice choice = choose_cover_action(input, graph, waist);
    EXPECT_EQ(choice.state, CoverSpotState::Found);
    EXPECT_EQ(choice.spot, (math::Vec3{-80, 0, 0}));
    EXPECT_EQ(choice.alt_spot, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(choice.alt_state, CoverSpotState::Found);
    // A held spot that no longer qualifies gives way to the search.
    input.previous.spot = {-150, 0, 0};
    EXPECT_EQ(choose_cover_action(input, graph, waist).spot, (math::Vec3{-100, 0, 0}));
}

TEST(CoverCandidates, Walk) {
    // A chain 20 apart from the start: levels 1 to 5 reach nodes 1 to 5.
    nav::NavGraph chain = cover_line({0, 20, 40, 60, 80, 100, 120});
    std::vector<std::uint32_t> nodes;
    for (const CoverCandidate& c : cover_candidates(chain, {0, 0, 0})) nodes.push_back(c.node);
    EXPECT_EQ(nodes, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));

    // Around a start at the origin: a jump edge, a damaging drop, a step of
    // 19, one of 18, a node 129 away and one 128 away (over node 5).
    std::vector<math::Vec3> positions{{0, 0, 0},    {30, 0, 0},  {-30, 0, 0}, {0, 30, 19},
                                      {0, -30, 18}, {100, 0, 0}, {129, 0, 0}, {128, 0.0f, 0}};
    positions[7] = {0, 128, 0};
    nav::NavGraph graph =
        nav::testing::graph_from(positions, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {5, 6}, {0, 7}});
    graph.edges[0][0].flag0 = true;
    graph.edges[0][1].flag3 = true;
    nodes.clear();
    std::vector<float> distances;
    for (const CoverCandidate& c : cover_candidates(graph, {0, 0, 0})) {
        nodes.push_back(c.node);
        distances.push_back(c.distance);
    }
    EXPECT_EQ(nodes, (std::vector<std::uint32_t>{0, 4, 5, 7}));
    EXPECT_EQ(distances, (std::vector<float>{0, 30, 100, 128}));
    // The flags are those of the first edge to a node.
    nav::NavEdge plain;
    plain.target = 1;
    graph.edges[0].push_back(plain);
    nodes.clear();
    for (const CoverCandidate& c : cover_candidates(graph, {0, 0, 0})) nodes.push_back(c.node);
    EXPECT_EQ(nodes, (std::vector<std::uint32_t>{0, 4, 5, 7}));
}

TEST(LeanOption, Amounts) {
    struct Case {
        float f;
        float amount;
    };
    for (const Case& c : {Case{0.0f, 0.0f}, Case{0.4375f, 0.25f}, Case{0.75f, 0.5f}, Case{1.0f, 0.5f}}) {
        SCOPED_TRACE(c.f);
        EXPECT_EQ(lean_amount(c.f), c.amount);
    }
}

TEST(LeanOption, Sides) {
    // A pillar right in front of the spot at (-20, 0) hides T from the
    // pivot; the lean shows it on the side the pillar leaves open.
    const float plus_y = bots::lean_offset(0.0f, 1.0f)[1];
    ASSERT_NE(plus_y, 0.0f);
    auto pillar = [](float lo, float hi) { return tools::RoomBrush{{0, lo, 0}, {16, hi, 120}, 1, {}}; };
    const tools::RoomBrush open_plus = plus_y > 0 ? pillar(-256, 10) : pillar(-10, 256);
    const tools::RoomBrush open_minus = plus_y > 0 ? pillar(-10, 256) : pillar(-256, 10);
    const world::CollisionWorld both = cover_room({pillar(-10, 10)});
    const world::CollisionWorld plus = cover_room({open_plus});
    const world::CollisionWorld minus = cover_room({open_minus});
    const world::CollisionWorld none = cover_room({pillar(-256, 256)});
    struct Case {
        const char* name;
        const world::CollisionWorld* world;
        CoverLean kind;
        std::int8_t side;
    };
    const Case cases[] = {
        {"both open: +1 first", &both, CoverLean::Shows, 1},
        {"+1 open", &plus, CoverLean::Shows, 1},
        {"-1 open", &minus, CoverLean::Shows, -1},
        {"no side", &none, CoverLean::None, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CoverProbe probe{*c.world, COVER_BOX_MASK, COVER_EYE, COVER_SEEN};
        EXPECT_EQ(lean_option(probe, {-20, 0, 0}), (std::pair<CoverLean, std::int8_t>{c.kind, c.side}));
    }
    // Crouching points seen: no lean.
    const world::CollisionWorld open = cover_room({});
    const CoverProbe probe{open, COVER_BOX_MASK, COVER_EYE, COVER_SEEN};
    EXPECT_EQ(lean_option(probe, {-20, 0, 0}).first, CoverLean::None);
}

TEST(ParSenseCod1, ThreadsGiveEqualResults) {
    const world::CollisionWorld waist = cover_room({waist_wall()});
    const nav::NavGraph graph = cover_line({-150, -120, -90, -60, -30, -10});
    std::vector<CoverInput> inputs;
    for (int i = 0; i < 12; ++i) {
        CoverInput input = cover_request({-150.0f + 12.0f * static_cast<float>(i), 0, 0});
        input.slot = static_cast<std::uint64_t>(i);
        if (i % 4 == 3) input.request = CoverRequest::Cached;
        inputs.push_back(input);
    }
    std::vector<CoverChoice> one;
    {
        const ScopedBotsThreadCount threads(1);
        one = par_sense_cod1(inputs, graph, waist);
        EXPECT_EQ(par_sense_cod2(inputs, graph, waist), one);
        EXPECT_EQ(par_sense_cod4(inputs, graph, waist), one);
    }
    // On a thread of its own, so that its pool ends with it.
    std::vector<CoverChoice> four;
    std::thread spread([&] {
        const ScopedBotsThreadCount threads(4);
        four = par_sense_cod1(inputs, graph, waist);
    });
    spread.join();
    ASSERT_EQ(one.size(), inputs.size());
    EXPECT_EQ(one, four);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        if (inputs[i].request == CoverRequest::Cached) {
            EXPECT_EQ(one[i], CoverChoice{});
        } else {
            EXPECT_EQ(one[i], choose_cover_action(inputs[i], graph, waist));
        }
    }
    EXPECT_EQ(one[0].state, CoverSpotState::Found);
    // The frame's threaded pool answers its cover section with this section.
    const ScopedBotsThreadCount threads(1);
    ThreadedBotPool pool;
    EXPECT_EQ(pool.cover_section(inputs, graph, waist), one);
}

TEST(ThreadedBotPool, WithoutAPlanTheFrameComputesTheCoversItDeferred) {
    const world::CollisionWorld waist = cover_room({waist_wall()});
    const auto graph = std::make_shared<const nav::NavGraph>(cover_line({-150, -120, -90, -60, -30, -10}));
    const std::vector<PlanInput> plan_inputs(3);
    EXPECT_TRUE(ThreadedBotPool().plans_section(plan_inputs).empty()) << "no plans are made up";

    // The covers of one frame of two bots behind the waist wall, stored in
    // the cover cache, with `threads` bots' threads.
    const auto covers_with = [&](std::size_t threads) {
        std::map<std::uint64_t, CoverChoice> covers;
        // On a thread of its own, so that its pool ends with it.
        std::thread frame_thread([&] {
            const ScopedBotsThreadCount count(threads);
            testing::RecordedFrame frame;
            frame.host.graph = graph;
            frame.host.world = &waist;
            for (std::uint64_t slot : {0u, 1u}) {
                const math::Vec3 origin{-150.0f + 30.0f * static_cast<float>(slot), 0, 0};
                frame.add_present_bot(slot, origin);
                CoverInput input = cover_request(origin);
                input.slot = slot;
                frame.host.cover_requests[slot] = input;
            }
            ThreadedBotPool pool;
            bot_tick(frame.host, BotSeams<testing::TestUserCmd>{frame.profiler, frame.brain, pool, frame.tactics});
            for (const auto& [slot, entry] : frame.host.memory.cover_cache) covers[slot] = entry.cover;
        });
        frame_thread.join();
        return covers;
    };
    const std::map<std::uint64_t, CoverChoice> one = covers_with(1);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one.at(0), choose_cover_action(cover_request({-150, 0, 0}), *graph, waist));
    EXPECT_EQ(one.at(0).state, CoverSpotState::Found) << "a spot is found";
    EXPECT_EQ(covers_with(2), one);
    EXPECT_EQ(covers_with(4), one);
}

}  // namespace
}  // namespace brov::bots
