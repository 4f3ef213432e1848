// The CoD2 use candidates of a player with 64 usable entities in reach,
// against the bare area query they start from: "candidates/query" is the
// time of one candidate list over that of one `area_entities_in_box` of the
// same box, timed in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/script_level.h"
#include "game/area/area_tree.h"
#include "game/cod2/use_candidates.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/script/load.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/bsp59.h"

namespace {

using namespace brov;

// Loads a room, links a grid of usable entities round the eye, then times two things in turn: a
// fixed number of bare area queries, and one candidate list per benchmark iteration. Both become
// seconds per call, and their quotient is the main counter. The candidate search asks for use
// records through a callback that reads a local map, so that map has to be filled before the
// timing starts. A room that fails to mount or load skips the benchmark.
void BM_UseCandidatesAgainstTheAreaQuery(benchmark::State& bench) {
    // Declared ahead of the files and the level, so it is destroyed after them.
    brov::testing::TempDir dir;
    auto files = tools::mount_bsp59_map(dir.path(), "pak0.pk3", "maps/mp/t1.bsp", tools::scene_box_room());
    if (!files) {
        bench.SkipWithError("the room does not mount");
        return;
    }
    std::optional<game::script::Level> level =
        brov::bench::load_script_level(*files, brov::bench::empty_dm_scripts(), 0);
    if (!level) {
        bench.SkipWithError("the room level does not load");
        return;
    }
    game::level::LevelState& state = *level->state;
    const math::Vec3 eye{0, 0, 60};
    std::map<std::uint64_t, game::cod2::EntityUseRecord> uses;
    for (int i = 0; i < 64; ++i) {
        game::script::ThrowawayCtx scratch(level->vm);
        const game::entity::EntityHandle h = *state.table().spawn_entity(scratch.ctx);
        // Entity 10 is column 2, row 1, so it is centred on (-30, -50). The grid runs from -70 to
        // 70 both ways, well inside the 192 units the query reaches.
        const float x = static_cast<float>(i % 8) * 20.0f - 70.0f;
        const float y = static_cast<float>(i / 8) * 20.0f - 70.0f;
        game::area::AreaLinkParams params;
        params.absmin = {x - 4, y - 4, 56};
        params.absmax = {x + 4, y + 4, 64};
        params.contents = game::cod2::USE_CANDIDATE_CONTENTS;
        game::area::area_link_entity(state.geometry.area_tree, h.number, params);
        uses[h.packed()] = game::cod2::EntityUseRecord{5, 0, 0, 0, true};
    }
    game::cod2::UseCandidateSources sources;
    // Holds the map by reference, so the map must outlive this source. A handle with no entry
    // gives nullopt rather than a default record.
    sources.use_record = [&uses](game::entity::EntityHandle h) -> std::optional<game::cod2::EntityUseRecord> {
        auto it = uses.find(h.packed());
        if (it == uses.end()) return std::nullopt;
        return it->second;
    };

    constexpr int PEER_RUNS = 5000;
    std::vector<std::uint32_t> found;
    const auto peer_start = std::chrono::steady_clock::now();
    for (int i = 0; i < PEER_RUNS; ++i) {
        // Clearing keeps the capacity, so later passes can reuse the storage of the first.
        found.clear();
        game::area::area_entities_in_box(
            state.geometry.area_tree, 0, {eye[0] - 192, eye[1] - 192, eye[2] - 96},
            {eye[0] + 192, eye[1] + 192, eye[2] + 96}, game::cod2::USE_CANDIDATE_CONTENTS, found);
        benchmark::DoNotOptimize(found.data());
    }
    const double peer =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - peer_start).count() / PEER_RUNS;

    double total = 0.0;
    std::size_t listed = 0;
    for (auto _ : bench) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<game::cod2::UseCandidate> list =
            game::cod2::use_candidates_cod2(*level, 0, eye, {-15, -15, 0}, {15, 15, 70}, {1, 0, 0}, sources);
        // Added up before the list goes out of scope, so the time covers building the list but not
        // freeing it.
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Overwritten on each pass, so the counter shows the length of the last list, not a sum.
        listed = list.size();
        benchmark::DoNotOptimize(list);
    }
    const double mine = total / static_cast<double>(bench.iterations());
    bench.counters["candidates/query"] = peer > 0.0 ? mine / peer : 0.0;
    bench.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_UseCandidatesAgainstTheAreaQuery)->Unit(benchmark::kMicrosecond);

}  // namespace
