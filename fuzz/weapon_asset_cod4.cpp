// Builds a CoD4 weapon asset from arbitrary bytes (a name, raw definition
// bytes of any length, text fields and a "gunModel" list) and fills a weapon
// entry from it: every raw field past the data reads as 0, never beyond it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/cod4/weapon_asset.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_weapon_asset_cod4 {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brov::game::cod4;
    if (size == 0) return 0;
    const std::uint8_t layout = data[0];
    ++data;
    --size;
    WeaponAssetCod4 asset;
    const std::size_t name_size = std::min<std::size_t>(size, layout & 0x0F);
    asset.name.assign(reinterpret_cast<const char*>(data), name_size);
    asset.raw.assign(data + name_size, data + size);
    if (layout & 0x10) asset.text_fields["sharedAmmoCapName"] = asset.name;
    if (layout & 0x20) asset.text_fields["altWeapon"] = asset.name;
    if (layout & 0x40) {
        asset.list_fields.emplace();
        std::vector<WeaponAssetEntry>& slots = (*asset.list_fields)["gunModel"];
        for (std::size_t i = 0; i + 1 < asset.raw.size() && slots.size() < 40; i += 2) {
            slots.push_back({static_cast<std::uint16_t>(asset.raw[i] | (asset.raw[i + 1] << 8))});
        }
    }
    const WeaponDefCod4 def = weapon_def_name_fields(asset);
    if (def.raw_1020_set != 0 && asset.raw.size() < 1024) __builtin_trap();
    if (!def.has_shared_ammo_cap && def.shared_ammo_cap != 0) __builtin_trap();
    return 0;
}

}  // namespace brov_fuzz_weapon_asset_cod4
