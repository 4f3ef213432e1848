/*
 * Checks the collision clips by tracing small hand-placed shapes with known answers, and by
 * running two of the clips against plainly written reference versions on seeded random input. A
 * case starts from a fresh result, sometimes with a hit already written into it, passes it through
 * a clip and inspects the fields, since the clips edit the caller's result in place. The random
 * tests hand one starting result to both versions and compare the outcome together with the
 * near-tie flag. That flag belongs to the thread and clips never lower it, so tests that read it
 * clear it before a clip and again when they finish.
 */
#include "world/collision/clip.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/internal_error.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/scene_testing.h"
#include "world/collision/walk.h"

namespace brov::world {
namespace {

// The six axial planes of a box.
std::vector<CollisionPlane> box_planes(const math::Vec3& mins, const math::Vec3& maxs) {
    // A point is inside when normal·p - dist is at most zero for all six planes. With mins x = -10
    // the first plane is normal -1, dist 10, so x = -12 lies 2 in front of it. The order, negative
    // side before positive on x, then y, then z, is also the order of side flags.
    return {{{-1, 0, 0}, -mins[0]}, {{1, 0, 0}, maxs[0]}, {{0, -1, 0}, -mins[1]},
            {{0, 1, 0}, maxs[1]},   {{0, 0, -1}, -mins[2]}, {{0, 0, 1}, maxs[2]}};
}

// The box reaches from -10 to 10 on each axis and the trace has no size, so a start at x = 20 is
// 10 in front of the +X face. The empty flag span stands for sides without surface flags, and 3 is
// the index a hit must report.
TraceResult point_clip(const math::Vec3& start, const math::Vec3& end, std::uint8_t variant = 0) {
    TraceResult r = fresh_trace_result(end);
    const auto planes = box_planes({-10, -10, -10}, {10, 10, 10});
    clip_box_brush(r, start, end, ZERO, ZERO, planes, {}, TraceHit::Brush, 3, variant, false);
    return r;
}

// The start is 0.1 in front of the face, less than the 0.125 epsilon, so (0.1 - 0.125) / 10.1 is
// slightly negative. The reported fraction must be 0, yet the start is still outside, so
// startsolid stays 0.
TEST(CollisionBrushClip, StartWithinTheEpsilonHitsAtZero) {
    const TraceResult r = point_clip({10.1f, 0, 0}, {0, 0, 0});
    EXPECT_EQ(r.fraction, 0.0f);
    EXPECT_EQ(r.hit_kind, TraceHit::Brush);
    EXPECT_EQ(r.hit_index, 3u);
    EXPECT_EQ(r.normal, (math::Vec3{1, 0, 0}));
    EXPECT_EQ(r.startsolid, 0);
}

// The end stops 0.1 short of the face and never crosses it, but 0.1 is under the epsilon. With d1
// = 10 and d2 = 0.1 the entry is 9.875 / 9.9, about 0.9975, which counts as a hit.
TEST(CollisionBrushClip, EndWithinTheEpsilonCountsAsEntering) {
    const TraceResult r = point_clip({20, 0, 0}, {10.1f, 0, 0});
    EXPECT_EQ(r.hit_kind, TraceHit::Brush);
    EXPECT_FLOAT_EQ(r.fraction, static_cast<float>((10.0 - 0.125) / 9.9));
    EXPECT_EQ(r.normal, (math::Vec3{1, 0, 0}));
}

// Leaving the box marks startsolid alone and keeps fraction 1 with no hit, so the move may go on
// out. A move that stays inside is also allsolid, drops the fraction to 0 and names the brush.
TEST(CollisionBrushClip, SolidStarts) {
    TraceResult out = point_clip({0, 0, 0}, {30, 0, 0});
    EXPECT_EQ(out.startsolid, 1);
    EXPECT_EQ(out.allsolid, 0);
    EXPECT_EQ(out.fraction, 1.0f);
    EXPECT_EQ(out.hit_kind, TraceHit::Nothing);
    EXPECT_EQ(out.normal, ZERO);
    TraceResult in = point_clip({0, 0, 0}, {5, 0, 0});
    EXPECT_EQ(in.startsolid, 1);
    EXPECT_EQ(in.allsolid, 1);
    EXPECT_EQ(in.fraction, 0.0f);
    EXPECT_EQ(in.hit_kind, TraceHit::Brush);
}

// The two boxes meet at y = 0 and share the face plane x = 10, and the trace runs along the seam.
// Both give (8.125 - 0.125) / 16 = 0.5 exactly, so the second brush never replaces the first. With
// the same model and normal, differing surface flags alone decide whether the tie is marked.
TEST(CollisionBrushClip, CoplanarBrushesOfOneModelTieOnlyWithDifferentFlags) {
    for (const std::uint32_t second_flags : {7u, 8u}) {
        SCOPED_TRACE(second_flags);
        clear_near_tie_flag();
        const auto a = box_planes({-10, -10, -10}, {10, 0, 10});
        const auto b = box_planes({-10, 0, -10}, {10, 10, 10});
        const std::vector<std::uint32_t> fa(6, 7);
        const std::vector<std::uint32_t> fb(6, second_flags);
        TraceResult r = fresh_trace_result({0, 0, 0});
        clip_box_brush(r, {18.125f, 0, 0}, {2.125f, 0, 0}, ZERO, ZERO, a, fa, TraceHit::Brush, 0, 0, false);
        ASSERT_EQ(r.hit_kind, TraceHit::Brush);
        clip_box_brush(r, {18.125f, 0, 0}, {2.125f, 0, 0}, ZERO, ZERO, b, fb, TraceHit::Brush, 1, 0, true);
        EXPECT_EQ(r.hit_index, 0u);
        EXPECT_EQ(near_tie_flag(), second_flags != 7u);
    }
    clear_near_tie_flag();
}

TEST(CollisionBrushClip, VariantOneRoundsTheEntryBeforeComparing) {
    // Find a move whose entry fraction rounds up to single precision.
    double f = 0;
    // Steps of a quarter unit keep the distances exact in both precisions, so the division is the
    // one place where rounding can enter.
    float end_x = 0;
    for (int k = 1; k < 200; ++k) {
        end_x = 10.0f - 0.25f * static_cast<float>(k);
        const double d1 = 10.0;
        const double d2 = static_cast<double>(end_x) - 10.0;
        f = (d1 - 0.125) / (d1 - d2);
        if (static_cast<double>(static_cast<float>(f)) > f) break;
    }
    // Fails the test here if the search ran out, because without a value that rounds up the two
    // variants could not be told apart below.
    ASSERT_GT(static_cast<double>(static_cast<float>(f)), f);
    for (const std::uint8_t variant : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(variant));
        TraceResult r = fresh_trace_result({end_x, 0, 0});
        // The held fraction is the rounded-up value, just above the exact entry. Variant 0
        // compares the exact entry, finds it nearer and hits; variant 1 rounds first, gets an
        // equal value and leaves the result alone.
        r.fraction = static_cast<float>(f);
        const auto planes = box_planes({-10, -10, -10}, {10, 10, 10});
        clip_box_brush(r, {20, 0, 0}, {end_x, 0, 0}, ZERO, ZERO, planes, {}, TraceHit::Brush, 0, variant, false);
        EXPECT_EQ(r.hit_kind, variant == 0 ? TraceHit::Brush : TraceHit::Nothing);
    }
}

TEST(CollisionBrushClip, FewerThanSixPlanesIsAnInternalError) {
    const auto planes = box_planes({-1, -1, -1}, {1, 1, 1});
    TraceResult r = fresh_trace_result(ZERO);
    // Five planes are one short of the six axial ones. Both brush forms must refuse such a list,
    // even for a trace that does not move.
    EXPECT_THROW(clip_box_brush(r, ZERO, ZERO, ZERO, ZERO, std::span(planes).first(5), {}, TraceHit::Brush, 0, 0, false),
                 InternalError);
    EXPECT_THROW(clip_capsule_brush(r, TerrainCapsule{}, ZERO, std::span(planes).first(5), {}, TraceHit::Brush, 0, 0, false),
                 InternalError);
}

// With no axis offset the capsule acts as a sphere, so the face at x = 10 is met as if it stood at
// 15. From 40 to 0 that gives d1 = 25 and d2 = -15, hence (25 - 0.125) / 40, about 0.622.
TEST(CollisionBrushClip, CapsuleStopsItsRadiusBeforeTheFace) {
    TerrainCapsule c;
    c.start = {40, 0, 0};
    c.end = {0, 0, 0};
    c.radius = 5;
    c.half_height = 5;
    TraceResult r = fresh_trace_result(c.end);
    const auto planes = box_planes({-10, -10, -10}, {10, 10, 10});
    clip_capsule_brush(r, c, ZERO, planes, {}, TraceHit::Brush, 0, 0, false);
    EXPECT_FLOAT_EQ(r.fraction, static_cast<float>((25.0 - 0.125) / 40.0));
}

// 10.125 is exact in single precision, so d1 equals the epsilon and the entry is exactly 0,
// without clamping. It must still count as a hit from outside, not as a solid start.
TEST(CollisionPlaneClip, StartExactlyAtTheEpsilonGivesFractionZero) {
    const auto planes = box_planes({-10, -10, -10}, {10, 10, 10});
    TraceResult r = fresh_trace_result(ZERO);
    clip_trace_to_planes(r, {10.125f, 0, 0}, {0, 0, 0}, planes, {}, ZERO, TraceHit::ClipWorld, 9);
    EXPECT_EQ(r.fraction, 0.0f);
    EXPECT_EQ(r.hit_kind, TraceHit::ClipWorld);
    EXPECT_EQ(r.normal, (math::Vec3{1, 0, 0}));
    EXPECT_EQ(r.startsolid, 0);
}

// The plane clip as it reads plainly: every plane works out its own turn of
// the offset and its own two points.
void plain_clip_trace_to_planes(TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                                std::span<const CollisionPlane> planes, std::span<const std::uint32_t> flags,
                                const math::Vec3& offset, TraceHit hit_kind, std::uint32_t hit_index) {
    // The products are summed as (x + y) + z in double. The comparison is bit for bit, so another
    // grouping could round differently and break the match.
    const auto dot = [](const math::Vec3& a, const math::Vec3& b) {
        return (static_cast<double>(a[0]) * static_cast<double>(b[0]) +
                static_cast<double>(a[1]) * static_cast<double>(b[1])) +
               static_cast<double>(a[2]) * static_cast<double>(b[2]);
    };
    // An entry can be negative when the start is within the epsilon of a plane, so the search
    // begins at -1 and not at 0. An entry of -1 or less is not taken.
    double enter = -1.0;
    double leave = 1.0;
    bool start_outside = false;
    bool end_outside = false;
    std::size_t hit_plane = 0;
    bool have_plane = false;
    for (std::size_t i = 0; i < planes.size(); ++i) {
        const CollisionPlane& plane = planes[i];
        math::Vec3 o = offset;
        // Turns the offset against the plane normal, which picks the capsule end that reaches the
        // plane first. For offset (0, 0, 20) and normal (0, 0, 1) the dot is 20, so the point is
        // moved down by 20. A zero dot leaves the offset as given, which keeps the sign of its
        // zeros.
        if (dot(plane.normal, offset) > 0.0) o = {-o[0], -o[1], -o[2]};
        // The shifted points are formed in single precision and widened afterwards; adding in
        // double would give different distances.
        const math::Vec3 sp{start[0] + o[0], start[1] + o[1], start[2] + o[2]};
        const math::Vec3 ep{end[0] + o[0], end[1] + o[1], end[2] + o[2]};
        const double d1 = dot(plane.normal, sp) - static_cast<double>(plane.dist);
        const double d2 = dot(plane.normal, ep) - static_cast<double>(plane.dist);
        if (d1 > 0.0) {
            // In front of this plane at the start, and either ending at least the epsilon away or
            // not approaching: the solid is missed. Nothing has been written to the result yet, so
            // returning here leaves it as it came.
            if (d2 >= static_cast<double>(CLIP_EPSILON) || d1 <= d2) return;
            start_outside = true;
        }
        if (d2 > 0.0) end_outside = true;
        // Both points behind the plane put no limit on the move. For finite input the two
        // distances differ from here on, so the divisions below cannot divide by zero.
        if (d1 <= 0.0 && d2 <= 0.0) continue;
        if (d1 > d2) {
            const double f = (d1 - static_cast<double>(CLIP_EPSILON)) / (d1 - d2);
            // The strict comparison keeps the earlier plane when two entries are equal, as at an
            // edge, so the order of the planes decides which normal is reported.
            if (f > enter) {
                enter = f;
                hit_plane = i;
                have_plane = true;
            }
        } else {
            // The exit is also pulled in by the epsilon. With d1 = -10 and d2 = 20 it is -9.875 /
            // -30, about 0.329, where the plane itself is crossed at 0.333.
            const double f = (d1 + static_cast<double>(CLIP_EPSILON)) / (d1 - d2);
            if (f < leave) leave = f;
        }
    }
    // No plane had the start in front of it, so the start is solid. If the end leaves, nothing but
    // startsolid changes. If it stays, the hit is written at fraction 0, while the normal and
    // hit_fraction keep what the caller held.
    if (!start_outside) {
        result.startsolid = 1;
        if (end_outside) return;
        result.allsolid = 1;
        result.fraction = 0.0f;
        result.surface_flags = 0;
        result.hit_kind = hit_kind;
        result.hit_index = hit_index;
        return;
    }
    // The sweep is inside the solid only between the last entry and the first exit; if the exit
    // comes first it passed by a corner.
    if (!(enter < leave && enter > -1.0) || !have_plane) return;
    const float enter32 = static_cast<float>(enter);
    const float f = std::max(enter32, 0.0f);
    // Tested before the hit is accepted or refused, so a candidate that loses narrowly raises the
    // flag too. Without a held hit there is nothing to tie with.
    if (result.hit_kind != TraceHit::Nothing &&
        std::fabs(static_cast<double>(f) - static_cast<double>(result.fraction)) <=
            static_cast<double>(NEAR_TIE_WINDOW)) {
        set_near_tie_flag();
    }
    // Clamping can bring several hits to fraction 0, and the unclamped entry then separates them:
    // -0.002 replaces -0.01. hit_fraction therefore stores the value from before the clamp.
    if (f < result.fraction || (f == result.fraction && enter32 > result.hit_fraction)) {
        result.fraction = f;
        result.hit_fraction = enter32;
        result.normal = planes[hit_plane].normal;
        result.surface_flags = hit_plane < flags.size() ? flags[hit_plane] : 0;
        result.hit_kind = hit_kind;
        result.hit_index = hit_index;
    }
}

TEST(CollisionPlaneClip, EveryOffsetAnswersAsThePlainPerPlaneClipBitForBit) {
    // Zero offsets of either sign (the entity boxes and brush lists), the
    // capsule's upright offsets and others, against boxes and slanted solids,
    // from results that already hold a hit at a near fraction and from fresh
    // ones; the near-tie flag is compared too.
    std::mt19937 random(20261224u);
    // The shift leaves 24 random bits, which a float holds exactly, so the draw covers the range
    // from lo upward in even steps.
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
    };
    // Rounds to quarter units, so that points fall exactly on box faces and distances of exactly
    // zero come up.
    const auto coarse = [&](float lo, float hi) { return std::round(uniform(lo, hi) * 4.0f) / 4.0f; };
    // The 1e-30 offset gives a positive dot with an upward normal and so is turned, yet it
    // vanishes when added to a coordinate such as 0.25.
    const math::Vec3 offsets[] = {{0, 0, 0},    {-0.0f, -0.0f, -0.0f}, {0, -0.0f, 0},  {0, 0, 20},
                                  {0, 0, -20},  {-0.0f, 0, 35},        {3, 0, 0},      {0, 0, 1e-30f}};
    int hits = 0;
    int solid = 0;
    int ties = 0;
    int cases = 0;
    for (int k = 0; k < 6000; ++k) {
        std::vector<CollisionPlane> planes;
        if (k % 3 != 2) {
            const math::Vec3 lo{coarse(-40, 0), coarse(-40, 0), coarse(-40, 0)};
            planes = box_planes(lo, {lo[0] + coarse(1, 60), lo[1] + coarse(1, 60), lo[2] + coarse(1, 60)});
        } else {
            // The bound is drawn again at each test of the loop, so a solid gets five to eight
            // planes. Their normals are not of unit length, and their positive distances keep the
            // origin inside.
            for (int p = 0; p < 5 + static_cast<int>(random() % 4); ++p) {
                math::Vec3 n{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
                planes.push_back({n, uniform(5, 40)});
            }
        }
        // A separate bit for each side shows which plane was chosen. There are seven entries, so a
        // hit on an eighth plane must report flags 0.
        const std::vector<std::uint32_t> flags{1, 2, 4, 8, 16, 32, 64};
        const math::Vec3 offset = offsets[random() % std::size(offsets)];
        const auto point = [&] {
            math::Vec3 v{coarse(-80, 80), coarse(-80, 80), coarse(-80, 80)};
            if (random() % 8 == 0) v[random() % 3] = random() % 2 == 0 ? 0.0f : -0.0f;
            return v;
        };
        const math::Vec3 start = point();
        // One case in ten does not move, which makes d1 and d2 equal on each plane.
        const math::Vec3 end = random() % 10 == 0 ? start : point();
        TraceResult before = fresh_trace_result(end);
        const int held = static_cast<int>(random() % 3);
        if (held == 1) {
            before.hit_kind = TraceHit::Brush;
            before.hit_index = 7;
            before.fraction = uniform(0, 1);
            before.hit_fraction = before.fraction;
        } else if (held == 2) {
            // A hit held within the tie window of this solid's own.
            TraceResult probe = fresh_trace_result(end);
            plain_clip_trace_to_planes(probe, start, end, planes, flags, offset, TraceHit::ClipWorld, 9);
            if (probe.hit_kind == TraceHit::ClipWorld && !probe.startsolid) {
                before.hit_kind = TraceHit::Brush;
                before.hit_index = 7;
                // The shift of at most 1e-5 is inside the 2.1e-5 tie window, and it goes both
                // ways, so the held hit is sometimes nearer and sometimes farther than the new
                // one.
                before.fraction = std::clamp(probe.fraction + uniform(-1e-5f, 1e-5f), 0.0f, 1.0f);
                before.hit_fraction = before.fraction;
            }
        }
        // The probe above may share the thread's flag, so it is cleared before each version runs
        // and the plain answer is saved in between.
        clear_near_tie_flag();
        TraceResult plain = before;
        plain_clip_trace_to_planes(plain, start, end, planes, flags, offset, TraceHit::ClipWorld, 9);
        const bool plain_tie = near_tie_flag();
        clear_near_tie_flag();
        TraceResult fast = before;
        clip_trace_to_planes(fast, start, end, planes, flags, offset, TraceHit::ClipWorld, 9);
        ++cases;
        ASSERT_TRUE(same_result(plain, fast)) << "case " << k;
        ASSERT_EQ(plain_tie, near_tie_flag()) << "case " << k;
        if (plain.hit_kind == TraceHit::ClipWorld) ++hits;
        if (plain.startsolid) ++solid;
        if (plain_tie) ++ties;
    }
    clear_near_tie_flag();
    EXPECT_EQ(cases, 6000);
    // These floors make sure the random input really reaches hits, solid starts and ties; two
    // versions that agree on misses alone would prove little.
    EXPECT_GT(hits, 300);
    EXPECT_GT(solid, 100);
    EXPECT_GT(ties, 0);
}

TEST(CollisionPlaneClip, EntitiesHostNamesTheEntityOnAChange) {
    // The box face at 10 grows to 11 by the trace's half size of 1, and the sweep along x enters
    // it. The second sweep runs level at y = 100, beside the box, so its entity must stay unset.
    TraceResult r = fresh_trace_result({0, 0, 0});
    clip_to_entities_host(r, {100, 0, 0}, {0, 0, 0}, {-1, -1, -1}, {1, 1, 1}, {-10, -10, -10}, {10, 10, 10}, 5, 42);
    EXPECT_EQ(r.entity_known, 1u);
    EXPECT_EQ(r.entity_num, 42u);
    EXPECT_EQ(r.hit_index, 5u);
    TraceResult miss = fresh_trace_result({0, 100, 0});
    clip_to_entities_host(miss, {100, 100, 0}, {0, 100, 0}, ZERO, ZERO, {-10, -10, -10}, {10, 10, 10}, 5, 42);
    EXPECT_EQ(miss.entity_known, 0u);
}

// The scene's triangles wind clockwise seen from above, so they face down;
// these tests trace onto them from above.
void face_terrain_up(tools::Bsp59Map& scene) { scene.record.collision_indices = {0, 2, 1, 0, 3, 2}; }

TEST(CollisionDispatch, WorldTerrainIgnoresTheEnabledFlagButBrushesDoNot) {
    auto scene = tools::scene_room_with_terrain();
    face_terrain_up(scene);
    CollisionWorld world = build_collision_world(scene.record, {});
    // Disables model 0, which owns both pieces traced here. The terrain clip must hit regardless,
    // while the floor brush is skipped until the model is enabled again.
    world.set_submodel_enabled(0, 0);
    const TraceWork work = work_of({0, 0, 100}, {0, 0, -100}, ZERO, ZERO);
    TraceResult terrain = fresh_trace_result(work.end);
    clip_piece(world, BVH_ITEM_TERRAIN, 0, work, terrain);
    EXPECT_EQ(terrain.hit_kind, TraceHit::TerrainTriangle);
    TraceResult floor = fresh_trace_result(work.end);
    clip_piece(world, BVH_ITEM_BRUSH, 0, work, floor);
    EXPECT_EQ(floor.hit_kind, TraceHit::Nothing);
    world.set_submodel_enabled(0, 1);
    // The same result can be used again because the skipped clip left it without a hit.
    clip_piece(world, BVH_ITEM_BRUSH, 0, work, floor);
    EXPECT_EQ(floor.hit_kind, TraceHit::Brush);
}

TEST(CollisionDispatch, CapsuleInTerrainAtRestAndMoving) {
    auto scene = tools::scene_room_with_terrain();
    face_terrain_up(scene);
    const CollisionWorld world = build_collision_world(scene.record, {});
    const math::Vec3 mins{-8, -8, -8};
    const math::Vec3 maxs{8, 8, 8};
    // Start and end are equal, so there is no entry to find and the overlap itself is the answer:
    // a partition hit, solid throughout, at fraction 0. The moving capsule below reports the
    // triangle it lands on.
    const TraceWork rest = work_of({0, 0, 20}, {0, 0, 20}, mins, maxs);
    TraceResult r = fresh_trace_result(rest.end);
    clip_piece(world, BVH_ITEM_TERRAIN, 0, rest, r);
    EXPECT_EQ(r.hit_kind, TraceHit::TerrainPartition);
    EXPECT_EQ(r.startsolid, 1);
    EXPECT_EQ(r.allsolid, 1);
    EXPECT_EQ(r.fraction, 0.0f);
    const TraceWork moving = work_of({0, 0, 100}, {0, 0, 0}, mins, maxs);
    TraceResult m = fresh_trace_result(moving.end);
    clip_piece(world, BVH_ITEM_TERRAIN, 0, moving, m);
    EXPECT_EQ(m.hit_kind, TraceHit::TerrainTriangle);
    EXPECT_GT(m.fraction, 0.0f);
    EXPECT_LT(m.fraction, 1.0f);
    // An exact comparison: for this terrain hit hit_fraction is the reported fraction plus 0.00001
    // in single precision, unlike the plane clip, where the two differ just by the clamp.
    EXPECT_EQ(m.hit_fraction, m.fraction + 0.00001f);
}

TEST(CollisionDispatch, PatchAtRestIsSolidWithTheNormalKept) {
    const auto scene = tools::scene_room_with_patch();
    const CollisionWorld world = build_collision_world(scene.record, {});
    const TraceWork work = work_of({0, 0, 34}, {0, 0, 34}, {-8, -8, -8}, {8, 8, 8});
    TraceResult r = fresh_trace_result(work.end);
    // A recognisable normal is planted beforehand, because a solid patch hit at rest must leave
    // the caller's normal untouched.
    r.normal = {0.5f, 0.25f, 0.125f};
    clip_piece(world, BVH_ITEM_PATCH, 0, work, r);
    EXPECT_EQ(r.hit_kind, TraceHit::Patch);
    EXPECT_EQ(r.fraction, 0.0f);
    EXPECT_EQ(r.startsolid, 1);
    EXPECT_EQ(r.allsolid, 1);
    EXPECT_EQ(r.normal, (math::Vec3{0.5f, 0.25f, 0.125f}));
}

TEST(CollisionDispatch, SegmentMissesBoxNeverCullsShortMoves) {
    const math::Vec3 bmin{1000, 1000, 1000};
    const math::Vec3 bmax{1010, 1010, 1010};
    // The box is far off to the side in the first two calls, so length alone decides: 255.9 is
    // under the 256-unit limit and is not culled, 300 is. The last move is long but runs through
    // the box.
    EXPECT_FALSE(segment_misses_box(work_of({0, 0, 0}, {255.9f, 0, 0}, ZERO, ZERO), bmin, bmax));
    EXPECT_TRUE(segment_misses_box(work_of({0, 0, 0}, {300, 0, 0}, ZERO, ZERO), bmin, bmax));
    EXPECT_FALSE(segment_misses_box(work_of({0, 0, 0}, {2000, 2000, 2000}, ZERO, ZERO), bmin, bmax));
}

TEST(CollisionDispatch, SegmentBoxOverlap) {
    EXPECT_TRUE(segment_box_overlap({-1, -1, -1}, {1, 1, 1}, {-5, 0, 0}, {5, 0, 0}, 0));
    // Bounds overlap but the diagonal passes the corner.
    EXPECT_FALSE(segment_box_overlap({0, 0, -1}, {1, 1, 1}, {-1, 3.5f, 0}, {3.5f, -1, 0}, 0));
    // Along the segment x + y is always 2.5, while the box corner (1, 1) reaches 2. No box axis
    // separates them, only a slanted one, and the gap is wide enough for the rounding of variant 1
    // not to matter.
    EXPECT_FALSE(segment_box_overlap({0, 0, -1}, {1, 1, 1}, {-1, 3.5f, 0}, {3.5f, -1, 0}, 1));
}

TEST(CollisionDispatch, KindsTheHierarchyNeverHoldsAreInternalErrors) {
    const CollisionWorld world = build_collision_world(tools::scene_box_room().record, {});
    const TraceWork work = work_of({0, 0, 10}, {0, 0, 20}, ZERO, ZERO);
    TraceResult r = fresh_trace_result(work.end);
    // Returns the error text so that the wording can be checked. Another type of exception is not
    // caught and fails the test.
    const auto message = [&](std::uint32_t kind) {
        try {
            clip_piece(world, kind, 0, work, r);
        } catch (const InternalError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_NE(message(1).find("the BVH holds partitions"), std::string::npos);
    EXPECT_NE(message(5).find("static models clip after the walk"), std::string::npos);
    EXPECT_NE(message(4), "no error");
}

TEST(CollisionDispatch, Bit5VolumesClipAsKindSeven) {
    auto scene = tools::scene_box_room();
    scene.record.materials.push_back({"water", 0x9, 0x20});
    tools::add_box_brush(scene.record, {-50, -50, 0}, {50, 50, 40}, 2);
    // The added brush has to be counted in model 0, or the model's range would end before it.
    scene.record.models[0].brush_count += 1;
    const CollisionWorld world = build_collision_world(scene.record, {});
    ASSERT_EQ(world.bit5_volumes.size(), 1u);
    TraceResult r = fresh_trace_result({0, 0, 0});
    clip_bit5_volumes(world, {0, 0, 100}, {0, 0, 0}, ZERO, ZERO, r);
    EXPECT_EQ(r.hit_kind, TraceHit::ClipWorld);
    EXPECT_EQ(r.hit_index, 0x20u);
    EXPECT_EQ(r.surface_flags, 0x9u);
    // The volume clip fills in the end position itself. The top at z = 40 is entered at (60 -
    // 0.125) / 100 = 0.59875, which leaves the end at about z = 40.125.
    EXPECT_FLOAT_EQ(r.endpos[2], 100.0f - 100.0f * r.fraction);
}

TEST(CollisionDispatch, Bit5AllSolidHitIsNotUndoneByALaterVolume) {
    // The trace starts and ends inside the deep volume; the shallow one is
    // entered on the way down at fraction 0.75 less the epsilon. In either
    // order the all-solid fraction 0 stands.
    struct Case {
        const char* what;
        bool solid_first;
    };
    const Case cases[] = {{"all-solid volume first", true}, {"entered volume first", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = tools::scene_box_room();
        scene.record.materials.push_back({"water", 0x9, 0x20});
        const auto add_deep = [&] { tools::add_box_brush(scene.record, {-50, -50, 0}, {50, 50, 40}, 2); };
        const auto add_shallow = [&] { tools::add_box_brush(scene.record, {-50, -50, 0}, {50, 50, 15}, 2); };
        if (c.solid_first) {
            add_deep();
            add_shallow();
        } else {
            add_shallow();
            add_deep();
        }
        scene.record.models[0].brush_count += 2;
        const CollisionWorld world = build_collision_world(scene.record, {});
        ASSERT_EQ(world.bit5_volumes.size(), 2u);
        TraceResult r = fresh_trace_result({0, 0, 10});
        // The shallow volume on its own gives (15 - 0.125) / 20 = 0.74375 and an end at z =
        // 15.125. The expected end of z = 30 is the start, so neither the fraction nor the
        // position may come from that entry.
        clip_bit5_volumes(world, {0, 0, 30}, {0, 0, 10}, ZERO, ZERO, r);
        EXPECT_EQ(r.fraction, 0.0f);
        EXPECT_EQ(r.startsolid, 1);
        EXPECT_EQ(r.allsolid, 1);
        EXPECT_EQ(r.hit_kind, TraceHit::ClipWorld);
        EXPECT_EQ(r.hit_index, 0x20u);
        EXPECT_EQ(r.endpos, (math::Vec3{0, 0, 30}));
    }
}

// A difference and a product computed inside the collision library.
TEST(CollisionFloatEnvironment, NoContractionNoFlushToZero) {
    // volatile keeps the compiler from working out the values in advance, so the library's own
    // arithmetic is what runs.
    volatile double a = 1.0 + 0x1p-30;
    volatile double b = 1.0 - 0x1p-30;
    volatile double c = -1.0;
    // Rounded separately a·b is 1.0 and a·b + c is 0; fused it is -2^-60.
    EXPECT_EQ(collision_fp_probe_mul_sub(a, b, -c), 0.0);
    // 2^-126 is the smallest normal float, so half of it can only be held as a subnormal.
    volatile float tiny = 0x1p-126f;
    volatile float half = 0.5f;
    EXPECT_EQ(collision_fp_probe_mul(tiny, half), 0x1p-127f);
    // With denormals read as zero, 2^-127 would compare equal to 0 and the check above could still
    // pass; this one would then fail.
    EXPECT_NE(collision_fp_probe_mul(tiny, half), 0.0f);
    // The control register belongs to the thread, so this reads the mode in which the test itself
    // runs.
    const unsigned csr = _mm_getcsr();
    EXPECT_EQ(csr & 0x8000u, 0u) << "flush to zero is on";
    EXPECT_EQ(csr & 0x0040u, 0u) << "denormals are zero is on";
}

// The entity box clip as the general plane clip does it: the six planes of
// the box grown by the trace's box, then the entity named when anything of
// the hit changed.
void plain_entity_box_clip(TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                           const math::Vec3& trace_mins, const math::Vec3& trace_maxs,
                           const math::Vec3& box_mins, const math::Vec3& box_maxs, std::uint32_t hit_index,
                           std::uint32_t entity_num) {
    // The trace's box is folded into the distances and the trace becomes a point: a box face at
    // -10 and trace maxs of 1 give distance 11. The subtractions are in single precision, and the
    // plane order settles equal entries.
    const std::vector<CollisionPlane> planes = {
        {{-1, 0, 0}, trace_maxs[0] - box_mins[0]}, {{1, 0, 0}, box_maxs[0] - trace_mins[0]},
        {{0, -1, 0}, trace_maxs[1] - box_mins[1]}, {{0, 1, 0}, box_maxs[1] - trace_mins[1]},
        {{0, 0, -1}, trace_maxs[2] - box_mins[2]}, {{0, 0, 1}, box_maxs[2] - trace_mins[2]}};
    const TraceResult before = result;
    clip_trace_to_planes(result, start, end, planes, {}, ZERO, TraceHit::ClipWorld, hit_index);
    // Two results without a hit count as the same whatever index they carry. The normal and
    // hit_fraction are not compared, so replacing a hit of the same kind and index at an equal
    // fraction does not name the entity.
    const bool same_hit = (before.hit_kind == TraceHit::Nothing && result.hit_kind == TraceHit::Nothing) ||
                          (before.hit_kind == result.hit_kind && before.hit_index == result.hit_index);
    if (before.fraction != result.fraction || before.startsolid != result.startsolid || !same_hit) {
        result.entity_known = 1;
        result.entity_num = entity_num;
    }
}

TEST(EntityBoxClip, AnswersAsTheGeneralPlaneClipBitForBit) {
    // Seeded traces against boxes on a coarse grid, so that starts and ends
    // land on faces, zeros of both signs and equal distances come up often;
    // incoming results nearer, farther and already hit; and points that are
    // not finite, which take the general clip.
    std::mt19937 rng(20261221);
    // Works on a half-unit grid and gives zero a random sign, since -0 and 0 compare equal but
    // differ in their bits.
    const auto coarse = [&](float lo, float hi) {
        const int steps = static_cast<int>((hi - lo) * 2.0f);
        const float v = lo + 0.5f * static_cast<float>(std::uniform_int_distribution<int>(0, steps)(rng));
        return v == 0.0f && rng() % 2 == 0 ? -0.0f : v;
    };
    const auto fine = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    // Besides the infinities and NaN there is a huge finite value and a subnormal one.
    const float odd[] = {INFINITY, -INFINITY, NAN, 1e30f, -1e-40f};
    int hits = 0;
    int solid = 0;
    for (int t = 0; t < 20000; ++t) {
        SCOPED_TRACE(t);
        const bool grid = t % 3 != 0;
        const auto pick = [&](float lo, float hi) { return grid ? coarse(lo, hi) : fine(lo, hi); };
        math::Vec3 start{pick(-24, 24), pick(-24, 24), pick(-24, 24)};
        math::Vec3 end{pick(-24, 24), pick(-24, 24), pick(-24, 24)};
        // The division walks through the odd values in turn. The periods 97 and 89 share no
        // factor, so start and end are seldom odd in the same case.
        if (t % 97 == 0) start[static_cast<std::size_t>(t % 3)] = odd[(t / 97) % 5];
        if (t % 89 == 0) end[static_cast<std::size_t>(t % 3)] = odd[(t / 89) % 5];
        math::Vec3 tmins{};
        math::Vec3 tmaxs{};
        // One case in four keeps a trace box of zero size and is a plain point trace.
        if (t % 4 != 0) {
            for (int i = 0; i < 3; ++i) {
                tmins[i] = -pick(0, 6);
                tmaxs[i] = pick(0, 6);
            }
        }
        math::Vec3 bmins{};
        math::Vec3 bmaxs{};
        for (int i = 0; i < 3; ++i) {
            bmins[i] = pick(-12, 4);
            // The size may be zero, which gives a flat box whose opposite faces coincide.
            bmaxs[i] = bmins[i] + pick(0, 12);
        }
        TraceResult incoming = fresh_trace_result(end);
        switch (t % 5) {
            case 1:
                incoming.fraction = fine(0, 1);
                incoming.hit_fraction = incoming.fraction;
                incoming.hit_kind = TraceHit::Brush;
                incoming.hit_index = 7;
                incoming.normal = {0, 0, 1};
                break;
            case 2:
                // Already solid at fraction 0 with the same kind and index as the clip below, so
                // another solid hit is no change and must not name the entity.
                incoming.fraction = 0.0f;
                incoming.startsolid = true;
                incoming.hit_kind = TraceHit::ClipWorld;
                incoming.hit_index = 5;
                break;
            case 3:
                // A new entry at exactly 0.5 equals the held fraction but beats the held
                // hit_fraction of -0.25, which exercises the rule for equal fractions.
                incoming.fraction = 0.5f;
                incoming.hit_fraction = -0.25f;
                incoming.hit_kind = TraceHit::ClipWorld;
                incoming.hit_index = 5;
                break;
            default:
                break;
        }
        TraceResult fast = incoming;
        clear_near_tie_flag();
        clip_to_entities_host(fast, start, end, tmins, tmaxs, bmins, bmaxs, 5, 42);
        const bool fast_tie = near_tie_flag();
        TraceResult plain = incoming;
        clear_near_tie_flag();
        plain_entity_box_clip(plain, start, end, tmins, tmaxs, bmins, bmaxs, 5, 42);
        ASSERT_TRUE(same_result(fast, plain));
        ASSERT_EQ(fast_tie, near_tie_flag());
        if (fast.entity_known != incoming.entity_known) ++hits;
        if (fast.startsolid && !incoming.startsolid) ++solid;
    }
    clear_near_tie_flag();
    // As in the plane test, the floors guard against input that has drifted to misses, where
    // agreement would mean little.
    EXPECT_GT(hits, 1000);
    EXPECT_GT(solid, 200);
}

}  // namespace
}  // namespace brov::world
