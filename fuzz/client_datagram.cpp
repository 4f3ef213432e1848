// Feeds arbitrary datagrams from a connected client's address to the
// connected-datagram receipt of CoD2 and CoD4, runs the caller's update and
// decoding on acceptance, and traps when the channel or the reliable ring is
// left in a state the rest of the server does not expect, or when an accepted
// message does not read back as its client wrote it. The same input goes to
// the CoD1 server's client packet, with and without a level over the demo
// install (below).
//
// Input: an 18-byte setup (missing bytes read as 0), then the datagram.
//   0      flags: bits 0-1 state of the matched record (0 dropped .. 3 active);
//          bit 2 the sender's port differs (a NAT rebinding); bit 3 the
//          record's qport is written into bytes 4-5 of the datagram, so most
//          inputs reach the netchan; bit 4 the sender's IP differs; bit 5 an
//          earlier free record has the same IP and qport; bit 6 the sender is
//          IPv6; bit 7 the datagram is written as the record's client writes
//          it (below)
//   1      slot of the matched record, modulo 3
//   2-3    qport of the matched record (little-endian)
//   4-7    its incoming sequence
//   8-11   its outgoing sequence
//   12-15  its ring's reliable sequence
//   16     the ring's gap: 0-128 acknowledged that many commands back, 129-255
//          acknowledged 1-127 commands ahead (a state an earlier accepted
//          datagram can leave)
//   17     how many of the unacknowledged commands were already sent
//
// With bit 7 the bytes after the setup are not the datagram but what its
// client puts in it: 0 how far the sequence runs ahead of the record's
// incoming sequence, less 1; 1 how far the message acknowledge lags the
// outgoing sequence, less 1; 2 how far the reliable acknowledge lags the
// ring's sequence; 3 the server id; then the message. The header gets the
// record's qport and the message is scrambled as the client scrambles it, so
// the sequence, acknowledge and scramble checks pass as for a real client
// (a raw header passes them by chance only, a few inputs in a hundred) and
// the accepted message reads back as the fuzzer wrote it. An accepted
// message is then decoded as the caller decodes it.
//
// The CoD1 run reads the setup alike, with these differences: state 0 is a
// zombie (the client dropped before the datagram), bit 5 makes the server
// pure with the record's "cp" state byte 17 mod 3 (instead of the shadowing
// free record), and the slot byte divided by 3 picks the protocol (1, 6,
// 22). It traps when a usercmd queue passes 64 entries or a zombie's last
// packet time moves. Its records are built once per protocol and level
// choice and put back before each input; the replay program also runs every
// input on a record built for it and traps when the two answer differently.
//
// The CoD4 host run reads the setup as the CoD2 host run (below) does, on a
// host whose server id is 0x11; with bit 7 the client's message is the
// plain op stream, which the run codes with the CoD4 Huffman code before it
// goes out, so the inputs reach the client ops and the usercmd decoding. It
// traps when the time of the last usercmd run goes back or runs more than
// 19999 ms ahead of the server clock.
//
// The seeds in fuzz/corpus/client_datagram/ were written with printf: the
// 18 setup bytes, then a header of sequence, qport, server id, message and
// reliable acknowledge, then a few payload bytes. Their names say which path
// each one reaches (accepted, old sequence, illegible acknowledge, dropped
// record, unknown sender, too short, moved port). The ones named client_*
// set bit 7 and give the client's four bytes and a Huffman-coded message.
// The ones named found_* are inputs a libFuzzer run added to the corpus, kept
// for the paths they reach.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cod4/net/huffman.h"
#include "game/host/game_host.h"
#include "net/huffman.h"
#include "net/netchan.h"
#include "engine/clients.h"
#include "engine/clients_testing.h"
#include "engine/cvars.h"
#include "fuzz/demo_install_testing.h"
#include "fuzz/kept_host.h"
#include "fuzz/kept_state.h"
#include "game/script/load.h"
#include "hosts/cod1/client_msg.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots_testing.h"
#include "hosts/cod2/client_msg.h"
#include "hosts/cod2/host_testing.h"
#include "hosts/cod4/client_ops.h"
#include "hosts/cod4/host.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_client_datagram {

namespace {

namespace cod1_ns = brov::hosts::cod1;
using namespace brov::platform;
using namespace brov::engine;
using brov::fuzz::KeptHost;
using brov::fuzz::restore_configstrings;
using brov::fuzz::restore_cvars;
using brov::fuzz::restore_engine_half;
using brov::fuzz::restore_host_cod4;
#if !defined(BROV_LIBFUZZER)
using brov::fuzz::outcome_host;
#endif

constexpr std::size_t SETUP = 18;
constexpr std::size_t SLOTS = 3;
// The CoD4 host's server time and server id.
constexpr std::int32_t COD4_NOW = 100000;
constexpr std::uint32_t COD4_SERVER_ID = 0x11;

struct Setup {
    std::uint8_t flags = 0;
    std::size_t slot = 0;
    std::uint16_t qport = 0;
    std::int32_t incoming = 0;
    std::int32_t outgoing = 0;
    std::int32_t ring_sequence = 0;
    std::int64_t gap = 0;
    std::uint8_t sent = 0;
};

std::uint8_t byte_at(std::span<const std::uint8_t> in, std::size_t at) { return at < in.size() ? in[at] : 0; }

std::uint32_t u32_at(std::span<const std::uint8_t> in, std::size_t at) {
    return std::uint32_t{byte_at(in, at)} | std::uint32_t{byte_at(in, at + 1)} << 8 |
           std::uint32_t{byte_at(in, at + 2)} << 16 | std::uint32_t{byte_at(in, at + 3)} << 24;
}

Setup read_setup(std::span<const std::uint8_t> in) {
    Setup s;
    s.flags = byte_at(in, 0);
    s.slot = byte_at(in, 1) % SLOTS;
    s.qport = static_cast<std::uint16_t>(byte_at(in, 2) | byte_at(in, 3) << 8);
    s.incoming = static_cast<std::int32_t>(u32_at(in, 4));
    s.outgoing = static_cast<std::int32_t>(u32_at(in, 8));
    s.ring_sequence = static_cast<std::int32_t>(u32_at(in, 12));
    const std::uint8_t g = byte_at(in, 16);
    s.gap = g <= 128 ? std::int64_t{g} : -std::int64_t{g - 128};
    s.sent = byte_at(in, 17);
    return s;
}

// The ring of the matched record: a sequence, an acknowledge `gap` commands
// back (kept inside the i32 range), and texts in every slot so the scramble
// key varies with the acknowledge.
void set_ring(ReliableCommandRing& ring, const Setup& s) {
    std::int64_t sequence = s.ring_sequence;
    if (sequence - s.gap < INT32_MIN) sequence = INT32_MIN + s.gap;
    if (sequence - s.gap > INT32_MAX) sequence = INT32_MAX + s.gap;
    ring.sequence = static_cast<std::int32_t>(sequence);
    ring.acknowledge = static_cast<std::int32_t>(sequence - s.gap);
    const std::int64_t unacknowledged = s.gap > 0 ? s.gap : 0;
    ring.last_sent = static_cast<std::int32_t>(sequence - unacknowledged + s.sent % (unacknowledged + 1));
    for (std::size_t i = 0; i < ring.slots.size(); ++i) {
        if (i % 5 != 0) ring.slots[i] = "d " + std::to_string(i) + " \xE9t\xE9";
    }
}

// The bytes after the setup.
std::vector<std::uint8_t> input_datagram(std::span<const std::uint8_t> in) {
    return {in.size() > SETUP ? in.begin() + SETUP : in.end(), in.end()};
}

// What the client puts in a datagram it writes (bit 7): the bytes after its
// four header bytes.
std::vector<std::uint8_t> written_message(std::span<const std::uint8_t> written) {
    return {written.size() > 4 ? written.begin() + 4 : written.end(), written.end()};
}

// The datagram the input stands for on the record's channel: as its client
// writes it (bit 7), or as given with the record's qport written in (bit 3).
// With `code` the written message is plain and goes out coded.
std::vector<std::uint8_t> datagram_to_send(const ClientNet& net, const Setup& s, std::vector<std::uint8_t> datagram,
                                           const brov::cod4::Cod4HuffmanCode* code = nullptr) {
    if (s.flags & 0x80) {
        const std::span<const std::uint8_t> written(datagram);
        const std::uint32_t sequence =
            static_cast<std::uint32_t>(net.chan.incoming_sequence) + 1u + byte_at(written, 0);
        const std::uint32_t message_ack =
            static_cast<std::uint32_t>(net.chan.outgoing_sequence) - 1u - byte_at(written, 1);
        const auto reliable_ack =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(net.ring.sequence) - byte_at(written, 2));
        std::vector<std::uint8_t> message = written_message(written);
        if (code) message = brov::cod4::huffman_encode_cod4(*code, message);
        return brov::engine::testing::client_sent_datagram(net, sequence, byte_at(written, 3), message_ack,
                                                           reliable_ack, message);
    }
    if ((s.flags & 0x08) && datagram.size() >= 6) {
        datagram[4] = static_cast<std::uint8_t>(s.qport);
        datagram[5] = static_cast<std::uint8_t>(s.qport >> 8);
    }
    return datagram;
}

template <brov::GameKind G>
void run(std::span<const std::uint8_t> in) {
    constexpr bool cod4 = G == brov::GameKind::Cod4;
    const Setup s = read_setup(in);
    brov::engine::testing::ClientWorld w = brov::engine::testing::client_world<G>(SLOTS, ConnState::Active);
    ClientConn& conn = w.host.engine.clients[s.slot];
    ClientNet& net = w.table.slots[s.slot];
    conn.state = static_cast<ConnState>(s.flags & 3);
    conn.qport = s.qport;
    net.chan.qport = s.qport;
    net.chan.incoming_sequence = s.incoming;
    net.chan.outgoing_sequence = s.outgoing;
    set_ring(net.ring, s);
    const bool shadowed = (s.flags & 0x20) != 0 && s.slot != 0;
    if (shadowed) {
        ClientConn& free_record = w.host.engine.clients[0];
        free_record.in_use = false;
        free_record.remote = conn.remote;
        free_record.qport = s.qport;
    }
    brov::engine::renew_client_keys(w.host.engine);

    brov::platform::SocketAddress from = conn.remote;
    if (s.flags & 0x04) from.port = static_cast<std::uint16_t>(from.port + 1);
    if (s.flags & 0x10) from.ip[0] = static_cast<std::uint8_t>(from.ip[0] ^ 0x80);
    if (s.flags & 0x40) from.family = brov::platform::SocketAddress::Family::V6;
    const bool foreign = (s.flags & 0x50) != 0;

    std::vector<std::uint8_t> datagram = input_datagram(in);
    const bool client_written = (s.flags & 0x80) != 0;
    std::vector<std::uint8_t> message;
    if (client_written) message = written_message(datagram);
    datagram = datagram_to_send(net, s, std::move(datagram));

    const std::int32_t incoming_before = net.chan.incoming_sequence;
    const std::int32_t outgoing_before = net.chan.outgoing_sequence;
    const ReliableCommandRing ring_before = net.ring;
    const brov::platform::SocketAddress remote_before = conn.remote;

    const ClientPacketOutcome out = cod4 ? find_client_receive_cod4(w.host, w.table, from, datagram)
                                         : find_client_receive_cod2(w.host, w.table, from, datagram);

    if (datagram.size() <= 5 && out.kind != PacketKind::Ignored) __builtin_trap();
    if (foreign && out.kind != PacketKind::Ignored && out.kind != PacketKind::NoClient) __builtin_trap();
    // Matching and receipt never move the outgoing side or the address.
    if (net.chan.outgoing_sequence != outgoing_before || conn.remote != remote_before) __builtin_trap();

    if (out.kind == PacketKind::Accepted) {
        // Only the fuzzed record has the sender's IP; an earlier free record
        // with the same IP and qport is never matched.
        if (out.slot != s.slot) __builtin_trap();
        const brov::net::NetchanPacket& p = out.packet;
        if (p.sequence <= incoming_before) __builtin_trap();
        if (p.message_acknowledge < 0 || p.message_acknowledge >= outgoing_before) __builtin_trap();
        if (std::int64_t{net.ring.sequence} - p.reliable_acknowledge >= net.ring.size()) __builtin_trap();
        if (p.payload.size() + brov::net::NETCHAN_CLIENT_HEADER != datagram.size()) __builtin_trap();
        // The server unscrambles with the key its client scrambled with.
        if (client_written && p.payload != message) __builtin_trap();
        // The caller's next step, where the sanitizers watch it: the game's
        // Huffman code.
        if constexpr (cod4) {
            (void)brov::cod4::huffman_decode_cod4(*message_code<G>(w.host.engine.huffman), p.payload);
        } else {
            (void)brov::net::huffman_decode_buffer(*message_code<G>(w.host.engine.huffman), p.payload);
        }
        // Acceptance changes nothing by itself: the caller's step does.
        if (net.chan.incoming_sequence != incoming_before || net.ring.acknowledge != ring_before.acknowledge)
            __builtin_trap();
        accept_client_packet(w.host, w.table, out, from);
        if (net.chan.incoming_sequence != p.sequence || conn.remote != from) __builtin_trap();
        const auto advanced = static_cast<std::uint32_t>(p.sequence) - static_cast<std::uint32_t>(incoming_before);
        if (static_cast<std::uint32_t>(net.chan.dropped_packets) != advanced - 1u) __builtin_trap();
        if (net.ring.acknowledge != p.reliable_acknowledge) __builtin_trap();
    } else {
        accept_client_packet(w.host, w.table, out, from);  // does nothing
        if (conn.remote != remote_before) __builtin_trap();
        if (net.ring.acknowledge != ring_before.acknowledge) {
            // Only the illegible acknowledge touches the ring, and it forgives
            // every queued command.
            if (net.ring.acknowledge != net.ring.sequence) __builtin_trap();
        }
        if (net.chan.incoming_sequence != incoming_before) {
            const auto gap = static_cast<std::uint32_t>(net.chan.incoming_sequence) -
                             static_cast<std::uint32_t>(incoming_before);
            if (net.ring.acknowledge != net.ring.sequence || net.chan.incoming_sequence <= incoming_before ||
                gap >= 33 || static_cast<std::uint32_t>(net.chan.dropped_packets) != gap - 1u)
                __builtin_trap();
        }
    }

    // The receipt never queues or unqueues commands, and the ring keeps
    // every unacknowledged command in its slot.
    if (net.ring.sequence != ring_before.sequence || net.ring.last_sent != ring_before.last_sent ||
        net.ring.slots != ring_before.slots)
        __builtin_trap();
    if (std::int64_t{net.ring.sequence} - net.ring.acknowledge > net.ring.size()) __builtin_trap();
    if (!w.host.outgoing.empty()) __builtin_trap();
}

// The CoD1 record as `server_cod1` builds it for one protocol, with the
// server time the run starts at.
cod1_ns::ServerStateCod1 fresh_server_cod1(std::int32_t protocol) {
    cod1_ns::ServerStateCod1 server = cod1_ns::testing::server_cod1(SLOTS, protocol);
    server.server_time = 100000;
    return server;
}

// A served level's commands read the mounted archives (the votes).
void install_level_cod1(cod1_ns::ServerStateCod1& server, std::int32_t protocol) {
    cod1_ns::testing::install_level(server, protocol);
    brov::game::script::attach_level_files(*server.level, brov::fuzz::demo_files());
}

// Puts back into `kept` what a client datagram can have changed since it
// was a copy of `fresh`: every field of the record but the level, the bots,
// the level side, the slot hooks and the game side. The level is the
// caller's; the bots have no records a client's packet could add to, and the
// level side, the slot hooks and the game side (the level-less one) keep
// nothing of a client's packet. The engine's random source is the kept
// record's own, set to the fresh one's draws.
void restore_server_cod1(cod1_ns::ServerStateCod1& kept, const cod1_ns::ServerStateCod1& fresh,
                         std::optional<std::uint64_t>& cvars_copied) {
    static_cast<brov::engine::LoopFields&>(kept) = fresh;
    static_cast<brov::engine::Cod1LoopPart&>(kept) = fresh;
    kept.iwd_names = fresh.iwd_names;
    kept.last_command_arg = fresh.last_command_arg;
    kept.cvar_bounds = fresh.cvar_bounds;
    kept.settings = fresh.settings;
    restore_cvars(kept.cvars, fresh.cvars, cvars_copied);
    restore_configstrings(kept.configstrings, fresh.configstrings);
    restore_configstrings(kept.configstrings_copy, fresh.configstrings_copy);
    kept.configstring_marks = fresh.configstring_marks;
    const std::shared_ptr<brov::math::GameRandom> random = kept.engine.random;
    kept.engine = fresh.engine;
    *random = *fresh.engine.random;
    kept.engine.random = random;
    kept.slots = fresh.slots;
    kept.zombies = fresh.zombies;
    kept.table = fresh.table;
    kept.slot_keys = fresh.slot_keys;
    kept.slot_counts = fresh.slot_counts;
    kept.level_starts = fresh.level_starts;
    kept.protocol = fresh.protocol;
    kept.files = fresh.files;
    kept.game_world = fresh.game_world;
    kept.snapshots = fresh.snapshots;
    kept.info = fresh.info;
    kept.frame_slots_room = fresh.frame_slots_room;
    kept.map_cycle = fresh.map_cycle;
    kept.console = fresh.console;
    kept.game_log.reset();
    kept.frame_driver = fresh.frame_driver;
    kept.frame_timing = fresh.frame_timing;
}

// What of the kept record tells whether a datagram reached its level. Only
// some of a decoded message's commands read or change it (the chat, vote,
// timeout, score and follow commands), and a drop or a client's entry into
// the world; each leaves a mark here: a slot or zombie that comes or goes, a
// slot whose state moves, or the commands a slot ran, whose last text it
// keeps.
struct LevelReachCod1 {
    struct Slot {
        brov::engine::ConnState state{};
        std::int32_t last_command = 0;
        std::int32_t gamestate_message = 0;
        bool operator==(const Slot&) const = default;
    };
    std::vector<std::optional<Slot>> slots;
    std::vector<bool> zombies;
};

LevelReachCod1 level_reach_cod1(const cod1_ns::ServerStateCod1& server) {
    LevelReachCod1 reach;
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        const auto& slot = server.slots[i];
        if (slot)
            reach.slots.emplace_back(LevelReachCod1::Slot{
                server.engine.clients[i].state, slot->last_client_command, server.table.slots[i].gamestate_message});
        else
            reach.slots.emplace_back(std::nullopt);
    }
    for (const auto& zombie : server.zombies) reach.zombies.push_back(zombie.has_value());
    return reach;
}

// Whether a command text may name one of the commands that reach the level:
// any text holding one of their words, wherever it stands.
bool may_reach_level_cod1(std::string_view text) {
    for (const std::string_view word : {"say", "tell", "score", "vote", "matchtime", "fdc"}) {
        if (text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

// Whether the datagram between `before` and the record's state now could have
// read or changed the level: a slot or zombie came or went, a primed slot
// (which a usercmd brings into the world), a slot whose state moved other
// than by a gamestate sent (which primes it and reads no level), or a slot
// that ran more than one command or one that may reach the level.
bool reached_level_cod1(const LevelReachCod1& before, const cod1_ns::ServerStateCod1& server) {
    const LevelReachCod1 after = level_reach_cod1(server);
    if (after.zombies != before.zombies || after.slots.size() != before.slots.size()) return true;
    for (std::size_t i = 0; i < after.slots.size(); ++i) {
        const std::optional<LevelReachCod1::Slot>& was = before.slots[i];
        const std::optional<LevelReachCod1::Slot>& is = after.slots[i];
        if (was.has_value() != is.has_value()) return true;
        if (!was) continue;
        if (was->state == cod1_ns::CS_PRIMED) return true;
        const bool primed = was->gamestate_message != is->gamestate_message;
        if (primed ? is->state != cod1_ns::CS_PRIMED : is->state != was->state) return true;
        if (was->last_command == is->last_command) continue;
        const auto ran = static_cast<std::uint32_t>(is->last_command) - static_cast<std::uint32_t>(was->last_command);
        if (ran != 1 || may_reach_level_cod1(server.slots[i]->last_client_command_text)) return true;
    }
    return false;
}

// The CoD1 records of one protocol and level choice, built once: the record
// as built, never run on, and the one the inputs run on, put back before
// each of them. The level is built again only after an input that could
// have reached it.
struct KeptServerCod1 {
    KeptServerCod1(std::int32_t protocol, bool with_level)
        : protocol(protocol), with_level(with_level), fresh(fresh_server_cod1(protocol)),
          kept(fresh_server_cod1(protocol)) {}

    std::int32_t protocol;
    bool with_level;
    cod1_ns::ServerStateCod1 fresh;
    cod1_ns::ServerStateCod1 kept;
    bool level_as_built = false;
    std::optional<std::uint64_t> cvars_copied;
};

cod1_ns::ServerStateCod1& server_for_input_cod1(KeptServerCod1& k) {
    restore_server_cod1(k.kept, k.fresh, k.cvars_copied);
    if (k.with_level && !k.level_as_built) {
        k.kept.level.reset();
        install_level_cod1(k.kept, k.protocol);
        k.level_as_built = true;
    }
    return k.kept;
}

KeptServerCod1& kept_server_cod1(std::int32_t protocol, bool with_level) {
    static std::map<std::pair<std::int32_t, bool>, std::unique_ptr<KeptServerCod1>> servers;
    std::unique_ptr<KeptServerCod1>& k = servers[{protocol, with_level}];
    if (!k) k = std::make_unique<KeptServerCod1>(protocol, with_level);
    return *k;
}

#if !defined(BROV_LIBFUZZER)
// What a CoD1 run leaves that a reader of the record sees: the datagrams
// queued, each slot's and zombie's channel, ring, commands and queue, the
// packet count, and the cvars and configstrings. A run on the kept record
// and one on a record built for it give the same text.
std::string outcome_cod1(const cod1_ns::ServerStateCod1& server) {
    std::string out;
    const auto add = [&out](const auto value) {
        out += std::to_string(value);
        out += ' ';
    };
    for (const brov::engine::OutgoingPacket& packet : server.outgoing) {
        out += packet.to.text();
        out.append(packet.bytes.begin(), packet.bytes.end());
        out += '\n';
    }
    for (const auto* records : {&server.slots, &server.zombies}) {
        for (std::size_t i = 0; i < records->size(); ++i) {
            const std::optional<cod1_ns::ClientSlotCod1>& slot = (*records)[i];
            if (!slot) {
                out += "-\n";
                continue;
            }
            const brov::engine::ClientConn& conn = server.engine.clients[i];
            const ClientNet& channel = server.table.slots[i];
            add(static_cast<int>(conn.state));
            add(channel.chan.incoming_sequence);
            add(channel.chan.outgoing_sequence);
            add(channel.chan.dropped_packets);
            add(channel.ring.sequence);
            add(channel.ring.acknowledge);
            add(channel.ring.last_sent);
            add(slot->message_acknowledge);
            add(channel.gamestate_message);
            add(channel.delta_message);
            add(slot->last_client_command);
            add(conn.last_packet_time);
            add(slot->usercmds.size());
            add(static_cast<int>(channel.pure_state));
            add(slot->download.has_value());
            out += conn.remote.text() + ' ' + slot->name + ' ' + conn.userinfo + ' ' +
                   slot->last_client_command_text;
            for (const std::string& text : channel.ring.slots) out += text;
            out += '\n';
        }
    }
    add(server.slot_counts.packet_count);
    for (const auto& [name, cvar] : server.cvars) out += name + '=' + cvar.value + ';';
    for (const std::string& text : server.configstrings.table) out += text + ';';
    if (server.level && server.level->state) {
        // What of the level a client's commands and its coming and going move.
        brov::game::level::LevelState& state = *server.level->state;
        for (std::uint32_t i = 0; i < SLOTS; ++i) {
            const brov::game::host::ClientGameState* record = state.client_record(i);
            add(record ? static_cast<int>(record->state) : -1);
        }
        add(state.outgoing.game_log.size());
        add(state.level_clock.time);
        for (const std::string& text : state.configstrings().table) out += text + ';';
    }
    return out;
}

// The CoD1 run on `server`, a record as `fresh_server_cod1` builds it (with
// its level when `with_level`); its outcome.
#endif

// Sets `reached_level` when the run could have read or changed the level.
void run_cod1_on(cod1_ns::ServerStateCod1& server, std::span<const std::uint8_t> in, bool& reached_level) {
    namespace cod1 = brov::hosts::cod1;
    const Setup s = read_setup(in);
    const std::uint8_t state = s.flags & 3;
    const brov::engine::ConnState placed_state =
        state == 0 ? cod1::CS_ACTIVE : static_cast<brov::engine::ConnState>(state);
    cod1::testing::place_client(server, s.slot, cod1::testing::PUBLIC_CLIENT, "fuzz", placed_state, s.qport);
    ClientNet& placed_net = server.table.slots[s.slot];
    placed_net.chan.incoming_sequence = s.incoming;
    placed_net.chan.outgoing_sequence = s.outgoing;
    set_ring(placed_net.ring, s);
    if (s.flags & 0x20) {
        server.info.paks.pure = 1;
        placed_net.pure_state = static_cast<brov::engine::PureState>(s.sent % 3);
    }
    if (state == 0) {
        // The drop runs the level's disconnect.
        cod1::drop_client_cod1(server, s.slot, "EXE_DISCONNECTED");
        reached_level = true;
    }
    const brov::engine::ClientConn& conn = server.engine.clients[s.slot];
    const std::int32_t zombie_time = conn.last_packet_time;

    brov::platform::SocketAddress from = conn.remote;
    if (s.flags & 0x04) from.port = static_cast<std::uint16_t>(from.port + 1);
    if (s.flags & 0x10) from.ip[0] = static_cast<std::uint8_t>(from.ip[0] ^ 0x80);
    if (s.flags & 0x40) from.family = brov::platform::SocketAddress::Family::V6;

    // The channel as the engine's client helper knows it.
    const ClientNet& record_net = server.table.slots[s.slot];
    ClientNet net(brov::net::NETCHAN_COD1, record_net.chan.challenge, conn.qport);
    net.chan.incoming_sequence = record_net.chan.incoming_sequence;
    net.chan.outgoing_sequence = record_net.chan.outgoing_sequence;
    net.ring = record_net.ring;
    const std::vector<std::uint8_t> datagram = datagram_to_send(net, s, input_datagram(in));

    const brov::platform::Instant now{};
    const LevelReachCod1 reach_before = level_reach_cod1(server);
    cod1::cod1_client_packet(server, from, datagram, PacketTimes{now, now, now});
    if (reached_level_cod1(reach_before, server)) reached_level = true;

    for (const auto& slot : server.slots) {
        if (slot && slot->usercmds.size() > cod1::CLIENT_QUEUE_LIMIT_COD1) __builtin_trap();
    }
    const auto& zombie = server.zombies[s.slot];
    if (state == 0 && zombie && server.engine.clients[s.slot].last_packet_time != zombie_time)
        __builtin_trap();
}


void run_cod1(std::span<const std::uint8_t> in, bool with_level) {
    constexpr std::int32_t PROTOCOLS[] = {1, 6, 22};
    const std::int32_t protocol = PROTOCOLS[(byte_at(in, 1) / SLOTS) % 3];
    KeptServerCod1& k = kept_server_cod1(protocol, with_level);
    bool reached_level = false;
    run_cod1_on(server_for_input_cod1(k), in, reached_level);
    if (reached_level) k.level_as_built = false;
#if !defined(BROV_LIBFUZZER)
    // The replay runs each input on a record built for it too: a kept record
    // put back must answer as a fresh one.
    cod1_ns::ServerStateCod1 fresh = fresh_server_cod1(protocol);
    if (with_level) install_level_cod1(fresh, protocol);
    bool fresh_reached = false;
    run_cod1_on(fresh, in, fresh_reached);
    if (outcome_cod1(fresh) != outcome_cod1(k.kept) || fresh_reached != reached_level) __builtin_trap();
#endif
}

// The CoD2 host as `new_server` builds it, with the server time the run
// starts at.
brov::hosts::cod2::Cod2Host fresh_host_cod2() {
    brov::hosts::cod2::Cod2Host host(brov::hosts::cod2::testing::new_server(SLOTS));
    host.server_time = 100000;
    return host;
}

// Puts back into `kept` what a client datagram can have changed since it
// was a copy of `fresh`: every field but those that point at the host
// itself or keep a level (the drop hook, the game side, the bot admin, the
// level side, the game state and the bots' state), which the kept host keeps
// as its own. The engine's random source is the kept host's own, set to the
// fresh one's draws.
void restore_host_cod2(brov::hosts::cod2::Cod2Host& kept, const brov::hosts::cod2::Cod2Host& fresh,
                       std::optional<std::uint64_t>& cvars_copied) {
    restore_engine_half(kept, fresh, cvars_copied);

    kept.map_name = fresh.map_name;
    kept.hostname = fresh.hostname;
    kept.max_clients = fresh.max_clients;
    kept.gametype = fresh.gametype;
    kept.overlay = fresh.overlay;
    kept.start_instant = fresh.start_instant;
    kept.seed = fresh.seed;
    kept.files = fresh.files;
    kept.sender.reset();
    kept.packet_wait = fresh.packet_wait;
    kept.bots_level_change = fresh.bots_level_change;
    kept.game_state.reset();
    kept.retired_game.reset();
    kept.kept_snapshot = fresh.kept_snapshot;
    kept.frame_cache_room = fresh.frame_cache_room;
    kept.carried_frame_counter = fresh.carried_frame_counter;
    kept.sent_configstrings = fresh.sent_configstrings;
    kept.configstring_marks = fresh.configstring_marks;
    kept.serverinfo_memo = fresh.serverinfo_memo;
    kept.cvar_walk_memo = fresh.cvar_walk_memo;
    kept.pure = fresh.pure;
    kept.baselines = fresh.baselines;
    kept.snap_flag_server_bit = fresh.snap_flag_server_bit;
    kept.checksum_feed = fresh.checksum_feed;
    kept.intermission_view = fresh.intermission_view;
    kept.game_log.reset();
}

brov::hosts::cod2::Cod2Host& host_for_input_cod2() {
    static KeptHost<brov::hosts::cod2::Cod2Host> hosts{fresh_host_cod2(), fresh_host_cod2(), std::nullopt};
    restore_host_cod2(hosts.kept, hosts.fresh, hosts.cvars_copied);
    return hosts.kept;
}

#if !defined(BROV_LIBFUZZER)
// What a CoD2 host run leaves that a reader of the host sees: with each
// slot's last client command, and with a recording level, the calls the
// level was asked.
std::string outcome_cod2(const brov::hosts::cod2::Cod2Host& host) {
    std::string out =
        outcome_host(host, [&host](std::size_t i, const auto& add) { add(host.slots[i].last_client_command); });
    if (const auto* recorder = dynamic_cast<const brov::hosts::cod2::testing::RecordingRules*>(host.game_state.get())) {
        for (const std::string& call : recorder->calls) out += call + ';';
    }
    return out;
}
#endif

// The CoD2 host's whole reading of a connected datagram, with and without a
// recording level: the setup as for the engine run, bit 5 makes the server
// pure with the record's pure state byte 17 mod 3. It traps when the time of
// the last usercmd run goes back or a zombie's last packet time moves. The
// host is built once and put back before each input; the replay program also
// runs every input on a host built for it and traps when the two answer
// differently.
void run_cod2_host_on(brov::hosts::cod2::Cod2Host& host, std::span<const std::uint8_t> in, bool with_level) {
    namespace cod2 = brov::hosts::cod2;
    const Setup s = read_setup(in);
    if (with_level) cod2::testing::install_recorder(host);
    brov::engine::set_cvar(host.cvars, "sv_pure", (s.flags & 0x20) ? "1" : "0");
    const auto state = static_cast<ConnState>(s.flags & 3);
    cod2::testing::place_client(host, s.slot, state == ConnState::Dropped ? ConnState::Active : state, "fuzz",
                                brov::platform::SocketAddress::v4(0x50010101, 28960), s.qport);
    ClientNet& net = host.table.slots[s.slot];
    net.pure_state = static_cast<PureState>(s.sent % 3);
    net.chan.incoming_sequence = s.incoming;
    net.chan.outgoing_sequence = s.outgoing;
    set_ring(net.ring, s);
    host.slots[s.slot].last_usercmd_time = 50000;
    if (state == ConnState::Dropped) cod2::cod2_drop_client(host, s.slot, "EXE_DISCONNECTED");
    const ClientConn& conn = host.engine.clients[s.slot];
    const std::int32_t zombie_time = conn.last_packet_time;
    const bool zombie = conn.in_use && conn.state == ConnState::Dropped;

    brov::platform::SocketAddress from = conn.remote;
    if (s.flags & 0x04) from.port = static_cast<std::uint16_t>(from.port + 1);
    if (s.flags & 0x10) from.ip[0] = static_cast<std::uint8_t>(from.ip[0] ^ 0x80);
    if (s.flags & 0x40) from.family = brov::platform::SocketAddress::Family::V6;
    const std::vector<std::uint8_t> datagram = datagram_to_send(net, s, input_datagram(in));
    cod2::cod2_client_packet(host, from, datagram, brov::platform::Instant{});

    if (host.slots[s.slot].last_usercmd_time < 50000 && conn.in_use) __builtin_trap();
    if (zombie && conn.in_use && conn.last_packet_time != zombie_time) __builtin_trap();
}


void run_cod2_host(std::span<const std::uint8_t> in, bool with_level) {
    brov::hosts::cod2::Cod2Host& kept = host_for_input_cod2();
    run_cod2_host_on(kept, in, with_level);
#if !defined(BROV_LIBFUZZER)
    brov::hosts::cod2::Cod2Host fresh = fresh_host_cod2();
    run_cod2_host_on(fresh, in, with_level);
    if (outcome_cod2(fresh) != outcome_cod2(kept)) __builtin_trap();
#endif
}

// The CoD4 host the run starts from: built, its server time and its server
// id set.
brov::hosts::cod4::Cod4Host fresh_host_cod4() {
    StartSettings settings{"mp_fuzz", "brov", "dm", SLOTS, 0, true, 7};
    brov::hosts::cod4::Cod4Host host(build_server<brov::GameKind::Cod4>(settings, 7),
                                     brov::cod4::Cod4Install{"/g", "/g/zone", std::nullopt});
    host.server_time = COD4_NOW;
    host.engine.server_id = COD4_SERVER_ID;
    return host;
}

brov::hosts::cod4::Cod4Host& host_for_input_cod4() {
    static KeptHost<brov::hosts::cod4::Cod4Host> hosts{fresh_host_cod4(), fresh_host_cod4(), std::nullopt};
    restore_host_cod4(hosts.kept, hosts.fresh, hosts.cvars_copied);
    return hosts.kept;
}

#if !defined(BROV_LIBFUZZER)
// What a CoD4 host run leaves that a reader of the host sees.
std::string outcome_cod4(const brov::hosts::cod4::Cod4Host& host) {
    return outcome_host(host, [](std::size_t, const auto&) {});
}
#endif

// The CoD4 host's whole reading of a connected datagram: the client ops, the
// usercmd run and the reliable commands, without a level. The host is built
// once and put back before each input, checked by the replay program as the
// CoD2 host is.
void run_cod4_host_on(brov::hosts::cod4::Cod4Host& host, std::span<const std::uint8_t> in) {
    namespace cod4 = brov::hosts::cod4;
    constexpr std::int32_t NOW = COD4_NOW;
    constexpr std::int32_t LAST_RUN = 50000;
    const Setup s = read_setup(in);
    brov::engine::set_cvar(host.cvars, "sv_pure", (s.flags & 0x20) ? "1" : "0");
    ClientConn& conn = host.engine.clients[s.slot];
    conn.in_use = true;
    conn.state = static_cast<ConnState>(s.flags & 3);
    conn.remote = brov::platform::SocketAddress::v4(0x50010101, 28960);
    conn.userinfo = "\\name\\fuzz";
    conn.qport = s.qport;
    brov::engine::renew_client_keys(host.engine);
    ClientNet& net = host.table.slots[s.slot];
    net.chan.qport = s.qport;
    net.pure_state = static_cast<PureState>(s.sent % 3);
    net.chan.incoming_sequence = s.incoming;
    net.chan.outgoing_sequence = s.outgoing;
    set_ring(net.ring, s);
    host.slots[s.slot].last_usercmd_time = LAST_RUN;
    host.slots[s.slot].stats_flags = static_cast<std::uint8_t>(s.sent & 0x7F);

    brov::platform::SocketAddress from = conn.remote;
    if (s.flags & 0x04) from.port = static_cast<std::uint16_t>(from.port + 1);
    if (s.flags & 0x10) from.ip[0] = static_cast<std::uint8_t>(from.ip[0] ^ 0x80);
    if (s.flags & 0x40) from.family = brov::platform::SocketAddress::Family::V6;
    const std::vector<std::uint8_t> datagram =
        datagram_to_send(net, s, input_datagram(in), message_code<brov::GameKind::Cod4>(host.engine.huffman));
    cod4::handle_client_packet_cod4(host, from, datagram);

    const std::int32_t last = host.slots[s.slot].last_usercmd_time;
    if (conn.in_use && (last < LAST_RUN || last > NOW + 19999)) __builtin_trap();
}


void run_cod4_host(std::span<const std::uint8_t> in) {
    brov::hosts::cod4::Cod4Host& kept = host_for_input_cod4();
    run_cod4_host_on(kept, in);
#if !defined(BROV_LIBFUZZER)
    brov::hosts::cod4::Cod4Host fresh = fresh_host_cod4();
    run_cod4_host_on(fresh, in);
    if (outcome_cod4(fresh) != outcome_cod4(kept)) __builtin_trap();
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> in(data, size);
    run<brov::GameKind::Cod2>(in);
    run<brov::GameKind::Cod4>(in);
    run_cod1(in, false);
    run_cod1(in, true);
    run_cod2_host(in, false);
    run_cod2_host(in, true);
    run_cod4_host(in);
    return 0;
}

}  // namespace brov_fuzz_client_datagram
