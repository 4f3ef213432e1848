#include "cod4/install.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace brov::cod4 {
namespace {

namespace stdfs = std::filesystem;
using brov::testing::TempDir;

TEST(Cod4Install, FindsTheZoneDirectory) {
    TempDir with, upper, file, without;
    stdfs::create_directories(with / "zone/english");
    stdfs::create_directories(upper / "Zone");
    std::ofstream(file / "zone") << "not a directory";
    stdfs::create_directories(without / "main");

    auto found = find_zone_dir_cod4(with.path());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->game_dir, with.path());
    EXPECT_EQ(found->zone_dir, with / "zone");
    EXPECT_FALSE(found->mod_name);
    auto spelt = find_zone_dir_cod4(upper.path());
    ASSERT_TRUE(spelt);
    EXPECT_EQ(spelt->zone_dir, upper / "Zone");
    EXPECT_FALSE(find_zone_dir_cod4(file.path()));
    EXPECT_FALSE(find_zone_dir_cod4(without.path()));
    EXPECT_FALSE(find_zone_dir_cod4(without / "missing"));
}

TEST(Cod4Install, ModNameOfFsGame) {
    struct Case {
        std::string_view fs_game;
        std::optional<std::string> mod;
    } cases[] = {
        {"\\mods\\mymod\\", "mods/mymod"},
        {"mods/x", "mods/x"},
        {"//mods//x//", "mods//x"},
        {"///", std::nullopt},
        {"", std::nullopt},
        {"\\", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fs_game));
        Cod4Install install{"/g", "/g/zone", "old"};
        fs_game_mod_name(c.fs_game, install);
        EXPECT_EQ(install.mod_name, c.mod);
    }
}

}  // namespace
}  // namespace brov::cod4
