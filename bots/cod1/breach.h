#pragma once
// United Offensive's base assault for bots: where a bot with a rocket
// launcher can stand to shoot an enemy base (up to sixteen breach stands
// around it, one per sector, from the navigation graph), whether it can hit
// the base from where it stands, and each bot's view of every base. The
// straight shot, the launch cone and the lobbed arc are shared with the
// vehicles' turrets. Every test traces the collision world and the breach
// models (the posed script models and vehicles near the bases) under the
// content mask 0x2802091. The stand search fans out over at most 8 scoped
// threads that end before it returns; everything else runs on the frame
// thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bots/cod1/objective_memory.h"
#include "bots/gametype_objectives.h"
#include "bots/objective_views.h"
#include "game/traces/shapes.h"
#include "math/vec3.h"

namespace brov::nav {
struct NavGraph;
}  // namespace brov::nav

namespace brov::world {
class CollisionWorld;
}  // namespace brov::world

namespace brov::bots::cod1 {

class BotWorld;

inline constexpr std::uint32_t BREACH_TRACE_MASK = 0x2802091u;

// A posed model that shots may hit: its origin, the ids of its owner (so a
// shooter skips its own vehicle) and its trace shape.
struct BreachModel {
    math::Vec3 origin{};
    std::array<std::uint32_t, 2> owner{};
    game::host::EntityTraceShape shape;
};

// A base's turret solution from the deal phase.
struct TurretSolution {
    std::optional<math::Vec3> aim;
    bool clear = false;
};

// Where a straight rocket from `eye` should aim to hit `target` (40, 72, 16
// or 0 units above it, the first that works); none outside 400..1500 units
// or when no height hits it: the shot must travel 320 units, end within 64
// of the target or on a model standing exactly at the target, and leave
// through a clear launch cone.
std::optional<math::Vec3> shot_at_target_point(const world::CollisionWorld& world, std::span<const BreachModel> models,
                                               const math::Vec3& eye, const math::Vec3& target);

// Whether the nine rays of a cone of `half_angle_deg` around the unit
// direction `dir` run `length` units from `start` without touching the
// world or a model.
bool launch_cone_clear(const world::CollisionWorld& world, std::span<const BreachModel> models,
                       const math::Vec3& start, const math::Vec3& dir, float half_angle_deg, float length);

// Where a flight under gravity (400 units/s² down) first hits: the point
// and the model hit, if any; none when it flies `length` units of time at
// `speed` without a hit. Models owned by `skipped` are passed.
struct ArcHit {
    math::Vec3 point{};
    std::optional<std::size_t> model;
};
std::optional<ArcHit> trace_arc(const world::CollisionWorld& world, std::span<const BreachModel> models,
                                const std::array<std::uint32_t, 2>& skipped, const math::Vec3& start,
                                const math::Vec3& dir, float speed, float length);
bool arc_hits_target(const world::CollisionWorld& world, std::span<const BreachModel> models,
                     const std::array<std::uint32_t, 2>& skipped, const math::Vec3& start, const math::Vec3& dir,
                     float speed, const math::Vec3& target);
// The aim point of a lobbed shot at `target`; none outside 400..2000 units,
// without speed, or when no height's arc hits it.
std::optional<math::Vec3> arc_aim_at(const world::CollisionWorld& world, std::span<const BreachModel> models,
                                     const std::array<std::uint32_t, 2>& skipped, const math::Vec3& start, float speed,
                                     const math::Vec3& target);

// A stand candidate: a main-component node 400 to 1000 units across from
// the base, its sector (sixteen around the base) and its rank key
// |distance − 600|.
struct StandCandidate {
    std::uint32_t node = 0;
    std::uint32_t sector = 0;
    float key = 0.0f;
};
// The candidates in trial order: by sector, key, then node number.
std::vector<StandCandidate> breach_stand_candidates(const nav::NavGraph& graph, const math::Vec3& base);

// Per sector, the best-ranked candidate with a straight shot from 60 units
// above it, in sector order; `threads` 0 means the machine's parallelism.
// The answer does not depend on the thread count.
std::vector<math::Vec3> first_clear_stand_per_sector(const nav::NavGraph& graph, const world::CollisionWorld& world,
                                                     std::span<const BreachModel> models, const math::Vec3& base,
                                                     std::size_t threads = 0);

// The world's stands for `base`, from its cache when the base stood there
// before; empty (and not remembered) without a graph or a world.
std::vector<math::Vec3> breach_stands(BotWorld& world, const math::Vec3& base,
                                      std::span<const BreachModel> models, std::size_t threads = 0);

// The straight shot from the bot's eye, unless another in-play player
// stands in its way; none unless the slot holds a player and the level has
// a collision world. A slot past the table is an internal error.
std::optional<math::Vec3> aim_at_base_from_eye(BotWorld& world, std::uint64_t slot,
                                               const math::Vec3& base, std::span<const BreachModel> models);

// Whether the base health memory saw the base's health fall less than 15 s
// before `now`.
bool base_recently_hit(std::span<const BaseHealthEntry> memory, const math::Vec3& position, std::int32_t now);

// One entry per base for the bot, in base order. `turrets` must hold one
// solution per base (an internal error otherwise).
std::vector<bots::BaseEntry> build_base_entries(BotWorld& world, std::span<const bots::Base> bases,
                                                std::uint64_t slot, std::uint32_t team, bool launcher,
                                                bool turret_context, std::span<const TurretSolution> turrets,
                                                std::span<const BreachModel> models);

}  // namespace brov::bots::cod1
