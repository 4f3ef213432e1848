/*
 * Sends client text commands to a server built by the testing helpers and checks what they leave
 * behind: slot fields, queued requests, commands sent to clients, level state and log lines. A
 * command that is ignored or refused still returns true; false means that the client is gone.
 * Command numbers must follow one another, and the flood limit depends on the server clock and the
 * connection state, so several tests set `server_time` or `CS_PRIMED` before sending. Parsing, log
 * line, vote and timeout functions are also called directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "engine/cvars.h"
#include "game/host/game_host.h"
#include "hosts/cod1/server_state_testing.h"
#include "hosts/cod1/client_log_cod1.h"
#include "hosts/cod1/client_log_cod1_testing.h"
#include "hosts/cod1/client_sync.h"
#include "hosts/cod1/client_msg.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots_testing.h"
#include "hosts/cod1/snapshots.h"
#include "net/connectionless.h"
#include "platform/lan.h"
#include "testing/log_capture.h"

namespace brov::hosts::cod1 {
namespace {

using testing::has_command;
using testing::install_level;
using testing::place_client;
using testing::queued_commands;
using testing::server_cod1;

bool contains(const brov::testing::LogCapture& logs, std::string_view text) {
    return logs.text().find(text) != std::string::npos;
}

// The search resumes one character after each hit, so overlapping matches count too.
std::size_t count(const brov::testing::LogCapture& logs, std::string_view text) {
    const std::string all = logs.text();
    std::size_t n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

// "Al" sits in slot 0 and "Bo" in slot 1 of a four-slot server on protocol 6. The references point
// into `server`, so it must stay declared first; once a test drops a client, it looks at
// `server.slots` and `server.zombies` and no longer at `a` or `b`.
struct ClientCommandsTest : ::testing::Test {
    ServerStateCod1 server = server_cod1(4, 6);
    ClientSlotCod1& a = place_client(server, 0, testing::PUBLIC_CLIENT, "Al");
    engine::ClientConn& a_conn = server.engine.clients[0];
    engine::ClientNet& a_net = server.table.slots[0];
    ClientSlotCod1& b = place_client(server, 1, testing::v4(203, 0, 113, 8), "Bo", CS_ACTIVE, 1001);
    engine::ClientConn& b_conn = server.engine.clients[1];
    engine::ClientNet& b_net = server.table.slots[1];
    // One counter serves `run` for both slots, though the numbers are checked per client. After a
    // `run(0, ...)`, a `run(1, ...)` would reach the other client as a gap, so tests that send for
    // slot 1 pass the number themselves.
    std::int32_t next = 1;
    bool run(std::size_t slot, std::string_view text) {
        return execute_client_commands_cod1(server, slot, next++, text);
    }
};

TEST_F(ClientCommandsTest, RepeatedNumbersAreIgnoredAndGapsDropTheClient) {
    brov::testing::LogCapture logs("client_commands.log", "debug");
    ASSERT_TRUE(run(0, "userinfo \\name\\One"));
    EXPECT_EQ(a.name, "One");
    // Called directly to send number 1 again: the call succeeds but the name stays "One". Number 3
    // after 1 is a gap, which empties the slot and leaves a zombie; number 4 then finds no client
    // and fails too.
    EXPECT_TRUE(execute_client_commands_cod1(server, 0, 1, "userinfo \\name\\Two"));
    EXPECT_EQ(a.name, "One");
    EXPECT_EQ(a.last_client_command, 1);
    EXPECT_FALSE(execute_client_commands_cod1(server, 0, 3, "vdr"));
    EXPECT_FALSE(server.slots[0]);
    ASSERT_TRUE(server.zombies[0]);
    EXPECT_FALSE(execute_client_commands_cod1(server, 0, 4, "vdr"));
}

TEST_F(ClientCommandsTest, FloodLimitSkipsAllButTheConnectionWords) {
    brov::testing::LogCapture logs("client_commands.log", "debug");
    // The clock stays at 1000 for the whole test, so the first "vdr" starts a limit that no later
    // command outlasts.
    server.server_time = 1000;
    ASSERT_TRUE(run(0, "vdr"));
    a_net.pure_state = engine::PureState::Passed;
    // Within 800 ms: refused but recorded as run.
    ASSERT_TRUE(run(0, "say x"));
    EXPECT_TRUE(contains(logs, "client text ignored for Al: say x"));
    EXPECT_EQ(a.last_client_command, 2);
    EXPECT_EQ(a.last_client_command_text, "say x");
    // Every text below comes within 800 ms of the one before.
    struct Case {
        std::string_view text;
        bool exempt;
        std::function<bool(const ClientSlotCod1&)> ran;
    };
    // `exempt` tells whether the "client text ignored" line stays away, not whether the command
    // runs. The connection words "vdr" to "userinfo" are logged as ignored and take effect all the
    // same; "kill" is logged and has no effect. The order matters: "stopdl" needs the download
    // that the case before it began. For "score " and "team axis" the log line is the whole check,
    // as their `ran` is constantly true.
    const Case cases[] = {
        {"vdr", false, [this](const ClientSlotCod1&) { return a_net.pure_state == engine::PureState::Pending; }},
        {"cp 1 2 @ 3", false, [this](const ClientSlotCod1&) { return a_net.pure_state == engine::PureState::Failed; }},
        {"download main/x.pk3", false, [](const ClientSlotCod1& s) { return s.download.has_value(); }},
        {"stopdl", false, [](const ClientSlotCod1& s) { return !s.download.has_value(); }},
        {"userinfo \\name\\Zed", false, [](const ClientSlotCod1& s) { return s.name == "Zed"; }},
        {"kill", false, [](const ClientSlotCod1& s) { return !s.requests.empty(); }},
        {"mr 16 2 yes", true, [](const ClientSlotCod1& s) { return s.requests.size() == 1; }},
        {"score ", true, [](const ClientSlotCod1&) { return true; }},
        {"team axis", true, [](const ClientSlotCod1&) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Neither pure-state check accepts this value, so "vdr" and "cp" pass only if they write
        // the state themselves. Clearing the requests likewise keeps the "mr" count free of
        // earlier cases.
        a_net.pure_state = static_cast<engine::PureState>(7);
        a.requests.clear();
        const std::size_t before = count(logs, "client text ignored for ");
        ASSERT_TRUE(run(0, c.text));
        EXPECT_EQ(count(logs, "client text ignored for ") == before, c.exempt);
        EXPECT_EQ(c.ran(a), c.text != "kill");
        EXPECT_EQ(a.last_client_command_text, c.text);
    }
    // A client not yet in the game is never limited.
    b_conn.state = CS_PRIMED;
    ASSERT_TRUE(execute_client_commands_cod1(server, 1, 1, "kill"));
    ASSERT_TRUE(execute_client_commands_cod1(server, 1, 2, "kill"));
    EXPECT_EQ(b.requests.size(), 1u);
    // "disconnect" runs while limited.
    EXPECT_FALSE(run(0, "disconnect"));
    EXPECT_FALSE(server.slots[0]);
}

TEST_F(ClientCommandsTest, MenuResponsesAreQueuedAgainstTheServerId) {
    // Only responses that name this id are queued, so four commands give three requests; the one
    // for 6 is dropped and still returns true. 12 is taken as a menu index, while 40 is not and is
    // kept as the name "40". Without a response word the request has an empty name and the
    // response "bad".
    server.info.serverinfo_id = 5;
    ASSERT_TRUE(run(0, "mr 5 12 yes"));
    ASSERT_TRUE(run(0, "mr 6 12 yes"));
    ASSERT_TRUE(run(0, "mr 5 40 no"));
    ASSERT_TRUE(run(0, "mr 5 12"));
    ASSERT_EQ(a.requests.size(), 3u);
    EXPECT_EQ(a.requests[0].request.kind, ClientRequestCod1::Kind::MenuResponse);
    EXPECT_EQ(a.requests[0].request.menu_index, 12);
    EXPECT_EQ(a.requests[0].request.response, "yes");
    EXPECT_EQ(a.requests[1].request.menu_index, std::nullopt);
    EXPECT_EQ(a.requests[1].request.menu_name, "40");
    EXPECT_EQ(a.requests[2].request.menu_name, "");
    EXPECT_EQ(a.requests[2].request.response, "bad");
}

TEST_F(ClientCommandsTest, KillTwiceQueuesOneRequest) {
    server.server_time = 0;
    // A client not yet in the game is not flood limited, so the second "kill" gets as far as the
    // request queue and it is the queue that keeps a single entry.
    a_conn.state = CS_PRIMED;
    ASSERT_TRUE(run(0, "kill"));
    ASSERT_TRUE(run(0, "kill"));
    ASSERT_EQ(a.requests.size(), 1u);
    EXPECT_EQ(a.requests[0].request.kind, ClientRequestCod1::Kind::Kill);
}

TEST(ClientCommandsProtocolTest, WordsOutsideTheirProtocolAreIgnored) {
    struct Case {
        std::int32_t protocol;
        std::string_view text;
        bool ignored;
    };
    const Case cases[] = {
        {1, "say_squad hi", true},    {1, "matchtimeout", true}, {1, "matchtimein", true}, {6, "fdc 3", true},
        {6, "nextvehslot", true},     {1, "prevvehslot", true},  {22, "fdc 3", false},     {22, "nextvehslot", false},
        {6, "say_squad hi", false},   {6, "matchtimeout", false}, {1, "frobnicate", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.protocol);
        // A new capture and a new server for each case, so that a line logged by an earlier case
        // cannot match and command number 1 is valid again.
        brov::testing::LogCapture logs("client_commands.log", "debug");
        ServerStateCod1 server = server_cod1(4, c.protocol);
        place_client(server, 0, testing::PUBLIC_CLIENT, "Al", CS_PRIMED);
        ASSERT_TRUE(execute_client_commands_cod1(server, 0, 1, c.text));
        // Without a space `find` gives `npos`, and `substr` then takes the whole text.
        const std::string word(c.text.substr(0, c.text.find(' ')));
        EXPECT_EQ(contains(logs, fmt::format("client 0: command {} ignored", word)), c.ignored);
    }
}

TEST(ClientCommandsProtocolTest, FollowRequestsOnUnitedOffensive) {
    brov::testing::LogCapture logs("client_commands.log", "debug");
    ServerStateCod1 server = server_cod1(4, 22);
    // The request is stamped with this time. The malformed "fdc 3 4" is reported in the log, yet
    // the call succeeds and the client stays.
    server.server_time = 500;
    ClientSlotCod1& a = place_client(server, 0, testing::PUBLIC_CLIENT, "Al", CS_PRIMED);
    ASSERT_TRUE(execute_client_commands_cod1(server, 0, 1, "fdc 3"));
    EXPECT_TRUE(a.follow_request.set);
    EXPECT_EQ(a.follow_request.slot, 3);
    EXPECT_EQ(a.follow_request.time, 500);
    ASSERT_TRUE(execute_client_commands_cod1(server, 0, 2, "fdc 3 4"));
    EXPECT_TRUE(contains(logs, "client 0: bad fdc 3 4"));
    ASSERT_TRUE(execute_client_commands_cod1(server, 0, 3, "nextvehslot"));
    ASSERT_TRUE(execute_client_commands_cod1(server, 0, 4, "prevvehslot"));
    // The two seat changes stay separate entries because their direction differs and their order
    // counts, unlike a repeated "kill".
    ASSERT_EQ(a.requests.size(), 2u);
    EXPECT_TRUE(a.requests[0].request.next_seat);
    EXPECT_FALSE(a.requests[1].request.next_seat);
}

TEST(ClientCommandsParseTest, FollowArgument) {
    struct Case {
        std::string_view rest;
        std::optional<std::int32_t> want;
    };
    // The limit passed below is 4 and is itself accepted, while 5 is not. "x" reads as 0 instead
    // of failing. "0034" must give 3: a plain integer parse would make it 34 and reject it.
    const Case cases[] = {
        {"3", 3}, {"0", 0}, {"4", 4}, {"5", std::nullopt}, {"-1", std::nullopt}, {"3 4", std::nullopt},
        {"", std::nullopt}, {"0034", 3}, {"x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rest);
        EXPECT_EQ(parse_follow_argument_cod1(c.rest, 4), c.want);
    }
}

TEST_F(ClientCommandsTest, PureReportsWithoutAPureListFail) {
    // With no pure list to compare against, a report ends in `Failed`; "vdr" then puts the state
    // back to `Pending`, so a failure is not final.
    a_conn.state = CS_PRIMED;
    ASSERT_TRUE(run(0, "cp 1 2 @ 3"));
    EXPECT_EQ(a_net.pure_state, engine::PureState::Failed);
    ASSERT_TRUE(run(0, "vdr"));
    EXPECT_EQ(a_net.pure_state, engine::PureState::Pending);
}

// A level side that starts nothing and hands out a pure list the test fills in. `pure_check`
// returns a pointer into the object, so it is valid only while the server owns this side.
class PureListSide final : public testing::Cod1LevelSideTesting {
public:
    fs::PureCheckCod1 check;
    Status start_level_cod1(ServerStateCod1&, std::shared_ptr<fs::FileSet>) override { return ok(); }
    const fs::PureCheckCod1* pure_check() const override { return &check; }
};

TEST_F(ClientCommandsTest, PureReportsMatchingTheListPass) {
    auto side = std::make_unique<PureListSide>();
    side->check.server_sums = {10, 20};
    side->check.first_found = 1;
    side->check.first_sum = 7;
    side->check.second_found = 1;
    side->check.second_sum = 8;
    side->check.feed = 100;
    // The closing number ties the report to the feed and the sums: 100 ^ 10 is 110, ^ 20 is 122, ^
    // 2 is 120, so the matching report reads "cp 7 8 @ 10 20 120".
    const std::int32_t last = 100 ^ 10 ^ 20 ^ 2;
    // `side` is null after the move, so the list has to be complete by now.
    server.level_side = std::move(side);
    a_conn.state = CS_PRIMED;
    ASSERT_TRUE(run(0, fmt::format("cp 7 8 @ 10 20 {}", last)));
    EXPECT_EQ(a_net.pure_state, engine::PureState::Passed);
    // One sum differs and the closing number is left as it was; the state must go from `Passed` to
    // `Failed`, so an earlier pass does not stick.
    ASSERT_TRUE(run(0, fmt::format("cp 7 8 @ 10 21 {}", last)));
    EXPECT_EQ(a_net.pure_state, engine::PureState::Failed);
}

TEST_F(ClientCommandsTest, DownloadCommandsKeepTheRequest) {
    a_conn.state = CS_PRIMED;
    // The name is cut to 63 characters and the second word is not part of it. "nextdl 0" leaves
    // the request in place; "stopdl" clears it.
    ASSERT_TRUE(run(0, "download " + std::string(70, 'x') + " second"));
    ASSERT_TRUE(a.download);
    EXPECT_EQ(a.download->name, std::string(63, 'x'));
    ASSERT_TRUE(run(0, "nextdl 0"));
    EXPECT_TRUE(a.download);
    ASSERT_TRUE(run(0, "stopdl"));
    EXPECT_FALSE(a.download);
}

TEST_F(ClientCommandsTest, DoneDownloadResendsTheGamestateUnlessItWasTheLastMessage) {
    a_conn.state = CS_PRIMED;
    // Marks the gamestate as the last message sent, so "donedl" has nothing to repeat and the
    // sequence stands still. With -1 it is sent again, and its recorded number is the sequence
    // value from before the send.
    a_net.gamestate_message = a_net.chan.outgoing_sequence - 1;
    const std::int32_t before = a_net.chan.outgoing_sequence;
    ASSERT_TRUE(run(0, "donedl"));
    EXPECT_EQ(a_net.chan.outgoing_sequence, before);
    a_net.gamestate_message = -1;
    ASSERT_TRUE(run(0, "donedl"));
    EXPECT_EQ(a_net.gamestate_message, before);
    // A web download reported done is cleared and the gamestate goes again.
    a.download.emplace();
    a.download->name = "main/x";
    a.www.redirected = true;
    a.www.acked = true;
    a_net.gamestate_message = -1;
    const std::int32_t sequence = a_net.chan.outgoing_sequence;
    ASSERT_TRUE(run(0, "wwwdl done"));
    EXPECT_FALSE(a.download);
    EXPECT_EQ(a_net.gamestate_message, sequence);
}

TEST_F(ClientCommandsTest, ScoreWithoutALevelListsTheSlotsInUse) {
    a_conn.ping = 40;
    b_conn.ping = 999;
    b_conn.state = CS_CONNECTED;
    // The message holds the number of entries, the two team scores, and five numbers for each
    // client, starting with the slot index and with the ping in third place. A client that is only
    // connected is listed too, and the team scores are 0 without a level.
    EXPECT_EQ(scoreboard_message_cod1(server, 0), "b 2 0 0 0 0 40 0 0 1 0 999 0 0");
    a_conn.state = CS_PRIMED;
    ASSERT_TRUE(run(0, "score"));
    EXPECT_TRUE(has_command(a_net, "b 2 0 0 0 0 40 0 0 1 0 999 0 0"));
}

TEST_F(ClientCommandsTest, ScoreWithALevelIsTheGamesBoardOverTheSlotsAsTheyStand) {
    game::level::LevelState& state = install_level(server, 6);
    state.scores.teams = {3, 5};
    a_conn.ping = 40;
    // Beyond what the board shows: 1200 appears as 999. The board goes to the client that asked
    // and not to the other one.
    b_conn.ping = 1200;
    // No frame ran since the slots changed: the board refreshes the records first.
    ASSERT_TRUE(run(0, "score"));
    EXPECT_TRUE(has_command(a_net, "b 2 3 5 0 0 40 0 0 1 0 999 0 0"));
    EXPECT_FALSE(has_command(b_net, "b 2 3 5 0 0 40 0 0 1 0 999 0 0"));
}

TEST_F(ClientCommandsTest, TellReachesTargetAndSenderAndTheGameLog) {
    install_level(server, 6);
    a_conn.state = CS_PRIMED;
    // Slot 3 is free: the command succeeds but writes nothing to the game log, so the line found
    // after the next "tell" is the first.
    ASSERT_TRUE(run(0, "tell 3 nobody"));
    EXPECT_TRUE(server.level->state->outgoing.game_log.empty());
    ASSERT_TRUE(run(0, "tell 1 yo there"));
    ASSERT_EQ(server.level->state->outgoing.game_log.size(), 1u);
    EXPECT_EQ(server.level->state->outgoing.game_log[0].text, "tell;0;0;Al;0;1;Bo;yo there\n");
}

TEST_F(ClientCommandsTest, AnsweredComplaintAtTheLimitDropsTheNamedClient) {
    install_level(server, 6);
    game::level::LevelState& state = *server.level->state;
    // With a limit of 1 a single complaint is enough to drop its target.
    engine::set_cvar(state.cvars(), "g_complaintlimit", "1");
    place_client(server, 2, testing::v4(203, 0, 113, 9), "Cy", CS_ACTIVE, 1002);
    // "Cy" was placed after the level was installed, so the game's client records must be brought
    // up to date before one of them is edited.
    sync_game_client_records(server);
    state.clients.records[0].complaint_target = 1;
    // The deadline lies ahead of the level clock, so the complaint is still open and "vote y"
    // answers it. The call returns true because the caller stays; slot 1 is the one dropped.
    state.clients.records[0].complaint_deadline = state.table().clock() + 20'000;
    EXPECT_TRUE(client_vote_command_cod1(server, 0, "vote y"));
    EXPECT_FALSE(server.slots[1]);
    ASSERT_TRUE(server.zombies[1]);
    EXPECT_EQ(queued_commands(server.table.slots[1]).back(), "w \"GAME_KICKEDFROMCOMPLAINTS\"");
    // The literal is split because "B" is a hex digit and would otherwise become part of the
    // `\x15` escape. "G" is not one, so `\x14` needs no split.
    EXPECT_TRUE(has_command(server.table.slots[2], "e \"\x15" "Bo^7 \x14GAME_KICKEDFROMCOMPLAINTS\""));
    EXPECT_TRUE(has_command(server.table.slots[0], "m -1"));
    // The pending kick must be cleared once it is carried out, or a later vote command would find
    // it again.
    EXPECT_EQ(state.votes.pending_complaint_kick, std::nullopt);
    EXPECT_TRUE(server.slots[0]);
    EXPECT_TRUE(server.slots[2]);
}

TEST_F(ClientCommandsTest, CallvoteLeavingAComplaintKickDropsThatClient) {
    install_level(server, 6);
    sync_game_client_records(server);
    game::level::LevelState& state = *server.level->state;
    // Set by hand, so the test covers how the command handles a pending kick without going through
    // a complaint.
    state.votes.pending_complaint_kick = 1;
    EXPECT_TRUE(client_vote_command_cod1(server, 0, "callvote map_restart"));
    EXPECT_FALSE(server.slots[1]);
    ASSERT_TRUE(server.zombies[1]);
    EXPECT_EQ(queued_commands(server.table.slots[1]).back(), "w \"GAME_KICKEDFROMCOMPLAINTS\"");
    EXPECT_EQ(state.votes.pending_complaint_kick, std::nullopt);
    EXPECT_TRUE(server.slots[0]);

    // The caller itself named: the command reports the caller gone.
    state.votes.pending_complaint_kick = 0;
    EXPECT_FALSE(client_vote_command_cod1(server, 0, "callvote map_restart"));
    EXPECT_FALSE(server.slots[0]);
    ASSERT_TRUE(server.zombies[0]);
    EXPECT_EQ(queued_commands(server.table.slots[0]).back(), "w \"GAME_KICKEDFROMCOMPLAINTS\"");
}

TEST(ClientCommandsTimeoutTest, TimeoutCopiesTheGamesTwoTimeoutConfigstrings) {
    struct Case {
        std::int32_t protocol;
        std::size_t first;
    };
    // The pair of strings starts at a different index on each protocol: 1628 and 1629 on 6, 1909
    // and 1910 on 22.
    for (const Case c : {Case{6, 1628}, Case{22, 1909}}) {
        SCOPED_TRACE(c.protocol);
        ServerStateCod1 server = server_cod1(4, c.protocol);
        place_client(server, 0, testing::PUBLIC_CLIENT, "Al");
        install_level(server, c.protocol);
        sync_game_client_records(server);
        engine::ConfigStrings& game_table = server.level->state->configstrings();
        ASSERT_GT(game_table.table.size(), c.first + 2);
        ASSERT_GT(server.configstrings.table.size(), c.first + 2);
        // The neighbours on both sides are remembered from the server's table and then changed in
        // the game's table, so copying one string too many at either end would show.
        const std::string before = server.configstrings.table[c.first - 1];
        const std::string after = server.configstrings.table[c.first + 2];
        game_table.table[c.first - 1] = "not copied before";
        game_table.table[c.first] = "45";
        game_table.table[c.first + 1] = "called";
        game_table.table[c.first + 2] = "not copied after";
        for (bool time_in : {false, true}) {
            SCOPED_TRACE(time_in);
            // Reset on each pass, so the time-in call has to copy the strings itself and cannot
            // pass on what the timeout call left.
            server.configstrings.table[c.first] = "old";
            server.configstrings.table[c.first + 1] = "old";
            client_timeout_command_cod1(server, 0, time_in);
            EXPECT_EQ(server.configstrings.table[c.first], "45");
            EXPECT_EQ(server.configstrings.table[c.first + 1], "called");
            EXPECT_EQ(server.configstrings.table[c.first - 1], before);
            EXPECT_EQ(server.configstrings.table[c.first + 2], after);
        }
    }
}

TEST(ClientCommandsLineTest, TellLogLines) {
    // Tab, 0x7F and newline in the message each become a space, and the line's own newline ends
    // it, so a message cannot split a log line. The first argument picks the readable form or the
    // one separated by semicolons. The literal is split so that "c" is not read as part of the hex
    // escape.
    EXPECT_EQ(tell_log_line_cod1(true, 0, "Al", 1, "Bo", "a\tb\x7f" "c"), "tell: Al to Bo: a b c\n");
    EXPECT_EQ(tell_log_line_cod1(false, 2, "Al", 5, "Bo", "hi\n"), "tell;0;2;Al;0;5;Bo;hi \n");
}

TEST(ClientCommandsLineTest, UnitedOffensiveSmallIndexes) {
    // Indexes up to 10 map to themselves; above that some move and the rest give -1. The map must
    // not be applied twice: 11 gives 13, and 13 gives -1.
    for (std::int32_t i = 0; i <= 10; ++i) EXPECT_EQ(uo_small_index_remap(i), i);
    const std::pair<std::int32_t, std::int32_t> cases[] = {{11, 13}, {12, 14}, {15, 16}, {16, 19}, {19, 20},
                                                           {23, 24}, {13, -1}, {14, -1}, {17, -1}, {18, -1},
                                                           {24, -1}, {-1, -1}};
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(uo_small_index_remap(in), out);
    }
}

TEST_F(ClientCommandsTest, CommandsAreLoggedWithTheirVerdict) {
    server.server_time = 1000;
    // No sink is set yet, so the first command must not even format a line; the counter shows
    // that.
    const std::uint64_t before = client_log_lines_formatted_cod1();
    ASSERT_TRUE(run(0, "vdr"));
    EXPECT_EQ(client_log_lines_formatted_cod1(), before);
    std::vector<std::string> lines;
    set_client_log_sink_cod1(std::make_unique<testing::KeptClientLogWrites>(lines, 12.34));
    ASSERT_TRUE(run(0, "say a\nb\tc"));
    // The sink writes into the local `lines`, so it is taken out before that vector goes away.
    set_client_log_sink_cod1(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    // `ok=0` is the flood limit refusing the second command, which is logged all the same. The
    // time 12.34 is written with one decimal, and the newline and tab are escaped so that the
    // entry stays on one line.
    EXPECT_EQ(lines[0], fmt::format("ccmd w=12.3 svs={} slot=0 seq=2 ok=0 text=say a\\nb\\x09c", server_time_cod1(server)));
}

// The rate and snapshot interval a userinfo asks for, parsed from the text
// as each message once did.
std::int32_t rate_parsed_each_time(std::string_view userinfo, std::int32_t max_rate) {
    std::int32_t rate = 5000;
    if (std::optional<std::string_view> text = net::info_value_for_key(userinfo, "rate");
        text && !text->empty())
        rate = std::clamp(parse_int_lenient(*text), 1000, 90000);
    // 0 means no cap, and a cap below 1000 counts as 1000. A rate of 250000 is first clamped to
    // 90000; a cap of 8000 then gives 8000, and a cap of 1 gives 1000.
    if (max_rate != 0) rate = std::min(rate, std::max(max_rate, 1000));
    return rate;
}

std::int32_t interval_parsed_each_time(std::string_view userinfo) {
    std::optional<std::string_view> text = net::info_value_for_key(userinfo, "snaps");
    // A missing or empty value gives 50 ms, the same as 20 snaps. The clamp also keeps the
    // division away from zero: 0 snaps counts as 1 and gives 1000 ms, and 100 counts as 30 and
    // gives 33 ms.
    if (!text || text->empty()) return 50;
    return 1000 / std::clamp(parse_int_lenient(*text), 1, 30);
}

// A "userinfo" command changes the rate and interval the very next message
// is paced by, and each answer is what parsing the text then would give.
TEST_F(ClientCommandsTest, AUserinfoChangeIsSeenAtTheNextMessage) {
    // Covers missing and empty values, values past both limits, trailing letters, leading spaces,
    // keys in other case, a repeated key, "rate" as a value instead of a key, and numbers too
    // large for 32 bits.
    const std::string userinfos[] = {
        "\\name\\a",
        "\\name\\a\\rate\\25000\\snaps\\20",
        "\\rate\\500\\snaps\\0",
        "\\rate\\250000\\snaps\\100",
        "\\rate\\\\snaps\\",
        "\\rate\\-7\\snaps\\-3",
        "\\rate\\12ab\\snaps\\7x",
        "\\snaps\\30\\rate\\90001",
        "\\snaps\\1",
        "\\RATE\\20000\\Snaps\\10",
        "\\name\\rate\\snaps\\10",
        "\\rate\\8000\\rate\\9000",
        "\\rate\\ 15000\\snaps\\ 15",
        "\\rate\\2147483648\\snaps\\99999999999",
        "",
    };
    const platform::LocalAddresses local = platform::local_addresses();
    // The clock does not move between commands, so the later ones fall under the flood limit;
    // "userinfo" takes effect even then.
    server.server_time = 1000;
    for (const std::string& userinfo : userinfos) {
        SCOPED_TRACE(userinfo);
        // The quotes keep a userinfo with spaces in one argument and let the empty one arrive as
        // an argument at all; the stored text has no quotes.
        ASSERT_TRUE(run(0, fmt::format("userinfo \"{}\"", userinfo)));
        ASSERT_EQ(a_conn.userinfo, userinfo);
        EXPECT_EQ(snapshot_interval_cod1(a_net), interval_parsed_each_time(userinfo));
        // No cap, a cap below the minimum, one that cuts the higher rates, and one above the
        // largest rate allowed, which changes nothing.
        for (const std::int32_t max_rate : {0, 1, 8000, 100000}) {
            EXPECT_EQ(message_rate_cod1(a_conn, a, 0, max_rate, local),
                      rate_parsed_each_time(userinfo, max_rate));
        }
        EXPECT_EQ(client_rate_cod1(server, a_conn, a), rate_parsed_each_time(userinfo, 0));
        // A small message is paced by the interval alone.
        apply_message_timing_cod1(server, a_conn, a_net, a, 100);
        // The wait is the longer of the interval and the time the bytes take, 148000 divided by
        // the rate. At rate 5000 that is 29 ms, below the default 50; at rate 1000 it is 148 ms,
        // above the 142 of 7 snaps.
        EXPECT_EQ(a_net.next_snapshot_time,
                  server_time_cod1(server) +
                      std::max<std::int32_t>(interval_parsed_each_time(userinfo),
                                             (100 * 1000 + 48000) / rate_parsed_each_time(userinfo, 0)));
    }
}

}  // namespace
}  // namespace brov::hosts::cod1
