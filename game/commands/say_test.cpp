/*
 * Runs the chat functions against a fixture host whose clients have a name, team and session
 * state, then reads back what is left in `host->outgoing`. `say_chat` leaves its commands on the
 * queue, so tests that call it repeatedly clear that queue in between, while `client_say_command`
 * returns them. The game log is left to grow, so its last entry is the one to check. The expected
 * texts pin exact bytes per game, and the slots show who hears whom.
 */
#include "game/commands/say.h"

#include <gtest/gtest.h>

#include "game/commands/commands_testing.h"

namespace brov::game::commands {
namespace {

using testing::CommandFixture;

std::vector<std::uint8_t> slots(const ServerCommandQueue& q) {
    std::vector<std::uint8_t> out;
    for (const QueuedServerCommand& c : q) out.push_back(c.slot);
    return out;
}

TEST(Say, Cod11LineAndShortLogLine) {
    CommandFixture f(RULES_COD1_1_1);
    f.add_client(0, "Bob", "allies");
    f.add_client(1, "Ann", "axis");
    f.table().set_clock(4500);
    const ServerCommandQueue out = client_say_command(*f.host, f.ctx, 0, false, 0, ChatMode::Say, "hi");
    ASSERT_EQ(out.size(), 2u);
    // The literal is split before `Bob` because a hex escape takes in the hex digits that follow
    // it: written in one piece, `\x15B` would be read as a single character.
    EXPECT_EQ(out[0].text, "h \"\x15\x15" "Bob^7: ^7hi\"");
    EXPECT_TRUE(out[0].one_client);
    EXPECT_EQ(slots(out), (std::vector<std::uint8_t>{0, 1}));
    ASSERT_EQ(f.host->outgoing.game_log.size(), 1u);
    // This game's line has neither GUID nor client number, unlike the `say;0;3;Bob;hi` form of the
    // next test. The clock value 4500 travels in `time` and is not part of the text.
    EXPECT_EQ(f.host->outgoing.game_log[0].text, "say: Bob: hi\n");
    EXPECT_EQ(f.host->outgoing.game_log[0].time, 4500);
}

TEST(Say, Cod2LogLineAndTheTeamAndSquadModes) {
    CommandFixture f(RULES_COD2);
    f.add_client(3, "Bob", "allies");
    f.add_client(4, "Al", "allies");
    f.add_client(5, "Ax", "axis");
    f.add_client(6, "Spec", "spectator", "spectator");
    f.add_client(7, "Spec2", "spectator", "spectator");

    say_chat(*f.host, f.ctx, 3, false, 0, ChatMode::Say, "hi");
    EXPECT_EQ(f.host->outgoing.game_log.back().text, "say;0;3;Bob;hi\n");
    f.host->outgoing.commands.clear();

    say_chat(*f.host, f.ctx, 3, false, 0, ChatMode::SayTeam, "go");
    EXPECT_EQ(f.host->outgoing.game_log.back().text, "sayteam;0;3;Bob;go\n");
    // The sender hears its own message; the axis player and both spectators are left out.
    EXPECT_EQ(slots(f.host->outgoing.commands), (std::vector<std::uint8_t>{3, 4}));
    EXPECT_EQ(f.host->outgoing.commands[0].text,
              "i \"\x15\x15(\x14GAME_ALLIES\x15)Bob^7: ^5go\"");
    f.host->outgoing.commands.clear();

    // A spectator's sayteam is a say to everyone.
    say_chat(*f.host, f.ctx, 6, false, 0, ChatMode::SayTeam, "x");
    // The log word follows the mode that was applied, so it reads `say`, and the command sent is
    // `h`, not the `i` of team chat.
    EXPECT_EQ(f.host->outgoing.game_log.back().text, "say;0;6;Spec;x\n");
    // A spectator is not alive: only the other spectators hear it.
    EXPECT_EQ(slots(f.host->outgoing.commands), (std::vector<std::uint8_t>{6, 7}));
    EXPECT_EQ(f.host->outgoing.commands[0].text.substr(0, 2), "h ");
    f.host->outgoing.commands.clear();

    // Without a squad saysquad is sayteam, a spectator's included: the word
    // GAME_ALLIES and the other spectators.
    say_chat(*f.host, f.ctx, 6, false, 0, ChatMode::SaySquad, "y");
    EXPECT_EQ(f.host->outgoing.game_log.back().text, "sayteam;0;6;Spec;y\n");
    EXPECT_EQ(slots(f.host->outgoing.commands), (std::vector<std::uint8_t>{6, 7}));
    EXPECT_EQ(f.host->outgoing.commands[0].text,
              "i \"\x15\x15(\x14GAME_SPECTATOR\x15)(\x14GAME_ALLIES\x15)Spec^7: ^5y\"");
}

TEST(Say, Cod4ColoursBySideAndGuidInTheLog) {
    CommandFixture f(RULES_COD4);
    // Client 1 alone has a GUID here. It fills the second field of the log line, where the CoD2
    // line shows 0.
    f.host->server.cod4_guid = [](std::uint32_t c) { return c == 1 ? std::string("abc123") : std::string(); };
    f.add_client(1, "Bob", "allies");
    f.add_client(2, "Al", "allies");
    f.add_client(3, "Ax", "axis");
    say_chat(*f.host, f.ctx, 1, false, 0, ChatMode::Say, "hi");
    ASSERT_EQ(f.host->outgoing.commands.size(), 3u);
    // The text is made per recipient: 1 and 2 are on the sender's side and get `^8` before the
    // name, 3 is on the other side and gets `^9`.
    EXPECT_EQ(f.host->outgoing.commands[0].text, "h \"\x15\x15^8Bob^7: ^7hi\"");
    EXPECT_EQ(f.host->outgoing.commands[1].text, "h \"\x15\x15^8Bob^7: ^7hi\"");
    EXPECT_EQ(f.host->outgoing.commands[2].text, "h \"\x15\x15^9Bob^7: ^7hi\"");
    EXPECT_EQ(f.host->outgoing.game_log.back().text, "say;abc123;1;Bob;hi\n");
}

TEST(Say, DeadCod15PlayerTalksToTheDeadOnly) {
    CommandFixture f(RULES_COD1_1_5);
    f.cvar("g_deadChat", "0");
    f.add_client(0, "Bob", "axis", "dead");
    f.add_client(1, "Alive", "axis", "playing");
    f.add_client(2, "Dead", "allies", "dead");
    f.add_client(3, "Spec", "spectator", "spectator");
    f.add_client(4, "Inter", "allies", "intermission");
    // At 200 bytes this is longer than CHAT_TEXT_BYTES, so the chat sent ends after 149, while the
    // log line checked below still holds the full 200.
    const std::string text(200, 'a');
    say_chat(*f.host, f.ctx, 0, false, 0, ChatMode::Say, text);
    EXPECT_EQ(slots(f.host->outgoing.commands), (std::vector<std::uint8_t>{0, 2, 3, 4}));
    EXPECT_EQ(f.host->outgoing.commands[0].text,
              "h \"\x15\x15^9(\x14GAME_DEAD\x15)Bob^7: ^7" + std::string(149, 'a') + "\"");
    EXPECT_EQ(f.host->outgoing.game_log.back().text, "say;0;0;Bob;" + text + "\n");

    // With g_deadChat on, the living hear the dead too.
    f.host->outgoing.commands.clear();
    f.cvar("g_deadChat", "1");
    say_chat(*f.host, f.ctx, 0, false, 0, ChatMode::Say, "x");
    EXPECT_EQ(slots(f.host->outgoing.commands), (std::vector<std::uint8_t>{0, 1, 2, 3, 4}));
}

TEST(Say, CutKeepsWholeCharactersAndTellGoesToOneClientWithoutALogLine) {
    // The accented letter is the byte pair C3 A9 at offsets 2 and 3. A limit of 3 would split it,
    // so the cut moves back to 2; a limit of 4 keeps it whole.
    EXPECT_EQ(cut_at_char_boundary("ab\xC3\xA9", 3), "ab");
    EXPECT_EQ(cut_at_char_boundary("ab\xC3\xA9", 4), "ab\xC3\xA9");
    CommandFixture f(RULES_COD2);
    f.add_client(0, "Bob", "allies");
    f.add_client(1, "Ann", "axis");
    const ServerCommandQueue out = client_say_command(*f.host, f.ctx, 0, true, 1, ChatMode::Tell, "psst");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].slot, 1);
    EXPECT_EQ(out[0].text, "h \"\x15\x15[Bob]^7: ^3psst\"");
    EXPECT_TRUE(f.host->outgoing.game_log.empty());
}

TEST(Say, ClientSayCommandTakesOnlyItsOwnCommandsBack) {
    CommandFixture f(RULES_COD2);
    f.add_client(0, "Bob", "allies");
    f.add_client(1, "Ann", "axis");
    // Queued first so that the queue is not empty when the chat starts: the call has to take back
    // its own two commands and leave this one.
    gsc::vm::push_game_command(f.host->outgoing.commands, false, 0, "earlier");
    const ServerCommandQueue out = client_say_command(*f.host, f.ctx, 0, false, 0, ChatMode::Say, "hi");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_LT(out[0].sequence, out[1].sequence);
    ASSERT_EQ(f.host->outgoing.commands.size(), 1u);
    EXPECT_EQ(f.host->outgoing.commands[0].text, "earlier");
    // A recipient past the server's slot limit gets nothing.
    f.host->clients.slot_limit = 1;
    // With a limit of 1, slot 0 passes and slot 1 is skipped, hence one command.
    EXPECT_EQ(client_say_command(*f.host, f.ctx, 0, false, 0, ChatMode::Say, "hi").size(), 1u);
}

TEST(Say, ChatIdentityAndTeams) {
    CommandFixture f(RULES_COD2);
    f.add_client(0, "^1B\xC3\xA9o", "none");
    f.add_client(1, "X", "none");
    f.add_client(2, "S", "spectator", "spectator");
    f.add_client(3, "T", "spectator", "spectator");
    // The colour code `^1` and the two non-ASCII bytes are dropped, leaving `Bo`; the GUID is
    // empty because this is not CoD4.
    EXPECT_EQ(client_chat_identity(*f.host, 0), (std::pair<std::string, std::string>{"Bo", ""}));
    EXPECT_EQ(client_chat_identity(*f.host, 99).first, "");
    // Both teams read `none`: equal texts are not enough, the word must also be axis, allies or
    // spectator.
    EXPECT_FALSE(clients_on_same_team(*f.host, f.ctx, 0, 1));
    EXPECT_TRUE(clients_on_same_team(*f.host, f.ctx, 2, 3));
    EXPECT_TRUE(client_is_alive_state(*f.host, f.ctx, 0));
    EXPECT_FALSE(client_is_alive_state(*f.host, f.ctx, 2));
    EXPECT_TRUE(client_is_alive_state(*f.host, f.ctx, 40));
}

}  // namespace
}  // namespace brov::game::commands
