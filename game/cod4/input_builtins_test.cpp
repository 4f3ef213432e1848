/*
 * Drives the CoD4 builtins by script name and checks what they return, which error text they give
 * and what they leave in the host state. The tests write buttons, velocities, configstrings,
 * scores and ammunition straight into the level, call a builtin, then read back the result or the
 * request it stored. No frame runs between the call and the check, so pending flags, explosion
 * requests and outgoing commands are seen just as the builtin wrote them. State lives in the
 * fixture object, and steps within a test build on each other, so their order matters.
 */
#include "game/cod4/input_builtins.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/configstrings.h"
#include "game/builtins/builtins_testing.h"
#include "game/cod4/host_state.h"
#include "game/cod4/level_builtins.h"
#include "game/host/level_state.h"

namespace brov::game::cod4 {
namespace {

using builtins::testing::BuiltinFixture;
using gsc::Value;

// A CoD4 level with clients in slots 0 and 1. Tests use those slot numbers both to pick a receiver
// and to index the per-client arrays of the host state.
struct InputFixture : BuiltinFixture {
    InputFixture() : BuiltinFixture(RULES_COD4) {
        for (std::uint32_t c = 0; c < 2; ++c) players.push_back(client(c));
    }
    // The index is a position in `players`, which only the constructor fills, so an index above 1
    // throws from `at`.
    gsc::Receiver self(std::uint32_t c = 0) const { return gsc::Receiver::entity(players.at(c).ent_id()); }
    // Returns the live state by reference, so what a test assigns through it is what the next
    // builtin call reads.
    HostState& cod4() { return cod4_host_state(*level); }
    // An unexpected success comes back as the word "succeeded", so the comparison fails with a
    // readable text instead of asking a good result for its error.
    std::string error_on(std::string_view name, std::initializer_list<Value> args, gsc::Receiver on) {
        const gsc::VmResult<Value> r = call(name, args, on);
        return r ? std::string("succeeded") : std::string(r.error().text());
    }
    // Leaves out commands that are not addressed to one client and keeps the rest in queue order.
    // Nothing here empties the queue, so commands of earlier calls in the same test are included.
    std::vector<std::string> commands_to(std::uint32_t slot) {
        std::vector<std::string> out;
        for (const auto& c : level->outgoing.commands) {
            if (c.one_client && c.slot == slot) out.push_back(c.text);
        }
        return out;
    }
    void set_score(std::uint32_t c, std::int32_t score) {
        const entity::EntityHandle h = players.at(c);
        level->set_field_unchecked(ctx, h.number, h.generation, atom("score"), Value::integer(score));
    }
    std::vector<entity::EntityHandle> players;
};

TEST(Cod4InputBuiltins, AButtonCountsWhileHeldOrPressedSinceTheLastEndFrame) {
    InputFixture f;
    struct Case {
        const char* name;
        std::uint32_t mask;
        std::uint32_t bit;
    };
    // Use is the one button with two bits: 0x28 is 0x20 | 0x8, and either bit alone has to count
    // as pressed.
    for (const Case c : {Case{"attackbuttonpressed", 0x1, 0x1}, Case{"meleebuttonpressed", 0x4, 0x4},
                         Case{"usebuttonpressed", 0x28, 0x20}, Case{"usebuttonpressed", 0x28, 0x8},
                         Case{"adsbuttonpressed", 0x800, 0x800}, Case{"fragbuttonpressed", 0x4000, 0x4000},
                         Case{"secondaryoffhandbuttonpressed", 0x8000, 0x8000}}) {
        SCOPED_TRACE(c.bit);
        // Sets every bit except the button's own in both words, 0xFFFFFFD7 for use, so a 0 shows
        // that no foreign bit leaks into the answer.
        f.cod4().last_buttons[0] = ~c.mask;
        f.cod4().pressed_buttons[0] = ~c.mask;
        EXPECT_EQ(f.call(c.name, {}, f.self())->as_int(), 0);
        f.cod4().last_buttons[0] = c.bit;
        f.cod4().pressed_buttons[0] = 0;
        EXPECT_EQ(f.call(c.name, {}, f.self())->as_int(), 1);
        // The button is no longer held, but its press is still recorded, so a tap shorter than the
        // script's polling interval is not lost.
        f.cod4().last_buttons[0] = 0;
        f.cod4().pressed_buttons[0] = c.bit;
        EXPECT_EQ(f.call(c.name, {}, f.self())->as_int(), 1);
        // Client 1's words were never written; a 0 here while client 0 reads 1 shows that the
        // receiver's own slot is looked up.
        EXPECT_EQ(f.call(c.name, {}, f.self(1))->as_int(), 0);
    }
    // A HUD element is a valid entity receiver but no player, which must give a different error
    // from having no entity at all.
    const gsc::VmResult<Value> hud = f.call("newhudelem", {});
    ASSERT_TRUE(hud);
    EXPECT_EQ(f.error_on("attackbuttonpressed", {}, gsc::Receiver::entity(hud->as_entity())),
              "that entity is not a player");
    EXPECT_EQ(f.error_on("usebuttonpressed", {}, gsc::Receiver::none()), "needs an entity receiver");
}

TEST(Cod4InputBuiltins, TheRadiusCodeIsTheMinimapFractionOf63) {
    struct Case {
        float radius;
        float width;
        std::uint32_t code;
    };
    // 500 of 2000 is 0.25 * 63 = 15.75, so 16. A radius wider than the map clamps to 63. Widths 0
    // and -3 fall back to 1000, where 0.5 * 63 = 31.5 rounds up to 32.
    for (const Case c : {Case{500, 2000, 16}, Case{5000, 2000, 63}, Case{500, 0, 32}, Case{500, -3, 32},
                         Case{0.001f, 2000, 0}, Case{1000, 1000, 63}}) {
        SCOPED_TRACE(c.radius);
        EXPECT_EQ(location_radius_code_cod4(c.radius, c.width), c.code);
    }
}

TEST(Cod4InputBuiltins, TheLocationSelectorFindsItsMaterialAndCodesTheRadius) {
    InputFixture f;
    engine::ConfigStrings& cs = f.level->configstrings();
    // The materials sit in consecutive configstrings, and their position counted from 1 becomes
    // the low part of the selection word. The second is stored in mixed case to show that the name
    // lookup ignores case.
    engine::set_configstring(cs, LOCATION_SELECTOR_CONFIGSTRING_COD4, "map_artillery_selector");
    engine::set_configstring(cs, LOCATION_SELECTOR_CONFIGSTRING_COD4 + 1, "map_Airstrike_Selector");
    // North along +y: the east axis is +x, over 2000 units.
    engine::set_configstring(cs, 822, "90");
    engine::set_configstring(cs, MINIMAP_CONFIGSTRING_COD4, "\"compass_map\" 0.000000 2000.000000 2000.000000 0.000000");
    ASSERT_EQ(minimap_width_cod4(*f.level), std::optional<float>(2000.0f));
    const ClientFrameFactsCod4& facts = f.cod4().end_frame.facts[0];
    struct Case {
        std::vector<Value> args;
        std::uint32_t word;
    };
    // The word is the radius code shifted left by two plus the material's position. Radius 500
    // gives 16 * 4 + 2 = 66, and 2500 clamps to 63 * 4 + 2 = 254. Leaving the radius out is
    // allowed and yields code 9, so the word is 37.
    for (const Case& c : {Case{{f.str("MAP_AIRSTRIKE_SELECTOR"), Value::integer(500)}, (16u << 2) + 2},
                          Case{{f.str("map_airstrike_selector"), Value::number(2500.0f)}, (63u << 2) + 2},
                          Case{{f.str("map_artillery_selector")}, (9u << 2) + 1}}) {
        SCOPED_TRACE(c.word);
        ASSERT_TRUE(f.level->call_builtin(f.ctx, f.atom("beginlocationselection"), f.self(), c.args));
        EXPECT_EQ(facts.location_pending, 1u);
        EXPECT_EQ(facts.location_value, c.word);
    }
    // Ending the selection stores a zero word, which no successful begin can produce because its
    // material position starts at 1.
    ASSERT_TRUE(f.call("endlocationselection", {}, f.self()));
    EXPECT_EQ(facts.location_value, 0u);

    struct Fault {
        std::vector<Value> args;
        std::string text;
    };
    // Zero is refused along with negative radii, and a string holding a number is not converted.
    // An unknown material is reported with the name as the script spelled it.
    for (const Fault& c : {Fault{{f.str("map_napalm_selector")}, "location selector 'map_napalm_selector' not precached"},
                           Fault{{Value::integer(1)}, "beginLocationSelection takes a material"},
                           Fault{{}, "beginLocationSelection takes a material"},
                           Fault{{f.str("map_artillery_selector"), Value::integer(-5)},
                                 "Radius of location selector must be greater than zero"},
                           Fault{{f.str("map_artillery_selector"), Value::integer(0)},
                                 "Radius of location selector must be greater than zero"},
                           Fault{{f.str("map_artillery_selector"), f.str("5")},
                                 "beginLocationSelection takes a radius"}}) {
        SCOPED_TRACE(c.text);
        // The successful calls above left the flag at 1. Clearing it before each fault lets the
        // check below catch a builtin that stores its request before it has validated all
        // arguments.
        f.cod4().end_frame.facts[0].location_pending = 0;
        const gsc::VmResult<Value> r = f.level->call_builtin(f.ctx, f.atom("beginlocationselection"), f.self(), c.args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.text);
        EXPECT_EQ(facts.location_pending, 0u);
    }

    // Without a minimap the radius is taken over 1000 units.
    engine::set_configstring(cs, MINIMAP_CONFIGSTRING_COD4, "");
    EXPECT_EQ(minimap_width_cod4(*f.level), std::nullopt);
    ASSERT_TRUE(f.call("beginlocationselection", {f.str("map_artillery_selector"), Value::integer(500)}, f.self()));
    // Half of 1000 units gives code 32, so the word is 32 * 4 + 1 = 129, where the 2000 unit map
    // would have given code 16.
    EXPECT_EQ(facts.location_value, (32u << 2) + 1);
}

TEST(Cod4InputBuiltins, DepthOfFieldTakesSixNumbersInOrder) {
    InputFixture f;
    const ClientFrameFactsCod4& facts = f.cod4().end_frame.facts[1];
    // Five arguments and a string in third place give the same error, and the pending flag checked
    // afterwards must still be 0: a rejected call stores no partial request.
    EXPECT_EQ(f.error_on("setdepthoffield", {Value::integer(1), Value::number(2), Value::number(3), Value::number(4),
                                             Value::number(5)},
                         f.self(1)),
              "setDepthOfField takes six numbers");
    EXPECT_EQ(f.error_on("setdepthoffield", {Value::integer(1), Value::number(2), f.str("3"), Value::number(4),
                                             Value::number(5), Value::number(6)},
                         f.self(1)),
              "setDepthOfField takes six numbers");
    EXPECT_EQ(facts.dof_pending, 0u);
    // Six different values make a swapped pair visible. The integer 10 is accepted among the
    // floats and stored as 10.0.
    ASSERT_TRUE(f.call("setdepthoffield", {Value::integer(10), Value::number(20.5f), Value::number(300),
                                           Value::number(4000), Value::number(4.5f), Value::number(1.75f)},
                       f.self(1)));
    EXPECT_EQ(facts.dof_pending, 1u);
    EXPECT_EQ(facts.dof, (std::array<float, 6>{10.0f, 20.5f, 300.0f, 4000.0f, 4.5f, 1.75f}));
}

TEST(Cod4InputBuiltins, VelocityAndEye) {
    InputFixture f;
    f.cod4().motion.bodies[1].velocity = {1.5f, -2.0f, 30.0f};
    EXPECT_EQ(f.call("getvelocity", {}, f.self(1))->as_vector(), (math::Vec3{1.5f, -2.0f, 30.0f}));
    const entity::EntityHandle crate = *f.level->table().spawn_entity(f.ctx);
    f.level->set_field_unchecked(f.ctx, crate.number, crate.generation, f.atom("origin"),
                                       Value::vector({10.0f, 20.0f, 30.0f}));
    // The crate is no player, yet has an eye: its origin raised by 40 units, from 30 to 70.
    // `getvelocity` below refuses the same entity.
    EXPECT_EQ(f.call("geteye", {}, gsc::Receiver::entity(crate.ent_id()))->as_vector(),
              (math::Vec3{10.0f, 20.0f, 70.0f}));
    EXPECT_EQ(f.error_on("getvelocity", {}, gsc::Receiver::entity(crate.ent_id())), "that entity is not a player");
}

TEST(Cod4InputBuiltins, TeamRadarFlagsFollowTheirTruthValue) {
    InputFixture f;
    ASSERT_TRUE(f.call("setteamradar", {f.str("axis"), Value::integer(1)}));
    EXPECT_EQ(f.cod4().radar_flags[1], 1u);
    EXPECT_EQ(f.call("getteamradar", {f.str("axis")})->as_int(), 1);
    EXPECT_EQ(f.call("getteamradar", {f.str("allies")})->as_int(), 0);
    // Omitting the value counts as false, so this call switches the radar off again.
    ASSERT_TRUE(f.call("setteamradar", {f.str("axis")}));
    EXPECT_EQ(f.call("getteamradar", {f.str("axis")})->as_int(), 0);
    // Any nonzero number is true: 0.5 must not be truncated to 0 first. The team "none" has a flag
    // of its own at index 0.
    ASSERT_TRUE(f.call("setteamradar", {f.str("none"), Value::number(0.5f)}));
    EXPECT_EQ(f.cod4().radar_flags[0], 1u);
    EXPECT_EQ(f.error_of("setteamradar", {f.str("axis"), f.str("1")}), "cannot cast a string to bool");
    // Team names are matched with their case, unlike the material and weapon names elsewhere in
    // these tests.
    EXPECT_EQ(f.error_of("setteamradar", {f.str("Axis"), Value::integer(1)}),
              "Illegal team string 'Axis'. Must be allies, axis, or none.");
    EXPECT_EQ(f.error_of("getteamradar", {}), "takes a team");
    // Still 0 from the call without a value; neither failed call touched the flag.
    EXPECT_EQ(f.cod4().radar_flags[1], 0u);
}

TEST(Cod4InputBuiltins, DeathmatchScoresNameThePlayerAndTheBestOther) {
    {
        // Uses the base fixture because the scene needs exactly one client, and `InputFixture`
        // would add two more.
        BuiltinFixture f(RULES_COD4);
        const entity::EntityHandle only = f.client(3);
        f.level->set_field_unchecked(f.ctx, only.number, only.generation, f.atom("score"), Value::integer(-5));
        ASSERT_TRUE(f.call("updatedmscores", {}, gsc::Receiver::entity(only.ent_id())));
        std::vector<std::string> sent;
        for (const auto& c : f.level->outgoing.commands) sent.push_back(std::to_string(c.slot) + " " + c.text);
        // The leading 3 is the receiving slot, added by the loop above; the rest is the command
        // text, a client number and its score. With no other player the second command carries 0
        // and 0.
        EXPECT_EQ(sent, (std::vector<std::string>{"3 I 3 -5", "3 I 0 0"}));
    }
    InputFixture f;
    // This client is not in `players`, so its score is written directly below rather than through
    // `set_score`.
    const entity::EntityHandle third = f.client(5);
    f.set_score(0, 4);
    f.set_score(1, 9);
    f.level->set_field_unchecked(f.ctx, third.number, third.generation, f.atom("score"), Value::integer(9));
    ASSERT_TRUE(f.call("updatedmscores", {}, f.self(0)));
    // Clients 1 and 5 tie at 9 and the lower slot is named. The receiver's own score comes first
    // although it is the lowest.
    EXPECT_EQ(f.commands_to(0), (std::vector<std::string>{"I 0 4", "I 1 9"}));
}

TEST(Cod4InputBuiltins, KickTakesOnlyAnInt) {
    InputFixture f;
    // A float or a missing argument is ignored without an error: the call succeeds and queues no
    // console command.
    ASSERT_TRUE(f.call("kick", {Value::number(3.0f)}));
    ASSERT_TRUE(f.call("kick", {}));
    EXPECT_TRUE(f.level->console_commands().empty());
    ASSERT_TRUE(f.call("kick", {Value::integer(70)}));
    ASSERT_EQ(f.level->console_commands().size(), 1u);
    EXPECT_EQ(f.level->console_commands().front(), "tempBanClient 70");
}

TEST(Cod4InputBuiltins, DetonateAsksForTheExplosionWithItsOwnerChoice) {
    InputFixture f;
    MissileRecordCod4 grenade;
    grenade.entity = *f.level->table().spawn_entity(f.ctx);
    // This record is what makes the entity a grenade. The crate below is spawned the same way but
    // has none, so it is refused as a receiver.
    f.cod4().missiles.push_back(grenade);
    const gsc::Receiver g = gsc::Receiver::entity(grenade.entity.ent_id());
    const entity::EntityHandle crate = *f.level->table().spawn_entity(f.ctx);
    const gsc::Receiver model = gsc::Receiver::entity(crate.ent_id());

    // The crate is wrong both as receiver and as owner; the receiver's error shows that it is
    // checked first.
    EXPECT_EQ(f.error_on("detonate", {Value::entity(crate.ent_id())}, model), "entity is not a grenade");
    EXPECT_EQ(f.error_on("detonate", {}, model), "entity is not a grenade");
    EXPECT_EQ(f.error_on("detonate", {Value::entity(crate.ent_id())}, g), "Entity is not a player");
    EXPECT_TRUE(f.cod4().explosion_requests.empty());

    // The three calls differ only in the owner argument: left out gives kind 2, an empty value
    // gives kind 0 and a player gives kind 1 with the client number.
    ASSERT_TRUE(f.call("detonate", {}, g));
    ASSERT_TRUE(f.call("detonate", {Value()}, g));
    ASSERT_TRUE(f.call("detonate", {Value::entity(f.players[1].ent_id())}, g));
    const std::vector<ExplosionRequestCod4>& r = f.cod4().explosion_requests;
    ASSERT_EQ(r.size(), 3u);
    for (const ExplosionRequestCod4& q : r) {
        EXPECT_EQ(q.missile, grenade.entity);
        // The entity owner stays empty even when a player was passed; that choice travels in
        // `owner_client`.
        EXPECT_FALSE(q.owner);
    }
    EXPECT_EQ(r[0].owner_kind, 2);
    EXPECT_EQ(r[1].owner_kind, 0);
    EXPECT_EQ(r[2].owner_kind, 1);
    EXPECT_EQ(r[2].owner_client, 1u);
}

TEST(Cod4InputBuiltins, AmmoCountsAndWorldModelsByWeaponName) {
    InputFixture f;
    HostState& cod4 = f.cod4();
    WeaponDefCod4 rifle;
    rifle.name = "m16_mp";
    rifle.clip_index = 3;
    rifle.ammo_index = 4;
    WeaponDefCod4 c4;
    c4.name = "c4_mp";
    c4.clip_index = 5;
    c4.ammo_index = 6;
    c4.clip_only = true;
    cod4.weapon_table.records.push_back(rifle);
    cod4.weapon_table.records.push_back(c4);
    ClientInventoryCod4& inv = cod4.motion.inventory[0];
    // Bits 1 and 2 own the two weapons just added, which follow an entry already at index 0 of the
    // table.
    inv.weapons[0] = 0b110;
    inv.ammoclip[3] = 30;
    inv.ammo[4] = 90;
    inv.ammoclip[5] = 2;
    inv.ammo[6] = 7;
    // Clip plus stock, 30 + 90 = 120, with the name found in another case. The clip-only weapon
    // next counts its clip of 2 and ignores the 7 in stock, and an unknown name counts 0 without
    // an error.
    EXPECT_EQ(f.call("getammocount", {f.str("M16_mp")}, f.self())->as_int(), 120);
    EXPECT_EQ(f.call("getammocount", {f.str("c4_mp")}, f.self())->as_int(), 2);
    EXPECT_EQ(f.call("getammocount", {f.str("ak47_mp")}, f.self())->as_int(), 0);
    // Dropped: its rounds are still stored.
    inv.weapons[0] = 0b100;
    EXPECT_EQ(f.call("getammocount", {f.str("m16_mp")}, f.self())->as_int(), 0);
    EXPECT_EQ(f.error_on("getammocount", {Value::integer(1)}, f.self()), "takes a weapon name");

    auto def = std::make_shared<Cod4WeaponDef>();
    // The gap at index 1 lets the cases below tell a missing model from an index outside the list.
    def->world_models = {std::string("weapon_m16"), std::nullopt, std::string("weapon_m16_gl")};
    cod4.weapon_defs["m16_mp"] = def;
    auto bare = std::make_shared<Cod4WeaponDef>();
    bare->world_models = {std::nullopt};
    cod4.weapon_defs["c4_mp"] = bare;
    struct Case {
        std::vector<Value> args;
        std::string model;
    };
    // Index 1 is a gap, 300 is past the end and 2.0 is not an integer; all three fall back to the
    // first model. If that is missing too, or the weapon is unknown, the result is an empty text,
    // not an error.
    for (const Case& c : {Case{{f.str("M16_MP")}, "weapon_m16"}, Case{{f.str("m16_mp"), Value::integer(2)}, "weapon_m16_gl"},
                          Case{{f.str("m16_mp"), Value::integer(1)}, "weapon_m16"},
                          Case{{f.str("m16_mp"), Value::integer(300)}, "weapon_m16"},
                          Case{{f.str("m16_mp"), Value::number(2.0f)}, "weapon_m16"},
                          Case{{f.str("c4_mp")}, ""}, Case{{f.str("ak47_mp")}, ""}}) {
        SCOPED_TRACE(c.model);
        const gsc::VmResult<Value> r = f.level->call_builtin(f.ctx, f.atom("getweaponmodel"), gsc::Receiver::none(), c.args);
        ASSERT_TRUE(r);
        EXPECT_EQ(f.text_of(*r), c.model);
    }
    EXPECT_EQ(f.error_of("getweaponmodel", {}), "takes a weapon name");
}

}  // namespace
}  // namespace brov::game::cod4
