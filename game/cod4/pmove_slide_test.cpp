// Friction, acceleration, the movement direction, the extended-precision
// normalisation and the prone check of the CoD4 move.
#include "game/cod4/pmove_slide.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "game/cod4/pmove_anim.h"
#include "game/cod4/pmove_room_testing.h"
#include "game/cod4/pmove_stance.h"
#include "game/cod4/pmove_testing.h"
#include "math/math.h"
#include "math/x87_angle_steps.h"
#include "tools/fixtures/clipmap_fixture.h"
#include "world/clipmap/clip_map.h"

namespace brov::game::cod4 {
namespace {

using math::Vec3;
using testing::MoveRigCod4;

// Comparing bit patterns is stricter than float equality: 0 and -0 count as different, and a
// result one rounding step off fails. For two non-negative floats the difference of the patterns
// is also their distance in single-precision steps, which the pitch test relies on.
std::uint32_t slide4_bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// One row is one friction call. `surface` goes into the ground trace's surface flags, `pm_time`
// into the landing timer, and `expect` is the whole velocity afterwards, the vertical part
// included.
struct FrictionCase {
    const char* name;
    Vec3 velocity;
    bool walking;
    std::int32_t pm_type;
    std::int32_t pm_flags;
    std::int32_t pm_time;
    std::uint32_t surface;
    Vec3 expect;
};

// The other rows work out the same way from 200 units/s. The spectator drop is 0.05 x 5 x 200 = 50
// and the melee charge 0.05 x 6 x 200 = 60. The landed-slow bit leaves three tenths of the 55,
// 16.5, and the fresh landing takes 2.5 x 55 = 137.5. At 50 units/s the drop is 27.5, which is
// what a speed of 100 would lose, not 50.
TEST(PmFrictionCod4, Table) {
    // 200 units/s at 50 ms: control 200, a drop of 0.05 x 5.5 x 200 = 55.
    const FrictionCase cases[] = {
        {"slower than 1 stops, vertical too", {0.9f, 0.0f, 50.0f}, true, 0, 0, 0, 0, {0, 0, 0}},
        {"in the air the vertical part counts", {0.6f, 0.0f, 0.6f}, false, 0, 0, 0, 0, {0, 0, 0}},
        {"ground friction", {200.0f, 0.0f, 0.0f}, true, 0, 0, 0, 0, {145.0f, 0, 0}},
        {"below the stop speed the stop speed rules", {50.0f, 0.0f, 0.0f}, true, 0, 0, 0, 0, {22.5f, 0, 0}},
        {"the landed-slow bit", {200.0f, 0.0f, 0.0f}, true, 0, 0x80, 0, 0, {183.5f, 0, 0}},
        {"slick ground", {200.0f, 0.0f, 0.0f}, true, 0, 0, 0, 0x2, {200.0f, 0, 0}},
        {"no ground friction bit", {200.0f, 0.0f, 0.0f}, true, 0, 0x100, 0, 0, {200.0f, 0, 0}},
        {"spectator drop in the air", {200.0f, 0.0f, 0.0f}, false, 4, 0, 0, 0, {150.0f, 0, 0}},
        {"spectator drop on slick ground", {200.0f, 0.0f, 0.0f}, true, 4, 0, 0, 0x2, {150.0f, 0, 0}},
        {"melee charge", {200.0f, 0.0f, 0.0f}, false, 0, 0x20000, 0, 0, {140.0f, 0, 0}},
        {"landing above 1699: 2.5 times", {200.0f, 0.0f, 0.0f}, true, 0, 0x4000, 1750, 0, {62.5f, 0, 0}},
        {"landing at 0: once", {200.0f, 0.0f, 0.0f}, true, 0, 0x4000, 0, 0, {145.0f, 0, 0}},
    };
    for (const FrictionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new player state per row matters because friction may clear flags and the jump origin
        // as well as change the velocity; nothing may leak into the next row.
        PlayerStateCod4 ps;
        ps.velocity = c.velocity;
        ps.pm_type = c.pm_type;
        ps.pm_flags = c.pm_flags;
        ps.pm_time = c.pm_time;
        PmoveLocalsCod4 pml;
        pml.frametime = 0.05f;
        pml.walking = c.walking;
        pml.ground_trace.surface_flags = c.surface;
        pm_friction_cod4(ps, pml, default_rules_cod4());
        // The expected values are decimal literals, so a few rounding steps of tolerance are
        // allowed here, unlike the bit-exact tests further down.
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(ps.velocity[i], c.expect[i]) << i;
    }
}

// The extra friction after a landing grows with the time left on `pm_time`. At 850 the factor is
// 850 x 1.5 x 0.000588 + 1 = 1.75, so the drop is 55 x 1.75 = 96.25 and 103.75 units/s remain.
// Past 1800 the landing state is dropped and plain friction applies.
TEST(PmFrictionCod4, LandingFactorFallsLinearlyAndEndsPast1800) {
    const RulesCod4 rules = default_rules_cod4();
    PmoveLocalsCod4 pml;
    pml.frametime = 0.05f;
    pml.walking = true;
    float previous = 0.0f;
    // The times run downward so that the remaining speed must rise from one to the next, from
    // about 62.5 at 1699 to just under 145 at 1. A changed order would break the comparison with
    // `previous`.
    for (const std::int32_t t : {1699, 1275, 850, 425, 1}) {
        SCOPED_TRACE(t);
        PlayerStateCod4 ps;
        ps.velocity = {200.0f, 0.0f, 0.0f};
        ps.pm_flags = 0x4000;
        ps.pm_time = t;
        pm_friction_cod4(ps, pml, rules);
        // The long constant is about 1/1700 with the rounding of a single-precision value, written
        // out so that the double-precision product matches the code's own arithmetic closely.
        const double factor = (t * 1.5) * 0.00058823527069762349 + 1.0;
        EXPECT_NEAR(ps.velocity[0], 200.0 - 55.0 * factor, 1e-3);
        EXPECT_GT(ps.velocity[0], previous);
        previous = ps.velocity[0];
        // Friction in this range reads the jump bit but must leave it set, or the next iteration
        // would lose the slowdown.
        EXPECT_EQ(ps.pm_flags, 0x4000);
    }
    PlayerStateCod4 ps;
    ps.velocity = {200.0f, 0.0f, 0.0f};
    // The extra 0x1 bit is there to show that ending the jump state clears 0x4000 and leaves the
    // neighbouring flags alone.
    ps.pm_flags = 0x4000 | 0x1;
    ps.pm_time = 1801;
    ps.jumpOriginZ = 64.0f;
    pm_friction_cod4(ps, pml, rules);
    EXPECT_EQ(ps.velocity[0], 145.0f);
    EXPECT_EQ(ps.pm_flags, 0x1);
    // The jump origin is reset together with the flag. It was set to 64 above so that the reset
    // can be seen.
    EXPECT_EQ(ps.jumpOriginZ, 0.0f);
    {
        SCOPED_TRACE("without the slowdown the factor is 1");
        RulesCod4 off = rules;
        // The time of 1750 is the one that costs 137.5 in the table. With the rule off the same
        // landing loses the plain 55, which leaves 145.
        off.jump_slowdown_enable = false;
        PlayerStateCod4 p2;
        p2.velocity = {200.0f, 0.0f, 0.0f};
        p2.pm_flags = 0x4000;
        p2.pm_time = 1750;
        pm_friction_cod4(p2, pml, off);
        EXPECT_EQ(p2.velocity[0], 145.0f);
    }
}

// `inertia` is the player's stored inertia direction and `inertia_angle` the rule compared against
// it. Ladder rows set flag 0x8 and leave both at zero, since the push form does not depend on them
// in these cases.
struct AccelCase {
    const char* name;
    Vec3 velocity;
    std::int32_t pm_flags;
    std::int32_t pm_type;
    std::array<float, 2> inertia;
    float inertia_angle;
    Vec3 wishdir;
    float wishspeed;
    float accel;
    Vec3 expect;
};

// An ordinary step is the smaller of 80 and the speed missing along the wish, so 150 gains 50 and
// ends at 200. The inertia cap also works out at 50 here, seen where a start from rest ends at 50
// instead of 80. On the ladder the push is at most 0.05 x 4 x 100 = 20 toward the wished velocity:
// -100 becomes -80, while 95 is only 5 away and lands on 100.
TEST(PmAccelerateCod4, Table) {
    // 50 ms at acceleration 8 toward 200: a step of 80.
    const AccelCase cases[] = {
        {"already as fast along the wish", {0, 200, 0}, 0, 0, {0, 1}, 0.0f, {0, 1, 0}, 200, 8, {0, 200, 0}},
        {"faster along the wish", {30, 250, 7}, 0, 0, {0, 1}, 0.0f, {0, 1, 0}, 200, 8, {30, 250, 7}},
        {"the step is cut to what is missing", {0, 150, 0}, 0, 0, {0, 1}, 0.0f, {0, 1, 0}, 200, 8, {0, 200, 0}},
        {"leaving the inertia direction: cut to 50", {0, 0, 0}, 0, 0, {1, 0}, 0.5f, {0, 1, 0}, 200, 8, {0, 50, 0}},
        {"along the inertia direction: kept", {0, 0, 0}, 0, 0, {0, 1}, 0.5f, {0, 1, 0}, 200, 8, {0, 80, 0}},
        {"a short inertia direction: no cap", {0, 0, 0}, 0, 0, {0.001f, 0}, 0.5f, {0, 1, 0}, 200, 8, {0, 80, 0}},
        {"pm_type 2: no cap", {0, 0, 0}, 0, 2, {1, 0}, 0.5f, {0, 1, 0}, 200, 8, {0, 80, 0}},
        {"a step within the cap", {0, 0, 0}, 0, 0, {1, 0}, 0.5f, {0, 1, 0}, 100, 8, {0, 40, 0}},
        {"ladder push by at most frametime x a x speed", {0, 0, 0}, 0x8, 0, {}, 0.0f, {0, 0, 1}, 100, 4, {0, 0, 20}},
        {"ladder push lands on the wish", {0, 0, 95}, 0x8, 0, {}, 0.0f, {0, 0, 1}, 100, 4, {0, 0, 100}},
        {"ladder push turns the velocity", {0, 0, -100}, 0x8, 0, {}, 0.0f, {0, 0, 1}, 100, 4, {0, 0, -80}},
        {"ladder push with nothing to do", {0, 0, 100}, 0x8, 0, {}, 0.0f, {0, 0, 1}, 100, 4, {0, 0, 100}},
    };
    for (const AccelCase& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRigCod4 rig;
        rig.ps.velocity = c.velocity;
        rig.ps.pm_flags = c.pm_flags;
        rig.ps.pm_type = c.pm_type;
        rig.ps.inertia_dir = c.inertia;
        // The rule is set per row because the cap depends on how the new direction compares with
        // this value. With 0.5, a step at right angles to the inertia direction is capped and one
        // along it is not.
        rig.pm.rules.inertia_angle = c.inertia_angle;
        rig.pml.frametime = 0.05f;
        pm_accelerate_cod4(rig.pm, rig.pml, c.wishdir, c.wishspeed, c.accel);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(rig.ps.velocity[i], c.expect[i]) << i;
    }
}

// The single-precision 1/360 is slightly too large, so wrapped differences come out a hair off the
// whole degree. 10 - 350 = -340 wraps to 19.99999 and truncates to 19, not 20. In the same way 181
// wraps to -178.99999 and gives -178. Rounding to nearest would break these rows and with them the
// agreement with the client.
TEST(AngleDeltaCod4, TruncatesTheWrappedDifference) {
    struct Case {
        float a;
        float b;
        std::int32_t out;
    };
    for (const Case c : {Case{10, 350, 19}, Case{350, 10, -19}, Case{0, 90, -90}, Case{45, 0, 45}, Case{0, 0, 0},
                         Case{720, 0, 0}, Case{181, 0, -178}}) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b);
        EXPECT_EQ(angle_delta_cod4(c.a, c.b), c.out);
    }
}

// `moved` is the displacement during the iteration, `yaw` the view yaw, and `forward` and `right`
// the stick. In `ground`, 1022 is the world underfoot and 1023 means no ground at all.
struct DirCase {
    const char* name;
    std::int32_t pm_flags;
    std::int32_t eFlags;
    float prone_direction;
    Vec3 ladder;
    float yaw;
    std::int8_t forward;
    std::int8_t right;
    std::uint32_t ground;
    Vec3 moved;
    std::int32_t expect;
};

// Three rows need their numbers. A prone direction of 200 wraps to -160 and is clamped to -90. The
// ladder vector points along yaw -90, so its back is at 90, and with a view yaw of 80 the answer
// is 10. The short move covers 0.2 units, under the limit of 5 x 0.05 = 0.25, so it gives 0
// although it points sideways.
TEST(PmSetMovementDirCod4, Table) {
    const DirCase cases[] = {
        {"prone: toward the prone direction", 0x1, 0, 30.0f, {}, 0.0f, 0, 0, 1022, {}, 30},
        {"prone: clamped", 0x1, 0, 200.0f, {}, 0.0f, 0, 0, 1022, {}, -90},
        {"prone on a turret: the move decides", 0x1, 0x100, 30.0f, {}, 0.0f, 0, 0, 1022, {}, 0},
        {"ladder: the ladder's back", 0x8, 0, 0.0f, {0, -1, 0}, 80.0f, 0, 0, 1022, {}, 10},
        {"no stick", 0, 0, 0.0f, {}, 0.0f, 0, 0, 1022, {10, 0, 0}, 0},
        {"in the air", 0, 0, 0.0f, {}, 0.0f, 127, 0, 1023, {0, 10, 0}, 0},
        {"forward", 0, 0, 0.0f, {}, 0.0f, 127, 0, 1022, {10, 0, 0}, 0},
        {"strafing left", 0, 0, 0.0f, {}, 0.0f, 0, -127, 1022, {0, 10, 0}, 90},
        {"diagonal", 0, 0, 0.0f, {}, 0.0f, 127, 127, 1022, {10, -10, 0}, -45},
        {"backward: turned around", 0, 0, 0.0f, {}, 0.0f, -127, 0, 1022, {-10, 0, 0}, 0},
        {"shorter than 5 x frametime", 0, 0, 0.0f, {}, 0.0f, 127, 0, 1022, {0, 0.2f, 0}, 0},
    };
    for (const DirCase& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRigCod4 rig;
        rig.ps.pm_flags = c.pm_flags;
        rig.ps.eFlags = c.eFlags;
        rig.ps.proneDirection = c.prone_direction;
        rig.ps.vLadderVec = c.ladder;
        rig.ps.viewangles = {0.0f, c.yaw, 0.0f};
        rig.ps.groundEntityNum = c.ground;
        // No row expects 77, so a row that expects 0 also proves that the field was written and
        // not just left as it was.
        rig.ps.movementDir = 77;
        rig.pm.cmd.forwardmove = c.forward;
        rig.pm.cmd.rightmove = c.right;
        rig.pml.frametime = 0.05f;
        // A start away from the world origin makes sure the direction comes from the difference of
        // the two positions and not from the position itself.
        rig.pml.previous_origin = {100.0f, 100.0f, 0.0f};
        rig.ps.origin = {100.0f + c.moved[0], 100.0f + c.moved[1], c.moved[2]};
        pm_set_movement_dir_cod4(rig.pm, rig.pml);
        EXPECT_EQ(rig.ps.movementDir, c.expect);
    }
}

// A 3-4-5 triangle gives a whole length, so exact equality can be asked for. The zero vector must
// come back as zeros with length 0 instead of the NaNs that a division by its length would
// produce.
TEST(NormalizeWithLengthCod4, UnitAndLength) {
    const NormalizedCod4 n = normalize_with_length_cod4({3.0f, 0.0f, 4.0f});
    EXPECT_EQ(n.dir, (Vec3{0.6f, 0.0f, 0.8f}));
    EXPECT_EQ(n.length, 5.0f);
    const NormalizedCod4 z = normalize_with_length_cod4({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(z.dir, (Vec3{}));
    EXPECT_EQ(z.length, 0.0f);
}

// The reference is the same calculation in `long double`, which holds the 80-bit format where the
// compiler maps it to the x87 type. The exponents down to -140 reach single-precision subnormals,
// which must survive, and the fixed seed keeps a failing pair reproducible.
TEST(Normalize2dExt80, EdgesAndTheHardware) {
    EXPECT_EQ(normalize_2d_ext80(0.0f, 0.0f), (std::pair<float, float>{0.0f, 0.0f}));
    EXPECT_EQ(normalize_2d_ext80(3.0f, 4.0f), (std::pair<float, float>{0.6f, 0.8f}));
    std::mt19937_64 rng(1421);
    std::uniform_real_distribution<float> v(-1.0f, 1.0f);
    std::uniform_int_distribution<int> scale(-140, 60);
    for (int i = 0; i < 20000; ++i) {
        const float x = std::ldexp(v(rng), scale(rng));
        // Every seventh pair lies on the x axis, where the result should be 1 or -1 and 0, a case
        // that random values would hardly ever hit.
        const float y = i % 7 == 0 ? 0.0f : std::ldexp(v(rng), scale(rng));
        SCOPED_TRACE(::testing::Message() << x << " " << y);
        const long double lx = x;
        const long double ly = y;
        const long double root = std::sqrt(lx * lx + ly * ly);
        // The order is part of the expected result: the reciprocal is rounded first and then
        // multiplied by x and y. Dividing x by the root directly rounds once instead of twice and
        // can differ in the last bit.
        const long double r = 1.0L / root;
        const auto [nx, ny] = normalize_2d_ext80(x, y);
        // The cast is the one rounding to single precision. Rounding any earlier value would show
        // up here as a differing bit pattern.
        ASSERT_EQ(slide4_bits(nx), slide4_bits(static_cast<float>(lx * r)));
        ASSERT_EQ(slide4_bits(ny), slide4_bits(static_cast<float>(ly * r)));
    }
}

// A pool of pairs met again and again, many of them on the same kept
// slot and many sharing one of their values: each answer is the hardware's
// for its own pair.
TEST(Normalize2dExt80, AKeptResultIsTheOneItsPairGives) {
    // The seed fixes both the pool and the order of the draws, so a result wrongly handed from one
    // pair to another fails the same way on each run.
    std::mt19937_64 rng(2390);
    std::uniform_real_distribution<float> v(-1.0f, 1.0f);
    // Both lists start with 0 and -0. These compare equal as floats but must give answers that
    // differ in the sign bit, so a kept result looked up by float equality would be caught
    // returning the wrong sign.
    std::vector<float> xs{0.0f, -0.0f};
    std::vector<float> ys{0.0f, -0.0f, 1.0f};
    while (xs.size() < 12) xs.push_back(v(rng));
    while (ys.size() < 25) ys.push_back(v(rng));
    std::vector<std::pair<float, float>> pairs;
    for (const float x : xs) {
        for (const float y : ys) pairs.emplace_back(x, y);
    }
    // 12 x 25 = 300 pairs drawn 6000 times means about 20 visits to a pair, so answers are asked
    // for both before and after other pairs have come in between.
    for (int i = 0; i < 6000; ++i) {
        const auto [x, y] = pairs[rng() % pairs.size()];
        SCOPED_TRACE(::testing::Message() << x << " " << y);
        const long double lx = x;
        const long double ly = y;
        const long double root = std::sqrt(lx * lx + ly * ly);
        const auto [nx, ny] = normalize_2d_ext80(x, y);
        // With both parts zero there is no direction to compute, and the reference would divide by
        // zero. The inputs must come back unchanged, down to the sign of each zero.
        if (root == 0.0L) {
            ASSERT_EQ(slide4_bits(nx), slide4_bits(x));
            ASSERT_EQ(slide4_bits(ny), slide4_bits(y));
            continue;
        }
        const long double r = 1.0L / root;
        ASSERT_EQ(slide4_bits(nx), slide4_bits(static_cast<float>(lx * r)));
        ASSERT_EQ(slide4_bits(ny), slide4_bits(static_cast<float>(ly * r)));
    }
}

// A direction that rises has a negative pitch, which is lifted by 360: (1, 0, 1) is 45 degrees up
// and gives 315, while (0, 1, -1) points down and stays at 45. With no horizontal part the sign of
// z alone decides, and the zero vector falls on the 90 side.
TEST(PitchOfVector, FormulaAndStraightUpOrDown) {
    EXPECT_EQ(pitch_of_vector(0, 0, 5), 270.0f);
    EXPECT_EQ(pitch_of_vector(0, 0, -5), 90.0f);
    EXPECT_EQ(pitch_of_vector(0, 0, 0), 90.0f);
    EXPECT_EQ(pitch_of_vector(1, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(pitch_of_vector(1, 0, 1), 315.0f);
    EXPECT_FLOAT_EQ(pitch_of_vector(0, 1, -1), 45.0f);
    std::mt19937_64 rng(1422);
    std::uniform_real_distribution<float> v(-500.0f, 500.0f);
    for (int i = 0; i < 5000; ++i) {
        const float x = v(rng);
        const float y = v(rng);
        const float z = v(rng);
        const double c = -std::atan2(static_cast<double>(z), std::sqrt(static_cast<double>(x) * x +
                                                                        static_cast<double>(y) * y)) *
                         180.0 / 3.141592653589793;
        // The value is rounded to single precision before 360 is added, as in the function under
        // test. Adding in double first would round once instead of twice and could differ.
        const float want = c < 0 ? static_cast<float>(c) + 360.0f : static_cast<float>(c);
        const float got = pitch_of_vector(x, y, z);
        // Neither value is negative, so the bit patterns run in numeric order and their difference
        // counts rounding steps. One step is allowed because the reference's formula need not
        // round exactly as the tested one does.
        ASSERT_LE(std::abs(static_cast<std::int64_t>(slide4_bits(got)) - static_cast<std::int64_t>(slide4_bits(want))), 1)
            << x << " " << y << " " << z;
        ASSERT_GE(got, 0.0f);
        // The upper bound includes 360 itself: a tiny negative pitch plus 360 has no closer
        // single-precision value than 360.
        ASSERT_LE(got, 360.0f);
    }
}

// ---------------------------------------------------------------------------
// The prone check in rooms of clip-map brushes.

// The move's traces through a clip map; a hit is the world.
class ClipRoomTraceCod4 final : public MoveTraceSourceCod4 {
public:
    explicit ClipRoomTraceCod4(world::SharedClipMap map) : map_(std::move(map)) {}
    // The unnamed argument, the client to skip, is ignored because a clip map holds no players.
    // Normal, flags and solidity are passed through, so `check_prone_cod4` sees the room as if it
    // came from the game's own traces.
    MoveTraceCod4 trace(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs, std::int32_t,
                        std::uint32_t mask) override {
        ++count;
        const world::ClipTraceResult r = map_.clipmap_trace_box(start, end, mins, maxs, mask);
        MoveTraceCod4 t;
        t.fraction = r.fraction;
        t.normal = r.normal;
        t.surface_flags = r.surface_flags;
        t.contents = r.contents;
        t.startsolid = r.startsolid != 0;
        t.allsolid = r.allsolid != 0;
        // Two sources make a surface walkable: the map's own mark or a normal whose z part is at
        // least 0.7, a slope of up to about 45.6 degrees.
        t.walkable = r.walkable != 0 || r.normal[2] >= 0.7f;
        // The world becomes the entity on a hit or a start in solid. A clear trace keeps the
        // default entity, so the caller can tell it from ground.
        if (r.fraction < 1.0f || r.startsolid != 0) t.entity = world::ENTITY_NUM_WORLD;
        return t;
    }
    // The number of traces asked for so far, which shows how far the check went before it
    // returned.
    int count = 0;

private:
    world::SharedClipMap map_;
};

// Two opposite corners of an axis-aligned box in world units, the smaller coordinates first. The
// stair rooms further down use it too.
struct ProneBox {
    Vec3 mins;
    Vec3 maxs;
};

// A room of boxes; with `floor` a floor whose top is z = `floor_z`.
world::SharedClipMap prone_room(bool floor, const std::vector<ProneBox>& boxes, float floor_z = 0.0f) {
    tools::ClipMapBuilder b;
    const std::uint16_t m = b.material(0, 1);
    // The floor is 32 units thick and lies wholly below `floor_z`, so its top face is the surface
    // the body rests on.
    if (floor) b.box_brush({-400, -400, floor_z - 32.0f}, {400, 400, floor_z}, 1, m);
    for (const ProneBox& box : boxes) b.box_brush(box.mins, box.maxs, 1, m);
    b.cod4_mesh(world::ClipMesh{});
    return b.finish_grid(2, 2, {-500, -500, -200}, {500, 500, 500});
}

// Ties a player state, a room and a move together for one check. `pm` holds the addresses of this
// object's own `ps` and `trace`, so a rig must stay where it was built: a copy would still point
// at the first one's members.
struct ProneRig {
    explicit ProneRig(world::SharedClipMap map) : trace(std::move(map)) {
        pm.rules = default_rules_cod4();
        pm.ps = &ps;
        pm.trace = &trace;
        // Two unusual pitches to start from. A test can tell a check that stored nothing from one
        // that stored a level body.
        ps.fTorsoPitch = 11.0f;
        ps.fWaistPitch = 12.0f;
    }
    PlayerStateCod4 ps;
    ClipRoomTraceCod4 trace;
    PmoveCod4 pm;
};

// A player resting on the floor (a trace stops 0.125 short) facing +x, so
// the feet point toward -x.
ProneCheckCod4 lying_on_floor(bool on_ground = true, float floor_z = 0.0f) {
    ProneCheckCod4 c;
    c.origin = {0.0f, 0.0f, floor_z + 0.125f};
    c.yaw = 0.0f;
    c.on_ground = on_ground;
    // Walkable ground follows `on_ground` here. The one test that needs unwalkable ground
    // underfoot changes the field afterwards.
    c.ground_walkable = on_ground;
    c.store_pitches = true;
    return c;
}

// The pitches a player resting on the floor at z = 0 measures. The chest
// box falls 18 of its 55.5 units and the feet box 18 of 63: 12/37 and 2/7,
// neither a single-precision fraction. The nearest fractions put the
// rebuilt hit heights (near 6.125 and 6.125, where a single step is 2^-21)
// a step or two off the rest height, which no rounding there absorbs
// (55.5 x 1.5e-8 > 2^-22), so the feet sit about 1e-6 off the head. The
// torso's tiny negative pitch plus 360 rounds to 360 in single precision,
// which the single 1/360 wraps to 360 x (360 x single(1/360) - 1).
// Higher up (a floor at 16) a step of the rebuilt heights is 2^-19, the
// fractions' error rounds away and both pitches are exactly 0.
const float FLOOR0_TORSO = static_cast<float>(math::angle_normalize_180_x87(360.0));
// A hexadecimal literal names one exact single-precision value. It is about 3.3e-7 degrees, level
// for play but not equal to 0.
constexpr float FLOOR0_WAIST = 0x1.6096e4p-22f;

// One room with the outcome expected in it. `torso` and `waist` are read when `level` is set; the
// failing rows leave it false and their zeros mean nothing.
struct ProneRoomCase {
    const char* name;
    bool floor;
    std::vector<ProneBox> boxes;
    bool on_ground;
    bool pass;
    // With `level`, the pitches stored.
    bool level;
    float torso;
    float waist;
    float floor_z = 0.0f;
};

TEST(CheckProneCod4, Rooms) {
    // A wall across the feet direction; a bar that blocks the chest line
    // but lets the 22-unit-higher line over it; open floor.
    const ProneBox near_wall{{-100, -200, 0}, {-10, 200, 200}};
    // Its face is 28 units behind the player, beyond the 17 of radius 15 plus 2, so it gets past
    // the nearness rule and has to be refused by the line traces. It is tall enough to meet the
    // raised line as well.
    const ProneBox far_wall{{-100, -200, 0}, {-28, 200, 200}};
    // The chest box's underside travels at about 18, and about 40 when raised by 22. A bar from 18
    // to 28 therefore stops the lower line and leaves the upper one free.
    const ProneBox bar{{-34, -200, 18}, {-28, 200, 28}};
    // The underside at 20 is lower than the default body height of 30, so the body cannot fit
    // beneath it.
    const ProneBox ceiling{{-400, -400, 20}, {400, 400, 40}};
    const float t0 = FLOOR0_TORSO;
    const float w0 = FLOOR0_WAIST;
    const ProneRoomCase cases[] = {
        {"flat open ground at 16", true, {}, true, true, true, 0.0f, 0.0f, 16.0f},
        {"flat open ground at 16, off the ground", true, {}, false, true, true, 0.0f, 0.0f, 16.0f},
        {"flat open ground at 0", true, {}, true, true, true, t0, w0},
        {"flat open ground at 0, off the ground", true, {}, false, true, true, t0, w0},
        {"a wall nearer than radius + 2", true, {near_wall}, true, false, false, 0, 0},
        {"a farther wall that the higher line meets too", true, {far_wall}, true, false, false, 0, 0},
        // The higher feet line lifts the chest point: its box falls a
        // fraction whose rebuilt height is exact, the feet box's is not.
        {"a bar under the higher line", true, {bar}, true, true, true, 0.0f, 0x1.8a4a06p-18f},
        {"off the ground any obstacle fails", true, {bar}, false, false, false, 0, 0},
        {"off the ground over nothing: set level", false, {}, false, true, true, 0.0f, 0.0f},
        {"on the ground over nothing", false, {}, true, false, false, 0, 0},
        {"no headroom", true, {ceiling}, true, false, false, 0, 0},
    };
    // The expected torso pitch is computed with the same wrap function the code may use, so a
    // change there could move both sides together. Pinning the bits once catches that.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(t0), 0x37124000u);
    for (const ProneRoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProneRig rig(prone_room(c.floor, c.boxes, c.floor_z));
        const bool pass = check_prone_cod4(rig.pm, lying_on_floor(c.on_ground, c.floor_z));
        EXPECT_EQ(pass, c.pass);
        if (c.level) {
            // Exact values (a zero of either sign is level).
            EXPECT_EQ(rig.ps.fTorsoPitch, c.torso);
            EXPECT_EQ(rig.ps.fWaistPitch, c.waist);
        }
        // In these rooms the refusal comes before the pitches are written. That differs from a
        // refusal by the bend limit, which stores them first.
        if (!c.pass) {
            EXPECT_EQ(rig.ps.fWaistPitch, 12.0f) << "a failure before step 11 stores nothing";
        }
    }
}

TEST(CheckProneCod4, BodyInSolidAndUnwalkableGround) {
    // The block surrounds the origin on all sides, so the very first trace starts in solid and the
    // count must stop at 1.
    const ProneBox block{{-50, -50, -10}, {50, 50, 100}};
    {
        SCOPED_TRACE("a body box inside solid fails at once");
        ProneRig rig(prone_room(true, {block}));
        EXPECT_FALSE(check_prone_cod4(rig.pm, lying_on_floor()));
        EXPECT_EQ(rig.trace.count, 1);
    }
    {
        SCOPED_TRACE("already prone skips the headroom test");
        ProneRig rig(prone_room(true, {}));
        ProneCheckCod4 c = lying_on_floor();
        c.already_prone = true;
        EXPECT_TRUE(check_prone_cod4(rig.pm, c));
        // Despite its name, this is the trace count of the run that skipped the headroom test. The
        // full run below must need exactly one more.
        const int with_head = rig.trace.count;
        ProneRig rig2(prone_room(true, {}));
        EXPECT_TRUE(check_prone_cod4(rig2.pm, lying_on_floor()));
        EXPECT_EQ(rig2.trace.count, with_head + 1);
    }
    {
        SCOPED_TRACE("unwalkable ground fails after the headroom trace alone");
        ProneRig rig(prone_room(true, {}));
        ProneCheckCod4 c = lying_on_floor();
        // With `on_ground` still set, this has to end the check before any chest or feet trace is
        // spent.
        c.ground_walkable = false;
        EXPECT_FALSE(check_prone_cod4(rig.pm, c));
        EXPECT_EQ(rig.trace.count, 1);
    }
}

// The chest-ground and feet-ground traces answered with given fractions,
// every other trace clear: the body bends as they say.
struct BendCase {
    const char* name;
    float chest_fraction;
    float feet_fraction;
    bool on_ground;
    bool pass;
    double bend_lo;  // the bend of the stored pitches lies in [lo, hi]
    double bend_hi;
};

TEST(CheckProneCod4, BendLimits) {
    // Origin at 0 facing +x: the chest ground is traced from z 24 down 55.5
    // (feetZ = 18 - 55.5 f), the feet ground from z 24 down
    // 15 + 2 (24 - feetZ).
    const auto fractions = [](double torso_deg, double waist_deg) {
        const double feet_z = 18.0 * std::tan(torso_deg * 3.141592653589793 / 180.0);
        const double ground_z = feet_z + 26.0 * std::tan(waist_deg * 3.141592653589793 / 180.0);
        const double down = 15.0 + 2.0 * (24.0 - feet_z);
        return std::pair<float, float>{static_cast<float>((18.0 - feet_z) / 55.5),
                                       static_cast<float>((18.0 - ground_z) / down)};
    };
    const auto [f71c, f71f] = fractions(45.0, -26.0);
    // At the limits, pairs of neighbouring feet fractions: the torso stays
    // (45 and -39.9999847), the waist takes the two values either side of
    // the limit that the rebuilt ground height allows, and the bend (after
    // the single 1/360 wrap, which puts an exact 70 at 70.0000017 and an
    // exact -50 at -50.0000012, both outside) falls on either side.
    constexpr float top_chest = 0x1.27350cp-54f;
    // A fraction of about 0.449 puts the ground at 18 - 27 x 0.449 = 5.88, a waist of almost -25
    // degrees. A larger fraction means lower ground, a steeper waist and more bend, so the next
    // value up crosses 70.
    constexpr float top_in = 0x1.cbd07p-2f;
    constexpr float bottom_chest = 0x1.3163d4p-1f;
    // The lower limit: the chest falls about 33.1 units to -15.1, a torso of -40, and the feet
    // fraction brings the waist to about 10. Here a smaller fraction raises the ground and makes
    // the bend more negative, so the next value down crosses -50.
    constexpr float bottom_in = 0x1.3951cap-2f;
    const BendCase cases[] = {
        {"a bend of 71 fails", f71c, f71f, true, false, 70.99, 71.01},
        {"a bend of 70 less 6e-6 passes", top_chest, top_in, true, true, 70.0 - 6e-6, 70.0},
        {"the next feet fraction: 70 and 2.5e-5 fails", top_chest, std::nextafter(top_in, 1.0f), true, false,
         70.0 + 1e-12, 70.0 + 2.5e-5},
        {"a bend of -50 and 2.6e-6 passes", bottom_chest, bottom_in, true, true, -50.0, -50.0 + 2.7e-6},
        {"the next feet fraction: -50 less 3.2e-6 fails", bottom_chest, std::nextafter(bottom_in, 0.0f), true, false,
         -50.0 - 3.2e-6, -50.0 - 1e-12},
        {"a bend of 71 off the ground passes level", f71c, f71f, false, true, 0.0, 0.0},
    };
    // These two checks hold the premise of the rows above: the wrap itself pushes the whole-degree
    // limits outward, so an exact 70 or -50 would already be outside.
    EXPECT_GT(math::angle_normalize_180_x87(70.0), 70.0);
    EXPECT_LT(math::angle_normalize_180_x87(-50.0), -50.0);
    for (const BendCase& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRigCod4 rig;
        int downs = 0;
        rig.host.script = [&](const movement::testing::TraceRequest& r) {
            MoveTraceCod4 t;
            // The ground traces are recognised by their shape: a box reaching 6 units out that
            // goes down without moving along x. The remaining traces fall through to the default,
            // clear answer.
            const bool down = r.mins[0] == -6.0f && r.start[0] == r.end[0] && r.end[2] < r.start[2];
            if (!down) return t;
            // The post-increment makes the first downward trace the chest's and the next one the
            // feet's. The script depends on the check asking in that order.
            t.fraction = downs++ == 0 ? c.chest_fraction : c.feet_fraction;
            t.walkable = true;
            t.entity = world::ENTITY_NUM_WORLD;
            return t;
        };
        ProneCheckCod4 check;
        check.on_ground = c.on_ground;
        check.ground_walkable = c.on_ground;
        check.store_pitches = true;
        EXPECT_EQ(check_prone_cod4(rig.pm, check), c.pass);
        // Both ground traces are made even in rows that fail, since the bend can be judged only
        // after the two heights are known.
        EXPECT_EQ(downs, 2);
        for (const auto& r : rig.host.requests) EXPECT_EQ(r.mask, MASK_PRONE_CHECK_COD4);
        // On the ground the bend is rebuilt from the stored pitches with the same wrap and
        // compared with a narrow window, so a row has to pass or fail for the intended reason. Off
        // the ground the body is set level, and the bend of 71 no longer counts.
        if (c.on_ground) {
            // Step 11 stores the pitches whatever the outcome.
            const double bend = math::angle_normalize_180_x87(static_cast<double>(rig.ps.fTorsoPitch) -
                                                              rig.ps.fWaistPitch);
            EXPECT_GE(bend, c.bend_lo);
            EXPECT_LE(bend, c.bend_hi);
        } else {
            EXPECT_EQ(rig.ps.fTorsoPitch, 0.0f);
            EXPECT_EQ(rig.ps.fWaistPitch, 0.0f);
        }
    }
}

// ---------------------------------------------------------------------------
// The slide and step moves in rooms of clip-map brushes.

using testing::RoomMoveCod4;

// The surface type sits in the flags from bit 20 upward. The type 3 set here comes back as the
// parameter of the footstep event.
constexpr std::uint32_t STEP4_SURFACE = 3u << 20;

// A floor whose top is z = 0 and the boxes, all of surface type 3.
world::SharedClipMap step4_room(const std::vector<ProneBox>& boxes, bool floor = true) {
    tools::ClipMapBuilder b;
    const std::uint16_t m = b.material(STEP4_SURFACE, 1);
    // Leaving the floor out lets a test build its own ground from boxes, as the one with a hole
    // does.
    if (floor) b.box_brush({-400, -400, -32}, {400, 400, 0}, 1, m);
    for (const ProneBox& box : boxes) b.box_brush(box.mins, box.maxs, 1, m);
    b.cod4_mesh(world::ClipMesh{});
    return b.finish_grid(2, 2, {-500, -500, -200}, {500, 500, 500});
}

// A player standing on the floor (0.125 above it, where traces leave him).
void step4_stand(RoomMoveCod4& r, const Vec3& origin = {0.0f, 0.0f, 0.125f}) {
    r.ps.origin = origin;
    r.ps.groundEntityNum = world::ENTITY_NUM_WORLD;
}

// One walking iteration: the ground trace, then the step-slide move at
// `speed` along +x without gravity.
void step4_walk(RoomMoveCod4& r, float speed) {
    // The locals belong to a single iteration, so a fresh set keeps the previous ground plane and
    // trace from deciding this move.
    r.pml = PmoveLocalsCod4{};
    r.pml.msec = 50;
    r.pml.frametime = 0.05f;
    r.pml.previous_origin = r.ps.origin;
    pm_ground_trace_cod4(r.pm, r.pml);
    // The speed is set again on each call, so a slowdown on stairs or a clip against a wall in one
    // iteration does not shorten the next one.
    r.ps.velocity = {speed, 0.0f, 0.0f};
    step_slide_move_cod4(r.pm, r.pml, false);
}

TEST(SlideMoveCod4, AClearTraceMovesByVelocityAndKeepsTheWholeGravityDrop) {
    RoomMoveCod4 r(step4_room({}));
    r.ps.origin = {0.0f, 0.0f, 100.0f};
    r.ps.velocity = {100.0f, 50.0f, 20.0f};
    EXPECT_FALSE(slide_move_cod4(r.pm, r.pml, true));
    // The single-precision 0.05 widened to double, not the double 0.05. The exact comparison of
    // the position below needs this same product.
    const double ft = 0.05f;
    // The trace runs on the half-way vertical speed, (20 - 40 + 20) / 2 = 0.
    EXPECT_EQ(r.ps.origin, (Vec3{static_cast<float>(ft * 100.0), static_cast<float>(ft * 50.0), 100.0f}));
    // The velocity keeps the full drop of 40, from 20 to -20, although the distance was measured
    // with the average of the two.
    EXPECT_EQ(r.ps.velocity, (Vec3{100.0f, 50.0f, -20.0f}));
}

// Gravity is on, so each iteration pushes the player into the floor. Ten of them must neither sink
// nor lift him, and the untouched bob cycle and empty event list show that no step was counted as
// a stair.
TEST(StepSlideMoveCod4, StandingStillOnFlatGroundStaysOnTheFloor) {
    RoomMoveCod4 r(step4_room({}));
    step4_stand(r);
    r.ps.bobCycle = 77;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        r.pml = PmoveLocalsCod4{};
        r.pml.frametime = 0.05f;
        r.pml.previous_origin = r.ps.origin;
        pm_ground_trace_cod4(r.pm, r.pml);
        ASSERT_TRUE(r.pml.walking);
        step_slide_move_cod4(r.pm, r.pml, true);
        EXPECT_NEAR(r.ps.origin[2], 0.125f, 1e-5f);
        EXPECT_EQ(r.ps.origin[0], 0.0f);
        EXPECT_EQ(r.ps.bobCycle, 77);
    }
    EXPECT_EQ(r.ps.events.eventSequence, 0);
}

// `height` is the top of a single block in the player's way, and `climbs` says whether he ends up
// on it.
struct StairCase {
    const char* name;
    float height;
    bool prone;
    bool climbs;
};

// The block begins at x = 30 and the player's box reaches 15 ahead, so he touches it after about
// 15 units. Six iterations of 200 x 0.05 = 10 units would carry him well past that. A refused step
// leaves him at 30 - 15 - 0.125 = 14.875.
TEST(StepSlideMoveCod4, StairsUpToTheStepSize) {
    const StairCase cases[] = {
        {"18 standing", 18.0f, false, true},
        {"19 standing", 19.0f, false, false},
        {"10 prone", 10.0f, true, true},
        {"11 prone", 11.0f, true, false},
    };
    for (const StairCase& c : cases) {
        SCOPED_TRACE(c.name);
        RoomMoveCod4 r(step4_room({{{30, -200, 0}, {300, 200, c.height}}}));
        step4_stand(r);
        if (c.prone) {
            // Flag, view height and box height are set together: the flag picks the lower step,
            // and the box must be as low as the body it stands for.
            r.ps.pm_flags |= PMF_PRONE_COD4;
            r.ps.viewHeightTarget = VIEW_HEIGHT_PRONE_COD4;
            r.pm.maxs[2] = 30.0f;
        }
        for (int i = 0; i < 6; ++i) step4_walk(r, 200.0f);
        // (A prone body later folds over the edge and the prone recheck
        // holds it there.)
        if (c.climbs) {
            EXPECT_NEAR(r.ps.origin[2], c.height + 0.125f, 1e-4f);
            EXPECT_GT(r.ps.origin[0], 30.0f - 15.0f);
        } else {
            EXPECT_NEAR(r.ps.origin[2], 0.125f, 1e-4f);
            EXPECT_NEAR(r.ps.origin[0], 30.0f - 15.0f - 0.125f, 1e-3f);
        }
    }
}

TEST(StepSlideMoveCod4, AStairStepSlowsAndAdvancesTheBobCycle) {
    {
        SCOPED_TRACE("a rise of 3.6: n = 4, 9.5 added and truncated, a footstep");
        RoomMoveCod4 r(step4_room({{{20, -200, 0}, {300, 200, 3.6f}}}));
        step4_stand(r);
        r.ps.bobCycle = 60;
        step4_walk(r, 200.0f);
        EXPECT_NEAR(r.ps.origin[2], 3.725f, 1e-4f);
        // 60 + 9.5 = 69.5, cut to 69. Rounding to nearest would give 70.
        EXPECT_EQ(r.ps.bobCycle, 69);
        EXPECT_EQ(testing::events_of_cod4(r.ps), (std::vector<testing::EventCod4>{{EV_FOOTSTEP_RUN_COD4, 3}}));
        // The share of speed kept falls with the rise: 3.6 is a fifth of 18, so 0.8 x 0.8 + 0.2 =
        // 0.84 and 200 becomes 168. The long constants are 0.8 and 0.2 as single-precision values.
        const double f = (1.0 - static_cast<double>(3.6f) / 18.0) * 0.800000011920929 + 0.19999998807907104;
        EXPECT_NEAR(r.ps.velocity[0], 200.0 * f, 1e-3);
        EXPECT_EQ(r.pm.xyspeed, std::fabs(r.ps.velocity[0]));
    }
    {
        SCOPED_TRACE("a rise of 0.5 changes nothing after the step");
        RoomMoveCod4 r(step4_room({{{20, -200, 0}, {300, 200, 0.5f}}}));
        step4_stand(r);
        r.ps.bobCycle = 60;
        // A speed cannot be negative, so finding -1 afterwards proves that the small rise skipped
        // the update of `xyspeed`.
        r.pm.xyspeed = -1.0f;
        step4_walk(r, 200.0f);
        EXPECT_NEAR(r.ps.origin[2], 0.625f, 1e-5f);
        EXPECT_EQ(r.ps.velocity, (Vec3{200.0f, 0.0f, 0.0f}));
        EXPECT_EQ(r.ps.bobCycle, 60);
        EXPECT_EQ(r.pm.xyspeed, -1.0f);
        EXPECT_EQ(r.ps.events.eventSequence, 0);
    }
}

// The move ends at x = 40, where the box reaches back to 25 and hangs clear of the floor that ends
// at 20. What lies 5 units down then decides: a floor takes the player to -5 + 0.125 = -4.875,
// while another player's head must not be stepped onto and the height stays at 0.125.
TEST(StepSlideMoveCod4, AStepDownOntoAnotherPlayerKeepsTheFlatSlide) {
    // A hole beyond x = 20 holds, 5 units down, a player's head or a floor.
    const ProneBox near_floor{{-400, -400, -32}, {20, 400, 0}};
    const ProneBox ledge{{20, -400, -37}, {400, 400, -5}};
    for (const bool body : {true, false}) {
        SCOPED_TRACE(body ? "a player below" : "a floor below");
        std::vector<host::Cod4EntityShape> bodies;
        if (body) bodies.push_back(testing::player_body_cod4(5, {60, 0, -75}));
        RoomMoveCod4 r(step4_room(body ? std::vector<ProneBox>{near_floor} : std::vector<ProneBox>{near_floor, ledge},
                                  false),
                       bodies);
        step4_stand(r, {30.0f, 0.0f, 0.125f});
        // The ground state is filled in by hand, because the move needs a standing player to try
        // the step down and no ground trace is run here.
        r.pml.ground_plane = true;
        r.pml.walking = true;
        r.pml.frametime = 0.05f;
        r.pml.ground_trace.normal = {0.0f, 0.0f, 1.0f};
        r.ps.velocity = {200.0f, 0.0f, 0.0f};
        step_slide_move_cod4(r.pm, r.pml, false);
        EXPECT_EQ(r.ps.origin[0], 40.0f);
        EXPECT_NEAR(r.ps.origin[2], body ? 0.125f : -4.875f, 1e-4f);
    }
}

// `down_fraction` decides how high the step ends, `steps` whether that result is taken over the
// flat slide, and `vz` the vertical speed left.
struct JumpStepCase {
    const char* name;
    float down_fraction;  // of the step-down trace from z 44 to 35
    bool steps;
    float vz;
};

// The step down starts at 30 + 9 + 5 = 44 and covers 9 units. 5/9 ends at 39, the apex itself. 6/9
// ends at 38 with 1 unit left, and sqrt(2 x 800 x 1) = 40 is the speed that just reaches the apex.
// 5.05/9 ends at 38.95 with 0.05 left, so the rise becomes 0.
TEST(StepSlideMoveCod4, AJumpStepStopsAtTheApex) {
    // Jumping from z = 0 (apex 39), at 30 rising at 100 into a wall met
    // half-way; the step of 9 (the apex less the height) climbs clear, the
    // slide up there rises 5, and the step down meets a 30-degree slope.
    const JumpStepCase cases[] = {
        {"ending at the apex is refused", 5.0f / 9.0f, false, 100.0f},
        {"below it the rise is capped", 6.0f / 9.0f, true, 40.0f},
        {"under 0.1 left it stops", 5.05f / 9.0f, true, 0.0f},
    };
    const Vec3 slope{-0.5f, 0.0f, 0.866025f};
    for (const JumpStepCase& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRigCod4 rig;
        int call = 0;
        rig.host.script = [&](const movement::testing::TraceRequest&) {
            MoveTraceCod4 t;
            const int n = call++;
            // The script counts on a fixed order of traces: 0 meets the wall, 1 finishes the flat
            // slide, 2 goes up, 3 slides at the raised height and 4 comes down. Another trace in
            // between would shift the slope to the wrong one.
            if (n == 0) {
                t.fraction = 0.5f;
                t.normal = {-1.0f, 0.0f, 0.0f};
                t.entity = world::ENTITY_NUM_WORLD;
            } else if (n == 4) {
                t.fraction = c.down_fraction;
                t.normal = slope;
                t.walkable = true;
                t.entity = world::ENTITY_NUM_WORLD;
            }
            return t;
        };
        rig.pml.frametime = 0.05f;
        rig.ps.gravity = 800;
        rig.ps.origin = {0.0f, 0.0f, 30.0f};
        rig.ps.velocity = {200.0f, 0.0f, 100.0f};
        rig.ps.pm_flags |= PMF_JUMPING_COD4;
        rig.ps.groundEntityNum = world::ENTITY_NUM_NONE;
        step_slide_move_cod4(rig.pm, rig.pml, false);
        // An assertion that ends the test, because the lines below index the requests up to number
        // 4.
        ASSERT_EQ(call, 5);
        EXPECT_EQ(rig.host.requests[2].end[2], 40.0f) << "a step of 9 traced 10 up";
        EXPECT_EQ(rig.host.requests[4].end[2], 35.0f);
        if (!c.steps) {
            // The flat slide stops half-way, at 5 units, and the overbounce turns the forward
            // speed into about -0.2, so he ends slightly short of 5.
            EXPECT_LT(rig.ps.origin[0], 5.0f);
            EXPECT_EQ(rig.ps.velocity[2], c.vz);
            continue;
        }
        EXPECT_EQ(rig.ps.origin[0], 10.0f);
        const float left = static_cast<float>(39.0 - rig.ps.origin[2]);
        if (c.vz == 0.0f) {
            EXPECT_LT(left, 0.1f);
            EXPECT_EQ(rig.ps.velocity[2], 0.0f);
        } else {
            // Exact equality needs the same roundings as the move: the remaining height goes to
            // single first, the product is formed in double, and the square root is taken in
            // single.
            EXPECT_EQ(rig.ps.velocity[2], std::sqrt(static_cast<float>(static_cast<double>(left) * 2.0 * 800)));
            EXPECT_NEAR(rig.ps.velocity[2], c.vz, 1e-3f);
        }
    }
}

TEST(SlideMoveCod4, AStartInsideAPlayerTouchesHimAndIgnoresBodies) {
    RoomMoveCod4 r(step4_room({}), {testing::player_body_cod4(3, {10, 0, 0.125f}),
                                   testing::player_body_cod4(4, {60, 0, 0.125f})});
    step4_stand(r);
    r.pml.frametime = 0.05f;
    r.ps.velocity = {400.0f, 0.0f, 0.0f};
    // Without the body bit set at the start, the check that it is gone afterwards would prove
    // nothing.
    ASSERT_NE(r.pm.tracemask & world::CONTENTS_BODY, 0u);
    slide_move_cod4(r.pm, r.pml, false);
    // Only the body he starts inside is reported as touched. The move itself is not shortened: 400
    // x 0.05 = 20 units.
    EXPECT_EQ(r.pm.touch_ents.entities(), (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(r.pm.tracemask & world::CONTENTS_BODY, 0u);
    // Through both bodies: the second is ignored too.
    EXPECT_EQ(r.ps.origin[0], 20.0f);
}

// The given mask 0x2000011 differs from the move's own, so the test can tell which one the retry
// uses: it must ask with 0x11. The move's mask loses the body bit as well, although it was not the
// one passed in.
TEST(PmTraceCod4, TheBodyRetryUsesTheGivenMaskLessBodies) {
    MoveRigCod4 rig;
    rig.ps.clientNum = 2;
    rig.host.script = [&](const movement::testing::TraceRequest& r) {
        MoveTraceCod4 t;
        // The script answers by mask: with the body bit the box is stuck in entity 9, without it
        // the box meets a surface half-way. Fraction 0.5 and flags 0x40 in the result therefore
        // prove that the second answer was used.
        if ((r.mask & world::CONTENTS_BODY) != 0) {
            t.fraction = 0.0f;
            t.startsolid = 1;
            t.contents = world::CONTENTS_BODY;
            t.entity = 9;
        } else {
            t.fraction = 0.5f;
            t.normal = {1.0f, 0.0f, 0.0f};
            t.surface_flags = 0x40;
        }
        return t;
    };
    const PmTraceCod4 t = pm_trace_cod4(rig.pm, {0, 0, 0}, {10, 0, 0}, {-1, -1, -1}, {1, 1, 1}, 0x2000011u);
    EXPECT_EQ(t.fraction, 0.5f);
    EXPECT_EQ(t.surface_flags, 0x40u);
    ASSERT_EQ(rig.host.requests.size(), 2u);
    EXPECT_EQ(rig.host.requests[0].mask, 0x2000011u);
    EXPECT_EQ(rig.host.requests[1].mask, 0x11u);
    EXPECT_EQ(rig.host.requests[1].skip, 2);
    EXPECT_EQ(rig.pm.tracemask, MASK_PLAYER_COD4 & ~world::CONTENTS_BODY);
    EXPECT_EQ(rig.pm.touch_ents.entities(), (std::vector<std::uint32_t>{9}));
}

// Planes given by a script: each bump meets the next normal half-way.
struct CreaseCase {
    const char* name;
    std::vector<Vec3> normals;
    bool stops;
};

// Sliding off the left wall turns the velocity into the right one and the other way round, so
// neither clip alone will do. The cross product of the two normals is (0, 0, 0.96), straight up,
// which leaves the 50 units/s the player had in that direction. With the ceiling among the planes
// that way out is shut too, and the move stops dead.
TEST(SlideMoveCod4, TwoPlanesRunTheVelocityAlongTheirCreaseAndAThirdStopsIt) {
    // Walls meeting at an acute corner, whose crease is vertical.
    const Vec3 left{-0.6f, 0.8f, 0.0f};
    const Vec3 right{-0.6f, -0.8f, 0.0f};
    const Vec3 ceiling{0.0f, 0.0f, -1.0f};
    const CreaseCase cases[] = {
        {"a crease", {left, right}, false},
        {"a crease under a ceiling", {left, ceiling, right}, true},
    };
    for (const CreaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRigCod4 rig;
        std::size_t bump = 0;
        rig.host.script = [&](const movement::testing::TraceRequest&) {
            MoveTraceCod4 t;
            // Once the normals are used up the traces are clear, so the slide ends by itself if
            // velocity is left.
            if (bump < c.normals.size()) {
                t.fraction = 0.5f;
                t.normal = c.normals[bump++];
                t.entity = world::ENTITY_NUM_WORLD;
            }
            return t;
        };
        rig.pml.frametime = 0.05f;
        rig.ps.velocity = {100.0f, 0.0f, 50.0f};
        EXPECT_TRUE(slide_move_cod4(rig.pm, rig.pml, false));
        if (c.stops) {
            EXPECT_EQ(rig.ps.velocity, (Vec3{0.0f, 0.0f, 0.0f}));
        } else {
            // Along the crease line (straight up) at the speed it had along it.
            EXPECT_EQ(rig.ps.velocity[0], 0.0f);
            EXPECT_EQ(rig.ps.velocity[1], 0.0f);
            // The horizontal parts are exactly 0 because the crease has none. The vertical part
            // goes through a normalisation and a dot product and gets a small tolerance.
            EXPECT_NEAR(rig.ps.velocity[2], 50.0f, 1e-3f);
        }
    }
}

// A fall of 100 onto a floor gives d = -100, made -100.1 by the overbounce, so the result is about
// 0.1 upward instead of 0. That lifts the move slightly off the plane. A velocity parallel to the
// plane has d = 0 and must come back unchanged.
TEST(ClipVelocityCod4, OverbouncesByATenthOfAPercent) {
    const Vec3 v = clip_velocity_cod4({0.0f, 0.0f, -100.0f}, {0.0f, 0.0f, 1.0f});
    EXPECT_EQ(v, (Vec3{0.0f, 0.0f, static_cast<float>(-100.0 - (-100.0 + 100.0 * -0.0010000000474974513))}));
    EXPECT_EQ(clip_velocity_cod4({5.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}), (Vec3{5.0f, 0.0f, 0.0f}));
}

}  // namespace
}  // namespace brov::game::cod4
