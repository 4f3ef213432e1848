/*
 * Checks the script interpreter by assembling small functions, running them against a fake host
 * and comparing the outcome, the frames left behind and the logged errors with worked-out
 * expectations. Typically an Assembler builds the code, `install` puts it in a Vm and
 * `run_function` returns the outcome with the remaining budget, frames and errors. Two larger
 * groups compare executions, cutting runs short at successive budgets: fused against plain
 * instructions, and both against a small Int interpreter kept here. The last groups drive the
 * builtin context and the error reporter directly, the reporter with hand-made clock values, so
 * that no test waits for real time.
 */
#include "gsc/vm/interp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "base/log.h"
#include "gsc/vm/vm_testing.h"
#include "testing/log_capture.h"

namespace brov::gsc::vm {
namespace {

using test::VmTesting;

using brov::testing::LogCapture;

using test::Assembler;
using test::FakeHost;
using test::run_function;


// Gives the returned value when the outcome holds alternative 0, `RunFinished`, and null for a
// stop, a failure or no outcome at all. The pointer reaches into `r`, so it is valid only while
// that run object lives; callers assert it is not null before reading through it.
const Value* finished(const test::Run& r) {
    if (!r.outcome || r.outcome->index() != 0) return nullptr;
    return &std::get<RunFinished>(*r.outcome).value;
}

// The counterpart for alternative 2, `RunFailed`, with the same lifetime rule. A run stopped by
// its budget is alternative 1, for which both helpers return null, so the tests that expect a stop
// check the index themselves.
const LocatedError* failed(const test::Run& r) {
    if (!r.outcome || r.outcome->index() != 2) return nullptr;
    return &std::get<RunFailed>(*r.outcome).error;
}

// ---------------------------------------------------------------------------
// Calls

// f(n): n > 1 ? f(n - 1) : 1, the Call on line 5.
FunctionRecord install_chain(Vm& vm) {
    Assembler a(vm, "maps/x", "f", 1, 1);
    // The function calls itself through its own file and name atoms, which the assembler already
    // has before anything is installed, so the Call can be written before the record exists.
    FuncRef self{a.raw().file, a.raw().name};
    a.slot(OpKind::LoadLocal, 0).push(Value::integer(1)).op(OpKind::Gt);
    std::uint32_t jif = a.at();
    // Target 0 is a placeholder. The condition takes instructions 0 to 3 and the recursive branch
    // 4 to 8, so the later patch points this jump at 9, where the constant 1 is pushed and
    // returned.
    a.jump(OpKind::JumpIfFalse, 0);
    a.slot(OpKind::LoadLocal, 0).push(Value::integer(1)).op(OpKind::Sub);
    a.line(5).op(Op::call(self, 1, false, false)).line(1).op(OpKind::Return);
    a.patch(jif, a.at());
    a.push(Value::integer(1)).op(OpKind::Return);
    return a.install(vm);
}

TEST(Calls, ThirtyOneFramesRunAndTheThirtySecondOverflows) {
    Vm vm = create_vm();
    FakeHost host(vm);
    FunctionRecord f = install_chain(vm);
    auto ok = run_function(vm, host, f, {Value::integer(31)});
    ASSERT_TRUE(finished(ok));
    EXPECT_EQ(*finished(ok), Value::integer(1));

    vm.settings().options.errors_run_on = true;  // never recovers a StackOverflow
    auto deep = run_function(vm, host, f, {Value::integer(32)});
    ASSERT_TRUE(failed(deep));
    EXPECT_EQ(failed(deep)->error, VmError::stack_overflow());
    EXPECT_EQ(failed(deep)->line, 5u);
    EXPECT_EQ(deep.frames.size(), 31u);
    EXPECT_TRUE(deep.errors.empty());
}

// Checks how arguments and receivers cross a call by leaving three results on the stack of `m` and
// making its last instruction fail, which keeps the frame available for inspection. A function can
// return one value, so the deliberate MakeVector failure is the way to see three at once.
TEST(Calls, ArgumentsAndReceivers) {
    Vm vm = create_vm();
    FakeHost host(vm);
    // g(a, b) returns b; three local slots.
    Assembler g(vm, "t", "g", 3, 2);
    g.slot(OpKind::LoadLocal, 1).op(OpKind::Return);
    g.install(vm);
    FuncRef gref{g.raw().file, g.raw().name};
    Assembler s(vm, "t", "self", 0, 0);
    s.op(OpKind::LoadSelf).op(OpKind::Return);
    s.install(vm);
    FuncRef sref{s.raw().file, s.raw().name};
    host.define("who", [](ScriptCtx&, Receiver, std::span<const Value>) -> VmResult<Value> { return Value(); });

    Assembler m(vm, "t", "m", 0, 0);
    // Passes 3 arguments to a function of 2 parameters. They bind from the first one pushed, so a
    // = 1, b = 2 and the 3 is dropped; `g` returns b, hence the 2 expected at the bottom of the
    // stack.
    m.push(Value::integer(1)).push(Value::integer(2)).push(Value::integer(3)).op(Op::call(gref, 3, false, false));
    // Passes 1 argument to the same function, so a = 9 while b stays undefined and becomes the
    // second result.
    m.push(Value::integer(9)).op(Op::call(gref, 1, false, false));
    m.op(Op::call(sref, 0, false, false));
    m.op(Op::call_builtin(vm.atoms().intern_atom("who"), 0, false));
    // The Pop discards the result of the builtin, leaving exactly the three script-call results
    // for MakeVector. That instruction checks its operands before giving them up: after the error
    // `sp` is still 3.
    m.op(OpKind::Pop).op(OpKind::MakeVector).op(OpKind::Return);
    FunctionRecord mf = m.install(vm);
    // m cannot make a vector of (2, undefined, struct): check the pieces instead.
    auto r = run_function(vm, host, mf, {}, Receiver::structure(StructId{0}));
    ASSERT_TRUE(failed(r));
    EXPECT_EQ(failed(r)->error, VmError::bad_type("vector component must be a number"));
    const Frame& top = r.frames.back();
    ASSERT_EQ(top.sp, 3u);
    EXPECT_EQ(top.stack[0], Value::integer(2));         // surplus argument dropped
    EXPECT_EQ(top.stack[1], Value());                   // missing parameter
    EXPECT_EQ(top.stack[2], Value::structure(StructId{0}));  // caller's self
    EXPECT_EQ(host.last_receiver, Receiver::none());    // a builtin gets none
}

// Two calls from the same caller run one after the other at the same depth. The first leaves 7 in
// its local 1; the second reads its own local 1 without setting it and must see undefined. If
// locals of a frame used before were not reset, the second result would be the stale 7. The
// failing MakeVector again exposes both results on the caller's stack.
TEST(Calls, ACallAtADepthUsedBeforeStartsWithItsOwnLocalsUndefined) {
    Vm vm = create_vm();
    FakeHost host(vm);
    // w(a) stores its argument in its second local and returns it.
    Assembler w(vm, "t", "w", 2, 1);
    w.slot(OpKind::LoadLocal, 0).slot(OpKind::StoreLocal, 1).slot(OpKind::LoadLocal, 1).op(OpKind::Return);
    w.install(vm);
    // r(a) returns its second local, never set.
    Assembler r(vm, "t", "r", 2, 1);
    r.slot(OpKind::LoadLocal, 1).op(OpKind::Return);
    r.install(vm);
    Assembler m(vm, "t", "m");
    m.push(Value::integer(7)).op(Op::call(FuncRef{w.raw().file, w.raw().name}, 1, false, false));
    m.push(Value::integer(8)).op(Op::call(FuncRef{r.raw().file, r.raw().name}, 1, false, false));
    m.push(Value::integer(1)).op(OpKind::MakeVector).op(OpKind::Return);
    // A vector of (7, undefined, 1) cannot be made: the pieces tell the rest.
    auto run = run_function(vm, host, m.install(vm), {});
    ASSERT_TRUE(failed(run));
    const Frame& top = run.frames.back();
    ASSERT_EQ(top.sp, 3u);
    EXPECT_EQ(top.stack[0], Value::integer(7));
    EXPECT_EQ(top.stack[1], Value());
}

// A Call costs one unit like other plain instructions, and the callee frame is already pushed when
// the budget runs out. With a budget of 1 the run therefore stops with two frames, the upper one
// at pc 0 with nothing executed, and a remaining budget of 0.
TEST(Calls, BudgetOfOneRunsTheCallAndStopsInTheCallee) {
    Vm vm = create_vm();
    FakeHost host(vm);
    Assembler g(vm, "t", "g");
    g.op(OpKind::ReturnUndef);
    g.install(vm);
    Assembler m(vm, "t", "m");
    m.op(Op::call(FuncRef{g.raw().file, g.raw().name}, 0, false, false)).op(OpKind::Return);
    auto r = run_function(vm, host, m.install(vm), {}, Receiver::none(), 1);
    ASSERT_EQ(r.outcome->index(), 1u);
    EXPECT_TRUE(std::holds_alternative<SuspendBudgetSpent>(std::get<RunStopped>(*r.outcome).suspension));
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_EQ(r.frames.back().pc, 0u);
    EXPECT_EQ(r.budget, 0u);
}

TEST(Calls, VariableCapPassedInACalleeFailsThere) {
    Vm vm = create_vm();
    FakeHost host(vm);
    Assembler g(vm, "t", "g");
    g.push(Value::integer(1)).op(OpKind::LoadLevel);
    g.line(7).op(Op::field(OpKind::StoreField, vm.atoms().intern_atom("fresh"))).line(1);
    g.op(OpKind::ReturnUndef);
    g.install(vm);
    Assembler m(vm, "t", "m");
    m.op(Op::call(FuncRef{g.raw().file, g.raw().name}, 0, false, false)).op(OpKind::Return);
    // Sets the cap to the slots in use at this moment, so the heap has no room for one more
    // variable. The store of the new field `fresh` on level needs one and is the first instruction
    // to hit the cap.
    vm.settings().max_variables = vm.heap().slot_count;
    auto r = run_function(vm, host, m.install(vm));
    ASSERT_TRUE(failed(r));
    EXPECT_EQ(failed(r)->error, VmError::too_many_variables());
    EXPECT_EQ(failed(r)->function, g.raw().name);
    EXPECT_EQ(failed(r)->line, 7u);
    ASSERT_EQ(r.frames.size(), 2u);
    // The store is instruction 2 and pc has already moved past it, which is why an error is
    // located at pc - 1. The value and the level struct have also been taken off the stack by
    // then, so `sp` is 0; contrast MakeVector, which fails with its operands still in place.
    EXPECT_EQ(r.frames.back().pc, 3u);
    EXPECT_EQ(r.frames.back().sp, 0u);
}

// Covers three call targets that cannot be entered: a function reference with no installed
// function, a value that is not a function pointer, and a builtin method called on an entity that
// the fake host was not told is live. The case name doubles as the function name, so the installs
// in one Vm do not collide.
TEST(Calls, CallFailures) {
    Vm vm = create_vm();
    FakeHost host(vm);
    EntId dead{70, 1};
    host.define("b", [](ScriptCtx&, Receiver, std::span<const Value>) -> VmResult<Value> { return Value(); });
    struct Case {
        const char* name;
        std::function<void(Assembler&)> body;
        VmError error;
    };
    // Interning a reference makes the name known but installs nothing, so the call fails at run
    // time and the message spells out the file and function.
    FuncRef missing = vm.intern_func_ref("maps/x", "f");
    std::vector<Case> cases = {
        {"missing", [&](Assembler& a) { a.op(Op::call(missing, 0, false, false)); },
         VmError::custom("no such function maps/x::f")},
        {"callptr", [&](Assembler& a) { a.push(Value::integer(3)).op(Op::call_ptr(0, false, false)); },
         VmError::bad_type("call target is not a function pointer")},
        {"dead entity", [&](Assembler& a) {
             a.push(Value::entity(dead)).op(Op::call_builtin(vm.atoms().intern_atom("b"), 0, true));
         },
         VmError::bad_type("dead entity is not an entity")},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Assembler a(vm, "t", c.name);
        c.body(a);
        a.op(OpKind::Return);
        auto r = run_function(vm, host, a.install(vm));
        ASSERT_TRUE(failed(r));
        EXPECT_EQ(failed(r)->error, c.error);
    }
}

// Checks both settings of builtin containment. With it on, what a builtin throws ends the script
// thread as a panic error: an internal error keeps its text, while a thrown int has no text and
// gets the fixed one. With it off, the same internal error passes through the interpreter and
// reaches the caller of `run_function` as a C++ exception.
TEST(Calls, BuiltinContainment) {
    Vm vm = create_vm();
    FakeHost host(vm);
    host.define("ie", [](ScriptCtx&, Receiver, std::span<const Value>) -> VmResult<Value> {
        internal_error("builtin fault");
    });
    host.define("other", [](ScriptCtx&, Receiver, std::span<const Value>) -> VmResult<Value> { throw 7; });
    auto make = [&](const char* name) {
        Assembler a(vm, "t", std::string("call_") + name);
        a.op(Op::call_builtin(vm.atoms().intern_atom(name), 0, false)).op(OpKind::Return);
        return a.install(vm);
    };
    FunctionRecord ie = make("ie"), other = make("other");
    // `set_internal_error_hook` returns the hook it replaces, so despite its name this variable
    // holds the previous hook, which the end of the test puts back. The one installed meanwhile
    // does nothing.
    auto quiet = set_internal_error_hook([](std::string_view, std::string_view) {});
    gsc::vm::set_builtin_containment(true);
    auto r1 = run_function(vm, host, ie);
    auto r2 = run_function(vm, host, other);
    // Containment is a process-wide switch rather than a Vm setting. It goes off before the first
    // assertion, since a failed assertion leaves the test at once and would otherwise leave it on
    // for the tests that follow.
    gsc::vm::set_builtin_containment(false);
    ASSERT_TRUE(failed(r1));
    EXPECT_EQ(failed(r1)->error, VmError::panic("builtin fault"));
    ASSERT_TRUE(failed(r2));
    EXPECT_EQ(failed(r2)->error, VmError::panic("a non-text panic"));
    EXPECT_THROW(run_function(vm, host, ie), InternalError);
    set_internal_error_hook(quiet);
}

// A temporary string handed to a builtin becomes permanent, as the builtin may hold on to it,
// unless the host says the builtin merely prints it. The two texts differ, so pinning the first
// cannot affect the second. The host's counter ends at 2 because it is asked about both builtins,
// one call each, not just about the printing one.
TEST(Calls, TemporaryStringArgumentsArePinnedUnlessPrinted) {
    Vm vm = create_vm();
    FakeHost host(vm);
    host.define("keep", [](ScriptCtx&, Receiver, std::span<const Value>) -> VmResult<Value> { return Value(); });
    host.define("print", [](ScriptCtx&, Receiver, std::span<const Value>) -> VmResult<Value> { return Value(); });
    for (const char* name : {"keep", "print"}) {
        SCOPED_TRACE(name);
        Atom t = vm.atoms().intern_temporary(std::string("temp text ") + name);
        ASSERT_TRUE(vm.atoms().is_temporary(t));
        Assembler a(vm, "t", std::string("f_") + name);
        a.push(Value::string(t)).op(Op::call_builtin(vm.atoms().intern_atom(name), 1, false)).op(OpKind::Return);
        auto r = run_function(vm, host, a.install(vm));
        ASSERT_TRUE(finished(r));
        EXPECT_EQ(vm.atoms().is_temporary(t), std::string(name) == "print");
    }
    EXPECT_EQ(host.print_asked, 2);
}

// The self of `m` is also the self of `g`, as a plain call passes it on. `g` kills that entity
// through the builtin and then returns, so the interpreter finds the frame it returns into with a
// dead self. The thread finishes there with undefined and no error; the code after the call, which
// would return 5, does not run.
TEST(Calls, ReturnIntoADeadSelfEndsQuietly) {
    Vm vm = create_vm();
    FakeHost host(vm);
    EntId ent{80, 2};
    host.live(ent);
    host.define("kill", [&](ScriptCtx&, Receiver, std::span<const Value>) -> VmResult<Value> {
        host.kill(ent);
        return Value();
    });
    Assembler g(vm, "t", "g");
    g.op(Op::call_builtin(vm.atoms().intern_atom("kill"), 0, false)).op(OpKind::Return);
    g.install(vm);
    Assembler m(vm, "t", "m");
    m.op(Op::call(FuncRef{g.raw().file, g.raw().name}, 0, false, false)).op(OpKind::Pop);
    m.push(Value::integer(5)).op(OpKind::Return);
    auto r = run_function(vm, host, m.install(vm), {}, Receiver::entity(ent));
    ASSERT_TRUE(finished(r));
    EXPECT_EQ(*finished(r), Value());
    EXPECT_TRUE(r.errors.empty());
}

// File and function names are compared without regard to case, so a reference written in capitals
// finds the function installed in lower case. The same rule makes the second install a duplicate,
// which `install` reports as an error value instead of replacing the first function.
TEST(Calls, FunctionNamesIgnoreCase) {
    Vm vm = create_vm();
    Assembler g(vm, "maps/mp/x", "main");
    g.op(OpKind::ReturnUndef);
    g.install(vm);
    FuncRef ref = vm.intern_func_ref("Maps/MP/X", "Main");
    EXPECT_NE(vm.find_function(ref.file, ref.name), nullptr);
    EXPECT_EQ(vm.installed_instructions(), 1u);
    EXPECT_EQ(VmTesting::file_numbers(vm).size(), 1u);
    auto dup = vm.install("maps/mp/x", {g.build()});
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().message, "duplicate function maps/mp/x::main");
}

// ---------------------------------------------------------------------------
// Run-on recovery

TEST(RunOn, BadAdditionRunsOnWithUndefined) {
    for (bool run_on : {true, false}) {
        SCOPED_TRACE(run_on);
        Vm vm = create_vm();
        vm.settings().options.errors_run_on = run_on;
        FakeHost host(vm);
        Assembler a(vm, "f", "g", 1, 0);
        a.line(7).push(Value::integer(1)).push(Value()).op(OpKind::Add).slot(OpKind::StoreLocal, 0);
        a.line(8).slot(OpKind::LoadLocal, 0).op(OpKind::Return);
        FunctionRecord fn = a.install(vm);
        LogCapture log("interp_log.txt", "warn");
        auto r = run_function(vm, host, fn);
        if (run_on) {
            ASSERT_TRUE(finished(r));
            EXPECT_EQ(*finished(r), Value());
            ASSERT_EQ(r.errors.size(), 1u);
            EXPECT_EQ(r.errors[0].line, 7u);
            EXPECT_NE(log.text().find("gsc: script error, thread runs on, in f::g:7: BadType(\"+ needs numbers, "
                                      "strings or vectors\")"),
                      std::string::npos);
        } else {
            ASSERT_TRUE(failed(r));
            EXPECT_EQ(failed(r)->line, 7u);
        }
    }
}

// An undefined switch key is an error, and running on means continuing at the end of the switch,
// here instruction 5. Falling into the instructions after SwitchKey would return 1, so the result
// 2 shows that the jump was taken.
TEST(RunOn, BadSwitchKeyOnUoSkipsTheSwitch) {
    Vm vm = create_vm();
    vm.settings().options.errors_run_on = true;
    FakeHost host(vm);
    Assembler a(vm, "t", "sw");
    // 0 Const undefined; 1 SwitchKey(5); 2 Pop; 3 Const 1; 4 Return; 5 Const 2; 6 Return
    a.push(Value()).jump(OpKind::SwitchKey, 5).op(OpKind::Pop).push(Value::integer(1)).op(OpKind::Return);
    a.push(Value::integer(2)).op(OpKind::Return);
    auto r = run_function(vm, host, a.install(vm));
    ASSERT_TRUE(finished(r));
    EXPECT_EQ(*finished(r), Value::integer(2));
}

// ---------------------------------------------------------------------------
// Expression runs: Const l; Const r; op; Return.

struct ExprResult {
    // At most one of the two is filled. Both stay empty if the run stops instead of ending, so a
    // test that looks at either one also notices a run that never completed.
    std::optional<Value> value;
    std::optional<VmError> error;
};

// Pushes the operands in order, applies one instruction and returns its result, so for a binary
// operator the first operand is the left one. The Vm is the caller's: atoms, heap objects and
// option settings made before the call are visible to the code it runs.
ExprResult eval(Vm& vm, const std::vector<Value>& operands, Op op) {
    FakeHost host(vm);
    // Numbers the functions across calls, as several tests evaluate many expressions in one Vm and
    // installing the same name twice there is an error.
    static int n = 0;
    Assembler a(vm, "expr", "e" + std::to_string(n++));
    for (const Value& v : operands) a.push(v);
    a.op(std::move(op)).op(OpKind::Return);
    auto r = run_function(vm, host, a.install(vm));
    ExprResult out;
    if (finished(r)) out.value = *finished(r);
    if (failed(r)) out.error = failed(r)->error;
    return out;
}

Value I(std::int32_t v) { return Value::integer(v); }
Value F(float v) { return Value::number(v); }

// Runs binary operators on one operand pair per row and expects either a value or the text of a
// type error. Rows cover the places where 32-bit arithmetic, kinds and zero divisors matter. A row
// with an error text leaves the wanted value empty, and the text decides which check is made.
TEST(Operators, Table) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Value l, r;
        OpKind op;
        std::optional<Value> want;
        const char* error;
    };
    // Some rows worked out: 65536 * 65537 is 2^32 + 65536, which wraps to 65536. Shift counts use
    // their low five bits, so 1 << 33 shifts by 1 and gives 2. Quotients truncate toward zero and
    // remainders take the sign of the dividend, so -7 / 2 is -3 and 7 % -3 is 1. Div rejects an
    // Int zero but lets a Float zero produce infinity, while DivFloat rejects both. Eq converts
    // between Int and Float, CaseEq does not. The least Int is written as -2147483647 - 1 because
    // 2147483648 does not fit an int literal.
    std::vector<Case> cases = {
        {"wrap add", I(2147483647), I(1), OpKind::Add, I(-2147483647 - 1), nullptr},
        {"min / -1", I(-2147483647 - 1), I(-1), OpKind::Div, I(-2147483647 - 1), nullptr},
        {"wrap sub", I(-2147483647 - 1), I(1), OpKind::Sub, I(2147483647), nullptr},
        {"wrap mul", I(65536), I(65537), OpKind::Mul, I(65536), nullptr},
        {"wrap mul number", I(-2147483647 - 1), I(-1), OpKind::MulNumber, I(-2147483647 - 1), nullptr},
        {"7 % -1", I(7), I(-1), OpKind::Mod, I(0), nullptr},
        {"min % -1", I(-2147483647 - 1), I(-1), OpKind::Mod, I(0), nullptr},
        {"-7 % 3", I(-7), I(3), OpKind::Mod, I(-1), nullptr},
        {"7 % -3", I(7), I(-3), OpKind::Mod, I(1), nullptr},
        {"-7 % -3", I(-7), I(-3), OpKind::Mod, I(-1), nullptr},
        {"-7 / 2", I(-7), I(2), OpKind::Div, I(-3), nullptr},
        {"0 /f 0", I(0), I(0), OpKind::DivFloat, std::nullopt, "division by zero"},
        {"-1 /f 3", I(-1), I(3), OpKind::DivFloat, F(-1.0f / 3.0f), nullptr},
        {"-1 < 0", I(-1), I(0), OpKind::Lt, I(1), nullptr},
        {"Ne 3 3", I(3), I(3), OpKind::Ne, I(0), nullptr},
        {"7 / 0", I(7), I(0), OpKind::Div, std::nullopt, "division by zero"},
        {"7 % 0", I(7), I(0), OpKind::Mod, std::nullopt, "modulo by zero"},
        {"7 / 0.0", I(7), F(0.0f), OpKind::Div, F(inf), nullptr},
        {"7 /f 0.0", I(7), F(0.0f), OpKind::DivFloat, std::nullopt, "division by zero"},
        {"7 /f 2", I(7), I(2), OpKind::DivFloat, F(3.5f), nullptr},
        {"7 / 2", I(7), I(2), OpKind::Div, I(3), nullptr},
        {"1 << 33", I(1), I(33), OpKind::Shl, I(2), nullptr},
        {"-8 >> 1", I(-8), I(1), OpKind::Shr, I(-4), nullptr},
        {"1.5 << 1", F(1.5f), I(1), OpKind::Shl, std::nullopt, "<< and >> need integers"},
        {"6 & 3", I(6), I(3), OpKind::BitAnd, I(2), nullptr},
        {"6 | 3", I(6), I(3), OpKind::BitOr, I(7), nullptr},
        {"6 ^ 3", I(6), I(3), OpKind::BitXor, I(5), nullptr},
        {"& float", I(6), F(3), OpKind::BitAnd, std::nullopt, "& needs integers"},
        {"CaseEq 1 1.0", I(1), F(1.0f), OpKind::CaseEq, I(0), nullptr},
        {"Eq 1 1.0", I(1), F(1.0f), OpKind::Eq, I(1), nullptr},
        {"1 < 1.5", I(1), F(1.5f), OpKind::Lt, I(1), nullptr},
        {"NaN < 1", F(nan), I(1), OpKind::Lt, I(0), nullptr},
        {"2 >= 2", I(2), I(2), OpKind::Ge, I(1), nullptr},
        {"sub vec int", Value::vector({1, 2, 3}), I(1), OpKind::Sub, std::nullopt, "- needs numbers or vectors"},
        {"sub vec", Value::vector({1, 2, 3}), Value::vector({1, 1, 1}), OpKind::Sub, Value::vector({0, 1, 2}),
         nullptr},
        {"mulnumber vec", Value::vector({1, 2, 3}), I(2), OpKind::MulNumber, std::nullopt,
         "pair has unmatching types"},
        {"mul float", F(1.5f), F(2.0f), OpKind::Mul, F(3.0f), nullptr},
        {"fmod", F(7.5f), I(2), OpKind::Mod, F(1.5f), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vm vm = create_vm();
        ExprResult r = eval(vm, {c.l, c.r}, Op::plain(c.op));
        if (c.error) {
            ASSERT_TRUE(r.error);
            EXPECT_EQ(*r.error, VmError::bad_type(c.error));
        } else {
            ASSERT_TRUE(r.value) << (r.error ? debug_form(*r.error) : "");
            EXPECT_EQ(*r.value, *c.want) << debug_form(*r.value);
        }
    }
    // The string row stands apart because its atom belongs to one Vm's atom table, while the rows
    // above are built before their Vms exist.
    Vm vm = create_vm();
    auto lt_string = eval(vm, {Value::string(vm.atoms().intern_exact("a")), I(1)}, Op::plain(OpKind::Lt));
    EXPECT_EQ(*lt_string.error, VmError::bad_type("< > <= >= need numbers"));
}

// With the option off, Ne of a NaN and 1 yields 0, as though neither side differed; with it on it
// yields 1, as C++ `!=` does. The comparison precision is fixed for both passes, so the one option
// accounts for the change.
TEST(Operators, NotEqualOfNaNByGame) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::uint8_t ne : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(ne));
        Vm vm = create_vm();
        vm.settings().options.ne_is_not_equal = ne;
        vm.settings().options.single_precision_compare = true;
        ExprResult r = eval(vm, {F(nan), I(1)}, Op::plain(OpKind::Ne));
        ASSERT_TRUE(r.value);
        EXPECT_EQ(*r.value, I(ne ? 1 : 0));
    }
}

// Casts to int truncate toward zero, so -2.9 gives -2, and saturate, so 3e9 gives 2147483647.
// Negating the least Int wraps to itself. A string casts by its leading digits, so "12abc" gives
// 12, and fails when it has none.
TEST(Operators, UnaryAndCasts) {
    Vm vm = create_vm();
    EXPECT_EQ(*eval(vm, {F(-2.9f)}, Op::plain(OpKind::CastInt)).value, I(-2));
    EXPECT_EQ(*eval(vm, {F(2.9f)}, Op::plain(OpKind::CastInt)).value, I(2));
    EXPECT_EQ(*eval(vm, {F(3e9f)}, Op::plain(OpKind::CastInt)).value, I(2147483647));
    EXPECT_EQ(*eval(vm, {I(-2147483647 - 1)}, Op::plain(OpKind::Neg)).value, I(-2147483647 - 1));
    EXPECT_EQ(*eval(vm, {Value::string(vm.atoms().intern_exact("12abc"))}, Op::plain(OpKind::CastInt)).value, I(12));
    EXPECT_EQ(*eval(vm, {Value::string(vm.atoms().intern_exact("abc"))}, Op::plain(OpKind::CastInt)).error,
              VmError::custom("cannot cast \"abc\" to int"));
    EXPECT_EQ(*eval(vm, {I(3)}, Op::plain(OpKind::CastVector)).error, VmError::bad_type("(vector) needs a vector"));
    EXPECT_EQ(*eval(vm, {I(0)}, Op::plain(OpKind::Not)).value, I(1));
    // 2147483520 is the largest float below 2^31, so it must come through exactly; the next float
    // up no longer fits an int and saturates.
    EXPECT_EQ(saturating_f32_to_i32(2147483520.0f), 2147483520);
    EXPECT_EQ(saturating_f32_to_i32(std::nanf("")), 0);
    EXPECT_EQ(saturating_f32_to_i32(-3e9f), -2147483647 - 1);
}

// Tests the upper end of the key range: 8388607 is accepted under each setting, and 8388608 is
// refused where the check is on. Neither key comes near the configured minimum, so the lower end
// is set but not exercised here.
TEST(Operators, SwitchRangeByGame) {
    struct Game {
        const char* name;
        bool check;
        std::int32_t min;
    };
    std::vector<Game> games = {{"1.1", true, -8257536}, {"1.5", false, 0}, {"UO", true, -8257536},
                               {"CoD2", true, -8257538}, {"CoD4", true, -8290304}};
    for (const Game& g : games) {
        SCOPED_TRACE(g.name);
        for (std::int32_t key : {8388608, 8388607}) {
            Vm vm = create_vm();
            vm.settings().switch_range_check = g.check;
            vm.settings().switch_key_min = g.min;
            FakeHost host(vm);
            Assembler a(vm, "t", "switch");
            // An accepted key stays on the stack and control goes on to instruction 2, the Return,
            // so the function hands back the key itself. Leaving the switch instead would reach
            // instruction 3 and return undefined, which the value check tells apart.
            a.push(I(key)).jump(OpKind::SwitchKey, 3).op(OpKind::Return).op(OpKind::ReturnUndef);
            auto run = run_function(vm, host, a.install(vm));
            ExprResult r;
            if (finished(run)) r.value = *finished(run);
            if (failed(run)) r.error = failed(run)->error;
            if (key == 8388608 && g.check) {
                ASSERT_TRUE(r.error);
                EXPECT_EQ(*r.error, VmError::custom("switch index 8388608 out of range"));
            } else {
                ASSERT_TRUE(r.value);
                EXPECT_EQ(*r.value, I(key));
            }
        }
    }
}

TEST(Operators, UndefinedSwitchKeyReusesThePreviousKeyOn15) {
    Vm vm = create_vm();
    vm.settings().options.switch_key_mode = SwitchKeyMode::LastValidKey;
    FakeHost host(vm);
    Assembler a(vm, "t", "sw2");
    // The first switch accepts 4 and thereby records it as the last valid key; its Pop then clears
    // the stack. The second switch gets undefined and, in this mode, goes on with the recorded 4
    // in its place, which instruction 5 returns. Had the key counted as bad and left the switch,
    // instruction 6 would return undefined.
    a.push(I(4)).jump(OpKind::SwitchKey, 3).op(OpKind::Pop);  // 3:
    a.push(Value()).jump(OpKind::SwitchKey, 6).op(OpKind::Return);
    a.patch(1, 3);
    a.patch(4, 6);
    a.op(OpKind::ReturnUndef);  // 6 (the switch target: key gone)
    auto r = run_function(vm, host, a.install(vm));
    ASSERT_TRUE(finished(r));
    EXPECT_EQ(*finished(r), I(4));
}

// ---------------------------------------------------------------------------
// Data instructions

TEST(Data, SizesAndIndexes) {
    // The size field depends on the kind of value: 3 for a three-byte string, 1 for a struct, and
    // the number of elements for an array, which is 0 for the `game` array of a new Vm. Other
    // kinds, such as an Int, refuse field access.
    Vm vm = create_vm();
    Atom size = vm.size_atom();
    Value abc = Value::string(vm.atoms().intern_exact("abc"));
    Value e_acute = Value::string(vm.atoms().intern_exact("\xC3\xA9"));
    EXPECT_EQ(*eval(vm, {abc}, Op::field(OpKind::LoadField, size)).value, I(3));
    EXPECT_EQ(*eval(vm, {Value::structure(vm.level())}, Op::field(OpKind::LoadField, size)).value, I(1));
    EXPECT_EQ(*eval(vm, {Value::array(vm.game())}, Op::field(OpKind::LoadField, size)).value, I(0));
    // Strings are indexed by byte, and the byte comes back as the character of that code, encoded
    // in UTF-8. The text holds the two bytes C3 and A9, so index 0 gives U+00C3 as C3 83 and index
    // 1 gives U+00A9 as C2 A9. Index 2 is already out of range although the text shows as one
    // character. The results are not temporary strings.
    Value c0 = *eval(vm, {e_acute, I(0)}, Op::plain(OpKind::LoadIndex)).value;
    Value c1 = *eval(vm, {e_acute, I(1)}, Op::plain(OpKind::LoadIndex)).value;
    EXPECT_EQ(vm.atoms().text(c0.as_atom()), "\xC3\x83");
    EXPECT_EQ(vm.atoms().text(c1.as_atom()), "\xC2\xA9");
    EXPECT_FALSE(vm.atoms().is_temporary(c0.as_atom()));
    EXPECT_EQ(*eval(vm, {e_acute, I(2)}, Op::plain(OpKind::LoadIndex)).error,
              VmError::bad_type("string index out of range"));
    EXPECT_EQ(*eval(vm, {e_acute, F(1.0f)}, Op::plain(OpKind::LoadIndex)).error,
              VmError::bad_type("string index must be an int"));
    Value vec = Value::vector({1, 2, 3});
    EXPECT_EQ(*eval(vm, {vec, I(1)}, Op::plain(OpKind::LoadIndex)).value, F(2.0f));
    for (std::int32_t k : {3, -1})
        EXPECT_EQ(*eval(vm, {vec, I(k)}, Op::plain(OpKind::LoadIndex)).error,
                  VmError::bad_type("vector index must be 0, 1 or 2"));
    EXPECT_EQ(*eval(vm, {Value::structure(vm.level()), I(0)}, Op::plain(OpKind::LoadIndex)).error,
              VmError::bad_type("struct is not an array"));
    // The option turns indexing a struct from an error into undefined. It is set late because the
    // check just before needs the default, and it holds for the rest of this Vm's life.
    vm.settings().options.struct_index_undefined = true;
    EXPECT_EQ(*eval(vm, {Value::structure(vm.level()), I(0)}, Op::plain(OpKind::LoadIndex)).value, Value());
    EXPECT_EQ(*eval(vm, {I(1)}, Op::field(OpKind::LoadField, size)).error,
              VmError::bad_type("field access needs a struct or entity"));
}

// A Float key goes through the saturating conversion: 2.7 becomes 2, NaN becomes 0 and 3e9 becomes
// 2147483647. Each of these slots holds a different value, so the element that comes back names
// the key that was used.
TEST(Data, FloatKeysTruncateWithSaturation) {
    Vm vm = create_vm();
    ArrayRecord rec;
    ArrayId arr = heap_alloc_object(vm.heap(), rec);
    vm.heap().array_set(arr, ArrayKey::int_key(0), I(100));
    vm.heap().array_set(arr, ArrayKey::int_key(1), I(101));
    vm.heap().array_set(arr, ArrayKey::int_key(2), I(102));
    vm.heap().array_set(arr, ArrayKey::int_key(2147483647), I(999));
    struct Case {
        float key;
        Value want;
    };
    for (Case c : {Case{2.7f, I(102)}, Case{std::nanf(""), I(100)}, Case{3e9f, I(999)}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(*eval(vm, {Value::array(arr), F(c.key)}, Op::plain(OpKind::LoadIndex)).value, c.want);
    }
}

TEST(Data, ArraysBehaveAsValues) {
    Vm vm = create_vm();
    FakeHost host(vm);
    // a = []; b = a; b[0] = 1; return a.size
    Assembler a(vm, "t", "cow", 2, 0);
    // After these stores both locals hold the same array. EnsureArrayLocal gives local 1 an array
    // of its own before the write, so `a` still has size 0. StoreIndex takes its operands in the
    // order value, array, key, which is why the value is pushed first.
    a.op(OpKind::NewArray).slot(OpKind::StoreLocal, 0);
    a.slot(OpKind::LoadLocal, 0).slot(OpKind::StoreLocal, 1);
    a.push(I(1)).slot(OpKind::EnsureArrayLocal, 1).push(I(0)).op(OpKind::StoreIndex);
    a.slot(OpKind::LoadLocal, 0).field(OpKind::LoadField, vm.size_atom()).op(OpKind::Return);
    auto r = run_function(vm, host, a.install(vm));
    ASSERT_TRUE(finished(r));
    EXPECT_EQ(*finished(r), I(0));

    // a = []; a[0] = a; the element is a copy that does not hold a.
    Assembler s(vm, "t", "self_store", 1, 0);
    s.op(OpKind::NewArray).slot(OpKind::StoreLocal, 0);
    // The value is loaded before EnsureArrayLocal runs, so the array is held twice at that point
    // and the write goes to a separate copy. The checks on `inner` confirm it: the element is a
    // different array, and no path leads from it back to the outer one, so no cycle arises.
    s.slot(OpKind::LoadLocal, 0).slot(OpKind::EnsureArrayLocal, 0).push(I(0)).op(OpKind::StoreIndex);
    s.slot(OpKind::LoadLocal, 0).op(OpKind::Return);
    auto r2 = run_function(vm, host, s.install(vm));
    ASSERT_TRUE(finished(r2));
    ArrayId outer = finished(r2)->as_array();
    Value inner = vm.heap().array_get(outer, ArrayKey::int_key(0));
    ASSERT_EQ(inner.kind(), ValueKind::Array);
    EXPECT_NE(inner.as_array(), outer);
    EXPECT_FALSE(vm.heap().array_reaches(inner.as_array(), outer));
}

// The loop drops each array before it makes the next, yet ten spare slots still run out, so within
// this run dropped arrays go on counting toward the cap. Without that the loop would go round
// until the budget stopped it, and the outcome would not be a failure.
TEST(Data, NewArrayInALoopHitsTheVariableCap) {
    Vm vm = create_vm();
    FakeHost host(vm);
    vm.settings().max_variables = vm.heap().slot_count + 10;
    Assembler a(vm, "t", "loop");
    a.op(OpKind::NewArray).op(OpKind::Pop).jump(OpKind::Jump, 0);
    auto r = run_function(vm, host, a.install(vm));
    ASSERT_TRUE(failed(r));
    EXPECT_EQ(failed(r)->error, VmError::too_many_variables());
}

// ---------------------------------------------------------------------------
// Fused execution

struct State {
    // What can be observed once a run ends or stops, compared field by field between two
    // executions of the same program. `detail` is the kind of suspension and is filled only for a
    // stop; `text` is the printed result or error. The slot and array counts are included so that
    // a fused form which allocates differently from its plain instructions is caught even when the
    // result agrees.
    std::size_t outcome = 0;
    std::size_t detail = 0;
    std::string text;
    std::vector<Value> stack, locals;
    std::uint32_t pc = 0, budget = 0;
    std::size_t frames = 0;
    std::uint64_t slots = 0;
    std::size_t arrays = 0;
    // Some programs keep a NaN on the stack or in a local when they stop, so this comparison
    // relies on Value equality accepting a NaN against itself.
    bool operator==(const State&) const = default;
};

// Leaves out the heap counts, so two descriptions that read the same for a reported mismatch point
// to `slots` or `arrays`.
std::string describe(const State& s) {
    std::string out = fmt::format("outcome {} detail {} text {} pc {} budget {} frames {} stack [", s.outcome,
                                  s.detail, s.text, s.pc, s.budget, s.frames);
    for (const Value& v : s.stack) out += debug_form(v) + " ";
    out += "] locals [";
    for (const Value& v : s.locals) out += debug_form(v) + " ";
    return out + "]";
}

// Program templates: each gets locals 0 to 3 as parameters.
using Template = std::function<void(Assembler&, Vm&)>;

// Builds the programs for the comparison of fused and plain execution, named after the instruction
// shape they contain. Several entries share a name and differ in operator, constant or layout. The
// programs are called long after this function has returned, so their lambdas capture by value,
// and atoms are interned inside them because an atom belongs to the Vm that runs the program.
std::vector<std::pair<const char*, Template>> templates() {
    // Ends a program whose condition is decided by the JumpIfFalse at index `jif`: 10 is returned
    // when the condition holds and 20 when it does not. The jump is written with a dummy target
    // and patched here, so the index passed must be that of the jump itself, for instance 3 after
    // two loads and a compare.
    auto ret2 = [](Assembler& a, std::uint32_t jif) {
        a.push(I(10)).op(OpKind::Return);
        a.patch(jif, a.at());
        a.push(I(20)).op(OpKind::Return);
    };
    std::vector<std::pair<const char*, Template>> t;
    t.emplace_back("LtConst", [=](Assembler& a, Vm&) {
        a.push(I(3)).push(I(5)).op(OpKind::Lt).jump(OpKind::JumpIfFalse, 0);
        ret2(a, 3);
    });
    for (OpKind k : {OpKind::Lt, OpKind::Gt}) {
        t.emplace_back("ConstJump", [=](Assembler& a, Vm&) {
            a.slot(OpKind::LoadLocal, 0).push(F(2.0f)).op(k).jump(OpKind::JumpIfFalse, 0);
            ret2(a, 3);
        });
        t.emplace_back("LocalJump", [=](Assembler& a, Vm&) {
            a.push(I(2)).slot(OpKind::LoadLocal, 0).op(k).jump(OpKind::JumpIfFalse, 0);
            ret2(a, 3);
        });
    }
    for (OpKind k : {OpKind::Lt, OpKind::Gt, OpKind::Le, OpKind::Ge}) {
        t.emplace_back("CompareJump", [=](Assembler& a, Vm&) {
            a.slot(OpKind::LoadLocal, 0).slot(OpKind::LoadLocal, 1).op(k).jump(OpKind::JumpIfFalse, 0);
            ret2(a, 3);
        });
    }
    for (bool jump : {false, true}) {
        // Counts local 0 up to the size of local 1: step, test, jump back to 0. With `jump` set, a
        // jump to the very next instruction separates the step from the test, which moves the test
        // from index 4 to 5; targets after it are computed from `q`, so both layouts leave the
        // loop at q + 6.
        t.emplace_back("StepLtSize", [=](Assembler& a, Vm& vm) {
            a.slot(OpKind::LoadLocal, 0).push(I(1)).op(OpKind::Add).slot(OpKind::StoreLocal, 0);
            if (jump) a.jump(OpKind::Jump, 5);
            std::uint32_t q = a.at();
            a.slot(OpKind::LoadLocal, 0).slot(OpKind::LoadLocal, 1).field(OpKind::LoadField, vm.size_atom());
            a.op(OpKind::Lt).jump(OpKind::JumpIfFalse, q + 6).jump(OpKind::Jump, 0);
            a.slot(OpKind::LoadLocal, 0).op(OpKind::Return);
        });
        // With `jump` set, the store is followed by a jump over two instructions that would return
        // 1, so a fused form that mishandles the jump shows up as a wrong result. Otherwise both
        // layouts return local 1 plus 0.5.
        t.emplace_back("AddConst", [=](Assembler& a, Vm&) {
            a.slot(OpKind::LoadLocal, 1).push(F(0.5f)).op(OpKind::Add).slot(OpKind::StoreLocal, 2);
            if (jump) a.jump(OpKind::Jump, 7).push(I(1)).op(OpKind::Return);
            a.slot(OpKind::LoadLocal, 2).op(OpKind::Return);
        });
    }
    // A store just before a step of a local: the step keeps its own fused
    // form.
    t.emplace_back("StoreThenStep", [=](Assembler& a, Vm&) {
        a.slot(OpKind::LoadLocal, 1).slot(OpKind::StoreLocal, 2);
        a.slot(OpKind::LoadLocal, 0).push(I(1)).op(OpKind::Add).slot(OpKind::StoreLocal, 0);
        a.slot(OpKind::LoadLocal, 0).slot(OpKind::LoadLocal, 2).op(OpKind::Add).op(OpKind::Return);
    });
    t.emplace_back("AddConstInt", [=](Assembler& a, Vm&) {
        a.slot(OpKind::LoadLocal, 0).push(I(7)).op(OpKind::Add).slot(OpKind::StoreLocal, 0);
        a.slot(OpKind::LoadLocal, 0).op(OpKind::Return);
    });
    // An operator with a constant right operand: Ints, a wrap, a zero and a
    // minus-one divisor, and constants of other kinds that leave the
    // operator to its own instruction. A local plus a constant runs as one
    // fused form from the load.
    for (OpKind k : {OpKind::Add, OpKind::Mul, OpKind::Mod}) {
        for (Value c : {I(3), I(0), I(-1), I(std::numeric_limits<std::int32_t>::max()), F(0.5f), I(-7)}) {
            t.emplace_back("ConstOperator", [=](Assembler& a, Vm&) {
                a.slot(OpKind::LoadLocal, 0).push(c).op(k).op(OpKind::Return);
            });
        }
        t.emplace_back("ConstOperatorOfText", [=](Assembler& a, Vm& vm) {
            a.slot(OpKind::LoadLocal, 0).push(Value::string(vm.atoms().intern_exact("ab"))).op(k);
            a.op(OpKind::Return);
        });
        t.emplace_back("ConstOperatorOfLeast", [=](Assembler& a, Vm&) {
            // The least Int with -1 is an edge for all three operators: Add wraps to 2147483647,
            // Mul wraps back to the least Int, and Mod gives 0, where the plain C++ product and
            // remainder are undefined.
            a.push(I(std::numeric_limits<std::int32_t>::min())).push(I(-1)).op(k).op(OpKind::Return);
        });
    }
    // The arithmetic loop's body: s = (s + i * 3) % 1000003.
    t.emplace_back("ConstOperatorChain", [=](Assembler& a, Vm&) {
        // Local 1 is s and local 0 is i. The sum waits on the stack while the product is formed,
        // so results of one operator feed the next directly: with s = 2 and i = 2, 3 * 2 + 2 = 8,
        // and 8 % 1000003 = 8.
        a.slot(OpKind::LoadLocal, 1).slot(OpKind::LoadLocal, 0).push(I(3)).op(OpKind::Mul).op(OpKind::Add);
        a.push(I(1000003)).op(OpKind::Mod).slot(OpKind::StoreLocal, 2).slot(OpKind::LoadLocal, 2);
        a.op(OpKind::Return);
    });
    // An operator with a constant whose result a plain store takes (a step
    // of another local follows, which keeps the store unfused).
    for (OpKind k : {OpKind::Add, OpKind::Mul, OpKind::Mod}) {
        for (Value c : {I(3), I(0), F(0.5f)}) {
            t.emplace_back("ConstOperatorStore", [=](Assembler& a, Vm&) {
                a.slot(OpKind::LoadLocal, 0).push(c).op(k).slot(OpKind::StoreLocal, 2);
                a.slot(OpKind::LoadLocal, 1).push(I(1)).op(OpKind::Add).slot(OpKind::StoreLocal, 1);
                a.slot(OpKind::LoadLocal, 2).op(OpKind::Return);
            });
        }
    }
    // A counted loop against a constant bound: Int, Float and wrapping
    // steps and bounds, with the test before the body (reached by a jump
    // back) or after it.
    for (bool jump : {false, true}) {
        for (Value bound : {I(2), F(2.5f)}) {
            for (Value step : {I(1), I(-1), I(std::numeric_limits<std::int32_t>::max())}) {
                // Both layouts put their exit at index 9, so one target serves either order. A
                // step of -1 from below the bound does not end within the budgets used and is
                // compared at its stops. The greatest Int as a step wraps: with the test last,
                // bound 2 and start 2, the local goes through -2147483647, 0 and 2147483647 before
                // the loop ends.
                t.emplace_back("StepLtConst", [=](Assembler& a, Vm&) {
                    if (jump)
                        a.slot(OpKind::LoadLocal, 0).push(bound).op(OpKind::Lt).jump(OpKind::JumpIfFalse, 9);
                    a.slot(OpKind::LoadLocal, 0).push(step).op(OpKind::Add).slot(OpKind::StoreLocal, 0);
                    if (!jump)
                        a.slot(OpKind::LoadLocal, 0).push(bound).op(OpKind::Lt).jump(OpKind::JumpIfFalse, 9);
                    a.jump(OpKind::Jump, 0).slot(OpKind::LoadLocal, 0).op(OpKind::Return);
                });
            }
        }
    }
    t.emplace_back("StoreLevelField", [=](Assembler& a, Vm& vm) {
        const Atom g = vm.atoms().intern_atom("g");
        // The field does not exist in the prepared world, so the store has to create it, and the
        // heap counts in the compared state cover that as well as the value read back.
        a.slot(OpKind::LoadLocal, 0).op(OpKind::LoadLevel).field(OpKind::StoreField, g);
        a.op(OpKind::LoadLevel).field(OpKind::LoadField, g).op(OpKind::Return);
    });
    // `x[k] = v` twice, into a local that starts undefined or holds a new
    // (shared, once stored) array: the first store makes it private, the
    // second writes through it.
    for (bool made : {false, true}) {
        t.emplace_back("StoreIndexLocals", [=](Assembler& a, Vm&) {
            if (made) a.op(OpKind::NewArray).slot(OpKind::StoreLocal, 2);
            for (int n = 0; n < 2; ++n) {
                // Value, array, key is the order StoreIndex expects; here the value is local 0,
                // the array local 2 and the key local 1. Keys that an array refuses are part of
                // the comparison too, since local 1 also takes Float, undefined and array values.
                a.slot(OpKind::LoadLocal, 0).slot(OpKind::EnsureArrayLocal, 2).slot(OpKind::LoadLocal, 1);
                a.op(OpKind::StoreIndex);
            }
            a.slot(OpKind::LoadLocal, 2).slot(OpKind::LoadLocal, 1).op(OpKind::LoadIndex).op(OpKind::Return);
        });
    }
    t.emplace_back("SubLocals", [=](Assembler& a, Vm&) {
        a.slot(OpKind::LoadLocal, 0).slot(OpKind::LoadLocal, 1).op(OpKind::Sub).op(OpKind::Return);
    });
    t.emplace_back("IndexLocalsField", [=](Assembler& a, Vm& vm) {
        // Reads local1[local0].f. With the prepared list in local 1, key 0 reaches the struct and
        // yields 5, key 2 reaches an Int (1) or a string (2), on which field access fails; both
        // paths must end in the same state.
        a.slot(OpKind::LoadLocal, 1).slot(OpKind::LoadLocal, 0).op(OpKind::LoadIndex);
        a.field(OpKind::LoadField, vm.atoms().intern_atom("f")).op(OpKind::Return);
    });
    t.emplace_back("IndexLocalsSize", [=](Assembler& a, Vm& vm) {
        a.slot(OpKind::LoadLocal, 1).slot(OpKind::LoadLocal, 0).op(OpKind::LoadIndex);
        a.field(OpKind::LoadField, vm.size_atom()).op(OpKind::Return);
    });
    t.emplace_back("IndexLocals", [=](Assembler& a, Vm&) {
        a.slot(OpKind::LoadLocal, 1).slot(OpKind::LoadLocal, 0).op(OpKind::LoadIndex).op(OpKind::Return);
    });
    t.emplace_back("LtSize", [=](Assembler& a, Vm& vm) {
        a.slot(OpKind::LoadLocal, 0).slot(OpKind::LoadLocal, 1).field(OpKind::LoadField, vm.size_atom());
        a.op(OpKind::Lt).jump(OpKind::JumpIfFalse, 0);
        ret2(a, 4);
    });
    t.emplace_back("LoadLocal2", [=](Assembler& a, Vm&) {
        a.slot(OpKind::LoadLocal, 0).slot(OpKind::LoadLocal, 1).op(OpKind::Add).op(OpKind::Return);
    });
    t.emplace_back("LocalField", [=](Assembler& a, Vm& vm) {
        a.slot(OpKind::LoadLocal, 0).field(OpKind::LoadField, vm.atoms().intern_atom("f")).op(OpKind::Return);
    });
    t.emplace_back("LocalSize", [=](Assembler& a, Vm& vm) {
        a.slot(OpKind::LoadLocal, 1).field(OpKind::LoadField, vm.size_atom()).op(OpKind::Return);
    });
    t.emplace_back("LtLevelSize", [=](Assembler& a, Vm& vm) {
        a.slot(OpKind::LoadLocal, 0).op(OpKind::LoadLevel).field(OpKind::LoadField, vm.atoms().intern_atom("list"));
        a.field(OpKind::LoadField, vm.size_atom()).op(OpKind::Lt).jump(OpKind::JumpIfFalse, 0);
        ret2(a, 5);
    });
    t.emplace_back("LevelIndexField", [=](Assembler& a, Vm& vm) {
        a.op(OpKind::LoadLevel).field(OpKind::LoadField, vm.atoms().intern_atom("list"));
        a.slot(OpKind::LoadLocal, 0).op(OpKind::LoadIndex).field(OpKind::LoadField, vm.atoms().intern_atom("f"));
        a.op(OpKind::Return);
    });
    t.emplace_back("LevelField", [=](Assembler& a, Vm& vm) {
        a.op(OpKind::LoadLevel).field(OpKind::LoadField, vm.atoms().intern_atom("list")).op(OpKind::Return);
    });
    t.emplace_back("StoreLoad2", [=](Assembler& a, Vm&) {
        a.slot(OpKind::LoadLocal, 0).slot(OpKind::StoreLocal, 2).slot(OpKind::LoadLocal, 1);
        a.slot(OpKind::LoadLocal, 2).op(OpKind::Add).op(OpKind::Return);
    });
    t.emplace_back("StoreLoad", [=](Assembler& a, Vm&) {
        a.slot(OpKind::LoadLocal, 1).slot(OpKind::StoreLocal, 2).slot(OpKind::LoadLocal, 2).op(OpKind::Return);
    });
    t.emplace_back("AddStore", [=](Assembler& a, Vm&) {
        a.slot(OpKind::LoadLocal, 0).slot(OpKind::LoadLocal, 1).op(OpKind::Add).slot(OpKind::StoreLocal, 3);
        a.slot(OpKind::LoadLocal, 3).op(OpKind::Return);
    });
    for (OpKind j : {OpKind::JumpIfFalse, OpKind::JumpIfTrue}) {
        t.emplace_back("AndOr", [=](Assembler& a, Vm&) {
            // Duplicates the value, tests the copy and keeps the original as the result when the
            // jump is taken, so `a && b` or `a || b` yields one of its operands and not a truth
            // value. When it is not taken, the Pop removes the first operand before the second is
            // loaded.
            a.slot(OpKind::LoadLocal, 0).op(OpKind::Dup).jump(j, 5).op(OpKind::Pop).slot(OpKind::LoadLocal, 1);
            a.op(OpKind::Return);
        });
    }
    return t;
}

// Deterministic world: level.list = [struct{f: 5}, 7, "ab"]; an entity 75
// with field f.
void setup_world(Vm& vm, FakeHost& host, std::vector<Value>& values) {
    StructId s = vm.heap().alloc_struct();
    Atom f = vm.atoms().intern_atom("f");
    vm.heap().struct_set(s, f, I(5));
    ArrayId list = heap_alloc_object(vm.heap(), ArrayRecord{});
    vm.heap().array_set(list, ArrayKey::int_key(0), Value::structure(s));
    vm.heap().array_set(list, ArrayKey::int_key(1), I(7));
    vm.heap().array_set(list, ArrayKey::int_key(2), Value::string(vm.atoms().intern_exact("ab")));
    // The list hangs off level and is also one of the argument values below, so programs reach the
    // same array through a global path and through a local.
    vm.heap().struct_set(vm.level(), vm.atoms().intern_atom("list"), Value::array(list));
    EntId ent{75, 1};
    host.live(ent);
    host.fields[{75, f.id}] = F(1.25f);
    // The position in this list is what the comparison loops pass as `l0` and `l1`: 1 is an Int, 2
    // a Float, 5 undefined and 8 the array. Entity 76 is not made live with the host, so it stands
    // for a dead entity next to the live 75. Adding or moving an entry means adjusting the count
    // and the picks there.
    values = {I(0),
              I(2),
              F(1.5f),
              F(std::nanf("")),
              Value::string(vm.atoms().intern_exact("0")),
              Value(),
              Value::vector({1, 2, 3}),
              Value::structure(s),
              Value::array(list),
              Value::entity(ent),
              Value::entity(EntId{76, 1})};
}

// Runs one program in a world built from nothing, so that two calls with the same arguments differ
// in nothing but `fused`, and their heap counts can be compared directly. Locals 2 and 3 start
// undefined; the budget says how many plain instructions may run.
State run_state(const Template& t, bool fused, std::uint32_t budget, std::size_t l0, std::size_t l1) {
    Vm vm = create_vm();
    FakeHost host(vm);
    std::vector<Value> values;
    setup_world(vm, host, values);
    Assembler a(vm, "diff", "f", 4, 4);
    t(a, vm);
    FunctionRecord fn = a.install(vm, fused);
    std::vector<Value> args = {values[l0], values[l1], Value(), Value()};
    auto r = run_function(vm, host, fn, args, Receiver::none(), budget);
    State s;
    s.outcome = r.outcome->index();
    if (auto* st = std::get_if<RunStopped>(&*r.outcome)) s.detail = st->suspension.index();
    if (auto* fin = std::get_if<RunFinished>(&*r.outcome)) s.text = debug_form(fin->value);
    if (auto* fl = std::get_if<RunFailed>(&*r.outcome)) s.text = debug_form(fl->error.error);
    s.budget = r.budget;
    s.frames = r.frames.size();
    // A stopped or failed run leaves its frames, and the top one is recorded. The stack vector can
    // be longer than what is in use, so only the entries below `sp` are copied; anything above
    // them is no part of the state.
    if (!r.frames.empty()) {
        const Frame& top = r.frames.back();
        s.pc = top.pc;
        s.stack.assign(top.stack.begin(), top.stack.begin() + top.sp);
        s.locals = top.locals;
    }
    s.slots = vm.heap().slot_count;
    s.arrays = vm.heap().arrays.size();
    return s;
}

// Sweeps programs, argument pairs and budgets. Since the budget grows by one, successive runs stop
// after each plain instruction in turn, also in the middle of a group that a fused instruction
// covers, where the frame must look as if the plain instructions had run one by one.
TEST(Fused, MatchesThePlainArrayAtEveryBudget) {
    // Must match the number of values that `setup_world` fills in; a larger number would index
    // past the end of that list.
    std::size_t value_count = 11;
    for (const auto& [name, t] : templates()) {
        for (std::size_t l0 = 0; l0 < value_count; ++l0) {
            // The second operand takes an Int, a Float, undefined, the array and the same value as
            // the first, which covers equal operands without running the full square of values.
            for (std::size_t l1 : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{8}, l0}) {
                // Enough budget for the longest run (the loop of 3 steps).
                for (std::uint32_t budget = 1; budget <= 32; ++budget) {
                    State plain = run_state(t, false, budget, l0, l1);
                    State fused = run_state(t, true, budget, l0, l1);
                    if (!(plain == fused)) {
                        ADD_FAILURE() << name << " l0 " << l0 << " l1 " << l1 << " budget " << budget
                                      << "\nplain " << describe(plain) << "\nfused " << describe(fused);
                        // Stops at the first mismatch, because one faulty fused form tends to fail
                        // at many budgets and values at once.
                        return;
                    }
                }
            }
        }
    }
}

// Looks at three fused forms one by one and checks the frame left when they cannot complete. A
// fused instruction sits at the index of the first plain instruction it covers, which the
// assertions on `fused` confirm before the run, so the test cannot pass merely because nothing was
// fused.
TEST(Fused, FallbacksLandOnThePlainInstruction) {
    Vm vm = create_vm();
    FakeHost host(vm);
    Assembler a(vm, "t", "ll2", 2, 2);
    a.slot(OpKind::LoadLocal, 0).slot(OpKind::LoadLocal, 1).op(OpKind::Add).op(OpKind::Return);
    FunctionRecord fn = a.install(vm);
    ASSERT_EQ(fn->fused[0].kind, OpKind::LoadLocal2);
    // A budget of 1 does not cover the two loads that this form joins. Just the first load may
    // take effect, so the frame stops at pc 1 with the single value 1 on the stack.
    auto r = run_function(vm, host, fn, {I(1), I(2)}, Receiver::none(), 1);
    ASSERT_EQ(r.outcome->index(), 1u);
    EXPECT_EQ(r.frames.back().pc, 1u);
    EXPECT_EQ(r.frames.back().sp, 1u);
    EXPECT_EQ(r.frames.back().stack[0], I(1));

    Assembler lf(vm, "t", "lf", 1, 1);
    lf.slot(OpKind::LoadLocal, 0).field(OpKind::LoadField, vm.atoms().intern_atom("f")).op(OpKind::Return);
    FunctionRecord lff = lf.install(vm);
    ASSERT_EQ(lff->fused[0].kind, OpKind::LocalField);
    auto r2 = run_function(vm, host, lff, {I(3)});
    ASSERT_TRUE(failed(r2));
    EXPECT_EQ(failed(r2)->error, VmError::bad_type("field access needs a struct or entity"));
    // The field access at index 1 is what fails, so pc must be 2, as after the plain instruction,
    // and not 1 as if the load had failed. Error lines are derived from pc - 1 and would otherwise
    // name the wrong instruction.
    EXPECT_EQ(r2.frames.back().pc, 2u);

    Assembler aj(vm, "t", "aj", 2, 2);
    aj.slot(OpKind::LoadLocal, 0).op(OpKind::Dup).jump(OpKind::JumpIfFalse, 5).op(OpKind::Pop);
    aj.slot(OpKind::LoadLocal, 1).op(OpKind::Return);
    FunctionRecord ajf = aj.install(vm);
    ASSERT_EQ(ajf->fused[1].kind, OpKind::AndJump);
    Value zero = Value::string(vm.atoms().intern_exact("0"));
    // The string "0" counts as false, so the jump is taken and the string itself is returned, not
    // the 9 in local 1.
    auto r3 = run_function(vm, host, ajf, {zero, I(9)});
    ASSERT_TRUE(finished(r3));
    EXPECT_EQ(*finished(r3), zero);
    auto r4 = run_function(vm, host, ajf, {Value::vector({1, 2, 3}), I(9)});
    ASSERT_TRUE(failed(r4));
    EXPECT_EQ(failed(r4)->error, VmError::bad_type("cannot cast a vector to bool"));
    // Dup is at 1 and the jump at 2. The conversion of the vector to a truth value belongs to the
    // jump, so pc ends at 3.
    EXPECT_EQ(r4.frames.back().pc, 3u);
}

TEST(Fused, CountedLoopLeavesAtTheSize) {
    Vm vm = create_vm();
    FakeHost host(vm);
    ArrayId arr = heap_alloc_object(vm.heap(), ArrayRecord{});
    for (int i = 0; i < 10; ++i) vm.heap().array_set(arr, ArrayKey::int_key(i), I(i));
    Assembler a(vm, "t", "loop", 2, 2);
    // The step comes before the test, so local 0 goes 1, 2 and so on up to 10, where 10 < 10 fails
    // and the jump goes to index 10, which returns it. The size is read afresh in each round by
    // the plain code that the fused form stands for.
    a.slot(OpKind::LoadLocal, 0).push(I(1)).op(OpKind::Add).slot(OpKind::StoreLocal, 0);
    a.slot(OpKind::LoadLocal, 0).slot(OpKind::LoadLocal, 1).field(OpKind::LoadField, vm.size_atom());
    a.op(OpKind::Lt).jump(OpKind::JumpIfFalse, 10).jump(OpKind::Jump, 0);
    a.slot(OpKind::LoadLocal, 0).op(OpKind::Return);
    FunctionRecord fn = a.install(vm);
    ASSERT_EQ(fn->fused[0].kind, OpKind::StepLtSize);
    auto r = run_function(vm, host, fn, {I(0), Value::array(arr)});
    ASSERT_TRUE(finished(r));
    EXPECT_EQ(*finished(r), I(10));
}

// A reference of the Int instructions the interpreter runs on a held
// value: locals, constants, the five operators, stores, one call and the
// returns, one plain instruction a step, with C++ arithmetic on 64 bits
// reduced to 32 (never a zero divisor, which the generator leaves out).
struct RefFrame {
    // The code and constants are borrowed from installed functions, which have to outlive the
    // frame. An empty optional is an undefined local; the stack needs none, since the programs put
    // nothing but Ints on it.
    const std::vector<Op>* code = nullptr;
    const std::vector<Value>* consts = nullptr;
    std::vector<std::optional<std::int32_t>> locals;
    std::vector<std::int32_t> stack;
    std::uint32_t pc = 0;
};

// Computes in 64 bits, where no pair of 32-bit operands overflows, then keeps the low 32 bits. The
// least Int divided by -1 is 2147483648 there and wraps back to the least Int, and its remainder
// is a plain 0. For the quotient and the remainder `b` must not be 0, which callers have to
// ensure.
std::int32_t ref_binary(OpKind k, std::int32_t a, std::int32_t b) {
    const auto wrap = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
    switch (k) {
        case OpKind::Add: return wrap(std::int64_t{a} + b);
        case OpKind::Sub: return wrap(std::int64_t{a} - b);
        case OpKind::Mul: return wrap(std::int64_t{a} * b);
        case OpKind::Div: return wrap(std::int64_t{a} / b);
        default: return wrap(std::int64_t{a} % b);
    }
}

// Runs one step; false when the entry frame returned (its value in `result`).
bool ref_step(std::vector<RefFrame>& frames, const std::vector<Op>& callee_code,
              const std::vector<Value>& callee_consts, std::int32_t& result) {
    // `f` refers to an element of `frames` and goes stale once a frame is pushed or popped, so the
    // call and return cases finish with it first. pc moves on before the instruction is carried
    // out, which is how a caller's pc comes to point after its Call while the callee runs.
    RefFrame& f = frames.back();
    const Op& op = f.code->at(f.pc++);
    switch (op.kind) {
        case OpKind::LoadLocal: f.stack.push_back(f.locals.at(op.a).value()); break;
        case OpKind::Const: f.stack.push_back(f.consts->at(op.a).as_int()); break;
        case OpKind::StoreLocal:
            f.locals.at(op.a) = f.stack.back();
            f.stack.pop_back();
            break;
        case OpKind::Call: {
            RefFrame callee;
            callee.code = &callee_code;
            callee.consts = &callee_consts;
            // The last `argc` stack entries become locals 0 upward in the order they were pushed.
            // No further locals are added, which suits a callee with as many parameters as locals.
            // Whatever the Call names, it enters `callee_code`, so programs here may have just one
            // callee.
            callee.locals.assign(f.stack.end() - op.argc, f.stack.end());
            f.stack.resize(f.stack.size() - op.argc);
            frames.push_back(std::move(callee));
            break;
        }
        case OpKind::Return: {
            // The value is copied out first, because popping the frame destroys the stack that
            // holds it.
            const std::int32_t v = f.stack.back();
            frames.pop_back();
            if (frames.empty()) {
                result = v;
                return false;
            }
            frames.back().stack.push_back(v);
            break;
        }
        default: {
            // The remaining kinds are taken to be binary operators: the top of the stack is the
            // right operand, and the result replaces the left one in place. An instruction outside
            // the supported set would be treated as a remainder.
            const std::int32_t b = f.stack.back();
            f.stack.pop_back();
            f.stack.back() = ref_binary(op.kind, f.stack.back(), b);
        }
    }
    return true;
}

// A straight-line body over four Int locals that leaves one value and
// returns it, its operators applied to the values they will meet (so no
// divisor is 0). Loads, constants and operators come in runs, so operator
// chains, constant operators and stores of fresh results all appear.
void random_body(std::mt19937& rng, Assembler& a, std::vector<std::int32_t> locals) {
    // Besides small numbers the constants include both ends of the Int range, so wrapping sums,
    // products and quotients turn up often.
    const std::int32_t pool[] = {0, 1, -1, 3, 7, -5, 1000003, std::numeric_limits<std::int32_t>::max(),
                                 std::numeric_limits<std::int32_t>::min()};
    const OpKind ops[] = {OpKind::Add, OpKind::Sub, OpKind::Mul, OpKind::Div, OpKind::Mod};
    // A shadow of the script's stack, which together with the by-value copy of `locals` tracks
    // what the body will hold at each point. It is correct only if the body is later run with the
    // same four arguments that were passed in here.
    std::vector<std::int32_t> stack;
    const int length = 4 + static_cast<int>(rng() % 14);
    const auto load = [&] {
        if (rng() % 2 == 0) {
            const std::uint16_t l = static_cast<std::uint16_t>(rng() % 4);
            a.slot(OpKind::LoadLocal, l);
            stack.push_back(locals[l]);
        } else {
            const std::int32_t c = pool[rng() % std::size(pool)];
            a.push(I(c));
            stack.push_back(c);
        }
    };
    const auto apply = [&](OpKind k) {
        // A divisor known to be 0 turns the operator into Add before it is emitted, so the written
        // code and the tracked values stay in step and the reference's rule about divisors holds.
        if ((k == OpKind::Div || k == OpKind::Mod) && stack.back() == 0) k = OpKind::Add;
        a.op(k);
        const std::int32_t b = stack.back();
        stack.pop_back();
        stack.back() = ref_binary(k, stack.back(), b);
    };
    // Chooses by the depth of the stack: an empty one forces a load, one or more entries allow a
    // store, and two or more allow an operator. Loads stop at depth 4, which keeps the stack small
    // while still letting operands wait under a running computation.
    for (int n = 0; n < length; ++n) {
        const unsigned pick = rng() % 10;
        if (stack.empty() || (stack.size() < 4 && pick < 5)) {
            load();
        } else if (stack.size() >= 2 && pick < 8) {
            apply(ops[rng() % std::size(ops)]);
        } else {
            const std::uint16_t l = static_cast<std::uint16_t>(rng() % 4);
            a.slot(OpKind::StoreLocal, l);
            locals[l] = stack.back();
            stack.pop_back();
        }
    }
    // Brings the stack to exactly one value for the Return: a load if the stores emptied it, then
    // operators until a single entry is left.
    if (stack.empty()) load();
    while (stack.size() > 1) apply(ops[rng() % std::size(ops)]);
    a.op(OpKind::Return);
}

// Seeded bodies run in a callee whose caller stores the result, at every
// budget that ends inside the run, fused and plain: the frames, pc, stack
// and locals the interpreter leaves equal the reference's after as many
// plain instructions, and the whole run returns the reference's value.
TEST(HeldInts, MatchAReferenceAtEveryBudget) {
    // The fixed seed makes a failure repeatable: the trial number, the fused flag and the budget
    // in the trace identify it.
    std::mt19937 rng(20261222);
    for (int trial = 0; trial < 120; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<std::int32_t> args(4);
        const std::int32_t pool[] = {0, 2, -3, 1000003, std::numeric_limits<std::int32_t>::max(),
                                     std::numeric_limits<std::int32_t>::min()};
        for (auto& v : args) v = pool[rng() % std::size(pool)];
        // One seed is drawn per trial and used to start a new generator in both passes, so the
        // plain and the fused run get the same body.
        const std::uint32_t seed = static_cast<std::uint32_t>(rng());
        for (bool fused : {false, true}) {
            Vm vm = create_vm();
            FakeHost host(vm);
            Assembler callee(vm, "t", "body", 4, 4);
            std::mt19937 body_rng(seed);
            random_body(body_rng, callee, args);
            FunctionRecord body = callee.install(vm, fused);
            // Passes its four parameters on to the body and keeps a fifth local for the result, so
            // a returned value is followed straight away by a store and a load.
            Assembler caller(vm, "t", "caller", 5, 4);
            for (std::uint16_t l = 0; l < 4; ++l) caller.slot(OpKind::LoadLocal, l);
            caller.op(Op::call(FuncRef{body->file, body->name}, 4, false, false));
            caller.slot(OpKind::StoreLocal, 4).slot(OpKind::LoadLocal, 4).op(OpKind::Return);
            FunctionRecord entry = caller.install(vm, fused);
            std::vector<Value> arg_values;
            for (std::int32_t v : args) arg_values.push_back(I(v));

            std::vector<RefFrame> ref(1);
            // The reference reads the plain `code` array in both passes, since it knows nothing of
            // fused instructions. Its fifth local starts empty, matching the undefined one in the
            // interpreter.
            ref[0].code = &entry->code;
            ref[0].consts = &entry->constants;
            for (std::int32_t v : args) ref[0].locals.emplace_back(v);
            ref[0].locals.emplace_back();
            std::int32_t result = 0;
            // The reference advances by one instruction per round, while the interpreter starts
            // over with a budget one larger, so in round n both have done n plain instructions.
            // The code is straight-line, so the final Return is always reached and ends the loop.
            // A budget that just covers that Return counts as finished, not as stopped.
            for (std::uint32_t budget = 1;; ++budget) {
                SCOPED_TRACE(::testing::Message() << (fused ? "fused" : "plain") << " budget " << budget);
                const bool running = ref_step(ref, body->code, body->constants, result);
                auto r = run_function(vm, host, entry, arg_values, Receiver::none(), budget);
                if (!running) {
                    ASSERT_TRUE(finished(r));
                    EXPECT_EQ(*finished(r), I(result));
                    break;
                }
                ASSERT_EQ(r.outcome->index(), 1u);
                ASSERT_EQ(r.frames.size(), ref.size());
                const Frame& top = r.frames.back();
                const RefFrame& want = ref.back();
                ASSERT_EQ(top.pc, want.pc);
                ASSERT_EQ(top.sp, want.stack.size());
                for (std::size_t i = 0; i < want.stack.size(); ++i) EXPECT_EQ(top.stack[i], I(want.stack[i])) << i;
                for (std::size_t i = 0; i < want.locals.size(); ++i)
                    EXPECT_EQ(top.locals[i], want.locals[i] ? I(*want.locals[i]) : Value()) << i;
            }
        }
    }
}

// A held Int meets a zero divisor, a Float below it and a Float constant:
// each instruction it cannot take runs on its own, as it would without the
// held value.
TEST(HeldInts, LeaveWhatTheyCannotTakeToTheirOwnInstruction) {
    // The body computes (2 + 3), then applies the operator with the constant: 5 * 0.5 is 2.5, 5 %
    // 4 is 1, and the zero constants raise the ordinary error texts. For a row with a value the
    // error text is not looked at.
    struct Case {
        const char* name;
        std::vector<Value> consts_in_order;  // pushed after local 0 + local 1
        OpKind op;
        std::optional<Value> value;          // the result, or none for the error
        const char* error;
    };
    const Case cases[] = {
        {"remainder by a zero constant", {I(0)}, OpKind::Mod, std::nullopt, "modulo by zero"},
        {"quotient by a zero constant", {I(0)}, OpKind::Div, std::nullopt, "division by zero"},
        {"a Float constant", {F(0.5f)}, OpKind::Mul, F(2.5f), ""},
        {"an Int constant", {I(4)}, OpKind::Mod, I(1), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool fused : {false, true}) {
            Vm vm = create_vm();
            FakeHost host(vm);
            Assembler a(vm, "t", "f", 3, 2);
            a.slot(OpKind::LoadLocal, 0).slot(OpKind::LoadLocal, 1).op(OpKind::Add);
            for (const Value& v : c.consts_in_order) a.push(v);
            a.op(c.op).slot(OpKind::StoreLocal, 2).slot(OpKind::LoadLocal, 2).op(OpKind::Return);
            FunctionRecord fn = a.install(vm, fused);
            auto r = run_function(vm, host, fn, {I(2), I(3)});
            if (c.value) {
                ASSERT_TRUE(finished(r));
                EXPECT_EQ(*finished(r), *c.value);
            } else {
                ASSERT_TRUE(failed(r));
                EXPECT_EQ(failed(r)->error, VmError::bad_type(c.error));
                // Two loads, the Add, the constant and the operator are instructions 0 to 4, so a
                // failure in the operator leaves pc at 5, whether or not the fused array is in
                // use.
                EXPECT_EQ(r.frames.back().pc, 5u);
            }
        }
    }
    // A Float below the held Int: the add runs on its own.
    Vm vm = create_vm();
    FakeHost host(vm);
    Assembler a(vm, "t", "g", 2, 2);
    // The product 2 * 3 = 6 is an Int computed on top of the Float 0.5, so the Add meets mixed
    // kinds and has to give 0.5 + 6 = 6.5.
    a.slot(OpKind::LoadLocal, 0).slot(OpKind::LoadLocal, 1).push(I(3)).op(OpKind::Mul).op(OpKind::Add);
    a.op(OpKind::Return);
    FunctionRecord fn = a.install(vm);
    auto r = run_function(vm, host, fn, {F(0.5f), I(2)});
    ASSERT_TRUE(finished(r));
    EXPECT_EQ(*finished(r), F(6.5f));
}

// A frame stack kept across runs calls at the same depth again: while the
// function table stands the kept slot serves, and once the callee is rolled
// back and installed anew the new record runs.
TEST(KeptCallSlots, FollowTheFunctionTable) {
    Vm vm = create_vm();
    FakeHost host(vm);
    // Taken before either function is installed; the later roll-back refers to this state of the
    // Vm.
    const InstallMark mark = vm.install_mark();
    Assembler first(vm, "t", "callee", 1, 1);
    first.slot(OpKind::LoadLocal, 0).push(I(1)).op(OpKind::Add).op(OpKind::Return);
    FunctionRecord one = first.install(vm);
    const FuncRef callee{one->file, one->name};
    Assembler caller(vm, "t", "caller", 1, 1);
    caller.slot(OpKind::LoadLocal, 0).op(Op::call(callee, 1, false, false)).op(OpKind::Return);
    FunctionRecord entry = caller.install(vm);

    // Declared outside the lambda because the point is to use one frame stack for several runs:
    // what it keeps from an earlier call at the same depth must not outlive the function it was
    // made for.
    FrameStack frames;
    NotifyQueue notifies;
    ErrorList errors;
    // Pushes a new entry frame on the shared stack and runs it to its end. A run that does not
    // finish gives an empty optional, which equals no Value, so the comparisons fail instead of
    // reading a wrong result.
    const auto run = [&](std::int32_t arg) -> std::optional<Value> {
        std::uint32_t budget = 1000;
        const Value args[] = {I(arg)};
        frames.push_back(VmTesting::make_frame(vm, entry->file, entry->name, entry, Receiver::none(), args));
        RunOutcome out = VmTesting::run_frames(vm, host, frames, budget, false, 0, notifies, errors);
        if (auto* fin = std::get_if<RunFinished>(&out)) return fin->value;
        return std::nullopt;
    };
    EXPECT_EQ(run(1), I(2));
    EXPECT_EQ(run(5), I(6));

    const FuncRef installed[] = {callee};
    // Names the callee alone; the entry function is kept through its record and is run again
    // below. Its Call goes by file and name, so it finds the new callee installed under the same
    // name.
    vm.roll_back(mark, installed);
    Assembler second(vm, "t", "callee", 1, 1);
    second.slot(OpKind::LoadLocal, 0).push(I(10)).op(OpKind::Mul).op(OpKind::Return);
    second.install(vm);
    // The new body multiplies by 10, so 5 gives 50, whereas a kept slot of the old body would give
    // 6. The second run repeats the call once the slot has been refilled.
    EXPECT_EQ(run(5), I(50));
    EXPECT_EQ(run(7), I(70));
}

// ---------------------------------------------------------------------------
// Builtin context and reports

TEST(Context, ArrayKeysStructWritesAndCommands) {
    Vm vm = create_vm();
    NotifyQueue notifies;
    CallQueue calls;
    ScriptCtx ctx(vm.atoms(), vm.heap(), notifies, calls, vm.level(), vm.game());
    ArrayId arr = ctx.new_array();
    for (int i = 0; i < 3; ++i) ctx.array_set(arr, ArrayKey::int_key(i), I(i));
    auto keys = ctx.array_keys(arr);
    ASSERT_EQ(keys.size(), 3u);
    // Keys come out newest first, the reverse of the order they were set in, and an array id that
    // is not in the heap yields an empty list instead of an error.
    EXPECT_EQ(keys[0], ArrayKey::int_key(2));
    EXPECT_EQ(keys[2], ArrayKey::int_key(0));
    EXPECT_TRUE(ctx.array_keys(ArrayId{999}).empty());

    // Writing an entity into a struct through the context must also register the reference with
    // the heap, under the entity's number and its second id part.
    ctx.struct_set(vm.level(), vm.atoms().intern_atom("who"), Value::entity(EntId{5, 3}));
    EXPECT_TRUE(vm.heap().entity_ref_registered(5, 3));
    EXPECT_EQ(ctx.intern_func_ref("Main", "Go"), ctx.intern_func_ref("main", "go"));

    ServerCommandQueue queue;
    // The sequence counter is shared beyond this queue, so the test measures from its present
    // value and does not assume it starts at 0.
    std::uint64_t before = current_game_command_sequence();
    push_game_command(queue, false, 0, "cs 1");
    push_game_command(queue, true, 3, "print x");
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].sequence, before + 1);
    EXPECT_EQ(queue[1].sequence, before + 2);
    EXPECT_EQ(queue[1].slot, 3);
    EXPECT_TRUE(queue[1].one_client);

    std::vector<std::optional<std::string>> table = {"a", "b", std::nullopt, "d"};
    // The table is a flat list of rows with 2 columns; the third argument is the column and the
    // fourth the row, so the index is row * 2 + column. Column 1 of row 1 is index 3, "d"; column
    // 0 of row 1 is index 2, which has no text and reads as empty. Columns or rows outside the
    // table read as empty too.
    EXPECT_EQ(string_table_cell(table, 2, 1, 1), "d");
    EXPECT_EQ(string_table_cell(table, 2, 0, 1), "");
    EXPECT_EQ(string_table_cell(table, 2, 2, 0), "");
    EXPECT_EQ(string_table_cell(table, 2, -1, 0), "");
    EXPECT_EQ(string_table_cell(table, 2, 0, 5), "");
}

TEST(Reports, RepeatsFoldEveryTenSeconds) {
    Vm vm = create_vm();
    Atom file = vm.atoms().intern_atom("maps/mp/gametypes/tdm");
    Atom fn = vm.atoms().intern_atom("main");
    LocatedError e{VmError::bad_type("pair has unmatching types"), file, fn, 12};
    LogCapture log("interp_log.txt", "warn");
    auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // Reports at 0, 50, 100 ms and so on up to 24.95 s. Report 199 is at 9.95 s, which is 9 whole
    // seconds and stays silent; report 200 at 10 s prints and covers reports 1 to 200. The next
    // line comes at 20 s, and the 99 reports after it stay silent.
    for (int i = 0; i < 500; ++i) report_script_error(vm, e, true, t0 + std::chrono::milliseconds(50 * i));
    std::string text = log.text();
    std::string first =
        "gsc: script error, thread runs on, in maps/mp/gametypes/tdm::main:12: BadType(\"pair has unmatching types\")";
    auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (std::size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
        return n;
    };
    // The two repeat lines begin with the text of the first line, so searching for that text finds
    // three. The total counts the silent reports as well, while the kept copies end at 256.
    EXPECT_EQ(count(first), 3u);
    EXPECT_EQ(count(first + " (again 200 times in 10 s)"), 2u);
    EXPECT_EQ(vm.error_count(), 500u);
    EXPECT_EQ(vm.error_log().size(), 256u);
    // The run-on flag is part of the key, so the same error with the thread aborted is new and is
    // printed at once, although its time lies before the last report of the other key.
    report_script_error(vm, e, false, t0);
    EXPECT_NE(log.text().find("gsc: thread aborted in maps/mp/gametypes/tdm::main:12"), std::string::npos);
    EXPECT_EQ(VmTesting::error_repeats(vm).size(), 2u);
}

// Reports variations of one error at one moment, so no repeat line can come due and a new log line
// means a new key. The cases share a Vm and build on the reports before them.
TEST(Reports, RepeatKeyIsKindPlaceAndRunOnFlag) {
    Vm vm = create_vm();
    const Atom tdm = vm.atoms().intern_atom("maps/mp/gametypes/tdm");
    const Atom dm = vm.atoms().intern_atom("maps/mp/gametypes/dm");
    const Atom main_fn = vm.atoms().intern_atom("main");
    const Atom other_fn = vm.atoms().intern_atom("onspawn");
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    LogCapture log("interp_repeats_log.txt", "warn");
    const auto lines = [&] {
        const std::string text = log.text();
        std::size_t n = 0;
        for (std::size_t p = text.find("gsc: "); p != std::string::npos; p = text.find("gsc: ", p + 1)) ++n;
        return n;
    };
    report_script_error(vm, {VmError::bad_type("pair has unmatching types"), tdm, main_fn, 12}, true, t0);
    ASSERT_EQ(lines(), 1u);
    struct Case {
        const char* what;
        LocatedError error;
        bool runs_on;
        bool new_line;
    };
    const Case cases[] = {
        {"same error", {VmError::bad_type("pair has unmatching types"), tdm, main_fn, 12}, true, false},
        {"same kind and place, other text", {VmError::bad_type("not an array"), tdm, main_fn, 12}, true, false},
        {"other line", {VmError::bad_type("pair has unmatching types"), tdm, main_fn, 13}, true, true},
        {"other function", {VmError::bad_type("pair has unmatching types"), tdm, other_fn, 12}, true, true},
        {"other file", {VmError::bad_type("pair has unmatching types"), dm, main_fn, 12}, true, true},
        {"other kind", {VmError::custom("pair has unmatching types"), tdm, main_fn, 12}, true, true},
        {"aborted instead of running on", {VmError::bad_type("pair has unmatching types"), tdm, main_fn, 12}, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = lines();
        report_script_error(vm, c.error, c.runs_on, t0);
        // The message text is not part of the key: "not an array" at the same place counts as a
        // repeat, while the same text under another error kind does not.
        EXPECT_EQ(lines(), before + (c.new_line ? 1u : 0u));
    }
    // The first report plus the five cases that print make 6 keys; the two repeats add none, yet
    // they do count toward the 8 errors.
    EXPECT_EQ(VmTesting::error_repeats(vm).size(), 6u);
    EXPECT_EQ(vm.error_count(), 8u);
}

TEST(Reports, RepeatLineNeedsMoreThanNineWholeSeconds) {
    Vm vm = create_vm();
    const LocatedError e{VmError::bad_type("pair has unmatching types"), vm.atoms().intern_atom("maps/mp/gametypes/tdm"),
                         vm.atoms().intern_atom("main"), 12};
    const std::string first =
        "gsc: script error, thread runs on, in maps/mp/gametypes/tdm::main:12: BadType(\"pair has unmatching types\")";
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    using std::chrono::milliseconds;
    LogCapture log("interp_repeats_log.txt", "warn");
    const auto count = [&](const std::string& needle) {
        const std::string text = log.text();
        std::size_t n = 0;
        for (std::size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
        return n;
    };
    // The stored message is the first one's, whatever text a later
    // occurrence of the same key carries.
    report_script_error(vm, e, true, t0);
    LocatedError later = e;
    later.error = VmError::bad_type("not an array");
    // 9999 ms is 9 whole seconds, not more than 9, so this report is counted but not printed. The
    // one at 10000 ms prints and includes it, hence 2 times in 10 s.
    report_script_error(vm, later, true, t0 + milliseconds(9999));
    EXPECT_EQ(count("gsc: "), 1u);
    report_script_error(vm, later, true, t0 + milliseconds(10000));
    EXPECT_EQ(count(first + " (again 2 times in 10 s)"), 1u);
    // Counted and timed from that line on.
    report_script_error(vm, e, true, t0 + milliseconds(22500));
    EXPECT_EQ(count(first + " (again 1 times in 12 s)"), 1u);
    EXPECT_EQ(count("gsc: "), 3u);
    EXPECT_EQ(count("not an array"), 0u);
}

TEST(Reports, RepeatTableEmptiesPastItsCapAndCountSaturates) {
    Vm vm = create_vm();
    const Atom file = vm.atoms().intern_atom("maps/mp/gametypes/tdm");
    const Atom fn = vm.atoms().intern_atom("main");
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    LogCapture log("interp_repeats_log.txt", "warn");
    const auto at_line = [&](std::uint32_t line) {
        return LocatedError{VmError::bad_type("pair has unmatching types"), file, fn, line};
    };
    // Fills the table with 4096 keys that differ in their line number. Reporting a known key while
    // it is full leaves it as it is; only a new key empties it, after which that key stands alone
    // in it.
    for (std::uint32_t line = 1; line <= 4096; ++line) report_script_error(vm, at_line(line), true, t0);
    EXPECT_EQ(VmTesting::error_repeats(vm).size(), 4096u);
    report_script_error(vm, at_line(1), true, t0);
    EXPECT_EQ(VmTesting::error_repeats(vm).size(), 4096u);
    // A new key with more than 4,095 held empties the table first.
    report_script_error(vm, at_line(4097), true, t0);
    EXPECT_EQ(VmTesting::error_repeats(vm).size(), 1u);
    // So line 1 is new again and gets a first-time line.
    report_script_error(vm, at_line(1), true, t0);
    EXPECT_EQ(VmTesting::error_repeats(vm).size(), 2u);
    const std::string text = log.text();
    const std::string line_one = "tdm::main:1: BadType";
    std::size_t n = 0;
    for (std::size_t p = text.find(line_one); p != std::string::npos; p = text.find(line_one, p + 1)) ++n;
    EXPECT_EQ(n, 2u);

    // Starts one below the largest 32-bit value: the first report reaches it and the second leaves
    // it there, where a plain increment would wrap to 0.
    VmTesting::error_count(vm) = 4294967294u;
    report_script_error(vm, at_line(1), true, t0);
    EXPECT_EQ(vm.error_count(), 4294967295u);
    report_script_error(vm, at_line(1), true, t0);
    EXPECT_EQ(vm.error_count(), 4294967295u);
    EXPECT_EQ(vm.error_log().size(), 256u);
}

}  // namespace
}  // namespace brov::gsc::vm
