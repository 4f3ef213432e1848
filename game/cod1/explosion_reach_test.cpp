/*
 * Checks the explosion damage estimates against one fixed blast, with damages worked out by hand
 * from the linear falloff. Small helpers build point targets, box targets and a room with solid
 * pillars. Passing no world leaves the bare falloff, while a room brings in the blocking and
 * near-miss rules. The estimates truncate to whole numbers, so each expected damage is tied to
 * both the target's position and the blast's values.
 */
#include "game/cod1/explosion_reach.h"

#include <gtest/gtest.h>

#include "game/cod1/combat_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::game::cod1 {
namespace {

// Damage at distance d is 50 + 150 × (1 − d/256), so 128 units give 125. Changing any value here
// shifts the expected numbers below.
const Explosion BLAST{{0.0f, 0.0f, 64.0f}, 256.0f, 200.0f, 50.0f};

ExplosionTarget point_at(const math::Vec3& origin) {
    ExplosionTarget t;
    t.kind = ExplosionTarget::Kind::Point;
    t.origin = origin;
    return t;
}

// `absolute` stays false, so the box is relative to `origin` and its distance is measured after
// growing it by 1.
ExplosionTarget box_at(const math::Vec3& origin, float half) {
    ExplosionTarget t;
    t.origin = origin;
    t.mins = {-half, -half, -half};
    t.maxs = {half, half, half};
    return t;
}

// The room with solid pillars from `mins` to `maxs`.
world::CollisionWorld room_with(const std::vector<std::pair<math::Vec3, math::Vec3>>& pillars) {
    std::vector<tools::RoomBrush> brushes;
    for (const auto& [lo, hi] : pillars) {
        tools::RoomBrush b;
        b.mins = lo;
        b.maxs = hi;
        brushes.push_back(b);
    }
    return world::build_collision_world(tools::scene_room_with_brushes(brushes).record, {});
}

// Passes the target's own box as the relative one too, which suits points and relative boxes. The
// absolute case below calls explosion_distance with a separate relative box instead.
std::optional<std::int32_t> traced(const ExplosionTarget& t, const world::CollisionWorld* world,
                                   const ExplosionBlockers& blockers = {}) {
    return explosion_damage_traced(BLAST, t, t.mins, t.maxs, world, blockers);
}

TEST(ExplosionReach, FalloffIsLinearFromCentreToEdgeAndStopsAtTheRadius) {
    EXPECT_EQ(traced(point_at({128.0f, 0.0f, 64.0f}), nullptr), 125);
    EXPECT_EQ(traced(point_at({0.0f, 0.0f, 64.0f}), nullptr), 200);
    // Exactly at the radius there is no damage at all, not the minimum of 50.
    EXPECT_EQ(traced(point_at({256.0f, 0.0f, 64.0f}), nullptr), std::nullopt);
    // The factor 0 would mean a blocked blast, but without a world it is ignored.
    EXPECT_EQ(explosion_damage_sampled(BLAST, point_at({0.0f, 128.0f, 64.0f}), nullptr, 0.0f), 125);
}

TEST(ExplosionReach, BoxesAreMeasuredFromTheirGrownOrShrunkEdges) {
    // Relative: the box edge grown by 1 lies 128 units away.
    EXPECT_EQ(traced(box_at({145.0f, 0.0f, 64.0f}, 16.0f), nullptr), 125);
    // Absolute: absmax − 0.75 × maxs = 100 − 0.75 × (−40) on the near side.
    ExplosionTarget abs;
    abs.absolute = true;
    abs.origin = {-100.0f, 0.0f, 64.0f};
    abs.mins = {-120.0f, -20.0f, 44.0f};
    abs.maxs = {-80.0f, 20.0f, 84.0f};
    // The near x face is −80 − 0.75 × 20 = −95. The shrunk y and z ranges, −5..5 and 59..69,
    // contain the blast centre, so x alone gives the distance.
    EXPECT_FLOAT_EQ(explosion_distance(BLAST, abs, {-20.0f, -20.0f, -20.0f}, {20.0f, 20.0f, 20.0f}), 95.0f);
    EXPECT_FLOAT_EQ(explosion_distance(BLAST, box_at({0.0f, 0.0f, 64.0f}, 8.0f), {}, {}), 0.0f);
}

TEST(ExplosionReach, QuickOverlapUsesTheCubeAndAOneUnitMargin) {
    const float half = 256.0f * 1.4142135f;
    struct Case {
        const char* what;
        float x;
        bool touches;
    };
    // The target box spans x − 16 − 1 .. x + 16 + 1.
    const Case cases[] = {{"inside", 100.0f, true},
                          {"margin touches the cube's face", half + 17.0f, true},
                          {"one past the margin", half + 18.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(explosion_touches_bounds(BLAST, box_at({c.x, 0.0f, 64.0f}, 16.0f)), c.touches);
    }
}

TEST(ExplosionReach, BehindAWallOnlyANearMissWithinAFifthOfTheRadiusTakesATenth) {
    const world::CollisionWorld world = room_with({{{10.0f, -256.0f, 0.0f}, {20.0f, 256.0f, 256.0f}}});
    // The grown box edge lies 38 units away: 150 × (1 − 38/256) + 50.
    EXPECT_EQ(traced(box_at({40.0f, 0.0f, 64.0f}, 1.0f), &world), 17);
    // The box centre is 60 units away, past 0.2 × 256 = 51.2, so the near-miss tenth that applied
    // at 40 units is gone.
    EXPECT_EQ(traced(box_at({60.0f, 0.0f, 64.0f}, 1.0f), &world), std::nullopt);
    EXPECT_EQ(explosion_damage_sampled(BLAST, box_at({40.0f, 0.0f, 64.0f}, 1.0f), &world, 0.0f), 17);
    // In the open the same target takes the full damage.
    const world::CollisionWorld open = room_with({});
    EXPECT_EQ(traced(box_at({40.0f, 0.0f, 64.0f}, 1.0f), &open), 177);
}

TEST(ExplosionReach, ATargetReachedOnlyAtItsLastCornerTakesFullDamage) {
    // The pillar hides the centre and three of the corner points of a box
    // at x 100 from the blast; only (−15, −15, 0) from the centre is seen.
    const world::CollisionWorld world = room_with({{{45.0f, -7.5f, 0.0f}, {55.0f, 20.0f, 256.0f}}});
    // The grown edge lies 84 units away: 150 × (1 − 84/256) + 50 = 150.78, truncated. At x 45 the
    // line to the open corner passes at y −7.94, just clear of the pillar's side at −7.5.
    EXPECT_EQ(traced(box_at({100.0f, 0.0f, 64.0f}, 15.0f), &world), 150);
    const world::CollisionWorld wider = room_with({{{45.0f, -12.0f, 0.0f}, {55.0f, 20.0f, 256.0f}}});
    // That line is at y −9.7 by x 55, so a pillar reaching −12 stops it. The box centre at 100
    // units is too far for a near miss.
    EXPECT_EQ(traced(box_at({100.0f, 0.0f, 64.0f}, 15.0f), &wider), std::nullopt);
}

TEST(ExplosionReach, BlockerEntitiesAndBodiesStopTheReachTraces) {
    const world::CollisionWorld world = room_with({});
    game::cod1::StandInTraces traces;
    const game::cod1::EntityCandidate wall{7, false, {20.0f, -100.0f, 0.0f}, {24.0f, 100.0f, 200.0f}};
    const ExplosionBlockers blockers{std::span(&wall, 1), {}, &traces};
    // The near-miss line sees only the world, which is open: nothing.
    EXPECT_EQ(traced(box_at({40.0f, 0.0f, 64.0f}, 1.0f), &world, blockers), std::nullopt);
    EXPECT_EQ(traces.last_mask, EXPLOSION_REACH_MASK);
    // On the other side of the blast the wall entity is not in the way, so the full 177 returns.
    EXPECT_EQ(traced(box_at({-40.0f, 0.0f, 64.0f}, 1.0f), &world, blockers), 177);
    // A posed body in the way blocks as an entity does.
    traces.parts[3] = {{{-22.0f, -20.0f, 54.0f}, {-20.0f, 20.0f, 74.0f}, game::combat::HitLocation::TorsoUpper}};
    const game::cod1::CandidateBody body{3, 3, {-22.0f, -20.0f, 54.0f}, {-20.0f, 20.0f, 74.0f}, 0.0f};
    const ExplosionBlockers posed{{}, std::span(&body, 1), &traces};
    EXPECT_EQ(traced(box_at({-40.0f, 0.0f, 64.0f}, 1.0f), &world, posed), std::nullopt);
}

TEST(ExplosionReach, SampledFactorScalesAndTruncates) {
    const world::CollisionWorld world = room_with({});
    // 125 × 0.5 = 62.5, truncated to 62.
    EXPECT_EQ(explosion_damage_sampled(BLAST, point_at({128.0f, 0.0f, 64.0f}), &world, 0.5f), 62);
    EXPECT_EQ(explosion_damage_sampled(BLAST, point_at({128.0f, 0.0f, 64.0f}), nullptr, 0.5f), 125);
}

}  // namespace
}  // namespace brov::game::cod1
