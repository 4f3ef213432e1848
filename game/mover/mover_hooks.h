#pragma once
// The movers' answers to the host hooks and spawn services every level gets
// by default: the use of a door or of the simple machine, and the spawns of
// the CoD1 family's door and brush classes. Main thread only.

#include <string_view>

#include "game/entity_step/entity_step.h"
#include "game/host_hooks/game_host_hooks.h"
#include "game/mover/mover_step.h"
#include "game/spawn.h"

namespace brov::game::mover {

class MoverHostHooks : public host::GameHostHooks {
public:
    void trigger_mover_chain(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle mover,
                             entity::EntityHandle activator) override;
    bool binary_mover_use(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle mover) override;
};

class MoverSpawnServices : public SpawnServices {
public:
    void spawn_cod1_movers(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::SpawnArgs& keys,
                           entity::EntityHandle entity, std::string_view classname) override;
    // A door or rotating door is offered to the use key whatever its state:
    // whether the use opens it is the use key's to decide.
    bool mover_usable(host::GameHost& host, entity::EntityHandle entity) override;
};

// Queues a mover step's "movedone" / "rotatedone" events for the next
// script phase.
void queue_mover_notifies(host::GameHost& host, const MoverNotifies& notifies);

// The entity pass's mover run. Until the pushes of a plan are carried out
// by the team driver, a plan counts as gone through: its arrival runs at
// once, and a team's members step on their own turn of the pass. The step's
// notifies are queued for the next script phase.
class MoverEntityStepServices : public entity_step::EntityStepServices {
public:
    entity_step::MoverOutcome run_mover(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                        entity::EntityHandle mover) override;
};

}  // namespace brov::game::mover
