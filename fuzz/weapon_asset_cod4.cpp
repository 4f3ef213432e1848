// Builds a CoD4 weapon in the weapon table's form from arbitrary bytes (a
// name, raw definition bytes of any length, text fields, a "gunModel" list
// of reference kinds and animation names) and fills a weapon definition and
// a table entry from it, then builds the entry again from the same bytes cut
// or repeated to every length from 0 to 2200: every raw field past the data
// reads as 0, never beyond it, and the parts that need a longer definition
// are absent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cod4/weapon_keys.h"
#include "game/cod4/weapon_table.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_weapon_asset_cod4 {

constexpr std::size_t LONGEST_RAW = 2200;

void check_entry(const brov::game::cod4::Cod4WeaponDef& entry, std::size_t raw_size) {
    const bool full = raw_size >= brov::cod4::WEAPON_DEF_BYTES_COD4;
    if (static_cast<bool>(entry.move_params) != full) __builtin_trap();
    if (raw_size < 1972 && entry.player_spread != 0.0f) __builtin_trap();
    if (raw_size < 1060 && entry.def.move_scales) __builtin_trap();
    if (raw_size < 1024 && entry.def.avoid_drop_cleanup) __builtin_trap();
    if (!entry.def.has_shared_ammo_cap && entry.def.shared_ammo_cap != 0) __builtin_trap();
}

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
        auto& lists = asset.list_fields.emplace();
        WeaponModelListCod4& guns = lists["gunModel"];
        WeaponModelListCod4& world = lists["worldModel"];
        for (std::size_t i = 0; i + 1 < asset.raw.size() && guns.size() < 40; i += 2) {
            guns.push_back({asset.raw[i], std::nullopt});
            world.push_back({asset.raw[i + 1] & 1u, asset.name});
        }
    }
    if (layout & 0x80) {
        for (std::size_t i = 0; i < asset.raw.size() && asset.anim_names.size() < 40; ++i) {
            if (asset.raw[i] & 1) asset.anim_names.emplace_back(std::string(asset.raw[i] & 2u ? "" : "a"));
            else asset.anim_names.emplace_back();
        }
    }
    const std::vector<std::uint8_t> input = asset.raw;
    check_entry(build_weapon_record_cod4(asset, weapon_world_models_cod4(asset), weapon_projectile_model_cod4(asset)),
                asset.raw.size());
    if (input.empty()) return 0;
    // Each length is the last one with the next byte of the repeated input
    // added: refilling every length from the start cost the square of the
    // longest, far more than the builds it feeds.
    asset.raw.clear();
    for (std::size_t n = 0; n <= LONGEST_RAW; ++n) {
        if (n > 0) asset.raw.push_back(input[(n - 1) % input.size()]);
        check_entry(build_weapon_record_cod4(asset, {}, std::nullopt), n);
    }
    return 0;
}

}  // namespace brov_fuzz_weapon_asset_cod4
