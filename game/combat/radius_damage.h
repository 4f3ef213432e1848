#pragma once
// What one radius damage does to one target, and how a walk finds its
// targets. The damage falls off linearly from `max_damage` at the origin to
// `min_damage` at the range; a target the explosion cannot see takes a tenth
// when it is close, nothing otherwise. The sight tests look through the
// collision world and the frame's posed models. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/combat/bullet_trace.h"
#include "game/damage/combat_records.h"
#include "game/host_types/game_host_fwd.h"
#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::game::damage {

// The content mask of the close-call line to a hidden target's centre.
inline constexpr std::uint32_t RADIUS_CENTRE_MASK = 17;
// Half the edge of the candidate cube, per unit of range.
inline constexpr float CANDIDATE_CUBE_SCALE = 1.4142135f;

// The request of a blast; a range below 1 counts as 1.
RadiusDamageRequest radius_damage_request(const math::Vec3& origin, float range, float max_damage, float min_damage,
                                          std::string_view weapon, std::string_view means_of_death);

// A player as a blast sees it: its script "origin" and the origin of its
// player record, about which its box stands.
struct RadiusPlayerTarget {
    std::uint32_t client = 0;
    math::Vec3 origin{};
    math::Vec3 state_origin{};
};

// A target that is no player: kind 2 is a box about `position` (distance to
// the position), kinds 0 and 1 a model's bounds (distance to the box).
struct DamageShape {
    std::uint32_t kind = 2;
    entity::EntityHandle entity{};
    bool linked = false;
    math::Vec3 absmin{};
    math::Vec3 absmax{};
    math::Vec3 position{};
    math::Vec3 angles{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// What blocks a blast's sight lines besides the world: the frame's posed
// models (script models, then vehicles) and the players' bodies, posed
// through `pose` (null: their boxes). The target's own model and body never
// block the lines to it, nor does the model of `pass` (the vehicle a player
// target sits in, whose occupants a blast reaches at a share).
struct RadiusBlockers {
    std::span<const combat::BulletModelShape> models;
    std::optional<entity::EntityHandle> pass;
    std::span<const host::HitBody> bodies = {};
    const host::PoseContext* pose = nullptr;
};

struct RadiusHit {
    std::int32_t damage = 0;
    math::Vec3 point{};
    math::Vec3 direction{};
};

// The share of the player's five sample points (its origin, its eye 60
// above, their midpoint and that midpoint 15 to either side across the
// horizontal line from the origin) a line from the origin reaches through
// the world and past the blockers: n points give min(n / 3, 1). Without a
// world every point counts.
float visible_fraction(const world::CollisionWorld* world, const math::Vec3& origin,
                       const RadiusPlayerTarget& target, const RadiusBlockers& blockers = {});

// None when the player stands at the range or beyond, or the blast cannot
// see it and it is not close; else the damage (truncated, saturating, NaN 0),
// the origin as the point and the direction to the player raised by 24.
std::optional<RadiusHit> radius_damage_player(const RadiusDamageRequest& request, const RadiusPlayerTarget& target,
                                              const world::CollisionWorld* world,
                                              const RadiusBlockers& blockers = {});
// As `radius_damage_player` for a shape, whose sample points are its centre
// and its position.
std::optional<RadiusHit> radius_damage_shape(const RadiusDamageRequest& request, const DamageShape& shape,
                                             const world::CollisionWorld* world,
                                             const RadiusBlockers& blockers = {});

// The entities whose linked boxes meet the cube origin ± range × 1.4142135,
// in the area query's order, that are live players or have a shape.
std::vector<entity::EntityHandle> radius_damage_candidates(host::GameHost& host, const RadiusDamageRequest& request,
                                                           const std::vector<DamageShape>& shapes);

// Pushes a walk on the host's stack.
void push_radius_damage_walk(CombatState& combat, RadiusDamageWalk walk);

}  // namespace brov::game::damage
