#pragma once
// The walk over one slab of the entity table that finds the slots carrying
// script state, for the console's dump of script variables: a live slot
// counts when the heap's referenced-entity set holds its (number,
// generation), or when its script struct has a field whose atom number is
// below a bound. Free slots are skipped. First-slab slots are named by their
// index, HUD slots by 1024 + index.
//
// The walk borrows the table and the heap; neither may change while it is in
// use.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "game/entity/table.h"
#include "gsc/heap.h"
#include "gsc/value.h"

namespace brov::game::host {

struct ScriptBearingSlot {
    std::uint32_t number = 0;
    std::uint32_t generation = 0;
    gsc::StructId script_struct;
    friend bool operator==(const ScriptBearingSlot&, const ScriptBearingSlot&) = default;
};

class ScriptBearingSlots {
public:
    ScriptBearingSlots(const entity::EntityTable& table, const gsc::Heap& heap, std::uint32_t atom_bound,
                       entity::Slab slab)
        : table_(table), heap_(heap), atom_bound_(atom_bound), slab_(slab) {}

    // The next slot in ascending order, or none at the end.
    std::optional<ScriptBearingSlot> next();
    // Skips up to `n` slots and answers how many there were.
    std::size_t advance_by(std::size_t n);
    // Skips `n` slots and takes the one after: `nth(0)` is `next()`.
    std::optional<ScriptBearingSlot> nth(std::size_t n);

private:
    bool bears_script(std::uint32_t number, std::uint32_t generation, gsc::StructId s) const;

    const entity::EntityTable& table_;
    const gsc::Heap& heap_;
    std::uint32_t atom_bound_;
    entity::Slab slab_;
    std::uint32_t slot_ = 0;
};

inline ScriptBearingSlots script_bearing_slots(const entity::EntityTable& table, const gsc::Heap& heap,
                                               std::uint32_t atom_bound, entity::Slab slab) {
    return ScriptBearingSlots(table, heap, atom_bound, slab);
}

}  // namespace brov::game::host
