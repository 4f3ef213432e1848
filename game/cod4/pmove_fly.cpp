/*
 * Moves players in free flight and spectators. Both moves slow the velocity first, turn the sticks
 * and view axes into a wished direction and speed, accelerate toward it and then change the
 * position, so friction never eats into the new acceleration. Free flight adds the velocity
 * straight to the origin without a trace; the spectator goes through the slide move. The view axes
 * and frame time in `pml` are only read here and must be set beforehand.
 */
#include "game/cod4/pmove_fly.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/internal_error.h"
#include "game/cod4/rounding.h"

namespace brov::game::cod4 {

namespace {

double flight_state_factor(const PlayerStateCod4& ps, const RulesCod4& rules) {
    if (ps.pm_type == 2) return 3.0;
    if (ps.pm_type == 3) return 6.0;
    if (ps.pm_type == 4) return rules.spectate_speed_scale;
    return 1.0;
}

// `speed` shared out by the largest stick `c` of the stick's length, with
// the steady-aim or lean slowdown and the state's factor.
double flight_stick_scale(const PlayerStateCod4& ps, const RulesCod4& rules, int c, double length) {
    // Makes a diagonal no faster than a straight push: at speed 190 with both sticks at 127, the
    // length is 179.6 and the scale 1.058, which gives 190 again. `length` must not be 0, so
    // callers skip this for a neutral stick.
    double scale = static_cast<double>(ps.speed) * c / (length * 127.0);
    // The float 0.4 widened to double is not the double 0.4; writing 0.4 would change the low
    // bits.
    if (steady_aim_or_leaning(ps)) scale = f64(0.4f) * scale;
    return scale * flight_state_factor(ps, rules);
}

// The vertical stick: up or down, nothing with both.
int vertical_stick(const UsercmdCod4& cmd) {
    const bool up = (cmd.buttons & BUTTON_FLY_UP_COD4) != 0;
    const bool down = (cmd.buttons & BUTTON_FLY_DOWN_COD4) != 0;
    return up == down ? 0 : (up ? 127 : -127);
}

// `wish` over its length (zero for no length) and the length.
NormalizedCod4 unit_wish(const math::Vec3& wish, double speed_scale, bool scaled) {
    const double l = std::sqrt((f64(wish[0]) * wish[0] + f64(wish[1]) * wish[1]) + f64(wish[2]) * wish[2]);
    // Avoids dividing 0 by 0 when no stick is pushed.
    if (l == 0.0) return {};
    NormalizedCod4 out;
    for (std::size_t i = 0; i < 3; ++i) out.dir[i] = f32(wish[i] / l);
    // Uses the length narrowed to float, while the direction above divides by the unrounded
    // double.
    out.length = scaled ? f32(speed_scale * f64(f32(l))) : f32(l);
    return out;
}

// Free flight's friction: over the whole speed, half as strong again.
void flight_friction(PlayerStateCod4& ps, const PmoveLocalsCod4& pml, const RulesCod4& rules) {
    math::Vec3& v = ps.velocity;
    const float flat = f32(f64(v[0]) * v[0] + f64(v[1]) * v[1]);
    const float s = f32(std::sqrt(f64(flat) + f64(v[2]) * v[2]));
    // Ends the slow tail of a stop and keeps the division by `s` below away from 0.
    if (s < 1.0f) {
        v = {0.0f, 0.0f, 0.0f};
        return;
    }
    // Below `stopspeed` the loss no longer shrinks with the speed. With friction 5.5, `stopspeed`
    // 100 and 50 ms, a speed of 200 loses 82.5, while 40 would lose 41.25 and so stops.
    const float control = s < rules.stopspeed ? rules.stopspeed : s;
    const float drop = f32(f64(pml.frametime) * (f64(f32(f64(rules.friction) * 1.5)) * control));
    float left = s - drop;
    if (left < 0.0f) left = 0.0f;
    const float k = left / s;
    for (float& c : v) c = c * k;
}

}  // namespace

NormalizedCod4 fly_wish_cod4(const PmoveCod4& pm, const PmoveLocalsCod4& pml) {
    const PlayerStateCod4& ps = *pm.ps;
    const int f = pm.cmd.forwardmove;
    const int r = pm.cmd.rightmove;
    const int u = vertical_stick(pm.cmd);
    const int c = std::max({std::abs(f), std::abs(r), std::abs(u)});
    double w = 0.0;
    if (c != 0) w = flight_stick_scale(ps, pm.rules, c, std::sqrt(static_cast<double>(u) * u + (static_cast<double>(r) * r + static_cast<double>(f) * f)));
    math::Vec3 wish{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Uses the full view axes, so pushing forward while looking up climbs. The scale is
        // applied to the length later, in `unit_wish`.
        wish[i] = f32((f64(pml.right[i]) * r + f64(pml.up[i]) * u) + f64(pml.forward[i]) * f);
    }
    return unit_wish(wish, w, true);
}

NormalizedCod4 spectator_wish_cod4(const PmoveCod4& pm, const PmoveLocalsCod4& pml) {
    const PlayerStateCod4& ps = *pm.ps;
    const int f = pm.cmd.forwardmove;
    const int r = pm.cmd.rightmove;
    const int c = std::max(std::abs(f), std::abs(r));
    math::Vec3 wish{};
    if (c != 0) {
        const double w = flight_stick_scale(ps, pm.rules, c, std::sqrt(static_cast<double>(r) * r + static_cast<double>(f) * f));
        const math::Vec3& right = pml.right;
        // The view's forward kept level: up crossed with right.
        const math::Vec3 k{f32(f64(right[2]) * 0.0 - right[1]), f32(right[0] - f64(right[2]) * 0.0),
                           f32(f64(right[1]) * 0.0 - 0.0 * right[0])};
        // Scaled here already, because the vertical part added below is in units per second.
        for (std::size_t i = 0; i < 3; ++i) wish[i] = f32((f64(right[i]) * r + f64(k[i]) * f) * w);
    }
    if (ps.speed != 0) {
        // 16129 is 127 squared, so `t` comes to the speed times the factor. It is not shared with
        // the sticks: forward and up at 190 wish for about 269. With both buttons the two changes
        // cancel.
        double o = static_cast<double>(ps.speed) * 127.0 / 16129.0;
        if (steady_aim_or_leaning(ps)) o = f64(0.4f) * o;
        const double t = flight_state_factor(ps, pm.rules) * o * 127.0;
        if ((pm.cmd.buttons & BUTTON_FLY_DOWN_COD4) != 0) wish[2] = f32(wish[2] - t);
        if ((pm.cmd.buttons & BUTTON_FLY_UP_COD4) != 0) wish[2] = f32(wish[2] + t);
    }
    return unit_wish(wish, 0.0, false);
}

void pm_fly_move_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = pmove_player(pm);
    ps.viewHeightTarget = 60;
    flight_friction(ps, pml, pm.rules);
    const NormalizedCod4 wish = fly_wish_cod4(pm, pml);
    pm_accelerate_cod4(pm, pml, wish.dir, wish.length, 9.0f);
    // Uses the velocity after friction and acceleration, so a push moves the player in the same
    // iteration.
    for (std::size_t i = 0; i < 3; ++i) ps.origin[i] = f32(ps.origin[i] + f64(pml.frametime) * ps.velocity[i]);
}

void pm_spectator_move_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = pmove_player(pm);
    pm_friction_cod4(ps, pml, pm.rules);
    const NormalizedCod4 wish = spectator_wish_cod4(pm, pml);
    pm_accelerate_cod4(pm, pml, wish.dir, wish.length, 8.0f);
    // Changes the origin itself, so the velocity must not be added to it here as well.
    step_slide_move_cod4(pm, pml, false);
}

}  // namespace brov::game::cod4
