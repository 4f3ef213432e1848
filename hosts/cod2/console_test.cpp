/*
 * Runs console lines against a freshly built host and checks what they leave behind: printed text,
 * cvars, the clients' command rings, queued packets and log lines. Most tests go through
 * `run_console`, while the status table and the closing of the game log are also called directly.
 * No level is loaded here; where game rules are needed, `install_recorder` puts recording ones in
 * place. Clients are placed straight into a slot in a chosen connection state, so no handshake
 * runs first.
 */
#include "hosts/cod2/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/connect.h"
#include "engine/cvars.h"
#include "engine/front_door_testing.h"
#include "hosts/cod2/console_testing.h"
#include "hosts/cod2/host_testing.h"
#include "hosts/cod2/oob.h"
#include "testing/log_capture.h"
#include "testing/test_output.h"

namespace brov::hosts::cod2 {
namespace {

using brov::testing::LogCapture;
using engine::ConnState;
using engine::cvar_string_or;
using testing::install_recorder;
using testing::new_server;
using testing::place_client;
using testing::RecordingRules;
using testing::ring_of;
using testing::run_console;

// Copies by range, so a zero byte would not cut the text short and a comparison covers the whole
// packet.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(Cod2Console, TheTableHoldsTwentyEightWordsFoldedToLowerCase) {
    const std::vector<std::string_view> words = {
        "say",        "map",        "set",        "tell",        "kick",         "quit",         "seta",
        "sets",       "status",     "devmap",     "addbot",      "banuser",      "kickbot",      "dumpuser",
        "onlykick",   "listbots",   "banclient",  "unbanuser",   "removebot",    "heartbeat",    "serverinfo",
        "systeminfo", "clientkick", "map_rotate", "tempbanuser", "map_restart",  "fast_restart", "tempbanclient"};
    // The table is asked with words already in lower case; folding is the dispatcher's part and is
    // checked at the end of this test.
    for (std::string_view word : words) EXPECT_TRUE(console_command_cod2(word).has_value()) << word;
    // The lookup takes whole words in exact case: prefixes such as "stat", a word with one letter
    // too many and the unfolded "STATUS" all miss.
    for (std::string_view word : {"stat", "STATUS", "sa", "tempbanclients", "", "exec"}) {
        EXPECT_FALSE(console_command_cod2(word).has_value()) << word;
    }
    Cod2Host host(new_server());
    const std::string expected = run_console(host, "status");
    EXPECT_EQ(run_console(host, "STATUS"), expected);
    EXPECT_EQ(run_console(host, "Status"), expected);
}

TEST(Cod2Console, AnUnknownWordIsOnlyLogged) {
    Cod2Host host(new_server());
    LogCapture log("cod2_console_unknown.log");
    EXPECT_EQ(run_console(host, "stat"), "");
    // The raw line is bogus "a\b". The log quotes the whole line, not just its first word, with
    // the inner quotes and the backslash escaped.
    EXPECT_EQ(run_console(host, "bogus \"a\\b\""), "");
    const std::string text = log.text();
    EXPECT_NE(text.find("brov_server::cod2::oob] cod2: unknown command \"stat\""), std::string::npos) << text;
    EXPECT_NE(text.find("cod2: unknown command \"bogus \\\"a\\\\b\\\"\""), std::string::npos) << text;
}

TEST(Cod2Console, EveryLineSetsTheLastCommandArg) {
    Cod2Host host(new_server());
    // The expected argument is the second token. A quoted token counts as one without its quotes,
    // and a line without a second token gives an empty string.
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"status extra", "extra"}, {"", ""}, {"stat", ""}, {"say \"two words\" more", "two words"}, {"   ", ""}};
    for (const auto& [line, arg] : cases) {
        SCOPED_TRACE(line);
        // Without this seed, a line that leaves the field untouched would pass the cases that
        // expect an empty argument.
        host.last_command_arg = "stale";
        (void)run_console(host, line);
        EXPECT_EQ(host.last_command_arg, arg);
    }
}

TEST(Cod2Console, ACvarWordShowsOrSetsTheCvar) {
    Cod2Host host(new_server());
    const Cvar* hostname = cvar_find(host.cvars, "sv_hostname");
    ASSERT_NE(hostname, nullptr);
    // The name comes from the cvar record when it has one, else from the lookup key. Each printed
    // value is followed by ^7, which is not part of the value itself.
    const std::string shown = fmt::format("\"{}\" is:\"brov^7\" default:\"{}^7\"\n",
                                          hostname->name.empty() ? "sv_hostname" : hostname->name,
                                          hostname->reset_value);
    EXPECT_EQ(run_console(host, "sv_hostname"), shown);
    // The cvar name matches in any case, and the words behind it are joined into one value without
    // needing quotes.
    EXPECT_EQ(run_console(host, "SV_HOSTNAME My Server"), "");
    EXPECT_EQ(cvar_string_or(host.cvars, "sv_hostname", ""), "My Server");
    // The host keeps its own copy of the name, which has to follow the cvar.
    EXPECT_EQ(host.hostname, "My Server");
}

TEST(Cod2Console, SetSetaAndSetsActAlike) {
    Cod2Host host(new_server());
    RecordingRules& rules = install_recorder(host);
    const std::string fs_game = cvar_string_or(host.cvars, "fs_game", "<none>");
    EXPECT_EQ(run_console(host, "set fs_game x"), "fs_game is write protected.\n");
    const std::string basepath = cvar_string_or(host.cvars, "fs_basepath", "<none>");
    // The name is matched without regard to case, but the message repeats it as it was typed.
    EXPECT_EQ(run_console(host, "seta FS_BasePath x"), "FS_BasePath is write protected.\n");
    EXPECT_EQ(cvar_string_or(host.cvars, "fs_basepath", "<none>"), basepath);
    EXPECT_EQ(cvar_string_or(host.cvars, "fs_game", "<none>"), fs_game);
    // A name without a value prints nothing and must not create an empty cvar.
    EXPECT_EQ(run_console(host, "set g_one"), "");
    EXPECT_EQ(cvar_find(host.cvars, "g_one"), nullptr);
    for (std::string_view word : {"set", "seta", "sets"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(run_console(host, fmt::format("{} g_{} a b", word, word)), "");
        EXPECT_EQ(cvar_string_or(host.cvars, fmt::format("g_{}", word), ""), "a b");
        // The value is written to the game rules' cvars too, so both sides read the same setting.
        EXPECT_EQ(cvar_string_or(rules.cvars, fmt::format("g_{}", word), ""), "a b");
    }
}

TEST(Cod2Console, SayReachesEverySlotButConnectedOnes) {
    Cod2Host host(new_server());
    place_client(host, 0, ConnState::Active, "A");
    place_client(host, 1, ConnState::Connecting, "B");
    place_client(host, 2, ConnState::Primed, "C");
    place_client(host, 3, ConnState::Dropped, "D");
    // Without any text, say must not queue an empty chat line.
    EXPECT_EQ(run_console(host, "say"), "");
    for (std::size_t slot = 0; slot < 4; ++slot) EXPECT_TRUE(ring_of(host, slot).empty());
    // The ring itself drops chat to a client not yet active, so the queueing
    // is read from the connection log.
    LogCapture log("cod2_console_say.log", "brov_server::engine::conn=trace");
    // The tokens are joined again with single spaces, so the three spaces typed here become one.
    EXPECT_EQ(run_console(host, "say hello   world"), "");
    // The literal is split because "c" is a hex digit: written in one piece, the escape \x15 would
    // run on into "console".
    const std::string chat = "h \"\x15" "console: hello world\"";
    EXPECT_EQ(ring_of(host, 0), std::vector<std::string>{chat});
    const std::string text = log.text();
    // Slots 0, 2 and 3 are all offered the chat, though only slot 0 ends up with it in its ring.
    // The format {:?} escapes the text the same way the log line does.
    for (std::size_t slot : {0u, 2u, 3u}) {
        EXPECT_NE(text.find(fmt::format("to client {}: {:?}", slot, chat)), std::string::npos) << slot << text;
    }
    // Slot 1 is still connecting and is skipped before anything is queued for it.
    EXPECT_EQ(text.find("to client 1:"), std::string::npos) << text;
}

TEST(Cod2Console, TellReachesOneActiveSlot) {
    Cod2Host host(new_server());
    place_client(host, 3, ConnState::Active, "A");
    place_client(host, 4, ConnState::Primed, "B");
    // In turn: a negative slot, a slot number far too large, no message, a client that is primed
    // but not active, and a slot where no client was placed. None of them prints an error.
    for (std::string_view line : {"tell -1 hi", "tell 99 hi", "tell 3", "tell 4 hi", "tell 5 hi"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(run_console(host, line), "");
    }
    EXPECT_TRUE(ring_of(host, 3).empty());
    EXPECT_TRUE(ring_of(host, 4).empty());
    EXPECT_EQ(run_console(host, "tell 3 hi there"), "");
    EXPECT_EQ(ring_of(host, 3), std::vector<std::string>{"h \"\x15" "console: hi there\""});
}

TEST(Cod2Console, StatusRows) {
    Cod2Host host(new_server());
    // The same instant is used for the datagram times and for the status call, so lastmsg is
    // exactly 40 however slowly the test runs.
    const platform::Instant now = platform::Clock::now();
    place_client(host, 0, ConnState::Active, "^1Bob", platform::SocketAddress::v4(0x50010101, 28960), 1234,
                 "\\rate\\25000");
    place_client(host, 1, ConnState::Active, "SixteenCharsLong", platform::SocketAddress::v4(0x0a000001, 5), 7);
    host.engine.clients[1].bot = true;
    place_client(host, 2, ConnState::Dropped, "Gone");
    place_client(host, 3, ConnState::Connecting, "New");
    // Only the last of the sixteen bytes is set, which prints as ::1. This row has guid 0, as
    // there is no IPv4 address to show as a number.
    platform::SocketAddress v6;
    v6.family = platform::SocketAddress::Family::V6;
    v6.ip[15] = 1;
    v6.port = 28960;
    place_client(host, 4, ConnState::Active, "Six", v6, 9);
    for (std::size_t slot = 0; slot < 5; ++slot) host.slots[slot].last_datagram = now - std::chrono::milliseconds(40);
    // The pairs are 50 and 30 apart, so the ping is their mean, 40. The active clients without
    // samples show 999.
    host.table.slots[4].ping_samples[0] = {100, 150};
    host.table.slots[4].ping_samples[1] = {200, 230};
    host.map_name = "mp_test";

    // Colour codes take no column width: ^1Bob^7 gets the same padding as Six^7, since both show
    // three letters. A dropped client prints ZMBI with an empty name, a connecting one CNCT.
    const std::string expected =
        "map: mp_test\n"
        "num score ping guid   name            lastmsg address               qport rate\n"
        "--- ----- ---- ------ --------------- ------- --------------------- ----- -----\n"
        "  0     0  999 1342243073 ^1Bob^7                  40 80.1.1.1:28960         1234 25000\n"
        "  1     0  999      0 SixteenCharsLong^7     40 00000000.000000000000:0    7     0\n"
        "  2     0 ZMBI 1342243073 ^7                     40 80.1.1.1:28960         1234     0\n"
        "  3     0 CNCT 1342243073 New^7                  40 80.1.1.1:28960         1234     0\n"
        "  4     0   40      0 Six^7                  40 ::1:28960                 9     0\n"
        "\n";
    EXPECT_EQ(cod2_status_text(host, now), expected);
}

TEST(Cod2Console, ServerinfoAndSysteminfoPrintTheirPairs) {
    Cod2Host host(new_server());
    // Keys are padded to twenty columns, so sv_hostname gets nine spaces. The second key has 24
    // letters and runs straight into its value, with no space between them.
    host.configstrings.table[0] = "\\sv_hostname\\brov\\a_key_longer_than_twenty\\v";
    host.configstrings.table[1] = "";
    EXPECT_EQ(run_console(host, "serverinfo"),
              "Server info settings:\nsv_hostname         brov\na_key_longer_than_twentyv\n");
    // An empty configstring still prints the heading.
    EXPECT_EQ(run_console(host, "systeminfo"), "System info settings:\n");
}

TEST(Cod2Console, HeartbeatSendsOnTheNextFrame) {
    Cod2Host host(new_server());
    engine::set_cvar(host.cvars, "dedicated", "2");
    engine::set_cvar(host.cvars, "sv_master1", "master");
    // The fixed answer keeps the test away from real name lookups.
    host.engine.resolver = [](std::string_view) -> std::optional<platform::SocketAddress> {
        return platform::SocketAddress::v4(0x7f000001, 20710);
    };
    // Counts the heartbeats queued since the last call and empties the queue, so each check sees
    // only the frame just run.
    auto heartbeats = [&host] {
        std::size_t count = 0;
        for (const engine::OutgoingPacket& packet : host.outgoing) {
            count += text_of(packet.bytes) == std::string("\xff\xff\xff\xffheartbeat COD-2\n") ? 1 : 0;
        }
        host.outgoing.clear();
        return count;
    };
    host.server_time = 1000;
    host.master_heartbeat();
    EXPECT_EQ(heartbeats(), 1u);
    host.server_time = 3000;
    // Two seconds after the first heartbeat the next one is not yet due.
    host.master_heartbeat();
    EXPECT_EQ(heartbeats(), 0u);
    EXPECT_EQ(run_console(host, "heartbeat"), "");
    // The command itself sends nothing. It moves the due time far into the past, so whatever the
    // server time is, the next `master_heartbeat` finds it overdue.
    EXPECT_EQ(host.engine.masters.next_heartbeat_time, -9999999);
    host.server_time = 5000;
    host.master_heartbeat();
    EXPECT_EQ(heartbeats(), 1u);
}

TEST(Cod2Console, QuitDropsEverySlotClosesTheLogAndEndsTheLoop) {
    Cod2Host host(new_server());
    place_client(host, 0, ConnState::Active, "A");
    place_client(host, 1, ConnState::Active, "Bot");
    host.engine.clients[1].bot = true;
    EXPECT_EQ(run_console(host, "quit"), "");
    EXPECT_TRUE(host.quitting);
    EXPECT_EQ(host.engine.clients[0].state, ConnState::Dropped);
    // The bot's slot is freed at once, while the real client's slot stays in the Dropped state.
    EXPECT_FALSE(host.engine.clients[1].in_use);
    const std::vector<std::string> ring = ring_of(host, 0);
    ASSERT_FALSE(ring.empty());
    EXPECT_EQ(ring.back(), "w \"EXE_SERVERQUIT\"");
    bool to_client = false;
    // No frame runs after quit, so a packet to this client must have been sent by the command
    // itself.
    for (const engine::OutgoingPacket& packet : host.outgoing) to_client |= packet.to == host.engine.clients[0].remote;
    EXPECT_TRUE(to_client) << "the last message goes out at once";
}

TEST(Cod2Console, QuitSendsTheFlatlineOnlyWhenDedicated) {
    // Only the value 2 announces the shutdown to the master. With 1 nothing is sent, although a
    // master is configured and can be resolved.
    for (std::string_view dedicated : {"2", "1"}) {
        SCOPED_TRACE(dedicated);
        Cod2Host host(new_server());
        engine::set_cvar(host.cvars, "dedicated", dedicated);
        engine::set_cvar(host.cvars, "sv_master1", "master");
        host.engine.resolver = [](std::string_view) -> std::optional<platform::SocketAddress> {
            return platform::SocketAddress::v4(0x7f000001, 20710);
        };
        host.server_time = 5000;
        EXPECT_EQ(run_console(host, "quit"), "");
        std::vector<std::string> sent;
        for (const engine::OutgoingPacket& packet : host.outgoing) sent.push_back(text_of(packet.bytes));
        const std::vector<std::string> flatline = {std::string("\xff\xff\xff\xffheartbeat flatline\n")};
        // Comparing the whole list also proves that the flatline goes out exactly once.
        EXPECT_EQ(sent, dedicated == "2" ? flatline : std::vector<std::string>{});
    }
}

TEST(Cod2Console, CloseGameLogWithoutALevelDoesNothing) {
    Cod2Host host(new_server());
    // At this point the host has neither game rules nor an open log, and the call has to cope with
    // both.
    cod2_close_game_log(host);
    EXPECT_FALSE(host.game_log.has_value());
    RecordingRules& rules = install_recorder(host);
    rules.queued_log_lines.push_back({10, "Kill: x\n"});
    cod2_close_game_log(host);
    // The queued lines are taken out even though there is no log to write them to.
    EXPECT_TRUE(rules.queued_log_lines.empty());
}

}  // namespace
}  // namespace brov::hosts::cod2
