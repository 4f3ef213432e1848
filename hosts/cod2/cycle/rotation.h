#pragma once
// The CoD2 map rotation: `sv_mapRotation` lists "gametype <name>" and
// "map <name>" words; `sv_mapRotationCurrent` is the part not yet played,
// consumed from the front one step per `map_rotate`. The step writes the
// rest back before it changes the map, so a map that cannot be loaded is
// passed over all the same. Log target "brov_server::cod2::cycle". Main
// thread only.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace brov::hosts::cod2 {

struct Cod2Host;

inline constexpr std::string_view CYCLE_TARGET = "brov_server::cod2::cycle";

// One step over the rotation: what is left of the current text, the last
// gametype named on the way, and the map, or the message telling why the
// step named none (`message` is empty exactly when `map` is set).
struct RotationStepCod2 {
    std::string current;
    std::optional<std::string> gametype;
    std::optional<std::string> map;
    std::string message;
};

// Reads words off `current` (a copy of `rotation` when empty or used up) up
// to the first map. Words are read with quotes and backslash escapes;
// keywords are compared ASCII case-insensitively. Each other word is logged
// "Unknown keyword '{}' in sv_mapRotation." at info and skipped; nothing
// else is logged and no cvar changes.
RotationStepCod2 map_rotate_cod2(std::string_view rotation, std::string_view current);

// The `map_rotate` command: one rotation step over the host's cvars, the
// rest written back (host and game state), a named gametype applied (a
// different one clears the game state's persistence flag), then the map
// command for a named map, else the message logged and the fast restart.
// The outcome is the level change's; the caller reports it.
Status cod2_map_rotate(Cod2Host& host);

}  // namespace brov::hosts::cod2
