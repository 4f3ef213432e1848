/*
 * Checks what the bots' survey reads out of a CoD1 server record: the view of one slot, the inputs
 * of its sight and the input of its cover search. Each test builds a `SurveyRig`, places players
 * and weapons by index, writes the fields it is about straight into the record and compares what
 * the call returns. The table tests make a new rig for each case, so nothing carries over.
 * `prepare_cover_input` also changes the record, by dropping cache entries, so the steps of its
 * test depend on their order.
 */
#include "hosts/cod1/bots/world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/internal_error.h"
#include "engine/cvars.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/player_rules.h"
#include "game/host/game_host.h"
#include "game/level/level_world.h"
#include "game/weapon/level_weapons.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/server_state_testing.h"
#include "hosts/cod1/slots.h"
#include "nav/graph_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/scene_testing.h"

namespace brov::hosts::cod1 {
namespace {

using game::cod1::PlayerCod1;
using game::weapon::WeaponDef;

// A record with a running level, its weapon table and players the test
// places.
struct SurveyRig {
    testing::RecordedServer r = testing::recorded_server();
    // Shared with the level's assets, so a weapon added after the rig is built is seen by the next
    // survey.
    std::shared_ptr<game::weapon::LevelWeapons> weapons = std::make_shared<game::weapon::LevelWeapons>();

    SurveyRig() {
        r.server.level.emplace(std::move(*game::cod1::testing::level_cod1(1)));
        r.server.level->state->assets.weapons = weapons;
    }
    ServerStateCod1& server() { return r.server; }
    // Makes a fresh definition at `index`, replacing one already there. Growing the table may move
    // the definitions, so a reference from an earlier call should not be used after a call with a
    // higher index; the cases finish one weapon before they ask for the next.
    WeaponDef& weapon(std::size_t index) {
        if (weapons->slots.size() <= index) weapons->slots.resize(index + 1);
        return weapons->slots[index].emplace();
    }
    // Fills everything a survey needs to see a living player in the slot: the client channel, the
    // active state and a player who is playing and not dead. The reference returned points into
    // the record, so later changes through it reach the next survey.
    PlayerCod1& player(std::size_t slot, const math::Vec3& origin) {
        r.server.slots.at(slot) =
            init_client_channel_cod1(r.server.engine.clients.at(slot), r.server.table.slots.at(slot),
                                     test_client_address_cod1(slot), 0, 0, "\\name\\p");
        r.server.engine.clients[slot].state = CS_ACTIVE;
        PlayerCod1& p = r.server.slots[slot]->player.emplace(game::cod1::new_player_cod1(origin, 0.0f, {0, 0, 0}));
        p.move.life_state = brov::cod1::LifeState::Playing;
        p.move.dead = false;
        // Puts the eye 60 above the origin; the expected eye points and the heights of the
        // explosives below count on it.
        p.move.ps.view_height_current = 60.0f;
        return p;
    }
    void time(std::int32_t now) { r.server.level->state->level_clock.time = now; }
    bots::BotView survey(std::uint64_t slot, const bots::Sighting& sighting = {}) {
        // A missing view fails the test but does not stop it; the caller then gets a default view
        // to compare.
        std::optional<bots::BotView> view = survey_bot_world(r.server, slot, sighting);
        EXPECT_TRUE(view.has_value());
        return view.value_or(bots::BotView{});
    }
};

TEST(SurveyBotWorld, WeaponsAndAmmunitionInBotTerms) {
    struct Case {
        const char* name;
        std::function<void(SurveyRig&, PlayerCod1&)> setup;
        std::function<void(const bots::BotView&)> check;
    };
    // Weapon sets are bit masks with one bit per weapon index, so weapon 3 is `1u << 3`, or 8.
    // Ammunition is found through the weapon's own indices: `ammo_index` into the reserve and
    // `clip_index` into the clips.
    const Case cases[] = {
        {"a pistol with an empty clip and no reserve",
         [](SurveyRig& rig, PlayerCod1& p) {
             WeaponDef& pistol = rig.weapon(3);
             pistol.weaponSlot = "pistol";
             pistol.weaponType = "bullet";
             pistol.ammo_index = 1;
             pistol.clip_index = 1;
             p.move.ps.weapons = 1u << 3;
             p.move.ps.weapon = 3;
         },
         [](const bots::BotView& v) {
             // An owned pistol is reported even with nothing to fire, while `usable_weapons`
             // leaves it out. Where no weapon fits, as for the primary and the launcher here, the
             // index reads 64.
             EXPECT_TRUE(v.self.has_pistol);
             EXPECT_EQ(v.self.pistol_weapon, 3);
             EXPECT_EQ(v.self.usable_weapons, 0u);
             EXPECT_FALSE(v.self.has_primary);
             EXPECT_EQ(v.self.primary_weapon, 64);
             EXPECT_FALSE(v.has_launcher);
             EXPECT_EQ(v.launcher_weapon, 64);
             EXPECT_EQ(v.self.clip_ammo, 0);
         }},
        {"a clip-only rifle with reserve and an empty clip",
         [](SurveyRig& rig, PlayerCod1& p) {
             WeaponDef& rifle = rig.weapon(5);
             rifle.weaponType = "bullet";
             rifle.weaponSlot = "primary";
             // The 30 rounds in reserve do not count for a clip-only weapon. With its clip at 0
             // the rifle is owned but not usable, and so is no primary either.
             rifle.clipOnly = true;
             rifle.ammo_index = 2;
             rifle.clip_index = 2;
             p.move.ps.weapons = 1u << 5;
             p.move.ps.ammo[2] = 30;
         },
         [](const bots::BotView& v) {
             EXPECT_EQ(v.self.owned_weapons, 1u << 5);
             EXPECT_EQ(v.self.usable_weapons, 0u);
             EXPECT_FALSE(v.self.has_primary);
         }},
        {"a loaded rifle and a loaded launcher",
         [](SurveyRig& rig, PlayerCod1& p) {
             WeaponDef& rifle = rig.weapon(5);
             rifle.weaponType = "bullet";
             rifle.weaponSlot = "primary";
             rifle.ammo_index = 2;
             rifle.clip_index = 2;
             WeaponDef& launcher = rig.weapon(7);
             launcher.weaponClass = "rocketlauncher";
             launcher.weaponType = "projectile";
             launcher.ammo_index = 3;
             launcher.clip_index = 3;
             p.move.ps.weapons = (1u << 5) | (1u << 7);
             // The rifle has one round in its clip and none in reserve, the launcher one in
             // reserve and none in its clip; either is enough to make a weapon usable.
             p.move.ps.ammoclip[2] = 1;
             p.move.ps.ammo[3] = 1;
             p.move.ps.weapon = 5;
         },
         [](const bots::BotView& v) {
             EXPECT_EQ(v.self.usable_weapons, (1u << 5) | (1u << 7));
             EXPECT_TRUE(v.self.has_primary);
             EXPECT_EQ(v.self.primary_weapon, 5);
             EXPECT_TRUE(v.has_launcher);
             EXPECT_EQ(v.launcher_weapon, 7);
             EXPECT_EQ(v.launchers_owned, 1u << 7);
         }},
        {"a segmented reload",
         [](SurveyRig& rig, PlayerCod1& p) {
             WeaponDef& w = rig.weapon(4);
             // A segmented reload counts the start and one segment: 0.5 s + 0.4 s gives 900 ms.
             // The empty reload time of 3 s must not enter, though the clip is empty.
             w.segmentedReload = true;
             w.reloadStartTime = 0.5f;
             w.reloadTime = 0.4f;
             w.reloadEmptyTime = 3.0f;
             p.move.ps.weapons = 1u << 4;
             p.move.ps.weapon = 4;
         },
         [](const bots::BotView& v) { EXPECT_EQ(v.self.reload_time, 900); }},
        {"a plain reload without an empty reload time",
         [](SurveyRig& rig, PlayerCod1& p) {
             WeaponDef& w = rig.weapon(4);
             // An empty reload time of 0 means there is none, so the plain 2.5 s is taken and
             // gives 2500 ms.
             w.reloadEmptyTime = 0.0f;
             w.reloadTime = 2.5f;
             w.fireTime = 0.1f;
             p.move.ps.weapons = 1u << 4;
             p.move.ps.weapon = 4;
         },
         [](const bots::BotView& v) {
             EXPECT_EQ(v.self.reload_time, 2500);
             EXPECT_EQ(v.self.shot_interval, 100);
         }},
        {"a negative clip size",
         [](SurveyRig& rig, PlayerCod1& p) {
             rig.weapon(4).clipSize = -5;
             // The weapon is in hand without its bit in `weapons`: the clip size follows the
             // current weapon, not the owned set. A negative size is reported as 32767.
             p.move.ps.weapon = 4;
         },
         [](const bots::BotView& v) { EXPECT_EQ(v.self.clip_size, 32767); }},
        {"no current weapon",
         [](SurveyRig&, PlayerCod1& p) { p.move.ps.weapon = 9; },
         [](const bots::BotView& v) {
             // No weapon is defined at index 9. The survey must not fail on that but give neutral
             // values: a speed scale of 1, times and clip size of 0, and 0xFFFF as clip
             // ammunition.
             EXPECT_EQ(v.self.clip_size, 0);
             EXPECT_EQ(v.self.clip_ammo, 0xFFFF);
             EXPECT_EQ(v.self.shot_interval, 0);
             EXPECT_EQ(v.self.move_speed_scale, 1.0f);
             EXPECT_EQ(v.self.reload_time, 0);
         }},
        {"a pistol switch and a grenade",
         [](SurveyRig& rig, PlayerCod1& p) {
             WeaponDef& rifle = rig.weapon(5);
             rifle.dropTime = 0.25f;
             WeaponDef& pistol = rig.weapon(3);
             pistol.weaponSlot = "pistol";
             pistol.raiseTime = 0.5f;
             WeaponDef& grenade = rig.weapon(9);
             grenade.weaponType = "grenade";
             grenade.weaponSlot = "grenade";
             grenade.cookOffHold = true;
             p.move.ps.weapons = (1u << 3) | (1u << 5) | (1u << 9);
             p.move.ps.weapon = 5;
         },
         [](const bots::BotView& v) {
             // The switch time is the drop of the weapon in hand plus the raise of the pistol:
             // 0.25 s + 0.5 s gives 750 ms.
             EXPECT_EQ(v.self.pistol_switch_time, 750);
             EXPECT_TRUE(v.self.has_frag);
             EXPECT_EQ(v.self.frag_weapon, 9);
             EXPECT_TRUE(v.self.frag_cook_hold);
             EXPECT_TRUE(v.has_grenade);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so weapons and ammunition of one case cannot decide another.
        SurveyRig rig;
        PlayerCod1& p = rig.player(0, {0, 0, 0});
        c.setup(rig, p);
        c.check(rig.survey(0));
    }
}

TEST(SurveyBotWorld, AnAmmunitionIndexPast63IsAnInternalError) {
    SurveyRig rig;
    // The last valid index is 63. The weapon must also be owned, hence bit 2 below, for its
    // ammunition to be looked up.
    rig.weapon(2).ammo_index = 64;
    rig.player(0, {0, 0, 0}).move.ps.weapons = 1u << 2;
    EXPECT_THROW((void)survey_bot_world(rig.server(), 0, {}), InternalError);
    // The slot count is itself one past the last slot: a slot out of range is an error, unlike an
    // empty one, which just gives no view.
    EXPECT_THROW((void)survey_bot_world(rig.server(), rig.server().slots.size(), {}), InternalError);
}

TEST(SurveyBotWorld, NoPlayerNoView) {
    SurveyRig rig;
    EXPECT_FALSE(survey_bot_world(rig.server(), 1, {}).has_value());
    rig.player(1, {0, 0, 0});
    // A player object alone is not enough: while the client is connected but not active there is
    // still no view.
    rig.server().engine.clients[1].state = CS_CONNECTED;
    EXPECT_FALSE(survey_bot_world(rig.server(), 1, {}).has_value());
}

// A live grenade record of weapon 6 at `at`.
game::damage::MissileRecord survey_grenade(const math::Vec3& at, std::optional<std::uint32_t> owner = std::nullopt) {
    game::damage::MissileRecord missile;
    missile.position = at;
    missile.weapon = 6;
    // The surveyed bot sits in slot 0, so an owner of 0 makes the grenade its own; the other cases
    // leave the owner unset.
    if (owner) missile.owner_entity = game::entity::EntityHandle{*owner, 1};
    return missile;
}

TEST(SurveyBotWorld, TheNoticedExplosiveIsTheNearestSeenInReach) {
    struct Case {
        const char* name;
        bool walled;
        std::vector<game::damage::MissileRecord> missiles;
        std::optional<math::Vec3> noticed;
    };
    // The bot stands at (200, 0, 0) facing +x, its eye 60 up; the room's +x
    // wall is at x 256..272.
    const Case cases[] = {
        {"140 behind with a clear line", true, {survey_grenade({60, 0, 60})}, math::Vec3{60, 0, 60}},
        {"160 behind", true, {survey_grenade({40, 0, 60})}, std::nullopt},
        {"another's beyond the wall", true, {survey_grenade({300, 0, 60})}, std::nullopt},
        {"its own beyond the wall", true, {survey_grenade({300, 0, 60}, 0)}, math::Vec3{300, 0, 60}},
        {"390 across and 170 below", false, {survey_grenade({590, 0, -170})}, std::nullopt},
        {"the nearer of two", false, {survey_grenade({100, 0, 60}), survey_grenade({250, 0, 0})},
         math::Vec3{250, 0, 0}},
        {"the earlier of two as near", false, {survey_grenade({300, 0, 0}), survey_grenade({200, 100, 0})},
         math::Vec3{300, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurveyRig rig;
        WeaponDef& grenade = rig.weapon(6);
        grenade.explosionRadius = 256.0f;
        grenade.explosionInnerDamage = 200;
        // Only the walled cases get the room; the sight line to the grenade at x 300 has to cross
        // its +x wall.
        if (c.walled) {
            rig.server().game_world.level_world =
                std::make_unique<game::level::LevelWorld>([] { return world::room(); });
        }
        rig.player(0, {200, 0, 0});
        rig.server().level->state->combat.missiles = c.missiles;
        const bots::BotView view = rig.survey(0);
        EXPECT_EQ(view.explosive.found, c.noticed.has_value());
        if (c.noticed) {
            EXPECT_EQ(view.explosive.point, *c.noticed);
        }
        // The same pick appears twice in the view: as a flag with a point, and as an optional
        // point that stays empty when nothing is noticed.
        EXPECT_EQ(view.self.projectile_point, c.noticed);
    }
}

// The door room with its trigger named `targetname`, as the level builds it.
std::unique_ptr<game::level::LevelWorld> survey_trigger_level(std::string_view targetname) {
    tools::Bsp59Map map = tools::scene_room_with_door_and_trigger();
    std::string& text = map.record.entity_string;
    const std::string trigger = "\"classname\" \"trigger_multiple\"\n";
    // Put right behind the classname line, so the name lands inside the same entity. The line must
    // stand in the map's text exactly as spelled above, line break included, for the place to be
    // found.
    text.insert(text.find(trigger) + trigger.size(), "\"targetname\" \"" + std::string(targetname) + "\"\n");
    Result<std::unique_ptr<game::level::LevelWorld>> level = game::level::build_level_world_cod1(map.record, nullptr);
    EXPECT_TRUE(level.has_value());
    return level ? std::move(level).value() : nullptr;
}

TEST(SurveyBotWorld, AMinefieldFortyUnitsAwayFlagsItsDirections) {
    // The same trigger under another name must flag nothing: the name decides, not the trigger's
    // class.
    for (const auto& [name, hazard] : {std::pair{"minefield", true}, std::pair{"other", false}}) {
        SCOPED_TRACE(name);
        SurveyRig rig;
        rig.server().game_world.level_world = survey_trigger_level(name);
        ASSERT_NE(rig.server().game_world.level_world, nullptr);
        // The trigger spans x -120..-100; 40 units east of its edge.
        rig.player(0, {-60, 0, 0});
        const bots::BotView view = rig.survey(0);
        // Read as steps of 45 degrees from +x, entries 3, 4 and 5 are 135, 180 and 225 degrees,
        // the three that point toward the trigger. The other five stay 0.
        const std::array<std::uint8_t, 8> west{0, 0, 0, 1, 1, 1, 0, 0};
        const std::array<std::uint8_t, 8> expected = hazard ? west : std::array<std::uint8_t, 8>{};
        EXPECT_EQ(view.hazard, expected);
    }
}

TEST(SurveyBotWorld, TheAttackerIsKnownFor1999Ms) {
    struct Case {
        std::int32_t age;
        bool attacker_dead;
        bool known;
    };
    // The hit is stamped 10000 and the clock set to that plus the age. At 11999 the attacker is
    // still known, at 12000 no longer; a dead attacker is not known even at 500 ms.
    for (const Case& c : {Case{0, false, true}, Case{1999, false, true}, Case{2000, false, false},
                          Case{500, true, false}}) {
        SCOPED_TRACE(::testing::Message() << c.age << " dead " << c.attacker_dead);
        SurveyRig rig;
        PlayerCod1& bot = rig.player(0, {0, 0, 0});
        rig.player(1, {100, 0, 0}).move.dead = c.attacker_dead;
        bot.damage.attacker = game::cod1::LastAttackerCod1{1, 10000, 0, {5, 6, 7}};
        rig.time(10000 + c.age);
        const bots::BotView view = rig.survey(0);
        EXPECT_EQ(view.attacker_known, c.known);
        if (c.known) {
            EXPECT_EQ(view.attacker_slot, 1u);
            EXPECT_EQ(view.attacker_age, c.age);
            // This is the point stored with the hit, not where the attacker stands now, which is
            // (100, 0, 0).
            EXPECT_EQ(view.attacker_point, (math::Vec3{5, 6, 7}));
        }
        // The sight inputs apply the same limit on their own path, so both must agree for each
        // age.
        const std::optional<bots::SightInputs> inputs = bot_sight_inputs_cod1(rig.server(), 0);
        ASSERT_TRUE(inputs.has_value());
        EXPECT_EQ(inputs->react_attacker, c.known);
        // A dead attacker's slot is still passed.
        if (c.attacker_dead) {
            EXPECT_EQ(inputs->attacker, 1u);
        }
    }
}

TEST(UpdateBotSightCod1, TheShootSwitchAndTheViewCone) {
    SurveyRig rig;
    PlayerCod1& bot = rig.player(0, {0, 0, 0});
    rig.player(1, {100, 0, 0});
    const std::vector<std::int32_t> teams = {1, 2};
    engine::set_cvar(*level_cvars_cod1(rig.server()), "br_bot_shoot", "0");
    // The other player stands 100 units ahead and on another team, so the switch alone keeps him
    // unseen. The inputs below are still built while it is off.
    EXPECT_FALSE(update_bot_sight_cod1(rig.server(), 0, teams).seen);

    std::optional<bots::SightInputs> inputs = bot_sight_inputs_cod1(rig.server(), 0);
    ASSERT_TRUE(inputs);
    EXPECT_EQ(inputs->view_cone, 120.0f) << "no record";
    EXPECT_FALSE(inputs->track_current);
    // Indexing creates the record that was absent above; from here on the cone comes from its
    // skill instead of the default 120.
    bots::BotRecord& record = rig.server().bots.manager.records[0];
    record.skill.view_cone = 90.0f;
    record.current_enemy = 1;
    inputs = bot_sight_inputs_cod1(rig.server(), 0);
    EXPECT_EQ(inputs->view_cone, 90.0f);
    EXPECT_TRUE(inputs->track_current);
    EXPECT_EQ(inputs->current_enemy, 1u);
    bot.vehicle_link.emplace();
    EXPECT_EQ(bot_sight_inputs_cod1(rig.server(), 0)->view_cone, 360.0f) << "in a seat";
    // Cleared first, so that the full circle in the next check can come only from the enemy memory
    // of 0. That value also ends the tracking, although `current_enemy` is still set.
    bot.vehicle_link.reset();
    record.enemy_memory = 0;
    EXPECT_EQ(bot_sight_inputs_cod1(rig.server(), 0)->view_cone, 360.0f);
    EXPECT_FALSE(bot_sight_inputs_cod1(rig.server(), 0)->track_current);
    bot.move.dead = true;
    EXPECT_FALSE(bot_sight_inputs_cod1(rig.server(), 0).has_value());
}

TEST(SurveyBotWorld, TheObjectiveGameIsSdOrReExactly) {
    // "sdx" would pass a match by prefix and "SD" one that ignores case; both must give 0, as must
    // an empty name.
    for (const auto& [gametype, objective] : {std::pair{"sd", 1}, std::pair{"re", 1}, std::pair{"dm", 0},
                                              std::pair{"sdx", 0}, std::pair{"SD", 0}, std::pair{"", 0}}) {
        SCOPED_TRACE(gametype);
        SurveyRig rig;
        rig.server().level_starts.started_with = std::pair<std::string, std::string>{gametype, "20"};
        rig.player(0, {0, 0, 0});
        EXPECT_EQ(rig.survey(0).objective_game, objective);
    }
}

TEST(SurveyBotWorld, OffTheGraphOnlyOnAnEdgelessNodeNotWhileWalkingARoute) {
    // Node 0 (the origin) has an edge to 1; node 2 far away has none.
    const auto graph = std::make_shared<const nav::NavGraph>(nav::testing::finished_graph_from(
        {{0, 0, 0}, {48, 0, 0}, {960, 0, 0}}, {{0, 1}, {1, 0}}));
    struct Case {
        const char* name;
        math::Vec3 origin;
        bool graph;
        std::optional<nav::FollowerState> route;
        bool off_graph;
    };
    // What a bot walking a route towards node 1 holds after its steps.
    nav::FollowerState walking;
    // The route runs from node 0 to node 1. `walking` is still on its way, while `arriving` has
    // its index on the last node of the path.
    walking.path = {0, 1};
    walking.goal_node = 1;
    walking.last_move_point = math::Vec3{48, 0, 0};
    nav::FollowerState arriving = walking;
    arriving.path_index = 1;
    // A route does not excuse a bot standing at the edgeless node 2, and without a graph nobody is
    // stranded. In the arriving case the bot is at x 20 and the goal at x 48, so 28 units remain,
    // inside the 32.
    const Case cases[] = {
        {"on a node without edges, no record", {960, 0, 0}, true, std::nullopt, true},
        {"on a node without edges, walking", {960, 0, 0}, true, walking, true},
        {"on a linked node, no record", {0, 0, 0}, true, std::nullopt, false},
        {"walking a route on the graph", {0, 0, 0}, true, walking, false},
        {"within 32 of the route's goal", {20, 0, 0}, true, arriving, false},
        {"no graph, walking", {0, 0, 0}, false, walking, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurveyRig rig;
        if (c.graph) rig.server().bots.nav.nav_graph = graph;
        // Routes are kept by bot slot; without an entry the bot counts as walking none.
        if (c.route) rig.server().bots.driver.route_map[0] = *c.route;
        rig.player(0, c.origin);
        EXPECT_EQ(rig.survey(0).self.stranded, c.off_graph);
    }
}

TEST(SurveyBotWorld, ACutOffBotIsFlaggedOnlyWhileTheGraphIsCurrent) {
    // A large component at the spawn and a small one the bot stands on.
    const auto graph = std::make_shared<const nav::NavGraph>(nav::testing::finished_graph_from(
        {{0, 0, 0}, {48, 0, 0}, {96, 0, 0}, {960, 0, 0}, {1008, 0, 0}},
        {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {3, 4}, {4, 3}}));
    // The bot at x 960 stands on a node that has an edge, so only the split from the spawn's
    // component can flag it. A pending brush change means the graph may no longer match the level,
    // and the flag is then held back.
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending);
        SurveyRig rig;
        rig.server().bots.nav.nav_graph = graph;
        rig.server().game_world.level_world = testing::empty_level_world();
        // The spawn at the origin marks the three-node component as the one to be connected to.
        rig.server().game_world.level_world->spawn_origins = {{0, 0, 0}};
        if (pending) rig.server().bots.level.script_brushes.pending = PendingBrushChange{1, 0};
        rig.player(0, {960, 0, 0});
        EXPECT_EQ(rig.survey(0).self.stranded, !pending);
        // The second player stands on node 1, in the spawn's component, and is not flagged in
        // either round.
        rig.player(1, {48, 0, 0});
        EXPECT_FALSE(rig.survey(1).self.stranded);
    }
}

TEST(PrepareCoverInput, ForgetsReusesOrAsks) {
    const bots::Sighting seen{true, 1, {100, 0, 30}, {1, 0, 0}, 1};
    bots::CoverChoice spot;
    spot.state = bots::CoverSpotState::Found;
    spot.spot = {10, 20, 0};

    SurveyRig rig;
    ServerStateCod1& server = rig.server();
    rig.player(0, {0, 0, 0});
    rig.player(1, {100, 0, 0});
    // The entry is stamped 1000, which the ages below are counted from. It is put back before each
    // of the next calls because each of them is expected to remove it.
    server.bots.driver.cover_cache[0] = bots::CoverCacheEntry{1000, spot};
    // No sighting, then no record: the cache entry goes, nothing is asked.
    bots::CoverInput none = prepare_cover_input(server, 0, {});
    EXPECT_EQ(none.request, bots::CoverRequest::Cached);
    EXPECT_EQ(none.previous.state, bots::CoverSpotState::None);
    EXPECT_FALSE(server.bots.driver.cover_cache.contains(0));
    server.bots.driver.cover_cache[0] = bots::CoverCacheEntry{1000, spot};
    EXPECT_EQ(prepare_cover_input(server, 0, seen).request, bots::CoverRequest::Cached);
    EXPECT_FALSE(server.bots.driver.cover_cache.contains(0));
    bots::BotRecord& record = server.bots.manager.records[0];
    // A bot with a record and a sighting that does not want cover loses its cached choice as well.
    record.wants_cover = 0;
    server.bots.driver.cover_cache[0] = bots::CoverCacheEntry{1000, spot};
    (void)prepare_cover_input(server, 0, seen);
    EXPECT_FALSE(server.bots.driver.cover_cache.contains(0));

    // A young cached choice that is the cover held is reused.
    record.wants_cover = 1;
    // Reuse needs more than a young entry: the record must hold the same choice, so it is set to
    // the cached one.
    record.held_cover = spot;
    record.held_cover_tag = bots::CoverTag{0};
    server.bots.driver.cover_cache[0] = bots::CoverCacheEntry{1000, spot};
    // 1249 - 1000 is 249 ms, the last age at which the cached choice still counts as young.
    rig.time(1249);
    bots::CoverInput reuse = prepare_cover_input(server, 0, seen);
    EXPECT_EQ(reuse.request, bots::CoverRequest::Cached);
    EXPECT_EQ(reuse.previous, spot);
    // Without a graph and a world nothing is asked once it is 250 ms old.
    rig.time(1250);
    bots::CoverInput stale = prepare_cover_input(server, 0, seen);
    EXPECT_EQ(stale.request, bots::CoverRequest::Cached);
    EXPECT_EQ(stale.previous.state, bots::CoverSpotState::None);

    // With both a graph and a world present the same stale entry now leads to a request; a graph
    // of one node is enough for asking.
    server.bots.nav.nav_graph =
        std::make_shared<const nav::NavGraph>(nav::testing::finished_graph_from({{0, 0, 0}}));
    server.game_world.level_world = std::make_unique<game::level::LevelWorld>([] { return world::room(); });
    bots::CoverInput asked = prepare_cover_input(server, 0, seen);
    EXPECT_EQ(asked.request, bots::CoverRequest::Found);
    EXPECT_EQ(asked.previous, spot) << "the held cover";
    EXPECT_EQ(asked.enemy, 1u);
    EXPECT_EQ(asked.seen_point, seen.point);
    EXPECT_EQ(asked.seen_velocity, seen.velocity);
    EXPECT_EQ(asked.origin, (math::Vec3{0, 0, 0}));
    // The eye is taken from the enemy's player, origin (100, 0, 0) plus the view height of 60, and
    // not from the seen point, which lies at height 30.
    EXPECT_EQ(asked.enemy_eye, (math::Vec3{100, 0, 60}));
    EXPECT_EQ(asked.box_mask, 0x2810011u);

    // A cached choice at another spot than the held one is not reused.
    bots::CoverChoice other = spot;
    other.spot = {11, 20, 0};
    // Stamped with the current time, so its age is 0 and only the spot, 11 against 10 in x, can
    // prevent the reuse.
    server.bots.driver.cover_cache[0] = bots::CoverCacheEntry{1250, other};
    EXPECT_NE(prepare_cover_input(server, 0, seen).request, bots::CoverRequest::Cached);

    // The enemy slot is checked too: the slot count is one past the last slot and must throw
    // instead of being read.
    const bots::Sighting past{true, server.slots.size(), {}, {}, 0};
    EXPECT_THROW((void)prepare_cover_input(server, 0, past), InternalError);
}

}  // namespace
}  // namespace brov::hosts::cod1
