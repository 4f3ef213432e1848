#pragma once
// The CoD4 builtins that place missile attractors and repulsors, fixed in
// space or following an entity, in the 32 slots of the CoD4 host state. Each
// call first frees the entity followers whose entity is gone, then takes the
// lowest free slot; a full table fails before any argument is looked at.
// Main thread only. Beside them, the two builtins that steer guided rockets:
// `missile_settarget` gives a flying rocket an entity to home on and
// `missile_deleteattractor` frees a slot.

#include <span>

#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::cod4 {

// Fills the lowest free slot from (entity or origin, strength, maxDist) and
// returns its Int index. Errors: Custom "Ran out of attractor/repulsors.  Max
// allowed: 32"; BadType "not an entity", "not a vector", "not a float";
// Custom "maxDist must be greater than zero" (a NaN passes). A failed call
// leaves the table as the sweep left it. A non-CoD4 host is an internal
// error.
gsc::VmResult<gsc::Value> create_missile_attractor(host::GameHost& host, std::span<const gsc::Value> args,
                                                   bool attractor, bool follows_entity);

gsc::VmResult<gsc::Value> builtin_missile_createattractorent(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                             gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_missile_createattractororigin(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                gsc::Receiver self,
                                                                std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_missile_createrepulsorent(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                            gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_missile_createrepulsororigin(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                               gsc::Receiver self, std::span<const gsc::Value> args);

// On an entity whose "classname" is "rocket": the target (argument 1 when an
// entity, else none) and the offset (argument 2 when a vector, else zero)
// of its missile record; a rocket whose record is gone changes nothing.
// Any other entity is Custom "Entity {} is not a rocket" and a line feed.
gsc::VmResult<gsc::Value> builtin_missile_settarget_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                         gsc::Receiver self, std::span<const gsc::Value> args);
// Frees slot 0 to 31 (a free one too): BadType "not an int" for anything
// but an Int, Custom "Invalid attractor or repulsor" past the table.
gsc::VmResult<gsc::Value> builtin_missile_deleteattractor_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                               gsc::Receiver self, std::span<const gsc::Value> args);

}  // namespace brov::game::cod4
