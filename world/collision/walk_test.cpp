#include "world/collision/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <random>
#include <thread>

#include "base/internal_error.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/scene_testing.h"

namespace brov::world {
namespace {

// A leaf tree whose root names a node that does not exist: any walk over it
// raises the internal error, which shows whether the exact path ran.
void break_leaf_tree(CollisionWorld& world) { world.leaf_walk.leaf_nodes[0].children = {5, 5}; }

TEST(CollisionWalk, ClearTraceNeverTouchesTheLeafTree) {
    CollisionWorld world = build_collision_world(tools::scene_box_room().record, {});
    break_leaf_tree(world);
    const TraceWork work = work_of({0, 0, 100}, {50, 0, 120}, {-8, -8, -8}, {8, 8, 8});
    TraceResult r = fresh_trace_result(work.end);
    walk_trace_leafs(world, work, r);
    EXPECT_EQ(r.fraction, 1.0f);
    EXPECT_EQ(r.hit_kind, TraceHit::Nothing);
}

TEST(CollisionWalk, WorldBrushHitTakesTheExactPathSubmodelHitDoesNot) {
    const auto scene = tools::scene_room_with_door_and_trigger();
    CollisionWorld world = build_collision_world(scene.record, {});
    const TraceWork floor = work_of({0, 0, 100}, {0, 0, -100});
    TraceResult exact = fresh_trace_result(floor.end);
    walk_trace_leafs(world, floor, exact);
    EXPECT_EQ(exact.hit_kind, TraceHit::Brush);
    EXPECT_EQ(exact.hit_index, 0u);
    // The door brush sits at x 210..230 after its origin.
    const TraceWork door = work_of({150, 0, 64}, {228, 0, 64});
    TraceResult fast = fresh_trace_result(door.end);
    break_leaf_tree(world);
    walk_trace_leafs(world, door, fast);
    EXPECT_EQ(fast.hit_kind, TraceHit::Brush);
    EXPECT_EQ(world.brushes.at(fast.hit_index).model, 1u);
    TraceResult again = fresh_trace_result(floor.end);
    EXPECT_THROW(walk_trace_leafs(world, floor, again), InternalError);
}

// Replaces the hierarchy with a chain of `leafs` leaf nodes, all with one
// box, so that the walk visits them in chain order. Each leaf holds one
// terrain item whose box lies far off the trace, except the last, which holds
// partition 0 with its real box.
void chain_of_leafs(CollisionWorld& world, std::uint32_t leafs) {
    const auto it = std::find_if(world.bvh_items.begin(), world.bvh_items.end(),
                                 [](const BvhItem& item) { return item.kind == BVH_ITEM_TERRAIN; });
    ASSERT_NE(it, world.bvh_items.end());
    const BvhItem real = *it;
    world.bvh_items.clear();
    world.bvh_nodes.clear();
    const math::Vec3 lo{-64, -64, -10};
    const math::Vec3 hi{64, 64, 110};
    // Inner node k at 2k, its leaf at 2k + 1; the last leaf at the end.
    for (std::uint32_t k = 0; k + 1 < leafs; ++k) {
        const auto inner = static_cast<std::uint32_t>(world.bvh_nodes.size());
        world.bvh_nodes.push_back({lo, hi, inner + 1, inner + 2, 0, 0, 1});
        world.bvh_nodes.push_back({lo, hi, static_cast<std::uint32_t>(world.bvh_items.size()), 0, 1, 0, 1});
        world.bvh_items.push_back({BVH_ITEM_TERRAIN, 0, {-1, -1, 1000}, {1, 1, 1001}});
    }
    world.bvh_nodes.push_back({lo, hi, static_cast<std::uint32_t>(world.bvh_items.size()), 0, 1, 0, 1});
    world.bvh_items.push_back(real);
    world.static_models_root = NO_STATIC_MODELS_ROOT;
}

TEST(CollisionWalk, MoreThan64LeafsWalkTheHierarchyAgain) {
    auto scene = tools::scene_room_with_terrain();
    // Triangles that face up, so that a downward trace meets them.
    scene.record.collision_indices = {0, 2, 1, 0, 3, 2};
    CollisionWorld reference = build_collision_world(scene.record, {});
    reference.leaf_walk = LeafWalkTables{};
    const TraceWork work = work_of({0, 0, 100}, {0, 0, -100});
    TraceResult expected = fresh_trace_result(work.end);
    walk_trace_leafs(reference, work, expected);
    ASSERT_EQ(expected.hit_kind, TraceHit::TerrainTriangle);
    ASSERT_LT(expected.fraction, 1.0f);
    // The only piece the trace meets sits in the last leaf: with 64 leafs the
    // list of the brush pass holds it, with 65 it is past the list's end and
    // only a second walk of the hierarchy reaches it.
    for (const std::uint32_t leafs : {1u, 63u, 64u, 65u, 100u}) {
        SCOPED_TRACE(::testing::Message() << leafs << " leafs");
        CollisionWorld world = reference;
        chain_of_leafs(world, leafs);
        BvhWalker walker;
        walker.work = work;
        TraceResult brushes = fresh_trace_result(work.end);
        walk_bvh_node(world, 0, walker, true, brushes);
        EXPECT_EQ(walker.leaf_count, leafs);
        // Leafs are visited in chain order (1, 3, 5, ... and the last at the
        // end); the list keeps the first 64.
        EXPECT_EQ(walker.leafs[std::min<std::uint32_t>(leafs, 64) - 1], leafs <= 64 ? 2 * (leafs - 1) : 127u);
        TraceResult r = fresh_trace_result(work.end);
        walk_trace_leafs(world, work, r);
        EXPECT_EQ(r.hit_kind, expected.hit_kind);
        EXPECT_EQ(r.hit_index, expected.hit_index);
        EXPECT_EQ(r.fraction, expected.fraction);
    }
}

TEST(CollisionWalk, NearTieOnASubmodelHitTakesTheExactPath) {
    // Two coplanar brushes of one door model: equal surface flags set no near
    // tie and the fast hit stands; different flags set it, and the exact path
    // (here a broken leaf tree) runs.
    struct Case {
        const char* what;
        std::uint16_t second_material;
        bool exact;
    };
    const Case cases[] = {{"equal flags", 0, false}, {"different flags", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = tools::scene_box_room();
        auto& r = scene.record;
        r.materials.push_back({"textures/common/metal", 0x4, 1});
        const std::uint32_t first = tools::add_box_brush(r, {100, -32, 0}, {120, 32, 128}, 0);
        tools::add_box_brush(r, {100, -32, 0}, {120, 32, 128}, c.second_material);
        r.models.push_back({{100, -32, 0}, {120, 32, 128}, 0, 0, 0, 0, first, 2});
        r.entity_string += "{\n\"classname\" \"func_door\"\n\"model\" \"*1\"\n}\n";
        const CollisionWorld built = build_collision_world(r, {});
        const TraceWork door = work_of({50, 0, 64}, {150, 0, 64});

        TraceResult whole = fresh_trace_result(door.end);
        walk_trace_leafs(built, door, whole);
        EXPECT_EQ(whole.hit_kind, TraceHit::Brush);
        EXPECT_EQ(built.brushes.at(whole.hit_index).model, 1u);
        EXPECT_FLOAT_EQ(whole.fraction, static_cast<float>((50.0 - 0.125) / 100.0));
        EXPECT_EQ(near_tie_flag(), c.exact);

        CollisionWorld broken = built;
        break_leaf_tree(broken);
        TraceResult fast = fresh_trace_result(door.end);
        if (c.exact) {
            EXPECT_THROW(walk_trace_leafs(broken, door, fast), InternalError);
        } else {
            walk_trace_leafs(broken, door, fast);
            EXPECT_EQ(fast.fraction, whole.fraction);
            EXPECT_EQ(fast.hit_index, whole.hit_index);
        }
    }
}

TEST(CollisionWalk, ExactWalkAgreesWithTheFastWalk) {
    const auto scene = tools::scene_box_room();
    const CollisionWorld world = build_collision_world(scene.record, {});
    const TraceWork cases[] = {work_of({0, 0, 100}, {0, 0, -100}),
                               work_of({0, 0, 100}, {400, 30, 50}, {-4, -4, -4}, {4, 4, 4}),
                               work_of({-200, -200, 10}, {300, 300, 250}, {-16, -16, 0}, {16, 16, 72})};
    for (const TraceWork& work : cases) {
        TraceResult walked = fresh_trace_result(work.end);
        walk_trace_leafs(world, work, walked);
        TraceResult exact = fresh_trace_result(work.end);
        exact_world_walk(world, work, exact);
        EXPECT_EQ(walked.fraction, exact.fraction);
        EXPECT_EQ(walked.hit_index, exact.hit_index);
        EXPECT_EQ(walked.normal, exact.normal);
    }
}

TEST(CollisionWalk, ThePassOverTheOtherKindsAnswersAsOverEveryLeafOfTheBrushPass) {
    // After the brush pass, the pass over terrain, patches and models once
    // over every recorded leaf and once over the leafs the brush pass left
    // marked: the same result, stop and near-tie flag, bit for bit, over
    // seeded boxes and points in rooms of brushes alone, with terrain, with a
    // patch and with a door.
    const CollisionWorld worlds[] = {
        build_collision_world(tools::scene_box_room().record, {}),
        build_collision_world(tools::scene_room_with_terrain().record, {}),
        build_collision_world(tools::scene_room_with_patch().record, {}),
        build_collision_world(tools::scene_room_with_door_and_trigger().record, {})};
    std::mt19937 random(20261226u);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    int skipped = 0;
    int walked = 0;
    int other_hits = 0;
    for (const CollisionWorld& world : worlds) {
        for (int k = 0; k < 1500; ++k) {
            math::Vec3 start{uniform(-300, 300), uniform(-300, 300), uniform(-20, 280)};
            // A third of the moves go down onto the middle of the floor,
            // where the terrain and the patch lie.
            if (k % 3 == 1) start = {uniform(-80, 80), uniform(-80, 80), uniform(20, 200)};
            math::Vec3 end = k % 7 == 0
                                 ? start
                                 : math::Vec3{start[0] + uniform(-200, 200), start[1] + uniform(-200, 200),
                                              start[2] + uniform(-200, 200)};
            if (k % 3 == 1)
                end = {start[0] + uniform(-20, 20), start[1] + uniform(-20, 20), uniform(-40, 10)};
            const bool box = random() % 2 == 0;
            const TraceWork work = work_of(start, end, box ? PLAYER_MINS : ZERO, box ? PLAYER_MAXS : ZERO,
                                           random() % 3 == 0 ? SOLID : 0xFFFFFFFFu);
            BvhWalker brushes;
            brushes.work = work;
            TraceResult after_brushes = fresh_trace_result(work.end);
            clear_near_tie_flag();
            walk_bvh_node(world, 0, brushes, true, after_brushes);
            const bool tie_after_brushes = near_tie_flag();
            if (brushes.leaf_count > brushes.leafs.size()) continue;
            BvhWalker every = brushes;
            TraceResult over_every = after_brushes;
            for (std::uint64_t i = 0; i < every.leaf_count && every.stop == 0; ++i) {
                clip_bvh_leaf(world, every.leafs[i], every, false, over_every);
            }
            const bool every_tie = near_tie_flag();
            BvhWalker marked = brushes;
            TraceResult over_marked = after_brushes;
            if (tie_after_brushes) {
                set_near_tie_flag();
            } else {
                clear_near_tie_flag();
            }
            for (std::uint64_t i = 0; i < marked.leaf_count && marked.stop == 0; ++i) {
                if (!marked.leaf_holds_others[i]) {
                    ++skipped;
                    continue;
                }
                ++walked;
                clip_bvh_leaf(world, marked.leafs[i], marked, false, over_marked);
            }
            ASSERT_TRUE(same_result(over_every, over_marked)) << "trace " << k;
            ASSERT_EQ(every.stop, marked.stop) << "trace " << k;
            ASSERT_EQ(every_tie, near_tie_flag()) << "trace " << k;
            if (over_every.hit_kind == TraceHit::TerrainTriangle || over_every.hit_kind == TraceHit::Patch ||
                every.stop != 0) {
                ++other_hits;
            }
        }
    }
    clear_near_tie_flag();
    EXPECT_GT(skipped, 1000);
    EXPECT_GT(walked, 500);
    EXPECT_GT(other_hits, 100);
}

TEST(CollisionWalk, TouchedWorldPatchForcesTheExactPath) {
    const auto scene = tools::scene_room_with_patch();
    CollisionWorld world = build_collision_world(scene.record, {});
    const TraceWork work = work_of({0, 0, 100}, {0, 0, -100}, {-4, -4, -4}, {4, 4, 4});
    TraceResult r = fresh_trace_result(work.end);
    walk_trace_leafs(world, work, r);
    TraceResult exact = fresh_trace_result(work.end);
    exact_world_walk(world, work, exact);
    EXPECT_EQ(r.hit_kind, exact.hit_kind);
    EXPECT_EQ(r.fraction, exact.fraction);
    break_leaf_tree(world);
    TraceResult broken = fresh_trace_result(work.end);
    EXPECT_THROW(walk_trace_leafs(world, work, broken), InternalError);
}

TEST(CollisionWalk, TypeThreePlanesUseOffsetZeroForPointsAnd2048ForBoxes) {
    EXPECT_EQ(leaf_plane_type({-1, 0, 0}), 3);
    EXPECT_EQ(leaf_plane_type({0, 1, 0}), 1);
    EXPECT_EQ(leaf_plane_type({0, 0, 1}), 2);
    LeafWalkTables tables;
    const float h = std::sqrt(0.5f);
    tables.leaf_nodes.push_back({{-1, -2}, {h, h, 0}, 0, leaf_plane_type({h, h, 0})});
    tables.leaf_ranges.resize(2);
    tables.leaf_brush_counts.resize(2);
    class Recorder final : public LeafWalkVisitor {
      public:
        float fraction() const override { return 1.0f; }
        void visit_leaf(std::uint32_t leaf) override { leafs.push_back(leaf); }
        std::vector<std::uint32_t> leafs;
    };
    Recorder point;
    trace_leaf_walk(tables, {100, 100, 0}, {110, 100, 0}, {0, 0, 0}, true, point);
    EXPECT_EQ(point.leafs, (std::vector<std::uint32_t>{0}));
    Recorder box;
    trace_leaf_walk(tables, {100, 100, 0}, {110, 100, 0}, {0.5f, 0.5f, 0.5f}, false, box);
    EXPECT_EQ(box.leafs.size(), 2u);
}

TEST(CollisionWalk, ReenteringTheExactWalkIsAnInternalError) {
    const CollisionWorld world = build_collision_world(tools::scene_box_room().record, {});
    const TraceWork work = work_of({0, 0, 100}, {0, 0, -100});
    TraceResult r = fresh_trace_result(work.end);
    {
        ExactWalkScratch held;
        EXPECT_THROW(exact_world_walk(world, work, r), InternalError);
    }
    exact_world_walk(world, work, r);
    EXPECT_EQ(r.hit_kind, TraceHit::Brush);
}

// The box room with a door of two coplanar brushes whose surface flags
// differ, so that a trace into the door sets the near tie.
CollisionWorld tied_door_room() {
    auto scene = tools::scene_box_room();
    auto& r = scene.record;
    r.materials.push_back({"textures/common/metal", 0x4, 1});
    const std::uint32_t first = tools::add_box_brush(r, {100, -32, 0}, {120, 32, 128}, 0);
    tools::add_box_brush(r, {100, -32, 0}, {120, 32, 128}, 2);
    r.models.push_back({{100, -32, 0}, {120, 32, 128}, 0, 0, 0, 0, first, 2});
    r.entity_string += "{\n\"classname\" \"func_door\"\n\"model\" \"*1\"\n}\n";
    return build_collision_world(r, {});
}

TEST(CollisionWalk, TheExactPathAnswersAsTheExactWalkFollowedByBothSubmodelWalks) {
    // Whether a trace takes the exact path shows on a copy whose leaf tree is
    // broken; where it does, the answer must be the exact walk's with both
    // submodel walks run after it, whatever the hierarchy holds.
    struct Layout {
        const char* what;
        CollisionWorld world;
    };
    Layout layouts[] = {
        {"box room", room()}, {"door room", door_room()}, {"tied door room", tied_door_room()}};
    const math::Vec3 boxes[][2] = {
        {ZERO, ZERO}, {{-4, -4, -4}, {4, 4, 4}}, {PLAYER_MINS, PLAYER_MAXS}, {{-15, -15, 0}, {15, 15, 50}}};
    std::uint32_t seed = 12345;
    const auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        CollisionWorld broken = layout.world;
        break_leaf_tree(broken);
        int exact_runs = 0;
        for (int t = 0; t < 600; ++t) {
            const math::Vec3 start{next(-200, 200), next(-200, 200), next(-20, 200)};
            // Every third trace heads for the doors' place at x 100..230.
            const math::Vec3 end = t % 3 == 0 ? math::Vec3{next(90, 240), next(-40, 40), next(0, 130)}
                                              : math::Vec3{next(-300, 300), next(-300, 300), next(-60, 260)};
            const auto& box = boxes[t % 4];
            const TraceWork work = work_of(start, end, box[0], box[1], t % 5 == 0 ? SOLID : 0xFFFFFFFFu);
            TraceResult walked = fresh_trace_result(work.end);
            walk_trace_leafs(layout.world, work, walked);
            TraceResult expected = fresh_trace_result(work.end);
            bool exact = false;
            try {
                walk_trace_leafs(broken, work, expected);
            } catch (const InternalError&) {
                exact = true;
            }
            if (exact) {
                ++exact_runs;
                expected = fresh_trace_result(work.end);
                exact_world_walk(layout.world, work, expected);
                BvhWalker models;
                models.work = work;
                models.leaf_count = LEAFS_NOT_RECORDED;
                models.submodel_only = true;
                walk_bvh_node(layout.world, 0, models, true, expected);
                walk_bvh_node(layout.world, 0, models, false, expected);
            }
            ASSERT_TRUE(same_result(walked, expected)) << "trace " << t << (exact ? " (exact)" : " (fast)");
        }
        EXPECT_GT(exact_runs, 50);
    }
}

TEST(CollisionWalk, ATraceMissingTheRootBoxAnswersAsTheWalkThatEntersIt) {
    // A copy of each world whose root box holds all space is entered by
    // every walk, so it answers as the walk without the test of the root's
    // box would: the same result and near-tie flag, bit for bit, for seeded
    // traces in and far around the rooms, boxes and points, capsules and
    // box clips, from fresh results and from results already hit, started
    // solid or all solid. Where the exact path is not taken (a copy with a
    // broken leaf tree shows it), the answer is also that of both passes run
    // plainly, each with a swept box of its own and every leaf recorded.
    struct Layout {
        const char* what;
        CollisionWorld world;
    };
    Layout layouts[] = {{"box room", room()},
                        {"door room", door_room()},
                        {"terrain room", build_collision_world(tools::scene_room_with_terrain().record, {})},
                        {"patch room", build_collision_world(tools::scene_room_with_patch().record, {})},
                        {"root leaf", room()}};
    // A hierarchy of one leaf: the floor, the ceiling and two walls.
    CollisionWorld& one_leaf = layouts[4].world;
    one_leaf.bvh_items.resize(4);
    BvhNode top{one_leaf.bvh_items[0].mins, one_leaf.bvh_items[0].maxs, 0, 0, 4, false, true};
    for (const BvhItem& item : one_leaf.bvh_items) {
        for (int i = 0; i < 3; ++i) {
            top.mins[i] = std::min(top.mins[i], item.mins[i]);
            top.maxs[i] = std::max(top.maxs[i], item.maxs[i]);
        }
    }
    one_leaf.bvh_nodes = {top};
    one_leaf.static_models_root = NO_STATIC_MODELS_ROOT;
    const math::Vec3 boxes[][2] = {{ZERO, ZERO}, {{-4, -4, -4}, {4, 4, 4}}, {PLAYER_MINS, PLAYER_MAXS}};
    std::mt19937 rng(395);
    const auto next = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        CollisionWorld entered = layout.world;
        ASSERT_FALSE(entered.bvh_nodes.empty());
        entered.bvh_nodes.front().mins = {-1e30f, -1e30f, -1e30f};
        entered.bvh_nodes.front().maxs = {1e30f, 1e30f, 1e30f};
        CollisionWorld broken = layout.world;
        break_leaf_tree(broken);
        const BvhNode& root = layout.world.bvh_nodes.front();
        int missed = 0;
        int plain_runs = 0;
        for (int t = 0; t < 3000; ++t) {
            const float reach = t % 2 == 0 ? 320.0f : 900.0f;
            const math::Vec3 start{next(-reach, reach), next(-reach, reach), next(-reach, reach)};
            math::Vec3 end{};
            for (int i = 0; i < 3; ++i) end[i] = t % 3 == 0 ? start[i] + next(-40, 40) : next(-reach, reach);
            const auto& box = boxes[t % 3];
            TraceRequest request;
            request.start = start;
            request.end = end;
            request.mins = box[0];
            request.maxs = box[1];
            request.mask = t % 7 == 0 ? SOLID : 0xFFFFFFFFu;
            request.box = t % 5 == 0;
            const TraceWork work = make_trace_work(request);
            TraceResult incoming = fresh_trace_result(end);
            switch (t % 4) {
                case 1:
                    incoming.fraction = 0.0f;
                    incoming.startsolid = true;
                    incoming.hit_kind = TraceHit::ClipWorld;
                    incoming.hit_index = 1;
                    break;
                case 2:
                    incoming.fraction = 0.0f;
                    incoming.startsolid = true;
                    incoming.allsolid = true;
                    incoming.hit_kind = TraceHit::ClipWorld;
                    incoming.hit_index = 1;
                    break;
                case 3:
                    incoming.fraction = next(0, 1);
                    incoming.normal = {0, 0, 1};
                    incoming.hit_kind = TraceHit::ClipWorld;
                    incoming.hit_index = 1;
                    break;
                default:
                    break;
            }
            bool misses = false;
            for (int i = 0; i < 3; ++i) {
                misses = misses || std::max(start[i], end[i]) + box[1][i] + 2.0f < root.mins[i] ||
                         std::min(start[i], end[i]) + box[0][i] - 2.0f > root.maxs[i];
            }
            if (misses) ++missed;
            TraceResult walked = incoming;
            set_near_tie_flag();
            walk_trace_leafs(layout.world, work, walked);
            const bool walked_tie = near_tie_flag();
            TraceResult expected = incoming;
            set_near_tie_flag();
            walk_trace_leafs(entered, work, expected);
            ASSERT_TRUE(same_result(walked, expected))
                << "trace " << t << (misses ? " (misses the root)" : "");
            ASSERT_EQ(walked_tie, near_tie_flag()) << "trace " << t;
            TraceResult probe = incoming;
            bool exact = false;
            try {
                walk_trace_leafs(broken, work, probe);
            } catch (const InternalError&) {
                exact = true;
            }
            if (exact) continue;
            ++plain_runs;
            TraceResult plain = incoming;
            clear_near_tie_flag();
            BvhWalker passes;
            passes.work = work;
            passes.leaf_count = LEAFS_NOT_RECORDED;
            walk_bvh_node(layout.world, 0, passes, true, plain);
            walk_bvh_node(layout.world, 0, passes, false, plain);
            ASSERT_TRUE(same_result(walked, plain)) << "trace " << t << " (both passes plainly)";
            ASSERT_EQ(walked_tie, near_tie_flag()) << "trace " << t << " (both passes plainly)";
        }
        EXPECT_GT(missed, 1000);
        EXPECT_GT(plain_runs, 1000);
    }
    clear_near_tie_flag();
}

TEST(CollisionWorldRecord, CopiesSeeEachListWhole) {
    CollisionWorld world = build_collision_world(tools::scene_box_room().record, {});
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::uint64_t round = 0; round < 2000; ++round) {
            world.moved_submodels.update(world.has_moved_submodels, [&](std::vector<MovedSubmodel>& list) {
                list.assign(8, MovedSubmodel{round, {}});
            });
            world.entity_models.update(world.has_entity_models, [&](std::vector<EntityModel>& list) {
                list.assign(4, EntityModel{round, 1, 2, {}});
            });
        }
        done = true;
    });
    int copies = 0;
    while (!done || copies < 10) {
        const CollisionWorld copy(world);
        const auto moved = copy.moved_submodels.snapshot();
        if (!moved.empty()) {
            ASSERT_EQ(moved.size(), 8u);
            for (const MovedSubmodel& m : moved) EXPECT_EQ(m.model, moved[0].model);
            EXPECT_EQ(copy.has_moved_submodels.load(), 1);
        }
        const auto models = copy.entity_models.snapshot();
        if (!models.empty()) {
            ASSERT_EQ(models.size(), 4u);
            for (const EntityModel& m : models) EXPECT_EQ(m.model, models[0].model);
        }
        EXPECT_EQ(copy.brushes.size(), 6u);
        ++copies;
    }
    writer.join();
}

}  // namespace
}  // namespace brov::world
