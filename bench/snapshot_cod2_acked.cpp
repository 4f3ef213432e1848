// The CoD2 message step of one tick for 64 active clients that acknowledge
// what they get, as playing clients do: most the last message, a few some
// messages late, a few never. A frame of 200 entities of which a tenth move
// each tick, the others standing still, so that each snapshot is a delta
// against the client's own acknowledged frame. The counter `tick_share` is
// one tick's send step as a share of the 50 ms tick.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <vector>

#include "cod2/trajectory.h"
#include "hosts/cod2/client_msg.h"
#include "hosts/cod2/host_testing.h"
#include "hosts/cod2/snapshots.h"
#include "net/codec.h"

namespace {

using namespace brov;
using namespace brov::hosts::cod2;

constexpr std::size_t CLIENTS = 64;
constexpr std::uint32_t ENTITIES = 200;

class MovingRules final : public brov::hosts::cod2::testing::RulesTesting {
  public:
    FrameSnapshotCod2 frame;
    FrameSnapshotCod2 cod2_build_frame_snapshot(std::int32_t) override { return frame; }
};

FrameSnapshotCod2 frame_of() {
    FrameSnapshotCod2 frame;
    for (std::uint32_t i = 0; i < ENTITIES; ++i) {
        brov::cod2::EntityState e;
        e.number = 64 + i;
        e.words[brov::cod2::entity_row_cod2("eType")] = i % 5;
        e.words[brov::cod2::entity_row_cod2("pos.trBase[0]")] =
            net::float_to_word(-500.0f + 5.0f * static_cast<float>(i));
        e.words[brov::cod2::entity_row_cod2("pos.trBase[1]")] =
            net::float_to_word(static_cast<float>(i % 9) * 40.0f);
        e.words[brov::cod2::entity_row_cod2("pos.trTime")] = 1000 + i;
        frame.entities.push_back(e);
    }
    frame.send_rules = {{70, SendRuleCod2::OnlyToClient, 3}, {80, SendRuleCod2::Nobody, 0}};
    return frame;
}

// A tenth of the entities, a different tenth each tick, move a little.
void move_some(FrameSnapshotCod2& frame, std::int32_t tick) {
    static const std::size_t row = brov::cod2::entity_row_cod2("pos.trBase[2]");
    for (std::size_t i = static_cast<std::size_t>(tick) % 10; i < frame.entities.size(); i += 10)
        frame.entities[i].words[row] = net::float_to_word(static_cast<float>(tick % 64));
}

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Scene {
    Cod2Host host{testing::new_server(CLIENTS)};
    MovingRules* game = nullptr;
    std::int32_t tick = 0;

    Scene() {
        auto rules = std::make_unique<MovingRules>();
        rules->frame = frame_of();
        game = rules.get();
        host.game_state = std::move(rules);
        for (std::size_t slot = 0; slot < CLIENTS; ++slot) {
            testing::place_client(
                host, slot, engine::ConnState::Active, "p",
                platform::SocketAddress::v4(0x50010101, static_cast<std::uint16_t>(20000 + slot)),
                static_cast<std::uint16_t>(slot));
            host.slots[slot].seed.origin = {-480.0f + 15.0f * static_cast<float>(slot), 0.0f, 0.0f};
        }
    }
};

// The acknowledges the clients sent since the last tick, and the tick's
// moves.
void before_tick(Scene& scene) {
    scene.host.server_time += 50;
    ++scene.tick;
    move_some(scene.game->frame, scene.tick);
    for (std::size_t slot = 0; slot < CLIENTS; ++slot) {
        engine::ClientNet& net = scene.host.table.slots[slot];
        // One client in eight never acknowledges; one in eight is three
        // messages behind; the rest have the last one.
        if (slot % 8 == 7) continue;
        const std::int32_t behind = slot % 8 == 6 ? 3 : 1;
        if (net.chan.outgoing_sequence > behind) net.delta_message = net.chan.outgoing_sequence - behind;
    }
}

void send_tick(Scene& scene) {
    FrameCacheCod2 cache;
    for (std::size_t slot = 0; slot < CLIENTS; ++slot) SV_SendClientSnapshot_cod2(scene.host, slot, cache);
    cod2_keep_frame_cache_room(scene.host, cache);
}

// The measured ticks, apart from the ones that fill the frame rings first,
// so that an instruction count can be taken of these alone.
[[gnu::noinline]] void measured_tick(Scene& scene) { send_tick(scene); }

void BM_SendAcknowledgedSnapshotsCod2(benchmark::State& state) {
    Scene scene;
    // Every ring frame built once, and every client past its first message.
    for (std::size_t k = 0; k < 2 * engine::FRAME_RING; ++k) {
        before_tick(scene);
        send_tick(scene);
        scene.host.outgoing.clear();
    }
    double send_seconds = 0;
    for (auto _ : state) {
        before_tick(scene);
        const double t = thread_seconds();
        measured_tick(scene);
        send_seconds += thread_seconds() - t;
        scene.host.outgoing.clear();
    }
    const auto ticks = static_cast<double>(state.iterations());
    state.counters["tick_share"] = send_seconds / ticks / 0.050;
}
BENCHMARK(BM_SendAcknowledgedSnapshotsCod2)->Unit(benchmark::kMillisecond);

}  // namespace
