#pragma once
// Two steps of the CoD4 move program: the stance step (code 4), which turns
// the stance buttons and a linked stance into standing, ducked or prone,
// refuses a stance that does not fit, sets the player box and moves the view
// height along the client's curves; and the ground trace (code 5), which
// finds the ground under the box, frees a player stuck in solid, and on a
// landing works out the fall height, the damage, the slowdown and the
// landing events. Both follow the client's arithmetic, which predicts the
// same numbers.

#include <cstdint>
#include <span>

#include "game/cod4/pmove.h"

namespace brov::game::cod4 {

// The stances of the move, as its `pm_flags` bits hold them.
enum class StanceCod4 : std::uint8_t {
    Standing = 0,
    Ducked = 2,
    Prone = 1,
};

// View heights the stance step aims at.
inline constexpr std::int32_t VIEW_HEIGHT_STAND_COD4 = 60;
inline constexpr std::int32_t VIEW_HEIGHT_DUCK_COD4 = 40;
inline constexpr std::int32_t VIEW_HEIGHT_PRONE_COD4 = 11;

// Stance buttons and events.
inline constexpr std::int32_t BUTTON_PRONE_COD4 = 0x100;
inline constexpr std::int32_t BUTTON_CROUCH_COD4 = 0x200;
inline constexpr std::int32_t BUTTON_QUIET_STANCE_COD4 = 0x1000;  // no refusal events
inline constexpr std::int32_t EV_STANCE_FORCE_STAND_COD4 = 6;
inline constexpr std::int32_t EV_STANCE_FORCE_CROUCH_COD4 = 7;
inline constexpr std::int32_t EV_STANCE_FORCE_PRONE_COD4 = 8;
inline constexpr std::int32_t PMF_STANCE_REFUSED_COD4 = 0x1000;

// A view-height curve: (progress 0..100, height) keys, progress ascending.
struct ViewHeightKeyCod4 {
    std::int32_t progress;
    float height;
};
using ViewHeightCurveCod4 = std::span<const ViewHeightKeyCod4>;

// The four curves: down to prone (A), up from prone (B), down to ducked
// (C), up to standing (D).
ViewHeightCurveCod4 view_height_curve_cod4(char name);

// The height at `progress`: a key's own value, else single(ha + (hb - ha) x
// ((p - ka) / (kb - ka))) between the keys around it; past the ends the end
// keys.
float view_height_curve_value(ViewHeightCurveCod4 curve, std::int32_t progress);

// Moves `viewHeightCurrent` toward `viewHeightTarget` at `time` (the
// usercmd's `serverTime`): a jump to a target of 0 or from a current of 0,
// a straight move of 180 units/s to an odd target, else a lerp along a
// curve, reversed when the target crosses it.
void pm_view_height_adjust_cod4(PlayerStateCod4& ps, std::int32_t time, float frametime);

// Landing events, their parameter the surface type (or the landing value,
// or the damage).
inline constexpr std::int32_t EV_LAND_LIGHT_COD4 = 74;
inline constexpr std::int32_t EV_LAND_MEDIUM_COD4 = 73;
inline constexpr std::int32_t EV_LAND_HARD_BASE_COD4 = 77;
inline constexpr std::int32_t EV_LAND_DAMAGE_BASE_COD4 = 106;

}  // namespace brov::game::cod4
