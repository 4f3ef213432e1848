/*
 * Calls the United Offensive script builtins by name on a level with the UO rules and checks their
 * results, error texts and effects on the level. Most tests plant state straight into the player's
 * record, the turret records or an entity, make one call, then read the damageable set, the
 * triggers, the turrets or the outgoing commands. One bounds test instead loads a map and runs
 * script frames, because it checks how a resized trigger is linked into the area tree.
 */
#include "game/builtins/uo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/area/area_tree.h"
#include "game/builtins/client_testing.h"
#include "game/fields/write.h"
#include "game/host/queries.h"
#include "game/script/touch_testing.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;
using testing::PlayerFixture;

// The player fixture under the UO rules, with helpers for receivers other than the player. Each
// test that loads no map builds its own, so no record or link carries over from one test to the
// next.
struct UoFixture : PlayerFixture {
    UoFixture() : PlayerFixture(RULES_UO) {}

    // Spawns a bare entity and gives it a classname, which the turret builtins test before
    // anything is read from the entity's turret record. The field write returns an error or
    // nothing, so a false result means it went through.
    entity::EntityHandle spawn_classed(std::string_view classname) {
        const entity::EntityHandle h = *level->table().spawn_entity(ctx);
        EXPECT_FALSE(fields::host_set_field_unchecked(*level, ctx, h.number, h.generation, atom("classname"),
                                                      str(classname)));
        return h;
    }
    // Folds the outcome into one string, so the same comparison serves calls that must fail and
    // calls that must work. A call that unexpectedly works shows up as "succeeded" in the
    // mismatch, and no error is read from a good result.
    std::string error_on(entity::EntityHandle h, std::string_view name, std::initializer_list<Value> args) {
        const gsc::VmResult<Value> r = call(name, args, gsc::Receiver::entity(h.ent_id()));
        return r ? std::string("succeeded") : std::string(r.error().text());
    }
};

// A slot name leads to a weapon, and the counts are those of the weapon, not of the slot: the
// satchel is slot 6, yet its number comes from entry 3 of the arrays.
TEST(UoWeaponSlots, ReadTheSlotsByName) {
    UoFixture f;
    f.record().weapon_slots[1] = testing::RIFLE;
    f.record().weapon_slots[6] = testing::GRENADE;
    f.record().ammo[1] = 17;
    f.record().ammo_in_clip[1] = 4;
    f.record().ammo_in_clip[3] = 2;
    // Differs from the clip's 2 on purpose: a satchel answer of 9 would mean the reserve was read
    // for a weapon that has only a clip.
    f.record().ammo[3] = 9;
    EXPECT_EQ(f.on_player("getweaponslotammo", {f.str("primary")})->as_int(), 17);
    EXPECT_EQ(f.on_player("getweaponslotclipammo", {f.str("primary")})->as_int(), 4);
    // The satchel slot is read although the error text does not name it; a
    // clip-only weapon's ammunition is its clip.
    EXPECT_EQ(f.on_player("getweaponslotammo", {f.str("satchel")})->as_int(), 2);
    EXPECT_EQ(f.on_player("getweaponslotclipammo", {f.str("satchel")})->as_int(), 2);
    // A slot with no weapon in it gives 0 and raises no error.
    EXPECT_EQ(f.on_player("getweaponslotammo", {f.str("pistol")})->as_int(), 0);
    // Slot names are matched with their case, and the error repeats the name as the script wrote
    // it.
    EXPECT_EQ(f.player_error("getweaponslotammo", {f.str("Primary")}),
              "Unknown weaponslot name Primary. Valid weaponslots are \"primary\", \"primaryb\", \"pistol\", "
              "\"grenade\", and \"smokegrenade\"");
    // A value that is no string is refused with its own text, before any name is compared.
    EXPECT_EQ(f.player_error("getweaponslotammo", {Value::integer(1)}), "that builtin takes a weapon slot name");
}

// An unknown weapon name is not an error: "Rifle_mp" differs from the real name by one capital and
// gives 0, where the exact name gives the clip size of 5. An argument of the wrong kind does raise
// one.
TEST(UoWeaponSlots, FullClipAmmoNamesTheWeaponExactly) {
    UoFixture f;
    EXPECT_EQ(f.call("getfullclipammo", {f.str("rifle_mp")})->as_int(), 5);
    EXPECT_EQ(f.call("getfullclipammo", {f.str("Rifle_mp")})->as_int(), 0);
    EXPECT_EQ(f.error_of("getfullclipammo", {Value::integer(3)}), "getFullClipAmmo takes a weapon name");
}

TEST(UoPlayerState, StanceAndAttackButton) {
    UoFixture f;
    // The casts from raw numbers pin the values of the stance enum as well as the names, so
    // reordering the enum fails here.
    for (const auto& [byte, name] : std::vector<std::pair<std::uint8_t, std::string>>{
             {0, "stand"}, {1, "crouch"}, {2, "prone"}}) {
        f.record().stance = static_cast<world::Stance>(byte);
        EXPECT_EQ(f.text_of(*f.on_player("getstance", {})), name);
    }
    const entity::EntityHandle model = f.spawn_classed("script_model");
    // An entity that is no player and a call without a receiver end in the same error.
    EXPECT_EQ(f.error_on(model, "getstance", {}), "GetStance is only defined for players.");
    EXPECT_EQ(f.error_of("getstance", {}), "GetStance is only defined for players.");
    EXPECT_EQ(f.on_player("attackbuttonpressed", {})->as_int(), 0);
    f.record().buttons = 1;
    EXPECT_EQ(f.on_player("attackbuttonpressed", {})->as_int(), 1);
}

// The switch is membership of the entity's packed handle in the level's damageable set: 1 inserts
// it and 0 removes it. The argument count is checked first, and the newline is part of the error
// text.
TEST(UoTakeDamage, SwitchesNonPlayersOnlyAndCountsItsArguments) {
    UoFixture f;
    const entity::EntityHandle model = f.spawn_classed("script_model");
    EXPECT_EQ(f.error_on(model, "settakedamage", {Value::integer(1), Value::integer(1)}),
              "SetTakeDamage true/false\n");
    ASSERT_TRUE(f.call("settakedamage", {Value::integer(1)}, gsc::Receiver::entity(model.ent_id())));
    EXPECT_TRUE(f.level->combat.damageable.contains(model.packed()));
    ASSERT_TRUE(f.call("settakedamage", {Value::integer(0)}, gsc::Receiver::entity(model.ent_id())));
    EXPECT_FALSE(f.level->combat.damageable.contains(model.packed()));
    // A player: undefined, even for an argument that would not coerce.
    const gsc::VmResult<Value> r = f.on_player("settakedamage", {Value()});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind(), gsc::ValueKind::Undefined);
    // The player must stay out of the set, since the damage of players is left to the game rules.
    EXPECT_FALSE(f.level->combat.damageable.contains(f.player.packed()));
}

// These calls name no receiver, yet the errors are about the arguments, which shows the order of
// the checks. The integer 3 stands where the attacker belongs and must be an entity. `dodamage`
// needs two arguments at least, `dodamagemod` a third for the means.
TEST(UoDoDamage, ChecksArgumentsBeforeTheReceiver) {
    UoFixture f;
    EXPECT_EQ(f.error_of("dodamage", {Value::integer(5), Value::vector({0, 0, 0}), Value::integer(3)}),
              "doDamage takes entities");
    EXPECT_EQ(f.error_of("dodamage", {Value::integer(5)}),
              "DoDamage damageAmount sourceVec [attacker] [inflictor] [mod]\n");
    EXPECT_EQ(f.error_of("dodamagemod", {Value::integer(5), Value::vector({0, 0, 0})}),
              "DoDamageMod damageAmount sourceVec mod\n");
}

TEST(UoDoDamage, AModelIsHurtOnlyOnceItTakesDamage) {
    UoFixture f;
    const entity::EntityHandle model = f.spawn_classed("script_model");
    // Puts the model 10 units along x from the damage source at (0, 0, 0), so the hit has a
    // direction.
    ASSERT_FALSE(fields::host_set_field_unchecked(*f.level, f.ctx, model.number, model.generation, f.atom("origin"),
                                                  Value::vector({10.0f, 0, 0})));
    ASSERT_FALSE(fields::host_set_field_unchecked(*f.level, f.ctx, model.number, model.generation, f.atom("health"),
                                                  Value::integer(100)));
    const gsc::Receiver self = gsc::Receiver::entity(model.ent_id());
    // In order: the amount, the source point, the attacker, the inflictor and a means of death
    // that names nothing known.
    const std::vector<Value> hit{Value::integer(30), Value::vector({0, 0, 0}), Value::entity(f.player.ent_id()),
                                 Value::entity(f.player.ent_id()), f.str("MOD_NOT_A_MEANS")};
    // Before `settakedamage` the call succeeds but is without effect: no notify is queued. The
    // same arguments are used again below, so the switch alone makes the difference.
    ASSERT_TRUE(f.level->call_builtin(f.ctx, f.atom("dodamage"), self, hit));
    EXPECT_TRUE(f.notifies.empty());
    ASSERT_TRUE(f.call("settakedamage", {Value::integer(1)}, self));
    ASSERT_TRUE(f.level->call_builtin(f.ctx, f.atom("dodamage"), self, hit));
    ASSERT_FALSE(f.notifies.empty());
    EXPECT_EQ(f.atoms.text(f.notifies[0].event), "damage");
    // The notify carries the amount first and the means fifth; the size is asserted before either
    // is indexed.
    ASSERT_GE(f.notifies[0].args.size(), 5u);
    EXPECT_EQ(f.notifies[0].args[0].as_int(), 30);
    // An unknown means does not fail the call; the script is told "MOD_UNKNOWN" in its place.
    EXPECT_EQ(f.text_of(f.notifies[0].args[4]), "MOD_UNKNOWN");
}

// Neither corner given is the lower one on every axis, so each axis must be sorted by itself: x
// from 10 and 0, y from 0 and 10, z from 5 and 0 give the box (0, 0, 0) to (10, 10, 5). The third
// argument ends up in the trigger's `kind_flag`.
TEST(UoMountTrigger, OrdersTheCornersIntoABox) {
    UoFixture f;
    const gsc::VmResult<Value> r =
        f.call("spawntriggermount", {Value::vector({10, 0, 5}), Value::vector({0, 10, 0}), Value::integer(1)});
    ASSERT_TRUE(r);
    // The builtin returns the new entity, and its number and generation rebuild the handle that
    // keys the trigger map.
    const entity::EntityHandle h{r->as_entity().number, r->as_entity().generation};
    const auto it = f.level->triggers.find(h.packed());
    ASSERT_NE(it, f.level->triggers.end());
    EXPECT_EQ(it->second.kind, trigger::TriggerKind::Mount);
    EXPECT_EQ(it->second.kind_flag, 1);
    EXPECT_EQ(it->second.shape.mins, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(it->second.shape.maxs, (math::Vec3{10, 10, 5}));
    EXPECT_EQ(f.error_of("spawntriggermount", {Value::vector({0, 0, 0}), Value::integer(1), Value::integer(1)}),
              "spawnTriggerMount takes two vectors and a boolean");
}

// Two conditions must hold together: the classname of a fixed turret and a record in the level's
// turret map. The gun first has the class without the record, the script_model later has the
// record without the class, and both get the same error.
TEST(UoTurrets, HeatNeedsAFixedTurretOfTheMap) {
    UoFixture f;
    const entity::EntityHandle gun = f.spawn_classed("misc_turret");
    EXPECT_EQ(f.error_on(gun, "getturretheat", {}),
              "Can only call turret script functions on misc_mg42 or misc_turret");
    TurretRecord record;
    record.heat = 0.5f;
    record.overheating = true;
    f.level->linking.turrets[gun] = record;
    const gsc::Receiver self = gsc::Receiver::entity(gun.ent_id());
    EXPECT_EQ(f.call("getturretheat", {}, self)->as_float(), 0.5f);
    EXPECT_EQ(f.call("getturretoverheating", {}, self)->as_int(), 1);
    const entity::EntityHandle other = f.spawn_classed("script_model");
    f.level->linking.turrets[other] = record;
    EXPECT_EQ(f.error_on(other, "getturretoverheating", {}),
              "Can only call turret script functions on misc_mg42 or misc_turret");
}

TEST(UoBounds, SetsTheCollisionBoxUnorderedAndRefusesOtherArguments) {
    UoFixture f;
    const entity::EntityHandle model = f.spawn_classed("script_model");
    entity::GameEntity* e = f.level->table().get(model.number, model.generation);
    // The builtin changes the bounds of an entity whose shape has a collision box, so the shape is
    // set by hand first.
    e->shape = entity::EntityShape::Box;
    e->mins = {-1, -1, -1};
    e->maxs = {1, 1, 1};
    const gsc::Receiver self = gsc::Receiver::entity(model.ent_id());
    // The first vector is greater than the second on each axis, and both are stored as given.
    // Unlike `spawntriggermount`, this builtin does not sort its corners.
    ASSERT_TRUE(f.call("setbounds", {Value::vector({4, 5, 6}), Value::vector({-1, -2, -3})}, self));
    const std::pair<math::Vec3, math::Vec3> box{e->mins, e->maxs};
    EXPECT_EQ(box.first, (math::Vec3{4, 5, 6}));
    EXPECT_EQ(box.second, (math::Vec3{-1, -2, -3}));
    EXPECT_EQ(f.error_on(model, "setbounds", {Value::vector({0, 0, 0})}), "setBounds takes two vectors");
}

// The map script resizes the map's trigger "zone" once spawning has run.
constexpr std::string_view SETBOUNDS_GSC = R"(main()
{
    level thread resize();
}

resize()
{
    wait 0.05;
    zone = getent("zone", "targetname");
    zone setbounds((-40, -30, -20), (40, 30, 20));
}
)";

// What relinking links follows the script's box: the trigger's link moves
// from its model's box (x -231..-209 about its origin (-110, 0, 32), one unit
// of margin) to -151..-69.
TEST(UoBounds, AScriptsBoxIsWhatTheTriggerIsLinkedBy) {
    const tools::Bsp59Map map = script::testing::room_with_named_trigger("zone");
    script::testing::LoadFixture loads(map);
    loads.scripts["maps/mp/t1.gsc"] = std::string(SETBOUNDS_GSC);
    std::optional<script::Level> level = script::testing::load_map_level(loads, map, RULES_UO);
    ASSERT_TRUE(level);
    level::LevelState& state = *level->state;
    std::optional<entity::EntityHandle> zone;
    {
        // The throwaway context serves this one lookup; the block ends it before the frames below
        // run on the same VM.
        gsc::vm::ThrowawayCtx scratch(level->vm);
        zone = host::first_entity_with_targetname(state, scratch.ctx, "zone");
    }
    ASSERT_TRUE(zone);
    // Asks the area tree for a box shrunk to one point, with all content bits set in the mask so
    // that no entity is filtered out by its contents, and looks for the zone's number among the
    // results.
    const auto linked_at = [&](const math::Vec3& point) {
        std::vector<std::uint32_t> found;
        area::area_entities_in_box(state.geometry.area_tree, 0, point, point, 0xFFFFFFFFu, found);
        return std::find(found.begin(), found.end(), zone->number) != found.end();
    };
    // Before the script runs, x = -220 lies in the model's box of -231..-209 and x = -80 does not.
    // The same two points swap their answers once the box has changed.
    EXPECT_TRUE(linked_at({-220, 0, 64}));
    EXPECT_FALSE(linked_at({-80, 0, 32}));

    const std::uint32_t start = level->vm.script_time();
    // The script waits 0.05 s, which is one step of 50 ms, so three frames carry its thread past
    // the wait and through the call.
    for (std::uint32_t i = 1; i <= 3; ++i) (void)level->vm.run_frame(state, start + i * 50);
    const entity::GameEntity* e = state.table().get(zone->number, zone->generation);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mins, (math::Vec3{-40, -30, -20}));
    EXPECT_EQ(e->maxs, (math::Vec3{40, 30, 20}));
    EXPECT_FALSE(linked_at({-220, 0, 64}));
    EXPECT_TRUE(linked_at({-80, 0, 32}));
    const area::AreaLink& link = state.geometry.area_tree.links.at(zone->number);
    // Origin plus bounds, widened by the margin of 1: -110 - 40 - 1 = -151 and -110 + 40 + 1 = -69
    // on x, 32 - 20 - 1 = 11 and 32 + 20 + 1 = 53 on z.
    EXPECT_EQ(link.absmin, (math::Vec3{-151, -31, 11}));
    EXPECT_EQ(link.absmax, (math::Vec3{-69, 31, 53}));
}

// An entity without a collision box keeps none, and is relinked all the
// same: a client entity (shape None) leaves the area tree.
TEST(UoBounds, AnEntityWithoutACollisionBoxKeepsItsBoundsAndIsRelinked) {
    UoFixture f;
    const entity::EntityHandle player = f.player;
    entity::GameEntity* e = f.level->table().get(player.number, player.generation);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->shape, entity::EntityShape::None);
    // Copies, because `e` points at the live entity and would show any change on both sides of the
    // comparison.
    const math::Vec3 mins = e->mins;
    const math::Vec3 maxs = e->maxs;
    area::AreaLinkParams params;
    params.absmin = {-16, -16, 0};
    params.absmax = {16, 16, 72};
    params.contents = 0x2000000u;
    // Linked by hand first, so that the last check sees a link being removed and not one that
    // never was.
    area::area_link_entity(f.level->geometry.area_tree, player.number, params);
    ASSERT_TRUE(f.level->geometry.area_tree.links.at(player.number).linked());
    ASSERT_TRUE(f.on_player("setbounds", {Value::vector({-1, -1, -1}), Value::vector({1, 1, 1})}));
    EXPECT_EQ(e->mins, mins);
    EXPECT_EQ(e->maxs, maxs);
    EXPECT_FALSE(f.level->geometry.area_tree.links.at(player.number).linked());
}

// Two aliases must give two different commands, both starting with "S " and both queued for client
// 0. The number after the prefix is not pinned, as it depends on how the sounds are registered.
TEST(UoAnnouncer, SendsTheSoundNumberToThePlayerAlone) {
    UoFixture f;
    ASSERT_TRUE(f.on_player("playlocalannouncersound", {f.str("announce_a")}));
    ASSERT_TRUE(f.on_player("playlocalannouncersound", {f.str("announce_b")}));
    const std::vector<std::string> sent = f.commands_to(0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].rfind("S ", 0), 0u);
    EXPECT_NE(sent[0], sent[1]);
    EXPECT_EQ(f.player_error("playlocalannouncersound", {Value::integer(1)}), "takes a sound alias");
}

TEST(UoTurrets, ArcsSetTheAimLimitsOfAFixedTurret) {
    UoFixture f;
    const entity::EntityHandle gun = f.spawn_classed("misc_mg42");
    // The classname alone is not enough here either; the arcs work once the record below exists.
    EXPECT_EQ(f.error_on(gun, "setrightarc", {Value::integer(30)}),
              "Can only call turret script functions on misc_mg42 or misc_turret");
    f.level->linking.turrets[gun] = TurretRecord{};
    struct Case {
        const char* name;
        const char* text;
    };
    for (const Case& c : {Case{"setrightarc", "setRightArc takes an angle"}, Case{"setleftarc", "setLeftArc takes an angle"},
                          Case{"settoparc", "setTopArc takes an angle"},
                          Case{"setbottomarc", "setBottomArc takes an angle"}}) {
        SCOPED_TRACE(c.name);
        // A missing angle and a string that looks like a number get the same error: text is not
        // converted.
        EXPECT_EQ(f.error_on(gun, c.name, {}), c.text);
        EXPECT_EQ(f.error_on(gun, c.name, {f.str("30")}), c.text);
    }
    // Scripts give each arc as a positive angle. Right and top are stored negated as the lower
    // limits of yaw and pitch, left and bottom unchanged as the upper ones, so 30 to the right
    // becomes a yaw minimum of -30. Both Int and Float are taken.
    ASSERT_EQ(f.error_on(gun, "setrightarc", {Value::integer(30)}), "succeeded");
    ASSERT_EQ(f.error_on(gun, "setleftarc", {Value::number(45.5f)}), "succeeded");
    ASSERT_EQ(f.error_on(gun, "settoparc", {Value::integer(10)}), "succeeded");
    ASSERT_EQ(f.error_on(gun, "setbottomarc", {Value::integer(20)}), "succeeded");
    const TurretRecord& r = f.level->linking.turrets[gun];
    EXPECT_EQ(r.yaw_limits.min, -30.0f);
    EXPECT_EQ(r.yaw_limits.max, 45.5f);
    EXPECT_EQ(r.pitch_limits.min, -10.0f);
    EXPECT_EQ(r.pitch_limits.max, 20.0f);
}

TEST(UoRewindFx, QueuesTheRewindInMillisecondsToThePlayer) {
    UoFixture f;
    const Value player = Value::entity(f.player.ent_id());
    const entity::EntityHandle plain = f.spawn_classed("script_model");
    struct Case {
        std::vector<Value> args;
        const char* text;
        gsc::VmErrorKind kind;
    };
    // A wrong argument count, or a first argument that is no entity, gives the usage text as a
    // custom error. Past that point, a time that is no number and an entity that is no player are
    // type errors with their own texts.
    const std::vector<Case> cases = {
        {{}, "USAGE: rewindfx <entity> <time>", gsc::VmErrorKind::Custom},
        {{player}, "USAGE: rewindfx <entity> <time>", gsc::VmErrorKind::Custom},
        {{player, Value::integer(1), Value::integer(2)}, "USAGE: rewindfx <entity> <time>", gsc::VmErrorKind::Custom},
        {{Value::integer(0), Value::integer(1)}, "USAGE: rewindfx <entity> <time>", gsc::VmErrorKind::Custom},
        {{player, f.str("1")}, "rewindfx takes a time", gsc::VmErrorKind::BadType},
        {{Value::entity(plain.ent_id()), Value::integer(1)}, "that entity is not a player", gsc::VmErrorKind::BadType},
    };
    for (const Case& c : cases) {
        // The player is an argument of this builtin, so the call has no receiver.
        const gsc::VmResult<Value> r = f.level->call_builtin(f.ctx, f.atom("rewindfx"), gsc::Receiver::none(), c.args);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.text);
        EXPECT_EQ(r.error().kind(), c.kind);
    }
    // None of the refused calls may leave a command behind, or the exact list at the end would not
    // match.
    EXPECT_TRUE(f.level->outgoing.commands.empty());
    // The fraction is dropped before the product: 2.9 becomes 2 seconds and is sent as 2000, not
    // 2900.
    ASSERT_TRUE(f.call("rewindfx", {player, Value::number(2.9f)}));
    // The product wraps in 32 bits: 2147484 seconds are 2147484000 ms.
    ASSERT_TRUE(f.call("rewindfx", {player, Value::integer(2147484)}));
    // 2147484000 is above the largest signed 32-bit value, 2147483647, so it arrives as 2147484000
    // - 4294967296 = -2147483296.
    EXPECT_EQ(f.commands_to(0), (std::vector<std::string>{"F 2000", "F -2147483296"}));
}

}  // namespace
}  // namespace brov::game::builtins
