/*
 * Turns the key and value text of a weapon file into a `TurretInfo`. The class is checked first,
 * and a file of another class gives none. After that each key goes through a small helper that
 * treats a missing and an empty value alike, so no single bad key makes the parse fail.
 */
#include "game/turret_info.h"

#include <cmath>

#include "base/keyvalue.h"
#include "base/text.h"

namespace brov::game {

namespace {

// Copies the text, so the result does not depend on the parsed file, which is gone once the parse
// returns.
std::optional<std::string> text_of(const KeyValueFile& file, std::string_view key) {
    const std::string* v = keyvalue_nonempty(file, key);
    return v != nullptr ? std::optional<std::string>(*v) : std::nullopt;
}

float float_of(const KeyValueFile& file, std::string_view key) {
    const std::string* v = keyvalue_nonempty(file, key);
    return v != nullptr ? static_cast<float>(parse_float_lenient(*v)) : 0.0f;
}

std::int32_t int_of(const KeyValueFile& file, std::string_view key) {
    const std::string* v = keyvalue_nonempty(file, key);
    return v != nullptr ? parse_int_lenient(*v) : 0;
}

// Seconds to milliseconds, truncated and saturated; NaN 0.
std::int32_t milliseconds_of(const KeyValueFile& file, std::string_view key) {
    const std::string* v = keyvalue_nonempty(file, key);
    if (v == nullptr) return 0;
    const double ms = parse_float_lenient(*v) * 1000.0;
    // NaN fails both comparisons below and would reach the cast, which is undefined for it, as it
    // is for values out of range.
    if (std::isnan(ms)) return 0;
    if (ms >= 2147483647.0) return 2147483647;
    if (ms <= -2147483648.0) return static_cast<std::int32_t>(-2147483647 - 1);
    // The cast drops the fraction toward zero: "0.1" gives 100, and "-0.0015" gives -1.
    return static_cast<std::int32_t>(ms);
}

}  // namespace

std::optional<TurretInfo> parse_turret_info(std::string_view text) {
    const KeyValueFile file = parse_keyvalue_file(text);
    const std::string* weapon_class = keyvalue_nonempty(file, "weaponClass");
    // The null test has to come first, since a missing class has no text to compare.
    if (weapon_class == nullptr || !equal_folded(*weapon_class, "turret")) return std::nullopt;
    TurretInfo info;
    info.loop_fire_sound = text_of(file, "loopFireSound");
    info.stop_fire_sound = text_of(file, "stopFireSound");
    info.use_hint_string = text_of(file, "useHintString");
    info.left_arc = float_of(file, "leftArc");
    info.right_arc = float_of(file, "rightArc");
    info.top_arc = float_of(file, "topArc");
    info.bottom_arc = float_of(file, "bottomArc");
    info.damage = int_of(file, "damage");
    info.fire_time = milliseconds_of(file, "fireTime");
    info.anim_hor_rotate_inc = float_of(file, "animHorRotateInc");
    info.fire_heat = float_of(file, "fireHeat");
    info.cooldown_rate = float_of(file, "cooldownRate");
    info.min_damage_percent = int_of(file, "minDamagePercent");
    info.damage_inner_radius = int_of(file, "damageInnerRadius");
    info.damage_outer_radius = int_of(file, "damageOuterRadius");
    info.rifle_bullet = int_of(file, "rifleBullet") != 0;
    // A stance that matches none of these words leaves the default, `Stand`.
    if (const std::string* stance = keyvalue_nonempty(file, "stance")) {
        if (equal_folded(*stance, "prone")) {
            info.stance = world::Stance::Prone;
        } else if (equal_folded(*stance, "duck") || equal_folded(*stance, "crouch")) {
            info.stance = world::Stance::Crouch;
        }
    }
    return info;
}

}  // namespace brov::game
