/*
 * Exercises mounting, path resolution, the loose index, the purity rules and the listings against
 * small game trees written to temporary folders. A mount test writes its archives and loose files
 * first and mounts afterwards, because the indexes are fixed by the mount and a file added later
 * would not be seen. The mounted set goes through `must`, and `served_by` then turns a resolution
 * into a short string that names the copy that won. Tests that look for a warning open their log
 * capture before the mount or index build that emits it. The overlay and the referenced flags are
 * written directly on the set, standing outside what the mount fixes.
 */
#include "fs/file_set.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "fs/file_place.h"
#include "fs/fixture_testing.h"
#include "fs/mount_testing.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::fs {
namespace {

using brov::testing::LogCapture;

namespace stdfs = std::filesystem;
using tools::ZipEntry;
using brov::testing::TempDir;

// Unwraps a mount or records its error message as a test failure and gives null. `ADD_FAILURE` is
// used because the fatal gtest macros need a void function, so the test runs on after a failed
// mount. Callers therefore follow with `ASSERT_TRUE(set)` before they dereference the pointer.
std::unique_ptr<FileSet> must(Result<std::unique_ptr<FileSet>> r) {
    if (!r) ADD_FAILURE() << r.error().message();
    return r ? std::move(*r) : nullptr;
}

// Normalises the path as a caller would, then resolves it and formats the winner. An archive hit
// reads "main/pak0:two.txt", with the entry's stored spelling after the colon. A loose hit reads
// "loose " plus the last folder on disk and the game path, so main/maps/y.cfg gives "loose
// maps/maps/y.cfg". Copies of one path in two search directories can thus give the same string;
// tests that must tell them apart also check `dir_index`.
std::string served_by(const FileSet& fs, std::string_view path) {
    Resolved r = pk3_resolve(fs, normalize_game_path(path));
    switch (r.kind) {
        case Resolved::Kind::None: return "none";
        case Resolved::Kind::Loose: return "loose " + r.loose->disk_path.parent_path().filename().string() + "/" +
                                           r.loose->game_path;
        case Resolved::Kind::Archive: {
            const PakArchive& a = fs.archives.at(r.archive);
            return a.dir_name + "/" + a.base_name + ":" + std::string(r.entry_name);
        }
    }
    // Reached only when `kind` holds none of the three enumerators; a string no expectation uses
    // makes that show up as a mismatch.
    return "?";
}

// ---------------------------------------------------------------------------
// Mount and resolution.

TEST(Mount, ModDirOverridesMainAndFoldersAreFoundIgnoringCase) {
    brov::testing::TempDir game;
    archive(game / "Main/pak0.pk3", {{"maps/x.txt", "main"}, {"only_main.txt", "m"}});
    archive(game / "UO/pakuo00.pk3", {{"maps/x.txt", "uo"}});
    // Asks for "uo" while the disk has "UO", and the parent's "Main" has to be found as well. The
    // search list becomes [Main, UO], so maps/x.txt comes from the later directory while
    // only_main.txt still falls through to pak0.
    auto set = must(testing::mount_pk3_fixture(game / "uo", std::nullopt, false));
    ASSERT_TRUE(set);
    ASSERT_EQ(set->dirs.size(), 2u);
    EXPECT_EQ(set->dirs[0].filename(), "Main");
    EXPECT_EQ(set->dirs[1].filename(), "UO");
    EXPECT_EQ(archive_of_path(*set, "maps/x.txt")->base_name, "pakuo00");
    EXPECT_EQ(archive_of_path(*set, "only_main.txt")->base_name, "pak0");
    // A path served by an archive is reported with that archive's full path; a path nothing serves
    // comes back unchanged, with no error.
    EXPECT_EQ(game_file_place(*set, "maps/x.txt"), "maps/x.txt in " + (game / "UO/pakuo00.pk3").string());
    EXPECT_EQ(game_file_place(*set, "missing.txt"), "missing.txt");
    // The release test compares the directory name exactly: "UO" is not "uo".
    EXPECT_EQ(set->pure_kind(), PureKind::Cod11);
}

TEST(Mount, ArchivePrecedenceWithinADirectory) {
    brov::testing::TempDir game;
    // The entries are spread so that each lookup removes the previous winner: all.txt is in all
    // four archives, two.txt in pak0 and pak1, loc.txt in pak0 and the localized one. The expected
    // order is mp_custom, pak1, pak0, then the localized archive, although
    // "localized_english_pak0" has the same pak number as pak0.
    archive(game / "main/pak0.pk3", {{"all.txt", "0"}, {"two.txt", "0"}, {"loc.txt", "0"}});
    archive(game / "main/pak1.pk3", {{"all.txt", "1"}, {"two.txt", "1"}});
    archive(game / "main/mp_custom.pk3", {{"all.txt", "c"}});
    archive(game / "main/localized_english_pak0.pk3", {{"loc.txt", "l"}, {"all.txt", "l"}});
    auto set = must(testing::mount_pk3_fixture(game / "main", std::nullopt, false));
    ASSERT_TRUE(set);
    EXPECT_EQ(served_by(*set, "all.txt"), "main/mp_custom:all.txt");
    EXPECT_EQ(served_by(*set, "two.txt"), "main/pak1:two.txt");
    EXPECT_EQ(served_by(*set, "loc.txt"), "main/pak0:loc.txt");
    // Index 0 is the lowest precedence: the localized archive.
    EXPECT_TRUE(set->archives.front().localized);
    // A localized archive carries no directory index, since it ranks below the archives and loose
    // files of every directory. The last archive, mp_custom, belongs to directory 0.
    EXPECT_FALSE(set->archive_dirs.front().has_value());
    EXPECT_EQ(set->archive_dirs.back(), std::optional<std::size_t>(0));
}

TEST(Mount, IwdArchivesLaterNameWins) {
    brov::testing::TempDir game;
    archive(game / "main/iw_00.iwd", {{"x.gsc", "0"}});
    archive(game / "main/iw_01.iwd", {{"x.gsc", "1"}});
    archive(game / "main/localized_english_iw00.iwd", {{"x.gsc", "l"}});
    // Must exist before the mount, because the wavelet warning is logged while mounting.
    LogCapture capture("file_set.log", "trace");
    auto set = must(mount_game_dir(game / "main", std::nullopt));
    ASSERT_TRUE(set);
    // No wavelet digests are configured by default: the mount warns and goes on.
    EXPECT_NE(capture.text().find("no wavelet decode tables in " + game.path().string() +
                                  ": wavelet .iwi images draw grey"),
              std::string::npos);
    EXPECT_TRUE(set->iwd);
    EXPECT_EQ(set->pure_kind(), PureKind::Cod2);
    EXPECT_EQ(served_by(*set, "x.gsc"), "main/iw_01:x.gsc");
}

TEST(Mount, LooseFilesAgainstArchives) {
    brov::testing::TempDir game;
    archive(game / "main/pak0.pk3", {{"maps/x.cfg", "a"}});
    archive(game / "main/localized_english_pak1.pk3", {{"maps/y.cfg", "a"}});
    loose(game / "main/maps/x.cfg");
    loose(game / "main/maps/y.cfg");
    loose(game / "mymod/maps/x.cfg");
    auto plain = must(testing::mount_pk3_fixture(game / "main", std::nullopt, false));
    ASSERT_TRUE(plain);
    // Three rankings are traced here. In main alone, pak0 beats the loose x.cfg of its own
    // directory, and the loose y.cfg beats the localized archive. With mymod mounted as directory
    // 1, its loose x.cfg beats pak0 of directory 0.
    EXPECT_EQ(served_by(*plain, "maps/x.cfg"), "main/pak0:maps/x.cfg");
    EXPECT_EQ(served_by(*plain, "maps/y.cfg"), "loose maps/maps/y.cfg");
    auto modded = must(testing::mount_pk3_fixture(game / "main", game / "mymod", false));
    ASSERT_TRUE(modded);
    EXPECT_EQ(modded->loose.files.at("maps/x.cfg").front().dir_index, 1u);  // later directory first
    EXPECT_EQ(served_by(*modded, "maps/x.cfg"), "loose maps/maps/x.cfg");
    // The string above would read the same for main's copy, as both files sit in a folder named
    // "maps"; the directory index proves that the mod's copy won.
    EXPECT_EQ(pk3_resolve(*modded, "maps/x.cfg").loose->dir_index, 1u);
}

TEST(Mount, KeysAndAliases) {
    brov::testing::TempDir game;
    // Stored with backslashes and mixed case, this entry gets the key maps/mp/foo.bsp. Resolution
    // must still return the stored spelling, because the ZIP reader finds the entry by that name.
    archive(game / "main/pak0.pk3", {{"Maps\\MP\\Foo.BSP", "bsp"}, {"sound/@fire.wav", "w"}, {"sound/@ice.wav", "i"}});
    archive(game / "main/pak1.pk3", {{"sound/_ice.wav", "other"}});
    auto set = must(testing::mount_pk3_fixture(game / "main", std::nullopt, false));
    ASSERT_TRUE(set);
    EXPECT_EQ(normalize_game_path("/maps/mp/foo.bsp"), "maps/mp/foo.bsp");
    EXPECT_EQ(normalize_game_path("\\/Maps\\MP\\Foo.BSP"), "maps/mp/foo.bsp");
    EXPECT_EQ(served_by(*set, "maps/mp/foo.bsp"), "main/pak0:Maps\\MP\\Foo.BSP");
    EXPECT_EQ(served_by(*set, "/maps/mp/foo.bsp"), "main/pak0:Maps\\MP\\Foo.BSP");
    EXPECT_EQ(served_by(*set, "sound/@fire.wav"), "main/pak0:sound/@fire.wav");
    // No archive stores sound/_fire.wav, so the hit comes from the alias of sound/@fire.wav:
    // `alias` is set and the entry name keeps its "@".
    Resolved alias = pk3_resolve(*set, "sound/_fire.wav");
    EXPECT_TRUE(alias.alias);
    EXPECT_EQ(alias.entry_name, "sound/@fire.wav");
    // Here pak1 really stores the "_" name, so that entry is served and not the alias of pak0's
    // sound/@ice.wav.
    EXPECT_EQ(served_by(*set, "sound/_ice.wav"), "main/pak1:sound/_ice.wav");
    EXPECT_EQ(served_by(*set, "sound/missing.wav"), "none");
}

TEST(Mount, UnicodeLowerCase) {
    // Inputs are spelt as bytes so that the expected result does not depend on the source file's
    // encoding. The sigma cases differ by position: at the end of a word it becomes CF 82, at the
    // start CF 83. The last literal is split after \xFF because "B" is a hex digit and would
    // otherwise be read as part of the escape.
    struct Case {
        std::string_view in, out;
    } cases[] = {
        {"\xC3\x89T\xC3\x89.TXT", "\xC3\xA9t\xC3\xA9.txt"},               // ÉTÉ.TXT
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ, final sigma
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                          // ΣΑ
        {"\xD0\x94\\X", "\xD0\xB4/x"},                                      // Д\X
        {"A\xFF" "B", "a\xFF" "b"},                                         // bytes that are not UTF-8 stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(normalize_game_path(c.in), c.out);
    }
}

TEST(Mount, Errors) {
    brov::testing::TempDir game;
    // An existing folder without archives must give a different error from a folder that is not
    // there, so both are tried.
    stdfs::create_directories(game / "empty/main");
    auto missing = testing::mount_pk3_fixture(game / "nowhere", std::nullopt, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "cannot read mod dir " + (game / "nowhere").string() +
                  ": pass --game-dir <install> or set COD_DIR to the folder that holds main/ (zone/ for CoD4)");
    auto no_game_dir = mount_game_dir(game / "nowhere", std::nullopt);
    ASSERT_FALSE(no_game_dir);
    EXPECT_TRUE(no_game_dir.error().message().starts_with("cannot read game dir "));

    auto empty = testing::mount_pk3_fixture(game / "empty/main", std::nullopt, false);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "no .pk3 archives found in " + (game / "empty/main").string());

    // Garbage among good archives: skipped with a warning.
    loose(game / "mixed/main/broken.pk3", "garbage");
    archive(game / "mixed/main/pak0.pk3", {{"a.txt", "a"}});
    {
        // The braces end this capture before the next one opens a log of the same name.
        LogCapture capture("file_set.log", "trace");
        auto mixed = must(testing::mount_pk3_fixture(game / "mixed/main", std::nullopt, false));
        ASSERT_TRUE(mixed);
        EXPECT_EQ(mixed->archives.size(), 1u);
        EXPECT_NE(capture.text().find("skipping unreadable pk3 " + (game / "mixed/main/broken.pk3").string() +
                                      ": no end of central directory record"),
                  std::string::npos);
    }

    // An archive whose checksum walk passes but whose entry name runs past
    // the central directory cannot be opened: nothing readable is left.
    archive(game / "unreadable/main/pak0.pk3", {{"a.txt", "a"}});
    std::vector<std::uint8_t> bytes = tools::read_fixture_bytes(game / "unreadable/main/pak0.pk3");
    // Finds the central directory from the ZIP end record. With no archive comment that record is
    // the last 22 bytes, and the directory's offset starts 6 bytes from the end, little-endian.
    // Reading its two low bytes is enough for an archive below 64 KiB.
    std::size_t cd = bytes[bytes.size() - 6] | (bytes[bytes.size() - 5] << 8);
    // Byte 28 of a central header is the low byte of the name length. The name a.txt has length 5,
    // so the high byte is 0 and the length becomes 255, far more than the bytes left in this
    // one-entry archive.
    bytes[cd + 28] = 0xFF;  // name length
    bytes[cd + 30] = 0;     // no extra field
    bytes[cd + 31] = 0;
    ASSERT_TRUE(tools::write_fixture_bytes(game / "unreadable/main/pak0.pk3", bytes));
    {
        LogCapture capture("file_set.log", "trace");
        auto unreadable = testing::mount_pk3_fixture(game / "unreadable/main", std::nullopt, false);
        ASSERT_FALSE(unreadable);
        // The archive was found but skipped, and it was the only one, hence "no readable" here and
        // not "no .pk3 archives found".
        EXPECT_EQ(unreadable.error().message(), "no readable .pk3 archives in " + (game / "unreadable/main").string());
        EXPECT_NE(capture.text().find("skipping unreadable pk3"), std::string::npos);
    }
}

TEST(Mount, MapFiles) {
    brov::testing::TempDir game;
    std::string bsp(3000, 'b');
    archive(game / "main/pak0.pk3",
            {{"maps/mp/MP_Foo.bsp", bsp}, {"maps/mp/f@o.bsp", "alias"}, {"maps/top.bsp", "top"}});
    loose(game / "main/maps/mp/looseonly.bsp", "loose");
    auto set = must(testing::mount_pk3_fixture(game / "main", std::nullopt, false));
    ASSERT_TRUE(set);
    auto packed = resolve_map_file(*set, "Maps/MP/mp_foo.bsp");
    ASSERT_TRUE(packed);
    // The declared size fills the high 32 bits and the CRC-32 of the uncompressed data the low 32.
    // The query's different case does not matter, as the name is normalised first.
    EXPECT_EQ(*packed, (std::uint64_t{3000} << 32) | crc_of(bsp));
    EXPECT_EQ(resolve_map_file(*set, "maps/mp/looseonly.bsp"), std::nullopt);
    // An overlay entry under the same key hides the archive entry, so there is no size and
    // checksum to report.
    set->overlay["maps/mp/mp_foo.bsp"] = {1, 2, 3};
    EXPECT_EQ(resolve_map_file(*set, "maps/mp/mp_foo.bsp"), std::nullopt);
    // The overlay has to be emptied again, or `find_map_in_paks` below would give none for mp_foo
    // instead of the value in `packed`.
    set->overlay.clear();

    // The archive hit returns the stored spelling MP_Foo, not the lower-cased key. "top" is found
    // at the first candidate under maps/, the others under maps/mp/.
    EXPECT_EQ(check_map_file(*set, "MP_FOO"), std::optional<std::string>("maps/mp/MP_Foo.bsp"));
    EXPECT_EQ(check_map_file(*set, "top"), std::optional<std::string>("maps/top.bsp"));
    EXPECT_EQ(check_map_file(*set, "looseonly"), std::optional<std::string>("maps/mp/looseonly.bsp"));
    EXPECT_EQ(check_map_file(*set, "f_o"), std::nullopt);  // only the alias serves it
    EXPECT_EQ(find_map_in_paks(*set, "mp_foo"), packed);
    EXPECT_EQ(find_map_in_paks(*set, "looseonly"), std::nullopt);

    archive(game / "cod2/main/iw_00.iwd", {{"maps/mp/mp_x.d3dbsp", "d"}, {"maps/mp/mp_x.bsp", "b"}});
    auto iwd = must(mount_game_dir(game / "cod2/main", std::nullopt));
    ASSERT_TRUE(iwd);
    // Both extensions are stored; an iwd mount looks for .d3dbsp and leaves the .bsp alone.
    EXPECT_EQ(check_map_file(*iwd, "mp_x"), std::optional<std::string>("maps/mp/mp_x.d3dbsp"));
}

TEST(Mount, UnsafeGamePathsResolveToNothing) {
    brov::testing::TempDir game;
    // The unsafe names are really stored in the archive, so a "none" below comes from the path
    // check and not from a missing entry.
    archive(game / "main/pak0.pk3", {{"../x", "1"},
                                     {"maps/../../x", "2"},
                                     {"c:/x", "3"},
                                     {"maps/..\\..\\y", "4"},
                                     {"etc/passwd", "inside"},
                                     {"maps/ok.txt", "ok"}});
    // A folder name that merely contains two dots is not a ".." component and must stay servable.
    loose(game / "main/a..b/file.txt");
    auto set = must(testing::mount_pk3_fixture(game / "main", std::nullopt, false));
    ASSERT_TRUE(set);
    // Several of these match a stored entry only after normalisation: "C:\x" becomes c:/x and
    // "/../x" becomes ../x, so the check has to hold for the key as well as for the raw spelling.
    for (std::string_view path : {"../x", "maps/../../x", "c:/x", "C:\\x", "maps\\..\\..\\y", "/../x", "..",
                                  "maps/mp/../../../x"}) {
        SCOPED_TRACE(std::string(path));
        EXPECT_EQ(served_by(*set, path), "none");
        EXPECT_EQ(archive_of_path(*set, path), nullptr);
        EXPECT_EQ(resolve_map_file(*set, path), std::nullopt);
    }
    EXPECT_EQ(check_map_file(*set, "../../x"), std::nullopt);
    // Absolute paths are keys inside the mounted data, never files outside it.
    EXPECT_EQ(served_by(*set, "/etc/passwd"), "main/pak0:etc/passwd");
    EXPECT_EQ(served_by(*set, "\\windows\\win.ini"), "none");
    EXPECT_EQ(served_by(*set, "a..b/file.txt"), "loose a..b/a..b/file.txt");
    // An empty prefix lists everything, yet the four unsafe entries of pak0 are left out.
    EXPECT_EQ(list_game_files(*set, ""), (std::vector<std::string>{"a..b/file.txt", "etc/passwd", "maps/ok.txt"}));
}

// ---------------------------------------------------------------------------
// Loose index and pure filter.

TEST(LooseIndex, Cod4MainServesOnlyBanAndCfg) {
    brov::testing::TempDir game;
    // This folder beside main makes the mount a CoD4 one; the iwd mount without it in the earlier
    // test is Cod2.
    stdfs::create_directories(game / "zone");
    archive(game / "main/iw_00.iwd", {{"a.txt", "a"}});
    loose(game / "main/maps/mp/foo.gsc");
    loose(game / "main/ban.txt");
    loose(game / "main/server.cfg");
    loose(game / "mods/m/maps/mp/foo.gsc");
    auto set = must(mount_game_dir(game / "main", game / "mods/m"));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->pure_kind(), PureKind::Cod4);
    EXPECT_EQ(served_by(*set, "ban.txt"), "loose main/ban.txt");
    EXPECT_EQ(served_by(*set, "server.cfg"), "loose main/server.cfg");
    EXPECT_EQ(served_by(*set, "maps/mp/foo.gsc"), "loose mp/maps/mp/foo.gsc");
    EXPECT_EQ(pk3_resolve(*set, "maps/mp/foo.gsc").loose->dir_index, 1u);

    // Mounting main alone shows that its foo.gsc is not served at all, rather than just outranked
    // by the mod's copy.
    auto main_only = must(mount_game_dir(game / "main", std::nullopt));
    ASSERT_TRUE(main_only);
    EXPECT_EQ(served_by(*main_only, "maps/mp/foo.gsc"), "none");
    EXPECT_EQ(served_by(*main_only, "ban.txt"), "loose main/ban.txt");
}

TEST(LooseIndex, VanillaServesAndListsNoLooseFile) {
    brov::testing::TempDir game;
    archive(game / "main/pak0.pk3", {{"maps/mp/a.gsc", "a"}});
    loose(game / "main/maps/mp/b.gsc");
    loose(game / "main/server.cfg");
    auto set = must(testing::mount_pk3_fixture(game / "main", std::nullopt, true));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->pure_kind(), PureKind::Vanilla);
    // Vanilla mode leaves the loose index empty, which is why neither resolution nor the listings
    // below show b.gsc or server.cfg.
    EXPECT_TRUE(set->loose.files.empty());
    EXPECT_EQ(served_by(*set, "server.cfg"), "none");
    EXPECT_EQ(list_dir_files(*set, "maps/mp"), std::vector<std::string>{"a.gsc"});
    EXPECT_EQ(list_game_files(*set, "maps/"), std::vector<std::string>{"maps/mp/a.gsc"});
}

TEST(LooseIndex, WhatTheWalkIndexes) {
    brov::testing::TempDir game;
    loose(game / "main/zzz.iwd");
    loose(game / "main/sub/zzz.iwd");
    loose(game / "main/Scripts/Foo.GSC");
    std::string deep = "main";
    // Builds main/d0/.../d15, sixteen folders below the search directory. A file in the sixteenth
    // is indexed, one in a seventeenth (d16) is not.
    for (int i = 0; i < 16; ++i) deep += "/d" + std::to_string(i);
    loose(game / (deep + "/at16.txt"));
    loose(game / (deep + "/d16/at17.txt"));
    std::vector<stdfs::path> dirs = {game / "main"};
    LooseIndex index = build_loose_index(dirs, "iwd", PureKind::Cod2);
    // A file with the archive extension is left out directly inside the search directory, but one
    // level down it counts as an ordinary loose file.
    EXPECT_EQ(index.files.count("zzz.iwd"), 0u);
    EXPECT_EQ(index.files.count("sub/zzz.iwd"), 1u);
    // Drops the five characters of "main/", since keys are relative to the search directory.
    std::string deep_key = deep.substr(5);
    EXPECT_EQ(index.files.count(deep_key + "/at16.txt"), 1u);
    EXPECT_EQ(index.files.count(deep_key + "/d16/at17.txt"), 0u);
    const LooseFile* foo = find_loose_file(index, "scripts/foo.gsc");
    ASSERT_NE(foo, nullptr);
    EXPECT_EQ(foo->game_path, "Scripts/Foo.GSC");
    EXPECT_EQ(loose_names_in_dir(index, 0, "scripts/"), std::vector<std::string>{"Foo.GSC"});
}

TEST(LooseIndex, StopsAtTheCap) {
    brov::testing::TempDir game;
    stdfs::create_directories(game / "main");
    // The temporary stream creates an empty file and closes it at once, so no handles pile up over
    // the many files. Five more than the cap are written to force the cut.
    for (std::size_t i = 0; i < LOOSE_FILE_CAP + 5; ++i) std::ofstream(game / ("main/f" + std::to_string(i)));
    std::vector<stdfs::path> dirs = {game / "main"};
    LogCapture capture("file_set.log", "trace");
    LooseIndex index = build_loose_index(dirs, "pk3", PureKind::Cod11);
    EXPECT_EQ(index.files.size(), LOOSE_FILE_CAP);
    // The number is spelt out in the expected text, so a change of `LOOSE_FILE_CAP` needs this
    // string changed too.
    EXPECT_NE(capture.text().find("more than 131072 loose files on the search path; indexed the first"),
              std::string::npos);
}

TEST(LooseIndex, GamePathExtension) {
    // The extension is what follows the last dot of the last component. A name that starts with
    // its dot still has one (.cfg gives "cfg"), while a dot in a folder name does not count.
    EXPECT_EQ(game_path_extension("a/b.tar.gz"), "gz");
    EXPECT_EQ(game_path_extension("a/.cfg"), "cfg");
    EXPECT_EQ(game_path_extension("a.b/c"), "");
}

TEST(PureFilter, ReferencesArchive) {
    brov::testing::TempDir game;
    archive(game / "main/pak0.pk3", {{"a.txt", "a"}});
    auto set = must(testing::mount_pk3_fixture(game / "main", std::nullopt, false));
    ASSERT_TRUE(set);
    // Keys are given already normalised, as `references_archive` expects. A name without an
    // extension, "abc", marks its archive, and so does xmodelsurfs/tree1 as long as the switch
    // below is off.
    struct Case {
        std::string_view key;
        bool marks;
    } cases[] = {{"maps/mp/mp_harbor.bsp", true}, {"levelshots/mp_harbor.dds", false}, {"scripts/x.menu", false},
                 {"sound/foo.txt", false},        {"ui/x.shader", false},               {"a.cfg", false},
                 {"x.config", false},             {"b.bot", false},                     {"c.arena", false},
                 {"abc", true},                   {"xmodelsurfs/tree1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        EXPECT_EQ(references_archive(*set, c.key), c.marks);
    }
    set_xmodelsurfs_unreferenced(*set, true);
    EXPECT_FALSE(references_archive(*set, "xmodelsurfs/tree1"));
    // Set by hand, as nothing was read from the archive; the level reset must bring it back to 0.
    set->referenced[0].store(1);
    reset_for_level(*set);
    EXPECT_EQ(set->referenced[0].load(), 0);
}

TEST(PureFilter, LooseReadTaints) {
    // The rules differ between games: x.game is exempt under Cod11 but taints under Cod15. The
    // bare key "cfg" taints because without a dot it has no extension to be exempt by. The other
    // three kinds never taint here.
    struct Case {
        PureKind kind;
        std::string_view key;
        bool taints;
    } cases[] = {
        {PureKind::Cod11, "foo.dm_protocol_version", false}, {PureKind::Cod11, "x.game", false},
        {PureKind::Cod11, "y.dat", false},                   {PureKind::Cod11, "maps/mp/foo.gsc", true},
        {PureKind::Cod11, "cfg", true},                      {PureKind::Cod15, "x.menu", false},
        {PureKind::Cod15, "x.svg", true},                    {PureKind::Cod15, "x.game", true},
        {PureKind::Cod2, "maps/mp/foo.gsc", false},          {PureKind::Cod4, "maps/mp/foo.gsc", false},
        {PureKind::Vanilla, "x.svg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        // Holds no files: the answer depends on the purity kind and the key, not on whether the
        // file is indexed.
        LooseIndex index;
        index.pure_kind = c.kind;
        EXPECT_EQ(loose_read_taints(index, c.key), c.taints);
    }
}

// ---------------------------------------------------------------------------
// Listings.

TEST(Listings, DirectoryFilesInPrecedenceOrder) {
    brov::testing::TempDir game;
    archive(game / "main/pak0.pk3", {{"maps/mp/Foo.gsc", "0"}, {"maps/mp/zero.gsc", "0"}, {"maps/mp/sub/x.gsc", "x"}});
    archive(game / "main/pak1.pk3", {{"maps/mp/foo.gsc", "1"}, {"maps/mp/sub/x.gsc", "x"}});
    archive(game / "main/localized_english_pak0.pk3", {{"maps/mp/loc.gsc", "l"}});
    loose(game / "main/maps/mp/mainloose.gsc");
    loose(game / "main/maps/mp/sub/x.gsc");
    loose(game / "mod/maps/mp/modloose.gsc");
    auto set = must(testing::mount_pk3_fixture(game / "main", game / "mod", false));
    ASSERT_TRUE(set);
    // Precedence runs from the mod's loose file through pak1 and pak0 to main's loose file and the
    // localized archive. pak0's Foo.gsc is dropped as a duplicate of pak1's foo.gsc, whose
    // spelling is kept, and sub/x.gsc is absent because it is not directly inside the folder.
    EXPECT_EQ(list_dir_files(*set, "maps/mp"),
              (std::vector<std::string>{"modloose.gsc", "foo.gsc", "zero.gsc", "mainloose.gsc", "loc.gsc"}));
    EXPECT_EQ(list_dir_files(*set, "Maps/MP"), list_dir_files(*set, "maps/mp"));
    // Unlike the folder listing, this one goes to any depth and sorts by key; sub/x.gsc appears
    // once although two archives and a loose file hold it.
    EXPECT_EQ(list_game_files(*set, "maps/mp/"),
              (std::vector<std::string>{"maps/mp/foo.gsc", "maps/mp/loc.gsc", "maps/mp/mainloose.gsc",
                                        "maps/mp/modloose.gsc", "maps/mp/sub/x.gsc", "maps/mp/zero.gsc"}));
    // Empty contents are enough, as the listing goes by overlay keys.
    set->overlay["maps/mp/aaa.gsc"] = {};
    set->overlay["maps/mp/foo.gsc"] = {};
    // Overlay names come first, so foo.gsc moves ahead of modloose.gsc and is not repeated from
    // pak1. The trailing "/" and the upper-case suffix make no difference.
    EXPECT_EQ(list_dir_entries(*set, "maps/mp/", ".GSC"),
              (std::vector<std::string>{"maps/mp/aaa.gsc", "maps/mp/foo.gsc", "maps/mp/modloose.gsc",
                                        "maps/mp/zero.gsc", "maps/mp/mainloose.gsc", "maps/mp/loc.gsc"}));
    EXPECT_EQ(list_dir_entries(*set, "maps/mp", ".txt"), std::vector<std::string>{});
    EXPECT_EQ(list_dir_files(*set, "nothing"), std::vector<std::string>{});
}

}  // namespace
}  // namespace brov::fs
