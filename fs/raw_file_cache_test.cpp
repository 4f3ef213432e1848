/*
 * Checks the cache and the script source against an in-memory source whose `asked` list records
 * the paths it was read for, so a cache hit shows as a path missing from that list. Some cases
 * also reach into the source's store, to count its entries or to plant one of another type.
 */
#include "fs/raw_file_cache.h"

#include <gtest/gtest.h>

#include <mutex>

#include "fs/asset_source_testing.h"

namespace brov::fs {
namespace {

std::string cached_text(const std::shared_ptr<const RawFileBytes>& bytes) { return raw_file_text(*bytes); }

TEST(AssetCache, AFileIsReadOnceAndSharedUnderAnyLetterCase) {
    testing::MemorySource source;
    source.put("default_mp.cfg", "set a \"1\"\n\xff");
    auto first = load_cached_asset(source, "default_mp.cfg");
    ASSERT_TRUE(first.has_value());
    // The byte ff cannot occur in UTF-8, so the text shows U+FFFD, which is ef bf bd when encoded.
    EXPECT_EQ(cached_text(*first), "set a \"1\"\n\xef\xbf\xbd");
    auto second = load_cached_asset(source, "Default_MP.cfg");
    ASSERT_TRUE(second.has_value());
    // Equal addresses, not just equal bytes: the second spelling was answered by the first one's
    // entry.
    EXPECT_EQ(first->get(), second->get());
    EXPECT_EQ(source.asked, (std::vector<std::string>{"default_mp.cfg"}));
}

TEST(AssetCache, AMissingFileIsAnErrorAndIsLookedForAgain) {
    testing::MemorySource source;
    auto missing = load_cached_asset(source, "default_mp.cfg");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "default_mp.cfg not found");
    source.put("default_mp.cfg", "x");
    auto found = load_cached_asset(source, "default_mp.cfg");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(cached_text(*found), "x");
    // Two reads, because the miss left nothing in the store that could answer the second call.
    EXPECT_EQ(source.asked.size(), 2u);
}

TEST(RawFileCache, BytesAreKeptAsReadAndAMissingFileLeavesNoEntry) {
    testing::MemorySource source;
    for (int i = 0; i < 2; ++i) {
        auto missing = load_cached_asset(source, "Info/Mp_Lochit_Dmgtable");
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error().message(), "Info/Mp_Lochit_Dmgtable not found");
    }
    EXPECT_TRUE(source.store.assets.empty());
    // The length is given because a view made from the literal alone would stop at the zero byte.
    source.put("info/x", std::string_view("\xff\x00", 2));
    auto found = load_cached_asset(source, "info/x");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(**found, (RawFileBytes{0xff, 0x00}));
}

TEST(RawFileCache, OnlyAsciiLettersFoldInTheKey) {
    testing::MemorySource source;
    // These names differ in one byte above ASCII, 84 against a4, and are the upper and lower case
    // of one letter. A fold that went beyond A to Z would give both the same key.
    source.put("\xc3\x84.cfg", "a");
    source.put("\xc3\xa4.cfg", "b");
    auto upper = load_cached_asset(source, "\xc3\x84.CFG");
    // The file is asked for as spelt, so the upper-case extension misses.
    EXPECT_FALSE(upper.has_value());
    // This folds to the same key as the ".CFG" spelling, so its success also shows that the
    // earlier miss was not stored.
    auto first = load_cached_asset(source, "\xc3\x84.cfg");
    auto second = load_cached_asset(source, "\xc3\xa4.cfg");
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(cached_text(*first), "a");
    EXPECT_EQ(cached_text(*second), "b");
}

TEST(RawFileCache, AnotherTypeUnderTheKeyIsRefusedAndStays) {
    testing::MemorySource source;
    source.put("maps/mp/gametypes/dm.txt", "x");
    const std::pair<std::uint8_t, std::string> key{static_cast<std::uint8_t>(AssetKind::RawFile),
                                                   "maps/mp/gametypes/dm.txt"};
    {
        std::lock_guard lock(source.store.mutex);
        auto other = std::make_shared<CachedAsset>();
        other->type = &typeid(int);
        other->value = std::make_shared<const int>(3);
        source.store.assets[key] = std::shared_ptr<const CachedAsset>(std::move(other));
    }
    // The mixed-case path folds to the planted key. The second round shows that the first refusal
    // neither removed nor replaced the entry.
    for (int i = 0; i < 2; ++i) {
        auto clash = load_cached_asset(source, "Maps/MP/gametypes/dm.txt");
        ASSERT_FALSE(clash.has_value());
        EXPECT_EQ(clash.error().message(), "RawFile Maps/MP/gametypes/dm.txt: cached under another type");
    }
    // The source does hold this file, yet it is not asked: an entry of the wrong type is not
    // treated as a miss.
    EXPECT_TRUE(source.asked.empty());
    EXPECT_EQ(source.store.assets.size(), 1u);
}

TEST(RawFileCache, AKindPrintsByItsName) {
    EXPECT_EQ(asset_kind_name(AssetKind::Weapon), "Weapon");
    EXPECT_EQ(asset_kind_name(AssetKind::RawFile), "RawFile");
    // The last enumerator, so a name missing from the table or added in its middle shows here.
    EXPECT_EQ(asset_kind_name(AssetKind::Cod2Map), "Cod2Map");
}

TEST(ScriptFileSource, TheOverrideAnswersExactlyItsName) {
    testing::MemorySource source;
    source.put("maps/mp/gametypes/DM.gsc", "from the archive");
    const ScriptFileSource scripts(source, ScriptFileOverride{"maps/mp/gametypes/dm", "the override"});
    EXPECT_EQ(scripts.read_script_source("maps/mp/gametypes/dm"), std::optional<std::string>("the override"));
    // Differs from the override's name by case alone, so it falls through to the cache.
    EXPECT_EQ(scripts.read_script_source("maps/mp/gametypes/DM"), std::optional<std::string>("from the archive"));
    // Checked before the "tdm" lookup, which would add a path of its own. The overridden name left
    // no trace.
    EXPECT_EQ(source.asked, (std::vector<std::string>{"maps/mp/gametypes/DM.gsc"}));
    EXPECT_EQ(scripts.read_script_source("maps/mp/gametypes/tdm"), std::nullopt);
}

// A script saved in Latin-1 keeps its letters; a UTF-8 one stands as written.
TEST(ScriptFileSource, AScriptThatIsNotUtf8ReadsAsLatin1) {
    testing::MemorySource source;
    source.put("a.gsc", "x\xffy");
    source.put("b.gsc", "iprintln(\"caf\xe9\");");
    source.put("c.gsc", "caf\xc3\xa9");
    const ScriptFileSource scripts(source);
    // In Latin-1 the byte ff is U+00FF, which is c3 bf in UTF-8.
    EXPECT_EQ(scripts.read_script_source("a"), std::optional<std::string>("x\xc3\xbfy"));
    EXPECT_EQ(scripts.read_script_source("b"), std::optional<std::string>("iprintln(\"caf\xc3\xa9\");"));
    // c3 a9 is well-formed UTF-8 and passes unchanged; read as Latin-1 it would become two
    // letters.
    EXPECT_EQ(scripts.read_script_source("c"), std::optional<std::string>("caf\xc3\xa9"));
}

}  // namespace
}  // namespace brov::fs
