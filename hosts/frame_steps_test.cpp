/*
 * Runs small CoD1 test hosts through the frame steps and checks what each step leaves behind. The
 * first test calls `frame` with instants of its own and reads the order of the steps back from the
 * tick trace, which it opens first and flushes before reading. The second gives a host to a
 * `MainLoop` over a fake network and checks the time fields after one tick.
 */
#include "hosts/frame_steps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/main_loop_testing.h"
#include "platform/tick_trace.h"

namespace brov::hosts {
namespace {

using platform::Instant;
using platform::tick_trace;

// A file that cannot be opened gives an empty string, so the exact comparison in the first test
// fails rather than throws.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A CoD1 record with a frame driver that writes its label, then the frame's
// first step and the bots' step.
struct Cod1Host : engine::testing::TestHost<GameKind::Cod1> {
    struct {
        std::int32_t number = 22;
    } protocol;
    Cod1FrameTiming frame_timing;
    std::vector<std::uint8_t> bot_versions;
    int dropped_lists = 0;
    void run_command_buffer() { command_step(); }
    void drop_frame_list() { ++dropped_lists; }
    // Records the game version the thread holds during the bots' step; the test expects 2 here and
    // 0 once the frame is over.
    void bot_tick_cod1() { bot_versions.push_back(nav::thread_game_version()); }
    void frame(Instant now, std::uint32_t frames) {
        // Traced before the clock moves on, so the first line shows 1000 and not 1050.
        tick_trace("SV_Frame frames {} svs {}", frames, server_time);
        server_time += 50;
        // False ends the frame before the bots' step, as when the command buffer held a quit.
        if (!frame_start_cod1(*this, now, frames)) return;
        run_bots_frame_cod1(*this);
    }
};
static_assert(engine::LoopServer<Cod1Host>);
static_assert(Cod1FrameStart<Cod1Host>);
static_assert(Cod1Bots<Cod1Host>);

TEST(FrameSteps, Cod1FrameStepsInOrderAndQuitStopsTheFrame) {
    // The process id keeps test processes that run at the same time from sharing one trace file.
    auto path = std::filesystem::path(::testing::TempDir()) / ("tick_trace_cod1_" + std::to_string(::getpid()) + ".txt");
    ASSERT_TRUE(platform::open_tick_trace(path));
    EXPECT_TRUE(platform::tick_trace_on());
    Cod1Host host;
    host.server_time = 1000;
    Instant t = Instant{} + std::chrono::hours(1);
    host.frame(t, 1);
    host.frame(t + std::chrono::milliseconds(50), 1);
    EXPECT_TRUE(host.frame_timing.gap_known);
    EXPECT_FLOAT_EQ(host.frame_timing.gap_ms, 50.0f);
    EXPECT_EQ(host.bot_versions, (std::vector<std::uint8_t>{2, 2}));
    EXPECT_EQ(nav::thread_game_version(), 0);
    platform::queue_command_line(host.command_queue, "quit");
    host.frame(t + std::chrono::milliseconds(100), 1);
    platform::tick_trace_flush();
    // Flushed lines are in the file while the writer is still open.
    EXPECT_EQ(read_file(path),
              "SV_Frame frames 1 svs 1000\nCbuf_Execute\nSV_BotFrame\n"
              "SV_Frame frames 1 svs 1050\nCbuf_Execute\nSV_BotFrame\n"
              "SV_Frame frames 1 svs 1100\nCbuf_Execute\n");
    // Three frames but two drops: the frame that quits does not drop the list.
    EXPECT_EQ(host.dropped_lists, 2);
    EXPECT_TRUE(platform::close_tick_trace());
    platform::tick_trace_write("after the close");
    EXPECT_TRUE(platform::close_tick_trace());
    EXPECT_EQ(read_file(path).find("after"), std::string::npos);
}

// A CoD1 record whose send step ends with the CoD1 host's.
struct Cod1SendHost : engine::testing::TestHost<GameKind::Cod1> {
    void after_send(Instant sent) { after_send_cod1(*this, sent); }
};
static_assert(engine::LoopServer<Cod1SendHost>);

TEST(FrameSteps, Cod1TimeBookkeepingAfterTheSendStep) {
    Cod1SendHost host;
    engine::testing::FakeNetwork net;
    platform::SharedFlag quit = std::make_shared<std::atomic<bool>>(false);
    platform::SharedFlag running = std::make_shared<std::atomic<bool>>(false);
    engine::MainLoop<Cod1SendHost, engine::testing::FakeNetwork> loop(host, net, nullptr, {}, quit, running);
    ASSERT_TRUE(loop.start());
    // Close to the signed 32-bit limit: 2147483000 + 1000 is 2147484000, past 2147483647, so the
    // new snapshot time wraps to -2147483296.
    host.time_base = 2147483000;
    host.snapshot_time = 77;
    host.on_frame = [&](std::uint32_t frames) { host.server_time += 1000 * static_cast<int>(frames); };
    ASSERT_FALSE(loop.tick().has_value());
    EXPECT_EQ(host.previous_snapshot_time, 77);
    EXPECT_EQ(host.snapshot_time, static_cast<std::int32_t>(2147483000u + 1000u));  // wraps
    EXPECT_EQ(host.last_send_instant, net.clock);
}

}  // namespace
}  // namespace brov::hosts
