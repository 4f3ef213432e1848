#pragma once
// The goal row: one bot's objective summary as the team deal groups, posts
// and chases by it, folded once per frame from the bot's view and record.

#include <cstdint>
#include <optional>
#include <span>

#include "bots/posts/posts_common.h"
#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots {

struct ObjectiveGoalRow {
    std::uint64_t slot = 0;
    // The area kind: 0 a circle, 1 a zone, 2 a radio zone.
    std::uint32_t kind = 0;
    // The area's point: the circle's centre, the zone's walk point, the
    // radio.
    math::Vec3 point{};
    // 1 and 3 open posts with approach points, 2 area posts only, 0 none.
    std::uint8_t post_mode = 0;
    bool team_play = false;
    bool near_radius = false;
    bool wants_avoid_list = true;
    float hearing_scale = 1.0f;
    posts::ObjectiveKey key;
    bool operator==(const ObjectiveGoalRow&) const = default;
};

// The row of the bot of `slot`: its target area, else its span area, with
// the use mode as post mode and the gate as team play; none when the bot
// has neither area. The key's words are the kind and the area's first seven
// floats (bit patterns), its number the use mode, its flag 0.
std::optional<ObjectiveGoalRow> objective_goal_fold(std::uint64_t slot, const BotRecord& record, const BotView& view);

// The row of `slot`; null when the bot has none.
const ObjectiveGoalRow* find_goal_row(std::span<const ObjectiveGoalRow> rows, std::uint64_t slot);

}  // namespace brov::bots
