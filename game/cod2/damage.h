#pragma once
// The CoD2 damage path of a player: the hit location's multiplier, the
// damage record and the gametype's damage callback, and the outcomes the
// finish builtin queued (last attacker, knockback, damage feedback, death
// with its animation and the cooked grenade dropped). Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>

#include "game/cod2/combat_host.h"

namespace brov::game::cod2 {

inline constexpr std::size_t PENDING_DAMAGE_RECORDS = 32;

// Hurts client `target`: nothing unless it plays (pm_type 3 or less), takes
// damage and is in neither noclip nor ufo, or when the scaled damage is 0
// or less. `attacker` 1023 is none.
void cod2_damage_player(Cod2CombatHost& host, std::uint64_t target, std::uint64_t attacker,
                        std::optional<std::uint64_t> inflictor, std::uint8_t weapon_index, const math::Vec3& point,
                        std::optional<math::Vec3> direction, std::int32_t damage, std::int32_t damage_flags,
                        std::string_view means_of_death, std::uint32_t hit_location, std::int32_t lag);

// Applies the queued damage outcomes in order; every other entry goes back
// behind what was queued meanwhile.
void apply_player_damage_ops(Cod2CombatHost& host);

// Pushes the player by the damage: less when ducked or prone, never on a
// turret, and starts a knockback time when none runs.
void apply_knockback(Cod2PlayerState& ps, std::int32_t damage, const math::Vec3& direction, float strength);

// `g_knockback` as a float; 1000 when missing or empty.
float knockback_strength(const Cod2CombatHost& host);

}  // namespace brov::game::cod2
