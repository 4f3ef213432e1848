/*
 * Works out what a bullet or a melee blow hits and returns the consequences as a list of effects,
 * without applying damage itself. A shot starts in bullet_aim_cod1, which turns the view angles
 * and the current spread into an end point. fire_bullet_cod1 then follows the line in segments and
 * asks trace_hit_bodies at each one for the world, entity or client in the way. melee_attack_cod1
 * makes one short trace with the same function. Random numbers come from a source the caller
 * passes in, so the number and order of draws are part of the behaviour, as is the choice between
 * float and double arithmetic.
 */
#include "game/combat/combat_cod1.h"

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

namespace brov::game::combat {

// The position in the list is the number of the cause, so entries must not be moved. The two lists
// agree for the first eleven names, 0 to 10, and then part: MOD_DYNAMITE is 11 here and 13 in the
// shorter list, MOD_TELEFRAG 19 here and 20 there. A number means nothing without knowing which
// list it belongs to.
const std::array<std::string_view, 27> MEANS_OF_DEATH_UO = {
    "MOD_UNKNOWN",        "MOD_PISTOL_BULLET", "MOD_RIFLE_BULLET",  "MOD_GRENADE",         "MOD_GRENADE_SPLASH",
    "MOD_PROJECTILE",     "MOD_PROJECTILE_SPLASH", "MOD_MELEE",     "MOD_HEAD_SHOT",       "MOD_MORTAR",
    "MOD_MORTAR_SPLASH",  "MOD_DYNAMITE",      "MOD_DYNAMITE_SPLASH", "MOD_ARTILLERY",     "MOD_ARTILLERY_SPLASH",
    "MOD_WATER",          "MOD_CRUSH",         "MOD_CRUSH_TANK",    "MOD_CRUSH_JEEP",      "MOD_TELEFRAG",
    "MOD_FALLING",        "MOD_SUICIDE",       "MOD_TRIGGER_HURT",  "MOD_EXPLOSIVE",       "MOD_COLLISION",
    "MOD_FLAME",          "MOD_MELEE_BINOCULARS",
};

const std::array<std::string_view, 25> MEANS_OF_DEATH_COD1 = {
    "MOD_UNKNOWN",       "MOD_PISTOL_BULLET", "MOD_RIFLE_BULLET",  "MOD_GRENADE",      "MOD_GRENADE_SPLASH",
    "MOD_PROJECTILE",    "MOD_PROJECTILE_SPLASH", "MOD_MELEE",     "MOD_HEAD_SHOT",    "MOD_MORTAR",
    "MOD_MORTAR_SPLASH", "MOD_KICKED",        "MOD_GRABBER",       "MOD_DYNAMITE",     "MOD_DYNAMITE_SPLASH",
    "MOD_AIRSTRIKE",     "MOD_WATER",         "MOD_SLIME",         "MOD_LAVA",         "MOD_CRUSH",
    "MOD_TELEFRAG",      "MOD_FALLING",       "MOD_SUICIDE",       "MOD_TRIGGER_HURT", "MOD_EXPLOSIVE",
};

// Finds the name by an exact, case-sensitive search and returns its index. An unknown name gives
// nullopt instead of 0, because 0 is the valid number of MOD_UNKNOWN in both lists above.
std::optional<std::size_t> MeansOfDeath::number(std::string_view name) const {
    const auto it = std::find(names_.begin(), names_.end(), name);
    if (it == names_.end()) return std::nullopt;
    return static_cast<std::size_t>(it - names_.begin());
}

// Must stay in the order of the HitLocation values: hit_location_name and hit_location_by_name
// convert between the two by index alone. The damage multiplier table and the priority tables
// below are laid out in the same order.
const std::array<std::string_view, HIT_LOCATION_COUNT> HIT_LOCATION_NAMES = {
    "none",           "helmet",          "head",           "neck",           "torso_upper",
    "torso_lower",    "right_arm_upper", "left_arm_upper", "right_arm_lower", "left_arm_lower",
    "right_hand",     "left_hand",       "right_leg_upper", "left_leg_upper", "right_leg_lower",
    "left_leg_lower", "right_foot",      "left_foot",      "gun",
};

// One rank for each hit location, in the order of HIT_LOCATION_NAMES. For rifles helmet, head and
// neck rank 9, the torso 8 and 7, arms 6, hands 5, legs 4 and feet 3, while for pistols every part
// from helmet to feet ranks 3. "none" has 1 and "gun" 0 in both. The table is handed on to the
// body part trace, which does the choosing.
const LocationPriority RIFLE_LOCATION_PRIORITY = {1, 9, 9, 9, 8, 7, 6, 6, 6, 6, 5, 5, 4, 4, 4, 4, 3, 3, 0};
const LocationPriority PISTOL_LOCATION_PRIORITY = {1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0};

std::string_view hit_location_name(HitLocation location) {
    // at() throws for a value outside the table instead of reading past its end.
    return HIT_LOCATION_NAMES.at(static_cast<std::size_t>(location));
}

std::optional<HitLocation> hit_location_by_name(std::string_view name) {
    const auto it = std::find(HIT_LOCATION_NAMES.begin(), HIT_LOCATION_NAMES.end(), name);
    if (it == HIT_LOCATION_NAMES.end()) return std::nullopt;
    return static_cast<HitLocation>(it - HIT_LOCATION_NAMES.begin());
}

float location_damage_multiplier(const LocationDamageTable& table, std::string_view location) {
    // An unknown location name falls back to the multiplier of "none" and is not reported as an
    // error.
    const HitLocation at = hit_location_by_name(location).value_or(HitLocation::None);
    return table[static_cast<std::size_t>(at)];
}

// Full damage up to and including min_range, min_percent of it beyond max_range, and a straight
// line between the two. With damage 100, ranges 100 and 300 and 40 percent, a distance of 200 is
// halfway: (60 * 0.5 + 40) * 0.01 = 0.7, so 70. The result is not below zero.
std::int32_t falloff_damage(std::int32_t damage, float distance, std::int32_t min_range, std::int32_t max_range,
                            std::int32_t min_percent) {
    float scaled = 0.0f;
    if (distance <= static_cast<float>(min_range)) {
        scaled = static_cast<float>(damage);
    } else if (distance > static_cast<float>(max_range)) {
        // The product is formed in double and the fraction is dropped at the end, not rounded: 45
        // damage at 33 percent is 14.85 and returns 14.
        scaled = static_cast<float>(static_cast<double>(damage) * 0.01 * min_percent);
    } else {
        // Equal ranges do not divide by zero for an ordinary distance, because one of the two
        // branches above has already taken it.
        const double along = (static_cast<double>(distance) - min_range) / (static_cast<double>(max_range) - min_range);
        // The factor is rounded to float before it is multiplied. As the result is truncated to a
        // whole number, a change in this rounding can move the damage by one point.
        const auto fraction =
            static_cast<float>(((100.0 - min_percent) * (1.0 - along) + static_cast<double>(min_percent)) * 0.01);
        scaled = static_cast<float>(damage) * fraction;
    }
    // A NaN fails the comparison and reaches the conversion, which gives 0.
    if (scaled < 0.0f) scaled = 0.0f;
    return net::trunc_to_i32(scaled);
}

// ---------------------------------------------------------------------------
// Aim.

namespace {

constexpr float DEG_TO_RAD_F32 = 0.017453292f;
constexpr double DEG_TO_RAD = 0.017453292519943295;

// The point at `fraction` of the way from start to end. Both branches use the same formula and
// differ in the precision of the intermediate steps, which can change the last bits of the result.
math::Vec3 lerp_point(const math::Vec3& start, const math::Vec3& end, float fraction, bool single) {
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

math::Vec3 unit(const math::Vec3& v) {
    const float len = std::sqrt(math::dot_xy_then_z(v, v));
    // Written as a negated comparison so that a NaN length is caught along with zero. Such a
    // vector comes back unchanged, so a shot whose start equals its end has the zero vector as its
    // direction.
    if (!(len > 0.0f)) return v;
    const float inv = 1.0f / len;
    return {v[0] * inv, v[1] * inv, v[2] * inv};
}

// Drops the fraction, so 7.9 becomes 7 and 0.9 becomes 0. Unlike falloff_damage it does not raise
// a negative value to zero.
std::int32_t clamp_damage(float value) { return net::trunc_to_i32(value); }

}  // namespace

// Builds the forward, right and up vectors from angles in degrees. Roll is not taken into account,
// which keeps the right vector level. Pitch 0 and yaw 0 give forward (1, 0, 0), right (0, -1, 0)
// and up (0, 0, 1), and a positive pitch looks down, since forward's z is -sin(pitch).
AimAxes aim_axes(float pitch, float yaw) {
    float sp = 0.0f;
    float cp = 0.0f;
    float sy = 0.0f;
    float cy = 0.0f;
    math::sincosf(pitch * DEG_TO_RAD_F32, sp, cp);
    math::sincosf(yaw * DEG_TO_RAD_F32, sy, cy);
    return {{cp * cy, cp * sy, -sp}, {sy, -cy, 0.0f}, {cy * sp, sy * sp, cp}};
}

math::Vec3 spread_end_point(const AimAxes& axes, const math::Vec3& start, float spread_degrees, float range, float x,
                            float y, bool single_precision) {
    // The sideways reach at distance `range` is range * tan(spread). With a range of 100 and a
    // spread of 45 degrees it is 100, so x = 0.5 and y = 0 move the end point 50 units to the
    // right. The tangent is rounded to float for both precisions.
    const auto t = static_cast<float>(math::tan(static_cast<double>(spread_degrees) * DEG_TO_RAD));
    math::Vec3 out{};
    if (single_precision) {
        const float side = range * t;
        for (int i = 0; i < 3; ++i) {
            const float ahead = start[i] + range * axes.forward[i];
            const float across = x * axes.right[i] + y * axes.up[i];
            out[i] = ahead + side * across;
        }
        return out;
    }
    // The same sum as above in double, rounded to float once for each axis at the end. The offset
    // is added at right angles to the aim, so the end point lies slightly farther away than
    // `range`.
    const double side = static_cast<double>(range) * t;
    for (int i = 0; i < 3; ++i) {
        const double ahead = static_cast<double>(start[i]) + static_cast<double>(range) * axes.forward[i];
        const double across = static_cast<double>(x) * axes.right[i] + static_cast<double>(y) * axes.up[i];
        out[i] = static_cast<float>(ahead + side * across);
    }
    return out;
}

math::Vec3 spread_direction(const AimAxes& axes, float spread_degrees, float x, float y, bool single_precision) {
    // Starting from the origin turns the end point itself into the direction. The distance of 16
    // scales the forward and sideways parts alike, so apart from rounding it drops out when the
    // length is made 1.
    return unit(spread_end_point(axes, {0.0f, 0.0f, 0.0f}, spread_degrees, 16.0f, x, y, single_precision));
}

BulletAim bullet_aim_cod1(const ShooterAim& shooter, const math::Vec3& view_angles, bool aiming, float range,
                          math::GameRandom& source) {
    const AimAxes axes = aim_axes(view_angles[0], view_angles[1]);
    const float min = aiming ? shooter.aimed_spread : shooter.hip_spread_min;
    // Aiming replaces the lower limit alone, and the spread still grows towards the hip maximum.
    // With an aimed spread of 0.5, a hip maximum of 4.5 and a fraction of 0.25 it is 0.5 + 0.25 *
    // 4 = 1.5 degrees.
    const float spread = min + shooter.spread_fraction * (shooter.hip_spread_max - min);
    // The offset is drawn on each call, even when the spread is zero, so the random sequence moves
    // on the same way whatever the weapon's spread.
    const auto [ox, oy] = math::random_disc_offset(source);
    const math::Vec3 end = spread_end_point(axes, shooter.eye, spread, range, ox, oy, shooter.single_precision);
    // The third value is the view direction before spread, not the direction of the line to `end`.
    return {shooter.eye, end, axes.forward};
}

// ---------------------------------------------------------------------------
// The body trace.

std::optional<float> segment_box_entry(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                       const math::Vec3& maxs) {
    // The part of the line inside the box is narrowed one axis at a time: `enter` is the latest
    // entry and `leave` the earliest exit seen so far. On a line from x 0 to 200, a box from 85 to
    // 115 gives 0.425 and 0.575.
    double enter = -std::numeric_limits<double>::infinity();
    double leave = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
        const double s = start[i];
        const double d = static_cast<double>(end[i]) - s;
        // A line that hardly moves along this axis would divide by almost zero. It either lies
        // between the two planes for its whole length, and the axis sets no limit, or it misses
        // the box. Touching a plane counts as inside.
        if (std::fabs(d) < 1e-6) {
            if (s < mins[i] || s > maxs[i]) return std::nullopt;
            continue;
        }
        double t1 = (mins[i] - s) / d;
        double t2 = (maxs[i] - s) / d;
        // A line running towards lower coordinates meets the high plane first.
        if (t1 > t2) std::swap(t1, t2);
        enter = std::max(enter, t1);
        leave = std::min(leave, t2);
    }
    // Misses when the axes' ranges do not overlap, when the box lies behind the start, or when it
    // begins beyond the end. A start inside the box has a negative entry, which is returned as 0,
    // and so does a line of zero length inside it.
    if (enter > leave || leave < 0.0 || enter > 1.0) return std::nullopt;
    return static_cast<float>(std::max(enter, 0.0));
}

// Compares the point's distance to the six planes and returns the outward normal of the closest.
// Faces are numbered low x, high x, low y and so on, so half the number is the axis and the lowest
// bit picks the high side. A tie keeps the earlier face: a point on the edge of low x and low y
// gets (-1, 0, 0).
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

BodyTraceHit trace_hit_bodies(const math::Vec3& start, const math::Vec3& end, std::int32_t shooter,
                              const TraceIgnore& ignore, std::span<const EntityCandidate> entities,
                              std::span<const CombatClient> clients, const LocationPriority& priority,
                              const BodyTraceOptions& options, CombatTraces& traces) {
    // Mode 2 has the hit points interpolated in float, other modes in double.
    const bool single = options.mode == 2;
    // The nearest hit found so far, which each later stage has to beat. It begins at 1, the end of
    // the line, so a trace that reaches the end unhindered is no hit, and without a trace world
    // the entities and clients are still tested.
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
        // An empty optional does not equal any number, so an ignore entry that is not set excludes
        // nothing.
        if (ignore.entity == candidate.entity_num || ignored_client_entity == candidate.entity_num) continue;
        const auto h =
            traces.trace_against_entity(candidate, start, end, world::DEFAULT_POINT_MASK, best_fraction);
        // The strict comparison lets the world win over an entity at the same distance, and the
        // earlier candidate over a later one.
        if (h && h->fraction < best_fraction) {
            best_fraction = h->fraction;
            entity_hit = *h;
            hit_entity = &candidate;
        }
    }

    std::vector<CandidateBody> bodies;
    for (const CombatClient& c : clients) {
        if (!c.in_play || !c.hit_rig_box) continue;
        // The shooter is left out by client key on each trace, so a bullet that has already passed
        // through someone still cannot hit the one who fired it.
        if (c.key == shooter || ignore.client == c.key || ignore.entity == c.entity_num) continue;
        const auto& box = *c.hit_rig_box;
        const auto entry = segment_box_entry(start, end, box[0], box[1]);
        // Boxes that start behind the nearest world or entity hit are dropped here. That is why a
        // client found below is returned without comparing it with those hits again.
        if (entry && *entry < best_fraction) bodies.push_back({c.key, c.entity_num, box[0], box[1], *entry});
    }

    BodyTraceHit out;
    if (!bodies.empty()) {
        std::optional<BodyPartHit> part;
        {
            platform::ProfileScope scope("trace/hit bodies");
            // The boxes were a cheap first filter. This call tests the body parts of the clients
            // that remain, all at once, with the weapon's priorities to choose between parts.
            part = traces.entity_field_value(start, end, bodies, priority);
        }
        if (part) {
            out.kind = BodyHitKind::BodyPart;
            out.fraction = part->fraction;
            out.point = lerp_point(start, end, part->fraction, single);
            out.client_key = part->client_key;
            // The part result names the client alone, so the entity number is looked up among the
            // candidates. The normal and the surface flags keep their defaults for a body part
            // hit, and callers must not rely on them.
            for (const CandidateBody& b : bodies) {
                if (b.client_key == part->client_key) out.entity_num = b.entity_num;
            }
            out.location = part->location;
            out.part_name = part->part_name;
            return out;
        }
        // The line crossed at least one box but no body part. The box entered first is reported as
        // the hit, even with an entity or wall behind it, and the first in the list wins a tie.
        const CandidateBody* nearest = &bodies.front();
        for (const CandidateBody& b : bodies) {
            if (b.entry_fraction < nearest->entry_fraction) nearest = &b;
        }
        out.kind = BodyHitKind::Box;
        out.fraction = nearest->entry_fraction;
        out.point = lerp_point(start, end, nearest->entry_fraction, single);
        // The box test gives a fraction but no face, so the normal is recovered from the point.
        // When the line starts inside the box, this is the face nearest to the start.
        out.normal = nearest_box_face_normal(out.point, nearest->mins, nearest->maxs);
        out.client_key = nearest->client_key;
        out.entity_num = nearest->entity_num;
        return out;
    }
    if (hit_entity != nullptr) {
        out.kind = BodyHitKind::Entity;
        out.fraction = entity_hit.fraction;
        out.point = lerp_point(start, end, entity_hit.fraction, single);
        out.normal = entity_hit.normal;
        out.surface_flags = entity_hit.surface_flags;
        out.entity_num = hit_entity->entity_num;
        out.takes_damage = hit_entity->takes_damage;
        return out;
    }
    if (world_hit) {
        out.kind = BodyHitKind::World;
        out.fraction = world_hit->fraction;
        // The world trace brings its own end point, which is used as it is and not interpolated
        // again. The whole trace is kept as well, because the callers need it to look up what was
        // struck.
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

float distance(const math::Vec3& a, const math::Vec3& b) {
    const math::Vec3 d = math::sub(b, a);
    return std::sqrt(math::dot_xy_then_z(d, d));
}

}  // namespace

ShotResult fire_bullet_cod1(std::int32_t shooter, const TraceIgnore& ignore, const math::Vec3& start,
                            const math::Vec3& end, const ShotParams& shot, const LocationDamageTable& locations,
                            std::span<const CombatClient> clients, std::span<const EntityCandidate> entities,
                            math::GameRandom* source, const BodyTraceOptions& options, CombatTraces& traces) {
    ShotResult out;
    const std::string_view mod = shot.rifle ? MOD_RIFLE_BULLET : MOD_PISTOL_BULLET;
    const std::int32_t impact_event = shot.rifle ? EVENT_RIFLE_IMPACT : EVENT_PISTOL_IMPACT;
    const LocationPriority& priority = shot.rifle ? RIFLE_LOCATION_PRIORITY : PISTOL_LOCATION_PRIORITY;
    const std::int32_t damage_flags = shot.rifle ? RIFLE_DAMAGE_FLAGS : 0;
    // Worked out once for the whole shot. Later segments continue along the same line to the same
    // end, so the direction also holds for them.
    const math::Vec3 dir = unit(math::sub(end, start));

    // These four values are what one segment passes to the next: where it starts, who its damage
    // is credited to, what it must not hit again and how much damage is left.
    math::Vec3 seg_start = start;
    std::int32_t owner = shooter;
    TraceIgnore skip = ignore;
    std::int32_t carried = shot.damage;

    for (int segment = 0; segment < MAX_BULLET_SEGMENTS; ++segment) {
        const BodyTraceHit hit =
            trace_hit_bodies(seg_start, end, shooter, skip, entities, clients, priority, options, traces);
        const math::Vec3 seg_end = hit.kind == BodyHitKind::Nothing ? end : hit.point;
        // Added for each segment, misses included, with the damage as it was before falloff.
        out.effects.emplace_back(TraceLineEffect{shooter, mod, seg_start, seg_end, carried});

        std::int32_t damage = carried;
        // Falloff uses the length of this segment, not the distance from the muzzle, so it starts
        // afresh after a bullet passes through something.
        if (shot.range_falloff) {
            damage = falloff_damage(carried, distance(seg_start, seg_end), shot.min_range, shot.max_range,
                                    shot.min_damage_percent);
        }

        // The tracer of a segment that ends without an impact event.
        auto maybe_tracer = [&] {
            // The random number is drawn after these checks, so shots without tracers, or past the
            // first client, do not advance the sequence.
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
                const std::string_view location = hit_location_name(hit.location);
                const float multiplier = location_damage_multiplier(locations, location);
                // The location multiplier is applied after falloff and the product truncated: 45 *
                // 1.5 = 67.5 gives 67. The effect is added even when that leaves no damage.
                out.effects.emplace_back(ClientDamageEffect{shot.weapon_name, location,
                                                            clamp_damage(multiplier * static_cast<float>(damage)),
                                                            hit.client_key, owner, mod, hit.point, dir});
                out.hit_clients.push_back(hit.client_key);
                // Has to come before `owner` changes below, otherwise the check against the
                // shooter would suppress the tracer.
                maybe_tracer();
                // Halves the damage after falloff but before the location multiplier, so a head
                // shot does not strengthen what carries on. Without falloff, 101 goes on as 50,
                // then 25. The bullet stops when the whole-number half reaches zero, and a pistol
                // bullet stops at its first body part.
                const std::int32_t half = damage / 2;
                if (shot.rifle && half > 0) {
                    seg_start = hit.point;
                    owner = hit.client_key;
                    // The next segment starts within the client just hit and would strike the same
                    // body at once without this. It replaces the caller's ignore entry, and the
                    // shooter stays excluded by key in trace_hit_bodies.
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
                // A surface with this flag ends the shot here: no impact event, no entity damage
                // and no passing through, since `goes_on` is still false.
                if ((hit.surface_flags & SURF_NO_IMPACT) != 0) {
                    maybe_tracer();
                    break;
                }
                // Tracer shots show an impact while the bullet still belongs to the shooter. Other
                // shots show it on each segment.
                if (!shot.tracer || owner == shooter) {
                    EventEffect impact;
                    impact.event = impact_event;
                    impact.parameter = static_cast<std::int32_t>(dir_to_byte(hit.normal));
                    impact.origin = hit.point;
                    impact.surface_type = surface_type(hit.surface_flags);
                    if (shot.tracer) {
                        // Mirrors the direction at the surface with d - 2(d.n)n. A head-on shot
                        // with d = (1, 0, 0) and n = (-1, 0, 0) has d.n = -1 and comes back as
                        // (-1, 0, 0).
                        const float dn2 = 2.0f * math::dot_xy_then_z(dir, hit.normal);
                        const math::Vec3 reflected{dir[0] - dn2 * hit.normal[0], dir[1] - dn2 * hit.normal[1],
                                                   dir[2] - dn2 * hit.normal[2]};
                        impact.reflected_dir = dir_to_byte(reflected);
                        impact.weapon = shot.weapon_number;
                    }
                    impact.entity_num = hit.entity_num;
                    out.effects.emplace_back(impact);
                }
                // Entities take the damage after falloff without a location multiplier, and stop
                // the bullet whether or not they can be damaged. A Box hit gets the impact event
                // but no damage effect.
                if (hit.kind == BodyHitKind::Entity && damage > 0 && hit.takes_damage) {
                    out.effects.emplace_back(
                        EntityDamageEffect{hit.entity_num, owner, damage, mod, damage_flags, hit.point, dir});
                }
                // The value looked up for the struck surface is tested for the pass flag, and the
                // bullet goes on behind it. The damage is not reduced, and owner and ignore entry
                // stay the same.
                if (hit.kind == BodyHitKind::World && options.collision_world != nullptr &&
                    (world::entity_model_handle(*options.collision_world, hit.world_trace) & SURF_BULLET_PASS) != 0) {
                    const float dn = math::dot_xy_then_z(dir, hit.normal);
                    seg_start = hit.point;
                    // Moves the new start 0.25 units below the surface, measured along its normal,
                    // so the next trace does not hit the same plane again. Head-on (dn = -1) that
                    // is a step of 0.25, at dn = -0.5 it is 0.5. The limit of -0.125 keeps the
                    // step to 2 units at most, and a more grazing bullet restarts at the hit point
                    // itself.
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
        // A hit that does not let the bullet through ends the shot. Otherwise the segment limit
        // does, with the effects gathered so far.
        if (!goes_on) break;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Melee.

MeleeResult melee_attack_cod1(std::int32_t attacker, const MeleeWeapon& weapon, std::string_view weapon_name,
                              bool /*aiming*/, const math::Vec3& view_angles, const LocationDamageTable& locations,
                              std::span<const CombatClient> clients, std::span<const EntityCandidate> entities,
                              const BodyTraceOptions& options, CombatTraces& traces, math::GameRandom& source) {
    MeleeResult out;
    const CombatClient* self = nullptr;
    for (const CombatClient& c : clients) {
        if (c.key == attacker) self = &c;
    }
    // An attacker who is not among the clients has no eye position to start from. The result is
    // then empty, with no trace and no random draw.
    if (self == nullptr) return out;

    const math::Vec3 start = self->eye;
    const math::Vec3 forward = aim_axes(view_angles[0], view_angles[1]).forward;
    const math::Vec3 end{start[0] + MELEE_RANGE * forward[0], start[1] + MELEE_RANGE * forward[1],
                         start[2] + MELEE_RANGE * forward[2]};
    TraceIgnore skip;
    // Keeps the blow from landing on the attacker's own entity. The client itself is already
    // excluded by the key passed to the trace.
    if (self->entity_in_play) skip.entity = self->entity_num;
    const BodyTraceHit hit = trace_hit_bodies(start, end, attacker, skip, entities, clients,
                                              PISTOL_LOCATION_PRIORITY, options, traces);
    out.effects.emplace_back(TraceLineEffect{attacker, MOD_MELEE, start,
                                             hit.kind == BodyHitKind::Nothing ? end : hit.point,
                                             weapon.melee_damage});
    // The damage with the bash's bonus of 0 to 4, in a wide integer so a
    // huge melee damage cannot wrap.
    auto bonus_damage = [&] {
        // Draws a random number on each call, so it is called just where damage is dealt: on a
        // body part and on an entity that takes damage. A blow against a wall leaves the sequence
        // untouched.
        return static_cast<std::int64_t>(weapon.melee_damage) + math::game_random(source) % 5;
    };
    auto impact = [&](std::uint32_t surface, std::uint32_t entity) {
        EventEffect e;
        e.event = EVENT_PISTOL_IMPACT;
        e.parameter = static_cast<std::int32_t>(dir_to_byte(hit.normal));
        e.origin = hit.point;
        e.surface_type = surface;
        e.entity_num = entity;
        out.effects.emplace_back(e);
    };

    switch (hit.kind) {
        case BodyHitKind::BodyPart: {
            const std::string_view location = hit_location_name(hit.location);
            const float multiplier = location_damage_multiplier(locations, location);
            // The bonus is added before the multiplier: 50 damage with a bonus of 3 and a
            // multiplier of 1.5 is 79.5, truncated to 79.
            const std::int32_t damage = clamp_damage(multiplier * static_cast<float>(bonus_damage()));
            EventEffect struck;
            struck.event = EVENT_MELEE_HIT;
            // The event carries the direction of the blow, since a body part hit comes without a
            // normal.
            struck.parameter = static_cast<std::int32_t>(dir_to_byte(forward));
            struck.origin = hit.point;
            struck.means_of_death = MOD_MELEE_NUMBER;
            struck.entity_num = hit.entity_num;
            out.effects.emplace_back(struck);
            out.effects.emplace_back(ClientDamageEffect{std::string(weapon_name), location, damage, hit.client_key,
                                                        attacker, MOD_MELEE, hit.point, forward});
            break;
        }
        case BodyHitKind::Entity:
            out.entities_reached.push_back(hit.entity_num);
            impact(surface_type(hit.surface_flags), hit.entity_num);
            if (hit.takes_damage) {
                // The wide sum must be brought back into range before the conversion: the largest
                // 32-bit value plus a bonus of 4 becomes that largest value again.
                const auto damage = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                    bonus_damage(), std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
                out.effects.emplace_back(
                    EntityDamageEffect{hit.entity_num, attacker, damage, MOD_MELEE, 0, hit.point, forward});
            }
            break;
        case BodyHitKind::Box:
            // The box was crossed without touching a body part, so the client is listed as struck
            // and gets an impact with surface type 0, but no damage effect.
            impact(0, hit.entity_num);
            out.struck.push_back({hit.client_key, hit.entity_num});
            break;
        case BodyHitKind::World: {
            // Surfaces that let bullets through show no melee impact. The flag is read from the
            // trace's own surface flags here, not looked up in the collision world as for bullets.
            if ((hit.surface_flags & SURF_BULLET_PASS) != 0) break;
            // The entity that owns the struck surface is found through the collision world, and
            // without one the hit is put down to the world itself.
            const std::uint32_t struck = options.collision_world != nullptr
                                             ? world::trace_hit_entity_num(*options.collision_world, hit.world_trace)
                                             : world::ENTITY_NUM_WORLD;
            impact(surface_type(hit.surface_flags), struck);
            break;
        }
        case BodyHitKind::Nothing:
            break;
    }
    return out;
}

}  // namespace brov::game::combat
