/*
 * Runs server_frame on a host that appends its steps to one list, so a test can compare the whole
 * order of a tick for one game. The host's fields script the tick: how many slots exist, which are
 * not due, which still have fragments, and whether the command buffer lets the tick go on. Some
 * tests also capture the trace lines of the same run. The last ones cover the CoD4 frame length
 * and the console-line step, which work without the recording host.
 */
#include "engine/frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <thread>

#include "platform/tick_trace_testing.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace brov::engine {
namespace {

// A host that records the driver's calls.
template <GameKind G>
struct RecordingHost : LoopFields {
    // The driver branches on this at compile time, so each instantiation compiles and tests one
    // game's order.
    static constexpr GameKind GAME = G;
    using WorkingSet = int;
    std::int32_t time_base = 0;
    std::vector<std::string> calls;
    // Slots that client_due refuses; a later visit to one of them fails the test.
    std::set<std::size_t> bots;
    // Fragments left per slot. Each next_fragment call uses up one, and a slot with no entry or a
    // count of zero goes on to its snapshot.
    std::map<std::size_t, int> fragments;
    std::size_t slots = 0;
    // When false, command_buffer_step ends a CoD1 tick before any other step.
    bool go_on = true;
    std::int32_t msec = 50;

    bool command_buffer_step() {
        calls.push_back("cmdbuf");
        return go_on;
    }
    void sync_info_configstrings() { calls.push_back("configstrings"); }
    void run_bots_frame() { calls.push_back("bots"); }
    void calc_pings() { calls.push_back("pings"); }
    std::int32_t frame_msec() { return msec; }
    void run_client_commands() { calls.push_back("client cmds"); }
    bool run_game_frame() {
        // The time is part of the entry, so the list also proves that the clock moved before the
        // frame ran.
        calls.push_back(fmt::format("frame {}", server_time));
        return true;
    }
    void archive_snapshot() { calls.push_back("archive"); }
    void flush_game_commands() { calls.push_back("flush"); }
    void check_timeouts() { calls.push_back("timeouts"); }
    WorkingSet prepare_messages() {
        calls.push_back("prepare");
        // A recognisable value: it has to come back as "archive with 7", which shows that CoD1's
        // message step passes one working set from prepare to archive.
        return 7;
    }
    void archive_client_snapshot(WorkingSet& w) { calls.push_back(fmt::format("archive with {}", w)); }
    std::size_t client_slots() const { return slots; }
    bool client_due(std::size_t slot) {
        return !bots.count(slot);
    }
    std::optional<OutgoingPacket> next_fragment(std::size_t slot) {
        if (bots.count(slot)) ADD_FAILURE() << "a bot slot visited";
        auto it = fragments.find(slot);
        if (it == fragments.end() || it->second == 0) return std::nullopt;
        --it->second;
        calls.push_back(fmt::format("fragment {}", slot));
        return OutgoingPacket{platform::SocketAddress{}, {std::uint8_t(slot)}};
    }
    void send_client_snapshot(std::size_t slot, WorkingSet&) {
        if (bots.count(slot)) ADD_FAILURE() << "a bot slot visited";
        calls.push_back(fmt::format("snapshot {}", slot));
    }
    void finish_messages(WorkingSet&) { calls.push_back("finish"); }
    void master_heartbeat() { calls.push_back("heartbeat"); }
};
static_assert(FrameHost<RecordingHost<GameKind::Cod1>>);
static_assert(FrameHost<RecordingHost<GameKind::Cod2>>);
static_assert(FrameHost<RecordingHost<GameKind::Cod4>>);

using platform::testing::traced;

TEST(FrameDriver, Cod2ThreeFrames) {
    RecordingHost<GameKind::Cod2> host;
    host.server_time = 1000;
    host.slots = 2;
    auto lines = traced("cod2_frame.trace", [&] { server_frame(host, 3); });
    // Three frames of 50 ms: 1000 + 150.
    EXPECT_EQ(host.server_time, 1150);
    // Frames 1 and 2 are archived right after they run, before their flush. The archive of frame 3
    // waits until the network work is done, so it stands between "finish" and "heartbeat".
    const std::vector<std::string> calls = {"configstrings", "bots", "pings",  "frame 1050", "archive", "flush",
                                            "frame 1100",    "archive", "flush", "frame 1150", "flush",  "timeouts",
                                            "snapshot 0",    "snapshot 1", "finish", "archive", "heartbeat"};
    EXPECT_EQ(host.calls, calls);
    // Bots, game frames, flushes and archives have no trace line of their own, so eight lines
    // answer to seventeen calls.
    const std::vector<std::string> trace = {"SV_Frame frames 3 svs 1000", "SV_SetConfigstring 0/1/mirror",
                                            "SV_CalcPings",               "SV_CheckTimeouts",
                                            "SV_SendClientMessages",      "SV_SendClientSnapshot slot 0",
                                            "SV_SendClientSnapshot slot 1", "SV_MasterHeartbeat"};
    EXPECT_EQ(lines, trace);
}

TEST(FrameDriver, Cod4TwoFramesSendFragmentsBeforeSnapshots) {
    RecordingHost<GameKind::Cod4> host;
    host.slots = 4;
    host.bots = {2};
    // Slot 1 has one fragment and slot 3 has two. In the first frame both send a fragment and only
    // slot 0 gets a snapshot. In the second, slot 3 sends its last fragment before slots 0 and 1
    // get theirs. Slot 3 gets no snapshot in either frame, since a fragment takes up its turn.
    host.fragments = {{1, 1}, {3, 2}};
    auto lines = traced("cod4_frame.trace", [&] { server_frame(host, 2); });
    EXPECT_EQ(host.server_time, 100);
    const std::vector<std::string> calls = {
        "pings",      "bots",       "configstrings", "frame 50",   "timeouts",   "fragment 1", "fragment 3",
        "snapshot 0", "finish",     "heartbeat",     "frame 100",  "timeouts",   "fragment 3", "snapshot 0",
        "snapshot 1", "finish",     "heartbeat"};
    EXPECT_EQ(host.calls, calls);
    // The three fragments; this host's snapshots queue no packet.
    EXPECT_EQ(host.outgoing.size(), 3u);
    // Stops the test here if lines are missing, because the checks below index up to 7.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "SV_Frame frames 2 svs 0");
    EXPECT_EQ(lines[1], "SV_CalcPings");
    EXPECT_EQ(lines[2], "SV_SetConfigstring 0/1/mirror");
    EXPECT_EQ(lines[5], "SV_SendClientMessages fragment slot 1");
    EXPECT_EQ(lines[6], "SV_SendClientMessages fragment slot 3");
    EXPECT_EQ(lines[7], "SV_SendClientSnapshot slot 0");
}

TEST(FrameDriver, Cod1CommandBufferCanEndTheTick) {
    RecordingHost<GameKind::Cod1> host;
    host.server_time = 500;
    host.go_on = false;
    server_frame(host, 2);
    EXPECT_EQ(host.server_time, 500);
    EXPECT_EQ(host.calls, std::vector<std::string>{"cmdbuf"});
    host.go_on = true;
    host.slots = 1;
    // Only the calls are cleared. The clock still stands at 500, as the ended tick did not advance
    // it, so the frames run at 550 and 600.
    host.calls.clear();
    server_frame(host, 2);
    const std::vector<std::string> calls = {"cmdbuf",   "bots",     "pings",   "client cmds", "frame 550",
                                            "archive",  "client cmds", "frame 600", "timeouts", "prepare",
                                            "snapshot 0", "archive with 7", "heartbeat"};
    EXPECT_EQ(host.calls, calls);
}

TEST(FrameDriver, Cod1RunsAtLeastOneFrameAndArchivesBetweenFrames) {
    struct Case {
        std::uint32_t frames;
        std::vector<std::string> calls;
    };
    // Zero frames gives the same calls as one. The plain archive runs between frames, so three
    // frames make two of them.
    const Case cases[] = {
        {0, {"client cmds", "frame 50"}},
        {1, {"client cmds", "frame 50"}},
        {3, {"client cmds", "frame 50", "archive", "client cmds", "frame 100", "archive", "client cmds", "frame 150"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        RecordingHost<GameKind::Cod1> host;
        server_frame(host, c.frames);
        std::vector<std::string> calls = {"cmdbuf", "bots", "pings"};
        calls.insert(calls.end(), c.calls.begin(), c.calls.end());
        // The host has no slots here, so no snapshot appears, yet the working set is still
        // prepared and archived.
        calls.insert(calls.end(), {"timeouts", "prepare", "archive with 7", "heartbeat"});
        EXPECT_EQ(host.calls, calls);
        EXPECT_EQ(host.server_time, 50 * static_cast<std::int32_t>(std::max(c.frames, 1u)));
    }
}

TEST(FrameDriver, Cod4FrameLength) {
    CvarStore cvars;
    // With no sv_fps set the default of 20 applies: 1000 / 20 = 50.
    EXPECT_EQ(frame_msec_cod4(cvars), 50);
    set_cvar(cvars, "sv_fps", "40");
    EXPECT_EQ(frame_msec_cod4(cvars), 25);
    // 5 is below the lowest accepted rate of 10 and counts as 20, which gives 50 and not 200.
    set_cvar(cvars, "sv_fps", "5");
    EXPECT_EQ(frame_msec_cod4(cvars), 50);
}

TEST(FrameDriver, ConsoleLinesLogTheirOutput) {
    ServerHost host;
    host.command_queue.push_back("status; say hi");
    std::vector<std::string> run;
    brov::testing::LogCapture log("console_cod2.log");
    run_console_lines_cod2(host, [&](std::string_view command, ConsoleCapture& capture) {
        run.emplace_back(command);
        push_console_output(capture, std::string(command) + " done \n\t ");
        // Queued while the lines are being run. The step has already moved the old queue out, so
        // these texts stay for the next tick: one per command, two in all at the end.
        host.command_queue.push_back("later");
    });
    // The split at the semicolon keeps the space that follows it.
    EXPECT_EQ(run, (std::vector<std::string>{"status", " say hi"}));
    std::string text = log.text();
    // The newline directly after "done" shows that the trailing white space was cut.
    EXPECT_NE(text.find("status done\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("print"), std::string::npos) << text;
    EXPECT_EQ(host.command_queue.size(), 2u);
}

TEST(FrameDriver, ConsoleLinesFirstDestroyARetiredLevel) {
    // Copying is deleted, so the destructor's event can come from just the one retired object.
    struct Level {
        explicit Level(std::vector<std::string>* e) : events(e) {}
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
        std::vector<std::string>* events;
        ~Level() { events->push_back("level destroyed"); }
    };
    platform::SpanTotals spans;
    std::vector<std::string> events;
    // Profiling begins, runs and is taken on this one thread; the results are read after the join.
    std::thread collecting([&] {
        platform::tick_profile_begin();
        ServerHost host;
        host.command_queue.push_back("status");
        auto retired = std::make_unique<Level>(&events);
        auto dispatch = [&](std::string_view command, ConsoleCapture&) { events.emplace_back(command); };
        run_console_lines_cod2(host, retired, dispatch);
        // The reset leaves the pointer empty, so the second call skips the "drop level" span,
        // while "console" is entered both times.
        EXPECT_EQ(retired, nullptr);
        host.command_queue.push_back("again");
        run_console_lines_cod2(host, retired, dispatch);
        spans = platform::tick_profile_take();
    });
    collecting.join();
    EXPECT_EQ(events, (std::vector<std::string>{"level destroyed", "status", "again"}));
    std::vector<std::pair<std::string, std::uint32_t>> counts;
    for (const platform::SpanTotal& s : spans) counts.emplace_back(std::string(s.name), s.count);
    EXPECT_EQ(counts, (std::vector<std::pair<std::string, std::uint32_t>>{{"drop level", 1}, {"console", 2}}));
}

}  // namespace
}  // namespace brov::engine
