/*
 * Answers the missile trace's questions about players and bodies by running the hit box and model
 * collision traces and turning their fractions into points on the path. `collect_bodies` supplies
 * the candidates that `trace_body` takes one at a time. A callback left empty means no entity, no
 * bodies or no hit.
 */
#include "game/cod4/missile_traces.h"

namespace brov::game::cod4 {

namespace {

// Fraction 0 is the start and 1 the end: from x = 10 to 30, a fraction of 0.25 gives 15.
math::Vec3 missile_trace_point(const math::Vec3& start, const math::Vec3& end, float fraction) {
    return {start[0] + fraction * (end[0] - start[0]), start[1] + fraction * (end[1] - start[1]),
            start[2] + fraction * (end[2] - start[2])};
}

}  // namespace

MissileHitCod4 LevelMissileTracesCod4::trace_players(const math::Vec3& start, const math::Vec3& end,
                                                     std::uint32_t pass, std::uint32_t mask) {
    const PlayerTraceCod4 trace = trace_players_for_hit_cod4(host_, start, end, true, pass, mask);
    MissileHitCod4 hit;
    hit.fraction = trace.fraction;
    hit.point = missile_trace_point(start, end, trace.fraction);
    // Numbers from the world's upwards are not clients, so such a result keeps its fraction and
    // point but gets no entity.
    if (trace.entity < ENTITY_WORLD_COD4 && handle_) hit.entity = handle_(trace.entity);
    return hit;
}

std::vector<MissileBodyCod4> LevelMissileTracesCod4::collect_bodies(std::uint32_t mask) {
    if (!bodies_) return {};
    return bodies_(mask);
}

std::optional<MissileHitCod4> LevelMissileTracesCod4::trace_body(const MissileBodyCod4& body, const math::Vec3& start,
                                                                 const math::Vec3& end, float best,
                                                                 std::uint32_t mask) {
    if (!collision_) return std::nullopt;
    const std::optional<EntityCollisionCod4> collision = collision_(body);
    if (!collision) return std::nullopt;
    const std::optional<EntityHitCod4> hit = trace_entities_cod4(*collision, start, end, best, mask);
    if (!hit) return std::nullopt;
    return MissileHitCod4{hit->fraction, missile_trace_point(start, end, hit->fraction), body.entity};
}

}  // namespace brov::game::cod4
