#pragma once
// What the level sends out beside its snapshots: the reliable server
// commands the game queued and the game log's lines, each in queueing order,
// until the server's flush takes them. The level holds one `OutgoingRecords`
// (`host.outgoing`). Main thread only.

#include <vector>

#include "base/game_commands.h"
#include "engine/game_log.h"

namespace brov::game::commands {

struct OutgoingRecords {
    ServerCommandQueue commands;
    std::vector<engine::PendingLogLine> game_log;
};

}  // namespace brov::game::commands
