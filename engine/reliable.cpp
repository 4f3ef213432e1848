#include "engine/reliable.h"

#include <optional>
#include <utility>

#include "base/internal_error.h"

namespace brov::engine {

namespace {

std::size_t slot_of(const ReliableCommandRing& ring, std::int64_t k) {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(k) & static_cast<std::uint64_t>(ring.size() - 1));
}

struct Unsent {
    std::string text;
    std::uint8_t keep;
};

// Takes the commands last sent + 1 to sequence out, in order.
std::vector<Unsent> take_unsent(ReliableCommandRing& ring) {
    std::vector<Unsent> out;
    for (std::int64_t k = std::int64_t{ring.last_sent} + 1; k <= ring.sequence; ++k) {
        std::size_t s = slot_of(ring, k);
        out.push_back(Unsent{std::move(ring.slots[s]), ring.keep[s]});
        ring.slots[s].clear();
    }
    return out;
}

// Stores `commands` again from last sent + 1 on.
void restore_unsent(ReliableCommandRing& ring, std::vector<Unsent>& commands) {
    std::int64_t k = ring.last_sent;
    for (Unsent& c : commands) {
        ++k;
        std::size_t s = slot_of(ring, k);
        ring.slots[s] = std::move(c.text);
        ring.keep[s] = c.keep;
    }
    ring.sequence = static_cast<std::int32_t>(k);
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

ReliableCommandRing::ReliableCommandRing(std::int32_t n) : slots(static_cast<std::size_t>(n)), keep(slots.size(), 1) {
    if (n <= 0 || (n & (n - 1)) != 0) internal_error("a reliable ring size that is not a power of two");
}

const std::string& ReliableCommandRing::text(std::int32_t k) const { return slots[slot_of(*this, k)]; }

bool push_reliable_command(ReliableCommandRing& ring, std::string_view text, bool keep) {
    std::int64_t k = std::int64_t{ring.sequence} + 1;
    if (k > INT32_MAX || k - ring.acknowledge > ring.size()) return false;
    ring.sequence = static_cast<std::int32_t>(k);
    std::size_t s = slot_of(ring, k);
    ring.slots[s].assign(text);
    ring.keep[s] = keep ? 1 : 0;
    return true;
}

void cull_unsent_commands(ReliableCommandRing& ring) {
    std::vector<Unsent> unsent = take_unsent(ring);
    std::erase_if(unsent, [](const Unsent& c) { return c.keep == 0; });
    restore_unsent(ring, unsent);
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
        std::vector<Unsent> unsent = take_unsent(ring);
        unsent.erase(unsent.begin() + static_cast<std::ptrdiff_t>(*victim - ring.last_sent - 1));
        restore_unsent(ring, unsent);
        replacing = true;
    }
    if (!push_reliable_command(ring, text, keep)) return AddOutcome::Overflow;
    return replacing ? AddOutcome::QueuedReplacing : AddOutcome::Queued;
}

bool keep_command_cod2(std::string_view text) { return !droppable_first(text, " GHIcefghis"); }
bool keep_command_cod4(std::string_view text) { return !droppable_first(text, " GHIJcefghi"); }

void write_server_command_entry(net::MsgBuf& msg, std::int32_t number, std::string_view text) {
    net::msg_write_byte(msg, 4);
    net::msg_write_long(msg, static_cast<std::uint32_t>(number));
    net::msg_write_string(msg, text);
}

void write_reliable_commands(net::MsgBuf& msg, ReliableCommandRing& ring) {
    for_each_unacknowledged(ring, [&](std::int32_t k, const std::string& text) {
        write_server_command_entry(msg, k, text);
    });
}

}  // namespace brov::engine
