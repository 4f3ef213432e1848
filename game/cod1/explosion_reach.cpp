/*
 * Works out how much damage an explosion does to one target. A cheap box test picks candidates,
 * the distance to the target's box or point gives a damage that falls off linearly, and line
 * traces then decide how much of it arrives. The traced and the sampled estimate differ only in
 * where the reach factor comes from, and both end in the same final step. An empty result means no
 * damage applies, which is distinct from a damage of 0.
 */
#include "game/cod1/explosion_reach.h"

#include <cmath>
#include <limits>

#include "world/collision/query.h"

namespace brov::game::cod1 {

namespace {

// The square root of two: a radius of 100 gives a cube reaching about 141.4 units each way.
constexpr float CUBE_SCALE = 1.4142135f;

// The five points the traced estimate tries, as offsets from the box centre.
constexpr math::Vec3 REACH_OFFSETS[5] = {
    {0.0f, 0.0f, 0.0f}, {15.0f, 15.0f, 0.0f}, {15.0f, -15.0f, 0.0f}, {-15.0f, 15.0f, 0.0f}, {-15.0f, -15.0f, 0.0f}};

// Converting an out-of-range double or a NaN to an integer is undefined, so these are handled
// first. In range the fraction is dropped: 162.5 becomes 162.
std::int32_t saturate_i32(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

// The box a bounded target stands in: absolute as given, relative grown by
// one unit.
void target_box(const ExplosionTarget& t, math::Vec3& lo, math::Vec3& hi) {
    for (int i = 0; i < 3; ++i) {
        if (t.absolute) {
            lo[i] = t.mins[i];
            hi[i] = t.maxs[i];
        } else {
            lo[i] = t.origin[i] + t.mins[i] - 1.0f;
            hi[i] = t.origin[i] + t.maxs[i] + 1.0f;
        }
    }
}

// Adds up only the gaps outside the box, so a point inside is at distance 0. Gaps of 3, 4 and 0
// give 5.
float distance_to_box(const math::Vec3& p, const math::Vec3& lo, const math::Vec3& hi) {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float d = 0.0f;
        if (p[i] < lo[i]) d = lo[i] - p[i];
        else if (p[i] > hi[i]) d = p[i] - hi[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

float distance_between(const math::Vec3& a, const math::Vec3& b) {
    const math::Vec3 d = math::sub(a, b);
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Whether the segment from the centre to `point` clears the world, the
// blocker entities and the posed bodies.
bool point_reached(const Explosion& explosion, const math::Vec3& point, const world::CollisionWorld& world,
                   const ExplosionBlockers& blockers) {
    const world::TraceResult line = world::trace_line_world_with(world, explosion.center, point, EXPLOSION_REACH_MASK,
                                                                 1, world::TracePass::nothing());
    if (line.fraction < 1.0f) return false;
    // Without a tracer only the world can block; entities and bodies are then not considered.
    if (blockers.traces == nullptr) return true;
    for (const game::cod1::EntityCandidate& e : blockers.entities) {
        if (blockers.traces->trace_against_entity(e, explosion.center, point, EXPLOSION_REACH_MASK, 1.0f)) return false;
    }
    if (!blockers.bodies.empty()) {
        game::combat::LocationPriority priority{};
        priority.fill(3);
        priority[0] = 1;
        if (blockers.traces->entity_field_value(explosion.center, point, blockers.bodies, priority)) return false;
    }
    return true;
}

}  // namespace

// A coarse filter: the cube is wider than the radius, so a target that passes may still be out of
// range. Boxes that merely touch the cube count.
bool explosion_touches_bounds(const Explosion& explosion, const ExplosionTarget& target) {
    math::Vec3 lo{};
    math::Vec3 hi{};
    target_box(target, lo, hi);
    const float half = explosion.radius * CUBE_SCALE;
    for (int i = 0; i < 3; ++i) {
        if (explosion.center[i] - half > hi[i] || explosion.center[i] + half < lo[i]) return false;
    }
    return true;
}

float explosion_distance(const Explosion& explosion, const ExplosionTarget& target, const math::Vec3& rel_mins,
                         const math::Vec3& rel_maxs) {
    if (target.kind == ExplosionTarget::Kind::Point) return distance_between(explosion.center, target.origin);
    math::Vec3 lo{};
    math::Vec3 hi{};
    if (target.absolute) {
        for (int i = 0; i < 3; ++i) {
            // Moves each face three quarters of the relative extent inward. With bounds 100 to 132
            // and relative extents -16 to 16, the box becomes 112 to 120. Zero extents leave it
            // unchanged.
            lo[i] = target.mins[i] - 0.75f * rel_mins[i];
            hi[i] = target.maxs[i] - 0.75f * rel_maxs[i];
        }
    } else {
        target_box(target, lo, hi);
    }
    return distance_to_box(explosion.center, lo, hi);
}

std::optional<double> explosion_falloff(const Explosion& explosion, float d) {
    // Written as a negation so that a NaN distance is refused too. It also keeps a zero radius
    // from reaching the division. With damage 50 to 200 and radius 100, a distance of 25 gives 150
    // * 0.75 + 50 = 162.5.
    if (!(d < explosion.radius)) return std::nullopt;
    const double span = static_cast<double>(explosion.max_damage) - static_cast<double>(explosion.min_damage);
    return span * (1.0 - static_cast<double>(d) / static_cast<double>(explosion.radius)) +
           static_cast<double>(explosion.min_damage);
}

math::Vec3 explosion_target_center(const ExplosionTarget& target) {
    if (target.kind == ExplosionTarget::Kind::Point) return target.origin;
    math::Vec3 c{};
    for (int i = 0; i < 3; ++i) {
        c[i] = target.absolute ? (target.mins[i] + target.maxs[i]) * 0.5f
                               : target.origin[i] + (target.mins[i] + target.maxs[i]) * 0.5f;
    }
    return c;
}

std::optional<std::int32_t> explosion_damage_after_reach(const Explosion& explosion, const ExplosionTarget& target,
                                                         double damage, float factor,
                                                         const world::CollisionWorld* world) {
    if (factor > 0.0f) return saturate_i32(damage * static_cast<double>(factor));
    const math::Vec3 center = explosion_target_center(target);
    // A target that was not reached still takes a tenth if this second trace, with its own mask,
    // is blocked and the centre lies within a fifth of the radius. Damage 162.5 then gives 16.
    // Without a world there is nothing to block the line, so the result is empty.
    const bool clear = world == nullptr ||
                       world::trace_line_world(*world, explosion.center, center, EXPLOSION_NEAR_MISS_MASK, 0).fraction >=
                           1.0f;
    if (clear || distance_between(explosion.center, center) >= 0.2f * explosion.radius) return std::nullopt;
    return saturate_i32(0.1 * damage);
}

std::optional<std::int32_t> explosion_damage_traced(const Explosion& explosion, const ExplosionTarget& target,
                                                    const math::Vec3& rel_mins, const math::Vec3& rel_maxs,
                                                    const world::CollisionWorld* world,
                                                    const ExplosionBlockers& blockers) {
    const std::optional<double> damage = explosion_falloff(explosion, explosion_distance(explosion, target, rel_mins, rel_maxs));
    if (!damage) return std::nullopt;
    float factor = 1.0f;
    if (world != nullptr) {
        // One clear point out of five is enough for full damage, so the loop stops at the first.
        // The falloff was checked beforehand, which spares targets out of range the traces.
        factor = 0.0f;
        const math::Vec3 c = explosion_target_center(target);
        for (const math::Vec3& offset : REACH_OFFSETS) {
            const math::Vec3 point{c[0] + offset[0], c[1] + offset[1], c[2] + offset[2]};
            if (point_reached(explosion, point, *world, blockers)) {
                factor = 1.0f;
                break;
            }
        }
    }
    return explosion_damage_after_reach(explosion, target, *damage, factor, world);
}

std::optional<std::int32_t> explosion_damage_sampled(const Explosion& explosion, const ExplosionTarget& target,
                                                     const world::CollisionWorld* world, float factor) {
    const std::optional<double> damage = explosion_falloff(explosion, explosion_distance(explosion, target, {}, {}));
    if (!damage) return std::nullopt;
    // Without a world the caller's factor is ignored and full damage applies. Otherwise a factor
    // of 0.5 turns 162.5 into 81.
    return explosion_damage_after_reach(explosion, target, *damage, world == nullptr ? 1.0f : factor, world);
}

}  // namespace brov::game::cod1
