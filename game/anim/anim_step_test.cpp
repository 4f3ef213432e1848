/*
 * Steps clocks over a small hand-built script and checks the fields they end up with. Most tests
 * put an AnimClock in one mode, drive it through the fixture's step helper at rising times, and
 * read its main slot, weight and fading slots; the last two tests go through the calls that step
 * both parts together. Expected values are mostly compared exactly, not within a tolerance, so a
 * change in the order or precision of the float arithmetic shows up here. Two tests use seeded
 * random input: one compares the CoD2 rate with a separate calculation, the other runs two clocks
 * side by side.
 */
#include "game/anim/anim_step.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "game/anim/animtree_testing.h"

namespace brov::game::anim {
namespace {

// Anim numbers of the fixture script.
constexpr std::uint32_t PL_WALK = 1;
constexpr std::uint32_t PL_RUN = 2;
constexpr std::uint32_t PL_IDLE = 3;
constexpr std::uint32_t PL_CROUCH = 4;
constexpr std::uint32_t PL_CLIMB = 5;
constexpr std::uint32_t PL_DEATH = 6;
// The fixture has rows 0 to 6, so 100 has no node, row or legs flags.
constexpr std::uint32_t PAST_THE_TABLES = 100;

// The whole-number speed and the exact speed come from one value and agree here, while
// build_anim_rows can make them differ.
AnimRow row(float duration, float frequency, std::int32_t speed, bool looping,
            AnimRowState state = AnimRowState::Anim) {
    AnimRow r;
    r.duration = duration;
    r.length_ms = static_cast<std::uint32_t>(duration * 1000.0f);
    r.frequency = frequency;
    r.move_speed = speed;
    r.move_speed_exact = static_cast<float>(speed);
    r.looping = looping;
    r.state = state;
    return r;
}

// googletest builds a fresh fixture for each test, so a test may edit script_ or deadline_ without
// touching the next one.
class StepTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The numbering, the rows and the PL_ constants are parallel: position 2 has to be pl_run
        // in each. A new anim needs a place in all of them and a leaf in this text, since node()
        // looks names up in the tree built from it.
        Result<AnimTree> tree = build_animtree(
            "torso\n{\n\tpt_walk\n}\nlegs\n{\n\tpl_walk\n\tpl_run\n\tpl_idle\n\tpl_crouch\n\tpl_climb\n\tpl_death\n}\n");
        // A fatal failure in SetUp keeps the test body from running, so no test steps with an
        // empty tree.
        ASSERT_TRUE(tree) << tree.error().message();
        script_.tree = std::move(*tree);
        // The numbers are given by hand. number_anim_tree would number the siblings last to first,
        // and the constants would no longer fit.
        script_.numbering.order = {0,           node("pl_walk"),  node("pl_run"),   node("pl_idle"),
                                   node("pl_crouch"), node("pl_climb"), node("pl_death")};
        // For the looping rows the frequency is one over the duration, 2.0 for 0.5 s. The death
        // row breaks this with 1.5 s and 0.5, so a test can tell which of the two a field was
        // filled from.
        script_.rows = {row(0.0f, 0.0f, 0, false, AnimRowState::None),
                        row(1.0f, 1.0f, 100, true),
                        row(0.5f, 2.0f, 85, true),
                        row(2.0f, 0.5f, 0, true),
                        row(2.0f, 0.5f, 0, true),
                        row(1.0f, 1.0f, 50, true),
                        row(1.5f, 0.5f, 0, false, AnimRowState::ZeroSpeed)};
        // row() does not set this flag, so it is added by hand for the anim that the rate test
        // uses for climbing.
        script_.rows[PL_CLIMB].moving_flagged = true;
        // Climb and death get no entry and so have no movement-type bits. Idle and crouch have
        // different ones, idle against idlecr, and the deadline test relies on that stance change.
        script_.legs_flags.insert_or_assign("pl_walk", LegsAnimFlags{movetype_bit("walk"), 0, false});
        script_.legs_flags.insert_or_assign("pl_run", LegsAnimFlags{movetype_bit("run"), 0, false});
        script_.legs_flags.insert_or_assign("pl_idle", LegsAnimFlags{movetype_bit("idle"), 0, false});
        script_.legs_flags.insert_or_assign("pl_crouch", LegsAnimFlags{movetype_bit("idlecr"), 0, false});
    }
    std::uint32_t node(std::string_view name) const { return testing::node_named(script_.tree, name); }

    // Anim time and sample time are the same here, and no slot of the other part is offered.
    // Clocks stepped through this helper share deadline_, which is how a legs step can delay a
    // later torso step in the same test.
    StepResult step(AnimClock& clock, std::uint32_t anim, std::int32_t t, const AnimMoveInput& move = {},
                    bool is_legs = true) {
        return step_anim_clock(clock, script_, is_legs, anim, move, t, t, deadline_, std::nullopt);
    }

    // The stepping picks its rules by the clock's mode, so the mode has to be in place before the
    // first step.
    static AnimClock clock_in(std::uint8_t mode, std::uint32_t anim, std::int32_t t) {
        AnimClock clock = new_anim_clock(anim, t);
        clock.mode = mode;
        return clock;
    }

    PlayerAnimScript script_;
    std::int32_t deadline_ = 0;
};

TEST_F(StepTest, ReSendingWithTheToggleFlippedBlendsFromTheWeightItHad) {
    for (std::uint8_t mode : {0, 1}) {
        SCOPED_TRACE(int{mode});
        AnimClock clock = clock_in(mode, PL_WALK, 0);
        // The blend began at 1050 and lasts 400 ms, so at 1250 it stands at 200 / 400.
        clock.weight =
            WeightBlend{BlendTiming::by_duration, 0.0f, 0.0f, 1.0f, 1050, 400.0f, 0};  // 0.5 at 1250
        const StepResult result = step(clock, PL_WALK | ANIM_TOGGLE_BIT, 1250);
        EXPECT_EQ(result.changed, 0U);
        EXPECT_EQ(clock.current_anim, PL_WALK | ANIM_TOGGLE_BIT);
        // The toggle bit stays in current_anim but not in the slot's anim, so the two can only be
        // compared with the bit masked off.
        EXPECT_EQ(clock.main.anim, PL_WALK);
        EXPECT_EQ(clock.main.time_start_ms, 1250);
        EXPECT_EQ(clock.weight.from, 0.5f);
        EXPECT_EQ(clock.weight.to, 1.0f);
        EXPECT_EQ(clock.weight.start_ms, 1250);
        // Only the missing half of the weight has to be blended in, and the time shrinks with it:
        // 0.5 of 120 ms is 60 ms.
        EXPECT_EQ(clock.weight.duration_ms, 0.5f * 120.0f);
        // The leaving copy came back as the main anim: nothing fades.
        for (const FadingSlot& slot : clock.fading) EXPECT_EQ(slot.weight.timing, FADING_EMPTY);
        ASSERT_TRUE(result.new_weight);
        EXPECT_EQ(result.new_weight->from, 0.5f);
    }
    // Under CoD1 the rebuilt head keeps the cycle fraction; the later games
    // restart a resumed torso anim at 0.
    AnimClock cod1 = clock_in(0, PL_WALK, 0);
    step(cod1, PL_WALK | ANIM_TOGGLE_BIT, 1250);
    // The 1 s walk has run for 1250 ms, which is 0.25 into its second cycle.
    EXPECT_EQ(cod1.main.time_base, 0.25f);
    AnimClock cod2_torso = clock_in(3, PL_WALK, 0);
    step(cod2_torso, PL_WALK | ANIM_TOGGLE_BIT, 1250, {}, false);
    EXPECT_EQ(cod2_torso.main.time_base, 0.0f);
}

TEST_F(StepTest, ADeathAnimShowsItsLastFrameAndTheOthersDrop) {
    AnimClock clock = clock_in(0, PL_IDLE, 0);
    // This step leaves idle fading behind the walk, so the death anim has more than one other anim
    // to drop.
    step(clock, PL_WALK, 100);
    const StepResult result = step(clock, PL_DEATH, 1000);
    EXPECT_EQ(result.death, 1);
    EXPECT_EQ(result.death_anim, PL_DEATH);
    EXPECT_EQ(result.changed, 0U);
    EXPECT_FALSE(result.new_weight);
    // The anim starts at its end, with a full phase and a time base equal to its 1.5 s duration.
    // The weight is 1 at once and stays there, so new_weight has no blend to report.
    EXPECT_EQ(clock.main.phase, 1.0f);
    EXPECT_EQ(clock.main.time_base, 1.5f);
    EXPECT_EQ(clock.main.freq, 0.5f);
    EXPECT_EQ(blend_weight_at(clock.weight, 1000), 1.0f);
    EXPECT_EQ(blend_weight_at(clock.weight, 5000), 1.0f);
    // One millisecond later neither idle nor walk gives a sample any more.
    const std::vector<AnimSample> samples = eval_anim_clock(clock, 1001);
    ASSERT_EQ(samples.size(), 1U);
    EXPECT_EQ(samples[0].anim, static_cast<std::int32_t>(PL_DEATH));

    // Move flag 0x800: the death anim blends in like any other.
    AnimClock blended = clock_in(0, PL_IDLE, 0);
    step(blended, PL_WALK, 100);
    const StepResult later = step(blended, PL_DEATH, 1000, AnimMoveInput{0, 0, 0, 0, MOVE_FLAG_DEATH_BLENDS});
    EXPECT_EQ(later.death, 0);
    EXPECT_EQ(later.changed, 1U);
    EXPECT_EQ(blended.main.phase, 0.0f);
    // Two samples 50 ms in: the death anim is playing and another one still fades under it.
    EXPECT_EQ(eval_anim_clock(blended, 1050).size(), 2U);
}

TEST_F(StepTest, AStillToMovingStartIsSpreadBySeedAndWalkToRunKeepsTheFraction) {
    AnimClock clock = clock_in(0, PL_IDLE, 0);
    step(clock, PL_WALK, 12345, AnimMoveInput{3, 0, 0, 0, 0});
    // The start offset is in thousandths of a cycle, 203 for this seed and time, and the time base
    // is the same share of the 1 s duration.
    EXPECT_EQ(clock.main.phase, 203 * 0.001f);
    EXPECT_EQ(clock.main.time_base, 1.0f * (203 * 0.001f));

    // The next step overwrites main, so the walk is copied first to work out the expected values
    // from it.
    const AnimSlot walk = clock.main;
    const std::int32_t t = 12345 + 250;
    const float walk_time = anim_time_at(walk, t);
    step(clock, PL_RUN, t, AnimMoveInput{3, 0, 0, 0, 0});
    EXPECT_EQ(clock.main.anim, PL_RUN);
    // The walk stands at 0.203 + 0.25 = 0.453 s of its 1 s cycle. The run lasts 0.5 s, so it
    // starts at 0.2265 s, the same place in the stride.
    EXPECT_EQ(clock.main.time_base, 0.5f * std::fmod(walk_time / 1.0f, 1.0f));
    EXPECT_EQ(clock.main.phase, advance_blend_steps(walk, t, 0));
    EXPECT_NEAR(clock.main.time_base / 0.5f, 0.453f, 1e-6f);  // the same share of the cycle
}

TEST_F(StepTest, AStanceChangeOfTheLegsHoldsOffTheTorsosNextBlend) {
    for (std::uint8_t mode : {1, 3, 4}) {
        SCOPED_TRACE(int{mode});
        deadline_ = 0;
        AnimClock legs = clock_in(mode, PL_IDLE, 0);
        const StepResult crouch = step(legs, PL_CROUCH, 1000);
        // Both anims stand still, but the stance differs: the legs blend over 400 ms and push the
        // deadline to 1000 + 400.
        EXPECT_EQ(deadline_, 1400);
        EXPECT_EQ(crouch.blend_ms, 400.0f);

        AnimClock torso = clock_in(mode, PL_IDLE, 0);
        // At 1100 the deadline is 300 ms away, and the torso's blend lasts until then in place of
        // its usual 250 ms.
        EXPECT_EQ(step(torso, PL_WALK, 1100, {}, false).blend_ms, 300.0f);
        EXPECT_EQ(step(torso, PL_IDLE, 1600, {}, false).blend_ms, 250.0f);  // the deadline has passed
        EXPECT_EQ(deadline_, 1400);

        // Standing to standing leaves the deadline.
        AnimClock walking = clock_in(mode, PL_WALK, 0);
        step(walking, PL_RUN, 2000);
        EXPECT_EQ(deadline_, 1400);
    }
    // Under CoD1 the stance change sets its own blend time instead.
    deadline_ = 0;
    AnimClock legs = clock_in(0, PL_IDLE, 0);
    EXPECT_EQ(step(legs, PL_CROUCH, 1000).blend_ms, 250.0f);
    EXPECT_EQ(deadline_, 0);
}

TEST_F(StepTest, PlaybackRateFollowsTheDistanceMoved) {
    struct Case {
        const char* what;
        std::uint32_t anim;
        AnimMoveInput second;
        float rate;
    };
    // The second sample comes 100 ms after a first one at the origin, so speed is distance / 0.1.
    // Climbing to z 1000 gives 10000 against 50, a ratio of 200 cut to 4. The run gives 10000 /
    // 85, about 118, cut to 2.5. The last case moves 12 across and 16 up, 20 in all: 200 against
    // 100 is a rate of 2, so height counts for a walk too. A standing walk is held at 0.1, while a
    // climb that only moves sideways stops at 0.
    const Case cases[] = {
        {"no movement", PL_WALK, {0, 0, 0, 0, 0}, 0.1f},
        {"climbing without vertical movement", PL_CLIMB, {0, 50, 0, 0, 0}, 0.0f},
        {"climbing fast", PL_CLIMB, {0, 0, 0, 1000, 0}, 4.0f},
        {"speed 85 caps at 2.5", PL_RUN, {0, 1000, 0, 0, 0}, 2.5f},
        {"twice the speed", PL_WALK, {0, 12, 0, 16, 0}, 20.0f / (100.0f * 0.001f) / 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimClock clock = clock_in(0, c.anim, 0);
        // A rate needs two samples; this one only gives the position and time to measure from.
        step(clock, c.anim, 1000);  // the first sample: rate 1
        EXPECT_EQ(clock.last_rate, 1.0f);
        EXPECT_EQ(clock.last_move_ms, 1000);
        step(clock, c.anim, 1100, c.second);
        EXPECT_EQ(clock.main.rate, c.rate);
        EXPECT_EQ(clock.last_rate, c.rate);
        EXPECT_EQ(clock.main.time_start_ms, 1100);
        // The 1.1 s already played at rate 1 is folded into the time base before the new rate
        // takes over. Without that the new rate would also apply to past time and the anim would
        // jump.
        EXPECT_EQ(clock.main.time_base, 0.0f + 1.0f * (1100.0f * 0.001f));

        // The same sample time again keeps the rate and stores nothing.
        step(clock, c.anim, 1100, AnimMoveInput{0, 999, 999, 999, 0});
        // No time has passed since the last sample, so there is nothing to divide the distance by.
        // The old position stays as the base for the next sample.
        EXPECT_EQ(clock.last_rate, c.rate);
        EXPECT_EQ(clock.last_pos_xy[0], c.second.x);
        EXPECT_EQ(clock.last_pos_z, c.second.z);
    }
    // An anim that does not move plays at 1 whatever the movement.
    AnimClock idle = clock_in(0, PL_IDLE, 0);
    step(idle, PL_IDLE, 1000);
    step(idle, PL_IDLE, 1100, AnimMoveInput{0, 500, 0, 0, 0});
    EXPECT_EQ(idle.main.rate, 1.0f);
}

// The CoD2 rate on the hardware extended float, as the game computed it.
float cod2_rate_oracle(float dx, float dy, float dz, std::int32_t dt, float exact) {
    // On x86 with GCC or Clang, long double is the 80-bit x87 type. Each cast back to float rounds
    // at a point that is part of the expected value, so the casts cannot be merged or dropped.
    const long double sum = (static_cast<long double>(dx) * dx + static_cast<long double>(dy) * dy) +
                            static_cast<long double>(dz) * dz;
    const float distance = std::sqrt(static_cast<float>(sum));
    const auto m = static_cast<float>(static_cast<long double>(distance) /
                                      (static_cast<long double>(dt) * static_cast<long double>(0.001f)));
    float rate = static_cast<float>(static_cast<long double>(m) / static_cast<long double>(exact));
    if (rate < 0.1f) return 0.1f;
    // Rates from 0.1 to 2 pass as they are; the speed-dependent cap matters only above 2.
    if (rate > 2.0f) {
        float cap = 3.0f;
        if (exact > 150.0f) {
            cap = 2.0f;
        } else if (exact >= 20.0f) {
            // From 20 to 150 the cap falls in a straight line from 3 to 2: a speed of 85 gives 3 -
            // 65 / 130 = 2.5.
            cap = static_cast<float>(3.0L - (static_cast<long double>(exact) - 20.0L) / 130.0L);
        }
        rate = std::min(rate, cap);
    }
    return rate;
}

TEST_F(StepTest, TheCod2RateAgreesWithTheHardwareExtendedFloat) {
    // The engine repeats its output on each run, but the standard leaves the distributions'
    // mapping open, so another standard library may draw other cases. Speeds of 10 to 200 cover
    // all three ranges of the cap.
    std::mt19937 rng(38);
    std::uniform_real_distribution<float> offset(-12.0f, 12.0f);
    std::uniform_real_distribution<float> speed(10.0f, 200.0f);
    std::uniform_int_distribution<std::int32_t> dt(1, 400);
    for (int i = 0; i < 300; ++i) {
        const float exact = speed(rng);
        // Only the exact speed changes. The whole-number one stays at 100, so a rate taken from it
        // would not match the oracle.
        script_.rows[PL_WALK].move_speed_exact = exact;
        const AnimMoveInput at{0, std::trunc(offset(rng)), std::trunc(offset(rng)), std::trunc(offset(rng)), 0};
        const std::int32_t later = 1000 + dt(rng);
        SCOPED_TRACE(::testing::Message() << "case " << i);
        AnimClock clock = clock_in(3, PL_WALK, 0);
        step(clock, PL_WALK, 1000);
        step(clock, PL_WALK, later, at);
        // The first sample was at the origin, so the second position is the offset itself. The
        // sign of z does not matter because it is squared.
        EXPECT_EQ(clock.last_rate, cod2_rate_oracle(at.x, at.y, -at.z, later - 1000, exact));
    }
}

TEST_F(StepTest, AnAnimPastTheTablesStepsAsOneWithoutInfo) {
    for (std::uint8_t mode : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(int{mode});
        AnimClock clock = clock_in(mode, PL_WALK, 0);
        const StepResult result = step(clock, PAST_THE_TABLES | ANIM_TOGGLE_BIT, 1000, AnimMoveInput{5, 10, 0, 0, 0});
        EXPECT_EQ(result.changed, 1U);
        EXPECT_EQ(result.new_anim, PAST_THE_TABLES);
        EXPECT_EQ(clock.main.anim, PAST_THE_TABLES);
        // The seed of 5 leaves no trace: without a row there is no duration or cycle to spread a
        // start over.
        EXPECT_EQ(clock.main.time_base, 0.0f);
        EXPECT_EQ(clock.main.phase, 0.0f);
        EXPECT_EQ(clock.main.freq, 0.0f);
        EXPECT_EQ(clock.main.looping, false);
        EXPECT_EQ(clock.main.rate, 1.0f);
        EXPECT_EQ(clock.last_rate, 1.0f);
        // And back to a known anim, through the torso rules as well.
        step(clock, PL_WALK, 1100);
        step(clock, PAST_THE_TABLES, 1200, {}, false);
        EXPECT_EQ(clock.main.anim, PAST_THE_TABLES);
    }
}

TEST_F(StepTest, AFadedOutPhaseIsRememberedAndResumed) {
    AnimClock clock = clock_in(1, PL_IDLE, 0);
    // A walk at phase 0.4 is planted as fading since 0, so the step at 1000 finds it already run
    // out.
    clock.fading[0] = FadingSlot{AnimSlot{PL_WALK, 0, 0.0f, 1.0f, 0, 0.4f, 1.0f, true, PhaseRounding::single},
                                 dropped_blend(0.5f, 0)};
    step(clock, PL_RUN, 1000);
    // Its weight ran out 50 ms after the drop: the phase is kept from there.
    EXPECT_EQ(clock.remembered[0].anim, PL_WALK);
    EXPECT_EQ(clock.remembered[0].phase, 0.4f);
    EXPECT_EQ(clock.remembered[0].phase_start_ms, 0);
    EXPECT_EQ(clock.remembered[0].phase_f32, PhaseRounding::single);

    step(clock, PL_WALK, 2000);
    EXPECT_EQ(clock.main.anim, PL_WALK);
    // The remembered 0.4 becomes the start phase at 2000 while the time base starts over at 0. The
    // entry is emptied, so a remembered phase is used once.
    EXPECT_EQ(clock.main.phase, 0.4f);
    EXPECT_EQ(clock.main.phase_start_ms, 2000);
    EXPECT_EQ(clock.main.time_base, 0.0f);
    EXPECT_EQ(clock.main.phase_f32, PhaseRounding::single);
    EXPECT_EQ(clock.remembered[0].phase_f32, REMEMBERED_EMPTY);

    // CoD1 remembers nothing.
    AnimClock cod1 = clock_in(0, PL_IDLE, 0);
    cod1.fading[0] = FadingSlot{AnimSlot{PL_WALK, 0, 0.0f, 1.0f, 0, 0.4f, 1.0f, true, PhaseRounding::single},
                                dropped_blend(0.5f, 0)};
    step(cod1, PL_RUN, 1000);
    EXPECT_EQ(cod1.remembered[0].phase_f32, REMEMBERED_EMPTY);
}

// Every field of two clocks but the kept zero steps, floats by their bits.
void expect_same_clock(const AnimClock& a, const AnimClock& b) {
    // Comparing bits tells -0 from 0 and lets identical NaNs match, where == on floats does the
    // opposite.
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    // zero_steps is not compared because the test below clears it in one of the clocks. A field
    // added to the clock has to be added here too, or a difference in it goes unseen.
    const auto same_blend = [&](const WeightBlend& x, const WeightBlend& y) {
        EXPECT_EQ(x.timing, y.timing);
        EXPECT_EQ(bits(x.remaining_s), bits(y.remaining_s));
        EXPECT_EQ(bits(x.from), bits(y.from));
        EXPECT_EQ(bits(x.to), bits(y.to));
        EXPECT_EQ(x.start_ms, y.start_ms);
        EXPECT_EQ(bits(x.duration_ms), bits(y.duration_ms));
        EXPECT_EQ(x.by_steps, y.by_steps);
    };
    const auto same_slot = [&](const AnimSlot& x, const AnimSlot& y) {
        EXPECT_EQ(x.anim, y.anim);
        EXPECT_EQ(x.time_start_ms, y.time_start_ms);
        EXPECT_EQ(bits(x.time_base), bits(y.time_base));
        EXPECT_EQ(bits(x.rate), bits(y.rate));
        EXPECT_EQ(x.phase_start_ms, y.phase_start_ms);
        EXPECT_EQ(bits(x.phase), bits(y.phase));
        EXPECT_EQ(bits(x.freq), bits(y.freq));
        EXPECT_EQ(x.looping, y.looping);
        EXPECT_EQ(x.phase_f32, y.phase_f32);
    };
    same_blend(a.weight, b.weight);
    same_blend(a.torso_weight, b.torso_weight);
    same_blend(a.legs_weight, b.legs_weight);
    for (std::size_t i = 0; i < a.fading.size(); ++i) {
        same_slot(a.fading[i].head, b.fading[i].head);
        same_blend(a.fading[i].weight, b.fading[i].weight);
    }
    same_slot(a.main, b.main);
    for (std::size_t i = 0; i < a.remembered.size(); ++i) same_slot(a.remembered[i], b.remembered[i]);
    EXPECT_EQ(a.current_anim, b.current_anim);
    EXPECT_EQ(a.last_move_ms, b.last_move_ms);
    EXPECT_EQ(bits(a.last_pos_xy[0]), bits(b.last_pos_xy[0]));
    EXPECT_EQ(bits(a.last_pos_xy[1]), bits(b.last_pos_xy[1]));
    EXPECT_EQ(bits(a.last_pos_z), bits(b.last_pos_z));
    EXPECT_EQ(bits(a.last_rate), bits(b.last_rate));
    EXPECT_EQ(a.weight_offset_ms, b.weight_offset_ms);
    EXPECT_EQ(a.mode, b.mode);
}

// A fading slot keeps the step at which its weight ran out; the clock must
// step exactly as one that walks every fading blend afresh each frame.
TEST_F(StepTest, AKeptZeroStepStepsAsTheWalkEachFrame) {
    const std::uint32_t anims[] = {PL_WALK, PL_RUN, PL_IDLE, PL_CROUCH, PL_CLIMB};
    for (std::uint8_t mode : {0, 1, 3, 4}) {
        for (bool is_legs : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "mode " << int{mode} << " legs " << is_legs);
            // Legs and torso use the same seed within a mode, so both go through the same run of
            // anims and moves.
            std::mt19937 rng(7u + mode);
            AnimClock kept = clock_in(mode, PL_IDLE, 0);
            AnimClock walked = kept;
            std::int32_t kept_deadline = 0;
            std::int32_t walked_deadline = 0;
            std::uint32_t anim = PL_IDLE;
            AnimMoveInput move{3, 0.0f, 0.0f, 0.0f, 0};
            bool used = false;
            for (std::int32_t frame = 1; frame <= 600; ++frame) {
                const std::int32_t t = frame * 50;
                // About one frame in six draws an anim afresh. It may be the one already playing,
                // and with the toggle flipped that is a re-send.
                if (rng() % 6 == 0) anim = anims[rng() % 5] | (rng() % 2 != 0 ? ANIM_TOGGLE_BIT : 0);
                move.x += static_cast<float>(rng() % 9);
                move.y -= static_cast<float>(rng() % 5);
                // Zero means that no step is kept, so this clock has to walk its fading blends
                // again each frame.
                for (FadingSlot& slot : walked.fading) slot.weight.zero_steps = 0;
                // Read before the step, so it counts kept values that the step is about to find.
                for (const FadingSlot& slot : kept.fading) used = used || slot.weight.zero_steps != 0;
                step_anim_clock(kept, script_, is_legs, anim, move, t, t, kept_deadline, std::nullopt);
                step_anim_clock(walked, script_, is_legs, anim, move, t, t, walked_deadline, std::nullopt);
                EXPECT_EQ(kept_deadline, walked_deadline);
                expect_same_clock(kept, walked);
                // Once the clocks part, later frames would only repeat the failure.
                if (::testing::Test::HasFailure()) return;
            }
            // If no step had been kept, both clocks would have done the same work and their
            // agreement would prove nothing.
            EXPECT_TRUE(used) << "no fading slot kept its zero step";
        }
    }
}

TEST_F(StepTest, AnEndedAnimIsClearedBeforeTheFrame) {
    AnimClock clock = new_anim_clock(PL_WALK | ANIM_TOGGLE_BIT, 0);
    clock.weight = WeightBlend{BlendTiming::by_duration, 0.25f, 1.0f, 0.0f, 0, 100.0f, 0};
    // The weight falls from 1 to 0 over 100 ms, so it is 0.5 here and reaches 0 at 100, the first
    // time at which the anim counts as ended.
    reset_ended_anim(clock, 50);  // still fading
    EXPECT_EQ(clock.current_anim, PL_WALK | ANIM_TOGGLE_BIT);
    reset_ended_anim(clock, 100);
    EXPECT_EQ(clock.current_anim, 0U);
    EXPECT_EQ(clock.main.anim, 0U);
    EXPECT_EQ(clock.main.rate, 0.0f);
    EXPECT_EQ(clock.weight.remaining_s, 0.25f);
    EXPECT_EQ(clock.weight.duration_ms, 0.0f);
}

TEST_F(StepTest, BothPartsShareAnAnimTheOtherAlreadyPlays) {
    AnimClock legs = clock_in(0, PL_IDLE, 0);
    AnimClock torso = clock_in(0, PL_WALK, 0);
    torso.weight = WeightBlend{BlendTiming::by_duration, 0.0f, 0.0f, 1.0f, 0, 400.0f, 0};  // 0.25 at 100
    std::int32_t deadline = 0;
    // The legs have no slot of the walk, so they resume the torso's: 100 of its 400 ms have
    // passed, which gives the weight 0.25.
    update_player_anims(legs, torso, script_, PL_WALK, PL_WALK, {}, 100, 100, 0, deadline);
    // The legs resume the torso's walk from its weight; both play one head.
    EXPECT_EQ(legs.weight.from, 0.25f);
    EXPECT_EQ(legs.main.anim, PL_WALK);
    EXPECT_EQ(legs.main.time_start_ms, torso.main.time_start_ms);
    EXPECT_EQ(legs.main.time_base, torso.main.time_base);
    EXPECT_EQ(torso.weight.from, legs.weight.from);
    EXPECT_EQ(legs.mode, 0);
}

TEST_F(StepTest, TheHostStateStepsTheClocksAndTheSwing) {
    PlayerAnimRecord record;
    record.legs = new_anim_clock(PL_IDLE, 0);
    record.torso = new_anim_clock(PL_IDLE, 0);
    AnimHostInput input;
    input.legs_anim = PL_RUN;
    input.torso_anim = PL_WALK;
    input.entity_flags = 0x40;
    input.view = {0.0f, 90.0f, 0.0f};
    // The bits come from the anim in the input; the record's legs still play idle at this point.
    EXPECT_EQ(refresh_pose_anim_time(record, script_, input), movetype_bit("run"));
    EXPECT_EQ(record.swing.move_types, movetype_bit("run"));
    update_player_anim_state(record, script_, input, 1000, 1000, 50.0f, 0.2f);
    EXPECT_EQ(record.legs.mode, 3);
    EXPECT_EQ(record.legs.main.anim, PL_RUN);
    EXPECT_EQ(record.torso.main.anim, PL_WALK);
    EXPECT_TRUE(record.swing.holding);
    EXPECT_TRUE(record.swing.legs_swinging);  // running: no dead zone
    EXPECT_NE(record.swing.legs_yaw, 0.0f);

    record.game = PlayerAnimGame::Cod4;
    input.entity_flags = 0;
    input.legs_anim = PAST_THE_TABLES;  // no movement types: the stored word stays
    // The mode is taken from record.game on each call, so a record whose game changes steps by the
    // new rules from the next call on.
    update_player_anim_state(record, script_, input, 1050, 1050, 50.0f, 0.2f);
    EXPECT_EQ(record.torso.mode, 4);
    EXPECT_FALSE(record.swing.holding);
    EXPECT_EQ(record.swing.move_types, movetype_bit("run"));
}

}  // namespace
}  // namespace brov::game::anim
