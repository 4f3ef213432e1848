// The CoD2 message step of one tick: `SV_SendClientSnapshot_cod2` for 64
// active clients over a frame of 200 entities, each client culling them by
// sight, then the reliable commands, the snapshot, the Huffman code, the
// netchan and the voice step. The counter `sends_per_second` is that rate;
// `vs_write_only` compares one tick with `write_snapshot_cod2` of the same 64
// snapshots alone, measured in the same run, and `tick_share` is one tick
// as a share of the 50 ms tick. Without a level world the sight test is the
// game's: here two halves of the map that do not see each other, standing in
// for the PVS.
#include "hosts/cod2/snapshots.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <vector>

#include "cod2/trajectory.h"
#include "hosts/cod2/client_msg.h"
#include "hosts/cod2/host_testing.h"
#include "net/codec.h"

namespace {

using namespace brov;
using namespace brov::hosts::cod2;

constexpr std::size_t CLIENTS = 64;
constexpr std::uint32_t ENTITIES = 200;

class HalvesRules final : public brov::hosts::cod2::testing::RulesTesting {
  public:
    FrameSnapshotCod2 frame;
    FrameSnapshotCod2 cod2_build_frame_snapshot(std::int32_t) override { return frame; }
    bool entity_in_sight(const math::Vec3& eye, const brov::cod1::EntityCore& core) const override {
        return (eye[0] < 0.0f) == (core.absmin[0] < 0.0f);
    }
};

FrameSnapshotCod2 frame_of() {
    FrameSnapshotCod2 frame;
    for (std::uint32_t i = 0; i < ENTITIES; ++i) {
        brov::cod2::EntityState e;
        e.number = 64 + i;
        e.words[brov::cod2::entity_row_cod2("eType")] = i % 5;
        e.words[brov::cod2::entity_row_cod2("pos.trBase[0]")] = net::float_to_word(-500.0f + 5.0f * static_cast<float>(i));
        e.words[brov::cod2::entity_row_cod2("pos.trBase[1]")] = net::float_to_word(static_cast<float>(i % 9) * 40.0f);
        e.words[brov::cod2::entity_row_cod2("pos.trTime")] = 1000 + i;
        frame.entities.push_back(e);
    }
    frame.send_rules = {{70, SendRuleCod2::OnlyToClient, 3}, {80, SendRuleCod2::Nobody, 0}};
    return frame;
}

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_SendClientSnapshotCod2(benchmark::State& state) {
    Cod2Host host(testing::new_server(CLIENTS));
    auto rules = std::make_unique<HalvesRules>();
    rules->frame = frame_of();
    HalvesRules& game = *rules;
    host.game_state = std::move(rules);
    for (std::size_t slot = 0; slot < CLIENTS; ++slot) {
        testing::place_client(host, slot, engine::ConnState::Active, "p",
                              platform::SocketAddress::v4(0x50010101, static_cast<std::uint16_t>(20000 + slot)),
                              static_cast<std::uint16_t>(slot));
        host.slots[slot].seed.origin = {-480.0f + 15.0f * static_cast<float>(slot), 0.0f, 0.0f};
    }

    // The same snapshots as the step builds, for the writer alone.
    FrameCacheCod2 cache;
    cod2_fill_frame_cache(host, cache);
    std::vector<brov::cod2::SnapshotFrame> snapshots;
    for (std::size_t slot = 0; slot < CLIENTS; ++slot) {
        const brov::cod2::Cod2PlayerState ps = cod2_default_player_state(host.slots[slot].seed, slot);
        brov::cod2::SnapshotFrame s;
        s.ps = brov::cod2::player_state_wire(ps);
        s.entities = cod2_visible_entities(game, &*cache.frame, cache.cores, slot, ps).entities;
        s.clients = cache.clients;
        snapshots.push_back(std::move(s));
    }

    double send_seconds = 0;
    double write_seconds = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        host.server_time += 50;
        double t = thread_seconds();
        FrameCacheCod2 tick;
        for (std::size_t slot = 0; slot < CLIENTS; ++slot) SV_SendClientSnapshot_cod2(host, slot, tick);
        send_seconds += thread_seconds() - t;
        bytes = 0;
        for (const engine::OutgoingPacket& p : host.outgoing) bytes += p.bytes.size();
        host.outgoing.clear();
        t = thread_seconds();
        for (const brov::cod2::SnapshotFrame& s : snapshots) {
            net::MsgBuf msg;
            brov::cod2::write_snapshot_cod2(msg, nullptr, 0, 0, s, host.baselines, 0);
            benchmark::DoNotOptimize(msg.bytes.data());
        }
        write_seconds += thread_seconds() - t;
    }
    const auto ticks = static_cast<double>(state.iterations());
    state.counters["sends_per_second"] = send_seconds > 0 ? ticks * CLIENTS / send_seconds : 0;
    state.counters["bytes_per_tick"] = static_cast<double>(bytes);
    state.counters["tick_share"] = send_seconds / ticks / 0.050;
    state.counters["vs_write_only"] = write_seconds > 0 ? send_seconds / write_seconds : 0;
}
BENCHMARK(BM_SendClientSnapshotCod2)->Unit(benchmark::kMillisecond);

}  // namespace
