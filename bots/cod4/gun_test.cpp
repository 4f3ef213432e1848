/*
 * Drives the turret and throw-back decision tick by tick against a small built world and checks
 * the command and tables it leaves behind. A rig holds everything one bot's tick reads: client
 * views, team codes, dead flags, clock, sense record and tables. A test changes that state, runs a
 * tick or steps the clock by 50 ms, then reads the use command; plans, claims and looks carry over
 * to the rig's next tick. The helpers for targets, reach, hostility and nodes are also called
 * directly where a full tick would hide the rule under test. Limits are mostly pinned from both
 * sides, such as 19999 and 20000 ms.
 */
#include "bots/cod4/gun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "game/cod4/pmove_wire.h"
#include "math/math.h"
#include "nav/graph_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/entity_numbers.h"

namespace brov::bots::cod4 {
namespace {

using game::entity::EntityHandle;

// These are client slots, used as keys of the views and as indexes into `teams` and the dead
// flags, so a new client here needs a slot below 8 or longer lists in the rig.
constexpr std::uint64_t BOT = 1;
constexpr std::uint64_t MATE = 2;
constexpr std::uint64_t ENEMY = 3;
constexpr std::uint64_t ENEMY_B = 4;
constexpr EntityHandle FLOOR_GUN{40, 1};
constexpr EntityHandle GALLERY_GUN{41, 1};

// A floor 4096 units across with its top at height 0, a gallery whose top
// lies at 192 from x 600 to 900, and a wall at x 1400 to 1420 from y 300 up.
world::CollisionWorld gun_world() {
    // The wall starts at y 300, so the floor gun sees along y 0 past it but not round it. From an
    // eye at (270, 0) the line to (1600, 600) crosses x 1400 at about y 510 and is blocked, while
    // the line to (1600, 0) stays clear and runs below the gallery's underside at 176.
    const tools::Bsp59Map map = tools::scene_brushes(
        {
            {{-2048, -2048, -16}, {2048, 2048, 0}, 1, {}},
            {{600, -200, 176}, {900, 200, 192}, 1, {}},
            {{1400, 300, 0}, {1420, 2000, 300}, 1, {}},
        },
        {-2048, -2048, -16}, {2048, 2048, 512});
    return world::build_collision_world(map.record, {});
}

// A gun on the floor at (300, 0, 40) looking along +x, and one on the
// gallery at (748, 0, 232); both with arcs 45 degrees either way.
BotTurret floor_gun() { return BotTurret{std::nullopt, FLOOR_GUN, {-45.0f, 45.0f}, {300, 0, 40}, 0.0f}; }
// The spot 48 units behind this gun is x 700, over the gallery, whose floor is found at 192.125.
// From a bot at the origin that is 700 across and far more than 40 up, so the gun can be reached
// by route but not straight.
BotTurret gallery_gun() { return BotTurret{std::nullopt, GALLERY_GUN, {-45.0f, 45.0f}, {748, 0, 232}, 0.0f}; }

// A live player standing at `origin`, with no use hint and no grenade.
ClientView player_at(const math::Vec3& origin) {
    ClientView v;
    v.pm_type = 0;
    v.otherFlags = static_cast<std::int32_t>(game::cod4::OTHER_FLAG_PLAYER_COD4);
    v.origin = origin;
    v.viewHeightCurrent = 60.0f;
    // Both grenade and turret offers come through this hint, so a view starts with no entity under
    // the cursor. Tests that need an offer set the hint after building the view, since a new view
    // from here clears it.
    v.cursorHintEntIndex = static_cast<std::int32_t>(world::ENTITY_NUM_NONE);
    v.throwBackGrenadeOwner = world::ENTITY_NUM_NONE;
    return v;
}

// The bot on team 1 (axis), its mate on 1, the enemies on 2.
struct GunRig {
    // `game` keeps plain pointers to the rig's own views and adapter, so a copied rig would still
    // read the first one's state. Build a new rig for each case instead.
    GunRig() {
        game.views = &views;
        game.game = &adapter;
        game.world = world.get();
        game.now = 100000;
        game.bots_may_shoot = true;
        // One flag for each of the eight slots in `teams`, so a test can mark any listed client
        // dead by index.
        adapter.dead.assign(8, 0);
        views[BOT] = player_at({0, 0, 0});
        inputs.self.origin = {0, 0, 0};
    }
    void tick() { bot_turret_cod4(tables, game, BOT, inputs, teams); }
    // One tick 50 ms after the last.
    void next() {
        game.now += 50;
        tick();
    }
    // Puts the bot on the gun from both sides: the row names it as user and its view carries the
    // flag of a manned turret. It replaces the whole turret table and the bot's view, so cursor
    // hints, angles or other view changes must be set after this call.
    void mount(const BotTurret& gun) {
        BotTurret manned = gun;
        manned.user = BOT;
        tables.turret_table = {manned};
        views[BOT] = player_at({270, 0, 0});
        views[BOT].eFlags = 0x100;
        // The sense record has its own copy of the origin, which must move together with the view
        // or the tick would work from two positions.
        inputs.self.origin = {270, 0, 0};
    }
    // Sets the enemy's view as well as the sighting. The view is replaced whole, so changes to it
    // such as `pm_type` belong after this call.
    void see(std::uint64_t enemy, const math::Vec3& at) {
        views[enemy] = player_at(at);
        inputs.sight = Sighting{true, enemy, at, {}, enemy};
    }
    // Clears only the sighting. The enemy's view stays, and the gunner's own target search reads
    // the views, so a test that wants no target must also move the enemy out of the arc or out of
    // range.
    void unsee() { inputs.sight = Sighting{}; }
    // Points the bot's view exactly at `target` from its eye.
    void look_at(const math::Vec3& target) {
        ClientView& v = views[BOT];
        const math::Vec3 eye{v.origin[0], v.origin[1], v.origin[2] + v.viewHeightCurrent};
        const float dx = target[0] - eye[0];
        const float dy = target[1] - eye[1];
        const float dz = target[2] - eye[2];
        // Pitch grows downward, so a target above the eye gives a negative angle: hence the minus
        // sign on the factor from radians to degrees.
        v.viewangles = {math::atan2f(dz, std::sqrt(dx * dx + dy * dy)) * -57.29578f,
                        math::atan2f(dy, dx) * 57.29578f, 0.0f};
    }
    const UseCommandCod4& use() const { return tables.use_command; }

    std::shared_ptr<const world::CollisionWorld> world =
        std::make_shared<const world::CollisionWorld>(gun_world());
    ClientViews views;
    Cod4AdapterGame adapter;
    GunGameCod4 game;
    Cod4GunTables tables;
    BotView inputs;
    // Slots 1 and 2 share code 1, slots 3 and 4 share code 2, and the rest have code 0, which is
    // no side.
    std::vector<std::int32_t> teams{0, 1, 1, 2, 2, 0, 0, 0};
};

// Two thirds of the view height of 60, so a player at (1000, 0, 0) is aimed at (1000, 0, 40).
// Results are compared for exact equality, so the factor has to stay the same float as the one the
// target search uses.
math::Vec3 aim_point(const math::Vec3& origin) {
    return {origin[0], origin[1], origin[2] + 60.0f * 0.6666667f};
}

// --- On a turret -------------------------------------------------------

TEST(BotTurretCod4, TargetGoneTheBotKeepsTheGunFor3000MsThenPressesUseOnAlternateTicks) {
    GunRig rig;
    rig.mount(floor_gun());
    rig.see(ENEMY, {1000, 0, 0});
    rig.tick();
    EXPECT_EQ(rig.use().mode, UseModeCod4::Turret);
    EXPECT_EQ(rig.use().b, 0);
    const std::int32_t last_target = rig.game.now;
    // The enemy walks out of the arc, out of sight.
    rig.views[ENEMY].origin = {300, 1300, 0};
    rig.unsee();
    // The last pass checks 2950 ms, one tick short of the limit, so the next tick lands exactly on
    // 3000.
    while (rig.game.now - last_target < 2950) {
        rig.next();
        ASSERT_EQ(rig.use().mode, UseModeCod4::Turret);
        ASSERT_EQ(rig.use().b, 0) << rig.game.now - last_target;
    }
    EXPECT_FALSE(rig.tables.last_turret_leave.contains(BOT));
    rig.next();
    EXPECT_EQ(rig.game.now - last_target, 3000);
    EXPECT_EQ(rig.use().b, 1);
    EXPECT_EQ(rig.use().a, 0);
    EXPECT_EQ(rig.tables.last_turret_leave.at(BOT), rig.game.now);
    // Giving up an idle gun also marks it for the whole team, which keeps teammates from setting
    // out for it by route until 180000 ms have passed.
    EXPECT_EQ(rig.tables.turret_claims.at(turret_team_key(FLOOR_GUN, 1)), rig.game.now);
    // The press at 3000 ms is followed by a release, then a press again. The alternation goes on
    // for as long as the bot is still on the gun, so the button is let go between presses.
    for (int i = 0; i < 4; ++i) {
        rig.next();
        EXPECT_EQ(rig.use().b, i % 2 == 0 ? 0 : 1) << i;
    }
}

// A threat must lie outside the arc and be either seen close enough, 900 units but not 1300, or
// noted as an attacker at most 300 ms ago. Distances are from the gun at x 300, so the enemy at x
// 1200 is 900 away as well, but straight ahead.
TEST(BotTurretCod4, ThreatsFromOutsideTheArcMakeTheBotLeaveAtOnce) {
    struct Case {
        const char* name;
        math::Vec3 enemy;
        bool seen;
        bool noted;
        std::int32_t note_age;
        bool leaves;
    };
    const Case cases[] = {
        {"seen 900 away outside the arc", {300, 900, 0}, true, false, 0, true},
        {"seen 900 away inside the arc", {1200, 0, 0}, true, false, 0, false},
        {"seen 1300 away outside the arc", {300, 1300, 0}, true, false, 0, false},
        {"noted 300 ms ago from outside", {300, 900, 0}, false, true, 300, true},
        {"noted 301 ms ago from outside", {300, 900, 0}, false, true, 301, false},
        {"noted 100 ms ago from inside", {1200, 0, 0}, false, true, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GunRig rig;
        rig.mount(floor_gun());
        rig.views[ENEMY] = player_at(c.enemy);
        if (c.seen) rig.see(ENEMY, c.enemy);
        rig.inputs.attacker_known = c.noted;
        // The slot and age are filled in for each case; `attacker_known` alone decides whether the
        // note counts.
        rig.inputs.attacker_slot = ENEMY;
        rig.inputs.attacker_age = c.note_age;
        rig.tick();
        EXPECT_EQ(rig.use().mode, UseModeCod4::Turret);
        EXPECT_EQ(rig.use().b, c.leaves ? 1 : 0);
        EXPECT_EQ(rig.tables.last_turret_leave.contains(BOT), c.leaves);
        // A threat leaves no claim for the team.
        EXPECT_TRUE(rig.tables.turret_claims.empty());
        if (c.leaves) {
            EXPECT_EQ(rig.use().a, 0);
        }
    }
}

TEST(BotTurretCod4, TargetsAreTheNearestVisibleThenTheLowerClient) {
    struct Case {
        const char* name;
        math::Vec3 a;
        math::Vec3 b;
        std::optional<std::uint64_t> chosen;
    };
    // Two targets with y of 100 and -100 are equally far from the gun, so just the slot order can
    // decide between them. In the last case one target is 1600 units ahead, past the 1500 limit,
    // and the other is 600 units off at 90 degrees.
    const Case cases[] = {
        {"nearer wins", {1000, 100, 0}, {800, -100, 0}, ENEMY_B},
        {"equal distances: lower client", {1000, 100, 0}, {1000, -100, 0}, ENEMY},
        {"nearest behind the wall: the next", {1000, 300, 0}, {1600, 600, 0}, ENEMY},
        {"one out of range, one out of the arc", {1900, 0, 0}, {300, 600, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GunRig rig;
        rig.views[ENEMY] = player_at(c.a);
        rig.views[ENEMY_B] = player_at(c.b);
        const std::optional<TurretTarget> target =
            first_visible_candidate_cod4(floor_gun(), {270, 0, 60}, rig.game, BOT, rig.teams);
        ASSERT_EQ(target.has_value(), c.chosen.has_value());
        if (!target) continue;
        EXPECT_EQ(target->slot, *c.chosen);
        EXPECT_EQ(target->point, aim_point(*c.chosen == ENEMY ? c.a : c.b));
    }
}

TEST(BotTurretCod4, TargetsAreHostileLivePlayers) {
    struct Case {
        const char* name;
        std::int32_t team;
        bool dm;
        bool dead;
        std::int32_t pm_type;
        bool counts;
    };
    // Outside deathmatch a bot on team 1 takes only code 2 as hostile, so a differing code such as
    // 3 is not enough. In deathmatch its own team counts too.
    const Case cases[] = {
        {"enemy team", 2, false, false, 0, true},    {"own team", 1, false, false, 0, false},
        {"own team in dm", 1, true, false, 0, true}, {"team 3", 3, false, false, 0, false},
        {"dead", 2, false, true, 0, false},          {"pm_type 2", 2, false, false, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GunRig rig;
        rig.views[ENEMY] = player_at({1000, 0, 0});
        rig.views[ENEMY].pm_type = c.pm_type;
        rig.teams[ENEMY] = c.team;
        rig.adapter.dead[ENEMY] = c.dead ? 1 : 0;
        rig.game.gametype_is_dm = c.dm;
        EXPECT_EQ(
            first_visible_candidate_cod4(floor_gun(), {270, 0, 60}, rig.game, BOT, rig.teams).has_value(),
            c.counts);
    }
    GunRig rig;
    rig.views[ENEMY] = player_at({1000, 0, 0});
    // Cuts the list to slots 0 to 2, so the enemy in slot 3 has no code. The rule is the reverse
    // of `is_hostile_source`, which takes a slot past the list as hostile.
    rig.teams.resize(3);
    EXPECT_FALSE(first_visible_candidate_cod4(floor_gun(), {270, 0, 60}, rig.game, BOT, rig.teams))
        << "a client past the team list is no enemy of a team bot";
}

TEST(BotTurretCod4, FiresOnceTheViewIsWithinTwoDegrees) {
    struct Case {
        float yaw_off;
        std::uint8_t fire;
        float yaw_moved;
    };
    // The view turns at most 12 degrees in a tick and the fire check uses the angle left after
    // that turn. From 13.9 off, 1.9 remain and the gun fires; from 14.5 off, 2.5 remain and it
    // waits for another tick.
    for (const Case& c :
         {Case{0.0f, 1, 0.0f}, Case{13.9f, 1, 12.0f}, Case{14.5f, 0, 12.0f}, Case{30.0f, 0, 12.0f}}) {
        SCOPED_TRACE(c.yaw_off);
        GunRig rig;
        rig.mount(floor_gun());
        rig.views[ENEMY] = player_at({1000, 0, 0});
        // The pitch is made exact first, so the yaw offset taken off below is the whole error the
        // fire check sees.
        rig.look_at(aim_point({1000, 0, 0}));
        const float start = rig.views[BOT].viewangles[1] - c.yaw_off;
        rig.views[BOT].viewangles[1] = start;
        rig.tick();
        EXPECT_EQ(rig.use().a, c.fire);
        EXPECT_NEAR(rig.use().aim[1], start + c.yaw_moved, 1e-4f);
    }
}

// The enemy is visible and the view is already on it, which would fire at once with shooting on.
// With shooting off it does not count as a target, so the idle time runs from the first tick on
// the gun and ends in a normal leave.
TEST(BotTurretCod4, WithShootingOffTheGunnerNeverFiresAndLeavesAfter3000Ms) {
    GunRig rig;
    rig.game.bots_may_shoot = false;
    rig.mount(floor_gun());
    rig.views[ENEMY] = player_at({1000, 0, 0});
    rig.look_at(aim_point({1000, 0, 0}));
    const std::int32_t mounted = rig.game.now;
    rig.tick();
    EXPECT_EQ(rig.use().a, 0);
    while (rig.game.now - mounted < 2950) {
        rig.next();
        ASSERT_EQ(rig.use().a, 0);
        ASSERT_EQ(rig.use().b, 0);
    }
    rig.next();
    EXPECT_EQ(rig.use().b, 1);
}

// The bot's view says it is on a turret, but the row names its mate as user. Without a row for the
// bot there is no arc to aim in, so the command keeps the buttons and view untouched.
TEST(BotTurretCod4, OnATurretWithoutItsRowNothingIsDone) {
    GunRig rig;
    rig.mount(floor_gun());
    rig.tables.turret_table[0].user = MATE;
    rig.tick();
    EXPECT_EQ(rig.use(), (UseCommandCod4{BOT, UseModeCod4::None, 0, 0, {}, {}, OFFHAND_NONE}));
}

// --- Choosing and walking to a turret ------------------------------------

TEST(BotTurretCod4, AnEnemyInTheArcSendsTheBotStraightToTheNearFloorGun) {
    GunRig rig;
    rig.tables.turret_table = {floor_gun()};
    // 900 units from the gun and dead ahead, so the arc suits the fight. The spot behind the gun
    // is 252 units from the bot on the same floor, inside the 400 allowed for a straight walk.
    rig.see(ENEMY, {1200, 0, 0});
    rig.tick();
    ASSERT_TRUE(rig.tables.turret_plans.contains(BOT));
    const TurretPlan& plan = rig.tables.turret_plans.at(BOT);
    EXPECT_TRUE(plan.active);
    EXPECT_FALSE(plan.by_route);
    EXPECT_EQ(plan.turret, FLOOR_GUN);
    EXPECT_EQ(plan.start_time, rig.game.now);
    // The ground the trace finds, an eighth of a unit above the floor.
    EXPECT_EQ(plan.stand_spot, (math::Vec3{252, 0, 0.125f}));
    EXPECT_EQ(rig.use().mode, UseModeCod4::Walk);
    EXPECT_EQ(rig.use().a, 0);
    // The move target is the spot behind the gun at the gun's height.
    EXPECT_EQ(rig.inputs.goal.scripted_goal, (math::Vec3{252, 0, 40}));
    EXPECT_FALSE(rig.inputs.goal.scripted_goal_from_route);
    EXPECT_EQ(rig.inputs.route.goal_tag, 1u);
    EXPECT_EQ(rig.inputs.route.goal_point, (math::Vec3{252, 0, 40}));
    EXPECT_FALSE(turret_goal_cod4(rig.tables, BOT)) << "a straight plan offers no route goal";
    EXPECT_EQ(rig.tables.turret_coverage.at(turret_team_key(FLOOR_GUN, 1)), rig.game.now);
    EXPECT_EQ(rig.tables.last_enemy_seen.at(BOT), rig.game.now);

    // The game offers the turret: use on alternate ticks.
    rig.views[BOT].cursorHintEntIndex = static_cast<std::int32_t>(FLOOR_GUN.number);
    rig.next();
    EXPECT_EQ(rig.use().a, 1);
    rig.next();
    EXPECT_EQ(rig.use().a, 0);
    rig.next();
    EXPECT_EQ(rig.use().a, 1);
}

TEST(BotTurretCod4, TwoBotsNeverHeadForOneTurretAndAnOccupiedOneIsNeverChosen) {
    GunRig rig;
    rig.tables.turret_table = {floor_gun()};
    rig.see(ENEMY, {1200, 0, 0});
    // The mate's active plan is the sole change from the case where the bot sets out, so the claim
    // is what stops it.
    rig.tables.turret_plans[MATE] = TurretPlan{true, FLOOR_GUN, rig.game.now, 0, {}, false, false, false};
    rig.tick();
    EXPECT_FALSE(rig.tables.turret_plans.contains(BOT));
    EXPECT_EQ(rig.use().mode, UseModeCod4::None);
    EXPECT_EQ(claimed_turrets_cod4(rig.tables, BOT), std::vector<EntityHandle>{FLOOR_GUN});
    // The mate's own plan does not count against it, or a bot would drop its gun on the next tick
    // because of its own claim.
    EXPECT_TRUE(claimed_turrets_cod4(rig.tables, MATE).empty());

    GunRig taken;
    taken.tables.turret_table = {floor_gun()};
    taken.tables.turret_table[0].user = MATE;
    taken.see(ENEMY, {1200, 0, 0});
    taken.tick();
    EXPECT_FALSE(taken.tables.turret_plans.contains(BOT));
}

TEST(BotTurretCod4, ABotThatLeftAGunWaits20000MsBeforeChoosingAgain) {
    // The wait ends at exactly 20000 ms. The enemy in the arc would send the bot to the gun at
    // once if it had not just left one.
    for (const std::int32_t since : {19999, 20000}) {
        SCOPED_TRACE(since);
        GunRig rig;
        rig.tables.turret_table = {floor_gun()};
        rig.see(ENEMY, {1200, 0, 0});
        rig.tables.last_turret_leave[BOT] = rig.game.now - since;
        rig.tick();
        EXPECT_EQ(rig.tables.turret_plans.contains(BOT), since >= 20000);
    }
}

TEST(BotTurretCod4, APlanNotMountedInTimeIsDropped) {
    struct Case {
        bool by_route;
        std::int32_t age;
        bool stays;
    };
    // Both limits are inclusive: a straight walk may take 5000 ms and a route 15000 ms, and one
    // millisecond more drops the plan.
    for (const Case& c : {Case{false, 5000, true}, Case{false, 5001, false}, Case{true, 15000, true},
                          Case{true, 15001, false}}) {
        SCOPED_TRACE(::testing::Message() << c.by_route << " " << c.age);
        GunRig rig;
        rig.tables.turret_table = {floor_gun()};
        const std::int32_t start = rig.game.now - c.age;
        rig.tables.turret_plans[BOT] =
            TurretPlan{true, FLOOR_GUN, start, 0, {252, 0, 0}, false, false, c.by_route};
        rig.tick();
        // Nothing calls for a gun now, so a dropped plan is not replaced.
        EXPECT_EQ(rig.tables.turret_plans.contains(BOT), c.stays);
        EXPECT_EQ(rig.use().mode, c.stays ? UseModeCod4::Walk : UseModeCod4::None);
    }
    GunRig occupied;
    occupied.tables.turret_table = {floor_gun()};
    occupied.tables.turret_table[0].user = MATE;
    // The plan starts this very tick, so its age cannot be what drops it; the other user is.
    occupied.tables.turret_plans[BOT] =
        TurretPlan{true, FLOOR_GUN, occupied.game.now, 0, {}, false, false, false};
    occupied.tick();
    EXPECT_FALSE(occupied.tables.turret_plans.contains(BOT));
}

// The gallery gun's stand spot lies on the gallery, 700 units from the bot
// on the floor below: reached by route only when everything holds.
TEST(BotTurretCod4, AGunOnAnotherFloorIsChosenByRouteOnlyWhenItAllHolds) {
    struct Case {
        const char* name;
        bool enemy_seen;
        std::optional<std::int32_t> last_seen;
        std::optional<std::int32_t> coverage;
        bool mate_nearer;
        bool node;
        std::optional<std::int32_t> claimed;
        bool chosen;
    };
    // Each refused case breaks one condition of the first, which holds them all. The other
    // accepted cases sit on a limit: quiet begins at 20000 ms, a sighting lasts through 8000 ms,
    // and a team claim ends at 180000 ms.
    const Case cases[] = {
        {"all holds", false, std::nullopt, 100, false, true, std::nullopt, true},
        {"seen an enemy 20000 ms ago", false, 20000, 100, false, true, std::nullopt, true},
        {"seen an enemy 19999 ms ago", false, 19999, 100, false, true, std::nullopt, false},
        {"sees an enemy in the arc now", true, std::nullopt, 100, false, true, std::nullopt, false},
        {"the team's sighting 8000 ms old", false, std::nullopt, 8000, false, true, std::nullopt, true},
        {"the team's sighting 8001 ms old", false, std::nullopt, 8001, false, true, std::nullopt, false},
        {"no sighting", false, std::nullopt, std::nullopt, false, true, std::nullopt, false},
        {"a teammate nearer to the spot", false, std::nullopt, 100, true, true, std::nullopt, false},
        {"no node at the spot", false, std::nullopt, 100, false, false, std::nullopt, false},
        {"claimed 179999 ms ago", false, std::nullopt, 100, false, true, 179999, false},
        {"claimed 180000 ms ago", false, std::nullopt, 100, false, true, 180000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GunRig rig;
        rig.tables.turret_table = {gallery_gun()};
        const std::int32_t now = rig.game.now;
        if (c.enemy_seen) rig.see(ENEMY, {1600, 0, 0});
        if (c.last_seen) rig.tables.last_enemy_seen[BOT] = now - *c.last_seen;
        if (c.coverage) rig.tables.turret_coverage[turret_team_key(GALLERY_GUN, 1)] = now - *c.coverage;
        // With the clock at 100000 a claim 180000 ms old is stored as -80000, so a stored time may
        // be negative and still be a real one.
        if (c.claimed) rig.tables.turret_claims[turret_team_key(GALLERY_GUN, 1)] = now - *c.claimed;
        // To the spot at (700, 0, 192.125) the bot has about 726 units. A mate at x 600 has about
        // 217 and takes the gun from it, while one at x -300 is farther away and does not.
        rig.views[MATE] = player_at(c.mate_nearer ? math::Vec3{600, 0, 0} : math::Vec3{-300, 0, 0});
        // The node at height 200 is 10 across and 7.875 up from the spot, inside the 48 and 18
        // allowed. At height 260 it is nearly 68 up, so no route could end at the spot.
        const nav::NavGraph graph =
            nav::testing::finished_graph_from({c.node ? math::Vec3{700, 10, 200} : math::Vec3{700, 10, 260}});
        rig.game.graph = &graph;
        rig.tick();
        ASSERT_EQ(rig.tables.turret_plans.contains(BOT), c.chosen);
        if (!c.chosen) continue;
        const TurretPlan& plan = rig.tables.turret_plans.at(BOT);
        EXPECT_TRUE(plan.by_route);
        EXPECT_EQ(plan.stand_spot, (math::Vec3{700, 0, 192.125f}));
        // The claim is written when the bot sets out, not when it arrives, so no teammate starts
        // for the same gun by route while this one is still walking.
        EXPECT_EQ(rig.tables.turret_claims.at(turret_team_key(GALLERY_GUN, 1)), now);
    }
}

TEST(BotTurretCod4, ARoutePlanOffersItsSpotToTheRouteUntilTheSpotIsWithinReach) {
    GunRig rig;
    rig.tables.turret_table = {gallery_gun()};
    rig.tables.turret_plans[BOT] =
        TurretPlan{true, GALLERY_GUN, rig.game.now, 0, {700, 0, 192}, false, false, true};
    // From the origin the spot is 700 units off and a floor up, so the route does the walking. A
    // move target set now would pull the bot straight toward a gun it cannot reach that way.
    rig.tick();
    EXPECT_EQ(turret_goal_cod4(rig.tables, BOT), (math::Vec3{700, 0, 192}));
    EXPECT_FALSE(rig.inputs.goal.scripted_goal) << "the move target waits for the spot to be in reach";
    EXPECT_EQ(rig.use().mode, UseModeCod4::Walk);

    // Up on the gallery, 100 units short of the spot.
    rig.views[BOT] = player_at({600, 0, 192});
    rig.inputs.self.origin = {600, 0, 192};
    rig.next();
    // Once the spot is near on the same floor the plan gives the same kind of move target as a
    // straight one, 48 units behind the gun at the gun's height of 232.
    EXPECT_EQ(rig.inputs.goal.scripted_goal, (math::Vec3{700, 0, 232}));
    EXPECT_EQ(rig.inputs.route.goal_point, (math::Vec3{700, 0, 232}));
    EXPECT_FALSE(rig.inputs.goal.scripted_goal_from_route);

    // The goal ends with the mount; otherwise the route would keep sending a bot that already
    // holds the gun.
    rig.tables.turret_plans[BOT].mounted = true;
    EXPECT_FALSE(turret_goal_cod4(rig.tables, BOT));
}

TEST(BotTurretCod4, GunHelpers) {
    const std::vector<std::int32_t> teams{0, 1, 1, 2};
    struct Hostile {
        std::optional<std::uint64_t> source;
        std::uint64_t bot;
        bool hostile;
    };
    // Slot 9 lies past the four listed codes and is hostile as source or as bot. The source is
    // compared with the bot before any code is read, so slot 0 is not hostile to itself although
    // it has no side.
    for (const Hostile& c :
         {Hostile{std::nullopt, 1, false}, Hostile{1, 1, false}, Hostile{2, 1, false}, Hostile{3, 1, true},
          Hostile{9, 1, true}, Hostile{1, 9, true}, Hostile{0, 0, false}, Hostile{3, 0, true}}) {
        SCOPED_TRACE(::testing::Message() << c.source.value_or(99) << " " << c.bot);
        EXPECT_EQ(is_hostile_source(c.source, c.bot, teams), c.hostile);
    }
    // Two team-0 clients are hostile: team 0 is no side.
    EXPECT_TRUE(is_hostile_source(std::uint64_t{0}, 4, std::vector<std::int32_t>{0, 0, 0, 0, 0}));

    ClientViews views;
    views[1] = player_at({0, 0, 0});
    views[2] = player_at({50, 0, 0});
    views[3] = player_at({99, 0, 0});
    // The bot is 100 units from the point and its mate 50. In the next check the enemy at 1 unit
    // is passed over because its code differs.
    EXPECT_FALSE(closest_of_team(views, 1, teams, {100, 0, 0}));
    EXPECT_TRUE(closest_of_team(views, 2, teams, {100, 0, 0})) << "the enemy nearer does not count";
    EXPECT_TRUE(closest_of_team(views, 1, {}, {100, 0, 0}));
    EXPECT_FALSE(closest_of_team(views, 5, teams, {100, 0, 0}));

    const nav::NavGraph graph = nav::testing::finished_graph_from({{0, 0, 0}});
    EXPECT_TRUE(nav_node_at(&graph, {47, 0, 17}));
    // Both limits are strict, so a point exactly 48 across or 18 up has no node.
    EXPECT_FALSE(nav_node_at(&graph, {48, 0, 0}));
    EXPECT_FALSE(nav_node_at(&graph, {0, 0, 18}));
    EXPECT_FALSE(nav_node_at(nullptr, {0, 0, 0}));
}

TEST(BotTurretCod4, TheGateDropsThePlanOfABotNotInPlay) {
    // The four cases are no view, a `pm_type` above 1, no player flag, and dead. Each must drop
    // both the plan and the held look, or a bot back in play would go on with a decision from its
    // last life.
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        GunRig rig;
        rig.tables.turret_table = {floor_gun()};
        rig.tables.turret_plans[BOT] = TurretPlan{true, FLOOR_GUN, rig.game.now, 0, {}, false, false, false};
        rig.tables.throwback_looks[BOT] = ThrowbackLook{1, 2, 3};
        if (c == 0) rig.views.erase(BOT);
        if (c == 1) rig.views[BOT].pm_type = 2;
        if (c == 2) rig.views[BOT].otherFlags = 0;
        if (c == 3) rig.adapter.dead[BOT] = 1;
        rig.tick();
        EXPECT_FALSE(rig.tables.turret_plans.contains(BOT));
        EXPECT_FALSE(rig.tables.throwback_looks.contains(BOT));
        EXPECT_EQ(rig.use(), (UseCommandCod4{BOT, UseModeCod4::None, 0, 0, {}, {}, OFFHAND_NONE}));
    }
}

// Entries keyed by bot go, but those keyed by turret and team stay, since the teammates still rely
// on them.
TEST(BotTurretCod4, LeavingTheServerForgetsTheBotsEntries) {
    GunRig rig;
    rig.tables.turret_plans[BOT] = {};
    rig.tables.last_enemy_seen[BOT] = 1;
    rig.tables.last_turret_leave[BOT] = 1;
    rig.tables.throwback_looks[BOT] = {};
    rig.tables.turret_plans[MATE] = {};
    rig.tables.turret_claims[turret_team_key(FLOOR_GUN, 1)] = 1;
    purge_gun_bot_cod4(rig.tables, BOT);
    EXPECT_TRUE(rig.tables.last_enemy_seen.empty());
    EXPECT_TRUE(rig.tables.last_turret_leave.empty());
    EXPECT_TRUE(rig.tables.throwback_looks.empty());
    EXPECT_EQ(rig.tables.turret_plans.size(), 1u);
    EXPECT_EQ(rig.tables.turret_claims.size(), 1u) << "a team's claim outlives the bot";
}

// --- Throw-back --------------------------------------------------------

constexpr std::uint32_t GRENADE = 77;

// A grenade of `source` under the bot's use cursor with `fuse` ms left.
void grenade_under_cursor(GunRig& rig, std::optional<std::uint64_t> source, std::int32_t fuse) {
    Cod4ProjectileRow row;
    row.source = source;
    // The cursor hint has no generation, so the row is matched by number alone and its generation
    // of 2 plays no part in the lookup.
    row.handle = EntityHandle{GRENADE, 2};
    rig.adapter.projectiles = {row};
    rig.views[BOT].cursorHintEntIndex = static_cast<std::int32_t>(GRENADE);
    rig.views[BOT].throwBackGrenadeTimeLeft = fuse;
}

// The square root is taken in double and then narrowed to float. The tests compare these angles
// for exact equality, so rounding in another order could fail them by a last bit; `look_at` can
// use plain floats because its result is checked with a tolerance.
std::array<float, 2> angles_from(const math::Vec3& eye, const math::Vec3& to) {
    const float dx = to[0] - eye[0];
    const float dy = to[1] - eye[1];
    const float dz = to[2] - eye[2];
    return {math::atan2f(dz, static_cast<float>(
                                 std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy))) *
                -57.29578f,
            math::atan2f(dy, dx) * 57.29578f};
}

TEST(BotTurretCod4, AGrenadeWithEnoughFuseIsPickedUpAndThrownBackAboveTheThrower) {
    GunRig rig;
    rig.views[ENEMY] = player_at({400, 300, 0});
    // A fuse of 1400 ms is too short to pick the grenade up and get rid of it, so the bot leaves
    // it alone and stores no look.
    grenade_under_cursor(rig, ENEMY, 1400);
    rig.tick();
    EXPECT_EQ(rig.use().offhand_action, OFFHAND_NONE);
    EXPECT_FALSE(rig.tables.throwback_looks.contains(BOT));

    rig.views[BOT].throwBackGrenadeTimeLeft = 2000;
    rig.next();
    // The aim is at two thirds of the thrower's view height, 20 below the bot's eye and 500
    // across, which is about 2.3 degrees down. Taking off 12 turns the pitch to about -9.7, an
    // upward throw, at a yaw of about 36.9.
    std::array<float, 2> look = angles_from({0, 0, 60}, {400, 300, 40});
    look[0] -= 12.0f;
    EXPECT_EQ(rig.use().mode, UseModeCod4::None);
    EXPECT_EQ(rig.use().offhand_action, OFFHAND_PICK_UP);
    EXPECT_EQ(rig.use().offhand, look);
    EXPECT_EQ(rig.tables.throwback_looks.at(BOT), (ThrowbackLook{look[0], look[1], 6}));

    // Holding the grenade: the look stays, the button is let go.
    rig.views[BOT].grenadeTimeLeft = 1800;
    rig.views[BOT].throwBackGrenadeOwner = static_cast<std::uint32_t>(ENEMY);
    // The view is moved away on purpose: the command must repeat the stored look rather than work
    // it out from the current angles.
    rig.views[BOT].viewangles = {5, 5, 0};
    rig.next();
    EXPECT_EQ(rig.use().offhand_action, OFFHAND_RELEASE);
    EXPECT_EQ(rig.use().offhand, look);

    // Thrown: six more ticks of the look, then nothing.
    rig.views[BOT].grenadeTimeLeft = 0;
    // The projectile row and its fuse are still in place, so clearing the hint is what takes the
    // grenade off the cursor and lets the look run out.
    rig.views[BOT].cursorHintEntIndex = static_cast<std::int32_t>(world::ENTITY_NUM_NONE);
    // The tick spent holding the grenade used up none of the six, so the full count still follows
    // the throw and the view does not swing away too early.
    for (int i = 0; i < 6; ++i) {
        rig.next();
        EXPECT_EQ(rig.use().offhand_action, OFFHAND_RELEASE) << i;
        EXPECT_EQ(rig.use().offhand, look);
    }
    rig.next();
    EXPECT_EQ(rig.use().offhand_action, OFFHAND_NONE);
    EXPECT_FALSE(rig.tables.throwback_looks.contains(BOT));
}

TEST(BotTurretCod4, AFriendlyGrenadeGoesBackAtTheSeenEnemyElseWhereTheBotLooks) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> source;
        bool enemy_seen;
    };
    const Case cases[] = {
        {"own grenade, an enemy seen", BOT, true},
        {"a teammate's, an enemy seen", MATE, true},
        {"a teammate's, nobody seen", MATE, false},
        {"no source, nobody seen", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GunRig rig;
        rig.views[BOT].viewangles = {10, 30, 0};
        rig.views[MATE] = player_at({-200, 0, 0});
        if (c.enemy_seen) rig.see(ENEMY, {1200, -500, 0});
        grenade_under_cursor(rig, c.source, 2000);
        rig.tick();
        std::array<float, 2> look =
            c.enemy_seen ? angles_from({0, 0, 60}, {1200, -500, 0}) : std::array<float, 2>{10, 30};
        look[0] -= 12.0f;
        EXPECT_EQ(rig.use().offhand_action, OFFHAND_PICK_UP);
        EXPECT_EQ(rig.use().offhand, look);
    }
    GunRig unlisted;
    grenade_under_cursor(unlisted, GRENADE + 1, 2000);
    // The cursor still points at 77 while the one projectile is now 78, so the fuse and the hint
    // alone do not start a pick-up.
    unlisted.adapter.projectiles[0].handle.number = GRENADE + 1;
    unlisted.tick();
    EXPECT_EQ(unlisted.use().offhand_action, OFFHAND_NONE) << "no projectile under the cursor";
}

TEST(BotTurretCod4, NoThrowBackWhenSwitchedOffOnATurretOrDead) {
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        GunRig rig;
        rig.views[ENEMY] = player_at({400, 300, 0});
        // Mounting comes before the grenade is placed because it replaces the bot's view and would
        // wipe the hint and the fuse.
        if (c == 1) rig.mount(floor_gun());
        grenade_under_cursor(rig, ENEMY, 2000);
        // A look left from an earlier throw must go as well, or the bot would keep turning its
        // view while it may not throw.
        rig.tables.throwback_looks[BOT] = ThrowbackLook{1, 2, 3};
        if (c == 0) rig.game.throwback_enabled = false;
        if (c == 2) rig.adapter.dead[BOT] = 1;
        rig.tick();
        EXPECT_EQ(rig.use().offhand_action, OFFHAND_NONE);
        EXPECT_FALSE(rig.tables.throwback_looks.contains(BOT));
    }
}

}  // namespace
}  // namespace brov::bots::cod4
