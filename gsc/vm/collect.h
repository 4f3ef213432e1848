#pragma once
// The collector: a stop-the-world mark and sweep of one VM, run between
// scheduler passes when no script thread executes.
//
// `Vm::collect` (declared with the VM) gathers the roots: the `level`, `game`
// and `anim` objects, a pending nested result, every thread's endons, waits
// and frames, and what the host holds (`ScriptHost::gc_roots`). It then
// marks and sweeps the heap (`Heap::collect`), drops the stored entity
// references the host no longer calls alive, and sweeps the temporary atoms.
// `Vm::collection_due` is the trigger the frame step tests after each pass.

#include <cstdint>

#include "gsc/vm/host.h"
#include "gsc/vm/vm.h"

namespace brov::gsc::vm {

// A collection is due when the heap allocated at least
// max(COLLECT_MIN_ALLOCS, live objects) objects since the last one, or the
// atom table made at least max(COLLECT_MIN_TEMP_BYTES, live temporary bytes)
// bytes of temporary text since the last sweep.
inline constexpr std::uint64_t COLLECT_MIN_ALLOCS = 16384;
inline constexpr std::uint64_t COLLECT_MIN_TEMP_BYTES = 1048576;

}  // namespace brov::gsc::vm
