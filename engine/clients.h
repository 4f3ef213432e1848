#pragma once
// The per-client network service of CoD2 and CoD4: matching a connected
// datagram to its connection through the netchan, the snapshot delta base and
// frame ring, finishing and pacing a client's message by its rate (with the
// CoD4 backoff for a client that stops acknowledging), queued fragments one
// per frame, pings, and queuing reliable commands for one client or for all.
//
// The network half of a connection (`ClientNet`) sits beside the front
// door's `ClientConn` of the same slot, in a `ClientTable` the game's server
// record keeps next to its `ServerHost`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/internal_error.h"
#include "cod2/net/delta.h"
#include "cod4/net/wire.h"
#include "engine/game.h"
#include "engine/game_traits.h"
#include "engine/records.h"
#include "engine/reliable.h"
#include "net/msg.h"
#include "net/netchan.h"

namespace brov::engine {

inline constexpr std::string_view CONN_TARGET = "brov_server::engine::conn";

inline constexpr std::size_t PING_SAMPLES = 32;
inline constexpr std::size_t FRAME_RING = 32;
inline constexpr std::int32_t PING_NONE = 999;

struct PingSample {
    std::int32_t sent = 0;
    std::int32_t acknowledged = 0;  // 0 or below: not acknowledged
};

// The stored snapshots of the last 32 messages. The slots are allocated at
// the first store. `frames` is written only through the ring's calls.
template <typename Frame>
struct FrameRing {
    std::vector<std::optional<std::pair<std::int32_t, Frame>>> frames;

    // The delta base of message `n` for a client in `state` whose last
    // acknowledged snapshot is `d`: only an active client, d above 0 and the
    // gamestate message, at most 28 messages back, and the frame still there.
    const Frame* delta_base(ConnState state, std::int32_t n, std::int32_t d, std::int32_t gamestate) const {
        if (state != ConnState::Active || d <= 0 || d <= gamestate || std::int64_t{n} - d > 28) return nullptr;
        const std::size_t i = static_cast<std::uint32_t>(d) % FRAME_RING;
        if (numbers_[i] != d) return nullptr;
        return &frames[i]->second;
    }
    // Assigns into the slot in place: the player state is copied once and the
    // slot's entity and client lists keep their storage from frame to frame.
    void store(std::int32_t n, const Frame& frame) {
        if (frames.empty()) frames.resize(FRAME_RING);
        const std::size_t i = static_cast<std::uint32_t>(n) % FRAME_RING;
        auto& slot = frames[i];
        if (numbers_[i] == NEVER) {
            slot.emplace(n, frame);
        } else {
            slot->first = n;
            slot->second = frame;
        }
        numbers_[i] = n;
    }
    // The slot message `n` goes to, for its frame to be built there over
    // the frame 32 messages back (no delta base is that far back), keeping
    // that frame's storage. Until `mark_built` it is the frame of no message.
    Frame& building(std::int32_t n) {
        if (frames.empty()) frames.resize(FRAME_RING);
        const std::size_t i = static_cast<std::uint32_t>(n) % FRAME_RING;
        auto& slot = frames[i];
        if (numbers_[i] == NEVER) slot.emplace();
        slot->first = NOT_BUILT;
        numbers_[i] = NOT_BUILT;
        return slot->second;
    }
    // The frame of message `n`'s slot, whichever message it holds; a slot
    // never stored or begun is the internal error "a message written from a
    // frame never built".
    const Frame& slot_frame(std::int32_t n) const {
        const std::size_t i = static_cast<std::uint32_t>(n) % FRAME_RING;
        if (numbers_[i] == NEVER) internal_error("a message written from a frame never built");
        return frames[i]->second;
    }
    // The frame `building(n)` returned is message `n`'s.
    void mark_built(std::int32_t n) {
        const std::size_t i = static_cast<std::uint32_t>(n) % FRAME_RING;
        if (numbers_[i] == NEVER) internal_error("a frame marked built that was never begun");
        frames[i]->first = n;
        numbers_[i] = n;
    }

private:
    // No delta base is at or below 0.
    static constexpr std::int32_t NOT_BUILT = -1;
    // The number of a slot that holds no frame.
    static constexpr std::int32_t NEVER = INT32_MIN;
    // Each slot's message as `frames` holds it (`NEVER` for an empty slot),
    // kept apart: a slot's frame spans a few pages that the frames around it
    // leave cold, and the delta base and the frame to build are found
    // without reading the frame, whose last line, where the optional says
    // it holds one, a snapshot never reads otherwise.
    std::array<std::int32_t, FRAME_RING> numbers_ = [] {
        std::array<std::int32_t, FRAME_RING> numbers{};
        numbers.fill(NEVER);
        return numbers;
    }();
};

// The point `seconds` before `now` (milliseconds), in 64 bits so that a
// time-out setting of any size forms no overflow.
constexpr std::int64_t seconds_before(std::int32_t now, std::int32_t seconds) {
    return std::int64_t{now} - std::int64_t{seconds} * 1000;
}

// The fragments of a client's last message still to send, first to last: a
// list that keeps its room, where a double-ended queue would take and free a
// block of room every few fragments.
class FragmentQueue {
public:
    bool empty() const { return head_ == items_.size(); }
    std::size_t size() const { return items_.size() - head_; }
    std::vector<std::uint8_t>& front() { return items_.at(head_); }
    void pop_front() {
        if (empty()) internal_error("a fragment taken from an empty queue");
        ++head_;
        if (empty()) clear();
    }
    void push_back(std::vector<std::uint8_t> bytes) { items_.push_back(std::move(bytes)); }
    void clear() {
        items_.clear();
        head_ = 0;
    }
    auto begin() const { return items_.begin() + static_cast<std::ptrdiff_t>(head_); }
    auto end() const { return items_.end(); }
    auto begin() { return items_.begin() + static_cast<std::ptrdiff_t>(head_); }
    auto end() { return items_.end(); }

private:
    std::vector<std::vector<std::uint8_t>> items_;
    std::size_t head_ = 0;
};

// The network state of one connected client.
struct ClientNet {
    explicit ClientNet(const net::NetchanConfig& config = net::NETCHAN_COD2, std::uint32_t challenge = 0,
                       std::uint16_t qport = 0)
        : chan(config, challenge, qport) {}

    net::Netchan chan;
    ReliableCommandRing ring;
    // The reliable acknowledge whose command text the netchan took last, and
    // the ring's revision then (no acknowledge before the first datagram):
    // while both stand, the netchan's entry already holds that text.
    std::optional<std::int32_t> keyed_acknowledge;
    std::uint64_t keyed_revision = 0;
    // CoD1 and CoD2: the command hash its usercmd key takes from the
    // reliable command at `hashed_acknowledge` (each game's own hash of the
    // text), and the ring's revision when it was taken (none before the
    // first): while both stand, the text it came from is the same, and so
    // is the hash.
    std::optional<std::int32_t> hashed_acknowledge;
    std::uint64_t hashed_revision = 0;
    std::uint32_t acknowledged_hash = 0;
    std::int32_t rate = 25000;
    std::int32_t snapshot_interval = 50;
    std::int32_t next_snapshot_time = 0;
    bool rate_delayed = false;
    bool was_active = false;
    bool downloading = false;
    bool test_client = false;  // CoD2
    FragmentQueue pending_fragments;
    // In the room left before the samples' line, beside the fragments and
    // the rate's fields, which every frame's send step reads as well: each
    // client datagram writes the delta message and reads the pure state,
    // and each snapshot reads the delta message.
    std::int32_t gamestate_message = -1;
    std::int32_t delta_message = -1;
    std::uint8_t backoff_exponent = 0;  // CoD4, 0 to 8
    PureState pure_state = PureState::Pending;
    // Every frame's ping reads all the samples of every client: on a line
    // boundary they fill four cache lines rather than five.
    alignas(64) std::array<PingSample, PING_SAMPLES> ping_samples{};
    // The frame ring of the client's game; none before its first message.
    std::variant<std::monostate, FrameRing<cod2::SnapshotFrame>, FrameRing<cod4::SnapshotFrameCod4>> frames;
};

// The client's frame ring of game `G`, made at the first use; a client that
// holds another game's ring is an internal error.
template <GameKind G>
FrameRing<typename GameTraits<G>::Frame>& frame_ring(ClientNet& net) {
    using Ring = FrameRing<typename GameTraits<G>::Frame>;
    if (std::holds_alternative<std::monostate>(net.frames)) net.frames.template emplace<Ring>();
    Ring* ring = std::get_if<Ring>(&net.frames);
    if (!ring) internal_error("a client's frames of another game");
    return *ring;
}

// The game-side operations the network service calls back.
struct ClientHooks {
    // Drops a client (CoD2 `cod2_drop_client`, CoD4 `drop_client_cod4`).
    std::function<void(std::size_t slot, std::string_view reason)> drop;
};

// The key of every client record that the match of a connected datagram
// reads, as the records stood when the list was last built, in one small
// block: the records are large and far apart, and a walk over them reads a
// line of each record ahead of the sender's. The list only guides the
// match, which checks its answer against the record and walks the records
// themselves where the list is found behind or knows no sender. It is
// built again once the records' revision (`renew_client_keys`) is not the
// one it was built at, or the records were moved or resized.
struct ClientKeyList {
    // Per record: the qport in bits 0 to 15, bit 16 for a record in use,
    // the address family in bits 24 to 31 and the first four address bytes
    // in the high half; 0 for a free record.
    std::vector<std::uint64_t> keys;
    // By the qport's low byte, the records in use with such a qport, one
    // bit a record in `words` words a byte value, so that the match tries
    // only those, lowest record first.
    std::vector<std::uint64_t> by_qport;
    std::size_t words = 0;
    // The records' revision the list was built at; none before the first
    // build and once the list was found behind.
    std::optional<std::uint64_t> revision;
    const ClientConn* records = nullptr;
};

struct ClientTable {
    std::vector<ClientNet> slots;  // one per `EngineState::clients` entry
    ClientKeyList keys;
    std::uint32_t backoff_state = 0;  // CoD4 linear congruential state
    ClientHooks hooks;
};

// A table of `count` fresh records of the game's netchan.
ClientTable new_client_table(std::size_t count, const net::NetchanConfig& config);

enum class PacketKind : std::uint8_t { NoClient, Ignored, Accepted };

struct ClientPacketOutcome {
    PacketKind kind = PacketKind::Ignored;
    net::NetchanPacket packet;  // Accepted only
    std::size_t slot = 0;
};

// Matches one connected datagram and passes it through the netchan. A
// record in state 0 (dropped) is matched like any other: its caller takes
// the acknowledge and address but runs nothing and keeps the last packet
// time, so the drop command keeps reaching the client until the slot is
// freed and a dropped client's datagrams cannot hold the slot.
ClientPacketOutcome find_client_receive_cod2(ServerHost& host, ClientTable& table, const platform::SocketAddress& from,
                                             std::span<const std::uint8_t> bytes);
ClientPacketOutcome find_client_receive_cod4(ServerHost& host, ClientTable& table, const platform::SocketAddress& from,
                                             std::span<const std::uint8_t> bytes);

// The caller's step on `Accepted`: the dropped count, the incoming sequence,
// the address (a changed NAT port follows the client) and the acknowledge.
void accept_client_packet(ServerHost& host, ClientTable& table, const ClientPacketOutcome& outcome,
                          const platform::SocketAddress& from);

// CoD2's answer to `NoClient`: FF FF FF FF "disconnect".
void answer_unknown_client_cod2(ServerHost& host, const platform::SocketAddress& from);

// The snapshot flags of a message: the caller's, the rate-delayed bit 1 and,
// for a client that was never active, the not-active bit 2. Sets the
// was-active flag of an active client.
std::uint8_t snapshot_flags(ClientNet& net, ConnState state, std::uint8_t flags);

// Writes the snapshot part of a message, after the reliable commands the
// caller wrote, against the delta base the rule allows, and stores the
// snapshot as the frame of the message it goes out in. CoD2 and CoD4.
template <GameKind G>
void write_client_message(net::MsgBuf& msg, const ClientConn& conn, ClientNet& net,
                          const typename GameTraits<G>::Frame& snapshot, std::uint8_t flags,
                          const typename GameTraits<G>::SnapshotWriter& writer);
// The same for a snapshot built in the ring itself: `frame_to_build` is the
// ring slot of the next message (over an old frame, every part of which the
// caller sets), and `write_built_client_message` writes it and keeps it as
// that message's frame. No frame is copied.
template <GameKind G>
typename GameTraits<G>::Frame& frame_to_build(ClientNet& net);
template <GameKind G>
void write_built_client_message(net::MsgBuf& msg, const ClientConn& conn, ClientNet& net, std::uint8_t flags,
                                const typename GameTraits<G>::SnapshotWriter& writer);

// The rate capped by `sv_maxRate` (a cap of 1000 or less counts as 1000),
// 1 below 2.
std::int32_t capped_rate(const ServerHost& host, std::int32_t rate);

// Finishes (op 7, Huffman code, netchan), queues the first datagram, keeps
// the other fragments, and schedules the next message.
void apply_client_rate_cod2(ServerHost& host, ClientTable& table, std::size_t slot, const net::MsgBuf& message);
void apply_client_rate_cod4(ServerHost& host, ClientTable& table, std::size_t slot, const net::MsgBuf& message);
// The same with the acknowledge word the message carries (the host's last
// executed client command) in place of the last datagram's sequence.
void apply_client_rate_cod4(ServerHost& host, ClientTable& table, std::size_t slot, const net::MsgBuf& message,
                            std::uint32_t acknowledge);

// The next queued fragment of the client's last message, paced by the rate.
std::optional<OutgoingPacket> next_fragment_cod2(ServerHost& host, ClientTable& table, std::size_t slot);
std::optional<OutgoingPacket> next_fragment_cod4(ServerHost& host, ClientTable& table, std::size_t slot);

// Every connection's ping.
void calc_pings_cod2(ServerHost& host, ClientTable& table);
// CoD2 with a game loaded: then each in-use record's ping goes to the `ping`
// of the game's client record of its slot; a slot beyond them is an
// internal error.
template <typename GameClient>
void calc_pings_cod2(ServerHost& host, ClientTable& table, std::span<GameClient> game_clients) {
    calc_pings_cod2(host, table);
    for (std::size_t i = 0; i < host.engine.clients.size(); ++i) {
        const ClientConn& conn = host.engine.clients[i];
        if (conn.in_use) brov::at(game_clients, i).ping = conn.ping;
    }
}
void calc_pings_cod4(ServerHost& host, ClientTable& table);

// Queues a command for one client; an overflow drops it with
// "EXE_SERVERCOMMANDOVERFLOW".
void add_server_command_cod2(ServerHost& host, ClientTable& table, std::size_t slot, std::string_view text);
void add_server_command_cod4(ServerHost& host, ClientTable& table, std::size_t slot, std::string_view text);

// Queues a command for every client in the game (state 2 or 3).
void broadcast_command_cod2(ServerHost& host, ClientTable& table, std::string_view text);
void broadcast_command_cod4(ServerHost& host, ClientTable& table, std::string_view text);

// What a CoD2 or CoD4 client's userinfo asks of its connection.
struct RateSnaps {
    std::int32_t rate = 5000;
    std::int32_t snapshot_interval = 50;  // ms
    bool www_download = false;
};

// `read_rate_snaps_userinfo`: a LAN client gets rate 99999 unless
// `dedicated` is 2; otherwise `rate` clamped to 1000..90000 (5000 when
// absent or empty). The interval is 1000 / `snaps` clamped to 1..30 (50
// when absent); the wish is `cl_wwwDownload` read as an integer, not 0.
RateSnaps read_rate_snaps_userinfo(std::string_view userinfo, bool lan, std::int32_t dedicated);

}  // namespace brov::engine
