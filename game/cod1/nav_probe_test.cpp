/*
 * Runs the walk, spot, drop, aim and gap searches of the nav code in small built rooms with the
 * CoD1 move as the default probe, and checks both their answers and the commands they spent. The
 * fixture installs a recording wrapper as the process's default, so a search reaches it without
 * being handed a probe. The wrapper's list of commands then shows whether a search walked at all,
 * for how long, and how it cut its time steps. That list grows over a whole test, so a test that
 * compares two searches clears it in between.
 */
#include "game/cod1/nav_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "nav/graph_testing.h"
#include "nav/memo_backends.h"
#include "nav/phases.h"
#include "nav/probe.h"
#include "nav/probe_params.h"
#include "nav/probe_testing.h"
#include "nav/walk.h"
#include "tools/fixtures/nav_rooms.h"
#include "world/collision/build.h"

namespace brov::game::cod1 {
namespace {

using nav::WalkRequest;
using nav::WalkResult;
using nav::WalkStatus;
using nav::WalkStyle;

world::CollisionWorld nav_world(const tools::Bsp59Map& map) { return world::build_collision_world(map.record, {}); }

// The CoD1 probe, writing down each command's time and whether its body was
// on a ladder in the air when the command began.
class CountingProbe final : public nav::MoveProbe {
public:
    // `time` is the command's own end time, not its length; the ladder test works the step
    // boundaries back from it.
    struct Seen {
        std::int32_t time;
        bool climbing;
    };
    // Mutable because the probe's move methods are const, yet each recorded command has to be
    // appended from inside one.
    mutable std::vector<Seen> seen;

    // Passes the move on without recording it: only commands that come through `probe_move_in`
    // count in `seen`.
    void probe_move(nav::ProbeBody& body, std::array<std::int32_t, 3>& delta, nav::ProbeStateCache& cache,
                    std::int32_t previous_time, const nav::ProbeCmd& cmd) const override {
        inner_.probe_move(body, delta, cache, previous_time, cmd);
    }
    void probe_move_in(const nav::ProbeInputs& inputs, nav::ProbeBody& body, std::array<std::int32_t, 3>& delta,
                       nav::ProbeStateCache& cache, std::int32_t previous_time,
                       const nav::ProbeCmd& cmd) const override {
        // Recorded before the inner move runs, since that move takes the body by reference and may
        // change its ladder and ground state. A command that climbs off the ladder thus still
        // counts as climbing.
        seen.push_back({cmd.time, body.on_ladder && !body.has_ground});
        inner_.probe_move_in(inputs, body, delta, cache, previous_time, cmd);
    }
    nav::ProbeWeapon speed_weapon(const std::string& text) const override { return inner_.speed_weapon(text); }
    nav::ProbeBox player_box(const nav::ProbeBody& body, const nav::ProbeStateCache& cache) const override {
        return inner_.player_box(body, cache);
    }
    std::string key() const override { return inner_.key(); }

private:
    NavProbeCod1 inner_;
};

// Every test probes with the CoD1 move as the process's default.
class Cod1NavProbe : public ::testing::Test {
protected:
    // Declared before `installed`, which is built from it, so the order of these two members
    // matters. GoogleTest builds a new fixture for each test, so `seen` starts empty every time.
    std::shared_ptr<CountingProbe> probe = std::make_shared<CountingProbe>();
    nav::ScopedDefaultMoveProbe installed{probe};
};

// Runs one walk and hands back its result; the trail is needed by the call but dropped here. `end`
// starts at (-1, -1, -1), which is more than 8 units from every target the room cases expect to
// reach, so an end left unwritten would fail their distance check.
WalkResult cod1_walk(const world::CollisionWorld& w, const WalkRequest& request) {
    WalkResult result;
    result.end = {-1, -1, -1};
    nav::WalkTrail trail;
    nav::simulate_walk_move(result, w, request, trail);
    return result;
}

// The defaults describe a plain forward walk to a point on the floor plane; only the ladder test
// passes its own arrival mode and target height.
WalkRequest cod1_walk_to(const math::Vec3& start, float tx, float ty, WalkStyle style = WalkStyle::Walk,
                         std::int32_t mode = 0, float tz = 0.0f) {
    WalkRequest r;
    r.start = start;
    r.target_x = tx;
    r.target_y = ty;
    r.style = style;
    r.arrival_mode = mode;
    r.target_z = tz;
    return r;
}

TEST_F(Cod1NavProbe, WalksOnTheRooms) {
    const world::CollisionWorld floor = nav_world(tools::nav_room_floor());
    const world::CollisionWorld high_ledge = nav_world(tools::nav_room_ledge(300));
    const world::CollisionWorld low_ledge = nav_world(tools::nav_room_ledge(100));
    const world::CollisionWorld wall = nav_world(tools::nav_room_wall(1000));
    const world::CollisionWorld pit = nav_world(tools::nav_room_pit());
    struct Case {
        const char* name;
        // Points at one of the worlds built above, which have to outlive the table.
        const world::CollisionWorld* world;
        WalkRequest request;
        WalkStatus status;
        std::uint8_t jumped;
        bool free_jump = false;
    };
    // Start heights lie 1 unit above the surface stood on, so a 300 ledge starts at z = 301. The
    // case behind the wall starts 6 units from its target, already inside the arrival radius of 8.
    const Case cases[] = {
        {"open floor", &floor, cod1_walk_to({0, 0, 1}, 200, 50), WalkStatus::Arrived, 0},
        {"backpedal on the floor", &floor, cod1_walk_to({0, 0, 1}, -150, 0, WalkStyle::Backpedal),
         WalkStatus::Arrived, 0},
        {"creep on the floor", &floor, cod1_walk_to({0, 0, 1}, 100, 0, WalkStyle::BackpedalCreep),
         WalkStatus::Arrived, 0},
        {"within 8 behind a wall", &wall, cod1_walk_to({60, 0, 1}, 66, 0), WalkStatus::Arrived, 0},
        {"off a 300 ledge", &high_ledge, cod1_walk_to({-100, 0, 301}, 200, 0), WalkStatus::Dropped, 0},
        {"off a 100 ledge", &low_ledge, cod1_walk_to({-100, 0, 101}, 200, 0), WalkStatus::Arrived, 0},
        // The stall jump's clearance check meets the wall; without the check
        // the walker jumps once.
        {"into a high wall", &wall, cod1_walk_to({0, 0, 1}, 300, 0), WalkStatus::Failed, 0},
        {"into a high wall, free jump", &wall, cod1_walk_to({0, 0, 1}, 300, 0), WalkStatus::Failed, 1, true},
        {"backing into a high wall", &wall, cod1_walk_to({0, 0, 1}, 300, 0, WalkStyle::Backpedal),
         WalkStatus::Failed, 0},
        {"into the pit", &pit, cod1_walk_to({-200, 0, 1}, 200, 0), WalkStatus::Dropped, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one turn of the loop, so the free jump of one case does not carry over into
        // the next.
        const nav::ScopedFreeJump free(c.free_jump);
        const WalkResult result = cod1_walk(*c.world, c.request);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.jumped, c.jumped);
        if (c.status == WalkStatus::Arrived) {
            // The distance is horizontal only: a walker that came down from the 100 ledge is
            // measured by x and y, whatever its height.
            EXPECT_LT(std::hypot(result.end[0] - c.request.target_x, result.end[1] - c.request.target_y), 8.0f);
        }
    }
}

TEST_F(Cod1NavProbe, OnTheLadderEachStepIsCutByTheCommandTime) {
    const world::CollisionWorld ladder = nav_world(tools::nav_room_ladder());
    // The result is not checked, because the test is about the command times left in
    // `probe->seen`.
    const WalkResult result = cod1_walk(ladder, cod1_walk_to({40, 0, 1}, 150, 0, WalkStyle::Walk, 1, 201));
    (void)result;
    // Every command that began on the ladder in the air belongs to a step of
    // 5, 4, 3 or 6 commands by the step's start.
    std::size_t climbing = 0;
    for (std::size_t n = 0; n < probe->seen.size(); ++n) {
        if (!probe->seen[n].climbing) continue;
        ++climbing;
        const std::int32_t end = probe->seen[n].time;
        // Taking 1 off first puts a command that ends right on a boundary into the step it closes:
        // an end of 100 gives 99 / 50 * 50 = 50, while 101 gives 100.
        const std::int32_t step_start = (end - 1) / 50 * 50;
        // The counts repeat every 200 ms. A step starting at 50 has index 1 and so 4 commands,
        // ending at 62, 75, 87 and 100, as the division below drops fractions.
        const std::int32_t count = std::array<std::int32_t, 4>{5, 4, 3, 6}[(step_start / 50) % 4];
        bool matches = false;
        for (std::int32_t j = 1; j <= count; ++j) matches = matches || end == step_start + 50 * j / count;
        EXPECT_TRUE(matches) << end;
    }
    // Without this the loop would pass just as well on a walk that never climbed.
    EXPECT_GT(climbing, 10u);
}

TEST_F(Cod1NavProbe, WithAMovementHookNoCommandReachesTheCod1Move) {
    const world::CollisionWorld floor = nav_world(tools::nav_room_floor());
    const auto hook = nav::testing::scripted_hook(nav::testing::ScriptedGround{});
    const nav::ScopedMoveHook installed_hook(hook);
    const WalkResult result = cod1_walk(floor, cod1_walk_to({0, 0, 0}, 200, 0));
    EXPECT_EQ(result.status, WalkStatus::Arrived);
    // Shows that the walk did issue commands, so the empty list below means they went to the hook
    // and not that nothing moved.
    EXPECT_FALSE(hook->commands().empty());
    EXPECT_TRUE(probe->seen.empty());
}

TEST_F(Cod1NavProbe, ASpeedScaleBuildsAWeaponWhoseMoveSpeedScaleIsItsText) {
    const nav::ProbeWeapon weapon = NavProbeCod1{}.speed_weapon("0.9");
    ASSERT_NE(weapon, nullptr);
    // The pointer form of `any_cast` gives null for another type instead of throwing, so the next
    // assertion can report it.
    const auto* table = std::any_cast<weapon::WeaponTable>(weapon.get());
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->size(), 1u);
    ASSERT_TRUE((*table)[0].has_value());
    EXPECT_EQ((*table)[0]->moveSpeedScale, 0.9f);
    // A slower walker needs more steps for the same walk.
    const world::CollisionWorld floor = nav_world(tools::nav_room_floor());
    WalkRequest slow = cod1_walk_to({0, 0, 1}, 300, 0);
    slow.speed_scale = 0.5f;
    EXPECT_EQ(cod1_walk(floor, cod1_walk_to({0, 0, 1}, 300, 0)).status, WalkStatus::Arrived);
    // Taken before the list is cleared, as the slow walk is counted from zero against it.
    const std::size_t plain_commands = probe->seen.size();
    probe->seen.clear();
    (void)cod1_walk(floor, slow);
    EXPECT_GT(probe->seen.size(), plain_commands);
}

TEST_F(Cod1NavProbe, SpotProbeFindsTheFloorAndNothingOverThePit) {
    const world::CollisionWorld floor = nav_world(tools::nav_room_floor());
    const world::CollisionWorld pit = nav_world(tools::nav_room_pit());
    nav::SpotAnswer answer;
    nav::spot_probe(answer, floor, {10, 20, 100}, 0.0f);
    EXPECT_TRUE(answer.found);
    EXPECT_EQ(answer.spot[0], 10.0f);
    EXPECT_EQ(answer.spot[1], 20.0f);
    EXPECT_LT(std::fabs(answer.spot[2]), 1.0f);
    nav::spot_probe(answer, pit, {0, 0, 100}, 0.0f);
    EXPECT_FALSE(answer.found);
    // Counts the commands of both spot probes together, the one that found a floor and the one
    // that did not.
    EXPECT_EQ(probe->seen.size() >= 40u, true);
}

TEST_F(Cod1NavProbe, DropAndStuckChecksOnTheRooms) {
    const world::CollisionWorld ledge = nav_world(tools::nav_room_ledge(300));
    // The same height twice: 10 units from the edge there is a drop to find, 500 units back there
    // is none.
    EXPECT_TRUE(nav::drop_probe(ledge, {-10, 0, 301}));
    EXPECT_FALSE(nav::drop_probe(ledge, {-500, 0, 301}));
    // A player dropped over the floor lands: not stuck.
    const world::CollisionWorld floor = nav_world(tools::nav_room_floor());
    EXPECT_FALSE(nav::cached_step_check(floor, {0, 0, 50}));
}

TEST_F(Cod1NavProbe, TheGameVersionByteReachesTheMoveRecord) {
    for (const std::uint8_t version : {0, 1, 2}) {
        // Has to be in force before the probe state is made, since the move record takes its
        // variant from the body.
        const nav::ScopedGameVersion scoped(version);
        nav::ProbeState state;
        nav::init_probe_state(state, {1, 2, 3}, 90.0f);
        const PlayerMoveState s = nav_probe_state_cod1(state.body);
        EXPECT_EQ(s.variant, version);
        EXPECT_EQ(s.origin, (math::Vec3{1, 2, 3}));
        EXPECT_EQ(s.fall_damage_min_height, 256.0f);
        EXPECT_EQ(s.fall_damage_max_height, 480.0f);
        EXPECT_EQ(s.ground_entity_num, 1022);
        EXPECT_FALSE(s.ground_plane);
        // Exact equality holds only while the record converts degrees with this very constant and
        // in single precision.
        EXPECT_EQ(s.yaw_radians, 90.0f * 0.0174532924f);
        EXPECT_EQ(s.speed, 190.0f);
        EXPECT_EQ(s.gravity, 800.0f);
    }
}

TEST_F(Cod1NavProbe, EdgeAimsAroundAPillar) {
    // From (0, 0) to (200, 0): a pillar over x 90..110 whose side stands 2
    // units into the walker's box on the way (y = -13) lets only the aim 8
    // units to the left (+y) through; one whose side stands at y = -16 lets
    // the straight walk pass.
    const nav::NavGraph graph = nav::testing::graph_from({{0, 0, 1}, {200, 0, 1}});
    struct Case {
        const char* name;
        tools::Bsp59Map room;
        // In these cases tag 0 is the straight way, 1 an aim shifted to the side and 2 no way
        // through. Coordinates are compared for tag 1 alone, so those given with the other tags
        // are not checked.
        nav::JumpGoal goal;
    };
    const Case cases[] = {
        {"open floor", tools::nav_room_floor(), {0, 200, 0}},
        {"a pillar in the way", tools::nav_room_pillar(-13), {1, 200, 8}},
        {"a pillar beside the way", tools::nav_room_pillar(-16), {0, 200, 0}},
        {"a wall", tools::nav_room_wall(1000), {2, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The world is a temporary that lasts until the end of this statement, which is enough
        // because the goal comes back by value.
        const nav::JumpGoal goal = nav::jump_goal_search(nav_world(c.room), graph, 0, 1);
        EXPECT_EQ(goal.tag, c.goal.tag);
        if (c.goal.tag == 1) {
            EXPECT_EQ(goal.x, c.goal.x);
            EXPECT_EQ(goal.y, c.goal.y);
        }
        // The search must leave neither jump switch on, or the walks after it would run under
        // different rules.
        EXPECT_FALSE(nav::probe_stall_jump() || nav::probe_free_jump());
    }
}

TEST_F(Cod1NavProbe, AGapCountsWhenTheWalkJumpsItDroppingAtMostTheProbeDepth) {
    // A gap 40 wide with nothing below it; the far floor lies `drop` lower.
    // A lip at the near edge stalls the walker, which jumps the gap; with
    // none it runs off the edge and falls across without a jump.
    struct Case {
        const char* name;
        float drop;
        bool lip;
        bool crosses;
    };
    const Case cases[] = {
        {"a jump dropping 6", 6, true, true},
        {"a jump dropping 12", 12, true, true},
        {"a jump dropping 30", 30, true, false},
        {"a fall across without a jump", 12, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const world::CollisionWorld gap = nav_world(tools::nav_room_gap(40, c.drop, c.lip));
        // The far point is 1 unit above its own floor, so a drop of 12 puts it at z = -11.
        const nav::NavGraph graph = nav::testing::graph_from({{-60, 0, 1}, {100, 0, 1 - c.drop}});
        // The drops of 6 and 12 lie within the 18 passed here, and 30 lies beyond it. The case
        // without a lip also drops 12, so there the missing jump alone decides the answer.
        EXPECT_EQ(nav::gap_fall_test(gap, graph, 18.0f, {-15, -15, 0}, {15, 15, 70}, 0, 1), c.crosses);
    }
    // Without a gap under the way nothing is walked.
    const world::CollisionWorld floor = nav_world(tools::nav_room_floor());
    // The cases above have walked, so the list is emptied for the last check to speak of the level
    // floor alone.
    probe->seen.clear();
    const nav::NavGraph level = nav::testing::graph_from({{-60, 0, 1}, {100, 0, 1}});
    EXPECT_FALSE(nav::gap_fall_test(floor, level, 18.0f, {-15, -15, 0}, {15, 15, 70}, 0, 1));
    EXPECT_TRUE(probe->seen.empty());
}

TEST_F(Cod1NavProbe, DropsOffALedgeAreRiskyWhenTheWalkDropsOrTheFallIsTooDeep) {
    struct Case {
        float height;
        bool risky;
        // Whether any command ran at all. It tells apart cases with the same answer: 300 and 500
        // are both risky, but only 300 is found so by walking.
        bool walks;
    };
    // 39: the flag probe at the foot sees no drop, so nothing walks. 100:
    // the walk down lands safely from every shifted start. 300: deeper than
    // a fall that hurts, every walk drops. 500: deeper than the fall limit
    // with no box near, risky without a walk.
    const Case cases[] = {{39, false, false}, {100, false, true}, {300, true, true}, {500, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        const world::CollisionWorld ledge = nav_world(tools::nav_room_ledge(c.height));
        const nav::NavGraph graph = nav::testing::graph_from({{-30, 0, c.height + 1}, {60, 0, 1}});
        // Cleared for each height, or the walks at 100 and 300 would still be in the list when 500
        // expects it empty.
        probe->seen.clear();
        EXPECT_EQ(nav::drop_edge_test(ledge, graph, 0, 1), c.risky);
        EXPECT_EQ(!probe->seen.empty(), c.walks);
    }
}

}  // namespace
}  // namespace brov::game::cod1
