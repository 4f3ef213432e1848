/*
 * Checks AssetGameFiles through lookup_gametype and directly, over a real archive mounted from a
 * temporary directory and over an in-memory source. The fixtures cover a source with a file set,
 * which can answer map checks, and one without.
 */
#include "game/commands/game_files.h"

#include <gtest/gtest.h>

#include "fs/asset_source_testing.h"
#include "fs/mount_testing.h"
#include "game/commands/commands_testing.h"
#include "game/commands/vote.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::game::commands {
namespace {

using testing::CommandFixture;

// A CoD1 mod directory whose one archive holds a gametype, its display text
// and a map.
std::unique_ptr<fs::FileSet> mount_fixture(const brov::testing::TempDir& dir) {
    const auto main = dir.path() / "main";
    const Status written = tools::write_zip(main / "pak0.pk3", {
                                                                   {"maps/mp/gametypes/tdm.gsc", "main() {}"},
                                                                   {"maps/mp/gametypes/tdm.txt", "\"Team Deathmatch\""},
                                                                   {"maps/mp/gametypes/_util.gsc", ""},
                                                                   {"maps/mp/mp_yard.bsp", "IBSP"},
                                                               });
    EXPECT_TRUE(written) << written.error().message();
    auto mounted = fs::testing::mount_pk3_fixture(main, std::nullopt, false);
    if (!mounted) {
        ADD_FAILURE() << mounted.error().message();
        // The caller's ASSERT_NE then stops the test before the null set is used.
        return nullptr;
    }
    return std::move(*mounted);
}

TEST(AssetGameFiles, GametypesAndMapsThroughTheMountedFileSet) {
    // Declared first so that it is destroyed last, after the file set mounted from it.
    brov::testing::TempDir dir;
    std::unique_ptr<fs::FileSet> files = mount_fixture(dir);
    ASSERT_NE(files, nullptr);
    fs::FileSetSource source(*files);
    // This constructor only borrows, so `source` and `files` have to outlive `data`.
    AssetGameFiles data(source, files.get());

    CommandFixture f(RULES_COD1_1_5);
    f.host->server.files = &data;
    // The name is matched without regard to case, and the display text comes back without its
    // quotes.
    EXPECT_EQ(lookup_gametype(*f.host, "TDM"), "Team Deathmatch");
    EXPECT_EQ(lookup_gametype(*f.host, "sd"), std::nullopt);
    // The archive does hold _util.gsc, so a script file alone does not make a name a gametype.
    EXPECT_EQ(lookup_gametype(*f.host, "_util"), std::nullopt);
    // The path rules refuse a climb out of the data.
    EXPECT_EQ(lookup_gametype(*f.host, "../../../gametypes/tdm"), std::nullopt);

    EXPECT_TRUE(data.map_exists("mp_yard"));
    EXPECT_TRUE(data.map_exists("MP_YARD"));
    EXPECT_FALSE(data.map_exists("mp_other"));
}

TEST(AssetGameFiles, WithoutAFileSetNoMapExists) {
    fs::testing::MemorySource source;
    source.put("maps/mp/mp_yard.bsp", "IBSP");
    AssetGameFiles data(source, nullptr);
    EXPECT_FALSE(data.map_exists("mp_yard"));
    // Only the map check depends on the file set; plain file questions still go to the source.
    EXPECT_TRUE(data.has_file("maps/mp/mp_yard.bsp"));
}

TEST(AssetGameFiles, Cod4GametypesFromItsRawFiles) {
    fs::testing::MemorySource source;
    source.kind = GameKind::Cod4;
    source.put("maps/mp/gametypes/_gametypes.txt", "dm\r\nwar\r\n");
    // The byte after the closing quote is not valid UTF-8, so the lookup has to cope with text
    // that does not decode.
    source.put("maps/mp/gametypes/war.txt", "\"Team Deathmatch\" \xFF");
    AssetGameFiles data(source, nullptr);

    CommandFixture g(RULES_COD4);
    g.host->server.files = &data;
    EXPECT_EQ(lookup_gametype(*g.host, "war"), "Team Deathmatch");
    // Listed but without a display text file: the answer is an empty string, distinct from the
    // none that the unlisted "sab" gets.
    EXPECT_EQ(lookup_gametype(*g.host, "dm"), "");
    EXPECT_EQ(lookup_gametype(*g.host, "sab"), std::nullopt);
}

}  // namespace
}  // namespace brov::game::commands
