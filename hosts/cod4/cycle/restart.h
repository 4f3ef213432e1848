#pragma once
// The CoD4 restart behind "map_restart", "fast_restart" and the rotation. A
// fast restart of a running level with an unchanged gametype restarts it in
// place: the map, its zones, its level setup and the connections stay, the
// game starts afresh, and the clients learn of it from "fastrestart" and
// one reliable command instead of a new gamestate. Every other restart
// reloads the current map in full. Main thread only.

#include <cstdint>

#include "base/error.h"

namespace brov::hosts::cod4 {

struct Cod4Host;

// A restart counts in the low nibble of the server id (15 wrapping to 0);
// the high nibble, which counts map loads, stays.
std::uint32_t server_id_after_restart_cod4(std::uint32_t id);

// Restarts the running level; a second restart at the server time of the
// last start does nothing. The load's or the level start's error is
// returned; after a failed start in place no level runs, the clients keep
// their states and the host keeps every cvar value it had.
Status map_restart_cod4(Cod4Host& host, bool fast);

}  // namespace brov::hosts::cod4
