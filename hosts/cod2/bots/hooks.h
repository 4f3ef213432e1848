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
