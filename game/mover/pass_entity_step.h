#pragma once
// The per-entity step of the entity pass that every game runs for an entity
// which is neither a missile nor a vehicle: a queued temp entity waits out
// its lifetime, an artillery strike runs, anything else moves or follows its
// parent (`run_script_entity`), places or respawns its item, runs its due
// think and cools its turret. The games differ only in what their passes do
// around it (missiles and vehicles, the requests a mover's plan becomes).
// Main thread only.

#include <cstdint>

#include "game/entity/table.h"
#include "game/mover/mover_hooks.h"

namespace brov::gsc::vm {
class Vm;
}

namespace brov::game::mover {

// The mover run of the pass, whose items placed from their keys take their
// finish-spawning placement on the floor: a map item has no physics, so
// its placement is run by the pass rather than after a fall.
using ItemPlacingStepServices = MoverEntityStepServices;

// One entity's step; `parent_ran` when the entity is linked to a parent the
// pass already ran. False when the entity's due think freed it.
bool run_pass_entity_step(host::GameHost& host, gsc::vm::Vm& vm, entity::EntityHandle handle, bool parent_ran,
                          std::int32_t level_time, entity_step::EntityStepServices& movers);

}  // namespace brov::game::mover
