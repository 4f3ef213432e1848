#pragma once
// The CoD2 bullet trace: what a line hits first, through the clip map, the
// common collision world with its static models, the game's entities and
// the players' bodies (posed hit boxes, or a capsule for a body that cannot
// be posed). On equal fractions the earlier stage wins, and in the body
// stage the lower client. The shot line meets the boxes in body-local
// coordinates computed in x87 extended arithmetic, as the CoD2 client
// computes them. Main thread only.

#include <array>
#include <cstdint>

#include "cod2/player/dobj.h"
#include "game/cod2/combat_host.h"
#include "math/x87.h"

namespace brov::game::cod2 {

using HitPriorityMap = brov::cod2::HitPriorityTable;

// The vector scaled to unit length in single precision (its squared length
// summed in double); a vector whose squared length rounds to 0 unchanged.
math::Vec3 normalize_vec3(const math::Vec3& v);

// ((a0 b0 + a1 b1) + a2 b2) in extended precision, rounded to single.
float dot_ext_x87(const math::Vec3& a, const math::Vec3& b);
// ((n0 axis[0][i] + n1 axis[1][i]) + n2 axis[2][i]) the same way.
float transposed_dot_x87(const math::Vec3& n, const math::Axis& axis, std::size_t i);
// A world point in the body's coordinates, and a body direction in the
// world's.
math::Vec3 world_to_local_x87(const math::Vec3& p, const math::Axis& axis, const math::Vec3& origin);
math::Vec3 local_to_world_x87(const math::Vec3& n, const math::Axis& axis);

// A line against one entity taken as a vertical capsule.
struct EntityClip {
    std::uint32_t number = 0;
    math::Vec3 origin{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t contents = 0;
};
struct CapsuleTrace {
    float fraction = 1.0f;
    math::Vec3 normal{};
    math::Vec3 endpos{};
};
CapsuleTrace trace_capsule_entity(const math::Vec3& start, const math::Vec3& end, const EntityClip& clip);

// Pass kind 1 skips the entity and body of `pass_number`; any other kind
// skips nothing. The mask's bit 0x2000000 enables the body stage.
BulletHit cod2_bullet_trace(Cod2CombatHost& host, const math::Vec3& start, const math::Vec3& end,
                            std::uint32_t pass_kind, std::uint64_t pass_number, std::uint32_t mask,
                            const HitPriorityMap& priority, const AntilagOrigins& antilag);

}  // namespace brov::game::cod2
