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
    player_state_words_into(ps, words);
    return words;
}

void player_state_words_into(const Cod2PlayerState& ps, std::array<std::uint32_t, PLAYER_WORDS>& words) {
    std::size_t row = 0;
    visit_player_fields(ps, [&](std::string_view, const auto& value) { words[row++] = word_of(value); });
}

void set_player_state_words(Cod2PlayerState& ps, const std::array<std::uint32_t, PLAYER_WORDS>& words) {
    std::size_t row = 0;
    visit_player_fields(ps, [&](std::string_view, auto& value) { set_from_word(value, words[row++]); });
}

PlayerStateWire player_state_wire(const Cod2PlayerState& ps) {
    PlayerStateWire wire;
    player_state_words_into(ps, wire.fields);
    return wire;
}

void player_state_wire_into(const Cod2PlayerState& ps, PlayerStateWire& out) {
    // Every client without a frame state comes here each frame, over the
    // 10 KB its ring frame held: the parts are cleared where they stand
    // rather than built in a fresh state and copied over.
    player_state_words_into(ps, out.fields);
    out.stats = {};
    out.ps_array_a = {};
    out.ps_array_b = {};
    out.objectives = {};
    // Only as far as their extents: past them they are zero already.
    out.hud_current.clear();
    out.hud_archival.clear();
}

}  // namespace brov::cod2
