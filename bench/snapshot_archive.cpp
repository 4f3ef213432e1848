// The CoD1 snapshot archive over a world of 1,000 entities of which 10 move
// per frame: each frame builds fresh states for every entity, as the server
// side does, and archives them in a full ring of 1,200 entries. In the same
// run the same frames go through a ring that keeps every state it is given
// (no sharing); the counters give both rates, the bytes each entry holds in
// either ring and the ratios.
#include "game/cod1/snapshot_archive.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <time.h>

#include <cstdint>
#include <vector>

namespace {

using namespace brov::game::cod1;

// Bytes the heap holds in use, so a ring's share is measured, not estimated:
// what freeing the ring gives back. The benchmark runs on one thread, so
// every allocation is in the counted arenas.
std::int64_t heap_bytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

constexpr std::uint32_t ENTITIES = 1000;
constexpr std::uint32_t MOVING = 10;
constexpr std::size_t WORDS = 59;  // one per CoD1 entity row

struct World {
    std::vector<ArchivedState> states;
    ArchiveWords frame_part = ArchiveWords(16, 0);
    std::uint32_t frame = 0;
    std::int32_t server_time = 0;

    World() : states(ENTITIES, ArchivedState{ArchiveWords(WORDS, 0), 0}) {
        for (std::uint32_t i = 0; i < ENTITIES; ++i) states[i].words[0] = i;
    }

    // Moves the next 10 entities and builds the frame's entry from scratch.
    SnapshotArchiveEntry next_frame() {
        for (std::uint32_t k = 0; k < MOVING; ++k) ++states[(frame * MOVING + k) % ENTITIES].words[1];
        ++frame;
        server_time += 50;
        SnapshotArchiveEntry entry;
        for (std::uint32_t i = 0; i < ENTITIES; ++i) {
            entry.first_table.emplace_hint(entry.first_table.end(), i,
                                           ArchivedValue{std::make_shared<const ArchivedState>(states[i]), nullptr});
        }
        entry.frame_part = std::make_shared<const ArchiveWords>(frame_part);
        entry.server_time = server_time;
        return entry;
    }
};

void archive_shared(SnapshotArchiveCod1& archive, World& world) { archive_snapshot_entities(archive, world.next_frame()); }
void archive_copied(SnapshotArchiveCod1& archive, World& world) { push_archive_entry(archive, world.next_frame()); }

// The thread's CPU time, so that other work on a busy machine does not land
// on one ring and not the other.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Run {
    double seconds = 0;
    double bytes_per_entry = 0;
};

// Fills a ring, times `iterations` further frames, then measures what the
// full ring holds by freeing it.
template <typename Push>
Run run_ring(benchmark::State* state, std::int64_t iterations, Push push) {
    World world;
    SnapshotArchiveCod1 archive;
    for (std::size_t i = 0; i < ARCHIVE_CAPACITY; ++i) push(archive, world);
    Run run;
    const double start = thread_seconds();
    if (state) {
        for (auto _ : *state) {
            push(archive, world);
            benchmark::DoNotOptimize(archive.entries.back().get());
        }
    } else {
        for (std::int64_t i = 0; i < iterations; ++i) {
            push(archive, world);
            benchmark::DoNotOptimize(archive.entries.back().get());
        }
    }
    run.seconds = thread_seconds() - start;
    const std::size_t held = archive.entries.size();
    const std::int64_t before = heap_bytes();
    archive.entries.clear();
    archive.entries.shrink_to_fit();
    const std::int64_t freed = before - heap_bytes();
    run.bytes_per_entry = static_cast<double>(freed) / static_cast<double>(held);
    return run;
}

void BM_ArchiveSnapshot(benchmark::State& state) {
    const Run shared = run_ring(&state, 0, archive_shared);
    const std::int64_t iterations = static_cast<std::int64_t>(state.iterations());
    const Run copied = run_ring(nullptr, iterations, archive_copied);
    const auto per_second = [&](const Run& r) { return r.seconds > 0 ? static_cast<double>(iterations) / r.seconds : 0; };
    state.SetItemsProcessed(iterations);
    state.counters["pushes/s"] = per_second(shared);
    state.counters["copy_pushes/s"] = per_second(copied);
    state.counters["bytes/entry"] = shared.bytes_per_entry;
    state.counters["copy_bytes/entry"] = copied.bytes_per_entry;
    state.counters["copy_over_shared_bytes"] =
        shared.bytes_per_entry > 0 ? copied.bytes_per_entry / shared.bytes_per_entry : 0;
    state.counters["shared_over_copy_time"] = copied.seconds > 0 ? shared.seconds / copied.seconds : 0;
}
// Two full turns of the ring, the same frames for both rings.
BENCHMARK(BM_ArchiveSnapshot)->Iterations(2 * ARCHIVE_CAPACITY)->Unit(benchmark::kMicrosecond);

// The archive picks of a tick with 64 killcam views, each a different time
// back, over a full ring; the counter is their share of a 50 ms tick.
void BM_ArchivePicks64(benchmark::State& state) {
    SnapshotArchiveCod1 archive;
    archive.enabled = true;
    for (std::size_t k = 0; k < ARCHIVE_CAPACITY + 100; ++k) {
        SnapshotArchiveEntry entry;
        entry.server_time = static_cast<std::int32_t>(50 * k);
        push_archive_entry(archive, std::move(entry));
    }
    const double start = thread_seconds();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int32_t view = 0; view < 64; ++view) {
            const ArchiveFrameChoiceCod1 choice = choose_archive_frame_cod1(archive, 1000 + 997 * view);
            const SnapshotArchiveEntry* entry = archive_entry_cod1(archive, choice.frame);
            sum += choice.frame + (entry != nullptr ? entry->server_time : 0);
        }
        benchmark::DoNotOptimize(sum);
    }
    const double seconds = thread_seconds() - start;
    const auto ticks = static_cast<double>(state.iterations());
    state.counters["share_of_tick"] = ticks > 0 ? seconds / ticks / 0.050 : 0;
}
BENCHMARK(BM_ArchivePicks64);

}  // namespace
