/*
 * Checks the aim motor by recomputing its results in the test, mostly with exact float equality,
 * so the order of operations in an expected value matters as much as the formula. A `DrawOracle`
 * seeded like the bot's random state is stepped beside it, and equal states afterwards show how
 * many draws a call took. The step tests start from `new_aim_state` without a random state, which
 * gives known noise and no bias.
 */
#include "bots/aim_motor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bots/engage_testing.h"
#include "bots/settings.h"
#include "math/math.h"

namespace brov::bots {
namespace {

using testing::DrawOracle;

// Mirrors `unit_draw` and advances the oracle by one, so calls must stand in the same order as the
// draws of the code under test.
float oracle_unit(DrawOracle& o) { return static_cast<float>(o.next()) * 0x1p-31f; }

TEST(AimMotorState, NewStateDrawsThreeTimesWithARandomState) {
    Sighting enemy;
    enemy.point = {10, 20, 30};
    enemy.velocity = {1, 2, 3};
    for (std::uint64_t seed : {1ull, 0x9e3779b97f4a7c15ull, 12345ull}) {
        SCOPED_TRACE(seed);
        std::uint64_t rng = seed;
        DrawOracle o{seed};
        const AimMotorState s = new_aim_state(enemy, &rng, 4.0f);
        const float a = oracle_unit(o) * 6.2831855f;
        const float u2 = oracle_unit(o);
        const float u3 = oracle_unit(o);
        EXPECT_EQ(rng, o.state);
        EXPECT_EQ(s.noise_stage1[0], math::sinf(a) / 1.5926695f);
        EXPECT_EQ(s.noise_stage1[1], math::cosf(a) / 1.5926695f);
        EXPECT_EQ(s.noise_stage2, s.noise_stage1);
        // A draw of 0 gives 4 × 0.75 × −1 = −3 and a draw of 1 gives 3; the vertical bias below
        // runs from 4 × −0.75 = −3 to 4 × 1.5 = 6, so it reaches further up than down.
        EXPECT_EQ(s.track.lateral_offset, 4.0f * 0.75f * (2.0f * u2 - 1.0f));
        EXPECT_EQ(s.track.vertical_offset, 4.0f * (2.25f * u3 - 0.75f));
        EXPECT_GE(s.track.lateral_offset, -3.0f);
        EXPECT_LE(s.track.lateral_offset, 3.0f);
        EXPECT_GE(s.track.vertical_offset, -3.0f);
        EXPECT_LE(s.track.vertical_offset, 6.0f);
        EXPECT_FALSE(s.plan_active);
        EXPECT_FALSE(s.has_previous);
        for (const TargetSample& sample : s.track.samples) {
            EXPECT_EQ(sample.position, enemy.point);
            EXPECT_EQ(sample.velocity, enemy.velocity);
        }
    }
}

TEST(AimMotorState, NewStateWithoutARandomStateStartsFixed) {
    const AimMotorState s = new_aim_state(Sighting{}, nullptr, 4.0f);
    EXPECT_EQ(s.noise_stage1[0], 0.0f);
    EXPECT_EQ(s.noise_stage1[1], 1.0f / 1.5926695f);
    EXPECT_EQ(s.noise_stage2, s.noise_stage1);
    EXPECT_EQ(s.track.lateral_offset, 0.0f);
    EXPECT_EQ(s.track.vertical_offset, 0.0f);
}

TEST(AimMotorNoise, TwoDrawsThroughBothStages) {
    AimMotorState s = new_aim_state(Sighting{}, nullptr, 1.0f);
    std::uint64_t rng = 77;
    DrawOracle o{77};
    const ViewAngles n = aim_noise_step(s, rng);
    const float u1 = oracle_unit(o);
    const float u2 = oracle_unit(o);
    EXPECT_EQ(rng, o.state);
    // A draw can round to 1, which would take the logarithm of 0; the floor of 2^-24 keeps the
    // radius finite, at most about 5.77.
    const float radius = std::sqrt(-2.0f * math::logf(std::max(1.0f - u1, 0x1p-24f)));
    const float angle = u2 * 6.2831855f;
    const float s1 = 0.33256519f * (radius * math::sinf(angle)) + 0.8824969f * (1.0f / 1.5926695f);
    // The second stage reads the first stage's new value, not the one from before the call. Both
    // stages start at 1 / 1.5926695 here, and the output is scaled back by 1.5926695.
    const float s2 = 0.11750311f * s1 + 0.8824969f * (1.0f / 1.5926695f);
    EXPECT_EQ(s.noise_stage1[1], s1);
    EXPECT_EQ(n[1], s2 * 1.5926695f);
}

TEST(AimMotorStep, AnErrorOfOneAndAHalfIsHalvedAndOneBeyondStartsAPlan) {
    const SkillProfile p = skill_preset(1);
    {
        AimMotorState s = new_aim_state(Sighting{}, nullptr, 1.0f);
        std::uint64_t rng = 9;
        // The error is exactly 1.5, the largest that is still halved: 1.5 becomes 0.75 and no plan
        // or draw is needed.
        const ViewAngles out = aim_motor_step(s, {0.0f, 1.5f}, {0.0f, 0.0f}, 1, p, rng);
        EXPECT_EQ(rng, 9u);  // no draw
        EXPECT_FALSE(s.plan_active);
        EXPECT_EQ(out[1], 0.75f);
        EXPECT_EQ(s.last_offset[1], 0.75f);
    }
    {
        // The float hypot of this error is the next float above 1.5.
        const float x = 23.0f / 65536.0f;
        // x² is about 1.23e-7, just over half the float spacing of 2.38e-7 at 2.25, so the sum
        // rounds up and its root lands one float above 1.5. The assertion guards this premise
        // before the motor is tested on it.
        ASSERT_EQ(std::sqrt(x * x + 1.5f * 1.5f), std::nextafter(1.5f, 2.0f));
        AimMotorState s = new_aim_state(Sighting{}, nullptr, 1.0f);
        std::uint64_t rng = 9;
        DrawOracle o{9};
        aim_motor_step(s, {x, 1.5f}, {0.0f, 0.0f}, 1, p, rng);
        o.next();
        o.next();
        EXPECT_EQ(rng, o.state);
        EXPECT_EQ(s.step, 1u);
        EXPECT_EQ(s.plan_start[0], x);
        EXPECT_EQ(s.plan_start[1], 1.5f);
        // A short planned distance takes one tick.
        EXPECT_EQ(s.steps, 1u);
        // The call that makes a plan also takes its first step, so a plan of one tick is already
        // finished when the call returns.
        EXPECT_FALSE(s.plan_active);
    }
}

TEST(AimMotorStep, SmootherstepAtItsEndsAndMiddle) {
    // At 0.5 the form is 0.125 × (0.5 × (3 − 15) + 10) = 0.125 × 4, which is exact in single
    // precision.
    EXPECT_EQ(smootherstep(0.0f), 0.0f);
    EXPECT_EQ(smootherstep(0.5f), 0.5f);
    EXPECT_EQ(smootherstep(1.0f), 1.0f);
}

// A 60-degree error planned with the level 0 step of 10 degrees.
struct PlannedTurn {
    AimMotorState state = new_aim_state(Sighting{}, nullptr, 1.0f);
    SkillProfile profile = skill_preset(0);
    std::uint64_t rng = 31;
    ViewAngles wanted{0.0f, 0.0f};
    ViewAngles first{};
    // The plan is made at tick 10 and its first step is taken there, so a continuing call must
    // pass tick 11. The members above are initialized before this body runs.
    PlannedTurn() { first = aim_motor_step(state, {0.0f, 60.0f}, wanted, 10, profile, rng); }
};

TEST(AimMotorStep, APlanContinuesAlongSmootherstepOnConsecutiveTicks) {
    PlannedTurn t;
    ASSERT_TRUE(t.state.plan_active);
    const std::uint32_t steps = t.state.steps;
    ASSERT_GE(steps, 2u);
    EXPECT_EQ(t.first[1], t.state.last_offset[1]);
    const auto start = t.state.plan_start;
    const auto end = t.state.plan_end;
    ViewAngles view = t.first;
    for (std::uint32_t k = 2; k <= steps; ++k) {
        SCOPED_TRACE(k);
        const std::uint64_t before = t.rng;
        // Step k belongs to tick 9 + k: the first one checked here is step 2 at tick 11. Each call
        // gets the view the previous one returned, as a view moved elsewhere could drop the plan.
        view = aim_motor_step(t.state, view, t.wanted, 9 + k, t.profile, t.rng);
        EXPECT_EQ(t.rng, before);  // a continued plan draws nothing
        const float s = smootherstep(std::min(static_cast<float>(k) / static_cast<float>(steps), 1.0f));
        EXPECT_EQ(view[1], t.wanted[1] + (start[1] + (end[1] - start[1]) * s));
        EXPECT_EQ(t.state.plan_active, k < steps);
    }
    // At the last step the fraction is 1, but start + (end − start) can differ from end by
    // rounding, hence the tolerance.
    EXPECT_NEAR(view[1], end[1], 1e-4);
}

TEST(AimMotorStep, ASkippedTickOrAViewMovedAwayDropsThePlan) {
    struct Case {
        const char* name;
        std::uint32_t tick;
        float moved;
        bool continues;
    };
    // The cases place the allowed drift of the view between 1.9 and 2.5 degrees, and show that a
    // skipped tick ends the plan even with no drift.
    const Case cases[] = {
        {"next tick, view where the motor put it", 11, 0.0f, true},
        {"next tick, view 1.9 degrees off", 11, 1.9f, true},
        {"next tick, view 2.5 degrees off", 11, 2.5f, false},
        {"a tick skipped", 12, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own turn, since a step changes both the plan and the random state.
        PlannedTurn t;
        ASSERT_TRUE(t.state.plan_active);
        const ViewAngles view{t.first[0], t.first[1] + c.moved};
        const std::uint64_t before = t.rng;
        aim_motor_step(t.state, view, t.wanted, c.tick, t.profile, t.rng);
        if (c.continues) {
            EXPECT_EQ(t.state.step, 2u);
            EXPECT_EQ(t.rng, before);
        } else {
            // Measured afresh: a new plan from the error as it stands.
            EXPECT_EQ(t.state.step, 1u);
            EXPECT_EQ(t.state.plan_start[1], wrap_angle(view[1] - t.wanted[1]));
            EXPECT_NE(t.rng, before);
        }
    }
}

TEST(AimMotorStep, PitchIsHeldWithinEightyFiveAndYawIsNotWrapped) {
    const SkillProfile p = skill_preset(1);
    AimMotorState s = new_aim_state(Sighting{}, nullptr, 1.0f);
    std::uint64_t rng = 3;
    // The error of 1.5 is halved to 0.75, and 84.5 + 0.75 = 85.25 is then cut to 85.
    ViewAngles out = aim_motor_step(s, {86.0f, 0.0f}, {84.5f, 0.0f}, 1, p, rng);
    EXPECT_EQ(out[0], 85.0f);
    AimMotorState s2 = new_aim_state(Sighting{}, nullptr, 1.0f);
    // The raw difference of −358.5 wraps to 1.5, so the view takes the short way; half of it on
    // top of 179.5 gives 180.25, which stays past 180.
    out = aim_motor_step(s2, {0.0f, -179.0f}, {0.0f, 179.5f}, 1, p, rng);
    EXPECT_GT(out[1], 180.0f);
}

TEST(AimGeometry, EyePointAndDirection) {
    BotView view;
    view.self.origin = {1, 2, 3};
    view.self.lean_eye_offset = {4, 5, 6};
    view.self.view_height = 60;
    EXPECT_EQ(bot_eye_point(view), (math::Vec3{5, 7, 69}));
    EXPECT_EQ(direction_to_point({11, 2, 3}, view, 10.0f), (math::Vec3{1, 0, 0}));
}

TEST(AimGeometry, WrapIntoTheHalfOpenRange) {
    // 180 + 180 leaves remainder 0, so 180 maps to −180, whereas `wrap_degrees` maps it to 180;
    // the two are not interchangeable. For −190 the remainder is −10, raised to 350, which gives
    // 170.
    EXPECT_EQ(wrap_angle(180.0f), -180.0f);
    EXPECT_EQ(wrap_angle(-180.0f), -180.0f);
    EXPECT_EQ(wrap_angle(190.0f), -170.0f);
    EXPECT_EQ(wrap_angle(-190.0f), 170.0f);
    EXPECT_EQ(wrap_angle(0.5f), 0.5f);
}

}  // namespace
}  // namespace brov::bots
