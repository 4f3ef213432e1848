#pragma once
// What the CoD1 server counts over its client slots for as long as it
// runs, and the datagram match's list of slot keys; the records are the
// slots' and live beside them in the server record. Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/socket_address.h"

namespace brov::hosts::cod1 {

struct SlotCountsCod1 {
    // Bit i mod 64 is set when a client connects to slot i; never cleared.
    std::uint64_t used_mask = 0;
    // Accepted client packets; queued usercmds and requests carry it.
    std::uint64_t packet_count = 0;
};

// The qport and address of every slot as they stood when the list was last
// built, in one small block: the match of each client datagram reads these
// rather than the slots, which are large and far apart in memory. The list
// only guides the match, which checks its answer against the slot and
// falls back on the slots themselves where the list is found behind. A
// slot that a client fills makes it stale (a slot the list does not know
// could come before the one it finds), and the next match builds it again.
struct SlotKeysCod1 {
    // Per slot, in one word: for a live slot, the qport in bits 0 to 15,
    // SLOT_KEY_LIVE, the address family in bits 24 to 31 and the first four
    // address bytes in the high half; 0 for a free one.
    std::vector<std::uint64_t> keys;
    // By the qport's low byte, the live slots with such a qport, one bit a
    // slot in `words` words a byte value, so that the match tries only
    // those, lowest slot first.
    std::vector<std::uint64_t> by_qport;
    std::size_t words = 0;
    bool stale = true;
};
inline constexpr std::uint32_t SLOT_KEY_LIVE = 0x10000;

}  // namespace brov::hosts::cod1
