/*
 * Checks the mapping from shared command bits to game button words, first with the CoD2 values
 * written out as literals, then with a table made to expose the row order. Both tests also pin
 * down how a negative up move gives way to prone.
 */
#include "bots/button_table.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace brov::bots {
namespace {

BotUsercmd command(std::uint8_t buttons, std::uint8_t buttons2, std::int8_t upmove) {
    BotUsercmd cmd;
    cmd.buttons = buttons;
    cmd.buttons2 = buttons2;
    cmd.upmove = upmove;
    return cmd;
}

struct ButtonCase {
    const char* name;
    BotUsercmd cmd;
    std::uint32_t cod2;
};

TEST(ButtonTable, TheCod2TableMapsEachSharedBit) {
    // The prone block touches only the crouch that comes from the up move: with 0xC0 both stance
    // bits are set directly and both values appear. 0x8E and 0x07 hold just the bits that no row
    // reads, so they add nothing.
    const ButtonCase cases[] = {
        {"nothing", command(0, 0, 0), 0},
        {"fire", command(0x01, 0, 0), 0x1},
        {"fire crouching by the up move", command(0x01, 0, -127), 0x1 | 0x200},
        {"prone blocks the up move's crouch", command(0x01, 0x40, -127), 0x1 | 0x100},
        {"prone and crouch bits both", command(0, 0xC0, -127), 0x100 | 0x200},
        {"jump", command(0, 0, 127), 0x400},
        {"any up move above zero jumps", command(0, 0, 1), 0x400},
        {"aim down the sights", command(0x10, 0, 0), 0x1000},
        {"first byte 0x20 and 0x40", command(0x60, 0, 0), 0x4 | 0x8},
        {"reload and both leans", command(0, 0x38, 0), 0x10 | 0x40 | 0x80},
        {"crouch bit", command(0, 0x80, 0), 0x200},
        {"bits without a row", command(0x8E, 0x07, 0), 0},
        {"every row", command(0xFF, 0xFF, 127),
         0x1 | 0x4 | 0x8 | 0x1000 | 0x10 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(masked_field_union(c.cmd, COD2_BUTTON_TABLE), c.cod2);
    }
}

TEST(ButtonTable, RowsArePositionalSoAnotherGamesTableGivesItsOwnValues) {
    // A table whose every row is a distinct bit shows which row each shared
    // bit reads, and that the up move's crouch is blocked by the value of
    // the prone row, not by a fixed bit.
    const ButtonTable table{1u << 0, 1u << 1, 1u << 2, 1u << 3, 1u << 4,
                            1u << 5, 1u << 6, 1u << 7, 1u << 8, 1u << 9};
    EXPECT_EQ(masked_field_union(command(0x01, 0, 0), table), 1u << 0);
    EXPECT_EQ(masked_field_union(command(0x20, 0, 0), table), 1u << 1);
    EXPECT_EQ(masked_field_union(command(0x40, 0, 0), table), 1u << 2);
    // The rows do not follow ascending bits: 0x10 of the first byte comes after 0x40, in row 3.
    EXPECT_EQ(masked_field_union(command(0x10, 0, 0), table), 1u << 3);
    EXPECT_EQ(masked_field_union(command(0, 0x08, 0), table), 1u << 4);
    EXPECT_EQ(masked_field_union(command(0, 0x10, 0), table), 1u << 5);
    EXPECT_EQ(masked_field_union(command(0, 0x20, 0), table), 1u << 6);
    EXPECT_EQ(masked_field_union(command(0, 0x40, 0), table), 1u << 7);
    EXPECT_EQ(masked_field_union(command(0, 0x80, 0), table), 1u << 8);
    EXPECT_EQ(masked_field_union(command(0, 0, 127), table), 1u << 9);
    EXPECT_EQ(masked_field_union(command(0, 0, -1), table), 1u << 8);
    // Row 7 is already in the word, so the negative up move does not add row 8; without the prone
    // bit, the same −1 gives row 8 in the check above.
    EXPECT_EQ(masked_field_union(command(0, 0x40, -1), table), 1u << 7);
}

}  // namespace
}  // namespace brov::bots
