/*
 * Checks the three evaluators against exact bit patterns and hand-worked positions, then the
 * reading and writing of trajectory fields by name. Most evaluator tests run the same trajectory
 * through a table of function pointers, so a rule shared by all three is stated once. Bitwise
 * comparison is used where a result must be exact, and a tolerant one where the evaluators may
 * round differently.
 */
#include "net/trajectory.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <vector>

#include "base/internal_error.h"
#include "net/cod1_netfields.h"

namespace brov::net {
namespace {

using Evaluator = math::Vec3 (*)(const Trajectory&, std::int32_t);
constexpr Evaluator EVALUATORS[] = {evaluate_trajectory, evaluate_trajectory_f64, evaluate_trajectory_f32};

// Takes the kind as a plain integer so that tests can also build values the enum does not name,
// such as 8 or -1.
Trajectory make(std::int32_t type, std::int32_t t0, std::int32_t d, math::Vec3 base, math::Vec3 delta) {
    Trajectory tr;
    tr.trType = static_cast<TrajectoryType>(type);
    tr.trTime = t0;
    tr.trDuration = d;
    tr.trBase = base;
    tr.trDelta = delta;
    return tr;
}

// Comparing words instead of floats catches a difference in the last bit and tells -0 from 0.
std::array<std::uint32_t, 3> bits(const math::Vec3& v) {
    return {float_to_word(v[0]), float_to_word(v[1]), float_to_word(v[2])};
}

// Golden results of each evaluator's own rounding steps, from an independent
// evaluation of the same steps.
struct Golden {
    // The evaluator belongs to the row because the same input may end in different bits for each.
    Evaluator eval;
    std::int32_t type, t0, duration;
    math::Vec3 base, delta;
    std::int32_t time;
    std::array<std::uint32_t, 3> expected;
};
// Each input appears three times, once per evaluator. In the first group y ends in 31 for single
// precision and in 30 for the other two. The last group asks for time -333 with trTime 0, which
// covers negative elapsed time under acceleration.
const Golden GOLDEN[] = {
{evaluate_trajectory, 2, 1000, 0, {1.1f, -2.3f, 100.7f}, {333.3f, -17.9f, 0.1f}, 1733, {0x437568AEu, 0xC176BB31u, 0x42C98BEEu}},
{evaluate_trajectory_f64, 2, 1000, 0, {1.1f, -2.3f, 100.7f}, {333.3f, -17.9f, 0.1f}, 1733, {0x437568AEu, 0xC176BB30u, 0x42C98BEEu}},
{evaluate_trajectory_f32, 2, 1000, 0, {1.1f, -2.3f, 100.7f}, {333.3f, -17.9f, 0.1f}, 1733, {0x437568AEu, 0xC176BB30u, 0x42C98BEEu}},
{evaluate_trajectory, 5, 500, 0, {10.3f, 20.7f, 300.1f}, {50.3f, -60.1f, 270.9f}, 1277, {0x4245884Bu, 0xC1CFFB4Au, 0x43868C80u}},
{evaluate_trajectory_f64, 5, 500, 0, {10.3f, 20.7f, 300.1f}, {50.3f, -60.1f, 270.9f}, 1277, {0x4245884Cu, 0xC1CFFB4Au, 0x43868C81u}},
{evaluate_trajectory_f32, 5, 500, 0, {10.3f, 20.7f, 300.1f}, {50.3f, -60.1f, 270.9f}, 1277, {0x4245884Bu, 0xC1CFFB49u, 0x43868C81u}},
{evaluate_trajectory, 9, 100, 1300, {5.5f, -6.25f, 7.1f}, {100.3f, -200.7f, 33.3f}, 857, {0x41DCDA0Du, 0xC249F09Du, 0x416707EEu}},
{evaluate_trajectory_f64, 9, 100, 1300, {5.5f, -6.25f, 7.1f}, {100.3f, -200.7f, 33.3f}, 857, {0x41DCDA0Cu, 0xC249F09Du, 0x416707EDu}},
{evaluate_trajectory_f32, 9, 100, 1300, {5.5f, -6.25f, 7.1f}, {100.3f, -200.7f, 33.3f}, 857, {0x41DCDA0Cu, 0xC249F09Du, 0x416707EDu}},
{evaluate_trajectory, 10, 100, 1300, {5.5f, -6.25f, 7.1f}, {100.3f, -200.7f, 33.3f}, 857, {0x426D4856u, 0xC2E3E3CEu, 0x41C7BFD4u}},
{evaluate_trajectory_f64, 10, 100, 1300, {5.5f, -6.25f, 7.1f}, {100.3f, -200.7f, 33.3f}, 857, {0x426D4855u, 0xC2E3E3CEu, 0x41C7BFD4u}},
{evaluate_trajectory_f32, 10, 100, 1300, {5.5f, -6.25f, 7.1f}, {100.3f, -200.7f, 33.3f}, 857, {0x426D4856u, 0xC2E3E3CEu, 0x41C7BFD4u}},
{evaluate_trajectory, 9, 0, 777, {-1.3f, 2.9f, 3.7f}, {0.7f, 0.3f, -1900.1f}, -333, {0xBFA001A3u, 0x403AF856u, 0xC303E2BDu}},
{evaluate_trajectory_f64, 9, 0, 777, {-1.3f, 2.9f, 3.7f}, {0.7f, 0.3f, -1900.1f}, -333, {0xBFA001A3u, 0x403AF856u, 0xC303E2BEu}},
{evaluate_trajectory_f32, 9, 0, 777, {-1.3f, 2.9f, 3.7f}, {0.7f, 0.3f, -1900.1f}, -333, {0xBFA001A3u, 0x403AF856u, 0xC303E2BDu}},
};

TEST(Trajectory, GoldenValuesPerEvaluator) {
    for (std::size_t i = 0; i < std::size(GOLDEN); ++i) {
        // Names the failing row by its index, since the assertion itself shows only words.
        SCOPED_TRACE(i);
        const Golden& g = GOLDEN[i];
        EXPECT_EQ(bits(g.eval(make(g.type, g.t0, g.duration, g.base, g.delta), g.time)), g.expected);
    }
}

TEST(Trajectory, StationaryKinds) {
    const math::Vec3 base{1.5f, -2.5f, 3.25f};
    // 0 and 1 are named kinds; 8, 11 and -1 are not and must fall through to the base. The nonzero
    // delta and late time would expose any movement.
    for (std::int32_t type : {0, 1, 8, 11, -1}) {
        for (Evaluator e : EVALUATORS) {
            SCOPED_TRACE(type);
            EXPECT_EQ(bits(e(make(type, 100, 500, base, {10.0f, 20.0f, 30.0f}), 4321)), bits(base));
        }
    }
}

TEST(Trajectory, Kind3StopsAndNeverRunsBackwards) {
    const math::Vec3 base{1.0f, 2.0f, 3.0f};
    const math::Vec3 delta{100.0f, -50.0f, 10.0f};
    for (Evaluator e : EVALUATORS) {
        const Trajectory tr = make(3, 1000, 500, base, delta);
        // Time 200 is 800 ms before the start; the negative elapsed time is raised to 0, so the
        // base comes back bit for bit.
        EXPECT_EQ(bits(e(tr, 200)), bits(base));
        const float t = 500.0f * 0.001f;
        // Half a second of motion ends at 51, -23, 8.
        const math::Vec3 end{base[0] + t * delta[0], base[1] + t * delta[1], base[2] + t * delta[2]};
        const math::Vec3 got = e(tr, 90000);
        // Tolerant, because the expected value is worked out in single precision while two of the
        // evaluators use double.
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(got[i], end[i]);
        // Both times are limited to the same 500 ms, so the results must be identical and not
        // merely close.
        EXPECT_EQ(bits(e(tr, 90000)), bits(e(tr, 1500)));
    }
}

TEST(Trajectory, Kinds9And10ReachHalfTheDistanceAndExtrapolateBackwards) {
    const math::Vec3 base{10.0f, 20.0f, 30.0f};
    const math::Vec3 delta{64.0f, 0.0f, 0.0f};
    for (std::int32_t type : {9, 10}) {
        for (Evaluator e : EVALUATORS) {
            SCOPED_TRACE(type);
            const Trajectory tr = make(type, 2000, 1000, base, delta);
            const math::Vec3 end = e(tr, 3000);
            // Full speed for one second would cover 64 units; constant acceleration to or from
            // rest covers 32, so both kinds end at 42.
            EXPECT_FLOAT_EQ(end[0], 10.0f + 0.5f * 1000.0f * 0.001f * 64.0f);
            EXPECT_EQ(end[1], 20.0f);
            // Time 5000 is past the end at 3000 and is cut back to it.
            EXPECT_EQ(bits(e(tr, 5000)), bits(end));
            // Before trTime the time is not raised to 0: kind 9 moves as t^2 either side.
            const math::Vec3 before = e(tr, 1500);
            if (type == 9) {
                // Half a second early, the squared time is 0.25, which puts kind 9 at 10 + 8 = 18,
                // ahead of its base.
                EXPECT_FLOAT_EQ(before[0], 10.0f + 0.5f * 64.0f * 0.25f);
            } else {
                // Kind 10 keeps its linear part, which is negative here: 10 - 32 - 8 = -30.
                EXPECT_LT(before[0], 10.0f);
            }
        }
    }
}

TEST(Trajectory, Kinds9And10WithoutMotionStayAtBase) {
    const math::Vec3 base{-7.0f, 8.5f, 9.0f};
    for (std::int32_t type : {9, 10}) {
        for (Evaluator e : EVALUATORS) {
            SCOPED_TRACE(type);
            // A trDuration of 0 must give the base even though the delta is nonzero, as the
            // acceleration would divide by it.
            EXPECT_EQ(bits(e(make(type, 0, 0, base, {1.0f, 2.0f, 3.0f}), 700)), bits(base));
            if (type == 9) {
                // With a duration but no delta there is no direction to normalise; a missing guard
                // would show up as NaN.
                EXPECT_EQ(bits(e(make(type, 0, 900, base, {0.0f, 0.0f, 0.0f}), 700)), bits(base));
            }
        }
    }
}

TEST(Trajectory, Kind4Sine) {
    const math::Vec3 base{1.0f, 2.0f, 3.0f};
    const math::Vec3 delta{10.0f, 0.0f, -4.0f};
    for (Evaluator e : EVALUATORS) {
        // A quarter period: the single-precision sine of 1.5707964 rounds to 1.
        const math::Vec3 q = e(make(4, 1000, 400, base, delta), 1100);
        // The sine is exactly 1 here, so the results are base plus delta, 1 + 10 and 3 - 4, and
        // can be compared exactly.
        EXPECT_EQ(q[0], 11.0f);
        EXPECT_EQ(q[2], -1.0f);
        // No period: no division by zero, the base.
        EXPECT_EQ(bits(e(make(4, 1000, 0, base, delta), 1100)), bits(base));
    }
}

TEST(Trajectory, GravityKinds) {
    // Kind 6 uses the single-precision -120.00000762939453 (bits 0xC2F00001).
    const math::Vec3 got = evaluate_trajectory(make(6, 0, 0, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}), 1000);
    const float t = 1000.0f * 0.001f;
    // Multiplies in the evaluator's own order, so the bits can be compared.
    EXPECT_EQ(float_to_word(got[2]), float_to_word((std::bit_cast<float>(0xC2F00001u) * t) * t));
    const math::Vec3 sink = evaluate_trajectory(make(7, 0, 0, {0.0f, 0.0f, 100.0f}, {0.0f, 0.0f, 0.0f}), 500);
    EXPECT_EQ(sink[2], 100.0f - 40.0f);
}

TEST(TrajectoryFields, ReadAndWriteByName) {
    const auto& set = COD1_NETFIELDS_22;
    const Trajectory tr = make(5, 1234, 56, {1.0f, 2.0f, 3.0f}, {-4.0f, 5.5f, 6.25f});
    // Starts as all zeros, which the later read of the untouched "apos" fields relies on.
    std::vector<std::uint32_t> words(set.entity.size());
    write_trajectory_fields(tr, words, set.entity, "pos");
    // Looks the row up separately, so a matching mistake in the writer and the reader cannot hide
    // here.
    EXPECT_EQ(words[*find_row(set.entity, "pos.trBase[0]")], float_to_word(1.0f));
    EXPECT_EQ(read_trajectory_field(set, words, "pos", 1), 1234u);
    // Index 9 is one past the last member and must read as 0 rather than reach beyond the name
    // array.
    EXPECT_EQ(read_trajectory_field(set, words, "pos", 9), 0u);
    const Trajectory back = read_trajectory_fields(set, words, "pos");
    EXPECT_EQ(back.trType, TrajectoryType::Gravity);
    EXPECT_EQ(back.trDuration, 56);
    EXPECT_EQ(back.trDelta, tr.trDelta);
    // Writing "pos" must not have touched "apos", whose zero type word reads as Stationary.
    const Trajectory none = read_trajectory_fields(set, words, "apos");
    EXPECT_EQ(none.trType, TrajectoryType::Stationary);
    // An unknown prefix formats its names and finds nothing.
    EXPECT_EQ(read_trajectory_field(set, words, "other", 0), 0u);
    // Three words cannot hold nine members in separate rows, so a store must fail its bounds
    // check.
    std::vector<std::uint32_t> short_words(3);
    EXPECT_THROW(write_trajectory_fields(tr, short_words, set.entity, "pos"), InternalError);
}

}  // namespace
}  // namespace brov::net
