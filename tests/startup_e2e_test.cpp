// brov-server's start-up, seen from outside: options, exit statuses, error
// texts, the install checks, binding, logging, the console and Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <optional>
#include <thread>

#include "testing/temp_dir.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The set-up's last line: the main loop runs right after it.
// The map script's line: the level has started and the loop runs.
const std::string SET_UP = "script: demo map mp_x\n";

enum class Install { Cod1, Cod2, Cod4, Empty };

// Installs the set-ups mount and start on, with the map mp_x (mp_demo for
// CoD2 and CoD4, whose level starts need a real map).
void make_install(const brov::testing::TempDir& t, Install kind) {
    // A failed ASSERT leaves only this function. The calling test still goes on to start the
    // server, so the first failure reported is the one to read.
    switch (kind) {
        case Install::Cod1: ASSERT_TRUE(tools::write_cod1_install(t.path(), {{"mp_x"}})); break;
        case Install::Cod2: ASSERT_TRUE(tools::make_cod2_demo_install(t.path())); break;
        case Install::Cod4: ASSERT_TRUE(tools::make_cod4_demo_install(t.path())); break;
        case Install::Empty: break;
    }
}

// A run on loopback with a free port, COD_DIR unset, that quits at once.
ProcessOptions with_args(std::vector<std::string> args) {
    // No directory, port or input is set, so this suits command lines that end during option
    // parsing. The input pipe stays open, and a server that did start would not be told to quit.
    ProcessOptions o;
    o.args = std::move(args);
    o.unset_env = {"COD_DIR"};
    return o;
}

// Port 0 stands for "pick a free one"; a test passes its own when it has to name the port later.
// The caller's arguments go last, so that its --set entries override the net_ip given here, as
// BindErrors does with "no such host".
ProcessOptions options_for(const brov::testing::TempDir& t, std::vector<std::string> args, bool with_game_dir = true,
                           std::uint16_t port = 0) {
    ProcessOptions o;
    if (with_game_dir) o.args = {"--game-dir", t.path().string()};
    if (port == 0) port = free_udp_port();
    o.args.insert(o.args.end(), {"--port", std::to_string(port), "--set", "net_ip=127.0.0.1"});
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE"};
    o.stdin_bytes = "quit\n";
    return o;
}

TEST(CommandLine, VersionAndHelp) {
    auto v = run_server(with_args({"--version"}));
    EXPECT_EQ(v.exit_status, 0);
    EXPECT_EQ(normalized(v.out), "brov-server <V>\n");
    auto h = run_server(with_args({"--help"}));
    EXPECT_EQ(h.exit_status, 0);
    EXPECT_NE(h.out.find("28960"), std::string::npos);
    EXPECT_NE(h.out.find("=8"), std::string::npos);
    EXPECT_NE(h.out.find("--max-clients"), std::string::npos);
}

TEST(CommandLine, UsageErrorsExitTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* text;
    };
    // These mistakes are found while parsing and exit with 2, whereas the start-up errors checked
    // further down exit with 1. The numbers sit just outside the range: 65 clients is refused
    // while 64 is accepted in OptionChecks, and 65536 is one more than a port can hold. The
    // shortened --max-client is not taken as an abbreviation; the message has to name the full
    // option.
    const Case cases[] = {
        {{}, "MAP"},
        {{"mp_x", "--max-clients", "0"}, "--max-clients"},
        {{"mp_x", "--max-clients", "65"}, "--max-clients"},
        {{"mp_x", "--port", "65536"}, "--port"},
        {{"mp_x", "--frobnicate"}, "--frobnicate"},
        {{"mp_x", "--max-client", "4"}, "--max-clients"},
        {{"mp_x", "--game", "UO"}, "unknown game \"UO\": United Offensive is cod1 with --mod-dir uo"},
        {{"mp_x", "--game", "foo"}, "unknown game \"foo\": cod1, cod2 or cod4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = run_server(with_args(c.args));
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
}

// The error is held without its "Error: " prefix and final newline, which check_start adds. The
// struct keeps plain pointers, so a text built at run time must outlive the case.
struct StartCase {
    const char* what;
    Install install;
    std::vector<std::string> args;
    const char* error;  // empty: the server starts and quits with 0
};

void check_start(const StartCase& c) {
    SCOPED_TRACE(c.what);
    brov::testing::TempDir t;
    make_install(t, c.install);
    auto r = run_server(options_for(t, c.args));
    // Tests the first character, so an empty string selects the branch for a successful start.
    if (*c.error) {
        EXPECT_EQ(r.exit_status, 1) << r.err;
        // Compares the whole of standard error: the error must come before the first log line, and
        // nothing may follow it. A case whose failure comes after logging has begun does not fit
        // this helper.
        EXPECT_EQ(r.err, std::string("Error: ") + c.error + "\n");
    } else {
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_NE(r.err.find("] brov-server 0.1.0-"), std::string::npos) << r.err;
    }
}

TEST(StartUp, OptionChecks) {
    // The rows go in pairs around each limit. Eight bots fit the default of 8 clients and nine do
    // not. Test entities start at 32, so 33 clients would overlap them, yet a count of 0 is fine
    // even with 64 clients. On CoD2 the same 0 is refused, because there the presence of the
    // option counts and not its value. For CoD4, --mod-dir main passes while uo does not.
    const StartCase cases[] = {
        {"cod4 mod-dir uo", Install::Cod4, {"mp_x", "--mod-dir", "uo"}, "--mod-dir is Cod1 and Cod2 only; this is Cod4"},
        {"cod4 mod-dir main", Install::Cod4, {"mp_demo", "--gametype", "dm", "--mod-dir", "main"}, ""},
        {"cod2 test-entities", Install::Cod2, {"mp_demo", "--test-entities", "0"},
         "--test-entities is Cod1 only; this is Cod2"},
        {"--game COD2 on a cod1 install", Install::Cod1, {"mp_x", "--game", "COD2", "--vanilla"},
         "--vanilla is Cod1 only; this is Cod2"},
        {"set without =", Install::Cod1, {"mp_x", "--set", "sv_fps"}, "--set takes NAME=VALUE, got \"sv_fps\""},
        {"set with empty value", Install::Cod1, {"mp_x", "--set", "sv_fps="}, ""},
        {"bots 9", Install::Cod1, {"mp_x", "--bots", "9"}, "--bots 9 exceeds --max-clients 8; each bot takes a real slot"},
        {"bots 8 of 8", Install::Cod1, {"mp_x", "--bots", "8", "--max-clients", "8"}, ""},
        {"test-entities 33", Install::Cod1, {"mp_x", "--test-entities", "33", "--max-clients", "4"},
         "--test-entities 33 exceeds 32, the most that fits below the map's entities"},
        {"test-entities with 33 clients", Install::Cod1, {"mp_x", "--test-entities", "1", "--max-clients", "33"},
         "--test-entities needs --max-clients 32 or fewer: its entities start at 32"},
        {"test-entities 0 with 64 clients", Install::Cod1, {"mp_x", "--test-entities", "0", "--max-clients", "64"}, ""},
    };
    for (const auto& c : cases) check_start(c);
}

TEST(StartUp, ProtocolOverride) {
    const char* refusal = ": brov speaks 1 (1.1), 6 (1.5) and 22 (UO 1.51)";
    // These need names of their own because StartCase stores only the pointer; c_str() on a
    // temporary would dangle by the time check_start reads it.
    const std::string e7 = std::string("--set protocol=7") + refusal;
    const std::string em1 = std::string("--set protocol=-1") + refusal;
    const std::string e0 = std::string("--set protocol=") + refusal;
    // An empty protocol is refused like a wrong number and does not fall back to the install's. In
    // "last decides" the 7 alone would be an error, but the later 6 replaces it before the check.
    // CoD2 starts with the same 7.
    const StartCase cases[] = {
        {"7", Install::Cod1, {"mp_x", "--set", "protocol=7"}, e7.c_str()},
        {"-1", Install::Cod1, {"mp_x", "--set", "protocol=-1"}, em1.c_str()},
        {"empty", Install::Cod1, {"mp_x", "--set", "protocol="}, e0.c_str()},
        {"PROTOCOL=6", Install::Cod1, {"mp_x", "--set", "PROTOCOL=6"}, ""},
        {"blanks", Install::Cod1, {"mp_x", "--set", "protocol= 22 "}, ""},
        {"last decides", Install::Cod1, {"mp_x", "--set", "protocol=7", "--set", "protocol=6"}, ""},
        {"cod2 leaves it alone", Install::Cod2, {"mp_demo", "--set", "protocol=7"}, ""},
    };
    for (const auto& c : cases) check_start(c);
}

TEST(StartUp, InstallDirectory) {
    const std::string advice =
        "pass --game-dir <install> or set COD_DIR to the folder that holds main/ (zone/ for CoD4)";
    brov::testing::TempDir empty;
    auto r = run_server(options_for(empty, {"mp_x"}));
    EXPECT_EQ(r.exit_status, 1);
    // The parentheses tell where the directory came from: --game-dir here, COD_DIR in the next
    // run, with the rest of the text the same.
    EXPECT_EQ(r.err, "Error: no main/ in " + empty.path().string() + " (--game-dir): " + advice + "\n");

    auto o = options_for(empty, {"mp_x"}, false);
    o.env["COD_DIR"] = empty.path().string();
    // Replaces the list from options_for, which names COD_DIR, so that the variable set just above
    // is not also listed for removal.
    o.unset_env = {"BROV_LOG"};
    auto c = run_server(o);
    EXPECT_EQ(c.exit_status, 1);
    EXPECT_EQ(c.err, "Error: no main/ in " + empty.path().string() + " (COD_DIR): " + advice + "\n");

    brov::testing::TempDir capital;
    ASSERT_TRUE(tools::write_cod1_install(capital.path(), {{"mp_x"}}));
    // The directory must be found whatever the case of its name, also on a file system that tells
    // main from Main.
    std::filesystem::rename(capital / "main", capital / "Main");
    auto m = run_server(options_for(capital, {"mp_x"}));
    EXPECT_EQ(m.exit_status, 0) << m.err;

    brov::testing::TempDir uo;
    // With main/ present, the only directory left to complain about is uo/.
    uo.dir("main");
    auto u = run_server(options_for(uo, {"mp_x", "--mod-dir", "uo"}));
    EXPECT_EQ(u.exit_status, 1);
    EXPECT_NE(u.err.find("Error: no uo/ in "), std::string::npos) << u.err;
}

TEST(StartUp, BindErrors) {
    brov::testing::TempDir t;
    make_install(t, Install::Cod1);
    auto host = run_server(options_for(t, {"mp_x", "--set", "net_ip=no such host"}));
    EXPECT_EQ(host.exit_status, 1);
    EXPECT_EQ(host.err, "Error: net_ip \"no such host\" is no IPv4 address or host name\n");

    // Hold a port, then ask for it. A port found free can be taken by a
    // parallel test before the holder binds it; then the holder tries another.
    std::uint16_t port = 0;
    // ServerProcess can be neither copied nor moved, so emplace builds it in place. reset()
    // destroys a failed holder before the next attempt.
    std::optional<ServerProcess> holding;
    for (int attempt = 0; attempt < 5 && !holding; ++attempt) {
        port = free_udp_port();
        ProcessOptions holder = options_for(t, {"mp_x"}, true, port);
        holder.stdin_bytes.reset();
        holding.emplace(holder);
        // wait_for also returns false once the child has ended, so a lost port shows up at once
        // and not after the 60 s limit.
        if (holding->wait_for(SET_UP)) break;
        const bool taken = holding->err().find("Address already in use") != std::string::npos;
        // Only a taken port earns another attempt; a holder that fails for another reason ends the
        // test here.
        ASSERT_TRUE(taken) << holding->err();
        holding.reset();
    }
    // Empty when all five attempts lost their port to another process.
    ASSERT_TRUE(holding.has_value());
    ServerProcess& first = *holding;
    auto second = run_server(options_for(t, {"mp_x"}, true, port));
    EXPECT_EQ(second.exit_status, 1);
    // The holder is still running, so the port is certainly taken. The number 98 is Linux's
    // EADDRINUSE, which ties this exact text to that platform.
    EXPECT_EQ(second.err, "Error: binding 127.0.0.1:" + std::to_string(port) +
                              ": another server may hold it; pass --port\n\nCaused by:\n    Address already in use "
                              "(os error 98)\n");
    first.write_stdin("quit\n");
    EXPECT_EQ(first.wait().exit_status, 0);
}

TEST(StartUp, NetIpAndBanner) {
    brov::testing::TempDir t;
    make_install(t, Install::Cod1);
    std::uint16_t port = free_udp_port();
    // Together with the entry from options_for this makes three net_ip settings. The last one is
    // in capitals and must still resolve.
    auto o = options_for(t, {"mp_x", "--set", "net_ip=localhost", "--set", "net_ip=LOCALHOST", "--vanilla"}, true, port);
    auto r = run_server(o);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // A prefix test: the bound address must be the very first line, with the banner directly after
    // it. The log gives the numeric address and not the name that was set.
    EXPECT_EQ(normalized(r.err).rfind("[<T> INFO  brov_server] net_ip: bound 127.0.0.1:" + std::to_string(port) +
                                          "\n[<T> INFO  brov_server] brov-server <V> (vanilla)\n",
                                      0),
              0u)
        << r.err;

    auto plain = run_server(options_for(t, {"mp_x"}));
    EXPECT_EQ(plain.exit_status, 0);
    // The newline right after the version matters: it rules out a banner that goes on with "
    // (vanilla)".
    EXPECT_NE(normalized(plain.err).find("] brov-server <V>\n"), std::string::npos) << plain.err;
}

TEST(StartUp, ClientLog) {
    brov::testing::TempDir t;
    make_install(t, Install::Cod1);
    auto missing = run_server(options_for(t, {"mp_x", "--client-log", "/missing/dir/x"}));
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.err.find("Error: opening --client-log /missing/dir/x\n\nCaused by:\n    No such file"),
              missing.err.find("Error: ")) << missing.err;

    std::string path = (t.path() / "client.log").string();
    auto r = run_server(options_for(t, {"mp_x", "--client-log", path}));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Read only after run_server has returned, when the server has ended. Just the header line is
    // compared.
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(normalized(first), "# brov-server <V> client log, map mp_x");
}

TEST(Logging, FilterAndStyle) {
    brov::testing::TempDir t;
    make_install(t, Install::Cod1);
    auto o = options_for(t, {"mp_x"});
    // options_for lists this variable for removal, so the test depends on entries in env winning
    // over unset_env.
    o.env["BROV_LOG_STYLE"] = "never";
    auto never = run_server(o);
    EXPECT_EQ(never.err.find("\x1b["), std::string::npos) << never.err;
    EXPECT_NE(never.err.find("INFO"), std::string::npos);

    // Built afresh to drop the previous style setting and to get a new free port. Standard error
    // is captured and no terminal, so escape sequences can appear only because "always" asks for
    // them.
    o = options_for(t, {"mp_x"});
    o.env["BROV_LOG_STYLE"] = "always";
    auto always = run_server(o);
    EXPECT_NE(always.err.find("\x1b["), std::string::npos) << always.err;

    o = options_for(t, {"mp_x"});
    // The banner is logged at INFO and disappears under "error". The console module is opened up
    // to debug, yet standard error must stay empty, so handling "quit" may log nothing at that
    // level.
    o.env["BROV_LOG"] = "error,brov_server::stdin_console=debug";
    auto quiet = run_server(o);
    EXPECT_EQ(quiet.exit_status, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST(Console, QuitOnEof) {
    brov::testing::TempDir t;
    make_install(t, Install::Cod1);
    auto o = options_for(t, {"mp_x", "--quit-on-eof"});
    // Holds no "quit", so only the end of input can stop the server. On the way it meets leading
    // blanks, a carriage return, an empty line and two bytes that are never valid in UTF-8.
    o.stdin_bytes = "  status\r\n\n\xff\xfe\n";
    auto r = run_server(o);
    EXPECT_EQ(r.exit_status, 0) << r.err;

    // Without --quit-on-eof the end of input leaves the server running.
    auto keep = options_for(t, {"mp_x"});
    // The last line has no newline, so the end of input arrives in the middle of a line.
    keep.stdin_bytes = "status";
    ServerProcess p(keep);
    ASSERT_TRUE(p.wait_for(SET_UP));
    // Gives the server 400 ms to act on the end of input. The text never comes, so the call uses
    // up the limit while the child runs, and comes back early if the child ends.
    EXPECT_FALSE(p.wait_for("never printed", 400ms));
    p.signal(SIGINT);
    EXPECT_EQ(p.wait().exit_status, 0);
}

TEST(Console, NoConsoleNeverReadsStdin) {
    brov::testing::TempDir t;
    make_install(t, Install::Cod1);
    auto o = options_for(t, {"mp_x", "--no-console", "--quit-on-eof"});
    // Both the "quit" line and the end of input that follows would stop a server that reads its
    // console, given --quit-on-eof. With --no-console neither may count, and it takes the signal
    // below to end it.
    o.stdin_bytes = "quit\n";
    ServerProcess p(o);
    ASSERT_TRUE(p.wait_for(SET_UP));
    EXPECT_FALSE(p.wait_for("never printed", 400ms));
    p.signal(SIGINT);
    auto r = p.wait();
    EXPECT_EQ(r.exit_status, 0) << r.err;
}

TEST(CtrlC, OneQuitsTwoExit130) {
    brov::testing::TempDir t;
    make_install(t, Install::Cod1);
    {
        auto o = options_for(t, {"mp_x"});
        // The pipe has to stay open, because wait_for_main_loop writes "status" to it.
        o.stdin_bytes.reset();
        ServerProcess p(o);
        ASSERT_TRUE(p.wait_for(SET_UP));
        // The banner comes just before the loop starts.
        ASSERT_TRUE(wait_for_main_loop(p)) << p.err();
        p.signal(SIGINT);
        EXPECT_EQ(p.wait().exit_status, 0);
    }
    // The process ends about a millisecond after the first press, and two
    // presses closer than the handler thread wakes count as one, so the
    // second comes too early or too late now and then; one run of many must
    // end with 130.
    int status = -1;
    // Each attempt starts a new server, since the status table proves the loop is running only
    // once per process. The loop stops at the first 130.
    for (int attempt = 0; attempt < 20 && status != 130; ++attempt) {
        auto o = options_for(t, {"mp_x"});
        o.stdin_bytes.reset();
        ServerProcess p(o);
        ASSERT_TRUE(p.wait_for(SET_UP));
        ASSERT_TRUE(wait_for_main_loop(p)) << p.err();
        p.signal(SIGINT);
        // Long enough for the handler thread to notice the first press, and short against the
        // roughly 1 ms the process has left. The sleep may overrun, which is one reason for the
        // repeated attempts.
        std::this_thread::sleep_for(300us);
        p.signal(SIGINT);
        status = p.wait().exit_status;
        // A late second press leaves the ordinary status 0, so both values are accepted in a
        // single attempt. 130 is 128 plus SIGINT's number 2, but the server must exit with it by
        // itself: a death by signal would show as -1 and fail here.
        EXPECT_TRUE(status == 130 || status == 0) << status;
    }
    EXPECT_EQ(status, 130);
}

}  // namespace
}  // namespace brov::test
