// The main loop seen from outside, on servers without a level: quitting, Ctrl-C,
// the --trace report, the slow-tick profile and the tick trace file.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The set-up's last line: the main loop runs right after it.
// The map script's line: the level has started and the loop runs.
const std::string LOOP_SET_UP = "script: demo map mp_x\n";

ProcessOptions loop_options(const brov::testing::TempDir& t, std::vector<std::string> extra, bool cod4 = false) {
    if (cod4) {
        EXPECT_TRUE(tools::make_cod4_demo_install(t.path()));
    } else {
        EXPECT_TRUE(tools::write_cod1_install(t.path(), {{"mp_x"}}));
    }
    ProcessOptions o;
    o.args = {"--game-dir", t.path().string(), "--port", std::to_string(free_udp_port()), "--set", "net_ip=127.0.0.1"};
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    return o;
}

using brov::testing::count_of;

TEST(MainLoopProcess, QuitAndEndOfInput) {
    brov::testing::TempDir t;
    auto o = loop_options(t, {"mp_x"});
    o.stdin_bytes = "status\nquit\n";
    EXPECT_EQ(run_server(o).exit_status, 0);

    brov::testing::TempDir t2;
    auto eof = loop_options(t2, {"mp_x", "--quit-on-eof"});
    eof.stdin_bytes = "";
    auto r = run_server(eof);
    EXPECT_EQ(r.exit_status, 0) << r.err;
}

TEST(MainLoopProcess, OneCtrlCQuits) {
    brov::testing::TempDir t;
    ServerProcess p(loop_options(t, {"mp_x"}));
    ASSERT_TRUE(p.wait_for(LOOP_SET_UP));
    ASSERT_TRUE(wait_for_main_loop(p)) << p.err();
    p.signal(SIGINT);
    EXPECT_EQ(p.wait().exit_status, 0);
}

TEST(MainLoopProcess, TraceReportsEvery20Frames) {
    brov::testing::TempDir t;
    // 1 ms frames: a report about every 20 ms.
    ServerProcess p(loop_options(t, {"mp_demo", "--gametype", "dm", "--trace", "--set", "sv_fps=1000"}, true));
    ASSERT_TRUE(p.wait_for("ms late "));
    ASSERT_TRUE(p.wait_for("frames mean", 5s));
    p.write_stdin("quit\n");
    auto r = p.wait();
    EXPECT_EQ(r.exit_status, 0);
    std::string err = p.err();
    std::size_t at = err.find("INFO  brov_server] tick: ");
    ASSERT_NE(at, std::string::npos) << err;
    std::string line = err.substr(at, err.find('\n', at) - at);
    // "tick: {} ticks {} frames mean {:.2} ms max {:.2} ms late {:.2} ms"
    std::size_t frames_at = line.find(" ticks ");
    ASSERT_NE(frames_at, std::string::npos) << line;
    std::string rest = line.substr(frames_at + 7);
    int frames = std::stoi(rest);
    EXPECT_GE(frames, 20) << line;
    EXPECT_NE(line.find(" frames mean "), std::string::npos) << line;
    EXPECT_NE(line.find(" ms max "), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 3), " ms") << line;
}

TEST(MainLoopProcess, ProfileWarnsEveryTickAtZeroOnly) {
    brov::testing::TempDir t;
    auto o = loop_options(t, {"mp_x"});
    o.env["BROV_TICK_PROFILE_MS"] = "0";
    ServerProcess p(o);
    ASSERT_TRUE(p.wait_for("frames (run "));
    // A second tick's report, however long the machine takes to it.
    EXPECT_TRUE(p.wait_until([&] { return count_of(p.err(), "WARN  brov_server] tick ") >= 2; })) << p.err();
    p.write_stdin("quit\n");
    EXPECT_EQ(p.wait().exit_status, 0);
    EXPECT_GE(count_of(p.err(), "WARN  brov_server] tick "), 2u) << p.err();
    EXPECT_NE(p.err().find(" ms, 1 frames (run "), std::string::npos) << p.err();

    for (const char* value : {"", "20ms"}) {
        SCOPED_TRACE(value);
        brov::testing::TempDir t2;
        auto quiet = loop_options(t2, {"mp_x"});
        quiet.env["BROV_TICK_PROFILE_MS"] = value;
        ServerProcess q(quiet);
        ASSERT_TRUE(q.wait_for(LOOP_SET_UP));
        std::this_thread::sleep_for(120ms);
        q.write_stdin("quit\n");
        EXPECT_EQ(q.wait().exit_status, 0);
        EXPECT_EQ(q.err().find("WARN  brov_server] tick "), std::string::npos) << q.err();
    }
}

TEST(MainLoopProcess, TickTraceOpenFailureEndsWithOne) {
    brov::testing::TempDir t;
    auto o = loop_options(t, {"mp_x"});
    o.env["BROV_TICK_TRACE"] = "/missing/x";
    o.stdin_bytes = "quit\n";
    auto r = run_server(o);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("Error: opening BROV_TICK_TRACE\n\nCaused by:\n    No such file or directory"),
              std::string::npos)
        << r.err;
}

// The server times of the trace's "SV_Frame frames {} svs {}" lines, in order.
std::vector<long> frame_times(const std::string& text) {
    std::vector<long> times;
    const std::string word = "SV_Frame frames ";
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t svs = text.find(" svs ", at);
        const std::size_t end = text.find('\n', at);
        if (svs == std::string::npos || end == std::string::npos || svs > end) break;
        times.push_back(std::stol(text.substr(svs + 5, end - svs - 5)));
    }
    return times;
}

TEST(MainLoopProcess, TickTraceShowsFinishedTicksWhileRunning) {
    brov::testing::TempDir t;
    auto path = t.path() / "trace.txt";
    auto o = loop_options(t, {"mp_x"});
    o.env["BROV_TICK_TRACE"] = path.string();
    ServerProcess p(o);
    ASSERT_TRUE(p.wait_for(LOOP_SET_UP));
    std::string text;
    // A late tick catches up with several frames at once, so the test waits
    // for a finished tick at 400 ms or later rather than for exact lines.
    auto reached_400 = [&] {
        const std::vector<long> times = frame_times(text);
        return times.size() >= 3 && times.back() >= 400;
    };
    // The trace is read again after each read of the server's output (at
    // most 20 ms apart) until it shows that tick.
    (void)p.wait_until([&] {
        std::ifstream in(path);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return reached_400();
    });
    // The level start's three settle frames have moved the clock to 300 ms;
    // each tick then runs the whole CoD1 frame, and the server time grows
    // from tick to tick.
    EXPECT_EQ(text.rfind("SV_Frame frames 1 svs 300\nCbuf_Execute\n", 0), 0u) << text;
    const std::vector<long> times = frame_times(text);
    ASSERT_GE(times.size(), 3u) << text;
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()) &&
                std::adjacent_find(times.begin(), times.end()) == times.end())
        << text;
    EXPECT_GE(times.back(), 400) << text;
    EXPECT_NE(text.find("G_RunFrame time 350\n"), std::string::npos) << text;
    EXPECT_NE(text.find("G_RunFrame time 400\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SV_MasterHeartbeat\n"), std::string::npos) << text;
    p.write_stdin("quit\n");
    EXPECT_EQ(p.wait().exit_status, 0);
}

}  // namespace
}  // namespace brov::test
