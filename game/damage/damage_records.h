#pragma once
// What the damage routing reads of a hit and of the missiles in flight.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "game/entity/table.h"
#include "math/vec3.h"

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
struct MissileTrajectory {
    std::uint32_t kind = 0;
    std::int32_t start_time = 0;
    math::Vec3 base{};
    math::Vec3 velocity{};
    std::int32_t value = 0;
    friend bool operator==(const MissileTrajectory&, const MissileTrajectory&) = default;
};

// A missile of the game host's missile list; the missile code owns the rest
// of its state.
struct MissileRecord {
    entity::EntityHandle entity;
    // 2: no missile type.
    std::uint8_t type = 2;
    // 1: damage sets the missile off.
    std::uint8_t damage_fuse = 0;
    // Must be 0 for the fuse to work.
    std::uint32_t fuse_guard = 0;
    // Cleared when the fuse is lit.
    std::uint32_t fuse_word = 0;
    // Level time at which the missile's think acts.
    std::int32_t think_time = 0;

    // What a grenade throw and an artillery shell write for the missile
    // code.
    math::Vec3 position{};
    std::int32_t explode_time = 0;
    // `script::kind_code_for_name` of the weapon's explosion text.
    std::uint32_t explosion_kind = 0;
    // Bit 0x10: the fuse is held.
    std::uint8_t flags = 0;
    // The explode time the hold keeps, and its bytes; empty while the third
    // byte holds 2.
    std::int32_t held_fuse_time = 0;
    std::array<std::uint8_t, 3> held_fuse_bytes{0, 0, 2};
    // A shell's owner (tag, operand), flag, trajectory, parm and launch time.
    std::uint64_t owner_tag = 0;
    std::uint64_t owner = 0;
    std::uint8_t shell_flag = 0;
    std::optional<MissileTrajectory> trajectory = std::nullopt;
    std::int32_t parm = 0;
    std::int32_t launch_time = 0;
};

}  // namespace brov::game::damage
