#pragma once
// The games' button words from the bots' shared usercmd. A game names, in
// a table of its own, the button value each shared bit becomes; the bits
// and the order of the rows are the same for every game, so one routine
// serves them all.

#include <array>
#include <cstdint>

#include "bots/engage.h"

namespace brov::bots {

// The button values of one game, by row: first byte 0x01, 0x20, 0x40,
// 0x10; second byte 0x08, 0x10, 0x20, 0x40, 0x80; up move above 0. An up
// move below 0 adds the value of the row of second byte 0x80 unless the
// value of the row of second byte 0x40 is already in the word.
using ButtonTable = std::array<std::uint32_t, 10>;

// The CoD2 button values.
inline constexpr ButtonTable COD2_BUTTON_TABLE{0x1, 0x4, 0x8, 0x1000, 0x10, 0x40, 0x80, 0x100, 0x200, 0x400};

// `masked_field_union`: the union of the values of the rows whose shared
// bit is set in `cmd`. Every command has an answer; bits without a row add
// nothing.
std::uint32_t masked_field_union(const BotUsercmd& cmd, const ButtonTable& table);

}  // namespace brov::bots
