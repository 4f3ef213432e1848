#pragma once
// Two small services of the level loaders.
//
// Load-phase laps time the steps of one loading phase and report them in a
// single info record when the phase ends (target `brov_common::laps`):
//   "load cod2 level mp_x: 12.3 ms (a 1.0, b 2.0)"
//
// The scoped fan-out runs one job on several threads that all end before the
// call returns and gathers their results in slot order. Workers share only
// what the caller lends them for the call; the slots are filled by the
// calling thread after every join.

#include <chrono>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/internal_error.h"

namespace brov {

struct LoadLaps {
    using Clock = std::chrono::steady_clock;

    std::string label;                                // "cod2 level mp_x"
    std::vector<std::pair<std::string, double>> laps;  // (name, milliseconds), in recording order
    Clock::time_point start;
    Clock::time_point last;

    // A phase that begins now, with no laps.
    explicit LoadLaps(std::string label_text)
        : label(std::move(label_text)), start(Clock::now()), last(start) {}
};

// Milliseconds from `from` to `to` as a 64-bit float, at full precision.
double lap_milliseconds(LoadLaps::Clock::time_point from, LoadLaps::Clock::time_point to);

// Appends the time since the previous lap and starts the next one.
void record_lap(LoadLaps& laps, std::string_view name);

// The report's text for a phase ending at `now`: "load {}: {:.1} ms ({})"
// with the laps as "{} {:.1}" joined by ", ".
std::string load_phase_report(const LoadLaps& laps, LoadLaps::Clock::time_point now);

// Consumes the phase and logs its report at info level when info records of
// `brov_common::laps` are on.
void time_load_phase(LoadLaps laps);

namespace laps_detail {
// The internal errors of the fan-out, raised on the calling thread.
[[noreturn]] void thread_start_failed();
[[noreturn]] void slot_missing();
}  // namespace laps_detail

// Runs `worker(worker_index)` on `worker_count` scoped threads (started and
// joined in order). Each worker returns a list of (slot index, result)
// pairs; together they must fill every slot of `slot_count`: a slot left
// empty is the internal error "every item mapped", an index out of range
// "index out of range". A slot given twice keeps the later result in join
// order. A worker that ends by an exception (an internal error) passes it
// on to the caller once every thread has ended.
template <typename R, typename Worker>
std::vector<R> fan_out_scoped(std::size_t worker_count, Worker&& worker, std::size_t slot_count) {
    std::vector<std::vector<std::pair<std::size_t, R>>> lists(worker_count);
    std::vector<std::exception_ptr> failures(worker_count);
    bool start_failed = false;
    {
        std::vector<std::jthread> threads;
        threads.reserve(worker_count);
        for (std::size_t i = 0; i < worker_count; ++i) {
            try {
                threads.emplace_back([&, i] {
                    try {
                        lists[i] = worker(i);
                    } catch (...) {
                        failures[i] = std::current_exception();
                    }
                });
            } catch (const std::system_error&) {
                start_failed = true;
                break;
            }
        }
        for (std::jthread& thread : threads) thread.join();
    }
    if (start_failed) laps_detail::thread_start_failed();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    std::vector<std::optional<R>> slots(slot_count);
    for (auto& list : lists)
        for (auto& [index, result] : list) at(slots, index).emplace(std::move(result));
    std::vector<R> out;
    out.reserve(slot_count);
    for (std::optional<R>& slot : slots) {
        if (!slot) laps_detail::slot_missing();
        out.push_back(std::move(*slot));
    }
    return out;
}

}  // namespace brov
