/*
 * Checks vehicle fire from the muzzle to the bookkeeping on one tank whose turret fires a
 * projectile and whose gunner fires bullets. The aim tests write the vehicle's aim field by hand,
 * so they cover the correction without tracing a driver's view. The firing tests seat a player
 * first, because an empty seat prepares no shot, and then go through the script builtins or call
 * the bookkeeping directly. Expected values are worked out from the fixture's weapon numbers and
 * tag positions, so changing either changes the results.
 */
#include "game/vehicle/fire.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/vehicle/seat.h"
#include "game/vehicle/seat_testing.h"
#include "game/vehicle/vehicle_builtins.h"
#include "game/vehicle/vehicle_trace.h"
#include "game/weapon/level_weapons.h"
#include "testing/log_capture.h"

namespace brov::game::vehicle {
namespace {

using entity::EntityHandle;
using gsc::Value;
using testing::SeatFixture;

// Indices into the weapon table built below. Entry 0 stays empty because a weapon index of 0 means
// that the slot has no weapon.
constexpr std::uint32_t SHELL = 1;
constexpr std::uint32_t MG = 2;

// No alternate weapon is set up, so slot 1 can be aimed but not fired. The shell has no fireHeat
// of its own, and the machine gun's 0.25 is exact in binary, which keeps sums of it exact.
struct FireFixture : SeatFixture {
    FireFixture() {
        auto weapons = std::make_shared<weapon::LevelWeapons>();
        weapons->slots.resize(3);
        weapons->slots[SHELL].emplace();
        weapons->slots[SHELL]->weaponType = "projectile";
        weapons->slots[SHELL]->projectileSpeed = 1000;
        weapons->slots[SHELL]->damage = 300;
        weapons->slots[SHELL]->projExplosionType = "tank";
        weapons->slots[SHELL]->sounds.fire_time_ms = 2500;
        weapons->slots[MG].emplace();
        weapons->slots[MG]->weaponType = "bullet";
        weapons->slots[MG]->fireHeat = 0.25f;
        weapons->slots[MG]->sounds.fire_time_ms = 100;
        host->assets.weapons = weapons;
        tank = seated_vehicle("tank_seats");
        Vehicle& v = vehicle(tank);
        v.turret_weapon_index = SHELL;
        v.gunner_weapon_index = MG;
        // The gunner's base straight ahead.
        v.extras.origin2 = {127, 0, 127};
    }
    EntityHandle tank;
};

// Unlike vector_pitch_yaw this gives signed degrees, negative for up, so 5 degrees up reads as -5
// and not 355.
float pitch_of(const math::Vec3& d) { return static_cast<float>(-std::atan2(d[2], std::hypot(d[0], d[1])) * 180 / M_PI); }
float yaw_of(const math::Vec3& d) { return static_cast<float>(std::atan2(d[1], d[0]) * 180 / M_PI); }

TEST(TurretAim, TheDriversAimIsCorrectedWithinLimitsTheGunnersNever) {
    struct Case {
        const char* name;
        std::uint8_t slot;
        math::Vec3 target_dir;
        float pitch;
        float yaw;
    };
    const Case cases[] = {
        {"10 degrees above: 5 above", 0, {std::cos(0.17453292f), 0, std::sin(0.17453292f)}, -5, 0},
        {"10 degrees aside: 2 aside", 0, {std::cos(0.17453292f), std::sin(0.17453292f), 0}, 0, 2},
        {"3 degrees below: all of it", 1, {std::cos(0.05235988f), 0, -std::sin(0.05235988f)}, 3, 0},
        {"the gunner: never", 2, {std::cos(0.17453292f), 0, std::sin(0.17453292f)}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FireFixture fx;
        // The uncorrected muzzle is read first so that the aim point can be laid 1000 units from
        // the real start along target_dir. The direction from start to point is then the one in
        // the table, wherever the tag sits.
        const std::optional<Muzzle> bare = vehicle_turret_aim(*fx.host, fx.ctx, fx.tank, c.slot);
        ASSERT_TRUE(bare);
        Vehicle& v = fx.vehicle(fx.tank);
        v.aim.status = AimStatus::Aimed;
        v.aim.point = add_scaled(bare->start, c.target_dir, 1000.0f);
        const std::optional<Muzzle> m = vehicle_turret_aim(*fx.host, fx.ctx, fx.tank, c.slot);
        ASSERT_TRUE(m);
        EXPECT_NEAR(pitch_of(m->direction), c.pitch, 1e-3f);
        EXPECT_NEAR(yaw_of(m->direction), c.yaw, 1e-3f);
    }
}

// The status is set by hand and no wall is needed: vehicle_turret_aim trusts the stored status and
// does not trace.
TEST(TurretAim, ABlockedBarrelMovesTheStartBack) {
    FireFixture fx;
    const Muzzle open = *vehicle_turret_aim(*fx.host, fx.ctx, fx.tank, 0);
    fx.vehicle(fx.tank).aim.status = AimStatus::BarrelBlocked;
    const Muzzle blocked = *vehicle_turret_aim(*fx.host, fx.ctx, fx.tank, 0);
    // The flash tag lies 40 ahead of the barrel tag.
    EXPECT_NEAR(blocked.start[0], open.start[0] - 40.0f, 1e-4f);
    EXPECT_EQ(blocked.direction, open.direction);
    EXPECT_EQ(open.barrel_axis, (math::Vec3{1, 0, 0}));
    // A player is a valid entity but not a vehicle, so there is no muzzle.
    EXPECT_FALSE(vehicle_turret_aim(*fx.host, fx.ctx, fx.players[0], 0));
}

TEST(VehicleFireRocket, TheVelocityIsTruncated) {
    FireFixture fx;
    const math::Vec3 dir{123.9f, -45.5f, 0.7f};
    // The speed equals the length of dir, so normalizing and scaling back gives about (123.9,
    // -45.5, 0.7) again. The stored velocity then shows truncation toward zero: -45.5 becomes -45,
    // where rounding down would give -46.
    const float speed = std::sqrt(123.9f * 123.9f + 45.5f * 45.5f + 0.7f * 0.7f);
    const gsc::VmResult<EntityHandle> rocket = vehicle_fire_rocket(
        *fx.host, fx.ctx, 0, SHELL, {1, 2, 3}, dir, RocketLaunch{fx.tank, speed, 300}, 6, false, 1000);
    ASSERT_TRUE(rocket);
    ASSERT_EQ(fx.host->combat.missiles.size(), 1u);
    const damage::MissileRecord& m = fx.host->combat.missiles[0];
    EXPECT_EQ(m.pos.trDelta, (math::Vec3{123, -45, 0}));
    // The trajectory starts 50 before the level time passed in: 1000 - 50 = 950.
    EXPECT_EQ(m.pos.trTime, 950);
    EXPECT_EQ(m.attacker_override, fx.tank);
    EXPECT_EQ(m.explosion_kind, 6u);
    EXPECT_EQ(m.weapon, SHELL);
}

TEST(FireVehicleShell, AFailedSpawnIsLoggedAndTheCooldownStillSet) {
    FireFixture fx;
    fx.host->level_clock.time = 4000;
    // Client 0 takes seat 1, the driver's. Without him no shot would be prepared, and neither the
    // log line nor the cooldown would appear.
    VEH_LinkPlayer(*fx.host, fx.ctx, fx.tank, 0, 1);
    // Fill the table so the rocket finds no entity.
    while (fx.table().spawn_entity(fx.ctx)) {
    }
    // The capture has to exist before the shot, since the warning is written during the builtin
    // call.
    brov::testing::LogCapture log("vehicle_shell.log", "warn");
    ASSERT_TRUE(builtin_fireturret(*fx.host, fx.ctx, gsc::Receiver::entity(fx.tank.ent_id()), {}));
    EXPECT_NE(log.text().find(fmt::format("vehicle {} shell not spawned: ", fx.tank.number)), std::string::npos);
    EXPECT_NE(log.text().find("brov_server::game::vehicle::fire"), std::string::npos);
    const Vehicle& v = fx.vehicle(fx.tank);
    EXPECT_EQ(v.fire.turret_cooldown, 2500);
    EXPECT_EQ(v.extras.weapon, SHELL);
    // Along the forward axis: pitch -0.75 x 50 held to -30, no roll.
    EXPECT_EQ(v.physics.jolt.pitch, -30.0f);
    EXPECT_EQ(v.physics.jolt.roll, 0.0f);
    EXPECT_EQ(v.physics.jolt.strength, 1.5f);
    EXPECT_EQ(v.physics.jolt_start_time, 4000);
    const entity::GameEntity& e = *fx.table().get(fx.tank.number, fx.tank.generation);
    EXPECT_EQ(e.events[0], TURRET_EVENT);
    // Projectile events carry parameter 0 rather than the weapon index, which here would be 1.
    EXPECT_EQ(e.event_parms[0], 0);
}

// The order matters: the empty seat is tried while the tank still has health and returns an empty
// value as a success. Once health is 0 the same call is refused with an error, although the seat
// is just as empty.
TEST(FireGunner, AnEmptySeatFiresNothingAndNoHealthIsAnError) {
    FireFixture fx;
    const gsc::Receiver self = gsc::Receiver::entity(fx.tank.ent_id());
    const gsc::VmResult<Value> r = builtin_firegunner(*fx.host, fx.ctx, self, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, Value());
    EXPECT_EQ(prepare_vehicle_shot(*fx.host, fx.ctx, fx.tank, 2).projectile, VehicleShotKind::None);
    fx.set(fx.tank, "health", Value::integer(0));
    const gsc::VmResult<Value> refused = builtin_firegunner(*fx.host, fx.ctx, self, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Vehicle must have health to control the turret");
}

TEST(AfterVehicleShot, GunnerShotsFillTheEventRingInTurn) {
    FireFixture fx;
    VEH_LinkPlayer(*fx.host, fx.ctx, fx.tank, 1, 2);
    const VehicleShot shot = prepare_vehicle_shot(*fx.host, fx.ctx, fx.tank, 2);
    ASSERT_EQ(shot.projectile, VehicleShotKind::Bullets);
    EXPECT_EQ(shot.shooter, 1u);
    // The bookkeeping is called directly and does not look at the cooldown, so five shots can
    // follow at one instant. Shots 0, 2 and 4 count as hits, 1 and 3 as misses.
    for (int i = 0; i < 5; ++i) after_vehicle_shot(*fx.host, shot, i % 2 == 0);
    const entity::GameEntity& e = *fx.table().get(fx.tank.number, fx.tank.generation);
    // The ring holds four events. Shot 3, a miss, fills the last place with 2 | 0x80 = 130; shot
    // 4, a hit, wraps round and overwrites place 0 with plain 2.
    EXPECT_EQ(e.events[3], GUNNER_EVENT);
    EXPECT_EQ(e.event_parms[3], static_cast<std::int32_t>(MG | 0x80));
    EXPECT_EQ(e.events[0], GUNNER_EVENT);
    EXPECT_EQ(e.event_parms[0], static_cast<std::int32_t>(MG));
    const Vehicle& v = fx.vehicle(fx.tank);
    // Still the time of a single shot, because each shot replaces the cooldown; only the heat
    // grows, to 5 x 0.25.
    EXPECT_EQ(v.fire.gunner_cooldown, 100);
    EXPECT_EQ(v.fire.gunner_flash, 200);
    EXPECT_FLOAT_EQ(v.fire.gunner_heat, 1.25f);
}

}  // namespace
}  // namespace brov::game::vehicle
