// A crowd joining a real brov-server at once: 24 test clients on 127.0.0.1,
// each in a thread of its own, ask for their challenges as fast as the
// server's per-address limit answers them, connect, take the gamestate and
// play, while those already in keep sending their usercmds. Every connect
// must be answered and every client must end up receiving snapshots: a
// client whose connect goes unanswered is what a player sees as a server
// that never lets them in.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cod2/net/usercmd.h"
#include "fs/pak_checksum.h"
#include "tests/cod1_test_clients.h"
#include "tests/cod2_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t CROWD = 24;
// The server answers ten challenges of one address at once, then one a
// second; the clients ask a little inside that, so that no challenge
// request is refused and every client's connect goes out alone.
constexpr std::size_t CHALLENGE_BURST = 8;
constexpr auto CHALLENGE_SPACING = 1200ms;
// A guard against a hang, not a wait: the crowd is in well before it.
constexpr auto CROWD_LIMIT = 120s;

// Hands out the instants at which the clients may ask for a challenge.
class ChallengePacer {
  public:
    explicit ChallengePacer(Clock::time_point start) : next_(start) {}
    void wait_turn() {
        Clock::time_point turn;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            turn = next_;
            if (++given_ >= CHALLENGE_BURST) next_ = std::max(next_, Clock::now()) + CHALLENGE_SPACING;
        }
        std::this_thread::sleep_until(turn);
    }

  private:
    std::mutex mutex_;
    Clock::time_point next_;
    std::size_t given_ = 0;
};

// What became of one client of the crowd.
struct Joiner {
    std::atomic<bool> finished{false};
    bool playing = false;
    std::string failure;  // the step that failed, when one did
};

struct Crowd {
    explicit Crowd(Clock::time_point start) : pacer(start) {}
    ChallengePacer pacer;
    std::vector<Joiner> joiners = std::vector<Joiner>(CROWD);
    std::atomic<std::size_t> finished{0};
    std::atomic<bool> stop{false};

    void finish(Joiner& j, std::string failure = {}) {
        j.playing = failure.empty();
        j.failure = std::move(failure);
        j.finished.store(true);
        finished.fetch_add(1);
    }
};

// The game's side of a joining client: its client type, how it proves its
// archives once it holds the gamestate, and one usercmd step.
struct Cod1Side {
    using Client = tools::Cod1TestClient;
    static std::optional<Client> make(std::uint16_t port, std::size_t k) {
        return client_for(port, 1, fmt::format("crowd{}", k), static_cast<std::uint16_t>(1000 + k));
    }
    static void prove_archives(Client&, const std::filesystem::path&) {}
    static void step(Client& client, brov::cod1::UserCmdCod1& cmd) {
        if (client.last_snapshot()) cmd.server_time = std::max(cmd.server_time + 1, client.last_snapshot()->frame.server_time);
        client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
    }
    using Cmd = brov::cod1::UserCmdCod1;
};

struct Cod2Side {
    using Client = tools::Cod2TestClient;
    static std::optional<Client> make(std::uint16_t port, std::size_t k) {
        tools::Cod2ClientOptions options;
        options.port = port;
        options.name = fmt::format("crowd{}", k);
        options.qport = static_cast<std::uint16_t>(1000 + k);
        Result<Client> made = Client::create(options);
        if (!made) return std::nullopt;
        return std::move(*made);
    }
    static void prove_archives(Client& client, const std::filesystem::path& install) {
        const std::vector<std::filesystem::path> dirs = {install / "main"};
        client.send_client_command(
            tools::pure_command_cod2(fs::scan_pak_archives(dirs, true), client.state().gamestate->checksum_feed));
    }
    static void step(Client& client, cod2::Cod2UserCmd& cmd) {
        if (client.last_snapshot()) cmd.server_time = std::max(cmd.server_time + 1, client.last_snapshot()->frame.server_time);
        client.send_usercmds(std::span<const cod2::Cod2UserCmd>(&cmd, 1));
    }
    using Cmd = cod2::Cod2UserCmd;
};

// One client's join: one challenge request, one connect, the gamestate,
// then usercmds until a snapshot comes; it plays on until the whole crowd
// is done.
template <typename Side>
void join_and_play(Crowd& crowd, std::size_t k, std::uint16_t port, const std::filesystem::path& install) {
    Joiner& me = crowd.joiners[k];
    std::optional<typename Side::Client> made = Side::make(port, k);
    if (!made) return crowd.finish(me, "no client socket");
    typename Side::Client& client = *made;
    // Asked within the server's limit, the request is answered, if not at
    // once then at one of the query's own resends.
    crowd.pacer.wait_turn();
    if (!client.get_challenge()) return crowd.finish(me, "no challenge: " + client.last_oob_reply());
    const std::optional<std::string> reply = client.connect();
    if (!reply) return crowd.finish(me, "the connect went unanswered");
    if (!reply->starts_with("connectResponse")) return crowd.finish(me, "the connect was refused: " + *reply);
    if (!client.wait_for_gamestate()) return crowd.finish(me, "no gamestate");
    Side::prove_archives(client, install);
    typename Side::Cmd cmd{};
    bool playing = false;
    const auto limit = Clock::now() + 30s;
    while (!playing && Clock::now() < limit) {
        Side::step(client, cmd);
        if (auto m = client.receive(50ms); m && m->snapshot) playing = true;
    }
    if (!playing) return crowd.finish(me, "no snapshot after the gamestate");
    crowd.finish(me);
    // Played on as a real client would, so that the later joins meet a
    // server busy with usercmds.
    while (!crowd.stop.load()) {
        Side::step(client, cmd);
        (void)client.receive(50ms);
    }
}

template <typename Side>
void run_crowd(ServerProcess& server, const std::filesystem::path& install, std::uint16_t port) {
    Crowd crowd(Clock::now());
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < CROWD; ++k) {
        threads.emplace_back([&crowd, k, port, &install] { join_and_play<Side>(crowd, k, port, install); });
    }
    // The server's output is read meanwhile, so that its log never fills
    // the pipe and stalls it.
    const bool all = server.wait_until([&] { return crowd.finished.load() == CROWD; }, CROWD_LIMIT);
    crowd.stop.store(true);
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(all) << crowd.finished.load() << " of " << CROWD << " clients finished\n" << server.err();
    for (std::size_t k = 0; k < CROWD; ++k) {
        const Joiner& j = crowd.joiners[k];
        EXPECT_TRUE(j.playing) << "client " << k << ": " << (j.finished.load() ? j.failure : "still joining");
    }
}

TEST(CrowdJoinProcess, TwentyFourCod2ClientsAllGetAnswersAndPlay) {
    TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port, {"--game", "cod2", "--max-clients", "24"}));
    ASSERT_TRUE(server.wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s)) << server.err();
    run_crowd<Cod2Side>(server, t.path(), port);
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(20s).exit_status, 0) << server.err();
}

TEST(CrowdJoinProcess, TwentyFourCod1ClientsAllGetAnswersAndPlay) {
    TempDir t;
    ASSERT_TRUE(tools::make_demo_install(t.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_options(t, port, {"--max-clients", "24"}));
    ASSERT_TRUE(server.wait_for(" mp_demo on udp/", 20s)) << server.err();
    run_crowd<Cod1Side>(server, t.path(), port);
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(20s).exit_status, 0) << server.err();
}

}  // namespace
}  // namespace brov::test
