/*
 * Queues game output in a three-client world, flushes it, and checks which texts reach each
 * client's ring and which reach the host. FlushWorld holds both ends: the game's configstrings,
 * commands and console lines, and the host, slot table and record of sent texts they are flushed
 * into. The broadcast tests work on the host's configstrings directly and watch when a difference
 * from the sent texts becomes a message.
 */
#include "engine/flush.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "engine/clients_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"

namespace brov::engine {
namespace {

using testing::client_world;
using testing::ring_texts;

// Slot 0 stays Active, slot 1 is Connecting and slot 2 Primed, so one broadcast covers two states
// that receive it and one that is skipped.
struct FlushWorld {
    engine::testing::ClientWorld w = engine::testing::client_world<GameKind::Cod4>(3, ConnState::Active);
    SentConfigstrings sent;
    ConfigStrings game_cs{2048};
    ServerCommandQueue commands;
    std::vector<std::string> console;
    FlushWorld() {
        w.host.engine.clients[1].state = ConnState::Connecting;
        w.host.engine.clients[2].state = ConnState::Primed;
        // Both sides start equal, so a message from the head step can be traced to a change the
        // test made.
        sent.texts = w.host.configstrings.table;
    }
    // The outbox points into this object and must not outlive it.
    GameOutbox outbox() { return GameOutbox{&game_cs, &commands, &console}; }
};

TEST(GameFlush, KeepsTheGameOrderAndSkipsConnectingClients) {
    FlushWorld f;
    set_configstring(f.game_cs, 20, "twenty");
    // The number is taken between the two set_configstring calls, and the command has to come out
    // between their changes although it waits in a separate container.
    f.commands.push_back(QueuedServerCommand{next_game_command_sequence(), false, 0, "x \"hello\""});
    set_configstring(f.game_cs, 21, "twentyone");
    f.console.push_back("map_restart");
    flush_game_commands_cod4(f.w.host, f.w.table, f.sent, f.outbox());
    const std::vector<std::string> expected = {"d 20 twenty", "x \"hello\"", "d 21 twentyone"};
    EXPECT_EQ(ring_texts(f.w.table.slots[0]), expected);
    EXPECT_EQ(ring_texts(f.w.table.slots[2]), expected);
    EXPECT_TRUE(ring_texts(f.w.table.slots[1]).empty());
    EXPECT_TRUE(f.game_cs.changes.empty());
    EXPECT_TRUE(f.commands.empty());
    EXPECT_TRUE(f.console.empty());
    ASSERT_EQ(f.w.host.command_queue.size(), 1u);
    EXPECT_EQ(f.w.host.command_queue.front(), "map_restart");
    EXPECT_EQ(f.w.host.configstrings.table[21], "twentyone");
    EXPECT_EQ(f.sent.texts[21], "twentyone");
    // Set through the game, so the head step has nothing to send again.
    sync_info_configstrings_cod4(f.w.host, f.w.table, f.sent);
    EXPECT_EQ(ring_texts(f.w.table.slots[0]).size(), 3u);
}

TEST(GameFlush, OneClientCommandGoesToItsSlotOnly) {
    FlushWorld f;
    // The true and the 2 address the command to slot 2 alone; the test above passes false for a
    // broadcast.
    f.commands.push_back(QueuedServerCommand{next_game_command_sequence(), true, 2, "x mine"});
    flush_game_commands_cod4(f.w.host, f.w.table, f.sent, f.outbox());
    EXPECT_TRUE(ring_texts(f.w.table.slots[0]).empty());
    EXPECT_EQ(ring_texts(f.w.table.slots[2]), std::vector<std::string>{"x mine"});
}

TEST(GameFlush, NoGameDoesNothing) {
    FlushWorld f;
    f.console.push_back("x");
    flush_game_commands_cod4(f.w.host, f.w.table, f.sent, GameOutbox{});
    EXPECT_TRUE(f.w.host.command_queue.empty());
}

TEST(GameFlush, Cod2AppliesChangesThroughItsHost) {
    FlushWorld f;
    set_configstring(f.game_cs, 30, "a");
    f.commands.push_back(QueuedServerCommand{next_game_command_sequence(), false, 0, "x b"});
    std::vector<std::string> calls;
    flush_game_commands_cod2(f.w.host, f.w.table, f.outbox(), [&](std::size_t index, std::string_view text) {
        calls.push_back(fmt::format("{}={}", index, text));
        // A ring sequence of 0 here shows that the change is applied before the later command
        // enters slot 0's ring.
        calls.push_back(fmt::format("ring {}", f.w.table.slots[0].ring.sequence));
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"30=a", "ring 0"}));
    EXPECT_EQ(ring_texts(f.w.table.slots[0]), std::vector<std::string>{"x b"});
}

TEST(ConfigstringBroadcast, StoredTextAndIndexOneSendNothing) {
    FlushWorld f;
    f.w.host.configstrings.table[40] = "same";
    f.sent.texts[40] = "same";
    set_configstring_cod4(f.w.host, f.w.table, f.sent, 40, "same");
    // This call leaves index 1 alone and its table entry stays empty; the head step is the path
    // that sends it.
    set_configstring_cod4(f.w.host, f.w.table, f.sent, 1, "\\sys\\1");
    set_configstring_cod4(f.w.host, f.w.table, f.sent, 5000, "far");
    EXPECT_TRUE(ring_texts(f.w.table.slots[0]).empty());
    EXPECT_EQ(f.w.host.configstrings.table[1], "");
    set_configstring_cod4(f.w.host, f.w.table, f.sent, 40, "new");
    EXPECT_EQ(ring_texts(f.w.table.slots[0]), std::vector<std::string>{"d 40 new"});
}

TEST(ConfigstringBroadcast, HeadStepSendsAChangeOfTheServerInfoOnce) {
    FlushWorld f;
    f.w.host.configstrings.table[0] = "\\sv_hostname\\x";
    sync_info_configstrings_cod4(f.w.host, f.w.table, f.sent);
    // The first call records the text as sent, so the second finds no difference.
    sync_info_configstrings_cod4(f.w.host, f.w.table, f.sent);
    EXPECT_EQ(ring_texts(f.w.table.slots[0]), std::vector<std::string>{"d 0 \\sv_hostname\\x"});
    EXPECT_TRUE(ring_texts(f.w.table.slots[1]).empty());
}

TEST(GameFlush, Cod4WritesTheGameLogWithEveryFlush) {
    FlushWorld f;
    brov::testing::TempDir dir;
    const std::filesystem::path path = dir / "games_mp.log";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::optional<GameLog> log;
    log.emplace(fd, path.string(), true);
    // Times are in milliseconds: 61000 is 61 seconds and is written as 1:01, with the minutes
    // padded to three columns.
    std::vector<PendingLogLine> lines = {{61000, "K;a\n"}, {62000, "W;b\n"}};
    GameOutbox game = f.outbox();
    game.game_log_lines = &lines;
    game.game_log = &log;
    flush_game_commands_cod4(f.w.host, f.w.table, f.sent, game);
    EXPECT_TRUE(lines.empty());
    // The log is still open at this point, so the flush itself must have brought the lines to the
    // file.
    const std::vector<std::uint8_t> bytes = tools::read_fixture_bytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "  1:01 K;a\n  1:02 W;b\n");

    // Without an open log the lines are discarded; without a game nothing is taken.
    lines = {{0, "gone\n"}};
    game.game_log = nullptr;
    flush_game_log_cod4(game);
    EXPECT_TRUE(lines.empty());
    lines = {{0, "kept\n"}};
    GameOutbox no_game;
    no_game.game_log_lines = &lines;
    flush_game_log_cod4(no_game);
    EXPECT_EQ(lines.size(), 1u);
}

TEST(ConfigstringBroadcast, HeadStepRebuildsTheSystemInfoFirst) {
    FlushWorld f;
    // The callback's text goes out in the same call, so it has to run before the comparison with
    // the sent texts.
    sync_info_configstrings_cod4(f.w.host, f.w.table, f.sent, [&] { f.w.host.configstrings.table[1] = "\\sv_pure\\1"; });
    EXPECT_EQ(ring_texts(f.w.table.slots[0]), std::vector<std::string>{"d 1 \\sv_pure\\1"});
}

}  // namespace
}  // namespace brov::engine
