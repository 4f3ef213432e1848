/*
 * Turns the text of a weapon file into a typed list of values and lets callers read that list by
 * field name. One table lists the known fields with their types, and a value sits at the same
 * position in the definition as its field does in the table, so a name lookup yields the index for
 * both. Parsing checks the raw bytes, splits them into pairs, converts the text of each table row
 * or fills in a default, then adjusts and checks a few values. The accessors resolve a name to its
 * row and return a value when the stored type matches the request. Helpers at the end build field
 * names from parts and fall back to zero.
 */
#include "cod2/weapon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>

#include "base/keyvalue.h"
#include "base/text.h"

namespace brov::cod2 {

namespace {

// Row order is the layout of Cod2WeaponDef::values: row 0, displayName, describes values[0].
// Inserting or moving a row shifts the index of the rows after it, so code that keeps a numeric
// index has to be rechecked, while lookups by name keep working. The type column decides both how
// the text is converted and which accessor can read the result. The array size comes from
// WEAPON_FIELD_COUNT, so that constant has to change along with the rows.
constexpr std::array<WeaponField, WEAPON_FIELD_COUNT> FIELDS{{
    {"displayName", WeaponFieldType::String},
    {"AIOverlayDescription", WeaponFieldType::String},
    {"modeName", WeaponFieldType::String},
    {"playerAnimType", WeaponFieldType::PlayerAnimType},
    {"gunModel", WeaponFieldType::String},
    {"handModel", WeaponFieldType::String},
    {"idleAnim", WeaponFieldType::String},
    {"emptyIdleAnim", WeaponFieldType::String},
    {"fireAnim", WeaponFieldType::String},
    {"holdFireAnim", WeaponFieldType::String},
    {"lastShotAnim", WeaponFieldType::String},
    {"rechamberAnim", WeaponFieldType::String},
    {"meleeAnim", WeaponFieldType::String},
    {"reloadAnim", WeaponFieldType::String},
    {"reloadEmptyAnim", WeaponFieldType::String},
    {"reloadStartAnim", WeaponFieldType::String},
    {"reloadEndAnim", WeaponFieldType::String},
    {"raiseAnim", WeaponFieldType::String},
    {"dropAnim", WeaponFieldType::String},
    {"altRaiseAnim", WeaponFieldType::String},
    {"altDropAnim", WeaponFieldType::String},
    {"quickRaiseAnim", WeaponFieldType::String},
    {"quickDropAnim", WeaponFieldType::String},
    {"adsFireAnim", WeaponFieldType::String},
    {"adsLastShotAnim", WeaponFieldType::String},
    {"adsRechamberAnim", WeaponFieldType::String},
    {"adsUpAnim", WeaponFieldType::String},
    {"adsDownAnim", WeaponFieldType::String},
    {"script", WeaponFieldType::String},
    {"weaponType", WeaponFieldType::WeaponType},
    {"weaponClass", WeaponFieldType::WeaponClass},
    {"weaponSlot", WeaponFieldType::WeaponSlot},
    {"slotStackable", WeaponFieldType::Bool},
    {"offhandClass", WeaponFieldType::OffhandClass},
    {"viewFlashEffect", WeaponFieldType::String},
    {"worldFlashEffect", WeaponFieldType::String},
    {"pickupSound", WeaponFieldType::String},
    {"ammoPickupSound", WeaponFieldType::String},
    {"projectileSound", WeaponFieldType::String},
    {"pullbackSound", WeaponFieldType::String},
    {"fireSound", WeaponFieldType::String},
    {"fireSoundPlayer", WeaponFieldType::String},
    {"loopFireSound", WeaponFieldType::String},
    {"loopFireSoundPlayer", WeaponFieldType::String},
    {"stopFireSound", WeaponFieldType::String},
    {"stopFireSoundPlayer", WeaponFieldType::String},
    {"lastShotSound", WeaponFieldType::String},
    {"lastShotSoundPlayer", WeaponFieldType::String},
    {"meleeSwipeSound", WeaponFieldType::String},
    {"rechamberSound", WeaponFieldType::String},
    {"rechamberSoundPlayer", WeaponFieldType::String},
    {"reloadSound", WeaponFieldType::String},
    {"reloadSoundPlayer", WeaponFieldType::String},
    {"reloadEmptySound", WeaponFieldType::String},
    {"reloadEmptySoundPlayer", WeaponFieldType::String},
    {"reloadStartSound", WeaponFieldType::String},
    {"reloadStartSoundPlayer", WeaponFieldType::String},
    {"reloadEndSound", WeaponFieldType::String},
    {"reloadEndSoundPlayer", WeaponFieldType::String},
    {"raiseSound", WeaponFieldType::String},
    {"altSwitchSound", WeaponFieldType::String},
    {"putawaySound", WeaponFieldType::String},
    {"noteTrackSoundA", WeaponFieldType::String},
    {"noteTrackSoundB", WeaponFieldType::String},
    {"noteTrackSoundC", WeaponFieldType::String},
    {"noteTrackSoundD", WeaponFieldType::String},
    {"shellEjectEffect", WeaponFieldType::String},
    {"lastShotEjectEffect", WeaponFieldType::String},
    {"reticleCenter", WeaponFieldType::String},
    {"reticleSide", WeaponFieldType::String},
    {"reticleCenterSize", WeaponFieldType::Int},
    {"reticleSideSize", WeaponFieldType::Int},
    {"reticleMinOfs", WeaponFieldType::Int},
    {"standMoveF", WeaponFieldType::Float},
    {"standMoveR", WeaponFieldType::Float},
    {"standMoveU", WeaponFieldType::Float},
    {"standRotP", WeaponFieldType::Float},
    {"standRotY", WeaponFieldType::Float},
    {"standRotR", WeaponFieldType::Float},
    {"duckedOfsF", WeaponFieldType::Float},
    {"duckedOfsR", WeaponFieldType::Float},
    {"duckedOfsU", WeaponFieldType::Float},
    {"duckedMoveF", WeaponFieldType::Float},
    {"duckedMoveR", WeaponFieldType::Float},
    {"duckedMoveU", WeaponFieldType::Float},
    {"duckedRotP", WeaponFieldType::Float},
    {"duckedRotY", WeaponFieldType::Float},
    {"duckedRotR", WeaponFieldType::Float},
    {"proneOfsF", WeaponFieldType::Float},
    {"proneOfsR", WeaponFieldType::Float},
    {"proneOfsU", WeaponFieldType::Float},
    {"proneMoveF", WeaponFieldType::Float},
    {"proneMoveR", WeaponFieldType::Float},
    {"proneMoveU", WeaponFieldType::Float},
    {"proneRotP", WeaponFieldType::Float},
    {"proneRotY", WeaponFieldType::Float},
    {"proneRotR", WeaponFieldType::Float},
    {"posMoveRate", WeaponFieldType::Float},
    {"posProneMoveRate", WeaponFieldType::Float},
    {"standMoveMinSpeed", WeaponFieldType::Float},
    {"duckedMoveMinSpeed", WeaponFieldType::Float},
    {"proneMoveMinSpeed", WeaponFieldType::Float},
    {"posRotRate", WeaponFieldType::Float},
    {"posProneRotRate", WeaponFieldType::Float},
    {"standRotMinSpeed", WeaponFieldType::Float},
    {"duckedRotMinSpeed", WeaponFieldType::Float},
    {"proneRotMinSpeed", WeaponFieldType::Float},
    {"worldModel", WeaponFieldType::String},
    {"hudIcon", WeaponFieldType::String},
    {"modeIcon", WeaponFieldType::String},
    {"startAmmo", WeaponFieldType::Int},
    {"ammoName", WeaponFieldType::String},
    {"clipName", WeaponFieldType::String},
    {"maxAmmo", WeaponFieldType::Int},
    {"clipSize", WeaponFieldType::Int},
    {"shotCount", WeaponFieldType::Int},
    {"sharedAmmoCapName", WeaponFieldType::String},
    {"sharedAmmoCap", WeaponFieldType::Int},
    {"damage", WeaponFieldType::Int},
    {"playerDamage", WeaponFieldType::Int},
    {"meleeDamage", WeaponFieldType::Int},
    {"minDamage", WeaponFieldType::Int},
    {"minPlayerDamage", WeaponFieldType::Int},
    {"maxDamageRange", WeaponFieldType::Float},
    {"minDamageRange", WeaponFieldType::Float},
    {"destabilizationBaseTime", WeaponFieldType::Float},
    {"destabilizationTimeReductionRatio", WeaponFieldType::Float},
    {"destabilizationAngleMax", WeaponFieldType::Float},
    {"destabilizeDistance", WeaponFieldType::Int},
    {"fireDelay", WeaponFieldType::Milliseconds},
    {"meleeDelay", WeaponFieldType::Milliseconds},
    {"fireTime", WeaponFieldType::Milliseconds},
    {"rechamberTime", WeaponFieldType::Milliseconds},
    {"rechamberBoltTime", WeaponFieldType::Milliseconds},
    {"holdFireTime", WeaponFieldType::Milliseconds},
    {"meleeTime", WeaponFieldType::Milliseconds},
    {"reloadTime", WeaponFieldType::Milliseconds},
    {"reloadEmptyTime", WeaponFieldType::Milliseconds},
    {"reloadAddTime", WeaponFieldType::Milliseconds},
    {"reloadStartTime", WeaponFieldType::Milliseconds},
    {"reloadStartAddTime", WeaponFieldType::Milliseconds},
    {"reloadEndTime", WeaponFieldType::Milliseconds},
    {"dropTime", WeaponFieldType::Milliseconds},
    {"raiseTime", WeaponFieldType::Milliseconds},
    {"altDropTime", WeaponFieldType::Milliseconds},
    {"altRaiseTime", WeaponFieldType::Milliseconds},
    {"quickDropTime", WeaponFieldType::Milliseconds},
    {"quickRaiseTime", WeaponFieldType::Milliseconds},
    {"fuseTime", WeaponFieldType::Milliseconds},
    {"autoAimRange", WeaponFieldType::Float},
    {"slowdownAimRange", WeaponFieldType::Float},
    {"slowdownAimRangeAds", WeaponFieldType::Float},
    {"lockonAimRange", WeaponFieldType::Float},
    {"lockonAimRangeAds", WeaponFieldType::Float},
    {"enemyCrosshairRange", WeaponFieldType::Float},
    {"moveSpeedScale", WeaponFieldType::Float},
    {"idleCrouchFactor", WeaponFieldType::Float},
    {"idleProneFactor", WeaponFieldType::Float},
    {"gunMaxPitch", WeaponFieldType::Float},
    {"gunMaxYaw", WeaponFieldType::Float},
    {"swayMaxAngle", WeaponFieldType::Float},
    {"swayLerpSpeed", WeaponFieldType::Float},
    {"swayPitchScale", WeaponFieldType::Float},
    {"swayYawScale", WeaponFieldType::Float},
    {"swayHorizScale", WeaponFieldType::Float},
    {"swayVertScale", WeaponFieldType::Float},
    {"swayShellShockScale", WeaponFieldType::Float},
    {"adsSwayMaxAngle", WeaponFieldType::Float},
    {"adsSwayLerpSpeed", WeaponFieldType::Float},
    {"adsSwayPitchScale", WeaponFieldType::Float},
    {"adsSwayYawScale", WeaponFieldType::Float},
    {"adsSwayHorizScale", WeaponFieldType::Float},
    {"adsSwayVertScale", WeaponFieldType::Float},
    {"rifleBullet", WeaponFieldType::Bool},
    {"armorPiercing", WeaponFieldType::Bool},
    {"semiAuto", WeaponFieldType::Bool},
    {"boltAction", WeaponFieldType::Bool},
    {"aimDownSight", WeaponFieldType::Bool},
    {"rechamberWhileAds", WeaponFieldType::Bool},
    {"adsViewErrorMin", WeaponFieldType::Float},
    {"adsViewErrorMax", WeaponFieldType::Float},
    {"clipOnly", WeaponFieldType::Bool},
    {"cookOffHold", WeaponFieldType::Bool},
    {"wideListIcon", WeaponFieldType::Bool},
    {"adsFire", WeaponFieldType::Bool},
    {"killIcon", WeaponFieldType::String},
    {"wideKillIcon", WeaponFieldType::Bool},
    {"flipKillIcon", WeaponFieldType::Bool},
    {"noPartialReload", WeaponFieldType::Bool},
    {"segmentedReload", WeaponFieldType::Bool},
    {"reloadAmmoAdd", WeaponFieldType::Int},
    {"reloadStartAdd", WeaponFieldType::Int},
    {"altWeapon", WeaponFieldType::String},
    {"dropAmmoMin", WeaponFieldType::Int},
    {"dropAmmoMax", WeaponFieldType::Int},
    {"explosionRadius", WeaponFieldType::Int},
    {"explosionInnerDamage", WeaponFieldType::Int},
    {"explosionOuterDamage", WeaponFieldType::Int},
    {"projectileSpeed", WeaponFieldType::Int},
    {"projectileSpeedUp", WeaponFieldType::Int},
    {"projectileModel", WeaponFieldType::String},
    {"projExplosionType", WeaponFieldType::ProjExplosionType},
    {"projExplosionEffect", WeaponFieldType::String},
    {"projExplosionSound", WeaponFieldType::String},
    {"projImpactExplode", WeaponFieldType::Bool},
    {"parallelDefaultBounce", WeaponFieldType::Float},
    {"parallelBarkBounce", WeaponFieldType::Float},
    {"parallelBrickBounce", WeaponFieldType::Float},
    {"parallelCarpetBounce", WeaponFieldType::Float},
    {"parallelClothBounce", WeaponFieldType::Float},
    {"parallelConcreteBounce", WeaponFieldType::Float},
    {"parallelDirtBounce", WeaponFieldType::Float},
    {"parallelFleshBounce", WeaponFieldType::Float},
    {"parallelFoliageBounce", WeaponFieldType::Float},
    {"parallelGlassBounce", WeaponFieldType::Float},
    {"parallelGrassBounce", WeaponFieldType::Float},
    {"parallelGravelBounce", WeaponFieldType::Float},
    {"parallelIceBounce", WeaponFieldType::Float},
    {"parallelMetalBounce", WeaponFieldType::Float},
    {"parallelMudBounce", WeaponFieldType::Float},
    {"parallelPaperBounce", WeaponFieldType::Float},
    {"parallelPlasterBounce", WeaponFieldType::Float},
    {"parallelRockBounce", WeaponFieldType::Float},
    {"parallelSandBounce", WeaponFieldType::Float},
    {"parallelSnowBounce", WeaponFieldType::Float},
    {"parallelWaterBounce", WeaponFieldType::Float},
    {"parallelWoodBounce", WeaponFieldType::Float},
    {"parallelAsphaltBounce", WeaponFieldType::Float},
    {"perpendicularDefaultBounce", WeaponFieldType::Float},
    {"perpendicularBarkBounce", WeaponFieldType::Float},
    {"perpendicularBrickBounce", WeaponFieldType::Float},
    {"perpendicularCarpetBounce", WeaponFieldType::Float},
    {"perpendicularClothBounce", WeaponFieldType::Float},
    {"perpendicularConcreteBounce", WeaponFieldType::Float},
    {"perpendicularDirtBounce", WeaponFieldType::Float},
    {"perpendicularFleshBounce", WeaponFieldType::Float},
    {"perpendicularFoliageBounce", WeaponFieldType::Float},
    {"perpendicularGlassBounce", WeaponFieldType::Float},
    {"perpendicularGrassBounce", WeaponFieldType::Float},
    {"perpendicularGravelBounce", WeaponFieldType::Float},
    {"perpendicularIceBounce", WeaponFieldType::Float},
    {"perpendicularMetalBounce", WeaponFieldType::Float},
    {"perpendicularMudBounce", WeaponFieldType::Float},
    {"perpendicularPaperBounce", WeaponFieldType::Float},
    {"perpendicularPlasterBounce", WeaponFieldType::Float},
    {"perpendicularRockBounce", WeaponFieldType::Float},
    {"perpendicularSandBounce", WeaponFieldType::Float},
    {"perpendicularSnowBounce", WeaponFieldType::Float},
    {"perpendicularWaterBounce", WeaponFieldType::Float},
    {"perpendicularWoodBounce", WeaponFieldType::Float},
    {"perpendicularAsphaltBounce", WeaponFieldType::Float},
    {"projTrailEffect", WeaponFieldType::String},
    {"projectileDLight", WeaponFieldType::Int},
    {"projectileRed", WeaponFieldType::Float},
    {"projectileGreen", WeaponFieldType::Float},
    {"projectileBlue", WeaponFieldType::Float},
    {"adsTransInTime", WeaponFieldType::Milliseconds},
    {"adsTransOutTime", WeaponFieldType::Milliseconds},
    {"adsIdleAmount", WeaponFieldType::Float},
    {"adsIdleSpeed", WeaponFieldType::Float},
    {"adsZoomFov", WeaponFieldType::Float},
    {"adsZoomInFrac", WeaponFieldType::Float},
    {"adsZoomOutFrac", WeaponFieldType::Float},
    {"adsOverlayShader", WeaponFieldType::String},
    {"adsOverlayReticle", WeaponFieldType::AdsOverlayReticle},
    {"adsOverlayWidth", WeaponFieldType::Float},
    {"adsOverlayHeight", WeaponFieldType::Float},
    {"adsBobFactor", WeaponFieldType::Float},
    {"adsViewBobMult", WeaponFieldType::Float},
    {"adsAimPitch", WeaponFieldType::Float},
    {"adsCrosshairInFrac", WeaponFieldType::Float},
    {"adsCrosshairOutFrac", WeaponFieldType::Float},
    {"adsReloadTransTime", WeaponFieldType::Milliseconds},
    {"adsGunKickReducedKickBullets", WeaponFieldType::Int},
    {"adsGunKickReducedKickPercent", WeaponFieldType::Float},
    {"adsGunKickPitchMin", WeaponFieldType::Float},
    {"adsGunKickPitchMax", WeaponFieldType::Float},
    {"adsGunKickYawMin", WeaponFieldType::Float},
    {"adsGunKickYawMax", WeaponFieldType::Float},
    {"adsGunKickAccel", WeaponFieldType::Float},
    {"adsGunKickSpeedMax", WeaponFieldType::Float},
    {"adsGunKickSpeedDecay", WeaponFieldType::Float},
    {"adsGunKickStaticDecay", WeaponFieldType::Float},
    {"adsViewKickPitchMin", WeaponFieldType::Float},
    {"adsViewKickPitchMax", WeaponFieldType::Float},
    {"adsViewKickYawMin", WeaponFieldType::Float},
    {"adsViewKickYawMax", WeaponFieldType::Float},
    {"adsViewKickCenterSpeed", WeaponFieldType::Float},
    {"adsSpread", WeaponFieldType::Float},
    {"hipSpreadStandMin", WeaponFieldType::Float},
    {"hipSpreadDuckedMin", WeaponFieldType::Float},
    {"hipSpreadProneMin", WeaponFieldType::Float},
    {"hipSpreadMax", WeaponFieldType::Float},
    {"hipSpreadDuckedMax", WeaponFieldType::Float},
    {"hipSpreadProneMax", WeaponFieldType::Float},
    {"hipSpreadDecayRate", WeaponFieldType::Float},
    {"hipSpreadFireAdd", WeaponFieldType::Float},
    {"hipSpreadTurnAdd", WeaponFieldType::Float},
    {"hipSpreadMoveAdd", WeaponFieldType::Float},
    {"hipSpreadDuckedDecay", WeaponFieldType::Float},
    {"hipSpreadProneDecay", WeaponFieldType::Float},
    {"hipReticleSidePos", WeaponFieldType::Float},
    {"hipIdleAmount", WeaponFieldType::Float},
    {"hipIdleSpeed", WeaponFieldType::Float},
    {"hipGunKickReducedKickBullets", WeaponFieldType::Int},
    {"hipGunKickReducedKickPercent", WeaponFieldType::Float},
    {"hipGunKickPitchMin", WeaponFieldType::Float},
    {"hipGunKickPitchMax", WeaponFieldType::Float},
    {"hipGunKickYawMin", WeaponFieldType::Float},
    {"hipGunKickYawMax", WeaponFieldType::Float},
    {"hipGunKickAccel", WeaponFieldType::Float},
    {"hipGunKickSpeedMax", WeaponFieldType::Float},
    {"hipGunKickSpeedDecay", WeaponFieldType::Float},
    {"hipGunKickStaticDecay", WeaponFieldType::Float},
    {"hipViewKickPitchMin", WeaponFieldType::Float},
    {"hipViewKickPitchMax", WeaponFieldType::Float},
    {"hipViewKickYawMin", WeaponFieldType::Float},
    {"hipViewKickYawMax", WeaponFieldType::Float},
    {"hipViewKickCenterSpeed", WeaponFieldType::Float},
    {"leftArc", WeaponFieldType::Float},
    {"rightArc", WeaponFieldType::Float},
    {"topArc", WeaponFieldType::Float},
    {"bottomArc", WeaponFieldType::Float},
    {"accuracy", WeaponFieldType::Float},
    {"aiSpread", WeaponFieldType::Float},
    {"playerSpread", WeaponFieldType::Float},
    {"maxVertTurnSpeed", WeaponFieldType::Float},
    {"maxHorTurnSpeed", WeaponFieldType::Float},
    {"minVertTurnSpeed", WeaponFieldType::Float},
    {"minHorTurnSpeed", WeaponFieldType::Float},
    {"pitchConvergenceTime", WeaponFieldType::Float},
    {"yawConvergenceTime", WeaponFieldType::Float},
    {"suppressionTime", WeaponFieldType::Float},
    {"maxRange", WeaponFieldType::Float},
    {"animHorRotateInc", WeaponFieldType::Float},
    {"playerPositionDist", WeaponFieldType::Float},
    {"stance", WeaponFieldType::Stance},
    {"useHintString", WeaponFieldType::String},
    {"dropHintString", WeaponFieldType::String},
    {"horizViewJitter", WeaponFieldType::Float},
    {"vertViewJitter", WeaponFieldType::Float},
    {"fightDist", WeaponFieldType::Float},
    {"maxDist", WeaponFieldType::Float},
    {"aiVsAiAccuracyGraph", WeaponFieldType::String},
    {"aiVsPlayerAccuracyGraph", WeaponFieldType::String},
    {"locNone", WeaponFieldType::Float},
    {"locHelmet", WeaponFieldType::Float},
    {"locHead", WeaponFieldType::Float},
    {"locNeck", WeaponFieldType::Float},
    {"locTorsoUpper", WeaponFieldType::Float},
    {"locTorsoLower", WeaponFieldType::Float},
    {"locRightArmUpper", WeaponFieldType::Float},
    {"locRightArmLower", WeaponFieldType::Float},
    {"locRightHand", WeaponFieldType::Float},
    {"locLeftArmUpper", WeaponFieldType::Float},
    {"locLeftArmLower", WeaponFieldType::Float},
    {"locLeftHand", WeaponFieldType::Float},
    {"locRightLegUpper", WeaponFieldType::Float},
    {"locRightLegLower", WeaponFieldType::Float},
    {"locRightFoot", WeaponFieldType::Float},
    {"locLeftLegUpper", WeaponFieldType::Float},
    {"locLeftLegLower", WeaponFieldType::Float},
    {"locLeftFoot", WeaponFieldType::Float},
    {"locGun", WeaponFieldType::Float},
    {"fireRumble", WeaponFieldType::String},
    {"meleeImpactRumble", WeaponFieldType::String},
}};

// These ten characters must open the file, in exactly this case, since they are compared with
// starts_with.
constexpr std::string_view MAGIC = "WEAPONFILE";
// Equal to the length of MAGIC, so a file holding the magic and nothing else passes this check and
// produces a definition made of defaults.
constexpr std::size_t MIN_FILE_BYTES = 10;
// An inclusive limit on the whole file, magic included: 8201 bytes are accepted and 8202 are
// rejected.
constexpr std::size_t MAX_FILE_BYTES = 8201;
constexpr float ENEMY_CROSSHAIR_RANGE_MAX = 15000.0f;
// The position of "projectile" in WEAPON_TYPES, counting from 0. Reordering that list without
// changing this number would run the projectile checks on another weapon type.
constexpr std::int32_t PROJECTILE_WEAPON_TYPE = 2;

// In this list and the ones below, the position of a name is the number stored in the definition,
// so "grenade" is stored as 1. Append new names at the end to keep the existing numbers. The
// arrays have static storage, which lets spans over them be handed out freely.
constexpr std::array<std::string_view, 4> WEAPON_TYPES{"bullet", "grenade", "projectile", "binoculars"};
constexpr std::array<std::string_view, 10> WEAPON_CLASSES{"rifle",   "mg",      "smg",            "spread",     "pistol",
                                                          "grenade", "rocketlauncher", "turret", "non-player", "item"};
constexpr std::array<std::string_view, 5> ADS_OVERLAY_RETICLES{"none", "crosshair", "FG42", "Springfield", "binoculars"};
constexpr std::array<std::string_view, 3> WEAPON_SLOTS{"none", "primary", "primaryb"};
constexpr std::array<std::string_view, 3> STANCES{"stand", "duck", "prone"};
// "none" comes last here, unlike in the slot and reticle lists. A file that leaves
// projExplosionType out gets the first entry, "grenade", and must write "none" to get index 2.
constexpr std::array<std::string_view, 3> PROJ_EXPLOSION_TYPES{"grenade", "rocket", "none"};
constexpr std::array<std::string_view, 3> OFFHAND_CLASSES{"None", "Frag Grenade", "Smoke Grenade"};

// Changes only the letters A to Z and leaves other bytes alone, so the result does not depend on
// the locale. The map of lowered names is built and queried through this same function, which is
// what makes its keys comparable.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Converts to whole milliseconds by dropping the fraction, so 1.5 gives 1500 and 0.0019 gives 1.
// Values too large for 32 bits stop at the nearest limit.
std::int32_t milliseconds_of(float seconds) {
    // The product is computed in double because a float cannot represent 2147483647 exactly, which
    // would make the upper clamp below imprecise.
    const double ms = static_cast<double>(seconds) * 1000.0;
    // NaN would pass through std::clamp unchanged, and casting it to an integer is undefined, so
    // it is turned into 0 first.
    if (std::isnan(ms)) return 0;
    // The clamp has to come before the cast, because converting an out-of-range floating value to
    // int32_t is undefined behaviour. Infinities end up at the limits too.
    return static_cast<std::int32_t>(std::trunc(std::clamp(ms, -2147483648.0, 2147483647.0)));
}

// Every enumeration starts at its first value.
WeaponValue default_of(WeaponFieldType type) {
    // The type of each returned literal selects the alternative held by the variant. It must be
    // the same one read_value stores for that field type, or the accessors would find a field when
    // it is written in the file and miss it when it is left out.
    if (type == WeaponFieldType::String) return std::string();
    // Milliseconds share the plain integer alternative with Int, so weapon_int reads both kinds.
    if (type == WeaponFieldType::Int || type == WeaponFieldType::Milliseconds) return std::int32_t{0};
    if (type == WeaponFieldType::Bool) return false;
    if (type == WeaponFieldType::Float) return 0.0f;
    return WeaponEnumIndex{};
}

// A linear search that returns the first match, so if two names compare equal the earlier one
// wins. It is a template because it runs over spans of string_view for the built-in lists and
// spans of std::string for the animation types. An empty list gives nullopt.
template <typename Names>
std::optional<std::int32_t> index_of(const Names& names, std::string_view value) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (equal_folded(names[i], value)) return static_cast<std::int32_t>(i);
    return std::nullopt;
}

// Converts the non-empty text of one field into the alternative that its type calls for. Numbers
// go through the lenient parsers and raise no error here; the failures come from enumeration names
// that are not in their list. The weapon name is used only in the error messages.
Result<WeaponValue> read_value(const WeaponField& field, const std::string& text, std::string_view weapon_name,
                               std::span<const std::string> anim_types) {
    // One value returned at one place: g++ 12 at -O2 with the sanitizers takes
    // a variant temporary moved into the result on each branch as maybe
    // uninitialised.
    WeaponValue value(text);
    switch (field.type) {
        // The variant was constructed from the text, so a string field already holds its value.
        case WeaponFieldType::String: break;
        case WeaponFieldType::Int: value = parse_int_lenient(text); break;
        // The comparison is evaluated before the assignment, so the variant receives a bool and
        // not an integer. Any nonzero number counts as true, so "2" reads the same as "1".
        case WeaponFieldType::Bool: value = parse_int_lenient(text) != 0; break;
        case WeaponFieldType::Float: value = static_cast<float>(parse_float_lenient(text)); break;
        case WeaponFieldType::Milliseconds:
            // The text is narrowed to float before the multiplication, and that affects the
            // result: "0.7" becomes 0.69999999 as a float, then 699.99999 milliseconds, and is
            // stored as 699. Keeping it in double up to the cast could give a different number for
            // the same file.
            value = milliseconds_of(static_cast<float>(parse_float_lenient(text)));
            break;
        case WeaponFieldType::PlayerAnimType: {
            // These names come from the caller, so the stored index has meaning only together with
            // the same list in the same order. With an empty list, any value written for this
            // field is an error.
            const auto i = index_of(anim_types, text);
            if (!i) return make_error("unknown playerAnimType \"{}\" in \"{}\"", text, weapon_name);
            value = WeaponEnumIndex{*i};
            break;
        }
        case WeaponFieldType::WeaponType:
        case WeaponFieldType::WeaponClass:
        case WeaponFieldType::AdsOverlayReticle:
        case WeaponFieldType::WeaponSlot:
        case WeaponFieldType::Stance:
        case WeaponFieldType::ProjExplosionType:
        case WeaponFieldType::OffhandClass: {
            // The list is chosen by field type, so these seven types share one branch. A new
            // enumeration type needs a case here and a list in weapon_enum_names_cod2; with an
            // empty list every name would be reported as unknown.
            const auto i = index_of(weapon_enum_names_cod2(field.type), text);
            if (!i) return make_error("unknown {} \"{}\" in \"{}\"", field.name, text, weapon_name);
            value = WeaponEnumIndex{*i};
            break;
        }
    }
    return value;
}

// Returns a copy of the value if the field exists and holds exactly the type T. Nothing is
// converted: damage is an Int row, so asking for it as a float gives nullopt, not the number as a
// float.
template <typename T>
std::optional<T> value_of(const Cod2WeaponDef& def, std::string_view field) {
    const auto row = weapon_field_index(field);
    // The bound check covers a definition whose values were not filled by the parser, for example
    // a default-constructed one with an empty list.
    if (!row || *row >= def.values.size()) return std::nullopt;
    if (const T* v = std::get_if<T>(&def.values[*row])) return *v;
    return std::nullopt;
}

// An unknown name and a field of another type both come back as 0, the same as a field set to
// zero. Callers that need to tell these apart should use weapon_float.
float float_by_name(const Cod2WeaponDef& def, const std::string& name) { return weapon_float(def, name).value_or(0.0f); }

// The value of a field the table is known to hold.
float& float_field(std::vector<WeaponValue>& values, std::string_view name) {
    return std::get<float>(values[*weapon_field_index(name)]);
}

}  // namespace

// The span covers the static table, so it stays valid for the life of the program, and its indices
// match those of Cod2WeaponDef::values.
std::span<const WeaponField> weapon_fields_cod2() { return FIELDS; }

// Gives the names whose positions are the numbers returned by weapon_enum. For playerAnimType the
// result is empty, as its names are passed to the parser by the caller.
std::span<const std::string_view> weapon_enum_names_cod2(WeaponFieldType type) {
    // By type number; the types without value names have none.
    static constexpr std::array<std::span<const std::string_view>, 13> NAMES{
        {{}, {}, {}, {}, {}, WEAPON_TYPES, WEAPON_CLASSES, ADS_OVERLAY_RETICLES, WEAPON_SLOTS, STANCES,
         PROJ_EXPLOSION_TYPES, OFFHAND_CLASSES, {}}};
    // As an unsigned number, a negative type value becomes very large, so the single comparison
    // below rejects it as well as values past the end. The lists occupy entries 5 to 11, and the
    // numbering of WeaponFieldType has to agree with that.
    const auto n = static_cast<std::size_t>(type);
    return n < NAMES.size() ? NAMES[n] : std::span<const std::string_view>{};
}

// Tries the exact spelling first, then a spelling that ignores ASCII case, so "ADSSPREAD" finds
// the row of adsSpread. An exact hit avoids building a lowered copy. Unknown names give nullopt.
std::optional<std::size_t> weapon_field_index(std::string_view name) {
    struct Maps {
        // The keys are views of the names in the static table, so they need no storage of their
        // own. The lowered spellings exist nowhere else, so the second map has to own its strings.
        std::unordered_map<std::string_view, std::size_t> exact;
        std::unordered_map<std::string, std::size_t> lower;
        Maps() {
            for (std::size_t i = 0; i < FIELDS.size(); ++i) {
                // emplace keeps an existing entry, so if a name were listed twice, or two names
                // differed only in case, the earlier row would win in the map concerned.
                exact.emplace(FIELDS[i].name, i);
                lower.emplace(lower_ascii(FIELDS[i].name), i);
            }
        }
    };
    // Built on the first call and only read afterwards. The language guarantees that a local
    // static is initialised once even when several threads arrive together.
    static const Maps maps;
    if (const auto it = maps.exact.find(name); it != maps.exact.end()) return it->second;
    if (const auto it = maps.lower.find(lower_ascii(name)); it != maps.lower.end()) return it->second;
    return std::nullopt;
}

// Returns either a complete definition with one value per table row or an error naming the weapon.
// The byte checks run before any splitting, and the range checks run after all values are in place
// because they look fields up by name.
Result<Cod2WeaponDef> parse_weapon_file_cod2(std::string_view weapon_name, std::string_view bytes,
                                             std::span<const std::string> player_anim_type_names) {
    // This test precedes the length limit, so a large file of another kind is reported as not
    // being a weapon file and not as too long.
    if (bytes.size() < MIN_FILE_BYTES || !bytes.starts_with(MAGIC))
        return make_error("{} does not appear to be a weapon file", weapon_name);
    if (bytes.size() > MAX_FILE_BYTES) return make_error("{} is too long of a weapon file to parse", weapon_name);
    // A double quote or a semicolon anywhere after the magic rejects the whole file, so neither
    // character can appear in a key or a value.
    if (bytes.substr(MAGIC.size()).find_first_of("\";") != std::string_view::npos)
        return make_error("{} is not a valid weapon file", weapon_name);
    // The magic is the header token the shared splitter skips.
    const KeyValueFile pairs = parse_keyvalue_file(file_text(bytes));

    Cod2WeaponDef def;
    def.name = std::string(weapon_name);
    def.values.reserve(FIELDS.size());
    // The loop runs over the table and not over the pairs in the file, so keys unknown to the
    // table are ignored without an error. Both paths push exactly one value, which keeps values[i]
    // paired with FIELDS[i].
    for (const WeaponField& field : FIELDS) {
        const std::string* text = pairs.find(field.name);
        // A key with an empty value is treated as if it were absent. Without this, an empty
        // weaponType would reach the name search and fail as unknown instead of taking the
        // default.
        if (!text || text->empty()) {
            def.values.push_back(default_of(field.type));
            continue;
        }
        def.values.push_back(BROV_TRY(read_value(field, *text, weapon_name, player_anim_type_names)));
    }

    // This and the other references into values are taken only after the loop, since a push_back
    // could reallocate the vector and leave them dangling.
    float& max_range = float_field(def.values, "maxDamageRange");
    // Written as a negated comparison so that NaN is replaced along with zero and negative
    // numbers. Missing fields were stored as 0, so they get this value too.
    if (!(max_range > 0.0f)) max_range = 999999.0f;
    float& min_range = float_field(def.values, "minDamageRange");
    // The extra 0.1 survives in float, where values of this size are 0.0625 apart: the stored
    // number is 999999.125. When both ranges are missing, the minimum-damage range is therefore
    // still larger than the maximum-damage one.
    if (!(min_range > 0.0f)) min_range = 999999.1f;

    // The comparison is strict, so exactly 15000 is accepted. The number in the message is written
    // separately from the constant, so the two have to be changed together.
    if (float_field(def.values, "enemyCrosshairRange") > ENEMY_CROSSHAIR_RANGE_MAX)
        return make_error("{}: enemy crosshair ranges should be less than {}", weapon_name, 15000);
    // weapon_enum returns an optional, and an empty one never compares equal to a number. The
    // limits below apply to projectile weapons only; other types may carry any values in these
    // fields.
    if (weapon_enum(def, "weaponType") == PROJECTILE_WEAPON_TYPE) {
        // The default of 0 fails this test, so a projectile weapon has to state its speed, and 1
        // is the lowest accepted value.
        if (weapon_int(def, "projectileSpeed").value_or(0) < 1)
            return make_error("{}: projectile speed must be greater than 0", weapon_name);
        const float angle = float_field(def.values, "destabilizationAngleMax");
        // The accepted range includes 0 and excludes 45: a missing angle passes as 0, 44.9 passes
        // and 45 fails. NaN fails both comparisons and is rejected.
        if (!(angle >= 0.0f && angle < 45.0f))
            return make_error("{}: destabilization angle must be between 0 and 45 degrees", weapon_name);
        // Both fields default to 0, so leaving either one out of a projectile weapon is an error,
        // as is a negative number.
        if (!(float_field(def.values, "destabilizationBaseTime") > 0.0f) ||
            !(float_field(def.values, "destabilizationTimeReductionRatio") > 0.0f))
            return make_error("{}: destabilization base time and reduction ratio must be positive", weapon_name);
    }
    return def;
}

std::optional<float> weapon_float(const Cod2WeaponDef& def, std::string_view field) { return value_of<float>(def, field); }

// Reads Int rows and Milliseconds rows, so fireTime written as "1.5" in the file comes back as
// 1500. Enumeration rows hold a type of their own and give nullopt here.
std::optional<std::int32_t> weapon_int(const Cod2WeaponDef& def, std::string_view field) {
    return value_of<std::int32_t>(def, field);
}

std::optional<bool> weapon_bool(const Cod2WeaponDef& def, std::string_view field) { return value_of<bool>(def, field); }

// Looks the row up itself instead of using value_of, which returns a copy: a view of that
// temporary string would dangle. The view returned here points into def and is valid only while
// def lives and the string is unchanged.
std::optional<std::string_view> weapon_string(const Cod2WeaponDef& def, std::string_view field) {
    const auto row = weapon_field_index(field);
    if (!row || *row >= def.values.size()) return std::nullopt;
    if (const std::string* v = std::get_if<std::string>(&def.values[*row])) return std::string_view(*v);
    return std::nullopt;
}

// Unwraps the stored index into a plain number. It is a position in the list from
// weapon_enum_names_cod2, or in the caller's animation names for playerAnimType. A weaponClass of
// "smg" gives 2.
std::optional<std::int32_t> weapon_enum(const Cod2WeaponDef& def, std::string_view field) {
    const auto v = value_of<WeaponEnumIndex>(def, field);
    if (!v) return std::nullopt;
    return v->index;
}

// The parts are joined with nothing between them, so "hipSpread" and "StandMin" read
// hipSpreadStandMin. Either part may be empty: "slowdownAimRange" with "" reads the base field,
// and with "Ads" its other variant.
float weapon_field_joined(const Cod2WeaponDef& def, std::string_view a, std::string_view b) {
    return float_by_name(def, std::string(a) + std::string(b));
}

// "ads" with "PitchMax" reads adsGunKickPitchMax. The ReducedKickBullets fields are integers in
// the table, so they give 0 through this function and have to be read with weapon_int.
float weapon_gun_kick_field(const Cod2WeaponDef& def, std::string_view prefix, std::string_view suffix) {
    return float_by_name(def, fmt::format("{}GunKick{}", prefix, suffix));
}

// The prefix is a stance as spelled in the table and the suffix is one of P, Y or R: "ducked" with
// "Y" reads duckedRotY. The crouched prefix is "ducked", while the stance list uses "duck", which
// would match no field and give 0.
float weapon_rot_field(const Cod2WeaponDef& def, std::string_view prefix, std::string_view suffix) {
    return float_by_name(def, fmt::format("{}Rot{}", prefix, suffix));
}

// Works for "stand", "ducked" and "prone", the prefixes that have such a row.
float weapon_rot_min_speed_field(const Cod2WeaponDef& def, std::string_view prefix) {
    return float_by_name(def, fmt::format("{}RotMinSpeed", prefix));
}

// The surface name may be in any case thanks to the second lookup in weapon_field_index: "wood"
// builds parallelwoodBounce, which has no exact match but finds parallelWoodBounce once lowered. A
// surface without a row gives 0, not the value of the Default row.
float weapon_parallel_bounce_field(const Cod2WeaponDef& def, std::string_view surface) {
    return float_by_name(def, fmt::format("parallel{}Bounce", surface));
}

// Takes the same surface names as the parallel version, since the table lists both sets for the
// same surfaces. A new surface needs a row in each set, or one of the two functions would return 0
// for it.
float weapon_perpendicular_bounce_field(const Cod2WeaponDef& def, std::string_view surface) {
    return float_by_name(def, fmt::format("perpendicular{}Bounce", surface));
}

}  // namespace brov::cod2
