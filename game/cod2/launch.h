#pragma once
// CoD2 grenades and projectiles put into the world: the throw (cooked or
// not, carrying the thrower's speed along the throw), the common grenade
// launch (also the dropped grenade of a death or of one held too long) and
// the projectile fire with its spread and recoil. Each makes a "grenade"
// entity and appends a missile to the host's list, which the missile step
// flies. Main thread only.

#include <cstdint>
#include <optional>

#include "game/cod2/combat_host.h"
#include "math/vec3.h"

namespace brov::game::cod2 {

// Degrees to radians in double.
inline constexpr double DEG_TO_RAD_F64 = 0.017453292519943295;

// Pitch and yaw (degrees, single precision) of a direction, as the launch
// and the throw off course give a missile: straight up is pitch 270, a zero
// vector pitch 90, and negative angles are turned into [0, 360).
struct MissileAngles {
    float pitch = 0.0f;
    float yaw = 0.0f;
};
MissileAngles cod2_vector_angles(const math::Vec3& v);

// One step of the combat seed: s x 214013 + 2531011 (mod 2^32).
std::uint32_t step_combat_seed(std::uint32_t s);

// A grenade from `origin` at `velocity` exploding `fuse` ms from now; the
// missile's index, none when no entity could be made.
std::optional<std::size_t> cod2_launch_grenade(Cod2CombatHost& host, std::optional<std::uint64_t> owner,
                                               std::uint8_t weapon, const math::Vec3& origin,
                                               const math::Vec3& velocity, std::int32_t fuse);

// The throw of `weapon` along the view axis from `origin`: nothing for a
// weapon without a record; a cooked grenade uses up its time left.
void cod2_throw_grenade(Cod2CombatHost& host, std::uint64_t client, std::uint8_t weapon, const math::Axis& axis,
                        const math::Vec3& origin);

// A projectile at `speed` from `origin` with `spread` degrees, thrown off
// course after `destabilize` units; the shooter is pushed back whether or
// not the projectile could be made.
void cod2_fire_projectile(Cod2CombatHost& host, std::uint64_t client, std::int32_t speed, std::int32_t destabilize,
                          std::uint8_t weapon, const math::Axis& axis, const math::Vec3& origin, float spread);

}  // namespace brov::game::cod2
