/*
 * Checks which of two paths a trace through a collision world takes and that both give the same
 * result. `walk_trace_leafs` settles clear traces and submodel hits without the leaf tree, but
 * goes through it when a world brush is hit or a world patch is touched. Several tests damage the
 * leaf tree on purpose: a trace that still succeeds did not use it, and one that throws did. The
 * rest cover plane offsets in the leaf walk, the exclusive scratch of the exact walk, and copying
 * a world while another thread updates its lists.
 */
#include "common/collision/walk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/collision/build.h"
#include "common/internal_error.h"
#include "tools/lib/bsp59.h"

namespace brov {
namespace {

// Without `mins` and `maxs` the box has no size and the trace is a point trace. The mask has every
// bit set, so traces built here differ only in their segment and box.
TraceWork work_of(const Float3& start, const Float3& end, const Float3& mins = {}, const Float3& maxs = {}) {
    TraceRequest req;
    req.start = start;
    req.end = end;
    req.mins = mins;
    req.maxs = maxs;
    req.mask = 0xFFFFFFFFu;
    return make_trace_work(req);
}

// A leaf tree whose root names a node that does not exist: any walk over it
// raises the internal error, which shows whether the exact path ran.
void break_leaf_tree(CollisionWorld& world) { world.leaf_walk.leaf_nodes[0].children = {5, 5}; }

TEST(CollisionWalk, ClearTraceNeverTouchesTheLeafTree) {
    CollisionWorld world = build_collision_world(tools::scene_box_room().record, {});
    // Damaged before the only trace, so finishing without an exception is itself part of the
    // check.
    break_leaf_tree(world);
    const TraceWork work = work_of({0, 0, 100}, {50, 0, 120}, {-8, -8, -8}, {8, 8, 8});
    TraceResult r = fresh_trace_result(work.end);
    walk_trace_leafs(world, work, r);
    EXPECT_EQ(r.fraction, 1.0f);
    EXPECT_EQ(r.hit_kind, TRACE_HIT_NOTHING);
}

TEST(CollisionWalk, WorldBrushHitTakesTheExactPathSubmodelHitDoesNot) {
    const auto scene = tools::scene_room_with_door_and_trigger();
    CollisionWorld world = build_collision_world(scene.record, {});
    // Runs straight down into the floor, a brush of the world itself, and must run while the leaf
    // tree is still intact.
    const TraceWork floor = work_of({0, 0, 100}, {0, 0, -100});
    TraceResult exact = fresh_trace_result(floor.end);
    walk_trace_leafs(world, floor, exact);
    EXPECT_EQ(exact.hit_kind, TRACE_HIT_BRUSH);
    EXPECT_EQ(exact.hit_index, 0u);
    // The door brush sits at x 210..230 after its origin.
    const TraceWork door = work_of({150, 0, 64}, {228, 0, 64});
    TraceResult fast = fresh_trace_result(door.end);
    break_leaf_tree(world);
    walk_trace_leafs(world, door, fast);
    EXPECT_EQ(fast.hit_kind, TRACE_HIT_BRUSH);
    // Model 1 shows that the brush belongs to the door's submodel and not to the world.
    EXPECT_EQ(world.brushes.at(fast.hit_index).model, 1u);
    // The floor trace that worked above now throws, which proves that the damage is noticed and
    // that the door trace really avoided the tree.
    TraceResult again = fresh_trace_result(floor.end);
    EXPECT_THROW(walk_trace_leafs(world, floor, again), InternalError);
}

TEST(CollisionWalk, ExactWalkAgreesWithTheFastWalk) {
    const auto scene = tools::scene_box_room();
    const CollisionWorld world = build_collision_world(scene.record, {});
    // A point straight down, a small box going sideways, and a box that is not centred on its
    // origin (z 0 to 72) moving diagonally.
    const TraceWork cases[] = {work_of({0, 0, 100}, {0, 0, -100}), work_of({0, 0, 100}, {400, 30, 50}, {-4, -4, -4}, {4, 4, 4}),
                               work_of({-200, -200, 10}, {300, 300, 250}, {-16, -16, 0}, {16, 16, 72})};
    for (const TraceWork& work : cases) {
        TraceResult walked = fresh_trace_result(work.end);
        walk_trace_leafs(world, work, walked);
        TraceResult exact = fresh_trace_result(work.end);
        exact_world_walk(world, work, exact);
        // Compared for exact equality, without a tolerance: both paths must give the same float,
        // not just a close one.
        EXPECT_EQ(walked.fraction, exact.fraction);
        EXPECT_EQ(walked.hit_index, exact.hit_index);
        EXPECT_EQ(walked.normal, exact.normal);
    }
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
    // Equal results alone would not show which path ran; the exception does.
    break_leaf_tree(world);
    TraceResult broken = fresh_trace_result(work.end);
    EXPECT_THROW(walk_trace_leafs(world, work, broken), InternalError);
}

TEST(CollisionWalk, TypeThreePlanesUseOffsetZeroForPointsAnd2048ForBoxes) {
    // A negative axis is not treated as axial: {-1, 0, 0} gets type 3, while the positive y and z
    // axes get 1 and 2.
    EXPECT_EQ(leaf_plane_type({-1, 0, 0}), 3);
    EXPECT_EQ(leaf_plane_type({0, 1, 0}), 1);
    EXPECT_EQ(leaf_plane_type({0, 0, 1}), 2);
    LeafWalkTables tables;
    const float h = std::sqrt(0.5f);
    // One node whose diagonal plane passes through the origin. A negative child names a leaf, -1
    // for leaf 0 and -2 for leaf 1, and the tables below get one entry for each.
    tables.leaf_nodes.push_back({{-1, -2}, {h, h, 0}, 0, leaf_plane_type({h, h, 0})});
    tables.leaf_ranges.resize(2);
    tables.leaf_brush_counts.resize(2);
    class Recorder final : public LeafWalkVisitor {
    public:
        // A constant 1.0 tells the walk that nothing has been hit yet, so no hit shortens it.
        float fraction() const override { return 1.0f; }
        void visit_leaf(std::uint32_t leaf) override { leafs.push_back(leaf); }
        std::vector<std::uint32_t> leafs;
    };
    Recorder point;
    // The ends lie about 141.4 and 148.5 in front of the plane, so with offset 0 the segment stays
    // on one side and meets leaf 0 alone.
    trace_leaf_walk(tables, {100, 100, 0}, {110, 100, 0}, {0, 0, 0}, true, point);
    EXPECT_EQ(point.leafs, (std::vector<std::uint32_t>{0}));
    Recorder box;
    // The box reaches less than one unit towards the plane, yet both leaves are visited, because
    // 2048 is more than the distance of about 141.4.
    trace_leaf_walk(tables, {100, 100, 0}, {110, 100, 0}, {0.5f, 0.5f, 0.5f}, false, box);
    EXPECT_EQ(box.leafs.size(), 2u);
}

TEST(CollisionWalk, ReenteringTheExactWalkIsAnInternalError) {
    const CollisionWorld world = build_collision_world(tools::scene_box_room().record, {});
    const TraceWork work = work_of({0, 0, 100}, {0, 0, -100});
    TraceResult r = fresh_trace_result(work.end);
    {
        // Holding a scratch object marks the scratch as in use, as a walk already running would.
        ExactWalkScratch held;
        EXPECT_THROW(exact_world_walk(world, work, r), InternalError);
    }
    // Works again once the holder is gone, so the refused call has not left the scratch marked as
    // in use.
    exact_world_walk(world, work, r);
    EXPECT_EQ(r.hit_kind, TRACE_HIT_BRUSH);
}

TEST(CollisionWorldRecord, CopiesSeeEachListWhole) {
    CollisionWorld world = build_collision_world(tools::scene_box_room().record, {});
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Each round replaces both lists with entries that carry that round's number, so a copy
        // mixing two rounds would show unequal `model` values.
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
    // Goes on while the writer runs and makes at least ten copies even if the writer finishes
    // first.
    while (!done || copies < 10) {
        const CollisionWorld copy(world);
        const auto moved = copy.moved_submodels.snapshot();
        // A copy taken before the first update has empty lists, and then there is nothing to
        // compare.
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
}  // namespace brov
