/*
 * Notices when a bot has stopped getting anywhere and picks a heading to break free. Each call of
 * the tracker adds a tick and updates the farthest distance from an anchor point; after ten ticks
 * without progress it starts or renews an escape, otherwise the anchor moves to where the bot is.
 * The escape search and the heading checks share one view of the eight 45-degree sectors around
 * the bot, and the count of repeated stalls loosens which drops they accept.
 */
#include "bots/stuck.h"

#include <algorithm>
#include <cmath>

#include "bots/queries.h"
#include "nav/probe_params.h"

namespace brov::bots {

namespace {

constexpr float STUCK_DEG = 57.29578f;
constexpr std::uint32_t STUCK_WINDOW = 10;
constexpr std::uint32_t UNSTUCK_TICKS = 15;

std::uint32_t stuck_draw(BotRecord& bot) { return static_cast<std::uint32_t>(xorshift64_star(bot.rng)); }

float stuck_dist_sq(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

float stuck_flat(const math::Vec3& a, const math::Vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

bool goal_present(const BotView& view) { return view.route.goal_tag == 1; }

// A drop the bot must not take: with the goal well below any drop too deep
// to survive beside it, else any drop too deep to fall safely or while the
// bot has not yet been stuck at one place often enough to risk one.
bool drop_refused(std::uint32_t repeats, const BotView& view, float depth) {
    const float fall = nav::thread_fall_heights().fall_min_height;
    const float g = goal_present(view) ? view.self.origin[2] - view.route.goal_point[2] : 0.0f;
    // With the goal 200 below, a drop of 230 is accepted whatever the fall limit, and one of 250
    // is refused only if it also exceeds that limit. The repeat count plays no part in this
    // branch.
    if (g > 39.0f) return depth > fall && depth > g + 39.0f;
    return depth > fall || repeats < 3;
}

bool sector_refused(std::uint32_t repeats, const BotView& view, std::uint32_t sector) {
    const SectorProbe& p = view.sectors[sector];
    if (p.blocked) return true;
    return p.kind == PROBE_DROP && drop_refused(repeats, view, p.depth);
}

bool sector_free_for_escape(std::uint32_t repeats, const BotView& view, float yaw) {
    const std::uint32_t s = sector_of(yaw);
    return !view.sectors[s].escape_blocked && !sector_refused(repeats, view, s);
}

// Moved far enough from the anchor, or closer to the goal, or about to
// step off a ladder onto a goal just above.
bool making_progress(const BotRecord& bot, const BotView& view) {
    const StuckTracker& t = bot.objective_books.stuck;
    // Squared distances: 15 units normally, 2 while the ladder hold is set.
    const float need = bot.unstuck.ladder_yaw_hold ? 4.0f : 225.0f;
    if (t.farthest_sq >= need) return true;
    if (!goal_present(view)) return false;
    const math::Vec3& goal = view.route.goal_point;
    const math::Vec3& origin = view.self.origin;
    // Height is added in full to the flat distance, so climbing straight towards the goal counts
    // as getting closer.
    const float from_anchor = stuck_flat(t.anchor, goal) + std::fabs(t.anchor[2] - goal[2]);
    const float from_origin = stuck_flat(origin, goal) + std::fabs(origin[2] - goal[2]);
    if (from_anchor - from_origin >= 2.0f) return true;
    const float above = goal[2] - origin[2];
    return above > 0.0f && above < 39.0f && ladder_within_window(bot.unstuck) && stuck_flat(origin, goal) <= 24.0f;
}

}  // namespace

bool ladder_within_window(const UnstuckState& u) { return u.since_ladder && *u.since_ladder < STUCK_WINDOW; }

void reset_stuck_anchor(BotRecord& bot, const BotView& view) {
    bot.objective_books.stuck = StuckTracker{view.self.origin, 0.0f, 0};
}

std::uint32_t sector_of(float yaw) {
    // fmod keeps the sign, so -30 has to be lifted to 330. Sectors are centred on multiples of 45:
    // 350 gives floor(372.5 / 45) = 8, which the modulo wraps to sector 0.
    float y = std::fmod(yaw, 360.0f);
    if (y < 0.0f) y += 360.0f;
    return static_cast<std::uint32_t>(std::floor((y + 22.5f) / 45.0f)) % 8;
}

void choose_escape(BotRecord& bot, const BotView& view) {
    const std::uint32_t a = stuck_draw(bot) % 360;
    UnstuckState& u = bot.unstuck;
    // The random yaw stands if both searches fail. The first wants a free sector with free
    // neighbours on both sides, the second settles for the sector alone.
    u.escape_yaw = static_cast<float>(a);
    bool found = false;
    for (std::uint32_t i = 0; i < 8 && !found; ++i) {
        const float h = static_cast<float>(a + 45 * i);
        if (sector_free_for_escape(u.repeats, view, h - 45.0f) && sector_free_for_escape(u.repeats, view, h) &&
            sector_free_for_escape(u.repeats, view, h + 45.0f)) {
            u.escape_yaw = h;
            found = true;
        }
    }
    for (std::uint32_t i = 0; i < 8 && !found; ++i) {
        const float h = static_cast<float>(a + 45 * i);
        if (sector_free_for_escape(u.repeats, view, h)) {
            u.escape_yaw = h;
            found = true;
        }
    }
    u.escape_timer = stuck_draw(bot) % 40 + 40;
    reset_stuck_anchor(bot, view);
}

bool heading_blocked(std::uint32_t repeats, const BotView& view, float yaw) {
    return sector_refused(repeats, view, sector_of(yaw));
}

bool motion_blocked(std::uint32_t repeats, const BotView& view) {
    const math::Vec3& v = view.self.velocity;
    if (std::hypot(v[0], v[1]) < 1.0f) return false;
    return heading_blocked(repeats, view, std::atan2(v[1], v[0]) * STUCK_DEG);
}

std::int8_t lateral_align_move(float yaw, const math::Vec3& origin, const math::Vec3& point) {
    const float r = yaw / STUCK_DEG;
    const float o = std::sin(r) * (point[0] - origin[0]) - std::cos(r) * (point[1] - origin[1]);
    // Written as a negation so that a NaN offset also returns 0 instead of reaching the integer
    // cast. An offset of 3 gives 48, and from 4 on the move is capped at 64.
    if (!(std::fabs(o) >= 2.0f)) return 0;
    return static_cast<std::int8_t>(std::clamp(16.0f * o, -64.0f, 64.0f));
}

bool track_stuck(BotRecord& bot, const BotView& view, bool holds_still) {
    UnstuckState& u = bot.unstuck;
    if (view.route.ladder != 0) {
        u.since_ladder = 0;
    } else if (u.since_ladder) {
        ++*u.since_ladder;
    }
    StuckTracker& t = bot.objective_books.stuck;
    ++t.ticks;
    const float d = stuck_dist_sq(view.self.origin, t.anchor);
    if (d > t.farthest_sq) t.farthest_sq = d;
    if (holds_still || view.route.arrival != 0 || view.route.anchor_reset != 0) {
        reset_stuck_anchor(bot, view);
        u.unstuck = 0;
        return false;
    }
    // Unlike the reset above, this one leaves a running escape alone.
    if ((view.route.soft_reset != 0 || view.route.fixed_heading) && u.unstuck == 0) {
        reset_stuck_anchor(bot, view);
        return false;
    }
    if (t.ticks < STUCK_WINDOW) return false;
    if (making_progress(bot, view)) {
        reset_stuck_anchor(bot, view);
        return false;
    }
    if (u.unstuck == 0) {
        // Stalling again within 96 units (9216 squared) of the last start raises the count;
        // farther away it restarts at 0. Further stalls during the same escape are not counted.
        u.repeats = stuck_dist_sq(view.self.origin, u.last_unstuck) < 9216.0f ? u.repeats + 1 : 0;
        u.last_unstuck = view.self.origin;
        u.unstuck = UNSTUCK_TICKS;
        u.recent_ladder = ladder_within_window(u);
        u.ladder_yaw_hold = false;
    }
    // Must follow the update of the repeat count, which decides whether shallow drops are open to
    // this escape.
    choose_escape(bot, view);
    return true;
}

}  // namespace brov::bots
