#pragma once
// The level's weapon cache: one record per row of the indexed weapon list,
// holding what the movement and the combat read of that weapon, rebuilt
// whenever a weapon has been registered since the last look.

#include <cstdint>
#include <vector>

#include "game/cod4/weapon_expiry.h"

namespace brov::game::cod4 {

struct HostState;

// The records by weapon index; the movement's weapon source.
class WeaponCacheCod4 final : public WeaponLookupCod4 {
public:
    std::vector<WeaponRecordCod4> entries;

    // None for a negative index or one past the list.
    const WeaponRecordCod4* weapon(std::int32_t number) const override;
    std::int32_t count() const override;
};

// When the cache and the weapon list differ in length, rebuilds the whole
// cache: per row its ammo pool and clip indexes and the movement parameters
// of the weapon table entry of its name (none when the table has no such
// entry or the entry has none).
void sync_weapon_cache_cod4(HostState& state);

}  // namespace brov::game::cod4
