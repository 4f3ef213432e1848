/*
 * Turns a vehicle's weapon slot into a shot, fires it when it is a projectile, and books its
 * effects on the vehicle. The driver's view is first resolved to an aim target; the muzzle code
 * reads the target held in the vehicle's aim field, so that field must be current before a shot is
 * prepared. Preparing a shot runs the shared aiming step against a short-lived host object that
 * poses the model and keeps the full muzzle for later use. The result is a plain value: projectile
 * shots go on to the rocket code, which does the bookkeeping itself, while for bullet shots
 * whoever traces them calls the bookkeeping with the hit result.
 */
#include "game/vehicle/fire.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "game/combat/missile.h"
#include "game/combat/temp_entities.h"
#include "game/combat/vehicle_fire.h"
#include "game/host/game_host.h"
#include "game/script/explosion_kinds.h"
#include "game/teams.h"
#include "game/vehicle/die.h"
#include "game/vehicle/pose.h"
#include "game/vehicle/records.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/vehicle_trace.h"
#include "math/math.h"
#include "math/x87.h"
#include "world/collision/entities.h"
#include "world/collision/query.h"

namespace brov::game::vehicle {
namespace {

using entity::EntityHandle;

constexpr std::string_view FIRE_TARGET = "brov_server::game::vehicle::fire";
// Indexed by slot. The array's size is also the range check in vehicle_turret_aim, so slot 3 and
// above have no muzzle.
constexpr std::array<std::string_view, 3> MUZZLE_TAGS = {"tag_flash", "tag_altfire", "tag_secondary_flash"};
constexpr double RAD = 3.14159265358979323846 / 180.0;
constexpr float VIEW_RANGE = 10240.0f;
constexpr std::uint32_t VIEW_MASK = 0x2091u;
constexpr std::uint32_t OWN_CONTENTS_EXCLUDED = 0x2000000u;
constexpr std::int32_t FLASH_TIME = 200;
// Or-ed into the weapon index of a bullet shot's event parameter when nothing was hit: weapon 2 is
// sent as 2 for a hit and as 0x82 (130) for a miss.
constexpr std::uint32_t MISS_BIT = 0x80u;
constexpr float RECOIL_SCALE = 0.75f;
constexpr float RECOIL_STRENGTH = 1.5f;

// Positive pitch looks down, hence the negated sine: pitch 90 gives z = -1 and pitch -90 gives z =
// 1. The work is done in double and narrowed to float only in the result.
math::Vec3 direction_of(double pitch_deg, double yaw_deg) {
    const double p = pitch_deg * RAD;
    const double y = yaw_deg * RAD;
    const double cp = math::cos(p);
    return {static_cast<float>(cp * math::cos(y)), static_cast<float>(cp * math::sin(y)),
            static_cast<float>(-math::sin(p))};
}

// Anything other than 0 or 1 falls through to the gunner's weapon, so the slot has to be
// range-checked beforehand, as prepare_vehicle_shot does.
std::uint64_t slot_weapon(const Vehicle& v, std::uint8_t slot) {
    return slot == 0 ? v.turret_weapon_index : slot == 1 ? v.alt_weapon_index : v.gunner_weapon_index;
}

// The shared aiming step's view of one vehicle for one shot.
class ShotFireHost final : public combat::VehicleFireHost {
public:
    ShotFireHost(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle, const Vehicle& v,
                 std::uint8_t slot)
        : host_(host), ctx_(ctx) {
        record_.number = handle.number;
        record_.generation = handle.generation;
        // Entry 1 is the driver's and entry 2 the gunner's. The driver's entry holds whichever of
        // his two weapons is being fired; for a gunner shot it falls back to the main turret's.
        // Weapon index 0 means no weapon and clears the entry's flag.
        const std::uint64_t driver_weapon = slot_weapon(v, slot == 2 ? 0 : slot);
        record_.slots[1] = {driver_weapon != 0, static_cast<std::int32_t>(driver_weapon)};
        record_.slots[2] = {v.gunner_weapon_index != 0, static_cast<std::int32_t>(v.gunner_weapon_index)};
        record_.fire_block = {v.fire.alt_overheated != 0, v.fire.gunner_overheated != 0};
        if (host.assets.weapons) {
            // Empty slots are pushed as unused entries too, because the table is indexed by weapon
            // number; skipping one would shift every later weapon.
            for (const auto& def : host.assets.weapons->slots) {
                combat::VehicleWeaponDef w;
                if (def) {
                    w.in_use = true;
                    w.weapon_type = def->weaponType;
                    w.spread_min = def->hipSpreadStandMin;
                    w.spread_max = def->hipSpreadMax;
                }
                table_.push_back(std::move(w));
            }
        }
    }
    // Only the vehicle of this shot is known here; the generation must match as well, so a stale
    // handle finds nothing.
    const combat::VehicleRecord* find_vehicle(std::uint32_t number, std::uint32_t generation) const override {
        return number == record_.number && generation == record_.generation ? &record_ : nullptr;
    }
    std::span<const combat::VehicleWeaponDef> weapon_table() const override { return table_; }
    // The aiming step takes back only the start and rotation. The whole muzzle is kept in muzzle_
    // because prepare_vehicle_shot needs its direction and barrel axis afterwards; on failure it
    // stays empty and no shot results.
    std::optional<combat::TurretAim> vehicle_turret_aim(const combat::VehicleRecord&, std::int32_t seat) override {
        muzzle_ = vehicle::vehicle_turret_aim(host_, ctx_, {record_.number, record_.generation},
                                              static_cast<std::uint8_t>(seat));
        if (!muzzle_) return std::nullopt;
        return combat::TurretAim{muzzle_->start, muzzle_->rotation};
    }
    math::GameRandom& random() override { return *host_.randoms.game; }

    const std::optional<Muzzle>& muzzle() const { return muzzle_; }

private:
    host::GameHost& host_;
    gsc::vm::ScriptCtx& ctx_;
    combat::VehicleRecord record_;
    std::vector<combat::VehicleWeaponDef> table_;
    std::optional<Muzzle> muzzle_;
};

}  // namespace

math::Vec3 vector_pitch_yaw(const math::Vec3& v) {
    // Without a horizontal part the yaw is undefined and is set to 0. The zero vector also lands
    // here and counts as pointing down, pitch 90.
    if (v[0] == 0.0f && v[1] == 0.0f) return {v[2] > 0.0f ? 270.0f : 90.0f, 0.0f, 0.0f};
    double yaw = math::atan2(v[1], v[0]) / RAD;
    double pitch = -math::atan2(v[2], std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1])) / RAD;
    if (yaw < 0.0) yaw += 360.0;
    // Upward vectors come out negative and are moved up a full turn: (1, 0, 1) gives -45, returned
    // as 315.
    if (pitch < 0.0) pitch += 360.0;
    return {static_cast<float>(pitch), static_cast<float>(yaw), 0.0f};
}

// Works on angle differences, wrapped before clamping so that the 0/360 seam does no harm. With f
// level (pitch 0) and the target 10 degrees up (pitch 350), the difference -350 wraps to 10, is
// clamped to 5, and the result has pitch 0 - 5 = -5, that is 5 degrees up. A difference inside the
// limits is taken off entirely, so the shot then points exactly at the target.
math::Vec3 corrected_fire_direction(const math::Vec3& f, const math::Vec3& target_dir) {
    const math::Vec3 a = vector_pitch_yaw(f);
    const math::Vec3 t = vector_pitch_yaw(target_dir);
    const float dp = std::clamp(wrap_angle_180(a[0] - t[0]), -AIM_PITCH_LIMIT, AIM_PITCH_LIMIT);
    const float dy = std::clamp(wrap_angle_180(a[1] - t[1]), -AIM_YAW_LIMIT, AIM_YAW_LIMIT);
    return direction_of(wrap_angle_180(a[0] - dp), wrap_angle_180(a[1] - dy));
}

std::optional<Muzzle> vehicle_turret_aim(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle vehicle,
                                         std::uint8_t slot) {
    if (slot >= MUZZLE_TAGS.size()) return std::nullopt;
    const auto it = host.vehicles.vehicles.find(vehicle);
    if (it == host.vehicles.vehicles.end()) return std::nullopt;
    const std::optional<world::PosedVehicleModel> posed = pose_vehicle_entity(host, ctx, vehicle, 0);
    if (!posed) return std::nullopt;
    const std::optional<PosedTag> tag = posed_tag(*posed, MUZZLE_TAGS[slot]);
    if (!tag) return std::nullopt;
    // Looked up again after posing rather than through `it`, so nothing depends on an iterator
    // taken before a call that receives the mutable host.
    const AimTarget& aim = host.vehicles.vehicles.at(vehicle).aim;
    Muzzle m;
    m.rotation = tag->rotation;
    m.start = tag->origin;
    m.direction = quat_forward(tag->rotation);
    // Without a valid aim point, and for the gunner in any case, the shot follows the muzzle tag's
    // own forward axis. When the direction is corrected the rotation is rebuilt from it with no
    // roll, because the shared aiming step receives the rotation and not the direction.
    if (slot != 2 && aim.status == AimStatus::Aimed) {
        m.direction = corrected_fire_direction(m.direction, normalize_vec3_len(sub(aim.point, m.start)));
        const math::Vec3 angles = vector_pitch_yaw(m.direction);
        m.rotation = math::angles_to_vectors_deg({angles[0], angles[1], 0.0f});
    }
    const std::optional<PosedTag> barrel = posed_tag(*posed, "tag_barrel");
    m.barrel_axis = barrel ? quat_forward(barrel->rotation) : m.direction;
    // The start is pulled back by the distance between the barrel and flash tags; left at the
    // muzzle, the shot would begin inside or beyond whatever blocks the barrel. The direction does
    // not change.
    if (aim.status == AimStatus::BarrelBlocked && barrel) {
        if (const std::optional<PosedTag> flash = posed_tag(*posed, "tag_flash")) {
            const float back = vec3_length(sub(flash->origin, barrel->origin));
            m.start = add_scaled(m.start, m.direction, -back);
        }
    }
    return m;
}

// Gives a default AimTarget when the vehicle, its pose or the view tag is missing. With no
// collision world there is nothing to trace, so the point 10240 units along the view counts as
// aimed at.
AimTarget vehicle_turret_target(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle vehicle,
                                      float pitch, float yaw, bool aim_down) {
    const std::optional<world::PosedVehicleModel> posed = pose_vehicle_entity(host, ctx, vehicle, 0);
    if (!posed) return {};
    const std::optional<PosedTag> view = posed_tag(*posed, aim_down ? "tag_aimdownbarrel" : "tag_chasecam");
    if (!view) return {};
    const math::Vec3 eye = view->origin;
    const math::Vec3 far = add_scaled(eye, direction_of(pitch, yaw), VIEW_RANGE);
    const auto it = host.vehicles.vehicles.find(vehicle);
    if (it == host.vehicles.vehicles.end()) return {};
    if (host.geometry.collision_world == nullptr) return {far, AimStatus::Aimed};
    const world::CollisionWorld& cw = *host.geometry.collision_world;
    const std::optional<PosedTag> barrel = posed_tag(*posed, "tag_barrel");
    const std::optional<PosedTag> flash = posed_tag(*posed, "tag_flash");
    if (barrel && flash) {
        // A vehicle with its own collision model must be left out of the trace, since the barrel
        // tag can lie inside that model and the vehicle would block itself.
        const world::TracePass pass = it->second.has_collmap != 0 ? world::TracePass::of_entity(vehicle.number)
                                                                  : world::TracePass::nothing();
        const world::TraceResult blocked =
            world::forward_walk_trace(cw, barrel->origin, flash->origin, {}, {},
                                      it->second.physics.trace_mask & ~OWN_CONTENTS_EXCLUDED, pass);
        // A fraction below 1 means the line from barrel to flash tag hit something. The far point
        // is only a filler here: vehicle_turret_aim corrects the direction for the Aimed status
        // alone.
        if (blocked.fraction != 1.0f) return {far, AimStatus::BarrelBlocked};
    }
    const world::TraceResult seen = world::trace_line_world(cw, eye, far, VIEW_MASK, 1);
    return {seen.endpos, AimStatus::Aimed};
}

// Each early return hands back a shot whose kind is still None, with only vehicle and slot filled;
// callers tell by the kind whether there is anything to fire.
VehicleShot prepare_vehicle_shot(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle vehicle,
                                 std::uint8_t slot) {
    VehicleShot shot;
    shot.vehicle = vehicle;
    shot.slot = slot;
    const auto it = host.vehicles.vehicles.find(vehicle);
    if (it == host.vehicles.vehicles.end() || slot > 2) return shot;
    const Vehicle& v = it->second;
    // Slots 0 and 1 both belong to the driver in seat 1, slot 2 to the gunner in seat 2.
    const std::optional<std::uint64_t> shooter = v.seats[slot == 2 ? 2 : 1];
    if (!shooter) return shot;
    ShotFireHost fire(host, ctx, vehicle, v, slot);
    const combat::FireOrder order = combat::vehicle_weapon_fire(fire, vehicle.number, vehicle.generation, slot);
    // The muzzle can be read only after vehicle_weapon_fire has run, because that call is what
    // fills it through the host object.
    if (order.kind == combat::FireKind::Nothing || !fire.muzzle()) return shot;
    shot.shooter = *shooter;
    shot.weapon = static_cast<std::uint64_t>(order.weapon);
    shot.start = order.muzzle;
    shot.barrel_axis = fire.muzzle()->barrel_axis;
    shot.passed_byte = order.passed_byte;
    if (order.kind == combat::FireKind::Projectile) {
        shot.projectile = VehicleShotKind::Projectile;
        shot.direction = fire.muzzle()->direction;
        // A projectile's end is just one unit ahead of its start: from (100, 0, 50) along (1, 0,
        // 0) it is (101, 0, 50). Bullet shots take the end point worked out by the aiming step
        // instead.
        shot.end = add(shot.start, shot.direction);
    } else {
        shot.projectile = VehicleShotKind::Bullets;
        shot.direction = fire.muzzle()->direction;
        shot.end = order.end_point;
    }
    return shot;
}

gsc::VmResult<EntityHandle> vehicle_fire_rocket(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                std::uint64_t owner_client, std::uint32_t weapon,
                                                const math::Vec3& start, const math::Vec3& direction,
                                                const RocketLaunch& launch, std::uint32_t explosion_kind,
                                                bool vehicle_shell, std::int32_t level_time) {
    // The entity is spawned first, so a failed spawn returns before a record is added and the
    // missile list gains no entry without an entity.
    gsc::VmResult<EntityHandle> spawned = combat::default_missile_services().spawn_missile_entity(host, ctx, "rocket");
    if (!spawned) return spawned;
    host.set_field_unchecked(ctx, spawned->number, spawned->generation, ctx.intern_exact("origin"),
                             gsc::Value::vector(start));
    math::Vec3 dir = direction;
    if (host.combat.missile_list.variant_b != 0) {
        dir = normalize_vec3_len(direction);
    } else {
        const double length = std::sqrt(static_cast<double>(direction[0]) * direction[0] +
                                        static_cast<double>(direction[1]) * direction[1] +
                                        static_cast<double>(direction[2]) * direction[2]);
        // A zero direction stays zero on this path instead of being divided by its length.
        if (length != 0.0) {
            for (int i = 0; i < 3; ++i) dir[i] = static_cast<float>(direction[i] / length);
        }
    }
    damage::MissileRecord record;
    record.entity = *spawned;
    combat::RocketRecordLaunch fill;
    // The client number serves as the entity number, with generation 0.
    fill.firer = EntityHandle{static_cast<std::uint32_t>(owner_client), 0};
    fill.attacker_override = launch.attacker_override;
    fill.weapon = static_cast<std::uint8_t>(weapon);
    fill.start = start;
    fill.direction = dir;
    fill.speed = launch.speed;
    fill.damage = launch.damage;
    // The vehicle_shell argument has this one effect: it turns gravity on for the rocket.
    fill.gravity = vehicle_shell;
    fill.explosion_kind = explosion_kind;
    fill.now = level_time;
    combat::fill_rocket_record(record, fill, host.combat.missile_list);
    host.combat.missiles.push_back(record);
    return spawned;
}

// A weapon without a definition ends the call before anything is spawned or booked. The shooter is
// recorded as the firer, while the vehicle goes in as the attacker override.
void fire_vehicle_shell(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const VehicleShot& shot) {
    const weapon::WeaponDef* def = weapon_def_of(host, shot.weapon);
    if (def == nullptr) return;
    const RocketLaunch launch{shot.vehicle, def->projectileSpeed, def->damage};
    const gsc::VmResult<EntityHandle> rocket =
        vehicle_fire_rocket(host, ctx, shot.shooter, static_cast<std::uint32_t>(shot.weapon), shot.start,
                            shot.direction, launch, script::kind_code_for_name(def->projExplosionType), true,
                            host.level_clock.time);
    if (!rocket) log::warn(FIRE_TARGET, "vehicle {} shell not spawned: {}", shot.vehicle.number, rocket.error().text());
    // Reached after a failed spawn as well, so the cooldown and the fire event do not depend on
    // the rocket existing. The hit argument has no influence on a projectile shot.
    after_vehicle_shot(host, shot, false);
}

// A missing weapon definition gives cooldown 0 and heat 0 but still produces the event. Cooldown
// and flash are overwritten by each shot while heat adds up: five shots of 0.25 bring it to 1.25.
// The main turret gets neither heat nor a flash timer here.
void after_vehicle_shot(host::GameHost& host, const VehicleShot& shot, bool hit) {
    const auto it = host.vehicles.vehicles.find(shot.vehicle);
    if (it == host.vehicles.vehicles.end()) return;
    Vehicle& v = it->second;
    const weapon::WeaponDef* def = weapon_def_of(host, shot.weapon);
    const std::int32_t cooldown = def != nullptr ? truncate_saturating(def->sounds.fire_time_ms) : 0;
    const float heat = def != nullptr ? def->fireHeat : 0.0f;
    v.extras.weapon = static_cast<std::uint32_t>(shot.weapon);
    std::int32_t event = TURRET_EVENT;
    if (shot.slot == 1) {
        v.fire.alt_cooldown = cooldown;
        v.fire.alt_heat += heat;
        v.fire.alt_flash = FLASH_TIME;
        event = ALT_EVENT;
    } else if (shot.slot == 2) {
        v.fire.gunner_cooldown = cooldown;
        v.fire.gunner_heat += heat;
        v.fire.gunner_flash = FLASH_TIME;
        event = GUNNER_EVENT;
    } else {
        v.fire.turret_cooldown = cooldown;
        const math::Vec3& angles = v.physics.published.angles;
        const math::Axis axis = math::angles_to_entity_axis(angles[0], angles[1], angles[2]);
        // The recoil is the barrel axis expressed in the vehicle's own axes, the forward part
        // negated so that the push is opposite to the shot. A barrel straight ahead gives a = -1
        // and b = 0; one turned to the side moves the push into b.
        const float a = -math::dot_xy_then_z(shot.barrel_axis, axis[0]);
        const float b = math::dot_xy_then_z(shot.barrel_axis, axis[1]);
        start_direct_jolt(v, info_of(host.vehicles, v), a, b, RECOIL_SCALE, RECOIL_STRENGTH, host.level_clock.time);
    }
    entity::GameEntity* e = host.table().get(shot.vehicle.number, shot.vehicle.generation);
    // The vehicle's own state is already updated at this point; a missing entity only costs the
    // event.
    if (e == nullptr) return;
    const std::uint32_t parm = shot.projectile == VehicleShotKind::Projectile ? 0u
                               : hit ? static_cast<std::uint32_t>(shot.weapon)
                                     : static_cast<std::uint32_t>(shot.weapon) | MISS_BIT;
    add_entity_event(*e, event, static_cast<std::int32_t>(parm));
}

}  // namespace brov::game::vehicle
