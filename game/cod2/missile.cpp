/*
 * Moves the missiles of the combat host through a server frame and turns contacts and burnt fuses
 * into bounces, explosions and damage. cod2_run_missiles traces each flying missile from its
 * stored origin to its new position, hands a contact to the projectile or grenade path, and then
 * checks the fuse. Both paths to an explosion end in cod2_explode_missile, which freezes the
 * missile, queues its event and starts the blast. An exploded missile stays in the list for a
 * while before it is removed. Missiles are addressed by index, because host calls and removals can
 * invalidate references into the list. Much of the arithmetic goes through extended precision with
 * set rounding points, so reordering operations can change results.
 */
#include "game/cod2/missile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/internal_error.h"
#include "game/cod2/antilag.h"
#include "game/cod2/blast.h"
#include "game/cod2/bullet_trace.h"
#include "game/cod2/weapon_records.h"
#include "game/cod2/damage.h"
#include "game/cod2/launch.h"
#include "game/combat/combat_tables.h"
#include "game/combat/dir_to_byte.h"
#include "game/movement/lean.h"
#include "math/math.h"
#include "net/codec.h"
#include "net/trajectory.h"
#include "world/collision/query.h"
#include "world/entity_numbers.h"

namespace brov::game::cod2 {

namespace {

using math::Ext80;
using math::x87_add;
using math::x87_from_f32;
using math::x87_mul;
using math::x87_to_f32;

constexpr std::uint32_t MISSILE_MASK = 0x2802891u;
constexpr std::uint32_t FUSE_FLOOR_MASK = 0x811u;
constexpr std::uint32_t SURF_NOIMPACT = 0x10u;
constexpr std::uint32_t CONTENTS_WATER = 0x20u;
// The largest valid index into a weapon's bounce tables. Surface types above it are clamped to it.
constexpr std::size_t LAST_SURFACE_TYPE = COD2_SURFACE_TYPE_COUNT - 1;
// The z of a unit normal above which a surface counts as ground, so slopes up to about 45 degrees
// qualify.
constexpr float GROUND_NORMAL = 0.7f;
constexpr float GROUND_PROBE = 1.5f;
constexpr float REST_SPEED = 20.0f;
// Compared with the length of the velocity change in a bounce, not with the speed. Softer contacts
// queue no bounce event.
constexpr float BOUNCE_EVENT_CHANGE = 100.0f;
constexpr float DEFAULT_BOUNCE = 0.5f;
constexpr float GRAVITY = 800.0f;
constexpr std::string_view MOD_PROJECTILE = "MOD_PROJECTILE";

// The one place the missiles read a weapon's values.
const Cod2WeaponRecord* missile_weapon(const Cod2CombatHost& host, std::uint8_t weapon) {
    return host.weapons().record(weapon);
}

// These are the two types whose position is evaluated from time. For every other type position_at
// returns the base.
bool trajectory_moving(const net::Trajectory& t) {
    return t.trType == net::TrajectoryType::Linear || t.trType == net::TrajectoryType::Gravity;
}

math::Vec3 position_at(const net::Trajectory& t, std::int32_t time) {
    if (trajectory_moving(t)) return net::evaluate_trajectory_f32(t, time);
    return t.trBase;
}

math::Vec3 lerp_f64(const math::Vec3& from, const math::Vec3& to, float fraction) {
    math::Vec3 p{};
    for (std::size_t k = 0; k < 3; ++k)
        p[k] = static_cast<float>(double(from[k]) + double(fraction) * (double(to[k]) - double(from[k])));
    return p;
}

// f32 of ((x^2 + y^2) + z^2) in Ext80.
float length_squared_x87(const math::Vec3& v) {
    const Ext80 x = x87_from_f32(v[0]);
    const Ext80 y = x87_from_f32(v[1]);
    const Ext80 z = x87_from_f32(v[2]);
    return x87_to_f32(x87_add(x87_add(x87_mul(x, x), x87_mul(y, y)), x87_mul(z, z)));
}

float dot_x87(const math::Vec3& a, const math::Vec3& b) {
    return x87_to_f32(math::x87_dot3({x87_from_f32(a[0]), x87_from_f32(a[1]), x87_from_f32(a[2])},
                                     {x87_from_f32(b[0]), x87_from_f32(b[1]), x87_from_f32(b[2])}));
}

// The events form a ring of four, and event_count keeps counting instead of wrapping at 4. With a
// count of 5 the next event goes to slot 1, overwriting the oldest. The newest event is at
// (event_count - 1) % 4.
void add_missile_event(Cod2Missile& m, std::uint32_t event, std::uint32_t parameter) {
    const std::size_t slot = m.event_count % 4;
    m.event_types[slot] = event;
    m.event_params[slot] = parameter;
    ++m.event_count;
}

void remove_missile(Cod2CombatHost& host, std::size_t i) {
    std::vector<Cod2Missile>& list = host.missiles();
    // The handle is copied first, because erasing destroys the element that holds it. Later
    // missiles move down by one, so a loop must not advance its index after a removal.
    const entity::EntityHandle e = list[i].entity;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    host.free_missile_entity(e);
}

// A draw of the combat seed's next step, in [-1, 1).
float seed_draw(std::uint32_t& seed) {
    seed = step_combat_seed(seed);
    // Uses the upper 16 bits of the seed with the lowest of them cleared, an even number from 0 to
    // 65534. An upper half of 0x8001 becomes 32768 and gives 0, and the largest value gives just
    // under 1.
    return static_cast<float>(static_cast<double>((seed >> 16) & ~1u) * (1.0 / 32768.0) - 1.0);
}

// Turns the missile by a random offset while keeping the weapon's speed. Each component of the
// unit direction is moved by up to the tangent of the maximum angle, and the result is normalised
// again. The three draws advance the seed shared through the host's state, so their number and
// order matter.
void destabilize(Cod2CombatHost& host, Cod2Missile& m, const Cod2WeaponRecord& w, std::int32_t now) {
    const auto angle = static_cast<float>(static_cast<double>(w.destabilizationAngleMax) * DEG_TO_RAD_F64);
    const auto t = static_cast<float>(math::tan(static_cast<double>(angle)));
    math::Vec3 dir = normalize_vec3(m.pos.trDelta);
    std::uint32_t& seed = host.cod2_state().combat_seed;
    const float r1 = seed_draw(seed);
    const float r2 = seed_draw(seed);
    const float r3 = seed_draw(seed);
    dir[0] = dir[0] + t * r1;
    dir[1] = dir[1] + t * r2;
    dir[2] = dir[2] + r3 * t;
    dir = normalize_vec3(dir);
    const MissileAngles angles = cod2_vector_angles(dir);
    const auto speed = static_cast<float>(w.projectileSpeed);
    m.pos.trDelta = {dir[0] * speed, dir[1] * speed, dir[2] * speed};
    // The path is restarted from the present origin and time. Otherwise the new velocity would be
    // applied from the old starting point and the missile would jump.
    m.pos.trBase = m.current_origin;
    m.pos.trTime = now;
    m.apos = net::Trajectory{net::TrajectoryType::Stationary, 0, 0, {angles.pitch, angles.yaw, 0.0f}, {}};
    // The first interval is the base time in milliseconds, and each later one is the previous
    // interval times the ratio. A base of 0.5 and a ratio of 0.8 give 500, 400, then 320. The flag
    // must therefore be read before it is set below.
    m.destab_interval = m.destabilized ? m.destab_interval * w.destabilizationTimeReductionRatio
                                            : w.destabilizationBaseTime * 1000.0f;
    m.destabilized = true;
}

BulletHit missile_trace(Cod2CombatHost& host, const Cod2Missile& m, const math::Vec3& from, const math::Vec3& to) {
    static const AntilagOrigins none;
    // Without an owner the count is 0, so the placeholder 0 passed after it does not stand for
    // client 0.
    return cod2_bullet_trace(host, from, to, m.owner ? 1u : 0u, m.owner.value_or(0), MISSILE_MASK,
                             combat::default_hit_priority(), none);
}

void projectile_impact(Cod2CombatHost& host, std::size_t i, const BulletHit& hit, math::Vec3 p, std::int32_t now) {
    // A copy, because the damage and trigger calls below go through the host, and a reference into
    // the list might not survive them.
    const Cod2Missile m = host.missiles()[i];
    const Cod2WeaponRecord* w = missile_weapon(host, m.weapon);
    const std::int32_t damage = w != nullptr ? w->damage : 0;
    if (hit.hit_client != 0) {
        if (damage != 0) {
            math::Vec3 d = missile_velocity_x87(m, now);
            // Damage needs a direction, so a missile without velocity is taken to push straight
            // up.
            if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f) d = {0.0f, 0.0f, 1.0f};
            cod2_damage_player(host, hit.client, m.owner.value_or(world::ENTITY_NUM_NONE), m.entity.number,
                               m.weapon, p, d, damage, 0, MOD_PROJECTILE, 0, 0);
        }
    } else if (hit.hit_entity != 0) {
        cod2_projectile_impact_damage(host, i, hit.entity, p);
    }
    if (damage != 0 && m.owner) host.run_damage_triggers(m.owner, MOD_PROJECTILE, p, p, damage);
    // Rounds each coordinate to a whole number towards the base of the path, which pulls the
    // explosion back from the surface that was hit. With a base of 0, 10.6 becomes 10, and with a
    // base of 20, 10.4 becomes 11.
    for (std::size_t k = 0; k < 3; ++k) p[k] = m.pos.trBase[k] <= p[k] ? std::floor(p[k]) : std::ceil(p[k]);
    cod2_explode_missile(host, i, p, hit.normal, hit);
    // Looked up again after the explosion. The missile is still in the list at this index, since
    // exploding only marks it.
    Cod2Missile& after = host.missiles()[i];
    after.pos.trTime = 0;
    // The explosion has just queued its event, so the newest slot holds it. Its type is replaced
    // here, while its parameter, the encoded normal, is kept. A struck player selects the variant
    // without marks.
    after.event_types[(after.event_count - 1) % 4] = hit.hit_client != 0 ? EV_ROCKET_EXPLODE_NOMARKS : EV_ROCKET_EXPLODE;
}

// Reflects the velocity about the surface normal, slows it by the weapon's values for the surface,
// and either puts the grenade to rest or restarts its path. The caller must already have set
// current_origin to the contact point and surface_type to the surface hit.
void grenade_bounce(Cod2CombatHost& host, Cod2Missile& m, const BulletHit& hit, std::int32_t now) {
    const math::Vec3& n = hit.normal;
    const world::CollisionWorld* clip = host.collision();
    const bool in_water = clip != nullptr && (world::point_contents(*clip, m.current_origin) & CONTENTS_WATER) != 0;
    // Places the contact inside a frame of 50 ms: a fraction of 0.5 gives 25 ms before now. The
    // velocity is taken at that moment, so gravity is not counted past the contact.
    const std::int32_t t_hit = now + net::trunc_f64_to_i32(static_cast<double>(hit.fraction) * 50.0) - 50;
    const math::Vec3 v = missile_velocity_x87(m, t_hit);
    const float dot = dot_x87(v, n);
    const float scale = x87_to_f32(x87_mul(x87_from_f32(dot), x87_from_f32(-2.0f)));
    // This is v - 2(v·n)n. Falling at 200 onto a level floor gives a dot of -200 and a scale of
    // 400, so z becomes 400 - 200 = 200.
    math::Vec3 out{mul_add_x87(scale, v[0], n[0]), mul_add_x87(scale, v[1], n[1]), mul_add_x87(scale, v[2], n[2])};
    if (n[2] > GROUND_NORMAL)
        m.ground_entity = hit.hit_client != 0 ? static_cast<std::uint32_t>(hit.client) : world::ENTITY_NUM_WORLD;
    const float len2 = length_squared_x87(v);
    // Only a grenade moving into or along the surface loses speed. One already moving away keeps
    // the reflected velocity unscaled, and a zero length is kept out of the division below.
    if (dot <= 0.0f && len2 > 0.0f) {
        float parallel = DEFAULT_BOUNCE;
        float perpendicular = DEFAULT_BOUNCE;
        if (const Cod2WeaponRecord* w = missile_weapon(host, m.weapon)) {
            const std::size_t s = std::min<std::size_t>(m.surface_type, LAST_SURFACE_TYPE);
            parallel = w->parallel_bounce[s];
            perpendicular = w->perpendicular_bounce[s];
        }
        // The cosine between the incoming path and the reversed normal: 1 for a head-on hit, 0 for
        // a grazing one. It blends the perpendicular and parallel values, so with 0.25 and 0.5 a
        // head-on hit keeps a quarter of the speed.
        const float c =
            x87_to_f32(math::x87_div(x87_from_f32(dot), math::x87_neg(x87_from_f32(std::sqrt(len2)))));
        const float factor = bounce_factor_x87(parallel, perpendicular, c);
        const math::Vec3 reflected = out;
        for (std::size_t k = 0; k < 3; ++k) out[k] = scale_component_x87(factor, reflected, k);
    }
    // On ground and slower than 20, the grenade stops where it is. It returns before the push and
    // the bounce event, and later frames skip its flight but still check its fuse.
    if (n[2] > GROUND_NORMAL && std::sqrt(length_squared_x87(out)) < REST_SPEED) {
        m.pos = net::Trajectory{net::TrajectoryType::Stationary, 0, 0, m.current_origin, {}};
        m.apos.trDelta = {0.0f, 0.0f, 0.0f};
        return;
    }
    const math::Vec3 push{scale_component_x87(0.1f, n, 0), scale_component_x87(0.1f, n, 1),
                          scale_component_x87(0.1f, n, 2)};
    m.current_origin[0] += push[0];
    m.current_origin[1] += push[1];
    // The push moves the start of the next path off the surface. Upward pushes are dropped: a
    // floor adds nothing to z, while a ceiling with normal z of -1 moves the grenade down by 0.1.
    m.current_origin[2] += std::min(push[2], 0.0f);
    m.pos.trBase = m.current_origin;
    m.pos.trDelta = out;
    m.pos.trTime = now;
    const math::Vec3 change{out[0] - v[0], out[1] - v[1], out[2] - v[2]};
    // The change covers direction as well as speed: falling at 200 and leaving upwards at 100 is a
    // change of 300, enough for an event. A contact in water stays without one.
    if (!in_water && std::sqrt(length_squared_x87(change)) > BOUNCE_EVENT_CHANGE)
        add_missile_event(m, EV_GRENADE_BOUNCE, m.surface_type);
}

void run_fuse(Cod2CombatHost& host, std::size_t i, std::int32_t now) {
    const Cod2Missile& m = host.missiles()[i];
    // The state test keeps a missile that exploded on impact earlier in the same frame from
    // exploding a second time.
    if (m.state != Cod2MissileState::Flying || now < m.fuse_time) return;
    math::Vec3 p = position_at(m.pos, now);
    // Drops the fraction towards zero, so -10.7 becomes -10.
    for (float& c : p) c = std::trunc(c);
    math::Vec3 normal{0.0f, 0.0f, 1.0f};
    if (const world::CollisionWorld* clip = host.collision()) {
        // Looks 16 units down for a floor whose normal orients the explosion. In the air, or
        // without a collision world, the normal stays straight up.
        const world::TraceResult below =
            world::trace_box(*clip, p, {p[0], p[1], p[2] - 16.0f}, {0, 0, 0}, {0, 0, 0}, FUSE_FLOOR_MASK);
        if (below.fraction < 1.0f) normal = below.normal;
    }
    // The missile itself is recorded as the thing hit. The blast leaves the hit entity out, so the
    // grenade does not damage itself, and no player counts as struck.
    BulletHit own;
    own.hit_entity = 1;
    own.entity = m.entity;
    cod2_explode_missile(host, i, p, normal, own);
}

// The blast's sight lines over the combat host: the clip map, then the
// entities other than `pass` in the full mode.
class MissileBlastSight final : public BlastSight {
public:
    MissileBlastSight(Cod2CombatHost& host, std::optional<entity::EntityHandle> pass) : host_(host), pass_(pass) {}
    bool clear(const math::Vec3& from, const math::Vec3& to, bool clip_only) const override {
        // Without a collision world the map blocks nothing, and only entities can still close a
        // line in the full mode.
        if (const world::CollisionWorld* clip = host_.collision()) {
            const std::uint32_t mask = clip_only ? BLAST_CLIP_MASK : BLAST_SIGHT_MASK;
            if (world::trace_line_world(*clip, from, to, mask, clip_only ? 0 : 1).fraction < 1.0f) return false;
        }
        if (clip_only) return true;
        // The entity in pass_ is skipped. The missile blast passes the owner's handle here, so the
        // owner does not shield others from the blast.
        const std::optional<Cod2EntityHit> hit = host_.trace_line_to_entity(from, to, pass_);
        return !hit || hit->fraction >= 1.0f;
    }

private:
    Cod2CombatHost& host_;
    std::optional<entity::EntityHandle> pass_;
};

}  // namespace

// Returns a * c + b, not a * b + c: the middle argument is the addend. There is a single rounding
// to float, at the end.
float mul_add_x87(float a, float b, float c) {
    return x87_to_f32(x87_add(x87_mul(x87_from_f32(a), x87_from_f32(c)), x87_from_f32(b)));
}

float scale_component_x87(float s, const math::Vec3& v, std::size_t i) {
    return x87_to_f32(x87_mul(x87_from_f32(s), x87_from_f32(v[i])));
}

// Gives component j of the local point turned by the axis and moved to the origin. The sum stays
// in extended precision in this order and is rounded once.
float transform_point_x87(const std::array<Ext80, 3>& local, const math::Axis& axis, const math::Vec3& origin,
                          std::size_t j) {
    const Ext80 a = x87_mul(local[0], x87_from_f32(axis[0][j]));
    const Ext80 b = x87_mul(local[1], x87_from_f32(axis[1][j]));
    const Ext80 c = x87_mul(local[2], x87_from_f32(axis[2][j]));
    return x87_to_f32(x87_add(x87_add(x87_add(a, b), c), x87_from_f32(origin[j])));
}

// Linear paths keep their velocity, gravity paths lose 800 per second from z, and other types
// stand still. An upward 400 after 250 ms is 400 - 0.25 * 800 = 200.
math::Vec3 missile_velocity_x87(const Cod2Missile& missile, std::int32_t time) {
    const net::Trajectory& t = missile.pos;
    if (t.trType == net::TrajectoryType::Linear) return t.trDelta;
    if (t.trType != net::TrajectoryType::Gravity) return {0.0f, 0.0f, 0.0f};
    // Subtracted as unsigned, so distant times wrap instead of overflowing a signed integer.
    const auto elapsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(t.trTime));
    const auto dt = static_cast<float>(static_cast<double>(static_cast<float>(elapsed)) * 0.001);
    const float vz =
        x87_to_f32(math::x87_sub(x87_from_f32(t.trDelta[2]), x87_mul(x87_from_f32(dt), x87_from_f32(GRAVITY))));
    return {t.trDelta[0], t.trDelta[1], vz};
}

float bounce_factor_x87(float parallel, float perpendicular, float cosine) {
    const Ext80 par = x87_from_f32(parallel);
    return x87_to_f32(x87_add(x87_mul(math::x87_sub(x87_from_f32(perpendicular), par), x87_from_f32(cosine)), par));
}

void cod2_run_missiles(Cod2CombatHost& host) {
    const std::int32_t now = host.level_time();
    std::vector<Cod2Missile>& list = host.missiles();
    std::size_t i = 0;
    // The index advances only when the missile stays in the list. After a removal the next one
    // already sits at i, and advancing would skip it for this frame.
    while (i < list.size()) {
        {
            Cod2Missile& m = list[i];
            if (m.state == Cod2MissileState::Exploded) {
                // Widened to 64 bits so the difference cannot overflow. Until the linger time has
                // passed, the exploded missile stays in the list, where its event can still be
                // read.
                if (static_cast<std::int64_t>(now) - m.explode_time <= MISSILE_LINGER) {
                    ++i;
                    continue;
                }
                remove_missile(host, i);
                continue;
            }
        }
        bool flies = list[i].pos.trType != net::TrajectoryType::Stationary;
        math::Vec3 p1{};
        math::Vec3 p0{};
        if (flies) {
            const Cod2Missile& m = list[i];
            p1 = position_at(m.pos, now);
            p0 = m.current_origin;
            const float dx = p1[0] - p0[0];
            const float dy = p1[1] - p0[1];
            const float dz = p1[2] - p0[2];
            // A move shorter than 0.001 is not traced and leaves the origin as it is. The fuse
            // check below still happens.
            if (std::sqrt((dx * dx + dy * dy) + dz * dz) < 0.001f) flies = false;
        }
        if (flies) {
            const Cod2Missile snapshot = list[i];
            BulletHit hit = missile_trace(host, snapshot, p0, p1);
            math::Vec3 p = lerp_f64(p0, p1, hit.fraction);
            // Grenades in free flight or touching ground get a second, short trace straight down.
            // Walls are left out, so a hit on one is handled as it is.
            if (snapshot.is_projectile == 0 && (hit.fraction >= 1.0f || hit.normal[2] > GROUND_NORMAL)) {
                const BulletHit down = missile_trace(host, snapshot, p, {p[0], p[1], p[2] - GROUND_PROBE});
                if (down.fraction < 1.0f && down.hit_client == 0) {
                    const float probe = p[2] - GROUND_PROBE;
                    // Sets the grenade 1.5 above the floor found. At height 10 with the floor at 9
                    // the fraction is 2/3, and the result is 10 - 1 + 1.5 = 10.5.
                    const float z = static_cast<float>((double(probe) - double(p[2])) * double(down.fraction) +
                                                       double(p[2])) +
                                    GROUND_PROBE;
                    // The base of the path is shifted by the same amount, so the trajectory agrees
                    // with the raised position. The floor then replaces the first hit, which makes
                    // even an otherwise free move count as a contact.
                    list[i].pos.trBase[2] += z - p[2];
                    p[2] = z;
                    hit = down;
                }
            }
            Cod2Missile& m = list[i];
            m.current_origin = p;
            if (hit.fraction >= 1.0f) {
                const std::array<float, 3>& d = m.pos.trDelta;
                // Written as negated equalities, so a NaN component also counts as moving.
                if (!(d[0] == 0.0f) || !(d[1] == 0.0f) || !(d[2] == 0.0f)) {
                    m.ground_entity = world::ENTITY_NUM_NONE;
                    const Cod2WeaponRecord* w = missile_weapon(host, m.weapon);
                    if (w != nullptr && w->weaponType == WEAPON_TYPE_PROJECTILE && m.no_destabilize == 0 &&
                        static_cast<std::int64_t>(net::trunc_to_i32(m.destab_interval)) + m.pos.trTime < now) {
                        destabilize(host, m, *w, now);
                    }
                }
            } else if ((hit.surface_flags & SURF_NOIMPACT) != 0) {
                // Such a surface swallows the missile: it goes without an explosion, an event or
                // damage.
                remove_missile(host, i);
                continue;
            } else {
                // Bits 20 to 24 carry the surface type, so flags of 0x500000 give 5. This must be
                // set before the bounce, which reads it for the bounce tables and the event.
                m.surface_type = (hit.surface_flags >> 20) & 0x1fu;
                if (m.is_projectile != 0) {
                    projectile_impact(host, i, hit, p, now);
                } else {
                    grenade_bounce(host, m, hit, now);
                }
            }
        }
        run_fuse(host, i, now);
        ++i;
    }
}

void cod2_explode_missile(Cod2CombatHost& host, std::size_t index, const math::Vec3& point, const math::Vec3& normal,
                          const BulletHit& hit) {
    std::vector<Cod2Missile>& list = host.missiles();
    if (index >= list.size()) internal_error("index out of range");
    Cod2Missile& m = list[index];
    const Cod2WeaponRecord* w = missile_weapon(host, m.weapon);
    // Relies on the projectile explosion event being numbered directly after the grenade one, and
    // on is_projectile being 0 or 1. A weapon with explosion type 2 overrides either.
    std::uint32_t event = EV_GRENADE_EXPLODE + m.is_projectile;
    if (w != nullptr && w->projExplosionType == 2) event = EV_CUSTOM_EXPLODE;
    m.current_origin = point;
    m.pos.trType = net::TrajectoryType::Stationary;
    m.pos.trBase = point;
    m.pos.trDelta = {0.0f, 0.0f, 0.0f};
    add_missile_event(m, event, combat::dir_to_byte(normal));
    m.state = Cod2MissileState::Exploded;
    m.explode_time = host.level_time();
    // Without a weapon record or inner damage there is no blast, but the missile has already been
    // marked as exploded and its event queued.
    if (w == nullptr || w->explosionInnerDamage == 0) return;
    // Copied before the blast, whose damage calls go through the host and may disturb the
    // reference into the list.
    const entity::EntityHandle missile_entity = m.entity;
    const std::optional<std::uint64_t> owner = m.owner;
    const std::uint8_t weapon = m.weapon;
    const std::string_view mod = m.is_projectile != 0 ? "MOD_PROJECTILE_SPLASH" : "MOD_GRENADE_SPLASH";
    cod2_missile_blast(host, point, missile_entity, owner, weapon, static_cast<float>(w->explosionInnerDamage),
                       static_cast<float>(w->explosionOuterDamage), static_cast<float>(w->explosionRadius), mod,
                       hit);
}

void cod2_missile_blast(Cod2CombatHost& host, const math::Vec3& point, entity::EntityHandle missile_entity,
                        std::optional<std::uint64_t> owner, std::uint8_t weapon, float inner, float outer,
                        float radius, std::string_view means_of_death, const BulletHit& hit) {
    // A missile without an owner does no blast damage to players or entities.
    if (!owner || host.players_ignore_radius_damage()) return;
    const std::optional<entity::EntityHandle> attacker = host.live_client_handle(*owner);
    const MissileBlastSight sight(host, attacker);
    const std::optional<std::uint64_t> struck =
        hit.hit_client != 0 ? std::optional<std::uint64_t>(hit.client) : std::nullopt;
    for (const std::uint64_t c : cod2_antilag_candidates(host, 0, host.client_count(), struck)) {
        const Cod2ClientRecord* rec = host.client_record(c);
        if (rec == nullptr) internal_error("a target");
        const Cod2PlayerState& ps = rec->ps;
        Cod2ClientEntry::HitTest body;
        body.valid = true;
        body.origin = ps.origin;
        body.mins = ps.mins;
        body.maxs = ps.maxs;
        body.eye = {ps.origin[0], ps.origin[1], ps.origin[2] + ps.viewHeightCurrent};
        body.eye = movement::apply_lean_offset(body.eye, math::deg_to_rad_x87(ps.viewangles[1]), ps.leanf, 1);
        // Keeps the eye at least 8 above the origin. For an origin at height 0, an eye at 5 is
        // raised to 8.
        if (ps.origin[2] + 8.0f > body.eye[2]) body.eye[2] = ps.origin[2] + 8.0f;
        const BlastTarget target = player_blast_target(body);
        const BlastResult r = radius_damage_target(sight, point, target, inner, outer, radius);
        // Targets the blast does not reach are skipped. The others are damaged in the owner's name
        // with the missile as inflictor.
        if (!r.hit) continue;
        cod2_damage_player(host, c, *owner, missile_entity.number, weapon, point, r.direction, r.damage, 1,
                           means_of_death, 0, 0);
    }
    EntityBlast blast;
    blast.point = point;
    blast.inner = inner;
    blast.outer = outer;
    // Entities are given a radius of at least 1, while the players above were measured with the
    // radius as passed.
    blast.radius = std::max(radius, 1.0f);
    blast.attacker = attacker;
    blast.inflictor = missile_entity;
    // An entity struck directly is left out of the blast, which also covers a grenade exploding by
    // its own fuse.
    if (hit.hit_entity != 0) blast.leave_out = hit.entity;
    blast.means_of_death = std::string(means_of_death);
    host.blast_entities(blast);
}

void cod2_projectile_impact_damage(Cod2CombatHost& host, std::size_t index, entity::EntityHandle target,
                                   const math::Vec3& point) {
    const std::vector<Cod2Missile>& list = host.missiles();
    if (index >= list.size()) internal_error("index out of range");
    const Cod2Missile& m = list[index];
    const Cod2WeaponRecord* w = missile_weapon(host, m.weapon);
    if (w == nullptr || w->damage == 0 || !host.entity_takes_damage(target)) return;
    Cod2EntityDamage event;
    event.target = target;
    // An owner equal to ENTITY_NUM_NONE is treated like no owner, so the event names no attacker.
    if (m.owner && *m.owner != world::ENTITY_NUM_NONE) event.attacker = m.owner;
    event.inflictor = m.entity;
    event.damage = w->damage;
    event.means_of_death = std::string(MOD_PROJECTILE);
    event.point = point;
    const std::array<float, 3>& d = m.pos.trDelta;
    // A zero velocity makes this infinite and a NaN stays NaN. Both fail the test below, and the
    // direction becomes straight up.
    const float r = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    event.direction = r > 0.0f && std::isfinite(r) ? math::Vec3{d[0] * r, d[1] * r, d[2] * r} : math::Vec3{0, 0, 1};
    host.dispatch_entity_damage(event);
}

std::vector<Cod2MissileWire> cod2_missile_wires(std::span<const Cod2Missile> missiles) {
    std::vector<Cod2MissileWire> out;
    cod2_missile_wires_into(missiles, out);
    return out;
}

// Writes one record per missile in list order, replacing whatever the vector held. Clearing keeps
// its capacity, so a caller that reuses the vector avoids allocating each time.
void cod2_missile_wires_into(std::span<const Cod2Missile> missiles, std::vector<Cod2MissileWire>& out) {
    out.clear();
    out.reserve(missiles.size());
    const auto trajectory = [](const net::Trajectory& t) {
        Cod2MissileWire::Trajectory w;
        w.type = static_cast<std::int32_t>(t.trType);
        w.time = t.trTime;
        w.base = t.trBase;
        w.delta = t.trDelta;
        return w;
    };
    for (const Cod2Missile& m : missiles) {
        Cod2MissileWire w;
        // Without an owner the record keeps its default value for the field.
        if (m.owner) w.owner = static_cast<std::uint32_t>(*m.owner);
        w.state = m.state;
        w.entity = m.entity.number;
        for (std::size_t k = 0; k < 4; ++k) {
            w.event_types[k] = static_cast<std::int32_t>(m.event_types[k]);
            w.event_params[k] = static_cast<std::int32_t>(m.event_params[k]);
        }
        w.event_count = m.event_count;
        w.pos = trajectory(m.pos);
        w.apos = trajectory(m.apos);
        w.spawn_time = m.spawn_time;
        w.ground_entity = static_cast<std::int32_t>(m.ground_entity);
        w.surface_type = static_cast<std::int32_t>(m.surface_type);
        w.is_projectile = m.is_projectile != 0;
        w.weapon = m.weapon;
        out.push_back(w);
    }
}

}  // namespace brov::game::cod2
