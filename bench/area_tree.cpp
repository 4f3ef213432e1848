// The area tree's hot paths: box queries over 1,000 linked entities against a
// linear scan of the same rows in the same run, links and unlinks, and
// relinking a rotated brush model and a CoD4 client.
#include "game/area/area_tree.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "game/area/relink.h"
#include "game/host/game_host_testing.h"
#include "game/host_hooks/cod4_link_hooks_testing.h"
#include "game/host_hooks/game_host_hooks_testing.h"

namespace {

namespace area = brov::game::area;
using brov::math::Vec3;

// Entities take the numbers 0 to 999, which also index `tree.links` in the scan.
constexpr std::uint32_t LINKED = 1000;

// The far edge is at most 7900 + 64 = 7964, inside the tree's 8192 bound. Each box stands on z = 0
// and carries one of four contents bits. The draws go into named locals, which fixes their order
// for a given seed.
area::AreaLinkParams random_box(std::mt19937& rng) {
    std::uniform_real_distribution<float> pos(-7900.0f, 7900.0f);
    std::uniform_real_distribution<float> size(8.0f, 64.0f);
    area::AreaLinkParams p;
    const float x = pos(rng);
    const float y = pos(rng);
    const float s = size(rng);
    p.absmin = {x, y, 0};
    p.absmax = {x + s, y + s, s};
    p.contents = 1u << (rng() % 4);
    return p;
}

// Advances the caller's generator, so boxes drawn afterwards differ from the linked ones.
area::AreaTree linked_tree(std::mt19937& rng) {
    area::AreaTree tree = area::build_area_tree(-8192, -8192, 8192, 8192, area::AREA_ROW_COUNT);
    for (std::uint32_t n = 0; n < LINKED; ++n) area::area_link_entity(tree, n, random_box(rng));
    return tree;
}

void BM_BoxQuery(benchmark::State& state) {
    std::mt19937 rng(35);
    const area::AreaTree tree = linked_tree(rng);
    std::vector<area::AreaLinkParams> queries;
    for (int i = 0; i < 256; ++i) {
        area::AreaLinkParams q = random_box(rng);
        // Keeps the random corner but widens the box to 256 units a side; the furthest edge, 7900
        // + 256 = 8156, is still within the tree.
        q.absmax = {q.absmin[0] + 256, q.absmin[1] + 256, 256};
        queries.push_back(q);
    }
    // Matches the contents bits 1 and 2 out of 1, 2, 4 and 8, so about half of the rows can pass.
    constexpr std::uint32_t MASK = 3;
    std::vector<std::uint32_t> out;
    // Room for every row up front: `clear` keeps the capacity, so growing the vector costs neither
    // side time.
    out.reserve(LINKED);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const area::AreaLinkParams& q : queries) {
            out.clear();
            area::area_entities_in_box(tree, 0, q.absmin, q.absmax, MASK, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    const double tree_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // The peer: every row tested in turn.
    const auto peer_start = std::chrono::steady_clock::now();
    // Repeats the iteration count the tree loop ended with, so the two times cover equal work. It
    // runs after the state loop and stays out of the benchmark's own time.
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(state.iterations()); ++i) {
        for (const area::AreaLinkParams& q : queries) {
            out.clear();
            for (std::uint32_t n = 0; n < LINKED; ++n) {
                const area::AreaLink& row = tree.links[n];
                // Touching counts as overlap: a row ending at x = 100 meets a query starting at x
                // = 100.
                if ((row.contents & MASK) != 0 && row.absmin[0] <= q.absmax[0] && row.absmin[1] <= q.absmax[1] &&
                    row.absmin[2] <= q.absmax[2] && row.absmax[0] >= q.absmin[0] && row.absmax[1] >= q.absmin[1] &&
                    row.absmax[2] >= q.absmin[2]) {
                    out.push_back(n);
                }
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    const double peer_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - peer_start).count();
    const double count = static_cast<double>(state.iterations()) * static_cast<double>(queries.size());
    state.counters["queries_per_s"] = tree_seconds > 0 ? count / tree_seconds : 0;
    // Below 1 the tree is quicker; 0.1 means a tenth of the scan's time.
    state.counters["tree_over_scan"] = peer_seconds > 0 ? tree_seconds / peer_seconds : 0;
}
BENCHMARK(BM_BoxQuery);

void BM_LinkUnlink(benchmark::State& state) {
    std::mt19937 rng(36);
    area::AreaTree tree = linked_tree(rng);
    std::vector<area::AreaLinkParams> boxes;
    for (int i = 0; i < 1024; ++i) boxes.push_back(random_box(rng));
    std::size_t i = 0;
    for (auto _ : state) {
        // Entities cycle at 1000 and boxes at 1024, so a second pass gives entity 0 box 1000
        // instead of the one it had.
        const std::uint32_t n = static_cast<std::uint32_t>(i % LINKED);
        // `linked_tree` linked each of these numbers, so there is a link to remove, and linking
        // again at once keeps the tree at 1000 entities.
        area::area_unlink_entity(tree, n);
        area::area_link_entity(tree, n, boxes[i % boxes.size()]);
        ++i;
    }
    state.counters["link_unlink_pairs_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LinkUnlink);

// A CoD4 client's record and its weapon model's radius.
struct ClientHooks : brov::game::host::testing::Cod4LinkHooksTesting {
    double cod4_model_radius(brov::game::host::GameHost&, std::string_view) override { return 12.0; }
    std::optional<ClientLinkCod4> cod4_client_link(brov::game::host::GameHost&, brov::game::entity::EntityHandle) override {
        return ClientLinkCod4{false, "weapon"};
    }
};

void BM_Relink(benchmark::State& state) {
    const bool client = state.range(0) == 1;
    // Declared ahead of `host`, which holds a pointer to it, and so destroyed after it.
    ClientHooks cod4_links;
    brov::game::host::testing::GameHostHooksTesting hooks;
    brov::game::host::testing::HostFixture f(client ? brov::game::RULES_COD4 : brov::game::RULES_COD2);
    brov::game::host::GameHost host(f.host->rules(), brov::game::entity::testing::fixture_field_name_maps(),
                                    f.builtins, hooks);
    host.cod4_links = &cod4_links;
    std::mt19937 rng(37);
    // Puts the relinked entity among 1000 others instead of in an empty tree.
    host.geometry.area_tree = linked_tree(rng);
    const brov::game::entity::EntityHandle h =
        client ? *host.table().init_client_entity(f.ctx, 1, nullptr) : *host.table().spawn_entity(f.ctx);
    // A client keeps the state its initialisation gave it; the CoD2 entity is made a 32 × 32 × 72
    // brush model here.
    if (!client) {
        brov::game::entity::GameEntity* e = host.table().entity_by_handle(h.number, h.generation);
        e->shape = brov::game::entity::EntityShape::BrushModel;
        e->mins = {-16, -16, 0};
        e->maxs = {16, 16, 72};
        e->contents = 1;
    }
    std::uniform_real_distribution<float> pos(-7000.0f, 7000.0f);
    std::vector<area::EntityPlacement> places;
    // Drawn before the loop, so random numbers cost no measured time. The second angle runs from 0
    // to 255 degrees, so nearly all placements are off the axes, and ±7000 leaves the rotated box
    // well inside the tree.
    for (int i = 0; i < 256; ++i) places.push_back({{pos(rng), pos(rng), 0}, {0, static_cast<float>(i % 360), 0}});
    std::size_t i = 0;
    for (auto _ : state) {
        area::relink_entity(host, f.ctx, h.number, h.generation, places[i++ % places.size()]);
    }
    state.counters["relinks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// 0 relinks the CoD2 brush model, 1 the CoD4 client.
BENCHMARK(BM_Relink)->Arg(0)->Arg(1)->ArgName("cod4_client");

}  // namespace
