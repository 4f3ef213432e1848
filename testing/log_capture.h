#pragma once
// Captures the log records written while it lives (tests only).

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/log.h"

namespace brov::testing {

// Points the log at a file under the test temporary directory, named by
// `file_name` and the process id (tests of one binary run as parallel
// processes), with the filter `filter`. Destruction restores the "info"
// console log and removes the file.
class LogCapture {
public:
    explicit LogCapture(std::string_view file_name, std::string_view filter = "info")
        : path_(std::filesystem::path(::testing::TempDir()) /
                (std::to_string(::getpid()) + "_" + std::string(file_name))) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        log::init(filter, "never", path_.string());
    }
    ~LogCapture() {
        log::init("info", "never");
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything logged so far.
    std::string text() const {
        log::flush();
        std::ifstream in(path_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path_;
};

}  // namespace brov::testing
