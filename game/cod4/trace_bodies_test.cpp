/*
 * Checks which clients and mantle blocks become trace bodies, in what order and with what box, and
 * that expiry and the frame's store act on the frame state. Most cases build client records by
 * hand from a few player state slots; the expiry case needs a loaded level, because it frees real
 * entities.
 */
#include "game/cod4/trace_bodies.h"

#include <gtest/gtest.h>

#include <bit>

#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"

namespace brov::game::cod4 {
namespace {

// Fills just the slots that decide whether a client has a body, with x at ten times the slot so
// that a body can be told by its origin. The in-world flag is set, so a test that wants it missing
// clears it afterwards.
ClientRecordCod4 body_client(std::uint32_t slot, std::uint32_t pm_type, std::uint32_t pm_flags = 0) {
    ClientRecordCod4 record;
    record.player.emplace();
    brov::cod4::PlayerStateSlots& ps = record.player->ps;
    ps[ps_slot_cod4("otherFlags")] = 4;
    ps[ps_slot_cod4("pm_type")] = pm_type;
    ps[ps_slot_cod4("pm_flags")] = pm_flags;
    ps[ps_slot_cod4("clientNum")] = slot;
    ps[ps_slot_cod4("origin[0]")] = std::bit_cast<std::uint32_t>(10.0f * static_cast<float>(slot));
    return record;
}

TEST(Cod4TraceBodies, PlayersInTheWorldGetBoxesByStance) {
    const struct {
        const char* what;
        ClientRecordCod4 client;
        std::optional<float> height;
    } cases[] = {
        {"standing", body_client(0, 0), 70.0f},
        {"linked", body_client(0, 1), 70.0f},
        {"pm_type 6", body_client(0, 6), 70.0f},
        {"spectator", body_client(0, 4), std::nullopt},
        {"crouched", body_client(0, 0, 2), 50.0f},
        {"crouched and prone", body_client(0, 0, 3), 30.0f},
        {"another client's state", body_client(1, 0), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The span holds one record, so its slot is 0; the record made for slot 1 therefore fails
        // the `clientNum` check and gives no body.
        const std::vector<TraceBody> bodies = trace_bodies_phase_cod4(std::span(&c.client, 1), std::nullopt, {});
        ASSERT_EQ(bodies.size(), c.height ? 1u : 0u);
        if (!c.height) continue;
        EXPECT_EQ(bodies[0].maxs, (math::Vec3{15.0f, 15.0f, *c.height}));
        EXPECT_EQ(bodies[0].mins, (math::Vec3{-15.0f, -15.0f, 0.0f}));
        EXPECT_EQ(bodies[0].contents, 0x2000000u);
        EXPECT_EQ(bodies[0].kind, TRACE_BODY_PLAYER);
    }
}

TEST(Cod4TraceBodies, PlayersComeInSlotOrderThenTheMantleBlocks) {
    std::vector<ClientRecordCod4> clients{body_client(0, 0), ClientRecordCod4{}, body_client(2, 0),
                                          body_client(3, 0)};
    // A state that passes the other checks, so the missing flag alone keeps slot 1 out.
    ClientRecordCod4 without_player_flag = body_client(1, 0);
    without_player_flag.player->ps[ps_slot_cod4("otherFlags")] = 0;
    clients[1] = without_player_flag;
    MantleBlockCod4 block;
    block.body.kind = TRACE_BODY_MANTLE;
    block.body.second = 2;
    block.body.number = 700;
    block.body.contents = MANTLE_BODY_CONTENTS_COD4;
    const std::vector<MantleBlockCod4> blocks{block};
    // Of four clients, slot 1 lacks the flag and slot 3 is left out, which leaves slots 0 and 2
    // and then the block.
    const std::vector<TraceBody> bodies = trace_bodies_phase_cod4(clients, 3u, blocks);
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0].number, 0u);
    EXPECT_EQ(bodies[1].number, 2u);
    EXPECT_EQ(bodies[1].origin[0], 20.0f);
    EXPECT_EQ(bodies[2], block.body);
}

TEST(Cod4TraceBodies, AMantleBlockEndingNowIsFreedAndTheOthersKeepTheirOrder) {
    testing::Cod4Level fixture;
    fixture.load();
    ASSERT_TRUE(fixture.level);
    fixture.state().level_clock.time = 3000;
    std::vector<MantleBlockCod4>& blocks = fixture.cod4().frame.mantle_blocks;
    std::vector<entity::EntityHandle> handles;
    // The level time is 3000, so 3000 and 2999 are due while 3500 and 3001 stay; the due ones sit
    // between the others to show that the order is kept.
    for (const std::int32_t expiry : {3500, 3000, 2999, 3001}) {
        MantleBlockCod4 block;
        block.entity = fixture.spawn();
        block.expiry = expiry;
        handles.push_back(block.entity);
        blocks.push_back(block);
    }
    expire_mantle_blocks_cod4(*fixture.level);
    // `blocks` refers to the frame's own list, so it shows the removal directly.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].expiry, 3500);
    EXPECT_EQ(blocks[1].expiry, 3001);
    const entity::EntityTable& table = fixture.state().table();
    EXPECT_TRUE(table.alive(handles[0].number, handles[0].generation));
    EXPECT_FALSE(table.alive(handles[1].number, handles[1].generation));
    EXPECT_FALSE(table.alive(handles[2].number, handles[2].generation));
}

TEST(Cod4TraceBodies, TheStoredListTakesTheBrushModelsOfTheMoment) {
    HostState state;
    state.client_records = {body_client(0, 0)};
    BrushModelEntityState model;
    model.number = 77;
    state.brush_models = {model};
    store_trace_bodies_cod4(state);
    EXPECT_EQ(state.frame.trace_bodies.size(), 1u);
    EXPECT_EQ(state.frame.trace_brush_models, state.brush_models);
}

}  // namespace
}  // namespace brov::game::cod4
