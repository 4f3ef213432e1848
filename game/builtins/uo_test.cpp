#include "game/builtins/uo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/builtins/client_testing.h"
#include "game/fields/write.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;
using testing::PlayerFixture;

struct UoFixture : PlayerFixture {
    UoFixture() : PlayerFixture(level::GAME_PROFILE_UO) {}

    entity::EntityHandle spawn_classed(std::string_view classname) {
        const entity::EntityHandle h = *level->table().spawn_entity(ctx);
        EXPECT_FALSE(fields::host_set_field_unchecked(*level, ctx, h.number, h.generation, atom("classname"),
                                                      str(classname)));
        return h;
    }
    std::string error_on(entity::EntityHandle h, std::string_view name, std::initializer_list<Value> args) {
        const gsc::VmResult<Value> r = call(name, args, gsc::Receiver::entity(h.ent_id()));
        return r ? std::string("succeeded") : std::string(r.error().text());
    }
};

TEST(UoWeaponSlots, ReadTheSlotsByName) {
    UoFixture f;
    f.record().weapon_slots[1] = testing::RIFLE;
    f.record().weapon_slots[6] = testing::GRENADE;
    f.record().ammo[1] = 17;
    f.record().ammo_in_clip[1] = 4;
    f.record().ammo_in_clip[3] = 2;
    f.record().ammo[3] = 9;
    EXPECT_EQ(f.on_player("getweaponslotammo", {f.str("primary")})->as_int(), 17);
    EXPECT_EQ(f.on_player("getweaponslotclipammo", {f.str("primary")})->as_int(), 4);
    // The satchel slot is read although the error text does not name it; a
    // clip-only weapon's ammunition is its clip.
    EXPECT_EQ(f.on_player("getweaponslotammo", {f.str("satchel")})->as_int(), 2);
    EXPECT_EQ(f.on_player("getweaponslotclipammo", {f.str("satchel")})->as_int(), 2);
    EXPECT_EQ(f.on_player("getweaponslotammo", {f.str("pistol")})->as_int(), 0);
    EXPECT_EQ(f.player_error("getweaponslotammo", {f.str("Primary")}),
              "Unknown weaponslot name Primary. Valid weaponslots are \"primary\", \"primaryb\", \"pistol\", "
              "\"grenade\", and \"smokegrenade\"");
    EXPECT_EQ(f.player_error("getweaponslotammo", {Value::integer(1)}), "that builtin takes a weapon slot name");
}

TEST(UoWeaponSlots, FullClipAmmoNamesTheWeaponExactly) {
    UoFixture f;
    EXPECT_EQ(f.call("getfullclipammo", {f.str("rifle_mp")})->as_int(), 5);
    EXPECT_EQ(f.call("getfullclipammo", {f.str("Rifle_mp")})->as_int(), 0);
    EXPECT_EQ(f.error_of("getfullclipammo", {Value::integer(3)}), "getFullClipAmmo takes a weapon name");
}

TEST(UoPlayerState, StanceAndAttackButton) {
    UoFixture f;
    for (const auto& [byte, name] : std::vector<std::pair<std::uint8_t, std::string>>{
             {0, "stand"}, {1, "crouch"}, {2, "prone"}}) {
        f.record().stance = byte;
        EXPECT_EQ(f.text_of(*f.on_player("getstance", {})), name);
    }
    const entity::EntityHandle model = f.spawn_classed("script_model");
    EXPECT_EQ(f.error_on(model, "getstance", {}), "GetStance is only defined for players.");
    EXPECT_EQ(f.error_of("getstance", {}), "GetStance is only defined for players.");
    EXPECT_EQ(f.on_player("attackbuttonpressed", {})->as_int(), 0);
    f.record().buttons = 1;
    EXPECT_EQ(f.on_player("attackbuttonpressed", {})->as_int(), 1);
}

TEST(UoTakeDamage, SwitchesNonPlayersOnlyAndCountsItsArguments) {
    UoFixture f;
    const entity::EntityHandle model = f.spawn_classed("script_model");
    EXPECT_EQ(f.error_on(model, "settakedamage", {Value::integer(1), Value::integer(1)}),
              "SetTakeDamage true/false\n");
    ASSERT_TRUE(f.call("settakedamage", {Value::integer(1)}, gsc::Receiver::entity(model.ent_id())));
    EXPECT_TRUE(f.level->damageable.contains(model.packed()));
    ASSERT_TRUE(f.call("settakedamage", {Value::integer(0)}, gsc::Receiver::entity(model.ent_id())));
    EXPECT_FALSE(f.level->damageable.contains(model.packed()));
    // A player: undefined, even for an argument that would not coerce.
    const gsc::VmResult<Value> r = f.on_player("settakedamage", {Value()});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind(), gsc::ValueKind::Undefined);
    EXPECT_FALSE(f.level->damageable.contains(f.player.packed()));
}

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
    ASSERT_FALSE(fields::host_set_field_unchecked(*f.level, f.ctx, model.number, model.generation, f.atom("origin"),
                                                  Value::vector({10.0f, 0, 0})));
    ASSERT_FALSE(fields::host_set_field_unchecked(*f.level, f.ctx, model.number, model.generation, f.atom("health"),
                                                  Value::integer(100)));
    const gsc::Receiver self = gsc::Receiver::entity(model.ent_id());
    const std::vector<Value> hit{Value::integer(30), Value::vector({0, 0, 0}), Value::entity(f.player.ent_id()),
                                 Value::entity(f.player.ent_id()), f.str("MOD_NOT_A_MEANS")};
    ASSERT_TRUE(f.level->call_builtin(f.ctx, f.atom("dodamage"), self, hit));
    EXPECT_TRUE(f.notifies.empty());
    ASSERT_TRUE(f.call("settakedamage", {Value::integer(1)}, self));
    ASSERT_TRUE(f.level->call_builtin(f.ctx, f.atom("dodamage"), self, hit));
    ASSERT_FALSE(f.notifies.empty());
    EXPECT_EQ(f.atoms.text(f.notifies[0].event), "damage");
    ASSERT_GE(f.notifies[0].args.size(), 5u);
    EXPECT_EQ(f.notifies[0].args[0].as_int(), 30);
    EXPECT_EQ(f.text_of(f.notifies[0].args[4]), "MOD_UNKNOWN");
}

TEST(UoMountTrigger, OrdersTheCornersIntoABox) {
    UoFixture f;
    const gsc::VmResult<Value> r =
        f.call("spawntriggermount", {Value::vector({10, 0, 5}), Value::vector({0, 10, 0}), Value::integer(1)});
    ASSERT_TRUE(r);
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

TEST(UoTurrets, HeatNeedsAFixedTurretOfTheMap) {
    UoFixture f;
    const entity::EntityHandle gun = f.spawn_classed("misc_turret");
    EXPECT_EQ(f.error_on(gun, "getturretheat", {}),
              "Can only call turret script functions on misc_mg42 or misc_turret");
    TurretRecord record;
    record.heat = 0.5f;
    record.overheating = 1;
    f.level->turrets[gun] = record;
    const gsc::Receiver self = gsc::Receiver::entity(gun.ent_id());
    EXPECT_EQ(f.call("getturretheat", {}, self)->as_float(), 0.5f);
    EXPECT_EQ(f.call("getturretoverheating", {}, self)->as_int(), 1);
    const entity::EntityHandle other = f.spawn_classed("script_model");
    f.level->turrets[other] = record;
    EXPECT_EQ(f.error_on(other, "getturretoverheating", {}),
              "Can only call turret script functions on misc_mg42 or misc_turret");
}

TEST(UoBounds, SetsTheKeptBoxUnorderedAndRefusesOtherArguments) {
    UoFixture f;
    const entity::EntityHandle model = f.spawn_classed("script_model");
    f.level->entity_bounds[{model.number, model.generation}] = {{-1, -1, -1}, {1, 1, 1}};
    const gsc::Receiver self = gsc::Receiver::entity(model.ent_id());
    ASSERT_TRUE(f.call("setbounds", {Value::vector({4, 5, 6}), Value::vector({-1, -2, -3})}, self));
    const auto& box = f.level->entity_bounds.at({model.number, model.generation});
    EXPECT_EQ(box.first, (math::Vec3{4, 5, 6}));
    EXPECT_EQ(box.second, (math::Vec3{-1, -2, -3}));
    EXPECT_EQ(f.error_on(model, "setbounds", {Value::vector({0, 0, 0})}), "setBounds takes two vectors");
}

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

}  // namespace
}  // namespace brov::game::builtins
