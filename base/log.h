#pragma once
// The logging facade: leveled records with a target (the module path, e.g.
// "brov_server::engine::conn"), filtered by the BROV_LOG variable and written
// through spdlog, synchronously, on standard error.
//
// BROV_LOG holds comma-separated directives: a bare level sets the default,
// "target=level" sets the level of every target that starts with "target"; the
// longest matching prefix wins. Unset, the filter is "info". BROV_LOG_STYLE is
// "auto" (colour on a terminal), "always" or "never".
//
// A record is one line: "[<UTC time to the second> <LEVEL> <target>] message".
// Before it is written the message is escaped (see `escape`), and each line of
// it after the first is indented by four spaces.

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>

namespace brov::log {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 5 };

// Reads BROV_LOG and BROV_LOG_STYLE and installs the logger. Until it runs,
// every record is dropped (nothing is logged before start-up configures it).
void init_from_env();

// Installs a filter and style from texts, as `init_from_env` does with the
// variables' values; tests use it. `sink_path` empty means standard error.
void init(std::string_view filter, std::string_view style, const std::string& sink_path = {});

// Whether a record of `level` for `target` would be written.
bool enabled(std::string_view target, Level level);

// Writes one record; the message is escaped and indented here.
void write(std::string_view target, Level level, std::string_view message);

// Flushes every logger; the process calls it before `std::_Exit`.
void flush();

// Replaces each character below 0x20 other than tab and newline, and each
// character from U+007F to U+009F, by "\x" and two lowercase hex digits.
// Invalid UTF-8 passes through byte for byte.
std::string escape(std::string_view message);
// True when the written message differs from the text: `escape` would change
// it, or it holds a newline whose next line gets its indent.
bool needs_escape(std::string_view message);
// The message as a record carries it: escaped, and each line after the first
// indented by four spaces.
std::string format_message(std::string_view message);

// The level from which records of `target` pass a filter text of BROV_LOG's
// form: the directive with the longest matching target prefix decides, a bare
// level sets the default, and a filter naming only targets turns the others
// off. An empty filter is "info"; directives that do not parse are ignored.
Level filter_level(std::string_view filter, std::string_view target);

template <typename... Args>
void log(std::string_view target, Level level, fmt::format_string<Args...> f, Args&&... args) {
    if (!enabled(target, level)) return;
    write(target, level, fmt::format(f, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    log(target, Level::Error, f, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    log(target, Level::Warn, f, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    log(target, Level::Info, f, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    log(target, Level::Debug, f, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    log(target, Level::Trace, f, std::forward<Args>(args)...);
}

}  // namespace brov::log
