#pragma once
// What the CoD1 server counts over its client slots for as long as it
// runs; the record is the slots' and lives beside them in the server
// record. Main thread only.

#include <cstdint>

namespace brov::hosts::cod1 {

struct SlotCountsCod1 {
    // Bit i mod 64 is set when a client connects to slot i; never cleared.
    std::uint64_t used_mask = 0;
    // Accepted client packets; queued usercmds and requests carry it.
    std::uint64_t packet_count = 0;
};

}  // namespace brov::hosts::cod1
