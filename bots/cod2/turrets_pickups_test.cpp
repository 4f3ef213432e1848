/*
 * Checks the decision functions of the turret and pickup hook one at a time: the choice of a
 * turret, of a gunner's target and of an item, the aim angles, the claims, the remembered goal and
 * the suicide guard. The choices that trace run in the demo room or, for the range limit, in an
 * empty world, on turret rows, client records and candidates made by hand. The other tests fill
 * the hook tables directly and check what is read back from them. The per-tick hook that joins
 * these functions is not run here.
 */
#include "bots/cod2/turrets_pickups.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "bots/cod2/hooks.h"
#include "bots/cod2/state.h"
#include "bots/cod2/turrets_pickups_testing.h"
#include "game/cod2/pmove_testing.h"
#include "tools/fixtures/d3dbsp.h"

namespace brov::bots::cod2 {
namespace {

using game::cod2::Cod2ClientRecord;
using game::entity::EntityHandle;
using testing::turret_row;

// The demo level's room (512 units, floor at 0, a 45-unit ledge at x
// 200..256, y -256..-130) as the level loads it, without the level.
struct DemoRoom {
    DemoRoom() : scene(game::cod2::testing::load_scene(tools::scene_cod2_demo_room())) {
        EXPECT_NE(scene, nullptr);
    }
    const world::CollisionWorld& world() const { return *scene->level.collision; }
    // The use hook's view of the room alone: no clients, level or weapons.
    Cod2UseGame game(std::int32_t level_time) const {
        // The collision world is borrowed from the scene, so the view must not outlive the room.
        Cod2UseGame g;
        g.world = scene->level.collision.get();
        g.level_time = level_time;
        return g;
    }

    std::unique_ptr<game::cod2::testing::Scene> scene;
};

// The bot's view of itself standing at `origin`, seeing `enemy`.
BotView view_at(const math::Vec3& origin, std::optional<math::Vec3> enemy = std::nullopt) {
    BotView view;
    view.self.origin = origin;
    // Flag and point are set together; without an enemy the sight keeps its defaults, which the
    // turret choice takes as nothing seen.
    if (enemy) {
        view.sight.seen = true;
        view.sight.point = *enemy;
    }
    return view;
}

BotHostStateCod2 bot_state(bool shoot = true) { return new_bot_host_state(Cod2BotHostState{}, shoot); }

TEST(Cod2BotTurrets, TheChoiceKeepsClearOfTheEnemyAndTakesTheNearestReachableFloor) {
    DemoRoom level;
    const math::Vec3 bot{0.0f, 0.0f, 0.0f};
    const math::Vec3 enemy{0.0f, -200.0f, 0.0f};
    // Facing south (-y), the stand spot lies 40 units north of the gun.
    struct Case {
        const char* name;
        math::Vec3 bot;
        math::Vec3 enemy;
        std::vector<BotTurret> turrets;
        // The handle number of the expected turret, or nullopt when every row must be turned down.
        std::optional<std::uint32_t> chosen;
    };
    // Distances are measured to the stand spot, not to the gun. In "the nearer floor" the guns at
    // x 100 and x -50 have stand spots at (100, 140) and (-50, 140), about 172 and 149 from the
    // bot, so the later row wins. In the 320 case the spot is (-100, 140), about 383 from the bot
    // at (150, -150). The ledge case is well within 320, but its floor lies 45 up, over the 40
    // allowed. The 250 limit is strict: a gun at y 50 is exactly 250 from the enemy at y -200.
    const std::vector<Case> cases = {
        {"300 from the enemy", bot, enemy, {turret_row(7, {0, 100, 0}, -90)}, 7},
        {"exactly 250 from the enemy", bot, enemy, {turret_row(7, {0, 50, 0}, -90)}, std::nullopt},
        {"facing away", bot, enemy, {turret_row(7, {0, 100, 0}, 90)}, std::nullopt},
        {"the nearer floor wins over the earlier row",
         bot,
         enemy,
         {turret_row(7, {100, 100, 0}, -90), turret_row(8, {-50, 100, 0}, -90)},
         8},
        {"the earlier row on equal distance",
         bot,
         enemy,
         {turret_row(7, {50, 100, 0}, -90), turret_row(8, {-50, 100, 0}, -90)},
         7},
        {"a stand spot without floor below", bot, enemy, {turret_row(7, {0, 100, 200}, -90)}, std::nullopt},
        {"a floor more than 320 away",
         {150, -150, 0},
         {-100, -200, 0},
         {turret_row(7, {-100, 100, 0}, -90)},
         std::nullopt},
        {"a floor 45 higher on the ledge",
         {150, -100, 0},
         {228, 200, 0},
         {turret_row(7, {228, -150, 45}, 90)},
         std::nullopt},
        {"a gun beside the ledge", {150, -100, 0}, {228, 200, 0}, {turret_row(7, {170, -100, 0}, 90)}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each case, so that no claim or memory from an earlier one can rule out
        // a turret.
        BotHostStateCod2 state = bot_state();
        const bots::BotView view = view_at(c.bot, c.enemy);
        const std::optional<EntityHandle> chosen =
            choose_turret_cod2(state.game.hooks, level.game(1000), 0, view, c.turrets);
        EXPECT_EQ(chosen ? std::optional(chosen->number) : std::nullopt, c.chosen);
        // Without a seen enemy nothing is chosen at all.
        EXPECT_FALSE(choose_turret_cod2(state.game.hooks, level.game(1000), 0, view_at(c.bot), c.turrets));
    }
}

TEST(Cod2BotTurrets, TheTargetIsTheNearestVisibleEnemyInTheArcWithinRange) {
    DemoRoom level;
    // A gun at (100, 0) facing +x with the arc ±85; the gunner's eye above it.
    BotTurret row = turret_row(7, {100, 0, 0}, 0);
    // Wider than the helper's ±60 on purpose of the geometry: the client at (120, 220) bears
    // atan2(220, 20), about 84.8 degrees, which only just fits within 85.
    row.arc = {-85.0f, 85.0f};
    const math::Vec3 eye{100.0f, 0.0f, 60.0f};
    std::vector<std::optional<Cod2ClientRecord>> clients(5);
    const auto put = [&](std::uint64_t slot, const math::Vec3& origin) {
        Cod2ClientRecord r;
        r.ps.origin = origin;
        r.ps.viewHeightCurrent = 60.0f;
        clients[slot].emplace(std::move(r));
    };
    // The gunner's own slot; it stands at the gun and must be passed over even in "dm", where
    // everyone else is an enemy.
    put(0, {100, 0, 0});
    put(1, {290, 0, 0});    // nearest (190) but behind the +x wall
    put(2, {120, 220, 0});  // 221 away, in the open
    put(3, {-150, 0, 0});   // behind the gun
    const world::CollisionWorld& world = level.world();
    const std::vector<std::int32_t> dm_teams(5, 0);
    std::optional<Cod2TurretTarget> target = turret_target_cod2(row, eye, 0, clients, dm_teams, true, world);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->slot, 2u);
    // Two thirds of the view height of 60, above an origin at height 0.
    EXPECT_NEAR(target->point[2], 40.0f, 1e-3f);
    // A teammate of the gunner is no target outside "dm".
    const std::vector<std::int32_t> teams = {1, 1, 1, 1, 1};
    EXPECT_FALSE(turret_target_cod2(row, eye, 0, clients, teams, false, world));
    // One entry short of the five client slots. Slot 4 is still empty here, and a slot past the
    // teams is no target outside "dm".
    const std::vector<std::int32_t> split = {1, 2, 2, 2};
    EXPECT_EQ(turret_target_cod2(row, eye, 0, clients, split, false, world)->slot, 2u);
    // Two at the same distance: the lower slot.
    put(4, {120, -220, 0});
    // Slot 4 mirrors slot 2 across the gun's axis, at about -84.8 degrees, so it is also in the
    // arc and only the slot order decides.
    EXPECT_EQ(turret_target_cod2(row, eye, 0, clients, dm_teams, true, world)->slot, 2u);

    // Range: in an empty world 1499 units out is a target, 1500 is not.
    const world::CollisionWorld empty;
    std::vector<std::optional<Cod2ClientRecord>> far(2);
    far[1].emplace();
    far[1]->ps.origin = {100 + 1499, 0, 60};
    // With no view height the aim point is the origin itself, level with the eye at 60, so the
    // distance is exactly the offset along x.
    far[1]->ps.viewHeightCurrent = 0.0f;
    EXPECT_TRUE(turret_target_cod2(row, eye, 0, far, dm_teams, true, empty));
    far[1]->ps.origin = {100 + 1500, 0, 60};
    EXPECT_FALSE(turret_target_cod2(row, eye, 0, far, dm_teams, true, empty));
}

TEST(Cod2BotPickups, TheNearestClearItemWithinAStepOfTheBotsHeightIsChosen) {
    DemoRoom level;
    const world::CollisionWorld& world = level.world();
    const math::Vec3 bot{0.0f, 0.0f, 0.0f};
    const auto item = [](std::uint32_t number, const math::Vec3& centre) {
        return Cod2PickupCandidate{EntityHandle{number, 0}, centre};
    };
    struct Case {
        const char* name;
        math::Vec3 bot;
        std::vector<Cod2PickupCandidate> candidates;
        std::optional<std::uint32_t> chosen;
    };
    // The height limit of 64 is strict both ways. The item at 63 above is still reachable because
    // the box is swept at the bot's height, not up to the item. The ledge item passes the height
    // check at 46, but the sweep along the floor from x 150 to 240 meets the ledge's face at x
    // 200. In the last case that item is the nearer one, 90 against about 112, so a blocked
    // candidate must not end the search.
    const std::vector<Case> cases = {
        {"64 above", bot, {item(1, {100, 0, 64})}, std::nullopt},
        {"63 above", bot, {item(1, {100, 0, 63})}, 1},
        {"64 below", bot, {item(1, {100, 0, -64})}, std::nullopt},
        {"the nearer of two", bot, {item(1, {150, 0, 0}), item(2, {0, 100, 0})}, 2},
        {"the earlier on a tie", bot, {item(1, {100, 0, 0}), item(2, {0, 100, 0})}, 1},
        {"beyond the ledge", {150, -200, 0}, {item(1, {240, -200, 46})}, std::nullopt},
        {"beyond the ledge, a clear one behind",
         {150, -200, 0},
         {item(1, {240, -200, 46}), item(2, {100, -100, 0})},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Cod2PickupCandidate> chosen =
            choose_pickup_cod2(c.candidates, {}, {}, c.bot[2], world, c.bot);
        EXPECT_EQ(chosen ? std::optional(chosen->item.number) : std::nullopt, c.chosen);
    }
    // Tried and claimed items are skipped.
    const std::vector<Cod2PickupCandidate> two = {item(1, {100, 0, 0}), item(2, {0, 150, 0})};
    // The choice is given no level time, so an entry counts as tried for as long as it is in the
    // list.
    const std::vector<bots::cod2::Cod2TriedPickup> tried = {{EntityHandle{1, 0}, 0}};
    EXPECT_EQ(choose_pickup_cod2(two, tried, {}, 0.0f, world, bot)->item.number, 2u);
    const std::vector<EntityHandle> claimed = {EntityHandle{2, 0}};
    EXPECT_EQ(choose_pickup_cod2(two, {}, claimed, 0.0f, world, bot)->item.number, 1u);
    EXPECT_FALSE(choose_pickup_cod2(two, tried, claimed, 0.0f, world, bot));
}

TEST(Cod2BotPickups, AimAnglesClampThePitchAndFollowTheBearing) {
    const auto a = aim_angles_to({0, 0, 60}, {100, 100, 60});
    EXPECT_NEAR(a[0], 0.0f, 1e-4f);
    EXPECT_NEAR(a[1], 45.0f, 1e-4f);
    // Looking down gives a positive pitch: a drop of 60 over 1 unit is about 89 degrees, cut to
    // 80. The clamp yields the bound itself, hence the exact comparison.
    EXPECT_EQ(aim_angles_to({0, 0, 60}, {1, 0, 0})[0], 80.0f);
    EXPECT_EQ(aim_angles_to({0, 0, 0}, {1, 0, 60})[0], -80.0f);
    EXPECT_NEAR(aim_angles_to({0, 0, 0}, {-10, 0, 0})[1], 180.0f, 1e-4f);
}

TEST(Cod2BotTurrets, ADepartedBotsClaimsGoWithItsSlot) {
    bots::cod2::Cod2BotHostState part;
    part.hooks.turret_memory[2].claimed = true;
    part.hooks.pickup_memory[2].chosen = true;
    part.hooks.turret_memory[3].claimed = true;
    // Both of slot 2's memories must go, or its turret and item would stay closed to the other
    // bots.
    purge_bot_client_cod2(part, 2);
    // Asked for slot 0, which holds no claim itself, the list shows every claim left: slot 3's
    // alone.
    EXPECT_EQ(claimed_turrets_cod2(part.hooks.turret_memory, 0).size(), 1u);
    EXPECT_FALSE(part.hooks.turret_memory.contains(2));
    EXPECT_TRUE(claimed_pickups_cod2(part.hooks.pickup_memory, 0).empty());
}

TEST(Cod2BotTurrets, TheNextTicksGoalIsTheClaimedStandSpotThenTheChosenItem) {
    bots::cod2::Cod2HookTables hooks;
    EXPECT_FALSE(remembered_use_goal_cod2(hooks, 1));
    hooks.turrets = {turret_row(7, {0, 100, 0}, -90)};
    // The fields are given by position, so reordering the struct would change what this row means.
    // The handle must match the turret row above, generation included.
    hooks.turret_memory[1] = bots::cod2::Cod2TurretMemory{true, EntityHandle{7, 0}, 0, 0, false, false};
    hooks.pickup_memory[1].chosen = true;
    hooks.pickup_memory[1].point = {5, 6, 7};
    const std::optional<math::Vec3> stand = remembered_use_goal_cod2(hooks, 1);
    ASSERT_TRUE(stand);
    // The gun at y 100 faces -y, so 40 units behind it is y 140.
    EXPECT_NEAR((*stand)[1], 140.0f, 1e-3f);
    // Mounted, or the gun gone from the rows: the item.
    hooks.turret_memory[1].mounted = true;
    EXPECT_EQ(remembered_use_goal_cod2(hooks, 1), (math::Vec3{5, 6, 7}));
    hooks.turret_memory[1].mounted = false;
    // The memory holds only the turret's handle; the stand spot comes from the row, so without the
    // row the claim gives no goal.
    hooks.turrets.clear();
    EXPECT_EQ(remembered_use_goal_cod2(hooks, 1), (math::Vec3{5, 6, 7}));
    hooks.pickup_memory[1].chosen = false;
    EXPECT_FALSE(remembered_use_goal_cod2(hooks, 1));
    EXPECT_FALSE(remembered_use_goal_cod2(hooks, 2));
}

TEST(Cod2BotSuicideGuard, OnlyTheBotsOwnRequestWithAChosenItemHoldsItBack) {
    bots::cod2::Cod2HookTables hooks;
    EXPECT_TRUE(bot_may_suicide_cod2(hooks, 3));
    hooks.pickup_memory[3].chosen = true;
    EXPECT_TRUE(bot_may_suicide_cod2(hooks, 3));  // no request this tick
    hooks.use_request.kind = bots::cod2::COD2_PICKUP_WALK;
    // The tables hold a single request, so it must be matched by slot: another bot's request says
    // nothing about this one.
    hooks.use_request.bot = 4;
    EXPECT_TRUE(bot_may_suicide_cod2(hooks, 3));
    hooks.use_request.bot = 3;
    EXPECT_FALSE(bot_may_suicide_cod2(hooks, 3));
    hooks.pickup_memory[3].chosen = false;
    EXPECT_TRUE(bot_may_suicide_cod2(hooks, 3));
}

}  // namespace
}  // namespace brov::bots::cod2
