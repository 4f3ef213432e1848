/*
 * Tests the rcon path at two levels: whole CoD2 requests sent through the dispatcher by a fixture,
 * and the gate, the score functions and the text helpers called directly. Time is passed in by
 * hand, so pacing and decay are checked without waiting. The test server's game side records the
 * commands it is given and prints a preset output, which lets a test tell a request that was run
 * from one that was merely answered. The queued console lines of CoD4 are checked through the log.
 */
#include "engine/rcon.h"

#include <gtest/gtest.h>

#include "engine/front_door_testing.h"
#include "testing/log_capture.h"

namespace brov::engine {
namespace {

using namespace testing;

const std::string LOGIN = oob_text("print\nYou must log in with 'rcon login <password>' before using 'rcon'.\n");
const std::string INVALID = oob_text("print\nInvalid password.\n");

// The members depend on their order: host is a reference into server, so server must be declared
// first. Requests share one address, and a test must therefore space them at least 500 ms apart
// unless it wants them ignored.
class RconCod2 : public ::testing::Test {
protected:
    testing::TestServer server = make_server(GameKind::Cod2);
    ServerHost& host = server.host;
    platform::SocketAddress from = ip4(70, 0, 0, 1, 4000);

    void SetUp() override { set_cvar(host.cvars, "rcon_password", "secret"); }

    std::vector<std::string> send(std::string_view line, std::int64_t ms) {
        dispatch(host, from, line, at_ms(ms));
        return take_sent(host);
    }
};

// A missing password and an explicit empty one get the login hint instead of "Invalid password.",
// though the gate counts both as bad passwords.
TEST_F(RconCod2, MissingPasswordAsksForLogin) {
    EXPECT_EQ(send("rcon", 0), std::vector<std::string>{LOGIN});
    EXPECT_EQ(send("rcon \"\" status", 1000), std::vector<std::string>{LOGIN});
}

// Twelve requests are more than the nine that bad passwords would get answered, so a score added
// by mistake would show as silence. The spacing of exactly 500 ms is just enough, as the gate
// refuses only shorter gaps.
TEST_F(RconCod2, EmptyServerPasswordAddsNoScore) {
    set_cvar(host.cvars, "rcon_password", "");
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(send("rcon x status", i * 500),
                  std::vector<std::string>{
                      oob_text("print\nThe server must set 'rcon_password' for clients to use 'rcon'.\n")});
    }
    EXPECT_EQ(rcon_score(host.engine.rcon, from, at_ms(6000)), 0.0f);
}

// Each 500 ms step takes off 1/60 of a point. The ninth request, at 4000 ms, finds about 7.87, is
// answered and raises the score to about 8.87, so the tenth is blocked. At 29,000 ms the score is
// still about 8.03; at 35,000 ms it is about 7.83 and a reply comes again.
TEST_F(RconCod2, BadPasswordsAreAnsweredNineTimesThenSilenceUntilTheScoreDecays) {
    int answered = 0;
    for (int i = 0; i < 14; ++i) {
        std::vector<std::string> sent = send("rcon wrong status", i * 500);
        if (!sent.empty()) {
            EXPECT_EQ(sent, std::vector<std::string>{INVALID});
            ++answered;
        }
    }
    EXPECT_EQ(answered, 9);
    // Silence lasts while the score is 8 or more: about 30 s after the last.
    EXPECT_TRUE(send("rcon wrong status", 4000 + 25000).empty());
    EXPECT_EQ(send("rcon wrong status", 4000 + 31000), std::vector<std::string>{INVALID});
}

TEST_F(RconCod2, RequestsAreHeldToOneEach500Ms) {
    server.side->console_output = "ok\n";
    EXPECT_EQ(send("rcon secret status", 0), std::vector<std::string>{oob_text("print\nok\n")});
    EXPECT_TRUE(send("rcon secret status", 300).empty());
    EXPECT_EQ(send("rcon secret status", 800).size(), 1u);
    // Two entries for three requests: the one at 300 ms was not run either. The trailing space
    // comes from joining the words.
    EXPECT_EQ(server.side->commands, (std::vector<std::string>{"status ", "status "}));
}

// The tokenizer strips the quotes and joining puts them back around the word with a space and the
// empty word, so the console sees the same word boundaries. The output is 3 bytes over the chunk
// limit and arrives as two datagrams.
TEST_F(RconCod2, CommandsAreJoinedAndTheirOutputChunked) {
    server.side->console_output = std::string(CONSOLE_CHUNK_LIMIT + 3, 'o');
    std::vector<std::string> sent = send("rcon secret say \"hello there\" \"\"", 0);
    EXPECT_EQ(server.side->commands, std::vector<std::string>{"say \"hello there\" \"\" "});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], oob_text("print\n" + std::string(CONSOLE_CHUNK_LIMIT, 'o')));
    EXPECT_EQ(sent[1], oob_text("print\nooo"));
}

TEST_F(RconCod2, OverlongCommandRunsNothing) {
    brov::testing::LogCapture log("rcon_too_long.log");
    // The line is cut at 1023 bytes, but empty words grow when joined: a
    // 700-byte word and 150 empty ones are 1000 bytes on the line and 1151
    // joined. The datagram is 2000 bytes; what follows the line is ignored.
    std::string line = "rcon secret " + std::string(700, 'x');
    for (int i = 0; i < 150; ++i) line += "\"\"";
    line += '\n';
    line += std::string(2000 - line.size(), 'y');
    std::vector<std::string> sent = send(line, 0);
    EXPECT_EQ(sent, std::vector<std::string>{oob_text("print\ncommand too long\n")});
    // Calling rcon_cod2 directly avoids the 1023-byte cut of the command line, so a single word
    // can exceed the limit by itself. The time of 1000 ms keeps it clear of the pacing.
    std::vector<std::string> args = {"rcon", "secret", std::string(2000, 'x')};
    rcon_cod2(host, from, args, at_ms(1000));
    EXPECT_EQ(take_sent(host), std::vector<std::string>{oob_text("print\ncommand too long\n")});
    EXPECT_TRUE(server.side->commands.empty());
    EXPECT_NE(log.text().find("Rcon from 70.0.0.1:4000"), std::string::npos);
}

TEST_F(RconCod2, PasswordsNeverReachTheLog) {
    brov::testing::LogCapture log("rcon_secret.log", "debug");
    // Replaces the fixture's password, so "secret" is now just a word typed after a wrong
    // password. It must stay out of the log like the real one, since users may type their password
    // there.
    set_cvar(host.cvars, "rcon_password", "hunter2");
    send("rcon login secret", 0);
    send("rcon hunter2 status", 1000);
    set_cvar(host.cvars, "rcon_password", "");
    send("rcon login secret", 2000);
    std::string text = log.text();
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_NE(text.find("Bad rcon from 70.0.0.1:4000: bad password"), std::string::npos);
    EXPECT_NE(text.find("Bad rcon from 70.0.0.1:4000: no rcon_password set"), std::string::npos);
    EXPECT_NE(text.find("Rcon from 70.0.0.1:4000:\n    status"), std::string::npos) << text;
}

// Two queued texts hold three commands: the ";" inside the quotes does not split, and the piece
// after the first ";" keeps its leading space.
TEST(ConsoleLinesCod4, EachCommandRunsAndLogsOnItsOwn) {
    brov::testing::LogCapture log("console_lines_cod4.log");
    testing::TestServer server = make_server(GameKind::Cod4);
    server.side->console_output = "done  \n";
    server.host.command_queue.push_back("map_restart; say \"a;b\"");
    server.host.command_queue.push_back("status");
    run_console_lines_cod4(server.host);
    EXPECT_TRUE(server.host.command_queue.empty());
    EXPECT_EQ(server.side->commands, (std::vector<std::string>{"map_restart", " say \"a;b\"", "status"}));
    std::string text = log.text();
    std::size_t count = 0;
    // The line break directly after "done" in the pattern proves that the trailing blanks of the
    // output were removed; a count of three means one log line per command.
    for (std::size_t pos = text.find("conn] done\n"); pos != std::string::npos; pos = text.find("conn] done\n", pos + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 3u) << text;
}

TEST(RconGate, FullTablesAdmitOnlyKnownAddressesOrTheRightPassword) {
    RconGuard guard;
    // Fills the table to its cap with distinct addresses, all stamped 0 ms; the score table stays
    // empty, so one full table is enough to turn strangers away.
    for (std::uint32_t i = 0; i < RCON_TABLE_CAP; ++i) guard.last_request[ip_key(platform::SocketAddress::v4(i + 1, 1))] = at_ms(0);
    std::vector<std::string> bad = {"rcon", "wrong", "status"};
    std::vector<std::string> good = {"rcon", "pw", "status"};
    platform::SocketAddress stranger = ip4(99, 0, 0, 1, 1);
    EXPECT_EQ(rcon_gate(guard, "pw", bad, stranger, at_ms(100)).outcome, RconOutcome::Ignored);
    // Only 100 ms after the refusal, yet not paced, because the ignored request was never
    // recorded. Being admitted takes the table one entry past its cap.
    EXPECT_EQ(rcon_gate(guard, "pw", good, stranger, at_ms(200)).outcome, RconOutcome::Command);
    // Once the old entries are 500 ms old the purge makes room again.
    EXPECT_EQ(rcon_gate(guard, "pw", bad, ip4(99, 0, 0, 2, 1), at_ms(600)).outcome, RconOutcome::BadPassword);
    // At 600 ms the 4096 old entries are gone; what remains is the address admitted at 200 ms,
    // only 400 ms old, and the new one.
    EXPECT_LT(guard.last_request.size(), 10u);
}

// Reading a score does not change it, so the purges still count from 3 points at 0 ms: after 60 s
// one point is left and the entry stays, after 90 s it is exactly 0 and is removed.
TEST(RconGate, ScoresDecayAndArePurged) {
    RconGuard guard;
    platform::SocketAddress a = ip4(1, 1, 1, 1, 1);
    guard.scores[ip_key(a)] = RconScore{3.0f, at_ms(0)};
    EXPECT_FLOAT_EQ(rcon_score(guard, a, at_ms(30000)), 2.0f);
    EXPECT_EQ(rcon_score(guard, a, at_ms(120000)), 0.0f);
    EXPECT_EQ(rcon_score(guard, ip4(2, 2, 2, 2, 2), at_ms(0)), 0.0f);
    purge_rcon_scores(guard, at_ms(60000));
    EXPECT_EQ(guard.scores.size(), 1u);
    purge_rcon_scores(guard, at_ms(90000));
    EXPECT_TRUE(guard.scores.empty());
}

// A tab is below 33 and brings quotes just as a space does. The two long words sit on either side
// of the limit: 1022 bytes plus the space fit, 1023 plus the space do not.
TEST(JoinRconCommand, QuotesAndLimit) {
    std::vector<std::string> args = {"a", "", "b c"};
    EXPECT_EQ(join_rcon_command(args), "a \"\" \"b c\" ");
    std::vector<std::string> control = {"x\ty"};
    EXPECT_EQ(join_rcon_command(control), "\"x\ty\" ");
    std::vector<std::string> fits = {std::string(1022, 'a')};
    EXPECT_EQ(join_rcon_command(fits)->size(), 1023u);
    std::vector<std::string> too_long = {std::string(1023, 'a')};
    EXPECT_FALSE(join_rcon_command(too_long));
}

TEST(ConstantTimeEqual, ComparesWholeTexts) {
    struct Case {
        std::string_view given, secret;
        bool equal;
    };
    // "abc" against "abcd" and "abcabc" against "abc" agree at every byte compared, and an empty
    // given text compares none, so in these cases only the length check can tell them apart.
    const Case cases[] = {{"", "", true},        {"a", "", false},   {"", "a", false},
                          {"abc", "abc", true},  {"abc", "abd", false}, {"abc", "abcd", false},
                          {"abcabc", "abc", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.given) + "/" + std::string(c.secret));
        EXPECT_EQ(constant_time_equal(c.given, c.secret), c.equal);
    }
}

}  // namespace
}  // namespace brov::engine
