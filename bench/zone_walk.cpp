// Walks synthetic CoD4 zones from their fastfiles, and inflates the same
// fastfile alone in the same run: a 64 MiB zone of raw files, string tables
// and alias lists, one shaped like ui_mp of 500 menus of 20 items each, and
// a map's material set (1,000 materials, 300 technique sets, 2,000 images
// of 64 KiB), a map's model set (2,000 models of 8 surfaces with 64 KiB
// of vertices each, sharing skeletons and rigid vertex lists, with twenty
// animations) and a map's clip map of 50,000 brushes (with their bsp, leaf
// brush trees and shared leaf brush lists) and a map's graphics world of
// 200,000 vertices and 20,000 surfaces (all naming one material), all
// walked with bulk data kept, as the map zone is.
// `inflated_MBps` is the walk's speed; `walk_over_inflate` how much the
// walk costs on top of the inflating it cannot avoid (1 would be free).
//
// Two rows compare two forms of one input in one run:
//   - `BM_ZoneStringAddresses`: 100,000 inline strings whose addresses lie
//     one bucket count apart (2357, a bucket count the string map passes
//     through while it fills; the largest whose multiples all fit a block)
//     against the same strings at consecutive addresses, then every string
//     found again by its address. `spaced_over_consecutive` near 1 says the
//     walker's keyed hash leaves a zone no way to crowd one bucket.
//   - `BM_MapZoneKeep`: a zone shaped like a map's (loaded sounds, effects
//     with sample arrays, raw files) walked with bulk data kept, as the map
//     zone load walks it, against the common zones' walk that drops it.
//     `keep_over_clear` is what keeping costs.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cod4/map_zone.h"
#include "cod4/walk.h"
#include "cod4/zone.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/clipmap_fixture.h"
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

Zone& map_model_zone() {
    static Zone z(brov::tools::ff_map_model_zone(2000, 8, 64 * 1024, 20).writer.image());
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

void BM_WalkMapModels(benchmark::State& state) { walk_zone(state, map_model_zone(), true); }
BENCHMARK(BM_WalkMapModels)->Unit(benchmark::kMillisecond)->Iterations(3);

Zone& clip_map_zone() {
    static Zone z([] {
        brov::tools::ZoneImageWriter w({}, 1);
        w.entry(0, 11, brov::tools::FF_INLINE);
        brov::tools::FfClipMap clip;
        clip.name = "maps/mp/mp_bench.d3dbsp";
        brov::tools::ff_clip_map(w, brov::tools::fixture_clip_field(50000, 0), clip);
        return w.image();
    }());
    return z;
}

void BM_WalkClipMapZone(benchmark::State& state) { walk_zone(state, clip_map_zone(), true); }
BENCHMARK(BM_WalkClipMapZone)->Unit(benchmark::kMillisecond)->Iterations(5);

Zone& gfx_world_zone() {
    static Zone z([] {
        brov::tools::ZoneImageWriter w({}, 1);
        w.entry(0, 16, brov::tools::FF_INLINE);
        brov::tools::FfGfxWorld world = brov::tools::ff_box_room_gfx_world();
        world.vertex_count = 200000;
        world.index_count = 3 * 20000 * 2;
        world.surfaces.resize(20000);
        world.dpvs_counts = {20000, 0, 0, 0};
        world.cells[0].tree[0].counts = {0, 20000, 0, 0, 0};
        brov::tools::ff_gfx_world(w, world);
        return w.image();
    }());
    return z;
}

void BM_WalkGfxWorldZone(benchmark::State& state) { walk_zone(state, gfx_world_zone(), true); }
BENCHMARK(BM_WalkGfxWorldZone)->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr std::uint32_t STRING_COUNT = 100000;
constexpr std::uint32_t BUCKET_SPACING = 2357;

// Reads the strings inline, each at `spacing` times its index in `Virtual`,
// then looks each up by its address.
double seconds_for_strings(std::uint32_t spacing) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < STRING_COUNT; ++i) {
        bytes.push_back(static_cast<std::uint8_t>('a' + i % 26));
        bytes.push_back(0);
    }
    auto stream = std::make_unique<brov::cod4::MemoryZoneStream>(std::move(bytes));
    stream->set_limit(std::uint64_t{STRING_COUNT} * 2);
    std::array<std::uint32_t, brov::cod4::ZONE_BLOCK_COUNT> sizes{};
    sizes[static_cast<std::size_t>(brov::cod4::ZoneBlock::Virtual)] = 0x0FFFFFFF;
    brov::cod4::ZoneWalker walker(std::move(stream), sizes, 0, false, {});
    const brov::cod4::PointerToken inline_token{brov::cod4::TokenKind::Inline, 0};
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < STRING_COUNT; ++i) {
        walker.position(brov::cod4::ZoneBlock::Virtual) = i * spacing;
        if (!brov::cod4::read_zone_string_srv(walker, inline_token)) std::abort();
    }
    std::size_t found = 0;
    for (std::uint32_t i = 0; i < STRING_COUNT; ++i) {
        const brov::cod4::PointerToken offset{brov::cod4::TokenKind::Offset,
                                              brov::cod4::packed_address(brov::cod4::ZoneBlock::Virtual, i * spacing)};
        auto text = brov::cod4::read_zone_string_srv(walker, offset);
        if (!text) std::abort();
        found += text->has_value() ? 1 : 0;
    }
    if (found != STRING_COUNT || !walker.missing.empty()) std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ZoneStringAddresses(benchmark::State& state) {
    double spaced = 0;
    double consecutive = 0;
    for (auto _ : state) {
        spaced += seconds_for_strings(BUCKET_SPACING);
        consecutive += seconds_for_strings(2);
    }
    state.counters["spaced_over_consecutive"] = spaced / consecutive;
    state.counters["spaced_ms"] = 1e3 * spaced / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ZoneStringAddresses)->Unit(benchmark::kMillisecond)->Iterations(5);

// A map-shaped zone: per group a loaded sound of 64 KiB of samples, an
// effect of four elements with sample arrays, and a raw file.
std::vector<std::uint8_t> map_shaped_image() {
    constexpr std::size_t MAP_GROUPS = 300;
    brov::tools::ZoneImageWriter w({}, MAP_GROUPS * 3);
    std::uint32_t x = 11;
    std::vector<std::uint8_t> samples(64 * 1024);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7);
    brov::tools::FfFxElement element;
    element.velocity_intervals = 15;
    element.visual_state_intervals = 31;
    const std::vector<brov::tools::FfFxElement> elements(4, element);
    for (std::size_t g = 0; g < MAP_GROUPS; ++g) {
        w.entry(3 * g, 9, brov::tools::FF_INLINE);
        brov::tools::ff_loaded_sound(w, "map/sound" + std::to_string(g), samples);
        w.entry(3 * g + 1, 25, brov::tools::FF_INLINE);
        brov::tools::ff_fx(w, "fx/map" + std::to_string(g), elements);
        w.entry(3 * g + 2, 31, brov::tools::FF_INLINE);
        brov::tools::ff_raw_file(w, "maps/mp/m" + std::to_string(g) + ".gsc", text_of(4096, x));
    }
    return w.image();
}

Zone& map_zone() {
    static Zone z(map_shaped_image());
    return z;
}

double seconds_to_walk(const Zone& z, bool keep) {
    const auto start = std::chrono::steady_clock::now();
    if (keep) {
        auto walked = brov::cod4::open_and_walk_map_zone(z.path, "mp_bench");
        if (!walked) std::abort();
        benchmark::DoNotOptimize(walked->kept.loaded_sounds.size());
    } else {
        auto header = brov::cod4::open_fastfile(z.path);
        if (!header) std::abort();
        auto walked = brov::cod4::walk_zone_assets_srv(std::move(*header), false);
        if (!walked) std::abort();
        benchmark::DoNotOptimize(walked->kept.loaded_sounds.size());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_MapZoneKeep(benchmark::State& state) {
    Zone& z = map_zone();
    double kept = 0;
    double clear = 0;
    for (auto _ : state) {
        kept += seconds_to_walk(z, true);
        clear += seconds_to_walk(z, false);
    }
    state.counters["keep_over_clear"] = kept / clear;
    state.counters["inflated_MBps"] = static_cast<double>(state.iterations() * z.inflated) / 1e6 / kept;
}
BENCHMARK(BM_MapZoneKeep)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
