/*
 * Moves a CoD1 record's send instant and snapshot times on after a send.
 */
#include "hosts/frame_steps.h"

#include <string>

namespace brov::hosts {

void after_send_cod1(engine::Cod1LoopFields& fields, platform::Instant sent) {
    fields.last_send_instant = sent;
    fields.previous_snapshot_time = fields.snapshot_time;
    // Added as unsigned, so 2147483647 + 1 wraps to -2147483648 without signed overflow.
    fields.snapshot_time = static_cast<std::int32_t>(static_cast<std::uint32_t>(fields.time_base) +
                                                     static_cast<std::uint32_t>(fields.server_time));
}

}  // namespace brov::hosts
