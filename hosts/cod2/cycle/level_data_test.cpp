/*
 * Checks when a map's data is read afresh and when the previous level's is reused, and what the
 * entity text yields as spawns, intermission view and test start. The map tests zip a generated
 * box room into a temporary game directory, mount it and ask cod2_map_data for it; fold turns the
 * answer into the shared form that a later call takes as its previous data. The view and info
 * tests need no disk and pass entity strings and hand-made worlds straight in.
 */
#include "hosts/cod2/cycle/level_data.h"

#include <gtest/gtest.h>

#include "fs/file_set.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/d3dbsp.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::hosts::cod2 {
namespace {

// Copying by iterators keeps the zero bytes of the binary map, where a conversion from a C string
// would stop at the first one.
std::string map_file_text() {
    const std::vector<std::uint8_t> bytes = tools::write_d3dbsp(tools::scene_cod2_box_room());
    return std::string(bytes.begin(), bytes.end());
}

// Writes the iwd and mounts it anew at each call, so two calls on one directory give two separate
// file sets with equal contents.
std::shared_ptr<fs::FileSet> mount_demo(const brov::testing::TempDir& dir) {
    EXPECT_TRUE(tools::write_zip(dir / "main/iw_00.iwd", {{"maps/mp/mp_demo.d3dbsp", map_file_text()}}));
    auto mounted = fs::mount_game_dir(dir / "main", std::nullopt);
    EXPECT_TRUE(mounted) << mounted.error().joined();
    return std::shared_ptr<fs::FileSet>(std::move(*mounted));
}

// A reused map passes through as the same shared data. The null for a fresh one is the props
// collision world, which a real level load builds on a worker thread.
SharedMapData fold(MapDataChoice choice, const std::shared_ptr<fs::FileSet>& files) {
    if (auto* reused = std::get_if<SharedMapData>(&choice)) return *reused;
    return make_map_data(std::get<FreshMapData>(std::move(choice)), files, nullptr);
}

TEST(Cod2MapData, TheBoxRoomReadsWithItsSpawnsAndIntermission) {
    brov::testing::TempDir dir;
    std::shared_ptr<fs::FileSet> files = mount_demo(dir);
    Result<MapDataChoice> first = cod2_map_data(files, "mp_demo", nullptr);
    ASSERT_TRUE(first) << first.error().joined();
    const auto* fresh = std::get_if<FreshMapData>(&*first);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->map_name, "mp_demo");
    ASSERT_NE(fresh->map.clip_map, nullptr);
    EXPECT_EQ(fresh->info.spawn_origins, (std::vector<math::Vec3>{{0, 0, 8}}));
    EXPECT_EQ(fresh->info.test_start_origin, (math::Vec3{0, 0, 8}));
    EXPECT_EQ(fresh->info.test_start_yaw, 0.0f);
    EXPECT_EQ(fresh->info.intermission_origin, (math::Vec3{0, 0, 128}));
    // A level load marks a fresh map's iwds from these recorded paths, so the map file itself has
    // to be among them.
    const std::vector<std::string> touched = fresh->recorder->paths();
    EXPECT_NE(std::find(touched.begin(), touched.end(), "maps/mp/mp_demo.d3dbsp"), touched.end());
}

TEST(Cod2MapData, TheSameMapInAnotherCaseOnTheSameFilesIsReused) {
    brov::testing::TempDir dir;
    std::shared_ptr<fs::FileSet> files = mount_demo(dir);
    Result<MapDataChoice> first = cod2_map_data(files, "mp_demo", nullptr);
    ASSERT_TRUE(first);
    SharedMapData data = fold(std::move(*first), files);
    ASSERT_FALSE(data->referenced_files.empty());
    // The first read has already marked the iwd. Clearing the marks first means that a 1 at the
    // end can only come from the second call.
    fs::reset_for_level(*files);
    Result<MapDataChoice> again = cod2_map_data(files, "MP_Demo", data);
    ASSERT_TRUE(again);
    ASSERT_TRUE(std::holds_alternative<SharedMapData>(*again));
    EXPECT_EQ(std::get<SharedMapData>(*again), data);
    EXPECT_EQ(files->referenced.at(0).load(), 1) << "the reuse marks the map's iwd again";
}

TEST(Cod2MapData, ReplacedOrReleasedFilesReadTheMapAgain) {
    brov::testing::TempDir dir;
    std::shared_ptr<fs::FileSet> files = mount_demo(dir);
    Result<MapDataChoice> first = cod2_map_data(files, "mp_demo", nullptr);
    ASSERT_TRUE(first);
    SharedMapData data = fold(std::move(*first), files);

    // Same directory and same bytes, but another FileSet object: reuse goes by the mounted set and
    // not by its contents.
    std::shared_ptr<fs::FileSet> other = mount_demo(dir);
    Result<MapDataChoice> on_other = cod2_map_data(other, "mp_demo", data);
    ASSERT_TRUE(on_other);
    EXPECT_TRUE(std::holds_alternative<FreshMapData>(*on_other));

    // Once the first set is gone its link has expired, wherever a new set
    // lands in memory.
    files.reset();
    // The map data has only a weak link to its files, so keeping a map for the next level does not
    // keep an old file set alive.
    EXPECT_TRUE(data->file_set.expired());
    std::shared_ptr<fs::FileSet> third = mount_demo(dir);
    EXPECT_FALSE(data->serves(third, "mp_demo"));
}

TEST(Cod2MapData, AMissingMapIsTheReadsError) {
    brov::testing::TempDir dir;
    std::shared_ptr<fs::FileSet> files = mount_demo(dir);
    Result<MapDataChoice> missing = cod2_map_data(files, "mp_nowhere", nullptr);
    ASSERT_FALSE(missing);
    // The error has to name the full game path, not just the map name that was asked for.
    EXPECT_NE(missing.error().joined().find("maps/mp/mp_nowhere.d3dbsp"), std::string::npos) << missing.error().joined();
}

// A world with only its first model, whose box gives the last fallback: mins (0, -10, 0) and maxs
// (10, 10, 20) have their centre at (5, 0, 10).
world::BspFileV59 world_with_model(const math::Vec3& mins, const math::Vec3& maxs) {
    world::BspFileV59 world;
    world.models.push_back(world::BspModel{mins, maxs});
    return world;
}

TEST(Cod2IntermissionView, FallsBackFromTheIntermissionToASpawnToTheWorldCentre) {
    struct Case {
        const char* text;
        ViewPoint view;
    };
    // In order: the intermission wins although a spawn comes before it; info_player_start is
    // passed over for the mp_tdm_spawn after it; mp_spawner is no spawn class, so the centre is
    // used; empty text gives the centre too.
    const Case cases[] = {
        {"{\n\"classname\" \"mp_tdm_spawn\"\n\"origin\" \"1 2 3\"\n\"angles\" \"0 45 0\"\n}\n"
         "{\n\"classname\" \"mp_global_intermission\"\n\"origin\" \"4 5 6\"\n\"angles\" \"10 20 0\"\n}\n",
         {{4, 5, 6}, {10, 20, 0}}},
        {"{\n\"classname\" \"info_player_start\"\n\"origin\" \"9 9 9\"\n}\n"
         "{\n\"classname\" \"mp_tdm_spawn\"\n\"origin\" \"1 2 3\"\n\"angles\" \"0 45 0\"\n}\n",
         {{1, 2, 3}, {0, 45, 0}}},
        {"{\n\"classname\" \"mp_spawner\"\n\"origin\" \"1 2 3\"\n}\n", {{5, 0, 10}, {0, 0, 0}}},
        {"", {{5, 0, 10}, {0, 0, 0}}},
    };
    const world::BspFileV59 world = world_with_model({0, -10, 0}, {10, 10, 20});
    for (const Case& c : cases) {
        const ViewPoint view = cod2_intermission_view(c.text, world);
        EXPECT_EQ(view.origin, c.view.origin) << c.text;
        EXPECT_EQ(view.angles, c.view.angles) << c.text;
    }
    // Without models there is no box to take a centre from, and the view falls back to zeros.
    EXPECT_EQ(cod2_intermission_view("", world::BspFileV59{}).origin, (std::array<float, 3>{0, 0, 0}));
}

TEST(Cod2MapInfo, WithoutSpawnsTheTestStartIsAboveTheOrigin) {
    world::BspFileV59 world;
    world.entity_string = "{\n\"classname\" \"worldspawn\"\n}\n";
    const brov::cod2::Cod2MapInfo info = cod2_map_info(world);
    EXPECT_TRUE(info.spawn_origins.empty());
    EXPECT_EQ(info.test_start_origin, (math::Vec3{0, 0, 64}));
    EXPECT_EQ(info.test_start_yaw, 0.0f);
}

TEST(Cod2MapInfo, TheTestStartFacesYawZeroWhateverItsSpawnFaces) {
    world::BspFileV59 world;
    world.entity_string =
        "{\n\"classname\" \"mp_dm_spawn\"\n\"origin\" \"8 0 0\"\n\"angles\" \"0 90 0\"\n}\n"
        "{\n\"classname\" \"mp_deathmatch_spawn\"\n\"origin\" \"16 0 0\"\n\"angles\" \"0 90 0\"\n}\n";
    const brov::cod2::Cod2MapInfo info = cod2_map_info(world);
    // Both spawns are listed in text order, yet the start is the mp_deathmatch_spawn at 16 and not
    // the first entry. Each spawn faces yaw 90, so the 0 below cannot come from either.
    EXPECT_EQ(info.spawn_origins, (std::vector<math::Vec3>{{8, 0, 0}, {16, 0, 0}}));
    EXPECT_EQ(info.test_start_origin, (math::Vec3{16, 0, 0}));
    EXPECT_EQ(info.test_start_yaw, 0.0f);
}

}  // namespace
}  // namespace brov::hosts::cod2
