#include "bots/walk.h"

#include <algorithm>
#include <cmath>

#include "bots/aim_motor.h"
#include "bots/engage.h"
#include "bots/queries.h"
#include "bots/stuck.h"

namespace brov::bots {

namespace {

constexpr float WALK_DEG = 57.29578f;

std::uint32_t walk_draw(BotRecord& bot) { return static_cast<std::uint32_t>(xorshift64_star(bot.rng)); }

float positive_mod_360(float degrees) {
    const float m = std::fmod(degrees, 360.0f);
    return m < 0.0f ? m + 360.0f : m;
}

std::int8_t walk_axis(float value) {
    return static_cast<std::int8_t>(std::clamp(value, -128.0f, 127.0f));
}

}  // namespace

WalkSteer hold_still_look(BotRecord& bot, const BotView& view, const std::optional<std::array<float, 2>>& look_around) {
    UnstuckState& u = bot.unstuck;
    if (u.escape_timer > 0) u.escape_timer -= 1;
    if (u.escape_timer == 0) {
        if (look_around) {
            const math::Vec3& o = view.self.origin;
            const float toward = std::atan2((*look_around)[1] - o[1], (*look_around)[0] - o[0]) * WALK_DEG;
            const auto spread = static_cast<float>(static_cast<std::int32_t>(walk_draw(bot) % 121) - 60);
            u.escape_yaw = positive_mod_360(toward + spread);
            u.escape_timer = walk_draw(bot) % 40 + 40;
            reset_stuck_anchor(bot, view);
        } else {
            choose_escape(bot, view);
        }
    }
    return WalkSteer{0, 0, 0.0f, u.escape_yaw};
}

WalkSteer roam_step(BotRecord& bot, const BotView& view) {
    UnstuckState& u = bot.unstuck;
    const bool was_unstucking = u.unstuck > 0;
    if (u.unstuck > 0) u.unstuck -= 1;
    WalkSteer out;
    if (view.route.ladder != 0) {
        out = WalkSteer{127, 0, 45.0f, u.escape_yaw};
    } else if ((was_unstucking && u.recent_ladder) ||
               (!was_unstucking && view.route.on_ground == 0 && ladder_within_window(u))) {
        out = WalkSteer{0, 0, 0.0f, u.escape_yaw};
    } else {
        if (u.escape_timer == 0 || heading_blocked(u.repeats, view, u.escape_yaw) ||
            motion_blocked(u.repeats, view)) {
            choose_escape(bot, view);
        } else {
            u.escape_timer -= 1;
        }
        out = WalkSteer{127, 0, 0.0f, u.escape_yaw};
    }
    if (was_unstucking && u.unstuck == 0) reset_stuck_anchor(bot, view);
    return out;
}

float arrival_factor(float h, bool precise) {
    if (h < (precise ? 1.0f : 6.0f)) return 0.0f;
    return std::clamp(h / 48.0f, precise ? 24.0f / 127.0f : 0.0f, 1.0f);
}

std::array<std::int8_t, 2> arrival_axes(std::int8_t forwardmove, std::int8_t rightmove, float factor,
                                        bool reexpressed) {
    if (reexpressed) {
        return {walk_axis(std::trunc(forwardmove * factor)), walk_axis(std::trunc(rightmove * factor))};
    }
    return {walk_axis(std::trunc(127.0f * factor)), rightmove};
}

WalkSteer turn_limited_walk(float view_yaw, float direction, float limit) {
    const float delta = wrap_angle(direction - view_yaw);
    if (std::fabs(delta) <= limit) return WalkSteer{127, 0, 0.0f, direction};
    const float yaw = view_yaw + std::clamp(delta, -limit, limit);
    const std::array<std::int8_t, 2> axes = rotate_move_axes(127, 0, direction, yaw);
    return WalkSteer{axes[0], axes[1], 0.0f, yaw};
}

std::array<std::int8_t, 2> slowed_axes(std::int8_t forwardmove, std::int8_t rightmove, float divisor, bool slow) {
    float f = forwardmove;
    float r = rightmove;
    if (divisor > 1.0f) {
        f = std::clamp(std::round(f / divisor), -128.0f, 127.0f);
        r = std::clamp(std::round(r / divisor), -128.0f, 127.0f);
    }
    if (slow) {
        f = std::trunc(f / 2.0f);
        r = std::trunc(r / 2.0f);
    }
    return {walk_axis(f), walk_axis(r)};
}

bool run_bit_allowed(const RouteFlags& route) {
    if (route.run_state == 0) return false;
    const bool running = route.running != 0;
    if (route.clear_ahead < (running ? 160.0f : 400.0f)) return false;
    return route.run_fraction >= 0.5f || running;
}

FightPlan walk_toward_goal(const BotUsercmd& planned, BotRecord& bot, const BotView& view,
                           const WalkSituation& situation) {
    (void)bot;
    (void)view;
    (void)situation;
    return FightPlan{planned, 0.0f, 0.0f};
}

}  // namespace brov::bots
