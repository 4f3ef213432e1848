/*
 * Drives do_damage_cod1 on a SeatFixture and reads back the script calls and notifies it queued,
 * so health is not looked at here. The tests cover the argument list of the player callback,
 * targets that get no callback, and the occupant filter next to the vehicle branch. Each test has
 * its own fixture, but fx.calls keeps growing within a test, so later counts include the earlier
 * calls.
 */
#include "game/combat/do_damage.h"

#include <gtest/gtest.h>

#include "game/script/clients.h"
#include "game/vehicle/seat.h"
#include "game/vehicle/seat_testing.h"

namespace brov::game::combat {
namespace {

using entity::EntityHandle;
using gsc::Value;
using vehicle::testing::SeatFixture;

TEST(DoDamageCod1, ThePlayerCallbackAndItsArguments) {
    SeatFixture fx;
    const EntityHandle player = fx.players[0];
    const EntityHandle attacker = fx.players[1];
    // The player stands exactly on the point of the first call, because the missing direction
    // depends on the two being equal.
    fx.place(player, {10, 20, 3}, {});
    do_damage_cod1(*fx.host, fx.ctx, player, attacker, attacker, {10, 20, 3}, 40, 0, "MOD_UNKNOWN");
    ASSERT_EQ(fx.calls.size(), 1u);
    const gsc::vm::CallRow& call = fx.calls[0];
    EXPECT_EQ(call.func, fx.ctx.intern_func_ref(script::CALLBACK_FILE, "CodeCallback_PlayerDamage"));
    EXPECT_EQ(call.receiver, gsc::Receiver::entity(player.ent_id()));
    EXPECT_EQ(call.follow_up, 0u);
    // No weapon held: "none"; the point is the origin: no direction.
    EXPECT_EQ(call.args, (std::vector<Value>{Value::entity(attacker.ent_id()), Value::entity(attacker.ent_id()),
                                             Value::integer(40), Value::integer(0), fx.str("MOD_UNKNOWN"),
                                             fx.str("none"), Value::vector({10, 20, 3}), Value(), fx.str("none")}));
    // From elsewhere: the unit direction toward the target.
    do_damage_cod1(*fx.host, fx.ctx, player, std::nullopt, std::nullopt, {10, 20, 13}, 40, 0, "MOD_UNKNOWN");
    ASSERT_EQ(fx.calls.size(), 2u);
    EXPECT_EQ(fx.calls[1].args[0], Value());
    // The point is 10 units above the origin (z 13 against 3), so the unit vector from the point
    // to the player is (0, 0, -1).
    EXPECT_EQ(fx.calls[1].args[7], Value::vector({0, 0, -1}));
    EXPECT_EQ(fx.calls[1].args[8], fx.str("none"));
}

TEST(DoDamageCod1, NoCallbackForAnInactiveClientOrAnEntity) {
    SeatFixture fx;
    // Clearing this one flag on the client record is enough to stop the callback.
    fx.host->clients.records[0].can_be_damaged = false;
    do_damage_cod1(*fx.host, fx.ctx, fx.players[0], std::nullopt, std::nullopt, {0, 0, 0}, 40, 0, "MOD_UNKNOWN");
    do_damage_cod1(*fx.host, fx.ctx, fx.spawn(), std::nullopt, std::nullopt, {0, 0, 0}, 40, 0, "MOD_UNKNOWN");
    EXPECT_TRUE(fx.calls.empty());
    EXPECT_TRUE(fx.notifies.empty());
}

TEST(DoDamageCod1, RidersPassTheOccupantFilterAndVehiclesGetNoCallback) {
    SeatFixture fx;
    const EntityHandle tank = fx.seated_vehicle("tank_seats");
    vehicle::VEH_LinkPlayer(*fx.host, fx.ctx, tank, 0, 1);
    vehicle::VEH_LinkPlayer(*fx.host, fx.ctx, tank, 1, 3);
    // Drops whatever the linking queued, so the single notify expected at the end can only come
    // from the damage.
    fx.notifies.clear();
    // Radius damage to a passenger: a tenth.
    do_damage_cod1(*fx.host, fx.ctx, fx.players[1], std::nullopt, std::nullopt, {100, 0, 3}, 50, 1, "MOD_UNKNOWN");
    ASSERT_EQ(fx.calls.size(), 1u);
    // 50 points with dflags 1 arrive in the callback as 5.
    EXPECT_EQ(fx.calls[0].args[2], Value::integer(5));
    // The tank driver only from the tank itself.
    do_damage_cod1(*fx.host, fx.ctx, fx.players[0], fx.players[2], fx.players[2], {100, 0, 3}, 50, 0, "MOD_UNKNOWN");
    // Still one call, since the hit came from another player and was filtered out.
    EXPECT_EQ(fx.calls.size(), 1u);
    do_damage_cod1(*fx.host, fx.ctx, fx.players[0], tank, tank, {100, 0, 3}, 50, 0, "MOD_UNKNOWN");
    EXPECT_EQ(fx.calls.size(), 2u);
    // The vehicle: its notifies, no callback.
    do_damage_cod1(*fx.host, fx.ctx, tank, std::nullopt, std::nullopt, {100, 0, 3}, 50, 0, "MOD_EXPLOSIVE");
    EXPECT_EQ(fx.calls.size(), 2u);
    // Exactly one notify means "damage" came without a "death".
    ASSERT_EQ(fx.notifies.size(), 1u);
    EXPECT_EQ(fx.atoms.text(fx.notifies[0].event), "damage");
}

}  // namespace
}  // namespace brov::game::combat
