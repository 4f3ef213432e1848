/*
 * Drives the CoD2 combat, effect, score and trigger builtins by their script names and checks what
 * they leave behind in the level. A shared fixture sets up a two-player level in which client 0 is
 * the victim and client 1 the attacker. Calls go through the level's builtin dispatch, and the
 * tests then read client health, damage records, notifies, script calls, temp events and outgoing
 * commands. Trace and radius damage calls end in a recording service, so those tests compare the
 * forwarded arguments. Two helpers, the death animation pick and the axis to angles conversion,
 * are also called directly.
 */
#include "game/builtins/cod2_combat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/builtins/builtins_testing.h"
#include "game/cod2/host_state.h"
#include "game/damage/combat_records.h"
#include "game/rules_profile.h"
#include "math/math.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;

// Level under the CoD2 rules with two living clients at 100 health, so the expected healths follow
// by subtraction: a hit of 150 leaves -50. State accumulates over the calls made on one fixture,
// which is why several tests index into growing lists or build a fresh fixture per case.
struct Cod2CombatFixture : testing::BuiltinFixture {
    Cod2CombatFixture() : BuiltinFixture(RULES_COD2) {
        player = client(0);
        attacker = client(1);
        for (std::uint32_t c : {0u, 1u}) {
            level->clients.records[c].state = 0;
            level->clients.records[c].in_game = true;
            level->clients.records[c].health = 100;
            level->clients.records[c].max_health = 100;
        }
        // The level state points at this fixture's own member, so whatever the builtins forward
        // lands in the lists that the tests read.
        cod2_state(*level).builtin_services = &services;
    }
    // Client 0 is the receiver of the damage calls, which makes it the one that is hurt.
    gsc::Receiver self() const { return gsc::Receiver::entity(player.ent_id()); }
    host::ClientGameState& victim() { return level->clients.records[0]; }
    cod2::Cod2ClientEntry& victim_record() { return cod2_client_record(*level, 0); }
    // Ten arguments of a hit by the attacking player.
    std::vector<Value> hit(std::int32_t damage, Value from = Value(), std::int32_t flags = 0) {
        // An undefined attacker is replaced by client 1, so a test that wants a hit without a
        // player attacker has to pass some other non-entity value, such as a string.
        if (from.is_undefined()) from = Value::entity(attacker.ent_id());
        // The same value serves as inflictor and attacker. The direction {0, 3, 4} has length 5,
        // so its normalized form is exactly {0, 0.6, 0.8}, and the last argument, 40, is the value
        // that the kill callback is expected to pass on.
        return {from, from, Value::integer(damage), Value::integer(flags), str("MOD_RIFLE_BULLET"), str("none"),
                Value::vector({1, 2, 3}), Value::vector({0, 3, 4}), str("head"), Value::integer(40)};
    }
    gsc::VmResult<Value> damage(const std::vector<Value>& args) {
        return level->call_builtin(ctx, atom("finishplayerdamage"), self(), args);
    }
    std::vector<damage::DamageRecord>& records() { return damage::combat_state(*level).damage_records; }
    // Resolves the notify atoms to text in the order they were raised, so one comparison checks
    // names, order and count.
    std::vector<std::string> notified() {
        std::vector<std::string> out;
        for (const gsc::vm::NotifyRow& n : notifies) out.push_back(atoms.text(n.event));
        return out;
    }
    // Success yields the literal "succeeded" and failure yields the error text, so one string
    // comparison covers both outcomes. Unlike the damage helper it takes the receiver as a
    // parameter, which the trigger tests need.
    std::string error_on(std::string_view name, const std::vector<Value>& args, gsc::Receiver on) {
        const gsc::VmResult<Value> r = level->call_builtin(ctx, atom(name), on, args);
        return r ? std::string("succeeded") : std::string(r.error().text());
    }

    // Recording implementation of the service interface. It computes nothing: it stores what
    // reached it.
    struct Services : Cod2BuiltinServices {
        bool bullet_trace_cod1(host::GameHost&, gsc::vm::ScriptCtx&, const math::Vec3&, const math::Vec3&,
                               bool hit_characters, std::optional<entity::EntityHandle> ignore) override {
            // Keeps whether an entity to ignore was given, not which one.
            traces.push_back({hit_characters, ignore.has_value()});
            return true;
        }
        void cod2_radius_damage(host::GameHost&, gsc::vm::ScriptCtx&, const math::Vec3& origin, float range, float max,
                                float min) override {
            // Of the origin just the x component is kept, so a test has to put its distinguishing
            // value there.
            blasts.push_back({origin[0], range, max, min});
        }
        std::vector<std::pair<bool, bool>> traces;
        std::vector<std::array<float, 4>> blasts;
    } services;
    entity::EntityHandle player;
    entity::EntityHandle attacker;
};

TEST(Cod2FinishPlayerDamage, NoDamageDoesNothing) {
    for (const std::int32_t amount : {0, -5}) {
        // A fresh fixture per amount keeps the result for 0 from hiding a side effect of -5.
        Cod2CombatFixture f;
        ASSERT_TRUE(f.damage(f.hit(amount)));
        EXPECT_TRUE(f.records().empty());
        EXPECT_TRUE(f.notifies.empty());
        EXPECT_TRUE(f.calls.empty());
        EXPECT_EQ(f.victim().health, 100);
    }
}

// A demigod's damage is cut to what leaves 1 health: with 100 health a hit of 500 becomes 100 - 1
// = 99. The notify and the record must carry the cut amount, not the 500 asked for.
TEST(Cod2FinishPlayerDamage, DemigodStopsAtOneHealth) {
    Cod2CombatFixture f;
    f.victim_record().flags = COD2_FLAG_DEMIGOD;
    ASSERT_TRUE(f.damage(f.hit(500)));
    EXPECT_EQ(f.victim().health, 1);
    EXPECT_FALSE(f.victim().dead);
    ASSERT_EQ(f.notified(), (std::vector<std::string>{"damage"}));
    EXPECT_EQ(f.notifies[0].args[0], Value::integer(99));
    ASSERT_EQ(f.records().size(), 1u);
    EXPECT_EQ(f.records()[0].damage, 99);
    EXPECT_FALSE(f.records()[0].killed);
    // No death means no script callback is started.
    EXPECT_TRUE(f.calls.empty());
}

// In god mode health stays put and no notify is raised, yet the hit is still recorded with its
// full 250, which is more than the victim's health.
TEST(Cod2FinishPlayerDamage, GodModeOnlyRecords) {
    Cod2CombatFixture f;
    f.victim_record().flags = COD2_FLAG_GOD;
    // The view yaw of 90 is set so that the expected record yaw of 0 means something: a hit that
    // does not kill leaves the yaw out of the record.
    f.victim_record().view_angles = {0, 90, 0};
    ASSERT_TRUE(f.damage(f.hit(250, Value(), 4)));
    EXPECT_EQ(f.victim().health, 100);
    EXPECT_TRUE(f.notifies.empty());
    ASSERT_EQ(f.records().size(), 1u);
    const damage::DamageRecord& r = f.records()[0];
    EXPECT_EQ(r.damage, 250);
    EXPECT_EQ(r.yaw, 0);
    EXPECT_TRUE(r.attacker_is_player);
    EXPECT_EQ(r.attacker_client, 1u);
    EXPECT_FALSE(r.knockback);
    // The script's direction {0, 3, 4} is stored normalized: divided by its length 5.
    EXPECT_EQ(r.direction, (math::Vec3{0.0f, 0.6f, 0.8f}));
}

// Follows a fatal hit from start to end: health goes to 100 - 150 = -50, "damage" is notified
// before "death", a death animation is chosen, and the callback gets nine arguments. The
// fractional yaw 123.7 must be cut to 123, not rounded to 124.
TEST(Cod2FinishPlayerDamage, AKillCarriesTheCod2ExtrasAndTheWorld) {
    Cod2CombatFixture f;
    f.victim_record().view_angles = {0, 123.7f, 0};
    // With a single candidate the draw has one possible result, so animation 17 and its duration
    // 900 can be checked exactly.
    f.victim_record().death_anims[0] = {17, 900};
    f.victim_record().death_anim_count = 1;
    // A string is no entity, so inflictor and attacker both fall back to the world.
    std::vector<Value> args = f.hit(150, f.str("not an entity"));
    ASSERT_TRUE(f.damage(args));
    EXPECT_TRUE(f.victim().dead);
    EXPECT_EQ(f.victim().health, -50);
    EXPECT_EQ(f.notified(), (std::vector<std::string>{"damage", "death"}));
    ASSERT_EQ(f.records().size(), 1u);
    EXPECT_FALSE(f.records()[0].attacker_is_player);
    EXPECT_TRUE(f.records()[0].killed);
    EXPECT_EQ(f.records()[0].yaw, 123);
    EXPECT_EQ(f.victim_record().chosen_death_anim, 17);
    ASSERT_EQ(f.calls.size(), 1u);
    const std::vector<Value>& cb = f.calls[0].args;
    ASSERT_EQ(cb.size(), 9u);
    // Entity number 1022 is the world, the same number the obituary test expects for an attacker
    // that is not an entity.
    const Value world = Value::entity({1022, 0});
    EXPECT_EQ(cb[0], world);
    EXPECT_EQ(cb[1], world);
    EXPECT_EQ(cb[2], Value::integer(150));
    // The hit's tenth argument and the chosen animation's duration travel as the last two callback
    // arguments.
    EXPECT_EQ(cb[7], Value::integer(40));
    EXPECT_EQ(cb[8], Value::integer(900));
    EXPECT_EQ(f.calls[0].host_op, 0u);
    // Both values are cleared again once the callback has been started, so they cannot leak into a
    // later one.
    EXPECT_EQ(cod2_state(*f.level).callback_values.lag_ms, 0);
    EXPECT_EQ(cod2_state(*f.level).callback_values.death_anim_duration, 0);
}

// A corpse still takes damage and raises "damage", but neither "death" nor the callback comes a
// second time. Health has a floor: 0 - 1500 ends at -999.
TEST(Cod2FinishPlayerDamage, TheDeadAreHitWithoutASecondKill) {
    Cod2CombatFixture f;
    f.victim().dead = true;
    f.victim().health = 0;
    ASSERT_TRUE(f.damage(f.hit(1500)));
    EXPECT_EQ(f.victim().health, -999);
    EXPECT_EQ(f.notified(), (std::vector<std::string>{"damage"}));
    EXPECT_TRUE(f.calls.empty());
}

TEST(Cod2FinishPlayerDamage, ArgumentCounts) {
    Cod2CombatFixture f;
    // The tenth argument may be left out: nine still take health from 100 to 90, while eight are
    // refused.
    std::vector<Value> nine = f.hit(10);
    nine.pop_back();
    ASSERT_TRUE(f.damage(nine));
    EXPECT_EQ(f.victim().health, 90);
    nine.pop_back();
    EXPECT_EQ(f.error_on("finishplayerdamage", nine, f.self()), "finishPlayerDamage takes ten arguments");
    std::vector<Value> bad = f.hit(10);
    // A numeric string is not converted, so "40" is refused where the integer 40 is accepted.
    bad[9] = f.str("40");
    EXPECT_EQ(f.error_on("finishplayerdamage", bad, f.self()), "expected a number");
}

TEST(Cod2DeathAnim, ARequestedAnimationWinsWhenListed) {
    Cod2CombatFixture f;
    // Without candidates the pick returns a duration of 0.
    EXPECT_EQ(cod2_pick_death_anim(*f.level, 0), 0);
    cod2::Cod2ClientEntry& r = f.victim_record();
    r.death_anims[0] = {5, 500};
    r.death_anims[1] = {6, 600};
    r.death_anim_count = 2;
    // Requests are used up one per pick, front first: 6 is listed and yields 600, then 99 is taken
    // for the second pick.
    cod2_state(*f.level).death_anim_requests[0] = {6, 99};
    EXPECT_EQ(cod2_pick_death_anim(*f.level, 0), 600);
    EXPECT_EQ(r.chosen_death_anim, 6);
    // 99 is no candidate: the draw stands.
    const std::int32_t d = cod2_pick_death_anim(*f.level, 0);
    EXPECT_TRUE(d == 500 || d == 600);
    // A request that matches no candidate is consumed as well, so it cannot block those behind it.
    EXPECT_TRUE(cod2_state(*f.level).death_anim_requests[0].empty());
}

// The code is the weapon's position in the name table plus one, so "smg_mp" at index 1 gives 2 and
// an unknown weapon gives 0. For some means of death the code comes from the means instead, marked
// by bit 0x80: melee with a rifle gives 7 | 0x80 = 135, not the rifle's 1.
TEST(Cod2Builtins, ObituaryCodes) {
    Cod2CombatFixture f;
    cod2_state(*f.level).weapon_names = {"rifle_mp", "smg_mp"};
    struct Case {
        const char* mod;
        const char* weapon;
        std::int32_t code;
    };
    for (const Case& c : {Case{"MOD_UNLISTED", "smg_mp", 2}, Case{"MOD_RIFLE_BULLET", "rifle_mp", 1},
                          Case{"MOD_MELEE", "rifle_mp", 7 | 0x80}, Case{"MOD_HEAD_SHOT", "none", 8 | 0x80},
                          Case{"MOD_UNLISTED", "unknown_mp", 0}}) {
        SCOPED_TRACE(c.mod);
        // All cases share one fixture, so the previous event has to go for the count of 1 and
        // index 0 to hold.
        f.level->temp_events.entities.clear();
        ASSERT_TRUE(f.call("obituary", {Value::entity(f.player.ent_id()), f.str("world"), f.str(c.weapon), f.str(c.mod)}));
        ASSERT_EQ(f.level->temp_events.entities.size(), 1u);
        const temp_entity::TempEntityEvent& e = f.level->temp_events.entities[0].event;
        EXPECT_EQ(e.eventParm, c.code);
        EXPECT_EQ(e.otherEntityNum, 0);
        EXPECT_EQ(e.attackerEntityNum, 1022);
    }
    EXPECT_EQ(f.error_of("obituary", {f.str("a"), Value(), f.str("b"), f.str("c")}),
              "obituary takes a victim, an attacker, a weapon name and a means of death");
}

TEST(Cod2Builtins, TraceAndRadiusDamagePassTheirArgumentsOn) {
    Cod2CombatFixture f;
    // The number 0.5 for hitCharacters arrives as false: it is cut to the integer 0 rather than
    // tested for being nonzero.
    EXPECT_EQ(*f.call("bullettracepassed", {Value::vector({0, 0, 0}), Value::vector({1, 0, 0}), Value::number(0.5f),
                                            Value::entity(f.player.ent_id())}),
              Value::integer(1));
    EXPECT_EQ(f.error_of("bullettracepassed", {Value::vector({0, 0, 0}), Value::vector({1, 0, 0}), f.str("1")}),
              "bulletTracePassed takes a start, an end, hitCharacters and ignoreEnt");
    // Checked after the refused call, so the single entry also proves that bad arguments never
    // reach the service.
    EXPECT_EQ(f.services.traces, (std::vector<std::pair<bool, bool>>{{false, true}}));
    // Integers and floats may be mixed, and both arrive as floats in the order range, maximum,
    // minimum.
    ASSERT_TRUE(f.call("radiusdamage", {Value::vector({8, 0, 0}), Value::integer(100), Value::number(50), Value::integer(5)}));
    EXPECT_EQ(f.error_of("radiusdamage", {Value::vector({8, 0, 0}), Value::integer(100), Value::number(50), f.str("5")}),
              "radiusDamage takes an origin, a range, a max damage and a min damage");
    EXPECT_EQ(f.services.blasts, (std::vector<std::array<float, 4>>{{8, 100, 50, 5}}));
}

TEST(Cod2Effects, PlayFxAngles) {
    Cod2CombatFixture f;
    const Value at = Value::vector({1, 2, 3});
    // Up {2, 0, 0} is parallel to forward {1, 0, 0} though the lengths differ, so the check has to
    // depend on the angle and not on equal vectors.
    EXPECT_EQ(f.error_of("playfx", {Value::integer(3), at, Value::vector({1, 0, 0}), Value::vector({2, 0, 0})}),
              "playFx called an up direction 0 or 180 degrees from forward");
    EXPECT_EQ(f.error_of("playfx", {Value::integer(3), at, Value::vector({0, 0, 0})}),
              "playFx called with (0 0 0) forward direction");
    EXPECT_EQ(f.error_of("playfx", {Value::integer(3), at, Value::vector({1, 0, 0}), Value::vector({0, 0, 0})}),
              "playFx called with (0 0 0) up direction");
    EXPECT_EQ(f.error_of("playfx", {f.str("fx"), at}), "playFx takes an effect id from loadFx");
    EXPECT_EQ(f.error_of("playfx", {Value::integer(3)}), "Incorrect number of parameters");
    // None of the refused calls may have queued an event, which also lets the indices below start
    // at 0.
    EXPECT_TRUE(f.level->temp_events.entities.empty());

    // The id 0x103 is 259, and the event keeps its low byte, 259 - 256 = 3. A forward of {0, 0, 5}
    // also shows that the vector need not have unit length.
    ASSERT_TRUE(f.call("playfx", {Value::integer(0x103), at, Value::vector({0, 0, 5})}));
    ASSERT_EQ(f.level->temp_events.entities.size(), 1u);
    const temp_entity::TempEntityEvent& up = f.level->temp_events.entities[0].event;
    EXPECT_EQ(up.event, 191);
    EXPECT_EQ(up.eventParm, 3);
    // Straight up is pitch 270 here, whereas the call without a forward vector further down yields
    // -90. The direction is the same but the stored numbers differ, so each is compared as it
    // stands.
    EXPECT_EQ(up.vector[0], 270.0f);
    EXPECT_EQ(up.vector[1], 0.0f);

    // An up vector 89.9 degrees from forward is made perpendicular: the same
    // angles as the exactly perpendicular one, within the rounding of the
    // cross product.
    const float r = 89.9f * 0.017453292519943295f;
    ASSERT_TRUE(f.call("playfx", {Value::integer(3), at, Value::vector({1, 0, 0}),
                                  Value::vector({math::cosf(r), 0, math::sinf(r)})}));
    ASSERT_TRUE(f.call("playfx", {Value::integer(3), at, Value::vector({1, 0, 0}), Value::vector({0, 0, 1})}));
    // Events are not cleared in this test: index 0 is the upward effect, 1 the tilted one, 2 the
    // perpendicular one and 3 the one without a direction.
    const auto& tilted = f.level->temp_events.entities[1].event.vector;
    const auto& straight = f.level->temp_events.entities[2].event.vector;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(tilted[i], straight[i], 1e-3f) << i;
    ASSERT_TRUE(f.call("playfx", {Value::integer(3), at}));
    EXPECT_EQ(f.level->temp_events.entities[3].event.vector, (std::array<float, 3>{-90.0f, 0.0f, 0.0f}));
}

// The second axis points left, not right: forward {0, 1, 0} with left {-1, 0, 0} is a plain yaw of
// 90, and a right vector there would describe a rolled frame.
TEST(Cod2Effects, AxisToAnglesOfTheBaseAxes) {
    struct Case {
        math::Vec3 forward;
        math::Vec3 left;
        math::Vec3 angles;
    };
    for (const Case& c : {Case{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, Case{{0, 1, 0}, {-1, 0, 0}, {0, 90, 0}},
                          Case{{0, 0, 1}, {0, 1, 0}, {270, 0, 0}}}) {
        const math::Vec3 a = axis_to_angles(c.forward, c.left);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], c.angles[i], 1e-4f) << i;
    }
}

TEST(Cod2Effects, LoopedFxRepeat) {
    Cod2CombatFixture f;
    const Value at = Value::vector({1, 2, 3});
    // The limit is inclusive: 0.0004 is refused here, and exactly 0.0005 is accepted at the end of
    // the test.
    EXPECT_EQ(f.error_of("playloopedfx", {Value::integer(2), Value::number(0.0004f), at}),
              "playLoopedFx called with a repeat under 0.0005s");
    EXPECT_EQ(f.error_of("playloopedfx", {Value::integer(2), Value::number(1), at, Value::integer(0),
                                          Value::vector({1, 0, 0}), Value::vector({0, 0, 0})}),
              "playLoopedFx called with (0 0 0) up direction");
    // Finding the text at position 0 tests for a prefix, so the rest of the usage message is left
    // open.
    EXPECT_EQ(f.error_of("playloopedfx", {Value::integer(2), Value::number(1), f.str("x")}).rfind("USAGE: ", 0), 0u);
    EXPECT_TRUE(f.level->looped_effects.empty());
    ASSERT_TRUE(f.call("playloopedfx", {Value::integer(2), Value::number(0.0005f), at}));
    ASSERT_EQ(f.level->looped_effects.size(), 1u);
    // Half a millisecond comes out as 1, not 0.
    EXPECT_EQ(f.level->looped_effects.begin()->second.event_parm, 1);
}

TEST(Cod2Builtins, IntOfEveryKind) {
    Cod2CombatFixture f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Value v;
        std::int32_t out;
    };
    // Floats are cut toward zero, so -3.9 gives -3. NaN and 2147483648, which is one above the
    // largest value, both give the smallest integer. That integer is written as -2147483647 - 1
    // because the literal 2147483648 does not fit in an int. A string is read up to its first
    // non-digit, so "12abc" gives 12.
    for (const Case& c : {Case{Value::integer(-7), -7}, Case{Value::number(2147483648.0f), -2147483647 - 1},
                          Case{Value::number(nan), -2147483647 - 1}, Case{Value::number(-2147483648.0f), -2147483647 - 1},
                          Case{Value::number(-3.9f), -3}, Case{f.str("12abc"), 12}}) {
        EXPECT_EQ(*f.call("int", {c.v}), Value::integer(c.out));
    }
    EXPECT_EQ(f.error_of("int", {Value::vector({1, 2, 3})}), "cannot cast vector to int");
    EXPECT_EQ(f.error_of("int", {Value()}), "cannot cast undefined to int");
    EXPECT_EQ(f.error_of("int", {Value::localized(f.atom("x"))}), "cannot cast localized string to int");
    EXPECT_EQ(f.error_of("int", {Value::entity(f.player.ent_id())}), "cannot cast object to int");
    EXPECT_EQ(f.error_of("int", {}), "int takes one argument");
}

TEST(Cod2Builtins, TeamScores) {
    Cod2CombatFixture f;
    // Team names are case sensitive, and a value that is not a string is reported as an empty
    // name.
    EXPECT_EQ(f.error_of("setteamscore", {f.str("Allies"), Value::integer(1)}),
              "Illegal team string 'Allies'. Must be allies, or axis.");
    EXPECT_EQ(f.error_of("setteamscore", {Value::integer(1), Value::integer(1)}),
              "Illegal team string ''. Must be allies, or axis.");
    EXPECT_EQ(f.error_of("setteamscore", {f.str("axis"), f.str("1")}), "setTeamScore takes a number");
    // Refused calls must neither send a command nor mark the scores as changed.
    EXPECT_TRUE(f.level->outgoing.commands.empty());
    EXPECT_FALSE(f.level->scores.changed);
    ASSERT_TRUE(f.call("setteamscore", {f.str("allies"), Value::integer(7)}));
    ASSERT_TRUE(f.call("setteamscore", {f.str("axis"), Value::number(-2.5f)}));
    // Axis is stored at index 0 and allies at index 1, the reverse of the call order here. The
    // float -2.5 is cut to -2.
    EXPECT_EQ(f.level->scores.teams, (std::array<std::int32_t, 2>{-2, 7}));
    EXPECT_TRUE(f.level->scores.changed);
    ASSERT_EQ(f.level->outgoing.commands.size(), 2u);
    // Commands keep the call order, so allies come first, with 72 in front of the score where axis
    // has 71.
    EXPECT_EQ(f.level->outgoing.commands[0].text, "72 7");
    EXPECT_EQ(f.level->outgoing.commands[1].text, "71 -2");
}

TEST(Cod2Builtins, UseTriggerTeamAndClaim) {
    Cod2CombatFixture f;
    const entity::EntityHandle use = f.level->table().spawn_entity(f.ctx).value();
    const entity::EntityHandle multiple = f.level->table().spawn_entity(f.ctx).value();
    trigger::TriggerRecord use_record;
    use_record.kind = trigger::TriggerKind::Use;
    // Gives the trigger a holder, so that the release at the end has something to clear.
    use_record.claimed_by = 3;
    f.level->triggers[use.packed()] = use_record;
    // A default record is not of the Use kind, which makes this entity the one that the builtins
    // must refuse.
    f.level->triggers[multiple.packed()] = trigger::TriggerRecord{};
    const gsc::Receiver on_use = gsc::Receiver::entity(use.ent_id());
    const gsc::Receiver on_multiple = gsc::Receiver::entity(multiple.ent_id());
    EXPECT_EQ(f.error_on("setteamfortrigger", {f.str("axis")}, on_multiple),
              "trigger entity must be of type trigger_use or trigger_use_touch");
    // Both the team and the trigger are wrong here, and the team error wins, so the name is
    // checked before the trigger's kind.
    EXPECT_EQ(f.error_on("setteamfortrigger", {f.str("Axis")}, on_multiple),
              "setteamfortrigger: invalid team used must be allies, axis or none");
    EXPECT_EQ(f.error_on("setteamfortrigger", {Value::integer(1)}, on_use), "setteamfortrigger takes a team");
    // "none" follows "allies" so that its 0 has to overwrite a 2 and cannot pass on an untouched
    // default.
    for (const auto& [team, value] : std::vector<std::pair<std::string, int>>{{"allies", 2}, {"none", 0}, {"axis", 1}}) {
        ASSERT_EQ(f.error_on("setteamfortrigger", {f.str(team)}, on_use), "succeeded");
        EXPECT_EQ(f.level->triggers[use.packed()].team, value);
    }
    EXPECT_EQ(f.error_on("releaseclaimedtrigger", {}, on_multiple),
              "trigger entity must be of type trigger_use or trigger_use_touch");
    ASSERT_EQ(f.error_on("releaseclaimedtrigger", {}, on_use), "succeeded");
    // This release has no claimer to compare with: it frees the trigger although client 3 held it.
    EXPECT_FALSE(f.level->triggers[use.packed()].claimed_by);
}

// A claim belongs to the first client that takes it, and only that client can release it. Trying
// to take or free another client's claim is no script error: the call succeeds and changes
// nothing, so the test has to look at the record after the calls.
TEST(Cod2Builtins, OnePlayerAtATimeClaimsAUseTrigger) {
    Cod2CombatFixture f;
    const entity::EntityHandle use = f.level->table().spawn_entity(f.ctx).value();
    const entity::EntityHandle multiple = f.level->table().spawn_entity(f.ctx).value();
    trigger::TriggerRecord use_record;
    use_record.kind = trigger::TriggerKind::Use;
    f.level->triggers[use.packed()] = use_record;
    f.level->triggers[multiple.packed()] = trigger::TriggerRecord{};
    const Value trigger = Value::entity(use.ent_id());
    const gsc::Receiver first = f.self();
    const gsc::Receiver second = gsc::Receiver::entity(f.attacker.ent_id());
    const gsc::Receiver plain = gsc::Receiver::entity(multiple.ent_id());
    struct Case {
        const char* name;
        std::vector<Value> args;
        gsc::Receiver on;
        const char* text;
    };
    // The claimer must be a client, the argument must be an entity, and that entity must be a use
    // trigger. A missing argument gives the same error as one of the wrong type.
    const std::vector<Case> cases = {
        {"clientclaimtrigger", {trigger}, plain, "clientclaimtrigger: claimer must be a client."},
        {"clientclaimtrigger", {trigger}, gsc::Receiver::none(), "clientclaimtrigger: claimer must be a client."},
        {"clientreleasetrigger", {trigger}, plain, "clientreleasetrigger: releaser must be a client."},
        {"clientclaimtrigger", {}, first, "not an entity"},
        {"clientreleasetrigger", {f.str("use")}, first, "not an entity"},
        {"clientclaimtrigger", {Value::entity(multiple.ent_id())}, first,
         "trigger entity must be of type trigger_use or trigger_use_touch"},
        {"clientreleasetrigger", {Value::entity(multiple.ent_id())}, first,
         "trigger entity must be of type trigger_use or trigger_use_touch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(f.error_on(c.name, c.args, c.on), c.text);
    }
    // Refers to the live record, so each check below sees the effect of the calls before it.
    auto& claim = f.level->triggers[use.packed()].claimed_by;
    EXPECT_FALSE(claim);
    ASSERT_EQ(f.error_on("clientclaimtrigger", {trigger}, second), "succeeded");
    EXPECT_EQ(claim, std::optional<std::uint16_t>{1});
    // Held by player 1: player 0 neither takes nor frees it.
    ASSERT_EQ(f.error_on("clientclaimtrigger", {trigger}, first), "succeeded");
    ASSERT_EQ(f.error_on("clientreleasetrigger", {trigger}, first), "succeeded");
    EXPECT_EQ(claim, std::optional<std::uint16_t>{1});
    // Claiming again by the holder is harmless, and one release is enough afterwards: claims are
    // not counted.
    ASSERT_EQ(f.error_on("clientclaimtrigger", {trigger}, second), "succeeded");
    ASSERT_EQ(f.error_on("clientreleasetrigger", {trigger}, second), "succeeded");
    EXPECT_FALSE(claim);
    ASSERT_EQ(f.error_on("clientclaimtrigger", {trigger}, first), "succeeded");
    // Client 0 is a valid holder, so a free trigger has to be an empty optional and not a 0.
    EXPECT_EQ(claim, std::optional<std::uint16_t>{0});
}

TEST(Cod2Builtins, SightAndPhysicsTracesWithoutAClipMap) {
    Cod2CombatFixture f;
    const Value a = Value::vector({0, 0, 0});
    const Value b = Value::vector({1, 2, 3});
    EXPECT_EQ(f.error_of("sighttracepassed", {a, b}),
              "sightTracePassed takes a start, an end, hitCharacters and ignoreEnt");
    EXPECT_EQ(f.error_of("sighttracepassed", {a, b, f.str("1")}),
              "sightTracePassed takes a start, an end, hitCharacters and ignoreEnt");
    EXPECT_EQ(f.error_of("physicstrace", {a}), "takes a start and an end");
    EXPECT_EQ(f.error_of("physicstrace", {a, Value::integer(1)}), "takes a start and an end");
    // Nothing blocks a level without a clip map or entities in the way.
    EXPECT_EQ(f.call("sighttracepassed", {a, b, Value::integer(0), Value()})->as_int(), 1);
    // An unobstructed trace returns its end point unchanged.
    EXPECT_EQ(f.call("physicstrace", {a, b})->as_vector(), (math::Vec3{1, 2, 3}));
}

}  // namespace
}  // namespace brov::game::builtins
