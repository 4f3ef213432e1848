/*
 * Checks the list builders at their edges: absent entries, exact-time ties, exclusions and ranges
 * past the end. The player-state cases build their records through `with_yaw` and compare raw
 * float bits, since two yaws here can differ by a single float step. The host cases run on a
 * fixture, and the last one also expects a CoD2 host to be refused.
 */
#include "game/cod4/frame_lists.h"

#include <gtest/gtest.h>

#include <bit>
#include <string_view>

#include "base/internal_error.h"
#include "game/host/game_host_testing.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::PlayerStateWireCod4;
using brov::cod4::PLAYER_STATE_FIELDS_COD4;

// Turns a field's byte offset into an index of the 32-bit `ps` array, so offset 20 would be slot
// 5. An unknown name records a non-fatal failure and yields slot 0, so the test carries on but is
// already marked failed.
std::size_t ps_slot(std::string_view name) {
    for (const auto& row : PLAYER_STATE_FIELDS_COD4) {
        if (row.name == name) return row.offset / 4u;
    }
    ADD_FAILURE() << name;
    return 0;
}

std::uint32_t fbits(float f) { return std::bit_cast<std::uint32_t>(f); }

PlayerStateWireCod4 with_yaw(float yaw, std::uint32_t other_flags = 0) {
    PlayerStateWireCod4 ps = brov::cod4::new_player_state_cod4();
    ps.ps[ps_slot("viewangles[1]")] = fbits(yaw);
    ps.ps[ps_slot("otherFlags")] = other_flags;
    ps.stats[0] = 77;  // the rest of the record travels unchanged
    return ps;
}

// Requires a present entry: `at` throws past the end, but an empty optional or null pointer is not
// checked before the dereference.
float copied_yaw(const SnapshotCopiesCod4& out, std::size_t i) {
    return std::bit_cast<float>((*out.at(i))->ps[ps_slot("viewangles[1]")]);
}

TEST(QuantizedPlayerStateCopiesCod4, AbsentClientsAndTheDefaultReference) {
    const float yaw = 10.0f;
    const std::vector<std::optional<PlayerStateWireCod4>> records{std::nullopt, with_yaw(yaw)};
    SnapshotCopiesCod4 out;
    quantized_player_state_copies_cod4(records, 0, {}, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FALSE(out[0].has_value());
    // Against the zeroed default the yaw is replaced by its 16-bit angle.
    PlayerStateWireCod4 want = with_yaw(yaw);
    // The expected value comes from the quantizer that takes no reference, which ties the zeroed
    // default to plain quantizing.
    brov::cod4::quantize_ps_angles_cod4(want.ps);
    EXPECT_EQ((*out[1])->ps, want.ps);
    EXPECT_EQ((*out[1])->stats[0], 77u);
}

TEST(QuantizedPlayerStateCopiesCod4, ReferenceNeedsBitFourOfOtherFlags) {
    // A yaw a hair away from the reference's, on the same 16-bit angle.
    const float ref_yaw = 10.0f;
    // The very next float above 10, so the two yaws differ in their bits while sharing a 16-bit
    // angle. Only then can the test tell a kept reference value from a requantized one.
    const float yaw = std::nextafter(ref_yaw, 11.0f);
    // 0x3 sets the two bits below 0x4, which shows that a merely non-zero flag word does not
    // select the reference.
    for (const std::uint32_t flags : {0u, 0x4u, 0x3u}) {
        SCOPED_TRACE(flags);
        SnapshotCopiesCod4 previous(3);
        // The single record is passed with start_slot 2, so its reference must be found at index 2
        // and not at index 0.
        previous[2] = std::make_shared<const PlayerStateWireCod4>(with_yaw(ref_yaw, flags));
        const std::vector<std::optional<PlayerStateWireCod4>> records{with_yaw(yaw)};
        SnapshotCopiesCod4 out;
        quantized_player_state_copies_cod4(records, 2, previous, out);
        ASSERT_EQ(out.size(), 1u);
        if (flags & 0x4u) {
            EXPECT_EQ(fbits(copied_yaw(out, 0)), fbits(ref_yaw));  // the reference's exact value
        } else {
            PlayerStateWireCod4 want = with_yaw(yaw);
            brov::cod4::quantize_ps_angles_cod4(want.ps);
            EXPECT_EQ(fbits(copied_yaw(out, 0)), want.ps[ps_slot("viewangles[1]")]);
        }
    }
}

TEST(QuantizedPlayerStateCopiesCod4, MissingPreviousEntryUsesTheDefault) {
    SnapshotCopiesCod4 previous(1);  // slot 0 only, and empty
    // Two equal records reach the default by different routes: slot 0 has an empty entry, while
    // slot 1 lies past the end of `previous`. Their results must match.
    const std::vector<std::optional<PlayerStateWireCod4>> records{with_yaw(33.3f), with_yaw(33.3f)};
    SnapshotCopiesCod4 out{std::nullopt};
    quantized_player_state_copies_cod4(records, 0, previous, out);
    ASSERT_EQ(out.size(), 3u);  // appended after what was there
    EXPECT_EQ(fbits(copied_yaw(out, 1)), fbits(copied_yaw(out, 2)));
    // Checked after the calls above, so it also shows that quantizing against the shared default
    // left it unchanged.
    EXPECT_EQ(default_snapshot_copy_cod4()->ps, brov::cod4::new_player_state_cod4().ps);
    EXPECT_EQ(&default_snapshot_copy_cod4(), &default_snapshot_copy_cod4());
}

// Sets only the expiry and the entity, because the split decides on expiry alone; the number
// identifies the record in the results.
TimedEntity timed(std::int32_t due, std::uint32_t number) {
    TimedEntity t;
    t.expiry = due;
    t.entity = {number, 1};
    return t;
}

TEST(SplitDueTimedRecords, DueAtNowPendingAfterKeepingOrder) {
    // With now at 100, the records due at 100, 50 and 100 are due and those at 101 and 200 stay
    // pending. The times are out of order on purpose, so a sort would show up as a changed
    // sequence.
    const auto [due, pending] =
        split_due_timed_records({timed(100, 1), timed(101, 2), timed(50, 3), timed(200, 4), timed(100, 5)}, 100);
    ASSERT_EQ(due.size(), 3u);
    EXPECT_EQ(due[0].entity.number, 1u);
    EXPECT_EQ(due[1].entity.number, 3u);
    EXPECT_EQ(due[2].entity.number, 5u);
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].entity.number, 2u);
    EXPECT_EQ(pending[1].entity.number, 4u);
    const auto [none_due, none_pending] = split_due_timed_records({}, 0);
    EXPECT_TRUE(none_due.empty());
    EXPECT_TRUE(none_pending.empty());
}

TEST(ScorePairsForClients, ExcludedDroppedAndNonIntScoresAreZero) {
    host::testing::HostFixture f(RULES_COD4);
    entity::EntityHandle e0 = f.spawn();
    entity::EntityHandle e1 = f.spawn();
    entity::EntityHandle e2 = f.spawn();
    f.host->set_field_unchecked(f.ctx, e0.number, e0.generation, f.atom("score"), gsc::Value::integer(12));
    // A float score must count as 0 rather than be converted to 5.
    f.host->set_field_unchecked(f.ctx, e1.number, e1.generation, f.atom("score"), gsc::Value::number(5.0f));
    f.host->set_field_unchecked(f.ctx, e2.number, e2.generation, f.atom("score"), gsc::Value::integer(-3));
    const auto n0 = static_cast<std::uint8_t>(e0.number);
    const auto n1 = static_cast<std::uint8_t>(e1.number);
    const auto n2 = static_cast<std::uint8_t>(e2.number);
    const std::vector<ScorePair> pairs =
        score_pairs_for_clients({n2, n0, n2, n1, 200}, n2, *f.host, f.ctx);
    const std::vector<ScorePair> want{{12, n0}, {0, n1}, {0, 200}};
    EXPECT_EQ(pairs, want);
}

TEST(CopyStatsBlocks, PastTheBlocksAndEmptyRanges) {
    std::vector<StatsBlock> blocks(2);
    blocks[0][5] = 1;
    blocks[1][8191] = 2;
    const auto copies = copy_stats_blocks(blocks, 1, 4);
    ASSERT_EQ(copies.size(), 3u);
    ASSERT_TRUE(copies[0].has_value());
    EXPECT_EQ((*copies[0])[8191], 2);
    EXPECT_FALSE(copies[1].has_value());
    EXPECT_FALSE(copies[2].has_value());
    EXPECT_TRUE(copy_stats_blocks(blocks, 2, 2).empty());
    // A first above end gives an empty list just as an equal pair does, because the loop's
    // condition fails at once.
    EXPECT_TRUE(copy_stats_blocks(blocks, 3, 1).empty());
}

TEST(CopyClientStatsBlocksCod4, ReadsTheCod4HostsBlocksOnly) {
    host::testing::HostFixture f(RULES_COD4);
    f.host->host_variant = level::HostVariant{new_cod4_host_state()};
    HostState& state = cod4_host_state(*f.host);
    ASSERT_EQ(state.stats_blocks.size(), 64u);
    state.stats_blocks[63][100] = 9;
    // The range straddles the 64 held blocks: slots 62 and 63 are copied, 64 and 65 come back
    // empty.
    const auto copies = copy_client_stats_blocks_cod4(*f.host, 62, 66);
    ASSERT_EQ(copies.size(), 4u);
    EXPECT_EQ((*copies[1])[100], 9);
    EXPECT_EQ(copies[0], state.stats_blocks[62]);
    EXPECT_FALSE(copies[2].has_value());
    host::testing::HostFixture cod2(RULES_COD2);
    EXPECT_THROW(copy_client_stats_blocks_cod4(*cod2.host, 0, 1), InternalError);
}

}  // namespace
}  // namespace brov::game::cod4
