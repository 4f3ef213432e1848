/*
 * Picks the percents of the vehicle file that apply to a hit, from its MOD name and from its
 * direction in the vehicle's own axes. The two public functions share no state and do not call
 * each other: the scale is worked out even for a hit the vehicle ignores.
 */
#include "game/script/vehicle_damage_uo.h"

#include <cmath>

#include "math/x87.h"

namespace brov::game::script {
namespace {

bool is_bullet(std::string_view mod) { return mod == "MOD_RIFLE_BULLET" || mod == "MOD_PISTOL_BULLET"; }

// The cosine of 160 degrees: a hit further round than this is from behind.
constexpr float BEHIND_COSINE = -0.9396926f;

}  // namespace

bool vehicle_ignores_mod(const VehicleInfo& info, std::string_view mod) {
    if (mod == "MOD_WATER" || mod == "MOD_EXPLOSIVE" || mod == "MOD_COLLISION") return false;
    if (is_bullet(mod)) return !info.bullet_damage;
    if (mod == "MOD_GRENADE" || mod == "MOD_GRENADE_SPLASH") return !info.grenade_damage;
    if (mod == "MOD_ARTILLERY" || mod == "MOD_ARTILLERY_SPLASH" || mod == "MOD_PROJECTILE" ||
        mod == "MOD_PROJECTILE_SPLASH") {
        return !info.projectile_damage;
    }
    return true;
}

float vehicle_damage_scale(const VehicleInfo& info, const math::Vec3& origin, const math::Vec3& angles,
                           const math::Vec3& maxs, const math::Vec3& point, std::string_view mod,
                           float splash_scale) {
    const float bullet = is_bullet(mod) ? info.bullet_scale * 0.01f : 1.0f;

    float dx = point[0] - origin[0];
    float dy = point[1] - origin[1];
    const float length = std::sqrt(dx * dx + dy * dy);
    // A hit straight above or below the origin has no direction. Leaving both parts at zero avoids
    // a division by zero and makes the hit count as lengthwise and from the front.
    if (length != 0.0f) {
        dx /= length;
        dy /= length;
    } else {
        dx = 0.0f;
        dy = 0.0f;
    }
    const math::Axis axis = math::angles_to_entity_axis(angles[0], angles[1], angles[2]);
    // The cosine to the vehicle's forward axis; `s` is the same for its side axis. Height plays no
    // part in either.
    const float f = dx * axis[0][0] + dy * axis[0][1];
    const float s = dx * axis[1][0] + dy * axis[1][1];
    // An exact tie counts as lengthwise.
    const bool lengthwise = std::fabs(s) <= std::fabs(f);

    if (mod == "MOD_GRENADE_SPLASH") {
        const float g = splash_scale > 0.0f ? splash_scale : 1.0f;
        const float hx = point[0] - origin[0];
        const float hy = point[1] - origin[1];
        const float hz = point[2] - origin[2];
        const float reach = maxs[1] * 0.8f;
        // With the origin at zero and maxs {100, 50, 60}, the point must lie below height 40 and
        // within 40 units of the origin.
        const bool under = maxs[2] * 0.5f + origin[2] > point[2] - 10.0f && reach * reach > hx * hx + hy * hy + hz * hz;
        return under ? g * info.under_scale * 0.01f : g;
    }
    if (mod == "MOD_MORTAR_SPLASH" || mod == "MOD_DYNAMITE_SPLASH" || mod == "MOD_ARTILLERY_SPLASH" ||
        mod == "MOD_PROJECTILE_SPLASH") {
        const float lengthwise_scale = f < 0.0f ? info.behind_scale : info.front_scale;
        const float a = lengthwise ? std::fabs(f) : std::fabs(s);
        const float main = lengthwise ? lengthwise_scale : info.side_scale;
        const float other = lengthwise ? info.side_scale : lengthwise_scale;
        // Blends the two nearest faces by the larger cosine. At 30 degrees with front 10 and side
        // 20 this is (0.866 * 0.10 + 0.134 * 0.20) * 0.7, about 0.079.
        return bullet * (a * main * 0.01f + (1.0f - a) * other * 0.01f) * 0.7f;
    }
    // The side percent also stands for lengthwise hits from behind that stay short of 160 degrees,
    // such as one at 150.
    float percent = info.side_scale;
    if (lengthwise) {
        if (f >= 0.0f) {
            percent = info.front_scale;
        } else if (f <= BEHIND_COSINE) {
            percent = info.behind_scale;
        }
    }
    return bullet * percent * 0.01f;
}

}  // namespace brov::game::script
