/*
 * Runs the client slots of a CoD1 server: fills them, queues commands, configstrings and the
 * gamestate for their clients, measures ping and silence, and takes clients out again. One index
 * reaches a client in parallel arrays: the record in server.slots, the connection in
 * server.engine.clients, the channel and command ring in server.table.slots, and, for a dropped
 * human, the record in server.zombies. Text for a client is sanitized, queued in his ring and its
 * outcome handled, where an overflow drops him; so a send can empty a slot, and loops test the
 * slot again after one. Calls into the game go through server.slot_game, which LevelSlotGameCod1
 * implements over the loaded level.
 */
#include "hosts/cod1/slots.h"

#include "game/host/game_host.h"
#include "hosts/cod1/console_output.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/internal_error.h"
#include "base/kept_by_revision.h"
#include "base/log.h"
#include "base/text.h"
#include "bots/common_state.h"
#include "bots/team_deal.h"
#include "cod1/net/gamestate.h"
#include "engine/cvars.h"
#include "engine/oob.h"
#include "game/fields/read.h"
#include "game/script/clients.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod1/client_sync.h"
#include "game/cod1/follow_frame.h"
#include "hosts/cod1/game_rules.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/snapshots.h"
#include "net/cod1_netfields.h"
#include "net/connectionless.h"
#include "net/msg.h"
#include "platform/lan.h"

namespace brov::hosts::cod1 {
namespace {

constexpr std::size_t SERVER_COMMAND_LIMIT = engine::GameTraits<GameKind::Cod1>::SERVER_COMMAND_LIMIT;
// In milliseconds of server time since the zombie's last packet. The test is strict: at exactly
// 2000 the zombie stays, at 2001 it is freed.
constexpr std::int32_t ZOMBIE_HOLD_MS = 2000;
// A client is dropped when his count of silent checks in a row goes above this, so on the sixth;
// one check within the limit sets the count back to 0.
constexpr std::uint32_t SILENT_CHECKS = 5;

// True for bytes 0x80 to 0xBF, which in UTF-8 stand only inside a character and never begin one.
bool utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Writes the disconnect command above the last queued one, past the ring's
// checks: it must reach the client whatever its backlog. A ring whose last
// number is the largest one has no number above it, so the disconnect takes
// the last command's place.
void write_disconnect_command(engine::ReliableCommandRing& ring, std::string_view reason) {
    engine::cull_unsent_commands(ring);
    const std::string text = sanitize_server_command(fmt::format("w \"{}\"", reason));
    // Adding 1 to INT32_MAX would be signed overflow, which is undefined, so the largest number is
    // tested for first.
    const std::int32_t number = ring.sequence == INT32_MAX ? INT32_MAX : ring.sequence + 1;
    // A command's place is its number modulo the ring's size: in a ring of 128 places, number 130
    // would go to place 2, over number 2.
    const std::size_t at = static_cast<std::uint32_t>(number) % static_cast<std::uint32_t>(ring.size());
    ring.slots[at] = text;
    // The slot's wire bytes are the text's, as every queued command's are:
    // the message writer copies them rather than the text.
    net::MsgBuf wire;
    net::msg_write_string(wire, text);
    ring.wire[at].assign(wire.bytes.begin(), wire.bytes.end());
    ring.keep[at] = 1;
    ring.sequence = number;
}

// Queued needs no action. The drop for an overflow runs the game's disconnect and broadcasts,
// which may overflow and drop further clients through this same function; the chain ends because
// drop_client_cod1 empties a slot before anything else and returns at once for an empty one.
void handle_outcome(ServerStateCod1& server, std::size_t index, std::string_view text, QueueOutcome outcome) {
    if (outcome == QueueOutcome::Dropped) {
        log::debug(SLOTS_TARGET, "client {}: dropped {}", index, text);
    } else if (outcome == QueueOutcome::Overflow) {
        drop_client_cod1(server, index, "EXE_SERVERCOMMANDOVERFLOW");
    }
}

// The side over the record's loaded level.
class LevelSlotGameCod1 final : public SlotGameCod1 {
public:
    // Works without a level too: the follow game is then passed as null, and the trace as null
    // when there is no collision world, rather than as a context with no world in it.
    void stop_following_slot(ServerStateCod1& server, std::size_t slot) override {
        std::optional<LevelFollowGameCod1> game;
        if (server.level && server.level->state) game.emplace(*server.level);
        world::TraceContext trace;
        if (server.game_world.level_world) trace.world = &server.game_world.level_world->collision;
        refollow_after_leave(player_slots_cod1(server), slot, game ? &*game : nullptr,
                             trace.world ? &trace : nullptr, true);
    }
    void sync_client_views(ServerStateCod1& server) override { sync_game_client_records(server); }
    // Only queues the event, and the script does not run here. Without a loaded level state the
    // event is lost, not kept for the next level.
    void queue_connect(ServerStateCod1& server, std::string_view name, std::size_t slot) override {
        if (!server.level || !server.level->state) return;
        game::script::queue_client_event(
            *server.level, game::level::ClientEvent{game::level::ClientEventKind::Connect,
                                                    static_cast<std::uint32_t>(slot), std::string(name)});
    }
    void queue_begin(ServerStateCod1& server, std::size_t slot) override {
        if (!server.level || !server.level->state) return;
        game::script::queue_client_event(
            *server.level,
            game::level::ClientEvent{game::level::ClientEventKind::Begin, static_cast<std::uint32_t>(slot), {}});
    }
    // Gives the script field "score" of the slot's entity as text. There is no answer without a
    // level state, when the level's atoms hold no such name, or when the field has no value, so a
    // caller must tell nullopt from a score of 0.
    std::optional<std::string> score_text(ServerStateCod1& server, std::size_t slot) override {
        if (!server.level || !server.level->state) return std::nullopt;
        game::script::Level& level = *server.level;
        const std::optional<gsc::Atom> score = level.vm.atoms().lookup_exact("score");
        if (!score) return std::nullopt;
        gsc::vm::ThrowawayCtx scratch(level.vm);
        gsc::vm::ScriptCtx& ctx = scratch.ctx;
        const auto number = static_cast<std::uint32_t>(slot);
        const std::optional<gsc::Value> value =
            game::fields::read_script_field(*level.state, ctx, number, level.state->table().generation(number), *score);
        if (!value) return std::nullopt;
        return gsc::render_value_text(*value, level.vm.atoms());
    }
    // Runs the queued client events and the disconnect callback, then hands
    // over what the game queued: its console lines, its configstring changes
    // and its server commands, each list emptied.
    DisconnectOutputCod1 run_disconnect(ServerStateCod1& server, std::size_t slot) override {
        DisconnectOutputCod1 out;
        if (!server.level || !server.level->state) return out;
        game::script::flush_client_callbacks(*server.level, static_cast<std::uint32_t>(slot));
        game::level::LevelState& state = *server.level->state;
        platform::CommandQueue& console = state.console_commands();
        out.console_commands.assign(std::make_move_iterator(console.begin()), std::make_move_iterator(console.end()));
        console.clear();
        engine::ConfigStrings& cs = state.configstrings();
        // A vector that was moved from is valid but its content is unspecified, hence the clear on
        // the next line. The sequences are cleared with the changes, so that neither list outlives
        // the other.
        out.configstring_changes = std::move(cs.changes);
        cs.changes.clear();
        cs.change_sequences.clear();
        for (QueuedServerCommand& command : state.outgoing.commands) {
            // A command that is not for one client gets an empty target, which
            // client_disconnect_game_cod1 takes as a broadcast.
            out.commands.push_back(GameCommandCod1{
                command.one_client ? std::optional<std::size_t>(command.slot) : std::nullopt, std::move(command.text),
                false});
        }
        state.outgoing.commands.clear();
        return out;
    }
    // The last messages share one messages frame, as a tick's do.
    void prepare_final_messages(ServerStateCod1& server) override {
        final_frame = prepare_client_messages_cod1(server, {}, TickRecordCod1{});
    }
    void send_client_snapshot(ServerStateCod1& server, std::size_t slot) override {
        // Built on first need when nobody prepared it. Once there, the frame is used for every
        // later call until prepare_final_messages replaces it.
        if (!final_frame) prepare_final_messages(server);
        SV_SendClientSnapshot_cod1(server, slot, *final_frame);
    }
    void set_game_configstring(ServerStateCod1& server, std::size_t index, std::string_view text) override {
        if (!server.level || !server.level->state) return;
        engine::ConfigStrings& cs = server.level->state->configstrings();
        if (index < cs.table.size()) engine::set_configstring_ref(cs, index, text);
    }
    // The pointer is into the level's own table, so it must not be kept past a change of that
    // table or the end of the level. Null means no level state or an index past the table.
    const std::string* game_configstring(ServerStateCod1& server, std::size_t index) override {
        if (!server.level || !server.level->state) return nullptr;
        const engine::ConfigStrings& cs = server.level->state->configstrings();
        if (index >= cs.table.size()) return nullptr;
        return &cs.table[index];
    }

    bool has_bot_record(const ServerStateCod1& server, std::size_t slot) const override {
        return server.bots.manager.records.contains(slot);
    }
    void purge_client_records(ServerStateCod1& server, std::size_t slot) override {
        bots::purge_client_records(server.bots.manager.records, server.bots.driver, slot);
        bots::purge_team_deal_slot(server.bots.tactical, server.bots.level.deal.guard_posts.memory, slot);
    }

private:
    std::optional<MessagesFrameCod1> final_frame;
};

}  // namespace

// The commands carrying `index` to a client: the 999-byte systeminfo in
// place of the full one when that is what the table holds.
std::string configstring_text_for_clients(const ServerStateCod1& server, std::size_t index) {
    // An index past the table gives an empty text. The short systeminfo is used only while the
    // table still equals the cached full text; once the table has moved on, the cached short form
    // would be out of date, so the table's text goes out.
    const std::vector<std::string>& table = server.configstrings.table;
    std::string text = index < table.size() ? table[index] : std::string();
    if (index == 1 && server.info.systeminfo_cache && server.info.systeminfo_cache->short_text &&
        text == server.info.systeminfo_cache->text) {
        return *server.info.systeminfo_cache->short_text;
    }
    return text;
}

void send_configstring_commands(ServerStateCod1& server, std::size_t slot, std::size_t index, std::string_view text) {
    // One configstring can take several commands. Any of them may overflow the ring and drop the
    // client, so the slot is tested before each and the rest is given up once it is empty.
    for (const std::string& command : configstring_commands_cod1(index, text)) {
        if (!server.slots.at(slot)) return;
        send_server_command_cod1(server, slot, command);
    }
}

std::unique_ptr<SlotGameCod1> level_slot_game_cod1() { return std::make_unique<LevelSlotGameCod1>(); }

std::size_t slots_in_use_cod1(const ServerStateCod1& server) {
    return static_cast<std::size_t>(
        std::count_if(server.slots.begin(), server.slots.end(), [](const auto& s) { return s.has_value(); }));
}

engine::ClientConn& client_conn_cod1(ServerStateCod1& server, std::size_t index) {
    return brov::at(server.engine.clients, index);
}

const engine::ClientConn& client_conn_cod1(const ServerStateCod1& server, std::size_t index) {
    return brov::at(server.engine.clients, index);
}

game::cod1::PlayerSlotsCod1 player_slots_cod1(ServerStateCod1& server) {
    return game::cod1::PlayerSlotsCod1(server.slots, server.engine.clients);
}

game::cod1::ConstPlayerSlotsCod1 player_slots_cod1(const ServerStateCod1& server) {
    return game::cod1::ConstPlayerSlotsCod1(server.slots, server.engine.clients);
}

engine::ClientConn new_client_conn_cod1() {
    engine::ClientConn conn;
    conn.in_use = true;
    conn.state = CS_CONNECTED;
    conn.ping = PING_NONE_COD1;
    return conn;
}

engine::ClientNet& client_net_cod1(ServerStateCod1& server, std::size_t index) {
    return brov::at(server.table.slots, index);
}

const engine::ClientNet& client_net_cod1(const ServerStateCod1& server, std::size_t index) {
    return brov::at(server.table.slots, index);
}

// Also called without arguments to put a freed slot's channel back to its unused state.
engine::ClientNet new_client_net_cod1(std::int32_t challenge, std::uint16_t qport) {
    engine::ClientNet net(engine::GameTraits<GameKind::Cod1>::NETCHAN, static_cast<std::uint32_t>(challenge), qport);
    net.ring = engine::ReliableCommandRing(engine::GameTraits<GameKind::Cod1>::RING_SIZE);
    std::fill(net.ring.keep.begin(), net.ring.keep.end(), std::uint8_t{0});
    return net;
}

// Clears all three records of the slot together. The connection must be reset with the zombie,
// since its last packet time and state would otherwise pass for those of the slot's next client.
void free_zombie_cod1(ServerStateCod1& server, std::size_t index) {
    brov::at(server.zombies, index).reset();
    client_conn_cod1(server, index) = engine::ClientConn{};
    client_net_cod1(server, index) = new_client_net_cod1();
}

ClientSlotCod1 init_client_channel_cod1(engine::ClientConn& conn, engine::ClientNet& net,
                                        const platform::SocketAddress& address, std::uint16_t qport,
                                        std::int32_t challenge, std::string userinfo) {
    conn = new_client_conn_cod1();
    conn.remote = address;
    conn.qport = qport;
    conn.challenge = challenge;
    // The channel is replaced before the userinfo is applied, because set_client_userinfo_cod1
    // writes the snapshot interval into it; the other way round the interval would be lost.
    net = new_client_net_cod1(challenge, qport);
    ClientSlotCod1 slot;
    set_client_userinfo_cod1(conn, net, slot, std::move(userinfo));
    return slot;
}

ClientSlotCod1 init_client_slot_cod1(engine::ClientConn& conn, engine::ClientNet& net,
                                     const platform::SocketAddress& address, std::uint16_t qport,
                                     std::int32_t challenge, std::string userinfo, platform::Instant arrival) {
    ClientSlotCod1 slot = init_client_channel_cod1(conn, net, address, qport, challenge, std::move(userinfo));
    // Read from the connection's copy, as the parameter has been moved from by now. A userinfo
    // without a name goes in as empty text and comes out as UnnamedPlayer.
    slot.name = clean_client_name_cod1(net::info_value_for_key(conn.userinfo, "name").value_or(""));
    slot.last_packet_instant = arrival;
    conn.connect_arrival = arrival;
    return slot;
}

// Copies the name character by character, leaving out control characters and the double quote,
// which would end a quoted command argument early. So A"B becomes AB, and a name of nothing but
// quotes becomes UnnamedPlayer.
std::string clean_client_name_cod1(std::string_view text) {
    constexpr std::size_t NAME_BYTES = engine::GameTraits<GameKind::Cod1>::NAME_BYTES;
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = next_code_point(text, pos);
        if (c < 0x20 || c == 0x22 || (c >= 0x7F && c <= 0x9F)) continue;
        // The replacement character is written as its own three bytes rather than copied from the
        // input, so a malformed byte in the name does not reach the output.
        const std::string_view bytes = c == REPLACEMENT_CHARACTER ? std::string_view("\xEF\xBF\xBD") : text.substr(start, pos - start);
        // The limit counts bytes, not characters. A character that does not fit whole ends the
        // name: with one byte left, a two-byte letter stops the loop, and a shorter one after it
        // is not taken either.
        if (out.size() + bytes.size() > NAME_BYTES) break;
        out += bytes;
    }
    return out.empty() ? std::string("UnnamedPlayer") : out;
}

// Cuts the text to the command limit and turns each percent sign into a dot, so "50%" becomes
// "50."; the replacement never changes the length.
std::string sanitize_server_command(std::string_view text) {
    std::size_t keep = std::min(text.size(), SERVER_COMMAND_LIMIT);
    // The cut must not split a UTF-8 character. If the first byte left out is the A9 of a two-byte
    // C3 A9, the loop steps back once, onto the C3, and the whole character goes.
    if (keep < text.size()) {
        while (keep > 0 && utf8_continuation(static_cast<unsigned char>(text[keep]))) --keep;
    }
    std::string out(text.substr(0, keep));
    // Other characters stay: the wire writes each as its Latin-1 byte.
    std::replace(out.begin(), out.end(), '%', '.');
    return out;
}

// Judged by the first letter alone: c, e to l, and s may be dropped. A print such as e "hello" is
// droppable, while the disconnect command w is not, nor is an empty text.
bool droppable_server_command_cod1(std::string_view text) {
    if (text.empty()) return false;
    const char c = text.front();
    return c == 'c' || (c >= 'e' && c <= 'l') || c == 's';
}

// Lists the indexes in [first, end) whose texts differ. An index that only one side has counts as
// changed even when its text is empty; one that neither has does not. For a = {x, y}, b = {x, z,
// empty} and the range 0 to 4, the result is 1 and 2.
std::vector<std::size_t> changed_configstring_indexes(std::size_t first, std::size_t end,
                                                      std::span<const std::string> a, std::span<const std::string> b) {
    std::vector<std::size_t> out;
    for (std::size_t i = first; i < end; ++i) {
        const bool in_a = i < a.size();
        const bool in_b = i < b.size();
        if (in_a != in_b || (in_a && a[i] != b[i])) out.push_back(i);
    }
    return out;
}

void queue_datagrams_to(std::vector<engine::OutgoingPacket>& outgoing, engine::FragmentQueue& datagrams,
                        const platform::SocketAddress& to) {
    while (!datagrams.empty()) {
        outgoing.push_back(engine::OutgoingPacket{to, std::move(datagrams.front())});
        datagrams.pop_front();
    }
}

QueueOutcome queue_server_command_cod1(const engine::ClientConn& conn, engine::ClientNet& net,
                                       std::string_view text) {
    const std::string sanitized = sanitize_server_command(text);
    const bool droppable = droppable_server_command_cod1(sanitized);
    // A bot's ring takes only the commands that must not be dropped, and they are pushed without
    // the policy that a human's commands pass through.
    if (conn.bot) {
        if (droppable) return QueueOutcome::Dropped;
        return engine::push_reliable_command(net.ring, sanitized, true) ? QueueOutcome::Queued
                                                                        : QueueOutcome::Overflow;
    }
    // The cast relies on QueueOutcome having the same numbering as the result of
    // add_reliable_command; a change to one enum needs the same change in the other.
    return static_cast<QueueOutcome>(engine::add_reliable_command(
        engine::POLICY_COD1, net.ring, conn.state == CS_ACTIVE, sanitized, !droppable));
}

// An index out of range or an empty slot is ignored without a word, so callers may go on sending
// after an earlier command has dropped the client.
void send_server_command_cod1(ServerStateCod1& server, std::size_t index, std::string_view text) {
    if (index >= server.slots.size() || !server.slots[index]) return;
    handle_outcome(server, index, text,
                   queue_server_command_cod1(client_conn_cod1(server, index), client_net_cod1(server, index), text));
}

void broadcast_server_command_cod1(ServerStateCod1& server, std::string_view text) {
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        // A client still in CS_CONNECTED is passed over: he has not had his gamestate, whose
        // sending moves him to CS_PRIMED. The slot is looked up afresh each turn, since a send may
        // have dropped a later client.
        if (server.slots[i] && server.engine.clients[i].state != CS_CONNECTED)
            send_server_command_cod1(server, i, text);
    }
}

void write_server_command_cod1(net::MsgBuf& msg, std::int32_t number, std::string_view text) {
    net::msg_write_byte(msg, SERVER_COMMAND_OP_COD1);
    net::msg_write_long(msg, static_cast<std::uint32_t>(number));
    net::msg_write_string(msg, text);
}

std::vector<std::string> client_disconnect_game_cod1(ServerStateCod1& server, std::size_t index) {
    // Comes before the level test, so that followers are moved off the leaving player even when no
    // level is loaded.
    server.slot_game->stop_following_slot(server, index);
    if (!level_loaded_cod1(server)) return {};
    server.slot_game->sync_client_views(server);
    DisconnectOutputCod1 out = server.slot_game->run_disconnect(server, index);
    for (std::string& line : out.console_commands) server.command_queue.push_back(std::move(line));
    std::vector<std::uint64_t> order;
    // The game's changes go into the server's table first, and their indexes, in the order the
    // game made them, then steer the order of sending. An index past the table is skipped.
    for (const engine::ConfigStringChange& change : out.configstring_changes) {
        if (change.index < server.configstrings.table.size()) {
            engine::write_configstring_text(server.configstrings, change.index, change.text);
            order.push_back(change.index);
        }
    }
    // The changed configstrings are queued before the game's commands below, so clients get them
    // in that order.
    send_configstring_changes_cod1(server, order);
    std::vector<std::string> mine;
    for (const GameCommandCod1& command : out.commands) {
        if (command.end) break;
        if (!command.target) {
            broadcast_server_command_cod1(server, command.text);
        } else if (*command.target == index) {
            // The leaving client's slot is already empty, so send_server_command_cod1 would ignore
            // him. His commands are returned instead, and the caller puts them into his ring
            // directly.
            mine.push_back(command.text);
        } else {
            send_server_command_cod1(server, *command.target, command.text);
        }
    }
    return mine;
}

void drop_client_cod1(ServerStateCod1& server, std::size_t index, std::string_view reason) {
    if (index >= server.slots.size() || !server.slots[index]) return;
    // The slot is emptied before anything is sent or run. Broadcasts from here on pass the leaver
    // over, and a second drop of the same client, from an overflow further down, returns at the
    // test above.
    ClientSlotCod1 record = std::move(*server.slots[index]);
    server.slots[index].reset();
    // The engine's record stays the client's until the zombie, or a bot's
    // free slot, takes its place below.
    engine::ClientConn& conn = client_conn_cod1(server, index);
    engine::ClientNet& net = client_net_cod1(server, index);

    std::vector<std::string> game_texts;
    // The protocol decides when the game hears of the disconnect: with protocol 1 it does so after
    // the broadcast and the console line, with any other before them. It runs once either way.
    if (server.protocol.number != 1) game_texts = client_disconnect_game_cod1(server, index);
    if (!conn.bot) {
        for (engine::ChallengeEntry& entry : server.engine.challenges.entries) {
            if (entry.address && *entry.address == conn.remote) entry.connected = false;
        }
    }
    log::debug(SLOTS_TARGET, "Going to CS_ZOMBIE for {}", record.name);
    // A client who leaves by himself is not announced by this command; the console line below is
    // written for every reason.
    if (reason != "EXE_DISCONNECTED") {
        broadcast_server_command_cod1(server, fmt::format("e \"\x15{}^7 \x14{}\"", record.name, reason));
    }
    const std::string line = fmt::format("{}:{} {}\n", index, record.name, reason);
    console_print_cod1(server, line);
    if (server.protocol.number == 1) game_texts = client_disconnect_game_cod1(server, index);
    // Queued straight into the ring because the slot is empty. The outcome is ignored: an overflow
    // could only ask for the drop that is already under way. The disconnect command follows last
    // and so has the highest number.
    for (const std::string& text : game_texts) (void)queue_server_command_cod1(conn, net, text);
    write_disconnect_command(net.ring, reason);

    // A human leaves no bot record, but the bots' tables forget his slot.
    server.slot_game->purge_client_records(server, index);
    // A human's channel and ring are kept beside the zombie record, so that the disconnect command
    // stays in them until free_zombie_cod1. A bot has no one to tell, and its slot is free at
    // once.
    if (!conn.bot) {
        conn.state = engine::ConnState::Dropped;
        server.zombies.at(index) = std::move(record);
    } else {
        conn = engine::ClientConn{};
        net = new_client_net_cod1();
    }
    // Zombies do not count as in use, so this holds as soon as the last live slot is emptied.
    if (slots_in_use_cod1(server) == 0) server.engine.masters.next_heartbeat_time = engine::HEARTBEAT_NOW;
}

namespace {

// Read every frame, and the level's cvars change seldom: the parsed value
// is kept with their store's revision.
std::int64_t timeout_seconds_cod1(const ServerStateCod1& server) {
    if (const CvarStore* level = level_cvars_cod1(server)) {
        // The lambda may read nothing but the store it is given: the kept value is parsed again
        // only when that store's revision changes.
        return kept_by_revision(*level, [](const CvarStore& cvars) {
            return parse_int_lenient(engine::cvar_string_or(cvars, "sv_timeout", "240"));
        });
    }
    return parse_int_lenient(cvar_string_or(server, "sv_timeout", "240"));
}

}  // namespace

void check_timeouts_cod1(ServerStateCod1& server) {
    // The server time, which moves 50 ms a frame whatever the timescale, so
    // a slowed or stopped game still lets silent clients go.
    const std::int32_t now = server_time_cod1(server);
    // The records are large: the engine's record, which the live slots' pass
    // below reads anyway, comes first, so that a record heard from lately
    // reads no zombie entry.
    for (std::size_t i = 0; i < server.zombies.size(); ++i) {
        if (i < server.engine.clients.size() &&
            std::int64_t{now} - server.engine.clients[i].last_packet_time <= ZOMBIE_HOLD_MS) {
            continue;
        }
        const std::optional<ClientSlotCod1>& zombie = server.zombies[i];
        if (zombie && std::int64_t{now} - server.engine.clients[i].last_packet_time > ZOMBIE_HOLD_MS) {
            log::debug(SLOTS_TARGET, "Going from CS_ZOMBIE to CS_FREE for {}", zombie->name);
            free_zombie_cod1(server, i);
        }
    }
    const std::int64_t seconds = timeout_seconds_cod1(server);
    // Clients are gathered first and dropped after the pass, because a drop broadcasts and may
    // empty other slots while the loop still holds references into them.
    std::vector<std::size_t> marked;
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        std::optional<ClientSlotCod1>& slot = server.slots[i];
        engine::ClientConn& conn = server.engine.clients[i];
        if (!slot || conn.bot) continue;
        std::int64_t silent = std::int64_t{now} - conn.last_packet_time;
        // A last packet ahead of the server time means the clock has gone back. Without this the
        // client would count as heard from until the clock caught up again.
        if (silent < 0) {
            conn.last_packet_time = now;
            silent = 0;
        }
        // Within the shorter limit either limit holds, and the channel, far
        // from the other fields, need not be read.
        const std::int64_t short_limit = std::min<std::int64_t>(seconds, 15) * 1000;
        const bool within = silent <= short_limit ||
                            (server.table.slots[i].chan.incoming_sequence != 0 && silent <= seconds * 1000);
        if (within) {
            slot->timeout_count = 0;
        } else if (++slot->timeout_count > SILENT_CHECKS) {
            marked.push_back(i);
        }
    }
    for (std::size_t i : marked) {
        drop_client_cod1(server, i, "EXE_TIMEDOUT");
        // A timed-out client is not held as a zombie; his slot is free in the same check. This
        // also covers a marked client whom an earlier drop in this loop has already taken out.
        free_zombie_cod1(server, i);
    }
}

// Averages the time from sending to acknowledgement over the samples that were acknowledged. Sent
// at 100 and 200, acknowledged at 150 and 270, gives (50 + 70) / 2 = 60. With no such sample the
// result is PING_NONE_COD1, which is also the upper bound.
std::int32_t average_ping_cod1(const engine::ClientNet& net) {
    std::int64_t sum = 0;
    std::int64_t count = 0;
    for (const engine::PingSample& sample : net.ping_samples) {
        if (sample.acknowledged <= 0) continue;
        sum += std::int64_t{sample.acknowledged} - sample.sent;
        ++count;
    }
    if (count == 0) return PING_NONE_COD1;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum / count, 0, PING_NONE_COD1));
}

void calc_pings_cod1(ServerStateCod1& server) {
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        std::optional<ClientSlotCod1>& slot = server.slots[i];
        if (!slot) continue;
        engine::ClientConn& conn = server.engine.clients[i];
        if (conn.bot) {
            // A bot with a record in the bot manager shows 0; one without, such as a bare test
            // client, shows PING_NONE_COD1.
            conn.ping = server.slot_game->has_bot_record(server, i) ? 0 : PING_NONE_COD1;
        } else if (!slot->player || conn.state != CS_ACTIVE) {
            conn.ping = PING_NONE_COD1;
        } else {
            conn.ping = average_ping_cod1(server.table.slots[i]);
        }
    }
}

namespace {

// Asked for every message of every client, and the level's cvars change
// seldom: the parsed cap is kept with their store's revision.
std::int32_t max_rate_cod1(const ServerStateCod1& server) {
    if (const CvarStore* level = level_cvars_cod1(server)) {
        return kept_by_revision(*level, [](const CvarStore& cvars) {
            return parse_int_lenient(engine::cvar_string_or(cvars, "sv_maxRate", "0"));
        });
    }
    return parse_int_lenient(cvar_string_or(server, "sv_maxRate", "0"));
}

}  // namespace

std::int32_t client_rate_cod1(const ServerStateCod1& server, const engine::ClientConn& conn,
                              const ClientSlotCod1& slot) {
    return message_rate_cod1(conn, slot, server.info.dedicated, max_rate_cod1(server), platform::local_addresses());
}

void set_client_userinfo_cod1(engine::ClientConn& conn, engine::ClientNet& net, ClientSlotCod1& slot,
                              std::string userinfo) {
    // Stored first because the values found below are views into this string; it must not change
    // while they are in use.
    conn.userinfo = std::move(userinfo);
    const std::optional<std::string_view> rate = net::info_value_for_key(conn.userinfo, "rate");
    slot.userinfo_rate.reset();
    // A rate of 500 becomes 1000 and one of 100000 becomes 90000. With no rate or an empty one the
    // field stays unset, which is not the same as the lowest rate.
    if (rate && !rate->empty()) slot.userinfo_rate = std::clamp(parse_int_lenient(*rate), 1000, 90000);
    const std::optional<std::string_view> snaps = net::info_value_for_key(conn.userinfo, "snaps");
    // Turns snapshots a second into milliseconds between them: 20 gives 50, 40 is held to 30 and
    // gives 33, and no value gives 50. The lower bound of 1 also keeps a 0 from dividing.
    net.snapshot_interval =
        !snaps || snaps->empty() ? 50 : 1000 / std::clamp(parse_int_lenient(*snaps), 1, 30);
}

std::int32_t snapshot_interval_cod1(const engine::ClientNet& net) { return net.snapshot_interval; }

void apply_message_timing_cod1(ServerStateCod1& server, const engine::ClientConn& conn, engine::ClientNet& net,
                               ClientSlotCod1& slot, std::size_t message_bytes) {
    pace_client_message_cod1(conn, net, slot, server_time_cod1(server), client_rate_cod1(server, conn, slot),
                             message_bytes, platform::local_addresses());
}

void send_gamestate_cod1(ServerStateCod1& server, std::size_t index) {
    if (index >= server.slots.size() || !server.slots[index]) return;
    ClientSlotCod1& slot = *server.slots[index];
    engine::ClientConn& conn = client_conn_cod1(server, index);
    engine::ClientNet& net = client_net_cod1(server, index);
    // From here on broadcasts and configstring commands reach this client too, as they leave out
    // only CS_CONNECTED.
    conn.state = CS_PRIMED;
    slot.last_usercmd = brov::cod1::UserCmdCod1{};
    net.delta_message = -1;
    // Taken before the send below, so it is the channel's number as it stands ahead of this
    // message.
    net.gamestate_message = net.chan.outgoing_sequence;

    net::MsgBuf msg;
    write_reliable_commands_cod1(msg, net.ring);
    const net::Cod1NetfieldSet* set = net::cod1_netfield_set(static_cast<std::uint32_t>(server.protocol.profile->number));
    if (set == nullptr) internal_error("a CoD1 profile without a netfield set");
    brov::cod1::GamestateCod1 gamestate;
    gamestate.configstrings = server.configstrings.table;
    // Negative numbers are left out, since the cast to unsigned would turn them into very large
    // entity numbers.
    for (const auto& [number, words] : server.snapshots.baselines) {
        if (number >= 0) gamestate.baselines.emplace(static_cast<std::uint32_t>(number), words);
    }
    gamestate.reliable_sequence = static_cast<std::uint32_t>(net.ring.sequence);
    gamestate.client_slot = static_cast<std::uint32_t>(index);
    gamestate.checksum_feed = server.info.checksum_feed;
    brov::cod1::write_gamestate_cod1(msg, *set, gamestate);

    const std::size_t size = msg.bytes.size();
    log::info(SLOTS_TARGET, "client {}: gamestate, {} bytes", index, size);
    const std::size_t limit = server.protocol.number == 22 ? 32768 : 16384;
    // Only a warning: a gamestate past the limit is still sent.
    if (size > limit) log::warn(SLOTS_TARGET, "client {}: gamestate is {} bytes, past retail's {}", index, size, limit);
    if (conn.bot) return;

    // Fragments still waiting from an earlier message go out first, so that they stay ahead of the
    // gamestate in the outgoing list.
    queue_datagrams_to(server.outgoing, net.pending_fragments, conn.remote);
    send_client_message_cod1(server, conn, net, slot, msg.bytes, client_rate_cod1(server, conn, slot),
                             platform::local_addresses());
}

void final_message_cod1(ServerStateCod1& server, std::string_view message) {
    server.slot_game->prepare_final_messages(server);
    const std::string print = fmt::format("e \"{}\"", message);
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < server.slots.size(); ++i) {
            if (!server.slots[i] || server.engine.clients[i].bot) continue;
            send_server_command_cod1(server, i, print);
            send_server_command_cod1(server, i, "w");
            // Either command above may have overflowed the ring and dropped the client, so the
            // slot is tested again before the snapshot.
            if (server.slots[i]) server.slot_game->send_client_snapshot(server, i);
        }
    }
}

void set_configstring_cod1(ServerStateCod1& server, std::size_t index, std::string_view text) {
    // Indexes 0 and 1 are refused here; changes to them reach the clients through
    // send_configstring_changes_cod1.
    if (index <= 1 || index >= server.configstrings.table.size()) return;
    std::vector<std::string>& sent = server.configstrings_copy.table;
    if (index < sent.size()) {
        // Compared with the copy of what was last sent, not with the server's table, which this
        // function leaves as it is. Marking the copy as changed makes the next
        // send_configstring_changes_cod1 compare the two again.
        if (sent[index] == text) return;
        sent[index] = std::string(text);
        engine::mark_configstrings_changed(server.configstrings_copy);
    }
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        if (server.slots[i] && server.engine.clients[i].state != CS_CONNECTED)
            send_configstring_commands(server, i, index, text);
    }
}

void send_configstring_changes_cod1(ServerStateCod1& server, std::span<const std::uint64_t> game_order) {
    // The send leaves the copy equal to the table; while neither moved since,
    // no text differs and nothing is sent. Most frames change no text.
    ConfigstringMarksCod1& marks = server.configstring_marks;
    if (marks.compared_table == server.configstrings.revision &&
        marks.compared_sent == server.configstrings_copy.revision) {
        return;
    }
    const std::vector<std::string>& table = server.configstrings.table;
    std::vector<std::string>& sent = server.configstrings_copy.table;
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i >= sent.size() || sent[i] != table[i]) changed.push_back(i);
    }
    // An index the game changed more than once takes its last place, and one it did not change
    // sorts behind all the others, where the stable sort keeps table order. With 3, 5, 9 and 12
    // changed and a game order of 9, 5, 9, the sending order is 5, 9, 3, 12.
    auto last_place = [&](std::size_t index) {
        std::size_t place = std::numeric_limits<std::size_t>::max();
        for (std::size_t k = 0; k < game_order.size(); ++k) {
            if (game_order[k] == index) place = k;
        }
        return place;
    };
    std::stable_sort(changed.begin(), changed.end(),
                     [&](std::size_t a, std::size_t b) { return last_place(a) < last_place(b); });
    // Only the changed entries are copied: the table is thousands of texts,
    // nearly all unchanged from frame to frame.
    const bool resized = sent.size() != table.size();
    if (!resized) {
        for (std::size_t index : changed) sent[index] = table[index];
    } else {
        sent = table;
    }
    if (!changed.empty() || resized) engine::mark_configstrings_changed(server.configstrings_copy);
    // Set after the copy is marked, or its new revision would look like a fresh change next time,
    // and before the sends: a send may drop a client, whose disconnect calls this function again,
    // and that inner call must not send the same changes twice.
    marks.compared_table = server.configstrings.revision;
    marks.compared_sent = server.configstrings_copy.revision;
    for (std::size_t slot = 0; slot < server.slots.size(); ++slot) {
        for (std::size_t index : changed) {
            // Tested for each text, since the one before may have dropped this client; break then
            // goes on to the next slot.
            if (!server.slots[slot] || server.engine.clients[slot].state == CS_CONNECTED) break;
            send_configstring_commands(server, slot, index, configstring_text_for_clients(server, index));
        }
    }
}

// Clears what belongs to the running game and keeps the connection side: name, rate, last usercmd
// and command time stay.
void reset_slot_for_restart_cod1(ClientSlotCod1& slot) {
    slot.player.reset();
    for (auto& frame : slot.snapshot_frames) frame.reset();
    slot.sent_objectives.reset();
    slot.usercmds.clear();
    slot.requests.clear();
}

void reset_slot_for_level_cod1(engine::ClientConn& conn, engine::ClientNet& net, ClientSlotCod1& slot) {
    reset_slot_for_restart_cod1(slot);
    // Back to CS_CONNECTED, so that broadcasts and configstring commands skip the client until
    // send_gamestate_cod1 has given him the new level's gamestate.
    conn.state = CS_CONNECTED;
    net.gamestate_message = -1;
    slot.last_usercmd = brov::cod1::UserCmdCod1{};
    slot.command_time = {};
}

void push_client_request_cod1(ClientSlotCod1& slot, std::uint64_t packet_count, ClientRequestCod1 request) {
    // When the queue is full the new request is dropped and the waiting ones stay; the caller is
    // not told.
    if (slot.requests.size() >= CLIENT_QUEUE_LIMIT_COD1) return;
    // One kill at a time: a second one while the first waits would kill the
    // respawned player.
    if (request.kind == ClientRequestCod1::Kind::Kill &&
        std::any_of(slot.requests.begin(), slot.requests.end(),
                    [](const QueuedRequestCod1& q) { return q.request.kind == ClientRequestCod1::Kind::Kill; })) {
        return;
    }
    slot.requests.push_back(QueuedRequestCod1{std::move(request), packet_count});
}

// A level can count as loaded without a level record, when no_level is not set; level_cvars_cod1
// then answers with the server's own cvars.
bool level_loaded_cod1(const ServerStateCod1& server) { return server.level.has_value() || !server.no_level; }

const CvarStore* level_cvars_cod1(const ServerStateCod1& server) {
    if (server.level && server.level->state) return &server.level->state->cvars();
    return level_loaded_cod1(server) ? &server.cvars : nullptr;
}

CvarStore* level_cvars_cod1(ServerStateCod1& server) {
    // Casting const away is sound here because the server is not const in this overload, and so
    // neither is the store found inside it.
    return const_cast<CvarStore*>(level_cvars_cod1(std::as_const(server)));
}

// With a level loaded only its store is asked, and a name missing there gives the fallback, not
// the value in server_cvars. That list is read only without a level, by exact name, first match
// first.
std::string cvar_string_or(const ServerStateCod1& server, std::string_view name, std::string_view fallback) {
    if (const CvarStore* level = level_cvars_cod1(server)) return engine::cvar_string_or(*level, name, fallback);
    for (const auto& [key, value] : server.info.server_cvars) {
        if (key == name) return value;
    }
    return std::string(fallback);
}

platform::SocketAddress test_client_address_cod1(std::size_t slot) {
    constexpr std::uint32_t LOOPBACK = 0x7F000001u;
    // The port tells the slots apart: slot 0 gets 65000 and slot 3 gets 64997, all on the loopback
    // address.
    return platform::SocketAddress::v4(LOOPBACK, static_cast<std::uint16_t>(65000 - slot));
}

void install_test_client_cod1(std::span<std::optional<ClientSlotCod1>> slots,
                              std::span<engine::ClientConn> clients, std::span<engine::ClientNet> nets,
                              std::size_t slot_count, std::size_t slot, std::uint16_t number, std::string_view name,
                              std::int32_t protocol, std::int32_t time) {
    // A slot past any of the spans or the slot count installs nothing, with no error.
    if (slot >= slot_count || slot >= slots.size() || slot >= clients.size() || slot >= nets.size()) return;
    std::string userinfo = fmt::format(
        "\\cg_predictItems\\1\\cl_anonymous\\0\\handicap\\100\\color\\4\\head\\default\\model\\multi"
        "\\snaps\\20\\rate\\5000\\name\\{}\\protocol\\{}\\ip\\bot",
        name, protocol);
    // The three records are built aside and moved into place at the end, so whatever the slot held
    // before is replaced whole.
    engine::ClientConn conn;
    engine::ClientNet net;
    ClientSlotCod1 record = init_client_slot_cod1(conn, net, test_client_address_cod1(slot), 0, 0,
                                                  std::move(userinfo), platform::Clock::now());
    // Set after init_client_slot_cod1, which replaces the whole connection and would clear it. The
    // state then goes straight to CS_ACTIVE, as a test client gets no gamestate, and the player is
    // created here.
    conn.bot = true;
    record.test_client_number = number;
    conn.state = CS_ACTIVE;
    PlayerCod1& player = record.player.emplace(new_player_cod1({}, 0.0f, {}));
    player.move.ps.variant = protocol_variant_cod1(protocol);
    record.command_time = {time, time};
    log::info(SLOTS_TARGET, "client {} {} connected (test client)", slot, name);
    slots[slot].reset();
    slots[slot].emplace(std::move(record));
    clients[slot] = std::move(conn);
    nets[slot] = std::move(net);
}

}  // namespace brov::hosts::cod1
