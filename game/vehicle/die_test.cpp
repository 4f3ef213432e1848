/*
 * Checks how a vehicle takes damage and how its death is worked through. The fixture adds two
 * weapons to a host that already has seats and players, and the tests strike through two doors.
 * hit() calls apply_vehicle_damage directly, which takes health, returns the notifies and leaves a
 * fatal blow queued in pending_deaths. do_damage_cod1 also starts the death, which queues a script
 * callback for an occupant and then waits. The tests play the script's part: they change the
 * client's health, then run the host operation, which reads the outcome and moves the death on.
 */
#include "game/vehicle/die.h"

#include <gtest/gtest.h>

#include "game/combat/do_damage.h"
#include "game/script/damage.h"
#include "game/vehicle/seat.h"
#include "game/vehicle/seat_testing.h"
#include "game/weapon/level_weapons.h"
#include "game/wire/wire_protocol.h"

namespace brov::game::vehicle {
namespace {

using entity::EntityHandle;
using gsc::Value;
using testing::SeatFixture;

// The unsigned form of -2, 4294967294. It must equal the number the vehicle code puts in a
// callback's host_op, because a test compares it with the queued row and passes it to run_host_op.
constexpr std::uint32_t HOST_OP_VEHICLE_DAMAGE = static_cast<std::uint32_t>(-2);
// Weapon numbers double as indexes into the weapon slots and count from 1 in the weapon name list,
// so ROCKET is both slots[1] and the first name, panzerfaust_mp.
constexpr std::uint32_t ROCKET = 1;
constexpr std::uint32_t RIFLE = 2;

struct DamageFixture : SeatFixture {
    DamageFixture() {
        auto weapons = std::make_shared<weapon::LevelWeapons>();
        // Three slots make indexes 1 and 2 valid. Slot 0 stays empty, and the other two must be
        // emplaced before their weaponType can be written.
        weapons->slots.resize(3);
        weapons->slots[ROCKET].emplace();
        weapons->slots[ROCKET]->weaponType = "projectile";
        weapons->slots[RIFLE].emplace();
        weapons->slots[RIFLE]->weaponType = "bullet";
        host->assets.weapons = weapons;
        host->weapon_list.protocol = &wire::cod1_wire_protocol(22);
        host->weapon_list.names = "panzerfaust_mp kar98k_mp";
    }
    std::int32_t health(EntityHandle h) { return get(h, "health").as_int(); }
    // Direction and hit point are fixed, so a test can compare the notify's vectors with literals.
    // Without an attacker the blow belongs to nobody. This does not work the death off; it stays
    // in pending_deaths.
    damage::NotifyList hit(EntityHandle v, std::int32_t damage, std::string_view mod, bool minimum = false,
                           std::optional<EntityHandle> attacker = std::nullopt) {
        return apply_vehicle_damage(*host, ctx, v, std::nullopt, attacker, {1, 0, 0}, {-100, 0, 3}, damage, minimum,
                                    mod);
    }
    // Three answers: empty when the client was never unlinked, false when it left without a
    // searched spot, true when a spot was found. Comparing with false therefore also fails for a
    // client still seated. The first unlink decides, so pair this with unlinks_of to rule out a
    // second one.
    std::optional<bool> spot_of(std::uint64_t client) const {
        for (const SeatLink& l : host->vehicles.seat_links)
            if (l.kind == SeatLinkKind::Unlink && l.client == client) return l.exit_spot.has_value();
        return std::nullopt;
    }
    std::size_t unlinks_of(std::uint64_t client) const {
        std::size_t n = 0;
        for (const SeatLink& l : host->vehicles.seat_links)
            n += l.kind == SeatLinkKind::Unlink && l.client == client ? 1 : 0;
        return n;
    }
};

// Keeps the order of the notifies, so a comparison also proves that "damage" comes before "death".
std::vector<std::string> events(const damage::NotifyList& list) {
    std::vector<std::string> out;
    for (const damage::Notify& n : list) out.push_back(n.event);
    return out;
}

TEST(VehicleDamage, WhatAHitTakesAndWhatItIgnores) {
    struct Case {
        const char* name;
        bool bullets;
        float front;
        std::int32_t health;
        std::int32_t damage;
        const char* mod;
        bool minimum;
        std::vector<std::string> want;
        std::int32_t health_after;
    };
    // Scales are percentages: 40 turns 1 point into 0.4, which still costs 1 health. The fatal row
    // shows the floor: 20 - 5000 would be -4980, but health stops at -999. The two 50-point rows
    // differ in mod and in the minimum flag.
    const Case cases[] = {
        {"bullets turned off", false, 100, 1000, 150, "MOD_RIFLE_BULLET", false, {}, 1000},
        {"below the minimum damage", true, 100, 1000, 50, "MOD_GRENADE_SPLASH", true, {}, 1000},
        {"the same from a collision", true, 100, 1000, 50, "MOD_COLLISION", false, {"damage"}, 950},
        {"a scale giving 0.4 applies 1", true, 40, 1000, 1, "MOD_COLLISION", false, {"damage"}, 999},
        {"a fatal hit", true, 100, 20, 5000, "MOD_EXPLOSIVE", false, {"damage", "death"}, -999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DamageFixture fx;
        // Changes go into a copy that then replaces entry 0, so the shared definition stays as it
        // was. All three scales get the same value, which keeps the result independent of the side
        // the hit comes from.
        auto info = std::make_shared<VehicleInfo>(*fx.host->vehicles.infos[0]);
        info->bullet_damage = c.bullets;
        info->dmg_scale_front = c.front;
        info->dmg_scale_behind = c.front;
        info->dmg_scale_side = c.front;
        fx.host->vehicles.infos[0] = info;
        const EntityHandle jeep = fx.seated_vehicle("jeep_seats");
        fx.set(jeep, "health", Value::integer(c.health));
        EXPECT_EQ(events(fx.hit(jeep, c.damage, c.mod, c.minimum)), c.want);
        EXPECT_EQ(fx.health(jeep), c.health_after);
        // Death begins below 1 health. The vehicle is marked dead and queued once, and since hit()
        // does not run the queue, the entry is still there to count.
        EXPECT_EQ(fx.host->vehicles.pending_deaths.size(), c.health_after < 1 ? 1u : 0u);
        EXPECT_EQ(fx.vehicle(jeep).dead, c.health_after < 1 ? 1u : 0u);
    }
}

TEST(VehicleDamage, TheDamageNotifyCarriesTheHit) {
    DamageFixture fx;
    const EntityHandle jeep = fx.seated_vehicle("jeep_seats");
    const damage::NotifyList out = fx.hit(jeep, 50, "MOD_COLLISION");
    ASSERT_EQ(out.size(), 1u);
    const EntityHandle world = fx.table().spawn_worldspawn(fx.ctx);
    // With no attacker given, both entity arguments, the second and the last, name the world.
    EXPECT_EQ(out[0].args, (std::vector<Value>{Value::integer(50), Value::entity(world.ent_id()),
                                               Value::vector({1, 0, 0}), Value::vector({-100, 0, 3}),
                                               fx.str("MOD_COLLISION"), Value::entity(world.ent_id())}));
}

TEST(VehicleDamage, ASurvivedProjectileHitJoltsAndReportsToTheDriver) {
    DamageFixture fx;
    // A time other than 0 proves that jolt_start_time is taken from the level clock and not left
    // at its default.
    fx.host->level_clock.time = 7000;
    const EntityHandle jeep = fx.seated_vehicle("jeep_seats");
    VEH_LinkPlayer(*fx.host, fx.ctx, jeep, 0, 0);
    // The jolt depends on the attacker's weapon being a projectile, so client 1 must hold the
    // rocket before the hit.
    fx.host->clients.records[1].weapon = ROCKET;
    fx.hit(jeep, 100, "MOD_PROJECTILE_SPLASH", false, fx.players[1]);
    const Vehicle& v = fx.vehicle(jeep);
    EXPECT_EQ(v.physics.jolt.strength, 2.0f);
    EXPECT_EQ(v.physics.jolt.start_strength, 2.0f);
    EXPECT_EQ(v.physics.jolt_start_time, 7000);
    // Along the forward axis: the whole pitch limit.
    EXPECT_EQ(v.physics.jolt.pitch, 20.0f);
    ASSERT_EQ(fx.host->vehicles.driver_damage_reports.size(), 1u);
    const DriverDamageReport& r = fx.host->vehicles.driver_damage_reports[0];
    EXPECT_EQ(r.client, 0u);
    EXPECT_EQ(r.kind, 8u);
    EXPECT_EQ(r.by_other, 1u);
    EXPECT_EQ(r.offset, (math::Vec3{100, 0, 0}));
}

TEST(VehicleDeath, ATanksOccupantsOneByOne) {
    DamageFixture fx;
    const EntityHandle tank = fx.seated_vehicle("tank_seats");
    VEH_LinkPlayer(*fx.host, fx.ctx, tank, 0, 1);
    VEH_LinkPlayer(*fx.host, fx.ctx, tank, 1, 3);
    fx.host->clients.records[2].weapon = ROCKET;
    fx.set(tank, "health", Value::integer(10));
    // Past the tank's exit delay.
    fx.host->level_clock.time = 20000;
    combat::do_damage_cod1(*fx.host, fx.ctx, tank, std::nullopt, fx.players[2], {-100, 0, 3}, 500, 0,
                           "MOD_EXPLOSIVE");
    // "damage" then "death" on the tank.
    ASSERT_GE(fx.notifies.size(), 2u);
    EXPECT_EQ(fx.atoms.text(fx.notifies[0].event), "damage");
    EXPECT_EQ(fx.atoms.text(fx.notifies[1].event), "death");
    // The driver, whom the filter spares, is out at once, beside the tank.
    ASSERT_EQ(fx.unlinks_of(0), 1u);
    // The passenger still waits for its callback here, so the newest seat link is the driver's
    // unlink.
    const SeatLink& out = fx.host->vehicles.seat_links.back();
    ASSERT_TRUE(out.exit_spot);
    // Two lifts add up: the occupant position is 1 above the spot and the entity origin 32 above
    // that. A spot at z 4 gives 5 and then 37.
    const math::Vec3 p{(*out.exit_spot)[0], (*out.exit_spot)[1], (*out.exit_spot)[2] + 1};
    EXPECT_EQ(fx.host->vehicles.occupant_positions.at(0), p);
    EXPECT_EQ(fx.get(fx.players[0], "origin").as_vector(), (math::Vec3{p[0], p[1], p[2] + 32}));
    // The passenger's callback is queued, with the host operation after it.
    ASSERT_EQ(fx.calls.size(), 1u);
    const gsc::vm::CallRow& call = fx.calls[0];
    EXPECT_EQ(call.receiver, gsc::Receiver::entity(fx.players[1].ent_id()));
    EXPECT_EQ(call.follow_up & 1u, 1u);
    EXPECT_EQ(call.host_op, HOST_OP_VEHICLE_DAMAGE);
    ASSERT_EQ(call.args.size(), 9u);
    EXPECT_EQ(call.args[0], Value::entity(fx.players[2].ent_id()));
    EXPECT_EQ(call.args[2], Value::integer(5));
    EXPECT_EQ(call.args[4], fx.str("MOD_EXPLOSIVE"));
    EXPECT_EQ(call.args[5], fx.str("panzerfaust_mp"));
    EXPECT_EQ(call.args[7], Value::vector({0, 0, 0}));
    EXPECT_EQ(call.args[8], fx.str("none"));
    // The client stands at 110 while its callback is pending. The host operation compares what the
    // callback left and then sets 100, so nothing may be read as damage before it runs.
    EXPECT_EQ(fx.host->clients.records[1].health, 110);
    // The callback kills the passenger: out with get-out 0, health put back.
    fx.host->clients.records[1].health = 0;
    // Taken before the host operation, since the wreck's jolt comes when the last occupant is
    // dealt with, not with the blow itself.
    const float jolt_before = fx.vehicle(tank).physics.jolt.strength;
    fx.host->run_host_op(fx.ctx, HOST_OP_VEHICLE_DAMAGE);
    EXPECT_EQ(fx.host->clients.records[1].health, 100);
    EXPECT_EQ(fx.unlinks_of(1), 1u);
    EXPECT_FALSE(fx.host->vehicles.seat_links.back().exit_spot);
    EXPECT_FALSE(fx.host->vehicles.death_in_progress);
    // The wreck is jolted: the attacker's weapon is a projectile.
    EXPECT_NE(fx.vehicle(tank).physics.jolt.strength, jolt_before);
}

// Two vehicles die in one frame, each with two occupants whose callbacks
// run their course only later: one death at a time, each occupant called
// once in seat order and out once with the get-out its callback decided.
TEST(VehicleDeath, OneDeathAtATimeWhateverHitsMeanwhile) {
    DamageFixture fx;
    const EntityHandle first = fx.seated_vehicle("jeep_seats");
    // Placed 150 to the side of the first jeep, so that the two vehicles do not share one
    // position.
    const EntityHandle second = fx.seated_vehicle("jeep_seats", {0, -150, 3});
    VEH_LinkPlayer(*fx.host, fx.ctx, first, 0, 1);
    VEH_LinkPlayer(*fx.host, fx.ctx, first, 1, 3);
    VEH_LinkPlayer(*fx.host, fx.ctx, second, 2, 1);
    VEH_LinkPlayer(*fx.host, fx.ctx, second, 3, 4);
    fx.set(first, "health", Value::integer(10));
    fx.set(second, "health", Value::integer(10));
    combat::do_damage_cod1(*fx.host, fx.ctx, first, std::nullopt, std::nullopt, {-100, 0, 3}, 500, 0,
                           "MOD_EXPLOSIVE");
    ASSERT_EQ(fx.calls.size(), 1u);
    // The second death and a second blow to the first wait their turn.
    combat::do_damage_cod1(*fx.host, fx.ctx, second, std::nullopt, std::nullopt, {-100, 0, 3}, 500, 0,
                           "MOD_EXPLOSIVE");
    combat::do_damage_cod1(*fx.host, fx.ctx, first, std::nullopt, std::nullopt, {-100, 0, 3}, 500, 0,
                           "MOD_EXPLOSIVE");
    EXPECT_EQ(fx.calls.size(), 1u);
    // The two entries are the second jeep's death and the repeated blow to the first. The death
    // already in progress has left the queue.
    EXPECT_EQ(fx.host->vehicles.pending_deaths.size(), 2u);
    EXPECT_FALSE(script::no_vehicle_services().deaths_pending(*fx.host));

    std::vector<std::uint32_t> called;
    // Client 1 survives its callback, client 0 is killed by it, client 2
    // survives, client 3 is hurt.
    const auto decide = [&](std::uint32_t c) {
        if (c == 0) fx.host->clients.records[c].health = 0;
        if (c == 3) fx.host->clients.records[c].health -= 4;
    };
    // Each turn answers one callback, and its host operation may queue the next. The loop ends
    // when no new row appears. Four turns are expected; the bound of 8 makes an endless chain fail
    // the test instead of hanging it.
    for (int step = 0; step < 8 && fx.calls.size() > called.size(); ++step) {
        // Rows are not removed, so the number already answered is the index of the next.
        // run_host_op can append rows, so this reference must not be used after that call.
        const gsc::vm::CallRow& call = fx.calls[called.size()];
        // A player's entity number equals its client number, which lets the receiver index the
        // client records.
        const std::uint32_t c = call.receiver.word0;
        called.push_back(c);
        decide(c);
        fx.host->run_host_op(fx.ctx, call.host_op);
    }
    // Clients 0 and 1 of the first jeep come before 2 and 3 of the second, so the deaths did not
    // interleave.
    EXPECT_EQ(called, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    for (std::uint32_t c = 0; c < 4; ++c) EXPECT_EQ(fx.unlinks_of(c), 1u) << c;
    // Get-out 1 searched a spot, get-out 0 did not.
    EXPECT_EQ(fx.spot_of(0), false);
    EXPECT_EQ(fx.spot_of(1), true);
    EXPECT_EQ(fx.spot_of(2), true);
    EXPECT_EQ(fx.spot_of(3), false);
    for (std::uint32_t c = 0; c < 4; ++c) EXPECT_EQ(fx.host->clients.records[c].health, 100) << c;
    // The repeated blow to the first vehicle is a death of its own: worked
    // through with nobody left inside.
    EXPECT_TRUE(fx.host->vehicles.pending_deaths.empty());
    EXPECT_FALSE(fx.host->vehicles.death_in_progress);
}

}  // namespace
}  // namespace brov::game::vehicle
