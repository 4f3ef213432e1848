#include "base/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/test_output.h"

namespace brov::log {
namespace {

using brov::testing::normalized;


TEST(LogEscape, ControlCharactersBecomeHex) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\rb", "a\\x0db"},
        {"tab\tand\nnewline", "tab\tand\nnewline"},
        {"nel\xc2\x85", "nel\\x85"},
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
        {"del\x7f", "del\\x7f"},
        {"esc\x1b[31m", "esc\\x1b[31m"},
        {"bad\xff utf8", "bad\xff utf8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(escape(c.in), c.out);
    }
    EXPECT_FALSE(needs_escape("nothing to do here \xc2\xa0"));
    EXPECT_TRUE(needs_escape("cr\r"));
}

TEST(LogEscape, LaterLinesAreIndented) {
    EXPECT_EQ(format_message("one\ntwo\nthree"), "one\n    two\n    three");
    EXPECT_EQ(format_message("cr\r\nnext"), "cr\\x0d\n    next");
    EXPECT_EQ(format_message("plain"), "plain");
    EXPECT_TRUE(needs_escape("a\nb"));
}

TEST(LogFilter, LongestPrefixWins) {
    struct Case {
        const char* filter;
        const char* target;
        Level level;
    };
    const Case cases[] = {
        {"", "brov_server", Level::Info},
        {"info", "brov_server::stdin_console", Level::Info},
        {"info,brov_server::stdin_console=debug", "brov_server::stdin_console", Level::Debug},
        {"info,brov_server::stdin_console=debug", "brov_server", Level::Info},
        {"info,brov_server::stdin_console=debug", "brov_common::pk3", Level::Info},
        {"brov_server=warn,brov_server::engine=trace", "brov_server::engine::conn", Level::Trace},
        {"brov_server=warn,brov_server::engine=trace", "brov_server::stdin_console", Level::Warn},
        {"brov_server=warn", "brov_common::pk3", Level::Off},
        {"DEBUG", "anything", Level::Debug},
        {"error, brov_gsc = trace", "brov_gsc::vm", Level::Trace},
        {"bogus=level,warn", "brov_server", Level::Warn},
        {"brov_common::pk3", "brov_common::pk3::loose", Level::Trace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " / " + c.target);
        EXPECT_EQ(filter_level(c.filter, c.target), c.level);
    }
}

// Reads what the logger wrote to a file sink.
std::string logged(const std::string& filter, void (*body)()) {
    std::string path = (std::filesystem::temp_directory_path() / ("brov-log-" + std::to_string(getpid()))).string();
    init(filter, "never", path);
    body();
    flush();
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::filesystem::remove(path);
    init("off", "never", "/dev/null");
    return ss.str();
}

TEST(LogRecord, HeaderLevelTargetThenMessage) {
    std::string text = logged("info,brov_server::stdin_console=debug", [] {
        info("brov_server", "banner {}", 1);
        debug("brov_server", "hidden");
        debug("brov_server::stdin_console", "stdin: {}", "two\nlines\r");
        warn("brov_common::pk3", "w");
    });
    EXPECT_EQ(normalized(text),
              "[<T> INFO  brov_server] banner 1\n"
              "[<T> DEBUG brov_server::stdin_console] stdin: two\n    lines\\x0d\n"
              "[<T> WARN  brov_common::pk3] w\n");
}

TEST(LogRecord, EnabledFollowsTheFilter) {
    init("warn,brov_server::stdin_console=debug", "never", "/dev/null");
    EXPECT_TRUE(enabled("brov_server::stdin_console", Level::Debug));
    EXPECT_FALSE(enabled("brov_server::stdin_console", Level::Trace));
    EXPECT_FALSE(enabled("brov_server", Level::Info));
    EXPECT_TRUE(enabled("brov_server", Level::Error));
    init("off", "never", "/dev/null");
}

// Below the lowest level a filter gives any target nothing is asked of the
// targets; every level of every target still answers as the filter says,
// through filters whose lowest level rises and falls between installs.
TEST(LogRecord, EnabledAtEveryLevelAsTheFilterSaysAcrossInstalls) {
    const char* const filters[] = {
        "warn", "trace", "error,brov_gsc::vm=trace", "off", "brov_server=debug",
        "info", "brov_common::pk3", "off,brov_server::engine=error", "",
    };
    const char* const targets[] = {"brov_server", "brov_server::engine::conn", "brov_gsc::vm",
                                   "brov_common::pk3::loose", "touch_pass"};
    const Level levels[] = {Level::Trace, Level::Debug, Level::Info, Level::Warn, Level::Error, Level::Off};
    for (const char* filter : filters) {
        init(filter, "never", "/dev/null");
        for (const char* target : targets) {
            for (const Level level : levels) {
                SCOPED_TRACE(std::string(filter) + " / " + target + " / " + std::to_string(static_cast<int>(level)));
                const bool expected = level != Level::Off && level >= filter_level(filter, target);
                EXPECT_EQ(enabled(target, level), expected);
            }
        }
    }
    init("off", "never", "/dev/null");
}

}  // namespace
}  // namespace brov::log
