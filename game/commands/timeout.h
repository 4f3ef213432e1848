#pragma once
// Team timeouts of the CoD1 family: a playing member of a team freezes the
// game clock (`timescale` 0) within the team's calls and time bank, a member
// of the same team may end it early, and a recovery countdown follows every
// timeout. Replies are for the caller to send. Main thread only.

#include <cstdint>
#include <vector>

#include "game/commands/reply.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/vm/ctx.h"

namespace brov::game::commands {

struct TimeoutCaller {
    bool playing = false;
    // 1 axis, 2 allies, 3 spectator, 0 any other team or none readable.
    std::uint8_t team = 0;
    friend bool operator==(const TimeoutCaller&, const TimeoutCaller&) = default;
};
TimeoutCaller timeout_caller_state(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client);

std::vector<CommandReply> timeout_command(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                                          std::int32_t server_time);
std::vector<CommandReply> timein_command(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                                         std::int32_t server_time);

}  // namespace brov::game::commands
