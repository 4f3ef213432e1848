/*
 * Takes the queued log lines out of the game state, so none stays queued there, and hands them to
 * the log's shutdown.
 */
#include "hosts/cod2/oob.h"

#include <utility>
#include <vector>

#include "engine/game_log.h"
#include "hosts/cod2/host.h"

namespace brov::hosts::cod2 {

void cod2_close_game_log(Cod2Host& host) {
    if (!host.game_state) return;
    std::vector<engine::PendingLogLine> lines = std::move(host.game_state->queued_log_lines);
    host.game_state->queued_log_lines.clear();
    engine::gamelog_shutdown(host.game_log, lines, host.game_state->level_time(), "ShutdownGame:");
}

}  // namespace brov::hosts::cod2
