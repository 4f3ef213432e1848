#include "game/combat/model_shapes.h"

#include <utility>

#include "math/math.h"
#include "math/x87.h"

namespace brov::game::combat {

namespace {

// a × b per component in double from the single-precision inputs.
math::Vec3 cross_rounded(const math::Vec3& a, const math::Vec3& b) {
    const auto d = [](float x) { return static_cast<double>(x); };
    return {static_cast<float>(d(a[1]) * d(b[2]) - d(a[2]) * d(b[1])),
            static_cast<float>(d(a[2]) * d(b[0]) - d(a[0]) * d(b[2])),
            static_cast<float>(d(a[0]) * d(b[1]) - d(a[1]) * d(b[0]))};
}

std::pair<float, float> sin_cos_deg(float degrees) {
    const auto radians = static_cast<float>(static_cast<double>(degrees) * 0.017453292519943295);
    return {static_cast<float>(math::sin(radians)), static_cast<float>(math::cos(radians))};
}

}  // namespace

math::Vec3 rotate_by_yaw_pitch(const math::Vec3& angles, const math::Vec3& normal, bool add_roll) {
    const auto [sp, cp] = sin_cos_deg(angles[0]);
    const auto [sy, cy] = sin_cos_deg(angles[1]);
    const math::Vec3 forward{cp * cy, cp * sy, -sp};
    const math::Vec3 c = cross_rounded(normal, forward);
    const math::Vec3 d = cross_rounded(c, normal);
    math::Vec3 out = math::axis_to_angles_with_roll(math::Axis{{d, c, normal}});
    if (add_roll) out[2] += 90.0f;
    return out;
}

std::int32_t uo_mod_to_cod1_mod(std::int32_t index) {
    if (index >= 0 && index <= 10) return index;
    switch (index) {
        case 11: return 13;
        case 12: return 14;
        case 15: return 16;
        case 16: return 19;
        case 19:
        case 20:
        case 21:
        case 22:
        case 23: return index + 1;
        default: return -1;
    }
}

}  // namespace brov::game::combat
