/*
 * Small decisions and collections used in a bot's thinking: whether it is stuck, whether a hunt is
 * worth it, and what the other bots are doing. The functions keep no state of their own; the stuck
 * counter and the probe memory belong to the caller and are updated in place.
 */
#include "bots/think.h"

#include <algorithm>
#include <array>

namespace brov::bots {

namespace {

constexpr float STUCK_NEAR_REACH = 5.0f;
constexpr float STUCK_FAR_REACH = 30.0f;
constexpr std::array<std::uint32_t, 4> HUNT_MEMORY_LIMIT{70, 70, 60, 50};
constexpr float CLOSE_STEP_LIMIT = 225.0f;
constexpr float HUNT_EYE_HEIGHT = 60.0f;

void follow_anchor(math::Vec3& anchor, std::uint32_t& count, const math::Vec3& origin, float reach) {
    const float d = std::sqrt(squared_distance(anchor, origin));
    // A count of 0 marks an unused anchor, which is set whatever the distance. A move of 6 units
    // restarts the near count at 1 while the far count, with its reach of 30, goes on.
    if (count == 0 || d > reach) {
        anchor = origin;
        count = 1;
    } else {
        ++count;
    }
}

}  // namespace

void update_stuck_counter(StuckCounter& counter, const math::Vec3& origin) {
    follow_anchor(counter.near_anchor, counter.near_count, origin, STUCK_NEAR_REACH);
    follow_anchor(counter.far_anchor, counter.far_count, origin, STUCK_FAR_REACH);
}

bool hunt_considered(const BotRecord& record) {
    if ((record.held_cover_valid & 1) == 0 || record.hunt_mode == MemoryKind::Heard ||
        record.hunt_mode == MemoryKind::None)
        return false;
    const std::uint32_t memory = record.skill.sighting_memory_steps;
    // Clamped because the subtraction is unsigned and would wrap. At skill 3 the limit is 50:
    // memory 80 with delay 30 leaves 50 and passes, delay 29 leaves 51 and fails.
    const std::uint32_t left = memory > record.hunt_delay ? memory - record.hunt_delay : 0;
    return left <= HUNT_MEMORY_LIMIT[std::min<std::size_t>(effective_skill(record.skill), HUNT_MEMORY_LIMIT.size() - 1)];
}

bool active_close_step(const BotRecord& record, const math::Vec3& origin) {
    if (record.step_kind >= -1 && record.step_kind <= 8) return false;
    float d = squared_distance(record.step_anchor, origin);
    // With a NaN distance the radius stands in, so the radius test alone decides.
    if (std::isnan(d)) d = record.step_radius_sq;
    return record.step_radius_sq < CLOSE_STEP_LIMIT && d < CLOSE_STEP_LIMIT;
}

bool probe_memory_agrees(std::unordered_map<ProbeKey, std::uint8_t, ProbeKeyHash>& memory,
                         std::span<const ProbeSeen> seen) {
    bool agrees = true;
    // There is no early exit, so new keys are stored even after a mismatch. A known key keeps its
    // first state.
    for (const ProbeSeen& entry : seen) {
        const auto [known, added] = memory.try_emplace(entry.key, entry.state);
        if (!added && known->second != entry.state) agrees = false;
    }
    return agrees;
}

std::vector<std::uint64_t> collect_unflagged_ids(std::span<const BotViewRow> rows) {
    std::vector<std::uint64_t> slots;
    for (const BotViewRow& row : rows) {
        if (row.view.team_role == TeamRole::None) slots.push_back(row.slot);
    }
    return slots;
}

std::vector<bots::PeerIntent> collect_other_bots_view(std::span<const PlanPlayer> positions,
                                                      std::uint64_t own,
                                                      const std::map<std::uint64_t, BotRecord>& bots,
                                                      const BotDriverMemory& memory, std::size_t slot_count) {
    std::vector<bots::PeerIntent> peers;
    for (const PlanPlayer& entry : positions) {
        if (entry.slot == own || entry.slot >= slot_count || !bots.contains(entry.slot)) continue;
        auto state = memory.route_map.find(entry.slot);
        if (state == memory.route_map.end()) continue;
        const nav::FollowerState& follower = state->second;
        // Peers without a move point, or with ticks spent not moving, have no direction to report.
        if (!follower.last_move_point || follower.no_move_ticks != 0) continue;
        peers.push_back(bots::PeerIntent{entry.origin, math::sub(*follower.last_move_point, entry.origin)});
    }
    return peers;
}

bool hunt_line_clear(const world::CollisionWorld& world, const math::Vec3& from, const math::Vec3& to) {
    const math::Vec3 eye{from[0], from[1], from[2] + HUNT_EYE_HEIGHT};
    // Just the start is raised to eye height; a fraction of exactly 1 means the trace reached its
    // end.
    return world::trace_point_world(world, eye, to).fraction == 1.0f;
}

}  // namespace brov::bots
