/*
 * Turns one bot's view row into the input its plan reads: the nodes to avoid, the fall it may
 * take, the route seed and the route switches. gather_plan_input drives the rest, looking up the
 * bot's record once and asking brush_avoid_list for the nodes around script brushes. Gathering
 * writes neither the record nor the tracker, so the tracker must be up to date before it starts.
 * Avoid lists are immutable shared vectors, which lets many inputs hold the same one.
 */
#include "bots/plan_input.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brov::bots {

AvoidList empty_avoid_list() {
    static const AvoidList empty = std::make_shared<const std::vector<std::uint32_t>>();
    return empty;
}

// Equal pointers settle the shared lists without reading them. Otherwise both are dereferenced, so
// neither may be null.
bool avoid_lists_eq(const AvoidList& a, const AvoidList& b) { return a == b || *a == *b; }

void reset_script_brush_tracker(ScriptBrushTracker& tracker) {
    tracker.brushes.clear();
    tracker.base_avoid = empty_avoid_list();
    tracker.full_avoid = empty_avoid_list();
}

namespace {

constexpr float BRUSH_NEAR = 360.0f;
constexpr float BRUSH_CLEARANCE = 48.0f;

float horizontal_distance(const math::Vec3& a, const math::Vec3& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// Both tests are strict: exactly 360 on either measure is already far.
bool brush_near(const math::Vec3& position, const TrackedBrush& brush) {
    return horizontal_distance(position, brush.position) < BRUSH_NEAR &&
           std::fabs(position[2] - brush.position[2]) < BRUSH_NEAR;
}

}  // namespace

AvoidList brush_avoid_list(const ScriptBrushTracker& tracker, const std::optional<math::Vec3>& position) {
    if (!position) return tracker.base_avoid;
    const bool any_near = std::any_of(tracker.brushes.begin(), tracker.brushes.end(), [&](const auto& entry) {
        return entry.second.nodes && brush_near(*position, entry.second);
    });
    // A near brush without recorded nodes does not count, so such a bot still gets the prepared
    // list.
    if (!any_near) return tracker.full_avoid;
    std::vector<std::uint32_t> nodes = *tracker.base_avoid;
    for (const auto& [key, brush] : tracker.brushes) {
        if (!brush.nodes) continue;
        // At 359.9 units the limit is 311.9: nodes recorded below it are avoided, the others stay
        // open. Closer than 48 units the limit is negative, so no node with a distance of zero or
        // more is added.
        const float limit = brush_near(*position, brush) ? horizontal_distance(*position, brush.position) - BRUSH_CLEARANCE
                                                         : std::numeric_limits<float>::max();
        for (const auto& [node, value] : *brush.nodes) {
            if (value < limit) nodes.push_back(node);
        }
    }
    std::sort(nodes.begin(), nodes.end());
    // unique drops only adjacent repeats, hence the sort first. Two brushes, or a brush and the
    // base list, may name the same node.
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return std::make_shared<const std::vector<std::uint32_t>>(std::move(nodes));
}

namespace {

// trunc(percent × max × 0.01) with the game's float factor, clamped to the
// 32-bit range.
std::int64_t health_at_percent(std::int32_t percent, std::int32_t max_health) {
    const double value = static_cast<double>(percent) * static_cast<double>(max_health) * static_cast<double>(0.01f);
    const double clamped = std::clamp(value, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                      static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int64_t>(std::trunc(clamped));
}

}  // namespace

float safe_fall_height(std::int32_t health, std::int32_t max_health, const FallDamageHeights& heights) {
    const float lo = heights.min;
    const float hi = heights.max;
    if (max_health <= 0 || lo < 0.0f || lo >= hi) return std::numeric_limits<float>::infinity();
    std::int32_t percent = 100;
    for (std::int32_t f = 0; f <= 99; ++f) {
        // The float 0.01f lies just below 0.01, so 50 percent of 100 truncates to 49 and health 50
        // is first reached at 51. Health 99 is not reached by 99 percent, and percent keeps its
        // initial 100.
        if (health_at_percent(f, max_health) >= health) {
            percent = f;
            break;
        }
    }
    return lo + (hi - lo) * static_cast<float>(percent) / 100.0f;
}

RouteRecordFlags route_record_flags(bool plan_flag_a, bool plan_flag_b, bool plan_flag_c, bool plan_gate_1,
                                    bool plan_gate_2, bool route_reset) {
    return {plan_flag_b, plan_flag_c, plan_gate_1 && plan_flag_a, plan_gate_2 && plan_flag_a, route_reset};
}

RouteRecordFlags route_record_flags(const BotRecord* record) {
    if (record == nullptr) return {};
    return route_record_flags(record->plan_flag_a, record->plan_flag_b, record->plan_flag_c, record->plan_gate_1,
                              record->plan_gate_2, record->route_reset);
}

PlanInput gather_plan_input(const BotViewRow& row, const CoverInput* aux_entry, bool has_client,
                            const PlanInputContext& context) {
    PlanInput input;
    input.slot = row.slot;
    // The input points into the row, which must outlive it.
    input.snapshot = &row.view;
    input.aux_entry = aux_entry;
    input.has_client = has_client;
    if (has_client) input.safe_fall_height = safe_fall_height(row.view.self.health, row.view.self.max_health, context.heights);
    const BotRecord* record = nullptr;
    if (context.bots != nullptr) {
        auto found = context.bots->find(row.slot);
        if (found != context.bots->end()) record = &found->second;
    }
    input.route_seed = record != nullptr ? record->rng : 1;
    if (context.tracker != nullptr) {
        input.avoid = brush_avoid_list(*context.tracker,
                                       has_client ? std::optional<math::Vec3>(row.view.self.origin) : std::nullopt);
    }
    input.level_serial = context.level_serial;
    input.flags = route_record_flags(record);
    return input;
}

}  // namespace brov::bots
