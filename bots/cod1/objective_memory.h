#pragma once
// What the CoD1/UO bots remember of the level's objectives between frames:
// the bases' last health (a drop marks a base as hit), where retrieval
// objectives first left their start, the walk points of objective boxes and
// the breach stands found around each base. Kept in the server record; main
// thread only.

#include <cstdint>
#include <utility>
#include <vector>

#include "bots/cod1/walk_points.h"
#include "math/vec3.h"

namespace brov::bots::cod1 {

struct BaseHealthEntry {
    math::Vec3 position{};
    float health = 0.0f;
    std::int32_t changed_at = 0;
};

struct RetrievalStartEntry {
    math::Vec3 start{};
    std::int32_t seen_at = 0;
};

// Base position and its stands, found by exact position.
using BreachStandCache = std::vector<std::pair<math::Vec3, std::vector<math::Vec3>>>;

struct ObjectiveMemoryCod1 {
    // Emptied at every level start.
    std::vector<BaseHealthEntry> base_health;
    // Kept across level starts; only a retrieval frame drops entries.
    std::vector<RetrievalStartEntry> retrieval_starts;
    WalkPointCache walk_points;
    // Emptied at every level start and every graph swap.
    BreachStandCache breach_stands;
};

}  // namespace brov::bots::cod1
