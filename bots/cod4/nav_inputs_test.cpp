/*
 * Checks each input gatherer on small hand-made entity lists, then the assembled source. The lists
 * mix entries that must be kept with near misses, and the expected vectors are compared whole, so
 * a wrongly kept entry, a lost one or a changed order fails. One fixture of five inline models
 * supplies the valid, zero and out of range model numbers.
 */
#include "bots/cod4/nav_inputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace brov::bots::cod4 {
namespace {

world::SpawnArgs entity(std::vector<std::pair<std::string, std::string>> pairs) {
    return world::SpawnArgs{std::move(pairs)};
}

// A clip map of five inline models, model 3 a box of its own.
std::shared_ptr<brov::cod4::collision::CollisionWorldCod4> five_models() {
    auto collision = std::make_shared<brov::cod4::collision::CollisionWorldCod4>();
    // Five models make 3 a valid number, and 5 and 9 numbers past the end.
    collision->submodels.resize(5);
    collision->submodels[3].mins = {-10.0f, -20.0f, 0.0f};
    collision->submodels[3].maxs = {30.0f, 5.0f, 40.0f};
    return collision;
}

TEST(Cod4NavInputs, SpawnOriginsComeFromTheMultiplayerSpawns) {
    // Only the first and fifth entities count. The others have a classname without the "mp_"
    // start, one without "_spawn", an origin of two numbers, and no classname at all.
    const std::vector<world::SpawnArgs> entities = {
        entity({{"classname", "mp_tdm_spawn"}, {"origin", "100 200 30"}}),
        entity({{"classname", "info_player_start"}, {"origin", "1 2 3"}}),
        entity({{"classname", "mp_global_intermission"}, {"origin", "4 5 6"}}),
        entity({{"classname", "mp_dm_spawn"}, {"origin", "7 8"}}),
        entity({{"classname", "mp_sab_spawn_axis"}, {"origin", "-1 -2 -3"}}),
        entity({{"origin", "9 9 9"}}),
    };
    EXPECT_EQ(spawn_origins_cod4(entities),
              (std::vector<math::Vec3>{{100.0f, 200.0f, 30.0f}, {-1.0f, -2.0f, -3.0f}}));
}

TEST(Cod4NavInputs, ObjectiveTriggersGiveTheirBoxes) {
    const auto collision = five_models();
    // The first two give boxes. The rest fail in turn on letter case, a model number past the end,
    // a radius without a height, and a name that is not in the list.
    const std::vector<world::SpawnArgs> entities = {
        entity({{"targetname", "bombzone"}, {"model", "*3"}, {"origin", "100 0 8"}}),
        entity({{"targetname", "flag_primary"}, {"radius", "160"}, {"height", "128"}, {"origin", "0 0 8"}}),
        entity({{"targetname", "BombZone"}, {"model", "*3"}, {"origin", "0 0 0"}}),
        entity({{"targetname", "radiotrigger"}, {"model", "*9"}, {"origin", "0 0 0"}}),
        entity({{"targetname", "sab_bomb_pickup_trig"}, {"radius", "16"}, {"origin", "0 0 0"}}),
        entity({{"targetname", "hq"}, {"radius", "16"}, {"height", "16"}, {"origin", "0 0 0"}}),
    };
    EXPECT_EQ(objective_trigger_boxes_cod4(entities, *collision),
              (std::vector<ObjectiveTriggerBox>{{{90.0f, -20.0f, 8.0f}, {130.0f, 5.0f, 48.0f}},
                                                {{-160.0f, -160.0f, 8.0f}, {160.0f, 160.0f, 136.0f}}}));
}

TEST(Cod4NavInputs, PlacedModelsGetARotationProofBox) {
    const auto collision = five_models();
    // Model 0 and model 5, one past the last, are dropped; the middle row alone remains.
    const std::vector<PlacedModel> placed = {
        {0, 1, {0.0f, 0.0f, 0.0f}, {}},
        {3, 2, {10.0f, 20.0f, 30.0f}, {0.0f, 90.0f, 0.0f}},
        {5, 3, {0.0f, 0.0f, 0.0f}, {}},
    };
    const std::vector<game::cod4::BrushModelPlacement> bounds = placed_model_bounds_cod4(placed, *collision);
    ASSERT_EQ(bounds.size(), 1u);
    // About 54.85. The terms are whole numbers a float holds exactly, so the comparisons below can
    // ask for equality. The 90 degree turn is carried through in the angles and leaves the box
    // alone.
    const float reach = std::sqrt(30.0f * 30.0f + 20.0f * 20.0f + 40.0f * 40.0f) + 1.0f;
    EXPECT_EQ(bounds[0].model, 3u);
    EXPECT_EQ(bounds[0].entity, 2u);
    EXPECT_EQ(bounds[0].angles, (math::Vec3{0.0f, 90.0f, 0.0f}));
    EXPECT_EQ(bounds[0].abs_mins, (math::Vec3{10.0f - reach, 20.0f - reach, 30.0f - reach}));
    EXPECT_EQ(bounds[0].abs_maxs, (math::Vec3{10.0f + reach, 20.0f + reach, 30.0f + reach}));
}

TEST(Cod4NavInputs, TheSourceTracesTheLevelOrItsPlacedModels) {
    const auto collision = five_models();
    const std::vector<world::SpawnArgs> entities = {
        entity({{"classname", "mp_tdm_spawn"}, {"origin", "1 2 3"}}),
        entity({{"targetname", "bombzone"}, {"model", "*3"}, {"origin", "0 0 0"}}),
    };
    const std::shared_ptr<const nav::LevelNavSource> plain = gather_cod4_nav_inputs(collision, entities, {});
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(plain->collision, nullptr);
    // Without placed models the caller's clip map itself is attached, not a copy.
    EXPECT_EQ(plain->collision->clip_world.get(), collision.get());
    EXPECT_NE(plain->map_world, nullptr);
    EXPECT_EQ(plain->seed_points, (std::vector<math::Vec3>{{1.0f, 2.0f, 3.0f}}));
    EXPECT_EQ(plain->fill_regions,
              (std::vector<nav::NavBox>{{{-10.0f, -20.0f, 0.0f}, {30.0f, 5.0f, 40.0f}}}));
    EXPECT_TRUE(plain->no_go_volumes.empty());
    EXPECT_TRUE(plain->non_solid_entities.empty());
    EXPECT_TRUE(plain->bound_points.empty());

    const std::vector<PlacedModel> placed = {{3, 7, {0.0f, 0.0f, 0.0f}, {}}};
    const std::shared_ptr<const nav::LevelNavSource> with_models =
        gather_cod4_nav_inputs(collision, entities, placed);
    ASSERT_NE(with_models, nullptr);
    // The cast gives null if the bare clip map was attached, so it tells which branch ran.
    const auto* query =
        dynamic_cast<const game::cod4::CollisionQueryCod4*>(with_models->collision->clip_world.get());
    ASSERT_NE(query, nullptr);
    ASSERT_EQ(query->placements().size(), 1u);
    EXPECT_EQ(query->placements()[0].entity, 7u);
    EXPECT_EQ(&query->world(), collision.get());

    // A null clip map gives no source even when there are entities and placed models to gather
    // from.
    EXPECT_EQ(gather_cod4_nav_inputs(nullptr, entities, placed), nullptr);
}

}  // namespace
}  // namespace brov::bots::cod4
