// Entry points that the scheduler of script threads defines. Until it lands
// they refuse to run: no path of the interpreter's own tests reaches them.

#include "common/internal_error.h"
#include "gsc/bytecode.h"
#include "gsc/vm/vm.h"

namespace brov::gsc {

std::uint32_t Vm::spawn_thread(ScriptHost&, Atom, Atom, Receiver, std::vector<Value>, ErrorList&) {
    internal_error("threaded calls need the thread scheduler");
}

bool Vm::spawn_call(ScriptHost&, const CompiledFunction&, std::uint32_t, CallQueue&, CallQueue&, NotifyQueue&,
                    ErrorList&) {
    internal_error("queued script calls need the thread scheduler");
}

void Vm::deliver_notify(bool, std::uint32_t, Receiver, Atom, std::span<const Value>) {
    internal_error("notifies need the thread scheduler");
}

void Vm::count_wait_registration() { internal_error("wait registrations need the thread scheduler"); }

std::optional<ExecOutcome> Vm::exec_wait_op(ScriptHost&, Frame&, const Op&, std::size_t, bool, std::uint32_t) {
    internal_error("waits, notifies and endons need the thread scheduler");
}

}  // namespace brov::gsc
