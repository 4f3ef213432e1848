#include "hosts/cod1/frame.h"

#include <algorithm>
#include <string>

#include "base/game_commands.h"
#include "base/text.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "hosts/cod1/server_state.h"
#include "net/codec.h"
#include "platform/tick_trace.h"

namespace brov::hosts::cod1 {

namespace {

// Half the smallest single-precision denormal: anything above it narrows to
// a zero, so it still counts as "not negative".
constexpr double NEGATIVE_BELOW = -7.006492321624085e-46;

std::uint32_t scaled_step(CvarStore& cvars) {
    const double value = parse_float_lenient(engine::cvar_string_or(cvars, "timescale", ""));
    if (value < NEGATIVE_BELOW) {
        engine::set_cvar(cvars, "timescale", "0");
        return 0;
    }
    const float single = static_cast<float>(value);
    const std::int32_t whole = net::trunc_to_i32(single * 50.0f);
    // A positive scale never freezes the game, however small.
    if (single != 0.0f && whole <= 0) return 1;
    return static_cast<std::uint32_t>(std::clamp<std::int32_t>(whole, 0, static_cast<std::int32_t>(MAX_FRAME_MSEC)));
}

}  // namespace

std::uint32_t frame_msec_cod1(ServerStateCod1& server) {
    LevelCod1* level = server.level ? &*server.level : nullptr;
    const std::uint32_t step = server.protocol.number == 1 || level == nullptr ? 50u : scaled_step(server.cvars);
    server.time_base += 50 - static_cast<std::int32_t>(step);
    platform::tick_trace("G_RunFrame time {}", server.server_time + static_cast<std::int32_t>(step));
    if (level != nullptr) level->paused = step == 0;
    return step;
}

std::int32_t cod1_hook_frame_msec(ServerStateCod1& server) {
    return static_cast<std::int32_t>(frame_msec_cod1(server));
}

}  // namespace brov::hosts::cod1
