/*
 * Checks the sway update by running single moves on a fresh state and comparing the returned aim
 * with the state left behind. A plain rifle, a scope built on top of it and a player looking at
 * pitch 10, yaw 90 serve as the base, and the tests change just the fields they are about. The
 * view bob and the angle normalisation keep no state, so they are called directly, the bob through
 * ratios between stances.
 */
#include "game/cod4/weapon_sway.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brov::game::cod4 {
namespace {

// A rifle with every sway part switched on.
SwayWeaponCod4 sway_rifle() {
    // Fields not set here stay zero, so the gun-kick spring and the aimed (ads) values do nothing
    // until a test fills them in.
    SwayWeaponCod4 w;
    w.swayMaxAngle = 4.0f;
    w.swayLerpSpeed = 6.0f;
    w.swayPitchScale = 0.1f;
    w.swayYawScale = 0.1f;
    w.swayHorizScale = 0.2f;
    w.swayVertScale = 0.2f;
    w.standRotP = 1.0f;
    w.standRotY = 2.0f;
    w.standRotR = 3.0f;
    w.standRotMinSpeed = 50.0f;
    w.posRotRate = 10.0f;
    w.hipIdleAmount = 30.0f;
    w.hipIdleSpeed = 1.0f;
    return w;
}

// A sniper: aims down its sight through an overlay.
SwayWeaponCod4 sway_scope() {
    SwayWeaponCod4 w = sway_rifle();
    w.aimDownSight = true;
    w.adsOverlayReticle = true;
    w.adsIdleAmount = 50.0f;
    w.adsIdleSpeed = 2.0f;
    return w;
}

// Pitch and yaw differ and are not zero, so a swapped or dropped axis shows in the result. A
// breath scale of 1 means breath is not held; tests that aim raise fWeaponPosFrac to 1 themselves.
PlayerStateCod4 sway_player() {
    PlayerStateCod4 ps;
    ps.viewangles = {10.0f, 90.0f, 0.0f};
    ps.viewHeightTarget = 60;
    ps.viewHeightCurrent = 60.0f;
    ps.speed = 190;
    ps.holdBreathScale = 1.0f;
    return ps;
}

TEST(WeaponSwayCod4, HipAimIsTheViewPlusTheKickAndTheTurnLagOnlyMovesTheState) {
    WeaponSwayState s;
    s.last_view = {10.0f, 80.0f, 0.0f};  // the view turned 10 degrees since
    // The kick is 1000 - 900 = 100 ms old, the age at which it has its full share, so the aim
    // pitch is 10 + 2 = 12.
    s.kick_time = 900;
    s.kick_pitch = 2.0f;
    const PlayerStateCod4 ps = sway_player();
    const AimAnglesCod4 aim = update_weapon_sway_cod4(s, ps, sway_rifle(), sway_rifle(), 1000, 50);
    EXPECT_EQ(aim, (AimAnglesCod4{12.0f, 90.0f}));
    // The lag behind the 10 degree turn must show up in the state although the aim yaw above is
    // exactly the view's 90.
    EXPECT_NE(s.sway_angles[1], 0.0f);
    EXPECT_NE(s.sway_position[0], 0.0f);
    // The view of this move is stored so that the next move measures its turn from here.
    EXPECT_EQ(s.last_view, (std::array<float, 3>{10.0f, 90.0f, 0.0f}));
}

TEST(WeaponSwayCod4, TheKickEasesInOverAHundredMillisecondsAndOutOverFourHundred) {
    struct Case {
        std::int32_t age;
        float share;
    };
    // The shares fit a curve, not a straight line: halfway in, at 50 ms, 1 - 0.5 * 0.5 = 0.75;
    // halfway out, at (300 - 100) / 400 = 0.5, 0.5 * 0.5 = 0.25. From 500 ms on nothing is left.
    for (const Case c : {Case{50, 0.75f}, Case{100, 1.0f}, Case{300, 0.25f}, Case{500, 0.0f}, Case{900, 0.0f}}) {
        SCOPED_TRACE(c.age);
        WeaponSwayState s;
        s.kick_time = 1000;
        s.kick_pitch = 4.0f;
        PlayerStateCod4 ps = sway_player();
        // With a zero view the aim is the kick alone, so the pitch can be compared with the share
        // directly.
        ps.viewangles = {0.0f, 0.0f, 0.0f};
        const AimAnglesCod4 aim = update_weapon_sway_cod4(s, ps, sway_rifle(), sway_rifle(), 1000 + c.age, 50);
        EXPECT_FLOAT_EQ(aim.pitch, 4.0f * c.share);
        EXPECT_EQ(aim.yaw, 0.0f);
    }
}

TEST(WeaponSwayCod4, AScopeHeldWithoutBreathHasNoIdleSwayAndItsFirstPhaseStandsStill) {
    for (const float breath : {0.0f, 1.0f}) {
        SCOPED_TRACE(breath);
        WeaponSwayState s;
        s.idle_factor = 1.0f;
        PlayerStateCod4 ps = sway_player();
        ps.fWeaponPosFrac = 1.0f;
        ps.holdBreathScale = breath;
        const AimAnglesCod4 aim = update_weapon_sway_cod4(s, ps, sway_scope(), sway_scope(), 1000, 50);
        // The second idle step adds 50 ms at the ADS speed 2; the first adds
        // as much again only while breath is not held.
        EXPECT_EQ(s.idle_phase, breath == 0.0f ? 100 : 200);
        if (breath == 0.0f) {
            // The phase has moved by 100 and the aim is still exactly the view: holding breath
            // takes away the size of the sway, not just its progress.
            EXPECT_EQ(aim, (AimAnglesCod4{10.0f, 90.0f}));
        } else {
            EXPECT_NE(aim, (AimAnglesCod4{10.0f, 90.0f}));
        }
    }
}

TEST(WeaponSwayCod4, NoTimeSkipsTheTurnSwayAndTheSpring) {
    SwayWeaponCod4 w = sway_rifle();
    w.aimDownSight = true;
    w.gunMaxPitch = 10.0f;
    w.gunMaxYaw = 10.0f;
    w.hipGunKickAccel = 100.0f;
    w.hipGunKickSpeedMax = 100.0f;
    // The 50 ms pass uses the same inputs and does change the state, which proves that the 0 ms
    // pass holds still because of the time and not for want of anything to do.
    for (const std::int32_t msec : {0, 50}) {
        SCOPED_TRACE(msec);
        WeaponSwayState s;
        s.last_view = {0.0f, 60.0f, 0.0f};
        s.gun_angles = {2.0f, -2.0f};
        s.gun_velocity = {5.0f, 0.0f};
        const PlayerStateCod4 ps = sway_player();
        (void)update_weapon_sway_cod4(s, ps, w, w, 1000, msec);
        if (msec == 0) {
            // The old view must survive a move without time; were it overwritten, the pending turn
            // of 10 and 30 degrees would be lost to the next move.
            EXPECT_EQ(s.last_view, (std::array<float, 3>{0.0f, 60.0f, 0.0f}));
            EXPECT_EQ(s.sway_angles, (std::array<float, 2>{}));
            EXPECT_EQ(s.gun_angles, (std::array<float, 2>{2.0f, -2.0f}));
            EXPECT_EQ(s.gun_velocity, (std::array<float, 2>{5.0f, 0.0f}));
        } else {
            EXPECT_EQ(s.last_view, (std::array<float, 3>{10.0f, 90.0f, 0.0f}));
            EXPECT_NE(s.gun_angles, (std::array<float, 2>{2.0f, -2.0f}));
        }
    }
}

TEST(WeaponSwayCod4, TheAimOfASightWithoutOverlayFollowsTheSwayedWeapon) {
    SwayWeaponCod4 w = sway_rifle();
    w.aimDownSight = true;
    w.adsAimPitch = 3.0f;
    WeaponSwayState s;
    // Equal to the current view, so no turn lag mixes into the aim and the sight's base pitch is
    // what moves it.
    s.last_view = {10.0f, 90.0f, 0.0f};
    PlayerStateCod4 ps = sway_player();
    ps.fWeaponPosFrac = 1.0f;
    const AimAnglesCod4 aim = update_weapon_sway_cod4(s, ps, w, w, 1000, 50);
    // The base pitch of the sight turns the aim away from the plain view.
    EXPECT_GT(std::fabs(aim.pitch - 10.0f), 1.0f);
    EXPECT_NEAR(aim.yaw, 90.0f, 1.0f);
}

TEST(WeaponSwayCod4, ViewBobAmplitudesFollowTheStance) {
    PlayerStateCod4 stand = sway_player();
    PlayerStateCod4 prone = stand;
    // The target view height picks the stance: 60 stands, 40 crouches and 11 is prone.
    prone.viewHeightTarget = 11;
    PlayerStateCod4 crouch = stand;
    crouch.viewHeightTarget = 40;
    PlayerStateCod4 sprint = stand;
    sprint.pm_flags = 0x8000;
    const std::array<double, 3> s = view_bob_cod4(stand, 0.0f, 100.0f);
    const std::array<double, 3> p = view_bob_cod4(prone, 0.0f, 100.0f);
    const std::array<double, 3> c = view_bob_cod4(crouch, 0.0f, 100.0f);
    const std::array<double, 3> r = view_bob_cod4(sprint, 0.0f, 100.0f);
    // The standing bob is the divisor of the ratios below, so it must not be zero.
    ASSERT_NE(s[0], 0.0);
    ASSERT_NE(s[1], 0.0);
    // Dividing by the standing value cancels the speed and the bob phase shared by the four
    // players and leaves the amplitudes: 0.005 prone against 0.007 standing for pitch.
    EXPECT_NEAR(p[0] / s[0], 0.005 / 0.007, 1e-5);
    EXPECT_NEAR(p[1] / s[1], 0.02 / 0.007, 1e-5);
    EXPECT_NEAR(c[0] / s[0], 0.0075 / 0.007, 1e-5);
    EXPECT_NEAR(c[1] / s[1], 0.0075 / 0.007, 1e-5);
    // Sprinting doubles the pitch amplitude, 0.014 against 0.007, while its yaw uses the same 0.02
    // as prone.
    EXPECT_NEAR(r[0] / s[0], 2.0, 1e-5);
    EXPECT_NEAR(r[1] / s[1], 0.02 / 0.007, 1e-5);
    // Past the cap the stance no longer matters.
    EXPECT_EQ(view_bob_cod4(stand, 0.0f, 1e6f)[0], view_bob_cod4(prone, 0.0f, 1e6f)[0]);
    EXPECT_EQ(view_bob_cod4(stand, 0.0f, 0.0f)[1], 0.0);
    // Aiming scales the bob toward the bob factor.
    PlayerStateCod4 aiming = stand;
    aiming.fWeaponPosFrac = 1.0f;
    EXPECT_DOUBLE_EQ(view_bob_cod4(aiming, 0.25f, 100.0f)[1], s[1] * 0.25);
}

TEST(WeaponSwayCod4, AnglesNormaliseToAHalfTurnAndNonFiniteOnesToZero) {
    struct Case {
        float in;
        float out;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Whole turns come off until the angle fits: 190 - 360 = -170 and 720.5 - 720 = 0.5. Exactly
    // 180 is already inside the range and keeps its sign.
    for (const Case c : {Case{190.0f, -170.0f}, Case{-190.0f, 170.0f}, Case{180.0f, 180.0f}, Case{720.5f, 0.5f},
                         Case{std::nanf(""), 0.0f}, Case{inf, 0.0f}, Case{-inf, 0.0f}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(normalize_180_sway_cod4(c.in), c.out);
    }
    // At this size neighbouring floats lie much further apart than 360, so taking off one turn
    // would change nothing; the test asks just for a result in range.
    for (const float huge : {1e30f, -1e30f, 3e38f}) {
        SCOPED_TRACE(huge);
        const float n = normalize_180_sway_cod4(huge);
        EXPECT_TRUE(n >= -180.0f && n <= 180.0f);
    }
}

TEST(WeaponSwayCod4, TheIdlePhaseSaturatesAndIgnoresNaN) {
    struct Case {
        float breath;
        float speed;
        std::int32_t phase;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Two saturated growths wrap the counter; NaN adds nothing.
    for (const Case c : {Case{1.0f, 1e30f, -2}, Case{std::nanf(""), 1e30f, 2147483647}, Case{1.0f, inf, -2},
                         Case{1.0f, -inf, 0}, Case{1.0f, std::nanf(""), 0}}) {
        SCOPED_TRACE(c.speed);
        WeaponSwayState s;
        PlayerStateCod4 ps = sway_player();
        ps.fWeaponPosFrac = 1.0f;
        ps.holdBreathScale = c.breath;
        SwayWeaponCod4 w = sway_scope();
        w.adsIdleSpeed = c.speed;
        (void)update_weapon_sway_cod4(s, ps, w, w, 1000, 50);
        // Two growths of 2147483647 sum to 4294967294, which wraps to -2. With -inf both saturate
        // at -2147483648 and their sum wraps to 0. A NaN breath drops only the first growth,
        // leaving a single 2147483647.
        EXPECT_EQ(s.idle_phase, c.phase);
    }
}

}  // namespace
}  // namespace brov::game::cod4
