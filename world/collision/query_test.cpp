/*
 * Builds small collision worlds and checks what traces, box tests and contents queries report in
 * them. Each test makes its own world and may then change it by attaching a scripted clip world,
 * moving the door submodel or adding placed copies, so expected numbers follow from the scene's
 * known faces: a floor with its top at z = 0 and a door at x 210..230. A trace result holds a hit
 * kind and index, and the trace_hit helpers resolve these against the same world afterwards. The
 * traced bounds are the exception to this isolation, as that test borrows a record shared outside
 * it and puts it back.
 */
#include "world/collision/query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/clip_world.h"
#include "world/collision/clip_world_testing.h"
#include "world/collision/entities.h"
#include "world/collision/scene_testing.h"
#include "world/collision/statics.h"

namespace brov::world {
namespace {

using testing::ScriptedClipWorld;

TEST(TraceWorld, PositionTestsInsideAndOutsideBrushes) {
    const CollisionWorld world = room();
    // An equal start and end make this a position test. With nothing solid at the point the
    // fraction stays at 1, just as for a move that runs clear.
    const TraceResult open = trace_world(world, {0, 0, 100}, {0, 0, 100}, {}, {}, SOLID, 1, TracePass::nothing(), 0);
    EXPECT_EQ(open.fraction, 1.0f);
    EXPECT_EQ(open.startsolid, 0);
    EXPECT_EQ(open.hit_kind, TraceHit::Nothing);
    // At z = -8 the point is inside the floor brush. A trace that never moves has no later point
    // to leave the brush at, so allsolid is set along with startsolid and the fraction is 0.
    const TraceResult wall = trace_world(world, {0, 0, -8}, {0, 0, -8}, {}, {}, SOLID, 1, TracePass::nothing(), 0);
    EXPECT_EQ(wall.fraction, 0.0f);
    EXPECT_EQ(wall.startsolid, 1);
    EXPECT_EQ(wall.allsolid, 1);
    EXPECT_EQ(trace_hit_entity_num(world, wall), ENTITY_NUM_WORLD);
}

TEST(TraceWorld, TerrainIsFoundOnlyByAMovingTrace) {
    auto scene = tools::scene_room_with_terrain();
    scene.record.collision_indices = {0, 2, 1, 0, 3, 2};  // face the triangles up
    const CollisionWorld world = build_collision_world(scene.record, {});
    // With every contents bit in the mask, the miss of the still trace cannot be put down to the
    // terrain's contents.
    const std::uint32_t mask = 0xFFFFFFFFu;
    const TraceResult still = trace_world(world, {0, 0, 16}, {0, 0, 16}, {}, {}, mask, 1, TracePass::nothing(), 0);
    EXPECT_EQ(still.fraction, 1.0f);
    EXPECT_EQ(still.startsolid, 0);
    const TraceResult down = trace_world(world, {0, 0, 64}, {0, 0, 0}, {}, {}, mask, 1, TracePass::nothing(), 0);
    EXPECT_LT(down.fraction, 1.0f);
    EXPECT_EQ(down.hit_kind, TraceHit::TerrainTriangle);
    // The terrain lies at z = 16. The tolerance leaves room for a trace that stops slightly short
    // of the surface.
    EXPECT_NEAR(down.endpos[2], 16.0f, 0.2f);
}

TEST(TraceWorld, ClipWorldStartSolidWithFullFractionIsAHit) {
    CollisionWorld world = room();
    auto clip = std::make_shared<ScriptedClipWorld>();
    // A fraction of 1 normally means a clear move, so here startsolid alone has to turn the clip
    // world's answer into a hit.
    clip->answer.fraction = 1.0f;
    clip->answer.startsolid = 1;
    clip->answer.surface_flags = 0x40;
    clip->answer.contents = 0x10000;
    world.attach_clip_world(clip);
    const TraceResult r = trace_world(world, {0, 0, 100}, {0, 0, 120}, {}, {}, SOLID, 1, TracePass::nothing(), 0);
    EXPECT_EQ(r.hit_kind, TraceHit::ClipWorld);
    // For a clip world hit the index field carries the contents of the answer instead of a brush
    // number, which is how trace_hit_contents can give 0x10000 back.
    EXPECT_EQ(r.hit_index, 0x10000u);
    EXPECT_EQ(r.hit_fraction, -1.0f);
    EXPECT_EQ(r.startsolid, 1);
    EXPECT_EQ(r.surface_flags, 0x40u);
    EXPECT_EQ(trace_hit_contents(world, r), 0x10000u);
    // The two worlds differ only in the attached clip world, so the single entry comes from it.
    EXPECT_EQ(gather_flagged_brush_bounds(world).size(), 1u);
    EXPECT_TRUE(gather_flagged_brush_bounds(room()).empty());

    // A clear answer leaves the result clear.
    clip->answer = ClipTraceResult{};
    const TraceResult clear = trace_world(world, {0, 0, 100}, {0, 0, 120}, {}, {}, SOLID, 1, TracePass::nothing(), 0);
    EXPECT_EQ(clear.hit_kind, TraceHit::Nothing);
    EXPECT_EQ(trace_hit_entity_num(world, clear), ENTITY_NUM_NONE);
}

TEST(TraceWorld, WrapperMasks) {
    CollisionWorld world = room();
    auto clip = std::make_shared<ScriptedClipWorld>();
    world.attach_clip_world(clip);
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        TraceResult (*run)(const CollisionWorld&);
        std::uint32_t mask;
    };
    const Case cases[] = {
        {"trace_point_world", [](const CollisionWorld& w) { return trace_point_world(w, {0, 0, 50}, {0, 0, 60}); },
         0x2802831u},
        {"trace_point_mask_2802091",
         [](const CollisionWorld& w) { return trace_point_mask_2802091(w, {0, 0, 50}, {0, 0, 60}); }, 0x2802091u},
        {"trace_box_player_solid",
         [](const CollisionWorld& w) { return trace_box_player_solid(w, {0, 0, 50}, {0, 0, 60}, {-1, -1, -1}, {1, 1, 1}); },
         0x2810011u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run(world);
        // The scripted clip world remembers the mask it was last asked with, so the wrappers are
        // checked by what they pass on and their results can be dropped.
        EXPECT_EQ(clip->last_mask, c.mask);
    }
    // With a clip world attached, trace_point_world takes its mask from that world instead of a
    // constant of its own, so a changed default must show up in the next call.
    clip->default_mask = 0x1234;
    trace_point_world(world, {0, 0, 50}, {0, 0, 60});
    EXPECT_EQ(clip->last_mask, 0x1234u);
}

TEST(TraceWorld, PointTraceMaskWithoutClipWorld) {
    // A brush whose only content bit is in the clip map's default mask but not
    // in the plain one stops a point trace only while a clip map is attached.
    CollisionWorld world = room();
    // 0x800 is one of the bits of 0x2802831, the mask seen in the test above with a clip world
    // attached. It becomes the brushes' whole contents, so no other bit can let the plain trace
    // hit.
    for (CollisionBrush& b : world.brushes) b.contents = 0x800;
    const TraceResult plain = trace_point_world(world, {0, 0, 100}, {0, 0, -100});
    EXPECT_EQ(plain.fraction, 1.0f);
    world.attach_clip_world(std::make_shared<ScriptedClipWorld>());
    const TraceResult with_clip = trace_point_world(world, {0, 0, 100}, {0, 0, -100});
    EXPECT_LT(with_clip.fraction, 1.0f);
    EXPECT_EQ(with_clip.hit_kind, TraceHit::Brush);
}

TEST(TraceWorld, PlayerSolidSkipsStaticModels) {
    StaticCollisionSet set;
    // A floor triangle facing up at z = 50, wound counter-clockwise seen from above.
    set.static_triangles.push_back({{math::Vec3{-100, -100, 50}, math::Vec3{100, -100, 50}, math::Vec3{0, 100, 50}}, 0x10001, 7});
    StaticPartition part;
    part.end_triangle = 1;
    // The bounds are flat in z because the triangle is. A trace has to accept a box without
    // thickness to get to the triangle at all.
    part.mins = {-100, -100, 50};
    part.maxs = {100, 100, 50};
    set.static_partitions.push_back(part);
    // A zero origin and unit axes keep the model's space equal to world space, so the triangle
    // stays at z = 50.
    set.static_models.push_back({0, 1, {0, 0, 0}, {math::Vec3{1, 0, 0}, math::Vec3{0, 1, 0}, math::Vec3{0, 0, 1}}});
    const CollisionWorld world = build_collision_world(tools::scene_box_room().record, set);
    // The mask shares the bit 0x10000 with the triangle's contents 0x10001. The same arguments go
    // to trace_box below, so the different outcome is down to the function and not the mask.
    const TraceResult with = trace_box_world(world, {0, 0, 100}, {0, 0, 10}, {}, {}, 0x10000);
    EXPECT_EQ(with.hit_kind, TraceHit::Triangle);
    EXPECT_EQ(with.surface_flags, 7u);
    EXPECT_EQ(trace_hit_contents(world, with), 0x10001u);
    const TraceResult without = trace_box(world, {0, 0, 100}, {0, 0, 10}, {}, {}, 0x10000);
    EXPECT_EQ(without.hit_kind, TraceHit::Nothing);
    // The player mask 0x2810011 also contains 0x10000, so the triangle's contents would match. The
    // miss shows that this wrapper leaves static models out altogether.
    const TraceResult player = trace_box_player_solid(world, {0, 0, 100}, {0, 0, 10}, {}, {});
    EXPECT_EQ(player.hit_kind, TraceHit::Nothing);
    // Here the match is through the lowest bit: 0x2802091 & 0x10001 = 1.
    const TraceResult point = trace_point_mask_2802091(world, {0, 0, 100}, {0, 0, 10});
    EXPECT_EQ(point.hit_kind, TraceHit::Triangle);
    // A hit after the walk ends on the plain interpolation.
    const float f = with.fraction;
    // The move in z is 10 - 100 = -90. The comparison is exact, so the interpolation must be done
    // in double and rounded to single once, at the end.
    EXPECT_EQ(with.endpos[2], static_cast<float>(100.0 + static_cast<double>(f) * -90.0));
}

// Computes the end of a clear trace as the tested code should: start and end are shifted to the
// box centre by c, subtracted, and the difference is added back to the start. The variants differ
// in when the shifted end is rounded: variant 1 rounds it to single before the subtraction,
// variant 0 keeps it in double.
float variant_end(float start, float end, float c, std::uint8_t variant) {
    double a = static_cast<double>(end) + c;
    if (variant == 1) a = static_cast<float>(a);
    const float b = c + start;
    const double d = static_cast<float>(a - b);
    return static_cast<float>(start + 1.0 * d);
}

TEST(TraceWorld, ClearTraceEndPositionFollowsTheVariant) {
    // A box whose centre is off its reference point: the end is recomputed
    // through the centre, which the retail 1.5 arithmetic rounds.
    const math::Vec3 mins{-15, -15, 0.3f};
    const math::Vec3 maxs{15, 15, 70.1f};
    const float c = (mins[2] + maxs[2]) * 0.5f;
    const math::Vec3 start{0, 0, 10.1f};
    const math::Vec3 end{0, 0, 40.000004f};
    // Guards the choice of numbers. The shifted end is near 75.2, where neighbouring floats are
    // about 7.6e-6 apart, twice the spacing near 40, so rounding there can lose the last bit of
    // the end. If it did not, both variants would agree and the loop would prove nothing.
    ASSERT_NE(variant_end(start[2], end[2], c, 1), end[2]);
    for (std::uint8_t variant : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(variant));
        CollisionWorld world = room();
        world.set_collision_variant(variant);
        const TraceResult r = trace_world(world, start, end, mins, maxs, SOLID, 1, TracePass::nothing(), 0);
        EXPECT_EQ(r.fraction, 1.0f);
        EXPECT_EQ(r.endpos[2], variant_end(start[2], end[2], c, variant));
        // The box is symmetric in x, so its centre offset there is 0 and the recomputation changes
        // nothing.
        EXPECT_EQ(r.endpos[0], 0.0f);
    }
}

TEST(TraceWorld, MovedSubmodelSkippedWhenDisabledOrPassed) {
    CollisionWorld world = door_room();
    // Move the door 100 units towards -x: it now spans x 110..130.
    link_entity(world, 1, {10, 0, 64}, {0, 0, 0});
    ASSERT_EQ(world.has_moved_submodels.load(), 1);
    const math::Vec3 start{0, 0, 100};
    const math::Vec3 end{200, 0, 100};
    const TraceResult hit = trace_world(world, start, end, {}, {}, SOLID, 0, TracePass::nothing(), 0);
    EXPECT_EQ(hit.hit_kind, TraceHit::Brush);
    EXPECT_EQ(world.brushes[hit.hit_index].model, 1u);
    // The trace stops an eighth of a unit before the near face, at 110 - 0.125 = 109.875.
    EXPECT_NEAR(hit.endpos[0], 110.0f - 0.125f, 0.01f);
    world.set_submodel_owner(1, 100);
    // The hit was recorded before the owner was set, yet it yields entity 100, so the owner is
    // looked up when asked for and not stored by the trace.
    EXPECT_EQ(trace_hit_entity_num(world, hit), 100u);
    // Naming the model as the one to pass lets the trace run through the door to x = 200, which is
    // still inside the room.
    const TraceResult passed = trace_world(world, start, end, {}, {}, SOLID, 0, TracePass::of_model(1), 0);
    EXPECT_EQ(passed.fraction, 1.0f);
    world.set_submodel_enabled(1, 0);
    const TraceResult disabled = trace_world(world, start, end, {}, {}, SOLID, 0, TracePass::nothing(), 0);
    EXPECT_EQ(disabled.fraction, 1.0f);
}

// Adds a solid copy at the given origin to the list of placed copies. The change goes through
// update together with has_placed_copies, not by touching the list directly. Fields not set here
// keep their defaults.
void add_copy(CollisionWorld& world, std::uint32_t entity, const math::Vec3& origin) {
    world.placed_copies.update(world.has_placed_copies, [&](std::vector<PlacedCopy>& list) {
        PlacedCopy copy;
        copy.entity_num = entity;
        copy.origin = origin;
        copy.contents = SOLID;
        list.push_back(copy);
    });
}

TEST(TraceWorld, AllSolidPlacedCopyWinsAtEqualFractionAndStopsLaterCopies) {
    CollisionWorld world = door_room();
    // The door at home spans x 210..230; start just before it, moving in.
    const math::Vec3 start{209.95f, 0, 100};
    const math::Vec3 end{215, 0, 100};
    const TraceResult base = trace_world(world, start, end, {}, {}, SOLID, 0, TracePass::nothing(), 0);
    // These must hold for the test to mean anything: the door already gives the lowest possible
    // fraction, so a copy can win only by being allsolid.
    ASSERT_EQ(base.fraction, 0.0f);
    ASSERT_EQ(base.hit_kind, TraceHit::Brush);
    ASSERT_EQ(base.allsolid, 0);
    // Copies of the room shifted so that the whole move lies in the floor.
    add_copy(world, 300, {0, 0, 108});
    add_copy(world, 301, {0, 0, 108});
    const TraceResult r = trace_world(world, start, end, {}, {}, SOLID, 0, TracePass::nothing(), 0);
    EXPECT_EQ(r.allsolid, 1);
    EXPECT_EQ(r.startsolid, 1);
    EXPECT_EQ(trace_hit_entity_num(world, r), 300u);
    // Passing the first entity lets the second one win.
    const TraceResult passed = trace_world(world, start, end, {}, {}, SOLID, 0, TracePass::of_entity(300), 0);
    EXPECT_EQ(trace_hit_entity_num(world, passed), 301u);
}

TEST(BoxInSolid, EachStageReportsStartSolid) {
    const math::Vec3 p{0, 0, 100};
    const math::Vec3 mins{-4, -4, -4};
    const math::Vec3 maxs{4, 4, 4};
    {
        const CollisionWorld world = room();
        EXPECT_FALSE(box_in_solid(world, p, mins, maxs, SOLID));
        // The box reaches from z = -2 to 6 and so straddles the floor's top at 0, although its
        // reference point is in the open.
        EXPECT_TRUE(box_in_solid(world, {0, 0, 2}, mins, maxs, SOLID));
        EXPECT_TRUE(trace_world_only_result(world, {0, 0, 2}, mins, maxs, SOLID));
    }
    {
        CollisionWorld world = door_room();
        link_entity(world, 1, {-110, 0, 64}, {0, 0, 0});  // the door now spans x -10..10
        // The box covers x 6..14 and overlaps the door's last four units.
        EXPECT_TRUE(box_in_solid(world, {10, 0, 100}, mins, maxs, SOLID));
        // The world-only test does not see submodels.
        EXPECT_FALSE(trace_world_only_result(world, {10, 0, 100}, mins, maxs, SOLID));
    }
    {
        CollisionWorld world = room();
        // This puts the copy's floor top at z = 100, in the middle of the box's 96..104.
        add_copy(world, 5, {0, 0, 100});
        EXPECT_TRUE(box_in_solid(world, p, mins, maxs, SOLID));
    }
    {
        CollisionWorld world = door_room();
        // The door is placed through an entity's model here, not by moving the submodel. Its x
        // range is again -10..10, but it sits 64 lower than before, hence the test at z = 20.
        link_entity_model(world, 7, 1, EntityModelPlacement{{-110, 0, 0}, {0, 0, 0}, SOLID});
        EXPECT_TRUE(box_in_solid(world, {10, 0, 20}, mins, maxs, SOLID));
        EXPECT_FALSE(box_in_solid(world, {-50, 0, 20}, mins, maxs, SOLID));
    }
}

TEST(PointContents, VolumesBrushesPlanesAndMovedSubmodels) {
    CollisionWorld world = door_room();
    // Only the bounds are set. They take in both points tested, so the two volume bits must appear
    // whether or not a brush is there.
    ConvexVolume everywhere;
    everywhere.mins = {-1000, -1000, -1000};
    everywhere.maxs = {1000, 1000, 1000};
    world.bit5_volumes.push_back(everywhere);
    world.bit31_volumes.push_back(everywhere);
    // Contents from different sources are combined bit by bit: 0x20 and 0x80000000 from the
    // volumes and 1 from the floor brush.
    EXPECT_EQ(point_contents(world, {0, 0, -8}), 0x20u | 0x80000000u | SOLID);
    EXPECT_EQ(point_contents(world, {0, 0, 100}), 0x20u | 0x80000000u);

    const CollisionWorld plain = door_room();
    EXPECT_EQ(point_contents(plain, {0, 0, 0}), SOLID);  // on the floor's top plane
    // Unlike a trace, the contents query has no margin: a thousandth of a unit above the plane is
    // already outside.
    EXPECT_EQ(point_contents(plain, {0, 0, 0.001f}), 0u);
    EXPECT_EQ(point_contents(plain, {220, 0, 100}), SOLID);  // the door at home

    CollisionWorld moved = door_room();
    link_entity(moved, 1, {10, 0, 64}, {0, 0, 0});
    // Once moved, the door must no longer count at its old place, and it must count at the new
    // one, x 110..130.
    EXPECT_EQ(point_contents(moved, {220, 0, 100}), 0u);
    EXPECT_EQ(point_contents(moved, {120, 0, 100}), SOLID);

    CollisionWorld clipped = room();
    auto clip = std::make_shared<ScriptedClipWorld>();
    clip->contents = 0x400;
    clipped.attach_clip_world(clip);
    // No brush holds this point, so the value is the clip world's answer alone.
    EXPECT_EQ(point_contents(clipped, {0, 0, 100}), 0x400u);
}

TEST(TracedBounds, GrowsOnlyWhileRecording) {
    // This is a reference to a record that outlives the test, so the old value is copied first and
    // restored at the end.
    TracedBounds& rec = thread_traced_bounds();
    const TracedBounds saved = rec;
    rec = TracedBounds{};
    const CollisionWorld world = room();
    trace_box(world, {0, 0, 50}, {10, 0, 50}, {-1, -1, -1}, {1, 1, 1}, SOLID);
    EXPECT_EQ(rec.bounds_min, (math::Vec3{}));
    rec.recording = 1;
    // An inverted, infinite box is the neutral start for growing: the first point recorded
    // replaces both corners.
    rec.bounds_min = {INFINITY, INFINITY, INFINITY};
    rec.bounds_max = {-INFINITY, -INFINITY, -INFINITY};
    trace_box(world, {0, 0, 50}, {10, 0, 50}, {-1, -1, -1}, {1, 1, 1}, SOLID);
    // The recorded box spans the whole move, widened by the trace box: x from 0 - 1 to 10 + 1, and
    // z 50 - 1 to 50 + 1.
    EXPECT_EQ(rec.bounds_min, (math::Vec3{-1, -1, 49}));
    EXPECT_EQ(rec.bounds_max, (math::Vec3{11, 1, 51}));
    // A box trace records the cube about the centre: D = 2 * max(h) = 8.
    rec.bounds_min = {INFINITY, INFINITY, INFINITY};
    rec.bounds_max = {-INFINITY, -INFINITY, -INFINITY};
    // The box centre is 4 above the reference point, at z = 54, and the half sizes are 1, 2 and 4.
    // The largest gives D = 8, hence z 46..62 and x and y -8..8.
    trace_axial_box(world, {0, 0, 50}, {0, 0, 50}, {-1, -2, 0}, {1, 2, 8}, SOLID, TracePass::nothing());
    EXPECT_EQ(rec.bounds_min, (math::Vec3{-8, -8, 46}));
    EXPECT_EQ(rec.bounds_max, (math::Vec3{8, 8, 62}));
    rec = saved;
}

}  // namespace
}  // namespace brov::world
