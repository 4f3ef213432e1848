/*
 * Advances a bot by one step: bot_grenade_and_fight turns the bot's record and this step's view
 * into a command. It first settles the requests left since the last step, publishes the objective
 * and picks a weapon, then branches on dead, out of play or playing. A playing bot tries a vehicle
 * seat, then boarding, then a running grenade throw, and otherwise engages on foot. The helpers
 * share the counters in bot.fight_step, so their order matters, and final_adjustments runs last on
 * each path because it reads the finished buttons.
 */
#include "bots/fight.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "bots/act.h"
#include "bots/goal.h"
#include "bots/grenade.h"
#include "bots/objective.h"
#include "bots/objective_actions.h"
#include "bots/queries.h"
#include "bots/vehicle_crew.h"

namespace brov::bots {

namespace {

constexpr std::uint32_t AVOIDED_TICKS = 1200;
constexpr std::uint32_t HOLD_OFF_TICKS = 300;
// Mixed into a copy of the bot's random state, so the spawn pause gets its own draw without
// advancing bot.rng.
constexpr std::uint64_t SPAWN_PAUSE_SALT = 0x5851F42D4C957F2DULL;

// Stops at 0, since an unsigned count would otherwise wrap to a huge wait.
std::uint32_t step_count_down(std::uint32_t n) { return n > 0 ? n - 1 : 0; }

// Tests an upright cylinder, not a sphere: horizontal distance and height have separate limits,
// and a point exactly on a limit is outside.
bool step_within(const math::Vec3& a, const math::Vec3& b, float across, float up) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy) < across && std::fabs(a[2] - b[2]) < up;
}

bool near_danger(const BotView& view, const math::Vec3& point) {
    return nearest_point_within(view.fight.danger_points, point).has_value();
}

bool step_near_avoided(const BotRecord& bot, const math::Vec3& point) {
    return std::any_of(bot.avoided_spots.begin(), bot.avoided_spots.end(),
                       [&](const AvoidedSpot& a) { return step_within(a.point, point, 64.0f, 96.0f); });
}

// Duplicates are not merged; each entry runs out by its own count.
void avoid_point(BotRecord& bot, const math::Vec3& point) {
    bot.avoided_spots.push_back(AvoidedSpot{point, AVOIDED_TICKS});
}

MemoryKind memory_kind(const BotRecord& bot) { return bot.hunt_mode; }

void set_memory(BotRecord& bot, MemoryKind kind, const math::Vec3& point, std::uint32_t ticks) {
    bot.hunt_mode = kind;
    bot.hunt_target_point = point;
    bot.hunt_delay = ticks;
}

// Clears only the kind; the point and the countdown keep their old values.
void forget_memory(BotRecord& bot) { bot.hunt_mode = MemoryKind::None; }

float step_distance(const math::Vec3& a, const math::Vec3& b) { return std::sqrt(squared_distance(a, b)); }

bool linked(const BotView& view) { return view.self.pm_normal_linked; }

// Feeds a tracker only while its request stands and still matches the current target. An unfed
// tracker is unset, so its count starts over after any gap. Requests are cleared here and must be
// made again for the next step.
void run_trackers(BotRecord& bot, const BotView& view) {
    FightStepBooks& s = bot.fight_step;
    const math::Vec3& origin = view.self.origin;
    bool hold_off = false;
    if (bot.held_point) {
        const std::uint32_t before = s.hold_off_ticks;
        s.hold_off_ticks = step_count_down(before);
        // A count of 300 gives 299 steps of hold-off (300 down to 2); the step that finds 1
        // releases the point, and the objective can be measured again in that same step.
        if (before >= 2) {
            hold_off = true;
        } else {
            bot.held_point.reset();
        }
    }
    bool fed = false;
    if (!hold_off && s.objective_request) {
        const ActionObjective o = action_objective(choose_objective_goal(bot, view));
        // The points must be exactly equal, so an objective that moved since the request is not
        // measured. A bot that has arrived, is busy or is linked stands still for a reason and
        // must not count as stuck.
        if (o.kind >= 0 && o.point == *s.objective_request && !objective_reached(view, o) && !bot_busy(view) &&
            !linked(view)) {
            fed = true;
            if (feed_tracker(s.objective_tracker, o.point, step_distance(origin, o.point))) {
                bot.held_point = o.point;
                s.hold_off_ticks = HOLD_OFF_TICKS;
            }
        }
    }
    if (!fed) s.objective_tracker.set = false;
    s.objective_request.reset();

    fed = false;
    if (s.goal_request && view.fight_step.second_point) {
        fed = true;
        const math::Vec3 point = *view.fight_step.second_point;
        if (feed_tracker(s.goal_tracker, point, step_distance(origin, point))) avoid_point(bot, point);
    }
    if (!fed) s.goal_tracker.set = false;
    s.goal_request = false;

    fed = false;
    if (s.memory_request) {
        // A heard noise stands in as the target while no memory is held.
        const math::Vec3 target = memory_kind(bot) == MemoryKind::None && view.noise_heard ? view.noise_point
                                                                                           : bot.hunt_target_point;
        if (target == *s.memory_request) {
            fed = true;
            if (feed_tracker(s.memory_tracker, target, step_distance(origin, target))) {
                // Marking the spot as avoided keeps note_enemy_memory from taking up the same
                // noise again right after the memory is dropped.
                avoid_point(bot, target);
                forget_memory(bot);
            }
        }
    }
    if (!fed) s.memory_tracker.set = false;
    s.memory_request.reset();
}

void publish_objective(BotRecord& bot, const BotView& view) {
    FightStepBooks& s = bot.fight_step;
    const ActionObjective o = held_point_rule(bot, action_objective(choose_objective_goal(bot, view)));
    // A busy or linked bot counts as being at its objective wherever it stands, even with no
    // objective at all.
    const bool held = bot_busy(view) || linked(view);
    if (o.kind < 0) {
        s.at_objective = held;
        s.objective_point.reset();
        return;
    }
    s.objective_point = o.point;
    const std::optional<math::Vec3>& spot = view.objective_act.spot;
    // Kinds 3, 5 and 6 are judged against the chosen spot, with a tight 32-unit reach, when spots
    // are enabled and plan_flag_a is set; the rest use the general test.
    if (held) {
        s.at_objective = true;
    } else if ((o.kind == 3 || o.kind == 5 || o.kind == 6) && spot && bot.plan_flag_a &&
               bot.objective_books.spots_enabled) {
        s.at_objective = step_within(view.self.origin, *spot, 32.0f, 96.0f);
    } else {
        s.at_objective = objective_reached(view, o);
    }
}

void choose_weapon(BotRecord& bot, const BotView& view, BotUsercmd& cmd) {
    FightStepBooks& s = bot.fight_step;
    const std::uint64_t held = view.self.owned_weapons;
    if (view.self.select_weapon != 0) {
        // A selected weapon wins. Failing that, the earlier choice stays while it is still owned;
        // the bound of 64 guards the shift, which is undefined beyond the mask's width.
        s.chosen_weapon = view.self.select_weapon;
    } else if (!(s.chosen_weapon < 64 && ((held >> s.chosen_weapon) & 1) != 0)) {
        const auto& prefs = view.fight_step.preferences;
        // Walks backwards, so the last set preference wins: with entries 0 and 2 set, entry 2 is
        // taken. With none set the old choice stays.
        for (auto p = prefs.rbegin(); p != prefs.rend(); ++p) {
            if (p->set) {
                s.chosen_weapon = p->weapon;
                break;
            }
        }
    }
    cmd.weapon = s.chosen_weapon;
}

// What a bot forgets when it dies or leaves play.
void clear_life(BotRecord& bot) {
    // Runs on each step spent dead or out of play, so everything here must bear repeating.
    FightStepBooks& s = bot.fight_step;
    s.grenade_phase = GrenadePhase::None;
    s.turn_away.reset();
    s.throw_target.reset();
    s.throw_filter = ThrowFilter{};
    s.switch_wait = 0;
    s.prime_wait = 0;
    s.aim_wait = 0;
    s.target_hold = 0;
    forget_memory(bot);
    s.objective_tracker.set = false;
    bot.held_point.reset();
    s.hold_off_ticks = 0;
    end_engagement(bot);
    clear_vehicle_crew(bot);
}

void note_enemy_memory(BotRecord& bot, const BotView& view) {
    FightStepBooks& s = bot.fight_step;
    const math::Vec3& origin = view.self.origin;
    if (view.sight.seen) {
        const math::Vec3& p = view.sight.point;
        const math::Vec3& v = view.sight.velocity;
        // Leads the enemy by half its horizontal velocity: x 100 at speed 200 is remembered as
        // 200. Height is not led. Each step in sight refreshes the countdown, so it only runs down
        // once the enemy is lost.
        set_memory(bot, MemoryKind::Seen, {p[0] + v[0] * 0.5f, p[1] + v[1] * 0.5f, p[2]},
                   bot.skill.sighting_memory_steps);
    } else if (memory_kind(bot) != MemoryKind::None) {
        const std::uint32_t before = bot.hunt_delay;
        bot.hunt_delay = step_count_down(before);
        const bool seen = memory_kind(bot) == MemoryKind::Seen;
        const math::Vec3& point = bot.hunt_target_point;
        const bool vantage = seen && (bot.held_cover_valid & 1) != 0 && view.hunt_kind != 0 &&
                             step_within(view.hunt_point, origin, 64.0f, 96.0f);
        // Only a sighting raises memory_reach, by reaching its point or the matching hunt point
        // from valid cover. A heard point that is reached is just forgotten below.
        if (seen && step_within(origin, point, 64.0f, 96.0f)) {
            s.memory_reach += 1;
            forget_memory(bot);
        } else if (vantage) {
            s.memory_reach += 1;
            forget_memory(bot);
        } else if (before < 2 || step_within(origin, point, 64.0f, 96.0f) || near_danger(view, point)) {
            forget_memory(bot);
        }
    }
    // A sighting outranks noise. A memory forgotten above leaves the kind at None, so a noise can
    // replace it in this same step.
    if (!view.noise_heard || memory_kind(bot) == MemoryKind::Seen) return;
    const math::Vec3& noticed = view.noise_point;
    if (memory_kind(bot) == MemoryKind::Heard) {
        const math::Vec3& point = bot.hunt_target_point;
        // Keeps a young heard memory when the new noise is at least 400 units from it (160000
        // squared) and the old point is no farther from the bot. A noise near the old point, or
        // closer to the bot, replaces it.
        const bool keep = view.self.flag_b10 && memory_age(bot, bot.skill.noise_memory_steps) <= 39 &&
                          !(squared_distance(noticed, point) < 160000.0f) &&
                          !(squared_distance(point, origin) > squared_distance(noticed, origin));
        if (keep) return;
    }
    if (step_near_avoided(bot, noticed) || near_danger(view, noticed)) return;
    set_memory(bot, MemoryKind::Heard, noticed, bot.skill.noise_memory_steps);
}

bool weapon_held(const BotView& view, std::uint32_t weapon) {
    return weapon < 64 && ((view.self.owned_weapons >> weapon) & 1) != 0;
}

// Three counters catch a bot that is stuck in the air, off the graph or without a weapon, and ask
// for a kill. With gametype_sd set they restart without asking.
void count_idle(BotRecord& bot, const BotView& view) {
    FightStepBooks& s = bot.fight_step;
    const bots::BotSelfView& self = view.self;
    const bool round_based = self.gametype_sd;
    const math::Vec3& v = self.velocity;
    const bool exempt = self.on_ground || self.flag_b10 || linked(view);
    s.airborne_still = !exempt && v[0] * v[0] + v[1] * v[1] + v[2] * v[2] < 1.0f ? s.airborne_still + 1 : 0;
    // Movement is measured from the anchor, not from the last step, so slow drift still counts: at
    // 0.4 units a step the third step is 1.2 away and moves the anchor.
    if (exempt || squared_distance(self.origin, s.anchor) > 1.0f) {
        s.anchor = self.origin;
        s.anchor_ticks = 0;
    } else if (++s.anchor_ticks >= 100) {
        s.anchor_ticks = 0;
        if (!round_based) bot.kill_request = true;
    }
    if (!self.stranded) {
        s.off_graph = 0;
    } else if (++s.off_graph >= 200) {
        s.off_graph = 0;
        if (!round_based) bot.kill_request = true;
    }
    const auto& prefs = view.fight_step.preferences;
    const std::uint8_t first = prefs[0].weapon;
    // A set second or third preference is enough by itself; the first must also name a nonzero
    // weapon that the bot owns.
    if (prefs[1].set || prefs[2].set || (prefs[0].set && first >= 1 && weapon_held(view, first))) {
        s.weaponless = 0;
    } else if (!weapon_held(view, self.select_weapon)) {
        if (++s.weaponless >= 200) {
            s.weaponless = 0;
            // Objective progress holds back the request, though the count still starts over.
            if (!round_based && !bot.objective_books.progress.set) bot.kill_request = true;
        }
    } else {
        s.weaponless = 0;
    }
}

void note_enemy(BotRecord& bot, const BotView& view) {
    FightStepBooks& s = bot.fight_step;
    if (view.sight.seen) {
        const math::Vec3& v = view.sight.velocity;
        s.last_enemy_speed = std::sqrt(v[0] * v[0] + v[1] * v[1]);
        s.since_enemy_seen = 0;
        s.enemy_seen_ticks += 1;
        bot.weapons.enemy_unseen_ticks = 0;
    } else {
        // The value -1 stays until the first sighting, so it is distinct from any real count of
        // steps.
        if (s.since_enemy_seen != -1) s.since_enemy_seen += 1;
        s.enemy_seen_ticks = 0;
        if (bot.weapons.enemy_unseen_ticks < 0xFFFFFFFFu) bot.weapons.enemy_unseen_ticks += 1;
    }
}

// Reaching the point and failing to get nearer both end the same way: it is recorded as
// last_wander.
void follow_wander(BotRecord& bot, const BotView& view) {
    FightStepBooks& s = bot.fight_step;
    bool fed = false;
    if (view.fight_step.wander_points) {
        if (const std::optional<math::Vec3> point = nearest_other_wander_point(bot, view, *view.fight_step.wander_points)) {
            if (step_within(view.self.origin, *point, 64.0f, 96.0f)) {
                s.last_wander = point;
            } else {
                fed = true;
                if (feed_tracker(s.wander_tracker, *point, step_distance(view.self.origin, *point))) {
                    s.last_wander = point;
                }
            }
        }
    }
    if (!fed) s.wander_tracker.set = false;
}

void final_adjustments(BotRecord& bot, const BotView& view, BotUsercmd& cmd) {
    FightStepBooks& s = bot.fight_step;
    const bots::BotSelfView& self = view.self;
    // On the ground with a view height of 60 or more, a bot without stance_free may not crouch, go
    // prone or move down.
    if (!view.fight_step.stance_free && self.on_ground && self.view_height >= 60.0f) {
        cmd.buttons2 &= static_cast<std::uint8_t>(~(FIGHT_PRONE | FIGHT_CROUCH));
        if (cmd.upmove < 0) cmd.upmove = 0;
    }
    // Counts down before a new entry can be made below, so a fresh one keeps its full 600 ticks.
    if (s.ignored) {
        const std::uint32_t before = s.ignored->ticks;
        s.ignored->ticks = step_count_down(before);
        if (before < 2) s.ignored.reset();
    }
    // An enemy in sight for 200 steps running without a shot is ignored for a while. One shot, or
    // one step without sight, restarts the count.
    if (view.sight.seen && (cmd.buttons & FIGHT_FIRE) == 0) {
        if (++s.fireless >= 200) {
            s.fireless = 0;
            s.ignored = IgnoredEnemy{view.sight.entity, 600};
        }
    } else {
        s.fireless = 0;
    }
    s.attack_pressed = (cmd.buttons & FIGHT_FIRE) != 0;

    const bool in_play = self.alive_playing && !self.dead;
    if (view.sight.seen) {
        s.spawn_pause = 0;
    } else if (in_play) {
        s.spawn_pause = step_count_down(s.spawn_pause);
    }
    // Relies on was_in_play still holding the last step's value, so it is updated only afterwards.
    // The draw also follows the countdown above, which leaves a new pause at full length.
    if (in_play && (!s.was_in_play || bot.just_spawned)) {
        bot.just_spawned = false;
        if (self.gametype_sd) {
            if (bot.quick_chat_choice == 255) bot.quick_chat_choice = 0;
            const ObjectiveActionInputs& in = view.objective_act;
            const bool objective = in.zone || !std::holds_alternative<std::monostate>(in.record);
            s.spawn_pause = bot.plan_flag_a && bot.plan_flag_b && objective ? spawn_pause_draw(bot, view.team_role) : 0;
        }
    }
    s.was_in_play = in_play;
    bot.life_mode = s.grenade_phase != GrenadePhase::None;
}

// The fight step lets a bot on foot look for a vehicle only when nothing
// else claims it.
bool may_board(const BotRecord& bot, const BotView& view) {
    return !view.sight.seen && bot.fight_step.grenade_phase == GrenadePhase::None && !view.explosive.found &&
           !bot_busy(view) && !linked(view) && !bot.assigned_goal;
}

}  // namespace

// Returns true on the 60th call in a row that fails to gain 16 units on the best distance. With a
// best of 500, 490 counts as no progress, while 484 restarts the count with 484 as the new best.
// Moving away counts too, and a changed point starts afresh.
bool feed_tracker(ProgressTracker& tracker, const math::Vec3& point, float distance) {
    if (tracker.set && tracker.point == point && distance > tracker.best - 16.0f) {
        tracker.count += 1;
        if (tracker.count > 59) {
            tracker = ProgressTracker{};
            return true;
        }
        return false;
    }
    tracker = ProgressTracker{true, point, distance, 0};
    return false;
}

void count_avoided_spots(BotRecord& bot) {
    std::vector<AvoidedSpot>& spots = bot.avoided_spots;
    for (AvoidedSpot& a : spots) a.word = step_count_down(a.word);
    spots.erase(std::remove_if(spots.begin(), spots.end(), [](const AvoidedSpot& a) { return a.word == 0; }),
                spots.end());
}

std::uint32_t spawn_pause_draw(const BotRecord& bot, TeamRole kind) {
    // Works on a local copy, so the same bot.rng gives the same pause. FirstDrawn yields 10 to 39,
    // LastDrawn 40 to 79, others 0 to 39: for LastDrawn, r = 95 gives 40 + 95 % 40 = 55.
    std::uint64_t state = bot.rng ^ SPAWN_PAUSE_SALT;
    const auto r = static_cast<std::uint32_t>(xorshift64_star(state));
    const std::uint32_t lo = kind == TeamRole::FirstDrawn ? 10 : kind == TeamRole::LastDrawn ? 40 : 0;
    const std::uint32_t hi = kind == TeamRole::LastDrawn ? 80 : 40;
    return lo + r % (hi - lo);
}

BotUsercmd bot_grenade_and_fight(BotRecord& bot, const BotView& view) {
    BotUsercmd cmd{};
    FightStepBooks& s = bot.fight_step;
    bot.think_counter += 1;
    // Must precede publish_objective, so that a point held or released here already shapes the
    // objective published this step.
    run_trackers(bot, view);
    publish_objective(bot, view);
    bot.fight.cd = step_count_down(bot.fight.cd);
    bot.fight.vehicle_attack = false;
    count_avoided_spots(bot);
    choose_weapon(bot, view, cmd);

    if (view.self.dead) {
        s.dead_ticks += 1;
        // Counts a death once, on its first step; dead_ticks returns to 0 only when the bot is
        // playing again.
        if (s.dead_ticks == 1) s.deaths += 1;
        clear_life(bot);
        const std::uint32_t c = s.dead_ticks;
        // Presses the button for two steps out of every twenty, at 30, 31, 50, 51 and so on, so
        // there is a release between presses. The first test also keeps c - 30 from wrapping.
        if (c >= 30 && (c - 30) % 20 < 2) cmd.buttons |= 0x40;
    } else if (!view.self.alive_playing) {
        clear_life(bot);
    } else {
        s.dead_ticks = 0;
        note_enemy_memory(bot, view);
        const VehicleCrewInputs crew = vehicle_crew_inputs(bot, view);
        // A seated bot returns before the idle, enemy and wander bookkeeping, so those counters
        // stand still during the ride.
        if (crew.seat) {
            crew_step(bot, view, crew, cmd);
            final_adjustments(bot, view, cmd);
            return cmd;
        }
        // Seated ticks left over with no seat now mean the bot has just got out; this is settled
        // before it may board again.
        if (bot.crew.seated_ticks > 0) note_left_vehicle(bot);
        if (may_board(bot, view) && boarding_step(bot, view, crew, cmd)) {
            final_adjustments(bot, view, cmd);
            return cmd;
        }
        count_idle(bot, view);
        note_enemy(bot, view);
        follow_wander(bot, view);
        // A throw in progress goes first; if it returns false, the fight carries on from the
        // command as it stands.
        if (s.grenade_phase == GrenadePhase::None || !run_grenade_throw(bot, view, cmd)) {
            cmd = engage_enemy(cmd, bot, view);
        }
    }
    final_adjustments(bot, view, cmd);
    return cmd;
}

}  // namespace brov::bots
