/*
 * Redirects the process-wide log to a file in the test temp directory and reads it back as text;
 * captures must not overlap, since ending one points the log away from the other's file.
 */
#pragma once
// Captures the log records written while it lives (tests only).

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "common/log.h"

namespace brov::server::testing {

class LogCapture {
public:
    explicit LogCapture(const std::string& file_name, std::string_view filter = "info")
        : path_(std::filesystem::path(::testing::TempDir()) / file_name) {
        // Records left by an earlier run would otherwise satisfy a search in text().
        std::filesystem::remove(path_);
        log::init(filter, "never", path_.string());
    }
    ~LogCapture() { log::init("info", "never"); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const {
        log::flush();
        std::ifstream in(path_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path_;
};

}  // namespace brov::server::testing
