#pragma once
// The hip-fire aim spread's settle within one move step, shared by CoD2 and
// CoD4: the spread scale (0..255) falls by the weapon's decay rate and
// rises with turning, moving and being in the air while the weapon is not
// fully raised to the sight. Everything is computed in single precision in
// the order written, so the result matches the client bit for bit.

#include <cstdint>

#include "math/vec3.h"

namespace brov::game::movement {

// The weapon's hip spread rates, by their weapon-file names.
struct HipSpreadRates {
    float decay_rate = 0.0f;     // hipSpreadDecayRate; 0 drops the scale to 0
    float prone_decay = 0.0f;    // hipSpreadProneDecay
    float ducked_decay = 0.0f;   // hipSpreadDuckedDecay
    float turn_add = 0.0f;       // hipSpreadTurnAdd
    float move_add = 0.0f;       // hipSpreadMoveAdd
};

// What the step reads of the player and the two commands.
struct AimSpreadMove {
    std::int32_t msec = 0;
    bool on_ground = false;  // on the ground or in the linked state
    bool prone = false;
    bool ducked = false;
    bool fully_aimed = false;  // fWeaponPosFrac is exactly 1
    bool moving = false;       // the command has a forward or right move
    // The commands' pitch and yaw as short angles, new and previous.
    std::int32_t pitch = 0, old_pitch = 0;
    std::int32_t yaw = 0, old_yaw = 0;
    math::Vec3 velocity{};
    float move_speed_threshold = 11.0f;
};

// The new scale. Without a weapon (`rates` none) or with a decay rate of 0
// the scale drops by 255, to 0.
float settle_aim_spread(float scale, const HipSpreadRates* rates, const AimSpreadMove& move);

}  // namespace brov::game::movement
