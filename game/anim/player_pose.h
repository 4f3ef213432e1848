#pragma once
// The body swing of a player (legs yaw, torso yaw and body pitch trailing the
// view) and the spine aim built from it: the origin and seven angle triples
// that turn a posed player's spine to where the player looks, in the
// arithmetic of each game so that hit traces meet the bones the retail
// clients drew. Everything here is pure arithmetic on plain records; nothing
// fails, logs or allocates.

#include <array>
#include <cstdint>

#include "game/anim/player_anim.h"
#include "math/vec3.h"
#include "world/skeleton.h"

namespace brov::game::anim {

using world::SpineAim;

// The player's swing, kept in the anim record from frame to frame.
struct SwingState {
    float legs_yaw = 0.0f;
    float torso_yaw = 0.0f;
    float pitch = 0.0f;
    std::uint32_t move_types = 0;  // the legs anim's movement-type bits
    bool legs_swinging = false;
    bool torso_swinging = false;
    bool pitch_swinging = false;
    bool holding = false;  // a new frame starts the torso and pitch swinging
};

struct SwingInput {
    std::int32_t mount_state = 0;  // 0, 1 or 2; only the CoD1 frame sets it
    float mount_yaw = 0.0f;
    LegsAnimFlags legs;            // of the legs anim; `strafe` is read
    float pitch = 0.0f;            // view pitch, degrees
    float yaw = 0.0f;              // view yaw, degrees
    float lean_yaw = 0.0f;
    std::uint32_t move_flags = 0;
};

// The move flags of the CoD2 and CoD4 hosts' entity flags: bit 17 to 0x1,
// bits 2 and 3 to 0x20 and 0x40, bit 6 to 0x400, bit 18 to 0x200, bit 19 to
// 0x800, bits 8 and 9 to 0x4000 and 0x8000.
std::uint32_t move_flags_from_entity_flags(std::uint32_t entity_flags);

// The game selector word: low byte 2 for CoD1/UO, 3 for CoD2, 0 or 1 for
// CoD4 (4 also takes the CoD4 rules); the second and third bytes are the
// per-game bits.
inline constexpr std::uint32_t SWING_COD1 = 2;
inline constexpr std::uint32_t SWING_COD2 = 3;

// Swings the state one frame toward the view. `frame_ms` is the frame's
// length; CoD2 and CoD4 pass the yaw speed 0.2.
void swing_body_angles(SwingState& state, std::uint32_t selector, const SwingInput& input, float frame_ms,
                       float yaw_speed);

// The spine arithmetic of a game: type 0 and 1 for the CoD1 family, 2 for
// CoD2, 3 for CoD4 (whose `x87` set selects extended precision and whose lean
// factors k1..k8 scale the lean).
struct AimGame {
    std::uint8_t type = 0;
    bool x87 = false;
    std::array<float, 8> lean_factors{};
};

// The player's view and move flags (bits 0x1, 0x20 and 0x40 are read).
struct AimView {
    math::Vec3 angles{};  // pitch, yaw, roll in degrees
    std::uint32_t flags = 0;
};

struct BodyTilt {
    float lean = 0.0f;    // -1 to 1, negative to the left
    float height = 0.0f;  // the origin's third component
    float tilt_a = 0.0f;  // pitch angles of the body, degrees
    float tilt_b = 0.0f;
};

// The view of a player on a mounted weapon; with `on_mount` the mount's own
// angles stand for the view.
struct MountView {
    math::Vec3 angles{};
    bool on_mount = false;
};

// x on the 360/65536 grid (math::angle_quantise_360), brought into
// (-180, 180].
float quantise_angle(float x);

// a - b in [-180, 180] by the game's rules: CoD4 through its floor rule in
// double or, with `x87` 1, extended precision; the others in single
// precision.
float angle_diff(const AimGame& game, float a, float b);
math::Vec3 angle_diff3(const AimGame& game, const math::Vec3& a, const math::Vec3& b);
// The single-precision rule whatever the game.
math::Vec3 angle_diff3(const math::Vec3& a, const math::Vec3& b);

// The aim of a player from the torso and head differences, the tag angles,
// the lean and the tilt.
SpineAim pose_from_yaw_pitch(const AimGame& game, float torso_pitch, float torso_yaw, float head_pitch,
                             float head_yaw, math::Vec3 tag, bool recentre, float view_yaw, bool flag40,
                             bool flag20, const BodyTilt& tilt);

SpineAim compute_player_aim_pose(const AimGame& game, const SwingState& swing, const AimView& view,
                                 const BodyTilt& tilt);

// CoD1/UO: the aim of a player on a mounted weapon; bit 0x20 of
// `mount_flags` is read.
SpineAim mounted_player_aim(const math::Vec3& mount_angles, std::uint32_t mount_flags, const MountView& view,
                            const BodyTilt& tilt);

}  // namespace brov::game::anim
