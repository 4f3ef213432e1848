// The CoD4 console: `status` with 64 clients as its share of one 50 ms
// frame, and `exec` of a 500- and a 2,000-line config from a zone raw file
// against the same lines run through the dispatcher one by one (each of
// which rebuilds the info strings, as a config did before its sets were
// batched), both in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cod4/walk.h"
#include "hosts/cod4/console_testing.h"
#include "hosts/cod4/host_testing.h"

namespace {

using namespace brov::hosts::cod4;

Cod4Host bench_host_cod4() {
    brov::engine::StartSettings settings{"mp_demo", "brov", "dm", 64, 0, true, 7};
    return Cod4Host(brov::engine::build_server<brov::GameKind::Cod4>(settings, 7),
                    brov::cod4::Cod4Install{"/nonexistent", "/nonexistent/zone", std::nullopt});
}

class BenchZonesCod4 final : public PlaceholderLevelCod4 {
  public:
    brov::game::cod4::ZoneListCod4 list;
    const brov::game::cod4::ZoneListCod4* zones() const override { return &list; }
};

void BM_StatusCod4_64Clients(benchmark::State& state) {
    Cod4Host host = bench_host_cod4();
    for (std::size_t slot = 0; slot < 64; ++slot) {
        testing::connect_client_cod4(host, slot, brov::engine::ConnState::Active,
                                     "\\name\\player" + std::to_string(slot) + "\\rate\\25000");
        host.engine.clients[slot].guid = "0123456789abcdef0123456789abcdef";
        host.engine.clients[slot].ping = static_cast<std::int32_t>(slot * 3);
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        brov::engine::ConsoleCapture capture;
        cod4_console_dispatch(host, "status", capture);
        benchmark::DoNotOptimize(capture.current.data());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double n = static_cast<double>(state.iterations());
    state.counters["share_of_frame"] = n > 0 ? seconds / n / 0.050 : 0;
}
BENCHMARK(BM_StatusCod4_64Clients);

// A config of `state.range(0)` set lines, one new cvar per line, a tenth of
// them serverinfo cvars set again.
void BM_ExecCod4(benchmark::State& state) {
    Cod4Host host = bench_host_cod4();
    auto side = std::make_unique<BenchZonesCod4>();
    std::vector<std::string> lines;
    std::string text;
    for (int i = 0; i < state.range(0); ++i) {
        const std::string name = i % 10 == 0 ? "sv_hostname" : "bench_" + std::to_string(i);
        lines.push_back("set " + name + " \"value " + std::to_string(i) + "\"");
        text += lines.back() + "\r\n";
    }
    auto zone = std::make_shared<brov::cod4::ZoneAssets>();
    zone->kept.raw_files.push_back(brov::cod4::assets::misc::RawFile{"bench.cfg", {text.begin(), text.end()}});
    side->list.push_back(std::move(zone));
    host.level = std::move(side);
    std::chrono::steady_clock::duration exec_time{};
    std::chrono::steady_clock::duration direct_time{};
    for (auto _ : state) {
        brov::engine::ConsoleCapture capture;
        const auto begin = std::chrono::steady_clock::now();
        cod4_console_dispatch(host, "exec bench", capture);
        const auto middle = std::chrono::steady_clock::now();
        for (const std::string& line : lines) cod4_console_dispatch(host, line, capture);
        const auto end = std::chrono::steady_clock::now();
        exec_time += middle - begin;
        direct_time += end - middle;
        benchmark::DoNotOptimize(capture.current.data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["exec_ms"] = n > 0 ? std::chrono::duration<double, std::milli>(exec_time).count() / n : 0;
    state.counters["direct_ms"] = n > 0 ? std::chrono::duration<double, std::milli>(direct_time).count() / n : 0;
    state.counters["exec_over_direct"] =
        direct_time.count() > 0 ? static_cast<double>(exec_time.count()) / static_cast<double>(direct_time.count()) : 0;
}
BENCHMARK(BM_ExecCod4)->Arg(500)->Arg(2000);

}  // namespace
