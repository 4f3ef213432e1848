/*
 * Drives the containment points with `TestHost` records whose callbacks raise internal errors,
 * then checks what is left behind: log text, queued commands, the `ContainLog` and the hook's
 * counts. Times are passed in as offsets from one fixed instant, so the 60-second and one-second
 * limits are tested without waiting. Containment is state of the calling thread, so a test that
 * relies on it turns it on first, and the test of the uncontained case runs on a thread of its
 * own. The last test calls the window functions directly, without a host.
 */
#include "engine/contain.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/log.h"
#include "engine/game.h"
#include "engine/main_loop.h"
#include "engine/main_loop_testing.h"
#include "gsc/vm/builtin_containment.h"
#include "testing/log_capture.h"
#include "testing/test_output.h"

namespace brov::engine {
namespace {

using namespace std::chrono_literals;
using testing::TestHost;

// Ten hours past the clock's epoch, which leaves room for instants before `T0`, such as `T0 - 5s`
// in the last test.
const platform::Instant T0 = platform::Instant{} + 10h;

using brov::testing::count_of;
using brov::testing::LogCapture;

// Counts the internal errors raised inside a loud containment point and
// those raised outside any, as the process's hook tells them apart.
struct HookScope {
    int loud_calls = 0;
    int uncontained_calls = 0;
    InternalErrorHook saved;
    HookScope() {
        // The hook is process-wide and holds `this`, so the scope must stay where it was built
        // until its destructor puts the saved hook back.
        saved = set_internal_error_hook([this](std::string_view, std::string_view) {
            // An error inside a quiet point adds to neither count.
            if (!in_containment()) {
                ++uncontained_calls;
            } else if (contain_loud()) {
                ++loud_calls;
            }
        });
    }
    ~HookScope() { set_internal_error_hook(std::move(saved)); }
};

template <GameKind G = GameKind::Cod2>
engine::testing::TestHost<G> host_on_map(std::string info = "\\sv_hostname\\x\\mapname\\mp_x") {
    engine::testing::TestHost<G> host;
    host.info = std::move(info);
    // The level time that the expected log lines and fatal texts show as 1234.
    host.server_time = 1234;
    return host;
}

TEST(Contain, FrameErrorsReloadTheMapThreeTimesIn60Seconds) {
    enable_containment();
    LogCapture capture("contain_log.txt");
    HookScope hook;
    auto host = host_on_map();
    host.on_frame = [](std::uint32_t) { internal_error("boom"); };
    // At 59.5 s the first error is 59 whole seconds old and still counts, so the third report
    // finds three in the window, one below the limit.
    for (auto at : {0ms, 30000ms, 59500ms}) {
        run_frames_contained(host, T0 + at, 1);
        EXPECT_FALSE(host.contain_log.fatal_text.has_value());
    }
    EXPECT_EQ(std::vector<std::string>(host.command_queue.begin(), host.command_queue.end()),
              std::vector<std::string>(3, "map mp_x"));
    std::string text = capture.text();
    EXPECT_EQ(count_of(text, "ERROR brov_server::engine::contain] the frame panicked at level time 1234 (boom); "
                             "loading mp_x again"),
              3u)
        << text;
    EXPECT_EQ(hook.loud_calls, 3);
    EXPECT_EQ(hook.uncontained_calls, 0);

    // The fourth error goes to a copy, so `host` keeps its three recorded errors for the step at
    // 61 s.
    auto fourth = host;
    run_frames_contained(fourth, T0 + 59900ms, 1);
    EXPECT_EQ(fourth.contain_log.fatal_text, "the frame panicked at level time 1234 (boom), 4 times in 60 s");
    // At 61 s the first error has left the window. Those at 30 s and 59.5 s remain, and the new
    // one makes three, so a fourth "map mp_x" is queued instead of a fatal text.
    run_frames_contained(host, T0 + 61000ms, 1);
    EXPECT_FALSE(host.contain_log.fatal_text.has_value());
    EXPECT_EQ(host.contain_log.recent.size(), 3u);
    EXPECT_EQ(host.command_queue.size(), 4u);
}

TEST(Contain, WithoutAMapNameTheFirstErrorIsFatal) {
    enable_containment();
    LogCapture capture("contain_log.txt");
    // No serverinfo, one without the key, and one whose map name is empty: each leaves nothing to
    // reload, so the first error is already fatal.
    for (std::optional<std::string> info : {std::optional<std::string>(), std::optional<std::string>("\\g_gametype\\dm"),
                                            std::optional<std::string>("\\mapname\\")}) {
        engine::testing::TestHost<GameKind::Cod4> host;
        host.info = info;
        host.on_command_step = [] { internal_error("bad line"); };
        run_command_step_contained(host, T0);
        EXPECT_EQ(host.contain_log.fatal_text, "the console panicked at level time 0 (bad line), 1 times in 60 s");
        EXPECT_TRUE(host.command_queue.empty());
    }
}

TEST(Contain, ConnectedErrorDropsOnlyTheSendingClient) {
    enable_containment();
    LogCapture capture("contain_log.txt");
    auto host = host_on_map();
    platform::SocketAddress a = platform::SocketAddress::v4(0x0a000005, 28960);
    // Both slots share the packet's IP address and neither has its port 28960, so only the last
    // number tells them apart.
    host.slots = {{true, platform::SocketAddress::v4(0x0a000005, 1111), 1000}, {true, platform::SocketAddress::v4(0x0a000005, 2222), 2000}};
    host.on_client = [] { internal_error("bad usercmd"); };
    // Bytes 4 and 5 hold the number low byte first: 0xD0 + 0x07 * 256 = 2000, which is slot 1.
    std::vector<std::uint8_t> q2000 = {1, 0, 0, 0, 0xD0, 0x07, 0};
    handle_packet(host, a, q2000, PacketTimes{T0, T0, T0});
    EXPECT_EQ(host.paths, (std::vector<std::string>{"client", "drop 1"}));
    EXPECT_NE(capture.text().find("ERROR brov_server::engine::game] packet from 10.0.0.5:28960 panicked (bad usercmd); "
                                  "dropping its client"),
              std::string::npos)
        << capture.text();

    host.paths.clear();
    // One byte short of the whole number: the handler still runs and fails, but no client can be
    // picked, so nothing is dropped.
    handle_packet(host, a, std::vector<std::uint8_t>{1, 0, 0, 0, 0xD0}, PacketTimes{T0, T0, T0});
    EXPECT_EQ(host.paths, std::vector<std::string>{"client"});
    EXPECT_TRUE(host.command_queue.empty());

    // Now the drop fails as well. That error is no longer confined to one client, so it takes the
    // map reload path.
    host.on_drop = [] { internal_error("slot gone"); };
    handle_packet(host, a, q2000, PacketTimes{T0, T0, T0});
    EXPECT_NE(capture.text().find("a client's drop panicked at level time 1234 (slot gone); loading mp_x again"),
              std::string::npos)
        << capture.text();
    EXPECT_EQ(host.command_queue.size(), 1u);
}

TEST(Contain, ConnectionlessErrorsLogOneLineASecond) {
    enable_containment();
    LogCapture capture("contain_log.txt");
    HookScope hook;
    auto host = host_on_map();
    host.on_oob = [] { internal_error("bad oob"); };
    platform::SocketAddress a = platform::SocketAddress::v4(0x7f000001, 7);
    // The error at 300 ms falls within a second of the first line and is only counted; the one at
    // 1200 ms writes a line that reports it as "1 more".
    for (auto at : {0ms, 300ms, 1200ms}) handle_packet(host, a, std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 'x'},
                                                       PacketTimes{T0 + at, T0 + at, T0 + at});
    std::string text = capture.text();
    EXPECT_EQ(count_of(text, "connectionless packet from 127.0.0.1:7 panicked (bad oob); dropped it (0 more not logged)"),
              1u)
        << text;
    EXPECT_EQ(count_of(text, "connectionless packet from 127.0.0.1:7 panicked (bad oob); dropped it (1 more not logged)"),
              1u)
        << text;
    // The first and the third were loud, the second quiet.
    EXPECT_EQ(hook.loud_calls, 2);
    EXPECT_TRUE(host.command_queue.empty());
    // Connectionless errors stay out of the 60-second window, so a run of bad datagrams can't use
    // up the map reloads.
    EXPECT_TRUE(host.contain_log.recent.empty());
}

TEST(Contain, PayloadTextsAndNesting) {
    enable_containment();
    EXPECT_TRUE(gsc::vm::builtin_containment());
    EXPECT_EQ(contain(CONTEXT_LOUD, [] { throw 42; }), "a non-text panic");
    EXPECT_EQ(contain(CONTEXT_LOUD, [] { throw std::string("owned"); }), "owned");
    EXPECT_EQ(contain(CONTEXT_LOUD, [] { throw "static"; }), "static");
    EXPECT_EQ(contain(CONTEXT_LOUD, [] {}), std::nullopt);

    ContainState& state = contain_state();
    EXPECT_EQ(state.depth, 0u);
    std::optional<std::string> inner;
    auto outer = contain(CONTEXT_QUIET, [&] {
        EXPECT_EQ(state.depth, 1u);
        // A loud point inside a quiet one: the innermost decides while it runs, and the outer's
        // quiet flag and depth must be back once the inner error is caught.
        inner = contain(CONTEXT_LOUD, [&] {
            EXPECT_EQ(state.depth, 2u);
            EXPECT_TRUE(contain_loud());
            internal_error("inner");
        });
        EXPECT_EQ(state.depth, 1u);
        EXPECT_FALSE(contain_loud());
        internal_error("outer");
    });
    EXPECT_EQ(inner, "inner");
    EXPECT_EQ(outer, "outer");
    EXPECT_EQ(state.depth, 0u);
    EXPECT_EQ(state.quiet, CONTEXT_LOUD);
}

TEST(Contain, BeforeTheLoopNothingIsContained) {
    // A fresh thread: containment was never turned on there.
    HookScope hook;
    bool escaped = false;
    // The hook still sees this thread's error, because it belongs to the process while containment
    // belongs to the thread.
    std::thread([&] {
        EXPECT_FALSE(gsc::vm::builtin_containment());
        // The error must be caught in here, since an exception that leaves a thread's function
        // ends the process. The join then completes before `escaped` and the counts are read.
        try {
            (void)contain(CONTEXT_LOUD, [] { internal_error("too early"); });
        } catch (const InternalError& e) {
            escaped = e.message() == "too early";
        }
    }).join();
    EXPECT_TRUE(escaped);
    EXPECT_EQ(hook.uncontained_calls, 1);
    EXPECT_EQ(hook.loud_calls, 0);
}

TEST(Contain, RecordPanicWindow) {
    ContainLog log;
    EXPECT_TRUE(record_panic(log, T0));
    EXPECT_TRUE(record_panic(log, T0 + 1s));
    EXPECT_TRUE(record_panic(log, T0 + 2s));
    // 59.999 s is 59 whole seconds, so the first instant stays and makes this the fourth.
    EXPECT_FALSE(record_panic(log, T0 + 59999ms));
    // At 60 s the first is 60 whole seconds old and leaves.
    EXPECT_FALSE(record_panic(log, T0 + 60s));
    // Left are 1 s, 2 s, 59.999 s and 60 s: the refused instants were recorded too.
    EXPECT_EQ(log.recent.size(), 4u);
    EXPECT_FALSE(oob_log_quiet(log, T0));
    log.last_oob_line = T0;
    EXPECT_TRUE(oob_log_quiet(log, T0 + 999ms));
    EXPECT_FALSE(oob_log_quiet(log, T0 + 1s));
    // A `now` before the last line counts as less than a second after it.
    EXPECT_TRUE(oob_log_quiet(log, T0 - 5s));
}

}  // namespace
}  // namespace brov::engine
