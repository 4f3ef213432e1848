/*
 * Checks the slot, queue, timeout and pacing functions of the CoD1 host against small hand-built
 * states. Tests that need a server put clients into it with `place_client` and then read one
 * client through three parallel places of the same index: the slot or zombie record, the engine
 * record in `engine.clients` and the channel in `table.slots`. Tests of a lone client build that
 * triple with `init_client_slot_cod1` instead and set the connection state by hand, since a new
 * record is still connecting. Time passes only when a test writes `server_time` or `time_base`.
 * What the game would do comes either from a recording double, whose `calls` keep the order, or
 * from an installed level with filled queues.
 */
#include "hosts/cod1/slots.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/configstrings.h"
#include "game/host/level_state.h"
#include "game/rules_profile.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots_testing.h"
#include "hosts/cod1/snapshots.h"
#include "net/msg.h"
#include "testing/log_capture.h"

namespace brov::hosts::cod1 {
namespace {

using testing::install_recording_game;
using testing::place_client;
using testing::queued_commands;
using testing::server_cod1;

// The limit counts bytes but cuts between characters. In the last case 1022 letters and a two-byte
// character make 1024 bytes, so a cut at 1023 would split the character and the result ends at
// 1022 instead.
TEST(SanitizeServerCommand, CutsAndReplaces) {
    struct Case {
        const char* label;
        std::string text;
        std::string sent;
    };
    const Case cases[] = {
        {"plain", "print \"hi\"", "print \"hi\""},
        {"percent", "say 100%", "say 100."},
        {"characters past ASCII stay for the wire to write", "say \xC3\xA9t\xE2\x82\xAC", "say \xC3\xA9t\xE2\x82\xAC"},
        {"1500 bytes cut to 1023", std::string(1500, 'a'), std::string(1023, 'a')},
        {"a character across the cut is left out", std::string(1022, 'a') + "\xC3\xA9", std::string(1022, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(sanitize_server_command(c.text), c.sent);
    }
}

// A queued command reaches the wire one byte a character: a letter of
// Latin-1 as its byte, any other character as '.'.
TEST(WriteServerCommand, WritesTheSanitizedTextInLatin1) {
    net::MsgBuf msg;
    write_server_command_cod1(msg, 7, sanitize_server_command("f \"caf\xC3\xA9 100% \xE2\x82\xAC\""));
    // The op byte and the 32-bit number take the first five bytes, so the text starts at offset 5.
    // The expected length 16 is 15 characters and the terminating zero, and has to be given
    // because the literal holds that zero. The "%" became "." in the sanitiser, the euro sign only
    // in the writer.
    const std::string text(msg.bytes.begin() + 5, msg.bytes.end());
    EXPECT_EQ(text, std::string("f \"caf\xE9 100. .\"\0", 16));
}

// The unacknowledged commands as the message writer wrote them before it
// kept their wire bytes: each one encoded from its text.
std::vector<std::uint8_t> encoded_each_send(const engine::ReliableCommandRing& ring) {
    net::MsgBuf msg;
    // The counter is 64 bits wide because a ring may stand at INT32_MAX: a 32-bit one could not
    // step past the last number, and the loop's end test would never fail.
    for (std::int64_t k = std::int64_t{ring.acknowledge} + 1; k <= ring.sequence; ++k)
        write_server_command_cod1(msg, static_cast<std::int32_t>(k), ring.text(static_cast<std::int32_t>(k)));
    return msg.bytes;
}

// Writing moves `last_sent` up to `sequence` but acknowledges nothing, so a second call writes the
// same commands again. `encoded_each_send` does not look at `last_sent`, so the two may stand in
// one comparison, whose arguments are evaluated in no fixed order.
std::vector<std::uint8_t> written_from_kept_bytes(engine::ReliableCommandRing& ring) {
    net::MsgBuf msg;
    write_reliable_commands_cod1(msg, ring);
    EXPECT_EQ(ring.last_sent, ring.sequence);
    return msg.bytes;
}

// Every text a message carries, queued as the host queues it or pushed
// past the sanitizer (the 8,191-character cap), is written from its kept
// bytes exactly as encoding it at each send wrote it, through resends,
// acknowledgements, wraps of the ring and the disconnect command.
TEST(ReliableCommandsCod1, KeptWireBytesEqualEncodingTheTextAtEachSend) {
    // The texts cover plain ASCII, Latin-1 letters, a character outside Latin-1, control bytes,
    // broken UTF-8, a text past the 1023-byte limit, a character across that limit and an empty
    // text.
    const std::string texts[] = {
        "print \"hello\"",
        "f \"caf\xC3\xA9 100% \xE2\x82\xAC\"",
        "e \"\x15Pl\xC3\xA4yer^7 \x14left\"",
        "h \xFF\xC3 broken \xE2\x82",
        std::string(1500, 'a'),
        std::string(1022, 'b') + "\xC3\xA9",
        "",
    };
    ServerStateCod1 server = server_cod1();
    place_client(server, 1);
    engine::ClientConn& slot_conn = server.engine.clients[1];
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // The round number in front makes a digit the first character, so no text is taken for a
        // droppable command and all seven reach the ring. Twelve rounds queue 84 commands, more
        // than the 64 places, which is what makes the ring wrap.
        for (const std::string& text : texts)
            (void)queue_server_command_cod1(slot_conn, server.table.slots[1], std::to_string(round) + text);
        ASSERT_EQ(written_from_kept_bytes(server.table.slots[1].ring), encoded_each_send(server.table.slots[1].ring));
        // Sent again unacknowledged, then half of it acknowledged.
        ASSERT_EQ(written_from_kept_bytes(server.table.slots[1].ring), encoded_each_send(server.table.slots[1].ring));
        // Three of the round's seven commands stay unacknowledged here, so the writer has to start
        // in the middle of the round. The full acknowledgement that follows keeps the ring from
        // overflowing in later rounds.
        server.table.slots[1].ring.acknowledge = server.table.slots[1].ring.sequence - 3;
        ASSERT_EQ(written_from_kept_bytes(server.table.slots[1].ring), encoded_each_send(server.table.slots[1].ring));
        server.table.slots[1].ring.acknowledge = server.table.slots[1].ring.sequence;
    }

    // These lengths lie at, just past and far past the cap, and some tell characters from bytes:
    // 8190 letters and two accented ones are 8192 characters in 8194 bytes, so the cap falls
    // between the two accented letters. The run of lone \xE9 bytes is not valid UTF-8.
    const std::string past_cap[] = {
        std::string(net::MSG_STRING_MAX, 'c'),
        std::string(net::MSG_STRING_MAX + 1, 'd'),
        std::string(9000, 'e'),
        std::string(8190, 'f') + "\xC3\xA9\xC3\xA9",
        std::string(4000, 'g') + std::string(8000, '\xE9'),
        "\xC3\xA9" + std::string(8191, 'h'),
    };
    engine::ReliableCommandRing ring{engine::RING_SIZE_COD1};
    // Pushed straight into a ring, since `queue_server_command_cod1` would cut the texts to 1023
    // bytes first and the cap would not be reached.
    for (const std::string& text : past_cap) ASSERT_TRUE(engine::push_reliable_command(ring, text, true));
    EXPECT_EQ(written_from_kept_bytes(ring), encoded_each_send(ring));
    EXPECT_EQ(written_from_kept_bytes(ring), encoded_each_send(ring));
}

// The disconnect command goes into the ring past its checks: with a full
// ring it takes the slot of the oldest command, whose bytes must not be
// the ones written for it.
TEST(ReliableCommandsCod1, TheDisconnectCommandIsWrittenAsItsOwnText) {
    ServerStateCod1 server = server_cod1();
    place_client(server, 1);
    engine::ClientConn& slot_conn = server.engine.clients[1];
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(queue_server_command_cod1(slot_conn, server.table.slots[1], "d " + std::to_string(i)),
                  QueueOutcome::Queued);
    send_server_command_cod1(server, 1, "d overflow");
    ASSERT_TRUE(server.zombies[1].has_value());
    // The 64 commands and the disconnect end at number 65, so acknowledging 60 leaves 61 to 65 to
    // write. Number 65 stands where number 1, "d 0", stood, and stale bytes kept for "d 0" would
    // show up at the end of the message.
    server.table.slots[1].ring.acknowledge = 60;
    const std::vector<std::uint8_t> sent = written_from_kept_bytes(server.table.slots[1].ring);
    EXPECT_EQ(sent, encoded_each_send(server.table.slots[1].ring));
    const std::string last = "w \"EXE_SERVERCOMMANDOVERFLOW\"";
    // The size is checked first because the next line counts back from the end of the buffer. It
    // steps over the text and its terminating zero, then compares without the zero.
    ASSERT_GT(sent.size(), last.size() + 1);
    EXPECT_EQ(std::string(sent.end() - static_cast<std::ptrdiff_t>(last.size() + 1), sent.end() - 1), last);
}

// A ring at the largest command number has none above it: the disconnect
// takes the last command's place rather than wrapping the number.
TEST(ReliableCommandsCod1, AtTheLargestNumberTheDisconnectTakesTheLastPlace) {
    ServerStateCod1 server = server_cod1();
    place_client(server, 1);
    // The ring holds one unacknowledged command, number INT32_MAX, already marked as sent. The
    // drop must still put its own text there, and the number must stay where it is.
    server.table.slots[1].ring.sequence = INT32_MAX;
    server.table.slots[1].ring.acknowledge = INT32_MAX - 1;
    server.table.slots[1].ring.last_sent = INT32_MAX;
    drop_client_cod1(server, 1, "EXE_DISCONNECTED");
    ASSERT_TRUE(server.zombies[1].has_value());
    const engine::ReliableCommandRing& ring = server.table.slots[1].ring;
    EXPECT_EQ(ring.sequence, INT32_MAX);
    EXPECT_EQ(ring.text(INT32_MAX), "w \"EXE_DISCONNECTED\"");
}

// A text of up to 999 characters goes as one "d". A longer one opens with "x", closes with "z" and
// has "y" for the pieces between, each with the index repeated: 2500 is 999, 999 and 502. At 1998
// the second full piece is already the closing one, with no empty piece after it.
TEST(ConfigstringCommands, SplitsLongTextsIntoPieces) {
    struct Case {
        std::size_t length;
        std::vector<std::pair<char, std::size_t>> pieces;
    };
    const Case cases[] = {
        {999, {{'d', 999}}},
        {1000, {{'x', 999}, {'z', 1}}},
        {1998, {{'x', 999}, {'z', 999}}},
        {2500, {{'x', 999}, {'y', 999}, {'z', 502}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::vector<std::string> commands = configstring_commands_cod1(5, std::string(c.length, 'q'));
        ASSERT_EQ(commands.size(), c.pieces.size());
        for (std::size_t i = 0; i < commands.size(); ++i) {
            EXPECT_EQ(commands[i], std::string(1, c.pieces[i].first) + " 5 " + std::string(c.pieces[i].second, 'q'));
        }
    }
}

// The 999 two-byte characters take 1998 bytes, which would need two pieces if bytes were counted;
// as characters they just fit one "d".
TEST(ConfigstringCommands, CountsCharactersNotBytes) {
    std::string text;
    for (int i = 0; i < 999; ++i) text += "\xC3\xA9";
    EXPECT_EQ(configstring_commands_cod1(7, text), std::vector<std::string>{"d 7 " + text});
}

// Index 1 differs in text and index 2 exists only in `a`. Index 3 lies past both tables, which
// counts as equal, so a range may reach beyond the shorter or even the longer table.
TEST(ChangedConfigstringIndexes, ListsDifferencesAndMissingEntries) {
    const std::vector<std::string> a = {"x", "y", "z"};
    const std::vector<std::string> b = {"x", "q"};
    EXPECT_EQ(changed_configstring_indexes(0, 4, a, b), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(changed_configstring_indexes(2, 3, a, a), std::vector<std::size_t>{});
}

TEST(CleanClientName, DropsControlsQuotesAndTheC1Range) {
    struct Case {
        const char* label;
        std::string in;
        std::string out;
    };
    // Some literals are split in two because a hex escape takes every hex digit after it: "\x7F"
    // followed directly by "c" would be read as one number. In the 31st-byte case 30 letters and a
    // three-byte character would make 33 bytes, so the name ends there, and the "z" after it is
    // lost although it would still fit.
    const Case cases[] = {
        {"plain", "Sgt. Pepper", "Sgt. Pepper"},
        {"controls and quotes", "a\x01\"b\x7F" "c", "abc"},
        {"the C1 range", "a\xC2\x85\xC2\x9F" "b\xC2\xA0", "ab\xC2\xA0"},
        {"32 bytes kept", std::string(40, 'n'), std::string(32, 'n')},
        {"a 3-byte character at byte 31 is left out", std::string(30, 'n') + "\xE2\x82\xAC" "z",
         std::string(30, 'n')},
        {"empty", "", "UnnamedPlayer"},
        {"nothing left", "\x01\"", "UnnamedPlayer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(clean_client_name_cod1(c.in), c.out);
    }
}

// The ten letters are the whole droppable set: "c", "e" to "l" and "s". The same text on the same
// record is refused while the client is connecting and taken once it is active, so the state alone
// decides. A "d" is taken even while connecting, because a lost configstring would leave the
// client out of step with the server.
TEST(QueueServerCommand, DroppableLettersWaitForAnActiveClient) {
    for (char letter : std::string("cefghijkls")) {
        SCOPED_TRACE(letter);
        engine::ClientConn slot_conn;
        engine::ClientNet slot_net;
        ClientSlotCod1 slot = init_client_slot_cod1(slot_conn, slot_net, testing::PUBLIC_CLIENT, 1, 2, "\\name\\a", {});
        const std::string text = std::string(1, letter) + " x";
        EXPECT_EQ(queue_server_command_cod1(slot_conn, slot_net, text), QueueOutcome::Dropped);
        slot_conn.state = CS_ACTIVE;
        EXPECT_EQ(queue_server_command_cod1(slot_conn, slot_net, text), QueueOutcome::Queued);
    }
    engine::ClientConn slot_conn;
    engine::ClientNet slot_net;
    ClientSlotCod1 slot = init_client_slot_cod1(slot_conn, slot_net, testing::PUBLIC_CLIENT, 1, 2, "\\name\\a", {});
    EXPECT_EQ(queue_server_command_cod1(slot_conn, slot_net, "d 5 x"), QueueOutcome::Queued);
}

TEST(QueueServerCommand, ABacklogPast31RefusesDroppableCommands) {
    engine::ClientConn slot_conn;
    engine::ClientNet slot_net;
    ClientSlotCod1 slot = init_client_slot_cod1(slot_conn, slot_net, testing::PUBLIC_CLIENT, 1, 2, "\\name\\a", {});
    slot_conn.state = CS_ACTIVE;
    // "d" is not droppable, so the backlog rule does not stop these from piling up. With none
    // acknowledged, 32 wait in the ring, and the "e" after them is refused although the client is
    // active and the ring has room for 64.
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(queue_server_command_cod1(slot_conn, slot_net, "d " + std::to_string(i)), QueueOutcome::Queued);
    EXPECT_EQ(queue_server_command_cod1(slot_conn, slot_net, "e \"late\""), QueueOutcome::Dropped);
}

// For these letters a newer command makes the older one pointless as long as that one has not been
// sent. The second call therefore leaves one command in the ring, the newer text, where other
// letters would leave two.
TEST(QueueServerCommand, SupersedingLettersReplaceAnUnsentCommand) {
    for (char letter : std::string("abopqrt")) {
        SCOPED_TRACE(letter);
        engine::ClientConn slot_conn;
        engine::ClientNet slot_net;
        ClientSlotCod1 slot = init_client_slot_cod1(slot_conn, slot_net, testing::PUBLIC_CLIENT, 1, 2, "\\name\\a", {});
        slot_conn.state = CS_ACTIVE;
        ASSERT_EQ(queue_server_command_cod1(slot_conn, slot_net, std::string(1, letter) + " 1"),
                  QueueOutcome::Queued);
        EXPECT_EQ(queue_server_command_cod1(slot_conn, slot_net, std::string(1, letter) + " 2"),
                  QueueOutcome::QueuedReplacing);
        EXPECT_EQ(queued_commands(slot_net), std::vector<std::string>{std::string(1, letter) + " 2"});
    }
}

TEST(QueueServerCommand, BotsGetNoDroppableCommand) {
    engine::ClientConn bot_conn;
    engine::ClientNet bot_net;
    ClientSlotCod1 bot = init_client_slot_cod1(bot_conn, bot_net, testing::PUBLIC_CLIENT, 1, 2, "\\name\\bot", {});
    bot_conn.bot = true;
    // The bot is active and its ring empty, so neither the state nor a backlog can explain the
    // refusals below; only the bot flag is left. The letters include both ends of the range "e" to
    // "l".
    bot_conn.state = CS_ACTIVE;
    for (std::string_view text : {"c x", "e x", "h x", "l x", "s x"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(queue_server_command_cod1(bot_conn, bot_net, text), QueueOutcome::Dropped);
    }
    EXPECT_EQ(queue_server_command_cod1(bot_conn, bot_net, "d 5 x"), QueueOutcome::Queued);
    EXPECT_EQ(queue_server_command_cod1(bot_conn, bot_net, "n 1"), QueueOutcome::Queued);
    EXPECT_EQ(queued_commands(bot_net), (std::vector<std::string>{"d 5 x", "n 1"}));
}

// Slot 3 exists but is empty, while index 99 stands for a slot the table lacks. The log is
// captured at debug level so that even the message for a dropped command would be noticed.
TEST(SendServerCommand, AFreeSlotChangesNothing) {
    brov::testing::LogCapture log("slots_free.log", "debug");
    ServerStateCod1 server = server_cod1();
    send_server_command_cod1(server, 3, "d 1 x");
    send_server_command_cod1(server, 99, "d 1 x");
    EXPECT_FALSE(server.slots[3].has_value());
    EXPECT_EQ(log.text().find("client"), std::string::npos);
}

TEST(SendServerCommand, ADroppedCommandIsLoggedAtDebug) {
    brov::testing::LogCapture log("slots_dropped.log", "debug");
    ServerStateCod1 server = server_cod1();
    // A primed client has its gamestate but is not active yet, so the droppable "e" is refused.
    // The refusal is no error and does not drop the client; the debug line is its only trace.
    place_client(server, 2, testing::PUBLIC_CLIENT, "a", CS_PRIMED);
    send_server_command_cod1(server, 2, "e \"hi\"");
    EXPECT_NE(log.text().find("client 2: dropped e \"hi\""), std::string::npos);
}

// The ring takes 64 unacknowledged commands and the 65th drops the client. The record moves from
// `slots` to `zombies`, while its engine and channel records stay at the same index, which is how
// the disconnect command can still be queued as number 65 and reach the client.
TEST(SendServerCommand, AFullRingDropsTheClientAndTheDisconnectStillGoes) {
    ServerStateCod1 server = server_cod1();
    place_client(server, 1);
    engine::ClientConn& slot_conn = server.engine.clients[1];
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(queue_server_command_cod1(slot_conn, server.table.slots[1], "d " + std::to_string(i)),
                  QueueOutcome::Queued);
    send_server_command_cod1(server, 1, "d overflow");
    ASSERT_FALSE(server.slots[1].has_value());
    ASSERT_TRUE(server.zombies[1].has_value());
    EXPECT_EQ(server.engine.clients[1].state, engine::ConnState::Dropped);
    EXPECT_EQ(server.table.slots[1].ring.sequence, 65);
    EXPECT_EQ(server.table.slots[1].ring.text(65), "w \"EXE_SERVERCOMMANDOVERFLOW\"");
}

// A client that left by itself is not announced to the others, while a kick is. The console line
// and the log line appear in both cases, and so does the "w" with the reason that ends the
// leaver's own queue.
TEST(DropClient, TellsEveryoneButNotForADisconnect) {
    struct Case {
        const char* reason;
        bool broadcast;
    };
    for (const Case& c : {Case{"EXE_DISCONNECTED", false}, Case{"EXE_PLAYERKICKED", true}}) {
        SCOPED_TRACE(c.reason);
        brov::testing::LogCapture log("slots_drop.log", "info");
        ServerStateCod1 server = server_cod1();
        place_client(server, 0, testing::PUBLIC_CLIENT, "Leaver");
        place_client(server, 4, testing::v4(203, 0, 113, 9), "Stayer");
        // The capture has to be in place before the drop, or the console line would not be
        // collected.
        server.console.capture.emplace();
        drop_client_cod1(server, 0, c.reason);
        const std::vector<std::string> told = queued_commands(server.table.slots[4]);
        if (c.broadcast) {
            EXPECT_EQ(told, std::vector<std::string>{std::string("e \"\x15Leaver^7 \x14") + c.reason + "\""});
        } else {
            EXPECT_TRUE(told.empty());
        }
        EXPECT_EQ(server.console.capture->current, std::string("0:Leaver ") + c.reason + "\n");
        EXPECT_NE(log.text().find(std::string("0:Leaver ") + c.reason), std::string::npos);
        EXPECT_EQ(queued_commands(server.table.slots[0]).back(), std::string("w \"") + c.reason + "\"");
    }
}

TEST(DropClient, RunsTheGamesDisconnectWhereTheVersionDoes) {
    for (std::int32_t protocol : {1, 6}) {
        SCOPED_TRACE(protocol);
        ServerStateCod1 server = server_cod1(8, protocol);
        server.no_level = false;
        testing::RecordingSlotGame& game = install_recording_game(server);
        // The queue has an entry for the leaver, one for every client, the end mark and an entry
        // behind it. The "c" is droppable and does not reach the leaver's ring. The text behind
        // the mark starts with "a", which is not droppable, so its absence shows that reading
        // stops at the mark.
        game.disconnect.commands = {{0, "c \"bye\"", false},
                                    {std::nullopt, "d 30 gone", false},
                                    {std::nullopt, "", true},
                                    {0, "after the end", false}};
        place_client(server, 0);
        place_client(server, 1, testing::v4(203, 0, 113, 9));
        drop_client_cod1(server, 0, "EXE_DISCONNECTED");
        // A human's slot is purged from the bots' tables too.
        EXPECT_EQ(game.calls,
                  (std::vector<std::string>{"stop following 0", "sync views", "disconnect 0", "purge 0"}));
        EXPECT_EQ(queued_commands(server.table.slots[1]), std::vector<std::string>{"d 30 gone"});
        EXPECT_EQ(queued_commands(server.table.slots[0]), (std::vector<std::string>{"w \"EXE_DISCONNECTED\""}));
    }
}

TEST(DropClient, WithALoadedLevelTheGamesQueuesAreTaken) {
    ServerStateCod1 server = server_cod1(8, 6);
    testing::install_level(server, 6);
    game::level::LevelState& state = *server.level->state;
    // The level is given one of each kind of output before the drop: a console command, a changed
    // configstring, a command for slot 0 and a command for everyone. The disconnect has to carry
    // them off itself instead of leaving them for a later frame.
    state.console_commands().push_back("say bye");
    engine::set_configstring(state.configstrings(), 40, "xmodel/new");
    state.outgoing.commands.push_back(QueuedServerCommand{1, true, 0, "t \"for the leaver\""});
    state.outgoing.commands.push_back(QueuedServerCommand{2, false, 0, "d 30 everyone"});
    place_client(server, 0);
    place_client(server, 1, testing::v4(203, 0, 113, 9));
    drop_client_cod1(server, 0, "EXE_DISCONNECTED");
    EXPECT_EQ(std::vector<std::string>(server.command_queue.begin(), server.command_queue.end()),
              std::vector<std::string>{"say bye"});
    EXPECT_EQ(server.configstrings.table[40], "xmodel/new");
    // Configstring changes go out before the queued commands, so a command can rely on the strings
    // it refers to. The leaver gets neither broadcast, only the command addressed to it and then
    // the disconnect.
    EXPECT_EQ(queued_commands(server.table.slots[1]), (std::vector<std::string>{"d 40 xmodel/new", "d 30 everyone"}));
    EXPECT_EQ(queued_commands(server.table.slots[0]),
              (std::vector<std::string>{"t \"for the leaver\"", "w \"EXE_DISCONNECTED\""}));
    // Both lists must be empty afterwards, otherwise the same commands and changes would be sent a
    // second time.
    EXPECT_TRUE(state.outgoing.commands.empty());
    EXPECT_TRUE(state.configstrings().changes.empty());
}

TEST(DropClient, TheLastClientLeavingAsksForAHeartbeat) {
    ServerStateCod1 server = server_cod1();
    place_client(server, 0);
    place_client(server, 1, testing::v4(203, 0, 113, 9));
    // 500 is just a recognisable value. It must survive the first drop, since a client is still
    // there, and be replaced when the second drop empties the server.
    server.engine.masters.next_heartbeat_time = 500;
    drop_client_cod1(server, 0, "EXE_DISCONNECTED");
    EXPECT_EQ(server.engine.masters.next_heartbeat_time, 500);
    drop_client_cod1(server, 1, "EXE_DISCONNECTED");
    EXPECT_EQ(server.engine.masters.next_heartbeat_time, engine::HEARTBEAT_NOW);
}

// A zombie exists so that the netchan can still carry the disconnect command, and a bot's record
// is not kept for that: the slot is free at once, and its per-client records are purged as the
// last step.
TEST(DropClient, ABotLeavesNoZombie) {
    ServerStateCod1 server = server_cod1();
    testing::RecordingSlotGame& game = install_recording_game(server);
    place_client(server, 2);
    server.engine.clients[2].bot = true;
    drop_client_cod1(server, 2, "EXE_PLAYERKICKED");
    EXPECT_FALSE(server.zombies[2].has_value());
    EXPECT_EQ(game.calls.back(), "purge 2");
}

// Until the first sequenced packet the limit is the smaller of `sv_timeout` and 15 s: 240 gives
// 15000 ms and 10 gives 10000 ms. After it `sv_timeout` counts in full, so 240 gives 240000 ms.
TEST(CheckTimeouts, ASilentClientIsDroppedAtTheSixthCheckWithNoZombie) {
    struct Case {
        const char* label;
        std::int32_t incoming;
        const char* timeout;
        std::int32_t limit_ms;
    };
    const Case cases[] = {
        {"before its first sequenced packet", 0, "240", 15000},
        {"a small sv_timeout before it", 0, "10", 10000},
        {"after it", 5, "240", 240000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ServerStateCod1 server = server_cod1();
        server.info.server_cvars.emplace_back("sv_timeout", c.timeout);
        place_client(server, 0);
        server.table.slots[0].chan.incoming_sequence = c.incoming;
        // A silence of exactly the limit still counts as in time; one millisecond more starts the
        // count.
        server.server_time = c.limit_ms;
        check_timeouts_cod1(server);
        EXPECT_EQ(server.slots[0]->timeout_count, 0u);
        server.server_time = c.limit_ms + 1;
        // Five late checks only raise the count, and the sixth drops the client. A single long
        // frame thus cannot time a client out. Unlike a kicked client, a silent one leaves no
        // zombie.
        for (int i = 0; i < 5; ++i) check_timeouts_cod1(server);
        ASSERT_TRUE(server.slots[0].has_value());
        EXPECT_EQ(server.slots[0]->timeout_count, 5u);
        check_timeouts_cod1(server);
        EXPECT_FALSE(server.slots[0].has_value());
        EXPECT_FALSE(server.zombies[0].has_value());
    }
}

// With a level its cvars give the timeout, read again once they change.
TEST(CheckTimeouts, ALevelsChangedTimeoutAppliesAtTheNextCheck) {
    ServerStateCod1 server = server_cod1();
    server.no_level = false;
    engine::set_cvar(server.cvars, "sv_timeout", "240");
    place_client(server, 0);
    server.table.slots[0].chan.incoming_sequence = 5;
    // The silence stays at 20 s while the limit moves: within 240 s, past 10 s, within 30 s again.
    // The last step shows that one check in time clears the count rather than pausing it.
    server.server_time = 20000;
    check_timeouts_cod1(server);
    EXPECT_EQ(server.slots[0]->timeout_count, 0u);
    engine::set_cvar(server.cvars, "sv_timeout", "10");
    check_timeouts_cod1(server);
    EXPECT_EQ(server.slots[0]->timeout_count, 1u);
    engine::set_cvar(server.cvars, "sv_timeout", "30");
    check_timeouts_cod1(server);
    EXPECT_EQ(server.slots[0]->timeout_count, 0u);
}

// A timescale slows the game time and moves the difference into the time
// base; the silence is measured on their sum.
TEST(CheckTimeouts, TheSilenceIsMeasuredOnTheServerTimeNotTheGameTime) {
    ServerStateCod1 server = server_cod1();
    server.info.server_cvars.emplace_back("sv_timeout", "10");
    place_client(server, 0);
    engine::ClientConn& slot_conn = server.engine.clients[0];
    server.table.slots[0].chan.incoming_sequence = 5;
    slot_conn.last_packet_time = 0;
    // The game time alone is 1 ms, far below the limit of 10000 ms. With the time base the sum is
    // 10001, just past it, so the checks count only if both parts are added.
    server.server_time = 1;
    server.time_base = 10000;
    for (int i = 0; i < 5; ++i) check_timeouts_cod1(server);
    ASSERT_TRUE(server.slots[0].has_value());
    EXPECT_EQ(server.slots[0]->timeout_count, 5u);
    check_timeouts_cod1(server);
    EXPECT_FALSE(server.slots[0].has_value());
}

TEST(CheckTimeouts, ATimeRunningBackwardsCountsAsHeard) {
    ServerStateCod1 server = server_cod1();
    ClientSlotCod1& slot = place_client(server, 0);
    engine::ClientConn& slot_conn = server.engine.clients[0];
    // The last packet lies ahead of the clock. Left at 90000 it would make the silence negative
    // until the clock caught up, so the check moves it to the current time and clears the count as
    // if a packet had come.
    slot_conn.last_packet_time = 90000;
    slot.timeout_count = 3;
    server.server_time = 1000;
    check_timeouts_cod1(server);
    EXPECT_EQ(slot_conn.last_packet_time, 1000);
    EXPECT_EQ(slot.timeout_count, 0u);
}

TEST(CheckTimeouts, AZombieIsFreedTwoSecondsAfterItsLastPacket) {
    ServerStateCod1 server = server_cod1();
    place_client(server, 0);
    server.engine.clients[0].last_packet_time = 100;
    drop_client_cod1(server, 0, "EXE_PLAYERKICKED");
    // The last packet came at 100, so at 2100 the silence is exactly 2000 ms and the zombie stays;
    // at 2101 it goes. The time is read from the engine record, which outlives the drop.
    server.server_time = 2100;
    check_timeouts_cod1(server);
    EXPECT_TRUE(server.zombies[0].has_value());
    server.server_time = 2101;
    check_timeouts_cod1(server);
    EXPECT_FALSE(server.zombies[0].has_value());
}

TEST(Pings, AverageOfTheAcknowledgedFrames) {
    engine::ClientConn slot_conn;
    engine::ClientNet slot_net;
    ClientSlotCod1 slot = init_client_slot_cod1(slot_conn, slot_net, testing::PUBLIC_CLIENT, 1, 2, "", {});
    EXPECT_EQ(average_ping_cod1(slot_net), 999u);
    // A sample is the time a message went out and the time it was acknowledged, with -1 for not
    // yet. The first two give 50 and 71, whose mean of 60.5 is cut to 60, and the third is left
    // out.
    slot_net.ping_samples[0] = {100, 150};
    slot_net.ping_samples[1] = {200, 271};
    slot_net.ping_samples[2] = {300, -1};
    EXPECT_EQ(average_ping_cod1(slot_net), 60u);
    // This sample alone is 5000 ms and lifts the mean to 5121 / 3 = 1707, which is capped at 999.
    slot_net.ping_samples[3] = {0, 5000};
    EXPECT_EQ(average_ping_cod1(slot_net), 999u);
}

TEST(Pings, BotsAndInactiveClients) {
    ServerStateCod1 server = server_cod1();
    testing::RecordingSlotGame& game = install_recording_game(server);
    // Slots 0 and 1 both carry the bot flag, but only slot 0 has a record in the bot table. Slot 0
    // therefore shows 0 and slot 1 shows 999: the flag by itself does not give a bot's ping.
    game.bots = {true, false};
    place_client(server, 0);
    server.engine.clients[0].bot = true;
    place_client(server, 1, testing::v4(203, 0, 113, 9));
    server.engine.clients[1].bot = true;
    place_client(server, 2, testing::v4(203, 0, 113, 10), "primed", CS_PRIMED).player.emplace();
    ClientSlotCod1& active = place_client(server, 3, testing::v4(203, 0, 113, 11));
    active.player.emplace();
    server.table.slots[3].ping_samples[0] = {100, 140};
    calc_pings_cod1(server);
    EXPECT_EQ(server.engine.clients[0].ping, 0u);
    EXPECT_EQ(server.engine.clients[1].ping, 999u);
    EXPECT_EQ(server.engine.clients[2].ping, 999u);
    EXPECT_EQ(server.engine.clients[3].ping, 40u);
}

TEST(MessageTiming, RateAndSnapshotInterval) {
    struct Case {
        const char* userinfo;
        std::int32_t rate;
        std::int32_t interval;
    };
    // Out-of-range values are clamped, not ignored: snaps 0 counts as 1 and gives 1000 ms, snaps
    // 100 counts as 30 and gives 1000 / 30 = 33. A missing "rate" gives 5000, while a rate of 500
    // is raised to 1000.
    const Case cases[] = {
        {"", 5000, 50},
        {"\\snaps\\0", 5000, 1000},
        {"\\snaps\\100", 5000, 33},
        {"\\snaps\\20", 5000, 50},
        {"\\rate\\500", 1000, 50},
        {"\\rate\\250000", 90000, 50},
    };
    ServerStateCod1 server = server_cod1();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userinfo);
        engine::ClientConn slot_conn;
        engine::ClientNet slot_net;
        ClientSlotCod1 slot = init_client_slot_cod1(slot_conn, slot_net, testing::PUBLIC_CLIENT, 1, 2, c.userinfo, {});
        EXPECT_EQ(client_rate_cod1(server, slot_conn, slot), c.rate);
        EXPECT_EQ(snapshot_interval_cod1(slot_net), c.interval);
    }
}

TEST(MessageTiming, MaxRateCapsAndLanClientsGetEveryFrame) {
    ServerStateCod1 server = server_cod1();
    server.info.server_cvars.emplace_back("sv_maxRate", "3000");
    engine::ClientConn slot_conn;
    engine::ClientNet slot_net;
    ClientSlotCod1 slot = init_client_slot_cod1(slot_conn, slot_net, testing::PUBLIC_CLIENT, 1, 2, "\\rate\\25000", {});
    EXPECT_EQ(client_rate_cod1(server, slot_conn, slot), 3000);

    // The loopback address now counts as LAN, whose rate of 99999 is still capped to 3000. The
    // pacing ignores that rate for such a client: the smallest 32-bit time lies before any server
    // time, so the next message is due at once.
    server.info.dedicated = 1;
    engine::ClientConn lan_conn;
    engine::ClientNet lan_net;
    ClientSlotCod1 lan = init_client_slot_cod1(lan_conn, lan_net, testing::v4(127, 0, 0, 1), 1, 2, "", {});
    EXPECT_EQ(client_rate_cod1(server, lan_conn, lan), 3000);
    apply_message_timing_cod1(server, lan_conn, lan_net, lan, 500);
    EXPECT_EQ(lan_net.next_snapshot_time, std::numeric_limits<std::int32_t>::min());
}

TEST(MessageTiming, TheLevelsRateCapFollowsEachChangeOfItsCvar) {
    ServerStateCod1 server = server_cod1();
    server.no_level = false;  // the record's cvars stand for the level's
    engine::ClientConn slot_conn;
    engine::ClientNet slot_net;
    ClientSlotCod1 slot = init_client_slot_cod1(slot_conn, slot_net, testing::PUBLIC_CLIENT, 1, 2, "\\rate\\25000", {});
    struct Step {
        const char* max_rate;
        std::int32_t rate;
    };
    // A cap of 0 means no cap, so the client's 25000 stands, and a cap of 500 is itself raised to
    // 1000. Asking twice per step checks that the answer holds while the cvar is unchanged, and
    // the return to 8000 that an earlier value is picked up again.
    for (const Step& step : {Step{"8000", 8000}, Step{"3000", 3000}, Step{"0", 25000}, Step{"500", 1000},
                             Step{"8000", 8000}}) {
        SCOPED_TRACE(step.max_rate);
        engine::set_cvar(server.cvars, "sv_maxRate", step.max_rate);
        EXPECT_EQ(client_rate_cod1(server, slot_conn, slot), step.rate);
        EXPECT_EQ(client_rate_cod1(server, slot_conn, slot), step.rate);
    }
}

TEST(MessageTiming, NextMessageTime) {
    ServerStateCod1 server = server_cod1();
    server.server_time = 10000;
    engine::ClientConn slot_conn;
    engine::ClientNet slot_net;
    ClientSlotCod1 slot = init_client_slot_cod1(slot_conn, slot_net, testing::PUBLIC_CLIENT, 1, 2, "\\rate\\5000", {});
    slot_conn.state = CS_ACTIVE;
    // At most 1500 bytes of a message are counted, and 48 are added: 1548000 / 5000 is 309 ms, so
    // the next message is due at 10309. That is longer than the snapshot interval of 50 ms, hence
    // `rate_delayed`.
    apply_message_timing_cod1(server, slot_conn, slot_net, slot, 2000);
    EXPECT_TRUE(slot_net.rate_delayed);
    EXPECT_EQ(slot_net.next_snapshot_time, 10000 + (1500 * 1000 + 48000) / 5000);
    // A client that is not active gets its next message a full second later, 11000, although 100
    // bytes at this rate would need only 29 ms. The rate is not what holds it back, so the flag is
    // cleared.
    slot_conn.state = CS_PRIMED;
    apply_message_timing_cod1(server, slot_conn, slot_net, slot, 100);
    EXPECT_FALSE(slot_net.rate_delayed);
    EXPECT_EQ(slot_net.next_snapshot_time, 11000);
}

TEST(SendGamestate, PrimesTheSlotAndWarnsPastRetailsLimit) {
    struct Case {
        std::int32_t protocol;
        bool warned;
    };
    for (const Case& c : {Case{6, true}, Case{22, false}}) {
        SCOPED_TRACE(c.protocol);
        brov::testing::LogCapture log("slots_gamestate.log", "info");
        ServerStateCod1 server = server_cod1(8, c.protocol);
        // Three strings of 6600 bytes make 19800, past the limit of 16384 but below the 32768 of
        // protocol 22. They are written straight into the table, so no "d" commands are queued for
        // them.
        for (std::size_t i = 40; i < 43; ++i) server.configstrings.table.at(i) = std::string(6600, 'g');
        place_client(server, 0, testing::PUBLIC_CLIENT, "a", CS_CONNECTED);
        engine::ClientConn& slot_conn = server.engine.clients[0];
        ASSERT_EQ(queue_server_command_cod1(slot_conn, server.table.slots[0], "d 1 x"), QueueOutcome::Queued);
        send_gamestate_cod1(server, 0);
        EXPECT_EQ(slot_conn.state, CS_PRIMED);
        // The gamestate takes the first number of a fresh channel, 1. The command queued before it
        // travels in the same message and so counts as sent. The message is too large for one
        // datagram: the first fragment leaves now and the rest wait in `pending_fragments`.
        EXPECT_EQ(server.table.slots[0].gamestate_message, 1);
        EXPECT_EQ(server.table.slots[0].ring.last_sent, 1);
        EXPECT_EQ(server.outgoing.size(), 1u);
        EXPECT_FALSE(server.table.slots[0].pending_fragments.empty());
        const std::string text = log.text();
        EXPECT_NE(text.find("client 0: gamestate, "), std::string::npos);
        EXPECT_EQ(text.find("past retail's 16384") != std::string::npos, c.warned);
        EXPECT_EQ(text.find("past retail's 32768"), std::string::npos);
    }
}

TEST(FinalMessage, TwiceToEveryHumanClientWithItsSnapshot) {
    ServerStateCod1 server = server_cod1();
    testing::RecordingSlotGame& game = install_recording_game(server);
    place_client(server, 1);
    place_client(server, 3, testing::v4(203, 0, 113, 9));
    server.engine.clients[3].bot = true;
    final_message_cod1(server, "EXE_SERVERQUIT");
    // The messages are prepared once for both rounds, and then each round queues its two commands
    // before it sends the snapshot that carries them. The bot in slot 3 gets neither commands nor
    // a snapshot.
    EXPECT_EQ(game.calls, (std::vector<std::string>{"prepare", "snapshot 1", "snapshot 1"}));
    EXPECT_EQ(queued_commands(server.table.slots[1]),
              (std::vector<std::string>{"e \"EXE_SERVERQUIT\"", "w", "e \"EXE_SERVERQUIT\"", "w"}));
    EXPECT_TRUE(queued_commands(server.table.slots[3]).empty());
}

TEST(ConfigstringSend, SingleIndexGoesToClientsPastConnected) {
    ServerStateCod1 server = server_cod1();
    place_client(server, 0);
    place_client(server, 1, testing::v4(203, 0, 113, 9), "b", CS_CONNECTED);
    // Of the three calls only the first sends anything: the second repeats the text already set,
    // and index 1 belongs to the info builders. The client in slot 1 is only connected and gets
    // the strings with its gamestate later.
    set_configstring_cod1(server, 40, "model");
    set_configstring_cod1(server, 40, "model");
    set_configstring_cod1(server, 1, "systeminfo");
    EXPECT_EQ(queued_commands(server.table.slots[0]), std::vector<std::string>{"d 40 model"});
    EXPECT_TRUE(queued_commands(server.table.slots[1]).empty());
}

TEST(ConfigstringSend, BatchFollowsTheGamesOrderAndSendsTheShortSysteminfo) {
    ServerStateCod1 server = server_cod1();
    place_client(server, 0);
    server.configstrings.table.at(50) = "fifty";
    server.configstrings.table.at(41) = "forty-one";
    server.configstrings.table.at(60) = "sixty";
    server.configstrings.table.at(1) = "full";
    server.info.systeminfo_cache.emplace();
    server.info.systeminfo_cache->text = "full";
    server.info.systeminfo_cache->short_text = "short";
    // Index 60 appears twice and its last place counts, so 41 comes first, then 60 and 50. Index 1
    // changed too but is missing from the order, and goes last.
    const std::vector<std::uint64_t> order = {60, 41, 60, 50};
    send_configstring_changes_cod1(server, order);
    EXPECT_EQ(queued_commands(server.table.slots[0]),
              (std::vector<std::string>{"d 41 forty-one", "d 60 sixty", "d 50 fifty", "d 1 short"}));
    // The sent table keeps the full systeminfo although the client was sent the short one. Were
    // the short text stored, index 1 would differ at every call and be sent again; the second call
    // below sends nothing.
    EXPECT_EQ(server.configstrings_copy.table, server.configstrings.table);
    send_configstring_changes_cod1(server, order);
    EXPECT_EQ(queued_commands(server.table.slots[0]).size(), 4u);
}

TEST(SlotResets, ForARestartAndANewLevel) {
    engine::ClientConn slot_conn;
    engine::ClientNet slot_net;
    ClientSlotCod1 slot = init_client_slot_cod1(slot_conn, slot_net, testing::PUBLIC_CLIENT, 1, 2, "", {});
    slot_conn.state = CS_ACTIVE;
    slot.player.emplace();
    slot_net.gamestate_message = 9;
    slot.command_time = {4, 5};
    slot.usercmds.push_back({});
    push_client_request_cod1(slot, 3, ClientRequestCod1{});
    // A restart clears the player and the input waiting for it but keeps the connection state, so
    // the client stays in the game. A new level takes the client back to connected, with no
    // gamestate sent and both command times at 0.
    reset_slot_for_restart_cod1(slot);
    EXPECT_FALSE(slot.player.has_value());
    EXPECT_TRUE(slot.usercmds.empty());
    EXPECT_TRUE(slot.requests.empty());
    EXPECT_EQ(slot_conn.state, CS_ACTIVE);
    reset_slot_for_level_cod1(slot_conn, slot_net, slot);
    EXPECT_EQ(slot_conn.state, CS_CONNECTED);
    EXPECT_EQ(slot_net.gamestate_message, -1);
    EXPECT_EQ(slot.command_time, (std::array<std::int32_t, 2>{0, 0}));
}

TEST(ClientRequests, AtMost64AreQueued) {
    engine::ClientConn slot_conn;
    engine::ClientNet slot_net;
    ClientSlotCod1 slot = init_client_slot_cod1(slot_conn, slot_net, testing::PUBLIC_CLIENT, 1, 2, "", {});
    ClientRequestCod1 answer;
    answer.kind = ClientRequestCod1::Kind::MenuResponse;
    // Seventy requests are pushed and numbered from 0. The last one kept is number 63, so a full
    // queue turns away the newcomers and does not push out the oldest. Kills would not do here,
    // since only one may wait.
    for (std::uint64_t i = 0; i < 70; ++i) push_client_request_cod1(slot, i, answer);
    ASSERT_EQ(slot.requests.size(), 64u);
    EXPECT_EQ(slot.requests.back().packet_count, 63u);
}

TEST(ClientRequests, ASecondKillWaitsForTheFirst) {
    engine::ClientConn slot_conn;
    engine::ClientNet slot_net;
    ClientSlotCod1 slot = init_client_slot_cod1(slot_conn, slot_net, testing::PUBLIC_CLIENT, 1, 2, "", {});
    ClientRequestCod1 kill;
    kill.kind = ClientRequestCod1::Kind::Kill;
    ClientRequestCod1 seat;
    seat.kind = ClientRequestCod1::Kind::VehicleSeat;
    push_client_request_cod1(slot, 1, kill);
    push_client_request_cod1(slot, 2, seat);
    // The queued kill blocks this one even though a seat request stands between them. Once the
    // first kill is taken from the front, another is accepted and goes behind the seat request.
    push_client_request_cod1(slot, 3, kill);
    ASSERT_EQ(slot.requests.size(), 2u);
    EXPECT_EQ(slot.requests[1].request.kind, ClientRequestCod1::Kind::VehicleSeat);
    slot.requests.pop_front();
    push_client_request_cod1(slot, 4, kill);
    ASSERT_EQ(slot.requests.size(), 2u);
    EXPECT_EQ(slot.requests.back().packet_count, 4u);
}

TEST(CvarStringOr, ServerListWithoutALevelAndTheStoreWithOne) {
    ServerStateCod1 server = server_cod1();
    server.info.server_cvars.emplace_back("sv_timeout", "30");
    EXPECT_EQ(cvar_string_or(server, "sv_timeout", "240"), "30");
    // The server's own list matches names exactly, so the other spelling misses the entry of 30
    // and the caller's fallback comes back.
    EXPECT_EQ(cvar_string_or(server, "SV_TIMEOUT", "240"), "240");
    EXPECT_EQ(cvar_string_or(server, "sv_minPing", "0"), "0");
    server.no_level = false;
    // With a level the store is asked in any case of letters. The 240 is the store's own value,
    // neither the fallback 1 nor the 30 of the server's list, which is no longer consulted.
    EXPECT_EQ(cvar_string_or(server, "SV_TIMEOUT", "1"), "240");
    // A cvar the level's store lacks reads as the caller's fallback, as it
    // does without a level.
    EXPECT_EQ(cvar_string_or(server, "no_such_cvar", "1"), "1");
    EXPECT_EQ(cvar_string_or(server, "no_such_cvar", ""), "");
}

TEST(InitClientSlot, TheChannelOfANewClient) {
    engine::ClientConn slot_conn;
    engine::ClientNet slot_net;
    // The ping of 999 and the delta message of -1 stand for nothing measured and nothing
    // acknowledged yet, so neither can be mistaken for a real value. The second client has no
    // userinfo at all and still gets a name.
    const ClientSlotCod1 slot = init_client_slot_cod1(slot_conn, slot_net, testing::PUBLIC_CLIENT, 513, -9,
                                                      "\\name\\Bob\\rate\\5000", testing::at_ms(40));
    EXPECT_EQ(slot.name, "Bob");
    EXPECT_EQ(slot_net.chan.incoming_sequence, 0);
    EXPECT_EQ(slot_net.chan.outgoing_sequence, 1);
    EXPECT_EQ(slot_net.chan.qport, 513);
    EXPECT_EQ(slot_net.ring.size(), 64);
    for (std::uint8_t kind : slot_net.ring.keep) EXPECT_EQ(kind, 0);
    EXPECT_EQ(slot_conn.ping, 999u);
    EXPECT_EQ(slot_net.delta_message, -1);
    EXPECT_EQ(slot_conn.connect_arrival, testing::at_ms(40));
    engine::ClientConn unnamed_conn;
    engine::ClientNet unnamed_net;
    EXPECT_EQ(init_client_slot_cod1(unnamed_conn, unnamed_net, testing::PUBLIC_CLIENT, 1, 2, "", {}).name,
              "UnnamedPlayer");
}

}  // namespace
}  // namespace brov::hosts::cod1
