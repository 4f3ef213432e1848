/*
 * Turns weapon text files into WeaponFileCod4 records and loads the whole set for a game. Parsing
 * walks the weapon key table rather than the file: each row with a nonempty value is converted by
 * its type into either the little-endian byte image in def_bytes or one of the name containers,
 * and derived values are filled in after the last row. Weapon player anim types are stored as
 * indices, so the list of type names is read once, before any weapon, and handed down to every
 * parse. A weapon that is missing or fails to parse is replaced by the default weapon under the
 * requested name.
 */
#include "cod4/weapon_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/keyvalue.h"
#include "base/log.h"
#include "base/text.h"
#include "cod4/weapon_move_params.h"

namespace brov::cod4 {

namespace {

constexpr std::string_view WEAPON_FILE_LOG_TARGET = "brov_cod4::weapon_file";
constexpr std::string_view WEAPON_FILE_TAG = "WEAPONFILE";
// Counts the raw file including the tag, before Latin-1 bytes are widened to UTF-8. A file of
// exactly 10249 bytes is still accepted.
constexpr std::size_t WEAPON_FILE_MAX_BYTES = 10249;
constexpr std::string_view WEAPON_FILE_DIR = "weapons/mp/";
constexpr std::string_view DEFAULT_WEAPON_NAME = "defaultweapon_mp";
constexpr std::string_view PLAYER_ANIM_TYPES_FILE = "mp/playeranimtypes.txt";

// Positions in def_bytes of the two rates that derive_weapon_values computes from the ADS
// transition times.
constexpr std::size_t ADS_TRANS_IN_SCALE_OFFSET = 2040;
constexpr std::size_t ADS_TRANS_OUT_SCALE_OFFSET = 2044;
constexpr float DAMAGE_RANGE_DEFAULT_MAX = 999999.0f;
// The single-precision value nearest 999999.1, which is 999999.125.
constexpr float DAMAGE_RANGE_DEFAULT_MIN = 999999.1f;

using T = WeaponFieldTypeCod4;

// Compile-time check that a run of rows has one type and a common key ending. The slot functions
// below work by row position alone, so reordering the table would otherwise send values to the
// wrong slot unnoticed. An empty suffix matches every key and leaves just the type test.
constexpr bool weapon_rows_are(std::size_t first, std::size_t count, T type, std::string_view suffix) {
    if (first + count > WEAPON_KEY_TABLE_COD4.size()) return false;
    for (std::size_t i = first; i < first + count; ++i)
        if (WEAPON_KEY_TABLE_COD4[i].type != type || !WEAPON_KEY_TABLE_COD4[i].key.ends_with(suffix))
            return false;
    return true;
}
// One row fewer than there are slots, because slot 0 has no key of its own.
static_assert(weapon_rows_are(XANIM_FIRST_ROW_COD4, XANIM_SLOTS_COD4 - 1, T::Text, "Anim"));
static_assert(weapon_rows_are(GUN_MODEL_FIRST_ROW_COD4, MODEL_LIST_SLOTS_COD4, T::Model, ""));
static_assert(weapon_rows_are(WORLD_MODEL_FIRST_ROW_COD4, MODEL_LIST_SLOTS_COD4, T::Model, ""));
// The model checks above pass an empty suffix and would miss a list shifted among other model
// rows, so the sixteenth key of each list is pinned by name.
static_assert(WEAPON_KEY_TABLE_COD4[GUN_MODEL_FIRST_ROW_COD4 + 15].key == "gunModel16");
static_assert(WEAPON_KEY_TABLE_COD4[WORLD_MODEL_FIRST_ROW_COD4 + 15].key == "worldModel16");
// put_i32 writes four bytes from the offset, so the highest offset allowed here, 2164, reaches
// byte 2167.
static_assert(std::ranges::all_of(WEAPON_KEY_TABLE_COD4,
                                  [](const WeaponKeyCod4& row) { return row.offset < 2165; }));

// In this and the following name tables the position of a name is the number stored in def_bytes:
// "grenade" is stored as 1. Inserting or reordering names changes the stored values.
constexpr std::array<std::string_view, 4> WEAPON_TYPE_NAMES{"bullet", "grenade", "projectile", "binoculars"};
constexpr std::array<std::string_view, 10> WEAPON_CLASS_NAMES{
    "rifle", "mg", "smg", "spread", "pistol", "grenade", "rocketlauncher", "turret", "non-player", "item"};
constexpr std::array<std::string_view, 2> ADS_OVERLAY_RETICLE_NAMES{"none", "crosshair"};
constexpr std::array<std::string_view, 4> PENETRATE_TYPE_NAMES{"none", "small", "medium", "large"};
constexpr std::array<std::string_view, 9> IMPACT_TYPE_NAMES{
    "none",           "bullet_small",    "bullet_large",   "bullet_ap",     "shotgun",
    "grenade_bounce", "grenade_explode", "rocket_explode", "projectile_dud"};
constexpr std::array<std::string_view, 3> STANCE_NAMES{"stand", "duck", "prone"};
constexpr std::array<std::string_view, 7> PROJ_EXPLOSION_TYPE_NAMES{
    "grenade", "rocket", "flashbang", "none", "dud", "smoke", "heavy explosive"};
constexpr std::array<std::string_view, 4> OFFHAND_CLASS_NAMES{"None", "Frag Grenade", "Smoke Grenade",
                                                              "Flash Grenade"};
constexpr std::array<std::string_view, 3> ACTIVE_RETICLE_TYPE_NAMES{"None", "Pip-On-A-Stick",
                                                                    "Bouncing diamond"};
constexpr std::array<std::string_view, 4> GUIDED_MISSILE_TYPE_NAMES{"None", "Sidewinder", "Hellfire",
                                                                    "Javelin"};
constexpr std::array<std::string_view, 4> STICKINESS_NAMES{"Don't stick", "Stick to all", "Stick to ground",
                                                           "Stick to ground, maintain yaw"};
constexpr std::array<std::string_view, 3> ADS_OVERLAY_INTERFACE_NAMES{"None", "Javelin", "Turret Scope"};
constexpr std::array<std::string_view, 4> INVENTORY_TYPE_NAMES{"primary", "offhand", "item", "altmode"};
constexpr std::array<std::string_view, 5> FIRE_TYPE_NAMES{"Full Auto", "Single Shot", "2-Round Burst",
                                                          "3-Round Burst", "4-Round Burst"};
constexpr std::array<std::string_view, 7> AMMO_COUNTER_CLIP_NAMES{
    "None", "Magazine", "ShortMagazine", "Shotgun", "Rocket", "Beltfed", "AltWeapon"};
constexpr std::array<std::string_view, 3> ICON_RATIO_NAMES{"1:1", "2:1", "4:1"};

// The sound a file that names none of its own gets, in the order applied.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> SOUND_DEFAULTS{{
    {"raiseSound", "weap_raise"},
    {"putawaySound", "weap_putaway"},
    {"pickupSound", "weap_pickup"},
    {"ammoPickupSound", "weap_ammo_pickup"},
    {"emptyFireSound", "weap_dryfire_smg_npc"},
}};

// Built on the first call and kept until the program ends, so spans over it stay valid. The
// elements are std::string because the parser takes its anim types as a span of strings.
const std::array<std::string, 15>& default_anim_types() {
    static const std::array<std::string, 15> names{
        "none",      "other",   "pistol", "smg", "autorifle", "mg",   "sniper",   "rocketlauncher",
        "explosive", "grenade", "turret", "c4",  "m203",      "hold", "briefcase"};
    return names;
}

// Writes the low byte first whatever the host byte order: 1000 (0x3E8) becomes E8 03 00 00. i32_at
// reads the same layout. There is no range check here, so offset + 3 must lie inside def_bytes.
void put_i32(WeaponFileCod4& file, std::size_t offset, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i)
        file.def_bytes[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Stores the bit pattern, not a converted number: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
void put_f32(WeaponFileCod4& file, std::size_t offset, float value) {
    put_i32(file, offset, static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(value)));
}

// Seconds as single precision, times 1000 in single precision, truncated
// toward zero and saturated to the i32 range; NaN gives 0.
std::int32_t weapon_milliseconds_cod4(std::string_view text) {
    const float ms = static_cast<float>(parse_float_lenient(text)) * 1000.0f;
    // Converting a NaN or out-of-range float to an integer is undefined, so these tests must
    // precede the cast. The upper test uses >= because 2^31 itself does not fit, while -2^31 does.
    // "0.0015" gives 1.5 and is stored as 1; "3000000" saturates to 2147483647.
    if (std::isnan(ms)) return 0;
    if (ms >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (ms < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(ms);
}

// The first match wins, so a name listed twice resolves to its lower index. It is a template
// because anim types are std::string while the enum tables hold string_view.
template <typename Names>
std::optional<std::int32_t> weapon_name_index_cod4(const Names& names, std::string_view value) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (equal_folded(names[i], value)) return static_cast<std::int32_t>(i);
    return std::nullopt;
}

// Slot of a model-list row, or none for a single model key.
std::optional<std::pair<std::string_view, std::size_t>> model_list_slot(std::size_t row) {
    // Slots count from 0 while the keys count from 1: the row of "gunModel16" is the first row
    // plus 15 and yields slot 15.
    if (row >= GUN_MODEL_FIRST_ROW_COD4 && row < GUN_MODEL_FIRST_ROW_COD4 + MODEL_LIST_SLOTS_COD4)
        return std::pair{std::string_view("gunModel"), row - GUN_MODEL_FIRST_ROW_COD4};
    if (row >= WORLD_MODEL_FIRST_ROW_COD4 && row < WORLD_MODEL_FIRST_ROW_COD4 + MODEL_LIST_SLOTS_COD4)
        return std::pair{std::string_view("worldModel"), row - WORLD_MODEL_FIRST_ROW_COD4};
    return std::nullopt;
}

// The first anim row maps to slot 1 and the last to XANIM_SLOTS_COD4 - 1. No row yields slot 0.
std::optional<std::size_t> xanim_slot(std::size_t row) {
    if (row >= XANIM_FIRST_ROW_COD4 && row < XANIM_FIRST_ROW_COD4 + XANIM_SLOTS_COD4 - 1)
        return row - XANIM_FIRST_ROW_COD4 + 1;
    return std::nullopt;
}

// Stores one nonempty value according to its row. The row index is needed besides the type, since
// anim and model-list rows are recognised by position. Names that must be found in a list produce
// an error when unknown; the numeric cases have no error path here.
Status apply_weapon_row(WeaponFileCod4& file, std::size_t row_index, const std::string& value,
                        std::span<const std::string> anim_types, std::string_view name) {
    const WeaponKeyCod4& row = WEAPON_KEY_TABLE_COD4[row_index];
    switch (row.type) {
        case T::Text:
            if (const auto slot = xanim_slot(row_index))
                file.xanims[*slot] = value;
            else
                file.strings.insert_or_assign(std::string(row.key), value);
            break;
        case T::Int:
            put_i32(file, row.offset, parse_int_lenient(value));
            break;
        case T::Bool:
            // Any nonzero number is stored as 1 in a full four-byte field, so "2" and "-1" both
            // become 1.
            put_i32(file, row.offset, parse_int_lenient(value) != 0 ? 1 : 0);
            break;
        case T::Float:
            put_f32(file, row.offset, static_cast<float>(parse_float_lenient(value)));
            break;
        case T::Milliseconds:
            put_i32(file, row.offset, weapon_milliseconds_cod4(value));
            break;
        // These need their own cases although nothing is stored: in the default branch they would
        // get an empty name list and make the whole file fail.
        case T::Effect:
        case T::HideTags:
        case T::NotetrackSoundMap:
            break;
        case T::Model:
            if (const auto slot = model_list_slot(row_index)) {
                file.model_lists[std::string(slot->first)][slot->second] = value;
            } else {
                // A single model keeps its name in the map and also sets a 1 at its offset in
                // def_bytes. Models in the two lists write no bytes.
                file.models.insert_or_assign(std::string(row.key), value);
                put_i32(file, row.offset, 1);
            }
            break;
        case T::Material:
            file.materials.insert_or_assign(std::string(row.key), value);
            break;
        case T::Sound:
            file.sounds.insert_or_assign(std::string(row.key), value);
            break;
        case T::PlayerAnimType: {
            // The number depends on the list supplied by the caller. With the built-in list "smg"
            // is 3; a list loaded from the game may number it differently.
            const auto index = weapon_name_index_cod4(anim_types, value);
            if (!index) return make_error("unknown weapon player anim type {} in {}", value, name);
            put_i32(file, row.offset, *index);
            break;
        }
        case T::BounceSound:
            // One value expands to one sound per surface, in table order: "x" gives "x_default",
            // "x_bark" and so on.
            file.bounce_sounds.clear();
            for (const std::string_view surface : BOUNCE_SURFACE_NAMES_COD4)
                file.bounce_sounds.push_back(fmt::format("{}_{}", value, surface));
            break;
        // The remaining types are enumerations stored by index, for example weapon class "pistol"
        // as 4. A new field type without a case of its own also lands here and is rejected until
        // weapon_enum_names_cod4 knows it.
        default: {
            const auto index = weapon_name_index_cod4(weapon_enum_names_cod4(row.type), value);
            if (!index) return make_error("unknown {} {} in {}", row.key, value, name);
            put_i32(file, row.offset, *index);
            break;
        }
    }
    return {};
}

// Must run after all rows are applied, because it reads back stored values and fills gaps the file
// left.
void derive_weapon_values(WeaponFileCod4& file) {
    // try_emplace leaves an existing entry alone, so a sound named by the file wins over the
    // default.
    for (const auto& [key, sound] : SOUND_DEFAULTS) file.sounds.try_emplace(std::string(key), sound);

    const auto scale = [&](std::string_view key, std::size_t target, double fallback_ms) {
        // Uses the stored whole milliseconds, not the text, so any fraction is already gone. The
        // lookup result is dereferenced unchecked: the key must exist in the table, here and in
        // the range step below.
        const std::int32_t ms = file.i32_at(*weapon_key_offset_cod4(key));
        put_f32(file, target, ads_trans_rate_cod4(ms, fallback_ms));
    };
    scale("adsTransInTime", ADS_TRANS_IN_SCALE_OFFSET, ADS_TRANS_IN_FALLBACK_MS_COD4);
    scale("adsTransOutTime", ADS_TRANS_OUT_SCALE_OFFSET, ADS_TRANS_OUT_FALLBACK_MS_COD4);

    // A NaN range compares false and stays.
    const auto range = [&](std::string_view key, float fallback) {
        const std::size_t offset = *weapon_key_offset_cod4(key);
        if (file.f32_at(offset) <= 0.0f) put_f32(file, offset, fallback);
    };
    range("maxDamageRange", DAMAGE_RANGE_DEFAULT_MAX);
    range("minDamageRange", DAMAGE_RANGE_DEFAULT_MIN);

    // These two strings are folded; the other text values stay as the file spells them.
    for (const std::string_view key : {"ammoName", "clipName"}) {
        const auto it = file.strings.find(key);
        if (it != file.strings.end()) it->second = fold_name(it->second);
    }
}

// Views the buffer without copying, so the vector must outlive the result.
std::string_view bytes_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Takes unsigned char because 0x85 and 0xA0, the Latin-1 next-line and no-break space, would be
// negative where char is signed.
bool anim_type_separator(unsigned char c) { return (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xA0; }

}  // namespace

// A surface's position here is also the position of its sound in bounce_sounds.
const std::array<std::string_view, BOUNCE_SURFACES_COD4> BOUNCE_SURFACE_NAMES_COD4{
    "default", "bark",   "brick",   "carpet", "cloth",       "concrete", "dirt",    "flesh",
    "foliage", "glass",  "grass",   "gravel", "ice",         "metal",    "mud",     "paper",
    "plaster", "rock",   "sand",    "snow",   "water",       "wood",     "asphalt", "ceramic",
    "plastic", "rubber", "cushion", "fruit",  "paintedmetal"};

std::int32_t WeaponFileCod4::i32_at(std::size_t offset) const {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(def_bytes[offset + i]) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

float WeaponFileCod4::f32_at(std::size_t offset) const {
    return std::bit_cast<float>(static_cast<std::uint32_t>(i32_at(offset)));
}

std::span<const std::string_view> weapon_enum_names_cod4(WeaponFieldTypeCod4 type) {
    switch (type) {
        case T::WeaponType:
            return WEAPON_TYPE_NAMES;
        case T::WeaponClass:
            return WEAPON_CLASS_NAMES;
        case T::AdsOverlayReticle:
            return ADS_OVERLAY_RETICLE_NAMES;
        case T::PenetrateType:
            return PENETRATE_TYPE_NAMES;
        case T::ImpactType:
            return IMPACT_TYPE_NAMES;
        case T::Stance:
            return STANCE_NAMES;
        case T::ProjExplosionType:
            return PROJ_EXPLOSION_TYPE_NAMES;
        case T::OffhandClass:
            return OFFHAND_CLASS_NAMES;
        case T::ActiveReticleType:
            return ACTIVE_RETICLE_TYPE_NAMES;
        case T::GuidedMissileType:
            return GUIDED_MISSILE_TYPE_NAMES;
        case T::Stickiness:
            return STICKINESS_NAMES;
        case T::AdsOverlayInterface:
            return ADS_OVERLAY_INTERFACE_NAMES;
        case T::InventoryType:
            return INVENTORY_TYPE_NAMES;
        case T::FireType:
            return FIRE_TYPE_NAMES;
        case T::AmmoCounterClip:
            return AMMO_COUNTER_CLIP_NAMES;
        // The four icon ratio types share one table, so "2:1" is stored as 1 for each of them.
        case T::HudIconRatio:
        case T::AmmoCounterIconRatio:
        case T::KillIconRatio:
        case T::DpadIconRatio:
            return ICON_RATIO_NAMES;
        // An empty list marks a type that is not an enumeration; any name looked up in it fails.
        default:
            return {};
    }
}

std::span<const std::string> default_player_anim_types_cod4() { return default_anim_types(); }

// Splits the list file into words whose positions become the stored indices. A missing file, or
// one holding nothing but separators, gives the built-in list; otherwise the file replaces that
// list entirely.
std::vector<std::string> player_anim_types_cod4(const fs::AssetSource& source) {
    std::vector<std::string> words;
    if (const auto bytes = source.read_file(PLAYER_ANIM_TYPES_FILE)) {
        const std::string_view text = bytes_text(*bytes);
        std::size_t pos = 0;
        while (pos < text.size()) {
            while (pos < text.size() && anim_type_separator(static_cast<unsigned char>(text[pos]))) ++pos;
            const std::size_t start = pos;
            while (pos < text.size() && !anim_type_separator(static_cast<unsigned char>(text[pos]))) ++pos;
            // Words are split as Latin-1 bytes and converted afterwards. In UTF-8 the letter à is
            // C3 A0, and its second byte would be taken for a separator. The length test drops the
            // empty word left by trailing separators.
            if (pos > start) words.push_back(latin1_to_utf8(text.substr(start, pos - start)));
        }
    }
    if (words.empty()) words.assign(default_anim_types().begin(), default_anim_types().end());
    return words;
}

// Builds a record in a fixed order: check tag and size, preset the text fields, apply the rows,
// derive the rest. The first row that cannot be applied fails the whole file, so no partly filled
// record is returned.
Result<WeaponFileCod4> parse_weapon_file_cod4(std::string_view name, std::string_view bytes,
                                              std::span<const std::string> player_anim_types) {
    if (!bytes.starts_with(WEAPON_FILE_TAG))
        return make_error("{} does not appear to be a weapon file", name);
    if (bytes.size() > WEAPON_FILE_MAX_BYTES)
        return make_error("{} is too long of a weapon file to parse", name);
    const KeyValueFile pairs = parse_keyvalue_file(
        latin1_to_utf8(bytes.substr(WEAPON_FILE_TAG.size())),
        KeyValueSplit{.skip_all_leading_backslashes = false, .skip_header = false, .keep_lone_key = true});

    WeaponFileCod4 file;
    file.name = std::string(name);
    // Gives every text key an entry first, so a key the file omits reads as an empty string
    // instead of being absent.
    for (std::size_t i = 0; i < WEAPON_KEY_TABLE_COD4.size(); ++i) {
        if (WEAPON_KEY_TABLE_COD4[i].type != T::Text) continue;
        if (const auto slot = xanim_slot(i))
            file.xanims[*slot] = std::string();
        else
            file.strings.emplace(std::string(WEAPON_KEY_TABLE_COD4[i].key), std::string());
    }
    // Comes before the row pass, so a nonempty value applied for the same key would replace it.
    // file.name is not affected by rows.
    file.strings.insert_or_assign("name", std::string(name));

    // Going by table rows makes the result independent of the key order in the file, and keys
    // unknown to the table are ignored. A key that is absent or empty leaves the field as it was.
    for (std::size_t i = 0; i < WEAPON_KEY_TABLE_COD4.size(); ++i) {
        const std::string* value = keyvalue_nonempty(pairs, WEAPON_KEY_TABLE_COD4[i].key);
        if (value == nullptr) continue;
        BROV_TRY(apply_weapon_row(file, i, *value, player_anim_types, name));
    }
    derive_weapon_values(file);
    return file;
}

// A missing file returns nothing silently, while a file that fails to parse is logged first. The
// caller sees the same empty result for both.
std::optional<WeaponFileCod4> read_weapon_file_cod4(const fs::AssetSource& source,
                                                    std::span<const std::string> player_anim_types,
                                                    std::string_view name) {
    const auto bytes = source.read_file(fmt::format("{}{}", WEAPON_FILE_DIR, name));
    if (!bytes) return std::nullopt;
    Result<WeaponFileCod4> parsed = parse_weapon_file_cod4(name, bytes_text(*bytes), player_anim_types);
    if (!parsed) {
        log::warn(WEAPON_FILE_LOG_TARGET, "cod4: {}{}: {:#}", WEAPON_FILE_DIR, name, parsed.error());
        return std::nullopt;
    }
    return std::move(*parsed);
}

std::optional<NamedWeaponFileCod4> load_weapon_or_default_cod4(const fs::AssetSource& source,
                                                               std::span<const std::string> player_anim_types,
                                                               std::string_view name) {
    std::optional<WeaponFileCod4> file = read_weapon_file_cod4(source, player_anim_types, name);
    if (!file) file = read_weapon_file_cod4(source, player_anim_types, DEFAULT_WEAPON_NAME);
    if (!file) return std::nullopt;
    // A record read from the default file carries the default's name, so both places that hold the
    // name are set to the requested one.
    file->name = std::string(name);
    file->strings.insert_or_assign("name", std::string(name));
    return NamedWeaponFileCod4{std::string(name), std::move(*file)};
}

std::vector<NamedWeaponFileCod4> load_weapon_files_cod4(const fs::AssetSource& source,
                                                        const fs::FileSet& files,
                                                        std::span<const std::string> known_names) {
    std::vector<std::string> names;
    // Folding both the known names and the file names lets the same weapon from two sources
    // collapse into one entry below.
    for (const std::string& known : known_names) names.push_back(fold_name(known));
    for (const std::string& path : fs::list_game_files(files, WEAPON_FILE_DIR)) {
        // Skips a path with nothing after the directory. The next test skips files in
        // subdirectories: "weapons/mp/a/b" leaves "a/b".
        if (path.size() <= WEAPON_FILE_DIR.size()) continue;
        const std::string_view rest = std::string_view(path).substr(WEAPON_FILE_DIR.size());
        if (rest.find('/') != std::string_view::npos) continue;
        names.push_back(fold_name(rest));
    }
    // unique removes adjacent duplicates only, so the sort has to come first. It also fixes the
    // order of the result.
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());

    const std::vector<std::string> anim_types = player_anim_types_cod4(source);
    std::vector<NamedWeaponFileCod4> out;
    // A known name without a file still gets an entry with the default weapon's data. If the
    // default cannot be loaded either, the name is left out, so the result may be shorter than the
    // name list.
    for (const std::string& name : names) {
        if (auto loaded = load_weapon_or_default_cod4(source, anim_types, name))
            out.push_back(std::move(*loaded));
    }
    return out;
}

// The name is used as the full path, with no directory added. The bytes are decoded as UTF-8 here,
// unlike weapon files, which are read as Latin-1.
std::optional<std::string> read_text_file_cod4(const fs::AssetSource& source, std::string_view name) {
    const auto bytes = source.read_file(name);
    if (!bytes) return std::nullopt;
    return utf8_lossy(bytes_text(*bytes));
}

}  // namespace brov::cod4
