#pragma once
// Test levels of the CoD1 family without a host: the level state of one
// protocol's game with its configstring table, its command configstrings and
// 64 client records.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/configstrings.h"
#include "game/commands/command_rules.h"
#include "game/host/level_state.h"
#include "game/rules_profile.h"

namespace brov::game::cod1::testing {

// `builtins` null gives the game's own set.
inline std::unique_ptr<game::level::LevelState> level_state_cod1(const game::RulesProfile& profile,
                                                                 const game::host::BuiltinSet* builtins = nullptr) {
    const engine::ConfigStringLayout& layout = profile.configstring_layout();
    auto state = game::level::new_level_state(profile, std::vector<std::string>(layout.table_length), builtins);
    state->server.layout = &layout;
    state->command_configstrings = game::commands::command_configstrings_for(profile.profile);
    state->clients.records.resize(64);
    return state;
}

}  // namespace brov::game::cod1::testing
