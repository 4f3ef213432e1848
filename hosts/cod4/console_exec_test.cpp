#include "hosts/cod4/console_exec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/disk_writes.h"
#include "cod4/walk.h"
#include "engine/cvars.h"
#include "hosts/cod4/configstrings.h"
#include "hosts/cod4/console_testing.h"
#include "hosts/cod4/host_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::hosts::cod4 {
namespace {

using testing::console_host_cod4;
using testing::run_console_cod4;

// A level side whose zones hold the given raw files, one zone per list.
class ZonesLevelCod4 final : public PlaceholderLevelCod4 {
  public:
    game::cod4::ZoneListCod4 list;
    const game::cod4::ZoneListCod4* zones() const override { return &list; }
    void add_zone(std::vector<std::pair<std::string, std::string>> files) {
        auto zone = std::make_shared<brov::cod4::ZoneAssets>();
        for (auto& [name, text] : files) {
            zone->kept.raw_files.push_back(brov::cod4::assets::misc::RawFile{name, {text.begin(), text.end()}});
        }
        list.push_back(std::move(zone));
    }
};

struct ExecRig {
    brov::testing::TempDir dir;
    Cod4Host host = console_host_cod4();
    ZonesLevelCod4* zones = nullptr;

    ExecRig() {
        auto side = std::make_unique<ZonesLevelCod4>();
        zones = side.get();
        host.level = std::move(side);
        engine::set_cvar(host.cvars, "fs_homepath", (dir.path() / "home").string());
        engine::set_cvar(host.cvars, "fs_basepath", (dir.path() / "base").string());
    }
    void file(std::string_view rel, std::string_view text) const {
        ASSERT_TRUE(tools::write_fixture_file(dir.path() / rel, text));
    }
    void archive(std::string_view rel, std::vector<tools::ZipEntry> entries) const {
        ASSERT_TRUE(tools::write_zip(dir.path() / rel, entries));
    }
    std::string cvar(std::string_view name) const { return engine::cvar_string_or(host.cvars, name, ""); }
};

TEST(Cod4ConsoleExec, ConfigNamesGetCfgOnlyWithoutAnExtension) {
    struct Case {
        std::string_view word;
        std::string_view name;
    };
    for (const Case& c : std::vector<Case>{{"x", "x.cfg"}, {"x.txt", "x.txt"}, {"x.", "x."}, {".x", ".x.cfg"},
                                           {"a.b/x", "a.b/x.cfg"}, {"dir\\x", "dir\\x.cfg"}, {"..", ".."},
                                           {"../x", "../x.cfg"}, {"", ".cfg"}}) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(config_name_cod4(c.word), c.name);
    }
    EXPECT_TRUE(is_config_mp_cod4("CONFIG_MP.cfg"));
    EXPECT_FALSE(is_config_mp_cod4("config_mp.txt"));
}

TEST(Cod4ConsoleExec, TheMapZoneWinsAndConfigMpIsReadFromDiskOnly) {
    ExecRig rig;
    rig.zones->add_zone({{"x.cfg", "set w common"}, {"config_mp.cfg", "set zone_mp 1"}});
    rig.zones->add_zone({{"X.CFG", "set w map"}, {"notes.txt", "set t 1"}});
    EXPECT_EQ(run_console_cod4(rig.host, "exec x"), "execing x.cfg from fastfile\n");
    EXPECT_EQ(rig.cvar("w"), "map");
    EXPECT_EQ(run_console_cod4(rig.host, "exec notes.txt"), "execing notes.txt from fastfile\n");
    EXPECT_EQ(rig.cvar("t"), "1");
    for (const char* line : {"exec config_mp", "exec CONFIG_MP.CFG"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(run_console_cod4(rig.host, line), "");
    }
    EXPECT_EQ(rig.cvar("zone_mp"), "");
    rig.file("base/main/config_mp.cfg", "set disk_mp 1");
    EXPECT_EQ(run_console_cod4(rig.host, "exec config_mp"), "execing config_mp.cfg from disk\n");
    EXPECT_EQ(rig.cvar("disk_mp"), "1");
    EXPECT_EQ(run_console_cod4(rig.host, "exec missing"), "^1Error: couldn't exec missing\n");
    EXPECT_EQ(run_console_cod4(rig.host, "exec"), "exec <filename> : execute a script file\n");
    EXPECT_EQ(run_console_cod4(rig.host, "exec a b"), "exec <filename> : execute a script file\n");
}

TEST(Cod4ConsoleExec, TheDiskLookupTakesFoldersArchivesAndLooseFilesInTurn) {
    ExecRig rig;
    engine::set_cvar(rig.host.cvars, "fs_game", "mymod");
    // The mod folder's loose file wins over main's.
    rig.file("base/mymod/a.cfg", "set a mod");
    rig.file("home/main/a.cfg", "set a main");
    // Any archive of a folder wins over its loose file; of two archives the
    // lower key serves.
    rig.file("home/main/b.cfg", "set b loose");
    rig.archive("home/main/zz_b.iwd", {{"B.cfg", "set b later"}});
    rig.archive("home/main/Yy_b.IWD", {{"b.cfg", "set b first"}});
    // main reads ban.txt and .cfg names loose, a mod folder any name;
    // archives any name everywhere.
    rig.file("home/main/maps/x.gsc", "set x main");
    rig.file("home/mymod/maps/y.gsc", "set y mod");
    rig.archive("base/main/z.iwd", {{"maps/z.gsc", "set z iwd"}});
    rig.file("home/main/ban.txt", "set ban 1");
    // Localized archives come after every folder.
    rig.archive("home/mymod/localized_english_iw00.iwd", {{"c.cfg", "set c localized"}, {"d.cfg", "set d localized"}});
    rig.file("base/main/c.cfg", "set c main");
    // An entry over 64 MiB counts as absent.
    rig.archive("home/main/big.iwd", {{"e.cfg", std::string(CONFIG_ENTRY_LIMIT_COD4 + 1, ' ')}});
    rig.file("base/main/e.cfg", "set e small");
    struct Case {
        std::string_view line;
        std::string_view cvar;
        std::string_view value;
    };
    for (const Case& c : std::vector<Case>{{"exec a", "a", "mod"},
                                           {"exec b", "b", "first"},
                                           {"exec maps/y.gsc", "y", "mod"},
                                           {"exec maps/z.gsc", "z", "iwd"},
                                           {"exec ban.txt", "ban", "1"},
                                           {"exec c", "c", "main"},
                                           {"exec d", "d", "localized"},
                                           {"exec e", "e", "small"}}) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run_console_cod4(rig.host, c.line), fmt::format("execing {} from disk\n", config_name_cod4(c.line.substr(5))));
        EXPECT_EQ(rig.cvar(c.cvar), c.value);
    }
    EXPECT_EQ(run_console_cod4(rig.host, "exec maps/x.gsc"), "^1Error: couldn't exec maps/x.gsc\n");
    EXPECT_EQ(rig.cvar("x"), "");
}

// Configs that exec each other read the archives the outermost exec found;
// the next exec of the console lists and opens them again, so an archive
// added between two lines is read.
TEST(Cod4ConsoleExec, NestedConfigsReadTheArchivesTheOutermostExecFound) {
    ExecRig rig;
    rig.archive("base/main/a.iwd", {{"one.cfg", "set one 1; exec two"}, {"two.cfg", "set two 2\nexec three"}});
    rig.file("base/main/three.cfg", "set three 3; exec four");
    rig.archive("home/main/localized_english_iw00.iwd", {{"four.cfg", "set four 4"}});
    EXPECT_EQ(run_console_cod4(rig.host, "exec one"),
              "execing one.cfg from disk\nexecing two.cfg from disk\nexecing three.cfg from disk\n"
              "execing four.cfg from disk\n");
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"one", "1"}, {"two", "2"}, {"three", "3"}, {"four", "4"}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rig.cvar(name), value);
    }
    rig.archive("base/main/0.iwd", {{"one.cfg", "set one first"}});
    EXPECT_EQ(run_console_cod4(rig.host, "exec one"), "execing one.cfg from disk\n");
    EXPECT_EQ(rig.cvar("one"), "first");
}

// An archived config execed twice in one chain runs both times, and a loose
// config the chain rewrites is read anew by its next exec.
TEST(Cod4ConsoleExec, AChainRunsAnArchivedConfigEachTimeAndRereadsALooseOne) {
    ExecRig rig;
    rig.archive("base/main/a.iwd", {{"one.cfg", "exec two; set two 1; exec two"}, {"two.cfg", "set two 2"}});
    EXPECT_EQ(run_console_cod4(rig.host, "exec one"),
              "execing one.cfg from disk\nexecing two.cfg from disk\nexecing two.cfg from disk\n");
    EXPECT_EQ(rig.cvar("two"), "2");

    // With "players" as the game folder, writeconfig writes into it.
    engine::set_cvar(rig.host.cvars, "fs_game", "players");
    rig.file("home/players/w.cfg", "set w old");
    rig.archive("base/players/outer.iwd", {{"outer.cfg", "exec w\nset w changed\nwriteconfig w\nexec w"}});
    run_console_cod4(rig.host, "exec outer");
    EXPECT_EQ(rig.cvar("w"), "changed");
}

// Within one chain a loose file is read once, a missing one looked for once;
// a file change of this process drops what was read, and the next chain
// reads the disk again. The fixture writer changes files behind the
// process's back, as an admin's editor would.
TEST(Cod4ConsoleExec, AChainReadsALooseFileOnceUntilThisProcessWritesAFile) {
    ExecRig rig;
    rig.file("base/main/a.cfg", "set a 1");
    const std::vector<std::filesystem::path> dirs = config_dirs_cod4(rig.host.cvars);
    const auto read = [&dirs](std::string_view name) {
        const std::optional<std::vector<std::uint8_t>> bytes = read_game_file_cod4(dirs, name);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("-");
    };
    {
        const ExecCacheCod4 chain;
        EXPECT_EQ(read("a.cfg"), "set a 1");
        EXPECT_EQ(read("b.cfg"), "-");
        rig.file("base/main/a.cfg", "set a 2");
        rig.file("base/main/b.cfg", "set b 1");
        EXPECT_EQ(read("a.cfg"), "set a 1");
        EXPECT_EQ(read("b.cfg"), "-");
        note_disk_write();
        EXPECT_EQ(read("a.cfg"), "set a 2");
        EXPECT_EQ(read("b.cfg"), "set b 1");
        rig.file("base/main/a.cfg", "set a 3");
        EXPECT_EQ(read("a.cfg"), "set a 2");
    }
    const ExecCacheCod4 next_chain;
    EXPECT_EQ(read("a.cfg"), "set a 3");
}

// The folders a chain searches follow the store it reads: a level start
// within a chain may bring other search cvars (the console itself refuses
// to set them), and what the old folders held is not taken for the new.
TEST(Cod4ConsoleExec, AChainWhoseSearchCvarsChangeSearchesTheNewFolders) {
    ExecRig rig;
    rig.file("base/main/x.cfg", "set from_main 1");
    rig.file("base/mod/x.cfg", "set from_mod 1");
    const ExecCacheCod4 chain;
    EXPECT_EQ(run_console_cod4(rig.host, "exec x"), "execing x.cfg from disk\n");
    run_console_cod4(rig.host, "set from_main 2");
    EXPECT_EQ(run_console_cod4(rig.host, "exec x"), "execing x.cfg from disk\n");
    EXPECT_EQ(rig.cvar("from_main"), "1");
    engine::set_cvar(rig.host.cvars, "fs_game", "mod");
    EXPECT_EQ(run_console_cod4(rig.host, "exec x"), "execing x.cfg from disk\n");
    EXPECT_EQ(rig.cvar("from_mod"), "1");
    // The folders stay across a set of another cvar, not across a host's
    // own set of a search cvar (the console refuses those).
    run_console_cod4(rig.host, "set from_mod 2");
    EXPECT_EQ(run_console_cod4(rig.host, "exec x"), "execing x.cfg from disk\n");
    EXPECT_EQ(rig.cvar("from_mod"), "1");
    run_console_cod4(rig.host, "set from_main 3");
    set_cvar_cod4(rig.host, "FS_GAME", "");
    EXPECT_EQ(run_console_cod4(rig.host, "exec x"), "execing x.cfg from disk\n");
    EXPECT_EQ(rig.cvar("from_main"), "1");
}

// The ban file is a loose file of main: a chain that bans a player and then
// execs the ban file reads the line the ban wrote.
TEST(Cod4ConsoleExec, AChainReadsTheBanFileItWrote) {
    ExecRig rig;
    std::filesystem::create_directories(rig.dir.path() / "home/main");
    rig.host.engine.bans.path = rig.dir.path() / "home/main/ban.txt";
    testing::connect_client_cod4(rig.host, 0, engine::ConnState::Active, "\\name\\Ann\\rate\\25000");
    rig.host.engine.clients[0].guid = "ga";
    rig.zones->add_zone({{"bans.cfg", "exec ban.txt\nbanUser ann\nexec ban.txt"}});
    const std::string shown = run_console_cod4(rig.host, "exec bans");
    EXPECT_NE(shown.find("^1Error: couldn't exec ban.txt\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("execing ban.txt from disk\n"), std::string::npos) << shown;
    EXPECT_TRUE(std::filesystem::exists(rig.dir.path() / "home/main/ban.txt"));
}

TEST(Cod4ConsoleExec, ANameClimbingOutOfTheFoldersReadsNothing) {
    ExecRig rig;
    engine::set_cvar(rig.host.cvars, "fs_basepath", "");
    // home/main/../../etc/passwd.cfg is this file.
    rig.file("etc/passwd.cfg", "set stolen 1");
    EXPECT_EQ(run_console_cod4(rig.host, "exec ../../etc/passwd"), "^1Error: couldn't exec ../../etc/passwd\n");
    EXPECT_EQ(rig.cvar("stolen"), "");
}

TEST(Cod4ConsoleExec, LinesEndInLineFeedsOrBothAndSemicolonsSplitCommands) {
    ExecRig rig;
    rig.zones->add_zone({{"lines.cfg", "set g 1\r\nset h 2; set i \"3;4\"\nset j 5\r\n\r\nset k 6"},
                         {"nested.cfg", "exec lines\nset g 7"}});
    // The nested file runs to its end before the next line.
    EXPECT_EQ(run_console_cod4(rig.host, "exec nested"),
              "execing nested.cfg from fastfile\nexecing lines.cfg from fastfile\n");
    for (const auto& [name, value] : std::vector<std::pair<std::string_view, std::string_view>>{
             {"g", "7"}, {"h", "2"}, {"i", "3;4"}, {"j", "5"}, {"k", "6"}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rig.cvar(name), value);
    }
    // A file that runs itself ends at the nesting bound.
    rig.zones->add_zone({{"loop.cfg", "exec loop"}});
    EXPECT_NE(run_console_cod4(rig.host, "exec loop").find("console: commands nested deeper than 64 are refused\n"),
              std::string::npos);
}

TEST(Cod4ConsoleExec, AConfigsSetsRebuildTheInfoStringsBeforeAReaderAndAtTheEnd) {
    const std::string config = "set sv_hostname first\nserverinfo\nset sv_hostname second; set sv_maxclients 12";
    ExecRig rig;
    rig.zones->add_zone({{"info.cfg", config}});
    const std::string shown = run_console_cod4(rig.host, "exec info");
    // The listing in the middle sees the set before it and not the one after.
    EXPECT_NE(shown.find("first"), std::string::npos);
    EXPECT_EQ(shown.find("second"), std::string::npos);
    EXPECT_FALSE(rig.host.info_stale);

    // The strings a client sees are those of the same commands run one by one.
    ExecRig direct;
    for (const std::string& command : engine::split_command_text(config)) run_console_cod4(direct.host, command);
    for (std::size_t index : {0, 1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(rig.host.configstrings.table[index], direct.host.configstrings.table[index]);
    }
    EXPECT_NE(rig.host.configstrings.table[0].find("\\sv_hostname\\second"), std::string::npos);
}

// Configs that exec each other rebuild the strings before a reader only: an
// exec reads none of them itself, so the sets before it stay stale through it.
TEST(Cod4ConsoleExec, ANestedExecLeavesTheInfoStringsStaleUntilAReader) {
    ExecRig rig;
    rig.zones->add_zone({{"outer.cfg", "set sv_hostname outer\nexec inner\nserverinfo"},
                         {"inner.cfg", "// sets nothing"},
                         {"probe.cfg", "exec inner"}});
    {
        // As inside a config: the set marks the strings stale, and a nested
        // exec of a config that sets nothing leaves them so.
        InfoBatchCod4 batch(rig.host);
        run_console_cod4(rig.host, "set sv_hostname inside");
        ASSERT_TRUE(rig.host.info_stale);
        run_console_cod4(rig.host, "exec probe");
        EXPECT_TRUE(rig.host.info_stale);
        // A reader sees the set.
        EXPECT_NE(run_console_cod4(rig.host, "serverinfo").find("inside"), std::string::npos);
        EXPECT_FALSE(rig.host.info_stale);
    }

    // The reader after the nested exec sees the set before it, and the
    // strings at the end are those of the same commands run one by one.
    EXPECT_NE(run_console_cod4(rig.host, "exec outer").find("outer"), std::string::npos);
    EXPECT_FALSE(rig.host.info_stale);
    ExecRig direct;
    run_console_cod4(direct.host, "set sv_hostname inside");
    run_console_cod4(direct.host, "set sv_hostname outer");
    for (std::size_t index : {0, 1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(rig.host.configstrings.table[index], direct.host.configstrings.table[index]);
    }
}

// A store of three cvars: two archived, one of them with a latched value.
CvarStore writeconfig_store(const std::filesystem::path& home) {
    CvarStore cvars;
    engine::set_cvar(cvars, "fs_homepath", home.string());
    engine::set_cvar(cvars, "b_two", "2 \"quoted\"");
    engine::set_cvar(cvars, "A_one", "1");
    engine::set_cvar(cvars, "c_plain", "3");
    cvar_find_mut(cvars, "b_two")->flags |= engine::CVAR_ARCHIVE;
    Cvar* one = cvar_find_mut(cvars, "a_one");
    one->flags |= engine::CVAR_ARCHIVE;
    one->latched = "9";
    return cvars;
}

constexpr std::string_view WRITTEN_CONFIG =
    "// generated by Call of Duty, do not modify\n"
    "seta A_one \"9\"\n"
    "seta b_two \"2 \"quoted\"\"\n"
    "con_hidechannel *; con_showchannel dontfilter error gamenotify boldgame subtitle obituary logfile_only "
    "console_only gfx sound files devgui profile ui client server system playerweap ai anim physics fx "
    "leaderboards parserscript script\n";

std::string file_text(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = tools::read_fixture_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(Cod4ConsoleExec, WriteconfigWritesTheArchivedCvarsUnderPlayers) {
    ExecRig rig;
    rig.host.cvars = writeconfig_store(rig.dir.path() / "home");
    EXPECT_EQ(run_console_cod4(rig.host, "writeconfig x"), "Writing x.cfg.\n");
    EXPECT_EQ(file_text(rig.dir.path() / "home/players/x.cfg"), WRITTEN_CONFIG);
    EXPECT_EQ(run_console_cod4(rig.host, "writeconfig sub/dir/y.txt"), "Writing sub/dir/y.txt.\n");
    EXPECT_EQ(file_text(rig.dir.path() / "home/players/sub/dir/y.txt"), WRITTEN_CONFIG);
    EXPECT_EQ(run_console_cod4(rig.host, "writeconfig ../x"), "Writing ../x.cfg.\nCouldn't write ../x.cfg.\n");
    EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "home/x.cfg"));
    EXPECT_EQ(run_console_cod4(rig.host, "writeconfig"), "Usage: writeconfig <filename>\n");
    engine::set_cvar(rig.host.cvars, "fs_homepath", "");
    EXPECT_EQ(run_console_cod4(rig.host, "writeconfig z"), "Writing z.cfg.\n");
    EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "home/players/z.cfg"));
}

TEST(Cod4ConsoleExec, AFailedWriteLeavesTheOldConfigAndALinkIsReplaced) {
    ExecRig rig;
    rig.host.cvars = writeconfig_store(rig.dir.path() / "home");
    rig.file("home/players/x.cfg", "seta old \"1\"\n");
    // Something in the way of the temporary file makes the write fail.
    rig.dir.dir("home/players/x.cfg.tmp");
    EXPECT_EQ(run_console_cod4(rig.host, "writeconfig x"), "Writing x.cfg.\nCouldn't write x.cfg.\n");
    EXPECT_EQ(file_text(rig.dir.path() / "home/players/x.cfg"), "seta old \"1\"\n");

    rig.file("outside.cfg", "keep");
    std::filesystem::create_symlink(rig.dir.path() / "outside.cfg", rig.dir.path() / "home/players/l.cfg");
    EXPECT_EQ(run_console_cod4(rig.host, "writeconfig l"), "Writing l.cfg.\n");
    EXPECT_EQ(file_text(rig.dir.path() / "outside.cfg"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(rig.dir.path() / "home/players/l.cfg"));
    EXPECT_EQ(file_text(rig.dir.path() / "home/players/l.cfg"), WRITTEN_CONFIG);
}

}  // namespace
}  // namespace brov::hosts::cod4
