/*
 * Works out where shots and melee swings go and what they hit, and returns the outcome as a list
 * of effects without changing any client or entity itself. A shot starts in bullet_aim_cod1, which
 * picks an end point inside the spread. fire_bullet_cod1 then walks from start to end in segments,
 * and melee_attack_cod1 makes one short trace along the view direction. Both rely on
 * trace_hit_bodies, which compares world, entities and client bodies by fraction along the line,
 * and both switch on the kind of hit it reports. Random draws come from a caller-supplied source,
 * so the number and order of draws are part of the behaviour.
 */
#include "game/cod1/combat.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/combat/dir_to_byte.h"
#include "game/game_draws.h"
#include "math/math.h"
#include "net/codec.h"
#include "platform/tick_profile.h"
#include "world/collision/entities.h"
#include "world/collision/query.h"

namespace brov::game::cod1 {

// ---------------------------------------------------------------------------
// Aim.

namespace {

// Both branches compute the same formula, but the double one rounds to float only once, at the
// end. Results can differ in the last bits, so the flag must be passed through unchanged wherever
// exact points matter.
math::Vec3 combat_lerp_point(const math::Vec3& start, const math::Vec3& end, float fraction, bool single) {
    math::Vec3 p{};
    for (int i = 0; i < 3; ++i) {
        if (single) {
            p[i] = start[i] + fraction * (end[i] - start[i]);
        } else {
            p[i] = static_cast<float>(static_cast<double>(start[i]) +
                                      static_cast<double>(fraction) *
                                          (static_cast<double>(end[i]) - static_cast<double>(start[i])));
        }
    }
    return p;
}

std::int32_t combat_clamp_damage(float value) { return net::trunc_to_i32(value); }

}  // namespace

// Spread grows linearly from the stance's minimum to the hip maximum, which is the upper end even
// when aiming. With an aimed minimum of 1, a hip maximum of 5 and a fraction of 0.5, the spread is
// 1 + 0.5 * 4 = 3. The disc offset is drawn whatever the spread is, so each call advances the
// random source.
BulletAim bullet_aim_cod1(const ShooterAim& shooter, const math::Vec3& view_angles, bool aiming, float range,
                          math::GameRandom& source) {
    const combat::AimAxes axes = combat::aim_axes(view_angles[0], view_angles[1]);
    const float min = aiming ? shooter.aimed_spread : shooter.hip_spread_min;
    const float spread = min + shooter.spread_fraction * (shooter.hip_spread_max - min);
    const auto [ox, oy] = math::random_disc_offset(source);
    const math::Vec3 end =
        combat::spread_end_point(axes, shooter.eye, spread, range, ox, oy, shooter.single_precision);
    return {shooter.eye, end, axes.forward};
}

// ---------------------------------------------------------------------------
// The body trace.

std::optional<float> segment_box_entry(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                       const math::Vec3& maxs) {
    // Infinite limits let an axis without movement leave the range alone. A segment of zero length
    // inside the box therefore ends with enter still at minus infinity, which the last line raises
    // to 0.
    double enter = -std::numeric_limits<double>::infinity();
    double leave = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
        const double s = start[i];
        const double d = static_cast<double>(end[i]) - s;
        // A nearly parallel axis cannot be divided by, so the start must already lie between the
        // two planes. Lying exactly on a plane counts as inside.
        if (std::fabs(d) < 1e-6) {
            if (s < mins[i] || s > maxs[i]) return std::nullopt;
            continue;
        }
        double t1 = (mins[i] - s) / d;
        double t2 = (maxs[i] - s) / d;
        if (t1 > t2) std::swap(t1, t2);
        enter = std::max(enter, t1);
        leave = std::min(leave, t2);
    }
    // The three tests reject a line that leaves one slab before entering another, a box wholly
    // behind the start, and a box beyond the end.
    if (enter > leave || leave < 0.0 || enter > 1.0) return std::nullopt;
    return static_cast<float>(std::max(enter, 0.0));
}

// Faces are numbered low x, high x, low y, high y, low z, high z, so face 3 is axis 1 on the high
// side and gives +y. The search starts with face 0 as the best, and a tie keeps the lower number,
// which decides the normal at edges and corners.
math::Vec3 nearest_box_face_normal(const math::Vec3& point, const math::Vec3& mins, const math::Vec3& maxs) {
    math::Vec3 normal{-1.0f, 0.0f, 0.0f};
    float best = std::fabs(point[0] - mins[0]);
    for (int face = 1; face < 6; ++face) {
        const int axis = face / 2;
        const bool high = (face & 1) != 0;
        const float d = std::fabs(point[axis] - (high ? maxs[axis] : mins[axis]));
        if (d < best) {
            best = d;
            normal = {0.0f, 0.0f, 0.0f};
            normal[axis] = high ? 1.0f : -1.0f;
        }
    }
    return normal;
}

// Finds what a segment meets first, in stages that each narrow best_fraction for the next: world,
// then entities, then client boxes as a coarse filter before the body part test. Clients left
// after the filter are reported ahead of any entity or world hit, because their boxes begin
// nearer. The shooter is left out of the client stage on every call, whatever ignore holds.
BodyTraceHit trace_hit_bodies(const math::Vec3& start, const math::Vec3& end, std::int32_t shooter,
                              const TraceIgnore& ignore, std::span<const EntityCandidate> entities,
                              std::span<const CombatClient> clients, const combat::LocationPriority& priority,
                              const BodyTraceOptions& options, CombatTraces& traces) {
    const bool single = options.single_precision;
    float best_fraction = 1.0f;
    std::optional<world::TraceResult> world_hit;
    if (options.trace_world != nullptr) {
        world::TraceResult wt = world::trace_point_world(*options.trace_world, start, end);
        best_fraction = wt.fraction;
        if (wt.fraction < 1.0f) world_hit = wt;
    }

    // An ignored client takes its entity with it.
    std::optional<std::uint32_t> ignored_client_entity;
    if (ignore.client) {
        for (const CombatClient& c : clients) {
            if (c.key == *ignore.client) ignored_client_entity = c.entity_num;
        }
    }
    const EntityCandidate* hit_entity = nullptr;
    EntitySurfaceHit entity_hit;
    for (const EntityCandidate& candidate : entities) {
        // An empty optional never equals a number, so an unset ignore field skips nothing.
        if (ignore.entity == candidate.entity_num || ignored_client_entity == candidate.entity_num) continue;
        const auto h =
            traces.trace_against_entity(candidate, start, end, world::DEFAULT_POINT_MASK, best_fraction);
        // The comparison is strict, so on equal fractions the world beats an entity and an earlier
        // entity beats a later one.
        if (h && h->fraction < best_fraction) {
            best_fraction = h->fraction;
            entity_hit = *h;
            hit_entity = &candidate;
        }
    }

    std::vector<CandidateBody> bodies;
    for (const CombatClient& c : clients) {
        if (!c.in_play || !c.hit_rig_box) continue;
        if (c.key == shooter || ignore.client == c.key || ignore.entity == c.entity_num) continue;
        const auto& box = *c.hit_rig_box;
        const auto entry = segment_box_entry(start, end, box[0], box[1]);
        // A box entered at 0.6 behind a wall at 0.5 is dropped here, which spares the part test
        // bodies that cannot be reached first.
        if (entry && *entry < best_fraction) bodies.push_back({c.key, c.entity_num, box[0], box[1], *entry});
    }

    BodyTraceHit out;
    if (!bodies.empty()) {
        std::optional<BodyPartHit> part;
        {
            platform::ProfileScope scope("trace/hit bodies");
            part = traces.entity_field_value(start, end, bodies, priority);
        }
        // The part result names only the client, so the entity number is looked up among the
        // candidates. The normal and surface flags are not filled in for this kind, and callers
        // must not depend on them.
        if (part) {
            out.kind = BodyHitKind::BodyPart;
            out.fraction = part->fraction;
            out.point = combat_lerp_point(start, end, part->fraction, single);
            out.client_key = part->client_key;
            for (const CandidateBody& b : bodies) {
                if (b.client_key == part->client_key) out.entity_num = b.entity_num;
            }
            out.location = part->location;
            out.part_name = part->part_name;
            return out;
        }
        // The line entered at least one box but no body part was reported. The box entered first
        // stands in for the hit, with the earlier client winning a tie.
        const CandidateBody* nearest = &bodies.front();
        for (const CandidateBody& b : bodies) {
            if (b.entry_fraction < nearest->entry_fraction) nearest = &b;
        }
        out.kind = BodyHitKind::Box;
        out.fraction = nearest->entry_fraction;
        out.point = combat_lerp_point(start, end, nearest->entry_fraction, single);
        out.normal = nearest_box_face_normal(out.point, nearest->mins, nearest->maxs);
        out.client_key = nearest->client_key;
        out.entity_num = nearest->entity_num;
        return out;
    }
    // An entity recorded here was strictly nearer than the world, so it is returned without
    // comparing the two again.
    if (hit_entity != nullptr) {
        out.kind = BodyHitKind::Entity;
        out.fraction = entity_hit.fraction;
        out.point = combat_lerp_point(start, end, entity_hit.fraction, single);
        out.normal = entity_hit.normal;
        out.surface_flags = entity_hit.surface_flags;
        out.entity_num = hit_entity->entity_num;
        out.takes_damage = hit_entity->takes_damage;
        return out;
    }
    // The world trace supplies its own end position, so the point is not interpolated as it is for
    // the other kinds. The whole trace is kept because callers need it for later collision
    // queries.
    if (world_hit) {
        out.kind = BodyHitKind::World;
        out.fraction = world_hit->fraction;
        out.point = world_hit->endpos;
        out.normal = world_hit->normal;
        out.surface_flags = world_hit->surface_flags;
        out.world_trace = *world_hit;
        return out;
    }
    out.point = end;
    return out;
}

// ---------------------------------------------------------------------------
// Bullets.

namespace {

float combat_distance(const math::Vec3& a, const math::Vec3& b) {
    const math::Vec3 d = math::sub(b, a);
    return std::sqrt(math::dot_xy_then_z(d, d));
}

}  // namespace

// Follows one bullet through up to MAX_BULLET_SEGMENTS segments. A rifle bullet can continue
// through a client at half damage, and either kind can continue through world surfaces that let
// bullets pass. Effects are appended in the order they occur along the path.
ShotResult fire_bullet_cod1(std::int32_t shooter, const TraceIgnore& ignore, const math::Vec3& start,
                            const math::Vec3& end, const ShotParams& shot,
                            const combat::LocationDamageTable& locations,
                            std::span<const CombatClient> clients, std::span<const EntityCandidate> entities,
                            math::GameRandom* source, const BodyTraceOptions& options, CombatTraces& traces) {
    ShotResult out;
    const std::string_view mod = shot.rifle ? combat::MOD_RIFLE_BULLET : combat::MOD_PISTOL_BULLET;
    const std::int32_t impact_event = shot.rifle ? combat::EVENT_RIFLE_IMPACT : combat::EVENT_PISTOL_IMPACT;
    const combat::LocationPriority& priority =
        shot.rifle ? combat::RIFLE_LOCATION_PRIORITY : combat::PISTOL_LOCATION_PRIORITY;
    const std::int32_t damage_flags = shot.rifle ? combat::RIFLE_DAMAGE_FLAGS : 0;
    // The direction is computed once and the end never moves, so later segments stay on the same
    // line and reuse it for damage and reflection.
    const math::Vec3 dir = combat::aim_unit(math::sub(end, start));

    math::Vec3 seg_start = start;
    // These three change as the bullet goes on: owner is the client last passed through, or the
    // shooter before that; skip is what the next trace ignores; carried is the damage at the start
    // of a segment.
    std::int32_t owner = shooter;
    TraceIgnore skip = ignore;
    std::int32_t carried = shot.damage;

    for (int segment = 0; segment < combat::MAX_BULLET_SEGMENTS; ++segment) {
        const BodyTraceHit hit =
            trace_hit_bodies(seg_start, end, shooter, skip, entities, clients, priority, options, traces);
        const math::Vec3 seg_end = hit.kind == BodyHitKind::Nothing ? end : hit.point;
        out.effects.emplace_back(TraceLineEffect{shooter, mod, seg_start, seg_end, carried});

        std::int32_t damage = carried;
        // Falloff goes into damage and leaves carried alone, and its distance is the length of
        // this segment, not the distance from the muzzle. Passing through a world surface
        // therefore hands the unreduced value to the next segment.
        if (shot.range_falloff) {
            damage = combat::falloff_damage(carried, combat_distance(seg_start, seg_end), shot.min_range,
                                            shot.max_range, shot.min_damage_percent);
        }

        // The tracer of a segment that ends without an impact event.
        auto maybe_tracer = [&] {
            // These tests come before the draw, so a bullet that has passed through a client, or a
            // shot without tracers, uses up no random number.
            if (owner != shooter || !shot.tracer || source == nullptr) return;
            const float u = math::level_random_float(*source);
            if (shot.tracer_chance > u) {
                EventEffect tracer;
                tracer.event = TRACER_EVENT;
                tracer.parameter = shot.weapon_number;
                tracer.origin = seg_end;
                tracer.other = seg_start;
                tracer.weapon = shot.weapon_number;
                out.effects.emplace_back(tracer);
            }
        };

        bool goes_on = false;
        switch (hit.kind) {
            case BodyHitKind::BodyPart: {
                const std::string_view location = combat::hit_location_name(hit.location);
                const float multiplier = combat::location_damage_multiplier(locations, location);
                out.effects.emplace_back(ClientDamageEffect{
                    shot.weapon_name, location, combat_clamp_damage(multiplier * static_cast<float>(damage)),
                    hit.client_key, owner, mod, hit.point, dir});
                out.hit_clients.push_back(hit.client_key);
                maybe_tracer();
                // Halving uses the damage before the location multiplier. With 55 damage and a
                // multiplier of 2, the client takes 110 but the bullet goes on with 27. A damage
                // of 1 halves to 0 and ends the bullet.
                const std::int32_t half = damage / 2;
                if (shot.rifle && half > 0) {
                    seg_start = hit.point;
                    owner = hit.client_key;
                    // The next segment starts at the hit point, so without this it would strike
                    // the same client again. The caller's original ignore is replaced, not added
                    // to.
                    skip = TraceIgnore{hit.client_key, std::nullopt};
                    for (const CombatClient& c : clients) {
                        if (c.key == hit.client_key && c.entity_in_play) skip.entity = c.entity_num;
                    }
                    carried = half;
                    goes_on = true;
                }
                break;
            }
            case BodyHitKind::Entity:
            case BodyHitKind::World:
            case BodyHitKind::Box: {
                if (hit.kind == BodyHitKind::Entity) out.entities_reached.push_back(hit.entity_num);
                // This break also skips the entity damage and pass-through steps below, so the
                // bullet ends here, though an entity has already been listed as reached.
                if ((hit.surface_flags & combat::SURF_NO_IMPACT) != 0) {
                    maybe_tracer();
                    break;
                }
                // For tracer shots, impacts are reported only until the bullet has passed through
                // a client; other shots report them on every segment.
                if (!shot.tracer || owner == shooter) {
                    EventEffect impact;
                    impact.event = impact_event;
                    impact.parameter = static_cast<std::int32_t>(combat::dir_to_byte(hit.normal));
                    impact.origin = hit.point;
                    impact.surface_type = combat::surface_type(hit.surface_flags);
                    if (shot.tracer) {
                        // Mirrors the direction about the surface as d - 2(d·n)n. For direction
                        // (1, 0, 0) and normal (-1, 0, 0), dn2 is -2 and the result is (-1, 0, 0).
                        const float dn2 = 2.0f * math::dot_xy_then_z(dir, hit.normal);
                        const math::Vec3 reflected{dir[0] - dn2 * hit.normal[0], dir[1] - dn2 * hit.normal[1],
                                                   dir[2] - dn2 * hit.normal[2]};
                        impact.reflected_dir = combat::dir_to_byte(reflected);
                        impact.weapon = shot.weapon_number;
                    }
                    impact.entity_num = hit.entity_num;
                    out.effects.emplace_back(impact);
                }
                // Entities take the damage after falloff with no location multiplier. World and
                // box hits produce no damage effect.
                if (hit.kind == BodyHitKind::Entity && damage > 0 && hit.takes_damage) {
                    out.effects.emplace_back(
                        EntityDamageEffect{hit.entity_num, owner, damage, mod, damage_flags, hit.point, dir});
                }
                if (hit.kind == BodyHitKind::World && options.collision_world != nullptr &&
                    (world::entity_model_handle(*options.collision_world, hit.world_trace) &
                     combat::SURF_BULLET_PASS) != 0) {
                    const float dn = math::dot_xy_then_z(dir, hit.normal);
                    seg_start = hit.point;
                    // Restarting exactly on the surface could hit it again, so the start moves
                    // along the bullet until it is 0.25 units deep, measured along the normal.
                    // With dn of -0.5 the step is 0.5. The -0.125 limit caps the step at 2 units;
                    // at shallower angles the start stays on the hit point.
                    if (dn <= -0.125f) {
                        const float step = -0.25f / dn;
                        for (int i = 0; i < 3; ++i) seg_start[i] = hit.point[i] + dir[i] * step;
                    }
                    goes_on = true;
                }
                break;
            }
            case BodyHitKind::Nothing:
                maybe_tracer();
                break;
        }
        if (!goes_on) break;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Melee.

MeleeResult melee_attack_cod1(std::int32_t attacker, const MeleeWeapon& weapon, std::string_view weapon_name,
                              bool /*aiming*/, const math::Vec3& view_angles,
                              const combat::LocationDamageTable& locations,
                              std::span<const CombatClient> clients,
                              std::span<const EntityCandidate> entities, const BodyTraceOptions& options,
                              CombatTraces& traces, math::GameRandom& source) {
    MeleeResult out;
    const CombatClient* self = nullptr;
    for (const CombatClient& c : clients) {
        if (c.key == attacker) self = &c;
    }
    if (self == nullptr) return out;

    const math::Vec3 start = self->eye;
    const math::Vec3 forward = combat::aim_axes(view_angles[0], view_angles[1]).forward;
    const math::Vec3 end{start[0] + combat::MELEE_RANGE * forward[0],
                         start[1] + combat::MELEE_RANGE * forward[1],
                         start[2] + combat::MELEE_RANGE * forward[2]};
    // The client stage already leaves out the attacker by key, but the entity stage knows only
    // entity numbers, so the attacker's own entity has to be named here.
    TraceIgnore skip;
    if (self->entity_in_play) skip.entity = self->entity_num;
    const BodyTraceHit hit = trace_hit_bodies(start, end, attacker, skip, entities, clients,
                                              combat::PISTOL_LOCATION_PRIORITY, options, traces);
    // The trace line carries the weapon's base damage, because the bonus has not been drawn yet.
    out.effects.emplace_back(TraceLineEffect{attacker, combat::MOD_MELEE, start,
                                             hit.kind == BodyHitKind::Nothing ? end : hit.point,
                                             weapon.melee_damage});
    // The damage with the bash's bonus of 0 to 4, in a wide integer so a
    // huge melee damage cannot wrap.
    auto bonus_damage = [&] {
        // Each call draws from the source, so it runs only for hits that deal damage: a body part,
        // or an entity that takes damage. A base of 50 gives 50 to 54.
        return static_cast<std::int64_t>(weapon.melee_damage) + math::game_random(source) % 5;
    };
    auto impact = [&](std::uint32_t surface, std::uint32_t entity) {
        EventEffect e;
        e.event = combat::EVENT_PISTOL_IMPACT;
        e.parameter = static_cast<std::int32_t>(combat::dir_to_byte(hit.normal));
        e.origin = hit.point;
        e.surface_type = surface;
        e.entity_num = entity;
        out.effects.emplace_back(e);
    };

    switch (hit.kind) {
        case BodyHitKind::BodyPart: {
            const std::string_view location = combat::hit_location_name(hit.location);
            const float multiplier = combat::location_damage_multiplier(locations, location);
            const std::int32_t damage = combat_clamp_damage(multiplier * static_cast<float>(bonus_damage()));
            EventEffect struck;
            struck.event = combat::EVENT_MELEE_HIT;
            // Uses the swing direction because a body part hit has no normal of its own.
            struck.parameter = static_cast<std::int32_t>(combat::dir_to_byte(forward));
            struck.origin = hit.point;
            struck.means_of_death = combat::MOD_MELEE_NUMBER;
            struck.entity_num = hit.entity_num;
            out.effects.emplace_back(struck);
            out.effects.emplace_back(ClientDamageEffect{std::string(weapon_name), location, damage,
                                                        hit.client_key, attacker, combat::MOD_MELEE,
                                                        hit.point, forward});
            break;
        }
        case BodyHitKind::Entity:
            out.entities_reached.push_back(hit.entity_num);
            impact(combat::surface_type(hit.surface_flags), hit.entity_num);
            if (hit.takes_damage) {
                // With a base near the 32-bit maximum, the bonus can push the sum past it, so the
                // value is clamped before narrowing.
                const auto damage = static_cast<std::int32_t>(
                    std::clamp<std::int64_t>(bonus_damage(), std::numeric_limits<std::int32_t>::min(),
                                             std::numeric_limits<std::int32_t>::max()));
                out.effects.emplace_back(EntityDamageEffect{hit.entity_num, attacker, damage,
                                                            combat::MOD_MELEE, 0, hit.point, forward});
            }
            break;
        // Touching only the box deals no damage. The client is recorded in struck, and the impact
        // uses surface type 0.
        case BodyHitKind::Box:
            impact(0, hit.entity_num);
            out.struck.push_back({hit.client_key, hit.entity_num});
            break;
        case BodyHitKind::World: {
            // World surfaces that let bullets pass give no impact event for a melee swing.
            if ((hit.surface_flags & combat::SURF_BULLET_PASS) != 0) break;
            // Without a collision world the entity number cannot be looked up, so the impact is
            // credited to the world itself.
            const std::uint32_t struck =
                options.collision_world != nullptr
                    ? world::trace_hit_entity_num(*options.collision_world, hit.world_trace)
                    : world::ENTITY_NUM_WORLD;
            impact(combat::surface_type(hit.surface_flags), struck);
            break;
        }
        case BodyHitKind::Nothing:
            break;
    }
    return out;
}

}  // namespace brov::game::cod1
