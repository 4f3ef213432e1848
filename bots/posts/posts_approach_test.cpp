#include "bots/posts/posts_approach.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/internal_error.h"
#include "bots/posts/posts_testing.h"
#include "nav/graph_testing.h"

namespace brov::bots::posts {
namespace {

// The walk distance of the node standing at `pos` in `field`.
float approach_distance_at(const nav::NavGraph& graph, const WalkField& field, const math::Vec3& pos) {
    const auto node = std::find(graph.positions.begin(), graph.positions.end(), pos);
    if (node == graph.positions.end()) return -1.0f;
    const WalkStep* step = find_walk_step(field, static_cast<std::uint32_t>(node - graph.positions.begin()));
    return step ? step->distance : -1.0f;
}

// Two rows of nodes 100 apart from x = 0 to 800, row B `offset` above row
// A, rungs between them, and a far node at x = 1900 reached from the end of
// row A: reach 1900, guard distance 760 with the standard set, one route
// (the far node and row A) whose watch for a post at walk distance 700 can
// only be the far node.
nav::NavGraph approach_ladder(float offset) {
    std::vector<math::Vec3> positions;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t i = 0; i < 9; ++i) positions.push_back({100.0f * static_cast<float>(i), 0, 0});
    for (std::uint32_t i = 0; i < 9; ++i) positions.push_back({100.0f * static_cast<float>(i), offset, 0});
    positions.push_back({1900, 0, 0});
    const auto both = [&](std::uint32_t a, std::uint32_t b) {
        edges.emplace_back(a, b);
        edges.emplace_back(b, a);
    };
    for (std::uint32_t i = 0; i < 9; ++i) {
        if (i + 1 < 9) {
            both(i, i + 1);
            both(9 + i, 10 + i);
        }
        both(i, 9 + i);
    }
    both(8, 18);
    return nav::testing::graph_from(positions, edges, 100.0f);
}

const Ring APPROACH_AT_ORIGIN{{0, 0, 0}, 0, 100};

TEST(PostApproachGuard, GuardDistanceClamps) {
    struct Case {
        const char* name;
        ApproachParams params;
        float reach;
        float guard;
    };
    const Case cases[] = {
        {"standard, reach 0", STANDARD_APPROACH, 0, 700},     {"tight, reach 0", TIGHT_APPROACH, 0, 600},
        {"standard, reach 4000", STANDARD_APPROACH, 4000, 1500}, {"tight, reach 4000", TIGHT_APPROACH, 4000, 800},
        {"standard, reach 2000", STANDARD_APPROACH, 2000, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(guard_distance(c.params, c.reach), c.guard);
    }
    EXPECT_THROW(guard_distance(ApproachParams{400, 900, 800, 0.4f}, 1000), InternalError);
}

TEST(PostApproachGuard, FloorAboveCeilingIsAnInternalError) {
    const nav::NavGraph graph = approach_ladder(48);
    const testing::LineRecorder clear;
    GuardPostState state;
    EXPECT_THROW(collect_post_candidates(state, 1, graph, clear, APPROACH_AT_ORIGIN, ApproachParams{400, 900, 800, 0.4f}),
                 InternalError);
}

TEST(PostApproachGuard, ReachZeroGivesNoPosts) {
    const nav::NavGraph graph = nav::testing::graph_from({{0, 0, 0}});
    const testing::LineRecorder clear;
    GuardPostState state;
    EXPECT_TRUE(collect_post_candidates(state, 1, graph, clear, APPROACH_AT_ORIGIN, STANDARD_APPROACH)->empty());
    EXPECT_TRUE(clear.calls.empty());
}

TEST(PostApproachGuard, ReachAtTheSearchLimit) {
    // Two rows from x = 0 to 4000: the end of the lower row lies exactly at
    // the walk limit.
    const nav::NavGraph graph =
        testing::map_graph({std::string(41, '#'), "O" + std::string(40, '#')}, 100.0f);
    const WalkField field = walk_field(graph, 0, APPROACH_WALK_LIMIT);
    float reach = 0;
    for (const auto& [node, step] : field) reach = std::max(reach, step.distance);
    ASSERT_EQ(reach, 4000.0f);
    struct Case {
        const char* name;
        ApproachParams params;
        float guard;
        std::size_t count;
    };
    // The standard set finds more candidates than one route takes.
    const Case cases[] = {{"standard", STANDARD_APPROACH, 1500, 16}, {"tight", TIGHT_APPROACH, 800, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::LineRecorder clear;
        GuardPostState state;
        const auto posts = collect_post_candidates(state, 1, graph, clear, APPROACH_AT_ORIGIN, c.params);
        ASSERT_EQ(posts->size(), c.count);
        for (const PostCandidate& post : *posts) {
            const float d = approach_distance_at(graph, field, post.pos);
            EXPECT_GE(d, c.params.min_walk);
            EXPECT_LE(d, c.guard);
            // The route starts at the node nearest G + 400 out.
            const float w = approach_distance_at(graph, field, post.watch);
            EXPECT_GE(w, d + 200.0f);
            EXPECT_LE(w, c.guard + 400.0f);
            EXPECT_EQ(post.route, 0);
        }
    }
}

TEST(PostApproachRoutes, SharedMiddlesAreDroppedAndRoutesCountUp) {
    struct Case {
        const char* name;
        bool thin_up;
        std::set<std::uint8_t> routes;
    };
    // Each wide arm falls into two sectors (0 and 7, 1 and 2, 3 and 4, 5 and
    // 6) whose routes share the arm: sectors 0, 1, 3 and 5 keep routes 0 to
    // 3. A one-node-wide arm up is all chokepoints: its route 1 stays
    // numbered and gives no post.
    const Case cases[] = {{"four wide arms", false, {0, 1, 2, 3}}, {"thin arm up", true, {0, 2, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nav::NavGraph graph = testing::plus_graph(14, 100.0f, c.thin_up);
        const testing::LineRecorder clear;
        GuardPostState state;
        const Ring area{{50, 50, 0}, 0, 100};
        const auto posts = collect_post_candidates(state, 1, graph, clear, area, STANDARD_APPROACH);
        std::set<std::uint8_t> routes;
        std::uint8_t last_route = 0;
        for (const PostCandidate& post : *posts) {
            SCOPED_TRACE(::testing::Message() << post.pos[0] << ", " << post.pos[1]);
            routes.insert(post.route);
            EXPECT_GE(post.route, last_route);  // route by route
            last_route = post.route;
            // Each route lies along its own arm: +x, +y, −x, −y.
            const float along[] = {post.pos[0], post.pos[1], -post.pos[0], -post.pos[1]};
            const float watch_along[] = {post.watch[0], post.watch[1], -post.watch[0], -post.watch[1]};
            ASSERT_LT(post.route, 4);
            EXPECT_GT(along[post.route], 200.0f);
            EXPECT_GT(watch_along[post.route], along[post.route]);
        }
        EXPECT_EQ(routes, c.routes);
    }
}

TEST(PostApproachPosts, WatchPointsLieAtLeast200Beyond) {
    const nav::NavGraph graph = approach_ladder(48);
    const testing::LineRecorder clear;
    GuardPostState state;
    const auto posts = collect_post_candidates(state, 1, graph, clear, APPROACH_AT_ORIGIN, STANDARD_APPROACH);
    // Row A is the route (m = 0, first in line); every rung end of row B
    // lies within 96 of an accepted post.
    const math::Vec3 far{1900, 0, 0};
    const math::Vec3 end_of_row{800, 0, 0};
    const PostList expected{
        {{400, 0, 0}, 0.4f, end_of_row, 0, false},
        {{500, 0, 0}, 0.4f, end_of_row, 0, false},
        {{600, 0, 0}, 0.4f, end_of_row, 0, false},
        // 800 lies nearer 1100 than 1900 does, but below 700 + 200.
        {{700, 0, 0}, 0.4f, far, 0, false},
    };
    EXPECT_EQ(*posts, expected);
}

TEST(PostApproachPosts, ScoresAndTheSpacingOfAcceptedPosts) {
    // Sight lines out from a post's head along row A to its watch point;
    // sight lines back from the watch to a row B post.
    const auto row_a_out = [](const math::Vec3& from, const math::Vec3& to) {
        return from[1] == 0 && from[0] < to[0];
    };
    const auto to_row_b = [](const math::Vec3& from, const math::Vec3& to) { return from[0] > to[0] && to[1] > 0; };
    struct Case {
        const char* name;
        float offset;
        bool row_a_blocked;
        bool row_b_covered;
        bool row_b_posts;
        float score;
    };
    const Case cases[] = {
        // An exposed row A post keeps the better row B node 48 away out.
        {"row A accepted first", 48, false, true, false, 0.4f},
        {"m = 48, exposed", 48, true, false, true, 0.4f},
        {"m = 49, exposed", 49, true, false, true, 0.15f + 0.4f},
        {"m = 48, covered", 48, true, true, true, 1.0f},
        {"m = 49, covered", 49, true, true, true, 0.15f + 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nav::NavGraph graph = approach_ladder(c.offset);
        const testing::LineRecorder lines{[&](const math::Vec3& from, const math::Vec3& to) {
            return (c.row_a_blocked && row_a_out(from, to)) || (c.row_b_covered && to_row_b(from, to));
        }};
        GuardPostState state;
        const auto posts = collect_post_candidates(state, 1, graph, lines, APPROACH_AT_ORIGIN, STANDARD_APPROACH);
        ASSERT_EQ(posts->size(), 4U);
        for (std::size_t i = 0; i < posts->size(); ++i) {
            const PostCandidate& post = (*posts)[i];
            EXPECT_EQ(post.pos, (math::Vec3{400.0f + 100.0f * static_cast<float>(i), c.row_b_posts ? c.offset : 0, 0}));
            EXPECT_EQ(post.score, c.score);
            EXPECT_EQ(post.covered, c.row_b_posts && c.row_b_covered);
        }
    }
}

TEST(PostApproachPosts, EachParameterSetHasItsOwnCacheEntry) {
    const nav::NavGraph graph = approach_ladder(48);
    const testing::LineRecorder clear;
    GuardPostState state;
    const auto standard = collect_post_candidates(state, 1, graph, clear, APPROACH_AT_ORIGIN, STANDARD_APPROACH);
    const auto tight = collect_post_candidates(state, 1, graph, clear, APPROACH_AT_ORIGIN, TIGHT_APPROACH);
    ASSERT_EQ(state.approach_cache.size(), 2U);
    EXPECT_NE(standard, tight);
    EXPECT_EQ(state.approach_cache[0].first, post_cache_key(APPROACH_AT_ORIGIN, 0));
    EXPECT_EQ(state.approach_cache[1].first, post_cache_key(APPROACH_AT_ORIGIN, approach_parameter_tag(TIGHT_APPROACH)));
    EXPECT_EQ(approach_parameter_tag(TIGHT_APPROACH), std::bit_cast<std::uint32_t>(800.0f));
    EXPECT_EQ(collect_post_candidates(state, 1, graph, clear, APPROACH_AT_ORIGIN, STANDARD_APPROACH), standard);
    EXPECT_EQ(collect_post_candidates(state, 1, graph, clear, APPROACH_AT_ORIGIN, TIGHT_APPROACH), tight);
    EXPECT_TRUE(state.area_cache.empty());
}

}  // namespace
}  // namespace brov::bots::posts
