#pragma once
// The initialisers the script `spawn` runs for the classnames whose set-up
// lives with the world code rather than in the dispatcher: the damage and
// hurt triggers a script makes, and the doors, rotating, static, bobbing
// and pendulum brushes, which go to the host's mover set-ups with no spawn
// keys. Each works on an entity `spawn` has just made with its classname,
// origin and spawnflags written. Main thread only.

#include <cstdint>
#include <string_view>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/trigger/trigger_record.h"
#include "gsc/vm/ctx.h"

namespace brov::game::builtins {

// Runs the initialiser `classname` (exact bytes) selects among
// "trigger_damage", "trigger_hurt", "func_door", "func_rotating",
// "func_door_rotating", "func_static", "func_bobbing" and "func_pendulum";
// false, with nothing done, for any other classname.
bool spawn_classname_initialiser(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                                 std::string_view classname, std::int32_t spawnflags);

// Makes the entity a damage trigger with the bounds of inline model 0 and
// the settings the spawnflags alone give (every other key at its default),
// puts its "health" at 32000 (a failed write is logged and ignored) and
// links it with the damage trigger's contents.
void spawn_scripted_trigger_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                                   std::int32_t spawnflags);

}  // namespace brov::game::builtins
