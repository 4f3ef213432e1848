#pragma once
// The CoD4 movement settings: one record per level, built by the map cycle,
// of which every player move works on a copy. The level load fills the copy
// it keeps with the level's mantle animations and shock mask.

#include <cstdint>
#include <memory>

#include "game/movement/mantle_table.h"

namespace brov::game::cod4 {

struct RulesCod4 {
    float friction = 0;
    float stopspeed = 0;
    float inertia_max = 0;
    float inertia_angle = 0;
    float jump_height = 0;
    float jump_step_size = 0;
    bool jump_slowdown_enable = false;
    float jump_ladder_push_vel = 0;
    float jump_spread_add = 0;
    float ladder_yawcap = 0;
    float back_speed_scale = 0;
    float strafe_speed_scale = 0;
    float spectate_speed_scale = 0;
    float view_pitch_up = 0;
    float view_pitch_down = 0;
    float prone_yawcap = 0;
    float fall_damage_min_height = 0;
    float fall_damage_max_height = 0;
    float move_threshold = 0;
    float footsteps_threshold = 0;
    float sprint_time = 0;            // seconds
    float sprint_min_time = 0;        // seconds
    float sprint_recharge_pause = 0;  // seconds
    float sprint_speed_scale = 0;
    float sprint_strafe_speed_scale = 0;
    std::int32_t sprint_forward_minimum = 0;
    float sprint_camera_bob = 0;
    float dmgtimer_max_time = 0;
    float dmgtimer_min_scale = 0;
    float perk_sprint_multiplier = 0;
    float breath_hold_time = 0;
    float breath_gasp_time = 0;
    float breath_gasp_scale = 0;
    float breath_gasp_lerp = 0;
    float breath_hold_lerp = 0;
    bool mantle_enable = false;
    float mantle_check_range = 0;
    float mantle_check_radius = 0;
    float mantle_check_angle = 0;
    float mantle_view_yawcap = 0;
    // None: no mantle can start or advance.
    std::shared_ptr<const movement::MantleAnimsCod4> mantle_anims;
    std::uint16_t shock_slows = 0;  // a bit per shellshock index that slows the player
    float melee_charge_friction = 0;
    float burst_fire_cooldown = 0;
    float aim_spread_move_speed_threshold = 0;
    float perk_weap_reload_multiplier = 0;
    float perk_weap_rate_multiplier = 0;
};

// The retail defaults, each float the single-precision value nearest the
// decimal one; the mantle animations the last level load interned (none
// before one has), and no shock slows.
RulesCod4 default_rules_cod4();

}  // namespace brov::game::cod4
