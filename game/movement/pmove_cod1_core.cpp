/*
 * Weapon raise, forced stance, landing and dead-body steps of the CoD1 move, all of them editing
 * the one PlayerMoveState they are given. The dead linked move clears the outputs and records its
 * start origin, then leans, drops its ground contact, sinks the view and counts pm_time down from
 * the same clamped step time.
 */
#include "game/movement/pmove_cod1_core.h"

#include <algorithm>
#include <cmath>

#include "net/codec.h"

namespace brov::game::movement {

namespace detail {

// Moves the fraction by ms over the transition time, up while aiming and down otherwise. With
// adsTransInTime 0.25, a 50 ms step adds 50 / 250 = 0.2. A time that truncates below 1 ms falls
// back to 300 in or 500 out, so the division never meets zero.
void seat_weapon_pos(PlayerMoveState& s, const weapon::WeaponDef* def, std::int32_t ms) {
    if (def == nullptr) return;
    const float seconds = s.ads_held ? def->adsTransInTime : def->adsTransOutTime;
    const std::int64_t wide = net::trunc_to_i64(static_cast<double>(seconds) * 1000.0);
    const auto d = static_cast<std::int32_t>(std::clamp<std::int64_t>(wide, INT32_MIN, INT32_MAX));
    const float c = s.ads_held ? static_cast<float>(d >= 1 ? d : 300) : static_cast<float>(d > 0 ? -d : -500);
    s.weapon_pos_frac = std::clamp(s.weapon_pos_frac + static_cast<float>(ms) / c, 0.0f, 1.0f);
}

void forced_view_height(PlayerMoveState& s) {
    const auto changed = [&s] {
        s.stance_changed = true;
        s.clear_torso_anim = !(s.variant == 2 && (s.weaponstate == 12 || s.weaponstate == 13));
    };
    // Prone is reached through crouch: a target of 60 becomes 40 on one call and 11 on the next.
    // Leaving 11 also stops at 40 first, even when standing is forced.
    if (s.forced_stance == 2) {
        if (s.view_height_target == 60.0f) {
            s.view_height_target = 40.0f;
        } else if (s.view_height_target != 11.0f) {
            s.view_height_target = 11.0f;
            s.jump_slowdown = true;
            s.pm_time = 1800;
            changed();
        }
        return;
    }
    if (s.view_height_target == 11.0f) {
        s.view_height_target = 40.0f;
        changed();
    } else {
        s.view_height_target = s.forced_stance == 1 ? 40.0f : 60.0f;
    }
}

void landing_slowdown(PlayerMoveState& s) {
    float factor = 0.0f;
    if (s.pm_time > 1800) {
        s.jump_slowdown = false;
        s.jump_peak = 0.0f;
        factor = 0.65f;
    } else if (s.pm_time == 0) {
        // With jump_peak 100, landing at height 110 keeps 0.65 of the velocity, while landing at
        // 120 keeps 0.5.
        if (s.jump_peak + 18.0f > s.origin[2]) {
            s.pm_time = 1800;
            factor = 0.65f;
        } else {
            s.pm_time = 1200;
            factor = 0.5f;
        }
    } else {
        return;
    }
    for (float& v : s.velocity) v *= factor;
}

void dead_ground_friction(PlayerMoveState& s) {
    const math::Vec3& v = s.velocity;
    const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float f = speed - 20.0f;
    // Also catches zero speed, which the division below could not take.
    if (f <= 0.0f) {
        s.velocity = {};
        return;
    }
    for (float& x : s.velocity) x = x / speed * f;
}

void dead_view_height(PlayerMoveState& s, float t) {
    s.view_height_lerp = false;
    const float step = 180.0f * t;
    if (s.view_height_current > 8.0f) {
        s.view_height_current = std::max(s.view_height_current - step, 8.0f);
    } else if (s.view_height_current < 8.0f) {
        s.view_height_current = std::min(s.view_height_current + step, 8.0f);
    }
}

}  // namespace detail

void pmove_dead_linked_cod1(PlayerMoveState& s, const world::TraceContext& context, float frame_time) {
    clear_move_outputs(s);
    s.ads_held = false;
    s.move_start_origin = s.origin;
    const float t = step_time(frame_time);
    pm_update_lean_cod1(s, MoveCommand{}, false, context, t);
    s.on_ground = false;
    s.ground_plane = 0;
    s.walk_normal = {0.0f, 0.0f, 1.0f};
    s.ground_surface_flags = 0;
    s.fast_stance_change = false;
    detail::dead_view_height(s, t);
    count_pm_time_down(s, step_ms(t));
}

}  // namespace brov::game::movement
