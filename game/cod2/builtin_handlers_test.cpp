/*
 * Exercises the CoD2 script builtins and the corpse code behind them against a real level object.
 * The fixture writes weapon files into a temporary pak, mounts it and puts client 0 in play. A
 * test then calls a builtin by its script name with that player as receiver. Weapons register on
 * first use and get their index from that order, so the order of calls in a test decides the
 * numbers it expects. Results are read back from the client's records, the level's fields and the
 * queue of outgoing client commands. The clone tests go on to the body queue and the corpse step.
 */
#include "game/builtins/cod2.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "engine/cvars.h"
#include "fs/mount_testing.h"
#include "game/builtins/builtins_testing.h"
#include "game/bodies/body_queue.h"
#include "game/builtins/cod2_combat.h"
#include "game/cod2/host_state.h"
#include "game/corpse.h"
#include "game/rules_profile.h"
#include "game/spawn.h"
#include "game/spawn_testing.h"
#include "game/vehicle/physics_testing.h"
#include "game/wire/entity_state.h"
#include "game/wire/wire_protocol.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/weapon_file.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;
using host::AmmoChange;

// A CoD2 level whose file set holds these weapon files; client 0 plays.
struct Cod2Fixture : testing::BuiltinFixture {
    // The pak has to be on disk before the mount, because the mount reads the directory as it
    // stands. A failed write or mount is reported without stopping the constructor, and the level
    // then keeps the file set it had. Health 100 of 100 and the session state "playing" are the
    // baseline the health and offhand tests count on.
    explicit Cod2Fixture(std::vector<std::pair<std::string, tools::WeaponKeys>> weapons = default_weapons())
        : BuiltinFixture(RULES_COD2) {
        std::vector<tools::ZipEntry> entries;
        for (const auto& [name, keys] : weapons) entries.push_back({"weapons/mp/" + name, tools::weapon_file_text(keys)});
        EXPECT_TRUE(tools::write_zip(dir.path() / "main" / "pak0.pk3", entries));
        auto mounted = fs::testing::mount_pk3_fixture(dir.path() / "main", std::nullopt, false);
        EXPECT_TRUE(mounted) << (mounted ? "" : mounted.error().joined());
        if (mounted) state().files = std::shared_ptr<fs::FileSet>(std::move(*mounted));
        player = client(0);
        level->clients.records[0].state = 0;
        level->clients.records[0].in_game = true;
        level->clients.records[0].max_health = 100;
        level->clients.records[0].health = 100;
        level->set_field_unchecked(ctx, player.number, player.generation, atom("sessionstate"), str("playing"));
    }
    // The numbers are picked so that results can be told apart: rifle_mp starts with 60 rounds and
    // a clip of 30, so a gift splits into 30 and 30. The two frag weapons share a class but not an
    // ammunition name, so one can run dry while the other still has rounds. The last two differ
    // just in how their clip size is spelt.
    static std::vector<std::pair<std::string, tools::WeaponKeys>> default_weapons() {
        return {
            {"rifle_mp",
             {{"weaponSlot", "primary"}, {"clipSize", "30"}, {"startAmmo", "60"}, {"maxAmmo", "90"},
              {"ammoName", "rifle"}, {"clipName", "rifle"}, {"weaponType", "bullet"}}},
            {"smg_mp",
             {{"weaponSlot", "primaryb"}, {"clipSize", "20"}, {"startAmmo", "40"}, {"maxAmmo", "80"},
              {"ammoName", "smg"}, {"clipName", "smg"}}},
            {"pistol_mp",
             {{"weaponSlot", "primary"}, {"clipSize", "8"}, {"startAmmo", "16"}, {"maxAmmo", "32"},
              {"ammoName", "pistol"}, {"clipName", "pistol"}}},
            {"frag_mp",
             {{"weaponSlot", "grenade"}, {"offhandClass", "Frag Grenade"}, {"clipSize", "1"}, {"startAmmo", "2"},
              {"maxAmmo", "4"}, {"ammoName", "frag"}, {"clipName", "frag"}}},
            {"frag2_mp",
             {{"weaponSlot", "grenade"}, {"offhandClass", "Frag Grenade"}, {"clipSize", "1"}, {"startAmmo", "2"},
              {"maxAmmo", "4"}, {"ammoName", "frag2"}, {"clipName", "frag2"}}},
            {"zero_mp", {{"clipSize", " 0 "}, {"ammoName", "z"}, {"clipName", "z"}}},
            {"zeroless_mp", {{"clipSize", "00"}, {"ammoName", "y"}, {"clipName", "y"}}},
        };
    }
    cod2::Cod2HostState& state() { return cod2_state(*level); }
    gsc::Receiver self() const { return gsc::Receiver::entity(player.ent_id()); }
    host::ClientGameState& record() { return level->clients.records[0]; }
    cod2::Cod2ClientEntry& cod2_record() { return cod2_client_record(*level, 0); }
    gsc::VmResult<Value> on_player(std::string_view name, std::initializer_list<Value> args) {
        return call(name, args, self());
    }
    // Gives "succeeded" when the call raised no error, so a comparison with an expected error text
    // fails readably.
    std::string player_error(std::string_view name, std::initializer_list<Value> args) {
        const gsc::VmResult<Value> r = on_player(name, args);
        return r ? std::string("succeeded") : std::string(r.error().text());
    }
    // Turns a refusal into 0, which works as a failure mark because registered weapons count from
    // 1. It also registers a name not yet known while the precache window is open, so a mere
    // lookup can change the list.
    std::uint32_t reg(std::string_view name) { return cod2_register_weapon(*level, name).value_or(0); }
    // Takes the registered index as it is, since slot 0 belongs to no weapon. An index past the
    // list throws from at().
    const weapon::WeaponDef& def(std::uint32_t w) { return *level->assets.weapons->slots.at(w); }
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        for (const auto& c : level->outgoing.commands) out.push_back(c.text);
        return out;
    }
    // The assertion returns from this helper alone. After a failed gift the calling test carries
    // on, and its later checks may fail as a consequence.
    void give(std::string_view name) { ASSERT_TRUE(on_player("giveweapon", {str(name)})); }

    brov::testing::TempDir dir;
    entity::EntityHandle player;
};

// An index, once handed out, must stay with its name: another spelling of the same name finds
// index 1 again, and refused names take up no number.
TEST(Cod2Registration, RegistersOnceIgnoringCaseWhilePrecacheIsOpen) {
    Cod2Fixture f;
    EXPECT_EQ(f.reg("rifle_mp"), 1u);
    EXPECT_EQ(f.reg("RIFLE_MP"), 1u);
    EXPECT_EQ(f.reg("smg_mp"), 2u);
    EXPECT_FALSE(cod2_register_weapon(*f.level, "none"));
    EXPECT_FALSE(cod2_register_weapon(*f.level, "NoNe"));
    EXPECT_FALSE(cod2_register_weapon(*f.level, "missing_mp"));
    EXPECT_EQ(f.state().weapon_names, (std::vector<std::string>{"rifle_mp", "smg_mp"}));
    // The slots are rebuilt over the whole list, ammunition numbered in order.
    ASSERT_EQ(f.level->assets.weapons->slots.size(), 3u);
    // Two weapons make three slots, as index 0 is kept free. Registering smg_mp must leave
    // rifle_mp's definition in slot 1.
    EXPECT_EQ(f.def(1).clipSize, 30);
    EXPECT_EQ(f.def(2).ammo_index, 2u);
    // Closing the window stops new names, while names already registered still resolve to their
    // index.
    f.level->level_start.precache_window_open = false;
    EXPECT_FALSE(cod2_register_weapon(*f.level, "pistol_mp"));
    EXPECT_EQ(f.reg("smg_mp"), 2u);
}

// The flag list runs parallel to the name list but counts from 0, so the flag of weapon 1,
// frag_mp, is element 0.
TEST(Cod2Registration, OffhandFlagsAndAClipSizeOfExactlyZero) {
    Cod2Fixture f;
    for (const char* name : {"frag_mp", "rifle_mp", "zero_mp", "zeroless_mp"}) EXPECT_NE(f.reg(name), 0u) << name;
    EXPECT_EQ(f.state().offhand_flags, (std::vector<bool>{true, false, false, false}));
    // " 0 " trims to exactly "0"; "00" is another text and the parser's
    // minimum of 1 stands.
    EXPECT_EQ(f.def(3).clipSize, 0);
    EXPECT_EQ(f.def(4).clipSize, 1);
}

// Indexes 1 to 63 are accepted in order. The 64th name has a valid file, so the full list is the
// one reason left to refuse it.
TEST(Cod2Registration, TheSixtyFourthNameIsRefusedWithAWarning) {
    std::vector<std::pair<std::string, tools::WeaponKeys>> weapons;
    for (int i = 0; i < 64; ++i) weapons.push_back({"w" + std::to_string(i), {{"clipSize", "1"}}});
    Cod2Fixture f(weapons);
    for (int i = 0; i < 63; ++i) ASSERT_EQ(f.reg("w" + std::to_string(i)), static_cast<std::uint32_t>(i + 1));
    // Capture begins after the 63 accepted names, so the text examined comes from the refused one.
    brov::testing::LogCapture log("cod2_register_limit.log");
    EXPECT_FALSE(cod2_register_weapon(*f.level, "w63"));
    EXPECT_NE(log.text().find("w63: more than 63 weapons registered, not registered"), std::string::npos);
    EXPECT_NE(log.text().find("brov_server::game::builtins::cod2"), std::string::npos);
    EXPECT_EQ(f.state().weapon_names.size(), 63u);
}

// With nothing registered the name string is empty. With three weapons the names are joined by
// single spaces in registration order, and the flag string is 33 characters long: one f, then 32
// zeros.
TEST(Cod2Registration, JoinedConfigstringsNameTheListAndItsFlags) {
    Cod2Fixture f;
    cod2_set_joined_configstring(*f.level);
    EXPECT_EQ(f.level->configstrings().table.at(COD2_WEAPON_NAMES_CONFIGSTRING), "");
    f.reg("rifle_mp");
    f.reg("smg_mp");
    f.reg("frag_mp");
    cod2_set_joined_configstring(*f.level);
    EXPECT_EQ(f.level->configstrings().table.at(COD2_WEAPON_NAMES_CONFIGSTRING), "rifle_mp smg_mp frag_mp");
    // Four names + 1: bits 0 to 3 of the first digit.
    EXPECT_EQ(f.level->configstrings().table.at(COD2_WEAPON_FLAGS_CONFIGSTRING), "f" + std::string(32, '0'));
}

// Replaces turret building with a stub, so the test sees which weapons the map spawn asks for and
// which of them end up registered.
TEST(Cod2Registration, MapItemsAndTurretsRegisterThroughTheSpawn) {
    struct Turrets : game::testing::SpawnServicesTesting {
        gsc::VmResult<void> spawn_turret(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle,
                                         std::string_view weapon, const TurretSpawnArgs&) override {
            // Records the weapon text and reports success without building anything. That
            // "missing_mp" is recorded too shows that a turret whose weapon did not register is
            // still passed on to be built.
            built.emplace_back(weapon);
            return {};
        }
        std::vector<std::string> built;
    } turrets;
    Cod2Fixture f;
    f.level->spawning.services = &turrets;
    ASSERT_TRUE(f.reg("rifle_mp"));
    // A turret's weapon and an item registered by name; one without a
    // weapon file, and a built-in item, register nothing.
    ASSERT_TRUE(spawn_map_entities(*f.level, f.ctx,
                                   "{\n\"classname\" \"worldspawn\"\n}\n"
                                   "{\n\"classname\" \"misc_turret\"\n\"weaponinfo\" \"SMG_MP\"\n}\n"
                                   "{\n\"classname\" \"misc_mg42\"\n\"weaponinfo\" \"missing_mp\"\n}\n"
                                   "{\n\"classname\" \"item_health\"\n}\n"));
    // The stub receives the map's own spelling, and the name list below keeps it as well: "SMG_MP"
    // is stored although the file is named smg_mp.
    EXPECT_EQ(turrets.built, (std::vector<std::string>{"SMG_MP", "missing_mp"}));
    // Looking up an item by name is a second way into the list. It gives frag_mp index 3 and sets
    // its offhand flag.
    ASSERT_TRUE(f.level->spawning.services->resolve_item_by_name(*f.level, f.ctx, "frag_mp"));
    EXPECT_EQ(f.state().weapon_names, (std::vector<std::string>{"rifle_mp", "SMG_MP", "frag_mp"}));
    EXPECT_EQ(f.state().offhand_flags, (std::vector<bool>{false, false, true}));
    // Points the level back at the CoD2 services in place of the local stub.
    f.level->spawning.services = &level_spawn_services(GameKind::Cod2);
}

// Under another rules profile, registering yields no index and setting the configstrings returns
// quietly, but asking for the CoD2 state itself throws. Code shared between games has to check the
// profile before it calls cod2_state.
TEST(Cod2Registration, OtherGamesRegisterNothing) {
    testing::BuiltinFixture f(RULES_COD1_1_1);
    EXPECT_FALSE(cod2_register_weapon(*f.level, "rifle_mp"));
    cod2_set_joined_configstring(*f.level);
    EXPECT_THROW(cod2_state(*f.level), InternalError);
}

// Client numbers 0 to 63 each have an entry from the start. The numbers tried beyond are the first
// one past the end, 1023, and the largest 32-bit value, which is what -1 becomes when converted to
// unsigned.
TEST(Cod2ClientEntries, OneEntryPerSlotAndNoneBeyond) {
    Cod2Fixture f;
    ASSERT_EQ(f.state().client_entries.size(), 64u);
    cod2_client_record(*f.level, 63).flags = COD2_FLAG_GOD;
    EXPECT_EQ(f.state().client_entries[63].flags, COD2_FLAG_GOD);
    for (std::uint32_t past : {64u, 1023u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(past);
        try {
            (void)cod2_client_record(*f.level, past);
            // Reached just when the call above did not throw.
            ADD_FAILURE() << "no internal error";
        } catch (const InternalError& e) {
            EXPECT_STREQ(e.what(), "index out of range");
        }
        // The list does not grow to reach the number.
        EXPECT_EQ(f.state().client_entries.size(), 64u);
    }
}

// The three gifts register as weapons 1, 2 and 3. A weapon slot holds the weapon's index, while
// possession is a separate bit, 1 shifted left by that index, so the third weapon can be held with
// no slot left for it.
TEST(Cod2GiveWeapon, NewPrimariesFillSlotsOneAndTwoThenNone) {
    Cod2Fixture f;
    f.give("rifle_mp");
    f.give("smg_mp");
    f.give("pistol_mp");
    EXPECT_EQ(f.record().weapon_slots[1], 1);
    EXPECT_EQ(f.record().weapon_slots[2], 2);
    // Held, yet in no slot.
    EXPECT_NE(f.record().weapons & (1u << 3), 0u);
    for (std::size_t s = 3; s < 8; ++s) EXPECT_EQ(f.record().weapon_slots[s], 0) << s;
    EXPECT_EQ(f.commands(), (std::vector<std::string>{"I \"1\"", "I \"1\"", "I \"1\""}));
    // A new weapon's clip fills first, the rest of the start ammunition goes
    // to stock.
    EXPECT_EQ(f.record().ammo_in_clip[f.def(1).clip_index], 30);
    // Of the 60 starting rounds 30 went into the clip, which leaves 30 here.
    EXPECT_EQ(f.record().ammo[f.def(1).ammo_index], 30);
}

// Giving a weapon that is already held looks at the stock and leaves the clip alone. A stock of 90
// is above the starting 60 and stays; a stock of 10 rises to 60, not to 70. Neither case sends the
// client a command.
TEST(Cod2GiveWeapon, AHeldWeaponWithFullStockChangesNothing) {
    Cod2Fixture f;
    f.give("rifle_mp");
    const std::uint32_t w = f.reg("rifle_mp");
    f.record().ammo[f.def(w).ammo_index] = 90;
    f.record().ammo_in_clip[f.def(w).clip_index] = 12;
    // Drops the command from the first gift, so that the empty list further down speaks for the
    // second gift alone.
    f.level->outgoing.commands.clear();
    f.give("rifle_mp");
    EXPECT_EQ(f.record().ammo[f.def(w).ammo_index], 90);
    EXPECT_EQ(f.record().ammo_in_clip[f.def(w).clip_index], 12);
    EXPECT_TRUE(f.commands().empty());
    // With stock below the start ammunition, stock is topped up to it.
    f.record().ammo[f.def(w).ammo_index] = 10;
    f.give("rifle_mp");
    EXPECT_EQ(f.record().ammo[f.def(w).ammo_index], 60);
    EXPECT_EQ(f.record().ammo_in_clip[f.def(w).clip_index], 12);
    EXPECT_TRUE(f.commands().empty());
}

// The first frag weapon becomes the current offhand, which the client learns through "C 1" ahead
// of the command sent for the gift. The second gift sends no "C", because frag_mp still has its
// two starting rounds.
TEST(Cod2GiveWeapon, ANewOffhandKeepsACurrentOffhandWithAmmunition) {
    Cod2Fixture f;
    f.give("frag_mp");
    EXPECT_EQ(f.cod2_record().offhand, 1u);
    EXPECT_EQ(f.commands(), (std::vector<std::string>{"C 1", "I \"1\""}));
    f.level->outgoing.commands.clear();
    f.give("frag2_mp");
    EXPECT_EQ(f.cod2_record().offhand, 1u);
    EXPECT_EQ(f.commands(), (std::vector<std::string>{"I \"1\""}));
}

// The gifts register frag_mp, frag2_mp and rifle_mp as 1, 2 and 3, which is why the choice shows
// up as 2 and as "C 2".
TEST(Cod2GiveWeapon, AnEmptyOffhandGivesWayToAHeldOneOfTheSameClass) {
    Cod2Fixture f;
    f.give("frag_mp");
    f.give("frag2_mp");
    f.give("rifle_mp");
    // frag_mp runs dry; choosing again picks frag2_mp, the first held frag
    // weapon with ammunition.
    const std::uint32_t frag = f.reg("frag_mp");
    // The two starting rounds are split between stock and a clip of one, so both counts have to be
    // cleared before the weapon counts as empty.
    f.record().ammo[f.def(frag).ammo_index] = 0;
    f.record().ammo_in_clip[f.def(frag).clip_index] = 0;
    f.level->outgoing.commands.clear();
    cod2_choose_offhand(*f.level, 0, 3);
    EXPECT_EQ(f.cod2_record().offhand, 2u);
    EXPECT_EQ(f.commands(), (std::vector<std::string>{"C 2"}));
}

// A number is not converted to a weapon name, and an entity that is no player is refused even when
// the weapon name is good.
TEST(Cod2GiveWeapon, ArgumentErrors) {
    Cod2Fixture f;
    EXPECT_EQ(f.player_error("giveweapon", {}), "giveWeapon takes a weapon name");
    EXPECT_EQ(f.player_error("giveweapon", {Value::integer(3)}), "giveWeapon takes a weapon name");
    const entity::EntityHandle other = f.level->table().spawn_entity(f.ctx).value();
    const gsc::VmResult<Value> r = f.call("giveweapon", {f.str("rifle_mp")}, gsc::Receiver::entity(other.ent_id()));
    ASSERT_FALSE(r);
    EXPECT_EQ(std::string(r.error().text()), "that entity is not a player");
}

// Covers a count below zero, one above the clip size, a fraction and a value that is not a number.
TEST(Cod2Ammo, ClipAmmoIsClampedToTheClip) {
    Cod2Fixture f;
    f.give("rifle_mp");
    const std::uint32_t clip = f.def(f.reg("rifle_mp")).clip_index;
    struct Case {
        Value count;
        std::int32_t clip;
    };
    // The fraction is dropped, so 7.9 gives 7. NaN has no whole value and ends as 0. Since this
    // case comes last, it leaves the clip empty for the checks below.
    for (const Case& c : {Case{Value::integer(-5), 0}, Case{Value::integer(1000), 30}, Case{Value::number(7.9f), 7},
                          Case{Value::number(std::numeric_limits<float>::quiet_NaN()), 0}}) {
        ASSERT_TRUE(f.on_player("setweaponclipammo", {f.str("rifle_mp"), c.count}));
        EXPECT_EQ(f.record().ammo_in_clip[clip], c.clip);
    }
    EXPECT_EQ(f.player_error("setweaponclipammo", {Value::integer(1)}), "setWeaponClipAmmo takes a weapon name");
    EXPECT_EQ(f.player_error("setweaponclipammo", {f.str("rifle_mp")}), "setWeaponClipAmmo takes a round count");
    // The count is stock plus clip: the gift left 30 in stock and the NaN case left 0 in the clip.
    // A name without a weapon file counts as 0 and raises no error.
    EXPECT_EQ(*f.on_player("getammocount", {f.str("rifle_mp")}), Value::integer(30 + 0));
    EXPECT_EQ(*f.on_player("getammocount", {f.str("missing_mp")}), Value::integer(0));
}

// The current weapon is an index in the client record and the current offhand a separate one in
// the CoD2 record, so each reads as "none" until it is set. The test sets the first by hand.
TEST(Cod2Player, CurrentWeaponOffhandAndSwitching) {
    Cod2Fixture f;
    EXPECT_EQ(f.text_of(*f.on_player("getcurrentweapon", {})), "none");
    f.give("rifle_mp");
    f.record().weapon = 1;
    EXPECT_EQ(f.text_of(*f.on_player("getcurrentweapon", {})), "rifle_mp");
    EXPECT_EQ(f.text_of(*f.on_player("getcurrentoffhand", {})), "none");
    f.give("frag_mp");
    EXPECT_EQ(f.text_of(*f.on_player("getcurrentoffhand", {})), "frag_mp");
    // In the session state "dead" the offhand reads as "none", yet the switch below still works in
    // that state.
    f.level->set_field_unchecked(f.ctx, f.player.number, f.player.generation, f.atom("sessionstate"), f.str("dead"));
    EXPECT_EQ(f.text_of(*f.on_player("getcurrentoffhand", {})), "none");
    f.level->outgoing.commands.clear();
    // frag_mp was given second, so its index is 2 and the client is sent "C 2". smg_mp was not
    // given to the player: the call returns 0 and sends nothing, where a name without a weapon
    // file raises an error.
    EXPECT_EQ(*f.on_player("switchtooffhand", {f.str("frag_mp")}), Value::integer(1));
    EXPECT_EQ(*f.on_player("switchtooffhand", {f.str("smg_mp")}), Value::integer(0));
    EXPECT_EQ(f.commands(), (std::vector<std::string>{"C 2"}));
    EXPECT_EQ(f.player_error("switchtooffhand", {f.str("missing_mp")}), "unknown weapon 'missing_mp'");
}

// The two builtins differ on a name without a weapon file: precacheItem raises an error, while
// precacheTurret accepts it. Once the window is closed both refuse, even for smg_mp, whose file
// exists.
TEST(Cod2Player, PrecacheWindowAndItemErrors) {
    Cod2Fixture f;
    ASSERT_TRUE(f.call("precacheitem", {f.str("rifle_mp")}));
    EXPECT_EQ(f.error_of("precacheitem", {f.str("missing_mp")}), "unknown item 'missing_mp'");
    ASSERT_TRUE(f.call("precacheturret", {f.str("missing_mp")}));
    EXPECT_EQ(f.error_of("precacheturret", {Value::integer(1)}), "precacheTurret takes a weapon name");
    f.level->level_start.precache_window_open = false;
    EXPECT_EQ(f.error_of("precacheitem", {f.str("smg_mp")}),
              "precacheItem must be called before any wait statements in the gametype or level script");
    EXPECT_EQ(f.error_of("precacheturret", {f.str("smg_mp")}),
              "precacheTurret must be called before any wait statements in the gametype or level script");
}

// The argument is a fraction of the maximum health. With a maximum of 100, 0.001 comes to 0.1,
// less than one whole point, and is refused; 0.5 comes to 50.
TEST(Cod2Player, SetNormalHealth) {
    Cod2Fixture f;
    brov::testing::LogCapture log("cod2_normal_health.log");
    ASSERT_TRUE(f.on_player("setnormalhealth", {Value::number(0.001f)}));
    // The command goes out even though the health was refused and stays at 100.
    EXPECT_EQ(f.commands(), (std::vector<std::string>{"I \"0\""}));
    EXPECT_NE(log.text().find("ERROR: Cannot setnormalhealth to 0 or below."), std::string::npos);
    EXPECT_EQ(f.record().health, 100);
    ASSERT_TRUE(f.on_player("setnormalhealth", {Value::number(0.5f)}));
    EXPECT_EQ(f.record().health, 50);
    EXPECT_EQ(f.player_error("setnormalhealth", {f.str("1")}), "setNormalHealth takes a number");

    // Another entity without an Int "maxhealth" keeps the fraction itself:
    // below 1 it is refused, above 1 it is capped at 1.
    const entity::EntityHandle box = f.level->table().spawn_entity(f.ctx).value();
    const gsc::Receiver on_box = gsc::Receiver::entity(box.ent_id());
    const gsc::Atom health = f.atom("health");
    // 77 can come from none of the calls below, so finding it again proves that 0.99 wrote
    // nothing.
    f.level->set_field_unchecked(f.ctx, box.number, box.generation, health, Value::integer(77));
    ASSERT_TRUE(f.call("setnormalhealth", {Value::number(0.99f)}, on_box));
    EXPECT_EQ(f.level->read_field(f.ctx, box.number, box.generation, health), Value::integer(77));
    // The stored value is the integer 1, not a float.
    ASSERT_TRUE(f.call("setnormalhealth", {Value::integer(5)}, on_box));
    EXPECT_EQ(f.level->read_field(f.ctx, box.number, box.generation, health), Value::integer(1));
    // Nothing goes to a client for an entity that is no player.
    EXPECT_EQ(f.commands(), (std::vector<std::string>{"I \"0\"", "I \"0\""}));
}

// These builtins work on the CoD2 client record: one flag, the view angles and the time of the
// last voice packet.
TEST(Cod2Player, StableMissileAnglesAndTalking) {
    Cod2Fixture f;
    ASSERT_TRUE(f.on_player("setstablemissile", {Value::integer(1)}));
    EXPECT_EQ(f.cod2_record().flags, COD2_FLAG_STABLE_MISSILE);
    // 0.4 counts as zero, so it clears the flag instead of setting it.
    ASSERT_TRUE(f.on_player("setstablemissile", {Value::number(0.4f)}));
    EXPECT_EQ(f.cod2_record().flags, 0u);
    EXPECT_EQ(f.player_error("setstablemissile", {}), "setStableMissile takes a number");
    const entity::EntityHandle box = f.level->table().spawn_entity(f.ctx).value();
    const gsc::VmResult<Value> r = f.call("setstablemissile", {Value::integer(1)}, gsc::Receiver::entity(box.ent_id()));
    ASSERT_FALSE(r);
    EXPECT_EQ(std::string(r.error().text()), "Type should be a player");

    f.cod2_record().view_angles = {10, 20, 30};
    EXPECT_EQ(*f.on_player("getplayerangles", {}), Value::vector({10, 20, 30}));

    engine::set_cvar(f.level->cvars(), "g_voiceChatTalkingDuration", "500");
    f.level->level_clock.time = 1000;
    EXPECT_EQ(*f.on_player("istalking", {}), Value::integer(0));
    struct Case {
        std::int32_t last;
        std::int32_t talking;
    };
    // At time 1000 with a duration of 500, a last voice time of 501 is 499 ms old and still counts
    // as talking, while 500 is exactly 500 ms old and does not. A time of 1001 lies in the future
    // and does not count either.
    for (const Case& c : {Case{1000, 1}, Case{501, 1}, Case{500, 0}, Case{1001, 0}}) {
        SCOPED_TRACE(c.last);
        f.cod2_record().last_voice_time = c.last;
        EXPECT_EQ(*f.on_player("istalking", {}), Value::integer(c.talking));
    }
}

// Runs the same builtin name under the CoD4 profile. Called without a receiver it must fail, and
// the kind of error shows that the name was found.
TEST(Cod2Player, TheCod4RowRunsTheTalkingHandler) {
    testing::BuiltinFixture f(RULES_COD4);
    const entity::EntityHandle player = f.client(0);
    engine::set_cvar(f.level->cvars(), "g_voiceChatTalkingDuration", "500");
    EXPECT_EQ(*f.call("istalking", {}, gsc::Receiver::entity(player.ent_id())), Value::integer(0));
    // The handler's receiver checks, not a missing builtin.
    const gsc::VmResult<Value> r = f.call("istalking", {});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().kind(), gsc::VmErrorKind::MissingBuiltin);
}

}  // namespace
}  // namespace brov::game::builtins

namespace brov::game::builtins {
namespace {

TEST(Cod2ClonePlayer, TheBodyFallsWithTheChosenDeathAnimation) {
    Cod2Fixture f;
    // The client has no entity copy yet, so there is nothing to clone: the call succeeds and
    // returns an undefined value, not an entity.
    EXPECT_EQ(*f.on_player("cloneplayer", {Value::integer(500)}), Value());
    const wire::WireProtocol& protocol = *wire::wire_protocol_of_profile(GameProfile::Cod2);
    wire::NetfieldValues player = wire::new_entity_values(protocol);
    ASSERT_TRUE(wire::set_state_field(player, protocol.entity, "eFlags", 0x2u | 0x4u));
    // Bit 0x200 is the toggle bit, and the low bits hold the animation number. The legs start with
    // the bit set and the torso with it clear, so a flip is tested in both directions.
    ASSERT_TRUE(wire::set_state_field(player, protocol.entity, "legsAnim", 0x200u | 12u));
    ASSERT_TRUE(wire::set_state_field(player, protocol.entity, "torsoAnim", 3u));
    ASSERT_TRUE(wire::set_state_f32(player, protocol.entity, "pos.trBase[0]", 40.0f));
    f.record().entity_copy = host::EntityStateCopy{std::vector<std::int32_t>(player.begin(), player.end()), 1};
    f.cod2_record().chosen_death_anim = 7;
    f.cod2_record().view_angles = {5, 135, 0};

    const gsc::VmResult<Value> body = f.on_player("cloneplayer", {Value::integer(500)});
    ASSERT_TRUE(body);
    ASSERT_EQ(body->kind(), gsc::ValueKind::Entity);
    const std::uint32_t number = body->as_entity().number;
    // Bodies take entity numbers 64 to 71, right after the 64 clients, so a body's record index is
    // its number minus 64.
    ASSERT_GE(number, 64u);
    ASSERT_LT(number, 72u);
    const std::optional<bodies::BodyRecord>& record = f.level->body_queue.records[number - 64];
    ASSERT_TRUE(record);
    const wire::NetfieldValues& v = record->state.values;
    auto word = [&](std::string_view name) { return wire::state_field(v, protocol.entity, name).value_or(0); };
    EXPECT_EQ(word("eType"), 2u);
    EXPECT_EQ(word("clientNum"), 0u);
    // Bit 1 goes, 17 and 19 come (the slot's toggle may add bit 1 back).
    EXPECT_EQ(word("eFlags") & ~0x2u, 0x4u | (1u << 17) | (1u << 19));
    // A new animation flips the toggle bit of each part.
    EXPECT_EQ(word("legsAnim"), 7u);
    EXPECT_EQ(word("torsoAnim"), 0x200u);
    // The body keeps the player's yaw of 135 but not the pitch of 5. State words are integers that
    // carry the bits of a float, hence the bit casts.
    EXPECT_EQ(std::bit_cast<float>(word("apos.trBase[1]")), 135.0f);
    EXPECT_EQ(std::bit_cast<float>(word("apos.trBase[0]")), 0.0f);
    // Without a current origin the body falls from the player's position,
    // at most 80 units a second each way across.
    EXPECT_EQ(read_state_vec3(v, protocol.entity, "pos.trBase"), (math::Vec3{40.0f, 0.0f, 0.0f}));
    EXPECT_EQ(word("pos.trType"), 5u);
    EXPECT_EQ(word("groundEntityNum"), 1023u);
    // The death animation's duration is when the fresh-corpse flag goes.
    ASSERT_TRUE(record->flag_clear);
    // The mask is bit 19, one of the two bits the clone added to eFlags above.
    EXPECT_EQ(record->flag_clear->mask, 1u << 19);
    EXPECT_EQ(record->flag_clear->delay, 500u);
}

TEST(Cod2ClonePlayer, TheBodyStartsFromTheCurrentOriginWithTheCappedVelocity) {
    struct Case {
        const char* max_velocity;  // none: the cvar is absent
        math::Vec3 velocity;
        math::Vec3 delta;
    };
    // An absent or empty cvar means a limit of 80, and "60" lowers it to 60. In these cases the
    // limit cuts x and y from above: 100 becomes 80, while -300 and the z value 250 come through
    // unchanged.
    for (const Case& c : {Case{nullptr, {100, -300, 250}, {80, -300, 250}}, Case{"", {100, 90, 0}, {80, 80, 0}},
                          Case{"60", {100, 10, -20}, {60, 10, -20}}}) {
        SCOPED_TRACE(c.max_velocity ? c.max_velocity : "absent");
        Cod2Fixture f;
        if (c.max_velocity) engine::set_cvar(f.level->cvars(), "g_clonePlayerMaxVelocity", c.max_velocity);
        const wire::WireProtocol& protocol = *wire::wire_protocol_of_profile(GameProfile::Cod2);
        wire::NetfieldValues player = wire::new_entity_values(protocol);
        write_state_vec3(player, protocol.entity, "pos.trBase", {40, 0, 0});
        write_state_vec3(player, protocol.entity, "pos.trDelta", c.velocity);
        f.record().entity_copy = host::EntityStateCopy{std::vector<std::int32_t>(player.begin(), player.end()), 1};
        // With this set, the current origin {1, 2, 3} is used in place of {40, 0, 0} from the
        // entity copy.
        f.cod2_record().origin_valid = true;
        f.cod2_record().current_origin = {1, 2, 3};
        f.level->level_clock.time = 4321;
        const gsc::VmResult<Value> body = f.on_player("cloneplayer", {Value::number(-2.5f)});
        ASSERT_TRUE(body);
        const std::optional<bodies::BodyRecord>& record = f.level->body_queue.records[body->as_entity().number - 64];
        ASSERT_TRUE(record);
        const wire::NetfieldValues& v = record->state.values;
        EXPECT_EQ(read_state_vec3(v, protocol.entity, "pos.trBase"), (math::Vec3{1, 2, 3}));
        EXPECT_EQ(read_state_vec3(v, protocol.entity, "pos.trDelta"), c.delta);
        EXPECT_EQ(wire::state_field(v, protocol.entity, "pos.trTime"), 4321u);
        // The corpse pass moves it on from there, in the CoD2 box.
        const CorpseMotion& motion = cod2_state(*f.level).corpses.motions[body->as_entity().number - 64];
        EXPECT_EQ(motion.origin, (math::Vec3{1, 2, 3}));
        EXPECT_EQ(motion.maxs, CORPSE_MAXS_COD2);
        EXPECT_EQ(motion.anim_state, 0u);
        // A negative duration clears the flag at the first chance.
        ASSERT_TRUE(record->flag_clear);
        EXPECT_EQ(record->flag_clear->delay, 0u);
    }
}

// A corpse cloned inside a volume that forbids corpses is gone after the
// level's first corpse step: its body record emptied and its entity freed.
TEST(Cod2ClonePlayer, ACorpseInANoCorpseVolumeIsFreedByTheCorpseStep) {
    Cod2Fixture f;
    // The volume reaches up to z 40 and 64 units to each side, so a body starting at z 30 in the
    // middle is inside it from its first moment.
    const std::unique_ptr<world::CollisionWorld> room =
        vehicle::testing::room({{{-64, -64, vehicle::testing::FLOOR_Z}, {64, 64, 40}, NO_CORPSE_CONTENTS, {}, 0}});
    const wire::WireProtocol& protocol = *wire::wire_protocol_of_profile(GameProfile::Cod2);
    wire::NetfieldValues player = wire::new_entity_values(protocol);
    write_state_vec3(player, protocol.entity, "pos.trBase", {0, 0, 30});
    f.record().entity_copy = host::EntityStateCopy{std::vector<std::int32_t>(player.begin(), player.end()), 1};
    f.level->level_clock.time = 1000;
    const gsc::VmResult<Value> body = f.on_player("cloneplayer", {Value::integer(0)});
    ASSERT_TRUE(body);
    const std::uint32_t number = body->as_entity().number;
    ASSERT_TRUE(f.level->table().entity_handle_at(number));
    Cod2LevelCorpses& corpses = cod2_state(*f.level).corpses;

    // Without a world nothing moves.
    EXPECT_TRUE(run_level_cod2_corpses(*f.level, corpses, nullptr, 1050).empty());
    // A call without a world must not count as a pass, so the time of the last pass stays unset.
    EXPECT_FALSE(corpses.last_pass);
    std::vector<std::uint32_t> removed;
    // Steps of 50 ms from 1050 allow at most 19 passes. The loop stops at the first removal,
    // because another pass would overwrite the list that is checked next.
    for (std::int32_t now = 1050; now < 2000 && removed.empty(); now += 50) {
        removed = run_level_cod2_corpses(*f.level, corpses, room.get(), now);
    }
    EXPECT_EQ(removed, (std::vector<std::uint32_t>{number}));
    // Both sides have to go together: the body record, and the entity under the same number.
    EXPECT_FALSE(f.level->body_queue.records[number - 64]);
    EXPECT_FALSE(f.level->table().entity_handle_at(number));
}

}  // namespace
}  // namespace brov::game::builtins
