// Walks synthetic CoD4 zones from their fastfiles, and inflates the same
// fastfile alone in the same run: a 64 MiB zone of raw files, string tables
// and alias lists, one shaped like ui_mp of 500 menus of 20 items each, and
// a map's material set (1,000 materials, 300 technique sets, 2,000 images
// of 64 KiB) walked with bulk data kept, as the map zone is.
// `inflated_MBps` is the walk's speed; `walk_over_inflate` how much the
// walk costs on top of the inflating it cannot avoid (1 would be free).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "cod4/walk.h"
#include "cod4/zone.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/fastfile_writer.h"

namespace {

constexpr std::size_t GROUPS = 1165;
constexpr std::size_t RAW_FILE_BYTES = 44 * 1024;

std::string text_of(std::size_t n, std::uint32_t& x) {
    static const char* const WORDS[] = {"level.", "self ", "thread ", "wait ", "0.05;",
                                        "\n",     "if(",   ") {",     "}",     "_"};
    std::string out;
    while (out.size() < n) {
        x = x * 1103515245 + 12345;
        out += WORDS[(x >> 16) % 10];
    }
    out.resize(n);
    return out;
}

std::vector<std::uint8_t> mixed_image() {
    brov::tools::ZoneImageWriter w({}, GROUPS * 3);
    std::uint32_t x = 7;
    std::vector<std::optional<std::string>> cells;
    for (int i = 0; i < 400; ++i) cells.push_back(fmt::format("c{}", i));
    std::vector<brov::tools::FfAlias> aliases(16);
    for (auto& a : aliases) {
        a.texts = {"alias", "sub", std::nullopt, std::nullopt};
        a.file = brov::tools::FfAlias::File::Streamed;
        a.streamed = {"sound", "file.wav"};
    }
    for (std::size_t g = 0; g < GROUPS; ++g) {
        w.entry(3 * g, 31, brov::tools::FF_INLINE);
        brov::tools::ff_raw_file(w, "maps/mp/f" + std::to_string(g) + ".gsc", text_of(RAW_FILE_BYTES, x));
        w.entry(3 * g + 1, 32, brov::tools::FF_INLINE);
        brov::tools::ff_string_table(w, "mp/t" + std::to_string(g) + ".csv", 20, 20, cells);
        w.entry(3 * g + 2, 7, brov::tools::FF_INLINE);
        brov::tools::ff_sound_alias_list(w, "list" + std::to_string(g), aliases);
    }
    return w.image();
}

struct Zone {
    brov::testing::TempDir dir;
    std::filesystem::path path;
    std::size_t inflated = 0;

    explicit Zone(const std::vector<std::uint8_t>& image) {
        inflated = image.size();
        path = dir / "zone/english/synthetic.ff";
        if (!brov::tools::write_file_bytes(path, brov::tools::fastfile_bytes(image))) std::abort();
    }
};

Zone& zone() {
    static Zone z(mixed_image());
    return z;
}

Zone& ui_zone() {
    static Zone z(brov::tools::ff_ui_mp_zone(500, 20).image());
    return z;
}

Zone& map_material_zone() {
    static Zone z(brov::tools::ff_map_material_zone(1000, 300, 2000, 64 * 1024).writer.image());
    return z;
}

double seconds_to_inflate(const Zone& z) {
    const auto start = std::chrono::steady_clock::now();
    auto header = brov::cod4::open_fastfile(z.path);
    if (!header) std::abort();
    auto end = brov::cod4::finish_zone_stream_srv(std::move(*header));
    if (!end) std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void walk_zone(benchmark::State& state, Zone& z, bool keep = false) {
    double inflate = 0;
    double walk = 0;
    for (auto _ : state) {
        state.PauseTiming();
        inflate += seconds_to_inflate(z);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        auto header = brov::cod4::open_fastfile(z.path);
        if (!header) std::abort();
        auto walked = brov::cod4::walk_zone_assets_srv(std::move(*header), keep);
        if (!walked) std::abort();
        benchmark::DoNotOptimize(walked->kept.raw_files.size());
        walk += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * z.inflated));
    state.counters["inflated_MBps"] = static_cast<double>(state.iterations() * z.inflated) / 1e6 / walk;
    state.counters["walk_over_inflate"] = walk / inflate;
}
void BM_WalkZone(benchmark::State& state) { walk_zone(state, zone()); }
BENCHMARK(BM_WalkZone)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WalkUiZone(benchmark::State& state) { walk_zone(state, ui_zone()); }
BENCHMARK(BM_WalkUiZone)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WalkMapMaterials(benchmark::State& state) { walk_zone(state, map_material_zone(), true); }
BENCHMARK(BM_WalkMapMaterials)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
