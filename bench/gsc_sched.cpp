// The scheduler: 10,000 threads in a waittill loop, notified once per frame
// (notify delivery plus the pass that resumes them), and 10,000 timed waits
// that fall due in one pass. Each iteration is one game frame; the time is
// microseconds per frame.
#include <benchmark/benchmark.h>

#include "gsc/vm/sched.h"
#include "gsc/vm/vm_testing.h"

namespace {

using namespace brov::gsc;

constexpr int THREADS = 10000;

void BM_NotifyFrame(benchmark::State& state) {
    brov::gsc::vm::Vm vm = brov::gsc::vm::create_vm();
    vm.settings().options.waittill_wake_in_wait_order = state.range(0) != 0;
    brov::gsc::vm::test::FakeHost host(vm);
    const Atom event = vm.atoms().intern_exact("tick");
    // for (;;) level waittill("tick", x);
    brov::gsc::vm::test::Assembler a(vm, "bench", "waiter", 1, 0);
    a.op(OpKind::LoadLevel).push(Value::string(event)).op(Op::wait_till({0})).jump(OpKind::Jump, 0);
    a.install(vm);
    FuncRef f = vm.intern_func_ref("bench", "waiter");
    for (int i = 0; i < THREADS; ++i) vm.start_thread(host, f.file, f.name, Receiver::none(), {});
    std::uint32_t time = 0;
    const Value arg = Value::integer(1);
    for (auto _ : state) {
        vm.flush_notifies(Receiver::structure(vm.level()), event, std::span<const Value>(&arg, 1));
        time += 50;
        brov::gsc::vm::ErrorList errors = vm.run_frame(host, time);
        benchmark::DoNotOptimize(errors);
    }
}
BENCHMARK(BM_NotifyFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TimedWaitFrame(benchmark::State& state) {
    brov::gsc::vm::Vm vm = brov::gsc::vm::create_vm();
    brov::gsc::vm::test::FakeHost host(vm);
    // for (;;) wait 0.05;
    brov::gsc::vm::test::Assembler a(vm, "bench", "sleeper", 0, 0);
    a.push(Value::number(0.05f)).op(OpKind::Wait).jump(OpKind::Jump, 0);
    a.install(vm);
    FuncRef f = vm.intern_func_ref("bench", "sleeper");
    for (int i = 0; i < THREADS; ++i) vm.start_thread(host, f.file, f.name, Receiver::none(), {});
    std::uint32_t time = 0;
    for (auto _ : state) {
        time = (time + 50) & brov::gsc::vm::SCRIPT_TIME_MASK;
        brov::gsc::vm::ErrorList errors = vm.run_frame(host, time + 1);
        benchmark::DoNotOptimize(errors);
    }
}
BENCHMARK(BM_TimedWaitFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
