#pragma once
// What the damage routing reads of a hit and of the missiles in flight.

#include <cstdint>
#include <optional>
#include <string>

#include "game/entity/table.h"
#include "math/vec3.h"

namespace brov::game::damage {

// One hit as its caller describes it; the script callbacks' six arguments
// are built from it.
struct DamageDetails {
    std::string means_of_death;
    std::int32_t damage = 0;
    math::Vec3 point{};
    math::Vec3 direction{};
    std::optional<entity::EntityHandle> inflictor;
    std::int32_t damage_flags = 0;
    std::string hit_location;
};

// A missile of the game host's missile list; the missile code owns the rest
// of its state.
struct MissileRecord {
    entity::EntityHandle entity;
    // 2: no missile type.
    std::uint8_t type = 2;
    // 1: damage sets the missile off.
    std::uint8_t damage_fuse = 0;
    // Must be 0 for the fuse to work.
    std::uint32_t fuse_guard = 0;
    // Cleared when the fuse is lit.
    std::uint32_t fuse_word = 0;
    // Level time at which the missile's think acts.
    std::int32_t think_time = 0;
};

}  // namespace brov::game::damage
