#include "hosts/cod1/sim_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cvars.h"
#include "engine/stock_cvars.h"

namespace brov::hosts::cod1 {
namespace {

AmmoOp ammo(std::uint64_t slot, std::int16_t value) {
    AmmoOp op;
    op.slot = slot;
    op.kind = AmmoOp::SET_CLIP;
    op.value = value;
    return op;
}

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
    for (const QueuedSimOpCod1& op : ops) out.push_back(std::get<SimOpEvent>(op.op).event);
    return out;
}

TEST(TakeClientOps, TakesOneClientsEntriesInOrderAndKeepsTheOthers) {
    PlayerOpQueuesCod1 queues;
    queues.ammo_ops = {ammo(1, 10), ammo(2, 20), ammo(1, 11), ammo(3, 30), ammo(2, 21)};
    queues.sim_ops = {event(2, 200), event(1, 100), event(2, 201), event(1, 101)};
    ASSERT_TRUE(has_client_ops(queues, 1));

    const ClientOpsCod1 taken = take_client_ops(queues, 1);
    EXPECT_EQ(values(taken.ammo_ops), (std::vector<std::int16_t>{10, 11}));
    EXPECT_EQ(events(taken.sim_ops), (std::vector<std::int32_t>{100, 101}));
    EXPECT_EQ(values(queues.ammo_ops), (std::vector<std::int16_t>{20, 30, 21}));
    EXPECT_EQ(events(queues.sim_ops), (std::vector<std::int32_t>{200, 201}));
    EXPECT_FALSE(has_client_ops(queues, 1));
    EXPECT_TRUE(has_client_ops(queues, 3));
}

TEST(TakeClientOps, AClientWithoutEntriesTakesNothing) {
    PlayerOpQueuesCod1 queues;
    queues.ammo_ops = {ammo(2, 20)};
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

    const MovementCvarsCod1 none = read_movement_cvars(CvarStore{});
    EXPECT_EQ(none.ladder_yaw_cap, 100);
    EXPECT_EQ(none.lmg_yaw_cap, 55);
    EXPECT_FALSE(none.no_fatigue);

    CvarStore set;
    engine::set_cvar(set, "bg_ladder_yawcap", "30");
    engine::set_cvar(set, "bg_lmg_yawcap", "12");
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
    const Case cases[] = {
        {"190", 190}, {"190.9", 190}, {"-20.5", -20}, {"abc", 0}, {"1e20", 2147483647}, {"-1e20", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CvarStore store;
        engine::set_cvar(store, "g_speed", c.text);
        EXPECT_EQ(cvar_truncated_cod1(store, "g_speed"), c.want);
    }
    EXPECT_EQ(cvar_truncated_cod1(CvarStore{}, "g_speed"), 0);
}

}  // namespace
}  // namespace brov::hosts::cod1
