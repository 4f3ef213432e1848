/*
 * Turns server frames into bot ticks on a 50 ms grid of level time. Each frame checks for a level
 * change first, since that may clear the stored next tick time, then works out its tick times and
 * runs them one by one under the graph's walk settings. The next time is kept in the bot state
 * between frames, so short frames can pass without a tick.
 */
#include "bots/cod4/tick_schedule.h"

#include <algorithm>
#include <memory>

#include "base/text.h"
#include "game/host/level_state.h"
#include "game/script/load.h"
#include "nav/graph.h"
#include "nav/probe_params.h"

namespace brov::bots::cod4 {

std::int32_t bot_frame_msec_cod4(std::string_view sv_fps) {
    std::int32_t fps = parse_int_lenient(sv_fps);
    // Text that gives no usable number ends up here too and is paced as 20, which is 50 ms.
    if (fps < 10 || fps > 1000) fps = 20;
    return std::max<std::int32_t>(1, 1000 / fps);
}

std::vector<std::int32_t> bot_tick_times_cod4(std::optional<std::int32_t>& next, std::int32_t now,
                                              std::int32_t frame_msec) {
    std::int64_t first = now;
    if (next) {
        // Taken in 64 bits so that the difference of two far apart times cannot overflow. With
        // `now` 1000, a `next` of 1050 is kept, while 1051 or 990 restarts at 1000.
        const std::int64_t ahead = std::int64_t{*next} - now;
        if (ahead >= 0 && ahead <= 50) first = *next;
    }
    const std::int64_t end = std::int64_t{now} + frame_msec;
    std::vector<std::int32_t> times;
    std::int64_t t = first;
    for (; t < end; t += 50) times.push_back(static_cast<std::int32_t>(t));
    next = static_cast<std::int32_t>(t);
    return times;
}

void run_bot_ticks_cod4(BotWorld& world, const std::function<void()>& tick) {
    BotHostStateCod4* state = world.bot_state();
    if (state == nullptr) return;
    game::script::Level* level = world.level();
    if (level == nullptr) {
        world.manage_bots();
        return;
    }
    track_level_change_cod4(*state, world.server_id(), world.map_name());
    const std::int32_t frame_msec = bot_frame_msec_cod4(world.cvar_text("sv_fps"));
    const std::int32_t now = level->state->level_clock.time;
    const std::vector<std::int32_t> times = bot_tick_times_cod4(state->game.next_bot_time, now, frame_msec);
    for (std::int32_t t : times) {
        // Fetched again for each tick, because the tick before may have removed or replaced the
        // state.
        state = world.bot_state();
        if (state == nullptr) return;
        state->game.current_bot_time = t;
        // This shared pointer keeps the graph alive through the tick even if the tick replaces the
        // state's own.
        const std::shared_ptr<const nav::NavGraph> graph = state->nav.nav_graph;
        if (graph) {
            const nav::ScopedGameVersion version(graph->move_variant);
            const nav::ScopedFallHeights falls(graph->fall_heights);
            const nav::ScopedMoveHook hook(graph->move_hook);
            tick();
        } else {
            const nav::ScopedGameVersion kind(1);
            const nav::ScopedFallHeights falls(nav::FallHeights{128.0f, 300.0f});
            tick();
        }
    }
    if ((state = world.bot_state()) != nullptr) state->game.current_bot_time.reset();
}

}  // namespace brov::bots::cod4
