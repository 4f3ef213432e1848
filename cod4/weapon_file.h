#pragma once
// CoD4 weapon files: the "WEAPONFILE" text of one weapon parsed into the
// 2168-byte image of its definition, in which each numeric or enumerated key
// lands at its offset of the key table (weapon_keys.h), together with its
// texts, animation, model, material and sound names by field; the level's
// loading of every weapon file under "weapons/mp/", with "defaultweapon_mp"
// standing in for a weapon whose file cannot be had; and the level's plain
// text reader. Main thread, inside the CoD4 level setup.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cod4/weapon_keys.h"
#include "fs/asset_source.h"
#include "fs/file_set.h"

namespace brov::cod4 {

using WeaponFieldMapCod4 = std::map<std::string, std::string, std::less<>>;
using ModelListCod4 = std::array<std::optional<std::string>, MODEL_LIST_SLOTS_COD4>;

struct WeaponFileCod4 {
    std::string name;  // as asked for (lower case)
    // Little-endian i32 or single-precision values at the table's offsets;
    // every other byte 0 but the model flags and the derived values.
    std::array<std::uint8_t, WEAPON_DEF_BYTES_COD4> def_bytes{};
    // Each text key (empty when unset) and "name".
    WeaponFieldMapCod4 strings;
    // By slot: 0 absent, 1 to 32 empty unless set.
    std::array<std::optional<std::string>, XANIM_SLOTS_COD4> xanims{};
    // The single model keys the file sets.
    WeaponFieldMapCod4 models;
    // "gunModel" and "worldModel", each once one of its keys is set.
    std::map<std::string, ModelListCod4, std::less<>> model_lists;
    WeaponFieldMapCod4 materials;
    // The sound keys the file sets and the five defaults.
    WeaponFieldMapCod4 sounds;
    // Empty, or one name per bounce surface.
    std::vector<std::string> bounce_sounds;

    // The value at `offset` (at most 2164).
    std::int32_t i32_at(std::size_t offset) const;
    float f32_at(std::size_t offset) const;
};

using NamedWeaponFileCod4 = std::pair<std::string, WeaponFileCod4>;

inline constexpr std::size_t BOUNCE_SURFACES_COD4 = 29;
// In the order of the bounce keys and `bounce_sounds`.
extern const std::array<std::string_view, BOUNCE_SURFACES_COD4> BOUNCE_SURFACE_NAMES_COD4;

// The value names of an enumeration or icon-ratio type, in index order,
// matched ignoring ASCII case; empty for every other type.
std::span<const std::string_view> weapon_enum_names_cod4(WeaponFieldTypeCod4 type);

// The player anim types a file names when "mp/playeranimtypes.txt" is
// missing or holds no word.
std::span<const std::string> default_player_anim_types_cod4();
// The words of "mp/playeranimtypes.txt" through `source` (split at the
// bytes 9 to 13, 32, 0x85 and 0xA0, each word Latin-1 decoded), else the
// defaults.
std::vector<std::string> player_anim_types_cod4(const fs::AssetSource& source);

// Parses one file's bytes. Errors, with the weapon's name: "{} does not
// appear to be a weapon file" (no "WEAPONFILE" tag), "{} is too long of a
// weapon file to parse" (over 10,249 bytes), "unknown {} {} in {}" (key,
// value, name) for an enumeration value its names do not hold, and
// "unknown weapon player anim type {} in {}" (value, name). Numbers never
// fail: they parse leniently and saturate.
Result<WeaponFileCod4> parse_weapon_file_cod4(std::string_view name, std::string_view bytes,
                                              std::span<const std::string> player_anim_types);

// "weapons/mp/" and `name` through `source`, parsed; none when no source
// holds it (silently) or it fails to parse (a warning under
// `brov_cod4::weapon_file`).
std::optional<WeaponFileCod4> read_weapon_file_cod4(const fs::AssetSource& source,
                                                    std::span<const std::string> player_anim_types,
                                                    std::string_view name);

// The file of `name`, else that of "defaultweapon_mp" renamed to `name` (its
// `strings` "name" too); none when neither can be had, and the weapon keeps
// what the zones gave it.
std::optional<NamedWeaponFileCod4> load_weapon_or_default_cod4(const fs::AssetSource& source,
                                                               std::span<const std::string> player_anim_types,
                                                               std::string_view name);

// Every weapon of `known_names` (those the zones define) and every file
// directly under "weapons/mp/" of `files`, lower-cased, once each, loaded in
// ascending byte order of the names; those that can be had, in that order.
std::vector<NamedWeaponFileCod4> load_weapon_files_cod4(const fs::AssetSource& source,
                                                        const fs::FileSet& files,
                                                        std::span<const std::string> known_names);

// The text of `name` through `source`, each ill-formed UTF-8 sequence one
// U+FFFD; none when no source holds it.
std::optional<std::string> read_text_file_cod4(const fs::AssetSource& source, std::string_view name);

}  // namespace brov::cod4
