// The server as an admin runs it, measured inside its tick: the real CoD1
// (and CoD2) server record on the demo level, set up as the process sets it
// up, its main loop on a thread of its own with the real packet entry on
// 127.0.0.1,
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
#include <filesystem>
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
#include "fs/pak_checksum.h"
#include "hosts/cod2/cycle/level_start.h"
#include "server/setup_cod1.h"
#include "server/setup_cod2_cod4.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/zip_writer.h"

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
    // The server answers an address's challenges a few at a time, so the
    // later joiners ask again until their turn.
    for (int tries = 0; tries < 30; ++tries) {
        const std::optional<std::string> reply = client.connect();
        if (reply && reply->starts_with("connectResponse")) break;
        if (tries == 29) return std::nullopt;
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

// Plays the joined clients one usercmd a frame for a second, then counts the
// server's CPU over the benchmark's iterations, one frame each.
template <typename Client, typename Play, typename ServerTime>
void measure_served(benchmark::State& state, std::vector<Client>& clients, Play play, ServerTime server_time) {
    std::size_t frame = 0;
    auto next = std::chrono::steady_clock::now();
    const auto one_frame = [&] {
        for (Client& c : clients) play(c, frame);
        ++frame;
        next += 50ms;
        std::this_thread::sleep_until(next);
    };
    for (const auto warm_end = next + 1s; std::chrono::steady_clock::now() < warm_end;) one_frame();
    const std::int32_t first_time = server_time(clients[0]);
    const double cpu_before = process_cpu_seconds() - thread_cpu_seconds();
    for (auto _ : state) one_frame();
    const double server_cpu = process_cpu_seconds() - thread_cpu_seconds() - cpu_before;
    const double frames = (server_time(clients[0]) - first_time) / 50.0;
    if (frames > 0) {
        state.counters["server_ms_per_frame"] = 1000.0 * server_cpu / frames;
        state.counters["tick_share"] = server_cpu / frames / TICK_SECONDS;
    }
}

// The player entities a snapshot holds: the others, when every one of them
// is in the world.
template <typename Entities>
double players_in(const Entities& entities) {
    return static_cast<double>(
        std::count_if(entities.begin(), entities.end(), [](const auto& e) { return e.first < CLIENTS; }));
}

// Joins `CLIENTS` clients eight at a time, as players arrive; fewer when one
// could not.
template <typename Client, typename Join>
std::vector<Client> join_all(Join join) {
    std::vector<std::optional<Client>> joined(CLIENTS);
    for (std::size_t first = 0; first < CLIENTS; first += 8) {
        std::vector<std::thread> joiners;
        for (std::size_t k = first; k < first + 8; ++k) joiners.emplace_back([&, k] { joined[k] = join(k); });
        for (std::thread& t : joiners) t.join();
    }
    std::vector<Client> clients;
    for (auto& c : joined) {
        if (c) clients.push_back(std::move(*c));
    }
    return clients;
}

// The server's main loop on its own thread until the object goes.
class LoopThread {
public:
    template <typename Host>
    explicit LoopThread(server::SetupResult<Host>& ready)
        : thread_([this, &ready] {
              (void)engine::run_loop(ready.host, std::move(ready.network), std::nullopt, false, quit_, running_);
          }) {}
    ~LoopThread() {
        quit_->store(true);
        thread_.join();
    }

private:
    platform::SharedFlag quit_ = std::make_shared<std::atomic<bool>>(false);
    platform::SharedFlag running_ = std::make_shared<std::atomic<bool>>(false);
    std::thread thread_;
};

std::optional<platform::UdpSocket> loopback_socket(std::uint16_t& port) {
    Result<platform::UdpSocket> socket = platform::UdpSocket::bind({0x7f000001, 0});
    if (!socket) return std::nullopt;
    Result<platform::Ipv4Endpoint> bound = socket->local_endpoint();
    if (!bound) return std::nullopt;
    port = bound->port;
    return std::move(socket).value();
}

server::Args demo_args(const testing::TempDir& dir, std::uint16_t port) {
    server::Args args;
    args.map = "mp_demo";
    args.game_dir = dir.path();
    args.port = port;
    args.max_clients = CLIENTS;
    args.set = {"net_ip=127.0.0.1", "sv_master1="};
    return args;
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
    std::uint16_t port = 0;
    std::optional<platform::UdpSocket> socket = loopback_socket(port);
    if (!socket) return state.SkipWithError("no socket");
    const server::Args args = demo_args(dir, port);
    auto setup = server::setup_cod1(args, std::move(*socket), std::vector<bool>(args.set.size(), false));
    if (!setup) return state.SkipWithError(setup.error().joined().c_str());
    auto ready = std::move(setup).value();
    LoopThread loop(ready);

    std::vector<tools::Cod1TestClient> clients =
        join_all<tools::Cod1TestClient>([&](std::size_t k) { return joined_client(port, k, **files); });
    if (clients.size() != CLIENTS) return state.SkipWithError("not every client joined");
    measure_served(state, clients, play_frame, [](tools::Cod1TestClient& c) {
        while (c.receive(0ms)) {
        }
        return c.last_snapshot()->frame.server_time;
    });
    state.counters["players_seen"] = players_in(clients[0].last_snapshot()->frame.entities);
    for (tools::Cod1TestClient& c : clients) c.send_disconnect();
}
BENCHMARK(BM_ServedTickCod1DemoLevel64Clients)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CoD2 demo level's connect callback spawns each client playing at once,
// on a grid clear of the door and the ledge.
constexpr std::string_view SPAWNING_CALLBACKS_COD2 = R"(CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	if(!isdefined(level.bench_spawned))
		level.bench_spawned = 0;
	n = level.bench_spawned;
	level.bench_spawned = n + 1;
	self.maxhealth = 100;
	self.health = 100;
	self.sessionstate = "playing";
	self spawn((-220 + 36 * (n % 8), -200 + 40 * ((n - n % 8) / 8), 16), (0, 0, 0));
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

// A CoD2 test client with the local time its last snapshot came, which
// stamps its usercmds.
struct Cod2Player {
    tools::Cod2TestClient client;
    std::chrono::steady_clock::time_point snapshot_at{};
    cod2::Cod2UserCmd cmd;

    void drain() {
        while (std::optional<tools::Cod2MessageContents> m = client.receive(0ms)) {
            if (m->snapshot) snapshot_at = std::chrono::steady_clock::now();
        }
    }
};

std::optional<Cod2Player> joined_client_cod2(std::uint16_t port, std::size_t k,
                                             const std::vector<fs::PakArchive>& archives) {
    tools::Cod2ClientOptions options;
    options.port = port;
    options.name = "bench" + std::to_string(k);
    options.qport = 0;
    options.extra_userinfo = "\\rate\\25000\\snaps\\20";
    Result<tools::Cod2TestClient> made = tools::Cod2TestClient::create(options);
    if (!made) return std::nullopt;
    Cod2Player player{std::move(made).value(), {}, {}};
    // The server answers an address's challenges a few at a time, so the
    // later joiners ask again until their turn.
    bool challenged = false;
    for (int tries = 0; tries < 30 && !challenged; ++tries) challenged = player.client.get_challenge().has_value();
    if (!challenged) return std::nullopt;
    // The connect's own exchange meets the same limit, so it is asked again
    // too.
    std::optional<std::string> reply;
    for (int tries = 0; tries < 30 && (!reply || *reply != "connectResponse"); ++tries) reply = player.client.connect();
    if (!reply || *reply != "connectResponse" || !player.client.wait_for_gamestate()) return std::nullopt;
    player.client.send_client_command(
        tools::pure_command_cod2(archives, player.client.state().gamestate->checksum_feed));
    for (int tries = 0; tries < 100 && !player.client.last_snapshot(); ++tries) {
        player.cmd.server_time += 50;
        player.client.send_usercmds(std::span<const cod2::Cod2UserCmd>(&player.cmd, 1));
        if (player.client.receive(50ms)) player.snapshot_at = std::chrono::steady_clock::now();
    }
    if (!player.client.last_snapshot()) return std::nullopt;
    return player;
}

void play_frame_cod2(Cod2Player& p, std::size_t frame) {
    p.drain();
    if (const std::optional<tools::Cod2Snapshot>& last = p.client.last_snapshot()) {
        const auto since =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - p.snapshot_at);
        p.cmd.server_time = last->frame.server_time + static_cast<std::int32_t>(since.count());
    }
    p.cmd.forward_move = (frame / 20) % 2 == 0 ? 127 : -127;
    p.client.send_usercmds(std::span<const cod2::Cod2UserCmd>(&p.cmd, 1));
}

void BM_ServedTickCod2DemoLevel64Clients(benchmark::State& state) {
    log::init("error", "never");
    testing::TempDir dir;
    if (!tools::make_cod2_demo_install(dir.path())) return state.SkipWithError("no demo install");
    // A later archive wins over the demo's own callbacks.
    if (!tools::write_zip(dir.path() / "main" / "iw_01.iwd",
                          {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(SPAWNING_CALLBACKS_COD2)}}))
        return state.SkipWithError("no callbacks archive");
    const std::vector<std::filesystem::path> dirs = {dir.path() / "main"};
    const std::vector<fs::PakArchive> archives = fs::scan_pak_archives(dirs, true);
    std::uint16_t port = 0;
    std::optional<platform::UdpSocket> socket = loopback_socket(port);
    if (!socket) return state.SkipWithError("no socket");
    server::Args args = demo_args(dir, port);
    args.game = GameKind::Cod2;
    auto setup = server::setup_cod2(args, std::move(*socket), std::make_unique<hosts::cod2::Cod2CycleLevel>());
    if (!setup) return state.SkipWithError(setup.error().joined().c_str());
    auto ready = std::move(setup).value();
    LoopThread loop(ready);

    std::vector<Cod2Player> players =
        join_all<Cod2Player>([&](std::size_t k) { return joined_client_cod2(port, k, archives); });
    if (players.size() != CLIENTS) return state.SkipWithError("not every client joined");
    measure_served(state, players, play_frame_cod2, [](Cod2Player& p) {
        p.drain();
        return p.client.last_snapshot()->frame.server_time;
    });
    state.counters["players_seen"] = players_in(players[0].client.last_snapshot()->frame.entities);
}
BENCHMARK(BM_ServedTickCod2DemoLevel64Clients)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
