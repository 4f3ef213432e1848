// A real server browser against the CoD2 front door: quakestat queries a
// loopback socket, and what it sends is relayed into the dispatcher of a
// server record built in process, its replies sent back.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include "engine/cvars.h"
#include "engine/oob.h"
#include "engine/records.h"
#include "platform/receive.h"
#include "testing/test_output.h"

namespace brov::engine {
namespace {

using namespace brov::platform;
using namespace brov::engine;
using namespace std::chrono_literals;

using brov::testing::run_and_read;

// Runs the browser in a second thread while this one plays the server's network loop: receive,
// strip the marker, dispatch, send the queued replies. The checks at the end read the browser's
// own output, so they cover the reply format as a foreign parser sees it.
TEST(Qstat, StatusOfACod2ServerThroughTheDispatcher) {
    if (std::system("command -v quakestat >/dev/null 2>&1") != 0) GTEST_SKIP() << "quakestat is not installed";
    auto bound = platform::UdpSocket::bind({0x7f000001, 0});
    ASSERT_TRUE(bound.has_value());
    platform::UdpSocket socket = std::move(bound).value();
    std::uint16_t port = socket.local_endpoint()->port;

    StartSettings settings{"mp_toujane", "brov", "tdm", 8, 0, true, 3};
    ServerHost host = build_server<GameKind::Cod2>(settings, 3);
    set_configstring(host.configstrings, 0,
                     "\\sv_hostname\\brov qstat\\mapname\\mp_toujane\\g_gametype\\tdm\\sv_maxclients\\8"
                     "\\protocol\\118\\shortversion\\1.3");
    // The slot is filled in by hand, without a connect handshake; these fields are what the
    // expected line "Bob,0,48" is built on.
    ClientConn& bob = host.engine.clients[2];
    bob.in_use = true;
    bob.state = ConnState::Active;
    bob.ping = 48;
    bob.userinfo = "\\name\\Bob";

    // std::launch::async is required: a deferred task would not start until get(), and the loop
    // below would wait for a query that never comes.
    std::future<std::string> output = std::async(std::launch::async, [port] {
        // "-raw ," sets the comma that the checks below rely on as separator, and 2>&1 brings
        // error messages into the captured text.
        return run_and_read("quakestat -cod2s 127.0.0.1:" + std::to_string(port) + " -R -P -raw , 2>&1");
    });
    int relayed = 0;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (output.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{socket.fd(), POLLIN, 0};
        // The wait is kept to 50 ms so that the loop soon notices that the browser has finished or
        // the deadline has passed.
        if (::poll(&fd, 1, 50) != 1) continue;
        sockaddr_storage from{};
        socklen_t from_len = sizeof from;
        std::uint8_t buffer[2048];
        ssize_t n = ::recvfrom(socket.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        // Drops receive errors (-1) as well as datagrams too short to hold the four marker bytes
        // removed below.
        if (n < 4) continue;
        std::optional<platform::SocketAddress> sender = platform::SocketAddress::from_sockaddr(from, from_len);
        ASSERT_TRUE(sender.has_value());
        std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(n));
        ASSERT_TRUE(engine::has_oob_marker(bytes));
        oob_dispatch_cod2(host, *sender, bytes.subspan(4), platform::Clock::now());
        // The dispatcher only queues its replies. They are sent here and the queue is then
        // cleared, or the next round would send them again.
        for (const OutgoingPacket& packet : host.outgoing) send_datagram(socket, packet.to, packet.bytes);
        host.outgoing.clear();
        ++relayed;
    }
    // The loop may also end on its deadline, so the result is awaited for a limited time before
    // get(), which would block without one.
    ASSERT_EQ(output.wait_for(5s), std::future_status::ready);
    std::string text = output.get();
    EXPECT_GE(relayed, 1);
    EXPECT_NE(text.find("brov qstat"), std::string::npos) << text;
    EXPECT_NE(text.find("mp_toujane"), std::string::npos) << text;
    // The player line: name, score, ping; the rules carry the status pairs.
    EXPECT_NE(text.find("\nBob,0,48\n"), std::string::npos) << text;
    EXPECT_NE(text.find("sv_hostname=brov qstat"), std::string::npos) << text;
    EXPECT_NE(text.find(",pswrd=0"), std::string::npos) << text;
    EXPECT_NE(text.find(",mod=0"), std::string::npos) << text;
}

}  // namespace
}  // namespace brov::engine
