/*
 * Checks the shared operations without a real map: a scripted clip map gives a preset answer and
 * records the mask it was asked with, while a vehicle fixture supplies the host, atoms and heap
 * for the link and vehicle cases.
 */
#include "game/trace_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "game/vehicle/vehicle_testing.h"
#include "world/collision/clip_world_testing.h"

namespace brov::game {
namespace {

using entity::EntityHandle;
using math::Vec3;
using world::testing::ScriptedClipWorld;

TEST(TraceSetWalkable, MarksHitsFromNormalZ07UnlessStartSolid) {
    struct Case {
        const char* name;
        float normal_z;
        std::uint8_t startsolid;
        std::uint8_t walkable_before;
        std::uint8_t walkable;
    };
    // The first two rows pin the boundary: 0.7f itself passes and the next float below it does
    // not. The float 0.7f is slightly less than the double 0.7, so a comparison made in double
    // would fail the first row.
    const Case cases[] = {
        {"exactly 0.7", 0.7f, 0, 0, 1},
        {"just below", std::nextafter(0.7f, 0.0f), 0, 0, 0},
        {"flat floor", 1.0f, 0, 0, 1},
        {"start solid", 1.0f, 1, 0, 0},
        {"an edge's bit stays", 0.0f, 0, 1, 1},
        {"an edge's bit stays in solid", 0.0f, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClipWorld clip;
        clip.answer.fraction = 0.5f;
        clip.answer.normal = {0, 0, c.normal_z};
        clip.answer.startsolid = c.startsolid;
        clip.answer.walkable = c.walkable_before;
        const world::ClipTraceResult r = trace_set_walkable(clip, {}, {10, 0, 0}, {}, {}, 0x11);
        EXPECT_EQ(r.walkable, c.walkable);
        EXPECT_EQ(clip.last_mask, 0x11u);
    }
}

TEST(TraceFilterDelegate, AsksTheClipMap) {
    ScriptedClipWorld clip;
    // The top bit is set so that a signed or narrowed conversion on the way would show.
    clip.contents = 0x80000001u;
    EXPECT_EQ(trace_filter_delegate(clip, {1, 2, 3}), 0x80000001u);
}

TEST(ParentInSet, FollowsDirectParentsOnly) {
    vehicle::testing::VehicleFixture fx;
    const EntityHandle a = fx.spawn();
    const EntityHandle b = fx.spawn();
    const EntityHandle c = fx.spawn();
    // The chain is a to b to c, and the set holds only c. So b matches through its direct parent,
    // a does not although c is its grandparent, and c does not because it has no link itself.
    fx.host->linking.links[a].parent = b;
    fx.host->linking.links[b].parent = c;
    struct HandleSet {
        std::set<std::uint64_t> packed;
        bool contains(EntityHandle h) const { return packed.contains(h.packed()); }
    };
    const HandleSet set{{c.packed()}};
    EXPECT_FALSE(parent_in_set(fx.host->linking, set, a));
    EXPECT_TRUE(parent_in_set(fx.host->linking, set, b));
    EXPECT_FALSE(parent_in_set(fx.host->linking, set, c));
}

TEST(EntityPassAdapters, LeaveNothingQueuedInTheirContexts) {
    vehicle::testing::VehicleFixture fx;
    const gsc::Atom a = intern_artillery_atom(fx.atoms, fx.heap);
    EXPECT_EQ(fx.atoms.text(a), "artillery");
    const EntityHandle h = fx.vehicle_entity();
    ASSERT_TRUE(fx.spawn_vehicle(h));
    fx.host->level_clock.time = 2000;
    EXPECT_TRUE(run_vehicle_step_in_context(*fx.host, fx.atoms, fx.heap, h, {}));
    EXPECT_EQ(fx.host->vehicles.vehicles.at(h).next_think_time, 2050);
    // The clock still reads 2000 and the next think is due at 2050, so the second call finds
    // nothing to do.
    EXPECT_FALSE(run_vehicle_step_in_context(*fx.host, fx.atoms, fx.heap, h, {}));
    EXPECT_TRUE(fx.host->script.deferred_notifies.empty());
    EXPECT_TRUE(fx.host->script.deferred_calls.empty());
}

}  // namespace
}  // namespace brov::game
