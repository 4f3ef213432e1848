#pragma once
// The two searches that move a bot away from danger over the navigation
// graph: where a wounded bot falls back to, and the nearest node hidden
// from a threat that a bot under fire can run to. Neither keeps state: the
// previous answer comes back in as an argument.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "math/vec3.h"
#include "nav/graph.h"
#include "nav/tactics.h"
#include "world/collision/world.h"

namespace brov::bots {

// Walking distances from `start` over the graph's edges (a pair whose first
// edge is a damaging drop is not walked), up to `limit`; +infinity beyond.
// `visit` sees each node as it is settled and may end the walk by
// answering true.
std::vector<float> walking_distances(const nav::NavGraph& graph, std::uint32_t start, float limit,
                                     const std::function<bool(std::uint32_t)>& visit = {});

// The candidates within 1200 across and 200 in height that the bot's start
// node reaches, scored by their horizontal distance, in candidate order.
std::vector<nav::RetreatPoint> retreat_candidates(std::span<const math::Vec3> candidates, const math::Vec3& origin,
                                                  const nav::NavGraph* graph, std::optional<std::uint32_t> start);

// Where a bot with `health` of `max_health` at `origin` falls back to:
// nothing above 69 percent; the previous point while it is still a
// candidate within 2400 across that the bot reaches; else the candidate
// nearest by walking (up to 2400), or by straight distance when walking
// reaches none.
std::optional<math::Vec3> plan_retreat(std::int32_t health, std::int32_t max_health, const math::Vec3& origin,
                                       std::span<const math::Vec3> candidates,
                                       const std::optional<math::Vec3>& previous, const nav::NavGraph* graph);

// The nearest node by walking (up to 1200) from the bot at `bot` that lies
// more than 200 from the threat at `threat`, nearer the bot than the threat,
// and hidden from the threat 60 and 40 units above it; the previous point
// again while it still qualifies. None once 300 nodes proved exposed.
std::optional<math::Vec3> flee_search(const nav::NavGraph& graph, const world::CollisionWorld& world,
                                      const math::Vec3& bot, const math::Vec3& threat,
                                      const std::optional<math::Vec3>& previous);

}  // namespace brov::bots
