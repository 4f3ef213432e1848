#include "cod2/net/delta.h"

#include <gtest/gtest.h>

#include "common/internal_error.h"

namespace brov::cod2 {
namespace {

TEST(Cod2Netfields, RowCountsAndOrder) {
    EXPECT_EQ(ENTITY_FIELDS.size(), 59u);
    EXPECT_EQ(PLAYER_FIELDS.size(), 105u);
    EXPECT_EQ(CLIENT_FIELDS.size(), 22u);
    EXPECT_EQ(HUD_FIELDS.size(), 32u);
    EXPECT_EQ(PLAYER_FIELDS[1].name, "origin[1]");
    EXPECT_EQ(PLAYER_FIELDS[2].name, "origin[0]");
    EXPECT_EQ(HUD_FIELDS[0].name, "y");
    EXPECT_EQ(HUD_FIELDS[HUD_TYPE_ROW].name, "type");
    for (std::string_view name : {"viewangles[0]", "viewangles[1]", "viewangles[2]"})
        EXPECT_EQ(PLAYER_FIELDS[*net::find_row(PLAYER_FIELDS, name)].code, -100);
}

TEST(Cod2Netfields, LookupByName) {
    std::array<std::uint32_t, PLAYER_WORDS> ps{};
    ps[1] = net::float_to_word(11.0f);
    ps[2] = net::float_to_word(22.0f);
    // Row 2 is "origin[0]" and the third row in wire order: lookups go by name.
    EXPECT_EQ(netfield_value_cod2(ps, "origin[1]"), 11.0f);
    EXPECT_EQ(netfield_value_cod2(ps, "origin[0]"), 22.0f);
    EXPECT_EQ(netfield_word_cod2(ps, "origin[0]"), net::float_to_word(22.0f));
    try {
        (void)netfield_value_cod2(ps, "origin[3]");
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_EQ(e.message(), "no netfield origin[3]");
    }
}

}  // namespace
}  // namespace brov::cod2
