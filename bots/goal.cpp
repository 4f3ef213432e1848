/*
 * Turns a bot's record and its view of the tick into one movement goal. pick_reaction_goal first
 * tests whether the bot must hold still, then walks an ordered chain of rules in which the first
 * match returns, and last checks the result against the danger points. A helper that finds nothing
 * returns an empty optional, which lets the chain go on to the next rule. Both inputs are const
 * and nothing is kept between calls, so the order of the tests is the whole priority.
 */
#include "bots/goal.h"

#include <cmath>

#include "bots/engage.h"
#include "bots/grenade.h"
#include "bots/objective.h"
#include "bots/objective_actions.h"
#include "bots/queries.h"
#include "bots/think.h"
#include "bots/weapons.h"

namespace brov::bots {

std::optional<math::Vec3> nearest_other_wander_point(const BotRecord& bot, const BotView& view,
                                                     std::span<const math::Vec3> wander) {
    const std::optional<math::Vec3>& last = bot.fight_step.last_wander;
    std::optional<math::Vec3> best;
    float best_sq = 0.0f;
    for (const math::Vec3& point : wander) {
        // Without this skip a bot standing at the point it last went to would choose it again.
        // From (150, 0, 0) with points at x 1000 and x 200 the nearer 200 wins; once 200 is kept
        // as the last point, 1000 is what remains.
        if (last && squared_distance(point, *last) <= 1.0f) continue;
        const float d = squared_distance(point, view.self.origin);
        // The empty test admits the first candidate while best_sq is still 0; the strict
        // comparison keeps the earlier of two equally near points.
        if (!best || d < best_sq) {
            best = point;
            best_sq = d;
        }
    }
    return best;
}

namespace {

bool goal_within(const math::Vec3& a, const math::Vec3& b, float across, float height) {
    // Both limits are exclusive, and height is judged apart from the horizontal distance: with 64
    // and 96, a point 63 across and 95 up is within.
    return std::hypot(a[0] - b[0], a[1] - b[1]) < across && std::fabs(a[2] - b[2]) < height;
}

MoveGoal goal_to(const math::Vec3& point) { return MoveGoal{MoveGoal::Kind::GoTo, point}; }
MoveGoal goal_near(const math::Vec3& point) { return MoveGoal{MoveGoal::Kind::Near, point}; }
MoveGoal goal_stay() { return MoveGoal{}; }
MoveGoal goal_free() { return MoveGoal{MoveGoal::Kind::Free, {}}; }

MemoryKind goal_memory_kind(const BotRecord& bot) {
    if (bot.hunt_mode == MemoryKind::Heard) return MemoryKind::Heard;
    if (bot.hunt_mode == MemoryKind::None) return MemoryKind::None;
    return MemoryKind::Seen;
}

// The first entry of the objective list marked for reaction, of kind 1,
// active, with a value of at most 20 (below 10.5 when it is close), within
// 520 units of the bot.
std::optional<math::Vec3> reaction_entry_point(const BotView& view) {
    for (const ObjectiveListEntry& e : view.fight.objective_entries) {
        if (!e.active || e.value_tag != 1 || !e.value_flag) continue;
        // The mode switches to a tighter, exclusive limit: 10.5 fails with it, while 20 still
        // passes without it.
        if (!(e.mode ? e.value < 10.5f : e.value <= 20.0f)) continue;
        if (squared_distance(e.point, view.self.origin) < 270400.0f) return e.point;
    }
    return std::nullopt;
}

// A retreat to the offered retreat point: held once the bot is there.
std::optional<MoveGoal> retreat_goal(const BotRecord& bot, const BotView& view, bool mode_two_only) {
    if (!bot.retreat_plan || !view.retreat_result.found) return std::nullopt;
    // The chain asks twice, first for the priority mode alone and later for any mode. The second
    // call can only yield for other modes, since a priority plan with a found point has returned
    // by then.
    if (mode_two_only && bot.retreat_plan->mode != RetreatMode::Priority) return std::nullopt;
    const math::Vec3& point = view.retreat_result.point;
    return point_within_reach(view.self.origin, point) ? goal_stay() : goal_to(point);
}

MoveGoal pick_goal_rules(const BotRecord& bot, const BotView& view) {
    const math::Vec3& origin = view.self.origin;
    if (view.goal.scripted_goal) return goal_to(*view.goal.scripted_goal);
    if (bot.assigned_goal) return goal_to(*bot.assigned_goal);
    if (view.explosive.found) return goal_near(view.explosive.point);
    if (const auto entry = reaction_entry_point(view)) return goal_near(*entry);
    if (const auto danger = nearest_point_within(view.fight.danger_points, origin)) return goal_near(*danger);
    // Comes after the grenade and danger rules so that a pausing bot still reacts to them.
    if (spawn_pause_holds(bot, view)) return goal_stay();
    if (const auto retreat = retreat_goal(bot, view, true)) return *retreat;
    // The objective counts here only when it gives a reason to move. Without one it gets a second
    // chance below, after the enemy, escort and vehicle rules, and only when there is no wander
    // list.
    if (objective_gives_reason(bot, view)) {
        if (const auto objective = objective_move_goal(bot, view)) return *objective;
    }
    if (const auto retreat = retreat_goal(bot, view, false)) return *retreat;
    if (view.sight.seen) return goal_to(view.sight.point);
    if (const auto escort = objective_escort_goal(bot, view)) return *escort;
    if (!view.vehicle_seat) {
        if (bot.chosen_vehicle && bot.crew.boarding_box) return goal_to(bot.crew.boarding_box->origin);
        if (view.goal.board_vehicle) return goal_to(*view.goal.board_vehicle);
    }
    // Tests whether a list is present, not whether it has points: an empty list still goes to
    // wander_goal.
    if (!view.fight_step.wander_points) {
        if (const auto objective = objective_move_goal(bot, view)) return *objective;
        if (const auto spot = memory_spot_goal(bot, view)) return goal_to(*spot);
        if (view.goal.roam_point) return goal_to(*view.goal.roam_point);
        return goal_free();
    }
    return wander_goal(bot, view, *view.fight_step.wander_points);
}

}  // namespace

ReactionGoal reaction_goal_of(const MoveGoal& goal) {
    return ReactionGoal{static_cast<std::uint32_t>(goal.kind), goal.point};
}

MoveGoal danger_checked(const BotView& view, const MoveGoal& goal) {
    // Near must pass untouched, because the rules produce it for the grenade and the danger points
    // themselves; turning it into Stay would drop that reaction.
    if (goal.kind != MoveGoal::Kind::GoTo) return goal;
    if (nearest_point_within(view.fight.danger_points, goal.point)) return goal_stay();
    return goal;
}

MoveGoal pick_reaction_goal(const BotRecord& bot, const BotView& view) {
    const bots::BotSelfView& self = view.self;
    // A seat links its occupant to the vehicle, but the driver's goal is
    // where the vehicle goes: holding it would leave every driver parked.
    const bool driving = view.vehicle_seat && view.vehicle_seat->seat == 1;
    // Tested ahead of the whole chain, so not even a scripted goal moves a held bot.
    if (self.dead || !self.alive_playing || bot.fight_step.grenade_phase != GrenadePhase::None || bot_busy(view) ||
        (self.pm_normal_linked && !driving)) {
        return goal_stay();
    }
    return danger_checked(view, pick_goal_rules(bot, view));
}

std::optional<MoveGoal> objective_move_goal(const BotRecord& bot, const BotView& view) {
    ActionObjective o = action_objective(choose_objective_goal(bot, view));
    if (o.kind < 0) return std::nullopt;
    const FightStepBooks& s = bot.fight_step;
    // While the hold-off runs, a held point less than 32 units (1024 squared) from the objective's
    // reference point replaces the objective. The replacement is kind 3 with the struct's defaults
    // elsewhere, so the approach point below no longer applies to it.
    if (s.hold_off_ticks > 0 && bot.held_point) {
        const std::optional<math::Vec3> reference = objective_reference_point(o);
        if (reference && squared_distance(*bot.held_point, *reference) < 1024.0f) {
            ActionObjective hold;
            hold.kind = 3;
            hold.point = *bot.held_point;
            o = hold;
        }
    }
    const math::Vec3& origin = view.self.origin;
    const std::int32_t k = o.kind;
    const bool approach_kind = k == 2 || k == 5 || k == 6;
    if (bot.plan_flag_a && bot.approach_role && view.goal.approach_point && approach_kind) {
        return goal_to(*view.goal.approach_point);
    }
    const std::optional<math::Vec3>& stand = view.objective_act.spot;
    if ((k == 3 || approach_kind) && bot.plan_flag_a && bot.objective_books.spots_enabled && stand) {
        return goal_within(origin, *stand, 32.0f, 96.0f) ? goal_stay() : goal_to(*stand);
    }
    // Must precede the switch, whose branches never return Stay and would keep a bot moving that
    // has already arrived.
    if (objective_reached(view, o)) return goal_stay();
    switch (k) {
        case 3: {
            const bool inside = squared_distance(origin, o.point) < o.radius * o.radius;
            // Inside a wide area the bot reacts to the centre; inside a narrower one the objective
            // sets no goal, yet the result is still Free and not empty, so the chain stops here.
            if (inside) return o.radius >= 520.0f ? goal_near(o.point) : goal_free();
            return goal_to(o.point);
        }
        case 10: return squared_distance(origin, o.point) < 6400.0f ? goal_near(o.point) : goal_to(o.point);
        // The distance is measured to the second point, but beyond 400 units (160000 squared) the
        // bot walks to the first one.
        case 0: return squared_distance(origin, o.second) < 160000.0f ? goal_near(o.second) : goal_to(o.point);
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 11: return goal_to(o.point);
        default: return std::nullopt;
    }
}

std::optional<math::Vec3> memory_spot_goal(const BotRecord& bot, const BotView& view) {
    const math::Vec3& origin = view.self.origin;
    const MemoryKind kind = goal_memory_kind(bot);
    if (kind != MemoryKind::None) {
        bool skipped = false;
        math::Vec3 spot = bot.hunt_target_point;
        // Only a sighting with the low bit set is subject to the hunt check and may move to the
        // hunt point; a heard memory, or a sighting without the bit, uses the remembered point as
        // it is.
        if (kind == MemoryKind::Seen && (bot.held_cover_valid & 1) != 0) {
            if (!hunt_considered(bot)) {
                skipped = true;
            } else if (view.hunt_kind != 0) {
                spot = view.hunt_point;
            }
        }
        // A bot already at the spot falls through to the noise, as does one whose memory was
        // skipped.
        if (!skipped && !goal_within(origin, spot, 64.0f, 96.0f)) return spot;
    }
    if (!view.noise_heard) return std::nullopt;
    const math::Vec3& noticed = view.noise_point;
    if (goal_within(origin, noticed, 64.0f, 96.0f)) return std::nullopt;
    for (const AvoidedSpot& avoided : bot.avoided_spots) {
        if (goal_within(avoided.point, noticed, 64.0f, 96.0f)) return std::nullopt;
    }
    return noticed;
}

MoveGoal wander_goal(const BotRecord& bot, const BotView& view, std::span<const math::Vec3> wander) {
    if (view.goal.wander_hold) {
        // Unlike memory_spot_goal, this neither asks whether the bot is already there nor whether
        // the hunt is still considered.
        if (goal_memory_kind(bot) != MemoryKind::None) return goal_near(bot.hunt_target_point);
        if (view.noise_heard) return goal_near(view.noise_point);
        if (view.goal.wander_own_point) return goal_near(*view.goal.wander_own_point);
        return goal_free();
    }
    if (const auto spot = memory_spot_goal(bot, view)) return goal_to(*spot);
    if (const auto point = nearest_other_wander_point(bot, view, wander)) return goal_to(*point);
    return goal_free();
}

bool spawn_pause_holds(const BotRecord& bot, const BotView& view) {
    return bot.fight_step.spawn_pause > 0 && !view.sight.seen && !objective_gives_reason(bot, view);
}

std::optional<MoveGoal> objective_escort_goal(const BotRecord& bot, const BotView& view) {
    // A retreat plan blocks the escort even when no retreat point was found and the retreat rules
    // therefore gave no goal.
    if (!bot.escort_role_a || !bot.escort_role_b || !bot.shoot || bot.retreat_plan || view.sight.seen ||
        view.vehicle_seat || !view.fight_step.second_point || pick_up_blocked(bot, view)) {
        return std::nullopt;
    }
    return goal_to(*view.fight_step.second_point);
}

}  // namespace brov::bots
