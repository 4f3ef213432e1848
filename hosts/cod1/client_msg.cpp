/*
 * Takes a client's datagram from arrival to its effects on the server. `cod1_client_packet` finds
 * the sender's slot, reads and checks the packet, decodes the whole message and only then runs its
 * operations in order. Reliable commands go by sequence number, and usercmds are queued on the
 * slot. Many steps can drop the client, so code here looks the slot up again after them, and a
 * false result tells the caller to stop. The channel, the thread and the server each keep lookups
 * that spare work on repeated datagrams.
 */
#include "hosts/cod1/client_msg.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <utility>

#include "base/byte_cursor.h"
#include "base/command_text.h"
#include "base/internal_error.h"
#include "base/log.h"
#include "cod1/net/client_message.h"
#include "cod1/net/usercmd.h"
#include "engine/configstrings.h"
#include "engine/game_traits.h"
#include "engine/wwwdl.h"
#include "fs/pak_checksum.h"
#include "game/commands/command_rules.h"
#include "game/commands/scoreboard.h"
#include "game/commands/timeout.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "hosts/cod1/client.h"
#include "hosts/cod1/client_log_cod1.h"
#include "hosts/cod1/client_sync.h"
#include "hosts/cod1/game_push.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/snapshots.h"

namespace brov::hosts::cod1 {

namespace {

constexpr unsigned OP_MOVE = 0;
constexpr unsigned OP_MOVE_NO_DELTA = 1;
constexpr unsigned OP_CLIENT_COMMAND = 2;
constexpr unsigned OP_EOF = 3;

// The client scrambles with the server command it acknowledges, so the
// netchan needs that command's text before it can read the datagram.
void set_key_text(engine::ClientNet& net, std::span<const std::uint8_t> datagram) {
    // The acknowledge lies at bytes 11 to 14 of the client header. A shorter datagram leaves the
    // kept text alone and goes on to `netchan_receive` as it is.
    if (datagram.size() < net::NETCHAN_CLIENT_HEADER) return;
    const auto ack = static_cast<std::int32_t>(ByteCursor::load_u32(datagram.data() + 11));
    // A client acknowledges the same command in datagram after datagram:
    // while the acknowledge and the ring's revision stand since the last
    // copy, the entry holds that text and neither text is read.
    if (net.keyed_acknowledge == ack && net.keyed_revision == net.ring.revision) return;
    std::vector<std::string>& texts = net.chan.reliable_commands;
    // The mask needs a table whose size is a power of two. With 64 entries, acknowledge 70 uses
    // entry 6; the unsigned cast gives even a negative number an index inside the table.
    std::string& key = texts[static_cast<std::uint32_t>(ack) & (texts.size() - 1)];
    const std::string& text = net.ring.text(ack);
    if (key != text) key = text;
    net.keyed_acknowledge = ack;
    net.keyed_revision = net.ring.revision;
}

// Declared ahead because its definition stands further down, next to the function that makes the
// usercmd key.
std::uint32_t remembered_command_key(std::string_view text);

// The command hash of the reliable command at `reliable_acknowledge` while
// the channel's kept one stands for it: the acknowledge and the ring's
// revision it was taken at are both the same, so the text is too.
bool command_hash_kept(const engine::ClientNet& net, std::int32_t reliable_acknowledge) {
    return net.hashed_acknowledge == reliable_acknowledge && net.hashed_revision == net.ring.revision;
}

// Keeps the command hash of the acknowledged command in the channel: a
// client acknowledges the same server command datagram after datagram, so
// the key of most datagrams reads neither the text nor the hash's memo.
void keep_command_hash(engine::ClientNet& net, std::int32_t reliable_acknowledge) {
    if (command_hash_kept(net, reliable_acknowledge)) return;
    net.acknowledged_hash = remembered_command_key(net.ring.text(reliable_acknowledge));
    net.hashed_acknowledge = reliable_acknowledge;
    net.hashed_revision = net.ring.revision;
}

// Only messages already sent can be acknowledged, and `outgoing_sequence` is the number of the
// next one. At 10, the values 0 to 9 pass.
bool acknowledge_in_range(const engine::ClientNet& net, std::int32_t message_acknowledge) {
    return message_acknowledge >= 0 && message_acknowledge < net.chan.outgoing_sequence;
}

bool reliable_acknowledge_in_range(const engine::ClientNet& net, std::int32_t reliable_acknowledge) {
    // The subtraction is done in 64 bits, so no pair of 32-bit values overflows it. A command that
    // far back has left the ring: with 64 entries and the newest at 100, 37 still passes and 36
    // does not.
    return std::int64_t{net.ring.sequence} - reliable_acknowledge < engine::GameTraits<GameKind::Cod1>::RING_SIZE;
}

// The packet's sequence taken as the newest: what was lost in between is
// counted.
void accept_sequence(net::Netchan& chan, std::int32_t sequence) {
    // Must run before the new sequence is stored. From 10 to 13 the count is 2, for the lost 11
    // and 12. Unsigned arithmetic wraps where signed arithmetic would be undefined.
    chan.dropped_packets = static_cast<std::int32_t>(static_cast<std::uint32_t>(sequence) -
                                                     static_cast<std::uint32_t>(chan.incoming_sequence) - 1u);
    chan.incoming_sequence = sequence;
}

// `net` and `conn` are the records of the slot's index.
void update_bookkeeping(const ServerStateCod1& server, ClientSlotCod1& slot, engine::ClientNet& net,
                        engine::ClientConn& conn, const net::NetchanPacket& packet,
                        const engine::PacketTimes& times) {
    // Expects a packet whose acknowledges have passed the range checks, since they are stored
    // below as they came.
    accept_sequence(net.chan, packet.sequence);
    slot.last_packet_instant = times.arrival;
    conn.last_packet_time = server_time_cod1(server);
    slot.message_acknowledge = packet.message_acknowledge;
    net.ring.acknowledge = packet.reliable_acknowledge;
}

// Gives null for an empty slot. The pointer holds only as long as the client stays, so ask again
// after a call that may drop it.
ClientSlotCod1* live_slot(ServerStateCod1& server, std::size_t index) {
    std::optional<ClientSlotCod1>& slot = brov::at(server.slots, index);
    return slot ? &*slot : nullptr;
}

bool server_pure(const ServerStateCod1& server) { return server.info.paks.pure; }

// The first index whose entry of `slots` (the live table or the zombies)
// holds a client, not a bot, with the sender's IP and qport.
std::optional<std::size_t> find_client(std::span<const std::optional<ClientSlotCod1>> slots,
                                       std::span<const engine::ClientConn> clients,
                                       const platform::SocketAddress& from, std::uint16_t qport) {
    // The two lists are paired by index, so the scan ends with the shorter one.
    for (std::size_t i = 0; i < slots.size() && i < clients.size(); ++i) {
        const engine::ClientConn& c = clients[i];
        // The qport tells most clients apart, so it is asked first.
        if (slots[i] && c.qport == qport && !c.bot && c.remote.same_ip(from)) return i;
    }
    return std::nullopt;
}

// `SocketAddress::same_ip` in place: the match asks it twice a datagram.
bool same_ip(const platform::SocketAddress& a, const platform::SocketAddress& b) {
    // Compares family and IP but not the port, so a client whose port changed on the way is still
    // found.
    if (a.family != b.family) return false;
    if (a.family == platform::SocketAddress::Family::V4)
        return ByteCursor::load_u32(a.ip.data()) == ByteCursor::load_u32(b.ip.data());
    return std::memcmp(a.ip.data(), b.ip.data(), 16) == 0;
}

// A live slot's key in the list: its qport and the head of its address.
// Two keys agree where the qport and the family do and, for IPv4, the
// whole address; the match asks the slot itself for the rest of an IPv6
// one.
std::uint64_t slot_key(std::uint16_t qport, const platform::SocketAddress& address) {
    // The qport fills bits 0 to 15, the family starts at bit 24 and the first four address bytes
    // at bit 32. The live flag sets a filled slot's key apart from the 0 that an empty one has.
    return SLOT_KEY_LIVE | qport | std::uint64_t{static_cast<std::uint8_t>(address.family)} << 24 |
           std::uint64_t{ByteCursor::load_u32(address.ip.data())} << 32;
}

void build_slot_keys(ServerStateCod1& server) {
    SlotKeysCod1& index = server.slot_keys;
    const std::size_t count = server.slots.size();
    // One bit per slot, rounded up to whole words: 64 slots need one word, 65 need two.
    index.words = (count + 63) / 64;
    index.keys.assign(count, 0);
    index.by_qport.assign(256 * index.words, 0);
    for (std::size_t i = 0; i < count; ++i) {
        // An empty slot keeps key 0 and sets no bit, so a lookup does not meet it.
        if (!server.slots[i]) continue;
        const engine::ClientConn& conn = server.engine.clients[i];
        index.keys[i] = slot_key(conn.qport, conn.remote);
        // One row of words for each low byte of the qport. With two words to a row, qport 0x1234
        // in slot 70 sets bit 6 of word 52 x 2 + 1 = 105.
        index.by_qport[(conn.qport & 0xFFu) * index.words + i / 64] |= std::uint64_t{1} << (i % 64);
    }
    index.stale = false;
}

// A dropped client's datagrams carry its acknowledges for the last message;
// its last packet time stays, so the zombie is freed on time.
void zombie_packet(ServerStateCod1& server, const platform::SocketAddress& from,
                   std::span<const std::uint8_t> datagram, std::uint16_t qport) {
    // The key list covers live slots only, so zombies are found by the plain scan.
    const std::optional<std::size_t> index = find_client(server.zombies, server.engine.clients, from, qport);
    if (!index) {
        log::debug(CLIENT_MSG_TARGET, "{}: netchan packet from no client (qport {})", from.text(), qport);
        return;
    }
    ClientSlotCod1& zombie = *server.zombies[*index];
    engine::ClientNet& net = client_net_cod1(server, *index);
    // As for a live client, the key text must be in place before the channel reads the datagram.
    set_key_text(net, datagram);
    const std::optional<net::NetchanPacket> packet = net::netchan_receive(net.chan, datagram);
    if (!packet) return;
    if (acknowledge_in_range(net, packet->message_acknowledge))
        zombie.message_acknowledge = packet->message_acknowledge;
    // An acknowledge outside the ring is taken as the newest command, which leaves nothing to
    // resend. A bad message acknowledge, in contrast, is dropped and the earlier one stays.
    net.ring.acknowledge = reliable_acknowledge_in_range(net, packet->reliable_acknowledge)
                               ? packet->reliable_acknowledge
                               : net.ring.sequence;
}

// Runs the message's operations in order; stops once the client is gone.
void run_operations(ServerStateCod1& server, std::size_t index, DecodedClientMessageCod1& message) {
    // The pure check runs once a message, before its first move. A "cp" command ahead of that move
    // in the same message has therefore already set the result the check reads.
    bool unpure_checked = false;
    for (ClientMessageOpCod1& op : message.ops) {
        if (auto* command = std::get_if<ClientCommandOpCod1>(&op)) {
            // False means the slot is empty now, so the operations left have no client to act on.
            if (!execute_client_commands_cod1(server, index, command->sequence, command->text)) return;
            continue;
        }
        MoveBatchCod1& batch = std::get<MoveBatchCod1>(op);
        if (!unpure_checked) {
            unpure_checked = true;
            if (!check_unpure_client_cod1(server, index)) return;
        }
        // Looked up for each move, because the operations before it may have emptied the slot.
        ClientSlotCod1* slot = live_slot(server, index);
        if (slot == nullptr) return;
        engine::ClientNet& net = client_net_cod1(server, index);
        // The message acknowledged here becomes the base of later deltas; -1 asks for snapshots
        // without one.
        net.delta_message = batch.delta_allowed ? slot->message_acknowledge : -1;
        if (client_log_active_cod1())
            client_log_move_cod1(server_time_cod1(server), index, net.chan.incoming_sequence,
                                 slot->message_acknowledge, batch.delta_allowed ? 0 : 1, batch.usercmds);
        handle_usercmds_cod1(server, index, batch.usercmds);
    }
    // A message of commands alone is checked after they ran. Nothing follows, so the result is not
    // needed.
    if (!unpure_checked) check_unpure_client_cod1(server, index);
}

// The decoded message of the thread's datagrams, its room kept from one to
// the next: a datagram comes from every client every frame. A datagram
// handled while another's message runs gets a record of its own.
class KeptMessage {
  public:
    // `exchange` sets the flag and returns its old value. The first object on the thread sees
    // false and takes the kept record; one made while that lives sees true and uses its own.
    KeptMessage() : taken_(!std::exchange(kept_taken(), true)) {}
    ~KeptMessage() {
        // Only the holder clears the flag. If a nested object did so, the next one could take the
        // record while the outer message still runs.
        if (taken_) kept_taken() = false;
    }
    // A copy would also believe it holds the record and would release it a second time.
    KeptMessage(const KeptMessage&) = delete;
    KeptMessage& operator=(const KeptMessage&) = delete;

    DecodedClientMessageCod1& message() {
        if (taken_) return kept_record();
        // Every call builds this record anew, so call `message` once per object and hold on to the
        // reference.
        own_.emplace();
        return *own_;
    }

  private:
    static bool& kept_taken() {
        thread_local bool taken = false;
        return taken;
    }
    static DecodedClientMessageCod1& kept_record() {
        thread_local DecodedClientMessageCod1 record;
        return record;
    }

    bool taken_;
    std::optional<DecodedClientMessageCod1> own_;
};

}  // namespace

const brov::cod1::UserCmdCod1& MoveUsercmdsCod1::operator[](std::size_t i) const {
    if (i >= count_) internal_error("a usercmd index past a move's count");
    return room_.cmds[i];
}

void MoveUsercmdsCod1::push_back(const brov::cod1::UserCmdCod1& cmd) {
    // The decoder refuses a client's count above MOVE_BATCH_LIMIT before it adds anything, so a
    // full batch here points to a mistake in the program and not to bad input.
    if (count_ == room_.cmds.size()) internal_error("a move with more usercmds than its limit");
    room_.cmds[count_++] = cmd;
}

void cod1_client_packet(ServerStateCod1& server, const platform::SocketAddress& from,
                        std::span<const std::uint8_t> datagram, const engine::PacketTimes& times) {
    // The qport lies in bytes 4 and 5, so six bytes are the least that can be read.
    if (datagram.size() <= 5) {
        log::debug(CLIENT_MSG_TARGET, "{}: netchan packet too short ({} bytes)", from.text(),
                   datagram.size());
        return;
    }
    const auto qport = ByteCursor::load_u16(datagram.data() + 4);
    const std::optional<std::size_t> found = find_client_slot_cod1(server, from, qport);
    if (!found) {
        zombie_packet(server, from, datagram, qport);
        return;
    }
    const std::size_t index = *found;
    ClientSlotCod1& slot = *server.slots[index];
    engine::ClientNet& net = client_net_cod1(server, index);
    engine::ClientConn& conn = client_conn_cod1(server, index);
    set_key_text(net, datagram);
    const std::optional<net::NetchanPacket> packet = net::netchan_receive(net.chan, datagram);
    if (!packet) return;

    // The refusing paths return before the bookkeeping, so a packet dropped here leaves the slot's
    // acknowledges and packet times as they were.
    if (!acknowledge_in_range(net, packet->message_acknowledge)) {
        log::debug(CLIENT_MSG_TARGET, "client {}: messageAcknowledge {} out of range", index,
                   packet->message_acknowledge);
        return;
    }
    if (!reliable_acknowledge_in_range(net, packet->reliable_acknowledge)) {
        log::debug(CLIENT_MSG_TARGET, "client {}: reliableAcknowledge {} out of range", index,
                   packet->reliable_acknowledge);
        // The commands the client still lacks have left the ring and cannot be sent again, so all
        // are taken as acknowledged.
        net.ring.acknowledge = net.ring.sequence;
        const std::uint32_t gap = static_cast<std::uint32_t>(packet->sequence) -
                                  static_cast<std::uint32_t>(net.chan.incoming_sequence);
        // Accepts the sequence only for a small step forward. From 100, packet 132 has gap 32 and
        // counts, while 133 does not; a step back wraps to a huge number and fails too.
        if (gap <= 32) accept_sequence(net.chan, packet->sequence);
        return;
    }
    // The high four bits tell the level and the low four the restart. With server id 0x21, a
    // packet with 0x13 differs by 0x32 and gets the gamestate path, while 0x20 differs by 0x01 and
    // gets the restart path.
    const std::uint8_t difference = packet->server_id ^ server.info.serverinfo_id;
    if ((difference & 0xF0) != 0) {
        // Still on an earlier level: it needs the current gamestate, once
        // it acknowledges a message sent after the last one.
        if (packet->message_acknowledge > net.gamestate_message) {
            update_bookkeeping(server, slot, net, conn, *packet, times);
            send_gamestate_cod1(server, index);
        }
        return;
    }
    if (difference != 0) {
        // A map restart the client has not seen yet: it enters the restarted
        // game without a usercmd.
        if (conn.state == CS_PRIMED) {
            update_bookkeeping(server, slot, net, conn, *packet, times);
            client_enter_world_cod1(server, index, std::nullopt);
        }
        // The operations in a packet from before the restart are neither decoded nor run.
        return;
    }

    // Decoding takes the channel as const and can only read the kept hash, so it is brought up to
    // date here first.
    keep_command_hash(net, packet->reliable_acknowledge);
    KeptMessage kept;
    DecodedClientMessageCod1& message = kept.message();
    // All operations are decoded before any runs or the slot changes, so a message that breaks off
    // halfway has no partial effect.
    if (!decode_client_message_into_cod1(server, net, slot, *packet, message)) {
        log::debug(CLIENT_MSG_TARGET, "client {}: message from {} does not decode", index, from.text());
        return;
    }
    // The next message's first usercmd is read as a change from this one, so it is stored even if
    // the queue later drops the command.
    slot.last_usercmd = message.last_usercmd;
    update_bookkeeping(server, slot, net, conn, *packet, times);
    // The match ignores the port, so the address is taken over from each accepted message and
    // answers follow a client whose port changed.
    conn.remote = from;
    // Raised before the operations run, because usercmds and requests are queued with this number.
    ++server.slot_counts.packet_count;
    run_operations(server, index, message);
}

std::optional<std::size_t> find_client_slot_cod1(ServerStateCod1& server, const platform::SocketAddress& from,
                                                 std::uint16_t qport) {
    SlotKeysCod1& index = server.slot_keys;
    // The size is compared too, so a slot table of another length gets new keys even when nobody
    // marked the list stale.
    if (index.stale || index.keys.size() != server.slots.size()) build_slot_keys(server);
    const std::uint64_t wanted = slot_key(qport, from);
    const std::uint64_t* const candidates = index.by_qport.data() + (qport & 0xFFu) * index.words;
    for (std::size_t word = 0; word < index.words; ++word) {
        // `bits & (bits - 1)` clears the lowest set bit, so the loop visits just the slots in
        // question: 0b1010 gives slot 1, then slot 3.
        for (std::uint64_t bits = candidates[word]; bits != 0; bits &= bits - 1) {
            const std::size_t i = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            // A row is shared by all qports with the same low byte, such as 0x0134 and 0x0234; the
            // full key tells them apart.
            if (index.keys[i] != wanted) continue;
            const engine::ClientConn& conn = server.engine.clients[i];
            // The keys may be older than the slots, so the match is confirmed against the records
            // before it counts.
            if (server.slots[i] && conn.qport == qport && same_ip(conn.remote, from)) {
                // The list holds bots too, and a bot's slot is passed over
                // as the scan passes it.
                if (!conn.bot) return i;
                continue;
            }
            // The slot changed behind the list: the scan answers, and the
            // next match builds the list again.
            index.stale = true;
            return find_client(server.slots, server.engine.clients, from, qport);
        }
    }
    // A slot filled since the list was built may be the one; finding it
    // makes the list stale.
    const std::optional<std::size_t> found = find_client(server.slots, server.engine.clients, from, qport);
    if (found) index.stale = true;
    // A miss leaves the list as it is, so datagrams from unknown senders cost a scan but no
    // rebuild.
    return found;
}

namespace {

// The command hash of the first characters of a text, remembered by those
// characters: a client acknowledges the same server command datagram after
// datagram, and comparing what the hash reads costs a small part of
// hashing it again. A remembered hash is taken only for the very
// characters it was made from, so any text gets its own hash; the texts
// go in four ways of 64 sets by a mix of their bytes, so that the
// commands of a full server's clients stay remembered side by side.
std::uint32_t remembered_command_key(std::string_view text) {
    constexpr std::size_t CHARS = brov::cod1::COMMAND_KEY_CHARS;
    struct Memo {
        std::array<char, CHARS> head{};
        std::size_t length = 0;
        std::uint32_t hash = 0;
        // Needed because a remembered empty text has length 0, just like an entry never used.
        bool set = false;
    };
    struct Set {
        std::array<Memo, 4> ways;
        std::uint8_t next = 0;  // the way the next new text replaces
    };
    thread_local std::array<Set, 64> sets;
    // Only this part enters the hash, so texts that differ after it share one entry and, rightly,
    // one hash.
    const std::string_view head = text.substr(0, std::min(text.size(), CHARS));
    const std::size_t n = head.size();
    constexpr std::uint64_t MIX = 0x9E3779B97F4A7C15ull;
    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(head.data());
    // Starting from the length keeps a short text apart from the same text with zero bytes after
    // it.
    std::uint64_t mixed = n;
    std::size_t at = 0;
    for (; at + 8 <= n; at += 8) mixed = (mixed ^ ByteCursor::load_u64(bytes + at)) * MIX;
    if (at < n) {
        std::uint64_t rest = 0;
        if (n >= 8) {
            // The last eight bytes, overlapping those already mixed: with 13 characters the loop
            // took 0 to 7 and this reads 5 to 12. Texts under eight characters are put together
            // byte by byte, so nothing past their end is read.
            rest = ByteCursor::load_u64(bytes + n - 8);
        } else {
            for (std::size_t i = 0; i < n; ++i) rest |= std::uint64_t{bytes[i]} << (8 * i);
        }
        mixed = (mixed ^ rest) * MIX;
    }
    // The top six bits of the 64-bit product give a set from 0 to 63.
    Set& set = sets[mixed >> 58];
    for (const Memo& memo : set.ways) {
        if (memo.set && memo.length == n && std::memcmp(memo.head.data(), head.data(), n) == 0) return memo.hash;
    }
    // The ways are replaced in turn: a fifth text in one set takes the place of the first. A lost
    // entry costs a new hash and never a wrong one.
    Memo& memo = set.ways[set.next];
    set.next = static_cast<std::uint8_t>((set.next + 1) % set.ways.size());
    memo.hash = brov::cod1::hash_command_key(head, CHARS);
    std::memcpy(memo.head.data(), head.data(), n);
    memo.length = n;
    memo.set = true;
    return memo.hash;
}

}  // namespace

std::uint32_t usercmd_key_cod1(const ServerStateCod1& server, const engine::ClientNet& net,
                               const net::NetchanPacket& packet) {
    // The kept hash serves only while it belongs to this acknowledge. A caller that did not
    // refresh it gets the same value through the memo, a little slower.
    const std::uint32_t hash = command_hash_kept(net, packet.reliable_acknowledge)
                                   ? net.acknowledged_hash
                                   : remembered_command_key(net.ring.text(packet.reliable_acknowledge));
    // The client makes the same key from the same three values, so a wrong one here would turn its
    // usercmds into other numbers.
    return server.info.checksum_feed ^ static_cast<std::uint32_t>(packet.message_acknowledge) ^ hash;
}

std::optional<DecodedClientMessageCod1> decode_client_message_cod1(const ServerStateCod1& server,
                                                                   const engine::ClientNet& net,
                                                                   const ClientSlotCod1& slot,
                                                                   const net::NetchanPacket& packet) {
    DecodedClientMessageCod1 out;
    if (!decode_client_message_into_cod1(server, net, slot, packet, out)) return std::nullopt;
    return out;
}

// On false, `out` may hold the operations read so far, and callers must not use it.
bool decode_client_message_into_cod1(const ServerStateCod1& server, const engine::ClientNet& net,
                                     const ClientSlotCod1& slot, const net::NetchanPacket& packet,
                                     DecodedClientMessageCod1& out) {
    // The code is set up with the server, not sent by a client, so its absence is an internal
    // error and not a refused message.
    const auto* code = std::get_if<std::shared_ptr<const net::HuffmanCode>>(&server.engine.huffman);
    if (code == nullptr || *code == nullptr) internal_error("a CoD1 record without its message code");
    // The message decodes in room on the stack, sized for any client
    // datagram; its operations take what they keep out of it.
    net::HuffmanRoom room;
    net::MsgReader reader(net::huffman_decode_into(**code, packet.payload, room));
    const std::uint32_t key = usercmd_key_cod1(server, net, packet);

    // The record may still hold the last datagram's operations, as it is used again and again.
    out.ops.clear();
    // Each usercmd is read as a change from the one before it. The chain starts at the slot's last
    // command and runs on through all moves of the message, so the order of reading matters.
    out.last_usercmd = slot.last_usercmd;
    while (true) {
        const std::uint32_t op = net::read_msg_bits(reader, 2);
        // Also ends a message that lacks its closing operation: the reader runs out and the whole
        // message is refused.
        if (reader.overflowed()) return false;
        switch (op) {
            case OP_CLIENT_COMMAND: {
                const auto sequence = static_cast<std::int32_t>(net::msg_read_long(reader));
                std::string text = brov::cod1::msg_read_string_cod1(reader);
                // Checked after both reads and before the command joins the list, so a cut-off
                // text is not taken for a shorter command.
                if (reader.overflowed() || out.ops.size() >= CLIENT_MESSAGE_OPS_LIMIT) return false;
                out.ops.emplace_back(ClientCommandOpCod1{sequence, std::move(text)});
                break;
            }
            case OP_MOVE:
            case OP_MOVE_NO_DELTA: {
                const std::uint8_t count = net::msg_read_byte(reader);
                // A move without usercmds is refused as well, so `front` on a decoded batch has an
                // element.
                if (reader.overflowed() || count == 0 || count > MOVE_BATCH_LIMIT) return false;
                // Filled where it stands in the list, not copied in.
                MoveBatchCod1& batch =
                    std::get<MoveBatchCod1>(out.ops.emplace_back(std::in_place_type<MoveBatchCod1>));
                batch.delta_allowed = op == OP_MOVE;
                for (std::uint8_t i = 0; i < count; ++i) {
                    Result<brov::cod1::UserCmdCod1> cmd =
                        brov::cod1::decode_usercmds_cod1(reader, *server.protocol.profile, key, out.last_usercmd);
                    if (!cmd) {
                        log::debug(CLIENT_MSG_TARGET, "usercmd not parsed: {}", cmd.error().message());
                        return false;
                    }
                    // Becomes the base for the next usercmd, so it must be set before the loop
                    // goes round.
                    out.last_usercmd = *cmd;
                    batch.usercmds.push_back(*cmd);
                }
                break;
            }
            case OP_EOF:
                return true;
            default:
                // Two bits give 0 to 3, and each of these has its case above.
                internal_error("a two-bit client op past 3");
        }
    }
}

bool check_unpure_client_cod1(ServerStateCod1& server, std::size_t index) {
    ClientSlotCod1* slot = live_slot(server, index);
    // True means that this check dropped nobody. It is also the answer for an empty slot, so a
    // caller still has to look the slot up.
    if (!server_pure(server) || slot == nullptr) return true;
    engine::ClientNet& net = client_net_cod1(server, index);
    // Only a failed check drops the client here; one still pending is left to
    // `handle_usercmds_cod1`.
    if (net.pure_state != engine::PureState::Failed) return true;
    engine::ClientConn& conn = client_conn_cod1(server, index);
    if (!conn.bot) {
        conn.state = CS_ACTIVE;
        // Reserves the ping sample of the message about to go out, so it must come before the
        // write moves the sequence on; -1 marks it as not yet acknowledged.
        net.ping_samples[static_cast<std::uint32_t>(net.chan.outgoing_sequence) % FRAME_TIMES_COD1] =
            engine::PingSample{server.server_time, -1};
        // The client learns why it goes: its pending commands and a snapshot
        // without delta, every datagram at once, since no later frame sends
        // the fragments of a dropped client.
        const std::size_t queued = server.outgoing.size();
        write_client_message_cod1(server, conn, net, *slot, server.server_time,
                                  static_cast<std::uint8_t>(server.map_cycle.snapshot_server_bit),
                                  std::nullopt, server.snapshots.baselines);
        std::size_t bytes = 0;
        for (std::size_t i = queued; i < server.outgoing.size(); ++i) bytes += server.outgoing[i].bytes.size();
        // Fragments are moved to the outgoing list in their order, and the emptied list is cleared
        // after the loop so none goes out twice.
        for (std::vector<std::uint8_t>& fragment : net.pending_fragments) {
            bytes += fragment.size();
            server.outgoing.push_back(engine::OutgoingPacket{conn.remote, std::move(fragment)});
        }
        net.pending_fragments.clear();
        pace_client_message_cod1(conn, net, *slot, server_time_cod1(server), client_rate_cod1(server, conn, *slot),
                                 bytes, platform::local_addresses());
    }
    drop_client_cod1(server, index, "EXE_UNPURECLIENTDETECTED");
    return false;
}

void apply_client_userinfo_cod1(ServerStateCod1& server, std::size_t index) {
    if (index >= server.slots.size()) return;
    ClientSlotCod1* slot = live_slot(server, index);
    if (slot == nullptr) return;
    // Userinfo without a name leaves the slot's present name alone.
    if (std::optional<std::string_view> name =
            net::info_value_for_key(server.engine.clients[index].userinfo, "name"))
        slot->name = clean_client_name_cod1(*name);
}

void handle_usercmds_cod1(ServerStateCod1& server, std::size_t index,
                          std::span<const brov::cod1::UserCmdCod1> usercmds) {
    ClientSlotCod1* slot = live_slot(server, index);
    if (slot == nullptr || usercmds.empty()) return;
    const engine::ClientConn& conn = client_conn_cod1(server, index);
    // The first usercmd is what brings a waiting client into the game, so an empty batch has to
    // return before this line.
    if (conn.state == CS_PRIMED) client_enter_world_cod1(server, index, usercmds.front());
    // "vdr" sets the state to pending and "cp" replaces it with a result. Usercmds that come in
    // between mean the checksums were not given, so the client is dropped. Bots send none and are
    // let through.
    if (server_pure(server) && !conn.bot && client_net_cod1(server, index).pure_state == engine::PureState::Pending) {
        drop_client_cod1(server, index, "EXE_CANNOTVALIDATEPURECLIENT");
        return;
    }
    // The ping sample: a datagram that waited behind the last send counts
    // at the snapshot time it answers. A bot's commands come in no datagram,
    // so the late time (which belongs to a datagram) is not theirs.
    const std::int32_t now = server_time_cod1(server);
    client_net_cod1(server, index)
        .ping_samples[static_cast<std::uint32_t>(slot->message_acknowledge) % FRAME_TIMES_COD1]
        .acknowledged =
        conn.bot ? now : server.late_packet_time.value_or(now);
    // Each command is stamped with the count of the message that brought it. When the queue passes
    // its limit, the oldest commands fall out first.
    for (const brov::cod1::UserCmdCod1& cmd : usercmds)
        slot->usercmds.push_back(QueuedUserCmdCod1{cmd, server.slot_counts.packet_count});
    while (slot->usercmds.size() > CLIENT_QUEUE_LIMIT_COD1) slot->usercmds.pop_front();
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The first word and what follows the character that ends it.
struct CommandSplit {
    // Both parts are views into the caller's text, which must outlive them.
    std::string_view word;
    std::string_view rest;
};

CommandSplit split_command(std::string_view text) {
    text = trim_white_space_start(text);
    std::size_t end = 0;
    while (end < text.size() && !is_space(text[end])) ++end;
    // Exactly one separator is removed: "tell 3 hi" gives "tell" and "3 hi", while a second space
    // after the word stays in the rest.
    return {text.substr(0, end), end < text.size() ? text.substr(end + 1) : std::string_view{}};
}

bool flood_exempt(std::string_view text) {
    const std::string_view trimmed = trim_white_space_start(text);
    // The space belongs to the test, so "score 1" is exempt and a bare "score" is not. Exempt
    // commands neither wait for the flood time nor move it.
    return trimmed.starts_with("team ") || trimmed.starts_with("score ") || trimmed.starts_with("mr ");
}

// The words that keep a connection going: they run even when flood-limited.
bool runs_when_flooded(std::string_view word) {
    constexpr std::string_view WORDS[] = {"cp",       "vdr",    "wwwdl",    "nextdl",    "stopdl",
                                          "donedl",   "userinfo", "download", "retransdl", "disconnect"};
    return std::find(std::begin(WORDS), std::end(WORDS), word) != std::end(WORDS);
}

std::optional<std::uint32_t> parse_u32_strict(std::string_view word) {
    std::uint32_t value = 0;
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value);
    // The whole word must be a number: "3" passes, while "3x", "-1", an empty word and a value
    // beyond 32 bits give nothing.
    if (word.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// At most `limit` characters of UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t limit) {
    std::size_t pos = 0;
    // Steps by code point and not by byte, so the cut does not split a character.
    for (std::size_t n = 0; n < limit && pos < text.size(); ++n) (void)next_code_point(text, pos);
    return text.substr(0, pos);
}

std::string_view strip_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return text;
}

game::level::LevelState* level_state(ServerStateCod1& server) {
    // Null while no level is loaded or it has no state; every caller has its own answer to that.
    return server.level && server.level->state ? server.level->state.get() : nullptr;
}

// A script context over the level's queues; what the commands queue on it
// is released with it.
struct LevelCtx {
    explicit LevelCtx(game::script::Level& level)
        : ctx(level.vm.atoms(), level.vm.heap(), notifies, calls, level.vm.level(), level.vm.game()) {}
    // The queues come before the context because members are built in this order and its
    // constructor takes them; they are destroyed in reverse, so the context goes first.
    gsc::vm::NotifyQueue notifies;
    gsc::vm::CallQueue calls;
    gsc::vm::ScriptCtx ctx;
};

// Vote and timeout commands are not for a client whose game record says
// its slot is not in the game.
bool game_refuses_client(game::level::LevelState& state, std::size_t slot) {
    const game::host::ClientGameState* record = state.client_record(static_cast<std::uint32_t>(slot));
    // A slot without a record is not refused, only one whose record says free.
    return record != nullptr && record->state == game::host::CLIENT_SLOT_FREE;
}

void send_replies(ServerStateCod1& server, const std::vector<game::commands::CommandReply>& replies) {
    for (const game::commands::CommandReply& reply : replies) {
        if (reply.kind == game::commands::ReplyTo::Client)
            send_server_command_cod1(server, reply.client, reply.text);
        else
            broadcast_server_command_cod1(server, reply.text);
    }
}

std::int32_t game_time(ServerStateCod1& server) {
    game::level::LevelState* state = level_state(server);
    return state != nullptr ? state->level_clock.time : server.server_time;
}

bool protocol_has_squads(std::int32_t protocol) { return protocol == 6 || protocol == 22; }

// The block after the last one a transfer of `size` bytes has.
bool block_past_end(const engine::DownloadStream& stream, std::uint32_t block) {
    // With blocks of 2048 bytes, say, 5000 bytes fill blocks 0 to 2 and this gives 3, so 3 is
    // still allowed and 4 is past the end. An empty file allows only 0.
    const std::uint64_t last = stream.size == 0 ? 0 : (stream.size - 1) / engine::DOWNLOAD_BLOCK_BYTES + 1;
    return block > last;
}

// `Unknown` hands the word on to the next handler, and `Dropped` means the slot must not be
// touched again.
enum class Outcome : std::uint8_t { Ran, Dropped, Unknown };

// Whether the client's last message was not its gamestate, which a finished
// download then sends again.
bool gamestate_not_last(const ServerStateCod1& server, std::size_t index) {
    const engine::ClientNet& net = client_net_cod1(server, index);
    return net.gamestate_message != net.chan.outgoing_sequence - 1;
}

Outcome run_download_word(ServerStateCod1& server, std::size_t index, ClientSlotCod1& slot, std::string_view word,
                          std::string_view rest) {
    const std::int32_t now = server_time_cod1(server);
    if (word == "download") {
        const std::vector<std::string> words = tokenize_command_text(rest);
        // A new request replaces a running one, whose progress is lost.
        slot.download.emplace();
        slot.download->name = std::string(first_chars(words.empty() ? "" : words[0], engine::DOWNLOAD_NAME_CHARS));
    } else if (word == "nextdl") {
        const std::int32_t block = parse_i32_strict(trim_white_space(rest)).value_or(0);
        if (!slot.download) return Outcome::Ran;
        // A number that does not parse counts as block 0, but -1 becomes 4294967295 here, which
        // the check below treats as past the end.
        const auto number = static_cast<std::uint32_t>(block);
        if (slot.download->stream && block_past_end(*slot.download->stream, number)) {
            drop_client_cod1(server, index, "broken download");
            return Outcome::Dropped;
        }
        // A result of 1 ends the transfer, and with it the request.
        if (engine::download_ack_block_cod1(*slot.download, number, now) == 1) slot.download.reset();
    } else if (word == "stopdl") {
        slot.download.reset();
    } else if (word == "donedl") {
        // If the gamestate was the last message sent, the client has it on the way already and no
        // second one is needed.
        if (gamestate_not_last(server, index)) send_gamestate_cod1(server, index);
    } else if (word == "retransdl") {
        const std::int32_t block = parse_i32_strict(trim_white_space(rest)).value_or(0);
        if (slot.download) engine::download_retransmit(slot.download->stream, static_cast<std::uint32_t>(block));
    } else if (word == "wwwdl") {
        const std::vector<std::string> words = tokenize_command_text(rest);
        const std::string file = slot.download ? slot.download->name : std::string();
        const engine::WwwAnswerCod1 answer =
            engine::www_download_ack_cod1(slot.www, words.empty() ? "" : words[0], slot.name, file);
        switch (answer.value) {
            case engine::WwwStepCod1::Acked:
                break;
            case engine::WwwStepCod1::Done:
                slot.download.reset();
                if (gamestate_not_last(server, index)) send_gamestate_cod1(server, index);
                break;
            case engine::WwwStepCod1::FallBack:
                slot.download.reset();
                break;
            case engine::WwwStepCod1::Drop:
                drop_client_cod1(server, index, answer.reason);
                return Outcome::Dropped;
        }
    } else {
        return Outcome::Unknown;
    }
    return Outcome::Ran;
}

Outcome run_word(ServerStateCod1& server, std::size_t index, std::string_view text) {
    // Needs a filled slot, which the caller has checked. The reference is void once a command
    // drops the client.
    ClientSlotCod1& slot = *server.slots[index];
    const auto [word, rest] = split_command(text);
    if (const Outcome outcome = run_download_word(server, index, slot, word, rest); outcome != Outcome::Unknown)
        return outcome;
    const bool uo = server.protocol.number == 22;
    if (word == "userinfo") {
        // The name is taken from the stored userinfo in the next step, so the text is set first,
        // without the quotes around it.
        set_client_userinfo_cod1(client_conn_cod1(server, index), client_net_cod1(server, index), slot,
                                 std::string(strip_quotes(trim_white_space(rest))));
        apply_client_userinfo_cod1(server, index);
    } else if (word == "cp") {
        const fs::PureCheckCod1* check = server.level_side->pure_check();
        const std::vector<std::string> words = tokenize_command_text(text);
        const std::vector<std::string_view> views(words.begin(), words.end());
        // A missing check or an empty list of sums counts as failed. Nobody is dropped here:
        // `check_unpure_client_cod1` does that later, and only on a pure server.
        client_net_cod1(server, index).pure_state =
            check != nullptr && !check->server_sums.empty() && fs::verify_pure_checksums_cod1(views, *check)
                ? engine::PureState::Passed
                : engine::PureState::Failed;
    } else if (word == "vdr") {
        client_net_cod1(server, index).pure_state = engine::PureState::Pending;
    } else if (word == "mr") {
        // An answer that does not parse is passed over; a good one is queued with the message
        // count and not run on the spot.
        if (std::optional<game::commands::MenuResponse> answer = parse_menu_response_cod1(text, server.info.serverinfo_id)) {
            ClientRequestCod1 request;
            request.kind = ClientRequestCod1::Kind::MenuResponse;
            request.menu_index = answer->menu_index;
            request.menu_name = std::move(answer->menu_name);
            request.response = std::move(answer->response);
            push_client_request_cod1(slot, server.slot_counts.packet_count, std::move(request));
        }
    } else if (word == "score") {
        send_server_command_cod1(server, index, scoreboard_message_cod1(server, index));
    } else if (word == "say" || word == "say_team" || (word == "say_squad" && protocol_has_squads(server.protocol.number))) {
        const game::commands::ChatMode mode = word == "say"        ? game::commands::ChatMode::Say
                                              : word == "say_team" ? game::commands::ChatMode::SayTeam
                                                                   : game::commands::ChatMode::SaySquad;
        if (std::optional<std::string> said = join_command_args(rest)) client_say_cod1(server, index, false, 0, mode, *said);
    } else if (word == "tell") {
        const CommandSplit target_word = split_command(rest);
        const std::optional<std::uint32_t> target = parse_u32_strict(target_word.word);
        // A number that is no slot or an empty one ends the command without a reply, and the
        // client stays.
        if (!target || *target >= server.slots.size() || !server.slots[*target]) return Outcome::Ran;
        const std::string said = join_command_args(target_word.rest).value_or("");
        client_tell_log_cod1(server, index, *target, said);
        // Said twice, once to the target and once back to the sender, so both see the line.
        client_say_cod1(server, index, true, *target, game::commands::ChatMode::Tell, said);
        client_say_cod1(server, index, true, index, game::commands::ChatMode::Tell, said);
    } else if (word == "kill") {
        ClientRequestCod1 request;
        request.kind = ClientRequestCod1::Kind::Kill;
        push_client_request_cod1(slot, server.slot_counts.packet_count, std::move(request));
    } else if (word == "vote" || word == "callvote") {
        if (!client_vote_command_cod1(server, index, text)) return Outcome::Dropped;
    } else if (word == "fdc" && uo) {
        if (std::optional<std::int32_t> followed = parse_follow_argument_cod1(rest, server.slots.size()))
            slot.follow_request = FollowRequestCod1{true, *followed, game_time(server)};
        else
            log::debug(CLIENT_MSG_TARGET, "client {}: bad fdc {}", index, rest);
    } else if ((word == "nextvehslot" || word == "prevvehslot") && uo) {
        ClientRequestCod1 request;
        request.kind = ClientRequestCod1::Kind::VehicleSeat;
        request.next_seat = word == "nextvehslot";
        push_client_request_cod1(slot, server.slot_counts.packet_count, std::move(request));
    } else if ((word == "matchtimeout" || word == "matchtimein") && protocol_has_squads(server.protocol.number)) {
        client_timeout_command_cod1(server, index, word == "matchtimein");
    } else if (word == "disconnect") {
        drop_client_cod1(server, index, "EXE_DISCONNECTED");
        return Outcome::Dropped;
    } else {
        log::debug(CLIENT_MSG_TARGET, "client {}: command {} ignored", index, word);
    }
    // Some of the commands above can cost the client its slot without saying so, so the slot
    // itself gives the final answer.
    return live_slot(server, index) != nullptr ? Outcome::Ran : Outcome::Dropped;
}

}  // namespace

bool execute_client_commands_cod1(ServerStateCod1& server, std::size_t index, std::int32_t sequence,
                                  std::string_view text) {
    ClientSlotCod1* slot = live_slot(server, index);
    if (slot == nullptr) return false;
    // The client repeats a command until it is acknowledged, so one that already ran is skipped
    // and counts as handled.
    if (sequence <= slot->last_client_command) return true;
    // Commands must come without a gap: after 7, command 8 runs, and 9 means that 8 is lost for
    // good. The sum is made in 64 bits because + 1 would overflow at the largest sequence.
    if (std::int64_t{sequence} > std::int64_t{slot->last_client_command} + 1) {
        drop_client_cod1(server, index, "EXE_LOSTRELIABLECOMMANDS");
        return false;
    }
    const std::int32_t now = server_time_cod1(server);
    bool flooded = false;
    if (!flood_exempt(text)) {
        if (client_conn_cod1(server, index).state == CS_ACTIVE && now < slot->next_reliable_time) {
            flooded = true;
            log::debug(CLIENT_MSG_TARGET, "client text ignored for {}: {}", slot->name, text);
        }
        // Moved on by refused commands too, so a client that keeps sending faster than the
        // interval stays limited until it pauses.
        slot->next_reliable_time = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) +
                                                             static_cast<std::uint32_t>(CLIENT_COMMAND_INTERVAL_MS));
    }
    if (client_log_active_cod1())
        client_log_command_cod1(now, index, sequence, !flooded, text);
    if (!flooded || runs_when_flooded(split_command(text).word)) {
        if (run_word(server, index, text) == Outcome::Dropped) return false;
    }
    // The command may have emptied the slot, so the pointer from the start is not used again.
    slot = live_slot(server, index);
    if (slot == nullptr) return false;
    // A command refused by the flood limit is recorded as well; otherwise the next one would look
    // like a gap and drop the client.
    slot->last_client_command = sequence;
    slot->last_client_command_text = std::string(text);
    return true;
}

std::optional<std::int32_t> parse_follow_argument_cod1(std::string_view rest, std::size_t slot_count) {
    const std::vector<std::string> words = tokenize_command_text(rest);
    if (words.size() != 1) return std::nullopt;
    // Only the first three characters are read, so "0123" gives 12.
    const std::int32_t value = parse_int_lenient(first_chars(words[0], 3));
    // The slot count itself is allowed: with 64 slots, 0 to 64 pass and 65 does not.
    if (value < 0 || static_cast<std::size_t>(value) > slot_count) return std::nullopt;
    return value;
}

void client_say_cod1(ServerStateCod1& server, std::size_t slot, bool single, std::size_t target,
                     game::commands::ChatMode mode, std::string_view text) {
    game::level::LevelState* state = level_state(server);
    if (state == nullptr) return;
    // The game reads its own view of the clients, so this comes before the chat rules run.
    server.slot_game->sync_client_views(server);
    LevelCtx level_ctx(*server.level);
    const ServerCommandQueue commands =
        game::commands::client_say_command(*state, level_ctx.ctx, static_cast<std::uint32_t>(slot), single,
                                           static_cast<std::uint32_t>(target), mode, text);
    for (const QueuedServerCommand& command : commands) {
        if (command.one_client)
            send_server_command_cod1(server, command.slot, command.text);
        else
            broadcast_server_command_cod1(server, command.text);
    }
}

bool client_vote_command_cod1(ServerStateCod1& server, std::size_t slot, std::string_view text) {
    game::level::LevelState* state = level_state(server);
    // True means the client is still there, not that a vote was cast.
    if (state == nullptr || game_refuses_client(*state, slot)) return true;
    server.slot_game->sync_client_views(server);
    const std::vector<std::string> words = tokenize_command_text(text);
    const std::vector<game::commands::CommandReply> replies = game::script::handle_callvote_command(
        *server.level, static_cast<std::uint32_t>(slot), words, server_time_cod1(server));
    // The exchange empties the field, so a kick is carried out once. It may hit the client that
    // voted, which is why the slot is looked up again for the result.
    if (std::optional<std::uint32_t> kicked =
            std::exchange(state->votes.pending_complaint_kick, std::nullopt))
        drop_client_cod1(server, *kicked, "GAME_KICKEDFROMCOMPLAINTS");
    send_replies(server, replies);
    return live_slot(server, slot) != nullptr;
}

void client_timeout_command_cod1(ServerStateCod1& server, std::size_t slot, bool time_in) {
    game::level::LevelState* state = level_state(server);
    if (state == nullptr || game_refuses_client(*state, slot)) return;
    server.slot_game->sync_client_views(server);
    // Declared outside the block so the replies outlive the script context, whose queues are
    // released before anything is sent.
    std::vector<game::commands::CommandReply> replies;
    {
        LevelCtx level_ctx(*server.level);
        const auto client = static_cast<std::uint32_t>(slot);
        replies = time_in ? game::commands::timein_command(*state, level_ctx.ctx, client, server_time_cod1(server))
                          : game::commands::timeout_command(*state, level_ctx.ctx, client, server_time_cod1(server));
    }
    const std::uint64_t first = game::commands::command_rules(state->rules().profile).timeout_configstring;
    const engine::ConfigStrings& game_table = state->configstrings();
    for (std::uint64_t index = first; index < first + 2; ++index) {
        // The command changes the game's table, and its two neighbouring entries are copied to the
        // server's. An index outside either table is passed over.
        if (index < game_table.table.size() && index < server.configstrings.table.size())
            engine::write_configstring_text(server.configstrings, index, game_table.table[index]);
    }
    // The changed configstrings go out before the replies, so clients have the new texts when a
    // reply arrives.
    send_game_configstring_changes_cod1(server);
    send_replies(server, replies);
}

std::string tell_log_line_cod1(bool short_form, std::size_t sender, std::string_view sender_name,
                               std::size_t target, std::string_view target_name, std::string_view text) {
    // Without this a line feed in the client's text would split the record into two log lines.
    const std::string cleaned = replace_control_chars(text);
    if (short_form) return fmt::format("tell: {} to {}: {}\n", sender_name, target_name, cleaned);
    // Sender 3 "Al" to target 5 "Bo" with "hi" gives "tell;0;3;Al;0;5;Bo;hi", and the short form
    // gives "tell: Al to Bo: hi".
    return fmt::format("tell;0;{};{};0;{};{};{}\n", sender, sender_name, target, target_name, cleaned);
}

void client_tell_log_cod1(ServerStateCod1& server, std::size_t sender, std::size_t target, std::string_view text) {
    game::level::LevelState* state = level_state(server);
    if (state == nullptr) return;
    const auto name_of = [&](std::size_t i) {
        // An index out of range or an empty slot gives an empty name, and the line is still
        // written.
        return i < server.slots.size() && server.slots[i] ? server.slots[i]->name : std::string();
    };
    const bool short_form = game::commands::command_rules(state->rules().profile).short_log_line;
    state->outgoing.game_log.push_back(
        {state->level_clock.time, tell_log_line_cod1(short_form, sender, name_of(sender), target, name_of(target), text)});
}

std::string scoreboard_message_cod1(ServerStateCod1& server, std::size_t) {
    if (game::level::LevelState* state = level_state(server)) {
        // The scoreboard is built from the game's records, so they are brought up to date first.
        sync_game_client_records(server);
        return game::commands::scoreboard_for_client(server.level->vm.atoms(), server.level->vm.heap(), *state);
    }
    // Without a level the rows come from the connections alone, with a ping and a flag for clients
    // still in CS_CONNECTED.
    std::vector<game::commands::ScoreboardRow> rows;
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        if (!server.slots[i]) continue;
        const engine::ClientConn& conn = server.engine.clients[i];
        game::commands::ScoreboardRow row;
        row.client = static_cast<std::uint32_t>(i);
        row.ping = static_cast<std::int32_t>(conn.ping);
        row.flag = conn.state == CS_CONNECTED;
        rows.push_back(row);
    }
    return game::commands::format_scoreboard_rows(rows, 0, 0);
}

std::int32_t uo_small_index_remap(std::int32_t index) {
    // The numbers 0 to 10 stay as they are; beyond them the mapping has gaps. 11 gives 13, 16
    // gives 19, and 19 to 23 move up by one to 20 to 24, while 13, 14, 17, 18, negative numbers
    // and those above 23 give -1.
    if (index >= 0 && index <= 10) return index;
    switch (index) {
        case 11: return 13;
        case 12: return 14;
        case 15: return 16;
        case 16: return 19;
        default: break;
    }
    if (index >= 19 && index <= 23) return index + 1;
    return -1;
}

}  // namespace brov::hosts::cod1
