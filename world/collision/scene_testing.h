#pragma once
// What the collision tests share: the player's box, the zero vector and
// the solid contents bit they trace with, the box room and door room
// scenes built as collision worlds, and the walk state of one trace
// (tests only).

#include <cstdint>

#include "math/vec3.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/walk.h"

namespace brov::world {

inline constexpr math::Vec3 ZERO{0, 0, 0};
inline constexpr math::Vec3 PLAYER_MINS{-15, -15, 0};
inline constexpr math::Vec3 PLAYER_MAXS{15, 15, 70};
inline constexpr std::uint32_t SOLID = 1;

inline CollisionWorld room() { return build_collision_world(tools::scene_box_room().record, {}); }
inline CollisionWorld door_room() {
    return build_collision_world(tools::scene_room_with_door_and_trigger().record, {});
}

// The walk state of a trace from `start` to `end` with the box `mins`..`maxs`
// (a point when both are left out), every contents bit in the mask unless
// `mask` says otherwise.
inline TraceWork work_of(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins = {},
                         const math::Vec3& maxs = {}, std::uint32_t mask = 0xFFFFFFFFu) {
    TraceRequest req;
    req.start = start;
    req.end = end;
    req.mins = mins;
    req.maxs = maxs;
    req.mask = mask;
    return make_trace_work(req);
}

}  // namespace brov::world
