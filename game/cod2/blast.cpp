/*
 * Works out what an explosion does to a target and applies it to the entities that are not
 * clients. collect_blast_entities makes a rough selection by box, radius_damage_target then
 * decides on exact distance and line of sight, and radius_damage_entities routes the damage and
 * queues the notifies that result. Sight goes through the BlastSight interface, so the damage
 * arithmetic does not depend on the host; HostBlastSight answers it from the collision world and
 * the entities.
 */
#include "game/cod2/blast.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "game/area/area_tree.h"
#include "game/damage/damage.h"
#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/traces/entity_traces.h"
#include "gsc/vm/ctx.h"
#include "net/codec.h"
#include "world/collision/query.h"

namespace brov::game::cod2 {

namespace {

constexpr float SIDE_OFFSET = 15.0f;
// The half size of the candidates' cube over the radius.
constexpr float CANDIDATE_CUBE_SCALE = 1.4142135f;
// Added to the height of the direction, which tilts it upward.
constexpr float DIRECTION_RAISE = 24.0f;
// Share of the damage dealt to a hidden target that is close enough.
constexpr float HIDDEN_SHARE = 0.1f;
// Close enough means nearer than this share of the radius, 60 units for a radius of 300.
constexpr float CLOSE_SHARE = 0.2f;

// Distance along one axis, zero inside the range: 5 against 10 to 20 gives 5.
float box_gap(float b, float lo, float hi) {
    if (b < lo) return lo - b;
    if (b > hi) return b - hi;
    return 0.0f;
}

// sqrtf of the squared length with the squares and sums in double.
float length_of(float dx, float dy, float dz) {
    const double x = dx;
    const double y = dy;
    const double z = dz;
    return std::sqrt(static_cast<float>(z * z + (y * y + x * x)));
}

// A player's mins and maxs are relative to the origin, while an entity's absmin and absmax are
// already world coordinates.
math::Vec3 box_centre(const BlastTarget& target) {
    math::Vec3 c{};
    for (std::size_t i = 0; i < 3; ++i) {
        c[i] = target.player ? target.origin[i] + (target.mins[i] + target.maxs[i]) * 0.5f
                             : (target.absmin[i] + target.absmax[i]) * 0.5f;
    }
    return c;
}

}  // namespace

BlastTarget player_blast_target(const Cod2ClientEntry::HitTest& record) {
    BlastTarget t;
    t.player = true;
    t.origin = record.origin;
    t.mins = record.mins;
    t.maxs = record.maxs;
    t.eye = record.eye;
    t.point = record.origin;
    for (std::size_t i = 0; i < 3; ++i) {
        t.absmin[i] = record.origin[i] + record.mins[i];
        t.absmax[i] = record.origin[i] + record.maxs[i];
    }
    return t;
}

// Tests the middle of the line from origin to eye and four corners around it, and returns the
// visible share from 0 to 1.
float blast_sight_player(const BlastSight& sight, const BlastTarget& target, const math::Vec3& blast) {
    const math::Vec3& o = target.origin;
    const math::Vec3& e = target.eye;
    // g is the middle height and h half the span, so g + h is eye height and g - h origin height.
    // With origin at 0 and eye at 60 both are 30.
    const float g = (e[2] + o[2]) * 0.5f;
    const float h = (e[2] - o[2]) * 0.5f;
    const float cx = (o[0] + e[0]) * 0.5f;
    const float cy = (o[1] + e[1]) * 0.5f;
    const float dx = blast[0] - o[0];
    const float dy = blast[1] - o[1];
    float sx = 0.0f;
    float sy = 0.0f;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A blast straight above or below has no horizontal direction, so the offsets stay zero and
    // the corners fall on the centre line.
    if (length != 0.0f) {
        const float inverse = 1.0f / length;
        // The inverse of a tiny length can overflow to infinity, which would spoil the points.
        if (std::isfinite(inverse) && inverse > 0.0f) {
            // A quarter turn of the blast direction, 15 units long, so the corners spread sideways
            // as seen from the blast: dx 100, dy 0 gives sy 15.
            sx = -dy * inverse * SIDE_OFFSET;
            sy = dx * inverse * SIDE_OFFSET;
        }
    }
    const std::array<math::Vec3, 5> points = {{
        {cx, cy, g},
        {cx + sx, cy + sy, g + h},
        {cx + sx, cy + sy, g - h},
        {cx - sx, cy - sy, g + h},
        {cx - sx, cy - sy, g - h},
    }};
    int clear = 0;
    for (const math::Vec3& p : points)
        if (sight.clear(blast, p, false)) ++clear;
    if (clear == 0) return 0.0f;
    // Three clear points already give the full share through 3 / 3; one gives a third and two give
    // two thirds.
    if (clear >= 4) return 1.0f;
    return static_cast<float>(clear) / 3.0f;
}

// All or nothing, unlike players: one clear point is enough. The offsets are fixed at 15 units, so
// for a narrow box the outer points lie beyond its sides.
float blast_sight_entity(const BlastSight& sight, const BlastTarget& target, const math::Vec3& blast) {
    const float x = (target.absmin[0] + target.absmax[0]) * 0.5f;
    const float y = (target.absmin[1] + target.absmax[1]) * 0.5f;
    const float z = (target.absmin[2] + target.absmax[2]) * 0.5f;
    const std::array<math::Vec3, 5> points = {{
        {x, y, z},
        {x + SIDE_OFFSET, y + SIDE_OFFSET, z},
        {x + SIDE_OFFSET, y - SIDE_OFFSET, z},
        {x - SIDE_OFFSET, y + SIDE_OFFSET, z},
        {x - SIDE_OFFSET, y - SIDE_OFFSET, z},
    }};
    for (const math::Vec3& p : points)
        if (sight.clear(blast, p, false)) return 1.0f;
    return 0.0f;
}

BlastResult radius_damage_target(const BlastSight& sight, const math::Vec3& blast, const BlastTarget& target,
                                 float inner, float outer, float radius) {
    math::Vec3 d{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Measured either to the nearest part of the box, which is zero for a blast inside it, or
        // to the target's point.
        d[i] = target.box_distance ? box_gap(blast[i], target.absmin[i], target.absmax[i]) : target.point[i] - blast[i];
    }
    const float dist = length_of(d[0], d[1], d[2]);
    const float r = std::max(radius, 1.0f);
    // Written as a negation so that a NaN distance is rejected too.
    if (!(dist < r)) return {};
    float visible = target.player ? blast_sight_player(sight, target, blast) : blast_sight_entity(sight, target, blast);
    if (!(visible > 0.0f)) {
        const math::Vec3 c = box_centre(target);
        // A hidden target gets the reduced share only if the clip-only line to its box centre is
        // blocked and that centre is close. A clear clip-only line means no damage.
        if (sight.clear(blast, c, true)) return {};
        if (!(length_of(c[0] - blast[0], c[1] - blast[1], c[2] - blast[2]) < CLOSE_SHARE * r)) return {};
        visible = HIDDEN_SHARE;
    }
    // Linear from inner at the blast to outer at the edge: inner 200, outer 50, radius 300 and
    // distance 150 give 150 * 0.5 + 50 = 125.
    const double falloff = (static_cast<double>(inner) - outer) * (1.0 - static_cast<double>(dist) / r) + outer;
    // The narrowing to float comes before the share is applied, and can affect which integer the
    // truncation yields. A third of 125 becomes 41.
    const double scaled = static_cast<double>(static_cast<float>(falloff)) * visible;
    BlastResult result;
    // Says the target was reached; the damage may still have truncated to 0.
    result.hit = true;
    result.damage = net::trunc_f64_to_i32(scaled);
    result.direction = {target.point[0] - blast[0], target.point[1] - blast[1],
                        target.point[2] - blast[2] + DIRECTION_RAISE};
    return result;
}

// Truncates toward zero, so 25 at 0.5 gives 12.
std::int32_t scale_blast_damage(std::int32_t damage, float scale) {
    return net::trunc_to_i32(static_cast<float>(damage) * scale);
}

bool HostBlastSight::clear(const math::Vec3& from, const math::Vec3& to, bool clip_only) const {
    // Without a collision world nothing blocks a clip-only query, so it returns true and
    // radius_damage_target gives hidden targets nothing.
    if (clip_ != nullptr) {
        const std::uint32_t mask = clip_only ? BLAST_CLIP_MASK : BLAST_SIGHT_MASK;
        if (world::trace_line_world(*clip_, from, to, mask, clip_only ? 0 : 1).fraction < 1.0f) return false;
    }
    if (clip_only) return true;
    PassRecord pass;
    // The target's own number, given by radius_damage_entities, so that the target does not count
    // as its own cover.
    pass.pass_entity = pass_;
    const std::optional<EntityHit> hit = host::trace_line_to_entity(host_, ctx_, from, to, pass);
    return !hit || hit->fraction >= 1.0f;
}

bool entity_takes_damage_cod2(const host::GameHost& host, entity::EntityHandle entity) {
    return host.linking.turrets.contains(entity) || host.combat.damageable.contains(entity.packed()) ||
           host.movers.contains(entity.packed());
}

std::vector<BlastEntity> collect_blast_entities(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                const math::Vec3& blast, float radius) {
    // Deliberately wider than the radius, about 141 for 100; radius_damage_target applies the
    // exact limit later.
    const float reach = std::max(radius, 1.0f) * CANDIDATE_CUBE_SCALE;
    const math::Vec3 lo{blast[0] - reach, blast[1] - reach, blast[2] - reach};
    const math::Vec3 hi{blast[0] + reach, blast[1] + reach, blast[2] + reach};
    std::vector<std::uint32_t> found;
    area::area_entities_in_box(host.geometry.area_tree, 0, lo, hi, 0xFFFFFFFFu, found);
    std::vector<BlastEntity> out;
    const gsc::Atom origin_atom = ctx.atoms().intern_atom("origin");
    for (const std::uint32_t number : found) {
        // Numbers below the client record count belong to client slots and are left out here.
        if (number < host.clients.records.size()) continue;
        const std::optional<entity::EntityHandle> h = host.table().entity_handle_at(number);
        if (!h || host.linking.links.contains(*h) || !entity_takes_damage_cod2(host, *h)) continue;
        // The bounds check has to come before the link is indexed.
        if (number >= host.geometry.area_tree.links.size() || !host.geometry.area_tree.links[number].linked()) continue;
        BlastEntity e;
        e.entity = *h;
        e.target.absmin = host.geometry.area_tree.links[number].absmin;
        e.target.absmax = host.geometry.area_tree.links[number].absmax;
        const std::optional<gsc::Value> origin =
            fields::read_script_field(host, ctx, h->number, h->generation, origin_atom);
        if (origin && origin->kind() == gsc::ValueKind::Vector) {
            e.target.point = origin->as_vector();
        } else {
            // Used when the script origin is absent or not a vector; box_centre reads absmin and
            // absmax, so they are filled in first.
            e.target.point = box_centre(e.target);
        }
        out.push_back(e);
    }
    return out;
}

void radius_damage_entities(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::CollisionWorld* clip,
                            const EntityBlast& blast) {
    // The candidates are collected once, before any damage is dealt.
    for (const BlastEntity& candidate : collect_blast_entities(host, ctx, blast.point, blast.radius)) {
        if (blast.leave_out && *blast.leave_out == candidate.entity) continue;
        // Damage to an earlier candidate may have removed this one; the generation also catches a
        // number that has been reused.
        if (!host.table().alive(candidate.entity.number, candidate.entity.generation)) continue;
        const HostBlastSight sight(host, ctx, clip, candidate.entity.number);
        const BlastResult hit =
            radius_damage_target(sight, blast.point, candidate.target, blast.inner, blast.outer, blast.radius);
        if (!hit.hit) continue;
        // Looked up only after a hit; without an attacker the worldspawn takes that role, and the
        // inflictor falls back to the attacker in turn.
        const entity::EntityHandle attacker = blast.attacker ? *blast.attacker : host.table().spawn_worldspawn(ctx);
        damage::DamageDetails details;
        details.means_of_death = blast.means_of_death;
        details.damage = hit.damage;
        details.point = blast.point;
        details.direction = hit.direction;
        details.inflictor = blast.inflictor ? *blast.inflictor : attacker;
        for (damage::Notify& n :
             damage::route_entity_damage(host, ctx, candidate.entity, hit.damage, attacker, details)) {
            // Chooses the queue: the host's pending list, which takes over the arguments, or the
            // script context directly.
            if (blast.notify_host) {
                host.script.pending_notifies.push_back(host::PendingNotify{n.event, candidate.entity, std::move(n.args)});
            } else {
                ctx.queue_notify(gsc::Receiver::entity({candidate.entity.number, candidate.entity.generation}),
                                 ctx.intern_exact(n.event), n.args);
            }
        }
    }
}

// Short form for a plain blast; the fields not set here keep the defaults of EntityBlast.
void radius_damage_entities(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::CollisionWorld* clip,
                            const math::Vec3& blast, float inner, float outer, float radius) {
    EntityBlast b;
    b.point = blast;
    b.inner = inner;
    b.outer = outer;
    b.radius = radius;
    radius_damage_entities(host, ctx, clip, b);
}

}  // namespace brov::game::cod2
