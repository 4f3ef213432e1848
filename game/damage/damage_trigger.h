#pragma once
// The spawn-time settings of `trigger_damage` entities and their health
// refill.

#include "game/host_types/game_host_fwd.h"
#include "game/host_types/host_records.h"
#include "game/trigger/trigger_record.h"
#include "world/entity_text.h"

namespace brov::game::damage {

// Reads "wait", "random", "accumulate", "threshold", "spawnflags" and, when
// `honour_teamname`, "teamname". Never fails: a key that does not parse takes
// its default.
trigger::DamageTriggerData spawn_trigger_damage(const world::SpawnArgs& args, bool honour_teamname);

// Writes the integer 32000 into the entity's "health"; a failed write is
// logged and ignored.
void reset_damage_trigger_health(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle);

}  // namespace brov::game::damage
