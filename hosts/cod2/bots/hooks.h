#pragma once
// The CoD2 host's side of its bots' hooks: the views of a loaded level that
// the bots' tick reads the CoD2 game through (bots/cod2/hooks, lobs and
// turrets_pickups), made for one tick. Main thread only.

#include "bots/cod2/hooks.h"
#include "bots/cod2/lobs.h"
#include "bots/cod2/turrets_pickups.h"

namespace brov::hosts::cod2 {

// The same type as the server host's bot state.
using BotHostStateCod2 = bots::cod2::BotHostStateCod2;
using Cod2HookGame = bots::cod2::Cod2HookGame;
using Cod2MenuRewrite = bots::cod2::Cod2MenuRewrite;
using Cod2WeaponMenuChooser = bots::cod2::Cod2WeaponMenuChooser;
using bots::cod2::adapter_client_cod2;
using bots::cod2::answer_bot_menus_cod2;
using bots::cod2::bot_sight_cod2;
using bots::cod2::bot_view_source_cod2;
using bots::cod2::COD2_EV_FIRE_WEAPON;
using bots::cod2::COD2_EV_FOOTSTEP_RUN_GLASS;
using bots::cod2::COD2_GRENADE_MEMORY_MS;
using bots::cod2::COD2_MENU_CONFIGSTRING;
using bots::cod2::end_bot_tick_cod2;
using bots::cod2::gather_noises_cod2;
using bots::cod2::note_attacker_cod2;
using bots::cod2::rewrite_menu_commands_cod2;
using bots::cod2::stand_clear_cod2;

class Cod2LevelRules;

// The view of a loaded level: its client records, missiles, weapon table,
// configstrings, cvars, collision world and level time. No client is marked
// dead beyond its move type.
Cod2HookGame hook_game_cod2(const Cod2LevelRules& rules);

// The lobs' view of a loaded level: its client records, weapon records,
// cvars and collision world.
bots::cod2::Cod2LobGame lob_game_cod2(const Cod2LevelRules& rules);

// The turret and pickup hook's view of a loaded level: its client records,
// collision world, level time, level state and weapon records.
bots::cod2::Cod2UseGame use_game_cod2(const Cod2LevelRules& rules);

}  // namespace brov::hosts::cod2
