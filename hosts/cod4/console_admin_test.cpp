/*
 * Drives the administration commands through `run_console_cod4` on a small host and compares the
 * printed text exactly, then looks at the slots and ban lists the commands leave behind. Clients
 * are placed straight into chosen slots by `connect_named`, and most tests keep one host
 * throughout, so their steps depend on order: a kicked client stays as a zombie that later lookups
 * must skip. Server time is set by hand wherever a ban or a silence is measured.
 */
#include "hosts/cod4/console_admin.h"

#include <gtest/gtest.h>

#include <array>

#include <chrono>
#include <string>
#include <vector>

#include "engine/bans.h"
#include "engine/connect.h"
#include "engine/cvars.h"
#include "hosts/cod4/console_testing.h"
#include "hosts/cod4/oob.h"

namespace brov::hosts::cod4 {
namespace {

using testing::client_address_cod4;
using testing::connect_client_cod4;
using testing::console_host_cod4;
using testing::run_console_cod4;

// Connects the slot with a userinfo holding only a name and a rate, then overwrites the guid, so a
// test can pick any guid, even an empty one. Calling it on a zombie's slot brings a player back.
void connect_named(Cod4Host& host, std::size_t slot, std::string_view name, std::string guid,
                   engine::ConnState state = engine::ConnState::Active) {
    connect_client_cod4(host, slot, state, fmt::format("\\name\\{}\\rate\\25000", name));
    host.engine.clients[slot].guid = std::move(guid);
}

// A kick is recognised by the zombie state, since the slot stays in use after the drop.
bool dropped(const Cod4Host& host, std::size_t slot) {
    return host.engine.clients[slot].state == engine::ConnState::Dropped;
}

// Slot n is given host number n + 1, so slot 0 stands at 203.0.113.1. The result is dereferenced
// unchecked, which holds only for addresses that have a ban key.
std::string address_key(std::size_t slot) { return *engine::cod4_address_key(client_address_cod4(static_cast<std::uint8_t>(slot + 1))); }

TEST(Cod4ConsoleAdmin, StatusPrintsOneRowPerSlotInUse) {
    Cod4Host host = console_host_cod4();
    host.server_time = 5000;
    connect_named(host, 0, "Ann", "abc");
    // Connecting and dropped clients show a word in the ping column, so slots 1 and 2 need no ping
    // below.
    connect_named(host, 1, "Bob", "", engine::ConnState::Connecting);
    connect_named(host, 2, "Zed", "z", engine::ConnState::Dropped);
    // Eighteen letters, of which the table shows the first fifteen.
    connect_named(host, 3, "ABCDEFGHIJKLMNOPQR", "g3");
    // Eight two-byte characters fill the column exactly; nine shift it.
    connect_named(host, 4, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "g4");
    connect_named(host, 5, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "g5");
    for (std::size_t slot = 0; slot < 6; ++slot) {
        // Against a server time of 5000 this makes `lastmsg` 100 plus the slot number, so a value
        // printed in the wrong row would show.
        host.engine.clients[slot].last_packet_time = 4900 - static_cast<std::int32_t>(slot);
        // Replaces the rate set up by the connection; the 25000 in the userinfo is not what the
        // table prints.
        host.table.slots[slot].rate = 5000;
    }
    // The four pings cover a plain value, one above the cap, one exactly at the cap and zero. Both
    // 12345 and 9999 must print as 9999.
    host.engine.clients[0].ping = 50;
    host.engine.clients[3].ping = 12345;
    host.engine.clients[4].ping = 9999;
    host.engine.clients[5].ping = 0;
    const std::string blank32(32, ' ');
    // Compared as one string, so each blank counts. In the last row the name takes 18 bytes
    // against a column of 16, gets no padding, and pushes the rest of its row two bytes to the
    // right.
    EXPECT_EQ(run_console_cod4(host, "status"),
              "map: mp_demo\n"
              "num score ping guid                             name            lastmsg address               qport rate\n"
              "--- ----- ---- -------------------------------- --------------- ------- --------------------- ----- -----\n"
              "  0     0   50                              abc Ann^7                 100 203.0.113.1:28960      1000  5000\n"
              "  1     0 CNCT " + blank32 + " Bob^7                 101 203.0.113.2:28960      1001  5000\n"
              "  2     0 ZMBI                                z Zed^7                 102 203.0.113.3:28960      1002  5000\n"
              "  3     0 9999                               g3 ABCDEFGHIJKLMNO^7 "
              "    103 203.0.113.4:28960      1003  5000\n"
              "  4     0 9999                               g4 "
              "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9^7    104 203.0.113.5:28960      1004  5000\n"
              "  5     0    0                               g5 "
              "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9^7    105 203.0.113.6:28960      "
              "1005  5000\n");
}

// Covers values outside their column's range: they must print in full and shift the row instead of
// being shortened.
TEST(Cod4ConsoleAdmin, StatusNumbersKeepTheirSignAndAreNeverCut) {
    Cod4Host host = console_host_cod4();
    host.server_time = 100;
    connect_named(host, 0, "Ann", "");
    connect_named(host, 1, "Bob", "");
    // A packet stamped after the server time, a negative ping, the widest
    // qport and a rate wider than its column.
    host.engine.clients[0].last_packet_time = 105;
    host.engine.clients[0].ping = -3;
    host.engine.clients[0].qport = 65535;
    host.table.slots[0].rate = 123456;
    // A silence wider than its column.
    host.engine.clients[1].last_packet_time = 100 - 12345678;
    host.engine.clients[1].ping = 0;
    host.table.slots[1].rate = 5000;
    const std::string blank32(32, ' ');
    // The 13 blanks after "Ann^7" belong to the name column. The second row has no blank left
    // before its eight digits, and the first ends in a six-digit rate.
    EXPECT_EQ(run_console_cod4(host, "status"),
              "map: mp_demo\n"
              "num score ping guid                             name            lastmsg address               qport rate\n"
              "--- ----- ---- -------------------------------- --------------- ------- --------------------- ----- -----\n"
              "  0     0   -3 " + blank32 + " Ann^7" + std::string(13, ' ') + "     -5 203.0.113.1:28960     65535 123456\n"
              "  1     0    0 " + blank32 + " Bob^7" + std::string(13, ' ') + "12345678 203.0.113.2:28960      1001  5000\n");
}

TEST(Cod4ConsoleAdmin, StatusAddressesReadAsTheAddressText) {
    // The address column is appended in place; it must read as the
    // address's own text, padded to 22 bytes, for every kind of address.
    const std::array<std::uint8_t, 16> v6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::vector<platform::SocketAddress> addresses = {
        platform::SocketAddress::v4(0, 0),
        platform::SocketAddress::v4(0xFFFFFFFFu, 65535),
        platform::SocketAddress::v4((10u << 24) | (20u << 16) | (3u << 8) | 40u, 7),
        platform::SocketAddress{platform::SocketAddress::Family::V6, v6, 28960},
    };
    for (const platform::SocketAddress& address : addresses) {
        const std::string shown = address.text();
        SCOPED_TRACE(shown);
        // A fresh host per address, so slot 0 always starts out free and nothing carries over.
        Cod4Host host = console_host_cod4();
        connect_named(host, 0, "Ann", "");
        host.engine.clients[0].remote = address;
        const std::string text = run_console_cod4(host, "status");
        const std::string padded = shown + std::string(shown.size() < 22 ? 22 - shown.size() : 0, ' ');
        // The qport behind the address pins the column's end: " 1000 " directly after the padded
        // text proves that exactly 22 bytes were written, or the whole address if it is longer.
        EXPECT_NE(text.find(" " + padded + " 1000 "), std::string::npos) << text;
    }
}

// The cases share one host and run in order, each on the zombies left by those before it.
TEST(Cod4ConsoleAdmin, LookupsTakeTheLowerSlotTheCleanedNameAndSkipZombies) {
    Cod4Host host = console_host_cod4();
    connect_named(host, 0, "^1Red^7Man", "r");
    connect_named(host, 1, "Twin", "t1");
    connect_named(host, 2, "twin", "t2");
    connect_named(host, 3, "Zed", "z", engine::ConnState::Dropped);
    struct Case {
        std::string line;
        std::string printed;
        // Lists the slots dropped so far, not just those this line drops.
        std::vector<std::size_t> kicked;
    };
    // "TWIN" takes slot 1 first; the same name then reaches slot 2 only because slot 1 has become
    // a zombie. "redman" matches the cleaned name, yet the echo keeps the colour codes. "zed" and
    // 3 both point at the zombie in slot 3, which neither kind of lookup accepts.
    const std::vector<Case> cases = {
        {"onlykick TWIN", "1:Twin EXE_PLAYERKICKED\n", {1}},
        {"onlykick twin", "2:twin EXE_PLAYERKICKED\n", {1, 2}},
        {"onlykick redman", "0:^1Red^7Man EXE_PLAYERKICKED\n", {0, 1, 2}},
        {"kick zed", "Player zed is not on the server\n", {0, 1, 2}},
        {"banClient 3", "Bad client slot: 3\n", {0, 1, 2}},
        {"banClient x9", "Bad client slot: x9\n", {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run_console_cod4(host, c.line), c.printed);
        for (std::size_t slot : c.kicked) EXPECT_TRUE(dropped(host, slot)) << slot;
    }
    // Neither `onlykick` nor a failed lookup may leave a temporary ban.
    EXPECT_TRUE(host.temp_bans.empty());
    // A zombie's slot is in use: clientkick answers nothing and leaves it.
    const engine::ClientConn before = host.engine.clients[3];
    EXPECT_EQ(run_console_cod4(host, "clientkick 3"), "");
    EXPECT_EQ(host.engine.clients[3].userinfo, before.userinfo);
    EXPECT_TRUE(host.engine.clients[3].in_use);
    for (const char* line : {"clientkick 7", "clientkick -1", "clientkick 99"}) {
        SCOPED_TRACE(line);
        // The first 11 characters are "clientkick " with its blank, so the rest is the number,
        // which the reply must repeat with its sign.
        EXPECT_EQ(run_console_cod4(host, line), fmt::format("Client {} is not active\n", std::string_view(line).substr(11)));
    }
}

TEST(Cod4ConsoleAdmin, KicksThatBanFillTheTemporaryList) {
    Cod4Host host = console_host_cod4();
    host.server_time = 1000;
    connect_named(host, 0, "Ann", "ga");
    connect_named(host, 1, "Bob", "gb");
    // Two lines are expected: the echo from the kick itself, then the ban message with the guid
    // that was copied before the drop.
    EXPECT_EQ(run_console_cod4(host, "kick ann"),
              "0:Ann EXE_PLAYERKICKED\nAnn (guid \"ga\") was kicked for cheating\n");
    host.server_time = 2000;
    EXPECT_EQ(run_console_cod4(host, "tempBanUser Bob"),
              "1:Bob EXE_PLAYERKICKED\nBob (guid \"gb\") was kicked for cheating\n");
    // Ann comes back and is kicked again: her entry moves to the end.
    connect_named(host, 0, "Ann", "ga");
    host.server_time = 3000;
    // With no argument the empty text is read as slot 0, which is Ann.
    EXPECT_EQ(run_console_cod4(host, "tempBanClient"),
              "0:Ann EXE_PLAYERKICKED\nAnn (guid \"ga\") was kicked for cheating\n");
    // Two entries after three kicks: Ann's second ban replaced her first, carries the newer time
    // and stands behind Bob's.
    ASSERT_EQ(host.temp_bans.size(), 2u);
    EXPECT_EQ(host.temp_bans[0].guid, "gb");
    EXPECT_EQ(host.temp_bans[0].address_key, address_key(1));
    EXPECT_EQ(host.temp_bans[1].guid, "ga");
    EXPECT_EQ(host.temp_bans[1].address_key, address_key(0));
    EXPECT_EQ(host.temp_bans[1].time, 3000);

    // Sixteen more kicks push the oldest ones out.
    for (int i = 0; i < 16; ++i) {
        connect_named(host, 2, "Cy", fmt::format("gc{}", i));
        (void)run_console_cod4(host, "tempBanClient 2");
    }
    ASSERT_EQ(host.temp_bans.size(), TEMP_BANS_COD4);
    // Ann's and Bob's entries plus sixteen make eighteen; the two oldest fall out, which leaves
    // "gc0" in front.
    EXPECT_EQ(host.temp_bans.front().guid, "gc0");

    // "all" kicks everyone without a ban, after the failed lookup's line.
    connect_named(host, 4, "Dee", "gd");
    connect_named(host, 5, "Eve", "ge");
    // Slots 0 to 2 are zombies by now and are passed over without a line, so only Dee and Eve are
    // echoed.
    EXPECT_EQ(run_console_cod4(host, "kick ALL"),
              "Player ALL is not on the server\n4:Dee EXE_PLAYERKICKED\n5:Eve EXE_PLAYERKICKED\n");
    // The newest entry is still the last one from the loop, so the mass kick added nothing.
    EXPECT_EQ(host.temp_bans.back().guid, "gc15");
}

// Pins the edge of the ban period: after exactly 300000 ms the guid is still refused, one
// millisecond later it gets a challenge.
TEST(Cod4ConsoleAdmin, AKickedGuidGetsNoChallengeUntilTheKickBanTimePassed) {
    Cod4Host host = console_host_cod4();
    host.server_time = 10000;
    connect_named(host, 0, "Ann", "0123456789abcdef0123456789abcdef");
    (void)run_console_cod4(host, "kick Ann");
    std::int64_t ms = 1000;
    // Sends one challenge request at the given server time and returns the reply's text. The
    // packet clock is separate and moves on by 2000 ms per call, however far the server time
    // jumps.
    auto challenge = [&](std::int32_t now) {
        host.server_time = now;
        host.outgoing.clear();
        ms += 2000;
        const std::string payload = "getchallenge 0 0123456789abcdef0123456789abcdef";
        // Comes from host number 40, not from Ann's address, so only the guid in the request can
        // match the ban.
        handle_oob_cod4(host, client_address_cod4(40), std::vector<std::uint8_t>(payload.begin(), payload.end()),
                        platform::Instant{} + std::chrono::milliseconds(ms));
        EXPECT_EQ(host.outgoing.size(), 1u);
        // Skips the four marker bytes in front of a connectionless packet. The empty check is
        // needed because a failed `EXPECT_EQ` doesn't leave the lambda.
        return host.outgoing.empty() ? std::string()
                                     : std::string(host.outgoing[0].bytes.begin() + 4, host.outgoing[0].bytes.end());
    };
    EXPECT_EQ(challenge(10000), "error\nYou are temporarily banned from this server");
    EXPECT_EQ(challenge(310000), "error\nYou are temporarily banned from this server");
    EXPECT_TRUE(challenge(310001).starts_with("challengeResponse "));
}

TEST(Cod4ConsoleAdmin, PermanentBansNeedAKeyAndTakeEachOnce) {
    Cod4Host host = console_host_cod4();
    connect_named(host, 0, "Lan", "");
    host.engine.clients[0].remote = platform::SocketAddress::v4((192u << 24) | (168u << 16) | 5, 28960);
    connect_named(host, 1, "^2Ann", "ga");
    connect_named(host, 2, "Same", "ga");
    // Makes both of slot 2's keys equal to slot 1's, so banning slot 1 already covers this second
    // client.
    host.engine.clients[2].remote = host.engine.clients[1].remote;
    EXPECT_EQ(run_console_cod4(host, "banUser lan"), "Can't ban user, GUID is unknown\n");
    EXPECT_FALSE(dropped(host, 0));
    // The echo shows the raw name, while the ban text below stores the cleaned one, once for the
    // guid and once for the address key.
    EXPECT_EQ(run_console_cod4(host, "banUser ann"), "1:^2Ann EXE_PLAYERKICKED\n");
    EXPECT_EQ(host.engine.bans.text, fmt::format("ga Ann\r\n{} Ann\r\n", address_key(1)));
    // The refusal names the guid, the first key, and comes before any kick, so slot 2 stays
    // connected.
    EXPECT_EQ(run_console_cod4(host, "banClient 2"), "This GUID (ga) is already banned\n");
    EXPECT_FALSE(dropped(host, 2));
    EXPECT_TRUE(host.temp_bans.empty());
    // The argument's colour code is cleaned away and case is ignored. The count is of ban lines,
    // not people: Ann's two keys make two.
    EXPECT_EQ(run_console_cod4(host, "unbanUser ^3ann"), "unbanned 2 user(s) named ann\n");
    EXPECT_EQ(host.engine.bans.text, "");
    EXPECT_EQ(run_console_cod4(host, "unbanUser ann"), "no banned user has name ann\n");
}

TEST(Cod4ConsoleAdmin, InfoPrintoutsAndUsageLines) {
    Cod4Host host = console_host_cod4();
    connect_named(host, 0, "Ann", "ga");
    // Filled in by hand so the printouts depend on these few pairs alone.
    host.configstrings.table.at(0) = "\\sv_hostname\\brov\\g_gametype\\dm";
    host.configstrings.table.at(1) = "\\sv_serverid\\17";
    struct Case {
        std::string line;
        std::string printed;
    };
    // Keys in the info printouts are padded to 20 characters. The kick family repeats the word as
    // typed, so "OnlyKick" keeps its capitals, while the shared commands print a fixed spelling
    // whatever was typed: "banuser" shows `banUser`, and "dumpuser" shows `info`.
    const std::vector<Case> cases = {
        {"dumpuser ann", "userinfo\n--------\nname                Ann\nrate                25000\n"},
        {"dumpuser nobody", "Player nobody is not on the server\n"},
        {"serverinfo", "Server info settings:\nsv_hostname         brov\ng_gametype          dm\n"},
        {"systeminfo", "System info settings:\nsv_serverid         17\n"},
        {"dumpuser", "Usage: info <userid>\n"},
        {"kick", "Usage: kick <player name>\nkick all = kick everyone\n"},
        {"OnlyKick a b", "Usage: OnlyKick <player name>\nOnlyKick all = kick everyone\n"},
        {"tempbanuser", "Usage: tempbanuser <player name>\ntempbanuser all = kick everyone\n"},
        {"banuser", "Usage: banUser <player name>\n"},
        {"banclient 1 2", "Usage: banClient <client number>\n"},
        {"unbanuser", "Usage: unban <client name>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run_console_cod4(host, c.line), c.printed);
    }
    // None of the usage lines may have touched the connected client.
    EXPECT_FALSE(dropped(host, 0));
}

}  // namespace
}  // namespace brov::hosts::cod4
