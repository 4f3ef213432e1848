/*
 * Keeps the per-thread job marks and the tests' thread count, and works out how many workers a map
 * gets. The marks are thread_local, so a worker thread starts with neither set, and a setter
 * returns the old value for its caller to put back.
 */
#include "nav/parallel.h"

#include <algorithm>
#include <thread>

namespace brov::nav {

namespace {
thread_local bool parallel_job_thread = false;
thread_local std::shared_ptr<const NavJobState> parallel_job_state;
std::atomic<unsigned> parallel_test_hardware{0};
}  // namespace

bool nav_job_thread_flag() { return parallel_job_thread; }

bool set_nav_job_thread_flag(bool on) { return std::exchange(parallel_job_thread, on); }

const std::shared_ptr<const NavJobState>& nav_job_state() { return parallel_job_state; }

std::shared_ptr<const NavJobState> set_nav_job_state(std::shared_ptr<const NavJobState> state) {
    return std::exchange(parallel_job_state, std::move(state));
}

std::size_t parallel_worker_count(std::size_t items, unsigned hardware, bool job_thread) {
    std::size_t threads = std::max(hardware, 1u);
    if (job_thread && threads > 1) --threads;
    // The job thread's deduction comes first: 2 hardware threads on a job thread leave 1 and give
    // the plain loop, while 16 items on 64 threads get 16 workers.
    if (items < kParallelMinItems || threads == 1) return 0;
    return std::min(threads, items);
}

unsigned parallel_hardware_threads() {
    const unsigned set = parallel_test_hardware.load(std::memory_order_relaxed);
    return set != 0 ? set : std::thread::hardware_concurrency();
}

unsigned set_parallel_hardware_threads_for_tests(unsigned count) {
    return parallel_test_hardware.exchange(count, std::memory_order_relaxed);
}

namespace parallel_detail {
void stop_if_abandoned() {
    if (parallel_job_state && parallel_job_state->abandoned.load(std::memory_order_relaxed) != 0)
        throw NavJobCancelled{};
}
}  // namespace parallel_detail

}  // namespace brov::nav
