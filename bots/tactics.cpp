/*
 * Forwards each BotTactics call to a free function, unpacking the view or plan into plain
 * arguments and wrapping optional points as FoundPoint. The only object state used is the step
 * cache, which is handed to the wall probes.
 */
#include "bots/tactics.h"

#include "bots/objective_actions.h"
#include "bots/retreat.h"
#include "bots/wall_probes.h"

namespace brov::bots {

namespace {

// An empty optional becomes a default FoundPoint.
FoundPoint found_point(const std::optional<math::Vec3>& point) {
    return point ? FoundPoint{true, *point} : FoundPoint{};
}

}  // namespace

FoundPoint SharedTactics::plan_retreat(const BotView& view, std::span<const math::Vec3> pickups,
                                       const std::optional<math::Vec3>& retreat_point, const nav::NavGraph* graph) {
    // The bots:: prefix is needed here and in the like-named calls below: without it, the member
    // of the same name would hide the free function.
    return found_point(bots::plan_retreat(view.self.health, view.self.max_health, view.self.origin, pickups,
                                          retreat_point, graph));
}

FoundPoint SharedTactics::flee_search(const nav::NavGraph& graph, const world::CollisionWorld& world,
                                      const math::Vec3& position, const RetreatPlan& plan) {
    return found_point(bots::flee_search(graph, world, position, plan.point, std::nullopt));
}

WallProbes SharedTactics::probe_walls_around(const world::CollisionWorld& world, const math::Vec3& origin,
                                             const BotView&) {
    WallProbes probes;
    probes.hits = bots::probe_walls_around(world, origin, *step_cache_);
    return probes;
}

std::array<std::uint8_t, 8> SharedTactics::blocked_directions_8(const world::CollisionWorld& world,
                                                                const math::Vec3& origin) {
    return bots::blocked_directions_8(world, origin);
}

bool SharedTactics::check_engage_ready(const BotRecord& record, const BotView& view) {
    return engage_ready(record, view);
}

}  // namespace brov::bots
