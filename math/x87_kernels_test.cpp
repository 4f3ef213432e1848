// The extended-precision kernels of game arithmetic.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "math/x87.h"

namespace brov::math {
namespace {

BlendNode leaf(float x, float y, float z) { return BlendNode{true, {x, y, z}, {}}; }
BlendNode inner(std::vector<BlendChild> children) { return BlendNode{false, {}, std::move(children)}; }

// Starts from a zeroed accumulator and gives the root a weight of 1, which the results below show
// only when a single child counts.
BlendAccumulator blend(const BlendNode& root) {
    BlendAccumulator acc{};
    x87_level_math(root, 1.0f, acc, true, false);
    return acc;
}

// Compares for exact equality, which works because the cases use weights and values whose blends
// are exact in binary.
void expect_acc(const BlendAccumulator& acc, float w, Vec3 v) {
    EXPECT_EQ(acc.weight, w);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(acc.value[i], v[i]) << i;
}

TEST(LevelMath, Blends) {
    {
        SCOPED_TRACE("two leaves under the root");
        // The weights add up to 4 and the value is their average: 1/4 of the first leaf and 3/4 of
        // the second.
        expect_acc(blend(inner({{1.0f, leaf(1, 0, 0)}, {3.0f, leaf(0, 1, 0)}})), 4.0f, {0.25f, 0.75f, 0.0f});
    }
    {
        SCOPED_TRACE("a lone nonzero child takes the parent's weight");
        // The child of weight 0 is skipped, leaving one. Its own 0.25 then drops out: under the
        // outer node it counts with the parent's 2, and as the root with 1.
        BlendNode lone = inner({{0.0f, leaf(9, 9, 9)}, {0.25f, leaf(1, 0, 0)}});
        expect_acc(blend(inner({{2.0f, lone}, {2.0f, leaf(0, 1, 0)}})), 4.0f, {0.5f, 0.5f, 0.0f});
        expect_acc(blend(lone), 1.0f, {1.0f, 0.0f, 0.0f});
    }
    {
        SCOPED_TRACE("a blended node merged into its parent");
        // The inner blend is (1 * 2 + 3 * 6) / 4 = 5 in y. It joins the parent with weight 1, not
        // its inner total of 4, so y becomes 5 / 2 = 2.5 and the weight 2.
        BlendNode sub = inner({{1.0f, leaf(0, 2, 0)}, {3.0f, leaf(0, 6, 0)}});
        expect_acc(blend(inner({{1.0f, leaf(4, 0, 0)}, {1.0f, sub}})), 2.0f, {2.0f, 2.5f, 0.0f});
    }
    {
        SCOPED_TRACE("a blended node as the first child");
        // Averages to (1, 1, 0) first, then is halved against the other leaf. Being first, it is
        // blended before the parent has gathered anything.
        BlendNode sub = inner({{1.0f, leaf(2, 0, 0)}, {1.0f, leaf(0, 2, 0)}});
        expect_acc(blend(inner({{1.0f, sub}, {1.0f, leaf(0, 0, 4)}})), 2.0f, {0.5f, 0.5f, 2.0f});
    }
    {
        SCOPED_TRACE("no nonzero child resets");
        // Begins with nonzero contents, so that an accumulator merely left alone would fail the
        // check.
        BlendAccumulator acc{5.0f, {1, 2, 3}};
        x87_level_math(inner({{0.0f, leaf(1, 1, 1)}}), 1.0f, acc, true, false);
        expect_acc(acc, 0.0f, {0, 0, 0});
    }
}

TEST(LevelMath, NonzeroChildren) {
    // NaN is unequal to zero and is kept, while -0 equals zero and is dropped. The result points
    // into this vector in its original order, so the vector must outlive it unchanged.
    std::vector<BlendChild> children = {{0.0f, leaf(0, 0, 0)}, {NAN, leaf(0, 0, 0)}, {-0.0f, leaf(0, 0, 0)},
                                        {0.5f, leaf(0, 0, 0)}};
    auto nz = nonzero_weight_children(children);
    ASSERT_EQ(nz.size(), 2U);
    EXPECT_EQ(nz[0], &children[1]);
    EXPECT_EQ(nz[1], &children[3]);
}

// Weapon 1 is the one under test; entry 0 keeps its defaults. The context holds pointers to this
// object's own members, so a copied fixture would still point at the original's weapons and player
// state.
struct SpreadFixture {
    std::vector<WeaponSpreadDef> weapons{2};
    SpreadPlayerState ps;
    SpreadContext ctx;
    SpreadFixture() {
        weapons[1].decay_rate = 10.0f;
        weapons[1].flag4_factor = 0.5f;
        weapons[1].flag8_factor = 0.25f;
        weapons[1].spread_low = {0.0f, 0.0f, 0.0f};
        weapons[1].spread_high = {100.0f, 100.0f, 100.0f};
        ps.weapon = 1;
        ps.ground_entity = 0;
        ctx.weapons = &weapons;
        ctx.ps = &ps;
    }
    // The scale is updated in place in the player state, so a second run continues from the first
    // one's result.
    float run(float dt) {
        x87_cod4_pmove_math(ctx, SpreadFrame{dt});
        return ps.spread_scale;
    }
};

TEST(SpreadScale, FixedPaths) {
    {
        SCOPED_TRACE("no current weapon");
        SpreadFixture f;
        f.ps.spread_scale = 100.0f;
        f.ps.weapon = 0;
        EXPECT_EQ(f.run(0.05f), 0.0f);
        f.ps.spread_scale = 100.0f;
        // Index 2 is one past the two-entry table and is treated like weapon 0: the scale drops to
        // 0.
        f.ps.weapon = 2;
        EXPECT_EQ(f.run(0.05f), 0.0f);
    }
    {
        SCOPED_TRACE("no weapon table");
        SpreadFixture f;
        f.ps.spread_scale = 100.0f;
        // A missing table leaves the scale as it was, unlike a weapon index out of range, which
        // clears it.
        f.ctx.weapons = nullptr;
        EXPECT_EQ(f.run(0.05f), 100.0f);
    }
    {
        SCOPED_TRACE("a speed of 0 on the move path");
        SpreadFixture f;
        f.weapons[1].move_factor = 1.0f;
        f.ps.velocity = {300.0f, 0.0f};
        f.ctx.cmd.movement = {127, 0};
        f.ctx.speed_threshold = 10.0f;
        // Even with no speed to measure the velocity against, the result must be the upper bound
        // of 255 and not a NaN or infinity.
        f.ps.speed = 0;
        EXPECT_EQ(f.run(0.05f), 255.0f);
    }
    {
        SCOPED_TRACE("decay on the ground: 200 - fl32(10 * 0.05) * 255");
        SpreadFixture f;
        f.ps.spread_scale = 200.0f;
        // The product rounds to 0.5 as a single, so the expected scale is 200 - 127.5 = 72.5.
        EXPECT_EQ(f.run(0.05f), 200.0f - static_cast<float>(10.0f * 0.05L) * 255.0f);
    }
    {
        SCOPED_TRACE("in the air the two 1.28 terms raise the scale");
        SpreadFixture f;
        f.ps.ground_entity = 1023;
        f.ps.spread_scale = 10.0f;
        // Roughly 2.56 * 0.05 * 255 + 10 = 42.64, summed in long double and narrowed once at the
        // end, since an earlier rounding could change the last bit.
        volatile long double g = static_cast<long double>(1.28f) + 1.28f;
        g = g + 0.0L;
        long double d = g * 0.05f;
        volatile long double sum = d * 255.0L + 10.0L;
        EXPECT_EQ(f.run(0.05f), static_cast<float>(sum));
    }
    {
        SCOPED_TRACE("decay mode, leaving it");
        SpreadFixture f;
        f.ps.decay_mode = 1;
        f.ps.reference = 50;  // E = 0.5: t = 255 - 255 = 0, u = 0 < 255
        f.ps.spread_scale = 255.0f;
        EXPECT_EQ(f.run(0.05f), 0.0f);
        EXPECT_EQ(f.ps.decay_mode, 0);
    }
    {
        SCOPED_TRACE("decay mode, staying in it");
        SpreadFixture f;
        f.ps.decay_mode = 1;
        // Four times the reference makes the drop a quarter as large: 63.75 instead of 255,
        // leaving 191.25. As u is not below 255, the mode stays on.
        f.ps.reference = 200;  // E = 2: t = 255 - 63.75, u = 382.5
        f.ps.spread_scale = 255.0f;
        EXPECT_EQ(f.run(0.05f), 191.25f);
        EXPECT_EQ(f.ps.decay_mode, 1);
    }
}

// One fixture serves all iterations, so each run starts from the scale the previous one left. Just
// the bounds are checked, not exact values.
TEST(SpreadScale, StaysInRange) {
    std::mt19937 rng(0x5fead);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    SpreadFixture f;
    for (int i = 0; i < 20000; ++i) {
        WeaponSpreadDef& w = f.weapons[1];
        // Every fifth weapon has no decay at all, and the references drawn below include 0, so
        // both zero cases come up often.
        w.decay_rate = (i % 5 == 0) ? 0.0f : u(rng) * 50.0f;
        w.turn_factor = u(rng) * 5.0f;
        w.move_factor = u(rng) * 5.0f;
        w.spread_low = {u(rng) * 10, u(rng) * 10, u(rng) * 10};
        w.spread_high = {20 + u(rng) * 10, 20 + u(rng) * 10, 20 + u(rng) * 10};
        f.ps.decay_mode = static_cast<std::int32_t>(rng() % 2);
        f.ps.reference = static_cast<std::int32_t>(rng() % 40);
        // The mask leaves the bits of value 4 and 8, in all four combinations.
        f.ps.movement_flags = rng() & 12U;
        f.ps.ground_entity = (rng() % 2) != 0 ? 1023 : 5;
        f.ps.velocity = {u(rng) * 400 - 200, u(rng) * 400 - 200};
        f.ps.speed = static_cast<std::int32_t>(rng() % 300);
        f.ps.fraction = (rng() % 4) == 0 ? 1.0f : u(rng);
        f.ctx.cmd = {static_cast<std::uint16_t>(rng()), static_cast<std::uint16_t>(rng()),
                     {static_cast<std::int8_t>(rng() % 3), 0}};
        f.ctx.speed_threshold = u(rng) * 100;
        float s = f.run((rng() % 6) == 0 ? 0.0f : u(rng) * 0.1f);
        ASSERT_GE(s, 0.0f);
        ASSERT_LE(s, 255.0f);
        // Makes this command the old one for the next run, as in consecutive frames.
        f.ctx.old_cmd = f.ctx.cmd;
    }
}

TEST(ApproachVec3, Steps) {
    Vec3 cur = {0.0f, 0.0f, 0.0f};
    // The step limits each component on its own, not the length of the move: x and z stop after 2,
    // while y is only 1 away and lands on its target without overshooting.
    x87_approach_vec3(x87_from_f32(2.0f), cur, {5.0f, 1.0f, -5.0f});
    EXPECT_EQ(cur[0], 2.0f);
    EXPECT_EQ(cur[1], 1.0f);
    EXPECT_EQ(cur[2], -2.0f);
    // A zero step moves nothing that differs, and lands on an equal target.
    x87_approach_vec3(x87_from_f32(0.0f), cur, {7.0f, 1.0f, -7.0f});
    EXPECT_EQ(cur[0], 2.0f);
    EXPECT_EQ(cur[1], 1.0f);
    EXPECT_EQ(cur[2], -2.0f);
}

TEST(Dot3, ExtendedSum) {
    const std::array<Ext80, 3> a = {x87_from_f64(1.0), x87_from_f64(1.0), x87_from_f64(1.0)};
    // 2^63 + 1 needs 64 significant bits, which the extended format holds and a double does not.
    // The 1 therefore survives even if it is added before the large terms cancel.
    const std::array<Ext80, 3> b = {x87_from_f64(0x1p63), x87_from_f64(-0x1p63), x87_from_f64(1.0)};
    EXPECT_EQ(x87_dot3(a, b), x87_from_f64(1.0));
}

// The step is 360 / 65536, so a valid angle is a whole number of steps below a full turn. Such
// multiples fit a float exactly, which is why the test needs no tolerance.
bool on_grid(float a) {
    double q = static_cast<double>(a) / 0.0054931640625;
    return q == std::floor(q) && q >= 0 && q < 65536;
}

TEST(SwingAngle, NoSwingStarts) {
    // a = 0, d = 50: within the swing tolerance 100, beyond the clamp 10.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        float a = 0.0f;
        bool swinging = false;
        swing_angle_toward(mode, 0.0f, 50.0f, 100.0f, 10.0f, 1.0f, 0.05f, a, swinging);
        EXPECT_EQ(a, 0.0f);
        EXPECT_FALSE(swinging);
    }
    float a = 0.0f;
    bool swinging = false;
    // Here the clamp acts although no swing starts: 50 - (10 - 1) = 41. The result is also snapped
    // to the grid, so the tolerance below is a little wider than one grid step.
    swing_angle_toward(2, 1.0f, 50.0f, 100.0f, 10.0f, 1.0f, 0.05f, a, swinging);
    EXPECT_FALSE(swinging);
    EXPECT_TRUE(on_grid(a)) << a;
    EXPECT_NEAR(a, 41.0f, 0.01f);  // clamped to d - (tc - b)
}

TEST(SwingAngle, SwingsTowardTheDestination) {
    std::mt19937 rng(0x5717);
    std::uniform_real_distribution<float> deg(0.0f, 360.0f);
    for (int run = 0; run < 200; ++run) {
        const float d = deg(rng);
        const float start = deg(rng);
        float angles[3] = {start, start, start};
        bool swinging[3] = {false, false, false};
        // Mode 2 has to start on the grid, because an angle already within tolerance may never be
        // moved and would otherwise fail the grid check.
        angles[2] = std::floor(start / 0.0054931640625f) * 0.0054931640625f;
        for (int step = 0; step < 400; ++step) {
            for (int mode = 0; mode < 3; ++mode) {
                swing_angle_toward(mode, mode == 2 ? 1.0f : 0.0f, d, 5.0f, 170.0f, 20.0f, 0.05f, angles[mode],
                                   swinging[mode]);
                ASSERT_GE(angles[mode], 0.0f);
                ASSERT_LT(angles[mode], 360.0f);
            }
            // Checked after each step and not just at the end, so a single store off the grid is
            // caught.
            ASSERT_TRUE(on_grid(angles[2])) << angles[2];
        }
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(mode);
            // The remainder measures the short way round: 359 against 1 gives 2, not 358. A swing
            // may stop anywhere within the tolerance of 5, so the destination need not be hit
            // exactly.
            float diff = std::fabs(std::remainder(angles[mode] - d, 360.0f));
            EXPECT_LE(diff, 5.0f) << start << " -> " << d;
        }
        // Modes 0 and 1 compute the same path in different precisions.
        EXPECT_NEAR(std::remainder(angles[0] - angles[1], 360.0f), 0.0f, 1e-3f);
    }
}

}  // namespace
}  // namespace brov::math
