/*
 * Fills and updates the records of grenades, rockets and shells and turns them into network entity
 * states. A launch goes through one of three fill functions, which set the trajectories, the
 * explode time and the hold. Later a hit or a shot can give a record a new explode time, events go
 * into its small ring, and collect_missile_states encodes the list for the wire. Explode times are
 * level times in milliseconds, not durations. The grenade spins advance a random state owned by
 * the caller, so the number of draws affects whatever is drawn from it later.
 */
#include "game/combat/missile.h"

#include <algorithm>
#include <cmath>

#include "game/builtins/math.h"
#include "math/unit_vec.h"
#include "net/field_name.h"
#include "net/trajectory.h"

namespace brov::game::combat {

namespace {

constexpr std::uint32_t LCG_MULTIPLIER = 214013u;
constexpr std::uint32_t LCG_INCREMENT = 2531011u;
constexpr float GRENADE_PITCH_TILT = 120.0f;
// 65536 / 360, the 16-bit units in a degree; the next constant is its inverse.
constexpr float ANGLE_TO_SHORT = 182.04444f;
constexpr float SHORT_TO_ANGLE = 0.005493164f;
constexpr std::int32_t ROCKET_FUSE_VARIANT_A = 15000;
constexpr std::int32_t ROCKET_FUSE = 30000;
constexpr std::int32_t ROCKET_LEAD_MS = 50;
constexpr float SHELL_HEIGHT = 1000.0f;
constexpr float SHELL_PITCH = 90.0f;
// The third hold byte when no fuse is held; the second while damage can set
// the held fuse off.
constexpr std::uint8_t NO_HELD_FUSE = 2;
constexpr std::uint8_t DAMAGE_FUSE_LIVE = 1;
constexpr std::int64_t DAMAGE_FUSE_DELAY_MS = 100;

// Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
std::uint32_t lcg(std::uint32_t s) { return s * LCG_MULTIPLIER + LCG_INCREMENT; }

// The top 15 bits of the state spread the result from base - 45 to just under base + 45; a value
// of 16384 gives base itself.
double spin_of(std::uint32_t s, double base) {
    return base + static_cast<double>(s >> 17) * 90.0 / 32768.0 - 45.0;
}

// A float to a 32-bit integer, saturating, NaN 0.
std::int32_t saturate_i32(float v) {
    if (std::isnan(v)) return 0;
    // 2^31 is exact as a float while 2147483647 is not, hence the >= test. Casting a value outside
    // the range would be undefined.
    if (v >= 2147483648.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<std::int32_t>(v);
}

float truncate_to_int(float v) {
    if (!std::isfinite(v)) return v;
    return std::trunc(v);
}

}  // namespace

// Returns true only when this call lit the fuse. Clearing the live byte makes a further hit return
// false, so repeated damage does not keep pushing the explosion back.
bool light_damage_fuse(MissileRecord& m, std::int32_t level_time) {
    if (m.exploded != 0 || m.held_fuse_bytes[2] == NO_HELD_FUSE || m.held_fuse_bytes[1] != DAMAGE_FUSE_LIVE) {
        return false;
    }
    m.held_fuse_bytes[1] = 0;
    m.held_fuse_time = 0;
    // A hit at 5000 explodes at 5100. The sum is made in 64 bits and capped, so it cannot wrap to
    // a time in the past.
    m.explode_time = static_cast<std::int32_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(level_time) + DAMAGE_FUSE_DELAY_MS, FUSE_NEVER));
    return true;
}

// A linear search that gives null for an unknown entity. The pointer goes into the vector, so
// adding or erasing records can invalidate it.
MissileRecord* find_missile(std::vector<MissileRecord>& records, entity::EntityHandle entity) {
    const auto it =
        std::find_if(records.begin(), records.end(), [&](const MissileRecord& m) { return m.entity == entity; });
    return it == records.end() ? nullptr : &*it;
}

const MissileRecord* find_missile(std::span<const MissileRecord> records, entity::EntityHandle entity) {
    const auto it =
        std::find_if(records.begin(), records.end(), [&](const MissileRecord& m) { return m.entity == entity; });
    return it == records.end() ? nullptr : &*it;
}

// The last four events are kept, and the running count modulo 4 picks the slot, so a fifth event
// overwrites the first. As 256 is a multiple of 4, the slot order carries on unbroken when the
// count wraps.
void add_missile_event(MissileRecord& record, std::uint32_t event, std::uint32_t parm) {
    const std::size_t slot = record.event_count % 4u;
    record.events[slot] = event;
    record.event_parms[slot] = parm;
    record.event_count = static_cast<std::uint8_t>(record.event_count + 1);
    // The count is back at 0 only after passing 255, so this counts full rounds of 256 events.
    if (record.event_count == 0) ++record.event_wraps;
}

// The state moves on by two steps even when queued values are used, so a replay leaves later
// random draws unchanged. Pitch takes from the queue before roll; with a single queued value the
// roll still comes from the second step.
GrenadeSpins draw_grenade_spins(std::deque<double>& replay, std::uint32_t& state) {
    const std::uint32_t s1 = lcg(state);
    const std::uint32_t s2 = lcg(s1);
    state = s2;
    GrenadeSpins out;
    if (!replay.empty()) {
        out.pitch = replay.front();
        replay.pop_front();
    } else {
        out.pitch = spin_of(s1, 720.0);
    }
    if (!replay.empty()) {
        out.roll = replay.front();
        replay.pop_front();
    } else {
        out.roll = spin_of(s2, 360.0);
    }
    return out;
}

math::Vec3 grenade_launch_angles(const math::Vec3& velocity) {
    const math::Vec3 angles = builtins::vector_to_angles_double(velocity);
    // Tilts the pitch and cuts it to a 16-bit angle, which also brings it into 0 to 360. A pitch
    // of 60 becomes -60, then -10922, then 54614 after the mask, and is returned as about 300.004
    // degrees.
    const std::int32_t word = saturate_i32((angles[0] - GRENADE_PITCH_TILT) * ANGLE_TO_SHORT);
    const auto pitch = static_cast<float>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(word) & 0xffffu));
    return {pitch * SHORT_TO_ANGLE, angles[1], 0.0f};
}

// Adds only the part of the thrower's movement that lies along the throw; sideways movement is
// dropped. A throw of (600.9, 0, 0) by someone moving at (100, 50, 0) gives (700, 0, 0), since the
// throw is truncated before the addition while the direction comes from the untruncated one.
math::Vec3 grenade_launch_velocity(std::uint8_t mode, const math::Vec3& throw_velocity,
                                   const math::Vec3& thrower_velocity) {
    const math::Vec3 truncated{std::trunc(throw_velocity[0]), std::trunc(throw_velocity[1]),
                               std::trunc(throw_velocity[2])};
    if (thrower_velocity == math::Vec3{0.0f, 0.0f, 0.0f}) return truncated;
    math::Vec3 direction{};
    if (mode != 0) {
        direction = math::unit_vec3_and_len(throw_velocity, true).unit;
    } else {
        // This mode takes the length in double precision and rounds each component to float once,
        // so its direction can differ in the last bits from the other branch.
        const double length = std::sqrt(double{throw_velocity[0]} * throw_velocity[0] +
                                        double{throw_velocity[1]} * throw_velocity[1] +
                                        double{throw_velocity[2]} * throw_velocity[2]);
        // A throw without length has no direction, and the division below would be by zero.
        if (length == 0.0) return truncated;
        for (std::size_t i = 0; i < 3; ++i) direction[i] = static_cast<float>(throw_velocity[i] / length);
    }
    const float along = thrower_velocity[0] * direction[0] + thrower_velocity[1] * direction[1] +
                        thrower_velocity[2] * direction[2];
    return {truncated[0] + along * direction[0], truncated[1] + along * direction[1],
            truncated[2] + along * direction[2]};
}

// Like the other two fill functions, this leaves record.entity to the caller; find_missile and the
// wire state both depend on it.
void fill_grenade_record(MissileRecord& record, const GrenadeRecordLaunch& launch, MissileListState& list,
                         std::uint32_t& random_state) {
    record.owner_entity = launch.thrower;
    record.type = MissileKind::Grenade;
    record.weapon = launch.weapon;
    record.launch_value = launch.launch_value;
    record.position = launch.start;
    record.pos = net::Trajectory{net::TrajectoryType::Gravity, launch.now, 0, launch.start, launch.velocity};
    const GrenadeSpins spins = draw_grenade_spins(list.grenade_spin_replay, random_state);
    // The spins turn pitch and roll only; the yaw keeps its launch value.
    record.apos = net::Trajectory{net::TrajectoryType::Linear, launch.now, 0, grenade_launch_angles(launch.velocity),
                                  {static_cast<float>(spins.pitch), 0.0f, static_cast<float>(spins.roll)}};
    // A fuse of zero or less selects the default, so a grenade never explodes in the moment it is
    // thrown.
    const std::int32_t fuse = launch.fuse < 1 ? DEFAULT_GRENADE_FUSE : launch.fuse;
    record.explode_time = static_cast<std::int32_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(launch.now) + fuse, FUSE_NEVER));
    record.last_think = launch.now;
    record.ground_entity = world::ENTITY_NUM_NONE;
    set_hold(record, 0, 2);
    record.flags = 0;
    record.variant_a = list.variant_a;
    record.variant_b = list.variant_b;
    record.projectile = false;
}

void fill_rocket_record(MissileRecord& record, const RocketRecordLaunch& launch, MissileListState& list) {
    record.owner_entity = launch.firer;
    record.attacker_override = launch.attacker_override;
    record.type = MissileKind::Rocket;
    record.weapon = launch.weapon;
    record.damage = launch.damage;
    record.fall_speed = launch.speed;
    record.explosion_kind = launch.explosion_kind;
    record.position = launch.start;
    math::Vec3 velocity{};
    // A queued velocity is used as it is. Otherwise each component is cut toward zero, so 0.6 *
    // 999 = 599.4 becomes 599.
    if (!list.rocket_aim_replay.empty()) {
        velocity = list.rocket_aim_replay.front();
        list.rocket_aim_replay.pop_front();
    } else {
        for (int i = 0; i < 3; ++i) velocity[i] = truncate_to_int(launch.direction[i] * launch.speed);
    }
    // Both the launch and the list's variant have to ask for gravity; otherwise the rocket flies
    // straight.
    const bool falls = launch.gravity && list.variant_a != 0;
    // The path starts 50 ms before now, so at launch it already runs ahead of the start point,
    // while record.position still holds that point.
    record.pos = net::Trajectory{falls ? net::TrajectoryType::Gravity : net::TrajectoryType::Linear,
                                 launch.now - ROCKET_LEAD_MS, 0, launch.start, velocity};
    // Takes the angles from the final velocity, after truncation or replay, so the rocket points
    // along its actual path.
    record.apos = net::Trajectory{net::TrajectoryType::Stationary, launch.now, 0,
                                  builtins::vector_to_angles_double(velocity), {}};
    record.explode_time = launch.now + (list.variant_a != 0 ? ROCKET_FUSE_VARIANT_A : ROCKET_FUSE);
    record.last_think = launch.now;
    record.ground_entity = world::ENTITY_NUM_NONE;
    set_hold(record, 0, 2);
    record.flags = ROCKET_EFLAGS;
    record.variant_a = list.variant_a;
    record.variant_b = list.variant_b;
    record.projectile = true;
}

// Parks the shell 1000 units above its origin, so a z of 200 becomes 1200. The trajectory is
// stationary, with the fall speed already stored as its downward velocity, and the explode time of
// FUSE_NEVER leaves it without a running fuse.
void fill_shell_record(MissileRecord& record, const ShellRecordLaunch& launch) {
    record.owner_entity = launch.owner;
    record.ownerless = launch.owner ? 0 : 1;
    record.type = launch.kind;
    record.drop_time = launch.drop_time;
    record.fall_speed = launch.fall_speed;
    record.explosion_kind = launch.explosion_kind;
    const math::Vec3 raised{launch.origin[0], launch.origin[1], launch.origin[2] + SHELL_HEIGHT};
    record.position = raised;
    record.pos = net::Trajectory{net::TrajectoryType::Stationary, 0, 0, raised, {0.0f, 0.0f, -launch.fall_speed}};
    record.apos = net::Trajectory{net::TrajectoryType::Stationary, 0, 0, {SHELL_PITCH, 0.0f, 0.0f}, {}};
    record.explode_time = FUSE_NEVER;
    record.ground_entity = world::ENTITY_NUM_WORLD;
    set_hold(record, 0, 2);
    record.flags = ROCKET_EFLAGS;
    // Fixed here because no list is passed in. A nonzero variant_a also makes the wire state carry
    // the explosion kind once the shell has exploded.
    record.variant_a = 1;
    record.variant_b = 1;
    record.projectile = false;
}

// A waiting shell is stationary too, so it has to be ruled out by its type.
bool missile_at_rest(const MissileRecord& m) {
    return m.exploded == 0 && m.type != MissileKind::WaitingShell &&
           m.pos.trType == net::TrajectoryType::Stationary;
}

// The handles may name entities that are not missiles; those are skipped, as are missiles without
// an owner or still moving.
void light_shot_missiles(std::vector<MissileRecord>& records, std::span<const entity::EntityHandle> reached,
                         std::int32_t now) {
    for (const entity::EntityHandle& hit : reached) {
        MissileRecord* m = find_missile(records, hit);
        if (m == nullptr || !m->owner_entity || !missile_at_rest(*m)) continue;
        // Drops the missile from where it lay with no velocity. As it is no longer at rest, a
        // repeated handle in the same list does not light it again.
        m->pos = net::Trajectory{net::TrajectoryType::Gravity, now, 0, m->position, {}};
        // Replaces the old explode time, whether that was sooner or later.
        m->explode_time = static_cast<std::int32_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(now) + SHOT_FUSE, FUSE_NEVER));
    }
}

// Writes all four ring slots whether used or not, in slot order rather than by age; the sequence
// number tells where the newest one is.
void write_entity_events(const MissileRecord& record, wire::NetfieldValues& values, net::NetFieldTable table) {
    wire::set_state_i32(values, table, "eventSequence", record.event_count);
    for (std::size_t i = 0; i < 4; ++i) {
        wire::set_state_i32(values, table, net::FieldName("events[{}]", i), static_cast<std::int32_t>(record.events[i]));
        wire::set_state_i32(values, table, net::FieldName("eventParms[{}]", i),
                            static_cast<std::int32_t>(record.event_parms[i]));
    }
}

wire::EntityStateRecord fill_missile_entity_state(const MissileRecord& record, const wire::WireProtocol& protocol) {
    const net::NetFieldTable table = protocol.entity;
    wire::EntityStateRecord out{wire::new_entity_values(protocol), record.entity.number};
    wire::NetfieldValues& v = out.values;
    // A lingering missile has exploded but keeps its missile type on the wire.
    const bool exploding = record.exploded != 0 && record.lingering == 0;
    wire::set_state_i32(v, table, "eType", exploding ? 0 : static_cast<std::int32_t>(MISSILE_ETYPE));
    std::uint32_t eflags = record.flags;
    // Places the explosion flags from bit 8 upward, above the low byte of the record's flags; a
    // value of 1 sets 256.
    if (exploding) eflags |= static_cast<std::uint32_t>(record.explode_eflags) << 8;
    wire::set_state_i32(v, table, "eFlags", static_cast<std::int32_t>(eflags));
    wire::set_state_i32(v, table, "weapon", record.weapon);
    wire::set_state_i32(v, table, "surfType", static_cast<std::int32_t>(record.surf_type));
    // Tests exploded alone, so a lingering missile sends its explosion kind as well.
    if (record.exploded != 0 && record.variant_a != 0) {
        wire::set_state_i32(v, table, "_union.scale", static_cast<std::int32_t>(record.explosion_kind));
    }
    wire::set_state_i32(v, table, "groundEntityNum", static_cast<std::int32_t>(record.ground_entity));
    write_entity_events(record, v, table);
    net::write_trajectory_fields(record.pos, v, table, "pos");
    net::write_trajectory_fields(record.apos, v, table, "apos");
    return out;
}

// Shells still waiting to drop are left out, so the result can be shorter than the records; the
// rest keep their order.
std::vector<wire::EntityStateRecord> collect_missile_states(std::span<const MissileRecord> records,
                                                            const wire::WireProtocol& protocol) {
    std::vector<wire::EntityStateRecord> out;
    for (const MissileRecord& m : records) {
        if (m.type == MissileKind::WaitingShell) continue;
        out.push_back(fill_missile_entity_state(m, protocol));
    }
    return out;
}

}  // namespace brov::game::combat
