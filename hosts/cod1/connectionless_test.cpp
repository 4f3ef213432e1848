/*
 * Feeds single datagrams to the connectionless packet handler of a CoD 1 host and compares the
 * queued replies, slots, stored state and log lines with exact expectations. The send and connect
 * helpers run one datagram and hand back the replies it caused. A connect normally follows
 * take_challenge, because the number the server gave out has to come back in the userinfo. Two
 * clocks matter: the `ms` argument is the arrival instant, used for rate limits and reconnect
 * pacing, while server.server_time is set by hand and drives pings and kick bans. Tests build
 * their own server record, so no budget, slot or cvar carries over from one to the next.
 */
#include "hosts/cod1/connectionless.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "cod1/net/connect_packet.h"
#include "engine/bans.h"
#include "engine/cvars.h"
#include "engine/game.h"
#include "engine/stock_cvars.h"
#include "game/host/level_state.h"
#include "game/rules_profile.h"
#include "hosts/cod1/bots/admin.h"
#include "hosts/cod1/configstring_sync.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots_testing.h"
#include "testing/log_capture.h"

namespace brov::hosts::cod1 {
namespace {

using brov::testing::LogCapture;
using testing::at_ms;
using testing::place_client;
using testing::PUBLIC_CLIENT;
using testing::reply_texts;
using testing::server_cod1;
using testing::v4;

// Runs one datagram at `ms` and returns the replies it queued.
std::vector<std::string> send(ServerStateCod1& server, const platform::SocketAddress& from,
                              const std::vector<std::uint8_t>& datagram, std::int64_t ms = 0) {
    // Emptied first so that the returned list holds the replies to this datagram alone. Tests that
    // send several datagrams to one server depend on it.
    server.outgoing.clear();
    cod1_hook_connectionless(server, datagram, from, at_ms(ms));
    // A reply has to go back to the address and port it came from. Checking it here covers every
    // test that goes through send.
    for (const engine::OutgoingPacket& p : server.outgoing) EXPECT_EQ(p.to, from);
    return reply_texts(server);
}

// Wraps a text command as a connectionless datagram and passes it to the overload above, so both
// share the queue clearing and the address check.
std::vector<std::string> send(ServerStateCod1& server, const platform::SocketAddress& from, std::string_view text,
                              std::int64_t ms = 0) {
    return send(server, from, testing::oob_datagram(text), ms);
}

// Takes a challenge for `from` and returns it.
std::int32_t take_challenge(ServerStateCod1& server, const platform::SocketAddress& from, std::int64_t ms = 0) {
    // Goes through send, so it also clears the replies of an earlier datagram and counts as one
    // query from this address.
    const std::vector<std::string> replies = send(server, from, "getchallenge", ms);
    EXPECT_EQ(replies.size(), 1u);
    // The EXPECT above does not stop the function, so an empty list must be caught before
    // replies[0] is read. 0 is the failure value, for a refusal as well as for silence.
    if (replies.empty() || !replies[0].starts_with("challengeResponse ")) return 0;
    // 18 is the length of "challengeResponse " with its space, so "challengeResponse 123" leaves
    // "123". Text that is not a whole number gives 0 too.
    return parse_i32_strict(std::string_view(replies[0]).substr(18)).value_or(0);
}

// Builds the key and value pairs of a connecting client. `extra` is appended as it stands, so it
// must begin with its own backslash: a challenge of 5 and the extra pair password, vip end in
// \challenge\5\qport\1000\password\vip.
std::string userinfo(std::int32_t protocol, std::int32_t challenge, std::int32_t qport = 1000,
                     std::string_view extra = "") {
    return fmt::format("\\name\\player\\protocol\\{}\\challenge\\{}\\qport\\{}{}", protocol, challenge, qport, extra);
}

// A connect carries its userinfo in a payload that begins with a count, not as plain command text,
// so it needs connect_datagram. Plain text after the word is dropped without an answer, as the
// first case of Connect.Refusals shows.
std::vector<std::string> connect(ServerStateCod1& server, const platform::SocketAddress& from, std::string_view info,
                                 std::int64_t ms = 0) {
    return send(server, from, testing::connect_datagram(info), ms);
}

using Replies = std::vector<std::string>;

TEST(Getinfo, CoD11StockReply) {
    ServerStateCod1 server = server_cod1();
    server.info.paks.pure = true;
    EXPECT_EQ(send(server, PUBLIC_CLIENT, "getinfo xyz"),
              Replies{"infoResponse\n\\challenge\\xyz\\protocol\\1\\hostname\\brov\\mapname\\mp_test\\clients\\0"
                      "\\sv_maxclients\\8\\gametype\\dm\\pure\\1\\sv_allowAnonymous\\0\\pswrd\\0"});
    // The word after the command is echoed as the challenge pair and also kept on the server
    // record.
    EXPECT_EQ(server.last_command_arg, "xyz");
    // With no word after the command the challenge pair is left out altogether, not sent with an
    // empty value.
    EXPECT_EQ(send(server, PUBLIC_CLIENT, "getinfo", 1000),
              Replies{"infoResponse\n\\protocol\\1\\hostname\\brov\\mapname\\mp_test\\clients\\0"
                      "\\sv_maxclients\\8\\gametype\\dm\\pure\\1\\sv_allowAnonymous\\0\\pswrd\\0"});
}

// Enters one layer higher, at the engine's packet entry, and expects the same text as the direct
// call above. That proves the hook is reached from there and that a running level leaves the
// reply's layout alone.
TEST(Getinfo, ThroughThePacketEntryWithALevel) {
    ServerStateCod1 server = server_cod1();
    // server_cod1() starts without a level, where replies take their settings from
    // info.server_cvars. Clearing the flag switches them to the cvar store, which is why the host
    // name is then set as a cvar.
    server.no_level = false;
    server.info.paks.pure = true;
    set_serverinfo_cvar(server, "sv_hostname", "brov");
    const std::vector<std::uint8_t> datagram = testing::oob_datagram("getinfo xyz");
    engine::packet_entry(server, PUBLIC_CLIENT, datagram, engine::PacketTimes{at_ms(0), at_ms(0), at_ms(0)});
    EXPECT_EQ(reply_texts(server),
              Replies{"infoResponse\n\\challenge\\xyz\\protocol\\1\\hostname\\brov\\mapname\\mp_test\\clients\\0"
                      "\\sv_maxclients\\8\\gametype\\dm\\pure\\1\\sv_allowAnonymous\\0\\pswrd\\0"});
}

// For protocol 1 a reply that outgrows its cap is given up as a whole: a host name of 1000 letters
// means silence, not a shortened or partial answer. Protocol 6 behaves differently, see
// CoD15SkipsAPairThatDoesNotFitAndStillReplies.
TEST(Getinfo, CoD11PastTheCapSendsNothing) {
    ServerStateCod1 server = server_cod1();
    server.info.server_cvars.emplace_back("sv_hostname", std::string(1000, 'h'));
    EXPECT_EQ(send(server, PUBLIC_CLIENT, "getinfo xyz"), Replies{});
}

// Eight slots, of which 0 and 1 are private, with clients in slots 0 and 3. Protocol 1 leaves the
// private slots out on both sides: one client (slot 3) of 8 - 2 = 6. Protocol 6 counts both
// clients and takes off just the private slot still free: 8 - 1 = 7.
TEST(Getinfo, PrivateSlotsCountByVersion) {
    struct Case {
        std::int32_t protocol;
        const char* clients;
        const char* max_clients;
    };
    for (const Case& c : {Case{1, "\\clients\\1\\sv_maxclients\\6\\", "\\clients\\1\\"},
                          Case{6, "\\clients\\2\\sv_maxclients\\7\\", "\\clients\\2\\"}}) {
        SCOPED_TRACE(c.protocol);
        ServerStateCod1 server = server_cod1(8, c.protocol);
        server.info.server_cvars.emplace_back("sv_privateClients", "2");
        place_client(server, 0);
        // A second address in a public slot, so that one client sits on each side of the private
        // boundary at slot 2.
        place_client(server, 3, v4(203, 0, 113, 9));
        const Replies replies = send(server, PUBLIC_CLIENT, "getinfo");
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_NE(replies[0].find(c.clients), std::string::npos) << replies[0];
    }
}

// The protocol 6 reply has no clients pair while the server is empty, and adds the kc, hw, pb and
// mod pairs at its end.
TEST(Getinfo, CoD15KeysWithALevel) {
    ServerStateCod1 server = server_cod1(8, 6);
    server.no_level = false;
    server.info.paks.pure = true;
    set_serverinfo_cvar(server, "sv_hostname", "brov");
    EXPECT_EQ(send(server, PUBLIC_CLIENT, "getinfo 5"),
              Replies{"infoResponse\n\\challenge\\5\\protocol\\6\\hostname\\brov\\mapname\\mp_test\\sv_maxclients\\8"
                      "\\gametype\\dm\\pure\\1\\kc\\1\\hw\\1\\pb\\0\\mod\\0"});
    // These three settings had no pair in the first reply. Once they hold something, game, pswrd
    // and ff appear between pure and kc, and fs_game also turns mod from 0 to 1. The password
    // itself is not sent, just the flag 1.
    engine::set_cvar(server.cvars, "scr_friendlyfire", "2");
    engine::set_cvar(server.cvars, "g_password", "pw");
    engine::set_cvar(server.cvars, "fs_game", "mods/x");
    EXPECT_EQ(send(server, PUBLIC_CLIENT, "getinfo", 1000),
              Replies{"infoResponse\n\\protocol\\6\\hostname\\brov\\mapname\\mp_test\\sv_maxclients\\8"
                      "\\gametype\\dm\\pure\\1\\game\\mods/x\\pswrd\\1\\ff\\2\\kc\\1\\hw\\1\\pb\\0\\mod\\1"});
}

TEST(Getinfo, CoD15SkipsAPairThatDoesNotFitAndStillReplies) {
    ServerStateCod1 server = server_cod1(8, 6);
    server.info.server_cvars.emplace_back("sv_hostname", std::string(1000, 'h'));
    const Replies replies = send(server, PUBLIC_CLIENT, "getinfo x");
    ASSERT_EQ(replies.size(), 1u);
    // The pair that does not fit is dropped with its key, and the pairs after it are still
    // written. A key without a value would shift the pairing of everything behind it.
    EXPECT_EQ(replies[0].find("hostname"), std::string::npos);
    // The paks are not marked pure here, and that alone makes mod 1; the pure servers in the
    // neighbouring tests report 0 until something custom is loaded.
    EXPECT_TRUE(replies[0].ends_with("\\hw\\1\\pb\\0\\mod\\1")) << replies[0];
}

// On a pure server mod depends on the referenced archives: the two listed first count as stock and
// give 0, and a single custom one among them is enough for 1.
TEST(Getinfo, TheModFlagOfAPureUOServerWithStockArchives) {
    ServerStateCod1 server = server_cod1(8, 22);
    server.info.paks.pure = true;
    server.info.paks.referenced_paks = {{1, "uo/pakuo00"}, {2, "main/pak0"}};
    Replies replies = send(server, PUBLIC_CLIENT, "getinfo");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].ends_with("\\mod\\0")) << replies[0];
    server.info.paks.referenced_paks.push_back({3, "uo/zz_custom"});
    replies = send(server, PUBLIC_CLIENT, "getinfo", 1000);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].ends_with("\\mod\\1")) << replies[0];
}

// A store small enough to compare a whole status reply with. It covers what decides whether a cvar
// is listed: sv_private lacks the serverinfo flag and sv_empty has no value, so neither may show
// up, while scr_marked qualifies through the script flag alone.
CvarStore small_level_store() {
    CvarStore store;
    auto add = [&](std::string_view name, std::string_view value, std::uint32_t flags) {
        store.insert_or_assign(name, Cvar{std::string(value), flags, std::string(name)});
    };
    // Added in an order that is not the expected one, so the order in the reply cannot come from
    // the order of insertion.
    add("sv_maxRate", "5000", engine::CVAR_SERVERINFO);
    add("sv_maxclients", "8", engine::CVAR_SERVERINFO);
    add("sv_maxPing", "300", engine::CVAR_SERVERINFO);
    // Differs from the "dm" of the replies without a level, which shows that the reply was built
    // from this store.
    add("g_gametype", "tdm", engine::CVAR_SERVERINFO);
    add("sv_empty", "", engine::CVAR_SERVERINFO);
    add("sv_private", "x", 0);
    add("scr_marked", "yes", engine::CVAR_SCRIPT_SERVERINFO);
    return store;
}

TEST(Getstatus, CoD11WithALevelAndOneClient) {
    ServerStateCod1 server = server_cod1();
    server.no_level = false;
    // Replaces the whole store, so the reply can hold no pairs beyond these and the ones the
    // handler adds itself.
    server.cvars = small_level_store();
    place_client(server, 2, v4(203, 0, 113, 9), "player", CS_PRIMED);
    // The cvars are sorted without regard to case: maxclients, maxPing, maxRate. In byte order the
    // capitals P and R would sort before the small c. sv_pure and pswrd follow outside the
    // sorting, and then comes one line per client with score, ping and quoted name.
    EXPECT_EQ(send(server, PUBLIC_CLIENT, "getstatus"),
              Replies{"statusResponse\n\\g_gametype\\tdm\\scr_marked\\yes\\sv_maxclients\\8\\sv_maxPing\\300"
                      "\\sv_maxRate\\5000\\sv_pure\\0\\pswrd\\0\n0 999 \"player\"\n"});
}

TEST(Getstatus, StockStoreOrderAndAScriptMarkedCvar) {
    ServerStateCod1 server = server_cod1();
    server.no_level = false;
    engine::set_cvar(server.cvars, "scr_custom", "on");
    Replies replies = send(server, PUBLIC_CLIENT, "getstatus");
    ASSERT_EQ(replies.size(), 1u);
    // Setting a cvar from outside does not list it; it takes a serverinfo flag.
    EXPECT_EQ(replies[0].find("scr_custom"), std::string::npos);
    EXPECT_TRUE(replies[0].ends_with("\\sv_pure\\0\\pswrd\\0\n")) << replies[0];
    const std::size_t clients = replies[0].find("\\sv_maxclients\\");
    const std::size_t ping = replies[0].find("\\sv_maxPing\\");
    const std::size_t rate = replies[0].find("\\sv_maxRate\\");
    EXPECT_LT(clients, ping);
    EXPECT_LT(ping, rate);
    // find returns npos, the largest size_t, for a missing key. Since clients < ping < rate holds,
    // showing that rate is not npos proves that all three were found.
    EXPECT_NE(rate, std::string::npos);
    // Changes the flag and nothing else, so the pair in the next reply is owed to the mark and not
    // to a new value.
    cvar_find_mut(server.cvars, "scr_custom")->flags |= engine::CVAR_SCRIPT_SERVERINFO;
    replies = send(server, PUBLIC_CLIENT, "getstatus", 1000);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_NE(replies[0].find("\\scr_custom\\on"), std::string::npos);
}

// With no level there is no cvar list to walk, so the reply is built from the server's own
// settings, with 0 for limits that were not set. The challenge goes near the end here, between
// sv_pure and pswrd, whereas getinfo puts it first.
TEST(Getstatus, WithoutALevel) {
    ServerStateCod1 server = server_cod1();
    EXPECT_EQ(send(server, PUBLIC_CLIENT, "getstatus 7"),
              Replies{"statusResponse\n\\g_gametype\\dm\\gamename\\main\\mapname\\mp_test\\sv_allowAnonymous\\0"
                      "\\sv_floodProtect\\1\\sv_hostname\\brov\\sv_maxclients\\8\\sv_maxPing\\0\\sv_maxRate\\0"
                      "\\sv_minPing\\0\\sv_privateClients\\0\\protocol\\1\\shortversion\\1.1\\sv_pure\\0"
                      "\\challenge\\7\\pswrd\\0\n"});
}

// With no password set, protocol 6 leaves pswrd out of getinfo but sends it as 0 in getstatus,
// followed by mod.
TEST(Getstatus, PasswordPairsOfCoD15) {
    ServerStateCod1 server = server_cod1(8, 6);
    Replies info = send(server, PUBLIC_CLIENT, "getinfo");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].find("pswrd"), std::string::npos);
    Replies status = send(server, PUBLIC_CLIENT, "getstatus", 1000);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_NE(status[0].find("\\pswrd\\0\\mod\\1\n"), std::string::npos) << status[0];
}

TEST(PlayerLines, ScoresPingsAndNames) {
    ServerStateCod1 server = server_cod1();
    server.no_level = false;
    testing::RecordingSlotGame& game = testing::install_recording_game(server);
    // Indexed by client number. "x" is not a number and counts as 0, the empty entry belongs to
    // slot 2, which has no client and therefore no line, and "-4" shows that negative scores
    // survive.
    game.scores = {std::string("12"), std::string("x"), std::nullopt, std::string("-4")};
    place_client(server, 0, PUBLIC_CLIENT, "a");
    server.engine.clients[0].ping = 40;
    place_client(server, 1, v4(203, 0, 113, 9), "bot");
    engine::ClientConn& bot_conn = server.engine.clients[1];
    bot_conn.bot = true;
    bot_conn.ping = 0;
    place_client(server, 3, v4(203, 0, 113, 10), "c", CS_CONNECTED);
    EXPECT_EQ(player_lines_cod1(server), "12 40 \"a\"\n0 0 \"bot\"\n-4 999 \"c\"\n");
    // Scores come from the running level, so without one they all fall back to 0. The pings belong
    // to the connections and stay as they were.
    server.no_level = true;
    EXPECT_EQ(player_lines_cod1(server), "0 40 \"a\"\n0 0 \"bot\"\n0 999 \"c\"\n");
}

// Names are UTF-8 inside the server and one byte a letter on the wire, as
// in the client's userinfo; a letter past U+00FF has no byte and goes as '.'.
TEST(Getstatus, NamesGoOutInLatin1) {
    ServerStateCod1 server = server_cod1();
    // In UTF-8 the two accented letters are C3 A9 and C3 B4. On the wire they become the single
    // bytes E9 and F4.
    place_client(server, 0, v4(203, 0, 113, 9), "J\xC3\xA9r\xC3\xB4me");
    // Three bytes but one letter, U+20AC. It must come out as one '.', which shows that letters
    // are converted and not bytes.
    place_client(server, 1, v4(203, 0, 113, 10), "\xE2\x82\xAC");
    const std::vector<std::string> replies = send(server, PUBLIC_CLIENT, "getstatus");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].ends_with("\"J\xE9r\xF4me\"\n0 999 \".\"\n")) << replies[0];
}

TEST(Getchallenge, TheSameChallengeUntilTheAddressConnects) {
    ServerStateCod1 server = server_cod1();
    // The number is kept per sender: the request a second later gets the stored one back. A 0 here
    // would mean that take_challenge had failed.
    const std::int32_t first = take_challenge(server, PUBLIC_CLIENT);
    EXPECT_NE(first, 0);
    EXPECT_EQ(take_challenge(server, PUBLIC_CLIENT, 1000), first);
}

// The same ban entry is answered differently by version: protocol 1 sends a CD key error and logs
// nothing, protocol 6 names the ban in plain text and writes a log line with the GUID.
TEST(Getchallenge, BansByVersion) {
    struct Case {
        std::int32_t protocol;
        const char* reply;
        bool logged;
    };
    const Case cases[] = {
        {1, "error\nEXE_ERR_BAD_CDKEY", false},
        {6, "error\n\x15You are permanently banned from this server", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        LogCapture log("oob_ban.log", "info");
        ServerStateCod1 server = server_cod1(8, c.protocol);
        // The sender has no slot yet, so the number is derived from its IPv4 address. The ban list
        // is text with that number at the start of an entry.
        const std::int32_t guid = engine::ipv4_guid_number(PUBLIC_CLIENT);
        server.engine.bans.text = std::to_string(guid) + " Cheater\n";
        EXPECT_EQ(send(server, PUBLIC_CLIENT, "getchallenge"), Replies{c.reply});
        const std::string line = fmt::format("rejected connection from permanently banned GUID {}", guid);
        // Comparing two flags tests both directions: the line must be there for protocol 6 and
        // must be missing for protocol 1.
        EXPECT_EQ(log.text().find(line) != std::string::npos, c.logged);
    }
}

TEST(Getchallenge, TemporaryBanWithinKickBanTime) {
    ServerStateCod1 server = server_cod1(8, 6);
    // Entered at time 0. The sender is still refused at 299000 and admitted at 301000, so the ban
    // runs out between the two.
    engine::kick_ban_add(server.engine.kick_bans, engine::ipv4_guid_number(PUBLIC_CLIENT), 0);
    // The ban is measured on server time. The arrival instant of the first request stays 0 and has
    // no part in it.
    server.server_time = 299000;
    EXPECT_EQ(send(server, PUBLIC_CLIENT, "getchallenge"),
              Replies{"error\n\x15You are temporarily banned from this server"});
    server.server_time = 301000;
    EXPECT_TRUE(send(server, PUBLIC_CLIENT, "getchallenge", 1000).at(0).starts_with("challengeResponse "));
}

// The ban number is made from an IPv4 address, which this sender does not have. An entry for
// number 0 must not catch it by way of a default value.
TEST(Getchallenge, AnIpv6SenderIsNeverBanned) {
    ServerStateCod1 server = server_cod1(8, 6);
    server.engine.bans.text = "0 Nobody\n";
    platform::SocketAddress six;
    six.family = platform::SocketAddress::Family::V6;
    six.ip = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
    six.port = 28960;
    EXPECT_TRUE(send(server, six, "getchallenge").at(0).starts_with("challengeResponse "));
}

// Four clients already share the sender's IP on ports 5000 to 5003. A further public port is
// refused a challenge, while private and loopback addresses are exempt from the limit.
TEST(Getchallenge, ClientsPerAddress) {
    struct Case {
        const char* label;
        platform::SocketAddress address;
        bool refused;
    };
    const Case cases[] = {
        {"public", PUBLIC_CLIENT, true},
        {"private", v4(10, 1, 2, 3), false},
        {"loopback", v4(127, 0, 0, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ServerStateCod1 server = server_cod1();
        for (std::size_t i = 0; i < 4; ++i) {
            platform::SocketAddress a = c.address;
            a.port = static_cast<std::uint16_t>(5000 + i);
            place_client(server, i, a);
        }
        const Replies replies = send(server, c.address, "getchallenge");
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0] == "error\n\x15Too many clients from your address", c.refused) << replies[0];
        // Port 5001 belongs to one of the four. A sender that already holds a slot adds no client,
        // so it gets its challenge even where a new port was refused.
        platform::SocketAddress again = c.address;
        again.port = 5001;
        EXPECT_TRUE(send(server, again, "getchallenge", 1000).at(0).starts_with("challengeResponse "));
    }
}

// Each case prepares a fresh protocol 1 server and returns the replies to its connect. Accepted
// variants stand beside the refusals, to show that a limit does not reach too far.
TEST(Connect, Refusals) {
    struct Case {
        const char* label;
        std::function<Replies(ServerStateCod1&)> run;
        Replies replies;
    };
    // In the version error the literal is split after \x15 because a hex escape takes in every hex
    // digit that follows; joined, the 1 of "1.1" would become part of the escape.
    const Case cases[] = {
        {"unreadable", [](ServerStateCod1& s) { return send(s, PUBLIC_CLIENT, "connect "); }, {}},
        {"another version",
         [](ServerStateCod1& s) { return connect(s, PUBLIC_CLIENT, userinfo(6, take_challenge(s, PUBLIC_CLIENT))); },
         {"error\nEXE_SERVER_IS_DIFFERENT_VER\x15" "1.1\n"}},
        {"no challenge",
         [](ServerStateCod1& s) { return connect(s, PUBLIC_CLIENT, "\\name\\a\\protocol\\1\\qport\\5"); },
         {"error\nEXE_BAD_CHALLENGE"}},
        {"no qport",
         [](ServerStateCod1& s) { return connect(s, PUBLIC_CLIENT, "\\name\\a\\protocol\\1\\challenge\\5"); },
         {"error\nEXE_BAD_CHALLENGE"}},
        {"unknown challenge", [](ServerStateCod1& s) { return connect(s, PUBLIC_CLIENT, userinfo(1, 12345)); },
         {"error\nEXE_BAD_CHALLENGE"}},
        {"ping below the minimum",
         [](ServerStateCod1& s) {
             // Challenge and connect happen at the same server time, so the measured ping is 0,
             // below the minimum of 100.
             s.info.server_cvars.emplace_back("sv_minPing", "100");
             return connect(s, PUBLIC_CLIENT, userinfo(1, take_challenge(s, PUBLIC_CLIENT)));
         },
         {"error\nEXE_ERR_HIGH_PING_ONLY"}},
        {"ping above the maximum",
         [](ServerStateCod1& s) {
             s.info.server_cvars.emplace_back("sv_maxPing", "100");
             const std::int32_t challenge = take_challenge(s, PUBLIC_CLIENT);
             // The ping is the server time between the challenge and the connect, here 300 against
             // a limit of 100. The challenge must be taken before the clock moves.
             s.server_time += 300;
             return connect(s, PUBLIC_CLIENT, userinfo(1, challenge));
         },
         {"error\nEXE_ERR_LOW_PING_ONLY"}},
        {"the ping counts server time while a timescale stops the game clock",
         [](ServerStateCod1& s) {
             s.info.server_cvars.emplace_back("sv_maxPing", "100");
             const std::int32_t challenge = take_challenge(s, PUBLIC_CLIENT);
             // Moves time_base alone and leaves server_time where it is. The refusal shows that
             // the ping includes time_base, so it keeps counting while the game clock stands
             // still.
             s.time_base += 300;
             return connect(s, PUBLIC_CLIENT, userinfo(1, challenge));
         },
         {"error\nEXE_ERR_LOW_PING_ONLY"}},
        {"ping limits do not apply on the LAN",
         [](ServerStateCod1& s) {
             s.info.server_cvars.emplace_back("sv_maxPing", "100");
             const platform::SocketAddress lan = v4(127, 0, 0, 1);
             const std::int32_t challenge = take_challenge(s, lan);
             // The same 300 that is refused for a public sender passes for a loopback one.
             s.server_time += 300;
             return connect(s, lan, userinfo(1, challenge));
         },
         {"connectResponse"}},
        {"full",
         [](ServerStateCod1& s) {
             // Each slot gets a different IP, so the refusal comes from the full table and not
             // from the limit on clients per address.
             for (std::size_t i = 0; i < s.slots.size(); ++i) place_client(s, i, v4(198, 51, 100, 1 + i));
             return connect(s, PUBLIC_CLIENT, userinfo(1, take_challenge(s, PUBLIC_CLIENT)));
         },
         {"error\nEXE_SERVERISFULL"}},
        {"wrong game password",
         [](ServerStateCod1& s) {
             s.info.server_cvars.emplace_back("g_password", "secret");
             return connect(s, PUBLIC_CLIENT, userinfo(1, take_challenge(s, PUBLIC_CLIENT), 1000, "\\password\\guess"));
         },
         {"error\nGAME_INVALIDPASSWORD"}},
        {"right game password",
         [](ServerStateCod1& s) {
             s.info.server_cvars.emplace_back("g_password", "secret");
             return connect(s, PUBLIC_CLIENT, userinfo(1, take_challenge(s, PUBLIC_CLIENT), 1000, "\\password\\secret"));
         },
         {"connectResponse"}},
        {"None admits everyone",
         [](ServerStateCod1& s) {
             // As a value of g_password, "None" counts as no password: the client sends none and
             // gets in.
             s.info.server_cvars.emplace_back("g_password", "None");
             return connect(s, PUBLIC_CLIENT, userinfo(1, take_challenge(s, PUBLIC_CLIENT)));
         },
         {"connectResponse"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ServerStateCod1 server = server_cod1();
        // take_challenge runs while the userinfo argument is being built, before connect sends its
        // datagram. Its reply has been cleared by then, and just the answer to the connect is
        // compared.
        EXPECT_EQ(c.run(server), c.replies);
    }
}

TEST(Connect, AcceptedClientTakesASlot) {
    LogCapture log("oob_connect.log", "info");
    ServerStateCod1 server = server_cod1();
    server.no_level = false;
    testing::RecordingSlotGame& game = testing::install_recording_game(server);
    server.server_time = 5000;
    const std::int32_t challenge = take_challenge(server, PUBLIC_CLIENT);
    // The client sends an ip pair of its own. The stored userinfo checked below has the datagram's
    // source address in its place.
    EXPECT_EQ(connect(server, PUBLIC_CLIENT, userinfo(1, challenge, 1000, "\\ip\\1.2.3.4:5")), Replies{"connectResponse"});
    ASSERT_TRUE(server.slots[0].has_value());
    const ClientSlotCod1& slot = *server.slots[0];
    const engine::ClientConn& slot_conn = server.engine.clients[0];
    EXPECT_EQ(slot_conn.state, CS_CONNECTED);
    EXPECT_EQ(slot.name, "player");
    EXPECT_EQ(slot_conn.qport, 1000);
    EXPECT_EQ(slot_conn.challenge, challenge);
    // Taken from server time, set to 5000 above, and not from the arrival instant, which is 0.
    EXPECT_EQ(slot_conn.last_packet_time, 5000);
    EXPECT_EQ(slot_conn.userinfo,
              fmt::format("\\name\\player\\protocol\\1\\challenge\\{}\\qport\\1000\\ip\\203.0.113.7:28960",
                          challenge));
    // One bit per slot: slot 0 in use gives 1.
    EXPECT_EQ(server.slot_counts.used_mask, 1u);
    // An accepted client makes the next master server heartbeat due at once.
    EXPECT_EQ(server.engine.masters.next_heartbeat_time, engine::HEARTBEAT_NOW);
    // The game is told exactly once, with the name and the slot number.
    EXPECT_EQ(game.calls, std::vector<std::string>{"connect player 0"});
    EXPECT_NE(log.text().find("client 0 player connected from 203.0.113.7:28960"), std::string::npos);
}

// A record holding a loaded level whose cvars are the stock ones with
// `sv_hostname` "brov".
ServerStateCod1 server_with_loaded_level() {
    ServerStateCod1 server = server_cod1();
    // Has to come first, because the next line reaches through server.level.
    testing::install_level(server, 1);
    server.level->state->cvars() = engine::seed_retail_cvars_cod1(1);
    // Left empty so that a cvar found later must have come from the level's store.
    server.cvars.clear();
    server.no_level = false;
    return server;
}

TEST(Connect, WithALoadedLevelTheConnectEventIsQueued) {
    ServerStateCod1 server = server_with_loaded_level();
    // Set through the server record, yet the value has to arrive in the level's store.
    // Configstring 0, which carries the serverinfo, must also be rebuilt and be equal in the
    // server's and the level's tables.
    set_serverinfo_cvar(server, "sv_hostname", "brov");
    EXPECT_EQ(cvar_find(server.level->state->cvars(), "sv_hostname")->value, "brov");
    EXPECT_EQ(server.level->state->configstrings().table[0], server.configstrings.table[0]);
    EXPECT_NE(server.configstrings.table[0].find("\\sv_hostname\\brov\\"), std::string::npos);
    const std::int32_t challenge = take_challenge(server, PUBLIC_CLIENT);
    ASSERT_EQ(connect(server, PUBLIC_CLIENT,
                      fmt::format("\\name\\Sgt\x01Q\\protocol\\1\\challenge\\{}\\qport\\1000", challenge)),
              Replies{"connectResponse"});
    // The control byte is removed from the name kept in the slot, while the queued event below
    // still carries the name as the client sent it.
    EXPECT_EQ(server.slots[0]->name, "SgtQ");
    const std::vector<game::level::ClientEvent>& events = server.level->state->clients.events;
    // With a loaded level the connect is left as one event in the level's queue, holding the kind,
    // the client number and the raw name.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, game::level::ClientEventKind::Connect);
    EXPECT_EQ(events[0].client, 0u);
    EXPECT_EQ(events[0].name, "Sgt\x01Q");
    const std::vector<std::uint8_t> datagram = testing::oob_datagram("getinfo");
    // packet_entry is called directly here, without send, so the connect's reply has to be cleared
    // by hand.
    server.outgoing.clear();
    engine::packet_entry(server, PUBLIC_CLIENT, datagram, engine::PacketTimes{at_ms(10), at_ms(10), at_ms(10)});
    ASSERT_EQ(reply_texts(server).size(), 1u);
    EXPECT_NE(reply_texts(server)[0].find("\\hostname\\brov\\mapname\\mp_test\\clients\\1\\"), std::string::npos);
}

// The wait is measured between arrival instants and ends at 3000 ms inclusive: 2999 is met with
// silence, 3000 is accepted. The challenge stays valid after the first connect, so the client can
// repeat the same userinfo.
TEST(Connect, AReconnectWithinThreeSecondsIsIgnoredThenTakesTheSameSlot) {
    ServerStateCod1 server = server_cod1();
    const std::int32_t challenge = take_challenge(server, PUBLIC_CLIENT);
    ASSERT_EQ(connect(server, PUBLIC_CLIENT, userinfo(1, challenge), 0), Replies{"connectResponse"});
    EXPECT_EQ(connect(server, PUBLIC_CLIENT, userinfo(1, challenge), 2999), Replies{});
    EXPECT_EQ(connect(server, PUBLIC_CLIENT, userinfo(1, challenge), 3000), Replies{"connectResponse"});
    ASSERT_TRUE(server.slots[0].has_value());
    // The repeated connect must reuse slot 0; a second slot would leave the same client in the
    // table twice.
    EXPECT_FALSE(server.slots[1].has_value());
    // The accepted reconnect restarts the three second wait.
    EXPECT_EQ(server.engine.clients[0].connect_arrival, at_ms(3000));
}

// The dropped client's engine record stays in the table, dropped, until
// its zombie is freed; a connect from it takes that slot back rather than
// the first free one.
TEST(Connect, AClientWhoseZombieHoldsASlotTakesThatSlotBack) {
    ServerStateCod1 server = server_cod1();
    testing::install_recording_game(server);
    place_client(server, 2, PUBLIC_CLIENT, "gone", CS_ACTIVE, 1000);
    drop_client_cod1(server, 2, "EXE_DISCONNECTED");
    // Dropping empties the slot but leaves a zombie under the same number, which keeps the
    // connection's address for the match below.
    ASSERT_TRUE(server.zombies[2]);
    EXPECT_EQ(server.engine.clients[2].state, engine::ConnState::Dropped);
    const std::int32_t challenge = take_challenge(server, PUBLIC_CLIENT, 5000);
    EXPECT_EQ(connect(server, PUBLIC_CLIENT, userinfo(1, challenge), 5000), Replies{"connectResponse"});
    // Slot 0 was free all along and would be the choice for a stranger.
    EXPECT_FALSE(server.slots[0]);
    ASSERT_TRUE(server.slots[2]);
    // The zombie has to go when its slot is taken again, or one number would stand for both a
    // dropped and a connected client.
    EXPECT_FALSE(server.zombies[2]);
    EXPECT_EQ(server.engine.clients[2].state, CS_CONNECTED);
    EXPECT_EQ(server.engine.clients[2].challenge, challenge);
}

// Being heard from recently protects a client from a connect sent from its own address with
// another challenge. At 10000 its last packet is 1000 ms old and the connect is ignored; at 12500
// it is 3500 ms old and the newcomer takes the slot.
TEST(Connect, ALiveClientWithAnotherChallengeIsNotReplaced) {
    ServerStateCod1 server = server_cod1();
    ClientSlotCod1& live = place_client(server, 0, PUBLIC_CLIENT, "live", CS_ACTIVE, 1000);
    engine::ClientConn& live_conn = server.engine.clients[0];
    // Puts the old connect 10000 ms back, past the reconnect wait, so that the silence below is
    // due to the live client.
    live_conn.connect_arrival = at_ms(0);
    live.last_packet_instant = at_ms(9000);
    const std::int32_t challenge = take_challenge(server, PUBLIC_CLIENT, 10000);
    EXPECT_EQ(connect(server, PUBLIC_CLIENT, userinfo(1, challenge), 10000), Replies{});
    EXPECT_EQ(server.slots[0]->name, "live");
    // The ignored attempt did not use up the challenge; the same userinfo is accepted now.
    EXPECT_EQ(connect(server, PUBLIC_CLIENT, userinfo(1, challenge), 12500), Replies{"connectResponse"});
    EXPECT_EQ(server.slots[0]->name, "player");
}

// A bot's loopback address and qport could be sent from by any local
// process; a connect from them takes a slot of its own.
TEST(Connect, AConnectFromABotsAddressDoesNotReplaceTheBot) {
    ServerStateCod1 server = server_cod1();
    bots::BotSettings settings;
    settings.names = true;
    ASSERT_EQ(add_bot_cod1(server, bots::BOT_TEAM_ALLIES, settings, std::nullopt), 0u);
    // A copy, because a reference into the slot would follow a replacement and compare equal to
    // itself.
    const std::string bot_name = server.slots[0]->name;
    const platform::SocketAddress bot_address = server.engine.clients[0].remote;
    EXPECT_EQ(bot_address, platform::SocketAddress::v4(0x7F000001u, 0xFFFF));
    const std::int32_t challenge = take_challenge(server, bot_address, 5000);
    // Sends from the bot's own address and port. The real client gets slot 1, and the bot keeps
    // its slot, its name and its manager record.
    EXPECT_EQ(connect(server, bot_address, userinfo(1, challenge, 0x7000), 5000), Replies{"connectResponse"});
    ASSERT_TRUE(server.slots[0]);
    EXPECT_TRUE(server.engine.clients[0].bot);
    EXPECT_EQ(server.slots[0]->name, bot_name);
    ASSERT_TRUE(server.slots[1]);
    EXPECT_EQ(server.slots[1]->name, "player");
    EXPECT_TRUE(server.bots.manager.records.contains(0));
}

// With two private slots the search for a client without the password begins at slot 2, although 0
// and 1 are free. The right private password, sent in the password pair, opens slot 0.
TEST(Connect, PrivateSlotsNeedThePrivatePassword) {
    ServerStateCod1 server = server_cod1();
    server.info.server_cvars.emplace_back("sv_privateClients", "2");
    server.info.server_cvars.emplace_back("sv_privatePassword", "vip");
    ASSERT_EQ(connect(server, PUBLIC_CLIENT, userinfo(1, take_challenge(server, PUBLIC_CLIENT))), Replies{"connectResponse"});
    EXPECT_TRUE(server.slots[2].has_value());
    const platform::SocketAddress vip = v4(198, 51, 100, 4);
    ASSERT_EQ(connect(server, vip, userinfo(1, take_challenge(server, vip), 7, "\\password\\vip")), Replies{"connectResponse"});
    EXPECT_TRUE(server.slots[0].has_value());
}

TEST(Connect, ChecksBeforeTheUserinfoIsRead) {
    struct Case {
        const char* label;
        std::function<Replies(ServerStateCod1&)> run;
        Replies replies;
        const char* logged;
    };
    // The userinfo names another version: read, it is answered first.
    const std::string other_version = userinfo(6, 12345);
    const Case cases[] = {
        {"no challenge: the bad-challenge answer, the userinfo unread",
         [&](ServerStateCod1& s) { return connect(s, PUBLIC_CLIENT, other_version); },
         {"error\nEXE_BAD_CHALLENGE"},
         ""},
        {"a challenge held: the userinfo is read",
         [&](ServerStateCod1& s) {
             // Holding any challenge is enough for the userinfo to be read. The number sent is
             // still 12345, which does not match, but the version is compared before the
             // challenge, so the version error wins.
             take_challenge(s, PUBLIC_CLIENT);
             return connect(s, PUBLIC_CLIENT, other_version);
         },
         {"error\nEXE_SERVER_IS_DIFFERENT_VER\x15" "1.1\n"},
         ""},
        {"a challenge of the same IP on another port is not the sender's",
         [&](ServerStateCod1& s) {
             // The challenge belongs to address and port together; one given to port 5555 does not
             // help the sender's own port.
             take_challenge(s, v4(203, 0, 113, 7, 5555));
             return connect(s, PUBLIC_CLIENT, other_version);
         },
         {"error\nEXE_BAD_CHALLENGE"},
         ""},
        {"no challenge, but a client of its IP: read, and a reconnect too soon stays silent",
         [&](ServerStateCod1& s) {
             // A client from the sender's IP also lets the userinfo be read. The connect then
             // arrives 1000 ms after the previous one, inside the three second wait, and is
             // dropped with a log line.
             place_client(s, 0, PUBLIC_CLIENT);
             s.engine.clients[0].connect_arrival = at_ms(0);
             return connect(s, PUBLIC_CLIENT, userinfo(1, 5), 1000);
         },
         {},
         "reconnect rejected, too soon"},
        {"a count past the longest connect string is dropped",
         [&](ServerStateCod1& s) {
             // Starts from a connect that would be accepted and overwrites just the two count
             // bytes, so the drop can be blamed on nothing else.
             std::vector<std::uint8_t> d = testing::connect_datagram(userinfo(1, take_challenge(s, PUBLIC_CLIENT)));
             d.at(brov::cod1::CONNECT_PAYLOAD_OFFSET) = 0x04;
             d.at(brov::cod1::CONNECT_PAYLOAD_OFFSET + 1) = 0x04;
             return send(s, PUBLIC_CLIENT, d);
         },
         {},
         "203.0.113.7:28960: bad connect: connect string too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture log("oob_connect_checks.log", "debug");
        ServerStateCod1 server = server_cod1();
        EXPECT_EQ(c.run(server), c.replies);
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    }
}

// Answering senders that hold no challenge is rationed per address: ten answers at one instant,
// then silence and a log line. After a second exactly one answer has come back, not the full ten.
TEST(Connect, AnswersToSendersWithoutAChallengeSpendTheQueryBudget) {
    LogCapture log("oob_connect_budget.log", "debug");
    ServerStateCod1 server = server_cod1();
    const std::string info = userinfo(1, 5);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(connect(server, PUBLIC_CLIENT, info), Replies{"error\nEXE_BAD_CHALLENGE"}) << i;
    EXPECT_EQ(connect(server, PUBLIC_CLIENT, info), Replies{});
    EXPECT_NE(log.text().find("203.0.113.7:28960: connect rate limited"), std::string::npos);
    // A second later the address has one answer again.
    EXPECT_EQ(connect(server, PUBLIC_CLIENT, info, 1000), Replies{"error\nEXE_BAD_CHALLENGE"});
    EXPECT_EQ(connect(server, PUBLIC_CLIENT, info, 1000), Replies{});
}

TEST(RateLimits, TenQueriesPassAndTheEleventhIsDropped) {
    LogCapture log("oob_rate.log", "debug");
    ServerStateCod1 server = server_cod1();
    // Command words are matched by case, so this gets no answer. It does not touch the budget
    // either, as ten queries still pass after it.
    EXPECT_EQ(send(server, PUBLIC_CLIENT, "GETINFO"), Replies{});
    // All sent at the same instant, so nothing is regained between them.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(send(server, PUBLIC_CLIENT, "getinfo").size(), 1u) << i;
    EXPECT_EQ(send(server, PUBLIC_CLIENT, "getinfo"), Replies{});
    EXPECT_NE(log.text().find("203.0.113.7:28960: getinfo rate limited"), std::string::npos);
}

TEST(OtherWords, DisconnectIsSilentAndAnUnknownWordIsLogged) {
    LogCapture log("oob_words.log", "debug");
    ServerStateCod1 server = server_cod1();
    EXPECT_EQ(send(server, PUBLIC_CLIENT, "disconnect"), Replies{});
    EXPECT_EQ(send(server, PUBLIC_CLIENT, "hello"), Replies{});
    const std::string text = log.text();
    // Neither word gets a reply. The log tells them apart: disconnect is a known word and must not
    // be reported as unhandled.
    EXPECT_EQ(text.find("unhandled oob disconnect"), std::string::npos);
    EXPECT_NE(text.find("203.0.113.7:28960: unhandled oob hello"), std::string::npos);
}

TEST(Rcon, PasswordsAndPacing) {
    ServerStateCod1 server = server_cod1();
    std::vector<std::string> ran;
    // Stands in for the console and notes each command that reaches it. It writes into
    // console.capture, which the rcon handler must have opened before it dispatches.
    server.console.dispatch = [&](ServerStateCod1& s, std::string_view command) {
        ran.emplace_back(command);
        engine::push_console_output(*s.console.capture, "done\n");
    };
    EXPECT_EQ(send(server, PUBLIC_CLIENT, "rcon pw status", 0), Replies{"print\nNo rconpassword set on the server.\n"});
    set_serverinfo_cvar(server, "rconpassword", "pw");
    EXPECT_EQ(send(server, PUBLIC_CLIENT, "rcon bad status", 1000), Replies{"print\nBad rconpassword.\n"});
    // The command is put together again from its words, so the double space before the map name
    // becomes a single one.
    EXPECT_EQ(send(server, PUBLIC_CLIENT, "rcon pw map  mp_harbor", 2000), Replies{"print\ndone\n"});
    // Comes 200 ms after the previous command and is dropped without an answer, although the
    // password is right.
    EXPECT_EQ(send(server, PUBLIC_CLIENT, "rcon pw status", 2200), Replies{});
    // One command of four got through; neither the two password refusals nor the paced one may
    // reach the console.
    EXPECT_EQ(ran, std::vector<std::string>{"map mp_harbor"});
    // The capture must be closed afterwards, or later console output would go on collecting in it.
    EXPECT_FALSE(server.console.capture.has_value());
}

// Output is cut into pieces of 16367 bytes, and each goes out as a packet with its own "print"
// header. 40000 bytes make two full pieces and a rest of 40000 - 32734 = 7266.
TEST(Rcon, LongOutputGoesInChunks) {
    ServerStateCod1 server = server_cod1();
    set_serverinfo_cvar(server, "rconpassword", "pw");
    server.console.dispatch = [](ServerStateCod1& s, std::string_view) {
        engine::push_console_output(*s.console.capture, std::string(40000, 'o'));
    };
    const Replies replies = send(server, PUBLIC_CLIENT, "rcon pw cvarlist");
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], "print\n" + std::string(16367, 'o'));
    EXPECT_EQ(replies[1], "print\n" + std::string(16367, 'o'));
    EXPECT_EQ(replies[2], "print\n" + std::string(40000 - 2 * 16367, 'o'));
}

TEST(Rcon, QuitOrKillGetsNoReply) {
    for (bool kill : {false, true}) {
        SCOPED_TRACE(kill);
        ServerStateCod1 server = server_cod1();
        set_serverinfo_cvar(server, "rconpassword", "pw");
        server.console.dispatch = [kill](ServerStateCod1& s, std::string_view) {
            // Output is there to be sent, so the missing reply comes from the flag that is raised
            // next.
            engine::push_console_output(*s.console.capture, "bye\n");
            (kill ? s.console.killed : s.quitting) = true;
        };
        EXPECT_EQ(send(server, PUBLIC_CLIENT, "rcon pw quit"), Replies{});
    }
}

// An optional sign and digits to the end of the value, within 32 bits. 2147483648 is one past the
// largest value and gives nothing instead of wrapping around. An empty value, a sign alone,
// trailing letters and a missing key give nothing as well.
TEST(UserinfoInt, WholeSignedNumbersOnly) {
    struct Case {
        const char* info;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"\\qport\\123", 123},     {"\\qport\\-5", -5},      {"\\qport\\+5", 5},
        {"\\qport\\", std::nullopt}, {"\\qport\\-", std::nullopt}, {"\\qport\\12a", std::nullopt},
        {"\\qport\\2147483648", std::nullopt}, {"\\name\\x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        EXPECT_EQ(userinfo_int(c.info, "qport"), c.value);
    }
}

TEST(OobArgument, WordsOfTheFirstLine) {
    const std::vector<std::uint8_t> d = testing::oob_datagram("getinfo \"a b\" 50%\xE9\nsecond");
    // Word 0 is the command itself, so arguments count from 1. Quotes hold "a b" together as one
    // word and are removed.
    EXPECT_EQ(oob_argument(d, 0), "getinfo");
    EXPECT_EQ(oob_argument(d, 1), "a b");
    // The percent sign and the byte above ASCII are each replaced by a dot.
    EXPECT_EQ(oob_argument(d, 2), "50..");
    // Words end with the first line: "second" stands after the line break, and an index past the
    // last word gives an empty string.
    EXPECT_EQ(oob_argument(d, 3), "");
}

// Text that is not a plain number falls back to the layout of protocol 1. A leading plus is
// refused here, unlike in userinfo_int.
TEST(LayoutForProtocolText, ParsesStrictly) {
    EXPECT_EQ(layout_for_protocol_text("22").number, 22);
    EXPECT_EQ(layout_for_protocol_text("6").number, 6);
    EXPECT_EQ(layout_for_protocol_text("abc").number, 1);
    EXPECT_EQ(layout_for_protocol_text("+22").number, 1);
    EXPECT_EQ(layout_for_protocol_text("").number, 1);
}

TEST(LevelProfileForProtocol, TheLevelsProtocolCvarPicksTheProfile) {
    struct Case {
        std::optional<const char*> protocol;
        const game::RulesProfile* profile;
    };
    const Case cases[] = {
        {"22", &game::RULES_UO},
        {"6", &game::RULES_COD1_1_5},
        {"abc", &game::RULES_COD1_1_1},
        {std::nullopt, &game::RULES_COD1_1_1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol.value_or("absent"));
        CvarStore cvars;
        // Without a value the cvar is not created at all, which covers a level that has no
        // protocol cvar. It gets the same 1.1 profile as unreadable text.
        if (c.protocol) engine::set_cvar(cvars, "protocol", *c.protocol);
        // Compares addresses, because the function must return one of the shared profiles and not
        // a copy with equal contents.
        EXPECT_EQ(&level_profile_for_protocol(cvars), c.profile);
    }
}

}  // namespace
}  // namespace brov::hosts::cod1
