/*
 * Puts a connected client into the world and holds two small helpers, a player summary by slot
 * index and the escaping of text for a log line. On entry the player record and the command times
 * are replaced first and the begin event is queued last, so the slot is already filled in when the
 * event is added. `server_time_cod1` schedules the snapshot and stamps the log, while
 * `server.server_time` bounds the command times.
 */
#include "hosts/cod1/client.h"

#include "hosts/cod1/client_log_cod1.h"

#include <algorithm>

#include "base/internal_error.h"
#include "base/log.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/snapshots.h"
#include "hosts/cod1/tick_cod1.h"

namespace brov::hosts::cod1 {

PlayerSummaryCod1 player_summary_cod1(const ServerStateCod1& server, std::size_t index) {
    const std::optional<ClientSlotCod1>& slot = brov::at(server.slots, index);
    return player_summary_cod1(slot ? &*slot : nullptr);
}

void client_enter_world_cod1(ServerStateCod1& server, std::size_t index,
                             const std::optional<brov::cod1::UserCmdCod1>& cmd) {
    if (index >= server.slots.size()) internal_error("client slot index out of range");
    std::optional<ClientSlotCod1>& slot = server.slots[index];
    if (!slot) return;
    engine::ClientConn& conn = client_conn_cod1(server, index);
    conn.state = CS_ACTIVE;
    if (!conn.bot && client_log_active_cod1())
        client_log_enter_cod1(server_time_cod1(server), index, server.protocol.number, conn.remote,
                              slot->name);
    client_net_cod1(server, index).next_snapshot_time = server_time_cod1(server);

    const bool level = level_loaded_cod1(server);
    PlayerCod1 player;
    if (level) {
        // The level's connect callback places the player.
        player = new_player_cod1({0.0f, 0.0f, 0.0f}, 0.0f, {0, 0, 0});
    } else {
        const game::level::SpawnPoint point = server.game_world.level_world
                                                  ? server.game_world.level_world->spawn_point
                                                  : game::level::FALLBACK_SPAWN_POINT;
        player = new_player_cod1(point.origin, point.yaw, cmd ? cmd->angles : std::array<std::int32_t, 3>{});
    }
    // `new_player_cod1` is not told the protocol, so both branches need the variant set here
    // before the record moves into the slot.
    player.move.ps.variant = protocol_variant_cod1(server.protocol.number);
    slot->player = std::move(player);

    const std::int32_t game_time = server.server_time;
    if (cmd) {
        // The bounds are 64-bit so that they cannot overflow near the ends of the 32-bit range; a
        // bound outside that range is never the one chosen, so the cast back loses nothing. At
        // game time 5000 the window is 4000 to 5200: a command time of 9000 is stored as {9000,
        // 5200}.
        const std::int64_t low = std::int64_t{game_time} - 1000;
        const std::int64_t high = std::int64_t{game_time} + 200;
        slot->command_time = {cmd->server_time, static_cast<std::int32_t>(
                                                    std::clamp<std::int64_t>(cmd->server_time, low, high))};
    } else {
        const std::int32_t t = static_cast<std::int32_t>(std::int64_t{game_time} - 50);
        slot->command_time = {t, t};
    }
    log::info(FRAME_TARGET, "client {} {} begin (spectator)", index, slot->name);
    if (level) server.slot_game->queue_begin(server, index);
}

std::string client_log_escape(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where `char` is signed, a byte such as 0xE9 would be negative, pass the `< 0x20` test
        // and index `HEX` below its start.
        const auto b = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += HEX[b >> 4];
            out += HEX[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace brov::hosts::cod1
