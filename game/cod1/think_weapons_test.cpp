/*
 * Checks the weapon half of the client think from the outside in: first the pure calculations on a
 * bare player record, then whole frames run through `run_client_commands_cod1`. The early tests
 * set a few fields of a `playing` record, call one routine and compare with values worked out by
 * hand or by an independent formula, bit for bit where the rounding itself is the contract. The
 * later ones build a `Firing` level, let `EventSteps` report chosen move events in place of a real
 * move, and read the outcome from the level: temporary events, radius events, missiles, trigger
 * touches and the log. Protocols appear there as 1, 6 and 22, and in the player record as variants
 * 0, 1 and 2. A level's weapon table has to be in place before the shot, since the think reads it
 * while it runs.
 */
#include "game/cod1/think_weapons.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "base/keyvalue.h"
#include "engine/cvars.h"
#include "game/area/area_tree.h"
#include "game/cod1/bullet_targets_testing.h"
#include "game/cod1/frame.h"
#include "game/cod1/missile_flight.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/player_slot_testing.h"
#include "game/cod1/server_view_testing.h"
#include "game/cod1/sim_ops.h"
#include "game/cod1/think.h"
#include "game/cod1/think_testing.h"
#include "game/combat/missile.h"
#include "game/host/game_host.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/math.h"
#include "testing/log_capture.h"
#include "tools/fixtures/weapon_file.h"

namespace brov::game::cod1 {
namespace {

constexpr double PI = 3.14159265358979323846;

// Comparing the patterns is stricter than comparing floats: 0.0 and -0.0 count as different, and a
// NaN equals itself when its bits match. The kept sines have to repeat the worked-out ones
// exactly, so a tolerance would hide a change in the order of rounding.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// The sway's sines written out as the sway once computed them inline.
std::array<float, 3> idle_sines_inline(std::int32_t time) {
    // A 32-bit time fits a double exactly, so the product and the sine are worked in double and
    // the one rounding to float comes at the very end. Multiplying in single instead would lose
    // low bits of large times and change the answers.
    const double t = static_cast<double>(time);
    return {static_cast<float>(math::sin(0.0005 * t)), static_cast<float>(math::sin(0.0007 * t)),
            static_cast<float>(math::sin(0.001 * t))};
}

std::array<float, 4> bob_sines_inline(std::uint8_t cycle) {
    // The division by 255 is done in single and only then widened, and the rest is summed in
    // double from left to right; another order can change the last bit. Byte 0 gives 4.25 pi and
    // byte 255 gives 6.25 pi, one whole turn later.
    const double a = static_cast<double>(static_cast<float>(cycle) / 255.0f) * 2.0 * PI + PI / 4.0 + 4.0 * PI;
    return {static_cast<float>(math::sin(a)), static_cast<float>(math::sin(2.0 * a)),
            static_cast<float>(math::sin(4.0 * a + PI / 2.0)), static_cast<float>(math::sin(a - 0.15 * PI))};
}

// Frames of thinks as the pass asks: a run of players at one frame time,
// each with his own bob byte, the time sometimes going back (a new level)
// or jumping; every kept answer must be the inline one bit for bit.
TEST(SwaySines, KeptAnswersEqualTheSinesWorkedOutAtEveryAsk) {
    // The seed is constant and the generator's sequence is laid down by the standard, so a failing
    // frame and player named by the trace can be reached again on every run.
    std::mt19937 rng(124);
    std::int32_t time = 0;
    std::uint8_t cycles[16] = {};
    for (int frame = 0; frame < 600; ++frame) {
        // Of eight equally likely draws one jumps the clock, one sets it back by 0 to 4999 ms and
        // six advance it by an ordinary 50 ms frame. A kept answer that only noticed a growing
        // time would therefore be caught.
        switch (rng() % 8) {
            case 0:
                // The generator gives 32 unsigned bits and the cast keeps them all, so about half
                // of the jumps land on negative times.
                time = static_cast<std::int32_t>(rng());
                break;
            case 1:
                time -= static_cast<std::int32_t>(rng() % 5000);
                break;
            default:
                time += 50;
                break;
        }
        // All sixteen players ask at the same time value, so the first ask of a frame with a new
        // time has to work the sines out and the other fifteen exercise the kept answer.
        for (int player = 0; player < 16; ++player) {
            SCOPED_TRACE(::testing::Message()
                         << "frame " << frame << " player " << player << " time " << time);
            // Two times in three the byte moves on by 0 to 39, and the cast wraps it as the real
            // cycle does: 250 + 10 becomes 4. Players thus drift apart, and the bytes asked for
            // come back in no particular order.
            if (rng() % 3 != 0) cycles[player] = static_cast<std::uint8_t>(cycles[player] + rng() % 40);
            const std::array<float, 3> q = idle_sines_inline(time);
            // This is a reference into storage kept for the thread, unlike the fresh result below,
            // which is a value. It is read before another time is asked for; holding it across
            // such an ask could show the new time's sines.
            const IdleSwaySines& kept = idle_sway_sines_cod1(time);
            const IdleSwaySines fresh = idle_sway_sines_fresh_cod1(time);
            for (std::size_t i = 0; i < 3; ++i) {
                ASSERT_EQ(bits(kept.slow[i]), bits(q[i]));
                ASSERT_EQ(bits(fresh.slow[i]), bits(q[i]));
            }
            const std::array<float, 4> s = bob_sines_inline(cycles[player]);
            const BobSwaySines& bob = bob_sway_sines_cod1(cycles[player]);
            ASSERT_EQ(bits(bob.once), bits(s[0]));
            ASSERT_EQ(bits(bob.twice), bits(s[1]));
            ASSERT_EQ(bits(bob.four_times), bits(s[2]));
            ASSERT_EQ(bits(bob.behind), bits(s[3]));
        }
    }
}

TEST(SwaySines, EveryBobByteAndTheTimesAtTheEdgesOfTheRange) {
    // The counter is an int because a byte would wrap from 255 to 0 and the loop would never end.
    // The cast below makes the byte.
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        const auto cycle = static_cast<std::uint8_t>(c);
        const std::array<float, 4> s = bob_sines_inline(cycle);
        const BobSwaySines& bob = bob_sway_sines_cod1(cycle);
        EXPECT_EQ(bits(bob.once), bits(s[0]));
        EXPECT_EQ(bits(bob.twice), bits(s[1]));
        EXPECT_EQ(bits(bob.four_times), bits(s[2]));
        EXPECT_EQ(bits(bob.behind), bits(s[3]));
    }
    // The smallest value is spelled as a subtraction because 2147483648 does not fit an int
    // literal. The closing pair of zeros matters: the first follows another time and must replace
    // the kept sines, the second must be answered from them.
    for (const std::int32_t time : {0, 1, -1, 2147483647, -2147483647 - 1, 0, 0}) {
        SCOPED_TRACE(time);
        const std::array<float, 3> q = idle_sines_inline(time);
        const IdleSwaySines& kept = idle_sway_sines_cod1(time);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(bits(kept.slow[i]), bits(q[i]));
    }
}

namespace wp = game::weapon;
using game::cod1::MoveEvent;

// Named apart from the move tests' own, which a unity batch may hold too.
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float INF_F = std::numeric_limits<float>::infinity();

// The keys travel through weapon file text and the real parser instead of being set on the
// definition. Keys a test leaves out therefore get the same defaults as in a loaded weapon file,
// and key names and number parsing are exercised along the way.
wp::WeaponDef keys_def_of(const tools::WeaponKeys& keys) {
    return wp::build_weapon_def(parse_keyvalue_file(tools::weapon_file_text(keys)));
}

// A table whose slot 1 holds `def`, with its ammunition and clip indexes.
wp::WeaponTable table_of(const wp::WeaponDef& def) {
    // Slot 0 stays empty, because weapon number 0 means no weapon. Building the table comes after
    // the definition is stored, since that step assigns the ammunition and clip indexes; a test
    // that wants a bad index has to overwrite it on the returned table.
    wp::WeaponTable table(2);
    table[1] = def;
    wp::build_weapon_table(table);
    return table;
}

// Only the variant and the life state are set. The life state is needed because the aim update
// ignores a player who is not playing; the rest keeps its defaults, so each test states just the
// fields its case depends on.
PlayerCod1 playing(std::uint8_t variant) {
    PlayerCod1 p;
    p.move.ps.variant = variant;
    p.move.life_state = LifeState::Playing;
    return p;
}

// ---------------------------------------------------------------------------
// Eye point.

TEST(EyePosition, ProtocolOneTruncatesTheOrigin) {
    PlayerCod1 p = playing(0);
    // The negative y tells truncation from rounding down: -3.2 becomes -3, not -4. For z the
    // origin gives 5, and 5 + 60 = 65.
    p.move.ps.origin = {10.7f, -3.2f, 5.9f};
    p.move.ps.view_height_current = 60.0f;
    EXPECT_EQ(eye_position_cod1(p), (math::Vec3{10, -3, 65}));
}

TEST(EyePosition, UnitedOffensiveVehicleUsesItsOwnHeight) {
    // The link alone puts the player on a vehicle, whatever it holds. The height is then 3 + 28 =
    // 31 and the current view height of 60 is ignored; with the same link under variant 1 it
    // counts again and gives 63.
    PlayerCod1 p = playing(2);
    p.move.ps.origin = {1, 2, 3};
    p.move.ps.view_height_current = 60.0f;
    p.vehicle_link = VehicleLinkCod1{};
    EXPECT_EQ(eye_position_cod1(p), (math::Vec3{1, 2, 31}));
    p.move.ps.variant = 1;  // only United Offensive rides
    EXPECT_EQ(eye_position_cod1(p), (math::Vec3{1, 2, 63}));
}

TEST(EyePosition, ProneSightsLookForwardAsFarAsTheTraceLets) {
    PlayerCod1 p = playing(2);
    p.move.ps.origin = {0, 0, 0};
    p.move.ps.view_height_current = 11.0f;
    p.move.ps.prone_direction = 0.0f;
    // The look forward needs the sights and the prone view flag together under variant 2. The
    // stance field is left at its default here, so it is the flag that counts, not the stance.
    p.sight_aiming = true;
    p.think.aim.prone_view = 1;
    std::vector<std::pair<math::Vec3, math::Vec3>> traced;
    // A wall 10 units ahead stops the 8-unit box at x = 2.
    const EyeTrace wall = [&](const math::Vec3& start, const math::Vec3& end) -> std::optional<math::Vec3> {
        // Each call is recorded so that the test can also show when no trace is made: the list
        // must still hold one entry after the later calls that pass no trace or do not aim.
        traced.emplace_back(start, end);
        return math::Vec3{std::min(end[0], start[0] + 2.0f), end[1], end[2]};
    };
    // The eye starts at height 11 and asks for a trace of the full 19 units along the prone
    // direction, which is +x here. The end point the trace gives back becomes the eye, so it stops
    // at x = 2 instead of 19.
    EXPECT_EQ(eye_position_cod1(p, &wall), (math::Vec3{2, 0, 11}));
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0].first, (math::Vec3{0, 0, 11}));
    EXPECT_EQ(traced[0].second, (math::Vec3{19, 0, 11}));
    // Started in solid: the eye stays.
    const EyeTrace solid = [](const math::Vec3&, const math::Vec3&) { return std::optional<math::Vec3>{}; };
    EXPECT_EQ(eye_position_cod1(p, &solid), (math::Vec3{0, 0, 11}));
    // Without trace inputs, or not aiming, nothing is traced.
    EXPECT_EQ(eye_position_cod1(p), (math::Vec3{0, 0, 11}));
    p.sight_aiming = false;
    EXPECT_EQ(eye_position_cod1(p, &wall), (math::Vec3{0, 0, 11}));
    EXPECT_EQ(traced.size(), 1u);
}

TEST(EyePosition, TurretUserGetsNoLeanAndNoBob) {
    PlayerCod1 p = playing(1);
    p.move.ps.origin = {5, 5, 5};
    p.move.ps.view_height_current = 60.0f;
    p.move.ps.leanf = 0.5f;
    p.move.ps.velocity = {200, 0, 0};
    p.move.ps.bob_cycle = 40;
    // The free eye must differ from the plain one first. If lean and bob had no effect with these
    // values, the turret check below would pass without showing that the turret suppresses them.
    const math::Vec3 free = eye_position_cod1(p);
    EXPECT_NE(free, (math::Vec3{5, 5, 65}));
    p.turret_index = 2;
    EXPECT_EQ(eye_position_cod1(p), (math::Vec3{5, 5, 65}));
}

TEST(EyePosition, NeverBelowEightAboveTheOrigin) {
    PlayerCod1 p = playing(1);
    p.move.ps.origin = {0, 0, 100};
    // A height of 2 would put the eye at 102, so the floor of origin plus 8 raises it to 108. At
    // 11 the eye is already above the floor, and 111 must come through unchanged.
    p.move.ps.view_height_current = 2.0f;
    EXPECT_EQ(eye_position_cod1(p)[2], 108.0f);
    p.move.ps.view_height_current = 11.0f;
    EXPECT_EQ(eye_position_cod1(p)[2], 111.0f);
}

TEST(EyeBob, AtRestThereIsNoBobAndMovingItFollowsTheCycle) {
    PlayerCod1 p = playing(1);
    const math::Vec3 eye{1, 2, 3};
    // The cycle is set while the velocity is still zero, which shows that the speed and not the
    // cycle decides whether there is a bob at all.
    p.move.ps.bob_cycle = 64;
    EXPECT_EQ(eye_bob_offset(p, eye), eye);
    // Facing +x, the sideways bob runs along -y.
    p.move.ps.velocity = {100, 0, 0};
    const math::Vec3 moved = eye_bob_offset(p, eye);
    EXPECT_EQ(moved[0], 1.0f);
    // The amplitude is the speed times 0.007, at most 8. At speed 100 it is 0.7, and byte 64 lies
    // close to a quarter turn where the sine is almost 1, so y goes from 2 to about 1.3. At speed
    // 100000 the product is 700, the cap gives 8, and y ends near -6.
    const float e = std::min(100.0f * 0.007f, 8.0f);
    const double phase = static_cast<float>(2.0 * 3.14159265358979323846 +
                                            2.0 * static_cast<double>(64.0f / 255.0f * 3.14159265f));
    EXPECT_NEAR(moved[1], 2.0 - e * std::sin(phase), 1e-5);
    // The cap holds the amplitude.
    p.move.ps.velocity = {100000, 0, 0};
    EXPECT_NEAR(eye_bob_offset(p, eye)[1], 2.0 - 8.0 * std::sin(phase), 1e-4);
}

// ---------------------------------------------------------------------------
// Stance blend and spread.

wp::WeaponDef spread_weapon() {
    // The three stance minima are all different, so a result shows at once which stance was
    // picked, and halfway values such as 3 or 1.5 show which pair was blended.
    return keys_def_of({{"hipSpreadStandMin", "4"},
                   {"hipSpreadDuckedMin", "2"},
                   {"hipSpreadProneMin", "1"},
                   {"hipSpreadMax", "10"},
                   {"adsSpread", "0.5"}});
}

TEST(StanceLerp, BlendsOverTheStanceChange) {
    const wp::WeaponDef def = spread_weapon();
    struct Case {
        const char* what;
        float target;
        std::uint8_t down, fast;
        std::int32_t elapsed;
        float value, start;
    };
    // The target height and the direction pick the pair and the duration. Going down to 40 blends
    // 4 to 2 over 100 ms when fast and 150 ms when slow; rising to 40 blends 1 to 2 over 400 ms;
    // rising to 60 blends 2 to 4 over 200 ms. Slow and down to 11, the blend from 2 to 1 is half
    // done at 200 ms. The fraction is held between 0 and 1, so -50 ms gives the start value and
    // 100000 ms the end value.
    for (const Case& c : {
             Case{"crouching down, fast, done", 40, 1, 1, 100, 2, 4},
             Case{"crouching down, fast, halfway", 40, 1, 1, 50, 3, 4},
             Case{"crouching down, slow, not yet", 40, 1, 0, 100, 4.0f - 2.0f * (100.0f / 150.0f), 4},
             Case{"crouching down, slow, done", 40, 1, 0, 150, 2, 4},
             Case{"prone to crouch, halfway", 40, 0, 0, 200, 1.5f, 1},
             Case{"prone to crouch, done", 40, 0, 0, 400, 2, 1},
             Case{"to prone, fast", 11, 1, 1, 200, 1, 2},
             Case{"to prone, slow, halfway", 11, 1, 0, 200, 1.5f, 2},
             Case{"to stand", 60, 0, 0, 100, 3, 2},
             Case{"before the start", 60, 0, 0, -50, 2, 2},
             Case{"long after", 60, 0, 0, 100000, 4, 2},
         }) {
        SCOPED_TRACE(c.what);
        ViewHeightBlend b;
        b.active = 1;
        // The current height has to differ from every target in the table, because a blend whose
        // height has reached its target counts as finished and the stance flags would choose the
        // value instead.
        b.current = 50.0f;
        b.target = c.target;
        b.down = c.down;
        b.fast = c.fast;
        b.elapsed_ms = c.elapsed;
        const auto [value, start] = stance_lerp_value(def, b);
        EXPECT_FLOAT_EQ(value, c.value);
        EXPECT_EQ(start, c.start);
    }
}

TEST(StanceLerp, WithoutALerpTheStanceChooses) {
    const wp::WeaponDef def = spread_weapon();
    // A default record has no blend and neither flag, which reads as standing. The flags are then
    // added without clearing the earlier ones: with both set, prone decides the value 1, while the
    // start value is the crouched 2.
    ViewHeightBlend b;
    EXPECT_EQ(stance_lerp_value(def, b), (std::pair<float, float>{4, 4}));
    b.ducked = 1;
    EXPECT_EQ(stance_lerp_value(def, b), (std::pair<float, float>{2, 2}));
    b.prone = 1;
    EXPECT_EQ(stance_lerp_value(def, b), (std::pair<float, float>{1, 2}));
    // A lerp that has arrived counts as none.
    b.active = 1;
    b.current = b.target = 40.0f;
    EXPECT_EQ(stance_lerp_value(def, b), (std::pair<float, float>{1, 2}));
}

TEST(StanceLerp, TheRecordReadsThePlayer) {
    PlayerCod1 p = playing(1);
    p.move.ps.view_height_lerp = true;
    p.move.ps.view_height_lerp_ms = 30;
    p.move.ps.view_height_current = 50.0f;
    p.move.ps.view_height_lerp_target = 40.0f;
    p.move.ps.view_height_lerp_down = true;
    p.move.ps.fast_stance_change = true;
    p.move.ps.stance = world::Stance::Crouch;
    // The elapsed time is the blend's own 30 ms plus the 1000 - 950 = 50 ms by which the game is
    // ahead of the player's command, so 80. Leaving out either part would make the spread lag
    // behind the view.
    const ViewHeightBlend b = view_height_blend_record(p, 1000, 950);
    EXPECT_EQ(b.active, 1);
    EXPECT_EQ(b.elapsed_ms, 80);
    EXPECT_EQ(b.current, 50.0f);
    EXPECT_EQ(b.target, 40.0f);
    EXPECT_EQ(b.prone, 0);
    EXPECT_EQ(b.down, 1);
    EXPECT_EQ(b.fast, 1);
}

// The angle between two vectors in degrees, from the cross product's length
// so that small angles keep their precision.
double angle_between(const math::Vec3& a, const math::Vec3& b) {
    // Everything is widened to double before the products. The arc tangent takes the ratio of the
    // cross length to the dot product, so neither vector needs to have unit length.
    const double ax = a[0], ay = a[1], az = a[2], bx = b[0], by = b[1], bz = b[2];
    const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), ax * bx + ay * by + az * bz) * 180.0 /
           3.14159265358979323846;
}

TEST(SpreadDirection, ConeAndCentre) {
    const wp::WeaponDef def = spread_weapon();
    for (const std::uint8_t variant : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
        SCOPED_TRACE(int{variant});
        PlayerCod1 p = playing(variant);
        p.move.ps.view_height_current = 60.0f;
        // A disc offset of (0, 0) must leave the forward vector untouched to the last bit, which
        // is why the comparison is exact here and only approximate for the cones below. The
        // default blend record stands for a standing player with no stance change.
        const SpreadShot centre = spread_direction_cod1(p, def, false, {}, {0, 0}, 0, 0);
        EXPECT_EQ(centre.forward, (math::Vec3{1, 0, 0}));
        EXPECT_EQ(centre.direction, centre.forward);
        EXPECT_EQ(centre.eye, (math::Vec3{0, 0, 60}));
        // Fraction 0 and aimed: the cone is adsSpread; at the hip the stand minimum.
        const SpreadShot aimed = spread_direction_cod1(p, def, true, {}, {-30, 45}, 1, 0);
        EXPECT_NEAR(angle_between(aimed.direction, aimed.forward), 0.5, 1e-4);
        const SpreadShot hip = spread_direction_cod1(p, def, false, {}, {-30, 45}, 0, 1);
        EXPECT_NEAR(angle_between(hip.direction, hip.forward), 4.0, 1e-4);
        // A full spread fraction reaches hipSpreadMax.
        p.move.ps.aim_spread_scale = 255.0f;
        const SpreadShot wide = spread_direction_cod1(p, def, false, {}, {10, 100}, 0, -1);
        EXPECT_NEAR(angle_between(wide.direction, wide.forward), 10.0, 1e-4);
    }
}

TEST(SpreadDirection, VariantsRoundTheirOwnWay) {
    const wp::WeaponDef def = spread_weapon();
    PlayerCod1 single = playing(1);
    PlayerCod1 dbl = playing(0);
    // Protocol 1 sums in double and rounds once; the others round every
    // partial sum, so over many offsets some components differ by an ulp.
    int differing = 0;
    for (int i = 0; i < 200; ++i) {
        // The 200 points form a grid: x goes through 20 values from -0.5 to 0.45, and the integer
        // division in y gives 10 rows from -0.45 to 0.45. Point 43 is x = 3/20 - 0.5 = -0.35 and y
        // = 2/10 - 0.45 = -0.25.
        const float x = static_cast<float>(i % 20) / 20.0f - 0.5f;
        const float y = static_cast<float>(i / 20) / 10.0f - 0.45f;
        const std::array<float, 2> aim{static_cast<float>(i) * 0.37f - 30.0f, static_cast<float>(i) * 1.7f};
        const SpreadShot a = spread_direction_cod1(single, def, false, {}, aim, x, y);
        const SpreadShot b = spread_direction_cod1(dbl, def, false, {}, aim, x, y);
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(a.direction[c], b.direction[c], 1e-6);
            // The comparison adds 1 for each component that is not exactly equal. The sum has to
            // end above 0, so the test fails if the variants are ever merged into one way of
            // rounding, although every single difference stays within the tolerance.
            differing += a.direction[c] != b.direction[c];
        }
    }
    EXPECT_GT(differing, 0);
}

// The fire direction's bits under each rounding, worked out from the
// formulas away from this code: a standing hip shot of a 4-degree spread.
TEST(SpreadDirection, EachVariantGivesItsOwnBits) {
    const wp::WeaponDef def = spread_weapon();
    struct Case {
        float pitch, yaw, x, y;
        std::array<std::uint32_t, 3> double_sum;   // protocol 1
        std::array<std::uint32_t, 3> single_sums;  // protocols 6 and 22
    };
    // The rows are points 1, 3, 4 and 5 of the grid in the test above, chosen where the two
    // roundings part. In each row at least one component differs by one in the last place, so
    // swapping the two ways of summing cannot pass.
    const Case cases[] = {
        {-29.6299991607666f, 1.7000000476837158f, -0.45f, -0.45f,
         {0x3f61f1e1, 0x3d6c1cd0, 0x3eeee3f6}, {0x3f61f1e0, 0x3d6c1cd0, 0x3eeee3f6}},
        {-28.889999389648438f, 5.100000381469727f, -0.35f, -0.45f,
         {0x3f626491, 0x3dd3ec4a, 0x3ee91235}, {0x3f626492, 0x3dd3ec4b, 0x3ee91235}},
        {-28.520000457763672f, 6.800000190734863f, -0.3f, -0.45f,
         {0x3f625fac, 0x3e01978b, 0x3ee6244a}, {0x3f625fac, 0x3e01978c, 0x3ee6244b}},
        {-28.149999618530273f, 8.5f, -0.25f, -0.45f,
         {0x3f6230c9, 0x3e194e55, 0x3ee33315}, {0x3f6230c9, 0x3e194e55, 0x3ee33314}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pitch << " " << c.yaw);
        for (const std::uint8_t variant : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
            SCOPED_TRACE(int{variant});
            const SpreadShot shot = spread_direction_cod1(playing(variant), def, false, {}, {c.pitch, c.yaw}, c.x, c.y);
            // Variant 0 alone sums in double. Variants 1 and 2 share the second column and must
            // agree with each other to the bit.
            const std::array<std::uint32_t, 3> want = variant == 0 ? c.double_sum : c.single_sums;
            for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(std::bit_cast<std::uint32_t>(shot.direction[k]), want[k]) << k;
        }
    }
}

TEST(ProneViewAngles, OnlyAProneFootSoldierIsHeld) {
    PlayerCod1 p = playing(1);
    p.move.ps.prone_direction = 0.0f;
    p.move.ps.prone_torso_pitch = 0.0f;
    // With the body lying along yaw 0, a view turned by 90 degrees is beyond what a prone player
    // may reach. The same angles are asked for in every step, so only the stance, turret or
    // vehicle can explain a different result.
    const math::Vec3 wide{0, 90, 0};
    EXPECT_EQ(prone_view_angles(p, wide), wide);
    p.move.ps.stance = world::Stance::Prone;
    EXPECT_NE(prone_view_angles(p, wide), wide);
    p.turret_index = 1;
    EXPECT_EQ(prone_view_angles(p, wide), wide);
    // The turret has to be cleared before the vehicle is linked. Otherwise the turret would still
    // let the angles pass and the vehicle's own exemption would go unchecked.
    p.turret_index = NO_TURRET_INDEX;
    p.vehicle_link = VehicleLinkCod1{};
    EXPECT_EQ(prone_view_angles(p, wide), wide);
}

// ---------------------------------------------------------------------------
// Aim angles and sway.

wp::WeaponDef aimed_rifle() {
    // The hip and sight values are equal, so the spring behaves the same at any sight fraction.
    // `aimDownSight` is needed because the gun kick skips a definition without it, and the
    // 5-degree limits are what the clamp test runs into.
    return keys_def_of({{"aimDownSight", "1"},
                   {"hipGunKickAccel", "400"},
                   {"adsGunKickAccel", "400"},
                   {"hipGunKickSpeedMax", "100"},
                   {"adsGunKickSpeedMax", "100"},
                   {"hipGunKickSpeedDecay", "10"},
                   {"adsGunKickSpeedDecay", "10"},
                   {"hipGunKickStaticDecay", "20"},
                   {"adsGunKickStaticDecay", "20"},
                   {"gunMaxPitch", "5"},
                   {"gunMaxYaw", "5"}});
}

TEST(WeaponAim, WithoutAWeaponTheDefaultDefinitionIdles) {
    PlayerCod1 p = playing(1);
    p.think.aim.kick_pitch = 1.0f;
    p.think.aim.kick_pitch_velocity = 5.0f;
    const math::Vec3 view{10, 20, 0};
    const std::int32_t time = 4321;
    // Not aimed down a sight, the aim is the view: the sway only turns an
    // aimed gun.
    update_weapon_aim_cod1(p, view, 200, time, {});
    EXPECT_EQ(p.think.aim.angles, (std::array<float, 2>{10, 20}));
    EXPECT_EQ(p.think.aim.offset, (std::array<float, 2>{0, 0}));
    // No gun kick without a definition.
    EXPECT_EQ(p.think.aim.kick_pitch, 1.0f);
    EXPECT_EQ(p.think.aim.kick_pitch_velocity, 5.0f);
    // The idle factor rose by 0.1 over 200 ms.
    EXPECT_FLOAT_EQ(p.think.aim.idle_factor, 0.1f);
    // The default definition idles with 80 for its 0: the next 200 ms bring
    // the factor to 0.2.
    const WeaponAimInputs inputs{nullptr, view, 200, time, 1.0f};
    // This call changes the player as well: a second 200 ms raises the idle factor from 0.1 to
    // 0.2. The idle amount is then 80 x 0.2 = 16, scaled by 0.01 for pitch and yaw and by 0.04 for
    // roll, each axis following a sine of its own rate.
    const math::Vec3 sway = weapon_sway_offsets(p, wp::default_weapon_def(), inputs);
    EXPECT_NEAR(sway[0], 16.0 * 0.01 * std::sin(0.001 * time), 1e-5);
    EXPECT_NEAR(sway[1], 16.0 * 0.01 * std::sin(0.0007 * time), 1e-5);
    EXPECT_NEAR(sway[2], 16.0 * 0.04 * std::sin(0.0005 * time), 1e-5);
    // A weapon that aims down its sight keeps its idle of 0.
    PlayerCod1 q = playing(1);
    const math::Vec3 still = weapon_sway_offsets(q, keys_def_of({{"aimDownSight", "1"}}), inputs);
    EXPECT_EQ(still, (math::Vec3{0, 0, 0}));
}

TEST(WeaponAim, AimedTheSwayTurnsTheGun) {
    const wp::WeaponTable table = table_of(keys_def_of({{"aimDownSight", "1"}, {"adsIdleAmount", "100"}}));
    PlayerCod1 p = playing(1);
    p.move.ps.weapon = 1;
    p.move.ps.weapon_pos_frac = 1.0f;
    p.move.ps.stance = world::Stance::Stand;
    const math::Vec3 view{0, 90, 0};
    update_weapon_aim_cod1(p, view, 200, 1000, table);
    // From a factor of 0, 200 ms give 0.1, and 100 x 0.1 = 10. At time 1000 the pitch moves by 10
    // x 0.01 x sin(1.0), about 0.084 degrees, and the yaw by 10 x 0.01 x sin(0.7), about 0.064.
    // The offset keeps just that difference between the aim and the view.
    const float idle = 100.0f * 0.1f;
    EXPECT_NEAR(p.think.aim.angles[0], idle * 0.01 * std::sin(1.0), 1e-4);
    EXPECT_NEAR(p.think.aim.angles[1], 90.0 + idle * 0.01 * std::sin(0.7), 1e-4);
    EXPECT_NEAR(p.think.aim.offset[1], idle * 0.01 * std::sin(0.7), 1e-4);
}

TEST(WeaponAim, NothingForAPlayerNotPlayingOrHeld) {
    const math::Vec3 view{10, 20, 0};
    // The spectator is checked by his aim angles and the held player by his previous view. The
    // previous view staying at zero shows that the update stops before the turn sway, which would
    // otherwise have stored the new view.
    PlayerCod1 spectator = playing(1);
    spectator.move.life_state = LifeState::Spectating;
    update_weapon_aim_cod1(spectator, view, 100, 1000, {});
    EXPECT_EQ(spectator.think.aim.angles, (std::array<float, 2>{0, 0}));
    PlayerCod1 held = playing(1);
    held.think.hold = true;
    update_weapon_aim_cod1(held, view, 100, 1000, {});
    EXPECT_EQ(held.think.aim.previous_view, (std::array<float, 3>{0, 0, 0}));
}

TEST(WeaponAim, ScopedWeaponHeldAimedKeepsItsSway) {
    const tools::CannedWeapon binoculars = tools::spotter_binoculars();
    wp::WeaponDef def = keys_def_of(binoculars.keys);
    // The flag is forced on because keeping the sway needs a weapon that aims down its sight and
    // has a reticle. The check below makes sure that the canned weapon still supplies the reticle,
    // without which the test would prove nothing.
    def.aimDownSight = true;
    ASSERT_TRUE(def.view.has_ads_reticle);
    WeaponAimStateCod1 aim;
    aim.previous_view = {1, 2, 3};
    aim.sway_position = {0.5f, 0.25f};
    aim.sway_angles = {1, -1};
    const WeaponAimStateCod1 before = aim;
    // Even the previous view stays as it was. The turn made while looking through the scope is
    // therefore not lost: the first update at the hip measures it from the old view {1, 2, 3}.
    update_turn_sway(aim, 1.0f, def, {40, 50, 0}, 100, 1.0f);
    EXPECT_EQ(aim.previous_view, before.previous_view);
    EXPECT_EQ(aim.sway_position, before.sway_position);
    EXPECT_EQ(aim.sway_angles, before.sway_angles);
    // At the hip the same weapon sways and takes the new view.
    update_turn_sway(aim, 0.0f, def, {40, 50, 0}, 100, 1.0f);
    EXPECT_EQ(aim.previous_view, (std::array<float, 3>{40, 50, 0}));
}

TEST(WeaponAim, GunKickSettlesToExactlyZero) {
    const wp::WeaponDef def = aimed_rifle();
    WeaponAimStateCod1 aim;
    aim.kick_pitch_velocity = 2.0f;
    aim.kick_yaw_velocity = 0.1f;
    // The first step moves the pitch (its velocity is not at rest).
    update_gun_kick(aim, def, 0.0f, 0.005f);
    EXPECT_NE(aim.kick_pitch, 0.0f);
    // This runs 10 seconds in all, each call of 0.05 s being cut into sub-steps of at most 5 ms.
    // Exact zeros are demanded because the rest thresholds snap the values; a decay alone could
    // leave tiny offsets behind for a long time.
    for (int i = 0; i < 200; ++i) update_gun_kick(aim, def, 0.0f, 0.05f);
    EXPECT_EQ(aim.kick_pitch, 0.0f);
    EXPECT_EQ(aim.kick_yaw, 0.0f);
    EXPECT_EQ(aim.kick_pitch_velocity, 0.0f);
    EXPECT_EQ(aim.kick_yaw_velocity, 0.0f);
}

TEST(WeaponAim, GunKickIsHeldToTheMaximumOffset) {
    const wp::WeaponDef def = aimed_rifle();
    WeaponAimStateCod1 aim;
    // At this velocity the pitch could travel up to 10 degrees in 0.1 s, so the 5-degree limit of
    // the definition has to step in.
    aim.kick_pitch_velocity = 100.0f;
    update_gun_kick(aim, def, 0.0f, 0.1f);
    EXPECT_LE(aim.kick_pitch, 5.0f);
    EXPECT_GT(aim.kick_pitch, 0.0f);
    // Only a weapon that aims down its sight kicks, and only forward in time.
    WeaponAimStateCod1 still;
    still.kick_pitch_velocity = 100.0f;
    update_gun_kick(still, wp::default_weapon_def(), 0.0f, 0.1f);
    update_gun_kick(still, def, 0.0f, 0.0f);
    // NaN is not above 0, so it falls under the same rule as a zero step. Were it let through, it
    // would spread into the offset and velocity, and no later step could bring them back.
    update_gun_kick(still, def, 0.0f, NAN_F);
    EXPECT_EQ(still.kick_pitch, 0.0f);
    EXPECT_EQ(still.kick_pitch_velocity, 100.0f);
}

TEST(WeaponAim, ElapsedTimeCountsAtMost200) {
    const wp::WeaponTable table = table_of(aimed_rifle());
    // Each run starts from a new player, since the update changes the kick, the sway and the idle
    // factor and a reused one would carry the earlier run along.
    const auto run = [&](std::int32_t msec) {
        PlayerCod1 p = playing(1);
        p.move.ps.weapon = 1;
        p.think.aim.kick_pitch_velocity = 50.0f;
        update_weapon_aim_cod1(p, {0, 30, 0}, msec, 1000, table);
        return p.think.aim;
    };
    const WeaponAimStateCod1 capped = run(200);
    const WeaponAimStateCod1 over = run(350);
    EXPECT_EQ(over.idle_factor, capped.idle_factor);
    EXPECT_EQ(over.kick_pitch, capped.kick_pitch);
    EXPECT_EQ(over.kick_pitch_velocity, capped.kick_pitch_velocity);
    EXPECT_EQ(over.sway_position, capped.sway_position);
    EXPECT_EQ(over.angles, capped.angles);
    // One millisecond less must give a different idle factor. This pins the cap to 200 exactly; a
    // lower cap would also make the 200 and 350 ms runs agree.
    EXPECT_NE(run(199).idle_factor, capped.idle_factor);
}

wp::WeaponDef swaying_rifle() {
    // A lerp speed of 100 over the 100 ms used below brings the sway to its target in a single
    // update. The test can thus compare plain products of turn and scale instead of a partly
    // finished approach.
    return keys_def_of({{"swayMaxAngle", "30"},
                   {"swayLerpSpeed", "100"},
                   {"swayPitchScale", "1"},
                   {"swayYawScale", "1"},
                   {"swayHorizScale", "0.5"},
                   {"swayVertScale", "0.25"}});
}

TEST(WeaponAim, TurnsWrapBeforeTheSwayClamp) {
    const wp::WeaponDef def = swaying_rifle();
    struct Case {
        const char* what;
        float yaw;
        float held;  // the turn after wrapping and the clamp
    };
    // The turn is brought into the half turn either side first and clamped to 30 afterwards.
    // Clamping first would give 30 for a yaw of 200, but the shorter way is -160 and so -30. The
    // large case is 262154 degrees, which leaves 74 after whole turns and is then clamped to 30.
    // Turns that are not finite count as none.
    for (const Case& c : {
             Case{"a small turn", 10, 10},
             Case{"200 degrees is 160 the other way", 200, -30},
             Case{"-200 degrees", -200, 30},
             Case{"past the clamp", 100, 30},
             Case{"beyond 131072 through fmod", 131072.0f * 2.0f + 10.0f, std::fmod(131072.0f * 2.0f + 10.0f, 360.0f)},
             Case{"NaN", NAN_F, 0},
             Case{"infinite", INF_F, 0},
         }) {
        SCOPED_TRACE(c.what);
        WeaponAimStateCod1 aim;
        update_turn_sway(aim, 0.0f, def, {0, c.yaw, 0}, 100, 1.0f);
        const float held = std::clamp(c.held, -30.0f, 30.0f);
        EXPECT_EQ(aim.sway_position[0], 0.5f * held);
        EXPECT_EQ(aim.sway_position[1], 0.0f);
        // Angles pass through a grid of 65536 steps to the circle, cut off toward zero. For -30
        // the product is -5461.33, cut to -5461 and masked to 60075, which reads back as about
        // 330.002; taking off 360 gives -29.998, not -30. The expected value has to repeat this to
        // compare equal.
        const float grid = static_cast<float>(static_cast<std::int32_t>(held * 182.04445f) & 0xffff) *
                           0.0054931640625f;
        EXPECT_EQ(aim.sway_angles[1], grid > 180.0f ? grid - 360.0f : grid);
    }
}

TEST(WeaponAim, FireRecoilRisesAndFades) {
    PlayerCod1 p = playing(1);
    p.think.aim.last_fire_time = 1000;
    p.think.aim.recoil_a = 4.0f;
    p.think.aim.recoil_b = 2.0f;
    const wp::WeaponDef& def = wp::default_weapon_def();
    // At the moment of the shot the offset is still zero: the recoil climbs over the next 100 ms
    // and does not jump. `recoil_a` drives the pitch and `recoil_b` the roll, so 50 ms in they
    // give 3 and 1.5.
    EXPECT_EQ(weapon_fire_offsets(p, def, false, 1000), (math::Vec3{0, 0, 0}));
    // Halfway up: g = (2 - 0.5) x 0.5.
    const math::Vec3 rising = weapon_fire_offsets(p, def, false, 1050);
    EXPECT_FLOAT_EQ(rising[0], 4.0f * 0.75f);
    EXPECT_FLOAT_EQ(rising[2], 2.0f * 0.75f);
    // Gone 500 ms after the shot.
    EXPECT_EQ(weapon_fire_offsets(p, def, false, 1500), (math::Vec3{0, 0, 0}));
    EXPECT_EQ(weapon_fire_offsets(p, def, false, 2000), (math::Vec3{0, 0, 0}));
}

TEST(WeaponAim, RefreshAimsFromThePreviousView) {
    PlayerCod1 p = playing(1);
    p.think.aim.previous_view = {5, 6, 0};
    refresh_weapon_aim_cod1(p, 0);
    // At time 0 the idle sines are 0.
    EXPECT_EQ(p.think.aim.angles, (std::array<float, 2>{5, 6}));
    EXPECT_EQ(p.think.aim.offset, (std::array<float, 2>{0, 0}));
    EXPECT_FLOAT_EQ(p.think.aim.idle_factor, 0.05f);
}

// ---------------------------------------------------------------------------
// Weapon actions.

// An aim that leaves the sway's offsets unread still steps the sway's state
// as the whole sway does: the turn sway, the rotation offsets and the idle
// factor come out bit for bit the same, over stances, speeds, leans, turns,
// weapons held at the hip or aimed and a gun that has just fired.
TEST(WeaponAim, AnUnreadSwayStepsItsStateAsTheWholeSwayDoes) {
    // No key turns on aiming down the sight, and nearly every sway, rotation and idle term has a
    // value of its own. A step left out of the shorter path would then show up in the compared
    // state, where zeros would hide it.
    const wp::WeaponDef hip = keys_def_of({{"swayMaxAngle", "30"},
                                           {"swayLerpSpeed", "6"},
                                           {"swayPitchScale", "0.3"},
                                           {"swayYawScale", "0.4"},
                                           {"swayHorizScale", "0.2"},
                                           {"swayVertScale", "0.25"},
                                           {"standRotP", "2"},
                                           {"standRotY", "-3"},
                                           {"standRotR", "1.5"},
                                           {"standRotMinSpeed", "10"},
                                           {"duckedRotP", "4"},
                                           {"posRotRate", "3"},
                                           {"hipIdleAmount", "60"},
                                           {"idleCrouchFactor", "0.5"},
                                           {"idleProneFactor", "0.25"}});
    wp::WeaponDef aimed = aimed_rifle();
    // The null entry stands for a player without a weapon, for whom the aim falls back to the
    // default definition. The whole sway has to be handed that definition explicitly below.
    const std::array<const wp::WeaponDef*, 3> defs{nullptr, &hip, &aimed};
    struct Case {
        world::Stance stance;
        float speed;
        float leanf;
        float pos_frac;
        float turn;
        std::int32_t elapsed;
        bool fired;
    };
    // The turns cover the special paths: 200 degrees has to wrap to the other side, -40 meets a
    // 30-degree clamp, and -0.0005 is smaller than one step of the 16-bit angle grid, about 0.0055
    // degrees.
    const std::array<Case, 8> cases{{
        {world::Stance::Stand, 0.0f, 0.0f, 0.0f, 0.0f, 50, false},
        {world::Stance::Stand, 190.0f, 0.0f, 0.0f, 12.5f, 50, false},
        {world::Stance::Crouch, 80.0f, 0.4f, 0.0f, -40.0f, 16, false},
        {world::Stance::Prone, 30.0f, -0.7f, 0.0f, 200.0f, 200, true},
        {world::Stance::Stand, 5.0f, 0.0f, 0.0f, -0.0005f, 7, true},
        // Aimed: the aim reads the offsets, both paths run the whole sway.
        {world::Stance::Stand, 120.0f, 0.0f, 1.0f, 20.0f, 50, false},
        {world::Stance::Crouch, 40.0f, 0.2f, 0.5f, -8.0f, 33, true},
        {world::Stance::Stand, 0.0f, 0.0f, 0.25f, 0.0f, 50, false},
    }};
    // This local name hides the file's function for single floats, because the sway state is held
    // in arrays. That is why the idle factor below is cast directly.
    const auto bits = [](const auto& a) {
        std::vector<std::uint32_t> out;
        for (const float f : a) out.push_back(std::bit_cast<std::uint32_t>(f));
        return out;
    };
    for (std::size_t d = 0; d < defs.size(); ++d) {
        for (std::size_t c = 0; c < cases.size(); ++c) {
            SCOPED_TRACE(::testing::Message() << "definition " << d << ", case " << c);
            const Case& k = cases[c];
            PlayerCod1 p = playing(1);
            p.move.ps.stance = k.stance;
            // The factors 0.6 and 0.8 make the length of the velocity equal the case's speed: 190
            // gives (114, 152).
            p.move.ps.velocity = {k.speed * 0.6f, k.speed * 0.8f, 0.0f};
            p.move.ps.speed = 190;
            p.move.ps.leanf = k.leanf;
            p.move.ps.weapon_pos_frac = k.pos_frac;
            // The byte wraps for the last case, where 37 x 7 = 259 becomes 3, so the cases walk
            // through different parts of the bob.
            p.move.ps.bob_cycle = static_cast<std::uint8_t>(37 * c);
            p.think.aim.previous_view = {5.0f, 100.0f, 0.0f};
            // The state starts away from zero so that both paths must move it. From zero, an
            // update that did nothing could pass for one that eased the offsets correctly.
            p.think.aim.rotation_offsets = {0.5f, -0.25f, 0.125f};
            p.think.aim.idle_factor = 0.3f;
            if (k.fired) {
                p.think.aim.last_fire_time = 900;
                p.think.aim.recoil_a = 1.5f;
                p.think.aim.recoil_b = -0.75f;
            }
            const WeaponAimInputs inputs{defs[d], {5.0f, 100.0f + k.turn, 0.0f}, k.elapsed, 1000, 1.0f};
            // Both paths change the player they are given, so each works on its own copy of the
            // same start.
            PlayerCod1 whole = p;
            (void)weapon_sway_offsets(whole, defs[d] != nullptr ? *defs[d] : wp::default_weapon_def(), inputs);
            PlayerCod1 aimed_player = p;
            const std::array<float, 2> angles = weapon_aim_angles(aimed_player, inputs);
            const WeaponAimStateCod1& a = aimed_player.think.aim;
            const WeaponAimStateCod1& w = whole.think.aim;
            EXPECT_EQ(bits(a.sway_position), bits(w.sway_position));
            EXPECT_EQ(bits(a.sway_angles), bits(w.sway_angles));
            EXPECT_EQ(bits(a.rotation_offsets), bits(w.rotation_offsets));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a.idle_factor), std::bit_cast<std::uint32_t>(w.idle_factor));
            // The state moved at all where the case turns, walks or idles.
            if (k.elapsed > 0) {
                // Two paths that both did nothing would agree as well. The idle factor having left
                // 0.3 shows that the compared state was really stepped.
                EXPECT_NE(std::bit_cast<std::uint32_t>(a.idle_factor), std::bit_cast<std::uint32_t>(0.3f));
            }
            // Unaimed and not firing, the aim is the view.
            if (k.fired || k.pos_frac != 0.0f) continue;
            EXPECT_EQ(angles, (std::array<float, 2>{inputs.view[0], inputs.view[1]}));
        }
    }
}

TEST(WeaponActions, LastShotOfAnEmptyClipOnlyWeaponFiresAndDrops) {
    const wp::WeaponDef def = keys_def_of(tools::clip_only_launcher().keys);
    // This guards the fixture: the drop depends on the weapon being clip-only, and if the canned
    // launcher changed, the later checks would fail for a reason that is hard to see.
    ASSERT_TRUE(def.clipOnly);
    const wp::WeaponTable table = table_of(def);
    PlayerCod1 p = playing(1);
    p.move.ps.weapon = 1;
    p.move.ps.origin = {1, 2, 3};
    p.think.aim.angles = {-5, 90};
    const std::vector<MoveEvent> last{{EVENT_FIRE_LAST_SHOT, 0}};
    const WeaponActionsCod1 out = build_weapon_actions(p, 4, last, table, 1000, 990);
    ASSERT_EQ(out.actions.size(), 1u);
    EXPECT_EQ(out.actions[0].client, 4u);
    EXPECT_EQ(out.actions[0].weapon, 1u);
    EXPECT_EQ(out.actions[0].aim, (std::array<float, 2>{-5, 90}));
    EXPECT_TRUE(out.drop);
    EXPECT_EQ(out.drop_weapon, 1u);
    ASSERT_EQ(out.radius_events.size(), 1u);
    // The shot is heard from 40 units above the origin, 3 + 40 = 43, and not from the eye. The
    // drop decided above needs three things together: the last-shot event, a clip-only weapon and
    // an empty ammunition pool. The calls below take away one of them at a time.
    EXPECT_EQ(out.radius_events[0], (RadiusEventCod1{4, {1, 2, 43}, 2000.0f}));
    // With stock left, or on an ordinary shot, nothing drops.
    p.move.ps.ammo[table[1]->ammo_index] = 3;
    EXPECT_FALSE(build_weapon_actions(p, 4, last, table, 1000, 990).drop);
    p.move.ps.ammo[table[1]->ammo_index] = 0;
    const std::vector<MoveEvent> shot{{EVENT_FIRE_WEAPON, 0}};
    EXPECT_FALSE(build_weapon_actions(p, 4, shot, table, 1000, 990).drop);
}

TEST(WeaponActions, EventsByWeaponType) {
    struct Case {
        const char* type;
        std::optional<WeaponActionKind> fired;
        bool radius;
    };
    for (const Case& c : {
             Case{"bullet", WeaponActionKind::Bullet, true},
             Case{"projectile", WeaponActionKind::Projectile, true},
             Case{"grenade", WeaponActionKind::Grenade, false},
             Case{"spotter", WeaponActionKind::Spot, false},
             Case{"gas", std::nullopt, false},
         }) {
        SCOPED_TRACE(c.type);
        const wp::WeaponTable table = table_of(keys_def_of({{"weaponType", c.type}}));
        PlayerCod1 p = playing(2);
        p.move.ps.weapon = 1;
        p.move.ps.weapon_pos_frac = 1.0f;
        // Only the ordinary shot and the last shot become weapon actions here. The other four
        // events in the list must add nothing, and the parameters 7 and 8 show which two came
        // through and that their order was kept.
        const std::vector<MoveEvent> events{{EVENT_FIRE_WEAPON, 7}, {EVENT_FIRE_WEAPON_160, 0},
                                            {EVENT_FIRE_MG, 0},     {EVENT_FIRE_SECOND_WEAPON, 0},
                                            {157, 0},               {EVENT_FIRE_LAST_SHOT, 8}};
        const WeaponActionsCod1 out = build_weapon_actions(p, 0, events, table, 0, 0);
        // A weapon type with no action of its own yields an empty list even for real shots, and no
        // radius event either. This is an assertion because the indexing further down depends on
        // the count.
        ASSERT_EQ(out.actions.size(), c.fired ? 2u : 0u);
        for (const WeaponAction& a : out.actions) {
            EXPECT_EQ(a.kind, *c.fired);
            EXPECT_TRUE(a.ads_full);
        }
        if (c.fired) {
            EXPECT_EQ(out.actions[0].parameter, 7);
            EXPECT_EQ(out.actions[1].parameter, 8);
        }
        EXPECT_EQ(out.radius_events.size(), c.radius ? 2u : 0u);
    }
}

TEST(WeaponActions, MeleeFallsAndHeldGrenades) {
    PlayerCod1 p = playing(1);
    // Codes 116 and 138 bound the landing pains and both belong to the range, so their neighbours
    // 115 and 139 must be ignored. That leaves four actions out of six events. The percentage of
    // 150 is passed on as it is, since any limit belongs to the damage calculation.
    const std::vector<MoveEvent> events{{EVENT_MELEE, 0},
                                        {EVENT_LANDING_PAIN_FIRST - 1, 50},
                                        {EVENT_LANDING_PAIN_FIRST, 150},
                                        {EVENT_LANDING_PAIN_LAST, 0},
                                        {EVENT_LANDING_PAIN_LAST + 1, 50},
                                        {EVENT_GRENADE_IN_HAND, 0}};
    const WeaponActionsCod1 out = build_weapon_actions(p, 2, events, {}, 0, 0);
    ASSERT_EQ(out.actions.size(), 4u);
    EXPECT_EQ(out.actions[0].kind, WeaponActionKind::Melee);
    EXPECT_EQ(out.actions[1].kind, WeaponActionKind::FallingDamage);
    EXPECT_EQ(out.actions[1].parameter, 150);
    EXPECT_EQ(out.actions[2].kind, WeaponActionKind::FallingDamage);
    EXPECT_EQ(out.actions[3].kind, WeaponActionKind::HeldGrenade);
    // Without a weapon a shot is a bullet of weapon 0, which the carrying out skips.
    const std::vector<MoveEvent> shot{{EVENT_FIRE_WEAPON, 0}};
    EXPECT_EQ(build_weapon_actions(p, 2, shot, {}, 0, 0).actions.at(0).kind, WeaponActionKind::Bullet);
}

TEST(WeaponActions, AnAmmunitionIndexPastTheHeldOnesIsInternal) {
    wp::WeaponTable table = table_of(keys_def_of(tools::clip_only_launcher().keys));
    // The index is spoilt after the table is built, because building assigns it. A player's record
    // holds indexes 0 to 63, so 64 is the first one past the end and has to be refused before the
    // pool is read.
    table[1]->ammo_index = 64;
    PlayerCod1 p = playing(1);
    p.move.ps.weapon = 1;
    const std::vector<MoveEvent> last{{EVENT_FIRE_LAST_SHOT, 0}};
    EXPECT_THROW(build_weapon_actions(p, 0, last, table, 0, 0), InternalError);
}

TEST(FireKicks, ProtocolOneDrawsNothingTheOthersFourValues) {
    const wp::WeaponTable table = table_of(keys_def_of({{"hipGunKickPitchMin", "1"},
                                                   {"hipGunKickPitchMax", "3"},
                                                   {"hipGunKickYawMin", "-1"},
                                                   {"hipGunKickYawMax", "1"},
                                                   {"adsGunKickPitchMin", "10"},
                                                   {"adsGunKickPitchMax", "10"}}));
    for (const std::uint8_t variant : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
        SCOPED_TRACE(int{variant});
        PlayerCod1 p = playing(variant);
        p.move.ps.weapon = 1;
        // Two generators from the same seed run side by side: one is handed to the kick, the other
        // is stepped by hand. As long as their next values agree, the kick has drawn exactly as
        // many numbers as the test expects.
        math::GameRandom random = math::GameRandom::lagged(7);
        math::GameRandom reference = math::GameRandom::lagged(7);
        apply_fire_kicks_cod1(p, table, {EVENT_FIRE_WEAPON_160, 0}, random);
        if (variant == 0) {
            EXPECT_EQ(p.think.aim.kick_pitch_velocity, 0.0f);
            // Equal next values mean that nothing was drawn. The number of draws is part of the
            // rule, since an extra one would shift everything taken from the same generator
            // afterwards.
            EXPECT_EQ(random.next_int(), reference.next_int());
            continue;
        }
        // The first two draws are thrown away, yet they must be taken to keep the sequence in
        // step. The third and fourth, scaled from 31-bit integers to the unit range, place the
        // pitch between 1 and 3 and the yaw between -1 and 1.
        reference.next_int();
        reference.next_int();
        const float r1 = static_cast<float>(reference.next_int()) * 0x1p-31f;
        const float r2 = static_cast<float>(reference.next_int()) * 0x1p-31f;
        EXPECT_EQ(p.think.aim.kick_pitch_velocity, r1 * 2.0f + 1.0f);
        EXPECT_EQ(p.think.aim.kick_yaw_velocity, r2 * 2.0f - 1.0f);
        // This confirms that exactly four draws were made. It takes one value from both
        // generators, so they stay level.
        EXPECT_EQ(random.next_int(), reference.next_int());
        // Aimed, the ADS ranges count.
        p.move.ps.weapon_pos_frac = 0.5f;
        apply_fire_kicks_cod1(p, table, {EVENT_FIRE_WEAPON, 0}, random);
        // The kick is added to the velocity already there and does not replace it. Minimum and
        // maximum are both 10 in this range, so the draw cannot matter, and a sight fraction of
        // 0.5 is already enough to choose the sight range.
        EXPECT_EQ(p.think.aim.kick_pitch_velocity, r1 * 2.0f + 1.0f + 10.0f);
    }
    // No weapon: no kick and no draw.
    PlayerCod1 bare = playing(2);
    math::GameRandom random = math::GameRandom::lagged(7);
    math::GameRandom reference = math::GameRandom::lagged(7);
    apply_fire_kicks_cod1(bare, table, {EVENT_FIRE_WEAPON, 0}, random);
    EXPECT_EQ(random.next_int(), reference.next_int());
}

TEST(FallingDamage, PercentOfTheMaximumHealth) {
    struct Case {
        std::int32_t percent, max_health;
        std::uint8_t variant;
        std::int32_t damage;
    };
    // From 100 percent up the factor no longer grows, so 100 and 150 percent both cost 110 of 100
    // health. Below that the damage follows the percentage and is truncated: 99 percent of 3 is
    // 2.97 and costs 2.
    for (const Case& c : {
             Case{150, 100, 0, 110},
             Case{150, 100, 1, 110},
             Case{150, 100, 2, 110},
             Case{100, 100, 2, 110},
             Case{0, 100, 0, 0},
             Case{0, 100, 2, 0},
             // 0.01 as a single is a little below 0.01: protocol 1 truncates
             // 49.99999..., the others round the scale to 0.5 first.
             Case{50, 100, 0, 49},
             Case{50, 100, 1, 50},
             Case{99, 3, 0, 2},
             // Past the i32 range: protocol 1 saturates in double, the others
             // through single.
             Case{150, 2147483647, 0, 2147483647},
             Case{150, 2147483647, 1, 2147483647},
         }) {
        SCOPED_TRACE(::testing::Message() << c.percent << " of " << c.max_health << " under " << int{c.variant});
        EXPECT_EQ(falling_damage_cod1(c.percent, c.max_health, c.variant), c.damage);
    }
}

TEST(SpotShot, IntoTheSkyGivesTheShotBack) {
    wp::WeaponTable table = table_of(keys_def_of(tools::spotter_binoculars().keys));
    const wp::WeaponDef& def = *table[1];
    PlayerCod1 p = playing(1);
    const std::uint32_t clip = def.clip_index;
    // With one shot gone the first call fills the clip, and the second finds it full and must
    // leave it alone. Without that limit, repeated spots into the sky would load more than the
    // clip holds.
    p.move.ps.ammoclip[clip] = def.clipSize - 1;
    give_back_spot_shot(p, def);
    EXPECT_EQ(p.move.ps.ammoclip[clip], def.clipSize);
    give_back_spot_shot(p, def);
    EXPECT_EQ(p.move.ps.ammoclip[clip], def.clipSize);
    wp::WeaponDef bad = def;
    // Clip indexes run from 0 to 63 like the ammunition ones, so this is the first value out of
    // range and must be refused rather than written past the array.
    bad.clip_index = 64;
    EXPECT_THROW(give_back_spot_shot(p, bad), InternalError);
}

TEST(SpotShot, WhereTheSpotLands) {
    using game::cod1::BodyHitKind;
    const math::Vec3 start{0, 0, 0}, end{100, 0, 0};
    game::cod1::BodyTraceHit hit;
    hit.point = {40, 1, 2};
    for (const BodyHitKind kind : {BodyHitKind::World, BodyHitKind::Entity, BodyHitKind::Box, BodyHitKind::BodyPart}) {
        SCOPED_TRACE(static_cast<int>(kind));
        hit.kind = kind;
        hit.surface_flags = 0;
        EXPECT_EQ(spot_point(hit, start, end), (math::Vec3{40, 1, 2}));
        hit.surface_flags = game::combat::SURF_NO_IMPACT;
        // The no-impact flag is heeded only for world and entity surfaces. On a box or body part
        // the same flag is ignored and the point stands, so a spot on a player is never mistaken
        // for sky.
        const bool surface = kind == BodyHitKind::World || kind == BodyHitKind::Entity;
        EXPECT_EQ(spot_point(hit, start, end).has_value(), !surface);
    }
    hit.kind = BodyHitKind::Nothing;
    hit.fraction = 1.0f;
    EXPECT_EQ(spot_point(hit, start, end), end);
}

TEST(Tracers, ChanceAgainstTheDraw) {
    EXPECT_TRUE(draws_tracer(tracer_chance("0.5"), 0.4f));
    EXPECT_FALSE(draws_tracer(tracer_chance("0.5"), 0.6f));
    // A missing or unreadable cvar means a chance of 0, and even the lowest possible draw of 0.0
    // must then make no tracer. The draw has to be strictly below the chance; accepting equality
    // would let a tracer through here.
    EXPECT_FALSE(draws_tracer(tracer_chance(std::nullopt), 0.0f));
    EXPECT_FALSE(draws_tracer(tracer_chance("junk"), 0.0f));
    for (const char* cls : {"lmg", "hmg", "umg"}) {
        EXPECT_EQ(tracer_cvar_name(keys_def_of({{"weaponClass", cls}})), "g_tracerChanceLMG") << cls;
    }
    // The class name is compared without regard to case, so a weapon file written in capitals
    // still reads the machine gun chance.
    EXPECT_EQ(tracer_cvar_name(keys_def_of({{"weaponClass", "LMG"}})), "g_tracerChanceLMG");
    EXPECT_EQ(tracer_cvar_name(keys_def_of({{"weaponClass", "rifle"}})), "g_tracerChance");
}

TEST(GrenadeThrow, VelocityAlongTheAimWithTheUpwardSpeed) {
    // The upward speed is added to whatever the aim gives. Level, the result is 600 ahead and 100
    // up; at a pitch of -90, which is straight up, z becomes 600 + 100 = 700. There x only comes
    // close to 0, because the cosine of the converted angle is not exactly zero.
    const math::Vec3 level = grenade_throw_velocity({0, 0}, 600, 100);
    EXPECT_EQ(level, (math::Vec3{600, 0, 100}));
    const math::Vec3 up = grenade_throw_velocity({-90, 0}, 600, 100);
    EXPECT_NEAR(up[2], 700.0, 1e-3);
    EXPECT_NEAR(up[0], 0.0, 1e-3);
}

// ---------------------------------------------------------------------------
// Turret views.

game::TurretRecord turret_with(game::AngleLimits pitch, game::AngleLimits yaw) {
    game::TurretRecord r;
    r.pitch_limits = pitch;
    r.yaw_limits = yaw;
    r.use_byte = 3;
    return r;
}

TEST(TurretViews, ViewsAreHeldToTheArcs) {
    // The limits bound the offset from the turret's own angles, not the view itself. With a base
    // yaw of 45, a view of 215 is an offset of 170, held to 60, so the result is 45 + 60 = 105.
    game::TurretRecord r = turret_with({-30, 30}, {-60, 60});
    const math::Vec3 base{0, 45, 0};
    EXPECT_EQ(clamp_turret_arc_angle(r, 2, {1, 2, 3}, world::Stance::Stand, {0, 45 + 170, 0}, base),
              (math::Vec3{0, 105, 0}));
    // The clamp also marks the turret as used by this user at this position. The aim yaw it stores
    // is the offset of 60 and not the absolute 105, so a reader of the record has to add the base.
    EXPECT_EQ(r.in_use, game::TurretUse::InUse);
    EXPECT_EQ(r.user, 2u);
    EXPECT_EQ(r.user_position, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(r.aim_yaw, 60.0f);
    EXPECT_EQ(clamp_turret_arc_angle(r, 2, {}, world::Stance::Stand, {0, 45 - 170, 0}, base),
              (math::Vec3{0, -15, 0}));
    EXPECT_EQ(clamp_turret_arc_angle(r, 2, {}, world::Stance::Stand, {50, 45, 0}, base),
              (math::Vec3{30, 45, 0}));
    EXPECT_EQ(clamp_turret_arc_angle(r, 2, {}, world::Stance::Stand, {10, 60, 0}, base),
              (math::Vec3{10, 60, 0}));
    // A NaN view is no offset.
    EXPECT_EQ(clamp_turret_arc_angle(r, 2, {}, world::Stance::Stand, {NAN_F, NAN_F, 0}, base),
              (math::Vec3{0, 45, 0}));
}

TEST(TurretViews, CrossedAndNaNArcs) {
    // The minimum of 10 lies above the maximum of -10. A yaw of 0 is first raised to 10 and then
    // lowered to -10, and since the maximum is applied last every view ends there. Testing the
    // bounds in the other order would give 10.
    game::TurretRecord crossed = turret_with({-90, 90}, {10, -10});
    for (const float yaw : {-170.0f, -10.0f, 0.0f, 5.0f, 10.0f, 170.0f}) {
        SCOPED_TRACE(yaw);
        EXPECT_EQ(clamp_turret_arc_angle(crossed, 0, {}, world::Stance::Stand, {0, yaw, 0}, {})[1], -10.0f);
    }
    // Any comparison with NaN is false, so a NaN minimum never raises the angle and -170 passes,
    // while the real maximum still brings 100 down to 60.
    game::TurretRecord open_below = turret_with({-90, 90}, {NAN_F, 60});
    EXPECT_EQ(clamp_turret_arc_angle(open_below, 0, {}, world::Stance::Stand, {0, -170, 0}, {})[1], -170.0f);
    EXPECT_EQ(clamp_turret_arc_angle(open_below, 0, {}, world::Stance::Stand, {0, 100, 0}, {})[1], 60.0f);
}

TEST(TurretViews, AimsBecomeViewsAndLeavesStayPending) {
    game::TurretRecord r = turret_with({-30, 30}, {-60, 60});
    const game::entity::EntityHandle gun{40, 1};
    const game::entity::EntityHandle gone{41, 1};
    const TurretLookup lookup = [&](const game::entity::EntityHandle& h)
        -> std::optional<std::pair<math::Vec3, game::TurretRecord*>> {
        if (h == gun) return std::pair<math::Vec3, game::TurretRecord*>{math::Vec3{0, 90, 0}, &r};
        // No record for the handle means that its aim is used up without a view: it is neither
        // turned into one nor put back on the list. A leave for the same handle does stay, because
        // leaves are not looked up here.
        return std::nullopt;
    };
    std::vector<TurretOp> pending{{TurretOp::Kind::TurretLeave, 1, gun},
                                  {TurretOp::Kind::TurretAim, 2, gun},
                                  {TurretOp::Kind::TurretAim, 2, gone},
                                  {TurretOp::Kind::TurretLeave, 3, gone}};
    const std::vector<TurretView> views =
        apply_turret_views_cod1(pending, lookup, {}, world::Stance::Stand, {0, 300, 0});
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].turret, 40u);
    EXPECT_EQ(views[0].index, 3);
    // 300 - 90 is -150 once wrapped, held at -60.
    EXPECT_EQ(views[0].angles, (math::Vec3{0, 30, 0}));
    const std::vector<TurretOp> leaves{{TurretOp::Kind::TurretLeave, 1, gun}, {TurretOp::Kind::TurretLeave, 3, gone}};
    EXPECT_EQ(pending, leaves);
    // Running the step again must neither use up the leaves nor add them twice, since they wait on
    // the list until another step of the frame takes them.
    for (int think = 0; think < 5; ++think)
        EXPECT_TRUE(apply_turret_views_cod1(pending, lookup, {}, world::Stance::Stand, {}).empty());
    EXPECT_EQ(pending, leaves);
}

TEST(TurretViews, ThePlayerTurnsToTheTurret) {
    for (const std::uint8_t variant : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
        SCOPED_TRACE(int{variant});
        PlayerCod1 p = playing(variant);
        // The usercmd angles are 16-bit steps that may be negative or more than half a turn, so
        // all three axes test the wrap. For the yaw, 135 degrees is 24576 steps; 24576 - 60000
        // masked to 16 bits is a delta of 30112, and 60000 + 30112 leads back to 24576.
        p.move.last_usercmd_angles = {1000, 60000, -5};
        apply_turret_view_to_player(p, TurretView{40, 3, {-20, 135, 0}});
        EXPECT_EQ(p.turret_entity, 40);
        EXPECT_EQ(p.turret_index, 3);
        EXPECT_EQ(p.view_lock_entity, 40);
        EXPECT_EQ(p.view_locked, variant != 2);
        EXPECT_EQ(p.move.ps.viewangles, (math::Vec3{-20, 135, 0}));
        EXPECT_EQ(p.move.ps.yaw_radians, 135.0f * 0.017453292f);
        EXPECT_EQ(p.move.ps.pitch_radians_neg, -20.0f * -0.017453292f);
        // The client's own angles plus the delta give the view, on every axis.
        const std::array<float, 3> view{-20, 135, 0};
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // The conversion cuts toward zero, so a pitch of -20 degrees, -3640.89 steps, becomes
            // -3640. The sum and this value are both masked before comparing, because they may
            // differ by whole turns.
            const std::int32_t want = static_cast<std::int32_t>(static_cast<double>(view[i]) * 182.04444885253906);
            EXPECT_EQ((p.move.last_usercmd_angles[i] + p.move.ps.delta_angles[i]) & 0xffff, want & 0xffff);
            EXPECT_GE(p.move.ps.delta_angles[i], 0);
            EXPECT_LE(p.move.ps.delta_angles[i], 0xffff);
        }
    }
}

// ---------------------------------------------------------------------------
// In the think.

TEST(WeaponDrop, ClearsTheWeaponBitAndItsSlots) {
    game::host::ClientGameState record;
    // Bits 1, 2 and 4 are set, and weapon 4 sits in two slots. Dropping it must clear bit 4 and
    // both slots while leaving weapons 1 and 2 in place; clearing only the first slot found would
    // leave a weapon the player no longer has.
    record.weapons = 0b10110;
    record.weapon_slots = {4, 2, 4, 1, 0, 0, 0, 0};
    WeaponActionsCod1 none;
    drop_weapon_from_record(record, none);
    EXPECT_EQ(record.weapons, 0b10110u);
    WeaponActionsCod1 drop;
    drop.drop = true;
    drop.drop_weapon = 4;
    drop_weapon_from_record(record, drop);
    EXPECT_EQ(record.weapons, 0b00110u);
    EXPECT_EQ(record.weapon_slots, (std::array<std::uint8_t, 8>{0, 2, 0, 1, 0, 0, 0, 0}));
    // There is no bit for weapon 64, so the record has to stay as it was. Weapon numbers that high
    // must not be used as a shift.
    drop.drop_weapon = 64;
    drop_weapon_from_record(record, drop);
    EXPECT_EQ(record.weapons, 0b00110u);
}

// A move that reports the given events on its first slice.
class EventSteps final : public testing::ThinkStepsTesting {
  public:
    std::vector<MoveEvent> events;
    void pmove(PlayerCod1&, const brov::cod1::UserCmdCod1&, float, const world::TraceContext&, const wp::WeaponTable&,
               game::cod1::MoveEvents& out) override {
        // The events are appended, as a real move would do, and then cleared. One think can run
        // the move in several slices, and without the clearing every slice would fire the shot
        // again.
        out.insert(out.end(), events.begin(), events.end());
        events.clear();
    }
    bool jump_held(const PlayerCod1&) const override { return false; }
};

TEST(ThinkWeapons, ALastShotKicksDropsAndIsHeard) {
    testing::ViewedServerCod1 server(4, 6);
    server.server_time = 10000;
    LevelCod1& level = *server.level;
    level.weapon_data = std::make_shared<const wp::WeaponTable>(table_of(keys_def_of(tools::clip_only_launcher().keys)));
    PlayerSlotCod1& slot = testing::place_slot(server.slots, 1);
    slot.player = new_player_cod1({0.0f, 0.0f, 64.0f}, 0.0f, {});
    PlayerCod1& player = *slot.player;
    respawn_player_cod1(player, LifeState::Playing, {5.0f, 6.0f, 8.0f}, 0.0f, {});
    player.move.ps.variant = 1;
    player.move.ps.weapon = 1;
    player.move.ps.weapons = 0b10;
    // The queued command at 9950 is 50 ms newer than this, which gives the think something to run.
    // It must be later than the time already reached for the player's move to happen.
    slot.command_time = {9900, 9900};
    brov::cod1::UserCmdCod1 cmd;
    cmd.server_time = 9950;
    slot.usercmds.push_back(QueuedUserCmdCod1{cmd, 1});
    // The weapon is entered on the game-side record as well as on the player, because the drop is
    // carried out on the game-side record and that is what the checks below read.
    level.state->client_record(1)->weapons = 0b10;
    level.state->client_record(1)->weapon_slots = {1, 0, 0, 0, 0, 0, 0, 0};
    EventSteps steps;
    steps.events = {{EVENT_FIRE_LAST_SHOT, 0}};
    run_client_commands_cod1(server, steps);

    const game::host::ClientGameState& record = *level.state->client_record(1);
    EXPECT_EQ(record.weapons, 0u);
    EXPECT_EQ(record.weapon_slots, (std::array<std::uint8_t, 8>{}));
    ASSERT_EQ(level.radius_events.size(), 1u);
    EXPECT_EQ(level.radius_events[0].source, 1u);
    EXPECT_EQ(level.radius_events[0].radius, 2000.0f);
    // The launcher's kick ranges are all 0: the kick draws but moves nothing.
    EXPECT_EQ(player.think.aim.kick_pitch_velocity, 0.0f);
    // The aim ran for the usercmd: the previous view is the player's view.
    EXPECT_EQ(player.think.aim.previous_view, player.move.ps.viewangles);
}

// Two players on a level of `protocol`: the shooter in slot 0 at the origin
// facing +x with a bullet weapon, the other in slot 2 `distance` ahead.
struct Firing {
    testing::ViewedServerCod1 server;
    explicit Firing(std::int32_t protocol, float distance) : server(4, protocol) {
        server.server_time = 10000;
        server.level->weapon_data = std::make_shared<const wp::WeaponTable>(
            table_of(keys_def_of({{"weaponType", "bullet"}, {"weaponClass", "rifle"}, {"damage", "30"}})));
        // Protocols 1, 6 and 22 become variants 0, 1 and 2, and the player's record must match the
        // protocol the server was made with, since the weapon code chooses its rounding by the
        // variant.
        const std::uint8_t variant = protocol == 1 ? 0 : protocol == 6 ? 1 : 2;
        // Slots 0 and 2 are used, leaving a gap between them. A negative distance puts the second
        // player behind the shooter, which is how tests ask for a shot that meets nobody.
        for (const auto& [index, x] : {std::pair<std::size_t, float>{0, 0.0f}, {2, distance}}) {
            PlayerSlotCod1& slot = testing::place_slot(server.slots, index, "p", CS_ACTIVE);
            slot.player = new_player_cod1({x, 0.0f, 0.0f}, 0.0f, {});
            respawn_player_cod1(*slot.player, LifeState::Playing, {x, 0.0f, 0.0f}, 0.0f, {});
            slot.player->move.ps.variant = variant;
            slot.command_time = {9900, 9900};
        }
        PlayerCod1& shooter = *server.slots[0]->player;
        shooter.move.ps.weapon = 1;
        brov::cod1::UserCmdCod1 cmd;
        cmd.server_time = 9950;
        // Only the shooter gets a command, so his think is the one that runs the move and consumes
        // the events.
        server.slots[0]->usercmds.push_back(QueuedUserCmdCod1{cmd, 1});
    }
    std::vector<std::int32_t> fire() {
        // The weapon is looked up during this run, so a test may replace the level's weapon data
        // between building the level and firing. The returned codes cover every temporary event on
        // the level, not just those of the shot.
        EventSteps steps;
        steps.events = {{EVENT_FIRE_WEAPON, 0}};
        run_client_commands_cod1(server, steps);
        std::vector<std::int32_t> events;
        for (const auto& t : server.level->state->temp_events.entities) events.push_back(t.event.event);
        return events;
    }
};

bool holds(const std::vector<std::int32_t>& events, std::int32_t event) {
    return std::find(events.begin(), events.end(), event) != events.end();
}

TEST(ThinkWeapons, ABulletStrikesTheBodyOfThePlayerAhead) {
    // The player wears no model, so his body is hit as his box; a body takes
    // the bullet (the damage goes to the gametype's callback, which the
    // process test shows), so no impact event is made at it, and the rifle
    // bullet going on past him meets nothing.
    Firing hit(6, 100.0f);
    const std::vector<std::int32_t> struck = hit.fire();
    EXPECT_FALSE(holds(struck, game::combat::EVENT_RIFLE_IMPACT));
    EXPECT_FALSE(holds(struck, game::combat::EVENT_PISTOL_IMPACT));
    EXPECT_FALSE(holds(struck, EVENT_BULLET_TRACER));
    ASSERT_EQ(hit.server.level->radius_events.size(), 1u);
    EXPECT_EQ(hit.server.level->radius_events[0].origin[2], hit.server.slots[0]->player->move.ps.origin[2] + 40.0f);
    // Nobody ahead and no world: the bullet meets nothing.
    Firing miss(6, -100.0f);
    EXPECT_TRUE(miss.fire().empty());
}

// A tracer marks a bullet whose last segment makes no impact: here one that
// meets nothing.
TEST(ThinkWeapons, OnlyUnitedOffensiveBulletsDrawTracers) {
    for (const std::int32_t protocol : {1, 6, 22}) {
        SCOPED_TRACE(protocol);
        Firing f(protocol, -100.0f);
        // A chance of 1 is above every draw in [0, 1), so the result does not hang on the random
        // generator and only the protocol can make a difference.
        engine::set_cvar(f.server.level->state->cvars(), "g_tracerChance", "1");
        EXPECT_EQ(holds(f.fire(), EVENT_BULLET_TRACER), protocol == 22);
    }
    // A machine gun reads its own chance.
    Firing lmg(22, -100.0f);
    lmg.server.level->weapon_data = std::make_shared<const wp::WeaponTable>(
        table_of(keys_def_of({{"weaponType", "bullet"}, {"weaponClass", "lmg"}, {"damage", "30"}})));
    engine::set_cvar(lmg.server.level->state->cvars(), "g_tracerChance", "1");
    // The two chances are set to opposite extremes. If the machine gun read the general one, a
    // tracer would be certain; reading its own 0, it can never make one.
    engine::set_cvar(lmg.server.level->state->cvars(), "g_tracerChanceLMG", "0");
    EXPECT_FALSE(holds(lmg.fire(), EVENT_BULLET_TRACER));
}

TEST(ThinkWeapons, AGrenadeWithAModelNobodyPrecachedIsThrownWithModelZero) {
    brov::testing::LogCapture log("think_weapons_grenade_model.log");
    Firing f(6, -100.0f);
    f.server.level->weapon_data = std::make_shared<const wp::WeaponTable>(table_of(
        keys_def_of({{"weaponType", "grenade"}, {"projectileSpeed", "600"}, {"projectileModel", "xmodel/nade"}})));
    EventSteps steps;
    steps.events = {{EVENT_FIRE_WEAPON, 3000}};
    run_client_commands_cod1(f.server, steps);
    const std::string text = log.text();
    // The message names the model without its "xmodel/" prefix, and the lookup below uses the same
    // short name. The throw goes ahead all the same; only the model index falls back to 0.
    EXPECT_NE(text.find("the grenade client 0 threw carries nade, which nothing precached"), std::string::npos)
        << text;
    EXPECT_NE(text.find("brov_server::server::cod1_think"), std::string::npos) << text;
    EXPECT_EQ(precached_model_index(*f.server.level->state, "nade"), 0);
    // No radius event for a throw.
    EXPECT_TRUE(f.server.level->radius_events.empty());
}

// A rocket launcher whose rocket is refused: the shooter still takes the
// recoil, and the refusal is logged.
TEST(ThinkWeapons, ARocketThatIsNotSpawnedIsLoggedAndStillKicksTheShooterBack) {
    Firing quiet_firing(22, -100.0f);
    quiet_firing.server.level->weapon_data = std::make_shared<const wp::WeaponTable>(
        table_of(keys_def_of({{"weaponType", "projectile"}, {"projectileSpeed", "900"}, {"projExplosionType", "rocket"}})));
    {
        // The product launcher spawns nothing yet and says nothing.
        brov::testing::LogCapture quiet("think_weapons_rocket_quiet.log");
        EventSteps steps;
        steps.events = {{EVENT_FIRE_WEAPON, 0}};
        run_client_commands_cod1(quiet_firing.server, steps);
        EXPECT_EQ(quiet.text().find("was not spawned"), std::string::npos);
    }

    // The block above has closed its own capture by now, so the two never overlap and each text
    // holds only the messages of its own shot.
    brov::testing::LogCapture log("think_weapons_rocket.log");
    Firing f(22, -100.0f);
    f.server.level->weapon_data = quiet_firing.server.level->weapon_data;
    std::vector<std::pair<math::Vec3, std::int32_t>> fired;
    std::vector<std::uint8_t> kinds;
    // The current launcher is copied, not referenced, because the next statement overwrites the
    // one place where it is kept.
    const RocketLauncherCod1 product = rocket_launcher_cod1();
    rocket_launcher_cod1() = [&](LevelCod1&, std::uint32_t, const math::Vec3&, const math::Vec3& direction,
                                 std::uint32_t, std::uint8_t kind, std::int32_t time) -> Status {
        fired.emplace_back(direction, time);
        kinds.push_back(kind);
        return make_error("no launcher");
    };
    EventSteps steps;
    steps.events = {{EVENT_FIRE_WEAPON, 0}};
    run_client_commands_cod1(f.server, steps);
    // The launcher must be put back before the assertion that follows, since a failing ASSERT
    // leaves the test at once. The replacement refers to local variables here, and left in place
    // it would be called by later tests after those are gone.
    rocket_launcher_cod1() = product;
    ASSERT_EQ(fired.size(), 1u);
    // Fired at the frame's game time, facing +x.
    EXPECT_EQ(fired[0].second, f.server.server_time);
    EXPECT_GT(fired[0].first[0], 0.99f);
    // The rocket explodes as its projectile kind name says ("rocket" is 2).
    EXPECT_EQ(kinds, (std::vector<std::uint8_t>{2}));
    const std::string text = log.text();
    EXPECT_NE(text.find("the rocket client 0 fired was not spawned: no launcher"), std::string::npos) << text;
    EXPECT_NE(text.find("brov_server::server::cod1_think"), std::string::npos) << text;
    // The push against the firing direction happens although the launcher returned an error, and
    // so does the radius event. A refused rocket costs the rocket itself but none of the shot's
    // other effects.
    EXPECT_LT(f.server.slots[0]->player->move.ps.velocity[0], 0.0f);
    EXPECT_EQ(f.server.level->radius_events.size(), 1u);
}

// A rocket the player fires flies from 50 ms before the shot, once: its
// fuse and first flight step count from the shot itself.
TEST(ThinkWeapons, AFiredRocketFliesFromFiftyMillisecondsBeforeTheShot) {
    for (const std::int32_t protocol : {1, 6, 22}) {
        SCOPED_TRACE(protocol);
        Firing f(protocol, -100.0f);
        // The same table is given to the level, where the think reads it, and to the host's
        // assets, so that weapon 1 means the same definition in both places.
        auto weapons = std::make_shared<wp::LevelWeapons>();
        weapons->slots = table_of(
            keys_def_of({{"weaponType", "projectile"}, {"projectileSpeed", "900"}, {"projExplosionType", "rocket"}}));
        f.server.level->weapon_data = std::make_shared<const wp::WeaponTable>(weapons->slots);
        f.server.level->state->assets.weapons = weapons;
        f.fire();
        const std::vector<game::damage::MissileRecord>& missiles = f.server.level->state->combat.missiles;
        ASSERT_EQ(missiles.size(), 1u);
        const game::damage::MissileRecord& rocket = missiles[0];
        const std::int32_t shot = f.server.server_time;
        // With a shot at 10000 the flight is dated 9950, so the rocket is already 50 ms along its
        // path when it appears. The last think and the fuse count from 10000; applying the 50 ms
        // there too would count them twice.
        EXPECT_EQ(rocket.pos.trTime, shot - 50);
        EXPECT_EQ(rocket.last_think, shot);
        EXPECT_EQ(rocket.explode_time, shot + (rocket.variant_a != 0 ? 15000 : 30000));
        EXPECT_GT(rocket.pos.trDelta[0], 899.0f);
    }
}

// The landing's pain time is the one the damage feedback waits for, so the
// landing's own damage plays no second pain event.
TEST(ThinkWeapons, AHardLandingSetsThePainTime) {
    struct Case {
        std::int32_t percent;
        std::int32_t pain_time;
    };
    // The 150 added to the time is a constant delay and only happens to equal the first
    // percentage, as the case of 40 percent shows. A landing of 0 percent sets no pain time.
    for (const Case& c : {Case{150, 10000 + 150}, Case{40, 10000 + 150}, Case{0, 0}}) {
        SCOPED_TRACE(c.percent);
        Firing f(6, -100.0f);
        EventSteps steps;
        steps.events = {{EVENT_LANDING_PAIN_FIRST, c.percent}};
        run_client_commands_cod1(f.server, steps);
        PlayerCod1& player = *f.server.slots[0]->player;
        EXPECT_EQ(player.damage.next_pain_time, c.pain_time);
        player.settings.max_health = 100;
        player.settings.health = 60;
        // The damage is entered by hand after the think to stand for the landing's own. The
        // feedback at 10000 stays silent while the pain time lies at 10150, and only the landing
        // of 0 percent lets it play.
        player.damage.taken = 40;
        damage_feedback(player, 10000);
        EXPECT_EQ(player.damage.pain, c.percent == 0);
    }
}

// A grenade lying on the line of fire: the bullet stops at its box, and one
// that an owner threw and that came to rest goes off 50 ms after the shot,
// through its own missile step. One in flight or without an owner only
// stops the bullet.
TEST(ThinkWeapons, ABulletThatReachesARestingGrenadeSetsItOff) {
    struct Case {
        const char* what;
        bool owned;
        net::TrajectoryType type;
        bool lit;
    };
    for (const Case& c : {Case{"owned, at rest", true, net::TrajectoryType::Stationary, true},
                          Case{"no owner", false, net::TrajectoryType::Stationary, false},
                          Case{"in flight", true, net::TrajectoryType::Linear, false}}) {
        SCOPED_TRACE(c.what);
        Firing f(6, -100.0f);
        game::host::GameHost& state = *f.server.level->state;
        gsc::vm::ThrowawayCtx scratch(f.server.level->vm);
        const game::entity::EntityHandle grenade = *state.table().spawn_entity(scratch.ctx);
        const math::Vec3 eye = eye_position_cod1(*f.server.slots[0]->player);
        // The grenade lies 40 units ahead and 3 below the eye, so that the level line of fire
        // passes through its box. Taking the height from the eye keeps this true if the player's
        // view height changes.
        const math::Vec3 at{40.0f, 0.0f, eye[2] - 3.0f};
        game::damage::MissileRecord m;
        m.entity = grenade;
        m.type = game::combat::MissileKind::Grenade;
        // An owner is named by number and generation, and the current generation of entity 2 is
        // used so that the handle refers to the entity as it now is.
        if (c.owned) m.owner_entity = game::entity::EntityHandle{2, state.table().generation(2)};
        m.position = at;
        m.pos = net::Trajectory{c.type, 9000, 0, at, {}};
        // The fuse is set well beyond the shot so that it can serve as a marker: if it still reads
        // 12000 afterwards, the bullet has not touched it.
        m.explode_time = 12000;
        state.combat.missiles.push_back(m);

        const std::vector<std::int32_t> events = f.fire();
        // The impact is expected in all three cases. Whether the grenade is set off depends on its
        // owner and its rest, but its box stops the bullet either way.
        EXPECT_TRUE(holds(events, game::combat::EVENT_RIFLE_IMPACT) || holds(events, game::combat::EVENT_PISTOL_IMPACT));
        const game::damage::MissileRecord& after = state.combat.missiles.at(0);
        if (!c.lit) {
            EXPECT_EQ(after.explode_time, 12000);
            EXPECT_EQ(after.pos.trType, c.type);
            continue;
        }
        // Set moving from where it lay, its fuse 50 ms past the game time.
        EXPECT_EQ(after.explode_time, f.server.server_time + 50);
        EXPECT_EQ(after.pos.trType, net::TrajectoryType::Gravity);
        EXPECT_EQ(after.pos.trTime, f.server.server_time);
        EXPECT_EQ(after.pos.trBase, at);
        // A second bullet of the same moment finds it no longer at rest.
        EXPECT_FALSE(game::combat::missile_at_rest(after));
        // The new fuse runs to 10050. At 10049 the missile's own step still keeps it, and at 10050
        // it yields an outcome, so the end time itself already counts.
        game::cod1::MissileFlightInputs none;
        EXPECT_EQ(game::cod1::missile_think(state.combat.missiles, state.combat.missile_list, grenade, none,
                                            f.server.server_time + 49)
                      .kind,
                  game::cod1::ThinkResult::Kind::Keep);
        EXPECT_EQ(game::cod1::missile_think(state.combat.missiles, state.combat.missile_list, grenade, none,
                                            f.server.server_time + 50)
                      .kind,
                  game::cod1::ThinkResult::Kind::Outcome);
    }
}

// Every segment of a shot is offered to the damage triggers it crosses: a
// bullet that meets nobody still fires the trigger on its way.
TEST(ThinkWeapons, ABulletFiresTheDamageTriggerItCrosses) {
    Firing f(6, -100.0f);
    game::host::GameHost& state = *f.server.level->state;
    gsc::vm::ThrowawayCtx scratch(f.server.level->vm);
    const game::entity::EntityHandle t = *state.table().spawn_entity(scratch.ctx);
    // The trigger spans x from 168 to 232 and reaches from z -64 to 128, so the level shot along
    // +x from the origin goes through it, with nobody and no world in the way.
    const math::Vec3 origin{200, 0, 0};
    const math::Vec3 mins{-32, -64, -64};
    const math::Vec3 maxs{32, 64, 128};
    state.set_field_unchecked(scratch.ctx, t.number, t.generation, scratch.ctx.intern_exact("origin"),
                              gsc::Value::vector(origin));
    state.set_field_unchecked(scratch.ctx, t.number, t.generation, scratch.ctx.intern_exact("health"),
                              gsc::Value::integer(32000));
    game::area::AreaLinkParams link;
    // The area link holds bounds in world coordinates, while the trigger's record below keeps the
    // same box relative to its origin. The two have to describe the same space, or the shot could
    // find the trigger in one and miss it in the other.
    link.absmin = {origin[0] + mins[0], origin[1] + mins[1], origin[2] + mins[2]};
    link.absmax = {origin[0] + maxs[0], origin[1] + maxs[1], origin[2] + maxs[2]};
    link.contents = 0x405C0008u;
    game::area::area_link_entity(state.geometry.area_tree, t.number, link);
    game::trigger::TriggerRecord record;
    record.shape.mins = mins;
    record.shape.maxs = maxs;
    record.kind = game::trigger::TriggerKind::Damage;
    record.damage.emplace();
    record.damage->wait = 1.0f;
    // The record is filed under the packed handle, number and generation together, so it belongs
    // to this entity and not to a later one that reuses the number.
    state.triggers[t.packed()] = record;

    // The shooter's entity is the trigger's activator.
    const Result<game::entity::EntityHandle> shooter = state.table().init_client_entity(scratch.ctx, 0, nullptr);
    ASSERT_TRUE(shooter);

    (void)f.fire();
    // Exactly one touch must be recorded, pairing the trigger with the shooter, even though a shot
    // may consist of several segments.
    ASSERT_EQ(state.script.touches.size(), 1u);
    EXPECT_EQ(state.script.touches[0], (game::host::TouchRecord{t, *shooter}));
}

// A firing level whose line of fire (+x from the shooter at the origin)
// may hold the posed models of `testing::put_line_models`.
struct ModelsInTheLine : Firing {
    ModelsInTheLine() : Firing(22, -100.0f) { testing::put_line_models(*server.level); }
    game::host::GameHost& state() { return *server.level->state; }
    game::entity::EntityHandle panel(float x) { return testing::line_panel(*server.level, x); }
    game::entity::EntityHandle jeep(float x) { return testing::line_jeep(*server.level, x); }
    // The impacts of the shot: where each struck and the entity it names.
    std::vector<std::pair<float, std::int32_t>> impacts() {
        (void)fire();
        // Impacts are gathered in the order the events were made, each as the x it struck and the
        // entity number it carries. Every shot runs along +x, so x alone tells how far the bullet
        // got.
        std::vector<std::pair<float, std::int32_t>> out;
        for (const auto& t : state().temp_events.entities) {
            if (t.event.event == game::combat::EVENT_RIFLE_IMPACT || t.event.event == game::combat::EVENT_PISTOL_IMPACT) {
                out.emplace_back(t.event.origin[0], t.event.otherEntityNum);
            }
        }
        return out;
    }
};

// The think's bullets meet the frame's posed models: a script model and a
// vehicle posed on its skeleton stop the bullet at their surfaces (a model
// hit stops 1/8 short as a world hit does), the nearer first.
TEST(ThinkWeapons, ABulletStopsAtAScriptModelOrAPosedVehicleInTheLine) {
    {
        ModelsInTheLine f;
        const game::entity::EntityHandle panel = f.panel(60.0f);
        const auto hits = f.impacts();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_NEAR(hits[0].first, 59.88f, 0.01f);
        EXPECT_EQ(hits[0].second, static_cast<std::int32_t>(panel.number));
    }
    {
        ModelsInTheLine f;
        const game::entity::EntityHandle jeep = f.jeep(160.0f);
        const auto hits = f.impacts();
        ASSERT_EQ(hits.size(), 1u);
        // The jeep stands at 160, but the surface the bullet meets is at 120, and stopping 1/8
        // short gives 119.875. Striking the posed surface and not the origin is the point of this
        // case.
        EXPECT_NEAR(hits[0].first, 119.88f, 0.01f);
        EXPECT_EQ(hits[0].second, static_cast<std::int32_t>(jeep.number));
    }
    {
        ModelsInTheLine f;
        (void)f.jeep(160.0f);
        // The panel is placed after the jeep although it is the nearer one, so picking whichever
        // model was added first would give the wrong entity.
        const game::entity::EntityHandle panel = f.panel(60.0f);
        const auto hits = f.impacts();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].second, static_cast<std::int32_t>(panel.number));
    }
}

// A shooter sitting in a vehicle seat fires through his own vehicle: the
// bullet goes on to the script model behind it.
TEST(ThinkWeapons, AShooterInAVehicleSeatFiresThroughItsOwnVehicle) {
    ModelsInTheLine f;
    const game::entity::EntityHandle jeep = f.jeep(160.0f);
    // The panel stands behind the jeep on the same line. With the seat link the bullet goes on and
    // stops at 199.875; without it the jeep's surface at 120 would have ended the shot, as in the
    // test above.
    const game::entity::EntityHandle panel = f.panel(200.0f);
    VehicleLinkCod1 link;
    // The link names the vehicle by its entity number, which is how the bullet recognises the one
    // vehicle it may pass through. The single impact checked below also means that passing leaves
    // no mark on the jeep.
    link.vehicle_id = static_cast<std::int32_t>(jeep.number);
    link.seat_kind = 3;
    f.server.slots[0]->player->vehicle_link = link;
    const auto hits = f.impacts();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].first, 199.88f, 0.01f);
    EXPECT_EQ(hits[0].second, static_cast<std::int32_t>(panel.number));
}

}  // namespace
}  // namespace brov::game::cod1
