/*
 * Copies the fields of a parsed weapon file into a plain record once, and finds such records by
 * index afterwards. Small helpers read single fields or groups that share a prefix, and
 * cod2_combat_weapon builds the whole record from them. Fields are found by name at run time, so a
 * misspelt name still compiles and, through the single-field helpers, reads as zero.
 * view_weapon_index yields just an index, which weapon_record_by_index turns into a record or
 * null.
 */
#include "game/cod2/combat_weapon.h"

#include "game/cod2/weapon_records.h"

#include <algorithm>
#include <string_view>

namespace brov::game::cod2 {

namespace {

using brov::cod2::Cod2WeaponDef;

// A missing field and a written 0 look the same to the caller, here and in the three helpers
// below.
float f(const Cod2WeaponDef& def, std::string_view field) { return brov::cod2::weapon_float(def, field).value_or(0.0f); }
std::int32_t i(const Cod2WeaponDef& def, std::string_view field) {
    return brov::cod2::weapon_int(def, field).value_or(0);
}
// Zero is also a real enum value: a file without weaponType reads as WEAPON_TYPE_BULLET.
std::int32_t e(const Cod2WeaponDef& def, std::string_view field) {
    return brov::cod2::weapon_enum(def, field).value_or(0);
}
bool b(const Cod2WeaponDef& def, std::string_view field) { return brov::cod2::weapon_bool(def, field).value_or(false); }

// The prefix picks the aim, "ads" or "hip", so both springs are read by the same list of suffixes
// and cannot drift apart.
Cod2GunKickParams gun_kick(const Cod2WeaponDef& def, std::string_view prefix) {
    Cod2GunKickParams k;
    k.accel = brov::cod2::weapon_gun_kick_field(def, prefix, "Accel");
    k.speed_max = brov::cod2::weapon_gun_kick_field(def, prefix, "SpeedMax");
    k.speed_decay = brov::cod2::weapon_gun_kick_field(def, prefix, "SpeedDecay");
    k.static_decay = brov::cod2::weapon_gun_kick_field(def, prefix, "StaticDecay");
    k.pitch_min = brov::cod2::weapon_gun_kick_field(def, prefix, "PitchMin");
    k.pitch_max = brov::cod2::weapon_gun_kick_field(def, prefix, "PitchMax");
    k.yaw_min = brov::cod2::weapon_gun_kick_field(def, prefix, "YawMin");
    k.yaw_max = brov::cod2::weapon_gun_kick_field(def, prefix, "YawMax");
    k.reduced_kick_percent = brov::cod2::weapon_gun_kick_field(def, prefix, "ReducedKickPercent");
    return k;
}

// Called with "sway" for the hip and "adsSway" for the sight. A value added to Cod2SwayParams
// needs a line here, or it stays zero for both.
Cod2SwayParams sway(const Cod2WeaponDef& def, std::string_view prefix) {
    Cod2SwayParams s;
    s.max_angle = brov::cod2::weapon_field_joined(def, prefix, "MaxAngle");
    s.lerp_speed = brov::cod2::weapon_field_joined(def, prefix, "LerpSpeed");
    s.pitch_scale = brov::cod2::weapon_field_joined(def, prefix, "PitchScale");
    s.yaw_scale = brov::cod2::weapon_field_joined(def, prefix, "YawScale");
    s.horiz_scale = brov::cod2::weapon_field_joined(def, prefix, "HorizScale");
    s.vert_scale = brov::cod2::weapon_field_joined(def, prefix, "VertScale");
    return s;
}

// The location fields in `HitLocation` order.
constexpr std::array<std::string_view, HIT_LOCATIONS> LOC_FIELDS{
    "locNone",          "locHelmet",        "locHead",          "locNeck",          "locTorsoUpper",
    "locTorsoLower",    "locRightArmUpper", "locLeftArmUpper",  "locRightArmLower", "locLeftArmLower",
    "locRightHand",     "locLeftHand",      "locRightLegUpper", "locLeftLegUpper",  "locRightLegLower",
    "locLeftLegLower",  "locRightFoot",     "locLeftFoot",      "locGun"};

}  // namespace

const Cod2WeaponViewParams& default_view_params() {
    // Built once, even if threads race to the first call, and valid until the program exits, so
    // callers may keep the reference. Being const without an initializer, it compiles only while
    // every member of the struct has a default value.
    static const Cod2WeaponViewParams params;
    return params;
}

Cod2CombatWeapon cod2_combat_weapon(const Cod2WeaponDef& def) {
    Cod2CombatWeapon w;
    w.name = def.name;
    w.weapon_type = e(def, "weaponType");
    w.weapon_class = e(def, "weaponClass");
    w.overlay_reticle = e(def, "adsOverlayReticle");
    w.player_anim_type = e(def, "playerAnimType");
    w.shot_count = i(def, "shotCount");
    w.damage = i(def, "damage");
    w.min_damage = i(def, "minDamage");
    w.melee_damage = i(def, "meleeDamage");
    w.max_damage_range = f(def, "maxDamageRange");
    w.min_damage_range = f(def, "minDamageRange");
    w.rifle_bullet = b(def, "rifleBullet");
    w.armor_piercing = b(def, "armorPiercing");
    w.ads_spread = f(def, "adsSpread");
    w.hip_spread_stand_min = f(def, "hipSpreadStandMin");
    w.hip_spread_ducked_min = f(def, "hipSpreadDuckedMin");
    w.hip_spread_prone_min = f(def, "hipSpreadProneMin");
    w.hip_spread_max = f(def, "hipSpreadMax");
    w.hip_spread_ducked_max = f(def, "hipSpreadDuckedMax");
    w.hip_spread_prone_max = f(def, "hipSpreadProneMax");
    w.projectile_speed = i(def, "projectileSpeed");
    w.destabilize_distance = i(def, "destabilizeDistance");
    w.proj_explosion_type = e(def, "projExplosionType");
    w.explosion_radius = i(def, "explosionRadius");
    w.explosion_inner_damage = i(def, "explosionInnerDamage");
    w.explosion_outer_damage = i(def, "explosionOuterDamage");
    w.projectile_speed_up = i(def, "projectileSpeedUp");
    w.fuse_time = i(def, "fuseTime");
    w.destabilization_base_time = f(def, "destabilizationBaseTime");
    w.destabilization_time_reduction_ratio = f(def, "destabilizationTimeReductionRatio");
    w.destabilization_angle_max = f(def, "destabilizationAngleMax");
    w.parallel_bounce = weapon_parallel_bounces_cod2(def);
    w.perpendicular_bounce = weapon_perpendicular_bounces_cod2(def);
    // Names and multipliers share one index, so 2 reads locHead into the head's entry. Reordering
    // LOC_FIELDS would give multipliers to the wrong body parts. A missing field gives 0, not 1.
    for (std::size_t n = 0; n < HIT_LOCATIONS; ++n) w.loc[n] = f(def, LOC_FIELDS[n]);

    // A reference into the record being returned; a copy here would lose the view values set
    // below.
    Cod2WeaponViewParams& v = w.view;
    v.ads_kick = gun_kick(def, "ads");
    v.hip_kick = gun_kick(def, "hip");
    v.gun_max_pitch = f(def, "gunMaxPitch");
    v.gun_max_yaw = f(def, "gunMaxYaw");
    v.hip_sway = sway(def, "sway");
    v.ads_sway = sway(def, "adsSway");
    v.ads_aim_pitch = f(def, "adsAimPitch");
    // The position here is the stance index of rot and rot_min_speed: rot[1][2] is the ducked
    // roll.
    constexpr std::array<std::string_view, 3> stances{"stand", "ducked", "prone"};
    for (std::size_t s = 0; s < 3; ++s) {
        v.rot[s] = {brov::cod2::weapon_rot_field(def, stances[s], "P"), brov::cod2::weapon_rot_field(def, stances[s], "Y"),
                    brov::cod2::weapon_rot_field(def, stances[s], "R")};
        v.rot_min_speed[s] = brov::cod2::weapon_rot_min_speed_field(def, stances[s]);
    }
    v.pos_rot_rate = f(def, "posRotRate");
    v.pos_prone_rot_rate = f(def, "posProneRotRate");
    v.ads_idle_amount = f(def, "adsIdleAmount");
    v.hip_idle_amount = f(def, "hipIdleAmount");
    v.ads_idle_speed = f(def, "adsIdleSpeed");
    v.hip_idle_speed = f(def, "hipIdleSpeed");
    v.idle_crouch_factor = f(def, "idleCrouchFactor");
    v.idle_prone_factor = f(def, "idleProneFactor");
    v.ads_bob_factor = f(def, "adsBobFactor");
    v.ads_view_bob_mult = f(def, "adsViewBobMult");
    v.aim_down_sight = b(def, "aimDownSight");
    // Uses the reticle read above, so that line has to run first; a file without the field gets no
    // overlay.
    v.overlay = w.overlay_reticle != 0;
    return w;
}

const Cod2CombatWeapon* Cod2CombatWeaponList::weapon_record_by_index(std::int32_t index) const {
    // The tests run in this order for a reason: the sign before the cast, which would make a
    // negative index huge, and the range before the element is read. With three elements, 1 and 2
    // can give a record, while 0 and 3 give null.
    if (index <= 0 || static_cast<std::size_t>(index) >= records.size() || !records[static_cast<std::size_t>(index)])
        return nullptr;
    // Points into the vector, so it holds until records is resized or this element is replaced.
    return &*records[static_cast<std::size_t>(index)];
}

std::int32_t view_weapon_index(const Cod2CombatWeapons& weapons, std::int32_t pm_flags, std::int32_t current,
                               std::int32_t offhand) {
    // Tested before the offhand flag, so the binoculars win when both are set.
    if ((pm_flags & 0x20000) != 0) {
        // The count leaves out element 0, so it is also the last index, and the loop includes it:
        // 10 records search 1 to 10, 200 search 1 to 127. Taking the smaller value before the cast
        // keeps it within range.
        const auto last = static_cast<std::int32_t>(std::min<std::size_t>(weapons.weapon_record_count(), 127));
        for (std::int32_t n = 1; n <= last; ++n) {
            const Cod2CombatWeapon* w = weapons.weapon_record_by_index(n);
            // Gaps in the table come back as null and are passed over; the lowest matching index
            // wins.
            if (w != nullptr && w->weapon_type == WEAPON_TYPE_BINOCULARS) return n;
        }
        // Element 0 is no weapon, so the list's lookup gives null for this result and the caller
        // has to cope with that.
        return 0;
    }
    // The offhand and current indexes are passed on unchecked; either may have no record.
    if ((pm_flags & 0x10) != 0) return offhand;
    return current;
}

}  // namespace brov::game::cod2
