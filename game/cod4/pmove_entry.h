#pragma once
// The entry of the CoD4 player move: advances one player state to the time
// of one usercmd in iterations of at most 66 ms, as the retail client does,
// so that what the client predicts agrees with the server. Each iteration
// adjusts the usercmd for frozen players, keeps the prone, firing and
// melee-charge flags, picks the step list of the movement type, runs the
// normal move with its mantle check around the lists, and ends with the
// foliage sound, the velocity check and the rounding of the velocity. The
// steps themselves are the move program's (pmove.h and its step modules).
//
// `init_pmove_cod4` serves spectators and moves without weapon data;
// `run_pmove_cod4` serves playing clients. Both build the move record fresh
// for the call. Main thread, or any thread that owns the player state.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "game/cod4/pmove.h"

namespace brov::game::cod4 {

// The twelve bytes the move keeps of the current weapon's table row.
struct WeaponSpeedScalesCod4 {
    float moveSpeedScale = 1.0f;
    float adsMoveSpeedScale = 1.0f;
    float sprintDurationScale = 1.0f;
};

// What a move hands back: the touched entities in touch order and the
// mantle the move started (its flag, end point and length).
struct PmoveResultCod4 {
    std::vector<std::uint32_t> touches;
    MantleResultCod4 mantle;
};

// The interpreter the driver hands its step lists to; the move program's
// own unless a test records them.
using PmoveStepRunnerCod4 = void (*)(PmoveCod4& pm, PmoveLocalsCod4& pml, std::span<const std::uint8_t> codes);

// The iteration loop on a built record: nothing for a usercmd older than
// `commandTime`; a `commandTime` more than 1000 ms behind is moved up to
// 1000 ms before the usercmd; the touch list is emptied; then iterations
// until `commandTime` is the usercmd's time. `pm.cmd` is the usercmd and
// `pm.oldcmd` the previous one, which ends as the last iteration's.
void pmove_cod4(PmoveCod4& pm, PmoveStepRunnerCod4 run_steps = &run_pmove_steps_cod4);

// A move without weapon access or animation input.
PmoveResultCod4 init_pmove_cod4(PlayerStateCod4& ps, const UsercmdCod4& cmd, UsercmdCod4& previous,
                                MoveTraceSourceCod4& trace, const RulesCod4& rules,
                                const WeaponSpeedScalesCod4& scales);

// A playing client's move: with the level's weapons, the animation context
// (none plays nothing) and the random source of the animation choice.
PmoveResultCod4 run_pmove_cod4(PlayerStateCod4& ps, const UsercmdCod4& cmd, UsercmdCod4& previous,
                               MoveTraceSourceCod4& trace, const RulesCod4& rules,
                               const WeaponSpeedScalesCod4& scales, const WeaponLookupCod4& weapons,
                               const PlayerAnimContextCod4* anim, PmoveRandomCod4* random);

// The prone recheck of a normal move, after its mantle check: a prone
// player whose position no longer fits gets event 7 and `pm_flags` 0x1000.
void prone_recheck_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);

// The aim spread's settle of an iteration with weapon access: the current
// weapon's hip spread rates move `aimSpreadScale` (a weapon without its
// movement parameters, or none, drops it to 0).
void pmove_spread_step_cod4(PmoveCod4& pm, const PmoveLocalsCod4& pml);

// The melee charge's start speed sqrt(2 d D) for distance d and
// deceleration D, and its length v / D x 1000 ms (NaN 0, saturating).
struct MeleeChargeStartCod4 {
    double speed = 0.0;
    std::int32_t time = 0;
};
MeleeChargeStartCod4 melee_charge_start_cod4(std::int32_t distance, float deceleration);

// The interval between foliage sounds at horizontal speed `speed` (40 or
// more): 1500 ms at 40 units/s down to 500 ms from 180 units/s.
float foliage_interval_cod4(float speed);

}  // namespace brov::game::cod4
