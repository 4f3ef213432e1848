/*
 * Carries client traffic between the socket and per-slot network state. An incoming datagram is
 * matched to a slot by qport and IP, decoded, and reported as an outcome that
 * `accept_client_packet` then commits. Outgoing, a snapshot is written against an earlier frame
 * from the slot's ring, and the finished message is cut into datagrams: the first is queued, the
 * rest wait for `next_fragment`, and the time of the next snapshot is set. Slot i of `ClientTable`
 * belongs to record i of `host.engine.clients`, so the two must stay equally long.
 */
#include "engine/clients.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "base/byte_cursor.h"
#include "base/internal_error.h"
#include "base/kept_by_revision.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/cvars.h"
#include "engine/oob.h"
#include "net/connectionless.h"

namespace brov::engine {

namespace {

// The bit just above the 16-bit qport. It keeps the key of a used slot from being 0, the value
// that free slots have in the list.
constexpr std::uint64_t KEY_IN_USE = std::uint64_t{1} << 16;

// A record's key in the list. Two keys agree where the qport and the
// family do and, for IPv4, the whole address; the record itself answers
// for the rest of an IPv6 one.
std::uint64_t client_key(std::uint16_t qport, const platform::SocketAddress& address) {
    // Bits 0 to 15 hold the qport, 16 the in-use mark, 24 to 31 the family and 32 to 63 the first
    // four address bytes. The port is left out, so a client whose port changes keeps its key.
    return qport | KEY_IN_USE | std::uint64_t{static_cast<std::uint8_t>(address.family)} << 24 |
           std::uint64_t{ByteCursor::load_u32(address.ip.data())} << 32;
}

// The match of `match_sending_client` (the first slot in use with the
// datagram's qport and the sender's address) over the records themselves.
// It asks for the qport first: it tells the slots apart at one comparison,
// even for clients that share one address.
std::optional<std::size_t> walk_client_records(std::span<const ClientConn> clients,
                                               const platform::SocketAddress& from, std::uint16_t qport) {
    const ClientConn* const first = clients.data();
    const ClientConn* const end = first + clients.size();
    for (const ClientConn* c = first; c != end; ++c) {
        if (c->qport == qport && c->in_use && c->remote.same_ip(from)) return static_cast<std::size_t>(c - first);
    }
    return std::nullopt;
}

// The table's list of keys, built again when it is not the records' own.
const std::vector<std::uint64_t>& current_client_keys(const EngineState& engine, ClientKeyList& list) {
    const std::vector<ClientConn>& clients = engine.clients;
    // The list is reused while revision, record storage and slot count are unchanged. Code that
    // changes a record's qport, IP or `in_use` should change `client_keys_revision` too, or
    // matches fall back to the slower walk.
    if (list.revision == engine.client_keys_revision && list.records == clients.data() &&
        list.keys.size() == clients.size())
        return list.keys;
    const std::size_t count = clients.size();
    // Rounds up to whole 64-bit words: 64 slots need one word, 65 need two.
    list.words = (count + 63) / 64;
    list.keys.assign(count, 0);
    // One row of slot bits for each value of the qport's low byte, so a lookup visits just the
    // slots that share that byte.
    list.by_qport.assign(256 * list.words, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const ClientConn& c = clients[i];
        if (!c.in_use) continue;
        list.keys[i] = client_key(c.qport, c.remote);
        // With 100 slots (two words a row), slot 70 with qport 0x1234 goes to row 0x34 = 52, word
        // 52 * 2 + 1 = 105, bit 6.
        list.by_qport[(c.qport & 0xFFu) * list.words + i / 64] |= std::uint64_t{1} << (i % 64);
    }
    list.revision = engine.client_keys_revision;
    list.records = clients.data();
    return list.keys;
}

// The match through the table's list of keys: the first slot it names
// whose record answers. Where the record does not (the list is behind it)
// or the list names none, the records themselves answer, and a list found
// behind is built again at the next match.
std::optional<std::size_t> match_client(const EngineState& engine, ClientKeyList& list,
                                        const platform::SocketAddress& from, std::uint16_t qport) {
    const std::vector<std::uint64_t>& keys = current_client_keys(engine, list);
    const std::uint64_t wanted = client_key(qport, from);
    const std::uint64_t* const candidates = list.by_qport.data() + (qport & 0xFFu) * list.words;
    for (std::size_t word = 0; word < list.words; ++word) {
        // `bits & (bits - 1)` clears the lowest set bit, and the lowest is taken first, so slots
        // are tried in ascending order as in the walk over the records.
        for (std::uint64_t bits = candidates[word]; bits != 0; bits &= bits - 1) {
            const std::size_t i = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            // The row agrees in the low byte of the qport alone; the full key rules out the others
            // without touching the client records.
            if (keys[i] != wanted) continue;
            const ClientConn& c = engine.clients[i];
            if (c.qport == qport && c.in_use && c.remote.same_ip(from)) return i;
            list.revision.reset();
            return walk_client_records(engine.clients, from, qport);
        }
    }
    // Reached for unknown senders too, which therefore cost a walk over the whole table. A hit
    // here proves that the list lacked a live client.
    std::optional<std::size_t> found = walk_client_records(engine.clients, from, qport);
    if (found) list.revision.reset();
    return found;
}

// Finds the slot, readies the decoding key, decodes, then checks the two acknowledges. The early
// `return out` paths hand back the outcome in its initial state, while `NoClient` is kept for
// senders without a slot.
ClientPacketOutcome find_client_receive(ServerHost& host, ClientTable& table, const platform::SocketAddress& from,
                                        std::span<const std::uint8_t> bytes) {
    ClientPacketOutcome out;
    // Six bytes are the least that hold the qport, which is read from bytes 4 and 5.
    if (bytes.size() <= 5) return out;
    if (host.engine.clients.empty()) return ClientPacketOutcome{PacketKind::NoClient, {}, 0};
    const std::uint16_t qport = ByteCursor::load_u16(bytes.data() + 4);
    const std::optional<std::size_t> slot = match_client(host.engine, table.keys, from, qport);
    if (!slot) return ClientPacketOutcome{PacketKind::NoClient, {}, 0};
    ClientNet& net = brov::at(table.slots, *slot);
    // Guards the four-byte read at offset 11. This step must come before `netchan_receive`, which
    // works on the channel whose command entry is set here.
    if (bytes.size() >= net::NETCHAN_CLIENT_HEADER) {
        // The client scrambles with the command it acknowledges. Its text is
        // copied only when the acknowledge or the ring changed since the last
        // copy: the entry holds it otherwise.
        auto ack = static_cast<std::int32_t>(ByteCursor::load_u32(bytes.data() + 11));
        if (net.keyed_acknowledge != ack || net.keyed_revision != net.ring.revision) {
            // The mask acts as a modulo as long as the ring's length is a power of two: with 128
            // entries, acknowledge 130 selects entry 2. The unsigned cast keeps the index in range
            // for a negative value from the wire.
            std::size_t entry = static_cast<std::uint32_t>(ack) & (net.chan.reliable_commands.size() - 1);
            net.chan.reliable_commands[entry] = net.ring.text(ack);
            net.keyed_acknowledge = ack;
            net.keyed_revision = net.ring.revision;
        }
    }
    std::optional<net::NetchanPacket> packet = net::netchan_receive(net.chan, bytes);
    if (!packet) return out;
    // `outgoing_sequence` is the number the next message will get, so a client cannot have seen it
    // yet: at 50, acknowledges 0 to 49 pass.
    if (packet->message_acknowledge < 0 || packet->message_acknowledge >= net.chan.outgoing_sequence) return out;
    // The client is a whole ring or more behind, so commands it still needs have been overwritten.
    // With a ring of 128 and sequence 200, acknowledge 72 is refused and 73 passes. The 64-bit
    // subtraction cannot overflow on a hostile acknowledge.
    if (std::int64_t{net.ring.sequence} - packet->reliable_acknowledge >= net.ring.size()) {
        net.ring.acknowledge = net.ring.sequence;
        std::uint32_t gap = static_cast<std::uint32_t>(packet->sequence) -
                            static_cast<std::uint32_t>(net.chan.incoming_sequence);
        // The difference is unsigned, so a packet behind the stored sequence gives a huge gap and
        // fails the same test as one too far ahead. From 10 to 13 the gap is 3 and two packets
        // count as dropped.
        if (gap < 33) {
            net.chan.dropped_packets = static_cast<std::int32_t>(gap) - 1;
            net.chan.incoming_sequence = packet->sequence;
        }
        return out;
    }
    // This path does not itself store the new sequence or acknowledge; `accept_client_packet` does
    // so from the outcome.
    out.kind = PacketKind::Accepted;
    out.packet = std::move(*packet);
    out.slot = *slot;
    return out;
}

// Payload bytes for the rate: 4 header bytes come off a lone datagram, 10 off each of several.
// Sizes 1310 and 210 give 1300 + 200 = 1500. The `min` keeps a shorter datagram from wrapping
// below zero.
std::size_t rate_size(std::span<const std::vector<std::uint8_t>> datagrams) {
    if (datagrams.size() == 1) return datagrams.front().size() - std::min<std::size_t>(4, datagrams.front().size());
    std::size_t total = 0;
    for (const auto& d : datagrams) total += d.size() - std::min<std::size_t>(10, d.size());
    return total;
}

// Milliseconds that `size` bytes take at `rate` bytes a second, with 48 bytes added: 1000 bytes at
// 5000 give 1048000 / 5000 = 209. The cap of 1500 bounds the product at 1548000, well inside 32
// bits, and a rate below 2 divides by 1.
std::int32_t rate_msec(std::size_t size, std::int32_t rate) {
    std::uint32_t bytes = static_cast<std::uint32_t>(std::min<std::size_t>(size, 1500));
    std::uint32_t divisor = rate < 2 ? 1u : static_cast<std::uint32_t>(rate);
    return static_cast<std::int32_t>((bytes * 1000u + 48000u) / divisor);
}

template <GameKind G>
void apply_client_rate(ServerHost& host, ClientTable& table, std::size_t slot, const net::MsgBuf& message,
                       std::optional<std::uint32_t> acknowledge = std::nullopt) {
    ClientConn& conn = brov::at(host.engine.clients, slot);
    if (!conn.in_use) return;
    ClientNet& net = brov::at(table.slots, slot);
    // Read before the message is finished, since that step works on the channel and may advance
    // the sequence.
    const std::int32_t sent_before = net.chan.outgoing_sequence;
    const auto ack = acknowledge.value_or(static_cast<std::uint32_t>(net.chan.incoming_sequence));
    const typename GameTraits<G>::HuffmanCode* code = message_code<G>(host.engine.huffman);
    if (!code) internal_error(GameTraits<G>::NO_CODE);
    // CoD2 writes into lists kept from earlier messages of the thread; each
    // list sent away since (the first datagram, and the fragments after it
    // of a message as long as an earlier one) is replaced by one that an
    // earlier send left in `spare_bytes`, so that a frame's messages
    // allocate no datagram lists.
    std::vector<std::vector<std::uint8_t>> made;
    std::span<std::vector<std::uint8_t>> datagrams;
    if constexpr (G == GameKind::Cod2) {
        thread_local std::vector<std::vector<std::uint8_t>> kept;
        if (kept.empty()) kept.emplace_back();
        for (std::vector<std::uint8_t>& list : kept) {
            if (host.spare_bytes.empty()) break;
            // A list that still has storage was not sent away and can be written into again; just
            // the emptied ones take a spare.
            if (list.capacity() != 0) continue;
            list = std::move(host.spare_bytes.back());
            host.spare_bytes.pop_back();
        }
        const std::size_t count =
            GameTraits<G>::finish_message_into(net.chan, ack, message.bytes, *code, kept);
        // `kept` may hold more lists than this message filled, left from a longer one, so just the
        // first `count` belong to it.
        datagrams = std::span(kept).first(count);
    } else {
        made = GameTraits<G>::finish_message(net.chan, ack, message.bytes, *code);
        datagrams = made;
    }
    if (datagrams.empty()) internal_error("a netchan transmit without a datagram");
    const std::size_t size = rate_size(datagrams);
    const std::int32_t now = host.server_time;
    bool scheduled = false;
    if constexpr (G == GameKind::Cod4) {
        // The backoff starts when an active client's last usable snapshot is 29 or more messages
        // old: at sequence 100, a delta message of 71 or lower.
        if (conn.state == ConnState::Active && net.delta_message >= 0 &&
            std::int64_t{sent_before} - net.delta_message >= 29) {
            table.backoff_state = table.backoff_state * 214013u + 2531011u;
            // Keeps the top 15 bits of the state, so r lies between 0 and 32767.
            std::uint32_t r = table.backoff_state >> 17;
            // Scales r to 0 up to 2^exponent - 1 intervals: r = 20000 with exponent 3 gives 160000
            // >> 15 = 4. Exponent 0 gives 0, so the first backoff is due at once; at the cap of 8
            // the wait can reach 255 intervals.
            std::uint64_t steps = (std::uint64_t{r} << net.backoff_exponent) >> 15;
            net.next_snapshot_time = static_cast<std::int32_t>(
                static_cast<std::int64_t>(now) + static_cast<std::int64_t>(steps) * net.snapshot_interval);
            net.backoff_exponent = static_cast<std::uint8_t>(std::min(net.backoff_exponent + 1, 8));
            scheduled = true;
        } else {
            net.backoff_exponent = 0;
        }
    }
    if (!scheduled) {
        if (conn.lan) {
            // A time already past, so a LAN client is not held back by its rate or its interval.
            net.next_snapshot_time = now - 1;
        } else {
            std::int32_t ms = rate_msec(size, capped_rate(host, net.rate));
            // Remembered for `snapshot_flags`, which reports it in a later snapshot. With an
            // interval of 50 ms and 209 ms of sending time it is set, and the next snapshot is due
            // after 209 ms.
            net.rate_delayed = ms >= net.snapshot_interval;
            std::int32_t next = now + std::max(ms, net.snapshot_interval);
            // A client that is still connecting and not downloading gets at most about one message
            // a second.
            if (conn.state != ConnState::Active && !net.downloading) next = std::max(next, now + 1000);
            net.next_snapshot_time = next;
        }
    }
    // The datagrams are moved away from here on, so their sizes had to be counted before.
    host.outgoing.push_back(OutgoingPacket{conn.remote, std::move(datagrams.front())});
    // Fragments of an earlier message that were still waiting are discarded; the new message takes
    // their place.
    net.pending_fragments.clear();
    for (std::size_t i = 1; i < datagrams.size(); ++i) net.pending_fragments.push_back(std::move(datagrams[i]));
}

std::optional<OutgoingPacket> next_fragment(ServerHost& host, ClientTable& table, std::size_t slot) {
    const ClientConn& conn = brov::at(host.engine.clients, slot);
    ClientNet& net = brov::at(table.slots, slot);
    if (!conn.in_use || net.pending_fragments.empty()) return std::nullopt;
    std::vector<std::uint8_t> front = std::move(net.pending_fragments.front());
    net.pending_fragments.pop_front();
    // Counts this fragment and those still waiting, so the next snapshot moves back with each one
    // sent. `rate_msec` caps the sum at 1500 bytes, so a long queue does not add more wait per
    // step.
    std::size_t remaining = front.size() - std::min<std::size_t>(10, front.size());
    for (const auto& d : net.pending_fragments) remaining += d.size() - std::min<std::size_t>(10, d.size());
    net.next_snapshot_time = host.server_time + rate_msec(remaining, capped_rate(host, net.rate));
    return OutgoingPacket{conn.remote, std::move(front)};
}

// Averages the samples that were acknowledged: sent 1000, acknowledged 1050 and sent 1050,
// acknowledged 1120 give (50 + 70) / 2 = 60. Without such a sample the result is `PING_NONE`,
// which is also the upper limit.
std::int32_t mean_ping(const ClientNet& net) {
    std::int32_t total = 0;
    std::int32_t count = 0;
    for (const PingSample& s : net.ping_samples) {
        if (s.acknowledged <= 0) continue;
        total = static_cast<std::int32_t>(static_cast<std::uint32_t>(total) +
                                          static_cast<std::uint32_t>(s.acknowledged - s.sent));
        ++count;
    }
    if (count == 0) return PING_NONE;
    return std::min(total / count, PING_NONE);
}

void add_server_command(ServerHost& host, ClientTable& table, std::size_t slot, std::string_view text, bool cod4) {
    // An unknown slot is ignored here, and the check must precede the unchecked indexing below.
    if (slot >= host.engine.clients.size() || slot >= table.slots.size()) return;
    const ClientConn& conn = host.engine.clients[slot];
    ClientNet& net = table.slots[slot];
    if (!conn.in_use) return;
    if (!cod4 && net.test_client) return;
    log::trace(CONN_TARGET, "to client {}: {:?}", slot, text);
    bool keep = cod4 ? keep_command_cod4(text) : keep_command_cod2(text);
    AddOutcome outcome = add_reliable_command(POLICY_COD2_COD4, net.ring, conn.state == ConnState::Active, text, keep);
    // The hook may change the client's record, so nothing below uses `conn` or `net` after it.
    if (outcome == AddOutcome::Overflow && table.hooks.drop) table.hooks.drop(slot, "EXE_SERVERCOMMANDOVERFLOW");
}

}  // namespace

ClientTable new_client_table(std::size_t count, const net::NetchanConfig& config) {
    ClientTable table;
    table.slots.assign(count, ClientNet(config));
    return table;
}

ClientPacketOutcome find_client_receive_cod2(ServerHost& host, ClientTable& table, const platform::SocketAddress& from,
                                             std::span<const std::uint8_t> bytes) {
    return find_client_receive(host, table, from, bytes);
}

ClientPacketOutcome find_client_receive_cod4(ServerHost& host, ClientTable& table, const platform::SocketAddress& from,
                                             std::span<const std::uint8_t> bytes) {
    return find_client_receive(host, table, from, bytes);
}

void accept_client_packet(ServerHost& host, ClientTable& table, const ClientPacketOutcome& outcome,
                          const platform::SocketAddress& from) {
    if (outcome.kind != PacketKind::Accepted) return;
    ClientConn& conn = brov::at(host.engine.clients, outcome.slot);
    ClientNet& net = brov::at(table.slots, outcome.slot);
    // Must run before the stored sequence is replaced: from 10 to 13 gives 2 dropped packets.
    // Unsigned arithmetic keeps a wrap well defined.
    net.chan.dropped_packets = static_cast<std::int32_t>(static_cast<std::uint32_t>(outcome.packet.sequence) -
                                                         static_cast<std::uint32_t>(net.chan.incoming_sequence) - 1u);
    net.chan.incoming_sequence = outcome.packet.sequence;
    // The slot was matched by IP, so this changes at most the port, and the key list stays valid
    // without a new revision.
    conn.remote = from;
    net.ring.acknowledge = outcome.packet.reliable_acknowledge;
}

void answer_unknown_client_cod2(ServerHost& host, const platform::SocketAddress& from) {
    host.send(from, make_oob_packet_cod2("disconnect"));
}

// Adds to the caller's flags: 1 when the last rate step was slower than the interval, 2 while the
// client has not yet been seen active. `was_active` is not cleared here, so a client that leaves
// the active state does not get 2 again.
std::uint8_t snapshot_flags(ClientNet& net, ConnState state, std::uint8_t flags) {
    if (net.rate_delayed) flags |= 1;
    if (state == ConnState::Active) {
        net.was_active = true;
    } else if (!net.was_active) {
        flags |= 2;
    }
    return flags;
}

namespace {

// Writes the snapshot against its delta base; the sequence of the message
// it goes out in, under which the caller stores it.
template <GameKind G>
std::int32_t write_snapshot_part(net::MsgBuf& msg, const ClientConn& conn, ClientNet& net,
                                 const typename GameTraits<G>::Frame& snapshot, std::uint8_t flags,
                                 const typename GameTraits<G>::SnapshotWriter& writer) {
    const std::int32_t n = net.chan.outgoing_sequence;
    const std::int32_t d = net.delta_message;
    // A null base makes a snapshot without a delta, marked by a count of 0. Otherwise the count is
    // the distance back to the base: n = 300 and d = 297 give 3.
    const auto* base = frame_ring<G>(net).delta_base(conn.state, n, d, net.gamestate_message);
    const auto delta_count = base ? static_cast<std::uint8_t>(static_cast<std::uint32_t>(n) - static_cast<std::uint32_t>(d))
                                  : std::uint8_t{0};
    GameTraits<G>::write_snapshot(msg, base, delta_count, snapshot_flags(net, conn.state, flags), snapshot, writer);
    return n;
}

}  // namespace

template <GameKind G>
void write_client_message(net::MsgBuf& msg, const ClientConn& conn, ClientNet& net,
                          const typename GameTraits<G>::Frame& snapshot, std::uint8_t flags,
                          const typename GameTraits<G>::SnapshotWriter& writer) {
    // The argument is evaluated first, so the snapshot is written before `store` changes the ring
    // that its delta base points into.
    frame_ring<G>(net).store(write_snapshot_part<G>(msg, conn, net, snapshot, flags, writer), snapshot);
}

template <GameKind G>
typename GameTraits<G>::Frame& frame_to_build(ClientNet& net) {
    // The caller fills this frame in place and then calls `write_built_client_message`. Both find
    // it by `outgoing_sequence`, so no message may go out on the channel in between.
    return frame_ring<G>(net).building(net.chan.outgoing_sequence);
}

template <GameKind G>
void write_built_client_message(net::MsgBuf& msg, const ClientConn& conn, ClientNet& net, std::uint8_t flags,
                                const typename GameTraits<G>::SnapshotWriter& writer) {
    auto& ring = frame_ring<G>(net);
    const std::int32_t n = net.chan.outgoing_sequence;
    // The frame is marked built after the write, under the number of the message that carries it.
    ring.mark_built(write_snapshot_part<G>(msg, conn, net, ring.slot_frame(n), flags, writer));
}

// The templates are defined in this source file, so a use elsewhere needs its instantiation here;
// CoD4 has one for `write_client_message` alone.
template void write_client_message<GameKind::Cod2>(net::MsgBuf&, const ClientConn&, ClientNet&,
                                                   const cod2::SnapshotFrame&, std::uint8_t,
                                                   const SnapshotWriterCod2&);
template cod2::SnapshotFrame& frame_to_build<GameKind::Cod2>(ClientNet&);
template void write_built_client_message<GameKind::Cod2>(net::MsgBuf&, const ClientConn&, ClientNet&, std::uint8_t,
                                                         const SnapshotWriterCod2&);
template void write_client_message<GameKind::Cod4>(net::MsgBuf&, const ClientConn&, ClientNet&,
                                                   const cod4::SnapshotFrameCod4&, std::uint8_t,
                                                   const SnapshotWriterCod4&);

std::int32_t capped_rate(const ServerHost& host, std::int32_t rate) {
    // Read for every message and fragment of every client, and the store
    // changes seldom: the value is kept with the store's revision.
    const std::int32_t max_rate = kept_by_revision(host.cvars, [](const CvarStore& cvars) {
        static const std::string folded = fold_name("sv_maxRate");
        const auto found = cvars.storage().find(folded);
        return parse_int_lenient(found != cvars.storage().end() ? std::string_view(found->second.value) : "0");
    });
    // Zero means no cap, and another value below 1000 counts as 1000: rate 25000 under a cap of
    // 500 becomes 1000.
    if (max_rate != 0) rate = std::min(rate, std::max(max_rate, 1000));
    return rate < 2 ? 1 : rate;
}

void apply_client_rate_cod2(ServerHost& host, ClientTable& table, std::size_t slot, const net::MsgBuf& message) {
    apply_client_rate<GameKind::Cod2>(host, table, slot, message);
}

void apply_client_rate_cod4(ServerHost& host, ClientTable& table, std::size_t slot, const net::MsgBuf& message) {
    apply_client_rate<GameKind::Cod4>(host, table, slot, message);
}

void apply_client_rate_cod4(ServerHost& host, ClientTable& table, std::size_t slot, const net::MsgBuf& message,
                            std::uint32_t acknowledge) {
    apply_client_rate<GameKind::Cod4>(host, table, slot, message, acknowledge);
}

std::optional<OutgoingPacket> next_fragment_cod2(ServerHost& host, ClientTable& table, std::size_t slot) {
    return next_fragment(host, table, slot);
}

std::optional<OutgoingPacket> next_fragment_cod4(ServerHost& host, ClientTable& table, std::size_t slot) {
    return next_fragment(host, table, slot);
}

void calc_pings_cod2(ServerHost& host, ClientTable& table) {
    for (std::size_t i = 0; i < host.engine.clients.size(); ++i) {
        ClientConn& conn = host.engine.clients[i];
        if (!conn.in_use) continue;
        // Bots get `PING_NONE` here, while the CoD4 variant gives them 0.
        conn.ping = conn.bot || conn.state != ConnState::Active ? PING_NONE : mean_ping(brov::at(table.slots, i));
    }
}

void calc_pings_cod4(ServerHost& host, ClientTable& table) {
    for (std::size_t i = 0; i < host.engine.clients.size(); ++i) {
        ClientConn& conn = host.engine.clients[i];
        if (!conn.in_use) continue;
        if (conn.bot) {
            conn.ping = 0;
        } else {
            conn.ping = conn.state != ConnState::Active ? PING_NONE : mean_ping(brov::at(table.slots, i));
        }
    }
}

void add_server_command_cod2(ServerHost& host, ClientTable& table, std::size_t slot, std::string_view text) {
    add_server_command(host, table, slot, text, false);
}

void add_server_command_cod4(ServerHost& host, ClientTable& table, std::size_t slot, std::string_view text) {
    add_server_command(host, table, slot, text, true);
}

void broadcast_command_cod2(ServerHost& host, ClientTable& table, std::string_view text) {
    for (std::size_t i = 0; i < host.engine.clients.size(); ++i) {
        const ClientConn& c = host.engine.clients[i];
        // Relies on the order of `ConnState`: `Primed` and the states after it receive the
        // broadcast.
        if (c.in_use && c.state >= ConnState::Primed) add_server_command_cod2(host, table, i, text);
    }
}

void broadcast_command_cod4(ServerHost& host, ClientTable& table, std::string_view text) {
    for (std::size_t i = 0; i < host.engine.clients.size(); ++i) {
        const ClientConn& c = host.engine.clients[i];
        if (c.in_use && c.state >= ConnState::Primed) add_server_command_cod4(host, table, i, text);
    }
}

RateSnaps read_rate_snaps_userinfo(std::string_view userinfo, bool lan, std::int32_t dedicated) {
    RateSnaps out;
    if (lan && dedicated != 2) {
        out.rate = 99999;
    } else {
        std::string_view rate = net::info_value_for_key(userinfo, "rate").value_or(std::string_view());
        // A missing and an empty rate both give 5000; a number is held within 1000 to 90000, so
        // "200" becomes 1000.
        out.rate = rate.empty() ? 5000 : std::clamp(parse_int_lenient(rate), 1000, 90000);
    }
    if (std::optional<std::string_view> snaps = net::info_value_for_key(userinfo, "snaps")) {
        // Snapshots a second become milliseconds between them: 20 gives 50, 30 gives 33, and 0 is
        // raised to 1 and gives 1000. The lower bound also prevents a division by zero. Without
        // the key the struct's default stays.
        out.snapshot_interval = 1000 / std::clamp(parse_int_lenient(*snaps), 1, 30);
    }
    out.www_download =
        parse_int_lenient(net::info_value_for_key(userinfo, "cl_wwwDownload").value_or(std::string_view())) != 0;
    return out;
}

}  // namespace brov::engine
