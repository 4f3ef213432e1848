#pragma once
// Test helper of the tick trace: runs a piece of work with the trace on and
// gives the lines it wrote.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/tick_trace.h"

namespace brov::platform::testing {

// Runs `f` with the tick trace written to `name` in the test's temporary
// directory and returns the trace lines.
template <typename F>
std::vector<std::string> traced(const std::string& name, F&& f) {
    auto path = std::filesystem::path(::testing::TempDir()) / name;
    EXPECT_TRUE(platform::open_tick_trace(path).has_value());
    f();
    EXPECT_TRUE(platform::close_tick_trace().has_value());
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace brov::platform::testing
