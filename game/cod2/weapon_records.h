#pragma once
// The CoD2 game's record of each registered weapon: the fields of its weapon
// file that the game rules read (timings, damage, spread, projectile,
// explosion, bounce, kick, sway and view values), built once from the parsed
// file and kept by weapon index for the rest of the level. The list follows
// the registered names: every frame and every client think bring it up to
// date before they read it, so a weapon registered late gets its record at
// the first of the two. Each weapon file is parsed once per registry entry.
// Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cod2/weapon.h"
#include "fs/asset_source.h"
#include "game/cod2/pmove.h"

namespace brov::game::host {
class GameHost;
}

namespace brov::game::cod2 {

// The surface types of a trace's surface flags (bits 20 to 24), in their
// numbering.
inline constexpr std::size_t COD2_SURFACE_TYPE_COUNT = 23;
std::span<const std::string_view, COD2_SURFACE_TYPE_COUNT> cod2_surface_type_names();

// The hit locations in the order of the location multipliers.
inline constexpr std::size_t COD2_HIT_LOCATION_COUNT = 19;

// `weaponType` values.
inline constexpr std::int32_t WEAPON_TYPE_BULLET = 0;
inline constexpr std::int32_t WEAPON_TYPE_GRENADE = 1;
inline constexpr std::int32_t WEAPON_TYPE_PROJECTILE = 2;
inline constexpr std::int32_t WEAPON_TYPE_BINOCULARS = 3;
// `weaponClass` values the combat code tests.
inline constexpr std::int32_t WEAPON_CLASS_SPREAD = 3;
inline constexpr std::int32_t WEAPON_CLASS_ITEM = 9;

// The sway values of one aim (hip or down the sight).
struct Cod2SwayParams {
    float max_angle = 0.0f;
    float lerp_speed = 0.0f;
    float pitch_scale = 0.0f;
    float yaw_scale = 0.0f;
    float horiz_scale = 0.0f;
    float vert_scale = 0.0f;
};

// The gun kick spring of one aim.
struct Cod2GunKickParams {
    float accel = 0.0f;
    float speed_max = 0.0f;
    float speed_decay = 0.0f;
    float static_decay = 0.0f;
    float pitch_min = 0.0f;
    float pitch_max = 0.0f;
    float yaw_min = 0.0f;
    float yaw_max = 0.0f;
    float reduced_kick_percent = 0.0f;
};

// What the weapon view motion reads of a weapon. The default, every value 0
// and both flags off, stands in for a weapon without a record.
struct Cod2WeaponViewParams {
    Cod2GunKickParams ads_kick;
    Cod2GunKickParams hip_kick;
    // Pitch min, pitch max, yaw min, yaw max of the view kick: ads, hip.
    std::array<float, 4> ads_view_kick_range{};
    std::array<float, 4> hip_view_kick_range{};
    float gun_max_pitch = 0.0f;
    float gun_max_yaw = 0.0f;
    Cod2SwayParams hip_sway;
    Cod2SwayParams ads_sway;
    float ads_aim_pitch = 0.0f;
    // Pitch, yaw, roll; by stance: stand, ducked, prone.
    std::array<std::array<float, 3>, 3> rot{};
    std::array<float, 3> rot_min_speed{};
    float pos_rot_rate = 0.0f;
    float pos_prone_rot_rate = 0.0f;
    float ads_idle_amount = 0.0f;
    float hip_idle_amount = 0.0f;
    float ads_idle_speed = 0.0f;
    float hip_idle_speed = 0.0f;
    float idle_crouch_factor = 0.0f;
    float idle_prone_factor = 0.0f;
    float ads_bob_factor = 0.0f;
    float ads_view_bob_mult = 0.0f;
    bool aim_down_sight = false;
    // `adsOverlayReticle` other than none: a scope.
    bool overlay = false;
};

// The process-wide default view parameters, built on first use.
const Cod2WeaponViewParams& default_view_params();

// One registered weapon as the game rules read it; fields keep the weapon
// file's names. Times are milliseconds, rates per millisecond.
struct Cod2WeaponRecord {
    std::string name;
    std::string projExplosionEffect;
    Cod2WeaponViewParams view;
    std::uint64_t ammo_index = 0;
    std::uint64_t clip_index = 0;
    std::int32_t playerAnimType = 0;
    std::int32_t weaponType = 0;
    std::int32_t weaponClass = 0;
    std::int32_t offhandClass = 0;
    std::int32_t clipSize = 0;
    std::int32_t shotCount = 0;
    std::int32_t damage = 0;
    std::int32_t meleeDamage = 0;
    std::int32_t minDamage = 0;
    std::int32_t fireDelay = 0;
    std::int32_t meleeDelay = 0;
    std::int32_t fireTime = 0;
    std::int32_t rechamberTime = 0;
    std::int32_t rechamberBoltTime = 0;
    std::int32_t holdFireTime = 0;
    std::int32_t meleeTime = 0;
    std::int32_t reloadTime = 0;
    std::int32_t reloadEmptyTime = 0;
    std::int32_t reloadAddTime = 0;
    std::int32_t reloadStartTime = 0;
    std::int32_t reloadStartAddTime = 0;
    std::int32_t reloadEndTime = 0;
    std::int32_t dropTime = 0;
    std::int32_t raiseTime = 0;
    std::int32_t altDropTime = 0;
    std::int32_t altRaiseTime = 0;
    std::int32_t quickDropTime = 0;
    std::int32_t quickRaiseTime = 0;
    std::int32_t fuseTime = 0;
    float hipSpreadStandMin = 0.0f;
    float hipSpreadDuckedMin = 0.0f;
    float hipSpreadProneMin = 0.0f;
    float hipSpreadMax = 0.0f;
    float hipSpreadDuckedMax = 0.0f;
    float hipSpreadProneMax = 0.0f;
    float hipSpreadDecayRate = 0.0f;
    float hipSpreadFireAdd = 0.0f;
    float hipSpreadTurnAdd = 0.0f;
    float hipSpreadMoveAdd = 0.0f;
    float hipSpreadDuckedDecay = 0.0f;
    float hipSpreadProneDecay = 0.0f;
    float adsSpread = 0.0f;
    float ads_in_rate = 0.0f;
    float ads_out_rate = 0.0f;
    std::int32_t adsTransInTime = 0;
    std::int32_t adsTransOutTime = 0;
    std::int32_t adsOverlayReticle = 0;
    std::int32_t reloadAmmoAdd = 0;
    std::int32_t reloadStartAdd = 0;
    std::int32_t adsGunKickReducedKickBullets = 0;
    std::int32_t hipGunKickReducedKickBullets = 0;
    std::int32_t explosionRadius = 0;
    std::int32_t explosionInnerDamage = 0;
    std::int32_t explosionOuterDamage = 0;
    std::int32_t projectileSpeed = 0;
    std::int32_t projectileSpeedUp = 0;
    float destabilizationBaseTime = 0.0f;
    float destabilizationTimeReductionRatio = 0.0f;
    float destabilizationAngleMax = 0.0f;
    std::int32_t destabilizeDistance = 0;
    std::int32_t projExplosionType = 0;
    float maxDamageRange = 0.0f;
    float enemyCrosshairRange = 0.0f;
    float moveSpeedScale = 0.0f;
    float minDamageRange = 0.0f;
    std::array<float, COD2_HIT_LOCATION_COUNT> loc_multipliers{};
    std::array<float, COD2_SURFACE_TYPE_COUNT> parallel_bounce{};
    std::array<float, COD2_SURFACE_TYPE_COUNT> perpendicular_bounce{};
    std::uint8_t rifleBullet = 0;
    std::uint8_t armorPiercing = 0;
    std::uint8_t semiAuto = 0;
    std::uint8_t boltAction = 0;
    std::uint8_t aimDownSight = 0;
    std::uint8_t rechamberWhileAds = 0;
    std::uint8_t cookOffHold = 0;
    std::uint8_t clipOnly = 0;
    std::uint8_t adsFire = 0;
    std::uint8_t noPartialReload = 0;
    std::uint8_t segmentedReload = 0;
    std::uint8_t projImpactExplode = 0;
    std::uint8_t alt_weapon_index = 0;
};

// The level's weapon records by weapon index, element 0 always absent; an
// absent element is no weapon (a missing or refused file). `parses` is the
// parse cache, one entry per registered name that the registry holds, and
// `lookup` the move's table over the same parses.
struct Cod2WeaponRecords {
    std::vector<std::optional<Cod2WeaponRecord>> records = std::vector<std::optional<Cod2WeaponRecord>>(1);
    std::map<std::string, std::shared_ptr<const brov::cod2::Cod2WeaponDef>, std::less<>> parses;
    // Beside `records`: the parse each index was built from (none when
    // absent), which `lookup`'s entries point into.
    std::vector<std::shared_ptr<const brov::cod2::Cod2WeaponDef>> defs = {nullptr};
    Cod2WeaponList lookup = [] {
        Cod2WeaponList list;
        list.entries.resize(1);
        return list;
    }();

    // The record of `index`; none for 0, an absent element or an index past
    // the list.
    const Cod2WeaponRecord* record(std::int64_t index) const;
    // The number of elements beyond element 0.
    std::size_t count() const { return records.empty() ? 0 : records.size() - 1; }
};

// The weapon whose view applies: with the binoculars up (pm_flags 0x20000)
// the first binoculars weapon from 1 to min(count, 127), 0 without one; with
// the offhand in use (0x10) the offhand weapon; else the weapon in hand.
std::int32_t view_weapon_index(const Cod2WeaponRecords& weapons, std::int32_t pm_flags, std::int32_t current,
                               std::int32_t offhand);

// The names of "mp/playeranimtypes.txt": the words between runs of Unicode
// white space, in order.
std::vector<std::string> split_anim_type_names(std::string_view text);

// Reads and parses "weapons/mp/NAME" with the anim type names of
// "mp/playeranimtypes.txt" (none when that file is missing). Errors: "{} not
// found" with the path, or the parser's.
Result<brov::cod2::Cod2WeaponDef> load_cod2_weapon_file(const fs::AssetSource& source, std::string_view name);

std::array<float, COD2_HIT_LOCATION_COUNT> weapon_loc_multipliers_cod2(const brov::cod2::Cod2WeaponDef& def);
std::array<float, COD2_SURFACE_TYPE_COUNT> weapon_parallel_bounces_cod2(const brov::cod2::Cod2WeaponDef& def);
std::array<float, COD2_SURFACE_TYPE_COUNT> weapon_perpendicular_bounces_cod2(const brov::cod2::Cod2WeaponDef& def);
Cod2WeaponViewParams weapon_view_params_cod2(const brov::cod2::Cod2WeaponDef& def);

// The record of a parse with the weapon table's three indexes. A range of 0
// or less becomes 999999.0 (max) and 999999.125 (min); a NaN stays.
Cod2WeaponRecord build_cod2_weapon_record(const brov::cod2::Cod2WeaponDef& def, std::uint64_t ammo_index,
                                          std::uint64_t clip_index, std::uint8_t alt_weapon_index);

// Brings the level's records up to the host's registered names: one element
// per name registered since the last call, absent (after the warning "cod2:
// weapon {}: {}") when its file does not load. Nothing without a file set;
// another game's host is the internal error "CoD2 host state on a non-CoD2
// host".
void cod2_sync_weapon_records(host::GameHost& host, Cod2WeaponRecords& list);

}  // namespace brov::game::cod2
