/*
 * Checks the edge building on a straight corridor of nodes and the carrier chase on small teams of
 * bots set out along the x axis. The chase tests fill a CtfTeams with add_ctf_bot, alter single
 * views or rows, call chase_flag_carrier and read back which slots got a mark. Marks and sightings
 * outlive a call, so a test that calls the chase again clears the marks first and passes the same
 * sightings.
 */
#include "bots/ctf.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bots/posts/posts_testing.h"

namespace brov::bots {
namespace {

PostCandidateEntry ctf_cache_entry(float kind, const math::Vec3& point, std::vector<math::Vec3> candidates) {
    return PostCandidateEntry{kind, point, 0, std::make_shared<const std::vector<math::Vec3>>(std::move(candidates))};
}

// Every edge pair of the corridor between nodes `first` and `last` (ids).
std::vector<EdgePair> corridor_pairs(std::uint32_t first, std::uint32_t last) {
    // One pair per step, so 0 to 5 gives (0, 1) up to (4, 5): five pairs, already in the sorted
    // order that ctf_route_edges returns.
    std::vector<EdgePair> pairs;
    for (std::uint32_t id = first; id < last; ++id) pairs.emplace_back(id, id + 1);
    return pairs;
}

TEST(CtfEdges, CachedPointsNeedKindOneAtTheExactPoint) {
    const math::Vec3 q{100.0f, 0.0f, 0.0f};
    // The first three entries fail one condition each: kind 2, kind 3, and a point half a unit off
    // in z. The last two both match, so their candidates are joined in cache order.
    const std::vector<PostCandidateEntry> cache{
        ctf_cache_entry(2.0f, q, {{1, 1, 1}}),
        ctf_cache_entry(3.0f, q, {{2, 2, 2}}),
        ctf_cache_entry(1.0f, {100.0f, 0.0f, 0.5f}, {{3, 3, 3}}),
        ctf_cache_entry(1.0f, q, {{4, 4, 4}, {5, 5, 5}}),
        ctf_cache_entry(1.0f, q, {{6, 6, 6}}),
    };
    const std::vector<math::Vec3> expected{{4, 4, 4}, {5, 5, 5}, {6, 6, 6}};
    EXPECT_EQ(cached_post_points(cache, q), expected);
    EXPECT_TRUE(cached_post_points(std::span(cache).first(3), q).empty());
}

TEST(CtfEdges, SightingsAndFlagPostsGiveSortedPairs) {
    // Nodes at x = −1000 … 1000 step 100; node id = x / 100 + 10.
    const nav::NavGraph graph = posts::testing::corridor_graph(10, 100.0f);
    // Both sightings belong to team 2 and their areas overlap, so most edges are found twice and
    // have to come out once.
    const std::vector<TeamSighting> sightings{{2, {0.0f, 0.0f, 0.0f}, 0}, {2, {100.0f, 0.0f, 0.0f}, 0}};
    // The entry is filed under the point x = 900 but its candidate lies at x = -800, which tells
    // edges around the posts from edges around the flag itself.
    const std::vector<PostCandidateEntry> cache{ctf_cache_entry(1.0f, {900.0f, 0.0f, 0.0f}, {{-800.0f, 0.0f, 0.0f}})};
    std::array<FlagInput, 2> flags{};
    {
        SCOPED_TRACE("team 2 only");
        const std::vector<TeamEdges> edges = ctf_route_edges(graph, sightings, cache, flags);
        // Team 1 has no sighting and its flag is not present, so it gets no entry at all, not an
        // empty one.
        ASSERT_EQ(edges.size(), 1u);
        EXPECT_EQ(edges[0].team, 2u);
        // Strict 600 boxes: nodes 5..15 and 6..16, with their neighbours.
        EXPECT_EQ(edges[0].edges, corridor_pairs(4, 17));
    }
    {
        SCOPED_TRACE("team 1 by its flag's cached posts");
        flags[0] = FlagInput{true, {900.0f, 0.0f, 0.0f}};
        const std::vector<TeamEdges> edges = ctf_route_edges(graph, sightings, cache, flags);
        ASSERT_EQ(edges.size(), 2u);
        EXPECT_EQ(edges[0].team, 1u);
        // Nodes within 300 of x = −800: ids 0..4.
        EXPECT_EQ(edges[0].edges, corridor_pairs(0, 5));
    }
    {
        SCOPED_TRACE("nothing near");
        // The flag now stands amid the nodes, but no cache entry has its point, and a flag adds no
        // edges by itself.
        flags[0] = FlagInput{true, {0.0f, 0.0f, 0.0f}};
        EXPECT_EQ(ctf_route_edges(graph, {}, cache, flags).size(), 0u);
    }
}

struct CtfTeams {
    std::vector<BotViewRow> views;
    std::vector<ObjectiveGoalRow> rows;
    // Indexed by slot, so test bots need slots below 16; the 0 of an unused slot is neither team 1
    // nor team 2.
    std::vector<std::int32_t> teams = std::vector<std::int32_t>(16, 0);
};

// std::get throws if the row holds another game type's view, which is why the mark helpers below
// ask holds_alternative first.
CtfObjectiveView& ctf_of(BotViewRow& row) { return *std::get<CtfViewBox>(row.view.gametype_objective).view; }

// A bot of team `team` in play at x, with a team-play row and a ctf view.
BotViewRow& add_ctf_bot(CtfTeams& t, std::uint64_t slot, std::int32_t team, float x) {
    BotViewRow row;
    row.slot = slot;
    row.view.self.alive_playing = true;
    row.view.self.origin = {x, 0.0f, 0.0f};
    row.view.gametype_objective = CtfViewBox{};
    t.views.push_back(row);
    ObjectiveGoalRow goal;
    goal.slot = slot;
    goal.team_play = true;
    t.rows.push_back(goal);
    t.teams[slot] = team;
    // The reference points into the vector and may dangle after the next bot is added, so it has
    // to be used at once.
    return t.views.back();
}

std::vector<std::uint64_t> marked_slots(CtfTeams& t) {
    std::vector<std::uint64_t> out;
    // Slots come out in view order, not by distance, and the expected lists are written that way.
    for (BotViewRow& row : t.views)
        if (std::holds_alternative<CtfViewBox>(row.view.gametype_objective) && ctf_of(row).meet_mark) out.push_back(row.slot);
    return out;
}

void clear_marks(CtfTeams& t) {
    for (BotViewRow& row : t.views)
        if (std::holds_alternative<CtfViewBox>(row.view.gametype_objective)) ctf_of(row).meet_mark.reset();
}

TEST(CtfChase, NearestTwoFollowTheSightingForFiveSeconds) {
    CtfTeams t;
    // Slots 0 to 3 stand at x = 400, 300, 200 and 100, so the nearest two to the carrier at 0 are
    // slots 3 and 2.
    for (std::uint64_t slot = 0; slot < 4; ++slot) add_ctf_bot(t, slot, 1, 100.0f * static_cast<float>(4 - slot));
    add_ctf_bot(t, 5, 2, 0.0f);  // the carrier's team
    ctf_of(t.views[0]).own_flag_carried_tag = 1;
    ctf_of(t.views[0]).own_flag_carrier = 5;
    t.views[0].view.sight = Sighting{true, 5, {0.0f, 0.0f, 0.0f}, {}, 0};
    std::array<CarrierSighting, 2> sightings{};
    chase_flag_carrier(sightings, t.views, t.rows, t.teams, 1000);
    EXPECT_EQ(sightings[0], (CarrierSighting{1, {0.0f, 0.0f, 0.0f}, 1000}));
    EXPECT_EQ(marked_slots(t), (std::vector<std::uint64_t>{2, 3}));
    // From here nobody sees the carrier, and the chase has to run on the sighting stored at 1000.
    t.views[0].view.sight.seen = false;
    struct Step {
        std::int32_t now;
        bool marks;
    };
    // 5999 is 4999 ms after the sighting and still marks two bots; 6000 is 5000 ms after it and
    // marks none, yet the sighting stays active.
    for (const Step step : {Step{5999, true}, Step{6000, false}}) {
        SCOPED_TRACE(step.now);
        clear_marks(t);
        chase_flag_carrier(sightings, t.views, t.rows, t.teams, step.now);
        EXPECT_EQ(marked_slots(t).size(), step.marks ? 2u : 0u);
        EXPECT_EQ(sightings[0].active, 1u);
    }
}

TEST(CtfChase, EnemyFlagCarrierChasesOnlyAlone) {
    CtfTeams t;
    add_ctf_bot(t, 1, 1, 10.0f);
    add_ctf_bot(t, 2, 1, 500.0f);
    add_ctf_bot(t, 3, 1, 600.0f);
    ctf_of(t.views[0]).own_flag_carried_tag = 1;
    // Carrier slot 9 has no row of its own; a teammate's sight of that slot is enough.
    ctf_of(t.views[0]).own_flag_carrier = 9;
    // Bot 1 is the nearest at x = 10 but carries a flag in company, so the marks go to 2 and 3.
    // Once it is alone it takes the place of bot 3.
    ctf_of(t.views[0]).carrying = true;
    t.views[1].view.sight = Sighting{true, 9, {0.0f, 0.0f, 0.0f}, {}, 0};
    std::array<CarrierSighting, 2> sightings{};
    chase_flag_carrier(sightings, t.views, t.rows, t.teams, 0);
    EXPECT_EQ(marked_slots(t), (std::vector<std::uint64_t>{2, 3}));
    clear_marks(t);
    ctf_of(t.views[0]).alone = true;
    chase_flag_carrier(sightings, t.views, t.rows, t.teams, 0);
    EXPECT_EQ(marked_slots(t), (std::vector<std::uint64_t>{1, 2}));
}

TEST(CtfChase, FlagNotCarriedDropsTheSightingAtOnce) {
    CtfTeams t;
    add_ctf_bot(t, 1, 1, 10.0f);
    add_ctf_bot(t, 2, 2, 10.0f);
    // Both teams start with an active sighting, so only the state of their flags can make the
    // results differ. At time 10 the stored points are 10 ms old.
    std::array<CarrierSighting, 2> sightings{CarrierSighting{1, {1, 2, 3}, 0}, CarrierSighting{1, {1, 2, 3}, 0}};
    ctf_of(t.views[0]).own_home = true;
    ctf_of(t.views[1]).own_flag_carried_tag = 1;
    ctf_of(t.views[1]).own_flag_carrier = 7;
    chase_flag_carrier(sightings, t.views, t.rows, t.teams, 10);
    EXPECT_EQ(sightings[0].active, 0u);
    // Team 2 keeps its sighting and sends its single candidate.
    EXPECT_EQ(sightings[1].active, 1u);
    // With a single idle bot there is one mark; the chase does not need two.
    EXPECT_EQ(marked_slots(t), std::vector<std::uint64_t>{2});
}

TEST(CtfChase, IdleBotsNeedPlayTeamPlayAndCtf) {
    CtfTeams t;
    // Slot 0 meets every condition, and the other bots fail one each: dead, no team play, another
    // game type's view, the other team.
    add_ctf_bot(t, 0, 1, 3.0f);
    add_ctf_bot(t, 1, 1, 4.0f).view.self.dead = true;
    add_ctf_bot(t, 2, 1, 5.0f);
    t.rows[2].team_play = false;
    add_ctf_bot(t, 3, 1, 6.0f).view.gametype_objective = DomObjectiveView{};
    add_ctf_bot(t, 4, 2, 7.0f);
    const auto idle = collect_idle_bots(t.views, t.rows, t.teams, 1, {0.0f, 0.0f, 0.0f});
    // The distance comes back squared: a bot at x = 3 gives 9.
    EXPECT_EQ(idle, (std::vector<std::pair<float, std::uint64_t>>{{9.0f, 0}}));
}

}  // namespace
}  // namespace brov::bots
