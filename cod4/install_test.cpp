/*
 * Checks the install lookups, the zone and archive lists and the checksums against small installs
 * written into temporary folders. Most tests describe a tree in Cod4InstallOptions, let
 * written_install write it and open it with find_zone_dir_cod4, then set mod_name and user_map by
 * hand as the case needs. Expected paths carry the spelling on disk, so a lookup that merely
 * echoed its argument would fail. The lookup tree holds both Mod.ff and mod.ff and so needs a file
 * system that tells them apart. Archive sums are reckoned a second time by install_test_iwd_sum,
 * apart from the code under test.
 */
#include "cod4/install.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include <zlib.h>

#include "fs/install.h"
#include "fs/read.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/fastfile_writer.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::cod4 {
namespace {

namespace stdfs = std::filesystem;
using brov::testing::TempDir;
using tools::Cod4InstallOptions;

std::vector<std::uint8_t> install_test_zone() { return tools::fastfile_bytes(tools::ZoneImageWriter({}, 0).image()); }

Cod4Install written_install(const TempDir& dir, const Cod4InstallOptions& options) {
    // A failed write or a missing zone/ is recorded with EXPECT and the test goes on with an empty
    // install, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(tools::write_cod4_install(dir.path(), options));
    std::optional<Cod4Install> install = find_zone_dir_cod4(dir.path());
    EXPECT_TRUE(install);
    return install.value_or(Cod4Install{});
}

// The install the zone-name lookups run over: english and french zones, two
// user maps (one spelt in capitals) and a mod folder.
Cod4InstallOptions lookup_install_options() {
    Cod4InstallOptions options;
    options.languages = {"english", "french"};
    const std::vector<std::uint8_t> zone = install_test_zone();
    // Each file sets up a case: a stock zone in two languages, names that contain "_load",
    // mixed-case spellings, and a folder where two spellings of mod.ff stand side by side.
    for (const char* file : {"zone/english/mp_stock.ff", "zone/french/mp_stock.ff", "usermaps/mp_x/mp_x.ff",
                             "usermaps/mp_x/mp_x_load.ff", "usermaps/mp_x/mp_x_load_test.ff",
                             "usermaps/MP_Y/Mp_Y.FF", "mods/m/mod.ff", "mods/both/Mod.ff", "mods/both/mod.ff",
                             "mods/upper/MOD.FF"}) {
        options.files.emplace_back(file, zone);
    }
    options.dirs = {"mods/empty"};
    return options;
}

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
    // "mods//x" keeps its inner double slash; only the ends are trimmed.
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
        // The install starts with the mod "old", so the cases that expect none show that an
        // earlier mod is cleared.
        Cod4Install install{"/g", "/g/zone", "old"};
        EXPECT_EQ(install.zone_language, "english");
        fs_game_mod_name(c.fs_game, install);
        EXPECT_EQ(install.mod_name, c.mod);
    }
}

TEST(Cod4Install, ChoosesTheZoneLanguage) {
    // An english folder wins even without zones of its own beside a complete french one. "aaa"
    // would sort ahead of french, but without a common_mp.ff it does not count. german is named
    // before french in the options, so the order of writing must not decide.
    struct Case {
        const char* what;
        std::vector<std::string> languages;
        std::vector<std::string> dirs;
        const char* chosen;
    } cases[] = {
        {"english present", {"french"}, {"zone/english"}, "english"},
        {"english spelt in capitals", {"french"}, {"zone/ENGLISH"}, "english"},
        {"the first language by bytes", {"german", "french"}, {"zone/aaa"}, "french"},
        {"a folder without common_mp.ff", {}, {"zone/aaa"}, "english"},
        {"no language folder", {}, {}, "english"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Cod4InstallOptions options;
        options.languages = c.languages;
        options.dirs = c.dirs;
        ASSERT_TRUE(tools::write_cod4_install(dir.path(), options));
        EXPECT_EQ(choose_zone_language(dir.path()), c.chosen);
        std::optional<Cod4Install> install = find_zone_dir_cod4(dir.path());
        ASSERT_TRUE(install);
        EXPECT_EQ(install->zone_language, c.chosen);
    }
    // With a file in place of zone/, or no root at all, the directory lookup fails and the default
    // comes back before any listing.
    TempDir unlistable;
    std::ofstream(unlistable / "zone") << "not a directory";
    EXPECT_EQ(choose_zone_language(unlistable.path()), "english");
    EXPECT_EQ(choose_zone_language(unlistable / "missing"), "english");
}

TEST(Cod4Install, ZoneFilesOfAMissingLanguageComeFromTheChosenOne) {
    TempDir dir;
    Cod4InstallOptions options;
    options.languages = {"french"};
    // Holds no common_mp.ff, so it is not chosen as the zone language, though "German" sorts
    // before "french" by bytes; asked for by name it is still used.
    options.dirs = {"zone/German"};
    Cod4Install install = written_install(dir, options);
    ASSERT_EQ(install.zone_language, "french");
    EXPECT_EQ(zone_dir_path(install, "english"), dir / "zone/french");
    // No mp_crash.ff is written: these functions build the path without looking for the file.
    EXPECT_EQ(zone_file_path(install, "english", "mp_crash"), dir / "zone/french/mp_crash.ff");
    EXPECT_EQ(zone_file_path(install, "german", "mp_crash"), dir / "zone/German/mp_crash.ff");
    // A language is matched against the entries of zone/; "../french" names none of them, so the
    // chosen language is used.
    EXPECT_EQ(zone_file_path(install, "../french", "mp_crash"), dir / "zone/french/mp_crash.ff");
}

// Names that are no single plain path component, refused by the checked
// join and so by the zone-name resolution.
const char* const REFUSED_ZONE_NAMES[] = {"a/b", "a\\b", "..x", "a:b", "a\x01", "/abs", "\\abs", "C:x",
                                          "x\x7f", "", ".", "..", "mp_x/../../etc"};

TEST(Cod4Install, CheckedJoinTakesOnePlainComponent) {
    for (const char* name : REFUSED_ZONE_NAMES) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(join_checked_path("/base", name));
        // An empty base is the form the resolvers use just to test a name.
        EXPECT_FALSE(join_checked_path({}, name));
    }
    EXPECT_EQ(join_checked_path("/base", "mp_crash"), std::filesystem::path("/base/mp_crash"));
    EXPECT_EQ(join_checked_path({}, "mp_crash"), std::filesystem::path("mp_crash"));
}

TEST(Cod4Install, ResolvesZoneNames) {
    TempDir dir;
    Cod4Install install = written_install(dir, lookup_install_options());
    install.mod_name = "mods/m";
    // mp_x_load and mp_x_load_test are both cut at the first "_load" and looked up in
    // usermaps/mp_x; mp_x_nowhere has no "_load", so it asks for a folder of its own that is not
    // there. mp_y comes back in the spelling on disk, and a:b is refused before any lookup.
    struct Case {
        const char* name;
        std::optional<ResolvedZone> found;
    } cases[] = {
        {"MOD", ResolvedZone{dir / "mods/m/mod.ff", ZoneOrigin::Mod}},
        {"mod", ResolvedZone{dir / "mods/m/mod.ff", ZoneOrigin::Mod}},
        {"mp_stock", ResolvedZone{dir / "zone/english/mp_stock.ff", ZoneOrigin::Stock}},
        {"mp_x", ResolvedZone{dir / "usermaps/mp_x/mp_x.ff", ZoneOrigin::UserMap}},
        {"mp_x_load", ResolvedZone{dir / "usermaps/mp_x/mp_x_load.ff", ZoneOrigin::UserMap}},
        {"mp_x_load_test", ResolvedZone{dir / "usermaps/mp_x/mp_x_load_test.ff", ZoneOrigin::UserMap}},
        {"mp_y", ResolvedZone{dir / "usermaps/MP_Y/Mp_Y.FF", ZoneOrigin::UserMap}},
        {"mp_nowhere", std::nullopt},
        {"mp_x_nowhere", std::nullopt},
        {"a:b", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_zone_path(install, "english", c.name), c.found);
    }
    EXPECT_EQ(resolve_zone_path(install, "french", "mp_stock"),
              (ResolvedZone{dir / "zone/french/mp_stock.ff", ZoneOrigin::Stock}));

    // Without a mod, with a mod folder lacking mod.ff, and with no such folder, "mod" ends in none
    // rather than in a stock path.
    install.mod_name.reset();
    EXPECT_FALSE(resolve_zone_path(install, "english", "MOD"));
    install.mod_name = "mods/empty";
    EXPECT_FALSE(resolve_zone_path(install, "english", "mod"));
    install.mod_name = "mods/missing";
    EXPECT_FALSE(resolve_zone_path(install, "english", "mod"));
}

TEST(Cod4Install, TheModZoneSpeltExactlyWins) {
    TempDir dir;
    Cod4Install install = written_install(dir, lookup_install_options());
    install.mod_name = "mods/both";
    // Mod.ff sorts first by bytes ('M' is below 'm'), so getting mod.ff shows that the exact
    // spelling has precedence.
    EXPECT_EQ(find_mod_ff(install), dir / "mods/both/mod.ff");
    install.mod_name = "MODS/UPPER";
    EXPECT_EQ(find_mod_ff(install), dir / "mods/upper/MOD.FF");
    // Neither entry is spelt MOD.FF, so the byte-wise first, Mod.ff, is taken.
    EXPECT_EQ(find_file_nocase(dir / "mods/both", "MOD.FF"), "Mod.ff");
    EXPECT_EQ(find_file_nocase(dir / "mods/both", "mod.ff"), "mod.ff");
    EXPECT_FALSE(find_file_nocase(dir / "mods/both", "mod"));
    EXPECT_FALSE(find_file_nocase(dir / "missing", "mod.ff"));
}

TEST(Cod4Install, FindsFoldersIgnoringCase) {
    TempDir dir;
    written_install(dir, lookup_install_options());
    // Doubled and trailing slashes drop out, and an empty path is the root itself. A file at the
    // end is not a folder, and "usermaps/mp_x/../mp_x" is refused although it would lead to a
    // folder that exists.
    struct Case {
        const char* relative;
        std::optional<std::filesystem::path> found;
    } cases[] = {
        {"usermaps/MP_X", dir / "usermaps/mp_x"},
        {"USERMAPS\\mp_y", dir / "usermaps/MP_Y"},
        {"//mods//m/", dir / "mods/m"},
        {"", dir.path()},
        {"usermaps/mp_x/mp_x.ff", std::nullopt},
        {"usermaps/./mp_x", std::nullopt},
        {"usermaps/mp_x/../mp_x", std::nullopt},
        {"..", std::nullopt},
        {"usermaps/mp_z", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(find_dir_nocase(dir.path(), c.relative), c.found);
    }
}

TEST(Cod4Install, ResolvesZoneFilesAndRefusesUnsafeNames) {
    TempDir dir;
    Cod4Install install = written_install(dir, lookup_install_options());
    for (const char* name : REFUSED_ZONE_NAMES) {
        SCOPED_TRACE(name);
        Result<std::filesystem::path> refused = resolve_zone_file(install, "english", name);
        ASSERT_FALSE(refused);
        // The message quotes the name as given, so the empty name leaves two spaces in a row.
        EXPECT_EQ(refused.error().message(), fmt::format("zone name {} refused", name));
    }
    EXPECT_EQ(resolve_zone_file(install, "english", "mp_x").value(), dir / "usermaps/mp_x/mp_x.ff");
    EXPECT_EQ(resolve_zone_file(install, "english", "mp_stock").value(), dir / "zone/english/mp_stock.ff");
    // A zone found nowhere is no error: the stock path comes back though no file is there. german
    // has no folder here, so the next line falls back to english.
    EXPECT_EQ(resolve_zone_file(install, "english", "mp_nowhere").value(), dir / "zone/english/mp_nowhere.ff");
    EXPECT_EQ(resolve_zone_file(install, "german", "mp_nowhere").value(), dir / "zone/english/mp_nowhere.ff");
}

TEST(Cod4Install, SearchFolders) {
    TempDir dir;
    Cod4InstallOptions options = lookup_install_options();
    Cod4Install install = written_install(dir, options);
    // Expected folders stand in mounting order, main/ first. A user map is listed only beside a
    // mod, and one with no folder under usermaps/, such as mp_stock, is passed over. A missing mod
    // folder is passed over too, but the mod name being set still lets the user map in.
    struct Case {
        const char* what;
        std::optional<std::string> mod;
        std::optional<std::string> user_map;
        std::vector<std::filesystem::path> dirs;
    } cases[] = {
        {"no mod, no map", std::nullopt, std::nullopt, {dir / "main"}},
        {"no mod, a user map", std::nullopt, "mp_x", {dir / "main"}},
        {"a mod and a user map", "mods/m", "MP_X", {dir / "main", dir / "usermaps/mp_x", dir / "mods/m"}},
        {"a mod, a stock map", "mods/m", "mp_stock", {dir / "main", dir / "mods/m"}},
        {"a mod, no map", "Mods/M", std::nullopt, {dir / "main", dir / "mods/m"}},
        {"a missing mod", "mods/missing", "mp_y", {dir / "main", dir / "usermaps/MP_Y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install.mod_name = c.mod;
        install.user_map = c.user_map;
        EXPECT_EQ(file_search_dirs_cod4(install), c.dirs);
    }
    // Renamed last, as the cases above expect the lower-case spelling.
    std::filesystem::rename(dir / "main", dir / "Main");
    install.mod_name.reset();
    EXPECT_EQ(file_search_dirs_cod4(install), std::vector<std::filesystem::path>{dir / "Main"});
}

TEST(Cod4Install, MountsTheSearchFoldersLastFirst) {
    TempDir dir;
    Cod4InstallOptions options;
    // a.gsc lies in both archives and b.gsc in the map's alone, so the text read tells which
    // archive won.
    options.iwds = {{"usermaps/mp_x/z_map.iwd", {{"maps/mp/a.gsc", "map"}, {"maps/mp/b.gsc", "map"}}},
                    {"mods/m/z_mod.iwd", {{"maps/mp/a.gsc", "mod"}}}};
    options.files = {{"not_a_dir", {1, 2, 3}}};
    ASSERT_TRUE(tools::write_cod4_install(dir.path(), options));
    // A plain file and a missing folder among the others are passed over without an error; the mod
    // folder comes last and so is searched first.
    const std::vector<std::filesystem::path> others = {dir / "usermaps/mp_x", dir / "not_a_dir", dir / "nowhere",
                                                       dir / "mods/m"};
    auto files = open_iwd_archives_cod4(dir / "main", others);
    ASSERT_TRUE(files) << files.error().joined();
    const auto text = [&](std::string_view path) {
        auto bytes = fs::read_game_file_capped(**files, path);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
    };
    EXPECT_EQ(text("maps/mp/a.gsc"), "mod");
    EXPECT_EQ(text("maps/mp/b.gsc"), "map");
    // Neither archive above holds this file, so finding it shows that main/ is mounted as well.
    EXPECT_NE(text("default_mp.cfg"), "<none>");

    Cod4InstallOptions no_main;
    no_main.main = false;
    TempDir bare;
    ASSERT_TRUE(tools::write_cod4_install(bare.path(), no_main));
    // The other folders are the same as before, but a missing first folder is an error whatever
    // follows it.
    auto missing = open_iwd_archives_cod4(bare / "main", others);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              fmt::format("cannot read game dir {}: pass --game-dir <install> or set COD_DIR to the folder that "
                          "holds main/ (zone/ for CoD4)",
                          (bare / "main").string()));
}

TEST(Cod4Install, FindsTheUserMapFolder) {
    TempDir dir;
    Cod4InstallOptions options;
    options.dirs = {"USERMAPS/MP_X"};
    options.files = {{"usermaps_file/mp_f", {1}}};
    Cod4Install install = written_install(dir, options);
    EXPECT_EQ(usermap_dir_cod4(install, "mp_x"), dir / "USERMAPS/MP_X");
    EXPECT_EQ(usermap_dir_cod4(install, "MP_x"), dir / "USERMAPS/MP_X");
    EXPECT_FALSE(usermap_dir_cod4(install, "mp_missing"));
    EXPECT_FALSE(usermap_dir_cod4(install, ".."));
    EXPECT_FALSE(usermap_dir_cod4(install, "mp_x/.."));
}

TEST(Cod4Install, ReferencedZoneList) {
    TempDir dir;
    Cod4InstallOptions options;
    options.languages = {"english"};
    // Files of n equal bytes will do, as the list reads sizes only. The sizes used here all
    // differ, so each number in an expected list points to one file.
    const auto sized = [](std::size_t n) { return std::vector<std::uint8_t>(n, 7); };
    options.files = {{"zone/english/code_post_gfx_mp.ff", sized(11)}, {"zone/english/mp_stock.ff", sized(13)},
                     {"Usermaps/MP_X/mp_x.ff", sized(17)},          {"Usermaps/MP_X/MP_X_LOAD.FF", sized(19)},
                     {"Usermaps/mp_y/mp_y.ff", sized(23)},          {"Mods/MyMod/Mod.ff", sized(29)}};
    Cod4Install install = written_install(dir, options);
    // Written by the fixture at a size of its own, so it is measured rather than spelt out.
    const std::string common = std::to_string(stdfs::file_size(dir / "zone/english/common_mp.ff"));
    struct Case {
        const char* what;
        std::string_view map;
        std::optional<std::string> mod;
        std::vector<ReferencedZoneCod4> list;
    } cases[] = {
        {"a stock map", "mp_stock", std::nullopt, {{"code_post_gfx_mp", "11"}, {"common_mp", common}, {"mp_stock", "13"}}},
        {"a user map with its load zone", "mp_x", std::nullopt,
         {{"code_post_gfx_mp", "11"}, {"common_mp", common}, {"usermaps/mp_x usermaps/mp_x_load", "17 19"}}},
        {"a user map without", "mp_y", std::nullopt,
         {{"code_post_gfx_mp", "11"}, {"common_mp", common}, {"usermaps/mp_y", "23"}}},
        {"a map found nowhere", "mp_gone", std::nullopt,
         {{"code_post_gfx_mp", "11"}, {"common_mp", common}, {"mp_gone", "0"}}},
        {"a mod fastfile", "mp_stock", "mymod",
         {{"code_post_gfx_mp", "11"}, {"common_mp", common}, {"mp_stock", "13"}, {"mymod/mod", "29"}}},
        {"a mod without a fastfile", "mp_stock", "othermod",
         {{"code_post_gfx_mp", "11"}, {"common_mp", common}, {"mp_stock", "13"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install.mod_name = c.mod;
        // A mod name is looked up from the root, so Mods/MyMod is moved up for this case. The
        // source is then gone, and a second case with this mod would make rename throw. The entry
        // shows the mod name as set, "mymod/mod", not the folder's spelling.
        if (c.mod == "mymod") stdfs::rename(dir / "Mods/MyMod", dir / "MyMod");
        EXPECT_EQ(referenced_ff_list_cod4(install, "english", c.map), c.list);
    }
}

// The iwd checksum of archive entries as an independent reckoning: each
// entry's zlib CRC, then the CRC of those CRCs' little-endian bytes.
std::uint32_t install_test_iwd_sum(const std::vector<std::string>& datas, std::uint32_t feed) {
    std::vector<Bytef> bytes;
    for (const std::string& data : datas) {
        // Entries without data add nothing to the sum: {"gamma", ""} gives the sum of gamma alone.
        if (data.empty()) continue;
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<Bytef>(crc >> shift));
    }
    // zlib takes a null buffer for a request of its initial value.
    static const Bytef none = 0;
    const Bytef* data = bytes.empty() ? &none : bytes.data();
    return static_cast<std::uint32_t>(crc32(feed, data, static_cast<uInt>(bytes.size())));
}

TEST(Cod4Install, IwdListsInSearchOrder) {
    TempDir dir;
    // Mixed case in names and endings tries the sorting and the .iwd test. The localized archives
    // are left out by name, and notes.txt is written as a zip yet lacks the ending.
    ASSERT_TRUE(tools::write_zip(dir / "main/IW_00.IWD", {{"a.cfg", "alpha"}, {"b.cfg", "beta"}}));
    ASSERT_TRUE(tools::write_zip(dir / "main/iw_01.iwd", {{"c.cfg", "gamma"}, {"empty.cfg", ""}}));
    ASSERT_TRUE(tools::write_zip(dir / "main/Iw_02.Iwd", {{"maps/", "", true, true}}));
    ASSERT_TRUE(tools::write_zip(dir / "main/localized_english_iw00.iwd", {{"l.cfg", "l"}}));
    ASSERT_TRUE(tools::write_zip(dir / "main/LOCALIZED_french_iw00.iwd", {{"l.cfg", "l"}}));
    ASSERT_TRUE(tools::write_zip(dir / "main/notes.txt", {{"n.cfg", "n"}}));
    ASSERT_TRUE(tools::write_zip(dir / "mods/m/z_mod.iwd", {{"m.cfg", "mod"}}));
    const std::uint32_t feed = 0x12345678;
    const std::vector<stdfs::path> dirs = {dir / "main", dir / "mods/m"};
    auto lists = iwd_lists_cod4(dirs, feed);
    ASSERT_TRUE(lists) << lists.error().joined();
    // The last folder comes first, then main/ sorted by lower-cased name; the names keep their
    // case and lose the ending.
    EXPECT_EQ(lists->names, (std::vector<std::string>{"z_mod", "IW_00", "iw_01", "Iw_02"}));
    const std::vector<std::vector<std::string>> datas = {{"mod"}, {"alpha", "beta"}, {"gamma", ""}, {}};
    ASSERT_EQ(lists->checksums.size(), datas.size());
    ASSERT_EQ(lists->feed_checksums.size(), datas.size());
    for (std::size_t i = 0; i < datas.size(); ++i) {
        SCOPED_TRACE(lists->names[i]);
        EXPECT_EQ(lists->checksums[i], install_test_iwd_sum(datas[i], 0));
        EXPECT_EQ(lists->feed_checksums[i], install_test_iwd_sum(datas[i], feed));
    }
    // Iw_02 has no entry with data, and a CRC over no bytes gives back its start value: 0 without
    // a feed, else the feed.
    EXPECT_EQ(lists->checksums[3], 0u);
    EXPECT_EQ(lists->feed_checksums[3], feed);
    EXPECT_TRUE(lists->referenced.empty());
}

TEST(Cod4Install, IwdListErrorsNameThePath) {
    TempDir dir;
    // A good archive that sorts ahead of the broken one: the call still fails as a whole and hands
    // back no partial lists.
    ASSERT_TRUE(tools::write_zip(dir / "main/iw_00.iwd", {{"a.cfg", "alpha"}}));
    std::ofstream(dir / "main/iw_01.iwd") << "no archive here";
    const std::vector<stdfs::path> broken = {dir / "main"};
    auto lists = iwd_lists_cod4(broken, 0);
    ASSERT_FALSE(lists);
    // The path is context put round the reader's own error, and message() gives that outermost
    // text.
    EXPECT_EQ(lists.error().message(), (dir / "main/iw_01.iwd").string());
    const std::vector<stdfs::path> missing = {dir / "nowhere"};
    auto unlisted = iwd_lists_cod4(missing, 0);
    ASSERT_FALSE(unlisted);
    EXPECT_EQ(unlisted.error().message(), (dir / "nowhere").string());
}

TEST(Cod4Install, ReferencedIwdsFollowTheFileSet) {
    TempDir dir;
    Cod4InstallOptions options;
    options.iwds = {{"main/IW_01.iwd", {{"a.cfg", "a"}}},
                    {"main/localized_english_iw02.iwd", {{"l.cfg", "l"}}},
                    {"usermaps/MP_X/Z_Map.iwd", {{"maps/mp/x.gsc", "map"}}},
                    {"mods/m/Z_Mod.IWD", {{"m.cfg", "mod"}}},
                    {"mods/m/z_unread.iwd", {{"u.cfg", "u"}}}};
    Cod4Install install = written_install(dir, options);
    install.mod_name = "mods/m";
    install.user_map = "mp_x";
    const std::vector<stdfs::path> dirs = file_search_dirs_cod4(install);
    auto files = open_iwd_archives_cod4(dirs.front(), std::span(dirs).subspan(1));
    ASSERT_TRUE(files) << files.error().joined();
    std::vector<ReferencedIwdCod4> expected;
    for (std::size_t i = 0; i < (*files)->archives.size(); ++i) {
        const fs::PakArchive& archive = (*files)->archives[i];
        const std::string lower = fs::ascii_lower(archive.base_name);
        // Left unmarked, so it must not be listed. The localized archive is marked like the rest,
        // which shows that it is left out for being localized and not for being unread.
        if (lower == "z_unread") continue;
        (*files)->referenced[i].store(1);
        if (archive.localized) continue;
        const std::string folder =
            lower == "z_map" ? "usermaps/mp_x" : lower == "z_mod" ? "mods/m" : std::string("main");
        expected.push_back({folder + "/" + lower, iwd_checksum_cod4(archive.crcs)});
    }
    // iw_00 is not among the options above; the fixture adds it. The fixed count keeps the
    // comparison below from passing on two lists that are both too short.
    ASSERT_EQ(expected.size(), 4u);  // iw_00, iw_01, z_map and z_mod
    EXPECT_EQ(referenced_iwds_cod4(**files, "mods/m", usermap_dir_cod4(install, "mp_x"), "mp_x"), expected);
    // `expected` was filled with iwd_checksum_cod4 itself, so one sum is checked against the
    // independent reckoning.
    const std::uint32_t mod_sum = install_test_iwd_sum({"mod"}, 0);
    EXPECT_NE(std::find(expected.begin(), expected.end(), ReferencedIwdCod4{"mods/m/z_mod", mod_sum}), expected.end());

    // Without the user-map folder its archive counts as the mod's.
    const std::vector<ReferencedIwdCod4> no_map = referenced_iwds_cod4(**files, "mods/m", std::nullopt, "mp_x");
    // No archive drops out; only the folder in front of the name changes.
    ASSERT_EQ(no_map.size(), expected.size());
    EXPECT_NE(std::find_if(no_map.begin(), no_map.end(), [](const auto& e) { return e.name == "mods/m/z_map"; }),
              no_map.end());
}

}  // namespace
}  // namespace brov::cod4
