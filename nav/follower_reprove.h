#pragma once
// Proving the route's next edge again from where the bot really is: the
// graph proved each edge once, from its start node at rest, and a bot comes
// to it off the node, moving, in a world that may have changed since. The
// answer is true when the bot can still walk the edge as things stand; what
// a false answer does to the route is the follower's business. Besides the
// answer a re-proof leaves the per-edge caches of its walks and
// `reprove_flag0_note` when a jump edge turned out walkable without a jump.
//
// The walks go through the probe memo (memo_backends.h), which on the bots'
// threads simulates each one; the fall heights are the calling thread's.

#include <array>
#include <cstdint>

#include "math/vec3.h"
#include "nav/follower_core.h"
#include "nav/graph.h"
#include "nav/walk.h"
#include "world/collision/world.h"

namespace brov::nav {

// Whether the bot at `origin` moving at `velocity` can still walk the edge
// (path[path_index], path[path_index + 1]). True without a world, without a
// next edge, for a mantle edge, for a climb of more than 39 units and, with
// `below_skip`, for a bot more than 8 units below the edge's start.
bool reprove_edge(FollowerState& state, const world::CollisionWorld* world, const math::Vec3& origin,
                  const math::Vec3& velocity, bool below_skip, const NavGraph& graph);

// The take-off point of the first edge from `from` to `to` when it has one,
// else node `to`'s x and y.
std::array<float, 2> edge_waypoint_xy(const NavGraph& graph, std::uint32_t from, std::uint32_t to);

// True when a player at `point` coasting with the horizontal part of
// `velocity` and no command falls more than 39 units within 16 moves.
bool coast_fall_check(const world::CollisionWorld& world, const math::Vec3& point, const math::Vec3& velocity);

// True when open air goes down deeper than the thread's first fall height
// 32 to 96 units from `point` in one of eight directions.
bool deep_drop_near(const world::CollisionWorld& world, const math::Vec3& point);

// `deep_drop_near` of `point`, remembered for the edge (from, to) in
// `deep_drop_cache`.
bool deep_drop_near_cached(FollowerState& state, const world::CollisionWorld& world, std::uint32_t from,
                           std::uint32_t to, const math::Vec3& point);

// What the side walks of a level edge share.
struct SideWalkContext {
    const world::CollisionWorld& world;
    math::Vec3 velocity{};
    float target_x = 0.0f;
    float target_y = 0.0f;
    float target_z = 0.0f;
    WalkStyle style = WalkStyle::Walk;
    bool flag0 = false;
};

// True when the walk from `start` fails (or jumps on a plain edge) and lost
// more than 39 units on the way.
bool side_walk_falls(const SideWalkContext& context, const math::Vec3& start);

// The walk at a weapon's reduced speed, with the start velocity kept.
WalkResult reduced_speed_walk(const world::CollisionWorld& world, float speed_scale, const math::Vec3& origin,
                              const math::Vec3& velocity, const math::Vec3& target);

// Whether a walk arrived without a jump.
inline bool walk_succeeded(const WalkResult& walk) {
    return walk.status == WalkStatus::Arrived && !walk.jumped;
}

// The probe flags of an edge as a walk style: its `flag2` raised to bit 2.
inline WalkStyle edge_walk_style(const NavEdge* edge) {
    return edge != nullptr && edge->flag2 ? WalkStyle::CrouchJump : WalkStyle::Walk;
}

}  // namespace brov::nav
