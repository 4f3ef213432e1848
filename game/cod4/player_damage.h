#pragma once
// Every CoD4 hit on a player ends here, whatever caused it: the victim must
// be a playing, connected client with a live entity, the damage is scaled by
// the struck body part for bullet weapons, and the hit goes to the
// gametype's `CodeCallback_PlayerDamage` (whose `finishplayerdamage` decides
// the outcome) before the frame's player damage effects run. Main thread
// only.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/cod4/level.h"
#include "game/entity/table.h"
#include "game/script/damage.h"
#include "game/script/load.h"
#include "math/vec3.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {

// The attacker number that means no attacker.
inline constexpr std::uint32_t NO_ATTACKER_COD4 = world::ENTITY_NUM_NONE;

// The hit a damage call describes. `weapon` is an index of the weapon list
// and its cache (0 none); `hit_location` a `HitLocation` index, 18 and
// above naming "gun".
struct PlayerHitCod4 {
    std::uint32_t victim = 0;
    std::uint32_t attacker = NO_ATTACKER_COD4;
    std::optional<entity::EntityHandle> inflictor;
    std::uint32_t weapon = 0;
    std::int32_t damage = 0;
    std::int32_t damage_flags = 0;
    std::string means_of_death;
    math::Vec3 direction{};
    math::Vec3 point{};
    std::uint32_t hit_location = 0;
};

// What the callback start is handed, one per call.
struct PlayerDamageRecordCod4 {
    std::string weapon;
    std::uint32_t attacker = NO_ATTACKER_COD4;
    bool no_attacker = true;
    std::optional<entity::EntityHandle> inflictor;
    std::uint32_t victim = 0;
    std::int32_t damage = 0;
    std::int32_t damage_flags = 0;
    std::string means_of_death;
    std::string hit_location;
    math::Vec3 point{};
    // Unit length, or zero for a zero or non-finite one.
    math::Vec3 direction{};
};

// The damage after the location scaling: "MOD_MELEE" unscaled; a weapon
// that is no bullet weapon (or a turret, or one without a cached
// definition) 0 on "gun" and 1 elsewhere; a bullet weapon its `loc...`
// multiplier, 1 past the 19 locations. The product is truncated, clamped to
// 32 bits (NaN 0) and raised to at least 1.
std::int32_t location_scaled_damage_cod4(const HostState& cod4, const PlayerHitCod4& hit);

// The record of an accepted hit; `damage` is taken as given.
PlayerDamageRecordCod4 player_damage_record_cod4(const HostState& cod4, const PlayerHitCod4& hit);

// The record as the shared callback start takes it; the start adds the
// host's damage time offset (`callback_values.lag_ms`) as the callback's
// last argument.
script::PlayerDamageEvent player_damage_event_cod4(const PlayerDamageRecordCod4& record);

// Drops the hit silently for a spectator, a dead player, a client not in
// the game, one without a player state, a slot without a live client entity
// or damage below 1; else scales it, starts the callback and then runs the
// steps' player damage effects.
void damage_player_cod4(script::Level& level, LevelFrameStepsCod4& steps, const PlayerHitCod4& hit);

}  // namespace brov::game::cod4
