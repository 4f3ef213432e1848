/*
 * Calls vectorToAngles through the script fixture and checks it against the CoD4 geometry function
 * and for its error text.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "game/builtins/builtins_testing.h"
#include "game/cod4/view_geometry.h"

namespace brov::game::cod4 {
namespace {

// Comparing bits tells -0.0 from 0.0, which a float comparison would treat as equal.
std::uint32_t rows_test_bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(Cod4BuiltinRows, VectorToAnglesIsTheCod4GeometrysAngles) {
    builtins::testing::BuiltinFixture f(RULES_COD4);
    // Covers a general direction, one with a zero y and a negative x, and one straight down with
    // no horizontal part.
    for (const math::Vec3 v : {math::Vec3{1, 2, 3}, math::Vec3{-0.3f, 0.0f, 7.5f}, math::Vec3{0, 0, -1}}) {
        const math::Vec3 got = f.call("vectortoangles", {gsc::Value::vector(v)})->as_vector();
        const math::Vec3 want = vector_to_angles_cod4(v);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(rows_test_bits(got[i]), rows_test_bits(want[i])) << i;
    }
    EXPECT_EQ(f.error_of("vectortoangles", {gsc::Value::integer(3)}), "vectorToAngles takes a vector");
    EXPECT_EQ(f.error_of("vectortoangles", {}), "vectorToAngles takes a vector");
}

}  // namespace
}  // namespace brov::game::cod4
