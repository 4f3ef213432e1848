/*
 * Checks pm_trace_cod2 in a fixture room against expected entity numbers and against the trace it
 * wraps. The first test compares a miss, a wall hit, a start in solid and an entity hit field by
 * field with trace_box_with_entities. The other two cover the optional parts of the context: the
 * touch list must stay empty, and a tape saved and loaded again must give the same answer as the
 * live trace.
 */
#include "world/collision/pm_trace_cod2.h"

#include <gtest/gtest.h>

#include <vector>

#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/query.h"
#include "world/collision/scene_testing.h"

namespace brov::world {
namespace {

constexpr std::uint32_t PM_MASK = PLAYER_SOLID_MASK;

TEST(PmTraceCod2, NamesTheEntityOfEachOutcome) {
    const CollisionWorld world = room();
    // Entity 7 stands at x 100, across the path of the trace that runs from x 0 to 200.
    const std::vector<EntityShape> shapes{{7, {100, 0, 100}, PLAYER_MINS, PLAYER_MAXS, 1}};
    const TraceContext context{&world, shapes, {}, {}};
    struct Case {
        const char* name;
        math::Vec3 start;
        math::Vec3 end;
        std::uint32_t entity;
        bool hit_entity;
    };
    const Case cases[] = {
        {"a miss", {0, 0, 100}, {0, 50, 100}, ENTITY_NUM_NONE, false},
        {"the world's wall", {0, 0, 100}, {-300, 0, 100}, ENTITY_NUM_WORLD, false},
        {"a start inside the wall", {-264, 0, 100}, {-264, 0, 100}, ENTITY_NUM_WORLD, false},
        {"an entity's capsule", {0, 0, 100}, {200, 0, 100}, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Same context and arguments as the call below, so the floats can be compared exactly,
        // without a tolerance.
        const TraceResult plain = trace_box_with_entities(context, c.start, c.end, ZERO, ZERO, PM_MASK);
        const MoveTraceCod2 r = pm_trace_cod2(context, c.start, c.end, ZERO, ZERO, PM_MASK);
        EXPECT_EQ(r.entity_num, c.entity);
        EXPECT_EQ(r.hit_entity, c.hit_entity);
        EXPECT_EQ(r.fraction, plain.fraction);
        EXPECT_EQ(r.normal, plain.normal);
        EXPECT_EQ(r.startsolid, plain.startsolid != 0);
        EXPECT_EQ(r.allsolid, plain.allsolid != 0);
    }
}

TEST(PmTraceCod2, AddsNothingToTheTouchList) {
    const CollisionWorld world = room();
    const std::vector<EntityShape> shapes{{7, {100, 0, 100}, PLAYER_MINS, PLAYER_MAXS, 1}};
    TouchList touches;
    // The trace must hit entity 7 here; a miss would leave the list empty and prove nothing.
    TraceContext context{&world, shapes, {}, {}, &touches};
    EXPECT_EQ(pm_trace_cod2(context, {0, 0, 100}, {200, 0, 100}, ZERO, ZERO, PM_MASK).entity_num, 7u);
    EXPECT_TRUE(touches.entities().empty());
}

TEST(PmTraceCod2, RecordedTracesReplayWithTheSameAnswers) {
    const CollisionWorld world = room();
    TraceTape tape;
    TraceContext context{&world, {}, {}, {}, nullptr, &tape};
    const MoveTraceCod2 live =
        pm_trace_cod2(context, {0, 0, 100}, {-300, 0, 100}, PLAYER_MINS, PLAYER_MAXS, PM_MASK);
    // One call leaves one tape entry, however many pieces of the world it tested.
    ASSERT_EQ(tape.entries().size(), 1u);
    Result<TraceTape> loaded = load_trace_tape(save_trace_tape(tape));
    ASSERT_TRUE(loaded.has_value());
    TraceTape replay = std::move(*loaded);
    // The context holds only a pointer, so `replay` has to outlive the second trace.
    context.tape = &replay;
    const MoveTraceCod2 again =
        pm_trace_cod2(context, {0, 0, 100}, {-300, 0, 100}, PLAYER_MINS, PLAYER_MAXS, PM_MASK);
    EXPECT_EQ(again.fraction, live.fraction);
    EXPECT_EQ(again.normal, live.normal);
    EXPECT_EQ(again.entity_num, live.entity_num);
}

}  // namespace
}  // namespace brov::world
