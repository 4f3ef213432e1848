#pragma once
// The CoD4 change of map with the clients kept: "map" and "devmap" check
// that the map's stock zone exists and load it; every change (and a restart
// that cannot be done in place) warns the clients in the world with
// "loadingnewmap", tears the old level down keeping what carries over,
// loads the new level and puts every connected client back to connected,
// asking each for its stats. Main thread only.

#include <chrono>
#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "engine/oob.h"
#include "game/script/load.h"

namespace brov::game::script {
struct Level;
}

namespace brov::hosts::cod4 {

struct Cod4Host;

// How long the notice is given to reach the clients before the load.
inline constexpr std::chrono::milliseconds LOADING_NOTICE_PAUSE_COD4{250};

// What `level` hands the next level: its persistent parts (the clients'
// "pers" and the `game` array) only when its persist flag is set, its
// level-bound parts (the map's world data and the item flags) only on an
// in-place restart, the rest always.
game::script::LevelCarry carry_over_level_cod4(game::script::Level& level, bool restart);

// The slot's game client in the running level after a change or restart:
// made with the name from its userinfo at the intermission point, given the
// byte string its connection keeps for the game and, for a bot's slot,
// marked a bot. Nothing without a running level.
void rebuild_game_client_cod4(Cod4Host& host, std::size_t slot);

// Loads `map_name` in place of the running level (the host's gametype from
// a non-empty `g_gametype`). The map zone is read first: one that does not
// read is the error with the old level still running. The load's error is
// returned with the clients as they were; on success every slot in use that is not a zombie, bots
// included, is connected to the new level and sent "requeststats".
Status load_new_map_cod4(Cod4Host& host, std::string_view map_name);

// "map" and "devmap": the lower-cased name is loaded when its stock zone
// file exists, and `sv_cheats` becomes "1" for devmap, "0" for map; else
// "Can't find map \"{}\".\n" is the reply and nothing changes. An empty
// name does nothing.
Status change_map_cod4(Cod4Host& host, std::string_view map_name, bool devmap, engine::ConsoleCapture& capture);

}  // namespace brov::hosts::cod4
