/*
 * Checks the directory lookups and install diagnostics against small trees built in temporary
 * directories, comparing whole messages so that a change of wording shows up. The trees grow step
 * by step within a test, so the order of the t.dir and t.file calls matters to the checks between
 * them. Two tests also touch process-wide state, the COD_DIR variable and the navigation cache
 * setting, and leave both unset at their end.
 */
#include "server/directories.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "nav/cache_key.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"

namespace brov::server {
namespace {
namespace stdfs = std::filesystem;

using brov::testing::TempDir;

// Repeats the advice text of check_install_dir, which must change together with this copy.
const char* ADVICE = "pass --game-dir <install> or set COD_DIR to the folder that holds main/ (zone/ for CoD4)";

TEST(CheckInstallDir, NeedsTheDataDirectory) {
    brov::testing::TempDir t(brov::testing::TempDir::PathForm::Canonical);
    Status s = check_install_dir(t.path(), GameKind::Cod1, "main", "COD_DIR");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), fmt::format("no main/ in {} (COD_DIR): {}", t.path().string(), ADVICE));
    // "Main" on disk has to satisfy the mod directory "main" for both CoD1 and CoD2.
    t.dir("Main");
    EXPECT_TRUE(check_install_dir(t.path(), GameKind::Cod1, "main", "--game-dir"));
    EXPECT_TRUE(check_install_dir(t.path(), GameKind::Cod2, "main", "--game-dir"));
    // CoD4 looks for zone/, never the mod directory.
    Status cod4 = check_install_dir(t.path(), GameKind::Cod4, "main", "--game-dir");
    ASSERT_FALSE(cod4);
    EXPECT_EQ(cod4.error().message(), fmt::format("no zone/ in {} (--game-dir): {}", t.path().string(), ADVICE));
    t.dir("ZONE");
    EXPECT_TRUE(check_install_dir(t.path(), GameKind::Cod4, "main", "--game-dir"));
    EXPECT_FALSE(check_install_dir(t.path(), GameKind::Cod1, "uo", "--game-dir"));
    t.dir("UO");
    EXPECT_TRUE(check_install_dir(t.path(), GameKind::Cod1, "uo", "--game-dir"));
    // A regular file of the right name is no data directory.
    t.file("mymod");
    EXPECT_FALSE(check_install_dir(t.path(), GameKind::Cod1, "mymod", "--game-dir"));
}

// The environment belongs to the whole process, so the test clears COD_DIR first and does not
// depend on how it was started.
TEST(GameDirSource, Labels) {
    unsetenv("COD_DIR");
    EXPECT_EQ(game_dir_source(true), "--game-dir");
    EXPECT_EQ(game_dir_source(false), "the executable's directory");
    // A variable that is set but empty still counts as the source and gives an empty path, not the
    // executable's directory.
    setenv("COD_DIR", "", 1);
    EXPECT_EQ(game_dir_source(false), "COD_DIR");
    EXPECT_EQ(game_dir_default(), stdfs::path(""));
    setenv("COD_DIR", "/some/install", 1);
    EXPECT_EQ(game_dir_default(), stdfs::path("/some/install"));
    unsetenv("COD_DIR");
    EXPECT_EQ(game_dir_default(), current_exe_path()->parent_path());
}

TEST(NavCacheDir, BesideTheExecutableUnlessInsideTheGame) {
    // The canonical form is needed because nav_cache_dir_for answers with canonical paths; a
    // temporary directory reached through a symbolic link would not compare equal to them.
    brov::testing::TempDir t(brov::testing::TempDir::PathForm::Canonical);
    t.dir("game/bin");
    t.dir("gamebin");
    t.file("game/bin/brov-server");
    t.file("gamebin/brov-server");
    t.file("brov-server");
    stdfs::path game = t.path() / "game";
    EXPECT_EQ(nav_cache_dir_for(std::nullopt, game / "bin/brov-server", game), std::nullopt);
    EXPECT_EQ(nav_cache_dir_for(std::nullopt, t.path() / "brov-server", game), t.path() / "navcache");
    // /x/gamebin does not lie inside /x/game.
    EXPECT_EQ(nav_cache_dir_for(std::nullopt, t.path() / "gamebin/brov-server", game), t.path() / "gamebin/navcache");
    // A given directory wins untouched, even with the executable inside the game and a relative
    // path that does not exist.
    EXPECT_EQ(nav_cache_dir_for(stdfs::path("given"), game / "bin/brov-server", game), stdfs::path("given"));
    EXPECT_EQ(nav_cache_dir_for(std::nullopt, std::nullopt, game), std::nullopt);
    // The missing game directory cannot be made canonical, so there is no answer.
    EXPECT_EQ(nav_cache_dir_for(std::nullopt, t.path() / "brov-server", t.path() / "missing"), std::nullopt);

    // Stores a value in the process-wide setting and reads it back, then resets it so that later
    // tests find none.
    nav::set_nav_cache_dir(stdfs::path("/a"));
    EXPECT_EQ(nav::nav_cache_dir(), stdfs::path("/a"));
    nav::set_nav_cache_dir(std::nullopt);
    EXPECT_EQ(nav::nav_cache_dir(), std::nullopt);
}

TEST(MapLoadContext, NamesTheUoHint) {
    brov::testing::TempDir t(brov::testing::TempDir::PathForm::Canonical);
    t.dir("main");
    // With no uo directory there is no hint; the original text stays reachable as the root below
    // the added context.
    Error plain = map_load_context(Error("no such map"), t.path(), "main");
    EXPECT_EQ(plain.message(), fmt::format("loading the map from {}", (t.path() / "main").string()));
    EXPECT_EQ(plain.root(), "no such map");
    // The upper-case name checks that the archive search ignores case.
    t.file("uo/PAKUO00.PK3");
    Error hinted = map_load_context(Error("no such map"), t.path(), "main");
    EXPECT_EQ(hinted.message(), fmt::format("loading the map from {} (United Offensive maps need --mod-dir uo)",
                                            (t.path() / "main").string()));
    // The archive is still there, but the mod directory is already "uo", so the hint is left out.
    EXPECT_EQ(map_load_context(Error("x"), t.path(), "uo").message(),
              fmt::format("loading the map from {}", (t.path() / "uo").string()));
    EXPECT_EQ(uo_map_hint(t.path(), "main"), "United Offensive maps need --mod-dir uo");
}

// Has just the three members the cod1_pak0_warning template reads from a record.
struct FakeArchive {
    std::string dir_name;
    std::string base_name;
    std::uint32_t checksum;
};

TEST(Cod1Pak0Warning, UnknownChecksumsWarn) {
    std::vector<FakeArchive> none;
    EXPECT_EQ(cod1_pak0_warning(none), std::nullopt);
    std::vector<FakeArchive> v11 = {{"main", "pak0", 0xEA4E3A44u}, {"main", "pak1", 5}};
    EXPECT_EQ(cod1_pak0_warning(v11), std::nullopt);
    std::vector<FakeArchive> v15 = {{"main", "pak0", 0x3E792763u}};
    EXPECT_EQ(cod1_pak0_warning(v15), std::nullopt);
    // The top bit is set, so the signed print in the message gives -2147483648.
    std::vector<FakeArchive> odd = {{"main", "pak0", 0x80000000u}};
    EXPECT_EQ(cod1_pak0_warning(odd),
              "main/pak0.pk3's checksum -2147483648 is neither 1.1's nor 1.5's: brov supports CoD 1.1 and 1.5 and "
              "runs this install as 1.1");
    // Of several main/pak0 archives the one nearest the start counts.
    std::vector<FakeArchive> two = {{"main", "pak0", 0xEA4E3A44u}, {"main", "pak0", 7}};
    // The scan runs from the back and lets later matches overwrite: it takes 7 first, then the
    // known checksum of the first record, and so gives no warning.
    EXPECT_EQ(cod1_pak0_warning(two), std::nullopt);
    // An unknown main/pak0 checksum is not reported once a uo/pakuo archive is present.
    std::vector<FakeArchive> uo = {{"main", "pak0", 7}, {"uo", "pakuo00", 1}};
    EXPECT_EQ(cod1_pak0_warning(uo), std::nullopt);
    // The directory name is compared in exact case, so "Main" counts as no main/pak0.
    std::vector<FakeArchive> case_differs = {{"Main", "pak0", 7}};
    EXPECT_EQ(cod1_pak0_warning(case_differs), std::nullopt);
}

TEST(Cod2InstallWarning, WantsIw15) {
    brov::testing::TempDir t(brov::testing::TempDir::PathForm::Canonical);
    std::string warning =
        fmt::format("{} has no main/iw_15.iwd, which a CoD2 1.3 install holds: brov supports CoD2 1.3 only",
                    t.path().string());
    // There is no main directory at all yet, and that must warn just like a main directory without
    // the archive.
    EXPECT_EQ(cod2_install_warning(t.path(), true), warning);
    EXPECT_EQ(cod2_install_warning(t.path(), false), std::nullopt);
    t.file("main/IW_15.IWD");
    EXPECT_EQ(cod2_install_warning(t.path(), true), std::nullopt);
}

}  // namespace
}  // namespace brov::server
