/*
 * Tests the op queues, the cvar readers and the exchange between player and game record, using
 * levels built in memory. Small helpers build ops and reduce op lists to plain numbers, so order
 * and ownership can be compared in one line. The later tests fill the level's queues and client
 * records by hand, run one step, and then look at the player, the record and what is left in the
 * queues. Stock cvars give the expected speeds and caps, so those numbers follow the stock tables.
 */
#include "hosts/cod1/sim_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cvars.h"
#include "engine/stock_cvars.h"
#include "hosts/cod1/cod1_frame_testing.h"
#include "hosts/cod1/cod1_think.h"
#include "hosts/cod1/slots_testing.h"

namespace brov::hosts::cod1 {
namespace {

// The index keeps its default, which the tests below rely on being entry 0 of the clip array.
AmmoOp ammo(std::uint64_t slot, std::int16_t value) {
    AmmoOp op;
    op.client = slot;
    op.kind = AmmoOp::SET_CLIP;
    op.value = value;
    return op;
}

// The event number is the label that tells the queued ops apart in the checks; the second value is
// always 0.
QueuedSimOpCod1 event(std::uint64_t client, std::int32_t number) {
    return QueuedSimOpCod1{client, SimOpEvent{number, 0}};
}

std::vector<std::int16_t> values(const std::vector<AmmoOp>& ops) {
    std::vector<std::int16_t> out;
    for (const AmmoOp& op : ops) out.push_back(op.value);
    return out;
}

std::vector<std::int32_t> events(const std::vector<QueuedSimOpCod1>& ops) {
    std::vector<std::int32_t> out;
    // std::get throws if the op holds another kind, so a wrong kind fails the test instead of
    // being skipped.
    for (const QueuedSimOpCod1& op : ops) out.push_back(std::get<SimOpEvent>(op.op).event);
    return out;
}

TEST(TakeClientOps, TakesOneClientsEntriesInOrderAndKeepsTheOthers) {
    PlayerOpQueuesCod1 queues;
    // The clients are interleaved so that a take that handled only neighbouring entries, or that
    // reordered either list, would show.
    queues.ammo_ops = {ammo(1, 10), ammo(2, 20), ammo(1, 11), ammo(3, 30), ammo(2, 21)};
    queues.sim_ops = {event(2, 200), event(1, 100), event(2, 201), event(1, 101)};
    ASSERT_TRUE(has_client_ops(queues, 1));

    const ClientOpsCod1 taken = take_client_ops(queues, 1);
    EXPECT_EQ(values(taken.ammo_ops), (std::vector<std::int16_t>{10, 11}));
    EXPECT_EQ(events(taken.sim_ops), (std::vector<std::int32_t>{100, 101}));
    EXPECT_EQ(values(queues.ammo_ops), (std::vector<std::int16_t>{20, 30, 21}));
    EXPECT_EQ(events(queues.sim_ops), (std::vector<std::int32_t>{200, 201}));
    EXPECT_FALSE(has_client_ops(queues, 1));
    // Client 3 has an ammo op and no sim op, so this also shows that one queue is enough for a
    // yes.
    EXPECT_TRUE(has_client_ops(queues, 3));
}

TEST(TakeClientOps, AClientWithoutEntriesTakesNothing) {
    PlayerOpQueuesCod1 queues;
    queues.ammo_ops = {ammo(2, 20)};
    // Client 5 owns nothing, so both results are empty and client 2's entry must survive the
    // split.
    const ClientOpsCod1 taken = take_client_ops(queues, 5);
    EXPECT_TRUE(taken.ammo_ops.empty());
    EXPECT_TRUE(taken.sim_ops.empty());
    EXPECT_EQ(queues.ammo_ops.size(), 1u);
}

TEST(MovementCvars, StockValuesAndMissingOnes) {
    const CvarStore stock = engine::seed_retail_cvars_cod1(22);
    const MovementCvarsCod1 read = read_movement_cvars(stock);
    EXPECT_EQ(read.ladder_yaw_cap, 100);
    EXPECT_FALSE(read.no_fatigue);

    // An empty store gives the struct's defaults, 100 and 55, and not zeros.
    const MovementCvarsCod1 none = read_movement_cvars(CvarStore{});
    EXPECT_EQ(none.ladder_yaw_cap, 100);
    EXPECT_EQ(none.lmg_yaw_cap, 55);
    EXPECT_FALSE(none.no_fatigue);

    CvarStore set;
    engine::set_cvar(set, "bg_ladder_yawcap", "30");
    engine::set_cvar(set, "bg_lmg_yawcap", "12");
    // The value 2 shows that anything other than 0 turns the flag on, not just 1.
    engine::set_cvar(set, "bg_nofatigue", "2");
    const MovementCvarsCod1 given = read_movement_cvars(set);
    EXPECT_EQ(given.ladder_yaw_cap, 30);
    EXPECT_EQ(given.lmg_yaw_cap, 12);
    EXPECT_TRUE(given.no_fatigue);
}

TEST(MovementCvars, FloatSettingsTruncateAndSaturate) {
    struct Case {
        const char* text;
        std::int32_t want;
    };
    // -20.5 becomes -20 because the cut is toward zero, where rounding down would give -21. Text
    // that is no number reads as 0, and values out of range stop at the ends of the 32-bit range.
    // The lowest one is written as a subtraction because 2147483648 does not fit in an int.
    const Case cases[] = {
        {"190", 190}, {"190.9", 190},       {"-20.5", -20},
        {"abc", 0},   {"1e20", 2147483647}, {"-1e20", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CvarStore store;
        engine::set_cvar(store, "g_speed", c.text);
        EXPECT_EQ(cvar_truncated_cod1(store, "g_speed"), c.want);
    }
    // A missing cvar gives the same 0 as unreadable text.
    EXPECT_EQ(cvar_truncated_cod1(CvarStore{}, "g_speed"), 0);
}

// A level of `protocol` with the stock cvars of that protocol.
std::unique_ptr<LevelCod1> stock_level(std::int32_t protocol) {
    // The stock cvars replace the level's own store, so the protocol passed here decides both the
    // profile and the cvar values.
    std::unique_ptr<LevelCod1> level = testing::level_cod1(protocol);
    level->state->level_cvars = engine::seed_retail_cvars_cod1(protocol);
    return level;
}

TEST(ApplyPlayerSettings, StockCvarsAndASpectatorsOwnSpeed) {
    // 1.5 and UO keep a speed per client (the connect gives it `g_speed`);
    // 1.1 reads `g_speed` itself.
    for (std::int32_t protocol : {1, 6, 22}) {
        SCOPED_TRACE(protocol);
        std::unique_ptr<LevelCod1> level = stock_level(protocol);
        // 250 differs from the stock g_speed of 190, so the result shows which source was read:
        // 190 on protocol 1, 250 on 6 and 22.
        level->state->clients[0].max_speed = 250;
        PlayerCod1 spectator = new_player_cod1({}, 0.0f, {});
        const MovementCvarsCod1 caps = apply_player_settings(spectator, *level, 0);
        EXPECT_EQ(spectator.settings.speed, protocol == 1 ? 190 : 250);
        EXPECT_EQ(spectator.settings.gravity, 800);
        EXPECT_EQ(spectator.settings.knockback, 1000.0f);
        EXPECT_EQ(spectator.move.ps.speed, 400.0f)
            << "the settings reach the move at the next damage feedback";
        EXPECT_EQ(caps.ladder_yaw_cap, 100);
        // Unlike the speed, the cap is in the move state right after the call.
        EXPECT_EQ(spectator.move.ps.ladder_yaw_cap, 100);
    }
}

TEST(ApplyPlayerSettings, BadAndMissingCvars) {
    std::unique_ptr<LevelCod1> level = stock_level(1);
    CvarStore& cvars = level->state->cvars();
    // The bad and the missing cvars take different paths: unreadable speed text gives 0, a missing
    // knockback gives 0, and missing yaw caps fall back to 100 and 55.
    engine::set_cvar(cvars, "g_speed", "abc");
    cvars.erase("bg_ladder_yawcap");
    cvars.erase("bg_lmg_yawcap");
    cvars.erase("g_knockback");
    PlayerCod1 player = new_player_cod1({}, 0.0f, {});
    const MovementCvarsCod1 caps = apply_player_settings(player, *level, 0);
    EXPECT_EQ(player.settings.speed, 0);
    EXPECT_EQ(player.settings.knockback, 0.0f);
    EXPECT_EQ(caps.ladder_yaw_cap, 100);
    EXPECT_EQ(caps.lmg_yaw_cap, 55);
    EXPECT_EQ(player.move.ps.lmg_yaw_cap, 55);
}

TEST(ApplyPlayerSettings, APlayingPlayerTakesHealthAndDeathFromTheGame) {
    std::unique_ptr<LevelCod1> level = stock_level(6);
    PlayerCod1 player = new_player_cod1({}, 0.0f, {});
    // Health and death are copied just for a playing session, so without this respawn the checks
    // below would see no change.
    respawn_player_cod1(player, SESSION_PLAYING, {}, 0.0f, {});
    game::host::ClientGameState& record = level->state->clients[2];
    record.health = 40;
    apply_player_settings(player, *level, 2);
    EXPECT_EQ(player.settings.health, 40);
    EXPECT_FALSE(player.dead_flag);
    // The switch from alive to dead is what sets the corpse contents and died_this_frame, which is
    // why a call with the living record comes first.
    record.dead = true;
    apply_player_settings(player, *level, 2);
    EXPECT_TRUE(player.dead_flag);
    EXPECT_TRUE(player.died_this_frame);
    EXPECT_EQ(player.move.contents, CONTENTS_CORPSE_COD1);
    // Reviving the record clears dead_flag on the next call; the other marks of death are not
    // checked here.
    record.dead = false;
    apply_player_settings(player, *level, 2);
    EXPECT_FALSE(player.dead_flag);
}

TEST(PlayerOpDrains, OpsOfClientsNotInTheWorldAreDroppedAtTheNextDrain) {
    std::unique_ptr<LevelCod1> level = stock_level(6);
    ServerStateCod1 server = testing::server_cod1(4, 6);
    testing::place_client(server, 0, testing::v4(203, 0, 113, 10), "in", CS_ACTIVE, 1000);
    testing::place_client(server, 1, testing::v4(203, 0, 113, 11), "waiting", CS_PRIMED, 1001);
    // Only client 0 gets a player. Client 1 has a slot without one, slot 3 is empty, and client 9
    // lies beyond the four slots, so the ops below cover each reason for a skip.
    server.slots[0]->player = new_player_cod1({}, 0.0f, {});
    // An op that must be skipped stands in front of client 0's, so a drain that stopped at the
    // first skip would miss the 7.
    level->player_ops.ammo_ops = {ammo(1, 5), ammo(0, 7), ammo(3, 9)};
    level->player_ops.sim_ops = {event(1, 10), event(0, 11), event(9, 12)};

    // Notes the event numbers instead of applying them, so the test sees exactly which ops got
    // past the slot checks.
    struct Recorder final : ThinkStepsCod1 {
        std::vector<std::int32_t> applied;
        void apply_sim_op(PlayerCod1&, LevelCod1&, std::size_t, const SimOpCod1& op, std::int32_t,
                          std::int32_t) override {
            applied.push_back(std::get<SimOpEvent>(op).event);
        }
    } recorder;
    drain_ammo_ops_cod1(*level, server.slots);
    drain_level_sim_ops_cod1(*level, server.slots, recorder, 0);
    EXPECT_EQ(server.slots[0]->player->move.ps.ammoclip[0], 7);
    EXPECT_EQ(recorder.applied, (std::vector<std::int32_t>{11}));
    EXPECT_TRUE(level->player_ops.ammo_ops.empty());
    EXPECT_TRUE(level->player_ops.sim_ops.empty());

    // Entering later finds nothing left for it.
    server.slots[1]->player = new_player_cod1({}, 0.0f, {});
    // Client 1 now has a player, but its op went with the first drain, so the recorder still holds
    // one event.
    drain_level_sim_ops_cod1(*level, server.slots, recorder, 0);
    EXPECT_EQ(recorder.applied.size(), 1u);
}

TEST(PublishPlayer, AmmoCopiesCarryTheQueuedOpsAndTheQueueStays) {
    std::unique_ptr<LevelCod1> level = stock_level(1);
    ClientSlotCod1 slot = init_client_slot_cod1(testing::PUBLIC_CLIENT, 1, 2, "", {});
    slot.player = new_player_cod1({}, 0.0f, {});
    respawn_player_cod1(*slot.player, SESSION_PLAYING, {}, 0.0f, {});
    slot.player->move.ps.ammoclip[4] = 30;
    slot.player->move.ps.ammo[4] = 90;
    // The helper makes a clip op, so the kind and index are changed to aim at stock entry 4, which
    // the player holds at 90.
    AmmoOp stock = ammo(2, 12);
    stock.kind = AmmoOp::SET_STOCK;
    stock.index = 4;
    // The second op belongs to client 3 and must not touch client 2's record, though it stays in
    // the queue like the first.
    level->player_ops.ammo_ops = {stock, ammo(3, 1)};
    publish_player(*level, slot, 1, 2, 500);
    const game::host::ClientGameState& record = level->state->clients[2];
    EXPECT_EQ(record.ammo_in_clip[4], 30);
    // The record shows the queued 12, while the player's own count stays at 90 until a drain
    // applies the op.
    EXPECT_EQ(record.ammo[4], 12);
    EXPECT_EQ(slot.player->move.ps.ammo[4], 90);
    EXPECT_EQ(level->player_ops.ammo_ops.size(), 2u);
    EXPECT_EQ(record.player_height, 70.0f);
    // The published list started without this entry, so at() also checks that publishing grew it
    // far enough for client 2.
    EXPECT_TRUE(level->published.at(2).hit_pose_b.has_value());
}

TEST(RunClientOps, AppliesOneClientsOpsThenSyncsFromTheGame) {
    std::unique_ptr<LevelCod1> level = stock_level(1);
    PlayerCod1 player = new_player_cod1({}, 0.0f, {});
    AmmoOp spawn_weapon = ammo(1, 0);
    spawn_weapon.kind = AmmoOp::SET_SPAWN_WEAPON;
    spawn_weapon.weapon = 6;
    level->player_ops.ammo_ops = {ammo(1, 8), ammo(0, 3), spawn_weapon};
    // The sync runs after the ops and overwrites the weapon with the record's, so the record must
    // also say 6. With 0 here the spawn weapon would be lost again.
    level->state->clients[1].weapon = 6;
    level->state->clients[1].weapons = 0x40;
    // No sim op is queued, so the default steps are passed but none of them is called for an op.
    run_client_ops(*level, player, 1, default_think_steps(), 0, 0);
    EXPECT_EQ(player.move.ps.ammoclip[0], 8);
    EXPECT_EQ(player.move.ps.weapon, 6u);
    EXPECT_EQ(player.move.ps.weapons, 0x40u);
    // The settings are applied last, and on protocol 1 the speed comes from the stock g_speed.
    EXPECT_EQ(player.settings.speed, 190);
    // Client 0's op is the one left, since a run for client 1 takes only that client's entries.
    EXPECT_EQ(level->player_ops.ammo_ops.size(), 1u);
}

}  // namespace
}  // namespace brov::hosts::cod1
