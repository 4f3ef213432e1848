#pragma once
// The objective builtins that delete, mark current and place the host's 16
// compass objectives. Every index argument must be an `Int` below 16 read as
// an unsigned number ("objective index must be an integer", "objective index
// out of range", both BadType); a failing call changes no slot. The other
// objective builtins fill the same table. Main thread only.

#include <cstdint>
#include <span>

#include "game/host_types/game_host_fwd.h"
#include "game/objective/objective_records.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::objective {

// The slot an index argument names, or the index error; a missing argument
// is not an integer.
gsc::VmResult<std::uint32_t> objective_index(const gsc::Value* arg);

// Empties the slot: all zero, entity 1023.
gsc::VmResult<gsc::Value> builtin_objective_delete(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                   gsc::Receiver self, std::span<const gsc::Value> args);
// Exactly the listed slots become current; every other current slot becomes
// active. No arguments demotes every current slot.
gsc::VmResult<gsc::Value> builtin_objective_current(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                    gsc::Receiver self, std::span<const gsc::Value> args);
// The origin truncated toward zero per component (a negative zero becomes
// +0), detached from any entity.
gsc::VmResult<gsc::Value> builtin_objective_position(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     gsc::Receiver self, std::span<const gsc::Value> args);

// The state number of a name (exact bytes): "empty" 0, "invisible" 2,
// "current" 4, and "active" 1 on CoD4 only; BadType "objective state must
// be a string" or "unknown objective state" otherwise.
gsc::VmResult<ObjectiveState> objective_state_from_name(const host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                       const gsc::Value* v);
// The icon number of a shader name: 0 for "", else 1 + its place in the
// shader range, registered while the window is open (lower-cased on CoD2
// and CoD4). A name of 64 bytes or more, or one starting with "^", is "bad
// objective icon name"; an unregistered one after the window closed is
// Custom "shader \"{}\" not precached".
gsc::VmResult<std::uint32_t> objective_icon_index(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const gsc::Value* v);

// The objective methods that fill a slot; each checks every argument before
// it writes.
gsc::VmResult<gsc::Value> builtin_objective_add(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_objective_state(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                  std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_objective_icon(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                 std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_objective_team(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                 std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_objective_onentity(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     gsc::Receiver self, std::span<const gsc::Value> args);
// A HUD element shown to one team: "axis" 1, "allies" 2, "spectator" 3.
gsc::VmResult<gsc::Value> builtin_newteamhudelem(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                 std::span<const gsc::Value> args);

}  // namespace brov::game::objective
