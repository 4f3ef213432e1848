#pragma once
// How far a CoD1/UO explosion reaches, entity by entity: the quick overlap
// test that decides which entities an explosion may touch at all, and the
// two damage estimates of the radius damage. Both estimates share the
// linear falloff from the centre to the edge and the near-miss rule (a
// target whose reach is blocked, yet whose box centre lies within a fifth
// of the radius behind a wall, still takes a tenth); they differ in how
// they decide that the blast is not blocked: five line traces to the box
// centre and its corners, or the entity trace of the level.
//
// Without a collision world nothing blocks the blast. Main thread only; the
// traces read the collision world under its own locks.

#include <cstdint>
#include <optional>
#include <span>

#include "game/cod1/combat.h"
#include "game/entity/table.h"
#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::game::cod1 {

// One blast: damage `max_damage` at the centre falling linearly to
// `min_damage` at `radius`.
struct Explosion {
    math::Vec3 center{};
    float radius = 0.0f;
    float max_damage = 0.0f;
    float min_damage = 0.0f;
};

// What the reach tests read of one entity: a point (its origin), or a box
// that is either absolute (world-space `mins`/`maxs`, with `origin` the
// point it shrinks towards) or relative to `origin`.
struct ExplosionTarget {
    enum class Kind : std::uint8_t { Point, Bounded };
    Kind kind = Kind::Bounded;
    bool absolute = false;
    math::Vec3 origin{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
    game::entity::EntityHandle entity{};
};

// The reach traces' content mask and the near-miss trace's.
inline constexpr std::uint32_t EXPLOSION_REACH_MASK = 0x2802091u;
inline constexpr std::uint32_t EXPLOSION_NEAR_MISS_MASK = 0x11u;

// The cube of half-size radius × 1.4142135 about the centre against the
// target's box (grown by 1 on every side when relative); inclusive.
bool explosion_touches_bounds(const Explosion& explosion, const ExplosionTarget& target);

// The distance from the centre to the target as the falloff measures it: to
// the origin of a point, to the absolute box shrunk towards the origin
// (absmin − 0.75 × mins .. absmax − 0.75 × maxs, where `mins`/`maxs` of an
// absolute target are given relative in `rel_mins`/`rel_maxs`), or to the
// relative box grown by 1; 0 inside the box.
float explosion_distance(const Explosion& explosion, const ExplosionTarget& target, const math::Vec3& rel_mins,
                         const math::Vec3& rel_maxs);

// The falloff damage at distance `d` in double precision; none at or past
// the radius.
std::optional<double> explosion_falloff(const Explosion& explosion, float d);

// The centre of the target's box (of the point: its origin).
math::Vec3 explosion_target_center(const ExplosionTarget& target);

// What the five-trace estimate needs besides the world: the entities the
// segment must also clear and the posed bodies it must miss.
struct ExplosionBlockers {
    std::span<const game::cod1::EntityCandidate> entities;
    std::span<const game::cod1::CandidateBody> bodies;
    game::cod1::CombatTraces* traces = nullptr;  // none: only the world blocks
};

// The damage of the explosion at the target by the five-trace reach test,
// or none. `rel_mins`/`rel_maxs` are the entity's own box (the absolute
// target's shrink reads them).
std::optional<std::int32_t> explosion_damage_traced(const Explosion& explosion, const ExplosionTarget& target,
                                                    const math::Vec3& rel_mins, const math::Vec3& rel_maxs,
                                                    const world::CollisionWorld* world,
                                                    const ExplosionBlockers& blockers);

// The damage by the entity trace's factor (`factor` is what the level's
// entity trace gave; ignored without a world, which gives 1), or none.
std::optional<std::int32_t> explosion_damage_sampled(const Explosion& explosion, const ExplosionTarget& target,
                                                     const world::CollisionWorld* world, float factor);

// The damage after the reach factor: the damage times a positive factor,
// truncated with saturation (NaN 0); a factor of 0 gives the near-miss
// tenth when the centre-to-centre line is blocked and the box centre lies
// within 0.2 × radius, else none.
std::optional<std::int32_t> explosion_damage_after_reach(const Explosion& explosion, const ExplosionTarget& target,
                                                         double damage, float factor,
                                                         const world::CollisionWorld* world);

}  // namespace brov::game::cod1
