/*
 * Checks the sampling of client origins, the history the level frame keeps, the limits within
 * which a shot rewinds, and the table that carries the result. Sampling and rewinding run on
 * hand-made player states and history, while the history length is checked on a running level
 * fixture. The origins are chosen so that an expected value can be read straight from the slot or
 * the lag.
 */
#include "game/cod4/antilag.h"

#include <gtest/gtest.h>

#include "base/internal_error.h"
#include "game/cod4/end_frame_testing.h"
#include "game/cod4/poses_archive.h"
#include "game/cod4/pmove_wire.h"

namespace brov::game::cod4 {
namespace {

// Every word but the three origin words stays zero.
brov::cod4::PlayerStateSlots placed_at(const math::Vec3& origin) {
    brov::cod4::PlayerStateSlots ps{};
    set_slot_float(ps, ps_slot_cod4("origin[0]"), origin[0]);
    set_slot_float(ps, ps_slot_cod4("origin[1]"), origin[1]);
    set_slot_float(ps, ps_slot_cod4("origin[2]"), origin[2]);
    return ps;
}

TEST(AntilagCod4, SamplesEverySlotInOrder) {
    const brov::cod4::PlayerStateSlots a = placed_at({1, 2, 3});
    const brov::cod4::PlayerStateSlots b = placed_at({-4, 5.5f, 6});
    // There are four players but only three flags. Slot 1 may be null because its flag is clear; a
    // null player under a set flag would be an internal error.
    const std::vector<const brov::cod4::PlayerStateSlots*> players{&a, nullptr, &b, &b};
    const std::array<bool, 3> active{true, false, true};
    // The record already present must survive, which is why five are expected after sampling four
    // slots.
    std::vector<PositionRecordCod4> out{{1, {9, 9, 9}}};
    sample_client_origins_cod4(players, active, 0, 4, out);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[1].present, 1u);
    EXPECT_EQ(out[1].origin, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(out[2].present, 0u);
    EXPECT_EQ(out[2].origin, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(out[3].origin, (math::Vec3{-4, 5.5f, 6}));
    // A slot past the flags counts as inactive, whatever it holds.
    EXPECT_EQ(out[4].present, 0u);
    std::vector<PositionRecordCod4> part;
    // The end is exclusive, so 2 to 3 samples slot 2 alone.
    sample_client_origins_cod4(players, active, 2, 3, part);
    ASSERT_EQ(part.size(), 1u);
    EXPECT_EQ(part[0].present, 1u);
}

TEST(AntilagCod4, TheLevelFrameKeepsOneSecondAtTwentyFrames) {
    testing::Cod4FrameClients level(20);
    ASSERT_TRUE(level.loaded());
    set_slot_float(level.add(3), ps_slot_cod4("origin[0]"), 64.0f);
    // Five frames more than the limit of 20, so the history has to drop its oldest entries while
    // the newest still carries the current time.
    for (int frame = 0; frame < 25; ++frame) level.frame();
    const std::deque<PositionFrameCod4>& history = level.fixture.cod4().end_frame.position_history;
    EXPECT_EQ(history.size(), 20u);
    EXPECT_EQ(position_history_limit_cod4(20), 20u);
    EXPECT_EQ(history.back().time, level.now());
    EXPECT_EQ(history.back().records[3].present, 1u);
    EXPECT_EQ(history.back().records[3].origin[0], 64.0f);
    EXPECT_EQ(history.back().records[2].present, 0u);
}

TEST(AntilagCod4, RewindsOnlyWithinFourHundredMsAndPastOneFrame) {
    constexpr std::int32_t level_time = 10000;
    constexpr std::int32_t frame = 50;
    std::deque<PositionFrameCod4> history;
    for (std::int32_t t = level_time - 950; t <= level_time; t += frame) {
        PositionFrameCod4 f;
        f.time = t;
        // Client 4's x is the frame's time relative to the level's, so a rewind by some lag must
        // land at x = -lag. Client 5 is never marked present and so must get no entry.
        f.records[4] = {1, {static_cast<float>(t - level_time), 0, 0}};
        history.push_back(f);
    }
    const std::vector<std::uint32_t> clients{4, 5};
    struct Case {
        std::int32_t lag;
        bool rewinds;
    };
    // Both limits are tested on each side: 400 rewinds and 401 does not, 51 rewinds and 50,
    // exactly one frame, does not. A lag of -20 is a shot later than the level time.
    for (const Case& c : {Case{400, true}, Case{401, false}, Case{50, false}, Case{51, true}, Case{0, false},
                          Case{-20, false}, Case{1000, false}}) {
        SCOPED_TRACE(c.lag);
        EXPECT_EQ(antilag_rewinds_cod4(level_time, level_time - c.lag, frame), c.rewinds);
        const AntilagTableCod4 table = client_weapon_state_cod4(level_time, level_time - c.lag, frame, history, clients);
        EXPECT_EQ(table.contains(4), c.rewinds);
        EXPECT_FALSE(table.contains(5));
        if (c.rewinds) {
            // A lag of 51 asks for time 9949, between the frames at 9900 and 9950 with x at -100
            // and -50. The expected -51 therefore needs interpolation, not the nearest frame.
            EXPECT_NEAR(table.at(4)[0], static_cast<float>(-c.lag), 1e-3f);
        }
    }
}

TEST(AntilagCod4, TheTableIsRefilledAndEmptiedInItsOwnSlots) {
    // 63 is the last valid slot; 64, used below, is the first one past it.
    AntilagTableCod4 table{{3, {1, 2, 3}}, {63, {4, 5, 6}}};
    EXPECT_EQ(table.size(), 2u);
    ASSERT_NE(table.find(63), nullptr);
    EXPECT_EQ(*table.find(63), (math::Vec3{4, 5, 6}));
    EXPECT_EQ(table.find(4), nullptr);
    EXPECT_EQ(table.find(64), nullptr) << "a client past the slots has no entry";
    table.set(3, {7, 8, 9});
    EXPECT_EQ(table.size(), 2u) << "a second entry for a client replaces the first";
    EXPECT_EQ(table.at(3), (math::Vec3{7, 8, 9}));
    EXPECT_THROW(table.set(64, {}), InternalError);
    EXPECT_THROW((void)table.at(4), InternalError);

    // An emptied table equals a new one; a copy refills it in place.
    const math::Vec3* slot = table.find(3);
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.find(3), nullptr);
    // Equality compares the stored origins of absent slots too, so this holds only if clear resets
    // them to zero.
    EXPECT_EQ(table, AntilagTableCod4{});
    table = AntilagTableCod4{{3, {1, 1, 1}}};
    // Assignment copies into the arrays the table already holds, so the slot's address does not
    // change.
    EXPECT_EQ(table.find(3), slot);
}

}  // namespace
}  // namespace brov::game::cod4
