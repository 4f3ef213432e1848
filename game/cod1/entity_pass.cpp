#include "game/cod1/entity_pass.h"

#include <algorithm>

#include "base/internal_error.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/player_slot.h"
#include "game/host/game_host.h"
#include "game/link_ops.h"

namespace brov::game::cod1 {

using game::entity::EntityHandle;

std::optional<EntityHandle> client_link_of(const PlayerCod1& player, const game::entity::EntityTable& table) {
    if (player.entity_link && player.entity_link->linked) {
        return EntityHandle{static_cast<std::uint32_t>(player.entity_link->entity),
                            player.entity_link->generation};
    }
    if (player.vehicle_link) {
        const auto number = static_cast<std::uint32_t>(player.vehicle_link->vehicle_id);
        if (std::optional<EntityHandle> h = table.entity_handle_at(number)) return h;
    }
    return std::nullopt;
}

std::vector<ClientLinkEntry> collect_client_links(ConstPlayerSlotsCod1 slots,
                                                  const game::entity::EntityTable& table) {
    std::vector<ClientLinkEntry> links;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i] || !slots[i]->player) continue;
        if (std::optional<EntityHandle> h = client_link_of(*slots[i]->player, table))
            links.push_back({i, *h});
    }
    return links;
}

std::vector<std::pair<std::uint64_t, PlayerCod1*>> collect_live_clients(PlayerSlotsCod1 slots) {
    std::vector<std::pair<std::uint64_t, PlayerCod1*>> live;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i] && slots[i]->player) live.emplace_back(i, &*slots[i]->player);
    }
    return live;
}

std::optional<EntityHandle> pass_handle_at(const game::entity::EntityTable& table, std::uint32_t e) {
    if (e >= ENTITY_PASS_END) internal_error("entity number past its slab");
    if (e >= game::entity::FIRST_HUD) {
        const EntityHandle h{e, table.hud_generation(e - game::entity::FIRST_HUD)};
        if (table.hud_elem(h.number, h.generation) == nullptr) return std::nullopt;
        return h;
    }
    return table.entity_handle_at(e);
}

namespace {

// Whether a link or a client link names a number from the HUD slab on.
bool links_reach_hud(const game::LinkMap& links, std::span<const ClientLinkEntry> client_links) {
    if (links.lower_bound(EntityHandle{game::entity::FIRST_HUD, 0}) != links.end()) return true;
    for (const ClientLinkEntry& entry : client_links) {
        if (entry.slot >= game::entity::FIRST_HUD) return true;
    }
    return false;
}

// Where the walk goes on after the free number `free` (72 to 1023): the
// next number with a record, a client link or the HUD slab's start,
// whichever comes first. Nothing runs at the free numbers between, so the
// table is read afresh at every free number the walk reaches: an entity
// spawned ahead of the cursor is met at its number.
std::uint32_t next_stop_after_free(const game::entity::EntityTable& table,
                                   std::span<const ClientLinkEntry> client_links, std::uint32_t free) {
    std::uint32_t stop = std::min(table.next_used_number(free + 1), game::entity::FIRST_HUD);
    for (const ClientLinkEntry& entry : client_links) {
        if (entry.slot > free && entry.slot < stop) stop = static_cast<std::uint32_t>(entry.slot);
    }
    return stop;
}

}  // namespace

EntityPassRequest run_entity_think(const game::entity::EntityTable& table, const game::LinkMap& links,
                                   EntityPassCursor& cursor, EntityPassSteps& steps,
                                   const std::optional<std::string>& fatal) {
    // Runs `h` unless it ran already this pass; the request it yields.
    auto run_once = [&](EntityHandle h) -> std::optional<EntityPassRequest> {
        if (!cursor.visited.insert(h)) return std::nullopt;
        return steps.run_entity_cod1(cursor, h);
    };
    while (cursor.next < ENTITY_PASS_END && !fatal) {
        const std::uint32_t e = cursor.next;
        if (e == game::entity::FIRST_HUD && !steps.runs_hud_elements() &&
            !links_reach_hud(links, cursor.client_links)) {
            cursor.next = ENTITY_PASS_END;
            break;
        }
        const ClientLinkEntry* link = nullptr;
        for (const ClientLinkEntry& entry : cursor.client_links) {
            if (entry.slot == e) {
                link = &entry;
                break;
            }
        }
        if (link != nullptr) {
            if (std::optional<EntityPassRequest> r = run_once(link->entity)) return std::move(*r);
            ++cursor.next;
            return ClientLinkRequest{e};
        }
        if (e >= FIRST_BODY_NUMBER && e <= LAST_BODY_NUMBER) {
            steps.update_body_flags(e);
            ++cursor.next;
            continue;
        }
        // Below the HUD slab the number is an ordinary one, in range.
        const std::optional<EntityHandle> handle =
            e < game::entity::FIRST_HUD ? table.entity_handle_at(e) : pass_handle_at(table, e);
        if (!handle) {
            ++cursor.next;
            if (e >= game::entity::FIRST_ORDINARY && e < game::entity::FIRST_HUD) {
                cursor.next = next_stop_after_free(table, cursor.client_links, e);
            }
            continue;
        }
        if (auto it = links.find(*handle); it != links.end()) {
            if (std::optional<EntityPassRequest> r = run_once(it->second.parent)) return std::move(*r);
        }
        ++cursor.next;
        if (std::optional<EntityPassRequest> r = run_once(*handle)) return std::move(*r);
    }
    return PassDone{};
}

void prune_entity_links(game::host::GameHost& host) { game::prune_links(host); }

}  // namespace brov::game::cod1
