/*
 * Turns a seat's shot into a `FireOrder` that says what to fire, from where and in which
 * direction; it fires nothing itself. The vehicle, its weapon slot, the seat's block flag, the
 * weapon's definition and the turret aim are checked in turn. A failed check returns the order
 * with just the vehicle and seat filled in. Projectiles get a direction, while other weapons get
 * an end point.
 */
#include "game/combat/vehicle_fire.h"

#include "math/quat.h"

namespace brov::game::combat {

namespace {

// Seats 0 and 1 fire slot 1, seat 2 slot 2.
std::optional<std::int32_t> slot_of_seat(std::int32_t seat) {
    if (seat == 0 || seat == 1) return 1;
    if (seat == 2) return 2;
    return std::nullopt;
}

}  // namespace

FireOrder vehicle_weapon_fire(VehicleFireHost& host, std::uint32_t number, std::uint32_t generation,
                              std::int32_t seat) {
    FireOrder order;
    order.vehicle_number = number;
    order.vehicle_generation = generation;
    order.seat = seat;
    const VehicleRecord* vehicle = host.find_vehicle(number, generation);
    if (vehicle == nullptr) return order;
    const auto slot = slot_of_seat(seat);
    if (!slot) return order;
    const VehicleWeaponSlot& weapon_slot = vehicle->slots[static_cast<std::size_t>(*slot)];
    if (!weapon_slot.enabled || weapon_slot.weapon == 0) return order;
    // Each flag belongs to one seat: index 0 to seat 1, index 1 to seat 2. Seat 0 shares slot 1
    // with seat 1 but is not held back by either flag.
    if ((seat == 2 && vehicle->fire_block[1]) || (seat == 1 && vehicle->fire_block[0])) return order;
    const std::span<const VehicleWeaponDef> table = host.weapon_table();
    if (weapon_slot.weapon < 0 || static_cast<std::size_t>(weapon_slot.weapon) >= table.size()) return order;
    const VehicleWeaponDef& weapon = table[static_cast<std::size_t>(weapon_slot.weapon)];
    if (!weapon.in_use) return order;

    const auto aim = host.vehicle_turret_aim(*vehicle, seat);
    if (!aim) return order;
    // The barrel's axes in the aim code's convention: right is -y at rest.
    const AimAxes axes{math::rotate_by_quat(aim->orientation, {1.0f, 0.0f, 0.0f}),
                       math::rotate_by_quat(aim->orientation, {0.0f, -1.0f, 0.0f}),
                       math::rotate_by_quat(aim->orientation, {0.0f, 0.0f, 1.0f})};

    // The source is fetched once every check has passed, so this function draws nothing for a
    // refused shot.
    math::GameRandom& source = host.random();
    order.slot = *slot;
    order.weapon = weapon_slot.weapon;
    order.muzzle = aim->muzzle;
    order.axes = axes;
    order.passed_byte = weapon.passed_byte;
    if (weapon.weapon_type == "projectile") {
        // The offset is scaled by tan 0; the draws only advance the source.
        const auto [x, y] = math::random_disc_offset(source);
        order.direction = spread_direction(axes, 0.0f, x, y, true);
        order.kind = FireKind::Projectile;
        return order;
    }
    // The spread draw comes before the disc draws. Swapping them would give different shots from
    // the same random state.
    const float u = math::level_random_float(source);
    const float spread = weapon.spread_min.value_or(0.0f) + u * weapon.spread_max.value_or(0.0f);
    const auto [x, y] = math::random_disc_offset(source);
    order.end_point = spread_end_point(axes, aim->muzzle, spread, VEHICLE_BULLET_RANGE, x, y, true);
    order.kind = FireKind::Bullet;
    return order;
}

}  // namespace brov::game::combat
