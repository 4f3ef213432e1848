/*
 * Checks the landing step at two levels: the time and kill credit functions directly, and the host
 * templates through RecordedFrame, whose tick runs a frame against a recording host. A test sets
 * up slots, teams and driver memory, ticks, then compares what the host received and what the bot
 * records hold. KillFrame extends that set-up with a death one bot can be credited for.
 */
#include "bots/land.h"

#include <gtest/gtest.h>

#include "bots/driver_testing.h"

namespace brov::bots {
namespace {

using testing::RecordedFrame;

TEST(BotMoveServerTimes, MultiCommandMovesSpreadOverTheLast50Ms) {
    struct Case {
        std::int32_t level_time;
        bool multi;
        std::vector<std::int32_t> times;
    };
    // The four multi cases step through all four counts. At 1150 the quotient is 1100 / 50 = 22,
    // and 22 mod 4 = 2 picks three commands, 50 · k / 3 after 1100: 16, 33 and 50.
    const Case cases[] = {
        {1000, true, {958, 966, 975, 983, 991, 1000}},
        {1050, true, {1010, 1020, 1030, 1040, 1050}},
        {1100, true, {1062, 1075, 1087, 1100}},
        {1150, true, {1116, 1133, 1150}},
        {1000, false, {1000}},
        {1050, false, {1050}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level_time) + (c.multi ? " multi" : " single"));
        EXPECT_EQ(bot_move_server_times(c.level_time, c.multi), c.times);
    }
}

TEST(LandBotMoves, AMultiCommandMoveReachesTheHostAsItsCopies) {
    RecordedFrame f;
    f.add_present_bot(2).think_counter = 4;
    // The server time of 0 must not survive: each copy gets its own time, while the other two
    // fields arrive unchanged.
    f.brain.usercmd = testing::TestUserCmd{0, 127, 1};
    f.tick();
    ASSERT_EQ(f.host.user_moves.size(), 1u);
    const std::vector<testing::TestUserCmd>& cmds = f.host.user_moves[0].second;
    ASSERT_EQ(cmds.size(), 6u);
    EXPECT_EQ(cmds.front(), (testing::TestUserCmd{958, 127, 1}));
    EXPECT_EQ(cmds.back(), (testing::TestUserCmd{1000, 127, 1}));
    EXPECT_EQ(f.host.memory.frame_counter, 1u);
}

TEST(LandBotMoves, AFallingBotWithTheMovementFlagMovesInSeveralSteps) {
    struct Case {
        bool flag_b10;
        bool on_ground;
        std::size_t usercmds;
    };
    // Only the flag together with being off the ground makes a multi command move. The other two
    // rows each take one of those conditions away and fall back to a single usercmd.
    const Case cases[] = {{true, false, 6}, {true, true, 1}, {false, false, 1}};
    for (const Case& c : cases) {
        // The trace number packs both inputs, so the rows print as 2, 3 and 0.
        SCOPED_TRACE(c.flag_b10 * 2 + c.on_ground);
        RecordedFrame f;
        f.add_present_bot(2);
        f.host.surveys[2].self.flag_b10 = c.flag_b10;
        f.host.surveys[2].self.on_ground = c.on_ground;
        f.tick();
        ASSERT_EQ(f.host.user_moves.size(), 1u);
        EXPECT_EQ(f.host.user_moves[0].second.size(), c.usercmds);
    }
}

TEST(LandBotCommands, ANewRecordsCommandsCarrySequenceOneThenTwo) {
    RecordedFrame f;
    f.add_present_bot(2);
    f.host.input_commands[2] = {"mr 5 3 close", "mr 5 4 axis"};
    f.host.input_commands[6] = {"mr 5 3 close"};
    f.host.bots[6];
    // Queued commands are appended behind the frame's own, which is why "prevvehslot" gets
    // sequence 3. Slot 7 has no record, so its "kill" is dropped without using up a number.
    f.host.memory.queued_bot_commands = {{7, "kill"}, {2, "prevvehslot"}};
    f.host.bots.erase(6);  // the record went before the commands ran
    f.tick();
    using Command = std::tuple<std::uint64_t, std::uint32_t, std::string>;
    EXPECT_EQ(f.host.client_commands, (std::vector<Command>{{2, 1, "mr 5 3 close"}, {2, 2, "mr 5 4 axis"},
                                                           {2, 3, "prevvehslot"}}));
    // The counter holds the next number to hand out: it starts at 1 and three commands were sent.
    EXPECT_EQ(f.host.bots.at(2).command_seq, 4u);
    EXPECT_TRUE(f.host.memory.queued_bot_commands.empty());
}

TEST(LandBotCommands, TheThinkStepsRequestsBecomeCommands) {
    RecordedFrame f;
    f.add_present_bot(2);
    // Both requests are raised in one think step, which pins their order: the kill goes out ahead
    // of the seat change. The tick must also clear them, or the same commands would be sent again.
    f.brain.on_think = [](BotRecord& record) {
        record.kill_request = 1;
        record.seat_change_request = 1;
    };
    f.tick();
    using Command = std::tuple<std::uint64_t, std::uint32_t, std::string>;
    EXPECT_EQ(f.host.client_commands, (std::vector<Command>{{2, 1, "kill"}, {2, 2, "prevvehslot"}}));
    EXPECT_EQ(f.host.bots.at(2).kill_request, 0);
    EXPECT_EQ(f.host.bots.at(2).seat_change_request, 0);
}

TEST(LandBotCommands, UserinfoResetsTheLifeAndAppliesOnlyForARecord) {
    RecordedFrame f;
    // Both fields start at values the life reset has to change, so a skipped reset shows up below.
    f.add_present_bot(2).life_text = "team_select";
    f.host.bots.at(2).just_spawned = 0;
    f.host.input_answers[2] = BotInputAnswer::ApplyUserinfo;
    f.tick();
    EXPECT_EQ(f.host.userinfo_applied, (std::vector<std::uint64_t>{2}));
    EXPECT_TRUE(f.host.bots.at(2).life_text.empty());
    EXPECT_EQ(f.host.bots.at(2).just_spawned, 1);
}

TEST(KillCredit, ABotOfTheOtherTeamAsksForStatementThree) {
    std::map<std::uint64_t, BotRecord> bots;
    bots[1];
    // Slot 1, the only bot, shares team 1 with slot 3, while slots 0 and 2 are on team 2.
    const std::vector<std::int32_t> teams = {2, 1, 2, 1};
    struct Case {
        const char* name;
        std::optional<LastAttack> attack;
        std::uint64_t victim;
        bool credited;
    };
    // With now at 2000, an attack at 1001 is 999 ms old and counts, one at 1000 is just too old.
    // Attacker 2 is on the other team from victim 3, so only its missing bot record can refuse it.
    // Victim 9 lies outside the table and attacker 1 inside, which never makes teammates.
    const Case cases[] = {
        {"999 ms after the attack", LastAttack{1, 1001}, 0, true},
        {"1000 ms after the attack", LastAttack{1, 1000}, 0, false},
        {"a teammate bot", LastAttack{1, 1500}, 3, false},
        {"an attacker that is no bot", LastAttack{2, 1500}, 3, false},
        {"no attacker", std::nullopt, 0, false},
        {"a victim beyond the team table", LastAttack{1, 1500}, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QuickChatRequest> request = kill_credit(bots, teams, c.victim, c.attack, 2000);
        ASSERT_EQ(request.has_value(), c.credited);
        if (request) {
            EXPECT_EQ(*request, (QuickChatRequest{1, 3}));
        }
    }
    EXPECT_TRUE(same_team(teams, 8, 9));
    EXPECT_FALSE(same_team(teams, 0, 9));
}

// The statement state whose first draw passes a 40 % chance and whose
// second picks the type's only statement.
std::uint64_t passing_statement_state() {
    std::uint64_t state = 7;
    for (;;) {
        std::uint64_t x = state;
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        // What is returned is the state before the step, so that whoever draws from it next makes
        // the passing draw itself.
        if (((x * 0x2545F4914F6CDD1DULL) >> 33) % 100 < 40) return state;
        state = x;
    }
}

// A bot of team 2 in slot 1 killing the player of slot 0, on team 1, whose
// flag was active in the last frame.
struct KillFrame : RecordedFrame {
    KillFrame() {
        add_present_bot(1);
        host.teams = {1, 2, 0, 0, 0, 0, 0, 0};
        host.in_use[0] = true;
        host.views[0] = PlayerView{{}, {}, false, true, false};
        host.views[1] = PlayerView{{}, {}, true, true, false};
        // Slot 0 was active and its view is now dead, so it counts as having left play. The list
        // is shorter than the slot count; slots past its end are not compared.
        host.memory.active_flags = {1, 1};
        host.menus["quickstatements"] = 9;
        host.statements.rng = passing_statement_state();
    }
};

TEST(LandBotCommands, AKillLandsTheKillersQuickStatement) {
    KillFrame f;
    // Slot 1 attacked at time 1 and the frame runs at 1000, so the attack is 999 ms old, the last
    // age that still earns credit.
    f.host.attacks[0] = LastAttack{1, 1};
    f.tick();
    using Command = std::tuple<std::uint64_t, std::uint32_t, std::string>;
    // The text carries server id 5, menu index 9 and the chosen response 2.
    EXPECT_EQ(f.host.client_commands, (std::vector<Command>{{1, 1, "mr 5 9 2"}}));
    // The new flags replace the old ones, so the same death is not credited again next frame.
    EXPECT_EQ(f.host.memory.active_flags, (std::vector<std::uint8_t>{0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(f.host.statements.team_times.at(2), 1000);
}

TEST(LandBotCommands, AQuickChatRequestIsDroppedBeforeTheGate) {
    struct Case {
        const char* name;
        bool bot_alive;
        bool menu;
    };
    const Case cases[] = {{"a dead bot", false, true}, {"an unregistered menu", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KillFrame f;
        f.host.attacks[0] = LastAttack{1, 1};
        f.host.views[1].alive = c.bot_alive;
        if (!c.menu) f.host.menus.clear();
        // Both cases must be turned away before a statement is drawn. An unchanged random state
        // proves that, where an empty command list alone could also come from a failed chance.
        const std::uint64_t state = f.host.statements.rng;
        f.tick();
        EXPECT_TRUE(f.host.client_commands.empty());
        EXPECT_EQ(f.host.statements.rng, state);
    }
}

TEST(LandBotCommands, ThinkChoicesUseTheirMenu) {
    RecordedFrame f;
    f.add_present_bot(1);
    f.host.teams[1] = 2;
    f.host.views[1] = PlayerView{{}, {}, true, true, false};
    // Only the menu for choice 0 is registered, so a lookup of "quickstatements" would find
    // nothing and send no command.
    f.host.menus["quickcommands"] = 4;
    f.host.statements.rng = passing_statement_state();
    f.brain.on_think = [](BotRecord& record) { record.quick_chat_choice = 0; };
    f.tick();
    ASSERT_EQ(f.host.client_commands.size(), 1u);
    // The response number is left open; the menu index 4 is what matters here.
    EXPECT_TRUE(std::get<2>(f.host.client_commands[0]).starts_with("mr 5 4 "));
    EXPECT_EQ(f.host.bots.at(1).quick_chat_choice, 255);
}

TEST(LandBotCommands, RecordsOfFreeSlotsArePurged) {
    RecordedFrame f;
    f.add_present_bot(1);
    // Indexing creates the entries. Slots 5 and 6 have records but no client, and they sit in
    // different maps, so the stale keys must be gathered from more than one. Slot 1 is present and
    // keeps its entry.
    f.host.memory.sight_cache[5];
    f.host.memory.route_map[6];
    f.host.memory.spot_memory[1];
    f.tick();
    EXPECT_EQ(f.host.purged, (std::vector<std::uint64_t>{5, 6}));
    EXPECT_TRUE(f.host.memory.spot_memory.contains(1));
}

TEST(LandBotMoves, EveryBotInUseIsAcknowledged) {
    RecordedFrame f;
    f.add_present_bot(1);
    f.add_present_bot(3);
    // Slot 5 has a bare record and is in use, slot 6 a record only. The acknowledgement depends on
    // the slot being in use, not on the bot having moved.
    f.host.bots[5];
    f.host.in_use[5] = true;
    f.host.bots[6];
    f.tick();
    EXPECT_EQ(f.host.acknowledged, (std::vector<std::uint64_t>{1, 3, 5}));
}

}  // namespace
}  // namespace brov::bots
