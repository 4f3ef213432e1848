// Capped reads of stored and deflated archive entries through the file set,
// on one thread and on every hardware thread at once. The opened archives
// are shared and read with positioned reads, so throughput should grow with
// the threads until the memory bus or the disk cache gives out.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cod1/archives.h"
#include "fs/file_set.h"
#include "fs/read.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"
#include "tools/fixtures/zip_writer.h"

namespace {

constexpr int ENTRIES = 32;
constexpr std::size_t ENTRY_BYTES = 1 << 20;

struct Install {
    brov::testing::TempDir dir;
    std::unique_ptr<brov::fs::FileSet> files;

    Install() {
        // Text that deflates to about a third, like scripts and configs.
        std::string data;
        std::uint32_t x = 12345;
        while (data.size() < ENTRY_BYTES) {
            x = x * 1103515245 + 12345;
            data += static_cast<char>('a' + (x >> 16) % 16);
            if ((x >> 8) % 9 == 0) data += "the quick brown fox ";
        }
        data.resize(ENTRY_BYTES);
        std::vector<brov::tools::ZipEntry> entries;
        for (int e = 0; e < ENTRIES; ++e) {
            entries.push_back({"stored/" + std::to_string(e) + ".bin", data, false});
            entries.push_back({"deflated/" + std::to_string(e) + ".bin", data, true});
        }
        if (!brov::tools::write_zip(dir / "main/pak0.pk3", entries)) std::abort();
        auto set = brov::cod1::mount_cod1(dir / "main", std::nullopt, false);
        if (!set) std::abort();
        files = std::move(*set);
    }
};

Install& install() {
    static Install i;
    return i;
}

void read_entries(benchmark::State& state, const char* kind) {
    Install& i = install();
    std::vector<std::string> paths;
    for (int e = 0; e < ENTRIES; ++e) paths.push_back(std::string(kind) + "/" + std::to_string(e) + ".bin");
    std::size_t n = static_cast<std::size_t>(state.thread_index());
    for (auto _ : state) {
        auto bytes = brov::fs::read_game_file_capped(*i.files, paths[n++ % paths.size()]);
        if (!bytes) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ENTRY_BYTES));
}

void BM_ReadStored(benchmark::State& state) { read_entries(state, "stored"); }
void BM_ReadDeflated(benchmark::State& state) { read_entries(state, "deflated"); }

BENCHMARK(BM_ReadStored)->Threads(1)->ThreadPerCpu()->UseRealTime();
BENCHMARK(BM_ReadDeflated)->Threads(1)->ThreadPerCpu()->UseRealTime();

}  // namespace
