/*
 * Tests the bots' turret use on a loaded level with one bot and one real turret entity. The rig
 * supplies the level, a player state and the turret record; the tests then read the rows directly,
 * run the tick's hooks over several seconds, feed in a finished plan, and clear the tables by
 * purge and by reset. The hook tests go through the host object, so they also cover how the tick's
 * calls fit together.
 */
#include "bots/cod4/turrets.h"

#include <gtest/gtest.h>

#include "bots/cod4/brain_adapter.h"
#include "bots/cod4/driver.h"
#include "bots/cod4/gun.h"
#include "bots/cod4/hooks.h"
#include "bots/cod4/world_testing.h"
#include "bots/console.h"
#include "bots/menus.h"
#include "cod4/net/wire.h"
#include "game/cod4/host_state.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"
#include "world/entity_numbers.h"

namespace brov::bots::cod4 {
namespace {

// The test level running, one bot in slot 0, and a turret entity at (300, 0, 40) facing +y with arcs of 45 degrees either
// way.
struct TurretRig4 {
    TurretRig4() {
        // Loading comes first, since the steps below take the client count, the host state and the
        // entity table from the level.
        fixture.load();
        world.running_level = &*fixture.level;
        world.table_size = this->level().clients.records.size();
        EXPECT_EQ(add_bot_shared(world, BOT_TEAM_AUTO, std::nullopt, false, cod1_weapon_table()), std::size_t{0});
        // `stand` writes through this player state, so it has to be there before a test places the
        // bot.
        game::cod4::cod4_host_state(this->level()).client_records.at(0).player = brov::cod4::new_player_state_cod4();
        game::script::Level& level = *world.running_level;
        gsc::vm::ThrowawayCtx scratch(level.vm);
        // Spawning needs a script context, which the throwaway one provides. The handle is kept
        // because the turret map and the plans are keyed by it.
        turret = *level.state->table().spawn_entity(scratch.ctx);
        game::script::write_origin_angles_closure(level.vm, *level.state, turret, {300, 0, 40}, {0, 90, 0});
        // Indexing creates the turret record, which makes the spawned entity count as a turret.
        game::TurretRecord& record = level.state->linking.turrets[turret];
        record.yaw_limits = {-45.0f, 45.0f};
    }
    game::level::LevelState& level() { return *world.running_level->state; }
    BotHostStateCod4& state() { return *world.bot_state(); }
    // The bot standing in play at `origin`, its player-state flags `eflags`.
    void stand(const math::Vec3& origin, std::int32_t eflags) {
        game::cod4::HostState& cod4 = game::cod4::cod4_host_state(level());
        brov::cod4::PlayerStateWireCod4& wire = *cod4.client_records.at(0).player;
        // The slots are read, changed and written back, so fields not named here keep their
        // values.
        game::cod4::PlayerStateCod4 ps = game::cod4::read_ps_slots_cod4(wire);
        ps.pm_type = 0;
        ps.origin = origin;
        ps.eFlags = eflags;
        // The bot starts with no entity under its use cursor.
        ps.cursorHintEntIndex = static_cast<std::int32_t>(world::ENTITY_NUM_NONE);
        game::cod4::write_ps_slots_cod4(ps, wire);
        wire.ps[game::cod4::ps_slot_cod4("otherFlags")] = game::cod4::OTHER_FLAG_PLAYER_COD4;
        // The level's own client record has a dead flag apart from the player state, and it must
        // agree that the bot is alive.
        level().client_record(0)->dead = false;
    }
    // The tick's views at bot clock `now`.
    void refresh(std::int32_t now) {
        // Set by hand because these tests do not go through the tick run that normally sets it.
        state().game.current_bot_time = now;
        refresh_bot_views_cod4(state(), *world.running_level);
    }

    game::cod4::testing::Cod4Level fixture;
    testing::FieldWorld world;
    game::entity::EntityHandle turret;
};

TEST(BotTurretsCod4, TheLevelsTurretsBecomeTheBotsRowsWhileTheSettingIsOn) {
    TurretRig4 rig;
    game::TurretRecord& record = rig.level().linking.turrets.at(rig.turret);
    std::vector<bots::BotTurret> rows = bots::cod4::collect_bot_turrets_cod4(*rig.world.running_level);
    // A free record gives a row without a user. Of the angles only the yaw is kept, the 90 from
    // {0, 90, 0}.
    EXPECT_EQ(rows, (std::vector<bots::BotTurret>{
                        bots::BotTurret{std::nullopt, rig.turret, {-45.0f, 45.0f}, {300, 0, 40}, 90.0f}}));
    // The user counts only while the record is in use, so both fields are set.
    record.in_use = game::TurretUse::InUse;
    record.user = 0;
    rows = bots::cod4::collect_bot_turrets_cod4(*rig.world.running_level);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].user, std::uint64_t{0});

    Cod4BotHostState& part = rig.state().game;
    bots::cod4::read_bot_turrets_cod4(part, *rig.world.running_level);
    EXPECT_EQ(part.turret_table.size(), 1u);
    part.turrets = false;
    bots::cod4::read_bot_turrets_cod4(part, *rig.world.running_level);
    // Switching the setting off empties the table at the next read, though it held a row before.
    EXPECT_TRUE(part.turret_table.empty());
}

// The tick's hooks over the world: the gametype read fills the rows, the
// pre-think hook mans the gun, and the end of the tick clears the rows.
TEST(BotTurretsCod4, ABotOnTheLevelsTurretHoldsItThenLeavesThroughTheTicksHooks) {
    TurretRig4 rig;
    game::TurretRecord& record = rig.level().linking.turrets.at(rig.turret);
    // The bot is already on the gun when the run starts, so the test covers holding and leaving
    // but not walking to it.
    record.in_use = game::TurretUse::InUse;
    record.user = 0;
    // The turret stands at y 0 and faces +y, so y -40 puts the bot behind it.
    rig.stand({300, -40, 0}, 0x100);
    NeutralBotAdapterCod4 adapter;
    BotHostCod4 bots(rig.world, adapter);
    Cod4BotHostState& part = rig.state().game;
    std::vector<std::uint8_t> leaves;
    // From 10000 to 13100 in steps of 50, both ends included, there are 63 ticks.
    for (std::int32_t now = 10000; now <= 13100; now += 50) {
        rig.refresh(now);
        (void)bots.team_table();
        (void)bots.objective_inputs();
        // The tick before ended with the rows cleared, so one row here means this tick has read
        // them again.
        ASSERT_EQ(part.turret_table.size(), 1u);
        bots::BotView view;
        // Hands the bot to the turret behaviour, which leaves its decision in `use_command`.
        bots.pre_think(0, view);
        ASSERT_EQ(part.use_command.slot, 0u);
        ASSERT_EQ(part.use_command.mode, bots::cod4::UseModeCod4::Turret);
        // Noted before the end of the tick, which clears the per-tick tables.
        leaves.push_back(part.use_command.b);
        end_bot_tick_cod4(part);
        EXPECT_TRUE(part.turret_table.empty());
    }
    // 3000 ms on the gun without a target, then use on alternate ticks.
    ASSERT_EQ(leaves.size(), 63u);
    // Entries 0 to 59 cover 10000 to 12950, all less than 3000 ms after the start.
    for (std::size_t i = 0; i < 60; ++i) EXPECT_EQ(leaves[i], 0) << i;
    // Entry 60 is the tick at 13000, exactly 3000 ms in. The use is released on the next tick and
    // given again at 13100.
    EXPECT_EQ(leaves[60], 1);
    EXPECT_EQ(leaves[61], 0);
    EXPECT_EQ(leaves[62], 1);
    // The leave time is that of the latest use press, entry 62, and not of the first one at 13000.
    EXPECT_EQ(part.last_turret_leave.at(0), 13100);
}

TEST(BotTurretsCod4, ARoutePlanGivesTheBotItsGoalBeforeTheRoute) {
    TurretRig4 rig;
    NeutralBotAdapterCod4 adapter;
    BotHostCod4 bots(rig.world, adapter);
    Cod4BotHostState& part = rig.state().game;
    bots::BotView view;
    // Without a plan the hook must leave the goal unset, which shows that the goal found later
    // comes from the plan.
    bots.pre_route(0, view);
    EXPECT_FALSE(view.goal.scripted_goal);
    part.turret_plans[0] =
        bots::cod4::TurretPlan{true, rig.turret, 0, 0, {300, -48, 0.125f}, false, false, true};
    bots.pre_route(0, view);
    EXPECT_EQ(view.goal.scripted_goal, (math::Vec3{300, -48, 0.125f}));
    // The goal is marked as not coming from the route.
    EXPECT_FALSE(view.goal.scripted_goal_from_route);
}

TEST(BotTurretsCod4, TheTablesForgetALeavingBotAndStartEmptyOnANewLevel) {
    TurretRig4 rig;
    Cod4BotHostState& part = rig.state().game;
    // Used twice, because the purge empties some of the tables that the reset check needs filled.
    const auto fill = [&] {
        part.turret_plans[0] = bots::cod4::TurretPlan{true, rig.turret, 0, 0, {}, false, false, true};
        part.last_enemy_seen[0] = 1;
        part.last_turret_leave[0] = 1;
        part.throwback_looks[0] = bots::cod4::ThrowbackLook{1, 2, 3};
        // Coverage and claims are keyed by turret and team, unlike the tables above, which are
        // keyed by bot slot.
        part.turret_coverage[bots::cod4::turret_team_key(rig.turret, 1)] = 1;
        part.turret_claims[bots::cod4::turret_team_key(rig.turret, 1)] = 1;
    };
    fill();
    purge_bot_client_cod4(part, 0);
    EXPECT_TRUE(part.turret_plans.empty());
    EXPECT_TRUE(part.last_enemy_seen.empty());
    EXPECT_TRUE(part.last_turret_leave.empty());
    EXPECT_TRUE(part.throwback_looks.empty());
    // The claim stays because its key names no bot.
    EXPECT_EQ(part.turret_claims.size(), 1u);
    fill();
    // Even a restart on the same map drops the turret tables; `same_map` saves only the collision
    // handles and the navigation signature.
    reset_bot_tables_cod4(part, true);
    EXPECT_TRUE(part.turret_plans.empty());
    EXPECT_TRUE(part.last_enemy_seen.empty());
    EXPECT_TRUE(part.turret_coverage.empty());
    EXPECT_TRUE(part.last_turret_leave.empty());
    EXPECT_TRUE(part.turret_claims.empty());
    EXPECT_TRUE(part.throwback_looks.empty());
}

}  // namespace
}  // namespace brov::bots::cod4
