/*
 * Checks the thread-count rule, the results and thread use of sections, how errors cross threads,
 * and when workers spin or park. Tests that need a pool run their body through on_fresh_thread, so
 * that no pool is carried from one test to the next. Where both sides must take part,
 * ShareRecorder or a pair of atomic flags makes the threads wait for each other instead of relying
 * on timing. The last tests start no threads: they fill a BotPoolShared by hand and call
 * bot_worker_take_job directly, playing both the runner and the worker.
 */
#include "bots/pool.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/internal_error.h"
#include "engine/contain.h"
#include "nav/probe_testing.h"
#include "platform/stdin_console.h"
#include "testing/log_capture.h"

namespace brov::bots {
namespace {

// Runs `body` on a thread of its own, so that its pool slot starts empty and
// its pool ends with it.
template <typename Body>
void on_fresh_thread(Body&& body) {
    // An exception that leaves a std::thread's function ends the process, so it is carried over
    // here and raised again on the test's thread. The join orders the write before the read, so no
    // lock is needed.
    std::exception_ptr error;
    std::thread thread([&] {
        try {
            body();
        } catch (...) {
            error = std::current_exception();
        }
    });
    thread.join();
    if (error) std::rethrow_exception(error);
}

// Silences the internal-error report and counts the reports made inside a
// containment point.
class QuietInternalErrors {
public:
    // The hook captures this object, so the object must outlive the threads that may report. Tests
    // declare it before on_fresh_thread, which joins its thread, and the pool with it, before
    // returning.
    QuietInternalErrors()
        : previous_(set_internal_error_hook([this](std::string_view, std::string_view) {
              if (engine::in_containment()) contained.fetch_add(1);
          })) {}
    ~QuietInternalErrors() { set_internal_error_hook(std::move(previous_)); }
    // Atomic because workers and the frame thread both report. Declared before previous_, whose
    // initializer installs the hook, so the counter exists before the first report can arrive.
    std::atomic<int> contained{0};

private:
    InternalErrorHook previous_;
};

// Which threads ran a share. The frame thread's items hold back until a
// worker has run one and the workers' until the frame thread has, so that
// both take part (a section needs an item per thread for it).
class ShareRecorder {
public:
    explicit ShareRecorder(std::thread::id frame) : frame_(frame) {}
    // Each side raises its own flag before it waits for the other's; the reverse order would leave
    // both waiting forever. The frame thread stays inside its item until a worker has taken
    // another, so a section with one item or no worker would hang here. Once both flags are up,
    // later calls pass straight through.
    void ran_here() {
        const std::thread::id self = std::this_thread::get_id();
        {
            // Released before the waiting below, since the other thread needs this mutex to record
            // itself before it can raise its flag.
            const std::lock_guard lock(mutex_);
            threads_.insert(self);
        }
        if (self == frame_) {
            frame_ran_.store(true);
            while (!worker_ran_.load()) std::this_thread::yield();
        } else {
            worker_ran_.store(true);
            while (!frame_ran_.load()) std::this_thread::yield();
        }
    }
    std::set<std::thread::id> threads() {
        const std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::thread::id frame_;
    std::mutex mutex_;
    std::set<std::thread::id> threads_;
    std::atomic<bool> worker_ran_{false};
    std::atomic<bool> frame_ran_{false};
};

// Counts over the whole process, by the name Linux keeps for each task, so a pool owned by another
// live thread would be counted too. A task that ends between the listing and the read gives no
// line and is left out.
std::size_t threads_named(std::string_view name) {
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++count;
    }
    return count;
}

TEST(BotThreadCount, FollowsTheVariableOnTheProcessors) {
    struct Case {
        const char* name;
        std::optional<std::string_view> value;
        std::size_t cores;
        std::size_t count;
    };
    // On 8 cores a refused text falls back to min(8, 4) = 4, so the " 4" and "4 " rows get their 4
    // from the fallback and not from the digit. The two 64-bit rows sit on either side of the
    // limit: the largest value parses and is capped to 8, one more overflows and gives 4.
    const Case cases[] = {
        {"unset on 8", std::nullopt, 8, 4},
        {"unset on 2", std::nullopt, 2, 2},
        {"zero", "0", 8, 1},
        {"plus sign", "+3", 8, 3},
        {"above the processors", "16", 8, 8},
        {"minus", "-1", 8, 4},
        {"leading blank", " 4", 8, 4},
        {"trailing blank", "4 ", 8, 4},
        {"empty", "", 8, 4},
        {"letters", "abc", 8, 4},
        {"sign alone", "+", 8, 4},
        {"two signs", "++3", 8, 4},
        {"largest 64-bit value", "18446744073709551615", 8, 8},
        {"overflows 64 bits", "18446744073709551616", 8, 4},
        {"not UTF-8", "\xff", 8, 4},
        {"no processors reported", std::nullopt, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bot_thread_count_from(c.value, c.cores), c.count);
    }
}

TEST(BotThreadCount, IsComputedOncePerProcess) {
    // This call fixes the count if nothing has asked for it yet, so it must come before the
    // variable is changed.
    const std::size_t first = bot_thread_count();
    const char* before = std::getenv("BROV_BOT_THREADS");
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("BROV_BOT_THREADS", first == 1 ? "2" : "1", 1);
    // The variable now holds a number other than the first count, and the stored count must still
    // be returned.
    EXPECT_EQ(bot_thread_count(), first);
    if (saved) {
        ::setenv("BROV_BOT_THREADS", saved->c_str(), 1);
    } else {
        ::unsetenv("BROV_BOT_THREADS");
    }
    EXPECT_GE(first, 1u);
}

TEST(BotSection, OneThreadOrOneItemRunsOnTheFrameThreadAlone) {
    on_fresh_thread([] {
        const std::vector<int> items{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        const std::thread::id self = std::this_thread::get_id();
        // The thread check sits inside the work function, so it is made for each item and not just
        // for the section as a whole.
        auto square_here = [self](const int& item) {
            EXPECT_EQ(std::this_thread::get_id(), self);
            return item * item;
        };
        {
            const ScopedBotsThreadCount one(1);
            EXPECT_EQ(par_section(std::span<const int>(items), square_here),
                      (std::vector<int>{1, 4, 9, 16, 25, 36, 49, 64, 81, 100}));
        }
        {
            // The other way into the plain loop: four threads but one item, and min(4, 1) is below
            // 2.
            const ScopedBotsThreadCount four(4);
            const std::vector<int> single{7};
            EXPECT_EQ(par_section(std::span<const int>(single), square_here), (std::vector<int>{49}));
        }
        // The plain loop returns before run_bot_job, the only place that fills the slot.
        EXPECT_EQ(bot_pool_workers(), 0u) << "no pool was built";
    });
}

TEST(BotSection, FourThreadsGiveTheOneThreadResultsInItemOrder) {
    on_fresh_thread([] {
        std::vector<std::uint64_t> items;
        // Gives 3, 7922, 15841 and so on: distinct inputs, so a result in the wrong place shows up
        // in the comparison.
        for (std::uint64_t i = 0; i < 10; ++i) items.push_back(i * 7919 + 3);
        auto work = [](const std::uint64_t& item) { return item * item ^ (item >> 3); };
        std::vector<std::uint64_t> alone;
        {
            // The scope ends the one-thread setting before the four-thread one starts; its results
            // are the reference for the spread run.
            const ScopedBotsThreadCount one(1);
            alone = par_section(std::span<const std::uint64_t>(items), work);
        }
        const ScopedBotsThreadCount four(4);
        ShareRecorder shares(std::this_thread::get_id());
        const std::vector<std::uint64_t> spread =
            par_section(std::span<const std::uint64_t>(items), [&](const std::uint64_t& item) {
                shares.ran_here();
                return work(item);
            });
        EXPECT_EQ(spread, alone);
        // More than one and not four: the recorder guarantees the frame thread and one worker,
        // while another worker may arrive when the items are already taken.
        EXPECT_GT(shares.threads().size(), 1u);
        EXPECT_EQ(bot_pool_workers(), 3u);
        EXPECT_EQ(threads_named("bot plans"), 3u);
    });
    // The slot is destroyed as its thread ends, and the pool's destructor joins the workers, all
    // before on_fresh_thread returns.
    EXPECT_EQ(threads_named("bot plans"), 0u) << "the pool ends with its thread";
}

TEST(BotSection, EveryShareSeesTheFrameThreadsContextAndKeepsItsOwn) {
    on_fresh_thread([] {
        const ScopedBotsThreadCount two(2);
        const auto hook = std::make_shared<const nav::testing::RecordingMoveHook>();
        // These settings belong to the frame thread alone; a worker can see them only through the
        // context par_section captures and installs for each share.
        const nav::ScopedGameVersion version(2);
        const nav::ScopedFallHeights falls(nav::FallHeights{128.0f, 300.0f});
        const nav::ScopedMoveHook installed(hook);
        struct Seen {
            std::uint8_t version = 0;
            nav::FallHeights falls;
            const nav::MoveProbe* hook = nullptr;
        };
        // Guards seen, which the frame thread and the worker both append to.
        std::mutex mutex;
        std::vector<Seen> seen;
        auto record = [&] {
            const std::lock_guard lock(mutex);
            seen.push_back(Seen{nav::thread_game_version(), nav::thread_fall_heights(), nav::thread_move_hook().get()});
        };
        ShareRecorder shares(std::this_thread::get_id());
        const std::vector<int> items{1, 2, 3, 4};
        (void)par_section(std::span<const int>(items), [&](const int& item) {
            shares.ran_here();
            record();
            return item;
        });
        // One record per item. The recorder has made both threads run at least one, so the loop
        // below checks the worker's view as well as the frame thread's.
        ASSERT_EQ(seen.size(), 4u);
        for (const Seen& s : seen) {
            EXPECT_EQ(s.version, 2);
            EXPECT_EQ(s.falls.fall_min_height, 128.0f);
            EXPECT_EQ(s.falls.fall_max_height, 300.0f);
            EXPECT_EQ(s.hook, hook.get());
        }
        // Outside a section the worker probes with its own values again.
        seen.clear();
        std::atomic<bool> worker_ran{false};
        const std::thread::id self = std::this_thread::get_id();
        // Calls run_bot_job directly, so no context is installed. Two threads again mean one
        // worker, so the pool, and with it the same worker, is reused.
        run_bot_job(2, [&] {
            // The frame thread holds its share open until the worker has recorded. If it returned
            // at once, the run could close first and the worker would skip the job, leaving seen
            // empty.
            if (std::this_thread::get_id() == self) {
                while (!worker_ran.load()) std::this_thread::yield();
                return;
            }
            record();
            worker_ran.store(true);
        });
        ASSERT_FALSE(seen.empty());
        // Version 0, a minimum fall height of 256 and no hook are the worker's own values, back in
        // place after its share of the section.
        EXPECT_EQ(seen[0].version, 0);
        EXPECT_EQ(seen[0].falls.fall_min_height, 256.0f);
        EXPECT_EQ(seen[0].hook, nullptr);
        EXPECT_EQ(nav::thread_game_version(), 2) << "the frame thread keeps its own";
    });
}

TEST(BotSection, AWorkersInternalErrorEndsTheFrameAndTheWorkersStay) {
    QuietInternalErrors quiet;
    on_fresh_thread([&] {
        engine::enable_containment();
        const ScopedBotsThreadCount two(2);
        const std::thread::id self = std::this_thread::get_id();
        // This first section builds the pool, so the worker's id can be noted before anything
        // fails and compared afterwards.
        const std::vector<int> items{1, 2, 3, 4, 5, 6};
        (void)par_section(std::span<const int>(items), [](const int& item) { return item; });
        const std::vector<std::thread::id> workers = bot_pool_worker_ids();
        ASSERT_EQ(workers.size(), 1u);

        std::atomic<bool> worker_failed{false};
        // The worker ends its share with the error and the frame thread takes the items that are
        // left. As the frame thread has no error of its own, run_bot_workers raises the general
        // message, which contain hands back as text.
        const std::optional<std::string> message = engine::contain(engine::CONTEXT_LOUD, [&] {
            (void)par_section(std::span<const int>(items), [&](const int& item) {
                if (std::this_thread::get_id() != self) {
                    // Raised before the throw, because the frame thread waits on it inside its own
                    // item and would otherwise never finish.
                    worker_failed.store(true);
                    internal_error("a plan went wrong");
                }
                while (!worker_failed.load()) std::this_thread::yield();
                return item;
            });
        });
        EXPECT_EQ(message, std::optional<std::string>("a bots' worker panicked"));
        // The first report counts as contained because bot_worker_take_job raises the depth on the
        // worker; the second is raised on the frame thread inside engine::contain.
        EXPECT_EQ(quiet.contained.load(), 2) << "the worker's error and the frame's";
        {
            const brov::testing::LogCapture capture("bot_pool_panic.log");
            engine::ContainLog contained;
            platform::CommandQueue commands;
            engine::report_contained_panic(contained, commands, 50, "\\mapname\\mp_box", "the frame",
                                           message.value_or(""), platform::Clock::now());
            EXPECT_NE(capture.text().find("the frame panicked at level time 50 (a bots' worker panicked); "
                                          "loading mp_box again"),
                      std::string::npos);
        }

        ShareRecorder shares(self);
        const std::vector<int> next = par_section(std::span<const int>(items), [&](const int& item) {
            shares.ran_here();
            return item + 1;
        });
        EXPECT_EQ(next, (std::vector<int>{2, 3, 4, 5, 6, 7}));
        // The same id as before the error: the exception was caught inside the worker's loop, so
        // the thread lived on and the pool was not rebuilt.
        EXPECT_EQ(bot_pool_worker_ids(), workers);
        EXPECT_TRUE(shares.threads().contains(workers[0]));
    });
}

TEST(BotSection, TheFrameThreadsErrorWaitsForTheBusyWorkers) {
    QuietInternalErrors quiet;
    on_fresh_thread([] {
        const ScopedBotsThreadCount two(2);
        const std::thread::id self = std::this_thread::get_id();
        std::atomic<bool> claimed{false};
        std::atomic<bool> entered{false};
        std::atomic<bool> finished{false};
        // Two items for two threads. Each thread stays in its item until the other has entered
        // one, so neither can take both.
        const std::vector<int> items{1, 2};
        try {
            (void)par_section(std::span<const int>(items), [&](const int& item) {
                if (std::this_thread::get_id() != self) {
                    entered.store(true);
                    while (!claimed.load()) std::this_thread::yield();
                    // Keeps the worker busy well after the frame thread has thrown, so that an
                    // error passed on too early would find finished still false.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    finished.store(true);
                    return item;
                }
                claimed.store(true);
                while (!entered.load()) std::this_thread::yield();
                // Thrown only once the worker is inside its item, which makes the wait for busy
                // workers matter.
                internal_error("the frame's plan went wrong");
            });
            ADD_FAILURE() << "no error";
        } catch (const InternalError& error) {
            EXPECT_EQ(error.message(), "the frame's plan went wrong");
            // Holds because run_bot_workers keeps the exception until busy is back to 0.
            EXPECT_TRUE(finished.load());
        }
    });
}

TEST(BotSection, ASectionInsideASectionIsAnInternalError) {
    QuietInternalErrors quiet;
    on_fresh_thread([] {
        const std::thread::id self = std::this_thread::get_id();
        const std::vector<int> items{1, 2};
        try {
            run_bot_job(2, [&] {
                // The worker leaves at once, so the nested section starts on the frame thread,
                // whose slot the outer run has borrowed.
                if (std::this_thread::get_id() != self) return;
                // With two threads and two items the inner section goes on to run_bot_job; with a
                // count of 1 it would be a plain loop and would not touch the slot.
                const ScopedBotsThreadCount two(2);
                (void)par_section(std::span<const int>(items), [](const int& item) { return item; });
            });
            ADD_FAILURE() << "no error";
        } catch (const InternalError& error) {
            EXPECT_EQ(error.message(), "the bots' pool is already in use");
        }
    });
}

TEST(BotWorkers, WakeChangesNothingWithOneThreadOrNoPool) {
    on_fresh_thread([] {
        {
            const ScopedBotsThreadCount two(2);
            wake_bot_workers();
            rest_bot_workers();
            EXPECT_EQ(bot_pool_workers(), 0u);
            // None means there is no pool, which is different from a pool whose spin is off.
            EXPECT_EQ(bot_pool_spinning(), std::nullopt);
            const std::vector<int> items{1, 2, 3};
            (void)par_section(std::span<const int>(items), [](const int& item) { return item; });
            rest_bot_workers();
            EXPECT_EQ(bot_pool_spinning(), std::optional<bool>(false));
        }
        {
            // The pool with its one worker is still in the slot, but wake_bot_workers returns on
            // the count before it looks there.
            const ScopedBotsThreadCount one(1);
            wake_bot_workers();
            EXPECT_EQ(bot_pool_spinning(), std::optional<bool>(false));
        }
        const ScopedBotsThreadCount two(2);
        wake_bot_workers();
        // Does not depend on timing: a worker that gives up spinning after 4 ms parks without
        // clearing the flag.
        EXPECT_EQ(bot_pool_spinning(), std::optional<bool>(true));
    });
}

TEST(BotWorkers, AParkedWorkerIsReachedByTheNextSection) {
    on_fresh_thread([] {
        const ScopedBotsThreadCount two(2);
        const std::vector<int> items{1, 2, 3, 4};
        (void)par_section(std::span<const int>(items), [](const int& item) { return item; });
        rest_bot_workers();
        BotPoolShared* shared = bot_pool_shared();
        // The section above must have built a pool, or the wait below would read through a null
        // pointer.
        ASSERT_NE(shared, nullptr);
        while (shared->parked.load() != 1) std::this_thread::yield();
        // The recorder holds the frame thread until the worker has run an item, so the test can
        // only finish if publishing the job wakes the parked worker.
        ShareRecorder shares(std::this_thread::get_id());
        const std::vector<int> out = par_section(std::span<const int>(items), [&](const int& item) {
            shares.ran_here();
            return item * 2;
        });
        EXPECT_EQ(out, (std::vector<int>{2, 4, 6, 8}));
        EXPECT_EQ(shares.threads().size(), 2u);
    });
}

TEST(BotWorkers, TheWorkersParkOnceASectionIsDoneWithoutARest) {
    on_fresh_thread([] {
        const ScopedBotsThreadCount four(4);
        // No pool exists yet, so this does nothing; the section below builds one.
        wake_bot_workers();
        const std::vector<int> items{1, 2, 3, 4, 5, 6, 7, 8};
        const std::vector<int> out = par_section(std::span<const int>(items), [](const int& item) { return item + 1; });
        EXPECT_EQ(out, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9}));
        // No rest came, yet the workers no longer spin: each parks once its
        // share is done.
        EXPECT_EQ(bot_pool_spinning(), std::optional<bool>(false));
        BotPoolShared* shared = bot_pool_shared();
        ASSERT_NE(shared, nullptr);
        while (shared->parked.load() != 3) std::this_thread::yield();
        // A worker counts itself out of busy before it can park, so with all three parked none is
        // left in the count.
        EXPECT_EQ(shared->busy.load(), 0u);
    });
}

TEST(BotWorkers, AWorkerThatRanTheJobStopsTheSpinning) {
    BotPoolShared shared;
    int runs = 0;
    const BotJob job = [&] { ++runs; };
    // The block is set up as run_bot_workers would leave it: job published, run open, generation
    // moved from 0 to 1.
    shared.job = &job;
    shared.generation.store(1);
    shared.done.store(false);
    shared.spin.store(true);
    std::uint64_t last_seen = 0;
    EXPECT_TRUE(bot_worker_take_job(shared, last_seen));
    EXPECT_EQ(runs, 1);
    // The worker clears the flag itself; no runner takes part here.
    EXPECT_FALSE(shared.spin.load());
}

TEST(BotWorkers, ALateWorkerCountsItselfInAndOutWithoutRunningTheJob) {
    BotPoolShared shared;
    int runs = 0;
    const BotJob job = [&] { ++runs; };
    shared.job = &job;
    shared.generation.store(1);
    // A closed run: the worker wakes to a new generation after the others have finished.
    shared.done.store(true);
    std::uint64_t last_seen = 0;
    EXPECT_TRUE(bot_worker_take_job(shared, last_seen));
    // The generation is marked as taken although the job did not run, so the second look below
    // returns false.
    EXPECT_EQ(last_seen, 1u);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(shared.busy.load(), 0u);
    EXPECT_FALSE(bot_worker_take_job(shared, last_seen)) << "the same generation again";
}

TEST(BotWorkers, AnErrorInOneRunLeavesTheWorkerReadyForTheNext) {
    QuietInternalErrors quiet;
    BotPoolShared shared;
    int runs = 0;
    const BotJob failing = [] { internal_error("a job went wrong"); };
    const BotJob counting = [&] { ++runs; };
    std::uint64_t last_seen = 0;
    shared.done.store(false);
    shared.job = &failing;
    shared.generation.store(1);
    EXPECT_TRUE(bot_worker_take_job(shared, last_seen));
    // Stays set here, since only run_bot_workers clears it; the second job runs all the same.
    EXPECT_TRUE(shared.worker_failed.load());
    EXPECT_EQ(quiet.contained.load(), 1) << "reported inside the worker's containment";
    // The depth is lowered again after the catch, so a failing job leaves no trace of it on the
    // thread.
    EXPECT_EQ(engine::contain_state().depth, 0u);
    shared.job = &counting;
    // A new number is needed: with last_seen at 1, a generation still at 1 would be passed over.
    shared.generation.store(2);
    EXPECT_TRUE(bot_worker_take_job(shared, last_seen));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(shared.busy.load(), 0u);
}

TEST(BotWorkers, AnIdleWorkerSpinsUnderFourMilliseconds) {
    EXPECT_TRUE(bot_worker_spins(std::chrono::nanoseconds(0)));
    // The limit itself is excluded: one nanosecond less still spins, exactly 4,000,000 parks.
    EXPECT_TRUE(bot_worker_spins(std::chrono::nanoseconds(3'999'999)));
    EXPECT_FALSE(bot_worker_spins(std::chrono::nanoseconds(4'000'000)));
}

}  // namespace
}  // namespace brov::bots
