#pragma once
// The level's missile list as the launchers fill it and the snapshots send
// it: how a grenade, a rocket and an artillery shell start their flight
// (trajectories, fuse, spins, the list's variant flags), the ring of the
// last four entity events a missile carries, and the entity state of a
// missile. The flight itself is missile_flight. Main thread only.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "game/damage/damage_records.h"
#include "game/entity/table.h"
#include "game/wire/entity_state.h"
#include "game/wire/wire_protocol.h"
#include "math/vec3.h"
#include "world/entity_numbers.h"

namespace brov::game::combat {

using damage::MissileKind;
using damage::MissileListState;
using damage::MissileRecord;

inline constexpr std::int32_t FUSE_NEVER = 2147483647;
inline constexpr std::int32_t DEFAULT_GRENADE_FUSE = 2500;
inline constexpr std::uint32_t MISSILE_ETYPE = 4;
// The entity flags of a flying rocket or shell.
inline constexpr std::uint32_t ROCKET_EFLAGS = 0x10000;

// The hold bytes of the record.
inline bool hold_active(const MissileRecord& m) { return m.held_fuse_bytes[0] != 0; }
inline std::uint8_t owner_pass(const MissileRecord& m) { return m.held_fuse_bytes[2]; }
inline void set_hold(MissileRecord& m, std::uint8_t active, std::uint8_t pass) {
    m.held_fuse_bytes[0] = active;
    m.held_fuse_bytes[2] = pass;
}

// A hit on a missile whose held fuse damage can set off (a grenade that
// takes damage, before it went off): the fuse is spent, the held time is
// dropped and the fuse comes at `level_time` + 100, where the flight ends
// the hold and the missile goes off. False, with nothing changed, for any
// other missile; a second hit finds the fuse spent.
bool light_damage_fuse(MissileRecord& m, std::int32_t level_time);

// The record of the entity (linear search); null when it has none.
MissileRecord* find_missile(std::vector<MissileRecord>& records, entity::EntityHandle entity);
const MissileRecord* find_missile(std::span<const MissileRecord> records, entity::EntityHandle entity);

// Adds an event to the record's ring: the slot after the last, the count
// wrapping at 256 (counted in `event_wraps`).
void add_missile_event(MissileRecord& record, std::uint32_t event, std::uint32_t parm);

// A grenade's two spin rates (degrees per second about pitch and roll):
// from the replay queue while it holds values, else from the level's 32-bit
// generator state, which advances two steps on every launch either way.
struct GrenadeSpins {
    double pitch = 0.0;
    double roll = 0.0;
};
GrenadeSpins draw_grenade_spins(std::deque<double>& replay, std::uint32_t& state);

// The starting angles of a grenade thrown with `velocity`: the direction's
// yaw and its pitch less 120, quantised to 16 bits; roll 0.
math::Vec3 grenade_launch_angles(const math::Vec3& velocity);

// The launch velocity of a thrown grenade (the game's launch and the
// bots' flight forecast alike): each component of `throw_velocity`
// truncated toward zero, plus `thrower_velocity` projected on the throw
// direction. A non-zero `mode` takes the direction from the game's vector
// normalisation, zero divides by the length in doubles; a zero throw has
// no direction and adds nothing.
math::Vec3 grenade_launch_velocity(std::uint8_t mode, const math::Vec3& throw_velocity,
                                   const math::Vec3& thrower_velocity);

struct GrenadeRecordLaunch {
    std::optional<entity::EntityHandle> thrower;
    std::uint8_t weapon = 0;
    std::int32_t launch_value = 0;
    math::Vec3 start{};
    math::Vec3 velocity{};
    // ms; below 1 means 2500.
    std::int32_t fuse = 0;
    std::int32_t now = 0;
};
// Fills a new grenade record (its entity already set).
void fill_grenade_record(MissileRecord& record, const GrenadeRecordLaunch& launch, MissileListState& list,
                         std::uint32_t& random_state);

struct RocketRecordLaunch {
    std::optional<entity::EntityHandle> firer;
    std::optional<entity::EntityHandle> attacker_override;
    std::uint8_t weapon = 0;
    math::Vec3 start{};
    math::Vec3 direction{};
    float speed = 0.0f;
    std::int32_t damage = 0;
    // Falls under gravity when the list's variant A is set too.
    bool gravity = false;
    std::uint32_t explosion_kind = 0;
    std::int32_t now = 0;
};
void fill_rocket_record(MissileRecord& record, const RocketRecordLaunch& launch, MissileListState& list);

struct ShellRecordLaunch {
    std::optional<entity::EntityHandle> owner;
    // The launcher's kind, normally a shell waiting to fall.
    MissileKind kind = MissileKind::WaitingShell;
    math::Vec3 origin{};
    float fall_speed = 0.0f;
    std::int32_t drop_time = 0;
    std::uint32_t explosion_kind = 0;
};
// The shell waits 1000 units above `origin`.
void fill_shell_record(MissileRecord& record, const ShellRecordLaunch& launch);

// A missile's own box about its position, as blasts and bullets meet it.
inline constexpr math::Vec3 MISSILE_BOX_MINS{-6.0f, -6.0f, 0.0f};
inline constexpr math::Vec3 MISSILE_BOX_MAXS{6.0f, 6.0f, 6.0f};

// Whether the missile lies at rest: it came to a stop (its position
// trajectory stationary) and is neither a shell waiting to fall nor gone
// off.
bool missile_at_rest(const MissileRecord& m);

// A shot that reached a missile with an owner lying at rest sets it moving
// again, from where it lies and with no speed, as a missile whose support
// went (so a second shot of the same moment finds it no longer at rest),
// and lights its fuse to go off `SHOT_FUSE` ms from `now`. Handles that
// name no record, or a record of another generation, are passed over.
inline constexpr std::int32_t SHOT_FUSE = 50;
void light_shot_missiles(std::vector<MissileRecord>& records, std::span<const entity::EntityHandle> reached,
                         std::int32_t now);

// Writes "eventSequence", "events[0..3]" and "eventParms[0..3]".
void write_entity_events(const MissileRecord& record, wire::NetfieldValues& values, net::NetFieldTable table);

// The missile's entity state on zeroed values of the protocol's table.
wire::EntityStateRecord fill_missile_entity_state(const MissileRecord& record, const wire::WireProtocol& protocol);

// The states of every record whose kind is not a waiting shell, in list
// order.
std::vector<wire::EntityStateRecord> collect_missile_states(std::span<const MissileRecord> records,
                                                            const wire::WireProtocol& protocol);

}  // namespace brov::game::combat
