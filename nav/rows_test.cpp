/*
 * Checks that a navigation graph survives being flattened into rows and rebuilt, and that the
 * readers refuse bad input. One richly filled graph is turned into rows, written as bytes and read
 * back through a NavRowReader. Edges have to be in place before flags, waypoints and via points,
 * because those attach to edges looked up by source and target. The reader tests feed short,
 * oversized or invalid lists and look at the reader's failed mark; the last test covers listing
 * files in a directory.
 */
#include "nav/rows.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "nav/graph_testing.h"
#include "nav/probe_testing.h"
#include "testing/temp_dir.h"

namespace brov::nav {
namespace {

using RowsBytes = std::vector<std::uint8_t>;

// Lowest byte first whatever the host's byte order: 258 is 0x102, so it is stored as 2, 1, 0, 0.
void rows_put(RowsBytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void rows_put(RowsBytes& out, float value) { rows_put(out, std::bit_cast<std::uint32_t>(value)); }

// A graph with every stored part filled: jump, lip, landing, drop and
// mantle edges, waypoints, via points, floorless nodes, repeated seeds,
// two ladder boxes and a movement context.
NavGraph rows_rich_graph() {
    NavGraph graph = testing::graph_from({{0, 0, 0}, {32, 0, 8}, {64, 0, 16}, {64, 32, -40}, {0, 96, 0}},
                                         {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 2}, {1, 0}, {4, 0}}, 32.0f);
    // The second index counts a node's edges in the order they were listed, not by target: node 2
    // has 2 -> 0 then 2 -> 3, so edges[2][1] is the edge to node 3.
    graph.edges[0][0].flag0 = true;
    graph.edges[0][0].flag1 = true;
    graph.edges[0][0].waypoint = std::array<float, 2>{20.5f, -1.0f};
    graph.edges[1][0].flag2 = true;
    graph.edges[2][1].flag3 = true;
    graph.edges[3][0].flag4 = true;
    graph.edges[3][0].via_point = math::Vec3{60, 30, -10};
    graph.edges[4][0].waypoint = std::array<float, 2>{1, 90};
    graph.edges[4][0].flag0 = true;
    graph.floorless_nodes = {3, 4};
    // Node 2 comes twice and out of order, so a rebuild that sorted or merged seeds would fail the
    // comparison.
    graph.seed_nodes = {2, 0, 2};
    graph.ladder_boxes = {{{-8, -8, 0}, {8, 40, 200}}, {{100, 0, 0}, {104, 20, 64}}};
    graph.fall_heights = {128.0f, 300.0f};
    graph.move_variant = 1;
    graph.move_hook = std::make_shared<testing::RecordingMoveHook>();
    finish_nav_graph(graph);
    return graph;
}

TEST(NavRows, EdgeRowsComeInNodeThenEdgeOrder) {
    const NavGraph bare = testing::graph_from({{0, 0, 0}, {48, 0, 0}});
    const std::vector<EdgeRow> none = edge_rows(bare);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(waypoint_rows(none).empty());
    EXPECT_TRUE(via_point_rows(none).empty());
    for (const EdgeFlag flag : ALL_EDGE_FLAGS) EXPECT_TRUE(flagged_edge_pairs(bare, flag).empty());

    const NavGraph graph = rows_rich_graph();
    std::vector<EdgePair> order;
    for (const EdgeRow& row : edge_rows(graph)) order.emplace_back(row.source, row.edge.target);
    EXPECT_EQ(order, (std::vector<EdgePair>{{0, 1}, {1, 2}, {1, 0}, {2, 0}, {2, 3}, {3, 2}, {4, 0}}));
    EXPECT_EQ(flagged_edge_pairs(graph, EdgeFlag::Flag0), (std::vector<EdgePair>{{0, 1}, {4, 0}}));
    EXPECT_EQ(flagged_edge_pairs(graph, EdgeFlag::Flag3), (std::vector<EdgePair>{{2, 3}}));
    EXPECT_EQ(waypoint_rows(edge_rows(graph)),
              (std::vector<WaypointRow>{{0, 1, {20.5f, -1.0f}}, {4, 0, {1, 90}}}));
    EXPECT_EQ(via_point_rows(edge_rows(graph)), (std::vector<ViaPointRow>{{3, 2, {60, 30, -10}}}));
}

TEST(NavRows, RowsToBytesAndBackGiveTheSameGraph) {
    const NavGraph original = rows_rich_graph();
    // Written as the cache file lays its lists out: positions, per node a
    // count and its targets, then the flag pairs and the seeds.
    RowsBytes bytes;
    for (const math::Vec3& p : original.positions) {
        for (const float v : p) rows_put(bytes, v);
    }
    // Appending keeps each node's edge order. A node without edges would get an empty list from
    // operator[] below, and so a count of 0.
    std::map<std::uint32_t, std::vector<std::uint32_t>> targets;
    const std::vector<EdgeRow> rows = edge_rows(original);
    for (const EdgeRow& row : rows) targets[row.source].push_back(row.edge.target);
    for (std::uint32_t node = 0; node < original.positions.size(); ++node) {
        rows_put(bytes, static_cast<std::uint32_t>(targets[node].size()));
        for (const std::uint32_t t : targets[node]) rows_put(bytes, t);
    }
    // Each flag writes a count even when it has no pairs. The bytes do not say which flag a list
    // belongs to, so reading has to loop over ALL_EDGE_FLAGS in the same order.
    for (const EdgeFlag flag : ALL_EDGE_FLAGS) {
        const std::vector<EdgePair> pairs = flagged_edge_pairs(original, flag);
        rows_put(bytes, static_cast<std::uint32_t>(pairs.size()));
        for (const auto& [a, b] : pairs) {
            rows_put(bytes, a);
            rows_put(bytes, b);
        }
    }
    // Seeds go out without a count; the read below takes their number from the original graph.
    for (const std::uint32_t seed : original.seed_nodes) rows_put(bytes, seed);

    NavRowReader reader(bytes);
    NavGraph back;
    back.spacing = original.spacing;
    const auto count = static_cast<std::uint32_t>(original.positions.size());
    back.positions = read_points(reader, count);
    for (std::uint32_t node = 0; node < count; ++node) back.edges.push_back(read_node_edges(reader, count));
    for (const EdgeFlag flag : ALL_EDGE_FLAGS) {
        // Reads the pair count at the cursor without moving it; the skip then steps over those 4
        // bytes so that the pairs come next.
        const std::uint32_t pairs = ByteCursor::load_u32(bytes.data() + reader.cursor.position());
        ASSERT_TRUE(reader.cursor.skip(4).has_value());
        EXPECT_TRUE(set_edge_flags(back, flag, read_u32_pairs(reader, pairs)));
    }
    back.seed_nodes = read_u32_list(reader, static_cast<std::uint32_t>(original.seed_nodes.size()));
    ASSERT_FALSE(reader.failed);
    EXPECT_EQ(reader.bytes_left(), 0U);
    EXPECT_TRUE(set_waypoints(back, waypoint_rows(rows)));
    EXPECT_TRUE(set_via_points(back, via_point_rows(rows)));
    for (const CellRow& row : cell_rows(original)) back.cells[row.cell] = row.nodes;
    back.floorless_nodes = original.floorless_nodes;
    back.ladder_boxes = original.ladder_boxes;
    back.fall_heights = original.fall_heights;
    back.move_variant = original.move_variant;
    back.move_hook = original.move_hook;
    finish_nav_graph(back);
    EXPECT_EQ(back, original);

    // A row naming an edge the graph lacks is refused.
    EXPECT_FALSE(set_edge_flags(back, EdgeFlag::Flag2, std::vector<EdgePair>{{4, 1}}));
    EXPECT_FALSE(set_waypoints(back, std::vector<WaypointRow>{{9, 0, {0, 0}}}));
}

TEST(NavRowReaders, ShortBadAndOversizedListsFailTheReader) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> values;
        std::size_t cut;  // bytes dropped from the end
        std::uint32_t count;
        bool fails;
    };
    // A point takes 12 bytes, so two need all 24 of the six floats; cutting 2 leaves 22 and tears
    // the last float. One NaN or infinite coordinate fails the list, while a count of 0 with no
    // bytes is a valid empty list.
    for (const Case& c : {Case{{1, 2, 3, 4, 5, 6}, 0, 2, false}, Case{{1, 2, 3, 4, 5, 6}, 2, 2, true},
                          Case{{1, 2, 3, 4, nan, 6}, 0, 2, true}, Case{{1, -inf, 3}, 0, 1, true},
                          Case{{1, 2}, 0, 0xFFFFFFFFU, true}, Case{{}, 0, 0, false}}) {
        SCOPED_TRACE(c.count);
        RowsBytes bytes;
        for (const float v : c.values) rows_put(bytes, v);
        bytes.resize(bytes.size() - c.cut);
        NavRowReader reader(bytes);
        const std::vector<math::Vec3> points = read_points(reader, c.count);
        EXPECT_EQ(reader.failed, c.fails);
        if (!c.fails) {
            EXPECT_EQ(points.size(), c.count);
        }
        // A count past the bytes left is refused before room is reserved.
        if (c.count == 0xFFFFFFFFU) {
            EXPECT_EQ(points.capacity(), 0U);
        }
    }
    // Eight bytes hold two values or one pair. The smaller count asks for three values (12 bytes),
    // then for two pairs (16 bytes), so both fall short. Each list gets its own reader because the
    // first one has failed by then.
    for (const std::uint32_t count : {0xFFFFFFFFU, 3U}) {
        const RowsBytes eight(8, 0);
        NavRowReader list(eight);
        EXPECT_TRUE(read_u32_list(list, count).empty());
        EXPECT_TRUE(list.failed);
        NavRowReader pairs(eight);
        EXPECT_TRUE(read_u32_pairs(pairs, count - 1).empty());
        EXPECT_TRUE(pairs.failed);
    }
}

TEST(NavRowReaders, ANodesTargetsMustBeDistinctNodes) {
    struct Case {
        std::vector<std::uint32_t> targets;
        bool fails;
    };
    // With 3 nodes the valid targets are 0 to 2, in any order but without repeats: {1, 2, 1} fails
    // for the second 1, {0, 3} for a target one past the end.
    for (const Case& c : {Case{{2, 0, 1}, false}, Case{{}, false}, Case{{1, 2, 1}, true}, Case{{0, 3}, true},
                          Case{{0xFFFFFFFFU}, true}}) {
        RowsBytes bytes;
        rows_put(bytes, static_cast<std::uint32_t>(c.targets.size()));
        for (const std::uint32_t t : c.targets) rows_put(bytes, t);
        NavRowReader reader(bytes);
        const std::vector<NavEdge> edges = read_node_edges(reader, 3);
        EXPECT_EQ(reader.failed, c.fails);
        if (!c.fails) {
            EXPECT_EQ(edges, edges_from_targets(c.targets));
        }
    }
    // Differs from the empty target list above, which still has a 4-byte count of 0; here the
    // count itself cannot be read.
    NavRowReader empty(RowsBytes{});
    EXPECT_TRUE(read_node_edges(empty, 3).empty());
    EXPECT_TRUE(empty.failed);
}

TEST(NavListFiles, ListsExactlyTheNavFilesItCanRead) {
    const brov::testing::TempDir dir;
    // Only the first name qualifies: the extension match is case-sensitive and looks at the end of
    // the name.
    for (const char* name : {"a.nav", "b.NAV", "c.nav.tmp", "d.navx"}) dir.file(name);
    dir.dir("sub.nav.d");
    // Has the right extension but points at nothing, so the name alone is not enough to be listed.
    std::filesystem::create_symlink(dir / "missing", dir / "e.nav");
    const std::vector<NavFileEntry> listed = list_nav_files(dir.path());
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0].path, dir / "a.nav");
    EXPECT_EQ(listed[0].modified, std::filesystem::last_write_time(dir / "a.nav"));
    EXPECT_TRUE(list_nav_files(dir / "nowhere").empty());
    EXPECT_TRUE(list_nav_files(dir / "a.nav").empty());
}

}  // namespace
}  // namespace brov::nav
