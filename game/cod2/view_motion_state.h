#pragma once
// The per-client state of the CoD2 weapon view motion (sway, stance
// rotation, idle and the gun kick spring), kept in the client record and
// zeroed with it. The damage kick it reads is the record's own.

#include <array>
#include <cstdint>

namespace brov::game::cod2 {

struct Cod2ViewMotionState {
    // The view angles of the last think that had a duration.
    std::array<float, 3> last_view{};
    std::array<float, 2> sway_offset{};
    // Pitch, yaw.
    std::array<float, 2> sway_angles{};
    // Pitch, yaw, roll.
    std::array<float, 3> stance_rotation{};
    float idle_factor = 0.0f;
    // Pitch, yaw in degrees and degrees per second.
    std::array<float, 2> gun_kick_angles{};
    std::array<float, 2> gun_kick_velocity{};
    std::int32_t idle_clock = 0;
};

}  // namespace brov::game::cod2
