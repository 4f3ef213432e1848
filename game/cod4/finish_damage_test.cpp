/*
 * Runs the damage builtin by name on a small two-client level and checks what it leaves behind:
 * health, queued notifies and script calls, damage effects, temp events and velocities. The
 * fixture supplies a valid ten-argument hit, and the tests alter single arguments or pieces of
 * state around it. Cases build a fresh fixture where leftovers could blur the result; the
 * last-stand case deliberately reuses one across several hits and moves the clock by hand. The
 * weapon lookup is tested directly on a table of its own.
 */
#include "game/cod4/finish_damage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/builtins/builtins_testing.h"
#include "game/cod4/perks.h"
#include "game/combat/dir_to_byte.h"
#include "game/host/game_host.h"
#include "game/temp_entity/temp_entity.h"

namespace brov::game::cod4 {
namespace {

using builtins::testing::BuiltinFixture;
using gsc::Value;

// Client 0 is the victim and client 1 the attacker, each with 100 health at level time 1000.
// Neither body is marked in use, so a test of knockback has to do that itself.
struct FinishFixture : BuiltinFixture {
    FinishFixture() : BuiltinFixture(RULES_COD4) {
        victim = client(0);
        attacker = client(1);
        for (std::uint32_t c : {0u, 1u}) {
            level->clients.records[c].state = 0;
            level->clients.records[c].in_game = true;
            level->clients.records[c].health = 100;
        }
        level->level_clock.time = 1000;
        HostState& s = cod4();
        WeaponDefCod4 rifle;
        rifle.name = "m16_mp";
        // The rifle is needed in two places: its table row gives the hit a weapon index (1 here),
        // and the definition under its folded name lets the blood events through. With one of them
        // missing a bullet hit would send none.
        s.weapon_table.records.push_back(rifle);
        auto kept = std::make_shared<Cod4WeaponDef>();
        kept->def = rifle;
        s.weapon_defs["m16_mp"] = kept;
    }
    HostState& cod4() { return cod4_host_state(*level); }
    gsc::Receiver self() const { return gsc::Receiver::entity(victim.ent_id()); }
    host::ClientGameState& game() { return level->clients.records[0]; }
    ClientRecordCod4& record() { return cod4().client_records[0]; }
    // The attacker is also the inflictor. The direction (0, 3, 4) has length 5, so the tests
    // expect the unit vector (0, 0.6, 0.8); the offset 40 can be recognized again in the
    // last-stand arguments.
    std::vector<Value> hit(Value damage, std::string_view means = "MOD_RIFLE_BULLET", std::int32_t flags = 0) {
        const Value from = Value::entity(attacker.ent_id());
        return {from,          from,         damage, Value::integer(flags), str(means), str("m16_mp"),
                Value::vector({1, 2, 3}), Value::vector({0, 3, 4}), str("head"), Value::integer(40)};
    }
    gsc::VmResult<Value> damage(const std::vector<Value>& args) {
        return level->call_builtin(ctx, atom("finishplayerdamage"), self(), args);
    }
    // Gives a plain word on success, so a call that should have failed shows up as a text mismatch
    // instead of reading an error that is not there.
    std::string error_of_damage(const std::vector<Value>& args) {
        const gsc::VmResult<Value> r = damage(args);
        return r ? std::string("succeeded") : std::string(r.error().text());
    }
    // Names of the queued notifies in queue order, which lets a test check order as well as
    // content.
    std::vector<std::string> notified() {
        std::vector<std::string> out;
        for (const gsc::vm::NotifyRow& n : notifies) out.push_back(std::string(atoms.text(n.event)));
        return out;
    }
    std::vector<std::string> called() {
        std::vector<std::string> out;
        for (const gsc::vm::CallRow& c : calls) out.push_back(std::string(atoms.text(c.func.name)));
        return out;
    }
    std::size_t temp_events() const { return level->temp_events.entities.size(); }
    entity::EntityHandle victim;
    entity::EntityHandle attacker;
};

// A hit that is ignored must still succeed and return undefined. NaN and 0.9 belong here because
// both convert to a damage below 1.
TEST(Cod4FinishPlayerDamage, IgnoredHitsChangeNothing) {
    struct Case {
        const char* name;
        Value damage;
        bool in_guard;
    };
    const Case cases[] = {
        {"zero", Value::integer(0), false},
        {"negative", Value::integer(-5), false},
        {"NaN", Value::number(std::numeric_limits<float>::quiet_NaN()), false},
        {"0.9", Value::number(0.9f), false},
        {"inside the last-stand guard", Value::integer(50), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FinishFixture f;
        if (c.in_guard) {
            f.record().last_stand = 1;
            // One millisecond ahead is the smallest guard that still holds, since a guard equal to
            // the level time has run out.
            f.record().last_stand_guard = f.level->level_clock.time + 1;
        }
        const gsc::VmResult<Value> r = f.damage(f.hit(c.damage));
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->is_undefined());
        EXPECT_EQ(f.game().health, 100);
        EXPECT_TRUE(f.notifies.empty());
        EXPECT_TRUE(f.cod4().damage_effects.empty());
        EXPECT_EQ(f.temp_events(), 0u);
    }
}

// The fraction is dropped before the damage is used: 25.9 counts as 25, so health goes from 100 to
// 75 and the notify and the effect carry 25 too.
TEST(Cod4FinishPlayerDamage, ASurvivedHitNotifiesAndQueuesTheEffect) {
    FinishFixture f;
    ASSERT_TRUE(f.damage(f.hit(Value::number(25.9f))));
    EXPECT_EQ(f.game().health, 75);
    EXPECT_EQ(f.notified(), std::vector<std::string>{"damage"});
    ASSERT_EQ(f.notifies[0].args.size(), 2u);
    EXPECT_EQ(f.notifies[0].args[0].as_int(), 25);
    EXPECT_EQ(f.notifies[0].args[1].as_entity(), f.attacker.ent_id());
    ASSERT_EQ(f.cod4().damage_effects.size(), 1u);
    const DamageEffectCod4& e = f.cod4().damage_effects[0];
    EXPECT_EQ(e.victim, 0u);
    EXPECT_EQ(e.damage, 25);
    EXPECT_EQ(e.killed, 0);
    EXPECT_EQ(e.direction_flag, 1u);
    EXPECT_FLOAT_EQ(e.direction[1], 0.6f);
    EXPECT_FLOAT_EQ(e.direction[2], 0.8f);
    // Byte 0 says the attacker is a player; byte 8 is the low byte of the attacker's slot, which
    // is 1.
    EXPECT_EQ(e.attacker_reference[0], 1);
    EXPECT_EQ(e.attacker_reference[8], 1);
    EXPECT_TRUE(f.calls.empty());
}

// Walks the three ways a fatal hit can go: death, last stand through the perk, and death out of
// last stand. It also covers the refusal of a victim already dead.
TEST(Cod4FinishPlayerDamage, AFatalHitKillsOrStartsLastStand) {
    // Damage equal to health dies.
    {
        FinishFixture f;
        ASSERT_TRUE(f.damage(f.hit(Value::integer(100))));
        EXPECT_EQ(f.game().health, 0);
        EXPECT_TRUE(f.game().dead);
        EXPECT_EQ(f.notified(), (std::vector<std::string>{"damage", "death"}));
        EXPECT_EQ(f.called(), std::vector<std::string>{"CodeCallback_PlayerKilled"});
        ASSERT_EQ(f.cod4().damage_effects.size(), 1u);
        EXPECT_EQ(f.cod4().damage_effects[0].killed, 1);
        // A dead victim is refused.
        f.notifies.clear();
        // The damage has to be at least 1 here, because a smaller hit returns before the dead
        // check is reached.
        EXPECT_EQ(f.error_of_damage(f.hit(Value::integer(5))), "Trying to do damage to a client that is already dead");
        EXPECT_TRUE(f.notifies.empty());
    }
    // With specialty_pistoldeath: last stand, then a second fatal hit after
    // the guard dies.
    {
        FinishFixture f;
        f.record().perks = PERK_PISTOL_DEATH_COD4;
        ASSERT_TRUE(f.damage(f.hit(Value::integer(100))));
        // Last stand does not give health back: the victim stays at 0 without being dead, so the
        // next hit that counts is fatal again.
        EXPECT_EQ(f.game().health, 0);
        EXPECT_FALSE(f.game().dead);
        EXPECT_EQ(f.record().last_stand, 1);
        // Level time 1000 plus the 500 ms guard.
        EXPECT_EQ(f.record().last_stand_guard, 1500);
        EXPECT_EQ(f.notified(), std::vector<std::string>{"damage"});
        ASSERT_EQ(f.called(), std::vector<std::string>{"CodeCallback_PlayerLastStand"});
        const std::vector<Value>& a = f.calls[0].args;
        ASSERT_EQ(a.size(), 9u);
        // Inflictor and attacker are the same entity in this fixture, so these two checks cannot
        // tell a swapped pair apart.
        EXPECT_EQ(a[0].as_entity(), f.attacker.ent_id());
        EXPECT_EQ(a[1].as_entity(), f.attacker.ent_id());
        EXPECT_EQ(a[2].as_int(), 100);
        EXPECT_EQ(f.atoms.text(a[3].as_atom()), "MOD_RIFLE_BULLET");
        EXPECT_EQ(f.atoms.text(a[4].as_atom()), "m16_mp");
        EXPECT_FLOAT_EQ(a[5].as_vector()[2], 0.8f);
        EXPECT_EQ(f.atoms.text(a[6].as_atom()), "head");
        EXPECT_EQ(a[7].as_int(), 40);
        EXPECT_EQ(a[8].as_int(), 0);
        ASSERT_EQ(f.cod4().damage_effects.size(), 1u);
        EXPECT_EQ(f.cod4().damage_effects[0].killed, 0);

        // Emptied so the checks below see just the hits that follow; the damage effects are left
        // as they are.
        f.notifies.clear();
        f.calls.clear();
        // The last millisecond of the guard: 1500 is still greater than 1499, so the hit is
        // dropped without a notify.
        f.level->level_clock.time = 1499;
        ASSERT_TRUE(f.damage(f.hit(Value::integer(10))));
        EXPECT_TRUE(f.notifies.empty());
        // At 1500 the guard is no longer ahead of the clock. Health 0 is below the damage of 10
        // and the last-stand flag is set, so the victim dies although the perk is still there.
        f.level->level_clock.time = 1500;
        ASSERT_TRUE(f.damage(f.hit(Value::integer(10))));
        EXPECT_TRUE(f.game().dead);
        EXPECT_EQ(f.called(), std::vector<std::string>{"CodeCallback_PlayerKilled"});
    }
}

// -2147483000 minus 1000 would be -2147484000, which is 352 below the 32-bit minimum, so the
// result must stop at that minimum. The perk sends the hit to last stand, which leaves the
// subtracted health as it is.
TEST(Cod4FinishPlayerDamage, HealthSaturatesAtTheLowLimit) {
    FinishFixture f;
    f.record().perks = PERK_PISTOL_DEATH_COD4;
    f.game().health = -2147483000;
    ASSERT_TRUE(f.damage(f.hit(Value::integer(1000))));
    EXPECT_EQ(f.record().last_stand, 1);
    EXPECT_EQ(f.game().health, std::numeric_limits<std::int32_t>::min());
}

// Each fault must be found before the first side effect, so health, notifies, effects and temp
// events are checked along with the error text.
TEST(Cod4FinishPlayerDamage, ArgumentFaultsChangeNothing) {
    struct Case {
        const char* name;
        std::size_t count;
        int bad_slot;
        const char* error;
    };
    const Case cases[] = {
        {"eight arguments", 8, -1, "finishPlayerDamage takes ten arguments"},
        {"damage a string", 10, 2, "expected a number"},
        {"flags undefined", 10, 3, "expected a number"},
        {"offset a vector", 10, 9, "expected a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FinishFixture f;
        std::vector<Value> args = f.hit(Value::integer(30));
        // Cuts the good list to eight for the first case and leaves ten for the others, where one
        // slot is spoiled instead.
        args.resize(c.count);
        if (c.bad_slot == 2) args[2] = f.str("30");
        if (c.bad_slot == 3) args[3] = Value();
        if (c.bad_slot == 9) args[9] = Value::vector({1, 1, 1});
        EXPECT_EQ(f.error_of_damage(args), c.error);
        EXPECT_EQ(f.game().health, 100);
        EXPECT_TRUE(f.notifies.empty());
        EXPECT_TRUE(f.cod4().damage_effects.empty());
        EXPECT_EQ(f.temp_events(), 0u);
    }
    // A call with no receiver is refused even though its ten arguments are good.
    FinishFixture f;
    EXPECT_EQ(std::string(f.level->call_builtin(f.ctx, f.atom("finishplayerdamage"), gsc::Receiver::none(),
                                                f.hit(Value::integer(30)))
                              .error()
                              .text()),
              "needs an entity receiver");
}

TEST(Cod4FinishPlayerDamage, NineOrElevenArgumentsAndLooseValues) {
    FinishFixture f;
    // The perk routes the hit to the last-stand callback, whose arguments make the default time
    // offset of 0 visible.
    f.record().perks = PERK_PISTOL_DEATH_COD4;
    std::vector<Value> nine = f.hit(Value::integer(100));
    nine.resize(9);
    // The stale entity is still named as the attacker in the notify, but it is not a live player,
    // so the effect's player byte is 0.
    nine[1] = Value::entity({7, 99});  // stale attacker
    // A zero vector still counts as a given direction: the flag is 1 while the direction stays
    // zero.
    nine[7] = Value::vector({0, 0, 0});
    ASSERT_TRUE(f.damage(nine));
    ASSERT_EQ(f.calls.size(), 1u);
    EXPECT_EQ(f.calls[0].args[7].as_int(), 0);
    EXPECT_EQ(f.notifies[0].args[1].as_entity(), (gsc::EntId{7, 99}));
    const DamageEffectCod4& e = f.cod4().damage_effects.at(0);
    EXPECT_EQ(e.attacker_reference[0], 0);
    EXPECT_EQ(e.direction_flag, 1u);
    EXPECT_EQ(e.direction, (math::Vec3{0, 0, 0}));

    // An argument past the tenth is not read, so a string there causes no error and the damage
    // lands as usual.
    FinishFixture g;
    std::vector<Value> eleven = g.hit(Value::integer(10));
    eleven.push_back(g.str("ignored"));
    ASSERT_TRUE(g.damage(eleven));
    EXPECT_EQ(g.game().health, 90);
}

TEST(Cod4FinishPlayerDamage, KnockbackByStanceAndHolds) {
    struct Case {
        const char* name;
        std::uint32_t pm_flags;
        std::uint32_t entity_flags;
        std::int32_t damage_flags;
        std::int32_t damage;
        const char* knockback;
        // Expected sideways speed: whole knock, times strength over 250, times 0.6. For 99 damage
        // standing, 29.7 is cut to 29, giving 29 * 4 * 0.6 = 69.6.
        float push_y;
    };
    // Direction (0, 0.6, 0.8); strength 1000 / 250 = 4 per knock.
    const Case cases[] = {
        {"standing", 0, 0, 0, 50, nullptr, 15 * 4 * 0.6f},
        {"ducked", 2, 0, 0, 50, nullptr, 7 * 4 * 0.6f},
        {"prone", 1, 0, 0, 50, nullptr, 1 * 4 * 0.6f},
        {"capped at 60", 0, 0, 0, 99, nullptr, 29 * 4 * 0.6f},
        {"g_knockback 500", 0, 0, 0, 50, "500", 15 * 2 * 0.6f},
        {"g_knockback empty", 0, 0, 0, 50, "", 15 * 4 * 0.6f},
        {"no-knockback flag", 0, 0, 4, 50, nullptr, 0},
        {"entity flag 0x100", 0, 0x100, 0, 50, nullptr, 0},
        {"entity flag 0x200", 0, 0x200, 0, 50, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FinishFixture f;
        // A null entry leaves the cvar alone, while the empty string sets it to empty; both must
        // give the default strength.
        if (c.knockback) f.level->cvars().insert_or_assign("g_knockback", Cvar{c.knockback});
        ClientBodyCod4& body = f.cod4().motion.bodies[0];
        body.in_use = true;
        body.entity_flags = c.entity_flags;
        f.cod4().last_pm_flags[0] = c.pm_flags;
        ASSERT_TRUE(f.damage(f.hit(Value::integer(c.damage), "MOD_RIFLE_BULLET", c.damage_flags)));
        EXPECT_NEAR(body.velocity[1], c.push_y, 1e-4f);
        // The direction's parts are 0.6 and 0.8, so the upward push is 4/3 of the sideways one.
        EXPECT_NEAR(body.velocity[2], c.push_y * 4.0f / 3.0f, 1e-4f);
        EXPECT_EQ(body.velocity[0], 0.0f);
        // Both velocities start at zero and take the same push, so they must match exactly.
        EXPECT_EQ(f.record().knock_velocity, body.velocity);
    }
    // A body not in use is not pushed.
    FinishFixture f;
    ASSERT_TRUE(f.damage(f.hit(Value::integer(50))));
    EXPECT_EQ(f.cod4().motion.bodies[0].velocity, (math::Vec3{0, 0, 0}));
}

TEST(Cod4FinishPlayerDamage, BulletHitsSendTheTwoBloodEvents) {
    struct Case {
        const char* name;
        const char* means;
        const char* weapon;
        std::uint32_t weapon_type;
        std::size_t events;
    };
    const Case cases[] = {
        {"rifle bullet", "MOD_RIFLE_BULLET", "m16_mp", 0, 2},
        {"head shot, weapon name in capitals", "MOD_HEAD_SHOT", "M16_MP", 0, 2},
        {"melee", "MOD_MELEE", "m16_mp", 0, 0},
        {"unknown weapon", "MOD_PISTOL_BULLET", "nothing_mp", 0, 0},
        {"not a bullet weapon", "MOD_RIFLE_BULLET", "m16_mp", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FinishFixture f;
        // Works on a copy and puts it back under the same key, so the weapon type differs for this
        // case without altering the shared definition in place.
        auto kept = std::make_shared<Cod4WeaponDef>(*f.cod4().weapon_defs["m16_mp"]);
        kept->def.weapon_type = c.weapon_type;
        f.cod4().weapon_defs["m16_mp"] = kept;
        // 100 damage kills the victim, which is why the flags of the first event include 2.
        std::vector<Value> args = f.hit(Value::integer(100), c.means);
        args[5] = f.str(c.weapon);
        ASSERT_TRUE(f.damage(args));
        // Stops the test on a wrong count, since the code below indexes both events.
        ASSERT_EQ(f.temp_events(), c.events);
        if (c.events == 0) continue;
        const temp_entity::TempEntityEvent& a = f.level->temp_events.entities[0].event;
        const temp_entity::TempEntityEvent& b = f.level->temp_events.entities[1].event;
        EXPECT_EQ(a.header, (std::array<std::uint64_t, 2>{2, 0}));
        EXPECT_EQ(a.event, 41);
        EXPECT_EQ(a.eventParm, static_cast<std::int32_t>(combat::dir_to_byte({0, 0.6f, 0.8f})));
        EXPECT_EQ(a.extra_a, static_cast<std::int32_t>(f.attacker.number));
        EXPECT_EQ(a.weapon, 1);
        EXPECT_EQ(a.scale, 1 + 2);  // head and killed
        EXPECT_EQ(a.origin, (std::array<float, 3>{1, 2, 3}));
        EXPECT_EQ(b.header, (std::array<std::uint64_t, 2>{3, 0}));
        EXPECT_EQ(b.event, 42);
        // The victim's own event carries no direction byte and no head or kill flags; those go out
        // in the event to the others.
        EXPECT_EQ(b.eventParm, 0);
        EXPECT_EQ(b.clientNum, 0);
        EXPECT_EQ(b.scale, 0);
    }
}

// The first row added is found at index 1, since the new table already holds row 0, which the
// search skips.
TEST(Cod4FindWeaponIndex, FromOneIgnoringAsciiCase) {
    Cod4WeaponTable table = new_cod4_single_lists();
    EXPECT_EQ(find_weapon_index_cod4(table, ""), std::nullopt);
    for (const char* name : {"ak47_mp", "m16_mp", "AK47_mp"}) {
        WeaponDefCod4 d;
        d.name = name;
        table.records.push_back(d);
    }
    // Rows 1 and 3 both match once case is ignored, and the lower one must be returned.
    EXPECT_EQ(find_weapon_index_cod4(table, "AK47_MP"), 1u);
    EXPECT_EQ(find_weapon_index_cod4(table, "m16_mp"), 2u);
    EXPECT_EQ(find_weapon_index_cod4(table, ""), std::nullopt);
    // The whole name has to match; a leading part of a row's name is not enough.
    EXPECT_EQ(find_weapon_index_cod4(table, "m16"), std::nullopt);
}

}  // namespace
}  // namespace brov::game::cod4
