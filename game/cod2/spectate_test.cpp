/*
 * Exercises the spectate functions that need no game view: the archive lookup, the time shift, the
 * reading of a frame state, the chase camera and the parsing of script text. A fake archive writes
 * each frame's number into the origin it hands out, so the origin read back from a lookup tells
 * which frame was picked. Its writer also builds the frame states that the shift and read tests
 * start from. The lookup writes its clamped delay back into the caller's variable, so a test sets
 * the delay anew wherever an earlier lookup has changed it.
 */
#include "game/cod2/spectate.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <map>

namespace brov::game::cod2 {
namespace {

// Frame f of the archive holds, for client 1 only, a state whose origin x
// is f and whose commandTime is the frame's time.
class FakeArchive final : public Cod2ClientArchive {
public:
    FakeArchive(std::int64_t archived, std::int64_t held) : archived_(archived), held_(held) {}
    bool enabled() const override { return true; }
    std::int64_t frames_archived() const override { return archived_; }
    std::int64_t frames_held() const override { return held_; }
    std::optional<Entry> client_entry(std::int64_t frame, std::uint64_t client) const override {
        asked.push_back(frame);
        if (client != 1) return std::nullopt;
        Entry e;
        brov::cod2::Cod2PlayerState ps;
        ps.origin[0] = static_cast<float>(frame);
        // A frame lasts 50 ms here, the same step by which the lookup is expected to turn a delay
        // into frames.
        ps.commandTime = static_cast<std::int32_t>(frame * 50);
        write(e.state, ps);
        e.team = 2;
        e.time = static_cast<std::int32_t>(frame * 50);
        return e;
    }
    // Lays the fields out as consecutive 4-byte words in visiting order, which is the layout
    // player_state_from_frame_state has to read back. Each visited field must be 4 bytes wide,
    // since the copy takes exactly that many from it.
    static void write(Cod2FrameStateBytes& state, brov::cod2::Cod2PlayerState& ps) {
        std::size_t word = COD2_FRAME_STATE_PS_WORD;
        brov::cod2::visit_player_fields(ps, [&](std::string_view, auto& value) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, 4);
            std::memcpy(state.data() + 4 * word++, &bits, 4);
        });
    }
    mutable std::vector<std::int64_t> asked;

private:
    std::int64_t archived_;
    std::int64_t held_;
};

// Gives -1 when the lookup found no state. Frame numbers start at 0, so this cannot be mistaken
// for a frame, not even the first.
float origin_x(const ArchiveLookup& r) {
    const ArchiveFound* f = std::get_if<ArchiveFound>(&r);
    return f ? player_state_from_frame_state(*f->state).origin[0] : -1.0f;
}

TEST(Cod2Spectate, ArchiveLookupsFollowLiveAtNoDelayAndClampWhatTheArchiveCannotGive) {
    FakeArchive archive(3000, 1200);
    std::int64_t delay = 0;
    EXPECT_TRUE(std::holds_alternative<ArchiveUseLive>(find_archived_client_state(&archive, true, 1, delay, 150000)));
    delay = 2000;
    // The fake archive itself reports being on, so the `enabled` argument alone turns this lookup
    // away.
    EXPECT_TRUE(std::holds_alternative<ArchiveNotFound>(find_archived_client_state(&archive, false, 1, delay, 150000)));
    // 2000 ms is 40 frames back.
    EXPECT_EQ(origin_x(find_archived_client_state(&archive, true, 1, delay, 150000)), 2960.0f);
    EXPECT_EQ(delay, 2000);
    delay = 90000;
    // 90000 ms is cut to 1200 frames, or 60000 ms, and 3000 - 1200 = 1800 is also the oldest frame
    // held.
    EXPECT_EQ(origin_x(find_archived_client_state(&archive, true, 1, delay, 150000)), 1800.0f);
    EXPECT_EQ(delay, 60000);
    delay = 2000;
    EXPECT_TRUE(std::holds_alternative<ArchiveNotFound>(find_archived_client_state(&archive, true, 0, delay, 150000)));
}

TEST(Cod2Spectate, ADelayPastTheArchivedSpanStartsAtItsFirstFrame) {
    FakeArchive young(10, 10);
    std::int64_t delay = 5000;
    // 5000 ms would be 100 frames back with only 10 archived, so the lookup lands on frame 0 and
    // the delay becomes 10 * 50 = 500.
    EXPECT_EQ(origin_x(find_archived_client_state(&young, true, 1, delay, 500)), 0.0f);
    EXPECT_EQ(delay, 500);
    // Frames no longer held are skipped up to the oldest one still held.
    FakeArchive short_ring(100, 5);
    delay = 1000;
    // 20 frames back is frame 80, but only 95 to 99 are held.
    EXPECT_EQ(origin_x(find_archived_client_state(&short_ring, true, 1, delay, 5000)), 95.0f);
    FakeArchive empty(100, 0);
    delay = 1000;
    EXPECT_TRUE(std::holds_alternative<ArchiveUseLive>(find_archived_client_state(&empty, true, 1, delay, 5000)));
    EXPECT_EQ(delay, 0);
}

// Both times come from scripts: their sum is taken in 64 bits.
TEST(Cod2Spectate, SaturatedScriptTimesStayDefined) {
    FakeArchive archive(std::numeric_limits<std::int32_t>::max(), 1200);
    // The largest sum two 32-bit script times can reach; it no longer fits in 32 bits itself.
    std::int64_t delay = std::int64_t{std::numeric_limits<std::int32_t>::max()} * 2;
    const ArchiveLookup r = find_archived_client_state(&archive, true, 1, delay, std::numeric_limits<std::int32_t>::max());
    EXPECT_TRUE(std::holds_alternative<ArchiveFound>(r));
    EXPECT_EQ(delay, 60000);
    FakeArchive young(5, 5);
    delay = std::numeric_limits<std::int64_t>::max() / 2;
    EXPECT_TRUE(std::holds_alternative<ArchiveFound>(find_archived_client_state(&young, true, 1, delay, 0)));
    EXPECT_EQ(delay, 250);
}

TEST(Cod2Spectate, ArchivedTimesMoveByTheAgeAndTheFadeStartIsCapped) {
    Cod2FrameStateBytes state{};
    brov::cod2::Cod2PlayerState ps;
    ps.commandTime = 1000;
    ps.pm_time = 0;
    ps.deltaTime = 0;
    FakeArchive::write(state, ps);
    // Archived HUD element 0: fade start 900, time 0.
    const std::uint32_t fade = 900;
    std::memcpy(state.data() + (128 + 9) * 4, &fade, 4);
    // The fade start would move to 900 + 500 = 1400 and is capped at the level time 1200. A
    // pm_time of 0 stays 0, while a deltaTime of 0 still moves.
    shift_frame_state_times(state, 500, 1200);
    const brov::cod2::Cod2PlayerState back = player_state_from_frame_state(state);
    EXPECT_EQ(back.commandTime, 1500);
    EXPECT_EQ(back.pm_time, 0);
    EXPECT_EQ(back.deltaTime, 500);
    std::uint32_t hud_fade = 0;
    std::memcpy(&hud_fade, state.data() + (128 + 9) * 4, 4);
    EXPECT_EQ(hud_fade, 1200u);
}

TEST(Cod2Spectate, AFrameStateGivesBackItsPlayerStateWithNonFiniteFloatsAsZero) {
    Cod2FrameStateBytes state{};
    brov::cod2::Cod2PlayerState ps;
    ps.origin = {1.5f, -2.0f, 3.0f};
    // The finite 45 between the two bad values shows that each component is judged by itself.
    ps.viewangles = {std::numeric_limits<float>::quiet_NaN(), 45.0f, std::numeric_limits<float>::infinity()};
    ps.pm_flags = 0x800000;
    FakeArchive::write(state, ps);
    const brov::cod2::Cod2PlayerState back = player_state_from_frame_state(state);
    EXPECT_EQ(back.origin, ps.origin);
    EXPECT_EQ(back.viewangles[0], 0.0f);
    EXPECT_EQ(back.viewangles[1], 45.0f);
    EXPECT_EQ(back.viewangles[2], 0.0f);
    EXPECT_EQ(back.pm_flags, 0x800000);
}

TEST(Cod2Spectate, TheChaseCameraSitsBehindAndAboveTheEyeLookingLower) {
    // With no world there is no trace, so the camera gets its full offset: x 100 - 40 = 60 and z
    // 60 + 10 = 70. A positive pitch looks down.
    const auto [position, angles] = trace_chase_camera({100.0f, 0.0f, 60.0f}, {0.0f, 0.0f, 0.0f}, nullptr);
    EXPECT_FLOAT_EQ(position[0], 60.0f);
    EXPECT_FLOAT_EQ(position[1], 0.0f);
    EXPECT_FLOAT_EQ(position[2], 70.0f);
    EXPECT_EQ(angles, (math::Vec3{15.0f, 0.0f, 0.0f}));
    const auto [side, side_angles] = trace_chase_camera({0.0f, 0.0f, 0.0f}, {0.0f, 90.0f, 0.0f}, nullptr);
    // At yaw 90 forward is +y, so behind is -y. The cosine of 90 degrees is not exactly zero in
    // floating point, hence the tolerance on x.
    EXPECT_NEAR(side[0], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(side[1], -40.0f);
    EXPECT_EQ(side_angles[1], 90.0f);
}

TEST(Cod2Spectate, PsOffsetTimeIsTheWholeTextAsAnInteger) {
    // Bad text gives 0 as a whole: "12ab" does not yield its leading 12, and 2147483648, one past
    // the range, is not clamped to the maximum.
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {{"", 0},     {"120", 120},  {"-20", -20}, {"+7", 7},          {"12ab", 0},
                 {" 5", 0},   {"-", 0},      {"2147483647", 2147483647}, {"2147483648", 0},
                 {"-2147483648", -2147483647 - 1}, {"99999999999999999999", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_psoffsettime(c.text), c.value);
    }
}

}  // namespace
}  // namespace brov::game::cod2
