#pragma once
// The texts a CoD4 1.7 client holds for 832 configstring indexes between 20
// and 2273 before any gamestate arrives, and the rule by which a gamestate
// leaves out the configstrings equal to them.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brov::cod4 {

struct ConstantConfigstringCod4 {
    std::uint16_t index;
    std::string_view text;
};

// Sorted by index, each index at most once.
extern const std::array<ConstantConfigstringCod4, 832> CONSTANT_CONFIGSTRINGS_COD4;

// From this index on, a configstring matches its constant ignoring ASCII
// letter case; below it, byte for byte.
inline constexpr std::uint16_t CONSTANT_CONFIGSTRING_FOLD_FROM = 821;

// The constant text of an index, none for an index without a row.
std::optional<std::string_view> constant_configstring(std::uint16_t index);

// Whether a gamestate carries configstring `index` holding `text`: one with a
// constant row is left out when it equals the constant (and sent otherwise,
// even when empty); one without a row is sent only when it is not empty.
bool configstring_sent_cod4(std::uint16_t index, std::string_view text);

}  // namespace brov::cod4
