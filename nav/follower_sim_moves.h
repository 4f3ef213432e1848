#pragma once
// What the game's own player move would do, for three questions of the
// CoD1/UO driver: would a jump off the ladder land near the steer point,
// would one forward step leave the ground, and which nearby direction gets a
// bot that walks nowhere unstuck. Each question runs the move on a copy of
// the bot's body with usercmds it makes up, 50 ms a frame, through the
// thread's movement hook when one is installed, else through the given
// probe (the CoD1/UO move), and drops the copy afterwards.
//
// Yaws are plain degrees as computed (atan2 plus offsets, not wrapped).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "math/vec3.h"
#include "nav/level_source.h"
#include "nav/move_probe.h"

namespace brov::nav {

// A weapon's `moveSpeedScale` by weapon index; none past the table or for a
// missing entry.
using MoveSpeedScaleLookup = std::function<std::optional<float>(std::uint8_t)>;

// The level the simulated moves run in; read only.
struct SimMoveWorld {
    const world::CollisionWorld* world = nullptr;
    std::span<const NoGoVolume> no_go_volumes;
    // The probe when the thread has no movement hook.
    const MoveProbe* probe = nullptr;
    // The weapon table the probe reads, handed to it as the walk's weapon.
    const ProbeWeapon* weapons = nullptr;
    MoveSpeedScaleLookup move_speed_scale;
};

// The bot's player-move state: its body (the ladder field is the ladder's
// wall normal) and its weapon index.
struct SimMoveState {
    ProbeBody body;
    std::uint8_t weapon = 0;
};

// The forward move of a walk: 127, or round(127 / scale) held in [-128, 127]
// for a weapon whose scale is above 1.
std::int8_t sim_forward_move(const SimMoveWorld& level, std::uint8_t weapon);

// The yaw (degrees) to face while jumping off the ladder so that the jump
// and the fall land within 64 across and 18 in height of `point`.
std::optional<float> ladder_jump_off_test(const SimMoveWorld& level, const SimMoveState& state,
                                          const math::Vec3& point);

// Whether one plain forward step towards (x, y) leaves the bot in the air.
bool step_leaves_ground(const SimMoveWorld& level, const SimMoveState& state, float x, float y);

// The walk a candidate yaw is tried with.
struct CandidateWalk {
    const SimMoveWorld& level;
    const SimMoveState& state;
    std::int8_t forward = 127;
    float zmin = 0.0f;
    float zmax = 0.0f;
    // The horizontal distance from the start to the target.
    float start_distance = 0.0f;
    math::Vec3 target{};
};

// Four frames walking at `yaw`: the progress towards the target and the yaw,
// or none when the walk leaves the ground, the height band or the level's
// open space.
std::optional<std::pair<float, float>> pmove_candidate_cmd(float yaw, const CandidateWalk& walk);

// For a bot standing on the ground whose straight walk at `point` makes
// under 2 units in four frames: the candidate yaw with the most progress (8
// or more), later candidates winning ties.
std::optional<float> unstick_yaw(const SimMoveWorld& level, const SimMoveState& state, const math::Vec3& point);

}  // namespace brov::nav
