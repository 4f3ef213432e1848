/*
 * Decides when a collection is due and runs one over the VM. `collect` gathers root values and
 * atom marks from the VM, its threads and the host, and the heap then takes both to mark what
 * lives. The atom sweep comes last because it relies on the finished mark table.
 */
#include "gsc/vm/collect.h"

#include <algorithm>
#include <vector>

namespace brov::gsc::vm {

bool Vm::collection_due() const {
    // With 100000 live objects this needs 100000 new ones; with 500 it still needs 16384.
    return heap_.allocs_since_collect >= std::max(COLLECT_MIN_ALLOCS, heap_.live_objects) ||
           atoms_.temp_bytes_since_sweep() >= std::max(COLLECT_MIN_TEMP_BYTES, atoms_.live_temp_bytes());
}

void Vm::collect(ScriptHost& host) {
    std::vector<Value> roots{Value::structure(level_), Value::array(game_), Value::structure(anim_)};
    if (nested_result_) roots.push_back(*nested_result_);

    std::vector<std::uint8_t> atom_marks(atoms_.slot_count(), 0);
    auto mark_atom = [&](Atom a) {
        if (a.id < atom_marks.size()) atom_marks[a.id] = 1;
    };
    auto add_receiver = [&](const Receiver& r) {
        if (r.is_struct()) roots.push_back(r.as_root());
    };

    for (const ScriptThread& t : threads_) {
        for (const EndOnEntry& e : t.endons) {
            mark_atom(e.event);
            add_receiver(e.receiver);
        }
        if (const auto* w = std::get_if<ThreadState::WaitingNotify>(&t.state.v)) {
            mark_atom(w->event);
            add_receiver(w->receiver);
            roots.insert(roots.end(), w->match_values.begin(), w->match_values.end());
        }
        for (const Frame& f : t.frames) {
            roots.insert(roots.end(), f.locals.begin(), f.locals.end());
            // Slots from `sp` upwards are stale, and rooting them would keep dead objects.
            const std::size_t live = std::min<std::size_t>(f.sp, f.stack.size());
            roots.insert(roots.end(), f.stack.begin(), f.stack.begin() + static_cast<std::ptrdiff_t>(live));
            add_receiver(f.receiver);
        }
    }

    host.gc_roots(roots);
    heap_.collect(roots, atom_marks);

    heap_.keep_entity_refs_if(
        [&host](std::uint32_t number, std::uint32_t generation) { return host.entity_alive(number, generation); });

    atoms_.sweep(atom_marks);
}

}  // namespace brov::gsc::vm
