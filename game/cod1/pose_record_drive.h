#pragma once
// The pose record step of a CoD1/UO client's end frame: the player's pose
// record rebuilt from its state as the frame left it (the clocks, the
// vehicle block and seat anims, the torso lerp other clients see and the
// shared model key), and the entity-side event ring brought up to date.
//
// Main thread only.

#include <cstdint>

#include "game/anim/player_anim.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/pose_record.h"

namespace brov::game::cod1 {

// The frame's timing for one client.
struct PoseTimingCod1 {
    std::int32_t command_time = 0;
    std::int32_t level_time = 0;
    // Spreads the start phases of looping anims between players.
    std::int32_t frame_value = 0;
};

// The pose inputs of the player (its anims, flags, movetype and vehicle
// seat) with its origin truncated toward zero.
PoseInputCod1 pose_input_cod1(const PlayerCod1& player, std::int32_t frame_value);

// Rebuilds `player.pose` (made when absent) and takes the one-shot spawn
// flag; `script` is the level's player anim script or null.
void refresh_player_pose_cod1(PlayerCod1& player, const PoseTimingCod1& timing,
                              const game::anim::PlayerAnimScript* script);

}  // namespace brov::game::cod1
