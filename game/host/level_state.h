#pragma once
// The game state of one loaded level. `LevelState` is the game host record
// (`host::GameHost`) with its level members: one record, the one
// implementation of the script engine's host. `new_level_state` makes every
// member in its initial, empty state from the game's static profile and the
// level's configstring texts; the level load then fills in what it knows
// better (the map's area tree, the server's cvars, the reseeded random
// sources, the profile's own configstring layout).
//
// A level state is built once per level load and lives until the level is
// torn down. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/host/game_host.h"
#include "game/host_types/game_host_fwd.h"
#include "game/level/level_records.h"
#include "game/rules_profile.h"

namespace brov::game::level {

// The level record for `profile`, holding `configstrings` (moved in; a list
// shorter than the CoD 1.1 table is padded with empty texts). The builtins are
// `builtins` when given, else the profile's set; neither is an internal
// error. The host's hooks are `hooks` (the do-nothing ones unless
// given). The record is boxed: the host links its own configstrings, cvars
// and console queue by address.
std::unique_ptr<LevelState> new_level_state(const RulesProfile& profile, std::vector<std::string> configstrings,
                                            const host::BuiltinSet* builtins = nullptr,
                                            host::GameHostHooks& hooks = host::default_host_hooks());

// None for a game byte of the CoD1 family, the CoD2 state for CoD2, the CoD4
// state for CoD4.
HostVariant new_host_variant(const RulesProfile& profile);

// Eight empty body slots, counter and toggles 0.
BodyQueue new_body_queue();

// The UO vehicles' state with every list empty and every slot free.
VehicleWorld new_vehicle_state();

// The number of items of the CoD1 item list; the level registers each once.
inline constexpr std::size_t COD1_ITEM_COUNT = 70;

}  // namespace brov::game::level
