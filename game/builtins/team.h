#pragma once
// The team builtins: the two team scores (kept by the host, published in
// their configstrings and read by the scoreboard), the level's winner, the
// count of a team's live players and the client-name refresh. Every check
// comes before the first change. Main thread only.

#include <span>

#include "game/host_types/game_host_fwd.h"

namespace brov::game::builtins {

// The configstrings of the axis and the allies score, decimal text.
inline constexpr std::uint64_t AXIS_TEAM_SCORE_CONFIGSTRING = 5;
inline constexpr std::uint64_t ALLIES_TEAM_SCORE_CONFIGSTRING = 6;

#define BROV_TEAM_BUILTIN(name)                                                                                 \
    gsc::VmResult<gsc::Value> builtin_##name(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, \
                                             std::span<const gsc::Value> args)
BROV_TEAM_BUILTIN(getteamscore);
BROV_TEAM_BUILTIN(setteamscore);
BROV_TEAM_BUILTIN(setwinningplayer);
BROV_TEAM_BUILTIN(setwinningteam);
BROV_TEAM_BUILTIN(getteamplayersalive);
BROV_TEAM_BUILTIN(updateclientnames);
#undef BROV_TEAM_BUILTIN

}  // namespace brov::game::builtins
