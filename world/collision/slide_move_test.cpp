/*
 * Runs the slide move through small built rooms and checks the velocity, origin, return value and
 * touch list it leaves, then checks the player box against a table of stances. A test builds its
 * collision world once, takes a state from `standing`, wraps the world with `context_in` and calls
 * `slide_move_cod1`, which rewrites that state in place. A state therefore serves a single slide,
 * while the world is only read and is shared by the variants. Exact comparisons stand where the
 * result must match to the bit, tolerances where rounding may differ between variants.
 */
#include "world/collision/slide_move.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/query.h"

namespace brov::world {
namespace {

constexpr std::uint8_t VARIANTS[] = {0, 1, 2};

// The context holds the world and the touch list by address, so both must outlive the slide that
// uses it. By default no touches are collected and no entities stand in the way, which leaves the
// world geometry alone to stop the move.
TraceContext context_in(const CollisionWorld& world, TouchList* touches = nullptr,
                        std::span<const EntityShape> shapes = {}) {
    TraceContext c;
    c.world = &world;
    c.touches = touches;
    c.shapes = shapes;
    return c;
}

// Fields not set here keep their defaults: no ground plane, no time lock, no gravity and the
// full-size box switches off. A test that needs one of them sets it on the returned state before
// sliding.
PmoveStateCod1 standing(const math::Vec3& origin, const math::Vec3& velocity, std::uint8_t variant) {
    PmoveStateCod1 s;
    s.origin = origin;
    s.velocity = velocity;
    s.variant = variant;
    return s;
}

TEST(SlideMove, AWallAt45DegreesRemovesTheIntoWallComponentScaledBy1001) {
    const CollisionWorld world = build_collision_world(tools::scene_room_with_wall_45().record, {});
    const float s = static_cast<float>(std::sqrt(0.5));
    const math::Vec3 n{-s, -s, 0};
    for (const std::uint8_t variant : VARIANTS) {
        SCOPED_TRACE(static_cast<int>(variant));
        PmoveStateCod1 state = standing({-100, 0, 50}, {400, 0, 0}, variant);
        EXPECT_TRUE(slide_move_cod1(state, context_in(world), 1.0f, false, PLAYER_SOLID_MASK));
        math::Vec3 expected{};
        if (variant == 0) {
            // The dot product is about −282.84 and the scaled one about −283.13. Taking n·b from
            // (400, 0, 0) gives 400 − 200.2 = 199.8 in x and −200.2 in y. The factor is 1.001 as a
            // single widened to double, so a plain 1.001 here could miss the last bit.
            const double b = 400.0 * static_cast<double>(n[0]) * 1.0010000467300415;
            for (int i = 0; i < 3; ++i) {
                const double v = i == 0 ? 400.0 : 0.0;
                expected[i] = static_cast<float>(v - static_cast<double>(n[i]) * b);
            }
        } else {
            // Here the dot product is rounded to single before it is scaled, and the scaled value
            // is rounded again. The two branches can differ in the last bits, so each variant is
            // compared with its own order of rounding.
            const auto b = static_cast<float>(400.0 * static_cast<double>(n[0]));
            const auto scaled = static_cast<float>(static_cast<double>(b) * 1.0010000467300415);
            expected = {400.0f - n[0] * scaled, 0.0f - n[1] * scaled, 0.0f - n[2] * scaled};
        }
        // Bitwise agreement is wanted, so this compares exactly; the tolerances below only confirm
        // that the formula itself gives the values worked out by hand.
        EXPECT_EQ(state.velocity, expected);
        // Along the wall, a little away from it.
        EXPECT_NEAR(state.velocity[0], 199.8f, 1e-3f);
        EXPECT_NEAR(state.velocity[1], -200.2f, 1e-3f);
        // The 1.001 factor overshoots a little: the velocity ends with about +0.28 along the
        // normal, so the next trace starts off moving away from the wall and not into it.
        EXPECT_GT(state.velocity[0] * n[0] + state.velocity[1] * n[1], 0.0f);
    }
}

TEST(SlideMove, AnAcuteCreaseIsFollowedAndAThirdWallStopsTheMove) {
    const CollisionWorld crease = build_collision_world(tools::scene_room_with_crease().record, {});
    const CollisionWorld third = build_collision_world(tools::scene_room_with_crease_and_third_wall().record, {});
    for (const std::uint8_t variant : VARIANTS) {
        SCOPED_TRACE(static_cast<int>(variant));
        // Into the crease and upwards: only the climb along the crease line is left.
        PmoveStateCod1 climbing = standing({60, 0, 50}, {300, 0, 100}, variant);
        // After both walls are hit, the velocity is projected on the line they share. That line is
        // vertical here, so x and y become exactly 0 and the upward 100 survives. Most of the
        // second is still left at that point, which carries the player from 50 to above 140.
        EXPECT_TRUE(slide_move_cod1(climbing, context_in(crease), 1.0f, false, PLAYER_SOLID_MASK));
        EXPECT_EQ(climbing.velocity[0], 0.0f);
        EXPECT_EQ(climbing.velocity[1], 0.0f);
        EXPECT_NEAR(climbing.velocity[2], 100.0f, 0.5f);
        EXPECT_NEAR(climbing.origin[0], 102.79f, 0.01f);
        EXPECT_GT(climbing.origin[2], 140.0f);

        // The sloped ceiling over the crease ends the climb.
        PmoveStateCod1 blocked = standing({60, 0, 50}, {300, 0, 100}, variant);
        // A third plane that opposes the motion along the crease leaves no direction to slide in,
        // so the whole velocity is zeroed and not merely the part going into the ceiling.
        EXPECT_TRUE(slide_move_cod1(blocked, context_in(third), 1.0f, false, PLAYER_SOLID_MASK));
        EXPECT_EQ(blocked.velocity, math::Vec3{});
        EXPECT_LT(blocked.origin[2], 100.0f);

        // Straight into the crease: the crease runs across the motion.
        PmoveStateCod1 flat = standing({60, 0, 50}, {300, 0, 0}, variant);
        // With no upward speed, the projection of (300, 0, 0) on the vertical crease is 0, so the
        // player stops although only two planes were hit.
        EXPECT_TRUE(slide_move_cod1(flat, context_in(crease), 1.0f, false, PLAYER_SOLID_MASK));
        EXPECT_EQ(flat.velocity, math::Vec3{});
    }
}

TEST(SlideMove, HittingOnePlaneTwiceNudgesOutAlongItsNormal) {
    const CollisionWorld world = build_collision_world(tools::scene_box_room().record, {});
    for (const std::uint8_t variant : VARIANTS) {
        SCOPED_TRACE(static_cast<int>(variant));
        // The floor is the ground plane already, so each hit on it adds its
        // normal instead of clipping: four bumps.
        PmoveStateCod1 grounded = standing({0, 0, 10}, {0, 0, -100}, variant);
        grounded.ground_plane = true;
        grounded.ground_normal = {0, 0, 1};
        // The fall covers 10 units at 100 per second, so the floor is met with time to spare and
        // is hit again on every bump. Each hit adds (0, 0, 1) to the velocity: −100 + 4 · 1 = −96.
        // The origin rests 0.125 above the floor, the distance a trace keeps from what it hits.
        EXPECT_TRUE(slide_move_cod1(grounded, context_in(world), 1.0f, false, PLAYER_SOLID_MASK));
        EXPECT_EQ(grounded.velocity, (math::Vec3{0, 0, -96}));
        EXPECT_NEAR(grounded.origin[2], 0.125f, 1e-4f);

        // Without it the first hit clips the velocity against the floor and
        // then against its own direction, which stops it.
        PmoveStateCod1 falling = standing({0, 0, 10}, {0, 0, -100}, variant);
        EXPECT_TRUE(slide_move_cod1(falling, context_in(world), 1.0f, false, PLAYER_SOLID_MASK));
        EXPECT_EQ(falling.velocity, math::Vec3{});
    }
}

TEST(SlideMove, AnAllSolidStartKeepsXAndYAndZeroesZ) {
    const CollisionWorld world =
        build_collision_world(tools::scene_room_with_brushes({{{-200, -200, 0}, {200, 200, 200}, 1, {}}}).record, {});
    for (const std::uint8_t variant : VARIANTS) {
        SCOPED_TRACE(static_cast<int>(variant));
        // The player's box, 30 wide and starting at height 50, lies wholly inside the brush, so
        // the trace has no free part. Only z is cleared, which keeps a stuck player from building
        // up falling speed while x and y stay for the next move.
        PmoveStateCod1 state = standing({0, 0, 50}, {10, 20, 30}, variant);
        EXPECT_TRUE(slide_move_cod1(state, context_in(world), 1.0f, false, PLAYER_SOLID_MASK));
        EXPECT_EQ(state.velocity, (math::Vec3{10, 20, 0}));
        EXPECT_EQ(state.origin, (math::Vec3{0, 0, 50}));
    }
}

TEST(SlideMove, AFreeMoveReturnsFalse) {
    const CollisionWorld world = build_collision_world(tools::scene_box_room().record, {});
    for (const std::uint8_t variant : VARIANTS) {
        SCOPED_TRACE(static_cast<int>(variant));
        PmoveStateCod1 state = standing({-100, 0, 50}, {100, 40, 0}, variant);
        // Half a second at (100, 40, 0) adds (50, 20, 0). A single unobstructed trace ends exactly
        // there, so origin and velocity are compared without tolerance.
        EXPECT_FALSE(slide_move_cod1(state, context_in(world), 0.5f, false, PLAYER_SOLID_MASK));
        EXPECT_EQ(state.origin, (math::Vec3{-50, 20, 50}));
        EXPECT_EQ(state.velocity, (math::Vec3{100, 40, 0}));
    }
}

TEST(SlideMove, GravityAndTheTimeLock) {
    const CollisionWorld world = build_collision_world(tools::scene_box_room().record, {});
    for (const std::uint8_t variant : VARIANTS) {
        SCOPED_TRACE(static_cast<int>(variant));
        PmoveStateCod1 state = standing({0, 0, 100}, {0, 0, 0}, variant);
        state.gravity = 800;
        // Gravity takes 800 · 0.05 = 40 from the vertical speed. The step uses the mean of 0 and
        // −40, so the fall is 0.05 · 20 = 1 unit, down to 99.
        EXPECT_FALSE(slide_move_cod1(state, context_in(world), 0.05f, true, PLAYER_SOLID_MASK));
        // Half the speed gained moves the player; the end speed is kept.
        EXPECT_NEAR(state.origin[2], 100.0f - 0.05f * 20.0f, 1e-4f);
        EXPECT_NEAR(state.velocity[2], -40.0f, 1e-4f);

        PmoveStateCod1 locked = standing({-100, 0, 50}, {400, 0, 0}, variant);
        locked.pm_time = 100;
        // The temporary world lives until the full expression ends, so the address kept in the
        // context stays valid during the slide. The move still bends along the wall and reports a
        // bump; only the velocity is put back afterwards, so the expected value is the original
        // 400.
        EXPECT_TRUE(slide_move_cod1(locked, context_in(build_collision_world(tools::scene_room_with_wall_45().record, {})),
                                    1.0f, false, PLAYER_SOLID_MASK));
        EXPECT_EQ(locked.velocity, (math::Vec3{400, 0, 0}));
    }
}

TEST(SlideMove, Variant0TracesWithoutTheBodyRuleTheOthersWithIt) {
    const CollisionWorld world = build_collision_world(tools::scene_box_room().record, {});
    const std::vector<EntityShape> bodies{{7, {0, 0, 50}, {-15, -15, 0}, {15, 15, 70}, 0x2000000}};
    for (const std::uint8_t variant : VARIANTS) {
        SCOPED_TRACE(static_cast<int>(variant));
        TouchList touches;
        // The player starts 5 units from the body's centre. Both boxes reach 15 units sideways, so
        // they overlap until the centres are 30 apart.
        PmoveStateCod1 state = standing({5, 0, 50}, {100, 0, 0}, variant);
        const bool bumped = slide_move_cod1(state, context_in(world, &touches, bodies), 1.0f, false, PLAYER_SOLID_MASK);
        if (variant == 0) {
            // Inside the body: all solid, the player stays.
            EXPECT_TRUE(bumped);
            EXPECT_EQ(state.origin, (math::Vec3{5, 0, 50}));
            EXPECT_TRUE(touches.entities().empty());
        } else {
            // It walks out of the body.
            EXPECT_FALSE(bumped);
            EXPECT_EQ(state.origin, (math::Vec3{105, 0, 50}));
            // The body is recorded as touched even though it did not stop the move, so a false
            // return does not mean an empty touch list.
            EXPECT_EQ(touches.entities(), (std::vector<std::uint32_t>{7}));
        }
    }
}

TEST(SlideMove, HitEntitiesEnterTheTouchList) {
    const CollisionWorld world = build_collision_world(tools::scene_box_room().record, {});
    const std::vector<EntityShape> others{{12, {100, 0, 50}, {-15, -15, 0}, {15, 15, 70}, 0x1}};
    TouchList touches;
    PmoveStateCod1 state = standing({-100, 0, 50}, {300, 0, 0}, 1);
    // Unobstructed, the move would run from −100 to 200. The body at 100 stops it when the two
    // boxes meet, near x = 70, and the list then holds that entity once.
    EXPECT_TRUE(slide_move_cod1(state, context_in(world, &touches, others), 1.0f, false, PLAYER_SOLID_MASK));
    EXPECT_EQ(touches.entities(), (std::vector<std::uint32_t>{12}));
}

TEST(PlayerBox, MaxsForStanceByVariant) {
    struct Case {
        std::uint8_t variant;
        std::uint8_t stance;
        float view_height;
        std::uint8_t prone_1;
        std::uint8_t prone_2;
        float height;
    };
    // In the variant 0 rows the stance sets the height, with the first prone flag raising 30 to
    // 50. In the variant 1 rows the view height decides and the stance is ignored: stance 0 at 40
    // gives 50. In the variant 2 rows the view height counts only for stance 2; there the second
    // flag raises 30 to 50, and for other stances it alone chooses between 50 and 70.
    const Case cases[] = {
        {0, 0, 60, 0, 0, 70}, {0, 1, 40, 0, 0, 50}, {0, 2, 11, 0, 0, 30}, {0, 2, 11, 1, 0, 50},
        {1, 0, 40, 0, 0, 50}, {1, 2, 11, 0, 0, 30}, {1, 1, 60, 0, 0, 70}, {2, 2, 40, 0, 0, 50},
        {2, 2, 11, 0, 1, 50}, {2, 2, 11, 0, 0, 30}, {2, 2, 60, 0, 0, 70}, {2, 1, 40, 0, 1, 50},
        {2, 1, 40, 0, 0, 70}, {2, 0, 11, 0, 1, 50}, {2, 0, 11, 0, 0, 70},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << int(k.variant) << " " << int(k.stance) << " " << k.view_height);
        PmoveStateCod1 s;
        s.variant = k.variant;
        s.stance = static_cast<Stance>(k.stance);
        s.view_height = k.view_height;
        s.prone_flag_1 = k.prone_1;
        s.prone_flag_2 = k.prone_2;
        EXPECT_EQ(player_maxs_for_stance(s), (math::Vec3{15, 15, k.height}));
        EXPECT_EQ(player_mins_for_state(s), (math::Vec3{-15, -15, 0}));
        // Full height overrides the row's stance, view height and flags, so every row must now
        // give 70.
        s.full_height = true;
        EXPECT_EQ(player_maxs_for_stance(s), (math::Vec3{15, 15, 70}));
        // Full height is still set here on purpose: the small box has to win over it, and it
        // changes the mins as well.
        s.small_box = true;
        EXPECT_EQ(player_maxs_for_stance(s), (math::Vec3{8, 8, 16}));
        EXPECT_EQ(player_mins_for_state(s), (math::Vec3{-8, -8, -8}));
    }
}

}  // namespace
}  // namespace brov::world
