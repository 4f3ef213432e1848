#pragma once
// Frame steps that the frame drivers of other parts of the server call: the
// CoD1 frame's first step and its bots' step, and the CoD4 frame's game step.
// They are written over the record; each step's concept names what it
// needs of it.

#include <concepts>
#include <cstdint>
#include <optional>

#include "base/text.h"
#include "engine/host.h"
#include "engine/main_loop.h"
#include "nav/probe_params.h"
#include "platform/receive.h"
#include "platform/tick_profile.h"
#include "platform/tick_trace.h"

namespace brov::hosts {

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

// A CoD1 record whose frame starts with `frame_start_cod1`: the loop fields
// (quitting, no level), its command buffer, the frame timing and the
// per-frame list.
template <typename Server>
concept Cod1FrameStart = engine::Cod1LoopRecord<Server> && requires(Server& server) {
    server.run_command_buffer();  // Cbuf_Execute in the retail server
    { server.frame_timing } -> std::same_as<Cod1FrameTiming&>;
    server.drop_frame_list();
};

// The end of the CoD1 send step: the instant the tick's datagrams left, for
// the late-packet time of a datagram that arrived before it, and the
// snapshot time moved on to the previous one and to time base + server time
// (wrapping).
template <engine::Cod1LoopRecord Server>
void after_send_cod1(Server& server, platform::Instant sent) {
    server.last_send_instant = sent;
    server.previous_snapshot_time = server.snapshot_time;
    server.snapshot_time = static_cast<std::int32_t>(static_cast<std::uint32_t>(server.time_base) +
                                                     static_cast<std::uint32_t>(server.server_time));
}

// The CoD1 frame's first step: traces "Cbuf_Execute", runs the command buffer
// (`run_command_buffer()`), and stops the frame (false) when the record is
// quitting or has no level. Otherwise records the frame's timing in
// `frame_timing`, drops the per-frame list (`drop_frame_list()`) and goes on.
template <Cod1FrameStart Server>
bool frame_start_cod1(Server& server, platform::Instant frame_instant, std::uint32_t frames) {
    if (platform::tick_trace_on()) platform::tick_trace_write("Cbuf_Execute");
    server.run_command_buffer();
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

// A CoD1 record whose bots' step is `run_bots_frame_cod1`: its protocol
// number and the bots' tick.
template <typename Server>
concept Cod1Bots = requires(Server& server) {
    { server.protocol.number } -> std::convertible_to<std::int32_t>;
    server.bot_tick_cod1();
};

// The CoD1 bots' step: traces "SV_BotFrame" and runs `bot_tick_cod1()` with
// the thread's game-version byte (nav/probe_params.h) of the record's
// `protocol`.
template <Cod1Bots Server>
void run_bots_frame_cod1(Server& server) {
    if (platform::tick_trace_on()) platform::tick_trace_write("SV_BotFrame");
    const nav::ScopedGameVersion version(game_version_of_protocol(server.protocol.number));
    server.bot_tick_cod1();
}

// A CoD4 record whose game step is `run_game_frame_cod4`: its cvars, the
// level's state, rate and frame, and the flush of the game's commands.
template <typename Server>
concept Cod4GameFrame = std::derived_from<Server, engine::LoopFields> &&
                        requires(Server& server, std::int32_t value) {
                            { server.cvars } -> std::convertible_to<const CvarStore&>;
                            { server.level_running() } -> std::convertible_to<bool>;
                            server.set_level_rate(value, value, value);
                            server.run_level_frame_cod4(value);
                            server.flush_game_commands_cod4();
                        };

// The CoD4 frame's game step: traces "G_RunFrame"; with a level running
// (`level_running()`) sets its rate from "sv_fps" (10 to 1000, else 20) with
// `set_level_rate(fps, frame_msec, level_time)` and runs
// `run_level_frame_cod4(server_time)`; then, inside the span "frame/flush",
// `flush_game_commands_cod4()`.
template <Cod4GameFrame Server>
void run_game_frame_cod4(Server& server) {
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
