#include "hosts/frame_steps.h"

#include <string>

namespace brov::hosts {
namespace {
thread_local std::uint8_t game_version = 0;
}

std::uint8_t thread_game_version() { return game_version; }

void after_send_cod1(engine::Cod1LoopFields& fields, platform::Instant sent) {
    fields.last_send_instant = sent;
    fields.previous_snapshot_time = fields.snapshot_time;
    fields.snapshot_time = static_cast<std::int32_t>(static_cast<std::uint32_t>(fields.time_base) +
                                                     static_cast<std::uint32_t>(fields.server_time));
}

std::uint8_t set_thread_game_version(std::uint8_t version) {
    std::uint8_t previous = game_version;
    game_version = version;
    return previous;
}

}  // namespace brov::hosts
