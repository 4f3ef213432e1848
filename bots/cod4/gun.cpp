/*
 * Runs one bot's gun and grenade decision per call, fed by the turret list, the client views and
 * the bot's sense record. bot_turret_cod4 hands these to decide, which forgets the plan of a dead
 * bot, records enemy sightings, and then branches on whether the bot is mounted. A mounted bot
 * aims, fires or gets off; an unmounted one keeps or picks a turret to walk to, and only without
 * such a plan may it throw a grenade back. Plans, claims, coverage marks and held looks live in
 * Cod4GunTables between calls, while use_command is one record that the next call overwrites.
 */
#include "bots/cod4/gun.h"

#include <cmath>
#include <utility>

#include "bots/aim.h"
#include "bots/queries.h"
#include "math/math.h"
#include "nav/probe.h"
#include "world/collision/query.h"
#include "world/entity_numbers.h"

namespace brov::bots::cod4 {

namespace {

using game::entity::EntityHandle;

constexpr float GUN_RAD_TO_DEG = 57.29578f;
constexpr std::uint32_t GUN_REACH_MASK = 0x2810011u;
constexpr std::int32_t GUN_ON_TURRET_FLAGS = 0x300;
constexpr float GUN_STAND_BACK = 48.0f;
constexpr float GUN_ENEMY_CLEARANCE = 250.0f;
constexpr float GUN_AIM_TOLERANCE = 2.0f;
constexpr float GUN_THREAT_RANGE = 1200.0f;
constexpr std::uint32_t GUN_ATTACKER_NOTE_AGE_MS = 300;
// Counted from the last visible target, or from the moment of mounting if none has been seen
// since.
constexpr std::int32_t GUN_IDLE_LEAVE_MS = 3000;
constexpr std::int32_t GUN_STRAIGHT_PLAN_MS = 5000;
constexpr std::int32_t GUN_ROUTE_PLAN_MS = 15000;
constexpr std::int32_t GUN_CHOICE_PAUSE_MS = 20000;
constexpr std::int32_t GUN_QUIET_MS = 20000;
// Compared with a strict less-than, so a mark aged exactly 8000 ms still counts and one aged 8001
// ms does not.
constexpr std::int32_t GUN_COVERAGE_LIFE_MS = 8001;
constexpr std::int32_t GUN_CLAIM_LIFE_MS = 180000;
constexpr float GUN_STRAIGHT_REACH = 400.0f;
constexpr float GUN_ROUTE_REACH = 800.0f;
constexpr float GUN_FLOOR_STEP = 40.0f;
constexpr float GUN_NODE_ACROSS = 48.0f;
constexpr float GUN_NODE_HEIGHT = 18.0f;
constexpr std::int32_t GUN_THROWBACK_FUSE_MS = 1500;
constexpr float GUN_THROWBACK_RAISE = 40.0f;
constexpr float GUN_THROWBACK_LIFT_DEG = 12.0f;
// Calls for which a throw-back look is still held after the pick-up press, or after the grenade
// has left the hand.
constexpr std::uint8_t GUN_LOOK_TICKS = 6;

const ClientView* view_of(const GunGameCod4& game, std::uint64_t client) {
    return game.views == nullptr ? nullptr : client_view_of(*game.views, client);
}

// Without a game state nobody counts as dead, so live_player then rests on the view alone.
bool dead(const GunGameCod4& game, std::uint64_t client) {
    return game.game != nullptr && client_dead(*game.game, client);
}

bool live_player(const GunGameCod4& game, std::uint64_t client, const ClientView& view) {
    return playing_view(view) && !dead(game, client);
}

math::Vec3 eye_of(const ClientView& view) {
    return {view.origin[0], view.origin[1], view.origin[2] + view.viewHeightCurrent};
}

// Pitch and yaw in degrees from one point to another. Pitch is negated so that looking up is
// negative: from (0,0,60) to (100,0,160) the rise and the run are both 100, giving pitch -45 and
// yaw 0.
std::array<float, 2> look_angles(const math::Vec3& from, const math::Vec3& to) {
    const float dx = to[0] - from[0];
    const float dy = to[1] - from[1];
    const float dz = to[2] - from[2];
    return {math::atan2f(dz, hypot_rounded(dx, dy)) * -GUN_RAD_TO_DEG, math::atan2f(dy, dx) * GUN_RAD_TO_DEG};
}

// Without a world no line is clear, so callers see no targets rather than all of them.
bool line_clear(const GunGameCod4& game, const math::Vec3& from, const math::Vec3& to) {
    return game.world != nullptr && los_check_cod4(game.blockers, game.blocker_trace, *game.world, from, to);
}

// The move target of the sense record, set by this hook rather than a
// route, and the walk's goal with it.
void set_move_target(BotView& inputs, const math::Vec3& point) {
    inputs.goal.scripted_goal = point;
    inputs.goal.scripted_goal_from_route = false;
    inputs.route.goal_tag = 1;
    inputs.route.goal_point = point;
}

bool contains(std::span<const EntityHandle> handles, EntityHandle h) {
    for (const EntityHandle& c : handles) {
        if (c == h) return true;
    }
    return false;
}

// Whether an enemy at `point` threatens the gunner from outside the arc.
bool outside_threat(const BotTurret& turret, const math::Vec3& point) {
    return !turret_arc_covers(turret, point) && distance_rounded(point, turret.origin) < GUN_THREAT_RANGE;
}

// Serves a bot that its view flags show as mounted. The turret is found by its user, and if none
// lists this bot the command stays at None and the plan is left as it was.
void on_turret(Cod4GunTables& tables, std::span<const BotTurret> turrets, const GunGameCod4& game,
               std::uint64_t bot, const ClientView& view, const BotView& inputs, std::int32_t team,
               std::span<const std::int32_t> teams, UseCommandCod4& out) {
    const std::int32_t now = game.now;
    const BotTurret* turret = nullptr;
    for (const BotTurret& t : turrets) {
        if (t.user && *t.user == bot) {
            turret = &t;
            break;
        }
    }
    if (turret == nullptr) return;
    const math::Vec3 eye = eye_of(view);
    std::optional<TurretTarget> target;
    if (game.bots_may_shoot && game.world != nullptr)
        target = first_visible_candidate_cod4(*turret, eye, game, bot, teams);

    TurretPlan plan;
    if (const auto kept = tables.turret_plans.find(bot); kept != tables.turret_plans.end())
        plan = kept->second;
    // The stored plan may be the walking plan that led here, or name another turret. Either case
    // restarts the idle clock, so a gunner gets its full 3000 ms before boredom can make it leave.
    const bool fresh = !(plan.active && plan.mounted && plan.turret == turret->entity);
    if (fresh || target) plan.last_target_time = now;
    plan.active = true;
    plan.turret = turret->entity;
    plan.mounted = true;

    const ViewTurn turn =
        turn_view_toward({view.viewangles[0], view.viewangles[1]}, eye,
                         target ? std::optional(target->point) : std::nullopt, GUN_AIM_TOLERANCE);
    // Fires only once the turned view is within the aim tolerance; until then the turn goes out in
    // the command without a shot.
    bool fire = target.has_value() && turn.aligned;

    // A seen enemy is tested first. Failing that, the last attacker counts if the note is at most
    // 300 ms old, judged by where that client stands now. The sign check on the age must precede
    // the cast, since a negative age would turn into a huge unsigned one.
    bool threat = inputs.sight.seen && outside_threat(*turret, inputs.sight.point);
    if (!threat && inputs.attacker_known && inputs.attacker_age >= 0 &&
        static_cast<std::uint32_t>(inputs.attacker_age) <= GUN_ATTACKER_NOTE_AGE_MS) {
        if (const ClientView* attacker = view_of(game, inputs.attacker_slot))
            threat = outside_threat(*turret, attacker->origin);
    }
    bool leave = false;
    if (threat) {
        // The use press alternates from call to call, because a button held down gives no new
        // press. With the toggle at false the calls go press, release, press, until the bot is off
        // the gun.
        plan.use_toggle = !plan.use_toggle;
        leave = plan.use_toggle;
        if (leave) tables.last_turret_leave[bot] = now;
    } else if (level_time_since(now, plan.last_target_time) < GUN_IDLE_LEAVE_MS) {
        // Resetting the toggle here makes the first call that wants to leave a press. It also
        // clears a press carried over from the walking plan that mounted the gun.
        plan.use_toggle = false;
    } else {
        // Idle leave: with the last target at 10000, a call at 12999 stays and one at 13000
        // presses use. Unlike a leave under threat, this one also claims the turret for the team,
        // which keeps teammates from routing to a gun that had nothing to shoot at.
        plan.use_toggle = !plan.use_toggle;
        leave = plan.use_toggle;
        if (leave) {
            tables.last_turret_leave[bot] = now;
            tables.turret_claims[turret_team_key(turret->entity, team)] = now;
        }
    }
    // Leaving and firing are never asked for in the same command.
    if (leave) fire = false;
    tables.turret_plans[bot] = plan;
    out.mode = UseModeCod4::Turret;
    out.a = fire ? 1 : 0;
    out.b = leave ? 1 : 0;
    out.aim = turn.angles;
}

// Whether the kept plan still holds: its turret listed and free, not
// mounted, and young enough for its way.
bool plan_stays(const TurretPlan& plan, std::span<const BotTurret> turrets, std::int32_t now) {
    // A mounted plan is refused here, so a bot that has just come off a gun has to choose afresh
    // and meets the pause in choose_turret.
    if (!plan.active || plan.mounted) return false;
    const BotTurret* turret = turret_by_handle(turrets, plan.turret);
    if (turret == nullptr || turret->user) return false;
    return level_time_since(now, plan.start_time) <=
           (plan.by_route ? GUN_ROUTE_PLAN_MS : GUN_STRAIGHT_PLAN_MS);
}

// Picks the nearest usable turret and returns a fresh plan, or nothing. A turret must be free, not
// planned by another bot, have a reason to be manned (bot_gun_bearing_cod4) and be reachable
// (bot_gun_probe_cod4).
std::optional<TurretPlan> choose_turret(Cod4GunTables& tables, std::span<const BotTurret> turrets,
                                        const GunGameCod4& game, std::uint64_t bot, const BotView& inputs,
                                        std::int32_t team, std::span<const std::int32_t> teams) {
    const std::int32_t now = game.now;
    // The pause runs from the last leave press, so a bot does not climb straight back onto the gun
    // it left.
    if (const auto left = tables.last_turret_leave.find(bot);
        left != tables.last_turret_leave.end() && level_time_since(now, left->second) < GUN_CHOICE_PAUSE_MS)
        return std::nullopt;
    const auto seen = tables.last_enemy_seen.find(bot);
    // Quiet means this bot has seen no enemy for 20000 ms, or has no sighting on record. Its own
    // sighting writes both this time and the 8001 ms coverage mark, so a route plan normally rests
    // on a mark made by another bot of the same team key.
    const bool quiet =
        seen == tables.last_enemy_seen.end() || level_time_since(now, seen->second) >= GUN_QUIET_MS;
    const std::vector<EntityHandle> claimed = claimed_turrets_cod4(tables, bot);
    const std::optional<math::Vec3> enemy =
        inputs.sight.seen ? std::optional(inputs.sight.point) : std::nullopt;
    const BotTurret* best = nullptr;
    GunReach best_reach;
    for (const BotTurret& t : turrets) {
        if (t.user || contains(claimed, t.entity) || !bot_gun_bearing_cod4(tables, t, enemy, team, now))
            continue;
        const std::optional<GunReach> reach =
            bot_gun_probe_cod4(tables, game, t, bot, inputs.self.origin, enemy.has_value(), quiet, teams);
        if (!reach) continue;
        // The strict comparison keeps the earlier turret of the list on equal distances.
        if (best == nullptr || reach->distance < best_reach.distance) {
            best = &t;
            best_reach = *reach;
        }
    }
    if (best == nullptr) return std::nullopt;
    // The claim is written once, at the choice. It outlives the plan: a route plan given up after
    // 15000 ms leaves the turret closed to routing for this team, this bot included, until 180000
    // ms have passed.
    if (best_reach.by_route) tables.turret_claims[turret_team_key(best->entity, team)] = now;
    TurretPlan plan;
    plan.active = true;
    plan.turret = best->entity;
    plan.start_time = now;
    plan.by_route = best_reach.by_route;
    plan.stand_spot = best_reach.ground;
    return plan;
}

// Serves a bot on foot: keeps the stored plan while plan_stays allows it, otherwise chooses anew.
// With no plan the command stays at None, which is what lets decide go on to throw_back.
void off_turret(Cod4GunTables& tables, std::span<const BotTurret> turrets, const GunGameCod4& game,
                std::uint64_t bot, const ClientView& view, BotView& inputs, std::int32_t team,
                std::span<const std::int32_t> teams, UseCommandCod4& out) {
    std::optional<TurretPlan> plan;
    if (const auto kept = tables.turret_plans.find(bot); kept != tables.turret_plans.end()) {
        if (plan_stays(kept->second, turrets, game.now)) plan = kept->second;
    }
    if (!plan) plan = choose_turret(tables, turrets, game, bot, inputs, team, teams);
    if (!plan) {
        tables.turret_plans.erase(bot);
        return;
    }
    const BotTurret* turret = turret_by_handle(turrets, plan->turret);
    if (turret == nullptr) return;
    // A straight plan steers to the gun at once. A route plan leaves the walk's goal alone until a
    // trace reaches the stand spot within 400 units; up to then turret_goal_cod4 offers that spot
    // as the goal.
    if (!plan->by_route ||
        (game.world != nullptr && trace_within_distance(*game.world, inputs.self.origin, plan->stand_spot,
                                                        GUN_STRAIGHT_REACH, GUN_REACH_MASK)))
        set_move_target(inputs, turret_stand_spot(*turret, GUN_STAND_BACK));
    bool press = false;
    // Use is pressed only while the cursor hint names this very turret, on every other call so
    // that each press is a new one. The sign check keeps a negative hint from being cast into an
    // entity number.
    if (view.cursorHintEntIndex >= 0 &&
        static_cast<std::uint32_t>(view.cursorHintEntIndex) == turret->entity.number) {
        plan->use_toggle = !plan->use_toggle;
        press = plan->use_toggle;
    } else {
        plan->use_toggle = false;
    }
    tables.turret_plans[bot] = *plan;
    out.mode = UseModeCod4::Walk;
    out.a = press ? 1 : 0;
}

// The throw-back step for a bot that passed the gate and is off a turret.
void throw_back(Cod4GunTables& tables, const GunGameCod4& game, std::uint64_t bot, const ClientView& view,
                const BotView& inputs, std::span<const std::int32_t> teams, UseCommandCod4& command) {
    const std::array<float, 2> current{view.viewangles[0], view.viewangles[1]};
    const auto look = tables.throwback_looks.find(bot);
    // With a thrown-back grenade in hand, the look chosen at pick-up is sent again and its count
    // refilled, so the aim does not drift while the grenade is held. If no look was stored, the
    // current view is frozen instead.
    if (view.grenadeTimeLeft > 0 && view.throwBackGrenadeOwner != world::ENTITY_NUM_NONE) {
        ThrowbackLook held =
            look != tables.throwback_looks.end() ? look->second : ThrowbackLook{current[0], current[1], 0};
        held.ticks = GUN_LOOK_TICKS;
        tables.throwback_looks[bot] = held;
        command.offhand_action = OFFHAND_RELEASE;
        command.offhand = {held.pitch, held.yaw};
        return;
    }
    // The look outlasts the grenade by six calls, the count running from 6 to 0. The next call
    // erases it and may look for another grenade. After a pick-up press that did not take, the
    // same countdown spaces out the retry.
    if (look != tables.throwback_looks.end()) {
        if (look->second.ticks > 0) {
            --look->second.ticks;
            command.offhand_action = OFFHAND_RELEASE;
            command.offhand = {look->second.pitch, look->second.yaw};
            return;
        }
        tables.throwback_looks.erase(look);
    }
    command.offhand_action = OFFHAND_NONE;
    // A grenade with less than 1500 ms left is not touched.
    if (view.cursorHintEntIndex == static_cast<std::int32_t>(world::ENTITY_NUM_NONE) ||
        view.throwBackGrenadeTimeLeft < GUN_THROWBACK_FUSE_MS || game.game == nullptr)
        return;
    const Cod4ProjectileRow* grenade = nullptr;
    for (const Cod4ProjectileRow& row : game.game->projectiles) {
        if (view.cursorHintEntIndex >= 0 &&
            row.handle.number == static_cast<std::uint32_t>(view.cursorHintEntIndex)) {
            grenade = &row;
            break;
        }
    }
    if (grenade == nullptr) return;
    std::optional<math::Vec3> aim;
    // Aim falls back in steps: the thrower if hostile and in view data, then the enemy in sight,
    // then the current view direction.
    const ClientView* thrower =
        is_hostile_source(grenade->source, bot, teams) ? view_of(game, *grenade->source) : nullptr;
    if (thrower != nullptr) {
        aim = math::Vec3{thrower->origin[0], thrower->origin[1], thrower->origin[2] + GUN_THROWBACK_RAISE};
    } else if (inputs.sight.seen) {
        aim = inputs.sight.point;
    }
    std::array<float, 2> angles = aim ? look_angles(eye_of(view), *aim) : current;
    // Negative pitch is up, so this raises the throw: a level aim of 0 becomes -12.
    angles[0] -= GUN_THROWBACK_LIFT_DEG;
    tables.throwback_looks[bot] = ThrowbackLook{angles[0], angles[1], GUN_LOOK_TICKS};
    command.offhand_action = OFFHAND_PICK_UP;
    command.offhand = angles;
}

// The order matters: the sighting is recorded before the turret steps, so choose_turret already
// sees the bot as not quiet in the same call.
void decide(Cod4GunTables& tables, std::span<const BotTurret> turrets, const GunGameCod4& game,
            std::uint64_t bot, BotView& inputs, std::span<const std::int32_t> teams,
            UseCommandCod4& command) {
    const ClientView* view = view_of(game, bot);
    if (view == nullptr || !live_player(game, bot, *view)) {
        // Only the plan and the look are dropped. The sighting and leave times stay, so the pause
        // after leaving a gun carries on across a death.
        tables.turret_plans.erase(bot);
        tables.throwback_looks.erase(bot);
        return;
    }
    const std::int32_t now = game.now;
    const std::int32_t team = team_in(teams, bot);
    if (inputs.sight.seen) {
        tables.last_enemy_seen[bot] = now;
        // Marks the turrets that could fire on the enemy for the whole team, so teammates who see
        // nothing can still find them worth manning. Enemies within 250 units of the gun leave no
        // mark.
        for (const BotTurret& t : turrets) {
            if (turret_arc_covers(t, inputs.sight.point) &&
                distance_rounded(t.origin, inputs.sight.point) > GUN_ENEMY_CLEARANCE)
                tables.turret_coverage[turret_team_key(t.entity, team)] = now;
        }
    }
    const bool mounted = (view->eFlags & GUN_ON_TURRET_FLAGS) != 0;
    if (mounted) {
        on_turret(tables, turrets, game, bot, *view, inputs, team, teams, command);
    } else {
        off_turret(tables, turrets, game, bot, *view, inputs, team, teams, command);
    }
    // Any turret command, walking included, rules out a throw-back and drops a look still being
    // held.
    if (command.mode == UseModeCod4::None && game.throwback_enabled && !mounted) {
        throw_back(tables, game, bot, *view, inputs, teams, command);
    } else {
        tables.throwback_looks.erase(bot);
        command.offhand_action = OFFHAND_NONE;
    }
}

}  // namespace

// The generation is part of the key, so a new entity that reuses a number does not inherit the
// marks and claims of the old one.
TurretTeamKey turret_team_key(EntityHandle turret, std::int32_t team) {
    return TurretTeamKey{turret.number, turret.generation, team};
}

// Forgets what is kept under this slot. Coverage marks and claims are keyed by turret and team,
// not by bot, so they stay and simply age out.
void purge_gun_bot_cod4(Cod4GunTables& tables, std::uint64_t slot) {
    tables.turret_plans.erase(slot);
    tables.last_enemy_seen.erase(slot);
    tables.last_turret_leave.erase(slot);
    tables.throwback_looks.erase(slot);
}

void bot_turret_cod4(Cod4GunTables& tables, const GunGameCod4& game, std::uint64_t bot, BotView& inputs,
                     std::span<const std::int32_t> teams) {
    // The list is moved out so that decide can read it through a span while changing the tables.
    // Until it is moved back below, tables.turret_table is empty, so code under decide must use
    // the span it is given.
    std::vector<BotTurret> turrets = std::exchange(tables.turret_table, {});
    UseCommandCod4 command;
    command.slot = bot;
    command.mode = UseModeCod4::None;
    command.offhand_action = OFFHAND_NONE;
    decide(tables, turrets, game, bot, inputs, teams, command);
    tables.turret_table = std::move(turrets);
    // Stored on every call, so a dead or idle bot replaces the previous command with one of mode
    // None.
    tables.use_command = command;
}

// Answers only for an unmounted route plan; a straight plan needs no goal from here, because
// off_turret sets the move target itself.
std::optional<math::Vec3> turret_goal_cod4(const Cod4GunTables& tables, std::uint64_t bot) {
    const auto plan = tables.turret_plans.find(bot);
    if (plan == tables.turret_plans.end() || !plan->second.active || plan->second.mounted ||
        !plan->second.by_route)
        return std::nullopt;
    return plan->second.stand_spot;
}

// Gathers the living hostile clients, each at a fixed share of its current view height rather than
// at the eye, and leaves the choice to first_visible_turret_target with a sight test from the
// gunner's eye.
std::optional<TurretTarget> first_visible_candidate_cod4(const BotTurret& turret, const math::Vec3& eye,
                                                         const GunGameCod4& game, std::uint64_t bot,
                                                         std::span<const std::int32_t> teams) {
    std::vector<TurretTarget> candidates;
    if (game.views != nullptr) {
        for (const auto& [client, view] : *game.views) {
            if (client == bot || !live_player(game, client, view)) continue;
            if (!turret_target_hostile(bot, client, teams, game.gametype_is_dm)) continue;
            candidates.push_back({client,
                                  {view.origin[0], view.origin[1],
                                   view.origin[2] + view.viewHeightCurrent * TURRET_TARGET_HEIGHT_SHARE}});
        }
    }
    return first_visible_turret_target(turret, eye, candidates,
                                       [&](const math::Vec3& point) { return line_clear(game, eye, point); });
}

// Whether the turret is worth manning. A seen enemy decides alone: it must lie in the arc and more
// than 250 units away, and the team's mark is then not consulted. Without one, a fresh coverage
// mark of the team is enough.
bool bot_gun_bearing_cod4(const Cod4GunTables& tables, const BotTurret& turret,
                          const std::optional<math::Vec3>& enemy, std::int32_t team, std::int32_t now) {
    if (enemy)
        return turret_arc_covers(turret, *enemy) &&
               distance_rounded(turret.origin, *enemy) > GUN_ENEMY_CLEARANCE;
    const auto mark = tables.turret_coverage.find(turret_team_key(turret.entity, team));
    return mark != tables.turret_coverage.end() && level_time_since(now, mark->second) < GUN_COVERAGE_LIFE_MS;
}

// Finds the ground behind the gun and how the bot could get there. Distance is measured flat and
// height apart. At 300 across and 10 up the way is straight and must trace clear; at 300 across
// and 100 up only a route will do; at 500 across and 10 up the turret is refused.
std::optional<GunReach> bot_gun_probe_cod4(const Cod4GunTables& tables, const GunGameCod4& game,
                                           const BotTurret& turret, std::uint64_t bot,
                                           const math::Vec3& origin, bool enemy_seen, bool quiet,
                                           std::span<const std::int32_t> teams) {
    if (game.world == nullptr) return std::nullopt;
    const std::optional<math::Vec3> ground =
        nav::trace_from_32_above(*game.world, turret_stand_spot(turret, GUN_STAND_BACK), GUN_REACH_MASK);
    if (!ground) return std::nullopt;
    GunReach reach;
    reach.ground = *ground;
    reach.distance = hypot_rounded((*ground)[0] - origin[0], (*ground)[1] - origin[1]);
    const float rise = std::fabs((*ground)[2] - origin[2]);
    if (!(reach.distance > GUN_STRAIGHT_REACH) && !(rise > GUN_FLOOR_STEP)) {
        if (trace_within_distance(*game.world, origin, *ground, GUN_STRAIGHT_REACH, GUN_REACH_MASK))
            return reach;
        return std::nullopt;
    }
    // A route is the slower way, so it is taken only by a quiet bot with no enemy in sight, within
    // 800 units, and to another level. The map lookups and the scan over teammates come after
    // these cheaper tests.
    if (enemy_seen || !quiet || reach.distance > GUN_ROUTE_REACH || !(rise > GUN_FLOOR_STEP))
        return std::nullopt;
    const std::int32_t team = team_in(teams, bot);
    if (const auto claim = tables.turret_claims.find(turret_team_key(turret.entity, team));
        claim != tables.turret_claims.end() && level_time_since(game.now, claim->second) < GUN_CLAIM_LIFE_MS)
        return std::nullopt;
    if (game.views == nullptr || !closest_of_team(*game.views, bot, teams, *ground) ||
        !nav_node_at(game.graph, *ground))
        return std::nullopt;
    reach.by_route = true;
    return reach;
}

// Whether the graph has a node close enough to the point to route to. Only the nearest node is
// tried, and it must be under 48 units across and under 18 in height, which rejects a node on the
// floor above or below.
bool nav_node_at(const nav::NavGraph* graph, const math::Vec3& point) {
    if (graph == nullptr) return false;
    const std::optional<std::uint32_t> node = nav::nearest_node(*graph, point);
    if (!node || *node >= graph->positions.size()) return false;
    const math::Vec3& at = graph->positions[*node];
    return hypot_rounded(at[0] - point[0], at[1] - point[1]) < GUN_NODE_ACROSS &&
           std::fabs(at[2] - point[2]) < GUN_NODE_HEIGHT;
}

// Whether no teammate stands nearer to the point. Equal distances do not disqualify, so two bots
// at 200 units both pass. With no team list every bot passes, and a bot without a view fails.
bool closest_of_team(const ClientViews& views, std::uint64_t bot, std::span<const std::int32_t> teams,
                     const math::Vec3& point) {
    if (teams.empty()) return true;
    const ClientView* own = client_view_of(views, bot);
    if (own == nullptr) return false;
    const std::int32_t team = team_in(teams, bot);
    const float mine = distance_rounded(own->origin, point);
    for (const auto& [client, view] : views) {
        if (client == bot || client >= teams.size() || team_in(teams, client) != team) continue;
        if (distance_rounded(view.origin, point) < mine) return false;
    }
    return true;
}

// A grenade without a known source, or the bot's own, is not hostile. A slot outside the team list
// counts as hostile. Sharing a team protects only on teams 1 and 2: two players both on team 0 are
// still hostile to each other.
bool is_hostile_source(std::optional<std::uint64_t> source, std::uint64_t bot,
                       std::span<const std::int32_t> teams) {
    if (!source || *source == bot) return false;
    if (*source >= teams.size() || bot >= teams.size()) return true;
    const std::int32_t own = team_in(teams, bot);
    return team_in(teams, *source) != own || (own != 1 && own != 2);
}

// Turrets held by the active plans of other bots, whether walking or mounted. The bot's own plan
// is left out so that it does not block its own turret.
std::vector<EntityHandle> claimed_turrets_cod4(const Cod4GunTables& tables, std::uint64_t bot) {
    std::vector<EntityHandle> out;
    for (const auto& [slot, plan] : tables.turret_plans) {
        if (slot != bot && plan.active) out.push_back(plan.turret);
    }
    return out;
}

}  // namespace brov::bots::cod4
