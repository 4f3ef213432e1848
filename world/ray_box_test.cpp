/*
 * Checks the two early-out slab tests, enter_before and enter_about_before, against enter with its
 * entry filtered by the limit afterwards. Two tests draw thousands of random segments and boxes
 * from a fixed seed, and a third walks a table of hand-picked edges. Draw owns both the generator
 * and the current segment, so segment() has to run before any() supplies box corners, which may be
 * taken from that segment. All comparisons go through plain_before for the expected answer and
 * expect_same for equality of bits, so a reordered sum or product in either method can show up as
 * a failure.
 */
#include "world/ray_box.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace brov::world {
namespace {

using math::Vec3;

constexpr float INF = std::numeric_limits<float>::infinity();
// Every ordered comparison with this value is false, so as a limit it keeps no entry at all.
constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

// The answer of the plain test below `limit`: the entry kept only when it
// is below the limit.
std::optional<float> plain_before(const RaySlabs& ray, const Vec3& mins, const Vec3& maxs, float limit) {
    const std::optional<float> f = ray.enter(mins, maxs);
    // Written as a negated less-than so that a NaN limit is refused along with an entry equal to
    // the limit; `*f >= limit` would let the NaN case through.
    if (!f || !(*f < limit)) return std::nullopt;
    return f;
}

// Both answers, bit for bit.
void expect_same(const std::optional<float>& got, const std::optional<float>& want) {
    // ASSERT_EQ returns from this helper on a mismatch, so *got below is never read from an empty
    // optional. Two empty answers count as equal.
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) {
        // A float comparison would take 0.0 and -0.0 as equal; their words, 0x00000000 and
        // 0x80000000, differ.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*got), std::bit_cast<std::uint32_t>(*want));
    }
}

// Coordinates drawn to meet every branch: plain values on a grid of 1/8,
// values of the segment itself (so that faces touch the ray), both zeros,
// tiny, huge and infinite values, and now and then no number at all.
struct Draw {
    // One generator serves the segments, the corners, the limits and the tests' own draws. Adding,
    // removing or reordering a single draw therefore changes every case after it, and with them
    // the counts checked at the end of the tests. The remainders come straight from the generator,
    // whose sequence the standard fixes for a given seed.
    std::mt19937 random;
    Vec3 start{};
    Vec3 end{};

    // Out of 20 kinds, 9 give a grid value, 3 a coordinate of the segment, 7 a special value and 1
    // a NaN.
    float any() {
        const std::uint32_t kind = random() % 20;
        // The cast to int comes before the subtraction because the generator's result is unsigned
        // and would wrap below zero. A remainder of 0 gives -300 and 4800 gives 300.
        if (kind < 9) return static_cast<float>(static_cast<int>(random() % 4801) - 2400) / 8.0f;
        if (kind < 12) {
            const std::size_t axis = random() % 3;
            return random() % 2 == 0 ? start[axis] : end[axis];
        }
        // 3e38f is close to the largest float, so adding two of them overflows to infinity, while
        // 1e-38f and 1e-45f are subnormal.
        static constexpr float SPECIAL[] = {0.0f,   -0.0f,  1.0f,     -1.0f,    1e-7f,  -1e-7f, 1e-6f,
                                            5e-7f,  3e38f,  -3e38f,   1e30f,    -1e30f, INF,    -INF,
                                            1e-38f, 1e-45f, 65536.0f, 15000.0f, 8192.0f};
        if (kind < 19) return SPECIAL[random() % std::size(SPECIAL)];
        return NOT_A_NUMBER;
    }
    // A segment: random, along one axis, of no length, or moving by less
    // than the parallel bound on some axes.
    void segment() {
        // The whole start is set first, since the end is built from it and any() may read any axis
        // of it.
        for (std::size_t k = 0; k < 3; ++k)
            start[k] = static_cast<float>(static_cast<int>(random() % 801) - 400) / 4.0f;
        const std::uint32_t kind = random() % 6;
        for (std::size_t k = 0; k < 3; ++k) {
            // Drawn for every kind, even those that ignore it.
            const float span = static_cast<float>(static_cast<int>(random() % 30001) - 15000) / 2.0f;
            switch (kind) {
                case 0:
                    end[k] = start[k] + span;
                    break;
                case 1:
                    end[k] = k == random() % 3 ? start[k] + span : start[k];
                    break;
                case 2:
                    end[k] = start[k];
                    break;
                case 3:
                    // The step stays under the parallel bound after rounding: from 1 it becomes
                    // about 1.19e-7, and from 4 it vanishes altogether.
                    end[k] = start[k] + (random() % 2 == 0 ? 1e-7f : span);
                    break;
                case 4:
                    // This step lands on both sides of the parallel bound, depending on how the
                    // sum rounds. From 0 it is exactly 1e-6f, which is not below the bound; from
                    // 0.25 it grows to about 1.013e-6; from 1 it shrinks to about 9.5e-7 and
                    // counts as parallel.
                    end[k] = start[k] + (random() % 3 == 0 ? 1e-6f : -span);
                    break;
                default:
                    // any() may return an axis of `end` not yet rewritten here, which still holds
                    // the previous segment's value.
                    end[k] = any();
                    break;
            }
        }
    }
    float limit() {
        // 0.99999994f is the largest float below 1, the last limit that still shortens the
        // starting exit.
        static constexpr float SPECIAL[] = {1.0f,  0.0f, -0.0f, 0.5f,         1.5f,
                                            -1.0f, INF,  -INF,  NOT_A_NUMBER, 0.99999994f};
        if (random() % 2 == 0) return SPECIAL[random() % std::size(SPECIAL)];
        return static_cast<float>(random() % 1025) / 1024.0f;
    }
};

TEST(RaySlabsBefore, AnswersAsThePlainTestKeptBelowTheLimit) {
    Draw draw{std::mt19937(1234u)};
    // Counts the boxes really entered, because a draw of nothing but misses would compare empty
    // answers and pass.
    std::size_t entered = 0;
    for (int ray = 0; ray < 3000; ++ray) {
        draw.segment();
        const RaySlabs slabs(draw.start, draw.end);
        for (int box = 0; box < 40; ++box) {
            Vec3 mins{};
            Vec3 maxs{};
            // A third about a point of the segment (or a little past it),
            // the others anywhere.
            const bool on_segment = draw.random() % 3 == 0;
            // Runs from 0 to 1.2, so some points lie beyond the segment's end.
            const float along = static_cast<float>(draw.random() % 1201) / 1000.0f;
            for (std::size_t k = 0; k < 3; ++k) {
                if (on_segment) {
                    const float at = draw.start[k] + (draw.end[k] - draw.start[k]) * along;
                    // The extents are 0 to 39 on each side. When both are 0 the box is flat on
                    // this axis and the point lies on its two faces.
                    mins[k] = at - static_cast<float>(draw.random() % 40);
                    maxs[k] = at + static_cast<float>(draw.random() % 40);
                    continue;
                }
                mins[k] = draw.any();
                // Mostly a proper box, sometimes one turned inside out.
                maxs[k] =
                    draw.random() % 8 == 0 ? draw.any() : mins[k] + static_cast<float>(draw.random() % 80);
            }
            const float limit = draw.limit();
            SCOPED_TRACE(::testing::Message() << "ray " << ray << " box " << box);
            const std::optional<float> want = plain_before(slabs, mins, maxs, limit);
            expect_same(slabs.enter_before(mins, maxs, limit), want);
            entered += want.has_value();
        }
    }
    // The draw reaches boxes on the segment, not only misses.
    EXPECT_GT(entered, 10000u);
}

TEST(RaySlabsBefore, TheBoxAboutAnOriginAnswersAsItsSummedCorners) {
    Draw draw{std::mt19937(4321u)};
    std::size_t entered = 0;
    for (int ray = 0; ray < 3000; ++ray) {
        draw.segment();
        const RaySlabs slabs(draw.start, draw.end);
        for (int box = 0; box < 40; ++box) {
            Vec3 origin{};
            Vec3 mins{};
            Vec3 maxs{};
            for (std::size_t k = 0; k < 3; ++k) {
                origin[k] = draw.any();
                // A remainder of 0 gives -0.0 here, so zeros of both signs reach the sums.
                mins[k] = draw.random() % 4 == 0 ? draw.any() : -static_cast<float>(draw.random() % 40);
                maxs[k] = draw.random() % 4 == 0 ? draw.any() : static_cast<float>(draw.random() % 80);
            }
            // Summed in float, just as the method sums them, so that rounding, overflow to
            // infinity and NaN from opposite infinities come out alike on both sides.
            const Vec3 lo{origin[0] + mins[0], origin[1] + mins[1], origin[2] + mins[2]};
            const Vec3 hi{origin[0] + maxs[0], origin[1] + maxs[1], origin[2] + maxs[2]};
            const float limit = draw.limit();
            SCOPED_TRACE(::testing::Message() << "ray " << ray << " box " << box);
            const std::optional<float> want = plain_before(slabs, lo, hi, limit);
            expect_same(slabs.enter_about_before(origin, mins, maxs, limit), want);
            entered += want.has_value();
        }
    }
    EXPECT_GT(entered, 3000u);
}

TEST(RaySlabsBefore, EdgeCasesAnswerAsThePlainTest) {
    struct Case {
        const char* what;
        Vec3 start;
        Vec3 end;
        Vec3 mins;
        Vec3 maxs;
        float limit;
    };
    // With the segment 0 to 100 and a face at 50, the entry is exactly 0.5. A limit of 0.5 refuses
    // it, and 0.50000006f, the next float up, keeps it. A start inside enters at 0, which neither
    // 0.0 nor -0.0 as a limit lets through, while 1e-45f does.
    const Case cases[] = {
        {"a face on the line", {0, 0, 0}, {100, 0, 0}, {10, 0, -5}, {20, 10, 5}, 1.0f},
        {"a face on the line from below", {0, 0, 0}, {100, 0, 0}, {10, -10, -5}, {20, -0.0f, 5}, 1.0f},
        {"an edge on the line", {0, 0, 0}, {100, 0, 0}, {10, 0, 0}, {20, 10, 10}, 1.0f},
        {"the box past the end by a hair", {0, 0, 0}, {3, 0, 0}, {3.0000002f, -1, -1}, {4, 1, 1}, 1.0f},
        {"the box at the end", {0, 0, 0}, {3, 0, 0}, {3, -1, -1}, {4, 1, 1}, 1.0f},
        {"entered at the limit", {0, 0, 0}, {100, 0, 0}, {50, -1, -1}, {60, 1, 1}, 0.5f},
        {"entered just inside the limit", {0, 0, 0}, {100, 0, 0}, {50, -1, -1}, {60, 1, 1}, 0.50000006f},
        {"a start inside and a zero limit", {5, 5, 5}, {100, 0, 0}, {0, 0, 0}, {10, 10, 10}, 0.0f},
        {"a start inside and a limit of -0", {5, 5, 5}, {100, 0, 0}, {0, 0, 0}, {10, 10, 10}, -0.0f},
        {"a start inside", {5, 5, 5}, {100, 0, 0}, {0, 0, 0}, {10, 10, 10}, 1e-45f},
        {"a line of no length inside", {5, 5, 5}, {5, 5, 5}, {0, 0, 0}, {10, 10, 10}, 1.0f},
        {"a line of no length on a face", {10, 5, 5}, {10, 5, 5}, {0, 0, 0}, {10, 10, 10}, 1.0f},
        {"a line of no length outside", {11, 5, 5}, {11, 5, 5}, {0, 0, 0}, {10, 10, 10}, 1.0f},
        {"a direction below the parallel bound", {0, 0, 0}, {1e-7f, 100, 0}, {0, 50, -1}, {1, 60, 1}, 1.0f},
        {"a direction at the parallel bound", {0, 0, 0}, {1e-6f, 100, 0}, {0, 50, -1}, {1, 60, 1}, 1.0f},
        {"both zeros on the faces", {-0.0f, 0, 0}, {0, 100, -0.0f}, {0, 50, -0.0f}, {-0.0f, 60, 0}, 1.0f},
        {"large coordinates",
         {3e38f, -3e38f, 0},
         {-3e38f, 3e38f, 1},
         {-1e30f, -1e30f, -1},
         {1e30f, 1e30f, 2},
         1.0f},
        {"sums past the float range", {3e38f, 0, 0}, {-3e38f, 0, 0}, {-3e38f, -1, -1}, {3e38f, 1, 1}, 1.0f},
        {"an infinite box", {0, 0, 0}, {100, 100, 100}, {-INF, -INF, -INF}, {INF, INF, INF}, 1.0f},
        {"a box turned inside out", {0, 0, 0}, {100, 0, 0}, {60, 1, 1}, {50, -1, -1}, 1.0f},
        {"no number in the box", {0, 0, 0}, {100, 0, 0}, {NOT_A_NUMBER, -1, -1}, {60, 1, 1}, 1.0f},
        {"no number for the limit", {0, 0, 0}, {100, 0, 0}, {50, -1, -1}, {60, 1, 1}, NOT_A_NUMBER},
        {"a limit past 1", {0, 0, 0}, {100, 0, 0}, {100, -1, -1}, {160, 1, 1}, 2.0f},
        {"an infinite limit", {0, 0, 0}, {100, 0, 0}, {50, -1, -1}, {60, 1, 1}, INF},
        {"a limit below 0", {0, 0, 0}, {100, 0, 0}, {-10, -1, -1}, {60, 1, 1}, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RaySlabs slabs(c.start, c.end);
        expect_same(slabs.enter_before(c.mins, c.maxs, c.limit),
                    plain_before(slabs, c.mins, c.maxs, c.limit));
        // The same box about a corner, and about the origin.
        const Vec3 zero{};
        // Adding -0.0 leaves every number as it is, the sign of a zero included, whereas 0.0 +
        // -0.0 gives 0.0.
        const Vec3 rel_min{-0.0f, -0.0f, -0.0f};
        // The upper corner is rebuilt as mins + (maxs - mins), which need not equal maxs: for the
        // infinite box it is -INF + INF, a NaN. The expected answer therefore uses the same
        // rebuilt corners instead of the row's own.
        expect_same(slabs.enter_about_before(
                        c.mins, rel_min,
                        {c.maxs[0] - c.mins[0], c.maxs[1] - c.mins[1], c.maxs[2] - c.mins[2]}, c.limit),
                    plain_before(slabs, {c.mins[0] + -0.0f, c.mins[1] + -0.0f, c.mins[2] + -0.0f},
                                 {c.mins[0] + (c.maxs[0] - c.mins[0]), c.mins[1] + (c.maxs[1] - c.mins[1]),
                                  c.mins[2] + (c.maxs[2] - c.mins[2])},
                                 c.limit));
        // The zero origin is added on the expected side too, since 0.0f + -0.0f turns a corner of
        // -0.0 into 0.0.
        expect_same(slabs.enter_about_before(zero, c.mins, c.maxs, c.limit),
                    plain_before(slabs, {0.0f + c.mins[0], 0.0f + c.mins[1], 0.0f + c.mins[2]},
                                 {0.0f + c.maxs[0], 0.0f + c.maxs[1], 0.0f + c.maxs[2]}, c.limit));
    }
}

}  // namespace
}  // namespace brov::world
