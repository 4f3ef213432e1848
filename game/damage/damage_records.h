#pragma once
// What the damage routing reads of a hit and of the missiles in flight.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "game/entity/table.h"
#include "game/temp_entity/temp_entity_event.h"
#include "math/vec3.h"
#include "net/trajectory.h"
#include "world/entity_numbers.h"

namespace brov::game::damage {

// One hit as its caller describes it; the script callbacks' six arguments
// are built from it.
struct DamageDetails {
    std::string means_of_death;
    std::int32_t damage = 0;
    math::Vec3 point{};
    math::Vec3 direction{};
    std::optional<entity::EntityHandle> inflictor;
    std::int32_t damage_flags = 0;
    std::string hit_location;
};

// A missile's flight: kind, start time (ms), base and velocity, and the
// value its launcher hands on.
// A missile record's kind.
enum class MissileKind : std::uint8_t { Rocket = 0, WaitingShell = 1, Grenade = 2 };

struct MissileTrajectory {
    std::uint32_t kind = 0;
    std::int32_t start_time = 0;
    math::Vec3 base{};
    math::Vec3 velocity{};
    std::int32_t value = 0;
    friend bool operator==(const MissileTrajectory&, const MissileTrajectory&) = default;
};

// A missile of the game host's missile list: a grenade, rocket or artillery
// shell and its flight (game/combat/missile and missile_flight).
struct MissileRecord {
    entity::EntityHandle entity;
    // A shell waits to fall until its drop time, then flies as a rocket.
    MissileKind type = MissileKind::Grenade;

    // The current position.
    math::Vec3 position{};
    // The fuse time: the level time (ms) at which the fuse goes off;
    // 2147483647 never.
    std::int32_t explode_time = 0;
    // `script::kind_code_for_name` of the weapon's explosion text.
    std::uint32_t explosion_kind = 0;
    // The entity flags word sent while the missile flies; bit 0x10: the fuse
    // is held.
    std::uint32_t flags = 0;
    // The fuse time the hold keeps, and its bytes: the hold is active while
    // the first is set; the third is the owner pass (2 the owner is never
    // hit, 1 passed while the hold lasts, 0 it can be hit).
    std::int32_t held_fuse_time = 0;
    std::array<std::uint8_t, 3> held_fuse_bytes{0, 0, 2};
    // A shell's owner (tag, operand), flag, trajectory, parm and launch time.
    std::uint64_t owner_tag = 0;
    std::uint64_t owner = 0;
    std::uint8_t shell_flag = 0;
    std::optional<MissileTrajectory> trajectory = std::nullopt;
    std::int32_t parm = 0;
    std::int32_t launch_time = 0;

    // The flight's own state.
    std::optional<entity::EntityHandle> owner_entity;
    // The water-entry splash of the last step, for the list's queue.
    std::optional<temp_entity::TempEntityEvent> pending_event;
    std::uint32_t exploded = 0;
    // Level time of the explosion.
    std::int32_t exploded_time = 0;
    std::uint32_t lingering = 0;
    std::int32_t linger_end = 0;
    // The ring of the last four entity events.
    std::array<std::uint32_t, 4> events{};
    std::array<std::uint32_t, 4> event_parms{};
    std::uint8_t event_count = 0;
    std::int32_t event_wraps = 0;
    // A waiting shell (`type` 1) falls from this level time.
    std::int32_t drop_time = 0;
    std::optional<entity::EntityHandle> attacker_override;
    float fall_speed = 0.0f;
    std::int32_t damage = 0;
    std::int32_t launch_value = 0;
    net::Trajectory pos;
    net::Trajectory apos;
    std::int32_t last_think = 0;
    // 20: water.
    std::uint32_t surf_type = 0;
    // 1022 the world, 1023 none.
    std::uint32_t ground_entity = world::ENTITY_NUM_NONE;
    bool ownerless = false;
    std::uint8_t explode_eflags = 0;
    std::uint8_t variant_a = 0;
    std::uint8_t variant_b = 0;
    // Set: impacts are MOD_PROJECTILE.
    bool projectile = false;
    std::uint8_t weapon = 0;
    // The entity pass's own marks (bit 0x20: it struck a UO vehicle); never
    // part of the entity state.
    std::uint8_t pass_flags = 0;
};

// The rest of the level's missile list beside its records.
struct MissileListState {
    // Temp events of the flights, emitted by the entity pass after the think.
    std::vector<temp_entity::TempEntityEvent> pending_events;
    // Recorded grenade spins and rocket velocities used before the random
    // source.
    std::deque<double> grenade_spin_replay;
    std::deque<math::Vec3> rocket_aim_replay;
    // Copied into each new grenade or rocket.
    std::uint8_t variant_a = 0;
    std::uint8_t variant_b = 0;
};

}  // namespace brov::game::damage
