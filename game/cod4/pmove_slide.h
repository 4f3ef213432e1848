#pragma once
// The shared pieces of every CoD4 ground, air and ladder move: the player
// traces with their retry past player bodies, the slide and step-slide moves
// that carry the box along its velocity, ground friction, acceleration
// toward a wished direction (with the inertia cap and the ladder's push
// form), the movement direction the animations read, the client's
// extended-precision normalisation of the flattened view axes, and the prone
// position check with the two body pitches it measures.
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

// The player box from `start` to `end` with the move's trace mask, skipping
// `clientNum`. A start inside a player body adds that body to the touch
// list, drops the body bit from the mask for the rest of the move and traces
// again; the second answer stands.
MoveTraceCod4 pm_player_trace_cod4(PmoveCod4& pm, const math::Vec3& start, const math::Vec3& end);

// The same with a given box and mask (the retry uses the mask less the body
// bit, which the move's mask loses too); only the fraction, the normal and
// the surface flags are answered.
struct PmTraceCod4 {
    float fraction = 1.0f;
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
};
PmTraceCod4 pm_trace_cod4(PmoveCod4& pm, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                          const math::Vec3& maxs, std::uint32_t mask);

// `velocity` clipped against the plane of `normal` with the client's small
// overbounce (single(|d|) x -0.001 added to the dot product d).
math::Vec3 clip_velocity_cod4(const math::Vec3& velocity, const math::Vec3& normal);

// One iteration's slide along at most eight touched planes in up to four
// bumps; `gravity` pulls the velocity down by frametime x gravity. True
// unless the first trace was clear.
bool slide_move_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml, bool gravity);

// The slide with the step up (18 units, 10 prone) and down onto the ground,
// the jump step capped at the apex, the better of the flat and the stepped
// result, the prone recheck, the slowdown on stairs and the stair
// footstep. Writes `xyspeed` when it steps on the ground.
void step_slide_move_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml, bool gravity);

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
