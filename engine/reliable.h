#pragma once
// The reliable server-command ring of every connected client: texts queued
// for the client and repeated in each message until it acknowledges them.
// Commands that may be lost are culled when the client falls behind, and a
// newer command of the same kind replaces a queued one that was never sent,
// so a client that is slow to acknowledge does not overflow its ring.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/msg.h"

namespace brov::engine {

// The ring size of CoD2 and CoD4 (CoD1 uses 64).
inline constexpr std::int32_t RING_SIZE_COD2 = 128;
inline constexpr std::int32_t RING_SIZE_COD1 = 64;

// A command is written into every message until the client acknowledges
// it, so each slot keeps beside its text the text's wire bytes, encoded once
// when the command is queued: the commands are written only through the
// functions below, which keep the two in step.
struct ReliableCommandRing {
    explicit ReliableCommandRing(std::int32_t size = RING_SIZE_COD2);

    // The counts and the revision come first, together: each client
    // datagram reads the revision and the sequence and writes the
    // acknowledge, while the lists below are read only when a text is, so
    // that in a client's record they share a line with the netchan's
    // sequences rather than take one of their own.
    //
    // Renewed by every function below that writes a slot's text, to a value
    // no ring of the process held before (0, fresh rings' own, aside): two
    // looks at a ring that find one revision find the same texts, which is
    // what lets a receipt keep the netchan's copy of a text.
    std::uint64_t revision = 0;
    std::int32_t sequence = 0;        // last command queued
    std::int32_t acknowledge = 0;     // last command the client acknowledged
    std::int32_t last_sent = 0;       // last command written into a message
    std::vector<std::string> slots;
    std::vector<std::uint8_t> keep;  // 1: must be delivered; 0: may be dropped
    // The bytes `net::msg_write_string` writes for each slot's text.
    std::vector<std::string> wire;

    std::int32_t size() const { return static_cast<std::int32_t>(slots.size()); }
    // The text of command `k` (its slot k modulo the size).
    const std::string& text(std::int32_t k) const;
    // The wire bytes of command `k`'s text, its closing 0 included.
    std::string_view wire_bytes(std::int32_t k) const;
};

struct CommandPolicy {
    std::string_view replaced_by_letter;  // first characters replacing on the letter alone
    std::int32_t cull_threshold;
};

inline constexpr CommandPolicy POLICY_COD2_COD4{"CDabopqrt", 63};
inline constexpr CommandPolicy POLICY_COD1{"abopqrt", 31};

enum class AddOutcome : std::uint8_t { Queued = 0, QueuedReplacing = 1, Dropped = 2, Overflow = 3 };

// Appends one command; false (nothing changed) when the ring is full.
bool push_reliable_command(ReliableCommandRing& ring, std::string_view text, bool keep);

// Removes the droppable commands that were never sent.
void cull_unsent_commands(ReliableCommandRing& ring);

bool can_replace(const CommandPolicy& policy, std::string_view new_text, std::string_view old_text);

// The full queuing rule: culling when not active or behind the threshold,
// replacement of an unsent command of the same kind, then the push.
AddOutcome add_reliable_command(const CommandPolicy& policy, ReliableCommandRing& ring, bool active,
                                std::string_view text, bool keep);

// Whether a text must be delivered (its first character is not droppable).
bool keep_command_cod2(std::string_view text);
bool keep_command_cod4(std::string_view text);

// The server-command entry of CoD2: op 4, the number, the text and a 0 byte.
void write_server_command_entry(net::MsgBuf& msg, std::int32_t number, std::string_view text);

// The server-command op of CoD2 and CoD4.
inline constexpr std::uint8_t SERVER_COMMAND_OP = 4;

// A server-command entry whose text is already in wire bytes (`wire`, its
// 0 included): the op byte, the number, the bytes. The same bytes as
// writing the text itself.
void write_encoded_command_entry(net::MsgBuf& msg, std::uint8_t op, std::int32_t number,
                                 std::string_view wire);

// Marks every command sent and writes the unacknowledged ones, oldest
// first, each as the entry of `op` with its number and its text; the texts
// are copied from their wire bytes, not encoded again.
void write_reliable_commands(net::MsgBuf& msg, ReliableCommandRing& ring,
                             std::uint8_t op = SERVER_COMMAND_OP);

// Calls `write(number, text)` for the unacknowledged commands, oldest first,
// after marking them sent; the shared loop of the CoD2 and CoD4 writers.
template <typename Write>
void for_each_unacknowledged(ReliableCommandRing& ring, Write&& write) {
    ring.last_sent = ring.sequence;
    std::int64_t k = ring.acknowledge == INT32_MAX ? std::int64_t{INT32_MAX} : std::int64_t{ring.acknowledge} + 1;
    for (; k <= ring.sequence; ++k) write(static_cast<std::int32_t>(k), ring.text(static_cast<std::int32_t>(k)));
}

}  // namespace brov::engine
