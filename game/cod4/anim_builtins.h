#pragma once
// The CoD4 animation builtins: the length and notetracks of an animation the
// level setup kept (`getanimlength`, `animhasnotetrack`,
// `getnotetracktimes`), and the animation a player's corpse plays
// (`getcorpseanim`, from the host state's corpse map and the player
// animation names). They change nothing. Main thread only.

#include <span>

#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::cod4 {

struct AnimRecordCod4;

// The level animation the first argument names: a String or an Anim (else
// BadType "takes an anim"), lower-cased; Custom "unknown anim '{}'" with the
// lower-cased name when the level kept none of that name.
gsc::VmResult<const AnimRecordCod4*> resolve_anim_argument(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                           std::span<const gsc::Value> args);

gsc::VmResult<gsc::Value> builtin_getanimlength_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_animhasnotetrack_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                        gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_getnotetracktimes_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                         gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_getcorpseanim_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     gsc::Receiver self, std::span<const gsc::Value> args);

}  // namespace brov::game::cod4
