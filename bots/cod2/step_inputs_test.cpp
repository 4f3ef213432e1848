/*
 * Checks the snapshot and the input rows against hand-computed values. The tests share
 * moving_player, a grounded player with a past jump stamp, and change single fields of it where a
 * case needs that. The row test feeds lambdas as the host, so each kind of absent data can be
 * placed on a chosen slot.
 */
#include "bots/cod2/step_inputs.h"

#include <bit>
#include <limits>

#include <gtest/gtest.h>

namespace brov::bots::cod2 {
namespace {

using ::brov::cod2::Cod2PlayerState;

// Components differ in value where order matters, so a swapped axis or a wrong source field shows
// up. Bit 3 of pm_flags is set besides bits 5 and 19, giving 0x80028, as a bit that neither flag
// should pick up.
Cod2PlayerState moving_player() {
    Cod2PlayerState ps;
    ps.origin = {10.5f, -20.25f, 64.0f};
    ps.velocity = {190.0f, -3.5f, 0.0f};
    ps.smoothed_velocity = {180.0f, -2.0f};
    ps.viewangles = {5.0f, 90.0f, 0.0f};
    ps.groundEntityNum = 1022;
    ps.pm_flags = (1 << 5) | (1 << 19) | (1 << 3);
    ps.jumpTime = 4000;
    ps.vLadderVec = {0.0f, -1.0f, 0.5f};
    ps.jumpOriginZ = 48.0f;
    return ps;
}

TEST(MovementSnapshotCod2, ThePlayerStateInTheFollowersTerms) {
    const Cod2PlayerState ps = moving_player();
    // Level time 4500 less the jump stamp 4000 gives the 500 expected of time_since below.
    const MovementSnapshot s = movement_snapshot_cod2(ps, 4500, 1);
    EXPECT_EQ(s.position, (math::Vec3{10.5f, -20.25f, 64.0f}));
    EXPECT_EQ(s.position_copy, s.position);
    const std::array<std::uint32_t, 4> motion{std::bit_cast<std::uint32_t>(190.0f), std::bit_cast<std::uint32_t>(-3.5f),
                                              std::bit_cast<std::uint32_t>(0.0f), std::bit_cast<std::uint32_t>(180.0f)};
    EXPECT_EQ(s.motion_words, motion);
    EXPECT_EQ(s.yaw, 90.0f * 0.017453292f);
    EXPECT_EQ(s.yaw_copy, s.yaw);
    // movement_snapshot_cod2 does not assign zero_word, entity_word, the tuning arrays, tag_byte
    // or tag_word. The checks on them therefore hold the defaults of a new MovementSnapshot; the
    // 1022 is not copied from the player's ground entity.
    EXPECT_EQ(s.zero_word, 0u);
    EXPECT_EQ(s.entity_word, 1022u);
    EXPECT_EQ(s.on_ground, true);
    EXPECT_EQ(s.flag_bit5, true);
    EXPECT_EQ(s.flag_bit19, true);
    EXPECT_EQ(s.time_since, 500.0f);
    const std::array<std::uint32_t, 4> copied{std::bit_cast<std::uint32_t>(0.0f), std::bit_cast<std::uint32_t>(-1.0f),
                                              std::bit_cast<std::uint32_t>(0.5f), std::bit_cast<std::uint32_t>(48.0f)};
    EXPECT_EQ(s.copied_words, copied);
    EXPECT_EQ(s.tuning_a, (std::array<float, 6>{256.0f, 480.0f, 0.007f, 0.0075f, 0.03f, 8.0f}));
    EXPECT_EQ(s.tuning_counts, (std::array<std::int32_t, 2>{100, 55}));
    EXPECT_EQ(s.tuning_b, (std::array<float, 6>{1.0f, 190.0f, 800.0f, 60.0f, 60.0f, 1.0f}));
    EXPECT_EQ(s.variant, 1);
    EXPECT_EQ(s.tag_byte, 2);
    EXPECT_EQ(s.tag_word, 0xFFFFu);
    // The builder of the input rows passes 1, so a different value is needed to show that the
    // argument is passed through.
    EXPECT_EQ(movement_snapshot_cod2(ps, 4500, 7).variant, 7) << "the caller's variant byte";
}

TEST(MovementSnapshotCod2, TheTimeSinceTheStampAndTheGround) {
    struct Case {
        const char* name;
        std::int32_t stamp;
        std::int32_t level_time;
        float since;
    };
    // The stamps straddle the limit of 1: 0 and -7 give the largest float, while 1 is an ordinary
    // time, 5000 - 1 = 4999. In the last case the gap is 2147483646, which a float cannot hold
    // exactly; the expected literal rounds to the same 2147483648.
    const Case cases[] = {
        {"a stamp of 0", 0, 5000, std::numeric_limits<float>::max()},
        {"a negative stamp", -7, 5000, std::numeric_limits<float>::max()},
        {"a stamp of 1", 1, 5000, 4999.0f},
        {"a stamp later than the level time", 6000, 5000, 0.0f},
        {"the widest gap saturates", 1, std::numeric_limits<std::int32_t>::max(), 2147483646.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cod2PlayerState ps = moving_player();
        ps.jumpTime = c.stamp;
        EXPECT_EQ(movement_snapshot_cod2(ps, c.level_time, 1).time_since, c.since);
    }
    Cod2PlayerState airborne = moving_player();
    // 1023 is the number that stands for no ground entity; 1022 in the fixture counts as ground.
    // Leaving just bit 3 set shows that the two flags do not react to other bits.
    airborne.groundEntityNum = 1023;
    airborne.pm_flags = 1 << 3;
    const MovementSnapshot s = movement_snapshot_cod2(airborne, 0, 1);
    EXPECT_EQ(s.on_ground, false);
    EXPECT_EQ(s.flag_bit5, false);
    EXPECT_EQ(s.flag_bit19, false);
}

TEST(BuildStepInputsCod2, OneInputPerRowWithItsCoverSnapshotAndRecord) {
    // Slot 4 has everything. Slot 2 lacks a bot record and a player view, and slot 9 lacks a cover
    // and a player state. The slots are out of order, so a result sorted by slot would fail.
    std::vector<BotViewRow> rows(3);
    rows[0].slot = 4;
    rows[1].slot = 2;
    rows[2].slot = 9;
    std::vector<CoverInput> covers(2);
    std::map<std::uint64_t, BotRecord> bots;
    BotRecord& four = bots[4];
    four.rng = 77;
    four.plan_flag_a = 1;
    four.plan_flag_b = 1;
    four.plan_flag_c = 1;
    four.plan_gate_1 = 1;
    four.plan_gate_2 = 0;
    four.route_reset = 1;
    bots[9].rng = 5;
    const Cod2PlayerState ps = moving_player();
    StepInputSourceCod2 source;
    source.player_state = [&](std::uint64_t slot) { return slot == 9 ? nullptr : &ps; };
    source.player_view = [](std::uint64_t slot) -> std::optional<PlayerView> {
        if (slot == 2) return std::nullopt;
        PlayerView view;
        view.origin = {static_cast<float>(slot), 0, 0};
        view.alive = true;
        return view;
    };
    const std::vector<RouteInputCod2> inputs = build_step_inputs_cod2(rows, covers, bots, 12, 4500, source);
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].row, &rows[0]);
    EXPECT_EQ(inputs[1].row, &rows[1]);
    EXPECT_EQ(inputs[2].row, &rows[2]);
    EXPECT_EQ(inputs[0].slot, 4u);
    EXPECT_EQ(inputs[0].cover, &covers[0]);
    EXPECT_EQ(inputs[1].cover, &covers[1]);
    EXPECT_EQ(inputs[2].cover, nullptr) << "past the cover list's end";
    EXPECT_EQ(inputs[0].snapshot, movement_snapshot_cod2(ps, 4500, 1));
    EXPECT_FALSE(inputs[2].snapshot.has_value()) << "no valid player";
    EXPECT_EQ(inputs[0].rng, 77u);
    EXPECT_EQ(inputs[1].rng, 1u) << "no bot record";
    EXPECT_EQ(inputs[2].rng, 5u);
    // Six record fields feed five flags: with gate 1 set and gate 2 clear the fourth flag is 0,
    // and the last one comes from route_reset.
    EXPECT_EQ(inputs[0].flags, (RouteRecordFlags{1, 1, 1, 0, 1}));
    EXPECT_EQ(inputs[1].flags, (RouteRecordFlags{0, 0, 0, 0, 0}));
    EXPECT_EQ(bots[4].route_reset, 1) << "read, not cleared";
    for (const RouteInputCod2& input : inputs) EXPECT_EQ(input.level_serial, 12);
    ASSERT_TRUE(inputs[0].player.has_value());
    EXPECT_EQ(inputs[0].player->origin, (math::Vec3{4, 0, 0}));
    EXPECT_FALSE(inputs[1].player.has_value());
}

}  // namespace
}  // namespace brov::bots::cod2
