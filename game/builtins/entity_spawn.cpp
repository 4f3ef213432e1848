/*
 * Runs the set-up that goes with a script-spawned entity's classname. One chain of exact name
 * tests picks a damage trigger, a hurt trigger or a mover, and all three work on the handle passed
 * in. The return value tells the caller whether a branch took the classname.
 */
#include "game/builtins/entity_spawn.h"

#include <string>

#include "game/builtins/entity.h"
#include "game/damage/damage_trigger.h"
#include "game/host/game_host.h"
#include "game/host/queries.h"
#include "game/spawn.h"
#include "game/trigger/trigger.h"
#include "world/entity_text.h"
#include "world/mapworld.h"

namespace brov::game::builtins {

namespace {

bool is_mover_classname(std::string_view classname) {
    return classname == "func_door" || classname == "func_rotating" || classname == "func_door_rotating" ||
           classname == "func_static" || classname == "func_bobbing" || classname == "func_pendulum";
}

}  // namespace

void spawn_scripted_trigger_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                                   std::int32_t spawnflags) {
    world::SpawnArgs keys;
    // The settings parser reads text keys, so the number goes in as text: -2 becomes "-2".
    keys.pairs.emplace_back("spawnflags", std::to_string(spawnflags));
    // The record has to exist before link_trigger_entity runs, because the box and contents come
    // from it and without a record nothing is linked.
    trigger::insert_damage_trigger(host.triggers, entity, host::inline_model_zero_shape(host),
                                   damage::spawn_trigger_damage(keys, host.rules().damage_trigger_teamname));
    damage::reset_damage_trigger_health(host, ctx, entity);
    link_trigger_entity(host, ctx, entity, spawnflags);
}

bool spawn_classname_initialiser(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                                 std::string_view classname, std::int32_t spawnflags) {
    if (classname == "trigger_damage") {
        spawn_scripted_trigger_damage(host, ctx, entity, spawnflags);
    } else if (classname == "trigger_hurt") {
        host::spawn_trigger_hurt(host, ctx, entity, spawnflags);
    } else if (is_mover_classname(classname)) {
        // The mover set-ups test the classname themselves; the empty list
        // tells them the mover has no spawn keys.
        spawn_services(host).spawn_cod1_movers(host, ctx, world::SpawnArgs{}, entity, classname);
    } else {
        // Reached before anything is touched, so the entity keeps just what the caller wrote.
        return false;
    }
    return true;
}

}  // namespace brov::game::builtins
