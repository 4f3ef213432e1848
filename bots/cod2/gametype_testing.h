#pragma once
// Test support for the CoD2 objective deal: the bots' rows it deals into
// and the zone a box gives without a graph.

#include <cstdint>
#include <utility>
#include <vector>

#include "bots/cod2/gametype.h"
#include "bots/objective_views.h"

namespace brov::bots::cod2::testing {

// Rows of bots by slot with their origins, all alive and playing.
inline std::vector<BotViewRow> bot_rows(const std::vector<std::pair<std::uint64_t, math::Vec3>>& bots) {
    std::vector<BotViewRow> rows;
    for (const auto& [slot, origin] : bots) {
        BotViewRow row;
        row.slot = slot;
        row.view.self.origin = origin;
        row.view.self.alive_playing = true;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Without a graph a zone's walk point is the middle of its floor.
inline ObjectiveZone floor_zone(const Cod2ObjectiveBox& box) {
    return {box.first,
            box.second,
            {(box.first[0] + box.second[0]) * 0.5f, (box.first[1] + box.second[1]) * 0.5f, box.first[2]}};
}

}  // namespace brov::bots::cod2::testing
