#include "hosts/cod1/tick_cod1.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "base/log.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "game/cod1/think.h"
#include "game/host/game_host.h"
#include "hosts/cod1/client_msg.h"
#include "hosts/cod1/client_sync.h"
#include "hosts/cod1/configstring_sync.h"
#include "hosts/cod1/console_cmds.h"
#include "hosts/cod1/console_output.h"
#include "hosts/cod1/frame.h"
#include "hosts/cod1/game_push.h"
#include "hosts/cod1/game_rules.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots.h"
#include "hosts/cod1/snapshots.h"
#include "platform/tick_profile.h"
#include "platform/tick_trace.h"

namespace brov::hosts::cod1 {
namespace {

// The match-timeout configstring when the protocol names none.
constexpr std::size_t DEFAULT_TIMEOUT_INDEX = 1628;
constexpr std::int32_t FRAGMENT_BYTES_MAX = 1500;

bool time_reached(std::int32_t now, std::int32_t due) { return now >= due; }

void copy_game_configstring(ServerStateCod1& server, std::size_t index) {
    const std::vector<std::string>& game = server.level->state->configstrings().table;
    if (index < game.size() && index < server.configstrings.table.size()) {
        engine::write_configstring_text(server.configstrings, index, game[index]);
    }
}

// The game's texts become the server's table, its change list emptied; the
// revision is the server's own, since the steps after write the server's
// entries over the game's.
void copy_game_table(ServerStateCod1& server) {
    engine::ConfigStrings& table = server.configstrings;
    table.table = server.level->state->configstrings().table;
    table.changes.clear();
    table.change_sequences.clear();
    engine::mark_configstrings_changed(table);
}

// Whether the server's table holds the game's texts everywhere but in the
// cvar mirror's ranges of `layout`. After a step the two differ only there
// and in the info entries 0 and 1, which the step writes in the game's
// table too; so while neither table moved since the step with the same
// layout, the info entries tell.
bool holds_game_texts_outside_mirror(const ServerStateCod1& server,
                                     const engine::ConfigStringLayout& layout) {
    const ConfigstringMarksCod1& marks = server.configstring_marks;
    const engine::ConfigStrings& game = server.level->state->configstrings();
    const std::vector<std::string>& table = server.configstrings.table;
    if (marks.stepped_game != game.revision || marks.stepped_table != server.configstrings.revision ||
        marks.stepped_layout != &layout || table.size() != game.table.size()) {
        return false;
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(table.size(), 2); ++i) {
        if (table[i] != game.table[i]) return false;
    }
    return true;
}

// The frame's configstring step with a level: the game's texts, then the
// cvar mirror over them. The mirror writes every slot of its ranges
// whatever they held, so where the server's table holds the game's texts
// outside them the copy would change nothing that stays, and is left out.
void take_game_configstrings(ServerStateCod1& server) {
    const engine::ConfigStringLayout& layout = engine::cs_layout_for_cod1_protocol(server.protocol.number);
    const bool copied = !holds_game_texts_outside_mirror(server, layout);
    if (copied) {
        copy_game_table(server);
    } else {
        server.configstrings.changes.clear();
        server.configstrings.change_sequences.clear();
    }
    std::optional<std::string> error = engine::mirror_cvars_to_configstrings_marked(
        server.level->state->cvars(), layout, server.configstrings);
    // A failed mirror writes nothing: its ranges keep the game's texts.
    if (error && !copied) copy_game_table(server);
    if (error) log::warn(FRAME_TARGET, "rebuilding the cvar mirror: {}", *error);
}

void send_game_command(ServerStateCod1& server, const QueuedServerCommand& command) {
    platform::tick_trace("SV_GameSendServerCommand slot {}", command.slot);
    if (command.one_client) {
        send_server_command_cod1(server, command.slot, command.text);
    } else {
        broadcast_server_command_cod1(server, command.text);
    }
}

// Steps 12's ordering of the game's changes around its commands.
void send_changes_and_commands(ServerStateCod1& server, const ServerCommandQueue& commands) {
    std::vector<ConfigstringChangeCod1> changes;
    if (server.level) {
        engine::ConfigStrings& game = server.level->state->configstrings();
        std::vector<std::pair<std::uint64_t, std::string>> pairs;
        pairs.reserve(game.changes.size());
        for (engine::ConfigStringChange& change : game.changes) pairs.emplace_back(change.index, std::move(change.text));
        changes = pair_change_log(game.change_sequences, pairs);
        game.changes.clear();
        game.change_sequences.clear();
    }
    std::vector<std::uint64_t> sequences;
    sequences.reserve(commands.size());
    for (const QueuedServerCommand& command : commands) sequences.push_back(command.sequence);
    FramePushSends sends;
    sends.batch = [&](const std::vector<std::uint64_t>& indexes) { send_configstring_changes_cod1(server, indexes); };
    sends.single = [&](std::uint64_t index, const std::string& text) {
        set_configstring_cod1(server, static_cast<std::size_t>(index), text);
    };
    sends.command = [&](std::size_t k) { send_game_command(server, commands[k]); };
    sends.table_written = [&] { engine::mark_configstrings_changed(server.configstrings); };
    send_frame_changes_cod1(changes, sequences, server.configstrings.table, server.configstrings_copy.table, sends);
}

// Each in-game client with a game client gets the scoreboard of its own,
// after every change and command of the frame, so the board it shows is
// the frame's last word. The board reads nothing of the client it goes to,
// so one text serves them all (a full server built 64 boards of 64 rows a
// frame); only a client dropped for an overflowing command queue changes
// the rows, and the next client's board is then read again.
void send_requested_scoreboards(ServerStateCod1& server) {
    if (!server.level || !server.level->state) return;
    sync_game_client_records(server);
    std::optional<std::string> board;
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        if (!server.slots[i] || !server.slots[i]->player) continue;
        const game::host::ClientGameState* record =
            server.level->state->client_record(static_cast<std::uint32_t>(i));
        if (record == nullptr || !record->in_game) continue;
        platform::tick_trace("scoreboard slot {}", i);
        if (!board) board = scoreboard_message_cod1(server, i);
        send_server_command_cod1(server, i, *board);
        if (!server.slots[i]) board.reset();
    }
}

}  // namespace

bool snapshot_due_cod1(const ServerStateCod1& server, std::size_t slot) {
    const std::int32_t now = server_time_cod1(server);
    if (slot < server.slots.size() && server.slots[slot]) {
        return !server.engine.clients[slot].bot && time_reached(now, client_net_cod1(server, slot).next_snapshot_time);
    }
    if (slot < server.zombies.size() && server.zombies[slot]) {
        return time_reached(now, client_net_cod1(server, slot).next_snapshot_time);
    }
    return false;
}

std::optional<engine::OutgoingPacket> send_pending_fragment_cod1(ServerStateCod1& server, std::size_t slot) {
    if (slot >= server.slots.size() || !server.slots[slot]) return std::nullopt;
    ClientSlotCod1& record = *server.slots[slot];
    engine::ClientNet& net = client_net_cod1(server, slot);
    if (net.pending_fragments.empty()) return std::nullopt;
    std::int64_t queued = 0;
    for (const std::vector<std::uint8_t>& fragment : net.pending_fragments)
        queued += static_cast<std::int64_t>(fragment.size());
    std::vector<std::uint8_t> bytes = std::move(net.pending_fragments.front());
    net.pending_fragments.pop_front();
    const engine::ClientConn& conn = client_conn_cod1(server, slot);
    const std::int64_t rate = std::max<std::int32_t>(client_rate_cod1(server, conn, record), 1);
    const std::int64_t delay = (std::min<std::int64_t>(queued, FRAGMENT_BYTES_MAX) * 1000 + 48000) / rate;
    net.next_snapshot_time = static_cast<std::int32_t>(server_time_cod1(server) + delay);
    return engine::OutgoingPacket{conn.remote, std::move(bytes)};
}

bool game_frame_push_cod1(ServerStateCod1& server, const ClientCommandListCod1& client_commands) {
    if (const CvarStore* cvars = level_cvars_cod1(server)) {
        const std::string gametype = engine::cvar_string_or(*cvars, "g_gametype", "");
        if (!gametype.empty()) server.level_starts.remembered_gametype = gametype;
    }
    Result<GameFrameOutput> ran = server.level_side->run_game_frame(server, client_commands);
    if (!ran) {
        log::error(CONSOLE_TARGET, "ERROR: {}", ran.error().message());
        kill_server_cod1(server);
        return false;
    }
    GameFrameOutput output = std::move(ran).value();
    platform::tick_trace("SV_GameFrameOut");

    std::vector<GameCommandCod1> votes;
    votes.reserve(output.vote_commands.size());
    for (std::string& text : output.vote_commands) votes.push_back({std::nullopt, std::move(text), false});
    deliver_game_commands_cod1(server, votes);

    if (output.timeout_changed && server.level) {
        const std::size_t index = server.protocol.profile->cs_layout.timeout_index.value_or(DEFAULT_TIMEOUT_INDEX);
        copy_game_configstring(server, index);
        copy_game_configstring(server, index + 1);
        send_game_configstring_changes_cod1(server);
    }

    {
        platform::ProfileScope span("frame/configstrings");
        if (server.level) take_game_configstrings(server);
        update_systeminfo_cod1(server);
        refresh_serverinfo_configstring(server);
        if (server.level) {
            ConfigstringMarksCod1& marks = server.configstring_marks;
            marks.stepped_game = server.level->state->configstrings().revision;
            marks.stepped_table = server.configstrings.revision;
            marks.stepped_layout = &engine::cs_layout_for_cod1_protocol(server.protocol.number);
        }
        for (std::string& line : output.console_lines) server.console.buffer.push_back(std::move(line));
        platform::tick_trace("SV_SetConfigstring broadcast");
    }
    platform::ProfileScope span("frame/commands");
    send_changes_and_commands(server, output.server_commands);
    if (output.scores_changed) send_requested_scoreboards(server);
    return true;
}

Result<GameFrameOutput> run_game_frame_cod1(ServerStateCod1& server, const ClientCommandListCod1& client_commands) {
    // The slots' room is kept on the record; taken out while in use, so a
    // frame run from inside this one makes its own.
    std::vector<FrameSlotCod1> slots = std::move(server.frame_slots_room);
    slots.assign(server.slots.size(), FrameSlotCod1{});
    std::uint64_t occupied = 0;
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        if (!server.slots[i]) continue;
        slots[i].in_use = true;
        slots[i].has_player = server.slots[i]->player.has_value();
        slots[i].last_usercmd = server.slots[i]->last_usercmd;
        if (i < 64) occupied |= std::uint64_t{1} << i;
    }
    FrameInputsCod1 inputs;
    inputs.slots = slots;
    SlotsLentCod1 lent(server.slots, server.engine.clients, server.table.slots);
    lent.lend_to(inputs);
    inputs.protocol = server.protocol.number;
    inputs.test_client_count = &server.level_starts.test_client_count;
    inputs.occupied_slots = occupied;
    inputs.level_time = server.server_time;
    inputs.real_time = static_cast<std::int32_t>(static_cast<std::uint32_t>(server.server_time) +
                                                 static_cast<std::uint32_t>(server.time_base));
    inputs.collision_world =
        server.game_world.level_world ? &server.game_world.level_world->collision : nullptr;
    inputs.game_random = server.engine.random.get();
    inputs.snapshot_archive = &server.snapshots.archive;
    LevelCod1* level = server.level ? &*server.level : nullptr;
    GameFrameResult result = G_RunFrame_cod1(level, inputs, client_commands, player_frame_steps_cod1());
    server.frame_slots_room = std::move(slots);
    if (GameFrameError* error = std::get_if<GameFrameError>(&result)) return make_error("{}", error->text);
    return std::move(std::get<GameFrameOutput>(result));
}

bool ServerStateCod1::command_buffer_step() {
    return frame_start_cod1(*this, frame_driver.tick_instant, frame_driver.tick_frames);
}

void ServerStateCod1::run_command_buffer() { Cbuf_Execute_cod1(*this, frame_driver.tick_instant); }

void ServerStateCod1::drop_frame_list() { frame_driver.held_client_commands.reset(); }

void ServerStateCod1::run_bots_frame() { run_bots_frame_cod1(*this); }

void ServerStateCod1::calc_pings() { calc_pings_cod1(*this); }

std::int32_t ServerStateCod1::frame_msec() { return cod1_hook_frame_msec(*this); }

void ServerStateCod1::run_client_commands() { cod1_hook_client_commands(*this); }

bool ServerStateCod1::run_game_frame() {
    ClientCommandListCod1 list = std::move(frame_driver.client_commands);
    frame_driver.client_commands.clear();
    if (!game_frame_push_cod1(*this, list)) return false;
    if (!frame_driver.held_client_commands) {
        frame_driver.held_client_commands = std::move(list);
    } else {
        list.clear();
        frame_driver.catch_up_room = std::move(list);
    }
    return true;
}

void ServerStateCod1::check_timeouts() { check_timeouts_cod1(*this); }

bool ServerStateCod1::client_due(std::size_t slot) const { return snapshot_due_cod1(*this, slot); }

std::optional<engine::OutgoingPacket> ServerStateCod1::next_fragment(std::size_t slot) {
    return send_pending_fragment_cod1(*this, slot);
}

ServerStateCod1::WorkingSet ServerStateCod1::prepare_messages() {
    ClientCommandListCod1 first_frame;
    if (frame_driver.held_client_commands) first_frame = std::move(*frame_driver.held_client_commands);
    frame_driver.held_client_commands.reset();
    TickRecordCod1 tick;
    tick.wall_known = frame_timing.gap_known;
    tick.wall_ms = frame_timing.gap_ms;
    tick.frames = frame_timing.frame_count;
    return prepare_client_messages_cod1(*this, std::move(first_frame), tick);
}

void ServerStateCod1::send_client_snapshot(std::size_t slot, WorkingSet& working) {
    SV_SendClientSnapshot_cod1(*this, slot, working);
}

void ServerStateCod1::archive_client_snapshot(WorkingSet& working) {
    platform::ProfileScope span("archive");
    archive_frame_cod1(*this, std::move(working));
}

void ServerStateCod1::master_heartbeat() { heartbeat_cod1(*this); }

}  // namespace brov::hosts::cod1
