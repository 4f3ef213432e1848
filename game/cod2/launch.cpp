/*
 * Turns a throw or a shot into a missile: a launch spawns an entity, derives its position and
 * angle trajectories and appends the record to the host's missiles. The throw builds a velocity
 * from the view axis, hands it to the common grenade launch, and then adds the thrower's own speed
 * to the missile found by the returned index. Grenade spin steps the combat seed, while projectile
 * spread draws from the shared random source, so the two sequences advance independently. The
 * order of those steps and draws decides which value lands where, so it is part of the result.
 */
#include "game/cod2/launch.h"

#include <cmath>
#include <numbers>
#include <string>

#include "base/internal_error.h"
#include "game/cod2/bullet_trace.h"
#include "game/cod2/draws.h"
#include "math/math.h"
#include "world/entity_numbers.h"

namespace brov::game::cod2 {

namespace {

constexpr float DEG_TO_RAD_F32 = 0.017453292f;
// Scales a 31-bit draw into [0, 1).
constexpr double TWO_POW_M31 = 1.0 / 2147483648.0;
constexpr double TWO_POW_M15 = 1.0 / 32768.0;
constexpr std::int32_t SPAWN_DELAY = 50;
constexpr std::int32_t PROJECTILE_FUSE = 30000;
constexpr float RECOIL = -64.0f;
constexpr std::uint32_t STABLE_MISSILE_FLAG = 0x20000u;

// -2^-150 is where a negative double stops rounding to zero as a float, so the test asks whether
// the rounded angle is still below zero. -45 becomes 315, while a vanishingly small negative stays
// at zero.
float angle_of(double degrees) {
    float out = static_cast<float>(degrees);
    if (degrees < -0x1p-150) out += 360.0f;
    return out;
}

// A spin rate of the seed's next step: (s >> 17) x 90 x 2^-15 - 45 degrees
// per second about `base`.
float spin(std::uint32_t& seed, float base) {
    seed = step_combat_seed(seed);
    // The top 15 bits are at most 32767, so the product is at most 2949030 and cannot overflow. A
    // value of 16384 gives 45 - 45 = 0, which is exactly `base`.
    const std::uint32_t k = (seed >> 17) * 90u;
    return static_cast<float>(static_cast<double>(k) * TWO_POW_M15 - 45.0) + base;
}

// v scaled by 1 / |v| in single precision; (0, 0, 0) when the scale is not a
// positive finite number.
math::Vec3 unit_or_zero(const math::Vec3& v) {
    const float n = 1.0f / std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
    // A zero vector makes n infinite, an overflowing sum makes it 0 and a NaN fails the
    // comparison, so all three end up as the zero vector.
    if (!(n > 0.0f) || !std::isfinite(n)) return {0.0f, 0.0f, 0.0f};
    return {v[0] * n, v[1] * n, v[2] * n};
}

// The bound here is the size of the entry list, whereas `check_client` tests against the host's
// client count.
const Cod2ClientEntry& client_entry(Cod2CombatHost& host, std::uint64_t client) {
    const std::vector<Cod2ClientEntry>& entries = host.cod2_state().client_entries;
    if (client >= entries.size()) internal_error("index out of range");
    return entries[static_cast<std::size_t>(client)];
}

void check_client(Cod2CombatHost& host, std::uint64_t client) {
    if (client >= host.client_count()) internal_error("index out of range");
}

}  // namespace

MissileAngles cod2_vector_angles(const math::Vec3& v) {
    // Without a horizontal part there is no heading, so yaw is fixed at 0. The zero vector fails
    // `> 0` and shares the 90 of straight down.
    if (v[0] == 0.0f && v[1] == 0.0f) return {v[2] > 0.0f ? 270.0f : 90.0f, 0.0f};
    const double x = v[0];
    const double y = v[1];
    const double yaw = math::atan2(y, x) * 180.0 / std::numbers::pi;
    // The horizontal length is rounded to float before the second arctangent; keeping it in double
    // could change the last bits of the pitch.
    const float h = static_cast<float>(std::sqrt(x * x + y * y));
    // The factor is negative, so upward directions give negative pitch: (1, 0, 1) is -45, which
    // `angle_of` turns into 315.
    const double pitch =
        math::atan2(static_cast<double>(v[2]), static_cast<double>(h)) * -180.0 / std::numbers::pi;
    return {angle_of(pitch), angle_of(yaw)};
}

std::uint32_t step_combat_seed(std::uint32_t s) { return s * 214013u + 2531011u; }

std::optional<std::size_t> cod2_launch_grenade(Cod2CombatHost& host, std::optional<std::uint64_t> owner,
                                               std::uint8_t weapon, const math::Vec3& origin,
                                               const math::Vec3& velocity, std::int32_t fuse) {
    const std::optional<entity::EntityHandle> e = host.spawn_grenade_entity();
    // Leaving here comes before the spin, so a failed launch changes neither the combat seed nor
    // the missile list.
    if (!e) return std::nullopt;
    const std::int32_t now = host.level_time();
    cod2::Cod2HostState& state = host.cod2_state();
    const MissileAngles angles = cod2_vector_angles(velocity);
    // The launch pitch is tilted back by 120 degrees. `fmod` keeps the sign of its input, hence
    // the correction after it: 90 - 120 = -30 becomes 330, and 270 becomes 150.
    float pitch = std::fmod(angles.pitch - 120.0f, 360.0f);
    if (pitch < 0.0f) pitch += 360.0f;
    // Pitch takes the first step of the seed and roll the second; swapping these lines would
    // exchange the random parts of the two rates.
    const float spin_pitch = spin(state.combat_seed, 720.0f);
    const float spin_roll = spin(state.combat_seed, 360.0f);

    Cod2Missile m;
    m.owner = owner;
    m.entity = *e;
    m.pos = net::Trajectory{net::TrajectoryType::Gravity, now, 0, origin,
                            {std::trunc(velocity[0]), std::trunc(velocity[1]), std::trunc(velocity[2])}};
    m.apos = net::Trajectory{net::TrajectoryType::Linear, now, 0, {pitch, angles.yaw, 0.0f},
                             {spin_pitch, 0.0f, spin_roll}};
    m.spawn_time = now + SPAWN_DELAY;
    m.current_origin = origin;
    m.fuse_time = now + fuse;
    m.ground_entity = world::ENTITY_NUM_NONE;
    m.weapon = weapon;
    host.missiles().push_back(m);
    return host.missiles().size() - 1;
}

void cod2_throw_grenade(Cod2CombatHost& host, std::uint64_t client, std::uint8_t weapon, const math::Axis& axis,
                        const math::Vec3& origin) {
    const Cod2WeaponRecord* found = host.weapons().record(weapon);
    if (found == nullptr) return;
    // Working on a copy keeps the weapon's values independent of the pointer during the calls on
    // the host below.
    const Cod2WeaponRecord record = *found;
    check_client(host, client);
    const math::Vec3& f = axis[0];
    const float s = static_cast<float>(record.projectileSpeed);
    // The upward speed goes into z alone and ignores the view: speed 600 and up 100 along (1, 0,
    // 0) give (600, 0, 100).
    const math::Vec3 v{f[0] * s, f[1] * s, static_cast<float>(record.projectileSpeedUp) + s * f[2]};
    std::int32_t fuse = record.fuseTime;
    math::Vec3 thrower{};
    if (Cod2ClientRecord* rec = host.client_record(client)) {
        fuse = rec->weapons.grenadeTimeLeft;
        // The time left is spent before the launch is tried, so it is gone even if no entity can
        // be made. A time left of 0 means uncooked and falls back to the weapon's fuse.
        rec->weapons.grenadeTimeLeft = 0;
        thrower = rec->ps.velocity;
        if (fuse == 0) fuse = record.fuseTime;
    }
    const std::optional<std::size_t> i = cod2_launch_grenade(host, client, weapon, origin, v, fuse);
    if (!i) return;
    const math::Vec3 u = unit_or_zero(v);
    // This is the signed share of the thrower's velocity along the throw: sideways motion drops
    // out and moving backwards slows the grenade. With a zero throw, u is zero and nothing is
    // inherited.
    const float a = (thrower[0] * u[0] + thrower[1] * u[1]) + thrower[2] * u[2];
    std::array<float, 3>& delta = host.missiles()[*i].pos.trDelta;
    // The launch has already truncated the velocity, so the inherited part keeps its fraction.
    for (std::size_t k = 0; k < 3; ++k) delta[k] += u[k] * a;
}

void cod2_fire_projectile(Cod2CombatHost& host, std::uint64_t client, std::int32_t speed, std::int32_t destabilize,
                          std::uint8_t weapon, const math::Axis& axis, const math::Vec3& origin, float spread) {
    const std::int32_t now = host.level_time();
    const double t = math::tan(static_cast<double>(spread) * DEG_TO_RAD_F64);
    level::SharedRandomCod2& random = *host.cod2_state().random;
    // Both draws happen before the entity is requested, so a shot uses two even when no projectile
    // results. The first picks the angle around the aim, the second the distance from it.
    const std::uint32_t r1 = next_game_random(random);
    const std::uint32_t r2 = next_game_random(random);
    const float m = static_cast<float>(t) * 16.0f;
    const float theta = (static_cast<float>(static_cast<double>(r1) * TWO_POW_M31) * 360.0f) * DEG_TO_RAD_F32;
    const float q = static_cast<float>(static_cast<double>(r2) * TWO_POW_M31);
    // q scales the radius directly, without a square root, so shots gather towards the middle of
    // the spread disc.
    const float x = (math::cosf(theta) * q) * m;
    const float y = (math::sinf(theta) * q) * m;
    const math::Vec3& F = axis[0];
    const math::Vec3& R = axis[1];
    const math::Vec3& U = axis[2];
    math::Vec3 d{};
    // The aim point lies 16 units ahead, offset along right and up within a radius of 16 x
    // tan(spread). The z sum is grouped differently from x and y, and regrouping float additions
    // can change the last bits.
    d[2] = U[2] * y + (R[2] * x + 16.0f * F[2]);
    d[0] = (16.0f * F[0] + R[0] * x) + U[0] * y;
    d[1] = (16.0f * F[1] + R[1] * x) + U[1] * y;
    const math::Vec3 dir = normalize_vec3(unit_or_zero(d));

    if (const std::optional<entity::EntityHandle> e = host.spawn_grenade_entity()) {
        const MissileAngles angles = cod2_vector_angles(dir);
        const Cod2ClientEntry& entry = client_entry(host, client);
        const float sp = static_cast<float>(speed);
        // Distance over speed, in milliseconds: 100 units at 2000 is 50. The division is in
        // floating point, so speed 0 yields infinity, or NaN when the distance is 0 as well.
        const float destab = static_cast<float>(static_cast<double>(destabilize) / static_cast<double>(sp) * 1000.0);
        Cod2Missile missile;
        missile.owner = client;
        missile.entity = *e;
        // The path is dated 50 ms before now, so the projectile starts with that much flight
        // behind it, although `current_origin` still holds the muzzle point.
        missile.pos = net::Trajectory{net::TrajectoryType::Linear, now - SPAWN_DELAY, 0, origin,
                                      {std::trunc(dir[0] * sp), std::trunc(dir[1] * sp), std::trunc(dir[2] * sp)}};
        missile.apos = net::Trajectory{net::TrajectoryType::Stationary, 0, 0, {angles.pitch, angles.yaw, 0.0f}, {}};
        missile.spawn_time = now + SPAWN_DELAY;
        missile.current_origin = origin;
        missile.fuse_time = now + PROJECTILE_FUSE;
        missile.ground_entity = world::ENTITY_NUM_NONE;
        missile.destab_interval = destab;
        missile.is_projectile = 1;
        // The flag is read once at firing, so changing the client's flags later does not alter
        // this field.
        missile.no_destabilize = (entry.flags & STABLE_MISSILE_FLAG) != 0 ? 1 : 0;
        missile.weapon = weapon;
        host.missiles().push_back(missile);
    }
    check_client(host, client);
    if (Cod2ClientRecord* rec = host.client_record(client)) {
        // Recoil follows the view's forward and not the spread direction: forward (0.6, 0.8, 0)
        // adds (-38.4, -51.2, 0) to the shooter's velocity.
        for (std::size_t k = 0; k < 3; ++k) rec->ps.velocity[k] = rec->ps.velocity[k] + F[k] * RECOIL;
    }
}

}  // namespace brov::game::cod2
