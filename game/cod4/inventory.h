#pragma once
// A CoD4 player's weapons and ammunition: owned weapons as a 128-bit set,
// rounds in shared pools named by each weapon's ammo and clip names, and the
// rules for giving and taking weapons, start ammo, added ammo and the most
// a pool may hold. The weapon list is the level's indexed list (row 0 no
// weapon). A pool or alternate index of 128 or more reaching a 128-array is
// an internal error. Main thread only.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "game/cod4/weapon_asset.h"

namespace brov::game::cod4 {

inline constexpr std::size_t INVENTORY_SLOTS_COD4 = 128;

// The player state carries the first `AMMO_SLOTS` reserve pools; the rest
// stay here.
struct WeaponInventoryCod4 {
    // Rounds in reserve by ammo pool, and in the clip by clip pool.
    std::array<std::int32_t, INVENTORY_SLOTS_COD4> ammo{};
    std::array<std::int32_t, INVENTORY_SLOTS_COD4> ammoclip{};
    std::array<std::uint8_t, INVENTORY_SLOTS_COD4> weapon_models{};
    // Bit i of word i / 32 is weapon i.
    std::array<std::uint32_t, 4> weapons{};
    std::array<std::uint32_t, 4> weaponold{};
    std::uint64_t weapon = 0;
    std::uint64_t offHandIndex = 0;
};

// Whether weapon `w` (below 128) is owned; false for 128 and above.
bool owns_weapon_cod4(const WeaponInventoryCod4& inv, std::uint64_t w);

enum class AlternateChainMode {
    // The weapon, then each next alternate while it is owned.
    OwnedFromStart,
    // The alternates after the weapon while they are not owned.
    MissingAlternates,
};
// The weapon indexes along the alternate links from `first`, stopping at 0,
// at an index already visited, or by the mode's ownership rule.
std::vector<std::uint64_t> alternate_chain_cod4(std::span<const WeaponDefCod4> list, const WeaponInventoryCod4& inv,
                                                std::uint64_t first, AlternateChainMode mode);

// 0 given, 1 given and made the offhand weapon, 2 refused (weapon 0, past
// the list, class 7 or 8, or already owned).
std::int32_t give_weapon_cod4(WeaponInventoryCod4& inv, std::span<const WeaponDefCod4> list, std::uint64_t w,
                              std::uint8_t model);

// Clears the weapon and its owned alternates, keeping what the other
// weapons on its pool may hold and emptying the alternates' pools.
void take_weapon_cod4(WeaponInventoryCod4& inv, std::span<const WeaponDefCod4> list, std::uint64_t w);

// Tops the weapon and its owned alternates up to their start ammo.
void give_start_ammo_cod4(WeaponInventoryCod4& inv, std::span<const WeaponDefCod4> list, std::uint64_t w,
                          bool stock_only);

// Adds `amount` to the weapon's pool, fills the clip when asked (a clipOnly
// weapon always), caps the pool; gives the clip count before its final cap.
std::int32_t add_ammo_cod4(WeaponInventoryCod4& inv, std::span<const WeaponDefCod4> list, std::uint64_t w,
                           std::int32_t amount, bool fill_clip);

// The most the weapon's pool may hold; 0 for weapon 0 or past the list.
std::int32_t max_ammo_cod4(const WeaponInventoryCod4& inv, std::span<const WeaponDefCod4> list, std::uint64_t w);

}  // namespace brov::game::cod4
