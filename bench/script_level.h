#pragma once
// A CoD 1.1 level for the benchmarks: the given scripts (path without
// ".gsc" to text) over a mounted map, with clients 0 to `clients` - 1
// connected and in game.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fs/file_set.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/script/load.h"

namespace brov::bench {

inline std::optional<game::script::Level> load_script_level(const std::shared_ptr<fs::FileSet>& files,
                                                            const std::map<std::string, std::string>& scripts,
                                                            std::uint32_t clients) {
    namespace script = game::script;
    script::LevelLoadInputs in;
    in.source = [&scripts](std::string_view path) -> std::optional<std::string> {
        auto it = scripts.find(std::string(path));
        if (it == scripts.end()) return std::nullopt;
        return it->second;
    };
    in.files = files;
    script::LevelLoadOutcome r =
        script::load_level_scripts_cod1(game::RULES_COD1_1_1, "t1", "dm", std::move(in), {});
    if (!r) return std::nullopt;
    std::optional<script::Level> level(std::move(*r));
    for (std::uint32_t c = 0; c < clients; ++c) {
        script::queue_client_event(*level,
                                   game::level::ClientEvent{game::level::ClientEventKind::Connect, c, "p"});
    }
    script::run_client_events(*level);
    for (std::uint32_t c = 0; c < clients; ++c) level->state->clients.records.at(c).state = 0;
    return level;
}

// The scripts of an empty deathmatch level on map "t1": no callbacks but
// the game type's start, which does nothing.
inline const std::map<std::string, std::string>& empty_dm_scripts() {
    static const std::map<std::string, std::string> scripts = {
        {"maps/mp/gametypes/_callbacksetup", "SetupCallbacks() {}\nCodeCallback_StartGameType() {}\n"},
        {"maps/mp/gametypes/dm", "main() { maps\\mp\\gametypes\\_callbacksetup::SetupCallbacks(); }\n"},
        {"maps/mp/t1", "main() {}\n"},
    };
    return scripts;
}

}  // namespace brov::bench
