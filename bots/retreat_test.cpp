/*
 * Runs the retreat and flee searches on small hand-built graphs and rooms whose distances can be
 * worked out on paper. The plan_retreat cases vary candidates, previous point and graph, and the
 * walking_distances test covers the limit and damaging drops. The flee_search tests put a pillar
 * between the threat and a node, so that whether a node is hidden depends only on where it stands.
 * Many cases sit exactly on a limit to fix whether the limit itself counts.
 */
#include "bots/retreat.h"

#include <limits>

#include <gtest/gtest.h>

#include "nav/graph_testing.h"
#include "world/collision/scene_testing.h"

namespace brov::bots {
namespace {

tools::RoomBrush flee_box(const math::Vec3& mins, const math::Vec3& maxs) {
    tools::RoomBrush brush;
    brush.mins = mins;
    brush.maxs = maxs;
    return brush;
}

using nav::testing::finished_graph_from;
using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// An edge pair leads one way only, from first to second, so a path that can be walked back needs
// both.
Edges both_ways(const Edges& edges) {
    Edges out;
    for (const auto& [a, b] : edges) {
        out.emplace_back(a, b);
        out.emplace_back(b, a);
    }
    return out;
}

TEST(PlanRetreat, OnlyBelowSeventyPercent) {
    const std::vector<math::Vec3> candidates{{100, 0, 0}};
    EXPECT_FALSE(plan_retreat(70, 100, {0, 0, 0}, candidates, std::nullopt, nullptr));
    EXPECT_EQ(plan_retreat(69, 100, {0, 0, 0}, candidates, std::nullopt, nullptr), (math::Vec3{100, 0, 0}));
    // Health 0 is far below the threshold, so the empty candidate list alone causes the refusal.
    EXPECT_FALSE(plan_retreat(0, 100, {0, 0, 0}, {}, std::nullopt, nullptr)) << "no candidate";
}

TEST(PlanRetreat, WhichCandidateIsChosen) {
    // 0 the bot's node; 2 a candidate 1300 along a detour, 3 one 300 away.
    const std::vector<math::Vec3> nodes{{0, 0, 0}, {0, 1300, 0}, {100, 0, 0}, {300, 0, 0}};
    // Node 3 is 300 away, but node 2 lies behind node 1: 1300 + 1304 = 2604, over the 2400 limit.
    // The straight-line nearest candidate is thus the unreached one.
    const nav::NavGraph direct = finished_graph_from(nodes, both_ways({{0, 1}, {1, 2}, {0, 3}}));
    // Here node 3 also hangs behind node 1, at 1300 + 1334 = 2634, so neither candidate is reached
    // and straight distance decides.
    const nav::NavGraph detour = finished_graph_from(nodes, both_ways({{0, 1}, {1, 2}, {1, 3}}));
    struct Case {
        const char* name;
        std::vector<math::Vec3> candidates;
        std::optional<math::Vec3> previous;
        const nav::NavGraph* graph;
        std::optional<math::Vec3> chosen;
    };
    // The expected point is placed so that a simpler rule would miss it. The kept previous point
    // is the farther of the two candidates, and in the last case the nearest candidate comes
    // second in the list.
    const Case cases[] = {
        {"the previous point while still a candidate", {{100, 0, 0}, {300, 0, 0}}, math::Vec3{300, 0, 0}, nullptr,
         math::Vec3{300, 0, 0}},
        {"a previous point no longer a candidate is dropped", {{100, 0, 0}, {200, 0, 0}}, math::Vec3{300, 0, 0},
         nullptr, math::Vec3{100, 0, 0}},
        {"a previous point 2400 away is dropped", {{100, 0, 0}, {2400, 0, 0}}, math::Vec3{2400, 0, 0}, nullptr,
         math::Vec3{100, 0, 0}},
        {"1200 across is never chosen", {{1200, 0, 0}}, std::nullopt, nullptr, std::nullopt},
        {"200 higher is never chosen", {{10, 0, 200}, {500, 0, 0}}, std::nullopt, nullptr, math::Vec3{500, 0, 0}},
        {"walking distance beats straight distance", {{100, 0, 0}, {300, 0, 0}}, std::nullopt, &direct,
         math::Vec3{300, 0, 0}},
        {"none walkable within 2400: the straight nearest", {{300, 0, 0}, {100, 0, 0}}, std::nullopt, &detour,
         math::Vec3{100, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plan_retreat(10, 100, {0, 0, 0}, c.candidates, c.previous, c.graph), c.chosen);
    }
}

TEST(WalkingDistances, ADamagingDropIsNotWalkedAndTheLimitHolds) {
    nav::NavGraph graph = nav::testing::graph_from({{0, 0, 0}, {10, 0, 0}, {30, 0, 0}}, {{0, 1}, {1, 2}});
    std::vector<float> dist = walking_distances(graph, 0, 2400.0f);
    // 10 + 20 along the chain, exact in floating point.
    EXPECT_EQ(dist[2], 30.0f);
    EXPECT_EQ(walking_distances(graph, 0, 29.0f)[2], std::numeric_limits<float>::infinity());
    // Node 1's first edge is the one to node 2. Marking it as a drop cuts the only way there, so
    // even a generous limit leaves infinity.
    graph.edges[1][0].flag3 = true;
    EXPECT_EQ(walking_distances(graph, 0, 2400.0f)[2], std::numeric_limits<float>::infinity());
}

// The room with a pillar at x −120..−104, y −40..40 in front of the threat.
world::CollisionWorld pillar_room() {
    // The pillar is 256 high, well above the sight lines, which end at 80 and 100 for a point at
    // height 40.
    return world::build_collision_world(
        tools::scene_room_with_brushes({flee_box({-120, -40, 0}, {-104, 40, 256})}).record, {});
}

constexpr math::Vec3 FLEE_THREAT{-250, 0, 40};
// In the threat's sight: the line to the bot is already at y 53 where the pillar begins, past its
// edge at 40. The bot's own node therefore cannot be the answer in the cases below.
constexpr math::Vec3 FLEE_BOT{240, 200, 40};

TEST(FleeSearch, TheNodeMustBeHiddenClearOfTheThreatAndNearerTheBot) {
    const world::CollisionWorld room = pillar_room();
    struct Case {
        const char* name;
        math::Vec3 node;
        bool taken;
    };
    const Case cases[] = {
        {"hidden, 350 from the threat, 244 from the bot", {100, 0, 40}, true},
        {"hidden but nearer the threat than the bot", {-40, 0, 40}, false},
        {"hidden but exactly 200 from the threat", {-50, 0, 40}, false},
        {"in the threat's sight", {100, 150, 40}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Node 0 is where the bot stands and node 1 is the one under test, so a result can only be
        // node 1 or nothing.
        const nav::NavGraph graph = nav::testing::graph_from({FLEE_BOT, c.node}, {{0, 1}});
        const std::optional<math::Vec3> found = flee_search(graph, room, FLEE_BOT, FLEE_THREAT, std::nullopt);
        EXPECT_EQ(found, c.taken ? std::optional(c.node) : std::nullopt);
    }
}

TEST(FleeSearch, ThePreviousPointStaysWhileItHides) {
    const world::CollisionWorld room = pillar_room();
    // With no nodes to search, an answer can only come from the previous point.
    const nav::NavGraph empty;
    EXPECT_FALSE(flee_search(empty, room, FLEE_BOT, FLEE_THREAT, std::nullopt)) << "no node";
    EXPECT_EQ(flee_search(empty, room, FLEE_BOT, FLEE_THREAT, math::Vec3{100, 0, 40}), (math::Vec3{100, 0, 40}));
    EXPECT_FALSE(flee_search(empty, room, FLEE_BOT, FLEE_THREAT, math::Vec3{100, 150, 40})) << "in sight";
}

TEST(FleeSearch, The300thExposedNodeEndsTheSearch) {
    // A pillar hides the chain's last node; the chain's others stand in the
    // threat's sight.
    const world::CollisionWorld room = world::build_collision_world(
        tools::scene_room_with_brushes({flee_box({150, -10, 0}, {170, 10, 256})}).record, {});
    const math::Vec3 threat{-200, 0, 40};
    for (const std::uint32_t exposed : {299u, 300u}) {
        SCOPED_TRACE(exposed);
        std::vector<math::Vec3> nodes;
        Edges edges;
        for (std::uint32_t i = 0; i < exposed; ++i) {
            // Half-unit steps keep the chain short: 300 nodes span 149.5, and the last hop adds
            // about 250, well inside the 1200 limit. What ends the search is the count, not the
            // distance.
            nodes.push_back({200, 100 + 0.5f * static_cast<float>(i), 40});
            // The last of these edges points at the hidden node pushed after the loop. As the
            // chain runs one way, the search meets that node only after all the exposed ones.
            edges.emplace_back(i, i + 1);
        }
        nodes.push_back({190, 0, 40});
        const nav::NavGraph graph = nav::testing::graph_from(nodes, edges);
        const std::optional<math::Vec3> found = flee_search(graph, room, {200, 100, 40}, threat, std::nullopt);
        // With 299 exposed nodes the search still gets to the hidden one; with 300 it stops one
        // node before it.
        EXPECT_EQ(found.has_value(), exposed == 299u);
    }
}

}  // namespace
}  // namespace brov::bots
