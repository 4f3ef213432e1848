/*
 * Checks the web download reports and the download commands against the real download state. Most
 * report tests run one scenario over a table of the three games, through a client wrapper that
 * hides whether the flags live in a `WwwFlags` or in a `DownloadState`. Log captures back up the
 * answers where two cases return the same reason. The last two tests go further and drive a CoD2
 * and a CoD4 state through whole sequences, in which each step builds on what the earlier ones
 * left behind.
 */
#include "engine/wwwdl.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/log_capture.h"

namespace brov::engine {
namespace {

using brov::testing::LogCapture;

enum class Game { Cod1, Cod2, Cod4 };

// An answer with its step as the game's own byte, so one table serves the
// three games' numberings.
using WwwAnswer = WwwAnswerOf<std::uint8_t>;

// Drops the enum type but keeps the number, so a CoD1 drop becomes 3 and a CoD2 drop 2, to be
// compared with the `GameCase` row.
template <typename Step>
WwwAnswer as_byte(const WwwAnswerOf<Step>& a) {
    return {static_cast<std::uint8_t>(a.value), a.reason};
}

// One client of a given game. CoD1 reports change `flags` and the other games' reports change
// `state`, so a test reads the result through the accessors below and not from the fields.
struct Client {
    Game game;
    DownloadState state;
    WwwFlags flags;

    WwwAnswer send(std::string_view sub) {
        switch (game) {
            case Game::Cod1:
                return as_byte(www_download_ack_cod1(flags, sub, "Pat", "main/z_mod"));
            case Game::Cod2:
                return as_byte(www_download_ack_cod2(state, sub, "Pat"));
            case Game::Cod4:
                return as_byte(www_download_ack_cod4(state, sub, "Pat"));
        }
        // Reached only if `game` holds a value outside the three enumerators.
        return {};
    }
    // Sets the flag in both places, so a test need not know which of them its game reads.
    void redirect() {
        flags.redirected = true;
        state.www_redirected = true;
    }
    bool redirected() const { return game == Game::Cod1 ? flags.redirected : state.www_redirected; }
    bool acked() const { return game == Game::Cod1 ? flags.acked : state.www_acked; }
    bool fallback() const { return game == Game::Cod1 ? flags.fallback : state.www_fallback; }
};

// The expected numbers and texts of one game. The step after "ack" has no field because it is 0 in
// all three numberings.
struct GameCase {
    Game game;
    std::uint8_t drop;
    std::uint8_t fall_back;
    std::uint8_t done;
    std::string_view unexpected;
    std::string_view disconnected;
};

// Written out as plain numbers, apart from the enums, so that a renumbered step makes the tests
// fail.
const GameCase GAMES[] = {
    {Game::Cod1, 3, 2, 1, "GMI_EXE_UNEXPECTEDWWWDOWLOADMESSAGE", "GMI_EXE_DOWNLOADDISCONNECTED"},
    {Game::Cod2, 2, 1, 0, "PC_PATCH_1_1_UNEXPECTEDDOWLOADMESSAGE", "PC_PATCH_1_1_DOWNLOADDISCONNECTED"},
    {Game::Cod4, 2, 1, 0, "Unexpected www download message.", "Client dropped to download files."},
};

TEST(Wwwdl, AckInCapitalsIsAckAndASecondOneIsOnlyLogged) {
    for (const GameCase& g : GAMES) {
        SCOPED_TRACE(static_cast<int>(g.game));
        LogCapture capture("wwwdl_ack.log", "warn");
        Client c{g.game, {}, {}};
        c.redirect();
        EXPECT_EQ(c.send("ACK").value, 0);
        EXPECT_TRUE(c.acked());
        // The first "ACK" must not count as a repeat, which also shows that the flag is tested
        // before it is set.
        EXPECT_EQ(capture.text().find("dupe"), std::string::npos);
        WwwAnswer again = c.send("ack");
        EXPECT_EQ(again.value, 0);
        EXPECT_TRUE(again.reason.empty());
        std::string text = capture.text();
        EXPECT_NE(text.find("WARNING: dupe wwwdl ack from client 'Pat'"), std::string::npos);
        // The first and the last match are at the same place, so the warning was logged exactly
        // once.
        EXPECT_EQ(text.find("dupe"), text.rfind("dupe"));
    }
}

TEST(Wwwdl, OutOfOrderReportsDropWithTheGamesReasons) {
    for (const GameCase& g : GAMES) {
        SCOPED_TRACE(static_cast<int>(g.game));
        LogCapture capture("wwwdl_order.log", "warn");
        // Nothing redirected: every report is unexpected, "bbl8r" too.
        for (std::string_view sub : {"ack", "bbl8r", "done"}) {
            // A fresh client for each word, so no report can lean on flags left by the one before.
            Client c{g.game, {}, {}};
            WwwAnswer a = c.send(sub);
            EXPECT_EQ(a.value, g.drop);
            EXPECT_EQ(a.reason, g.unexpected);
        }
        EXPECT_NE(capture.text().find("SV_WWWDownload: unexpected wwwdl 'bbl8r' for client 'Pat'"), std::string::npos);
        // Redirected but not acknowledged.
        Client c{g.game, {}, {}};
        c.redirect();
        EXPECT_EQ(c.send("done").reason, g.unexpected);
        // "ackx" begins with "ack" but must not pass for it. If it did, the client would be
        // acknowledged and the reason empty.
        EXPECT_EQ(c.send("ackx").reason, g.unexpected);
        EXPECT_EQ(c.send("bbl8r").reason, g.disconnected);
        // The earlier "bbl8r" changed no flag, so a second one, in capitals, is still answered
        // with a drop.
        EXPECT_EQ(c.send("BBL8R").value, g.drop);
        // Acknowledged: an unknown word is unrecognised.
        c.send("ack");
        LogCapture unknown("wwwdl_unknown.log", "warn");
        WwwAnswer a = c.send("ackx");
        EXPECT_EQ(a.value, g.drop);
        EXPECT_EQ(a.reason, g.unexpected);
        // The answer equals that of an unexpected report, so the log text is what proves that the
        // word was treated as unknown.
        EXPECT_NE(unknown.text().find("SV_WWWDownload: unknown wwwdl subcommand 'ackx' for client 'Pat'"),
                  std::string::npos);
    }
}

TEST(Wwwdl, DoneAndFailEndTheWebDownload) {
    for (const GameCase& g : GAMES) {
        SCOPED_TRACE(static_cast<int>(g.game));
        Client c{g.game, {}, {}};
        c.redirect();
        // Only the CoD2 and CoD4 walks see this name; the CoD1 call passes a fixed one.
        c.state.name = "x.iwd";
        c.send("ack");
        WwwAnswer done = c.send("done");
        EXPECT_EQ(done.value, g.done);
        EXPECT_FALSE(c.acked());
        EXPECT_FALSE(c.fallback());
        // CoD4 clears the redirect at once; CoD2 keeps it until the next step.
        EXPECT_EQ(c.redirected(), g.game != Game::Cod4);
        // The CoD1 call never receives `state`, so its name would still be "x.iwd".
        if (g.game != Game::Cod1) {
            EXPECT_TRUE(c.state.name.empty());
        }

        // Both words give the same answer and flags; the checksum warning is the one difference.
        for (std::string_view sub : {"fail", "chkfail"}) {
            Client f{g.game, {}, {}};
            f.redirect();
            f.send("ack");
            LogCapture capture("wwwdl_fail.log", "warn");
            WwwAnswer a = f.send(sub);
            EXPECT_EQ(a.value, g.fall_back);
            EXPECT_TRUE(f.fallback());
            EXPECT_FALSE(f.acked());
            EXPECT_EQ(f.redirected(), g.game != Game::Cod4);
            bool warned = capture.text().find("reports that the redirect download for") != std::string::npos;
            EXPECT_EQ(warned, sub == "chkfail");
        }
    }
}

TEST(Wwwdl, TheChecksumWarningNamesClientAndFile) {
    LogCapture capture("wwwdl_chk.log", "warn");
    // Redirected and acknowledged, with no fallback: the point from which "chkfail" is accepted.
    WwwFlags flags{true, true, false};
    www_download_ack_cod1(flags, "CHKFAIL", "Pat", "main/z_mod");
    // The log shows the second line on a line of its own.
    std::string text = capture.text();
    EXPECT_NE(text.find("WARNING: client 'Pat' reports that the redirect download for 'main/z_mod' had wrong checksum."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("you should check your download redirect configuration."), std::string::npos) << text;
}

// Plays a whole round: request, redirect, "ack", "fail", then a second request for the same file,
// which must arrive as blocks instead of another redirect although the web settings are unchanged.
TEST(Wwwdl, AfterAFailTheNextRequestIsServedInBand) {
    for (Game game : {Game::Cod2, Game::Cod4}) {
        SCOPED_TRACE(static_cast<int>(game));
        DownloadSettings settings;
        settings.allow = true;
        settings.www = true;
        settings.base_url = "http://w";
        // Serves ten bytes of value 1 whatever name is asked for, so the test needs no files on
        // disk.
        DownloadFileSource source = [](std::string_view) -> std::optional<fs::DiskFile> {
            return fs::DiskFile{std::make_unique<fs::MemorySource>(std::vector<std::uint8_t>(10, 1)), 10};
        };
        // Runs one download step at time `now` and returns the bytes it wrote; empty means that
        // nothing was sent.
        auto step = [&](DownloadState& state, std::int32_t now) {
            net::MsgBuf msg;
            if (game == Game::Cod2) {
                begin_download_cod2(state, msg, now, 8, settings, true, source);
            } else {
                begin_download_cod4(state, msg, now, 8, settings, true, source);
            }
            return msg.bytes;
        };
        DownloadState state;
        download_request(state, "a.iwd");
        std::vector<std::uint8_t> first = step(state, 0);
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first[1], 0xFF);  // the redirect marker
        // Without the redirect, the reports below would be dropped as unexpected, so the test
        // stops here.
        ASSERT_TRUE(state.www_redirected);
        WwwAnswerCod2 ack = game == Game::Cod2 ? www_download_ack_cod2(state, "ack", "Pat")
                                               : www_download_ack_cod4(state, "ack", "Pat");
        EXPECT_EQ(ack.value, WwwStepCod2::None);
        EXPECT_TRUE(step(state, 10).empty());  // nothing while the web download runs
        WwwAnswerCod2 fail = game == Game::Cod2 ? www_download_ack_cod2(state, "fail", "Pat")
                                                : www_download_ack_cod4(state, "fail", "Pat");
        EXPECT_EQ(fail.value, WWW_FALL_BACK);
        // Asked for again because the "fail" cleared the name along with the transfer.
        download_request(state, "a.iwd");
        std::vector<std::uint8_t> served = step(state, 20);
        if (game == Game::Cod4) served = step(state, 30);  // CoD4 sends from the frame after
        // Guards the index below: a shorter message ends the test instead of being read past its
        // end.
        ASSERT_GE(served.size(), 3u);
        EXPECT_EQ(served[1], 0);  // block 0
        EXPECT_TRUE(state.stream);
        // Serving the file in band used up the flag that "fail" had set, so it covers one request
        // only.
        EXPECT_FALSE(state.www_fallback);
    }
}

}  // namespace
}  // namespace brov::engine

namespace brov::engine {
namespace {

// One state lives through the whole sequence, so the order of the commands matters.
TEST(DownloadCommand, TheHandlersWordsDriveTheDownloadState) {
    using Action = DownloadCommandAnswer::Action;
    for (bool cod4 : {false, true}) {
        SCOPED_TRACE(cod4);
        LogCapture capture("download_command.log");
        DownloadState state;
        auto run = [&](std::vector<std::string> words) { return download_command(cod4, state, words, "3", "Pat", 0); };
        EXPECT_TRUE(run({"DOWNLOAD", "a.iwd"}).handled);
        EXPECT_EQ(state.name, "a.iwd");
        // The stream is built by hand, since no download step runs here to open the file. A
        // `next_block` of 3 stands for blocks 0 to 2 already sent.
        state.stream.emplace();
        state.stream->size = 5000;
        state.stream->next_block = 3;
        EXPECT_EQ(run({"nextdl", "0"}).action, Action::None);
        // Block 0 has just been acknowledged, so 1 is expected next and 5 breaks the order.
        DownloadCommandAnswer broken = run({"nextdl", "5"});
        EXPECT_EQ(broken.action, Action::Drop);
        EXPECT_EQ(broken.reason, "broken download");
        run({"retransdl", "1"});
        // Sending goes back from block 3 to block 1, the first one not yet acknowledged.
        EXPECT_EQ(state.stream->next_block, 1u);
        run({"stopdl"});
        EXPECT_TRUE(state.name.empty());
        EXPECT_FALSE(state.stream);
        EXPECT_NE(capture.text().find("clientDownload: 3 : file a.iwd aborted"), std::string::npos);
        run({"download", "b.iwd"});
        DownloadCommandAnswer done = run({"donedl"});
        EXPECT_EQ(done.action, cod4 ? Action::None : Action::ResendGamestate);
        // CoD4 stops the download at "donedl" and clears the name; CoD2 keeps "b.iwd".
        EXPECT_EQ(state.name.empty(), cod4);
        EXPECT_EQ(capture.text().find("clientDownload: 3 Done") != std::string::npos, cod4);
        DownloadCommandAnswer www = run({"wwwdl", "done"});
        EXPECT_EQ(www.action, Action::Drop);
        EXPECT_EQ(www.reason, cod4 ? "Unexpected www download message." : "PC_PATCH_1_1_UNEXPECTEDDOWLOADMESSAGE");
        // Set by hand in place of a real redirect. The "ack" must follow before "fail" can be a
        // fall back and not a drop.
        state.www_redirected = true;
        run({"wwwdl", "ack"});
        EXPECT_EQ(run({"wwwdl", "fail"}).action, Action::ResendGamestate);
        EXPECT_FALSE(run({"say", "hi"}).handled);
    }
}

}  // namespace
}  // namespace brov::engine
