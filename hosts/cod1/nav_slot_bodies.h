#pragma once
// The CoD1 client slots as the navigation's player boxes see them: which
// players stand where, with the box their stance gives them.

#include <optional>
#include <span>
#include <vector>

#include "engine/records.h"
#include "nav/probe.h"

namespace brov::hosts::cod1 {

struct ClientSlotCod1;

// One entry per slot, in slot order. Passed over: a free slot, a zombie, a
// slot not in game, one without a player record, and a follower (the client
// think moves no player that follows another).
std::vector<nav::ClientSlotBody> client_slot_bodies_cod1(
    const std::vector<std::optional<ClientSlotCod1>>& slots, std::span<const engine::ClientConn> clients);

}  // namespace brov::hosts::cod1
