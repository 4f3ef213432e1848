// The CoD2 server's client connections over UDP on 127.0.0.1: a client that
// asks for a challenge and connects is listed by getstatus with ping 999,
// and a silent one is timed out and freed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "tests/server_process.h"
#include "tools/fixtures/cod2_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

const std::string MARKER("\xff\xff\xff\xff", 4);

// One loopback socket that keeps its port, so the server sees the same
// client address for the challenge and the connect.
class UdpPeer {
  public:
    explicit UdpPeer(std::uint16_t server_port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        to_.sin_family = AF_INET;
        to_.sin_port = htons(server_port);
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval tv{0, 200000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~UdpPeer() {
        if (fd_ >= 0) ::close(fd_);
    }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    // Sends `payload` every 200 ms until a reply that starts with `prefix`
    // comes, or `limit` passes.
    std::optional<std::string> ask(const std::string& payload, const std::string& prefix,
                                   std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            ::sendto(fd_, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
                if (n < 0) break;
                std::string reply(buffer, static_cast<std::size_t>(n));
                if (reply.rfind(prefix, 0) == 0) return reply;
            }
        }
        return std::nullopt;
    }

  private:
    int fd_ = -1;
    sockaddr_in to_{};
};

// Asks for a challenge and connects; the connect reply, or none.
std::optional<std::string> connect_client(UdpPeer& peer) {
    std::optional<std::string> challenge = peer.ask(MARKER + "getchallenge", MARKER + "challengeResponse ");
    if (!challenge) return std::nullopt;
    const std::string number = challenge->substr(MARKER.size() + 18);
    const std::string userinfo = "\\protocol\\118\\challenge\\" + number + "\\qport\\4321\\name\\Tester\\rate\\25000";
    return peer.ask(MARKER + "connect \"" + userinfo + "\"", MARKER + "connectResponse");
}

TEST(Cod2HostProcess, AConnectedClientIsListedAndASilentOneTimesOut) {
    TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess p(demo_server_options(t, port, {"--set", "sv_timeout=1"}));
    ASSERT_TRUE(p.wait_for("brov-server: CoD2 1.3 mp_demo on udp/")) << p.err();

    UdpPeer peer(port);
    std::optional<std::string> accepted = connect_client(peer);
    ASSERT_TRUE(accepted.has_value()) << p.err();
    EXPECT_EQ(*accepted, MARKER + "connectResponse");

    std::optional<std::string> status = peer.ask(MARKER + "getstatus", MARKER + "statusResponse");
    ASSERT_TRUE(status.has_value()) << p.err();
    EXPECT_NE(status->find("\n0 999 \"Tester\"\n"), std::string::npos) << *status;

    // Silent for a second and six ticks: timed out, and the slot is free at
    // once.
    bool listed = true;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (listed && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(250ms);
        status = peer.ask(MARKER + "getstatus", MARKER + "statusResponse");
        ASSERT_TRUE(status.has_value()) << p.err();
        listed = status->find("\"Tester\"") != std::string::npos;
    }
    EXPECT_FALSE(listed) << *status;
    EXPECT_TRUE(p.wait_for("cod2: client 0 dropped: EXE_TIMEDOUT", 2s)) << p.err();

    p.write_stdin("quit\n");
    EXPECT_EQ(p.wait().exit_status, 0) << p.err();
}

}  // namespace
}  // namespace brov::test
