#pragma once
// The second half of the follower's frame: with a route in the state, which
// node the bot walks to now, whether it has reached it, whether the edge
// ahead still works, whether a corner can be cut, whether the bot is stuck,
// and the point it moves toward; and the route's end. The core
// (follower_core.h) calls it; the walk checks it runs are expensive
// simulations, so the costly ones are remembered per edge in the state.

#include "math/vec3.h"
#include "nav/follower_core.h"
#include "nav/graph.h"
#include "world/collision/world.h"

namespace brov::nav {

// What the frame step hands on to the following.
struct FollowFrame {
    FollowerState& state;
    const NavGraph& graph;
    const world::CollisionWorld* world = nullptr;
    const FollowerGoal& goal;
    const math::Vec3& origin;
    const BotMotion& motion;
    bool just_landed = false;
};

// Follows the route of `frame.state` for one frame; `out` is left kind 0
// unless the route gives a move.
void follow_route(FollowerMove& out, const FollowFrame& frame);

}  // namespace brov::nav
