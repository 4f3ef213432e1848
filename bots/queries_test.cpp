/*
 * Pins down the boundaries of the bots' query functions: distances, waiting times, ties, list
 * order and slots out of range. The tests build small inputs by hand and call the queries
 * directly, with no host or running frame. The table-driven ones name each row through
 * SCOPED_TRACE, so a failure tells which rule broke. The quick statement tests share a second
 * implementation of the random draw and a helper that finds a state which speaks. The sighting
 * tests share a builder for a living bot that sees an enemy.
 */
#include "bots/queries.h"

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/internal_error.h"

namespace brov::bots {
namespace {

TEST(ClosestInReach, TheEventsABotHears) {
    // The expected values follow from distance divided by reach: 100 / 100 is 1 and too far, while
    // 50 / 100 loses to 20 / 100. The listener is slot 3 at the origin throughout.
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
        // A mismatch ends the whole test here, so the dereference of `c.heard` below is reached
        // only when both sides hold a value.
        ASSERT_EQ(heard.has_value(), c.heard.has_value());
        if (heard) {
            EXPECT_EQ(heard->point, *c.heard);
        }
    }
}

TEST(ClosestInReach, TheHearingScaleStretchesTheReachAndARunningBestStands) {
    // The noise is 150 away with a reach of 100: 1.5 at scale 1, but 150 / 160 = 0.9375 at scale
    // 1.6.
    const std::vector<NoiseEvent> events = {{4, {150, 0, 0}, 100}};
    EXPECT_FALSE(closest_in_reach(events, 3, {0, 0, 0}, 1.0f));
    const std::optional<HeardNoise> scaled = closest_in_reach(events, 3, {0, 0, 0}, 1.6f);
    ASSERT_TRUE(scaled);
    EXPECT_FLOAT_EQ(scaled->ratio, 150.0f / 160.0f);
    // A best passed in competes with the events: 0.5 beats 0.9375, so its point comes back
    // although the event is within reach.
    const HeardNoise best{0.5f, {1, 1, 1}};
    const std::optional<HeardNoise> kept = closest_in_reach(events, 3, {0, 0, 0}, 1.6f, best);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->point, best.point);
}

TEST(CollectNearPoints, PointsNearAnAvoidedSpotAreLeftOut) {
    // The spot sits at the origin, so each case's x and y give the horizontal distance and z the
    // height. A point goes only when it is under 64 horizontally and under 96 vertically, above or
    // below.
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
    // No list at all and an empty list both mean nothing is avoided: every point stays, in its
    // order.
    EXPECT_EQ(collect_near_points(points, std::nullopt), points);
    EXPECT_EQ(collect_near_points(points, std::span<const AvoidedSpot>()), points);
}

// The draw of the statement gate as its rule gives it.
std::uint64_t statement_draw_oracle(std::uint64_t& state) {
    // Zero would stay zero through the shifts and xors below, so it is replaced before the first
    // step.
    if (state == 0) state = 0x9E3779B97F4A7C15ULL;
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    // The product only shapes the returned number; `state` keeps the value from before the
    // multiplication. The shift leaves the top 31 bits.
    return (state * 0x2545F4914F6CDD1DULL) >> 33;
}

// A random state whose next draw passes the chance of `type`'s row, found
// by stepping the oracle from a fixed seed.
std::uint64_t state_passing(std::uint64_t chance) {
    std::uint64_t state = 12345;
    for (int i = 0; i < 1000; ++i) {
        // The draw is tried on a copy, so the state returned is the one before the passing draw
        // and the caller's first draw repeats it.
        std::uint64_t probe = state;
        if (statement_draw_oracle(probe) % 100 < chance) return state;
        statement_draw_oracle(state);
    }
    // This records a failure without stopping, so the function still returns a state and the
    // calling test runs on.
    ADD_FAILURE() << "no passing state";
    return state;
}

TEST(ChooseQuickStatement, TeamsOtherThanOneAndTwoSayNothingAndDrawNothing) {
    for (std::int32_t team : {0, 3, -1}) {
        SCOPED_TRACE(team);
        // Each team gets a fresh state. Any draw would replace the zero `rng`, so a zero
        // afterwards proves that none was made, and the empty maps prove that no time was stored.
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
        // Seed 0 exercises the replacement of a zero state, and the last seed guarantees that
        // every type speaks at least once.
        for (std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{99}, std::uint64_t{0xDEADBEEF}, state_passing(chances[type])}) {
            QuickStatementState state;
            state.rng = seed;
            std::uint64_t oracle = seed;
            const bool speaks = statement_draw_oracle(oracle) % 100 < chances[type];
            std::optional<std::uint8_t> expected;
            // The second draw happens only when the first one passes, and even a list of one
            // statement uses it up. Skipping it there would put `state.rng` out of step with the
            // oracle.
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
    // Type 3 passes with a chance of 40, which is why this test asks for states passing 40.
    ASSERT_TRUE(choose_quick_statement(state, 2, 1, 3, 10000));
    EXPECT_EQ(state.team_times.at(1), 10000);

    // The bot itself 7999 ms later: silent, without a draw.
    state.team_times.clear();
    std::uint64_t before = state.rng;
    // 17999 - 10000 = 7999. With the team's time cleared, only the bot's own time can silence it.
    EXPECT_EQ(choose_quick_statement(state, 2, 1, 3, 17999), std::nullopt);
    EXPECT_EQ(state.rng, before);

    // A teammate 2499 ms after a statement: silent; the other team is not
    // blocked.
    state.team_times[1] = 10000;
    EXPECT_EQ(choose_quick_statement(state, 5, 1, 3, 12499), std::nullopt);
    EXPECT_EQ(state.rng, before);
    // A fresh passing state rules out an unlucky draw, so a refusal could come only from a waiting
    // time.
    state.rng = state_passing(40);
    EXPECT_TRUE(choose_quick_statement(state, 6, 2, 3, 12499));
    // At 2500 ms the team may speak again.
    state.rng = state_passing(40);
    // Bot 5 was silenced 1 ms earlier. That it speaks now also shows that a refused attempt stores
    // no time, since its own 8000 ms wait would otherwise block it.
    EXPECT_TRUE(choose_quick_statement(state, 5, 1, 3, 12500));
}

TEST(ChooseQuickStatement, ElapsedTimesAreUnsignedDifferences) {
    QuickStatementState state;
    state.bot_times[2] = 5000;
    // A time before the stored one wraps to a huge age: the bot may speak.
    state.rng = state_passing(40);
    // A signed difference would be 4000 - 5000 = -1000, which is under 8000 and would keep the bot
    // silent.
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
    // The bot map gives 3, the sight cache 3 and 4, the spot memory 0 and the route map 4. A key
    // found in several tables is listed once for each, not merged.
    EXPECT_EQ(scan_bot_records_cod1(bots, memory, 8, free), (std::vector<std::uint64_t>{3, 3, 4, 0, 4}));
    // With the limit lowered from 8 to 4, key 4 is out of range and raises an error instead of
    // being skipped.
    EXPECT_THROW(scan_bot_records_cod1(bots, memory, 4, free), InternalError);
}


// Sets what a row needs to count in the queries below; tests then spoil a single field to show
// that it alone excludes the bot.
BotViewRow seeing_row(std::uint64_t slot, const math::Vec3& seen) {
    BotViewRow row;
    row.slot = slot;
    row.view.self.alive_playing = true;
    row.view.sight.seen = true;
    row.view.sight.point = seen;
    return row;
}

TEST(NearestLiveWithin1000, TheLowerIndexWinsATieWhicheverBotFoundIt) {
    // Indexed by slot: bots 1 and 2 are on team 1, bot 3 on team 2, and slot 7 has no entry.
    const std::vector<std::int32_t> teams{0, 1, 1, 2};
    const std::vector<math::Vec3> points{{0, 0, 0}, {1000, 0, 0}, {100, 0, 0}, {300, 0, 0}};
    struct Case {
        const char* name;
        std::vector<BotViewRow> rows;
        std::optional<NearestPoint> best;
    };
    BotViewRow dead = seeing_row(1, {100, 0, 0});
    dead.view.self.dead = true;
    BotViewRow blind = seeing_row(1, {100, 0, 0});
    blind.view.sight.seen = false;
    // The distance in a result is squared, so 50 units give 2500. A sighting at x = 2000 is 1000
    // from its nearest point, index 1, and the limit is strict.
    const Case cases[] = {
        {"point 2 at 50 from bot 1, point 0 at 50 from bot 2 found later: point 0",
         {seeing_row(1, {150, 0, 0}), seeing_row(2, {-50, 0, 0})}, NearestPoint{0, 2500.0f}},
        {"the same in the other order", {seeing_row(2, {-50, 0, 0}), seeing_row(1, {150, 0, 0})},
         NearestPoint{0, 2500.0f}},
        {"exactly 1000 away never counts", {seeing_row(1, {2000, 0, 0})}, std::nullopt},
        {"another team's bot", {seeing_row(3, {100, 0, 0})}, std::nullopt},
        {"a slot past the team list", {seeing_row(7, {100, 0, 0})}, std::nullopt},
        {"a dead bot", {dead}, std::nullopt},
        {"a bot that sees no enemy", {blind}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nearest_live_within_1000(c.rows, points, teams, 1), c.best);
    }
    // The run starts at point 2, 100 units away, so the answer carries index 2 and not 0, with 100
    // squared as its distance.
    EXPECT_EQ(nearest_point_within_1000({0, 0, 0}, std::span(points).subspan(2), 2, std::nullopt),
              (NearestPoint{2, 10000.0f}))
        << "a run is numbered from its first index";
}

TEST(TeamCollections, MembersByTeamAndBySlot) {
    const std::vector<TeamMember> members{{1, 1, {1, 0, 0}}, {2, 2, {2, 0, 0}}, {3, 1, {3, 0, 0}}, {1, 2, {4, 0, 0}}};
    // Slot 3 itself is left out, and the second entry for slot 1 is on team 2, so one member
    // remains.
    const auto others = collect_matching_others(members, 3, 1);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].first, 1u);
    const auto by_id = map_entries_by_id(members);
    ASSERT_EQ(by_id.size(), 3u);
    EXPECT_EQ(by_id.at(1).first, 2) << "the later entry wins";
    EXPECT_EQ(by_id.at(1).second, (math::Vec3{4, 0, 0}));
    const std::vector<KeyedPoint> keyed{{1, {1, 0, 0}}, {2, {2, 0, 0}}, {1, {3, 0, 0}}};
    EXPECT_EQ(collect_team_points(keyed, 1), (std::vector<math::Vec3>{{1, 0, 0}, {3, 0, 0}}));
    EXPECT_TRUE(collect_team_points(keyed, std::nullopt).empty());
    const std::vector<std::uint8_t> a{0, 1, 0, 0};
    const std::vector<std::uint8_t> b{0, 0, 1, 1};
    // The first list starts at slot 1, the second at slot 0. Slot 3 therefore reads `a[2]` = 0 and
    // `b[3]` = 1 and is the only one kept.
    EXPECT_EQ(collect_flagged_slots(a, 1, b), (std::vector<std::size_t>{3}))
        << "index 1: B is 0; 2: A is 1; 4: past the end of B";
}

TEST(CollectVisibleEntries, TheObserverMustBeAmongTheTwoNearest) {
    const IdPoint entry{5, {0, 0, 0}};
    struct Case {
        const char* name;
        std::vector<IdPoint> references;
        bool kept;
    };
    // The observer stands 10 units from the entry. The entry is dropped once two references with
    // other ids are strictly nearer than that.
    const Case cases[] = {
        {"no references", {}, true},
        {"one nearer", {{1, {1, 0, 0}}}, true},
        {"two nearer", {{1, {1, 0, 0}}, {2, {2, 0, 0}}}, false},
        {"the entry's own id never counts", {{5, {0, 0, 0}}, {2, {2, 0, 0}}}, true},
        {"as near as the observer does not count", {{1, {10, 0, 0}}, {2, {0, 10, 0}}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<IdPoint> entries{entry};
        EXPECT_EQ(collect_visible_entries(entries, {10, 0, 0}, c.references).size(), c.kept ? 1u : 0u);
    }
}

TEST(RecentEventsWindow, EightSecondsOfTeamSightings) {
    const std::vector<std::int32_t> teams{0, 1, 1, 2};
    std::vector<TeamSighting> sightings{{1, {0, 0, 0}, 2001}, {2, {0, 0, 0}, 2000}, {1, {5000, 0, 0}, 9000}};
    const std::vector<BotViewRow> none;
    // Passing no rows isolates the ageing: 10000 - 2001 = 7999 stays, 10000 - 2000 = 8000 goes.
    recent_events_window(sightings, none, teams, 10000);
    ASSERT_EQ(sightings.size(), 2u) << "7999 ms old survives, 8000 ms old is dropped";
    EXPECT_EQ(sightings[0].time, 2001);
    // A sighting's first value is a team, a row's is a slot. Bots 2 and 1 report for team 1, bot 3
    // for team 2, so its sighting cannot merge with the nearby one of team 1.
    const std::vector<BotViewRow> rows{seeing_row(2, {255, 0, 0}), seeing_row(3, {10, 0, 0}),
                                       seeing_row(1, {5256, 0, 0})};
    recent_events_window(sightings, rows, teams, 10000);
    // Moved sightings keep their place and new ones are appended in row order; the untouched one
    // from 9000 stays at index 1.
    ASSERT_EQ(sightings.size(), 4u);
    EXPECT_EQ(sightings[0], (TeamSighting{1, {255, 0, 0}, 10000})) << "255 units away: moved";
    EXPECT_EQ(sightings[2], (TeamSighting{2, {10, 0, 0}, 10000})) << "another team: a new sighting";
    EXPECT_EQ(sightings[3], (TeamSighting{1, {5256, 0, 0}, 10000})) << "256 units away: a new sighting";
}

TEST(GroupPushByKey, TheBlockComparesByteForByte) {
    std::vector<EntryGroup<int>> groups;
    EntryGroupKey key;
    key.first = 1;
    group_push_by_key(groups, key, 10);
    group_push_by_key(groups, key, 11);
    EntryGroupKey other = key;
    // `first` stays equal, so this single byte is all that separates the two groups.
    other.block[31] = 1;
    group_push_by_key(groups, other, 12);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].items, (std::vector<int>{10, 11}));
    EXPECT_EQ(groups[1].items, (std::vector<int>{12}));
}

TEST(PruneUnreferenced, HandsBackEveryEntryNoListRefersTo) {
    std::map<std::uint64_t, std::string> map{{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}};
    // The lists refer to 3, 1 and 9. Key 9 has no entry and is ignored, so 2 and 4 are removed and
    // returned with their values in key order.
    const std::vector<std::vector<std::pair<std::uint64_t, int>>> lists{{{3, 0}}, {}, {{1, 0}, {9, 0}}};
    const auto removed = prune_unreferenced(map, std::span(lists), [](const auto& e) { return e.first; });
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0], (std::pair<std::uint64_t, std::string>{2, "b"}));
    EXPECT_EQ(removed[1], (std::pair<std::uint64_t, std::string>{4, "d"}));
    EXPECT_EQ(map.size(), 2u);
}

TEST(ScanBotRecords, ACod2OrCod4SlotWithAFinalStateOfZeroIsStale) {
    // Slot 1 is stale through its -1, slot 2 through its final zero; slots 0 and 3 are in use.
    const std::vector<ClientSlotState> slots{{2, 1}, {-1, 1}, {2, 0}, {2, 1}};
    const std::array<std::vector<std::uint64_t>, 4> keys{
        std::vector<std::uint64_t>{0, 1, 2}, std::vector<std::uint64_t>{2}, std::vector<std::uint64_t>{},
        std::vector<std::uint64_t>{3, 1}};
    // Stale keys come out list by list: 1 and 2, then 2, then 1, with repeats kept.
    EXPECT_EQ(scan_bot_records_cod2(keys, slots), (std::vector<std::uint64_t>{1, 2, 2, 1}));
    EXPECT_EQ(scan_bot_records_cod4(keys, slots), (std::vector<std::uint64_t>{1, 2, 2, 1}));
    // Four slots end at index 3, so key 4 is an error rather than a stale slot.
    const std::array<std::vector<std::uint64_t>, 4> past{std::vector<std::uint64_t>{4}, {}, {}, {}};
    EXPECT_THROW(scan_bot_records_cod2(past, slots), InternalError);
}

}  // namespace
}  // namespace brov::bots
