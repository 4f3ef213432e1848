/*
 * Pins the animation clock's arithmetic with small hand-built blends, slots and clocks, from one
 * blend's weight up to both body parts together. Most expected values are short sums compared
 * exactly, since one differently rounded step counts as a failure. The stepped rules are also
 * checked against a second, slower statement of them kept here, which must stay independent of the
 * code it checks. The tests of chains, part changes and deaths share a fixture whose small tree
 * has a torso and a legs branch, and they refer to anims by their place in its numbering.
 */
#include "game/anim/anim_clock.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <limits>
#include <random>

#include "game/anim/animtree_testing.h"

namespace brov::game::anim {
namespace {

// With `by_steps` left false the blend follows the straight line at whole steps too; passing true
// puts it under the stepped rule at multiples of 50 ms.
WeightBlend linear(float from, float to, std::int32_t start, float duration, bool by_steps = false) {
    return WeightBlend{BlendTiming::by_duration, 0.0f, from, to, start, duration, by_steps};
}

TEST(BlendWeight, SteppedRuleOnlyOnWholeSteps) {
    const WeightBlend b = linear(0.0f, 1.0f, 1000, 200.0f, true);
    EXPECT_EQ(blend_weight_at(b, 1000), 0.0f);
    // 49 ms is no whole step, so the weight is 49 / 200 = 0.245 even though the blend is marked as
    // stepped.
    EXPECT_EQ(blend_weight_at(b, 1049), 0.245f);  // linear between the steps
    EXPECT_EQ(blend_weight_at(b, 1050), 0.25f);   // 0.05 / 0.2: one step
    EXPECT_EQ(blend_weight_at(b, 1051), 0.255f);
    // The offset is -100, a multiple of 50, yet no step is run for it: the line gives -100 / 200 =
    // -0.5, which is raised to 0.
    EXPECT_EQ(blend_weight_at(b, 900), 0.0f);  // before the start: linear, raised to 0
    // Four steps leave s at about 0.05, below 0.051: the target.
    EXPECT_EQ(blend_weight_at(b, 1200), 1.0f);
    const WeightBlend plain = linear(0.0f, 1.0f, 1000, 200.0f);
    EXPECT_EQ(blend_weight_at(plain, 1050), 0.25f);
    EXPECT_EQ(blend_weight_at(plain, 1150), 0.75f);
    // 250 ms lies past the 200 ms duration, so the line is held at its target rather than reaching
    // 1.25.
    EXPECT_EQ(blend_weight_at(plain, 1250), 1.0f);
}

TEST(BlendWeight, RemainingRuleEndsAtOnceBelowOneStep) {
    for (float remaining : {0.05f, 0.01f, 0.0f}) {
        SCOPED_TRACE(remaining);
        // The remaining time drives the whole steps, while the 1000 ms duration is still used by
        // the linear rule between them.
        const WeightBlend b{BlendTiming::by_remaining, remaining, 0.2f, 0.7f, 0, 1000.0f, 0};
        EXPECT_EQ(blend_weight_at(b, 0), 0.2f);
        for (std::int32_t t : {50, 100, 5000}) EXPECT_EQ(blend_weight_at(b, t), 0.7f) << t;
        // 25 of 1000 ms is a share of 0.025, taken of the gap 0.7 - 0.2 = 0.5. The weight
        // therefore starts along a slow line and jumps to 0.7 at the first whole step.
        EXPECT_EQ(blend_weight_at(b, 25), 0.2f + 0.025f * 0.5f);  // linear between the steps
    }
    // A longer remaining time moves a share of the gap per step.
    const WeightBlend b{BlendTiming::by_remaining, 0.2f, 0.0f, 1.0f, 0, 200.0f, 0};
    // The first step covers 0.05 / 0.2 of the gap. The second covers 0.05 / 0.15 of the 0.75 still
    // open, which brings the weight to about 0.5.
    EXPECT_EQ(blend_weight_at(b, 50), 0.25f);
    EXPECT_GT(blend_weight_at(b, 100), 0.25f);
    // Near equality is enough here, because the remaining time has been through three rounded
    // subtractions by the fourth turn.
    EXPECT_FLOAT_EQ(blend_weight_at(b, 200), 1.0f);
}

// The stepped rules as a blend's k-th whole step is read on its own: k
// turns from the start.
float weight_after_turns(const WeightBlend& b, std::int32_t k) {
    // The step is the single-precision 0.05 widened to double, which differs from the double
    // literal 0.05. Using the literal would change low bits of the results.
    constexpr double STEP = static_cast<double>(0.05f);
    float w = b.from;
    if (b.timing != BlendTiming::by_duration) {
        float remaining = b.remaining_s;
        for (std::int32_t i = 0; i < k; ++i) {
            // The test comes before the move, so a blend with one step or less left lands exactly
            // on its target. A NaN time fails the comparison and carries on into the division,
            // making the weight NaN.
            if (remaining <= 0.05f) return b.to;
            const double x =
                (static_cast<double>(b.to) - static_cast<double>(w)) * STEP / static_cast<double>(remaining) +
                static_cast<double>(w);
            // A result under 1e-6, negative ones included, is replaced by a thousandth of the
            // target: heading for 1 it becomes 0.001, heading for 0 it becomes 0.
            w = x < static_cast<double>(1e-6f) ? 0.001f * b.to : static_cast<float>(x);
            // The countdown is subtracted in single precision, and its rounding error builds up
            // from turn to turn. Computing the time left directly from k would not give the same
            // bits.
            remaining = remaining - 0.05f;
        }
        return w;
    }
    // Without this exit a duration of 0 would still weigh `from` when k is 0. A NaN duration is
    // not caught here and ends in a NaN weight.
    if (b.duration_ms <= 0.0f) return b.to;
    float s = b.duration_ms * 0.001f;
    for (std::int32_t i = 0; i < k; ++i) {
        // The limit is 0.051, not 0.05, so that a rounded last step still counts as the end. For
        // 200 ms, s runs 0.2, 0.15, 0.1, 0.05, and the fourth turn returns the target.
        if (static_cast<double>(s) < static_cast<double>(0.051f)) return b.to;
        // The gap `b.to - w` is taken in single precision and widened afterwards, whereas the
        // remaining rule above widens both weights first. The two forms can differ in the last
        // bit, so they must not be merged.
        w = static_cast<float>(static_cast<double>(w) +
                               static_cast<double>(b.to - w) * STEP / static_cast<double>(s));
        s = s - 0.05f;
    }
    return w;
}

// Seeded blends of both stepped rules, short, long, negative, huge and NaN
// times among them: the walk's k-th weight and `blend_weight_at` at the k-th
// step are the k turns from the start, bit for bit.
TEST(BlendWeight, AWalkOverTheWholeStepsReadsEachStepAsOnItsOwn) {
    std::mt19937 rng(124);
    // 0.05 and 0.051 sit on the end limits of the two rules. 3.0e38 stays finite as remaining
    // seconds but overflows to infinity once multiplied into milliseconds.
    const std::array<float, 8> times = {0.0f, 0.05f, 0.051f,  0.3f,
                                        1.7f, -0.2f, 3.0e38f, std::numeric_limits<float>::quiet_NaN()};
    std::uniform_real_distribution<float> weight(-0.5f, 1.5f);
    std::uniform_real_distribution<float> seconds(0.0f, 4.0f);
    std::size_t moving = 0;
    for (int round = 0; round < 600; ++round) {
        WeightBlend b;
        const bool by_remaining = round % 2 == 0;
        b.timing = by_remaining ? BlendTiming::by_remaining : BlendTiming::by_duration;
        // A duration blend needs the flag to be stepped. The remaining rule is stepped whatever
        // the flag says, so there it is set at random to show that it makes no difference.
        b.by_steps = !by_remaining || rng() % 3 == 0;
        const float time = rng() % 4 == 0 ? times[rng() % times.size()] : seconds(rng);
        if (by_remaining) {
            b.remaining_s = time;
        } else {
            b.duration_ms = 1000.0f * time;
        }
        b.from = rng() % 5 == 0 ? 0.0f : weight(rng);
        b.to = rng() % 3 == 0 ? 0.0f : weight(rng);
        b.start_ms = static_cast<std::int32_t>(rng() % 200000) - 100000;
        if (!WholeStepWeights::stepped(b)) {
            // A duration of 0 or less has no steps: it weighs `to` at once.
            ASSERT_TRUE(!by_remaining && b.duration_ms <= 0.0f) << round;
            continue;
        }
        // The walk keeps a reference to `b`, so the blend must outlive it and stay unchanged until
        // the loop ends.
        WholeStepWeights walk(b);
        // The first `next()` is the weight one step after the start, hence k begins at 1. 120
        // steps are 6 s, beyond the 4 s limit of the random times, so those walks also run on
        // after reaching their target.
        for (std::int32_t k = 1; k <= 120; ++k) {
            const float want = weight_after_turns(b, k);
            const float walked = walk.next();
            const float read = blend_weight_at(b, b.start_ms + 50 * k);
            // Comparing bits lets a NaN match the same NaN and tells -0 from +0, neither of which
            // a float comparison would do.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(walked), std::bit_cast<std::uint32_t>(want))
                << round << " " << k;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(read), std::bit_cast<std::uint32_t>(want))
                << round << " " << k;
            // Counts the blends whose first step lands on neither end. The check after the loop
            // then fails if the random inputs drift towards blends that never exercise the step
            // formula.
            if (k == 1 && want != b.from && want != b.to) ++moving;
        }
    }
    EXPECT_GT(moving, 200U);
    WeightBlend linear;
    linear.duration_ms = 200.0f;
    EXPECT_FALSE(WholeStepWeights::stepped(linear));
    linear.by_steps = true;
    linear.duration_ms = 0.0f;
    EXPECT_FALSE(WholeStepWeights::stepped(linear));
}

TEST(BlendWeight, HeldAndDroppedForms) {
    EXPECT_EQ(blend_weight_at(held_blend(0.6f, 100), 100), 0.6f);
    EXPECT_EQ(blend_weight_at(held_blend(0.6f, 100), 99999), 0.6f);
    const WeightBlend dropped = dropped_blend(0.8f, 100);
    EXPECT_EQ(blend_weight_at(dropped, 100), 0.8f);
    // One ms is already far beyond the tiny duration, so the weight is at its target; at the start
    // itself the offset is 0 and the old weight still shows.
    EXPECT_EQ(blend_weight_at(dropped, 101), 0.0f);
    EXPECT_EQ(blend_weight_at(dropped, 150), 0.0f);
}

// Both start times are 0, so the `t` passed to the stepping is also the elapsed time.
AnimSlot phase_slot(float phase, float rate, float freq, bool looping,
                    PhaseRounding phase_f32 = PhaseRounding::widened) {
    return AnimSlot{1, 0, 0.0f, rate, 0, phase, freq, looping, phase_f32};
}

TEST(PhaseSteps, NonLoopingStopsAtOne) {
    const AnimSlot slot = phase_slot(0.9f, 1.0f, 1.0f, false);
    EXPECT_EQ(advance_blend_steps(slot, 49, 0), 0.9f);
    // One step adds 0.05 x rate x freq, summed in double and rounded once on storing. At 49 ms no
    // whole step has passed and the phase is returned as it was.
    EXPECT_EQ(advance_blend_steps(slot, 50, 0), static_cast<float>(static_cast<double>(0.9f) + static_cast<double>(0.05f)));
    EXPECT_EQ(advance_blend_steps(slot, 100, 0), 1.0f);
    // This is 40 million steps, close to the top of the 32-bit range; the phase must still rest at
    // 1.
    EXPECT_EQ(advance_blend_steps(slot, 2000000000, 0), 1.0f);
    // A phase that cannot move stays.
    EXPECT_EQ(advance_blend_steps(phase_slot(0.3f, 0.0f, 1.0f, false), 500, 0), 0.3f);
}

TEST(PhaseSteps, LoopingWrapsByTheModesRounding) {
    // The phase below makes the double sum with 0.05f x 16 exactly 1.
    const float to_one = static_cast<float>(1.0 - static_cast<double>(0.05f) * 16.0);
    EXPECT_EQ(advance_blend_steps(phase_slot(to_one, 1.0f, 16.0f, true), 50, 0), 0.0f);
    EXPECT_EQ(advance_blend_steps(phase_slot(to_one, 1.0f, 16.0f, true), 50, 1), 0.0f);
    // Just below 1 in double: mode 0 keeps it and rounds to 1.0f; mode 1 rounds first and wraps.
    const float near_one = std::bit_cast<float>(0x3F7FFFFFU);
    // The phase is 2^-24 (about 6.0e-8) below 1 and a step adds about 4.8e-8. The double sum stays
    // under 1, but the nearest float is 1.0, so the outcome depends on whether the wrap is tested
    // before or after rounding.
    const AnimSlot slot = phase_slot(near_one, 1.0f, 0x1p-20f, true);
    EXPECT_EQ(advance_blend_steps(slot, 50, 0), 1.0f);
    EXPECT_EQ(advance_blend_steps(slot, 50, 1), 0.0f);
    // A looping phase keeps cycling.
    EXPECT_EQ(advance_blend_steps(phase_slot(0.0f, 1.0f, 5.0f, true), 200, 1),
              advance_blend_steps(phase_slot(0.0f, 1.0f, 5.0f, true), 0, 1));
}

TEST(EvalClock, MainWeightZeroGivesNothing) {
    AnimClock clock = new_anim_clock(3 | ANIM_TOGGLE_BIT, 1000);
    EXPECT_EQ(clock.main.anim, 3U);
    EXPECT_EQ(clock.current_anim, 3U | ANIM_TOGGLE_BIT);
    ASSERT_EQ(eval_anim_clock(clock, 1500).size(), 1U);
    clock.weight = held_blend(0.0f, 1000);
    EXPECT_TRUE(eval_anim_clock(clock, 1500).empty());
    EXPECT_TRUE(eval_anim_clock(new_anim_clock(0, 0), 100).empty());
}

TEST(EvalClock, FadingSlotsComeFirstAndOffsetShiftsOnlyWeights) {
    AnimClock clock = new_anim_clock(3, 1000);
    clock.main.freq = 2.0f;
    clock.main.looping = true;
    clock.weight = linear(0.0f, 1.0f, 1000, 400.0f);
    clock.fading[1] = FadingSlot{AnimSlot{5, 900, 0.5f, 2.0f, 900, 0.0f, 0.0f, false, PhaseRounding::widened},
                                 linear(1.0f, 0.0f, 1000, 400.0f)};
    // Held at weight 0, this slot is occupied but not live, and it must leave no sample.
    clock.fading[2] = FadingSlot{AnimSlot{6, 900, 0.0f, 1.0f, 900, 0.0f, 0.0f, 0, PhaseRounding::widened},
                                 held_blend(0.0f, 0)};
    const std::vector<AnimSample> at = eval_anim_clock(clock, 1100);
    ASSERT_EQ(at.size(), 2U);
    // The time is 0.5 plus 200 ms at rate 2, about 0.9, and the weight is 1 - 100 / 400. With a
    // frequency of 0 the slot reports no phase.
    EXPECT_EQ(at[0], (AnimSample{0, 0.0f, 5, 0.5f + 2.0f * (200.0f * 0.001f), 0.75f}));
    EXPECT_EQ(at[1].anim, 3);
    EXPECT_EQ(at[1].has_phase, 1U);
    EXPECT_EQ(at[1].weight, 0.25f);

    // Weights are now read at 1200, halfway through both 400 ms blends, while times and phases are
    // still read at 1100.
    clock.weight_offset_ms = 100;
    const std::vector<AnimSample> shifted = eval_anim_clock(clock, 1100);
    ASSERT_EQ(shifted.size(), 2U);
    EXPECT_EQ(shifted[0].weight, 0.5f);
    EXPECT_EQ(shifted[0].time, at[0].time);
    EXPECT_EQ(shifted[1].weight, 0.5f);
    EXPECT_EQ(shifted[1].phase, at[1].phase);
    EXPECT_EQ(shifted[1].time, at[1].time);
}

TEST(LiveSlot, FadingFirstThenMain) {
    AnimClock clock = new_anim_clock(3, 0);
    // The first slot plays the wanted anim at weight 0 and must be passed over. The differing
    // `time_base` values show which slot was returned.
    clock.fading[0] =
        FadingSlot{AnimSlot{3, 0, 0.0f, 1.0f, 0, 0.0f, 0.0f, 0, PhaseRounding::widened}, held_blend(0.0f, 0)};
    clock.fading[1] = FadingSlot{AnimSlot{3, 0, 0.25f, 1.0f, 0, 0.0f, 0.0f, 0, PhaseRounding::widened},
                                 held_blend(0.5f, 0)};
    auto slot = find_live_slot(clock, 3, 100);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->head.time_base, 0.25f);
    // Setting the timing alone empties a slot; its anim and weights may keep stale values.
    clock.fading[1].weight.timing = FADING_EMPTY;
    slot = find_live_slot(clock, 3, 100);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->weight.from, 1.0f);  // the main anim with the clock's weight
    EXPECT_FALSE(find_live_slot(clock, 4, 100));
}

TEST(FadeList, SortsByWeightDescendingStably) {
    std::vector<FadingSlot> list;
    const float weights[] = {0.25f, -0.0f, 0.5f, 0.0f, 0.25f, 1.0f};
    for (std::uint32_t i = 0; i < 6; ++i) list.push_back({AnimSlot{i + 1}, held_blend(weights[i], 0)});
    sort_fade_list(list, 10);
    std::vector<std::uint32_t> order;
    for (const FadingSlot& s : list) order.push_back(s.head.anim);
    // Anims are numbered by position from 1. The two 0.25 entries keep their order (1 before 5),
    // and the +0 of anim 4 goes ahead of the -0 of anim 2.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{6, 3, 1, 5, 4, 2}));
}

TEST(FadeList, CollectsLiveSlotsAndDropsOthers) {
    AnimClock clock = new_anim_clock(3, 0);
    clock.fading[0] = FadingSlot{AnimSlot{4}, held_blend(0.5f, 0)};
    // A slot with anim 0 is left out of the list even though it weighs 0.5.
    clock.fading[1] = FadingSlot{AnimSlot{0}, held_blend(0.5f, 0)};
    clock.fading[3] = FadingSlot{AnimSlot{5}, held_blend(0.0f, 0)};
    const std::vector<FadingSlot> fade = collect_fade_list(clock, 100);
    ASSERT_EQ(fade.size(), 2U);
    EXPECT_EQ(fade[0].head.anim, 4U);
    EXPECT_EQ(fade[1].head.anim, 3U);
    const std::vector<FadingSlot> dropped = collect_dropped_list(clock, 3, 100);
    ASSERT_EQ(dropped.size(), 1U);
    EXPECT_EQ(dropped[0].head.anim, 4U);
    EXPECT_EQ(blend_weight_at(dropped[0].weight, 101), 0.0f);
    EXPECT_EQ(blend_weight_at(dropped[0].weight, 100), 0.5f);
    clock.mode = 3;
    EXPECT_TRUE(collect_dropped_list(clock, 3, 100).empty());
}

// A list collected over the one an earlier clock left equals a fresh one.
TEST(FadeList, CollectedOverAnEarlierListEqualsAFreshOne) {
    std::vector<AnimClock> clocks;
    AnimClock full = new_anim_clock(9, 0);
    for (std::uint32_t i = 0; i < full.fading.size(); ++i)
        full.fading[i] = FadingSlot{AnimSlot{i + 1}, held_blend(0.25f * static_cast<float>(i + 1), 0)};
    clocks.push_back(full);
    AnimClock some = new_anim_clock(3, 0);
    some.fading[2] = FadingSlot{AnimSlot{6}, held_blend(0.5f, 0)};
    clocks.push_back(some);
    AnimClock none = new_anim_clock(0, 0);
    clocks.push_back(none);
    // The longest list comes first, shorter ones follow and the longest returns, so entries left
    // over from an earlier clock or a failure to grow again would show.
    clocks.push_back(full);
    std::vector<FadingSlot> kept;
    for (std::size_t k = 0; k < clocks.size(); ++k) {
        SCOPED_TRACE(k);
        collect_fade_list_into(clocks[k], 100, kept);
        const std::vector<FadingSlot> fresh = collect_fade_list(clocks[k], 100);
        ASSERT_EQ(kept.size(), fresh.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].head.anim, fresh[i].head.anim);
            EXPECT_EQ(blend_weight_at(kept[i].weight, 100), blend_weight_at(fresh[i].weight, 100));
        }
    }
}

// Lists longer than a clock makes sort the same way, equal weights in order.
TEST(FadeList, ALongListSortsByWeightDescendingStably) {
    // Nine entries are more than the five fading slots and one main anim that a clock can supply.
    std::vector<FadingSlot> list;
    const float weights[] = {0.25f, -0.0f, 0.5f, 0.0f, 0.25f, 1.0f, 0.5f, 0.75f, -0.0f};
    for (std::uint32_t i = 0; i < 9; ++i) list.push_back({AnimSlot{i + 1}, held_blend(weights[i], 0)});
    sort_fade_list(list, 10);
    std::vector<std::uint32_t> order;
    for (const FadingSlot& s : list) order.push_back(s.head.anim);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{6, 8, 3, 7, 1, 5, 4, 2, 9}));
}

class CombatTest : public ::testing::Test {
protected:
    // The tree must be stored before the numbering is built, because `node` looks names up in
    // `script_.tree`. A failed assertion here also keeps the test body from running.
    void SetUp() override {
        Result<AnimTree> tree = build_animtree("torso\n{\n\tpt_a\n\tpt_b\n}\nlegs\n{\n\tpl_a\n}\n");
        ASSERT_TRUE(tree) << tree.error().message();
        script_.tree = std::move(*tree);
        // An anim's number is its index in this list: 1 is pt_a, 2 is pl_a and 3 is pt_b. Numbers
        // from 4 up are past the tables, which the tests use for unknown anims; reordering the
        // list would change the meaning of their literals.
        script_.numbering.order = {0, node("pt_a"), node("pl_a"), node("pt_b")};
    }
    std::uint32_t node(std::string_view name) const { return testing::node_named(script_.tree, name); }
    PlayerAnimScript script_;
};

TEST_F(CombatTest, TorsoSamplesOfLegsAnimsMoveToTheLegs) {
    AnimClock legs = new_anim_clock(0, 0);
    AnimClock torso = new_anim_clock(2, 0);  // pl_a, a legs anim
    torso.fading[0] = FadingSlot{AnimSlot{1, 0, 0.0f, 1.0f}, held_blend(0.5f, 0)};  // pt_a stays
    torso.fading[1] = FadingSlot{AnimSlot{9, 0, 0.0f, 1.0f}, held_blend(0.5f, 0)};  // past the tables
    auto [l, t] = update_player_anims_combat(legs, torso, script_, 100);
    ASSERT_EQ(l.size(), 1U);
    EXPECT_EQ(l[0].anim, 2);
    ASSERT_EQ(t.size(), 2U);
    EXPECT_EQ(t[0].anim, 1);
    // An anim with no node cannot be placed in either branch, so its sample stays with the torso.
    EXPECT_EQ(t[1].anim, 9);

    // A legs sample of the same anim takes the moved one's values.
    legs = new_anim_clock(2, 50);
    legs.weight = held_blend(0.3f, 0);
    std::tie(l, t) = update_player_anims_combat(legs, torso, script_, 100);
    ASSERT_EQ(l.size(), 1U);
    EXPECT_EQ(l[0].weight, 1.0f);
    EXPECT_EQ(l[0].time, 0.1f);

    // Modes 3 and 4 keep the lists as evaluated.
    torso.mode = 3;
    std::tie(l, t) = update_player_anims_combat(new_anim_clock(0, 0), torso, script_, 100);
    EXPECT_TRUE(l.empty());
    EXPECT_EQ(t.size(), 3U);
}

TEST_F(CombatTest, WithoutATorsoNodeTheListsStand) {
    script_.tree.nodes[node("torso")].name = "Torso";  // compared byte for byte
    const AnimClock torso = new_anim_clock(2, 0);
    auto [l, t] = update_player_anims_combat(new_anim_clock(0, 0), torso, script_, 100);
    EXPECT_TRUE(l.empty());
    ASSERT_EQ(t.size(), 1U);
    EXPECT_EQ(t[0].anim, 2);
}

TEST_F(CombatTest, ChainsAndSiblingBranches) {
    const std::vector<std::uint32_t> chain = anim_chain(script_, 1 | ANIM_TOGGLE_BIT);
    EXPECT_EQ(chain, (std::vector<std::uint32_t>{node("pt_a"), node("torso"), 0}));
    EXPECT_TRUE(anim_chain(script_, 7).empty());
    EXPECT_TRUE(in_sibling_branch(chain, script_.tree.nodes, node("pt_b")));
    EXPECT_TRUE(in_sibling_branch(chain, script_.tree.nodes, node("legs")));
    EXPECT_FALSE(in_sibling_branch(chain, script_.tree.nodes, node("pt_a")));
    // Its parent "legs" is itself off the chain, so pl_a is no sibling branch. The test looks one
    // level up and does not cover everything below a branch that leaves the chain.
    EXPECT_FALSE(in_sibling_branch(chain, script_.tree.nodes, node("pl_a")));
}

}  // namespace
}  // namespace brov::game::anim

namespace brov::game::anim {
namespace {

TEST_F(CombatTest, DeathOnTheOtherPartSetsTheSubtreeWeights) {
    for (std::uint8_t mode : {0, 3}) {
        SCOPED_TRACE(int{mode});
        AnimClock clock = new_anim_clock(3, 0);
        clock.mode = mode;
        update_torso_legs_clocks(clock, script_, 1 | ANIM_TOGGLE_BIT, 500);  // pt_a, below "torso"
        EXPECT_EQ(blend_weight_at(clock.torso_weight, 600), 1.0f);
        EXPECT_EQ(clock.torso_weight.start_ms, 500);
        // Mode 0 drops the weight, which still reads 1 at the moment of the change and 0 one ms
        // later. In mode 3 it is 0 from that moment on.
        EXPECT_EQ(blend_weight_at(clock.legs_weight, 500), mode == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(blend_weight_at(clock.legs_weight, 501), 0.0f);
    }
    AnimClock untouched = new_anim_clock(3, 0);
    update_torso_legs_clocks(untouched, script_, 7, 500);  // past the tables: an empty chain
    // With an empty chain neither subtree is on it or branches off it, so both blends keep their
    // start of 0 instead of taking 500.
    EXPECT_EQ(untouched.legs_weight.start_ms, 0);
    EXPECT_EQ(untouched.torso_weight.start_ms, 0);
}

TEST_F(CombatTest, TheOtherPartsChangeLetsTheSharedAnimGo) {
    StepResult result;
    result.changed = 1;
    result.old_anim = 3;
    result.blend_ms = 200.0f;
    AnimClock clock = new_anim_clock(3, 0);
    apply_other_part_change(clock, script_, result, 1000);
    EXPECT_EQ(blend_weight_at(clock.weight, 1000), 1.0f);
    EXPECT_EQ(blend_weight_at(clock.weight, 1100), 0.5f);
    EXPECT_EQ(blend_weight_at(clock.weight, 1200), 0.0f);

    AnimClock cod2 = new_anim_clock(3, 0);
    cod2.mode = 3;
    apply_other_part_change(cod2, script_, result, 1000);
    EXPECT_EQ(cod2.weight.timing, BlendTiming::by_remaining);
    // The blend time turns from milliseconds into seconds by this same single-precision product;
    // writing 0.2f instead would tie the exact comparison to how the product rounds.
    EXPECT_EQ(cod2.weight.remaining_s, 0.001f * 200.0f);
    EXPECT_EQ(cod2.weight.from, 1.0f);
    EXPECT_EQ(cod2.weight.to, 0.0f);

    // Another anim is left alone; the new anim's weight is shared.
    AnimClock other = new_anim_clock(1, 0);
    // `old_anim` is still 3, which this clock does not play, so the leaving rule passes it by. It
    // does play the new anim and takes over that blend whole.
    result.new_anim = 1;
    result.new_weight = WeightBlend{BlendTiming::by_duration, 0.0f, 0.25f, 1.0f, 1000, 120.0f, 1};
    apply_other_part_change(other, script_, result, 1000);
    EXPECT_EQ(other.weight.from, 0.25f);
    EXPECT_EQ(other.weight.duration_ms, 120.0f);
}

TEST_F(CombatTest, ADeathDropsTheAnimsThatBranchOffItsChain) {
    StepResult death;
    // `changed` stays 0, so what happens to the clock below comes from the death alone.
    death.death = 1;
    death.death_anim = 1;  // pt_a
    for (std::uint8_t mode : {0, 4}) {
        SCOPED_TRACE(int{mode});
        AnimClock clock = new_anim_clock(3, 0);  // pt_b, a sibling of pt_a
        clock.mode = mode;
        clock.fading[0] = FadingSlot{AnimSlot{3}, held_blend(0.5f, 0)};
        clock.fading[1] = FadingSlot{AnimSlot{2}, held_blend(0.5f, 0)};  // pl_a, off another branch
        apply_other_part_change(clock, script_, death, 1000);
        EXPECT_EQ(blend_weight_at(clock.weight, 1001), 0.0f);
        if (mode == 0) {
            EXPECT_EQ(blend_weight_at(clock.fading[0].weight, 1000), 0.5f);
            EXPECT_EQ(blend_weight_at(clock.fading[0].weight, 1001), 0.0f);
        } else {
            // Mode 4 empties the slot at once, where mode 0 keeps it with a dropped weight that
            // still counts at the time of death.
            EXPECT_EQ(clock.fading[0].weight.timing, FADING_EMPTY);
        }
        // The parent of pl_a is not on the chain of pt_a, so this slot keeps its weight in both
        // modes.
        EXPECT_EQ(blend_weight_at(clock.fading[1].weight, 1001), 0.5f);
    }
}

}  // namespace
}  // namespace brov::game::anim
