#include "bots/cod1/spots.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/internal_error.h"
#include "bots/cod1/driver_host.h"
#include "bots/cod1/world_testing.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/player_rules.h"
#include "game/host/game_host.h"
#include "game/level/level_world.h"
#include "game/weapon/level_weapons.h"
#include "nav/graph_testing.h"
#include "world/collision/scene_testing.h"

namespace brov::bots::cod1 {
namespace {

// A standing teammate at (x, y, 0).
PlayerBox standing_mate(float x, float y, std::optional<std::uint32_t> vehicle = std::nullopt) {
    // The box reaches 15 to each side of the centre, so a mate at y 23 has its near edge at y 8.
    return PlayerBox{{x - 15, y - 15, 0}, {x + 15, y + 15, 70}, vehicle};
}

TEST(LineOfFireBlocked, AnEightUnitPadAroundEachTeammate) {
    const math::Vec3 eye{0, 0, 60};
    const math::Vec3 target{400, 0, 60};
    struct Case {
        const char* name;
        PlayerBox mate;
        std::optional<std::uint32_t> own_vehicle;
        bool blocked;
    };
    // The shot runs along y = 0. At y 23 the near edge is 8 away and just touching the pad blocks;
    // at y 24 it is 9 away and does not. The mate behind the target starts at x 485, or 477 with
    // the pad, past the end of the segment at 400.
    const Case cases[] = {
        {"exactly on the line", standing_mate(200, 0), std::nullopt, true},
        {"its box edge 8 off the line", standing_mate(200, 23), std::nullopt, true},
        {"its box edge 9 off the line", standing_mate(200, 24), std::nullopt, false},
        {"behind the target", standing_mate(500, 0), std::nullopt, false},
        {"in the bot's own vehicle", standing_mate(200, 0, 3), 3u, false},
        {"in another vehicle", standing_mate(200, 0, 4), 3u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlayerBox mates[] = {c.mate};
        EXPECT_EQ(line_of_fire_blocked(mates, c.own_vehicle, eye, target), c.blocked);
    }
    EXPECT_TRUE(segment_crosses_box({0, 0, 0}, {0, 0, 100}, {-1, -1, 50}, {1, 1, 60}, 0.0f))
        << "an axis the segment does not move along holds its start inside";
    // The segment moves along z alone. Its x of 5 lies outside -1 to 1 for its whole length, so
    // passing through the z range is not enough.
    EXPECT_FALSE(segment_crosses_box({5, 0, 0}, {5, 0, 100}, {-1, -1, 50}, {1, 1, 60}, 0.0f));
}

TEST(ReuseClearShotSpot, ARememberedSpotFor3000Ms) {
    const world::CollisionWorld room = world::room();
    const math::Vec3 origin{0, 0, 0};
    const math::Vec3 eye_offset{0, 0, 60};
    const math::Vec3 target{200, 100, 60};
    struct Case {
        const char* name;
        bots::SpotMemoryEntry remembered;
        std::vector<PlayerBox> mates;
        bool reused;
    };
    // The calls below pass a time of 4000, so an entry from 1001 is 2999 ms old and one from 1000
    // is 3000. A move of exactly 16 fails because the distance must be greater. The mate at (100,
    // 100) stands on the line from the spot, not on the one from the bot.
    const Case cases[] = {
        {"2999 ms old and clear", {true, {0, 100, 0}, 1001}, {}, true},
        {"3000 ms old", {true, {0, 100, 0}, 1000}, {}, false},
        {"not present", {false, {0, 100, 0}, 1001}, {}, false},
        {"16 across from the bot", {true, {0, 16, 0}, 1001}, {}, false},
        {"a teammate in the way from there", {true, {0, 100, 0}, 1001}, {standing_mate(100, 100)}, false},
        {"the world in the way from there", {true, {0, 100, 500}, 1001}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<math::Vec3> spot =
            reuse_clear_shot_spot(c.remembered, 4000, origin, eye_offset, c.mates, std::nullopt, target, room);
        // A reused spot has to come back exactly as remembered, without being shifted to the eye
        // or the floor.
        EXPECT_EQ(spot, c.reused ? std::optional(c.remembered.point) : std::nullopt);
    }
    EXPECT_FALSE(reuse_clear_shot_spot(std::nullopt, 4000, origin, eye_offset, {}, std::nullopt, target, room));
}

// A thrower at (-220, 0) in the box room with a grenade of radius 256 that
// leaves at 600 units per second (100 more upward) on a 1.5 s fuse.
LobScene room_throw(const world::CollisionWorld& room) {
    LobScene scene;
    scene.world = &room;
    scene.eye = {-220, 0, 60};
    scene.thrower_mins = {-235, -15, 0};
    scene.thrower_maxs = {-205, 15, 70};
    scene.explosion_radius = 256;
    scene.projectile_speed = 600;
    scene.projectile_speed_up = 100;
    // Without cook-off the fuse, burst and watch are all 1500 ms. That gives 30 samples, and only
    // the last of them is tested against the thrower and the mates.
    set_lob_fuse(scene, 1.5f, false);
    return scene;
}

TEST(LobFuse, MillisecondsWithTheCookOffLeads) {
    struct Case {
        const char* name;
        float seconds;
        bool cook;
        std::int32_t fuse, burst, watch;
    };
    // For the cooked case, 3000 - 1250 = 1750 and 3000 - 2250 = 750. 1e10 seconds is far beyond
    // what 32 bits of milliseconds hold, so all three times stop at the maximum.
    const Case cases[] = {
        {"plain", 3.0f, false, 3000, 3000, 3000},
        {"cooked", 3.0f, true, 3000, 1750, 750},
        {"not a number", std::nanf(""), false, 0, 0, 0},
        {"beyond the 32-bit range", 1e10f, false, 2147483647, 2147483647, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LobScene scene;
        set_lob_fuse(scene, c.seconds, c.cook);
        EXPECT_EQ(scene.fuse, c.fuse);
        EXPECT_EQ(scene.burst, c.burst);
        EXPECT_EQ(scene.watch, c.watch);
    }
}

TEST(SimulateGrenadeFlight, OneSampleEvery50MsOfTheFuse) {
    const world::CollisionWorld room = world::room();
    LobScene scene = room_throw(room);
    const std::vector<math::Vec3> samples = simulate_grenade_flight(scene, {300, 0, 200});
    // 1500 ms in steps of 50 ms, which also shows that this flight is not cut short.
    ASSERT_EQ(samples.size(), 30u);
    // The first step follows the launch: 50 ms along (300, 0, 200) under
    // gravity, from the eye.
    EXPECT_NEAR(samples[0][0], -205.0f, 0.01f);
    EXPECT_NEAR(samples[0][1], 0.0f, 0.001f);
    // In 0.05 s the grenade climbs 200 × 0.05 = 10 and gravity takes back 400 × 0.05² = 1, so it
    // is at 69. Along x it covers 300 × 0.05 = 15.
    EXPECT_NEAR(samples[0][2], 60.0f + 10.0f - 1.0f, 0.01f);
    // It comes down on the floor and stays in the room.
    EXPECT_LT(samples.back()[2], 4.0f);
    EXPECT_LT(samples.back()[0], 256.0f);
    // The step limit is 60000 ms and 60000 / 50 = 1200. Reaching that count also shows that a
    // grenade lying on the floor goes on giving samples.
    scene.fuse = 1000000000;
    EXPECT_EQ(simulate_grenade_flight(scene, {300, 0, 200}).size(), 1200u) << "a huge fuse is stepped for 60 s";
    scene.fuse = 0;
    EXPECT_TRUE(simulate_grenade_flight(scene, {300, 0, 200}).empty());
}

TEST(PlanLob, APlanLandsNearTheTargetClearOfTheThrower) {
    const world::CollisionWorld room = world::room();
    const LobScene scene = room_throw(room);
    const math::Vec3 target{200, 0, 0};
    const bots::LobPlan plan = plan_lob(scene, target);
    ASSERT_TRUE(plan.found);
    // The target lies straight along x from the eye, so the yaw must be exactly 0 and the later
    // checks can leave y out.
    EXPECT_EQ(plan.yaw, 0.0f);
    // The plan does not say how close its burst is, so the throw is flown again. The same scene
    // and angles give the same flight, since nothing carries over between runs.
    const ThrowOutcome planned = simulate_throw(scene, plan.pitch, plan.yaw);
    EXPECT_TRUE(planned.safe);
    EXPECT_LT(std::hypot(planned.burst[0] - target[0], planned.burst[2] - target[2]), 150.0f);
    EXPECT_TRUE(simulate_throw(scene, plan.pitch - 2, plan.yaw).safe);
    EXPECT_TRUE(simulate_throw(scene, plan.pitch + 2, plan.yaw).safe);
    // No pitch tried bursts nearer the target and passes the same tests.
    for (float pitch = 10; pitch >= -85; pitch -= 5) {
        SCOPED_TRACE(pitch);
        const ThrowOutcome other = simulate_throw(scene, pitch, 0);
        // Keeps just the pitches that pass the same three safety checks. The arc filters of
        // plan_lob are not applied, so the claim covers pitches those would drop as well.
        if (!other.safe || !simulate_throw(scene, pitch - 2, 0).safe || !simulate_throw(scene, pitch + 2, 0).safe) {
            continue;
        }
        // Equal distances are allowed; the tie rule has its own test further down.
        EXPECT_GE(std::hypot(other.burst[0] - target[0], other.burst[2] - target[2]),
                  std::hypot(planned.burst[0] - target[0], planned.burst[2] - target[2]));
    }
    // A default scene has a null world, and the plan must come back empty before that pointer is
    // used.
    EXPECT_FALSE(plan_lob(LobScene{}, target).found) << "no world";
}

TEST(PlanLob, NoPlanWhenEveryThrowFails) {
    const world::CollisionWorld room = world::room();
    struct Case {
        const char* name;
        std::function<void(LobScene&)> setup;
        math::Vec3 target;
    };
    // The target at x 1780 is 2000 from the eye, while a throw 45 degrees up comes down only about
    // 600 out, far more than the 250 of slack away. The walking teammate is at y 555, 405 and 255
    // at the three watched times, and just the last is inside the radius of 256. The obstacle box
    // is used as given, since the scene expects boxes that are already grown.
    const Case cases[] = {
        // The throw at -75 lands on (-50, 0) but bursts within 256 of the
        // thrower's box; the ones landing farther out are unsafe two degrees
        // steeper.
        {"a burst within the radius of the thrower", [](LobScene&) {}, {-50, 0, 0}},
        {"a target 2000 away out of reach", [](LobScene&) {}, {1780, 0, 0}},
        {"a protected teammate 100 from the target",
         [](LobScene& s) { s.protected_mates.push_back({{200, 100, 0}, {0, 0, 0}}); }, {200, 0, 0}},
        {"a protected teammate walking to within 255 in 2 s",
         [](LobScene& s) { s.protected_mates.push_back({{200, 555, 0}, {0, -150, 0}}); }, {200, 0, 0}},
        {"a player box in every arc",
         [](LobScene& s) { s.obstacles.push_back(PlayerBox{{-200, -40, 0}, {-150, 40, 256}, std::nullopt}); },
         {200, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built again for each case because the setup adds mates or obstacles that would otherwise
        // carry over.
        LobScene scene = room_throw(room);
        c.setup(scene);
        EXPECT_FALSE(plan_lob(scene, c.target).found);
    }
    const LobScene scene = room_throw(room);
    const ThrowOutcome on_target = simulate_throw(scene, -75, 0);
    EXPECT_NEAR(on_target.burst[0], -50.0f, 1.0f);
    // The burst near x -50 is about 155 from the thrower's box, whose near face is at -205, so the
    // radius of 256 reaches it.
    EXPECT_FALSE(on_target.safe);
    LobScene far_mate = room_throw(room);
    // The counterpart to the teammate cases: a mate being listed does not stop a plan, only one
    // that is too close does.
    far_mate.protected_mates.push_back({{200, 600, 0}, {0, 0, 0}});
    EXPECT_TRUE(plan_lob(far_mate, {200, 0, 0}).found) << "a teammate 600 from the target and the arcs";
}

TEST(PlanLob, OfTwoEquallyCloseThrowsTheHigherPitchWins) {
    // So slow a throw that its truncated launch velocity is (10, 0, 300) at
    // pitches 10 and 5 alike: both flights burst at the same point. The
    // thrower leans out 40 units past its box and the radius is 0.
    const world::CollisionWorld room = world::room();
    LobScene scene = room_throw(room);
    // At pitch 10 the level speed is 10.83 and the upward one 300.04; at pitch 5 they are 10.96
    // and 300.99. Both truncate to 10 and 300. Level, they are 11 and 301, which is why pitch 0
    // bursts elsewhere.
    scene.projectile_speed = 11;
    scene.projectile_speed_up = 301.95f;
    scene.explosion_radius = 0;
    // Even with a radius of 0, a burst inside the thrower's box is unsafe. Moving the box back to
    // end at x -245 keeps it behind the eye at -220, from which the grenade drifts forward.
    scene.thrower_mins = {-275, -15, 0};
    scene.thrower_maxs = {-245, 15, 70};
    const ThrowOutcome high = simulate_throw(scene, 10, 0);
    const ThrowOutcome low = simulate_throw(scene, 5, 0);
    // The comparison is exact on purpose: a tiny difference would make one throw nearer and leave
    // no tie to test.
    ASSERT_EQ(high.burst, low.burst);
    ASSERT_NE(simulate_throw(scene, 0, 0).burst, high.burst);
    const bots::LobPlan plan = plan_lob(scene, high.burst);
    ASSERT_TRUE(plan.found);
    // The search counts down from 10, so 10 is tried before 5. If an equal distance replaced the
    // earlier winner, the plan would say 5 or lower.
    EXPECT_EQ(plan.pitch, 10.0f);
}

// A world with a level in the box room, a grenade of radius 256 and a
// thrower in slot 0 at (-220, 0), over eight client slots.
struct LobRig {
    // Gets raw pointers into the level and the level world below, which the rig owns, so it must
    // not be used after the rig is gone.
    testing::FieldWorld w;
    std::unique_ptr<game::cod1::LevelCod1> level = game::cod1::testing::level_cod1(1);
    std::shared_ptr<game::weapon::LevelWeapons> weapons = std::make_shared<game::weapon::LevelWeapons>();
    std::unique_ptr<game::level::LevelWorld> level_world =
        std::make_unique<game::level::LevelWorld>([] { return world::room(); });

    LobRig() {
        w.slot_count = 8;
        level->state->assets.weapons = weapons;
        w.running_level = level.get();
        w.collision = &level_world->collision;
        // Leaves entries 0 to 2 empty and makes 4 the first index past the end; the test for
        // missing weapons relies on both.
        weapons->slots.resize(4);
        // The same radius, speeds and fuse as room_throw, so distances worked out for that scene
        // hold here too.
        game::weapon::WeaponDef& frag = weapons->slots[3].emplace();
        frag.weaponType = "grenade";
        frag.explosionRadius = 256;
        frag.projectileSpeed = 600;
        frag.projectileSpeedUp = 100;
        frag.fuseTime = 1.5f;
        player(0, {-220, 0, 0});
    }
    game::cod1::PlayerCod1& player(std::size_t slot, const math::Vec3& origin) {
        // Replaces whoever was in the slot, so changes made earlier to that player are lost.
        game::cod1::PlayerCod1& p =
            w.players.insert_or_assign(slot, game::cod1::new_player_cod1(origin, 0.0f, {0, 0, 0})).first->second;
        p.move.life_state = brov::cod1::LifeState::Playing;
        p.move.dead = false;
        p.move.ps.view_height_current = 60.0f;
        return p;
    }
    void friendly_fire(std::string_view value) { w.cvars.insert_or_assign("scr_friendlyfire", std::string(value)); }
};

TEST(PlanGrenadeLobCod1, FriendlyFireSparesTeammatesNearTheTarget) {
    LobRig rig;
    rig.player(1, {200, 100, 0});
    const std::vector<std::int32_t> teams{2, 2};
    const std::vector<std::int32_t> foes{2, 1};
    const math::Vec3 target{200, 0, 0};
    struct Case {
        const char* name;
        const char* friendly_fire;
        const std::vector<std::int32_t>* teams;
        bool found;
    };
    // The player in slot 1 stands 100 from the target, well within the radius of 256. Just the
    // cvar or the team table changes between cases, so the difference in result comes from the
    // protection rule.
    const Case cases[] = {
        {"friendly fire on, a teammate 100 from the target", "1", &teams, false},
        {"friendly fire off", "0", &teams, true},
        {"friendly fire on, an enemy 100 from the target", "1", &foes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.friendly_fire(c.friendly_fire);
        EXPECT_EQ(plan_grenade_lob_cod1(rig.w, 0, 3, target, *c.teams).found, c.found);
    }
    rig.friendly_fire("1");
    // Both players have the same team number 0, yet the plan is found, because protection needs
    // the thrower to be on team 1 or 2.
    EXPECT_TRUE(plan_grenade_lob_cod1(rig.w, 0, 3, target, std::vector<std::int32_t>{0, 0}).found)
        << "a thrower on no team spares nobody";
}

TEST(PlanGrenadeLobCod1, TheFlightLeavesTheLevelAsItWas) {
    LobRig rig;
    game::level::LevelState& state = *rig.level->state;
    // Read before the plan so that an entity taken, freed or accessed by the flight would show as
    // a difference. The plan does look up the thrower's generation in this table, and the access
    // count must stay the same even so.
    const std::uint32_t fresh = state.table().next_fresh();
    const std::size_t freed = state.table().free_numbers().size();
    const std::uint64_t accesses = state.table().access_count();
    // One entry for eight slots: the others read as team 0 instead of running past the end.
    const std::vector<std::int32_t> teams{1};
    const bots::LobPlan plan = plan_grenade_lob_cod1(rig.w, 0, 3, {200, 0, 0}, teams);
    EXPECT_TRUE(plan.found);
    EXPECT_EQ(state.table().next_fresh(), fresh);
    EXPECT_EQ(state.table().free_numbers().size(), freed);
    EXPECT_EQ(state.table().access_count(), accesses);
    EXPECT_TRUE(state.combat.missiles.empty());
    EXPECT_TRUE(state.combat.missile_list.pending_events.empty());
}

TEST(PlanGrenadeLobCod1, NoPlanWithoutAPlayerAWeaponOrALevel) {
    const std::vector<std::int32_t> teams{1, 1};
    struct Case {
        const char* name;
        std::function<void(LobRig&)> setup;
        std::uint64_t slot;
        std::uint64_t weapon;
    };
    const Case cases[] = {
        {"an empty slot", [](LobRig&) {}, 1, 3},
        {"a weapon index past the table", [](LobRig&) {}, 0, 4},
        {"an empty weapon entry", [](LobRig&) {}, 0, 2},
        {"no collision world", [](LobRig& rig) { rig.w.collision = nullptr; }, 0, 3},
        {"no level", [](LobRig& rig) { rig.w.running_level = nullptr; }, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LobRig rig;
        c.setup(rig);
        // Compares the whole plan with a default one, so leftover angles in a plan that was not
        // found would fail too.
        EXPECT_EQ(plan_grenade_lob_cod1(rig.w, c.slot, c.weapon, {200, 0, 0}, teams), bots::LobPlan{});
    }
    LobRig rig;
    // The slot count itself is the first invalid slot. It must throw, where an empty slot within
    // the table gives an empty plan.
    EXPECT_THROW((void)plan_grenade_lob_cod1(rig.w, rig.w.client_slot_count(), 3, {200, 0, 0}, teams),
                 InternalError);
}

TEST(SurveyBotSpots, ATeammateInTheLineOfFireAndASpotToShootPastIt) {
    // The bot at the origin aims at (200, 0, 60); a teammate may stand at
    // (100, 0). Around the bot the graph offers (0, -32), whose line still
    // meets the teammate's padded box, then (0, 96), whose line clears it.
    const math::Vec3 target{200, 0, 60};
    // With the pad, a mate at (100, 0) covers x 77 to 123 and y -23 to 23. From (0, -32) the shot
    // is at y -19.7 to -12.3 over that stretch and is blocked. From (0, 96) it is still at y 37 on
    // leaving it and passes.
    const std::vector<math::Vec3> nodes{{0, 0, 0}, {0, -32, 0}, {0, 96, 0}};
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> edges{{0, 1}, {1, 0}, {0, 2}, {2, 0}};
    const auto graph = std::make_shared<const nav::NavGraph>(nav::testing::finished_graph_from(nodes, edges));
    const bots::ClearShotSpot clear{};
    // Blocked without a spot: the bot learns that a teammate is in the way but gets no place to
    // go.
    const bots::ClearShotSpot blocked{false, {}, 1};
    const bots::ClearShotSpot side_step{true, {0, 96, 0}, 1};
    const bots::ClearShotSpot remembered_spot{true, {0, -100, 0}, 1};
    struct Case {
        const char* name;
        std::function<void(LobRig&)> setup;
        std::vector<std::int32_t> teams;
        std::optional<bots::SpotMemoryEntry> remembered;
        bool search;
        bots::ClearShotSpot expected;
    };
    // The origin is captured by value because the returned function runs long after this parameter
    // is gone.
    const auto mate_at = [](math::Vec3 origin) { return [origin](LobRig& rig) { rig.player(1, origin); }; };
    const Case cases[] = {
        {"no teammate in the way", mate_at({100, 60, 0}), {1, 1}, std::nullopt, true, clear},
        {"a teammate on the line", mate_at({100, 0, 0}), {1, 1}, std::nullopt, true, side_step},
        {"the same, not searching", mate_at({100, 0, 0}), {1, 1}, std::nullopt, false, blocked},
        {"an enemy on the line", mate_at({100, 0, 0}), {1, 2}, std::nullopt, true, clear},
        {"a bot on no team", mate_at({100, 0, 0}), {0, 0}, std::nullopt, true, clear},
        {"a dead teammate", [](LobRig& rig) { rig.player(1, {100, 0, 0}).move.dead = true; }, {1, 1},
         std::nullopt, true, clear},
        {"a teammate in the bot's vehicle",
         [](LobRig& rig) {
             // Both players must have a vehicle link with the same id; the survey then leaves the
             // mate out although it stands on the line.
             rig.player(1, {100, 0, 0}).vehicle_link.emplace().vehicle_id = 70;
             rig.w.players.at(0).vehicle_link.emplace().vehicle_id = 70;
         },
         {1, 1}, std::nullopt, true, clear},
        {"a teammate in another vehicle",
         [](LobRig& rig) {
             // The ids differ, so the mate blocks again. Searching is off in this case, which
             // leaves just the blocked flag to compare.
             rig.player(1, {100, 0, 0}).vehicle_link.emplace().vehicle_id = 71;
             rig.w.players.at(0).vehicle_link.emplace().vehicle_id = 70;
         },
         {1, 1}, std::nullopt, false, blocked},
        {"a remembered spot 2999 ms old", mate_at({100, 0, 0}), {1, 1},
         bots::SpotMemoryEntry{true, {0, -100, 0}, 2001}, true, remembered_spot},
        {"a remembered spot 3000 ms old", mate_at({100, 0, 0}), {1, 1},
         bots::SpotMemoryEntry{true, {0, -100, 0}, 2000}, true, side_step},
        {"no graph", [](LobRig& rig) { rig.player(1, {100, 0, 0}); rig.w.graph = nullptr; },
         {1, 1}, std::nullopt, true, blocked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LobRig rig;
        rig.player(0, {0, 0, 0});
        rig.w.graph = graph.get();
        // At 5000 ms, a spot remembered at 2001 is 2999 ms old and is kept. One from 2000 has
        // expired, so the survey falls back to the graph and gives the side step.
        rig.level->state->level_clock.time = 5000;
        // Has to follow the lines above: some setups remove the graph or edit the player in slot
        // 0, and placing that player or the graph afterwards would undo them.
        c.setup(rig);
        EXPECT_EQ(survey_bot_spots(rig.w, 0, target, c.teams, c.remembered, c.search), c.expected);
    }
    LobRig rig;
    // Slot 2 has a team but holds no player, so the survey reports a clear line instead of an
    // error.
    EXPECT_EQ(survey_bot_spots(rig.w, 2, target, std::vector<std::int32_t>{1, 1, 1}, std::nullopt, true),
              clear)
        << "an empty slot";
    EXPECT_THROW((void)survey_bot_spots(rig.w, rig.w.client_slot_count(), target, {}, std::nullopt, true),
                 InternalError);
}

// The frame host's sense and lob steps ask the spots of the bots' world.
TEST(BotHostCod1Spots, TheSenseAndLobStepsReachTheSurveys) {
    LobRig rig;
    // For the lob, this teammate is one more box the arc has to pass; for the shot from (-220, 0)
    // to (200, 0), it stands right in the line.
    rig.player(1, {-100, 0, 0});
    BotHostCod1 host(rig.w);
    const std::vector<std::int32_t> teams{1, 1};
    bots::BotView view;
    // The host takes the grenade's index from the view, so it must name the rig's one filled
    // weapon entry.
    view.self.frag_weapon = 3;
    host.lob_probe(0, view, {200, 0, 0}, teams);
    EXPECT_TRUE(view.lob_plan.found);
    // Comparing with a direct call shows that the host passes slot, weapon, target and teams
    // through unchanged.
    EXPECT_EQ(view.lob_plan, bots::cod1::plan_grenade_lob_cod1(rig.w, 0, 3, {200, 0, 0}, teams));
    EXPECT_EQ(host.spot_survey(0, {200, 0, 60}, teams, std::nullopt, false), (bots::ClearShotSpot{false, {}, 1}))
        << "the teammate at (-100, 0) stands in the line";
}

}  // namespace
}  // namespace brov::bots::cod1
