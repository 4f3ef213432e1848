#pragma once
// The tick trace: a plain text file with one label line per traced step, in
// the order the steps began. Only the thread that opened it (the main loop's)
// writes; lines from other threads are dropped. Lines gather in an 8192-byte
// buffer; the loop also flushes it at the end of every tick and before a
// fatal exit, so that a hang or a crash keeps the ticks that finished.
// With the trace off a traced step costs one test of the switch: no
// formatting, no allocation.

#include <fmt/format.h>

#include <filesystem>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace brov::platform {

inline constexpr std::size_t TICK_TRACE_BUFFER = 8192;

// The process-wide switch: set once a trace file has been opened.
bool tick_trace_on();

// Creates (truncates) the file at `path` and installs its writer on the
// calling thread; an earlier writer is flushed and closed first, its errors
// ignored. The error is the file system's.
Status open_tick_trace(const std::filesystem::path& path);

// Writes `label` and a newline when the calling thread has a writer; write
// errors are ignored.
void tick_trace_write(std::string_view label);

// Writes out the buffered lines; errors are ignored.
void tick_trace_flush();

// Takes the thread's writer, writes out its buffer and closes the file; the
// error of that last write, if any. Nothing without a writer.
Status close_tick_trace();

// The writing idiom: formats the label only when the switch is on.
template <typename... Args>
void tick_trace(fmt::format_string<Args...> f, Args&&... args) {
    if (!tick_trace_on()) return;
    tick_trace_write(fmt::format(f, std::forward<Args>(args)...));
}

namespace testing {
// Puts the switch back to off so a test can show that nothing is formatted.
void reset_tick_trace_switch();
}  // namespace testing

}  // namespace brov::platform
