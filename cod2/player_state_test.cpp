/*
 * Checks that the player state and its wire words convert both ways through one field visitor. The
 * first test holds the visitor to the netfield table by name, order and number type. The later
 * ones rely on that order: they push seeded random words through the state, look up named rows,
 * and overwrite buffers that already hold data. The seeds are fixed, so a failing round repeats on
 * the next run.
 */
#include "cod2/player_state.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>

namespace brov::cod2 {
namespace {

TEST(Cod2PlayerState, TheVisitorWalksTheNetfieldRowsInOrder) {
    Cod2PlayerState ps;
    std::size_t row = 0;
    visit_player_fields(ps, [&](std::string_view name, auto& value) {
        // A failed ASSERT returns from the lambda, not from the test, so the visitor goes on to
        // its next field. It still keeps the table from being indexed past its end.
        ASSERT_LT(row, PLAYER_FIELDS.size());
        EXPECT_EQ(name, PLAYER_FIELDS[row].name) << "row " << row;
        // A float row holds a float, every other row an integer.
        const std::int32_t code = PLAYER_FIELDS[row].code;
        const bool float_row = code == net::CODE_FLOAT || code == net::CODE_FLOAT_10 || code == net::CODE_ANGLE;
        // `decltype(value)` is a reference type, which is not floating point as such, so the
        // reference is stripped before the trait is asked.
        EXPECT_EQ(std::is_floating_point_v<std::remove_reference_t<decltype(value)>>, float_row) << name;
        ++row;
    });
    // Catches a visitor that stops short, which the checks inside the lambda can't see.
    EXPECT_EQ(row, PLAYER_WORDS);
}

TEST(Cod2PlayerState, WordsRoundTripThroughTheState) {
    std::mt19937 random(85);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::array<std::uint32_t, PLAYER_WORDS> words{};
        // Random words give float rows arbitrary bit patterns, NaNs among them. The test therefore
        // compares words: a NaN float is unequal even to itself, while its bits compare equal.
        for (std::uint32_t& w : words) w = static_cast<std::uint32_t>(random());
        Cod2PlayerState ps;
        ps.smoothed_velocity = {1.5f, -2.0f};
        ps.weapon_reset = true;
        set_player_state_words(ps, words);
        EXPECT_EQ(player_state_words(ps), words);
        // What is not sent stays.
        EXPECT_EQ(ps.smoothed_velocity, (std::array<float, 2>{1.5f, -2.0f}));
        EXPECT_EQ(ps.weapon_reset, true);
        EXPECT_EQ(player_state_wire(ps).fields, words);
    }
}

TEST(Cod2PlayerState, NamedValuesLandOnTheirRows) {
    Cod2PlayerState ps;
    ps.commandTime = 1234;
    ps.origin[0] = 2.5f;
    ps.delta_angles[1] = -16384;
    ps.groundEntityNum = 1023;
    ps.mantleState.yaw = 90.0f;
    ps.viewangles[2] = -1.0f;
    const std::array<std::uint32_t, PLAYER_WORDS> words = player_state_words(ps);
    auto row_of = [](std::string_view name) {
        for (std::size_t i = 0; i < PLAYER_FIELDS.size(); ++i) {
            if (PLAYER_FIELDS[i].name == name) return i;
        }
        ADD_FAILURE() << name;
        // Row 0 keeps the caller's index valid after the failure has been recorded.
        return std::size_t{0};
    };
    EXPECT_EQ(words[row_of("commandTime")], 1234u);
    EXPECT_EQ(words[row_of("origin[0]")], std::bit_cast<std::uint32_t>(2.5f));
    // Two's complement: 0x100000000 - 0x4000 = 0xFFFFC000.
    EXPECT_EQ(words[row_of("delta_angles[1]")], 0xFFFFC000u);
    EXPECT_EQ(words[row_of("groundEntityNum")], 1023u);
    EXPECT_EQ(words[row_of("mantleState.yaw")], std::bit_cast<std::uint32_t>(90.0f));
    EXPECT_EQ(words[row_of("viewangles[2]")], std::bit_cast<std::uint32_t>(-1.0f));
    // Never set above, so the row carries the member's initial zero.
    EXPECT_EQ(words[row_of("speed")], 0u);
}

// Written over states that held seeded words in every part, the words and
// the snapshot's player state equal the ones built afresh.
TEST(Cod2PlayerState, WordsAndWireOverHeldStatesEqualFreshOnes) {
    std::mt19937 random(0x9e3);
    const auto junk = [&](auto& words) {
        for (auto& w : words) w = static_cast<std::remove_reference_t<decltype(w)>>(random());
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::array<std::uint32_t, PLAYER_WORDS> words{};
        junk(words);
        Cod2PlayerState ps;
        set_player_state_words(ps, words);

        std::array<std::uint32_t, PLAYER_WORDS> held_words{};
        junk(held_words);
        player_state_words_into(ps, held_words);
        EXPECT_EQ(held_words, player_state_words(ps));

        PlayerStateWire held;
        junk(held.fields);
        junk(held.stats);
        junk(held.ps_array_a);
        junk(held.ps_array_b);
        for (net::ObjectiveWire& o : held.objectives) {
            o.state = static_cast<std::uint32_t>(random());
            junk(o.fields);
        }
        for (HudArray* hud : {&held.hud_current, &held.hud_archival}) {
            // Some rounds leave a part as it was built before: zero.
            if (round % 4 == 0) continue;
            for (HudElem& e : *hud) junk(e);
        }
        player_state_wire_into(ps, held);
        EXPECT_TRUE(held == player_state_wire(ps));
        // Both sides of the comparison above get their fields from `player_state_words_into`, so a
        // shared mistake would pass there; this one goes back to the source words.
        EXPECT_EQ(held.fields, words);
    }
}

}  // namespace
}  // namespace brov::cod2
