/*
 * Picks the script thread to run next, runs it until it ends, fails or suspends, and files it for
 * its next turn. run_pass takes threads first from the carry queue, left by a pass that hit a
 * limit, then from next_due, and gives each to resume_thread, which turns the outcome into a new
 * state. The ready and wake sets may hold outdated keys: a key carries its thread's serial and is
 * discarded when serial or state no longer agree. During a timed pass the script time moves to the
 * time of each wait taken. A newly started thread runs at once, nested in whatever started it,
 * before spawn_thread returns.
 */
#include "gsc/vm/sched.h"

#include <cmath>
#include <deque>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "base/internal_error.h"
#include "base/log.h"
#include "gsc/vm/host.h"
#include "gsc/vm/interp.h"
#include "gsc/vm/vm.h"

namespace brov::gsc::vm {

namespace {

// Truncation toward zero of a double, saturated to the i32 range; NaN gives 0.
std::int64_t saturating_trunc_i32(double x) {
    // NaN would fail both range tests below and reach the cast, which is undefined for NaN and for
    // values out of range.
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int64_t>(x);
}

bool is_ready_with(const ScriptThread& t, std::uint64_t serial) {
    // Both tests are needed: a thread that has run and become Ready again has a new serial, and
    // one that now waits may still have its old serial.
    return t.serial == serial && std::holds_alternative<ThreadState::Ready>(t.state.v);
}

bool wake_key_valid(const ScriptThread& t, const WakeKey& k) {
    if (t.serial != k.serial) return false;
    if (k.kind == WakeKind::Timer) {
        const auto* w = std::get_if<ThreadState::WaitingTime>(&t.state.v);
        // Keys store the time as a signed 32-bit number, so the state's unsigned time is converted
        // the same way before comparing.
        return w != nullptr && static_cast<std::int32_t>(w->time) == k.time;
    }
    const auto* w = std::get_if<ThreadState::WaitingFrameEnd>(&t.state.v);
    return w != nullptr && static_cast<std::int32_t>(w->time) == k.time;
}

void register_entity_values(Heap& heap, std::span<const Value> values) {
    for (const Value& v : values) {
        if (v.kind() == ValueKind::Entity) heap.register_entity_ref(v.word(0), v.word(1));
    }
}

void register_receiver(Heap& heap, const Receiver& r) {
    if (r.is_entity()) heap.register_entity_ref(r.word0, r.word1);
}

// The located form of a stop in the running function of `frames`: Budget and
// the immediate-call waits are located at the instruction before pc.
LocatedError locate_stop(const Vm& vm, const FrameStack& frames, VmError e, const char* empty_message) {
    if (frames.empty()) internal_error(empty_message);
    const Frame& top = frames.back();
    // The error location needs a function that is still installed, so anything else is an internal
    // error and not a script error.
    if (!top.function || vm.find_function(top.function->file, top.function->name) == nullptr)
        internal_error("frame references an installed function");
    return locate_error(top, std::move(e));
}

}  // namespace

std::uint32_t wait_delay_ms(float seconds, bool frame_rounded, std::uint32_t frame_msec) {
    const double s = static_cast<double>(seconds);
    // Rounds to the nearest millisecond: 0.05 seconds gives 50.5, cut to 50. A wait under half a
    // millisecond becomes 0.
    if (!frame_rounded) return static_cast<std::uint32_t>(static_cast<std::int32_t>(saturating_trunc_i32(s * 1000.0 + 0.5)));
    // Counts in twentieths of a second and then scales by `frame_msec`. A wait of 0.13 seconds
    // gives 2.6 + 0.5, cut to 3, which is 150 ms at 50 ms a frame.
    std::int64_t n = saturating_trunc_i32(s * 20.0 + 0.5);
    // A positive wait lasts at least one frame: 0.01 seconds would otherwise round to 0. An exact
    // 0 stays 0.
    if (n == 0 && s > 0.0) n = 1;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(n)) * frame_msec;
}

// ---------------------------------------------------------------------------
// The ready and wake sets

void Vm::schedule_wait(std::uint32_t id) {
    // Reads the thread's present state and serial, so callers set both first. A thread in
    // WaitingNotify gets no key, since only a notify, or an endon that unwinds it, makes it ready.
    ThreadLookup t = find_thread(id);
    if (!t.found) return;
    const ScriptThread& th = threads_[t.index];
    if (std::holds_alternative<ThreadState::Ready>(th.state.v)) {
        ready_nodes_.insert_value(ready_set_, ReadyKey{th.serial, id});
    } else if (const auto* w = std::get_if<ThreadState::WaitingTime>(&th.state.v)) {
        wake_nodes_.insert_value(wake_set_,
                                 WakeKey{static_cast<std::int32_t>(w->time), WakeKind::Timer, th.serial, id});
    } else if (const auto* f = std::get_if<ThreadState::WaitingFrameEnd>(&th.state.v)) {
        wake_nodes_.insert_value(
            wake_set_, WakeKey{static_cast<std::int32_t>(f->time), WakeKind::FrameEnd, th.serial, id});
    }
    // Outdated keys are otherwise removed only when next_due reaches them, so this bounds both
    // sets by the number of threads. With 100 threads, a rebuild comes once they hold more than
    // 200 + WAKE_SET_SLACK keys.
    if (threads_.size() * 2 + WAKE_SET_SLACK < ready_set_.size() + wake_set_.size()) rebuild_wake_sets();
}

// Discards outdated keys by emptying both sets and refilling them from the threads. Iterators into
// either set are invalid afterwards. Threads in the carry queue are Ready too, so they get a key
// here as well.
void Vm::rebuild_wake_sets() {
    while (!ready_set_.empty()) ready_nodes_.give(ready_set_.extract(ready_set_.begin()));
    while (!wake_set_.empty()) wake_nodes_.give(wake_set_.extract(wake_set_.begin()));
    for (const ScriptThread& th : threads_) {
        if (std::holds_alternative<ThreadState::Ready>(th.state.v)) {
            ready_nodes_.insert_value(ready_set_, ReadyKey{th.serial, th.id});
        } else if (const auto* w = std::get_if<ThreadState::WaitingTime>(&th.state.v)) {
            wake_nodes_.insert_value(
                wake_set_, WakeKey{static_cast<std::int32_t>(w->time), WakeKind::Timer, th.serial, th.id});
        } else if (const auto* f = std::get_if<ThreadState::WaitingFrameEnd>(&th.state.v)) {
            wake_nodes_.insert_value(
                wake_set_, WakeKey{static_cast<std::int32_t>(f->time), WakeKind::FrameEnd, th.serial, th.id});
        }
    }
}

// Finds the first valid ready key and the first valid wake key, chooses one and removes it from
// its set. Taking the key is not enough to run the thread: run_pass must still set the state to
// Ready.
std::optional<Vm::DueEntry> Vm::next_due(std::uint32_t current, bool timed, std::uint32_t new_time) {
    auto a = ready_set_.begin();
    while (a != ready_set_.end()) {
        ThreadLookup t = find_thread(a->thread);
        if (t.found && is_ready_with(threads_[t.index], a->serial)) break;
        a = ready_nodes_.erase(ready_set_, a);
    }
    const bool has_a = a != ready_set_.end();

    auto b = wake_set_.end();
    if (timed) {
        const auto cur = static_cast<std::int32_t>(current);
        // The search starts at the current script time and not at the beginning of the set.
        b = wake_set_.lower_bound(
            WakeKey{cur, WakeKind::Timer, std::numeric_limits<std::uint64_t>::max(), 0});
        while (b != wake_set_.end()) {
            ThreadLookup t = find_thread(b->thread);
            if (t.found && wake_key_valid(threads_[t.index], *b)) break;
            b = wake_nodes_.erase(wake_set_, b);
        }
        // With current = 1000 and new_time = 1050, a wait ending at 1000 or 1049 is due, while one
        // ending at 1050 is left for the next frame. The test against `cur` keeps waits for the
        // present moment due even when new_time equals current.
        if (b != wake_set_.end() && !(b->time < static_cast<std::int32_t>(new_time) || b->time == cur))
            b = wake_set_.end();
    }
    const bool has_b = b != wake_set_.end();

    if (!has_a && !has_b) return std::nullopt;
    bool take_b = has_b;
    if (has_a && has_b) {
        // Ready threads normally go first. Only a timer that ends exactly now and has a newer
        // serial overtakes them; frame-end waits and later timers are held back until no ready
        // thread is left.
        take_b = b->time == static_cast<std::int32_t>(current) && b->kind == WakeKind::Timer && b->serial > a->serial;
    }
    if (take_b) {
        // The fields are copied before the erase, which invalidates `b`.
        DueEntry e{b->thread, static_cast<std::uint32_t>(b->time), b->serial};
        wake_nodes_.erase(wake_set_, b);
        return e;
    }
    // A ready thread runs at the current time, so taking it does not move the script time.
    DueEntry e{a->thread, current, a->serial};
    ready_nodes_.erase(ready_set_, a);
    return e;
}

// ---------------------------------------------------------------------------
// Passes

ErrorList Vm::run_pass(ScriptHost& host, bool timed, std::uint32_t new_time) {
    // instructions_run_ is a running total, so the pass measures its own use as the difference
    // from this value.
    const std::uint64_t start = instructions_run_;
    std::uint32_t resumes = 0;
    ErrorList errors;
    const char* limit = nullptr;
    std::uint64_t limit_value = 0;

    for (;;) {
        // Without the two limits a pass might never end: a thread that loops on a wait of 0 is due
        // again at the same time after every resume.
        if (resumes >= MAX_THREADS_PER_FRAME) {
            limit = "MAX_THREADS_PER_FRAME";
            limit_value = MAX_THREADS_PER_FRAME;
            break;
        }
        if (instructions_run_ - start >= MAX_PASS_INSTRUCTIONS) {
            limit = "MAX_PASS_INSTRUCTIONS";
            limit_value = MAX_PASS_INSTRUCTIONS;
            break;
        }
        std::optional<std::uint32_t> id;
        while (!carry_queue_.empty()) {
            auto [tid, serial] = carry_queue_.front();
            carry_queue_.pop_front();
            ThreadLookup t = find_thread(tid);
            if (t.found && is_ready_with(threads_[t.index], serial)) {
                // next_due took this thread's key when it was carried over, but rebuild_wake_sets
                // may have added one since. It is erased so that it does not linger after the
                // thread has run.
                auto it = ready_set_.find(ReadyKey{serial, tid});
                if (it != ready_set_.end()) ready_nodes_.erase(ready_set_, it);
                id = tid;
                break;
            }
        }
        if (!id) {
            std::optional<DueEntry> due = next_due(script_time_, timed, new_time);
            if (!due) break;
            script_time_ = due->time;
            id = due->thread;
        }
        ThreadLookup t = find_thread(*id);
        if (!t.found) continue;
        ScriptThread& th = threads_[t.index];
        if (!th.frames.empty()) {
            const Receiver& self = th.frames.back().receiver;
            // A thread whose current function runs on an entity that no longer exists is removed
            // without being resumed, and does not count towards the limit.
            if (self.is_entity() && !host.entity_alive(self.word0, self.word1)) {
                threads_.erase(threads_.begin() + static_cast<std::ptrdiff_t>(t.index));
                continue;
            }
        }
        // A thread taken from the wake set is still in its waiting state, and resume_thread
        // refuses any thread that is not Ready.
        th.state.v = ThreadState::Ready{};
        resume_thread(host, *id, errors);
        resumes += 1;
        // A GameError ends the pass at once. Threads still due keep their places in the sets and
        // the carry queue.
        if (!errors.empty() && errors.back().error.kind() == VmErrorKind::GameError) return errors;
    }

    if (limit != nullptr) {
        log::warn(SCHED_LOG_TARGET, "gsc: {} ({}) reached in one pass; the threads still due run first in the next",
                  limit, limit_value);
        // Starts with the entries still queued, so that no thread is queued twice.
        std::unordered_set<std::uint32_t> carried;
        for (const auto& entry : carry_queue_) carried.insert(entry.first);
        const std::uint32_t c = script_time_;
        // The time stays fixed at `c` while everything in the window is drained, so carrying
        // threads over does not advance script_time_.
        while (std::optional<DueEntry> due = next_due(c, timed, new_time)) {
            ThreadLookup t = find_thread(due->thread);
            if (!t.found || carried.count(due->thread) != 0) continue;
            ScriptThread& th = threads_[t.index];
            // next_due has removed the key, so from here the carry queue holds the thread's turn.
            // The state must be Ready and the serial unchanged, or the next pass would skip the
            // entry as outdated.
            th.state.v = ThreadState::Ready{};
            carry_queue_.emplace_back(due->thread, th.serial);
            carried.insert(due->thread);
        }
    }
    return errors;
}

ErrorList Vm::run_frame(ScriptHost& host, std::uint32_t time) {
    const std::uint32_t t = time & SCRIPT_TIME_MASK;
    ErrorList errors = run_pass(host, true, t);
    // The pass leaves the script time at the last wait it took, which may be earlier than `t` or
    // unchanged if nothing was due. This brings it to the frame's own time.
    script_time_ = t;
    // Collection waits until the pass has returned, when the frames it moved out to run have been
    // given back or recycled.
    if (collection_due()) collect(host);
    return errors;
}

// With the end of the window equal to the present time, only ready threads and waits ending
// exactly now are due.
ErrorList Vm::run_pass_at_stored_time(ScriptHost& host) { return run_pass(host, true, script_time_); }

// Runs only carried and ready threads. The 0 is never read, because next_due skips the wake set
// when `timed` is false.
ErrorList Vm::run_pass_untimed(ScriptHost& host) { return run_pass(host, false, 0); }

// ---------------------------------------------------------------------------
// Resuming and starting threads

namespace {

// The frame lists of threads that ended, for new threads to start in: a
// thread that runs to its end in one go would otherwise allocate its list
// and free it again. Only lists whose frames were all handed back are kept:
// a kept slot holds no buffers and no function, and is written over whole
// when a thread starts in it. Kept per thread of the process; the lists
// belong to no one VM, since their slots hold nothing of one.
constexpr std::size_t SPARE_FRAME_STACK_CAP = 32;
thread_local std::vector<FrameStack> spare_frame_stacks;

void keep_spare_frame_stack(FrameStack&& frames) {
    // A list with live frames, or with no slots to reuse, is not worth keeping and is freed by its
    // owner.
    if (!frames.empty() || frames.slots().empty() || spare_frame_stacks.size() >= SPARE_FRAME_STACK_CAP)
        return;
    spare_frame_stacks.push_back(std::move(frames));
}

FrameStack take_spare_frame_stack() {
    if (spare_frame_stacks.empty()) return {};
    FrameStack frames = std::move(spare_frame_stacks.back());
    spare_frame_stacks.pop_back();
    return frames;
}

}  // namespace

std::optional<Value> Vm::resume_thread(ScriptHost& host, std::uint32_t id, ErrorList& errors) {
    ThreadLookup t = find_thread(id);
    if (!t.found || !std::holds_alternative<ThreadState::Ready>(threads_[t.index].state.v)) return std::nullopt;
    // The frames are moved out for the run, because nested starts and notifies can add or remove
    // entries in threads_ and shift them. For the same reason `t` must not be used after
    // run_frames.
    FrameStack frames = std::move(threads_[t.index].frames);
    threads_[t.index].frames = {};

    const bool carried = carried_budget_.has_value();
    // A budget set in carried_budget_ is shared: this run draws on it and writes the rest back
    // below. It is reset in between so that runs nested in this one do not pick it up by accident.
    std::uint32_t budget = carried ? *carried_budget_ : settings_.default_budget;
    carried_budget_.reset();

    NotifyQueue notifies;
    // A thread started from inside another would otherwise overwrite the switch key the outer
    // function still needs.
    Value saved_key = switch_key_;
    switch_key_ = Value();
    RunOutcome out = run_frames(host, frames, budget, true, id, notifies, errors);
    switch_key_ = saved_key;

    if (carried) {
        carried_budget_ = budget;
    } else {
        // Only a run with its own budget adds to the total: of a default of 1000 with 400 left,
        // 600 are counted. A shared budget is left for its owner to account for.
        instructions_run_ += settings_.default_budget - budget;
    }
    // Skipped while a spawn_thread is under way, so that ids recorded in a nested run remain for
    // the runs around it.
    if (nested_starts_ == 0) kill_list_.clear();

    std::optional<Value> result;
    // Gives the frames back to a thread that still exists and returns it.
    auto waiting_thread = [&]() -> ScriptThread* {
        ThreadLookup w = find_thread(id);
        // The thread may have been ended while it ran. Its frames then stay in the local list and
        // are recycled below, and no new wait is filed.
        if (!w.found) return nullptr;
        threads_[w.index].frames = std::move(frames);
        return &threads_[w.index];
    };

    if (auto* failed = std::get_if<RunFailed>(&out)) {
        report_script_error(*this, failed->error, false);
        errors.push_back(std::move(failed->error));
        remove_thread(id);
    } else if (auto* finished = std::get_if<RunFinished>(&out)) {
        remove_thread(id);
        result = finished->value;
    } else {
        Suspension& s = std::get<RunStopped>(out).suspension;
        if (std::holds_alternative<SuspendBudgetSpent>(s)) {
            LocatedError e =
                locate_stop(*this, frames, VmError::budget(), "budget exhaustion always leaves a frame on top");
            report_script_error(*this, e, false);
            errors.push_back(std::move(e));
            // Running out of budget is an error that ends the thread; it is not resumed later.
            remove_thread(id);
        } else if (auto* fin = std::get_if<SuspendFinished>(&s)) {
            remove_thread(id);
            result = fin->value;
        } else if (auto* w = std::get_if<SuspendWait>(&s)) {
            const std::uint64_t serial = next_serial_++;
            const std::uint32_t d = wait_delay_ms(w->seconds, settings_.options.frame_rounded_waits, settings_.frame_msec);
            if (ScriptThread* th = waiting_thread()) {
                // The sum is masked so that it stays in the script time range. State and serial
                // come before schedule_wait, which reads them.
                th->state.v = ThreadState::WaitingTime{(script_time_ + d) & SCRIPT_TIME_MASK};
                th->serial = serial;
                schedule_wait(id);
            }
        } else if (std::holds_alternative<SuspendFrameEnd>(s)) {
            const std::uint64_t serial = next_serial_++;
            if (ScriptThread* th = waiting_thread()) {
                // Stamped with the present time, so a timed pass can still take it at this time,
                // once no ready thread is left.
                th->state.v = ThreadState::WaitingFrameEnd{script_time_};
                th->serial = serial;
                schedule_wait(id);
            }
        } else if (auto* wt = std::get_if<SuspendWaitTill>(&s)) {
            if (waiting_thread() != nullptr) register_wait(id, std::move(*wt));
        }
    }
    for (Frame& f : frames.slots()) recycle_frame(std::move(f));
    keep_spare_frame_stack(std::move(frames));

    // Queued notifies go out only after the thread's new state is filed, so a thread that queued
    // one and then began to wait for the same event can be woken by it. Passing `id` keeps its own
    // endons from ending it.
    for (NotifyRow& row : notifies) {
        register_entity_values(heap_, row.args);
        deliver_notify(true, id, row.receiver, row.event, row.args);
    }
    return result;
}

std::uint32_t Vm::spawn_thread(ScriptHost& host, Atom file, Atom name, Receiver receiver,
                               std::span<const Value> args, ErrorList& errors) {
    const FunctionRecord* fn = find_function(file, name);
    if (fn == nullptr) internal_error("a started thread names an installed function");
    Frame entry = make_frame(file, name, *fn, receiver, args);
    const std::uint32_t id = next_thread_id_++;
    ScriptThread th;
    th.frames = take_spare_frame_stack();
    th.frames.push_back(std::move(entry));
    th.serial = next_serial_++;
    th.id = id;
    threads_.push_back(std::move(th));
    // The thread is run directly below and not through this key, which stays in the ready set
    // until next_due finds it outdated.
    schedule_wait(id);

    nested_result_.reset();
    nested_starts_ += 1;
    std::optional<Value> r = resume_thread(host, id, errors);
    nested_starts_ -= 1;
    // Set last, because threads started during the run assign nested_result_ too. It is empty when
    // the thread suspended or failed.
    nested_result_ = r;
    return id;
}

std::uint32_t Vm::start_thread(ScriptHost& host, Atom file, Atom name, Receiver receiver, std::vector<Value> args) {
    return start_thread_reading(host, file, name, receiver, args);
}

std::uint32_t Vm::start_thread_reading(ScriptHost& host, Atom file, Atom name, Receiver receiver,
                                       std::span<const Value> args) {
    if (find_function(file, name) == nullptr) internal_error("start_thread target must be installed");
    register_receiver(heap_, receiver);
    register_entity_values(heap_, args);
    // The errors are not passed on to the caller, which gets an id even if the thread has already
    // ended.
    ErrorList errors;
    return spawn_thread(host, file, name, receiver, args, errors);
}

bool Vm::spawn_call(ScriptHost& host, const CompiledFunction& function, std::uint32_t pc, CallQueue& builtin_calls,
                    CallQueue& host_calls, NotifyQueue& notifies, ErrorList& errors) {
    // Moved into a deque so that calls added by a follow-up can go in front of those still
    // waiting.
    std::deque<CallRow> queue(std::make_move_iterator(builtin_calls.begin()),
                              std::make_move_iterator(builtin_calls.end()));
    builtin_calls.clear();
    const std::uint32_t i = pc == 0 ? 0 : pc - 1;
    const std::uint32_t line = i < function.lines.size() ? function.lines[i] : 0;
    bool started = false;

    while (!queue.empty()) {
        CallRow row = std::move(queue.front());
        queue.pop_front();
        if (find_function(row.func.file, row.func.name) != nullptr) {
            // Every start runs nested inside the current one, so a chain of starts is cut off here
            // with a script error before it can use up the native stack. The remaining rows are
            // still handled.
            if (nested_depth_ < MAX_FRAMES) {
                register_receiver(heap_, row.receiver);
                register_entity_values(heap_, row.args);
                spawn_thread(host, row.func.file, row.func.name, row.receiver, std::move(row.args), errors);
                started = true;
            } else {
                LocatedError e{VmError::stack_overflow(), function.file, function.name, line};
                report_script_error(*this, e, false);
                errors.push_back(std::move(e));
            }
        } else {
            // The calling thread runs on after a queued call it could not make.
            LocatedError e{VmError::custom(fmt::format("{} {}::{}", "spawn of unknown function",
                                                       atoms_.text(row.func.file), atoms_.text(row.func.name))),
                           function.file, function.name, line};
            report_script_error(*this, e, true);
            errors.push_back(std::move(e));
        }
        // The follow-up runs whether or not the call could be started.
        if ((row.follow_up & 1u) != 0) {
            const std::size_t before = host_calls.size();
            ScriptCtx ctx(atoms_, heap_, notifies, host_calls, level_, game_);
            host.run_host_op(ctx, row.host_op);
            // Moving the new calls from last to first keeps their order: with D waiting and A and
            // B added, the queue becomes A, B, D. The resize then drops the emptied rows and
            // leaves earlier host calls in place.
            for (std::size_t k = host_calls.size(); k > before; --k) queue.push_front(std::move(host_calls[k - 1]));
            host_calls.resize(before);
        }
    }
    return started;
}

}  // namespace brov::gsc::vm
