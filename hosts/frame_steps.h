#pragma once
// Frame steps that the frame drivers of other parts of the server call: the
// CoD1 frame's first step and its bots' step, and the CoD4 frame's game step.
// They are written over the record, which provides what each names.

#include <cstdint>
#include <optional>

#include "base/text.h"
#include "engine/main_loop.h"
#include "platform/receive.h"
#include "platform/tick_profile.h"
#include "platform/tick_trace.h"

namespace brov::hosts {

// The calling thread's game-version byte: 0 for CoD 1.1 (and the other
// games), 1 for CoD 1.5, 2 for United Offensive.
std::uint8_t thread_game_version();
// Sets it and returns the previous value.
std::uint8_t set_thread_game_version(std::uint8_t version);

// The byte of a CoD1 protocol number: 6 gives 1, 22 gives 2, others 0.
constexpr std::uint8_t game_version_of_protocol(std::int32_t protocol) {
    return protocol == 6 ? 1 : protocol == 22 ? 2 : 0;
}

// The timing a CoD1 frame's message step reads.
struct Cod1FrameTiming {
    std::optional<platform::Instant> previous_start;
    float gap_ms = 0;        // from the previous frame's start, when known
    bool gap_known = false;
    std::uint32_t frame_count = 0;
};

// The CoD1 frame's first step: traces "Cbuf_Execute", runs the command buffer
// (`Cbuf_Execute_cod1()`), and stops the frame (false) when the record is
// quitting or has no level. Otherwise records the frame's timing in
// `frame_timing`, drops the per-frame list (`drop_frame_list()`) and goes on.
template <typename Server>
bool frame_start_cod1(Server& server, platform::Instant frame_instant, std::uint32_t frames) {
    if (platform::tick_trace_on()) platform::tick_trace_write("Cbuf_Execute");
    server.Cbuf_Execute_cod1();
    if (server.quitting || server.no_level) return false;
    Cod1FrameTiming& timing = server.frame_timing;
    if (timing.previous_start) {
        platform::Clock::duration gap =
            frame_instant > *timing.previous_start ? frame_instant - *timing.previous_start : platform::Clock::duration::zero();
        timing.gap_ms = engine::duration_ms_f32(gap);
        timing.gap_known = true;
    } else {
        timing.gap_ms = 0;
        timing.gap_known = false;
    }
    timing.previous_start = frame_instant;
    timing.frame_count = frames;
    server.drop_frame_list();
    return true;
}

// The CoD1 bots' step: traces "SV_BotFrame" and runs `bot_tick_cod1()` with
// the thread's game-version byte of the record's `protocol`.
template <typename Server>
void SV_BotFrame_cod1(Server& server) {
    if (platform::tick_trace_on()) platform::tick_trace_write("SV_BotFrame");
    std::uint8_t previous = set_thread_game_version(game_version_of_protocol(server.protocol));
    struct Restore {
        std::uint8_t previous;
        ~Restore() { set_thread_game_version(previous); }
    } restore{previous};
    server.bot_tick_cod1();
}

// The CoD4 frame's game step: traces "G_RunFrame"; with a level running
// (`level_running()`) sets its rate from "sv_fps" (10 to 1000, else 20) with
// `set_level_rate(fps, frame_msec, level_time)` and runs
// `run_level_frame_cod4(server_time)`; then, inside the span "frame/flush",
// `flush_game_commands_cod4()`.
template <typename Server>
void sv_fps_frame_msec(Server& server) {
    if (platform::tick_trace_on()) platform::tick_trace_write("G_RunFrame");
    const Cvar* fps_cvar = cvar_find(server.cvars, "sv_fps");
    std::int32_t value = fps_cvar ? parse_int_lenient(fps_cvar->value) : 0;
    if (server.level_running()) {
        std::int32_t fps = value >= 10 && value <= 1000 ? value : 20;
        server.set_level_rate(fps, 1000 / fps, server.server_time);
        server.run_level_frame_cod4(server.server_time);
    }
    platform::ProfileScope span("frame/flush");
    server.flush_game_commands_cod4();
}

}  // namespace brov::hosts
