/*
 * Builds a temporary install with one real zone file and an in-memory asset source, then checks
 * that map lookups answer from the first and file reads from the second.
 */
#include "hosts/cod4/cycle/game_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "fs/asset_source_testing.h"
#include "testing/temp_dir.h"

namespace brov::hosts::cod4 {
namespace {

TEST(Cod4GameFiles, AMapIsItsStockZoneAndTheOtherFilesComeThroughTheLevelSource) {
    brov::testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "zone" / "english");
    std::ofstream(dir.path() / "zone" / "english" / "mp_crash.ff") << "zone";
    // A folder with a zone's name: the entry must be a regular file, existing is not enough.
    std::filesystem::create_directories(dir.path() / "zone" / "english" / "mp_folder.ff");
    std::optional<brov::cod4::Cod4Install> install = brov::cod4::find_zone_dir_cod4(dir.path());
    ASSERT_TRUE(install);
    auto source = std::make_shared<fs::testing::MemorySource>();
    source->kind = GameKind::Cod4;
    source->put("maps/mp/gametypes/_gametypes.txt", "dm war\n");
    ZoneGameFilesCod4 files(source, *install);

    struct Case {
        const char* map;
        bool exists;
    };
    // The name with "../english/" is refused although its path leads back to the real zone.
    for (const Case c : {Case{"mp_crash", true}, Case{"MP_Crash", true}, Case{"mp_none", false},
                         Case{"mp_folder", false}, Case{"../english/mp_crash", false}, Case{"", false}}) {
        SCOPED_TRACE(c.map);
        EXPECT_EQ(files.map_exists(c.map), c.exists);
    }
    EXPECT_TRUE(files.has_file("maps/mp/gametypes/_gametypes.txt"));
    EXPECT_EQ(files.read_text("maps/mp/gametypes/_gametypes.txt"), "dm war\n");
    EXPECT_FALSE(files.read_text("maps/mp/gametypes/war.txt"));
    // mp_crash exists as a zone, yet the source was never given this path.
    EXPECT_FALSE(files.has_file("maps/mp/mp_crash.d3dbsp"));
}

}  // namespace
}  // namespace brov::hosts::cod4
