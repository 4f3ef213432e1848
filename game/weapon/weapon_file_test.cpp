/*
 * Pins down the key/value parser and the weapon file reader built on it. The parser is fed literal
 * text and its result compared as a whole map. The reader runs first against an in-memory source,
 * whose record of asked paths shows the exact name used, then against a zip archive written to a
 * temporary directory and mounted, so the same call is also tried on a real archive.
 */
#include "game/weapon/weapon_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/asset_source_testing.h"
#include "fs/mount_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::game::weapon {
namespace {

using Pairs = std::map<std::string, std::string>;

// Copies the pairs into an ordered map, so a comparison covers the full set and fails on an extra
// pair as well as on a missing one.
Pairs pairs_of(const KeyValueFile& file) {
    return Pairs(file.begin(), file.end());
}

struct ParseCase {
    std::string_view name;
    std::string_view text;
    Pairs expected;
};

TEST(KeyValueFile, ParsesTheBackslashForm) {
    // In these literals each doubled backslash is one in the text. After the header and its one
    // separator, tokens are taken in twos: a second backslash after `weaponfile` leaves an empty
    // token, `clipSize` and `30`, so the empty key gets `clipSize` and the lone `30` is dropped.
    const std::vector<ParseCase> cases = {
        {"lower-case header", "weaponfile\\clipSize\\30", {{"clipsize", "30"}}},
        {"upper-case header", "WEAPONFILE\\clipSize\\30", {{"clipsize", "30"}}},
        {"longer first token is a key", "WEAPONFILES\\clipSize\\30", {{"weaponfiles", "clipSize"}}},
        {"header only at the start", "clipSize\\30\\weaponfile\\x", {{"clipsize", "30"}, {"weaponfile", "x"}}},
        {"leading backslashes skipped", "\\\\\\fireTime\\0.1", {{"firetime", "0.1"}}},
        {"leading backslashes before a key", "\\\\displayName\\Bar", {{"displayname", "Bar"}}},
        {"empty token after the header shifts the pairs", "weaponfile\\\\clipSize\\30", {{"", "clipSize"}}},
        {"first pair of a key wins", "clipSize\\5\\CLIPSIZE\\10", {{"clipsize", "5"}}},
        {"first pair wins after the header", "WEAPONFILE\\clipSize\\30\\ClipSize\\5", {{"clipsize", "30"}}},
        {"first pair wins with its empty value", "clipSize\\\\clipSize\\30", {{"clipsize", ""}}},
        {"lone last key dropped", "a\\1\\b", {{"a", "1"}}},
        {"last key with a backslash has the empty value", "a\\1\\b\\", {{"a", "1"}, {"b", ""}}},
        {"values kept byte for byte", "displayName\\ Kar98K \\clipSize\\30\r\n",
         {{"displayname", " Kar98K "}, {"clipsize", "30\r\n"}}},
        {"only A to Z fold in keys", "\xC3\x89TAT\\1", {{"\xC3\x89tat", "1"}}},
        {"empty text", "", {}},
        {"backslashes only", "\\\\\\", {}},
        {"header alone", "WEAPONFILE", {}},
        {"header and a backslash", "weaponfile\\", {}},
        {"no backslash", "clipSize 30", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pairs_of(parse_keyvalue_file(c.text)), c.expected);
    }
}

TEST(KeyValueFile, LookupFoldsTheProbe) {
    const KeyValueFile file = parse_keyvalue_file("WEAPONFILE\\clipSize\\30\\reloadTime\\");
    ASSERT_NE(file.find("CLIPSIZE"), nullptr);
    EXPECT_EQ(*file.find("CLIPSIZE"), "30");
    EXPECT_EQ(*file.find("clipsize"), "30");
    ASSERT_NE(file.find("ReloadTime"), nullptr);
    // A key given with an empty value is still found: `find` returns a pointer to an empty string,
    // while an absent key gives null.
    EXPECT_EQ(*file.find("ReloadTime"), "");
    // Only the whole key matches: neither a prefix nor a trailing space is forgiven.
    EXPECT_EQ(file.find("clip"), nullptr);
    EXPECT_EQ(file.find("clipSize "), nullptr);
}

using fs::testing::MemorySource;

TEST(ReadWeaponFile, ReadsAndDecodesTheNamedFile) {
    MemorySource source;
    // The literal is split after `\xFF` because a hex escape takes every hex digit that follows,
    // and `98` would become part of it.
    source.put("weapons/mp/kar98k_mp", "WEAPONFILE\\displayName\\Kar\xFF" "98k\\clipSize\\5");
    const auto file = read_weapon_file(source, "kar98k_mp");
    ASSERT_TRUE(file) << file.error().message();
    // A file that is not UTF-8 is Latin-1: the byte is its letter in the
    // value; the other pair is untouched.
    EXPECT_EQ(pairs_of(*file), (Pairs{{"displayname", "Kar\xC3\xBF" "98k"}, {"clipsize", "5"}}));
    EXPECT_EQ(source.asked, std::vector<std::string>{"weapons/mp/kar98k_mp"});
}

TEST(ReadWeaponFile, AMissingFileFailsWithItsPathAsNamed) {
    MemorySource source;
    source.put("weapons/mp/kar98k_mp", "clipSize\\5");
    // Stored with an extension so that asking for `mp40_mp` must miss; a reader that tried adding
    // one would find it.
    source.put("weapons/mp/mp40_mp.txt", "clipSize\\32");
    for (const std::string_view name : {"KAR98K_MP", "mp40_mp", ""}) {
        SCOPED_TRACE(name);
        const auto file = read_weapon_file(source, name);
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error().joined(), "weapons/mp/" + std::string(name) + " not found in pk3s");
    }
    // The name is used as given: no case change, no extension.
    EXPECT_EQ(source.asked, (std::vector<std::string>{"weapons/mp/KAR98K_MP", "weapons/mp/mp40_mp", "weapons/mp/"}));
}

TEST(ReadWeaponFile, ReadsThroughTheMountedFileSet) {
    brov::testing::TempDir game;
    const auto written = tools::write_zip(game / "main/pak0.pk3",
                                          {{"weapons/mp/thompson_mp", "weaponfile\\clipSize\\20\\fireTime\\0.1"}});
    ASSERT_TRUE(written) << written.error().message();
    auto mounted = fs::testing::mount_pk3_fixture(game / "main", std::nullopt, false);
    ASSERT_TRUE(mounted) << mounted.error().message();
    // The mounted set moves into the shared pointer given to the source, so `mounted` has no use
    // past this line.
    const fs::FileSetSource source(std::shared_ptr<fs::FileSet>(std::move(*mounted)));

    const auto file = read_weapon_file(source, "thompson_mp");
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(pairs_of(*file), (Pairs{{"clipsize", "20"}, {"firetime", "0.1"}}));

    const auto missing = read_weapon_file(source, "bar_mp");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().joined(), "weapons/mp/bar_mp not found in pk3s");
}

}  // namespace
}  // namespace brov::game::weapon
