/*
 * Builds the record of default CoD4 movement settings from literals, apart from the mantle
 * animations, which are fetched from shared state at the time of the call. The record is returned
 * by value, so a caller can change its own without touching another's.
 */
#include "game/cod4/rules.h"

#include "game/cod4/mantle_anims.h"

namespace brov::game::cod4 {

RulesCod4 default_rules_cod4() {
    // Members start out as zero, false or null, so a setting added to the struct but not assigned
    // here would silently be 0.
    RulesCod4 r;
    r.friction = 5.5f;
    r.stopspeed = 100.0f;
    r.inertia_max = 50.0f;
    r.inertia_angle = 0.0f;
    r.jump_height = 39.0f;
    r.jump_step_size = 18.0f;
    r.jump_slowdown_enable = true;
    r.jump_ladder_push_vel = 128.0f;
    r.jump_spread_add = 64.0f;
    r.ladder_yawcap = 100.0f;
    r.back_speed_scale = 0.7f;
    r.strafe_speed_scale = 0.8f;
    r.spectate_speed_scale = 1.0f;
    r.view_pitch_up = 85.0f;
    r.view_pitch_down = 85.0f;
    r.prone_yawcap = 85.0f;
    r.fall_damage_min_height = 128.0f;
    r.fall_damage_max_height = 300.0f;
    r.move_threshold = 10.0f;
    r.footsteps_threshold = 0.0f;
    r.sprint_time = 4.0f;
    r.sprint_min_time = 1.0f;
    r.sprint_recharge_pause = 0.0f;
    r.sprint_speed_scale = 1.5f;
    r.sprint_strafe_speed_scale = 0.667f;
    r.sprint_forward_minimum = 105;
    r.sprint_camera_bob = 0.5f;
    r.dmgtimer_max_time = 750.0f;
    r.dmgtimer_min_scale = 0.0f;
    r.perk_sprint_multiplier = 2.0f;
    r.breath_hold_time = 4.5f;
    r.breath_gasp_time = 1.0f;
    r.breath_gasp_scale = 4.5f;
    r.breath_gasp_lerp = 6.0f;
    r.breath_hold_lerp = 1.0f;
    r.mantle_enable = true;
    r.mantle_check_range = 20.0f;
    r.mantle_check_radius = 0.1f;
    r.mantle_check_angle = 60.0f;
    r.mantle_view_yawcap = 60.0f;
    // The pointer is shared, so copies of the record refer to one table and keep it alive. A
    // record built before a level load does not pick up animations interned later.
    r.mantle_anims = current_mantle_anims_cod4();
    r.shock_slows = 0;
    r.melee_charge_friction = 1200.0f;
    r.burst_fire_cooldown = 0.2f;
    r.aim_spread_move_speed_threshold = 11.0f;
    r.perk_weap_reload_multiplier = 0.5f;
    r.perk_weap_rate_multiplier = 0.75f;
    return r;
}

}  // namespace brov::game::cod4
