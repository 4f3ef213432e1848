/*
 * Decodes a CoD2 map file from raw bytes into an owned `D3dbspMap`. The header yields a directory
 * of checked lump ranges, lumps are sliced out through that directory, and small decoders turn
 * fixed-size records into structs by byte offset. Lightmaps, visibility and entity text have no
 * record size and go through readers of their own. The brushes' first sides are summed up once
 * their lump is read, and validation runs last, when the lists are filled. The first error ends
 * the load.
 */
#include "cod2/d3dbsp/reader.h"

#include <algorithm>
#include <cstring>

#include "base/byte_cursor.h"
#include "base/text.h"
#include "cod2/d3dbsp/validate.h"

namespace brov::cod2 {

namespace {

// Little-endian fields of one record, read at their offsets.
struct Rec {
    // The accessors do not check their offsets: the span must cover `at` plus the field's width.
    // Record decoders get spans of exactly the lump's record size, so an offset changed in one of
    // them must stay inside its `D3DBSP_RECORD_SIZE` entry.
    std::span<const std::uint8_t> b;
    std::uint8_t u8(std::size_t at) const { return b[at]; }
    std::uint16_t u16(std::size_t at) const { return ByteCursor::load_u16(b.data() + at); }
    // Signed values are loaded as unsigned bits and cast, so the bytes FF FF give -1.
    std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at) const { return ByteCursor::load_u32(b.data() + at); }
    std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
    float f32(std::size_t at) const { return ByteCursor::load_f32(b.data() + at); }
    math::Vec3 vec3(std::size_t at) const { return {f32(at), f32(at + 4), f32(at + 8)}; }
    template <std::size_t N>
    std::array<std::uint8_t, N> raw(std::size_t at) const {
        std::array<std::uint8_t, N> out{};
        std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
        return out;
    }
};

// The record size comes from the table by lump number and the reader takes a remainder by it, so a
// lump whose entry is 0 must not be read this way.
template <typename T, typename F>
Result<std::vector<T>> records(std::span<const std::uint8_t> file, const D3dbspDirectory& dir, std::size_t lump,
                               F&& decode) {
    return read_lump_records<T>(file, dir, lump, D3DBSP_RECORD_SIZE[lump],
                                [&](std::span<const std::uint8_t> bytes) { return decode(Rec{bytes}); });
}

// The four-byte word of lumps 11, 19, 27 and 28, and the two-byte value of
// lumps 9 and 21.
template <typename T>
Result<std::vector<T>> words(std::span<const std::uint8_t> file, const D3dbspDirectory& dir, std::size_t lump) {
    // The width of T picks the load and must equal the lump's record size: a four-byte T on a
    // two-byte lump would read beyond each record.
    return records<T>(file, dir, lump, [](const Rec& r) {
        if constexpr (sizeof(T) == 4) {
            return static_cast<T>(r.u32(0));
        } else {
            return static_cast<T>(r.u16(0));
        }
    });
}

// An empty lump passes the size check and yields no pages.
Result<std::vector<D3dbspLightmapPage>> read_lightmaps(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % D3DBSP_LIGHTMAP_PAGE_SIZE != 0) {
        return make_error("lump 1: funny lump size {} (page {})", bytes.size(), D3DBSP_LIGHTMAP_PAGE_SIZE);
    }
    std::vector<D3dbspLightmapPage> pages(bytes.size() / D3DBSP_LIGHTMAP_PAGE_SIZE);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        for (std::size_t k = 0; k < 4; ++k) {
            // Page 1, block 2 starts at 4194304 + 2 * 1048576 = 6291456. Four blocks fill a page
            // exactly, so the last block ends where the lump does.
            const auto block = bytes.subspan(p * D3DBSP_LIGHTMAP_PAGE_SIZE + k * D3DBSP_LIGHTMAP_BLOCK_SIZE,
                                             D3DBSP_LIGHTMAP_BLOCK_SIZE);
            pages[p][k].assign(block.begin(), block.end());
        }
    }
    return pages;
}

// An empty lump means a map without visibility and gives an empty optional, whereas 1 to 7 bytes
// are an error. The two header words may be read only after that check.
Result<std::optional<D3dbspVisibility>> read_visibility(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::optional<D3dbspVisibility>();
    if (bytes.size() < 8) return make_error("lump 36: {} bytes, no header", bytes.size());
    const Rec head{bytes};
    D3dbspVisibility vis;
    vis.num_clusters = head.i32(0);
    vis.cluster_bytes = head.i32(4);
    // The product of two i32 values can leave the 32-bit range, so it is formed in 64 bits. For 10
    // clusters of 2 bytes the lump must have 10 * 2 + 8 = 28 bytes.
    const std::int64_t want = static_cast<std::int64_t>(vis.num_clusters) * vis.cluster_bytes + 8;
    // The size alone does not settle it: -2 clusters of -3 bytes also multiply to 6 and would
    // match a 14-byte lump, hence the sign tests.
    if (vis.num_clusters < 0 || vis.cluster_bytes < 0 || static_cast<std::int64_t>(bytes.size()) != want) {
        return make_error("lump 36: {} bytes for {} clusters of {}", bytes.size(), vis.num_clusters,
                          vis.cluster_bytes);
    }
    vis.rows.assign(bytes.begin() + 8, bytes.end());
    return std::optional<D3dbspVisibility>(std::move(vis));
}

std::string entity_text(std::span<const std::uint8_t> bytes) {
    // Only the NULs at the end are cut, however many there are; one in the middle stays in the
    // text. An empty or all-NUL lump gives an empty string.
    std::size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == 0) --end;
    return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), end));
}

std::string material_name(const Rec& r) {
    const auto* name = reinterpret_cast<const char*>(r.b.data());
    // The search is bounded at 64, so a name that fills its field without a NUL does not run on
    // into the flags that start at offset 64.
    const std::size_t len = std::find(name, name + 64, '\0') - name;
    return utf8_lossy(std::string_view(name, len));
}

}  // namespace

// The size test has to come first, since the magic, version and directory reads after it do no
// bounds checks of their own. The directory ends exactly at 8 + 39 * 8 = 320 bytes.
Result<D3dbspDirectory> parse_d3dbsp_header(std::span<const std::uint8_t> file) {
    if (file.size() < D3DBSP_HEADER_SIZE) {
        return make_error("d3dbsp: {} bytes, shorter than the {}-byte header", file.size(), D3DBSP_HEADER_SIZE);
    }
    if (std::memcmp(file.data(), "IBSP", 4) != 0) return make_error("d3dbsp: magic is not IBSP");
    const Rec head{file};
    const std::int32_t version = head.i32(4);
    if (version != D3DBSP_VERSION) return make_error("d3dbsp: version {}, want {}", version, D3DBSP_VERSION);
    D3dbspDirectory dir{};
    for (std::size_t n = 0; n < D3DBSP_LUMP_COUNT; ++n) {
        // The length precedes the offset: entry 4 has its length at byte 40 and its offset at byte
        // 44.
        dir[n].length = head.u32(8 + 8 * n);
        dir[n].offset = head.u32(12 + 8 * n);
        // An empty lump may carry whatever offset, so it skips the range checks; `lump_bytes` does
        // not look at the offset of such an entry either.
        if (dir[n].length == 0) continue;
        if (dir[n].offset < D3DBSP_HEADER_SIZE) return make_error("lump {}: funny lump offset {}", n, dir[n].offset);
        // Summed in 64 bits, because offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32
        // bits and pass.
        if (static_cast<std::uint64_t>(dir[n].offset) + dir[n].length > file.size()) {
            return make_error("lump {}: lump extends past end of file", n);
        }
    }
    return dir;
}

std::span<const std::uint8_t> lump_bytes(std::span<const std::uint8_t> file, const D3dbspDirectory& directory,
                                         std::size_t lump) {
    const D3dbspLumpEntry& e = at(directory, lump);
    if (e.length == 0) return {};
    // Reaching this means the directory was not checked against these bytes. That is a caller's
    // mistake rather than a bad map, so it is not reported through a `Result`.
    if (static_cast<std::uint64_t>(e.offset) + e.length > file.size()) {
        internal_error("d3dbsp lump read past a checked directory");
    }
    return file.subspan(e.offset, e.length);
}

// The lists are gathered in a local map, so an early return drops whatever was read so far. The
// brace lists fill the records by position: their order must follow the struct's declaration, not
// just the file's offsets.
Result<D3dbspMap> load_d3dbsp(std::span<const std::uint8_t> file) {
    const D3dbspDirectory dir = BROV_TRY(parse_d3dbsp_header(file));
    D3dbspMap m;
    m.materials = BROV_TRY(records<D3dbspMaterial>(file, dir, D3DBSP_MATERIALS, [](const Rec& r) {
        return D3dbspMaterial{material_name(r), r.u32(64), r.u32(68)};
    }));
    m.lightmaps = BROV_TRY(read_lightmaps(lump_bytes(file, dir, D3DBSP_LIGHTMAPS)));
    m.light_grid = BROV_TRY(records<D3dbspLightGridEntry>(file, dir, D3DBSP_LIGHT_GRID_ENTRIES, [](const Rec& r) {
        return D3dbspLightGridEntry{r.u32(0), r.u8(4), r.u8(5), r.u16(6)};
    }));
    m.light_grid_colours = BROV_TRY(records<D3dbspLightGridColour>(
        file, dir, D3DBSP_LIGHT_GRID_COLOURS, [](const Rec& r) { return r.raw<24>(0); }));
    m.planes = BROV_TRY(records<world::BspPlane>(file, dir, D3DBSP_PLANES, [](const Rec& r) {
        return world::BspPlane{r.vec3(0), r.f32(12)};
    }));
    // The word stays raw because its meaning, bound or plane, depends on the side's place within
    // its brush, which a lone record does not show.
    m.brush_sides = BROV_TRY(records<D3dbspBrushSide>(file, dir, D3DBSP_BRUSH_SIDES, [](const Rec& r) {
        return D3dbspBrushSide{r.u32(0), r.i32(4)};
    }));
    // The first side is only a placeholder 0 here; the loop below fills it in.
    m.brushes = BROV_TRY(records<D3dbspBrush>(file, dir, D3DBSP_BRUSHES, [](const Rec& r) {
        return D3dbspBrush{r.i16(0), r.i16(2), 0};
    }));
    std::uint32_t first_side = 0;
    // Sides lie back to back in brush order, so a running sum finds each start: side counts 6, 8,
    // 0, 6 give first sides 0, 6, 14, 14.
    for (D3dbspBrush& b : m.brushes) {
        b.first_side = first_side;
        // The counts are not validated yet. A negative one cast to unsigned 64 bits would become
        // huge and spoil the start of the brushes after it.
        if (b.side_count > 0) {
            const std::uint64_t sum = static_cast<std::uint64_t>(first_side) + static_cast<std::uint64_t>(b.side_count);
            // Saturates instead of wrapping, so an oversized total cannot come back as a small,
            // plausible index.
            first_side = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xFFFFFFFFu));
        }
    }
    m.surfaces = BROV_TRY(records<D3dbspSurface>(file, dir, D3DBSP_SURFACES, [](const Rec& r) {
        return D3dbspSurface{r.i16(0), r.i16(2), r.i32(4), r.u16(8), r.u16(10), r.i32(12)};
    }));
    // The fields are packed without gaps: 12 + 12 + 4 + 8 + 8 + 12 + 12 = 68 bytes, the record
    // size.
    m.vertices = BROV_TRY(records<D3dbspVertex>(file, dir, D3DBSP_VERTICES, [](const Rec& r) {
        return D3dbspVertex{r.vec3(0),
                            r.vec3(12),
                            r.raw<4>(24),
                            {r.f32(28), r.f32(32)},
                            {r.f32(36), r.f32(40)},
                            r.vec3(44),
                            r.vec3(56)};
    }));
    m.indices = BROV_TRY(words<std::uint16_t>(file, dir, D3DBSP_INDICES));
    m.cull_groups = BROV_TRY(records<D3dbspCullGroup>(file, dir, D3DBSP_CULL_GROUPS, [](const Rec& r) {
        return D3dbspCullGroup{r.raw<24>(0), r.i32(24), r.i32(28)};
    }));
    m.cull_group_indices = BROV_TRY(words<std::int32_t>(file, dir, D3DBSP_CULL_GROUP_INDICES));
    m.portal_verts = BROV_TRY(records<D3dbspPortalVert>(file, dir, D3DBSP_PORTAL_VERTS, [](const Rec& r) {
        return D3dbspPortalVert{r.u32(0), r.u32(4), r.u32(8)};
    }));
    m.occluders = BROV_TRY(records<D3dbspOccluder>(file, dir, D3DBSP_OCCLUDERS, [](const Rec& r) {
        return D3dbspOccluder{r.u32(0), r.u16(4), r.u16(6), r.u32(8), r.u32(12), r.u16(16), r.u16(18)};
    }));
    m.occluder_planes = BROV_TRY(words<std::uint32_t>(file, dir, D3DBSP_OCCLUDER_PLANES));
    m.occluder_runs = BROV_TRY(records<D3dbspOccluderRun>(file, dir, D3DBSP_OCCLUDER_RUNS,
                                                                     [](const Rec& r) { return r.raw<4>(0); }));
    m.occluder_indices = BROV_TRY(words<std::int16_t>(file, dir, D3DBSP_OCCLUDER_INDICES));
    m.aabb_trees = BROV_TRY(records<D3dbspAabbTree>(file, dir, D3DBSP_AABB_TREES, [](const Rec& r) {
        return D3dbspAabbTree{r.i32(0), r.i32(4), r.i32(8)};
    }));
    m.cells = BROV_TRY(records<D3dbspCell>(file, dir, D3DBSP_CELLS, [](const Rec& r) {
        return D3dbspCell{r.raw<24>(0), r.i32(24), r.i32(28), r.i32(32), r.i32(36), r.i32(40), r.i32(44), r.i32(48)};
    }));
    m.portals = BROV_TRY(records<D3dbspPortal>(file, dir, D3DBSP_PORTALS, [](const Rec& r) {
        return D3dbspPortal{r.i32(0), r.i32(4), r.i32(8), r.i32(12)};
    }));
    m.nodes = BROV_TRY(records<world::BspNode>(file, dir, D3DBSP_NODES, [](const Rec& r) {
        return world::BspNode{r.u32(0), {r.i32(4), r.i32(8)}, {r.i32(12), r.i32(16), r.i32(20)},
                              {r.i32(24), r.i32(28), r.i32(32)}};
    }));
    m.leafs = BROV_TRY(records<D3dbspLeaf>(file, dir, D3DBSP_LEAFS, [](const Rec& r) {
        return D3dbspLeaf{r.i32(0), r.i32(4), r.u32(8), r.u32(12), r.i32(16), r.i32(20), r.i32(24), r.raw<8>(28)};
    }));
    m.leaf_brushes = BROV_TRY(words<std::int32_t>(file, dir, D3DBSP_LEAF_BRUSHES));
    m.lump28_words = BROV_TRY(words<std::uint32_t>(file, dir, D3DBSP_LUMP28_WORDS));
    m.collision_verts = BROV_TRY(records<D3dbspCollisionVertex>(file, dir, D3DBSP_COLLISION_VERTS, [](const Rec& r) {
        return D3dbspCollisionVertex{r.u32(0), r.vec3(4)};
    }));
    // The three vectors sit 12 bytes apart at 16, 28 and 40, and the length at 52 closes the
    // 56-byte record.
    m.collision_edges = BROV_TRY(records<D3dbspCollisionEdge>(file, dir, D3DBSP_COLLISION_EDGES, [](const Rec& r) {
        return D3dbspCollisionEdge{r.u32(0), r.vec3(4), {r.vec3(16), r.vec3(28), r.vec3(40)}, r.f32(52)};
    }));
    m.collision_triangles =
        BROV_TRY(records<D3dbspCollisionTriangle>(file, dir, D3DBSP_COLLISION_TRIANGLES, [](const Rec& r) {
            D3dbspCollisionTriangle t;
            for (std::size_t p = 0; p < 3; ++p) {
                // Plane p starts at 16 * p with its distance at k = 3, so plane 1's distance is at
                // 16 + 12 = 28. The three planes end at 48, where the vertex indices begin.
                for (std::size_t k = 0; k < 4; ++k) t.planes[p][k] = r.f32(16 * p + 4 * k);
            }
            for (std::size_t k = 0; k < 3; ++k) {
                // Read as signed to keep the -1 that marks a missing vertex or edge. Vertices take
                // bytes 48 to 59, edges 60 to 71.
                t.vertices[k] = r.i32(48 + 4 * k);
                t.edges[k] = r.i32(60 + 4 * k);
            }
            return t;
        }));
    m.collision_borders = BROV_TRY(records<D3dbspCollisionBorder>(file, dir, D3DBSP_COLLISION_BORDERS, [](const Rec& r) {
        D3dbspCollisionBorder w{};
        for (std::size_t k = 0; k < 7; ++k) w[k] = r.u32(4 * k);
        return w;
    }));
    // Both counts are single bytes, so a partition holds at most 255 triangles and 255 borders.
    m.partitions = BROV_TRY(records<D3dbspPartition>(file, dir, D3DBSP_COLLISION_PARTITIONS, [](const Rec& r) {
        return D3dbspPartition{r.u16(0), r.u8(2), r.u8(3), r.i32(4), r.i32(8)};
    }));
    m.collision_aabbs = BROV_TRY(records<D3dbspCollisionAabb>(file, dir, D3DBSP_COLLISION_AABBS, [](const Rec& r) {
        return D3dbspCollisionAabb{r.vec3(0), r.vec3(12), r.u16(24), r.u16(26), r.i32(28)};
    }));
    m.models = BROV_TRY(records<D3dbspModel>(file, dir, D3DBSP_MODELS, [](const Rec& r) {
        return D3dbspModel{r.vec3(0),  r.vec3(12), r.i32(24), r.i32(28),
                           r.i32(32), r.i32(36),  r.i32(40), r.i32(44)};
    }));
    // These two lumps may be absent: the map then has no visibility value and an empty entity
    // string, and the load goes on.
    m.visibility = BROV_TRY(read_visibility(lump_bytes(file, dir, D3DBSP_VISIBILITY)));
    m.entity_string = entity_text(lump_bytes(file, dir, D3DBSP_ENTITIES));
    // Has to follow the reads and the first-side sums, because records in one lump hold indices
    // into others, as brush sides do into the materials.
    BROV_TRY(validate_d3dbsp(m));
    return m;
}

Result<D3dbspMap> open_d3dbsp(const fs::AssetSource& source, std::string_view name) {
    const std::string path = fmt::format("maps/mp/{}.d3dbsp", name);
    std::optional<std::vector<std::uint8_t>> bytes = source.read_file(path);
    if (!bytes) return make_error("{} not in the mounted paks", path);
    // The file's bytes die when this returns, which is fine because the map owns copies of what it
    // keeps.
    return load_d3dbsp(*bytes);
}

}  // namespace brov::cod2
