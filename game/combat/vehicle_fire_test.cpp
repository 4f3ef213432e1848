/*
 * Runs vehicle_weapon_fire against an in-memory host and checks both the order it returns and how
 * much randomness it consumes. The tests start from the vehicle that tank() builds, alter it where
 * needed and copy the host's generator before the call. Replaying that copy afterwards either
 * recomputes the expected spread or shows how many floats the call took.
 */
#include "game/combat/vehicle_fire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace brov::game::combat {
namespace {

struct FakeVehicleHost : VehicleFireHost {
    std::vector<VehicleRecord> vehicles;
    std::vector<VehicleWeaponDef> weapons;
    // The identity quaternion leaves the barrel along +x, which is the forward axis the projectile
    // test expects.
    std::optional<TurretAim> aim = TurretAim{{100, 200, 50}, {0, 0, 0, 1}};
    math::GameRandom source = math::GameRandom::lagged(17);
    int aims = 0;

    const VehicleRecord* find_vehicle(std::uint32_t number, std::uint32_t generation) const override {
        for (const VehicleRecord& v : vehicles) {
            // Both values must match, so a handle with an old generation finds nothing even though
            // the number is in use. The pointer refers into `vehicles` and holds only until that
            // vector changes.
            if (v.number == number && v.generation == generation) return &v;
        }
        return nullptr;
    }
    std::span<const VehicleWeaponDef> weapon_table() const override { return weapons; }
    std::optional<TurretAim> vehicle_turret_aim(const VehicleRecord&, std::int32_t) override {
        ++aims;
        return aim;
    }
    math::GameRandom& random() override { return source; }
};

// Vehicle 40, generation 3, with slot 1 fired by seats 0 and 1 and slot 2 by seat 2. The passed
// bytes 7 and 9 differ so a test can tell which weapon's entry reached the order.
FakeVehicleHost tank() {
    FakeVehicleHost host;
    VehicleRecord v;
    v.number = 40;
    v.generation = 3;
    v.slots[1] = {true, 1};  // the gun
    v.slots[2] = {true, 2};  // the machine gun
    host.vehicles.push_back(v);
    // Valid indexes are 0 to 3, so the weapon 9 used below lies past the end. Entry 0 keeps its
    // defaults, and entry 3 is filled in but not in use.
    host.weapons.resize(4);
    host.weapons[1] = {true, "projectile", std::nullopt, std::nullopt, 7};
    host.weapons[2] = {true, "bullet", std::nullopt, std::nullopt, 9};
    host.weapons[3] = {false, "bullet", std::nullopt, std::nullopt, 0};
    return host;
}

// Whether `host` drew exactly `draws` floats since `before` was copied.
void expect_draws(FakeVehicleHost& host, math::GameRandom before, int draws) {
    // `before` is a by-value copy, so the replay leaves the caller's generator alone. The
    // comparison itself advances the host's generator by one value, so this check belongs after
    // everything else that reads it.
    for (int i = 0; i < draws; ++i) before.next_float();
    EXPECT_EQ(host.source.next_int(), before.next_int());
}

// Each case breaks one condition of an otherwise firing vehicle. The draw count matters as much as
// the kind: a refused shot that consumed random numbers would shift every later draw from the
// shared generator.
TEST(VehicleFire, NothingToFire) {
    struct Case {
        const char* what;
        std::uint32_t number, generation;
        std::int32_t seat;
        void (*edit)(FakeVehicleHost&);
    };
    const Case cases[] = {
        {"unknown number", 41, 3, 0, [](FakeVehicleHost&) {}},
        {"stale generation", 40, 2, 0, [](FakeVehicleHost&) {}},
        {"seat 2 blocked", 40, 3, 2, [](FakeVehicleHost& h) { h.vehicles[0].fire_block[1] = true; }},
        {"seat 1 blocked", 40, 3, 1, [](FakeVehicleHost& h) { h.vehicles[0].fire_block[0] = true; }},
        {"no such seat", 40, 3, 3, [](FakeVehicleHost&) {}},
        {"disabled slot", 40, 3, 0, [](FakeVehicleHost& h) { h.vehicles[0].slots[1].enabled = false; }},
        {"no weapon", 40, 3, 2, [](FakeVehicleHost& h) { h.vehicles[0].slots[2].weapon = 0; }},
        {"unused entry", 40, 3, 2, [](FakeVehicleHost& h) { h.vehicles[0].slots[2].weapon = 3; }},
        {"beyond the table", 40, 3, 2, [](FakeVehicleHost& h) { h.vehicles[0].slots[2].weapon = 9; }},
        {"turret cannot aim", 40, 3, 0, [](FakeVehicleHost& h) { h.aim.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeVehicleHost host = tank();
        c.edit(host);
        // Copied after the edit and before the call, so the comparison covers the call alone.
        const math::GameRandom before = host.source;
        const FireOrder order = vehicle_weapon_fire(host, c.number, c.generation, c.seat);
        EXPECT_EQ(order.kind, FireKind::Nothing);
        expect_draws(host, before, 0);
    }
    // Seat 2 is not held back by the first switch, nor seat 1 by the second.
    FakeVehicleHost host = tank();
    host.vehicles[0].fire_block[0] = true;
    EXPECT_EQ(vehicle_weapon_fire(host, 40, 3, 2).kind, FireKind::Bullet);
    // Replaces both switches at once, which also clears the one set for the previous check.
    host.vehicles[0].fire_block = {false, true};
    EXPECT_EQ(vehicle_weapon_fire(host, 40, 3, 1).kind, FireKind::Projectile);
}

TEST(VehicleFire, BulletWithoutSpreadFiresAlongTheBarrel) {
    FakeVehicleHost host = tank();
    // The barrel turned 90 degrees to the left: forward is +y.
    const float s = std::sqrt(0.5f);
    // With s = sin 45° = cos 45°, this is a quarter turn about z: forward (1, 0, 0) becomes (0, 1,
    // 0), and right becomes (1, 0, 0).
    host.aim = TurretAim{{100, 200, 50}, {0, 0, s, s}};
    const math::GameRandom before = host.source;
    const FireOrder order = vehicle_weapon_fire(host, 40, 3, 2);
    ASSERT_EQ(order.kind, FireKind::Bullet);
    EXPECT_EQ(order.slot, 2);
    EXPECT_EQ(order.weapon, 2);
    EXPECT_EQ(order.seat, 2);
    EXPECT_EQ(order.passed_byte, 9);
    EXPECT_EQ(order.vehicle_number, 40u);
    EXPECT_EQ(order.vehicle_generation, 3u);
    EXPECT_EQ(order.muzzle, (math::Vec3{100, 200, 50}));
    EXPECT_NEAR(order.axes.forward[1], 1.0f, 1e-6f);
    EXPECT_NEAR(order.axes.right[0], 1.0f, 1e-6f);
    EXPECT_NEAR(order.axes.up[2], 1.0f, 1e-6f);
    // Without spread the end point is exactly the muzzle plus the range along forward, here about
    // (100, 10200, 50).
    for (int i = 0; i < 3; ++i) EXPECT_EQ(order.end_point[i], order.muzzle[i] + 10000.0f * order.axes.forward[i]);
    // Three floats are drawn even though no spread is set, so the generator moves on equally with
    // or without spread values.
    expect_draws(host, before, 3);
}

TEST(VehicleFire, BulletSpreadUsesTheWeaponsValues) {
    FakeVehicleHost host = tank();
    host.weapons[2].spread_min = 1.0f;
    host.weapons[2].spread_max = 2.0f;
    math::GameRandom copy = host.source;
    const FireOrder order = vehicle_weapon_fire(host, 40, 3, 0 + 2);
    // The copy must be read in the same order as the fire code reads its generator: first the
    // float that scales the spread, then the disc offset.
    const float u = copy.next_float();
    const auto [x, y] = math::random_disc_offset(copy);
    // The spread is the minimum plus u times the second value, so u = 0.5 gives 1 + 0.5 * 2 = 2.
    EXPECT_EQ(order.end_point, spread_end_point(order.axes, order.muzzle, 1.0f + u * 2.0f, 10000.0f, x, y, true));
}

TEST(VehicleFire, ProjectileTakesTheForwardAxisAndDrawsTwo) {
    FakeVehicleHost host = tank();
    const math::GameRandom before = host.source;
    const FireOrder order = vehicle_weapon_fire(host, 40, 3, 0);
    ASSERT_EQ(order.kind, FireKind::Projectile);
    EXPECT_EQ(order.slot, 1);
    EXPECT_EQ(order.passed_byte, 7);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(order.direction[i], order.axes.forward[i], 1e-7f);
    EXPECT_EQ(order.axes.forward, (math::Vec3{1, 0, 0}));
    // A projectile uses up two floats although its direction is the plain forward axis.
    expect_draws(host, before, 2);
}

}  // namespace
}  // namespace brov::game::combat
