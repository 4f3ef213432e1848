#pragma once
// How much of a hit a United Offensive vehicle takes: whether a means of
// death hurts it at all, and the factor for where the hit came from. The
// vehicle damage handling multiplies the damage by the factor, truncates it
// and takes at least 1.

#include <string_view>

#include "math/vec3.h"

namespace brov::game::script {

// The damage rules of a vehicle file (its keys, matched ignoring case, are
// in the comments). Percents are kept as read.
struct VehicleInfo {
    bool bullet_damage = false;      // "bulletDamage"
    bool grenade_damage = false;     // "grenadeDamage"
    bool projectile_damage = false;  // "projectileDamage"
    float front_scale = 0;           // "dmgScaleFront"
    float side_scale = 0;            // "dmgScaleSide"
    float behind_scale = 0;          // "dmgScaleBehind"
    float under_scale = 0;           // "dmgScaleUnder"
    float bullet_scale = 0;          // "dmgScaleBullet"
};

// Whether the vehicle takes no damage from the means of death `mod` (its
// exact MOD name): water, explosives and collisions always hurt; bullets,
// grenades and artillery or projectiles only when the vehicle file says so;
// anything else never does.
bool vehicle_ignores_mod(const VehicleInfo& info, std::string_view mod);

// The factor of a hit at `point` on a vehicle at `origin` turned by `angles`
// (degrees) with box maxs `maxs`; `splash_scale` is the inflicting weapon's
// "vehiclescale" (0 when the inflictor is no projectile with a weapon).
float vehicle_damage_scale(const VehicleInfo& info, const math::Vec3& origin, const math::Vec3& angles,
                           const math::Vec3& maxs, const math::Vec3& point, std::string_view mod,
                           float splash_scale);

}  // namespace brov::game::script
