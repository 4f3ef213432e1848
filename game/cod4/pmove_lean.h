#pragma once
// The lean of a CoD4 player: `leanf` moves toward the side whose lean button
// is held and back toward 0 otherwise, then is held back so that the leaned
// eye stays out of solid. The driver's view-angle step runs it once per
// iteration (declared in pmove.h as `pmove_update_lean_cod4`).

#include <cstdint>

namespace brov::game::cod4 {

inline constexpr std::int32_t BUTTON_LEAN_LEFT_COD4 = 0x40;
inline constexpr std::int32_t BUTTON_LEAN_RIGHT_COD4 = 0x80;
// The content mask of the eye's trace.
inline constexpr std::uint32_t MASK_LEAN_COD4 = 0x2810011u;

}  // namespace brov::game::cod4
