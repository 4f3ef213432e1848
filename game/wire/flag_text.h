#pragma once
// A run of low bits set to 1, written as lowercase hexadecimal text one digit
// per four bits, lowest bits first: the form of the configstrings that go
// beside a space-separated name list in CoD2 and CoD4.

#include <cstdint>
#include <string>

namespace brov::game::wire {

// Digits `first` to `last - 1` of the mask whose bits 0 to n are set (n + 1
// bits). An empty range gives "".
std::string flags_to_hex_text(std::uint64_t n, std::uint32_t first, std::uint32_t last);
// The same for the mask whose bits below min(n, 131) are set.
std::string flags_to_hex_text_cod2(std::uint64_t n, std::uint32_t first, std::uint32_t last);

}  // namespace brov::game::wire
