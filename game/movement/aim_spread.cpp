/*
 * Works out one step's decay and gain as fractions of the full scale, then applies their
 * difference times 255 and clamps the result.
 */
#include "game/movement/aim_spread.h"

#include <algorithm>
#include <cmath>

namespace brov::game::movement {

namespace {

// The mask brings negative values into 0..65535 before scaling by 360 / 65536, so 16384 gives 90
// and -16384 gives 270.
float short_angle_degrees(std::int32_t s) { return static_cast<float>(s & 0xFFFF) * 0.0054931640625f; }

// Normalised to ±180, wholly in single precision.
float spread_normalize(float a) {
    // An infinity would keep the loops below running for ever, as would a value so large that
    // taking 360 off rounds back to it; fmod deals with the latter.
    if (!std::isfinite(a)) return 0.0f;
    if (std::fabs(a) >= 131072.0f) a = std::fmod(a, 360.0f);
    while (a > 180.0f) a -= 360.0f;
    while (a < -180.0f) a += 360.0f;
    return a;
}

}  // namespace

float settle_aim_spread(float scale, const HipSpreadRates* rates, const AimSpreadMove& move) {
    if (rates == nullptr || rates->decay_rate == 0.0f) return std::clamp(scale - 255.0f, 0.0f, 255.0f);
    const float t = static_cast<float>(move.msec) * 0.001f;
    float decay = rates->decay_rate;
    if (move.on_ground) {
        if (move.prone) {
            decay *= rates->prone_decay;
        } else if (move.ducked) {
            decay *= rates->ducked_decay;
        }
    } else {
        decay *= 0.5f;
    }
    const float decrease = decay * t;
    float increase = 0.0f;
    if (!move.fully_aimed) {
        // Guards the divisions by t. The turn is divided by t here and multiplied by it below, so
        // its share depends on the angle and not the step length: 10 degrees at a turn_add of 1
        // adds about 0.1, or 25.5 on the scale.
        if (t > 0.0f && rates->turn_add != 0.0f) {
            const float dp = spread_normalize(short_angle_degrees(move.pitch) - short_angle_degrees(move.old_pitch));
            const float dy = spread_normalize(short_angle_degrees(move.yaw) - short_angle_degrees(move.old_yaw));
            increase += std::fabs(dp) * 0.01f * rates->turn_add / t;
            increase += rates->turn_add * std::fabs(dy) * 0.01f / t;
        }
        if (move.moving && rates->move_add != 0.0f) {
            const float speed = std::sqrt(move.velocity[0] * move.velocity[0] + move.velocity[1] * move.velocity[1]);
            if (speed > move.move_speed_threshold) increase += rates->move_add;
        }
        if (!move.on_ground) increase += 2.56f;
        increase *= t;
    }
    return std::clamp(scale + (increase - decrease) * 255.0f, 0.0f, 255.0f);
}

}  // namespace brov::game::movement
