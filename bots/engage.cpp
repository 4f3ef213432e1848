/*
 * Turns a bot's movement plan into its command for one tick while it may be fighting. engage_fight
 * copies the plan, lets keep_books open, refresh or drop the engagement, then takes one path: a
 * vehicle attack, an aimed fight with a seen enemy, or a fallback such as retreating, turning
 * toward damage or holding cover. In the aimed path the view is worked out first, then the sights
 * or deployed gun, then the trigger, then movement, and later steps may overwrite what earlier
 * ones put in the command. Memory between ticks sits in bot.fight, and randomness comes from
 * bot.rng, so adding, dropping or reordering a draw changes everything drawn after it. Views are
 * pitch and yaw in degrees until usercmd_angles converts them at the end.
 */
#include "bots/engage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/float_text.h"
#include "base/log.h"
#include "bots/aim_motor.h"
#include "bots/cover_use.h"
#include "bots/objective_actions.h"
#include "bots/queries.h"
#include "math/math.h"

namespace brov::bots {

namespace {

constexpr std::string_view ENGAGE_TARGET = "brov_server::bots::engage";
// Degrees per radian: arctangent results are multiplied by it, and degrees are divided by it
// before a sine or cosine.
constexpr float FIGHT_DEG = 57.29578f;
// Command angle units per degree, so 90 degrees make 16384 units. The float and double copies
// serve the two branches of usercmd_angles, which work in different precision.
constexpr float TO_ANGLE_UNITS_F = 182.04445f;
constexpr double TO_ANGLE_UNITS_D = 182.04444885253906;

float fight_hypot(float x, float y) { return std::sqrt(x * x + y * y); }

// Stops at zero; a plain decrement of an unsigned zero would wrap to a huge count.
std::uint32_t count_down(std::uint32_t n) { return n > 0 ? n - 1 : 0; }

std::uint32_t draw(BotRecord& bot) { return static_cast<std::uint32_t>(xorshift64_star(bot.rng)); }

// The random extra of every fire cooldown.
std::uint32_t cooldown_extra(BotRecord& bot) {
    const SkillProfile& p = bot.skill;
    // A zero span skips the modulo, which would divide by zero, and uses up no random number. A
    // span of 4 adds 0 to 3.
    const std::uint32_t span = p.cooldown_extra_span != 0 ? draw(bot) % p.cooldown_extra_span : 0;
    return p.cooldown_extra_base + span;
}

std::int8_t axis_byte(float v) {
    const float r = std::round(v);
    // NaN fails to equal itself and becomes 0 here, because converting it to an integer is
    // undefined.
    if (!(r == r)) return 0;
    // The lower bound is -127 rather than -128, so both directions have the same full deflection.
    return static_cast<std::int8_t>(std::clamp(r, -127.0f, 127.0f));
}

// The axes of a move at `theta_degrees` from the view yaw, the larger at
// ±127.
std::array<std::int8_t, 2> axes_at(float theta_degrees) {
    // An angle of 0 gives {127, 0}, 45 gives {127, -127} and 90 gives {0, -127}: positive angles
    // lie to the left, which is a negative right axis.
    const float theta = theta_degrees / FIGHT_DEG;
    const float c = math::cosf(theta);
    const float s = -math::sinf(theta);
    const float m = std::max(std::fabs(c), std::fabs(s));
    // Written as a negation so that a NaN angle also ends in no movement.
    if (!(m > 0.0f)) return {0, 0};
    return {axis_byte(c / m * 127.0f), axis_byte(s / m * 127.0f)};
}

std::array<float, 2> current_view(const BotView& view) {
    // Only pitch is wrapped. Yaw may stay in any turn, since turn_toward adds a wrapped difference
    // to it.
    return {wrap_angle(view.self.view_angles[0]), view.self.view_angles[1]};
}

math::Vec3 fight_eye(const BotView& view) {
    const math::Vec3& o = view.self.origin;
    const math::Vec3& e = view.self.lean_eye_offset;
    // Leaning shifts the eye sideways only; the height comes from the view height and the extra
    // eye height.
    return {o[0] + e[0], o[1] + e[1], o[2] + view.self.view_height + view.fight.extra_eye_height};
}

float squared_3d(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// While this holds, keep_books does not count unseen ticks, so a bot waiting in cover keeps its
// engagement.
bool holds_cover_within_limit(const BotFightState& f) {
    return f.cover_kind != FIGHT_COVER_NONE && f.cover_hold_count < f.cover_hold_limit;
}

bool objective_entry_near(const BotView& view) {
    for (const ObjectiveListEntry& e : view.fight.objective_entries) {
        if (!e.active || e.value_tag != 1 || !e.value_flag) continue;
        // The limit depends on the entry's mode: below 10.5 with it, up to and including 20
        // without. The negated test also drops NaN.
        if (!(e.mode ? e.value < 10.5f : e.value <= 20.0f)) continue;
        // Compares squares to save a root: 270400 is 520 squared, so the entry must lie within 520
        // units, height included.
        if (squared_3d(e.point, view.self.origin) < 270400.0f) return true;
    }
    return false;
}

std::array<float, 2> horizontal_unit(const math::Vec3& from, const math::Vec3& to) {
    const float dx = to[0] - from[0];
    const float dy = to[1] - from[1];
    const float h = fight_hypot(dx, dy);
    // Points directly above each other have no heading; the zero vector makes heading_dot return 0
    // for them.
    if (!(h > 0.0f)) return {0.0f, 0.0f};
    return {dx / h, dy / h};
}

}  // namespace

// Cosine of the horizontal angle between the headings to a and b: 1 for the same way, 0 for a
// right angle, -1 for opposite ways.
float heading_dot(const math::Vec3& from, const math::Vec3& a, const math::Vec3& b) {
    const std::array<float, 2> u = horizontal_unit(from, a);
    const std::array<float, 2> v = horizontal_unit(from, b);
    return u[0] * v[0] + u[1] * v[1];
}

bool enemy_ignored(const BotRecord& bot, const BotView& view) {
    if (!view.fight.carried_goal || !bot.fight.carrier_filter || !view.sight.seen) return false;
    // 0.5 is the cosine of 60 degrees, so a carrier heeds only enemies less than 60 degrees off
    // the heading to its goal. An enemy straight above or below scores 0 and is ignored.
    return heading_dot(view.self.origin, *view.fight.carried_goal, view.sight.point) <= 0.5f;
}

namespace {

void start_engagement(BotRecord& bot, const BotView& view) {
    BotFightState& f = bot.fight;
    const SkillProfile& p = bot.skill;
    const std::uint64_t entity = view.sight.entity;
    // A base of 4 with a span of 5 gives 4 to 8 ticks of delay before the bot aims; the cases
    // below shorten it.
    std::uint32_t reaction = p.reaction_base + (p.reaction_span != 0 ? draw(bot) % p.reaction_span : 0);
    float cone = p.cone_start;
    // The same enemy met again while still remembered: the bot resumes with the old cone widened
    // by a quarter, within the profile's limits, and a third of the delay. A cone of 20 comes back
    // as 25.
    if (f.lost_enemy.active && f.lost_enemy.enemy == entity && f.reacquire) {
        cone = std::clamp(f.lost_enemy.cone * 1.25f, p.cone_floor, p.cone_start);
        reaction /= 3;
    } else {
        // Being hit by this enemy gives away where it is, so the delay is halved and the cone
        // starts at three quarters.
        if (view.fight.damage && view.fight.damage->attacker == entity && f.reacquire) {
            reaction /= 2;
            cone = p.cone_start * 0.75f;
        }
        if (f.first_contact == FirstContact::None) f.first_contact = FirstContact::Made;
    }
    // The engagement being replaced becomes the remembered one. This must follow the test above,
    // which still needs the previous memory.
    if (f.engagement.aim) f.lost_enemy = LostEnemy{true, f.engagement.enemy, f.engagement.cone, 0};
    f.burst = 0;
    // The random state is handed over only for human aim; the other model gets null here.
    AimMotorState aim = new_aim_state(view.sight, f.human_aim ? &bot.rng : nullptr, p.cone_floor);
    // Both trailing counters start at zero, so the simple aim model draws its own error direction
    // on its first tick and the one given here is just a placeholder.
    f.engagement = Engagement{entity, {0.0f, 1.0f}, std::move(aim), reaction, cone, 0, 0};
}

// Must run before anything reads f.engagement in a tick, since it can create, replace or end the
// engagement.
void keep_books(BotRecord& bot, const BotView& view) {
    BotFightState& f = bot.fight;
    if (f.lost_enemy.active) {
        // The memory ages before a new engagement can use it. With memory_ticks at 40 it lasts
        // through 40 calls and is gone on the 41st.
        f.lost_enemy.ticks += 1;
        if (f.lost_enemy.ticks > bot.skill.memory_ticks) f.lost_enemy.active = false;
    }
    const bool engaged = f.engagement.aim.has_value();
    if (view.sight.seen) {
        if (engaged && f.engagement.enemy == view.sight.entity) {
            f.engagement.unseen = 0;
        } else {
            // Reached with no engagement and also when a different enemy comes into sight, which
            // replaces the current one at once.
            start_engagement(bot, view);
        }
    } else if (engaged && !holds_cover_within_limit(f)) {
        // Unseen ticks must be consecutive to end the engagement, because seeing the enemy resets
        // the count.
        f.engagement.unseen += 1;
        if (f.engagement.unseen > bot.skill.memory_ticks) end_engagement(bot);
    }
}

void attack_vehicle(BotRecord& bot, const BotView& view, const FightPlan& plan, BotUsercmd& cmd,
                    std::array<float, 2>& out) {
    BotFightState& f = bot.fight;
    const VehicleTarget& v = *view.fight.vehicle;
    // Set on each tick spent on a vehicle, even when no shot follows.
    f.vehicle_attack = true;
    // Asks for the launcher only if no other weapon switch is waiting, so a pending request isn't
    // overwritten.
    if (!view.fight.anti_vehicle_in_hand && !f.pending_weapon_switch)
        f.pending_weapon_switch = view.launcher_weapon;
    const math::Vec3& own = view.self.origin;
    math::Vec3 aim = v.position;
    if (v.projectile_speed > 0.0f) {
        const float eye_z = own[2] + view.self.view_height;
        // Each pass takes the flight time to the last estimate and moves the target from its real
        // position by that time. At equal height, a target 1000 units off, fleeing at 100 from a
        // projectile of speed 1000, is placed at 1100, then 1110, then 1111. Height is not led.
        for (int i = 0; i < 3; ++i) {
            const float dx = aim[0] - own[0];
            const float dy = aim[1] - own[1];
            const float dz = eye_z - aim[2];
            const float t = std::sqrt(dx * dx + dy * dy + dz * dz) / v.projectile_speed;
            aim[0] = v.position[0] + v.velocity[0] * t;
            aim[1] = v.position[1] + v.velocity[1] * t;
        }
    }
    const std::array<float, 2> lead = angles_toward(fight_eye(view), aim);
    const std::array<float, 2> current = current_view(view);
    out = turn_toward(current, lead, bot.skill.turn_step);
    out[0] = std::clamp(out[0], -85.0f, 85.0f);
    if (v.stand_to_fire) {
        cmd.forwardmove = 0;
        cmd.rightmove = 0;
    } else {
        // The plan's axes are relative to its own yaw; rotating them keeps the bot on its course
        // while it looks at the vehicle.
        const auto axes = rotate_move_axes(plan.cmd.forwardmove, plan.cmd.rightmove, plan.yaw, out[1]);
        cmd.forwardmove = axes[0];
        cmd.rightmove = axes[1];
    }
    // The retaliation_shot test blocks the tick after a shot, so the fire bit is released for at
    // least one tick between shots.
    const bool may_fire = view.fight.anti_vehicle_in_hand && view.self.busy == 0 &&
                          static_cast<std::int16_t>(view.self.clip_ammo) > 0 && !v.hold_fire &&
                          v.stand_to_fire && !f.retaliation_shot;
    if (!may_fire) {
        // Clearing the flag here is what lets the next tick fire again.
        f.retaliation_shot = false;
        return;
    }
    // Measured from the view the tick started with, not the turned one in out. The larger of the
    // pitch and yaw errors counts, so both must be under 2 degrees.
    const float off =
        std::max(std::fabs(wrap_angle(current[0] - lead[0])), std::fabs(wrap_angle(current[1] - lead[1])));
    if (off < 2.0f) {
        cmd.buttons |= FIGHT_FIRE;
        f.retaliation_shot = true;
        f.vehicle_shots += 1;
    }
}

std::string bracketed(std::span<const float> values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        out += float_text(values[i]);
    }
    out += "]";
    return out;
}

// What the trigger and movement code need from aiming. Distance is in world units and at least 1,
// the offset and cone angle are in degrees, and truth is the exact pitch and yaw to the enemy
// before any error is added.
struct AimMeasures {
    float distance = 1.0f;
    float offset = 0.0f;
    float cone_angle = 0.0f;
    std::array<float, 2> truth{};
};

// The aimed part of a tick: the cone, the model's new view in `out`, and
// the measures the fire decision takes.
AimMeasures aim_at_enemy(BotRecord& bot, const BotView& view, std::array<float, 2>& out) {
    BotFightState& f = bot.fight;
    Engagement& g = f.engagement;
    const SkillProfile& p = bot.skill;
    // The cone shrinks by a factor on each aimed tick down to its floor, so aim tightens the
    // longer the fight lasts. Reaction ticks don't reach this.
    g.cone = std::max(g.cone * p.cone_decay, p.cone_floor);
    const math::Vec3& own = view.self.origin;
    const math::Vec3& enemy = view.sight.point;
    AimMeasures m;
    // The floor of 1 keeps the divisions by distance below defined.
    m.distance = std::max(std::sqrt(squared_3d(enemy, own)), 1.0f);
    const math::Vec3 eye = fight_eye(view);
    m.truth = angles_toward(eye, enemy);
    const float speed = std::min(view.self.speed / 190.0f, 1.0f);
    // Error grows with the square of speed, from 1 at rest to move_error_factor at 190 and above.
    // With a factor of 3, half that speed gives 1.5.
    const float k = (p.move_error_factor - 1.0f) * (speed * speed) + 1.0f;
    const std::array<float, 2>& kick = view.fight.kick;
    const std::array<float, 2> current = current_view(view);
    if (f.human_aim) {
        // Dereferenced without a check: callers must have an engagement whose aim is set.
        AimMotorState& state = *g.aim;
        const std::array<float, 2> aim =
            angles_toward(eye, predict_target_point(state.track, eye, p.lag_seconds));
        // Turns a miss in units into degrees. With k at 1, a cone of 20, distance 500 and
        // error_range 1000, it is the arctangent of 1.5 * 20 / 500, about 3.4 degrees.
        const float e =
            math::atanf(k * (1.0f + m.distance / p.error_range) * g.cone / m.distance) * FIGHT_DEG;
        const ViewAngles noise = aim_noise_step(state, bot.rng);
        // Compensates an older kick, as if noticed late. Entry 0 is this tick's kick, and the
        // delay is capped at index 4.
        const std::array<float, 2>& taken = f.kick_history[std::min<std::uint32_t>(p.kick_delay, 4)];
        const ViewAngles wanted{aim[0] + noise[0] * e - taken[0] * p.kick_compensation,
                                aim[1] + noise[1] * e - taken[1] * p.kick_compensation};
        out = aim_motor_step(state, current, wanted, f.aim_tick, p, bot.rng);
    } else {
        // The error direction is a unit vector at a random whole degree, kept for 4 to 8 aimed
        // ticks so the aim drifts rather than jitters.
        if (g.reroll == 0) {
            const float angle = static_cast<float>(draw(bot) % 360) / FIGHT_DEG;
            g.error_direction = {math::sinf(angle), math::cosf(angle)};
            g.reroll = draw(bot) % 5 + 4;
        }
        g.reroll -= 1;
        const math::Vec3 u = direction_to_point(enemy, view, m.distance);
        const math::Vec3& v = view.sight.velocity;
        // Takes the part of the velocity along u out, so only movement across the line of sight
        // adds error. Crossing at 200 with a lag of 0.1 seconds adds 20 units to the cone.
        const float along = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
        const float lx = v[0] - u[0] * along;
        const float ly = v[1] - u[1] * along;
        const float lz = v[2] - u[2] * along;
        const float s = std::sqrt(lx * lx + ly * ly + lz * lz);
        const float e =
            math::atanf(k * (s * p.lag_seconds + g.cone) * (1.0f + m.distance / p.error_range) / m.distance) *
            FIGHT_DEG;
        // This model cancels the whole current kick at once, unlike the delayed, partial
        // compensation above.
        const std::array<float, 2> wanted{m.truth[0] - kick[0] + g.error_direction[0] * e,
                                          m.truth[1] - kick[1] + g.error_direction[1] * e};
        out = turn_toward(current, wanted, p.turn_step);
        out[0] = std::clamp(out[0], -85.0f, 85.0f);
    }
    // Compares the enemy with where the kicked view points now, not with the new view in out, so
    // the trigger is judged before this tick's turn.
    m.offset = fight_hypot(wrap_angle(view.self.view_angles[0] + kick[0] - m.truth[0]),
                           wrap_angle(view.self.view_angles[1] + kick[1] - m.truth[1]));
    // The angle that 10 units cover at this distance, about 1.15 degrees at 500. decide_fire
    // measures the offset in multiples of it.
    m.cone_angle = math::atanf(10.0f / m.distance) * FIGHT_DEG;
    // Checked first so the strings are built only when tracing is on.
    if (log::enabled(ENGAGE_TARGET, log::Level::Trace)) {
        const std::array<float, 3> org{own[0], own[1], own[2]};
        const std::array<float, 3> seen{view.self.view_angles[0], view.self.view_angles[1],
                                        view.self.view_angles[2]};
        log::trace(
            ENGAGE_TARGET,
            "BOT org={} e={} dist={:.0f} off={:.3f} cone={:.3f} err={:.1f} cd={} busy={} ads_frac={} fil={} "
            "clip={} view={} aim={}",
            bracketed(org), view.sight.entity, m.distance, m.offset, m.cone_angle, g.aim ? g.cone : 0.0f,
            f.cd, view.self.busy, float_text(view.self.ads_frac), view.fight.retreating ? "true" : "false",
            static_cast<std::int16_t>(view.self.clip_ammo), bracketed(seen), bracketed(out));
    }
    return m;
}

// The deployed machine gun's part of an aimed tick: whether firing is
// allowed.
bool work_deployed_gun(BotRecord& bot, const BotView& view, const AimMeasures& m, BotUsercmd& cmd) {
    BotFightState& f = bot.fight;
    // Refreshed on each aimed tick. engage_fight counts it down and keeps the gun up for up to 59
    // ticks after the last one.
    f.gun_hold = 60;
    cmd.forwardmove = 0;
    cmd.rightmove = 0;
    if (f.gun_cooldown != 0 || f.pending_weapon_switch) return false;
    const std::array<float, 2>& centre = view.fight.gun_centre;
    // A target more than 45 degrees above or below the gun's centre can't be worked, so the gun is
    // left alone for a while.
    if (std::fabs(wrap_angle(m.truth[0] - view.fight.kick[0] - centre[0])) > 45.0f) {
        f.gun_cooldown = 40;
        return false;
    }
    if (view.fight.gun_deployed) {
        // Yaw is tested with the bot's own view, not the enemy's direction, and only once the gun
        // is deployed.
        if (std::fabs(wrap_angle(view.self.view_angles[1] - centre[1])) > 50.0f) {
            f.gun_cooldown = 40;
            return false;
        }
        f.gun_patience = 0;
        cmd.buttons |= FIGHT_AIM_DOWN;
        // Firing waits until the sights are practically all the way up.
        return view.self.ads_frac >= 0.99f;
    }
    // Not deployed yet: the aim bit is held while waiting. If the gun still isn't up on the 11th
    // such tick, the bot gives up and the cooldown blocks another try.
    f.gun_patience += 1;
    cmd.buttons |= FIGHT_AIM_DOWN;
    if (f.gun_patience > 10) {
        f.gun_patience = 0;
        f.gun_cooldown = 40;
    }
    return false;
}

// Whether the bot aims down the sights, which sets the bit, and whether
// firing is allowed, for any weapon but a deployable machine gun.
struct SightsChoice {
    bool aiming_down = false;
    bool allowed = false;
};

SightsChoice aim_down_and_allow(const BotRecord& bot, const BotView& view, float distance, BotUsercmd& cmd) {
    const bots::BotSelfView& self = view.self;
    SightsChoice c;
    // Scoped weapons use the sights beyond a fixed 200 units; others use the profile's distance.
    if (self.aims_down_sight && distance > (self.scoped ? 200.0f : bot.skill.ads_distance)) {
        c.aiming_down = true;
        cmd.buttons |= FIGHT_AIM_DOWN;
    }
    const bool ready = view.fight.weapon_ready;
    if (self.full_auto) {
        // Automatic weapons may fire before the sights are fully up when closer than 700 units.
        // Farther out, a bot that is aiming down must wait for them.
        c.allowed = ready && (distance < 700.0f || !c.aiming_down || self.ads_frac >= 1.0f);
    } else {
        // Other weapons wait for full sights at any distance once the bot has chosen to aim down.
        c.allowed = ready && !(c.aiming_down && self.ads_frac < 1.0f);
    }
    return c;
}

void fight_movement(BotRecord& bot, const BotView& view, float distance, bool aiming_down, float yaw,
                    BotUsercmd& cmd) {
    BotFightState& f = bot.fight;
    const SkillProfile& p = bot.skill;
    const bots::BotSelfView& self = view.self;
    if (f.strafe_countdown > 0) {
        f.strafe_countdown -= 1;
    } else {
        f.strafe_direction = (draw(bot) & 1) != 0 ? -127 : 127;
        // Gives 8 to 23 ticks until direction, movement and stance are chosen again.
        f.strafe_countdown = (draw(bot) & 15) + 8;
        const float q = static_cast<float>(draw(bot) % 1000) / 1000.0f;
        // The same q also decides on going prone below. With a strafe_chance of 0.8, any q under
        // 0.8 moves while aiming, and only one under 0.2 can drop prone.
        f.moving_while_aiming = q < p.strafe_chance && f.strafe_enabled;
        if (distance > 900.0f && f.moving_while_aiming && f.prone == 0 && q < p.strafe_chance * 0.25f) {
            // Prone lasts 40 to 79 ticks, though closing to under 675 units cuts it short.
            f.prone = draw(bot) % 40 + 40;
        } else if (f.prone == 0 && f.crouch == 0) {
            // The mask sets the odds: one in two for scoped weapons, one in four for the rest.
            const std::uint32_t mask = self.scoped ? 1 : 3;
            if ((draw(bot) & mask) == 0) f.crouch = draw(bot) % 30 + 20;
        }
    }
    // Beyond this distance the bot advances. Infinity means a scoped bot doesn't close in.
    const float threshold = self.scoped      ? std::numeric_limits<float>::infinity()
                            : self.full_auto ? 350.0f
                                             : 700.0f;
    if (distance > threshold) {
        cmd.forwardmove = 127;
    } else if (self.full_auto) {
        cmd.forwardmove = 0;
    } else {
        // Backs off only with a slow-firing weapon and an enemy closer than 300; otherwise it
        // holds its ground.
        cmd.forwardmove = f.moving_while_aiming && self.shot_interval >= 500 && distance < 300.0f
                              ? std::int8_t{-127}
                              : std::int8_t{0};
    }
    if (!aiming_down) {
        cmd.rightmove = f.strafe_direction;
    } else {
        // Strafing behind the sights runs at half speed: 127 / 2 is cut to 63.
        cmd.rightmove = self.scoped || !f.moving_while_aiming
                            ? std::int8_t{0}
                            : static_cast<std::int8_t>(f.strafe_direction / 2);
    }
    bool prone_ran = false;
    if (f.prone > 0) {
        if (distance < 675.0f) {
            f.prone = 0;
        } else {
            // Prone overrides the axes chosen above, so the bot lies still. A crouch count is left
            // untouched meanwhile and resumes afterwards.
            f.prone -= 1;
            prone_ran = true;
            cmd.buttons2 |= FIGHT_PRONE;
            cmd.upmove = -127;
            cmd.forwardmove = 0;
            cmd.rightmove = 0;
        }
    }
    if (!prone_ran && f.crouch > 0) {
        f.crouch -= 1;
        cmd.buttons2 |= FIGHT_CROUCH;
        cmd.upmove = -127;
    }
    if (view.fight.retreating && view.retreat_result.found) {
        // Retreat comes last to override the axes, sights and stance set above; the bot runs
        // upright.
        const auto axes = move_axes_toward(self.origin, view.retreat_result.point, yaw);
        cmd.forwardmove = axes[0];
        cmd.rightmove = axes[1];
        cmd.buttons &= static_cast<std::uint8_t>(~FIGHT_AIM_DOWN);
        cmd.buttons2 &= static_cast<std::uint8_t>(~(FIGHT_CROUCH | FIGHT_PRONE));
        cmd.upmove = 0;
    } else if (view.cover.state != CoverSpotState::None && distance >= 300.0f && may_take_cover(bot, view)) {
        // Cover is tried only at 300 units or more. use_cover gets the command after the stance
        // and axes are set, so it can build on or replace them.
        take_cover_spot(bot, view.cover, view.sight.point);
        use_cover(bot, view, yaw, cmd);
    } else {
        leave_cover(bot);
    }
}

}  // namespace

void decide_fire(BotRecord& bot, const BotView& view, float distance, float offset, float cone_angle,
                 bool allowed, BotUsercmd& cmd) {
    BotFightState& f = bot.fight;
    const bots::BotSelfView& self = view.self;
    // No new shot and no burst survives these cases. The launcher counts because attack_vehicle
    // handles its firing.
    if (static_cast<std::int16_t>(self.clip_ammo) == 0 || view.fight.retreating ||
        (view.fight.anti_vehicle_available && view.fight.anti_vehicle_in_hand)) {
        f.burst = 0;
        return;
    }
    // A running burst ignores allowed, f.cd and busy; only the offset can break it.
    if (self.full_auto && f.burst > 0) {
        if (offset <= 4.5f * cone_angle) {
            cmd.buttons |= FIGHT_FIRE;
            f.burst -= 1;
            if (f.burst > 0) return;
        } else {
            f.burst = 0;
        }
        // Reached when the burst runs out or the aim strays too far. Both ways lead to a pause of
        // 3 to 6 ticks plus the random extra.
        const std::uint32_t low = draw(bot) & 3;
        f.cd = 3 + low + cooldown_extra(bot);
        return;
    }
    // The widest offset, in cone angles, at which a shot is considered; slower weapons must be
    // closer to the mark.
    const float g = self.full_auto ? 4.5f : self.shot_interval < 500 ? 3.0f : 2.0f;
    if (offset >= g * cone_angle) return;
    if (!allowed || f.cd != 0 || self.busy != 0) return;
    if (offset > cone_angle) {
        // Falls evenly from certain at one cone angle to zero at g. With g at 3 and an offset of
        // two cone angles, the chance is 0.5.
        const float chance = (g - offset / cone_angle) / (g - 1.0f);
        if (!(static_cast<float>(draw(bot) % 1000) < chance * 1000.0f)) return;
    }
    cmd.buttons |= FIGHT_FIRE;
    if (self.full_auto) {
        // Counts the ticks after this one: 2 to 7 up to 800 units, 1 to 3 beyond. The shot set
        // just above comes on top.
        f.burst = distance <= 800.0f ? draw(bot) % 6 + 2 : draw(bot) % 3 + 1;
        return;
    }
    std::uint32_t n = 4;
    if (self.shot_interval > 0) {
        // Divides the interval by 50, rounding up, with a minimum of 2: 120 gives 3 and 60 gives
        // 2. The 64-bit sum keeps the + 49 from overflowing.
        const auto q = static_cast<std::uint32_t>((static_cast<std::int64_t>(self.shot_interval) + 49) / 50);
        n = q < 3 ? 2 : q;
    }
    const std::uint32_t spread = draw(bot) % 3;
    f.cd = n + spread + cooldown_extra(bot);
}

std::array<std::int8_t, 2> rotate_move_axes(std::int8_t forwardmove, std::int8_t rightmove, float planned_yaw,
                                            float view_yaw) {
    if (forwardmove == 0 && rightmove == 0) return {0, 0};
    // The world direction is kept: a plan to go forward at yaw 90, seen from yaw 0, becomes a move
    // to the left, {0, -127}.
    const float theta = wrap_angle(planned_yaw - view_yaw) / FIGHT_DEG;
    const float c = math::cosf(theta);
    const float s = math::sinf(theta);
    const auto f = static_cast<float>(forwardmove);
    const auto r = static_cast<float>(rightmove);
    const float f2 = f * c + r * s;
    const float r2 = r * c - f * s;
    const float after = std::max(std::fabs(f2), std::fabs(r2));
    if (!(after > 0.0f)) return {0, 0};
    // Restores the larger axis to its former size. Turning {127, 0} by 45 degrees leaves about 90
    // on each axis, which is scaled back to 127.
    const float scale = std::max(std::fabs(f), std::fabs(r)) / after;
    return {axis_byte(f2 * scale), axis_byte(r2 * scale)};
}

std::array<std::int8_t, 2> move_axes_toward(const math::Vec3& origin, const math::Vec3& point, float yaw) {
    const float dx = point[0] - origin[0];
    const float dy = point[1] - origin[1];
    // Without a direction to go, the bot stays put; atan2f would return angle 0 and send it along
    // yaw 0.
    if (dx == 0.0f && dy == 0.0f) return {0, 0};
    return axes_at(wrap_angle(math::atan2f(dy, dx) * FIGHT_DEG - yaw));
}

std::optional<math::Vec3> nearest_point_within(std::span<const math::Vec3> points,
                                               const math::Vec3& position) {
    std::optional<math::Vec3> best;
    float best_sq = 0.0f;
    for (const math::Vec3& point : points) {
        const float dx = point[0] - position[0];
        const float dy = point[1] - position[1];
        const float sq = dx * dx + dy * dy;
        // Range is a cylinder: under 360 units across and under 360 up or down. Height decides
        // only whether a point counts, not which is nearest.
        if (!(sq < 360.0f * 360.0f) || !(std::fabs(point[2] - position[2]) < 360.0f)) continue;
        // The strict comparison keeps the earlier of two equally near points.
        if (!best || sq < best_sq) {
            best = point;
            best_sq = sq;
        }
    }
    return best;
}

std::array<float, 2> turn_toward(const std::array<float, 2>& current, const std::array<float, 2>& wanted,
                                 float step) {
    const float pitch = wrap_angle(current[0]);
    const float dp = wrap_angle(wanted[0] - pitch);
    const float dy = wrap_angle(wanted[1] - current[1]);
    const float d = fight_hypot(dp, dy);
    // Pitch and yaw share one scale, so the view moves straight toward the goal. From {0, 0} to
    // {6, 8} with a step of 5, the distance is 10 and the result {3, 4}.
    const float scale = d > step ? step / d : 1.0f;
    return {pitch + dp * scale, current[1] + dy * scale};
}

std::int32_t saturate_angle_units(float value) {
    if (value != value) return 0;
    // The largest float below 2^31. Anything above it wouldn't fit, and casting such a value is
    // undefined.
    if (value > 2147483520.0f) return std::numeric_limits<std::int32_t>::max();
    if (value < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::array<std::int32_t, 3> usercmd_angles(float pitch, float yaw, const BotView& view) {
    if (const std::optional<math::Vec3>& delta = view.self.delta_angles_deg) {
        const auto unit = [](double angle, double d) {
            // Subtracts in degrees and in double, then adds half a unit before the cast cuts the
            // fraction off.
            return saturate_angle_units(static_cast<float>((angle - d) * TO_ANGLE_UNITS_D + 0.5));
        };
        return {unit(pitch, (*delta)[0]), unit(yaw, (*delta)[1]), unit(0.0, (*delta)[2])};
    }
    const std::array<std::int32_t, 3>& delta = view.self.delta_angles;
    const auto minus = [](std::int32_t a, std::int32_t b) {
        // Unsigned arithmetic wraps around, where a signed overflow would be undefined.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
    };
    return {minus(saturate_angle_units(pitch * TO_ANGLE_UNITS_F), delta[0]),
            minus(saturate_angle_units(yaw * TO_ANGLE_UNITS_F), delta[1]), minus(0, delta[2])};
}

std::array<float, 2> angles_toward(const math::Vec3& from, const math::Vec3& to) {
    const float dx = to[0] - from[0];
    const float dy = to[1] - from[1];
    const float dz = to[2] - from[2];
    // The floor of 1 tames the pitch of targets almost straight above or below.
    const float h = std::max(fight_hypot(dx, dy), 1.0f);
    // Negative pitch looks up: a target 100 ahead and 100 higher gives -45.
    return {std::clamp(-(math::atan2f(dz, h) * FIGHT_DEG), -80.0f, 80.0f), math::atan2f(dy, dx) * FIGHT_DEG};
}

std::array<float, 2> turn_view_toward(const BotView& view, const std::array<float, 2>& wanted, float step) {
    std::array<float, 2> out = turn_toward(current_view(view), wanted, step);
    out[0] = std::clamp(out[0], -85.0f, 85.0f);
    return out;
}

void end_engagement(BotRecord& bot) {
    BotFightState& f = bot.fight;
    if (f.engagement.aim) {
        // Only a live engagement is remembered, so calling this again doesn't erase the memory or
        // restart its age.
        f.lost_enemy = LostEnemy{true, f.engagement.enemy, f.engagement.cone, 0};
        f.engagement.aim.reset();
    }
    f.burst = 0;
    f.crouch = 0;
    f.prone = 0;
}

BotUsercmd engage_fight(const FightPlan& plan, BotRecord& bot, const BotView& view) {
    std::array<float, 2> final_view{};
    return engage_fight(plan, bot, view, final_view);
}

BotUsercmd engage_fight(const FightPlan& plan, BotRecord& bot, const BotView& view, std::array<float, 2>& out) {
    BotUsercmd cmd = plan.cmd;
    // The plan's view stands unless a branch below replaces it; with bot.shoot off, the plan
    // passes through with only its angles encoded.
    out = {plan.pitch, plan.yaw};
    if (bot.shoot) {
        BotFightState& f = bot.fight;
        // Both gun timers run on each shooting tick, whichever branch follows, so values set below
        // start counting down on the next one.
        f.gun_cooldown = count_down(f.gun_cooldown);
        f.gun_hold = count_down(f.gun_hold);
        keep_books(bot, view);
        // Priority means an objective or a nearby danger point outweighs the fight: it rules out
        // vehicle attacks and, while aiming, gives movement back to the plan.
        const bool priority = objective_entry_near(view) ||
                              nearest_point_within(view.fight.danger_points, view.self.origin).has_value() ||
                              objective_gives_reason(bot, view);
        const bool ignored = enemy_ignored(bot, view);
        // Read after keep_books, which may just have started or ended the engagement.
        const bool engaged = f.engagement.aim.has_value();
        bool aimed = false;
        bool vehicle = false;
        if (view.fight.anti_vehicle_available && view.fight.vehicle && !view.vehicle_seat &&
            !view.fight.gun_deployed && !priority) {
            const VehicleTarget& v = *view.fight.vehicle;
            const std::uint64_t slot = view.sight.slot;
            // Slots of 64 and up are tested first, because shifting a 64-bit value that far is
            // undefined.
            const bool aboard = slot < 64 && ((v.occupants >> slot) & 1) != 0;
            const math::Vec3& own = view.self.origin;
            // The vehicle is the target unless a seen enemy outside it is closer.
            vehicle = !(view.sight.seen && !aboard &&
                        squared_3d(view.sight.point, own) < squared_3d(v.position, own));
        }
        if (vehicle) {
            attack_vehicle(bot, view, plan, cmd, out);
        } else if (view.sight.seen && engaged && !ignored && !(priority && view.fight.gun_ready)) {
            Engagement& g = f.engagement;
            if (f.human_aim) {
                // Shifts the samples back by one place and leaves the oldest at index 0, where the
                // next line overwrites it. This also runs during the reaction delay, so the track
                // has history once aiming starts.
                std::rotate(g.aim->track.samples.rbegin(), g.aim->track.samples.rbegin() + 1,
                            g.aim->track.samples.rend());
                g.aim->track.samples[0] = {view.sight.point, view.sight.velocity};
                std::rotate(f.kick_history.rbegin(), f.kick_history.rbegin() + 1, f.kick_history.rend());
                f.kick_history[0] = view.fight.kick;
            }
            if (g.reaction > 0) {
                // The bot keeps the plan's view while it reacts; a reaction of 3 means aiming
                // starts on the fourth tick.
                g.reaction -= 1;
            } else {
                aimed = true;
                const AimMeasures m = aim_at_enemy(bot, view, out);
                if (view.fight.gun_ready) {
                    const bool allowed = work_deployed_gun(bot, view, m, cmd);
                    decide_fire(bot, view, m.distance, m.offset, m.cone_angle, allowed, cmd);
                } else {
                    const SightsChoice sights = aim_down_and_allow(bot, view, m.distance, cmd);
                    decide_fire(bot, view, m.distance, m.offset, m.cone_angle, sights.allowed, cmd);
                    // Runs after the shot is decided, so dropping the sights to retreat doesn't
                    // affect this tick's trigger.
                    fight_movement(bot, view, m.distance, sights.aiming_down, out[1], cmd);
                }
            }
        }
        if (!aimed && !vehicle) {
            const bool engaged_seen =
                view.sight.seen && f.engagement.aim && f.engagement.enemy == view.sight.entity;
            const std::optional<DamageEvent>& damage = view.fight.damage;
            if (view.fight.retreating && view.retreat_result.found && !priority && !view.fight.gun_ready &&
                !ignored && engaged_seen) {
                // Covers the reaction delay, when fight_movement doesn't run. The plan's yaw is
                // used because out still holds the plan's view.
                const auto axes = move_axes_toward(view.self.origin, view.retreat_result.point, plan.yaw);
                cmd.forwardmove = axes[0];
                cmd.rightmove = axes[1];
                cmd.buttons2 &= static_cast<std::uint8_t>(~(FIGHT_CROUCH | FIGHT_PRONE));
                cmd.upmove = 0;
            } else if (view.fight.gun_deployed && f.gun_hold > 0 && !priority) {
                // Keeps a deployed gun up and the bot still for a while after the last aimed tick.
                cmd.buttons |= FIGHT_AIM_DOWN;
                cmd.forwardmove = 0;
                cmd.rightmove = 0;
            } else if (view.sight.seen || priority) {
            } else if (damage && damage->age <= 1499 && f.reacquire && view.route.look_lock == 0 &&
                       (damage->direction[0] != 0.0f || damage->direction[1] != 0.0f)) {
                const math::Vec3& d = damage->direction;
                // The damage direction is reversed to look back along it: {0, 1, 0} gives yaw -90.
                // Pitch needs no sign change, since positive pitch looks down.
                const std::array<float, 2> wanted{
                    std::clamp(math::atan2f(d[2], fight_hypot(d[0], d[1])) * FIGHT_DEG, -45.0f, 45.0f),
                    math::atan2f(-d[1], -d[0]) * FIGHT_DEG};
                out = turn_view_toward(view, wanted, bot.skill.turn_step);
                const auto axes =
                    rotate_move_axes(plan.cmd.forwardmove, plan.cmd.rightmove, plan.yaw, out[1]);
                cmd.forwardmove = axes[0];
                cmd.rightmove = axes[1];
            } else {
                hold_cover(bot, view, cmd, out);
            }
        }
        if (priority && aimed) {
            // Has to follow fight_movement, whose axes and stance it replaces with the plan's. The
            // view and the fire bit stay, so the bot shoots while carrying on with its task.
            const auto axes = rotate_move_axes(plan.cmd.forwardmove, plan.cmd.rightmove, plan.yaw, out[1]);
            cmd.forwardmove = axes[0];
            cmd.rightmove = axes[1];
            cmd.upmove = plan.cmd.upmove;
            cmd.buttons2 = plan.cmd.buttons2;
            cmd.buttons &= static_cast<std::uint8_t>(~FIGHT_AIM_DOWN);
        }
    }
    // Comes last because any branch above may have changed out.
    cmd.angles = usercmd_angles(out[0], out[1], view);
    return cmd;
}

}  // namespace brov::bots
