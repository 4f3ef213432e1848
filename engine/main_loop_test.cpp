/*
 * Checks the main loop's schedule, packet handling, send step, shutdown and reports, mostly on a
 * fake clock that moves when a test or a reading moves it. A Rig joins a recording host, a fake
 * network and a started loop; a test sets hooks on the host, queues datagrams, calls tick() and
 * wait() in turn and compares what was recorded. Two tests use real UDP sockets and receive
 * threads, since they depend on the kernel refusing or holding datagrams. A tick that returns no
 * value means the loop goes on; a value ends it with that status.
 */
#include "engine/main_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "base/log.h"
#include "engine/main_loop_testing.h"
#include "net/connectionless.h"
#include "platform/tick_trace.h"
#include "testing/log_capture.h"
#include "testing/test_output.h"

namespace brov::engine {
namespace {

using namespace std::chrono_literals;
using testing::FakeNetwork;
using testing::TestHost;

// The loop works on this very host and net, so both are declared ahead of it: members are built
// top to bottom and destroyed in reverse, and the loop is gone before what it uses. The flags are
// shared pointers that the test keeps, to raise quit and watch running from outside.
template <GameKind G>
struct Rig {
    engine::testing::TestHost<G> host;
    engine::testing::FakeNetwork net;
    platform::SharedFlag quit = std::make_shared<std::atomic<bool>>(false);
    platform::SharedFlag running = std::make_shared<std::atomic<bool>>(false);
    MainLoop<engine::testing::TestHost<G>, engine::testing::FakeNetwork> loop;
    explicit Rig(LoopSettings settings = {}) : loop(host, net, nullptr, std::move(settings), quit, running) {
        // EXPECT rather than ASSERT, because the ASSERT macros return and cannot be used in a
        // constructor.
        EXPECT_TRUE(loop.start());
    }
};

using brov::testing::count_of;
using brov::testing::LogCapture;

// The loop's spans are timed by the real clock, not the rig's, so on a
// loaded machine one can pass the report's 1.0 ms minimum; the texts these
// tests compare are the rig clock's, so each report line keeps only its
// "packets mostly" part after the thread stats.
std::string without_real_clock_spans(const std::string& text) {
    static constexpr std::string_view STATS = "(no schedstat): ";
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // The end moves past the newline so that a copied line keeps it; a last line without one
        // ends at the text's size.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + at, end - at);
        const std::size_t stats = line.find(STATS);
        if (stats == std::string_view::npos) {
            out += line;
        } else {
            // With no packets part a bare newline closes the line, which is why the tests look for
            // "(no schedstat): " followed directly by the line's end.
            const std::size_t word = line.find("packets mostly ", stats);
            out += line.substr(0, stats + STATS.size());
            out += word == std::string_view::npos ? std::string_view("\n") : line.substr(word);
        }
        at = end;
    }
    return out;
}

TEST(FramesDue, Schedule) {
    platform::Instant t0 = platform::Instant{} + 1h;
    struct Case {
        const char* name;
        platform::Clock::duration behind;
        std::uint32_t frames;
        bool resync;
    };
    // The count is the whole frame lengths behind plus the frame due now: 120 ms over 50 ms gives
    // 2, plus 1 makes 3; 5 s gives 100, plus 1 makes 101. Past 5 s the backlog is dropped and one
    // frame runs.
    const Case cases[] = {
        {"on time", 0ns, 1, false},
        {"49.9 ms counts as 49", 49900us, 1, false},
        {"120 ms late", 120ms, 3, false},
        {"exactly 5 s", 5s, 101, false},
        {"5 s and 1 ns", 5s + 1ns, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramesDue due = frames_due(t0, t0 + c.behind, 50ms);
        EXPECT_EQ(due.frames, c.frames);
        // This is where the due frames start, not yet moved on by their length: t0 stays unless a
        // resync replaces it with the present.
        EXPECT_EQ(due.next_frame, c.resync ? t0 + c.behind : t0);
    }
    EXPECT_EQ(frames_due(t0 + 10ms, t0, 50ms).frames, 1u);  // early reads as zero
    // The limit is on the time behind, not on the number of frames: 5 s at 1 ms each gives 5000
    // plus 1.
    EXPECT_EQ(frames_due(t0, t0 + 5s, 1ms).frames, 5001u);
}

TEST(MainLoop, FirstTickRunsOneFrameAndTheNextIsDue50MsLater) {
    Rig<GameKind::Cod2> rig;
    // per_read is left at zero, so readings do not move this clock and the schedule can be
    // compared exactly.
    platform::Instant start = rig.net.clock;
    EXPECT_FALSE(rig.loop.tick().has_value());
    EXPECT_EQ(rig.host.frame_calls, std::vector<std::uint32_t>{1});
    EXPECT_EQ(rig.loop.next_frame(), start + 50ms);
    EXPECT_TRUE(rig.running->load());

    // Woken 120 ms after the frame time: 3 frames, the schedule moves 150 ms.
    rig.net.clock = rig.loop.next_frame() + 120ms;
    // Read ahead of the tick, because the tick itself moves next_frame.
    platform::Instant before = rig.loop.next_frame();
    EXPECT_FALSE(rig.loop.tick().has_value());
    EXPECT_EQ(rig.host.frame_calls.back(), 3u);
    EXPECT_EQ(rig.loop.next_frame(), before + 150ms);

    // More than 5 s behind: one frame, the schedule restarts from the present.
    rig.net.clock = rig.loop.next_frame() + 5s + 1ns;
    platform::Instant present = rig.net.clock;
    EXPECT_FALSE(rig.loop.tick().has_value());
    EXPECT_EQ(rig.host.frame_calls.back(), 1u);
    EXPECT_EQ(rig.loop.next_frame(), present + 50ms);

    // The wait runs the clock to the frame time.
    rig.loop.wait();
    EXPECT_EQ(rig.net.clock, present + 50ms);
}

TEST(MainLoop, Cod4FrameLengthFollowsSvFpsFromTheSameTick) {
    struct Case {
        const char* fps;
        std::int64_t ms;
    };
    // Whole milliseconds per frame: 1000 / 30 is 33, 1000 / 1000 is 1. The rates 5 and 2000 and
    // the text abc fall back to 50; 2000 would otherwise divide down to 0 ms, a schedule that
    // stands still.
    const Case cases[] = {{"30", 33}, {"5", 50}, {"2000", 50}, {"1000", 1}, {"10", 100}, {"abc", 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        Rig<GameKind::Cod4> rig;
        std::string fps = c.fps;
        // The cvar is set in the command step, in the middle of the tick, so the expected times
        // show that the loop reads sv_fps after that step and before it moves next_frame.
        rig.host.on_command_step = [&] { rig.host.cvars.insert_or_assign("sv_fps", Cvar{fps, 0}); };
        platform::Instant start = rig.net.clock;
        ASSERT_FALSE(rig.loop.tick().has_value());
        EXPECT_EQ(rig.loop.frame_length().count(), c.ms);
        EXPECT_EQ(rig.loop.next_frame(), start + std::chrono::milliseconds(c.ms));
    }
    CvarStore none;
    EXPECT_EQ(frame_msec_and_remainder_cod4(none), std::make_pair(50, 0));
    CvarStore thirty;
    thirty.insert_or_assign("sv_fps", Cvar{"30", 0});
    // 30 frames of 33 ms make 990 ms; the second number is the 10 ms missing from a full second.
    EXPECT_EQ(frame_msec_and_remainder_cod4(thirty), std::make_pair(33, 10));
}

TEST(MainLoop, TakesAt256DatagramsBeforeTheConsoleAndTheRestInTheWait) {
    Rig<GameKind::Cod2> rig;
    platform::Instant t = rig.net.clock;
    // 44 more than one packets step takes, so the wait has a rest to handle.
    for (int i = 0; i < 300; ++i) {
        // Arrivals out of order: the packet clock still never goes back.
        platform::Instant arrival = t - std::chrono::milliseconds(i % 7) + std::chrono::microseconds(i);
        // For example, datagram 7 arrives at t + 7 us and datagram 8 at t - 1 ms + 8 us, though 8
        // is queued behind 7.
        rig.net.queue.push_back(engine::testing::packet({1, 2, 3, 4, 5, 6, 7}, arrival));
    }
    rig.net.per_read = 10us;
    // record() asks for this count before the datagram's own reply is queued, so datagram i should
    // see exactly i replies gone.
    rig.host.sent_count = [&] { return rig.net.sent.size(); };
    ASSERT_FALSE(rig.loop.tick().has_value());
    // The same count at the command step and after the tick shows that the tick took no datagrams
    // once the console had run.
    EXPECT_EQ(rig.host.handled_at_command_step, 256u);
    EXPECT_EQ(rig.host.handled, 256u);
    rig.loop.wait();
    EXPECT_EQ(rig.host.handled, 300u);
    EXPECT_TRUE(rig.net.queue.empty());
    ASSERT_EQ(rig.host.sent_before_packet.size(), 300u);
    for (std::size_t i = 0; i < 300; ++i) {
        // Each reply left before the next datagram was handled.
        EXPECT_EQ(rig.host.sent_before_packet[i], i) << i;
        EXPECT_GE(rig.host.times[i].clock, rig.host.times[i].arrival) << i;
        if (i > 0) {
            EXPECT_GT(rig.host.times[i].clock, rig.host.times[i - 1].clock) << i;
        }
    }
    // now() hands out its value before it advances, so t here means that the first datagram got
    // the first reading taken after per_read was set.
    EXPECT_EQ(rig.host.times[0].now, t);
}

// A datagram that leaves no reply hands its closing reading to the next
// one, in the tick's packets step and in the wait alike; one whose replies
// are sent takes a reading of its own after the send. So three more quiet
// datagrams cost three more readings, three more answered ones six. The
// packet clock still moves on by each one's handling (a reading's 1 ms).
TEST(MainLoop, AQuietDatagramsClosingReadingStartsTheNext) {
    struct Case {
        const char* name;
        bool reply;
        bool in_wait;
        std::size_t readings_per_datagram;
    };
    const Case cases[] = {
        {"quiet, in the tick", false, false, 1},
        {"answered, in the tick", true, false, 2},
        {"quiet, in the wait", false, true, 1},
        {"answered, in the wait", true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two runs differ in nothing but one against four datagrams, so the readings that a
        // tick or a wait takes anyway cancel out in the subtraction below.
        std::size_t readings[2] = {};
        for (std::size_t run = 0; run < 2; ++run) {
            const std::size_t datagrams = run == 0 ? 1 : 4;
            Rig<GameKind::Cod2> rig;
            rig.host.reply = c.reply;
            rig.net.per_read = 1ms;
            // The first tick sets the schedule, so the wait has a frame time ahead of it. The
            // datagrams are queued afterwards, or this tick would take them.
            if (c.in_wait) {
                ASSERT_FALSE(rig.loop.tick().has_value());
            }
            for (std::size_t i = 0; i < datagrams; ++i)
                rig.net.queue.push_back(engine::testing::packet({1, 2, 3, 4, 5, 6, 7}, rig.net.clock));
            // Counted from here to leave out the readings of the start and of that first tick.
            const std::size_t before = rig.net.reads;
            if (c.in_wait) {
                rig.loop.wait();
            } else {
                ASSERT_FALSE(rig.loop.tick().has_value());
            }
            readings[run] = rig.net.reads - before;
            ASSERT_EQ(rig.host.times.size(), datagrams);
            for (std::size_t i = 1; i < datagrams; ++i)
                EXPECT_GE(rig.host.times[i].clock - rig.host.times[i - 1].clock, 1ms) << i;
            EXPECT_EQ(rig.net.sent.size(), c.reply ? datagrams : 0u);
        }
        EXPECT_EQ(readings[1] - readings[0], 3 * c.readings_per_datagram);
    }
}

TEST(MainLoop, QuitEndsTheLoopAfterTheSendStep) {
    Rig<GameKind::Cod1> rig;
    // The quit line does not cut the tick short: its frame still runs and the packet queued by
    // that frame is still sent.
    platform::queue_command_line(rig.host.command_queue, "quit");
    rig.host.on_frame = [&](std::uint32_t) {
        rig.host.outgoing.push_back({platform::SocketAddress::v4(0x7f000001, 9), {9}});
    };
    std::optional<Status> end = rig.loop.tick();
    // The optional says that the loop has ended, the Status inside it that the end was no error.
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(*end);
    EXPECT_EQ(rig.host.frame_calls.size(), 1u);
    ASSERT_EQ(rig.net.sent.size(), 1u);
    // A set instant shows that after_send ran as well; the CoD1 test host is the kind that notes
    // it.
    EXPECT_TRUE(rig.host.last_send_instant.has_value());
}

TEST(MainLoop, PacketsOfOneFrameGoInTheOrderTheyWereQueued) {
    Rig<GameKind::Cod1> rig;
    const platform::SocketAddress a = platform::SocketAddress::v4(0x7f000001, 9);
    const platform::SocketAddress b = platform::SocketAddress::v4(0x7f000001, 10);
    rig.host.on_frame = [&](std::uint32_t) {
        // Two receivers interleaved: sending grouped by address would give 1, 3, 2 and fail the
        // checks below.
        rig.host.outgoing.push_back({a, {1}});
        rig.host.outgoing.push_back({b, {2}});
        rig.host.outgoing.push_back({a, {3}});
    };
    ASSERT_FALSE(rig.loop.tick().has_value());
    ASSERT_EQ(rig.net.sent.size(), 3u);
    EXPECT_EQ(rig.net.sent[0].bytes, std::vector<std::uint8_t>{1});
    EXPECT_EQ(rig.net.sent[1].bytes, std::vector<std::uint8_t>{2});
    EXPECT_EQ(rig.net.sent[1].to, b);
    EXPECT_EQ(rig.net.sent[2].bytes, std::vector<std::uint8_t>{3});
    EXPECT_TRUE(rig.host.outgoing.empty());
}

TEST(MainLoop, AFailedSendIsLoggedAndThePacketsBehindItStillGo) {
    LogCapture capture("main_loop_send_log.txt", "brov_server=debug");
    // Real loopback sockets, with port 0 letting the system pick a free port, because the fake
    // network accepts a datagram of any size.
    Result<platform::UdpSocket> sink_socket = platform::UdpSocket::bind({0x7f000001, 0});
    Result<platform::UdpSocket> own_socket = platform::UdpSocket::bind({0x7f000001, 0});
    ASSERT_TRUE(sink_socket && own_socket);
    Result<platform::Receiver> sink = platform::start_receiver(std::move(sink_socket).value());
    Result<platform::Receiver> own = platform::start_receiver(std::move(own_socket).value());
    ASSERT_TRUE(sink && own);
    const platform::SocketAddress to = platform::SocketAddress::from(*sink->socket.local_endpoint());
    // The receiver moves into the network, while the sink stays here so that the test can read its
    // queue.
    LoopNetwork network(std::move(own).value());
    TestHost<GameKind::Cod2> host;
    host.outgoing.push_back({to, {1}});
    // 70000 bytes are more than a UDP datagram over IPv4 can carry (65507), so the kernel refuses
    // it. It stands between two small ones to show that sending goes on after a failure.
    host.outgoing.push_back({to, std::vector<std::uint8_t>(70000, 0)});
    host.outgoing.push_back({to, {2}});
    send_outgoing(host, network);
    EXPECT_TRUE(host.outgoing.empty());
    // pop_for has a time limit, so a missing datagram fails the test instead of hanging it.
    for (const std::uint8_t expected : {1, 2}) {
        std::optional<platform::InboundPacket> got = sink->inbound.pop_for(5s);
        ASSERT_TRUE(got) << int{expected};
        EXPECT_EQ(got->bytes, std::vector<std::uint8_t>{expected});
    }
    EXPECT_NE(capture.text().find("DEBUG brov_server] send to " + to.text() + ": Message too long"), std::string::npos)
        << capture.text();
}

// Waits until the receive thread holds the socket for the loop.
bool thread_holds(const platform::ReceiveHold& hold) {
    // Polled, since the state changes on another thread. After 5 s the false result lets the
    // caller's ASSERT end the test rather than hang.
    const auto deadline = platform::Clock::now() + 5s;
    while (!hold.holding()) {
        if (platform::Clock::now() > deadline) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

TEST(MainLoop, DatagramsLeftOnTheSocketAreHandledBeforeTheNextFrameWithTheirArrival) {
    Result<platform::UdpSocket> own_socket = platform::UdpSocket::bind({0x7f000001, 0});
    Result<platform::UdpSocket> client = platform::UdpSocket::bind({0x7f000001, 0});
    ASSERT_TRUE(own_socket && client);
    Result<platform::Receiver> own = platform::start_receiver(std::move(own_socket).value());
    ASSERT_TRUE(own);
    // The address and the hold are copied out here, because the receiver is moved into the network
    // just below.
    const platform::SocketAddress server = platform::SocketAddress::from(*own->socket.local_endpoint());
    const std::shared_ptr<platform::ReceiveHold> hold = own->hold;
    LoopNetwork network(std::move(own).value());
    TestHost<GameKind::Cod2> host;
    host.reply = false;
    std::vector<std::size_t> handled_at_frame;
    // Notes how many datagrams had been handled when a frame began, which tells those taken before
    // it from those taken after.
    host.on_frame = [&](std::uint32_t) { handled_at_frame.push_back(host.handled); };
    platform::SharedFlag quit = std::make_shared<std::atomic<bool>>(false);
    platform::SharedFlag running = std::make_shared<std::atomic<bool>>(false);
    MainLoop<TestHost<GameKind::Cod2>, LoopNetwork> loop(host, network, nullptr, LoopSettings{}, quit, running);
    ASSERT_TRUE(loop.start());
    ASSERT_FALSE(loop.tick().has_value());

    // The first datagram after the tick reaches the loop through the queue;
    // the thread then leaves the socket to the loop's next tick.
    platform::send_datagram(*client, server, std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0});
    // Without this the thread could still read the next five datagrams and queue them, and the
    // test would miss the path it is about.
    ASSERT_TRUE(thread_holds(*hold));
    const platform::Instant sent = platform::Clock::now();
    for (std::uint8_t i = 2; i <= 6; ++i) {
        platform::send_datagram(*client, server, std::vector<std::uint8_t>{i, 0, 0, 0, 0, 0});
    }
    // The dividing moment: the arrival stamps must lie at or before it, the handling after it.
    const platform::Instant waiting = platform::Clock::now();
    loop.wait();
    ASSERT_FALSE(loop.tick().has_value());
    // None before the first frame; six before the second, being the one that came through the
    // queue and the five left on the socket.
    EXPECT_EQ(handled_at_frame, (std::vector<std::size_t>{0, 6}));
    ASSERT_EQ(host.times.size(), 6u);
    // Starts at 1, because datagram 0 was sent before `sent` was read, so that instant is no lower
    // bound for it.
    for (std::size_t i = 1; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Handled at the tick, after the wait, and stamped when it came,
        // before the wait.
        EXPECT_GE(host.times[i].arrival, sent);
        EXPECT_GE(host.times[i].arrival, host.times[i - 1].arrival);
        EXPECT_LE(host.times[i].arrival, waiting);
        EXPECT_GT(host.times[i].now, waiting);
        EXPECT_GE(host.times[i].clock, host.times[i].arrival);
    }
}

TEST(MainLoop, SentDatagramsLeaveTheirListsForTheNextMessages) {
    FakeNetwork network;
    TestHost<GameKind::Cod1> host;
    const platform::SocketAddress to = platform::SocketAddress::from({0x7f000001, 28960});
    host.outgoing.push_back({to, {1, 2}});
    // The fake network takes this size too, so all three are sent and the difference is in what
    // becomes of each list's memory.
    host.outgoing.push_back({to, std::vector<std::uint8_t>(70000, 0)});
    host.outgoing.push_back({to, {3}});
    send_outgoing(host, network);
    ASSERT_EQ(network.sent.size(), 3u);
    EXPECT_EQ(network.sent[0].bytes, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(network.sent[2].bytes, std::vector<std::uint8_t>{3});
    EXPECT_TRUE(host.outgoing.empty());
    EXPECT_GE(host.outgoing.capacity(), 3u);
    // The two small lists are kept, emptied; the large one is let go.
    ASSERT_EQ(host.spare_bytes.size(), 2u);
    // Empty with capacity left means that the memory can be used again. The upper bound is the one
    // that the 70000-byte list does not meet.
    for (const std::vector<std::uint8_t>& spare : host.spare_bytes) {
        EXPECT_TRUE(spare.empty());
        EXPECT_GE(spare.capacity(), 1u);
        EXPECT_LE(spare.capacity(), SPARE_BYTES_ROOM);
    }
}

TEST(MainLoop, CtrlCQueuesQuitOnce) {
    Rig<GameKind::Cod2> rig;
    std::size_t quits = 0;
    // The test host runs this hook ahead of run_quit_only, so the cleared queue leaves no quit to
    // carry out and both ticks return without ending the loop.
    rig.host.on_command_step = [&] {
        for (const auto& line : rig.host.command_queue) quits += line == "quit";
        rig.host.command_queue.clear();  // a host that ignores it
    };
    rig.quit->store(true);
    EXPECT_FALSE(rig.loop.tick().has_value());
    EXPECT_FALSE(rig.loop.tick().has_value());
    // One after two ticks: the second tick does not queue the line again.
    EXPECT_EQ(quits, 1u);
}

TEST(MainLoop, AFatalTextIsLoggedOnceAndEndsWithOneBeforeSending) {
    LogCapture capture("main_loop_log.txt");
    Rig<GameKind::Cod2> rig;
    // The packet and the fatal text are both set in the frame, so an empty sent list shows that
    // the loop looks at the text between the frame and the send step.
    rig.host.on_frame = [&](std::uint32_t) {
        rig.host.outgoing.push_back({platform::SocketAddress::v4(0x7f000001, 9), {9}});
        rig.host.contain_log.fatal_text = "the frame panicked at level time 0 (boom), 4 times in 60 s";
    };
    // The fake network's exit_process throws in place of ending the process, so leaving tick() by
    // exception is the expected course and a plain return is the failure.
    try {
        (void)rig.loop.tick();
        FAIL() << "the tick returned";
    } catch (const testing::Exited& e) {
        EXPECT_EQ(e.status, 1);
    }
    EXPECT_TRUE(rig.net.sent.empty());
    std::string text = capture.text();
    EXPECT_EQ(count_of(text, "ERROR brov_server] the frame panicked at level time 0 (boom), 4 times in 60 s"), 1u)
        << text;
}

TEST(MainLoop, AFailedLevelChangeIsFatalWithItsCauses) {
    LogCapture capture("main_loop_log.txt");
    Rig<GameKind::Cod4> rig;
    // The context added last is printed first and its cause after it, joined by a colon.
    rig.host.fatal_error = Error("no such map").context("cod4: loading mp_y");
    EXPECT_THROW((void)rig.loop.tick(), engine::testing::Exited);
    EXPECT_NE(capture.text().find("cod4: loading mp_y: no such map"), std::string::npos) << capture.text();
}

TEST(MainLoop, TraceReportEvery20Frames) {
    LogCapture capture("main_loop_log.txt");
    LoopSettings settings;
    settings.trace = true;
    Rig<GameKind::Cod2> rig(settings);
    rig.net.per_read = 1ms;
    // The wait brings the clock to the next frame time, so each tick runs one frame and the report
    // reads 20 ticks, 20 frames.
    for (int i = 0; i < 19; ++i) {
        ASSERT_FALSE(rig.loop.tick().has_value());
        rig.loop.wait();
    }
    EXPECT_EQ(capture.text().find("tick: "), std::string::npos);
    // No wait follows, so the report has to come from the 20th tick itself.
    ASSERT_FALSE(rig.loop.tick().has_value());
    std::string text = capture.text();
    EXPECT_EQ(count_of(text, "] tick: 20 ticks 20 frames mean "), 1u) << text;
}

TEST(MainLoop, ProfileReportsOnlyTicksSlowerThanTheThreshold) {
    int reads = 0;
    // Counting the calls tells whether profiling is on even when no line is logged; the empty
    // answer is what puts "(no schedstat)" into the reports.
    platform::set_thread_file_reader([&](std::string_view) -> std::optional<std::string> {
        ++reads;
        return std::nullopt;
    });
    {
        LogCapture capture("main_loop_log.txt");
        Rig<GameKind::Cod2> off;  // no BROV_TICK_PROFILE_MS
        off.net.per_read = 1ms;
        ASSERT_FALSE(off.loop.tick().has_value());
        EXPECT_EQ(reads, 0);
        EXPECT_EQ(capture.text().find("tick "), std::string::npos);
    }
    // An empty text, a number with a unit and one with a leading space are not taken as
    // thresholds, so profiling stays off and no thread file is read.
    for (const char* text : {"", "20ms", " 1"}) {
        SCOPED_TRACE(text);
        LoopSettings s;
        s.profile_ms = text;
        LogCapture capture("main_loop_log.txt");
        Rig<GameKind::Cod2> rig(s);
        rig.net.per_read = 1ms;
        ASSERT_FALSE(rig.loop.tick().has_value());
        EXPECT_EQ(reads, 0);
        EXPECT_EQ(capture.text().find("WARN"), std::string::npos);
    }
    {
        // A tick of exactly the threshold (the clock stands still: 0 ms) is not reported.
        LoopSettings s;
        // Zero is a threshold like any other and turns profiling on, so the thread file is read
        // even though this tick logs nothing.
        s.profile_ms = "0";
        LogCapture capture("main_loop_log.txt");
        Rig<GameKind::Cod2> rig(s);
        ASSERT_FALSE(rig.loop.tick().has_value());
        EXPECT_EQ(capture.text().find("WARN"), std::string::npos);
        EXPECT_GT(reads, 0);
        rig.net.per_read = 1ms;
        // Brings the clock to the frame time first; the time passed in the wait is not part of the
        // 2.0 ms reported for the tick.
        rig.loop.wait();
        ASSERT_FALSE(rig.loop.tick().has_value());
        std::string text = without_real_clock_spans(capture.text());
        // Two clock readings of 1 ms each.
        EXPECT_NE(text.find("WARN  brov_server] tick 2.0 ms, 1 frames (no schedstat): \n"), std::string::npos) << text;
    }
    platform::set_thread_file_reader({});
}

TEST(MainLoop, ASlowTickMostlySpentOnDatagramsNamesTheHeaviestWord) {
    platform::set_thread_file_reader([](std::string_view) -> std::optional<std::string> { return std::nullopt; });
    struct Case {
        const char* name;
        std::chrono::milliseconds frame;
        const char* report;
    };
    // Three connects of 4 ms, two getinfos of 1 ms and a connected datagram
    // of 1 ms: a 15 ms packets step. The line names the word only while the
    // step is at least half the tick.
    const Case cases[] = {
        {"the packets step dominates", 1ms, "tick 16.0 ms, 1 frames (no schedstat): packets mostly \"connect\" 12.0 ms (x3)\n"},
        {"exactly half the tick", 15ms, "tick 30.0 ms, 1 frames (no schedstat): packets mostly \"connect\" 12.0 ms (x3)\n"},
        {"the frame dominates", 16ms, "tick 31.0 ms, 1 frames (no schedstat): \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopSettings s;
        s.profile_ms = "0";
        LogCapture capture("main_loop_log.txt");
        Rig<GameKind::Cod2> rig(s);
        // A space, a newline and the end of the text each end the word, so three different texts
        // count as one connect with 3 x 4 = 12 ms. The datagram without the marker goes to the
        // client handler: it adds to the step but to no word.
        const std::vector<std::pair<std::vector<std::uint8_t>, std::chrono::milliseconds>> datagrams = {
            {net::make_oob_packet("connect \x01\x02"), 4ms}, {net::make_oob_packet("getinfo xyz"), 1ms},
            {net::make_oob_packet("connect"), 4ms},         {std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}, 1ms},
            {net::make_oob_packet("getinfo"), 1ms},         {net::make_oob_packet("connect\n"), 4ms},
        };
        std::size_t handled = 0;
        for (const auto& [bytes, cost] : datagrams) rig.net.queue.push_back(engine::testing::packet(bytes, rig.net.clock));
        // Charges the cost listed for the datagram whose turn it is, which relies on handling in
        // queue order with one hook call for each datagram.
        const auto charge = [&] { rig.net.clock += datagrams.at(handled++).second; };
        rig.host.on_oob = charge;
        rig.host.on_client = charge;
        rig.host.on_frame = [&](std::uint32_t) { rig.net.clock += c.frame; };
        ASSERT_FALSE(rig.loop.tick().has_value());
        const std::string text = without_real_clock_spans(capture.text());
        EXPECT_NE(text.find(c.report), std::string::npos) << text;

        // The next tick counts its own datagrams only.
        rig.loop.wait();
        rig.net.queue.push_back(engine::testing::packet(net::make_oob_packet("getstatus"), rig.net.clock));
        // The old hook has to go: all six costs are used up, and at() would throw on a seventh.
        rig.host.on_oob = [&] { rig.net.clock += 2ms; };
        // With the frame free of cost, the 2 ms of getstatus are the whole tick.
        rig.host.on_frame = {};
        ASSERT_FALSE(rig.loop.tick().has_value());
        EXPECT_NE(without_real_clock_spans(capture.text())
                      .find("tick 2.0 ms, 1 frames (no schedstat): packets mostly \"getstatus\" 2.0 ms (x1)\n"),
                  std::string::npos)
            << capture.text();
    }
    platform::set_thread_file_reader({});
}

TEST(OobWordTally, KeepsEightWordsAndSharesOneEntryForTheRest) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> datagrams;  // text after the marker, ms
        std::string heaviest;
    };
    const std::string long_word = std::string(31, 'a') + "\xC3\xA9tail";  // é across the 32-byte cut
    // The largest summed time wins, not the largest count: rcon has 1 + 1 + 1 = 3 ms against
    // getinfo's 2. The ninth and tenth words pool to 2 ms, which beats the 1 ms of each kept word.
    // In the long word, byte 32 is the first half of a two-byte character, so the cut moves back
    // to 31 bytes and both texts land in one entry.
    const Case cases[] = {
        {"nothing counted", {}, ""},
        {"a tie goes to the first word", {{"getinfo", 2}, {"getstatus", 2}}, "\"getinfo\" 2.0 ms (x1)"},
        {"separators end the word", {{"rcon a b", 1}, {"rcon\nx", 1}, {"rcon", 1}, {"getinfo", 2}},
         "\"rcon\" 3.0 ms (x3)"},
        {"an empty word", {{"", 1}, {" x", 1}}, "\"\" 2.0 ms (x2)"},
        {"a long word is cut at a character", {{long_word, 1}, {std::string(31, 'a') + "\xC3\xA9", 1}},
         "\"" + std::string(31, 'a') + "\" 2.0 ms (x2)"},
        {"words past the eighth share an entry",
         {{"w1", 1}, {"w2", 1}, {"w3", 1}, {"w4", 1}, {"w5", 1}, {"w6", 1}, {"w7", 1}, {"w8", 1}, {"w9", 1},
          {"w10", 1}},
         "other words 2.0 ms (x2)"},
        {"a word that is not UTF-8 goes to the shared entry", {{"\x80\xC0", 3}, {"getinfo", 2}},
         "other words 3.0 ms (x1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OobWordTally tally;
        for (const auto& [text, ms] : c.datagrams) tally.add(net::make_oob_packet(text), milliseconds(ms));
        // Without the marker a datagram is not counted.
        tally.add(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0x00, 'x'}, milliseconds(50));
        // The datagram just added has 0x00 where the marker's fourth 0xFF belongs. Its 50 ms would
        // outweigh every case here if it were counted.
        EXPECT_EQ(tally.heaviest(), c.heaviest);
        tally.clear();
        EXPECT_EQ(tally.heaviest(), "");
    }
}

std::string read_text(const std::filesystem::path& p) {
    // A file that cannot be opened reads as empty text, which then fails the comparison in the
    // test.
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(MainLoop, AFatalTickKeepsItsTraceLines) {
    // The process id keeps test processes that run side by side from sharing one file. The leading
    // :: is needed because plain testing means brov::engine::testing here.
    auto path = std::filesystem::path(::testing::TempDir()) / ("tick_trace_fatal_" + std::to_string(::getpid()) + ".txt");
    LoopSettings settings;
    settings.tick_trace_path = path;
    TestHost<GameKind::Cod2> host;
    FakeNetwork net;
    host.on_frame = [&](std::uint32_t frames) {
        platform::tick_trace("SV_Frame frames {} svs {}", frames, host.server_time);
        // The time goes up after the comparison: the first tick sees 0 and goes on, the second
        // sees 1 and is fatal. The trace line is already written by then.
        if (host.server_time++ == 1) host.contain_log.fatal_text = "the frame panicked";
    };
    MainLoop<TestHost<GameKind::Cod2>, FakeNetwork> loop(
        host, net, nullptr, settings, std::make_shared<std::atomic<bool>>(false),
        std::make_shared<std::atomic<bool>>(false));
    ASSERT_TRUE(loop.start());
    ASSERT_FALSE(loop.tick().has_value());
    // Read while the trace is still open, so the line must be in the file by the time the tick
    // returns.
    EXPECT_EQ(read_text(path), "SV_Frame frames 1 svs 0\n");
    loop.wait();
    EXPECT_THROW((void)loop.tick(), testing::Exited);
    EXPECT_EQ(read_text(path), "SV_Frame frames 1 svs 0\nSV_Frame frames 1 svs 1\n");
    (void)platform::close_tick_trace();
}

}  // namespace
}  // namespace brov::engine
