#pragma once
// Test helpers of the item code: a draw source with a queue of forced
// values, and a small weapon definition table.
//
// Weapons: 1 kar98k (primary, clip 30, max 100, ammo and clip index 1),
// 2 mp40 (primary, clip 32, max 96, index 2), 3 colt (pistol, clip 7, max
// 21, index 3, drop range 5 to 9), 4 panzerfaust (primaryb, clipOnly, clip
// 1, index 4, doNotDrop), 5 bar and 6 bar_slow (primary, an alternate chain
// 5 -> 6 -> 5, index 5), 7 and 8 two grenades sharing the "frag" pool of 4
// (clipOnly, clip 3, clip indexes 7 and 8). Index 9 has no definition.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "game/game_draws.h"
#include "game/pickup.h"
#include "game/weapon/weapon_def.h"
#include "math/game_random.h"

namespace brov::game::testing {

class QueueDraws : public ForcedDrawHost {
public:
    math::GameRandom& random() override { return rng; }
    std::optional<std::int32_t> take_forced_value() override {
        if (forced.empty()) return std::nullopt;
        const std::int32_t v = forced.front();
        forced.pop_front();
        return v;
    }
    bool inverted_draws() const override { return inverted; }
    std::optional<float> draw_override(std::int32_t, std::int32_t, std::optional<std::uint32_t>) override {
        return std::nullopt;
    }

    math::GameRandom rng;
    std::deque<std::int32_t> forced;
    bool inverted = false;
};

inline weapon::WeaponDef weapon_def(const char* slot, std::int32_t clip, std::int32_t max, std::uint32_t index,
                                    const char* name) {
    weapon::WeaponDef d;
    d.weaponSlot = slot;
    d.clipSize = clip;
    d.maxAmmo = max;
    d.ammo_index = index;
    d.clip_index = index;
    d.displayName = name;
    return d;
}

inline std::vector<std::optional<weapon::WeaponDef>> weapon_defs() {
    std::vector<std::optional<weapon::WeaponDef>> defs(10);
    defs[1] = weapon_def("primary", 30, 100, 1, "WEAPON_KAR98K");
    defs[2] = weapon_def("primary", 32, 96, 2, "WEAPON_MP40");
    defs[3] = weapon_def("pistol", 7, 21, 3, "WEAPON_COLT");
    defs[3]->dropAmmoMin = 9;
    defs[3]->dropAmmoMax = 5;
    defs[4] = weapon_def("primaryb", 1, 0, 4, "WEAPON_PANZERFAUST");
    defs[4]->clipOnly = true;
    defs[4]->doNotDrop = true;
    defs[5] = weapon_def("primary", 20, 120, 5, "WEAPON_BAR");
    defs[5]->alt_weapon_index = 6;
    defs[6] = weapon_def("primary", 20, 120, 5, "WEAPON_BAR_SLOW");
    defs[6]->alt_weapon_index = 5;
    for (std::uint32_t g : {7u, 8u}) {
        defs[g] = weapon_def("grenade", 3, 0, g, "WEAPON_FRAG");
        defs[g]->clipOnly = true;
        defs[g]->sharedAmmoCap = 4;
        defs[g]->sharedAmmoCapName = "frag";
        defs[g]->shared_ammo_cap_index = 1;
    }
    return defs;
}

// A living player with 100 of 100 health and nothing held.
inline WeaponState player() {
    WeaponState s;
    s.health = 100;
    s.max_health = 100;
    s.playing = true;
    return s;
}

}  // namespace brov::game::testing
