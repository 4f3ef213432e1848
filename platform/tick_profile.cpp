/*
 * Collects named durations in a per-thread list and turns them, along with the kernel's figures
 * for a thread, into report text. A thread collects once it has called `tick_profile_begin`; from
 * then on an opened span takes a start time, `tick_profile_end_section` hands the difference to
 * `tick_profile_add`, and `tick_profile_take` empties the list for `format_spans`. The switch is
 * shared by the process but the totals are thread-local, so they need no lock. The thread figures
 * take another path: the reader's three texts are parsed into one `ThreadStats`, and two of those
 * are subtracted for the report.
 */
#include "platform/tick_profile.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace brov::platform {
namespace {

// Relaxed access is enough because the flag publishes no other data: the spans it guards belong to
// the thread that reads them.
std::atomic<bool> profile_switch{false};
thread_local TickProfile thread_profile;

// Guards `reader_slot`. Both are function-local statics, so they are built on first use, whatever
// the order in which other static objects start.
std::mutex& reader_mutex() {
    static std::mutex m;
    return m;
}
ThreadFileReader& reader_slot() {
    static ThreadFileReader reader;
    return reader;
}

float to_ms(std::uint64_t seconds, std::uint32_t nanos) {
    // The sum is made in double and narrowed once, so large second counts don't swallow the
    // nanoseconds early. 2 s and 500,000,000 ns give 2500.0.
    return static_cast<float>((static_cast<double>(seconds) + static_cast<double>(nanos) / 1e9) * 1000.0);
}

// Unsigned decimal with an optional leading "+".
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    // `from_chars` takes no "+" itself. One is removed here, so "+7" gives 7, while "+" and "++7"
    // give none.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow and trailing characters both count as failure, so "12x" is none rather than 12.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The words are views into `text`, so the text must outlive them. Runs of blanks produce no empty
// words.
std::vector<std::string_view> split_white(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_white(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !is_white(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_white(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_white(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

TickProfile& tick_profile_slot() { return thread_profile; }

bool tick_profile_switch() { return profile_switch.load(std::memory_order_relaxed); }

void tick_profile_begin() {
    thread_profile.spans = SpanTotals{};
    profile_switch.store(true, std::memory_order_relaxed);
}

bool tick_profile_active_in(const TickProfile& slot) { return slot.spans.has_value(); }

bool tick_profile_active() { return tick_profile_active_in(thread_profile); }

Instant tick_profile_mark() { return Clock::now(); }

ProfileSpan tick_profile_open(std::string_view name) {
    // The switch is tested first, so with the profile off neither the thread's slot nor the clock
    // is touched.
    if (tick_profile_switch() && tick_profile_active()) return ProfileSpan{name, tick_profile_mark()};
    return ProfileSpan{name, std::nullopt};
}

void tick_profile_end_section(const ProfileSpan& span) {
    if (!span.start) return;
    tick_profile_add(span.name, Clock::now() - *span.start);
}

void tick_profile_add(std::string_view name, Clock::duration elapsed) {
    if (!thread_profile.spans) return;
    // A negative duration would wrap to a huge value in the unsigned cast below.
    if (elapsed < Clock::duration::zero()) elapsed = Clock::duration::zero();
    auto ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    SpanTotals& spans = *thread_profile.spans;
    // A linear search keeps the totals in the order the names first appeared. The entry stores the
    // view, not a copy, so `name` must refer to text that outlives the totals.
    auto it = std::find_if(spans.begin(), spans.end(), [&](const SpanTotal& t) { return t.name == name; });
    if (it == spans.end()) {
        spans.push_back(SpanTotal{name, 0, 0, 0});
        it = spans.end() - 1;
    }
    // Keeps `nanos` below one second by carrying. With 1,000,000 ns stored, adding 999,999,999
    // makes 1,000,999,999: one second is carried and 999,999 stays. The sum is 64-bit, as two
    // parts just below a second could reach nearly 2,000,000,000.
    std::uint64_t nanos = it->nanos + ns % 1'000'000'000u;
    it->seconds += ns / 1'000'000'000u + nanos / 1'000'000'000u;
    it->nanos = static_cast<std::uint32_t>(nanos % 1'000'000'000u);
    it->count += 1;
}

SpanTotals tick_profile_take() {
    if (!thread_profile.spans) return {};
    SpanTotals out = std::move(*thread_profile.spans);
    // Storing a fresh list, not `nullopt`, keeps the thread collecting for the next tick.
    thread_profile.spans = SpanTotals{};
    return out;
}

std::optional<std::string> read_proc_thread_file(std::string_view name) {
    // The path resolves to whichever thread opens it, so this has to run on the thread being
    // measured.
    std::ifstream in(std::string("/proc/thread-self/") + std::string(name), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

void set_thread_file_reader(ThreadFileReader reader) {
    std::lock_guard<std::mutex> lock(reader_mutex());
    reader_slot() = std::move(reader);
}

std::optional<ThreadStats> parse_thread_stats(std::string_view schedstat, std::string_view stat,
                                              std::string_view status) {
    ThreadStats s;
    auto sched = split_white(schedstat);
    if (sched.size() < 2) return std::nullopt;
    auto run = parse_u64(sched[0]);
    auto wait = parse_u64(sched[1]);
    if (!run || !wait) return std::nullopt;
    s.run_ns = *run;
    s.wait_ns = *wait;

    // The command name stands in parentheses and may hold blanks and parentheses itself, so fields
    // are counted from the last ")". In "42 (a) b (c)) S 1 2 ..." word 0 is "S".
    std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    auto words = split_white(stat.substr(close + 1));
    if (words.size() < 10) return std::nullopt;
    // Word 8, skipped here, counts the minor faults of waited-for children; words 7 and 9 are the
    // thread's own minor and major faults.
    auto minor = parse_u64(words[7]);
    auto major = parse_u64(words[9]);
    if (!minor || !major) return std::nullopt;
    s.minor_faults = *minor;
    s.major_faults = *major;

    constexpr std::string_view KEY = "voluntary_ctxt_switches:";
    std::optional<std::uint64_t> switches;
    std::size_t pos = 0;
    while (pos <= status.size()) {
        std::size_t end = status.find('\n', pos);
        std::string_view line = status.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // The key is compared at the start of the line. A search anywhere in the text would also
        // hit "nonvoluntary_ctxt_switches:", which ends in the same words.
        if (line.substr(0, KEY.size()) == KEY) {
            switches = parse_u64(trim(line.substr(KEY.size())));
            break;
        }
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    if (!switches) return std::nullopt;
    s.voluntary_switches = *switches;
    return s;
}

std::optional<ThreadStats> read_thread_stats() {
    ThreadFileReader reader;
    {
        // The reader is copied under the lock and called outside it, so slow file reads don't hold
        // up `set_thread_file_reader`, and a reader may call that function itself without a
        // deadlock.
        std::lock_guard<std::mutex> lock(reader_mutex());
        reader = reader_slot();
    }
    if (!reader) reader = read_proc_thread_file;
    auto schedstat = reader("schedstat");
    if (!schedstat) return std::nullopt;
    auto stat = reader("stat");
    if (!stat) return std::nullopt;
    auto status = reader("status");
    if (!status) return std::nullopt;
    return parse_thread_stats(*schedstat, *stat, *status);
}

std::string format_thread_stats_between(const std::optional<ThreadStats>& start,
                                        const std::optional<ThreadStats>& end, float tick_ms) {
    if (!start || !end) return "no schedstat";
    // A counter that went backwards yields 0 instead of wrapping around.
    auto diff = [](std::uint64_t a, std::uint64_t b) { return b >= a ? b - a : 0; };
    float run = static_cast<float>(diff(start->run_ns, end->run_ns)) / 1'000'000.0f;
    float queued = static_cast<float>(diff(start->wait_ns, end->wait_ns)) / 1'000'000.0f;
    float asleep = tick_ms - run - queued;
    // Asleep is the rest of the tick, and may come out negative: 12 ms less 10 run and 5 queued is
    // -3, shown as 0.0. The negated test also turns NaN into 0.
    if (!(asleep > 0.0f)) asleep = 0.0f;
    return fmt::format("run {:.1f} ms, queued {:.1f} ms, asleep {:.1f} ms, faults {}/{}, sleeps {}", run, queued,
                       asleep, diff(start->minor_faults, end->minor_faults),
                       diff(start->major_faults, end->major_faults),
                       diff(start->voluntary_switches, end->voluntary_switches));
}

std::string format_thread_stats(const std::optional<ThreadStats>& start, float tick_ms) {
    // The end figures are those of the calling thread, so `start` must have been read on the same
    // one.
    return format_thread_stats_between(start, read_thread_stats(), tick_ms);
}

std::string format_spans(const SpanTotals& totals, float minimum_ms) {
    struct Kept {
        const SpanTotal* total;
        float ms;
    };
    std::vector<Kept> kept;
    for (const SpanTotal& t : totals) {
        float ms = to_ms(t.seconds, t.nanos);
        if (ms >= minimum_ms) kept.push_back({&t, ms});
    }
    // Stability keeps spans of equal length in the order they were first recorded.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.ms > b.ms; });
    std::string out;
    for (const Kept& k : kept) {
        if (!out.empty()) out += ", ";
        if (k.total->count > 1) {
            out += fmt::format("{} {:.1f} ms (x{})", k.total->name, k.ms, k.total->count);
        } else {
            out += fmt::format("{} {:.1f} ms", k.total->name, k.ms);
        }
    }
    return out;
}

std::optional<float> parse_profile_threshold(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && body.front() == '+') {
        body.remove_prefix(1);
        // With the "+" gone, "+-1" would otherwise parse as -1.
        if (!body.empty() && (body.front() == '+' || body.front() == '-')) return std::nullopt;
    }
    if (body.empty()) return std::nullopt;
    float value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    // A partial parse is refused: "20ms" stops at "m". Text with no number at all stops at its
    // first character and ends here too.
    if (end != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // The syntax is sound; the C library rounds to infinity or to zero.
        std::string copy(body);
        // `from_chars` leaves `value` untouched when out of range, so it can't be returned.
        // `strtof` needs a terminating null, which the view doesn't promise; "1e50" gives
        // infinity.
        return std::strtof(copy.c_str(), nullptr);
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

}  // namespace brov::platform
