#pragma once
// The spawns that turn a map (or script-spawned) entity into a mover: the
// doors, rotating doors and rotators (`spawn_binary_mover`) and the static,
// bobbing and pendulum brushes (`spawn_func_entity`). Each answers whether it
// handled the classname; an entity of any other class is left as it was.
// Without spawn keys (a script `spawn`) the values come from the entity's
// fields. Main thread only.

#include <array>
#include <cstdint>
#include <string_view>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/vm/ctx.h"
#include "world/entity_text.h"

namespace brov::game::mover {

// The door sound names in the order they are registered.
inline constexpr std::array<std::string_view, 11> DOOR_SOUND_NAMES = {
    "door_opening",       "door_open_end",       "door_closing",        "door_close_end",
    "door_open_loop",     "door_close_loop",     "door_locked",         "door_opening_quiet",
    "door_open_quiet_end", "door_closing_quiet", "door_close_quiet_end"};

// Registers the door sounds and hands back the twelve slots (slot 4 none).
std::array<std::uint32_t, 12> register_door_sounds(host::GameHost& host);

bool spawn_binary_mover(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                        std::string_view classname, const world::SpawnArgs* keys);
bool spawn_func_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                       std::string_view classname, const world::SpawnArgs* keys);

}  // namespace brov::game::mover
