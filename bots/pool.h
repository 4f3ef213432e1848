#pragma once
// The bots' worker pool: the "bot plans" threads that help the frame thread
// with the costly per-bot sections of a bots' frame (and the CoD4 level
// frame's body traces), and the generic section that spreads one list of
// items over them.
//
// A section is a parallel map: result i belongs to item i whatever the
// scheduling, so what a section computes does not depend on the number of
// threads. The frame thread always takes a share itself; the workers only
// help. The pool lives in a thread-local slot of the thread that first runs
// a section and ends with that thread. Between sections the workers touch
// nothing of the server: they spin for up to 4 ms after a wake, so that the
// section it announces finds them awake, and park otherwise; once one
// thread's share of a section is done (its items are all taken), the
// workers park as they finish.
//
// Contract of a per-item function: it reads its item and the shared inputs
// it was given, writes nothing shared and draws from no shared random
// source. An internal error in a worker's share is reported on the worker
// (its containment depth is raised while it runs a job), and the frame
// thread then raises "a bots' worker panicked"; one in the frame thread's
// own share is raised again once no worker is busy. Sections do not nest:
// a section started inside one is an internal error.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "bots/frame.h"
#include "bots/record.h"
#include "nav/probe_params.h"

namespace brov::bots {

// The thread count the rule gives for the value of `BROV_BOT_THREADS`
// (none when unset or not valid UTF-8) on `cores` logical processors (0
// counts as 1): an optional "+" and decimal digits, nothing else, and no
// overflow of 64 bits; 0 gives 1, v gives min(v, cores); anything else
// min(cores, 4).
std::size_t bot_thread_count_from(std::optional<std::string_view> value, std::size_t cores);

// The process-wide thread count of the bots' sections, frame thread
// included: computed once, on first use, from the environment and the
// processors the system reports.
std::size_t bot_thread_count();

// The count the calling thread uses: its own when it set one, else
// `bot_thread_count()`. Setting none goes back to the process-wide count;
// the previous setting is returned.
std::size_t bots_thread_count();
std::optional<std::size_t> set_thread_bots_thread_count(std::optional<std::size_t> count);
using ScopedBotsThreadCount = nav::ScopedSetting<std::optional<std::size_t>, &set_thread_bots_thread_count>;

// One published job: called on every thread that takes part, any number of
// times per run on one thread (also zero).
using BotJob = std::function<void()>;

// A thread's park and unpark pair: an unpark that comes before the park is
// not lost, the next park returns at once.
class BotParker {
public:
    void park();
    void unpark();

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool token_ = false;
};

// The block the frame thread and the workers of one pool share.
struct BotPoolShared {
    std::atomic<std::uint64_t> generation{0};
    // Valid while the run that published it is in progress.
    const BotJob* job = nullptr;
    std::atomic<std::uint64_t> busy{0};
    std::atomic<bool> done{true};
    std::atomic<bool> spin{true};
    std::atomic<bool> worker_failed{false};
    std::atomic<bool> quit{false};
    // Workers parked right now; only for tests and benchmarks to wait on.
    std::atomic<std::uint32_t> parked{0};
};

// How long an idle worker spins before it parks.
inline constexpr std::chrono::nanoseconds BOT_WORKER_SPIN = std::chrono::nanoseconds(4'000'000);

// Whether an idle worker with `spin` set still spins `since` after its last
// job or wake: under 4 ms.
bool bot_worker_spins(std::chrono::nanoseconds since);

// One look of a worker at the latch: when the generation differs from
// `last_seen`, it takes the new one and counts itself busy, runs the job
// unless it is closed (an internal error is caught, reported on this thread
// and leaves `worker_failed` set), and counts itself out. Whether a new
// generation was seen. A job run clears `spin`.
bool bot_worker_take_job(BotPoolShared& shared, std::uint64_t& last_seen);

// A worker's whole life: take each published job once, spin or park
// between them, return once `quit` is set.
void wait_bot_job_latch(BotPoolShared& shared, BotParker& parker);

// The workers of one frame thread, in start order, named "bot plans".
class BotWorkerPool {
public:
    // Starts `workers` threads; a thread that cannot start is the internal
    // error "start a bots' worker: " and the system's reason.
    explicit BotWorkerPool(std::size_t workers);
    // Sets `quit`, then wakes each worker and waits for it, in start order.
    ~BotWorkerPool();
    BotWorkerPool(const BotWorkerPool&) = delete;
    BotWorkerPool& operator=(const BotWorkerPool&) = delete;

    std::size_t worker_count() const { return workers_.size(); }
    BotPoolShared& shared() { return *shared_; }
    std::vector<std::thread::id> worker_ids() const;
    void unpark_all();

private:
    struct Worker {
        std::shared_ptr<BotParker> parker;
        std::thread thread;
    };
    std::shared_ptr<BotPoolShared> shared_;
    std::vector<Worker> workers_;
};

// Runs `job` on the frame thread and every worker of `pool` and returns once
// no worker is busy with it; `spin` is set when the job is published and
// cleared once a thread's share of it is done. Raises again an internal error of the frame
// thread's share, else "a bots' worker panicked" when a worker's share
// raised one.
void run_bot_workers(BotWorkerPool& pool, const BotJob& job);

// The pool entry: borrows the calling thread's pool slot exclusively (a
// borrowed slot is the internal error "the bots' pool is already in use"),
// builds the pool of `threads` − 1 workers when the slot holds none or one
// of another size, and runs `job` on it.
void run_bot_job(std::size_t threads, const BotJob& job);

// Lets the calling thread's workers spin ahead of a section; nothing with a
// thread count below 2 or without a pool.
void wake_bot_workers();
// Clears `spin`, so that idle workers park at once; nothing without a pool.
void rest_bot_workers();

// The calling thread's pool, for tests and benchmarks: its worker count (0
// without one), its workers' ids, its `spin`, and its shared block.
std::size_t bot_pool_workers();
std::vector<std::thread::id> bot_pool_worker_ids();
std::optional<bool> bot_pool_spinning();
BotPoolShared* bot_pool_shared();

// The generic section: `work(item)` of every item, in item order. With a
// thread count (the calling thread's) or an item count below 2 it is a
// plain loop on the calling thread; otherwise every thread that takes a
// share installs the calling thread's `BotHostContext` for its share.
template <typename Item, typename Work>
auto par_section(std::span<const Item> items, Work&& work)
    -> std::vector<std::decay_t<std::invoke_result_t<Work&, const Item&>>> {
    using Result = std::decay_t<std::invoke_result_t<Work&, const Item&>>;
    const std::size_t threads = bots_thread_count();
    std::vector<Result> out;
    out.reserve(items.size());
    if (std::min(threads, items.size()) < 2) {
        for (const Item& item : items) out.push_back(work(item));
        return out;
    }
    const nav::BotHostContext context = nav::BotHostContext::capture();
    std::atomic<std::size_t> next_index{0};
    std::mutex merge_mutex;
    std::vector<std::pair<std::size_t, Result>> merged;
    merged.reserve(items.size());
    const BotJob job = [&] {
        const nav::ScopedBotHostContext installed(context);
        std::vector<std::pair<std::size_t, Result>> local;
        for (;;) {
            const std::size_t i = next_index.fetch_add(1);
            if (i >= items.size()) break;
            local.emplace_back(i, work(items[i]));
        }
        const std::lock_guard lock(merge_mutex);
        for (auto& entry : local) merged.push_back(std::move(entry));
    };
    run_bot_job(threads, job);
    std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : merged) out.push_back(std::move(entry.second));
    return out;
}

// The per-bot think of the plans section: one plan from one plan input.
using PlanFunction = std::function<PlanResult(const PlanInput&)>;

// The CoD1/UO plans section: `plan` of every input, in input order.
std::vector<PlanResult> par_plans_cod1(std::span<const PlanInput> inputs, const PlanFunction& plan);

// The bots' frame's pool over the calling thread's workers: the calling
// thread's count, the wake and rest of its workers, the CoD1/UO cover
// section and the plans section over `plan`. Without a plan function it
// makes no plans at all, so that the frame computes the covers it deferred
// itself, as it does with one thread, rather than taking the empty covers
// of empty plans.
class ThreadedBotPool final : public BotPool {
public:
    ThreadedBotPool() = default;
    explicit ThreadedBotPool(PlanFunction plan) : plan_(std::move(plan)) {}
    std::size_t thread_count() const override { return bots_thread_count(); }
    void wake() override { wake_bot_workers(); }
    void rest() override { rest_bot_workers(); }
    std::vector<CoverChoice> cover_section(std::span<const CoverInput> inputs, const nav::NavGraph& graph,
                                           const world::CollisionWorld& world) override;
    std::vector<PlanResult> plans_section(std::span<const PlanInput> inputs) override;

private:
    PlanFunction plan_;
};

}  // namespace brov::bots
