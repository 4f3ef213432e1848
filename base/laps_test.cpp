#include "base/laps.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/log.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"

namespace brov {
namespace {

using brov::testing::LogCapture;

using namespace std::chrono_literals;

TEST(LoadLaps, TheReportNamesThePhaseItsTotalAndEachLapToOneDecimal) {
    LoadLaps laps("cod2 level mp_x");
    laps.laps = {{"a", 1.0}, {"b", 1.96}};
    EXPECT_EQ(load_phase_report(laps, laps.start + 12300us), "load cod2 level mp_x: 12.3 ms (a 1.0, b 2.0)");
    EXPECT_DOUBLE_EQ(laps.laps[1].second, 1.96);

    LoadLaps empty("cod2 world");
    EXPECT_EQ(load_phase_report(empty, empty.start + 2s + 60us), "load cod2 world: 2000.1 ms ()");
}

TEST(LoadLaps, RecordLapMeasuresFromThePreviousLap) {
    LoadLaps laps("phase");
    laps.start -= 10ms;
    laps.last = laps.start + 4ms;
    LoadLaps::Clock::time_point before = LoadLaps::Clock::now();
    record_lap(laps, "first");
    ASSERT_EQ(laps.laps.size(), 1u);
    EXPECT_EQ(laps.laps[0].first, "first");
    EXPECT_GE(laps.laps[0].second, lap_milliseconds(laps.start + 4ms, before));
    EXPECT_GE(laps.last, before);
    EXPECT_DOUBLE_EQ(lap_milliseconds(laps.start, laps.start + 1500ms + 250ns), 1500.00025);
}

TEST(LoadLaps, ThePhaseIsWrittenOnlyWhenInfoRecordsAreOn) {
    {
        LogCapture capture("laps.log", "info");
        LoadLaps laps("cod2 level mp_y");
        time_load_phase(std::move(laps));
        std::string text = capture.text();
        EXPECT_NE(text.find("brov_common::laps] load cod2 level mp_y: "), std::string::npos) << text;
        EXPECT_NE(text.find(" ms ()"), std::string::npos) << text;
    }
    {
        LogCapture capture("laps.log", "warn");
        LoadLaps laps("cod2 level mp_z");
        record_lap(laps, "a");
        time_load_phase(std::move(laps));
        EXPECT_EQ(capture.text(), "");
    }
}

TEST(FanOutScoped, ResultsComeBackInSlotOrder) {
    auto worker = [](std::size_t index) {
        std::vector<std::pair<std::size_t, std::string>> out;
        for (std::size_t slot = index; slot < 5; slot += 2) out.emplace_back(slot, "r" + std::to_string(slot));
        return out;
    };
    EXPECT_EQ(fan_out_scoped<std::string>(2, worker, 5),
              (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));
}

TEST(FanOutScoped, AMissingSlotIsAnInternalError) {
    auto worker = [](std::size_t index) {
        std::vector<std::pair<std::size_t, int>> out;
        if (index == 0) out.emplace_back(0, 10);
        return out;
    };
    try {
        fan_out_scoped<int>(2, worker, 2);
        FAIL() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_EQ(e.message(), "every item mapped");
    }
}

TEST(FanOutScoped, AWorkersInternalErrorReachesTheCallerAfterEveryThreadEnded) {
    std::atomic<int> finished{0};
    auto worker = [&](std::size_t index) {
        std::vector<std::pair<std::size_t, int>> out;
        if (index == 1) internal_error("worker one broke");
        std::this_thread::sleep_for(20ms);
        out.emplace_back(index, 1);
        finished.fetch_add(1);
        return out;
    };
    InternalErrorHook previous = set_internal_error_hook([](std::string_view, std::string_view) {});
    try {
        fan_out_scoped<int>(3, worker, 3);
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_EQ(e.message(), "worker one broke");
        EXPECT_EQ(finished.load(), 2);
    }
    set_internal_error_hook(previous);
}

}  // namespace
}  // namespace brov
