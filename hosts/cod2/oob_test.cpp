/*
 * Drives a host through its console, its connectionless entry and its heartbeat step, and judges
 * it by the packets left in `outgoing`. The ban tests kick a placed client and then ask for a
 * challenge from the same IP; the master tests step the heartbeat and look for heartbeats, status
 * replies and flatlines. Time moves only when a test sets `server_time`, and the helpers empty
 * `outgoing` first so that they read only what their own step sent.
 */
#include "hosts/cod2/oob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/bans.h"
#include "engine/cvars.h"
#include "hosts/cod2/console.h"
#include "hosts/cod2/console_testing.h"
#include "hosts/cod2/host_testing.h"

namespace brov::hosts::cod2 {
namespace {

using engine::ConnState;
using testing::new_server;
using testing::place_client;
using testing::public_ip;
using testing::run_console;

// The host's answer to one getchallenge from `from`, without its marker.
std::string getchallenge(Cod2Host& host, const platform::SocketAddress& from) {
    host.outgoing.clear();
    // The last escape ends at the g, which is no hex digit, so this is four 0xff bytes followed by
    // the command word.
    const std::string text = "\xff\xff\xff\xffgetchallenge";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const platform::Instant now = platform::Clock::now();
    host.connectionless(from, bytes, engine::PacketTimes{now, now, now});
    if (host.outgoing.empty()) return {};
    const std::vector<std::uint8_t>& reply = host.outgoing.back().bytes;
    return std::string(reply.begin() + 4, reply.end());
}

bool refused_temporarily(const std::string& reply) {
    return reply == "error\n\x15You are temporarily banned from this server";
}

TEST(Cod2Oob, AKickBanHoldsForTheKickBanTime) {
    struct Case {
        std::optional<std::string_view> seconds;
        std::int32_t after;
        bool refused;
    };
    // `after` is in milliseconds and the cvar in seconds. With 300, a ban made at 1000 still
    // refuses at 301000 and lets go at 301001, so the last millisecond is included. Zero and an
    // absent cvar refuse only in the millisecond of the kick, and -1 not even then.
    const Case cases[] = {
        {std::nullopt, 0, true}, {std::nullopt, 1, false}, {"0", 0, true},      {"0", 1, false},
        {"300", 300000, true},   {"300", 300001, false},   {"-1", 0, false},   {"0.5", 500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} +{}", c.seconds.value_or("<absent>"), c.after));
        Cod2Host host(new_server());
        // The stock cvars give it 300; absent is a store without it.
        if (c.seconds) {
            engine::set_cvar(host.cvars, "sv_kickBanTime", *c.seconds);
        } else {
            // The store is keyed by folded names, so the erase needs the folded form to find the
            // entry.
            host.cvars.erase(fold_name("sv_kickBanTime"));
        }
        place_client(host, 0, ConnState::Active, "Cheat", public_ip(9));
        host.server_time = 1000;
        (void)run_console(host, "tempbanclient 0");
        host.server_time = 1000 + c.after;
        // The port differs from the 28960 the client was placed with, so a refusal shows that the
        // ban goes by IP alone.
        const std::string reply = getchallenge(host, public_ip(9, 5000));
        EXPECT_EQ(refused_temporarily(reply), c.refused) << reply;
        if (!c.refused) {
            EXPECT_EQ(reply.rfind("challengeResponse ", 0), 0u) << reply;
        }
    }
}

TEST(Cod2Oob, TheSeventeenthKickBanReplacesTheOldest) {
    // Seventeen clients need more slots than the helper's default of 8.
    Cod2Host host(new_server(20));
    engine::set_cvar(host.cvars, "sv_kickBanTime", "1000");
    for (std::uint8_t n = 0; n < 17; ++n) {
        place_client(host, n, ConnState::Active, fmt::format("p{}", n), public_ip(static_cast<std::uint8_t>(10 + n)));
        host.server_time = 100 * (n + 1);
        (void)run_console(host, fmt::format("tempbanclient {}", n));
    }
    EXPECT_FALSE(refused_temporarily(getchallenge(host, public_ip(10, 4000)))) << "the oldest gave way";
    for (std::uint8_t n = 1; n < 17; ++n) {
        // The plus promotes the 8-bit counter to int, so a failure prints a number and not a
        // character.
        EXPECT_TRUE(refused_temporarily(getchallenge(host, public_ip(static_cast<std::uint8_t>(10 + n), 4000)))) << +n;
    }
}

// Counts what one heartbeat step sends: heartbeats and status replies.
struct Sent {
    std::size_t heartbeats = 0;
    std::size_t statuses = 0;
    std::vector<std::string> texts;
};

Sent heartbeat_step(Cod2Host& host) {
    host.outgoing.clear();
    host.master_heartbeat();
    Sent sent;
    for (const engine::OutgoingPacket& packet : host.outgoing) {
        // Four marker bytes come before the text, and the prefixes are matched after them.
        const std::string text(packet.bytes.begin() + 4, packet.bytes.end());
        sent.heartbeats += text.rfind("heartbeat ", 0) == 0 ? 1 : 0;
        sent.statuses += text.rfind("statusResponse\n", 0) == 0 ? 1 : 0;
        sent.texts.push_back(text);
    }
    return sent;
}

void use_master(Cod2Host& host, std::string_view dedicated) {
    engine::set_cvar(host.cvars, "dedicated", dedicated);
    engine::set_cvar(host.cvars, "sv_master1", "master");
    // Any master name resolves to a loopback address, so the test needs no name lookup.
    host.engine.resolver = [](std::string_view) -> std::optional<platform::SocketAddress> {
        return platform::SocketAddress::v4(0x7f000001, 20710);
    };
}

TEST(Cod2Oob, OnlyDedicatedTwoReachesTheMasters) {
    struct Case {
        std::string_view dedicated;
        bool sends;
    };
    // The cvar is compared as written: "+2" counts as 2, while a leading space or a decimal part
    // does not.
    for (const Case& c : {Case{"2", true}, Case{"+2", true}, Case{" 2", false}, Case{"2.0", false},
                          Case{"1", false}}) {
        SCOPED_TRACE(c.dedicated);
        Cod2Host host(new_server());
        use_master(host, c.dedicated);
        host.server_time = 1000;
        Sent first = heartbeat_step(host);
        host.server_time = 2500;
        Sent second = heartbeat_step(host);
        EXPECT_EQ(first.heartbeats, c.sends ? 1u : 0u);
        // The status reply may come in either step, so the two are added up and exactly one is
        // expected in all.
        EXPECT_EQ(first.statuses + second.statuses, c.sends ? 1u : 0u);
    }
}

TEST(Cod2Oob, TheStatusToAMasterCarriesTheLastCommandArg) {
    Cod2Host host(new_server());
    // The argument of this console command is what the later status reply must carry as its
    // challenge.
    use_master(host, "2");
    (void)run_console(host, "status xyzzy");
    host.server_time = 1000;
    Sent first = heartbeat_step(host);
    host.server_time = 2500;
    Sent second = heartbeat_step(host);
    std::string status;
    for (const Sent* sent : {&first, &second}) {
        for (const std::string& text : sent->texts) {
            if (text.rfind("statusResponse\n", 0) == 0) status = text;
        }
    }
    EXPECT_NE(status.find("\\challenge\\xyzzy"), std::string::npos) << status;
}

TEST(Cod2Oob, AFlatlineRightAfterAHeartbeatIsHeldBack) {
    Cod2Host host(new_server());
    use_master(host, "2");
    host.server_time = 1000;
    ASSERT_EQ(heartbeat_step(host).heartbeats, 1u);
    // Drops the heartbeat just sent, so the loop below sees only what the quit sends 500 ms later.
    host.outgoing.clear();
    host.server_time = 1500;
    (void)run_console(host, "quit");
    // Shows that the command ran, since the loop also passes when no packet was sent.
    EXPECT_TRUE(host.quitting);
    for (const engine::OutgoingPacket& packet : host.outgoing) {
        EXPECT_EQ(std::string(packet.bytes.begin() + 4, packet.bytes.end()).find("flatline"), std::string::npos);
    }
}

}  // namespace
}  // namespace brov::hosts::cod2
