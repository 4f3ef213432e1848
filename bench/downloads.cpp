// In-band download speed: the CoD1 download step sending a 1 MiB mounted
// archive block by block (each block acknowledged at once), against `pread`
// of the same 2,048-byte blocks from the same file in the same run;
// `step_over_pread` is their ratio.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/downloads.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"

namespace {

namespace en = brov::engine;

// Sends a generated archive through the download step once per iteration, then reads the same file
// directly for the same number of iterations. Each phase has its own clock, and the totals cover
// equal block counts, so their quotient needs no scaling. The file sits in a temporary directory
// that must outlive both phases.
constexpr std::size_t FILE_BYTES = 1 << 20;
// The file is a whole number of blocks, 1048576 / 2048 = 512, and the extra one is the empty block
// that ends the download, giving 513. A file size that is not a multiple would make the last block
// a partial one.
constexpr std::uint32_t BLOCKS = FILE_BYTES / en::DOWNLOAD_BLOCK_BYTES + 1;

void BM_DownloadBlocks(benchmark::State& state) {
    brov::testing::TempDir dir;
    std::vector<std::uint8_t> bytes(FILE_BYTES);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
    const auto path = dir / "main/z_bench.pk3";
    if (!brov::tools::write_fixture_bytes(path, bytes)) std::abort();
    std::vector<brov::fs::PakArchive> archives(1);
    archives[0].path = path;
    // The directory and base name together form the name requested below, which carries no
    // extension.
    archives[0].dir_name = "main";
    archives[0].base_name = "z_bench";
    const en::Cod1DownloadFileSource source = [&](std::string_view name) {
        return en::open_download_cod1(name, true, false, archives);
    };

    std::int64_t blocks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // A fresh record per iteration restarts the download at block 0; a used one would already
        // be at its end.
        en::Cod1Download record{"main/z_bench", std::nullopt, false};
        en::WwwFlags www;
        std::int32_t now = 0;
        brov::net::MsgBuf msg;
        for (std::uint32_t block = 0; block < BLOCKS; ++block) {
            msg.bytes.clear();
            // A false result aborts the run, since a missing block would make the timing
            // meaningless.
            if (!en::client_download_cod1(record, msg, now, 1, source, std::nullopt, false, www)) std::abort();
            benchmark::DoNotOptimize(msg.bytes.data());
            // Block n is acknowledged before block n + 1 is requested, so there is never more than
            // one block waiting for its acknowledgement.
            en::download_ack_block_cod1(record, block, now);
            ++blocks;
        }
    }
    const double step = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    std::vector<std::uint8_t> block(en::DOWNLOAD_BLOCK_BYTES);
    const auto iterations = static_cast<std::int64_t>(state.iterations());
    const auto pread_start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < iterations; ++i) {
        for (std::uint32_t b = 0; b < BLOCKS; ++b) {
            std::uint64_t offset = std::uint64_t{b} * en::DOWNLOAD_BLOCK_BYTES;
            // Block 512 starts at the end of the file, so its length is 0 and no read is made,
            // matching the empty block of the download.
            std::size_t length = offset >= FILE_BYTES ? 0 : en::DOWNLOAD_BLOCK_BYTES;
            if (length > 0 && ::pread(fd, block.data(), length, static_cast<off_t>(offset)) < 0) std::abort();
            benchmark::DoNotOptimize(block.data());
        }
    }
    const double plain = std::chrono::duration<double>(std::chrono::steady_clock::now() - pread_start).count();
    ::close(fd);
    // The count includes the empty end block, so each iteration adds 513.
    state.counters["blocks_per_s"] = step > 0 ? static_cast<double>(blocks) / step : 0;
    state.counters["step_over_pread"] = plain > 0 ? step / plain : 0;
    // Only file contents count here: 1 MiB per iteration, without message overhead.
    state.SetBytesProcessed(iterations * static_cast<std::int64_t>(FILE_BYTES));
}

}  // namespace

BENCHMARK(BM_DownloadBlocks);
