/*
 * Checks span collection, thread figures and the threshold parser, mostly against exact texts.
 * Collection runs on the real thread-local slot, with fixed durations passed to `tick_profile_add`
 * so that the totals are predictable. The reader behind `read_thread_stats` is shared by the
 * process, so the test that replaces it has to restore it.
 */
#include "platform/tick_profile.h"

#include <gtest/gtest.h>

#include <thread>

namespace brov::platform {
namespace {

using namespace std::chrono_literals;

// Splits the duration as `SpanTotal` stores it: 2500 ms becomes 2 s and 500,000,000 ns.
SpanTotal span(std::string_view name, std::chrono::nanoseconds d, std::uint32_t count) {
    auto ns = static_cast<std::uint64_t>(d.count());
    return SpanTotal{name, ns / 1'000'000'000u, static_cast<std::uint32_t>(ns % 1'000'000'000u), count};
}

TEST(TickProfile, FormatSpans) {
    // "console" takes 0.9 ms and falls below the 1 ms minimum; the other two change places because
    // the longest comes first.
    SpanTotals totals = {span("packets", 3300us, 1), span("frame/scripts", 12ms, 4), span("console", 900us, 1)};
    EXPECT_EQ(format_spans(totals, 1.0f), "frame/scripts 12.0 ms (x4), packets 3.3 ms");
    EXPECT_EQ(format_spans({span("a", 2ms, 1), span("b", 2ms, 2)}, 1.0f), "a 2.0 ms, b 2.0 ms (x2)");
    EXPECT_EQ(format_spans({}, 1.0f), "");
    EXPECT_EQ(format_spans({span("long", 2s + 500ms, 1)}, 1.0f), "long 2500.0 ms");
}

TEST(TickProfile, SpansCollectOnlyOnTheEnablingThread) {
    tick_profile_begin();
    EXPECT_TRUE(tick_profile_switch());
    tick_profile_add("packets", 1ms);
    tick_profile_add("frame", 2ms);
    // Together with the earlier 1 ms this passes one second, so the carry leaves 1 s and 999,999
    // ns.
    tick_profile_add("packets", 999'999'999ns);
    { ProfileScope scope("console"); }
    SpanTotals taken = tick_profile_take();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].name, "packets");
    EXPECT_EQ(taken[0].count, 2u);
    EXPECT_EQ(taken[0].seconds, 1u);
    EXPECT_EQ(taken[0].nanos, 999'999u);
    EXPECT_EQ(taken[2].name, "console");
    // The second take finds nothing, yet the thread goes on collecting.
    EXPECT_TRUE(tick_profile_take().empty());
    EXPECT_TRUE(tick_profile_active());
    // The switch is on for the whole process, but a new thread starts with an empty slot, so its
    // span is inert and its added time is dropped.
    std::thread([] {
        EXPECT_FALSE(tick_profile_active());
        ProfileSpan s = tick_profile_open("bots");
        EXPECT_FALSE(s.start.has_value());
        tick_profile_add("bots", 1ms);
        EXPECT_TRUE(tick_profile_take().empty());
    }).join();
}

// The "nonvoluntary" line comes first and contains the wanted key, so a plain text search would
// yield 99 instead of 12. The blanks around 12 test the trimming.
constexpr std::string_view STATUS =
    "Name:\tx\nnonvoluntary_ctxt_switches:\t99\nvoluntary_ctxt_switches:\t 12 \n";

// The command name "a) b (c)" makes a search for the first ")" fail. Counting from the last one,
// word 7 is 10 and word 9 is 3.
TEST(TickProfile, ThreadStats) {
    auto start = parse_thread_stats("100000000 50000000 7\n",
                                    "42 (a) b (c)) S 1 2 3 4 5 6 10 0 3 0 0 0\n", STATUS);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->minor_faults, 10u);
    EXPECT_EQ(start->major_faults, 3u);
    EXPECT_EQ(start->voluntary_switches, 12u);
    ThreadStats end = *start;
    end.run_ns += 10'000'000;
    end.wait_ns += 5'000'000;
    end.minor_faults += 2;
    end.voluntary_switches += 1;
    EXPECT_EQ(format_thread_stats_between(start, end, 30.0f),
              "run 10.0 ms, queued 5.0 ms, asleep 15.0 ms, faults 2/0, sleeps 1");
    EXPECT_EQ(format_thread_stats_between(start, end, 12.0f),
              "run 10.0 ms, queued 5.0 ms, asleep 0.0 ms, faults 2/0, sleeps 1");
    EXPECT_EQ(format_thread_stats_between(std::nullopt, end, 30.0f), "no schedstat");
    EXPECT_EQ(format_thread_stats_between(start, std::nullopt, 30.0f), "no schedstat");

    // One value breaks in each of these: a single schedstat word, nine words after the name where
    // ten are needed, and a status without the key at a line start.
    EXPECT_FALSE(parse_thread_stats("1", "1 (x) S 1 2 3 4 5 6 7 8 9", STATUS).has_value());
    EXPECT_FALSE(parse_thread_stats("1 2", "1 (x) S 1 2 3 4 5 6 7 8", STATUS).has_value());
    EXPECT_FALSE(parse_thread_stats("1 2", "1 (x) S 1 2 3 4 5 6 7 8 9", "nonvoluntary_ctxt_switches: 4\n").has_value());
    EXPECT_TRUE(parse_thread_stats("+1 2", "1 (x) S 1 2 3 4 5 6 +7 8 9", STATUS).has_value());

    set_thread_file_reader([](std::string_view) { return std::nullopt; });
    EXPECT_FALSE(read_thread_stats().has_value());
    EXPECT_EQ(format_thread_stats(start, 30.0f), "no schedstat");
    // Puts the /proc reader back for this check and for tests that run later in the process.
    set_thread_file_reader({});
    EXPECT_TRUE(read_thread_stats().has_value());  // Linux has the files
}

TEST(TickProfile, Threshold) {
    EXPECT_EQ(parse_profile_threshold("0"), 0.0f);
    EXPECT_EQ(parse_profile_threshold("12.5"), 12.5f);
    EXPECT_EQ(parse_profile_threshold("+3"), 3.0f);
    EXPECT_EQ(parse_profile_threshold("-1"), -1.0f);
    // Units, blanks and doubled signs make the whole text invalid; no leading number is salvaged.
    for (const char* bad : {"", "20ms", " 1", "1 ", "+-1", "++1", "abc"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_profile_threshold(bad).has_value());
    }
}

}  // namespace
}  // namespace brov::platform
