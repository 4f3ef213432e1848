// A CoD2 client kicked from a real brov-server stays heard for the zombie
// time: a datagram it sends from a new port, acknowledging the commands
// before the drop, brings its messages (the drop command among them) to that
// port; once the zombie time has passed the same datagrams get the
// out-of-band "disconnect" that an unknown sender gets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// A loopback UDP socket on a port of its own, closed when destroyed.
class ZombieSocket {
  public:
    explicit ZombieSocket(std::uint16_t server_port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0) ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        server_.sin_family = AF_INET;
        server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server_.sin_port = htons(server_port);
    }
    ~ZombieSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    ZombieSocket(const ZombieSocket&) = delete;
    ZombieSocket& operator=(const ZombieSocket&) = delete;

    bool ok() const { return fd_ >= 0; }
    void send(const std::vector<std::uint8_t>& bytes) {
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
    }
    // One datagram, or none when `limit` passes first.
    std::optional<std::vector<std::uint8_t>> receive(std::chrono::milliseconds limit) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
        std::vector<std::uint8_t> bytes(2048);
        const ssize_t n = ::recv(fd_, bytes.data(), bytes.size(), 0);
        if (n < 0) return std::nullopt;
        bytes.resize(static_cast<std::size_t>(n));
        return bytes;
    }

  private:
    int fd_;
    sockaddr_in server_{};
};

bool out_of_band(const std::vector<std::uint8_t>& d) {
    return d.size() >= 4 && d[0] == 0xFF && d[1] == 0xFF && d[2] == 0xFF && d[3] == 0xFF;
}

TEST(Cod2ZombieProcess, AKickedClientIsHeardUntilItsZombieTimeEnds) {
    TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port, {"--game", "cod2", "--set", "sv_zombietime=4"}));
    ASSERT_TRUE(server.wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s)) << server.err();

    tools::Cod2ClientOptions options;
    options.port = port;
    options.name = "tester";
    Result<tools::Cod2TestClient> made = tools::Cod2TestClient::create(options);
    ASSERT_TRUE(made);
    tools::Cod2TestClient client = std::move(*made);
    const std::optional<std::int32_t> challenge = client.get_challenge(10s);
    ASSERT_TRUE(challenge);
    ASSERT_EQ(client.connect(10s), std::optional<std::string>("connectResponse")) << server.err();
    ASSERT_TRUE(client.wait_for_gamestate(20s)) << server.err();

    const std::int32_t before_drop = client.state().server_command_sequence;
    server.write_stdin("kick tester\n");
    // The drop command comes in a message the client does not answer.
    bool dropped = false;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!dropped && std::chrono::steady_clock::now() < until) {
        std::optional<tools::Cod2MessageContents> m = client.receive(200ms);
        if (!m) continue;
        for (const auto& [number, command] : m->commands) dropped = dropped || command.find("EXE_PLAYERKICKED") != std::string::npos;
    }
    ASSERT_TRUE(dropped) << server.err();
    ASSERT_TRUE(server.wait_for("0:tester EXE_PLAYERKICKED", 10s)) << server.err();

    // The same client from a new port, acknowledging only what came before
    // the drop: the drop command is still owed to it.
    ZombieSocket moved(port);
    ASSERT_TRUE(moved.ok());
    tools::ClientNetchan chan;
    chan.challenge = static_cast<std::uint32_t>(*challenge);
    chan.qport = options.qport;
    chan.outgoing_sequence = 100000;
    const std::string& key = client.state().server_commands[static_cast<std::uint32_t>(before_drop) % 128];
    const std::vector<std::uint8_t> key_text(key.begin(), key.end());
    auto datagram = [&] {
        return tools::client_netchan_transmit(chan, client.server_id(),
                                              static_cast<std::uint32_t>(client.state().server_message_sequence),
                                              static_cast<std::uint32_t>(before_drop), key_text, {});
    };
    moved.send(datagram());
    std::optional<std::vector<std::uint8_t>> message = moved.receive(3s);
    ASSERT_TRUE(message) << server.err();
    EXPECT_FALSE(out_of_band(*message));

    // Once the slot is free the sender is nobody's client.
    std::optional<std::vector<std::uint8_t>> answer;
    const auto freed_by = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < freed_by) {
        moved.send(datagram());
        answer = moved.receive(500ms);
        if (answer && out_of_band(*answer)) break;
    }
    ASSERT_TRUE(answer && out_of_band(*answer)) << server.err();
    EXPECT_EQ(std::string(answer->begin() + 4, answer->end()), "disconnect");

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(20s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test
