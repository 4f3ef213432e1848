// The CoD1 client log's cost on the hottest line it writes: a frame of
// snapshots to 64 clients in the world, sent with the log off and with it
// on (every snap line formatted and handed to a sink that writes it to
// /dev/null through a stdio buffer). The "log_share" counter is the log's
// share of the frame: the time with the log over the time without it, minus
// one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "game/host/game_host.h"
#include "hosts/cod1/client.h"
#include "hosts/cod1/client_log_cod1.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots_testing.h"
#include "hosts/cod1/snapshots.h"

namespace {

using namespace brov::hosts::cod1;

// The host's fixtures; the game's, which the host's namespace also reaches, share the name.

namespace testing = brov::hosts::cod1::testing;

constexpr std::size_t CLIENTS = 64;

// Writes each line as the server's writer does: a buffered stdio stream.
class NullFileSink final : public ClientLogSinkCod1 {
public:
    NullFileSink() : file_(std::fopen("/dev/null", "wb")) {}
    ~NullFileSink() override {
        if (file_ != nullptr) std::fclose(file_);
    }
    double elapsed_ms() override { return 1234.5; }
    void write(std::string_view lines) override {
        if (file_ == nullptr) return;
        std::fwrite(lines.data(), 1, lines.size(), file_);
        std::fputc('\n', file_);
    }

private:
    std::FILE* file_;
};

ServerStateCod1 server_of_players() {
    ServerStateCod1 server = testing::server_cod1(CLIENTS, 1);
    for (std::size_t i = 0; i < CLIENTS; ++i) {
        const auto b = static_cast<std::uint8_t>(i);
        ClientSlotCod1& slot = testing::place_client(server, i, testing::v4(203, 0, 113, b), "player",
                                                     CS_ACTIVE, static_cast<std::uint16_t>(1000 + i));
        slot.player = new_player_cod1({0.0f, 0.0f, 0.0f}, 0.0f, {0, 0, 0});
    }
    return server;
}

// Seconds for one frame of 64 snapshots, the log on or off.
double frame_seconds(ServerStateCod1& server, bool log_on) {
    set_client_log_sink_cod1(log_on ? std::make_unique<NullFileSink>() : nullptr);
    static const brov::platform::LocalAddresses local{{127, 0, 0, 1}};
    MessagesFrameCod1 frame;
    frame.local = &local;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < CLIENTS; ++i) SV_SendClientSnapshot_cod1(server, i, frame);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    server.outgoing.clear();
    server.server_time += 50;
    return took.count();
}

void BM_snapshot_frame_with_client_log(benchmark::State& state) {
    ServerStateCod1 server = server_of_players();
    double with = 0.0;
    double without = 0.0;
    for (auto _ : state) {
        without += frame_seconds(server, false);
        with += frame_seconds(server, true);
    }
    set_client_log_sink_cod1(nullptr);
    state.counters["log_share"] = without > 0.0 ? with / without - 1.0 : 0.0;
    state.counters["snap_lines_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * CLIENTS) / (with > 0.0 ? with : 1.0));
}
BENCHMARK(BM_snapshot_frame_with_client_log)->Unit(benchmark::kMillisecond);

}  // namespace
