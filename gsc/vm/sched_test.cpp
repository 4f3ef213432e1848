/*
 * Runs the script scheduler on small functions assembled op by op and compares what they report
 * with the expected resume order, clock and errors. The usual path is to install functions, start
 * threads (they run at once up to their first suspension), deliver notifies to the level object,
 * run a pass, and then look at the recorded marks and at the VM's internals through VmTesting. The
 * fixture's VM, fake host and recorded vectors last for one test, so a test that checks several
 * rounds clears the marks itself. Options are set before the threads they affect are started.
 */
#include "gsc/vm/sched.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/log.h"
#include "gsc/vm/notify.h"
#include "gsc/vm/vm_testing.h"
#include "testing/log_capture.h"

namespace brov::gsc::vm {
namespace {

using test::VmTesting;

using brov::testing::LogCapture;

using test::Assembler;

// Counts occurrences with overlaps, because the search goes on one character after each hit. Log
// tests compare the count with 1 to prove that a warning was written exactly once, which a plain
// find could not show.
std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

// A VM with a fake host whose builtin "mark" records its argument and the
// script clock, "queue" queues a notify "go" on level with the argument 7,
// "spawnx" queues a call of the missing maps/x::f, and "boom" fails with a
// GameError.
class Sched : public ::testing::Test {
protected:
    // The callbacks of "mark" and "queue" capture the fixture, so they use its `vm` and vectors at
    // the moment a script calls them. "mark" appends to both vectors in one call, so `times[i]` is
    // the clock at which `marks[i]` was recorded. A call without an argument records undefined and
    // keeps the two in step.
    Sched() {
        host.define("mark", [this](ScriptCtx&, Receiver, std::span<const Value> a) -> VmResult<Value> {
            marks.push_back(a.empty() ? Value() : a[0]);
            times.push_back(vm.script_time());
            return Value();
        });
        host.define("queue", [this](ScriptCtx& ctx, Receiver, std::span<const Value>) -> VmResult<Value> {
            ctx.queue_notify(Receiver::structure(vm.level()), str("go"), {Value::integer(7)});
            return Value();
        });
        // The call is only queued here and its target is not looked up, so the missing function
        // comes to light after the builtin has returned normally.
        host.define("spawnx", [](ScriptCtx& ctx, Receiver, std::span<const Value>) -> VmResult<Value> {
            FuncRef f = ctx.intern_func_ref("maps/x", "f");
            ctx.queue_script_call(f.file, f.name, Receiver::none(), {});
            return Value();
        });
        host.define("boom", [](ScriptCtx&, Receiver, std::span<const Value>) -> VmResult<Value> {
            return VmError::game_error("the game gave up");
        });
    }

    Atom str(std::string_view s) { return vm.atoms().intern_exact(s); }
    Value text(std::string_view s) { return Value::string(str(s)); }
    FuncRef ref(std::string_view file, std::string_view name) { return vm.intern_func_ref(file, name); }

    // mark(local slot) / mark(constant)
    void mark_local(Assembler& a, std::uint16_t slot) {
        // The operand goes on the stack first, the 1 is the argument count the call takes, and the
        // final Pop drops the builtin's result so that the stack is balanced when the next
        // statement starts.
        a.slot(OpKind::LoadLocal, slot).op(Op::call_builtin(vm.atoms().intern_atom("mark"), 1, false)).op(OpKind::Pop);
    }
    void mark_int(Assembler& a, std::int32_t n) {
        a.push(Value::integer(n)).op(Op::call_builtin(vm.atoms().intern_atom("mark"), 1, false)).op(OpKind::Pop);
    }
    void builtin(Assembler& a, std::string_view name) {
        a.op(Op::call_builtin(vm.atoms().intern_atom(name), 0, false)).op(OpKind::Pop);
    }
    void wait(Assembler& a, Value seconds) { a.push(seconds).op(OpKind::Wait); }
    // The operand order is receiver, then event name. `binds` lists the local slots that take the
    // notify's arguments by position: with {1, 2} the first argument goes to slot 1 and the second
    // to slot 2. The function must be assembled with enough locals to hold those slots.
    void waittill(Assembler& a, std::string_view event, std::vector<std::uint16_t> binds = {}) {
        a.op(OpKind::LoadLevel).push(text(event)).op(Op::wait_till(std::move(binds)));
    }
    void endon(Assembler& a, std::string_view event) { a.op(OpKind::LoadLevel).push(text(event)).op(OpKind::EndOn); }
    // The count of 0 means that no arguments follow the event name. A notify with arguments pushes
    // them after the name and gives their number, as the relay test further down does by hand.
    void notify(Assembler& a, std::string_view event) {
        a.op(OpKind::LoadLevel).push(text(event)).op(Op::count(OpKind::Notify, 0));
    }

    // The new thread runs inside this call until it suspends or ends, so marks can exist as soon
    // as it returns. The id is returned even when the thread is already gone, so check `alive(id)`
    // before using `thread(id)`.
    std::uint32_t start(std::string_view file, std::string_view name, std::vector<Value> args = {},
                        Receiver self = Receiver::none()) {
        FuncRef f = ref(file, name);
        return vm.start_thread(host, f.file, f.name, self, std::move(args));
    }
    // Delivers to the level object, the same receiver that the `waittill`, `endon` and `notify`
    // helpers load. Delivery only makes the waiters ready; their code runs in the next pass.
    void flush(std::string_view event, std::vector<Value> args = {}) {
        vm.flush_notifies(Receiver::structure(vm.level()), str(event), args);
    }
    // Anything that is not an integer, undefined included, becomes -999, so that an unset local
    // shows up in an expected list. No test may mark a real -999, since the two could not be told
    // apart.
    std::vector<std::int32_t> ints() const {
        std::vector<std::int32_t> out;
        for (const Value& v : marks) out.push_back(v.is_int() ? v.as_int() : -999);
        return out;
    }
    bool alive(std::uint32_t id) const { return VmTesting::find_thread(vm, id).found; }
    // Looks the thread up by id on every call, because its index in the list is not a lasting
    // handle. It does not test `found`, so the thread must be alive.
    const ScriptThread& thread(std::uint32_t id) const { return VmTesting::threads(vm).at(VmTesting::find_thread(vm, id).index); }

    // Must stay declared before `host`, which is built from it. Members are built in declaration
    // order and destroyed in reverse, so the VM exists for the host's whole life.
    Vm vm = create_vm();
    test::FakeHost host{vm};
    std::vector<Value> marks;
    std::vector<std::uint32_t> times;
};

// ---------------------------------------------------------------------------
// Order and clock

TEST_F(Sched, TimersRunNewestFirstAndFrameEndsOldestFirstAfterReadyThreads) {
    Assembler timed(vm, "t", "timed", 1, 1);
    wait(timed, Value::number(0.05f));
    mark_local(timed, 0);
    timed.op(OpKind::ReturnUndef).install(vm);
    Assembler frame_end(vm, "t", "frame_end", 1, 1);
    frame_end.op(OpKind::WaitTillFrameEnd);
    mark_local(frame_end, 0);
    frame_end.op(OpKind::ReturnUndef).install(vm);
    Assembler waiter(vm, "t", "waiter", 1, 1);
    waittill(waiter, "go");
    mark_local(waiter, 0);
    waiter.op(OpKind::ReturnUndef).install(vm);

    start("t", "timed", {Value::integer(1)});
    start("t", "timed", {Value::integer(2)});
    start("t", "frame_end", {Value::integer(3)});
    start("t", "frame_end", {Value::integer(4)});
    start("t", "waiter", {Value::integer(5)});
    flush("go");

    // The first frame takes only what is due before 50, with the clock still at 0: the notified
    // thread (5), then the frame-end waits in the order they were made (3, 4). The timers made at
    // 0 with a delay of 50 are due at 50 itself, so they stay. The clock is set to 50 at the end
    // of the pass.
    EXPECT_TRUE(vm.run_frame(host, 50).empty());
    EXPECT_EQ(ints(), (std::vector<std::int32_t>{5, 3, 4}));
    EXPECT_EQ(vm.script_time(), 50u);
    // Now the key 50 lies before the new time 100. Both timers share that key and the newer one
    // goes first (2, then 1), and they see the clock at their wake time, 50, not at the frame's
    // 100.
    vm.run_frame(host, 100);
    EXPECT_EQ(ints(), (std::vector<std::int32_t>{5, 3, 4, 2, 1}));
    EXPECT_EQ(times, (std::vector<std::uint32_t>{0, 0, 0, 50, 50}));
    EXPECT_TRUE(VmTesting::threads(vm).empty());
}

// A wait of 0 made at time 200 has the wake time 200 and competes with the ready threads by
// serial, larger first. The flush of "a" comes before the zero wait and the flush of "b" after it,
// so the serials rise in the order 3, 2, 1 and the marks come out as 1, 2, 3. The frame-end wait
// is the oldest entry, yet it runs last because it belongs to a later group.
TEST_F(Sched, WaitOfZeroRunsBetweenReadyThreadsBySerialAndBeforeFrameEnds) {
    Assembler waiter(vm, "t", "waiter", 1, 1);
    waittill(waiter, "a");
    mark_local(waiter, 0);
    waiter.op(OpKind::ReturnUndef).install(vm);
    Assembler waiter_b(vm, "t", "waiter_b", 1, 1);
    waittill(waiter_b, "b");
    mark_local(waiter_b, 0);
    waiter_b.op(OpKind::ReturnUndef).install(vm);
    Assembler zero(vm, "t", "zero", 1, 1);
    wait(zero, Value::integer(0));
    mark_local(zero, 0);
    zero.op(OpKind::ReturnUndef).install(vm);
    Assembler frame_end(vm, "t", "frame_end", 1, 1);
    frame_end.op(OpKind::WaitTillFrameEnd);
    mark_local(frame_end, 0);
    frame_end.op(OpKind::ReturnUndef).install(vm);

    vm.run_frame(host, 200);
    start("t", "frame_end", {Value::integer(4)});
    start("t", "waiter", {Value::integer(3)});
    start("t", "waiter_b", {Value::integer(1)});
    flush("a");  // smaller serial than the wait of 0
    start("t", "zero", {Value::integer(2)});
    flush("b");  // larger serial

    vm.run_frame(host, 250);
    EXPECT_EQ(ints(), (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(times, (std::vector<std::uint32_t>{200, 200, 200, 200}));
}

// Rounded: 0.08 * 20 + 0.5 = 2.1, cut to 2 frames, times 50 gives 100; 0.01 gives 0.7, cut to 0
// and raised to 1 frame, hence 50; 0 stays 0, as only a positive wait is raised. One second is
// always 20 frames, so with a `frame_msec` of 10 it lasts 200. Unrounded: 0.0004 * 1000 + 0.5 =
// 0.9 gives 0. The last case, 16776900, still fits below the 24-bit limit of 16777215.
TEST_F(Sched, WaitDelays) {
    struct Case {
        float seconds;
        bool rounded;
        std::uint32_t frame_msec;
        std::uint32_t delay;
    } cases[] = {
        {0.05f, false, 50, 50},  {0.0f, false, 50, 0},     {0.0004f, false, 50, 0}, {1.0f, false, 50, 1000},
        {0.01f, true, 50, 50},   {0.0f, true, 50, 0},      {1.0f, true, 50, 1000},  {0.03f, true, 50, 50},
        {0.08f, true, 50, 100},  {1.0f, true, 10, 200},    {16776.9f, false, 50, 16776900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.seconds << " rounded " << c.rounded);
        EXPECT_EQ(wait_delay_ms(c.seconds, c.rounded, c.frame_msec), c.delay);
    }
}

// The state holds an absolute wake time, not a delay. From 1000 the waits of 0.01, 0 and 1 second
// give 1000 + 50, 1000 + 0 and 1000 + 20 * 50. The pass at the stored time then takes only the key
// equal to 1000, which is thread `b`.
TEST_F(Sched, FrameRoundedWaitsCountWholeFrames) {
    vm.settings().options.frame_rounded_waits = true;
    vm.settings().frame_msec = 50;
    Assembler w(vm, "t", "w", 1, 1);
    w.slot(OpKind::LoadLocal, 0).op(OpKind::Wait);
    mark_local(w, 0);
    w.op(OpKind::ReturnUndef).install(vm);

    vm.run_frame(host, 1000);
    std::uint32_t a = start("t", "w", {Value::number(0.01f)});
    std::uint32_t b = start("t", "w", {Value::integer(0)});
    std::uint32_t c = start("t", "w", {Value::integer(1)});
    EXPECT_EQ(std::get<ThreadState::WaitingTime>(thread(a).state.v).time, 1050u);
    EXPECT_EQ(std::get<ThreadState::WaitingTime>(thread(b).state.v).time, 1000u);
    EXPECT_EQ(std::get<ThreadState::WaitingTime>(thread(c).state.v).time, 2000u);
    vm.run_pass_at_stored_time(host);
    EXPECT_EQ(ints(), (std::vector<std::int32_t>{0}));
    EXPECT_FALSE(alive(b));
}

// The two waits are made at 100 and differ by one millisecond: 0 seconds gives the key 100, and
// 0.001 gives 1.5 cut to 1, so 101. The pass at the stored time takes the first and leaves the
// second. The notified thread comes before both because it got its serial last. The frame to 150
// then resumes the second with the clock at 101.
TEST_F(Sched, StoredTimePassTakesOnlyKeysAtTheCurrentTime) {
    Assembler w(vm, "t", "w", 2, 2);
    w.slot(OpKind::LoadLocal, 0).op(OpKind::Wait);
    mark_local(w, 1);
    w.op(OpKind::ReturnUndef).install(vm);
    Assembler waiter(vm, "t", "waiter", 1, 1);
    waittill(waiter, "go");
    mark_local(waiter, 0);
    waiter.op(OpKind::ReturnUndef).install(vm);

    vm.run_frame(host, 100);
    start("t", "w", {Value::integer(0), Value::integer(1)});
    std::uint32_t later = start("t", "w", {Value::number(0.001f), Value::integer(2)});
    start("t", "waiter", {Value::integer(3)});
    flush("go");
    vm.run_pass_at_stored_time(host);
    EXPECT_EQ(ints(), (std::vector<std::int32_t>{3, 1}));
    EXPECT_TRUE(alive(later));
    EXPECT_EQ(vm.script_time(), 100u);
    vm.run_frame(host, 150);
    EXPECT_EQ(ints(), (std::vector<std::int32_t>{3, 1, 2}));
    EXPECT_EQ(times.back(), 101u);
}

// The wait of 0 is already due when the untimed pass runs, so its absence from the marks shows
// that this pass takes ready threads only, not due times. The pass at the stored time that follows
// finds both waits still registered and runs the timer before the frame end.
TEST_F(Sched, UntimedPassNeverResumesTimedOrFrameEndWaits) {
    Assembler w(vm, "t", "w", 1, 1);
    wait(w, Value::integer(0));
    mark_local(w, 0);
    w.op(OpKind::ReturnUndef).install(vm);
    Assembler fe(vm, "t", "fe", 1, 1);
    fe.op(OpKind::WaitTillFrameEnd);
    mark_local(fe, 0);
    fe.op(OpKind::ReturnUndef).install(vm);
    Assembler waiter(vm, "t", "waiter", 1, 1);
    waittill(waiter, "go");
    mark_local(waiter, 0);
    waiter.op(OpKind::ReturnUndef).install(vm);

    start("t", "w", {Value::integer(1)});
    start("t", "fe", {Value::integer(2)});
    start("t", "waiter", {Value::integer(3)});
    flush("go");
    vm.run_pass_untimed(host);
    EXPECT_EQ(ints(), (std::vector<std::int32_t>{3}));
    vm.run_pass_at_stored_time(host);
    EXPECT_EQ(ints(), (std::vector<std::int32_t>{3, 1, 2}));
}

// 0xFFFFF0 plus 100 is 0x1000054, which is 0x54 in 24 bits. That key is numerically smaller than
// the current clock, so a plain comparison would call it overdue at once. At 0x20 the clock has
// wrapped but not reached the key, and the thread must still wait; at 0x60 it is past.
TEST_F(Sched, WakeTimeWrapsInTwentyFourBits) {
    Assembler w(vm, "t", "w", 1, 1);
    wait(w, Value::number(0.1f));
    mark_local(w, 0);
    w.op(OpKind::ReturnUndef).install(vm);
    vm.run_frame(host, 0xFFFFF0);
    std::uint32_t id = start("t", "w", {Value::integer(1)});
    EXPECT_EQ(std::get<ThreadState::WaitingTime>(thread(id).state.v).time, 0x54u);
    vm.run_frame(host, 0x1000020);  // the host's clock wraps too
    EXPECT_TRUE(marks.empty());
    EXPECT_EQ(vm.script_time(), 0x20u);
    vm.run_frame(host, 0x60);
    EXPECT_EQ(ints(), (std::vector<std::int32_t>{1}));
}

// ---------------------------------------------------------------------------
// Limits and ends

TEST_F(Sched, TheTenThousandAndFirstDueThreadIsCarriedToTheNextPass) {
    LogCapture log("sched_threads.log", "warn");
    Assembler w(vm, "t", "w", 1, 1);
    wait(w, Value::number(0.05f));
    mark_local(w, 0);
    w.op(OpKind::ReturnUndef).install(vm);
    Assembler waiter(vm, "t", "waiter", 1, 1);
    waittill(waiter, "go");
    mark_local(waiter, 0);
    waiter.op(OpKind::ReturnUndef).install(vm);

    // All timers share one wake time and run newest first, so the 10000 resumes cover the values
    // 10001 down to 2. The threads with 1 and 0 are left over and move to the carry queue.
    const std::int32_t n = 10002;
    for (std::int32_t i = 0; i < n; ++i) start("t", "w", {Value::integer(i)});
    start("t", "waiter", {Value::integer(-1)});
    vm.run_frame(host, 100);
    ASSERT_EQ(marks.size(), 10000u);
    EXPECT_EQ(marks.front(), Value::integer(n - 1));
    EXPECT_EQ(marks.back(), Value::integer(2));
    EXPECT_EQ(VmTesting::carry_queue(vm).size(), 2u);
    EXPECT_EQ(count_of(log.text(),
                       "WARN  brov_gsc::vm::sched] gsc: MAX_THREADS_PER_FRAME (10000) reached in one pass; the threads "
                       "still due run first in the next"),
              1u);

    // The notified thread has the newest serial and would win among ready threads, but the carry
    // queue is emptied first: 1, 0, then -1. The carried timers run even in an untimed pass,
    // because they were already found due.
    flush("go");  // a ready thread newer than the carried ones
    vm.run_pass_untimed(host);
    ASSERT_EQ(marks.size(), 10003u);
    EXPECT_EQ(marks[10000], Value::integer(1));
    EXPECT_EQ(marks[10001], Value::integer(0));
    EXPECT_EQ(marks[10002], Value::integer(-1));
    EXPECT_TRUE(VmTesting::threads(vm).empty());
}

// Each thread loops until its own budget aborts it. Ten such runs together reach the pass limit,
// so ten errors come back and the eleventh thread is carried without being resumed. The limit is
// tested between resumes, not inside one.
TEST_F(Sched, PassStopsAfterTenMillionInstructionsAndBudgetAbortsEndlessLoops) {
    LogCapture log("sched_instructions.log", "warn");
    Assembler w(vm, "f", "g", 1, 1);
    // The wait and the loop get different line numbers, so an error at 12 proves that the abort
    // came from the loop after the wait and not from the start of the thread.
    w.line(3);
    w.slot(OpKind::LoadLocal, 0).op(OpKind::Wait);
    w.line(12);
    const std::uint32_t loop = w.at();
    w.push(Value::integer(0)).op(OpKind::Pop).jump(OpKind::Jump, loop);
    w.install(vm);

    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 11; ++i) ids.push_back(start("f", "g", {Value::number(0.05f)}));
    ErrorList errors = vm.run_frame(host, 100);
    ASSERT_EQ(errors.size(), 10u);
    for (const LocatedError& e : errors) {
        EXPECT_EQ(e.error, VmError::budget());
        EXPECT_EQ(e.line, 12u);
    }
    EXPECT_EQ(VmTesting::threads(vm).size(), 1u);
    EXPECT_EQ(VmTesting::carry_queue(vm).size(), 1u);
    const std::string text = log.text();
    EXPECT_EQ(count_of(text, "gsc: MAX_PASS_INSTRUCTIONS (10000000) reached in one pass; the threads still due run "
                             "first in the next"),
              1u);
    // Ten identical reports fold into one line.
    EXPECT_EQ(count_of(text, "WARN  brov_gsc::vm] gsc: thread aborted in f::g:12: Budget"), 1u);
    EXPECT_EQ(vm.error_count(), 10u);

    // The instruction count starts again with the new pass, so the carried thread gets a full run.
    // It ends on its own budget as well and adds a single error.
    errors = vm.run_pass_untimed(host);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_TRUE(VmTesting::threads(vm).empty());
}

// Timers run newest first, so `fail` is resumed before the others. Its GameError ends the pass at
// once: nothing is marked, and the thread whose entity has died is still there, since a dead self
// is only noticed when the thread's turn comes. The second pass runs 2 and 1 and drops the dead
// one without an error, so the error count stays at 1.
TEST_F(Sched, DeadSelfIsDroppedSilentlyAndGameErrorEndsThePass) {
    LogCapture log("sched_dead.log", "warn");
    Assembler w(vm, "t", "w", 1, 1);
    wait(w, Value::number(0.05f));
    mark_local(w, 0);
    w.op(OpKind::ReturnUndef).install(vm);
    Assembler fail(vm, "t", "fail", 0, 0);
    wait(fail, Value::number(0.05f));
    builtin(fail, "boom");
    fail.op(OpKind::ReturnUndef).install(vm);

    const EntId ent{5, 2};
    host.live(ent);
    std::uint32_t dead = start("t", "w", {Value::integer(9)}, Receiver::entity(ent));
    start("t", "w", {Value::integer(1)});
    start("t", "w", {Value::integer(2)});
    start("t", "fail");
    host.kill(ent);

    ErrorList errors = VmTesting::run_pass(vm, host, true, 100);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error.kind(), VmErrorKind::GameError);
    EXPECT_TRUE(marks.empty());
    EXPECT_TRUE(alive(dead));
    EXPECT_TRUE(VmTesting::run_pass(vm, host, true, 100).empty());
    EXPECT_EQ(ints(), (std::vector<std::int32_t>{2, 1}));
    EXPECT_FALSE(alive(dead));
    EXPECT_EQ(vm.error_count(), 1u);
    EXPECT_EQ(count_of(log.text(), "gsc: thread aborted in t::fail:1: GameError(\"the game gave up\")"), 1u);
}

// Multiplying a vector by an integer fails with BadType during the start itself. By default the
// thread ends there and the mark is not reached. With `errors_run_on` set, the same function logs
// the error, goes on after the failing instruction and marks 1.
TEST_F(Sched, BadTypeAbortsTheThreadWhenErrorsDoNotRunOn) {
    LogCapture log("sched_badtype.log", "warn");
    Assembler a(vm, "maps/mp/gametypes/tdm", "main", 0, 0);
    a.line(12).push(Value::vector(math::Vec3{1, 2, 3})).push(Value::integer(2)).op(OpKind::MulNumber).op(OpKind::Pop);
    mark_int(a, 1);
    a.op(OpKind::ReturnUndef).install(vm);
    std::uint32_t id = start("maps/mp/gametypes/tdm", "main");
    EXPECT_FALSE(alive(id));
    EXPECT_TRUE(marks.empty());
    EXPECT_NE(log.text().find("WARN  brov_gsc::vm] gsc: thread aborted in maps/mp/gametypes/tdm::main:12: "
                              "BadType(\"pair has unmatching types\")"),
              std::string::npos)
        << log.text();

    vm.settings().options.errors_run_on = true;
    start("maps/mp/gametypes/tdm", "main");
    EXPECT_EQ(ints(), (std::vector<std::int32_t>{1}));
    EXPECT_NE(log.text().find("gsc: script error, thread runs on, in maps/mp/gametypes/tdm::main:12: "),
              std::string::npos);
}

// ---------------------------------------------------------------------------
// Wait, notify and endon

TEST_F(Sched, InstructionChecks) {
    // The bodies run as immediate calls, where suspending is itself an error. A wait that passes
    // its checks therefore shows up as `suspended_in_immediate_call`, which is what an empty
    // `error` stands for.
    struct Case {
        const char* name;
        std::function<void(Assembler&)> body;
        std::optional<VmError> error;  // none: the call suspends
    };
    const Value entity = Value::entity(EntId{1, 1});
    // The cases with two wrong operands pin down the order of the checks: waittill complains about
    // the receiver first, while notify and endon complain about the event name first. The limit of
    // a wait is exclusive, so 16776.9 seconds suspends and 16777 is refused.
    std::vector<Case> cases = {
        {"wait 16776.9", [&](Assembler& a) { wait(a, Value::number(16776.9f)); }, std::nullopt},
        {"wait 16777", [&](Assembler& a) { wait(a, Value::integer(16777)); },
         VmError::custom("wait of 16777 seconds is too long")},
        {"wait -1", [&](Assembler& a) { wait(a, Value::integer(-1)); },
         VmError::custom("negative wait of -1 is not allowed")},
        {"wait -0.5", [&](Assembler& a) { wait(a, Value::number(-0.5f)); },
         VmError::custom("negative wait of -0.5 is not allowed")},
        {"wait string", [&](Assembler& a) { wait(a, text("1")); },
         VmError::bad_type("wait needs a number of seconds")},
        {"waittill int", [&](Assembler& a) {
             a.push(Value::integer(3)).push(Value::integer(4)).op(Op::wait_till({}));
         }, VmError::bad_type("waittill needs an entity or struct receiver")},
        {"waittill event", [&](Assembler& a) { a.push(entity).push(Value::integer(4)).op(Op::wait_till({})); },
         VmError::bad_type("waittill needs a string event name")},
        {"waittillmatch int", [&](Assembler& a) {
             a.push(Value::integer(3)).push(text("e")).push(Value::integer(5)).op(Op::count(OpKind::WaitTillMatch, 1));
         }, VmError::bad_type("waittillmatch needs an entity or struct receiver")},
        {"waittillmatch event", [&](Assembler& a) {
             a.op(OpKind::LoadLevel).push(Value()).op(Op::count(OpKind::WaitTillMatch, 0));
         }, VmError::bad_type("waittillmatch needs a string event name")},
        {"notify both wrong", [&](Assembler& a) {
             a.push(Value::integer(3)).push(Value::integer(4)).op(Op::count(OpKind::Notify, 0));
         }, VmError::bad_type("notify needs a string event name")},
        {"notify receiver", [&](Assembler& a) {
             a.push(Value::integer(3)).push(text("e")).push(Value::integer(1)).op(Op::count(OpKind::Notify, 1));
         }, VmError::bad_type("notify needs an entity or struct receiver")},
        {"endon both wrong", [&](Assembler& a) { a.push(Value::integer(3)).push(Value()).op(OpKind::EndOn); },
         VmError::bad_type("endon needs a string event name")},
        {"endon receiver", [&](Assembler& a) { a.push(Value::integer(3)).push(text("e")).op(OpKind::EndOn); },
         VmError::bad_type("endon needs an entity or struct receiver")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "f" + std::to_string(n++);
        Assembler a(vm, "t", name, 0, 0);
        a.line(4);
        c.body(a);
        a.line(5).op(OpKind::ReturnUndef).install(vm);
        FuncRef f = ref("t", name);
        auto r = vm.call_immediate(host, f.file, f.name, Receiver::none(), {});
        ASSERT_FALSE(r);
        const LocatedError& e = r.error();
        EXPECT_EQ(e.error, c.error.value_or(VmError::suspended_in_immediate_call()));
        EXPECT_EQ(e.line, 4u);
    }
}

TEST_F(Sched, EventsIgnoreCaseAndMissingArgumentsBindUndefined) {
    Assembler w(vm, "t", "w", 3, 0);
    waittill(w, "Go", {0, 1, 2});
    mark_local(w, 0);
    mark_local(w, 1);
    mark_local(w, 2);
    w.op(OpKind::ReturnUndef).install(vm);
    start("t", "w");
    flush("gO", {Value::integer(1)});
    vm.run_pass_untimed(host);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0], Value::integer(1));
    EXPECT_TRUE(marks[1].is_undefined());
    EXPECT_TRUE(marks[2].is_undefined());
}

// The thread stays registered through all three notifies that do not match: no argument where one
// is compared, a different number, and undefined, which cannot be compared with 5. The last notify
// carries an extra argument and still matches, since only as many leading arguments are compared
// as the wait gave.
TEST_F(Sched, WaittillMatchNeedsEqualLeadingArguments) {
    Assembler w(vm, "t", "w", 0, 0);
    w.op(OpKind::LoadLevel).push(text("e")).push(Value::integer(5)).op(Op::count(OpKind::WaitTillMatch, 1));
    mark_int(w, 1);
    w.op(OpKind::ReturnUndef).install(vm);
    std::uint32_t id = start("t", "w");
    flush("e");
    flush("e", {Value::integer(6)});
    flush("e", {Value()});  // a comparison error counts as no match
    vm.run_pass_untimed(host);
    EXPECT_TRUE(marks.empty());
    EXPECT_TRUE(std::holds_alternative<ThreadState::WaitingNotify>(thread(id).state.v));
    flush("e", {Value::integer(5), text("anything")});
    vm.run_pass_untimed(host);
    EXPECT_EQ(ints(), (std::vector<std::int32_t>{1}));
}

// f -> g -> h; h registers the endon of `event` at depth 3 and waits.
class EndOnDepth : public Sched {
protected:
    // The frames have depths 1 for `f`, 2 for `g` and 3 for `h`. With `g_endon`, `g` registers the
    // same event before it calls `h`, so the thread holds endons at depths 2 and 3. `f` marks the
    // value `g` returned, which shows whether `g` ended by itself or was unwound.
    void build(bool g_endon) {
        Assembler h(vm, "t", "h", 0, 0);
        endon(h, "e");
        waittill(h, "never");
        mark_int(h, 3);
        h.op(OpKind::ReturnUndef).install(vm);
        Assembler g(vm, "t", "g", 0, 0);
        if (g_endon) endon(g, "e");
        g.op(Op::call(ref("t", "h"), 0, false, false)).op(OpKind::Pop);
        mark_int(g, 2);
        waittill(g, "never");
        g.op(OpKind::ReturnUndef).install(vm);
        Assembler f(vm, "t", "f", 1, 0);
        f.op(Op::call(ref("t", "g"), 0, false, false)).slot(OpKind::StoreLocal, 0);
        mark_local(f, 0);
        f.op(OpKind::ReturnUndef).install(vm);
    }
};

// "never" wakes `h`, which marks 3 and returns; `g` then marks 2 and waits on "never" again.
// Returning from `h` must remove the endon registered at its depth. Otherwise the later "e" would
// act on a frame that no longer exists.
TEST_F(EndOnDepth, RecordsTheFrameDepthAndUnwindsToTheCaller) {
    vm.settings().options.endon_unwinds_to_caller = true;
    build(false);
    std::uint32_t id = start("t", "f");
    ASSERT_EQ(thread(id).endons.size(), 1u);
    EXPECT_EQ(thread(id).endons[0].depth, 3u);
    flush("never");
    vm.run_pass_untimed(host);
    // h returned: its endon went with it.
    EXPECT_EQ(ints(), (std::vector<std::int32_t>{3, 2}));
    EXPECT_TRUE(thread(id).endons.empty());
    flush("e");
    EXPECT_TRUE(alive(id));
}

// Unwinding to depth 2 removes the frames of both `g` and `h` along with both endons, and leaves
// one frame. `f` does not run during the delivery: it becomes due and continues in the next pass,
// with undefined as the result of its call.
TEST_F(EndOnDepth, CalleeEndonReturnsUndefinedToItsCaller) {
    vm.settings().options.endon_unwinds_to_caller = true;
    build(true);
    std::uint32_t id = start("t", "f");
    ASSERT_EQ(thread(id).endons.size(), 2u);
    flush("e");
    // The smaller depth (2, g's) decides: f goes on with undefined.
    ASSERT_TRUE(alive(id));
    EXPECT_TRUE(thread(id).endons.empty());
    EXPECT_EQ(thread(id).frames.size(), 1u);
    vm.run_pass_untimed(host);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_TRUE(marks[0].is_undefined());
    EXPECT_FALSE(alive(id));
}

// The thread is registered for the event by two frames but may be ended only once. The kill list
// must hold its id a single time, not once per endon.
TEST_F(EndOnDepth, WithoutUnwindTwoEndonsEndTheThreadOnce) {
    vm.settings().options.record_killed_threads = true;
    build(true);
    std::uint32_t id = start("t", "f");
    flush("e");
    EXPECT_FALSE(alive(id));
    EXPECT_EQ(VmTesting::kill_list(vm), (std::vector<std::uint32_t>{id}));
}

// An endon at depth 1 has no caller to return to, so the thread ends even with unwinding switched
// on. It also waits for the very event that ends it. Endons are handled before waits, so the
// thread is gone before it could be woken, and the later pass marks nothing.
TEST_F(Sched, EntryFunctionEndonEndsTheThread) {
    vm.settings().options.endon_unwinds_to_caller = true;
    Assembler f(vm, "t", "f", 0, 0);
    endon(f, "e");
    waittill(f, "e");  // endon delivery comes first: never woken
    mark_int(f, 1);
    f.op(OpKind::ReturnUndef).install(vm);
    std::uint32_t id = start("t", "f");
    flush("e", {Value::integer(1)});
    EXPECT_FALSE(alive(id));
    vm.run_pass_untimed(host);
    EXPECT_TRUE(marks.empty());
}

// A thread's own notify does not trigger its endon, and must not use it up either: the
// registration has to remain for the notify from `other`. The map is keyed by the canonical atom
// because event names ignore case, so a lookup with the raw name could miss the entry.
TEST_F(Sched, OwnNotifyKeepsTheEndonUntilAnotherThreadNotifies) {
    Assembler f(vm, "t", "f", 0, 0);
    endon(f, "e");
    notify(f, "e");
    mark_int(f, 1);
    waittill(f, "never");
    f.op(OpKind::ReturnUndef).install(vm);
    Assembler other(vm, "t", "other", 0, 0);
    notify(other, "e");
    other.op(OpKind::ReturnUndef).install(vm);

    std::uint32_t id = start("t", "f");
    EXPECT_EQ(ints(), (std::vector<std::int32_t>{1}));
    ASSERT_TRUE(alive(id));
    auto it = VmTesting::endon_map(vm).find(NotifyKey{Receiver::structure(vm.level()), vm.atoms().canonical(str("e"))});
    ASSERT_NE(it, VmTesting::endon_map(vm).end());
    EXPECT_EQ(it->second, (std::vector<std::uint32_t>{id}));
    start("t", "other");
    EXPECT_FALSE(alive(id));
}

// Relays woken by "a" notify "b" while they run, so every delivery of "b"
// happens inside a frame whose threads were woken by another delivery; the
// lists the deliveries work in are kept from one to the next. Frame after
// frame the same threads wake in the same order with the same arguments, the
// endon ends its thread at the first "b", and the unmatched waittillmatch
// stays registered through every delivery.
TEST_F(Sched, NotifiesFromWokenThreadsWakeInTheSameOrderFrameAfterFrame) {
    // Slot 0 holds the thread's own number and slot 1 receives the argument of "a". The relay
    // passes both on with "b", so a listener's marks tell which relay woke it and in which round.
    Assembler relay(vm, "t", "relay", 2, 1);
    std::uint32_t top = relay.at();
    waittill(relay, "a", {1});
    mark_local(relay, 0);
    mark_local(relay, 1);
    relay.op(OpKind::LoadLevel).push(text("b")).slot(OpKind::LoadLocal, 0).slot(OpKind::LoadLocal, 1);
    relay.op(Op::count(OpKind::Notify, 2)).jump(OpKind::Jump, top).install(vm);
    Assembler listener(vm, "t", "listener", 3, 1);
    top = listener.at();
    waittill(listener, "b", {1, 2});
    mark_local(listener, 0);
    mark_local(listener, 1);
    mark_local(listener, 2);
    listener.jump(OpKind::Jump, top).install(vm);
    Assembler ender(vm, "t", "ender", 0, 0);
    endon(ender, "b");
    waittill(ender, "never");
    ender.op(OpKind::ReturnUndef).install(vm);
    Assembler unmatched(vm, "t", "unmatched", 0, 0);
    unmatched.op(OpKind::LoadLevel).push(text("b")).push(Value::integer(999));
    unmatched.op(Op::count(OpKind::WaitTillMatch, 1));
    mark_int(unmatched, -1);
    unmatched.op(OpKind::ReturnUndef).install(vm);

    start("t", "relay", {Value::integer(1)});
    start("t", "relay", {Value::integer(2)});
    start("t", "listener", {Value::integer(10)});
    start("t", "listener", {Value::integer(20)});
    const std::uint32_t ended = start("t", "ender");
    const std::uint32_t waiting = start("t", "unmatched");

    for (std::int32_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        marks.clear();
        const std::int32_t v = 100 * round;
        flush("a", {Value::integer(v)});
        EXPECT_TRUE(vm.run_frame(host, 50 * static_cast<std::uint32_t>(round)).empty());
        // Relay 1 marks 1, v and notifies "b". The listeners it wakes have newer serials than
        // relay 2, so they run first: 10, 1, v and 20, 1, v. Only then does relay 2 mark 2, v and
        // wake the listeners again, which have meanwhile gone back to waiting. That makes two
        // relay entries of two marks and four listener entries of three, 16 in all.
        EXPECT_EQ(ints(), (std::vector<std::int32_t>{1, v, 10, 1, v, 20, 1, v, 2, v, 10, 2, v, 20, 2, v}));
        EXPECT_FALSE(alive(ended));
        EXPECT_TRUE(alive(waiting));
    }
    EXPECT_EQ(VmTesting::threads(vm).size(), 5u);
}

// The queued notify is delivered only after the thread has reached its waittill, so it can wake
// the thread that queued it. Delivered inside the builtin it would find nobody waiting and be
// lost. The thread is ready when the start returns but needs a pass to run, and finds the 7 in
// slot 0.
TEST_F(Sched, BuiltinQueuedNotifyWakesTheThreadsOwnFollowingWait) {
    Assembler f(vm, "t", "f", 1, 0);
    builtin(f, "queue");
    waittill(f, "go", {0});
    mark_local(f, 0);
    f.op(OpKind::ReturnUndef).install(vm);
    std::uint32_t id = start("t", "f");
    ASSERT_TRUE(alive(id));
    EXPECT_TRUE(std::holds_alternative<ThreadState::Ready>(thread(id).state.v));
    vm.run_pass_untimed(host);
    EXPECT_EQ(ints(), (std::vector<std::int32_t>{7}));
}

// The `done` threads end at once but still use up an id, which places the two waiters at base + 3
// and base + 7. With the option set they are woken in the order they began to wait, so 7 gets the
// newer serial and runs first. Without it the order is reversed.
TEST_F(Sched, TwoWaitersRunInEachGamesOrder) {
    Assembler done(vm, "t", "done", 0, 0);
    done.op(OpKind::ReturnUndef).install(vm);
    Assembler w(vm, "t", "w", 1, 1);
    waittill(w, "go");
    mark_local(w, 0);
    w.op(OpKind::ReturnUndef).install(vm);

    for (bool wait_order : {false, true}) {
        SCOPED_TRACE(wait_order ? "CoD2 and CoD4" : "CoD1");
        vm.settings().options.waittill_wake_in_wait_order = wait_order;
        marks.clear();
        const std::uint32_t base = VmTesting::next_thread_id(vm);
        std::vector<std::uint32_t> ids;
        for (std::uint32_t i = 0; i < 8; ++i) {
            if (i == 3 || i == 7) {
                ids.push_back(start("t", "w", {Value::integer(static_cast<std::int32_t>(i))}));
            } else {
                start("t", "done");
            }
        }
        EXPECT_EQ(ids, (std::vector<std::uint32_t>{base + 3, base + 7}));
        flush("go");
        vm.run_pass_untimed(host);
        EXPECT_EQ(ints(), wait_order ? (std::vector<std::int32_t>{7, 3}) : (std::vector<std::int32_t>{3, 7}));
    }
}

// One thread is woken and waits again each time, so the counter grows by one per round although a
// single wait is live: the start gives 1 and 4095 rounds bring it to 4096. Nothing is rebuilt at
// exactly that count. The next registration passes it, and the counter drops back to the one live
// wait while a new mark of 4098 is set.
TEST_F(Sched, WaitMapsAreRebuiltPastTheMark) {
    Assembler w(vm, "t", "w", 0, 0);
    const std::uint32_t top = w.at();
    waittill(w, "x");
    w.jump(OpKind::Jump, top);
    w.install(vm);
    start("t", "w");
    for (int i = 1; i < 4096; ++i) {
        flush("x");
        vm.run_pass_untimed(host);
    }
    EXPECT_EQ(VmTesting::wait_registrations(vm), 4096u);
    EXPECT_EQ(VmTesting::wait_rebuild_mark(vm), 0u);
    flush("x");
    vm.run_pass_untimed(host);
    EXPECT_EQ(VmTesting::wait_registrations(vm), 1u);
    EXPECT_EQ(VmTesting::wait_rebuild_mark(vm), 4098u);
}

// The per-event key counts that let a notify pass the wait maps by follow
// the maps through registrations, deliveries that end, wake and keep
// threads, notifies nobody waits for, and a rebuild: each event's count is
// the number of keys of that event in the two maps.
TEST_F(Sched, EventKeyCountsFollowTheWaitMaps) {
    // Builds the expected counts from the two maps themselves. A key is a receiver with an event,
    // so several threads waiting on one key add 1, and an event present in both maps adds 2. The
    // comparison goes both ways: a count too low would make a notify skip real waiters, and a
    // leftover count would show up as an event that should be zero.
    const auto expect_counts_match = [&] {
        std::map<std::uint32_t, std::uint32_t> want;
        for (const NotifyMap* map : {&VmTesting::endon_map(vm), &VmTesting::waittill_map(vm)}) {
            for (const auto& entry : *map) want[entry.first.event.id] += 1;
        }
        const std::vector<std::uint32_t>& have = VmTesting::event_wait_keys(vm);
        for (const auto& [event, n] : want) {
            ASSERT_LT(event, have.size());
            EXPECT_EQ(have[event], n) << vm.atoms().text(Atom{event});
        }
        for (std::uint32_t event = 0; event < have.size(); ++event) {
            if (!want.contains(event)) {
                EXPECT_EQ(have[event], 0u) << vm.atoms().text(Atom{event});
            }
        }
    };
    // Ends on "b", waits for "a" again and again.
    Assembler looper(vm, "t", "looper", 0, 0);
    endon(looper, "b");
    std::uint32_t top = looper.at();
    waittill(looper, "a");
    looper.jump(OpKind::Jump, top).install(vm);
    // Waits once for "c".
    Assembler once(vm, "t", "once", 0, 0);
    waittill(once, "c");
    mark_int(once, 1);
    once.op(OpKind::ReturnUndef).install(vm);
    // Woken by "a", notifies "c" (and "Z", which nobody waits for) and waits again.
    Assembler relay(vm, "t", "relay", 0, 0);
    top = relay.at();
    waittill(relay, "a");
    notify(relay, "c");
    notify(relay, "Z");
    relay.jump(OpKind::Jump, top).install(vm);

    // The fixed seed makes the steps the same on every run, so a failing step number can be
    // reproduced. Skipping about half of the passes leaves woken threads ready while further
    // notifies arrive. "A" and "a" name the same event and must lead to the same count.
    std::mt19937 random(239);
    const char* names[] = {"looper", "once", "relay"};
    const char* events[] = {"a", "b", "c", "z", "A"};
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        if (random() % 3 == 0) {
            start("t", names[random() % 3]);
        } else {
            flush(events[random() % 5]);
        }
        if (random() % 2 == 0) vm.run_pass_untimed(host);
        expect_counts_match();
        // An ASSERT inside the lambda returns only from the lambda, so the test has to look for
        // failures itself to stop at the first bad step.
        if (::testing::Test::HasFailure()) return;
    }
    // Guards against an empty run: if no `once` thread had been woken in the random steps, the
    // checks above would have covered less than they claim.
    ASSERT_FALSE(marks.empty());
    // A notify of an event no thread names leaves both maps as they were.
    const std::size_t endons = VmTesting::endon_map(vm).size();
    const std::size_t waits = VmTesting::waittill_map(vm).size();
    flush("nobody waits for this");
    EXPECT_EQ(VmTesting::endon_map(vm).size(), endons);
    EXPECT_EQ(VmTesting::waittill_map(vm).size(), waits);
    // Past the rebuild mark the maps are rebuilt from the threads, and the
    // counts with them.
    start("t", "looper");
    // At least the looper started just above registers again in each round, so this many rounds
    // must pass the mark. A counter below WAIT_REBUILD_MIN afterwards shows that a rebuild took
    // place, and the counts are then compared once more.
    for (std::uint64_t i = 0; i <= WAIT_REBUILD_MIN; ++i) {
        flush("a");
        vm.run_pass_untimed(host);
    }
    EXPECT_LT(VmTesting::wait_registrations(vm), WAIT_REBUILD_MIN);
    expect_counts_match();
}

// ---------------------------------------------------------------------------
// Threads from calls

TEST_F(Sched, ThreadedCallYieldsTheResultOfAThreadThatFinishedAtOnce) {
    // `quick` ends inside the call, so its 42 is available to the caller when `thread_call_result`
    // is 1; with 0 the call yields undefined. `slow` is still waiting when the call returns, so
    // its later 42 reaches nobody and the caller gets undefined under both settings.
    Assembler quick(vm, "t", "quick", 0, 0);
    quick.push(Value::integer(42)).op(OpKind::Return).install(vm);
    Assembler slow(vm, "t", "slow", 0, 0);
    wait(slow, Value::number(0.05f));
    slow.push(Value::integer(42)).op(OpKind::Return).install(vm);
    Assembler f(vm, "t", "f", 0, 0);
    f.op(Op::call(ref("t", "quick"), 0, false, true)).op(Op::call_builtin(vm.atoms().intern_atom("mark"), 1, false));
    f.op(OpKind::Pop);
    f.op(Op::call(ref("t", "slow"), 0, false, true)).op(Op::call_builtin(vm.atoms().intern_atom("mark"), 1, false));
    f.op(OpKind::Pop).op(OpKind::ReturnUndef).install(vm);

    for (std::uint8_t result : {0, 1}) {
        SCOPED_TRACE(result ? "CoD2 and CoD4" : "CoD1");
        vm.settings().options.thread_call_result = result;
        marks.clear();
        start("t", "f");
        ASSERT_EQ(marks.size(), 2u);
        EXPECT_EQ(marks[0], result ? Value::integer(42) : Value());
        EXPECT_TRUE(marks[1].is_undefined());
    }
}

// Threads that end hand their frame lists on to the threads started after
// them: a thread started in one of them runs as in a fresh list, whatever
// the thread before it held in its frames, one deep or two, ended at once
// or after a wait.
TEST_F(Sched, ThreadsStartedAfterEndedOnesRunAsInFreshFrameLists) {
    // quick(x): mark(x); mark(the unset local); local = 99.
    Assembler quick(vm, "t", "quick", 2, 1);
    // Slot 1 is read before it is written, so it must be undefined, which `ints` shows as -999.
    // The 99 stored afterwards is there to be left behind: a reused frame whose locals were not
    // reset would show 99 in a later thread. `nested` does the same with 77 in its slot 2.
    mark_local(quick, 0);
    mark_local(quick, 1);
    quick.push(Value::integer(99)).slot(OpKind::StoreLocal, 1).op(OpKind::ReturnUndef).install(vm);
    // nested(x): quick(x); mark(the unset local).
    Assembler nested(vm, "t", "nested", 3, 1);
    nested.slot(OpKind::LoadLocal, 0).op(Op::call(ref("t", "quick"), 1, false, false)).op(OpKind::Pop);
    mark_local(nested, 2);
    nested.push(Value::integer(77)).slot(OpKind::StoreLocal, 2).op(OpKind::ReturnUndef).install(vm);
    // later(x): waits for the frame's end, then quick(x).
    Assembler later(vm, "t", "later", 1, 1);
    later.op(OpKind::WaitTillFrameEnd).slot(OpKind::LoadLocal, 0);
    later.op(Op::call(ref("t", "quick"), 1, false, false))
        .op(OpKind::Pop)
        .op(OpKind::ReturnUndef)
        .install(vm);

    std::mt19937 random(124);
    std::vector<std::int32_t> expected;
    std::vector<std::int32_t> waiting;
    std::uint32_t time = 0;
    for (std::int32_t i = 1; i <= 400; ++i) {
        switch (random() % 4) {
            case 0:
                start("t", "quick", {Value::integer(i)});
                expected.insert(expected.end(), {i, -999});
                break;
            case 1:
                start("t", "nested", {Value::integer(i)});
                expected.insert(expected.end(), {i, -999, -999});
                break;
            case 2:
                start("t", "later", {Value::integer(i)});
                waiting.push_back(i);
                break;
            // Frame-end waits run oldest first, so the waiting numbers are added in the order they
            // were started. The other cases finish during their start, which is why their marks
            // are expected at once, before those of the threads still waiting.
            default:
                time += 50;
                ASSERT_TRUE(vm.run_frame(host, time).empty());
                for (const std::int32_t w : waiting) expected.insert(expected.end(), {w, -999});
                waiting.clear();
                break;
        }
        ASSERT_EQ(ints(), expected) << "after start " << i;
    }
    time += 50;
    vm.run_frame(host, time);
    for (const std::int32_t w : waiting) expected.insert(expected.end(), {w, -999});
    EXPECT_EQ(ints(), expected);
    EXPECT_TRUE(VmTesting::threads(vm).empty());
}

TEST_F(Sched, ThreadedCallThirtyOneFramesDeepOverflows) {
    Assembler never(vm, "t", "never", 0, 0);
    mark_int(never, 99);
    never.op(OpKind::ReturnUndef).install(vm);
    // rec(n): n < 31 ? rec(n + 1) : thread never()
    Assembler rec(vm, "t", "rec", 1, 1);
    rec.slot(OpKind::LoadLocal, 0).push(Value::integer(31)).op(OpKind::Lt);
    const std::uint32_t branch = rec.at();
    // The target is not known yet, so 0 is written as a placeholder and `patch` below sets it to
    // the threaded call once the position of that call is known.
    rec.jump(OpKind::JumpIfFalse, 0);
    rec.slot(OpKind::LoadLocal, 0).push(Value::integer(1)).op(OpKind::Add);
    rec.op(Op::call(ref("t", "rec"), 1, false, false)).op(OpKind::Pop).op(OpKind::ReturnUndef);
    rec.patch(branch, rec.at());
    rec.line(8).op(Op::call(ref("t", "never"), 0, false, true)).op(OpKind::Pop).op(OpKind::ReturnUndef);
    rec.install(vm);

    LogCapture log("sched_overflow.log", "warn");
    std::uint32_t id = start("t", "rec", {Value::integer(1)});
    EXPECT_FALSE(alive(id));
    EXPECT_TRUE(marks.empty());
    EXPECT_NE(log.text().find("gsc: thread aborted in t::rec:8: StackOverflow"), std::string::npos) << log.text();
}

TEST_F(Sched, NotifyInsideAThreadedCallStopsTheCallerItEnds) {
    Assembler g(vm, "t", "g", 0, 0);
    notify(g, "e");
    mark_int(g, 2);
    g.op(OpKind::ReturnUndef).install(vm);
    Assembler f(vm, "t", "f", 0, 0);
    endon(f, "e");
    f.op(Op::call(ref("t", "g"), 0, false, true)).op(OpKind::Pop);
    mark_int(f, 1);
    f.op(OpKind::ReturnUndef).install(vm);

    // `g` notifies "e" while `f` is in the middle of its call, so `f` is ended while its code is
    // still on the native stack. `g` itself finishes and marks 2 either way. With kills recorded,
    // `f` stops when control comes back to it; without the record it runs on and marks 1, and is
    // gone afterwards in both cases.
    for (std::uint8_t record : {1, 0}) {
        SCOPED_TRACE(record ? "recorded" : "not recorded");
        vm.settings().options.record_killed_threads = record;
        marks.clear();
        std::uint32_t id = start("t", "f");
        EXPECT_FALSE(alive(id));
        EXPECT_EQ(ints(), record ? (std::vector<std::int32_t>{2}) : (std::vector<std::int32_t>{2, 1}));
    }
}

// The failure belongs to the queued call, so it is logged at the line of the builtin that queued
// it, 6, but does not end the thread: the mark after it is still made.
TEST_F(Sched, QueuedCallOfAMissingFunctionIsReportedAndTheCallerRunsOn) {
    LogCapture log("sched_spawn.log", "warn");
    Assembler f(vm, "t", "f", 0, 0);
    f.line(6);
    builtin(f, "spawnx");
    mark_int(f, 1);
    f.op(OpKind::ReturnUndef).install(vm);
    start("t", "f");
    EXPECT_EQ(ints(), (std::vector<std::int32_t>{1}));
    EXPECT_NE(log.text().find("t::f:6: Custom(\"spawn of unknown function maps/x::f\")"), std::string::npos)
        << log.text();
}

// `intern_func_ref` only makes the names, so a reference can exist without a function behind it.
// Starting one is a mistake of the host, not of a script, and so it is thrown as an InternalError
// instead of being returned or logged as a script error.
TEST_F(Sched, StartThreadOfAnUninstalledFunctionIsAnInternalError) {
    FuncRef f = ref("maps/none", "main");
    try {
        vm.start_thread(host, f.file, f.name, Receiver::none(), {});
        FAIL() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_EQ(e.message(), "start_thread target must be installed");
    }
}

// ---------------------------------------------------------------------------
// Immediate calls

TEST_F(Sched, ImmediateCallOfAWaitFailsAtTheWaitsLine) {
    Assembler f(vm, "t", "f", 0, 0);
    mark_int(f, 1);
    f.line(9);
    wait(f, Value::integer(0));
    f.line(10);
    mark_int(f, 2);
    f.op(OpKind::ReturnUndef).install(vm);
    FuncRef r = ref("t", "f");
    auto out = vm.call_immediate(host, r.file, r.name, Receiver::none(), {});
    ASSERT_FALSE(out);
    const LocatedError& e = out.error();
    EXPECT_EQ(e.error, VmError::suspended_in_immediate_call());
    EXPECT_EQ(e.line, 9u);
    EXPECT_EQ(e.function, r.name);
    EXPECT_EQ(ints(), (std::vector<std::int32_t>{1}));
    EXPECT_TRUE(VmTesting::threads(vm).empty());
}

// Nothing was executed, so the line is 0 and the file is the one that was asked for. The error is
// only returned to the caller: the VM's error count does not move.
TEST_F(Sched, ImmediateCallOfAMissingFunctionRunsNothing) {
    FuncRef r = ref("maps/x", "nothing");
    auto out = vm.call_immediate(host, r.file, r.name, Receiver::none(), {Value::integer(1)});
    ASSERT_FALSE(out);
    const LocatedError& e = out.error();
    EXPECT_EQ(e.error, VmError::custom("no such function"));
    EXPECT_EQ(e.line, 0u);
    EXPECT_EQ(e.file, r.file);
    EXPECT_EQ(vm.error_count(), 0u);
}

// "abcd" is made at run time, and after the call only the host holds it, where the collector
// cannot see it. The returned string must therefore be permanent before the collection runs, or
// its atom could be taken away from under the host's value.
TEST_F(Sched, ImmediateCallReturnsATextThatSurvivesTheNextCollection) {
    Assembler f(vm, "t", "f", 0, 0);
    f.push(text("ab")).push(text("cd")).op(OpKind::Add).op(OpKind::Return).install(vm);
    FuncRef r = ref("t", "f");
    auto out = vm.call_immediate(host, r.file, r.name, Receiver::none(), {});
    ASSERT_TRUE(out);
    const Value v = out.value();
    ASSERT_EQ(v.kind(), ValueKind::String);
    vm.collect(host);
    EXPECT_EQ(vm.atoms().life(v.as_atom()), AtomLife::Permanent);
    EXPECT_EQ(vm.atoms().text(v.as_atom()), "abcd");
}

TEST_F(Sched, ImmediateCallRegistersNoEndonAndSpendsABudgetOfItsOwn) {
    Assembler f(vm, "t", "f", 0, 0);
    f.line(2);
    endon(f, "e");
    // `at()` is the position of the jump itself, so this is an endless loop of one instruction
    // that only the budget can end. The endon before it must leave no entry in the map, as there
    // is no thread to end, and the instructions spent must not count against the limit of a pass.
    f.jump(OpKind::Jump, f.at());
    f.install(vm);
    FuncRef r = ref("t", "f");
    auto out = vm.call_immediate(host, r.file, r.name, Receiver::none(), {});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().error, VmError::budget());
    EXPECT_EQ(out.error().line, 2u);
    EXPECT_TRUE(VmTesting::endon_map(vm).empty());
    EXPECT_EQ(VmTesting::instructions_run(vm), 0u);
}

}  // namespace
}  // namespace brov::gsc::vm
