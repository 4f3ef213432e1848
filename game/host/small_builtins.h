#pragma once
// Builtins that answer from the entity table or make a struct: in every
// game's set (`isvalidplayer` in the UO set only, with the `isplayer`
// handler). None of them fails or changes the table: a missing or wrong
// argument gives 0.

#include <span>

#include "game/host_types/game_host_fwd.h"

namespace brov::game::host {

// 0 for no argument, Undefined, and an entity reference that names nothing
// live (a freed entity stays 0 after its number is reused); 1 otherwise.
gsc::VmResult<gsc::Value> builtin_isdefined(GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                            std::span<const gsc::Value> args);
// 1 for a reference to a live client entity, else 0.
gsc::VmResult<gsc::Value> builtin_isplayer(GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           std::span<const gsc::Value> args);
// A new empty struct.
gsc::VmResult<gsc::Value> builtin_spawnstruct(GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                              std::span<const gsc::Value> args);

}  // namespace brov::game::host
