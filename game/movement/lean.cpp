/*
 * Turns a lean into an eye offset along the rolled right axis, where roll and distance both follow
 * the eased lean e = (2 - |lean|) x lean. A lean of 0.5 gives e = 0.75, so a roll of 12 degrees
 * and an offset of 15 units.
 */
#include "game/movement/lean.h"

#include <cmath>

#include "game/movement/move_arith.h"
#include "math/math.h"
#include "math/x87.h"

namespace brov::game::movement {

math::Vec3 apply_lean_offset(const math::Vec3& point, float yaw, float lean, std::uint8_t flavour) {
    using detail::f32;
    using detail::f64;
    if (lean == 0.0f) return point;
    double e = (2.0 - std::fabs(f64(lean))) * f64(lean);
    // The other flavours round e and the distance to single precision; flavour 0 keeps them in
    // double.
    if (flavour != 0) e = f64(f32(e));
    const float roll = 16.0f * f32(e);
    math::Vec3 right{};
    if (flavour == 2) {
        float yaw_deg = yaw * detail::RAD_TO_DEG;
        const double u = f64(yaw_deg) * 182.04444444444445;
        const double n = std::nearbyint(u);
        // A yaw within 0.05 of a whole step of 1/65536 turn snaps to that step.
        if (std::fabs(u - n) < 0.05) yaw_deg = f32(n * 0.0054931640625);
        const float yr = yaw_deg * 0.017453292f;
        const float rr = roll * 0.017453292f;
        const float sy = f32(math::sin(f64(yr)));
        const float cy = f32(math::cos(f64(yr)));
        const float sr = f32(math::sin(f64(rr)));
        const float cr = f32(math::cos(f64(rr)));
        right = {f32(f64(cr) * f64(sy)), f32(-(f64(cr) * f64(cy))), -sr};
    } else {
        right = math::radians_to_axis(0.0f, yaw, math::deg_to_rad_x87(roll))[1];
    }
    double o = e * 20.0;
    if (flavour != 0) o = f64(f32(o));
    return {f32(o * right[0] + point[0]), f32(o * right[1] + point[1]), f32(f64(right[2]) * o + point[2])};
}

}  // namespace brov::game::movement
