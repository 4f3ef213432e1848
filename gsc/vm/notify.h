#pragma once
// Notifies, waits and endons between script threads.
//
// A notify names a receiver (an entity or a struct), an event (compared by
// canonical atom, so "Go" and "go" are one event) and arguments. Delivery
// (`Vm::deliver_notify`) first ends, or with `endon_unwinds_to_caller`
// unwinds, the threads holding an endon for that receiver and event, then
// wakes the threads waiting for it (`waittill`, or `waittillmatch` when the
// leading arguments equal its values) and binds the arguments to their
// locals. A notifying thread is never ended by its own notify and keeps its
// registration. Woken threads run in a later step of the pass, newest serial
// first: on the CoD1 family by thread id, on CoD2 and CoD4 the thread that
// began waiting last first.
//
// The registrations live in `endon_map` and `waittill_map` (gsc/vm/vm.h); they
// may hold stale ids, which delivery skips, and are rebuilt from the threads
// once `wait_registrations` passes max(`wait_rebuild_mark`, 4096).
//
// The members defined here: `Vm::deliver_notify`, `Vm::flush_notifies`,
// `Vm::flush_notifies_clients`, `Vm::register_wait`,
// `Vm::count_wait_registration`, `Vm::rebuild_wait_maps`, and the six wait,
// notify and endon instructions (`Vm::exec_wait_op`). No notify raises a
// script error; the instructions raise BadType or Custom with the texts
// below.

#include <cstdint>

namespace brov::gsc::vm {

// The maps are rebuilt when the registrations exceed max(mark, this).
inline constexpr std::uint64_t WAIT_REBUILD_MIN = 4096;

// A wait of this many seconds or more is refused: "wait of {} seconds is too
// long".
inline constexpr float MAX_WAIT_SECONDS = 16777.0f;

}  // namespace brov::gsc::vm
