#pragma once
// A real script context over a fresh atom table and heap, as the entity
// table and the game host need it in tests and benchmarks.

#include "gsc/atom.h"
#include "gsc/heap.h"
#include "gsc/vm/ctx.h"

namespace brov::game::entity::testing {

struct ScriptFixture {
    gsc::AtomTable atoms;
    gsc::Heap heap;
    gsc::vm::NotifyQueue notifies;
    gsc::vm::CallQueue calls;
    gsc::vm::ScriptCtx ctx{atoms, heap, notifies, calls, gsc::StructId{}, gsc::ArrayId{}};
};

}  // namespace brov::game::entity::testing
