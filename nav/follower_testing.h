#pragma once
// Test support: one synthetic bot kept on a route by the follower core and
// moved by the thread's player move (its movement hook, else the process's
// default probe), 50 ms a frame, with a plain test steering: face the core's
// move point and run forward (looking up or down on a ladder as the point
// lies above or below). Not the bot driver's steering; scene tests use it to
// see the core take a real player over real geometry.
//
// Beside it, the graph's movement context installed as a bot tick does.

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "math/vec3.h"
#include "math/yaw.h"
#include "nav/follower_core.h"
#include "nav/graph.h"
#include "nav/probe_params.h"
#include "nav/walk.h"
#include "world/collision/world.h"

namespace brov::nav::testing {

class FollowerSceneBot {
public:
    // A player put at `origin` and left to settle for a few idle commands.
    FollowerSceneBot(const world::CollisionWorld& world, const math::Vec3& origin, std::uint64_t rng = 1) : rng(rng) {
        init_probe_state(probe_, origin, 0.0f);
        for (int k = 0; k < 4; ++k) run_pmove_probe(context_, world, probe_, MoveIntent{});
    }

    math::Vec3 origin() const { return probe_.body.origin; }

    BotMotion motion() const {
        const math::Vec3& v = probe_.body.velocity;
        return {v, still_frames_ >= 2, probe_.body.has_ground != 0, probe_.body.on_ladder != 0};
    }

    // One frame: the core answers, then the player moves toward its point
    // (or stands).
    FollowerMove frame(const NavGraph& graph, const world::CollisionWorld& world, const FollowerGoal& goal,
                       std::uint32_t budget = 4000) {
        FollowerMove move;
        follow_path_core(move, state, graph, &world, goal, probe_.body.origin, motion(), budget, rng);
        MoveIntent intent;
        if (move.kind == 1) {
            const math::Vec3& p = probe_.body.origin;
            const float yaw = math::vector_to_yaw_cod4(move.point[0] - p[0], move.point[1] - p[1]);
            std::int32_t pitch = 0;
            if (probe_.body.on_ladder != 0) pitch = move.point[2] >= p[2] ? -8192 : 8192;
            intent.angles = {pitch, heading_to_angle_units(yaw), 0};
            intent.forward = 127;
        }
        const math::Vec3 before = probe_.body.origin;
        run_pmove_probe(context_, world, probe_, intent);
        const math::Vec3& after = probe_.body.origin;
        const float dx = after[0] - before[0];
        const float dy = after[1] - before[1];
        still_frames_ = probe_.body.has_ground != 0 && dx * dx + dy * dy < 1.0f ? still_frames_ + 1 : 0;
        trail.push_back(after);
        moves.push_back(move);
        return move;
    }

    FollowerState state;
    std::uint64_t rng = 1;
    std::vector<math::Vec3> trail;
    std::vector<FollowerMove> moves;

private:
    ProbeState probe_;
    MoveContext context_;
    std::uint32_t still_frames_ = 0;
};

// The graph's game version byte, fall heights and movement hook on the
// calling thread for the scope's life, as a bot tick installs them.
class ScopedGraphMovement {
public:
    explicit ScopedGraphMovement(const NavGraph& graph)
        : installed_(BotHostContext{graph.move_variant, graph.fall_heights, graph.move_hook}) {}

private:
    ScopedBotHostContext installed_;
};

}  // namespace brov::nav::testing
