/*
 * Turns the bot's current objective into button presses, view angles and weapon changes, one tick
 * at a time. action_objective flattens a goal into numbered kinds, and act_on_objective applies
 * the held point rule, updates the books and then hands over to a use or destroy routine. An empty
 * result means no action claimed the command. Progress lives in bot.objective_books as counters
 * that advance per call, so act_on_objective must run once per tick. The queries, such as
 * objective_holds_bot, take the record as const and choose the goal afresh.
 */
#include "bots/objective_actions.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "bots/aim_motor.h"
#include "bots/sd_action.h"

namespace brov::bots {

namespace {

// Belongs in the command's buttons, while ACTION_RELOAD belongs in buttons2; the two are not
// interchangeable.
constexpr std::uint8_t ACTION_USE = 0x40;
constexpr std::uint8_t ACTION_RELOAD = 0x08;
constexpr std::uint32_t AVOID_TICKS = 1200;
constexpr std::uint32_t ACTION_COOLDOWN = 10;
// Grace period for a use: from this many ticks on, it is dropped unless action_running confirms
// it.
constexpr std::uint32_t UNCONFIRMED_TICKS = 20;

float action_hypot(float x, float y) { return std::sqrt(x * x + y * y); }

float action_horizontal(const math::Vec3& a, const math::Vec3& b) { return action_hypot(a[0] - b[0], a[1] - b[1]); }

float action_distance_sq(const math::Vec3& a, const math::Vec3& b) { return objective_distance_sq(a, b); }

// Tests a cylinder, not a sphere: with limits 64 and 96, a point 60 across and 90 up is within,
// though about 108 away. Both limits are exclusive.
bool action_within(const math::Vec3& a, const math::Vec3& b, float across, float up) {
    return action_horizontal(a, b) < across && std::fabs(a[2] - b[2]) < up;
}

// Whether the bot stands in the zone: inside its box shrunk by 8 units on
// each horizontal side, not above its top, its bottom at most 70 above the
// bot; or near its point.
bool stands_in_zone(const math::Vec3& own, const math::Vec3& min, const math::Vec3& max, const math::Vec3& point) {
    // A box from 0 to 40 accepts 8 to 32. One narrower than 16 units shrinks to nothing, which
    // leaves only the point test below.
    const bool boxed = own[0] >= min[0] + 8.0f && own[0] <= max[0] - 8.0f && own[1] >= min[1] + 8.0f &&
                       own[1] <= max[1] - 8.0f && own[2] <= max[2] && min[2] - own[2] <= 70.0f;
    return boxed || action_within(own, point, 16.0f, 32.0f);
}

void avoid_spot(BotRecord& bot, const math::Vec3& point) {
    bot.avoided_spots.push_back(AvoidedSpot{point, AVOID_TICKS});
}

// Leaves cooldown and failures alone, so the pause after a failed attempt outlasts the reset.
void reset_action(ObjectiveBooks& b) {
    b.action_ticks = 0;
    b.aligned = 0;
    b.destroy_ticks = 0;
}

std::array<float, 2> view_now(const BotView& view) { return {view.self.view_angles[0], view.self.view_angles[1]}; }

// The aligned count after this tick: one more while the view lies within
// 1 degree of `wanted`, else 0.
void count_aligned(ObjectiveBooks& b, const BotView& view, const std::array<float, 2>& wanted) {
    const std::array<float, 2> now = view_now(view);
    // Both axes count together: 0.8 degrees off in pitch and in yaw makes 1.13 and fails. The
    // angles are those the view had before this tick's turn.
    const float off = action_hypot(wrap_angle(now[0] - wanted[0]), wrap_angle(now[1] - wanted[1]));
    b.aligned = off < 1.0f ? b.aligned + 1 : 0;
}

// What every action that takes the view does first.
void take_over(BotRecord& bot, const BotView& view) {
    end_engagement(bot);
    // Restarts the stuck tracking from here, so that standing still for an action does not add up
    // as being stuck.
    bot.objective_books.stuck = StuckTracker{view.self.origin, 0.0f, 0};
}

bool fights_seen_enemy(const BotRecord& bot, const BotView& view) { return bot.shoot && view.sight.seen; }

// Shifting a 64-bit value by 64 or more is undefined, so higher weapon numbers read as not set.
bool weapon_bit(std::uint64_t mask, std::uint8_t weapon) { return weapon < 64 && ((mask >> weapon) & 1) != 0; }

template <class Form>
bool record_is(const BotView& view) {
    return std::holds_alternative<Form>(view.objective_act.record);
}

// Before the actions: the bookkeeping the objective choice and the fight
// read on later ticks. Answers whether the objective is reached.
bool keep_objective_books(BotRecord& bot, const BotView& view, const ActionObjective& o) {
    ObjectiveBooks& b = bot.objective_books;
    const ObjectiveActionInputs& in = view.objective_act;
    const math::Vec3& own = view.self.origin;
    if (o.kind == 4 && (in.zone || record_is<ListRecordForm>(view))) {
        // Only advances a count that use_aimed_point has started at 1; it runs on while the
        // objective stays the same kind, whether or not the bot is in reach.
        if (b.kind4_ticks > 0) b.kind4_ticks += 1;
    } else {
        b.kind4_ticks = 0;
    }
    const bool reached = objective_reached(view, o);
    const auto* zones = std::get_if<ZoneListRecordForm>(&in.record);
    if (zones != nullptr && o.kind == 5) {
        b.zone_match.reset();
        for (std::size_t i = 0; i < zones->zones.size(); ++i) {
            if (zones->zones[i].point == o.point) {
                b.zone_match = i;
                break;
            }
        }
    }
    const ActionZone* standing = nullptr;
    if (zones != nullptr) {
        for (const ActionZone& z : zones->zones) {
            if (z.active && stands_in_zone(own, z.min, z.max, z.point)) {
                standing = &z;
                break;
            }
        }
    }
    if (standing == nullptr) {
        b.crossing_point.reset();
    } else if (!b.crossing_point || action_within(own, *b.crossing_point, 64.0f, 96.0f)) {
        // Mirrors the bot's position through the middle of the box: in a box from 0 to 400, a bot
        // at 50 gets 350. Once it comes within 64 units, say at 300, the next point is 100, so the
        // bot keeps crossing the zone.
        b.crossing_point = math::Vec3{standing->min[0] + standing->max[0] - own[0],
                                      standing->min[1] + standing->max[1] - own[1], standing->point[2]};
    }
    if (o.kind != 11) {
        b.carrier_toggle = false;
    } else if (record_is<CarrierRecordForm>(view) && reached) {
        b.carrier_toggle = !b.carrier_toggle;
    }
    if (o.kind == 7 && record_is<ListRecordForm>(view)) {
        ProgressTracker& p = b.progress;
        const float d = std::sqrt(action_distance_sq(own, o.point));
        // Only a gain of at least 32 units restarts the count: with a best of 500, reaching 470
        // still counts as no progress, while 468 becomes the new best. After 400 such ticks the
        // point is avoided for a while.
        if (p.set && p.point == o.point && d > p.best - 32.0f) {
            p.count += 1;
            if (p.count >= 400) {
                avoid_spot(bot, o.point);
                p = ProgressTracker{};
            }
        } else {
            p = ProgressTracker{true, o.point, d, 0};
        }
    } else {
        b.progress = ProgressTracker{};
    }
    return reached;
}

std::optional<BotUsercmd> hold_use(BotRecord& bot, const BotView& view, const BotUsercmd& cmd) {
    ObjectiveBooks& b = bot.objective_books;
    const ObjectiveActionInputs& in = view.objective_act;
    const std::uint32_t limit = in.zone && in.target ? in.target->use_limit : DEFAULT_USE_TICKS;
    // Gives up when the time limit is reached, or when 20 presses have gone by and no action is
    // running. Either way the use pauses and counts as a failure.
    if (b.action_ticks >= limit || (b.action_ticks >= UNCONFIRMED_TICKS && !in.action_running)) {
        b.action_ticks = 0;
        b.cooldown = ACTION_COOLDOWN;
        b.failures += 1;
        return std::nullopt;
    }
    b.action_ticks += 1;
    return press_use(bot, view, cmd, {-60.0f, view.self.view_angles[1]});
}

std::optional<BotUsercmd> use_aimed_point(BotRecord& bot, const BotView& view, const ActionObjective& o,
                                          const BotUsercmd& cmd) {
    ObjectiveBooks& b = bot.objective_books;
    const ObjectiveActionInputs& in = view.objective_act;
    if (b.action_ticks >= o.limit || (b.action_ticks >= UNCONFIRMED_TICKS && !in.action_running)) {
        b.action_ticks = 0;
        b.aligned = 0;
        b.cooldown = ACTION_COOLDOWN;
        return std::nullopt;
    }
    const std::array<float, 2> wanted = angles_to_point(view, o.second);
    const std::array<float, 2> turned = turn_view_toward(view, wanted, bot.skill.turn_step);
    // Once the use has begun it goes on even with an enemy in sight, because this branch comes
    // before the enemy check. Swapping them would let a sighting interrupt a use in progress.
    if (b.action_ticks > 0) {
        b.action_ticks += 1;
        return press_use(bot, view, cmd, turned);
    }
    if (fights_seen_enemy(bot, view)) {
        b.aligned = 0;
        return std::nullopt;
    }
    count_aligned(b, view, wanted);
    BotUsercmd out = press_use(bot, view, cmd, turned);
    // While confirm is set, the first aligned moment starts kind4_ticks instead of pressing, and
    // alignment begins again. The press stays withheld until confirm clears or
    // keep_objective_books has counted to 100. Clearing the buttons is needed because press_use
    // has already set the use button.
    if (in.confirm && (in.zone || record_is<ListRecordForm>(view)) && b.aligned >= 2 && b.kind4_ticks < 100) {
        if (b.kind4_ticks == 0) b.kind4_ticks = 1;
        b.aligned = 0;
        out.buttons = 0;
    } else if (b.aligned > 1) {
        b.action_ticks = 1;
    } else {
        out.buttons = 0;
    }
    return out;
}

std::optional<BotUsercmd> look_and_use(BotRecord& bot, const BotView& view, const ActionObjective& o,
                                       const BotUsercmd& cmd) {
    ObjectiveBooks& b = bot.objective_books;
    if (fights_seen_enemy(bot, view)) {
        b.aligned = 0;
        return std::nullopt;
    }
    const std::array<float, 2> wanted = angles_to_point(view, o.point);
    const std::array<float, 2> turned = turn_view_toward(view, wanted, bot.skill.turn_step);
    count_aligned(b, view, wanted);
    take_over(bot, view);
    BotUsercmd out = cmd;
    out.buttons = 0;
    out.angles = usercmd_angles(turned[0], turned[1], view);
    const auto* list = std::get_if<ListRecordForm>(&view.objective_act.record);
    if (list != nullptr) {
        const bool listed = std::find(list->points.begin(), list->points.end(), o.point) != list->points.end();
        const ActionWeapon pick = pick_action_weapon(view, listed);
        // The weapon change comes first: the use button stays up until the picked weapon is
        // selected, though alignment keeps counting meanwhile.
        if (pick.present && pick.weapon != view.self.select_weapon) {
            out.weapon = pick.weapon;
            return out;
        }
    }
    if (b.aligned > 1) {
        b.action_ticks += 1;
        out.buttons = ACTION_USE;
        // An attempt is two presses. It is booked as a failure straight away, without looking at
        // the outcome, and note_failed_spot decides when repeated failures rule the spot out.
        if (b.action_ticks >= 2) {
            if (list != nullptr) note_failed_spot(bot, o.point);
            b.action_ticks = 0;
            b.aligned = 0;
            b.cooldown = ACTION_COOLDOWN;
            b.failures += 1;
        }
    }
    return out;
}

std::optional<BotUsercmd> destroy_objective(BotRecord& bot, const BotView& view, const ActionObjective& o, const BotUsercmd& cmd) {
    ObjectiveBooks& b = bot.objective_books;
    const ObjectiveActionInputs& in = view.objective_act;
    if (!o.flag) {
        reset_action(b);
        return std::nullopt;
    }
    if (!in.special_weapon) return std::nullopt;
    if (fights_seen_enemy(bot, view)) {
        b.aligned = 0;
        return std::nullopt;
    }
    take_over(bot, view);
    const std::array<float, 2> wanted = angles_to_point(view, o.second);
    const std::array<float, 2> turned = turn_view_toward(view, wanted, bot.skill.turn_step);
    count_aligned(b, view, wanted);
    BotUsercmd out = cmd;
    out.buttons = 0;
    out.buttons2 = 0;
    out.angles = usercmd_angles(turned[0], turned[1], view);
    const bots::BotSelfView& self = view.self;
    // The view is already turning while the weapon changes, so the aligned count may be complete
    // by the time the weapon is ready. The request is cleared as soon as the weapon is selected.
    if (self.select_weapon != *in.special_weapon) {
        bot.fight.pending_weapon_switch = *in.special_weapon;
        return out;
    }
    bot.fight.pending_weapon_switch.reset();
    if (self.busy != 0) return out;
    if (static_cast<std::int16_t>(self.clip_ammo) == 0) {
        out.buttons2 = ACTION_RELOAD;
        return out;
    }
    if (self.aims_down_sight) out.buttons |= FIGHT_AIM_DOWN;
    const bool sighted = !self.aims_down_sight || self.ads_frac >= 1.0f;
    // Fires only when the sights are fully up (if the weapon is being aimed down), the view has
    // been aligned for two ticks and the fight's own cd has run out. Setting cd holds back the
    // next shot.
    if (sighted && in.secondary_busy == 0 && b.aligned >= 2 && bot.fight.cd == 0) {
        out.buttons |= FIGHT_FIRE;
        bot.fight.cd = 2;
    }
    return out;
}

}  // namespace

ActionObjective action_objective(const ObjectiveGoal& goal) {
    ActionObjective o;
    // The kind is the alternative's index less one, so the numbers in the switches below follow
    // the order of ObjectiveGoal. Inserting or reordering an alternative there changes which
    // action runs.
    o.kind = goal.index() == 0 ? -1 : static_cast<std::int32_t>(goal.index() - 1);
    const auto zone = [&](const ObjectiveZone& z) {
        o.min = z.min;
        o.max = z.max;
        o.point = z.walk_point;
    };
    if (const auto* g = std::get_if<StrikeBase>(&goal)) {
        o.point = g->base;
        // The flag records whether there is an aim spot; without one, second falls back to the
        // base so that it still holds a usable point.
        o.flag = g->aim_spot.has_value();
        o.second = g->aim_spot.value_or(g->base);
    } else if (const auto* g = std::get_if<StrikeBaseFrom>(&goal)) {
        o.point = g->approach;
        o.flag = g->aim_spot.has_value();
        o.second = g->aim_spot.value_or(g->base);
    } else if (const auto* g = std::get_if<EnterZone>(&goal)) {
        zone(g->zone);
    } else if (const auto* g = std::get_if<GoTo>(&goal)) {
        o.point = g->point;
        o.radius = g->radius;
    } else if (const auto* g = std::get_if<UseAt>(&goal)) {
        o.point = g->stand;
        o.second = g->look;
        o.radius = g->tolerance;
        o.limit = g->hold_frames;
    } else if (const auto* g = std::get_if<HoldZone>(&goal)) {
        zone(g->zone);
    } else if (const auto* g = std::get_if<HoldRadio>(&goal)) {
        o.point = g->radio;
        o.radius = g->inner_radius;
        o.height = g->capture_radius;
        o.second = g->second_point;
    } else if (const auto* g = std::get_if<Post>(&goal)) {
        o.point = g->centre;
        o.second = g->post;
    } else if (const std::optional<math::Vec3> p = objective_goal_point(goal)) {
        o.point = *p;
    } else if (const auto* g = std::get_if<TrackPoint>(&goal)) {
        o.point = g->point;
    }
    return o;
}

std::optional<math::Vec3> objective_reference_point(const ActionObjective& o) {
    switch (o.kind) {
        case 2:
        case 5:
        case 4:
        case 8:
        case 9:
        case 11: return o.point;
        case 6:
        case 7: return o.second;
        default: return std::nullopt;
    }
}

ActionObjective held_point_rule(const BotRecord& bot, const ActionObjective& objective) {
    const std::optional<math::Vec3> point = objective_reference_point(objective);
    // 1024 is 32 squared. A marked point closer than that to the reference point turns the
    // objective into kind 3, which act_on_objective has no action for, so the bot stays there
    // without using anything.
    if (!point || !bot.marked_point || !(action_distance_sq(*bot.marked_point, *point) < 1024.0f)) return objective;
    ActionObjective hold;
    hold.kind = 3;
    hold.point = *point;
    return hold;
}

bool objective_reached(const BotView& view, const ActionObjective& o) {
    const math::Vec3& own = view.self.origin;
    switch (o.kind) {
        case 2:
        case 5: return stands_in_zone(own, o.min, o.max, o.point);
        case 3: {
            const float d = std::sqrt(action_distance_sq(own, o.point));
            // Reached means standing in a ring: radius 520 gives 520 up to 670, while radius 0
            // gives 0 up to 250 because of the minimum outer edge.
            return d >= o.radius && d < std::max(o.radius + 150.0f, 250.0f);
        }
        case 4: return action_distance_sq(own, o.point) < o.radius * o.radius;
        case 6:
            // Stays 16 units inside both limits: an inner radius of 120 and a height of 50 accept
            // less than 104 across and 34 up or down.
            return action_horizontal(own, o.point) < o.radius - 16.0f &&
                   std::fabs(own[2] - o.point[2]) < o.height - 16.0f;
        case 7: {
            // When the post is the centre itself, 48 units across are enough; a separate post must
            // be met within 16. The height is compared with the centre, not the post.
            const float across = o.point == o.second ? 48.0f : 16.0f;
            return action_horizontal(own, o.second) < across && std::fabs(own[2] - o.point[2]) < 64.0f;
        }
        case 10: {
            const float sq = action_distance_sq(own, o.point);
            // Between 80 and 250 units, compared as squares.
            return sq >= 6400.0f && sq < 62500.0f;
        }
        case 11: return action_within(own, o.point, 64.0f, 96.0f);
        case 0:
        case 1:
        case 12: return o.flag;
        default: return false;
    }
}

bool objective_holds_bot(const BotRecord& bot, const BotView& view) {
    const ObjectiveActionInputs& in = view.objective_act;
    // A running action holds the bot even if release is set, so this test must come first.
    if (in.action_running) return true;
    if (in.release) return false;
    const ActionObjective o = held_point_rule(bot, action_objective(choose_objective_goal(bot, view)));
    if (o.kind < 0) return false;
    // For these kinds an assigned spot replaces the objective's own test: being in the zone but
    // away from the spot does not count.
    if ((o.kind == 3 || o.kind == 5 || o.kind == 6) && in.spot && bot.plan_flag_a &&
        bot.objective_books.spots_enabled) {
        return action_within(view.self.origin, *in.spot, 32.0f, 96.0f);
    }
    return objective_reached(view, o);
}

bool engage_ready(const BotRecord& bot, const BotView& view) {
    return check_engage_ready(bot, view, objective_holds_bot(bot, view));
}

bool objective_gives_reason(const BotRecord& bot, const BotView& view) {
    if (!bot.plan_flag_a) return false;
    const ObjectiveActionInputs& in = view.objective_act;
    if (const auto* carrier = std::get_if<CarrierRecordForm>(&in.record);
        carrier && bot.objective_books.carrier_role && carrier->active) {
        return true;
    }
    return in.zone && in.target && in.target->active;
}

bool point_within_reach(const math::Vec3& a, const math::Vec3& b) { return action_within(a, b, 24.0f, 48.0f); }

std::array<float, 2> angles_to_point(const BotView& view, const math::Vec3& point) {
    math::Vec3 eye = bot_eye_point(view);
    eye[2] += view.fight.extra_eye_height;
    return angles_toward(eye, point);
}

BotUsercmd press_use(BotRecord& bot, const BotView& view, const BotUsercmd& cmd, const std::array<float, 2>& angles) {
    take_over(bot, view);
    BotUsercmd out = cmd;
    // Replaces whatever buttons the command had, so fire or movement bits there are lost; fields
    // other than buttons and angles pass through.
    out.buttons = ACTION_USE;
    out.angles = usercmd_angles(angles[0], angles[1], view);
    return out;
}

ActionWeapon pick_action_weapon(const BotView& view, bool preference) {
    const ObjectiveActionInputs& in = view.objective_act;
    const std::uint8_t a = in.action_weapons[0];
    const std::uint8_t b = in.action_weapons[1];
    // Without two candidates there is no choice to make, and present tells the caller to leave the
    // weapon alone.
    if (a == 0 || b == 0) return {false, a};
    const bool held_a = weapon_bit(in.held_mask, a);
    const bool held_b = weapon_bit(in.held_mask, b);
    // Each test decides only if the two weapons differ in it, so the order is the priority. First
    // comes the weapon outside held_mask, then the one whose second_mask bit equals preference,
    // then the one that is not preferred_weapon. If all tie, the selected weapon stays, and
    // otherwise the first is taken.
    if (held_a != held_b) return {true, held_a ? b : a};
    const bool second_a = weapon_bit(in.second_mask, a) != preference;
    const bool second_b = weapon_bit(in.second_mask, b) != preference;
    if (second_a != second_b) return {true, second_a ? b : a};
    if (in.preferred_weapon && (a == *in.preferred_weapon) != (b == *in.preferred_weapon)) {
        return {true, a == *in.preferred_weapon ? b : a};
    }
    const std::uint8_t current = view.self.select_weapon;
    if (b == current && a != current) return {true, b};
    return {true, a};
}

void note_failed_spot(BotRecord& bot, const math::Vec3& point) {
    GiveUpTracker& g = bot.objective_books.give_up;
    // Only the latest spot is tracked, and it moves with each nearby failure. The third in a row
    // puts the point on the avoided list; a failure elsewhere starts again at 1.
    if (g.set && action_within(point, g.point, 64.0f, 96.0f)) {
        g.repeats += 1;
        g.point = point;
        if (g.repeats >= 3) {
            avoid_spot(bot, point);
            g = GiveUpTracker{};
        }
        return;
    }
    g = GiveUpTracker{true, point, 1};
}

std::optional<BotUsercmd> act_on_objective(BotRecord& bot, const BotView& view, const ActionObjective& objective,
                                           const BotUsercmd& cmd) {
    ObjectiveBooks& b = bot.objective_books;
    // Counted down before it is tested, so a cooldown of 10 blocks nine ticks and the tenth may
    // act.
    if (b.cooldown > 0) b.cooldown -= 1;
    const ActionObjective o = held_point_rule(bot, objective);
    const bool reached = keep_objective_books(bot, view, o);
    // A use that has begun and is confirmed as running may go on after the bot slips out of reach;
    // a new one needs the objective reached.
    const bool permitted = b.cooldown == 0 && (reached || (view.objective_act.action_running && b.action_ticks > 0));
    switch (o.kind) {
        case 2:
            if (permitted) return hold_use(bot, view, cmd);
            break;
        case 4:
            if (permitted) return use_aimed_point(bot, view, o, cmd);
            break;
        case 7:
            if (permitted) return look_and_use(bot, view, o, cmd);
            break;
        case 1:
            // With no aim spot there is nothing to shoot at, so the bot waits by the approach
            // point. Every 40 ticks there add one failure, and leaving clears the count.
            if (!o.flag) {
                if (action_within(view.self.origin, o.point, 64.0f, 96.0f)) {
                    b.destroy_ticks += 1;
                    if (b.destroy_ticks >= 40) {
                        b.destroy_ticks = 0;
                        b.failures += 1;
                    }
                } else {
                    reset_action(b);
                }
                return std::nullopt;
            }
            // Destroying depends on neither the cooldown nor permitted, since it works from a
            // distance.
            return destroy_objective(bot, view, o, cmd);
        case 0:
        case 12: return destroy_objective(bot, view, o, cmd);
        default: break;
    }
    // Also reached when a use is not permitted, so leaving the spot or a cooldown discards the
    // partial tick and alignment counts.
    reset_action(b);
    return std::nullopt;
}

}  // namespace brov::bots
