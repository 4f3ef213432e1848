/*
 * Checks the walk search, the sector arithmetic, the passage test and the result caches on small
 * graphs whose distances can be worked out by hand. The search, sector, passage and key tests call
 * their functions directly. The cache tests go through the collect functions with a GuardPostState
 * and compare shared pointers, which tells a cached result from an equal one built again. Each
 * test makes its own graph and state, so their order does not matter.
 */
#include "bots/posts/posts_common.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "base/internal_error.h"
#include "bots/posts/posts_approach.h"
#include "bots/posts/posts_area.h"
#include "bots/posts/posts_testing.h"
#include "nav/graph_testing.h"

namespace brov::bots::posts {
namespace {

using nav::testing::graph_from;

TEST(PostWalkField, TheLimitItselfIsInside) {
    // Nodes at x = 0, 100, 200 and 300, linked both ways.
    const nav::NavGraph graph = testing::map_graph({"O###"}, 100.0f);
    struct Case {
        float limit;
        WalkField field;
    };
    // Node 2 lies at exactly 200, so it is kept at that limit and lost at 199.99. With limit 0 the
    // start remains, because its step is stored before any edge is tested. Node 3, at 300, is
    // outside in every case.
    const Case cases[] = {
        {200.0f, {{0, {0, 0}}, {1, {100, 0}}, {2, {200, 1}}}},
        {199.99f, {{0, {0, 0}}, {1, {100, 0}}}},
        {0.0f, {{0, {0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(walk_field(graph, 0, c.limit), c.field);
    }
}

TEST(PostWalkField, TheFirstEdgeToATargetDecidesItsFlag) {
    struct Case {
        const char* name;
        std::vector<bool> flags;  // per edge from node 0 to node 1, in list order
        bool reached;
    };
    // In the first row a usable edge to node 1 does exist, so a search that tested each edge by
    // its own flag would reach the node and fail here.
    const Case cases[] = {
        {"flagged, then plain", {true, false}, false},
        {"plain, then flagged", {false, true}, true},
        {"flagged alone", {true}, false},
        {"plain alone", {false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nav::NavGraph graph = graph_from({{0, 0, 0}, {100, 0, 0}});
        for (const bool flag : c.flags) {
            nav::NavEdge edge;
            edge.target = 1;
            edge.flag3 = flag;
            graph.edges[0].push_back(edge);
        }
        // The limit of 1000 is far above the distance of 100, so only the flags can keep node 1
        // out. The pointer leads into a temporary field and may only be compared within this
        // statement.
        EXPECT_EQ(find_walk_step(walk_field(graph, 0, 1000.0f), 1) != nullptr, c.reached);
    }
}

TEST(PostWalkField, EqualKeysExpandTheLargerNodeFirst) {
    // Nodes 1 and 2 lie 10 from the start, node 3 as far from each: the
    // node expanded first (2, although its edge comes second) names itself
    // predecessor, and an equal distance does not replace it.
    const nav::NavGraph graph =
        graph_from({{0, 0, 0}, {0, 10, 0}, {0, -10, 0}, {10, 0, 0}}, {{0, 1}, {0, 2}, {1, 3}, {2, 3}});
    const WalkField field = walk_field(graph, 0, 1000.0f);
    const WalkStep* step = find_walk_step(field, 3);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->predecessor, 2U);
    // Exact equality is sound because the search does the same f32 work: one square root and one
    // addition to 10.
    EXPECT_EQ(step->distance, 10.0f + std::sqrt(200.0f));
}

TEST(PostWalkField, TruncatedKeysExpandANodeAgain) {
    // Node 2 is first reached through node 3 at 15.79 and expanded with
    // that distance (key 15, before node 1 of the same key); node 1 then
    // brings it to 15.5, and only its second expansion gives node 4 the
    // 16.5 it ends with.
    const nav::NavGraph graph = graph_from({{0, 0, 0}, {15, 0, 0}, {15.5f, 0, 0}, {7.75f, 1.5f, 0}, {16.5f, 0, 0}},
                                           {{0, 1}, {0, 3}, {3, 2}, {1, 2}, {2, 4}});
    // Node 4 is first given about 16.79 through the longer way to node 2. If nodes were closed
    // after one expansion, it would keep that value instead of 16.5.
    const WalkField expected{
        {0, {0, 0}}, {1, {15, 0}}, {2, {15.5f, 1}}, {3, {std::sqrt(62.3125f), 0}}, {4, {16.5f, 2}},
    };
    EXPECT_EQ(walk_field(graph, 0, 100.0f), expected);
    // The second call guards the promise that the same input gives the same field, predecessors
    // included.
    EXPECT_EQ(walk_field(graph, 0, 100.0f), expected);
}

TEST(PostWalkField, AnEdgePastTheNodeListIsAnInternalError) {
    const nav::NavGraph graph = graph_from({{0, 0, 0}, {10, 0, 0}}, {{0, 5}});
    // The graph has two nodes and the edge names node 5. The checked position lookup throws before
    // the id reaches the per-node vectors.
    EXPECT_THROW(walk_field(graph, 0, 100.0f), InternalError);
}

TEST(PostSector, CompassSectors) {
    // The centre's y must stay 0: next to a large coordinate, the -0.00000001 offset in the last
    // case would be lost to rounding. The nonzero x and the differing heights show that angles are
    // taken from the centre and z is ignored.
    const math::Vec3 centre{100, 0, 30};
    struct Case {
        float dx;
        float dy;
        std::uint32_t sector;
    };
    // A point on the centre has angle 0 and so falls in sector 0. The offset (1, 2) is at 63.4
    // degrees, and 63.4 / 45 = 1.41 gives sector 1.
    const Case cases[] = {
        {0, 0, 0},  {1, 0, 0},  {1, 2, 1},   {-1, 2, 2}, {-2, 1, 3},
        {-2, -1, 4}, {-1, -2, 5}, {1, -2, 6}, {2, -1, 7}, {1, -0.001f, 7},
        // The angle just below zero, plus a full turn, rounds to the turn.
        {1, -0.00000001f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dx << ", " << c.dy);
        EXPECT_EQ(post_sector({centre[0] + c.dx, centre[1] + c.dy, 99}, centre), c.sector);
    }
}

TEST(PostSector, BestNodeKeepsTheLowerIndexOnEqualScores) {
    const nav::NavGraph graph = graph_from({{0, 0, 0}, {100, 10, 0}, {200, 20, 0}, {-10, 300, 0}, {300, 30, 0}});
    // The distances are made up and do not match the positions, which serve only to choose the
    // sector: nodes 0, 1, 2 and 4 fall in sector 0, node 3 in sector 2.
    WalkField field{{0, {0, 0}}, {1, {500, 0}}, {2, {300, 0}}, {3, {150, 0}}};
    SectorPick best = best_node_per_sector(field, graph, {0, 0, 0}, 200.0f, SectorScore{400.0f, 0.0f});
    // Nodes 1 and 2 both score 100, from |500 - 400| and |300 - 400|, and the lower index wins.
    // Node 0 is below the minimum of 200.
    EXPECT_EQ(best[0], (SectorBest{1, 100.0f}));
    for (std::size_t s = 1; s < 8; ++s) EXPECT_FALSE(best[s]) << s;  // node 3 is below the minimum

    // Appended last, index 4 keeps the field in ascending order, as the tie rule requires.
    field.emplace_back(4, WalkStep{450, 0});
    best = best_node_per_sector(field, graph, {0, 0, 0}, 200.0f, SectorScore{400.0f, 0.0f});
    EXPECT_EQ(best[0], (SectorBest{4, 50.0f}));
    // The rule is |(d − first) − second|; nodes 0 and 2 tie at 150.
    best = best_node_per_sector(field, graph, {0, 0, 0}, 0.0f, SectorScore{100.0f, 50.0f});
    // Node 0 gives |(0 - 100) - 50| = 150 and node 2 gives |(300 - 100) - 50| = 150. Node 3 gives
    // |(150 - 100) - 50| = 0, and now counts because the minimum is 0.
    EXPECT_EQ(best[0], (SectorBest{0, 150.0f}));
    EXPECT_EQ(best[2], (SectorBest{3, 0.0f}));
}

// Builds a closed ring of n nodes linked both ways. Neighbours on a circle are 2 * radius * sin(pi
// / n) apart, so this radius makes every link 48 long whatever n is.
nav::NavGraph post_loop_graph(std::uint32_t n) {
    const double radius = 24.0 / std::sin(std::numbers::pi / n);
    std::vector<math::Vec3> positions;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double a = 2.0 * std::numbers::pi * i / n;
        positions.push_back({static_cast<float>(radius * std::cos(a)), static_cast<float>(radius * std::sin(a)), 0});
        edges.emplace_back(i, (i + 1) % n);
        edges.emplace_back((i + 1) % n, i);
    }
    return graph_from(positions, edges);
}

TEST(PostChokepoint, Passages) {
    struct Case {
        const char* name;
        nav::NavGraph graph;
        math::Vec3 point;
        bool chokepoint;
    };
    // The point is node 0, so its links are the ones crossing the box and its two neighbours are
    // the outside nodes. The way round from node 1 is 12 links to node 13 in the loop of 14, and
    // 13 links to node 14 in the loop of 15, one past the limit.
    const nav::NavGraph loop14 = post_loop_graph(14);
    const nav::NavGraph loop15 = post_loop_graph(15);
    const Case cases[] = {
        {"one node wide corridor", testing::corridor_graph(4, 48.0f), {0, 0, 0}, true},
        {"open ground crossed on all sides", nav::testing::lattice_graph(9, 9), {192, 192, 0}, false},
        {"a box no edge crosses", nav::testing::lattice_graph(5, 5, 100.0f), {150, 150, 0}, false},
        {"no node near", nav::testing::lattice_graph(3, 3), {1000, 1000, 0}, false},
        // The two ends of the loop meet after 12 expansion steps, or 13.
        {"loop of 14", loop14, loop14.positions[0], false},
        {"loop of 15", loop15, loop15.positions[0], true},
        // Well above the corridor, every edge misses the box in height.
        {"above the corridor", testing::corridor_graph(4, 48.0f), {0, 0, 80}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_chokepoint(c.graph, c.point), c.chokepoint);
    }
}

TEST(PostCacheKey, BitForBitAndOnlyTheKeyedFields) {
    const Box box{{1, 2, 3}, {4, 5, 6}, {2, 3, 4}};
    Box moved = box;
    moved.centre = {9, 9, 9};
    // The centre is left out of the key, so boxes that differ only there share one cache entry.
    EXPECT_EQ(post_cache_key(box, 0), post_cache_key(moved, 0));
    Box taller = box;
    taller.maxs[2] = 7;
    EXPECT_NE(post_cache_key(box, 0), post_cache_key(taller, 0));
    EXPECT_NE(post_cache_key(box, 0), post_cache_key(box, 1));

    const Cylinder cylinder{{1, 2, 3}, 100, 50, {0, 0, 0}};
    Cylinder elsewhere = cylinder;
    elsewhere.start = {7, 7, 7};
    EXPECT_EQ(post_cache_key(cylinder, 0), post_cache_key(elsewhere, 0));

    const Ring ring{{0.0f, 0, 0}, 10, 20};
    const Ring signed_zero{{-0.0f, 0, 0}, 10, 20};
    // The two rings compare equal as floats but differ in the sign bit, and so get separate
    // entries.
    EXPECT_NE(post_cache_key(ring, 0), post_cache_key(signed_zero, 0));
    // The same numbers under another kind are another key.
    EXPECT_NE(post_cache_key(Ring{{1, 2, 3}, 100, 50}, 0), post_cache_key(cylinder, 0));
}

// Each x gives another centre and therefore another key; radius and height stay the same.
Cylinder post_cache_area(float x) { return Cylinder{{x, 0, 0}, 150, 100, {x, 0, 0}}; }

TEST(GuardPostCache, TheSixtyFifthAreaEvictsTheOldest) {
    const nav::NavGraph graph = nav::testing::lattice_graph(5, 5, 100.0f);
    const testing::LineRecorder clear;
    GuardPostState state;
    const std::shared_ptr<const AreaPosts> first = collect_area_posts(state, 1, graph, clear, post_cache_area(0));
    // A deep copy, so the contents can still be compared after the cache has dropped its own
    // share.
    const AreaPosts first_copy = *first;
    ASSERT_FALSE(first_copy.posts.empty());
    // Together with area 0 these make 65 distinct keys, so the last insertion pushes out area 0
    // and leaves area 1 as the oldest.
    for (int i = 1; i <= 64; ++i) {
        collect_area_posts(state, 1, graph, clear, post_cache_area(static_cast<float>(i)));
    }
    ASSERT_EQ(state.area_cache.size(), POST_CACHE_LIMIT);
    EXPECT_EQ(state.area_cache.front().first, post_cache_key(post_cache_area(1), 0));
    EXPECT_EQ(state.area_cache.back().first, post_cache_key(post_cache_area(64), 0));
    // The evicted result is still whole in the caller's hands.
    EXPECT_EQ(first->posts, first_copy.posts);
    EXPECT_EQ(first->approach_points, first_copy.approach_points);

    // Still cached: the same share, no new work.
    const std::size_t calls = clear.calls.size();
    EXPECT_EQ(collect_area_posts(state, 1, graph, clear, post_cache_area(1)), state.area_cache.front().second);
    EXPECT_EQ(clear.calls.size(), calls);
    // Evicted: built again.
    const auto again = collect_area_posts(state, 1, graph, clear, post_cache_area(0));
    // `first` keeps the old object alive, so its address cannot be reused and differing pointers
    // prove a new build.
    EXPECT_NE(again, first);
    EXPECT_EQ(again->posts, first_copy.posts);
    // Eviction follows insertion, not use: area 1 was asked for just above, yet it is the one
    // dropped to make room.
    EXPECT_EQ(state.area_cache.back().second, again);
}

TEST(GuardPostCache, AnotherGraphEmptiesEverything) {
    const nav::NavGraph graph = nav::testing::lattice_graph(5, 5, 100.0f);
    const testing::LineRecorder clear;
    GuardPostState state;
    const auto area = collect_area_posts(state, 1, graph, clear, post_cache_area(0));
    collect_post_candidates(state, 1, graph, clear, post_cache_area(0), STANDARD_APPROACH);
    // The memory key and contents are arbitrary; the entry is there only to show whether a reset
    // clears it.
    state.memory[7] = GuardPostMemory{};
    ASSERT_EQ(state.approach_cache.size(), 1U);

    // The same identity again changes nothing.
    reset_post_cache(state, 1);
    EXPECT_EQ(state.memory.size(), 1U);
    EXPECT_EQ(collect_area_posts(state, 1, graph, clear, post_cache_area(0)), area);

    const auto rebuilt = collect_area_posts(state, 2, graph, clear, post_cache_area(0));
    EXPECT_EQ(state.graph_identity, std::optional<std::uint64_t>{2});
    EXPECT_NE(rebuilt, area);
    EXPECT_EQ(state.area_cache.size(), 1U);
    // Only the area was asked for under identity 2, so the approach cache and the memory are empty
    // because the reset covers them as well.
    EXPECT_TRUE(state.approach_cache.empty());
    EXPECT_TRUE(state.memory.empty());
}

TEST(GuardPostCache, EmptyResultsAreCached) {
    // No node lies in the cells around the area.
    const nav::NavGraph graph = nav::testing::lattice_graph(3, 3, 100.0f);
    const testing::LineRecorder clear;
    GuardPostState state;
    const Cylinder far{{5000, 5000, 0}, 150, 100, {5000, 5000, 0}};
    const auto area = collect_area_posts(state, 1, graph, clear, far);
    EXPECT_TRUE(area->posts.empty() && area->approach_points.empty() && area->approach_eyes.empty());
    // Pointer equality shows that an empty list counts as a hit rather than as a missing entry to
    // be built again.
    EXPECT_EQ(collect_area_posts(state, 1, graph, clear, far), area);
    const auto approach = collect_post_candidates(state, 1, graph, clear, far, TIGHT_APPROACH);
    EXPECT_TRUE(approach->empty());
    EXPECT_EQ(collect_post_candidates(state, 1, graph, clear, far, TIGHT_APPROACH), approach);
    // Two calls of each kind left one entry apiece, so the repeats stored nothing.
    EXPECT_EQ(state.area_cache.size(), 1U);
    EXPECT_EQ(state.approach_cache.size(), 1U);
}

}  // namespace
}  // namespace brov::bots::posts
