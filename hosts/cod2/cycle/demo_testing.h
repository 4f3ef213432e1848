#pragma once
// Test helper of the CoD2 level cycle: a host with the cycle's level side
// running the demo install's level, started as the command line would.

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "base/error.h"
#include "fs/file_set.h"
#include "hosts/cod2/cycle/level_start.h"
#include "hosts/cod2/cycle/map_change.h"
#include "hosts/cod2/host_testing.h"
#include "hosts/cod2/rules_level.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod2_demo_install.h"

namespace brov::hosts::cod2::testing {

// The demo level up on a fresh install, with an optional gametype script
// overlay from the command line.
struct RunningDemo {
    explicit RunningDemo(std::optional<ScriptOverlay> overlay = std::nullopt)
        : host(testing::new_server(), std::make_unique<Cod2CycleLevel>()) {
        host.overlay = std::move(overlay);
        EXPECT_TRUE(tools::make_cod2_demo_install(dir.path()));
        auto mounted = fs::mount_game_dir(dir / "main", std::nullopt);
        EXPECT_TRUE(mounted);
        host.files = std::shared_ptr<fs::FileSet>(std::move(*mounted));
        host.map_name = "mp_demo";
        host.gametype = "dm";
        Status started = cod2_start_level(host, host.files, Cod2LevelCarry{});
        EXPECT_TRUE(started) << (started ? "" : started.error().joined());
    }
    const Cod2MapData* map_data() const {
        auto* rules = dynamic_cast<Cod2LevelRules*>(host.game_state.get());
        return rules ? rules->map_data.get() : nullptr;
    }
    brov::testing::TempDir dir;
    Cod2Host host;
};

}  // namespace brov::hosts::cod2::testing
