#pragma once
// The parallel map of the graph build: one phase's items mapped through its
// per-item work on all cores, the results in item order exactly as a plain
// loop would give them. The workers are scoped (created for one call and
// ended before it returns), so the per-item work may borrow the caller's
// data. Each worker probes as the caller does: it installs the caller's
// game version byte, fall heights and movement hook, and shares the
// caller's probe memo, which it drops when it ends.
//
// Items are taken one at a time from one atomic counter: a walk test may
// cost tens or hundreds of player-move steps, so uneven items balance
// themselves, and the counter is the only thing the workers contend on.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "base/laps.h"
#include "nav/memo_backends.h"
#include "nav/probe_params.h"

namespace brov::nav {

// The state a navigation job shares with its thread: the frame thread sets
// `abandoned` when it drops the job, the job's parallel phases read it
// without a lock (a late read only delays the stop).
struct NavJobState {
    std::atomic<std::uint8_t> abandoned{0};
};

// Thrown by the parallel map on the thread of an abandoned job: the quiet
// unwind the job thread's containment ends the job with, never logged.
struct NavJobCancelled {};

// The navigation job's thread marks: set for the thread's whole life by the
// job, read by the parallel map (one worker fewer on a job thread; a quiet
// stop when the job was abandoned).
bool nav_job_thread_flag();
bool set_nav_job_thread_flag(bool on);
const std::shared_ptr<const NavJobState>& nav_job_state();
std::shared_ptr<const NavJobState> set_nav_job_state(std::shared_ptr<const NavJobState> state);
using ScopedNavJobThread = ScopedSetting<bool, &set_nav_job_thread_flag>;
using ScopedNavJobState = ScopedSetting<std::shared_ptr<const NavJobState>, &set_nav_job_state>;

// The internal error "a nav walk panicked", raised on the calling thread
// once every worker has ended; `cause` is the error the failed worker ended
// with (its own report was written on the worker's thread).
class NavWalkPanicked : public InternalError {
public:
    explicit NavWalkPanicked(std::exception_ptr cause)
        : InternalError("a nav walk panicked"), cause_(std::move(cause)) {}
    const std::exception_ptr& cause() const { return cause_; }

private:
    std::exception_ptr cause_;
};

// Phases this small map on the calling thread.
inline constexpr std::size_t kParallelMinItems = 16;

// The workers of a map over `items` items with `hardware` hardware threads
// (0 when the system cannot tell) on a thread that is (or is not) a
// navigation job thread; 0 means the plain loop on the calling thread.
std::size_t parallel_worker_count(std::size_t items, unsigned hardware, bool job_thread);

// The hardware thread count the map uses: the system's, unless a test has
// set its own (0 puts the system's back). Never a product setting.
unsigned parallel_hardware_threads();
unsigned set_parallel_hardware_threads_for_tests(unsigned count);

namespace parallel_detail {
// Raises the quiet unwind when the calling thread's job was abandoned.
void stop_if_abandoned();

// What a failed worker passes to the fan-out, so the caller can tell a
// worker's failure from its own.
struct WorkerFailed {
    std::exception_ptr cause;
};
}  // namespace parallel_detail

// Maps every item through `work(item)` and gives the results in item order.
template <typename Item, typename Work>
auto parallel_map(std::span<const Item> items, Work&& work)
    -> std::vector<std::decay_t<std::invoke_result_t<Work&, const Item&>>> {
    using Result = std::decay_t<std::invoke_result_t<Work&, const Item&>>;
    parallel_detail::stop_if_abandoned();
    const std::size_t workers =
        parallel_worker_count(items.size(), parallel_hardware_threads(), nav_job_thread_flag());
    if (workers == 0) {
        std::vector<Result> out;
        out.reserve(items.size());
        for (const Item& item : items) out.push_back(work(item));
        return out;
    }
    const BotHostContext context = BotHostContext::capture();
    const std::shared_ptr<ProbeMemo> memo = thread_probe_memo();
    std::atomic<std::size_t> counter{0};
    auto worker = [&](std::size_t) {
        const ScopedBotHostContext installed(context);
        const ScopedProbeMemo shared(memo);
        std::vector<std::pair<std::size_t, Result>> output;
        try {
            for (;;) {
                const std::size_t i = counter.fetch_add(1, std::memory_order_relaxed);
                if (i >= items.size()) break;
                output.emplace_back(i, work(items[i]));
            }
        } catch (...) {
            throw parallel_detail::WorkerFailed{std::current_exception()};
        }
        return output;
    };
    try {
        return fan_out_scoped<Result>(workers, worker, items.size());
    } catch (const parallel_detail::WorkerFailed& failed) {
        throw NavWalkPanicked(failed.cause);
    }
}

template <typename Item, typename Work>
auto parallel_map(const std::vector<Item>& items, Work&& work) {
    return parallel_map(std::span<const Item>(items), std::forward<Work>(work));
}

}  // namespace brov::nav
