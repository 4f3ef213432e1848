#pragma once
// A CoD2 grenade or projectile as the launches make it and the missile step
// flies it: times are level time in ms. The level's list of them is in
// launch order.

#include <array>
#include <cstdint>
#include <optional>

#include "game/entity/table.h"
#include "math/vec3.h"
#include "net/trajectory.h"
#include "world/entity_numbers.h"

namespace brov::game::cod2 {

// Whether a missile still flies; an exploded one waits for its removal.
enum class Cod2MissileState : std::uint8_t { Flying = 0, Exploded = 1 };

struct Cod2Missile {
    // The player who threw or fired it.
    std::optional<std::uint64_t> owner;
    Cod2MissileState state = Cod2MissileState::Flying;
    std::int32_t explode_time = 0;
    entity::EntityHandle entity{};
    // The event ring, written at `event_count` mod 4.
    std::array<std::uint32_t, 4> event_types{};
    std::array<std::uint32_t, 4> event_params{};
    // Evaluated with trDuration 0.
    net::Trajectory pos;
    net::Trajectory apos;
    std::int32_t spawn_time = 0;
    math::Vec3 current_origin{};
    std::int32_t fuse_time = 0;
    // 1023 none, 1022 the world.
    std::uint32_t ground_entity = world::ENTITY_NUM_NONE;
    std::uint32_t event_count = 0;
    std::uint32_t surface_type = 0;
    // Time from trTime to the next throw off course (ms).
    float destab_interval = 0.0f;
    bool is_projectile = false;
    bool destabilized = false;
    bool no_destabilize = false;
    std::uint8_t weapon = 0;
};

}  // namespace brov::game::cod2
