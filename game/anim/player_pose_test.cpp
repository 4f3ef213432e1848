/*
 * Pins the angle rules, the spine aim, the flag mapping and the body swing to exact or near-exact
 * numbers for each game's arithmetic. Most cases build a small SwingState or BodyTilt by hand, run
 * one function and compare single components of the result. Expected values are often written as
 * the same float products the code computes, so that EXPECT_EQ can demand bit-level agreement;
 * EXPECT_NEAR appears where rounding or trigonometry makes the last bits uncertain. The
 * extended-precision rule is instead compared with long double arithmetic.
 */
#include "game/anim/player_pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "math/x87.h"

namespace brov::game::anim {
namespace {

// Lies inside the 0x6 mask that swing_body_angles tests, so a state with this bit keeps its legs
// dead zone. The walk bit 0x10 lies outside the mask and forces all three swing flags on.
constexpr std::uint32_t MOVE_IDLE_BIT = 0x2;  // "idle"
constexpr std::uint32_t MOVE_WALK_BIT = 0x10;

// ---------------------------------------------------------------------------
// Angles.

TEST(QuantiseAngle, LandsOnTheGridAndWrapsAbove180) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float in;
        float out;
    };
    // The grid truncates: 40 degrees is 7281.8 steps, and 7281 steps of 360/65536 are
    // 39.9957275390625. Multiples of the step below a full turn fit a float exactly, which is why
    // the results can be compared with EXPECT_EQ.
    const Case cases[] = {
        {270.0f, -90.0f},
        {40.0f, 39.9957275390625f},
        {-40.0f, -39.9957275390625f},
        {180.0f, 180.0f},  // exactly on the grid, not above 180
        {180.01f, -179.9945068359375f},
        {0.0f, 0.0f},
        {nan, 0.0f},
        {1e30f, -0.0054931640625f},  // saturates to 2^31 - 1: the grid's last step
        {-1e30f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(quantise_angle(c.in), c.out);
    }
}

TEST(AngleDiff, SinglePrecisionFoldsByLoopsAndFmod) {
    const float inf = std::numeric_limits<float>::infinity();
    // These three types share one rule, so they must give identical results; type 3 has its own
    // tests below.
    for (std::uint8_t type : {0, 1, 2}) {
        const AimGame game{type, false, {}};
        EXPECT_EQ(angle_diff(game, 400.0f, 0.0f), 40.0f);
        EXPECT_EQ(angle_diff(game, 1000000.0f, 0.0f), -80.0f);  // fmodf gives 280
        // Pins an infinite difference to 0, so that no infinity or NaN reaches the pose.
        EXPECT_EQ(angle_diff(game, inf, 0.0f), 0.0f);
        EXPECT_EQ(angle_diff(game, -190.0f, 0.0f), 170.0f);
        EXPECT_EQ(angle_diff(game, 10.0f, 20.0f), -10.0f);
    }
    // The overload without a game must match the rule above component by component.
    EXPECT_EQ(angle_diff3({400.0f, -400.0f, 1000000.0f}, {0.0f, 0.0f, 0.0f}), (math::Vec3{40.0f, -40.0f, -80.0f}));
}

TEST(AngleDiff, Cod4DoubleRuleRoundsThroughItsFloor) {
    const AimGame game{3, false, {}};
    EXPECT_EQ(angle_diff(game, 40.0f, 0.0f), 40.0f);
    EXPECT_EQ(angle_diff(game, -10.0f, 0.0f), -10.0f);
    // 400/360 rounds to single before the floor, so the fold is near 40, not on it.
    EXPECT_NEAR(angle_diff(game, 400.0f, 0.0f), 40.0f, 1e-4f);
    EXPECT_NEAR(angle_diff(game, 190.0f, 0.0f), -170.0f, 1e-4f);
    // In turns this is -1.5; adding 0.5 gives -1, whose floor leaves -0.5, hence -180 and not 180.
    EXPECT_EQ(angle_diff(game, 0.0f, 540.0f), -180.0f);  // a half turn rounds up
}

// The hardware x87 is the oracle of the extended rule.
float oracle_angle_diff(float a, float b) {
    // The comparison relies on long double being the 80-bit x87 format, as it is with GCC on x86
    // Linux. Where it is a plain double, exact agreement cannot be expected.
    const long double d = static_cast<long double>(a) + static_cast<long double>(-b);
    const long double y = d * static_cast<long double>(math::X87_INV_360);
    const long double k = std::floor(y + 0.5L);
    const long double r = y - k;
    // Narrows through double before float, as angle_diff does. Going straight to float could round
    // differently in the last bit.
    return static_cast<float>(static_cast<double>(r * 360.0L));
}

TEST(AngleDiff, Cod4ExtendedRuleAgreesWithTheHardware) {
    const AimGame game{3, true, {}};
    std::mt19937 rng(38);
    std::uniform_real_distribution<float> angle(-1000.0f, 1000.0f);
    // The fixed seed makes a failure repeatable, and the range of 1000 either way covers several
    // full turns. ASSERT_EQ stops at the first mismatch, and the streamed pair shows which input
    // caused it.
    for (int i = 0; i < 20000; ++i) {
        const float a = angle(rng), b = angle(rng);
        ASSERT_EQ(angle_diff(game, a, b), oracle_angle_diff(a, b)) << a << " " << b;
    }
    // Half turns of both signs, a tiny value and one near the float maximum, which random draws
    // would hardly ever hit.
    for (float a : {0.0f, 180.0f, -180.0f, 540.0f, 1e-30f, 3.4e38f}) {
        EXPECT_EQ(angle_diff(game, a, 0.0f), oracle_angle_diff(a, 0.0f)) << a;
    }
}

// ---------------------------------------------------------------------------
// Aim.

SpineAim aim_with_pitch(std::uint8_t type, float pitch) {
    // Everything but the pitch is zero, so the torso difference is the scaled body pitch alone.
    // The walk bit is there as a move type that does not count as climbing, which would level the
    // body.
    SwingState swing;
    swing.pitch = pitch;
    swing.move_types = MOVE_WALK_BIT;
    return compute_player_aim_pose(AimGame{type, false, {}}, swing, AimView{{}, 0x1 | 0x40}, BodyTilt{});
}

TEST(PlayerAim, ProneScalesTheQuantisedPitch) {
    // With flag 0x40 the back's top bone carries the whole torso pitch.
    struct Case {
        std::uint8_t type;
        float pitch;
        float torso;
    };
    // Positive pitch is halved and negative pitch quartered. Types 0 to 2 pass through the grid
    // first, so 40 gives 19.9979, while type 3 skips it and gives exactly 20.
    const Case cases[] = {
        {0, 270.0f, -22.5f},
        {0, 40.0f, 19.99786376953125f},
        {0, -40.0f, -9.998931884765625f},
        {1, 40.0f, 19.99786376953125f},
        {2, 40.0f, 19.99786376953125f},
        {3, 40.0f, 20.0f},
        {3, -40.0f, -10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.type} << " " << c.pitch);
        EXPECT_EQ(aim_with_pitch(c.type, c.pitch).angles[4][0], c.torso);
    }
}

TEST(PlayerAim, ClimbingKeepsTheBodyLevel) {
    SwingState swing;
    swing.pitch = 30.0f;
    // With a climb bit set, the pitch of 30 must be ignored in both the torso and head shares.
    swing.move_types = CLIMB_MOVE_MASK;
    const SpineAim aim = compute_player_aim_pose(AimGame{}, swing, AimView{{}, 0x1}, BodyTilt{});
    EXPECT_EQ(aim.angles[2][0], 0.0f);
    EXPECT_EQ(aim.angles[5][0], 0.0f);
}

TEST(PlayerAim, Type0SharesTheTorsoAndHeadAlongTheSpine) {
    SwingState swing;
    swing.legs_yaw = 10.0f;
    swing.torso_yaw = 30.0f;
    swing.pitch = 12.0f;
    swing.move_types = MOVE_IDLE_BIT;
    const SpineAim aim =
        compute_player_aim_pose(AimGame{}, swing, AimView{{20.0f, 50.0f, 0.0f}, 0x1}, BodyTilt{0.0f, 44.0f, 0, 0});
    // Worked from the state above: the torso is 30 - 10 in yaw and 12 in pitch, and the head is
    // the view minus the body, 20 - 12 and 50 - 30.
    const float tp = 12.0f, ty = 20.0f, hp = 8.0f, hy = 20.0f;
    EXPECT_EQ(aim.origin, (math::Vec3{0.0f, 0.0f, 44.0f}));
    EXPECT_EQ(aim.angles[0], (math::Vec3{0.0f, 10.0f, 0.0f}));  // the legs' yaw, kept without recentring
    EXPECT_EQ(aim.angles[1], (math::Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(aim.angles[2], (math::Vec3{0.2f * tp, 0.4f * ty, 0.0f}));
    EXPECT_EQ(aim.angles[3], (math::Vec3{0.3f * tp, 0.4f * ty, 0.0f}));
    EXPECT_EQ(aim.angles[4], (math::Vec3{0.5f * tp, 0.2f * ty, 0.0f}));
    EXPECT_EQ(aim.angles[5], (math::Vec3{0.3f * hp, 0.3f * hy, 0.0f}));
    EXPECT_EQ(aim.angles[6], (math::Vec3{0.7f * hp, 0.7f * hy, -0.0f}));

    // Without flag 0x1 the tag yaw is recentred on the view.
    const SpineAim recentred =
        compute_player_aim_pose(AimGame{}, swing, AimView{{20.0f, 50.0f, 0.0f}, 0}, BodyTilt{0.0f, 44.0f, 0, 0});
    // Legs at 10 less the view at 50.
    EXPECT_EQ(recentred.angles[0][1], -40.0f);
}

TEST(PlayerAim, LeanRollsTheBackAndHead) {
    const BodyTilt tilt{0.5f, 40.0f, 0.0f, 0.0f};
    // The eased lean is 0.75, which makes the base roll m 34.6875.
    const float l = (2.0f - 0.5f) * 0.5f;
    const float m = 50.0f * l * 0.925f;
    struct Case {
        AimGame game;
        bool f20;
        float w;  // the roll
        float t;  // the head's lean term
        float v;  // the sideways origin
    };
    // The lean is positive, so these rows pin the right-hand factors. The type 3 factors are all
    // different, which lets the result show which index was read: 2 and 6 without flag 0x20, 4 and
    // 8 with it.
    const Case cases[] = {
        {AimGame{0, false, {}}, false, m, m, -l},
        {AimGame{0, false, {}}, true, m * 1.5f, m * 1.5f, -l * 1.5f},
        {AimGame{1, false, {}}, false, m * 0.8f, m * 0.8f, -2.5f * l},
        {AimGame{1, false, {}}, true, m * 1.5f, m * 1.5f, -2.5f * l},
        {AimGame{2, false, {}}, false, 1.25f * m, 1.25f * m, -2.5f * l},
        {AimGame{2, false, {}}, true, m, m, -2.5f * l},
        {AimGame{3, false, {1, 2, 3, 4, 5, 6, 7, 8}}, false, m * 6.0f, m * 6.0f, -l * 2.0f},
        {AimGame{3, false, {1, 2, 3, 4, 5, 6, 7, 8}}, true, m * 8.0f, m * 8.0f, -l * 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.game.type} << " " << c.f20);
        // All torso and head differences are zero, so the lean is the sole source of roll.
        const SpineAim aim = pose_from_yaw_pitch(c.game, 0.0f, 0.0f, 0.0f, 0.0f, {}, false, 0.0f, false, c.f20, tilt);
        EXPECT_EQ(aim.origin, (math::Vec3{0.0f, c.v, 40.0f}));
        EXPECT_EQ(aim.angles[0][2], 50.0f * l * 0.075f);
        EXPECT_EQ(aim.angles[2][2], 0.5f * c.w);
        EXPECT_EQ(aim.angles[4][2], -0.6f * c.w);
        EXPECT_EQ(aim.angles[6][2], -0.3f * c.t);
    }
}

TEST(PlayerAim, ProneTurnsTheBackAndShiftsTheOrigin) {
    // No lean, so every shift and turn below comes from the tilts and the 90 degree torso yaw.
    const BodyTilt tilt{0.0f, 10.0f, 6.0f, 2.0f};
    const SpineAim aim = pose_from_yaw_pitch(AimGame{2, false, {}}, 5.0f, 90.0f, 0.0f, 0.0f,
                                             {1.0f, 0.0f, 0.0f}, false, 0.0f, true, false, tilt);
    EXPECT_EQ(aim.angles[0][0], 7.0f);  // the tag pitch takes tilt_a
    EXPECT_EQ(aim.angles[1][0], -4.0f);  // pelvis: tilt_b - tilt_a
    // The tilt difference 6 - 2 alone; with flag 0x40 the torso pitch of 5 goes entirely to
    // angles[4].
    EXPECT_EQ(aim.angles[2][0], 4.0f);
    EXPECT_EQ(aim.angles[4][0], 5.0f);
    EXPECT_EQ(aim.angles[4][1], 0.8f * 90.0f);
    EXPECT_NEAR(aim.origin[0], -24.0f, 1e-4f);  // cos 90° is about 0
    EXPECT_NEAR(aim.origin[1], -12.0f, 1e-4f);
    // Type 0 leaves the origin where the lean puts it.
    const SpineAim cod1 = pose_from_yaw_pitch(AimGame{0, false, {}}, 5.0f, 90.0f, 0.0f, 0.0f, {}, false, 0.0f,
                                              true, false, tilt);
    EXPECT_EQ(cod1.origin, (math::Vec3{0.0f, 0.0f, 10.0f}));
}

TEST(MountedAim, AViewBeyondTheSideFoldsBack) {
    // The mount yaw 120° from the view (0) folds to 60, on the grid.
    const MountView view{{0.0f, 0.0f, 0.0f}, false};
    const SpineAim aim = mounted_player_aim({0.0f, 120.0f, 0.0f}, 0, view, BodyTilt{});
    // The folded yaw passes through the grid before the head difference is taken, so the
    // expectation has to be quantised as well.
    const float folded = quantise_angle(60.0f);
    EXPECT_EQ(aim.angles[5][1], 0.3f * folded);
    EXPECT_EQ(aim.angles[6][1], 0.7f * folded);
    EXPECT_EQ(aim.angles[0], (math::Vec3{0.0f, 0.0f, 0.0f}));
    // Inside the side limit the mount yaw stands.
    const SpineAim inside = mounted_player_aim({0.0f, 70.0f, 0.0f}, 0, view, BodyTilt{});
    EXPECT_EQ(inside.angles[5][1], 0.3f * quantise_angle(70.0f));
    // On the mount its own angles are the view: nothing turns.
    const SpineAim on = mounted_player_aim({0.0f, 120.0f, 0.0f}, 0, MountView{{0.0f, 30.0f, 0.0f}, true}, BodyTilt{});
    // The fold angle is 0 here, but the yaw still goes through the grid. 120 degrees is not a grid
    // point, so a remainder of about -0.0018 is left, and the test expects that and not 0.
    EXPECT_EQ(on.angles[5][1], 0.3f * angle_diff3(math::Vec3{0.0f, quantise_angle(120.0f), 0.0f},
                                                 math::Vec3{0.0f, 120.0f, 0.0f})[1]);
    EXPECT_EQ(on.angles[2][1], 0.4f * 90.0f);  // the mount against the view record's own yaw
}

TEST(MoveFlags, EntityFlagBitsMoveToTheirPlaces) {
    EXPECT_EQ(move_flags_from_entity_flags((1U << 17) | (1U << 6)), 0x1U | 0x400U);
    struct Case {
        unsigned bit;
        std::uint32_t flag;
    };
    const Case cases[] = {{17, 0x1},   {2, 0x20},   {3, 0x40},     {6, 0x400},
                          {18, 0x200}, {19, 0x800}, {8, 0x4000},   {9, 0x8000}};
    std::uint32_t all = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(move_flags_from_entity_flags(1U << c.bit), c.flag) << c.bit;
        all |= 1U << c.bit;
    }
    // Sets every bit except the mapped ones, showing that unmapped entity flags are dropped.
    EXPECT_EQ(move_flags_from_entity_flags(~all), 0U);
}

TEST(MoveFlags, NamesGiveTheirBits) {
    // Names match in either letter case, and an unknown or partial name such as "stumble" gives 0
    // instead of a nearest match.
    EXPECT_EQ(movetype_bit("WALKPRONEBK"), 0x200U);
    EXPECT_EQ(movetype_bit("walkpronebkxxxxx"), 0U);  // 16 characters
    EXPECT_EQ(movetype_bit("climbdown"), 0x20000U);
    EXPECT_EQ(pain_bit("Stumble_Crouch_Backward"), 0x100U);
    EXPECT_EQ(pain_bit("flinch_backward"), 0x1U);
    EXPECT_EQ(pain_bit("stumble"), 0U);
}

// ---------------------------------------------------------------------------
// Swing.

constexpr std::uint32_t COD4_RULES = 0;  // g 0, f32/f64 arithmetic

// lean_yaw and mount_state keep their zero defaults, so the lean-adjusted yaw equals the view yaw
// in each swing test.
SwingInput view_at(float yaw, float pitch = 0.0f, std::uint32_t flags = 0) {
    SwingInput in;
    in.yaw = yaw;
    in.pitch = pitch;
    in.move_flags = flags;
    return in;
}

TEST(BodySwing, RunningSwingsEverythingEveryFrame) {
    for (std::uint32_t selector : {SWING_COD1, SWING_COD2, COD4_RULES}) {
        SCOPED_TRACE(selector);
        SwingState state;
        state.move_types = MOVE_WALK_BIT;
        // The same state is carried through all three frames, so the flags must hold after each
        // swing and not just after the first.
        for (int frame = 0; frame < 3; ++frame) {
            swing_body_angles(state, selector, view_at(100.0f + 100.0f * static_cast<float>(frame), 30.0f), 50.0f,
                              0.2f);
            EXPECT_TRUE(state.legs_swinging);
            EXPECT_TRUE(state.torso_swinging);
            EXPECT_TRUE(state.pitch_swinging);
        }
    }
}

TEST(BodySwing, StandingLegsKeepADeadZone) {
    struct Case {
        std::uint32_t selector;
        float yaw;
        bool swings;
    };
    // Each game is tried five degrees either side of its zone, 40 for CoD1 and CoD2 and 20 for
    // CoD4. All start at rest with the idle bit, since legs already swinging would have no zone.
    const Case cases[] = {
        {SWING_COD2, 35.0f, false}, {SWING_COD2, 45.0f, true}, {SWING_COD1, 35.0f, false},
        {SWING_COD1, 45.0f, true},  {COD4_RULES, 15.0f, false}, {COD4_RULES, 25.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.selector << " " << c.yaw);
        SwingState state;
        state.move_types = MOVE_IDLE_BIT;
        swing_body_angles(state, c.selector, view_at(c.yaw), 50.0f, 0.2f);
        EXPECT_EQ(state.legs_yaw != 0.0f, c.swings);
        EXPECT_EQ(state.legs_swinging, c.swings);
    }
}

TEST(BodySwing, TorsoAndLegsLagWithinTheirClamps) {
    // A frame of no time moves nothing but the clamp.
    struct Case {
        std::uint32_t selector;
        std::uint32_t flags;
        float torso_lag;
        float legs_lag;
    };
    // The CoD1 rows lag one degree less than the others because its margin of 1 comes off the
    // clamp. Flag 0x400 narrows the torso clamp to 45 and leaves the legs at 150.
    const Case cases[] = {
        {SWING_COD2, 0, 90.0f, 150.0f},
        {SWING_COD2, 0x400, 45.0f, 150.0f},
        {SWING_COD1, 0, 89.0f, 149.0f},
        {SWING_COD1, 0x400, 44.0f, 149.0f},
        {COD4_RULES, 0, 90.0f, 150.0f},
        {COD4_RULES | 0x10000, 0, 90.0f, 150.0f},  // extended arithmetic
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.selector << " " << c.flags);
        SwingState state;
        state.move_types = MOVE_IDLE_BIT;
        // Starting from yaw 0, a view at 170 exceeds both clamps, so each yaw is pulled forward
        // until it trails by exactly its limit.
        SwingInput in = view_at(170.0f, 0.0f, c.flags);
        swing_body_angles(state, c.selector, in, 0.0f, 0.2f);
        EXPECT_NEAR(math::angle_diff_f32(170.0f, state.torso_yaw), c.torso_lag, 0.01f);
        EXPECT_NEAR(math::angle_diff_f32(170.0f, state.legs_yaw), c.legs_lag, 0.01f);
    }
}

TEST(BodySwing, PitchFollowsAShareOfTheView) {
    // A long frame lands the pitch on its target.
    SwingState cod2;
    swing_body_angles(cod2, SWING_COD2, view_at(0.0f, 30.0f), 1000.0f, 0.2f);
    // 0.6 of 30 is 18, put on the grid because CoD2 swings in mode 2.
    EXPECT_EQ(cod2.pitch, quantise_angle(18.0f));
    SwingState cod4;
    swing_body_angles(cod4, COD4_RULES, view_at(0.0f, 30.0f), 1000.0f, 0.2f);
    // Twice the view pitch, and exact because mode 0 does not use the grid.
    EXPECT_EQ(cod4.pitch, 60.0f);
    SwingState down;
    // A view pitch of 330 counts as -30, so the target is -18, stored as about 342.
    swing_body_angles(down, SWING_COD2, view_at(0.0f, 330.0f), 1000.0f, 0.2f);
    EXPECT_EQ(down.pitch, math::angle_quantise_360(-18.0f));  // the swing keeps [0, 360)
}

}  // namespace
}  // namespace brov::game::anim
