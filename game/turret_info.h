#pragma once
// The turret definition of a weapon file: the keys the turret spawn reads,
// for files whose "weaponClass" is "turret" (ASCII case ignored). The spawn
// reaches the parser through `LinkServices::parse_turret_info`, whose
// default is this one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "world/stance.h"

namespace brov::game {

struct TurretInfo {
    std::optional<std::string> loop_fire_sound;
    std::optional<std::string> stop_fire_sound;
    std::optional<std::string> use_hint_string;
    float left_arc = 0.0f;
    float right_arc = 0.0f;
    float top_arc = 0.0f;
    float bottom_arc = 0.0f;
    std::int32_t damage = 0;
    // Milliseconds.
    std::int32_t fire_time = 0;
    float anim_hor_rotate_inc = 0.0f;
    float fire_heat = 0.0f;
    float cooldown_rate = 0.0f;
    std::int32_t min_damage_percent = 0;
    std::int32_t damage_inner_radius = 0;
    std::int32_t damage_outer_radius = 0;
    bool rifle_bullet = false;
    world::Stance stance = world::Stance::Stand;
};

// None when the text's "weaponClass" is not "turret"; keys that are missing
// or empty read as 0 (texts as absent).
std::optional<TurretInfo> parse_turret_info(std::string_view text);

}  // namespace brov::game
