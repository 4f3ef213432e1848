// CoD2 snapshot writing for one client of a full level: 64 clients and 1,024
// entity slots (numbers 0 to 1022), a tenth of the entities moving each
// frame. Measures one client's snapshot against its last acknowledged frame,
// and its first snapshot against baselines.

#include <benchmark/benchmark.h>

#include <random>

#include "cod2/net/delta.h"

namespace {

using namespace brov;

std::uint32_t value_for(std::mt19937& rng, std::int32_t code) {
    if (code == 0 || code == -99 || code == -100) return net::float_to_word(static_cast<float>(rng() % 4000) * 0.5f);
    const unsigned n = code < 0 ? static_cast<unsigned>(-code) : static_cast<unsigned>(code);
    return n >= 32 ? rng() : rng() & ((1u << n) - 1);
}

struct Level {
    cod2::Baselines baselines;
    cod2::SnapshotFrame old_frame;
    cod2::SnapshotFrame new_frame;
};

Level make_level() {
    std::mt19937 rng(42);
    Level level;
    for (std::uint32_t n = 0; n < 1023; ++n) {
        cod2::EntityState e{n, {}};
        for (std::size_t k = 0; k < e.words.size(); ++k)
            if (rng() % 3 == 0) e.words[k] = value_for(rng, cod2::ENTITY_FIELDS[k].code);
        level.baselines[n] = e.words;
        level.old_frame.entities.push_back(e);
    }
    for (std::uint32_t c = 0; c < 64; ++c) {
        cod2::ClientState cs{{}, c};
        for (std::size_t k = 0; k < cs.words.size(); ++k) cs.words[k] = value_for(rng, cod2::CLIENT_FIELDS[k].code);
        level.old_frame.clients.push_back(cs);
    }
    for (std::size_t k = 0; k < cod2::PLAYER_WORDS; ++k)
        level.old_frame.ps.fields[k] = value_for(rng, cod2::PLAYER_FIELDS[k].code);
    level.new_frame = level.old_frame;
    level.new_frame.server_time = 50;
    for (auto& e : level.new_frame.entities) {
        if (rng() % 10 != 0) continue;
        for (std::size_t k = 0; k < e.words.size(); ++k)
            if (rng() % 8 == 0) e.words[k] = value_for(rng, cod2::ENTITY_FIELDS[k].code);
    }
    for (std::size_t k = 0; k < 12; ++k) level.new_frame.ps.fields[k] = value_for(rng, cod2::PLAYER_FIELDS[k].code);
    return level;
}

void run(benchmark::State& state, bool with_old) {
    const Level level = make_level();
    net::MsgBuf msg;
    msg.bytes.reserve(1 << 16);
    for (auto _ : state) {
        msg.bytes.clear();
        msg.bit_cursor = 0;
        cod2::write_snapshot_cod2(msg, with_old ? &level.old_frame : nullptr, 1, 0, level.new_frame, level.baselines, 0);
        benchmark::DoNotOptimize(msg.bytes.data());
    }
    state.counters["bytes"] = static_cast<double>(msg.bytes.size());
}

void BM_SnapshotCod2Delta(benchmark::State& s) { run(s, true); }
void BM_SnapshotCod2First(benchmark::State& s) { run(s, false); }

BENCHMARK(BM_SnapshotCod2Delta)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotCod2First)->Unit(benchmark::kMicrosecond);

}  // namespace
