/*
 * Covers reading the buffer cvar, the life of one block from opening to expiry, and the case where
 * no entity can be spawned. Each test, and each cvar case, gets a fresh CoD2 fixture, so blocks
 * and cvars do not carry over.
 */
#include "game/mantle_block.h"

#include <gtest/gtest.h>

#include <string>

#include "game/host/level_state_testing.h"
#include "game/rules_profile.h"
#include "testing/log_capture.h"

namespace brov::game {
namespace {

struct MantleFixture : level::testing::LevelFixture {
    MantleFixture() : LevelFixture(RULES_COD2) {}
    void set_buffer(std::string text) { level->cvars().insert_or_assign("g_mantleBlockTimeBuffer", Cvar{std::move(text)}); }
    MantleBlockList blocks;
};

TEST(MantleBlock, BufferCvar) {
    struct Case {
        const char* text;
        std::int32_t ms;
    };
    // 60000 sits on the upper limit and passes unchanged. The two numbers just beyond the 32-bit
    // range check that overflow means the default and not the nearest limit.
    const Case cases[] = {
        {"250", 250},  {"-20", 0},   {"999999", 60000}, {"abc", 500},     {"", 500},
        {"+300", 300}, {" 300 ", 300}, {"2147483648", 500}, {"-2147483649", 500}, {"60000", 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MantleFixture f;
        f.set_buffer(c.text);
        EXPECT_EQ(mantle_block_buffer_ms(f.level->cvars()), c.ms);
    }
    MantleFixture f;
    f.level->cvars().erase("g_mantleBlockTimeBuffer");
    EXPECT_EQ(mantle_block_buffer_ms(f.level->cvars()), 500);
}

TEST(MantleBlock, OpensAndClosesAtExpiry) {
    MantleFixture f;
    f.level->cvars().erase("g_mantleBlockTimeBuffer");
    update_mantle_block(f.blocks, *f.level, f.ctx, 10000, 700,
                        MantleBlockRequest{3, {10, 20, 30}, {-1, -2, -3}, {4, 5, 6.5f}});
    ASSERT_EQ(f.blocks.size(), 1u);
    // A copy, because the handle is still needed after the list has been emptied.
    const MantleBlock b = f.blocks[0];
    // 10000 + 700 + the default buffer of 500.
    EXPECT_EQ(b.expiry, 11200);
    EXPECT_EQ(b.obstacle.entity_number, b.entity.number);
    EXPECT_EQ(b.obstacle.client, 3u);
    EXPECT_EQ(b.obstacle.first_corner, (math::Vec3{9, 18, 27}));
    EXPECT_EQ(b.obstacle.second_corner, (math::Vec3{14, 25, 36.5f}));
    EXPECT_EQ(b.obstacle.flags, 0x10000u);
    EXPECT_TRUE(f.table().alive(b.entity.number, b.entity.generation));

    // One millisecond early keeps the block; at the expiry itself it closes.
    close_expired_mantle_blocks(f.blocks, *f.level, 11199);
    EXPECT_EQ(f.blocks.size(), 1u);
    close_expired_mantle_blocks(f.blocks, *f.level, 11200);
    EXPECT_TRUE(f.blocks.empty());
    EXPECT_FALSE(f.table().alive(b.entity.number, b.entity.generation));
}

TEST(MantleBlock, FullTableDropsTheBlock) {
    MantleFixture f;
    // Spawns until the table refuses, so that the spawn inside update_mantle_block fails.
    while (f.table().spawn_entity(f.ctx)) {
    }
    brov::testing::LogCapture log("mantle_block_full.log");
    update_mantle_block(f.blocks, *f.level, f.ctx, 0, 100, MantleBlockRequest{});
    EXPECT_TRUE(f.blocks.empty());
    EXPECT_NE(log.text().find("mantle block dropped: entity table full"), std::string::npos);
}

}  // namespace
}  // namespace brov::game
