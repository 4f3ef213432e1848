#pragma once
// The checks every CoD4-only builtin makes, in the order receiver, player,
// arguments: each fails with BadType and its fixed text (the team check's
// unknown text with Custom) and changes nothing. Unlike the shared receiver
// check, the CoD4 entity check does not ask whether the entity is alive: a
// stale entity passes and its script fields read as absent. Main thread only.

#include <cstdint>
#include <string_view>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::cod4 {

// The receiver's handle; anything but an entity is "needs an entity
// receiver".
gsc::VmResult<entity::EntityHandle> cod4_entity_receiver(gsc::Receiver self);

// Whether the handle names a live slot below 64 that carries a client.
bool is_live_player(host::GameHost& host, entity::EntityHandle handle);

// `cod4_entity_receiver`, then "that entity is not a player" unless the
// handle passes `is_live_player` (never the world nor a HUD element).
gsc::VmResult<entity::EntityHandle> cod4_player_receiver(host::GameHost& host, gsc::Receiver self);

// A Float as it is or an Int as a 32-bit float; any other value is BadType
// with `text`.
gsc::VmResult<float> cod4_number_arg(const gsc::Value& v, std::string_view text);

// A number truncated toward zero with saturation: NaN 0, above 2147483520
// 2147483647, below -2147483648 -2147483648.
std::int32_t cod4_int_from_number(float x);

// A number rounded to the nearest integer, halves away from zero, with the
// same saturation.
std::int32_t cod4_rounded_int_from_number(float x);

// "axis" 1, "allies" 2, "none" 0 (case counts); not a string "takes a team";
// any other text Custom "Illegal team string '{}'. Must be allies, axis, or
// none.".
gsc::VmResult<std::uint32_t> cod4_team_arg(gsc::vm::ScriptCtx& ctx, const gsc::Value& v);

}  // namespace brov::game::cod4
