/*
 * Runs the client commands, the scoreboard text and the status score against a fake game and four
 * active clients. CommandWorld sends words through client_command_cod4; FakeGame answers from its
 * maps and logs what reaches it as one string per call. The tests then compare that log, the
 * captured log lines and the texts in the clients' reliable rings. Rings and the call log grow
 * through a test and are not cleared, so each expectation covers what the steps before it left
 * behind.
 */
#include "hosts/cod4/client_commands.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/clients_testing.h"
#include "engine/cvars.h"
#include "testing/log_capture.h"

namespace brov::hosts::cod4 {
namespace {

using brov::testing::LogCapture;
using engine::testing::ring_texts;

// Getters answer from the public fields without logging, while the action methods append to
// `calls`, so an empty `calls` proves that no action reached the game.
class FakeGame final : public Cod4CommandGame {
public:
    // Keyed by slot and field name. A missing key plays the part of an absent script field, which
    // the scoreboard prints as 0 for kills, assists and the icon.
    std::map<std::pair<std::size_t, std::string>, std::string> fields;
    std::map<std::size_t, ClientGameStateView> states;
    std::map<std::size_t, std::int32_t> pm_types;
    // Two different scores, so that swapping axis and allies would change the "b" line.
    std::array<std::int32_t, 2> teams{7, 9};
    engine::ConfigStrings cs{2442};
    // Above the four slots of the world, so this count hides nobody until a test lowers it.
    std::size_t clients = 64;
    std::vector<std::string> calls;
    // Returned by both say and callvote as a copy, so the same commands are delivered again on
    // every such call.
    ServerCommandQueue chat;
    std::optional<std::string> kill_reply;

    std::optional<std::string> read_entity_field(std::size_t slot, std::string_view name) const override {
        auto it = fields.find({slot, std::string(name)});
        if (it == fields.end()) return std::nullopt;
        return it->second;
    }
    std::size_t client_count() const override { return clients; }
    ClientGameStateView client_game_state(std::size_t slot) const override {
        auto it = states.find(slot);
        // A slot without an entry counts as free; a test has to call player() or set a state
        // before the scoreboard lists it.
        return it == states.end() ? ClientGameStateView{true, false} : it->second;
    }
    std::int32_t pm_type(std::size_t slot) const override {
        auto it = pm_types.find(slot);
        return it == pm_types.end() ? 0 : it->second;
    }
    std::array<std::int32_t, 2> team_scores() const override { return teams; }
    const engine::ConfigStrings& configstrings() const override { return cs; }
    ServerCommandQueue say(std::size_t slot, std::string_view message, bool team_only) override {
        calls.push_back(fmt::format("say {} {} [{}]", slot, team_only, message));
        return chat;
    }
    ServerCommandQueue callvote(std::size_t slot, std::span<const std::string> words) override {
        calls.push_back(fmt::format("vote {} {}", slot, words.size()));
        return chat;
    }
    std::optional<std::string> kill(std::size_t slot) override {
        calls.push_back(fmt::format("kill {}", slot));
        return kill_reply;
    }
    void client_command_to_script(std::size_t slot, const game::commands::MenuResponse& answer) override {
        // A menu index that is absent prints as -1, which keeps it apart from index 0.
        calls.push_back(fmt::format("mr {} [{}] [{}] {}", slot, answer.menu_index.value_or(-1), answer.menu_name,
                                    answer.response));
    }
    void set_view_pos(std::size_t slot, const std::array<float, 3>& p, const std::array<float, 3>& a) override {
        calls.push_back(fmt::format("pos {} {} {} {} {} {} {}", slot, p[0], p[1], p[2], a[0], a[1], a[2]));
    }

    // Replaces the whole state of the slot, so `flagged` must be set after this call, not before.
    void player(std::size_t slot, std::string score, std::string deaths, std::string team = "axis") {
        states[slot] = ClientGameStateView{false, false};
        fields[{slot, "score"}] = std::move(score);
        fields[{slot, "deaths"}] = std::move(deaths);
        fields[{slot, "sessionteam"}] = std::move(team);
    }
};

// Holds two game configstring tables: `game_cs` goes to the flush through the outbox, while
// `game.cs` is the one the scoreboard looks up icons in.
struct CommandWorld {
    engine::testing::ClientWorld w =
        engine::testing::client_world<GameKind::Cod4>(4, engine::ConnState::Active);
    engine::SentConfigstrings sent;
    ServerCommandQueue queue;
    engine::ConfigStrings game_cs{2442};
    FakeGame game;

    CommandWorld() {
        w.host.engine.version = &engine::GameTraits<GameKind::Cod4>::layout();
        sent.texts = w.host.configstrings.table;
        // Slots 0 to 3 get pings 40 to 43, so the ping column shows which slot a row was read
        // from.
        for (std::size_t i = 0; i < 4; ++i) w.host.engine.clients[i].ping = static_cast<std::int32_t>(40 + i);
    }
    // `args` is not built from `words`; a test of a command that reads the raw argument text has
    // to pass both.
    void run(std::size_t slot, std::vector<std::string> words, std::string_view args = {}) {
        client_command_cod4(w.host,
                            Cod4CommandOutput{w.table, sent, engine::GameOutbox{&game_cs, &queue, nullptr}},
                            &game, slot, words, args);
    }
};

// Slot 2 leads slot 1 because both score 10 and it has 3 deaths against 5. Slot 0 follows as a
// spectator despite its 20, and slot 3 is last as flagged despite its 50.
TEST(Cod4Commands, TheScoreboardSortsPlayersBeforeSpectatorsAndFlaggedLast) {
    CommandWorld c;
    engine::set_cvar(c.w.host.cvars, "g_gametype", "dm");
    engine::set_cvar(c.w.host.cvars, "scr_dm_scorelimit", "0");
    engine::set_cvar(c.w.host.cvars, "scr_dm_roundlimit", "4");
    c.game.player(0, "20", "0", "spectator");
    c.game.player(1, "10", "5");
    c.game.player(2, "10", "3");
    c.game.player(3, "50", "0");
    c.game.states[3].flagged = true;
    c.game.fields[{2, "kills"}] = "6";
    c.game.fields[{2, "assists"}] = "2";
    // The upper-case word shows that command names match without regard to case.
    c.run(1, {"SCORE"});
    // After "b" come 4 rows, the team scores 7 and 9, and limit 4 from the round limit. The first
    // row reads slot 2, score 10, ping 42, deaths 3, icon 0, kills 6, assists 2; the flagged slot
    // 3 shows ping -1.
    EXPECT_EQ(ring_texts(c.w.table.slots[1]),
              (std::vector<std::string>{"b 4 7 9 4 2 10 42 3 0 6 2 1 10 41 5 0 0 0 0 20 40 0 0 0 0 3 50 -1 0 0 0 0"}));
    EXPECT_TRUE(ring_texts(c.w.table.slots[0]).empty());
}

TEST(Cod4Commands, TheLimitFallsBackToTheRoundLimitAndMissingCvarsCountZero) {
    CommandWorld c;
    std::vector<PingEntry> pings = ping_list(c.w.host);
    // All four clients are connected, yet the game has no state for them, so they count as free
    // and no row appears.
    EXPECT_EQ(scoreboard_cod4(c.w.host, c.game, pings), "b 0 7 9 0");
    engine::set_cvar(c.w.host.cvars, "g_gametype", "war");
    engine::set_cvar(c.w.host.cvars, "scr_war_scorelimit", "150");
    engine::set_cvar(c.w.host.cvars, "scr_war_roundlimit", "4");
    EXPECT_EQ(scoreboard_cod4(c.w.host, c.game, pings), "b 0 7 9 150");
    // Out of use, beyond the game's clients, or free: not listed.
    c.game.player(0, "1", "0");
    // Slot 1 is taken out of use below and slot 2 falls outside a client count of 2, which leaves
    // slot 0 alone.
    c.game.player(1, "1", "0");
    c.game.player(2, "1", "0");
    c.w.host.engine.clients[1].in_use = false;
    c.game.clients = 2;
    // The list is a snapshot; without taking it again slot 1 would still be marked as in use.
    pings = ping_list(c.w.host);
    EXPECT_EQ(scoreboard_cod4(c.w.host, c.game, pings), "b 1 7 9 150 0 1 40 0 0 0 0");
}

TEST(Cod4Commands, StatusIconsArePositionsInTheirRange) {
    CommandWorld c;
    const engine::ConfigStringLayout& layout = engine::GameTraits<GameKind::Cod4>::layout();
    // Positions count from this index: the entry at `first` is 1 and the one at `first + 2` is 3,
    // empty entries between them included. The name stored just before it must not be found.
    std::uint32_t first = layout.kinds[static_cast<std::size_t>(engine::ConfigStringKind::StatusIcon)].first;
    c.game.cs.table[first] = "hud_status_dead";
    c.game.cs.table[first + 2] = "hud_status_connecting";
    c.game.cs.table[first - 1] = "outside";
    EXPECT_EQ(status_icon_position(c.game.cs, &layout, "hud_status_dead"), 1u);
    EXPECT_EQ(status_icon_position(c.game.cs, &layout, "hud_status_connecting"), 3u);
    EXPECT_EQ(status_icon_position(c.game.cs, &layout, "outside"), 0u);
    EXPECT_EQ(status_icon_position(c.game.cs, &layout, ""), 0u);
    EXPECT_EQ(status_icon_position(c.game.cs, &layout, "missing"), 0u);
    EXPECT_EQ(status_icon_position(c.game.cs, nullptr, "hud_status_dead"), 0u);
    c.game.player(0, "1", "0");
    c.game.fields[{0, "statusicon"}] = "hud_status_connecting";
    EXPECT_EQ(scoreboard_cod4(c.w.host, c.game, ping_list(c.w.host)), "b 1 7 9 0 0 1 40 0 3 0 0");
}

TEST(Cod4Commands, StatusScoresReadTheScoreFieldStrictly) {
    FakeGame game;
    // Covers a plus sign, trailing letters, leading white space and both sides of the upper limit:
    // 2147483647 still reads, one more gives 0.
    const std::pair<std::string, std::int32_t> cases[] = {
        {"-7", -7}, {"+5", 5}, {"12abc", 0}, {"2147483648", 0}, {"2147483647", 2147483647}, {"", 0}, {" 3", 0},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        game.fields[{1, "score"}] = text;
        EXPECT_EQ(client_score_cod4(&game, 1), expected);
    }
    EXPECT_EQ(client_score_cod4(&game, 2), 0);
    EXPECT_EQ(client_score_cod4(nullptr, 1), 0);
}

TEST(Cod4Commands, SetviewposNeedsCheatsAndThreeToFiveNumbers) {
    CommandWorld c;
    // The "not handled" line is looked for at debug level, so the capture has to let that level
    // through.
    LogCapture capture("cod4_cmds.log", "brov_server::cod4=debug");
    // Without cheats the command is logged like an unknown one and the game sees nothing.
    c.run(2, {"setviewpos", "1", "2", "3"});
    EXPECT_NE(capture.text().find("cod4: client 2: game command \"setviewpos\" not handled"), std::string::npos)
        << capture.text();
    EXPECT_TRUE(c.game.calls.empty());
    engine::set_cvar(c.w.host.cvars, "sv_cheats", "1");
    c.run(2, {"setviewpos", "1", "2", "3"});
    // Two numbers and, below, seven are refused without a call, so just two entries remain in the
    // log.
    c.run(2, {"setviewpos", "1", "2"});
    c.run(2, {"setviewpos", "1", "2", "3", "90", "45"});
    c.run(2, {"setviewpos", "1", "2", "3", "4", "5", "6", "7"});
    // The fourth number lands in the second angle and the fifth in the first: "90 45" arrives as
    // 45 90 0. Angles left out are 0.
    EXPECT_EQ(c.game.calls, (std::vector<std::string>{"pos 2 1 2 3 0 0 0", "pos 2 1 2 3 45 90 0"}));
}

TEST(Cod4Commands, OnlyScoreAndChatRunWhileCommandsAreIgnored) {
    CommandWorld c;
    c.game.pm_types[1] = PM_TYPE_COMMANDS_IGNORED;
    c.game.kill_reply = "f \"dead\"";
    LogCapture capture("cod4_ignored.log", "brov_server::cod4=debug");
    // The chat text is taken from the argument text with its leading blanks removed.
    c.run(1, {"say", "hi", "there"}, "  hi there");
    c.run(1, {"kill"});
    c.run(1, {"unknown"});
    EXPECT_EQ(c.game.calls, (std::vector<std::string>{"say 1 false [hi there]"}));
    // An ignored command is dropped before the unknown-command log line, so even "unknown" leaves
    // no trace.
    EXPECT_EQ(capture.text().find("not handled"), std::string::npos);
    c.game.pm_types[1] = 0;
    c.run(1, {"kill"});
    EXPECT_EQ(c.game.calls.back(), "kill 1");
    // A single entry proves that the earlier, ignored "kill" sent no reply.
    EXPECT_EQ(ring_texts(c.w.table.slots[1]), (std::vector<std::string>{"f \"dead\""}));
}

TEST(Cod4Commands, ChatAndVoteCommandsGoToOneClientOrEveryoneInTheGame) {
    CommandWorld c;
    // A client still connecting must be passed over by commands meant for everyone.
    c.w.host.engine.clients[3].state = engine::ConnState::Connecting;
    // The first entry is addressed to slot 2 alone. The second has the flag off, so its slot
    // number 0 has no meaning and it goes to all clients in the game, in queue order.
    c.game.chat = {QueuedServerCommand{0, true, 2, "h \"to two\""}, QueuedServerCommand{0, false, 0, "h \"all\""}};
    c.run(0, {"say_team", "x"}, "\xE3\x80\x80x");  // U+3000 before the text
    EXPECT_EQ(c.game.calls.back(), "say 0 true [x]");
    EXPECT_EQ(ring_texts(c.w.table.slots[2]), (std::vector<std::string>{"h \"to two\"", "h \"all\""}));
    EXPECT_EQ(ring_texts(c.w.table.slots[0]), (std::vector<std::string>{"h \"all\""}));
    EXPECT_TRUE(ring_texts(c.w.table.slots[3]).empty());
    c.run(1, {"callvote", "map", "mp_crash"});
    // The logged word counts include the command itself, hence 3 for the call above and 2 here.
    c.run(1, {"Vote", "yes"});
    EXPECT_EQ(c.game.calls[1], "vote 1 3");
    EXPECT_EQ(c.game.calls[2], "vote 1 2");
    c.w.host.engine.server_id = 77;
    // A menu answer against the running server id reaches the game; one of
    // an earlier level does not, and a malformed one reaches it as "bad".
    c.run(1, {"mr", "77", "2", "allies"}, "77 2 allies");
    EXPECT_EQ(c.game.calls.back(), "mr 1 [2] [] allies");
    // 40 is not taken as a menu index, so the word is handed on as the menu's name and the index
    // stays absent.
    c.run(1, {"mr", "77", "40", "allies"}, "77 40 allies");
    EXPECT_EQ(c.game.calls.back(), "mr 1 [-1] [40] allies");
    const std::size_t calls = c.game.calls.size();
    c.run(1, {"mr", "76", "2", "allies"}, "76 2 allies");
    EXPECT_EQ(c.game.calls.size(), calls);
    c.run(1, {"mr", "77", "2"}, "77 2");
    EXPECT_EQ(c.game.calls.back(), "mr 1 [-1] [] bad");
}

TEST(Cod4Commands, EveryHandledCommandFlushesTheGameQueues) {
    CommandWorld c;
    // Queued for slot 3 while slot 0 sends the command: the flush drains the whole queue, not just
    // the sender's part, and does so even for an unknown command.
    c.queue.push_back(QueuedServerCommand{next_game_command_sequence(), true, 3, "e \"queued\""});
    c.run(0, {"nothing"});
    EXPECT_EQ(ring_texts(c.w.table.slots[3]), (std::vector<std::string>{"e \"queued\""}));
    EXPECT_TRUE(c.queue.empty());
    // Without a game nothing runs and nothing is flushed.
    c.queue.push_back(QueuedServerCommand{next_game_command_sequence(), true, 3, "e \"later\""});
    // Called directly because run() always passes the fake game.
    client_command_cod4(
        c.w.host, Cod4CommandOutput{c.w.table, c.sent, engine::GameOutbox{&c.game_cs, &c.queue, nullptr}},
        nullptr, 0, std::vector<std::string>{"score"}, {});
    EXPECT_EQ(c.queue.size(), 1u);
}

}  // namespace
}  // namespace brov::hosts::cod4
