/*
 * Builds the level world of a CoD4 map around a scripted clip map and checks it from two sides.
 * The first test sets the script's answers, sends traces and a contents query through the world
 * functions, and expects those answers back. The second leaves the script alone and expects the
 * record's own lists and map world to be empty.
 */
#include "game/cod4/level_world.h"

#include <gtest/gtest.h>

#include <memory>

#include "world/collision/clip_world_testing.h"
#include "world/collision/query.h"

namespace brov::game::cod4 {
namespace {

using world::testing::ScriptedClipWorld;

TEST(LevelWorldCod4, TracesAndContentsGoToTheClipMap) {
    auto clip = std::make_shared<ScriptedClipWorld>();
    // A quarter of the way is neither a clear trace nor an immediate hit, so it can only have come
    // from the script.
    clip->answer.fraction = 0.25f;
    clip->answer.contents = 0x1;
    clip->contents = 0x20;
    const level::SharedLevelWorld level = build_level_world_cod4(clip);
    ASSERT_TRUE(level);
    EXPECT_EQ(level->collision.clip_world, clip);

    const world::TraceResult hit =
        world::trace_box_world(level->collision, {0, 0, 100}, {0, 0, -100}, {-1, -1, -1}, {1, 1, 1}, 0x1);
    EXPECT_EQ(clip->traces, 1);
    EXPECT_EQ(clip->last_mask, 0x1u);
    EXPECT_EQ(hit.hit_kind, world::TraceHit::ClipWorld);
    EXPECT_EQ(hit.fraction, 0.25f);
    EXPECT_EQ(world::point_contents(level->collision, {0, 0, 0}), 0x20u);

    // Nothing of its own answers: a clear clip map leaves the trace clear.
    clip->answer = world::ClipTraceResult{};
    // With every mask bit set, geometry of any contents in the collision world itself would stop
    // this trace.
    const world::TraceResult clear =
        world::trace_box_world(level->collision, {0, 0, 100}, {0, 0, -100}, {-1, -1, -1}, {1, 1, 1}, 0xFFFFFFFFu);
    EXPECT_EQ(clear.hit_kind, world::TraceHit::Nothing);
    EXPECT_EQ(clear.fraction, 1.0f);
}

TEST(LevelWorldCod4, EveryOtherPartIsEmpty) {
    const level::SharedLevelWorld level = build_level_world_cod4(std::make_shared<ScriptedClipWorld>());
    ASSERT_TRUE(level);
    EXPECT_EQ(level->collision.piece_count(), 0u);
    EXPECT_TRUE(level->collision.static_models.empty());
    EXPECT_TRUE(level->collision.submodels.empty());

    // A map world without clusters: every pair of clusters sees each other.
    EXPECT_FALSE(level->map.pvs.has_value());
    EXPECT_EQ(level->map.area_count, 0u);
    EXPECT_TRUE(level->map.model_bounds.empty());
    // Neither cluster exists in this map; without visibility data the answer must still be yes.
    EXPECT_TRUE(world::cluster_visible(level->map, 0, 5));

    EXPECT_TRUE(level->spawn_origins.empty());
    EXPECT_TRUE(level->hazard_volumes.empty());
    EXPECT_TRUE(level->rubble_models.empty());
    EXPECT_TRUE(level->base_assault_origins.empty());
    EXPECT_TRUE(level->extra_words.empty());
    EXPECT_FALSE(level->static_props.has_value());
}

}  // namespace
}  // namespace brov::game::cod4
