#pragma once
// A CoD4 weapon in the one form both of its sources take (a zone's weapon
// asset and a mod's weapon file), and the weapon definition read from it:
// its names and the numeric fields at fixed byte positions of the raw
// definition. The raw data comes from a zone or a file, so every field is
// read through the bounds rule: a 32-bit little-endian word whose four bytes
// are not all inside the data reads as 0. Nothing here fails.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cod4/weapon_keys.h"

namespace brov::game::cod4 {

// A model reference: kind 1 is a model (named when the name could be
// resolved), 0 no model; a zone may store other kinds, which name nothing.
struct WeaponModelRefCod4 {
    std::uint32_t kind = 0;
    std::optional<std::string> name;

    friend bool operator==(const WeaponModelRefCod4&, const WeaponModelRefCod4&) = default;
};

using WeaponModelListCod4 = std::vector<WeaponModelRefCod4>;

// A weapon as the weapon table reads it.
struct WeaponAssetCod4 {
    std::string name;
    // The weapon definition in the retail 32-bit layout, any length.
    std::vector<std::uint8_t> raw;
    std::map<std::string, std::string, std::less<>> text_fields;
    // Single model references by field ("projectileModel").
    std::map<std::string, WeaponModelRefCod4, std::less<>> model_fields;
    // Model lists by field ("worldModel", "gunModel"); absent when the
    // weapon carries no model-list references at all.
    std::optional<std::map<std::string, WeaponModelListCod4, std::less<>>> list_fields;
    // By animation slot; slot 8 is the melee charge.
    std::vector<std::optional<std::string>> anim_names;
};

inline constexpr std::size_t WEAPON_GUN_MODEL_SLOTS_COD4 = 16;
inline constexpr std::size_t WEAPON_MOVE_SCALES_OFFSET_COD4 = 1048;

// The CoD4 weapon definition: what the weapon table, the weapon
// registration and the level's indexed weapon list keep of a weapon. The
// three index fields are 0 as built; the registration sets them in the
// level's copy.
struct WeaponDefCod4 {
    // ASCII-lower-cased.
    std::string name;
    std::string ammo_name;
    std::string clip_name;
    // ASCII-lower-cased "altWeapon"; absent when the weapon has none.
    std::optional<std::string> alt_weapon;
    std::optional<std::string> projectile_model_name;
    bool has_shared_ammo_cap = false;
    // Read only with a non-empty "sharedAmmoCapName".
    std::uint32_t shared_ammo_cap = 0;
    std::uint64_t ammo_index = 0;
    std::uint64_t clip_index = 0;
    // 0 while the alternate is not registered.
    std::uint64_t alt_weapon_index = 0;
    std::uint32_t weapon_type = 0;
    std::uint32_t weapon_class = 0;
    std::uint32_t inventory_type = 0;
    std::uint32_t offhand_class = 0;
    std::uint32_t start_ammo = 0;
    std::uint32_t max_ammo = 0;
    std::uint32_t clip_size = 0;
    std::uint32_t drop_ammo_min = 0;
    std::uint32_t drop_ammo_max = 0;
    // "fireTime" in milliseconds.
    std::int32_t fire_time = 0;
    std::uint32_t move_speed_scale = 0;  // float bits
    // moveSpeedScale, adsMoveSpeedScale, sprintDurationScale; absent unless
    // all twelve bytes exist.
    std::optional<std::array<float, 3>> move_scales;
    std::uint16_t gun_model_bits = 0;
    bool clip_only = false;
    bool avoid_drop_cleanup = false;

    friend bool operator==(const WeaponDefCod4&, const WeaponDefCod4&) = default;
};

// The raw offset of a weapon-file key, found when the code is compiled (the
// table has some 500 keys to search); a misspelt key does not compile.
consteval std::size_t weapon_def_key_offset_cod4(std::string_view key) {
    return *brov::cod4::weapon_key_offset_cod4(key);
}

// The little-endian word at `offset`, or 0 when the data is shorter than
// offset + 4.
std::uint32_t weapon_raw_word(const std::vector<std::uint8_t>& raw, std::size_t offset);

// The OR of each "gunModel" entry's kind shifted left by its index, over the
// first 16 entries; 0 without model lists.
std::uint16_t gun_model_bits_cod4(const WeaponAssetCod4& asset);

// The definition an asset gives; the projectile model name is left absent.
WeaponDefCod4 weapon_def_name_fields(const WeaponAssetCod4& asset);

}  // namespace brov::game::cod4
