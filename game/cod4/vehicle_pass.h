#pragma once
// The CoD4 vehicles' part of the level frame's entity phase: the turret
// shots the scripts and the vehicle code queued, the drop of vehicles whose
// entities are gone, and the vehicle think every 50 ms of level time (the
// flight, the snap to whole units, the world collision, the turret aim and
// what the scripts are told). The bullet search, the rocket spawn and the
// turret muzzle of a vehicle model belong to CoD4 combat and the model code
// and come in through `VehiclePassServicesCod4`. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "game/cod4/host_state.h"
#include "game/cod4/player_damage.h"
#include "game/cod4/vehicles.h"
#include "game/script/load.h"
#include "math/vec3.h"
#include "math/x87.h"

namespace brov::game::cod4 {

inline constexpr std::uint32_t TURRET_BULLET_MASK_COD4 = 41969713;
inline constexpr std::uint32_t VEHICLE_COLLISION_MASK_COD4 = 0x2081;
inline constexpr std::uint32_t TURRET_SIGHT_MASK_COD4 = 0x801;
inline constexpr std::int32_t TURRET_FIRE_EVENT_COD4 = 26;
inline constexpr std::int32_t VEHICLE_THINK_MS_COD4 = 50;

// A point in the unit disc from two draws of the per-shot generator seeded
// with `seed`: (cos θ·u2, sin θ·u2), θ = u1·360·0.017453292, all single.
std::array<float, 2> random_spread_offset_cod4(std::int32_t seed);

// The bullet damage at `distance` from the muzzle: `damage` before
// `maxDamageRange`, `minDamage` from `minDamageRange` on, the truncated
// blend in between (saturating); `damage` alone when the ranges or the two
// damages are equal.
std::int32_t turret_bullet_damage_cod4(std::int32_t damage, std::int32_t min_damage, float max_range,
                                       float min_range, float distance);

// What one turret bullet hit.
struct TurretBulletHitCod4 {
    math::Vec3 point{};
    std::uint32_t entity = 1023;
    std::uint32_t hit_location = 0;
};

// A place to fire from or aim from: position, (forward, right, up) and the
// angles of that frame, which the turret's aim is relative to.
struct MuzzleCod4 {
    math::Vec3 position{};
    math::Axis axis{};
    math::Vec3 angles{};
};

class VehiclePassServicesCod4 {
public:
    virtual ~VehiclePassServicesCod4() = default;
    // The one-ray bullet search from `start` to `end` passing no entity;
    // none when it hits nothing.
    virtual std::optional<TurretBulletHitCod4> bullet_hit(script::Level&, const math::Vec3& start,
                                                          const math::Vec3& end, std::uint32_t mask) = 0;
    virtual void damage_player(script::Level& level, const PlayerHitCod4& hit) = 0;
    // Turns the request's entity made in advance into its weapon's
    // projectile, which steers to the request's target and offset.
    virtual void spawn_rocket(script::Level& level, const TurretFireRequestCod4& request, const math::Vec3& muzzle,
                              const math::Vec3& direction) = 0;
    // The turret muzzle of the vehicle's model, the pivot and frame its
    // turret aims from; none for a model without one.
    virtual std::optional<MuzzleCod4> turret_muzzle(script::Level&, const HelicopterCod4&) = 0;
};
// The pass on a running level: the bullet hit search of CoD4 combat (the
// players on their posed hit boxes, the entities' models, the brush models
// and the world), `damage_player_cod4` with the running level's steps, the
// rocket spawn of CoD4 combat (with no owner: a vehicle turret's projectile
// credits nobody), and the turret muzzle at the barrel of the vehicle's
// model (`turret_barrel_aim`), posed at the vehicle's origin and angles.
class LevelVehiclePassServicesCod4 final : public VehiclePassServicesCod4 {
public:
    std::optional<TurretBulletHitCod4> bullet_hit(script::Level& level, const math::Vec3& start,
                                                  const math::Vec3& end, std::uint32_t mask) override;
    void damage_player(script::Level& level, const PlayerHitCod4& hit) override;
    void spawn_rocket(script::Level& level, const TurretFireRequestCod4& request, const math::Vec3& muzzle,
                      const math::Vec3& direction) override;
    std::optional<MuzzleCod4> turret_muzzle(script::Level& level, const HelicopterCod4& vehicle) override;
};
// The running level's.
VehiclePassServicesCod4& default_vehicle_pass_services_cod4();

// The queued turret shots, taken whole, in order up to an end entry.
void run_turret_fire_requests_cod4(script::Level& level, VehiclePassServicesCod4& services);

// Drops the vehicles whose entities are gone, then the dead keys of the two
// side tables keyed by entity handle.
void drop_stale_vehicles_cod4(script::Level& level);

// Every vehicle, in entity-number order, thinks when its time has come.
void run_vehicle_think_cod4(script::Level& level, VehiclePassServicesCod4& services);

// The three steps in order.
void turret_and_vehicle_pass_cod4(script::Level& level, VehiclePassServicesCod4& services);

}  // namespace brov::game::cod4
