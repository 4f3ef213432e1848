/*
 * Checks the weapon-file key table, the parser, the loader and the text reader against written-out
 * values. The parser tests turn key and value pairs into weapon text with the fixture helper,
 * parse it in memory and read the result by byte offset or field name. Whole-image checks compare
 * with a file that sets nothing, so a stray write shows up as an extra offset. The loading tests
 * write a temporary install, build its file source, add a zone where needed and capture the log,
 * since a failed file is reported there and not to the caller.
 */
#include "cod4/weapon_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <set>

#include "base/text.h"
#include "cod4/install.h"
#include "cod4/sources.h"
#include "cod4/walk.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/weapon_file.h"

namespace brov::cod4 {
namespace {

using T = WeaponFieldTypeCod4;
using tools::weapon_file_text;
using tools::WeaponKeys;

// Each text is parsed under the name "w_mp", which is why the expected errors and the "name"
// string hold it.
Result<WeaponFileCod4> parse_keys(
    const WeaponKeys& keys, std::span<const std::string> anim_types = default_player_anim_types_cod4()) {
    return parse_weapon_file_cod4("w_mp", weapon_file_text(keys), anim_types);
}

// A helper that returns a value cannot use ASSERT, so a failed parse is recorded here and an empty
// file handed back, letting the caller's own checks run without reading a missing result. The
// error is only evaluated when the check fails.
WeaponFileCod4 parsed_keys(const WeaponKeys& keys) {
    Result<WeaponFileCod4> file = parse_keys(keys);
    EXPECT_TRUE(file) << file.error().joined();
    return file ? std::move(*file) : WeaponFileCod4{};
}

// Comparing bits is stricter than comparing floats, for which 0.0 and -0.0 are equal; the shifts
// that build an expected image need the integer form too.
std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }

// The key must be in the table in its exact spelling and case, because the optional is
// dereferenced unchecked.
std::size_t offset_of(std::string_view key) { return *weapon_key_offset_cod4(key); }

// The image of a file that sets nothing: zero but the derived values.
std::array<std::uint8_t, WEAPON_DEF_BYTES_COD4> empty_image() { return parsed_keys({}).def_bytes; }

// The offsets where two images differ, each once per 4-byte value.
std::set<std::size_t> changed_offsets(const WeaponFileCod4& file) {
    // The base already holds the derived defaults, so a key that writes the value already there
    // does not appear in the result.
    const auto base = empty_image();
    std::set<std::size_t> out;
    // Clearing the low two bits takes a byte to the start of its value: a difference at byte 1157
    // is reported as 1156. This relies on the table's offsets being multiples of 4.
    for (std::size_t i = 0; i < base.size(); ++i)
        if (base[i] != file.def_bytes[i]) out.insert(i & ~std::size_t{3});
    return out;
}

// Guards the table's invariants: unique keys, aligned offsets that fit the image, and no shared
// slot beyond the known ones.
TEST(Cod4WeaponKeyTable, RowsKeysAndSharedTargets) {
    const auto& table = WEAPON_KEY_TABLE_COD4;
    ASSERT_EQ(table.size(), 501u);
    std::set<std::string> folded;
    std::map<std::uint16_t, std::vector<std::string_view>> numeric_targets;
    for (const WeaponKeyCod4& row : table) {
        // Keys are compared folded because files match them in any case; two rows differing only
        // in case would be ambiguous.
        EXPECT_TRUE(folded.insert(fold_name(row.key)).second) << row.key;
        // The last 4-byte value may start at 2164 and then ends at 2168, the size of the image.
        EXPECT_LT(row.offset, 2165) << row.key;
        EXPECT_EQ(row.offset % 4, 0) << row.key;
        // These types put names into the string, sound, material or similar fields and no number
        // into the image. A model row counts as writing only with a nonzero offset, where it sets
        // a flag.
        const bool writes = row.type != T::Text && row.type != T::Effect && row.type != T::Material &&
                            row.type != T::Sound && row.type != T::BounceSound && row.type != T::HideTags &&
                            row.type != T::NotetrackSoundMap && !(row.type == T::Model && row.offset == 0);
        if (writes) numeric_targets[row.offset].push_back(row.key);
    }
    // Only three perpendicular bounce rows share a slot, each after its parallel row.
    std::vector<std::vector<std::string_view>> shared;
    // The map is ordered by offset and each list keeps table order, so the expected groups below
    // must follow both orders.
    for (const auto& [offset, keys] : numeric_targets)
        if (keys.size() > 1) shared.push_back(keys);
    EXPECT_EQ(shared, (std::vector<std::vector<std::string_view>>{
                          {"parallelCeramicBounce", "perpendicularCeramicBounce"},
                          {"parallelPlasticBounce", "perpendicularPlasticBounce"},
                          {"parallelRubberBounce", "perpendicularRubberBounce"}}));
    struct Case {
        std::string_view key;
        std::uint16_t offset;
        T type;
    } cases[] = {
        {"fireTime", 876, T::Milliseconds},
        {"clipSize", 824, T::Int},
        {"clipOnly", 1280, T::Bool},
        {"moveSpeedScale", 1048, T::Float},
        {"weaponType", 300, T::WeaponType},
        {"playerAnimType", 296, T::PlayerAnimType},
        {"dpadIconRatio", 1320, T::DpadIconRatio},
        {"projectileModel", 1412, T::Model},
        {"adsDofEnd", 2164, T::Float},
        {"perpendicularPaintedMetalBounce", 1700, T::Float},
    };
    // Rows are looked up by key, so reordering the table does not break these spot checks, while a
    // moved offset or a changed type does.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        const auto row = weapon_key_row_cod4(c.key);
        ASSERT_TRUE(row);
        EXPECT_EQ(table[*row].offset, c.offset);
        EXPECT_EQ(table[*row].type, c.type);
    }
    // The table lookup is case-sensitive, unlike the matching of keys in a file's text, so
    // "firetime" finds nothing here.
    EXPECT_FALSE(weapon_key_offset_cod4("firetime"));
    EXPECT_FALSE(weapon_key_offset_cod4("noSuchKey"));
}

// Pins every default at once; the full comparisons below also fail on an extra entry, not just on
// a wrong one.
TEST(Cod4WeaponFile, OnlyTheTagGivesTheDefaults) {
    const WeaponFileCod4 file = parsed_keys({});
    EXPECT_EQ(file.name, "w_mp");
    std::array<std::uint8_t, WEAPON_DEF_BYTES_COD4> expected{};
    // Writes the float's bits lowest byte first, whatever the host's byte order: 0.002f is
    // 0x3B03126F and is stored as 6F 12 03 3B.
    const auto put = [&](std::size_t offset, float value) {
        for (std::size_t i = 0; i < 4; ++i)
            expected[offset + i] = static_cast<std::uint8_t>(bits_of(value) >> (8 * i));
    };
    // With no aiming times set, the two rates come from the fallback times: 1 / 300 and 1 / 500
    // per millisecond.
    put(2040, 0.0033333334f);
    put(2044, 0.002f);
    put(offset_of("maxDamageRange"), 999999.0f);
    put(offset_of("minDamageRange"), 999999.125f);
    EXPECT_EQ(file.def_bytes, expected);
    // Ties the decimal literal above to the way the rate is made, a division in double precision
    // rounded once to single.
    EXPECT_EQ(bits_of(file.f32_at(2040)), bits_of(static_cast<float>(1.0 / 300.0)));
    EXPECT_EQ(file.f32_at(2060), 999999.125f);

    // Fourteen text keys and "name" make 15 entries; a text key the file leaves out is present and
    // empty.
    WeaponFieldMapCod4 strings{{"name", "w_mp"}};
    for (const char* key :
         {"displayName", "AIOverlayDescription", "modeName", "script", "ammoName", "clipName",
          "sharedAmmoCapName", "altWeapon", "useHintString", "dropHintString", "aiVsAiAccuracyGraph",
          "aiVsPlayerAccuracyGraph", "fireRumble", "meleeImpactRumble"})
        strings.emplace(key, "");
    EXPECT_EQ(file.strings, strings);
    // Slot 0 holds no value while the others hold an empty string. An absent optional does not
    // equal "", so the loop tells the two apart.
    EXPECT_FALSE(file.xanims[0]);
    for (std::size_t slot = 1; slot < XANIM_SLOTS_COD4; ++slot) EXPECT_EQ(file.xanims[slot], "") << slot;
    EXPECT_EQ(file.sounds, (WeaponFieldMapCod4{{"raiseSound", "weap_raise"},
                                               {"putawaySound", "weap_putaway"},
                                               {"pickupSound", "weap_pickup"},
                                               {"ammoPickupSound", "weap_ammo_pickup"},
                                               {"emptyFireSound", "weap_dryfire_smg_npc"}}));
    EXPECT_TRUE(file.models.empty());
    EXPECT_TRUE(file.model_lists.empty());
    EXPECT_TRUE(file.materials.empty());
    EXPECT_TRUE(file.bounce_sounds.empty());
}

// Covers the tag, which must be complete and in upper case, and both sides of the length limit.
TEST(Cod4WeaponFile, FramingTagAndLength) {
    // "WEAPONFILE\displayName\" is 23 bytes.
    const std::string at_limit = weapon_file_text({{"displayName", std::string(10249 - 23, 'x')}});
    // Confirms the sum behind the padding: 10 for the tag, 11 for "displayName" and 2 backslashes
    // give 23, leaving 10,226 bytes of value.
    ASSERT_EQ(at_limit.size(), 10249u);
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;  // empty: parses
    } cases[] = {
        {"lower-case tag", weapon_file_text({{"fireTime", "1"}}, {.header = tools::WeaponFileHeader::Lower}),
         "w_mp does not appear to be a weapon file"},
        {"no tag", weapon_file_text({{"fireTime", "1"}}, {.header = tools::WeaponFileHeader::None}),
         "w_mp does not appear to be a weapon file"},
        {"nine bytes of the tag", "WEAPONFIL", "w_mp does not appear to be a weapon file"},
        {"empty", "", "w_mp does not appear to be a weapon file"},
        {"10,249 bytes", at_limit, ""},
        {"10,250 bytes", at_limit + "x", "w_mp is too long of a weapon file to parse"},
        {"too long without a tag", std::string(20000, 'x'), "w_mp does not appear to be a weapon file"},
    };
    // The last case is both too long and untagged and must give the tag error, which fixes the
    // order of the two checks: tag first, then length.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result<WeaponFileCod4> file =
            parse_weapon_file_cod4("w_mp", c.bytes, default_player_anim_types_cod4());
        if (c.error.empty()) {
            ASSERT_TRUE(file) << file.error().joined();
        } else {
            ASSERT_FALSE(file);
            EXPECT_EQ(file.error().joined(), c.error);
        }
    }
}

// One file mixes odd case, duplicates, empty values and an unknown key, so that each rule is seen
// to hold beside the others.
TEST(Cod4WeaponFile, PairsMatchAnyCaseFirstWinsAndEmptyKeepsTheDefault) {
    const WeaponFileCod4 file = parsed_keys({{"FIRETIME", "0.15abc"},
                                             {"fireTime", "9"},
                                             {"maxDamageRange", ""},
                                             {"maxDamageRange", "5"},
                                             {"clipSize", ""},
                                             {"fireType", "single shot"},
                                             {"playerAnimType", "SMG"},
                                             {"hudIconRatio", "2:1"},
                                             {"boltAction", "7"},
                                             {"displayName", "Fusil \xe9"},
                                             {"ammoName", "AmmoX"},
                                             {"clipName", "ClipX"},
                                             {"sharedAmmoCapName", "CapX"},
                                             {"noSuchKey", "1"}});
    // "0.15abc" is read up to the letters as 0.15 seconds and stored as 150 ms; the later
    // "fireTime" of 9 is ignored although its case differs.
    EXPECT_EQ(file.i32_at(876), 150);
    // The first pair wins even when it is empty: it keeps the default, and the 5 that follows is
    // not used.
    EXPECT_EQ(file.f32_at(offset_of("maxDamageRange")), 999999.0f);
    EXPECT_EQ(file.i32_at(offset_of("clipSize")), 0);
    EXPECT_EQ(file.i32_at(offset_of("fireType")), 1);
    // Enumerations store an index and ignore case, so "SMG" becomes 3, its place in the default
    // anim types.
    EXPECT_EQ(file.i32_at(296), 3);
    EXPECT_EQ(file.i32_at(784), 1);
    // A flag is stored as 0 or 1, so the 7 is not kept.
    EXPECT_EQ(file.i32_at(offset_of("boltAction")), 1);
    // Text is taken as Latin-1 and kept as UTF-8: the byte E9 becomes C3 A9.
    EXPECT_EQ(file.strings.at("displayName"), "Fusil \xc3\xa9");
    // Ammo and clip names are lower-cased, while the shared cap name below keeps its case.
    EXPECT_EQ(file.strings.at("ammoName"), "ammox");
    EXPECT_EQ(file.strings.at("clipName"), "clipx");
    EXPECT_EQ(file.strings.at("sharedAmmoCapName"), "CapX");
    // Still the 15 entries of an empty file, so the unknown key has added none.
    EXPECT_EQ(file.strings.size(), 15u);
    EXPECT_EQ(changed_offsets(file), (std::set<std::size_t>{296, 320, 784, 876, offset_of("boltAction")}));
}

TEST(Cod4WeaponFile, PairsKeepOneLeadingBackslashAndALoneLastKey) {
    // A second leading backslash makes the first key empty, so the pairs shift.
    const std::string shifted = weapon_file_text({{"", "fireTime"}, {"1", "clipSize"}, {"5", ""}});
    Result<WeaponFileCod4> file = parse_weapon_file_cod4("w_mp", shifted, default_player_anim_types_cod4());
    ASSERT_TRUE(file) << file.error().joined();
    EXPECT_EQ(changed_offsets(*file), std::set<std::size_t>{});

    // The text ends right after "fireTime", with no value for it. The pair before it must still
    // count, so only 824, the clip size, changes.
    const std::string lone = weapon_file_text({{"clipSize", "5"}}, {.trailing_key = "fireTime"});
    file = parse_weapon_file_cod4("w_mp", lone, default_player_anim_types_cod4());
    ASSERT_TRUE(file) << file.error().joined();
    EXPECT_EQ(changed_offsets(*file), std::set<std::size_t>{824});
}

TEST(Cod4WeaponFile, UnknownEnumerationValuesFail) {
    // These lists are named locals because the cases hold only spans, which do not keep the
    // strings alive.
    const std::vector<std::string> no_types;
    const std::vector<std::string> rifle_only{"rifle"};
    struct Case {
        WeaponKeys keys;
        std::span<const std::string> anim_types;
        std::string error;
    } cases[] = {
        {{{"weaponType", "laser"}}, default_player_anim_types_cod4(), "unknown weaponType laser in w_mp"},
        {{{"fireType", "Single"}}, default_player_anim_types_cod4(), "unknown fireType Single in w_mp"},
        {{{"killIconRatio", "3:1"}}, default_player_anim_types_cod4(), "unknown killIconRatio 3:1 in w_mp"},
        {{{"playerAnimType", "smg"}}, rifle_only, "unknown weapon player anim type smg in w_mp"},
        {{{"playerAnimType", "none"}}, no_types, "unknown weapon player anim type none in w_mp"},
        {{{"stickiness", "stick to ground, maintain yaw"}, {"stance", "crouch"}},
         default_player_anim_types_cod4(),
         "unknown stance crouch in w_mp"},
    };
    // "Single" fails because a value must match a whole name, not the start of one. In the last
    // case "stickiness" has a valid value with spaces and a comma, so the error must be about
    // "stance".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Result<WeaponFileCod4> file = parse_keys(c.keys, c.anim_types);
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error().joined(), c.error);
    }
    // The caller's list decides which anim types are valid, and it too is matched without regard
    // to case.
    EXPECT_TRUE(parse_keys({{"playerAnimType", "RIFLE"}}, rifle_only));
}

// One "bounceSound" value expands to a name for each surface: the value, an underscore and the
// surface's name.
TEST(Cod4WeaponFile, BounceSoundsAndSharedBounceSlots) {
    const WeaponFileCod4 file = parsed_keys({{"bounceSound", "grenade_bounce"},
                                             {"parallelCeramicBounce", "0.5"},
                                             {"perpendicularCeramicBounce", "0.3"},
                                             {"parallelPlasticBounce", "0.25"}});
    // Must stop the test on failure, since front, back and index 23 are undefined on an empty
    // vector.
    ASSERT_EQ(file.bounce_sounds.size(), 29u);
    EXPECT_EQ(file.bounce_sounds.front(), "grenade_bounce_default");
    EXPECT_EQ(file.bounce_sounds[23], "grenade_bounce_ceramic");
    EXPECT_EQ(file.bounce_sounds.back(), "grenade_bounce_paintedmetal");
    // Both ceramic rows write 1564 and the perpendicular one comes later in the table, so 0.3
    // replaces 0.5. For plastic only the parallel key is set; the unset row writes nothing and
    // 0.25 stays.
    EXPECT_EQ(file.f32_at(1564), 0.3f);
    EXPECT_EQ(file.f32_at(1568), 0.25f);
    // Ceramic is surface 23 and painted metal 28, whose perpendicular value is at 1700; five
    // values earlier is 1680, which must stay untouched.
    EXPECT_EQ(file.i32_at(1680), 0);
    EXPECT_EQ(changed_offsets(file), (std::set<std::size_t>{1564, 1568}));
}

TEST(Cod4WeaponFile, ModelsAnimationsMaterialsSoundsAndAdsScales) {
    const WeaponFileCod4 file = parsed_keys({{"worldClipModel", "clip"},
                                             {"gunModel3", "g3"},
                                             {"worldModel16", "w16"},
                                             {"worldModel", "w1"},
                                             {"idleAnim", "idle"},
                                             {"adsDownAnim", "down"},
                                             {"hudIcon", "icon"},
                                             {"raiseSound", "up"},
                                             {"fireSound", "bang"},
                                             {"viewFlashEffect", "flash"},
                                             {"hideTags", "tag"},
                                             {"adsTransInTime", "0.2"},
                                             {"adsTransOutTime", "-1"}});
    // A single model is kept by name and also sets a flag in the image, here at 764.
    EXPECT_EQ(file.models, (WeaponFieldMapCod4{{"worldClipModel", "clip"}}));
    EXPECT_EQ(file.i32_at(764), 1);
    ASSERT_EQ(file.model_lists.size(), 2u);
    ModelListCod4 gun{}, world{};
    // The number in the key counts from 1 and the list from 0: "gunModel3" is index 2,
    // "worldModel16" is 15, and "worldModel" without a number is 0.
    gun[2] = "g3";
    world[0] = "w1";
    world[15] = "w16";
    EXPECT_EQ(file.model_lists.at("gunModel"), gun);
    EXPECT_EQ(file.model_lists.at("worldModel"), world);
    EXPECT_EQ(file.i32_at(20), 0);
    EXPECT_EQ(file.xanims[1], "idle");
    EXPECT_EQ(file.xanims[32], "down");
    EXPECT_EQ(file.materials, (WeaponFieldMapCod4{{"hudIcon", "icon"}}));
    EXPECT_EQ(file.sounds.at("raiseSound"), "up");
    EXPECT_EQ(file.sounds.at("fireSound"), "bang");
    // The five defaults and "fireSound" make six; "raiseSound" replaces its default and adds no
    // entry.
    EXPECT_EQ(file.sounds.size(), 6u);
    EXPECT_EQ(file.i32_at(1156), 200);
    // 0.2 seconds is 200 ms, which gives a rate of 1 / 200, or 0.005 per ms.
    EXPECT_EQ(bits_of(file.f32_at(2040)), bits_of(static_cast<float>(1.0 / 200.0)));
    // The negative time is stored as given, but the rate does not use it and keeps 1 / 500. That
    // is why 2044 is missing from the changed offsets below.
    EXPECT_EQ(file.i32_at(1160), -1000);
    EXPECT_EQ(file.f32_at(2044), 0.002f);
    // Also shows that the model lists, animations, material, sounds, effect and hide tags leave
    // the image alone.
    EXPECT_EQ(changed_offsets(file), (std::set<std::size_t>{764, 1156, 1160, 2040}));

    // A time of exactly 0 takes the fallback as well, so the division never sees a zero.
    EXPECT_EQ(parsed_keys({{"adsTransInTime", "0"}}).f32_at(2040), 0.0033333334f);
    EXPECT_EQ(parsed_keys({{"handModel", "hands"}}).i32_at(76), 1);
}

TEST(Cod4WeaponFile, NumbersParseLenientlyAndSaturate) {
    constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
    struct Case {
        std::string_view key;
        std::string value;
        std::int32_t expected;
    } cases[] = {
        {"fireTime", "3e9", MAX},         {"fireTime", "-3e9", MIN},         {"fireTime", "abc", 0},
        {"fireTime", "1e999", MAX},       {"fireTime", "-0.0019", -1},       {"reloadTime", "2.5", 2500},
        {"clipSize", "99999999999", MAX}, {"clipSize", "-99999999999", MIN}, {"clipSize", " 12x", 12},
        {"clipSize", "x12", 0},           {"rifleBullet", "0", 0},           {"rifleBullet", "-3", 1},
    };
    // Times are scaled to milliseconds, then cut toward zero: "-0.0019" is -1.9 ms and gives -1.
    // Out-of-range numbers stop at the integer limits, leading spaces are skipped, and text that
    // does not start with a number gives 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value);
        EXPECT_EQ(parsed_keys({{std::string(c.key), c.value}}).i32_at(offset_of(c.key)), c.expected);
    }
    EXPECT_EQ(bits_of(parsed_keys({{"moveSpeedScale", "0.1"}}).f32_at(1048)), bits_of(0.1f));
    // A NaN range cannot come from the text, whose numbers are finite or infinite.
    EXPECT_EQ(parsed_keys({{"minDamageRange", "-inf"}}).f32_at(2060), 999999.125f);
    // 1e99 is too large for single precision and becomes infinity, which is kept as a range,
    // unlike the negative one above.
    EXPECT_EQ(parsed_keys({{"minDamageRange", "1e99"}}).f32_at(2060), std::numeric_limits<float>::infinity());
}

// --- Loading through the level's file source.

// A zone holding raw files, for the zones-first reads of the source.
std::shared_ptr<const ZoneRawFiles> raw_file_zone(std::vector<std::pair<std::string, std::string>> files) {
    // Filled while still mutable, then handed out as a pointer to const.
    auto zone = std::make_shared<ZoneAssets>();
    for (auto& [name, text] : files)
        zone->kept.raw_files.push_back(
            {std::move(name), std::vector<std::uint8_t>(text.begin(), text.end())});
    return zone;
}

// Members are destroyed in reverse order, so the source goes before the directory its files are
// in. Keep `dir` declared first.
struct WeaponInstall {
    brov::testing::TempDir dir;
    std::unique_ptr<Cod4FileSource> source;
};

// An install whose iwd holds `files` (game path, bytes) in main/; with
// `loose`, files written under the install and the mod "mods/m" in use,
// whose folder serves loose files as main/ does not.
std::unique_ptr<WeaponInstall> weapon_install(
    std::vector<std::pair<std::string, std::string>> files,
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> loose = {}) {
    auto out = std::make_unique<WeaponInstall>();
    tools::Cod4InstallOptions options;
    options.iwds = {{"main/z_weapons.iwd", std::move(files)}};
    // Must be read before `loose` is moved into the options on the next line.
    const bool modded = !loose.empty();
    options.files = std::move(loose);
    EXPECT_TRUE(tools::write_cod4_install(out->dir.path(), options));
    Cod4Install install{out->dir.path(), out->dir / "zone", std::nullopt};
    if (modded) install.mod_name = "mods/m";
    // On failure `source` stays null in the result, so each test asserts it before use.
    auto source = build_file_source_cod4(install);
    EXPECT_TRUE(source) << source.error().joined();
    if (source) out->source = std::move(*source);
    return out;
}

std::vector<std::string> names_of(const std::vector<NamedWeaponFileCod4>& files) {
    std::vector<std::string> out;
    for (const auto& [name, file] : files) {
        EXPECT_EQ(file.name, name);
        EXPECT_EQ(file.strings.at("name"), name);
        out.push_back(name);
    }
    return out;
}

// The pointer is into `files` and holds only while that vector is unchanged; null when the name is
// not there.
const NamedWeaponFileCod4* named(const std::vector<NamedWeaponFileCod4>& files, std::string_view name) {
    for (const auto& entry : files)
        if (entry.first == name) return &entry;
    return nullptr;
}

TEST(Cod4WeaponFileLoad, ListsDirectFilesAndStandsInTheDefault) {
    const auto install = weapon_install({
        {"weapons/mp/AK47_MP", weapon_file_text({{"displayName", "AK"}, {"playerAnimType", "autorifle"}})},
        {"weapons/mp/m16_mp", weapon_file_text({{"displayName", "M16"}})},
        {"weapons/mp/bad_mp", "not a weapon file"},
        {"weapons/mp/defaultweapon_mp", weapon_file_text({{"displayName", "Default"}, {"clipSize", "7"}})},
        {"weapons/mp/sub/deep_mp", weapon_file_text({{"displayName", "Deep"}})},
        {"weapons/mp_other", weapon_file_text({{"displayName", "Other"}})},
    });
    ASSERT_TRUE(install->source);
    install->source->add_zone_last(
        raw_file_zone({{"weapons/mp/zone_mp", weapon_file_text({{"displayName", "Z"}})}}));
    // The capture has to exist before the load, or its warnings would be missed.
    brov::testing::LogCapture log("cod4_weapon_file_load.log");
    // "M4_MP" has no file, and "m16_mp" is given twice and also lies in the iwd; the result must
    // hold each once, in lower case.
    const std::vector<std::string> known{"M4_MP", "m16_mp", "zone_mp", "m16_mp"};
    const auto files = load_weapon_files_cod4(*install->source, install->source->files(), known);

    // "deep_mp" is in a subfolder and "mp_other" outside the folder, so neither is listed.
    EXPECT_EQ(names_of(files), (std::vector<std::string>{"ak47_mp", "bad_mp", "defaultweapon_mp", "m16_mp",
                                                         "m4_mp", "zone_mp"}));
    const struct {
        std::string_view name;
        std::string_view display;
        std::int32_t clip;
    } expected[] = {{"ak47_mp", "AK", 0}, {"bad_mp", "Default", 7}, {"defaultweapon_mp", "Default", 7},
                    {"m16_mp", "M16", 0}, {"m4_mp", "Default", 7},  {"zone_mp", "Z", 0}};
    for (const auto& e : expected) {
        SCOPED_TRACE(std::string(e.name));
        const NamedWeaponFileCod4* entry = named(files, e.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->second.strings.at("displayName"), e.display);
        EXPECT_EQ(entry->second.i32_at(824), e.clip);
    }
    // "autorifle" is index 4 of the default anim types, as this install has no types file.
    EXPECT_EQ(named(files, "ak47_mp")->second.i32_at(296), 4);

    const std::string text = log.text();
    const std::string warning =
        "WARN  brov_cod4::weapon_file] cod4: weapons/mp/bad_mp: bad_mp does not appear to be a weapon file";
    EXPECT_NE(text.find(warning), std::string::npos) << text;
    // A weapon with no file takes the default silently; only the file that is there but does not
    // parse, "bad_mp", is warned about.
    EXPECT_EQ(text.find("m4_mp"), std::string::npos) << text;
    EXPECT_EQ(text.find("defaultweapon_mp"), std::string::npos) << text;
}

TEST(Cod4WeaponFileLoad, WithoutAGoodDefaultAWeaponIsLeftOut) {
    struct Case {
        const char* what;
        std::optional<std::string> default_file;
        std::vector<std::string> warnings;
    } cases[] = {
        {"no default file",
         std::nullopt,
         {"cod4: weapons/mp/bad_mp: bad_mp does not appear to be a weapon file"}},
        {"a failing default",
         weapon_file_text({{"weaponType", "laser"}}),
         {"cod4: weapons/mp/bad_mp: bad_mp does not appear to be a weapon file",
          "cod4: weapons/mp/defaultweapon_mp: unknown weaponType laser in defaultweapon_mp"}},
    };
    // In the second case the default is itself a listed weapon that fails, so it is left out along
    // with the two that needed it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, std::string>> files{
            {"weapons/mp/bad_mp", "WEAPONFIL"},
            {"weapons/mp/good_mp", weapon_file_text({{"displayName", "G"}})}};
        if (c.default_file) files.emplace_back("weapons/mp/defaultweapon_mp", *c.default_file);
        const auto install = weapon_install(files);
        ASSERT_TRUE(install->source);
        brov::testing::LogCapture log("cod4_weapon_file_default.log", "warn");
        const std::vector<std::string> known{"missing_mp"};
        const auto loaded = load_weapon_files_cod4(*install->source, install->source->files(), known);
        EXPECT_EQ(names_of(loaded), std::vector<std::string>{"good_mp"});
        const std::string text = log.text();
        for (const std::string& warning : c.warnings)
            EXPECT_NE(text.find(warning), std::string::npos) << text;
        EXPECT_EQ(text.find("missing_mp"), std::string::npos) << text;
    }
}

TEST(Cod4WeaponFileLoad, PlayerAnimTypesFromTheTypesFile) {
    struct Case {
        const char* what;
        std::optional<std::string> file;
        std::vector<std::string> types;
    } cases[] = {
        {"words at every separator",
         "none\tpistol\x85rifle\xa0smg  \r\n\x0bsniper\x0c\xe9t\xe9\r\n",
         {"none", "pistol", "rifle", "smg", "sniper", "\xc3\xa9t\xc3\xa9"}},
        {"no word", " \t\r\n\x85\xa0", {}},
        {"missing", std::nullopt, {}},
    };
    // Copied into a vector so that it can be compared with the returned list.
    const std::vector<std::string> defaults(default_player_anim_types_cod4().begin(),
                                            default_player_anim_types_cod4().end());
    ASSERT_EQ(defaults.size(), 15u);
    EXPECT_EQ(defaults.front(), "none");
    EXPECT_EQ(defaults.back(), "briefcase");
    // An empty `types` in a case stands for the defaults, expected both for a missing file and for
    // one holding only separators.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, std::string>> files;
        if (c.file) files.emplace_back("mp/playeranimtypes.txt", *c.file);
        files.emplace_back("weapons/mp/w_mp", weapon_file_text({{"playerAnimType", "sniper"}}));
        const auto install = weapon_install(files);
        ASSERT_TRUE(install->source);
        const std::vector<std::string> types = player_anim_types_cod4(*install->source);
        EXPECT_EQ(types, c.types.empty() ? defaults : c.types);
        const auto loaded = load_weapon_files_cod4(*install->source, install->source->files(), {});
        ASSERT_EQ(loaded.size(), 1u);
        // The loader reads the types file itself, and the index follows its word order: "sniper"
        // is 4 in the six words above and 6 in the defaults.
        EXPECT_EQ(loaded[0].second.i32_at(296), c.types.empty() ? 6 : 4);
    }
}

TEST(Cod4TextFile, ReadsZoneAndLooseFilesLossily) {
    const std::string loose_bytes = "loose \xff end";
    const auto install =
        weapon_install({{"shock/iwd.shock", "in iwd"}},
                       {{"mods/m/shock/loose.shock", {loose_bytes.begin(), loose_bytes.end()}}});
    ASSERT_TRUE(install->source);
    install->source->add_zone_last(raw_file_zone({{"shock/zone.shock", "zone \xc3\x28 x"}}));
    // C3 starts a two-byte sequence that 28 cannot continue, so C3 alone becomes U+FFFD (EF BF BD)
    // and the "(" is kept.
    EXPECT_EQ(read_text_file_cod4(*install->source, "shock/zone.shock"), "zone \xef\xbf\xbd( x");
    EXPECT_EQ(read_text_file_cod4(*install->source, "shock/iwd.shock"), "in iwd");
    EXPECT_EQ(read_text_file_cod4(*install->source, "shock/loose.shock"), "loose \xef\xbf\xbd end");
    EXPECT_EQ(read_text_file_cod4(*install->source, "shock/none.shock"), std::nullopt);
}

}  // namespace
}  // namespace brov::cod4
