#include "bots/queries.h"

#include <gtest/gtest.h>

#include "base/internal_error.h"

namespace brov::bots {
namespace {

TEST(ClosestInReach, TheEventsABotHears) {
    struct Case {
        const char* name;
        std::vector<NoiseEvent> events;
        std::optional<math::Vec3> heard;
    };
    const math::Vec3 far_point{100, 0, 0};
    const Case cases[] = {
        {"its own noise is ignored", {{3, {10, 0, 0}, 500}}, std::nullopt},
        {"another's noise is heard", {{4, {10, 0, 0}, 500}}, math::Vec3{10, 0, 0}},
        {"a noise without a source is heard", {{-1, {10, 0, 0}, 500}}, math::Vec3{10, 0, 0}},
        {"a ratio of exactly 1 is not heard", {{4, far_point, 100}}, std::nullopt},
        {"a ratio just below 1 is", {{4, far_point, 100.01f}}, far_point},
        {"the smaller ratio wins", {{4, {50, 0, 0}, 100}, {5, {0, 20, 0}, 100}}, math::Vec3{0, 20, 0}},
        {"an equal ratio keeps the earlier", {{4, {50, 0, 0}, 100}, {5, {0, 50, 0}, 100}}, math::Vec3{50, 0, 0}},
        {"a zero reach is never heard", {{4, {0, 0, 0}, 0}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<HeardNoise> heard = closest_in_reach(c.events, 3, {0, 0, 0}, 1.0f);
        ASSERT_EQ(heard.has_value(), c.heard.has_value());
        if (heard) {
            EXPECT_EQ(heard->point, *c.heard);
        }
    }
}

TEST(ClosestInReach, TheHearingScaleStretchesTheReachAndARunningBestStands) {
    const std::vector<NoiseEvent> events = {{4, {150, 0, 0}, 100}};
    EXPECT_FALSE(closest_in_reach(events, 3, {0, 0, 0}, 1.0f));
    const std::optional<HeardNoise> scaled = closest_in_reach(events, 3, {0, 0, 0}, 1.6f);
    ASSERT_TRUE(scaled);
    EXPECT_FLOAT_EQ(scaled->ratio, 150.0f / 160.0f);
    const HeardNoise best{0.5f, {1, 1, 1}};
    const std::optional<HeardNoise> kept = closest_in_reach(events, 3, {0, 0, 0}, 1.6f, best);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->point, best.point);
}

TEST(CollectNearPoints, PointsNearAnAvoidedSpotAreLeftOut) {
    const std::vector<AvoidedSpot> spots = {{{0, 0, 0}, 0}};
    struct Case {
        const char* name;
        math::Vec3 point;
        bool kept;
    };
    const Case cases[] = {
        {"64 units away horizontally stays", {64, 0, 0}, true},
        {"63.9 away with 95 of height goes", {63.9f, 0, 95}, false},
        {"63.9 away with 96 of height stays", {63.9f, 0, 96}, true},
        {"below it goes", {0, 30, -95}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<math::Vec3> points = {c.point};
        EXPECT_EQ(collect_near_points(points, std::span<const AvoidedSpot>(spots)).size(), c.kept ? 1u : 0u);
    }
    const std::vector<math::Vec3> points = {{0, 0, 0}, {500, 0, 0}, {1, 1, 1}};
    EXPECT_EQ(collect_near_points(points, std::span<const AvoidedSpot>(spots)), (std::vector<math::Vec3>{{500, 0, 0}}));
    EXPECT_EQ(collect_near_points(points, std::nullopt), points);
    EXPECT_EQ(collect_near_points(points, std::span<const AvoidedSpot>()), points);
}

// The draw of the statement gate as its rule gives it.
std::uint64_t statement_draw_oracle(std::uint64_t& state) {
    if (state == 0) state = 0x9E3779B97F4A7C15ULL;
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return (state * 0x2545F4914F6CDD1DULL) >> 33;
}

// A random state whose next draw passes the chance of `type`'s row, found
// by stepping the oracle from a fixed seed.
std::uint64_t state_passing(std::uint64_t chance) {
    std::uint64_t state = 12345;
    for (int i = 0; i < 1000; ++i) {
        std::uint64_t probe = state;
        if (statement_draw_oracle(probe) % 100 < chance) return state;
        statement_draw_oracle(state);
    }
    ADD_FAILURE() << "no passing state";
    return state;
}

TEST(ChooseQuickStatement, TeamsOtherThanOneAndTwoSayNothingAndDrawNothing) {
    for (std::int32_t team : {0, 3, -1}) {
        SCOPED_TRACE(team);
        QuickStatementState state;
        EXPECT_EQ(choose_quick_statement(state, 1, team, 0, 1000), std::nullopt);
        EXPECT_EQ(state.rng, 0u);
        EXPECT_TRUE(state.bot_times.empty());
        EXPECT_TRUE(state.team_times.empty());
    }
}

TEST(ChooseQuickStatement, DrawsFollowTheOracleForEveryType) {
    const std::uint64_t chances[] = {40, 30, 70, 40};
    const std::vector<std::uint8_t> statements[] = {{1, 2}, {1}, {5}, {2}};
    for (std::uint8_t type = 0; type < 4; ++type) {
        SCOPED_TRACE(static_cast<int>(type));
        for (std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{99}, std::uint64_t{0xDEADBEEF}, state_passing(chances[type])}) {
            QuickStatementState state;
            state.rng = seed;
            std::uint64_t oracle = seed;
            const bool speaks = statement_draw_oracle(oracle) % 100 < chances[type];
            std::optional<std::uint8_t> expected;
            if (speaks) expected = statements[type][statement_draw_oracle(oracle) % statements[type].size()];
            EXPECT_EQ(choose_quick_statement(state, 2, 1, type, 5000), expected);
            EXPECT_EQ(state.rng, oracle);
            EXPECT_EQ(state.bot_times.contains(2), speaks);
        }
    }
}

TEST(ChooseQuickStatement, ABotWaits8000MsAndItsTeam2500) {
    const std::uint64_t passing = state_passing(40);
    QuickStatementState state;
    state.rng = passing;
    ASSERT_TRUE(choose_quick_statement(state, 2, 1, 3, 10000));
    EXPECT_EQ(state.team_times.at(1), 10000);

    // The bot itself 7999 ms later: silent, without a draw.
    state.team_times.clear();
    std::uint64_t before = state.rng;
    EXPECT_EQ(choose_quick_statement(state, 2, 1, 3, 17999), std::nullopt);
    EXPECT_EQ(state.rng, before);

    // A teammate 2499 ms after a statement: silent; the other team is not
    // blocked.
    state.team_times[1] = 10000;
    EXPECT_EQ(choose_quick_statement(state, 5, 1, 3, 12499), std::nullopt);
    EXPECT_EQ(state.rng, before);
    state.rng = state_passing(40);
    EXPECT_TRUE(choose_quick_statement(state, 6, 2, 3, 12499));
    // At 2500 ms the team may speak again.
    state.rng = state_passing(40);
    EXPECT_TRUE(choose_quick_statement(state, 5, 1, 3, 12500));
}

TEST(ChooseQuickStatement, ElapsedTimesAreUnsignedDifferences) {
    QuickStatementState state;
    state.bot_times[2] = 5000;
    // A time before the stored one wraps to a huge age: the bot may speak.
    state.rng = state_passing(40);
    EXPECT_TRUE(choose_quick_statement(state, 2, 1, 3, 4000));
}

TEST(ScanBotRecords, KeysOfFreeSlotsInTableOrder) {
    std::map<std::uint64_t, BotRecord> bots;
    bots[1];
    bots[3];
    BotDriverMemory memory;
    memory.sight_cache[3];
    memory.sight_cache[4];
    memory.spot_memory[0];
    memory.route_map[4];
    memory.route_map[2];
    const auto free = [](std::size_t slot) { return slot != 1 && slot != 2; };
    EXPECT_EQ(scan_bot_records_cod1(bots, memory, 8, free), (std::vector<std::uint64_t>{3, 3, 4, 0, 4}));
    EXPECT_THROW(scan_bot_records_cod1(bots, memory, 4, free), InternalError);
}

}  // namespace
}  // namespace brov::bots
