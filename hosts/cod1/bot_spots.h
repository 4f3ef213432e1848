#pragma once
// The geometry of the CoD1/UO bots' clear shots and grenade throws: whether
// a teammate's box stands in a line of fire, whether a remembered spot
// still gives a clear shot, and the velocity a thrown grenade leaves the
// hand with.

#include <cstdint>
#include <optional>
#include <span>

#include "bots/driver_memory.h"
#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::hosts::cod1 {

// A player's box in world coordinates, with the vehicle it sits in (none
// outside one).
struct PlayerBox {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::optional<std::uint32_t> vehicle;
};

// Whether the segment from `from` to `to` crosses the box grown by `pad` on
// every side (slab test; an axis the segment hardly moves along must hold
// `from` within the grown planes).
bool segment_crosses_box(const math::Vec3& from, const math::Vec3& to, const math::Vec3& mins, const math::Vec3& maxs,
                         float pad);

// Whether a teammate box, padded by 8, crosses the line of fire from `eye`
// to `target`. A teammate in the same vehicle as the bot (`own_vehicle`)
// never blocks.
bool line_of_fire_blocked(std::span<const PlayerBox> teammates, const std::optional<std::uint32_t>& own_vehicle,
                          const math::Vec3& eye, const math::Vec3& target);

// The remembered spot again when it is less than 3000 ms old, more than 16
// units across from the bot's origin, and the bot's eye moved there (by
// `eye_offset`) has a clear line of fire and a clear point trace to
// `target`.
std::optional<math::Vec3> reuse_clear_shot_spot(const std::optional<bots::SpotMemoryEntry>& remembered,
                                                std::int32_t now, const math::Vec3& origin,
                                                const math::Vec3& eye_offset, std::span<const PlayerBox> teammates,
                                                const std::optional<std::uint32_t>& own_vehicle,
                                                const math::Vec3& target, const world::CollisionWorld& world);

// The launch velocity of a thrown grenade: each component of `throw_velocity`
// truncated toward zero, plus `thrower_velocity` projected on the throw
// direction. A non-zero `mode` takes the direction from the game's vector
// normalisation, zero divides by the length in doubles; a zero throw has
// no direction and adds nothing.
math::Vec3 grenade_launch_velocity(std::uint8_t mode, const math::Vec3& throw_velocity,
                                   const math::Vec3& thrower_velocity);

}  // namespace brov::hosts::cod1
