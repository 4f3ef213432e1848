// The heap's register of entities that scripts have held
// (`Heap::register_entity_ref`), as a served frame drives it: a level's
// 300 entities already registered, then each frame the 64 players'
// handles registered eight times over (receivers of woken threads, entity
// values of notifies and field reads), with the caches emptied between two
// frames as the process's other work empties them. Reported per frame, and
// against the peer of the same frame run through the set's own insert
// ("vs_set_insert", the register's time over the peer's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gsc/heap.h"

namespace {

using brov::gsc::EntId;
using brov::gsc::Heap;

constexpr std::uint32_t LEVEL_ENTITIES = 300;
constexpr std::uint32_t PLAYERS = 64;
constexpr int REPEATS = 8;

// Out of the data caches: a pass over 8 MB.
void evict(std::vector<std::uint64_t>& room) {
    for (std::size_t i = 0; i < room.size(); i += 8) room[i] += 1;
    benchmark::DoNotOptimize(room.data());
}

std::vector<EntId> frame_ids() {
    std::vector<EntId> ids;
    for (int r = 0; r < REPEATS; ++r) {
        for (std::uint32_t p = 0; p < PLAYERS; ++p) ids.push_back(EntId{p, 3});
    }
    return ids;
}

// Seconds per frame of `reg` over the frame's handles, caches emptied
// before each frame; `state` drives the frames.
template <typename Register>
double seconds_per_frame(benchmark::State& state, Register reg) {
    Heap heap;
    for (std::uint32_t n = 0; n < LEVEL_ENTITIES; ++n) reg(heap, EntId{n + 64, 1});
    for (std::uint32_t p = 0; p < PLAYERS; ++p) reg(heap, EntId{p, 3});
    const std::vector<EntId> ids = frame_ids();
    std::vector<std::uint64_t> room(std::size_t{1} << 20);
    std::chrono::steady_clock::duration spent{};
    std::int64_t frames = 0;
    for (auto _ : state) {
        evict(room);
        const auto start = std::chrono::steady_clock::now();
        for (const EntId& id : ids) reg(heap, id);
        spent += std::chrono::steady_clock::now() - start;
        ++frames;
        benchmark::DoNotOptimize(heap.entity_refs.size());
    }
    return std::chrono::duration<double>(spent).count() / static_cast<double>(frames);
}

void register_ref(Heap& heap, EntId id) { heap.register_entity_ref(id.number, id.generation); }
void insert_ref(Heap& heap, EntId id) { heap.entity_refs.insert(id); }

// The frames of the register drive the benchmark; the peer's as many
// frames follow, outside the driven loop, for the ratio.
void BM_RegisterEntityRefsFrame(benchmark::State& state) {
    const double registered = seconds_per_frame(state, register_ref);
    Heap heap;
    for (std::uint32_t n = 0; n < LEVEL_ENTITIES; ++n) insert_ref(heap, EntId{n + 64, 1});
    for (std::uint32_t p = 0; p < PLAYERS; ++p) insert_ref(heap, EntId{p, 3});
    const std::vector<EntId> ids = frame_ids();
    std::vector<std::uint64_t> room(std::size_t{1} << 20);
    std::chrono::steady_clock::duration spent{};
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        evict(room);
        const auto start = std::chrono::steady_clock::now();
        for (const EntId& id : ids) insert_ref(heap, id);
        spent += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(heap.entity_refs.size());
    }
    const double peer = std::chrono::duration<double>(spent).count() / static_cast<double>(state.iterations());
    state.counters["ns_per_frame"] = registered * 1e9;
    state.counters["peer_ns_per_frame"] = peer * 1e9;
    state.counters["vs_set_insert"] = peer > 0 ? registered / peer : 0;
}
BENCHMARK(BM_RegisterEntityRefsFrame)->Iterations(2000);

}  // namespace
