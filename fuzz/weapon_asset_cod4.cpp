// Builds a CoD4 weapon in the weapon table's form from arbitrary bytes (a
// name, raw definition bytes of any length, text fields, a "gunModel" list
// of reference kinds and animation names) and fills a weapon definition and
// a table entry from it, then builds the entry again from the same bytes cut
// or repeated to the lengths within 32 of the input's own and within 8 of
// each length at which a part of the entry appears (the drop clean-up flag,
// the move scales, the player spread, the whole definition): every raw field
// past the data reads as 0, never beyond it, and the parts that need a
// longer definition are absent. Every input so checks each part just short
// of its bytes and with them; the other lengths up to 2200 come from the
// fuzzer varying the input's length. (Building at every length from 0 to
// 2200 for each input held a campaign to a few hundred inputs a second, with
// nearly all of its builds far from any length where the entry changes.)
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
constexpr std::size_t NEAR_OWN_LENGTH = 32;
constexpr std::size_t NEAR_PART_LENGTH = 8;
// The shortest definitions with the drop clean-up flag, the move scales, the
// player spread and the whole definition.
constexpr std::size_t DROP_CLEANUP_END = 1024;
constexpr std::size_t MOVE_SCALES_END = 1060;
constexpr std::size_t PLAYER_SPREAD_END = 1972;
constexpr std::size_t PART_LENGTHS[] = {DROP_CLEANUP_END, MOVE_SCALES_END, PLAYER_SPREAD_END,
                                        brov::cod4::WEAPON_DEF_BYTES_COD4};

void check_entry(const brov::game::cod4::Cod4WeaponDef& entry, std::size_t raw_size) {
    const bool full = raw_size >= brov::cod4::WEAPON_DEF_BYTES_COD4;
    if (static_cast<bool>(entry.move_params) != full) __builtin_trap();
    if (raw_size < PLAYER_SPREAD_END && entry.player_spread != 0.0f) __builtin_trap();
    if (raw_size < MOVE_SCALES_END && entry.def.move_scales) __builtin_trap();
    if (raw_size < DROP_CLEANUP_END && entry.def.avoid_drop_cleanup) __builtin_trap();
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
    const auto build_at = [&](std::size_t first, std::size_t last) {
        last = std::min(last, LONGEST_RAW);
        asset.raw.resize(first);
        for (std::size_t n = 0; n < first; ++n) asset.raw[n] = input[n % input.size()];
        for (std::size_t n = first; n <= last; ++n) {
            if (n > first) asset.raw.push_back(input[(n - 1) % input.size()]);
            check_entry(build_weapon_record_cod4(asset, {}, std::nullopt), n);
        }
    };
    const std::size_t own = input.size();
    build_at(own - std::min(own, NEAR_OWN_LENGTH), own + NEAR_OWN_LENGTH);
    for (const std::size_t part : PART_LENGTHS) build_at(part - NEAR_PART_LENGTH, part + NEAR_PART_LENGTH);
    return 0;
}

}  // namespace brov_fuzz_weapon_asset_cod4
