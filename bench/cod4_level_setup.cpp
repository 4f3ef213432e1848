// The CoD4 level setup over a zone shaped like common_mp (weapons, effects,
// impact tables, string tables) and a map's model zone (models with bone
// names, animations), against walking the same two zones alone in the same
// run. `setup_over_walk` is what the setup costs on top of the walks it
// follows (1 would be free); the walks are not part of it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "cod4/install.h"
#include "cod4/walk.h"
#include "cod4/zone.h"
#include "game/cod4/level_setup.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/fastfile_writer.h"
#include "tools/fixtures/installs.h"

namespace {

struct SetupInputs {
    brov::testing::TempDir dir;
    std::vector<std::filesystem::path> zone_paths;
    brov::cod4::Cod4Install install;

    SetupInputs() {
        if (!brov::tools::write_cod4_install(dir.path())) std::abort();
        install = {dir.path(), dir / "zone", std::nullopt};
        const std::vector<std::vector<std::uint8_t>> images = {
            brov::tools::ff_common_mp_zone().image(),
            brov::tools::ff_map_model_zone(500, 4, 4 * 1024, 40).writer.image()};
        for (std::size_t i = 0; i < images.size(); ++i) {
            zone_paths.push_back(dir / ("zone/english/setup" + std::to_string(i) + ".ff"));
            if (!brov::tools::write_file_bytes(zone_paths.back(), brov::tools::fastfile_bytes(images[i])))
                std::abort();
        }
    }
};

SetupInputs& inputs() {
    static SetupInputs in;
    return in;
}

brov::game::cod4::ZoneListCod4 walk_zones(const SetupInputs& in) {
    brov::game::cod4::ZoneListCod4 zones;
    for (const std::filesystem::path& path : in.zone_paths) {
        auto header = brov::cod4::open_fastfile(path);
        if (!header) std::abort();
        auto walked = brov::cod4::walk_zone_assets_srv(std::move(*header), true);
        if (!walked) std::abort();
        zones.push_back(std::make_shared<const brov::cod4::ZoneAssets>(std::move(*walked)));
    }
    return zones;
}

void BM_Cod4LevelSetup(benchmark::State& state) {
    SetupInputs& in = inputs();
    double walk = 0;
    double setup = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        brov::game::cod4::ZoneListCod4 zones = walk_zones(in);
        const auto walked = std::chrono::steady_clock::now();
        auto result = brov::game::cod4::cod4_build_weapon_table(in.install, zones, nullptr, nullptr);
        if (!result) std::abort();
        benchmark::DoNotOptimize(result->weapons.size());
        const auto done = std::chrono::steady_clock::now();
        walk += std::chrono::duration<double>(walked - start).count();
        setup += std::chrono::duration<double>(done - walked).count();
    }
    state.counters["setup_over_walk"] = setup / walk;
}
BENCHMARK(BM_Cod4LevelSetup)->Unit(benchmark::kMillisecond);

}  // namespace
