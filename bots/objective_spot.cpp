/*
 * Picks where a bot that holds a zone stands and looks. The batch call matches rows to records by
 * slot, the per-bot call runs the objective choice, and a chosen `HoldZone` goes through the
 * margin test in `zone_spot`.
 */
#include "bots/objective_spot.h"

#include <variant>

#include "bots/objective.h"

namespace brov::bots {

std::optional<ZoneSpot> zone_spot(const ObjectiveZone& zone) {
    const math::Vec3& p = zone.walk_point;
    for (int axis = 0; axis < 2; ++axis) {
        // Both margins are inclusive, so sides 0 to 200 admit 32 to 168, and a zone narrower than
        // 64 units offers nothing. Written negated so that a NaN coordinate is rejected too.
        if (!(p[axis] >= zone.min[axis] + SPOT_ZONE_INSET && p[axis] <= zone.max[axis] - SPOT_ZONE_INSET)) {
            return std::nullopt;
        }
    }
    if (!(p[2] >= zone.min[2] - SPOT_ZONE_BELOW && p[2] <= zone.max[2])) return std::nullopt;
    const math::Vec3 centre{(zone.min[0] + zone.max[0]) * 0.5f, (zone.min[1] + zone.max[1]) * 0.5f,
                            (zone.min[2] + zone.max[2]) * 0.5f};
    ZoneSpot out;
    out.spot = p;
    out.look.look_point = centre;
    // Away from the centre through the spot; a spot on the centre looks
    // along +x, as a zero direction does.
    out.look.look_around = {p[0] + (p[0] - centre[0]), p[1] + (p[1] - centre[1])};
    out.look.crouch = false;
    return out;
}

void fill_objective_spot(BotView& view, const BotRecord& record) {
    // Cleared before the choice runs, so both early returns below leave no spot from an earlier
    // deal.
    view.objective_act.spot.reset();
    view.spot_look.reset();
    const ObjectiveGoal goal = choose_objective_goal(record, view);
    const auto* hold = std::get_if<HoldZone>(&goal);
    if (hold == nullptr) return;
    const std::optional<ZoneSpot> spot = zone_spot(hold->zone);
    if (!spot) return;
    view.objective_act.spot = spot->spot;
    view.spot_look = spot->look;
}

void fill_objective_spots(std::span<BotViewRow> rows, const std::map<std::uint64_t, BotRecord>& records) {
    for (BotViewRow& row : rows) {
        const auto record = records.find(row.slot);
        if (record != records.end()) fill_objective_spot(row.view, record->second);
    }
}

}  // namespace brov::bots
