// Mounting a synthetic install of 40 archives holding 20,000 entries in all,
// and resolving game paths over it: hits, alias hits and misses.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cod1/archives.h"
#include "fs/file_set.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"
#include "tools/fixtures/zip_writer.h"

namespace {

// All benchmarks here work on one install, written to a temporary directory on first use and
// shared from then on. The mount benchmark opens that directory anew in each iteration, while the
// resolve benchmarks mount it once outside the timed loop and run through a prepared list of keys.
// The keys must follow the naming scheme of the entries, or hits would turn into misses.
constexpr int ARCHIVES = 40;
constexpr int ENTRIES_PER_ARCHIVE = 500;

struct Install {
    brov::testing::TempDir dir;
    std::vector<std::string> hits, aliases, misses;

    Install() {
        for (int a = 0; a < ARCHIVES; ++a) {
            std::vector<brov::tools::ZipEntry> entries;
            for (int e = 0; e < ENTRIES_PER_ARCHIVE; ++e) {
                std::string name = "Maps/MP/a" + std::to_string(a) + "/" + (e % 10 == 0 ? "@" : "") + "File" +
                                   std::to_string(e) + ".gsc";
                entries.push_back({name, "x", false});
            }
            auto st = brov::tools::write_zip(dir / ("main/pak" + std::to_string(a) + ".pk3"), entries);
            if (!st) std::abort();
        }
        // The pairs of a and e first repeat after 1000 steps, so no key occurs twice. e ends in 0
        // just when i does, which gives 100 aliases, 900 hits and 1000 misses. For i = 10, a is 10
        // and e is 70: the entry Maps/MP/a10/@File70.gsc is asked for as maps/mp/a10/_file70.gsc,
        // in lower case and with _ for @.
        for (int i = 0; i < 1000; ++i) {
            int a = i % ARCHIVES, e = (i * 7) % ENTRIES_PER_ARCHIVE;
            std::string base = "maps/mp/a" + std::to_string(a) + "/";
            if (e % 10 == 0) {
                aliases.push_back(base + "_file" + std::to_string(e) + ".gsc");
            } else {
                hits.push_back(base + "file" + std::to_string(e) + ".gsc");
            }
            misses.push_back(base + "missing" + std::to_string(e) + ".gsc");
        }
    }
};

Install& install() {
    static Install i;
    return i;
}

void BM_Mount(benchmark::State& state) {
    Install& i = install();
    for (auto _ : state) {
        // The set is destroyed at the end of the loop body, so its teardown counts towards the
        // mount time.
        auto set = brov::cod1::mount_cod1(i.dir / "main", std::nullopt, false);
        if (!set) state.SkipWithError("mount failed");
        benchmark::DoNotOptimize(set);
    }
    state.SetLabel("ms per mount of 40 archives, 20000 entries");
}
BENCHMARK(BM_Mount)->Unit(benchmark::kMillisecond);

void resolve_all(benchmark::State& state, const std::vector<std::string>& keys) {
    auto set = brov::cod1::mount_cod1(install().dir / "main", std::nullopt, false);
    if (!set) {
        state.SkipWithError("mount failed");
        return;
    }
    std::size_t n = 0;
    for (auto _ : state) {
        for (const std::string& key : keys) benchmark::DoNotOptimize(brov::fs::pk3_resolve(**set, key));
        // Counts keys, not passes, so the rates of lists of different length can be compared.
        n += keys.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
}

void BM_ResolveHits(benchmark::State& state) { resolve_all(state, install().hits); }
void BM_ResolveAliasHits(benchmark::State& state) { resolve_all(state, install().aliases); }
void BM_ResolveMisses(benchmark::State& state) { resolve_all(state, install().misses); }
BENCHMARK(BM_ResolveHits);
BENCHMARK(BM_ResolveAliasHits);
BENCHMARK(BM_ResolveMisses);

}  // namespace
