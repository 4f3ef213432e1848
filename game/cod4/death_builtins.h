#pragma once
// A CoD4 player ended or copied without damage: `suicide` kills at once with
// the kill callback the gametype scripts expect, `cloneplayer` leaves a copy
// of the body in the body queue falling with the player's motion, and the
// death animation of a kill is picked from the client's candidates by the
// level generator. The notify and the callback are queued on the context
// and run after the builtin returns. Main thread only.

#include <cstdint>
#include <span>

#include "game/cod4/host_state.h"
#include "game/cod4/kill.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::cod4 {

// One of the client's death animation candidates by one draw of the level
// generator, taken as the body's death animation while the body is in use;
// not present when the client has none.
DeathAnimPick pick_death_anim(HostState& cod4, std::uint32_t client);

// The kill services of CoD4 combat: the death grenades and the pick above.
KillServicesCod4& combat_kill_services_cod4();

// self suicide(): a live player receiver; a dead player is left alone.
gsc::VmResult<gsc::Value> builtin_suicide_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                               gsc::Receiver self, std::span<const gsc::Value> args);

// self clonePlayer([deathAnimDuration]): the body entity, or undefined when
// the player's body is not in use. A duration that is not a number counts
// as 0.
gsc::VmResult<gsc::Value> builtin_cloneplayer_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                   gsc::Receiver self, std::span<const gsc::Value> args);

}  // namespace brov::game::cod4
