#pragma once
// The last two spans of the bots' frame: "bots/land" hands the game the
// bots' reliable client commands (menu responses, quick chat, "kill",
// "prevvehslot", commands other code queued) and re-applies userinfo;
// "bots/moves" hands it each bot's usercmds through the same entry points a
// network client's datagram reaches. The game's own client paths apply
// their checks to them. A request for a slot without a bot record, or a
// quick chat request of a bot out of play, is dropped silently.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "bots/driver_host.h"
#include "bots/queries.h"
#include "bots/record.h"

namespace brov::bots {

// The server times of one move's usercmds at `level_time`: one at the level
// time, or with `multi_command` n = {5, 4, 3, 6}[((level_time − 50) / 50)
// mod 4] spread evenly over the last 50 ms, the last at the level time.
std::vector<std::int32_t> bot_move_server_times(std::int32_t level_time, bool multi_command);

// Per client slot, 1 when the player view is alive (in use past connecting,
// not spectating, not dead).
std::vector<std::uint8_t> active_player_flags(std::span<const std::optional<PlayerView>> players);

// The slots, ascending, whose flag went from 1 to 0; a slot past the old
// list was 0.
std::vector<std::uint64_t> slots_out_of_play(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after);

// Whether two slots count as teammates: both outside the team table, or
// both inside it with equal teams.
bool same_team(std::span<const std::int32_t> team_table, std::uint64_t a, std::uint64_t b);

// The kill credit of a victim: its attacker's quick statement 3 when the
// attack was less than 1000 ms before `now` (unsigned difference), the
// attacker is a bot and not on the victim's team.
template <class BotMap>
std::optional<QuickChatRequest> kill_credit(const BotMap& bots, std::span<const std::int32_t> team_table,
                                            std::uint64_t victim, const std::optional<LastAttack>& attack,
                                            std::int32_t now) {
    if (!attack) return std::nullopt;
    if (static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(attack->time) >= 1000) return std::nullopt;
    if (!bots.contains(attack->slot) || same_team(team_table, victim, attack->slot)) return std::nullopt;
    return QuickChatRequest{attack->slot, 3};
}

// "bots/land" over the frame's lists: active flags, kill credit, quick
// chat, stale per-client records, the queued and the frame's bot commands,
// userinfo.
template <BotDriverHost Host, class Frame>
void land_bot_commands(Host& host, Frame& frame) {
    BotDriverMemory& memory = host.driver_memory();
    auto& bots = host.bot_records();
    const std::size_t slot_count = host.client_slot_count();
    std::vector<std::optional<PlayerView>> players(slot_count);
    for (std::size_t i = 0; i < slot_count; ++i) players[i] = host.player_view(i);
    std::vector<std::uint8_t> flags = active_player_flags(players);

    for (std::uint64_t victim : slots_out_of_play(memory.active_flags, flags)) {
        if (!players[victim]) continue;
        if (std::optional<QuickChatRequest> request =
                kill_credit(bots, frame.team_table, victim, host.last_attack(victim), frame.level_time)) {
            frame.quick_chat_requests.push_back(*request);
        }
    }
    memory.active_flags = flags;

    // A host whose menu answers carry its whole server id names it.
    std::uint32_t menu_server_id = frame.level_serial;
    if constexpr (requires { host.menu_server_id(); }) menu_server_id = host.menu_server_id();
    for (const QuickChatRequest& request : frame.quick_chat_requests) {
        if (request.slot >= flags.size() || flags[request.slot] == 0) continue;
        const std::optional<std::uint32_t> menu =
            host.menu_index(request.choice == 0 ? "quickcommands" : "quickstatements");
        if (!menu) continue;
        const std::int32_t team =
            request.slot < frame.team_table.size() ? frame.team_table[request.slot] : 0;
        const std::optional<std::uint8_t> response =
            choose_quick_statement(host.quick_statements(), request.slot, team, request.choice, frame.level_time);
        if (!response) continue;
        frame.bot_commands.push_back(
            BotCommand{request.slot, fmt::format("mr {} {} {}", menu_server_id, *menu, *response)});
    }

    for (std::uint64_t slot : host.stale_client_keys()) host.purge_client_records(slot);

    std::vector<QueuedBotCommand> queued = std::move(memory.queued_bot_commands);
    memory.queued_bot_commands.clear();
    for (QueuedBotCommand& command : queued) frame.bot_commands.push_back(BotCommand{command.slot, std::move(command.text)});

    for (const BotCommand& command : frame.bot_commands) {
        auto found = bots.find(command.slot);
        if (found == bots.end()) continue;
        const std::uint32_t sequence = found->second.command_seq++;
        host.client_command(command.slot, sequence, command.text);
    }

    for (std::uint64_t slot : frame.userinfo_bots) {
        auto found = bots.find(slot);
        if (found == bots.end()) continue;
        reset_bot_life(found->second);
        host.apply_userinfo(slot);
    }
}

// "bots/moves": the frame counter, each move's usercmds, one empty usercmd
// per idle bot, and every bot client's reliable acknowledgement.
template <BotDriverHost Host, class Frame>
void land_bot_moves(Host& host, Frame& frame) {
    using UserCmd = typename Host::UserCmd;
    // A host that keeps no frame counter of the driver says so.
    bool counts_frames = true;
    if constexpr (requires { host.counts_driver_frames(); }) counts_frames = host.counts_driver_frames();
    if (counts_frames) ++host.driver_memory().frame_counter;
    // A host that keeps a level frame counter of its own counts the frame.
    if constexpr (requires { host.count_level_frame(); }) host.count_level_frame();
    std::vector<UserCmd> usercmds;
    for (const auto& move : frame.moves) {
        usercmds.clear();
        for (std::int32_t time : bot_move_server_times(frame.level_time, move.multi_command)) {
            UserCmd copy = move.usercmd;
            copy.server_time = time;
            usercmds.push_back(copy);
        }
        host.user_move(move.slot, std::span<const UserCmd>(usercmds));
    }
    for (std::uint64_t slot : frame.idle_bots) {
        UserCmd idle{};
        idle.server_time = frame.level_time;
        host.user_move(slot, std::span<const UserCmd>(&idle, 1));
    }
    for (const auto& landing : frame.landings)
        host.user_move(landing.slot, std::span<const UserCmd>(landing.usercmds));
    for (const auto& entry : host.bot_records()) {
        if (host.slot_in_use(entry.first)) host.acknowledge_reliable(entry.first);
    }
    // The end-of-tick step of a host that has one, last in the span.
    if constexpr (requires { host.end_moves(); }) host.end_moves();
}

}  // namespace brov::bots
