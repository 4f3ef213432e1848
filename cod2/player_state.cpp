#include "cod2/player_state.h"

#include <cstddef>

namespace brov::cod2 {

namespace {

template <typename T>
std::uint32_t word_of(const T& value) {
    if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<std::uint32_t>(value);
    } else {
        return static_cast<std::uint32_t>(value);
    }
}

template <typename T>
void set_from_word(T& value, std::uint32_t word) {
    if constexpr (std::is_same_v<T, float>) {
        value = std::bit_cast<float>(word);
    } else {
        value = static_cast<T>(word);
    }
}

}  // namespace

std::array<std::uint32_t, PLAYER_WORDS> player_state_words(const Cod2PlayerState& ps) {
    std::array<std::uint32_t, PLAYER_WORDS> words{};
    std::size_t row = 0;
    visit_player_fields(ps, [&](std::string_view, const auto& value) { words[row++] = word_of(value); });
    return words;
}

void set_player_state_words(Cod2PlayerState& ps, const std::array<std::uint32_t, PLAYER_WORDS>& words) {
    std::size_t row = 0;
    visit_player_fields(ps, [&](std::string_view, auto& value) { set_from_word(value, words[row++]); });
}

PlayerStateWire player_state_wire(const Cod2PlayerState& ps) {
    PlayerStateWire wire;
    wire.fields = player_state_words(ps);
    return wire;
}

}  // namespace brov::cod2
