/*
 * Checks that a trace switched off formats nothing, and that a full buffer reaches the file before
 * closing.
 */
#include "platform/tick_trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace brov::platform {
namespace {

struct Counted {
    static inline int formatted = 0;
};

}  // namespace
}  // namespace brov::platform

// A specialization can't be declared inside `brov::platform`, so the namespaces are closed around
// it. Each formatting call raises the counter.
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
    // The switch is process-wide and outlasts closing, so an earlier test could have left it on.
    testing::reset_tick_trace_switch();
    tick_trace("label {}", Counted{});
    EXPECT_EQ(Counted::formatted, 0);
}

TEST(TickTrace, BufferFillsAndOpeningFailsWithTheCause) {
    auto path = std::filesystem::path(::testing::TempDir()) / ("tick_trace_big_" + std::to_string(::getpid()) + ".txt");
    ASSERT_TRUE(open_tick_trace(path));
    std::string label(100, 'x');
    for (int i = 0; i < 200; ++i) tick_trace_write(label);
    // Of 20,200 bytes, two full buffers (16,384) are already written; closing adds the last 3,816.
    EXPECT_GE(std::filesystem::file_size(path), TICK_TRACE_BUFFER);
    EXPECT_TRUE(close_tick_trace());
    EXPECT_EQ(std::filesystem::file_size(path), 200u * 101u);
    Status missing = open_tick_trace("/missing/x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brov::platform
