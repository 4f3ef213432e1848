/*
 * Pure time and list arithmetic for the templates in bots/land.h: the move times of
 * land_bot_moves, and for land_bot_commands the active flags, the slots that lost them and the
 * team test behind a kill credit. Nothing is kept here; the caller holds the previous frame's
 * flags.
 */
#include "bots/land.h"

namespace brov::bots {

std::vector<std::int32_t> bot_move_server_times(std::int32_t level_time, bool multi_command) {
    const std::int64_t base = std::int64_t{level_time} - 50;
    constexpr std::int64_t COUNTS[] = {5, 4, 3, 6};
    // The unsigned cast keeps the index within 0 to 3 for a negative quotient too: level time 0
    // gives −1, which masks to 3.
    const std::int64_t n = multi_command ? COUNTS[static_cast<std::uint64_t>(base / 50) & 3] : 1;
    std::vector<std::int32_t> times;
    times.reserve(static_cast<std::size_t>(n));
    for (std::int64_t k = 1; k <= n; ++k) {
        // Multiplying before dividing puts the last entry exactly on the level time: 950 + 50 · 6
        // / 6 = 1000.
        times.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(base + (50 * k) / n)));
    }
    return times;
}

std::vector<std::uint8_t> active_player_flags(std::span<const std::optional<PlayerView>> players) {
    std::vector<std::uint8_t> flags(players.size(), 0);
    for (std::size_t i = 0; i < players.size(); ++i) flags[i] = players[i] && players[i]->alive ? 1 : 0;
    return flags;
}

std::vector<std::uint64_t> slots_out_of_play(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < after.size() && i < before.size(); ++i) {
        if (before[i] == 1 && after[i] == 0) out.push_back(i);
    }
    return out;
}

bool same_team(std::span<const std::int32_t> team_table, std::uint64_t a, std::uint64_t b) {
    const bool a_in = a < team_table.size();
    const bool b_in = b < team_table.size();
    if (a_in != b_in) return false;
    return !a_in || team_table[a] == team_table[b];
}

}  // namespace brov::bots
