// Full loads from memory of a synthetic 60-bone, three-LOD model of 20,000
// skinned vertices, in MB of input per second, and the bones-only load of
// the same model measured in the same run: "bones_vs_full" is the share of a
// full load's time that the bones-only load takes (well below 1, since it
// reads no surfaces). A CoD2 row loads a version 20 model of the same size
// (60 bones, three LODs, about 20,000 blended vertices) through the
// registered CoD2 format; its "v20_vs_v14" counter is its MB per second over
// the version 14 load's, both measured in that run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "cod2/model.h"
#include "fs/asset_source_testing.h"
#include "tools/fixtures/xmodel_v20_writer.h"
#include "tools/fixtures/xmodel_writer.h"
#include "world/xmodel_load.h"

namespace {

// Shared by both models, so the version 14 and version 20 rows compare skeletons of equal size.
constexpr int BONES = 60;
constexpr int LOD_VERTICES[3] = {12000, 5500, 2500};
// Divides every LOD's vertex count evenly, which the build loop relies on: it adds whole surfaces
// until the count is reached, so 12000, 5500 and 2500 give 24, 11 and 5 surfaces. A size that left
// a remainder would overshoot the total.
constexpr int SURFACE_VERTICES = 500;

struct Model {
    brov::fs::testing::MemorySource source;
    std::size_t bytes = 0;

    Model() {
        namespace t = brov::tools;
        t::XModelFixture m;
        m.name = "bench";
        m.parts.root_count = 1;
        m.parts.bones.push_back(t::bone_spec("tag_origin"));
        // The index (b - 1) / 2 is below b, so a bone refers only to one already pushed: bones 1
        // and 2 get 0, bone 59 gets 29. That maximum fits std::int8_t.
        for (int b = 1; b < BONES; ++b)
            m.parts.bones.push_back(t::bone_spec("bone" + std::to_string(b), static_cast<std::int8_t>((b - 1) / 2),
                                                 {1.0f, 0.5f, 0.25f}, {1000, -2000, 3000}));
        std::uint32_t x = 12345;
        // The fixed seed and unsigned arithmetic, which wraps modulo 2^32, give the same sequence
        // in every run, so separate runs load the same model.
        const auto next = [&x] { return x = x * 1103515245u + 12345u; };
        for (int lod = 0; lod < 3; ++lod) {
            m.xmodel.lods[lod].name = "bench_lod" + std::to_string(lod);
            t::XModelSurfsSpec surfs;
            for (int v0 = 0; v0 < LOD_VERTICES[lod]; v0 += SURFACE_VERTICES) {
                t::XModelSurfaceSpec s;
                std::vector<std::uint16_t> strip;
                for (std::uint16_t i = 0; i < 200; ++i) strip.push_back(static_cast<std::uint16_t>(next() % SURFACE_VERTICES));
                s.strips = {t::strip(strip)};
                for (int v = 0; v < SURFACE_VERTICES; ++v) {
                    t::XModelVertexSpec vertex;
                    vertex.bone = static_cast<std::uint16_t>(next() % BONES);
                    vertex.offset = {static_cast<float>(next() % 64), 1.0f, 2.0f};
                    // One vertex in three, 167 of a surface's 500, gets a second bone, and the
                    // weights 0.6 and 0.4 add up to 1. The two bones are drawn independently and
                    // may coincide.
                    if (v % 3 == 0) {
                        vertex.weight = 0.6f;
                        vertex.extra = {{static_cast<std::uint16_t>(next() % BONES), {0, 1, 0}, 0.4f}};
                    }
                    s.vertices.push_back(vertex);
                }
                surfs.surfaces.push_back(std::move(s));
                // One name per surface keeps the material list as long as the surface list.
                m.xmodel.lods[lod].materials.push_back("m");
            }
            m.surfs.push_back(std::move(surfs));
        }
        for (const t::ZipEntry& e : t::xmodel_entries(m)) {
            source.put(e.name, e.data);
            bytes += e.data.size();
        }
    }
};

Model& model() {
    // Built on the first call only, so reruns of a benchmark function reuse the same fixture.
    static Model m;
    return m;
}

// Returns the total of all rounds, not the mean. Callers divide totals taken with equal round
// counts, so the count cancels out.
double seconds_of(const auto& load, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) load();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_XModelFullLoad(benchmark::State& state) {
    Model& m = model();
    for (auto _ : state) {
        auto loaded = brov::world::read_via_asset_source(m.source, "bench");
        if (!loaded) state.SkipWithError(loaded.error().message().c_str());
        benchmark::DoNotOptimize(loaded);
        // Emptied after each load so the list cannot grow over the iterations.
        m.source.asked.clear();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.bytes));
    const auto full = [&] { (void)brov::world::read_via_asset_source(m.source, "bench"); };
    const auto bones = [&] { (void)brov::world::load_xmodel_bones(m.source, "bench"); };
    // Measured outside the timed loop: 0.1 s for the bones against 2 s for the full loads would
    // give 0.05.
    state.counters["bones_vs_full"] = seconds_of(bones, 20) / seconds_of(full, 20);
    m.source.asked.clear();
}
BENCHMARK(BM_XModelFullLoad)->Unit(benchmark::kMillisecond);

struct ModelV20 {
    brov::fs::testing::MemorySource source;
    std::size_t bytes = 0;

    ModelV20() {
        // The format has to be registered before the first load of "bench20", and the static
        // instance does so once.
        brov::cod2::register_model_format_cod2();
        // Three LODs of 6667 vertices make 20,001.
        const auto m = brov::tools::large_xmodel_v20("bench20", BONES, 3, 6667);
        for (const brov::tools::ZipEntry& e : brov::tools::xmodel_v20_entries(m)) {
            source.put(e.name, e.data);
            bytes += e.data.size();
        }
    }
};

void BM_XModelV20FullLoad(benchmark::State& state) {
    static ModelV20 m20;
    for (auto _ : state) {
        auto loaded = brov::world::read_via_asset_source(m20.source, "bench20");
        if (!loaded) state.SkipWithError(loaded.error().message().c_str());
        benchmark::DoNotOptimize(loaded);
        m20.source.asked.clear();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m20.bytes));
    // Builds the version 14 model here if the other benchmark has not run, still outside the timed
    // loop.
    Model& m14 = model();
    const auto v20 = [&] { (void)brov::world::read_via_asset_source(m20.source, "bench20"); };
    const auto v14 = [&] { (void)brov::world::read_via_asset_source(m14.source, "bench"); };
    // Both rates leave out the factor of 20 rounds, which cancels in the ratio below; 1 means
    // equal speed.
    const double rate20 = static_cast<double>(m20.bytes) / seconds_of(v20, 20);
    const double rate14 = static_cast<double>(m14.bytes) / seconds_of(v14, 20);
    state.counters["v20_vs_v14"] = rate20 / rate14;
    m20.source.asked.clear();
    m14.source.asked.clear();
}
BENCHMARK(BM_XModelV20FullLoad)->Unit(benchmark::kMillisecond);

}  // namespace
