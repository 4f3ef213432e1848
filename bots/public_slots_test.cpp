/*
 * Checks the slot search and count against hand-made client lists, and the engine's draw against a
 * twin generator with the same seed.
 */
#include "bots/public_slots.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/records.h"
#include "math/game_random.h"

namespace brov::bots {
namespace {

// Makes one client per flag, in order, so a flag's position is its slot number.
engine::EngineState engine_with(std::initializer_list<bool> in_use) {
    engine::EngineState engine;
    for (bool used : in_use) {
        engine::ClientConn client;
        client.in_use = used;
        engine.clients.push_back(client);
    }
    return engine;
}

TEST(PublicSlots, TheReserveIsReadLenientlyAndNeverBelowZero) {
    const struct {
        std::string_view text;
        // Digits before other text still count, so "3x" reserves 3; text without a leading number
        // reserves none.
        std::size_t first;
    } rows[] = {{"0", 0}, {"2", 2}, {"-3", 0}, {"", 0}, {"abc", 0}, {"3x", 3}};
    for (const auto& row : rows) EXPECT_EQ(first_public_slot(row.text), row.first) << row.text;
}

TEST(PublicSlots, TheFreeSlotIsTheFirstUnusedPastTheReserve) {
    const engine::EngineState engine = engine_with({false, false, true, false, true, false});
    EXPECT_EQ(free_public_slot(engine, "0"), 0u);
    // Slots 0 and 1 are unused but reserved and slot 2 is in use, so the search ends at 3.
    EXPECT_EQ(free_public_slot(engine, "2"), 3u);
    EXPECT_EQ(free_public_slot(engine, "5"), 5u);
    // A reserve as large as the list leaves no public slot, even though slots are unused.
    EXPECT_EQ(free_public_slot(engine, "6"), std::nullopt);
    EXPECT_EQ(free_public_slot_count(engine, "0"), 4u);
    EXPECT_EQ(free_public_slot_count(engine, "2"), 2u);
    EXPECT_EQ(free_public_slot_count(engine, "9"), 0u);
}

TEST(PublicSlots, AFullServerHasNoFreeSlot) {
    const engine::EngineState engine = engine_with({true, true});
    EXPECT_EQ(free_public_slot(engine, "0"), std::nullopt);
    EXPECT_EQ(free_public_slot_count(engine, "0"), 0u);
}

TEST(PublicSlots, TheRandomDrawIsZeroWithoutASourceAndTheSourcesDrawWithOne) {
    engine::EngineState engine;
    EXPECT_EQ(engine_random_draw(engine), 0u);
    engine.random = std::make_shared<math::GameRandom>(math::GameRandom::xorshift(7));
    // The twin must draw in step with the engine; the second comparison shows that each draw
    // advances the engine's source.
    math::GameRandom twin = math::GameRandom::xorshift(7);
    EXPECT_EQ(engine_random_draw(engine), math::game_random(twin));
    EXPECT_EQ(engine_random_draw(engine), math::game_random(twin));
}

}  // namespace
}  // namespace brov::bots
