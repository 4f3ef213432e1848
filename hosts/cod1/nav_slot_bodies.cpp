/*
 * Pairs the slot table with the connection table by index and builds one navigation body for each
 * slot. A slot that fails a check keeps its default entry, so an index into the result is still
 * the slot's number.
 */
#include "hosts/cod1/nav_slot_bodies.h"

#include "game/cod1/pmove.h"
#include "hosts/cod1/slots.h"

namespace brov::hosts::cod1 {

std::vector<nav::ClientSlotBody> client_slot_bodies_cod1(
    const std::vector<std::optional<ClientSlotCod1>>& slots, std::span<const engine::ClientConn> clients) {
    // Sized by the slots, so slots beyond the end of a shorter client table keep default entries
    // as well.
    std::vector<nav::ClientSlotBody> bodies(slots.size());
    for (std::size_t i = 0; i < slots.size() && i < clients.size(); ++i) {
        const std::optional<ClientSlotCod1>& slot = slots[i];
        if (!slot || clients[i].state != game::cod1::CS_ACTIVE || !slot->player) continue;
        const game::cod1::PlayerCod1& player = *slot->player;
        if (player.think.following) continue;
        const game::cod1::PlayerMoveState& ps = player.move.ps;
        bodies[i] = {false, ps.origin, ps.small_box, game::cod1::player_maxs_for_stance(ps)};
    }
    return bodies;
}

}  // namespace brov::hosts::cod1
