/*
 * Works out what a blast does to a single target and which entities are worth testing. A player or
 * shape entry point measures the distance, counts how many sample points have a clear line from
 * the origin, and hands both to a shared falloff step that returns damage or nothing. A sight line
 * must pass the collision world, then the posed models, then the players' bodies. Candidates come
 * from a wider box query, so the exact range cut is left to the falloff step.
 */
#include "game/combat/radius_damage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/area/area_tree.h"
#include "game/host/game_host.h"
#include "world/collision/query.h"

namespace brov::game::damage {

namespace {

constexpr float EYE_HEIGHT = 60.0f;
constexpr float SIDE_STEP = 15.0f;
constexpr float PLAYER_CENTRE_HEIGHT = 35.0f;
constexpr float DIRECTION_RAISE = 24.0f;
// Both shares concern hidden targets: the first is the part of the range that counts as close, the
// second the part of the damage that such a target still takes.
constexpr double CLOSE_SHARE = 0.2;
constexpr double HIDDEN_SHARE = 0.1;
constexpr std::uint32_t SIGHT_MASK = RADIUS_CENTRE_MASK;

// Casting a double outside the integer's range is undefined, so the limits are handled before the
// cast. NaN is tested first because it would fail both comparisons and reach the cast.
std::int32_t truncate_damage(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(d);
}

double distance(const math::Vec3& a, const math::Vec3& b) {
    const double x = double{a[0]} - b[0];
    const double y = double{a[1]} - b[1];
    const double z = double{a[2]} - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

// Clamping each coordinate gives the nearest point of the box, so a point inside it has distance
// 0. Each lo must not exceed its hi, as std::clamp requires.
double distance_to_box(const math::Vec3& p, const math::Vec3& lo, const math::Vec3& hi) {
    math::Vec3 nearest{};
    for (std::size_t i = 0; i < 3; ++i) nearest[i] = std::clamp(p[i], lo[i], hi[i]);
    return distance(p, nearest);
}

bool line_clear(const world::CollisionWorld* world, const math::Vec3& from, const math::Vec3& to) {
    if (world == nullptr) return true;
    // A fraction of 1 means the trace reached its end without a hit.
    return world::trace_line_world(*world, from, to, SIGHT_MASK, 0).fraction >= 1.0f;
}

// Through the world and past every model but the target's own.
bool sight_clear(const world::CollisionWorld* world, const RadiusBlockers& blockers,
                 const std::optional<entity::EntityHandle>& target, const math::Vec3& from, const math::Vec3& to) {
    // The world is tested first, so a line it stops skips the model and body traces.
    if (!line_clear(world, from, to)) return false;
    for (const combat::BulletModelShape& model : blockers.models) {
        if ((target && model.handle == *target) || (blockers.pass && model.handle == *blockers.pass)) continue;
        if (combat::trace_model_shape(model, from, to, SIGHT_MASK, 1.0f)) return false;
    }
    return blockers.bodies.empty() || !host::trace_hit_bodies_posed(from, to, target, blockers.bodies, 1.0f,
                                                                     host::HIT_LOCATION_CLASSES, blockers.pose);
}

// The player's own body, which never hides it.
std::optional<entity::EntityHandle> own_body(const RadiusBlockers& blockers, std::uint32_t client) {
    // Bodies are matched by entity number alone, but the full handle is returned because the model
    // comparison in sight_clear needs the generation too.
    for (const host::HitBody& body : blockers.bodies) {
        if (body.owner.number == client) return body.owner;
    }
    return std::nullopt;
}

// The result is an offset and not a unit vector: a target 100 units away along x gives (100, 0,
// 24).
math::Vec3 raised_direction(const math::Vec3& from, const math::Vec3& to) {
    return {to[0] - from[0], to[1] - from[1], (to[2] - from[2]) + DIRECTION_RAISE};
}

// The falloff, the visible share and the close call of a hidden target.
std::optional<std::int32_t> falloff_damage(const RadiusDamageRequest& request, double dist, float visible,
                                           const world::CollisionWorld* world, const math::Vec3& centre) {
    // Written as a negated comparison so that a NaN distance is rejected as well.
    if (!(dist < request.range)) return std::nullopt;
    // With damage from 200 down to 50 over a range of 100, a target at 50 gets 150 * 0.5 + 50 =
    // 125. A visible share of one third then leaves 41 after truncation.
    double base = (double{request.max_damage} - request.min_damage) * (1.0 - dist / request.range) +
                  request.min_damage;
    if (world != nullptr) {
        if (visible > 0.0f) {
            base *= visible;
        } else {
            // With no sample point in sight, the target still takes damage only if the world
            // blocks the line to its centre. One hidden by models or bodies alone, with that line
            // clear, takes none.
            if (line_clear(world, request.origin, centre)) return std::nullopt;
            // Closeness is measured to the centre, not with the distance used for the falloff.
            // With the numbers above, a hidden target whose two distances are both 10 has a base
            // of 185 and takes 18.
            if (!(distance(request.origin, centre) < CLOSE_SHARE * request.range)) return std::nullopt;
            base *= HIDDEN_SHARE;
        }
    }
    return truncate_damage(base);
}

}  // namespace

RadiusDamageRequest radius_damage_request(const math::Vec3& origin, float range, float max_damage, float min_damage,
                                          std::string_view weapon, std::string_view means_of_death) {
    RadiusDamageRequest r;
    // The request owns copies of both texts, so the caller's views need not outlive it.
    r.weapon = std::string(weapon);
    r.means_of_death = std::string(means_of_death);
    r.origin = origin;
    // The lower bound also keeps the division by the range in falloff_damage away from zero.
    r.range = std::max(range, 1.0f);
    r.max_damage = max_damage;
    r.min_damage = min_damage;
    return r;
}

float visible_fraction(const world::CollisionWorld* world, const math::Vec3& origin,
                       const RadiusPlayerTarget& target, const RadiusBlockers& blockers) {
    const math::Vec3 foot = target.origin;
    const math::Vec3 eye{foot[0], foot[1], foot[2] + EYE_HEIGHT};
    const math::Vec3 mid{(foot[0] + eye[0]) * 0.5f, (foot[1] + eye[1]) * 0.5f, (foot[2] + eye[2]) * 0.5f};
    float dx = mid[0] - origin[0];
    float dy = mid[1] - origin[1];
    const float length = std::sqrt(dx * dx + dy * dy);
    // A blast straight above or below leaves dx and dy at zero, so the left and right points fall
    // on the midpoint and its line counts three times.
    if (length > 0.0f) {
        dx /= length;
        dy /= length;
    }
    // Across the horizontal line from the blast: (-dy, dx).
    const math::Vec3 left{mid[0] - dy * SIDE_STEP, mid[1] + dx * SIDE_STEP, mid[2]};
    const math::Vec3 right{mid[0] + dy * SIDE_STEP, mid[1] - dx * SIDE_STEP, mid[2]};
    const std::optional<entity::EntityHandle> self = own_body(blockers, target.client);
    int seen = 0;
    for (const math::Vec3& p : {foot, eye, mid, left, right}) {
        if (sight_clear(world, blockers, self, origin, p)) ++seen;
    }
    // Three clear points already count as full exposure: two give about 0.67, while four or five
    // are capped at 1.
    return std::min(static_cast<float>(seen) / 3.0f, 1.0f);
}

std::optional<RadiusHit> radius_damage_player(const RadiusDamageRequest& request, const RadiusPlayerTarget& target,
                                              const world::CollisionWorld* world, const RadiusBlockers& blockers) {
    const double dist = distance(request.origin, target.origin);
    // Without a world the blockers are not consulted either, and falloff_damage applies no
    // visibility factor.
    const float visible = world != nullptr ? visible_fraction(world, request.origin, target, blockers) : 1.0f;
    const math::Vec3 centre{target.state_origin[0], target.state_origin[1],
                            target.state_origin[2] + PLAYER_CENTRE_HEIGHT};
    const std::optional<std::int32_t> damage = falloff_damage(request, dist, visible, world, centre);
    if (!damage) return std::nullopt;
    return RadiusHit{*damage, request.origin, raised_direction(request.origin, target.origin)};
}

std::optional<RadiusHit> radius_damage_shape(const RadiusDamageRequest& request, const DamageShape& shape,
                                             const world::CollisionWorld* world, const RadiusBlockers& blockers) {
    math::Vec3 lo{};
    math::Vec3 hi{};
    for (std::size_t i = 0; i < 3; ++i) {
        lo[i] = shape.position[i] + shape.mins[i];
        hi[i] = shape.position[i] + shape.maxs[i];
    }
    // For the box distance, an origin inside the bounds counts as 0 and so takes the maximum
    // before visibility.
    const double dist =
        shape.kind == 2 ? distance(request.origin, shape.position) : distance_to_box(request.origin, lo, hi);
    const math::Vec3 centre{(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
    int seen = 0;
    // If the bounds are symmetric about the position, both points coincide and the share can only
    // be 0 or 1; otherwise one clear line gives a half.
    for (const math::Vec3& p : {centre, shape.position}) {
        if (sight_clear(world, blockers, shape.entity, request.origin, p)) ++seen;
    }
    const float visible = static_cast<float>(seen) / 2.0f;
    const std::optional<std::int32_t> damage = falloff_damage(request, dist, visible, world, centre);
    if (!damage) return std::nullopt;
    return RadiusHit{*damage, request.origin, raised_direction(request.origin, shape.position)};
}

std::vector<entity::EntityHandle> radius_damage_candidates(host::GameHost& host, const RadiusDamageRequest& request,
                                                           const std::vector<DamageShape>& shapes) {
    // A range of 100 gives a cube reaching about 141.4 units each way, so entities beyond the
    // range can be returned.
    const float half = request.range * CANDIDATE_CUBE_SCALE;
    const math::Vec3& o = request.origin;
    std::vector<std::uint32_t> numbers;
    // An empty tree leaves the number list empty, and the result with it.
    if (!host.geometry.area_tree.nodes.empty()) {
        area::area_entities_in_box(host.geometry.area_tree, 0, {o[0] - half, o[1] - half, o[2] - half},
                                   {o[0] + half, o[1] + half, o[2] + half}, 0xFFFFFFFFu, numbers);
    }
    std::vector<entity::EntityHandle> out;
    for (const std::uint32_t n : numbers) {
        // The query yields bare numbers; one without a current entity is dropped, and the handle
        // found supplies the generation for the shape match.
        const std::optional<entity::EntityHandle> h = host.table().entity_handle_at(n);
        if (!h) continue;
        const entity::GameEntity* record = host.table().get(h->number, h->generation);
        const bool player = record != nullptr && record->is_client();
        const bool shaped = std::any_of(shapes.begin(), shapes.end(),
                                        [&](const DamageShape& s) { return s.entity == *h; });
        if (player || shaped) out.push_back(*h);
    }
    return out;
}

void push_radius_damage_walk(CombatState& combat, RadiusDamageWalk walk) { combat.walks.push_back(std::move(walk)); }

}  // namespace brov::game::damage
