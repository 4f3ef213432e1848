/*
 * Runs the CoD1 set-up against small installs written to temporary directories, over a loopback
 * socket. A replacement level side notes the cvars at the moment the level would start, which
 * proves the order of the steps, and it can be told to fail. Another test lets the game's own side
 * run and inspects the finished record. The rest cover refusals in the early steps and the process
 * exit after a failed level start.
 */
#include "server/setup_cod1.h"

#include <gtest/gtest.h>

#include "engine/cvars.h"
#include "hosts/cod1/server_state_testing.h"
#include "hosts/cod1/slots.h"
#include "testing/log_capture.h"
#include "server/setup_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"
#include "tools/fixtures/installs.h"

namespace brov::server {
namespace {

using brov::testing::LogCapture;
using brov::testing::TempDir;
using testing::loopback_socket;
using hosts::cod1::ServerStateCod1;

// Notes the cvars the level start finds, then starts as the record's own
// side would not: with a level.
class CapturingLevelSide final : public hosts::cod1::testing::Cod1LevelSideTesting {
public:
    // Lives outside the level side because the set-up takes ownership of that side, while the test
    // reads these values after the set-up returned. An empty optional means the cvar did not
    // exist.
    struct Seen {
        std::optional<std::string> hostname, net_port, fs_basepath, fs_homepath;
        bool started = false;
    };
    // `seen` is kept by reference and must outlive the side; with `fail` the start ends in that
    // error.
    explicit CapturingLevelSide(Seen& seen, std::optional<Error> fail = std::nullopt)
        : seen_(seen), fail_(std::move(fail)) {}

    Status start_level_cod1(ServerStateCod1& server, std::shared_ptr<fs::FileSet> files) override {
        auto value = [&](std::string_view name) -> std::optional<std::string> {
            const Cvar* cvar = cvar_find(server.cvars, name);
            return cvar ? std::optional<std::string>(cvar->value) : std::nullopt;
        };
        seen_.hostname = value("sv_hostname");
        seen_.net_port = value("net_port");
        seen_.fs_basepath = value("fs_basepath");
        seen_.fs_homepath = value("fs_homepath");
        // Stays false if the side was never called or got no file set.
        seen_.started = files != nullptr;
        // The cvars are noted before the failure, and `no_level` is left as it was.
        if (fail_) return *fail_;
        server.no_level = false;
        return ok();
    }

private:
    Seen& seen_;
    std::optional<Error> fail_;
};

// The map name matches the one the fixtures write, and the port differs from the default 28960, so
// a cvar showing 27961 must have come from `args`.
Args install_args(const TempDir& t, std::vector<std::string> set) {
    Args args;
    args.map = "mp_x";
    args.game_dir = t.path();
    args.port = 27961;
    args.set = std::move(set);
    return args;
}

TEST(SetupCod1, CommandLineCvarsComeAfterTheStartUpOnesAndBeforeTheLevel) {
    TempDir t;
    ASSERT_TRUE(tools::write_cod1_install(t.path(), {{"mp_x"}}));
    struct Case {
        std::vector<std::string> set;
        std::vector<bool> after_map;
        std::string hostname;
        std::string net_port;
        std::vector<std::string> queued;
    };
    // A `--set` entry takes effect whether it stands before or after the map; the flag only adds a
    // queued command. In the last case `b=c` keeps its `=`, since the name ends at the first one,
    // and `novalue` is flagged yet queues nothing.
    const Case cases[] = {
        {{"sv_hostname=a"}, {true}, "a", "27961", {"set sv_hostname \"a\""}},
        {{"sv_hostname=a"}, {false}, "a", "27961", {}},
        // The entry wins over --port, so the three start-up cvars come first.
        {{"net_port=1", "sv_hostname=b=c", "novalue"}, {false, true, true}, "b=c", "1", {"set sv_hostname \"b=c\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.set));
        CapturingLevelSide::Seen seen;
        auto setup = setup_cod1(install_args(t, c.set), loopback_socket(), c.after_map,
                                std::make_unique<CapturingLevelSide>(seen));
        ASSERT_TRUE(setup) << setup.error().joined();
        EXPECT_TRUE(seen.started);
        EXPECT_EQ(seen.hostname, c.hostname);
        EXPECT_EQ(seen.net_port, c.net_port);
        EXPECT_EQ(seen.fs_basepath, t.path().string());
        EXPECT_EQ(seen.fs_homepath, t.path().string());
        ServerStateCod1& state = setup->host;
        std::vector<std::string> queued(state.command_queue.begin(), state.command_queue.end());
        EXPECT_EQ(queued, c.queued);
        EXPECT_FALSE(state.no_level);
    }
}

TEST(SetupCod1, TheRecordCarriesTheSettingsProtocolAndLevelWorld) {
    TempDir t;
    ASSERT_TRUE(tools::write_cod1_install(t.path(), {{"mp_x"}, true}));
    const std::string probe = "main() { maps\\mp\\gametypes\\_callbacksetup::SetupCallbacks(); }\n";
    ASSERT_TRUE(tools::write_fixture_file(t.path() / "scripts" / "probe.gsc", probe));
    Args args = install_args(t, {"fs_game=mymod", "fs_game="});
    args.mod_dir = "uo";
    // A gametype and a script are both given, and the script wins: the gametype becomes `probe`,
    // the script's file name without its extension.
    args.gametype = "tdm";
    args.gametype_script = t.path() / "scripts" / "probe.gsc";
    args.max_clients = 20;
    LogCapture logs("setup_cod1.log");
    // No level side is passed, so the record's own one starts the level from the fixture files.
    auto setup = setup_cod1(args, loopback_socket(), {false, false});
    ASSERT_TRUE(setup) << setup.error().joined();
    ServerStateCod1& state = setup->host;
    // No `protocol=` entry is given, so 22 is derived from the mounted archives.
    EXPECT_EQ(state.protocol.number, 22);
    EXPECT_EQ(state.protocol.patch, "1.51");
    EXPECT_EQ(state.settings.gametype, "probe");
    ASSERT_TRUE(state.level_starts.gametype_overlay.has_value());
    EXPECT_EQ(state.level_starts.gametype_overlay->first, "maps/mp/gametypes/probe");
    EXPECT_EQ(state.level_starts.gametype_overlay->second, probe);
    EXPECT_EQ(state.slots.size(), 20u);
    ASSERT_NE(state.game_world.level_world, nullptr);
    // The map came from an archive: the entry's size and CRC are kept.
    EXPECT_NE(state.game_world.level_world->collision.map_archive_entry, 0u);
    EXPECT_EQ(state.game_world.level_world->collision.collision_variant, 1);
    EXPECT_EQ(state.game_world.level_world->spawn_point.origin, (math::Vec3{-128, -128, 8}));
    // Checked first, as the loop below dereferences it.
    ASSERT_NE(state.files, nullptr);
    // fs_game= came last, so no mod is mounted.
    for (const fs::PakArchive& archive : state.files->archives) EXPECT_NE(archive.dir_name, "mymod");
    // The level runs the overlay as its gametype script.
    EXPECT_FALSE(state.no_level);
    ASSERT_TRUE(state.level);
    EXPECT_EQ(state.level->gametype_path, "maps/mp/gametypes/probe");
}

TEST(SetupCod1, ErrorsOfTheStepsBeforeTheRecord) {
    TempDir t;
    ASSERT_TRUE(tools::write_cod1_install(t.path(), {{"mp_x"}}));
    struct Case {
        std::vector<std::string> set;
        std::string map;
        std::string outer;
    };
    // The map is opened before the protocol is read, so the bad protocol needs a map that exists
    // to be the error reported.
    const Case cases[] = {
        {{"protocol=7"}, "mp_x", "--set protocol=7: brov speaks 1 (1.1), 6 (1.5) and 22 (UO 1.51)"},
        {{}, "mp_none", "loading the map from " + (t.path() / "main").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outer);
        Args args = install_args(t, c.set);
        args.map = c.map;
        auto setup = setup_cod1(args, loopback_socket(), std::vector<bool>(c.set.size(), false));
        ASSERT_FALSE(setup);
        EXPECT_EQ(setup.error().message(), c.outer);
    }
    TempDir empty;
    // The directory exists but holds no archive, so mounting is the step that fails.
    ASSERT_TRUE(tools::write_fixture_file(empty.path() / "main" / "readme.txt", "no archives\n"));
    auto unmounted = setup_cod1(install_args(empty, {}), loopback_socket(), {});
    ASSERT_FALSE(unmounted);
    EXPECT_EQ(unmounted.error().message(), "opening game data in " + (empty.path() / "main").string());
}

TEST(SetupCod1DeathTest, AFailingLevelStartLogsAndExitsOne) {
    TempDir t;
    ASSERT_TRUE(tools::write_cod1_install(t.path(), {{"mp_x"}}));
    // The child's log goes to the capture's file, read here once it ended.
    LogCapture logs("setup_cod1_death.log");
    // A failed start ends the process, so the set-up runs in a child process; if it returned, the
    // test would fail. The empty pattern accepts whatever the child writes to standard error, and
    // the log is checked separately.
    EXPECT_EXIT(
        {
            CapturingLevelSide::Seen seen;
            Error error = Error("no such script").context("loading maps/mp/gametypes/dm");
            (void)setup_cod1(install_args(t, {}), loopback_socket(), {},
                             std::make_unique<CapturingLevelSide>(seen, std::move(error)));
        },
        ::testing::ExitedWithCode(1), "");
    // The record gives the outer context first and the cause after it.
    EXPECT_NE(logs.text().find("ERROR brov_server] loading the map and gametype scripts: "
                               "loading maps/mp/gametypes/dm: no such script\n"),
              std::string::npos)
        << logs.text();
}

}  // namespace
}  // namespace brov::server
