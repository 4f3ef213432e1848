#pragma once
// What the collision tests share: the player's box, the zero vector and
// the solid contents bit they trace with, the box room and door room
// scenes built as collision worlds, the walk state of one trace, and the
// comparison of two trace results by their bits (tests only).

#include <array>
#include <bit>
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

// Every field of a trace result, the floats by their bits.
inline bool same_result(const TraceResult& a, const TraceResult& b) {
    const auto bits = [](const math::Vec3& v) {
        return std::array{std::bit_cast<std::uint32_t>(v[0]), std::bit_cast<std::uint32_t>(v[1]),
                          std::bit_cast<std::uint32_t>(v[2])};
    };
    return a.entity_known == b.entity_known && a.entity_num == b.entity_num && a.hit_kind == b.hit_kind &&
           a.hit_index == b.hit_index &&
           std::bit_cast<std::uint32_t>(a.fraction) == std::bit_cast<std::uint32_t>(b.fraction) &&
           bits(a.endpos) == bits(b.endpos) && bits(a.normal) == bits(b.normal) &&
           a.surface_flags == b.surface_flags &&
           std::bit_cast<std::uint32_t>(a.hit_fraction) == std::bit_cast<std::uint32_t>(b.hit_fraction) &&
           a.startsolid == b.startsolid && a.allsolid == b.allsolid;
}

}  // namespace brov::world
