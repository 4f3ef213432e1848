// CoD2 snapshot writing for one client of a full level: 64 clients and 1,024
// entity slots (numbers 0 to 1022), a tenth of the entities moving each
// frame. Measures one client's snapshot against its last acknowledged frame,
// and its first snapshot against baselines.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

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

// A run's time and bytes per message, 64 messages an iteration.
void report_per_message(benchmark::State& state, std::size_t bytes) {
    state.counters["us_per_message"] = benchmark::Counter(static_cast<double>(state.iterations()) * 64,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_message"] =
        static_cast<double>(bytes) / (static_cast<double>(state.iterations()) * 64);
}

// The first 64 states' positions, velocities, view angles and trajectory
// times moved, as 64 running players move theirs from one frame to the next.
void move_players(cod2::SnapshotFrame& frame) {
    std::mt19937 rng(7);
    const std::array<const char*, 9> moved = {"pos.trBase[0]",  "pos.trBase[1]",  "pos.trBase[2]",
                                              "pos.trDelta[0]", "pos.trDelta[1]", "pos.trDelta[2]",
                                              "apos.trBase[0]", "apos.trBase[1]", "pos.trTime"};
    for (std::uint32_t n = 0; n < 64; ++n) {
        std::array<std::uint32_t, cod2::ENTITY_WORDS>& w = frame.entities[n].words;
        for (const char* name : moved) {
            const std::size_t k = *net::find_row(cod2::ENTITY_FIELDS, name);
            w[k] = value_for(rng, cod2::ENTITY_FIELDS[k].code) + 1;
        }
    }
}

// The players' frame of a served level: 64 players that move their origin,
// velocity and angles each frame and 16 level entities that stand still,
// 64 clients that all hold the last frame, each message starting at its own
// bit as the clients' own player states leave it. Each frame's states come
// under a new entity source, as a server's do, so every pair is written
// afresh each frame and then copied for the clients after. Reported: a
// message's time ("us_per_message") and bytes.
void BM_SnapshotCod2PlayersMoving64Clients(benchmark::State& state) {
    Level level = make_level();
    level.old_frame.entities.resize(80);
    level.new_frame = level.old_frame;
    level.new_frame.server_time = 50;
    move_players(level.new_frame);
    level.new_frame.entity_source = cod2::next_entity_source_cod2();
    net::MsgBuf msg;
    msg.bytes.reserve(1 << 16);
    std::size_t bytes = 0;
    for (auto _ : state) {
        level.old_frame.entity_source = level.new_frame.entity_source;
        level.new_frame.entity_source = cod2::next_entity_source_cod2();
        for (unsigned c = 0; c < 64; ++c) {
            msg.bytes.clear();
            msg.bit_cursor = 0;
            for (unsigned b = 0; b < c % 8; ++b) net::msg_write_bit(msg, 1);
            cod2::write_snapshot_cod2(msg, &level.old_frame, 1, 0, level.new_frame, level.baselines, 0);
            benchmark::DoNotOptimize(msg.bytes.data());
            bytes += msg.bytes.size();
        }
    }
    report_per_message(state, bytes);
}

// The same frame as the served loop hands it to the writer: each client is
// not sent its own player, and each state comes with the revision its
// number was given for its words, as the client list does. Reported as
// above.
void BM_SnapshotCod2PlayersMovingOwnViews64Clients(benchmark::State& state) {
    Level level = make_level();
    level.old_frame.entities.resize(80);
    cod2::SnapshotFrame moved_frame = level.old_frame;
    move_players(moved_frame);
    cod2::EntityRevisionsCod2 revisions;
    cod2::ClientListRevisionsCod2 client_revisions;
    // The frame every client is sent, but for its own player.
    const auto view_of = [&](const cod2::SnapshotFrame& all, std::uint32_t viewer, std::uint64_t source) {
        cod2::SnapshotFrame view = all;
        view.entities.clear();
        for (const cod2::EntityState& e : all.entities) {
            if (e.number == viewer) continue;
            view.entities.push_back(e);
            view.entity_revisions.push_back({e.number, revisions.revise(e.number, e.words)});
        }
        view.entity_source = source;
        view.client_revision = client_revisions.revise(view.clients);
        return view;
    };
    std::array<cod2::SnapshotFrame, 2> frames = {level.old_frame, moved_frame};
    frames[1].server_time = 50;
    // Each client's view of the two frames, which are sent in turn.
    std::array<std::vector<cod2::SnapshotFrame>, 2> views;
    net::MsgBuf msg;
    msg.bytes.reserve(1 << 16);
    std::size_t bytes = 0;
    std::size_t sent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t next = sent % 2;
        views[next].clear();
        const std::uint64_t source = cod2::next_entity_source_cod2();
        for (std::uint32_t c = 0; c < 64; ++c) views[next].push_back(view_of(frames[next], c, source));
        state.ResumeTiming();
        for (unsigned c = 0; c < 64; ++c) {
            msg.bytes.clear();
            msg.bit_cursor = 0;
            for (unsigned b = 0; b < c % 8; ++b) net::msg_write_bit(msg, 1);
            const cod2::SnapshotFrame* old = sent == 0 ? nullptr : &views[1 - next][c];
            cod2::write_snapshot_cod2(msg, old, 1, 0, views[next][c], level.baselines, 0);
            benchmark::DoNotOptimize(msg.bytes.data());
            bytes += msg.bytes.size();
        }
        ++sent;
    }
    report_per_message(state, bytes);
}

// The same frames held as the served loop holds them: each tick's states in
// one shared list that every client's frame points into, and the caches
// evicted between ticks, as the clients' own work between two frames of a
// served process evicts them. Reported as above.
void BM_SnapshotCod2PlayersMovingSharedViews64Clients(benchmark::State& state) {
    Level level = make_level();
    level.old_frame.entities.resize(80);
    cod2::SnapshotFrame moved_frame = level.old_frame;
    move_players(moved_frame);
    cod2::EntityRevisionsCod2 revisions;
    cod2::ClientListRevisionsCod2 client_revisions;
    cod2::ObjectivesRevisionsCod2 objectives_revisions;
    cod2::PsArraysRevisionsCod2 ps_arrays_revisions;
    cod2::HudsRevisionsCod2 huds_revisions;
    // Every client's frame of a tick, but for its own player, pointing into
    // the tick's one list.
    const auto views_of = [&](const cod2::SnapshotFrame& all, std::uint64_t source,
                              std::vector<cod2::SnapshotFrame>& views) {
        auto list = std::make_shared<const std::vector<cod2::EntityState>>(all.entities);
        const std::uint64_t client_revision = client_revisions.revise(all.clients);
        views.clear();
        for (std::uint32_t viewer = 0; viewer < 64; ++viewer) {
            cod2::SnapshotFrame view;
            view.server_time = all.server_time;
            view.ps = all.ps;
            view.clients = all.clients;
            view.client_revision = client_revision;
            view.objectives_revision = objectives_revisions.revise(view.ps.objectives);
            view.ps_arrays_revision = ps_arrays_revisions.revise(view.ps);
            view.huds_revision = huds_revisions.revise(view.ps);
            view.entity_owner = list;
            for (const cod2::EntityState& e : *list) {
                if (e.number == viewer) continue;
                view.shared_entities.push_back(&e);
                view.entity_revisions.push_back({e.number, revisions.revise(e.number, e.words)});
            }
            view.entity_source = source;
            views.push_back(std::move(view));
        }
    };
    std::array<cod2::SnapshotFrame, 2> frames = {level.old_frame, moved_frame};
    frames[1].server_time = 50;
    std::array<std::vector<cod2::SnapshotFrame>, 2> views;
    std::vector<std::uint8_t> evict(64 << 20);
    net::MsgBuf msg;
    msg.bytes.reserve(1 << 16);
    std::size_t bytes = 0;
    std::size_t sent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t next = sent % 2;
        views_of(frames[next], cod2::next_entity_source_cod2(), views[next]);
        for (std::size_t i = 0; i < evict.size(); i += 64) evict[i] = static_cast<std::uint8_t>(evict[i] + 1);
        benchmark::DoNotOptimize(evict.data());
        state.ResumeTiming();
        for (unsigned c = 0; c < 64; ++c) {
            msg.bytes.clear();
            msg.bit_cursor = 0;
            for (unsigned b = 0; b < c % 8; ++b) net::msg_write_bit(msg, 1);
            const cod2::SnapshotFrame* old = sent == 0 ? nullptr : &views[1 - next][c];
            cod2::write_snapshot_cod2(msg, old, 1, 0, views[next][c], level.baselines, 0);
            benchmark::DoNotOptimize(msg.bytes.data());
            bytes += msg.bytes.size();
        }
        ++sent;
    }
    report_per_message(state, bytes);
}

BENCHMARK(BM_SnapshotCod2Delta)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotCod2First)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotCod2PlayersMoving64Clients)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotCod2PlayersMovingOwnViews64Clients)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotCod2PlayersMovingSharedViews64Clients)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
