/*
 * Keeps a player's weapon inventory: which weapons are owned, and how rounds are split between
 * clips and reserve stock. Ownership is one bit per weapon index, while rounds are stored under
 * the definition's `ammo_index` and `clip_index`, so weapons naming the same index share them.
 * Giving a weapon adds no rounds; `give_start_ammo_cod4` does that afterwards for the weapon and
 * its owned alternates, through `add_ammo_cod4`. The definition list is only read, and index 0
 * stands for no weapon.
 */
#include "game/cod4/inventory.h"

#include <algorithm>

#include "base/internal_error.h"

namespace brov::game::cod4 {

namespace {

constexpr std::uint32_t CLASS_TURRET = 7;
constexpr std::uint32_t CLASS_NON_PLAYER = 8;
constexpr std::uint32_t CLASS_ITEM = 9;

// Weapon 40, for example, is bit 8 of word 1.
void set_bit(std::array<std::uint32_t, 4>& set, std::uint64_t w, bool on) {
    std::uint32_t& word = brov::at(set, static_cast<std::size_t>(w / 32));
    const std::uint32_t mask = 1u << (w % 32);
    word = on ? (word | mask) : (word & ~mask);
}

// The reference is to the whole pool's stock, so a change made for one weapon is seen by each
// weapon with the same `ammo_index`.
std::int32_t& stock_of(WeaponInventoryCod4& inv, const WeaponDefCod4& def) {
    return brov::at(inv.ammo, static_cast<std::size_t>(def.ammo_index));
}
std::int32_t& clip_of(WeaponInventoryCod4& inv, const WeaponDefCod4& def) {
    return brov::at(inv.ammoclip, static_cast<std::size_t>(def.clip_index));
}

std::int32_t i32_of(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// The owned weapons 1..list length − 1, below 128, on `pool`, `skip` left
// out (128 or more leaves none out).
template <typename F>
void each_owned_on_pool(const WeaponInventoryCod4& inv, std::span<const WeaponDefCod4> list, std::uint64_t pool,
                        std::uint64_t skip, std::size_t from, F&& f) {
    const std::size_t end = std::min(list.size(), INVENTORY_SLOTS_COD4);
    for (std::size_t y = from; y < end; ++y) {
        if (y == skip || !owns_weapon_cod4(inv, y) || list[y].ammo_index != pool) continue;
        // The callback returns false to end the walk early, as `take_weapon_cod4` does at the
        // first shared cap.
        if (!f(list[y], y)) return;
    }
}

// The pool cap: the shared cap, else the sum over owned weapons on the pool
// of their shared cap or `maxAmmo`.
std::int32_t pool_cap(const WeaponInventoryCod4& inv, std::span<const WeaponDefCod4> list, const WeaponDefCod4& def) {
    if (def.has_shared_ammo_cap) return i32_of(def.shared_ammo_cap);
    // Summed in 64 bits so that several large `max_ammo` values cannot overflow before the clamp.
    std::int64_t sum = 0;
    each_owned_on_pool(inv, list, def.ammo_index, INVENTORY_SLOTS_COD4, 1, [&](const WeaponDefCod4& y, std::size_t) {
        sum += y.has_shared_ammo_cap ? i32_of(y.shared_ammo_cap) : i32_of(y.max_ammo);
        return true;
    });
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Moves as much as fits and is in stock: size 30, clip 10 and stock 15 end at 25 and 0. An
// overfull clip makes `moved` negative, so clip 35 of 30 returns 5 rounds to stock.
void move_into_clip(WeaponInventoryCod4& inv, const WeaponDefCod4& def) {
    std::int32_t& stock = stock_of(inv, def);
    std::int32_t& clip = clip_of(inv, def);
    const std::int32_t moved = std::min(i32_of(def.clip_size) - clip, stock);
    clip += moved;
    stock -= moved;
}

}  // namespace

bool owns_weapon_cod4(const WeaponInventoryCod4& inv, std::uint64_t w) {
    // Callers pass alternate indices straight from definitions, so this bound keeps the array read
    // in range.
    if (w >= INVENTORY_SLOTS_COD4) return false;
    return (inv.weapons[w / 32] >> (w % 32) & 1u) != 0;
}

// Follows `alt_weapon_index` until it is 0, repeats or meets a weapon of the wrong ownership.
// `OwnedFromStart` includes `first`, without testing that it is owned, and then owned alternates;
// the other mode leaves `first` out and collects unowned ones.
std::vector<std::uint64_t> alternate_chain_cod4(std::span<const WeaponDefCod4> list, const WeaponInventoryCod4& inv,
                                                std::uint64_t first, AlternateChainMode mode) {
    std::vector<std::uint64_t> chain;
    std::vector<std::uint64_t> visited{first};
    if (mode == AlternateChainMode::OwnedFromStart) chain.push_back(first);
    std::uint64_t at = first;
    while (at < list.size()) {
        const std::uint64_t next = list[at].alt_weapon_index;
        // Two weapons may name each other as alternates; without the visited list, 5 to 6 to 5
        // would never end.
        if (next == 0 || std::find(visited.begin(), visited.end(), next) != visited.end()) break;
        const bool owned = owns_weapon_cod4(inv, next);
        if (owned != (mode == AlternateChainMode::OwnedFromStart)) break;
        chain.push_back(next);
        visited.push_back(next);
        at = next;
    }
    return chain;
}

// Returns 2 when nothing was given, including for a weapon already owned, 1 when the weapon also
// became the current offhand, and 0 otherwise.
std::int32_t give_weapon_cod4(WeaponInventoryCod4& inv, std::span<const WeaponDefCod4> list, std::uint64_t w,
                              std::uint8_t model) {
    if (w == 0 || w >= list.size() || w >= INVENTORY_SLOTS_COD4) return 2;
    const WeaponDefCod4& def = list[w];
    if (def.weapon_class == CLASS_TURRET || def.weapon_class == CLASS_NON_PLAYER || owns_weapon_cod4(inv, w)) return 2;
    set_bit(inv.weapons, w, true);
    set_bit(inv.weaponold, w, false);
    inv.weapon_models[w] = model;
    if (def.weapon_class == CLASS_ITEM) return 0;
    if (def.offhand_class == 0) {
        // The chain is complete before the loop sets its first bit, so the new ownership cannot
        // cut it short.
        for (const std::uint64_t alt : alternate_chain_cod4(list, inv, w, AlternateChainMode::MissingAlternates)) {
            set_bit(inv.weapons, alt, true);
            brov::at(inv.weapon_models, static_cast<std::size_t>(alt)) = model;
        }
        return 0;
    }
    // An offhand already selected is kept; the new weapon is owned all the same.
    if (inv.offHandIndex != 0) return 0;
    inv.offHandIndex = w;
    return 1;
}

void take_weapon_cod4(WeaponInventoryCod4& inv, std::span<const WeaponDefCod4> list, std::uint64_t w) {
    if (w >= INVENTORY_SLOTS_COD4 || !owns_weapon_cod4(inv, w)) return;
    // No definition means no ammunition indices, so only the ownership bit can be cleared.
    if (w == 0 || w >= list.size()) {
        set_bit(inv.weapons, w, false);
    } else {
        const WeaponDefCod4& def = list[w];
        std::int64_t keep = 0;
        if (def.has_shared_ammo_cap) {
            keep = i32_of(def.shared_ammo_cap);
        } else if (def.clip_only) {
            keep = i32_of(def.clip_size);
        } else {
            // Weapon `w` still has its bit here and must be skipped, or its own maximum would
            // count towards what the remaining weapons may keep.
            each_owned_on_pool(inv, list, def.ammo_index, w, 1, [&](const WeaponDefCod4& y, std::size_t) {
                if (y.has_shared_ammo_cap) {
                    keep = i32_of(y.shared_ammo_cap);
                    return false;
                }
                keep += i32_of(y.max_ammo);
                return true;
            });
        }
        set_bit(inv.weapons, w, false);
        std::int32_t& stock = stock_of(inv, def);
        // If the other owners of the pool allow 60, a stock of 90 drops to 60. With no other owner
        // `keep` is 0 and the stock is emptied.
        stock = keep != 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(keep, stock)) : 0;
        clip_of(inv, def) = 0;
        std::uint64_t alt = def.alt_weapon_index;
        // Each bit is cleared before moving on, so alternates that point back to a weapon already
        // taken end the loop.
        while (alt >= 1 && alt < INVENTORY_SLOTS_COD4 && owns_weapon_cod4(inv, alt)) {
            set_bit(inv.weapons, alt, false);
            if (alt >= list.size()) break;
            stock_of(inv, list[alt]) = 0;
            clip_of(inv, list[alt]) = 0;
            alt = list[alt].alt_weapon_index;
        }
    }
    if (inv.weapon == w) inv.weapon = 0;
    if (inv.offHandIndex == w) inv.offHandIndex = 0;
}

void give_start_ammo_cod4(WeaponInventoryCod4& inv, std::span<const WeaponDefCod4> list, std::uint64_t w,
                          bool stock_only) {
    for (const std::uint64_t x : alternate_chain_cod4(list, inv, w, AlternateChainMode::OwnedFromStart)) {
        if (x == 0 || x >= list.size()) break;
        const WeaponDefCod4& def = list[x];
        // Holds back what the other owned weapons on the pool still need to reach their start
        // ammunition. If another starts with 60 and has 20 in its clip, 40 are reserved; of a
        // stock of 100 this weapon then counts 60 as its own.
        std::int64_t reserved = 0;
        each_owned_on_pool(inv, list, def.ammo_index, x, 0, [&](const WeaponDefCod4& y, std::size_t) {
            reserved += i32_of(y.start_ammo) - brov::at(inv.ammoclip, static_cast<std::size_t>(y.clip_index));
            return true;
        });
        const std::int64_t have = std::max<std::int64_t>(stock_of(inv, def) - reserved, 0);
        const std::int64_t missing = i32_of(def.start_ammo) - have;
        if (missing > 0) {
            add_ammo_cod4(inv, list, x, static_cast<std::int32_t>(std::min<std::int64_t>(missing, INT32_MAX)),
                          !stock_only);
        } else if (!stock_only) {
            move_into_clip(inv, def);
        }
    }
}

// Returns the clip's count after any filling but before it is trimmed to the clip size.
std::int32_t add_ammo_cod4(WeaponInventoryCod4& inv, std::span<const WeaponDefCod4> list, std::uint64_t w,
                           std::int32_t amount, bool fill_clip) {
    if (w == 0 || w >= list.size()) return 0;
    const WeaponDefCod4& def = list[w];
    std::int32_t& stock = stock_of(inv, def);
    std::int32_t& clip = clip_of(inv, def);
    stock = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{stock} + amount, INT32_MIN, INT32_MAX));
    if (def.clip_only) {
        move_into_clip(inv, def);
        // What does not fit is dropped: adding 3 to a clip of 1 out of 2 leaves 2 and no stock.
        stock = 0;
    } else {
        if (fill_clip) move_into_clip(inv, def);
        // Capping after the fill keeps loaded rounds out of the cap: 120 rounds for an empty 30
        // round clip with cap 90 leave 30 and 90, while capping first would leave 60 in stock.
        // Without a shared cap or an owned weapon on the pool the cap is 0.
        stock = std::min(stock, pool_cap(inv, list, def));
    }
    const std::int32_t before = clip;
    clip = std::min(clip, i32_of(def.clip_size));
    return before;
}

std::int32_t max_ammo_cod4(const WeaponInventoryCod4& inv, std::span<const WeaponDefCod4> list, std::uint64_t w) {
    if (w == 0 || w >= list.size()) return 0;
    const WeaponDefCod4& def = list[w];
    // The shared cap takes precedence even for a clip-only weapon.
    if (def.has_shared_ammo_cap) return i32_of(def.shared_ammo_cap);
    if (def.clip_only) return i32_of(def.clip_size);
    return pool_cap(inv, list, def);
}

}  // namespace brov::game::cod4
