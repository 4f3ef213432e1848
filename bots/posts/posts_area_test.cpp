/*
 * Checks area membership at its edges and the posts built from small lattice graphs. Each build
 * test makes a graph, a line recorder standing in for sight traces and a post state, then inspects
 * the collected lists. The recorder can block chosen lines, and its log of calls shows which lines
 * were asked for. States are not shared between runs because results are cached per area.
 */
#include "bots/posts/posts_area.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bots/posts/posts_testing.h"
#include "nav/graph_testing.h"

namespace brov::bots::posts {
namespace {

bool area_has_post(const AreaPosts& posts, const math::Vec3& pos) {
    return std::any_of(posts.posts.begin(), posts.posts.end(), [&](const PostCandidate& p) { return p.pos == pos; });
}

TEST(PostAreaShape, WhichNodesBelong) {
    const Box box{{0, 0, 0}, {200, 200, 100}, {100, 100, 50}};
    const Ring ring{{0, 0, 10}, 100, 200};
    // The last point lies far off, so the cylinder cases would fail if membership were measured
    // from it instead of from the centre.
    const Cylinder cylinder{{0, 0, 10}, 100, 50, {500, 500, 500}};
    struct Case {
        const char* name;
        PostArea area;
        math::Vec3 pos;
        bool inside;
    };
    const Case cases[] = {
        {"box, 7 inside low x", box, {7, 100, 0}, false},
        {"box, 8 inside low x", box, {8, 100, 0}, true},
        {"box, 7 inside high x", box, {193, 100, 0}, false},
        {"box, 8 inside high x", box, {192, 100, 0}, true},
        {"box, 7 inside low y", box, {100, 7, 0}, false},
        {"box, 8 inside high y", box, {100, 192, 0}, true},
        {"box, at the top", box, {100, 100, 100}, true},
        {"box, above the top", box, {100, 100, 100.5f}, false},
        {"box, 70 below the bottom", box, {100, 100, -70}, true},
        {"box, 71 below the bottom", box, {100, 100, -71}, false},
        {"ring, at the inner edge", ring, {100, 0, 10}, true},
        {"ring, inside the inner edge", ring, {99, 0, 10}, false},
        {"ring, at the outer edge", ring, {0, 200, 10}, true},
        {"ring, 160 above", ring, {150, 0, 170}, false},
        {"ring, 159 above", ring, {150, 0, 169}, true},
        {"cylinder, at the radius", cylinder, {100, 0, 10}, false},
        {"cylinder, inside", cylinder, {99, 0, 59}, true},
        {"cylinder, at its half height", cylinder, {0, 0, 60}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(in_post_area(c.area, c.pos), c.inside);
    }
    EXPECT_EQ(area_radius(box), 0.5f * std::sqrt(80000.0f));
    EXPECT_EQ(area_radius(ring), 200.0f);
    EXPECT_EQ(area_radius(cylinder), 100.0f);
}

TEST(PostAreaPosts, WithoutApproachPointsEveryPostScoresZero) {
    // No node lies R + 200 = 350 away on foot.
    const nav::NavGraph graph = nav::testing::lattice_graph(5, 5);
    const testing::LineRecorder clear;
    GuardPostState state;
    const Cylinder area{{96, 96, 0}, 150, 100, {96, 96, 0}};
    const auto posts = collect_area_posts(state, 1, graph, clear, area);
    EXPECT_TRUE(posts->approach_points.empty());
    EXPECT_TRUE(posts->approach_eyes.empty());
    ASSERT_FALSE(posts->posts.empty());
    // No eyes means 0 blind over a divisor of 1, and the covered flag needs at least one eye.
    for (const PostCandidate& post : posts->posts) {
        EXPECT_EQ(post.score, 0.0f);
        EXPECT_FALSE(post.covered);
        EXPECT_EQ(post.watch, area.centre);
        EXPECT_EQ(post.route, NO_ROUTE);
    }
    // A cylinder has no centre line to check, and without eyes there is nothing else to trace.
    EXPECT_TRUE(clear.calls.empty());
}

TEST(PostAreaPosts, TheShareOfBlindEyes) {
    const nav::NavGraph graph = nav::testing::lattice_graph(13, 13, 100.0f);
    // Radius 120 takes in the neighbours at 100 but not the diagonals at about 141, which leaves
    // five nodes.
    const Cylinder area{{600, 600, 0}, 120, 100, {600, 600, 0}};
    std::vector<math::Vec3> eyes;
    {
        const testing::LineRecorder clear;
        GuardPostState state;
        const auto posts = collect_area_posts(state, 1, graph, clear, area);
        ASSERT_EQ(posts->approach_points.size(), 8U);
        // Eight filled sectors put point i in sector i; an empty sector would shift the later
        // ones.
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(posts->approach_eyes[i], raised(posts->approach_points[i], 60.0f));
            EXPECT_EQ(post_sector(posts->approach_points[i], area.centre), i);
        }
        eyes = posts->approach_eyes;
    }
    struct Case {
        std::size_t blind;
        float score;
        bool covered;
    };
    // The covered flag turns on at exactly half: 2 × 3 = 6 is short of 8, 2 × 4 reaches it.
    const Case cases[] = {{0, 0.0f, false}, {3, 0.375f, false}, {4, 0.5f, true}, {8, 1.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blind);
        // Blocks by starting point alone, so a chosen eye loses both the high and the low line to
        // each post.
        const testing::LineRecorder lines{[&](const math::Vec3& from, const math::Vec3&) {
            return std::find(eyes.begin(), eyes.begin() + static_cast<std::ptrdiff_t>(c.blind), from) !=
                   eyes.begin() + static_cast<std::ptrdiff_t>(c.blind);
        }};
        // A new state per case; a shared one could return the posts scored under an earlier case's
        // lines.
        GuardPostState state;
        const auto posts = collect_area_posts(state, 1, graph, lines, area);
        // The centre node and its four neighbours.
        ASSERT_EQ(posts->posts.size(), 5U);
        for (const PostCandidate& post : posts->posts) {
            EXPECT_EQ(post.score, c.score);
            EXPECT_EQ(post.covered, c.covered);
        }
    }
}

TEST(PostAreaPosts, ARingPostBlindToTheCentreStillSpacesOthers) {
    // Node 81 stands 35 from node N = (600, 400), ring nodes both, and is
    // reached after it.
    nav::NavGraph graph = nav::testing::lattice_graph(9, 9, 100.0f);
    const math::Vec3 n{600, 400, 0};
    const math::Vec3 x{600, 435, 0};
    // The lattice holds nodes 0 to 80, so this one becomes 81. Positions and edges are indexed by
    // node and must grow together, and the cell entry files the node under its place in the grid.
    graph.positions.push_back(x);
    graph.edges.emplace_back();
    graph.cells[nav::cell_of_point(graph, x)].push_back(81);
    // Numbers run row by row: row 4, column 6 is node 42 at (600, 400).
    const std::uint32_t n_id = 4 * 9 + 6;
    const std::uint32_t above_id = 5 * 9 + 6;
    for (const std::uint32_t other : {n_id, above_id}) {
        nav::NavEdge there;
        there.target = other;
        graph.edges[81].push_back(there);
        nav::NavEdge back;
        back.target = 81;
        graph.edges[other].push_back(back);
    }
    // N lies 200 from the centre and node 81 about 203, both inside the 150 to 250 band.
    const Ring area{{400, 400, 0}, 150, 250};
    const math::Vec3 centre_head{400, 400, 40};
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        const testing::LineRecorder lines{[&](const math::Vec3& from, const math::Vec3& to) {
            return blocked && from == raised(n, 40.0f) && to == centre_head;
        }};
        GuardPostState state;
        const auto posts = collect_area_posts(state, 1, graph, lines, area);
        EXPECT_EQ(area_has_post(*posts, n), !blocked);
        EXPECT_FALSE(area_has_post(*posts, x));
        const auto& calls = lines.calls;
        // The centre line is traced for N in both runs but not for node 81, which spacing removed
        // before any tracing.
        EXPECT_NE(std::find(calls.begin(), calls.end(), std::pair{raised(n, 40.0f), centre_head}), calls.end());
        EXPECT_EQ(std::find(calls.begin(), calls.end(), std::pair{raised(x, 40.0f), centre_head}), calls.end());
        EXPECT_FALSE(posts->posts.empty());
    }
}

TEST(PostAreaPosts, BoxNodesKeepEightOffTheSides) {
    // Row y = 0 stands 7 inside the box, column x = 200 too; column x = 0
    // and row y = 200 stand 8 inside.
    const nav::NavGraph graph = nav::testing::lattice_graph(5, 5, 50.0f);
    const Box area{{-8, -7, -50}, {207, 208, 100}, {100, 100, 0}};
    const testing::LineRecorder clear;
    GuardPostState state;
    const auto posts = collect_area_posts(state, 1, graph, clear, area);
    std::vector<math::Vec3> expected;
    // Four columns by four rows, 16 nodes, well under the limit of 48.
    for (float y = 50; y <= 200; y += 50) {
        for (float px = 0; px <= 150; px += 50) expected.push_back({px, y, 0});
    }
    std::vector<math::Vec3> got;
    for (const PostCandidate& post : posts->posts) got.push_back(post.pos);
    // Posts come back best first, not by position, so both lists are sorted before comparing.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

TEST(PostAreaPosts, NodesBehindAWallAreLeftOut) {
    // x from -200 to 300, y from -200 (bottom) to 300; a wall at x = 100
    // open only at the top row.
    const nav::NavGraph graph = testing::walled_room_graph(50.0f);
    const Cylinder area{{0, 0, 0}, 180, 100, {0, 0, 0}};
    const testing::LineRecorder clear;
    GuardPostState state;
    const auto posts = collect_area_posts(state, 1, graph, clear, area);
    // Below the limit, a missing node was filtered out and not merely cut off by the count.
    ASSERT_LT(posts->posts.size(), AREA_POST_LIMIT);
    // 750 on foot against a limit of 2 × 50 + 1.6 × 150.
    EXPECT_FALSE(area_has_post(*posts, {150, 0, 0}));
    EXPECT_FALSE(area_has_post(*posts, {150, 50, 0}));
    EXPECT_TRUE(area_has_post(*posts, {-150, 0, 0}));
    EXPECT_TRUE(area_has_post(*posts, {50, 0, 0}));
    EXPECT_TRUE(area_has_post(*posts, {0, 0, 0}));
}

TEST(PostAreaPosts, TheFortyNinthNodeIsNeverTaken) {
    // More than 48 area nodes; the hidden one, the farthest on foot, would
    // score best.
    const nav::NavGraph graph = nav::testing::lattice_graph(15, 15, 50.0f);
    const Cylinder area{{350, 350, 0}, 300, 100, {350, 350, 0}};
    const math::Vec3 hidden{550, 550, 0};
    // At about 283 from the centre the hidden node qualifies by shape, so its absence below comes
    // from the limit.
    ASSERT_TRUE(in_post_area(area, hidden));
    // Compares x and y only, so lines to either height over the hidden node are blocked.
    const testing::LineRecorder lines{[&](const math::Vec3&, const math::Vec3& to) {
        return to[0] == hidden[0] && to[1] == hidden[1];
    }};
    GuardPostState state;
    const auto posts = collect_area_posts(state, 1, graph, lines, area);
    // Without eyes every score would be 0 and the last check would prove nothing.
    EXPECT_FALSE(posts->approach_eyes.empty());
    ASSERT_EQ(posts->posts.size(), AREA_POST_LIMIT);
    EXPECT_FALSE(area_has_post(*posts, hidden));
    for (const PostCandidate& post : posts->posts) EXPECT_EQ(post.score, 0.0f);
}

}  // namespace
}  // namespace brov::bots::posts
