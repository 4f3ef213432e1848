#pragma once
// CoD2 weapon files: the "WEAPONFILE" text of one weapon parsed into the
// values of the 366 known fields, each typed, defaulted and checked, and
// looked up by field name. The game rules build their runtime weapon
// definitions from these values; the level's weapon table is theirs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace brov::cod2 {

// How a field's value text is read.
enum class WeaponFieldType : std::uint8_t {
    String = 0,        // the text unchanged; default empty
    Int = 1,           // `parse_int_lenient`
    Bool = 2,          // a number other than 0
    Float = 3,         // `parse_float_lenient` rounded to f32
    Milliseconds = 4,  // seconds as f32, times 1000 in double, clamped and truncated; NaN 0
    WeaponType = 5,
    WeaponClass = 6,
    AdsOverlayReticle = 7,
    WeaponSlot = 8,
    Stance = 9,
    ProjExplosionType = 10,
    OffhandClass = 11,
    PlayerAnimType = 12,  // an index in the caller's player anim type names
};

struct WeaponField {
    std::string_view name;
    WeaponFieldType type;
};

inline constexpr std::size_t WEAPON_FIELD_COUNT = 366;

// The fields in their fixed order; a row number is the index of the field's
// value in `Cod2WeaponDef::values`.
std::span<const WeaponField> weapon_fields_cod2();

// The value names of an enumeration type (5 to 11), matched ignoring ASCII
// case; empty for every other type.
std::span<const std::string_view> weapon_enum_names_cod2(WeaponFieldType type);

// An enumeration's value: the index of its name.
struct WeaponEnumIndex {
    std::int32_t index = 0;
    bool operator==(const WeaponEnumIndex&) const = default;
};

// Text, integer (ints and milliseconds), boolean, float or enumeration index.
using WeaponValue = std::variant<std::string, std::int32_t, bool, float, WeaponEnumIndex>;

struct Cod2WeaponDef {
    std::string name;  // the name under "weapons/mp/"
    std::vector<WeaponValue> values;  // one per field row
};

// The row of a field: the exact name first, then the name ASCII-lower-cased
// against the lower-cased field names; none for an unknown name.
std::optional<std::size_t> weapon_field_index(std::string_view name);

// Errors (the weapon's name first): "{} does not appear to be a weapon file",
// "{} is too long of a weapon file to parse", "{} is not a valid weapon
// file", `unknown {} "{}" in "{}"`, `unknown playerAnimType "{}" in "{}"`,
// "{}: enemy crosshair ranges should be less than 15000", and for
// projectile weapons "{}: projectile speed must be greater than 0", "{}:
// destabilization angle must be between 0 and 45 degrees", "{}:
// destabilization base time and reduction ratio must be positive".
Result<Cod2WeaponDef> parse_weapon_file_cod2(std::string_view weapon_name, std::string_view bytes,
                                             std::span<const std::string> player_anim_type_names);

// A field's value of the kind asked; none when the field is unknown or holds
// another kind.
std::optional<float> weapon_float(const Cod2WeaponDef& def, std::string_view field);
std::optional<std::int32_t> weapon_int(const Cod2WeaponDef& def, std::string_view field);
std::optional<bool> weapon_bool(const Cod2WeaponDef& def, std::string_view field);
std::optional<std::string_view> weapon_string(const Cod2WeaponDef& def, std::string_view field);
std::optional<std::int32_t> weapon_enum(const Cod2WeaponDef& def, std::string_view field);

// Float fields by a name built of pieces; 0.0 when the field is missing or
// not a float.
float weapon_field_joined(const Cod2WeaponDef& def, std::string_view a, std::string_view b);
float weapon_gun_kick_field(const Cod2WeaponDef& def, std::string_view prefix, std::string_view suffix);
float weapon_rot_field(const Cod2WeaponDef& def, std::string_view prefix, std::string_view suffix);
float weapon_rot_min_speed_field(const Cod2WeaponDef& def, std::string_view prefix);
float weapon_parallel_bounce_field(const Cod2WeaponDef& def, std::string_view surface);
float weapon_perpendicular_bounce_field(const Cod2WeaponDef& def, std::string_view surface);

}  // namespace brov::cod2
