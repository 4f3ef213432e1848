/*
 * Follows one bullet from its start to its end point, segment by segment. Each round traces to the
 * first hit, runs the damage triggers along the way and may emit an impact effect. Then the bullet
 * passes through the surface, damages an entity and stops, or damages a player. A rifle bullet can
 * go on behind a player at half damage, so start, pass number and damage scale change from round
 * to round while the end point stays fixed.
 */
#include "game/cod2/bullet.h"

#include <cmath>

#include "base/log.h"
#include "game/cod2/bullet_trace.h"
#include "game/cod2/combat_arith.h"
#include "game/cod2/damage.h"
#include "game/combat/combat_tables.h"
#include "game/combat/dir_to_byte.h"

namespace brov::game::cod2 {

namespace {

constexpr std::string_view BULLET_TARGET = "brov_server::game::cod2_combat";

// Indexed by hit location number, so the order is part of the lookup.
constexpr std::array<std::string_view, COD2_HIT_LOCATION_COUNT> LOCATION_TEXTS{
    "none",           "helmet",         "head",           "neck",           "torso_upper",
    "torso_lower",    "right_arm_upper", "left_arm_upper", "right_arm_lower", "left_arm_lower",
    "right_hand",     "left_hand",      "right_leg_upper", "left_leg_upper", "right_leg_lower",
    "left_leg_lower", "right_foot",     "left_foot",      "gun"};

// The whole text is compared: a missing or empty cvar and "0" mean off, while "00" means on.
bool friendly_fire_off(const Cod2CombatHost& host) {
    const std::optional<std::string> value = host.cvar("scr_friendlyfire");
    return !value || value->empty() || *value == "0";
}

// Just teams 1 and 2 have mates; two players who are both on team 0 do not count.
bool team_mates(Cod2CombatHost& host, std::uint64_t a, std::uint64_t b) {
    const std::uint8_t team = host.session_team(b);
    return (team == 1 || team == 2) && team == host.session_team(a);
}

}  // namespace

// Numbers past the table give the last text: 40 reads as "gun".
std::string_view hit_location_text(std::uint32_t location) { return LOCATION_TEXTS[std::min<std::uint32_t>(location, 18)]; }

std::string hit_location_none_text() { return std::string("none"); }

std::int32_t bullet_damage_at(const Cod2WeaponRecord& w, float dist) {
    if (dist < w.maxDamageRange) return w.damage;
    if (dist >= w.minDamageRange) return w.minDamage;
    if (w.minDamageRange - w.maxDamageRange != 0.0f) {
        const auto f = static_cast<float>((static_cast<double>(dist) - w.maxDamageRange) /
                                          (static_cast<double>(w.minDamageRange) - w.maxDamageRange));
        const double amount = static_cast<double>(static_cast<float>(w.minDamage)) * f +
                              (1.0 - double(f)) * static_cast<double>(static_cast<float>(w.damage));
        return saturate_i32(amount);
    }
    return w.damage;
}

void Bullet_Fire_Extended(Cod2CombatHost& host, const BulletShot& shot, std::uint64_t pass_number,
                          math::Vec3 start, float damage_scale, std::int32_t depth) {
    static const AntilagOrigins NO_REWIND;
    const AntilagOrigins& antilag = shot.antilag != nullptr ? *shot.antilag : NO_REWIND;
    const Cod2WeaponRecord& weapon = *shot.weapon;
    const std::string_view mod = weapon.rifleBullet ? COD2_MEANS_OF_DEATH[2] : COD2_MEANS_OF_DEATH[1];
    // A rifle bullet that also pierces armour gives 32 + 2 = 34.
    const std::int32_t flags = 32 * (weapon.rifleBullet ? 1 : 0) + 2 * (weapon.armorPiercing ? 1 : 0);
    const std::optional<std::uint64_t> attacker =
        shot.attacker == world::ENTITY_NUM_NONE ? std::nullopt : std::optional<std::uint64_t>(shot.attacker);
    // The step also runs on continue, so passing through surfaces uses up depth as well. Counted
    // from 0, 13 rounds are traced before the bullet is dropped.
    for (;; ++depth) {
        if (depth > 12) {
            log::debug(BULLET_TARGET, "Bullet_Fire_Extended: Too many resursions, bullet aborted");
            return;
        }
        const math::Vec3& end = shot.end;
        const BulletHit hit =
            cod2_bullet_trace(host, start, end, 1, pass_number, MASK_SHOT_COD2,
                              weapon.rifleBullet ? combat::rifle_hit_priority() : combat::default_hit_priority(), antilag);
        math::Vec3 point{};
        for (std::size_t i = 0; i < 3; ++i) point[i] = start[i] + hit.fraction * (end[i] - start[i]);
        // Triggers get the weapon's base damage, without range falloff or halving.
        host.run_damage_triggers(attacker, mod, start, point, weapon.damage);

        math::Vec3 d{end[0] - start[0], end[1] - start[1], end[2] - start[2]};
        // If start and end coincide, the reciprocal is infinite and the direction becomes zero
        // instead of NaN.
        const float r = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (r > 0.0f && std::isfinite(r)) {
            d = {d[0] * r, d[1] * r, d[2] * r};
        } else {
            d = {0.0f, 0.0f, 0.0f};
        }
        const float h = (d[0] * hit.normal[0] + d[1] * hit.normal[1]) + d[2] * hit.normal[2];
        if ((hit.surface_flags & 0x10u) == 0 && hit.fraction < 1.0f && hit.hit_client == 0) {
            Cod2TempEntity impact;
            impact.event = weapon.rifleBullet ? EV_BULLET_HIT_LARGE_GAME : EV_BULLET_HIT_SMALL_GAME;
            impact.parameter = static_cast<std::int32_t>(combat::dir_to_byte(hit.normal));
            impact.origin = point;
            impact.surface_type = static_cast<std::int32_t>((hit.surface_flags >> 20) & 0x1Fu);
            impact.attacker = static_cast<std::int32_t>(shot.shooter);
            // Mirrors the flight direction about the surface: straight down onto a floor, h is -1
            // and the result points straight up.
            const math::Vec3 reflected{d[0] - 2.0f * h * hit.normal[0], d[1] - 2.0f * h * hit.normal[1],
                                       d[2] - 2.0f * h * hit.normal[2]};
            impact.second_byte = static_cast<std::int32_t>(combat::dir_to_byte(reflected));
            impact.weapon = shot.weapon_index;
            host.emit_temp_entity(impact);
        }
        if ((hit.contents & 0x10u) != 0) {
            // Restarts a quarter unit behind the surface, measured along its normal: 0.25 units
            // along the path head on, 2 at h = -0.125. Flatter hits restart at the hit point
            // itself.
            const float k = h <= -0.125f ? -0.25f / h : 0.0f;
            start = {point[0] + k * d[0], point[1] + k * d[1], point[2] + k * d[2]};
            continue;
        }
        // The distance covers the current segment, so falloff starts anew after each restart.
        const float dx = point[0] - start[0];
        const float dy = point[1] - start[1];
        const float dz = point[2] - start[2];
        const auto len2 = static_cast<float>((double(dx) * dx + double(dy) * dy) + double(dz) * dz);
        const float dist = std::sqrt(len2);
        const std::int32_t damage =
            saturate_i32(static_cast<double>(damage_scale) * static_cast<double>(bullet_damage_at(weapon, dist)));
        // An entity ends the bullet whether or not it takes damage.
        if (hit.hit_entity != 0) {
            if (!host.entity_takes_damage(hit.entity)) return;
            Cod2EntityDamage event;
            event.target = hit.entity;
            event.attacker = attacker;
            event.damage = damage;
            event.damage_flags = flags;
            event.means_of_death = std::string(mod);
            event.point = point;
            event.direction = shot.direction;
            host.dispatch_entity_damage(event);
            return;
        }
        if (hit.hit_client == 0 || hit.client == shot.attacker) return;
        cod2_damage_player(host, hit.client, shot.attacker, shot.attacker, shot.weapon_index, point, shot.direction,
                           damage, flags, mod, hit.part, shot.lag);
        bool goes_on = weapon.rifleBullet;
        // The player has already been damaged here; this decides just whether the bullet flies on.
        if (goes_on && friendly_fire_off(host) && shot.attacker != world::ENTITY_NUM_NONE &&
            team_mates(host, shot.attacker, hit.client))
            goes_on = false;
        if (!goes_on) return;
        start = point;
        // Hands the player just hit to the next trace, which starts at the hit point. Successive
        // players get 1, 0.5 and 0.25 of the damage.
        pass_number = hit.client;
        damage_scale *= 0.5f;
    }
}

}  // namespace brov::game::cod2
