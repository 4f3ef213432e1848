/*
 * Flies helicopters towards a goal in fixed steps of 0.05 and turns vehicles into entity states
 * for sending. A flight step picks a speed along the path, derives and limits a velocity change,
 * moves the origin, then turns the yaw and finally tilts the body, because the tilt reads the new
 * acceleration, braking flag and yaw. Everything carried between steps lives in HelicopterCod4,
 * and the step returns the names of the script events that are due. Sums run in double or x87
 * extended precision and are rounded to float at chosen points, so moving an f32 or reordering a
 * product can change the results.
 */
#include "game/cod4/vehicle.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "game/builtins/client.h"
#include "game/cod4/entity_state.h"
#include "game/cod4/missiles.h"
#include "game/cod4/rounding.h"
#include "game/cod4/view_geometry.h"
#include "math/math.h"

namespace brov::game::cod4 {
namespace {

using math::Ext80;

// The single-precision constants of the flight, widened.
constexpr double STEP = 0.05000000074505806;
constexpr double FIFTH = 0.20000000298023224;
constexpr double TWO_FIFTHS = 0.4000000059604645;
constexpr double TENTH = 0.10000000149011612;
// Unlike the constants above, this is pi / 180 in full double precision.
constexpr double DEG_TO_RAD = 0.017453292519943295;

// `x` moved towards `target` by `step` without passing it.
double approach(double x, double target, double step) {
    // `step` must not be negative. For example, 10 moved towards 12 by 5 gives 12, and an `x`
    // already on the target stays there.
    if (x < target) return std::min(x + step, target);
    return std::max(x - step, target);
}

// Zero counts as positive, so the result is never 0.
double sign_of(double x) { return x < 0.0 ? -1.0 : 1.0; }

// One rate-limited turn of `angle` towards `aim`: the rate aims at
// `rate_aim`, moving by at most `step`; it snaps onto the aim when it is
// about to overshoot within one step.
void turn_angle(float& angle, float& rate, double aim, double rate_aim, double step) {
    // Wrapping the difference makes the turn take the short way: from 350 to 10 is +20, not -340.
    const double e = norm180_cod4(aim - static_cast<double>(angle));
    const double w = rate;
    // Snapping also needs a rate small enough to be stopped within one step. With a rate of 4 and
    // a `step` of 5, an error under 0.05 * 4 = 0.2 snaps; with a rate of 0 it never does.
    if (std::fabs(e) < STEP * std::fabs(w) && std::fabs(w) < step) {
        angle = f32(aim);
        rate = 0.0f;
        return;
    }
    // The rate is updated first and the new rate moves the angle.
    rate = f32(approach(w, rate_aim, step));
    angle = f32(norm180_cod4(static_cast<double>(angle) + STEP * static_cast<double>(rate)));
}

// The yaw of step 10; returns whether "goal_yaw" is due.
bool fly_yaw(HelicopterCod4& h, const math::Vec3& dir, const std::optional<math::Vec3>& look_at) {
    // Kept because turn_angle overwrites the yaw, and the goal check at the end compares both
    // sides of the move.
    const double yaw_before = h.angles[1];
    double aim = 0.0;
    // `p` is the time to reach full yaw speed and stop again, `q` the time to brake the flight to
    // a halt. Yaw speed 60 with acceleration 30 gives p = 4; speed 40 with deceleration 20 gives q
    // = 2.
    const double p = 2.0 * static_cast<double>(h.yaw_speed) / static_cast<double>(h.yaw_accel);
    const double q = static_cast<double>(h.speed) / static_cast<double>(h.decel);
    bool time_to_turn = false;
    if (h.goal_yaw_mode == 1 && (h.braking || h.hover)) {
        const double e = std::fabs(norm180_cod4(static_cast<double>(h.goal_yaw) - yaw_before));
        // `u` is the angle covered during that ramp up and down, 60 * 0.5 * 4 = 120 degrees in the
        // same example. A larger error adds time at full yaw speed, and the turn starts once it
        // would take at least as long as the braking.
        const double u = static_cast<double>(h.yaw_speed) * 0.5 * p;
        time_to_turn = p >= q || (e > u && p + (e - u) / static_cast<double>(h.yaw_speed) >= q);
    }
    // Order of precedence: a look-at point, the goal yaw once it is time, a target yaw, holding
    // still in hover, and otherwise the direction of travel.
    if (look_at) {
        const math::Vec3 to{(*look_at)[0] - h.origin[0], (*look_at)[1] - h.origin[1], (*look_at)[2] - h.origin[2]};
        aim = vector_to_angles_cod4(to)[1];
    } else if (time_to_turn) {
        aim = h.goal_yaw;
    } else if (h.target_yaw_mode != 0) {
        aim = h.target_yaw;
    } else if (h.hover) {
        // Aiming at the present yaw leaves no error, so only a leftover rate is braked away.
        aim = h.angles[1];
    } else {
        aim = vector_to_angles_cod4(dir)[1];
    }

    double accel = h.yaw_accel;
    double decel = h.yaw_decel;
    // Compared as floats, since that is how the last aim is stored. A new aim clears the overshoot
    // mark; while the same aim lasts after an overshoot, both rates drop to a fifth so the swing
    // dies down.
    if (f32(aim) != h.last_yaw_aim) {
        h.yaw_overshoot = false;
        h.last_yaw_aim = f32(aim);
    } else if (h.yaw_overshoot) {
        accel *= FIFTH;
        decel *= FIFTH;
    }
    const float rate_before = h.yaw_rate;
    const double e = norm180_cod4(aim - yaw_before);
    const double w = h.yaw_rate;
    if (w != 0.0 || e != 0.0) {
        // Shrinks the estimated stopping angle so that slowing starts later: a fraction of 0.25
        // uses only 0.75 of it. Without a goal or target yaw the full angle counts.
        const double f = (h.goal_yaw_mode != 0 || h.target_yaw_mode != 0)
                             ? 1.0 - static_cast<double>(h.yaw_overshoot_fraction)
                             : 1.0;
        // Stopping from rate w takes w * w / (2 * decel) degrees: 7.5 for a rate of 30 and a
        // deceleration of 60. Slowing starts when that reaches the remaining error, and only while
        // turning towards the aim.
        const bool slowing = 0.5 * std::fabs(w) * (std::fabs(w) / decel) * f >= std::fabs(e) && e * w >= 0.0;
        const double rate_aim = slowing ? 0.0 : static_cast<double>(h.yaw_speed) * sign_of(e);
        turn_angle(h.angles[1], h.yaw_rate, aim, rate_aim, STEP * (slowing ? decel : accel));
    }
    if (h.goal_yaw_mode != 1) return false;
    // A rate that changes sign has swung past the aim; one that ends exactly on 0 has not.
    if ((rate_before < 0.0f && h.yaw_rate > 0.0f) || (rate_before > 0.0f && h.yaw_rate < 0.0f)) {
        h.yaw_overshoot = true;
    }
    const double before = norm180_cod4(static_cast<double>(h.goal_yaw) - yaw_before);
    // A yaw that was already on the goal before the step does not report it again.
    if (!(std::fabs(before) > 0.001000000105705112)) return false;
    const float before_f = f32(before);
    const double after = norm180_cod4(static_cast<double>(h.goal_yaw) - static_cast<double>(h.angles[1]));
    // The goal counts as reached when the step passed over it or ended within about 0.001 degrees
    // of it.
    const bool crossed = (before_f > 0.0f && after < 0.0) || (before_f < 0.0f && after > 0.0);
    return crossed || std::fabs(after) < 0.0009999999892897906;
}

// Step 12: pitch and roll follow the tilt the velocity change asks for.
void fly_tilt(HelicopterCod4& h) {
    const double vx = h.velocity[0];
    const double vy = h.velocity[1];
    const double v = std::sqrt(vx * vx + vy * vy);
    const double drag = h.drag_speed;
    // The share of drag_speed in use, capped at 1. Its square adds up to 5 along the direction of
    // travel, so a steady flight still leans forward: half of drag_speed adds 5 * 0.25 = 1.25.
    // drag_speed must not be 0.
    const double b = std::min(drag, v) / drag;
    // Dividing by 1 at standstill gives a zero direction instead of 0 / 0.
    const double divisor = v == 0.0 ? 1.0 : v;
    const float ux = f32(vx / divisor);
    const float uy = f32(vy / divisor);
    float px = f32(static_cast<double>(h.acceleration[0]) + static_cast<double>(ux) * (5.0 * b * b));
    float py = f32(static_cast<double>(h.acceleration[1]) + static_cast<double>(uy) * (5.0 * b * b));
    const double scale = h.tilt_speed_scale;
    // The stored acceleration is a velocity change per step, so dividing by STEP turns it into one
    // per unit of time.
    const float a_drive = f32(std::sqrt(static_cast<double>(px) * px + static_cast<double>(py) * py) / STEP);
    const double c = (a_drive > 0.0f ? std::min(static_cast<double>(a_drive), scale) : 0.0) / scale;
    double k = 1.0;
    if (h.braking && a_drive > 0.0f) {
        // While braking, the lean fades as the speed runs out. With c = 0.5 the threshold is 3; a
        // speed of 30 against a drive of 20 gives 1.5, so k is 0.5.
        const double w = (1.0 - c) * 3.5 + c * 2.5;
        const double ratio = v / static_cast<double>(a_drive);
        if (w > ratio) k = f32(ratio / w);
    }
    const double lean = h.stable ? h.hover_accel : h.accel;
    // Maps the acceleration in use to a turn strength `m` from 1 at zero to 45 at tilt_speed_scale
    // or above. The inner max keeps the clamp bounds in order.
    const double e_rate = std::clamp(lean, 0.0, std::max(scale, 0.0)) / scale;
    const float m = f32(e_rate * 45.0 + (1.0 - e_rate));
    const double az = h.acceleration[2];
    const double n = std::sqrt(static_cast<double>(px) * px + static_cast<double>(py) * py + az * az);
    const double nd = n == 0.0 ? 1.0 : n;
    // The length includes the vertical part, so a mostly vertical change tilts the body little.
    px = f32(px / nd);
    py = f32(py / nd);
    const float psi = f32(static_cast<double>(h.angles[1]) * DEG_TO_RAD);
    const double cp = math::cosf(psi);
    const double sp = math::sinf(psi);
    const double cc = f32((1.0 - c) * TENTH + c);
    // Turns the world direction into the body's own axes. At yaw 0 the pitch follows px and the
    // roll follows -py. `cc` keeps at least a tenth of the lean for a weak drive.
    const double pitch_aim = static_cast<double>(h.max_pitch) * ((sp * py + cp * px) * k) * cc;
    const double roll_aim = static_cast<double>(h.max_roll) * ((sp * px - cp * py) * k) * cc;
    const auto follow = [&](float& angle, float& rate, double aim) {
        const double e = norm180_cod4(aim - static_cast<double>(angle));
        const double r = rate;
        // Keeps speeding up while the rate leads away from the aim or could still be stopped
        // before it. With m = 10 the slowing is 4, so a rate of 4 needs 2 degrees; within that the
        // rate is let down to 0.
        const bool push = e * r < 0.0 || 0.5 * std::fabs(r) * (std::fabs(r) / (TWO_FIFTHS * m)) < std::fabs(e);
        if (push) {
            turn_angle(angle, rate, aim, 45.0 * sign_of(e), STEP * m);
        } else {
            turn_angle(angle, rate, aim, 0.0, STEP * TWO_FIFTHS * m);
        }
    };
    follow(h.angles[0], h.pitch_rate, pitch_aim);
    follow(h.angles[2], h.roll_rate, roll_aim);
}

}  // namespace

// The vertical speed that the path asks for, less the present one: dz 30 over distance 50 at path
// speed 20 is 12, and with 5 already there the change is 7. `distance` must not be 0, and the
// reciprocal is taken first because the order affects rounding.
Ext80 helicopter_vertical_change_cod4(double dz, float distance, float path_speed, float velocity_z) {
    const Ext80 inv = math::x87_div(math::x87_from_f64(1.0), math::x87_from_f32(distance));
    const Ext80 along = math::x87_mul(math::x87_mul(math::x87_from_f64(dz), inv), math::x87_from_f32(path_speed));
    return math::x87_sub(along, math::x87_from_f32(velocity_z));
}

// Shortens the change to `limit` while keeping its direction: (3, 4, 0) with limit 2.5 becomes
// (1.5, 2, 0). A change at or under the limit comes back untouched, so a zero change never reaches
// the division. Only x and y are rounded to float; z stays extended for the vertical sum later.
HelicopterChangeCod4 helicopter_change_limit_cod4(const HelicopterChangeCod4& change, double limit) {
    const Ext80 x = math::x87_from_f32(change.x);
    const Ext80 y = math::x87_from_f32(change.y);
    const Ext80 len = math::x87_sqrt(
        math::x87_add(math::x87_add(math::x87_mul(x, x), math::x87_mul(y, y)), math::x87_mul(change.z, change.z)));
    const Ext80 cap = math::x87_from_f32(f32(limit));
    if (math::x87_cmp(len, cap) <= 0) return change;
    const Ext80 k = math::x87_div(cap, len);
    return {math::x87_to_f32(math::x87_mul(x, k)), math::x87_to_f32(math::x87_mul(y, k)),
            math::x87_mul(change.z, k)};
}

// Advances `h` in place by one step and returns due events in the order goal_yaw, near_goal, goal.
// A helicopter that enters the call hovering can report only goal_yaw.
std::vector<std::string> helicopter_fly_to_goal_cod4(HelicopterCod4& h, const math::Vec3& goal,
                                                     const std::optional<math::Vec3>& look_at) {
    const bool hovering = h.hover;
    const bool stop = h.stop_at_goal;
    // dx keeps the double difference while dy and dz are rounded to float; the distance depends on
    // that difference in rounding.
    const double dx = static_cast<double>(goal[0]) - static_cast<double>(h.origin[0]);
    const double dy = f32(goal[1] - h.origin[1]);
    const double dz = f32(goal[2] - h.origin[2]);
    const float h2 = f32(dy * dy + dx * dx);
    const float distance = f32(std::sqrt(dz * dz + static_cast<double>(h2)));
    const double d = distance;
    bool goal_yaw = false;

    // Guards the divisions by the distance. On the goal itself no motion is worked out, but the
    // event checks further down still run.
    if (distance != 0.0f) {
        // 2. The speed along the path, braking or not.
        const double s = h.speed;
        const double target_speed = hovering ? h.hover_speed : h.desired_speed;
        // `g` is the part of the step in which the velocity changes; it is the whole step unless
        // braking begins midway.
        float g = f32(STEP);
        bool braking = false;
        if (hovering || stop) {
            // Checks whether the speed one step ahead can still be stopped in the room left. Speed
            // 20 with deceleration 10 needs 400 / 20 = 20 units.
            const double t = approach(s, h.desired_speed, static_cast<double>(h.accel) * STEP);
            const double stopping = t * t / (2.0 * static_cast<double>(h.decel));
            if (s > 0.0 && d - STEP * t <= stopping) {
                braking = true;
                // Braking that begins within the step gets only the rest of it. With d = 20.4, a
                // stopping distance of 20 and speed 20, 0.02 passes first and g is 0.03.
                g = d <= stopping ? f32(STEP) : f32(std::clamp(STEP - (d - stopping) / s, 0.0, STEP));
            }
            h.braking = braking;
        } else if (h.braking) {
            braking = true;
        }
        double a_used = 0.0;
        float path_speed = 0.0f;
        double limit = 0.0;
        if (braking) {
            // Hover brakes with half its acceleration. The limit uses `g`, so a partly braked step
            // may change the velocity only that much.
            a_used = hovering ? 0.5 * static_cast<double>(h.hover_accel) : static_cast<double>(h.decel);
            path_speed = f32(std::max(0.0, s - static_cast<double>(g) * a_used));
            limit = static_cast<double>(g) * a_used;
        } else {
            a_used = hovering ? h.hover_accel : h.accel;
            path_speed = f32(approach(s, target_speed, STEP * a_used));
            g = f32(STEP);
            limit = STEP * a_used;
        }
        const double fs = path_speed;

        // 3. and 4. The velocity change.
        Ext80 dvz = helicopter_vertical_change_cod4(dz, distance, path_speed, h.velocity[2]);
        const double r = 1.0 / d;
        const math::Vec3 dir{f32(dx * r), f32(dy * r), f32(dz * r)};
        const double vx = h.velocity[0];
        const double vy = h.velocity[1];
        float dvx = f32(fs * dir[0] - vx);
        float dvy = f32(fs * dir[1] - vy);
        // When not meant to slow down and already heading for the goal, a turn must not cost
        // speed, so the part of the change against the motion is removed. Velocity (10, 0) with
        // change (-2, 3) keeps (0, 3).
        if (!braking && static_cast<double>(h.desired_speed) >= s &&
            fs * (static_cast<double>(dir[0]) * vx + static_cast<double>(dir[1]) * vy) > 0.0 &&
            static_cast<double>(dvx) * vx + static_cast<double>(dvy) * vy < 0.0) {
            const double len = std::sqrt(vx * vx + vy * vy);
            const double div = len == 0.0 ? 1.0 : len;
            const double ux = f32(vx / div);
            const double uy = f32(vy / div);
            const double along = static_cast<double>(dvx) * ux + static_cast<double>(dvy) * uy;
            dvx = f32(dvx - along * ux);
            dvy = f32(dvy - along * uy);
            // The vertical change loses its extended precision only when this correction applies.
            dvz = math::x87_from_f32(math::x87_to_f32(dvz));
        }

        // 5. The change limit.
        const HelicopterChangeCod4 limited = helicopter_change_limit_cod4({dvx, dvy, dvz}, limit);
        dvx = limited.x;
        dvy = limited.y;
        dvz = limited.z;

        // 6. Turning and vertical corrections.
        const double horizontal = std::sqrt(static_cast<double>(h2));
        // Below 1 unit of horizontal distance the corrections are skipped, which also keeps the
        // divisions by it away from 0.
        if (!hovering && horizontal >= 1.0) {
            const double v = std::sqrt(vx * vx + vy * vy);
            const double ox = vx + dvx;
            const double oy = vy + dvy;
            const double o = std::sqrt(ox * ox + oy * oy);
            if (stop && o != 0.0) {
                // The speed to lose per step to halt exactly over the horizontal distance: speed
                // 20 and 100 units give 400 / 200 * 0.05 = 0.1. If the planned change loses or
                // gains less than that, the new speed becomes v - k in the new direction.
                const double k = v * v / (2.0 * horizontal) * STEP;
                if (k > std::fabs(o - v)) {
                    dvx = f32(ox * (v - k) / o - vx);
                    dvy = f32(oy * (v - k) / o - vy);
                }
            } else {
                // A cross product above `horizontal` means more than 1 unit of speed goes sideways
                // to the goal, so `v` cannot be 0 in the divisions that follow.
                const double p = f32(std::fabs(dx * vy - dy * vx));
                if (p > horizontal) {
                    const double q = (vx * dx + vy * dy) / v;
                    const double pv = p / v;
                    // Radius of the circle that leaves along the velocity and passes through the
                    // goal. With 30 ahead and 10 to the side it is 1000 / 20 = 50.
                    const double radius = (q * q + pv * pv) / (2.0 * pv);
                    // The turn needs v * v / radius, more than the acceleration in use can give,
                    // so the helicopter slows down. Speed 40 on radius 50 needs 32, and with
                    // factor 1 it loses 32 * 0.05 = 1.6 in this step.
                    if (radius > 1.0 && a_used * radius < v * v) {
                        const double n = stop ? 1.0 : static_cast<double>(h.turning_factor);
                        const double k = std::min(v, v * v / radius) * n / v * -STEP;
                        dvx = f32(static_cast<double>(dvx) + vx * k);
                        dvy = f32(static_cast<double>(dvy) + vy * k);
                    }
                }
            }
            const double vz = h.velocity[2];
            const double dvz_d = math::x87_to_f64(dvz);
            if (dz != 0.0 && std::fabs(h.velocity[2]) >= 0.001f && std::fabs(dvz_d) >= 0.0009999999892897906 &&
                dz * vz > 0.0 && dvz_d * vz < 0.0) {
                // `w` is the time to cover dz while the climb or descent fades evenly to 0. With
                // dz 10 and vz 10 it is 2, but a change of -0.1 per step would take 5 and pass the
                // goal height. The change then becomes -0.05 * 10 / 2 = -0.25, held within three
                // steps of normal acceleration.
                const double w = dz / (0.5 * vz);
                if (w < -STEP * vz / dvz_d) {
                    const double k = -STEP * vz / w;
                    if (dvz_d * dvz_d < k * k) {
                        const double cap = static_cast<double>(h.accel) * STEP * 3.0;
                        dvz = math::x87_from_f64(std::max(-cap, std::min(k, cap)));
                    }
                }
            }
        }

        // 7. The new velocity.
        const math::Vec3 old_velocity = h.velocity;
        h.velocity[2] = math::x87_to_f32(math::x87_add(math::x87_from_f32(h.velocity[2]), dvz));
        h.velocity[0] = f32(vx + dvx);
        h.velocity[1] = f32(vy + dvy);
        const double nx = h.velocity[0];
        const double ny = h.velocity[1];
        const double nz = h.velocity[2];
        h.speed = f32(std::sqrt((nx * nx + ny * ny) + nz * nz));

        // 8. The smoothed acceleration.
        const double dvz_d = math::x87_to_f64(dvz);
        // Moves halfway to this step's change, so a stored 2 and a change of 4 give 3; fly_tilt
        // leans by this smoothed value.
        h.acceleration[0] = f32((static_cast<double>(dvx) - h.acceleration[0]) * 0.5 + h.acceleration[0]);
        h.acceleration[1] = f32((static_cast<double>(dvy) - h.acceleration[1]) * 0.5 + h.acceleration[1]);
        h.acceleration[2] = f32((dvz_d - h.acceleration[2]) * 0.5 + h.acceleration[2]);
        if (!stop) {
            const double ax = h.acceleration[0];
            const double ay = h.acceleration[1];
            const double az = h.acceleration[2];
            const double len = std::sqrt(ax * ax + ay * ay + az * az);
            if (len > limit) {
                const double k = limit / len;
                h.acceleration = {f32(ax * k), f32(ay * k), f32(az * k)};
            }
        }

        // 9. The position: the part of the step before braking began at the
        // old velocity, then the mean of both.
        double x = h.origin[0];
        // x stays in double across both parts of the move, while y and z are rounded to float
        // after the first.
        if (g < f32(STEP)) {
            const double early = STEP - static_cast<double>(g);
            x += early * old_velocity[0];
            h.origin[1] = f32(static_cast<double>(h.origin[1]) + early * old_velocity[1]);
            h.origin[2] = f32(static_cast<double>(h.origin[2]) + early * old_velocity[2]);
        }
        const double gd = g;
        x += gd * ((static_cast<double>(old_velocity[0]) + h.velocity[0]) * 0.5);
        h.origin[0] = f32(x);
        h.origin[1] =
            f32(static_cast<double>(h.origin[1]) + gd * ((static_cast<double>(old_velocity[1]) + h.velocity[1]) * 0.5));
        h.origin[2] =
            f32(static_cast<double>(h.origin[2]) + gd * ((static_cast<double>(old_velocity[2]) + h.velocity[2]) * 0.5));

        // 10. to 12.
        goal_yaw = fly_yaw(h, dir, look_at);
        // Once steady, it stays so until hover ends. This reads the tilt left by the previous
        // step, and it must be set before fly_tilt, which picks its acceleration by it.
        h.stable = hovering && (h.stable || (std::fabs(h.angles[0]) <= 5.0f && std::fabs(h.angles[2]) <= 5.0f &&
                                             std::fabs(h.pitch_rate) <= 3.0f && std::fabs(h.roll_rate) <= 3.0f));
        fly_tilt(h);
    }

    std::vector<std::string> names;
    if (goal_yaw) names.emplace_back("goal_yaw");
    if (hovering) return names;
    // `distance` dates from before this step's move, while the speed is the new one. A
    // near_goal_distance of 0 turns the event off, and nothing here stops it from repeating in
    // later steps.
    if (h.near_goal_distance != 0.0f && h.near_goal_distance > distance) names.emplace_back("near_goal");
    if (stop && h.hover_radius != 0.0f) {
        // With a hover radius, being close and slow is enough. The remaining velocity is kept, and
        // the following steps settle it in hover.
        if (distance <= h.hover_radius && h.speed < 35.2f) {
            names.emplace_back("goal");
            h.hover = true;
        }
    } else if (stop) {
        // Without a radius the helicopter must have come to a full stop, and leftover motion is
        // cleared before hover begins.
        if ((distance == 0.0f || h.braking) && h.speed == 0.0f) {
            names.emplace_back("goal");
            h.hover = true;
            h.velocity = {};
            h.acceleration = {};
        }
    } else if (static_cast<double>(h.speed) * STEP >= d) {
        names.emplace_back("goal");
    }
    return names;
}

std::vector<std::string> helicopter_fly_to_point_cod4(HelicopterCod4& heli, const math::Vec3& point) {
    return helicopter_fly_to_goal_cod4(heli, point, heli.look_at);
}

// Writes all four event slots and their parameters whatever the sequence number is; the signed
// values are stored as the same 32 bits.
void write_entity_events_cod4(const EntityEventBlockCod4& block, brov::cod4::EntityStateCod4& state) {
    static constexpr const char* EVENTS[4] = {"events[0]", "events[1]", "events[2]", "events[3]"};
    static constexpr const char* PARMS[4] = {"eventParms[0]", "eventParms[1]", "eventParms[2]", "eventParms[3]"};
    (void)set_entity_word_cod4(state, "eventSequence", block.sequence);
    for (std::size_t i = 0; i < 4; ++i) {
        (void)set_entity_word_cod4(state, EVENTS[i], static_cast<std::uint32_t>(block.events[i]));
        (void)set_entity_word_cod4(state, PARMS[i], static_cast<std::uint32_t>(block.parms[i]));
    }
}

// Starts from an all-zero state, so a field not written here is sent as 0. Of the two trajectories
// only the type and the base are filled in, from the present origin and angles.
brov::cod4::EntityStateCod4 vehicle_entity_state_cod4(const HelicopterCod4& heli, std::int32_t loop_sound,
                                                      const EntityEventBlockCod4& events) {
    brov::cod4::EntityStateCod4 state{};
    state[brov::cod4::ENTITY_NUMBER_WORD] = heli.entity.number;
    state[brov::cod4::ENTITY_TYPE_WORD] = VEHICLE_ETYPE_COD4;
    const auto put = [&state](const char* name, std::uint32_t value) { (void)set_entity_word_cod4(state, name, value); };
    // Floats travel as their raw bits in the 32-bit words, not converted to integers.
    const auto put_float = [&put](const char* name, float value) { put(name, std::bit_cast<std::uint32_t>(value)); };
    put("eType", VEHICLE_ETYPE_COD4);
    put("lerp.pos.trType", 1);
    put("lerp.apos.trType", 1);
    static constexpr const char* POS[3] = {"lerp.pos.trBase[0]", "lerp.pos.trBase[1]", "lerp.pos.trBase[2]"};
    static constexpr const char* APOS[3] = {"lerp.apos.trBase[0]", "lerp.apos.trBase[1]", "lerp.apos.trBase[2]"};
    for (std::size_t i = 0; i < 3; ++i) {
        put_float(POS[i], heli.origin[i]);
        put_float(APOS[i], heli.angles[i]);
    }
    put("lerp.u.vehicle.teamAndOwnerIndex", static_cast<std::uint32_t>(heli.teamAndOwnerIndex));
    put_float("lerp.u.vehicle.gunPitch", heli.gunPitch);
    put_float("lerp.u.vehicle.gunYaw", heli.gunYaw);
    put("un1.helicopterStage", static_cast<std::uint32_t>(heli.helicopterStage));
    put("weapon", static_cast<std::uint32_t>(heli.weapon));
    put("un2", static_cast<std::uint32_t>(heli.un2));
    if (heli.timer_valid) {
        // Seconds become whole milliseconds, so 2.5 gives 2500, and values too large for 32 bits
        // are held at the limit. Without a valid timer the field stays 0.
        put("time2", static_cast<std::uint32_t>(builtins::saturating_i32(static_cast<double>(heli.timer_seconds) * 1000.0)));
    }
    put("loopSound", static_cast<std::uint32_t>(loop_sound));
    write_entity_events_cod4(events, state);
    return state;
}

// Keeps the order of `vehicles` and leaves out those whose entity is gone or whose number now
// belongs to another generation. Sound and events come from the entity, the rest from the
// helicopter record.
std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> live_vehicle_states_cod4(
    const std::vector<HelicopterCod4>& vehicles, const entity::EntityTable& table) {
    std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> out;
    for (const HelicopterCod4& v : vehicles) {
        const entity::GameEntity* e = table.get(v.entity.number, v.entity.generation);
        if (e == nullptr) continue;
        const EntityEventBlockCod4 events{e->events, e->event_parms, e->event_sequence};
        out.emplace_back(v.entity.number,
                         vehicle_entity_state_cod4(v, static_cast<std::int32_t>(e->loop_sound), events));
    }
    return out;
}

// Picks and orders components by `axes` before subtracting: axes {2, 0, 1} with a = (1, 2, 3) and
// b = 0 give (3, 1, 2). Widening first avoids rounding the difference to float.
std::array<double, 3> vehicle_axis_difference_cod4(const std::array<std::uint32_t, 3>& axes, const math::Vec3& a,
                                                   const math::Vec3& b) {
    std::array<double, 3> out{};
    for (std::size_t k = 0; k < 3; ++k) {
        // Must come before the reads, since an index above 2 would go past the end of both
        // vectors.
        if (axes[k] > 2) brov::internal_error("index out of bounds");
        out[k] = static_cast<double>(a[axes[k]]) - static_cast<double>(b[axes[k]]);
    }
    return out;
}

}  // namespace brov::game::cod4
