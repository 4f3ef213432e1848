/*
 * Turns the key/value pairs of a weapon file into a `WeaponDef`. The key tables of the header
 * expand here into one read per row, so a new row needs no code unless it brings a new kind or
 * shape. Main and sound rows go through `read_key`, which settles the default, converts by kind
 * and applies the lower bound; view rows first compose their key names from a stem and then read
 * plain floats the same way. `build_weapon_def` joins the sections, and the weapon indexes stay at
 * their defaults for the table code to fill later.
 */
#include "game/weapon/weapon_def.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "base/text.h"

namespace brov::game::weapon {

namespace {

constexpr std::string_view WEAPON_DEF_TARGET = "brov_common::weapon";
constexpr std::string_view MODEL_PREFIX = "xmodel/";


float float_of(std::string_view value) { return static_cast<float>(parse_float_lenient(value)); }

// The trimmed view points into the caller's text, so the result is a copy of its own.
std::optional<std::string> trimmed_or_none(std::string_view value) {
    const std::string_view trimmed = trim_white_space(value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// The names must be lower case: they are compared with folded text, and an entry with a capital
// would never match.
constexpr std::array<std::pair<std::string_view, OverlayReticle>, 6> RETICLES = {{
    {"none", OverlayReticle::None},
    {"crosshair", OverlayReticle::Crosshair},
    {"fg42", OverlayReticle::Fg42},
    {"springfield", OverlayReticle::Springfield},
    {"gewehr43", OverlayReticle::Gewehr43},
    {"binoculars", OverlayReticle::Binoculars},
}};

constexpr std::array<std::pair<std::string_view, WeaponSlot>, 8> SLOTS = {{
    {"none", WeaponSlot::None},
    {"primary", WeaponSlot::Primary},
    {"primaryb", WeaponSlot::PrimaryB},
    {"pistol", WeaponSlot::Pistol},
    {"grenade", WeaponSlot::Grenade},
    {"smokegrenade", WeaponSlot::SmokeGrenade},
    {"satchel", WeaponSlot::Satchel},
    {"binocular", WeaponSlot::Binocular},
}};

// " FG42 " trims and folds to "fg42" and matches. The blank test comes before the search so that
// such a value gives no warning; the warning quotes the name trimmed but in its written case.
OverlayReticle reticle_of(std::string_view value) {
    const std::string_view trimmed = trim_white_space(value);
    if (trimmed.empty()) return OverlayReticle::None;
    const std::string folded = fold_name(trimmed);
    for (const auto& [name, reticle] : RETICLES) {
        if (folded == name) return reticle;
    }
    log::warn(WEAPON_DEF_TARGET, "weapon: unknown adsOverlayReticle {}", trimmed);
    return OverlayReticle::None;
}

// The reading of a given value by its kind.
template <KeyKind K>
KeyValue<K> read_given(std::string_view value) {
    if constexpr (K == KeyKind::Int) {
        return parse_int_lenient(value);
    } else if constexpr (K == KeyKind::Float) {
        return float_of(value);
    } else if constexpr (K == KeyKind::Bool) {
        // Only a number other than 0 is true: "1" and "2" are, while "yes" has no digits, reads 0
        // and is false.
        return parse_int_lenient(value) != 0;
    } else if constexpr (K == KeyKind::IntAsFloat) {
        return static_cast<float>(parse_int_lenient(value));
    } else if constexpr (K == KeyKind::Text) {
        return std::string(value);
    } else if constexpr (K == KeyKind::Lower) {
        return fold_name(value);
    } else if constexpr (K == KeyKind::TrimmedLower) {
        return fold_name(trim_white_space(value));
    } else if constexpr (K == KeyKind::OptionalText) {
        return trimmed_or_none(value);
    } else if constexpr (K == KeyKind::Model) {
        std::optional<std::string> model = trimmed_or_none(value);
        // One prefix is removed after trimming: " xmodel/foo " becomes "foo". A value that is just
        // the prefix becomes an empty text, not none.
        if (model && model->starts_with(MODEL_PREFIX)) model->erase(0, MODEL_PREFIX.size());
        return model;
    } else if constexpr (K == KeyKind::OptionalFloat) {
        return float_of(value);
    } else if constexpr (K == KeyKind::InvertedBool) {
        // "0" gives true and "1" false. The true for a key that is not given comes from the row's
        // default, not from here.
        return parse_int_lenient(value) == 0;
    } else {
        // Stops compilation when a kind is added to the enum and used in a row without a reading
        // of its own above.
        static_assert(K == KeyKind::Reticle);
        return reticle_of(value);
    }
}

template <KeyKind K>
KeyValue<K> read_key(const KeyValueFile& file, std::string_view key, KeyValue<K> fallback, KeyCheck check) {
    // Null stands for both an absent key and an empty value. The fallback is returned as it is,
    // without the bound below, so a row's default must itself satisfy its check.
    const std::string* value = keyvalue_nonempty(file, key);
    if (value == nullptr) return fallback;
    KeyValue<K> out = read_given<K>(*value);
    // Bounds exist for ints only; a check on a row of another kind has no effect. With AtLeastOne
    // "0" becomes 1, with NotNegative "-5" becomes 0.
    if constexpr (K == KeyKind::Int) {
        if (check == KeyCheck::AtLeastOne) out = std::max(out, 1);
        if (check == KeyCheck::NotNegative) out = std::max(out, 0);
    }
    return out;
}

float read_view_float(const KeyValueFile& file, std::string_view key) {
    return read_key<KeyKind::Float>(file, key, 0.0f, KeyCheck::None);
}

std::string concat(std::string_view a, std::string_view b, std::string_view c = {}) {
    std::string out;
    out.reserve(a.size() + b.size() + c.size());
    out.append(a).append(b).append(c);
    return out;
}

template <ViewShape S>
ViewValue<S> read_view_row(const KeyValueFile& file, std::string_view key) {
    if constexpr (S == ViewShape::Float) {
        return read_view_float(file, key);
    } else if constexpr (S == ViewShape::HipAds) {
        return read_hip_ads_pair(file, key);
    } else if constexpr (S == ViewShape::Pyr) {
        return read_pyr_triple(file, key);
    } else if constexpr (S == ViewShape::Fru) {
        return {read_fru_component(file, key, 'F'), read_fru_component(file, key, 'R'),
                read_fru_component(file, key, 'U')};
    } else {
        static_assert(S == ViewShape::Kick);
        // Kick stems already begin with a capital, so the prefix is simply put in front:
        // "GunKickPitch" reads "hipGunKickPitchMin" and "hipGunKickPitchMax", then the same pair
        // with "ads".
        return {read_kick_range(file, "hip", key), read_kick_range(file, "ads", key)};
    }
}

// Tests the text without looking it up in the reticle table, so an unknown name is warned about
// once per build, by the main row alone.
bool names_a_reticle(const KeyValueFile& file) {
    const std::string* value = keyvalue_nonempty(file, "adsOverlayReticle");
    if (value == nullptr) return false;
    const std::string_view trimmed = trim_white_space(*value);
    return !trimmed.empty() && !equal_folded(trimmed, "none");
}

}  // namespace

HipAdsPair read_hip_ads_pair(const KeyValueFile& file, std::string_view key) {
    std::string ads = concat("ads", key);
    // Index 3 is the first letter after "ads": "swayMaxAngle" becomes "adsSwayMaxAngle". The size
    // test covers an empty key, which leaves nothing to raise.
    if (ads.size() > 3 && ads[3] >= 'a' && ads[3] <= 'z') ads[3] = static_cast<char>(ads[3] - 'a' + 'A');
    return {read_view_float(file, key), read_view_float(file, ads)};
}

ViewTriple read_pyr_triple(const KeyValueFile& file, std::string_view stem) {
    return {read_view_float(file, concat(stem, "RotP")), read_view_float(file, concat(stem, "RotY")),
            read_view_float(file, concat(stem, "RotR"))};
}

float read_fru_component(const KeyValueFile& file, std::string_view stem, char suffix) {
    // The view takes its length explicitly because a single char has no terminator. It points at
    // the parameter, which outlives the call.
    return read_view_float(file, concat(stem, std::string_view(&suffix, 1)));
}

KickRange read_kick_range(const KeyValueFile& file, std::string_view prefix, std::string_view stem) {
    return {read_view_float(file, concat(prefix, stem, "Min")), read_view_float(file, concat(prefix, stem, "Max"))};
}

WeaponSounds read_weapon_sounds(const KeyValueFile& file) {
    WeaponSounds out;
// Sound rows have no check column, so each is read without a bound. fireTime stands outside the
// table because its value is scaled to milliseconds.
#define BROV_READ_SOUND(key, kind, def, field) \
    out.field = read_key<KeyKind::kind>(file, key, def, KeyCheck::None);
    BROV_WEAPON_SOUND_KEYS(BROV_READ_SOUND)
#undef BROV_READ_SOUND
    if (const std::string* fire_time = keyvalue_nonempty(file, "fireTime")) out.fire_time_ms = float_of(*fire_time) * 1000.0f;
    return out;
}

WeaponView read_weapon_view(const KeyValueFile& file) {
    WeaponView out;
    out.has_ads_reticle = names_a_reticle(file);
#define BROV_READ_VIEW(shape, field, key) out.field = read_view_row<ViewShape::shape>(file, key);
    BROV_WEAPON_VIEW_KEYS(BROV_READ_VIEW)
#undef BROV_READ_VIEW
    return out;
}

WeaponAnimSet collect_weapon_anims(const KeyValueFile& file) {
    WeaponAnimSet out;
    // The bit position equals the `WeaponAnimKind` value, since the enum and the key array expand
    // from the same list in the same order.
    for (std::size_t i = 0; i < WEAPON_ANIM_KEYS.size(); ++i) {
        const std::string* value = keyvalue_nonempty(file, WEAPON_ANIM_KEYS[i]);
        // A value of white space only is not empty to the lookup, so it has to be trimmed here to
        // count as absent.
        if (value != nullptr && !trim_white_space(*value).empty()) out.set(i);
    }
    return out;
}

WeaponDef build_weapon_def(const KeyValueFile& file) {
    WeaponDef out;
    // The sections and the anim set read keys of their own, so reading them
    // apart from the main rows changes nothing.
#define BROV_READ_KEY(key, kind, def, check, field) \
    out.field = read_key<KeyKind::kind>(file, key, def, KeyCheck::check);
    BROV_WEAPON_DEF_KEYS(BROV_READ_KEY)
#undef BROV_READ_KEY
    out.sounds = read_weapon_sounds(file);
    out.view = read_weapon_view(file);
    out.anims_present = collect_weapon_anims(file);
    return out;
}

// Built once, on the first call, and kept until the program ends, so the reference stays valid.
// Going through the normal builder keeps these defaults equal to those of the tables.
const WeaponDef& default_weapon_def() {
    static const WeaponDef def = build_weapon_def(KeyValueFile{});
    return def;
}

Result<WeaponDef> load_weapon_file(const fs::AssetSource& source, std::string_view name) {
    // A failed read returns its error to the caller here; the build after it cannot fail.
    KeyValueFile file = BROV_TRY(read_weapon_file(source, name));
    return build_weapon_def(file);
}

WeaponSlot parse_weapon_slot(const WeaponDef& def) {
    for (const auto& [name, slot] : SLOTS) {
        // The whole text must match: "Pistol" was folded on reading and matches, while "pistol "
        // keeps its space and gives None.
        if (def.weaponSlot == name) return slot;
    }
    return WeaponSlot::None;
}

}  // namespace brov::game::weapon
