/*
 * Runs the view motion, the recoil, the bobbed eye and the breath code on small hand-built scenes
 * and compares the results with values worked out beside them. Cases that need a weapon start from
 * `Scene`, change a few fields, call one step and read back what it returned or left in the state.
 * The recoil cases draw from a second random source in step with the first, so the expected
 * impulse comes from the same draws. The last cases rebuild the plain arithmetic and compare float
 * bit patterns, so a faster path has to round exactly as the plain one does.
 */
#include "game/cod2/view_motion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <numbers>
#include <vector>

#include "game/cod2/draws.h"
#include "math/game_random.h"
#include "math/math.h"
#include "math/x87.h"

namespace brov::game::cod2 {
namespace {

// A rifle with round numbers, so that expected values can be worked out by hand. Hip and aimed
// figures differ wherever a test must tell which set was read.
Cod2WeaponRecord ads_rifle() {
    Cod2WeaponRecord w;
    w.name = "rifle";
    Cod2WeaponViewParams& v = w.view;
    v.aim_down_sight = true;
    v.hip_sway = {5.0f, 6.0f, 0.5f, 0.5f, 0.2f, 0.2f};
    v.ads_sway = {2.0f, 8.0f, 0.25f, 0.25f, 0.1f, 0.1f};
    v.rot = {{{2, 3, 4}, {1, 1, 1}, {5, 5, 5}}};
    v.rot_min_speed = {10, 10, 10};
    v.pos_rot_rate = 5.0f;
    v.hip_idle_amount = 20.0f;
    v.hip_idle_speed = 1.0f;
    v.ads_idle_amount = 10.0f;
    v.ads_idle_speed = 1.0f;
    v.ads_bob_factor = 0.5f;
    v.ads_view_bob_mult = 0.25f;
    v.ads_aim_pitch = 1.5f;
    v.gun_max_pitch = 10.0f;
    v.gun_max_yaw = 10.0f;
    // Minimum and maximum are equal here (pitch 5 to 5, yaw 2 to 2), so the impulse is the same
    // whatever the random draws give. The closing 50 is the percentage used while the kick is
    // restricted; the hip set has 25.
    v.ads_kick = {800, 500, 15, 200, 5, 5, 2, 2, 50};
    v.hip_kick = {800, 500, 15, 200, 3, 3, 1, 1, 25};
    return w;
}

// Index 0 stays without a definition, 1 is the plain rifle and 2 the same rifle with a scope
// overlay. Tests that push another record get index 3, so adding one here would shift the indices
// they expect.
struct Scene {
    Cod2WeaponRecords weapons;
    Cod2PlayerState ps;
    ViewMotionClient client;
    Cod2ViewMotionState state;
    Scene() {
        weapons.records.resize(3);
        weapons.records[1] = ads_rifle();
        Cod2WeaponRecord scope = ads_rifle();
        scope.view.overlay = true;
        scope.adsOverlayReticle = 3;
        weapons.records[2] = scope;
        ps.viewangles = {10.0f, 30.0f, 0.0f};
        ps.viewHeightTarget = 60;
        ps.viewHeightCurrent = 60.0f;
        ps.velocity = {120.0f, 0.0f, 0.0f};
        ps.speed = 190;
        ps.bobCycle = 77;
        client.weapon = 1;
    }
};

// The first think of 50 ms gives the state non-zero values to keep. The view then turns by 10 and
// 30 degrees, so a sway step wrongly run at 0 ms would show up in `last_view`. The idle fields are
// left out of the comparison.
TEST(Cod2ViewMotion, RepeatedCommandTimeChangesNoSwayRotationOrKick) {
    Scene s;
    s.client.ads_frac = 0.5f;
    s.state.gun_kick_velocity = {100.0f, 40.0f};
    (void)update_view_motion(s.state, s.ps, s.client, s.weapons, 1000, 50);
    s.ps.viewangles = {20.0f, 60.0f, 0.0f};
    const Cod2ViewMotionState before = s.state;
    const std::array<float, 2> angles = update_view_motion(s.state, s.ps, s.client, s.weapons, 1000, 0);
    EXPECT_EQ(s.state.sway_angles, before.sway_angles);
    EXPECT_EQ(s.state.sway_offset, before.sway_offset);
    EXPECT_EQ(s.state.last_view, before.last_view);
    EXPECT_EQ(s.state.stance_rotation, before.stance_rotation);
    EXPECT_EQ(s.state.gun_kick_angles, before.gun_kick_angles);
    EXPECT_EQ(s.state.gun_kick_velocity, before.gun_kick_velocity);
    EXPECT_TRUE(std::isfinite(angles[0]) && std::isfinite(angles[1]));
}

// The waiting gun kick velocity must neither reach the angles nor be stepped for such a weapon,
// which is why it is read back unchanged at 100 and 40. The player moves at 120 throughout, yet
// the result is exactly the view.
TEST(Cod2ViewMotion, WithoutAimDownSightTheAnglesAreTheViewPlusKickAndBob) {
    Scene s;
    Cod2WeaponRecord hip = ads_rifle();
    hip.view.aim_down_sight = false;
    s.weapons.records[1] = hip;
    s.client.ads_frac = 0.0f;
    s.state.gun_kick_velocity = {100.0f, 40.0f};
    // No kick: exactly the view.
    EXPECT_EQ(update_view_motion(s.state, s.ps, s.client, s.weapons, 1000, 50), (std::array<float, 2>{10.0f, 30.0f}));
    EXPECT_EQ(s.state.gun_kick_velocity, (std::array<float, 2>{100.0f, 40.0f}));
    // A hurt kick 50 ms old pitches by its forward kick times the ramp.
    s.client.kick_time = 950;
    s.client.kick_forward = 4.0f;
    // The side kick is set so that the unchanged yaw of 30 proves it does not turn the weapon;
    // only the forward kick reaches the pitch.
    s.client.kick_side = 2.0f;
    // At 50 ms the ramp is half way: 0.5 x (2 - 0.5) = 0.75. A forward kick of 4 then adds 3
    // degrees, and the pitch goes from 10 to 13.
    const float e = 0.5f * (2.0f - 0.5f);
    EXPECT_EQ(update_view_motion(s.state, s.ps, s.client, s.weapons, 1000, 50),
              (std::array<float, 2>{e * 4.0f + 10.0f, 30.0f}));
    // Past 500 ms the view kick is over.
    EXPECT_EQ(update_view_motion(s.state, s.ps, s.client, s.weapons, 1500, 50), (std::array<float, 2>{10.0f, 30.0f}));
}

TEST(Cod2ViewMotion, ScopeFullyAimedReturnsTheViewAndKeepsTheSway) {
    Scene s;
    s.client.weapon = 2;
    s.client.ads_frac = 1.0f;
    s.ps.eFlags = 0x100;  // no view bob on a turret either
    (void)update_view_motion(s.state, s.ps, s.client, s.weapons, 1000, 50);
    // The view is at 10, 30 and the think lasted 50 ms, so zeros here mean that the sway step did
    // not run at all.
    EXPECT_EQ(s.state.last_view, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(update_view_motion(s.state, s.ps, s.client, s.weapons, 1050, 50), (std::array<float, 2>{10.0f, 30.0f}));
}

// Only bounds are checked: the angles must differ from the view, but by no more than 6 degrees on
// either axis. Half aim is used because at 0 or with a scope the offset is not read.
TEST(Cod2ViewMotion, AimedRifleLeavesTheViewLineByItsOffset) {
    Scene s;
    s.client.ads_frac = 0.5f;
    const std::array<float, 2> a = update_view_motion(s.state, s.ps, s.client, s.weapons, 1000, 50);
    EXPECT_NE(a, (std::array<float, 2>{10.0f, 30.0f}));
    EXPECT_NEAR(a[0], 10.0f, 6.0f);
    EXPECT_NEAR(a[1], 30.0f, 6.0f);
}

// The inputs cover both directions, the edge at 180, which stays positive, and the large values
// that take the remainder first. For example 131072 x 4 + 30 = 524318, and 1456 whole turns are
// 524160, which leaves 158. Both large inputs are exact in single precision, so equality can be
// asked for.
TEST(Cod2ViewMotion, WrapBringsTurnsIntoHalfCircles) {
    struct Case {
        float in, out;
    };
    for (const Case c : {Case{400.0f, 40.0f}, Case{-400.0f, -40.0f}, Case{180.0f, 180.0f}, Case{540.0f, 180.0f},
                         Case{360.0f * 1000.0f + 30.0f, 30.0f}, Case{131072.0f * 4.0f + 30.0f, 158.0f}, Case{INFINITY, 0.0f}, Case{NAN, 0.0f}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(wrap_angle_cod2(c.in), c.out);
    }
    // A 400-degree turn sways as a 40-degree one.
    Scene a;
    // Both scenes do one think at a zero view first, so that the turn that follows is the only
    // difference between the two.
    Scene b;
    a.ps.viewangles = {0, 0, 0};
    b.ps.viewangles = {0, 0, 0};
    (void)update_view_motion(a.state, a.ps, a.client, a.weapons, 1000, 50);
    (void)update_view_motion(b.state, b.ps, b.client, b.weapons, 1000, 50);
    a.ps.viewangles[1] = 400.0f;
    b.ps.viewangles[1] = 40.0f;
    (void)update_view_motion(a.state, a.ps, a.client, a.weapons, 1050, 50);
    (void)update_view_motion(b.state, b.ps, b.client, b.weapons, 1050, 50);
    EXPECT_EQ(a.state.sway_angles, b.state.sway_angles);
    EXPECT_EQ(a.state.sway_offset, b.state.sway_offset);
    // Without this, two states that had not swayed at all would pass the equalities above.
    EXPECT_NE(a.state.sway_angles[1], 0.0f);
}

// Quarter turns lie exactly on the grid (90 degrees is 16384 of 65536 steps), so they come back
// unchanged. 270 is step 49152, in the upper half, and returns as -90.
TEST(Cod2ViewMotion, ShortQuantizeKeepsTheGrid) {
    EXPECT_EQ(short_quantize_cod2(0.0f), 0.0f);
    EXPECT_EQ(short_quantize_cod2(90.0f), 90.0f);
    EXPECT_EQ(short_quantize_cod2(-90.0f), -90.0f);
    EXPECT_EQ(short_quantize_cod2(270.0f), -90.0f);
    EXPECT_EQ(short_quantize_cod2(NAN), 0.0f);
}

// Full aim selects the aimed kick of 5 and 2 rather than the hip kick of 3 and 1. Three shots
// before any think must add up to 15 and 6 in the velocity while the angles stay at 0, since only
// the spring step moves them.
TEST(Cod2ViewMotion, RecoilKicksAddBeforeTheNextSpringStep) {
    Scene s;
    s.client.ads_frac = 1.0f;
    level::SharedRandomCod2 random;
    // Built like `random`, so it yields the same sequence as long as it is drawn from equally
    // often: four times per shot, the first two thrown away.
    level::SharedRandomCod2 mirror;
    std::array<float, 2> expected{};
    for (int n = 0; n < 3; ++n) {
        add_recoil_kick(s.state, s.client, s.ps, s.weapons, random);
        (void)random_fraction_cod2(mirror);
        (void)random_fraction_cod2(mirror);
        const double u3 = random_fraction_cod2(mirror);
        const double u4 = random_fraction_cod2(mirror);
        expected[0] += static_cast<float>(5.0 + 0.0 * u3);
        expected[1] += static_cast<float>(2.0 + 0.0 * u4);
    }
    EXPECT_EQ(random.uses(), 12u);
    EXPECT_EQ(s.state.gun_kick_velocity, expected);
    EXPECT_EQ(s.state.gun_kick_angles, (std::array<float, 2>{0, 0}));
    // The restricted kick is the percentage of the aim.
    Cod2ViewMotionState reduced;
    // Any non-zero time restricts the kick: 50 percent of 5 and 2 leaves 2.5 and 1.
    s.client.restrict_kick_time = 1;
    add_recoil_kick(reduced, s.client, s.ps, s.weapons, random);
    EXPECT_EQ(reduced.gun_kick_velocity, (std::array<float, 2>{0.01f * 50.0f * 5.0f, 0.01f * 50.0f * 2.0f}));
    // The next think's spring steps take the impulses on.
    (void)update_view_motion(s.state, s.ps, s.client, s.weapons, 1000, 50);
    EXPECT_NE(s.state.gun_kick_velocity, expected);
}

// The aim fraction is 0, so the hip kick is read. With a pitch range of 1 to 3 the third draw
// decides: a draw of 0.5 would give 1 + 2 x 0.5 = 2.
TEST(Cod2ViewMotion, RecoilRangesDrawBetweenMinAndMax) {
    Scene s;
    Cod2WeaponRecord w = ads_rifle();
    w.view.hip_kick.pitch_min = 1.0f;
    w.view.hip_kick.pitch_max = 3.0f;
    s.weapons.records[1] = w;
    level::SharedRandomCod2 random;
    level::SharedRandomCod2 mirror;
    add_recoil_kick(s.state, s.client, s.ps, s.weapons, random);
    (void)next_game_random(mirror);
    (void)next_game_random(mirror);
    const double u3 = random_fraction_cod2(mirror);
    EXPECT_EQ(s.state.gun_kick_velocity[0], static_cast<float>(1.0 + 2.0 * u3));
}

// With no binoculars registered the index falls back to 0, which has no record, and the impulse is
// zero. The four draws are still made, so the shared source advances by the same amount whichever
// weapon fired.
TEST(Cod2ViewMotion, BinocularsWithoutABinocularsWeaponUseTheDefaults) {
    Scene s;
    s.ps.pm_flags = 0x20000;
    s.client.ads_frac = 1.0f;
    EXPECT_EQ(view_weapon_index(s.weapons, s.ps.pm_flags, 1, 0), 0);
    level::SharedRandomCod2 random;
    add_recoil_kick(s.state, s.client, s.ps, s.weapons, random);
    EXPECT_EQ(s.state.gun_kick_velocity, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(random.uses(), 4u);
    // With one registered, it is found.
    Cod2WeaponRecord bino;
    bino.weaponType = WEAPON_TYPE_BINOCULARS;
    s.weapons.records.push_back(bino);
    EXPECT_EQ(view_weapon_index(s.weapons, s.ps.pm_flags, 1, 0), 3);
    // Flag 0x10 selects the offhand index, here 2, over the held weapon 1.
    EXPECT_EQ(view_weapon_index(s.weapons, 0x10, 1, 2), 2);
}

// The first call starts close enough to rest to be snapped to exactly 0 on both values. In the
// second, 9.9 + 100 x 0.005 = 10.4 would pass the limit, so the angle is held at 10.
TEST(Cod2ViewMotion, GunKickSpringSettlesAtZero) {
    float x = 0.2f;
    float v = 0.5f;
    EXPECT_TRUE(gun_kick_spring(x, v, 0.005f, 10, 800, 500, 15, 200));
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(v, 0.0f);
    x = 9.9f;
    v = 100.0f;
    EXPECT_FALSE(gun_kick_spring(x, v, 0.005f, 10, 800, 500, 15, 200));
    EXPECT_EQ(x, 10.0f);
    EXPECT_LT(v, 0.0f);  // the outward speed was dropped, then the pull began
}

TEST(Cod2ViewMotion, BobbedEyeStandsAtTheViewHeight) {
    Cod2PlayerState ps;
    ps.origin = {100, 200, 300};
    ps.viewHeightCurrent = 60.0f;
    ps.viewHeightTarget = 60;
    const math::Vec3 still = bob_view_origin(ps, 1000);
    EXPECT_EQ(still, (math::Vec3{100, 200, 360}));
    ps.velocity = {200, 0, 0};
    ps.bobCycle = 64;
    const math::Vec3 moving = bob_view_origin(ps, 1000);
    EXPECT_NE(moving, still);
    // The height can move by at most 1.26: speed 200 x 0.007 = 1.4, times 0.75, times a wave that
    // cannot exceed 1.2.
    EXPECT_NEAR(moving[2], 360.0f, 2.0f);
    // On a ladder, no bob for 500 ms after a jump.
    ps.pm_flags = 0x20;
    // 200 ms before the given time, so inside the 500 ms window: the speed reads as 0 although the
    // velocity is still 200.
    ps.jumpTime = 800;
    EXPECT_EQ(bob_view_origin(ps, 1000), still);
}

TEST(Cod2HoldBreath, HeldPastTheHoldTimeEndsAndRecoversOnlyAtZero) {
    Scene s;
    s.client.weapon = 2;
    s.client.ads_frac = 1.0f;
    s.ps.holdBreathScale = 1.0f;
    std::int32_t held = 0;
    // The flag starts clear, so `held == 0` lets the first call through. From then on the loop
    // ends when the hold does, and the assertion inside stops it if that fails to happen.
    while ((s.ps.pm_flags & 0x4000) != 0 || held == 0) {
        update_hold_breath_cod2(s.ps, s.client, 0x8000, s.weapons, 50);
        held += 50;
        if (held == 50) {
            EXPECT_EQ(s.ps.pm_flags & 0x4000, 0x4000);
            EXPECT_LT(s.ps.holdBreathScale, 1.0f);
        }
        ASSERT_LE(held, 5000);
    }
    // Holding lasts 4500 ms; the step that reaches it still holds and the next one, the 91st, ends
    // it.
    EXPECT_EQ(held, 4550);
    // Equal to the hold time of 4500 ms plus the gasp time of 1000 ms.
    EXPECT_EQ(s.ps.holdBreathTimer, 5500);
    // Still pressing: no new breath while the timer runs down.
    float last = s.ps.holdBreathScale;
    // 5500 ms in steps of 50 takes 110 calls. These 109 leave 50, the next reaches 0 with the flag
    // still clear, and only the one after that begins a new hold.
    for (int n = 0; n < 109; ++n) {
        update_hold_breath_cod2(s.ps, s.client, 0x8000, s.weapons, 50);
        EXPECT_EQ(s.ps.pm_flags & 0x4000, 0);
        // The scale may still climb over the first 31 calls; after those it must not grow again.
        if (n > 30) {
            EXPECT_LE(s.ps.holdBreathScale, last);
        }
        last = s.ps.holdBreathScale;
    }
    EXPECT_EQ(s.ps.holdBreathTimer, 50);
    update_hold_breath_cod2(s.ps, s.client, 0x8000, s.weapons, 50);
    EXPECT_EQ(s.ps.holdBreathTimer, 0);
    EXPECT_EQ(s.ps.pm_flags & 0x4000, 0);
    update_hold_breath_cod2(s.ps, s.client, 0x8000, s.weapons, 50);
    EXPECT_EQ(s.ps.pm_flags & 0x4000, 0x4000);
}

TEST(Cod2HoldBreath, NotAScopeOrNotFullyAimedNeverHolds) {
    Scene s;
    s.client.ads_frac = 1.0f;  // weapon 1 has no overlay
    update_hold_breath_cod2(s.ps, s.client, 0x8000, s.weapons, 50);
    EXPECT_EQ(s.ps.pm_flags & 0x4000, 0);
    s.client.weapon = 2;
    // Just short of full aim is not enough, even with the scoped weapon.
    s.client.ads_frac = 0.99f;
    update_hold_breath_cod2(s.ps, s.client, 0x8000, s.weapons, 50);
    EXPECT_EQ(s.ps.pm_flags & 0x4000, 0);
}

// Starts in the middle of a hold, with the button pressed, to show that one call with a zero hold
// time clears the flag and timer and puts the scale straight back to 1.
TEST(Cod2HoldBreath, HoldTimeZeroPinsTheScale) {
    Scene s;
    s.client.weapon = 2;
    s.client.ads_frac = 1.0f;
    s.ps.pm_flags = 0x4000;
    s.ps.holdBreathScale = 0.3f;
    s.ps.holdBreathTimer = 700;
    Cod2BreathSettings none;
    none.hold_time = 0.0f;
    update_hold_breath_cod2(s.ps, s.client, 0x8000, s.weapons, 50, none);
    EXPECT_EQ(s.ps.holdBreathScale, 1.0f);
    EXPECT_EQ(s.ps.holdBreathTimer, 0);
    EXPECT_EQ(s.ps.pm_flags & 0x4000, 0);
}

TEST(Cod2HoldBreath, OnlyAScopedWeaponThatIsNoItemHoldsBreath) {
    Scene s;
    Cod2WeaponRecord item = *s.weapons.records[2];
    item.weaponClass = WEAPON_CLASS_ITEM;
    s.weapons.records.push_back(item);
    // Index 3 copies the scope and differs only in its class, so the class alone decides it. Index
    // 4 lies just past the end and -1 before the start; both must answer false.
    const struct {
        std::int32_t index;
        bool holds;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, false}, {4, false}, {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(weapon_holds_breath_cod2(s.weapons, c.index), c.holds);
    }
}

// The offset is worked out only where the weapon angles read it; every
// other think must leave the same state and angles as the plain steps,
// which work it out always. Seeded thinks over hip, aimed, scoped and
// default weapons, offhands, stances, kicks and repeated command times.
TEST(Cod2ViewMotion, SkippedOffsetLeavesTheStateAndAnglesOfThePlainSteps) {
    // Bits rather than values, because == takes 0.0 and -0.0 as equal and a NaN as unequal to
    // itself.
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    Scene scene;
    Cod2WeaponRecord hip = ads_rifle();
    hip.view.aim_down_sight = false;
    hip.view.hip_idle_amount = 30.0f;
    hip.view.hip_idle_speed = 1.5f;
    scene.weapons.records.push_back(hip);
    std::uint64_t seed = 0x5EED0392u;
    const auto next = [&seed] {
        // A 64-bit linear congruential step. The low bits of such a generator repeat after short
        // periods, so the top 31 are used; they also fit a signed 32-bit integer without turning
        // negative.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(seed >> 33);
    };
    const auto unit = [&next] { return static_cast<float>(next() % 10001) / 10000.0f; };
    std::size_t read = 0;
    std::size_t skipped = 0;
    for (int run = 0; run < 64; ++run) {
        // Both states live through all 40 thinks of a run, so a small difference in one think is
        // carried into the later ones.
        Cod2ViewMotionState fast;
        Cod2ViewMotionState plain;
        Cod2PlayerState ps = scene.ps;
        ViewMotionClient client;
        std::int32_t level_time = 1000 + static_cast<std::int32_t>(next() % 5000);
        for (int think = 0; think < 40; ++think) {
            SCOPED_TRACE(::testing::Message() << "run " << run << " think " << think);
            client.weapon = static_cast<std::int32_t>(next() % 5);  // 4: no record
            client.offhand = static_cast<std::int32_t>(next() % 4);
            const std::uint32_t pick = next() % 5;
            // The exact ends 0 and 1 take paths of their own and `unit` would seldom hit them, so
            // each gets about one think in five.
            client.ads_frac = pick == 0 ? 0.0f : pick == 1 ? 1.0f : unit();
            client.weaponstate = static_cast<std::int32_t>(next() % 8);
            // The start lies up to 599 ms back, so some kicks are already past their 500 ms. The
            // time is at least 1000, so a started kick cannot land on 0, which would mean none.
            client.kick_time = next() % 3 == 0 ? level_time - static_cast<std::int32_t>(next() % 600) : 0;
            client.kick_side = unit() * 4.0f - 2.0f;
            client.kick_forward = unit() * 4.0f - 2.0f;
            ps.pm_flags = (next() % 4 == 0 ? 0x10 : 0) | (next() % 8 == 0 ? 0x20 : 0);
            ps.eFlags = static_cast<std::int32_t>(next() % 3 == 0 ? 0x4 : next() % 3 == 0 ? 0x8 : 0);
            ps.viewangles = {unit() * 60.0f - 30.0f, unit() * 360.0f, unit() * 4.0f - 2.0f};
            ps.velocity = {unit() * 300.0f - 150.0f, unit() * 300.0f - 150.0f, unit() * 40.0f};
            ps.leanf = next() % 4 == 0 ? unit() - 0.5f : 0.0f;
            ps.bobCycle = static_cast<std::int32_t>(next());
            ps.viewHeightTarget = next() % 4 == 0 ? 11 : 60;
            const std::int32_t msec = next() % 6 == 0 ? 0 : static_cast<std::int32_t>(1 + next() % 60);
            level_time += msec;
            const Cod2WeaponRecord* held = scene.weapons.record(client.weapon);
            // Used only to count the two kinds of think; it does not change either call.
            const bool reads = held != nullptr && held->view.aim_down_sight && client.ads_frac != 0.0f &&
                               !held->view.overlay;
            ++(reads ? read : skipped);
            const std::array<float, 2> a =
                update_view_motion(fast, ps, client, scene.weapons, level_time, msec);
            const std::array<float, 2> b =
                update_view_motion_with(plain, ps, client, scene.weapons, level_time, msec, true);
            ASSERT_EQ(bits(a[0]), bits(b[0]));
            ASSERT_EQ(bits(a[1]), bits(b[1]));
            // Lists every field of the state. A field added to `Cod2ViewMotionState` must be added
            // here too, or a difference in it goes unseen.
            const auto state_bits = [&bits](const Cod2ViewMotionState& s) {
                std::vector<std::uint32_t> out;
                for (float v : s.last_view) out.push_back(bits(v));
                for (float v : s.sway_offset) out.push_back(bits(v));
                for (float v : s.sway_angles) out.push_back(bits(v));
                for (float v : s.stance_rotation) out.push_back(bits(v));
                out.push_back(bits(s.idle_factor));
                for (float v : s.gun_kick_angles) out.push_back(bits(v));
                for (float v : s.gun_kick_velocity) out.push_back(bits(v));
                out.push_back(static_cast<std::uint32_t>(s.idle_clock));
                return out;
            };
            ASSERT_EQ(state_bits(fast), state_bits(plain));
        }
    }
    // Both kinds of think were met.
    EXPECT_GT(read, 100u);
    // Out of 2560 thinks. If a change to the ranges above made one kind rare, the comparison would
    // prove little, and this fails instead.
    EXPECT_GT(skipped, 100u);
}

// The bob's phase and sines worked out where they are used, as the view
// motion and the bobbed eye did before they were kept per point of the
// cycle.
float plain_sin(float x) { return static_cast<float>(brov::math::sin(static_cast<double>(x))); }
// Each sine is narrowed to float before the sum, and the bit comparisons depend on that. At phi 0
// the result is 0 + 1 x 0.2 = 0.2.
float plain_wave(float phi) {
    return plain_sin(2.0f * phi) + plain_sin(4.0f * phi + static_cast<float>(std::numbers::pi / 2.0)) * 0.2f;
}

TEST(Cod2BobSines, EveryPointOfTheCycleHoldsTheSinesWorkedOutAtTheUse) {
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    std::vector<std::int32_t> cycles;
    for (std::int32_t k = 0; k < 1024; ++k) cycles.push_back(k);
    // Negative cycles go by their low 8 bits as well: -1 and -257 are point 255, -256 is point 0.
    for (std::int32_t k : {-1, -255, -256, -257, INT32_MIN, INT32_MAX, 0x12345678, -0x12345678})
        cycles.push_back(k);
    for (std::int32_t cycle : cycles) {
        SCOPED_TRACE(cycle);
        // Dividing by 255 puts point 0 at one full turn and point 255 at two, so the two ends of
        // the cycle meet at nearly the same sines.
        const double point = static_cast<double>(cycle & 0xFF);
        const auto phi = static_cast<float>(point / 255.0 * std::numbers::pi * 2.0 + 2.0 * std::numbers::pi);
        // The angle phase runs pi/4 plus a full turn ahead. Both terms are narrowed first and
        // added in this order; adding them up in double could change the last bit.
        const float phi2 =
            phi + static_cast<float>(std::numbers::pi / 4.0) + static_cast<float>(2.0 * std::numbers::pi);
        const Cod2BobSines& bob = bob_sines_cod2(cycle);
        EXPECT_EQ(bits(bob.phase), bits(phi));
        EXPECT_EQ(bits(bob.sin_phase), bits(plain_sin(phi)));
        EXPECT_EQ(bits(bob.wave_phase), bits(plain_wave(phi)));
        EXPECT_EQ(bits(bob.sin_angle_phase), bits(plain_sin(phi2)));
        EXPECT_EQ(bits(bob.sin_angle_phase_back), bits(plain_sin(phi2 - 0.4712389167638204f)));
        EXPECT_EQ(bits(bob.wave_angle_phase), bits(plain_wave(phi2)));
    }
}

TEST(Cod2BobSines, TheBobbedEyeReadsThePointOfItsCycle) {
    // A walking player at every point of the cycle: the eye moves with the
    // sines of that point alone.
    Cod2PlayerState ps;
    ps.origin = {10.0f, -20.0f, 5.0f};
    ps.viewHeightCurrent = 60.0f;
    ps.viewHeightTarget = 60;
    ps.velocity = {190.0f, 0.0f, 0.0f};
    ps.viewangles = {0.0f, 30.0f, 0.0f};
    const math::Axis axis = math::angles_to_axis(0.0f, 30.0f, 0.0f);
    for (std::int32_t cycle = 0; cycle < 256; ++cycle) {
        SCOPED_TRACE(cycle);
        // Adds 0, 256 or 512, which leaves the low 8 bits alone: cycle 5 becomes 517 and must
        // still read point 5.
        ps.bobCycle = cycle + 256 * (cycle % 3);
        const float point = static_cast<float>(static_cast<double>(cycle) / 255.0 * std::numbers::pi * 2.0 +
                                               2.0 * std::numbers::pi);
        const float t = view_speed_cod2(ps, 1000) * 0.007f;
        // At speed 190 the factor is 1.33, far below the cap of 8, which takes a speed of about
        // 1143 to reach.
        const float capped = static_cast<double>(t) > 8.000000476837158 ? 8.0f : t;
        const float side = plain_sin(point) * capped;
        const math::Vec3 eye = bob_view_origin(ps, 1000);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(eye[0]),
                  std::bit_cast<std::uint32_t>(ps.origin[0] + side * axis[1][0]));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(eye[1]),
                  std::bit_cast<std::uint32_t>(ps.origin[1] + side * axis[1][1]));
        // Float addition depends on its order, so the terms stand in the order that gives the same
        // bits: origin, view height, wave, then the sideways share.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(eye[2]),
                  std::bit_cast<std::uint32_t>(ps.origin[2] + ps.viewHeightCurrent +
                                               plain_wave(point) * 0.75f * capped + axis[1][2] * side));
    }
}

}  // namespace
}  // namespace brov::game::cod2
