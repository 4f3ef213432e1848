/*
 * Checks one server tick's parts against a game frame whose results are scripted: which slots are
 * due a snapshot, how queued fragments pace a client, and what a frame push sends and in what
 * order. The fixtures put a scripted level side into a real server record, so a test queues a
 * GameFrameOutput, writes to the level's configstrings or cvars, runs the push and reads the
 * commands queued for a slot. The later tests compare a server that keeps its configstring marks
 * with one that forgets them before each frame, and both must send the same. Changes and commands
 * are ordered by sequence numbers, so the order in which a test makes its writes is part of what
 * it checks.
 */
#include "hosts/cod1/tick_cod1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/game_commands.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "engine/frame.h"
#include "game/host/game_host.h"
#include "hosts/cod1/client_msg.h"
#include "hosts/cod1/configstring_sync.h"
#include "hosts/cod1/game_push.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/server_state_testing.h"
#include "hosts/cod1/slots_testing.h"
#include "hosts/cod1/snapshots.h"
#include "testing/log_capture.h"

namespace brov::hosts::cod1 {
namespace {

// A level side whose game frame answers from its fields.
class ScriptedFrameSide final : public testing::Cod1LevelSideTesting {
public:
    // Results are handed out front first, one for each game frame run.
    std::vector<Result<GameFrameOutput>> frames;
    // One entry for each game frame run, holding the size of the client-command list it was given,
    // so the length of this vector is also the count of frames.
    std::vector<std::size_t> list_sizes;

    Status start_level_cod1(ServerStateCod1&, std::shared_ptr<fs::FileSet>) override { return ok(); }
    Result<GameFrameOutput> run_game_frame(ServerStateCod1&, const ClientCommandListCod1& list) override {
        // Recorded before the result is looked at, so a frame scripted to fail counts as well.
        list_sizes.push_back(list.size());
        // With nothing scripted a frame succeeds with an empty output, which lets tests run
        // settling frames without preparing them.
        if (frames.empty()) return GameFrameOutput{};
        Result<GameFrameOutput> next = std::move(frames.front());
        frames.erase(frames.begin());
        return next;
    }
};

// A server of four slots with a level, a client in slot 0 and a recording game in place of the
// real slot side. `side` and `level` are plain pointers to things the server record owns: `level`
// must not be used after a failed frame, which shuts the level down.
struct LevelServer {
    ServerStateCod1 server = testing::server_cod1(4, 1);
    ScriptedFrameSide* side = nullptr;
    game::level::LevelState* level = nullptr;

    LevelServer() {
        auto scripted = std::make_unique<ScriptedFrameSide>();
        // The pointer is taken before the move below, which leaves `scripted` empty.
        side = scripted.get();
        server.level_side = std::move(scripted);
        server.configstrings = engine::ConfigStrings(engine::cs_layout_cod11().table_length);
        // The clients' copy starts equal to the table, so a later difference comes from a write
        // made after this point.
        server.configstrings_copy = server.configstrings;
        testing::install_recording_game(server);
        testing::place_client(server, 0);
        level = &testing::install_level(server, 1);
        server.no_level = false;
    }
};

std::vector<std::string> commands_of(const ServerStateCod1& server, std::size_t slot) {
    return testing::queued_commands(server.table.slots.at(slot));
}

// At server time 1000, slot 0 is due because its time equals now, and slot 1 at 1001 is not. Slot
// 2 is a bot, which is refused before its time is read. Slot 9 lies outside the four slots and
// gives false instead of reading past the table.
TEST(SnapshotDueCod1, BotsNeverZombiesByTheirTimeFreeSlotsNot) {
    ServerStateCod1 server = testing::server_cod1(4, 1);
    server.server_time = 1000;
    testing::place_client(server, 0);
    server.table.slots[0].next_snapshot_time = 1000;
    testing::place_client(server, 1, testing::v4(203, 0, 113, 8));
    server.table.slots[1].next_snapshot_time = 1001;
    testing::place_client(server, 2, testing::v4(203, 0, 113, 9));
    engine::ClientConn& bot_conn = server.engine.clients[2];
    bot_conn.bot = true;
    // The record is stored as the zombie before the slot is emptied. The slot has to be empty for
    // the case to count, since a slot in use is judged first and its zombie entry is then not
    // looked at.
    server.zombies[3] = testing::place_client(server, 3, testing::v4(203, 0, 113, 10));
    server.slots[3].reset();
    server.engine.clients[3].state = engine::ConnState::Dropped;
    server.table.slots[3].next_snapshot_time = 900;
    EXPECT_TRUE(snapshot_due_cod1(server, 0));
    EXPECT_FALSE(snapshot_due_cod1(server, 1));
    EXPECT_FALSE(snapshot_due_cod1(server, 2));
    EXPECT_TRUE(snapshot_due_cod1(server, 3));
    // The time of 900 still stands in the slot table, but with neither a client nor a zombie it no
    // longer makes the slot due.
    server.zombies[3].reset();
    EXPECT_FALSE(snapshot_due_cod1(server, 3));
    EXPECT_FALSE(snapshot_due_cod1(server, 9));
}

TEST(SendPendingFragmentCod1, TakesTheFirstFragmentAndPacesTheSlot) {
    ServerStateCod1 server = testing::server_cod1(2, 1);
    server.server_time = 2000;
    ClientSlotCod1& slot = testing::place_client(server, 0);
    engine::ClientConn& slot_conn = server.engine.clients[0];
    // An empty queue gives no packet, even for a client in place.
    EXPECT_FALSE(send_pending_fragment_cod1(server, 0));
    server.table.slots[0].pending_fragments.push_back(std::vector<std::uint8_t>(1400, 1));
    server.table.slots[0].pending_fragments.push_back(std::vector<std::uint8_t>(300, 2));
    const std::int32_t rate = client_rate_cod1(server, slot_conn, slot);
    std::optional<engine::OutgoingPacket> first = send_pending_fragment_cod1(server, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes.size(), 1400u);
    EXPECT_EQ(first->to, slot_conn.remote);
    // The bytes queued are summed before the fragment is taken out: 1400 + 300 = 1700, capped at
    // 1500. That gives 1548000 / rate milliseconds; at a rate of 5000, for example, the next
    // snapshot time would be 2000 + 309.
    EXPECT_EQ(server.table.slots[0].next_snapshot_time, 2000 + (1500 * 1000 + 48000) / rate);
    std::optional<engine::OutgoingPacket> second = send_pending_fragment_cod1(server, 0);
    ASSERT_TRUE(second);
    // Only 300 bytes are left, under the cap, so the wait is 348000 / rate. It is counted from the
    // server time again and replaces the earlier time rather than adding to it.
    EXPECT_EQ(server.table.slots[0].next_snapshot_time, 2000 + (300 * 1000 + 48000) / rate);
    // Slot 1 was never filled, so there is no client to send to.
    EXPECT_FALSE(send_pending_fragment_cod1(server, 1));
}

TEST(GameFramePushCod1, ConfigstringsGoOutAroundTheGameCommand) {
    LevelServer l;
    // A first frame brings the clients' table up to date with the mirror.
    l.server.slots[0].reset();
    // Slot 0 is empty during this frame, so the texts it settles are queued for nobody and the
    // client placed next starts with no commands.
    ASSERT_TRUE(game_frame_push_cod1(l.server, {}));
    testing::place_client(l.server, 0);
    engine::ConfigStrings& game = l.level->configstrings();
    // The clients' queue keeps only the newest command of one index, so the
    // change after the command goes to another index here.
    engine::set_configstring(game, 20, "first");
    // Both writes to 20 come before the command, so the client is left with one line for it,
    // holding the later text.
    engine::set_configstring(game, 20, "second");
    engine::set_configstring(game, 24, "back");
    engine::set_configstring(game, 24, "");
    // The number comes from the same sequence as the configstring changes. Taking it here, after
    // the writes to 20 and 24 and before the one to 22, is what places the command between them;
    // moving this line would change the expected order.
    const std::uint64_t command = next_game_command_sequence();
    engine::set_configstring(game, 22, "third");
    GameFrameOutput output;
    // The fields are the sequence, whether it goes to one client, the slot and the text. With the
    // second one false the command is broadcast and the slot number is not used.
    output.server_commands.push_back({command, false, 0, "print \"between\""});
    l.side->frames.push_back(output);
    ASSERT_TRUE(game_frame_push_cod1(l.server, {}));

    std::vector<std::string> sent = commands_of(l.server, 0);
    // 24 went back to the text the clients have: nothing is sent for it.
    EXPECT_EQ(sent, (std::vector<std::string>{"d 20 second", "print \"between\"", "d 22 third"}));
    EXPECT_EQ(l.server.configstrings.table[22], "third");
    // The single send writes the clients' copy and the frame's copy step writes the table, so both
    // must end with the same text.
    EXPECT_EQ(l.server.configstrings_copy.table[22], "third");
    // The push empties the game's change log; entries left in it would be sent again by the next
    // frame.
    EXPECT_TRUE(game.changes.empty());
}

TEST(GameFramePushCod1, QueuesTheGamesConsoleCommandsAndRemembersTheGametype) {
    LevelServer l;
    // Set before the push, which reads the gametype before it runs the game frame.
    engine::set_cvar(l.level->cvars(), "g_gametype", "sd");
    GameFrameOutput output;
    output.console_lines = {"exec next", "say hi"};
    l.side->frames.push_back(output);
    ASSERT_TRUE(game_frame_push_cod1(l.server, {}));
    EXPECT_EQ(l.server.console.buffer, (std::deque<std::string>{"exec next", "say hi"}));
    EXPECT_EQ(l.server.level_starts.remembered_gametype, "sd");
}

// Three frames are asked for, and the first one fails. The tick must stop there: the time moves on
// by one frame of 50 and the game is run once. No list is held for the messages, because
// run_game_frame returns before it stores one.
TEST(GameFramePushCod1, AFailedFrameShutsTheLevelDownAndEndsTheTick) {
    brov::testing::LogCapture log("game_frame_push_error.log");
    LevelServer l;
    l.side->frames.push_back(make_error("script went wrong"));
    const std::int32_t start = l.server.server_time;
    l.server.frame_driver.tick_frames = 3;
    engine::server_frame(l.server, 3);
    EXPECT_NE(log.text().find("ERROR brov_server::server::console_cmds] ERROR: script went wrong"), std::string::npos)
        << log.text();
    EXPECT_FALSE(l.server.level);
    EXPECT_TRUE(l.server.console.killed);
    EXPECT_FALSE(l.server.slots[0]);
    EXPECT_EQ(l.server.server_time, start + 50);
    EXPECT_EQ(l.side->list_sizes.size(), 1u);
    EXPECT_FALSE(l.server.frame_driver.held_client_commands);
}

TEST(GameFramePushCod1, OnlyTheFirstFramesListIsHeldForTheMessages) {
    LevelServer l;
    // The list is set by hand and run_game_frame called directly, because a whole server_frame
    // would fill the list from the slots' own thinking.
    l.server.frame_driver.client_commands = {ThinkResultCod1{}};
    ASSERT_TRUE(l.server.run_game_frame());
    l.server.frame_driver.client_commands = {ThinkResultCod1{}, ThinkResultCod1{}};
    ASSERT_TRUE(l.server.run_game_frame());
    ASSERT_TRUE(l.server.frame_driver.held_client_commands);
    // The first list, of one entry, is kept. The second, of two, reached the game frame as well,
    // but is afterwards emptied and only its room is kept.
    EXPECT_EQ(l.server.frame_driver.held_client_commands->size(), 1u);
    EXPECT_EQ(l.side->list_sizes, (std::vector<std::size_t>{1, 2}));
    ServerStateCod1::WorkingSet working = l.server.prepare_messages();
    EXPECT_EQ(working.think_results.size(), 1u);
    // Preparing the messages takes the held list out, so the next tick's first frame can store its
    // own.
    EXPECT_FALSE(l.server.frame_driver.held_client_commands);
}

// A board needs both a game client and a client that is in game. Slots 0 and 3 have both, slot 1
// lacks the game client and slot 2 is only primed, hence the expected true, false, false, true.
TEST(GameFramePushCod1, RequestedScoreboardsGoToInGameClientsAfterTheCommands) {
    LevelServer l;
    l.server.slots[0]->player.emplace();
    testing::place_client(l.server, 1, testing::v4(203, 0, 113, 8));  // in game, no game client yet
    testing::place_client(l.server, 2, testing::v4(203, 0, 113, 9), "joining", CS_PRIMED).player.emplace();
    testing::place_client(l.server, 3, testing::v4(203, 0, 113, 10)).player.emplace();
    const auto has_scoreboard = [&](std::size_t slot) {
        const std::vector<std::string> sent = commands_of(l.server, slot);
        return std::any_of(sent.begin(), sent.end(), [](const std::string& t) { return t.starts_with("b "); });
    };
    // A frame that leaves scores_changed unset sends no board, even to the clients that could get
    // one.
    ASSERT_TRUE(game_frame_push_cod1(l.server, {}));
    for (std::size_t slot = 0; slot < 4; ++slot) EXPECT_FALSE(has_scoreboard(slot)) << slot;

    GameFrameOutput output;
    output.scores_changed = true;
    // A command in the same frame shows the order: it must be queued ahead of the board.
    output.server_commands.push_back({next_game_command_sequence(), false, 0, "print \"first\""});
    l.side->frames.push_back(output);
    ASSERT_TRUE(game_frame_push_cod1(l.server, {}));
    const std::vector<bool> expected = {true, false, false, true};
    for (std::size_t slot = 0; slot < 4; ++slot) EXPECT_EQ(has_scoreboard(slot), expected[slot]) << slot;
    const std::vector<std::string> sent = commands_of(l.server, 0);
    // Stops the test here if there are fewer than two commands, since size() - 2 is unsigned and
    // would wrap round to a huge index.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], "print \"first\"");
    // The expected board is built after the push, which works because nothing changes the scores
    // in between.
    EXPECT_EQ(sent.back(), scoreboard_message_cod1(l.server, 0));
    EXPECT_EQ(commands_of(l.server, 3).back(), scoreboard_message_cod1(l.server, 3));
}

TEST(GameFramePushCod1, TheTickRunsEveryFrameDueWithTheSlotsThinking) {
    LevelServer l;
    engine::server_frame(l.server, 3);
    // Each list has four entries, one for each slot of the server, although only slot 0 holds a
    // client.
    EXPECT_EQ(l.side->list_sizes, (std::vector<std::size_t>{4, 4, 4}));
    EXPECT_EQ(l.server.server_time, 150);
}

// A level of the real slot side (its game table written by the info
// steps), a client in game in slot 0 and two mirrored cvars in the level's
// cvars.
struct MirroredLevelServer {
    ServerStateCod1 server = testing::server_cod1(4, 1);
    ScriptedFrameSide* side = nullptr;
    game::level::LevelState* level = nullptr;

    MirroredLevelServer() {
        auto scripted = std::make_unique<ScriptedFrameSide>();
        side = scripted.get();
        server.level_side = std::move(scripted);
        server.configstrings = engine::ConfigStrings(engine::cs_layout_cod11().table_length);
        server.configstrings_copy = server.configstrings;
        testing::place_client(server, 0);
        level = &testing::install_level(server, 1);
        server.no_level = false;
        const engine::CvarPair pairs[] = {{"scr_mirror_a", "1"}, {"scr_mirror_b", "two"}};
        // The cvars take places in the mirror in this order: scr_mirror_a has the first value
        // entry and scr_mirror_b the one after it.
        engine::install_mirrored_cvars(level->cvars(), pairs);
    }
    // The commands slot 0 was sent since the last call; they count as sent
    // and acknowledged, so a later command of the same index is a new one.
    std::vector<std::string> take_commands() {
        // Read before the ring's marks are moved, as the commands no longer count as queued
        // afterwards.
        std::vector<std::string> out = testing::queued_commands(server.table.slots[0]);
        server.table.slots[0].ring.last_sent = server.table.slots[0].ring.sequence;
        server.table.slots[0].ring.acknowledge = server.table.slots[0].ring.sequence;
        return out;
    }
};

// One seeded write between frames, made alike on both servers.
void seeded_write(MirroredLevelServer& l, std::uint32_t what, std::uint64_t index, const std::string& text) {
    const engine::ConfigStringLayout& layout = engine::cs_layout_cod11();
    switch (what % 7) {
        case 0:
            engine::set_configstring(l.level->configstrings(), index, text);
            break;
        case 1:
            // Writes into the mirror's own range of the game's table. The mirror writes its cvar's
            // value over it in the frame, so the text must not last in the server's table.
            engine::set_configstring(l.level->configstrings(), layout.mirror_values_first, text);
            break;
        case 2:
            engine::set_cvar(l.level->cvars(), "scr_mirror_a", text);
            break;
        case 3:
            // Changes the server's table behind the game's back; the next frame has to notice and
            // bring the game's text back.
            engine::write_configstring_text(l.server.configstrings, index, text);
            break;
        case 4:
            // Sends the text and puts it in the clients' copy but not in the table, so the next
            // compare finds a difference.
            set_configstring_cod1(l.server, static_cast<std::size_t>(index), text);
            break;
        case 5: {
            // A change before the frame's command and one after it.
            engine::set_configstring(l.level->configstrings(), index, text);
            // If this case comes up twice before one frame, two outputs are queued and the second
            // is answered a frame later. Both servers get the same writes, so they stay
            // comparable.
            GameFrameOutput output;
            output.server_commands.push_back(
                {next_game_command_sequence(), false, 0, "print \"" + text + "\""});
            // The added "+" makes the second text differ from the first, so there is a real change
            // on each side of the command.
            engine::set_configstring(l.level->configstrings(), index, text + "+");
            l.side->frames.push_back(output);
            break;
        }
        default:
            break;  // A frame that changes nothing.
    }
}

TEST(ConfigstringMarksCod1, SeededFramesSendWhatTheWholeTableCopyAndCompareSend) {
    // "a" stands twice so that writes repeating the text already there come up more often; the
    // empty text clears an entry.
    const std::vector<std::string> texts = {"", "a", "a", "model", "\\key\\value", std::string(1500, 'x')};
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        MirroredLevelServer kept;
        MirroredLevelServer whole;
        const std::uint64_t last = kept.server.configstrings.table.size() - 1;
        std::mt19937 rng(seed);
        for (int frame = 0; frame < 40; ++frame) {
            SCOPED_TRACE(frame);
            const std::uint32_t writes = static_cast<std::uint32_t>(rng() % 3);
            for (std::uint32_t k = 0; k < writes; ++k) {
                const std::uint32_t what = static_cast<std::uint32_t>(rng());
                const std::uint64_t pick = rng() % 4;
                // A quarter of the writes go to the last entry, a quarter to entries 2 to 31 and
                // the rest to anywhere from 2 to last. If last were 9, for example, the remainder
                // would be 0 to 7 and the index 2 to 9. Entries 0 and 1 are left out, as the info
                // steps write those.
                const std::uint64_t index = pick == 0   ? last
                                            : pick == 1 ? 2 + rng() % 30
                                                        : 2 + rng() % (last - 1);
                const std::string& text = texts[rng() % texts.size()];
                // The random values are drawn once and used for both servers; drawing inside
                // seeded_write would give them different writes.
                seeded_write(kept, what, index, text);
                seeded_write(whole, what, index, text);
            }
            // The server that forgets its marks copies and compares the
            // whole tables, as every frame did before the marks.
            whole.server.configstring_marks = ConfigstringMarksCod1{};
            ASSERT_TRUE(game_frame_push_cod1(kept.server, {}));
            ASSERT_TRUE(game_frame_push_cod1(whole.server, {}));
            // Taking the commands also acknowledges them, so the queues do not grow over the forty
            // frames.
            ASSERT_EQ(kept.take_commands(), whole.take_commands());
            ASSERT_EQ(kept.server.configstrings.table, whole.server.configstrings.table);
            ASSERT_EQ(kept.server.configstrings_copy.table, whole.server.configstrings_copy.table);
            // The game's tables are compared too, because the info steps write entries 0 and 1
            // there.
            ASSERT_EQ(kept.level->configstrings().table, whole.level->configstrings().table);
        }
    }
}

TEST(ConfigstringMarksCod1, AFrameThatChangesNothingMovesNeitherTable) {
    MirroredLevelServer l;
    ASSERT_TRUE(game_frame_push_cod1(l.server, {}));
    (void)l.take_commands();
    // Noted after the first frame, which brings in the mirror and the info texts and so does move
    // the tables.
    const std::uint64_t table = l.server.configstrings.revision;
    const std::uint64_t sent = l.server.configstrings_copy.revision;
    for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(game_frame_push_cod1(l.server, {}));
    EXPECT_TRUE(l.take_commands().empty());
    EXPECT_EQ(l.server.configstrings.revision, table);
    EXPECT_EQ(l.server.configstrings_copy.revision, sent);
    engine::set_cvar(l.level->cvars(), "scr_mirror_b", "three");
    ASSERT_TRUE(game_frame_push_cod1(l.server, {}));
    const std::size_t value = engine::cs_layout_cod11().mirror_values_first + 1;
    // Only the value entry goes out; the cvar's name has not changed and is not sent again.
    EXPECT_EQ(l.take_commands(), (std::vector<std::string>{"d " + std::to_string(value) + " three"}));
}

// Each way a text reaches the server's table or the sent copy, after a send
// that left the two equal: the next send carries the change.
TEST(ConfigstringMarksCod1, EveryWriterOfTheTablesIsSeenByTheNextSend) {
    // `expected` is the exact command slot 0 must be sent. An empty one stands for an info text,
    // of which only the index is checked.
    struct Case {
        std::string name;
        std::function<void(MirroredLevelServer&)> write;
        std::string expected;
    };
    const std::size_t vote = vote_configstring_index_cod1(1);
    const std::size_t timeout = testing::protocol_record(1).cs_layout.timeout_index.value_or(1628);
    const std::vector<Case> cases = {
        {"a game change copied by the frame",
         [](MirroredLevelServer& l) {
             engine::set_configstring(l.level->configstrings(), 40, "model");
             ASSERT_TRUE(game_frame_push_cod1(l.server, {}));
         },
         "d 40 model"},
        {"a mirrored cvar",
         [](MirroredLevelServer& l) {
             engine::set_cvar(l.level->cvars(), "scr_mirror_a", "9");
             ASSERT_TRUE(game_frame_push_cod1(l.server, {}));
         },
         "d " + std::to_string(engine::cs_layout_cod11().mirror_values_first) + " 9"},
        {"the vote copy",
         [vote](MirroredLevelServer& l) {
             engine::set_configstring(l.level->configstrings(), vote, "vote");
             // No command is passed, yet the call still copies the vote text to the server's table
             // and sends it.
             deliver_game_commands_cod1(l.server, {});
         },
         "d " + std::to_string(vote) + " vote"},
        {"the timeout copy of the frame",
         [timeout](MirroredLevelServer& l) {
             // Written past the game's revision, so that only the timeout
             // copy brings it to the server's table.
             l.level->configstrings().table[timeout] = "45";
             GameFrameOutput output;
             output.timeout_changed = true;
             l.side->frames.push_back(output);
             ASSERT_TRUE(game_frame_push_cod1(l.server, {}));
         },
         "d " + std::to_string(timeout) + " 45"},
        {"the game's changes at a disconnect",
         [](MirroredLevelServer& l) {
             testing::RecordingSlotGame& game = testing::install_recording_game(l.server);
             game.disconnect.configstring_changes = {{41, "left"}};
             // The client that leaves is in slot 1, so slot 0 stays to receive the change.
             testing::place_client(l.server, 1, testing::v4(203, 0, 113, 8), "b");
             (void)client_disconnect_game_cod1(l.server, 1);
         },
         "d 41 left"},
        {"the serverinfo text",
         [](MirroredLevelServer& l) {
             // Flipped rather than set, so the text changes whatever the value was before.
             l.server.info.paks.pure = !l.server.info.paks.pure;
             set_serverinfo_configstring_cod1(l.server);
             // No index is named here, so the change has to be found from the tables themselves.
             send_configstring_changes_cod1(l.server, {});
         },
         ""},
        {"the systeminfo text",
         [](MirroredLevelServer& l) {
             l.server.info.cheats = !l.server.info.cheats;
             update_systeminfo_cod1(l.server);
             send_configstring_changes_cod1(l.server, {});
         },
         ""},
        {"a host write",
         [](MirroredLevelServer& l) {
             engine::write_configstring_text(l.server.configstrings, 1033, "written");
             send_configstring_changes_cod1(l.server, {});
         },
         "d 1033 written"},
        {"a single send, which the clients' copy takes and the table not",
         [](MirroredLevelServer& l) {
             set_configstring_cod1(l.server, 42, "single");
             (void)l.take_commands();
             // The copy now holds "single" while the table's entry is still empty, so this send
             // puts the clients back to the table: a command for 42 with no text.
             send_configstring_changes_cod1(l.server, {});
         },
         "d 42 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MirroredLevelServer l;
        ASSERT_TRUE(game_frame_push_cod1(l.server, {}));
        // The second frame runs with the marks the first one left, so each write is tested from
        // the state where the whole-table copy is skipped.
        ASSERT_TRUE(game_frame_push_cod1(l.server, {}));
        (void)l.take_commands();
        c.write(l);
        const std::vector<std::string> sent = l.take_commands();
        if (c.expected.empty()) {
            // The info texts: configstring 0 or 1 goes out whole.
            ASSERT_FALSE(sent.empty());
            EXPECT_TRUE(sent.back().starts_with("d 0 ") || sent.back().starts_with("d 1 ")) << sent.back();
        } else {
            // Searched for anywhere in the list, since the same write may cause other commands as
            // well.
            EXPECT_NE(std::find(sent.begin(), sent.end(), c.expected), sent.end())
                << (sent.empty() ? std::string("nothing sent") : sent.back());
        }
        // Whichever way the text came in, the clients' copy and the table must agree again after
        // the send.
        EXPECT_EQ(l.server.configstrings_copy.table, l.server.configstrings.table);
    }
}

}  // namespace
}  // namespace brov::hosts::cod1
