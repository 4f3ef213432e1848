#pragma once
// The three horizontal moves of a normal CoD4 move iteration (walking on
// walkable ground, in the air, on a ladder) with the two checks they hang
// on: the ladder check, which decides before the moves whether the player
// hangs on a ladder, and the jump check the walk and ladder moves start
// with. The arithmetic is the client's (double precision on single
// operands, single only where stated), since it predicts the same numbers.

#include <cstdint>

#include "game/cod4/pmove.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

inline constexpr std::int32_t BUTTON_JUMP_COD4 = 0x400;
// Left a ladder and not yet back on the ground: no ladder may be grabbed.
inline constexpr std::int32_t PMF_LADDER_LEFT_COD4 = 0x2000;
inline constexpr std::int32_t PMF_SHELLSHOCK_SLOW_COD4 = 0x10000;
inline constexpr std::int32_t PMF_NO_JUMP_COD4 = 0x80000;
inline constexpr std::uint32_t SURF_LADDER_COD4 = 0x8;
// The jump's surface event; a ladder's parameter is its own.
inline constexpr std::int32_t EV_JUMP_COD4 = 76;
inline constexpr std::int32_t JUMP_LADDER_SURFACE_COD4 = 21;

// The box that looks for ladders: the player box drawn in by 6 sideways,
// its bottom at 8 and its top no lower than 8.
struct LadderBoxCod4 {
    math::Vec3 mins{};
    math::Vec3 maxs{};
};
LadderBoxCod4 ladder_box_cod4(const PmoveCod4& pm);

// Sets `pm_flags` 0x8 when a ladder is in reach in front (behind while
// hanging in the air); leaving one moves 0x8 to 0x2000.
void pm_check_ladder_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);

// True when a jump started: the button pressed anew, not within 500 ms of
// the last jump, standing, not mantling. A held button is taken out of the
// command.
bool pm_check_jump_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);
// The take-off speed from `jump_height` (slower soon after a landing) and
// the jump's bookkeeping.
void pm_jump_start_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);
// The push off a ladder: along the facing direction, reflected off the
// ladder's plane when facing it.
void pm_ladder_jump_off_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);

// The moves. The walk and ladder moves run the air move instead when the
// jump check starts a jump.
void walk_move_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);
void air_move_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);
void ladder_move_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);

// `d` projected onto the ground plane of `normal` keeping its length, as
// the walk move turns its wish direction and its velocity along a slope.
math::Vec3 project_on_ground_cod4(const math::Vec3& d, const math::Vec3& normal);

// The walk's speed factor and acceleration of a view-height target.
float stance_speed_factor_cod4(std::int32_t view_height_target);
float stance_walk_accel_cod4(std::int32_t view_height_target);

}  // namespace brov::game::cod4
