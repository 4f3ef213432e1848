#pragma once
// The definition of one CoD1/UO weapon, built from the key/value pairs of its
// weapon file (weapon_file.h). Building never fails: every key that is not
// given (absent, or with the empty value) takes its default, and keys nobody
// asks for are ignored. A value of white space only is given and is read as
// such (an int reads 0, an optional text none).
//
// Every key the builder reads stands in one table per section below (main
// keys, sounds, view): the table declares the field, its kind, its default and
// its check, and the builder and the tests walk the same rows, so a missing or
// misspelt key shows in one place. Fields carry the names of their keys.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "fs/asset_source.h"
#include "game/weapon/weapon_file.h"

namespace brov::game::weapon {

// How a key's value text is read. "Trimmed" removes leading and trailing
// Unicode White_Space; "lower" folds A to Z only.
enum class KeyKind {
    Int,            // lenient int (saturating, 0 without digits)
    Float,          // lenient double rounded once to float
    Bool,           // the int reading is not 0
    IntAsFloat,     // the int reading as a float: a written fraction is dropped
    Text,           // the value as it stands
    Lower,          // folded, not trimmed
    TrimmedLower,   // trimmed, then folded
    OptionalText,   // trimmed; none when nothing remains
    Model,          // as optional text, then one leading "xmodel/" (exact case) removed
    OptionalFloat,  // some(float reading)
    InvertedBool,   // true when not given or its int reading is 0
    Reticle,        // an `OverlayReticle` name, trimmed and folded
};

// A lower bound applied to an int reading.
enum class KeyCheck {
    None,
    AtLeastOne,   // a value below 1 becomes 1
    NotNegative,  // a value below 0 becomes 0
};

// The ADS overlay reticles by name. A name outside the table reads None with
// a warning; a value that trims to nothing reads None quietly.
enum class OverlayReticle : std::uint8_t { None = 0, Crosshair, Fg42, Springfield, Gewehr43, Binoculars };

// The inventory slot of a weapon, from its folded (untrimmed) weaponSlot text.
enum class WeaponSlot : std::uint8_t { None = 0, Primary, PrimaryB, Pistol, Grenade, SmokeGrenade, Satchel, Binocular };

// The weapon anim keys by index; only their presence is kept.
// X(kind, key)
#define BROV_WEAPON_ANIMS(X)                \
    X(Idle, "idleAnim")                     \
    X(Fire, "fireAnim")                     \
    X(LastShot, "lastShotAnim")             \
    X(Rechamber, "rechamberAnim")           \
    X(Reload, "reloadAnim")                 \
    X(AdsUp, "adsUpAnim")                   \
    X(AdsDown, "adsDownAnim")               \
    X(AdsFire, "adsFireAnim")               \
    X(AdsLastShot, "adsLastShotAnim")       \
    X(AdsRechamber, "adsRechamberAnim")     \
    X(Raise, "raiseAnim")                   \
    X(Melee, "meleeAnim")                   \
    X(Drop, "dropAnim")                     \
    X(ReloadEmpty, "reloadEmptyAnim")       \
    X(ReloadStart, "reloadStartAnim")       \
    X(ReloadEnd, "reloadEndAnim")           \
    X(AltDrop, "altDropAnim")               \
    X(AltRaise, "altRaiseAnim")             \
    X(HoldFire, "holdFireAnim")             \
    X(EmptyIdle, "emptyIdleAnim")           \
    X(LmgDeployed, "lmgDeployedAnim")       \
    X(LmgDeploy, "lmgDeployAnim")           \
    X(LmgBreakdown, "lmgBreakdownAnim")

enum class WeaponAnimKind : std::uint8_t {
#define BROV_WEAPON_ANIM_ENUM(kind, key) kind,
    BROV_WEAPON_ANIMS(BROV_WEAPON_ANIM_ENUM)
#undef BROV_WEAPON_ANIM_ENUM
};

#define BROV_WEAPON_ANIM_ONE(kind, key) +1
inline constexpr std::size_t WEAPON_ANIM_KIND_COUNT = 0 BROV_WEAPON_ANIMS(BROV_WEAPON_ANIM_ONE);
#undef BROV_WEAPON_ANIM_ONE

inline constexpr std::array<std::string_view, WEAPON_ANIM_KIND_COUNT> WEAPON_ANIM_KEYS = {
#define BROV_WEAPON_ANIM_KEY(kind, key) key,
    BROV_WEAPON_ANIMS(BROV_WEAPON_ANIM_KEY)
#undef BROV_WEAPON_ANIM_KEY
};

// The anim kinds whose key holds a value that is not blank, by index.
using WeaponAnimSet = std::bitset<WEAPON_ANIM_KIND_COUNT>;

// The type a kind reads into.
template <KeyKind K>
struct KeyKindValue;
template <> struct KeyKindValue<KeyKind::Int> { using type = std::int32_t; };
template <> struct KeyKindValue<KeyKind::Float> { using type = float; };
template <> struct KeyKindValue<KeyKind::Bool> { using type = bool; };
template <> struct KeyKindValue<KeyKind::IntAsFloat> { using type = float; };
template <> struct KeyKindValue<KeyKind::Text> { using type = std::string; };
template <> struct KeyKindValue<KeyKind::Lower> { using type = std::string; };
template <> struct KeyKindValue<KeyKind::TrimmedLower> { using type = std::string; };
template <> struct KeyKindValue<KeyKind::OptionalText> { using type = std::optional<std::string>; };
template <> struct KeyKindValue<KeyKind::Model> { using type = std::optional<std::string>; };
template <> struct KeyKindValue<KeyKind::OptionalFloat> { using type = std::optional<float>; };
template <> struct KeyKindValue<KeyKind::InvertedBool> { using type = bool; };
template <> struct KeyKindValue<KeyKind::Reticle> { using type = OverlayReticle; };
template <KeyKind K>
using KeyValue = typename KeyKindValue<K>::type;

// ---------------------------------------------------------------------------
// Sounds. X(key, kind, default, field). The section keeps its own copies of
// clipOnly, ammoType and cloth; fireTime is kept as `fire_time_ms`.
#define BROV_WEAPON_SOUND_KEYS(X)                                                   \
    X("fireSound", OptionalText, {}, fireSound)                                     \
    X("lastShotSound", OptionalText, {}, lastShotSound)                             \
    X("rechamberSound", OptionalText, {}, rechamberSound)                           \
    X("reloadSound", OptionalText, {}, reloadSound)                                 \
    X("reloadEmptySound", OptionalText, {}, reloadEmptySound)                       \
    X("reloadStartSound", OptionalText, {}, reloadStartSound)                       \
    X("reloadEndSound", OptionalText, {}, reloadEndSound)                           \
    X("altSwitchSound", OptionalText, {}, altSwitchSound)                           \
    X("raiseSound", OptionalText, {}, raiseSound)                                   \
    X("putawaySound", OptionalText, {}, putawaySound)                               \
    X("pullbackSound", OptionalText, {}, pullbackSound)                             \
    X("pickupSound", OptionalText, {}, pickupSound)                                 \
    X("projectileSound", OptionalText, {}, projectileSound)                         \
    X("projectileSoundBlend1", OptionalText, {}, projectileSoundBlend1)             \
    X("projectileSoundBlend2", OptionalText, {}, projectileSoundBlend2)             \
    X("projExplosionSound", OptionalText, {}, projExplosionSound)                   \
    X("deploySound", OptionalText, {}, deploySound)                                 \
    X("breakdownSound", OptionalText, {}, breakdownSound)                           \
    X("rifleBullet", Bool, false, rifleBullet)                                      \
    X("clipOnly", Bool, false, clipOnly)                                            \
    X("ammoType", TrimmedLower, {}, ammoType)                                       \
    X("cloth", Bool, false, cloth)                                                  \
    X("loopFireSound", OptionalText, {}, loopFireSound)                             \
    X("stopFireSound", OptionalText, {}, stopFireSound)

struct WeaponSounds {
#define BROV_WEAPON_SOUND_FIELD(key, kind, def, field) KeyValue<KeyKind::kind> field = def;
    BROV_WEAPON_SOUND_KEYS(BROV_WEAPON_SOUND_FIELD)
#undef BROV_WEAPON_SOUND_FIELD
    // fireTime's float times 1000 in float arithmetic, not rounded to a whole
    // number; 0 when fireTime is not given.
    float fire_time_ms = 0.0f;

    bool operator==(const WeaponSounds&) const = default;
};

// ---------------------------------------------------------------------------
// View, ADS, sway and movement. Every value is a float read with default 0.
// X(shape, field, key or stem). The shapes compose their keys:
//   Float   the key itself;
//   HipAds  (hip, ads): the key, and "ads" with the key's first letter upper-cased;
//   Pyr     stem + "RotP", "RotY", "RotR";
//   Fru     stem + "F", "R", "U";
//   Kick    hip (min, max), ads (min, max): "hip"/"ads" + stem + "Min"/"Max".
#define BROV_WEAPON_VIEW_KEYS(X)                                 \
    X(Float, hipIdleAmount, "hipIdleAmount")                     \
    X(Float, adsIdleAmount, "adsIdleAmount")                     \
    X(Float, idleCrouchFactor, "idleCrouchFactor")               \
    X(Float, idleProneFactor, "idleProneFactor")                 \
    X(Float, adsAimPitch, "adsAimPitch")                         \
    X(Float, gunMaxPitch, "gunMaxPitch")                         \
    X(Float, gunMaxYaw, "gunMaxYaw")                             \
    X(HipAds, swayMaxAngle, "swayMaxAngle")                      \
    X(HipAds, swayLerpSpeed, "swayLerpSpeed")                    \
    X(HipAds, swayPitchScale, "swayPitchScale")                  \
    X(HipAds, swayYawScale, "swayYawScale")                      \
    X(HipAds, swayHorizScale, "swayHorizScale")                  \
    X(HipAds, swayVertScale, "swayVertScale")                    \
    X(Float, swayShellShockScale, "swayShellShockScale")         \
    X(Pyr, standRot, "stand")                                    \
    X(Pyr, duckedRot, "ducked")                                  \
    X(Pyr, proneRot, "prone")                                    \
    X(Float, posRotRate, "posRotRate")                           \
    X(Float, posProneRotRate, "posProneRotRate")                 \
    X(Float, standRotMinSpeed, "standRotMinSpeed")               \
    X(Float, duckedRotMinSpeed, "duckedRotMinSpeed")             \
    X(Float, proneRotMinSpeed, "proneRotMinSpeed")               \
    X(Fru, standMove, "standMove")                               \
    X(Fru, duckedMove, "duckedMove")                             \
    X(Fru, proneMove, "proneMove")                               \
    X(Fru, duckedOfs, "duckedOfs")                               \
    X(Fru, proneOfs, "proneOfs")                                 \
    X(Float, posMoveRate, "posMoveRate")                         \
    X(Float, posProneMoveRate, "posProneMoveRate")               \
    X(Float, standMoveMinSpeed, "standMoveMinSpeed")             \
    X(Float, duckedMoveMinSpeed, "duckedMoveMinSpeed")           \
    X(Float, proneMoveMinSpeed, "proneMoveMinSpeed")             \
    X(Fru, sprintMove, "sprintMove")                             \
    X(Pyr, sprintRot, "sprint")                                  \
    X(Float, sprintMoveMinSpeed, "sprintMoveMinSpeed")           \
    X(Float, hipGunKickAccel, "hipGunKickAccel")                 \
    X(Float, adsGunKickAccel, "adsGunKickAccel")                 \
    X(Float, hipGunKickSpeedMax, "hipGunKickSpeedMax")           \
    X(Float, adsGunKickSpeedMax, "adsGunKickSpeedMax")           \
    X(Float, hipGunKickSpeedDecay, "hipGunKickSpeedDecay")       \
    X(Float, adsGunKickSpeedDecay, "adsGunKickSpeedDecay")       \
    X(Float, hipGunKickStaticDecay, "hipGunKickStaticDecay")     \
    X(Float, adsGunKickStaticDecay, "adsGunKickStaticDecay")     \
    X(Kick, gunKickPitch, "GunKickPitch")                        \
    X(Kick, gunKickYaw, "GunKickYaw")                            \
    X(Kick, viewKickPitch, "ViewKickPitch")                      \
    X(Kick, viewKickYaw, "ViewKickYaw")                          \
    X(Float, hipViewKickCenterSpeed, "hipViewKickCenterSpeed")   \
    X(Float, adsViewKickCenterSpeed, "adsViewKickCenterSpeed")

struct HipAdsPair {
    float hip = 0.0f;
    float ads = 0.0f;
    bool operator==(const HipAdsPair&) const = default;
};

struct KickRange {
    float min = 0.0f;
    float max = 0.0f;
    bool operator==(const KickRange&) const = default;
};

struct KickRanges {
    KickRange hip;
    KickRange ads;
    bool operator==(const KickRanges&) const = default;
};

// Pitch, yaw, roll; or forward, right, up.
using ViewTriple = std::array<float, 3>;

// How a view row composes its keys (see the table above).
enum class ViewShape { Float, HipAds, Pyr, Fru, Kick };

template <ViewShape S>
struct ViewShapeValue;
template <> struct ViewShapeValue<ViewShape::Float> { using type = float; };
template <> struct ViewShapeValue<ViewShape::HipAds> { using type = HipAdsPair; };
template <> struct ViewShapeValue<ViewShape::Pyr> { using type = ViewTriple; };
template <> struct ViewShapeValue<ViewShape::Fru> { using type = ViewTriple; };
template <> struct ViewShapeValue<ViewShape::Kick> { using type = KickRanges; };
template <ViewShape S>
using ViewValue = typename ViewShapeValue<S>::type;

struct WeaponView {
    // adsOverlayReticle trims to a text other than "none" (any case). A name
    // outside the reticle table counts: the main field reads None for it.
    bool has_ads_reticle = false;
#define BROV_WEAPON_VIEW_FIELD(shape, field, key) ViewValue<ViewShape::shape> field{};
    BROV_WEAPON_VIEW_KEYS(BROV_WEAPON_VIEW_FIELD)
#undef BROV_WEAPON_VIEW_FIELD

    bool operator==(const WeaponView&) const = default;
};

// ---------------------------------------------------------------------------
// The main keys. X(key, kind, default, check, field). Times are seconds as
// written. The sound section is read after wideKillIcon, the view section
// after it, the anim presence after modeIcon.
#define BROV_WEAPON_DEF_KEYS(X)                                                              \
    X("clipSize", Int, 1, AtLeastOne, clipSize)                                              \
    X("fireTime", Float, 0.0f, None, fireTime)                                               \
    X("fireDelay", Float, 0.0f, None, fireDelay)                                             \
    X("rechamberTime", Float, 0.0f, None, rechamberTime)                                     \
    X("rechamberBoltTime", Float, 0.0f, None, rechamberBoltTime)                             \
    X("reloadTime", Float, 0.0f, None, reloadTime)                                           \
    X("reloadEmptyTime", Float, 0.0f, None, reloadEmptyTime)                                 \
    X("reloadAddTime", Float, 0.0f, None, reloadAddTime)                                     \
    X("reloadStartTime", Float, 0.0f, None, reloadStartTime)                                 \
    X("reloadStartAddTime", Float, 0.0f, None, reloadStartAddTime)                           \
    X("reloadEndTime", Float, 0.0f, None, reloadEndTime)                                     \
    X("segmentedReload", Bool, false, None, segmentedReload)                                 \
    X("noPartialReload", Bool, false, None, noPartialReload)                                 \
    X("raiseTime", Float, 0.0f, None, raiseTime)                                             \
    X("altRaiseTime", Float, 0.0f, None, altRaiseTime)                                       \
    X("altDropTime", Float, 0.0f, None, altDropTime)                                         \
    X("aimDownSight", Bool, false, None, aimDownSight)                                       \
    X("moveSpeedScale", Float, 1.0f, None, moveSpeedScale)                                   \
    X("adsTransInTime", Float, 0.0f, None, adsTransInTime)                                   \
    X("adsTransOutTime", Float, 0.0f, None, adsTransOutTime)                                 \
    X("adsReloadTransTime", Float, 0.0f, None, adsReloadTransTime)                           \
    X("adsFire", Bool, false, None, adsFire)                                                 \
    X("adsZoomFov", Float, 80.0f, None, adsZoomFov)                                          \
    X("adsZoomInFrac", Float, 0.0f, None, adsZoomInFrac)                                     \
    X("adsZoomOutFrac", Float, 0.0f, None, adsZoomOutFrac)                                   \
    X("adsViewBobMult", Float, 1.0f, None, adsViewBobMult)                                   \
    X("adsOverlayShader", OptionalText, {}, None, adsOverlayShader)                          \
    X("adsOverlayReticle", Reticle, OverlayReticle::None, None, adsOverlayReticle)           \
    X("adsOverlayWidth", Float, 0.0f, None, adsOverlayWidth)                                 \
    X("adsOverlayHeight", Float, 0.0f, None, adsOverlayHeight)                               \
    X("adsBobFactor", Float, 1.0f, None, adsBobFactor)                                       \
    X("semiAuto", Bool, false, None, semiAuto)                                               \
    X("startAmmo", Int, 0, NotNegative, startAmmo)                                           \
    X("boltAction", Bool, false, None, boltAction)                                           \
    X("rechamberWhileAds", InvertedBool, true, None, no_rechamber_while_ads)                 \
    X("worldModel", Model, {}, None, worldModel)                                             \
    X("worldFlashEffect", OptionalText, {}, None, worldFlashEffect)                          \
    X("viewFlashEffect", OptionalText, {}, None, viewFlashEffect)                            \
    X("shellEjectEffect", OptionalText, {}, None, shellEjectEffect)                          \
    X("lastShotEjectEffect", OptionalText, {}, None, lastShotEjectEffect)                    \
    X("killIcon", OptionalText, {}, None, killIcon)                                          \
    X("wideKillIcon", Bool, false, None, wideKillIcon)                                       \
    X("damage", Int, 0, None, damage)                                                        \
    X("meleeDamage", Int, 0, None, meleeDamage)                                              \
    X("meleeDelay", Float, 0.0f, None, meleeDelay)                                           \
    X("meleeTime", Float, 0.0f, None, meleeTime)                                             \
    X("fuseTime", Float, 0.0f, None, fuseTime)                                               \
    X("holdFireTime", Float, 0.0f, None, holdFireTime)                                       \
    X("cookOffHold", Bool, false, None, cookOffHold)                                         \
    X("explosionRadius", IntAsFloat, 0.0f, None, explosionRadius)                            \
    X("explosionInnerDamage", Int, 0, None, explosionInnerDamage)                            \
    X("explosionOuterDamage", Int, 0, None, explosionOuterDamage)                            \
    X("vehiclescale", Float, 0.0f, None, vehiclescale)                                       \
    X("projectileSpeed", IntAsFloat, 0.0f, None, projectileSpeed)                            \
    X("projectileSpeedUp", IntAsFloat, 0.0f, None, projectileSpeedUp)                        \
    X("projectileModel", Model, {}, None, projectileModel)                                   \
    X("projectileDLight", IntAsFloat, 0.0f, None, projectileDLight)                          \
    X("projImpactExplode", Bool, false, None, projImpactExplode)                             \
    X("maxAmmo", Int, 0, NotNegative, maxAmmo)                                               \
    X("clipOnly", Bool, false, None, clipOnly)                                               \
    X("doNotDrop", Bool, false, None, doNotDrop)                                             \
    X("reloadAmmoAdd", Int, 0, NotNegative, reloadAmmoAdd)                                   \
    X("reloadStartAdd", Int, 0, NotNegative, reloadStartAdd)                                 \
    X("dropTime", Float, 0.0f, None, dropTime)                                               \
    X("ammoName", Text, {}, None, ammoName)                                                  \
    X("clipName", Text, {}, None, clipName)                                                  \
    X("weaponClass", Lower, {}, None, weaponClass)                                           \
    X("useHintString", Text, {}, None, useHintString)                                        \
    X("weaponType", Lower, {}, None, weaponType)                                             \
    X("hipSpreadStandMin", Float, 0.0f, None, hipSpreadStandMin)                             \
    X("hipSpreadDuckedMin", Float, 0.0f, None, hipSpreadDuckedMin)                           \
    X("hipSpreadProneMin", Float, 0.0f, None, hipSpreadProneMin)                             \
    X("hipSpreadMax", Float, 0.0f, None, hipSpreadMax)                                       \
    X("hipSpreadFireAdd", Float, 0.0f, None, hipSpreadFireAdd)                               \
    X("hipSpreadDecayRate", Float, 0.0f, None, hipSpreadDecayRate)                           \
    X("hipSpreadTurnAdd", Float, 0.0f, None, hipSpreadTurnAdd)                               \
    X("hipSpreadMoveAdd", Float, 0.0f, None, hipSpreadMoveAdd)                               \
    X("hipSpreadDuckedDecay", Float, 0.0f, None, hipSpreadDuckedDecay)                       \
    X("hipSpreadProneDecay", Float, 0.0f, None, hipSpreadProneDecay)                         \
    X("adsSpread", Float, 0.0f, None, adsSpread)                                             \
    X("displayName", Text, {}, None, displayName)                                            \
    X("dropAmmoMin", Int, 0, None, dropAmmoMin)                                              \
    X("dropAmmoMax", Int, 0, None, dropAmmoMax)                                              \
    X("sharedAmmoCap", Int, 0, None, sharedAmmoCap)                                          \
    X("sharedAmmoCapName", Text, {}, None, sharedAmmoCapName)                                \
    X("weaponSlot", Lower, {}, None, weaponSlot)                                             \
    X("altWeapon", Text, {}, None, altWeapon)                                                \
    X("reticleCenter", OptionalText, {}, None, reticleCenter)                                \
    X("reticleSide", OptionalText, {}, None, reticleSide)                                    \
    X("reticleCenterSize", IntAsFloat, 0.0f, None, reticleCenterSize)                        \
    X("reticleSideSize", IntAsFloat, 0.0f, None, reticleSideSize)                            \
    X("reticleMinOfs", IntAsFloat, 0.0f, None, reticleMinOfs)                                \
    X("hipReticleSidePos", Float, 0.0f, None, hipReticleSidePos)                             \
    X("adsCrosshairInFrac", Float, 0.0f, None, adsCrosshairInFrac)                           \
    X("adsCrosshairOutFrac", Float, 0.0f, None, adsCrosshairOutFrac)                         \
    X("hudIcon", OptionalText, {}, None, hudIcon)                                            \
    X("ammoIcon", OptionalText, {}, None, ammoIcon)                                          \
    X("wideListIcon", Bool, false, None, wideListIcon)                                       \
    X("modeName", Text, {}, None, modeName)                                                  \
    X("modeIcon", OptionalText, {}, None, modeIcon)                                          \
    X("idleAnim", OptionalText, {}, None, idleAnim)                                          \
    X("fireAnim", OptionalText, {}, None, fireAnim)                                          \
    X("animHorRotateInc", Float, 0.0f, None, animHorRotateInc)                               \
    X("horizViewJitter", Float, 0.0f, None, horizViewJitter)                                 \
    X("vertViewJitter", Float, 0.0f, None, vertViewJitter)                                   \
    X("ammoType", TrimmedLower, {}, None, ammoType)                                          \
    X("projExplosionType", TrimmedLower, {}, None, projExplosionType)                        \
    X("projExplosionEffect", OptionalText, {}, None, projExplosionEffect)                    \
    X("projectileCount", Int, 0, None, projectileCount)                                      \
    X("projectileRadius", Int, 0, None, projectileRadius)                                    \
    X("projectileDelay", Int, 0, None, projectileDelay)                                      \
    X("projectileSpacingMin", Int, 0, None, projectileSpacingMin)                            \
    X("projectileSpacingMax", Int, 0, None, projectileSpacingMax)                            \
    X("takeDamage", Bool, false, None, takeDamage)                                           \
    X("cloth", Bool, false, None, cloth)                                                     \
    X("fireHeat", Float, 0.0f, None, fireHeat)                                               \
    X("cooldownRate", Float, 0.0f, None, cooldownRate)                                       \
    X("minSpread", OptionalFloat, {}, None, minSpread)                                       \
    X("maxSpread", OptionalFloat, {}, None, maxSpread)                                       \
    X("minDamagePercent", Int, 0, None, minDamagePercent)                                    \
    X("damageInnerRadius", Int, 0, None, damageInnerRadius)                                  \
    X("damageOuterRadius", Int, 0, None, damageOuterRadius)

// One weapon. Copied whole; nobody changes it after the weapon table is built.
struct WeaponDef {
#define BROV_WEAPON_DEF_FIELD(key, kind, def, check, field) KeyValue<KeyKind::kind> field = def;
    BROV_WEAPON_DEF_KEYS(BROV_WEAPON_DEF_FIELD)
#undef BROV_WEAPON_DEF_FIELD
    WeaponSounds sounds;
    WeaponView view;
    WeaponAnimSet anims_present;

    // Filled by the weapon table (weapon_table.h): the 1-based indexes of the
    // folded ammoName and clipName (1 to 63), and of the folded
    // sharedAmmoCapName (none when that name is empty).
    std::uint32_t ammo_index = 0;
    std::uint32_t clip_index = 0;
    std::optional<std::uint32_t> shared_ammo_cap_index;
    // The weapon index of altWeapon, 0 for none; filled by the code that loads
    // a level's weapons once all of them are known.
    std::uint32_t alt_weapon_index = 0;

    bool operator==(const WeaponDef&) const = default;
};

// Reads every key of the tables above. Logs "weapon: unknown adsOverlayReticle
// NAME" (target brov_common::weapon) for a reticle name outside the table.
WeaponDef build_weapon_def(const KeyValueFile& file);

// The definition of an empty file: every field at its default.
const WeaponDef& default_weapon_def();

// Loads "weapons/mp/NAME" through `source` (see `read_weapon_file`) and builds
// its definition; the one failure is a file the source cannot give.
Result<WeaponDef> load_weapon_file(const fs::AssetSource& source, std::string_view name);

// The slot named by the definition's weaponSlot text, matched byte for byte
// (the text is folded but not trimmed); None for any other text.
WeaponSlot parse_weapon_slot(const WeaponDef& def);

// Each anim kind whose key holds a value that is not blank after trimming.
WeaponAnimSet collect_weapon_anims(const KeyValueFile& file);

WeaponSounds read_weapon_sounds(const KeyValueFile& file);
WeaponView read_weapon_view(const KeyValueFile& file);

// The floats of `key` (hip) and of "ads" + `key` with its first letter
// upper-cased (A to Z only); each half 0 when its own key is not given.
HipAdsPair read_hip_ads_pair(const KeyValueFile& file, std::string_view key);
// The floats of `stem` + "RotP", "RotY", "RotR".
ViewTriple read_pyr_triple(const KeyValueFile& file, std::string_view stem);
// The float of `stem` + `suffix` (one of 'F', 'R', 'U').
float read_fru_component(const KeyValueFile& file, std::string_view stem, char suffix);
// The floats of `prefix` + `stem` + "Min" and + "Max".
KickRange read_kick_range(const KeyValueFile& file, std::string_view prefix, std::string_view stem);

}  // namespace brov::game::weapon
