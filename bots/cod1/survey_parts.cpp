/*
 * Tests a standing player's box against volumes bounded by planes, and chooses a launcher index
 * from a weapon mask. The two functions share no state.
 */
#include "bots/cod1/survey_parts.h"

#include <cmath>

namespace brov::bots::cod1 {

bool box_touches_hazard(std::span<const game::level::BrushPlanes> volumes, const math::Vec3& point) {
    const math::Vec3 centre{point[0], point[1], point[2] + 35.0f};
    for (const game::level::BrushPlanes& volume : volumes) {
        bool inside = true;
        for (const world::CollisionPlane& plane : volume) {
            const math::Vec3& n = plane.normal;
            // The box's half-extents projected on the normal turn the box test into a point test.
            // For the plane x <= 10 and a point at x = 24, dot - reach is 24 - 15 = 9, so that
            // plane is met.
            const float reach = 15.0f * std::fabs(n[0]) + 15.0f * std::fabs(n[1]) + 35.0f * std::fabs(n[2]);
            const float dot = n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2];
            if (!(plane.dist >= dot - reach)) {
                inside = false;
                break;
            }
        }
        if (inside) return true;
    }
    return false;
}

std::pair<bool, std::uint8_t> pick_launcher(std::uint32_t current, std::uint64_t mask, WeaponSpan weapons) {
    const auto launcher = [](const game::weapon::WeaponDef& def) { return def.weaponClass == "rocketlauncher"; };
    // The range check comes first because shifting a 64-bit mask by 64 or more is undefined. Index
    // 0 can be kept here, while the fallback search starts at 1.
    if (current < 64 && ((mask >> current) & 1u) != 0) {
        if (const game::weapon::WeaponDef* def = weapon_entry(weapons, current); def != nullptr && launcher(*def)) {
            return {true, static_cast<std::uint8_t>(current)};
        }
    }
    const std::uint8_t first = first_weapon(mask, weapons, launcher);
    if (first == NO_WEAPON_CHOICE) return {false, NO_WEAPON_CHOICE};
    return {true, first};
}

}  // namespace brov::bots::cod1
