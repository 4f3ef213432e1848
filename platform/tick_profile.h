#pragma once
// The tick profile: named spans of a tick's work, collected on the thread
// that enabled the profile (the main loop's), and the two texts of the slow
// tick report. While the profile is off, opening a span costs one test of
// the process-wide switch: no clock read, no allocation. Spans opened on
// any other thread stay inert.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/receive.h"

namespace brov::platform {

struct SpanTotal {
    std::string_view name;  // a static text
    std::uint64_t seconds = 0;
    std::uint32_t nanos = 0;  // below one second
    std::uint32_t count = 0;
};
using SpanTotals = std::vector<SpanTotal>;

// One thread's profile: none when the thread does not collect.
struct TickProfile {
    std::optional<SpanTotals> spans;
};

// The calling thread's slot.
TickProfile& tick_profile_slot();

// The process-wide switch: set by `tick_profile_begin`, never cleared.
bool tick_profile_switch();

// Starts collecting on the calling thread (an empty list) and sets the switch.
void tick_profile_begin();
bool tick_profile_active();
bool tick_profile_active_in(const TickProfile& slot);
Instant tick_profile_mark();

// An open span: inert when it has no start.
struct ProfileSpan {
    std::string_view name;
    std::optional<Instant> start;
};

// The opening idiom: a started span when the switch is on and the thread
// collects, else an inert one.
ProfileSpan tick_profile_open(std::string_view name);
void tick_profile_end_section(const ProfileSpan& span);
// Adds `elapsed` to the total of `name` (appended when new); nothing when the
// thread does not collect.
void tick_profile_add(std::string_view name, Clock::duration elapsed);
// The thread's totals; a collecting thread keeps an empty list in their place.
SpanTotals tick_profile_take();

// A span open for the lifetime of the object.
class ProfileScope {
public:
    explicit ProfileScope(std::string_view name) : span_(tick_profile_open(name)) {}
    ~ProfileScope() { tick_profile_end_section(span_); }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    ProfileSpan span_;
};

struct ThreadStats {
    std::uint64_t run_ns = 0;
    std::uint64_t wait_ns = 0;
    std::uint64_t minor_faults = 0;
    std::uint64_t major_faults = 0;
    std::uint64_t voluntary_switches = 0;
};

// Reads one of the per-thread files by its name under /proc/thread-self
// ("schedstat", "stat", "status"); none when it cannot be read.
using ThreadFileReader = std::function<std::optional<std::string>(std::string_view name)>;

// The reader on /proc/thread-self.
std::optional<std::string> read_proc_thread_file(std::string_view name);

// Replaces the reader `read_thread_stats` uses (tests count or fake the
// reads); an empty function puts the /proc reader back.
void set_thread_file_reader(ThreadFileReader reader);

// The three texts parsed; none when a value is missing or does not parse.
std::optional<ThreadStats> parse_thread_stats(std::string_view schedstat, std::string_view stat,
                                              std::string_view status);
std::optional<ThreadStats> read_thread_stats();

// "run {:.1} ms, queued {:.1} ms, asleep {:.1} ms, faults {}/{}, sleeps {}",
// or "no schedstat" when either end is none.
std::string format_thread_stats_between(const std::optional<ThreadStats>& start,
                                        const std::optional<ThreadStats>& end, float tick_ms);
// Reads the end stats now.
std::string format_thread_stats(const std::optional<ThreadStats>& start, float tick_ms);

// The spans of at least `minimum_ms`, longest first (stable), as "{} {:.1}
// ms" or "{} {:.1} ms (x{})", joined by ", ".
std::string format_spans(const SpanTotals& totals, float minimum_ms);

// The threshold from BROV_TICK_PROFILE_MS's text: the whole text as a 32-bit
// float (an optional "+", no blanks); none otherwise.
std::optional<float> parse_profile_threshold(std::string_view text);

}  // namespace brov::platform
