/*
 * Turns a bot's planned command for one tick into the command it sends. An objective action, a new
 * grenade throw and a hold on a throw target are tried in that order, and the first to claim the
 * tick ends it. Otherwise stuck tracking, walking, fighting and weapon handling run in sequence,
 * each later step building on the walk's plan. The throw steps keep their progress between ticks
 * in the bot's throw_phase and fight_step, so they depend on being run tick after tick.
 */
#include "bots/act.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "bots/aim_motor.h"
#include "bots/grenade.h"
#include "bots/objective.h"
#include "bots/objective_actions.h"
#include "bots/queries.h"
#include "bots/stuck.h"
#include "bots/walk.h"
#include "bots/weapons.h"

namespace brov::bots {

namespace {

float act_horizontal(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

// Tests a cylinder with both limits exclusive: with 32 across and 96 up, a point 31 away and 95
// higher is within, one exactly 32 away is not.
bool act_within(const math::Vec3& a, const math::Vec3& b, float across, float up) {
    return act_horizontal(a, b) < across && std::fabs(a[2] - b[2]) < up;
}

// The gates a throw and the throw-target hold share.
bool throw_possible(const BotRecord& bot, const BotView& view) {
    return bot.shoot && !bot.fight.pending_weapon_switch && !view.self.on_ladder && view.lob_plan.found;
}

std::optional<math::Vec3> decision_target(const BotRecord& bot, const BotView& view) {
    if (view.sight.seen) {
        // An enemy in sight for fewer than 20 ticks gives no target at all, rather than falling
        // back to a remembered or objective point.
        if (bot.fight_step.enemy_seen_ticks >= 20) return view.sight.point;
        return std::nullopt;
    }
    if (std::optional<math::Vec3> remembered = remembered_throw_point(bot)) return remembered;
    return objective_throw_point(bot, view);
}

// The throw-target hold: true when it ends the tick with `cmd`.
bool hold_throw_target(BotRecord& bot, const BotView& view, BotUsercmd& cmd) {
    FightStepBooks& s = bot.fight_step;
    std::optional<math::Vec3> point;
    // decide_throw has already counted throw_phase down this tick, so no hold starts until the
    // wait after a throw is over.
    if (throw_possible(bot, view) && bot.throw_phase == 0 && view.has_grenade) point = objective_throw_point(bot, view);
    if (!point || !within_throw_range(*point, view.self.origin)) {
        // Any tick without a valid point restarts the count, so the hold must be unbroken.
        s.target_hold = 0;
        return false;
    }
    s.target_hold += 1;
    // On the 21st tick in a row the point is recorded. objective_throw_point then refuses it, so
    // the next tick ends the hold and the bot moves on.
    if (s.target_hold >= 21) s.throw_record = point;
    cmd.angles = look_steer(bot, view);
    return true;
}

}  // namespace

bool within_throw_range(const math::Vec3& a, const math::Vec3& b) {
    const float d = squared_distance(a, b);
    // The limits are squares, which avoids a root: strictly between 250 and 800 units.
    return d > 62500.0f && d < 640000.0f;
}

// Returns the objective's own point, not the list point that qualifies it. That point must lie
// under 300 units from some list point, be at least 32 from any held point, and differ from the
// last recorded throw; an empty list gives nothing.
std::optional<math::Vec3> objective_throw_point(const BotRecord& bot, const BotView& view) {
    const auto* list = std::get_if<ListRecordForm>(&view.objective_act.record);
    if (list == nullptr) return std::nullopt;
    const ActionObjective o = action_objective(choose_objective_goal(bot, view));
    if (o.kind != 4) return std::nullopt;
    const math::Vec3& stand = o.point;
    if (bot.held_point && squared_distance(*bot.held_point, stand) < 1024.0f) return std::nullopt;
    if (bot.fight_step.throw_record && *bot.fight_step.throw_record == stand) return std::nullopt;
    for (const math::Vec3& p : list->points) {
        if (squared_distance(p, stand) < 90000.0f) return stand;
    }
    return std::nullopt;
}

std::array<std::int32_t, 3> look_steer(const BotRecord& bot, const BotView& view) {
    const FightStepBooks& s = bot.fight_step;
    const std::optional<math::Vec3> look = bot_look_point(bot, view);
    // Without a look point or a turn-away, the current view stays the wanted one.
    std::array<float, 2> wanted{wrap_angle(view.self.view_angles[0]), view.self.view_angles[1]};
    if (look && view.lob_plan.found) {
        wanted = {view.lob_plan.pitch - view.fight.kick[0], view.lob_plan.yaw - view.fight.kick[1]};
    } else if (s.turn_away) {
        wanted = {-30.0f, *s.turn_away};
    } else if (look) {
        const math::Vec3& o = view.self.origin;
        const math::Vec3& e = view.self.lean_eye_offset;
        const math::Vec3 eye{o[0] + e[0], o[1] + e[1], o[2] + view.self.view_height};
        wanted = angles_toward(eye, *look);
        const float d = std::sqrt(squared_distance(eye, *look));
        // Lowers the pitch value by an amount that grows with distance, from 5 degrees up to 160
        // units to 25 from 800 on; 400 units gives 12.5.
        wanted[0] -= std::clamp(d / 800.0f * 25.0f, 5.0f, 25.0f);
    }
    const std::array<float, 2> out = turn_view_toward(view, wanted, bot.skill.turn_step);
    return usercmd_angles(out[0], out[1], view);
}

bool decide_throw(BotRecord& bot, const BotView& view, BotUsercmd& cmd) {
    const std::uint32_t before = bot.throw_phase;
    // Counts down on every call, even when the throw is then refused. After a throw sets 200, the
    // 200th later call is the first that may throw again.
    bot.throw_phase = before > 0 ? before - 1 : 0;
    if (before > 1 || !throw_possible(bot, view) || view.fight.gun_deployed || !(view.self.speed < 60.0f) ||
        !view.fight.weapon_ready) {
        return false;
    }
    const std::optional<math::Vec3> target = decision_target(bot, view);
    if (!target || !within_throw_range(*target, view.self.origin) || !view.has_grenade) return false;
    FightStepBooks& s = bot.fight_step;
    bot.throw_phase = 200;
    s.return_weapon = view.self.select_weapon;
    s.grenade_phase = GrenadePhase::Switching;
    s.turn_away.reset();
    s.switch_wait = 0;
    s.prime_wait = 0;
    s.aim_wait = 0;
    if (!view.sight.seen) {
        // The target is known to be set here, so an empty objective point cannot match. Recording
        // it keeps the same spot from being offered again.
        if (const std::optional<math::Vec3> objective = objective_throw_point(bot, view); objective == target) {
            s.throw_record = target;
        }
    }
    s.throw_target = target;
    s.throw_filter = view.sight.seen ? ThrowFilter{1, view.sight.entity} : ThrowFilter{2, view.sight.entity};
    // Steers only after turn_away is cleared above, since a leftover one could override the look
    // point.
    cmd.angles = look_steer(bot, view);
    cmd.weapon = view.self.frag_weapon;
    return true;
}

bool holds_still(const BotRecord& bot, const BotView& view) {
    if (objective_holds_bot(bot, view) || view.fight.gun_deployed) return true;
    if (bot.visit.visiting && view.pickup.spot && point_within_reach(view.self.origin, *view.pickup.spot)) return true;
    // The pause after spawning gives way to a visible enemy or a reason from the objective.
    return bot.fight_step.spawn_pause > 0 && !view.sight.seen && !objective_gives_reason(bot, view);
}

bool at_objective_spot(const BotRecord& bot, const BotView& view) {
    const ActionObjective o = held_point_rule(bot, action_objective(choose_objective_goal(bot, view)));
    if (o.kind != 3 && o.kind != 5 && o.kind != 6) return false;
    const std::optional<math::Vec3>& spot = view.objective_act.spot;
    if (!spot || !bot.plan_flag_a || !bot.objective_books.spots_enabled || view.objective_act.action_running) {
        return false;
    }
    return act_within(view.self.origin, *spot, 32.0f, 96.0f);
}

BotUsercmd engage_enemy(const BotUsercmd& planned, BotRecord& bot, const BotView& view) {
    const ActionObjective objective = action_objective(choose_objective_goal(bot, view));
    // Returning here skips decide_throw, so throw_phase does not count down in such a tick.
    if (std::optional<BotUsercmd> acted = act_on_objective(bot, view, objective, planned)) return *acted;
    BotUsercmd cmd = planned;
    if (decide_throw(bot, view, cmd)) return cmd;
    if (hold_throw_target(bot, view, cmd)) return cmd;
    // Settled before track_stuck, which is told whether the bot stands still on purpose.
    const bool still = holds_still(bot, view);
    const WalkSituation situation{still, still && at_objective_spot(bot, view)};
    (void)track_stuck(bot, view, still);
    const FightPlan plan = walk_toward_goal(planned, bot, view, situation);
    std::array<float, 2> final_view{};
    // Passes final_view on to the weapon step, so the fight has to come first.
    cmd = engage_fight(plan, bot, view, final_view);
    handle_weapons_and_pickups(cmd, bot, view, final_view);
    return cmd;
}

}  // namespace brov::bots
