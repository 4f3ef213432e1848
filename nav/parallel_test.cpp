/*
 * Checks the parallel map from both sides of its size limit: the plain loop on the calling thread
 * and the fan-out over workers. Each test that maps fixes the hardware thread count first, so the
 * path taken does not depend on the machine. The thread settings, memo and job marks a test needs
 * are installed on the test's own thread by scoped objects, which restore them at the end of the
 * test.
 */
#include "nav/parallel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <thread>

#include "nav/probe_testing.h"

namespace brov::nav {
namespace {

// Sets the hardware thread count the map sees for one test.
class ParallelHardware {
public:
    // The exchange returns the count that was set before, so nested objects unwind in order and
    // the outermost one puts back the starting value.
    explicit ParallelHardware(unsigned count) : previous_(set_parallel_hardware_threads_for_tests(count)) {}
    ~ParallelHardware() { set_parallel_hardware_threads_for_tests(previous_); }
    ParallelHardware(const ParallelHardware&) = delete;
    ParallelHardware& operator=(const ParallelHardware&) = delete;

private:
    unsigned previous_;
};

// Gives an empty answer to any request; the tests use it for its address and its reference count.
class ParallelNoMemo final : public ProbeMemo {
public:
    ProbeAnswer answer(const world::CollisionWorld&, const ProbeRequest&) override { return {}; }
};

std::vector<int> parallel_iota(int count) {
    std::vector<int> items(static_cast<std::size_t>(count));
    std::iota(items.begin(), items.end(), 0);
    return items;
}

TEST(ParallelMap, WorkerCountFollowsItemsHardwareAndTheJobThread) {
    struct Case {
        std::size_t items;
        unsigned hardware;
        bool job_thread;
        std::size_t workers;
    };
    // Some cases traced: 3 threads on a job thread leave 2 workers; 2 leave 1, which means the
    // plain loop; 0 threads are raised to 1 with the same outcome; 15 items stay under the minimum
    // of 16 whatever the hardware.
    const Case cases[] = {
        {15, 4, false, 0}, {16, 4, false, 4}, {16, 3, true, 2}, {16, 1, true, 0}, {16, 2, true, 0},
        {16, 0, false, 0}, {16, 64, false, 16}, {1000, 8, true, 7}, {0, 8, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parallel_worker_count(c.items, c.hardware, c.job_thread), c.workers)
            << c.items << " items, " << c.hardware << " threads, job thread " << c.job_thread;
}

TEST(ParallelMap, FifteenItemsRunInOrderOnTheCallingThread) {
    const ParallelHardware hardware(4);
    const auto caller = std::this_thread::get_id();
    // Needs no lock, because 15 items stay on the calling thread; the recorded order also shows
    // that the loop runs front to back.
    std::vector<int> order;
    const auto out = parallel_map(parallel_iota(15), [&](const int& item) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        order.push_back(item);
        return item * 3;
    });
    EXPECT_EQ(order, parallel_iota(15));
    ASSERT_EQ(out.size(), 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], i * 3);
}

TEST(ParallelMap, SixteenItemsRunOnWorkersNotTheCaller) {
    const ParallelHardware hardware(4);
    const auto caller = std::this_thread::get_id();
    std::mutex lock;
    std::set<std::thread::id> seen;
    const auto out = parallel_map(parallel_iota(16), [&](const int& item) {
        // The work runs on several threads at once and they share this set, so each insertion
        // holds the lock.
        const std::lock_guard<std::mutex> hold(lock);
        seen.insert(std::this_thread::get_id());
        return item;
    });
    EXPECT_EQ(out, parallel_iota(16));
    EXPECT_FALSE(seen.contains(caller));
    // An upper bound only: a quick worker can drain the counter before another has taken an item,
    // so fewer than 4 ids may show up.
    EXPECT_LE(seen.size(), 4u);
}

TEST(ParallelMap, ResultsComeInItemOrderForAnyThreadCount) {
    const auto items = parallel_iota(2000);
    // The cast makes the product 64 bits wide; item 1999 already gives about 5.3e12, far beyond 32
    // bits.
    auto work = [](const int& item) { return static_cast<std::uint64_t>(item) * 2654435761u % 1000003u; };
    std::vector<std::uint64_t> expected;
    for (int item : items) expected.push_back(work(item));
    for (const bool delays : {false, true}) {
        for (const unsigned threads : {1u, 2u, 4u, 8u}) {
            const ParallelHardware hardware(threads);
            // A fixed seed for each thread count, 151 to 158, repeats the same delays on every
            // run. With 1 thread the map takes the plain loop, which must give the same results.
            std::mt19937 seeds(150 + threads);
            std::vector<unsigned> delay(items.size());
            for (unsigned& d : delay) d = delays ? seeds() % 40 : 0;
            const auto out = parallel_map(items, [&](const int& item) {
                // Uneven item costs shuffle which worker maps which item.
                if (delay[static_cast<std::size_t>(item)] == 0) std::this_thread::yield();
                else std::this_thread::sleep_for(std::chrono::microseconds(delay[static_cast<std::size_t>(item)]));
                return work(item);
            });
            EXPECT_EQ(out, expected) << threads << " threads, delays " << delays;
        }
    }
}

TEST(ParallelMap, AWorkerErrorIsRaisedAsANavWalkPanicOnceEveryWorkerEnded) {
    const ParallelHardware hardware(4);
    const auto memo = std::make_shared<ParallelNoMemo>();
    const ScopedProbeMemo installed(memo);
    const auto quiet = set_internal_error_hook({});
    // Atomic because up to 4 workers add to it at the same time.
    std::atomic<int> mapped{0};
    try {
        parallel_map(parallel_iota(10000), [&](const int& item) {
            if (item == 500) internal_error("item 500 failed");
            mapped.fetch_add(1);
            return item;
        });
        ADD_FAILURE() << "no error raised";
    } catch (const NavWalkPanicked& panic) {
        EXPECT_STREQ(panic.what(), "a nav walk panicked");
        try {
            std::rethrow_exception(panic.cause());
        } catch (const InternalError& cause) {
            EXPECT_EQ(cause.message(), "item 500 failed");
        }
        // The other workers ran the counter out, and every worker has
        // ended: each held a memo reference until its end.
        EXPECT_EQ(mapped.load(), 9999);
        // The two references are the local pointer and the one installed for this thread; a worker
        // still alive would hold a third.
        EXPECT_EQ(memo.use_count(), 2);
    }
    set_internal_error_hook(quiet);
}

TEST(ParallelMap, WorkersProbeAsTheCallerAndShareItsMemo) {
    const ParallelHardware hardware(4);
    const auto memo = std::make_shared<ParallelNoMemo>();
    const auto hook = std::make_shared<testing::RecordingMoveHook>(testing::ProbeScript{}, "caller");
    const ScopedProbeMemo installed(memo);
    // These settings belong to the calling thread. The workers see them only because the map
    // captures the caller's context and each worker installs it before taking items.
    const ScopedGameVersion version(2);
    const ScopedFallHeights falls({128, 300});
    const ScopedMoveHook with_hook(hook);
    const auto caller = std::this_thread::get_id();
    struct Seen {
        bool on_worker;
        std::uint8_t version;
        FallHeights falls;
        const MoveProbe* hook;
        const ProbeMemo* memo;
    };
    // The work only records what its thread sees, and the checks run afterwards on the test's
    // thread. The hook and memo are kept as raw pointers, so the results add nothing to the
    // reference count checked at the end.
    const auto out = parallel_map(parallel_iota(64), [&](const int&) {
        return Seen{std::this_thread::get_id() != caller, thread_game_version(), thread_fall_heights(),
                    thread_move_hook().get(), thread_probe_memo().get()};
    });
    for (const Seen& seen : out) {
        EXPECT_TRUE(seen.on_worker);
        EXPECT_EQ(seen.version, 2);
        EXPECT_EQ(seen.falls, (FallHeights{128, 300}));
        EXPECT_EQ(seen.hook, hook.get());
        EXPECT_EQ(seen.memo, memo.get());
    }
    // Only the caller's own reference (and this test's) remain.
    EXPECT_EQ(memo.use_count(), 2);
    EXPECT_EQ(thread_probe_memo(), memo);
}

TEST(ParallelMap, AnAbandonedJobUnwindsQuietlyBeforeAnyItem) {
    const ParallelHardware hardware(4);
    const auto state = std::make_shared<NavJobState>();
    state->abandoned = 1;
    const ScopedNavJobThread job_thread(true);
    const ScopedNavJobState job(state);
    int reported = 0;
    const auto previous = set_internal_error_hook([&](std::string_view, std::string_view) { ++reported; });
    // 3 items would take the plain loop and 100 the workers; the stop is tested before that
    // choice, so both must throw with no item run.
    for (const int count : {3, 100}) {
        int run = 0;
        EXPECT_THROW(parallel_map(parallel_iota(count), [&](const int& item) { return ++run + item; }),
                     NavJobCancelled);
        EXPECT_EQ(run, 0);
    }
    set_internal_error_hook(previous);
    EXPECT_EQ(reported, 0);
}

TEST(ParallelMap, ALiveJobThreadMapsAsUsual) {
    const ParallelHardware hardware(3);
    const ScopedNavJobThread job_thread(true);
    // A new state starts with its abandoned mark at 0, so the stop test lets the map go on.
    const ScopedNavJobState job(std::make_shared<NavJobState>());
    // 3 threads less the job thread's own leave 2 workers for 40 items; the last item, 39, maps to
    // 40.
    EXPECT_EQ(parallel_map(parallel_iota(40), [](const int& item) { return item + 1; }).back(), 40);
}

}  // namespace
}  // namespace brov::nav
