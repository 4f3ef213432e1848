#include "platform/tick_trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "engine/main_loop_testing.h"
#include "hosts/frame_steps.h"
#include "testing/temp_dir.h"

namespace brov::platform {
namespace {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A CoD1 record with a frame driver that writes its label, then the frame's
// first step and the bots' step.
struct Cod1Host : engine::testing::TestHost<GameKind::Cod1> {
    std::int32_t protocol = 22;
    hosts::Cod1FrameTiming frame_timing;
    std::vector<std::uint8_t> bot_versions;
    int dropped_lists = 0;
    void Cbuf_Execute_cod1() { command_step(); }
    void drop_frame_list() { ++dropped_lists; }
    void bot_tick_cod1() { bot_versions.push_back(hosts::thread_game_version()); }
    void frame(Instant now, std::uint32_t frames) {
        tick_trace("SV_Frame frames {} svs {}", frames, server_time);
        server_time += 50;
        if (!hosts::frame_start_cod1(*this, now, frames)) return;
        hosts::SV_BotFrame_cod1(*this);
    }
};

struct Counted {
    static inline int formatted = 0;
};

}  // namespace
}  // namespace brov::platform

template <>
struct fmt::formatter<brov::platform::Counted> : fmt::formatter<int> {
    auto format(const brov::platform::Counted&, fmt::format_context& ctx) const {
        ++brov::platform::Counted::formatted;
        return fmt::formatter<int>::format(1, ctx);
    }
};

namespace brov::platform {
namespace {

TEST(TickTrace, OffFormatsNothing) {
    testing::reset_tick_trace_switch();
    tick_trace("label {}", Counted{});
    EXPECT_EQ(Counted::formatted, 0);
}

TEST(TickTrace, Cod1FrameStepsInOrderAndQuitStopsTheFrame) {
    auto path = std::filesystem::path(::testing::TempDir()) / ("tick_trace_cod1_" + std::to_string(::getpid()) + ".txt");
    ASSERT_TRUE(open_tick_trace(path));
    EXPECT_TRUE(tick_trace_on());
    Cod1Host host;
    host.server_time = 1000;
    Instant t = Instant{} + std::chrono::hours(1);
    host.frame(t, 1);
    host.frame(t + std::chrono::milliseconds(50), 1);
    EXPECT_TRUE(host.frame_timing.gap_known);
    EXPECT_FLOAT_EQ(host.frame_timing.gap_ms, 50.0f);
    EXPECT_EQ(host.bot_versions, (std::vector<std::uint8_t>{2, 2}));
    EXPECT_EQ(hosts::thread_game_version(), 0);
    queue_command_line(host.command_queue, "quit");
    host.frame(t + std::chrono::milliseconds(100), 1);
    tick_trace_flush();
    // Flushed lines are in the file while the writer is still open.
    EXPECT_EQ(read_file(path),
              "SV_Frame frames 1 svs 1000\nCbuf_Execute\nSV_BotFrame\n"
              "SV_Frame frames 1 svs 1050\nCbuf_Execute\nSV_BotFrame\n"
              "SV_Frame frames 1 svs 1100\nCbuf_Execute\n");
    EXPECT_EQ(host.dropped_lists, 2);
    EXPECT_TRUE(close_tick_trace());
    tick_trace_write("after the close");
    EXPECT_TRUE(close_tick_trace());
    EXPECT_EQ(read_file(path).find("after"), std::string::npos);
}

TEST(TickTrace, BufferFillsAndOpeningFailsWithTheCause) {
    auto path = std::filesystem::path(::testing::TempDir()) / ("tick_trace_big_" + std::to_string(::getpid()) + ".txt");
    ASSERT_TRUE(open_tick_trace(path));
    std::string label(100, 'x');
    for (int i = 0; i < 200; ++i) tick_trace_write(label);
    EXPECT_GE(std::filesystem::file_size(path), TICK_TRACE_BUFFER);
    EXPECT_TRUE(close_tick_trace());
    EXPECT_EQ(std::filesystem::file_size(path), 200u * 101u);
    Status missing = open_tick_trace("/missing/x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

TEST(TickTrace, AFatalTickKeepsItsLines) {
    auto path = std::filesystem::path(::testing::TempDir()) / ("tick_trace_fatal_" + std::to_string(::getpid()) + ".txt");
    engine::LoopSettings settings;
    settings.tick_trace_path = path;
    engine::testing::TestHost<GameKind::Cod2> host;
    engine::testing::FakeNetwork net;
    host.on_frame = [&](std::uint32_t frames) {
        tick_trace("SV_Frame frames {} svs {}", frames, host.server_time);
        if (host.server_time++ == 1) host.contain_log.fatal_text = "the frame panicked";
    };
    engine::MainLoop<engine::testing::TestHost<GameKind::Cod2>, engine::testing::FakeNetwork> loop(
        host, net, nullptr, settings, std::make_shared<std::atomic<bool>>(false),
        std::make_shared<std::atomic<bool>>(false));
    ASSERT_TRUE(loop.start());
    ASSERT_FALSE(loop.tick().has_value());
    EXPECT_EQ(read_file(path), "SV_Frame frames 1 svs 0\n");
    loop.wait();
    EXPECT_THROW((void)loop.tick(), engine::testing::Exited);
    EXPECT_EQ(read_file(path), "SV_Frame frames 1 svs 0\nSV_Frame frames 1 svs 1\n");
    (void)close_tick_trace();
}

}  // namespace
}  // namespace brov::platform
