#pragma once
// The objective builtins that delete, mark current and place the host's 16
// compass objectives. Every index argument must be an `Int` below 16 read as
// an unsigned number ("objective index must be an integer", "objective index
// out of range", both BadType); a failing call changes no slot. The other
// objective builtins fill the same table. Main thread only.

#include <cstdint>
#include <span>

#include "game/host/game_host.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::objective {

// The objective states the table holds.
inline constexpr std::uint32_t OBJECTIVE_EMPTY = 0;
inline constexpr std::uint32_t OBJECTIVE_ACTIVE = 1;
inline constexpr std::uint32_t OBJECTIVE_INVISIBLE = 2;
inline constexpr std::uint32_t OBJECTIVE_CURRENT = 4;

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

}  // namespace brov::game::objective
