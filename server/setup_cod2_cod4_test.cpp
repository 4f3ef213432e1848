/*
 * Runs both set-ups against temporary install trees and checks their order of steps, resulting
 * host state, log lines and errors. Two recorders stand in for the level side and append each step
 * they see to a list owned by the test, which is then compared whole. The CoD2 recorder works out
 * cvar writes by comparing the host's store with what it saw before, while the CoD4 one is handed
 * each write directly. Cases about other matters use a level side that starts no level, so the
 * small fake trees are enough.
 */
#include "server/setup_cod2_cod4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/cvars.h"
#include "testing/log_capture.h"
#include "server/setup_testing.h"
#include "hosts/cod2/host_testing.h"
#include "hosts/cod4/host_testing.h"
#include "testing/temp_dir.h"
#include "testing/test_output.h"
#include "tools/fixtures/archive_fixture.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::server {
namespace {

namespace stdfs = std::filesystem;
using brov::testing::count_of;
using brov::testing::LogCapture;
using brov::testing::TempDir;
using testing::loopback_socket;
using engine::cvar_string_or;
using hosts::cod2::Cod2Host;
using hosts::cod4::Cod4Host;

// A CoD2 install: main/ with the 1.3 archives.
void write_cod2_install(const TempDir& t, bool with_iw15 = true) {
    // A fatal assertion in a helper returns from the helper only, so the test goes on and then
    // fails at its own check of the set-up.
    ASSERT_TRUE(tools::write_zip(t / "main/iw_00.iwd", {{"maps/mp/mp_test.gsc", "main() {}"}}));
    if (with_iw15) {
        ASSERT_TRUE(tools::write_zip(t / "main/iw_15.iwd", {{"mp/readme.txt", "1.3"}}));
    }
}

// The port given here only reaches net_port and the start-up log line. The socket is made
// separately by the loopback helper, so the number need not match the port it is bound to.
Args args_for(const TempDir& t, std::vector<std::string> set = {}) {
    Args args;
    args.map = "mp_test";
    args.game_dir = t.path();
    args.port = 28970;
    args.set = std::move(set);
    return args;
}

// Records the level side's calls. Since every CoD2 cvar set rebuilds the iwd
// cvars, each set shows as the cvars that changed since the previous call
// ("set name=value"), and the ban list as "bans" once it is there.
class Cod2Recorder : public hosts::cod2::Cod2LevelSide {
  public:
    // A reference, because the recorder itself is moved into the host. The test's vector must
    // outlive the set-up result and can be read after the recorder is out of reach.
    std::vector<std::string>& calls;
    // What the level start returns. A test sets it before handing the recorder over, to make that
    // step fail.
    Status start_result = ok();
    // The last value noted for each cvar key, against which the next look compares.
    std::map<std::string, std::string> seen;

    explicit Cod2Recorder(std::vector<std::string>& record) : calls(record) {}
    // Runs no config, so the cvars stay as the host was built and the recorded sets come from the
    // set-up alone.
    void cod2_exec_default_cfg(Cod2Host& host, fs::FileSet&, const fs::AssetSource&) override {
        note_sets(host);
        calls.push_back("exec default_mp.cfg");
    }
    Status cod2_start_level(Cod2Host& host, std::shared_ptr<fs::FileSet> files) override {
        note_sets(host);
        // Compares pointers, not contents: the level must start on the very file set the host
        // holds, and a second mount of the same folder would be recorded as other files.
        calls.push_back(files == host.files ? "start level" : "start level on other files");
        return start_result;
    }
    // Adds no entry of its own. It is the hook that makes a cvar set visible right after it
    // happens, instead of at the next level call.
    void cod2_update_iwd_cvars(Cod2Host& host) override { note_sets(host); }
    void add_bots_at_start_cod2(Cod2Host&, std::uint32_t count, bool shoot) override {
        calls.push_back(fmt::format("bots {} {}", count, shoot ? "shoot" : "peaceful"));
    }

  private:
    // Installing bans calls nothing on the level side, so they show up at the next look, which the
    // fs_homepath set causes. Checking bans before cvars puts "bans bans.txt" ahead of "set
    // fs_homepath=...", in the order the steps really ran.
    void note_sets(const Cod2Host& host) {
        if (host.engine.bans.path && !bans_seen) {
            calls.push_back("bans " + host.engine.bans.path->filename().string());
            bans_seen = true;
        }
        for (const auto& [key, cvar] : host.cvars) {
            auto it = seen.find(key);
            // A set that leaves the value as it was leaves no trace, so a test that wants to see
            // an entry must give it a value the host does not already hold.
            if (it != seen.end() && it->second == cvar.value) continue;
            // The first look only takes in what the host was built with.
            if (!first) calls.push_back("set " + cvar.name + "=" + cvar.value);
            // Stored on the first look as well. Without that, the second look would report the
            // whole start-up store as newly set.
            seen[key] = cvar.value;
        }
        first = false;
    }
    bool first = true;
    bool bans_seen = false;
};

// For the cases about the set-up's own steps: a tree with an empty zone/
// folder has no level to load.
std::unique_ptr<hosts::cod4::Cod4LevelSide> no_level_cod4() { return hosts::cod4::testing::no_level(); }
std::unique_ptr<hosts::cod2::Cod2LevelSide> no_level_cod2() { return hosts::cod2::testing::no_level(); }

// Records the CoD4 level side's calls. Writes arrive here with name and value, so no comparison is
// needed, and they are not passed on: the host's cvars keep the values they were built with.
class Cod4Recorder : public hosts::cod4::Cod4LevelSide {
  public:
    std::vector<std::string>& calls;
    Status load_result = ok();

    explicit Cod4Recorder(std::vector<std::string>& record) : calls(record) {}
    CvarStore* game_cvars(Cod4Host&) override { return nullptr; }
    const brov::game::cod4::ZoneListCod4* zones() const override { return nullptr; }
    void write_serverinfo_cod4(Cod4Host&, std::string_view name, std::string_view value) override {
        calls.push_back(fmt::format("set {}={}", name, value));
    }
    Status level_load_cod4(Cod4Host& host) override {
        // Reads the host at the moment of loading, which shows that bans and script directory were
        // set earlier and not merely by the end.
        calls.push_back(fmt::format("load bans={} script_dir={}", host.engine.bans.path ? "yes" : "no",
                                    host.script_dir ? host.script_dir->string() : "none"));
        return load_result;
    }
    void add_bots_at_start_cod4(Cod4Host&, std::uint32_t count, bool shoot) override {
        calls.push_back(fmt::format("bots {} {}", count, shoot ? "shoot" : "peaceful"));
    }
};

// Pins the full CoD2 order. "noequals" has no "=" and is skipped, "sv_hostname=a=b" splits at its
// first "=" only, and rconPassword is written under its normalized name.
TEST(SetupCod2, StepsRunInOrder) {
    TempDir t;
    write_cod2_install(t);
    t.file("bans.txt", "");
    Args args = args_for(t, {"g_speed=300", "rconPassword=x", "noequals", "sv_hostname=a=b"});
    args.ban_file = t / "bans.txt";
    args.bots = 2;
    args.bots_peaceful = true;
    std::vector<std::string> calls;
    auto setup = setup_cod2(args, loopback_socket(), std::make_unique<Cod2Recorder>(calls));
    ASSERT_TRUE(setup) << setup.error().message();
    const std::string dir = t.path().string();
    // fs_homepath stands before the `--set` entries, and net_port and fs_basepath after them.
    // Moving one across would change who wins when the command line names it too.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "exec default_mp.cfg",
                         "bans bans.txt",
                         "set fs_homepath=" + dir,
                         "set g_speed=300",
                         "set rcon_password=x",
                         "set sv_hostname=a=b",
                         "set net_port=28970",
                         "set fs_basepath=" + dir,
                         "start level",
                         "bots 2 peaceful",
                     }));
    const Cod2Host& host = setup->host;
    // The field follows the cvar: it began as the hostname from the arguments, and the `--set`
    // entry replaced it.
    EXPECT_EQ(host.hostname, "a=b");
    EXPECT_EQ(host.map_name, "mp_test");
    // Archive names keep their folder but lose the .iwd extension.
    EXPECT_EQ(host.iwd_names, (std::vector<std::string>{"main/iw_00", "main/iw_15"}));
    EXPECT_TRUE(host.sender.has_value());
    EXPECT_GE(setup->network.socket.fd(), 0);
}

// Pins the CoD4 order, which differs from CoD2: both path cvars come first and only the port
// follows the entries. With both bot flags given, shooting wins, so the last call reads "bots 3
// shoot".
TEST(SetupCod4, StepsRunInOrder) {
    TempDir t;
    t.dir("zone");
    t.file("bans.txt", "");
    Args args = args_for(t, {"g_speed=300", "rconPassword=x", "noequals", "sv_hostname=X"});
    args.ban_file = t / "bans.txt";
    args.script_dir = t / "scripts";
    args.bots = 3;
    args.bots_peaceful = true;
    args.bots_shoot = true;
    std::vector<std::string> calls;
    auto setup = setup_cod4(args, loopback_socket(), std::make_unique<Cod4Recorder>(calls));
    ASSERT_TRUE(setup) << setup.error().message();
    const std::string dir = t.path().string();
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "set fs_basepath=" + dir,
                         "set fs_homepath=" + dir,
                         "set g_speed=300",
                         "set rcon_password=x",
                         "set sv_hostname=X",
                         "set net_port=28970",
                         "load bans=yes script_dir=" + (t / "scripts").string(),
                         "bots 3 shoot",
                     }));
    // The hostname went only through the level side, which set nothing here.
    EXPECT_EQ(cvar_string_or(setup->host.cvars, "sv_hostname", ""), "brov");
    EXPECT_EQ(setup->host.engine.bans.path, t / "bans.txt");
    EXPECT_TRUE(setup->host.sender.has_value());
}

// With no gametype given CoD2 runs "dm" and CoD4 "war", while a given one passes through
// unchanged. For CoD2 the host field and the cvar are both checked, since the set-up fills them
// separately.
TEST(SetupCod2Cod4, GametypeDefaultsPerGame) {
    struct Case {
        GameKind game;
        std::optional<std::string> given;
        std::string runs;
    } cases[] = {
        {GameKind::Cod2, std::nullopt, "dm"},
        {GameKind::Cod2, "ctf", "ctf"},
        {GameKind::Cod4, std::nullopt, "war"},
        {GameKind::Cod4, "sd", "sd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(game_kind_name(c.game)) + " " + c.given.value_or("(none)"));
        TempDir t;
        Args args = args_for(t);
        args.gametype = c.given;
        if (c.game == GameKind::Cod2) {
            write_cod2_install(t);
            auto setup = setup_cod2(args, loopback_socket(), no_level_cod2());
            ASSERT_TRUE(setup) << setup.error().message();
            EXPECT_EQ(setup->host.gametype, c.runs);
            EXPECT_EQ(cvar_string_or(setup->host.cvars, "g_gametype", ""), c.runs);
        } else {
            t.dir("zone");
            auto setup = setup_cod4(args, loopback_socket(), no_level_cod4());
            ASSERT_TRUE(setup) << setup.error().message();
            EXPECT_EQ(cvar_string_or(setup->host.cvars, "g_gametype", ""), c.runs);
        }
    }
}

// No `--gametype` is given, so "hunt" can only come from the script's file name. The overlay path
// drops the .gsc extension, and the text is the file's content.
TEST(SetupCod2, GametypeScriptOverlaysItsGametype) {
    TempDir t;
    write_cod2_install(t);
    t.file("scripts/hunt.gsc", "main() {}");
    Args args = args_for(t);
    args.gametype_script = t / "scripts/hunt.gsc";
    auto setup = setup_cod2(args, loopback_socket(), no_level_cod2());
    ASSERT_TRUE(setup) << setup.error().message();
    EXPECT_EQ(setup->host.gametype, "hunt");
    ASSERT_TRUE(setup->host.overlay.has_value());
    EXPECT_EQ(setup->host.overlay->game_path, "maps/mp/gametypes/hunt");
    EXPECT_EQ(setup->host.overlay->text, "main() {}");
}

// Only the exact twelve letters, in any case, become rcon_password. The other two names are longer
// and must stay cvars of their own, or "y" or "z" would replace the password "x".
TEST(SetupCod2Cod4, RconPasswordSpellings) {
    const std::vector<std::string> set = {"rconPassword=x", "rcon_passwordx=y", "RCONPASSWORD2=z"};
    // Returns nothing, as fatal assertions require. One that fails leaves the lambda only, so the
    // second game is still tried.
    auto check = [](const CvarStore& cvars) {
        EXPECT_EQ(cvar_string_or(cvars, "rcon_password", ""), "x");
        const Cvar* longer = cvar_find(cvars, "rcon_passwordx");
        ASSERT_NE(longer, nullptr);
        EXPECT_EQ(longer->value, "y");
        const Cvar* numbered = cvar_find(cvars, "RCONPASSWORD2");
        ASSERT_NE(numbered, nullptr);
        EXPECT_EQ(numbered->value, "z");
        // The cvar keeps the capitals it was first given.
        EXPECT_EQ(numbered->name, "RCONPASSWORD2");
        // Fails if the value was also stored under the name as typed.
        EXPECT_NE(cvar_string_or(cvars, "rconpassword", ""), "x");
    };
    TempDir two;
    write_cod2_install(two);
    auto cod2 = setup_cod2(args_for(two, set), loopback_socket(), no_level_cod2());
    ASSERT_TRUE(cod2) << cod2.error().message();
    check(cod2->host.cvars);
    TempDir four;
    four.dir("zone");
    auto cod4 = setup_cod4(args_for(four, set), loopback_socket(), no_level_cod4());
    ASSERT_TRUE(cod4) << cod4.error().message();
    check(cod4->host.cvars);
}

// The cvar holds the value in lower case with its slashes untouched, while the mod name has
// forward slashes and none at either end. So "\Mods\MyMod\" gives the mod "mods/mymod", and "///"
// leaves nothing and means no mod.
TEST(SetupCod4, FsGameNamesTheMod) {
    struct Case {
        std::string entry;
        std::string fs_game;
        std::optional<std::string> mod;
    } cases[] = {
        {"fs_game=\\Mods\\MyMod\\", "\\mods\\mymod\\", "mods/mymod"},
        {"fs_game=///", "///", std::nullopt},
        {"FS_GAME=mods/Two", "mods/two", "mods/two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        TempDir t;
        // The capital letter checks that the zone folder is found in another case too.
        t.dir("Zone");
        auto setup = setup_cod4(args_for(t, {c.entry}), loopback_socket(), no_level_cod4());
        ASSERT_TRUE(setup) << setup.error().message();
        EXPECT_EQ(cvar_string_or(setup->host.cvars, "fs_game", ""), c.fs_game);
        EXPECT_EQ(setup->host.install.mod_name, c.mod);
        // Naming a mod must not move the install: the game directory stays the root given.
        EXPECT_EQ(setup->host.install.game_dir, t.path());
    }
}

// The warning must reflect the final cvars. In the third case a password is set and then cleared,
// so two private slots end up open and it is logged; a check made after the first entry would have
// missed that.
TEST(SetupCod2, OpenPrivateSlotsAreNotedAfterTheSetEntries) {
    const std::string warning =
        "WARN  brov_server::engine::conn] sv_privateClients is 2 but sv_privatePassword is empty";
    struct Case {
        std::vector<std::string> set;
        bool warned;
    } cases[] = {
        {{"sv_privateClients=2"}, true},
        {{"sv_privateClients=2", "sv_privatePassword=pw"}, false},
        {{"sv_privatePassword=pw", "sv_privatePassword=", "sv_privateClients=2"}, true},
        {{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.set));
        TempDir t;
        write_cod2_install(t);
        // Has to exist before the set-up runs, since the warning is logged during it.
        LogCapture capture("setup_cod2_private.log");
        auto setup = setup_cod2(args_for(t, c.set), loopback_socket(), no_level_cod2());
        ASSERT_TRUE(setup) << setup.error().message();
        std::string log = capture.text();
        // Counts instead of searching, so a warning logged twice fails as well.
        EXPECT_EQ(count_of(log, warning), c.warned ? 1u : 0u) << log;
    }
}

// A level that fails to start ends either set-up. The outer message names the step and the root
// keeps the level's own error, so callers can show both.
TEST(SetupCod2Cod4, AFailedLevelStartIsAnErrorUnderLoadingTheLevel) {
    TempDir two;
    write_cod2_install(two);
    std::vector<std::string> calls;
    auto cod2_level = std::make_unique<Cod2Recorder>(calls);
    // Must be set before the recorder is moved into the set-up, after which this pointer is empty.
    cod2_level->start_result = Error("maps/mp/mp_test.gsc: unknown function");
    auto cod2 = setup_cod2(args_for(two), loopback_socket(), std::move(cod2_level));
    ASSERT_FALSE(cod2);
    EXPECT_EQ(cod2.error().message(), "loading the level");
    EXPECT_EQ(cod2.error().root(), "maps/mp/mp_test.gsc: unknown function");

    TempDir four;
    four.dir("zone");
    auto cod4_level = std::make_unique<Cod4Recorder>(calls);
    cod4_level->load_result = Error("zone/mp_test.ff: missing");
    Args args = args_for(four);
    // One bot is asked for so that the missing "bots" entry below means something: with none asked
    // for, the call would be skipped anyway.
    args.bots = 1;
    auto cod4 = setup_cod4(args, loopback_socket(), std::move(cod4_level));
    ASSERT_FALSE(cod4);
    EXPECT_EQ(cod4.error().message(), "loading the level");
    EXPECT_EQ(cod4.error().root(), "zone/mp_test.ff: missing");
    // Both recorders share the list, so one count covers the two games.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.starts_with("bots"); }),
              0);
}

// Neither another folder nor a plain file whose name merely starts with "zone" counts. The default
// level side can be used because the refusal comes before anything is loaded.
TEST(SetupCod4, AnInstallWithoutZoneIsRefused) {
    TempDir t;
    t.dir("main");
    t.file("zonefile", "");
    auto setup = setup_cod4(args_for(t), loopback_socket());
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.error().message(), t.path().string() + " has no zone/ directory");
    // The refusal is an error in itself and wraps no lower one, unlike a failed mount or level
    // start.
    EXPECT_TRUE(setup.error().causes().empty());
}

// The temporary directory is left empty, so the data folder inside it does not exist. The message
// still names the game directory, not that folder.
TEST(SetupCod2, AnUnreadableGameDataDirectoryIsAnErrorUnderOpeningTheIwds) {
    TempDir t;
    auto setup = setup_cod2(args_for(t), loopback_socket(), no_level_cod2());
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.error().message(), "opening the iwds in " + t.path().string());
}

// Each game logs its line once. Leaving out iw_15 adds a warning for CoD2 without failing the
// set-up, and CoD4 gives no such warning even though its tree lacks the archive too.
TEST(SetupCod2Cod4, StartUpLines) {
    struct Case {
        GameKind game;
        bool with_iw15;
        std::string info;
    } cases[] = {
        {GameKind::Cod2, true, "INFO  brov_server] brov-server: CoD2 1.3 mp_test on udp/28970"},
        {GameKind::Cod2, false, "INFO  brov_server] brov-server: CoD2 1.3 mp_test on udp/28970"},
        {GameKind::Cod4, false, "INFO  brov_server] brov-server: CoD4 1.7 mp_test on udp/28970"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info + (c.with_iw15 ? " with iw_15" : ""));
        TempDir t;
        LogCapture capture("setup_cod24_lines.log");
        bool ok = false;
        if (c.game == GameKind::Cod2) {
            write_cod2_install(t, c.with_iw15);
            // dedicated=2 keeps the master server note out of the log. Only success is kept, so
            // the host and its receiver are gone before the log is read.
            ok = setup_cod2(args_for(t, {"dedicated=2"}), loopback_socket(), no_level_cod2()).has_value();
        } else {
            t.dir("zone");
            ok = setup_cod4(args_for(t, {"dedicated=2"}), loopback_socket(), no_level_cod4()).has_value();
        }
        ASSERT_TRUE(ok);
        std::string log = capture.text();
        EXPECT_EQ(count_of(log, c.info), 1u) << log;
        std::string warning = "WARN  brov_server] " + t.path().string() + " has no main/iw_15.iwd";
        // Expects one warning in the second case only, where the game is CoD2 and the archive is
        // missing.
        EXPECT_EQ(count_of(log, warning), c.game == GameKind::Cod2 && !c.with_iw15 ? 1u : 0u) << log;
        EXPECT_EQ(count_of(log, "not listed on the master server"), 0u) << log;
        // The level's warning comes before the line that the server is up.
        EXPECT_LT(log.find("this test's level side starts no level"), log.find(c.info)) << log;
    }
}

}  // namespace
}  // namespace brov::server
