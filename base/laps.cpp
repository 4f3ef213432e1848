/*
 * Times the steps of a loading phase against a steady clock and formats them into one log record,
 * and raises the fan-out's two internal errors.
 */
#include "base/laps.h"

#include <fmt/format.h>

#include "base/log.h"

namespace brov {

namespace {
constexpr std::string_view LAPS_LOG_TARGET = "brov_common::laps";
}

double lap_milliseconds(LoadLaps::Clock::time_point from, LoadLaps::Clock::time_point to) {
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from);
    // Whole seconds and the nanosecond rest are converted apart: 1,234,567,890 ns becomes 1 +
    // 0.23456789 s, then 1234.56789 ms.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    auto nanos = elapsed - seconds;
    return (static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1'000'000'000.0) * 1000.0;
}

void record_lap(LoadLaps& laps, std::string_view name) {
    LoadLaps::Clock::time_point now = LoadLaps::Clock::now();
    laps.laps.emplace_back(std::string(name), lap_milliseconds(laps.last, now));
    // Reuses the reading that closed this lap, so no time falls between laps.
    laps.last = now;
}

std::string load_phase_report(const LoadLaps& laps, LoadLaps::Clock::time_point now) {
    std::string joined;
    for (const auto& [name, ms] : laps.laps) {
        if (!joined.empty()) joined += ", ";
        joined += fmt::format("{} {:.1f}", name, ms);
    }
    // The total runs from the phase's start to `now`, so it also covers time after the last lap.
    return fmt::format("load {}: {:.1f} ms ({})", laps.label, lap_milliseconds(laps.start, now), joined);
}

void time_load_phase(LoadLaps laps) {
    // Checked first so that a disabled record costs no formatting.
    if (!log::enabled(LAPS_LOG_TARGET, log::Level::Info)) return;
    log::write(LAPS_LOG_TARGET, log::Level::Info, load_phase_report(laps, LoadLaps::Clock::now()));
}

namespace laps_detail {
void thread_start_failed() { internal_error("a fan-out thread could not start"); }
void slot_missing() { internal_error("every item mapped"); }
}  // namespace laps_detail

}  // namespace brov
