// The touch pass of 64 players among 200 triggers and 100 items: one
// `touch_entity_triggers` per player against the bare `area_entities_in_box`
// query of the same 64 boxes. "pass/query" is the pass's time over the bare
// queries', measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/script_level.h"
#include "game/area/area_tree.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/script/load.h"
#include "game/script/touch.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/bsp59.h"

namespace {

using namespace brov;
namespace script = game::script;

constexpr std::uint32_t PLAYERS = 64;
// This bit is also set in the mask 0x405C0008 that the bare query passes. Keep the two overlapping
// when changing either, so that a contents filter can match the placed entities.
constexpr std::uint32_t CONTENTS = 0x40000000u;

const std::map<std::string, std::string>& level_scripts() {
    // The names have to agree with their users: dm's `main` calls into `_callbacksetup` by its
    // path, and `maps/mp/t1` matches the map mounted below. The map is built once and lives until
    // the program ends, so the returned reference stays valid.
    static const std::map<std::string, std::string> scripts = {
        {"maps/mp/gametypes/_callbacksetup", "SetupCallbacks() {}\nCodeCallback_StartGameType() {}\n"
                                             "CodeCallback_PlayerConnect() {}\n"},
        {"maps/mp/gametypes/dm", "main()\n{\n    maps\\mp\\gametypes\\_callbacksetup::SetupCallbacks();\n}\n"},
        {"maps/mp/t1", "main() {}\n"},
    };
    return scripts;
}

// A linked entity at `at` with a 32-unit box.
game::entity::EntityHandle place(script::Level& level, gsc::vm::ScriptCtx& ctx, const math::Vec3& at) {
    game::level::LevelState& state = *level.state;
    const game::entity::EntityHandle h = *state.table().spawn_entity(ctx);
    state.set_field_unchecked(ctx, h.number, h.generation, ctx.intern_exact("origin"), gsc::Value::vector(at));
    game::area::AreaLinkParams link;
    // The box is computed from `at`, not read back from the origin field, so both must be given
    // the same position. At (10, 20, 0) it runs from (-6, 4, 0) to (26, 36, 32).
    link.absmin = {at[0] - 16, at[1] - 16, at[2]};
    link.absmax = {at[0] + 16, at[1] + 16, at[2] + 32};
    link.contents = CONTENTS;
    game::area::area_link_entity(state.geometry.area_tree, h.number, link);
    return h;
}

void BM_TouchPassAgainstAreaQuery(benchmark::State& state) {
    // Declared before the mounted files and the level, so the directory is destroyed after them.
    brov::testing::TempDir dir;
    auto files = tools::mount_bsp59_map(dir.path(), "pak0.pk3", "maps/mp/t1.bsp", tools::scene_box_room());
    if (!files) {
        state.SkipWithError("the room does not mount");
        return;
    }
    std::optional<script::Level> level = bench::load_script_level(*files, level_scripts(), PLAYERS);
    if (!level) {
        state.SkipWithError("the level does not load");
        return;
    }
    game::level::LevelState& ls = *level->state;
    // The fixed seed repeats the same draws in each run. Triggers, items and players draw from one
    // generator in that order, so changing the number of triggers also moves every item and
    // player.
    std::mt19937 rng(59);
    std::uniform_real_distribution<float> pos(-200.0f, 200.0f);
    {
        script::ThrowawayCtx scratch(level->vm);
        for (int i = 0; i < 200; ++i) {
            const game::entity::EntityHandle h = place(*level, scratch.ctx, {pos(rng), pos(rng), 0});
            game::trigger::TriggerRecord r;
            // The shape is relative to the origin and matches the box that `place` links; the two
            // must be changed together.
            r.shape.mins = {-16, -16, 0};
            r.shape.maxs = {16, 16, 32};
            r.wait = 500;
            ls.triggers[h.packed()] = r;
            // Linked triggers fire on every touch, the most work a touch makes.
            ls.linking.linkto_enabled.insert(h.packed());
        }
        for (int i = 0; i < 100; ++i) {
            const game::entity::EntityHandle h = place(*level, scratch.ctx, {pos(rng), pos(rng), 0});
            // These entities get a default `KindState` and no entry in `ls.triggers`, but have the
            // same box and contents as the triggers.
            ls.table().get(h.number, h.generation)->kind_state = game::entity::KindState{};
        }
    }
    std::vector<math::Vec3> origins;
    for (std::uint32_t c = 0; c < PLAYERS; ++c) origins.push_back({pos(rng), pos(rng), 0});

    double pass_total = 0.0;
    double query_total = 0.0;
    std::vector<std::uint32_t> found;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (std::uint32_t c = 0; c < PLAYERS; ++c) script::touch_entity_triggers(*level, c, 0, origins[c]);
        pass_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Both lists are emptied between the two timed spans, so each pass starts with nothing
        // left from the one before and the clearing counts towards neither side.
        ls.script.pending_notifies.clear();
        ls.script.touches.clear();
        start = std::chrono::steady_clock::now();
        for (const math::Vec3& o : origins) {
            // Clearing keeps the vector's capacity, so later queries can reuse the room instead of
            // allocating again.
            found.clear();
            // The box reaches 40 units to each side and 52 up and down, so it overlaps a placed
            // entity whose centre is less than 56 units away in both x and y.
            game::area::area_entities_in_box(ls.geometry.area_tree, 0, {o[0] - 40, o[1] - 40, o[2] - 52},
                                             {o[0] + 40, o[1] + 40, o[2] + 52}, 0x405C0008u, found);
            benchmark::DoNotOptimize(found.data());
        }
        query_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["pass/query"] = query_total > 0.0 ? pass_total / query_total : 0.0;
    // One pass is one player's call, 64 per iteration: 10 iterations in 2 ms of pass time give
    // 320,000.
    state.counters["passes_per_s"] = pass_total > 0.0 ? static_cast<double>(state.iterations() * PLAYERS) / pass_total : 0.0;
}
BENCHMARK(BM_TouchPassAgainstAreaQuery);

}  // namespace
