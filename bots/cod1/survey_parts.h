#pragma once
// The pure parts of a CoD1/UO bot's survey of the frame: the level's weapon
// table read by index and mask, the launcher a bot fires, and whether a
// player box standing on a point meets one of the level's hazard volumes.
// Functions of their arguments only.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "bots/self_view.h"
#include "game/level/level_world.h"
#include "game/weapon/weapon_def.h"
#include "math/vec3.h"

namespace brov::bots::cod1 {

using WeaponSpan = std::span<const std::optional<game::weapon::WeaponDef>>;

// The weapon of `index`; null past the table or for an empty entry.
inline const game::weapon::WeaponDef* weapon_entry(WeaponSpan weapons, std::uint64_t index) {
    if (index >= weapons.size() || !weapons[index]) return nullptr;
    return &*weapons[index];
}

// The first weapon of `mask` (indexes 1 to 63) that has an entry and
// passes `test`; `NO_WEAPON_CHOICE` (64) when none does.
template <typename Test>
std::uint8_t first_weapon(std::uint64_t mask, WeaponSpan weapons, Test&& test) {
    for (std::uint32_t i = 1; i < 64; ++i) {
        if (((mask >> i) & 1u) == 0) continue;
        const game::weapon::WeaponDef* def = weapon_entry(weapons, i);
        if (def != nullptr && test(*def)) return static_cast<std::uint8_t>(i);
    }
    return NO_WEAPON_CHOICE;
}

// Whether a player box (30 × 30 × 70) standing on `point` overlaps one of
// the volumes; a volume without planes holds every point.
bool box_touches_hazard(std::span<const game::level::BrushPlanes> volumes, const math::Vec3& point);

// The launcher to fire: the current weapon when it is in `mask` and a
// "rocketlauncher", else the first such weapon of the mask; (false, 64)
// without one.
std::pair<bool, std::uint8_t> pick_launcher(std::uint32_t current, std::uint64_t mask, WeaponSpan weapons);

}  // namespace brov::bots::cod1
