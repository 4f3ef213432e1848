#include "hosts/frame_steps.h"

#include <string>

namespace brov::hosts {
namespace {
thread_local std::uint8_t game_version = 0;
}

std::uint8_t thread_game_version() { return game_version; }

void empty_frames(std::int32_t& server_time, std::uint32_t frames, std::int32_t frame_ms) {
    platform::tick_trace("SV_Frame frames {} svs {}", frames, server_time);
    for (std::uint32_t i = 0; i < frames; ++i) {
        server_time = static_cast<std::int32_t>(static_cast<std::uint32_t>(server_time) +
                                                static_cast<std::uint32_t>(frame_ms));
    }
}

void after_send_cod1(engine::Cod1LoopFields& fields, platform::Instant sent) {
    fields.last_send_instant = sent;
    fields.previous_snapshot_time = fields.snapshot_time;
    fields.snapshot_time = static_cast<std::int32_t>(static_cast<std::uint32_t>(fields.time_base) +
                                                     static_cast<std::uint32_t>(fields.server_time));
}

void run_quit_only(engine::LoopFields& fields) {
    while (!fields.command_queue.empty()) {
        std::string line = std::move(fields.command_queue.front());
        fields.command_queue.pop_front();
        if (engine::is_quit_command(line)) fields.quitting = true;
    }
}

std::uint8_t set_thread_game_version(std::uint8_t version) {
    std::uint8_t previous = game_version;
    game_version = version;
    return previous;
}

}  // namespace brov::hosts
