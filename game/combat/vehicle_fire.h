#pragma once
// The aiming step of a United Offensive vehicle weapon when an occupant
// fires: the seat's weapon, the turret's muzzle and axes, and the end point
// of a bullet or the direction of a projectile, which the game frame and the
// vehicle code then turn into a shot. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "game/combat/combat_tables.h"
#include "math/game_random.h"
#include "math/vec3.h"

namespace brov::game::combat {

// One weapon slot of a vehicle.
struct VehicleWeaponSlot {
    bool enabled = false;
    std::int32_t weapon = 0;  // 0 for none
};

// What the fire reads of a vehicle record: slots 1 and 2 (slot 0 unused) and
// the two fire-block switches, which hold seats 1 and 2 back.
struct VehicleRecord {
    std::uint32_t number = 0;
    std::uint32_t generation = 0;
    std::array<VehicleWeaponSlot, 3> slots{};
    std::array<bool, 2> fire_block{};
};

// What the fire reads of a weapon table entry.
struct VehicleWeaponDef {
    bool in_use = false;
    std::string weapon_type;  // "projectile" for rockets and shells
    std::optional<float> spread_min;
    std::optional<float> spread_max;
    std::uint8_t passed_byte = 0;  // carried into the fire order untouched
};

// The turret aimed for a seat: its muzzle and the barrel's orientation as a
// unit quaternion (x, y, z, w).
struct TurretAim {
    math::Vec3 muzzle{};
    std::array<float, 4> orientation{0.0f, 0.0f, 0.0f, 1.0f};
};

// What the fire asks of the host.
class VehicleFireHost {
public:
    virtual ~VehicleFireHost() = default;
    virtual const VehicleRecord* find_vehicle(std::uint32_t number, std::uint32_t generation) const = 0;
    virtual std::span<const VehicleWeaponDef> weapon_table() const = 0;
    // None when the turret cannot be aimed.
    virtual std::optional<TurretAim> vehicle_turret_aim(const VehicleRecord& vehicle, std::int32_t seat) = 0;
    virtual math::GameRandom& random() = 0;
};

enum class FireKind : std::uint8_t { Bullet = 0, Projectile = 1, Nothing = 2 };

struct FireOrder {
    FireKind kind = FireKind::Nothing;
    std::uint32_t vehicle_number = 0;
    std::uint32_t vehicle_generation = 0;
    std::int32_t slot = 0;
    std::int32_t weapon = 0;
    math::Vec3 muzzle{};
    AimAxes axes{};
    math::Vec3 end_point{};  // bullets
    math::Vec3 direction{};  // projectiles
    std::int32_t seat = 0;
    std::uint8_t passed_byte = 0;
};

inline constexpr float VEHICLE_BULLET_RANGE = 10000.0f;

// The fire order of `seat` of the vehicle (number, generation); kind
// Nothing, with no draws made, when there is nothing to fire.
FireOrder vehicle_weapon_fire(VehicleFireHost& host, std::uint32_t number, std::uint32_t generation,
                              std::int32_t seat);

}  // namespace brov::game::combat
