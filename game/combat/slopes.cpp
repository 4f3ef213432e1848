/*
 * Computes how far an object or a prone player tips on sloping ground. The slope pitch is found by
 * projecting a heading onto the ground plane, and the prone update eases body and torso toward
 * such pitches by a limited step per call. Angles are wrapped before they are compared, so a turn
 * takes the shorter way round. The 16-bit quantiser stands apart from both.
 */
#include "game/combat/slopes.h"

#include <cmath>

#include "math/math.h"
#include "net/codec.h"

namespace brov::game::combat {

namespace {

constexpr float DEG_TO_RAD_F = 0.017453292f;
constexpr float RAD_TO_DEG_F = 57.29578f;
constexpr float ANGLE16_SCALE = 182.04445f;  // 65536 / 360
constexpr float ANGLE16_STEP = 0.005493164f;  // 360 / 65536

// x into [-180, 180): (x/360 - floor(x/360 + 0.5)) * 360.
float wrap_180(float x) {
    // For example 315 gives 0.875 turns, less floor(1.375) = 1, so -45; 180 itself becomes -180.
    const float turns = x / 360.0f;
    return (turns - std::floor(turns + 0.5f)) * 360.0f;
}

// Turns `current` toward `target` by at most `max_step` degrees.
float turn_toward(float current, float target, float max_step) {
    float diff = wrap_180(target - current);
    if (diff > max_step) diff = max_step;
    if (diff < -max_step) diff = -max_step;
    if (diff == 0.0f) return current;
    return wrap_180(current + diff);
}

}  // namespace

float quantize_angle16(float x) {
    const std::int32_t steps = net::trunc_to_i32(x * ANGLE16_SCALE);
    // The mask wraps negative steps: -90 truncates to -16384, which becomes 49152 and reads back
    // as about 270.
    return static_cast<float>(static_cast<std::uint32_t>(steps) & 0xFFFFu) * ANGLE16_STEP;
}

float slope_pitch_for_yaw(float yaw, const math::Vec3& n) {
    float s = 0.0f;
    float c = 0.0f;
    math::sincosf(yaw * DEG_TO_RAD_F, s, c);
    const math::Vec3 f{c, s, 0.0f};
    const float nn = math::dot_xy_then_z(n, n);
    const float along = math::dot_xy_then_z(f, n) / (nn * nn);
    const math::Vec3 p{f[0] - n[0] * along, f[1] - n[1] * along, f[2] - n[2] * along};
    if (p[0] != 0.0f || p[1] != 0.0f) {
        const float flat = std::sqrt(p[0] * p[0] + p[1] * p[1]);
        // Pitch is negative when looking up, hence the sign change; an uphill 45 degrees becomes
        // -45 and then 315.
        float pitch = -static_cast<float>(math::atan2(p[2], flat)) * RAD_TO_DEG_F;
        if (pitch < 0.0f) pitch += 360.0f;
        return pitch;
    }
    return p[2] <= 0.0f ? 90.0f : 270.0f;
}

void prone_slope_align_cod4(ProneAlignState& state, const ProneGround& ground, float frame_seconds,
                            ProneAlignHost& host) {
    if ((state.pm_flags & PMF_PRONE) == 0) return;
    if (state.ground_entity_num != world::ENTITY_NUM_NONE) {
        // A blocked event does not end the update, so the pitches below still turn in the same
        // call.
        if (ground.has_plane && !ground.walking) host.add_player_event(EVENT_PRONE_BLOCKED);
    } else if (!host.slide_move_fits(50.0f, !ground.has_plane)) {
        host.add_player_event(EVENT_PRONE_BLOCKED);
        state.pm_flags |= PMF_PRONE_BLOCKED;
    }
    // A frame of 0.05 seconds allows 3.5 degrees.
    const float max_step = PRONE_ALIGN_DEGREES_PER_SECOND * frame_seconds;
    const float body = ground.has_plane ? slope_pitch_for_yaw(state.prone_direction, ground.normal) : 0.0f;
    state.prone_direction_pitch = turn_toward(state.prone_direction_pitch, body, max_step);
    // The torso follows the view yaw and the body its own prone yaw, so the two can settle at
    // different pitches on one slope.
    const float torso = ground.has_plane ? slope_pitch_for_yaw(state.view_yaw, ground.normal) : 0.0f;
    state.prone_torso_pitch = turn_toward(state.prone_torso_pitch, torso, max_step);
}

}  // namespace brov::game::combat
