/*
 * Checks the team deal at two levels: the single steps on hand-made inputs, then `team_deal` as a
 * whole, first without a graph and later on one. Two fixtures carry the state: `ZoneScene` for
 * bomb-zone teams and `RadioDeal` for a bot at a radio. Both keep views and memory between calls,
 * so many tests run a step, change one thing and run it again at a later `now`. The times sit on
 * either side of a limit, so a changed comparison or lifetime shows up as a failure. The last
 * tests cover how objective keys become post areas, the avoid-list veto and the guard-post
 * sources.
 */
#include "bots/team_deal.h"

#include <gtest/gtest.h>

#include <bit>
#include <variant>
#include <vector>

#include "nav/graph_testing.h"

namespace brov::bots {
namespace {

// Team 1 defends two (or `zones`) bomb zones at x = 0 and x = 2000; team 2
// attacks. Slots 0 and 1 defend, slot 2 attacks.
struct ZoneScene {
    std::vector<BotViewRow> views;
    std::map<std::uint64_t, BotRecord> bots;
    // Indexed by slot, with the team number as value; a slot added to `views` needs an entry here
    // too.
    std::vector<std::int32_t> teams{1, 1, 2};
    // Carried from call to call, since a zone has to outlive the sighting that chose it.
    TeamDealMemory memory;
};

// Gives the three slots the same zones, 2000 units apart along x, and a default record each. With
// one zone there is nothing to prefer; with two, any x below 1000 is nearer to zone 0 and any
// above it to zone 1.
ZoneScene zone_scene(std::size_t zones) {
    ZoneScene s;
    for (std::uint64_t slot = 0; slot < 3; ++slot) {
        BotViewRow row;
        row.slot = slot;
        row.view.self.alive_playing = true;
        SdObjectiveView& sd = row.view.sd_objective;
        sd.tag = SD_INPUTS;
        sd.defender = slot < 2;
        for (std::size_t z = 0; z < zones; ++z)
            sd.bomb_zones.push_back(ObjectiveZone{{}, {}, {2000.0f * static_cast<float>(z), 0.0f, 0.0f}});
        s.views.push_back(row);
        s.bots[slot] = BotRecord{};
    }
    // The attacker starts with the tag that the deal writes for defenders, so a deal that reset or
    // retagged attackers would be noticed.
    s.views[2].view.sd_objective.tag = SD_PREFERRED_ZONE;
    return s;
}

// Only slot 1 gets the sighting, so whatever reaches slot 0 came through the team's shared zone.
void see_enemy_near(ZoneScene& s, float x) { s.views[1].view.sight = Sighting{true, 2, {x, 0.0f, 0.0f}, {}, 0}; }

TEST(TeamDealZones, OneBombZoneGivesNone) {
    ZoneScene s = zone_scene(1);
    see_enemy_near(s, 0.0f);
    deal_preferred_zones(s.memory, s.views, s.bots, s.teams, 1, 0);
    EXPECT_EQ(s.memory.preferred_zones[0].present, 0u);
    EXPECT_EQ(s.views[0].view.sd_objective.tag, SD_INPUTS);
}

TEST(TeamDealZones, ZoneLastsTenSecondsAndTagsDefendersOnly) {
    ZoneScene s = zone_scene(2);
    // 1900 is 100 units from zone 1 and 1900 from zone 0, so zone 1 must win.
    see_enemy_near(s, 1900.0f);
    const std::int32_t t = 4000;
    deal_preferred_zones(s.memory, s.views, s.bots, s.teams, 1, t);
    EXPECT_EQ(s.memory.preferred_zones[0], (PreferredZone{1, 1, t + 10000}));
    EXPECT_EQ(s.views[0].view.sd_objective.tag, SD_PREFERRED_ZONE);
    EXPECT_EQ(s.views[0].view.sd_objective.preferred_zone, 1u);
    EXPECT_EQ(s.views[2].view.sd_objective.tag, SD_PREFERRED_ZONE);  // the attacker keeps its tag
    // Without this the next calls would find the zone again and renew its ten seconds.
    s.views[1].view.sight.seen = false;
    struct Step {
        std::int32_t now;
        std::uint32_t tag;
    };
    // The zone expires at 14000: it still counts at 13999 and is gone at 14000 itself. The views
    // are not rebuilt between steps, so the deal has to put the defenders' tags back to
    // `SD_INPUTS` itself.
    for (const Step step : {Step{t + 9999, SD_PREFERRED_ZONE}, Step{t + 10000, SD_INPUTS}}) {
        SCOPED_TRACE(step.now);
        deal_preferred_zones(s.memory, s.views, s.bots, s.teams, 1, step.now);
        EXPECT_EQ(s.views[0].view.sd_objective.tag, step.tag);
        EXPECT_EQ(s.views[1].view.sd_objective.tag, step.tag);
    }
}

TEST(TeamDealZones, NewLevelSerialClearsBothZones) {
    ZoneScene s = zone_scene(2);
    see_enemy_near(s, 0.0f);
    deal_preferred_zones(s.memory, s.views, s.bots, s.teams, 1, 0);
    // Planted by hand with an expiry far past the next `now` of 10, so the new serial alone can
    // clear it. Index 0 is team 1 and index 1 is team 2.
    s.memory.preferred_zones[1] = PreferredZone{1, 0, 50000};
    // With the enemy still in sight, team 1's zone would be found again in the very call that
    // clears it.
    s.views[1].view.sight.seen = false;
    deal_preferred_zones(s.memory, s.views, s.bots, s.teams, 2, 10);
    EXPECT_EQ(s.memory.preferred_zones[0].present, 0u);
    EXPECT_EQ(s.memory.preferred_zones[1].present, 0u);
    EXPECT_EQ(s.memory.zones_serial, 2);
}

TEST(TeamDealZones, SwitchedOffRecordKeepsItsTag) {
    ZoneScene s = zone_scene(2);
    see_enemy_near(s, 0.0f);
    // The switch acts on the bot's own view alone: slot 1 still gets the zone.
    s.bots[0].preferred_zone_on = false;
    deal_preferred_zones(s.memory, s.views, s.bots, s.teams, 1, 0);
    EXPECT_EQ(s.views[0].view.sd_objective.tag, SD_INPUTS);
    EXPECT_EQ(s.views[1].view.sd_objective.tag, SD_PREFERRED_ZONE);
}

TEST(TeamDealExposure, MeasuredEveryFifthFrameBySlot) {
    struct Case {
        std::int32_t now;
        std::uint64_t slot;
        bool due;
    };
    // The frame is `now` / 50 rounded down, and a bot is due when frame plus slot divides by five.
    // So 299 is still frame 5 and due for slot 0; at 100, frame 2, slot 3 is due (2 + 3) but slot
    // 2 is not (2 + 2).
    for (const Case c : {Case{0, 0, true}, Case{50, 0, false}, Case{250, 0, true}, Case{50, 4, true},
                         Case{299, 0, true}, Case{100, 3, true}, Case{100, 2, false}}) {
        SCOPED_TRACE(c.now * 100 + static_cast<std::int32_t>(c.slot));
        EXPECT_EQ(exposure_due(c.now, c.slot), c.due);
    }
}

TEST(TeamDealExposure, BlockedTwiceCountsAgainst) {
    const std::vector<math::Vec3> points{{100, 0, 0}, {200, 0, 0}, {300, 0, 0}, {400, 0, 0}};
    std::vector<std::pair<math::Vec3, math::Vec3>> traces;
    // The eye sees only x = 100; two thirds up also sees x = 200.
    const auto clear = [&](const math::Vec3& from, const math::Vec3& to) {
        // Records each trace, so the test can check the order and number of tries as well as the
        // share.
        traces.emplace_back(from, to);
        return to[0] == 100.0f || (from[2] == 40.0f && to[0] == 200.0f);
    };
    // Two of four points are seen, one from the eye and one from the lower height, which gives
    // 0.5.
    EXPECT_EQ(measure_exposure(points, {0, 0, 0}, 60.0f, clear), 0.5f);
    // The first point needs one trace because the eye sees it; the other three need two each, so 1
    // + 3 * 2 = 7. The lower trace is spent only after the eye's has failed.
    EXPECT_EQ(traces.size(), 7u);
    EXPECT_EQ(traces[1].first, (math::Vec3{0, 0, 60.0f}));
    EXPECT_EQ(traces[2].first, (math::Vec3{0, 0, 40.0f}));
    // No points gives no value rather than 0, which would read as fully hidden.
    EXPECT_FALSE(measure_exposure({}, {0, 0, 0}, 60.0f, clear));
}

TEST(TeamDealEvents, KeptForTwoMinutes) {
    std::vector<RecentEvent> recent;
    const std::vector<KeyedPoint> one{{1, {5, 5, 5}}};
    update_recent_events(recent, one, 1000);
    // An empty event list still ages the memory, so this call only drops what has lapsed.
    update_recent_events(recent, {}, 1000 + 119999);
    EXPECT_EQ(recent.size(), 1u);
    update_recent_events(recent, {}, 1000 + 120000);
    EXPECT_TRUE(recent.empty());
}

TEST(TeamDealEvents, DeathIsAnEventSpectatingIsNot) {
    // Slot 0 is still in play, slot 1 is missing but still on team 2, slot 2 has changed team, and
    // slot 9 lies past the end of the team table. Only slot 1 makes an event.
    const std::map<std::uint64_t, std::pair<std::int32_t, math::Vec3>> last{
        {0, {1, {1, 0, 0}}}, {1, {2, {2, 0, 0}}}, {2, {1, {3, 0, 0}}}, {9, {1, {4, 0, 0}}}};
    const std::vector<std::int32_t> teams{1, 2, 3};  // slot 2 went to the spectators
    const std::vector<TeamMember> players{{0, 1, {1, 0, 0}}};
    const std::vector<KeyedPoint> events = team_events(last, teams, players);
    ASSERT_EQ(events.size(), 1u);
    // The key is the player's team, not the slot, and the point is the last place remembered.
    EXPECT_EQ(events[0].key, 2);
    EXPECT_EQ(events[0].point, (math::Vec3{2, 0, 0}));
}

TEST(TeamDealGroups, RowsGroupByTeamAndKey) {
    std::vector<BotViewRow> views(4);
    for (std::uint64_t i = 0; i < 4; ++i) views[i].slot = i;
    const std::vector<std::int32_t> teams{1, 1, 2, 1};
    std::vector<ObjectiveGoalRow> rows(4);
    for (std::uint64_t i = 0; i < 4; ++i) {
        rows[i].slot = i;
        rows[i].post_mode = 1;
    }
    rows[3].post_mode = 2;
    // The different key keeps slot 3 apart from slots 0 and 1, although all three are on team 1.
    rows[3].key.extra = 2;
    const DealGroups groups = group_goal_rows(rows, views, teams);
    ASSERT_EQ(groups.posts.size(), 3u);
    EXPECT_EQ(groups.posts[0].members.size(), 2u);
    EXPECT_EQ(groups.posts[1].team, 2);
    EXPECT_EQ(groups.post_modes, (std::vector<std::uint8_t>{1, 1, 2}));
    // The mode 2 group gets posts but no approaches, which leaves the two mode 1 groups.
    EXPECT_EQ(groups.approaches.size(), 2u);
}

TEST(TeamDealPurge, LapsedAndRowlessEntriesGo) {
    PostMemory memory;
    ObjectiveGoalRow row;
    row.slot = 1;
    const std::vector<ObjectiveGoalRow> rows{row};
    memory.post_assignments = {{1, {0, 100, {}}}, {2, {0, 500, {}}}, {1 + 10, {0, 500, {}}}};
    // Puts slot 1's expiry past the purge at 100, so its entry stays. Slots 2 and 11 go because
    // they have no goal row.
    memory.post_assignments[1].expires_at = 500;
    // Its 100 equals the purge time, and the post is already dropped at that moment.
    memory.posts[PostKey{}] = PostState{0, 100, false};
    memory.spread_assignments = {{1, {}}, {3, {}}};
    purge_post_memory(memory, rows, 100);
    EXPECT_EQ(memory.post_assignments.size(), 1u);
    EXPECT_TRUE(memory.posts.empty());
    EXPECT_EQ(memory.spread_assignments.size(), 1u);
}

TEST(TeamDeal, WithoutGraphOnlyRolesZonesAndSightingsRun) {
    ZoneScene s = zone_scene(2);
    see_enemy_near(s, 0.0f);
    // Four attackers on team 2 make roles.
    for (std::uint64_t slot = 3; slot < 6; ++slot) {
        // Copied before slot 2 gets its sighting below, so the added attackers see nobody.
        BotViewRow row = s.views[2];
        row.slot = slot;
        s.views.push_back(row);
        s.bots[slot] = BotRecord{};
        s.teams.push_back(2);
    }
    s.views[2].view.sight = Sighting{true, 0, {10, 0, 0}, {}, 0};
    TacticalMemory tactical;
    // `players` stays empty in this deal, so this entry would not outlast the step that remembers
    // players.
    tactical.deal.last_players = {{7, {1, {0, 0, 0}}}};
    std::map<std::uint64_t, posts::GuardPostMemory> records;
    TeamDealInput input;
    // The spans are taken after the last `push_back`; growing the vectors later would leave them
    // dangling.
    input.views = s.views;
    input.bots = &s.bots;
    input.team_table = s.teams;
    input.level_serial = 3;
    const TeamDealOutput out = team_deal(input, tactical, records, DealPostSource{});
    EXPECT_TRUE(out.route_edges.empty());
    EXPECT_TRUE(out.avoid_lists.empty());
    std::size_t roles = 0;
    for (const BotViewRow& row : s.views) roles += row.view.team_role != TeamRole::None;
    EXPECT_EQ(roles, 2u);
    EXPECT_EQ(tactical.deal.preferred_zones[0].present, 1u);
    EXPECT_FALSE(tactical.deal.team_sightings.empty());
    EXPECT_EQ(tactical.deal.last_players.size(), 1u);  // the rows step did not run
    EXPECT_TRUE(tactical.deal.recent_events.empty());
}

}  // namespace
}  // namespace brov::bots

namespace brov::bots {
namespace {

// One headquarters bot of team 1 next to the radio, on a graph.
struct RadioDeal {
    std::vector<BotViewRow> views;
    std::map<std::uint64_t, BotRecord> bots;
    std::vector<std::int32_t> teams{1, 2};
    std::vector<TeamMember> players;
    // Empty, but a non-null pointer to it is enough to take the deal past its early end without a
    // graph.
    nav::NavGraph graph;
    TacticalMemory tactical;
    std::map<std::uint64_t, posts::GuardPostMemory> records;
    // The line test in `run` sees points with positive y, so one of these two is visible and the
    // share is 0.5.
    std::vector<math::Vec3> sight_points{{0, 100, 0}, {0, -100, 0}};

    RadioDeal() {
        BotViewRow row;
        row.slot = 0;
        row.view.self.alive_playing = true;
        row.view.self.origin = {100, 0, 0};
        row.view.self.view_height = 60.0f;
        HqObjectiveView hq;
        hq.radio = {0, 0, 0};
        hq.inner_radius = 100.0f;
        hq.capture_radius = 50.0f;
        hq.radio_state = RADIO_NOT_OURS;
        row.view.gametype_objective = hq;
        views.push_back(row);
        bots[0] = BotRecord{};
    }

    // Runs one deal at `now` over the fixture's own views and memory, so results carry into the
    // next run. Only `sight_points` is supplied; the other post callbacks stay empty and give
    // nothing.
    TeamDealOutput run(std::int32_t now) {
        const auto clear = [](const math::Vec3&, const math::Vec3& to) { return to[1] > 0.0f; };
        DealPostSource source;
        source.sight_points = [this](const ObjectiveGoalRow&) { return sight_points; };
        TeamDealInput input;
        input.views = views;
        input.bots = &bots;
        input.team_table = teams;
        input.players = players;
        input.now = now;
        input.graph = &graph;
        input.line_clear = posts::LineClear(clear);
        return team_deal(input, tactical, records, source);
    }
};

TEST(TeamDeal, ExposureIsMeasuredOnItsFramesAndKeptBetween) {
    RadioDeal d;
    d.run(0);
    EXPECT_TRUE(d.views[0].view.exposure_known);
    EXPECT_EQ(d.views[0].view.exposure, 0.5f);
    // Removes the blocked point, so a fresh measurement would now give 1.0 and could not pass for
    // the stored 0.5.
    d.sight_points.pop_back();
    d.views[0].view.exposure_known = false;
    d.run(50);  // not its frame: the stored value stands
    EXPECT_TRUE(d.views[0].view.exposure_known);
    EXPECT_EQ(d.views[0].view.exposure, 0.5f);
    d.sight_points.clear();
    // Frame 5 is slot 0's turn again. With no points to measure, the stored value is erased and
    // the view's flag is cleared, not left at its last value.
    d.run(250);
    EXPECT_FALSE(d.views[0].view.exposure_known);
    EXPECT_TRUE(d.tactical.deal.exposure.empty());
}

TEST(TeamDeal, PlayersGoneOutOfPlayBecomeTeamEventPoints) {
    RadioDeal d;
    d.players = {{1, 2, {500, 0, 0}}, {0, 1, {100, 0, 0}}};
    d.run(0);
    EXPECT_EQ(d.tactical.deal.last_players.size(), 2u);
    EXPECT_TRUE(d.tactical.deal.recent_events.empty());
    // Takes out slot 1, which was listed first.
    d.players.erase(d.players.begin());
    d.run(50);
    ASSERT_EQ(d.tactical.deal.recent_events.size(), 1u);
    EXPECT_EQ(d.tactical.deal.recent_events[0], (RecentEvent{2, {500, 0, 0}, 50}));
    // Team 1's bot sees only its own team's events.
    EXPECT_TRUE(d.views[0].view.team_event_points.empty());
    // Moves the bot to the team that lost the player; the event from 50 is still remembered at 100
    // and now shows in its view.
    d.teams[0] = 2;
    d.run(100);
    EXPECT_EQ(d.views[0].view.team_event_points, (std::vector<math::Vec3>{{500, 0, 0}}));
}

// Builds a key as the goal rows carry it: the kind in word 0, then the seven floats in words 1 to
// 7. The floats are stored by bit pattern, so 1.0f becomes 0x3F800000, not the integer 1, and
// fractions survive.
posts::ObjectiveKey deal_key(std::uint32_t kind, const std::array<float, 7>& values) {
    posts::ObjectiveKey key;
    key.words[0] = kind;
    for (std::size_t i = 0; i < values.size(); ++i)
        key.words[i + 1] = std::bit_cast<std::uint32_t>(values[i]);
    return key;
}

TEST(TeamDealPosts, TheKeyOfEachAreaKindGivesItsPostArea) {
    // `std::get` throws when the variant holds another shape, so each of these calls also checks
    // the kind.
    const auto ring = std::get<posts::Ring>(post_area_of(deal_key(0, {1, 2, 3, 100, 300, 0, 0}), {1, 2, 3}));
    EXPECT_EQ(ring.centre, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(ring.inner, 100.0f);
    EXPECT_EQ(ring.outer, 300.0f);
    const auto box = std::get<posts::Box>(post_area_of(deal_key(1, {0, 0, 0, 64, 32, 80, 20}), {20, 16, 0}));
    EXPECT_EQ(box.mins, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(box.maxs, (math::Vec3{64, 32, 80}));
    // The middle of the box would be (32, 16, 40); the point passed in is used instead.
    EXPECT_EQ(box.centre, (math::Vec3{20, 16, 0})) << "the zone's walk point";
    const auto radio =
        std::get<posts::Cylinder>(post_area_of(deal_key(2, {480, 480, 8, 112, 34, 470, 490}), {480, 480, 8}));
    EXPECT_EQ(radio.centre, (math::Vec3{480, 480, 8}));
    EXPECT_EQ(radio.radius, 112.0f);
    EXPECT_EQ(radio.half_height, 34.0f);
    // x and y come from the key's last two floats, while the height is the radio's own 8.
    EXPECT_EQ(radio.start, (math::Vec3{470, 490, 8}));
}

TEST(TeamDealPosts, TheVetoIsTheBotsAvoidListAtTheNearestNode) {
    const nav::NavGraph graph = nav::testing::lattice_graph(4, 4);
    const AvoidList list =
        std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{2, 5});
    const std::vector<std::pair<std::uint64_t, AvoidList>> lists{{3, list}};
    EXPECT_TRUE(post_in_avoid_list(lists, graph, 3, {50, 46, 0})) << "node 5 is nearest";
    // Node 6 is not on the list of 2 and 5, so having a list does not veto every place.
    EXPECT_FALSE(post_in_avoid_list(lists, graph, 3, {96, 48, 0})) << "node 6";
    EXPECT_FALSE(post_in_avoid_list(lists, graph, 4, {48, 48, 0})) << "a bot without a list";
}

TEST(TeamDealPosts, WithoutAWorldOrAGraphTheSourcesGiveNothing) {
    posts::GuardPostState state;
    TacticalMemory tactical;
    const auto graph = std::make_shared<const nav::NavGraph>(nav::testing::lattice_graph(4, 4));
    const DealPostSource no_world = guard_post_source(state, tactical, graph, 3, nullptr);
    EXPECT_FALSE(no_world.sight_points || no_world.area_posts || no_world.candidates ||
                 no_world.approach_points);
    // Handed over as a raw pointer, so it has to outlive the calls made through `both`.
    const world::CollisionWorld world;
    const DealPostSource no_graph = guard_post_source(state, tactical, nullptr, 3, &world);
    EXPECT_FALSE(no_graph.sight_points || no_graph.area_posts || no_graph.candidates ||
                 no_graph.approach_points);
    EXPECT_FALSE(state.graph_identity.has_value());

    // With both, the state and the tactical caches name the graph; mode 2
    // asks for no approach posts.
    tactical.collected_candidates.push_back(PostCandidateEntry{});
    const DealPostSource both = guard_post_source(state, tactical, graph, 3, &world);
    EXPECT_EQ(state.graph_identity, std::optional<std::uint64_t>(3));
    EXPECT_TRUE(tactical.collected_candidates.empty());
    PostGroup group;
    // A circle about (72, 72, 0) with inner radius 0 and outer radius 64.
    group.objective = deal_key(0, {72, 72, 0, 0, 64, 0, 0});
    group.anchor = {72, 72, 0};
    group.members = {{1, {0, 0, 0}}};
    EXPECT_EQ(both.candidates(group, 2), nullptr);
    ASSERT_NE(both.candidates(group, 1), nullptr);
    EXPECT_EQ(tactical.collected_candidates.size(), 1u);
    EXPECT_EQ(tactical.collected_candidates[0].kind, 1.0f);
    EXPECT_EQ(tactical.collected_candidates[0].point, (math::Vec3{72, 72, 0}));
    (void)both.candidates(group, 1);
    EXPECT_EQ(tactical.collected_candidates.size(), 1u) << "recorded once";
}

}  // namespace
}  // namespace brov::bots
