#pragma once
// The CoD2 host's end of the out-of-band side: the game log's closing lines
// at quit. The getchallenge answer with its bans, the kick-ban table and the
// heartbeat sweep are the connection engine's (engine/connect.h,
// engine/bans.h, engine/masters.h); the host runs the heartbeat once per
// frame and the console's quit runs its flatline. Log target
// "brov_server::cod2::oob". Main thread only.

#include <string_view>

namespace brov::hosts::cod2 {

struct Cod2Host;

inline constexpr std::string_view OOB_TARGET = "brov_server::cod2::oob";

// Without a level, nothing. Otherwise the game state's queued log lines are
// taken out and written with "ShutdownGame:" and the separator line at the
// level time; the game log is closed.
void cod2_close_game_log(Cod2Host& host);

}  // namespace brov::hosts::cod2
