#include "hosts/cod1/frame.h"

#include <algorithm>
#include <string>

#include "base/game_commands.h"
#include "base/text.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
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
    const std::uint32_t step = server.protocol == 1 || level == nullptr ? 50u : scaled_step(server.cvars);
    server.time_base += 50 - static_cast<std::int32_t>(step);
    platform::tick_trace("G_RunFrame time {}", server.server_time + static_cast<std::int32_t>(step));
    if (level != nullptr) level->paused = step == 0;
    return step;
}

std::int32_t cod1_hook_frame_msec(ServerStateCod1& server) {
    return static_cast<std::int32_t>(frame_msec_cod1(server));
}

bool check_timeout_expiry(game::level::LevelState& level, std::int32_t now) {
    game::host::TimeoutState& t = level.timeouts;
    const std::uint64_t cs = level.command_configstrings.timeout;
    if (t.recovery_end != 0 && t.recovery_end < now) {
        t.recovery_end = 0;
        engine::set_configstring(level.configstrings(), cs, "");
        engine::set_cvar(level.cvars(), "timescale", "1");
        return true;
    }
    if (t.length == 0 || std::int64_t{now} < std::int64_t{t.start} + t.length) return false;

    // The clock words wrap as 32-bit words do; the sums are taken wide so a
    // bank or recovery near the ends of the range cannot overflow.
    std::int32_t& bank = t.calling_team == 2 ? t.bank_allies : t.bank_axis;
    bank = static_cast<std::int32_t>(std::int64_t{bank} - t.length);
    t.length = 0;
    const std::int32_t recovery = parse_int_lenient(engine::cvar_string_or(level.cvars(), "g_timeoutRecovery", ""));
    t.recovery_end = static_cast<std::int32_t>(std::int64_t{now} + recovery);
    engine::set_configstring(level.configstrings(), cs, std::to_string(recovery));
    engine::set_configstring(level.configstrings(), cs + 1, std::string("PATCH_1_5_TIMEOUT_ENDING") + '\x15');
    for (std::uint32_t client = 0; client < 64; ++client) {
        if (!level.table().entity_handle_at(client)) continue;
        level.outgoing_commands.push_back(QueuedServerCommand{next_game_command_sequence(), true,
                                                              static_cast<std::uint8_t>(client),
                                                              std::string(TIMEOUT_EXPIRED_COMMAND)});
    }
    return true;
}

}  // namespace brov::hosts::cod1
