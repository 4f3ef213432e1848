#pragma once
// A player's box as the CoD1/UO bots' lines of fire see it, and where a
// segment meets such a box: the clear shots, the base assault and the tank
// turrets ask whether a player stands in a line. Pure functions over the
// player's record; main thread only.

#include <cstdint>
#include <optional>

#include "math/vec3.h"

namespace brov::game::cod1 {
struct PlayerCod1;
}  // namespace brov::game::cod1

namespace brov::bots::cod1 {

// A player's box in world coordinates, with the vehicle it sits in (none
// outside one).
struct PlayerBox {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::optional<std::uint32_t> vehicle;
};

// Whether the player is in play: playing and not dead.
bool spots_in_play(const game::cod1::PlayerCod1& player);
// The player's box for its stance, grown by `pad` on every side, with its
// vehicle.
PlayerBox spots_player_box(const game::cod1::PlayerCod1& player, float pad);

// Where the segment from `from` to `to` first enters the box grown by
// `pad`, as a parameter in [0, 1] (0 when it starts inside); none when it
// misses the box.
std::optional<float> segment_box_entry(const math::Vec3& from, const math::Vec3& to, const math::Vec3& mins,
                                       const math::Vec3& maxs, float pad);
// Whether the segment from `from` to `to` crosses the box grown by `pad` on
// every side (slab test; an axis the segment hardly moves along must hold
// `from` within the grown planes).
bool segment_crosses_box(const math::Vec3& from, const math::Vec3& to, const math::Vec3& mins, const math::Vec3& maxs,
                         float pad);

}  // namespace brov::bots::cod1
