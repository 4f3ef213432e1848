/*
 * Walks one slab of the entity table slot by slot and yields the live slots that carry script
 * state. `next` does the work, and skipping is repeated stepping, so the methods share one
 * position and can be mixed.
 */
#include "game/host/script_slots.h"

#include <algorithm>

namespace brov::game::host {

// A reference counts only with the matching generation. Otherwise one field below the bound is
// enough: with a bound of 10, atom 9 counts and atom 10 does not.
bool ScriptBearingSlots::bears_script(std::uint32_t number, std::uint32_t generation, gsc::StructId s) const {
    if (heap_.entity_ref_registered(number, generation)) return true;
    if (s.id >= heap_.structs.size()) return false;
    const gsc::StructTable& fields = heap_.structs[s.id];
    return std::any_of(fields.begin(), fields.end(), [this](const auto& f) { return f.first.id < atom_bound_; });
}

std::optional<ScriptBearingSlot> ScriptBearingSlots::next() {
    while (slot_ < entity::SLAB_SIZE) {
        // Moves on before the test, so a yielded slot is not seen again.
        const std::uint32_t slot = slot_++;
        std::optional<ScriptBearingSlot> found;
        if (slab_ == entity::Slab::Hud) {
            const std::uint32_t number = entity::FIRST_HUD + slot;
            const std::uint32_t generation = table_.hud_generation(slot);
            if (const entity::HudElem* h = table_.hud_elem(number, generation)) {
                found = ScriptBearingSlot{number, generation, h->script_struct};
            }
        } else {
            const std::uint32_t generation = table_.generation(slot);
            if (const entity::GameEntity* e = table_.get(slot, generation)) {
                found = ScriptBearingSlot{slot, generation, e->script_struct};
            }
        }
        if (found && bears_script(found->number, found->generation, found->script_struct)) return found;
    }
    return std::nullopt;
}

std::size_t ScriptBearingSlots::advance_by(std::size_t n) {
    std::size_t skipped = 0;
    while (skipped < n && next()) ++skipped;
    return skipped;
}

std::optional<ScriptBearingSlot> ScriptBearingSlots::nth(std::size_t n) {
    // Fewer than `n` skipped means the walk has ended.
    if (advance_by(n) < n) return std::nullopt;
    return next();
}

}  // namespace brov::game::host
