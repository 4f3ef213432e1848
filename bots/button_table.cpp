#include "bots/button_table.h"

namespace brov::bots {

namespace {

// Which byte and bit of the shared usercmd each row of a table reads; the
// last row is the up move's.
struct ButtonRow {
    bool second_byte = false;
    std::uint8_t bit = 0;
};

constexpr std::array<ButtonRow, 9> BIT_ROWS{{
    {false, 0x01},
    {false, 0x20},
    {false, 0x40},
    {false, 0x10},
    {true, 0x08},
    {true, 0x10},
    {true, 0x20},
    {true, 0x40},
    {true, 0x80},
}};

constexpr std::size_t PRONE_ROW = 7;
constexpr std::size_t CROUCH_ROW = 8;
constexpr std::size_t JUMP_ROW = 9;

}  // namespace

std::uint32_t masked_field_union(const BotUsercmd& cmd, const ButtonTable& table) {
    std::uint32_t buttons = 0;
    for (std::size_t row = 0; row < BIT_ROWS.size(); ++row) {
        const std::uint8_t byte = BIT_ROWS[row].second_byte ? cmd.buttons2 : cmd.buttons;
        if ((byte & BIT_ROWS[row].bit) != 0) buttons |= table[row];
    }
    if (cmd.upmove > 0) buttons |= table[JUMP_ROW];
    // A prone stance already asked for wins over the crouch that a negative
    // up move means.
    if (cmd.upmove < 0 && (buttons & table[PRONE_ROW]) == 0) buttons |= table[CROUCH_ROW];
    return buttons;
}

}  // namespace brov::bots
