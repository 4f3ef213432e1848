/*
 * Joins the bullet ray code to the level's hit search by converting at both ends. For each segment
 * the ray becomes the search's arguments, the search calls back into the two hit tests, and its
 * result becomes the ray's impact. A miss travels through these layers as an empty optional. The
 * tests and the segment trace are closures that refer to the hit-box host and the level, so both
 * must outlive them.
 */
#include "game/cod4/bullet_level.h"

#include <utility>

#include "world/bone_trace.h"

namespace brov::game::cod4 {

EntityCollisionCod4 trace_body_collision_cod4(const host::TraceBody& body, std::vector<EntityHitBodyCod4> bodies) {
    return EntityCollisionCod4{body.origin, body.axis, std::move(bodies)};
}

std::optional<BulletPlayerHitCod4> bullet_player_hit_cod4(const PlayerShotHit& hit) {
    if (!hit.hit) return std::nullopt;
    // Hit kinds other than `Inside` leave the last flag false, so it is set only when the bone
    // trace reports that state.
    return BulletPlayerHitCod4{hit.fraction, hit.hit_location, hit.normal,
                               hit.kind == static_cast<std::uint8_t>(world::BoneTraceState::Inside)};
}

BulletHitTestsCod4 level_bullet_hit_tests_cod4(HitBoxHostCod4& hit_boxes, TraceBodyCollisionFnCod4 collision) {
    BulletHitTestsCod4 tests;
    // The search hands its own host along; the hit boxes read the level
    // through theirs.
    tests.player_hit_test = [&hit_boxes](host::GameHost&, std::uint32_t client, const math::Vec3& origin,
                                         const math::Vec3& start, const math::Vec3& end,
                                         const LocationPriorities& priorities, float max_fraction, bool advance) {
        return bullet_player_hit_cod4(
            player_hit_test_cod4(hit_boxes, client, origin, start, end, priorities, max_fraction, advance));
    };
    tests.trace_entities = [collision = std::move(collision)](const host::TraceBody& body, const math::Vec3& start,
                                                              const math::Vec3& end, float max_fraction,
                                                              std::uint32_t mask) -> std::optional<EntityHitCod4> {
        // An empty lookup is the default argument, and calling an empty std::function would throw
        // std::bad_function_call, so it is tested before the call.
        if (!collision) return std::nullopt;
        const std::optional<EntityCollisionCod4> parts = collision(body);
        if (!parts) return std::nullopt;
        return trace_entities_cod4(*parts, start, end, max_fraction, mask);
    };
    return tests;
}

BulletTrace bullet_trace_of_ray_cod4(const BulletRayCod4& ray) {
    BulletTrace trace;
    trace.shooter = ray.skip;
    trace.start = ray.start;
    trace.end = ray.end;
    trace.ranked_priorities = ray.rifle;
    trace.default_surface_type = ray.fallback_surface;
    // A ray without a table leaves the overrides empty, and the search then has no rewound
    // positions to apply.
    if (ray.antilag != nullptr) trace.position_overrides = *ray.antilag;
    trace.advance = ray.advance;
    return trace;
}

BulletImpactCod4 bullet_impact_of_hit_cod4(const BulletHit& hit) {
    BulletImpactCod4 impact;
    impact.entity_hit = hit.entity.has_value();
    // Zero is also the number of client 0, so a hit on the world and a hit on that client both
    // give 0 here. Read `entity_hit` or `player_hit` before using the number.
    impact.entity = hit.kind == 1 ? hit.client : hit.entity.value_or(0);
    impact.player_hit = hit.kind == 1;
    // For a player the handle keeps its default, even when the search filled in `damageable`.
    if (!impact.player_hit) impact.script_entity = hit.damageable;
    impact.surface_type = hit.surface_type;
    impact.surface_flags = hit.surface_flags;
    impact.fraction = hit.fraction;
    impact.position = hit.end_position;
    impact.normal = hit.normal;
    impact.start_solid = hit.start_solid;
    impact.all_solid = hit.all_solid;
    impact.hit_location = hit.hit_location;
    impact.model_name = hit.model_name;
    impact.second_name = hit.body_name;
    impact.part_name = hit.part_name;
    return impact;
}

BulletTraceFnCod4 level_bullet_trace_cod4(script::Level& level, BulletHitTestsCod4 tests) {
    return [&level, tests = std::move(tests)](const BulletRayCod4& ray) -> std::optional<BulletImpactCod4> {
        const BulletWorldCod4 world = bullet_world_cod4(level);
        const std::optional<BulletHit> hit = bullet_hit_cod4(world, bullet_trace_of_ray_cod4(ray), tests);
        if (!hit) return std::nullopt;
        return bullet_impact_of_hit_cod4(*hit);
    };
}

void fire_level_bullet_cod4(script::Level& level, LevelFrameStepsCod4& steps, HitBoxHostCod4& hit_boxes,
                            const TraceBodyCollisionFnCod4& collision, std::uint32_t attacker,
                            std::uint32_t attacker_client, const BulletWeaponCod4& weapon, const math::Vec3& start,
                            const math::Vec3& end, std::int32_t shot_time, const AntilagTableCod4& antilag) {
    LevelBulletServicesCod4 services(level, steps);
    // The services, the tests and the trace are built for this one shot and end with the call. The
    // caller's lookup is copied into the tests, so the caller keeps its own.
    const BulletTraceFnCod4 trace = level_bullet_trace_cod4(level, level_bullet_hit_tests_cod4(hit_boxes, collision));
    fire_bullet_cod4(services, trace, attacker, attacker_client, weapon, start, end, shot_time, antilag);
}

}  // namespace brov::game::cod4
