#pragma once
// The shared pieces of every CoD4 ground, air and ladder move: ground
// friction, acceleration toward a wished direction (with the inertia cap and
// the ladder's push form), the movement direction the animations read, the
// client's extended-precision normalisation of the flattened view axes, and
// the prone position check with the two body pitches it measures.
//
// The arithmetic is the retail client's: every expression is evaluated in
// double precision on single-precision operands and rounded to single only
// where a field is stored or the code says so, because the client predicts
// the same numbers and must agree bit for bit.

#include <cstdint>
#include <utility>

#include "game/cod4/pmove.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// `pm_flags` bits of the shared moves.
inline constexpr std::int32_t PMF_LADDER_COD4 = 0x8;
inline constexpr std::int32_t PMF_BACKWARD_COD4 = 0x20;
inline constexpr std::int32_t PMF_LANDED_SLOW_COD4 = 0x80;
inline constexpr std::int32_t PMF_NO_FRICTION_COD4 = 0x100;
inline constexpr std::int32_t PMF_MELEE_CHARGE_COD4 = 0x20000;
// Surface flags of the ground trace.
inline constexpr std::uint32_t SURF_SLICK_COD4 = 0x2;
inline constexpr std::uint32_t SURF_NO_STEPS_COD4 = 0x2000;
// The content mask of the prone check's traces.
inline constexpr std::uint32_t MASK_PRONE_CHECK_COD4 = 0x810011u;

// Ground friction (also the melee-charge friction and the spectator's drop);
// a player slower than 1 unit/s stops. Past 1800 ms of `pm_time` a landing's
// jump state ends.
void pm_friction_cod4(PlayerStateCod4& ps, const PmoveLocalsCod4& pml, const RulesCod4& rules);

// Acceleration toward `wishdir` at `wishspeed`: on a ladder the push form,
// otherwise the ordinary form whose step past `inertia_max` is cut back when
// the new horizontal velocity leaves the inertia direction.
void pm_accelerate_cod4(PmoveCod4& pm, const PmoveLocalsCod4& pml, const math::Vec3& wishdir, float wishspeed,
                        float accel);

// `movementDir`, -90..90: toward the prone direction or the ladder, else the
// direction the player moved in this iteration against the view yaw.
void pm_set_movement_dir_cod4(PmoveCod4& pm, const PmoveLocalsCod4& pml);

// (x, y) over its length in extended precision, each result rounded to
// single (subnormals kept); (0, 0) comes back as it is.
std::pair<float, float> normalize_2d_ext80(float x, float y);

// v over its length, and the length; all zeros when the rounded length is 0.
struct NormalizedCod4 {
    math::Vec3 dir{};
    float length = 0.0f;
};
NormalizedCod4 normalize_with_length_cod4(const math::Vec3& v);

// a - b wrapped through the single 1/360 to about -180..180, truncated
// toward zero (saturating).
std::int32_t angle_delta_cod4(float a, float b);

// The pitch of a direction in degrees, 0 to 360: -atan2(z, horizontal
// length) in double, rounded to single, raised by 360 when negative; a
// vector with no horizontal part gives 270 when z > 0, else 90.
float pitch_of_vector(float x, float y, float z);

// Where a prone body is tested: head at `origin`, feet `feet_dist` behind
// along `yaw`.
struct ProneCheckCod4 {
    math::Vec3 origin{};
    float radius = 15.0f;
    float height = 30.0f;
    float yaw = 0.0f;
    float feet_dist = 50.0f;
    bool already_prone = false;  // skips the headroom test
    bool on_ground = false;
    bool ground_walkable = false;  // required when on the ground
    bool store_pitches = false;    // writes `fTorsoPitch` and `fWaistPitch`
};

// Whether the player may lie at the position facing the yaw. Traces through
// the move's trace interface with `MASK_PRONE_CHECK_COD4`, skipping
// `clientNum`, without the body retry.
bool check_prone_cod4(PmoveCod4& pm, const ProneCheckCod4& check);

}  // namespace brov::game::cod4
