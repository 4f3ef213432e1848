#pragma once
// The stand point a served game offers a bot that holds a zone: the zone's
// walk point when it lies well inside the zone, watched on the way in from
// the zone's centre and, once held, looked around at the way out of the
// zone past the spot, which is where enemies come from. Shared by the
// CoD1/UO, CoD2 and CoD4 deals; pure over the bot's record and its dealt
// view.

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "bots/record.h"

namespace brov::bots {

// How far inside the zone's sides (x and y) the walk point must lie to be
// offered: a bot held within the stand tolerance of it then stands in the
// zone.
inline constexpr float SPOT_ZONE_INSET = 32.0f;
// How far below the zone's floor the walk point may lie: nodes sit at the
// feet of a player whose box the zone's floor may have been raised above.
inline constexpr float SPOT_ZONE_BELOW = 72.0f;

// The spot and its look for the zone `zone` held, or none when its walk
// point lies outside the zone by the margins above.
struct ZoneSpot {
    math::Vec3 spot{};
    ObjectiveSpotLook look{};
};
std::optional<ZoneSpot> zone_spot(const ObjectiveZone& zone);

// Sets `view.objective_act.spot` and `view.spot_look` for the objective the
// bot's choice picks from `view` as dealt: a zone to hold offers its spot;
// any other objective, or a zone without one, clears both.
void fill_objective_spot(BotView& view, const BotRecord& record);

// `fill_objective_spot` for each row with a record in `records` (by slot);
// rows without one keep their views.
void fill_objective_spots(std::span<BotViewRow> rows, const std::map<std::uint64_t, BotRecord>& records);

}  // namespace brov::bots
