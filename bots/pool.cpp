/*
 * Runs one job on the calling thread and on helper threads kept in a thread-local slot.
 * run_bot_job borrows the slot, builds or reuses the pool and hands over to run_bot_workers, which
 * publishes the job, takes a share itself and waits until no worker is busy. Workers loop in
 * wait_bot_job_latch, comparing the generation with the last one they took, and spin or park in
 * between. The order of the writes to job, done, generation and busy keeps a late worker from
 * calling a job that is gone.
 */
#include "bots/pool.h"

#include <pthread.h>

#include <cstdlib>
#include <exception>
#include <limits>
#include <string>
#include <system_error>

#include "base/internal_error.h"
#include "base/text.h"
#include "bots/cover.h"
#include "engine/contain.h"

namespace brov::bots {

namespace {

thread_local std::optional<std::size_t> thread_bots_count;

// The calling thread's pool slot and its borrow guard: exclusive while a
// run uses it, shared for a wake or a rest.
struct BotPoolSlot {
    std::unique_ptr<BotWorkerPool> pool;
    bool borrowed = false;
};
thread_local BotPoolSlot pool_slot;

class SlotBorrow {
public:
    SlotBorrow() {
        // The throw comes before the flag is set, and a constructor that throws runs no
        // destructor, so a refused borrow leaves the outer borrow in place.
        if (pool_slot.borrowed) internal_error("the bots' pool is already in use");
        pool_slot.borrowed = true;
    }
    ~SlotBorrow() { pool_slot.borrowed = false; }
    SlotBorrow(const SlotBorrow&) = delete;
    SlotBorrow& operator=(const SlotBorrow&) = delete;
};

// The slot's pool for a wake or a rest; none while a run borrows it, which
// cannot happen from its own thread outside a job.
BotWorkerPool* shared_pool() { return pool_slot.pool.get(); }

inline void spin_pause() { __builtin_ia32_pause(); }

std::optional<std::uint64_t> parse_thread_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With value 1844674407370955161 the digit 5 still
        // fits, as (max - 5) / 10 is that same number; for the digit 6 the quotient is one less
        // and the text is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::size_t bot_thread_count_from(std::optional<std::string_view> value, std::size_t cores) {
    if (cores == 0) cores = 1;
    const std::size_t fallback = std::min<std::size_t>(cores, 4);
    if (!value || !is_valid_utf8(*value)) return fallback;
    const std::optional<std::uint64_t> parsed = parse_thread_count(*value);
    if (!parsed) return fallback;
    if (*parsed == 0) return 1;
    // The minimum is taken in 64 bits, so the narrowing cannot change the value: "16" on 8 cores
    // gives 8.
    return static_cast<std::size_t>(std::min<std::uint64_t>(*parsed, cores));
}

std::size_t bot_thread_count() {
    static const std::size_t count = [] {
        const char* value = std::getenv("BROV_BOT_THREADS");
        return bot_thread_count_from(value ? std::optional<std::string_view>(value) : std::nullopt,
                                     std::thread::hardware_concurrency());
    }();
    return count;
}

std::size_t bots_thread_count() { return thread_bots_count ? std::max<std::size_t>(*thread_bots_count, 1) : bot_thread_count(); }

std::optional<std::size_t> set_thread_bots_thread_count(std::optional<std::size_t> count) {
    return std::exchange(thread_bots_count, count);
}

void BotParker::park() {
    std::unique_lock lock(mutex_);
    // The predicate filters spurious wakeups. The token is a flag, not a count, so several unparks
    // before one park release it once.
    woken_.wait(lock, [this] { return token_; });
    token_ = false;
}

void BotParker::unpark() {
    {
        const std::lock_guard lock(mutex_);
        token_ = true;
    }
    woken_.notify_one();
}

bool bot_worker_spins(std::chrono::nanoseconds since) { return since < BOT_WORKER_SPIN; }

bool bot_worker_take_job(BotPoolShared& shared, std::uint64_t& last_seen) {
    if (shared.generation.load() == last_seen) return false;
    last_seen = shared.generation.load();
    // Counting in before reading done pairs with the runner, which sets done before it reads busy.
    // With sequentially consistent atomics at least one side sees the other: either this worker
    // finds the run closed, or the runner waits for it and the job stays valid.
    shared.busy.fetch_add(1);
    if (!shared.done.load()) {
        engine::ContainState& contain = engine::contain_state();
        ++contain.depth;
        try {
            (*shared.job)();
        } catch (...) {
            // The internal-error hook reported it on this thread already.
            shared.worker_failed.store(true);
        }
        --contain.depth;
        // A job returns once its items are all taken, so nothing is left for
        // a spinning worker: every worker parks as it finishes, rather than
        // spin while the others finish their last items.
        shared.spin.store(false, std::memory_order_relaxed);
    }
    // Comes last: once busy is 0 the runner reads worker_failed, clears the job pointer and may
    // return.
    shared.busy.fetch_sub(1);
    return true;
}

void wait_bot_job_latch(BotPoolShared& shared, BotParker& parker) {
    using Clock = std::chrono::steady_clock;
    auto since = Clock::now();
    // Equals the starting generation, so a new worker takes nothing before the first run, yet
    // still sees a run published before its thread got going.
    std::uint64_t last_seen = 0;
    auto park = [&] {
        shared.parked.fetch_add(1);
        parker.park();
        shared.parked.fetch_sub(1);
        since = Clock::now();
    };
    while (!shared.quit.load(std::memory_order_relaxed)) {
        if (bot_worker_take_job(shared, last_seen)) {
            since = Clock::now();
        } else if (shared.spin.load(std::memory_order_relaxed)) {
            if (bot_worker_spins(Clock::now() - since)) {
                spin_pause();
            } else {
                park();
            }
        } else {
            park();
        }
    }
}

BotWorkerPool::BotWorkerPool(std::size_t workers) : shared_(std::make_shared<BotPoolShared>()) {
    workers_.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
        auto parker = std::make_shared<BotParker>();
        try {
            std::thread thread([shared = shared_, parker] { wait_bot_job_latch(*shared, *parker); });
            pthread_setname_np(thread.native_handle(), "bot plans");
            workers_.push_back(Worker{std::move(parker), std::move(thread)});
        } catch (const std::system_error& error) {
            // A constructor that throws runs no destructor, so the workers already started are
            // stopped and joined here.
            shared_->quit.store(true);
            for (Worker& worker : workers_) {
                worker.parker->unpark();
                worker.thread.join();
            }
            internal_error(std::string("start a bots' worker: ") + error.what());
        }
    }
}

BotWorkerPool::~BotWorkerPool() {
    // Set before the unparks: a parked worker woken with quit still clear could park again, and
    // the join would not return. The mutex inside unpark makes this relaxed store visible to it.
    shared_->quit.store(true, std::memory_order_relaxed);
    for (Worker& worker : workers_) {
        worker.parker->unpark();
        if (worker.thread.joinable()) worker.thread.join();
    }
}

std::vector<std::thread::id> BotWorkerPool::worker_ids() const {
    std::vector<std::thread::id> ids;
    for (const Worker& worker : workers_) ids.push_back(worker.thread.get_id());
    return ids;
}

void BotWorkerPool::unpark_all() {
    for (Worker& worker : workers_) worker.parker->unpark();
}

void run_bot_workers(BotWorkerPool& pool, const BotJob& job) {
    BotPoolShared& shared = pool.shared();
    // A plain pointer, so it is written before done is opened. A worker still late from the
    // previous run may call it as soon as done is false, even before the generation changes.
    shared.job = &job;
    shared.done.exchange(false);
    shared.spin.store(true, std::memory_order_relaxed);
    // Raised before the unparks, so a worker just about to park finds the token, comes back and
    // sees the new number.
    shared.generation.fetch_add(1);
    pool.unpark_all();
    std::exception_ptr own;
    try {
        job();
    } catch (...) {
        // Held back because busy workers may still be using what the job captured from the
        // caller's stack.
        own = std::current_exception();
    }
    shared.done.exchange(true);
    // As on a worker: the items are all taken.
    shared.spin.store(false, std::memory_order_relaxed);
    while (shared.busy.load() != 0) spin_pause();
    // Read and cleared in one step, so a failure does not carry over to the next run even when
    // this thread's own error is the one raised.
    const bool failed = shared.worker_failed.exchange(false);
    shared.job = nullptr;
    if (own) std::rethrow_exception(own);
    if (failed) internal_error("a bots' worker panicked");
}

void run_bot_job(std::size_t threads, const BotJob& job) {
    const SlotBorrow borrow;
    // 4 threads make 3 workers; 0 or 1 makes none, and the job runs on the calling thread alone.
    const std::size_t workers = threads > 0 ? threads - 1 : 0;
    if (!pool_slot.pool || pool_slot.pool->worker_count() != workers) {
        // Built before the old pool goes, so a failed start leaves the slot as it was.
        auto fresh = std::make_unique<BotWorkerPool>(workers);
        pool_slot.pool.reset();
        pool_slot.pool = std::move(fresh);
    }
    if (!pool_slot.pool) internal_error("made above");
    run_bot_workers(*pool_slot.pool, job);
}

void wake_bot_workers() {
    if (bots_thread_count() < 2) return;
    BotWorkerPool* pool = shared_pool();
    if (pool == nullptr) return;
    // Set before the unparks, or a woken worker could find it clear and park again.
    pool->shared().spin.store(true, std::memory_order_relaxed);
    pool->unpark_all();
}

void rest_bot_workers() {
    if (BotWorkerPool* pool = shared_pool()) pool->shared().spin.store(false, std::memory_order_relaxed);
}

std::size_t bot_pool_workers() { return pool_slot.pool ? pool_slot.pool->worker_count() : 0; }

std::vector<std::thread::id> bot_pool_worker_ids() {
    return pool_slot.pool ? pool_slot.pool->worker_ids() : std::vector<std::thread::id>{};
}

std::optional<bool> bot_pool_spinning() {
    if (!pool_slot.pool) return std::nullopt;
    return pool_slot.pool->shared().spin.load(std::memory_order_relaxed);
}

BotPoolShared* bot_pool_shared() { return pool_slot.pool ? &pool_slot.pool->shared() : nullptr; }

std::vector<PlanResult> par_plans_cod1(std::span<const PlanInput> inputs, const PlanFunction& plan) {
    return par_section(inputs, [&plan](const PlanInput& input) { return plan(input); });
}

std::vector<CoverChoice> ThreadedBotPool::cover_section(std::span<const CoverInput> inputs,
                                                        const nav::NavGraph& graph,
                                                        const world::CollisionWorld& world) {
    return par_sense_cod1(inputs, graph, world);
}

std::vector<PlanResult> ThreadedBotPool::plans_section(std::span<const PlanInput> inputs) {
    if (!plan_) return {};
    return par_plans_cod1(inputs, plan_);
}

}  // namespace brov::bots
