/*
 * Drives the combat builtins by name through a level's builtin table and reads what they left
 * behind: the client's record, the damage records and walks of the combat state, the notifies, the
 * queued script calls and the temp events. No script runs behind most of these tests, so a queued
 * callback just stays in `calls`. The radius damage tests therefore play the VM's part: they take
 * the call out of the list and run `radius_damage_impl` as the host operation behind it would. The
 * tests that need sight lines or bullet traces lend the level a scene of player bodies through its
 * link services. One of them runs a whole level script and compares the lines it prints.
 */
#include "game/builtins/combat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cvars.h"
#include "game/area/area_tree.h"
#include "game/builtins/client.h"
#include "game/builtins/client_testing.h"
#include "game/combat/bullet_trace.h"
#include "game/link_services.h"
#include "game/link_services_testing.h"
#include "game/script/clients.h"
#include "game/script/load_testing.h"
#include "game/script/touch_testing.h"
#include "testing/log_capture.h"
#include "game/turret.h"
#include "game/vehicle/records.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;
using testing::PlayerFixture;

// The fixture's player is slot 0. He starts with 100 health and open to damage, and the health
// sums below count from there, for example 100 - 30 = 70.
struct CombatFixture : PlayerFixture {
    explicit CombatFixture(const RulesProfile& profile = RULES_COD1_1_1)
        : PlayerFixture(profile) {
        record().health = 100;
        record().can_be_damaged = true;
    }

    // Nine arguments of a hit from the world with `damage`, `weapon` and
    // `flags`.
    std::vector<Value> hit(std::int32_t damage, std::string_view weapon = "none", std::int32_t flags = 0) {
        // The order is inflictor, attacker, damage, flags, means of death, weapon, point,
        // direction and hit location. The two undefined values make it a hit from the world. The
        // direction has length 5 on purpose, so that a test can tell a normalised copy, (0, 0.6,
        // 0.8), from the raw one.
        return {Value(), Value(), Value::integer(damage), Value::integer(flags), str("MOD_RIFLE_BULLET"),
                str(weapon), Value::vector({1.0f, 2.0f, 3.0f}), Value::vector({0.0f, 3.0f, 4.0f}), str("head")};
    }
    // Goes through the builtin table and not the C++ function, so the lookup by name and the
    // player as receiver are covered too.
    gsc::VmResult<Value> damage_player(std::vector<Value> args) {
        return level->call_builtin(ctx, atom("finishplayerdamage"), self(), args);
    }
    // Returns void because a gtest ASSERT can only return from a void function. A failure leaves
    // this helper but not the test that called it.
    void set_origin(entity::EntityHandle h, const math::Vec3& o) {
        ASSERT_TRUE(level->set_field(ctx, h.number, h.generation, atom("origin"), Value::vector(o)));
    }
    // A player in slot `slot` linked into the area index at `o`.
    entity::EntityHandle standing_player(std::uint32_t slot, const math::Vec3& o) {
        // Slot 0 already exists as the fixture's player, so only the higher slots get a new
        // client.
        const entity::EntityHandle h = slot == 0 ? player : client(slot);
        level->clients.records[slot].state = 0;
        level->clients.records[slot].in_game = true;
        level->clients.records[slot].health = 100;
        level->clients.records[slot].can_be_damaged = true;
        // The position is kept in three places that have to agree: the client's record, the
        // entity's "origin" field and the box in the area index. Move a player by hand and all
        // three need the change.
        level->clients.records[slot].origin = o;
        set_origin(h, o);
        link_player_box(*level, slot, o, {-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, 70.0f}, 0x2000000u, false);
        return h;
    }
    // A damageable entity linked as a small box at `o`.
    entity::EntityHandle damageable_entity(const math::Vec3& o) {
        const entity::EntityHandle h = *level->table().spawn_entity(ctx);
        set_origin(h, o);
        // Far more health than the blasts of these tests deal (100 at most), so the entity is hurt
        // but not used up. It is an EXPECT because this helper returns a value.
        EXPECT_TRUE(level->set_field(ctx, h.number, h.generation, atom("health"), Value::integer(1000)));
        // The set holds packed handles, not bare entity numbers, so the handle of this very spawn
        // has to go in.
        level->combat.damageable.insert(h.packed());
        area::AreaLinkParams params;
        // The box is 16 wide and 16 high and stands on `o`: for (0, -10, 0) it spans (-8, -18, 0)
        // to (8, -2, 16).
        params.absmin = {o[0] - 8.0f, o[1] - 8.0f, o[2]};
        params.absmax = {o[0] + 8.0f, o[1] + 8.0f, o[2] + 16.0f};
        params.contents = 1;
        area::area_link_entity(level->geometry.area_tree, h.number, params);
        return h;
    }
    // The names in the order the notifies were raised, without their receivers; a test that cares
    // who was notified reads `notifies` itself.
    std::vector<std::string> notify_names() {
        std::vector<std::string> out;
        for (const auto& n : notifies) out.push_back(atoms.text(n.event));
        return out;
    }
    std::string call_name(const gsc::vm::CallRow& c) { return atoms.text(c.func.name); }
};

TEST(FinishPlayerDamage, TakesExactlyNineArguments) {
    // One argument too few and one too many. Growing the list to ten appends a default value, so
    // even an undefined extra argument counts.
    for (std::size_t count : {8u, 10u}) {
        SCOPED_TRACE(count);
        CombatFixture f;
        std::vector<Value> args = f.hit(10);
        args.resize(count);
        const gsc::VmResult<Value> r = f.damage_player(args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "finishPlayerDamage takes nine arguments");
    }
}

TEST(FinishPlayerDamage, RefusesADamageThatIsNoNumber) {
    CombatFixture f;
    std::vector<Value> args = f.hit(10);
    // Index 2 is the damage. The count is right here, so the error comes from the conversion and
    // not from the argument check.
    args[2] = f.str("ten");
    const gsc::VmResult<Value> r = f.damage_player(args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "expected a number");
}

TEST(FinishPlayerDamage, ZeroDamageDoesNothing) {
    CombatFixture f;
    ASSERT_TRUE(f.damage_player(f.hit(0)));
    EXPECT_EQ(f.record().health, 100);
    // A hit of 0 leaves no record at all, unlike a suicide, which leaves one whose damage is 0.
    EXPECT_TRUE(damage::combat_state(*f.level).damage_records.empty());
    EXPECT_TRUE(f.notifies.empty());
    EXPECT_TRUE(f.calls.empty());
}

TEST(FinishPlayerDamage, AHitKeepsARecordForTheFrame) {
    CombatFixture f;
    // Flag 4 is `NO_KNOCKBACK_FLAG`, hence the record's false `knockback` below. The health
    // changes within the call, while the hit itself waits as a record.
    ASSERT_TRUE(f.damage_player(f.hit(30, "none", 4)));
    EXPECT_EQ(f.record().health, 70);
    EXPECT_FALSE(f.record().dead);
    ASSERT_EQ(damage::combat_state(*f.level).damage_records.size(), 1u);
    const damage::DamageRecord& r = damage::combat_state(*f.level).damage_records[0];
    EXPECT_EQ(r.victim, 0u);
    EXPECT_FALSE(r.attacker_is_player);
    EXPECT_EQ(r.damage, 30);
    EXPECT_EQ(r.point, (math::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(r.direction, (math::Vec3{0.0f, 0.6f, 0.8f}));
    EXPECT_FALSE(r.knockback);
    EXPECT_FALSE(r.killed);
    // A hit the player survives queues no callback; only a death calls back into the script from
    // here.
    EXPECT_TRUE(f.calls.empty());
}

TEST(FinishPlayerDamage, AnOverkillStoresTheFloorAndKillsOnce) {
    CombatFixture f;
    f.record().health = 50;
    // 50 - 1049 is exactly -999, the floor, so this hit alone would not show a clamp. The second
    // hit of 10 does: it would lead to -1009, yet the health stays at -999.
    ASSERT_TRUE(f.damage_player(f.hit(1049)));
    EXPECT_EQ(f.record().health, -999);
    EXPECT_TRUE(f.record().dead);
    EXPECT_EQ(f.notify_names(), (std::vector<std::string>{"death"}));
    ASSERT_EQ(f.calls.size(), 1u);
    EXPECT_EQ(f.call_name(f.calls[0]), "CodeCallback_PlayerKilled");
    EXPECT_EQ(f.atoms.text(f.calls[0].func.file), "maps/mp/gametypes/_callbacksetup");
    EXPECT_EQ(f.calls[0].args.size(), 7u);
    // Host operation 0 and not `HOST_OP_RADIUS_DAMAGE`: the end of a kill callback must not resume
    // a walk.
    EXPECT_EQ(f.calls[0].host_op, 0u);
    // The callback gets the full damage of the hit, not the 50 points of health that were left.
    EXPECT_EQ(f.calls[0].args[2].as_int(), 1049);
    EXPECT_EQ(f.text_of(f.calls[0].args[3]), "MOD_RIFLE_BULLET");
    EXPECT_EQ(f.text_of(f.calls[0].args[6]), "head");

    // A hit on a dead player is still recorded for the frame, but without the `killed` mark, a
    // second "death" or a second callback.
    ASSERT_TRUE(f.damage_player(f.hit(10)));
    EXPECT_EQ(f.record().health, -999);
    ASSERT_EQ(damage::combat_state(*f.level).damage_records.size(), 2u);
    EXPECT_TRUE(damage::combat_state(*f.level).damage_records[0].killed);
    EXPECT_FALSE(damage::combat_state(*f.level).damage_records[1].killed);
    EXPECT_EQ(f.calls.size(), 1u);
    EXPECT_EQ(f.notifies.size(), 1u);
}

// The kill callback names the weapon of the turret the killer uses; a
// killer on foot keeps the weapon the hit named.
TEST(FinishPlayerDamage, AKillFromATurretNamesTheTurretsWeapon) {
    // The turret's record names the shooter as its user in both rounds, so the client's
    // `turret_use` alone decides which weapon the callback names.
    for (const bool on_turret : {true, false}) {
        SCOPED_TRACE(on_turret);
        CombatFixture f;
        f.record().health = 5;
        const entity::EntityHandle shooter = f.standing_player(1, {100.0f, 0.0f, 0.0f});
        f.level->clients.records[1].turret_use = on_turret;
        TurretRecord turret;
        turret.user = shooter.number;
        turret.weapon_name = "mg42_bipod_stand_mp";
        // The record is entered by hand under a made-up handle; no entity is spawned for it, and
        // the kill finds the turret's weapon all the same.
        f.level->linking.turrets.emplace(entity::EntityHandle{40, 1}, turret);
        std::vector<Value> args = f.hit(10, "rifle_mp");
        // Index 1 is the attacker. The victim has 5 health left, so the hit of 10 kills and the
        // callback is queued.
        args[1] = Value::entity(shooter.ent_id());
        ASSERT_TRUE(f.damage_player(args));
        ASSERT_EQ(f.calls.size(), 1u);
        EXPECT_EQ(f.call_name(f.calls[0]), "CodeCallback_PlayerKilled");
        EXPECT_EQ(f.text_of(f.calls[0].args[4]), on_turret ? "mg42_bipod_stand_mp" : "rifle_mp");
        EXPECT_EQ(f.calls[0].args[1].as_entity().number, shooter.number);
    }
}

TEST(FinishPlayerDamage, ABulletWeaponLeavesTwoImpactEvents) {
    CombatFixture f;
    auto weapons = std::make_shared<weapon::LevelWeapons>(*f.level->assets.weapons);
    // The impact events depend on the weapon's type, so the rifle is made a bullet weapon by hand
    // before the hit names it.
    weapons->slots[testing::RIFLE]->weaponType = "bullet";
    f.level->assets.weapons = weapons;
    ASSERT_TRUE(f.damage_player(f.hit(10, "rifle_mp")));
    ASSERT_EQ(f.level->temp_events.entities.size(), 2u);
    // The order matters: the surface impact (173) comes first and the body impact (175) second.
    // The second names the victim, client 0, and the first gives 1022 as the other entity, since
    // the undefined attacker counts as the world.
    EXPECT_EQ(f.level->temp_events.entities[0].event.event, 173);
    EXPECT_EQ(f.level->temp_events.entities[1].event.event, 175);
    EXPECT_EQ(f.level->temp_events.entities[1].event.clientNum, 0);
    EXPECT_EQ(f.level->temp_events.entities[0].event.otherEntityNum, 1022);

    // The same damage with a weapon that was not changed leaves no event, so the pair comes from
    // the weapon's type and not from being hit.
    CombatFixture plain;
    ASSERT_TRUE(plain.damage_player(plain.hit(10, "bar_mp")));
    EXPECT_TRUE(plain.level->temp_events.entities.empty());
}

TEST(DropHeldGrenade, ADeathDropsTheCookingGrenadeWithTheRestOfItsFuse) {
    struct Case {
        std::int32_t fuse;
        std::int32_t explodes_after;
    };
    // `explodes_after` counts from the level time of 1000. A fuse of 300 goes on where it stood
    // and ends at 1300; the negative fuse of -5 is not carried over but gives 2500, so 3500.
    for (const Case c : {Case{300, 300}, Case{-5, 2500}}) {
        SCOPED_TRACE(c.fuse);
        CombatFixture f;
        f.level->level_clock.time = 1000;
        f.set_origin(f.player, {10.0f, 20.0f, 30.0f});
        f.record().weapon = testing::GRENADE;
        f.record().grenade_timer = c.fuse;
        // The hit of 10 has to kill, because the grenade is dropped by the death and not by the
        // hit.
        f.record().health = 5;
        ASSERT_TRUE(f.damage_player(f.hit(10)));
        // The fuse is taken from the client together with the drop. As 0 means no live grenade, a
        // second drop would find nothing in his hand.
        EXPECT_EQ(f.record().grenade_timer, 0);
        ASSERT_EQ(f.level->combat.missiles.size(), 1u);
        EXPECT_EQ(f.level->combat.missiles[0].explode_time, 1000 + c.explodes_after);
    }
}

TEST(Suicide, KillsALivePlayerAndLeavesADeadOneAlone) {
    CombatFixture f;
    ASSERT_TRUE(f.on_player("suicide", {}));
    EXPECT_TRUE(f.record().dead);
    EXPECT_EQ(f.notify_names(), (std::vector<std::string>{"death"}));
    ASSERT_EQ(f.calls.size(), 1u);
    EXPECT_EQ(f.call_name(f.calls[0]), "CodeCallback_PlayerKilled");
    // The callback is told 100000 damage while the record kept for the frame says 0: the two are
    // set apart from each other, so do not derive one from the other.
    EXPECT_EQ(f.calls[0].args[2].as_int(), 100000);
    ASSERT_EQ(damage::combat_state(*f.level).damage_records.size(), 1u);
    EXPECT_TRUE(damage::combat_state(*f.level).damage_records[0].killed);
    EXPECT_EQ(damage::combat_state(*f.level).damage_records[0].damage, 0);

    // Suicide tests the dead flag first. A second call succeeds but adds no callback, no notify
    // and no record.
    ASSERT_TRUE(f.on_player("suicide", {}));
    EXPECT_EQ(f.calls.size(), 1u);
    EXPECT_EQ(f.notifies.size(), 1u);
    EXPECT_EQ(damage::combat_state(*f.level).damage_records.size(), 1u);
}

TEST(Obituary, UnitedOffensiveSendsNothingWithoutTheSwitch) {
    CombatFixture f(RULES_UO);
    const std::vector<Value> args{Value::entity(f.player.ent_id()), Value(), f.str("rifle_mp"),
                                  f.str("MOD_RIFLE_BULLET")};
    // The call itself succeeds without `sv_obituary`; only the event is held back. The same level
    // sends it once the cvar is set, so the switch is read at the call and not fixed when the
    // level starts.
    ASSERT_TRUE(f.level->call_builtin(f.ctx, f.atom("obituary"), gsc::Receiver::none(), args));
    EXPECT_TRUE(f.level->temp_events.entities.empty());
    engine::set_cvar(f.level->cvars(), "sv_obituary", "1");
    ASSERT_TRUE(f.level->call_builtin(f.ctx, f.atom("obituary"), gsc::Receiver::none(), args));
    ASSERT_EQ(f.level->temp_events.entities.size(), 1u);
    EXPECT_EQ(f.level->temp_events.entities[0].event.event, 201);
    EXPECT_EQ(f.level->temp_events.entities[0].event.eventParm, 1);
    // An undefined attacker is sent as entity 1022, the world.
    EXPECT_EQ(f.level->temp_events.entities[0].event.attackerEntityNum, 1022);
}

TEST(Obituary, NeedsAVictimAndTwoTexts) {
    CombatFixture f;
    // Four arguments are given, so it is the undefined victim that is refused. The attacker may be
    // undefined, as the test above shows.
    EXPECT_EQ(f.error_of("obituary", {Value(), Value(), f.str("a"), f.str("b")}),
              "obituary takes a victim, an attacker, a weapon name and a means of death");
}

TEST(SetPlayerIgnoreRadiusDamage, CoercesItsFlag) {
    CombatFixture f;
    // An integer passes as a boolean, a string does not. A missing argument has its own message,
    // so the count is checked before the cast.
    EXPECT_EQ(f.error_of("setplayerignoreradiusdamage", {f.str("x")}), "cannot cast a string to bool");
    EXPECT_EQ(f.error_of("setplayerignoreradiusdamage", {}), "setPlayerIgnoreRadiusDamage takes a boolean");
    ASSERT_TRUE(f.call("setplayerignoreradiusdamage", {Value::integer(1)}));
    EXPECT_TRUE(damage::combat_state(*f.level).ignore_radius_damage);
}

TEST(RadiusDamageRequest, ARangeBelowOneCountsAsOne) {
    // The limit is applied while the request is built, so later steps see a range of at least 1. A
    // negative range is not mirrored: -5 becomes 1, not 5.
    for (const float range : {0.0f, -5.0f, 0.5f}) {
        SCOPED_TRACE(range);
        EXPECT_EQ(damage::radius_damage_request({0, 0, 0}, range, 10, 1, "none", "MOD_EXPLOSIVE").range, 1.0f);
    }
    EXPECT_EQ(damage::radius_damage_request({0, 0, 0}, 7.5f, 10, 1, "none", "MOD_EXPLOSIVE").range, 7.5f);
}

TEST(RadiusDamagePlayer, FallsOffToNothingAtTheRange) {
    const damage::RadiusDamageRequest request =
        damage::radius_damage_request({0, 0, 0}, 100.0f, 80.0f, 20.0f, "none", "MOD_EXPLOSIVE");
    // The range itself is already outside. The falloff would still give the minimum of 20 there,
    // but a player at exactly 100 gets no damage at all.
    EXPECT_FALSE(damage::radius_damage_player(request, {0, {100.0f, 0, 0}, {100.0f, 0, 0}}, nullptr));
    const auto at_centre = damage::radius_damage_player(request, {0, {0, 0, 0}, {0, 0, 0}}, nullptr);
    ASSERT_TRUE(at_centre);
    EXPECT_EQ(at_centre->damage, 80);
    // A player at the centre has no offset to take a direction from; what remains is the upward
    // lift of 24, so the direction is not a zero vector.
    EXPECT_EQ(at_centre->direction, (math::Vec3{0.0f, 0.0f, 24.0f}));
    const auto half_way = damage::radius_damage_player(request, {0, {50.0f, 0, 0}, {50.0f, 0, 0}}, nullptr);
    ASSERT_TRUE(half_way);
    // The damage falls in a straight line from maximum to minimum: at half the range, 20 + (80 -
    // 20) * 0.5 = 50.
    EXPECT_EQ(half_way->damage, 50);
}

TEST(RadiusDamage, RefusesBadArguments) {
    CombatFixture f;
    EXPECT_EQ(f.error_of("radiusdamage", {Value::integer(1), Value::integer(1), Value::integer(1), Value::integer(1)}),
              "radiusDamage takes an origin, a range, a max damage and a min damage");
    EXPECT_EQ(f.error_of("radiusdamage", {Value::vector({0, 0, 0}), f.str("x"), Value::integer(1), Value::integer(1)}),
              "expected a number");
    // Bad arguments are refused before a walk is pushed. A walk left behind would be the newest
    // one, and the next resume would go on with it.
    EXPECT_TRUE(damage::combat_state(*f.level).walks.empty());
}

TEST(RadiusDamage, OnePlayerPerTurnWithTheEntitiesBetweenDamagedOnTheWay) {
    CombatFixture f;
    const entity::EntityHandle a = f.standing_player(0, {10.0f, 0, 0});
    const entity::EntityHandle b = f.standing_player(1, {-10.0f, 0, 0});
    const entity::EntityHandle c = f.standing_player(2, {0, 10.0f, 0});
    const entity::EntityHandle box = f.damageable_entity({0, -10.0f, 0});
    // Only the origin, range, maximum and minimum are given, so inflictor, means of death and
    // weapon fall back to the defaults checked in the loop.
    ASSERT_TRUE(f.call("radiusdamage", {Value::vector({0, 0, 0}), Value::integer(200), Value::integer(100),
                                         Value::integer(10)}));
    std::vector<std::uint32_t> order;
    int turns = 0;
    while (!f.calls.empty()) {
        // The limit of ten turns ends the test if the walk stopped making progress; three players
        // need three.
        ASSERT_LT(++turns, 10);
        // One call per turn is the rule of the walk: it must not queue the next player before the
        // callback of this one has run, since that script may change the health or the skip the
        // walk sees next.
        ASSERT_EQ(f.calls.size(), 1u);
        // A copy, because the list is cleared before the row is read. It has to be cleared before
        // the resume, or the next turn would see two calls.
        const gsc::vm::CallRow call = f.calls[0];
        f.calls.clear();
        EXPECT_EQ(f.call_name(call), "CodeCallback_PlayerDamage");
        EXPECT_EQ(call.host_op, HOST_OP_RADIUS_DAMAGE);
        ASSERT_EQ(call.args.size(), 9u);
        EXPECT_EQ(call.args[0].kind(), gsc::ValueKind::Undefined);
        // The arguments stand in the same order as in `hit`, so index 3 is the damage flags and
        // index 8 the hit location.
        EXPECT_EQ(call.args[3].as_int(), 1);
        EXPECT_EQ(f.text_of(call.args[4]), "MOD_EXPLOSIVE");
        EXPECT_EQ(f.text_of(call.args[5]), "none");
        EXPECT_EQ(f.text_of(call.args[8]), "none");
        order.push_back(call.receiver.word0);
        // Stands for the host operation that runs once the callback has ended. Without it the walk
        // would stay on the stack with the other players unhurt.
        radius_damage_impl(*f.level, f.ctx);
    }
    std::vector<std::uint32_t> players;
    for (const std::uint32_t n : order) {
        if (n == a.number || n == b.number || n == c.number) players.push_back(n);
    }
    EXPECT_EQ(players.size(), 3u);
    EXPECT_TRUE(damage::combat_state(*f.level).walks.empty());
    // An entity that is no player gets no callback and costs no turn; its "damage" notify is the
    // trace that the walk hurt it on the way.
    bool box_hurt = false;
    for (const auto& n : f.notifies) {
        if (n.receiver.word0 == box.number && f.atoms.text(n.event) == "damage") box_hurt = true;
    }
    EXPECT_TRUE(box_hurt);
}

TEST(RadiusDamage, TheIgnoreFlagSkipsPlayersAndTheWalkEndClearsTheSkip) {
    CombatFixture f;
    f.standing_player(0, {10.0f, 0, 0});
    const entity::EntityHandle box = f.damageable_entity({0, -10.0f, 0});
    ASSERT_TRUE(f.call("setplayerignoreradiusdamage", {Value::integer(1)}));
    ASSERT_TRUE(f.call("radiusdamage", {Value::vector({0, 0, 0}), Value::integer(200), Value::integer(100),
                                         Value::integer(10)}));
    // With players skipped nothing stops the walk, so it runs to its end inside the builtin call
    // and needs no resume.
    EXPECT_TRUE(f.calls.empty());
    ASSERT_EQ(f.notifies.size(), 1u);
    EXPECT_EQ(f.notifies[0].receiver.word0, box.number);
    // The skip has to go with the walk, or the next blast would pass over the players too.
    EXPECT_FALSE(damage::combat_state(*f.level).skip_players);
    EXPECT_TRUE(damage::combat_state(*f.level).walks.empty());
}

TEST(RadiusDamage, VehicleOccupantsTakeTheirShare) {
    // At distance 0 with a clear view the blast deals its maximum, 37.
    struct Case {
        vehicle::VehicleType type;
        std::uint32_t seat;
        std::int32_t damage;
    };
    // The expected values fit a fifth of 37 (7.4) for the artillery and a tenth (3.7) for the
    // other two, cut down to 7 and 3. Rounding would make the latter 4, which is why 37 tells the
    // two apart.
    for (const Case& c : {Case{vehicle::VehicleType::Artillery, 3, 7}, Case{vehicle::VehicleType::FourWheel, 3, 3},
                          Case{vehicle::VehicleType::Tank, 1, 3}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        CombatFixture f(RULES_UO);
        const entity::EntityHandle p = f.standing_player(0, {0, 0, 0});
        auto info = std::make_shared<vehicle::VehicleInfo>();
        info->type = static_cast<std::uint32_t>(c.type);
        f.level->vehicles.infos = {info};
        const entity::EntityHandle v = *f.level->table().spawn_entity(f.ctx);
        // The player gets his share just by his number standing in a seat; he is linked at the
        // blast like a player on foot.
        f.level->vehicles.vehicles[v].seats[c.seat] = p.number;
        // Maximum and minimum are equal, so the falloff has no part in the result.
        ASSERT_TRUE(f.call("radiusdamage", {Value::vector({0, 0, 0}), Value::integer(100), Value::integer(37),
                                             Value::integer(37)}));
        ASSERT_EQ(f.calls.size(), 1u);
        EXPECT_EQ(f.calls[0].args[2].as_int(), c.damage);
    }
}

TEST(RadiusDamage, ATankDriverIsSparedUnlessTheTankIsTheInflictor) {
    CombatFixture f(RULES_UO);
    const entity::EntityHandle p = f.standing_player(0, {0, 0, 0});
    auto info = std::make_shared<vehicle::VehicleInfo>();
    info->type = static_cast<std::uint32_t>(vehicle::VehicleType::Tank);
    f.level->vehicles.infos = {info};
    const entity::EntityHandle tank = *f.level->table().spawn_entity(f.ctx);
    const entity::EntityHandle other = *f.level->table().spawn_entity(f.ctx);
    f.level->vehicles.vehicles[tank].seats[1] = p.number;
    // The fifth argument is the attacker and the sixth the inflictor; only the latter differs
    // between the two blasts. The calls are cleared first so that each count belongs to one blast.
    auto blast = [&](entity::EntityHandle inflictor) {
        f.calls.clear();
        EXPECT_TRUE(f.call("radiusdamage", {Value::vector({0, 0, 0}), Value::integer(100), Value::integer(37),
                                             Value::integer(37), Value::entity(other.ent_id()),
                                             Value::entity(inflictor.ent_id())}));
        return f.calls.size();
    };
    // The driver is spared when another entity is named as the inflictor. The case above, a tank
    // with no inflictor given, still deals him his share.
    EXPECT_EQ(blast(other), 0u);
    EXPECT_EQ(blast(tank), 1u);
}

TEST(RadiusDamage, ClassicGamesIgnoreTheAttackerAndInflictor) {
    CombatFixture f;
    f.standing_player(0, {10.0f, 0, 0});
    const entity::EntityHandle other = *f.level->table().spawn_entity(f.ctx);
    ASSERT_TRUE(f.call("radiusdamage", {Value::vector({0, 0, 0}), Value::integer(200), Value::integer(100),
                                         Value::integer(10), Value::entity(other.ent_id()),
                                         Value::entity(other.ent_id())}));
    ASSERT_EQ(f.calls.size(), 1u);
    // The two extra arguments are accepted but not used: the callback gets an undefined inflictor
    // and the world as attacker, as if only four had been given.
    EXPECT_EQ(f.calls[0].args[0].kind(), gsc::ValueKind::Undefined);
    ASSERT_EQ(f.calls[0].args[1].kind(), gsc::ValueKind::Entity);
    EXPECT_EQ(f.calls[0].args[1].as_entity().number, world::ENTITY_NUM_WORLD);
}

TEST(RadiusDamage, ANestedWalkRunsToItsEndBeforeTheOuterResumes) {
    CombatFixture f;
    f.standing_player(0, {10.0f, 0, 0});
    f.standing_player(1, {-10.0f, 0, 0});
    ASSERT_TRUE(f.call("radiusdamage", {Value::vector({0, 0, 0}), Value::integer(200), Value::integer(100),
                                         Value::integer(10)}));
    ASSERT_EQ(f.calls.size(), 1u);
    // Taking the call out stands for the VM starting the first player's callback. The outer walk
    // has stopped at that player and waits on the stack.
    f.calls.clear();
    // The first callback starts a second blast far from the players.
    ASSERT_TRUE(f.call("radiusdamage", {Value::vector({0, 0, 0}), Value::integer(200), Value::integer(100),
                                         Value::integer(10)}));
    // The inner walk lies on top, and a resume goes on with the newest, so the inner one is served
    // first.
    EXPECT_EQ(damage::combat_state(*f.level).walks.size(), 2u);
    int turns = 0;
    while (!f.calls.empty()) {
        ASSERT_LT(++turns, 10);
        f.calls.clear();
        radius_damage_impl(*f.level, f.ctx);
    }
    // The inner walk's two players; its end does not resume the outer walk.
    EXPECT_EQ(turns, 2);
    // The resume that ends the inner walk must stop there. The outer walk has its own host
    // operation waiting behind the first callback; going on with it now would reach its second
    // player too early.
    ASSERT_EQ(damage::combat_state(*f.level).walks.size(), 1u);
    // The first callback ends: the outer walk reaches its second player.
    radius_damage_impl(*f.level, f.ctx);
    EXPECT_EQ(f.calls.size(), 1u);
    f.calls.clear();
    // Finding no further player, this last resume removes the outer walk.
    radius_damage_impl(*f.level, f.ctx);
    EXPECT_TRUE(f.calls.empty());
    EXPECT_TRUE(damage::combat_state(*f.level).walks.empty());
}

}  // namespace
}  // namespace brov::game::builtins

namespace brov::game::builtins {
namespace {

// A host that lends the bullet trace a scene: the player bodies it is
// given, hit as their boxes (no pose context).
class SceneLender final : public game::testing::LinkServicesTesting, public combat::BulletSceneSource {
  public:
    // The scene is a local, so the reference handed to `trace` is good only during the callback.
    void with_bullet_scene(host::GameHost& host,
                           const std::function<void(const combat::BulletTraceScene&)>& trace) override {
        combat::BulletTraceScene scene;
        scene.table = &host.table();
        scene.bodies = bodies;
        trace(scene);
        ++scenes;
    }
    std::vector<host::HitBody> bodies;
    // Counts the scenes lent, which tells a builtin that asked for the bodies from one that did
    // without them.
    int scenes = 0;
};

// Empty stubs of the callbacks the game calls by name. The gametype's main calls `SetupCallbacks`;
// the rest do nothing, so the printed lines come from the traces alone.
constexpr std::string_view TRACE_CALLBACKS = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect() {}
CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) {}
CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j) {}
)";

// The traces of a level script in the box room (its wall 256 ahead along
// +x), with bob's body standing 100 ahead: a line of no length, the wall,
// the body only when characters are asked for and not passed, and an
// entity number for an entity hit only.
constexpr std::string_view TRACE_DM = R"(main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
    level thread traces();
}

traces()
{
    wait 0.05;
    show("same", bullettrace((0, 0, 40), (0, 0, 40), 0, undefined));
    show("air", bullettrace((0, 0, 40), (0, 50, 40), 0, undefined));
    show("wall", bullettrace((0, 0, 40), (400, 0, 40), 0, undefined));
    body = bullettrace((0, 0, 40), (400, 0, 40), 1, undefined);
    show("body", body);
    show("passed", bullettrace((0, 0, 40), (400, 0, 40), 1, body["entity"]));
}

show(what, t)
{
    e = "undefined";
    if (isdefined(t["entity"]))
        e = t["entity"] getentitynumber();
    println(what, " ", t["fraction"], " ", t["position"], " ", t["normal"], " ", t["surfacetype"], " ", e);
}
)";

TEST(BulletTrace, ThroughTheVmInARoomWithABody) {
    script::testing::SteppedLevel s;
    s.f.scripts["maps/mp/t1.gsc"] = "main() {}\n";
    s.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(TRACE_CALLBACKS);
    s.f.scripts["maps/mp/gametypes/dm.gsc"] = std::string(TRACE_DM);
    brov::testing::LogCapture log("bullettrace_room.log");
    s.load();
    ASSERT_TRUE(s.level);
    level::LevelState& state = *s.level->state;
    const std::shared_ptr<level::LevelWorld> room = script::testing::level_world_of(tools::scene_box_room());
    ASSERT_TRUE(room);
    // The level gets a plain pointer into the room, so `room` has to stay alive while frames run.
    state.geometry.collision_world = &room->collision;
    // Bob has to be connected first: the body below names its owner by entity number and current
    // generation, and the script reads the hit entity back as number 1.
    script::queue_client_event(*s.level, level::ClientEvent{level::ClientEventKind::Connect, 1, "bob"});
    script::run_client_events(*s.level);
    SceneLender lender;
    host::HitBody bob;
    bob.owner = entity::EntityHandle{1, state.table().generation(1)};
    bob.origin = {100.0f, 0.0f, 0.0f};
    bob.mins = {-15.0f, -15.0f, 0.0f};
    bob.maxs = {15.0f, 15.0f, 70.0f};
    lender.bodies = {bob};
    state.link_services = &lender;
    std::size_t seen = 0;
    (void)script::testing::script_lines_since(log.text(), seen);
    // The wait ends in the second frame.
    s.frame(50);
    s.frame(50);
    // The lender is a local that is destroyed before the level, so the default services go back in
    // before it ends.
    state.link_services = &default_link_services();
    // The wall stands at 256, so the trace ends at 255.875, and 255.875 / 400 gives 0.639687.
    // Bob's box begins at 100 - 15 = 85, and 85 / 400 = 0.2125, with no gap kept before a body. A
    // line that hits nothing has fraction 1 and its own direction as the normal, and only the body
    // sets an entity.
    const std::vector<std::string> lines = script::testing::script_lines_since(log.text(), seen);
    // The world trace stops 0.125 short of the wall; a body hit's normal
    // points back along the line.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "same 1 (0.00, 0.00, 40.00) (0.00, 0.00, 0.00) none undefined",
                         "air 1 (0.00, 50.00, 40.00) (0.00, 1.00, 0.00) none undefined",
                         "wall 0.639687 (255.87, 0.00, 40.00) (-1.00, 0.00, 0.00) default undefined",
                         "body 0.2125 (85.00, 0.00, 40.00) (-1.00, 0.00, 0.00) default 1",
                         "passed 0.639687 (255.87, 0.00, 40.00) (-1.00, 0.00, 0.00) default undefined",
                     }))
        << log.text();
    // Each of the five traces borrows a scene, even the one of no length and those that leave the
    // characters out.
    EXPECT_EQ(lender.scenes, 5);
}

TEST(BulletTrace, ArgumentsAndAHostWithoutAScene) {
    CombatFixture f;
    // A valid call, so the error below comes from the missing scene and not from the arguments.
    const std::vector<Value> line{Value::vector({0, 0, 0}), Value::vector({10, 0, 0}), Value::integer(0), Value()};
    // Without a scene the builtin stands absent.
    const gsc::VmResult<Value> absent = f.level->call_builtin(f.ctx, f.atom("bullettrace"), gsc::Receiver::none(), line);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().kind(), gsc::VmErrorKind::MissingBuiltin);

    SceneLender lender;
    f.level->link_services = &lender;
    EXPECT_EQ(f.error_of("bullettrace", {Value::vector({0, 0, 0}), Value::vector({1, 0, 0}), Value::integer(0)}),
              "bulletTrace takes a start, an end, hitCharacters and ignoreEnt");
    // A wrong type for the start or end gives the same message as a wrong count, while a bad
    // `hitCharacters` below reports its own cast error.
    EXPECT_EQ(f.error_of("bullettrace", {Value::vector({0, 0, 0}), Value::integer(1), Value::integer(0), Value()}),
              "bulletTrace takes a start, an end, hitCharacters and ignoreEnt");
    EXPECT_EQ(f.error_of("bullettrace", {Value::vector({0, 0, 0}), Value::vector({1, 0, 0}), f.str("x"), Value()}),
              "cannot cast a string to bool");
    // No world: nothing is hit.
    const gsc::VmResult<Value> r = f.level->call_builtin(f.ctx, f.atom("bullettrace"), gsc::Receiver::none(), line);
    ASSERT_TRUE(r);
    // A trace that hits nothing still returns the array, so a script can read its keys without a
    // check first.
    ASSERT_EQ(r->kind(), gsc::ValueKind::Array);
    EXPECT_EQ(f.ctx.array_get(r->as_array(), gsc::ArrayKey::str_key(f.atom("surfacetype"))).as_atom(),
              f.atom("none"));
    EXPECT_EQ(f.ctx.array_get(r->as_array(), gsc::ArrayKey::str_key(f.atom("entity"))).kind(),
              gsc::ValueKind::Undefined);
    f.level->link_services = &default_link_services();
}

}  // namespace
}  // namespace brov::game::builtins

namespace brov::game::builtins {
namespace {

// A player standing between a blast in the box room and a damageable box
// 100 ahead hides the box where the game poses bodies for the sight lines;
// on United Offensive the blast sees through him.
TEST(RadiusDamage, APlayerBetweenTheBlastAndATargetHidesItExceptOnUnitedOffensive) {
    const std::shared_ptr<level::LevelWorld> room = script::testing::level_world_of(tools::scene_box_room());
    ASSERT_TRUE(room);
    for (const RulesProfile* profile : {&RULES_COD1_1_5, &RULES_UO}) {
        SceneLender lender;
        CombatFixture f(*profile);
        f.level->geometry.collision_world = &room->collision;
        // The box spans x from 92 to 108. Bob covers 35 to 65 and stands 70 high, so the sight
        // lines from (0, 0, 30) to the box have to pass through him.
        const entity::EntityHandle box = f.damageable_entity({100.0f, 0.0f, 8.0f});
        host::HitBody bob;
        bob.owner = f.client(1);
        bob.origin = {50.0f, 0.0f, 0.0f};
        bob.mins = {-15.0f, -15.0f, 0.0f};
        bob.maxs = {15.0f, 15.0f, 70.0f};
        // Bob is handed over as a body only and not set up with `standing_player`; he is there to
        // block the view, not as a target of the blast.
        lender.bodies = {bob};
        f.level->link_services = &lender;
        ASSERT_TRUE(f.call("radiusdamage", {Value::vector({0.0f, 0.0f, 30.0f}), Value::integer(200),
                                             Value::integer(100), Value::integer(10)}));
        f.level->link_services = &default_link_services();
        bool box_hurt = false;
        for (const auto& n : f.notifies) {
            if (n.receiver.word0 == box.number && f.atoms.text(n.event) == "damage") box_hurt = true;
        }
        const bool uo = profile == &RULES_UO;
        EXPECT_EQ(box_hurt, uo) << (uo ? "UO" : "CoD 1.5");
        // One scene serves the whole blast where bodies block, and on United Offensive none is
        // asked for.
        EXPECT_EQ(lender.scenes, uo ? 0 : 1);
    }
}

// A player target's own body never hides him from a blast; another player
// standing in the way does.
TEST(RadiusDamage, APlayerIsHiddenByAnotherPlayersBodyButNotByHisOwn) {
    const std::shared_ptr<level::LevelWorld> room = script::testing::level_world_of(tools::scene_box_room());
    ASSERT_TRUE(room);
    for (const bool crowded : {false, true}) {
        SceneLender lender;
        CombatFixture f(RULES_COD1_1_5);
        f.level->geometry.collision_world = &room->collision;
        const entity::EntityHandle target = f.standing_player(1, {100.0f, 0.0f, 0.0f});
        host::HitBody own;
        own.owner = target;
        own.origin = {100.0f, 0.0f, 0.0f};
        own.mins = {-15.0f, -15.0f, 0.0f};
        own.maxs = {15.0f, 15.0f, 70.0f};
        // The target's box starts at x = 85, in front of his origin at 100. If his own body were
        // not passed over, it would stop the sight lines and he would take no damage even when
        // alone.
        lender.bodies = {own};
        if (crowded) {
            host::HitBody bob = own;
            bob.owner = f.client(2);
            // Halfway between the blast and the target. The copy keeps the size of `own`, so bob's
            // box covers the view from 35 to 65.
            bob.origin = {50.0f, 0.0f, 0.0f};
            lender.bodies.push_back(bob);
        }
        f.level->link_services = &lender;
        ASSERT_TRUE(f.call("radiusdamage", {Value::vector({0.0f, 0.0f, 30.0f}), Value::integer(200),
                                             Value::integer(100), Value::integer(10)}));
        f.level->link_services = &default_link_services();
        // The callback stands for the damage here: one call when the target is seen, none when bob
        // hides him.
        EXPECT_EQ(f.calls.size(), crowded ? 0u : 1u) << (crowded ? "crowded" : "alone");
    }
}

}  // namespace
}  // namespace brov::game::builtins
