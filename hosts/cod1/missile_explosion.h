#pragma once
// The explosion of a missile that the entity pass hands to the frame: what
// the missile step records of the impact, and the bookkeeping every
// explosion leaves whatever it damages (the radius event that makes the
// bang heard, the level's list of this frame's explosions). Main thread
// only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/script/damage.h"
#include "math/vec3.h"

namespace brov::hosts::cod1 {

// One missile's impact or explosion, as the missile step records it.
struct ExplosionRecordCod1 {
    bool hit_player = false;
    std::uint64_t hit_player_slot = 0;
    std::int32_t player_damage = 0;
    std::optional<std::uint32_t> hit_entity;
    // None: no attacker.
    std::optional<game::script::AttackerRef> attacker;
    std::array<std::uint64_t, 2> carried_words{};
    std::string means_of_death;
    std::array<std::int32_t, 2> damage_words{};
    math::Vec3 origin{};
    math::Vec3 hit_point{};
    math::Vec3 direction{};
    std::int32_t entity_damage = 0;
    // A short-lived explosion entity follows the explosion.
    bool spawn_entity = false;
    std::uint8_t weapon = 0;
};

// The bang of an explosion as the radius events carry it: heard 1500 units
// round a point 40 above the explosion, from the attacker's entity number
// when the attacker is one (else -1).
struct ExplosionRadiusEvent {
    std::int64_t source = -1;
    math::Vec3 position{};
    float radius = 0.0f;
    friend bool operator==(const ExplosionRadiusEvent&, const ExplosionRadiusEvent&) = default;
};

inline constexpr float EXPLOSION_HEARD_RADIUS = 1500.0f;
inline constexpr float EXPLOSION_HEARD_RAISE = 40.0f;

ExplosionRadiusEvent explosion_radius_event(const ExplosionRecordCod1& record);

// The direction of a direct hit: `direction` normalised, or `fallback` when
// its length is 0 or not finite.
math::Vec3 explosion_hit_direction(const math::Vec3& direction, const math::Vec3& fallback);

}  // namespace brov::hosts::cod1
