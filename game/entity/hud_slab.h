#pragma once
// The slab of script HUD elements: 1024 slots, each free or holding one
// element, with a generation per slot. An element is named by (1024 + slot,
// the slot's generation); freeing a slot adds 1 to its generation (wrapping),
// so a handle taken before the free never resolves again, also after the slot
// is reused. Slots are reused lowest first and at once: there is no reuse
// queue and no delay, unlike ordinary entity numbers.
//
// Lookups and releases never fail: a number outside 1024 to 2047, a stale
// generation or a free slot names nothing, and releasing it does nothing.
// Main thread only, with the rest of the host's entity records.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/internal_error.h"
#include "game/entity/fields.h"
#include "gsc/heap.h"
#include "gsc/value.h"
#include "world/entity_numbers.h"

namespace brov::game::entity {

inline constexpr std::uint32_t HUD_SLOT_COUNT = 1024;
// The number of HUD slot 0; slot i is number HUD_FIRST_NUMBER + i.
inline constexpr std::uint32_t HUD_FIRST_NUMBER = 1024;
// `clientOwner` of an element every client sees. It names no client rather
// than no entity, so it stays apart from `world::ENTITY_NUM_NONE`, which an
// element attached to no entity holds in `targetEntNum`.
inline constexpr std::uint32_t HUD_EVERY_CLIENT = 1023;

// The allowed names of the HUD fields that take one of a fixed list; a
// name's position is the value the field holds.
inline constexpr std::array<std::string_view, 3> HUD_FONT_NAMES = {"default", "bigfixed", "smallfixed"};
inline constexpr std::array<std::string_view, 6> HUD_FONT_NAMES_COD4 = {"default",   "bigfixed", "smallfixed",
                                                                          "objective", "big",      "small"};
inline constexpr std::array<std::string_view, 3> HUD_ALIGNX_NAMES = {"left", "center", "right"};
inline constexpr std::array<std::string_view, 3> HUD_ALIGNY_NAMES = {"top", "middle", "bottom"};
inline constexpr std::array<std::string_view, 8> HUD_HORZALIGN_NAMES = {
    "subleft", "left", "center", "right", "fullscreen", "noscale", "alignto640", "center_safearea"};
inline constexpr std::array<std::string_view, 8> HUD_VERTALIGN_NAMES = {
    "subtop", "top", "middle", "bottom", "fullscreen", "noscale", "alignto480", "center_safearea"};

// The engine part of an element: written by the HUD builtins, read by the
// snapshot writers. Times are level milliseconds, lengths milliseconds.
struct HudFields {
    // 1 text, 2 value, 3 material, 4 timer, 5 timer up, 6 tenths timer,
    // 7 tenths timer up, 8 clock, 9 clock up, 13 waypoint, 14 player name.
    std::uint32_t type = 1;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t materialIndex = 0;
    std::int32_t time = 0;
    std::int32_t duration = 0;
    float texcoordS = 0.0f;
    float texcoordT = 0.0f;
    float value = 0.0f;
    // Localized string index, 1-based; 0 none.
    std::int32_t text = 0;
    std::uint32_t clientOwner = HUD_EVERY_CLIENT;
    // 0 every side, 1 axis, 2 allies, 3 spectator.
    std::uint32_t teamOwner = 0;
    std::uint32_t fromColor = 0;
    std::int32_t fadeStartTime = 0;
    std::int32_t fadeTime = 0;
    std::int32_t scaleStartTime = 0;
    std::int32_t scaleTime = 0;
    std::int32_t fromWidth = 0;
    std::int32_t fromHeight = 0;
    std::int32_t moveStartTime = 0;
    std::int32_t moveTime = 0;
    std::int32_t fromX = 0;
    std::int32_t fromY = 0;
    std::uint32_t targetEntNum = world::ENTITY_NUM_NONE;
    // CoD4 waypoints: the material shown off screen; 0 none.
    std::uint32_t offscreenMaterialIdx = 0;
    // A CoD4 letter-by-letter pulse: its start, the time per letter, when
    // the decay starts and how long it takes, and the sound it plays.
    std::int32_t fxBirthTime = 0;
    std::int32_t fxLetterTime = 0;
    std::int32_t fxDecayStartTime = 0;
    std::int32_t fxDecayDuration = 0;
    std::uint32_t soundID = 0;
};

// One live element: its script field cells (numbered by the game's HUD field
// map), the heap struct of its other script fields and its engine part.
struct HudElem {
    std::vector<gsc::Value> cells;
    gsc::StructId script_struct;
    HudFields fields;
};

class HudSlab {
public:
    // The element named by (number, generation), or null.
    const HudElem* get(std::uint32_t number, std::uint32_t generation) const;
    HudElem* get(std::uint32_t number, std::uint32_t generation);

    // Frees the slot and adds 1 to its generation; nothing for a handle that
    // names nothing.
    void release(std::uint32_t number, std::uint32_t generation);

    // The handles of the live elements, lowest slot first.
    std::vector<gsc::EntId> live_handles() const;
    // Calls `f(slot, element)` for each live element, lowest slot first,
    // without visiting the free slots.
    template <typename F>
    void for_each_live(F&& f) const {
        for (std::uint32_t word = 0; word < live_.size(); ++word) {
            for (std::uint64_t bits = live_[word]; bits != 0; bits &= bits - 1) {
                const std::uint32_t slot = word * 64 + static_cast<std::uint32_t>(std::countr_zero(bits));
                f(slot, *slots_[slot]);
            }
        }
    }

    // The lowest live slot from `from` on; HUD_SLOT_COUNT when there is
    // none (also for `from` at or past it). Read from the live bitmap a word
    // of 64 slots at a time, so a walk of the slab passes over the free
    // slots without looking at them.
    std::uint32_t next_live_slot(std::uint32_t from) const {
        if (from >= HUD_SLOT_COUNT) return HUD_SLOT_COUNT;
        std::size_t w = from / 64;
        std::uint64_t word = live_[w] & (~std::uint64_t{0} << (from % 64));
        while (word == 0) {
            if (++w == live_.size()) return HUD_SLOT_COUNT;
            word = live_[w];
        }
        return static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
    }

    // The current generation of `slot` (below 1024, else an internal error).
    std::uint32_t generation(std::uint32_t slot) const { return at(generations_, slot); }

    // The lowest free slot, or none when all are live.
    std::optional<std::uint32_t> first_free_slot() const;
    // Stores `elem` in a free slot and returns its handle; the generation
    // stays. A slot out of range or live is an internal error.
    gsc::EntId place(std::uint32_t slot, HudElem elem);

private:
    const std::optional<HudElem>* slot_of(std::uint32_t number, std::uint32_t generation) const;

    std::array<std::optional<HudElem>, HUD_SLOT_COUNT> slots_{};
    std::array<std::uint32_t, HUD_SLOT_COUNT> generations_{};
    // One bit per slot, set while the slot holds an element.
    std::array<std::uint64_t, HUD_SLOT_COUNT / 64> live_{};
};

// What a new element takes from the game's rules.
struct NewHudElemRules {
    // The game's HUD lookup, through which the default cells are found.
    FieldLookup hud_field_lookup = nullptr;
    // The float in `fontscale`: 1.0 on CoD1, UO and CoD2, 0.0 on CoD4.
    float fontscale = 1.0f;
};

// A new element in the lowest free slot: a new heap struct, every cell
// Undefined but `fontscale` (the rules' float), `color` (the integer -1:
// white, fully opaque) and `archived` (the integer 1), and the engine
// defaults. "out of hudelems" when all slots are live; nothing changes then.
// A lookup without a cell for those three names is an internal error.
Result<gsc::EntId> alloc_hud_elem(HudSlab& slab, gsc::Heap& heap, const FieldNameMaps& maps,
                                  const NewHudElemRules& rules);
// Gives a live element back the cells and engine fields of a new one; its
// owners (client and team) and its heap struct stay.
void reset_hud_elem(HudElem& elem, const FieldNameMaps& maps, const NewHudElemRules& rules);

// On a client's disconnect: releases every live element whose `clientOwner`
// is `client`. Elements every client sees, and those of other clients, stay.
void release_client_hud_elems(HudSlab& slab, std::uint32_t client);

}  // namespace brov::game::entity
