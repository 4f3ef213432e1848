/*
 * Builds zone images in memory with the fixture writers, walks them, and compares the kept records
 * with the bytes and addresses the writers report. Single words of a record are patched to null,
 * inline, insert or offset values to fix how the walk treats each kind. A misjudged size shows up
 * in later arrays, in the next asset or in the final stream position, because the walk reads in
 * stream order with no way to resynchronise. Tests that need only the result use `walk_image`;
 * those that inspect recorded ranges or block positions hold the walker itself through
 * `open_walker`.
 */
#include "cod4/assets/world.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "cod4/map_zone.h"
#include "cod4/walk.h"
#include "cod4/zone_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/clipmap_fixture.h"
#include "tools/fixtures/fastfile_writer.h"
#include "world/clipmap/clip_map.h"

namespace brov::cod4::assets::world {
namespace {

using testing::open_walker;
using testing::walk_image;
using tools::FF_INLINE;
using tools::FF_INSERT;
using tools::FF_NULL;
using tools::ff_address;
using tools::ff_offset;
using tools::FfBlock;
using tools::FfClipMap;
using tools::FfDynEntity;
using tools::ZoneImageWriter;

// Type numbers as a zone's asset list stores them. The `AssetHandle` a walk returns carries a
// number one lower: a type 10 entry gives handle {9, 0}, type 11 gives {10, 0} and type 15 gives
// {14, 0}.
constexpr std::uint32_t COL_MAP_SP = 10;
constexpr std::uint32_t COL_MAP_MP = 11;
constexpr std::uint32_t COM_MAP = 12;
constexpr std::uint32_t GAME_MAP_SP = 13;
constexpr std::uint32_t MAP_ENTS = 15;
// An address no zone here records anything at.
constexpr std::uint32_t NOWHERE = ff_offset(ff_address(FfBlock::Large, 0x100));

// The arrays that exist only with the keep flag, as `KeptBytes`. The names serve twice, as keys of
// `bulk_array` and as keys of the fixture's `arrays`, so a new entry needs both. Planes and leaf
// brushes are left out because they are `SharedBytes` and are compared through `shared`.
const std::vector<std::string> BULK_ARRAYS = {
    "brush_sides", "brush_edges", "nodes",  "leafs",      "leaf_brush_nodes", "leaf_surfaces",
    "verts",       "tri_indices", "walkable_bits", "borders", "partitions", "aabb_trees",
    "submodels",   "brushes",     "visibility"};

// Looks the field up through a table of member pointers, so that one loop can compare all the bulk
// arrays. An unknown name throws from `at` instead of passing unnoticed. The result refers into
// `map`, which must outlive it.
const KeptBytes& bulk_array(const ClipMap& map, const std::string& name) {
    static const std::map<std::string, KeptBytes ClipMap::*> FIELDS = {
        {"brush_sides", &ClipMap::brush_sides},     {"brush_edges", &ClipMap::brush_edges},
        {"nodes", &ClipMap::nodes},                 {"leafs", &ClipMap::leafs},
        {"leaf_brush_nodes", &ClipMap::leaf_brush_nodes}, {"leaf_surfaces", &ClipMap::leaf_surfaces},
        {"verts", &ClipMap::verts},                 {"tri_indices", &ClipMap::tri_indices},
        {"walkable_bits", &ClipMap::walkable_bits}, {"borders", &ClipMap::borders},
        {"partitions", &ClipMap::partitions},       {"aabb_trees", &ClipMap::aabb_trees},
        {"submodels", &ClipMap::submodels},         {"brushes", &ClipMap::brushes},
        {"visibility", &ClipMap::visibility}};
    return map.*FIELDS.at(name);
}

// What a walk without the keep flag keeps of a clip map as well.
void expect_same_kept_either_way(const ClipMap& a, const ClipMap& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.plane_count, b.plane_count);
    EXPECT_EQ(a.brush_side_count, b.brush_side_count);
    EXPECT_EQ(a.leaf_brush_node_count, b.leaf_brush_node_count);
    EXPECT_EQ(a.tri_count, b.tri_count);
    EXPECT_EQ(a.brush_count, b.brush_count);
    EXPECT_EQ(a.cluster_count, b.cluster_count);
    EXPECT_EQ(a.dyn_entity_counts, b.dyn_entity_counts);
    EXPECT_EQ(a.checksum, b.checksum);
    EXPECT_EQ(a.planes_address, b.planes_address);
    EXPECT_EQ(a.brush_sides_address, b.brush_sides_address);
    EXPECT_EQ(a.brush_edges_address, b.brush_edges_address);
    EXPECT_EQ(a.borders_address, b.borders_address);
    EXPECT_EQ(a.static_models, b.static_models);
    EXPECT_EQ(a.materials, b.materials);
    EXPECT_EQ(a.map_ents, b.map_ents);
    EXPECT_EQ(a.dyn_entities, b.dyn_entities);
    // Only the number of lists can agree: there is one slot per leaf brush node in both walks, but
    // the brush numbers inside are filled in with the keep flag alone.
    EXPECT_EQ(a.leaf_brush_lists.size(), b.leaf_brush_lists.size());
}

// A null pointer and an empty array both come back as an empty vector, so a test that cares
// whether the bytes were dropped has to check the pointer itself.
std::vector<std::uint8_t> shared(const SharedBytes& bytes) { return bytes ? *bytes : std::vector<std::uint8_t>{}; }

// Walks a zone whose one asset is a multiplayer clip map. `placed`, when given, receives the bytes
// and addresses the writer used; it is filled before the walk, so it is valid even when the walk
// fails.
Result<ZoneAssets> walk_clip_map(const brov::world::SharedClipMap& map, const FfClipMap& clip, bool keep,
                                 tools::FfClipMapPlaced* placed = nullptr) {
    ZoneImageWriter w({}, 1);
    w.entry(0, COL_MAP_MP, FF_INLINE);
    tools::FfClipMapPlaced at = tools::ff_clip_map(w, map, clip);
    if (placed != nullptr) *placed = at;
    return walk_image(w, keep);
}

TEST(ClipMapAssets, BoxRoomKeptAndDropped) {
    tools::FfBoxRoomZone zone = tools::ff_box_room_zone();
    const brov::world::SharedClipMap& room = *zone.room;
    brov::testing::TempDir dir;
    const std::filesystem::path path = dir / "zone/english/mp_box.ff";
    ASSERT_TRUE(tools::write_file_bytes(path, tools::fastfile_bytes(zone.writer.image())));
    // The two walks take different routes: this one goes through a fastfile on disk and the map
    // zone loader, the other reads the same image directly with the keep flag off. Equal end
    // positions further down therefore cover both the loader and the dropping of arrays.
    Result<ZoneAssets> kept = open_and_walk_map_zone(path, "mp_box");
    ASSERT_TRUE(kept) << kept.error().joined();
    Result<ZoneAssets> dropped = walk_image(zone.writer, false);
    ASSERT_TRUE(dropped) << dropped.error().joined();

    ASSERT_EQ(kept->kept.clip_maps.size(), 1u);
    ASSERT_EQ(dropped->kept.clip_maps.size(), 1u);
    const ClipMap& map = kept->kept.clip_maps[0];
    const ClipMap& bare = dropped->kept.clip_maps[0];
    const auto& arrays = zone.clip_map.arrays;
    const auto& addresses = zone.clip_map.addresses;
    EXPECT_EQ(map.name, "maps/mp/mp_box.d3dbsp");
    EXPECT_EQ(map.checksum, 0x600DF00Du);
    EXPECT_EQ(shared(map.planes), arrays.at("planes"));
    EXPECT_EQ(shared(map.leaf_brushes), arrays.at("leaf_brushes"));
    for (const std::string& name : BULK_ARRAYS) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(bulk_array(map, name));
        EXPECT_EQ(*bulk_array(map, name), arrays.at(name));
        EXPECT_FALSE(bulk_array(bare, name));
    }
    EXPECT_FALSE(bare.planes);
    EXPECT_FALSE(bare.leaf_brushes);
    EXPECT_EQ(map.planes_address, addresses.at("planes"));
    EXPECT_EQ(map.brush_sides_address, addresses.at("brush_sides"));
    EXPECT_EQ(map.brush_edges_address, addresses.at("brush_edges"));
    EXPECT_EQ(map.borders_address, addresses.at("borders"));
    EXPECT_EQ(map.materials, arrays.at("materials"));
    ASSERT_EQ(map.static_models.size(), 2u);
    // The fixture array holds two records of 80 bytes, so everything from byte 80 on is the second
    // record.
    EXPECT_EQ(map.static_models[1].bytes,
              std::vector<std::uint8_t>(arrays.at("static_models").begin() + 80, arrays.at("static_models").end()));
    EXPECT_FALSE(map.static_models[0].model);

    ASSERT_EQ(map.leaf_brush_lists.size(), room.leaf_brush_nodes.size());
    std::size_t lists = 0;
    for (std::size_t i = 0; i < room.leaf_brush_nodes.size(); ++i) {
        SCOPED_TRACE(i);
        const brov::world::LeafBrushNode& node = room.leaf_brush_nodes[i];
        EXPECT_FALSE(bare.leaf_brush_lists[i]);
        // A node with flags set or with a count of 0 has no brush list of its own, and its slot
        // must stay empty even with the keep flag.
        if (node.flags != 0 || node.count == 0) {
            EXPECT_FALSE(map.leaf_brush_lists[i]);
            continue;
        }
        ++lists;
        // The expected numbers come from the room the fixture was built from, not from the zone
        // bytes, so this also checks that the node's offset word was turned into the right element
        // position.
        const auto first = room.leaf_brushes.begin() + node.first_leaf_brush;
        EXPECT_EQ(map.leaf_brush_lists[i], std::vector<std::uint16_t>(first, first + node.count));
    }
    // Without this the loop could pass on a room in which no node has a list.
    EXPECT_GT(lists, 0u);

    EXPECT_EQ(map.map_ents, std::optional<std::uint32_t>(0));
    ASSERT_EQ(kept->kept.map_ents.size(), 1u);
    // The zone's own map entities entry yields the same handle index the clip map holds, and just
    // one record is kept, so the two share it.
    EXPECT_EQ(kept->entries.at(4), (AssetHandle{14, 0}));
    const ClipMapDynamicEntity& first = map.dyn_entities[0].at(0);
    const ClipMapDynamicEntity& second = map.dyn_entities[1].at(0);
    ASSERT_TRUE(first.pieces);
    EXPECT_EQ(first.pieces->name, "crate_pieces");
    EXPECT_EQ(first.pieces->pieces,
              (std::vector<ModelPiece>{{std::nullopt, {1, 2, 3}}, {std::nullopt, {-4, 0, 0.5f}}}));
    EXPECT_EQ(second.pieces, first.pieces);
    EXPECT_EQ(first.effect, std::optional<std::uint32_t>(0));
    EXPECT_EQ(first.phys_preset, std::optional<std::uint32_t>(0));
    EXPECT_EQ(first.bytes.size(), 96u);
    EXPECT_EQ(second.bytes.at(0), 0x44);
    EXPECT_FALSE(second.effect);

    expect_same_kept_either_way(map, bare);
    // Dropping an array must still consume its bytes and advance the blocks exactly as keeping it
    // does; otherwise whatever follows would be read from the wrong place.
    EXPECT_EQ(kept->inflated_end, dropped->inflated_end);
    EXPECT_EQ(kept->high_water, dropped->high_water);
    // Three pairs of runtime arrays of one entity each, then the game
    // world's two nodes at a 16-byte boundary.
    EXPECT_EQ(kept->high_water[1], 2u * (32 + 12 + 20) + 2 * 16);
}

TEST(ClipMapAssets, SpAssetGivesTheSameRecordInItsList) {
    Result<ZoneAssets> mp = walk_image(tools::ff_box_room_zone(false).writer, true);
    Result<ZoneAssets> sp = walk_image(tools::ff_box_room_zone(true).writer, true);
    ASSERT_TRUE(mp) << mp.error().joined();
    ASSERT_TRUE(sp) << sp.error().joined();
    // The two types share a walk but not a list: an index from a type 10 handle is only valid in
    // `clip_maps_sp`.
    EXPECT_TRUE(sp->kept.clip_maps.empty());
    ASSERT_EQ(sp->kept.clip_maps_sp.size(), 1u);
    EXPECT_EQ(sp->entries.at(0), (AssetHandle{9, 0}));
    EXPECT_EQ(mp->entries.at(0), (AssetHandle{10, 0}));
    const ClipMap& a = mp->kept.clip_maps[0];
    const ClipMap& b = sp->kept.clip_maps_sp[0];
    expect_same_kept_either_way(a, b);
    EXPECT_EQ(shared(a.planes), shared(b.planes));
    for (const std::string& name : BULK_ARRAYS) EXPECT_EQ(bulk_array(a, name), bulk_array(b, name)) << name;
    EXPECT_EQ(a.leaf_brush_lists, b.leaf_brush_lists);
}

TEST(ClipMapAssets, NullAndOffsetWords) {
    const brov::world::SharedClipMap room = tools::fixture_cod4_room();
    FfClipMap clip;
    clip.static_models = {{}, {}};
    clip.brush_edges = {9, 8, 7};
    clip.dyn_entities[0] = {FfDynEntity{}};
    clip.dyn_entities[1] = {FfDynEntity{}, FfDynEntity{}};
    // Null lists whatever their counts say; a null bulk word and its
    // address; an offset word read in place.
    clip.words = {{20, FF_NULL}, {28, FF_NULL}, {248, FF_NULL}, {252, FF_NULL},
                  {36, FF_NULL}, {60, FF_NULL}, {44, ff_offset(0x40000010)}};
    tools::FfClipMapPlaced placed;
    Result<ZoneAssets> walked = walk_clip_map(room, clip, true, &placed);
    ASSERT_TRUE(walked) << walked.error().joined();
    const ClipMap& map = walked->kept.clip_maps.at(0);
    // Counts are kept as stored even when the list's word is null, so a reader must go by the size
    // of the list and not by the count.
    EXPECT_EQ(map.static_model_count, 2u);
    EXPECT_TRUE(map.static_models.empty());
    EXPECT_GT(map.material_count, 0u);
    EXPECT_TRUE(map.materials.empty());
    EXPECT_EQ(map.dyn_entity_counts, (std::array<std::uint16_t, 2>{1, 2}));
    EXPECT_TRUE(map.dyn_entities[0].empty());
    EXPECT_TRUE(map.dyn_entities[1].empty());
    EXPECT_FALSE(map.brush_sides);
    EXPECT_EQ(map.brush_sides_address, 0u);
    EXPECT_FALSE(map.leafs);
    // For a bulk array the word only says whether the array is there. The three bytes are read at
    // the current stream position although the word points elsewhere, and the recorded address is
    // where they were read, not the word's target.
    EXPECT_EQ(map.brush_edges, KeptBytes(clip.brush_edges));
    EXPECT_EQ(map.brush_edges_address, placed.addresses.at("brush_edges"));
    EXPECT_NE(map.brush_edges_address, 0x40000010u);
}

// A room-less clip map whose mesh has `tris` triangles.
brov::world::SharedClipMap mesh_of(std::size_t tris) {
    brov::world::SharedClipMap map;
    map.mesh.emplace();
    map.mesh->verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // The same triangle is repeated, since only the number of triangles matters to the sizes under
    // test. With 0 the mesh still exists and has vertices.
    map.mesh->tri_indices.assign(tris, {0, 1, 2});
    return map;
}

TEST(ClipMapAssets, WalkableBitsSizes) {
    // The sizes fit three bits a triangle, rounded up to whole 4-byte words: 10 triangles need 30
    // bits and fit in 4 bytes, 11 need 33 bits and take 8.
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1, 4}, {10, 4}, {11, 8}};
    for (const auto& [tris, bytes] : cases) {
        SCOPED_TRACE(tris);
        FfClipMap clip;
        // The word is forced to inline so that the array counts as present even with no triangles;
        // the result is then an empty array rather than none.
        clip.words = {{104, FF_INLINE}};
        Result<ZoneAssets> walked = walk_clip_map(mesh_of(tris), clip, true);
        ASSERT_TRUE(walked) << walked.error().joined();
        const ClipMap& map = walked->kept.clip_maps.at(0);
        ASSERT_TRUE(map.walkable_bits);
        EXPECT_EQ(map.walkable_bits->size(), bytes);
        // With no triangles the index array may be absent or empty, and both count as size 0.
        EXPECT_EQ(map.tri_indices ? map.tri_indices->size() : 0, 6 * tris);
    }
}

TEST(ClipMapAssets, LeafBrushNodeLists) {
    brov::world::SharedClipMap map;
    map.leaf_brushes = {3, 1, 4, 1, 5};
    // The token goes into a float field, so its bits are copied; converting the value would store
    // a different word.
    const float insert_word = std::bit_cast<float>(FF_INSERT);
    // Counts 0 and -1 whose word at 8 would fail if it were read.
    brov::world::LeafBrushNode empty;
    empty.flags = 1;
    empty.dist = insert_word;
    brov::world::LeafBrushNode chained = empty;
    chained.next = 1;
    brov::world::LeafBrushNode leaf;
    leaf.count = 2;
    leaf.first_leaf_brush = 1;
    brov::world::LeafBrushNode unresolved = leaf;
    brov::world::LeafBrushNode inline_list = leaf;
    inline_list.count = 3;
    map.leaf_brush_nodes = {empty, chained, leaf, unresolved, inline_list};
    FfClipMap clip;
    // Keyed by node index: node 3 gets an offset that resolves to nothing and node 4 carries its
    // list inline. Node 2 keeps what the writer gives it.
    clip.leaf_brush_list_tokens = {{3, NOWHERE}, {4, FF_INLINE}};
    Result<ZoneAssets> walked = walk_clip_map(map, clip, true);
    ASSERT_TRUE(walked) << walked.error().joined();
    const ClipMap& kept = walked->kept.clip_maps.at(0);
    using List = std::optional<std::vector<std::uint16_t>>;
    // Node 2 takes two numbers from position 1 of {3, 1, 4, 1, 5}, which is {1, 4}; node 4 takes
    // three, {1, 4, 1}. An unresolved list leaves its slot empty and is counted as missing, and
    // the walk goes on.
    EXPECT_EQ(kept.leaf_brush_lists,
              (std::vector<List>{std::nullopt, std::nullopt, std::vector<std::uint16_t>{1, 4}, std::nullopt,
                                 std::vector<std::uint16_t>{1, 4, 1}}));
    EXPECT_EQ(walked->missing.at("leaf brushes"), 1u);
}

TEST(ClipMapAssets, InlinePlanesAndBoxBrushAreConsumed) {
    const brov::world::SharedClipMap room = tools::fixture_cod4_room();
    for (bool inline_planes : {false, true}) {
        SCOPED_TRACE(inline_planes);
        FfClipMap clip;
        clip.inline_planes = inline_planes;
        tools::FfClipMapPlaced placed;
        Result<ZoneAssets> walked = walk_clip_map(room, clip, true, &placed);
        ASSERT_TRUE(walked) << walked.error().joined();
        const ClipMap& map = walked->kept.clip_maps.at(0);
        // The kept arrays must match the writer's bytes in both runs. With planes inline, extra
        // plane bytes lie in the stream between arrays, and consuming too few or too many would
        // shift what is read next.
        EXPECT_EQ(map.nodes, KeptBytes(placed.arrays.at("nodes")));
        EXPECT_EQ(map.brush_sides, KeptBytes(placed.arrays.at("brush_sides")));
        EXPECT_EQ(map.brushes, KeptBytes(placed.arrays.at("brushes")));
        EXPECT_EQ(map.planes_address, placed.addresses.at("planes"));
    }
}

TEST(ClipMapAssets, BlockSizeFailures) {
    struct Case {
        std::string name;
        std::map<std::size_t, std::uint32_t> words;
        std::optional<std::uint32_t> runtime_size;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"runtime arrays", {}, 40, "asset 0 (col_map_mp): 32 bytes at Runtime 0x20 pass the block's size 0x28"},
        {"visibility", {{148, 0x10000}, {152, 0x10000}}, std::nullopt, "4294967296 bytes at Virtual"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZoneImageWriter w({}, 1);
        w.entry(0, COL_MAP_MP, FF_INLINE);
        FfClipMap clip;
        clip.dyn_entities[0] = {FfDynEntity{}};
        clip.dyn_entities[1] = {FfDynEntity{}};
        clip.words = c.words;
        tools::ff_clip_map(w, tools::fixture_cod4_room(), clip);
        // Applied after the clip map is written, so that it replaces the size the writer would
        // otherwise use.
        if (c.runtime_size) w.set_block_size(FfBlock::Runtime, *c.runtime_size);
        Result<ZoneAssets> walked = walk_image(w, true);
        ASSERT_FALSE(walked);
        EXPECT_NE(walked.error().joined().find(c.error), std::string::npos) << walked.error().joined();
    }
}

TEST(ClipMapAssets, ModelPiecesCounts) {
    struct Case {
        std::optional<std::int32_t> count;
        std::uint32_t token;
    };
    // A count of 0 or below gives no pieces even though the word is inline, and a null word gives
    // none either. In all three cases the record itself is still kept, with an empty name.
    const Case cases[] = {{0, FF_INLINE}, {-3, FF_INLINE}, {std::nullopt, FF_NULL}};
    for (const Case& c : cases) {
        // 99 merely labels the case whose count is not set.
        SCOPED_TRACE(c.count.value_or(99));
        FfDynEntity entity;
        entity.pieces_token = FF_INLINE;
        entity.pieces.count = c.count;
        entity.pieces.pieces_token = c.token;
        entity.pieces.pieces = {{FF_NULL, {1, 1, 1}}, {FF_NULL, {2, 2, 2}}};
        FfClipMap clip;
        clip.dyn_entities[0] = {entity};
        Result<ZoneAssets> walked = walk_clip_map(mesh_of(1), clip, false);
        ASSERT_TRUE(walked) << walked.error().joined();
        const ClipMapDynamicEntity& kept = walked->kept.clip_maps.at(0).dyn_entities[0].at(0);
        ASSERT_TRUE(kept.pieces);
        EXPECT_TRUE(kept.pieces->pieces.empty());
        EXPECT_EQ(kept.pieces->name, "");
    }
}

TEST(ClipMapAssets, ModelPiecesWords) {
    FfDynEntity inserted;
    inserted.pieces_token = FF_INSERT;
    {
        // The map's vertices lie where the entity's word points: an address
        // holding bytes of another kind.
        tools::FfClipMapPlaced placed;
        ZoneImageWriter probe({}, 1);
        probe.entry(0, COL_MAP_MP, FF_INLINE);
        // A first zone without the entity is written only to learn where the vertices land,
        // because the entity's word must be known before the real zone is written.
        placed = tools::ff_clip_map(probe, mesh_of(1), FfClipMap{});
        FfDynEntity elsewhere;
        elsewhere.pieces_token = ff_offset(placed.addresses.at("verts"));
        FfClipMap clip;
        clip.dyn_entities[0] = {elsewhere};
        Result<ZoneAssets> walked = walk_clip_map(mesh_of(1), clip, true, &placed);
        // An offset word is the address plus one. This confirms that adding the entity did not
        // move the vertices; if it had, the word would no longer point at them and the case would
        // test something else.
        ASSERT_EQ(placed.addresses.at("verts") + 1, elsewhere.pieces_token);
        ASSERT_TRUE(walked) << walked.error().joined();
        // The address is known, but no model pieces were recorded there, so the reference is
        // counted as missing instead of reinterpreting the vertex bytes.
        EXPECT_FALSE(walked->kept.clip_maps.at(0).dyn_entities[0].at(0).pieces);
        EXPECT_EQ(walked->missing.at("model pieces"), 1u);
    }
    FfClipMap clip;
    clip.dyn_entities[0] = {inserted};
    Result<ZoneAssets> walked = walk_clip_map(mesh_of(1), clip, true);
    ASSERT_FALSE(walked);
    // Unlike an offset that finds nothing, an insert token is refused here and ends the walk.
    EXPECT_EQ(walked.error().joined(), "asset 0 (col_map_mp): -2 token on a plain pointer");
}

TEST(ClipMapAssets, InlineStaticModelsWalkWithTheModelWalker) {
    FfClipMap clip;
    clip.static_models = {{FF_INLINE, {0, 0, 0}, {8, 8, 8}, tools::ff_basic_xmodel("static_crate")},
                          {FF_NULL, {64, 0, 0}},
                          {FF_INLINE, {0, 64, 0}, {8, 8, 8}, tools::ff_basic_xmodel("static_barrel")}};
    Result<ZoneAssets> walked = walk_clip_map(mesh_of(1), clip, true);
    ASSERT_TRUE(walked) << walked.error().joined();
    const ClipMap& map = walked->kept.clip_maps.at(0);
    const auto& models = walked->kept.xmodels;
    // The static model with a null word adds no model, so from there on a model's index differs
    // from the position of the static model that uses it; each reference must go through its own
    // `model`.
    ASSERT_EQ(models.size(), 2u);
    ASSERT_EQ(map.static_models.size(), 3u);
    ASSERT_TRUE(map.static_models[0].model);
    EXPECT_EQ(models.at(*map.static_models[0].model).name, "static_crate");
    EXPECT_FALSE(map.static_models[1].model);
    ASSERT_TRUE(map.static_models[2].model);
    EXPECT_EQ(models.at(*map.static_models[2].model).name, "static_barrel");
}

TEST(ClipMapAssets, ADynamicEntityWalksItsFourInlineWordsInOrder) {
    // Model, effect, pieces, physics preset: four kinds of record one after
    // another, so any other order fails the walk.
    FfDynEntity entity;
    entity.model_token = FF_INLINE;
    entity.model = tools::ff_basic_xmodel("dyn_crate");
    entity.fx_token = FF_INLINE;
    entity.pieces_token = FF_INLINE;
    entity.pieces.name = "dyn_pieces";
    entity.phys_token = FF_INLINE;
    FfClipMap clip;
    clip.dyn_entities[0] = {entity};
    Result<ZoneAssets> walked = walk_clip_map(mesh_of(1), clip, true);
    ASSERT_TRUE(walked) << walked.error().joined();
    const ClipMapDynamicEntity& kept = walked->kept.clip_maps.at(0).dyn_entities[0].at(0);
    ASSERT_TRUE(kept.model);
    EXPECT_EQ(walked->kept.xmodels.at(*kept.model).name, "dyn_crate");
    EXPECT_TRUE(kept.effect);
    ASSERT_TRUE(kept.pieces);
    EXPECT_EQ(kept.pieces->name, "dyn_pieces");
    EXPECT_TRUE(kept.phys_preset);
}

TEST(MapEntsAssets, EntityStrings) {
    struct Case {
        std::string name;
        tools::FfMapEnts ents;
        std::vector<std::uint8_t> kept;
        std::size_t ranges;  // recorded: the header and the string
    };
    const std::string text = "{\n}\n";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // Offset and insert words are read in place just like an inline one, so only a null word or a
    // length of 0 leaves the string empty. Neither of those records a range for it, which leaves
    // the header as the single range.
    const std::vector<Case> cases = {
        {"null word", {"e", FF_NULL, text, 4}, {}, 1},
        {"length 0", {"e", FF_INLINE, "", {}}, {}, 1},
        {"inline", {"e", FF_INLINE, text, {}}, bytes, 2},
        {"offset", {"e", ff_offset(0x40000000), text, {}}, bytes, 2},
        {"insert", {"e", FF_INSERT, text, {}}, bytes, 2},
        {"null name", {std::nullopt, FF_INLINE, text, {}}, bytes, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZoneImageWriter w({}, 1);
        w.entry(0, MAP_ENTS, FF_INLINE);
        tools::ff_map_ents(w, c.ents);
        testing::OpenWalker open = open_walker(w);
        ASSERT_TRUE(open.walk_all());
        const MapEnts& ents = open.walker->kept.map_ents.at(0);
        EXPECT_EQ(ents.name, c.ents.name.value_or(""));
        EXPECT_EQ(ents.entity_string, c.kept);
        EXPECT_EQ(open.walker->aliases.size(), c.ranges);
    }
}

TEST(MapEntsAssets, References) {
    ZoneImageWriter w({}, 3);
    w.entry(0, MAP_ENTS, FF_INLINE);
    tools::ff_map_ents(w, {"first", FF_NULL, "", {}});
    // An offset to entry 0's slot resolves to the handle stored for that entry, so entries 0 and 1
    // share one kept record.
    w.entry(1, MAP_ENTS, ff_offset(w.entry_slot(0)));
    // An entry that resolves to nothing still takes its place in `entries`, as an empty value, so
    // later positions are not shifted.
    w.entry(2, MAP_ENTS, NOWHERE);
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_TRUE(walked) << walked.error().joined();
    EXPECT_EQ(walked->entries,
              (std::vector<std::optional<AssetHandle>>{AssetHandle{14, 0}, AssetHandle{14, 0}, std::nullopt}));
    EXPECT_EQ(walked->kept.map_ents.size(), 1u);
    EXPECT_EQ(walked->missing.at("MapEnts"), 1u);

    testing::OpenWalker open = open_walker(w);
    // The walker function is called directly with the insert token, which it must refuse before
    // any record is read.
    auto refused = walk_map_ents_srv(*open.walker, decode_pointer_token(FF_INSERT), 0x40000000,
                                     PUSH_TEMP | BY_SLOT, "MapEnts");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().joined(), "-2 token on a MapEnts handle");
}

TEST(ComWorldAssets, Lights) {
    struct Case {
        std::string name;
        tools::FfComWorld world;
        std::size_t lights;
        std::size_t ranges;
    };
    tools::FfPrimaryLight unnamed;
    unnamed.params.fill(9);
    const std::vector<Case> cases = {
        {"no lights", {"w", {}, FF_INLINE, {}}, 0, 1},
        {"null word", {"w", {unnamed}, FF_NULL, 1}, 0, 1},
        {"unnamed and named", {"w", {unnamed, {{}, std::string("spot")}}, FF_INLINE, {}}, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZoneImageWriter w({}, 1);
        w.entry(0, COM_MAP, FF_INLINE);
        tools::ff_com_world(w, c.world);
        testing::OpenWalker open = open_walker(w);
        ASSERT_TRUE(open.walk_all());
        const ComWorld& world = open.walker->kept.com_worlds.at(0);
        EXPECT_EQ(world.name, "w");
        ASSERT_EQ(world.primary_lights.size(), c.lights);
        EXPECT_EQ(open.walker->aliases.size(), c.ranges);
        // The checks below index the lights, which the empty cases do not have.
        if (c.lights == 0) continue;
        EXPECT_FALSE(world.primary_lights[0].def_name);
        ASSERT_EQ(world.primary_lights[0].light_bytes.size(), 68u);
        EXPECT_EQ(world.primary_lights[0].light_bytes[63], 9);
        EXPECT_EQ(world.primary_lights[1].def_name, std::optional<std::string>("spot"));
    }
}

TEST(GameWorldAssets, PathTreeDepth) {
    struct Case {
        std::uint32_t inner;
        std::optional<std::string> error;
    };
    // The limit counts from depth 0. A chain of 64 inner nodes ends at depth 63 and passes; the
    // 65th would sit at depth 64 and is refused.
    const Case cases[] = {{0, std::nullopt},
                          {64, std::nullopt},
                          {65, "asset 0 (game_map_sp): path tree deeper than 64"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        ZoneImageWriter w({}, 1);
        w.entry(0, GAME_MAP_SP, FF_INLINE);
        tools::FfGameWorldSp game;
        game.name = "sp";
        tools::FfPathTreeNode negative;
        // A second node in the tree's own array has a negative count, which must be accepted. It
        // follows the deep one, so it is reached only once everything below that one has been
        // consumed.
        negative.count = -5;
        game.tree = {tools::ff_path_tree(c.inner), negative};
        tools::ff_game_world_sp(w, game);
        Result<ZoneAssets> walked = walk_image(w);
        if (c.error) {
            ASSERT_FALSE(walked);
            EXPECT_EQ(walked.error().joined(), *c.error);
            continue;
        }
        ASSERT_TRUE(walked) << walked.error().joined();
        EXPECT_EQ(walked->kept.game_worlds_sp.at(0), (GameWorldSp{"sp", 0}));
    }
}

TEST(GameWorldAssets, NodeArraysAndRuntimeRecords) {
    ZoneImageWriter w({}, 2);
    w.entry(0, GAME_MAP_SP, FF_INLINE);
    tools::FfGameWorldSp game;
    // One node array is inline, one is null and one has an offset word. `path_node_count` is the
    // number of nodes, 3, and not the sum of their counts.
    game.nodes = {{3, FF_INLINE}, {0, FF_NULL}, {1, ff_offset(0x40000000)}};
    // A large value in a word the walk must not use as a count: if it did, it would consume far
    // more than the zone holds.
    game.unread_word = 1000;
    game.byte_array = {5, 6, 7};
    tools::ff_game_world_sp(w, game);
    w.entry(1, 14, FF_INLINE);
    tools::ff_game_world_mp(w, std::nullopt);
    w.set_block_size(FfBlock::Runtime, 0x100);
    testing::OpenWalker open = open_walker(w);
    // Starting off a 16-byte boundary makes the alignment visible: 4 rounds up to 16, then three
    // 16-byte reservations end at 64, well inside the block's 0x100 bytes.
    open.walker->position(ZoneBlock::Runtime) = 4;
    ASSERT_TRUE(open.walk_all());
    EXPECT_EQ(open.walker->kept.game_worlds_sp.at(0), (GameWorldSp{"", 3}));
    EXPECT_EQ(open.walker->kept.game_worlds_mp.at(0), (GameWorldMp{""}));
    EXPECT_EQ(open.walker->position(ZoneBlock::Runtime), 16u + 3 * 16);
    // The second asset is the last thing in the image, so ending exactly at its size shows that
    // neither walk left bytes behind.
    EXPECT_EQ(open.walker->stream->inflated(), w.image().size());
}

}  // namespace
}  // namespace brov::cod4::assets::world
