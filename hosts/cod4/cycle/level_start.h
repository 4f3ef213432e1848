#pragma once
// The CoD4 level start: from a level setup and a cvar store to a running
// level (the CoD4 game init over the map's entities, the zones' scripts and
// the setup's weapons), with the parts the game init does not make (the
// shock mask, the movement settings, the level's trace world) and its frame
// rate and clock fixed; and the baselines of a settled level. Main thread
// only.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cod4/install.h"
#include "cod4/net/wire.h"
#include "engine/configstrings.h"
#include "fs/asset_source.h"
#include "game/cod4/level_setup.h"
#include "game/cod4/rules.h"
#include "game/script/load.h"
#include "hosts/cod4/level_build.h"

namespace brov::hosts::cod4 {

// `sv_fps` read leniently; 20 unless it lies in 10 to 1000.
std::int32_t level_fps_cod4(const CvarStore& cvars);

// The level's movement settings: the retail defaults with the mantle list
// in effect (read under the mantle lock) and `shock_mask` as the shocks
// that slow the player.
game::cod4::RulesCod4 movement_settings_cod4(std::uint16_t shock_mask);

// Bit k for the k-th shell-shock configstring's name (at most 15, empty
// names skipped) whose "shock/{}.shock" read through `source` (or the
// "default" one when it is missing) keeps the player's movement.
std::uint16_t level_shock_mask_cod4(const engine::ConfigStrings& configstrings, const fs::AssetSource& source);

// What a level start is given. `setup` is shared with the server record.
struct LevelStartCod4 {
    std::shared_ptr<const game::cod4::LevelSetupCod4> setup;
    brov::cod4::Cod4Install install;
    std::string map_name;
    std::string gametype;
    // The map zone's entities, which the game spawns.
    std::string entity_text;
    CvarStore cvars;
    std::int32_t server_time = 0;
    game::script::LevelCarry carry;
    // A fast restart's configstrings; none starts from an empty table.
    std::optional<std::vector<std::string>> previous_configstrings;
    std::uint32_t seed = 0;
    // The loose script directory whose .gsc files the level reads over the
    // zones' scripts; none reads the zones alone.
    std::optional<std::filesystem::path> script_dir;
};

// A running level and what the level start adds to it.
struct StartedLevelCod4 {
    game::script::Level level;
    game::cod4::RulesCod4 movement;
    std::uint16_t shock_mask = 0;
};

// The game init over `context` (mounted at the first start, then kept),
// then the parts above; the level time is the server time, the previous
// level time one frame of `sv_fps` before it, and the level's trace world
// the setup's collision world (none without one). The game init's error is
// returned unchanged.
Result<StartedLevelCod4> start_level_cod4(LevelLoadContextCod4& context, LevelStartCod4 start);

// The states sorted by entity number (stable), as a map.
brov::cod4::EntityMapCod4 entity_state_map_cod4(std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> states);

// The baselines of a settled level: every entity's state with hidden
// entities kept, by entity number.
brov::cod4::EntityMapCod4 entity_baselines_cod4(game::script::Level& level);

}  // namespace brov::hosts::cod4
