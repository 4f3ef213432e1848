/*
 * Checks how a hit on a CoD4 player is scaled, recorded and delivered, at two levels. The plain
 * tests call the scaling and the record builder directly on the bare host state of
 * `DamageWeapons`, whose cached weapon words can be overwritten. The `Cod4DamagePlayer` tests send
 * hits through `damage_player_cod4` on a loaded level, where a small script copies the callback's
 * arguments into level fields that the tests read back. `EffectsRecorder` samples the script's hit
 * counter when the effects run, which shows the order of the two. The counter must be an integer 0
 * and both clients playing before a hit is sent.
 */
#include "game/cod4/player_damage.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cod4/weapon_move_params.h"
#include "game/cod4/client_record.h"
#include "game/cod4/combat_testing.h"
#include "game/cod4/weapon_registration.h"
#include "game/host/level_state.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::weapon_move_param_cod4;

// Hit location indexes. The record test below ties 2 to "head" and 18 to "gun", the one location
// where a weapon that is no bullet weapon scales to 0.
constexpr std::uint32_t HEAD = 2;
constexpr std::uint32_t TORSO = 4;
constexpr std::uint32_t GUN = 18;

// A host state whose weapon list holds the fixture's combat weapons, in
// registration order from index 1, with its cache built.
struct DamageWeapons {
    // Initialised before the constructor body runs, so the body can fill the state straight away.
    std::unique_ptr<HostState> state = new_cod4_host_state();
    DamageWeapons() {
        // The definitions come first because each appended record takes its `def` from them; the
        // cache is synced last, once the table is complete.
        state->weapon_defs = testing::combat_weapon_defs_cod4();
        for (const char* name : tools::COMBAT_WEAPON_NAMES_COD4) {
            (void)append_weapon_record_cod4(state->weapon_table, state->weapon_defs.at(name)->def);
        }
        sync_weapon_cache_cod4(*state);
    }
    // The search starts at 1 because index 0 stands for no weapon. An unknown name fails the test
    // but does not stop it: the 0 returned makes the hit one without a weapon.
    std::uint32_t index(std::string_view name) const {
        for (std::uint32_t i = 1; i < state->weapon_table.records.size(); ++i)
            if (state->weapon_table.records[i].name == name) return i;
        ADD_FAILURE() << name;
        return 0;
    }
    // Gives the weapon's cached definition this word at `offset`.
    void patch(std::string_view name, std::uint16_t offset, std::uint32_t word) {
        // The entry holds its params through a shared pointer, so the change is made on a copy and
        // the pointer is then swapped. Anything else that shares the old params keeps its values.
        // The change lasts as long as this object, so later checks in the same test see it.
        WeaponRecordCod4& entry = state->weapon_cache.entries.at(index(name));
        auto params = std::make_shared<brov::cod4::WeaponMoveParamsCod4>(*entry.params);
        // Stores the word low byte first: 0x7FC00000 becomes 00 00 C0 7F. `at` throws if the
        // offset plus four bytes runs past the raw block.
        for (std::size_t i = 0; i < 4; ++i) params->raw.at(offset + i) = static_cast<std::uint8_t>(word >> (8 * i));
        entry.params = std::move(params);
    }
    PlayerHitCod4 hit(std::string_view weapon, std::int32_t damage, std::uint32_t location,
                      std::string means = "MOD_PISTOL_BULLET") const {
        PlayerHitCod4 h;
        // An empty name gives index 0 without a search, since `index` would report a failure for
        // it.
        h.weapon = weapon.empty() ? 0 : index(weapon);
        h.damage = damage;
        h.hit_location = location;
        h.means_of_death = std::move(means);
        return h;
    }
};

TEST(Cod4PlayerDamage, TheHitLocationScalesBulletsAndEveryAcceptedHitDoesAtLeastOne) {
    struct Case {
        const char* name;
        const char* weapon;
        std::int32_t damage;
        std::uint32_t location;
        const char* means;
        std::int32_t expected;
    };
    // Worked values: 40 * 1.5 = 60 for the pistol, and 33 * 1.4 = 46.2, cut to 46, for the rifle.
    // 2000000000 * 1.5 is 3000000000, past the 32-bit limit, so it stops at 2147483647. An
    // expected 1 on the gun is a product of 0 raised to the minimum. Locations 19 and 25 both keep
    // the full 40, so only index 18 itself counts as the gun here, although the record names
    // higher indexes "gun" too.
    const Case cases[] = {
        {"pistol head 1.5", "colt45_mp", 40, HEAD, "MOD_PISTOL_BULLET", 60},
        {"pistol torso 1", "colt45_mp", 40, TORSO, "MOD_PISTOL_BULLET", 40},
        {"rifle head 1.4, truncated", "m4_gl_mp", 33, HEAD, "MOD_RIFLE_BULLET", 46},
        {"bullet past the 19 locations", "colt45_mp", 40, 19, "MOD_PISTOL_BULLET", 40},
        {"grenade splash on the gun", "frag_grenade_mp", 40, GUN, "MOD_GRENADE_SPLASH", 1},
        {"grenade splash on the torso", "frag_grenade_mp", 40, TORSO, "MOD_GRENADE_SPLASH", 40},
        {"grenade past the locations is no gun", "frag_grenade_mp", 40, 25, "MOD_GRENADE_SPLASH", 40},
        {"melee is never scaled", "colt45_mp", 40, HEAD, "MOD_MELEE", 40},
        {"melee on the gun", "frag_grenade_mp", 40, GUN, "MOD_MELEE", 40},
        {"no weapon: 0 on the gun", "", 40, GUN, "MOD_RIFLE_BULLET", 1},
        {"no weapon elsewhere", "", 40, HEAD, "MOD_RIFLE_BULLET", 40},
        {"clamped to 32 bits", "colt45_mp", 2000000000, HEAD, "MOD_PISTOL_BULLET", 2147483647},
    };
    DamageWeapons w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(location_scaled_damage_cod4(*w.state, w.hit(c.weapon, c.damage, c.location, c.means)), c.expected);
    }
    // A multiplier of 0, a NaN one and a turret's class.
    w.patch("colt45_mp", weapon_move_param_cod4("locHead"), 0);
    // 40 * 0 = 0, raised to 1: a multiplier of zero cannot cancel an accepted hit.
    EXPECT_EQ(location_scaled_damage_cod4(*w.state, w.hit("colt45_mp", 40, HEAD)), 1);
    // The bits of a quiet NaN in a 32-bit float. The product is NaN too, which becomes 0 before
    // the minimum makes it 1.
    w.patch("colt45_mp", weapon_move_param_cod4("locHead"), 0x7FC00000u);
    EXPECT_EQ(location_scaled_damage_cod4(*w.state, w.hit("colt45_mp", 40, HEAD)), 1);
    w.patch("barrett_mp", weapon_move_param_cod4("weaponClass"), 7);
    // With the turret's class the head multiplier is no longer used, so 40 stays 40, and the gun
    // location below falls to 0 and then 1.
    EXPECT_EQ(location_scaled_damage_cod4(*w.state, w.hit("barrett_mp", 40, HEAD, "MOD_RIFLE_BULLET")), 40);
    EXPECT_EQ(location_scaled_damage_cod4(*w.state, w.hit("barrett_mp", 40, GUN, "MOD_RIFLE_BULLET")), 1);
}

TEST(Cod4PlayerDamage, TheRecordNamesTheLocationWeaponDirectionAndAttacker) {
    DamageWeapons w;
    PlayerHitCod4 h = w.hit("m4_gl_mp", 30, GUN, "MOD_RIFLE_BULLET");
    h.victim = 3;
    h.attacker = 5;
    h.damage_flags = 2;
    h.point = {1, 2, 3};
    h.direction = {0, 3, 4};
    // Calls the record builder without the scaling step, so the damage of 30 must come back
    // unchanged.
    PlayerDamageRecordCod4 r = player_damage_record_cod4(*w.state, h);
    EXPECT_EQ(r.weapon, "m4_gl_mp");
    EXPECT_EQ(r.hit_location, "gun");
    EXPECT_EQ(r.attacker, 5u);
    EXPECT_FALSE(r.no_attacker);
    EXPECT_EQ(r.victim, 3u);
    EXPECT_EQ(r.damage, 30);
    EXPECT_EQ(r.damage_flags, 2);
    EXPECT_EQ(r.means_of_death, "MOD_RIFLE_BULLET");
    EXPECT_EQ(r.point, (math::Vec3{1, 2, 3}));
    // The direction (0, 3, 4) has length 5, so its unit form is (0, 0.6, 0.8).
    EXPECT_FLOAT_EQ(r.direction[1], 0.6f);
    EXPECT_FLOAT_EQ(r.direction[2], 0.8f);

    struct Location {
        std::uint32_t index;
        const char* name;
    };
    for (const Location& l : {Location{0, "none"}, Location{HEAD, "head"}, Location{17, "left_foot"},
                              Location{18, "gun"}, Location{40, "gun"}}) {
        SCOPED_TRACE(l.index);
        h.hit_location = l.index;
        EXPECT_EQ(player_damage_record_cod4(*w.state, h).hit_location, l.name);
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The last vector has finite components, but 3e38 squared is beyond the float range. It must
    // still give zero, not a vector that is no longer of unit length.
    for (const math::Vec3& d : {math::Vec3{0, 0, 0}, math::Vec3{inf, 0, 0}, math::Vec3{nan, 1, 0},
                                math::Vec3{3e38f, 3e38f, 0}}) {
        SCOPED_TRACE(d[0]);
        h.direction = d;
        EXPECT_EQ(player_damage_record_cod4(*w.state, h).direction, math::Vec3{});
    }
    // Only the attacker changes here. The record keeps a flag for it, while the event built from
    // the record must carry an empty attacker.
    h.attacker = NO_ATTACKER_COD4;
    r = player_damage_record_cod4(*w.state, h);
    EXPECT_TRUE(r.no_attacker);
    EXPECT_FALSE(player_damage_event_cod4(r).attacker);
}

constexpr std::string_view DAMAGE_CALLBACKS_GSC = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect() {}
CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j)
{
    level.hits = level.hits + 1;
    level.hit_self = self;
    level.hit_inflictor = a;
    level.hit_attacker = b;
    level.hit_damage = c;
    level.hit_flags = d;
    level.hit_mod = e;
    level.hit_weapon = f;
    level.hit_point = g;
    level.hit_dir = h;
    level.hit_loc = i;
    level.hit_offset = j;
}
CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j) {}
)";

// Notes how many callbacks had run when the damage effects ran.
struct EffectsRecorder : RunningLevelStepsCod4 {
    // Not owned. It must be set before a hit is sent, as the override below reads the level
    // through it.
    testing::Cod4Level* fixture = nullptr;
    std::vector<std::int32_t> hits_seen;
    // Stores the counter as it stands at this moment. A stored 1 means the callback had already
    // run; effects that ran first would store 0.
    void player_damage_effects(script::Level&) override { hits_seen.push_back(fixture->level_field("hits").as_int()); }
};

class Cod4DamagePlayer : public ::testing::Test {
  protected:
    void SetUp() override {
        // The script is put in place before the load, so that the level starts with these
        // callbacks.
        fixture.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(DAMAGE_CALLBACKS_GSC);
        fixture.load(testing::combat_level_data_cod4());
        ASSERT_TRUE(fixture.level);
        // Registration must succeed for each name, because the hits look their weapon up by name
        // in the table. The cache is synced after the loop to take in all of them.
        for (const char* name : tools::COMBAT_WEAPON_NAMES_COD4) ASSERT_TRUE(register_weapon(fixture.state(), name));
        sync_weapon_cache_cod4(fixture.cod4());
        // Client 0 is the victim and client 1 the attacker in `pistol_head_shot`. Each is
        // initialised and its events run before the record and session state are changed, so the
        // setup values are written last.
        for (std::uint32_t c : {0u, 1u}) {
            init_game_client_cod4(*fixture.level, c, c == 0 ? "Ann" : "Bo", {});
            script::run_client_events(*fixture.level);
            fixture.state().clients.records[c].can_be_damaged = true;
            fixture.state().clients.records[c].health = 100;
            fixture.set_text(fixture.handle(c), "sessionstate", "playing");
        }
        gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
        // The callback adds 1 to this field and `hits()` reads it as an integer, also in tests
        // where no callback runs, so it has to exist from the start.
        scratch.ctx.struct_set(fixture.level->vm.level(), script::intern(scratch.ctx, "hits"), gsc::Value::integer(0));
        steps.fixture = &fixture;
    }
    // Dereferences the lookup unchecked, so the name must be one registered in `SetUp`.
    std::uint32_t weapon(std::string_view name) { return *find_weapon_index(name); }
    std::optional<std::uint32_t> find_weapon_index(std::string_view name) {
        const Cod4WeaponTable& t = fixture.cod4().weapon_table;
        for (std::uint32_t i = 1; i < t.records.size(); ++i)
            if (t.records[i].name == name) return i;
        return std::nullopt;
    }
    // A hit that is accepted as it stands; tests change one thing at a time from it. The 40 damage
    // scales to 60 on the head, and the direction of length 2 comes out as (0, 0, -1). No
    // inflictor is set.
    PlayerHitCod4 pistol_head_shot() {
        PlayerHitCod4 h;
        h.victim = 0;
        h.attacker = 1;
        h.weapon = weapon("colt45_mp");
        h.damage = 40;
        h.damage_flags = 2;
        h.means_of_death = "MOD_PISTOL_BULLET";
        h.direction = {0, 0, -2};
        h.point = {4, 5, 6};
        h.hit_location = HEAD;
        return h;
    }
    std::int32_t hits() { return fixture.level_field("hits").as_int(); }
    std::string text(std::string_view field) {
        const gsc::Value v = fixture.level_field(field);
        return std::string(fixture.level->vm.atoms().text(v.as_atom()));
    }

    // Declared before `steps`, which points to it, so it is destroyed after it.
    testing::Cod4Level fixture;
    EffectsRecorder steps;
};

TEST_F(Cod4DamagePlayer, TheCallbackGetsTheScaledHitAndTheTimeOffsetBeforeTheEffectsRun) {
    // A value found nowhere else in the hit, so the 35 read back from the callback's tenth
    // argument can only be this offset.
    fixture.cod4().callback_values.lag_ms = 35;
    damage_player_cod4(*fixture.level, steps, pistol_head_shot());
    ASSERT_EQ(hits(), 1);
    // One entry means the effects ran once, and its value 1 means they ran after the callback.
    EXPECT_EQ(steps.hits_seen, std::vector<std::int32_t>{1});
    EXPECT_EQ(fixture.level_field("hit_self").as_entity(), fixture.handle(0).ent_id());
    EXPECT_EQ(fixture.level_field("hit_attacker").as_entity(), fixture.handle(1).ent_id());
    // The hit names no inflictor, so the script is given the attacker in its place.
    EXPECT_EQ(fixture.level_field("hit_inflictor").as_entity(), fixture.handle(1).ent_id());
    EXPECT_EQ(fixture.level_field("hit_damage").as_int(), 60);
    EXPECT_EQ(fixture.level_field("hit_flags").as_int(), 2);
    EXPECT_EQ(text("hit_mod"), "MOD_PISTOL_BULLET");
    EXPECT_EQ(text("hit_weapon"), "colt45_mp");
    EXPECT_EQ(text("hit_loc"), "head");
    EXPECT_EQ(fixture.level_field("hit_point").as_vector(), (math::Vec3{4, 5, 6}));
    EXPECT_EQ(fixture.level_field("hit_dir").as_vector(), (math::Vec3{0, 0, -1}));
    EXPECT_EQ(fixture.level_field("hit_offset").as_int(), 35);
}

TEST_F(Cod4DamagePlayer, NoAttackerGivesAnUndefinedAttacker) {
    PlayerHitCod4 h = pistol_head_shot();
    h.attacker = NO_ATTACKER_COD4;
    damage_player_cod4(*fixture.level, steps, h);
    ASSERT_EQ(hits(), 1);
    EXPECT_TRUE(fixture.level_field("hit_attacker").is_undefined());
    // With neither an inflictor nor an attacker there is nothing to fall back on, so both
    // arguments are undefined. The hit itself is still delivered.
    EXPECT_TRUE(fixture.level_field("hit_inflictor").is_undefined());
}

TEST_F(Cod4DamagePlayer, VictimsThatCannotTakeDamageAreDroppedSilently) {
    struct Case {
        const char* name;
        void (*prepare)(testing::Cod4Level&, PlayerHitCod4&);
    };
    // Each case breaks one condition of a hit that would otherwise land, by changing either the
    // level or the hit. The lambdas capture nothing, which lets them convert to the plain function
    // pointer in `Case`.
    const Case cases[] = {
        {"a spectator", [](testing::Cod4Level& f, PlayerHitCod4&) {
             f.set_text(f.handle(0), "sessionstate", "spectator");
         }},
        {"a dead player", [](testing::Cod4Level& f, PlayerHitCod4&) {
             f.set_text(f.handle(0), "sessionstate", "dead");
         }},
        {"a client not in the game", [](testing::Cod4Level& f, PlayerHitCod4&) {
             f.state().clients.records[0].state = 1;
         }},
        {"no player state", [](testing::Cod4Level& f, PlayerHitCod4&) { f.cod4().client_records[0].player.reset(); }},
        {"a slot without a client entity", [](testing::Cod4Level&, PlayerHitCod4& h) { h.victim = 5; }},
        {"no damage", [](testing::Cod4Level&, PlayerHitCod4& h) { h.damage = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerHitCod4 h = pistol_head_shot();
        c.prepare(fixture, h);
        damage_player_cod4(*fixture.level, steps, h);
        // The counter is never reset between cases, so a hit that got through would also fail the
        // cases after it.
        EXPECT_EQ(hits(), 0);
        EXPECT_TRUE(steps.hits_seen.empty());
        // Playing again for the next case.
        fixture.set_text(fixture.handle(0), "sessionstate", "playing");
        // Undoes the 1 set by the case of a client not in the game.
        fixture.state().clients.records[0].state = 0;
        // Only the case that reset the player state needs the client initialised again.
        if (!fixture.cod4().client_records[0].player) init_game_client_cod4(*fixture.level, 0, "Ann", {});
    }
}

}  // namespace
}  // namespace brov::game::cod4
