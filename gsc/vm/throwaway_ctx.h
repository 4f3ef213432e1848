#pragma once
// A script context for host code that runs outside any script thread.

#include "gsc/vm/ctx.h"
#include "gsc/vm/vm.h"

namespace brov::gsc::vm {

// A script context with queues of its own: what host code queues through it
// is dropped with it, never delivered. Over a VM it sees the VM's `level`
// and `game`; over a bare table and heap it sees neither.
struct ThrowawayCtx {
    explicit ThrowawayCtx(Vm& vm) : ctx(vm.atoms(), vm.heap(), notifies, calls, vm.level(), vm.game()) {}
    ThrowawayCtx(AtomTable& atoms, Heap& heap) : ctx(atoms, heap, notifies, calls, StructId{}, ArrayId{}) {}
    ThrowawayCtx(const ThrowawayCtx&) = delete;
    ThrowawayCtx& operator=(const ThrowawayCtx&) = delete;

    NotifyQueue notifies;
    CallQueue calls;
    ScriptCtx ctx;
};

}  // namespace brov::gsc::vm
