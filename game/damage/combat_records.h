#pragma once
// What the shared combat builtins leave on the game host: the player damage
// the game frame still has to apply, the explosions of the frame, the radius
// damage walks, the missiles in flight and the entities that take damage. A
// walk cannot deal its damage in one loop because a player's damage goes
// through the gametype's damage callback, a script thread that may itself
// start another radius damage; so each walk keeps its remaining targets and
// the walks nest as a stack, the newest on top.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/damage/damage_records.h"
#include "game/entity/table.h"
#include "math/vec3.h"

namespace brov::game::host {
class GameHost;
}

namespace brov::game::damage {

// One applied player damage, for the game frame.
struct DamageRecord {
    std::uint32_t victim = 0;
    bool attacker_is_player = false;
    // Meaningful only when `attacker_is_player`.
    std::uint32_t attacker_client = 0;
    std::int32_t damage = 0;
    math::Vec3 point{};
    math::Vec3 direction{};
    // Whole degrees.
    std::int32_t yaw = 0;
    bool knockback = false;
    bool killed = false;
    friend bool operator==(const DamageRecord&, const DamageRecord&) = default;
};

// One explosion of the frame.
struct ExplosionRecord {
    math::Vec3 origin{};
    bool attacker_is_player = false;
    std::uint32_t attacker_client = 0;
};

struct RadiusDamageRequest {
    std::string weapon = "none";
    std::string means_of_death = "MOD_EXPLOSIVE";
    math::Vec3 origin{};
    // Never below 1.
    float range = 1.0f;
    float max_damage = 0.0f;
    float min_damage = 0.0f;
};

struct RadiusDamageWalk {
    RadiusDamageRequest request;
    // Front first.
    std::vector<entity::EntityHandle> targets;
    std::size_t next = 0;
    std::optional<entity::EntityHandle> attacker;
    std::optional<entity::EntityHandle> inflictor;
};

struct CombatState {
    std::vector<DamageRecord> damage_records;
    std::vector<ExplosionRecord> explosions;
    // Set by the scripts; copied into `skip_players` when a walk starts.
    bool ignore_radius_damage = false;
    // Cleared when any walk ends, for every walk still running.
    bool skip_players = false;
    std::vector<RadiusDamageWalk> walks;
    std::vector<MissileRecord> missiles;
    MissileListState missile_list;
    // Entities made damageable by `settakedamage`, by packed handle.
    std::set<std::uint64_t> damageable;
};

// The combat state of the host's level.
CombatState& combat_state(host::GameHost& host);

}  // namespace brov::game::damage
