// Script bytecode from arbitrary bytes: six bytes decode one instruction. The
// verifier and the fusion pass must refuse or accept it cleanly, and what
// verifies runs on a small budget against a fake host; only a script error or
// an internal error may come out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/internal_error.h"
#include "gsc/bytecode.h"
#include "gsc/vm/interp.h"
#include "gsc/vm/vm_testing.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_gsc_verify {

namespace {

using namespace brov::gsc;

Op decode(const std::uint8_t* b, std::size_t count, FuncRef self, Atom field, Atom builtin) {
    Op op;
    op.kind = static_cast<OpKind>(b[0] % OP_KIND_COUNT);
    op.a = static_cast<std::uint16_t>(b[1] % 4);
    op.b = static_cast<std::uint16_t>((b[1] >> 2) % 4);
    op.c = static_cast<std::uint16_t>((b[1] >> 4) % 4);
    op.t = static_cast<std::uint32_t>(b[2] % (count + 1));
    op.t2 = static_cast<std::uint32_t>(b[3] % (count + 1));
    op.argc = static_cast<std::uint8_t>(b[4] % 4);
    op.has_recv = (b[5] & 1) != 0;
    op.threaded = (b[5] & 2) != 0;
    op.has_to = (b[5] & 4) != 0;
    op.extra = (b[5] & 8) != 0 ? 9 : 8;
    op.f = (b[5] & 16) != 0 ? field : Atom{0};
    op.g = field;
    if (op.kind == OpKind::CallBuiltin) op.f = builtin;
    op.func = self;
    if (op.kind == OpKind::WaitTill) op.binds = {op.a};
    return op;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto quiet = brov::set_internal_error_hook([](std::string_view, std::string_view) {});
    (void)quiet;
    brov::gsc::vm::Vm vm = brov::gsc::vm::create_vm();
    brov::gsc::vm::test::FakeHost host(vm);
    host.define("b", [](brov::gsc::vm::ScriptCtx&, Receiver, std::span<const Value> args) -> VmResult<Value> {
        return args.empty() ? Value() : args[0];
    });
    FuncRef self = vm.intern_func_ref("fuzz", "f");
    Atom field = vm.atoms().intern_atom("f");
    Atom builtin = vm.atoms().intern_atom("b");

    CompiledFunction fn;
    fn.file = self.file;
    fn.name = self.name;
    fn.local_count = 4;
    fn.param_count = 2;
    fn.constants = {Value::integer(1), Value::number(0.5f), Value::string(vm.atoms().intern_exact("ab")), Value()};
    std::size_t count = size / 6;
    for (std::size_t i = 0; i < count; ++i) {
        fn.code.push_back(decode(data + 6 * i, count, self, field, builtin));
        fn.lines.push_back(static_cast<std::uint32_t>(i));
    }
    auto verified = verify_and_record_depths(fn.code, vm.size_atom());
    if (!verified || fn.code.empty()) return 0;
    fn.fused = verified->fused;
    fn.depths = verified->depths;
    fn.max_depth = verified->max_depth;
    auto record = std::make_shared<const CompiledFunction>(std::move(fn));
    if (!vm.install("fuzz", {record})) return 0;
    vm.settings().options.errors_run_on = (size & 1) != 0;
    vm.settings().options.switch_key_mode = static_cast<vm::SwitchKeyMode>(size % 3);
    vm.settings().max_variables = vm.heap().slot_count + 64;
    try {
        (void)brov::gsc::vm::test::run_function(vm, host, record, {Value::integer(3), Value::array(vm.game())}, Receiver::none(), 300);
    } catch (const brov::InternalError&) {
        // The scheduler's entry points refuse until it lands.
    }
    return 0;
}

}  // namespace brov_fuzz_gsc_verify
