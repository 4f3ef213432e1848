/*
 * Turns a weapon asset into its definition by joining two sources: names come from the asset's
 * text fields, numbers from fixed offsets in its raw bytes. Missing text becomes an empty or
 * absent name and words outside the raw data become 0, so a short or sparse asset still gives a
 * definition. The key offsets are resolved at compile time, which leaves only the bounded word
 * reads for run time.
 */
#include "game/cod4/weapon_asset.h"

#include <bit>
#include <string_view>

#include "base/byte_cursor.h"
#include "base/text.h"
#include "cod4/weapon_keys.h"

namespace brov::game::cod4 {
namespace {

std::optional<std::string> def_text_field(const WeaponAssetCod4& asset, std::string_view key) {
    const auto it = asset.text_fields.find(key);
    if (it == asset.text_fields.end()) return std::nullopt;
    return it->second;
}

}  // namespace

std::uint32_t weapon_raw_word(const std::vector<std::uint8_t>& raw, std::size_t offset) {
    return ByteCursor::load_u32_or_zero(raw, offset);
}

std::uint16_t gun_model_bits_cod4(const WeaponAssetCod4& asset) {
    if (!asset.list_fields) return 0;
    const auto it = asset.list_fields->find("gunModel");
    if (it == asset.list_fields->end()) return 0;
    std::uint32_t bits = 0;
    // Kind 1 in slots 0 and 2 gives 1 | 4 = 5. A kind above 1 spills into higher bits: kind 2 in
    // slot 0 sets the bit of slot 1, and in slot 15 it is lost in the narrowing to 16 bits.
    for (std::size_t i = 0; i < it->second.size() && i < WEAPON_GUN_MODEL_SLOTS_COD4; ++i) {
        bits |= it->second[i].kind << i;
    }
    return static_cast<std::uint16_t>(bits);
}

WeaponDefCod4 weapon_def_name_fields(const WeaponAssetCod4& asset) {
    const std::vector<std::uint8_t>& raw = asset.raw;
    WeaponDefCod4 def;
    def.name = fold_name(asset.name);
    def.ammo_name = def_text_field(asset, "ammoName").value_or("");
    def.clip_name = def_text_field(asset, "clipName").value_or("");
    if (std::optional<std::string> alt = def_text_field(asset, "altWeapon")) def.alt_weapon = fold_name(*alt);
    // An absent name and an empty one both mean no shared cap; the raw number is then ignored and
    // stays 0.
    const std::optional<std::string> cap_name = def_text_field(asset, "sharedAmmoCapName");
    def.has_shared_ammo_cap = cap_name && !cap_name->empty();
    if (def.has_shared_ammo_cap) {
        def.shared_ammo_cap = weapon_raw_word(raw, weapon_def_key_offset_cod4("sharedAmmoCap"));
    }
    def.weapon_type = weapon_raw_word(raw, weapon_def_key_offset_cod4("weaponType"));
    def.weapon_class = weapon_raw_word(raw, weapon_def_key_offset_cod4("weaponClass"));
    def.inventory_type = weapon_raw_word(raw, weapon_def_key_offset_cod4("inventoryType"));
    def.offhand_class = weapon_raw_word(raw, weapon_def_key_offset_cod4("offhandClass"));
    def.start_ammo = weapon_raw_word(raw, weapon_def_key_offset_cod4("startAmmo"));
    def.max_ammo = weapon_raw_word(raw, weapon_def_key_offset_cod4("maxAmmo"));
    def.clip_size = weapon_raw_word(raw, weapon_def_key_offset_cod4("clipSize"));
    def.drop_ammo_min = weapon_raw_word(raw, weapon_def_key_offset_cod4("dropAmmoMin"));
    def.drop_ammo_max = weapon_raw_word(raw, weapon_def_key_offset_cod4("dropAmmoMax"));
    def.fire_time = static_cast<std::int32_t>(weapon_raw_word(raw, weapon_def_key_offset_cod4("fireTime")));
    def.move_speed_scale = weapon_raw_word(raw, weapon_def_key_offset_cod4("moveSpeedScale"));
    // The loop below reads three consecutive words, so the build stops if the last two keys ever
    // leave their places behind the first.
    static_assert(weapon_def_key_offset_cod4("adsMoveSpeedScale") == WEAPON_MOVE_SCALES_OFFSET_COD4 + 4 &&
                  weapon_def_key_offset_cod4("sprintDurationScale") == WEAPON_MOVE_SCALES_OFFSET_COD4 + 8);
    // The size is tested here because a short read gives 0, which would look like a real scale.
    // With 1059 bytes the scales stay absent; 1060 is enough.
    if (raw.size() >= WEAPON_MOVE_SCALES_OFFSET_COD4 + 12) {
        std::array<float, 3> scales{};
        for (std::size_t i = 0; i < 3; ++i) {
            scales[i] = std::bit_cast<float>(weapon_raw_word(raw, WEAPON_MOVE_SCALES_OFFSET_COD4 + 4 * i));
        }
        def.move_scales = scales;
    }
    def.gun_model_bits = gun_model_bits_cod4(asset);
    def.clip_only = weapon_raw_word(raw, weapon_def_key_offset_cod4("clipOnly")) != 0;
    def.avoid_drop_cleanup = weapon_raw_word(raw, weapon_def_key_offset_cod4("avoidDropCleanup")) != 0;
    return def;
}

}  // namespace brov::game::cod4
