/*
 * Drives the connection handshake on a simulated server and compares the queued out-of-band
 * replies text for text, then checks the slots, bans and challenges left behind. The CoD2 fixture
 * sends getchallenge and connect through the dispatcher, while the full-server and CoD4 tests
 * issue a challenge directly and call the connect function. Two clocks are involved: the time
 * handed to the dispatcher, and host.server_time, which the tests move to produce pings and
 * reconnect waits. Slots fill from the lowest free one, so later checks in a test depend on the
 * earlier joins. The last tests cover name cleaning, address keys and a startup warning without a
 * handshake.
 */
#include "engine/connect.h"

#include <gtest/gtest.h>

#include "engine/front_door_testing.h"
#include "testing/log_capture.h"

namespace brov::engine {
namespace {

using namespace testing;

class ConnectCod2 : public ::testing::Test {
protected:
    // Declared before host, because members are initialised in declaration order and host is a
    // reference into this object.
    testing::TestServer server = make_server(GameKind::Cod2);
    ServerHost& host = server.host;
    // Arrival time for dispatched packets, raised before each use. It is separate from
    // host.server_time, so moving one leaves the other alone.
    std::int64_t clock_ms = 0;

    // Asks for a challenge and gives its number; the connect comes `ping` ms later.
    std::int32_t challenge_for(const platform::SocketAddress& from, std::int32_t ping = 100) {
        dispatch(host, from, "getchallenge", at_ms(clock_ms += 1000));
        // Takes the reply out of the queue, so the following connect sees only its own answer.
        std::vector<std::string> sent = take_sent(host);
        EXPECT_EQ(sent.size(), 1u);
        std::string prefix = oob_text("challengeResponse ");
        // EXPECT_EQ does not stop the helper, so this guard keeps sent[0] from being read on an
        // empty list. The rfind at position 0 is a starts-with test.
        if (sent.size() != 1 || sent[0].rfind(prefix, 0) != 0) return 0;
        // The server time moves after the challenge is issued, so the connect appears to arrive
        // with this ping.
        host.server_time += ping;
        return std::stoi(sent[0].substr(prefix.size()));
    }

    std::vector<std::string> connect(const platform::SocketAddress& from, std::int32_t challenge, std::string extra = {},
                                     int protocol = 118, int qport = 0) {
        // Zero stands for "use the source port", which gives two ports of one address different
        // qports.
        if (qport == 0) qport = from.port;
        // The extra text goes last and must bring its own leading backslash, as in
        // \password\secret.
        std::string userinfo = "\\protocol\\" + std::to_string(protocol) + "\\challenge\\" + std::to_string(challenge) +
                               "\\qport\\" + std::to_string(qport) + "\\name\\Bob" + extra;
        // Only one millisecond passes per connect, so a burst of ten spans ten milliseconds and
        // stays a burst for the query budget.
        dispatch(host, from, "connect \"" + userinfo + "\"", at_ms(clock_ms += 1));
        return take_sent(host);
    }

    std::vector<std::string> join(const platform::SocketAddress& from, std::string extra = {}) {
        return connect(from, challenge_for(from), std::move(extra));
    }
};

const std::vector<std::string> ACCEPTED = {oob_text("connectResponse")};

TEST_F(ConnectCod2, RefusalsInOrder) {
    platform::SocketAddress from = ip4(80, 1, 1, 1, 5000);
    // Protocol and challenge are both wrong here, and the version error wins, so the protocol is
    // checked first. The literal is split after \x15 because a hex escape would otherwise swallow
    // the digit 1.
    EXPECT_EQ(connect(from, 0, {}, 115), std::vector<std::string>{oob_text("error\nEXE_SERVER_IS_DIFFERENT_VER\x15" "1.3\n")});
    EXPECT_EQ(connect(from, 12345), std::vector<std::string>{oob_text("error\nEXE_BAD_CHALLENGE")});
    EXPECT_EQ(join(from), ACCEPTED);
    EXPECT_TRUE(host.engine.clients[0].in_use);
    EXPECT_EQ(host.engine.clients[0].state, ConnState::Connecting);
    EXPECT_EQ(host.engine.clients[0].remote, from);
    // One entry only: the two refusals above never reached the game side.
    EXPECT_EQ(server.side->connected, std::vector<std::size_t>{0});
}

TEST_F(ConnectCod2, WithoutAChallengeTheAnswerSpendsTheQueryBudget) {
    const platform::SocketAddress from = ip4(84, 0, 0, 1, 1000);
    const std::vector<std::string> bad = {oob_text("error\nEXE_BAD_CHALLENGE")};
    // The first ten refusals are answered; the eleventh, about a millisecond later, is dropped
    // without a reply.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(connect(from, 12345), bad) << i;
    EXPECT_EQ(connect(from, 12345), std::vector<std::string>{});
    // The protocol is still checked first, and a sender holding a challenge
    // is not held back by what the others spent.
    EXPECT_EQ(connect(from, 0, {}, 115), std::vector<std::string>{oob_text("error\nEXE_SERVER_IS_DIFFERENT_VER\x15" "1.3\n")});
    EXPECT_EQ(join(ip4(84, 0, 0, 2, 1000)), ACCEPTED);
}

TEST_F(ConnectCod2, PingLimitsSpareLanAddresses) {
    set_cvar(host.cvars, "sv_minPing", "50");
    platform::SocketAddress wan = ip4(80, 1, 1, 1, 5000);
    // A ping of 20 is below the minimum of 50, and the refusal for that asks for high pings only.
    EXPECT_EQ(connect(wan, challenge_for(wan, 20)), std::vector<std::string>{oob_text("error\nEXE_ERR_HIGH_PING_ONLY")});
    platform::SocketAddress lan = ip4(192, 168, 1, 5, 5000);
    // The same ping of 20 passes from a private address. It lands in slot 0 because the refused
    // client took none.
    EXPECT_EQ(connect(lan, challenge_for(lan, 20)), ACCEPTED);
    EXPECT_TRUE(host.engine.clients[0].lan);
    // The minimum is cleared so that only the maximum decides the next case, where 400 exceeds
    // 300.
    set_cvar(host.cvars, "sv_minPing", "0");
    set_cvar(host.cvars, "sv_maxPing", "300");
    platform::SocketAddress far = ip4(80, 1, 1, 2, 5000);
    EXPECT_EQ(connect(far, challenge_for(far, 400)), std::vector<std::string>{oob_text("error\nEXE_ERR_LOW_PING_ONLY")});
}

TEST(ConnectCod2Full, FullServerAndPrivateSlots) {
    // Three slots with two private ones make slots 0 and 1 private and slot 2 public.
    testing::TestServer server = make_server(GameKind::Cod2, 3);
    ServerHost& host = server.host;
    set_cvar(host.cvars, "sv_privateClients", "2");
    auto go = [&](std::uint8_t last, std::string password) {
        platform::SocketAddress from = ip4(81, 0, 0, last, 1000);
        // Issued without a getchallenge packet and with the server time left alone, so the ping is
        // zero. The temporary random source lives until the end of this statement.
        std::int32_t c = issue_challenge(host.engine.challenges, from, host.server_time, 0,
                                         *std::make_unique<GameRandomSource>(*host.engine.random));
        std::string userinfo = "\\protocol\\118\\challenge\\" + std::to_string(c) + "\\qport\\1\\password\\" + password;
        connect<GameKind::Cod2>(host, from, userinfo, at_ms(0));
        return take_sent(host);
    };
    // Empty sv_privatePassword: a client without a password may use every slot.
    EXPECT_EQ(go(1, ""), ACCEPTED);
    EXPECT_TRUE(host.engine.clients[0].in_use);
    set_cvar(host.cvars, "sv_privatePassword", "vip");
    // A wrong password now skips the free private slot 1 and takes the public slot 2.
    EXPECT_EQ(go(2, "x"), ACCEPTED);
    EXPECT_TRUE(host.engine.clients[2].in_use);
    // Slot 1 is still free, but for a client without the private password the server counts as
    // full.
    EXPECT_EQ(go(3, "x"), std::vector<std::string>{oob_text("error\nEXE_SERVERISFULL")});
    EXPECT_EQ(go(4, "vip"), ACCEPTED);
    EXPECT_TRUE(host.engine.clients[1].in_use);
}

TEST_F(ConnectCod2, GamePasswords) {
    struct Case {
        const char* g_password;
        const char* password;
        bool accepted;
    };
    // "none" in either letter case turns the password off, so even a client sending "x" gets in. A
    // real password is compared with case, so "SECRET" does not match "secret".
    const Case cases[] = {{"", "", true},       {"secret", "", false}, {"secret", "secret", true},
                          {"NONE", "", true},   {"none", "x", true},   {"secret", "SECRET", false}};
    std::uint8_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.g_password) + " / " + c.password);
        set_cvar(host.cvars, "g_password", c.g_password);
        // Each case joins from its own address, so no join is taken for a reconnect of an earlier
        // one.
        platform::SocketAddress from = ip4(82, 0, 0, ++n, 1000);
        std::vector<std::string> sent = join(from, std::string("\\password\\") + c.password);
        EXPECT_EQ(sent, c.accepted ? ACCEPTED : std::vector<std::string>{oob_text("error\nGAME_INVALIDPASSWORD")});
    }
    for (const ClientConn& client : host.engine.clients) {
        if (client.in_use) {
            EXPECT_NE(client.remote, ip4(82, 0, 0, 2, 1000));
        }
    }
}

TEST_F(ConnectCod2, ReconnectLimitIsSilentUntilItPasses) {
    brov::testing::LogCapture log("connect_reconnect.log", "debug");
    set_cvar(host.cvars, "sv_reconnectlimit", "10");
    platform::SocketAddress from = ip4(83, 0, 0, 1, 1000);
    EXPECT_EQ(join(from), ACCEPTED);
    host.server_time += 5000;
    // The challenge kept in the slot is sent again, which makes this a reconnect of the same
    // client.
    std::int32_t c = host.engine.clients[0].challenge;
    EXPECT_TRUE(connect(from, c).empty());
    EXPECT_NE(log.text().find("83.0.0.1:1000: reconnect rejected: too soon"), std::string::npos);
    // The limit is 10 seconds. The try after 5 was refused, and 5 more reach the limit, so the
    // refused try did not restart the wait.
    host.server_time += 5000;
    EXPECT_EQ(connect(from, c), ACCEPTED);
}

TEST_F(ConnectCod2, ForeignChallengeWhileTheClientIsLive) {
    platform::SocketAddress from = ip4(84, 0, 0, 1, 1000);
    EXPECT_EQ(join(from), ACCEPTED);
    host.engine.clients[0].state = ConnState::Active;
    host.engine.clients[0].last_packet_time = host.server_time;
    host.server_time += 4000;  // past the reconnect limit
    // The helper below adds its ping of 100, so the client has been quiet for 1100 ms when the
    // connect arrives. That still counts as live, and the newcomer gets no reply.
    host.engine.clients[0].last_packet_time = host.server_time - 1000;
    // A new challenge of the same address: the old one was used.
    std::int32_t other = challenge_for(from);
    EXPECT_TRUE(connect(from, other).empty());
    server.side->game_state = true;
    // Three seconds of silence are enough for the new challenge to take the slot over.
    host.engine.clients[0].last_packet_time = host.server_time - 3000;
    EXPECT_EQ(connect(from, other), ACCEPTED);
    EXPECT_EQ(server.side->released, std::vector<std::size_t>{0});
    EXPECT_EQ(host.engine.clients[0].challenge, other);
}

TEST_F(ConnectCod2, SlotsPerAddress) {
    set_cvar(host.cvars, "br_maxClientsPerIP", "2");
    // No split is needed after \x15 here, since T is not a hex digit.
    const std::string too_many = oob_text("error\n\x15Too many clients from your address");
    EXPECT_EQ(join(ip4(85, 0, 0, 1, 1)), ACCEPTED);
    EXPECT_EQ(join(ip4(85, 0, 0, 1, 2)), ACCEPTED);
    // Sent by hand because challenge_for expects a challengeResponse, and this third port of a
    // full address is refused already at this step.
    dispatch(host, ip4(85, 0, 0, 1, 3), "getchallenge", at_ms(clock_ms += 1000));
    EXPECT_EQ(take_sent(host), std::vector<std::string>{too_many});
    // A held address asking again is reconnecting.
    dispatch(host, ip4(85, 0, 0, 1, 2), "getchallenge", at_ms(clock_ms += 1000));
    EXPECT_EQ(take_sent(host).size(), 1u);
    // A challenge issued before the limit filled is refused at connect.
    host.engine.clients[1] = ClientConn{};
    // With slot 1 emptied the address holds one client, so port 3 gets a challenge. Port 2 then
    // rejoins and fills the limit of 2 before that challenge is used.
    std::int32_t c = challenge_for(ip4(85, 0, 0, 1, 3));
    EXPECT_EQ(join(ip4(85, 0, 0, 1, 2)), ACCEPTED);
    EXPECT_EQ(connect(ip4(85, 0, 0, 1, 3), c), std::vector<std::string>{too_many});
    // LAN addresses are exempt, and bots do not count.
    for (std::uint16_t port = 1; port <= 3; ++port) EXPECT_EQ(join(ip4(192, 168, 1, 5, port)), ACCEPTED);
    occupy(host, 7, ip4(86, 0, 0, 1, 9), "", true);
    occupy(host, 6, ip4(86, 0, 0, 1, 8), "", true);
    EXPECT_EQ(join(ip4(86, 0, 0, 1, 1)), ACCEPTED);
}

TEST_F(ConnectCod2, FirstAndLastSlotForceAHeartbeat) {
    // An arbitrary time that differs from HEARTBEAT_NOW, so a forced heartbeat shows as a change.
    host.engine.masters.next_heartbeat_time = 500000;
    EXPECT_EQ(join(ip4(87, 0, 0, 1, 1)), ACCEPTED);
    EXPECT_EQ(host.engine.masters.next_heartbeat_time, HEARTBEAT_NOW);
    for (std::uint8_t i = 2; i <= 7; ++i) {
        // Set back before each join, so every one of the middle joins is judged by itself. The
        // eighth join fills the server and forces the heartbeat again.
        host.engine.masters.next_heartbeat_time = 500000;
        EXPECT_EQ(join(ip4(87, 0, 0, i, 1)), ACCEPTED);
        EXPECT_EQ(host.engine.masters.next_heartbeat_time, 500000);
    }
    EXPECT_EQ(join(ip4(87, 0, 0, 8, 1)), ACCEPTED);
    EXPECT_EQ(host.engine.masters.next_heartbeat_time, HEARTBEAT_NOW);
}

TEST_F(ConnectCod2, BanAfterTheChallengeIsCaughtAtConnect) {
    platform::SocketAddress from = ip4(88, 0, 0, 1, 1000);
    std::int32_t c = challenge_for(from);
    EXPECT_EQ(connect(from, c), ACCEPTED);
    // Kicked with a temporary ban: the old challenge does not bring it back.
    kick_ban_add(host.engine.kick_bans, cod2_guid(from), host.server_time);
    // The slot is emptied and the reconnect wait passed, which leaves the ban as the reason for
    // the refusal.
    host.engine.clients[0] = ClientConn{};
    host.server_time += 5000;
    EXPECT_EQ(connect(from, c), std::vector<std::string>{oob_text("error\n\x15You are temporarily banned from this server")});
    EXPECT_FALSE(host.engine.clients[0].in_use);
    // The refusal also removes the challenge of the address, so it cannot be presented again.
    for (const ChallengeEntry& entry : host.engine.challenges.entries) EXPECT_FALSE(entry.address == from);
    // And a permanent ban on a challenge that was never used.
    platform::SocketAddress other = ip4(88, 0, 0, 2, 1000);
    std::int32_t c2 = challenge_for(other);
    // The ban list stores the GUID as text, while the kick list above takes it as a number. The
    // ban is added after the challenge was issued, so only the check at connect can catch it.
    append_ban(host.engine.bans, std::to_string(cod2_guid(other)), "Eve");
    EXPECT_EQ(connect(other, c2),
              std::vector<std::string>{oob_text("error\n\x15You are permanently banned from this server")});
}

TEST(ConnectCod4, RepliesOfTheFourthGame) {
    testing::TestServer server = make_server(GameKind::Cod4);
    ServerHost& host = server.host;
    auto go = [&](std::uint8_t last, std::string extra, int protocol = 6) {
        platform::SocketAddress from = ip4(90, 0, 0, last, 1000);
        GameRandomSource source(*host.engine.random);
        std::int32_t c = issue_challenge(host.engine.challenges, from, host.server_time, 0, source);
        connect<GameKind::Cod4>(host, from, "\\protocol\\" + std::to_string(protocol) + "\\challenge\\" + std::to_string(c) +
                                     "\\qport\\7\\name\\Al" + extra);
        return take_sent(host);
    };
    // Protocol 118, which the CoD2 tests use as the right one, is refused here.
    EXPECT_EQ(go(1, "", 118), std::vector<std::string>{oob_text("error\nEXE_SERVER_IS_DIFFERENT_VER\x15" "1.7\n")});
    // The reply ends in a space even without a mod, because the fs_game value follows it.
    EXPECT_EQ(go(2, ""), std::vector<std::string>{oob_text("connectResponse ")});
    set_cvar(host.cvars, "fs_game", "mods/x");
    EXPECT_EQ(go(3, ""), std::vector<std::string>{oob_text("connectResponse mods/x")});
    set_cvar(host.cvars, "g_password", "none");
    // Unlike in CoD2, "none" is an ordinary password here and must be sent.
    EXPECT_EQ(go(4, ""), std::vector<std::string>{oob_text("error\nGAME_INVALIDPASSWORD")});
    EXPECT_EQ(go(5, "\\password\\none"), std::vector<std::string>{oob_text("connectResponse mods/x")});
}

TEST(ConnectCod4, GuidBansAtConnect) {
    testing::TestServer server = make_server(GameKind::Cod4);
    ServerHost& host = server.host;
    auto go = [&](std::uint8_t last, std::string guid) {
        platform::SocketAddress from = ip4(91, 0, 0, last, 1000);
        GameRandomSource source(*host.engine.random);
        std::int32_t c = issue_challenge(host.engine.challenges, from, host.server_time, 0, source);
        // The connect text carries no GUID; the server reads it from the challenge entry, so the
        // test writes it there.
        for (ChallengeEntry& entry : host.engine.challenges.entries) {
            if (entry.address == from) entry.guid = guid;
        }
        connect<GameKind::Cod4>(host, from, "\\protocol\\6\\challenge\\" + std::to_string(c) + "\\qport\\7");
        return take_sent(host);
    };
    append_ban(host.engine.bans, "abcdef", "Cheat");
    server.side->temp_banned.push_back("kicked");
    EXPECT_EQ(go(1, "abcdef"), std::vector<std::string>{oob_text("error\nYou are permanently banned from this server")});
    // GUID bans are compared with case, so the upper-case form passes. The refusal before it took
    // no slot, hence slot 0.
    EXPECT_EQ(go(2, "ABCDEF"), std::vector<std::string>{oob_text("connectResponse ")});
    EXPECT_EQ(host.engine.clients[0].guid, "ABCDEF");
    EXPECT_EQ(go(3, "kicked"), std::vector<std::string>{oob_text("error\nYou are temporarily banned from this server")});
    // A GUID that cannot stand as a ban token is not kept.
    EXPECT_EQ(go(4, "ab cd"), std::vector<std::string>{oob_text("connectResponse ")});
    EXPECT_EQ(host.engine.clients[1].guid, "");
    // The address key bans too.
    append_ban(host.engine.bans, std::to_string(ipv4_guid_number(ip4(91, 0, 0, 5, 1))), "Addr");
    // The GUID "fresh" is not banned, but the address is. The ban was made from port 1 and the
    // client comes from port 1000, so the key ignores the port.
    EXPECT_EQ(go(5, "fresh"), std::vector<std::string>{oob_text("error\nYou are permanently banned from this server")});
}

TEST(PlayerNames, CutAndCleaned) {
    EXPECT_EQ(userinfo_name("\\name\\A_very_long_player_name"), "A_very_long_pla");
    std::string e_acute = "\xC3\xA9";
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += e_acute;
    // Sixteen two-byte characters are cut to fifteen, which is 30 bytes: the limit counts
    // characters and never splits one.
    EXPECT_EQ(userinfo_name("\\name\\" + sixteen), sixteen.substr(0, 30));
    EXPECT_EQ(userinfo_name("\\rate\\1"), "");
    EXPECT_EQ(clean_player_name("\\name\\   Zed"), "Zed");
    // Nothing is left once the leading spaces are gone, so the fallback name is used, as for a
    // missing name.
    EXPECT_EQ(clean_player_name("\\name\\   "), "UnnamedPlayer");
    EXPECT_EQ(clean_player_name(""), "UnnamedPlayer");
}

TEST(ConnectCod4, AddressKeysOfPublicIpv4AddressesOnly) {
    struct Case {
        platform::SocketAddress address;
        std::optional<std::string> key;
    };
    const std::vector<Case> cases = {
        {platform::SocketAddress::v4((192u << 24) | (2u << 8) | 1, 28960), "-1073741311"},
        {platform::SocketAddress::v4((8u << 24) | (8u << 16) | (8u << 8) | 8, 1), "134744072"},
        {platform::SocketAddress::v4(0, 28960), std::nullopt},
        {platform::SocketAddress::v4((192u << 24) | (168u << 16) | 1, 28960), std::nullopt},
        {platform::SocketAddress::v4((127u << 24) | 1, 28960), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.text());
        EXPECT_EQ(cod4_address_key(c.address), c.key);
    }
}

TEST(PrivateSlots, OpenPrivateSlotsAreWarnedAbout) {
    brov::testing::LogCapture log("private_slots.log", "info");
    CvarStore cvars;
    set_cvar(cvars, "sv_privateClients", "2");
    warn_open_private_slots(cvars);
    set_cvar(cvars, "sv_privatePassword", "vip");
    warn_open_private_slots(cvars);
    std::string text = log.text();
    const std::string line =
        "sv_privateClients is 2 but sv_privatePassword is empty: the private slots are open to everyone";
    // This must stop the test on failure: with the line absent, both searches below would return
    // npos and compare equal.
    ASSERT_NE(text.find(line), std::string::npos) << text;
    // The first and last match coincide, so the second call, made with a password set, added no
    // warning.
    EXPECT_EQ(text.find(line), text.rfind(line));
    EXPECT_NE(text.find("brov_server::engine::conn"), std::string::npos);
}

}  // namespace
}  // namespace brov::engine
