#include "game/cod2/entity_pass.h"

#include <algorithm>
#include <utility>

namespace brov::game::cod2 {

namespace {

using entity::EntityHandle;

// The live handle of number `e`: ordinary slots, the world, and HUD elements
// from 1024; none for a free slot.
std::optional<EntityHandle> live_handle_at(const entity::EntityTable& table, std::uint32_t e) {
    if (e >= entity::FIRST_HUD) {
        const EntityHandle h{e, table.hud_generation(e - entity::FIRST_HUD)};
        if (table.hud_elem(h.number, h.generation) == nullptr) return std::nullopt;
        return h;
    }
    return table.entity_handle_at(e);
}

// Where the walk goes on after the free number `free` (below 1024): the next
// number with a record, or the body queue's or the HUD slab's start, whichever
// comes first. Nothing runs at the free numbers between, so the table is read
// afresh at every free number the walk reaches: an entity spawned ahead of the
// cursor is met at its number.
std::uint32_t next_stop_after_free(const entity::EntityTable& table, std::uint32_t free) {
    const std::uint32_t end = free < COD2_FIRST_BODY_NUMBER ? COD2_FIRST_BODY_NUMBER : entity::FIRST_HUD;
    return std::min(table.next_used_number(free + 1), end);
}

// Where the walk goes on after the free HUD number `free`: the next live
// element's number, or the end of the pass. As with the first slab, nothing
// runs at the free slots between, so reading the live slots afresh at every
// free number the walk reaches meets an element placed ahead of the cursor at
// its number.
std::uint32_t next_stop_after_free_hud(const entity::EntityTable& table, std::uint32_t free) {
    return entity::FIRST_HUD + table.hud_slab().next_live_slot(free - entity::FIRST_HUD + 1);
}

}  // namespace

Cod2EntityPassRequest run_entity_think_cod2(const entity::EntityTable& table, const LinkMap& links,
                                            Cod2EntityPassCursor& cursor, Cod2EntityPassSteps& steps) {
    auto run_once = [&](EntityHandle h) -> std::optional<Cod2EntityPassRequest> {
        if (!cursor.mark_visited(h)) return std::nullopt;
        const auto link = links.find(h);
        return steps.run_entity(h, link != links.end() && cursor.visited(link->second.parent));
    };
    while (cursor.next < COD2_ENTITY_PASS_END && !steps.game_error_pending()) {
        const std::uint32_t e = cursor.next;
        if (e >= COD2_FIRST_BODY_NUMBER && e <= COD2_LAST_BODY_NUMBER) {
            steps.update_body(e);
            ++cursor.next;
            continue;
        }
        const std::optional<EntityHandle> handle = live_handle_at(table, e);
        if (!handle) {
            cursor.next =
                e < entity::FIRST_HUD ? next_stop_after_free(table, e) : next_stop_after_free_hud(table, e);
            continue;
        }
        if (auto it = links.find(*handle); it != links.end()) {
            if (std::optional<Cod2EntityPassRequest> r = run_once(it->second.parent)) return std::move(*r);
        }
        ++cursor.next;
        if (std::optional<Cod2EntityPassRequest> r = run_once(*handle)) return std::move(*r);
    }
    return Cod2PassDone{};
}

void run_entity_pass_cod2(const entity::EntityTable& table, const LinkMap& links, Cod2EntityPassSteps& steps,
                          std::shared_ptr<Cod2TurretSteps> turrets) {
    Cod2EntityPassCursor cursor;
    for (;;) {
        const Cod2EntityPassRequest request = run_entity_think_cod2(table, links, cursor, steps);
        if (std::holds_alternative<Cod2PassDone>(request)) return;
        if (std::holds_alternative<Cod2SpawnRequest>(request)) {
            steps.spawn_level_entity_step();
        } else if (const auto* crush = std::get_if<Cod2TurretCrushRequest>(&request)) {
            if (turrets) turrets->turret_crush_check(*crush);
        } else if (const auto* frame = std::get_if<Cod2TurretFrameRequest>(&request)) {
            if (turrets) turrets->run_turret_frame(*frame);
        }
    }
}

}  // namespace brov::game::cod2
