#include "game/script/explosion_kinds.h"

#include <array>

namespace brov::game::script {
namespace {

// In code order: a name's position is its code.
constexpr std::array<std::string_view, 9> KIND_NAMES = {
    "grenade", "smoke", "rocket", "molotov", "artillery", "mortar", "tank", "b17", "none",
};

}  // namespace

std::uint8_t kind_code_for_name(std::string_view text) {
    for (std::size_t i = 0; i < KIND_NAMES.size(); ++i) {
        if (KIND_NAMES[i] == text) return static_cast<std::uint8_t>(i);
    }
    return 0;
}

}  // namespace brov::game::script
