/*
 * Fills the views through which the bots' tick reads a loaded level. The weapon, cvar and world
 * members are plain pointers into the rules, so a view must not outlive them.
 */
#include "hosts/cod2/bots/hooks.h"

#include "hosts/cod2/rules_level.h"

namespace brov::hosts::cod2 {

Cod2HookGame hook_game_cod2(const Cod2LevelRules& rules) {
    Cod2HookGame game;
    game.clients = rules.records;
    game.missiles = rules.combat.missiles;
    // Points at the lookup inside weapon_records, where the other two views point at the whole
    // record set.
    game.weapons = &rules.weapon_records.lookup;
    game.configstrings = rules.configstrings.table;
    game.cvars = &rules.cvars;
    game.world = rules.world.collision.get();
    game.level_time = rules.level_time();
    return game;
}

bots::cod2::Cod2LobGame lob_game_cod2(const Cod2LevelRules& rules) {
    bots::cod2::Cod2LobGame game;
    game.clients = rules.records;
    game.weapons = &rules.weapon_records;
    game.cvars = &rules.cvars;
    game.world = rules.world.collision.get();
    return game;
}

bots::cod2::Cod2UseGame use_game_cod2(const Cod2LevelRules& rules) {
    bots::cod2::Cod2UseGame game;
    game.clients = rules.records;
    game.world = rules.world.collision.get();
    // Read once here: the view keeps this time even if the level's clock moves on.
    game.level_time = rules.level_time();
    game.level = rules.level.state.get();
    game.weapons = &rules.weapon_records;
    return game;
}

}  // namespace brov::hosts::cod2
