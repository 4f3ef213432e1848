#pragma once
// The weapon values the CoD2 combat code reads (view motion, fire, bullets,
// damage, melee), taken once from a parsed weapon file, and the table
// interface the combat code finds them through. A weapon file that lacks a
// field leaves its zero, so a record is always complete. Main thread only;
// records are plain values and may be copied.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cod2/weapon.h"

namespace brov::game::cod2 {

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

inline constexpr std::size_t HIT_LOCATIONS = 19;
// The surface types a bounce factor is given for.
inline constexpr std::size_t MISSILE_SURFACE_TYPES = 23;

struct Cod2CombatWeapon {
    std::string name;
    std::int32_t weapon_type = 0;
    std::int32_t weapon_class = 0;
    std::int32_t overlay_reticle = 0;
    std::int32_t player_anim_type = 0;
    std::int32_t shot_count = 0;
    std::int32_t damage = 0;
    std::int32_t min_damage = 0;
    std::int32_t melee_damage = 0;
    float max_damage_range = 0.0f;
    float min_damage_range = 0.0f;
    bool rifle_bullet = false;
    bool armor_piercing = false;
    float ads_spread = 0.0f;
    float hip_spread_stand_min = 0.0f;
    float hip_spread_ducked_min = 0.0f;
    float hip_spread_prone_min = 0.0f;
    float hip_spread_max = 0.0f;
    float hip_spread_ducked_max = 0.0f;
    float hip_spread_prone_max = 0.0f;
    std::int32_t projectile_speed = 0;
    std::int32_t destabilize_distance = 0;
    std::int32_t proj_explosion_type = 0;
    std::int32_t explosion_radius = 0;
    std::int32_t explosion_inner_damage = 0;
    std::int32_t explosion_outer_damage = 0;
    // What the grenades and projectiles read: the throw, the fuse, the
    // throws off course and the bounce factors by surface type.
    std::int32_t projectile_speed_up = 0;
    std::int32_t fuse_time = 0;
    float destabilization_base_time = 0.0f;
    float destabilization_time_reduction_ratio = 0.0f;
    float destabilization_angle_max = 0.0f;
    std::array<float, MISSILE_SURFACE_TYPES> parallel_bounce{};
    std::array<float, MISSILE_SURFACE_TYPES> perpendicular_bounce{};
    // The damage multiplier of each hit location, in `HitLocation` order.
    std::array<float, HIT_LOCATIONS> loc{};
    Cod2WeaponViewParams view;
};

// The record of a parsed weapon file.
Cod2CombatWeapon cod2_combat_weapon(const brov::cod2::Cod2WeaponDef& def);

// The level's weapon records as the combat code reads them: element 0 is
// never a weapon.
class Cod2CombatWeapons {
public:
    virtual ~Cod2CombatWeapons() = default;
    // None for an index without a record.
    virtual const Cod2CombatWeapon* weapon_record_by_index(std::int32_t index) const = 0;
    // The number of records beyond element 0.
    virtual std::size_t weapon_record_count() const = 0;
};

class Cod2CombatWeaponList final : public Cod2CombatWeapons {
public:
    std::vector<std::optional<Cod2CombatWeapon>> records;
    const Cod2CombatWeapon* weapon_record_by_index(std::int32_t index) const override;
    std::size_t weapon_record_count() const override { return records.empty() ? 0 : records.size() - 1; }
};

// The weapon whose view applies: with the binoculars up (pm_flags 0x20000)
// the first binoculars weapon from 1 to min(count, 127), 0 without one; with
// the offhand in use (0x10) the offhand weapon; else the weapon in hand.
std::int32_t view_weapon_index(const Cod2CombatWeapons& weapons, std::int32_t pm_flags, std::int32_t current,
                               std::int32_t offhand);

}  // namespace brov::game::cod2
