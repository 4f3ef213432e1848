/*
 * Stores HUD elements in a fixed set of numbered slots and hands out handles made of a number and
 * a generation. A new element is given its script struct and default cells before it is placed in
 * the lowest free slot. Releasing it raises the slot's generation, so older handles stop
 * resolving.
 */
#include "game/entity/hud_slab.h"

#include <utility>

#include "base/internal_error.h"

namespace brov::game::entity {

namespace {

// The cell a default is stored in; the tables always give these names a cell.
std::uint32_t default_cell(const FieldNameMaps& maps, FieldLookup lookup, std::string_view name) {
    FieldInfo info = lookup(maps, name);
    // Checked because the index is used to write a cell, and a name that isn't found has no usable
    // index.
    if (!is_cell_kind(info.kind)) internal_error("a HUD field table without a default field");
    return info.index;
}

}  // namespace

// Returns non-null only for an occupied slot whose generation matches. The lower bound is tested
// first so that the subtraction can't wrap.
const std::optional<HudElem>* HudSlab::slot_of(std::uint32_t number, std::uint32_t generation) const {
    if (number < HUD_FIRST_NUMBER || number - HUD_FIRST_NUMBER >= HUD_SLOT_COUNT) return nullptr;
    std::uint32_t slot = number - HUD_FIRST_NUMBER;
    if (at(generations_, slot) != generation) return nullptr;
    const std::optional<HudElem>& held = at(slots_, slot);
    return held ? &held : nullptr;
}

const HudElem* HudSlab::get(std::uint32_t number, std::uint32_t generation) const {
    const std::optional<HudElem>* held = slot_of(number, generation);
    return held ? &**held : nullptr;
}

HudElem* HudSlab::get(std::uint32_t number, std::uint32_t generation) {
    return const_cast<HudElem*>(std::as_const(*this).get(number, generation));
}

// A stale or repeated release does nothing, so it can't free a later element in the same slot.
void HudSlab::release(std::uint32_t number, std::uint32_t generation) {
    if (!slot_of(number, generation)) return;
    std::uint32_t slot = number - HUD_FIRST_NUMBER;
    at(slots_, slot).reset();
    ++at(generations_, slot);
    // live_ mirrors which slots are filled, one bit per slot in 64-bit words; place sets the same
    // bit.
    live_[slot / 64] &= ~(std::uint64_t{1} << (slot % 64));
}

std::vector<gsc::EntId> HudSlab::live_handles() const {
    std::vector<gsc::EntId> handles;
    for (std::uint32_t slot = 0; slot < HUD_SLOT_COUNT; ++slot) {
        if (slots_[slot]) handles.push_back(gsc::EntId{HUD_FIRST_NUMBER + slot, generations_[slot]});
    }
    return handles;
}

std::optional<std::uint32_t> HudSlab::first_free_slot() const {
    for (std::uint32_t slot = 0; slot < HUD_SLOT_COUNT; ++slot) {
        if (!slots_[slot]) return slot;
    }
    return std::nullopt;
}

gsc::EntId HudSlab::place(std::uint32_t slot, HudElem elem) {
    std::optional<HudElem>& held = at(slots_, slot);
    if (held) internal_error("a HUD element placed in a live slot");
    held = std::move(elem);
    live_[slot / 64] |= std::uint64_t{1} << (slot % 64);
    return gsc::EntId{HUD_FIRST_NUMBER + slot, generations_[slot]};
}

Result<gsc::EntId> alloc_hud_elem(HudSlab& slab, gsc::Heap& heap, const FieldNameMaps& maps,
                                  const NewHudElemRules& rules) {
    std::optional<std::uint32_t> slot = slab.first_free_slot();
    // A full slab is an ordinary error, returned before a script struct is allocated.
    if (!slot) return Error("out of hudelems");
    if (!rules.hud_field_lookup) internal_error("a HUD element made without the game's HUD lookup");
    HudElem elem;
    elem.script_struct = heap.alloc_struct();
    reset_hud_elem(elem, maps, rules);
    return slab.place(*slot, std::move(elem));
}

// Rebuilds the cells and fields but keeps both owners and script_struct, so it also suits an
// element already in use.
void reset_hud_elem(HudElem& elem, const FieldNameMaps& maps, const NewHudElemRules& rules) {
    if (!rules.hud_field_lookup) internal_error("a HUD element made without the game's HUD lookup");
    elem.cells.assign(maps.hud_cell_count(), gsc::Value());
    at(elem.cells, default_cell(maps, rules.hud_field_lookup, "fontscale")) = gsc::Value::number(rules.fontscale);
    at(elem.cells, default_cell(maps, rules.hud_field_lookup, "color")) = gsc::Value::integer(-1);
    at(elem.cells, default_cell(maps, rules.hud_field_lookup, "archived")) = gsc::Value::integer(1);
    HudFields fresh;
    fresh.clientOwner = elem.fields.clientOwner;
    fresh.teamOwner = elem.fields.teamOwner;
    elem.fields = fresh;
}

void release_client_hud_elems(HudSlab& slab, std::uint32_t client) {
    // The handles are a separate list, so releasing during the loop is fine, and each is still
    // live when reached.
    for (gsc::EntId handle : slab.live_handles()) {
        if (slab.get(handle.number, handle.generation)->fields.clientOwner == client) {
            slab.release(handle.number, handle.generation);
        }
    }
}

}  // namespace brov::game::entity
