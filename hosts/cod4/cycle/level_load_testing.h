/*
 * Writes a throwaway install to disk, locates it and starts a host on it, then replaces the host's
 * two zone loaders with recorders that still call the real ones. Tests alter dir or host, run
 * load() and read opened and map_loads to see what was loaded. Both records add up over the
 * object's life until a test resets them.
 */
#pragma once
// A CoD4 host on the demo install with the served level side, whose zone
// opens and map-zone loads are counted (tests only).

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/records.h"
#include "hosts/cod4/cycle/level_load.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::hosts::cod4::testing {

struct DemoHostCod4 {
    // The loaders installed here capture this, so the object has to stay where it was built.
    explicit DemoHostCod4(const tools::Cod4DemoContent& content = {}) {
        const Status written = tools::make_cod4_demo_install(dir.path(), content);
        EXPECT_TRUE(written) << (written ? "" : written.error().joined());
        std::optional<brov::cod4::Cod4Install> install = brov::cod4::find_zone_dir_cod4(dir.path());
        EXPECT_TRUE(install);
        engine::StartSettings settings{"mp_demo", "brov", "dm", 8, 0, true, 7};
        auto level = std::make_unique<Cod4CycleLevel>();
        // Taken before the move below hands the level to the host.
        side = level.get();
        host.emplace(engine::build_server<GameKind::Cod4>(settings, 7), install.value_or(brov::cod4::Cod4Install{}),
                     std::move(level));
        side->load.open_zone = [this](const std::filesystem::path& path) {
            opened.push_back(path.stem().string());
            return open_common_zone_cod4(path);
        };
        side->load.load_map = [this](const brov::cod4::Cod4Install& install, std::string_view language,
                                     std::string_view map) {
            ++map_loads;
            return brov::cod4::load_map_zone(install, language, map);
        };
    }

    Status load() { return host->level->level_load_cod4(*host); }
    // A failed ASSERT returns from this helper only; the calling test runs on.
    void expect_load() {
        const Status loaded = load();
        ASSERT_TRUE(loaded) << (loaded ? "" : loaded.error().joined());
    }
    std::string cvar(std::string_view name) const { return engine::cvar_string_or(host->cvars_in_use(), name, "-"); }

    // Declared before host, so the directory is removed only after the host is gone.
    brov::testing::TempDir dir;
    std::optional<Cod4Host> host;
    Cod4CycleLevel* side = nullptr;
    // The stems of the common zones opened, in order.
    std::vector<std::string> opened;
    int map_loads = 0;
};

}  // namespace brov::hosts::cod4::testing
