/*
 * Checks the order in which a frame's configstring changes and game commands leave the server, and
 * that the heartbeat step drains the game log. The ordering tests pass in callbacks that turn a
 * send into a line of text, run send_frame_changes_cod1 on a small table and compare the lines.
 * The batch callback looks its texts up in the server table during the call, which is how a
 * temporary rewind of that table becomes visible. The delivery and heartbeat tests build a server
 * with an installed level and look at the clients' queued commands and the outgoing list.
 */
#include "hosts/cod1/game_push.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/host/game_host.h"
#include "hosts/cod1/slots_testing.h"

namespace brov::hosts::cod1 {
namespace {

using Lines = std::vector<std::string>;

// Records what goes out; a batch shows each index with the server table's
// text while it runs.
Lines run(const std::vector<ConfigstringChangeCod1>& changes, std::vector<std::uint64_t> commands,
          std::vector<std::string>& server, const std::vector<std::string>& sent) {
    Lines lines;
    // table_written stays empty here, so these runs also cover a caller without the hook; calling
    // an empty std::function would throw.
    FramePushSends sends;
    sends.batch = [&](const std::vector<std::uint64_t>& indexes) {
        std::string line = "batch";
        for (std::uint64_t i : indexes) line += fmt::format(" {}={}", i, server[i]);
        lines.push_back(line);
    };
    sends.single = [&](std::uint64_t index, const std::string& text) { lines.push_back(fmt::format("cs {}={}", index, text)); };
    sends.command = [&](std::size_t k) { lines.push_back(fmt::format("command {}", k)); };
    send_frame_changes_cod1(changes, commands, server, sent, sends);
    return lines;
}

TEST(FramePushOrder, ChangesGoOutAroundTheCommandsInSequenceOrder) {
    struct Case {
        std::string name;
        std::vector<ConfigstringChangeCod1> changes;
        std::vector<std::uint64_t> commands;
        Lines lines;
    };
    // In the first case changes 1 and 2 precede command 3, so index 5 is listed twice, and both
    // entries read "b", the last text before the command, although the table ends at "c". In the
    // last case command 1 precedes every change, so the batch goes out empty; change 2 then falls
    // before command 3, and changes 4 and 5 before command 6.
    const std::vector<Case> cases = {
        {"twice before the command and once after",
         {{1, 5, "a"}, {2, 5, "b"}, {4, 5, "c"}},
         {3},
         {"batch 5=b 5=b", "command 0", "cs 5=c"}},
        {"no commands: one batch",
         {{1, 5, "a"}, {2, 6, "x"}},
         {},
         {"batch 5=c 6=x"}},
        {"changed only after the command: the batch shows what clients have",
         {{1, 6, "x"}, {3, 5, "c"}},
         {2},
         {"batch 6=x", "command 0", "cs 5=c"}},
        {"between two commands",
         {{2, 5, "b"}, {4, 6, "x"}, {5, 5, "c"}},
         {1, 3, 6},
         {"batch", "command 0", "cs 5=b", "command 1", "cs 6=x", "cs 5=c", "command 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server table holds the game's final texts.
        std::vector<std::string> server = {"info", "sys", "", "", "", "c", "x"};
        // Index 5 differs from the final "c", so a rewind to what clients have can be told from
        // one that never happened.
        const std::vector<std::string> sent = {"", "", "", "", "", "old", ""};
        EXPECT_EQ(run(c.changes, c.commands, server, sent), c.lines);
        // The rewind must be undone by the time the call returns, or the server would keep an
        // outdated text.
        EXPECT_EQ(server[5], "c");
        EXPECT_EQ(server[6], "x");
    }
}

TEST(FramePushOrder, PairsTheLogUpToTheShorterList) {
    // Three sequence numbers meet two changes, so 9 has no partner and is dropped.
    const std::vector<std::uint64_t> sequences = {7, 8, 9};
    const std::vector<std::pair<std::uint64_t, std::string>> changes = {{3, "a"}, {4, "b"}};
    const std::vector<ConfigstringChangeCod1> paired = pair_change_log(sequences, changes);
    ASSERT_EQ(paired.size(), 2u);
    EXPECT_EQ(paired[1].sequence, 8u);
    EXPECT_EQ(paired[1].index, 4u);
    EXPECT_EQ(paired[1].text, "b");
}

TEST(FramePushOrder, IndexesPastTheTableAreNotRewound) {
    std::vector<std::string> server = {"info", "sys"};
    // Command 0 precedes change 1, which makes index 9 a late change. The table has two entries
    // and the sent table none, so there is nothing to set back, and the text comes from the change
    // itself.
    const Lines lines = run({{1, 9, "z"}}, {0}, server, {});
    EXPECT_EQ(lines, (Lines{"batch", "command 0", "cs 9=z"}));
}

bool holds(const std::vector<std::string>& commands, const std::string& text) {
    return std::find(commands.begin(), commands.end(), text) != commands.end();
}

TEST(DeliverGameCommands, VotesToEveryoneThenTheVoteConfigstrings) {
    for (std::int32_t protocol : {1, 6, 22}) {
        SCOPED_TRACE(protocol);
        ServerStateCod1 server = testing::server_cod1(4, protocol);
        // The vote copy takes an index only when it lies within both tables, so the server's table
        // gets the protocol's full length first.
        server.configstrings = engine::ConfigStrings(engine::cs_layout_for_cod1_protocol(protocol).table_length);
        server.configstrings_copy = server.configstrings;
        testing::install_recording_game(server);
        testing::place_client(server, 0);
        testing::place_client(server, 2, testing::v4(203, 0, 113, 8), "other");
        testing::place_client(server, 3, testing::v4(203, 0, 113, 9), "loading", CS_CONNECTED);
        game::level::LevelState& level = testing::install_level(server, protocol);
        const std::size_t first = protocol == 22 ? 16 : 15;
        // Fills the four vote entries and one neighbour on either side. With first at 15 that is
        // 14 to 19, of which 15 to 18 may be copied, so a range that is shifted or too long shows
        // up.
        for (std::size_t i = first - 1; i <= first + 4; ++i) {
            engine::set_configstring(level.configstrings(), i, "vote " + std::to_string(i));
        }
        // The first command has no slot and goes to everyone, the second goes to slot 2 alone, the
        // third is the end marker, and the fourth must not be delivered because it follows the
        // marker.
        deliver_game_commands_cod1(server, {{std::nullopt, "print \"vote\"", false},
                                            {std::size_t{2}, "print \"you\"", false},
                                            {std::nullopt, "", true},
                                            {std::nullopt, "print \"after the end\"", false}});
        EXPECT_EQ(server.configstrings.table[first - 1], "");
        for (std::size_t i = first; i < first + 4; ++i) EXPECT_EQ(server.configstrings.table[i], "vote " + std::to_string(i));
        EXPECT_EQ(server.configstrings.table[first + 4], "");
        const std::vector<std::string> zero = testing::queued_commands(server.table.slots[0]);
        const std::vector<std::string> two = testing::queued_commands(server.table.slots[2]);
        EXPECT_TRUE(holds(zero, "print \"vote\""));
        EXPECT_FALSE(holds(zero, "print \"you\""));
        EXPECT_TRUE(holds(two, "print \"you\""));
        EXPECT_FALSE(holds(two, "print \"after the end\""));
        // Slot 3 is still at CS_CONNECTED, so neither the broadcast print nor the vote updates may
        // be queued for it.
        EXPECT_TRUE(testing::queued_commands(server.table.slots[3]).empty());
        // A changed configstring reaches the client as "d", the index and the text, for example "d
        // 15 vote 15"; the neighbour at 14 must not be announced.
        EXPECT_TRUE(holds(zero, "d " + std::to_string(first) + " vote " + std::to_string(first)));
        EXPECT_FALSE(holds(zero, "d " + std::to_string(first - 1) + " vote " + std::to_string(first - 1)));
    }
}

TEST(HeartbeatCod1, WritesTheQueuedLogLinesAndSendsNothingUnlessDedicated) {
    ServerStateCod1 server = testing::server_cod1(4, 6);
    game::level::LevelState& level = testing::install_level(server, 6);
    level.outgoing.game_log.push_back({1000, "Say: x\n"});
    // With dedicated at 0 no packet may leave, yet the queued log entry still has to be taken off
    // the level's list.
    server.info.dedicated = 0;
    heartbeat_cod1(server);
    EXPECT_TRUE(level.outgoing.game_log.empty());
    EXPECT_TRUE(server.outgoing.empty());
}

TEST(FramePushOrder, TheTableWrittenHookRunsRightAfterTheTableIsSetBackAndAgainWhenItIsGivenBack) {
    struct Case {
        std::string name;
        std::vector<ConfigstringChangeCod1> changes;
        std::vector<std::uint64_t> commands;
        Lines lines;
    };
    // In the first case index 5 changes only after the command, so it has no earlier text in this
    // frame and falls back to "old" from the sent table. It is "c" again before command 0 goes
    // out. Without late changes the hook must stay silent, and a frame without changes still calls
    // the batch once.
    const std::vector<Case> cases = {
        {"a late change: set back for the batch, given back before the command",
         {{1, 6, "x"}, {3, 5, "c"}},
         {2},
         {"written 5=old", "batch 6=x", "written 5=c", "command 0", "cs 5=c"}},
        {"only early changes: the table is never written",
         {{1, 5, "a"}, {2, 6, "x"}},
         {3},
         {"batch 5=c 6=x", "command 0"}},
        {"no changes", {}, {1}, {"batch", "command 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> server(8);
        server[5] = "c";
        server[6] = "x";
        std::vector<std::string> sent(8);
        sent[5] = "old";
        Lines lines;
        FramePushSends sends;
        sends.batch = [&](const std::vector<std::uint64_t>& indexes) {
            std::string line = "batch";
            for (std::uint64_t i : indexes) line += fmt::format(" {}={}", i, server[i]);
            lines.push_back(line);
        };
        sends.single = [&](std::uint64_t index, const std::string& text) {
            lines.push_back(fmt::format("cs {}={}", index, text));
        };
        sends.command = [&](std::size_t k) { lines.push_back(fmt::format("command {}", k)); };
        // Reads the table at the moment of the call, so a hook that ran before the write would
        // record the wrong text.
        sends.table_written = [&] { lines.push_back(fmt::format("written 5={}", server[5])); };
        send_frame_changes_cod1(c.changes, c.commands, server, sent, sends);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(server[5], "c");
    }
}

}  // namespace
}  // namespace brov::hosts::cod1
