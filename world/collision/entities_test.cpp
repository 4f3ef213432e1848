/*
 * Checks linking, tracing and hit lookup against a small room with a door as submodel 1. The
 * door's home origin is (110, 0, 64) and its relative box spans x 100 to 120, so it stands at x
 * 210 to 230 until a test moves it. Most expected stops lie 0.125 short of a face. The list and
 * flag checks come beside the traces, because a stale flag would hide a record from them.
 */
#include "world/collision/entities.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/query.h"
#include "world/collision/scene_testing.h"

namespace brov::world {
namespace {

// Follows one submodel away from home, to a second place and back, checking that the list, its
// flag and the submodel's own flag agree at each stage.
TEST(LinkEntity, HomeRemovesThePlacementAndOutOfRangeDoesNothing) {
    CollisionWorld world = door_room();
    const math::Vec3 home = world.submodels[1].origin;
    link_entity(world, 1, {0, 0, 64}, {0, 0, 0});
    EXPECT_EQ(world.has_moved_submodels.load(), 1);
    EXPECT_EQ(world.submodel_moved.load(1, 9), 1);
    link_entity(world, 1, {1, 0, 64}, {0, 0, 0});
    EXPECT_EQ(world.moved_submodels.snapshot().size(), 1u);  // one record per submodel
    // Coming home needs the exact stored origin and zero angles; the record is then erased instead
    // of being kept with a home placement.
    link_entity(world, 1, home, {0, 0, 0});
    EXPECT_EQ(world.has_moved_submodels.load(), 0);
    EXPECT_EQ(world.submodel_moved.load(1, 9), 0);
    EXPECT_TRUE(world.moved_submodels.snapshot().empty());
    // Submodel 0 and two numbers past the table: neither the odd origin nor the yaw may leave a
    // record.
    for (std::uint64_t n : {std::uint64_t{0}, std::uint64_t{3}, std::uint64_t{99}}) {
        SCOPED_TRACE(n);
        link_entity(world, n, {5, 5, 5}, {0, 10, 0});
        EXPECT_EQ(world.has_moved_submodels.load(), 0);
    }
}

// The origin alone does not make a submodel home: a yaw at the home origin must still create a
// rotated placement.
TEST(LinkEntity, YawNinetyAtHomeIsDisplacedAndTurned) {
    CollisionWorld world = door_room();
    const math::Vec3 home = world.submodels[1].origin;
    link_entity(world, 1, home, {0, 90, 0});
    const auto list = world.moved_submodels.snapshot();
    ASSERT_EQ(list.size(), 1u);
    const ModelPlacement& p = list[0].placement;
    EXPECT_EQ(p.rotated, 1);
    EXPECT_EQ(world.submodel_moved.load(1, 9), 1);
    // Relative box (100..120, -32..32, 0..128) turned a quarter: x' = -y, y' = x.
    EXPECT_NEAR(p.mins[0], 110 - 32, 1e-3);
    EXPECT_NEAR(p.maxs[0], 110 + 32, 1e-3);
    EXPECT_NEAR(p.mins[1], 100, 1e-3);
    EXPECT_NEAR(p.maxs[1], 120, 1e-3);
    // Yaw leaves z alone, so the relative 0 to 128 only gains the origin's 64.
    EXPECT_NEAR(p.mins[2], 64, 1e-3);
    EXPECT_NEAR(p.maxs[2], 192, 1e-3);
    // The turned door is hit where it now stands, with a world-space normal.
    const TraceResult hit = trace_world(world, {110, 0, 100}, {110, 300, 100}, {}, {}, SOLID, 0,
                                        TracePass::nothing(), 0);
    EXPECT_EQ(hit.hit_kind, TraceHit::Brush);
    EXPECT_NEAR(hit.endpos[1], 100 - 0.125f, 0.01f);
    EXPECT_NEAR(hit.normal[1], -1.0f, 1e-5f);
    // Its home spot is free.
    EXPECT_EQ(trace_world(world, {200, 0, 100}, {240, 0, 100}, {}, {}, SOLID, 0, TracePass::nothing(), 0).fraction,
              1.0f);
    // The box reaches 4 units ahead of its centre, so it stops at 100 - 4 - 0.125 = 95.875.
    const TraceResult box = trace_axial_box(world, {110, 0, 100}, {110, 300, 100}, {-4, -4, -4}, {4, 4, 4}, SOLID,
                                            TracePass::nothing());
    EXPECT_NEAR(box.endpos[1], 96 - 0.125f, 0.01f);
    // Meeting a flat face head on, the rounded shape stops at the same distance as the box.
    const TraceResult capsule = trace_box(world, {110, 0, 100}, {110, 300, 100}, {-4, -4, -4}, {4, 4, 4}, SOLID);
    EXPECT_NEAR(capsule.endpos[1], 96 - 0.125f, 0.01f);
}

// Covers replacement by entity number, removal with and without a match, and submodel numbers that
// must be ignored.
TEST(EntityModels, LinkReplacesAndUnlinkRemovesTheFirst) {
    CollisionWorld world = door_room();
    link_entity_model(world, 7, 1, EntityModelPlacement{{0, 0, 0}, {0, 0, 0}, SOLID});
    link_entity_model(world, 8, 1, EntityModelPlacement{{0, 100, 0}, {0, 0, 0}, SOLID});
    link_entity_model(world, 7, 1, EntityModelPlacement{{0, 50, 0}, {0, 0, 0}, SOLID});
    auto list = world.entity_models.snapshot();
    ASSERT_EQ(list.size(), 2u);
    // Relinking entity 7 erased its first record and appended the new one, so entity 8 now comes
    // first.
    EXPECT_EQ(list[0].entity_num, 8u);
    EXPECT_EQ(list[1].entity_num, 7u);
    EXPECT_EQ(list[1].placement.origin, (math::Vec3{0, 50, 0}));

    EXPECT_FALSE(unlink_entity_model(world, 9).has_value());
    EXPECT_EQ(world.entity_models.snapshot().size(), 2u);
    const auto removed = unlink_entity_model(world, 8);
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->entity_num, 8u);
    // Entity 7 is still listed, so the flag must stay set; clearing it on any removal would make
    // traces skip that model.
    EXPECT_EQ(world.has_entity_models.load(), 1);
    // An empty placement removes the entity's record, given a valid submodel number.
    link_entity_model(world, 7, 1, std::nullopt);
    EXPECT_TRUE(world.entity_models.snapshot().empty());
    EXPECT_EQ(world.has_entity_models.load(), 0);
    link_entity_model(world, 7, 0, EntityModelPlacement{{}, {}, SOLID});
    link_entity_model(world, 7, 3, EntityModelPlacement{{}, {}, SOLID});
    EXPECT_EQ(world.has_entity_models.load(), 0);
}

// The same segment is traced three times: hitting the model, passing its entity, and with a mask
// that shares no bit with the record's contents.
TEST(EntityModels, TracedWithTheirEntityAndPassedByIt) {
    CollisionWorld world = door_room();
    // The door's brushes carried by entity 42 at origin (-110, 0, 0): x -10..10, z 0..128.
    link_entity_model(world, 42, 1, EntityModelPlacement{{-110, 0, 0}, {0, 0, 0}, SOLID});
    const math::Vec3 start{-50, 0, 50};
    const math::Vec3 end{50, 0, 50};
    const TraceResult hit = trace_world(world, start, end, {}, {}, SOLID, 0, TracePass::nothing(), 0);
    EXPECT_EQ(hit.entity_known, 1u);
    EXPECT_EQ(trace_hit_entity_num(world, hit), 42u);
    // Found after the walk: the end is the plain interpolation.
    EXPECT_EQ(hit.endpos[0], static_cast<float>(-50.0 + static_cast<double>(hit.fraction) * 100.0));
    // The near face is at x -10, so the trace covers 39.875 of its 100 units, a fraction of about
    // 0.39875.
    EXPECT_NEAR(hit.endpos[0], -10.125f, 1e-3f);
    EXPECT_EQ(trace_world(world, start, end, {}, {}, SOLID, 0, TracePass::of_entity(42), 0).fraction, 1.0f);
    EXPECT_EQ(trace_world(world, start, end, {}, {}, 0x4, 0, TracePass::nothing(), 0).fraction, 1.0f);
}

// Traces one submodel directly through its states: number 0, home, moved and disabled. The path at
// z 100 runs within the door's height of 64 to 192.
TEST(TraceSubmodel, SubmodelZeroIsClearAndTheDoorIsHitWhereItIs) {
    CollisionWorld world = door_room();
    const math::Vec3 end{300, 0, 100};
    const TraceResult zero = trace_submodel(world, 0, {0, 0, 100}, end, {}, {}, SOLID);
    EXPECT_EQ(zero.fraction, 1.0f);
    EXPECT_EQ(zero.endpos, end);
    EXPECT_EQ(zero.hit_kind, TraceHit::Nothing);
    const TraceResult home = trace_submodel(world, 1, {0, 0, 100}, end, {}, {}, SOLID);
    // At home the face is at 110 + 100 = 210.
    EXPECT_NEAR(home.endpos[0], 210 - 0.125f, 1e-3f);
    link_entity(world, 1, {10, 0, 64}, {0, 0, 0});
    const TraceResult moved = trace_submodel(world, 1, {0, 0, 100}, end, {}, {}, SOLID);
    // Moved to x 10 without rotation, the face is at 10 + 100 = 110, which exercises
    // translate_brush_planes.
    EXPECT_NEAR(moved.endpos[0], 110 - 0.125f, 1e-3f);
    // Disabling must win even though the moved record is still in the list.
    world.set_submodel_enabled(1, 0);
    EXPECT_EQ(trace_submodel(world, 1, {0, 0, 100}, end, {}, {}, SOLID).fraction, 1.0f);
}

// Builds results by hand, so each hit kind is looked up without depending on a trace.
TEST(TraceHit, EntityNumbersAndContents) {
    CollisionWorld world = door_room();
    TraceResult clear = fresh_trace_result({});
    EXPECT_EQ(trace_hit_entity_num(world, clear), ENTITY_NUM_NONE);
    // Every comparison with NaN is false, so it must not be taken for a world hit.
    clear.fraction = NAN;
    EXPECT_EQ(trace_hit_entity_num(world, clear), ENTITY_NUM_NONE);
    clear.fraction = 0.5f;
    EXPECT_EQ(trace_hit_entity_num(world, clear), ENTITY_NUM_WORLD);

    TraceResult wall = fresh_trace_result({});
    wall.hit_kind = TraceHit::Brush;
    wall.hit_index = 0;
    wall.fraction = 0.5f;
    EXPECT_EQ(trace_hit_entity_num(world, wall), ENTITY_NUM_WORLD);
    EXPECT_EQ(trace_hit_contents(world, wall), SOLID);

    TraceResult door = wall;
    // Only the index changes from the wall result, which moves the hit to a brush of submodel 1
    // and so to that submodel's owner.
    door.hit_index = world.submodels[1].first_brush;
    world.set_submodel_owner(1, 100);
    EXPECT_EQ(trace_hit_entity_num(world, door), 100u);
    EXPECT_EQ(trace_hit_contents(world, door), SOLID);
    // The override replaces the brush's own contents for this hit.
    world.set_submodel_contents(1, 0x4000);
    EXPECT_EQ(trace_hit_contents(world, door), 0x4000u);
    // With an entity recorded, its number beats owner 100, and the contents come from the brush
    // again despite the override.
    door.entity_known = 1;
    door.entity_num = 5;
    EXPECT_EQ(trace_hit_entity_num(world, door), 5u);
    EXPECT_EQ(trace_hit_contents(world, door), SOLID);

    TraceResult entity = fresh_trace_result({});
    entity.hit_kind = TraceHit::Entity;
    entity.hit_index = 77;
    EXPECT_EQ(trace_hit_entity_num(world, entity), 77u);
    EXPECT_EQ(trace_hit_contents(world, entity), 0u);
    TraceResult clip = entity;
    clip.hit_kind = TraceHit::ClipWorld;
    // The index of a clip map hit carries the contents, so 0x20 must come back unchanged.
    clip.hit_index = 0x20;
    EXPECT_EQ(trace_hit_entity_num(world, clip), ENTITY_NUM_WORLD);
    EXPECT_EQ(trace_hit_contents(world, clip), 0x20u);
}

// Checks that a material's surface flags survive the build and reach the trace result whole, here
// 0x500010. The material is edited before the build because the world is made from the record.
TEST(TraceHit, SurfaceWordOfAWallHit) {
    tools::Bsp59Map scene = tools::scene_box_room();
    scene.record.materials[0].surface_flags = 0x10 | (5u << 20);
    const CollisionWorld world = build_collision_world(scene.record, {});
    const TraceResult wall = trace_point_world(world, {0, 0, 50}, {0, 400, 50});
    ASSERT_LT(wall.fraction, 1.0f);
    EXPECT_EQ(entity_model_handle(world, wall), 0x10u | (5u << 20));
    EXPECT_EQ(entity_model_handle(world, fresh_trace_result({})), 0u);
}

}  // namespace
}  // namespace brov::world
