/*
 * Holds the constant name and priority tables of combat, and the pure functions that read them or
 * do the arithmetic of a shot. Names turn into table positions by linear search, and a damage
 * multiplier is found by that same route. An aimed shot goes from pitch and yaw through aim_axes
 * to spread_end_point, and spread_direction reduces such an end point to a unit vector with
 * aim_unit. The functions keep no state, so they can be called in any order.
 */
#include "game/combat/combat_tables.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "math/math.h"
#include "net/codec.h"

namespace brov::game::combat {

// The position is the number, so names must not be moved or inserted. The two tables agree up to
// MOD_MORTAR_SPLASH at 10 and then part: MOD_DYNAMITE is 11 here but 13 in the table below, so a
// number has meaning only together with its version.
const std::array<std::string_view, 27> MEANS_OF_DEATH_UO = {
    "MOD_UNKNOWN",         "MOD_PISTOL_BULLET", "MOD_RIFLE_BULLET",      "MOD_GRENADE",
    "MOD_GRENADE_SPLASH",  "MOD_PROJECTILE",    "MOD_PROJECTILE_SPLASH", "MOD_MELEE",
    "MOD_HEAD_SHOT",       "MOD_MORTAR",        "MOD_MORTAR_SPLASH",     "MOD_DYNAMITE",
    "MOD_DYNAMITE_SPLASH", "MOD_ARTILLERY",     "MOD_ARTILLERY_SPLASH",  "MOD_WATER",
    "MOD_CRUSH",           "MOD_CRUSH_TANK",    "MOD_CRUSH_JEEP",        "MOD_TELEFRAG",
    "MOD_FALLING",         "MOD_SUICIDE",       "MOD_TRIGGER_HURT",      "MOD_EXPLOSIVE",
    "MOD_COLLISION",       "MOD_FLAME",         "MOD_MELEE_BINOCULARS",
};

const std::array<std::string_view, 25> MEANS_OF_DEATH_COD1 = {
    "MOD_UNKNOWN",
    "MOD_PISTOL_BULLET",
    "MOD_RIFLE_BULLET",
    "MOD_GRENADE",
    "MOD_GRENADE_SPLASH",
    "MOD_PROJECTILE",
    "MOD_PROJECTILE_SPLASH",
    "MOD_MELEE",
    "MOD_HEAD_SHOT",
    "MOD_MORTAR",
    "MOD_MORTAR_SPLASH",
    "MOD_KICKED",
    "MOD_GRABBER",
    "MOD_DYNAMITE",
    "MOD_DYNAMITE_SPLASH",
    "MOD_AIRSTRIKE",
    "MOD_WATER",
    "MOD_SLIME",
    "MOD_LAVA",
    "MOD_CRUSH",
    "MOD_TELEFRAG",
    "MOD_FALLING",
    "MOD_SUICIDE",
    "MOD_TRIGGER_HURT",
    "MOD_EXPLOSIVE",
};

std::optional<std::size_t> MeansOfDeath::number(std::string_view name) const {
    const auto it = std::find(names_.begin(), names_.end(), name);
    if (it == names_.end()) return std::nullopt;
    return static_cast<std::size_t>(it - names_.begin());
}

// The order must follow the HitLocation enumerators, because the lookups below cast between
// position and enum value without checking that they agree.
const std::array<std::string_view, HIT_LOCATION_COUNT> HIT_LOCATION_NAMES = {
    "none",
    "helmet",
    "head",
    "neck",
    "torso_upper",
    "torso_lower",
    "right_arm_upper",
    "left_arm_upper",
    "right_arm_lower",
    "left_arm_lower",
    "right_hand",
    "left_hand",
    "right_leg_upper",
    "left_leg_upper",
    "right_leg_lower",
    "left_leg_lower",
    "right_foot",
    "left_foot",
    "gun",
};

// Indexed by HitLocation. A shot that crosses the left hand (5) and the lower torso (7) counts for
// the torso; the gun's 0 ranks below even "none" at 1.
const LocationPriority RIFLE_LOCATION_PRIORITY = {1, 9, 9, 9, 8, 7, 6, 6, 6, 6, 5, 5, 4, 4, 4, 4, 3, 3, 0};
const LocationPriority PISTOL_LOCATION_PRIORITY = {1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0};

const LocationPriority& rifle_hit_priority() { return RIFLE_LOCATION_PRIORITY; }
const LocationPriority& default_hit_priority() { return PISTOL_LOCATION_PRIORITY; }

// Clips the fraction interval lo to hi against the three slabs in turn; the segment touches if
// something is left. Going from x -5 to 5 through a box from -1 to 1 gives 0.4 to 0.6, so a
// max_fraction of 0.4 touches and 0.39 does not.
bool segment_touches_box(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                         const math::Vec3& maxs, float max_fraction) {
    float lo = 0.0f;
    float hi = max_fraction;
    for (std::size_t i = 0; i < 3; ++i) {
        const float d = end[i] - start[i];
        // Dividing by a component this small could give infinities or NaN, so the axis only asks
        // whether the start lies between the faces, which count as inside.
        if (std::fabs(d) < 1e-9) {
            if (start[i] < mins[i] || start[i] > maxs[i]) return false;
            continue;
        }
        float t0 = (mins[i] - start[i]) / d;
        float t1 = (maxs[i] - start[i]) / d;
        // Travel towards lower coordinates meets the max face first, so the two fractions come out
        // reversed.
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > lo) lo = t0;
        if (t1 < hi) hi = t1;
        if (!(lo <= hi)) return false;
    }
    return true;
}

// at() throws std::out_of_range for a value cast from a number above 18, where plain indexing
// would read past the table.
std::string_view hit_location_name(HitLocation location) {
    return HIT_LOCATION_NAMES.at(static_cast<std::size_t>(location));
}

std::optional<HitLocation> hit_location_by_name(std::string_view name) {
    const auto it = std::find(HIT_LOCATION_NAMES.begin(), HIT_LOCATION_NAMES.end(), name);
    if (it == HIT_LOCATION_NAMES.end()) return std::nullopt;
    return static_cast<HitLocation>(it - HIT_LOCATION_NAMES.begin());
}

float location_damage_multiplier(const LocationDamageTable& table, std::string_view location) {
    const HitLocation at = hit_location_by_name(location).value_or(HitLocation::None);
    return table[static_cast<std::size_t>(at)];
}

std::int32_t falloff_damage(std::int32_t damage, float distance, std::int32_t min_range,
                            std::int32_t max_range, std::int32_t min_percent) {
    float scaled = 0.0f;
    if (distance <= static_cast<float>(min_range)) {
        scaled = static_cast<float>(damage);
    } else if (distance > static_cast<float>(max_range)) {
        scaled = static_cast<float>(static_cast<double>(damage) * 0.01 * min_percent);
    } else {
        // Equal range limits do not reach this division with an ordinary distance, since one of
        // the branches above takes it; a NaN distance does get here. Subtracting in double keeps
        // extreme limits from overflowing an int.
        const double along =
            (static_cast<double>(distance) - min_range) / (static_cast<double>(max_range) - min_range);
        // For 40 damage, ranges 100 to 500 and 50 percent, distance 200 gives along 0.25, fraction
        // 0.875 and damage 35. Rounding the fraction to float absorbs the small error of the 0.01
        // factor, which the final truncation could otherwise turn into a lost point.
        const auto fraction = static_cast<float>(
            ((100.0 - min_percent) * (1.0 - along) + static_cast<double>(min_percent)) * 0.01);
        scaled = static_cast<float>(damage) * fraction;
    }
    // A NaN fails the comparison and reaches the conversion, which gives 0.
    if (scaled < 0.0f) scaled = 0.0f;
    return net::trunc_to_i32(scaled);
}

// ---------------------------------------------------------------------------
// Aim.

namespace {

constexpr float DEG_TO_RAD_F32 = 0.017453292f;
constexpr double DEG_TO_RAD = 0.017453292519943295;

}  // namespace

math::Vec3 aim_unit(const math::Vec3& v) {
    const float len = std::sqrt(math::dot_xy_then_z(v, v));
    // Written as a negation so that a NaN length also returns v as it is.
    if (!(len > 0.0f)) return v;
    const float inv = 1.0f / len;
    return {v[0] * inv, v[1] * inv, v[2] * inv};
}

// Positive pitch looks down: at pitch 90 and yaw 0, forward is about (0, 0, -1) and up about (1,
// 0, 0).
AimAxes aim_axes(float pitch, float yaw) {
    float sp = 0.0f;
    float cp = 0.0f;
    float sy = 0.0f;
    float cy = 0.0f;
    math::sincosf(pitch * DEG_TO_RAD_F32, sp, cp);
    math::sincosf(yaw * DEG_TO_RAD_F32, sy, cy);
    return {{cp * cy, cp * sy, -sp}, {sy, -cy, 0.0f}, {cy * sp, sy * sp, cp}};
}

math::Vec3 spread_end_point(const AimAxes& axes, const math::Vec3& start, float spread_degrees, float range,
                            float x, float y, bool single_precision) {
    const auto t = static_cast<float>(math::tan(static_cast<double>(spread_degrees) * DEG_TO_RAD));
    math::Vec3 out{};
    // The grouping of these products and sums decides the last bits of the result, so rearranging
    // either branch changes end points even where the algebra is equal.
    if (single_precision) {
        const float side = range * t;
        for (int i = 0; i < 3; ++i) {
            const float ahead = start[i] + range * axes.forward[i];
            const float across = x * axes.right[i] + y * axes.up[i];
            out[i] = ahead + side * across;
        }
        return out;
    }
    const double side = static_cast<double>(range) * t;
    for (int i = 0; i < 3; ++i) {
        const double ahead = static_cast<double>(start[i]) + static_cast<double>(range) * axes.forward[i];
        const double across = static_cast<double>(x) * axes.right[i] + static_cast<double>(y) * axes.up[i];
        out[i] = static_cast<float>(ahead + side * across);
    }
    return out;
}

math::Vec3 spread_direction(const AimAxes& axes, float spread_degrees, float x, float y,
                            bool single_precision) {
    // Normalising cancels the range, and since 16 is a power of two, scaling by it adds no
    // rounding of its own.
    return aim_unit(
        spread_end_point(axes, {0.0f, 0.0f, 0.0f}, spread_degrees, 16.0f, x, y, single_precision));
}

}  // namespace brov::game::combat
