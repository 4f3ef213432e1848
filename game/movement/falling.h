#pragma once
// The steps of a dropped item or weapon of the CoD1 game falling along its
// trajectory until it rests. Each frame the item's think calls one of the two
// routines (two versions of one step; the caller picks one per game) to move
// it from its origin towards where the trajectory says it should be, through
// the collision world, and to say whether it still falls, rests or must go.

#include <cstdint>
#include <functional>

#include "math/vec3.h"
#include "net/trajectory.h"
#include "world/collision/world.h"

namespace brov::game::movement {

struct FallingStep {
    enum class State : std::uint32_t {
        Falling = 0,
        PushedOff = 1,  // still falling after a steep surface pushed it (second routine)
        Resting = 2,    // `entity_num` and `normal` name what it rests on
        Remove = 3,
    };

    State state = State::Falling;
    std::uint32_t entity_num = 0;
    math::Vec3 normal{};
};

// The first routine: towards the trajectory's position 50 ms after `time`. A
// trajectory that has stopped still pulls the item down a unit per step, and
// a hit on a steep surface early in the step slides along it before the
// trajectory restarts from the old origin.
FallingStep move_entity_on_trajectory(const world::CollisionWorld& world, net::Trajectory& trajectory,
                                      math::Vec3& origin, const math::Vec3& mins, const math::Vec3& maxs,
                                      std::uint32_t mask, std::int32_t time);

// The second routine: towards the position at `time`; an item that starts
// inside a solid drops to the first floor within 128 units. `landing_height`
// gets the resting point and gives the height to add to it.
FallingStep move_entity_on_trajectory_b(const world::CollisionWorld& world, net::Trajectory& trajectory,
                                        math::Vec3& origin, const math::Vec3& mins, const math::Vec3& maxs,
                                        std::uint32_t mask, std::int32_t time,
                                        const std::function<float(const math::Vec3&)>& landing_height);

}  // namespace brov::game::movement
