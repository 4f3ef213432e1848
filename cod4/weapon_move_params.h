#pragma once
// The movement parameters of a CoD4 weapon: the fields of its 2168-byte
// definition that the player movement, the weapon state machine, the
// missiles and the turrets read, kept as the definition stores them and read
// by their weapon-file names (a name outside the list, or misspelt, does not
// compile), plus the melee-charge flag from its animation names.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cod4/weapon_keys.h"

namespace brov::cod4 {

// The keys read by name besides the hit-location multipliers ("loc...") and
// the bounce factors ("parallel...Bounce", "perpendicular...Bounce").
inline constexpr auto WEAPON_MOVE_PARAM_KEYS_COD4 = std::to_array<std::string_view>({
    // class and type
    "playerAnimType", "weaponType", "weaponClass", "penetrateType", "impactType", "inventoryType", "fireType",
    "offhandClass",
    // ammunition
    "maxAmmo", "clipSize", "shotCount", "reloadAmmoAdd", "reloadStartAdd", "noPartialReload", "segmentedReload",
    "clipOnly", "adsFire", "cancelAutoHolsterWhenEmpty",
    // damage
    "damage", "playerDamage", "meleeDamage", "minDamage", "minPlayerDamage", "maxDamageRange", "minDamageRange",
    "maxRange", "explosionRadius", "explosionRadiusMin", "explosionInnerDamage", "explosionOuterDamage",
    "damageConeAngle", "rifleBullet", "armorPiercing",
    // times
    "fireDelay", "meleeDelay", "meleeChargeDelay", "fireTime", "rechamberTime", "rechamberBoltTime",
    "holdFireTime", "meleeTime", "meleeChargeTime", "reloadTime", "reloadEmptyTime", "reloadAddTime",
    "reloadStartTime", "reloadStartAddTime", "reloadEndTime", "dropTime", "raiseTime", "altDropTime",
    "altRaiseTime", "quickDropTime", "quickRaiseTime", "firstRaiseTime", "emptyRaiseTime", "emptyDropTime",
    "sprintInTime", "sprintOutTime", "fuseTime", "adsReloadTransTime", "adsTransInTime", "adsTransOutTime",
    // flags
    "boltAction", "aimDownSight", "rechamberWhileAds", "noAdsWhenMagEmpty", "cookOffHold", "hasDetonator",
    "timedDetonation", "rotate", "holdButtonToThrow", "freezeMovementWhenFiring", "projImpactExplode",
    "projExplosionEffectForceNormalUp", "knifeModel", "adsOverlayReticle",
    // projectile
    "projectileSpeed", "projectileSpeedUp", "projectileSpeedForward", "projectileActivateDist",
    "projectileLifetime", "timeToAccelerate", "projectileCurvature", "projExplosionType", "stickiness",
    "guidedMissileType", "maxSteeringAccel", "destabilizationRateTime", "destabilizationCurvatureMax",
    "destabilizeDistance",
    // spread, kick, sway and view
    "hipSpreadStandMin", "hipSpreadDuckedMin", "hipSpreadProneMin", "hipSpreadMax", "hipSpreadDuckedMax",
    "hipSpreadProneMax", "hipSpreadDecayRate", "hipSpreadFireAdd", "hipSpreadTurnAdd", "hipSpreadMoveAdd",
    "hipSpreadDuckedDecay", "hipSpreadProneDecay", "adsSpread", "playerSpread", "adsAimPitch",
    "adsGunKickReducedKickBullets", "adsGunKickReducedKickPercent", "adsGunKickPitchMin", "adsGunKickPitchMax",
    "adsGunKickYawMin", "adsGunKickYawMax", "adsGunKickAccel", "adsGunKickSpeedMax", "adsGunKickSpeedDecay",
    "adsGunKickStaticDecay", "hipGunKickReducedKickBullets", "hipGunKickReducedKickPercent",
    "hipGunKickPitchMin", "hipGunKickPitchMax", "hipGunKickYawMin", "hipGunKickYawMax", "hipGunKickAccel",
    "hipGunKickSpeedMax", "hipGunKickSpeedDecay", "hipGunKickStaticDecay", "adsIdleAmount", "hipIdleAmount",
    "adsIdleSpeed", "hipIdleSpeed", "idleCrouchFactor", "idleProneFactor", "adsBobFactor", "adsViewBobMult",
    "gunMaxPitch", "gunMaxYaw", "swayMaxAngle", "swayLerpSpeed", "swayPitchScale", "swayYawScale",
    "swayHorizScale", "swayVertScale", "adsSwayMaxAngle", "adsSwayLerpSpeed", "adsSwayPitchScale",
    "adsSwayYawScale", "adsSwayHorizScale", "adsSwayVertScale", "standRotP", "standRotY", "standRotR",
    "duckedRotP", "duckedRotY", "duckedRotR", "proneRotP", "proneRotY", "proneRotR", "standRotMinSpeed",
    "duckedRotMinSpeed", "proneRotMinSpeed", "posRotRate", "posProneRotRate",
});

// A value the weapon field table leaves unnamed, kept for the missiles.
inline constexpr std::uint16_t WEAPON_MOVE_UNNAMED_OFFSET_COD4 = 2040;

constexpr bool is_weapon_move_param_key_cod4(std::string_view key) {
    if (key.starts_with("loc")) return true;
    if (key.ends_with("Bounce") && (key.starts_with("parallel") || key.starts_with("perpendicular"))) return true;
    for (std::string_view listed : WEAPON_MOVE_PARAM_KEYS_COD4)
        if (listed == key) return true;
    return false;
}

// The image offset of a movement parameter by its weapon-file name.
consteval std::uint16_t weapon_move_param_cod4(std::string_view key) {
    if (!is_weapon_move_param_key_cod4(key)) throw "not a weapon movement parameter";
    const std::optional<std::uint16_t> offset = weapon_key_offset_cod4(key);
    if (!offset || *offset == 0) throw "no offset in the weapon key table";
    return *offset;
}

// The aiming rate (fraction of the way per ms) of an aiming-in or aiming-out
// time: 1 / the time in double precision rounded to single, with
// `fallback_ms` for a time of 0 or less.
inline constexpr double ADS_TRANS_IN_FALLBACK_MS_COD4 = 300.0;
inline constexpr double ADS_TRANS_OUT_FALLBACK_MS_COD4 = 500.0;
float ads_trans_rate_cod4(std::int32_t ms, double fallback_ms);

struct WeaponMoveParamsCod4 {
    // ASCII-lower-cased.
    std::string name;
    // The definition's bytes, unchanged; read through the accessors.
    std::array<std::uint8_t, WEAPON_DEF_BYTES_COD4> raw{};
    // Animation slot 8 (the melee charge) is present and not empty.
    bool melee_charge = false;

    // The stored number at `offset`, as `weapon_move_param_cod4` gives it.
    std::int32_t i32(std::uint16_t offset) const;
    float f32(std::uint16_t offset) const;
    bool flag(std::uint16_t offset) const { return i32(offset) != 0; }
};

// The parameters of a definition of at least 2168 bytes (the bytes past
// 2168 are not kept); none for a shorter one.
std::optional<WeaponMoveParamsCod4> build_weapon_move_params_cod4(
    std::string_view name, std::span<const std::uint8_t> raw,
    std::span<const std::optional<std::string>> anim_names);

}  // namespace brov::cod4
