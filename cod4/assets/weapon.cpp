/*
 * Turns a weapon definition in the zone stream into a Weapon by visiting its pointer fields in
 * table order. walk_weapon_srv has the shared header walk take the definition, then calls
 * walk_field once per table row, and each call reads on from where the previous one left the
 * stream. The row's kind decides how the token is followed and which member of the Weapon receives
 * the result. Sound names and bounce-sound lists also go through the walker's registry, so an
 * offset finds just what was stored earlier in the walk. The first error ends the weapon, and
 * nothing is appended for it.
 */
#include "cod4/assets/weapon.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "cod4/walk.h"

namespace brov::cod4::assets::weapon {

namespace {

constexpr std::int32_t WEAPON_VARIANT = 21;
// These names serve both as registry kinds and as the keys under which missing references are
// counted, so storing and fetching must use the same one.
constexpr std::string_view SOUND_NAME = "sound name";
constexpr std::string_view BOUNCE_SOUNDS = "bounce sounds";
constexpr std::string_view GRAPH_KNOTS = "graph knots";
constexpr std::size_t SOUND_REFERENCE_BYTES = 4;
constexpr std::size_t KNOT_BYTES = 8;

// The position in this array fixes the offset: make_fields puts entry i at 340 + 4 * i. Adding,
// removing or swapping a name shifts the fields behind it onto the wrong pointers.
constexpr std::array<std::string_view, 45> SOUND_FIELDS = {
    "pickupSound",
    "pickupSoundPlayer",
    "ammoPickupSound",
    "ammoPickupSoundPlayer",
    "projectileSound",
    "pullbackSound",
    "pullbackSoundPlayer",
    "fireSound",
    "fireSoundPlayer",
    "loopFireSound",
    "loopFireSoundPlayer",
    "stopFireSound",
    "stopFireSoundPlayer",
    "lastShotSound",
    "lastShotSoundPlayer",
    "emptyFireSound",
    "emptyFireSoundPlayer",
    "meleeSwipeSound",
    "meleeSwipeSoundPlayer",
    "meleeHitSound",
    "meleeMissSound",
    "rechamberSound",
    "rechamberSoundPlayer",
    "reloadSound",
    "reloadSoundPlayer",
    "reloadEmptySound",
    "reloadEmptySoundPlayer",
    "reloadStartSound",
    "reloadStartSoundPlayer",
    "reloadEndSound",
    "reloadEndSoundPlayer",
    "detonateSound",
    "detonateSoundPlayer",
    "nightVisionWearSound",
    "nightVisionWearSoundPlayer",
    "nightVisionRemoveSound",
    "nightVisionRemoveSoundPlayer",
    "altSwitchSound",
    "altSwitchSoundPlayer",
    "raiseSound",
    "raiseSoundPlayer",
    "firstRaiseSound",
    "firstRaiseSoundPlayer",
    "putawaySound",
    "putawaySoundPlayer",
};

// Row order is the order in which the stream holds the data, so rows must not be sorted by offset.
// It joins 9 leading rows, the 45 sounds and 41 further rows into 95.
std::vector<WeaponField> make_fields() {
    using K = FieldKind;
    // Lists of models and animation names sit in the definition itself, one 4-byte token per
    // entry: gunModel covers 12 to 12 + 16 * 4 = 76, where handModel starts, and xanims covers 80
    // to 80 + 33 * 4 = 212.
    std::vector<WeaponField> fields = {
        {"name", 0, K::String, 0},
        {"displayName", 4, K::String, 0},
        {"AIOverlayDescription", 8, K::String, 0},
        {"gunModel", 12, K::ModelList, MODEL_LIST_LENGTH},
        {"handModel", 76, K::Model, 0},
        {"xanims", 80, K::StringList, ANIM_NAME_COUNT},
        {"modeName", 212, K::String, 0},
        {"viewFlashEffect", 332, K::Effect, 0},
        {"worldFlashEffect", 336, K::Effect, 0},
    };
    // The last sound, i = 44, lands at 340 + 176 = 516, right before bounceSound at 520.
    for (std::size_t i = 0; i < SOUND_FIELDS.size(); ++i) {
        fields.push_back({SOUND_FIELDS[i], static_cast<std::uint16_t>(340 + 4 * i), K::Sound, 0});
    }
    // bounceSound is a single pointer to an array outside the definition, so the next field
    // follows 4 bytes later. In the knot rows the last value is an offset, not a count: both
    // arrays of a graph read their length from the same word, 1924 or 1928.
    const WeaponField rest[] = {
        {"bounceSound", 520, K::SoundList, BOUNCE_SOUND_COUNT},
        {"viewShellEjectEffect", 524, K::Effect, 0},
        {"worldShellEjectEffect", 528, K::Effect, 0},
        {"viewLastShotEjectEffect", 532, K::Effect, 0},
        {"worldLastShotEjectEffect", 536, K::Effect, 0},
        {"reticleCenter", 540, K::Material, 0},
        {"reticleSide", 544, K::Material, 0},
        {"worldModel", 700, K::ModelList, MODEL_LIST_LENGTH},
        {"worldClipModel", 764, K::Model, 0},
        {"rocketModel", 768, K::Model, 0},
        {"knifeModel", 772, K::Model, 0},
        {"worldKnifeModel", 776, K::Model, 0},
        {"hudIcon", 780, K::Material, 0},
        {"ammoCounterIcon", 788, K::Material, 0},
        {"ammoName", 804, K::String, 0},
        {"clipName", 812, K::String, 0},
        {"sharedAmmoCapName", 832, K::String, 0},
        {"adsOverlayShader", 1072, K::Material, 0},
        {"adsOverlayShaderLowRes", 1076, K::Material, 0},
        {"killIcon", 1304, K::Material, 0},
        {"dpadIcon", 1316, K::Material, 0},
        {"altWeapon", 1340, K::String, 0},
        {"projectileModel", 1412, K::Model, 0},
        {"projExplosionEffect", 1420, K::Effect, 0},
        {"projDudEffect", 1428, K::Effect, 0},
        {"projExplosionSound", 1432, K::Sound, 0},
        {"projDudSound", 1436, K::Sound, 0},
        {"projTrailEffect", 1704, K::Effect, 0},
        {"projIgnitionEffect", 1732, K::Effect, 0},
        {"projIgnitionSound", 1736, K::Sound, 0},
        // The stream holds both knot arrays of the first graph before the
        // second graph's name.
        {"aiVsAiAccuracyGraph", 1900, K::String, 0},
        {"aiVsAiAccuracyGraph knots", 1908, K::Knots, 1924},
        {"aiVsAiAccuracyGraph original knots", 1916, K::Knots, 1924},
        {"aiVsPlayerAccuracyGraph", 1904, K::String, 0},
        {"aiVsPlayerAccuracyGraph knots", 1912, K::Knots, 1928},
        {"aiVsPlayerAccuracyGraph original knots", 1920, K::Knots, 1928},
        {"useHintString", 2012, K::String, 0},
        {"dropHintString", 2016, K::String, 0},
        {"script", 2036, K::String, 0},
        {"fireRumble", 2152, K::String, 0},
        {"meleeImpactRumble", 2156, K::String, 0},
    };
    fields.insert(fields.end(), std::begin(rest), std::end(rest));
    return fields;
}

// Gives an empty list for a null token and for an offset at which no list is stored; only the
// second is counted as missing. An inline list has exactly field.count entries, some of which may
// be absent.
Result<std::vector<std::optional<std::string>>> walk_bounce_sounds(ZoneWalker& walker,
                                                                   const ZoneBytes& header,
                                                                   const WeaponField& field) {
    const PointerToken token = read_pointer_token(header, field.offset);
    switch (token.kind) {
        case TokenKind::Null:
            return std::vector<std::optional<std::string>>();
        case TokenKind::Insert:
            return Error("-2 token on a plain pointer");
        case TokenKind::Offset: {
            if (auto stored = registry_fetch<std::vector<std::optional<std::string>>>(walker, BOUNCE_SOUNDS,
                                                                                      token.address)) {
                return *stored;
            }
            count_missing_reference_srv(walker, BOUNCE_SOUNDS);
            return std::vector<std::optional<std::string>>();
        }
        case TokenKind::Inline:
            break;
    }
    BROV_TRY(align_current_srv(walker, 4));
    // The whole array, 29 * 4 = 116 bytes, is taken before any name is read, because the data its
    // tokens point to comes after it in the stream.
    const ZoneBytes array = BROV_TRY(take_recorded_bytes_srv(walker, field.count * SOUND_REFERENCE_BYTES));
    std::vector<std::optional<std::string>> names =
        BROV_TRY(read_sound_reference_list_srv(walker, array, field.count));
    // Stored under the array's own address and only once all its names were read, so a failed list
    // never reaches the registry.
    registry_store(walker, BOUNCE_SOUNDS, array.address, names);
    return names;
}

// An absent string, asset or sound adds no key to its map, so a reader of the Weapon must look a
// name up rather than assume it is there. Lists differ: they keep an empty entry to hold the
// position.
Status walk_field(ZoneWalker& walker, const ZoneBytes& header, const WeaponField& field, Weapon& weapon) {
    const std::string name(field.name);
    const PointerToken token = read_pointer_token(header, field.offset);
    // The address of the token itself within the zone, not of what it points to. The asset walkers
    // take it along with the token.
    const std::uint32_t slot = header.address + field.offset;
    switch (field.kind) {
        case FieldKind::String:
            if (auto text = BROV_TRY(read_zone_string_srv(walker, token)))
                weapon.strings[name] = std::move(*text);
            break;
        case FieldKind::StringList:
            weapon.anim_names = BROV_TRY(read_string_array_srv(walker, header, field.offset, field.count));
            break;
        case FieldKind::Model:
            if (auto index = BROV_TRY(walk_asset_xmodel_srv(walker, token, slot, REFERENCE_FLAGS))) {
                weapon.models[name] = *index;
            }
            break;
        case FieldKind::ModelList: {
            std::vector<std::optional<std::uint32_t>> list;
            for (std::size_t i = 0; i < field.count; ++i) {
                // Each entry has its own token and its own slot address: entry 3 of worldModel is
                // at 700 + 4 * 3 = 712.
                const std::size_t at = field.offset + 4 * i;
                list.push_back(BROV_TRY(walk_asset_xmodel_srv(walker, read_pointer_token(header, at),
                                                              header.address + static_cast<std::uint32_t>(at),
                                                              REFERENCE_FLAGS)));
            }
            weapon.model_lists[name] = std::move(list);
            break;
        }
        case FieldKind::Effect:
            if (auto index = BROV_TRY(walk_asset_fx_srv(walker, token, slot, REFERENCE_FLAGS))) {
                weapon.effects[name] = *index;
            }
            break;
        case FieldKind::Material:
            if (auto index = BROV_TRY(walk_asset_material_srv(walker, token, slot, REFERENCE_FLAGS))) {
                weapon.materials[name] = *index;
            }
            break;
        case FieldKind::Sound:
            if (auto sound = BROV_TRY(read_sound_reference_srv(walker, header, field.offset))) {
                weapon.sounds[name] = std::move(*sound);
            }
            break;
        case FieldKind::SoundList:
            weapon.bounce_sounds = BROV_TRY(walk_bounce_sounds(walker, header, field));
            break;
        case FieldKind::Knots: {
            // Here field.count is the offset of the count word. It is read as signed, so
            // 0xFFFFFFFF becomes -1 and gives a length of 0. Widening to 64 bits before the
            // multiplication keeps a large count from overflowing; a count of 5 gives 40 bytes.
            const std::int32_t count = static_cast<std::int32_t>(read_u32_at(header, field.count));
            const std::uint64_t length = count < 1 ? 0 : static_cast<std::uint64_t>(count) * KNOT_BYTES;
            // The knots are not kept in the Weapon, but the call has to stay: inline knots lie in
            // the stream ahead of the next field's data.
            BROV_TRY(read_shared_blob_srv(walker, token, 4, length, GRAPH_KNOTS, false));
            break;
        }
    }
    return ok();
}

}  // namespace

// Filled during static initialisation. A static initialiser in another source file may run earlier
// and find it empty, so it should be read only once the program has started.
const std::vector<WeaponField> WEAPON_FIELDS = make_fields();

// The two levels of optional mean different things: an outer none says that nothing is stored at
// the address, an inner none that a reference is stored there whose name is absent.
std::optional<std::optional<std::string>> lookup_sound_reference_srv(ZoneWalker& walker,
                                                                     std::string_view kind,
                                                                     std::uint32_t address) {
    if (auto stored = registry_fetch<std::optional<std::string>>(walker, kind, address)) return *stored;
    count_missing_reference_srv(walker, kind);
    return std::nullopt;
}

// Stores an absent name too, so that a later offset to that record is found and not counted as
// missing. The stored type must stay std::optional<std::string>, the type the lookup fetches.
void register_sound_reference_srv(ZoneWalker& walker, std::string_view kind, std::uint32_t address,
                                  std::optional<std::string> name) {
    registry_store(walker, kind, address, std::move(name));
}

Result<std::optional<std::string>> read_sound_reference_srv(ZoneWalker& walker, const ZoneBytes& bytes,
                                                            std::size_t offset) {
    const PointerToken token = read_pointer_token(bytes, offset);
    switch (token.kind) {
        case TokenKind::Null:
            return std::optional<std::string>();
        case TokenKind::Insert:
            return Error("-2 token on a plain pointer");
        case TokenKind::Offset:
            // Flattens both levels, so the caller cannot tell an unknown address from a stored
            // absent name; the difference shows only in the missing count.
            return lookup_sound_reference_srv(walker, SOUND_NAME, token.address).value_or(std::nullopt);
        case TokenKind::Inline:
            break;
    }
    BROV_TRY(align_current_srv(walker, 4));
    const ZoneBytes record = BROV_TRY(take_recorded_bytes_srv(walker, SOUND_REFERENCE_BYTES));
    std::optional<std::string> name = BROV_TRY(read_zone_string_at_srv(walker, record, 0));
    // Registered under the address of the 4-byte record, not of the string, since that is what an
    // offset token in a sound field refers to.
    register_sound_reference_srv(walker, SOUND_NAME, record.address, name);
    return name;
}

// Reads the tokens at 0, 4, 8 and so on, each entry resolving its own record and string before the
// next is started. The array must hold at least 4 * count bytes, and the first failing entry ends
// the list.
Result<std::vector<std::optional<std::string>>> read_sound_reference_list_srv(ZoneWalker& walker,
                                                                              const ZoneBytes& array,
                                                                              std::size_t count) {
    std::vector<std::optional<std::string>> names;
    for (std::size_t i = 0; i < count; ++i)
        names.push_back(BROV_TRY(read_sound_reference_srv(walker, array, SOUND_REFERENCE_BYTES * i)));
    return names;
}

Result<std::optional<AssetHandle>> walk_weapon_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                   std::uint32_t flags, std::string_view short_name) {
    return walk_asset_header_srv(walker, token, slot, flags, short_name, WEAPON_VARIANT, WEAPON_BYTES,
                                 [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
                                     Weapon weapon;
                                     for (const WeaponField& field : WEAPON_FIELDS)
                                         BROV_TRY(walk_field(w, header, field, weapon));
                                     // The name must be copied out before the weapon is moved into
                                     // the kept list below. It stays empty if the field was
                                     // absent.
                                     if (auto name = weapon.strings.find("name");
                                         name != weapon.strings.end()) {
                                         weapon.name = name->second;
                                     }
                                     weapon.header = header.bytes;
                                     // Reached only after all fields succeeded, so a partly read
                                     // weapon is never kept. The returned index is what the header
                                     // walk gets for this asset.
                                     return append_kept(w.kept.weapons, std::move(weapon));
                                 });
}

}  // namespace brov::cod4::assets::weapon
