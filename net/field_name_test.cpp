/*
 * Checks that a formatted field name is cut at its buffer's end, and that row lookup by name tries
 * the whole name before dropping a "_union." prefix.
 */
#include "net/field_name.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "net/codec.h"

namespace brov::net {
namespace {

TEST(FieldName, FormatsIntoItsBufferAndCutsWhatDoesNotFit) {
    EXPECT_EQ(FieldName("{}.trBase[{}]", "apos", 2).view(), "apos.trBase[2]");
    EXPECT_EQ(FieldName("events[{}]", 3).view(), "events[3]");
    const std::string long_name(100, 'x');
    // The formatter reports the uncut length, 100 here, so the view's size must be clamped to the
    // 63 bytes stored.
    EXPECT_EQ(FieldName("{}", long_name).view(), std::string(63, 'x'));
}

TEST(StateFieldIndex, ExactNamesFirstThenTheUnionMemberByItsBareName) {
    constexpr std::array<NetField, 4> rows = {{{"scale", 8, 0}, {"_union.x", 8, 4}, {"x", 8, 8}, {"eType", 8, 12}}};
    struct Case {
        std::string_view name;
        std::optional<std::size_t> row;
    };
    // "_union.x" has its own row 1, which wins over bare "x" in row 2; "_union.scale" has none and
    // falls back to row 0.
    const Case cases[] = {
        {"scale", 0},          {"_union.scale", 0},       {"_union.x", 1},  {"x", 2},
        {"eType", 3},          {"etype", std::nullopt},   {"_union.", std::nullopt},
        {"_union", std::nullopt}, {"_union.y", std::nullopt}, {"_unionXscale", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(state_field_index(rows, c.name), c.row);
    }
}

}  // namespace
}  // namespace brov::net
