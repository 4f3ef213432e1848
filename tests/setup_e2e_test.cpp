// The three games' set-ups seen from outside, on generated installs: what a
// start logs and in which order, the start-up errors, and a CoD2 server
// answering a browser's getinfo.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "testing/temp_dir.h"
#include "tests/server_process.h"
#include "tools/fixtures/archive_fixture.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The default input "quit\n" lets run_server come back without further help. A test that needs the
// server to stay up resets stdin_bytes, which keeps the pipe open, and writes the quit itself.
ProcessOptions setup_options(const brov::testing::TempDir& t, std::uint16_t port, std::vector<std::string> args) {
    ProcessOptions o;
    o.args = {"--game-dir", t.path().string(), "--port", std::to_string(port), "--set", "net_ip=127.0.0.1"};
    o.args.insert(o.args.end(), args.begin(), args.end());
    // Removed so that a developer's own settings cannot change the install used or the log text
    // that these tests compare.
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    o.stdin_bytes = "quit\n";
    return o;
}

// Where each text stands in `text`, checking that they come in order.
void expect_in_order(const std::string& text, const std::vector<std::string>& parts) {
    // The search resumes behind each match, so other text may stand between the parts, and a part
    // listed twice must occur twice. In "a b a" the parts "a", "a" are found at 0 and 4, since the
    // second search starts at 1.
    std::size_t at = 0;
    for (const std::string& part : parts) {
        std::size_t found = text.find(part, at);
        // A fatal failure leaves only this function; the calling test is marked failed but goes
        // on. Stopping here also keeps npos from entering the sum on the next line.
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << part << "\n" << text;
        at = found + part.size();
    }
}

// Begins at the level, behind the time stamp, so the same text can be found in raw and in
// normalized output.
const std::string LISTING_NOTE = "INFO  brov_server] not listed on the master server: --set dedicated=2 sends heartbeats";

TEST(SetupCod1Process, DemoInstallLogsInOrderAndQuits) {
    brov::testing::TempDir t;
    ASSERT_TRUE(tools::make_demo_install(t.path()));
    const std::uint16_t port = free_udp_port();
    auto r = run_server(setup_options(t, port, {"mp_demo"}));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The checksum warning is given as two parts, which leaves the value between them unchecked.
    // The script lines must appear even though "quit" is on standard input from the start.
    expect_in_order(normalized(r.err), {
        "INFO  brov_server] brov-server <V>\n",
        "INFO  brov_server] brov-server: mp_demo on udp/" + std::to_string(port) + "\n",
        LISTING_NOTE + "\n",
        "INFO  brov_server] speaking protocol 1 (patch 1.1)\n",
        "WARN  brov_server] main/pak0.pk3's checksum ",
        " is neither 1.1's nor 1.5's: brov supports CoD 1.1 and 1.5 and runs this install as 1.1\n",
        "INFO  brov_server::game::builtins::io] script: demo dm on mp_demo\n",
        "INFO  brov_server::game::builtins::io] script: demo map mp_demo\n",
    });
}

TEST(SetupCod1Process, ProtocolFromArchivesAndOverride) {
    brov::testing::TempDir uo;
    ASSERT_TRUE(tools::write_cod1_install(uo.path(), {{"mp_x"}, true}));
    // No protocol is set here, so 22 has to come from the install and the mod directory. The third
    // run below sets protocol=6 and must get 6.
    auto u = run_server(setup_options(uo, free_udp_port(), {"mp_x", "--mod-dir", "uo"}));
    EXPECT_EQ(u.exit_status, 0) << u.err;
    EXPECT_NE(u.err.find("speaking protocol 22 (patch 1.51)\n"), std::string::npos) << u.err;
    // A UO install gives no pak0 warning.
    EXPECT_EQ(u.err.find("pak0.pk3's checksum"), std::string::npos) << u.err;

    brov::testing::TempDir t;
    ASSERT_TRUE(tools::write_cod1_install(t.path(), {{"mp_x"}}));
    auto six = run_server(setup_options(t, free_udp_port(), {"mp_x", "--set", "protocol=6"}));
    EXPECT_EQ(six.exit_status, 0) << six.err;
    EXPECT_NE(six.err.find("speaking protocol 6 (patch 1.5)\n"), std::string::npos) << six.err;
}

TEST(SetupCod1Process, ListingNoteFollowsTheLastDedicatedEntry) {
    brov::testing::TempDir t;
    ASSERT_TRUE(tools::write_cod1_install(t.path(), {{"mp_x"}}));
    struct Case {
        std::vector<std::string> set;
        bool noted;
    };
    // The entries of a row become repeated --set options in the same order. With dedicated=2
    // followed by dedicated=1 the value ends as 1, so the note appears; blanks around the 2 do not
    // matter, and having no entry at all also gives the note.
    const Case cases[] = {
        {{"dedicated=2"}, false},
        {{"dedicated= 2 "}, false},
        {{"dedicated=2", "dedicated=1"}, true},
        {{}, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"mp_x"};
        for (const std::string& entry : c.set) args.insert(args.end(), {"--set", entry});
        SCOPED_TRACE(args.size());
        auto r = run_server(setup_options(t, free_udp_port(), args));
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err.find(LISTING_NOTE) != std::string::npos, c.noted) << r.err;
    }
}

TEST(SetupCod1Process, StartUpErrorsExitOne) {
    brov::testing::TempDir t;
    ASSERT_TRUE(tools::write_cod1_install(t.path(), {{"mp_x"}}));
    // This file exists but has mode 0, so it fails on opening, unlike none.gsc below, which is
    // missing. Both must give the same "reading" error.
    const std::string unreadable = (t.path() / "locked.gsc").string();
    ASSERT_TRUE(tools::write_fixture_file(unreadable, "main() {}\n"));
    ::chmod(unreadable.c_str(), 0);
    const bool root = ::geteuid() == 0;  // root reads a file of mode 0 all the same
    struct Case {
        std::vector<std::string> args;
        std::string error;  // the start of standard error after "Error: "
    };
    // FS_GAME is reported as fs_game, so variable names are matched without regard to case. Both
    // "/" and a path ending in ".." name a directory, not a file, and are refused before any
    // reading.
    const std::vector<Case> cases = {
        {{"mp_x", "--vanilla", "--set", "FS_GAME=x"}, "--vanilla runs no mod, but fs_game is x\n"},
        {{"mp_x", "--gametype-script", "/"}, "--gametype-script needs a file name\n"},
        {{"mp_x", "--gametype-script", (t.path() / "..").string()}, "--gametype-script needs a file name\n"},
        {{"mp_x", "--gametype-script", (t.path() / "none.gsc").string()},
         "reading " + (t.path() / "none.gsc").string() + "\n"},
        {{"mp_nowhere"}, "loading the map from " + (t.path() / "main").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        auto r = run_server(setup_options(t, free_udp_port(), c.args));
        EXPECT_EQ(r.exit_status, 1) << r.err;
        // The line break in front of "Error: " means that at least one log line comes before these
        // errors. Only the start of the message is compared, so a cause may follow.
        EXPECT_NE(r.err.find("\nError: " + c.error), std::string::npos) << r.err;
    }
    if (!root) {
        auto r = run_server(setup_options(t, free_udp_port(), {"mp_x", "--gametype-script", unreadable}));
        EXPECT_EQ(r.exit_status, 1) << r.err;
        EXPECT_NE(r.err.find("\nError: reading " + unreadable + "\n"), std::string::npos) << r.err;
    }

    // An empty fs_game names no mod, so --vanilla accepts it, in contrast to FS_GAME=x above.
    auto vanilla = run_server(setup_options(t, free_udp_port(), {"mp_x", "--vanilla", "--set", "fs_game="}));
    EXPECT_EQ(vanilla.exit_status, 0) << vanilla.err;
}

TEST(SetupCod2Process, StartsOnAnOldInstallAndAnswersGetinfo) {
    brov::testing::TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    const std::uint16_t port = free_udp_port();
    auto o = setup_options(t, port, {"mp_demo"});
    // Without this the waiting "quit" could end the server before the query is answered.
    o.stdin_bytes.reset();
    ServerProcess p(o);
    ASSERT_TRUE(p.wait_for("brov-server: CoD2 1.3 mp_demo on udp/")) << p.err();
    // The length is explicit: four 0xff bytes and the 11 characters of "getinfo xyz" make 15. The
    // reply's prefix below is 4 + 12 + 1 = 17 bytes.
    std::optional<std::string> reply = udp_query(port, std::string("\xff\xff\xff\xffgetinfo xyz", 15));
    ASSERT_TRUE(reply.has_value()) << p.err();
    // Calling rfind with position 0 can match only at the very start, so this is a prefix test
    // that does not search the rest of the reply.
    EXPECT_EQ(reply->rfind(std::string("\xff\xff\xff\xffinfoResponse\n", 17), 0), 0u) << *reply;
    p.write_stdin("quit\n");
    auto r = p.wait();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    expect_in_order(p.err(), {
        "INFO  brov_server::cod2] cod2: mp_demo dm up in ",
        "INFO  brov_server] brov-server: CoD2 1.3 mp_demo on udp/" + std::to_string(port) + "\n",
        "WARN  brov_server] " + t.path().string() +
            " has no main/iw_15.iwd, which a CoD2 1.3 install holds: brov supports CoD2 1.3 only\n",
        LISTING_NOTE + "\n",
    });
}

TEST(SetupCod4Process, StartsWithZoneAndKeepsTheFrameLength) {
    brov::testing::TempDir t;
    ASSERT_TRUE(tools::make_cod4_demo_install(t.path()));
    const std::uint16_t port = free_udp_port();
    // At 1000 frames a second the 20 frames of a report take about 20 ms, which leaves the 5 s
    // limit below ample room on a slow machine.
    auto o = setup_options(t, port, {"mp_demo", "--gametype", "dm", "--set", "sv_fps=1000", "--trace"});
    o.stdin_bytes.reset();
    ServerProcess p(o);
    ASSERT_TRUE(p.wait_for("brov-server: CoD4 1.7 mp_demo on udp/" + std::to_string(port) + "\n")) << p.err();
    // 1 ms frames: the --trace report comes after 20 of them.
    ASSERT_TRUE(p.wait_for("frames mean", 5s)) << p.err();
    p.write_stdin("quit\n");
    EXPECT_EQ(p.wait().exit_status, 0);

    // Without zone/ the start-up's install check refuses the directory first.
    brov::testing::TempDir bare;
    ASSERT_TRUE(tools::write_cod2_install(bare.path()));
    auto r = run_server(setup_options(bare, free_udp_port(), {"mp_x", "--game", "cod4"}));
    EXPECT_EQ(r.exit_status, 1) << r.err;
    // Offset 0 means that the refusal is the first thing on standard error, ahead of any log line.
    EXPECT_EQ(r.err.find("Error: no zone/ in " + bare.path().string()), 0u) << r.err;

    // zone/ without zones: the level load fails on the first common zone.
    brov::testing::TempDir empty;
    ASSERT_TRUE(tools::write_cod4_install(empty.path()));
    auto z = run_server(setup_options(empty, free_udp_port(), {"mp_x", "--game", "cod4"}));
    EXPECT_EQ(z.exit_status, 1) << z.err;
    const std::size_t error = z.err.find("Error: loading the level\n\nCaused by:\n    ");
    ASSERT_NE(error, std::string::npos) << z.err;
    // The search starts at the error found above, so a log line that mentions the same path
    // earlier cannot satisfy it.
    EXPECT_NE(z.err.find((empty / "zone/english/code_post_gfx_mp.ff").string(), error), std::string::npos) << z.err;
}

}  // namespace
}  // namespace brov::test
