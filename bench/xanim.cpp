// Anim file reading, timing facts, track sampling and the shared anim cache.
// Each figure is set against a peer measured in the same run: the reader
// against memcpy of the same bytes, the header timing against the whole
// read, the slerp against the lerp branch, the cache's hits on every thread
// against one thread, the CoD4 sampler against the shared track sampler over
// the same clip, and the CoD4 player anim set's load against decoding its
// anims alone.
#include "world/xanim.h"
#include "world/xanim_load.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cod4/walk.h"
#include "cod4/xanimcalc.h"
#include "fs/asset_source_testing.h"
#include "game/cod4/anim.h"
#include "tools/fixtures/xanim_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Times the reads first, then as many copies of the same bytes, so read_over_memcpy doesn't depend
// on the iteration count. Freeing each anim falls inside the read time.
void BM_ReadXAnim(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = brov::tools::write_xanim_bytes(brov::tools::simple_xanim(300, 30, 60, false));
    const auto start = Clock::now();
    for (auto _ : state) {
        auto anim = brov::world::read_xanim("bench", bytes);
        benchmark::DoNotOptimize(anim);
    }
    const double read_seconds = seconds_since(start);
    std::vector<std::uint8_t> dst(bytes.size());
    const auto iterations = static_cast<std::int64_t>(state.iterations());
    const auto copy_start = Clock::now();
    for (std::int64_t i = 0; i < iterations; ++i) {
        // Nothing reads dst, so the compiler could drop the copies. Exposing the source here and
        // clobbering memory afterwards makes every round do its work.
        benchmark::DoNotOptimize(bytes.data());
        std::memcpy(dst.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    const double copy_seconds = seconds_since(copy_start);
    const double total = static_cast<double>(bytes.size()) * static_cast<double>(iterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    state.counters["read_MB/s"] = read_seconds > 0 ? total / read_seconds / 1e6 : 0;
    state.counters["memcpy_MB/s"] = copy_seconds > 0 ? total / copy_seconds / 1e6 : 0;
    state.counters["read_over_memcpy"] = copy_seconds > 0 ? read_seconds / copy_seconds : 0;
}
BENCHMARK(BM_ReadXAnim);

// A track of two keys, at frames 0 and 100, turning about z from the identity by twice half_angle:
// 0.4 gives 0.8 radian, about 46 degrees. The translation keys don't depend on the argument, so
// two such tracks differ in cost by their rotation alone.
brov::world::XAnimPart two_keys(float half_angle) {
    brov::world::XAnimPart part;
    part.rot_keys = {{0, {0.0f, 0.0f, 0.0f, 1.0f}}, {100, {0.0f, 0.0f, std::sin(half_angle), std::cos(half_angle)}}};
    part.trans_keys = {{0, {0, 0, 0}}, {100, {10, 20, 30}}};
    return part;
}

// Seconds taken by calls 0 to calls - 1 of f. The index is passed so that f can vary its input;
// the loop's own cost is included.
template <typename F>
double time_calls(std::int64_t calls, F&& f) {
    const auto start = Clock::now();
    for (std::int64_t i = 0; i < calls; ++i) f(i);
    return seconds_since(start);
}

// The timing facts read from the header and the root delta track alone
// (what a level load asks of every mantle and anim-tree animation), against
// the whole read of the same file.
void BM_XAnimInfo(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes =
        brov::tools::write_xanim_bytes(brov::tools::simple_xanim(300, 30, 60, false, 2.0f));
    const auto start = Clock::now();
    for (auto _ : state) {
        auto info = brov::world::xanim_info_from_bytes("bench", bytes);
        benchmark::DoNotOptimize(info);
    }
    const double info_seconds = seconds_since(start);
    const auto iterations = static_cast<std::int64_t>(state.iterations());
    // The whole read is timed here again and not taken from BM_ReadXAnim, because this file is
    // made with one more argument.
    const double read_seconds = time_calls(iterations, [&](std::int64_t) {
        auto anim = brov::world::read_xanim("bench", bytes);
        benchmark::DoNotOptimize(anim);
    });
    const double n = static_cast<double>(iterations);
    state.counters["info_per_s"] = info_seconds > 0 ? n / info_seconds : 0;
    state.counters["read_per_s"] = read_seconds > 0 ? n / read_seconds : 0;
    state.counters["info_over_read"] = read_seconds > 0 ? info_seconds / read_seconds : 0;
}

BENCHMARK(BM_XAnimInfo);

void BM_SampleTrack(benchmark::State& state) {
    // A quarter turn takes the slerp; a hair's turn the lerp.
    const brov::world::XAnimPart slerp = two_keys(0.4f);
    // At this angle the cosine rounds to exactly 1.0f, so the two rotation keys are as good as
    // parallel.
    const brov::world::XAnimPart lerp = two_keys(1e-5f);
    constexpr std::int64_t CALLS = 1000;
    // The returned closure holds the track by reference, so the track has to outlive it; both
    // tracks are locals of this function.
    auto run = [](const brov::world::XAnimPart& p) {
        return [&p](std::int64_t i) {
            // Times run from 0.5 to 98.5 and then repeat, so a sample falls strictly between the
            // two keys and never on one.
            auto s = brov::world::sample_xanim_track(p, 0.5f + static_cast<float>(i % 99));
            benchmark::DoNotOptimize(s);
        };
    };
    double slerp_seconds = 0, lerp_seconds = 0;
    for (auto _ : state) {
        slerp_seconds += time_calls(CALLS, run(slerp));
        lerp_seconds += time_calls(CALLS, run(lerp));
    }
    const double calls = static_cast<double>(CALLS) * static_cast<double>(state.iterations());
    state.counters["slerp_ns"] = slerp_seconds / calls * 1e9;
    state.counters["lerp_ns"] = lerp_seconds / calls * 1e9;
    state.counters["slerp_over_lerp"] = lerp_seconds > 0 ? slerp_seconds / lerp_seconds : 0;
}
BENCHMARK(BM_SampleTrack);

void BM_CacheHits(benchmark::State& state) {
    brov::fs::testing::MemorySource source;
    std::vector<std::string> names;
    for (int i = 0; i < 32; ++i) {
        names.push_back("pb_anim_" + std::to_string(i));
        // Files are stored under "xanim/" while the cache is asked for the bare name.
        source.put("xanim/" + names.back(), brov::tools::write_xanim(brov::tools::simple_xanim(10, 30, 2, true)));
    }
    brov::world::XAnimCache cache;
    // Loads each name once before any timing, so the loops below measure hits and not decoding.
    for (const auto& n : names) benchmark::DoNotOptimize(brov::world::load_xanim_cached(cache, source, n));
    // At least two threads and at most eight. hardware_concurrency may return 0 when the count is
    // unknown, which gives two; 16 gives eight.
    const unsigned threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    constexpr int HITS = 20000;
    // One thread's work. Thread t starts at name t, so threads begin on different names, yet all
    // of them go through the one cache.
    auto hits = [&](int offset) {
        for (int i = 0; i < HITS; ++i) {
            auto anim = brov::world::load_xanim_cached(cache, source, names[static_cast<std::size_t>(i + offset) % 32]);
            benchmark::DoNotOptimize(anim);
        }
    };
    double all_seconds = 0, one_seconds = 0;
    for (auto _ : state) {
        // This stretch includes starting and joining the threads, which the single-threaded run
        // below doesn't pay for.
        auto start = Clock::now();
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(hits, static_cast<int>(t));
        for (auto& t : pool) t.join();
        all_seconds += seconds_since(start);
        start = Clock::now();
        hits(0);
        one_seconds += seconds_since(start);
    }
    // Hits made by one thread over all iterations; the figure for all threads multiplies it by
    // their number.
    const double n = static_cast<double>(state.iterations()) * HITS;
    state.counters["threads"] = threads;
    state.counters["all_threads_hits/s"] = all_seconds > 0 ? n * threads / all_seconds : 0;
    state.counters["one_thread_hits/s"] = one_seconds > 0 ? n / one_seconds : 0;
    // A ratio of throughputs, not of times. Eight threads that finish in the time one needs alone
    // give 8; if they had to take turns, it would be near 1.
    state.counters["all_over_one"] = all_seconds > 0 && one_seconds > 0 ? (n * threads / all_seconds) / (n / one_seconds) : 0;
}
BENCHMARK(BM_CacheHits)->Unit(benchmark::kMillisecond);

// A kept CoD4 anim of `bones` bones over frames 0 to 60, every bone with a
// keyed full rotation and a keyed translation of seven keys.
brov::cod4::assets::model::XAnim keyed_cod4_anim(std::string name, std::uint8_t bones) {
    // The key data goes into shared arrays with no offsets, so the order of writing is the layout:
    // the rotations of all bones first, then the translations of all bones. Moving a push or
    // swapping the two loops changes what a reader finds at each place.
    brov::cod4::assets::model::XAnim a;
    a.name = std::move(name);
    a.frame_count = 60;
    a.frame_rate = 30.0f;
    // Every bone has string index 1, which is "j_bone" in BENCH_COD4_STRINGS; a string table used
    // with this anim needs an entry there.
    a.bone_names.assign(bones, 1);
    a.bone_counts = {0, 0, bones, 0, 0, 0, bones, 0, 0, bones};
    // Appends the low 16 bits of v, low byte first: 0x1234 goes in as 0x34, 0x12.
    const auto u16 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const auto keys = [&] {
        // Writes 6, one less than the seven key frames that follow: 0, 10, 20 and so on up to 60.
        // The two lines have to change together, and so do the loops that write seven keys of
        // data.
        u16(a.dataShort, 6);
        for (std::uint8_t k = 0; k <= 60; k += 10) a.dataByte.push_back(k);
    };
    for (std::uint32_t b = 0; b < bones; ++b) {
        keys();
        for (std::uint32_t k = 0; k < 7; ++k) {
            // Four values per key, different for each bone, key and component, and wrapped to 16
            // bits. Bone 59, key 6, component 3 makes 82186, stored as 16650.
            for (std::uint32_t c = 0; c < 4; ++c) u16(a.randomDataShort, (b * 977 + k * 131 + c * 7919) % 65536);
        }
    }
    for (std::uint32_t b = 0; b < bones; ++b) {
        // A translation is preceded by its bone's number, while the rotations above go by position
        // alone. A bone thus adds seven bytes to dataByte for its rotation and eight for its
        // translation.
        a.dataByte.push_back(static_cast<std::uint8_t>(b));
        keys();
        for (const float f : {-8.0f, -8.0f, 0.0f, 0.001f, 0.001f, 0.002f}) {
            // The float's exact bits are stored low byte first, so the six floats take 24 bytes
            // per bone.
            const auto v = std::bit_cast<std::uint32_t>(f);
            for (int i = 0; i < 4; ++i) a.dataInt.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
        for (std::uint32_t k = 0; k < 7; ++k) {
            for (std::uint32_t c = 0; c < 3; ++c) u16(a.randomDataShort, (b * 31 + k * 1000 + c * 3) % 65536);
        }
    }
    return a;
}

// Entry 0 is no string and entry 1 is the name that keyed_cod4_anim gives its bones. The anim set
// benchmark uses the same table as its zone's strings.
const std::vector<std::optional<std::string>> BENCH_COD4_STRINGS{std::nullopt, "j_bone"};

// One CoD4 pose leaf of 60 bones at a fraction, against the shared sampler
// over the same clip converted (one track call per bone at the same time).
void BM_SampleXAnimCod4(benchmark::State& state) {
    const auto anim = keyed_cod4_anim("pb_bench", 60);
    // Decoded once, outside the loop, so sampling is timed without it. The converted clip is built
    // from these same tracks, which gives both samplers the same motion.
    const auto tracks = brov::cod4::decode_xanim_keys(BENCH_COD4_STRINGS, anim);
    if (!tracks) {
        state.SkipWithError(tracks.error().joined().c_str());
        return;
    }
    const brov::world::XAnimV14 clip = brov::cod4::xanim_clip_from_tracks(BENCH_COD4_STRINGS, anim, *tracks);
    std::vector<std::pair<std::uint8_t, std::uint32_t>> map;
    // The map and the sums have one entry for each of the 60 bones asked for above; the three
    // sizes have to change together.
    for (std::uint32_t i = 0; i < 60; ++i) map.emplace_back(1, i);
    std::vector<brov::world::DObjPose> sums(60);
    constexpr std::int64_t CALLS = 1000;
    // Runs from 0 to 96/97 and then repeats, so the very end of the clip is never sampled.
    const auto fraction = [](std::int64_t i) { return static_cast<float>(i % 97) / 97.0f; };
    double cod4_seconds = 0, track_seconds = 0;
    for (auto _ : state) {
        cod4_seconds += time_calls(CALLS, [&](std::int64_t i) {
            brov::cod4::sample_xanim_cod4(*tracks, map, fraction(i), 0.5f, sums);
            benchmark::DoNotOptimize(sums.data());
        });
        track_seconds += time_calls(CALLS, [&](std::int64_t i) {
            // The track sampler takes frames where the other takes a fraction, so the fraction is
            // scaled by the clip's 60 frames: 48/97 becomes frame 29.7 or so.
            const float t = fraction(i) * 60.0f;
            for (const auto& part : clip.parts) {
                auto s = brov::world::sample_xanim_track(part, t);
                benchmark::DoNotOptimize(s);
            }
        });
    }
    // Counts whole poses. One call covers all 60 bones on either side, so the rates are poses a
    // second and not bones a second.
    const double calls = static_cast<double>(CALLS) * static_cast<double>(state.iterations());
    state.counters["cod4_per_s"] = cod4_seconds > 0 ? calls / cod4_seconds : 0;
    state.counters["track_per_s"] = track_seconds > 0 ? calls / track_seconds : 0;
    state.counters["cod4_over_track"] = track_seconds > 0 ? cod4_seconds / track_seconds : 0;
}
BENCHMARK(BM_SampleXAnimCod4);

// The player anim set of 300 anims of 20 bones named by one tree, against
// decoding the same anims alone.
void BM_LoadAnimsCod4(benchmark::State& state) {
    brov::cod4::ZoneAssets zone;
    zone.script_strings = BENCH_COD4_STRINGS;
    std::string tree = "legs\n{\n";
    for (int i = 0; i < 300; ++i) {
        const std::string name = "pb_anim_" + std::to_string(i);
        // The tree and the zone get the same name, which ties each line of the tree to its anim.
        tree += "\t" + name + "\n";
        zone.kept.xanims.push_back(keyed_cod4_anim(name, 20));
    }
    tree += "}\n";
    const auto raw = [](std::string name, const std::string& text) {
        return brov::cod4::assets::misc::RawFile{std::move(name), std::vector<std::uint8_t>(text.begin(), text.end())};
    };
    zone.kept.raw_files = {raw("animtrees/multiplayer.atr", tree), raw("mp/playeranim.script", "")};
    // Holds a pointer to the local zone, which therefore has to stay in place and alive through
    // all the loads.
    const std::vector<const brov::cod4::ZoneAssets*> zones{&zone};
    double load_seconds = 0, decode_seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto set = brov::game::cod4::load_anims_cod4(zones, {});
        // A failed load is caught before the set is dereferenced. The count keeps a partial load
        // from being reported as a fast one.
        if (!set || (*set)->clips.size() != 300) {
            state.SkipWithError("the set did not load");
            return;
        }
        benchmark::DoNotOptimize(set);
        load_seconds += seconds_since(start);
        start = Clock::now();
        // The same 300 anims decoded with nothing built from them, so the ratio shows what the
        // rest of the load adds. Each result is freed inside this time, whereas the loaded set is
        // freed at the end of the iteration, outside both stretches.
        for (const auto& anim : zone.kept.xanims) {
            auto tracks = brov::cod4::decode_xanim_keys(zone, anim);
            benchmark::DoNotOptimize(tracks);
        }
        decode_seconds += seconds_since(start);
    }
    const double anims = 300.0 * static_cast<double>(state.iterations());
    state.counters["load_anims_per_s"] = load_seconds > 0 ? anims / load_seconds : 0;
    state.counters["decode_anims_per_s"] = decode_seconds > 0 ? anims / decode_seconds : 0;
    state.counters["load_over_decode"] = decode_seconds > 0 ? load_seconds / decode_seconds : 0;
}
BENCHMARK(BM_LoadAnimsCod4)->Unit(benchmark::kMillisecond);

}  // namespace
