#pragma once
// The CoD1/UO game clock: how much game time one 50 ms server frame adds
// (`timescale` slows, speeds up or freezes it, and the match timeout freezes
// it through `timescale` "0"), and the per-frame check that ends a running
// timeout and its recovery. Main thread only.
//
// The server record's `server_time` is the game time and `time_base` the
// offset between it and the real server time: every frame the offset grows
// by 50 minus the step, so the real server time always moves 50 ms a frame
// while the game time moves by the step. A timeout is therefore measured in
// real server time, which goes on while the game stands still.

#include <cstdint>

#include "game/host_types/game_host_fwd.h"

namespace brov::hosts::cod1 {

struct ServerStateCod1;

// The largest step one frame may ask for.
inline constexpr std::uint32_t MAX_FRAME_MSEC = 5000;

// The game time step of this frame, 0 to 5000 ms. On protocol 1 (CoD 1.1)
// or without a level (`server.level`) the step is 50 and `timescale` is not
// read; otherwise it is `timescale` (lenient float text, a missing cvar
// counting as 0) narrowed to single precision, times 50, truncated, held to
// [0, 5000], and 1 rather than 0 for any non-zero value. A negative
// `timescale` is written back as "0" and gives 0. Then the record's
// `time_base` grows by 50 - step, the trace line "G_RunFrame time {}" gets
// the game time plus the step, and a running level's paused flag becomes
// (step == 0).
std::uint32_t frame_msec_cod1(ServerStateCod1& server);

// The frame driver's hook: `frame_msec_cod1`, as the step the driver adds to
// `server_time`.
std::int32_t cod1_hook_frame_msec(ServerStateCod1& server);

}  // namespace brov::hosts::cod1
