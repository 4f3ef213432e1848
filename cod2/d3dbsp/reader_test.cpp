/*
 * Writes the box-room fixture out as map file bytes, loads them back and compares either the
 * decoded map or the error text. The altered cases edit a copy of the room through `mutated`, at
 * the level of the map, a raw lump, the header or the directory, so the expected message can be
 * tied to one change. Loading ends in validation, so an altered room must still pass the
 * cross-checks wherever a test expects it to load. The last test opens a map by name through an
 * in-memory source.
 */
#include "cod2/d3dbsp/reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "fs/asset_source_testing.h"
#include "tools/fixtures/d3dbsp.h"

namespace brov::cod2 {
namespace {

using tools::D3dbspFile;
using tools::mutated;
using tools::scene_cod2_box_room;
using tools::write_d3dbsp;

// Success becomes the text "loaded", so one string comparison covers both outcomes and a mismatch
// prints the actual error.
std::string load_error(const D3dbspFile& file) {
    const auto loaded = load_d3dbsp(write_d3dbsp(file));
    return loaded ? std::string("loaded") : loaded.error().joined();
}

// Decodes four bytes as little-endian, whatever the host's byte order: bytes 01 02 00 00 give
// 0x201, or 513. The caller must keep `at + 3` inside the buffer, since nothing here checks it.
std::uint32_t word_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v = 0;
    // Runs from the highest byte down, so each shift makes room for the next lower one.
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}

TEST(D3dbspReader, TheRoomRoundTrips) {
    const D3dbspFile room = scene_cod2_box_room();
    const auto loaded = load_d3dbsp(write_d3dbsp(room));
    // Must stop the test on failure, because the lines below dereference the result.
    ASSERT_TRUE(loaded) << loaded.error().joined();
    EXPECT_EQ(loaded->materials.size(), 2u);
    EXPECT_EQ(loaded->materials[0].name, "textures/wall");
    EXPECT_EQ(loaded->brushes.size(), 6u);
    EXPECT_EQ(loaded->collision_triangles.size(), 2u);
    EXPECT_EQ(loaded->collision_triangles[1].vertices, (std::array<std::int32_t, 3>{0, 2, 3}));
    EXPECT_EQ(loaded->leafs[0].coll_aabb_count, 1u);
    ASSERT_TRUE(loaded->visibility);
    EXPECT_EQ(loaded->visibility->rows, std::vector<std::uint8_t>{1});
    EXPECT_EQ(loaded->entity_string, room.map.entity_string);
    // Every lump re-encodes to the bytes it was read from.
    for (std::size_t n = 0; n < D3DBSP_LUMP_COUNT; ++n) {
        SCOPED_TRACE(n);
        // Both sides go through the same encoder, so a field lost or altered while reading shows
        // up here even if the spot checks above don't look at it.
        EXPECT_EQ(tools::encode_d3dbsp_lump(*loaded, n), tools::encode_d3dbsp_lump(room.map, n));
    }
}

TEST(D3dbspReader, HeaderFaults) {
    const std::vector<std::uint8_t> good = write_d3dbsp(scene_cod2_box_room());
    // One byte short of the header: 8 bytes of magic and version, then 39 directory entries of 8
    // bytes, make 320.
    std::vector<std::uint8_t> short_file(good.begin(), good.begin() + 319);
    EXPECT_EQ(parse_d3dbsp_header(short_file).error().message(), "d3dbsp: 319 bytes, shorter than the 320-byte header");
    D3dbspFile f = mutated(scene_cod2_box_room(), [](D3dbspFile& m) { m.magic = {'I', 'B', 'S', 'Q'}; });
    EXPECT_EQ(load_error(f), "d3dbsp: magic is not IBSP");
    f = mutated(scene_cod2_box_room(), [](D3dbspFile& m) { m.version = 3; });
    EXPECT_EQ(load_error(f), "d3dbsp: version 3, want 4");
}

TEST(D3dbspReader, LumpOffsetsAndEnds) {
    // Lump 13 is never read, so its placement shows the directory check alone.
    const auto with_lump13 = [](std::uint32_t offset, std::uint32_t length) {
        return mutated(scene_cod2_box_room(), [&](D3dbspFile& m) {
            m.lump_offset[13] = offset;
            m.lump_length[13] = length;
        });
    };
    // Offset 319 still overlaps the header's last byte, while 320 is the first position a
    // non-empty lump may take.
    EXPECT_EQ(load_error(with_lump13(319, 4)), "lump 13: funny lump offset 319");
    EXPECT_EQ(load_error(with_lump13(320, 4)), "loaded");
    const std::size_t size = write_d3dbsp(scene_cod2_box_room()).size();
    // A lump may end exactly at the file's end: size - 10 + 10 is accepted, and one byte more is
    // refused.
    EXPECT_EQ(load_error(with_lump13(static_cast<std::uint32_t>(size - 10), 10)), "loaded");
    EXPECT_EQ(load_error(with_lump13(static_cast<std::uint32_t>(size - 10), 11)),
              "lump 13: lump extends past end of file");
    // An empty lump is empty wherever it points.
    EXPECT_EQ(load_error(with_lump13(0xFFFFFFF0u, 0)), "loaded");
    // Lump 30 is empty in the room, so offset 7, inside the header, is accepted for a lump that is
    // read too, and it decodes to an empty list.
    D3dbspFile far = mutated(scene_cod2_box_room(), [](D3dbspFile& m) { m.lump_offset[30] = 7; });
    const auto loaded = load_d3dbsp(write_d3dbsp(far));
    ASSERT_TRUE(loaded) << loaded.error().joined();
    EXPECT_TRUE(loaded->collision_edges.empty());
    // Lumps 12 to 16 and 38 may hold anything.
    D3dbspFile junk = mutated(scene_cod2_box_room(), [](D3dbspFile& m) {
        for (const std::size_t n : {12, 13, 14, 15, 16, 38}) m.lump_bytes[n] = {1, 2, 3};
    });
    EXPECT_EQ(load_error(junk), "loaded");
}

TEST(D3dbspReader, LastLumpEndingAtTheFileEnd) {
    const D3dbspFile room = scene_cod2_box_room();
    std::vector<std::uint8_t> bytes = write_d3dbsp(room);
    // The entity lump is written last and ends the file.
    EXPECT_EQ(word_at(bytes, 12 + 8 * 37) + word_at(bytes, 8 + 8 * 37), bytes.size());
    EXPECT_TRUE(load_d3dbsp(bytes));
    // Drops only the final byte and leaves the directory as it was, so lump 37 now claims one byte
    // more than the file has.
    D3dbspFile cut = mutated(room, [&](D3dbspFile& m) { m.truncate_to = bytes.size() - 1; });
    EXPECT_EQ(load_error(cut), "lump 37: lump extends past end of file");
}

TEST(D3dbspReader, LumpSizes) {
    struct Case {
        std::size_t lump;
        std::size_t bytes;
        std::string want;
    };
    // Each size just misses a rule: 70 is four 16-byte records plus 6, 4194303 is one byte short
    // of a page, 7 is one short of the visibility header, and 73 is one record plus 1.
    const std::vector<Case> cases = {
        {4, 70, "lump 4: funny lump size 70 (record 16)"},
        {1, 4194303, "lump 1: funny lump size 4194303 (page 4194304)"},
        {36, 7, "lump 36: 7 bytes, no header"},
        {31, 73, "lump 31: funny lump size 73 (record 72)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lump);
        // The replacement is zero-filled, since these cases turn on the lump's length and not on
        // its content.
        const D3dbspFile f =
            mutated(scene_cod2_box_room(), [&](D3dbspFile& m) { m.lump_bytes[c.lump].assign(c.bytes, 0); });
        EXPECT_EQ(load_error(f), c.want);
    }
}

TEST(D3dbspReader, Visibility) {
    const auto with_vis = [](std::vector<std::uint8_t> bytes) {
        D3dbspFile f = mutated(scene_cod2_box_room(), [&](D3dbspFile& m) { m.lump_bytes[36] = bytes; });
        // Without the room's one cluster row the leafs' cluster 0 still passes.
        return load_d3dbsp(write_d3dbsp(f));
    };
    auto none = with_vis({});
    ASSERT_TRUE(none) << none.error().joined();
    EXPECT_FALSE(none->visibility);
    // Eight bytes are a complete header with both counts zero, which gives a visibility record
    // without rows; an empty lump gives no record at all.
    auto head_only = with_vis(std::vector<std::uint8_t>(8, 0));
    ASSERT_TRUE(head_only) << head_only.error().joined();
    ASSERT_TRUE(head_only->visibility);
    EXPECT_EQ(head_only->visibility->num_clusters, 0);
    EXPECT_TRUE(head_only->visibility->rows.empty());
    // Two clusters of three bytes need 8 + 2 * 3 = 14 bytes, and this lump has 13.
    auto mismatch = with_vis({2, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3, 4, 5});
    EXPECT_EQ(mismatch.error().message(), "lump 36: 13 bytes for 2 clusters of 3");
    // The header words are read as signed, so 0xFFFFFFFF is reported as -1 and refused.
    auto negative = with_vis({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(negative.error().message(), "lump 36: 17 bytes for -1 clusters of -1");
}

TEST(D3dbspReader, NoLightmapPages) {
    // Zero pages also satisfy the validator, because the room's surface uses no lightmap.
    const D3dbspFile f = mutated(scene_cod2_box_room(), [](D3dbspFile& m) { m.lump_bytes[1] = {}; });
    const auto loaded = load_d3dbsp(write_d3dbsp(f));
    ASSERT_TRUE(loaded) << loaded.error().joined();
    EXPECT_TRUE(loaded->lightmaps.empty());
}

TEST(D3dbspReader, EntityText) {
    const auto entities = [](std::vector<std::uint8_t> bytes) {
        D3dbspFile f = mutated(scene_cod2_box_room(), [&](D3dbspFile& m) { m.lump_bytes[37] = bytes; });
        const auto loaded = load_d3dbsp(write_d3dbsp(f));
        return loaded ? loaded->entity_string : loaded.error().joined();
    };
    // Zeros at the end are dropped, while a zero between characters stays part of the text.
    EXPECT_EQ(entities({'a', 'b', 'c', 0, 0, 0}), "abc");
    EXPECT_EQ(entities({0, 0, 0}), "");
    // The explicit length is needed because a plain literal would end at the embedded zero.
    EXPECT_EQ(entities({'a', 0, 'b', 0}), std::string("a\0b", 3));
    // 0xFF can't occur in UTF-8, so it comes back as U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(entities({'x', 0xFF, 'y'}), "x\xEF\xBF\xBDy");
}

TEST(D3dbspReader, MaterialNames) {
    // A name of 64 characters must come back whole, not cut to 63.
    const std::string full(64, 'm');
    D3dbspFile f = mutated(scene_cod2_box_room(), [&](D3dbspFile& m) {
        m.map.materials[0].name = full;
        // 0xC3 opens a two-byte sequence that "(" can't continue, so only the 0xC3 is replaced and
        // the bracket survives.
        m.map.materials[1].name = "bad\xC3(";
    });
    const auto loaded = load_d3dbsp(write_d3dbsp(f));
    ASSERT_TRUE(loaded) << loaded.error().joined();
    EXPECT_EQ(loaded->materials[0].name, full);
    EXPECT_EQ(loaded->materials[1].name, "bad\xEF\xBF\xBD(");
}

TEST(D3dbspReader, BrushesGetTheirRunningFirstSide) {
    D3dbspFile f = mutated(scene_cod2_box_room(), [](D3dbspFile& m) {
        tools::add_d3dbsp_box_brush(m.map, {0, 0, 0}, {1, 1, 1}, 0);
        // A seventh side on the new brush, naming plane 0.
        m.map.brushes.back().side_count = 7;
        // Has to be pushed before the next brush is added, because sides are stored in brush order
        // and this one must directly follow its brush's first six.
        m.map.brush_sides.push_back({0, 0});
        tools::add_d3dbsp_box_brush(m.map, {0, 0, 0}, {2, 2, 2}, 0);
    });
    const auto loaded = load_d3dbsp(write_d3dbsp(f));
    ASSERT_TRUE(loaded) << loaded.error().joined();
    std::vector<std::uint32_t> firsts;
    for (const D3dbspBrush& b : loaded->brushes) firsts.push_back(b.first_side);
    // Each start is the sum of the side counts before it: the seventh brush starts at 36 and has 7
    // sides, so the eighth starts at 43.
    EXPECT_EQ(firsts, (std::vector<std::uint32_t>{0, 6, 12, 18, 24, 30, 36, 43}));
}

// Serves files from a map with exact, case-sensitive keys, so a lookup succeeds only for the very
// path a test stored.
struct FakeSource final : fs::testing::AssetSourceTesting {
    std::map<std::string, std::vector<std::uint8_t>> files;
    // Mutable because the const `asset_store` hands out a non-const reference.
    mutable fs::AssetStore store;
    GameKind game_kind() const override { return GameKind::Cod2; }
    bool has_file(std::string_view path) const override { return files.count(std::string(path)) != 0; }
    std::optional<std::vector<std::uint8_t>> read_file(std::string_view path) const override {
        const auto it = files.find(std::string(path));
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> list_files(std::string_view, std::string_view) const override { return {}; }
    fs::AssetStore& asset_store() const override { return store; }
};

TEST(D3dbspReader, OpenUsesTheNameAsGiven) {
    FakeSource source;
    source.files["maps/mp/mp_toujane.d3dbsp"] = write_d3dbsp(scene_cod2_box_room());
    // The stored key is lower case, so this miss shows that the name goes into the path without
    // case folding.
    EXPECT_EQ(open_d3dbsp(source, "MP_Toujane").error().message(), "maps/mp/MP_Toujane.d3dbsp not in the mounted paks");
    const auto loaded = open_d3dbsp(source, "mp_toujane");
    ASSERT_TRUE(loaded) << loaded.error().joined();
    EXPECT_EQ(loaded->models.size(), 1u);
}

}  // namespace
}  // namespace brov::cod2
