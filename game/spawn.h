#pragma once
// Map entity spawning: a level's entity lump becomes entities of the game
// host. The first block must be the worldspawn, whose keys set the level's
// configstrings and gravity; every later block, in lump order, spawns an
// entity, has each key written into its script fields by the field's kind,
// and is handed to the set-up of its classname (triggers, items, turrets,
// brush models). Where the five game profiles differ a table of this module,
// keyed by the host's rules profile, decides.
//
// The level load calls `spawn_map_entities` once per level, with a fresh
// script context; notifies and calls queued in it meanwhile are the caller's
// to discard. Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "game/host/game_host.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "world/entity_text.h"

namespace brov::game {

// The blocks of an entity lump, in text order: the entity text grammar of
// `world::split_entity_blocks`. Never fails; an empty block stays a block.
std::vector<world::SpawnArgs> parse_entity_lump(std::string_view text);

// Spawns the whole lump. Fails with Custom "empty entity lump" when the text
// has no block, "first entity block is not worldspawn" when the first block's
// exact "classname" is not "worldspawn" (ASCII case ignored), or with the
// error of a step it calls (the entity table, a field write, an item or
// turret registration); entities spawned before a failure stay.
gsc::VmResult<void> spawn_map_entities(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::string_view lump);

}  // namespace brov::game
