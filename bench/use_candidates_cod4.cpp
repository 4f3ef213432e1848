// The CoD4 use hints of 64 players standing among 40 weapons on the ground
// and 10 turrets, against the CoD2 use candidates of the same 64 players
// among 50 usable entities at the same places: "hints_cod4/candidates_cod2"
// is the time of one round of `update_use_hints_cod4` (search, ranking,
// sight traces and the hint) over that of one round of
// `use_candidates_cod2` (the search alone), timed in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "bench/cod4_grid_players.h"
#include "bench/script_level.h"
#include "game/area/area_tree.h"
#include "game/cod2/use_candidates.h"
#include "game/cod4/playing_level_testing.h"
#include "game/cod4/use_key_hints.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/script/context.h"
#include "game/script/load.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/bsp59.h"

namespace {

using namespace brov;
namespace cod4g = brov::game::cod4;

// Builds two levels with things at the same places, one for each game, and times a round over all
// the players in each. The CoD2 side runs first, for a fixed number of rounds, and gives the
// divisor. The CoD4 side runs in the benchmark loop and leaves its result in the client records,
// which are read once the clock has stopped. Both grids, of things and of eyes, are computed from
// an index, so the two levels agree without sharing state. A failed setup ends the program.
constexpr std::uint32_t HINT_PLAYERS = 64;
constexpr int HINT_WEAPONS = 40;
constexpr int HINT_TURRETS = 10;

// Does not return, so a caller can dereference a result right after testing it.
[[noreturn]] void hint_bench_failed(const std::string& what) {
    std::fprintf(stderr, "use_candidates_cod4: %s\n", what.c_str());
    std::abort();
}

// Thing i of the 50 (the weapons first, then the turrets) stands between
// four players.
math::Vec3 thing_position(int i) {
    // The 34 is the first player place, 20, plus half the 28 unit spacing. Thing 10 is column 2,
    // row 1, so it lies at (90, 62, 24).
    return {static_cast<float>(i % 8) * 28.0f + 34.0f, static_cast<float>(i / 8) * 28.0f + 34.0f, 24.0f};
}

void link_usable(game::level::LevelState& state, std::uint32_t number, const math::Vec3& at) {
    game::area::AreaLinkParams params;
    params.absmin = {at[0] - 4, at[1] - 4, at[2] - 4};
    params.absmax = {at[0] + 4, at[1] + 4, at[2] + 4};
    params.contents = game::cod2::USE_CANDIDATE_CONTENTS;
    game::area::area_link_entity(state.geometry.area_tree, number, params);
}

std::unique_ptr<cod4g::testing::PlayingLevelCod4> hint_level_cod4() {
    auto made =
        cod4g::testing::make_playing_level_cod4(brov::bench::GRID_PLAYER_CALLBACKS_COD4, HINT_PLAYERS, 20, 3);
    if (!made) hint_bench_failed(made.error().joined());
    game::script::Level& level = *(*made)->level;
    game::level::LevelState& state = *level.state;
    // A reference into the level's own state, so the items pushed below land in the level that is
    // returned.
    cod4g::HostState& cod4 = cod4g::cod4_host_state(state);
    // The spawn leaves the health to the scripts; these players live.
    for (std::uint32_t c = 0; c < HINT_PLAYERS; ++c) state.clients.records.at(c).health = 100;
    for (int i = 0; i < HINT_WEAPONS + HINT_TURRETS; ++i) {
        game::script::ThrowawayCtx scratch(level.vm);
        const game::entity::EntityHandle h = *state.table().spawn_entity(scratch.ctx);
        const math::Vec3 at = thing_position(i);
        game::script::write_origin_angles_closure(level.vm, state, h, at, {});
        // Things 0 to 39 become item records and leave the loop body here. Only 40 to 49 go on to
        // be linked into the area tree by this function and to get a turret record.
        if (i < HINT_WEAPONS) {
            cod4g::ItemRecordCod4 item;
            item.entity = h;
            item.weapon = 1;
            item.first_position = at;
            item.second_position = at;
            cod4.items.push_back(item);
            continue;
        }
        link_usable(state, h.number, at);
        game::TurretRecord& gun = state.linking.turrets[h];
        gun.weapon_name = std::string(cod4g::DEFAULT_WEAPON_COD4);
        // A span of 360 degrees, so the yaw limits shut out no direction.
        gun.yaw_limits = {-180.0f, 180.0f};
    }
    // Moves only the owning pointer out of the result. The level itself stays where it is in
    // memory.
    return std::move(*made);
}

math::Vec3 player_eye(std::uint32_t n) {
    // Player 10 is column 2, row 1, with the eye at (76, 48, 76). Only the CoD2 search is handed
    // this point; the CoD4 update gets just the level and the client number.
    return {static_cast<float>(n % 8) * 28.0f + 20.0f, static_cast<float>(n / 8) * 28.0f + 20.0f, 76.0f};
}

void BM_UseHintsCod4AgainstCod2Candidates(benchmark::State& bench) {
    log::init("error", "never");
    std::unique_ptr<cod4g::testing::PlayingLevelCod4> cod4_level = hint_level_cod4();

    brov::testing::TempDir dir;
    auto files = tools::mount_bsp59_map(dir.path(), "pak0.pk3", "maps/mp/t1.bsp", tools::scene_box_room());
    if (!files) hint_bench_failed("the CoD2 room does not mount");
    std::optional<game::script::Level> cod2_level =
        brov::bench::load_script_level(*files, brov::bench::empty_dm_scripts(), 0);
    if (!cod2_level) hint_bench_failed("the CoD2 room level does not load");
    game::level::LevelState& cod2_state = *cod2_level->state;
    std::map<std::uint64_t, game::cod2::EntityUseRecord> uses;
    // All 50 are linked the same way here and share one kind of use record, with no split into
    // weapons and turrets.
    for (int i = 0; i < HINT_WEAPONS + HINT_TURRETS; ++i) {
        game::script::ThrowawayCtx scratch(cod2_level->vm);
        const game::entity::EntityHandle h = *cod2_state.table().spawn_entity(scratch.ctx);
        link_usable(cod2_state, h.number, thing_position(i));
        uses[h.packed()] = game::cod2::EntityUseRecord{5, 0, 0, 0, true};
    }
    game::cod2::UseCandidateSources sources;
    // Captures the map by reference and copies the record out; an unknown handle gives nullopt.
    sources.use_record = [&uses](game::entity::EntityHandle h) -> std::optional<game::cod2::EntityUseRecord> {
        auto it = uses.find(h.packed());
        if (it == uses.end()) return std::nullopt;
        return it->second;
    };

    constexpr int PEER_ROUNDS = 200;
    std::size_t peer_listed = 0;
    const auto peer_start = std::chrono::steady_clock::now();
    for (int r = 0; r < PEER_ROUNDS; ++r) {
        for (std::uint32_t c = 0; c < HINT_PLAYERS; ++c) {
            std::vector<game::cod2::UseCandidate> list = game::cod2::use_candidates_cod2(
                *cod2_level, c, player_eye(c), {-15, -15, 0}, {15, 15, 70}, {1, 0, 0}, sources);
            peer_listed += list.size();
            benchmark::DoNotOptimize(list);
        }
    }
    // Divided by the rounds, not the calls, so this is the time of 64 searches, to match one
    // benchmark iteration below.
    const double peer =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - peer_start).count() / PEER_ROUNDS;

    game::script::Level& level = *cod4_level->level;
    std::size_t hinted = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : bench) {
        // One iteration is a full round of 64 players. The call's result is not used here, since
        // what matters is what it leaves in the client's record.
        for (std::uint32_t c = 0; c < HINT_PLAYERS; ++c) cod4g::update_use_hints_cod4(level, c);
    }
    const double mine = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                        static_cast<double>(bench.iterations());
    cod4g::HostState& cod4 = cod4g::cod4_host_state(*level.state);
    for (std::uint32_t c = 0; c < HINT_PLAYERS; ++c) {
        // Reads what the last round left behind: a player counts as hinted when the cursorHint
        // slot is not zero. Done after the clock reading, so the slot lookup by name is not timed.
        if (cod4.client_records[c].player->ps[cod4g::ps_slot_cod4("cursorHint")] != 0) ++hinted;
    }
    bench.counters["hints_cod4/candidates_cod2"] = peer > 0.0 ? mine / peer : 0.0;
    bench.counters["hinted_players"] = static_cast<double>(hinted);
    // The sum covers 200 rounds of 64 players, 12,800 lists, so a total of 64,000 would show as 5
    // per player.
    bench.counters["cod2_listed_per_player"] =
        static_cast<double>(peer_listed) / static_cast<double>(PEER_ROUNDS * HINT_PLAYERS);
}
BENCHMARK(BM_UseHintsCod4AgainstCod2Candidates)->Unit(benchmark::kMicrosecond);

}  // namespace
