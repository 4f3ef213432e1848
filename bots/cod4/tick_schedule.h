#pragma once
// When the CoD4 bots tick: once per 50 ms of level time, whatever length
// the server's frames have, so that a bot thinks at the same pace at any
// "sv_fps".

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace brov::bots::cod4 {

// The frame length the bot ticks are paced against: 1000 over the
// "sv_fps" text read leniently (20 outside 10..1000), at least 1.
std::int32_t bot_frame_msec_cod4(std::string_view sv_fps);

// The level times of the bot ticks one frame of `frame_msec` from level time
// `now` runs, 50 ms apart from `next` when it lies 0..50 ms ahead, else from
// `now`; `next` becomes the first time the frame leaves for the next one.
std::vector<std::int32_t> bot_tick_times_cod4(std::optional<std::int32_t>& next, std::int32_t now,
                                              std::int32_t frame_msec);

}  // namespace brov::bots::cod4
