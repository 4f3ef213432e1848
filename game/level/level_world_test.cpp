/*
 * Checks the entity readers and the whole level build against small maps made in memory. Entity
 * text comes from key and value pairs, and maps are written out and loaded back before use, so the
 * tests see what the loader produces. The reader tests are mostly tables of near misses around
 * each matching rule, while the build tests check that the readers' results reach the right fields
 * and that both failures carry their messages. Hazard expectations are taken from
 * `collect_trigger_records`, which has its own test against planes written by hand.
 */
#include "game/level/level_world.h"

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <utility>

#include "base/hash.h"
#include "fs/asset_source_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/xmodel.h"

namespace brov::game::level {
namespace {

using KeyValues = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Writes one entity in the map's text form, with one quoted key and value per line between braces.
// Nothing is escaped, so a value holding a quote would break the text.
std::string entity(KeyValues pairs) {
    std::string out = "{\n";
    for (const auto& [key, value] : pairs) {
        out += '"';
        out += key;
        out += "\" \"";
        out += value;
        out += "\"\n";
    }
    return out + "}\n";
}

// A worldspawn entity always comes first, so even an empty list gives text with one entity, and no
// reader under test may pick that one up.
std::string entities_text(std::initializer_list<KeyValues> list) {
    std::string out = entity({{"classname", "worldspawn"}});
    for (const KeyValues& pairs : list) out += entity(pairs);
    return out;
}

// Passing the record through the writer and the loader means a map the loader refuses shows up
// here, with its joined error, rather than later in a test.
world::BspFileV59 load(const tools::Bsp59Map& map) {
    auto loaded = world::load_bsp_v59(tools::write_bsp59(map));
    if (!loaded) ADD_FAILURE() << loaded.error().joined();
    return std::move(loaded).value();
}

// For tests that expect the build to succeed. Those that expect an error call
// `build_level_world_cod1` themselves, because this helper records a test failure on one.
std::unique_ptr<LevelWorld> build(const world::BspFileV59& map, const fs::AssetSource* source = nullptr) {
    auto level = build_level_world_cod1(map, source);
    if (!level) ADD_FAILURE() << level.error().joined();
    return std::move(level).value();
}

// Model 12's second brush has this seventh side.
constexpr world::BspPlane SLANTED_PLANE{{0.6f, 0.8f, 0.0f}, 250.0f};

// The box room with brush models 1 to 12: model m is one trigger box at
// x = 20m .. 20m + 10; model 12 has a second box with a slanted seventh side.
tools::Bsp59Map room_with_brush_models(std::string entity_string) {
    tools::Bsp59Map map = tools::scene_box_room();
    world::BspFileV59& r = map.record;
    r.planes.push_back(SLANTED_PLANE);
    for (std::uint32_t m = 1; m <= 12; ++m) {
        const float x = 20.0f * static_cast<float>(m);
        const std::uint32_t first = tools::add_box_brush(r, {x, 0, 0}, {x + 10, 10, 10}, 1);
        std::uint32_t count = 1;
        // A model names its brushes by a first index and a count, so the second box must be added
        // straight after the first.
        if (m == 12) {
            tools::add_box_brush(r, {x, 20, 0}, {x + 10, 30, 10}, 1);
            // A box brush has six sides. The seventh is appended to the shared side list right
            // behind them, which works only while this brush is the last one added.
            r.brushes.back().side_count = 7;
            r.brush_sides.push_back({1, 1});
            count = 2;
        }
        // With two brushes the bounds reach y = 30 to take in the second box, which stands at y =
        // 20 to 30.
        r.models.push_back({{x, 0, 0}, {x + 10, count == 2 ? 30.0f : 10.0f, 10}, 0, 0, 0, 0, first, count});
    }
    r.entity_string = std::move(entity_string);
    return map;
}

// Planes are later compared by position, so this order, low then high side for x, y and z, has to
// match the builder's. Normals point outwards, which negates the distance of a low side: a box
// from x = 20 to 30 gives (-1, 0, 0) with -20 and (1, 0, 0) with 30.
BrushPlanes box_planes(const math::Vec3& mins, const math::Vec3& maxs) {
    return {{{-1, 0, 0}, -mins[0]}, {{1, 0, 0}, maxs[0]}, {{0, -1, 0}, -mins[1]},
            {{0, 1, 0}, maxs[1]},   {{0, 0, -1}, -mins[2]}, {{0, 0, 1}, maxs[2]}};
}

void expect_same_planes(const std::vector<BrushPlanes>& got, const std::vector<BrushPlanes>& want) {
    // A failed ASSERT leaves only this helper, not the test that called it; here it keeps the
    // loops below from indexing past the shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t b = 0; b < got.size(); ++b) {
        SCOPED_TRACE(b);
        ASSERT_EQ(got[b].size(), want[b].size());
        for (std::size_t p = 0; p < got[b].size(); ++p) {
            SCOPED_TRACE(p);
            EXPECT_EQ(got[b][p].normal, want[b][p].normal);
            // Distances must be equal to the bit pattern's value, with no tolerance, so the
            // fixtures use numbers that come through unchanged.
            EXPECT_EQ(got[b][p].dist, want[b][p].dist);
        }
    }
}

// The cases go in as text, so they cover the overload that parses as well as the search behind it.
TEST(SpawnPoint, ClassOrderOriginAndYaw) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<SpawnPoint> want;
    };
    // In "class order beats entity order" no entity has the most preferred class, so the first
    // pass finds nothing. The second pass skips two entities to reach mp_teamdeathmatch_spawn,
    // which gives 3 3 3.
    const Case cases[] = {
        {"tdm spawn with angles",
         entities_text({{{"classname", "mp_tdm_spawn"}, {"origin", "10 20 30"}, {"angles", "0 90 0"}}}),
         SpawnPoint{{10, 20, 30}, 90}},
        {"one angle word",
         entities_text({{{"classname", "mp_tdm_spawn"}, {"origin", "10 20 30"}, {"angles", "0"}}}),
         SpawnPoint{{10, 20, 30}, 0}},
        {"two angle words", entities_text({{{"classname", "mp_tdm_spawn"}, {"origin", "1 2 3"}, {"angles", "0 45"}}}),
         SpawnPoint{{1, 2, 3}, 45}},
        {"yaw not a number",
         entities_text({{{"classname", "mp_tdm_spawn"}, {"origin", "1 2 3"}, {"angles", "0 east 0"}}}),
         SpawnPoint{{1, 2, 3}, 0}},
        {"no angles", entities_text({{{"classname", "mp_dm_spawn"}, {"origin", "1 2 3"}}}), SpawnPoint{{1, 2, 3}, 0}},
        {"a preferred class without origin loses",
         entities_text({{{"classname", "mp_deathmatch_spawn"}, {"angles", "0 10 0"}},
                        {{"classname", "mp_dm_spawn"}, {"origin", "4 5 6"}, {"angles", "0 20 0"}}}),
         SpawnPoint{{4, 5, 6}, 20}},
        {"an origin that does not parse loses",
         entities_text({{{"classname", "mp_deathmatch_spawn"}, {"origin", "1 2"}},
                        {{"classname", "info_player_start"}, {"origin", "7 8 9"}}}),
         SpawnPoint{{7, 8, 9}, 0}},
        {"class order beats entity order",
         entities_text({{{"classname", "info_player_start"}, {"origin", "1 1 1"}},
                        {{"classname", "mp_tdm_spawn"}, {"origin", "2 2 2"}},
                        {{"classname", "mp_teamdeathmatch_spawn"}, {"origin", "3 3 3"}},
                        {{"classname", "mp_deathmatch_intermission"}, {"origin", "4 4 4"}}}),
         SpawnPoint{{3, 3, 3}, 0}},
        {"entity order within a class",
         entities_text({{{"classname", "mp_dm_spawn"}, {"origin", "1 1 1"}},
                        {{"classname", "mp_dm_spawn"}, {"origin", "2 2 2"}}}),
         SpawnPoint{{1, 1, 1}, 0}},
        {"intermission before info_player_start",
         entities_text({{{"classname", "info_player_start"}, {"origin", "1 1 1"}},
                        {{"classname", "mp_deathmatch_intermission"}, {"origin", "4 4 4"}, {"angles", "0 180 0"}}}),
         SpawnPoint{{4, 4, 4}, 180}},
        {"none of the six classes",
         entities_text({{{"classname", "mp_custom_spawnpoint"}, {"origin", "1 1 1"}},
                        {{"classname", "mp_dm_start"}, {"origin", "2 2 2"}},
                        {{"classname", "MP_DM_SPAWN"}, {"origin", "3 3 3"}}}),
         std::nullopt},
        {"empty text", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SpawnPoint> got = find_spawn_point(c.text);
        // Once both sides agree on whether there is a spawn point, `got` alone decides whether the
        // values below can be read.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) continue;
        EXPECT_EQ(got->origin, c.want->origin);
        EXPECT_EQ(got->yaw, c.want->yaw);
    }
}

TEST(SpawnPoint, TheBuildFallsBackToAboveTheOrigin) {
    tools::Bsp59Map map = tools::scene_box_room();
    // This entity has a usable origin but a class outside the six, so 5 5 5 must not be taken.
    map.record.entity_string = entities_text({{{"classname", "mp_dm_start"}, {"origin", "5 5 5"}}});
    const auto level = build(load(map));
    EXPECT_EQ(level->spawn_point.origin, (math::Vec3{0, 0, 64}));
    EXPECT_EQ(level->spawn_point.yaw, 0.0f);

    // The room's own info_player_start.
    const auto room = build(load(tools::scene_box_room()));
    EXPECT_EQ(room->spawn_point.origin, (math::Vec3{0, 0, 8}));
    EXPECT_EQ(room->spawn_point.yaw, 90.0f);
}

TEST(SpawnOrigins, PlayerSpawnClassesInEntityOrder) {
    struct Case {
        std::string_view classname;
        bool spawn;
    };
    // "mp_spawn" passes because one underscore serves both tests: it ends the "mp_" prefix and
    // begins "_spawn". "team_spawn" has only the second part and "mp_dm_start" only the first.
    for (const Case& c : {Case{"mp_custom_spawnpoint", true}, Case{"mp_spawn", true}, Case{"mp_dm_spawn", true},
                          Case{"info_player_start", true}, Case{"mp_dm_start", false}, Case{"mp_", false},
                          Case{"MP_dm_spawn", false}, Case{"info_player_start2", false},
                          Case{"team_spawn", false}, Case{"", false}}) {
        SCOPED_TRACE(c.classname);
        EXPECT_EQ(is_player_spawn_class(c.classname), c.spawn);
    }

    const auto entities = world::parse_entity_string(
        entities_text({{{"classname", "mp_custom_spawnpoint"}, {"origin", "1 1 1"}},
                       {{"classname", "mp_dm_start"}, {"origin", "2 2 2"}},
                       {{"classname", "mp_spawn"}, {"origin", "3 3 3"}},
                       {{"classname", "mp_tdm_spawn"}},
                       {{"classname", "mp_tdm_spawn"}, {"origin", "x 0 0"}},
                       {{"origin", "4 4 4"}},
                       {{"classname", "info_player_start"}, {"origin", "5 5 5"}}}));
    // Four of the seven listed entities drop out: one by its class, one for having no class name,
    // one without an origin and one whose origin "x 0 0" does not parse.
    EXPECT_EQ(collect_spawn_origins(entities), (std::vector<math::Vec3>{{1, 1, 1}, {3, 3, 3}, {5, 5, 5}}));
}

TEST(BaseAssault, OriginsOfBasObjectsInEntityOrder) {
    const auto entities = world::parse_entity_string(
        entities_text({{{"script_gameobjectname", "ctf bas"}, {"origin", "1 2 3"}},
                       {{"script_gameobjectname", "base"}, {"origin", "9 9 9"}},
                       {{"script_gameobjectname", "bas"}},
                       {{"script_gameobjectname", "BAS"}, {"origin", "8 8 8"}},
                       {{"script_gameobjectname", "\tbas  dm"}, {"origin", "4 5 6"}}}));
    // The name is matched by whole words: "ctf bas" and the tabbed "bas  dm" count, while "base"
    // merely begins with the word and "BAS" differs in case. The plain "bas" fails only for want
    // of an origin.
    EXPECT_EQ(collect_base_assault_origins(entities), (std::vector<math::Vec3>{{1, 2, 3}, {4, 5, 6}}));
}

TEST(TriggerRecords, EveryBrushModelsBrushesAsPlanes) {
    const world::BspFileV59 map = load(room_with_brush_models(entities_text({})));
    const TriggerRecords records = collect_trigger_records(map);
    // Twelve brush models and the world make 13 lists.
    ASSERT_EQ(records.size(), 13u);
    EXPECT_TRUE(records[0].empty());  // the world's walls are no trigger
    expect_same_planes(records[1], {box_planes({20, 0, 0}, {30, 10, 10})});
    // Model 12 starts at x = 20 * 12 = 240, and its second box is the one with the extra side.
    BrushPlanes slanted = box_planes({240, 20, 0}, {250, 30, 10});
    slanted.push_back({SLANTED_PLANE.normal, SLANTED_PLANE.dist});
    expect_same_planes(records[12], {box_planes({240, 0, 0}, {250, 10, 10}), slanted});
}

TEST(HazardVolumes, HurtTriggersAndMinefields) {
    // The map supplies only the brush models; each case brings its own entity text, so all of them
    // run against the same records.
    const world::BspFileV59 map = load(room_with_brush_models(entities_text({})));
    const TriggerRecords all = collect_trigger_records(map);
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::size_t> models;  // whose brushes, in this order
    };
    // With 13 lists the last valid number is 12, so "*13" is the first one refused. "*0" is in
    // range but yields nothing, because the world's list is empty.
    const Case cases[] = {
        {"hurt", entities_text({{{"classname", "trigger_hurt"}, {"model", "*12"}}}), {12}},
        {"named twice", entities_text({{{"classname", "trigger_hurt"}, {"model", "*12"}},
                                       {{"classname", "trigger_hurt"}, {"model", "*12"}}}),
         {12}},
        {"negative", entities_text({{{"classname", "trigger_hurt"}, {"model", "*-12"}}}), {}},
        {"no number", entities_text({{{"classname", "trigger_hurt"}, {"model", "*"}}}), {}},
        {"trailing text", entities_text({{{"classname", "trigger_hurt"}, {"model", "*3x"}}}), {}},
        {"no star", entities_text({{{"classname", "trigger_hurt"}, {"model", "3"}}}), {}},
        {"no model", entities_text({{{"classname", "trigger_hurt"}}}), {}},
        {"plus sign", entities_text({{{"classname", "trigger_hurt"}, {"model", "*+3"}}}), {3}},
        {"past the models", entities_text({{{"classname", "trigger_hurt"}, {"model", "*13"}}}), {}},
        {"the world", entities_text({{{"classname", "trigger_hurt"}, {"model", "*0"}}}), {}},
        {"minefield",
         entities_text({{{"classname", "trigger_multiple"}, {"targetname", "minefield"}, {"model", "*5"}}}),
         {5}},
        {"Minefield",
         entities_text({{{"classname", "trigger_multiple"}, {"targetname", "Minefield"}, {"model", "*5"}}}),
         {}},
        {"multiple without targetname", entities_text({{{"classname", "trigger_multiple"}, {"model", "*5"}}}), {}},
        {"minefield of another class",
         entities_text({{{"classname", "trigger_once"}, {"targetname", "minefield"}, {"model", "*5"}}}),
         {}},
        {"Trigger_hurt", entities_text({{{"classname", "Trigger_hurt"}, {"model", "*5"}}}), {}},
        {"entity order",
         entities_text({{{"classname", "trigger_hurt"}, {"model", "*7"}},
                        {{"classname", "trigger_multiple"}, {"targetname", "minefield"}, {"model", "*12"}},
                        {{"classname", "trigger_hurt"}, {"model", "*+7"}},
                        {{"classname", "trigger_hurt"}, {"model", "*2"}}}),
         {7, 12, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BrushPlanes> want;
        // Brushes are expected in the order of the triggers. For {7, 12, 2} that makes 1 + 2 + 1 =
        // 4 volumes, and the later trigger that names model 7 as "*+7" adds none.
        for (const std::size_t m : c.models) want.insert(want.end(), all[m].begin(), all[m].end());
        // Taking volumes empties lists, so each case works on a fresh copy and `all` stays whole
        // for the expected values.
        TriggerRecords records = all;
        const std::vector<BrushPlanes> got = take_hazard_volumes(world::parse_entity_string(c.text), records);
        expect_same_planes(got, want);
        // The size check above cannot show that the source lists were cleared, so this looks at
        // them directly.
        for (const std::size_t m : c.models) EXPECT_TRUE(records[m].empty());
    }
}

TEST(RubbleModels, NoteworthyRubbleWithABrushModel) {
    const auto entities = world::parse_entity_string(
        entities_text({{{"script_noteworthy", "rubble"}, {"model", "*4"}},
                       {{"script_noteworthy", "Rubble"}, {"model", "*5"}},
                       {{"script_noteworthy", "rubble"}},
                       {{"script_noteworthy", "rubble"}, {"model", "*x"}},
                       {{"script_noteworthy", "rubble"}, {"model", "xmodel/rubble"}},
                       {{"script_noteworthy", "rubble"}, {"model", "*+9"}},
                       {{"script_noteworthy", "rubble"}, {"model", "*18446744073709551615"}},
                       {{"script_noteworthy", "rubble"}, {"model", "*18446744073709551616"}},
                       {{"model", "*6"}}}));
    // The largest 64-bit number is kept although the map could never hold that many models, since
    // this reader knows no model count. One more than that overflows and is dropped, as are "*x"
    // and a model path.
    EXPECT_EQ(collect_rubble_models(entities), (std::vector<std::uint64_t>{4, 9, 18446744073709551615u}));
}

TEST(LevelWorldBuild, GathersEveryListOfTheMap) {
    // Each collector gets at least one entity of its own here, and model 12 is named by two hurt
    // triggers so that the build's use of the records is covered too.
    const world::BspFileV59 map = load(room_with_brush_models(
        entities_text({{{"classname", "mp_dm_spawn"}, {"origin", "10 20 30"}, {"angles", "0 45 0"}},
                       {{"classname", "mp_spawn"}, {"origin", "1 2 3"}},
                       {{"classname", "trigger_hurt"}, {"model", "*12"}},
                       {{"classname", "trigger_hurt"}, {"model", "*12"}},
                       {{"classname", "trigger_multiple"}, {"targetname", "minefield"}, {"model", "*+3"}},
                       {{"classname", "script_brushmodel"}, {"script_noteworthy", "rubble"}, {"model", "*4"}},
                       {{"classname", "script_model"}, {"script_gameobjectname", "bas"}, {"origin", "7 8 9"}}})));
    const auto level = build(map);
    // "mp_spawn" counts as a player spawn but is not among the six preferred classes, so it
    // appears in the origins below and not here.
    EXPECT_EQ(level->spawn_point.origin, (math::Vec3{10, 20, 30}));
    EXPECT_EQ(level->spawn_point.yaw, 45.0f);
    EXPECT_EQ(level->spawn_origins, (std::vector<math::Vec3>{{10, 20, 30}, {1, 2, 3}}));
    const TriggerRecords all = collect_trigger_records(map);
    std::vector<BrushPlanes> want = all[12];
    // Model 3 has a single brush, so this is its whole list. With the two brushes of model 12,
    // taken once, three volumes are expected.
    want.push_back(all[3][0]);
    expect_same_planes(level->hazard_volumes, want);
    EXPECT_EQ(level->rubble_models, std::vector<std::uint64_t>{4});
    EXPECT_EQ(level->base_assault_origins, (std::vector<math::Vec3>{{7, 8, 9}}));
    EXPECT_FALSE(level->static_props.has_value());
    EXPECT_TRUE(level->extra_words.empty());
    // Both worlds must keep an entry for the world model as well as the twelve brush models, so
    // that model numbers remain usable as indexes.
    EXPECT_EQ(level->map.model_bounds.size(), 13u);
    EXPECT_EQ(level->collision.submodels.size(), 13u);
}

TEST(LevelWorldBuild, TheDemoMapSpawnsOnItsTdmSpawnAndHurtsInItsTrigger) {
    const world::BspFileV59 map = load(tools::scene_demo_map());
    const auto level = build(map);
    // mp_tdm_spawn ranks above the room's info_player_start.
    EXPECT_EQ(level->spawn_point.origin, (math::Vec3{-128, -128, 8}));
    EXPECT_EQ(level->spawn_point.yaw, 45.0f);
    expect_same_planes(level->hazard_volumes, collect_trigger_records(map)[1]);
    // Comparing with model 1's list would also succeed if both were empty; this makes sure a
    // volume was really found.
    ASSERT_EQ(level->hazard_volumes.size(), 1u);
}

TEST(LevelWorldBuild, AMapWorldThatCannotBeBuiltIsAnError) {
    tools::Bsp59Map map = tools::scene_box_room();
    // Areas are numbered from 0, so using the limit itself as an area number is the smallest step
    // too far: area 1024 means 1025 areas.
    map.record.leaf_areas[1].area = static_cast<std::int32_t>(world::MAP_WORLD_MAX_AREAS);
    const auto level = build_level_world_cod1(load(map), nullptr);
    ASSERT_FALSE(level.has_value());
    // The joined message puts the step that failed before its cause, which shows that the build
    // added its context.
    EXPECT_EQ(level.error().joined(), "building the map world: map has 1025 areas, at most 1024 are supported");
}

// The two grids sit on either side of the cell bound: 128 x 18 = 2304 cells are refused, while 128
// x 16 = 2048 pass.
TEST(LevelWorldBuild, APatchPastTheBuildBoundsRefusesTheMap) {
    // A flat 129x19 grid: 128 x 18 cells, past the cell bound.
    const auto level = build_level_world_cod1(load(tools::scene_room_with_flat_patch(129, 19)), nullptr);
    ASSERT_FALSE(level.has_value());
    EXPECT_EQ(level.error().joined(), "patch surface 0 (129x19) takes more work to build than a patch may");

    // A 129x17 grid is within the bounds (and, a flat grid of more cells than
    // a shape holds facets, builds no collision).
    EXPECT_TRUE(build_level_world_cod1(load(tools::scene_room_with_flat_patch(129, 17)), nullptr).has_value());
}

// One model, "prop_box": a floor square of two triangles over -8..8 at z = 0.
class PropSource final : public fs::testing::AssetSourceTesting {
public:
    GameKind game_kind() const override { return GameKind::Cod1; }
    // The file calls answer as if nothing were there, so the prop can come only from
    // `xmodel_by_name`.
    std::optional<std::vector<std::uint8_t>> read_file(std::string_view) const override { return std::nullopt; }
    bool has_file(std::string_view) const override { return false; }
    std::vector<std::string> list_files(std::string_view, std::string_view) const override { return {}; }
    fs::AssetStore& asset_store() const override { return store_; }
    std::optional<fs::XModelResult> xmodel_by_name(std::string_view name) const override {
        // Filled in place: g++ at -O1 takes a converted return value for an
        // uninitialized read.
        std::optional<fs::XModelResult> out;
        if (name != "prop_box") {
            // An unknown name gives a filled optional that holds an error, not an empty optional,
            // so the test exercises a load that failed.
            out.emplace(make_error("no model {}", name));
            return out;
        }
        auto model = std::make_shared<world::XModelV14>();
        world::ModelCollisionSurface s;
        // The two triangles share the diagonal from (-8, -8) to (8, 8) and together cover the
        // square.
        s.triangles = {{{-8, -8, 0}, {8, -8, 0}, {8, 8, 0}}, {{-8, -8, 0}, {8, 8, 0}, {-8, 8, 0}}};
        // The surface is flat, so its bounds have no height: both z values are 0.
        s.mins = {-8, -8, 0};
        s.maxs = {8, 8, 0};
        s.contents = 1;
        model->collision = {s};
        out.emplace(std::shared_ptr<const world::XModelV14>(std::move(model)));
        return out;
    }

private:
    // Mutable because `asset_store` is const yet hands out a reference that can be written
    // through.
    mutable fs::AssetStore store_;
};

TEST(LevelWorldBuild, StaticPropsOnlyWithASource) {
    tools::Bsp59Map room = tools::scene_box_room();
    // Appending keeps the room's own entities. The entity says "xmodel/prop_box" while the source
    // knows "prop_box", so the prop is found only if the folder prefix has been removed on the
    // way.
    room.record.entity_string += entity({{"classname", "misc_model"}, {"model", "xmodel/prop_box"}, {"origin", "0 0 10"}});
    room.record.entity_string += entity({{"classname", "misc_model"}, {"model", "xmodel/prop_gone"}});
    const world::BspFileV59 map = load(room);

    const auto bare = build(map);
    // The text names props here as well; without a source they are neither recorded nor added to
    // the collision world.
    EXPECT_FALSE(bare->static_props.has_value());
    EXPECT_TRUE(bare->collision.static_models.empty());

    const PropSource source;
    const auto level = build(map, &source);
    ASSERT_TRUE(level->static_props.has_value());
    // The expected hash is taken from the loaded map's text, the same string the build was given.
    EXPECT_EQ(level->static_props->entity_string_hash, hash_str_default(map.entity_string));
    ASSERT_EQ(level->static_props->boxes.size(), 1u);  // the model that failed to load is left out
    // The prop's box is its surface bounds moved by the origin 0 0 10, so x and y stay at -8 to 8
    // and both z values become 10.
    EXPECT_EQ(level->static_props->boxes[0].mins, (math::Vec3{-8, -8, 10}));
    EXPECT_EQ(level->static_props->boxes[0].maxs, (math::Vec3{8, 8, 10}));
    EXPECT_EQ(level->collision.static_models.size(), 1u);
    // Both triangles of the placed prop must reach the collision world, not just its box.
    EXPECT_EQ(level->collision.static_triangles.size(), 2u);
}

}  // namespace
}  // namespace brov::game::level
