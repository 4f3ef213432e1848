#pragma once
// The weapon asset of the CoD4 zones: a 2168-byte definition with 95 pointer
// fields, followed in the order of a fixed field table (which is not the
// order of the offsets). The definition's bytes are kept whole, and every
// resolved pointer field lands in a map keyed by the field's name; the CoD4
// weapon table reads both (its texts by field name, the models through
// `worldModel`, `gunModel` and `projectileModel`).
//
// A sound reference is a 4-byte record holding a string token. Sound names
// and bounce-sound lists read inline are stored in the walker's registry
// under "sound name" and "bounce sounds" with their address, so a later
// `Offset` to them gets a copy.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cod4/zone.h"

namespace brov::cod4 {
class ZoneWalker;
struct AssetHandle;
}  // namespace brov::cod4

namespace brov::cod4::assets::weapon {

inline constexpr std::size_t WEAPON_BYTES = 2168;
inline constexpr std::size_t MODEL_LIST_LENGTH = 16;
inline constexpr std::size_t ANIM_NAME_COUNT = 33;
inline constexpr std::size_t BOUNCE_SOUND_COUNT = 29;

enum class FieldKind : std::uint8_t {
    String,
    StringList,
    Model,
    ModelList,
    Effect,
    Material,
    Sound,
    SoundList,
    Knots
};

struct WeaponField {
    std::string_view name;
    std::uint16_t offset = 0;
    FieldKind kind = FieldKind::String;
    // The entry count of a list; for knots the offset of their count.
    std::uint16_t count = 0;
};

// The 95 pointer fields in the order the zone stores what they point to.
extern const std::vector<WeaponField> WEAPON_FIELDS;

// Indexes are among the kept assets of the field's kind.
struct Weapon {
    std::string name;                  // empty when the name is absent
    std::vector<std::uint8_t> header;  // the 2168 bytes, pointer tokens included
    std::map<std::string, std::string, std::less<>> strings;
    std::map<std::string, std::uint32_t, std::less<>> models;
    std::map<std::string, std::vector<std::optional<std::uint32_t>>, std::less<>> model_lists;  // 16 each
    std::map<std::string, std::uint32_t, std::less<>> effects;
    std::map<std::string, std::uint32_t, std::less<>> materials;
    std::map<std::string, std::string, std::less<>> sounds;
    std::vector<std::optional<std::string>> anim_names;     // 33
    std::vector<std::optional<std::string>> bounce_sounds;  // 29, or none
};

Result<std::optional<AssetHandle>> walk_weapon_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                   std::uint32_t flags, std::string_view short_name);

Result<std::optional<std::string>> read_sound_reference_srv(ZoneWalker& walker, const ZoneBytes& bytes,
                                                            std::size_t offset);
Result<std::vector<std::optional<std::string>>> read_sound_reference_list_srv(ZoneWalker& walker,
                                                                              const ZoneBytes& array,
                                                                              std::size_t count);
// The stored name; none (counted missing under `kind`) when nothing of that
// kind is stored at the address.
std::optional<std::optional<std::string>> lookup_sound_reference_srv(ZoneWalker& walker,
                                                                     std::string_view kind,
                                                                     std::uint32_t address);
void register_sound_reference_srv(ZoneWalker& walker, std::string_view kind, std::uint32_t address,
                                  std::optional<std::string> name);

}  // namespace brov::cod4::assets::weapon
