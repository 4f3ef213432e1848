/*
 * Checks box and point queries against a small room that `room_world` builds from a written zone
 * image. The first tests send drops through `cod4_trace` with a `TraceWorldCod4` behind it, the
 * middle ones call `trace_world_brushes_cod4` directly on a turned model, and the last ones go
 * through `CollisionQueryCod4`, where a placement's bounds decide whether its model is looked at.
 * Expected values come from the same query put straight to the world, or from the room's geometry
 * worked out by hand. The tests share the drop box, the mask and the yawed placement, and build
 * their own world.
 */
#include "game/cod4/collision_world.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "base/internal_error.h"
#include "cod4/zone_testing.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::collision::build_collision_world_cod4;
using brov::cod4::collision::trace_clip_model_cod4;

// The box room built from its zone, with inline model 1 (leaf 0's brushes:
// the floor, the ceiling and the two walls at the high x and y ends) besides
// the world; `edit` changes the walked clip map first.
std::shared_ptr<const CollisionWorldCod4> room_world(
    const std::function<void(brov::cod4::assets::world::ClipMap&)>& edit = {}) {
    tools::FfRoomClipZone spec;
    spec.clip.name = "maps/mp/mp_room.d3dbsp";
    // Two submodels are the world (0) and model 1, so 1 is the highest model number a placement
    // may carry; the last test uses 2 to go past it.
    spec.clip.submodel_count = 2;
    Result<brov::cod4::ZoneAssets> walked = brov::cod4::testing::walk_image(tools::ff_room_clip_zone(spec).writer, true);
    // A helper that returns a value cannot use the ASSERT macros, so it records the failure and
    // returns null. Callers have to ASSERT the pointer before they dereference it.
    if (!walked) {
        ADD_FAILURE() << walked.error().joined();
        return nullptr;
    }
    // The edit has to come between the walk and the build: the world is built from the walked clip
    // map, so a later change would not be in it.
    if (edit) edit(walked->kept.clip_maps.at(0));
    auto built = build_collision_world_cod4(*walked, {});
    if (!built) {
        ADD_FAILURE() << built.error().joined();
        return nullptr;
    }
    return *built;
}

// The box has its bottom at the traced point (mins z 0), so the height where a drop stops can be
// read directly as the height of the floor under it.
const math::Vec3 DROP_BOX_MINS{-4, -4, 0};
const math::Vec3 DROP_BOX_MAXS{4, 4, 4};
constexpr std::uint32_t ROOM_TRACE_MASK = 0x2806831;

TEST(Cod4TraceOverTheRoom, ABoxDroppedOntoTheFloorStopsOnTheWorld) {
    const auto world = room_world();
    ASSERT_TRUE(world);
    const TraceWorldCod4 trace_world(world);
    // From z = 64 to −64 the box's bottom reaches the floor at z = 0 after 64 of 128 units, which
    // puts the hit just under fraction 0.5.
    const host::Cod4TraceResult r = host::cod4_trace({trace_world, {}, {}}, {128, 128, 64}, {128, 128, -64},
                                                     {-16, -16, 0}, {16, 16, 56}, world::ENTITY_NUM_NONE, ROOM_TRACE_MASK);
    EXPECT_EQ(r.entity, world::ENTITY_NUM_WORLD);
    EXPECT_EQ(r.entity, 1022u);
    EXPECT_TRUE(r.walkable);
    EXPECT_FALSE(r.start_solid);
    EXPECT_EQ(r.normal, (math::Vec3{0, 0, 1}));
    // The box stops just above z = 0, half way down.
    EXPECT_LT(r.fraction, 0.5f);
    // The lower limit lets the box stop at most 1.28 units above the floor, since 0.49 of 128 is
    // 62.72.
    EXPECT_GT(r.fraction, 0.49f);
    const world::ClipTraceResult direct =
        world->clipmap_trace_box({128, 128, 64}, {128, 128, -64}, {-16, -16, 0}, {16, 16, 56}, ROOM_TRACE_MASK);
    // With no models and no shapes in the context nothing may alter the clip map's own answer, so
    // the fractions are compared exactly.
    EXPECT_EQ(r.fraction, direct.fraction);
}

TEST(Cod4TraceOverTheRoom, APlacedBrushModelIsMetUnlessItIsThePassEntity) {
    const auto world = room_world();
    ASSERT_TRUE(world);
    const TraceWorldCod4 trace_world(world);
    // Model 1 raised by 64: its floor's top lies at z = 64 over the room's.
    const std::vector<host::Cod4BrushModelRef> models{{1, 40, {0, 0, 64}, {0, 0, 0}}};
    const host::Cod4TraceContext context{trace_world, {}, models};
    const host::Cod4TraceResult on_model =
        host::cod4_trace(context, {32, 32, 100}, {32, 32, -60}, DROP_BOX_MINS, DROP_BOX_MAXS, world::ENTITY_NUM_NONE, ROOM_TRACE_MASK);
    EXPECT_EQ(on_model.entity, 40u);
    EXPECT_TRUE(on_model.walkable);
    // The drop is 160 long from z = 100, so the raised floor at 64 gives a fraction near 36 / 160
    // = 0.225. With the model passed over, the room's floor at 0 gives 100 / 160 = 0.625.
    EXPECT_NEAR(100 - 160 * on_model.fraction, 64, 0.2);
    const host::Cod4TraceResult passed = host::cod4_trace(context, {32, 32, 100}, {32, 32, -60}, DROP_BOX_MINS, DROP_BOX_MAXS, 40, ROOM_TRACE_MASK);
    EXPECT_EQ(passed.entity, world::ENTITY_NUM_WORLD);
    EXPECT_NEAR(100 - 160 * passed.fraction, 0, 0.2);
}

TEST(Cod4TraceOverTheRoom, ClientShapesGoToTheHostsCandidateTest) {
    const auto world = room_world();
    ASSERT_TRUE(world);
    std::vector<std::uint32_t> tested;
    const TraceWorldCod4 trace_world(world, [&tested](const host::Cod4EntityShape& shape, const math::Vec3&,
                                                      const math::Vec3&, const math::Vec3&, const math::Vec3&,
                                                      host::Cod4TraceResult& result) {
        tested.push_back(shape.number);
        result.fraction = 0.25f;
        result.entity = shape.number;
    });
    const std::vector<host::Cod4EntityShape> shapes{{std::nullopt, 3, {128, 128, 32}, {-8, -8, -8}, {8, 8, 8}, 1}};
    const host::Cod4TraceResult r = host::cod4_trace({trace_world, shapes, {}}, {128, 128, 100}, {128, 128, 10},
                                                     DROP_BOX_MINS, DROP_BOX_MAXS, world::ENTITY_NUM_NONE, ROOM_TRACE_MASK);
    EXPECT_EQ(tested, std::vector<std::uint32_t>{3});
    EXPECT_EQ(r.entity, 3u);
    // A world without a candidate test can be made and used; it throws only once a client shape
    // reaches it.
    const TraceWorldCod4 without(world);
    EXPECT_THROW((void)host::cod4_trace({without, shapes, {}}, {128, 128, 100}, {128, 128, 10}, DROP_BOX_MINS,
                                        DROP_BOX_MAXS, world::ENTITY_NUM_NONE, ROOM_TRACE_MASK),
                 InternalError);
    EXPECT_THROW((void)TraceWorldCod4(nullptr), InternalError);
    EXPECT_EQ(without.model_count(), 2u);
}

// Model 1 yawed 90 degrees about (1000, 0, 0): its local (x, y) lies at
// world (1000 − y, x).
const EntityPlacementCod4 YAWED_MODEL{1, 77, {1000, 0, 0}, {0, 90, 0}};

TEST(TraceWorldBrushesCod4, AYawedModelIsMetAtItsRotatedPlace) {
    const auto world = room_world();
    ASSERT_TRUE(world);
    // Down onto the floor under local (32, 32).
    host::Cod4TraceResult down;
    // World (968, 32) is local (32, 32), because 1000 − 32 = 968 and local x becomes world y. The
    // value returned is startsolid, not whether something was hit.
    EXPECT_FALSE(trace_world_brushes_cod4(down, *world, YAWED_MODEL, {968, 32, 64}, {968, 32, -64}, DROP_BOX_MINS,
                                          DROP_BOX_MAXS, ROOM_TRACE_MASK));
    const world::ClipTraceResult local =
        trace_clip_model_cod4(*world, 1, {32, 32, 64}, {32, 32, -64}, DROP_BOX_MINS, DROP_BOX_MAXS, ROOM_TRACE_MASK);
    ASSERT_LT(local.fraction, 1.0f);
    // Yaw leaves z alone, so a straight drop is expected to match the local trace exactly. The
    // wall run further down moves along a turned axis and is given a tolerance.
    EXPECT_EQ(down.fraction, local.fraction);
    EXPECT_EQ(down.entity, 77u);
    EXPECT_TRUE(down.walkable);
    EXPECT_NEAR(down.normal[2], 1.0f, 1e-6);
    EXPECT_FALSE(down.start_solid);
    EXPECT_FALSE(down.all_solid);
    // The unrotated place holds nothing of it.
    host::Cod4TraceResult missed;
    // World x = 1032 is local y = −32, outside the model. Comparing with a default result shows
    // that a miss writes no field at all.
    trace_world_brushes_cod4(missed, *world, YAWED_MODEL, {1032, 32, 64}, {1032, 32, -64}, DROP_BOX_MINS, DROP_BOX_MAXS, ROOM_TRACE_MASK);
    EXPECT_EQ(missed, host::Cod4TraceResult{});

    // Along local +x into the wall at x = 256 (local normal −x), which the
    // yaw turns to −y: world x = 1000 − 64 and y running from 216 to 264.
    host::Cod4TraceResult wall;
    // The box reaches 4 units ahead of its origin, so it meets the wall at 256 when y is 252: 36
    // of the 48 units, a fraction near 0.75.
    trace_world_brushes_cod4(wall, *world, YAWED_MODEL, {936, 216, 32}, {936, 264, 32}, DROP_BOX_MINS, DROP_BOX_MAXS, ROOM_TRACE_MASK);
    const world::ClipTraceResult local_wall =
        trace_clip_model_cod4(*world, 1, {216, 64, 32}, {264, 64, 32}, DROP_BOX_MINS, DROP_BOX_MAXS, ROOM_TRACE_MASK);
    ASSERT_LT(local_wall.fraction, 1.0f);
    EXPECT_NEAR(wall.fraction, local_wall.fraction, 1e-5);
    EXPECT_EQ(local_wall.normal, (math::Vec3{-1, 0, 0}));
    // Turning local (x, y) into world (−y, x) takes the normal (−1, 0) to (0, −1).
    EXPECT_NEAR(wall.normal[0], 0.0f, 1e-6);
    EXPECT_NEAR(wall.normal[1], -1.0f, 1e-6);
    EXPECT_NEAR(wall.normal[2], 0.0f, 1e-6);
    EXPECT_FALSE(wall.walkable);
}

TEST(TraceWorldBrushesCod4, WalkableFollowsTheModelsOwnNormal) {
    const auto world = room_world();
    ASSERT_TRUE(world);
    // Rolled 90 degrees the floor stands upright, its top facing −y: the hit
    // is walkable by its local normal while the world normal has z = 0.
    const EntityPlacementCod4 rolled{1, 78, {1000, 0, 0}, {0, 0, 90}};
    host::Cod4TraceResult side;
    // The cube is centred on the traced point, so a quarter turn leaves its extents the same in
    // both frames. The upright floor's face lies at y = 0, and the box touches it at y = −4, after
    // 36 of 80 units.
    trace_world_brushes_cod4(side, *world, rolled, {1032, -40, 32}, {1032, 40, 32}, {-4, -4, -4}, {4, 4, 4}, ROOM_TRACE_MASK);
    ASSERT_LT(side.fraction, 1.0f);
    EXPECT_EQ(side.entity, 78u);
    // A rule applied to the world normal would fail here, as its z of 0 is below the 0.7 that
    // walkable needs; the local normal has z = 1.
    EXPECT_TRUE(side.walkable);
    EXPECT_NEAR(side.normal[1], -1.0f, 1e-6);
    EXPECT_NEAR(side.normal[2], 0.0f, 1e-6);
}

TEST(TraceWorldBrushesCod4, AFartherHitChangesNothingButStartSolid) {
    const auto world = room_world();
    ASSERT_TRUE(world);
    // Every value here differs from what the model would write, so a field overwritten by the
    // farther hit shows up in the comparison.
    host::Cod4TraceResult nearer;
    nearer.fraction = 0.1f;
    nearer.normal = {1, 0, 0};
    nearer.surface_flags = 5;
    nearer.contents = 9;
    nearer.entity = 12;
    nearer.walkable = false;
    struct Case {
        const char* name;
        math::Vec3 start, end;
        bool start_solid;
    };
    const Case cases[] = {
        {"a farther floor", {968, 32, 64}, {968, 32, -64}, false},
        // From inside the model's floor up into open air.
        {"starting inside", {968, 32, -8}, {968, 32, 64}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::Cod4TraceResult r = nearer;
        // The floor would be met near fraction 0.5, behind the 0.1 already held, so the merge must
        // leave the rest of the result alone. The return value still tells whether the trace began
        // inside the model.
        EXPECT_EQ(trace_world_brushes_cod4(r, *world, YAWED_MODEL, c.start, c.end, DROP_BOX_MINS, DROP_BOX_MAXS, ROOM_TRACE_MASK),
                  c.start_solid);
        host::Cod4TraceResult want = nearer;
        want.start_solid = c.start_solid;
        EXPECT_EQ(r, want);
    }
}

TEST(TraceWorldBrushesCod4, ABrushModelReferenceCarriesItsPlacement) {
    // No two numbers are the same, so a swapped field or axis cannot pass unnoticed.
    const host::Cod4BrushModelRef ref{3, 70, {1, 2, 3}, {4, 5, 6}};
    const EntityPlacementCod4 p = brush_model_placement(ref);
    EXPECT_EQ(p.model, 3u);
    EXPECT_EQ(p.entity, 70u);
    EXPECT_EQ(p.origin, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(p.angles, (math::Vec3{4, 5, 6}));
}

BrushModelPlacement placement_with_bounds(const EntityPlacementCod4& p, const math::Vec3& mins, const math::Vec3& maxs) {
    // The values are matched by position, so they have to follow the field order of
    // `BrushModelPlacement`.
    return {p.model, p.entity, p.origin, p.angles, mins, maxs};
}

TEST(CollisionQueryCod4, WithoutPlacementsItTracesTheWorldAlone) {
    const auto world = room_world();
    ASSERT_TRUE(world);
    const CollisionQueryCod4 query(world, {});
    const world::ClipWorld& clip = query;
    const world::ClipTraceResult r = clip.clipmap_trace_box({128, 128, 64}, {128, 128, -64}, DROP_BOX_MINS, DROP_BOX_MAXS, ROOM_TRACE_MASK);
    const world::ClipTraceResult direct =
        world->clipmap_trace_box({128, 128, 64}, {128, 128, -64}, DROP_BOX_MINS, DROP_BOX_MAXS, ROOM_TRACE_MASK);
    EXPECT_EQ(r.hit_kind, 0u);
    EXPECT_EQ(r.fraction, direct.fraction);
    EXPECT_EQ(r.normal, direct.normal);
    EXPECT_EQ(r.surface_flags, direct.surface_flags);
    EXPECT_EQ(r.contents, direct.contents);
    EXPECT_EQ(r.walkable, 1);
    EXPECT_EQ(r.startsolid, 0);
    EXPECT_EQ(r.allsolid, 0);
    // From inside the floor: startsolid in its own byte.
    const world::ClipTraceResult inside = clip.clipmap_trace_box({128, 128, -8}, {128, 128, -8}, {}, {}, ROOM_TRACE_MASK);
    // A point trace of no length inside the floor never leaves it, hence allsolid and fraction 0
    // besides startsolid.
    EXPECT_EQ(inside.startsolid, 1);
    EXPECT_EQ(inside.allsolid, 1);
    EXPECT_EQ(inside.fraction, 0.0f);

    EXPECT_EQ(clip.clip_world_default_mask(), 0x2806831u);
    const auto bounds = clip.flagged_brush_bounds();
    const auto world_bounds = world->flagged_brush_bounds();
    ASSERT_EQ(bounds.size(), world_bounds.size());
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        EXPECT_EQ(bounds[i].mins, world_bounds[i].mins);
        EXPECT_EQ(bounds[i].maxs, world_bounds[i].maxs);
    }
}

TEST(CollisionQueryCod4, PlacementsTouchingTheSweptBoxOnlyOnAFaceAreTraced) {
    const auto world = room_world();
    ASSERT_TRUE(world);
    // Model 1 unrotated at (1000, 0, 0), away from the room: a drop at
    // (1032, 32) meets its floor. Its bounds as the level gives them decide
    // whether it is traced. The swept box is x, y 1028..1036, z −64..68.
    const EntityPlacementCod4 p{1, 90, {1000, 0, 0}, {0, 0, 0}};
    struct Case {
        const char* name;
        math::Vec3 mins, maxs;
        bool traced;
    };
    // The model's brushes stay where they are in all the cases; only the bounds handed in change.
    // The half-unit gaps are what separates a miss from a touching face, which counts.
    const Case cases[] = {
        {"around the path", {1000, 0, -16}, {1256, 256, 144}, true},
        {"touching the top face", {1000, 0, 68}, {1256, 256, 144}, true},
        {"touching the side face", {1036, 0, -16}, {1256, 256, 144}, true},
        {"just past the side", {1036.5f, 0, -16}, {1256, 256, 144}, false},
        {"below the sweep", {1000, 0, -80}, {1256, 256, -64.5f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CollisionQueryCod4 query(world, {placement_with_bounds(p, c.mins, c.maxs)});
        const world::ClipTraceResult r =
            query.clipmap_trace_box({1032, 32, 64}, {1032, 32, -64}, DROP_BOX_MINS, DROP_BOX_MAXS, ROOM_TRACE_MASK);
        // The path lies outside the room, so the world itself gives no hit, and a fraction under 1
        // means that the placement was traced.
        EXPECT_EQ(r.fraction < 1.0f, c.traced);
        EXPECT_EQ(r.walkable, c.traced ? 1 : 0);
    }
}

TEST(CollisionQueryCod4, PointContentsOfTheWorldAndThePlacements) {
    // Model 1's leaf ends at z = −8, half way up its floor brush, so the
    // model's own strictness shows inside the brush.
    const auto world = room_world([](brov::cod4::assets::world::ClipMap& map) {
        // The helper writes 32-bit words at a byte offset, so the float goes in as its bit
        // pattern.
        brov::cod4::testing::patch_u32(*map.submodels, 72 + 28 + 32, std::bit_cast<std::uint32_t>(-8.0f));
    });
    ASSERT_TRUE(world);
    // The patch goes by raw offset; this shows it landed on model 1's upper z bound before the
    // cases below rely on it.
    ASSERT_EQ(world->submodels.at(1).leaf.maxs[2], -8.0f);
    const EntityPlacementCod4 unrotated{1, 79, {1000, 0, 0}, {0, 0, 0}};
    struct Case {
        const char* name;
        EntityPlacementCod4 placement;
        math::Vec3 abs_mins, abs_maxs, point;
        std::uint32_t contents;
    };
    // Wide enough to hold all the points below, so that the bounds decide nothing except in the
    // two cases that narrow them.
    const math::Vec3 lo{0, -300, -100};
    const math::Vec3 hi{2000, 300, 300};
    const Case cases[] = {
        {"inside the room's floor", YAWED_MODEL, lo, hi, {128, 128, -12}, 1},
        {"the yawed model's floor", YAWED_MODEL, lo, hi, {968, 32, -12}, 1},
        {"where the unrotated floor would be", YAWED_MODEL, lo, hi, {1032, 32, -12}, 0},
        {"on the placement's maxs face", YAWED_MODEL, lo, {968, 32, -12}, {968, 32, -12}, 1},
        {"just past the maxs face", YAWED_MODEL, lo, {968, 32, -12.5f}, {968, 32, -12}, 0},
        // On the model's leaf face nothing, though its floor brush holds the
        // point. Unrotated, so the point reaches the face exactly.
        {"on the model's leaf face", unrotated, lo, hi, {1032, 32, -8}, 0},
        {"just inside the leaf", unrotated, lo, hi, {1032, 32, -8.5f}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CollisionQueryCod4 query(world, {placement_with_bounds(c.placement, c.abs_mins, c.abs_maxs)});
        EXPECT_EQ(query.clipmap_point_contents(c.point), c.contents);
    }
    // The world's floor brush holds a point at z = −8, so the 0 found on the leaf face above comes
    // from the model's leaf bounds and not from the brush.
    EXPECT_EQ(world->clipmap_point_contents({32, 32, -8}), 1u);
    EXPECT_THROW((void)CollisionQueryCod4(world, {placement_with_bounds({2, 1, {}, {}}, lo, hi)}), InternalError);
}

}  // namespace
}  // namespace brov::game::cod4
