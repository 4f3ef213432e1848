#pragma once
// The part of a CoD4 weapon table entry that comes straight from one weapon
// asset of the zones: its names, numeric fields copied from fixed byte
// positions of the asset's raw definition, and the mask of the gun model
// slots that hold a model. The raw data comes from a zone file, so every
// field is read through the bounds rule: a 32-bit little-endian word whose
// four bytes are not all inside the data reads as 0. Nothing here fails.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "math/vec3.h"

namespace brov::game::cod4 {

// One entry of a list field: its 16-bit words in order (the first word of a
// "gunModel" entry is 1 when that slot holds a model).
using WeaponAssetEntry = std::vector<std::uint16_t>;

// A weapon asset as the zone reader keeps it.
struct WeaponAssetCod4 {
    std::string name;
    // The weapon definition as stored in the zone, any length.
    std::vector<std::uint8_t> raw;
    std::map<std::string, std::string, std::less<>> text_fields;
    // Absent when the asset carries no list fields at all.
    std::optional<std::map<std::string, std::vector<WeaponAssetEntry>, std::less<>>> list_fields;
};

// The raw byte positions the entry copies.
inline constexpr std::array<std::size_t, 6> WEAPON_RAW_WORD_OFFSETS_COD4 = {300, 304, 316, 324, 800, 820};
inline constexpr std::size_t WEAPON_SHARED_AMMO_CAP_OFFSET_COD4 = 840;
inline constexpr std::size_t WEAPON_VECTOR_OFFSET_COD4 = 1048;
inline constexpr std::size_t WEAPON_GUN_MODEL_SLOTS_COD4 = 16;

// A CoD4 weapon table entry. The fields the weapon table's entry builder
// fills itself start absent or 0 here.
struct WeaponDefCod4 {
    // ASCII-lower-cased asset name.
    std::string name;
    std::string ammo_name;
    std::string clip_name;
    // ASCII-lower-cased "altWeapon"; absent when the asset has none.
    std::optional<std::string> alt_weapon;
    // Filled by the entry builder.
    std::optional<std::uint32_t> builder_value;
    bool has_shared_ammo_cap = false;
    // Raw word 840, read only with a non-empty "sharedAmmoCapName".
    std::uint32_t shared_ammo_cap = 0;
    // Filled by the entry builder.
    std::array<std::uint64_t, 3> builder_words{};
    // Raw words at WEAPON_RAW_WORD_OFFSETS_COD4, in that order.
    std::array<std::uint32_t, 6> raw_words{};
    std::uint32_t raw_824 = 0;
    std::uint32_t raw_1348 = 0;
    std::uint32_t raw_1352 = 0;
    std::uint32_t raw_1048 = 0;
    // Three floats at bytes 1048 to 1059; zero unless all twelve bytes exist.
    math::Vec3 raw_vector{};
    // Bit i: entry i (i < 16) of "gunModel" has first word 1.
    std::uint16_t gun_model_mask = 0;
    // Raw words 1280 and 1020 not 0.
    std::uint8_t raw_1280_set = 0;
    std::uint8_t raw_1020_set = 0;

    friend bool operator==(const WeaponDefCod4&, const WeaponDefCod4&) = default;
};

// The little-endian word at `offset`, or 0 when the data is shorter than
// offset + 4.
std::uint32_t weapon_raw_word(const std::vector<std::uint8_t>& raw, std::size_t offset);

// The entry fields an asset gives; see WeaponDefCod4 for each source.
WeaponDefCod4 weapon_def_name_fields(const WeaponAssetCod4& asset);

}  // namespace brov::game::cod4
