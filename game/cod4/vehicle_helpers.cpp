/*
 * Computes bullet spread, missile angles and a projection along a line with control over where
 * each value is rounded. Inputs are single floats; the missile and line functions widen them to
 * `Ext80`, do the dot products there and narrow the results. Moving a cast or regrouping a product
 * can change the last bit, and the tests compare these results exactly.
 */
#include "game/cod4/vehicle_helpers.h"

#include <array>
#include <cmath>

#include "game/cod4/view_geometry.h"
#include "math/math.h"
#include "math/x87.h"

namespace brov::game::cod4 {
namespace {

using math::Ext80;

constexpr float DEG_TO_RAD_F32 = 0.017453292f;
// Scales a draw below 2^31 to a fraction of one: 2^30 gives 0.5.
constexpr double TWO_TO_MINUS_31 = 0x1p-31;

std::array<Ext80, 3> widen(const math::Vec3& v) {
    return {math::x87_from_f32(v[0]), math::x87_from_f32(v[1]), math::x87_from_f32(v[2])};
}

Ext80 dot_ext(const math::Vec3& a, const math::Vec3& b) { return math::x87_dot3(widen(a), widen(b)); }

// r × 180 / π in extended precision (π the double constant widened).
float radians_to_degrees_ext(double radians) {
    return math::x87_to_f32(math::x87_div(math::x87_mul(math::x87_from_f64(radians), math::x87_from_f32(180.0f)),
                                          math::x87_from_f64(math::X87_PI_D)));
}

}  // namespace

std::pair<float, float> cod4_spread_offset(math::LaggedState& random, float radius) {
    // The first draw is the angle and the second the distance. Both advance the caller's
    // generator, so swapping or skipping one changes this shot and the draws after it.
    const std::uint32_t first = math::random_next_lagged(random);
    const std::uint32_t second = math::random_next_lagged(random);
    // A draw of 2^29 gives 0.25 × 360 = 90 degrees. The product is formed in double and rounded to
    // single before the conversion to radians.
    const float degrees = static_cast<float>(static_cast<double>(first) * TWO_TO_MINUS_31 * 360.0);
    const float angle = degrees * DEG_TO_RAD_F32;
    const float fraction = static_cast<float>(static_cast<double>(second) * TWO_TO_MINUS_31);
    float s = 0.0f;
    float c = 0.0f;
    math::sincosf(angle, s, c);
    return {(c * fraction) * radius, (s * fraction) * radius};
}

math::Vec3 cod4_missile_angles(const math::Vec3& reference, const math::Vec3& d, bool yaw_only) {
    math::Vec3 angles{};
    if (yaw_only) {
        const float y = reference[1] * DEG_TO_RAD_F32;
        float s = 0.0f;
        float c = 0.0f;
        math::sincosf(y, s, c);
        // A NaN d.z takes the division and ends up in the pitch; both zeros, positive and
        // negative, take the fixed 270.
        if (d[2] != 0.0f || std::isnan(d[2])) {
            // With yaw 0 and d = (1, 0, 1) this is atan(1), a pitch of 45 degrees.
            const float a = math::atanf((c * d[0] + s * d[1]) / d[2]);
            angles[0] = static_cast<float>(static_cast<double>(a) * 180.0 / math::X87_PI_D);
        } else {
            angles[0] = 270.0f;
        }
        angles[1] = reference[1];
    } else {
        const math::Vec3 f = math::angles_deg_to_axis(reference[0], reference[1], reference[2])[0];
        const Ext80 along = dot_ext(d, f);
        math::Vec3 v{};
        // Each component stays extended until the subtraction is done, so it is rounded once.
        for (std::size_t i = 0; i < 3; ++i) {
            v[i] = math::x87_to_f32(
                math::x87_sub(math::x87_from_f32(d[i]), math::x87_mul(along, math::x87_from_f32(f[i]))));
        }
        angles = vector_to_angles_cod4(v);
    }
    const math::Axis axis = math::angles_deg_to_axis(angles[0], angles[1], angles[2]);
    const double a1 = math::x87_to_f64(dot_ext(d, axis[1]));
    const double a2 = math::x87_to_f64(dot_ext(d, axis[2]));
    // A direction along the third axis gives roll 0, and one along the second gives 90.
    angles[2] = radians_to_degrees_ext(math::atan2(a1, a2));
    return angles;
}

math::Vec3 cod4_project_on_line(const math::Vec3& p, const math::Vec3& n, const math::Vec3& v) {
    std::array<Ext80, 3> unit = widen(n);
    const Ext80 length = math::x87_sqrt(math::x87_dot3(unit, unit));
    // Skipping the division for a zero n leaves `unit` zero, so t is 0 and p comes back for finite
    // v. With n = (0, 0, 2) and v = (7, 8, 9), t is 9 and p moves 9 along z.
    if (!math::x87_is_zero(length)) {
        for (Ext80& c : unit) c = math::x87_div(c, length);
    }
    const Ext80 t = math::x87_dot3(unit, widen(v));
    math::Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) {
        out[i] = math::x87_to_f32(math::x87_add(math::x87_from_f32(p[i]), math::x87_mul(unit[i], t)));
    }
    return out;
}

}  // namespace brov::game::cod4
