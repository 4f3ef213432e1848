/*
 * Compares exact texts, which also tells -0 from 0 although the two are equal as numbers.
 */
#include "base/float_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brov {
namespace {

TEST(FloatText, ShortestFixedForm) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {1.0f, "1"},
        {0.25f, "0.25"},
        {0.0000001f, "0.0000001"},
        {-0.0f, "-0"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::nanf(""), "NaN"},
        {0.1f, "0.1"},
        {1e10f, "10000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(float_text(c.value), c.text);
    }
}

TEST(FloatText, DoubleKeepsItsOwnShortestForm) {
    EXPECT_EQ(float_text(0.1), "0.1");
    // Widening keeps the float's rounding error, and a double needs 17 digits to read back to that
    // same value.
    EXPECT_EQ(float_text(static_cast<double>(0.1f)), "0.10000000149011612");
}

}  // namespace
}  // namespace brov
