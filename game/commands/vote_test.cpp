/*
 * Checks the votes from the typed line to the queued console command, over fixtures for the
 * different games. Most tests call a vote through `dispatch_vote`, add answers with `vote_command`
 * and move the outcome on with `check_vote`, reading the record, the configstrings and the console
 * queue in between. Time stands still unless a test sets the level clock or passes a server time;
 * which of the two counts depends on the game. Some tests write the vote or complaint fields
 * directly to reach a state without playing up to it.
 */
#include "game/commands/vote.h"

#include <gtest/gtest.h>

#include "base/command_text.h"
#include "game/commands/commands_testing.h"

namespace brov::game::commands {
namespace {

using testing::CommandFixture;

// Splits the line as a client command would be split, so quoted arguments stay whole. The default
// time of 1000 matters only on games whose votes run on server time; the others read the level
// clock.
std::vector<CommandReply> callvote(CommandFixture& f, std::uint32_t client, std::string_view line,
                                   std::int32_t time = 1000) {
    const std::vector<std::string> tokens = tokenize_command_text(line);
    return dispatch_vote(*f.host, f.ctx, client, tokens, time);
}

CommandReply vote_reply(std::uint32_t client, std::string_view key) {
    return CommandReply{ReplyTo::Client, client, e_reply(key)};
}

// Removes one obstacle at a time, so each expected reply shows which check comes next. Client 0 is
// a spectator from the start, yet hears of that only when the earlier checks pass.
TEST(Vote, RefusalsInOrder) {
    CommandFixture f(RULES_COD4);
    f.add_client(0, "Bob", "spectator", "spectator");
    EXPECT_EQ(callvote(f, 0, "callvote map_restart"), (std::vector{vote_reply(0, "GAME_VOTINGNOTENABLED")}));
    f.cvar("g_allowVote", "1");
    EXPECT_EQ(callvote(f, 0, "callvote map_restart"),
              (std::vector{vote_reply(0, "GAME_VOTINGNOTENOUGHPLAYERS")}));
    // A second client lifts the player count. The spectator counts towards it too.
    f.add_client(1, "Ann", "axis");
    // Any nonzero deadline stands for a running vote, even one already past.
    f.host->votes.vote.deadline = 5;
    EXPECT_EQ(callvote(f, 0, "callvote map_restart"),
              (std::vector{vote_reply(0, "GAME_VOTEALREADYINPROGRESS")}));
    f.host->votes.vote.deadline = 0;
    EXPECT_EQ(callvote(f, 0, "callvote map_restart"),
              (std::vector{vote_reply(0, "GAME_NOSPECTATORCALLVOTE")}));
    EXPECT_EQ(callvote(f, 1, "callvote \"map;quit\""),
              (std::vector{vote_reply(1, "GAME_INVALIDVOTESTRING")}));
    // A control byte is refused by the same check as the semicolon.
    EXPECT_EQ(callvote(f, 1, "callvote map \"a\x01\""),
              (std::vector{vote_reply(1, "GAME_INVALIDVOTESTRING")}));
    // An unknown kind gets two replies: the refusal, then the list of kinds this game knows. CoD4
    // has no drawfriend vote, although the shared table names it.
    EXPECT_EQ(
        callvote(f, 1, "callvote drawfriend 1"),
        (std::vector{
            vote_reply(1, "GAME_INVALIDVOTESTRING"),
            CommandReply{ReplyTo::Client, 1,
                         "e \"GAME_VOTECOMMANDSARE\x15 map_restart, map_rotate, map <mapname>, "
                         "g_gametype <typename>, typemap <typename> <mapname>, kick <player>, "
                         "clientkick <clientnum>, tempBanUser <player>, tempBanClient <clientNum>\""}}));
    // On 1.5 each kind has its own allow cvar.
    CommandFixture g(RULES_COD1_1_5);
    g.add_client(0, "Bob", "axis");
    g.cvar("g_allowVote", "1");
    // `g_allowVote` alone is not enough here; the kind's own cvar has to be on as well. One client
    // is enough to call a vote on this game.
    EXPECT_EQ(callvote(g, 0, "callvote map_restart"), (std::vector{vote_reply(0, "GAME_VOTINGNOTENABLED")}));
    g.cvar("g_allowVoteMapRestart", "1");
    EXPECT_EQ(callvote(g, 0, "callvote MAP_RESTART").front().kind, ReplyTo::All);
    // The kind was matched without regard to case, but the command keeps the caller's spelling.
    EXPECT_EQ(g.host->votes.vote.vote_string, "MAP_RESTART");
}

// The gametype script and a map with this very name both exist in the fake files, so nothing but
// the semicolon check can refuse the request.
TEST(Vote, ASemicolonInTheThirdArgumentIsRefusedOnTheCod1FamilyToo) {
    CommandFixture f(RULES_COD1_1_5);
    f.add_client(0, "Bob", "axis");
    f.cvar("g_allowVote", "1");
    f.cvar("g_allowVoteTypeMap", "1");
    f.files.texts["maps/mp/gametypes/dm.gsc"] = "";
    f.files.maps.insert("mp_x; quit");
    EXPECT_EQ(callvote(f, 0, "callvote typemap dm \"mp_x; quit\""),
              (std::vector{vote_reply(0, "GAME_INVALIDVOTESTRING")}));
    EXPECT_EQ(f.host->votes.vote.deadline, 0);
    // Far beyond any deadline or waiting time, to show that the refused text left nothing behind
    // that could still run.
    check_vote(*f.host, f.ctx, 100000);
    EXPECT_TRUE(f.console.empty());
}

TEST(Vote, KickByNumberAndByName) {
    CommandFixture f(RULES_COD2);
    f.cvar("g_allowVote", "1");
    f.add_client(0, "Zed", "axis");
    f.add_client(3, "Bo\nb", "allies");
    f.add_client(5, "^2Bo\nb", "allies");
    // "00" reads as 0 but is not the exact text "0", so it must not hit client 0, who is in the
    // game.
    EXPECT_EQ(callvote(f, 3, "callvote clientkick 00"),
              (std::vector{vote_reply(3, "GAME_CLIENTNOTONSERVER")}));
    EXPECT_EQ(callvote(f, 3, "callvote clientkick -1"),
              (std::vector{vote_reply(3, "GAME_CLIENTNOTONSERVER")}));
    // In range, but nobody holds number 9.
    EXPECT_EQ(callvote(f, 3, "callvote clientkick 9"),
              (std::vector{vote_reply(3, "GAME_CLIENTNOTONSERVER")}));
    // The caller's name goes to everyone without its control characters.
    EXPECT_EQ(callvote(f, 3, "callvote clientkick 0"), (std::vector{CommandReply{ReplyTo::All, 3,
                                                                                 "e \"GAME_CALLEDAVOTE\x15"
                                                                                 "Bo b\""}}));
    EXPECT_EQ(f.host->votes.vote.vote_string, "clientkick \"0\"");
    // Clears the running vote; with its deadline still set, the next callvote would be refused.
    f.host->votes.vote = {};
    // Both names sanitize to "Bob": the higher number wins.
    callvote(f, 0, "callvote tempBanUser bob");
    EXPECT_EQ(f.host->votes.vote.vote_string, "tempBanClient \"5\"");
    // The name is shown with its colour code and with the newline turned into a space, while the
    // lookup compared the cleaned form.
    EXPECT_EQ(f.cs.table[16], "GAME_VOTE_KICK\x15(5)^2Bo b");
    f.host->votes.vote = {};
    callvote(f, 0, "callvote kick bob");
    // A kick by name resolves to the same client and text as the temporary ban.
    EXPECT_EQ(f.cs.table[16], "GAME_VOTE_KICK\x15(5)^2Bo b");
    f.host->votes.vote = {};
    callvote(f, 0, "callvote clientkick 3");
    EXPECT_EQ(f.cs.table[16], "GAME_VOTE_KICK\x15(3)Bo b");
}

TEST(Vote, MapVotesAndGametypes) {
    CommandFixture f(RULES_COD1_1_5);
    f.add_client(0, "Bob", "axis");
    f.cvar("g_allowVote", "1");
    f.cvar("g_allowVoteMap", "1");
    // CoD1 1.5 checks that the map exists, so a missing name is refused.
    EXPECT_EQ(callvote(f, 0, "callvote map"),
              (std::vector{CommandReply{ReplyTo::Client, 0, "e \"\x15the server doesn't have that map\""}}));
    CommandFixture g(RULES_COD4);
    g.add_client(0, "Bob", "axis");
    g.add_client(1, "Ann", "axis");
    g.cvar("g_allowVote", "1");
    g.cvar("sv_serverid", "77");
    // CoD4 votes run on the level clock, so this 2000 is what counts, not the 1000 that the helper
    // passes.
    g.table().set_clock(2000);
    EXPECT_EQ(callvote(g, 0, "callvote map").front().kind, ReplyTo::All);
    // No map check on CoD4: the empty name goes through and leaves a trailing space.
    EXPECT_EQ(g.host->votes.vote.vote_string, "map ");
    // The deadline, 2000 + 30000, followed by the server id.
    EXPECT_EQ(g.cs.table[13], "32000 77");
    EXPECT_EQ(g.cs.table[15], "1");
    EXPECT_EQ(g.cs.table[16], "0");

    // CoD4 knows gametypes from its list file; the others from the script.
    g.files.texts["maps/mp/gametypes/_gametypes.txt"] = "dm war\n";
    g.files.texts["maps/mp/gametypes/war.txt"] = "\"Team Deathmatch\" x";
    EXPECT_EQ(lookup_gametype(*g.host, "WAR"), "Team Deathmatch");
    // Listed but without a text file: known, with an empty display name.
    EXPECT_EQ(lookup_gametype(*g.host, "dm"), "");
    // Not in the list, hence unknown.
    EXPECT_EQ(lookup_gametype(*g.host, "sd"), std::nullopt);
    f.files.texts["maps/mp/gametypes/tdm.gsc"] = "";
    f.files.texts["maps/mp/gametypes/_tdm.gsc"] = "";
    EXPECT_EQ(lookup_gametype(*f.host, "TDM"), "");
    // The script file exists, so the leading underscore is the reason for the refusal.
    EXPECT_EQ(lookup_gametype(*f.host, "_tdm"), std::nullopt);
}

// Pins where each game's four vote entries start and how it writes the time. The level clock and
// the passed time are both 1000, so the deadline is 31000 whichever clock a game uses.
TEST(Vote, ConfigstringsOfEachGame) {
    struct Case {
        const RulesProfile* rules;
        std::uint64_t v;
        const char* time_text;
    };
    // The last text ends in 0 because `sv_serverid` is not set in this test.
    const Case cases[] = {
        {&RULES_COD1_1_1, 15, "31000"}, {&RULES_COD1_1_5, 15, "30000"}, {&RULES_UO, 16, "30000"},
        {&RULES_COD2, 15, "31000"},     {&RULES_COD4, 13, "31000 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        CommandFixture f(*c.rules);
        f.add_client(0, "Bob", "axis");
        f.add_client(1, "Ann", "axis");
        f.cvar("g_allowVote", "1");
        // Needed on games with a cvar per kind; the others ignore it.
        f.cvar("g_allowVoteMapRotate", "1");
        f.table().set_clock(1000);
        ASSERT_EQ(callvote(f, 0, "callvote map_rotate", 1000).size(), 1u);
        EXPECT_EQ(f.cs.table[c.v], c.time_text);
        EXPECT_EQ(f.cs.table[c.v + 1], "GAME_VOTE_NEXTMAP");
        EXPECT_EQ(f.cs.table[c.v + 2], "1");
        EXPECT_EQ(f.cs.table[c.v + 3], "0");
    }
}

// With 4 voters half is 2, so a vote passes at 3 yes votes and fails at 2 no votes.
TEST(Vote, Cod11TallyWithFourVoters) {
    CommandFixture f(RULES_COD1_1_1);
    f.cvar("g_allowVote", "1");
    for (std::uint32_t c = 0; c < 4; ++c) f.add_client(c, "p" + std::to_string(c), "axis");
    callvote(f, 0, "callvote map_restart");
    EXPECT_FALSE(check_vote(*f.host, f.ctx, 0).ended);
    vote_command(*f.host, f.ctx, 1, "yes");
    // Two yes votes, the caller's included, are exactly half and decide nothing.
    EXPECT_FALSE(check_vote(*f.host, f.ctx, 0).ended);
    vote_command(*f.host, f.ctx, 2, "y");
    const VoteCheck passed = check_vote(*f.host, f.ctx, 0);
    EXPECT_TRUE(passed.ended);
    EXPECT_EQ(passed.messages, (std::vector<std::string>{"e \"GAME_VOTEPASSED\""}));
    // Decided at level clock 0, so the command waits until 0 + 3000.
    EXPECT_EQ(f.host->votes.vote.execute_time, 3000);
    EXPECT_EQ(f.cs.table[15], "");
    // Runs after 3000 ms of level time (the clock of 1.1 votes).
    f.table().set_clock(3000);
    check_vote(*f.host, f.ctx, 0);
    // At 3000 sharp the command is still held, as the due time must have passed.
    EXPECT_TRUE(f.console.empty());
    f.table().set_clock(3001);
    check_vote(*f.host, f.ctx, 0);
    EXPECT_EQ(f.console, (platform::CommandQueue{"map_restart"}));

    // Two no votes fail at once.
    f.console.clear();
    f.table().set_clock(0);
    // The new call clears the voted flags, so clients 1 and 2 may answer again.
    callvote(f, 0, "callvote map_rotate");
    vote_command(*f.host, f.ctx, 1, "no");
    vote_command(*f.host, f.ctx, 2, "n");
    EXPECT_EQ(check_vote(*f.host, f.ctx, 0).messages, (std::vector<std::string>{"e \"GAME_VOTEFAILED\""}));
}

// Covers the three-second wait: the second vote takes over the shared command text, so the first
// command has to be queued before that.
TEST(Vote, APassedVoteRunsAtOnceWhenTheNextCallvoteComesFirst) {
    CommandFixture f(RULES_COD1_1_1);
    f.cvar("g_allowVote", "1");
    f.add_client(0, "Bob", "axis");
    callvote(f, 0, "callvote map_restart");
    // With one voter the caller's own yes is already a majority, so the first check ends the vote.
    EXPECT_TRUE(check_vote(*f.host, f.ctx, 0).ended);
    callvote(f, 0, "callvote map_rotate");
    EXPECT_EQ(f.console, (platform::CommandQueue{"map_restart"}));
    // The pending time is cleared too, or the new vote's text would run before anyone had voted on
    // it.
    EXPECT_EQ(f.host->votes.vote.execute_time, 0);
    EXPECT_EQ(f.host->votes.vote.vote_string, "map_rotate");
}

// The counts are the same in all three cases, 3 yes and 1 no out of 10, so the 6 silent voters
// decide through the weight. The votes against become 4, 3 and 1; a tie at 3 fails.
TEST(Vote, Cod2AbstainWeightAtTheDeadline) {
    struct Case {
        const char* weight;
        bool passed;
    };
    // The middle case guards the rounding: 6 times 0.2 is 1.2, which counts as 2. Without rounding
    // up, the vote would pass.
    for (const Case c : {Case{"0.5", false}, Case{"0.2", false}, Case{"0", true}}) {
        SCOPED_TRACE(c.weight);
        CommandFixture f(RULES_COD2);
        f.cvar("g_allowVote", "1");
        f.cvar("g_voteAbstainWeight", c.weight);
        for (std::uint32_t k = 0; k < 10; ++k) f.add_client(k, "p" + std::to_string(k), "allies");
        callvote(f, 0, "callvote map_restart");
        vote_command(*f.host, f.ctx, 1, "y");
        vote_command(*f.host, f.ctx, 2, "y");
        vote_command(*f.host, f.ctx, 3, "n");
        // Exactly the deadline of a vote called at clock 0; reaching it is enough to end the vote.
        f.table().set_clock(30000);
        const VoteCheck check = check_vote(*f.host, f.ctx, 30000);
        EXPECT_TRUE(check.ended);
        // CoD2 queues its result for all clients instead of returning it, so it has to be looked
        // for in the outgoing commands.
        EXPECT_TRUE(check.messages.empty());
        ASSERT_FALSE(f.host->outgoing.commands.empty());
        EXPECT_FALSE(f.host->outgoing.commands.back().one_client);
        EXPECT_EQ(f.host->outgoing.commands.back().text, c.passed ? "e \"GAME_VOTEPASSED\"" : "e \"GAME_VOTEFAILED\"");
        if (c.passed) {
            // Passed at 30000 and due at 33000, so 33001 is the first moment at which it runs.
            f.table().set_clock(33001);
            check_vote(*f.host, f.ctx, 0);
            EXPECT_EQ(f.console, (platform::CommandQueue{"fast_restart"}));
        }
    }
}

// The second byte alone can make a yes, hence "x1" and "aY", while a capital first letter does not
// help "Yes" or "YES".
TEST(Vote, YesTestAndAnswers) {
    for (const char* yes : {"y", "x1", "aY", "yes"}) EXPECT_TRUE(vote_answer_is_yes(yes)) << yes;
    for (const char* no : {"Yes", "YES", "1", "", "no"}) EXPECT_FALSE(vote_answer_is_yes(no)) << no;
    CommandFixture f(RULES_COD2);
    f.cvar("g_allowVote", "1");
    f.add_client(0, "Bob", "axis");
    f.add_client(1, "Spec", "spectator", "spectator");
    EXPECT_EQ(vote_command(*f.host, f.ctx, 0, "y"), (std::vector{vote_reply(0, "GAME_NOVOTEINPROGRESS")}));
    callvote(f, 0, "callvote map_restart");
    // Calling the vote already counted as the caller's yes.
    EXPECT_EQ(vote_command(*f.host, f.ctx, 0, "y"), (std::vector{vote_reply(0, "GAME_VOTEALREADYCAST")}));
    // A spectator without a vote gets as far as the team check.
    EXPECT_EQ(vote_command(*f.host, f.ctx, 1, "y"), (std::vector{vote_reply(1, "GAME_NOSPECTATORVOTE")}));
}

// Two victims complain about client 0 with a limit of 2. The first yes leaves 1 and brings a
// warning, the second leaves 0 and marks the client for the kick.
TEST(Vote, ComplaintsReachTheLimit) {
    CommandFixture f(RULES_COD1_1_5);
    f.cvar("g_complaintlimit", "2");
    f.add_client(0, "Killer", "axis");
    f.add_client(1, "Victim", "axis");
    f.add_client(2, "Other", "axis");
    f.table().set_clock(1000);
    f.host->clients.records[1].complaint_target = 0;
    // Later than the clock of 1000, so the complaint is still open and takes the answer, although
    // no vote is running.
    f.host->clients.records[1].complaint_deadline = 21500;
    EXPECT_EQ(vote_command(*f.host, f.ctx, 1, "y"),
              (std::vector{CommandReply{ReplyTo::Client, 0,
                                        "e \"\x15^1\x14GAME_WARNING\x15^7: \x14GAME_COMPLAINTFILEDAGAINST\x15"
                                        "1\""},
                           CommandReply{ReplyTo::Client, 1, "m -1"}}));
    // One complaint short of the limit, so nobody is marked yet.
    EXPECT_EQ(f.host->votes.pending_complaint_kick, std::nullopt);
    f.host->clients.records[2].complaint_target = 0;
    f.host->clients.records[2].complaint_deadline = 21500;
    // At the limit the target gets no warning; the sole reply is the one to the complaining
    // client.
    EXPECT_EQ(vote_command(*f.host, f.ctx, 2, "aY"), (std::vector{CommandReply{ReplyTo::Client, 2, "m -1"}}));
    EXPECT_EQ(f.host->votes.pending_complaint_kick, 0u);

    // A leaving killer clears the lowest complaint against it.
    f.host->clients.records[1].complaint_target = 0;
    f.host->clients.records[2].complaint_target = 0;
    clear_complaints_against(*f.host, 0);
    EXPECT_EQ(f.host->clients.records[1].complaint_target, -1);
    // The second complaint stays, as one call clears a single complaint.
    EXPECT_EQ(f.host->clients.records[2].complaint_target, 0);
    EXPECT_EQ(f.host->outgoing.commands.back().text, "m -2");
    // The notice goes to the client who had complained, not to the one leaving.
    EXPECT_EQ(f.host->outgoing.commands.back().slot, 1);
}

}  // namespace
}  // namespace brov::game::commands
