/*
 * Checks the map world's queries on small maps whose answers can be worked out by hand. Each test
 * fills a map record, or takes a prepared scene, turns it into a world through one helper, and
 * then asks about areas, clusters, points or boxes. The tests of doors, sight and distance change
 * one condition at a time, so a wrong answer points to one rule. Two tests compare a pair of
 * functions that must agree, over seeded random input. Nothing is shared between tests: each
 * builds its own worlds.
 */
#include "world/mapworld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tools/fixtures/bsp59.h"

namespace brov::world {
namespace {

// The ASSERT macros work only in functions returning void, so a build error is reported with
// ADD_FAILURE, which marks the running test as failed and prints the error text.
MapWorld build(const BspFileV59& map) {
    auto w = build_map_world(map);
    if (!w) ADD_FAILURE() << w.error().joined();
    return std::move(w).value();
}

// Leaf a gets cluster a and area a, so the highest area is count - 1 and the world ends up with
// `count` areas. There are no nodes or planes, which is enough for tests that never walk the tree.
BspFileV59 leafs_with_areas(std::int32_t count) {
    BspFileV59 map;
    for (std::int32_t a = 0; a < count; ++a) map.leaf_areas.push_back({a, a, -1});
    return map;
}

TEST(MapWorld, AreasStartApartInTheirOwnGroups) {
    const MapWorld w = build(leafs_with_areas(6));
    EXPECT_EQ(w.area_count, 6u);
    // With no portal open each area is a group of its own, numbered from 1 in area order, so area
    // 3 is group 4.
    EXPECT_EQ(w.area_group(3), 4u);
    EXPECT_FALSE(areas_connected(w, 2, 3));
    EXPECT_TRUE(areas_connected(w, 3, 3));
    // Equal numbers are connected even past the six areas, while different ones out there are not.
    // A negative area is not connected even to itself, which keeps two "no area" values from
    // matching.
    EXPECT_TRUE(areas_connected(w, 7, 7));
    EXPECT_FALSE(areas_connected(w, 7, 8));
    EXPECT_FALSE(areas_connected(w, -1, -1));
    EXPECT_FALSE(areas_connected(w, 3, 7));

    EXPECT_EQ(build(BspFileV59{}).area_count, 0u);
    BspFileV59 none = leafs_with_areas(2);
    // The area count is the highest leaf area plus one, so leafs that all hold -1 give 0 areas.
    for (auto& leaf : none.leaf_areas) leaf.area = -1;
    EXPECT_EQ(build(none).area_count, 0u);
}

TEST(MapWorld, PortalsOpenAndCloseByCount) {
    MapWorld w = build(leafs_with_areas(6));
    // The open counts are now 1 for areas 3 and 4 and, after the next two lines, 2 for areas 2 and
    // 3.
    adjust_area_portal(w, 3, 4, true);
    adjust_area_portal(w, 2, 3, true);
    adjust_area_portal(w, 2, 3, true);
    // No portal joins 2 and 4 directly; the flood reaches 4 through 3.
    EXPECT_TRUE(areas_connected(w, 2, 4));
    // Two doors may join the same two areas, so closing one lowers the count from 2 to 1 and the
    // areas stay joined. The count is then read as (3, 2) to show that both halves of the table
    // changed.
    adjust_area_portal(w, 2, 3, false);
    EXPECT_TRUE(areas_connected(w, 2, 3));
    EXPECT_EQ(w.portal_count(3, 2), 1);
    adjust_area_portal(w, 2, 3, false);
    EXPECT_FALSE(areas_connected(w, 2, 3));
    EXPECT_TRUE(areas_connected(w, 3, 4));
    // One close more than there were opens: the count must stay at 0 in both directions instead of
    // falling to -1.
    adjust_area_portal(w, 2, 3, false);
    EXPECT_EQ(w.portal_count(2, 3), 0);
    EXPECT_EQ(w.portal_count(3, 2), 0);
    EXPECT_FALSE(areas_connected(w, 2, 3));
}

TEST(MapWorld, PortalsOutsideTheAreasChangeNothing) {
    MapWorld w = build(leafs_with_areas(6));
    // A group number that a flood would reset shows whether one ran.
    w.area_groups[5].store(99);
    // Area 6 is the first number past the six areas, and it is tried on either side, as is -1.
    for (const auto& [a, b] : std::vector<std::pair<int, int>>{{2, -1}, {-1, 2}, {2, 6}, {6, 2}, {-5, -5}}) {
        SCOPED_TRACE(::testing::Message() << a << ", " << b);
        adjust_area_portal(w, a, b, true);
        EXPECT_EQ(w.area_group(5), 99u);
    }
    // Six areas make a table of 6 x 6 = 36 counts, all of which must still be zero.
    for (std::uint64_t i = 0; i < 36; ++i) EXPECT_EQ(w.area_portals[i].load(), 0);
}

TEST(MapWorld, TooManyAreasIsAnError) {
    BspFileV59 map;
    // One leaf is enough, since its area number alone sets the count: 2147483646 + 1 areas. The
    // build has to refuse this before it sizes a table by the square of that number.
    map.leaf_areas = {{0, 2147483646, -1}};
    const auto w = build_map_world(map);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().message(), "map has 2147483647 areas, at most 1024 are supported");
    // Area 1023 makes exactly 1024 areas, the largest count that is accepted.
    map.leaf_areas = {{0, 1023, -1}};
    EXPECT_TRUE(build_map_world(map));
}

TEST(MapWorld, ClusterVisibility) {
    const BspFileV59 tree = tools::scene_area_tree().record;
    const MapWorld w = build(tree);
    // Cluster 1 sees 2, but 0 and 2 do not see each other. Numbers outside the scene's clusters,
    // here -1 and 3, answer visible on either side.
    const struct {
        int a, b;
        bool visible;
    } rows[] = {{0, 0, true},  {0, 1, true},  {0, 2, false}, {2, 0, false}, {1, 2, true},
                {-1, 2, true}, {2, -1, true}, {3, 0, true},  {0, 3, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.a << " -> " << row.b);
        EXPECT_EQ(cluster_visible(w, row.a, row.b), row.visible);
    }
    // Without a PVS nothing is hidden, so the pair 0 and 2, hidden above, becomes visible.
    BspFileV59 no_pvs = tree;
    no_pvs.pvs.reset();
    const MapWorld open = build(no_pvs);
    EXPECT_TRUE(cluster_visible(open, 0, 2));
    EXPECT_TRUE(cluster_visible(open, 2, 0));
}

TEST(MapWorld, PointsWalkToTheirLeafs) {
    // This map goes through the file writer and the loader, so the walk runs on nodes and planes
    // as they come back from a file.
    const auto loaded = load_bsp_v59(tools::write_bsp59(tools::scene_area_tree()));
    ASSERT_TRUE(loaded) << loaded.error().joined();
    const MapWorld w = build(*loaded);
    EXPECT_EQ(point_cluster(w, {1, 0, 0}), 0);
    // Exactly on a plane goes to the back child: x = 0 to node 1, x = -100 to leaf 2.
    EXPECT_EQ(point_cluster(w, {0, 0, 0}), 1);
    EXPECT_EQ(point_area(w, {0, 0, 0}), 1);
    EXPECT_EQ(point_cluster(w, {-100, 0, 0}), 2);
    EXPECT_EQ(point_area(w, {-500, 0, 0}), 2);
    // A NaN compares false against every plane, so it takes child 1 all the way down.
    EXPECT_EQ(point_cluster(w, {NAN, 0, 0}), 2);
    EXPECT_EQ(point_area(w, {NAN, 0, 0}), 2);


    BspFileV59 broken = *loaded;
    // Node 1 now names a plane the map does not have. A walk that gets there finds no leaf, which
    // reads as cluster -1 but area 0; the point at x = 5 turns off at node 0 and is unaffected.
    broken.nodes[1].plane = 9;
    const MapWorld bad = build(broken);
    EXPECT_EQ(point_cluster(bad, {-5, 0, 0}), -1);
    EXPECT_EQ(point_area(bad, {-5, 0, 0}), 0);
    EXPECT_EQ(point_cluster(bad, {5, 0, 0}), 0);
    broken.nodes[0].children = {0, 0};  // a loop: the step limit ends it
    EXPECT_EQ(point_cluster(build(broken), {5, 0, 0}), -1);

    // With no nodes, any point lies in leaf 0. With no leafs either, the answers are those of a
    // failed walk.
    BspFileV59 flat;
    flat.leaf_areas = {{4, 2, -1}};
    const MapWorld leaf_only = build(flat);
    EXPECT_EQ(point_cluster(leaf_only, {0, 0, 0}), 4);
    EXPECT_EQ(point_area(leaf_only, {0, 0, 0}), 2);
    const MapWorld empty = build(BspFileV59{});
    EXPECT_EQ(point_cluster(empty, {0, 0, 0}), -1);
    EXPECT_EQ(point_area(empty, {0, 0, 0}), 0);
}

// Node i splits at x = 10 i with leaf i in front; the last node's back is
// leaf 19. Leaf i has cluster i and area 0; the PVS has 24 clusters.
BspFileV59 twenty_leafs() {
    BspFileV59 map;
    for (int i = 0; i < 19; ++i) {
        map.planes.push_back({{1, 0, 0}, 10.0f * static_cast<float>(i)});
        // A child of 0 or more is a node and a negative one is a leaf, stored as -1 - leaf; the
        // last node's back child, -20, is therefore leaf 19.
        map.nodes.push_back({static_cast<std::uint32_t>(i), {-1 - i, i + 1 < 19 ? i + 1 : -20}, {}, {}});
    }
    for (int i = 0; i < 20; ++i) map.leaf_areas.push_back({i, 0, -1});
    // Each row holds 24 bits in 3 bytes. All start at zero, so no cluster sees another, or itself,
    // until `set_bit` is called.
    map.pvs = BspPvs{24, 3, std::vector<std::uint8_t>(24 * 3)};
    return map;
}

// Rows are 3 bytes apart and bits count from the lowest. From 20 to 19 is byte 20 * 3 + 19 / 8 =
// 62, bit 19 % 8 = 3.
void set_bit(MapWorld& w, int from, int to) { w.pvs->rows.at(from * 3 + to / 8) |= static_cast<std::uint8_t>(1u << (to % 8)); }

TEST(MapWorld, BoxOverManyLeafsKeepsSixteenClusters) {
    // The box spans all the planes, from x = 0 to x = 180, so the walk reaches all twenty leafs.
    const math::Vec3 mins{-1000, -1, -1};
    const math::Vec3 maxs{1000, 1, 1};
    {
        const MapWorld w = build(twenty_leafs());
        const LeafLinks links = collect_box_leafs(w, mins, maxs);
        ASSERT_EQ(links.clusters.size(), 16u);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(links.clusters[i], i);
        // Clusters 16 to 19 no longer fit in the list; only the last of them is remembered.
        EXPECT_EQ(links.last_cluster, 19);
        EXPECT_EQ(links.area1, 0);
        EXPECT_EQ(links.area2, -1);
        EXPECT_TRUE(links.touches_leafs);
    }
    // For a filled list in which no listed cluster is seen, the search goes on from the last
    // listed cluster, 15. The answer depends on where it stops: a first bit exactly at the last
    // cluster, 19, means not visible, while an earlier one such as 17, or no bit at all, means
    // visible.
    const struct {
        const char* name;
        std::vector<int> bits;  // clusters that viewer cluster 20 sees
        bool visible;
    } rows[] = {
        {"a listed cluster is seen", {3}, true},
        {"first bit from the last listed is the last cluster", {19}, false},
        {"a bit before the last cluster", {17, 19}, true},
        {"the last listed cluster itself", {15}, true},
        {"no bit at all", {}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MapWorld w = build(twenty_leafs());
        for (const int b : row.bits) set_bit(w, 20, b);
        EXPECT_EQ(entity_in_pvs(w, 20, collect_box_leafs(w, mins, maxs)), row.visible);
    }
    // A last cluster equal to the cluster count with no bit found is not visible.
    BspFileV59 past = twenty_leafs();
    past.leaf_areas[19].cluster = 24;
    const MapWorld w = build(past);
    const LeafLinks links = collect_box_leafs(w, mins, maxs);
    EXPECT_EQ(links.last_cluster, 24);
    EXPECT_FALSE(entity_in_pvs(w, 20, links));
    // Without a usable viewer cluster: visible when any cluster is listed.
    EXPECT_TRUE(entity_in_pvs(w, -1, links));
    // The clusters run from 0 to 23, so 24 is as unusable for a viewer as -1.
    EXPECT_TRUE(entity_in_pvs(w, 24, links));
    EXPECT_FALSE(entity_in_pvs(w, -1, LeafLinks{}));
}

TEST(MapWorld, ClustersInPvsAnswerAsLinksThatNeverFilled) {
    MapWorld w = build(twenty_leafs());
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 rng(239);
    for (int from = 0; from < 20; ++from) {
        for (int bit = 0; bit < 4; ++bit) set_bit(w, from, static_cast<int>(rng() % 20));
    }
    const MapWorld without_pvs = [] {
        MapWorld m = build(twenty_leafs());
        m.pvs.reset();
        return m;
    }();
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        LeafLinks links;
        // At most five clusters, and `last_cluster` left at 0: the links always look like a list
        // that never filled up, the only kind `clusters_in_pvs` answers for.
        const std::size_t count = rng() % 6;
        // Out of range both ways now and then.
        for (std::size_t k = 0; k < count; ++k) links.clusters.push_back(static_cast<std::int32_t>(rng() % 30) - 3);
        // Values run from -3 to 26, past both ends of the 24 clusters.
        const auto viewer = static_cast<std::int32_t>(rng() % 30) - 3;
        EXPECT_EQ(clusters_in_pvs(w, viewer, links.clusters), entity_in_pvs(w, viewer, links));
        EXPECT_EQ(clusters_in_pvs(without_pvs, viewer, links.clusters), entity_in_pvs(without_pvs, viewer, links));
    }
}

TEST(MapWorld, BoxOverLeafsWithoutClustersOrAreas) {
    BspFileV59 map = tools::scene_box_room().record;
    // Leafs are still reached, so `touches_leafs` must be true although no cluster or area is
    // recorded.
    for (auto& leaf : map.leaf_areas) leaf = {-1, -1, -1};
    const MapWorld w = build(map);
    const LeafLinks links = collect_box_leafs(w, {-10, -10, 0}, {10, 10, 10});
    EXPECT_TRUE(links.clusters.empty());
    EXPECT_EQ(links.area1, -1);
    EXPECT_EQ(links.area2, -1);
    EXPECT_TRUE(links.touches_leafs);
    // A viewer area of -1 must not match the -1 in the links, or an entity in no area would be
    // visible to a viewer in none.
    for (const int area : {-1, 0, 1}) {
        SCOPED_TRACE(area);
        EXPECT_FALSE(check_box_visibility(w, Viewer{{0, 0, 0}, 0, area}, {-10, -10, 0}, {10, 10, 10}, false, 0));
    }
}

TEST(MapWorld, BoxAreasAndVisibilityInTheTree) {
    const MapWorld w = build(tools::scene_area_tree().record);
    const LeafLinks across = collect_box_leafs(w, {-150, -1, -1}, {50, 1, 1});
    EXPECT_EQ(across.clusters, (std::vector<std::int32_t>{0, 1, 2}));
    // The box touches areas 0, 1 and 2 but only two are kept: the first stays in `area1`, and area
    // 2 takes the place of area 1 in `area2`.
    EXPECT_EQ(across.area1, 0);
    EXPECT_EQ(across.area2, 2);
    EXPECT_EQ(across.last_cluster, 0);

    const Viewer in_zero{{50, 0, 0}, 0, 0};
    // A box in area 2 alone: no shared area until a portal opens.
    const math::Vec3 mins{-200, -1, -1};
    const math::Vec3 maxs{-150, 1, 1};
    EXPECT_FALSE(check_box_visibility(w, in_zero, mins, maxs, false, 0));
    MapWorld doors = build(tools::scene_area_tree().record);
    adjust_area_portal(doors, 0, 2, true);
    // Shares the area now, but cluster 0 cannot see cluster 2.
    EXPECT_FALSE(check_box_visibility(doors, in_zero, mins, maxs, false, 0));
    // Cluster 1 sees cluster 2, and area 0 reaches area 2 through the open portal. The viewer's
    // fields are used as given: x = -50 lies in area 1, which has no portal and would fail the
    // area test.
    EXPECT_TRUE(check_box_visibility(doors, Viewer{{-50, 0, 0}, 1, 0}, mins, maxs, false, 0));
}

TEST(MapWorld, BoxWalksOverKeptRoomEqualTheFreshOnes) {
    // One scratch over boxes of every size, from none of the map's leafs to
    // more than sixteen clusters and back, in a seeded order.
    BspFileV59 mixed = twenty_leafs();
    // Leafs 3, 10 and 17 lose their cluster, which leaves 17, one more than the list holds. The
    // areas cycle through 0, 1 and 2.
    for (int i = 0; i < 20; ++i)
        mixed.leaf_areas[static_cast<std::size_t>(i)] = {i % 7 == 3 ? -1 : i, i % 3, -1};
    const MapWorld maps[] = {build(twenty_leafs()), build(mixed), build(tools::scene_area_tree().record)};
    std::mt19937 rng(124);
    std::uniform_real_distribution<float> x(-1200.0f, 1200.0f);
    std::uniform_real_distribution<float> half(0.5f, 900.0f);
    // Declared outside both loops, so anything left over from an earlier box or another map would
    // show up as a difference.
    BoxLeafsScratch scratch;
    for (const MapWorld& w : maps) {
        for (int k = 0; k < 400; ++k) {
            SCOPED_TRACE(k);
            const float centre = x(rng);
            // Centres lie within 1200 of zero, so a half size of 2000 always covers at least x =
            // -800 to 800 and thus every plane of these maps.
            const float size = k % 5 == 0 ? 2000.0f : half(rng);
            const math::Vec3 mins{centre - size, -1, -1};
            const math::Vec3 maxs{centre + size, 1, 1};
            const LeafLinks fresh = collect_box_leafs(w, mins, maxs);
            collect_box_leafs_into(w, mins, maxs, scratch.links, scratch.walk);
            EXPECT_EQ(scratch.links.clusters, fresh.clusters);
            EXPECT_EQ(scratch.links.area1, fresh.area1);
            EXPECT_EQ(scratch.links.area2, fresh.area2);
            EXPECT_EQ(scratch.links.last_cluster, fresh.last_cluster);
            EXPECT_EQ(scratch.links.touches_leafs, fresh.touches_leafs);
            EXPECT_EQ(scratch.walk, collect_box_leaf_numbers(w, mins, maxs));
            const Viewer viewer{{x(rng), 0, 0}, k % 4, k % 3};
            const bool limit_on = k % 2 == 0;
            EXPECT_EQ(check_box_visibility(w, viewer, mins, maxs, limit_on, 250000.0f, scratch),
                      check_box_visibility(w, viewer, mins, maxs, limit_on, 250000.0f));
        }
    }
    // A walk lists no more leafs than this, so with that much room kept, later walks need not grow
    // the list.
    EXPECT_GE(scratch.walk.capacity(), BOX_WALK_MAX_LEAFS);
}

TEST(MapWorld, DistanceLimit) {
    const MapWorld w = build(tools::scene_area_tree().record);
    const Viewer viewer{{10, 0, 0}, 0, 0};
    // The box holds the viewer: distance 0 passes any non-negative limit.
    EXPECT_TRUE(check_box_visibility(w, viewer, {5, -5, -5}, {15, 5, 5}, true, 0));
    // 10 units away on x: squared distance 100.
    EXPECT_FALSE(check_box_visibility(w, viewer, {20, -5, -5}, {30, 5, 5}, true, 99));
    // The limit itself still passes: a squared distance of 100 fails against 99 and passes against
    // 100. With the limit off, the 0 on the next line is ignored.
    EXPECT_TRUE(check_box_visibility(w, viewer, {20, -5, -5}, {30, 5, 5}, true, 100));
    EXPECT_TRUE(check_box_visibility(w, viewer, {20, -5, -5}, {30, 5, 5}, false, 0));
}

// Stands in for the entity-state code: it returns a preset value and notes which entity was asked
// for. The note is mutable because the overridden method is const.
class FixedLinks : public EntityLinkReader {
public:
    EntityVisibility value;
    mutable std::uint32_t asked = 0;
    EntityVisibility entity_visibility(const MapWorld&, std::uint32_t entity) const override {
        asked = entity;
        return value;
    }
};

TEST(MapWorld, EntityVisibilityTakesTheReadersLinksAndBox) {
    const MapWorld w = build(tools::scene_area_tree().record);
    FixedLinks reader;
    reader.value.links.clusters = {2};
    reader.value.links.area1 = 0;
    reader.value.mins = {100, 0, 0};
    reader.value.maxs = {110, 0, 0};
    const Viewer viewer{{0, 0, 0}, 1, 0};
    EXPECT_TRUE(check_entity_visibility(w, viewer, reader, 77, false, 0));
    EXPECT_EQ(reader.asked, 77u);
    // Cluster 0 does not see cluster 2, so the PVS test fails although the area is shared.
    EXPECT_FALSE(check_entity_visibility(w, Viewer{{0, 0, 0}, 0, 0}, reader, 1, false, 0));
    // The box starts at x = 100 and the viewer is at 0, so the squared distance is 10000.
    EXPECT_FALSE(check_entity_visibility(w, viewer, reader, 1, true, 9999));
    EXPECT_TRUE(check_entity_visibility(w, viewer, reader, 1, true, 10000));
    // No portal is open in this world, so area 1 is not joined to the viewer's area 0 and the
    // first test already fails.
    reader.value.links.area1 = 1;
    EXPECT_FALSE(check_entity_visibility(w, viewer, reader, 1, false, 0));
}

}  // namespace
}  // namespace brov::world
