/*
 * Turns a bot's route flags into one tick of movement and a wanted view. walk_toward_goal first
 * gets a steer (move axes, pitch and yaw) by holding still, roaming or walking to the goal, then
 * lets looks, arrival, jumps, crouching, held headings and speed rules change it in that order,
 * later steps overriding earlier ones. What must last between ticks lives in bot.walk and
 * bot.unstuck. note_final_view has to follow each walk, because its result decides whether the
 * next walk limits its turn.
 */
#include "bots/walk.h"

#include <algorithm>
#include <cmath>

#include "bots/aim_motor.h"
#include "bots/engage.h"
#include "bots/objective.h"
#include "bots/objective_actions.h"
#include "bots/queries.h"
#include "bots/stuck.h"

namespace brov::bots {

namespace {

constexpr float WALK_DEG = 57.29578f;

// Each draw advances the bot's generator, so adding or reordering draws changes the later ones.
std::uint32_t walk_draw(BotRecord& bot) { return static_cast<std::uint32_t>(xorshift64_star(bot.rng)); }

// fmod keeps the sign of its input, so -30 stays -30 and needs the extra 360 to become 330.
float positive_mod_360(float degrees) {
    const float m = std::fmod(degrees, 360.0f);
    return m < 0.0f ? m + 360.0f : m;
}

// The clamp comes before the cast because converting an out-of-range float to int8 is undefined.
// The cast itself cuts toward zero.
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
            // Gives -60 to 60 degrees around the look point. The cast to signed comes before the
            // subtraction, which would otherwise wrap for draws below 60.
            const auto spread = static_cast<float>(static_cast<std::int32_t>(walk_draw(bot) % 121) - 60);
            u.escape_yaw = positive_mod_360(toward + spread);
            // Keeps the new yaw for 40 to 79 ticks.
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
    // Read before the countdown, so the tick that takes it from 1 to 0 still behaves as unstucking
    // and also resets the stuck anchor below.
    const bool was_unstucking = u.unstuck > 0;
    if (u.unstuck > 0) u.unstuck -= 1;
    WalkSteer out;
    if (view.route.ladder != 0) {
        out = WalkSteer{127, 0, 45.0f, u.escape_yaw};
    } else if ((was_unstucking && u.recent_ladder) ||
               (!was_unstucking && view.route.on_ground == 0 && ladder_within_window(u))) {
        out = WalkSteer{0, 0, 0.0f, u.escape_yaw};
    } else {
        // The zero test comes first, so the unsigned timer isn't decremented below zero in the
        // else branch.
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

// Scales speed down over the last 48 units: 24 away gives 0.5. An ordinary arrival stops inside 6
// units. A precise one goes on to within 1 unit with a floor of 24/127, so at 5 units it uses
// about 0.19 instead of 0.10.
float arrival_factor(float h, bool precise) {
    if (h < (precise ? 1.0f : 6.0f)) return 0.0f;
    return std::clamp(h / 48.0f, precise ? 24.0f / 127.0f : 0.0f, 1.0f);
}

std::array<std::int8_t, 2> arrival_axes(std::int8_t forwardmove, std::int8_t rightmove, float factor,
                                        bool reexpressed) {
    // Axes rotated for a turned view share one heading, so both must shrink together to keep it.
    // Otherwise forward is worked out afresh from 127, so a factor of 0.5 gives 63, and the
    // sideways move passes through.
    if (reexpressed) {
        return {walk_axis(std::trunc(forwardmove * factor)), walk_axis(std::trunc(rightmove * factor))};
    }
    return {walk_axis(std::trunc(127.0f * factor)), rightmove};
}

// Turns the view by at most limit while the walk itself keeps to direction. With the view at 0,
// direction 90 and limit 30, the yaw becomes 30 and the axes are rotated to make up the other 60
// degrees. The returned yaw isn't wrapped: 170 plus 30 gives 200.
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
    // A divisor of 1 or less, zero included, leaves the axes alone. Full speed with divisor 2
    // rounds 63.5 to 64, and slow then halves that to 32.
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

// Starting a run asks for more than keeping one up: 400 units clear and a run fraction of 0.5,
// against 160 units and no fraction. With 200 units clear a running bot goes on, but a walking one
// doesn't start, which avoids flicker between the two.
bool run_bit_allowed(const RouteFlags& route) {
    if (route.run_state == 0) return false;
    const bool running = route.running != 0;
    if (route.clear_ahead < (running ? 160.0f : 400.0f)) return false;
    return route.run_fraction >= 0.5f || running;
}

namespace {

// Square of a flat length of 0.1. A shorter normal gives no dependable heading.
constexpr float LADDER_NORMAL_MIN_SQ = 0.01f;
// The tick of the request uses up the first of these, so the heading lasts three more ticks after
// the last request.
constexpr std::uint64_t FIXED_HEADING_TICKS = 4;

float walk_flat(const math::Vec3& a, const math::Vec3& b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

float walk_dist_sq(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

bool walk_within(const math::Vec3& a, const math::Vec3& b, float flat, float height) {
    return walk_flat(a, b) < flat && std::fabs(a[2] - b[2]) < height;
}

bool ladder_normal_usable(const RouteFlags& route) {
    const auto& n = route.ladder_normal;
    return n[0] * n[0] + n[1] * n[1] > LADDER_NORMAL_MIN_SQ;
}

// Facing against the ladder surface.
float against_ladder(const RouteFlags& route) {
    // Needs a normal that passed ladder_normal_usable. A normal of (-1, 0) gives yaw 0, straight
    // into the surface.
    return std::atan2(-route.ladder_normal[1], -route.ladder_normal[0]) * WALK_DEG;
}

// Everything one tick's walk works out before it writes the usercmd.
struct WalkTick {
    const BotView& view;
    const RouteFlags& route;
    math::Vec3 origin;
    bool goal = false;
    math::Vec3 goal_point{};
    // h is the flat distance to the goal, dz the goal's height above the bot and psi the yaw
    // toward it in degrees. All three stay 0 when there is no goal.
    float h = 0.0f;
    float dz = 0.0f;
    float psi = 0.0f;
    bool on_ladder = false;
    bool on_ground = false;
    bool free = false;
};

// Backing away from a goal below, facing away from it; on a ladder facing
// the ladder and lining up with the goal sideways.
WalkSteer back_off(BotRecord& bot, const WalkTick& t) {
    bot.unstuck.ladder_yaw_hold = false;
    // Walking backward while facing away from the goal carries the bot toward it: with psi 0 it
    // faces 180 and moves along 0.
    WalkSteer out{-127, 0, -45.0f, wrap_angle(t.psi + 180.0f)};
    if (t.on_ladder && ladder_normal_usable(t.route)) {
        out.yaw = against_ladder(t.route);
        out.rightmove = lateral_align_move(out.yaw, t.origin, t.goal_point);
    }
    return out;
}

// Getting onto a ladder or over an edge from above, backward and slowly
// on a held yaw.
WalkSteer edge_approach(BotRecord& bot, const WalkTick& t) {
    UnstuckState& u = bot.unstuck;
    WalkSteer out{-15, 0, -45.0f, 0.0f};
    if (t.route.ladder_entry) {
        // The yaw is taken once and then held, because the direction to a goal almost underfoot
        // swings widely with small steps.
        if (!u.ladder_yaw_hold) u.ladder_yaw = t.route.ladder_entry_yaw;
        const math::Vec3 entry{t.route.ladder_entry_point[0], t.route.ladder_entry_point[1], t.origin[2]};
        // Limited to the same 15 as the backward move, so lining up can't outpace the approach.
        out.rightmove = std::clamp<std::int8_t>(lateral_align_move(u.ladder_yaw, t.origin, entry), -15, 15);
    } else if (!u.ladder_yaw_hold) {
        u.ladder_yaw = wrap_angle(t.psi + 180.0f);
    }
    u.ladder_yaw_hold = true;
    out.yaw = u.ladder_yaw;
    return out;
}

WalkSteer climb(const WalkTick& t) {
    const RouteFlags& r = t.route;
    WalkSteer out{127, 0, -45.0f, ladder_normal_usable(r) ? against_ladder(r) : t.psi};
    if (t.dz > 36.0f && r.step_point) {
        const math::Vec3 step{r.step_point_xy[0], r.step_point_xy[1], t.origin[2]};
        const std::int8_t move = lateral_align_move(out.yaw, t.origin, step);
        const float yaw = out.yaw / WALK_DEG;
        const math::Vec3& v = t.view.self.velocity;
        // Speed to the bot's right: at yaw 0, a velocity of -50 along y gives 50. The sideways
        // correction is left out while the bot slides the other way faster than 1 unit per second.
        const float lateral = std::sin(yaw) * v[0] - std::cos(yaw) * v[1];
        if (std::fabs(lateral) <= 1.0f || (lateral > 0.0f) == (move > 0)) out.rightmove = move;
    }
    return out;
}

WalkSteer goal_walk(BotRecord& bot, const WalkTick& t) {
    const RouteFlags& r = t.route;
    // Offset of the goal along the ladder normal; negative means behind the ladder's surface. A
    // goal 10 units behind gives -10 and counts as behind, while one 40 behind does so only with
    // reach_behind set.
    const float d = (t.goal_point[0] - t.origin[0]) * r.ladder_normal[0] +
                    (t.goal_point[1] - t.origin[1]) * r.ladder_normal[1];
    const bool behind = t.dz > -18.0f && d < -1.0f && (r.reach_behind != 0 || d >= -15.0f);
    WalkSteer out;
    if ((t.dz < -64.0f || r.drop != 0) && r.straight_approach == 0 && r.jump_allowed == 0) {
        // Full backward speed until the goal is within 24 units across, then the slow approach on
        // a held yaw. On a ladder the fast form is used at any distance.
        out = (t.h > 24.0f || t.on_ladder) ? back_off(bot, t) : edge_approach(bot, t);
    } else if (t.on_ladder && t.dz < 0.0f && !behind) {
        out = back_off(bot, t);
    } else {
        bot.unstuck.ladder_yaw_hold = false;
        if (t.on_ladder && t.dz > 18.0f) {
            out = climb(t);
        } else {
            out = WalkSteer{127, 0, (t.dz > 48.0f || t.on_ladder) ? -45.0f : 0.0f, t.psi};
            // Zero pitch here means the bot isn't on a ladder, so the ladder hold below can't
            // apply.
            if (out.pitch == 0.0f) return out;
        }
    }
    if (t.on_ladder && r.ladder_hold) out.forwardmove = 0;
    return out;
}

// Looking at the remembered enemy while walking on, unless a long clear
// run lies ahead short of it.
bool memory_look_wanted(const BotRecord& bot, const WalkTick& t) {
    const RouteFlags& r = t.route;
    if (!bot.shoot || t.view.sight.seen || r.look_lock != 0 || t.view.self.speed < 66.0f) return false;
    if (bot.hunt_mode != MemoryKind::Heard && bot.hunt_mode != MemoryKind::Seen) return false;
    const float d_sq = walk_dist_sq(t.origin, bot.hunt_target_point);
    // 2250000 is 1500 units squared.
    if (!(d_sq < 2250000.0f)) return false;
    const bool run = r.run_state == 1 && (r.run_fraction >= 0.5f || r.running != 0) && r.clear_ahead >= 400.0f;
    // Turning the view adds a sideways move, which rules out the run button. With 500 units clear,
    // an enemy remembered 800 away is left unwatched for the run, and one 300 away is looked at.
    return !(run && d_sq > r.clear_ahead * r.clear_ahead);
}

// The approach of the objective spot: its look point, while it is near.
std::optional<ObjectiveSpotLook> spot_approach(const BotRecord& bot, const WalkTick& t) {
    const BotView& view = t.view;
    if (!t.free || !view.objective_act.spot || !bot.plan_flag_a || !bot.objective_books.spots_enabled) {
        return std::nullopt;
    }
    const ActionObjective o = held_point_rule(bot, action_objective(choose_objective_goal(bot, view)));
    if (o.kind != 3 && o.kind != 5 && o.kind != 6) return std::nullopt;
    const ObjectiveSpotLook look = view.spot_look.value_or(ObjectiveSpotLook{});
    // Inside this range the bot has arrived, so the approach ends.
    if (walk_within(t.origin, *view.objective_act.spot, 32.0f, 96.0f)) return std::nullopt;
    if (!(walk_dist_sq(t.origin, look.look_point) < 700.0f * 700.0f)) return std::nullopt;
    return look;
}

// Walking on along `steer.yaw` while the view turns toward `wanted`.
void look_while_walking(WalkSteer& steer, const BotRecord& bot, const BotView& view,
                        const std::array<float, 2>& wanted) {
    const std::array<float, 2> turned = turn_view_toward(view, wanted, bot.skill.turn_step);
    // Rotating the axes from the walk's heading to the new view yaw keeps the path unchanged.
    // steer.yaw must be read before steer is overwritten.
    const std::array<std::int8_t, 2> axes = rotate_move_axes(127, 0, steer.yaw, turned[1]);
    steer = WalkSteer{axes[0], axes[1], turned[0], turned[1]};
}

// Leaves out backing off, edge approaches and climbing, which have other forward or pitch values.
bool is_straight_walk(const WalkSteer& s) { return s.forwardmove == 127 && s.pitch == 0.0f; }

// Jumps over what stalls the walk: whether the bot jumps this tick.
bool stall_jump(WalkState& w, const WalkTick& t) {
    const RouteFlags& r = t.route;
    const bool far = t.h >= 24.0f || std::fabs(t.dz) >= 16.0f;
    if (r.forced_jump != 0) return r.forced_jump_mode == 1 && far;
    // last_goal is empty after a tick without forward movement, so a bot that wasn't trying to
    // walk isn't taken as stalled.
    const bool same_goal = w.last_goal && *w.last_goal == t.goal_point;
    if (!same_goal) {
        w.stall_count = 0;
        w.jump_armed = false;
    }
    if (t.on_ladder || t.on_ground) w.airborne_after_jump = false;
    float toward = 0.0f;
    if (t.h > 0.0f) {
        const math::Vec3& v = t.view.self.velocity;
        toward = (v[0] * (t.goal_point[0] - t.origin[0]) + v[1] * (t.goal_point[1] - t.origin[1])) / t.h;
    }
    bool stalled = false;
    // True below 40 units per second toward the goal. On the ground the bot must also have moved
    // less than 2 units since the last tick.
    if (toward * 0.05f < 2.0f) {
        stalled = t.on_ground ? (same_goal && w.previous_position && walk_dist_sq(t.origin, *w.previous_position) < 4.0f)
                              : (same_goal && !w.airborne_after_jump);
    }
    if (t.on_ground && far) {
        const bool rose_little = !w.previous_position || t.origin[2] - (*w.previous_position)[2] < 1.0f;
        // Jumps without waiting for a stall if a jump was armed in the air, or if the goal is more
        // than 18 up, less than 16 across and the bot isn't already rising.
        if (w.jump_armed || (t.dz > 18.0f && t.h < 16.0f && rose_little)) {
            w.jump_armed = false;
            w.stall_count = 0;
            return true;
        }
    }
    w.stall_count = stalled ? w.stall_count + 1 : 0;
    // Takes two stalled ticks in a row. On the ground that jumps now; in the air it can arm a jump
    // for the next grounded tick.
    if (w.stall_count < 2 || !far) return false;
    if (t.on_ground) {
        w.stall_count = 0;
        w.jump_armed = false;
        return true;
    }
    if (r.jump_arm != 0 && !w.jump_armed) {
        w.jump_armed = true;
        w.stall_count = 0;
    }
    return false;
}

void crouch(BotUsercmd& cmd) {
    cmd.buttons2 |= FIGHT_CROUCH;
    // Replaces any jump. The non-zero value also keeps the run and slowing steps from applying
    // later in the tick.
    cmd.upmove = -127;
}

bool pickup_visit_on(const BotRecord& bot) { return bot.visit.visiting; }

}  // namespace

FightPlan walk_toward_goal(const BotUsercmd& planned, BotRecord& bot, const BotView& view,
                           const WalkSituation& situation) {
    const RouteFlags& r = view.route;
    WalkTick t{view, r, view.self.origin};
    t.goal = r.goal_tag == 1;
    t.goal_point = r.goal_point;
    t.on_ladder = r.ladder != 0;
    t.on_ground = r.on_ground != 0;
    t.free = !situation.holds_still && t.goal && bot.unstuck.unstuck == 0;
    if (t.goal) {
        t.h = walk_flat(t.origin, t.goal_point);
        t.dz = t.goal_point[2] - t.origin[2];
        t.psi = std::atan2(t.goal_point[1] - t.origin[1], t.goal_point[0] - t.origin[0]) * WALK_DEG;
    }
    WalkState& w = bot.walk;
    w.looked = false;
    // Starts from the planned command, so fields not written below, such as buttons already set,
    // carry through.
    BotUsercmd cmd = planned;

    WalkSteer steer;
    if (situation.holds_still) {
        const std::optional<std::array<float, 2>> around =
            situation.at_spot ? std::optional(view.spot_look.value_or(ObjectiveSpotLook{}).look_around) : std::nullopt;
        steer = hold_still_look(bot, view, around);
    } else if (!t.free) {
        steer = roam_step(bot, view);
    } else {
        steer = goal_walk(bot, t);
    }

    bool memory_look = false;
    if (is_straight_walk(steer) && memory_look_wanted(bot, t)) {
        look_while_walking(steer, bot, view, angles_to_point(view, bot.hunt_target_point));
        memory_look = true;
    }
    const std::optional<ObjectiveSpotLook> approach = spot_approach(bot, t);
    bool spot_look = false;
    if (approach && !memory_look && is_straight_walk(steer) && t.on_ground && !t.on_ladder && r.look_lock == 0 &&
        !view.sight.seen) {
        // Takes the yaw toward the look point and a level pitch.
        look_while_walking(steer, bot, view, {0.0f, angles_to_point(view, approach->look_point)[1]});
        spot_look = true;
    }
    w.looked = memory_look || spot_look;

    bool slowed_on_arrival = false;
    if (t.goal && !t.on_ladder && t.free && r.arrival != 0 && std::fabs(t.dz) < 48.0f) {
        const std::array<std::int8_t, 2> axes = arrival_axes(
            steer.forwardmove, steer.rightmove, arrival_factor(t.h, r.precise_arrival != 0), w.looked);
        steer.forwardmove = axes[0];
        steer.rightmove = axes[1];
        slowed_on_arrival = true;
    }
    cmd.forwardmove = steer.forwardmove;
    cmd.rightmove = steer.rightmove;

    if (t.free && r.jump_allowed != 0) {
        // stall_jump stands first in the condition because it must update its counters even on
        // ticks where the other tests forbid the jump.
        const bool jump = stall_jump(w, t) && t.on_ground && !w.jumped_last_tick;
        cmd.upmove = jump ? 127 : 0;
        if (jump) w.airborne_after_jump = true;
    } else {
        w.stall_count = 0;
        w.jump_armed = false;
        w.airborne_after_jump = false;
    }
    // Stored after stall_jump, which compares against the previous tick's position.
    w.previous_position = t.origin;

    bool latched = false;
    // A crouch jump sets the latch on its first tick. The next airborne tick crouches and renews
    // it, and so on until the bot lands.
    if (w.crouch_latch && !t.on_ground) {
        crouch(cmd);
        latched = true;
    }
    w.crouch_latch = latched || (cmd.upmove > 0 && r.crouch_jump);
    const ObjectiveSpotLook spot = view.spot_look.value_or(ObjectiveSpotLook{});
    if (situation.at_spot && !view.sight.seen && spot.crouch) crouch(cmd);
    if (approach && walk_dist_sq(t.origin, approach->look_point) < 300.0f * 300.0f && !t.on_ladder &&
        !view.sight.seen && t.on_ground && r.jump_allowed == 0 && r.look_lock == 0) {
        crouch(cmd);
    }

    // A requested jump keeps its yaw through the air; landing clears it, unless the request below
    // sets it again.
    if (t.on_ground || (t.on_ladder && r.jump_request_tag != 1)) w.jump_yaw.reset();
    bool held_walk = false;
    if (t.free && r.jump_request_tag == 1) {
        steer = WalkSteer{0, 0, 0.0f, r.jump_request_yaw};
        // Lets go of jump for a tick after each press, so a standing request doesn't hold it down.
        cmd.upmove = w.jumped_last_tick ? 0 : 127;
        w.jump_yaw = r.jump_request_yaw;
    } else if (w.jump_yaw) {
        steer = WalkSteer{127, 0, 0.0f, *w.jump_yaw};
        held_walk = true;
    }
    if (t.free && r.fixed_heading) {
        w.fixed_yaw = r.fixed_heading_yaw;
        w.fixed_ticks = FIXED_HEADING_TICKS;
    }
    if (w.fixed_yaw && w.fixed_ticks > 0 && t.free && t.on_ground) {
        steer = WalkSteer{127, 0, 0.0f, *w.fixed_yaw};
        w.fixed_ticks -= 1;
        held_walk = true;
    } else {
        w.fixed_yaw.reset();
        w.fixed_ticks = 0;
    }
    // Written again because the jump and fixed headings above may have replaced the steer.
    cmd.forwardmove = steer.forwardmove;
    cmd.rightmove = steer.rightmove;

    const bool plain_ground = t.on_ground && !t.on_ladder;
    const bool steady = r.arrival == 0 && r.jump_allowed == 0 && r.straight_approach == 0 && !held_walk;
    // Limits the turn for a plain forward walk, and not when the last tick's final view differed
    // from the walk's own. A turn beyond the limit adds sideways movement, so it also stops the
    // bot from running this tick.
    if (t.free && plain_ground && steer.pitch == 0.0f && steer.forwardmove == 127 && steer.rightmove == 0 &&
        cmd.upmove == 0 && steady && !bot.unstuck.ladder_yaw_hold && !w.view_moved) {
        steer = turn_limited_walk(view.self.view_angles[1], t.psi, bot.skill.run_yaw_limit);
        cmd.forwardmove = steer.forwardmove;
        cmd.rightmove = steer.rightmove;
    }

    const bool slow_gate = plain_ground && cmd.upmove == 0 && steady && r.look_lock == 0 && !bot.unstuck.ladder_yaw_hold;
    const bool objective_slow = t.free && r.slow_walk != 0 && bot.plan_flag_a && bot.plan_flag_b && !view.sight.seen &&
                                !pickup_visit_on(bot) && !objective_gives_reason(bot, view) &&
                                (!view.objective_act.zone || !view.objective_act.zone->active);
    // Starts where the crouch above ends: slow walking from 300 units outward, crouching inside.
    const bool spot_slow = approach && walk_dist_sq(t.origin, approach->look_point) >= 300.0f * 300.0f;
    const bool slow = slow_gate && (objective_slow || spot_slow);
    const bool run = !slow && t.free && plain_ground && cmd.forwardmove == 127 && cmd.rightmove == 0 &&
                     cmd.upmove == 0 && !slowed_on_arrival && steady && (!view.sight.seen || enemy_ignored(bot, view)) &&
                     run_bit_allowed(r);
    if (run) {
        cmd.buttons |= WALK_RUN;
    } else if (plain_ground && cmd.upmove == 0) {
        const std::array<std::int8_t, 2> axes = slowed_axes(cmd.forwardmove, cmd.rightmove, r.speed_divisor, slow);
        cmd.forwardmove = axes[0];
        cmd.rightmove = axes[1];
    }

    // Updated last, since both jump steps above need the previous tick's value.
    w.jumped_last_tick = cmd.upmove > 0;
    if (cmd.forwardmove != 0 && t.goal) {
        w.last_goal = t.goal_point;
    } else {
        w.last_goal.reset();
    }
    return FightPlan{cmd, steer.pitch, steer.yaw};
}

void note_final_view(BotRecord& bot, const FightPlan& steering, const std::array<float, 2>& final_view) {
    WalkState& w = bot.walk;
    // Exact comparison with the angles walk_toward_goal returned; a look made by the walk itself
    // counts as moved too.
    w.view_moved = final_view[0] != steering.pitch || final_view[1] != steering.yaw || w.looked;
}

}  // namespace brov::bots
