/*
 * Starts levels on a small generated install and checks what remains on the host, in both cvar
 * stores and in the log. DemoHost writes the install, mounts it and names the map and gametype,
 * while the tests that need no level build a bare host. A LogCapture has to be open before the
 * call whose lines it looks for.
 */
#include "hosts/cod2/cycle/level_start.h"

#include <gtest/gtest.h>

#include "engine/cvars.h"
#include "hosts/cod2/host_testing.h"
#include "hosts/cod2/rules_level.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::hosts::cod2 {
namespace {

using brov::testing::LogCapture;
using engine::cvar_string_or;

// A failed mount is recorded as a test failure and gives null instead of touching the missing
// value.
std::shared_ptr<fs::FileSet> mount(const brov::testing::TempDir& dir) {
    auto mounted = fs::mount_game_dir(dir / "main", std::nullopt);
    EXPECT_TRUE(mounted) << (mounted ? "" : mounted.error().joined());
    return mounted ? std::shared_ptr<fs::FileSet>(std::move(*mounted)) : nullptr;
}

// The install has to be on disk before it is mounted, so files is filled in the constructor's
// body. Members go in reverse order, which leaves the directory in place until the file set and
// the host are gone.
struct DemoHost {
    DemoHost() : host(testing::new_server(), std::make_unique<Cod2CycleLevel>()) {
        EXPECT_TRUE(tools::make_cod2_demo_install(dir.path()));
        files = mount(dir);
        host.map_name = "mp_demo";
        host.gametype = "dm";
        host.files = files;
    }
    brov::testing::TempDir dir;
    Cod2Host host;
    std::shared_ptr<fs::FileSet> files;
};

TEST(Cod2LevelServerId, AddsSixteenAndSkipsAHighNibbleOfZero) {
    // 0xF3 is the pair that wraps and takes the extra step. 0xE0 shows that a high nibble of 0xF
    // is itself a valid count and is not skipped.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0xF3, 0x13}, {0x23, 0x33}, {0x00, 0x10}, {0xE0, 0xF0}};
    for (auto [from, to] : cases) EXPECT_EQ(next_level_server_id(from), to) << from;
}

TEST(Cod2LevelStart, WithoutFilesNothingLoadsButTheIdAndSnapshotBitMove) {
    Cod2Host host(testing::new_server(), std::make_unique<Cod2CycleLevel>());
    host.engine.server_id = 0xF3;
    host.snap_flag_server_bit = 0;
    ASSERT_TRUE(cod2_start_level(host, nullptr, Cod2LevelCarry{}));
    EXPECT_EQ(host.engine.server_id, 0x13u);
    EXPECT_EQ(host.snap_flag_server_bit, 0x04);
    EXPECT_EQ(host.game_state, nullptr);
    EXPECT_EQ(host.files, nullptr);
    // A second start proves that the bit is toggled and not just set.
    ASSERT_TRUE(cod2_start_level(host, nullptr, Cod2LevelCarry{}));
    EXPECT_EQ(host.snap_flag_server_bit, 0x00);
}

TEST(Cod2DefaultCfg, MissingWarnsAndReadLogsItsCount) {
    brov::testing::TempDir dir;
    // The iwd holds an unrelated file, so the mount succeeds and it is the config lookup that
    // misses.
    ASSERT_TRUE(tools::write_zip(dir / "main/iw_00.iwd", {{"readme.txt", "none"}}));
    std::shared_ptr<fs::FileSet> files = mount(dir);
    Cod2Host host(testing::new_server(), std::make_unique<Cod2CycleLevel>());
    {
        // The inner block ends this capture before the second one opens.
        LogCapture log("cod2_default_cfg_missing.log");
        cod2_exec_default_cfg(host, fs::FileSetSource(files));
        EXPECT_NE(log.text().find("WARN  brov_server::cod2::cycle] default_mp.cfg not in the iwds; stock scr_* "
                                  "defaults lost"),
                  std::string::npos)
            << log.text();
    }
    DemoHost demo;
    // The count is logged at debug level, so the capture has to ask for that level.
    LogCapture log("cod2_default_cfg_read.log", "debug");
    cod2_exec_default_cfg(demo.host, fs::FileSetSource(demo.files));
    EXPECT_NE(log.text().find("default_mp.cfg: 1 dvars set"), std::string::npos) << log.text();
    EXPECT_EQ(cvar_string_or(demo.host.cvars, "sv_maxRate", ""), "25000");
    // The count above is 1 and sv_maxRate accounts for it, so this dm is the host's gametype
    // written back after the file ran.
    EXPECT_EQ(cvar_string_or(demo.host.cvars, "g_gametype", ""), "dm");
}

TEST(Cod2LevelStart, TheDemoLevelComesUpWithItsScriptsAndSummary) {
    DemoHost demo;
    LogCapture log("cod2_level_start_demo.log");
    const std::int32_t before = demo.host.server_time;
    Status started = cod2_start_level(demo.host, demo.files, Cod2LevelCarry{});
    ASSERT_TRUE(started) << started.error().joined();
    ASSERT_NE(demo.host.game_state, nullptr);
    // Three spawn frames of 100 ms each run before the start returns.
    EXPECT_EQ(demo.host.server_time, before + 300);
    const std::string text = log.text();
    EXPECT_NE(text.find("load cod2 level mp_demo parts: "), std::string::npos) << text;
    EXPECT_NE(text.find("load cod2 level mp_demo: "), std::string::npos) << text;
    EXPECT_NE(text.find("demo dm on mp_demo"), std::string::npos) << text;
    EXPECT_NE(text.find("cod2: mp_demo dm up in "), std::string::npos) << text;
    EXPECT_NE(text.find(" iwds referenced"), std::string::npos) << text;
    // Read from the level's own store, which the load fills from a copy of the host's cvars.
    EXPECT_EQ(cvar_string_or(demo.host.game_state->cvars, "mapname", ""), "mp_demo");
    EXPECT_EQ(cvar_string_or(demo.host.game_state->cvars, "scr_dm_timelimit", ""), "30");
    EXPECT_EQ(demo.host.intermission_view.origin, (std::array<float, 3>{0, 0, 128}));
    EXPECT_EQ(demo.host.pure.referenced_paths.size(), 1u);
    EXPECT_EQ(demo.host.sent_configstrings, demo.host.configstrings.table);
}

TEST(Cod2LevelStart, SetCvarsSurviveTheConfigRerunAndFileOnesReturnToStock) {
    DemoHost demo;
    set_host_cvar_cod2(demo.host, "sv_maxRate", "9000");
    // Present but empty: the start takes the cvar as the gametype only when it holds text, so
    // host.gametype stays dm and is written back after the config rerun.
    engine::set_cvar(demo.host.cvars, "g_gametype", "");
    ASSERT_TRUE(cod2_start_level(demo.host, demo.files, Cod2LevelCarry{}));
    EXPECT_EQ(cvar_string_or(demo.host.cvars, "sv_maxRate", ""), "9000");
    EXPECT_EQ(demo.host.gametype, "dm") << "an empty g_gametype keeps the previous gametype";
    EXPECT_EQ(cvar_string_or(demo.host.cvars, "g_gametype", ""), "dm");
}

TEST(Cod2LevelStart, AMissingMapIsNotLoaded) {
    DemoHost demo;
    demo.host.map_name = "mp_gone";
    Status started = cod2_start_level(demo.host, demo.files, Cod2LevelCarry{});
    ASSERT_FALSE(started);
    // rfind from position 0 matches only at the start of the text, so the context has to come
    // first in the joined error.
    EXPECT_EQ(started.error().joined().rfind("map mp_gone not loaded: ", 0), 0u) << started.error().joined();
    // The load hands over its game only once everything has worked, and this host had none before.
    EXPECT_EQ(demo.host.game_state, nullptr);
}

TEST(Cod2LevelStart, SoundAliasesInAnIwdMarkItReferencedLooseOnesNothing) {
    DemoHost demo;
    // These iwds are written after DemoHost mounted the directory, so the install is mounted again
    // below to see them.
    ASSERT_TRUE(tools::write_zip(demo.dir / "main/iw_01.iwd", {{"soundaliases/demo.csv", "name,file\n"}}));
    ASSERT_TRUE(tools::write_zip(demo.dir / "main/iw_02.iwd", {{"readme.txt", "none"}}));
    demo.dir.file("main/soundaliases/loose.csv", "name,file\n");
    demo.files = mount(demo.dir);
    ASSERT_TRUE(cod2_start_level(demo.host, demo.files, Cod2LevelCarry{}));
    const std::vector<std::string>& paths = demo.host.pure.referenced_paths;
    EXPECT_NE(std::find(paths.begin(), paths.end(), "main/iw_01"), paths.end());
    // The control: iw_02 is mounted as well, but nothing in it is used, so being mounted is not
    // enough to be listed.
    EXPECT_EQ(std::find(paths.begin(), paths.end(), "main/iw_02"), paths.end());
}

}  // namespace
}  // namespace brov::hosts::cod2
