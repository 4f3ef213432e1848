/*
 * Drives the heartbeat steps and the sweeps beneath them with a fake resolver and hand-set times,
 * so a case can fix the exact millisecond at which a packet may go. The step tests work through a
 * test host's cvars and its outgoing queue; the sweep tests call the functions on a bare
 * `MasterList`. Gate and timers carry over from step to step, so the order of the steps within a
 * test matters. The last test takes a heartbeat through the platform resolver and real UDP sockets
 * on loopback.
 */
#include "engine/masters.h"

#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "engine/front_door_testing.h"
#include "testing/log_capture.h"

namespace brov::engine {
namespace {

using namespace testing;

// Resolves "m1" and "m2" to fixed addresses (m2 on the same IP), counting calls.
struct FakeResolver {
    // Shared with the resolver copies: the lambda holds its own pointer, so the log outlives the
    // `FakeResolver` and a temporary one can hand out a working resolver.
    std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();
    MasterResolver fn() const {
        auto log = asked;
        return [log](std::string_view host) -> std::optional<platform::SocketAddress> {
            log->emplace_back(host);
            // Port 1 is a marker that the sweeps must replace with the list's `master_port`.
            // "m1same" gives a second name on the IP of "m1", while "m2" has its own.
            if (host == "m1" || host == "m1same") return ip4(50, 0, 0, 1, 1);
            if (host == "m2") return ip4(50, 0, 0, 2, 1);
            return std::nullopt;
        };
    }
};

// Starts at time 0, where a new list's timers, also 0, make both sweeps due at once. The resolver
// is left to the test.
testing::TestServer master_server(std::string_view dedicated) {
    testing::TestServer server = make_server(GameKind::Cod2);
    set_cvar(server.host.cvars, "dedicated", dedicated);
    set_cvar(server.host.cvars, "sv_master1", "m1");
    server.host.server_time = 0;
    return server;
}

TEST(MasterHeartbeatCod2, HeartbeatsStatusAndFlatline) {
    testing::TestServer server = master_server("2");
    ServerHost& host = server.host;
    FakeResolver resolver;
    host.engine.resolver = resolver.fn();
    master_heartbeat_cod2(host, false);
    // One packet only: the status came due in the same step, but the heartbeat had just taken the
    // gate at 0.
    ASSERT_EQ(host.outgoing.size(), 1u);
    EXPECT_EQ(host.outgoing[0].to, ip4(50, 0, 0, 1, 20710));
    EXPECT_EQ(text_of(host.outgoing[0].bytes), oob_text("heartbeat COD-2\n"));
    host.outgoing.clear();
    EXPECT_EQ(host.engine.masters.next_heartbeat_time, 180000);

    // The status owed since the first step goes out once the gate opens.
    host.server_time = 999;
    master_heartbeat_cod2(host, false);
    EXPECT_TRUE(host.outgoing.empty());
    host.server_time = 1000;
    host.last_command_arg = "xyz";
    master_heartbeat_cod2(host, false);
    ASSERT_EQ(host.outgoing.size(), 1u);
    // `rfind` from position 0 is a prefix test, as more pairs follow the challenge.
    EXPECT_EQ(text_of(host.outgoing[0].bytes).rfind(oob_text("statusResponse\n\\challenge\\xyz"), 0), 0u);
    host.outgoing.clear();

    host.server_time = 179999;
    master_heartbeat_cod2(host, false);
    EXPECT_TRUE(host.outgoing.empty());
    host.server_time = 180000;
    master_heartbeat_cod2(host, false);
    EXPECT_EQ(take_sent(host), std::vector<std::string>{oob_text("heartbeat COD-2\n")});
    // Past both timers, 360000 and 600000, so the two sweeps compete for the gate in one step.
    host.server_time = 600000;
    master_heartbeat_cod2(host, false);
    // The heartbeat goes; the status due in the same frame waits for the gate.
    EXPECT_EQ(take_sent(host), std::vector<std::string>{oob_text("heartbeat COD-2\n")});
    EXPECT_EQ(host.engine.masters.next_status_time, 1200000);
    host.server_time = 601000;
    master_heartbeat_cod2(host, false);
    std::vector<std::string> sent = take_sent(host);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind(oob_text("statusResponse\n"), 0), 0u);

    host.server_time = 602000;
    // The heartbeat at 600000 set the next one for 780000; `flatline` overrides that, and the
    // status sent at 601000 has left the gate open again by 602000.
    master_heartbeat_cod2(host, true);
    EXPECT_EQ(take_sent(host), std::vector<std::string>{oob_text("heartbeat flatline\n")});
    EXPECT_EQ(*resolver.asked, std::vector<std::string>{"m1"});
}

TEST(MasterHeartbeatCod2, OtherDedicatedValuesSendNothingAndMoveNoTimer) {
    // The CoD2 parser takes the whole value or nothing, so " 2" and "2.0" count as 0 just like the
    // empty one.
    for (std::string_view value : {"1", " 2", "2.0", "", "0"}) {
        SCOPED_TRACE(std::string(value));
        testing::TestServer server = master_server(value);
        FakeResolver resolver;
        server.host.engine.resolver = resolver.fn();
        server.host.server_time = 5000;
        master_heartbeat_cod2(server.host, false);
        // Checked before the flatline call, which sets this time to -9999 even when `dedicated`
        // keeps it from sending.
        EXPECT_EQ(server.host.engine.masters.next_heartbeat_time, 0);
        master_heartbeat_cod2(server.host, true);
        EXPECT_TRUE(server.host.outgoing.empty());
        EXPECT_EQ(server.host.engine.masters.next_status_time, 0);
        EXPECT_FALSE(server.host.engine.masters.status_due[0]);
        EXPECT_TRUE(resolver.asked->empty());
    }
    testing::TestServer plus = master_server("+2");
    plus.host.engine.resolver = FakeResolver{}.fn();
    master_heartbeat_cod2(plus.host, false);
    EXPECT_EQ(plus.host.outgoing.size(), 1u);
}

// Each step sees the cvars as they stand: a changed master or `dedicated`
// between two steps, and a name a failed resolve cleared, which the
// unchanged cvars give back to be resolved again at the next heartbeat.
TEST(MasterHeartbeatCod2, EachStepReadsTheCvarsAsTheyStand) {
    testing::TestServer server = master_server("1");
    ServerHost& host = server.host;
    FakeResolver resolver;
    host.engine.resolver = resolver.fn();
    set_cvar(host.cvars, "sv_master2", "unknown");
    master_heartbeat_cod2(host, false);
    EXPECT_TRUE(host.outgoing.empty());
    // The names are read whatever `dedicated` says; resolving waits for a sweep that may send.
    EXPECT_EQ(host.engine.masters.names[1], "unknown");

    set_cvar(host.cvars, "dedicated", "2");
    master_heartbeat_cod2(host, false);
    ASSERT_EQ(host.outgoing.size(), 1u);
    host.outgoing.clear();
    EXPECT_EQ(*resolver.asked, (std::vector<std::string>{"m1", "unknown"}));
    EXPECT_EQ(host.engine.masters.names[1], "");

    // The cleared name is back from the unchanged cvars before the next
    // heartbeat, and resolved (and cleared) again there.
    host.server_time = 1000;
    master_heartbeat_cod2(host, false);
    EXPECT_EQ(host.engine.masters.names[1], "unknown");
    // Drops the status that went to m1 at 1000, so that the next check sees only the step at
    // 181000.
    host.outgoing.clear();
    set_cvar(host.cvars, "sv_master1", "m2");
    host.server_time = 181000;
    master_heartbeat_cod2(host, false);
    EXPECT_EQ(*resolver.asked, (std::vector<std::string>{"m1", "unknown", "m2", "unknown"}));
    ASSERT_FALSE(host.outgoing.empty());
    EXPECT_EQ(host.outgoing[0].to, ip4(50, 0, 0, 2, 20710));
    EXPECT_EQ(text_of(host.outgoing[0].bytes), oob_text("heartbeat COD-2\n"));

    set_cvar(host.cvars, "dedicated", "0");
    host.outgoing.clear();
    host.server_time = 400000;
    master_heartbeat_cod2(host, false);
    EXPECT_TRUE(host.outgoing.empty());
    // 181000 + 180000; the step at 400000 was past it but left it alone, as `dedicated` is 0.
    EXPECT_EQ(host.engine.masters.next_heartbeat_time, 361000);
}

TEST(MasterHeartbeats, TwoSlotsOnOneIpShareTheGate) {
    brov::testing::LogCapture log("masters_gate.log");
    MasterList list = default_master_list("m1");
    list.master_port = 20710;
    set_master_name(list, 1, "m1same");
    set_master_name(list, 2, "m2");
    set_master_name(list, 3, "unknown");
    FakeResolver resolver;
    std::vector<OutgoingPacket> packets = send_heartbeats(list, 2, 5000, "COD-2", resolver.fn());
    // Slot 1 shares an IP with slot 0 and is refused at the same time, 5000; slot 3 fails to
    // resolve.
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].to, ip4(50, 0, 0, 1, 20710));
    EXPECT_EQ(packets[1].to, ip4(50, 0, 0, 2, 20710));
    std::string text = log.text();
    EXPECT_NE(text.find("master 50.0.0.1:20710: held to one packet a second, dropped"), std::string::npos) << text;
    EXPECT_NE(text.find("Couldn't resolve address: unknown"), std::string::npos);
    EXPECT_NE(text.find("m2 resolved to 50.0.0.2:20710"), std::string::npos);
    EXPECT_EQ(list.names[3], "");
    // Changed names are resolved once.
    send_heartbeats(list, 2, 190000, "COD-2", resolver.fn());
    // The four named slots, once each. No cvars are read here, so the cleared slot 3 stays empty.
    EXPECT_EQ(resolver.asked->size(), 4u);
}

TEST(MasterHeartbeats, TimesSaturateAndTheGateHoldsASecond) {
    MasterList list = default_master_list("m1");
    FakeResolver resolver;
    send_heartbeats(list, 2, 2147483000, "COD-2", resolver.fn());
    EXPECT_EQ(list.next_heartbeat_time, 2147483647);
    EXPECT_TRUE(send_status_to_master(list, 2, 2147483000).empty());
    EXPECT_EQ(list.next_status_time, 2147483647);
    EXPECT_TRUE(list.status_due[0]);

    MasterGate gate;
    platform::SocketAddress ip = ip4(1, 1, 1, 1, 1);
    EXPECT_TRUE(master_send_gate(gate, ip, 100));
    // The port is no part of the key: another port on the same IP is held until 1100 as well.
    EXPECT_FALSE(master_send_gate(gate, ip4(1, 1, 1, 1, 2), 1099));
    EXPECT_TRUE(master_send_gate(gate, ip, 1100));
    EXPECT_TRUE(master_send_gate(gate, ip4(1, 1, 1, 2, 1), 1100));
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    EXPECT_TRUE(master_send_gate(gate, ip, MAX - 1));
    // MAX - 1 plus 1000 would wrap; the limit stops at MAX, so the gate refuses here and opens at
    // MAX.
    EXPECT_FALSE(master_send_gate(gate, ip, MAX - 1));
    EXPECT_TRUE(master_send_gate(gate, ip, MAX));
}

TEST(MasterHeartbeats, GameCompleteStatusText) {
    MasterList list = default_master_list("m1");
    set_master_name(list, 1, "nowhere");
    FakeResolver resolver;
    GameCompleteStatus status = send_game_complete_status(list, 2, 0, resolver.fn());
    // The failed name gets no sending line, since `resolve_slot` returns false before it.
    EXPECT_EQ(status.text,
              "Resolving m1\nm1 resolved to 50.0.0.1:20510\nSending gameCompleteStatus to m1\n"
              "Resolving nowhere\nCouldn't resolve address: nowhere\n");
    EXPECT_EQ(status.targets, std::vector<platform::SocketAddress>{ip4(50, 0, 0, 1, 20510)});
    EXPECT_TRUE(send_game_complete_status(list, 1, 5000, resolver.fn()).text.empty());
}

TEST(MasterHeartbeatCod4, LenientDedicatedAndTheCod4Word) {
    testing::TestServer server = make_server(GameKind::Cod4);
    server.host.engine.resolver = FakeResolver{}.fn();
    set_cvar(server.host.cvars, "sv_master1", "m1");
    // The lenient CoD4 read makes this 2, though the CoD2 step takes the same text as 0.
    set_cvar(server.host.cvars, "dedicated", "2.0");
    server.host.server_time = 0;
    heartbeat_cod4(server.host);
    ASSERT_EQ(server.host.outgoing.size(), 1u);
    EXPECT_EQ(server.host.outgoing[0].to, ip4(50, 0, 0, 1, 20810));
    EXPECT_EQ(text_of(server.host.outgoing[0].bytes), oob_text("heartbeat COD-4\n"));
}

TEST(MasterHeartbeats, LoopbackMasterReceivesTheHeartbeat) {
    // Port 0 lets the system pick a free one, which the list then gets as its `master_port`.
    auto master = platform::UdpSocket::bind({0x7f000001, 0});
    ASSERT_TRUE(master.has_value());
    auto sender = platform::UdpSocket::bind({0x7f000001, 0});
    ASSERT_TRUE(sender.has_value());
    std::uint16_t port = master->local_endpoint()->port;

    MasterList list = default_master_list("127.0.0.1");
    list.master_port = port;
    std::vector<OutgoingPacket> packets = send_heartbeats(list, 2, 0, "COD-2", platform_master_resolver());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].to, ip4(127, 0, 0, 1, port));
    send_datagram(*sender, packets[0].to, packets[0].bytes);

    pollfd fd{master->fd(), POLLIN, 0};
    // Waits up to 5 s for the datagram, so a lost packet fails the test instead of blocking in
    // `recv`.
    ASSERT_EQ(::poll(&fd, 1, 5000), 1);
    char buffer[64];
    ssize_t n = ::recv(master->fd(), buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), oob_text("heartbeat COD-2\n"));
}

}  // namespace
}  // namespace brov::engine
