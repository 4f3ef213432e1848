#pragma once
// Teams of map entities: entities that share a "teamname" are grouped once
// per level load, after spawning, so that a team of items shows one member
// at a time and a taken member comes back as a member drawn at random.
//
// The master of a team is its lowest-numbered member that may lead; every
// master is its own team master, so a team's respawn can always start from
// it. Main thread only.

#include <cstdint>
#include <utility>

#include "game/host/game_host.h"
#include "gsc/vm/ctx.h"

namespace brov::game {

// Groups every live entity below the table's next fresh number by its
// "teamname" string and gives (teams, entities in teams, masters included);
// both are stored in the host as well. A "func_tramcar" leads only with
// spawnflags bit 3; as a member it is unlinked and its brush model disabled.
std::pair<std::uint32_t, std::uint32_t> find_teams(host::GameHost& host, gsc::vm::ScriptCtx& ctx);

}  // namespace brov::game
