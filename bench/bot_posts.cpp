// The bots' guard posts on a 100 × 100 lattice of 10,000 nodes: the area
// posts (`collect_area_posts`) and the approach posts
// (`collect_post_candidates`) of one objective built afresh (a new graph
// identity empties the caches every time) against the cache hit for the same
// area, in the same run (`miss_over_hit`); and one `choose_post` of 16 bots
// over 48 posts as a share of the 50 ms tick (`share_of_tick`). The sight
// test is a cheap stand-in for the drivers' point trace, so the misses
// measure the graph work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "bots/posts/posts_approach.h"
#include "bots/posts/posts_area.h"
#include "bots/posts/posts_assign.h"
#include "nav/graph_testing.h"

namespace {

using namespace brov;
using Clock = std::chrono::steady_clock;

// Blocked when the line's midpoint falls in every third lattice column.
const auto bench_post_line = [](const math::Vec3& from, const math::Vec3& to) {
    const auto column = static_cast<std::int64_t>(std::floor((from[0] + to[0]) / 96.0f));
    return column % 3 != 0;
};

struct PostBenchScene {
    nav::NavGraph graph = nav::testing::lattice_graph(100, 100, 48.0f);
    bots::posts::Cylinder area{{2400, 2400, 0}, 300, 100, {2400, 2400, 0}};
    bots::posts::Ring approach{{2400, 2400, 0}, 0, 300};
};

template <typename Collect>
void run_miss_against_hit(benchmark::State& state, Collect&& collect) {
    const PostBenchScene scene;
    bots::posts::GuardPostState posts;
    std::uint64_t identity = 0;
    double miss = 0;
    double hit = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        found += collect(posts, ++identity, scene);
        miss += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(collect(posts, identity, scene));
        hit += std::chrono::duration<double>(Clock::now() - start).count() / 100;
    }
    state.counters["nodes"] = static_cast<double>(scene.graph.positions.size());
    state.counters["posts"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    state.counters["miss_over_hit"] = hit > 0 ? miss / hit : 0;
}

void BM_BotAreaPostsMissAgainstHit(benchmark::State& state) {
    run_miss_against_hit(state, [](bots::posts::GuardPostState& posts, std::uint64_t identity,
                                   const PostBenchScene& scene) {
        return bots::posts::collect_area_posts(posts, identity, scene.graph, bench_post_line, scene.area)
            ->posts.size();
    });
}
BENCHMARK(BM_BotAreaPostsMissAgainstHit)->UseRealTime();

void BM_BotApproachPostsMissAgainstHit(benchmark::State& state) {
    run_miss_against_hit(state, [](bots::posts::GuardPostState& posts, std::uint64_t identity,
                                   const PostBenchScene& scene) {
        return bots::posts::collect_post_candidates(posts, identity, scene.graph, bench_post_line, scene.approach,
                                                    bots::posts::STANDARD_APPROACH)
            ->size();
    });
}
BENCHMARK(BM_BotApproachPostsMissAgainstHit)->UseRealTime();

void BM_BotChoosePostSixteenBots(benchmark::State& state) {
    std::vector<bots::posts::PostCandidate> candidates;
    for (int i = 0; i < 48; ++i) {
        const float x = static_cast<float>(i % 8) * 96.0f;
        const float y = static_cast<float>(i / 8) * 96.0f;
        candidates.push_back({{x, y, 0}, static_cast<float>(i % 5) * 0.2f, {x, y + 400, 0},
                              static_cast<std::uint8_t>(i % 8), i % 2 == 0});
    }
    std::vector<bots::posts::PostBot> bots_list;
    for (std::uint64_t k = 0; k < 16; ++k) {
        bots_list.push_back({k, {static_cast<float>(k) * 40.0f, -200.0f, 0}});
    }
    const bots::posts::ObjectiveKey task{{1, 2, 3, 4, 5, 6, 7, 8}, 9, 0};
    const auto never = [](std::uint64_t, const math::Vec3&) { return false; };
    double seconds = 0;
    std::size_t given = 0;
    for (auto _ : state) {
        std::map<std::uint64_t, bots::posts::GuardPostMemory> memory;
        const auto start = Clock::now();
        const auto out = bots::posts::choose_post(candidates, bots::posts::APPROACH_PICK, task, bots_list, memory,
                                                  1000, 3, never);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        given += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["assigned"] = static_cast<double>(given) / iterations;
    state.counters["share_of_tick"] = seconds / iterations / 0.050;
}
BENCHMARK(BM_BotChoosePostSixteenBots)->UseRealTime();

}  // namespace
