#include "hosts/cod2/cycle/map_change.h"

#include <gtest/gtest.h>

#include "engine/cvars.h"
#include "hosts/cod2/cycle/level_start.h"
#include "hosts/cod2/host_testing.h"
#include "hosts/cod2/rules_level.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod2_demo_install.h"

namespace brov::hosts::cod2 {
namespace {

using brov::testing::LogCapture;
using engine::cvar_string_or;

struct RunningDemo {
    RunningDemo() : host(testing::new_server(), std::make_unique<Cod2CycleLevel>()) {
        EXPECT_TRUE(tools::make_cod2_demo_install(dir.path()));
        auto mounted = fs::mount_game_dir(dir / "main", std::nullopt);
        EXPECT_TRUE(mounted);
        host.files = std::shared_ptr<fs::FileSet>(std::move(*mounted));
        host.map_name = "mp_demo";
        host.gametype = "dm";
        EXPECT_TRUE(cod2_start_level(host, host.files, Cod2LevelCarry{}));
    }
    const Cod2MapData* map_data() const {
        auto* rules = dynamic_cast<Cod2LevelRules*>(host.game_state.get());
        return rules ? rules->map_data.get() : nullptr;
    }
    brov::testing::TempDir dir;
    Cod2Host host;
};

TEST(Cod2MapCommand, MixedCaseReadsTheLowerCaseMapAndReusesItsData) {
    RunningDemo demo;
    const Cod2MapData* first = demo.map_data();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(cod2_map_command(demo.host, "MP_Demo", true));
    EXPECT_EQ(demo.host.map_name, "mp_demo");
    EXPECT_EQ(cvar_string_or(demo.host.game_state->cvars, "mapname", ""), "mp_demo");
    EXPECT_EQ(cvar_string_or(demo.host.cvars, "sv_cheats", ""), "1");
    EXPECT_EQ(demo.map_data(), first) << "the same map on the same iwds is not read again";
    EXPECT_NE(demo.host.retired_game, nullptr);
}

TEST(Cod2MapCommand, AMissingMapChangesNothing) {
    RunningDemo demo;
    engine::set_cvar(demo.host.cvars, "sv_cheats", "0");
    Cod2Rules* running = demo.host.game_state.get();
    LogCapture log("cod2_map_missing.log");
    ASSERT_TRUE(cod2_map_command(demo.host, "mp_gone", true));
    EXPECT_NE(log.text().find("brov_server::cod2::cycle] Can't find map maps/mp/mp_gone.d3dbsp"), std::string::npos)
        << log.text();
    EXPECT_EQ(demo.host.game_state.get(), running);
    EXPECT_EQ(cvar_string_or(demo.host.cvars, "sv_cheats", ""), "0");
}

TEST(Cod2FinishLevelChange, LogsWithALevelAndIsFatalWithoutOne) {
    RunningDemo demo;
    {
        LogCapture log("cod2_finish_level_change.log");
        Error error("no such thing");
        error.context("map mp_x not loaded");
        cod2_finish_level_change(demo.host, "map mp_x", std::move(error));
        EXPECT_NE(log.text().find("cod2: map mp_x: map mp_x not loaded: no such thing"), std::string::npos) << log.text();
        EXPECT_FALSE(demo.host.fatal_error);
    }
    demo.host.game_state.reset();
    demo.host.fatal_error = Error("older");
    cod2_finish_level_change(demo.host, "map mp_y", Error("broken"));
    ASSERT_TRUE(demo.host.fatal_error);
    EXPECT_EQ(demo.host.fatal_error->joined(), "cod2: map mp_y: broken");
    cod2_finish_level_change(demo.host, "map mp_z", ok());
    EXPECT_EQ(demo.host.fatal_error->joined(), "cod2: map mp_y: broken");
}

}  // namespace
}  // namespace brov::hosts::cod2
