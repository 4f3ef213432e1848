#pragma once
// The geometry the CoD4 frame, weapon fire, bullets, melee, vehicles and the
// `vectortoangles` builtin share, to the last bit: the angles of a
// direction, a player's eye point, the hip spread of the held weapon, a
// bullet's end point with spread, the points of a melee sweep and the small
// matrix and pose utilities of hit detection.
//
// Single precision unless a function says otherwise; the x87 steps go
// through the software extended float. Pure functions, any thread. Inputs
// from clients and zone data may be NaN or infinite: nothing here converts
// them to integers or indexes with them.

#include <array>
#include <cstdint>
#include <vector>

#include "cod4/net/delta.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "math/x87.h"

namespace brov::game::cod4 {

// The player-state fields the geometry reads, under their netfield names.
struct ViewFieldsCod4 {
    math::Vec3 origin{};
    math::Vec3 velocity{};
    std::uint8_t bobCycle = 0;
    std::int32_t pm_flags = 0;
    std::int32_t jumpTime = 0;
    float leanf = 0.0f;
    math::Vec3 viewangles{};
    // 11 prone, 40 crouched, anything else standing.
    std::int32_t viewHeightTarget = 0;
    float viewHeightCurrent = 0.0f;
    std::int32_t spreadOverride = 0;
    std::int32_t spreadOverrideState = 0;
    std::uint32_t perks = 0;
    float fWeaponPosFrac = 0.0f;
};

// The fields read out of a player state's wire slots by their rows in
// `PLAYER_STATE_FIELDS_COD4`; NaN and infinite floats read as 0, as the
// movement's own copy of the state holds them.
ViewFieldsCod4 view_fields_from_slots_cod4(const brov::cod4::PlayerStateSlots& slots);

// The six hip-spread values of a weapon record, in record order.
struct HipSpreadCod4 {
    float hipSpreadStandMin = 0.0f;
    float hipSpreadDuckedMin = 0.0f;
    float hipSpreadProneMin = 0.0f;
    float hipSpreadMax = 0.0f;
    float hipSpreadDuckedMax = 0.0f;
    float hipSpreadProneMax = 0.0f;
};

struct SpreadRange {
    float minimum = 0.0f;
    float maximum = 0.0f;
};

// (pitch, yaw, 0), each in [0, 360); a straight-up direction gives pitch
// 270, straight down, the zero vector and a vertical NaN give 90. A -0
// result is +0.
math::Vec3 vector_to_angles_cod4(const math::Vec3& direction);

// Where a player's eye is for firing and hit tests at `level_time` (ms): the
// view height plus the walking bob and the lean, never lower than 8 units
// above the origin.
math::Vec3 player_eye_point_cod4(const ViewFieldsCod4& ps, std::int32_t level_time);

// The (minimum, maximum) hip spread for the player's view height, the
// spread override and the perk that narrows it.
SpreadRange hip_spread_range_cod4(const ViewFieldsCod4& ps, const HipSpreadCod4& weapon);

// The game's per-shot generator: advances the seed and gives a value in
// [0, 1).
using Ran1Random = float (*)(std::int32_t& seed);

// The end point of one bullet: start + forward * range, pushed sideways
// within the spread cone by two draws on a copy of `seed`; the caller's seed
// is unchanged.
math::Vec3 spread_direction(std::int32_t seed, Ran1Random ran1_random, float spread, const math::Vec3& start,
                            const math::Axis& axis, float range);

// The five melee sample points: offset (a, b) gives centre + axis1 * 10a +
// axis2 * 10b, rounded once to single.
using MeleeOffsets = std::array<std::array<float, 2>, 5>;
std::array<math::Vec3, 5> offsets_to_world_points(const MeleeOffsets& offsets, const math::Vec3d& centre,
                                                  const math::Vec3& axis1, const math::Vec3& axis2);
// The offsets the melee sweep uses.
inline constexpr MeleeOffsets MELEE_OFFSETS{{{0.0f, 0.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}}};

// 16 singles in row order.
using Mat4 = std::array<float, 16>;
using Mat3 = std::array<std::array<float, 3>, 3>;

// The body's yaw rotation with its position in the last row.
Mat4 yaw_translation_matrix(const math::Vec3& position, float yaw);

struct BonePoseCod4 {
    math::Quat rotation = math::IDENTITY_QUAT;
    math::Vec3 translation{};
};
// The copy hit detection works on: the translation first, then the
// rotation divided by its length.
struct NormalizedBonePose {
    math::Vec3 translation{};
    math::Quat rotation = math::IDENTITY_QUAT;
};
std::vector<NormalizedBonePose> copy_bone_poses_normalized(const std::vector<BonePoseCod4>& poses);

// The adjugate divided by the determinant. A singular matrix is not caught:
// its entries come out infinite or NaN.
Mat4 invert_matrix4(const Mat4& m);

// A * B, each element summed in double and rounded once.
Mat3 mul_mat3(const Mat3& a, const Mat3& b);

// The vector over its length (squares summed in double, reciprocal of the
// single root); the zero vector stays zero.
math::Vec3 unit_vec3(const math::Vec3& v);

}  // namespace brov::game::cod4
