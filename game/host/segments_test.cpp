/*
 * Works the segment tests through shapes whose answers can be counted by hand, then drives them
 * and the trace functions they share inputs with through NaN, infinite and huge coordinates, and
 * last asks for look-at picks in a level. The geometry cases call the functions directly. The
 * look-at cases go through LookAtRoom, which places triggers in its level and casts from a given
 * eye and yaw with pitch 0.
 */
#include "game/host/segments.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "game/host/game_host.h"
#include "game/script/touch_testing.h"
#include "game/traces/shapes_testing.h"
#include "world/collision/brush_list.h"

namespace brov::game::host {
namespace {

using math::Vec3;

using testing::INF;
using testing::NaN;

// The zero box shrinks the capsule to a point, so even half a unit of sideways offset must miss.
TEST(Capsule, TheDefaultOnlyHitsThroughTheOrigin) {
    const Vec3 o{10, 20, 30};
    EXPECT_TRUE(segment_hits_capsule_default({10, 20, 0}, {10, 20, 60}, o));
    EXPECT_TRUE(segment_hits_capsule_default({0, 20, 30}, {20, 20, 30}, o));
    EXPECT_FALSE(segment_hits_capsule_default({10, 20.5f, 0}, {10, 20.5f, 60}, o));
    EXPECT_FALSE(segment_hits_capsule_default({0, 21, 30}, {20, 21, 30}, o));
    EXPECT_FALSE(segment_hits_capsule_default({0, 20, 31}, {20, 20, 31}, o));
}

// The box is 30 wide and 72 high, so the inscribed capsule has radius 15: a cylinder from z 15 to
// 57 with cap spheres centred at those two heights.
TEST(Capsule, CylinderCapsAndRejects) {
    const Vec3 o{0, 0, 0};
    const Vec3 mins{-15, -15, 0};
    const Vec3 maxs{15, 15, 72};
    struct Case {
        const char* what;
        Vec3 start;
        Vec3 end;
        bool hit;
    };
    // The corner case separates the capsule from its box: y 14.5 and z 71.5 lie inside the box,
    // but the line passes the upper cap's centre (z 57) at sqrt(14.5² + 14.5²), about 20.5, which
    // is more than the radius 15.
    const Case cases[] = {
        {"start inside the cylinder part", {0, 0, 36}, {0.5f, 0, 36}, true},
        {"across the middle", {-100, 0, 36}, {100, 0, 36}, true},
        {"beside", {-100, 20, 36}, {100, 20, 36}, false},
        {"down onto the top cap", {0, 0, 200}, {0, 0, 40}, true},
        {"up into the bottom cap", {0, 0, -100}, {0, 0, 10}, true},
        {"above, moving up", {0, 0, 100}, {0, 0, 200}, false},
        {"the box corner outside the capsule", {-100, 14.5f, 71.5f}, {100, 14.5f, 71.5f}, false},
        {"far away", {1000, 1000, 1000}, {2000, 2000, 2000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(segment_hits_capsule(c.start, c.end, o, mins, maxs), c.hit);
    }
}

// The second argument is the move, not the end point.
TEST(RaySphere, InsideHitsAndMovingAwayMisses) {
    EXPECT_TRUE(ray_sphere_hit({0, 0, 1}, {0, 0, 100}, {0, 0, 0}, 5));
    EXPECT_FALSE(ray_sphere_hit({0, 0, 10}, {0, 0, 100}, {0, 0, 0}, 5));
    EXPECT_TRUE(ray_sphere_hit({0, 0, 10}, {0, 0, -100}, {0, 0, 0}, 5));
    // A move of -10 from z 100 stops at z 90, short of the sphere. Read as an end point, -10 would
    // carry the ray through it and give a hit.
    EXPECT_FALSE(ray_sphere_hit({0, 0, 100}, {0, 0, -10}, {0, 0, 0}, 5));
}

TEST(BrushList, ParallelOutsideMissesAndTheNearestEntryWins) {
    // Each plane is a normal and a distance, with the inside where normal · point is at most the
    // distance. {-1, 0, 0} with -50 therefore means x of at least 50, and the first brush spans x
    // 50..60.
    const std::vector<std::vector<world::CollisionPlane>> brushes = {
        {{{-1, 0, 0}, -50}, {{1, 0, 0}, 60}, {{0, -1, 0}, 10}, {{0, 1, 0}, 10}, {{0, 0, -1}, 10}, {{0, 0, 1}, 10}},
        {{{-1, 0, 0}, -20}, {{1, 0, 0}, 30}, {{0, -1, 0}, 10}, {{0, 1, 0}, 10}, {{0, 0, -1}, 10}, {{0, 0, 1}, 10}},
    };
    // Along x through both: the second brush (x 20..30) is entered first.
    const std::optional<float> t = segment_brush_list_entry_fraction({-100, 0, 0}, {100, 0, 0}, {0, 0, 0}, brushes);
    ASSERT_TRUE(t);
    // Entry at x 20 is 120 of the 200 units travelled. The first brush would give 150 / 200 =
    // 0.75, so taking the first listed instead of the smallest fails here.
    EXPECT_FLOAT_EQ(*t, 0.6f);
    // Parallel to the y planes and outside them, however long.
    EXPECT_FALSE(segment_brush_list_entry_fraction({-1e6f, 11, 0}, {1e6f, 11, 0}, {0, 0, 0}, brushes));
    // Placed 100 further along x.
    const std::optional<float> moved = segment_brush_list_entry_fraction({-100, 0, 0}, {200, 0, 0}, {100, 0, 0}, brushes);
    ASSERT_TRUE(moved);
    // The second brush now begins at x 120, which is 220 units from the start.
    EXPECT_FLOAT_EQ(*moved, 220.0f / 300.0f);
    // From inside.
    EXPECT_EQ(segment_brush_list_entry_fraction({25, 0, 0}, {100, 0, 0}, {0, 0, 0}, brushes), 0.0f);
}

// Outside inputs that players can send reach every segment test: none may
// convert a NaN or an infinity to an integer or index with it.
TEST(SegmentTests, NonFiniteAndHugeInputsAreSafe) {
    // Every ordered pair of these six values makes one run, 36 in all. The results are thrown
    // away, since the calls only have to return.
    const float values[] = {NaN, INF, -INF, 1e30f, -1e30f, 0.0f};
    const std::vector<std::vector<world::CollisionPlane>> planes = {
        {{{-1, 0, 0}, 8}, {{1, 0, 0}, 8}, {{0, -1, 0}, 8}, {{0, 1, 0}, 8}, {{0, 0, -1}, 8}, {{0, 0, 1}, 8}}};
    world::CollisionBrush brush;
    brush.planes = planes[0];
    brush.contents = 1;
    const world::CollisionBrush brushes[] = {brush};
    EntityTraceShape shape;
    shape.brushes = brushes;
    shape.has_bounds = true;
    shape.mins = {-8, -8, -8};
    shape.maxs = {8, 8, 8};
    const HitBody bodies[] = {testing::PosedBodies::body(1, {0, 0, 0})};
    int runs = 0;
    for (const float a : values) {
        for (const float b : values) {
            // The two values land in different components, so many runs mix finite and non-finite
            // coordinates in one vector.
            const Vec3 s{a, 0, b};
            const Vec3 e{b, a, 1};
            const Vec3 box{a, b, a};
            (void)intersect_ray_box(s, e, {-8, -8, -8}, box);
            (void)box_hit_normal(s, e, a, {-8, -8, -8}, box);
            (void)segment_hits_capsule(s, e, box, {-15, -15, 0}, {15, 15, b});
            (void)segment_hits_capsule_default(s, e, box);
            (void)ray_sphere_hit(s, e, box, b);
            (void)segment_brush_list_entry_fraction(s, e, box, planes);
            (void)world::clip_box_to_brush(s, e, {-8, -8, -8}, box, a);
            (void)world::clip_brush_list(s, e, brushes, 1, b);
            (void)world::clip_brush_list_b(s, e, brushes, planes[0], 1, 1.0f);
            // Only the placement changes from run to run; the shape keeps its finite bounds and
            // brush.
            shape.origin = box;
            (void)trace_against_entity(shape, s, e, 1, 1.0f);
            (void)trace_hit_bodies_posed(s, e, std::nullopt, bodies, b, HIT_LOCATION_CLASSES, nullptr);
            (void)target_visibility(nullptr, s, e, box, std::nullopt, {&shape, 1}, bodies, nullptr);
            ++runs;
        }
    }
    // Shows that the loops reached each pair.
    EXPECT_EQ(runs, 36);
}

// A level with a shortcut for the pick of viewer 0, at time 0 and with no pose context. The script
// context is made anew for each pick.
struct LookAtRoom : script::testing::TouchLevel {
    std::optional<entity::EntityHandle> pick(const Vec3& eye, float yaw, std::span<const HitBody> bodies = {}) {
        script::ThrowawayCtx scratch(level->vm);
        return view_ray_entity_pick(state(), scratch.ctx, 0, ViewRay{eye, 0.0f, yaw, false}, 0, bodies, nullptr);
    }
};

// The view runs along +x at yaw 0. The far trigger is placed alone at first, so the empty pick can
// only come from the wall in front of it.
TEST(LookAtRay, TheWallAndPlayersHideTriggers) {
    LookAtRoom p;
    ASSERT_TRUE(p.level);
    // The room's wall starts at x 240: a trigger behind it is not picked.
    const entity::EntityHandle behind =
        p.trigger(trigger::TriggerKind::LookAt, "behind", {300, 0, 32}, 0, {-8, -8, -8}, {8, 8, 8});
    EXPECT_FALSE(p.pick({0, 0, 32}, 0));
    const entity::EntityHandle front =
        p.trigger(trigger::TriggerKind::LookAt, "front", {200, 0, 32}, 0, {-8, -8, -8}, {8, 8, 8});
    // The near trigger spans x 192..208, before the wall, and is picked while the far one still
    // exists.
    EXPECT_EQ(p.pick({0, 0, 32}, 0), front);
    // A player standing between.
    const HitBody between[] = {testing::PosedBodies::body(1, {100, 0, 0})};
    // The body at x 100 is met before the trigger's near face at x 192.
    EXPECT_FALSE(p.pick({0, 0, 32}, 0, between));
    // The viewer's own body does not count.
    const HitBody own[] = {testing::PosedBodies::body(0, {0, 0, 0})};
    EXPECT_EQ(p.pick({0, 0, 32}, 0, own), front);
    (void)behind;
}

// The trigger reaches only 0.25 to each side, so the untruncated eye misses it: x 10.9 lies
// outside 9.75..10.25, and z 32.9 outside 31.75..32.25. The negative x tells truncation from
// rounding down, which would give -11 instead of -10.
TEST(LookAtRay, TheEyeIsTruncatedTowardZero) {
    for (const float x : {10.9f, -10.9f}) {
        SCOPED_TRACE(x);
        // A new level for each x keeps the first pass's trigger out of the second.
        LookAtRoom p;
        ASSERT_TRUE(p.level);
        const float at = x > 0 ? 10.0f : -10.0f;
        const entity::EntityHandle t =
            p.trigger(trigger::TriggerKind::LookAt, "thin", {at, 100, 32}, 0, {-0.25f, -5, -0.25f}, {0.25f, 5, 0.25f});
        EXPECT_EQ(p.pick({x, 0, 32.9f}, 90.0f), t);
    }
}

}  // namespace
}  // namespace brov::game::host
