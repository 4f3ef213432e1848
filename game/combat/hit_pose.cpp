/*
 * Moves a posed aim one bounded step toward a target aim, once in plain float and once through the
 * extended-precision routines of math/x87.h. Both versions start from a copy of the current aim
 * and settle the angles before the origin, so their early returns still carry the turned angles.
 * They share no state. The grouping of the floating-point operations is part of the result, since
 * regrouping a sum or product can change its last bits.
 */
#include "game/combat/hit_pose.h"

#include <bit>

#include "math/x87.h"

namespace brov::game::combat {

namespace {

// The difference is not wrapped at 360: from 350 to 10 with a step of 18 it is -340, and the
// result is 332. A NaN difference fails both tests and gives the target.
float turn_angle_towards(float current, float target, float e) {
    const float d = target - current;
    if (d > e) return current + e;
    if (d < -e) return current - e;
    return target;
}

}  // namespace

world::SpineAim clamp_turn_towards(const world::SpineAim& current, const world::SpineAim& target,
                                   std::int32_t elapsed_ms) {
    world::SpineAim out = current;
    const float elapsed = static_cast<float>(elapsed_ms);
    // The largest turn for this step; 50 ms allow 18 degrees.
    const float e = 0.36f * elapsed;
    for (std::size_t t = 0; t < out.angles.size(); ++t) {
        for (std::size_t c = 0; c < 3; ++c)
            out.angles[t][c] = turn_angle_towards(current.angles[t][c], target.angles[t][c], e);
    }
    const math::Vec3 d{target.origin[0] - current.origin[0], target.origin[1] - current.origin[1],
                       target.origin[2] - current.origin[2]};
    const float length2 = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
    // With no distance left there is no direction to move in, and out already holds the origin.
    if (length2 == 0.0f) return out;
    // Shifting the float's bits right halves its exponent, which gives a rough first estimate of 1
    // / sqrt(length2).
    const float r0 = std::bit_cast<float>(0x5f3759dfu - (std::bit_cast<std::uint32_t>(length2) >> 1));
    // One Newton step refines the estimate; the minus sign of 1.5 - length2 / 2 * r0 * r0 sits in
    // the -0.5.
    const float r = ((length2 * -0.5f) * r0 * r0 + 1.5f) * r0;
    // The share of the remaining distance to cover: 100 units and 50 ms give about 0.01 * 5 =
    // 0.05.
    const float k = r * (elapsed * 0.1f);
    // Written as a negated "less than" so that a NaN factor also ends at the target.
    if (!(k < 1.0f)) {
        out.origin = target.origin;
        return out;
    }
    for (std::size_t c = 0; c < 3; ++c) out.origin[c] = current.origin[c] + d[c] * k;
    return out;
}

world::SpineAim clamp_turn_towards_x87(const world::SpineAim& current, const world::SpineAim& target,
                                       std::int32_t elapsed_ms) {
    using math::Ext80;
    world::SpineAim out = current;
    const Ext80 elapsed = math::x87_from_f64(static_cast<double>(elapsed_ms));
    const Ext80 e = math::x87_mul(math::x87_from_f32(0.36f), elapsed);
    const Ext80 minus_e = math::x87_neg(e);
    for (std::size_t t = 0; t < out.angles.size(); ++t) {
        for (std::size_t c = 0; c < 3; ++c) {
            const Ext80 from = math::x87_from_f32(current.angles[t][c]);
            const Ext80 d = math::x87_sub(math::x87_from_f32(target.angles[t][c]), from);
            if (math::x87_cmp(d, e) > 0) {
                out.angles[t][c] = math::x87_to_f32(math::x87_add(from, e));
            } else if (math::x87_cmp(d, minus_e) < 0) {
                out.angles[t][c] = math::x87_to_f32(math::x87_add(from, minus_e));
            } else {
                // Within one step the target is copied as it is, so the angle arrives exactly.
                out.angles[t][c] = target.angles[t][c];
            }
        }
    }
    // The differences stay in extended form, because both the squared distance and the final step
    // use them unrounded.
    std::array<Ext80, 3> d{};
    for (std::size_t c = 0; c < 3; ++c) {
        d[c] = math::x87_sub(math::x87_from_f32(target.origin[c]), math::x87_from_f32(current.origin[c]));
    }
    const Ext80 sum = math::x87_add(math::x87_add(math::x87_mul(d[0], d[0]), math::x87_mul(d[1], d[1])),
                                    math::x87_mul(d[2], d[2]));
    // The bit step below needs a 32-bit pattern. A sum too small for a float becomes zero here and
    // counts as no distance.
    const float length2 = math::x87_to_f32(sum);
    if (length2 == 0.0f) return out;
    const Ext80 r0 = math::x87_from_f32(std::bit_cast<float>(0x5f3759dfu - (std::bit_cast<std::uint32_t>(length2) >> 1)));
    const Ext80 half = math::x87_mul(math::x87_from_f32(length2), math::x87_from_f32(-0.5f));
    const Ext80 r = math::x87_mul(
        math::x87_add(math::x87_mul(math::x87_mul(half, r0), r0), math::x87_from_f32(1.5f)), r0);
    const Ext80 k = math::x87_mul(r, math::x87_mul(elapsed, math::x87_from_f32(0.1f)));
    if (!(math::x87_cmp(k, math::x87_from_f32(1.0f)) < 0)) {
        out.origin = target.origin;
        return out;
    }
    for (std::size_t c = 0; c < 3; ++c) {
        out.origin[c] = math::x87_to_f32(math::x87_add(math::x87_from_f32(current.origin[c]), math::x87_mul(d[c], k)));
    }
    return out;
}

}  // namespace brov::game::combat
