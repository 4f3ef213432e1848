/*
 * Flattens the area of a bot's objective, whichever of three shapes it has, into a row with a
 * comparable key, and finds a row again by its slot. The fold reads the record and the view only.
 */
#include "bots/goal_row.h"

#include <array>
#include <bit>
#include <span>
#include <type_traits>
#include <variant>

#include "bots/objective.h"

namespace brov::bots {

std::optional<ObjectiveGoalRow> objective_goal_fold(std::uint64_t slot, const BotRecord& record, const BotView& view) {
    std::optional<ObjectiveQueryArea> area = objective_query_target(record, view);
    if (!area) area = objective_query_span(record, view);
    if (!area) return std::nullopt;
    ObjectiveGoalRow row;
    row.slot = slot;
    // The variant's index is the kind, so reordering the alternatives of ObjectiveQueryArea would
    // renumber the rows.
    row.kind = static_cast<std::uint32_t>(area->index());
    std::array<float, 7> values{};
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, CircleArea>) {
                row.point = a.point;
                // The circle has five floats; the zeros fill the rest so that equal circles give
                // equal keys.
                values = {a.point[0], a.point[1], a.point[2], a.inner_radius, a.outer_radius, 0.0f, 0.0f};
            } else if constexpr (std::is_same_v<A, ObjectiveZone>) {
                row.point = a.walk_point;
                // The six bounds leave room for the walk point's x alone.
                values = {a.min[0], a.min[1], a.min[2], a.max[0], a.max[1], a.max[2], a.walk_point[0]};
            } else {
                row.point = a.radio;
                values = {a.radio[0],        a.radio[1],         a.radio[2],        a.inner_radius,
                          a.capture_radius, a.second_point[0], a.second_point[1]};
            }
        },
        *area);
    row.post_mode = objective_query_point(record, view);
    row.team_play = objective_query_gated(record, view);
    row.near_radius = row.post_mode == 3;
    row.wants_avoid_list = true;
    row.hearing_scale = record.skill.hearing_scale;
    row.key.words[0] = row.kind;
    // Word 0 holds the kind, so value i lands in word i + 1. Comparing bit patterns is exact: 0.0
    // and -0.0 differ.
    for (std::size_t i = 0; i < values.size(); ++i) row.key.words[i + 1] = std::bit_cast<std::uint32_t>(values[i]);
    row.key.extra = row.post_mode;
    row.key.flag = 0;
    return row;
}

const ObjectiveGoalRow* find_goal_row(std::span<const ObjectiveGoalRow> rows, std::uint64_t slot) {
    // The first match wins, and the pointer stays valid only as long as the caller's rows.
    for (const ObjectiveGoalRow& row : rows)
        if (row.slot == slot) return &row;
    return nullptr;
}

}  // namespace brov::bots
