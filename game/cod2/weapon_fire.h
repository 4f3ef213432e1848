#pragma once
// One CoD2 weapon fire: the checks of the shooter, the eye and axis every
// shot leaves along, the spread of the moment, and by weapon type the
// bullets (with the antilag rewind around them), a grenade throw or a
// rocket. No ammunition is taken and no event queued here: the move that
// made the fire event did that. Main thread only.

#include <cstdint>
#include <optional>

#include "game/cod2/combat_host.h"
#include "math/x87.h"

namespace brov::game::cod2 {

struct FireView {
    math::Axis axis{};
    math::Vec3 eye{};
};

// The bobbed, leaned eye of a player, never less than 8 units above its
// origin.
math::Vec3 cod2_leaned_eye(const Cod2PlayerState& ps, std::int32_t level_time);

// The axis of the weapon angles (roll from the view) and the eye; none for
// a slot out of range or empty.
std::optional<FireView> cod2_fire_view(Cod2CombatHost& host, std::uint64_t client);

// The spread in degrees for a view height, aim fraction and aim spread scale
// (0 to 255). The stance factor is not clamped.
float cod2_weapon_spread(float view_height, float pos_frac, float aim_spread_scale, const Cod2WeaponRecord& weapon);

// The fire event of client `client` at `shot_time`: nothing for a slot out
// of range or empty, a player on a turret, or a weapon without a record.
void cod2_client_fire_weapon(Cod2CombatHost& host, std::uint64_t client, std::int32_t shot_time);

// The bullets of one fire from `muzzle` along the axis; `attacker` is also
// the pass number of the traces. The players in play are rewound for the
// shots and put back on every exit.
void cod2_fire_weapon(Cod2CombatHost& host, std::uint64_t attacker, std::uint32_t shooter,
                      const Cod2WeaponRecord& weapon, std::uint8_t weapon_index, const math::Axis& axis,
                      const math::Vec3& muzzle, float spread, std::int32_t shot_time);

}  // namespace brov::game::cod2
