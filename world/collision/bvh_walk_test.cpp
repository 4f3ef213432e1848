#include "world/collision/bvh_walk.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "testing/counting_allocator.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/query.h"
#include "world/collision/soup.h"
#include "world/collision/statics.h"
#include "world/collision/walk.h"

namespace brov::world {
namespace {

constexpr int GRID = 12;

// A GRID x GRID field of pillars 64 apart, 16 wide and 32 to 95 high, under
// one static triangle each at z = 120 facing up, so the hierarchy has many
// levels over both the world pieces and the static models.
const CollisionWorld& field() {
    static const CollisionWorld world = [] {
        tools::Bsp59Map scene = tools::scene_box_room();
        BspFileV59& r = scene.record;
        r.brushes.clear();
        r.brush_sides.clear();
        std::vector<StaticTriangle> soup;
        for (int y = 0; y < GRID; ++y) {
            for (int x = 0; x < GRID; ++x) {
                const float px = static_cast<float>(x) * 64.0f;
                const float py = static_cast<float>(y) * 64.0f;
                tools::add_box_brush(r, {px, py, 0}, {px + 16, py + 16, static_cast<float>(32 + (x * 7 + y) % 64)},
                                     0);
                soup.push_back({{math::Vec3{px, py, 120}, math::Vec3{px + 48, py, 120}, math::Vec3{px, py + 48, 120}}, 1, 0});
            }
        }
        r.models[0].brush_count = static_cast<std::uint32_t>(r.brushes.size());
        // Every leaf of the room's tree lists every pillar.
        r.leaf_brushes.clear();
        for (std::uint32_t i = 0; i < r.brushes.size(); ++i) r.leaf_brushes.push_back(i);
        for (BspLeafList& l : r.leaf_lists) l = {0, static_cast<std::uint32_t>(r.brushes.size()), 0, 0};
        return build_collision_world_from_triangles(r, soup);
    }();
    return world;
}

TraceWork line_work(const math::Vec3& start, const math::Vec3& end) {
    TraceRequest request;
    request.start = start;
    request.end = end;
    request.mask = 1;
    return make_trace_work(request);
}

TEST(HierarchyWalks, AllocateNothing) {
    const CollisionWorld& world = field();
    ASSERT_NE(world.static_models_root, NO_STATIC_MODELS_ROOT);
    ASSERT_GT(world.bvh_nodes.size(), 100u);
    // Above the pillar in the middle of the field, and inside it.
    const float cx = (GRID / 2) * 64.0f + 8.0f;
    const float cy = (GRID / 2) * 64.0f + 8.0f;
    const TraceWork down = line_work({cx, cy, 300}, {cx, cy, -10});
    struct Case {
        const char* name;
        std::function<bool()> walk;  // true when the walk found what it should
    };
    const Case cases[] = {
        {"static models",
         [&] {
             TraceResult r = fresh_trace_result(down.end);
             clip_static_models(world, world.static_models_root, down, r);
             return r.hit_kind == TraceHit::Triangle && r.fraction < 1.0f;
         }},
        {"contents under a node", [&] { return contents_in_tree(world, 0, {cx, cy, 10}, 0) != 0; }},
        {"point contents",
         [&] { return point_contents(world, {cx, cy, 10}) != 0 && point_contents(world, {cx, cy, 200}) == 0; }},
        {"world walk",
         [&] {
             const TraceWork below = line_work({cx, cy, 110}, {cx, cy, -10});
             TraceResult r = fresh_trace_result(below.end);
             walk_trace_leafs(world, below, r);
             return r.hit_kind == TraceHit::Brush && r.fraction < 1.0f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A thread's first exact walk sizes its scratch; later walks reuse it.
        c.walk();
        const std::size_t before = brov::testing::thread_allocations();
        const bool found = c.walk();
        const std::size_t made = brov::testing::thread_allocations() - before;
        EXPECT_TRUE(found);
        EXPECT_EQ(made, 0u);
    }
}

TEST(HierarchyWalks, NearFirstOrderIsThePlainProjectionsAtEveryInnerNode) {
    // The order worked out from each node's centre projected on the move,
    // the move taken afresh at every node, over seeded moves of every length
    // and direction (zero and NaN moves among them), at every inner node.
    const CollisionWorld& world = field();
    std::mt19937 random(20261225u);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    const auto plain_projection = [](const BvhNode& node, const TraceWork& work) {
        float p = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float centre = (node.mins[i] + node.maxs[i]) * 0.5f;
            p += (centre - work.start[i]) * (work.end[i] - work.start[i]);
        }
        return p;
    };
    int second_first = 0;
    int first_first = 0;
    for (int k = 0; k < 400; ++k) {
        const math::Vec3 start{uniform(-100, 900), uniform(-100, 900), uniform(-50, 200)};
        math::Vec3 end{uniform(-100, 900), uniform(-100, 900), uniform(-50, 200)};
        if (k % 20 == 0) end = start;
        if (k % 50 == 1) end[static_cast<std::size_t>(k % 3)] = std::numeric_limits<float>::quiet_NaN();
        const TraceWork work = line_work(start, end);
        const BvhChildOrder order = BvhChildOrder::near_first(work);
        for (const BvhNode& node : world.bvh_nodes) {
            if (node.count != 0) continue;
            const bool plain = plain_projection(at(world.bvh_nodes, node.second), work) <
                               plain_projection(at(world.bvh_nodes, node.first), work);
            ASSERT_EQ(order.second_first(world, node), plain) << "move " << k;
            ++(plain ? second_first : first_first);
        }
    }
    EXPECT_GT(second_first, 1000);
    EXPECT_GT(first_first, 1000);
}

}  // namespace
}  // namespace brov::world
