/*
 * These tests follow weapon file text into a WeaponDef and pin each reading along the way. Key
 * lists are written out as file text, parsed into a KeyValueFile and built into a definition,
 * either directly or through load_weapon_file with a memory source or a mounted pk3. Whole
 * definitions are compared by expect_same, whose messages name the fields that differ. The
 * comparison, the predicted results and the key lists are expanded from the same BROV_WEAPON_*
 * tables the tests check, so literal values and counts are kept beside them to catch a change in
 * the tables themselves.
 */
#include "game/weapon/weapon_def.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "fs/asset_source_testing.h"
#include "fs/mount_testing.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/weapon_file.h"

namespace brov::game::weapon {
namespace {

using tools::WeaponFileHeader;
using tools::WeaponFileOptions;
using tools::WeaponKeys;
using tools::weapon_file_text;

// Goes straight from text to definition with no asset source, so neither a path nor a load error
// is involved. Tests of the lookup itself use load_text or load_weapon_file instead.
WeaponDef def_of_text(std::string_view text) { return build_weapon_def(parse_keyvalue_file(text)); }

// The keys are written in the order given, and options change how the file text is laid out, such
// as its line breaks, not which keys it holds.
WeaponDef def_of(const WeaponKeys& keys, const WeaponFileOptions& options = {}) {
    return def_of_text(weapon_file_text(keys, options));
}

// Stops after parsing, so that read_weapon_sounds, read_weapon_view and the smaller readers can be
// tried without building a whole definition.
KeyValueFile file_of(const WeaponKeys& keys) { return parse_keyvalue_file(weapon_file_text(keys)); }

// The names of the fields where two definitions differ, for messages that say
// which key went wrong.
std::vector<std::string> differing_fields(const WeaponDef& a, const WeaponDef& b) {
    std::vector<std::string> out;
// Expanding the table compares a newly added row with no edit here. The test is written as !(a ==
// b) so that a field type needs no more than operator==.
#define BROV_DIFF_KEY(key, kind, def, check, field) \
    if (!(a.field == b.field)) out.push_back(#field);
    BROV_WEAPON_DEF_KEYS(BROV_DIFF_KEY)
#undef BROV_DIFF_KEY
#define BROV_DIFF_SOUND(key, kind, def, field) \
    if (!(a.sounds.field == b.sounds.field)) out.push_back("sounds." #field);
    BROV_WEAPON_SOUND_KEYS(BROV_DIFF_SOUND)
#undef BROV_DIFF_SOUND
    if (a.sounds.fire_time_ms != b.sounds.fire_time_ms) out.push_back("sounds.fire_time_ms");
    // This flag has no row in the view table, so it is compared by hand. A field added outside the
    // tables needs a line of its own here if messages are to name it.
    if (a.view.has_ads_reticle != b.view.has_ads_reticle) out.push_back("view.has_ads_reticle");
#define BROV_DIFF_VIEW(shape, field, key) \
    if (!(a.view.field == b.view.field)) out.push_back("view." #field);
    BROV_WEAPON_VIEW_KEYS(BROV_DIFF_VIEW)
#undef BROV_DIFF_VIEW
    if (a.anims_present != b.anims_present) out.push_back("anims_present " + a.anims_present.to_string());
    // The index fields are not read from keys and so have no table row either.
    if (a.ammo_index != b.ammo_index) out.push_back("ammo_index");
    if (a.clip_index != b.clip_index) out.push_back("clip_index");
    if (a.shared_ammo_cap_index != b.shared_ammo_cap_index) out.push_back("shared_ammo_cap_index");
    if (a.alt_weapon_index != b.alt_weapon_index) out.push_back("alt_weapon_index");
    return out;
}

// The first check names the fields that went wrong. The second uses WeaponDef's own equality and
// still fails when a differing field is one that differing_fields does not list; an empty list
// with a failed second check points to that.
void expect_same(const WeaponDef& actual, const WeaponDef& expected) {
    EXPECT_EQ(differing_fields(actual, expected), std::vector<std::string>{});
    EXPECT_TRUE(actual == expected);
}

// ---------------------------------------------------------------------------
// The text form, through a source holding "weapons/mp/NAME".

Result<WeaponDef> load_text(std::string_view text) {
    // The source lives for this call alone, so the returned definition must not refer back into
    // it. The stored path is the folder load_weapon_file puts before the name it is given.
    fs::testing::MemorySource source;
    source.put("weapons/mp/test_mp", text);
    return load_weapon_file(source, "test_mp");
}

// The expected numbers double as a sign of whether a key was given: a clip of 1 and a fire time of
// 0 are what a definition holds when its key is absent.
struct TextFormCase {
    std::string_view name;
    std::string_view text;
    std::int32_t clip_size;
    float fire_time;
};

TEST(WeaponFileForm, TokensPairUpAfterTheHeader) {
    // Each doubled backslash in these literals is one in the file. In the shifted case the tokens
    // after the header are an empty one, clipSize, 30, fireTime and 0.1. They pair as (empty,
    // clipSize) and (30, fireTime), the 0.1 is left over, and neither field is set.
    const std::vector<TextFormCase> cases = {
        {"lower-case header", "weaponfile\\clipSize\\30", 30, 0.0f},
        {"upper-case header", "WEAPONFILE\\clipSize\\30", 30, 0.0f},
        {"eleven letters are a key: the lone 30 is dropped", "WEAPONFILES\\clipSize\\30", 1, 0.0f},
        {"leading backslashes skipped", "\\\\\\fireTime\\0.1", 1, 0.1f},
        {"first pair of a key wins", "clipSize\\5\\CLIPSIZE\\10", 5, 0.0f},
        {"first pair wins with its empty value", "clipSize\\\\clipSize\\30", 1, 0.0f},
        {"an empty token after the header shifts the pairs", "weaponfile\\\\clipSize\\30\\fireTime\\0.1", 1, 0.0f},
        {"a trailing key is not given", "fireTime\\0.25\\clipSize", 1, 0.25f},
        {"a trailing key with a backslash is not given", "fireTime\\0.25\\clipSize\\", 1, 0.25f},
    };
    for (const TextFormCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto def = load_text(c.text);
        // The assertion has to come before the dereferences below, since a failed Result holds no
        // definition. It ends the whole test, so later cases do not run after a failed load.
        ASSERT_TRUE(def) << def.error().message();
        EXPECT_EQ(def->clipSize, c.clip_size);
        // Exact equality is intended: the reader must arrive at the same float the compiler makes
        // from the literal.
        EXPECT_EQ(def->fireTime, c.fire_time);
    }
}

TEST(WeaponFileForm, FilesWithoutAUsablePairGiveTheDefault) {
    // None of these texts yields a key with a value. "clipSize 30" has no backslash, so it is one
    // token, not a pair. The load still succeeds, because an empty definition is a valid result
    // while a missing file is an error.
    for (const std::string_view text : {"", "\\\\\\\\", "WEAPONFILE", "weaponfile\\", "clipSize 30", "clipSize"}) {
        SCOPED_TRACE(text);
        const auto def = load_text(text);
        ASSERT_TRUE(def) << def.error().message();
        expect_same(*def, default_weapon_def());
    }
}

TEST(WeaponFileForm, AMissingFileFailsWithItsPathAsNamed) {
    fs::testing::MemorySource source;
    source.put("weapons/mp/kar98k_mp", "WEAPONFILE\\clipSize\\5");
    // The names differ from the stored one by case, by a lost suffix and by an added extension.
    // None of them may be folded, completed or cut to find the file, and the error repeats the
    // name exactly as it was asked for.
    for (const std::string_view name : {"KAR98K_MP", "kar98k", "kar98k_mp.txt"}) {
        SCOPED_TRACE(name);
        const auto def = load_weapon_file(source, name);
        ASSERT_FALSE(def);
        EXPECT_EQ(def.error().joined(), "weapons/mp/" + std::string(name) + " not found in pk3s");
    }
    // The same source does give the file under its exact name, which shows the failures above come
    // from the names and not from the source.
    const auto found = load_weapon_file(source, "kar98k_mp");
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(found->clipSize, 5);
}

TEST(WeaponFileForm, LoadsThroughTheMountedFileSet) {
    // Declared first so that it is destroyed last: the directory must outlive the file set mounted
    // from it, on early returns from the assertions too.
    brov::testing::TempDir game;
    std::vector<tools::WeaponFileEntry> files;
    for (const tools::CannedWeapon& weapon : tools::canned_weapons()) files.push_back({weapon.name, weapon.text()});
    ASSERT_TRUE(tools::write_weapon_pk3(game / "main/pak0.pk3", files));
    auto mounted = fs::testing::mount_pk3_fixture(game / "main", std::nullopt, false);
    ASSERT_TRUE(mounted) << mounted.error().message();
    // Ownership of the file set passes to the source here, so the contents of mounted must not be
    // used afterwards.
    const fs::FileSetSource source(std::shared_ptr<fs::FileSet>(std::move(*mounted)));

    for (const tools::CannedWeapon& weapon : tools::canned_weapons()) {
        SCOPED_TRACE(weapon.name);
        const auto def = load_weapon_file(source, weapon.name);
        ASSERT_TRUE(def) << def.error().message();
        // The expected side is built from the key list in memory, so a difference comes from the
        // weapon's own text, the packing or the lookup.
        expect_same(*def, def_of(weapon.keys));
    }
    const auto missing = load_weapon_file(source, "nothing_mp");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().joined(), "weapons/mp/nothing_mp not found in pk3s");
}

TEST(WeaponFileForm, ValuesKeepTheirLineBreaksUntilTheirKindTrims) {
    // All three keys carry the same text, so the different results come from their kinds alone.
    // The integer reader stops at the line break, displayName is kept raw, and killIcon is
    // trimmed.
    const WeaponDef def = def_of({{"clipSize", "30"}, {"displayName", "30"}, {"killIcon", "30"}}, {.crlf = true});
    EXPECT_EQ(def.clipSize, 30);
    EXPECT_EQ(def.displayName, "30\r\n");
    EXPECT_EQ(def.killIcon, "30");
}

TEST(WeaponFileForm, AValueOfSpacesIsGiven) {
    // Spaces differ from an empty value, which counts as not given. moveSpeedScale would be 1 and
    // adsZoomFov 80 if their keys were absent; spaces read as the number 0 instead. A trimmed text
    // such as killIcon ends up empty and so stays unset, while minSpread becomes a real 0.
    const WeaponDef def = def_of({{"moveSpeedScale", "   "},
                                  {"adsZoomFov", " "},
                                  {"clipSize", " "},
                                  {"rechamberWhileAds", " "},
                                  {"boltAction", "  "},
                                  {"killIcon", "   "},
                                  {"minSpread", " "}});
    EXPECT_EQ(def.moveSpeedScale, 0.0f);
    EXPECT_EQ(def.adsZoomFov, 0.0f);
    EXPECT_EQ(def.clipSize, 1);  // 0, then raised to the least clip
    EXPECT_TRUE(def.no_rechamber_while_ads);
    EXPECT_FALSE(def.boltAction);
    EXPECT_EQ(def.killIcon, std::nullopt);
    EXPECT_EQ(def.minSpread, std::optional<float>(0.0f));
}

// A weapon file saved in Latin-1 keeps its display name's letters: the
// server holds them as UTF-8 and the wire gets the file's byte back; a
// UTF-8 file stands as written. Nothing else of the definition moves.
TEST(WeaponFileForm, ALatin1DisplayNameSurvivesToTheWire) {
    // displayName has to stay the first entry, because the cases below replace the value at index
    // 0.
    const WeaponKeys clean = {{"displayName", "Kar"}, {"clipSize", "5"}, {"fireTime", "0.25"}};
    struct Case {
        std::string_view written, held;
    };
    // The byte E9 is not valid UTF-8 on its own, so it is taken as the letter U+00E9 and held as
    // C3 A9. In the third case those two bytes are already valid UTF-8 and must not be converted a
    // second time.
    const Case cases[] = {
        {"Kar\xE9", "Kar\xC3\xA9"},
        {"Kar\xFF", "Kar\xC3\xBF"},
        {"Kar\xC3\xA9", "Kar\xC3\xA9"},
    };
    for (const Case& c : cases) {
        // PrintToString escapes unprintable bytes, which keeps a lone E9 legible in the failure
        // message.
        SCOPED_TRACE(::testing::PrintToString(std::string(c.written)));
        WeaponKeys named = clean;
        named[0].second = std::string(c.written);
        const auto def = load_text(weapon_file_text(named));
        ASSERT_TRUE(def) << def.error().message();
        // The expected definition starts from the plain-ASCII file and has its name replaced, so a
        // side effect of the conversion on another field would show.
        WeaponDef expected = def_of(clean);
        expected.displayName = std::string(c.held);
        expect_same(*def, expected);
    }
    WeaponKeys latin1 = clean;
    latin1[0].second = "Kar\xE9";
    // The round trip for one letter: E9 in the file, C3 A9 in the definition, E9 again once
    // encoded for the wire.
    EXPECT_EQ(encode_latin1(load_text(weapon_file_text(latin1))->displayName), "Kar\xE9");
}

// ---------------------------------------------------------------------------
// The key tables. Every row is written alone, its key in capitals, with one
// sample value; the definition must differ from the default in that row's
// field (and in the fields other rows read from the same key) and nowhere
// else. A key wired to the wrong field, or two rows sharing a field, shows.

constexpr std::string_view SAMPLE = " -37.9 Ab ";

// The reading of SAMPLE by kind, written out.
template <KeyKind K>
KeyValue<K> sample_reading(KeyCheck check) {
    // The branches return different types, so they must be if constexpr: just the one for K is
    // compiled against KeyValue<K>. As an integer, -37.9 is cut to -37; AtLeastOne then raises it
    // to 1 and NotNegative raises it to 0.
    if constexpr (K == KeyKind::Int) {
        return check == KeyCheck::AtLeastOne ? 1 : check == KeyCheck::NotNegative ? 0 : -37;
    } else if constexpr (K == KeyKind::Float || K == KeyKind::OptionalFloat) {
        // The float reader skips the leading space and stops at the space before Ab, so the
        // trailing letters do no harm.
        return -37.9f;
    } else if constexpr (K == KeyKind::Bool) {
        // A flag is an integer compared with zero, and -37 is not zero.
        return true;
    } else if constexpr (K == KeyKind::IntAsFloat) {
        // This kind is read as an integer first and then stored as a float, which loses the .9.
        return -37.0f;
    } else if constexpr (K == KeyKind::Text) {
        return std::string(" -37.9 Ab ");
    } else if constexpr (K == KeyKind::Lower) {
        return std::string(" -37.9 ab ");
    } else if constexpr (K == KeyKind::TrimmedLower) {
        return std::string("-37.9 ab");
    } else if constexpr (K == KeyKind::OptionalText || K == KeyKind::Model) {
        return std::string("-37.9 Ab");
    } else if constexpr (K == KeyKind::InvertedBool) {
        // The sample reads as true and is stored negated. The default for this kind's row is true,
        // so the change is visible.
        return false;
    } else {
        // A new KeyKind without a branch above stops the build here instead of being treated as a
        // reticle.
        static_assert(K == KeyKind::Reticle);
        return OverlayReticle::None;  // not a reticle name: a warning
    }
}

// What SAMPLE under `key` changes from the default.
WeaponDef expected_for_sample(std::string_view key) {
    // Starts from the default and overwrites what the key feeds, so an untouched field must still
    // equal its default. fireTime reaches one more place than its own row: -37.9 seconds also
    // become -37900 milliseconds in the sounds.
    WeaponDef def = default_weapon_def();
// The unused default column is called d here because a macro parameter named def would also
// replace the local variable def in the expansion.
#define BROV_APPLY_KEY(k, kind, d, check, field) \
    if (equal_folded(k, key)) def.field = sample_reading<KeyKind::kind>(KeyCheck::check);
    // More than one row can match a key. ammoType and clipOnly, for example, fill both a main
    // field and a sound field, so the expansion must not stop at the first match.
    BROV_WEAPON_DEF_KEYS(BROV_APPLY_KEY)
#undef BROV_APPLY_KEY
#define BROV_APPLY_SOUND(k, kind, d, field) \
    if (equal_folded(k, key)) def.sounds.field = sample_reading<KeyKind::kind>(KeyCheck::None);
    BROV_WEAPON_SOUND_KEYS(BROV_APPLY_SOUND)
#undef BROV_APPLY_SOUND
    if (equal_folded(key, "fireTime")) def.sounds.fire_time_ms = -37900.0f;
    // An unknown name leaves the reticle at None, the same as the default, so this flag is the one
    // visible change in the definition. The warning count in the test below covers the reticle row
    // itself.
    if (equal_folded(key, "adsOverlayReticle")) def.view.has_ads_reticle = true;
    // A key's position in WEAPON_ANIM_KEYS is its bit number in anims_present. The sample is not
    // blank, so it sets the bit.
    for (std::size_t i = 0; i < WEAPON_ANIM_KEYS.size(); ++i) {
        if (equal_folded(WEAPON_ANIM_KEYS[i], key)) def.anims_present.set(i);
    }
    return def;
}

std::vector<std::string_view> every_table_key() {
    std::vector<std::string_view> keys;
// The variadic tail swallows the other columns, which lets one macro serve both tables although
// their rows differ in length. A key present in more than one list is simply tried again.
#define BROV_KEY_OF(key, ...) keys.push_back(key);
    BROV_WEAPON_DEF_KEYS(BROV_KEY_OF)
    BROV_WEAPON_SOUND_KEYS(BROV_KEY_OF)
#undef BROV_KEY_OF
    keys.insert(keys.end(), WEAPON_ANIM_KEYS.begin(), WEAPON_ANIM_KEYS.end());
    return keys;
}

TEST(WeaponKeyTable, EachKeyReadsIntoItsOwnFields) {
    // Capturing begins before the loop so that the log holds the warnings of all the keys by the
    // time they are counted.
    brov::testing::LogCapture log("weapon_key_table.log");
    for (const std::string_view key : every_table_key()) {
        SCOPED_TRACE(key);
        const WeaponDef def = def_of({{std::string(key), std::string(SAMPLE)}});
        // The folded key is handed to the prediction, while the definition was read from the key
        // as the table spells it.
        expect_same(def, expected_for_sample(fold_name(key)));
        // Every key in capitals reads the same.
        std::string upper(key);
        // Changes ASCII letters alone, independent of the locale: clipSize becomes CLIPSIZE. The
        // cast is needed because char arithmetic yields an int.
        for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        expect_same(def_of({{upper, std::string(SAMPLE)}}), def);
    }
    // The one reticle row warned, twice (as written, then in capitals).
    const std::string text = log.text();
    std::size_t warnings = 0;
    // The first search demands the full message with its trimmed value; the following ones look
    // for the shorter beginning, so a further warning about some other value would be counted too.
    // Starting at + 1 steps past the match just found.
    for (std::size_t at = text.find("weapon: unknown adsOverlayReticle -37.9 Ab"); at != std::string::npos;
         at = text.find("weapon: unknown adsOverlayReticle", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 2u) << text;
}

TEST(WeaponKeyTable, FieldsCarryTheirKeysNames) {
    std::set<std::string> main_keys;
// insert reports false for a key already in the set, so two rows that differ by case alone fail
// here. The inverted field is exempt from the name check because it is named for the opposite of
// its key.
#define BROV_CHECK_NAME(key, kind, def, check, field)                                      \
    EXPECT_TRUE(main_keys.insert(fold_name(key)).second) << key;                          \
    if (std::string_view(#field) != "no_rechamber_while_ads") {                             \
        EXPECT_EQ(std::string_view(key), #field);                                           \
    }
    BROV_WEAPON_DEF_KEYS(BROV_CHECK_NAME)
#undef BROV_CHECK_NAME
    EXPECT_EQ(main_keys.size(), 122u);
    // A set of its own, since a key may stand in both tables and must be unique just within each.
    std::set<std::string> sound_keys;
#define BROV_CHECK_SOUND_NAME(key, kind, def, field)               \
    EXPECT_TRUE(sound_keys.insert(fold_name(key)).second) << key; \
    EXPECT_EQ(std::string_view(key), #field);
    BROV_WEAPON_SOUND_KEYS(BROV_CHECK_SOUND_NAME)
#undef BROV_CHECK_SOUND_NAME
    EXPECT_EQ(sound_keys.size(), 24u);
}

TEST(WeaponKeyTable, TheDefaultIsTheEmptyFilesDefinition) {
    // The member initialisers of WeaponDef, the defaults in the key tables and default_weapon_def
    // must all agree. Changing a default in one of these places alone fails here.
    expect_same(default_weapon_def(), WeaponDef{});
    expect_same(default_weapon_def(), build_weapon_def(KeyValueFile{}));
    const WeaponDef& def = default_weapon_def();
    // The comparisons above would still pass if all three sources changed together, so a few
    // defaults are pinned as literals.
    EXPECT_EQ(def.clipSize, 1);
    EXPECT_EQ(def.moveSpeedScale, 1.0f);
    EXPECT_EQ(def.adsZoomFov, 80.0f);
    EXPECT_EQ(def.adsViewBobMult, 1.0f);
    EXPECT_EQ(def.adsBobFactor, 1.0f);
    EXPECT_TRUE(def.no_rechamber_while_ads);
    EXPECT_EQ(def.adsOverlayReticle, OverlayReticle::None);
    EXPECT_EQ(def.worldModel, std::nullopt);
    EXPECT_EQ(def.minSpread, std::nullopt);
    EXPECT_TRUE(def.anims_present.none());
    EXPECT_EQ(def.ammo_index, 0u);
    EXPECT_EQ(def.shared_ammo_cap_index, std::nullopt);
    EXPECT_EQ(def.alt_weapon_index, 0u);
}

// ---------------------------------------------------------------------------
// The main keys' checks and special readings.

TEST(WeaponDefinition, IntChecksRaiseOnlyTheirRows) {
    struct Case {
        std::string_view value;
        std::int32_t clip_size;
    };
    // "abc" holds no number and reads as 0, so it is raised to 1 just like "0" and "-5".
    for (const Case& c : {Case{"0", 1}, Case{"-5", 1}, Case{"30", 30}, Case{"abc", 1}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(def_of({{"clipSize", std::string(c.value)}}).clipSize, c.clip_size);
    }
    // One negative value for rows with and without a check: the ammunition rows are raised to 0,
    // while the two damage rows keep -3.
    const WeaponDef def = def_of({{"startAmmo", "-3"},
                                  {"maxAmmo", "-3"},
                                  {"reloadAmmoAdd", "-3"},
                                  {"reloadStartAdd", "-3"},
                                  {"damage", "-3"},
                                  {"meleeDamage", "-3"}});
    EXPECT_EQ(def.startAmmo, 0);
    EXPECT_EQ(def.maxAmmo, 0);
    EXPECT_EQ(def.reloadAmmoAdd, 0);
    EXPECT_EQ(def.reloadStartAdd, 0);
    EXPECT_EQ(def.damage, -3);
    EXPECT_EQ(def.meleeDamage, -3);
}

TEST(WeaponDefinition, RechamberWhileAdsIsStoredInverted) {
    struct Case {
        std::optional<std::string_view> value;
        bool no_rechamber;
    };
    // An absent key, an empty value, zero and text without a number all mean that rechambering is
    // not allowed, which is stored as true. Any other number, negative ones included, stores
    // false.
    for (const Case& c : {Case{std::nullopt, true}, Case{"", true}, Case{"0", true}, Case{"x", true},
                          Case{"1", false}, Case{"7", false}, Case{"-1", false}}) {
        SCOPED_TRACE(c.value.value_or("(absent)"));
        // The unrelated key keeps a real pair in the file for the case where the tested key is
        // left out.
        WeaponKeys keys = {{"clipSize", "2"}};
        if (c.value) keys.emplace_back("rechamberWhileAds", std::string(*c.value));
        EXPECT_EQ(def_of(keys).no_rechamber_while_ads, c.no_rechamber);
    }
}

TEST(WeaponDefinition, NumbersReadByTheirKinds) {
    // projectileSpeed and explosionRadius go through an integer before they become floats. The cut
    // is towards zero, so -12.9 gives -12 and not -13.
    EXPECT_EQ(def_of({{"projectileSpeed", "1200.9"}}).projectileSpeed, 1200.0f);
    EXPECT_EQ(def_of({{"explosionRadius", "-12.9"}}).explosionRadius, -12.0f);
    EXPECT_EQ(def_of({{"fireTime", "0.0333"}}).fireTime, 0.0333f);
    // An explicit 0 is a set value. It must stay distinct from the empty maxSpread below, which
    // leaves its optional unset.
    EXPECT_EQ(def_of({{"minSpread", "0"}}).minSpread, std::optional<float>(0.0f));
    EXPECT_EQ(def_of({{"minSpread", "2.5"}}).minSpread, std::optional<float>(2.5f));
    EXPECT_EQ(def_of({{"maxSpread", ""}}).maxSpread, std::nullopt);
    // A number too large for 32 bits stops at the largest int instead of wrapping round.
    EXPECT_EQ(def_of({{"damage", "99999999999"}}).damage, 2147483647);
}

TEST(WeaponDefinition, ModelsLoseTheirFolderPrefixOnce) {
    struct Case {
        std::string_view value;
        std::optional<std::string> model;
    };
    // Trimming comes before the prefix is taken off, and the prefix matches in lower case only. A
    // blank value is unset, but "xmodel/" is not blank when that is decided, so it leaves a set,
    // empty string.
    const std::vector<Case> cases = {
        {"xmodel/viewmodel_x", "viewmodel_x"},
        {"  xmodel/viewmodel_x \t", "viewmodel_x"},
        {"XMODEL/viewmodel_x", "XMODEL/viewmodel_x"},
        {"xmodel/xmodel/x", "xmodel/x"},
        {"viewmodel_x", "viewmodel_x"},
        {"xmodel/", ""},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Both keys get the same text because they are separate rows that must share one reading.
        const WeaponDef def = def_of({{"worldModel", std::string(c.value)}, {"projectileModel", std::string(c.value)}});
        EXPECT_EQ(def.worldModel, c.model);
        EXPECT_EQ(def.projectileModel, c.model);
    }
}

TEST(WeaponDefinition, OverlayReticlesAreTrimmedAndFolded) {
    struct Case {
        std::string_view value;
        OverlayReticle reticle;
        bool has_ads_reticle;
        std::string_view warning;  // empty: none
    };
    // The flag asks whether there is text other than "none", not whether the name is known, so
    // unknown names still set it. "binocular" is unknown here although it is the right word for a
    // weapon slot. Warnings show the name trimmed but with its own capitals.
    const std::vector<Case> cases = {
        {" CrossHair ", OverlayReticle::Crosshair, true, ""},
        {"fg42", OverlayReticle::Fg42, true, ""},
        {"SPRINGFIELD", OverlayReticle::Springfield, true, ""},
        {"gewehr43\r\n", OverlayReticle::Gewehr43, true, ""},
        {"Binoculars", OverlayReticle::Binoculars, true, ""},
        {"binocular", OverlayReticle::None, true, "weapon: unknown adsOverlayReticle binocular"},
        {"  Scope X ", OverlayReticle::None, true, "weapon: unknown adsOverlayReticle Scope X"},
        {"none", OverlayReticle::None, false, ""},
        {" NoNe ", OverlayReticle::None, false, ""},
        {"   ", OverlayReticle::None, false, ""},
        {"", OverlayReticle::None, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // A new capture for each case keeps one case's warning out of the next one's check for
        // silence.
        brov::testing::LogCapture log("weapon_reticle.log");
        const WeaponDef def = def_of({{"adsOverlayReticle", std::string(c.value)}});
        EXPECT_EQ(def.adsOverlayReticle, c.reticle);
        EXPECT_EQ(def.view.has_ads_reticle, c.has_ads_reticle);
        const std::string text = log.text();
        if (c.warning.empty()) {
            EXPECT_EQ(text, "");
        } else {
            // The line break is part of the search, so the name in the message must end where the
            // expected one does.
            EXPECT_NE(text.find(std::string("WARN  brov_common::weapon] ") + std::string(c.warning) + "\n"),
                      std::string::npos)
                << text;
        }
    }
}

TEST(WeaponDefinition, SlotsMatchTheFoldedUntrimmedText) {
    struct Case {
        std::string_view value;
        WeaponSlot slot;
    };
    // Case is ignored, yet a space on either side makes the slot None, unlike the reticle names,
    // which are trimmed. The word is "binocular" without an s, the reverse of the reticle's
    // spelling.
    const std::vector<Case> cases = {
        {"none", WeaponSlot::None},       {"primary", WeaponSlot::Primary},
        {"PrimaryB", WeaponSlot::PrimaryB}, {"pistol", WeaponSlot::Pistol},
        {"grenade", WeaponSlot::Grenade}, {"smokegrenade", WeaponSlot::SmokeGrenade},
        {"satchel", WeaponSlot::Satchel}, {"binocular", WeaponSlot::Binocular},
        {"binoculars", WeaponSlot::None}, {" pistol", WeaponSlot::None},
        {"pistol ", WeaponSlot::None},    {"", WeaponSlot::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parse_weapon_slot(def_of({{"weaponSlot", std::string(c.value)}})), c.slot);
    }
}

TEST(WeaponDefinition, AnimKindsIndexTheirKeys) {
    // Enumerators are used as indices into WEAPON_ANIM_KEYS, so both must keep the same order. The
    // count and the sampled entries, the first and last kinds among the names checked, reveal a
    // shift that reaches one of them.
    ASSERT_EQ(WEAPON_ANIM_KIND_COUNT, 23u);
    EXPECT_EQ(WEAPON_ANIM_KEYS[static_cast<std::size_t>(WeaponAnimKind::Idle)], "idleAnim");
    EXPECT_EQ(WEAPON_ANIM_KEYS[static_cast<std::size_t>(WeaponAnimKind::AdsLastShot)], "adsLastShotAnim");
    EXPECT_EQ(WEAPON_ANIM_KEYS[static_cast<std::size_t>(WeaponAnimKind::ReloadEnd)], "reloadEndAnim");
    EXPECT_EQ(WEAPON_ANIM_KEYS[static_cast<std::size_t>(WeaponAnimKind::LmgBreakdown)], "lmgBreakdownAnim");
}

TEST(WeaponDefinition, AnimsCountWhenNotBlank) {
    // sprintAnim has a value and still sets no bit, since the set covers just the keys in
    // WEAPON_ANIM_KEYS. " x " counts because something is left after its spaces.
    const KeyValueFile file = file_of({{"idleAnim", "rifle_idle"},
                                       {"fireAnim", "  \t"},
                                       {"lmgBreakdownAnim", " x "},
                                       {"reloadAnim", ""},
                                       {"sprintAnim", "rifle_sprint"}});
    WeaponAnimSet expected;
    expected.set(static_cast<std::size_t>(WeaponAnimKind::Idle));
    expected.set(static_cast<std::size_t>(WeaponAnimKind::LmgBreakdown));
    EXPECT_EQ(collect_weapon_anims(file), expected);
    // The same parsed file goes through the full build, which must agree with the collector. For
    // fireAnim the blank text leaves both the bit and the name unset.
    const WeaponDef def = build_weapon_def(file);
    EXPECT_EQ(def.anims_present, expected);
    EXPECT_EQ(def.idleAnim, "rifle_idle");
    EXPECT_EQ(def.fireAnim, std::nullopt);
}

// ---------------------------------------------------------------------------
// Sounds.

TEST(WeaponSoundKeys, FireTimeIsKeptInMillisecondsByFloatProduct) {
    struct Case {
        std::string_view value;
        float seconds;
        float ms;
    };
    // The product is taken on seconds already rounded to float. 0.0333f times 1000 gives
    // 33.300003, which is not the float nearest 33.3, so scaling the decimal text before rounding
    // would fail this case.
    for (const Case& c : {Case{"0.1", 0.1f, 100.0f}, Case{"0.0333", 0.0333f, 33.300003f}, Case{"", 0.0f, 0.0f},
                          Case{" ", 0.0f, 0.0f}}) {
        SCOPED_TRACE(c.value);
        const WeaponDef def = def_of({{"fireTime", std::string(c.value)}});
        EXPECT_EQ(def.fireTime, c.seconds);
        EXPECT_EQ(def.sounds.fire_time_ms, c.ms);
        // The sound reader works out the milliseconds from the file by itself and must give the
        // same result as the full build.
        EXPECT_EQ(read_weapon_sounds(file_of({{"fireTime", std::string(c.value)}})).fire_time_ms, c.ms);
    }
}

TEST(WeaponSoundKeys, AliasesAreTrimmedAndFlagsReadAsInts) {
    // A blank alias is unset, ammoType is lowered as well as trimmed, and a flag without a number
    // reads as 0 and so as false.
    const WeaponSounds sounds = read_weapon_sounds(file_of({{"fireSound", "  kar_fire \t"},
                                                            {"reloadSound", "   "},
                                                            {"ammoType", " Rifle "},
                                                            {"cloth", "abc"}}));
    EXPECT_EQ(sounds.fireSound, "kar_fire");
    EXPECT_EQ(sounds.reloadSound, std::nullopt);
    EXPECT_EQ(sounds.ammoType, "rifle");
    EXPECT_FALSE(sounds.cloth);
    // ammoType also has a row in the main table, and both copies must be read alike.
    EXPECT_EQ(def_of({{"ammoType", " Rifle "}}).ammoType, "rifle");
    EXPECT_TRUE(read_weapon_sounds(file_of({{"rifleBullet", "2"}})).rifleBullet);
    EXPECT_FALSE(read_weapon_sounds(file_of({{"rifleBullet", "abc"}})).rifleBullet);
}

// ---------------------------------------------------------------------------
// View.

void flatten_into(std::vector<float>& out, float v) { out.push_back(v); }
// The hip value goes before the ads value, as in VIEW_KEYS. The overloads give the table expansion
// one name to call for each shape of field.
void flatten_into(std::vector<float>& out, const HipAdsPair& v) { out.insert(out.end(), {v.hip, v.ads}); }
void flatten_into(std::vector<float>& out, const ViewTriple& v) { out.insert(out.end(), v.begin(), v.end()); }
// The order is hip min, hip max, ads min, ads max, which matches how the kick keys are listed in
// VIEW_KEYS. Changing it here alone would break the one-to-one test.
void flatten_into(std::vector<float>& out, const KickRanges& v) {
    out.insert(out.end(), {v.hip.min, v.hip.max, v.ads.min, v.ads.max});
}

// Lays the table's fields end to end in row order, so a position in the result stands for one key.
// has_ads_reticle is not a number and has no row, so it is left out and checked separately.
std::vector<float> flatten(const WeaponView& view) {
    std::vector<float> out;
#define BROV_FLATTEN(shape, field, key) flatten_into(out, view.field);
    BROV_WEAPON_VIEW_KEYS(BROV_FLATTEN)
#undef BROV_FLATTEN
    return out;
}

// Every view key, written out in the order of the view's values.
const std::vector<std::string_view> VIEW_KEYS = {
    "hipIdleAmount", "adsIdleAmount", "idleCrouchFactor", "idleProneFactor", "adsAimPitch", "gunMaxPitch",
    "gunMaxYaw", "swayMaxAngle", "adsSwayMaxAngle", "swayLerpSpeed", "adsSwayLerpSpeed", "swayPitchScale",
    "adsSwayPitchScale", "swayYawScale", "adsSwayYawScale", "swayHorizScale", "adsSwayHorizScale", "swayVertScale",
    "adsSwayVertScale", "swayShellShockScale", "standRotP", "standRotY", "standRotR", "duckedRotP", "duckedRotY",
    "duckedRotR", "proneRotP", "proneRotY", "proneRotR", "posRotRate", "posProneRotRate", "standRotMinSpeed",
    "duckedRotMinSpeed", "proneRotMinSpeed", "standMoveF", "standMoveR", "standMoveU", "duckedMoveF",
    "duckedMoveR", "duckedMoveU", "proneMoveF", "proneMoveR", "proneMoveU", "duckedOfsF", "duckedOfsR",
    "duckedOfsU", "proneOfsF", "proneOfsR", "proneOfsU", "posMoveRate", "posProneMoveRate", "standMoveMinSpeed",
    "duckedMoveMinSpeed", "proneMoveMinSpeed", "sprintMoveF", "sprintMoveR", "sprintMoveU", "sprintRotP",
    "sprintRotY", "sprintRotR", "sprintMoveMinSpeed", "hipGunKickAccel", "adsGunKickAccel", "hipGunKickSpeedMax",
    "adsGunKickSpeedMax", "hipGunKickSpeedDecay", "adsGunKickSpeedDecay", "hipGunKickStaticDecay",
    "adsGunKickStaticDecay", "hipGunKickPitchMin", "hipGunKickPitchMax", "adsGunKickPitchMin", "adsGunKickPitchMax",
    "hipGunKickYawMin", "hipGunKickYawMax", "adsGunKickYawMin", "adsGunKickYawMax", "hipViewKickPitchMin",
    "hipViewKickPitchMax", "adsViewKickPitchMin", "adsViewKickPitchMax", "hipViewKickYawMin", "hipViewKickYawMax",
    "adsViewKickYawMin", "adsViewKickYawMax", "hipViewKickCenterSpeed", "adsViewKickCenterSpeed",
};

TEST(WeaponViewKeys, EachKeyFillsOneValueInOrder) {
    const std::vector<float> zeros = flatten(WeaponView{});
    // Must hold before the loop, as expected[i] is indexed by a key's position. It also fails when
    // a view row is added without listing its keys in VIEW_KEYS.
    ASSERT_EQ(zeros.size(), VIEW_KEYS.size());
    for (std::size_t i = 0; i < VIEW_KEYS.size(); ++i) {
        SCOPED_TRACE(VIEW_KEYS[i]);
        const WeaponView view = read_weapon_view(file_of({{std::string(VIEW_KEYS[i]), "2.5"}}));
        std::vector<float> expected = zeros;
        // One slot differs and the rest must equal the untouched view, so a key that fills a
        // neighbour's slot, or two slots, fails. Reordering the table's rows means reordering
        // VIEW_KEYS too.
        expected[i] = 2.5f;
        EXPECT_EQ(flatten(view), expected);
        EXPECT_FALSE(view.has_ads_reticle);
    }
}

TEST(WeaponViewKeys, PairsTriplesAndRangesComposeTheirKeys) {
    // The hip value uses the name as it stands; the ads key is made by putting "ads" in front and
    // raising the first letter, so swayMaxAngle becomes adsSwayMaxAngle. Giving one key leaves the
    // other half at 0.
    EXPECT_EQ(read_hip_ads_pair(file_of({{"swayMaxAngle", "2"}}), "swayMaxAngle"), (HipAdsPair{2.0f, 0.0f}));
    EXPECT_EQ(read_hip_ads_pair(file_of({{"adsSwayMaxAngle", "1.5"}}), "swayMaxAngle"), (HipAdsPair{0.0f, 1.5f}));
    EXPECT_EQ(read_weapon_view(file_of({{"swayMaxAngle", "2"}})).swayMaxAngle, (HipAdsPair{2.0f, 0.0f}));
    EXPECT_EQ(read_weapon_view(file_of({{"adsSwayMaxAngle", "1.5"}})).swayMaxAngle, (HipAdsPair{0.0f, 1.5f}));

    // standOfsF looks like a relative of the duckedOfs and proneOfs keys but is not read, as the
    // check further down shows. The capitals in STANDMOVEF show that composed keys are matched
    // without regard to case.
    const KeyValueFile moves = file_of({{"STANDMOVEF", "3"}, {"standOfsF", "9"}, {"standMoveU", "-1"}});
    EXPECT_EQ(read_fru_component(moves, "standMove", 'F'), 3.0f);
    const WeaponView view = read_weapon_view(moves);
    EXPECT_EQ(view.standMove, (ViewTriple{3.0f, 0.0f, -1.0f}));
    EXPECT_EQ(flatten(read_weapon_view(file_of({{"standOfsF", "9"}}))), flatten(WeaponView{}));

    // The key is the stance, then "Rot", then P, Y or R, so the absent proneRotP leaves the first
    // value at 0.
    EXPECT_EQ(read_pyr_triple(file_of({{"proneRotY", "4"}, {"PRONEROTR", "5"}}), "prone"),
              (ViewTriple{0.0f, 4.0f, 5.0f}));

    const KeyValueFile kick = file_of({{"hipGunKickPitchMin", "-2"}, {"hipGunKickPitchMax", "4"}});
    // The key is the side, the name and then Min or Max: "hip" and "GunKickPitch" give
    // hipGunKickPitchMin. The two ends are read separately, and the ads side below stays at zero
    // because its keys are absent.
    EXPECT_EQ(read_kick_range(kick, "hip", "GunKickPitch"), (KickRange{-2.0f, 4.0f}));
    EXPECT_EQ(read_kick_range(kick, "ads", "GunKickPitch"), (KickRange{0.0f, 0.0f}));
    const WeaponView kicked = read_weapon_view(kick);
    EXPECT_EQ(kicked.gunKickPitch, (KickRanges{{-2.0f, 4.0f}, {0.0f, 0.0f}}));
    EXPECT_EQ(kicked.gunKickYaw, KickRanges{});
}

TEST(WeaponViewKeys, TheReticleFlagIsReadApartFromTheReticle) {
    EXPECT_TRUE(read_weapon_view(file_of({{"adsOverlayReticle", "crosshair"}})).has_ads_reticle);
    // "binocular" is no reticle name and would leave adsOverlayReticle at None, yet the flag is
    // set. The view reader looks at the text alone.
    EXPECT_TRUE(read_weapon_view(file_of({{"adsOverlayReticle", "binocular"}})).has_ads_reticle);
    EXPECT_FALSE(read_weapon_view(file_of({{"adsOverlayReticle", "NONE"}})).has_ads_reticle);
    EXPECT_FALSE(read_weapon_view(file_of({{"adsOverlayReticle", " \t"}})).has_ads_reticle);
    EXPECT_FALSE(read_weapon_view(file_of({})).has_ads_reticle);
}

// ---------------------------------------------------------------------------
// The canned definitions the weapon and movement tests share.

TEST(CannedWeapons, BuildIntoTheBehaviourTheyStandFor) {
    using tools::CannedWeapon;
    struct Case {
        CannedWeapon weapon;
        std::function<void(const WeaponDef&)> check;
    };
    // Captured by reference in the checks below, so it must be declared before cases and outlive
    // it.
    auto has = [](const WeaponDef& def, WeaponAnimKind kind) {
        return def.anims_present.test(static_cast<std::size_t>(kind));
    };
    const std::vector<Case> cases = {
        {tools::bolt_action_rifle(),
         [&](const WeaponDef& def) {
             EXPECT_TRUE(def.boltAction);
             EXPECT_TRUE(def.no_rechamber_while_ads);
             EXPECT_EQ(def.clipSize, 5);
             EXPECT_EQ(def.rechamberTime, 1.1f);
             EXPECT_TRUE(has(def, WeaponAnimKind::Rechamber));
             EXPECT_EQ(def.worldModel, "weapon_boltrifle");
             EXPECT_TRUE(def.sounds.rifleBullet);
             EXPECT_EQ(parse_weapon_slot(def), WeaponSlot::Primary);
         }},
        {tools::semi_auto_pistol(),
         [&](const WeaponDef& def) {
             EXPECT_TRUE(def.semiAuto);
             EXPECT_EQ(def.clipSize, 7);
             EXPECT_TRUE(has(def, WeaponAnimKind::EmptyIdle));
             EXPECT_EQ(parse_weapon_slot(def), WeaponSlot::Pistol);
         }},
        {tools::full_auto_rifle(),
         [&](const WeaponDef& def) {
             EXPECT_FALSE(def.semiAuto);
             EXPECT_FALSE(def.boltAction);
             EXPECT_EQ(def.fireDelay, 0.05f);
             // The 100 milliseconds come from the weapon's fireTime key, as the sounds hold no
             // separate fire time.
             EXPECT_EQ(def.sounds.fire_time_ms, 100.0f);
             EXPECT_EQ(def.sounds.loopFireSound, "autorifle_loop");
         }},
        {tools::segmented_reload_shotgun(),
         [&](const WeaponDef& def) {
             EXPECT_TRUE(def.segmentedReload);
             EXPECT_EQ(def.reloadStartTime, 0.5f);
             EXPECT_EQ(def.reloadEndTime, 0.7f);
             EXPECT_EQ(def.reloadAmmoAdd, 1);
             EXPECT_TRUE(has(def, WeaponAnimKind::ReloadStart));
             EXPECT_TRUE(has(def, WeaponAnimKind::ReloadEnd));
         }},
        {tools::cook_off_grenade(),
         [&](const WeaponDef& def) {
             EXPECT_TRUE(def.cookOffHold);
             EXPECT_EQ(def.fuseTime, 3.5f);
             EXPECT_EQ(def.explosionRadius, 256.0f);
             EXPECT_EQ(def.projectileModel, "projectile_frag");
             EXPECT_EQ(def.weaponType, "grenade");
             EXPECT_EQ(parse_weapon_slot(def), WeaponSlot::Grenade);
         }},
        {tools::light_machine_gun(),
         [&](const WeaponDef& def) {
             EXPECT_TRUE(has(def, WeaponAnimKind::LmgDeploy));
             EXPECT_TRUE(has(def, WeaponAnimKind::LmgDeployed));
             EXPECT_TRUE(has(def, WeaponAnimKind::LmgBreakdown));
             EXPECT_EQ(def.sounds.deploySound, "lmg_deploy");
             EXPECT_EQ(def.weaponClass, "mg");
         }},
        {tools::clip_only_launcher(),
         [&](const WeaponDef& def) {
             EXPECT_TRUE(def.clipOnly);
             // One key fills clipOnly in the definition and in its sounds, so both are checked.
             EXPECT_TRUE(def.sounds.clipOnly);
             EXPECT_EQ(def.maxAmmo, 0);
             EXPECT_TRUE(def.projImpactExplode);
             EXPECT_EQ(parse_weapon_slot(def), WeaponSlot::PrimaryB);
         }},
        {tools::spotter_binoculars(),
         [&](const WeaponDef& def) {
             // The reticle and the slot of this weapon use the two spellings, with and without the
             // s, that the reticle and slot tests tell apart.
             EXPECT_EQ(def.adsOverlayReticle, OverlayReticle::Binoculars);
             EXPECT_TRUE(def.view.has_ads_reticle);
             EXPECT_EQ(def.adsZoomFov, 20.0f);
             EXPECT_EQ(parse_weapon_slot(def), WeaponSlot::Binocular);
         }},
    };
    // A canned weapon added without a case here fails on the count, though the names themselves
    // are not compared.
    ASSERT_EQ(cases.size(), tools::canned_weapons().size());
    brov::testing::LogCapture log("canned_weapons.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weapon.name);
        const WeaponDef def = def_of(c.weapon.keys);
        // Guards against a key list that reads as nothing at all, for example through misspelled
        // keys.
        EXPECT_FALSE(def == default_weapon_def());
        c.check(def);
    }
    // The canned weapons must build without a warning, so a reticle name that is not recognised
    // would show up here.
    EXPECT_EQ(log.text(), "");
}

}  // namespace
}  // namespace brov::game::weapon
