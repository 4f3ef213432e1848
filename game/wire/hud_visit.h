#pragma once
// The walk that chooses the HUD elements a client sees, shared by the
// writers that gather them into lists and those that write their records
// straight where they are kept.

#include <cstddef>
#include <cstdint>

#include "game/entity/hud_slab.h"
#include "game/wire/hud_records.h"

namespace brov::game::wire {

// Calls `visit(archived, elem)` for each element of `slab` that client
// `client` of team `team` sees, in slot order, at most `HUD_RECORDS_PER_ARRAY` times for
// either array; `in_archive(elem)` tells whether an element is filed in the
// archived array. With `skip_untyped` an element of type 0 is passed over
// before it is counted.
template <typename InArchive, typename Visit>
void for_each_visible_hud_elem(const entity::HudSlab& slab, std::uint32_t client, std::uint32_t team,
                               bool skip_untyped, InArchive&& in_archive, Visit&& visit) {
    std::size_t archived_count = 0;
    std::size_t current_count = 0;
    slab.for_each_live([&](std::uint32_t, const entity::HudElem& elem) {
        const entity::HudFields& f = elem.fields;
        if (skip_untyped && f.type == 0) return;
        if (f.teamOwner != 0 && f.teamOwner != team) return;
        if (f.clientOwner != entity::HUD_EVERY_CLIENT && f.clientOwner != client) return;
        const bool archived = in_archive(elem);
        std::size_t& count = archived ? archived_count : current_count;
        if (count >= HUD_RECORDS_PER_ARRAY) return;
        ++count;
        visit(archived, elem);
    });
}

}  // namespace brov::game::wire
