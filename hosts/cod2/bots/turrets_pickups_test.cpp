/*
 * Tests how bots claim and fire mounted guns and how they go for weapons on the floor. Most cases
 * call the hook directly: UseLevel loads a demo level, place and view_of set up what the bot is
 * and sees, and run_hook passes a chosen time and returns the request. The bot state carries
 * claims and timers from one call to the next, so the order of calls and their times matter within
 * a test. The last three cases run the bots' whole tick instead.
 */
#include "bots/cod2/turrets_pickups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bots/cod2/adapter.h"
#include "bots/cod2/driver_testing.h"
#include "bots/cod2/turrets_pickups_testing.h"
#include "bots/frame_testing.h"
#include "bots/pool.h"
#include "bots/tactics.h"
#include "game/host/game_host.h"
#include "game/item_drop.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod2/bots/admin.h"
#include "hosts/cod2/bots/world.h"
#include "hosts/cod2/demo_level_testing.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/cod2_demo_turret.h"

namespace brov::hosts::cod2 {
namespace {

using namespace bots::cod2;

using bots::cod2::testing::Cod2BotAdapterTesting;
using bots::cod2::testing::turret_row;

using bots::cod2::BotTurret;
using bots::cod2::Cod2UseRequest;
using game::cod2::Cod2ClientRecord;
using game::entity::EntityHandle;

// The rifle, a pistol and the frag are registered; the demo's gun is
// turned to face south (-y), where the room is long enough for an enemy
// more than 250 units out in its arc; every client spawns on the floor and
// plays.
constexpr std::string_view USE_CALLBACKS = R"(CodeCallback_StartGameType()
{
	precacheItem("brov_rifle_mp");
	precacheItem("brov_pistol_mp");
	precacheItem("brov_frag_mp");
	guns = getentarray("misc_turret", "classname");
	for (i = 0; i < guns.size; i++)
		guns[i].angles = (0, 270, 0);
}

CodeCallback_PlayerConnect()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionstate = "playing";
	self.sessionteam = "allies";
	self spawn((self getentitynumber() * 40 - 100, -40, 0), (0, 0, 0));
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

// The demo's rifle made a pistol.
std::string demo_pistol_file() {
    // Only the class field is changed, so the pistol shares its other values with the rifle and a
    // test that tells them apart does so by class.
    const std::string rifle_path = "weapons/mp/" + std::string(tools::COD2_DEMO_RIFLE);
    for (const tools::ZipEntry& entry : tools::cod2_demo_combat_entries()) {
        if (entry.name != rifle_path) continue;
        std::string text = entry.data;
        const std::string rifle_class = "\\weaponClass\\rifle";
        const std::size_t at = text.find(rifle_class);
        EXPECT_NE(at, std::string::npos);
        // Guarded because replace throws when the position is npos; a failed search is already
        // reported by the check above.
        if (at != std::string::npos) text.replace(at, rifle_class.size(), "\\weaponClass\\pistol");
        return text;
    }
    ADD_FAILURE() << "the demo has no rifle";
    return {};
}

// The script goes under the callback setup path, and the pistol gets its own weapon file so that
// it can be precached by name.
std::vector<tools::ZipEntry> use_level_files() {
    return {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(USE_CALLBACKS)},
            {"weapons/mp/brov_pistol_mp", demo_pistol_file()}};
}

// The demo level (a 512-unit room, floor at 0, a 45-unit ledge in its
// -x -y... corner at x 200..256, y -256..-130) with `clients` scripted
// clients placed by hand.
struct UseLevel {
    explicit UseLevel(std::size_t clients = 3) : demo(use_level_files()) {
        // The error text is read only when the start failed, since a started level holds no error.
        EXPECT_TRUE(demo.started) << (demo.started ? "" : demo.started.error().joined());
        demo.connect_all(clients);
        demo.frame();
    }

    // The slot must belong to a connected client, as the optional record is dereferenced without a
    // test.
    Cod2ClientRecord& record(std::uint64_t slot) { return *demo.rules->records.at(slot); }
    // The client stands on the floor at `origin`, in play, looking along +x.
    Cod2ClientRecord& place(std::uint64_t slot, const math::Vec3& origin) {
        Cod2ClientRecord& r = record(slot);
        r.ps.origin = origin;
        r.ps.pm_type = game::cod2::PM_NORMAL;
        // Stands for being on the ground; the pickup cases use 1023 for a bot in the air.
        r.ps.groundEntityNum = 1022;
        r.ps.viewHeightCurrent = 60.0f;
        r.ps.viewangles = {0.0f, 0.0f, 0.0f};
        // Together with the cleared use offer this lets a test place the same slot again without
        // carrying over a gun or an offer.
        r.ps.eFlags &= ~game::cod2::EF_TURRET;
        r.use_candidate = 0;
        return r;
    }
    // The search starts at 1, which leaves 0 free to mean that the name was not found.
    std::uint32_t weapon_index(std::string_view name) const {
        const auto& records = demo.rules->weapon_records.records;
        for (std::size_t i = 1; i < records.size(); ++i) {
            if (records[i] && records[i]->name == name) return static_cast<std::uint32_t>(i);
        }
        ADD_FAILURE() << "no weapon " << name;
        return 0;
    }
    // A weapon item lying at `origin`.
    EntityHandle drop_item(std::string_view weapon, const math::Vec3& origin) {
        // Spawning an item takes a script context, so a short-lived one is made on the level's own
        // machine.
        gsc::vm::ThrowawayCtx scratch(demo.rules->level.vm);
        const gsc::VmResult<EntityHandle> item = game::spawn_dropped_weapon(
            *demo.rules->level.state, scratch.ctx, weapon_index(weapon), origin, {0, 0, 0}, std::nullopt);
        EXPECT_TRUE(item);
        // A failed spawn is reported above and yields an empty handle instead of dereferencing a
        // missing result.
        return item ? *item : EntityHandle{};
    }
    // Sets only the bit that says the weapon is held, 32 weapons to a word. No ammunition is
    // added, which is how a test gets an empty rifle.
    void give(std::uint64_t slot, std::string_view weapon) {
        const std::uint32_t w = weapon_index(weapon);
        record(slot).weapons.weapons[w / 32] |= 1u << (w % 32);
    }
    // The bot's view of itself: where its record stands, the weapons with
    // ammunition `usable`, the enemy it sees.
    bots::BotView view_of(std::uint64_t slot, std::optional<math::Vec3> enemy = std::nullopt,
                          std::uint64_t usable = 0) {
        // Sight is set only when an enemy point is given. The usable mask has one bit per weapon
        // index and is independent of what the record holds, so a test can make a held weapon
        // count as empty.
        bots::BotView view;
        const auto& o = record(slot).ps.origin;
        view.self.origin = {o[0], o[1], o[2]};
        view.self.usable_weapons = usable;
        if (enemy) {
            view.sight.seen = true;
            view.sight.point = *enemy;
        }
        return view;
    }
    Cod2UseGame game(std::int32_t level_time) {
        Cod2UseGame g = use_game_cod2(*demo.rules);
        // Replacing the level's own time lets a test jump over seconds without running frames.
        g.level_time = level_time;
        return g;
    }
    EntityHandle turret_entity() const {
        // With several guns this would be the first in the table's order; an empty table is
        // reported and gives an empty handle.
        const auto& turrets = demo.rules->level.state->linking.turrets;
        EXPECT_FALSE(turrets.empty());
        return turrets.empty() ? EntityHandle{} : turrets.begin()->first;
    }
    const world::CollisionWorld& world() const { return *demo.rules->world.collision; }

    testing::Cod2DemoLevel demo;
};

BotHostStateCod2 bot_state(bool shoot = true) { return new_bot_host_state_cod2(shoot); }

// One run of the hook for `slot`; the request it leaves.
Cod2UseRequest run_hook(BotHostStateCod2& state, UseLevel& level, std::uint64_t slot, bots::BotView& view,
                        std::int32_t now, std::vector<BotTurret> turrets = {}) {
    // An empty list keeps the rows of the previous call, so a test passes its guns once and later
    // calls still see them. A changed row has to be passed again to take effect.
    if (!turrets.empty()) state.game.hooks.turrets = std::move(turrets);
    // All eight slots share the value 0, and the mounted gun test still finds slot 1 as a target
    // under it.
    const std::vector<std::int32_t> teams(8, 0);
    // The bot's view goes in by reference, and the hook may rewrite it, for instance its goal.
    bot_turrets_and_pickups_cod2(state, level.game(now), slot, view, teams);
    return state.game.hooks.use_request;
}


// The clock is driven by hand: the claim is made at 1000, so 6000 is exactly 5000 ms later and
// still inside it, while 6001 is past it.
TEST(Cod2BotTurrets, TwoBotsNeverClaimOneGunAndAnUnmountedClaimLastsFiveSeconds) {
    UseLevel level;
    BotHostStateCod2 state = bot_state();
    const math::Vec3 enemy{0.0f, -200.0f, 0.0f};
    // The gun at y 100 faces south, which puts the enemy at y -200 straight ahead, 300 units out.
    const std::vector<BotTurret> one = {turret_row(7, {0, 100, 0}, -90)};
    level.place(0, {0, 0, 0});
    level.place(1, {40, 0, 0});
    bots::BotView first = level.view_of(0, enemy);
    bots::BotView second = level.view_of(1, enemy);
    EXPECT_EQ(run_hook(state, level, 0, first, 1000, one).mode, bots::cod2::COD2_TURRET_WALK);
    // No rows are passed, so this bot looks at the same single gun that the first one has just
    // claimed.
    EXPECT_EQ(run_hook(state, level, 1, second, 1000).mode, bots::cod2::COD2_TURRET_NONE);
    // A refused bot gets no memory entry at all, not an empty one.
    EXPECT_FALSE(state.game.hooks.turret_memory.contains(1));
    // With a second gun the second bot takes that one.
    state.game.hooks.turrets.push_back(turret_row(8, {120, 100, 0}, -90));
    // Seen from the second gun the enemy is 120 units to the side and 300 ahead, about 22 degrees
    // off its facing.
    EXPECT_EQ(run_hook(state, level, 1, second, 1000).mode, bots::cod2::COD2_TURRET_WALK);
    // The first bot's claim is untouched by the second bot's choice.
    EXPECT_EQ(state.game.hooks.turret_memory.at(0).turret.number, 7u);
    EXPECT_EQ(state.game.hooks.turret_memory.at(1).turret.number, 8u);

    // The claim stands without sight for 5000 ms; a moment later the bot
    // chooses again, and without an enemy finds nothing.
    bots::BotView blind = level.view_of(0);
    // The view has no enemy here; the claim made at 1000 is what keeps the bot walking.
    EXPECT_EQ(run_hook(state, level, 0, blind, 6000).mode, bots::cod2::COD2_TURRET_WALK);
    EXPECT_EQ(run_hook(state, level, 0, blind, 6001).mode, bots::cod2::COD2_TURRET_NONE);
    // Once the claim runs out its entry is removed, so the gun is free for others.
    EXPECT_FALSE(state.game.hooks.turret_memory.contains(0));
    // Seeing the enemy again it claims anew, from now.
    EXPECT_EQ(run_hook(state, level, 0, first, 6050).mode, bots::cod2::COD2_TURRET_WALK);
    // The new claim starts its own five seconds; the time of the old one is not kept.
    EXPECT_EQ(state.game.hooks.turret_memory.at(0).chosen_at, 6050);
}

TEST(Cod2BotTurrets, GoingToAGunSetsItsStandSpotAndPressesUseOnlyWhileTheGameOffersIt) {
    UseLevel level;
    BotHostStateCod2 state = bot_state();
    const EntityHandle gun = level.turret_entity();
    BotTurret row = turret_row(gun.number, {0, 100, 0}, -90);
    // The row needs the real entity handle, because the offer set below names the gun by that
    // handle.
    row.entity = gun;
    Cod2ClientRecord& bot = level.place(0, {0, 0, 0});
    std::vector<bool> uses;
    for (int tick = 0; tick < 5; ++tick) {
        bots::BotView view = level.view_of(0, math::Vec3{0, -200, 0});
        // A goal from the route is planted first, to show that the hook replaces the point and
        // also clears the mark that it came from the route.
        view.goal.scripted_goal = math::Vec3{1, 2, 3};
        view.goal.scripted_goal_from_route = true;
        // The game offers the gun from the third tick on.
        bot.use_candidate = tick >= 2 ? 1 : 0;
        // Before the third tick the target is an empty handle, matching the absent offer.
        bot.use_candidate_target = tick >= 2 ? gun : EntityHandle{};
        const Cod2UseRequest request = run_hook(state, level, 0, view, 1000 + tick * 50, {row});
        ASSERT_TRUE(view.goal.scripted_goal);
        EXPECT_NEAR((*view.goal.scripted_goal)[0], 0.0f, 1e-3f);
        // The gun stands at y 100 and faces south, so its stand spot is 40 units behind it: 100 +
        // 40 = 140.
        EXPECT_NEAR((*view.goal.scripted_goal)[1], 140.0f, 1e-3f);
        EXPECT_EQ((*view.goal.scripted_goal)[2], 0.0f);
        EXPECT_FALSE(view.goal.scripted_goal_from_route);
        EXPECT_EQ(request.mode, bots::cod2::COD2_TURRET_WALK);
        EXPECT_EQ(request.bot, 0u);
        uses.push_back(request.turret_press);
    }
    // The offer starts at index 2. Use is pressed there, released at 3 and pressed again at 4, so
    // it is not held down.
    EXPECT_EQ(uses, (std::vector<bool>{false, false, true, false, true}));
}

// The bot counts as mounted here because the row names slot 0 as its user and the record carries
// the turret flag.
TEST(Cod2BotTurrets, AMountedBotFiresAtItsTargetAndLeavesAfterFourSecondsWithoutOne) {
    UseLevel level;
    BotHostStateCod2 state = bot_state();
    BotTurret row = turret_row(7, {0, 100, 0}, -90);
    row.user = 0;
    // This is the stand spot of the gun at y 100, 40 units behind it.
    Cod2ClientRecord& gunner = level.place(0, {0, 140, 0});
    gunner.ps.eFlags |= game::cod2::EF_TURRET_STAND;
    gunner.ps.viewangles = {0.0f, -90.0f, 0.0f};
    level.place(1, {0, -200, 0});
    level.place(2, {-200, 230, 0});  // behind the gun

    // The enemy straight ahead: the gun swings at most 12 degrees a tick and
    // fires once it points within 3 degrees.
    gunner.ps.viewangles = {0.0f, -60.0f, 0.0f};
    bots::BotView view = level.view_of(0);
    Cod2UseRequest request = run_hook(state, level, 0, view, 1000, {row});
    EXPECT_EQ(request.mode, bots::cod2::COD2_TURRET_ON);
    // The gun has 30 degrees to turn, from -60 to -90. One tick allows 12, which gives -72, still
    // 18 off and too far to fire.
    EXPECT_NEAR(request.turret_angles[1], -72.0f, 1e-3f);
    EXPECT_FALSE(request.turret_press);
    // The yaw is set to -89 by hand, 1 degree off the target and so inside the 3 degrees that
    // allow firing.
    gunner.ps.viewangles = {request.turret_angles[0], -89.0f, 0.0f};
    request = run_hook(state, level, 0, view, 1050);
    EXPECT_TRUE(request.turret_press);
    EXPECT_FALSE(request.leave);

    // The enemy walks out of the arc: no target; use goes on alternate ticks
    // from 4000 ms after the last target.
    level.place(1, {200, 90, 0});
    // At (200, 90) the enemy is 200 units to the side and only 10 ahead of the gun, about 87
    // degrees off its facing.
    std::vector<bool> leaves;
    // The last target was seen at 1050. At 5049 only 3999 ms have passed; at 5050 it is 4000, and
    // from there leaving alternates: yes at 5050, no at 5100, yes at 5150, no at 5200.
    for (const std::int32_t now : {1100, 5049, 5050, 5100, 5150, 5200}) {
        request = run_hook(state, level, 0, view, now);
        // Asking to leave does not end the mounted mode; that lasts while the record and the row
        // still say so.
        EXPECT_EQ(request.mode, bots::cod2::COD2_TURRET_ON);
        EXPECT_FALSE(request.turret_press);
        leaves.push_back(request.leave);
    }
    EXPECT_EQ(leaves, (std::vector<bool>{false, false, true, false, true, false}));
    // Off the gun, nobody in sight: no turret.
    gunner.ps.eFlags &= ~game::cod2::EF_TURRET;
    // This changes the test's own copy, which is why the row is passed to the hook again below.
    row.user.reset();
    EXPECT_EQ(run_hook(state, level, 0, view, 5250, {row}).mode, bots::cod2::COD2_TURRET_NONE);
}


// The setup matches the mounted test with an enemy straight ahead, so the missing shot comes from
// the shooting switch alone.
TEST(Cod2BotTurrets, WithShootingOffAMountedBotHasNoTarget) {
    UseLevel level;
    BotHostStateCod2 state = bot_state(false);
    BotTurret row = turret_row(7, {0, 100, 0}, -90);
    row.user = 0;
    Cod2ClientRecord& gunner = level.place(0, {0, 140, 0});
    gunner.ps.eFlags |= game::cod2::EF_TURRET_STAND;
    gunner.ps.viewangles = {0.0f, -90.0f, 0.0f};
    level.place(1, {0, -200, 0});
    level.place(2, {-200, 230, 0});
    bots::BotView view = level.view_of(0);
    const Cod2UseRequest request = run_hook(state, level, 0, view, 1000, {row});
    EXPECT_EQ(request.mode, bots::cod2::COD2_TURRET_ON);
    EXPECT_FALSE(request.turret_press);
    // Without a target the gun keeps the angles the gunner already had.
    EXPECT_EQ(request.turret_angles, (std::array<float, 2>{0.0f, -90.0f}));
}

TEST(Cod2BotPickups, OnlyAGroundedFreeBotWithoutAProperWeaponLooksForOne) {
    UseLevel level;
    const EntityHandle rifle = level.drop_item("brov_rifle_mp", {200, 0, 1});
    // The usable mask is indexed by weapon number, so the bit is built from the index the level
    // gave the weapon.
    const std::uint64_t rifle_bit = std::uint64_t{1} << level.weapon_index("brov_rifle_mp");
    const std::uint64_t pistol_bit = std::uint64_t{1} << level.weapon_index("brov_pistol_mp");
    struct Case {
        const char* name;
        bool sees_enemy;
        std::uint64_t usable;
        std::int32_t ground;
        std::int32_t pm_type;
        bool looks;
    };
    // Each refused row differs from the unarmed one in a single value, so a failure points at the
    // one condition that broke.
    const std::vector<Case> cases = {
        {"unarmed", false, 0, 1022, game::cod2::PM_NORMAL, true},
        {"a pistol only", false, pistol_bit, 1022, game::cod2::PM_NORMAL, true},
        {"a rifle with ammunition", false, rifle_bit, 1022, game::cod2::PM_NORMAL, false},
        {"an enemy in sight", true, 0, 1022, game::cod2::PM_NORMAL, false},
        {"airborne", false, 0, 1023, game::cod2::PM_NORMAL, false},
        {"linked", false, 0, 1022, game::cod2::PM_NORMAL_LINKED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case keeps a chosen or tried item from affecting the next one.
        BotHostStateCod2 state = bot_state();
        Cod2ClientRecord& bot = level.place(0, {0, 0, 0});
        // These come after place, which would otherwise put back a standing bot with normal
        // movement.
        bot.ps.groundEntityNum = c.ground;
        bot.ps.pm_type = c.pm_type;
        bots::BotView view =
            level.view_of(0, c.sees_enemy ? std::optional(math::Vec3{0, -200, 0}) : std::nullopt, c.usable);
        const Cod2UseRequest request = run_hook(state, level, 0, view, 1000);
        EXPECT_EQ(request.kind == bots::cod2::COD2_PICKUP_WALK, c.looks);
        EXPECT_EQ(request.pickup_chosen, c.looks);
        // The entry exists even when nothing was chosen; its flag tells the two apart.
        EXPECT_EQ(state.game.hooks.pickup_memory.at(0).chosen, c.looks);
        if (c.looks) {
            EXPECT_EQ(state.game.hooks.pickup_memory.at(0).item, rifle);
            ASSERT_TRUE(view.goal.scripted_goal);
            // The item was dropped at x 200, and the goal has to lie on it to within one unit.
            EXPECT_NEAR((*view.goal.scripted_goal)[0], 200.0f, 1.0f);
        } else {
            EXPECT_EQ(request.kind, bots::cod2::COD2_PICKUP_NONE);
        }
    }
    // Shooting off: no pickups either.
    BotHostStateCod2 quiet = bot_state(false);
    // The same unarmed, standing bot that does look for a weapon when shooting is on.
    level.place(0, {0, 0, 0});
    bots::BotView view = level.view_of(0);
    EXPECT_EQ(run_hook(quiet, level, 0, view, 1000).kind, bots::cod2::COD2_PICKUP_NONE);
}


// The rifle at 200 units is the one valid item. The pistol and the frag lie closer but are not
// worth picking up, and the last rifle lies too high.
TEST(Cod2BotPickups, OnlyPickableWeaponsLieNearbyAndTwoBotsNeverShareOne) {
    UseLevel level;
    const EntityHandle rifle = level.drop_item("brov_rifle_mp", {200, 0, 1});
    level.drop_item("brov_pistol_mp", {-60, 0, 1});
    level.drop_item("brov_frag_mp", {60, 60, 1});
    level.drop_item("brov_rifle_mp", {-200, 200, 200});  // out of the box's height
    // The list is taken around the given point and before any claim exists, so it shows the filter
    // by itself.
    const std::vector<Cod2PickupCandidate> near = nearby_entities_cod2(level.game(1000), {0, 0, 0});
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0].item, rifle);

    BotHostStateCod2 state = bot_state();
    level.place(0, {0, 0, 0});
    level.place(1, {0, 40, 0});
    bots::BotView first = level.view_of(0);
    bots::BotView second = level.view_of(1);
    EXPECT_EQ(run_hook(state, level, 0, first, 1000).kind, bots::cod2::COD2_PICKUP_WALK);
    // The second bot finds nothing because the sole candidate already belongs to the first, whose
    // hook ran before.
    EXPECT_EQ(run_hook(state, level, 1, second, 1000).kind, bots::cod2::COD2_PICKUP_NONE);
    // The slot passed is the one asking: bot 1 sees the rifle as taken, while for bot 0 its own
    // claim is left out.
    EXPECT_EQ(claimed_pickups_cod2(state.game.hooks.pickup_memory, 1), (std::vector<EntityHandle>{rifle}));
    EXPECT_TRUE(claimed_pickups_cod2(state.game.hooks.pickup_memory, 0).empty());
}

// A bot whose clip runs empty is offered the pickable weapon lying nearest
// as its pick-up spot, at the item's centre; one out of play is offered
// nothing.
TEST(Cod2BotPickups, TheNearestPickableWeaponIsTheSpotOfferedToABotWithAnEmptyClip) {
    UseLevel level;
    level.drop_item("brov_rifle_mp", {300, 0, 1});
    level.drop_item("brov_rifle_mp", {0, 120, 1});
    level.drop_item("brov_frag_mp", {40, 0, 1});
    level.demo.frame();
    const std::vector<Cod2PickupCandidate> near = nearby_entities_cod2(level.game(1000), {0, 0, 0});
    // The two rifles count and the frag does not, although it is the closest of the three items.
    ASSERT_EQ(near.size(), 2u);
    // The nearer rifle lies on the y axis at 120 and the other at y 0, so the larger centre y
    // finds it without relying on the order of the list.
    const math::Vec3 nearest = near[0].centre[1] > near[1].centre[1] ? near[0].centre : near[1].centre;
    std::vector<bots::BotViewRow> rows(2);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].slot = i;
        bots::BotSelfView& self = rows[i].view.self;
        // The two rows differ only in slot and in being in play, so the second one shows the
        // refusal for a bot that is out.
        self.alive_playing = i == 0;
        self.health = self.max_health = 100;
        self.select_weapon = 1;
        // Bit 1 matches the selected weapon 1: the bot owns the weapon it holds, and its clip is
        // empty.
        self.owned_weapons = 1u << 1;
        self.clip_ammo = 0;
    }
    deal_pickup_offers_cod2(level.game(1000), rows);
    EXPECT_EQ(rows[0].view.pickup.spot, std::optional(nearest));
    EXPECT_EQ(rows[0].view.pickup.look_point, std::optional(math::Vec3{0, 0, 0}));
    EXPECT_EQ(rows[0].view.pickup.visit_needed, 1u);
    EXPECT_EQ(rows[1].view.pickup, bots::PickupOffer{});
}

// The host's deal step makes the offer from the level it serves.
TEST(Cod2BotPickups, TheHostsDealOffersTheWeaponLyingNearTheBot) {
    // Unlike the case before, this goes through the host object, so it also covers how the host
    // builds the view of its level.
    UseLevel level;
    level.drop_item("brov_rifle_mp", {0, 120, 1});
    level.demo.frame();
    const std::vector<Cod2PickupCandidate> near = nearby_entities_cod2(level.game(1000), {0, 0, 0});
    ASSERT_EQ(near.size(), 1u);
    // No bot is added here, so the test supplies the bot state that the host works on.
    level.demo.host.bot_state = std::make_unique<BotHostStateCod2>();
    Cod2BotAdapterTesting adapter;
    BotWorldCod2 world(level.demo.host);
    BotHostCod2 host(world, adapter);
    host.objective_inputs();
    std::vector<bots::BotViewRow> rows(1);
    bots::BotSelfView& self = rows[0].view.self;
    self.alive_playing = true;
    self.health = self.max_health = 100;
    self.select_weapon = 1;
    self.owned_weapons = 1u << 1;
    self.clip_ammo = 0;
    host.vehicle_deal({}, {2}, 0, rows);
    // The expected spot comes from the direct search above, which ties the host's path to the same
    // item.
    EXPECT_EQ(rows[0].view.pickup.spot, std::optional(near[0].centre));
    EXPECT_EQ(rows[0].view.pickup.visit_needed, 1u);
}

// The times are again passed by hand: the item is chosen at 1000, given up after 7000 and open
// again at 27001.
TEST(Cod2BotPickups, NearTheItemTheBotTurnsToItWithItsEmptyRifleAndGivesUpAfterSixSeconds) {
    UseLevel level;
    const EntityHandle rifle = level.drop_item("brov_rifle_mp", {100, 0, 1});
    level.demo.frame();
    BotHostStateCod2 state = bot_state();
    Cod2ClientRecord& bot = level.place(0, {0, 0, 0});
    level.give(0, "brov_pistol_mp");
    level.give(0, "brov_rifle_mp");
    // Only the pistol is marked usable. The rifle is held as well but counts as empty, so the bot
    // still looks for a weapon.
    const std::uint64_t pistol_bit = std::uint64_t{1} << level.weapon_index("brov_pistol_mp");

    // 100 units away: turn toward it, looking down at it, holding the
    // empty rifle; use on alternate ticks while the game offers it.
    bot.use_candidate = 1;
    bot.use_candidate_target = rifle;
    bots::BotView view = level.view_of(0, std::nullopt, pistol_bit);
    Cod2UseRequest request = run_hook(state, level, 0, view, 1000);
    // At 100 units the hook asks for a turn, where a rifle 200 units away gave a walk in the
    // earlier cases.
    EXPECT_EQ(request.kind, bots::cod2::COD2_PICKUP_TURN);
    // A positive pitch looks down. With the eye 60 units up and the item near the floor 100 units
    // away, that is roughly 31 degrees, well below the limit of 80.
    EXPECT_GT(request.angles[0], 0.0f);
    EXPECT_LE(request.angles[0], 80.0f);
    EXPECT_NEAR(request.angles[1], 0.0f, 1e-3f);
    EXPECT_TRUE(request.weapon_flag);
    EXPECT_EQ(request.weapon, level.weapon_index("brov_rifle_mp"));
    // Use alternates by call: pressed at 1000, released at 1050, pressed at 1100.
    EXPECT_TRUE(request.use);
    EXPECT_FALSE(run_hook(state, level, 0, view, 1050).use);
    EXPECT_TRUE(run_hook(state, level, 0, view, 1100).use);

    // Kept for 6000 ms, then tried and left alone for 20000.
    EXPECT_TRUE(run_hook(state, level, 0, view, 7000).pickup_chosen);
    // The item was chosen at 1000, so 7000 is the last moment of its 6000 ms and 7001 is past
    // them.
    request = run_hook(state, level, 0, view, 7001);
    EXPECT_FALSE(request.pickup_chosen);
    EXPECT_EQ(request.kind, bots::cod2::COD2_PICKUP_NONE);
    // The entry carries the time of giving up, and the wait is counted from that, not from the
    // first choice.
    EXPECT_EQ(state.game.hooks.pickup_memory.at(0).tried,
              (std::vector<bots::cod2::Cod2TriedPickup>{{rifle, 7001}}));
    // 27000 is 19999 ms after 7001 and still too early; one millisecond later the full 20000 have
    // passed.
    EXPECT_FALSE(run_hook(state, level, 0, view, 27000).pickup_chosen);
    EXPECT_TRUE(run_hook(state, level, 0, view, 27001).pickup_chosen);
}


// The bots' tick on the demo level with the neutral brain: one bot with no
// weapon next to a rifle on the floor.
TEST(Cod2BotSuicideGuard, ABotGoingForAWeaponSendsNoKillUntilItHasNoPickupTarget) {
    testing::Cod2DemoLevel demo(use_level_files());
    ASSERT_TRUE(demo.started);
    // The bot administration is set up before the bot is added, and the bot's slot is known only
    // after that.
    install_bot_admin_cod2(demo.host);
    const std::optional<std::size_t> added = add_bot_cod2(demo.host, 0, std::nullopt);
    ASSERT_TRUE(added);
    const std::size_t slot = *added;
    demo.host.bot_state->nav.nav_graph = std::make_shared<nav::NavGraph>();
    bots::TickProfiler profiler;
    bots::testing::BotBrainTesting<bots::BotUsercmd> brain;
    bots::testing::BotPoolTesting pool;
    bots::testing::BotTacticsTesting tactics;
    Cod2BotAdapterTesting adapter;
    const Cod2TickSeams seams{profiler, brain, pool, tactics, adapter};
    // The bots act first and the level frame follows, so the frame runs with the commands of this
    // tick.
    const auto tick = [&] {
        bot_tick_cod2(demo.host, seams);
        demo.frame();
    };
    // Two rounds bring the bot into play; the check on its move type below confirms it before the
    // test moves it.
    tick();
    tick();
    Cod2ClientRecord& bot = *demo.rules->records.at(slot);
    ASSERT_EQ(bot.ps.pm_type, game::cod2::PM_NORMAL);
    bot.ps.origin = {0, -40, 0};
    bot.ps.groundEntityNum = 1022;
    gsc::vm::ThrowawayCtx scratch(demo.rules->level.vm);
    // Stays 0 if the rifle is not found; index 0 is not searched.
    std::uint32_t rifle = 0;
    for (std::size_t i = 1; i < demo.rules->weapon_records.records.size(); ++i) {
        if (demo.rules->weapon_records.records[i] &&
            demo.rules->weapon_records.records[i]->name == "brov_rifle_mp")
            rifle = static_cast<std::uint32_t>(i);
    }
    // The rifle lies 200 units from the bot along x and at the same y.
    const gsc::VmResult<EntityHandle> item = game::spawn_dropped_weapon(
        *demo.rules->level.state, scratch.ctx, rifle, {200, -40, 1}, {0, 0, 0}, std::nullopt);
    ASSERT_TRUE(item);

    // Raises a kill request, runs one bot tick and reports whether a client command went out,
    // judged by the slot's command number. The bot is put back on its spot each time, and no level
    // frame runs in between.
    const auto kill_goes_out = [&] {
        demo.host.bot_state->admin.records.at(slot).kill_request = true;
        const std::int32_t before = demo.host.slots[slot].last_client_command;
        bot.ps.origin = {0, -40, 0};
        bot.ps.groundEntityNum = 1022;
        bot_tick_cod2(demo.host, seams);
        return demo.host.slots[slot].last_client_command != before;
    };
    EXPECT_FALSE(kill_goes_out());
    EXPECT_TRUE(demo.host.bot_state->game.hooks.pickup_memory.at(slot).chosen);
    // The refused request is dropped, not kept for later, which is why the helper raises it anew
    // on each call.
    EXPECT_FALSE(demo.host.bot_state->admin.records.at(slot).kill_request);
    // Someone takes the rifle: the bot has no pickup target, and the next
    // request goes out.
    demo.rules->level.state->table().get(item->number, item->generation)->kind_state->not_networked = true;
    // With the rifle out of reach the bot has no target, and the same kind of request now gets
    // through.
    EXPECT_TRUE(kill_goes_out());
    EXPECT_FALSE(demo.host.bot_state->game.hooks.pickup_memory.at(slot).chosen);
}


// The bots' tick on the demo level: a bot near the demo's gun that sees an
// enemy down the room claims the gun from the level's turret table and
// heads for its stand spot, 40 units north of it.
TEST(Cod2BotTurrets, TheTickClaimsTheLevelsGunForABotThatSeesAnEnemyInItsArc) {
    // Here the gun comes from the level's own table through the tick, where the earlier cases hand
    // made-up rows to the hook.
    testing::Cod2DemoLevel demo(use_level_files());
    ASSERT_TRUE(demo.started);
    install_bot_admin_cod2(demo.host);
    const std::optional<std::size_t> added = add_bot_cod2(demo.host, 0, std::nullopt);
    ASSERT_TRUE(added);
    const std::size_t bot_slot = *added;
    demo.host.bot_state->nav.nav_graph = std::make_shared<nav::NavGraph>();
    const std::size_t enemy_slot = bot_slot + 1;
    demo.connect(enemy_slot, "enemy");
    demo.frame();
    // Queued after a frame has run with the client connected; the enemy, unlike the bot, is a
    // client the test brings in by hand.
    demo.rules->queue_client_begin(enemy_slot);
    bots::TickProfiler profiler;
    bots::testing::BotBrainTesting<bots::BotUsercmd> brain;
    bots::testing::BotPoolTesting pool;
    bots::testing::BotTacticsTesting tactics;
    Cod2BotAdapterTesting adapter;
    const Cod2TickSeams seams{profiler, brain, pool, tactics, adapter};
    // Three rounds let both players reach normal movement, which the helper below insists on.
    for (int frame = 0; frame < 3; ++frame) {
        bot_tick_cod2(demo.host, seams);
        demo.frame();
    }
    const auto place = [&](std::size_t slot, const math::Vec3& origin, float yaw) {
        Cod2ClientRecord& r = *demo.rules->records.at(slot);
        // A failed assertion here leaves the helper only; the test itself goes on.
        ASSERT_EQ(r.ps.pm_type, game::cod2::PM_NORMAL);
        r.ps.origin = origin;
        r.ps.viewangles = {0.0f, yaw, 0.0f};
        r.ps.groundEntityNum = 1022;
    };
    const math::Vec3 gun{tools::COD2_DEMO_TURRET_X, tools::COD2_DEMO_TURRET_Y, 0.0f};
    // The gun faces south, so the bot stands behind it, 60 units north and 60 to the side. The
    // enemy goes 360 units in front.
    place(bot_slot, {gun[0] + 60, gun[1] + 60, 0}, -90.0f);
    place(enemy_slot, {gun[0], gun[1] - 360, 0}, 90.0f);
    // What the bot saw where it stood before is forgotten.
    demo.host.bot_state->driver.sight_cache.clear();
    // No level frame follows, so the memory is read just as this tick left it.
    bot_tick_cod2(demo.host, seams);

    const auto& memory = demo.host.bot_state->game.hooks.turret_memory;
    // The entry is looked up with at() below, so its presence has to be certain first.
    ASSERT_TRUE(memory.contains(bot_slot));
    EXPECT_TRUE(memory.at(bot_slot).claimed);
    const auto& turrets = demo.rules->level.state->linking.turrets;
    ASSERT_EQ(turrets.size(), 1u);
    // The claim must name the level's own gun by handle, not merely some gun near the bot.
    EXPECT_EQ(memory.at(bot_slot).turret, turrets.begin()->first);
    // The bot has claimed the gun but is still on its way to it.
    EXPECT_FALSE(memory.at(bot_slot).mounted);
    // The tick's end cleared the request and the turret rows.
    EXPECT_EQ(demo.host.bot_state->game.hooks.use_request.kind, bots::cod2::COD2_NO_USE_REQUEST);
    EXPECT_TRUE(demo.host.bot_state->game.hooks.turrets.empty());
}

// The served adapter in the bots' tick: a bot at the gun's stand spot
// presses use on alternate ticks while the game offers it the gun, and once
// on the gun it fires at the enemy it points at.
TEST(Cod2BotTurrets, TheTicksAdapterPressesUseForTheGunAndFiresFromIt) {
    testing::Cod2DemoLevel demo(use_level_files());
    ASSERT_TRUE(demo.started);
    install_bot_admin_cod2(demo.host);
    const std::optional<std::size_t> added = add_bot_cod2(demo.host, 0, std::nullopt);
    ASSERT_TRUE(added);
    const std::size_t bot_slot = *added;
    demo.host.bot_state->nav.nav_graph = std::make_shared<nav::NavGraph>();
    const std::size_t enemy_slot = bot_slot + 1;
    demo.connect(enemy_slot, "enemy");
    demo.frame();
    demo.rules->queue_client_begin(enemy_slot);
    bots::TickProfiler profiler;
    bots::testing::BotBrainTesting<bots::BotUsercmd> brain;
    bots::testing::BotPoolTesting pool;
    bots::testing::BotTacticsTesting tactics;
    BotWorldCod2 world(demo.host);
    // The adapter the host serves replaces the testing one, so the hook's requests end up as
    // buttons in the bot's command, where this test reads them.
    Cod2BrainAdapter adapter(world);
    const Cod2TickSeams seams{profiler, brain, pool, tactics, adapter};
    for (int frame = 0; frame < 3; ++frame) {
        bot_tick_cod2(demo.host, seams);
        demo.frame();
    }
    // Held by mutable reference, since the test later sets the gun's use state and user by hand.
    auto& turrets = demo.rules->level.state->linking.turrets;
    ASSERT_EQ(turrets.size(), 1u);
    const EntityHandle gun = turrets.begin()->first;
    Cod2ClientRecord& bot = *demo.rules->records.at(bot_slot);
    Cod2ClientRecord& enemy = *demo.rules->records.at(enemy_slot);
    const math::Vec3 stand{tools::COD2_DEMO_TURRET_X, tools::COD2_DEMO_TURRET_Y + 40, 0.0f};
    // Puts both players back before a tick, since the level frames in between may move them, and
    // drops the cached sight so that the tick looks at the new positions.
    const auto hold = [&](float pitch) {
        bot.ps.origin = stand;
        bot.ps.viewangles = {pitch, -90.0f, 0.0f};
        bot.ps.groundEntityNum = 1022;
        enemy.ps.origin = {tools::COD2_DEMO_TURRET_X, tools::COD2_DEMO_TURRET_Y - 360, 0.0f};
        enemy.ps.groundEntityNum = 1022;
        demo.host.bot_state->driver.sight_cache.clear();
    };
    std::vector<bool> uses;
    for (int tick = 0; tick < 3; ++tick) {
        hold(0.0f);
        bot.use_candidate = 1;
        bot.use_candidate_target = gun;
        // Keeps the bot on foot, so each round asks for the gun again.
        bot.ps.eFlags &= ~game::cod2::EF_TURRET;
        bot_tick_cod2(demo.host, seams);
        // Read before the level frame below runs, so it is the command this tick made.
        uses.push_back((bot.last_cmd.buttons & bots::cod2::COD2_BUTTON_USE) != 0);
        // The game's own use is left out: the gun stays free.
        bot.turret_state = game::cod2::TurretSeat::Off;
        // This reset has to come before the frame; a use still pending then could put the bot on
        // the gun.
        bot.pending_use = 0;
        turrets.begin()->second.in_use = game::TurretUse::Free;
        demo.frame();
    }
    // The offer is there from the first round, so the pattern starts with a press, then a release,
    // then a press.
    EXPECT_EQ(uses, (std::vector<bool>{true, false, true}));

    // On the gun, pointing at the enemy's chest: fire.
    turrets.begin()->second.in_use = game::TurretUse::InUse;
    // Being mounted is recorded in several places that have to agree: the gun's use state and user
    // here, the turret flag and the seat state of the bot below.
    turrets.begin()->second.user = bot_slot;
    // The point aimed at lies 20 units below the height of 60 and 400 away, 40 from the stand spot
    // to the gun plus 360 to the enemy. That makes about 2.9 degrees downward.
    const float pitch = std::atan2(60.0f - 40.0f, 400.0f) * 57.29578f;
    // Comes before the turret flag is set; the helper leaves flags and seat state alone.
    hold(pitch);
    bot.ps.eFlags |= game::cod2::EF_TURRET_STAND;
    bot.turret_state = game::cod2::TurretSeat::Mounted;
    bot_tick_cod2(demo.host, seams);
    EXPECT_NE(bot.last_cmd.buttons & bots::cod2::COD2_BUTTON_FIRE, 0u);
    // On the gun the bot fires without pressing use, which it had needed only to get on.
    EXPECT_EQ(bot.last_cmd.buttons & bots::cod2::COD2_BUTTON_USE, 0u);
    // The claim made on the way is now marked as mounted in the bot's memory.
    EXPECT_TRUE(demo.host.bot_state->game.hooks.turret_memory.at(bot_slot).mounted);
}



}  // namespace
}  // namespace brov::hosts::cod2
