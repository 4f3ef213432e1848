// The server as an admin runs it, measured inside its tick: the real CoD1
// server record on the demo level, set up as the process sets it up, its
// main loop on a thread of its own with the real packet entry on 127.0.0.1,
// and 64 of the project's test clients in the world as playing players,
// each sending one usercmd a frame that acknowledges the last snapshot it
// read, so that every snapshot is a delta. The clients run on the bench's
// thread; the server's CPU is the process's less that thread's, so it
// counts the loop and the receiver thread. Reported: that CPU per server
// frame as a share of the 50 ms tick ("tick_share"), and the players the
// first client's last snapshot holds ("players_seen").
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "cod1/archives.h"
#include "cod1/protocol.h"
#include "engine/main_loop.h"
#include "platform/udp_socket.h"
#include "server/setup_cod1.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace {

using namespace brov;
using namespace std::chrono_literals;

constexpr std::size_t CLIENTS = 64;
constexpr double TICK_SECONDS = 0.050;

// Every client that enters is spawned playing, on a grid of its own spot in
// the demo room, so that none stands in another.
constexpr std::string_view SPAWNING_CALLBACKS = R"(// brov served-tick bench
CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	if(!isdefined(level.bench_spawned))
		level.bench_spawned = 0;
	n = level.bench_spawned;
	level.bench_spawned = n + 1;
	self.sessionstate = "playing";
	self spawn((-200 + 40 * (n % 8), -200 + 40 * ((n - n % 8) / 8), 8), (0, 0, 0));
	self.health = 100;
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc)
{
}

SetupCallbacks()
{
}
)";

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Connects, proves the archives, and enters the world with usercmds until a
// snapshot comes; none when a step fails.
std::optional<tools::Cod1TestClient> joined_client(std::uint16_t port, std::size_t k, const fs::FileSet& files) {
    tools::Cod1ClientOptions options;
    options.port = port;
    options.name = "bench" + std::to_string(k);
    options.qport = 0;
    options.extra_userinfo = "\\rate\\25000\\snaps\\20";
    Result<tools::Cod1TestClient> made = tools::Cod1TestClient::create(options);
    if (!made) return std::nullopt;
    tools::Cod1TestClient client = std::move(made).value();
    for (int tries = 0; tries < 5; ++tries) {
        const std::optional<std::string> reply = client.connect();
        if (reply && reply->starts_with("connectResponse")) break;
        if (tries == 4) return std::nullopt;
    }
    if (!client.wait_for_gamestate()) return std::nullopt;
    const fs::PureCheckCod1 check = cod1::pure_checksums_cod1(
        files, static_cast<std::int32_t>(client.gamestate()->checksum_feed), cod1::cod1_protocol_1_1());
    client.send_client_command(tools::pure_command_cod1(check));
    for (int tries = 0; tries < 100 && !client.last_snapshot(); ++tries) {
        world::UserCmdCod1 cmd = client.last_usercmd();
        cmd.server_time += 50;
        client.send_usercmds(std::span<const world::UserCmdCod1>(&cmd, 1));
        (void)client.receive(50ms);
    }
    if (!client.last_snapshot()) return std::nullopt;
    return client;
}

// Reads what came, then one usercmd stamped from the last snapshot, walking
// forward and back by turns.
void play_frame(tools::Cod1TestClient& client, std::size_t frame) {
    while (client.receive(0ms)) {
    }
    const std::optional<tools::Cod1Snapshot>& last = client.last_snapshot();
    world::UserCmdCod1 cmd = client.last_usercmd();
    if (last) {
        const auto since =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last->received_at);
        cmd.server_time = last->frame.server_time + static_cast<std::int32_t>(since.count());
    }
    cmd.forward_move = (frame / 20) % 2 == 0 ? 127 : -127;
    client.send_usercmds(std::span<const world::UserCmdCod1>(&cmd, 1));
}

void BM_ServedTickCod1DemoLevel64Clients(benchmark::State& state) {
    log::init("error", "never");
    testing::TempDir dir;
    tools::Cod1ContentOptions content;
    content.client_modules = true;
    content.callback_setup = std::string(SPAWNING_CALLBACKS);
    if (!tools::make_demo_install(dir.path(), content)) return state.SkipWithError("no demo install");
    Result<std::unique_ptr<fs::FileSet>> files = cod1::mount_cod1(dir.path() / "main", std::nullopt, false);
    if (!files) return state.SkipWithError("the demo install does not mount");

    Result<platform::UdpSocket> socket = platform::UdpSocket::bind({0x7f000001, 0});
    if (!socket) return state.SkipWithError("no socket");
    Result<platform::Ipv4Endpoint> bound = socket->local_endpoint();
    if (!bound) return state.SkipWithError("no socket address");
    const std::uint16_t port = bound->port;
    server::Args args;
    args.map = "mp_demo";
    args.game_dir = dir.path();
    args.port = port;
    args.max_clients = CLIENTS;
    args.set = {"net_ip=127.0.0.1", "sv_master1="};
    auto setup = server::setup_cod1(args, std::move(socket).value(), std::vector<bool>(args.set.size(), false));
    if (!setup) return state.SkipWithError(setup.error().joined().c_str());
    auto ready = std::move(setup).value();
    const platform::SharedFlag quit = std::make_shared<std::atomic<bool>>(false);
    const platform::SharedFlag running = std::make_shared<std::atomic<bool>>(false);
    std::thread loop([&] {
        (void)engine::run_loop(ready.host, std::move(ready.network), std::nullopt, false, quit, running);
    });

    // Joined a few at a time, as players arrive.
    std::vector<std::optional<tools::Cod1TestClient>> joined(CLIENTS);
    for (std::size_t first = 0; first < CLIENTS; first += 8) {
        std::vector<std::thread> joiners;
        for (std::size_t k = first; k < first + 8; ++k)
            joiners.emplace_back([&, k] { joined[k] = joined_client(port, k, **files); });
        for (std::thread& t : joiners) t.join();
    }
    std::vector<tools::Cod1TestClient> clients;
    for (auto& c : joined) {
        if (c) clients.push_back(std::move(*c));
    }
    if (clients.size() == CLIENTS) {
        // A second of play before the count, so every player is spawned and
        // every snapshot a delta.
        std::size_t frame = 0;
        auto next = std::chrono::steady_clock::now();
        const auto play_until = [&](std::chrono::steady_clock::time_point end) {
            while (std::chrono::steady_clock::now() < end) {
                for (tools::Cod1TestClient& c : clients) play_frame(c, frame);
                ++frame;
                next += 50ms;
                std::this_thread::sleep_until(next);
            }
        };
        play_until(std::chrono::steady_clock::now() + 1s);
        const std::int32_t first_time = clients[0].last_snapshot()->frame.server_time;
        const double cpu_before = process_cpu_seconds() - thread_cpu_seconds();
        for (auto _ : state) {
            for (tools::Cod1TestClient& c : clients) play_frame(c, frame);
            ++frame;
            next += 50ms;
            std::this_thread::sleep_until(next);
        }
        const double server_cpu = process_cpu_seconds() - thread_cpu_seconds() - cpu_before;
        for (tools::Cod1TestClient& c : clients) (void)c.receive(0ms);
        const double frames = (clients[0].last_snapshot()->frame.server_time - first_time) / 50.0;
        if (frames > 0) {
            state.counters["server_ms_per_frame"] = 1000.0 * server_cpu / frames;
            state.counters["tick_share"] = server_cpu / frames / TICK_SECONDS;
        }
        // The player entities the first one is sent: the others, when every
        // one of them is in the world.
        const auto& seen = clients[0].last_snapshot()->frame.entities;
        state.counters["players_seen"] = static_cast<double>(
            std::count_if(seen.begin(), seen.end(), [](const auto& e) { return e.first < CLIENTS; }));
    } else {
        state.SkipWithError("not every client joined");
    }
    for (tools::Cod1TestClient& c : clients) c.send_disconnect();
    quit->store(true);
    loop.join();
}
BENCHMARK(BM_ServedTickCod1DemoLevel64Clients)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
