#pragma once
// When the CoD4 bots tick: once per 50 ms of level time, whatever length
// the server's frames have, so that a bot thinks at the same pace at any
// "sv_fps"; and the frame's run of those ticks over the bots' world. Main
// thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "bots/cod4/world.h"

namespace brov::bots::cod4 {

// The frame length the bot ticks are paced against: 1000 over the
// "sv_fps" text read leniently (20 outside 10..1000), at least 1.
std::int32_t bot_frame_msec_cod4(std::string_view sv_fps);

// The level times of the bot ticks one frame of `frame_msec` from level time
// `now` runs, 50 ms apart from `next` when it lies 0..50 ms ahead, else from
// `now`; `next` becomes the first time the frame leaves for the next one.
std::vector<std::int32_t> bot_tick_times_cod4(std::optional<std::int32_t>& next, std::int32_t now,
                                              std::int32_t frame_msec);

// The bots' ticks of one server frame, after its upkeep. Without a bot host
// state nothing runs; without a level only "bots/manage" runs. Else the
// level change is checked, then `tick` runs at each of the frame's tick
// times (`bot_tick_times_cod4` against "sv_fps"), the state's current bot
// time being that time, under the graph's walk context (its move variant,
// falls and move simulator) or, without a graph, world kind 1 and falls 128
// and 300; the current bot time is cleared after. A tick that leaves no
// state ends the frame.
void run_bot_ticks_cod4(BotWorld& world, const std::function<void()>& tick);

}  // namespace brov::bots::cod4
