#include "game/level/entity_view.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <random>
#include <utility>

#include "tools/fixtures/bsp59.h"
#include "world/mapworld.h"

namespace brov::game::level {
namespace {

// The three-area tree (leaf 0 at x > 0, leaf 1 at -100 < x < 0, leaf 2
// beyond) with two brush models.
SharedLevelWorld area_tree_level() {
    tools::Bsp59Map map = tools::scene_area_tree();
    world::BspFileV59& r = map.record;
    const std::uint32_t door = tools::add_box_brush(r, {100, -32, 0}, {120, 32, 128}, 0);
    const std::uint32_t step = tools::add_box_brush(r, {-150, -8, 0}, {-140, 8, 4}, 0);
    r.models.push_back({{100, -32, 0}, {120, 32, 128}, 0, 0, 0, 0, door, 1});
    r.models.push_back({{-150, -8, 0}, {-140, 8, 4}, 0, 0, 0, 0, step, 1});
    auto loaded = world::load_bsp_v59(tools::write_bsp59(map));
    if (!loaded) ADD_FAILURE() << loaded.error().joined();
    auto level = build_level_world_cod1(*loaded, nullptr);
    if (!level) ADD_FAILURE() << level.error().joined();
    return std::move(level).value();
}

TEST(LevelEntityView, InlineModelsAreTheMapsModelBounds) {
    const SharedLevelWorld level = area_tree_level();
    const LevelEntityView view(level);
    const auto models = view.inline_models();
    ASSERT_EQ(models.size(), 3u);
    ASSERT_EQ(level->map.model_bounds.size(), 3u);
    for (std::size_t m = 0; m < models.size(); ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(models[m].mins, level->map.model_bounds[m].first);
        EXPECT_EQ(models[m].maxs, level->map.model_bounds[m].second);
    }
    EXPECT_EQ(models[1].mins, (math::Vec3{100, -32, 0}));
    EXPECT_EQ(models[2].maxs, (math::Vec3{-140, 8, 4}));
}

TEST(LevelEntityView, BoxLeafsAreTheMapWorlds) {
    const SharedLevelWorld level = area_tree_level();
    const LevelEntityView view(level);
    struct Case {
        const char* name;
        math::Vec3 mins, maxs;
        std::vector<std::int32_t> leafs, areas;
    };
    const Case cases[] = {
        {"front only", {10, -10, 0}, {20, 10, 10}, {0}, {0}},
        {"middle only", {-50, -10, 0}, {-40, 10, 10}, {1}, {1}},
        {"across both planes", {-150, -10, 0}, {50, 10, 10}, {0, 1, 2}, {0, 2}},
        {"on the first plane", {-10, -10, 0}, {0, 10, 10}, {0, 1}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const brov::cod1::BoxLeafs got = view.collect_box_leafs(c.mins, c.maxs);
        const world::LeafLinks links = world::collect_box_leafs(level->map, c.mins, c.maxs);
        EXPECT_EQ(got.leafs, c.leafs);
        EXPECT_EQ(got.clusters, links.clusters);
        EXPECT_EQ(got.clusters, c.leafs);  // leaf n is cluster n
        EXPECT_EQ(got.areas, c.areas);
        ASSERT_FALSE(got.areas.empty());
        EXPECT_EQ(got.areas.front(), links.area1);
        EXPECT_EQ(got.areas.size() == 2 ? got.areas[1] : -1, links.area2);
    }
}

TEST(LevelEntityView, BoxLeafsWrittenOverAKeptRecordAreAFreshRecords) {
    const SharedLevelWorld level = area_tree_level();
    const LevelEntityView view(level);
    const std::pair<math::Vec3, math::Vec3> boxes[] = {
        {{-150, -10, 0}, {50, 10, 10}},   // three leafs, two areas
        {{10, -10, 0}, {20, 10, 10}},     // one leaf
        {{-10, -10, 0}, {0, 10, 10}},     // two
        {{-50, -10, 0}, {-40, 10, 10}},   // one
        {{-150, -10, 0}, {50, 10, 10}},   // three again
        {{1e6f, 1e6f, 1e6f}, {2e6f, 2e6f, 2e6f}},
    };
    brov::cod1::BoxLeafs kept = {{9, 9, 9, 9}, {8, 8, 8, 8}, {7, 7}};
    for (int round = 0; round < 2; ++round) {
        for (std::size_t b = 0; b < std::size(boxes); ++b) {
            SCOPED_TRACE(b);
            view.collect_box_leafs_into(boxes[b].first, boxes[b].second, kept);
            const brov::cod1::BoxLeafs fresh = view.collect_box_leafs(boxes[b].first, boxes[b].second);
            EXPECT_EQ(kept.leafs, fresh.leafs);
            EXPECT_EQ(kept.clusters, fresh.clusters);
            EXPECT_EQ(kept.areas, fresh.areas);
        }
    }
}

TEST(LevelEntityView, ServesTheEntityBoxOfABrushModel) {
    const LevelEntityView view(area_tree_level());
    brov::cod1::EntityCore core;
    brov::cod1::entity_bounds_from_core(core, view, {0, 0, 0}, {0, 0, 0}, true, 1, brov::cod1::entity_type_box(0));
    EXPECT_EQ(core.absmin, (math::Vec3{99, -33, -1}));
    EXPECT_EQ(core.absmax, (math::Vec3{121, 33, 129}));
    EXPECT_EQ(core.leafs.leafs, std::vector<std::int32_t>{0});
    EXPECT_EQ(core.leafs.areas, std::vector<std::int32_t>{0});
}

TEST(MapEntityView, AnEntityIsInSightWhereItsAreaJoinsTheEyesAndOneOfItsClustersIsInTheEyesPvs) {
    const SharedLevelWorld level = area_tree_level();
    const MapEntityView view(level->map);
    struct Case {
        const char* name;
        math::Vec3 eye;
        math::Vec3 mins, maxs;
        bool seen;
    };
    // Cluster 0 sees clusters 0 and 1, cluster 2 sees 1 and 2; no portal
    // joins two of the three areas.
    const Case cases[] = {
        {"in the eye's own leaf", {50, 0, 40}, {10, -10, 0}, {20, 10, 10}, true},
        {"in a cluster the eye's PVS leaves out", {50, 0, 40}, {-200, -10, 0}, {-190, 10, 10}, false},
        {"in the PVS but in another area", {50, 0, 40}, {-50, -10, 0}, {-40, 10, 10}, false},
        {"seen from the far side", {-200, 0, 40}, {10, -10, 0}, {20, 10, 10}, false},
        {"reaching from the far leaf into the eye's", {50, 0, 40}, {-200, -10, 0}, {50, 10, 10}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brov::cod1::EntityCore core;
        core.absmin = c.mins;
        core.absmax = c.maxs;
        core.leafs = view.collect_box_leafs(c.mins, c.maxs);
        EXPECT_EQ(view.in_sight(c.eye, core), c.seen);
    }
    // An entity touching no cluster is never seen.
    EXPECT_FALSE(view.in_sight({50, 0, 40}, brov::cod1::EntityCore{}));
}

// The three-area tree turned about: leaf 0 at x < 0, leaf 1 at 0 < x < 100,
// leaf 2 beyond.
SharedLevelWorld turned_area_tree_level() {
    tools::Bsp59Map map = tools::scene_area_tree();
    map.record.planes = {{{-1, 0, 0}, 0}, {{-1, 0, 0}, -100}};
    auto loaded = world::load_bsp_v59(tools::write_bsp59(map));
    if (!loaded) ADD_FAILURE() << loaded.error().joined();
    auto level = build_level_world_cod1(*loaded, nullptr);
    if (!level) ADD_FAILURE() << level.error().joined();
    return std::move(level).value();
}

TEST(MapEntityView, AnEyesPlaceIsItsOwnMapsWhicheverViewAskedBefore) {
    const SharedLevelWorld tree = area_tree_level();
    const SharedLevelWorld turned = turned_area_tree_level();
    const auto core_in = [](const MapEntityView& view, math::Vec3 mins, math::Vec3 maxs) {
        brov::cod1::EntityCore core;
        core.absmin = mins;
        core.absmax = maxs;
        core.leafs = view.collect_box_leafs(mins, maxs);
        return core;
    };
    const math::Vec3 eye{50, 0, 40};
    // Each view is made where the last one stood, so only its own number
    // tells them apart.
    std::optional<MapEntityView> view;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        view.emplace(tree->map);
        // The eye and the far box share leaf 0 of the tree.
        EXPECT_TRUE(view->in_sight(eye, core_in(*view, {150, -10, 0}, {160, 10, 10})));
        EXPECT_FALSE(view->in_sight({-50, 0, 40}, core_in(*view, {150, -10, 0}, {160, 10, 10})));
        EXPECT_TRUE(view->in_sight(eye, core_in(*view, {60, -10, 0}, {70, 10, 10})));
        view.emplace(turned->map);
        // Turned about, the eye is in leaf 1 with the near box, and the far
        // box in leaf 2.
        EXPECT_TRUE(view->in_sight(eye, core_in(*view, {60, -10, 0}, {70, 10, 10})));
        EXPECT_FALSE(view->in_sight(eye, core_in(*view, {150, -10, 0}, {160, 10, 10})));
        EXPECT_TRUE(view->in_sight({-50, 0, 40}, core_in(*view, {-60, -10, 0}, {-55, 10, 10})));
        EXPECT_FALSE(view->in_sight(eye, core_in(*view, {-60, -10, 0}, {-55, 10, 10})));
    }
}

// An eye's sight found once answers as the test of each entity alone, over
// seeded eyes and boxes on both trees and over leaf lists no box walk gives
// (areas and clusters below zero or past the map's).
TEST(MapEntityView, AnEyesSightFoundOnceAnswersAsEachTestAlone) {
    const SharedLevelWorld tree = area_tree_level();
    const SharedLevelWorld turned = turned_area_tree_level();
    std::mt19937 rng(2391);
    const auto coordinate = [&rng] { return static_cast<float>(static_cast<int>(rng() % 600) - 300); };
    const std::int32_t odd[] = {-2, -1, 0, 1, 2, 3, 7, 1000};
    std::size_t seen = 0;
    std::size_t hidden = 0;
    for (const SharedLevelWorld* level : {&tree, &turned}) {
        const MapEntityView view((*level)->map);
        for (int round = 0; round < 300; ++round) {
            const math::Vec3 eye{coordinate(), coordinate() * 0.1f, 40};
            const MapEntityView::EyeSight sight = view.eye_sight(eye);
            for (int e = 0; e < 20; ++e) {
                SCOPED_TRACE(::testing::Message() << "round " << round << ", entity " << e);
                brov::cod1::EntityCore core;
                const float x = coordinate();
                core.absmin = {x, -10, 0};
                core.absmax = {x + static_cast<float>(rng() % 200), 10, 10};
                core.leafs = view.collect_box_leafs(core.absmin, core.absmax);
                if (rng() % 4 == 0) {
                    core.leafs.areas.assign(rng() % 3, 0);
                    for (std::int32_t& a : core.leafs.areas) a = odd[rng() % std::size(odd)];
                    core.leafs.clusters.assign(rng() % 3, 0);
                    for (std::int32_t& c : core.leafs.clusters) c = odd[rng() % std::size(odd)];
                }
                const bool alone = view.in_sight(eye, core);
                ASSERT_EQ(view.sees(sight, core), alone);
                ++(alone ? seen : hidden);
            }
        }
    }
    EXPECT_GT(seen, 1000u);
    EXPECT_GT(hidden, 1000u);
}

// A map world of the tree, whose portals a test may open and close; without
// its PVS when `pvs` is false, so that the clusters are asked of the map.
world::MapWorld tree_map_world(bool turned, bool pvs) {
    tools::Bsp59Map map = tools::scene_area_tree();
    if (turned) map.record.planes = {{{-1, 0, 0}, 0}, {{-1, 0, 0}, -100}};
    auto loaded = world::load_bsp_v59(tools::write_bsp59(map));
    if (!loaded) ADD_FAILURE() << loaded.error().joined();
    if (!pvs) loaded->pvs.reset();
    auto built = world::build_map_world(*loaded);
    if (!built) ADD_FAILURE() << built.error().joined();
    return std::move(built).value();
}

// A frame's table answers for every viewer as each entity's test alone, over
// seeded frames in which the entities move between clusters and areas, some
// lose their position, the portals between the areas open and close, and
// the table is laid out again over the last frame's room; viewers mostly
// share a place, with doors moving between them; on both trees, with the
// PVS read in place and asked of the map, and from eyes outside every area.
TEST(SightTable, AFramesTableAnswersAsEachEntitysTestAlone) {
    std::mt19937 rng(2392);
    const auto coordinate = [&rng] { return static_cast<float>(static_cast<int>(rng() % 600) - 300); };
    const std::int32_t odd[] = {-2, -1, 0, 1, 2, 3, 7, 1000};
    const math::Vec3 places[] = {{50, 0, 40}, {-50, 0, 40}, {-200, 0, 40}, {150, 0, 40}};
    std::size_t seen_count = 0;
    std::size_t hidden_placed = 0;
    std::size_t unplaced = 0;
    for (const bool turned : {false, true}) {
        for (const bool pvs : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "turned " << turned << ", pvs " << pvs);
            world::MapWorld map = tree_map_world(turned, pvs);
            const MapEntityView view(map);
            SightTable table;
            std::vector<std::optional<brov::cod1::EntityCore>> entities;
            std::vector<std::uint8_t> seen;
            for (int frame = 0; frame < 60; ++frame) {
                SCOPED_TRACE(::testing::Message() << "frame " << frame);
                // A door between two of the three areas opens or closes.
                const std::int32_t a = static_cast<std::int32_t>(rng() % 3);
                world::adjust_area_portal(map, a, (a + 1 + static_cast<std::int32_t>(rng() % 2)) % 3,
                                          rng() % 2 == 0);
                entities.resize(rng() % 24);
                for (std::optional<brov::cod1::EntityCore>& entity : entities) {
                    if (rng() % 6 == 0) {
                        entity.reset();
                        continue;
                    }
                    brov::cod1::EntityCore& core = entity ? *entity : entity.emplace();
                    const float x = coordinate();
                    core.absmin = {x, -10, 0};
                    core.absmax = {x + static_cast<float>(rng() % 200), 10, 10};
                    view.collect_box_leafs_into(core.absmin, core.absmax, core.leafs);
                    if (rng() % 4 == 0) {
                        core.leafs.areas.assign(rng() % 3, 0);
                        for (std::int32_t& area : core.leafs.areas) area = odd[rng() % std::size(odd)];
                        core.leafs.clusters.assign(rng() % 3, 0);
                        for (std::int32_t& c : core.leafs.clusters) c = odd[rng() % std::size(odd)];
                    }
                }
                table.clear();
                for (const auto& entity : entities) table.push(entity ? &*entity : nullptr);
                ASSERT_EQ(table.size(), entities.size());
                for (int viewer = 0; viewer < 8; ++viewer) {
                    SCOPED_TRACE(::testing::Message() << "viewer " << viewer);
                    // Most viewers stand where another one of the frame
                    // stands, and now and then a door moves between two.
                    const math::Vec3 eye = rng() % 3 == 0 ? math::Vec3{coordinate(), coordinate() * 0.1f, 40}
                                                          : places[rng() % std::size(places)];
                    if (rng() % 5 == 0) {
                        const std::int32_t b = static_cast<std::int32_t>(rng() % 3);
                        world::adjust_area_portal(map, b, (b + 1) % 3, rng() % 2 == 0);
                    }
                    MapEntityView::EyeSight sight = view.eye_sight(eye);
                    if (viewer == 7) sight.area = -1;
                    seen.assign(rng() % 30, 9);
                    view.sees_all(sight, table, seen);
                    ASSERT_EQ(seen.size(), entities.size());
                    for (std::size_t i = 0; i < entities.size(); ++i) {
                        SCOPED_TRACE(i);
                        EXPECT_EQ(table.positioned(i), entities[i].has_value());
                        const bool alone = entities[i] && (viewer == 7 ? false : view.in_sight(eye, *entities[i]));
                        if (entities[i]) {
                            ASSERT_EQ(view.sees(sight, *entities[i]), alone);
                        }
                        ASSERT_EQ(seen[i], alone ? 1 : 0);
                        ++(alone ? seen_count : entities[i] ? hidden_placed : unplaced);
                    }
                }
            }
        }
    }
    EXPECT_GT(seen_count, 1000u);
    EXPECT_GT(hidden_placed, 1000u);
    EXPECT_GT(unplaced, 200u);
}

}  // namespace
}  // namespace brov::game::level
