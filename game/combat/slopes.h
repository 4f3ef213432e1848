#pragma once
// The pitch an object takes lying on a slope, given its yaw, the 16-bit
// angle quantisation the missile and player states keep, and the CoD4 prone
// alignment of body and torso toward the slope under the player.

#include <cstdint>

#include "math/vec3.h"
#include "world/entity_numbers.h"

namespace brov::game::combat {

// (the integer part of x * 65536/360, modulo 65536) * 360/65536, in single
// precision; the conversion saturates and a NaN gives 0.
float quantize_angle16(float x);

// The pitch in degrees, in [0, 360), of the direction `yaw` (degrees)
// projected onto the plane of `normal` (f - n (f.n) / |n|^4, which is the
// plain projection for unit normals). A projection with no horizontal part
// gives 90 when it points down or is zero, 270 when it points up.
float slope_pitch_for_yaw(float yaw, const math::Vec3& normal);

// The player state fields the prone alignment reads and writes.
struct ProneAlignState {
    float prone_direction = 0.0f;  // yaw of the body, degrees
    float prone_direction_pitch = 0.0f;
    float prone_torso_pitch = 0.0f;
    float view_yaw = 0.0f;
    std::uint32_t pm_flags = 0;
    std::int32_t ground_entity_num = world::ENTITY_NUM_NONE;
};

// The ground under the player.
struct ProneGround {
    bool has_plane = false;
    math::Vec3 normal{};
    bool walking = false;
};

// What the alignment asks of the movement code.
class ProneAlignHost {
public:
    virtual ~ProneAlignHost() = default;
    // The CoD4 slide move's position test at `height` units.
    virtual bool slide_move_fits(float height, bool walking) = 0;
    virtual void add_player_event(std::int32_t event) = 0;
};

inline constexpr std::uint32_t PMF_PRONE = 0x1;
inline constexpr std::uint32_t PMF_PRONE_BLOCKED = 0x10u << 8;
inline constexpr std::int32_t EVENT_PRONE_BLOCKED = 7;
inline constexpr float PRONE_ALIGN_DEGREES_PER_SECOND = 70.0f;

// While prone (pm_flags & 1), turns the body and torso pitch toward the
// slope at most 70 degrees per second of `frame_seconds`; without a ground
// plane toward 0. Off the ground the prone position is tested first.
void prone_slope_align_cod4(ProneAlignState& state, const ProneGround& ground, float frame_seconds,
                            ProneAlignHost& host);

}  // namespace brov::game::combat
