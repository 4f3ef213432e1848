#pragma once
// What the CoD1/UO client think keeps on a player record between usercmds:
// the buttons of the last usercmd, the follow target a spectator cycles, the
// hold the simulation ops and the follow frame set. The command times
// themselves are the slot's (raw: the highest usercmd time seen; clamped:
// the time the player has moved up to).

#include <array>
#include <cmath>
#include <cstdint>

#include "game/cod1/player_anim_state.h"
#include "game/cod1/pose_record.h"

namespace brov::game::cod1 {

// The weapon's aim between usercmds: the gun kick the fire kicks push and
// the aim springs back, the sway behind turns and movement, the last shot's
// recoil, and the aim the bullets leave along. Angles in degrees.
struct WeaponAimStateCod1 {
    float kick_pitch = 0.0f;
    float kick_yaw = 0.0f;
    float kick_pitch_velocity = 0.0f;
    float kick_yaw_velocity = 0.0f;
    // The view of the previous update, the sway position and angle pairs
    // (the angles on the 16-bit angle grid), the movement rotation offsets
    // (pitch, yaw, roll) and the idle factor.
    std::array<float, 3> previous_view{};
    std::array<float, 2> sway_position{};
    std::array<float, 2> sway_angles{};
    std::array<float, 3> rotation_offsets{};
    float idle_factor = 0.0f;
    // The time of the last shot (0: none) and its two recoil amounts, which
    // the weapon move keeps.
    std::int32_t last_fire_time = 0;
    float recoil_a = 0.0f;
    float recoil_b = 0.0f;
    // The aim (pitch, yaw) and its offset from the view, each in [-180, 180).
    std::array<float, 2> angles{};
    std::array<float, 2> offset{};
    // What the view bob reads of the movement state: the amplitudes by
    // stance, their cap and the movement timer (ms; infinite until the move
    // sets it).
    std::array<float, 3> bob_amplitudes{0.007f, 0.0075f, 0.03f};
    float bob_cap = 8.0f;
    float move_timer = INFINITY;
    // Set while a prone United Offensive player looks along the sights from
    // further forward.
    bool prone_view = false;
};

struct PlayerThinkStateCod1 {
    std::uint8_t last_buttons = 0;
    // Bit 0x10 of the buttons of the newest usercmd that moved nothing.
    std::uint8_t button_10 = 0;
    // The player views another player: `followed_client`.
    bool following = false;
    std::uint32_t followed_client = 0;
    // Set: the player's moves run held (no reach box, no turret contents).
    bool hold = false;
    WeaponAimStateCod1 aim;
    // The legs and torso anims the animation step chose, with its one-shot
    // inputs.
    PlayerAnimRecordCod1 anim;
    // The clocks the pose record copies each frame, and how far the entity's
    // event ring has followed the playerState's.
    PlayerPoseClocksCod1 pose_clocks;
    EntityEventSyncCod1 event_sync;
};

}  // namespace brov::game::cod1
