#pragma once
// The CoD4 bots' pick-up spot offers: the weapons lying in the level with
// ammunition left in them. CoD4 players regain health by themselves, so no
// health item is offered. Main thread only.

#include <cstdint>
#include <span>
#include <vector>

#include "bots/record.h"
#include "game/cod4/host_state.h"
#include "math/vec3.h"

namespace brov::bots::cod4 {

// Where each dropped weapon with a round in its clip or its stock (either
// of its two weapons) lies at `level_time`, in the item list's order.
std::vector<math::Vec3> loaded_weapon_points_cod4(std::span<const game::cod4::ItemRecordCod4> items,
                                                  std::int32_t level_time);

// Each row's pick-up spot offer among `weapons`.
void deal_pickup_offers_cod4(std::span<const math::Vec3> weapons, std::span<BotViewRow> rows);

}  // namespace brov::bots::cod4
