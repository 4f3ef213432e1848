// The interpreter on hand-built code: a counted loop over a 1,000-element
// array (fused and plain), script calls and builtin calls.
#include <benchmark/benchmark.h>

#include "gsc/vm/vm_testing.h"

namespace {

using namespace brov::gsc;

// for (i = 0; i < a.size; i++) sum += a[i]; return sum;  (locals: a, i, sum)
brov::gsc::vm::FunctionRecord sum_loop(brov::gsc::vm::Vm& vm, bool fused) {
    // Three locals, of which the first is the parameter: slot 0 holds the array, slot 1 the index
    // and slot 2 the sum.
    brov::gsc::vm::test::Assembler a(vm, "bench", fused ? "sum_fused" : "sum_plain", 3, 1);
    a.push(Value::integer(0)).slot(OpKind::StoreLocal, 1).push(Value::integer(0)).slot(OpKind::StoreLocal, 2);
    // The target 0 is a placeholder, since the test's position is not known until the body has
    // been emitted. Four instructions precede this one, so it sits at index 4, the index patched
    // below.
    a.jump(OpKind::Jump, 0);  // 4: to the test
    std::uint32_t body = a.at();
    // The old sum is pushed first and stays under the array and index while LoadIndex replaces
    // those two with the element, which leaves sum and element for Add.
    a.slot(OpKind::LoadLocal, 2).slot(OpKind::LoadLocal, 0).slot(OpKind::LoadLocal, 1).op(OpKind::LoadIndex);
    a.op(OpKind::Add).slot(OpKind::StoreLocal, 2);
    a.slot(OpKind::LoadLocal, 1).push(Value::integer(1)).op(OpKind::Add).slot(OpKind::StoreLocal, 1);
    std::uint32_t test = a.at();
    a.patch(4, test);
    a.slot(OpKind::LoadLocal, 1).slot(OpKind::LoadLocal, 0).field(OpKind::LoadField, vm.size_atom());
    // The test starts at 15 and takes six instructions, 15 to 20, so test + 6 is 21, the load of
    // the sum that leaves the loop. Otherwise the jump at 20 goes back to the body at 5.
    a.op(OpKind::Lt).jump(OpKind::JumpIfFalse, test + 6).jump(OpKind::Jump, body);
    a.slot(OpKind::LoadLocal, 2).op(OpKind::Return);
    return a.install(vm, fused);
}

void BM_CountedLoop(benchmark::State& state) {
    bool fused = state.range(0) != 0;
    brov::gsc::vm::Vm vm = brov::gsc::vm::create_vm();
    brov::gsc::vm::test::FakeHost host(vm);
    ArrayId arr = heap_alloc_object(vm.heap(), ArrayRecord{});
    // Keys 0 to 999 each hold their own number, so a full run sums to 499,500. The loop only reads
    // the array, so it can serve every iteration.
    for (int i = 0; i < 1000; ++i) vm.heap().array_set(arr, ArrayKey::int_key(i), Value::integer(i));
    brov::gsc::vm::FunctionRecord fn = sum_loop(vm, fused);
    std::uint64_t instructions = 0;
    for (auto _ : state) {
        auto r = brov::gsc::vm::test::run_function(vm, host, fn, {Value::array(arr)});
        // The instruction count is what the run took from its budget, so the 1,000,000 here has to
        // equal the budget that run_function starts with.
        instructions += 1000000 - r.budget;
        benchmark::DoNotOptimize(r.outcome);
    }
    state.counters["instructions/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CountedLoop)->Arg(0)->Arg(1);

// A loop of n calls of a function that returns its argument.
void BM_Calls(benchmark::State& state) {
    bool builtin = state.range(0) != 0;
    brov::gsc::vm::Vm vm = brov::gsc::vm::create_vm();
    brov::gsc::vm::test::FakeHost host(vm);
    // Reads args[0] without a check, which holds because the call below passes one argument.
    host.define("id", [](brov::gsc::vm::ScriptCtx&, Receiver, std::span<const Value> args) -> VmResult<Value> { return args[0]; });
    brov::gsc::vm::test::Assembler id(vm, "bench", "id", 1, 1);
    id.slot(OpKind::LoadLocal, 0).op(OpKind::Return);
    id.install(vm);
    brov::gsc::vm::test::Assembler a(vm, "bench", "caller", 1, 1);
    // 0 LoadLocal 0; 1 call; 2 Pop; 3 LoadLocal 0; 4 Const -1; 5 Add; 6 StoreLocal 0; 7 LoadLocal 0;
    // 8 Const 0; 9 Gt; 10 JumpIfTrue 0; 11 ReturnUndef
    a.slot(OpKind::LoadLocal, 0);
    // Both kinds of "id" exist in either mode, so the two runs differ only in this one call
    // instruction.
    if (builtin) {
        a.op(Op::call_builtin(vm.atoms().intern_atom("id"), 1, false));
    } else {
        a.op(Op::call(FuncRef{id.raw().file, id.raw().name}, 1, false, false));
    }
    // Pop drops the call's result, so the stack does not grow from turn to turn; the counter then
    // goes down by adding -1.
    a.op(OpKind::Pop).slot(OpKind::LoadLocal, 0).push(Value::integer(-1)).op(OpKind::Add).slot(OpKind::StoreLocal, 0);
    // The test comes after the call, so a count of n gives n calls only when n is at least 1. With
    // 1, the single call leaves 0, the test fails and the function returns.
    a.slot(OpKind::LoadLocal, 0).push(Value::integer(0)).op(OpKind::Gt).jump(OpKind::JumpIfTrue, 0);
    a.op(OpKind::ReturnUndef);
    brov::gsc::vm::FunctionRecord fn = a.install(vm);
    const int n = 1000;
    std::int64_t calls = 0;
    for (auto _ : state) {
        auto r = brov::gsc::vm::test::run_function(vm, host, fn, {Value::integer(n)});
        benchmark::DoNotOptimize(r.outcome);
        calls += n;
    }
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}
// 0 measures the script function and 1 the builtin.
BENCHMARK(BM_Calls)->Arg(0)->Arg(1);

}  // namespace
