#include "game/cod4/weapon_asset.h"

#include <bit>
#include <string_view>

#include "base/byte_cursor.h"
#include "base/text.h"

namespace brov::game::cod4 {
namespace {

std::optional<std::string> text_field(const WeaponAssetCod4& asset, std::string_view key) {
    const auto it = asset.text_fields.find(key);
    if (it == asset.text_fields.end()) return std::nullopt;
    return it->second;
}

std::uint16_t gun_model_mask(const WeaponAssetCod4& asset) {
    if (!asset.list_fields) return 0;
    const auto it = asset.list_fields->find("gunModel");
    if (it == asset.list_fields->end()) return 0;
    std::uint16_t mask = 0;
    for (std::size_t i = 0; i < it->second.size() && i < WEAPON_GUN_MODEL_SLOTS_COD4; ++i) {
        const WeaponAssetEntry& entry = it->second[i];
        if (!entry.empty() && entry.front() == 1) mask = static_cast<std::uint16_t>(mask | (1u << i));
    }
    return mask;
}

}  // namespace

std::uint32_t weapon_raw_word(const std::vector<std::uint8_t>& raw, std::size_t offset) {
    return ByteCursor::load_u32_or_zero(raw, offset);
}

WeaponDefCod4 weapon_def_name_fields(const WeaponAssetCod4& asset) {
    WeaponDefCod4 def;
    const std::optional<std::string> cap_name = text_field(asset, "sharedAmmoCapName");
    def.name = fold_name(asset.name);
    def.has_shared_ammo_cap = cap_name && !cap_name->empty();
    if (def.has_shared_ammo_cap) def.shared_ammo_cap = weapon_raw_word(asset.raw, WEAPON_SHARED_AMMO_CAP_OFFSET_COD4);
    for (std::size_t i = 0; i < WEAPON_RAW_WORD_OFFSETS_COD4.size(); ++i) {
        def.raw_words[i] = weapon_raw_word(asset.raw, WEAPON_RAW_WORD_OFFSETS_COD4[i]);
    }
    def.raw_824 = weapon_raw_word(asset.raw, 824);
    def.raw_1348 = weapon_raw_word(asset.raw, 1348);
    def.raw_1352 = weapon_raw_word(asset.raw, 1352);
    def.raw_1048 = weapon_raw_word(asset.raw, WEAPON_VECTOR_OFFSET_COD4);
    if (asset.raw.size() >= WEAPON_VECTOR_OFFSET_COD4 + 12) {
        for (std::size_t i = 0; i < 3; ++i) {
            def.raw_vector[i] = std::bit_cast<float>(weapon_raw_word(asset.raw, WEAPON_VECTOR_OFFSET_COD4 + 4 * i));
        }
    }
    def.ammo_name = text_field(asset, "ammoName").value_or("");
    def.clip_name = text_field(asset, "clipName").value_or("");
    if (std::optional<std::string> alt = text_field(asset, "altWeapon")) def.alt_weapon = fold_name(*alt);
    def.gun_model_mask = gun_model_mask(asset);
    def.raw_1280_set = weapon_raw_word(asset.raw, 1280) != 0 ? 1 : 0;
    def.raw_1020_set = weapon_raw_word(asset.raw, 1020) != 0 ? 1 : 0;
    return def;
}

}  // namespace brov::game::cod4
