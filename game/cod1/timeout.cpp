/*
 * Moves a called timeout through two phases, running and then recovery, by at most one step per
 * call. A nonzero `length` marks a running timeout and a nonzero `recovery_end` a running
 * recovery, so all progress lives in the level state and the check can be repeated each frame.
 */
#include "game/cod1/timeout.h"

#include <string>

#include "base/game_commands.h"
#include "base/text.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "game/host/game_host.h"

namespace brov::game::cod1 {

bool check_timeout_expiry(game::level::LevelState& level, std::int32_t now) {
    game::commands::TimeoutState& t = level.votes.timeouts;
    const std::uint64_t cs = level.command_configstrings.timeout;
    // Strict, so a recovery still stands at its exact end time. Returning here also leaves a
    // timeout that is due at the same moment for the next call.
    if (t.recovery_end != 0 && t.recovery_end < now) {
        t.recovery_end = 0;
        engine::set_configstring(level.configstrings(), cs, "");
        engine::set_cvar(level.cvars(), "timescale", "1");
        return true;
    }
    if (t.length == 0 || std::int64_t{now} < std::int64_t{t.start} + t.length) return false;

    // The clock words wrap as 32-bit words do; the sums are taken wide so a
    // bank or recovery near the ends of the range cannot overflow.
    std::int32_t& bank = t.calling_team == 2 ? t.bank_allies : t.bank_axis;
    bank = static_cast<std::int32_t>(std::int64_t{bank} - t.length);
    // Cleared only after the charge has read it; left set, a later call would charge the bank
    // again.
    t.length = 0;
    const std::int32_t recovery = parse_int_lenient(engine::cvar_string_or(level.cvars(), "g_timeoutRecovery", ""));
    t.recovery_end = static_cast<std::int32_t>(std::int64_t{now} + recovery);
    engine::set_configstring(level.configstrings(), cs, std::to_string(recovery));
    engine::set_configstring(level.configstrings(), cs + 1, std::string("PATCH_1_5_TIMEOUT_ENDING") + '\x15');
    for (std::uint32_t client = 0; client < 64; ++client) {
        if (!level.table().entity_handle_at(client)) continue;
        level.outgoing.commands.push_back(QueuedServerCommand{next_game_command_sequence(), true,
                                                              static_cast<std::uint8_t>(client),
                                                              std::string(TIMEOUT_EXPIRED_COMMAND)});
    }
    return true;
}

}  // namespace brov::game::cod1
