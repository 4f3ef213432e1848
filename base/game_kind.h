#pragma once
// Which game one process serves. Stored as an unsigned byte; messages write
// the kinds "Cod1", "Cod2" and "Cod4".

#include <cstdint>
#include <string_view>

namespace brov {

enum class GameKind : std::uint8_t {
    Cod1 = 0,  // CoD 1.1, 1.5 and United Offensive 1.51
    Cod2 = 1,
    Cod4 = 2,
};

constexpr std::string_view game_kind_name(GameKind kind) {
    switch (kind) {
        case GameKind::Cod1: return "Cod1";
        case GameKind::Cod2: return "Cod2";
        case GameKind::Cod4: return "Cod4";
    }
    return "Cod1";
}

}  // namespace brov
