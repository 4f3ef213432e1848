#include "engine/reliable.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <utility>

#include "base/internal_error.h"

namespace brov::engine {

namespace {

// Revisions are taken from one count of the process, so that no two states
// of the rings (one ring over time, or a ring copied over another) share
// one.
std::atomic<std::uint64_t> revisions{0};

void renew_revision(ReliableCommandRing& ring) {
    ring.revision = revisions.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::size_t slot_of(const ReliableCommandRing& ring, std::int64_t k) {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(k) & static_cast<std::uint64_t>(ring.size() - 1));
}

// The unsent commands of a ring whose unsent run is longer than the ring,
// where several commands share a slot: each is taken out in order (a
// shared slot's later takers find it empty) and the kept ones put back in
// order, so the last writer of a slot wins.
struct Unsent {
    std::string text;
    std::string wire;
    std::uint8_t keep;
};

template <typename Kept>
void pack_overlapping_unsent(ReliableCommandRing& ring, Kept kept) {
    renew_revision(ring);
    std::vector<Unsent> unsent;
    for (std::int64_t k = std::int64_t{ring.last_sent} + 1; k <= ring.sequence; ++k) {
        const std::size_t s = slot_of(ring, k);
        Unsent taken{std::move(ring.slots[s]), std::move(ring.wire[s]), ring.keep[s]};
        ring.slots[s].clear();
        ring.wire[s].clear();
        if (kept(k, taken.keep)) unsent.push_back(std::move(taken));
    }
    std::int64_t k = ring.last_sent;
    for (Unsent& c : unsent) {
        const std::size_t s = slot_of(ring, ++k);
        ring.slots[s] = std::move(c.text);
        ring.wire[s] = std::move(c.wire);
        ring.keep[s] = c.keep;
    }
    ring.sequence = static_cast<std::int32_t>(k);
}

// Keeps, in their order, the commands never sent (last sent + 1 to
// sequence) that `kept(k, keep flag)` allows, packed from last sent + 1 on,
// and empties the slots the others leave. Texts and wire bytes are swapped
// between slots, never freed, so each slot keeps its room.
template <typename Kept>
void pack_unsent(ReliableCommandRing& ring, Kept kept) {
    std::int64_t to = ring.last_sent;
    const std::int64_t last = ring.sequence;
    if (last - to > ring.size()) return pack_overlapping_unsent(ring, kept);
    renew_revision(ring);
    for (std::int64_t k = to + 1; k <= last; ++k) {
        const std::size_t from_slot = slot_of(ring, k);
        if (!kept(k, ring.keep[from_slot])) continue;
        ++to;
        if (to == k) continue;
        const std::size_t to_slot = slot_of(ring, to);
        std::swap(ring.slots[to_slot], ring.slots[from_slot]);
        std::swap(ring.wire[to_slot], ring.wire[from_slot]);
        ring.keep[to_slot] = ring.keep[from_slot];
    }
    for (std::int64_t k = to + 1; k <= last; ++k) {
        const std::size_t s = slot_of(ring, k);
        ring.slots[s].clear();
        ring.wire[s].clear();
    }
    ring.sequence = static_cast<std::int32_t>(to);
}

// Replaces `wire` with the bytes `net::msg_write_string` writes for `text`.
void encode_text(std::string& wire, std::string_view text) {
    thread_local net::MsgBuf scratch;
    scratch.bytes.clear();
    net::msg_write_string(scratch, text);
    wire.assign(scratch.bytes.begin(), scratch.bytes.end());
}

// The op byte and the number that open a server-command entry.
void write_entry_head(net::MsgBuf& msg, std::uint8_t op, std::int32_t number) {
    net::msg_write_byte(msg, op);
    net::msg_write_long(msg, static_cast<std::uint32_t>(number));
}

bool droppable_first(std::string_view text, std::string_view set) {
    return !text.empty() && set.find(text.front()) != std::string_view::npos;
}

// The run from the third character to the next space; none for one character.
std::optional<std::string_view> command_key(std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    std::string_view rest = text.size() > 2 ? text.substr(2) : std::string_view{};
    return rest.substr(0, rest.find(' '));
}

}  // namespace

ReliableCommandRing::ReliableCommandRing(std::int32_t n)
    : slots(static_cast<std::size_t>(n)), keep(slots.size(), 1), wire(slots.size()) {
    if (n <= 0 || (n & (n - 1)) != 0) internal_error("a reliable ring size that is not a power of two");
}

const std::string& ReliableCommandRing::text(std::int32_t k) const { return slots[slot_of(*this, k)]; }

std::string_view ReliableCommandRing::wire_bytes(std::int32_t k) const { return wire[slot_of(*this, k)]; }

bool push_reliable_command(ReliableCommandRing& ring, std::string_view text, bool keep) {
    std::int64_t k = std::int64_t{ring.sequence} + 1;
    if (k > INT32_MAX || k - ring.acknowledge > ring.size()) return false;
    ring.sequence = static_cast<std::int32_t>(k);
    renew_revision(ring);
    std::size_t s = slot_of(ring, k);
    ring.slots[s].assign(text);
    encode_text(ring.wire[s], text);
    ring.keep[s] = keep ? 1 : 0;
    return true;
}

void cull_unsent_commands(ReliableCommandRing& ring) {
    pack_unsent(ring, [](std::int64_t, std::uint8_t keep) { return keep != 0; });
}

bool can_replace(const CommandPolicy& policy, std::string_view new_text, std::string_view old_text) {
    if (new_text.empty() || old_text.empty()) return false;
    char first = new_text.front();
    if (first == 'x' || first == 'y' || first == 'z' || first != old_text.front()) return false;
    if (new_text == old_text) return true;
    if (policy.replaced_by_letter.find(first) != std::string_view::npos) return true;
    if (first != 'v' && first != 'd') return false;
    std::optional<std::string_view> a = command_key(new_text);
    std::optional<std::string_view> b = command_key(old_text);
    if (!a && !b) return true;
    if (!a || !b) return false;
    return *a == *b;
}

AddOutcome add_reliable_command(const CommandPolicy& policy, ReliableCommandRing& ring, bool active,
                                std::string_view text, bool keep) {
    if (!active || std::int64_t{ring.sequence} - ring.acknowledge > policy.cull_threshold) {
        cull_unsent_commands(ring);
        if (!keep) return AddOutcome::Dropped;
    }
    bool replacing = false;
    std::optional<std::int64_t> victim;
    for (std::int64_t k = std::int64_t{ring.last_sent} + 1; k < ring.sequence && !victim; ++k) {
        std::size_t s = slot_of(ring, k);
        if (ring.keep[s] == 1 && can_replace(policy, text, ring.slots[s])) victim = k;
    }
    if (!victim && ring.sequence > ring.last_sent) {
        std::size_t s = slot_of(ring, ring.sequence);
        if (ring.keep[s] == 1 && can_replace(policy, text, ring.slots[s])) victim = ring.sequence;
    }
    if (victim) {
        pack_unsent(ring, [&](std::int64_t k, std::uint8_t) { return k != *victim; });
        replacing = true;
    }
    if (!push_reliable_command(ring, text, keep)) return AddOutcome::Overflow;
    return replacing ? AddOutcome::QueuedReplacing : AddOutcome::Queued;
}

bool keep_command_cod2(std::string_view text) { return !droppable_first(text, " GHIcefghis"); }
bool keep_command_cod4(std::string_view text) { return !droppable_first(text, " GHIJcefghi"); }

void write_server_command_entry(net::MsgBuf& msg, std::int32_t number, std::string_view text) {
    write_entry_head(msg, SERVER_COMMAND_OP, number);
    net::msg_write_string(msg, text);
}

void write_encoded_command_entry(net::MsgBuf& msg, std::uint8_t op, std::int32_t number,
                                 std::string_view wire) {
    // The op byte, the number low byte first and the bytes in one block:
    // writing them byte by byte costs about as much as encoding the text.
    const std::size_t at = msg.bytes.size();
    msg.bytes.resize(at + 5 + wire.size());
    std::uint8_t* out = msg.bytes.data() + at;
    out[0] = op;
    for (int i = 0; i < 4; ++i)
        out[1 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(number) >> (8 * i));
    std::memcpy(out + 5, wire.data(), wire.size());
}

void write_reliable_commands(net::MsgBuf& msg, ReliableCommandRing& ring, std::uint8_t op) {
    // The message grows once for all the entries, not entry by entry.
    std::size_t room = 0;
    for_each_unacknowledged(ring, [&](std::int32_t k, const std::string& text) {
        const std::size_t wire = ring.wire_bytes(k).size();
        room += 5 + (wire != 0 ? wire : text.size() + 1);
    });
    msg.bytes.reserve(msg.bytes.size() + room);
    for_each_unacknowledged(ring, [&](std::int32_t k, const std::string& text) {
        // Wire bytes hold at least their 0; a slot without any was never
        // queued (a ring set up by hand), and its text is encoded here.
        const std::string_view wire = ring.wire_bytes(k);
        if (wire.empty()) {
            write_entry_head(msg, op, k);
            net::msg_write_string(msg, text);
        } else {
            write_encoded_command_entry(msg, op, k, wire);
        }
    });
}

}  // namespace brov::engine
