// CoD1-family snapshot writing for one client of a full level: 64 clients
// and 1,024 entity slots (numbers 0 to 1022), a tenth of the entities moving
// each frame. Measures one client's snapshot against its last acknowledged
// frame, and its first snapshot against baselines; and a frame's snapshots
// for all 64 clients through the frame's delta cache.
//
// `BM_SnapshotCod1PlayersMoving64Clients` is the served level's pattern: the
// 64 player entities (numbers 0 to 63) all move every frame, 16 other
// entities stand still, no client state changes, and every client acknowledged the last
// frame. A fixed count of frames, so that an instruction count of the
// snapshot writer divides into frames and messages.
// `BM_SnapshotCod1PlayersMovingOwnLeftOut64Clients` is that frame with each
// client's own entity left out of its view, as the server culls it.
//
// `BM_SnapshotCod1EntitiesColdRing` is the entity part of a served frame
// with cold caches: each client's view in its ring entry, as a list of its
// own or as one list the clients share less each one's own player.
//
// `BM_PlayerStateCod1ColdRing` is the player-state part of a served frame
// with cold caches: 64 clients, each building its frame's player state into
// a ring entry of 32 and writing its delta against the entry before, the
// caches evicted between frames. Argument 0 holds each entry's objectives in
// its state; 1 shares one list per client, as the server's frames do while
// a client's objectives stay the same (each frame's objectives compared with
// the shared list). `us_per_client` is the time of one client's state and
// delta.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "cod1/net/snapshot.h"

namespace {

using namespace brov::net;

struct Level {
    const Cod1NetfieldSet* set;
    brov::cod1::Baselines baselines;
    brov::cod1::SnapshotFrame old_frame;
    brov::cod1::SnapshotFrame new_frame;
};

std::uint32_t value_for(std::mt19937& rng, std::int32_t code) {
    if (code == 0 || code == -100) return float_to_word(static_cast<float>(rng() % 4000) * 0.5f);
    const unsigned n = code < 0 ? static_cast<unsigned>(-code) : static_cast<unsigned>(code);
    return n >= 32 ? rng() : rng() & ((1u << n) - 1);
}

Level make_level(const Cod1NetfieldSet& set) {
    std::mt19937 rng(42);
    Level level{&set, {}, {}, {}};
    level.old_frame.ps = new_ps_field_values(set);
    for (std::uint32_t n = 0; n < 1023; ++n) {
        std::vector<std::uint32_t> w(set.entity.size());
        for (std::size_t k = 0; k < w.size(); ++k)
            if (rng() % 3 == 0) w[k] = value_for(rng, set.entity[k].code);
        w[*find_row(set.entity, "eType")] = rng() % 12;
        level.baselines[n] = w;
        level.old_frame.entities[n] = w;
    }
    for (std::uint32_t c = 0; c < 64; ++c) {
        std::vector<std::uint32_t> w(set.client.size());
        for (std::size_t k = 0; k < w.size(); ++k) w[k] = value_for(rng, set.client[k].code);
        level.old_frame.clients[c] = w;
    }
    for (std::size_t k = 0; k < set.player.size(); ++k) level.old_frame.ps.fields[k] = value_for(rng, set.player[k].code);
    level.new_frame = level.old_frame;
    level.new_frame.message_num = 1;
    level.new_frame.server_time = 50;
    for (auto& [n, w] : level.new_frame.entities) {
        if (rng() % 10 != 0) continue;
        for (std::size_t k = 0; k < w.size(); ++k)
            if (rng() % 8 == 0) w[k] = value_for(rng, set.entity[k].code);
    }
    for (std::size_t k = 0; k < 12; ++k) level.new_frame.ps.fields[k] = value_for(rng, set.player[k].code);
    return level;
}

void run(benchmark::State& state, const Cod1NetfieldSet& set, bool with_old) {
    const Level level = make_level(set);
    MsgBuf msg;
    msg.bytes.reserve(1 << 16);
    for (auto _ : state) {
        msg.bytes.clear();
        msg.bit_cursor = 0;
        brov::cod1::write_snapshot_cod1(msg, set, with_old ? &level.old_frame : nullptr, level.new_frame, level.baselines);
        benchmark::DoNotOptimize(msg.bytes.data());
    }
    state.counters["bytes"] = static_cast<double>(msg.bytes.size());
}

// The 64 clients of one frame, all acknowledging the last one, each message
// starting at its own bit: through one delta cache, cleared each frame, as
// a share of encoding every client's entities itself, timed in the same run.
void BM_SnapshotCod1Delta64Clients(benchmark::State& state) {
    const Cod1NetfieldSet& set = COD1_NETFIELDS_6;
    const Level level = make_level(set);
    MsgBuf msg;
    msg.bytes.reserve(1 << 16);
    StateDeltaCache cache;
    const auto frame = [&](StateDeltaCache* deltas) {
        if (deltas != nullptr) deltas->clear();
        for (unsigned c = 0; c < 64; ++c) {
            msg.bytes.clear();
            msg.bit_cursor = 0;
            for (unsigned b = 0; b < c % 8; ++b) msg_write_bit(msg, 1);
            brov::cod1::write_snapshot_cod1(msg, set, &level.old_frame, level.new_frame, level.baselines, deltas);
            benchmark::DoNotOptimize(msg.bytes.data());
        }
    };
    constexpr int ENCODED_FRAMES = 20;
    const auto first = std::chrono::steady_clock::now();
    for (int i = 0; i < ENCODED_FRAMES; ++i) frame(nullptr);
    const double encoded_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - first).count() / ENCODED_FRAMES;
    std::int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        frame(&cache);
        ++frames;
    }
    if (frames == 0) return;
    const double cached_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / double(frames);
    // Below 1: the cache saves that share of the frame's snapshot writing.
    state.counters["cached_over_encoded"] = cached_ns / encoded_ns;
}

void BM_SnapshotCod1Delta(benchmark::State& s) { run(s, COD1_NETFIELDS_6, true); }
void BM_SnapshotCod1First(benchmark::State& s) { run(s, COD1_NETFIELDS_6, false); }
void BM_SnapshotUoDelta(benchmark::State& s) { run(s, COD1_NETFIELDS_22, true); }
void BM_SnapshotUoFirst(benchmark::State& s) { run(s, COD1_NETFIELDS_22, false); }

// The players' frame of the two benches below: 64 players and a few level
// entities (80 states), each player moving its origin, velocity and angles.
Level players_moving_level(const Cod1NetfieldSet& set) {
    Level level = make_level(set);
    level.old_frame.entities.truncate(80);
    level.new_frame = level.old_frame;
    level.new_frame.message_num = 1;
    level.new_frame.server_time = 50;
    std::mt19937 rng(7);
    const std::array<const char*, 9> moved = {"pos.trBase[0]",  "pos.trBase[1]",  "pos.trBase[2]",
                                              "pos.trDelta[0]", "pos.trDelta[1]", "pos.trDelta[2]",
                                              "apos.trBase[0]", "apos.trBase[1]", "pos.trTime"};
    for (std::uint32_t n = 0; n < 64; ++n) {
        std::vector<std::uint32_t>& w = level.new_frame.entities[n];
        for (const char* name : moved) {
            const std::size_t k = *find_row(set.entity, name);
            w[k] = value_for(rng, set.entity[k].code) + 1;
        }
    }
    return level;
}

// 64 clients' messages a frame, client c's old and new frames from
// `frames_of(c)`, each message starting at its own bit, one delta cache per
// frame. Reported: a message's time ("us_per_message") and bytes.
template <typename FramesOf>
void write_64_messages(benchmark::State& state, const Cod1NetfieldSet& set, const Level& level, FramesOf frames_of) {
    MsgBuf msg;
    msg.bytes.reserve(1 << 16);
    StateDeltaCache cache;
    std::size_t bytes = 0;
    for (auto _ : state) {
        cache.clear();
        for (unsigned c = 0; c < 64; ++c) {
            msg.bytes.clear();
            msg.bit_cursor = 0;
            for (unsigned b = 0; b < c % 8; ++b) msg_write_bit(msg, 1);
            const auto [old_frame, new_frame] = frames_of(c);
            brov::cod1::write_snapshot_cod1(msg, set, old_frame, *new_frame, level.baselines, &cache);
            benchmark::DoNotOptimize(msg.bytes.data());
            bytes += msg.bytes.size();
        }
    }
    state.counters["us_per_message"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 64, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_message"] = static_cast<double>(bytes) / (static_cast<double>(state.iterations()) * 64);
}

// The players' frame: each player moves its origin, velocity and angles,
// every message starts at its own bit, one delta cache per frame. Reported:
// a message's time ("us_per_message") and bytes.
void BM_SnapshotCod1PlayersMoving64Clients(benchmark::State& state) {
    const Cod1NetfieldSet& set = COD1_NETFIELDS_6;
    Level level = players_moving_level(set);
    write_64_messages(state, set, level, [&](unsigned) {
        return std::pair<const brov::cod1::SnapshotFrame*, const brov::cod1::SnapshotFrame*>{&level.old_frame,
                                                                                           &level.new_frame};
    });
}

// The same frame as a server sends it: each client's view leaves out its
// own entity, so no two clients' lists are alike and each message's chain
// parts from the others' at its own number.
void BM_SnapshotCod1PlayersMovingOwnLeftOut64Clients(benchmark::State& state) {
    const Cod1NetfieldSet& set = COD1_NETFIELDS_6;
    Level level = players_moving_level(set);
    // Copies share the words of the level's frames.
    std::vector<brov::cod1::SnapshotFrame> olds(64, level.old_frame);
    std::vector<brov::cod1::SnapshotFrame> news(64, level.new_frame);
    for (std::uint32_t c = 0; c < 64; ++c) {
        olds[c].entities.erase(c);
        news[c].entities.erase(c);
    }
    write_64_messages(state, set, level, [&](unsigned c) {
        return std::pair<const brov::cod1::SnapshotFrame*, const brov::cod1::SnapshotFrame*>{&olds[c], &news[c]};
    });
}

// The same frame with each client's states lent (number and words by
// address), as a server's client frames hold an unshifted view's states.
void BM_SnapshotCod1PlayersMovingOwnLeftOutLent64Clients(benchmark::State& state) {
    const Cod1NetfieldSet& set = COD1_NETFIELDS_6;
    Level level = players_moving_level(set);
    // The level's frames hold the words the lent states name.
    const std::shared_ptr<const void> owner = std::make_shared<int>(0);
    const auto lent_from = [&](const brov::cod1::SnapshotFrame& frame, std::uint32_t left_out) {
        brov::cod1::SnapshotFrame out = frame;
        out.entities.clear();
        for (const auto& [n, words] : frame.entities) {
            if (n != left_out) out.lent_entities.push_back(brov::cod1::LentState{n, words.list()});
        }
        out.word_owner = owner;
        return out;
    };
    std::vector<brov::cod1::SnapshotFrame> olds;
    std::vector<brov::cod1::SnapshotFrame> news;
    for (std::uint32_t c = 0; c < 64; ++c) {
        olds.push_back(lent_from(level.old_frame, c));
        news.push_back(lent_from(level.new_frame, c));
    }
    write_64_messages(state, set, level, [&](unsigned c) {
        return std::pair<const brov::cod1::SnapshotFrame*, const brov::cod1::SnapshotFrame*>{&olds[c], &news[c]};
    });
}

// The entity part of a served frame with cold caches: 64 clients, each
// naming its view of the frame (the 80 states less its own player) in a
// ring entry of 32 and writing its delta against the entry before, through
// one delta cache a frame, the caches evicted between frames. Argument 0
// gives each entry its own list of lent states, written over the list the
// entry held; 1 names one list the frame's clients share, each entry
// passing over its own player. `us_per_client` is one client's list and
// delta.
struct EntityRing {
    std::array<brov::cod1::SnapshotFrame, 32> frames;
};

[[gnu::noinline]] std::size_t entity_frame(const Cod1NetfieldSet& set, std::vector<EntityRing>& rings,
                                           const std::vector<brov::cod1::LentState>& crowd,
                                           const std::shared_ptr<const void>& owner, std::uint32_t message,
                                           bool shared, StateDeltaCache& cache, MsgBuf& msg) {
    static const brov::cod1::Baselines NONE;
    std::size_t bytes = 0;
    cache.clear();
    for (std::uint32_t c = 0; c < rings.size(); ++c) {
        brov::cod1::SnapshotFrame& entry = rings[c].frames[message % 32];
        const brov::cod1::SnapshotFrame& old_frame = rings[c].frames[(message - 1) % 32];
        entry.message_num = message;
        entry.word_owner = owner;
        if (shared) {
            entry.crowd = crowd;
            entry.crowd_hole = c;
        } else {
            entry.lent_entities.clear();
            for (const brov::cod1::LentState& state : crowd) {
                if (state.number != c) entry.lent_entities.push_back(state);
            }
        }
        msg.bytes.clear();
        msg.bit_cursor = 0;
        brov::cod1::write_snapshot_cod1(msg, set, &old_frame, entry, NONE, &cache);
        benchmark::DoNotOptimize(msg.bytes.data());
        bytes += msg.bytes.size();
    }
    return bytes;
}

void BM_SnapshotCod1EntitiesColdRing(benchmark::State& state) {
    const Cod1NetfieldSet& set = COD1_NETFIELDS_6;
    const bool shared = state.range(0) != 0;
    const Level level = players_moving_level(set);
    // Two server frames' states, taken by turns: every player moves.
    const std::array<const brov::cod1::SnapshotFrame*, 2> frames = {&level.old_frame, &level.new_frame};
    std::array<std::vector<brov::cod1::LentState>, 2> crowds;
    for (std::size_t k = 0; k < 2; ++k) {
        for (const auto& [n, words] : frames[k]->entities) crowds[k].push_back(brov::cod1::LentState{n, words.list()});
    }
    const std::shared_ptr<const void> owner = std::make_shared<int>(0);
    std::vector<EntityRing> rings(64);
    for (EntityRing& ring : rings) {
        for (brov::cod1::SnapshotFrame& frame : ring.frames) {
            frame.ps = new_ps_field_values(set);
            frame.word_owner = owner;
            frame.lent_entities = crowds[0];
        }
    }
    std::vector<std::uint8_t> evict(std::size_t{64} << 20);
    MsgBuf msg;
    msg.bytes.reserve(1 << 14);
    StateDeltaCache cache;
    std::uint32_t message = 32;
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t at = 0; at < evict.size(); at += 64) evict[at] = static_cast<std::uint8_t>(evict[at] + 1);
        benchmark::DoNotOptimize(evict.data());
        state.ResumeTiming();
        bytes += entity_frame(set, rings, crowds[message % 2], owner, message, shared, cache, msg);
        ++message;
    }
    state.counters["us_per_client"] = benchmark::Counter(static_cast<double>(state.iterations()) * 64,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_client"] = static_cast<double>(bytes) / (static_cast<double>(state.iterations()) * 64);
}

// One client's ring of player states and the state its next frame takes.
struct PlayerRing {
    std::array<brov::cod1::SnapshotFrame, 32> frames;
    PlayerStateWire next;
    std::shared_ptr<const Objectives> objectives;
};

// One frame of every client: its state built into entry `message` % 32 and
// its delta written against the entry before. Not inlined, so that a
// profiler can count it alone.
[[gnu::noinline]] std::size_t player_state_frame(const Cod1NetfieldSet& set, std::vector<PlayerRing>& rings,
                                                 std::uint32_t message, bool shared, MsgBuf& msg) {
    std::size_t bytes = 0;
    for (PlayerRing& ring : rings) {
        brov::cod1::SnapshotFrame& entry = ring.frames[message % 32];
        const brov::cod1::SnapshotFrame& old_frame = ring.frames[(message - 1) % 32];
        if (shared) {
            entry.ps.fields = ring.next.fields;
            entry.ps.stats = ring.next.stats;
            entry.ps.ps_array_a = ring.next.ps_array_a;
            entry.ps.ps_array_b = ring.next.ps_array_b;
            entry.ps.hud_current = ring.next.hud_current;
            entry.ps.hud_archival = ring.next.hud_archival;
            // The new objectives against the client's shared list, as the
            // server finds whether they changed.
            if (std::memcmp(ring.objectives->data(), ring.next.objectives.data(), sizeof(Objectives)) != 0)
                ring.objectives = std::make_shared<const Objectives>(ring.next.objectives);
            if (entry.shared_objectives != ring.objectives) entry.shared_objectives = ring.objectives;
        } else {
            entry.ps = ring.next;
        }
        msg.bytes.clear();
        msg.bit_cursor = 0;
        {
            MsgWriter w(msg);
            write_playerstate_delta_cod1(w, set, old_frame.ps, old_frame.objectives(), entry.ps, entry.objectives());
        }
        benchmark::DoNotOptimize(msg.bytes.data());
        bytes += msg.bytes.size();
    }
    return bytes;
}

void BM_PlayerStateCod1ColdRing(benchmark::State& state) {
    const Cod1NetfieldSet& set = COD1_NETFIELDS_6;
    const bool shared = state.range(0) != 0;
    std::mt19937 rng(99);
    std::vector<PlayerRing> rings(64);
    for (PlayerRing& ring : rings) {
        ring.next = new_ps_field_values(set);
        for (std::size_t k = 0; k < set.player.size(); ++k) ring.next.fields[k] = value_for(rng, set.player[k].code);
        ring.next.hud_current.resize(2);
        ring.next.hud_archival.resize(1);
        for (std::size_t i = 0; i < 3; ++i) {
            ring.next.objectives[i].state = 1 + static_cast<std::uint32_t>(i);
            ring.next.objectives[i].fields = {float_to_word(8.0f * static_cast<float>(i)), 0, 0, 3, 12, 0};
        }
        ring.objectives = std::make_shared<const Objectives>(ring.next.objectives);
        for (brov::cod1::SnapshotFrame& frame : ring.frames) {
            frame.ps = ring.next;
            if (shared) frame.shared_objectives = ring.objectives;
        }
    }
    // Larger than the last-level cache, touched between frames.
    std::vector<std::uint8_t> evict(std::size_t{64} << 20);
    MsgBuf msg;
    msg.bytes.reserve(1 << 12);
    std::uint32_t message = 32;
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t at = 0; at < evict.size(); at += 64) evict[at] = static_cast<std::uint8_t>(evict[at] + 1);
        benchmark::DoNotOptimize(evict.data());
        // The players move: origin, velocity and view rows change.
        for (PlayerRing& ring : rings)
            for (std::size_t k = 0; k < 8; ++k) ring.next.fields[k] = value_for(rng, set.player[k].code);
        state.ResumeTiming();
        bytes += player_state_frame(set, rings, message++, shared, msg);
    }
    state.counters["us_per_client"] = benchmark::Counter(static_cast<double>(state.iterations()) * 64,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_client"] = static_cast<double>(bytes) / (static_cast<double>(state.iterations()) * 64);
}

BENCHMARK(BM_SnapshotCod1Delta)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotCod1First)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotUoDelta)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotUoFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotCod1Delta64Clients)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotCod1PlayersMoving64Clients)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotCod1PlayersMovingOwnLeftOut64Clients)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotCod1PlayersMovingOwnLeftOutLent64Clients)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayerStateCod1ColdRing)->Arg(0)->Arg(1)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotCod1EntitiesColdRing)->Arg(0)->Arg(1)->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace
