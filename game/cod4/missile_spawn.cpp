/*
 * Creates grenade and rocket records and resolves a hit without explosion into a bounce or a rest.
 * A throw derives its start and velocity from the player's view and the weapon, has the grenade
 * record built, bends the velocity by the thrower's own motion and only then adds the record to
 * the host state's missile list; a rocket is added directly by its spawn. The random ring is
 * shared, so the number and order of draws affect whatever draws next. Launch velocities are cut
 * to whole units, and position trajectory and `velocity` are kept equal.
 */
#include "game/cod4/missile_spawn.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

#include "game/cod4/frame_routines.h"
#include "game/cod4/missiles.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/vehicle_helpers.h"
#include "game/cod4/view_geometry.h"
#include "game/combat/temp_entities.h"
#include "game/host/client_fields.h"
#include "game/host/level_state.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/x87.h"
#include "net/codec.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::weapon_move_param_cod4;
using brov::cod4::WeaponMoveParamsCod4;
using net::TrajectoryType;

constexpr std::uint32_t SPAWN_SURFACE_TYPES = 29;
// Start of a run of floats with one entry for each surface type; the impact check adds 4 bytes for
// each type to reach its entry. The perpendicular run below has the same layout.
constexpr std::uint16_t SPAWN_PARALLEL_BOUNCE = weapon_move_param_cod4("parallelDefaultBounce");
constexpr std::uint16_t SPAWN_PERPENDICULAR_BOUNCE = weapon_move_param_cod4("perpendicularDefaultBounce");
constexpr float SPAWN_REST_SPEED = 20.0f;
constexpr float SPAWN_EVENT_SPEED_CHANGE = 100.0f;
// Values of the weapon's `stickiness`. 1 rests on whatever it can attach to, 2 and 3 rest on
// ground at any speed, and 0 or another value rests on ground only once the bounce has become
// slow.
constexpr std::uint32_t SPAWN_STICK_NONE = 0;
constexpr std::uint32_t SPAWN_STICK_ALL = 1;
constexpr std::uint32_t SPAWN_STICK_GROUND_KEEP_YAW = 3;

float spawn_dot3(const math::Vec3& a, const math::Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void spawn_queue_notify(level::LevelState& state, entity::EntityHandle receiver, std::string event,
                  std::vector<gsc::Value> args) {
    state.script.pending_notifies.push_back(host::PendingNotify{std::move(event), receiver, std::move(args)});
}

// Reading a client field needs a script context, so a throwaway one is made for the call. A client
// without the field gets an empty team.
std::string spawn_owner_team(script::Level& level, std::uint32_t client) {
    gsc::vm::ThrowawayCtx scratch(level.vm);
    return host::client_field_text(*level.state, scratch.ctx, client, "sessionteam").value_or("");
}

// The explode time of a grenade spawned at `now` with that fuse.
std::int32_t spawn_grenade_explode_time(HostState& cod4, std::uint32_t owner, const WeaponMoveParamsCod4& weapon,
                                  std::int32_t fuse_ms, std::int32_t now) {
    // A proximity weapon without a fuse gets the idle time and returns here, before the thrower's
    // remaining grenade time is read or cleared.
    if (fuse_ms < 1 && weapon.i32(weapon_move_param_cod4("projectileActivateDist")) != 0) {
        return wrap_time_cod4(now, MISSILE_IDLE_FUSE_MS_COD4);
    }
    std::int32_t time_left = 0;
    if (owner < cod4.client_records.size() && cod4.client_records[owner].player) {
        // The time left on the held grenade passes to the thrown one and is zeroed, so that the
        // next throw does not inherit it. The inventory copy below is cleared for the same reason.
        brov::cod4::PlayerStateSlots& ps = cod4.client_records[owner].player->ps;
        time_left = static_cast<std::int32_t>(ps[ps_slot_cod4("grenadeTimeLeft")]);
        ps[ps_slot_cod4("grenadeTimeLeft")] = 0;
    }
    if (owner < cod4.motion.inventory.size()) {
        cod4.motion.inventory[owner].grenade_time_left = 0;
        cod4.motion.inventory[owner].grenade_live = 0;
    }
    std::int64_t after = MISSILE_IDLE_FUSE_MS_COD4;
    if (weapon.flag(weapon_move_param_cod4("timedDetonation"))) {
        // Time already used up in the hand counts: with a fuse of 3500, 1200 left and `now` at
        // 10000, the grenade explodes at 11200. Without time left the whole fuse runs.
        const std::int64_t fuse = time_left != 0 ? time_left : fuse_ms;
        // A sum that wraps to exactly 0 is not used as an explode time; the idle fuse stays in
        // place.
        if (wrap_time_cod4(now, fuse) != 0) after = fuse;
    }
    return wrap_time_cod4(now, std::min<std::int64_t>(after, MISSILE_LONGEST_FUSE_MS_COD4));
}

math::Vec3 spawn_sum3(const math::Vec3& a, const math::Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
math::Vec3 spawn_scaled(const math::Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// 1/√x by the bit estimate and one Newton step.
float spawn_fast_inverse_sqrt(float x) {
    // Shifting the bits halves the exponent for a first guess, and the Newton step brings it
    // within about 0.2 percent. An input of 0 gives a large finite number instead of infinity,
    // which the throw relies on.
    const std::uint32_t bits = 0x5F3759DFu - (std::bit_cast<std::uint32_t>(x) >> 1);
    const float y = std::bit_cast<float>(bits);
    return y * (1.5f - 0.5f * x * y * y);
}

}  // namespace

std::int32_t wrap_time_cod4(std::int32_t a, std::int64_t b) {
    // The sum is taken in unsigned arithmetic, where overflow is defined: the largest time plus 1
    // becomes the smallest one. A negative `b` subtracts.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t missile_launch_delay_cod4(float speed) {
    // Faster missiles launch sooner. A speed of 900 gives 32.5, cut to 32 ms; up to 600 the result
    // is 50, and from about 1115 it stays at 20.
    const float delay = (speed * -35.0f) / 600.0f + 85.0f;
    return std::clamp(net::trunc_to_i32(delay), 20, 50);
}

// The fraction is dropped, so 12.9 becomes 12 and −12.9 becomes −12.
float missile_delta_component_cod4(float v) { return static_cast<float>(net::trunc_to_i32(v)); }

math::Vec3 missile_delta_cod4(const math::Vec3& v) {
    return {missile_delta_component_cod4(v[0]), missile_delta_component_cod4(v[1]), missile_delta_component_cod4(v[2])};
}

net::Trajectory grenade_spin_cod4(float pitch, std::int32_t now, std::uint32_t r1, std::uint32_t r2,
                                  std::uint32_t r3, std::uint32_t r4) {
    constexpr double INV_360_F = 0.0027777778450399637;
    constexpr std::uint32_t POSITIVE_DRAW = 0x40000000u;
    // Turns the pitch back by 120 degrees and wraps it into one turn: a pitch of 30 gives −0.25
    // turns, the floor makes that 0.75, and the base is about 270.
    const double x = (static_cast<double>(pitch) - 120.0) * INV_360_F;
    double base = (x - std::floor(x)) * 360.0;
    // For a tiny negative `x` the subtraction above can round to 1.0, which would give 360 and not
    // 0.
    if (base >= 360.0) base -= 360.0;
    // A draw of 0 gives a pitch rate of 320 and one of 2^30 gives 80, before the sign is applied.
    // The roll rate below runs from 180 through 0 in the same way.
    const auto pitch_rate = static_cast<float>(320.0 - 480.0 * static_cast<double>(r1) * 0x1p-31);
    const auto roll_rate = static_cast<float>(180.0 - 360.0 * static_cast<double>(r3) * 0x1p-31);
    net::Trajectory apos;
    apos.trType = TrajectoryType::Linear;
    apos.trTime = now;
    apos.trBase = {static_cast<float>(base), 0.0f, 0.0f};
    apos.trDelta = {r2 == POSITIVE_DRAW ? pitch_rate : -pitch_rate, 0.0f, r4 == POSITIVE_DRAW ? roll_rate : -roll_rate};
    return apos;
}

// Returns the record without adding it to the missile list; the caller must do that. A failed
// entity spawn returns none before the thrower's grenade time or the random ring is touched.
std::optional<MissileRecordCod4> spawn_grenade_cod4(script::Level& level, std::uint32_t owner,
                                                    const math::Vec3& start, const math::Vec3& velocity,
                                                    std::uint32_t weapon_index, const WeaponMoveParamsCod4& weapon,
                                                    bool may_rotate, std::int32_t fuse_ms) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    std::optional<entity::EntityHandle> spawned;
    {
        // The block ends this scratch context before the class name is written through another one
        // on the same VM.
        gsc::vm::ThrowawayCtx scratch(level.vm);
        Result<entity::EntityHandle> made = state.table().spawn_entity(scratch.ctx);
        if (!made) return std::nullopt;
        spawned = *made;
    }
    set_missile_classname(level, *spawned, "grenade");
    const std::int32_t now = state.level_clock.time;

    MissileRecordCod4 m;
    m.entity = *spawned;
    m.owner_kind = 1;
    m.owner = owner;
    m.owner_team = spawn_owner_team(level, owner);
    m.grenade = true;
    m.in_flight = true;
    // The flight uses the truncated velocity, while the angles and the launch delay below come
    // from the velocity as passed in.
    m.pos = net::Trajectory{TrajectoryType::Gravity, now, 0, start, missile_delta_cod4(velocity)};
    m.origin = start;
    m.velocity = m.pos.trDelta;
    const math::Vec3 angles = vector_to_angles_cod4(velocity);
    m.angles = angles;
    if (may_rotate && weapon.flag(weapon_move_param_cod4("rotate"))) {
        // Each draw is its own statement because C++ leaves the evaluation order of call arguments
        // open, and the spin depends on which draw is which. Without rotation the ring does not
        // advance.
        const std::uint32_t r1 = math::random_next_lagged(cod4.random_ring);
        const std::uint32_t r2 = math::random_next_lagged(cod4.random_ring);
        const std::uint32_t r3 = math::random_next_lagged(cod4.random_ring);
        const std::uint32_t r4 = math::random_next_lagged(cod4.random_ring);
        m.apos = grenade_spin_cod4(angles[0], now, r1, r2, r3, r4);
        m.angles = m.apos.trBase;
    } else {
        m.apos = net::Trajectory{TrajectoryType::Stationary, 0, 0, angles, {}};
    }
    const float speed = std::sqrt(spawn_dot3(velocity, velocity));
    m.launch_time = wrap_time_cod4(now, missile_launch_delay_cod4(speed));
    m.fuse_time = spawn_grenade_explode_time(cod4, owner, weapon, fuse_ms, now);
    const std::optional<entity::EntityHandle> thrower = host::live_client_handle(state, owner);
    // A proximity weapon is not announced, and neither is a grenade whose owner has no live
    // client. The event is queued here, not run.
    if (weapon.i32(weapon_move_param_cod4("projectileActivateDist")) == 0 && thrower) {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        spawn_queue_notify(state, *thrower, "grenade_fire",
                     {gsc::Value::entity(spawned->ent_id()), gsc::Value::string(scratch.ctx.intern_exact(weapon.name))});
    }
    m.weapon = weapon_index;
    m.ground = 0;
    m.flags = MISSILE_BOUNCE_FLAG_COD4;
    m.spawn_time = now;
    m.frag = weapon.i32(weapon_move_param_cod4("offhandClass")) == 1;
    return m;
}

// `launched` means no forward push, no spin, a fuse of 0 and no drift. False comes back for a
// client without player state or aim, before anything changes, and when no entity could be
// spawned.
bool throw_grenade_cod4(script::Level& level, std::uint32_t client, std::uint32_t weapon_index,
                        const WeaponMoveParamsCod4& weapon, bool launched) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    if (client >= cod4.client_records.size() || !cod4.client_records[client].player ||
        client >= cod4.motion.aim.size()) {
        return false;
    }
    const ViewFieldsCod4 view = view_fields_from_slots_cod4(cod4.client_records[client].player->ps);
    const AimAnglesCod4& aim = cod4.motion.aim[client];
    const math::Vec3 forward = math::angles_deg_to_axis(aim.pitch, aim.yaw, view.viewangles[2])[0];
    const math::Vec3 start = player_eye_point_cod4(view, state.level_clock.time);
    const auto speed = static_cast<float>(weapon.i32(weapon_move_param_cod4("projectileSpeed")));
    math::Vec3 velocity = spawn_scaled(forward, speed);
    velocity[2] += static_cast<float>(weapon.i32(weapon_move_param_cod4("projectileSpeedUp")));
    const std::int32_t ahead = weapon.i32(weapon_move_param_cod4("projectileSpeedForward"));
    if (!launched && ahead != 0) {
        // The forward push follows the horizontal heading at full strength however steep the aim
        // is. For a forward of (0.6, 0, 0.8), `flat` is 0.36 and the factor about 1.67, so x gains
        // about the whole of `ahead`. Straight up, zero times the finite estimate adds nothing.
        const float flat = forward[0] * forward[0] + forward[1] * forward[1];
        const float inv = spawn_fast_inverse_sqrt(flat);
        velocity[0] += forward[0] * inv * static_cast<float>(ahead);
        velocity[1] += forward[1] * inv * static_cast<float>(ahead);
    }
    std::optional<MissileRecordCod4> m =
        launched ? spawn_grenade_cod4(level, client, start, velocity, weapon_index, weapon, false, 0)
                 : spawn_grenade_cod4(level, client, start, velocity, weapon_index, weapon, true,
                                      weapon.i32(weapon_move_param_cod4("fuseTime")));
    if (!m) return false;
    if (launched) m->drift_flags |= MISSILE_NEVER_DRIFTS_COD4;
    // The thrower's own motion enters only here, after the angles and launch delay were derived
    // without it. The result is truncated again and copied to `velocity` so that both agree.
    m->pos.trDelta = missile_delta_cod4(cod4_project_on_line(m->pos.trDelta, forward, view.velocity));
    m->velocity = m->pos.trDelta;
    cod4.missiles.push_back(std::move(*m));
    return true;
}

// The caller supplies the entity, and the record goes straight into the missile list. Ownership
// and target data are taken over from the request as they are.
void spawn_rocket_cod4(script::Level& level, entity::EntityHandle rocket, std::uint32_t weapon_index,
                       const WeaponMoveParamsCod4& weapon, const RocketRequestCod4& request) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    set_missile_classname(level, rocket, "rocket");
    const std::int32_t now = state.level_clock.time;
    const math::Vec3 direction = unit_or_zero_cod4(request.direction);
    const math::Vec3 angles = vector_to_angles_cod4(direction);
    const float curvature = weapon.f32(weapon_move_param_cod4("projectileCurvature"));
    const float accelerate = weapon.f32(weapon_move_param_cod4("timeToAccelerate"));
    const std::int32_t guided = weapon.i32(weapon_move_param_cod4("guidedMissileType"));
    const std::int32_t speed = weapon.i32(weapon_move_param_cod4("projectileSpeed"));

    MissileRecordCod4 m;
    // Picks a random sideways pull across the flight direction: the first draw sets its angle, the
    // second its size up to the curvature. With curvature 10 and draws of a quarter and a half,
    // the pull is 5 along the up axis. A rocket without curvature uses no draws.
    if (curvature > 0.0f) {
        const math::Axis axis = math::angles_deg_to_axis(angles[0], angles[1], angles[2]);
        const double r1 = static_cast<double>(math::random_next_lagged(cod4.random_ring)) * 0x1p-31;
        const double r2 = static_cast<double>(math::random_next_lagged(cod4.random_ring)) * 0x1p-31;
        const double a = r1 * 360.0 * (3.141592653589793 / 180.0);
        const double d = r2 * static_cast<double>(curvature);
        const auto side = static_cast<float>(d * std::cos(a));
        const auto up = static_cast<float>(d * std::sin(a));
        m.curve = spawn_sum3(spawn_scaled(axis[1], side), spawn_scaled(axis[2], up));
    }
    // A rocket with an acceleration time starts with nothing but the added velocity; any other has
    // its full speed at once.
    math::Vec3 velocity = accelerate > 0.0f ? math::Vec3{} : spawn_scaled(direction, static_cast<float>(speed));
    velocity = missile_delta_cod4(spawn_sum3(velocity, request.added_velocity));
    // A motor, curvature or guidance changes the velocity in flight, so such a path is not
    // described by one straight line from the start.
    const bool interpolated = accelerate > 0.0f || curvature > 0.0f || guided != 0;
    m.pos = net::Trajectory{interpolated ? TrajectoryType::Interpolate : TrajectoryType::Linear, now, 0,
                            request.start, velocity};
    m.apos = net::Trajectory{guided != 0 ? TrajectoryType::Interpolate : TrajectoryType::Stationary, 0, 0, angles,
                             {}};
    m.entity = rocket;
    m.rocket = true;
    m.in_flight = true;
    m.owner_kind = request.owner_kind;
    m.owner = request.owner;
    m.owner_team = request.owner_team;
    m.owner_override = request.owner_override;
    m.override_owner = request.override_owner;
    m.request_word = request.request_word;
    m.has_target = request.has_target;
    m.target = request.target;
    m.target_offset = request.target_offset;
    m.weapon = weapon_index;
    m.ground = 0;
    m.origin = request.start;
    m.angles = angles;
    m.velocity = velocity;
    m.spawn_time = now;
    // Only a request value of 1 delays the launch, by 32 ms at a speed of 900. The motor start
    // below must follow this assignment because it copies the result.
    m.launch_time = request.launch_delay == 1
                        ? wrap_time_cod4(now, missile_launch_delay_cod4(static_cast<float>(speed)))
                        : now;
    // The motor starts at the launch.
    m.motor_start = m.launch_time;
    // Seconds become milliseconds in double precision, and the cap is applied before the time is
    // added to `now`.
    const double lifetime = static_cast<double>(weapon.f32(weapon_move_param_cod4("projectileLifetime"))) * 1000.0;
    m.fuse_time = wrap_time_cod4(now, std::min(net::trunc_f64_to_i32(lifetime), MISSILE_LONGEST_FUSE_MS_COD4));
    m.flags = MISSILE_ROCKET_FLAG_COD4;
    // The time in milliseconds to cover the destabilizing distance: 500 units at a speed of 1000
    // give 500 ms.
    m.drift_interval = static_cast<float>(weapon.i32(weapon_move_param_cod4("destabilizeDistance"))) /
                       static_cast<float>(speed) * 1000.0f;
    if (weapon.f32(weapon_move_param_cod4("destabilizationRateTime")) == 0.0f) {
        m.drift_flags |= MISSILE_NEVER_DRIFTS_COD4;
    }
    cod4.missiles.push_back(std::move(m));
}

// Changes the record in place and takes `origin` as the contact point, so the caller must have
// moved the missile there. The result is the surface type when an impact event was stored. Without
// an event it is 1 for a bounce and 0 for a rest that started in solid.
std::uint32_t missile_impact_check_cod4(script::Level& level, MissileRecordCod4& m, const MissileTraceCod4& trace,
                                        const WeaponMoveParamsCod4& weapon) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    const std::int32_t now = state.level_clock.time;
    const std::int32_t before = cod4.previous_level_time;
    // The fraction places the hit within the frame: from 1000 to 1050 with 0.5, it happened at
    // 1025. The difference is taken in 64 bits so that distant times cannot overflow it.
    const std::int32_t hit_time =
        wrap_time_cod4(before, net::trunc_f64_to_i32(static_cast<double>(static_cast<std::int64_t>(now) - before) *
                                       static_cast<double>(trace.fraction)));
    const math::Vec3& n = trace.normal;
    math::Vec3 v{m.pos.trDelta[0], m.pos.trDelta[1], 0.0f};
    if (m.pos.trType == TrajectoryType::Gravity) {
        // Gravity takes 0.8 units per second for each millisecond since the trajectory began: 200
        // upward after 500 ms has become −200 at the hit.
        v[2] = static_cast<float>(static_cast<double>(m.pos.trDelta[2]) -
                                  0.8 * static_cast<double>(static_cast<std::int64_t>(hit_time) - m.pos.trTime));
    } else if (m.pos.trType == TrajectoryType::Linear) {
        v[2] = m.pos.trDelta[2];
    }
    const float dot = spawn_dot3(v, n);
    // Mirrors the velocity at the surface by removing twice its part along the normal. On level
    // ground (100, 0, −200) becomes (100, 0, 200).
    math::Vec3 bounced{
        static_cast<float>(static_cast<double>(v[0]) - 2.0 * static_cast<double>(dot) * static_cast<double>(n[0])),
        static_cast<float>(static_cast<double>(v[1]) - 2.0 * static_cast<double>(dot) * static_cast<double>(n[1])),
        v[2] - 2.0f * dot * n[2]};

    const std::int32_t stickiness = weapon.i32(weapon_move_param_cod4("stickiness"));
    // A normal z above 0.7 means a slope of less than about 45.6 degrees.
    const bool ground = n[2] > 0.7f;
    const std::uint32_t e = trace.entity;
    const bool on_missile = std::any_of(cod4.missiles.begin(), cod4.missiles.end(), [&](const MissileRecordCod4& o) {
        return o.entity.number == e && o.entity != m.entity;
    });
    // A client is never something to rest on: a non-sticky grenade would
    // otherwise settle on a player's head.
    const bool attachable = e >= CLIENT_TABLE_COUNT_COD4 && !on_missile;
    // The ground entity is recorded even when the missile is still too fast and bounces on.
    if (attachable && (ground || stickiness == static_cast<std::int32_t>(SPAWN_STICK_ALL))) m.ground = e;

    const std::uint32_t surface = (trace.surface_flags >> 20) & 31u;
    bool rests = false;
    if ((m.flags & MISSILE_BOUNCE_FLAG_COD4) != 0) {
        const float speed2 = spawn_dot3(v, v);
        if (speed2 > 0.0f && dot <= 0.0f) {
            float p = 0.0f;
            float q = 0.0f;
            // Types past the table keep both factors at 0, so the bounce loses all its speed.
            if (surface < SPAWN_SURFACE_TYPES) {
                p = weapon.f32(static_cast<std::uint16_t>(SPAWN_PARALLEL_BOUNCE + 4 * surface));
                q = weapon.f32(static_cast<std::uint16_t>(SPAWN_PERPENDICULAR_BOUNCE + 4 * surface));
            }
            // Blends the factors by the angle of impact: a grazing hit takes `p`, a head-on one
            // `q`. With 0.5 and 0.2 and the velocity (100, 0, −200), the ratio is 0.894 and the
            // factor about 0.232, leaving a speed near 52, too much to rest.
            const float factor = p - (dot / std::sqrt(speed2)) * (q - p);
            bounced = spawn_scaled(bounced, factor);
        }
        if (stickiness == 2 || stickiness == static_cast<std::int32_t>(SPAWN_STICK_GROUND_KEEP_YAW)) {
            rests = ground && attachable;
        } else if (stickiness == static_cast<std::int32_t>(SPAWN_STICK_ALL)) {
            rests = attachable;
        } else {
            rests = ground && attachable && std::sqrt(spawn_dot3(bounced, bounced)) < SPAWN_REST_SPEED;
        }
    }
    m.surface = surface;

    if (rests) {
        m.pos = net::Trajectory{TrajectoryType::Stationary, 0, 0, m.origin, {}};
        math::Vec3 angles{};
        // The angles at the moment of the hit come from the old spin trajectory, so they must be
        // computed before the stationary one replaces it below.
        if (stickiness == static_cast<std::int32_t>(SPAWN_STICK_NONE)) {
            angles = missile_bounce_angles_cod4(m.apos, hit_time, n, false, cod4.random_ring);
        } else {
            angles = cod4_missile_angles(net::evaluate_trajectory(m.apos, hit_time), n,
                                         stickiness == static_cast<std::int32_t>(SPAWN_STICK_GROUND_KEEP_YAW));
        }
        m.apos = net::Trajectory{TrajectoryType::Stationary, 0, 0, angles, {}};
        m.angles = angles;
        m.rest_dir = n;
        m.velocity = {};
        m.in_flight = false;
        // Without a timer, coming to rest sets off the grenade: the explode time is cleared and
        // the flag takes over.
        if (!weapon.flag(weapon_move_param_cod4("timedDetonation"))) {
            m.fuse_time = 0;
            m.explode_next_frame = true;
        }
    } else {
        m.pos.trDelta = bounced;
        m.velocity = bounced;
        // Moves the missile slightly off a wall or ceiling so that the next trace starts clear of
        // it. The height is not raised on surfaces that face up.
        m.origin[0] += 0.1f * n[0];
        m.origin[1] += 0.1f * n[1];
        if (n[2] < 0.0f) m.origin[2] += 0.1f * n[2];
        // Base, start time and delta must change together, or the fall would still be counted from
        // the previous start. The new arc begins at `now`, not at the hit time.
        m.pos.trBase = m.origin;
        m.pos.trTime = now;
        m.apos.trBase = missile_bounce_angles_cod4(m.apos, hit_time, n, true, cod4.random_ring);
        m.apos.trTime = now;
        const math::Vec3 change{bounced[0] - v[0], bounced[1] - v[1], bounced[2] - v[2]};
        // A velocity change of 100 or less is a soft touch and stores no event. The (100, 0, −200)
        // hit above changes by about 258 and goes on.
        if (std::sqrt(spawn_dot3(change, change)) <= SPAWN_EVENT_SPEED_CHANGE) return 1;
    }
    if (trace.start_solid) return rests ? 0 : 1;
    // The low two bits pick one of four slots, so a fifth event overwrites the oldest. The wrap
    // counter keeps track of the sequence starting over at 0.
    const std::size_t slot = m.event_sequence & 3u;
    m.events[slot] = MISSILE_IMPACT_EVENT_COD4;
    m.event_params[slot] = static_cast<std::int32_t>(surface);
    if (++m.event_sequence == 0) ++m.event_wraps;
    return surface;
}

// Matches the whole handle and returns a copy, so edits to the result do not reach the list.
std::optional<MissileRecordCod4> find_missile_cod4(const HostState& state, entity::EntityHandle missile) {
    for (const MissileRecordCod4& m : state.missiles) {
        if (m.entity == missile) return m;
    }
    return std::nullopt;
}

void set_missile_classname(script::Level& level, entity::EntityHandle missile, std::string_view name) {
    // The context is needed only to intern the name; the value itself is written to the entity's
    // cell.
    gsc::vm::ThrowawayCtx scratch(level.vm);
    combat::write_entity_cell(*level.state, missile, "classname", gsc::Value::string(scratch.ctx.intern_exact(name)));
}

}  // namespace brov::game::cod4
