/*
 * Reads one graphics world out of the zone stream: the fixed header first, then the data its
 * pointer words stand for. walk_gfx_map_srv hands the header walk a callback that runs
 * walk_gfx_world_body and stores the finished GfxWorld in the walker's kept list. The body copies
 * the counts out of the header before it follows a pointer word, because those counts size the
 * arrays that come later. The helpers share the walker and its stream position, so the order of
 * the calls is the file format: moving, dropping or repeating one makes the reads after it land on
 * the wrong bytes. BROV_TRY passes a failure up at once, so a world that fails halfway is not
 * kept.
 */
#include "cod4/assets/gfx_world.h"

#include <algorithm>

#include "cod4/walk.h"

namespace brov::cod4::assets::world {

namespace {

constexpr std::int32_t GFX_WORLD_VARIANT = 15;
constexpr std::uint32_t GFX_WORLD_BYTES = 732;
constexpr std::size_t CELL_BYTES = 56;
constexpr std::size_t TREE_NODE_BYTES = 44;
constexpr std::size_t PORTAL_BYTES = 68;
constexpr std::size_t SUN_LIGHT_BYTES = 64;
constexpr std::size_t HULL_BYTES = 80;
constexpr std::size_t HULL_AXIS_BYTES = 20;
// The block covers header bytes 580 to 683, so the four counts read from 684 onward follow it
// directly.
constexpr std::size_t DPVS_OFFSET = 580;
constexpr std::size_t DPVS_BYTES = 104;
// Cells of the array are walked at depth 0 and an inline cell at its parent's depth plus one.
// Cells at depth 8 are therefore still walked, but a portal of such a cell that carries another
// one is an error, which bounds the recursion on malformed input.
constexpr std::uint32_t MAX_INLINE_CELL_DEPTH = 8;
constexpr std::string_view SUN_LIGHT_KIND = "sun light";

// Covers 36 bytes, from `offset` to `offset` + 35.
std::array<float, 9> gfx_nine_floats_at(const ZoneBytes& bytes, std::size_t offset) {
    std::array<float, 9> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = read_f32_at(bytes, offset + 4 * i);
    return out;
}

std::array<std::uint16_t, 3> gfx_three_u16_at(const ZoneBytes& bytes, std::size_t offset) {
    return {read_u16_at(bytes, offset), read_u16_at(bytes, offset + 2), read_u16_at(bytes, offset + 4)};
}

Vec3 gfx_vec3_at(const ZoneBytes& bytes, std::size_t offset) {
    return {read_f32_at(bytes, offset), read_f32_at(bytes, offset + 4), read_f32_at(bytes, offset + 8)};
}

// Treats the word as signed and turns a negative count into zero: 0xFFFFFFFF reads as -1 and gives
// 0, not 4294967295 elements.
std::uint64_t gfx_count_at(const ZoneBytes& bytes, std::size_t offset) {
    return static_cast<std::uint64_t>(std::max(static_cast<std::int32_t>(read_u32_at(bytes, offset)), 0));
}

// A record array: none for a null word, else `count` elements of `size`
// bytes at the current position aligned to 4.
Result<std::optional<ZoneBytes>> gfx_records(ZoneWalker& walker, const ZoneBytes& record, std::size_t offset,
                                             std::uint64_t count, std::size_t size) {
    // The position is aligned only when there is something to read, so a null word leaves the
    // stream where it was and `count` is ignored.
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(record, offset), 4))) {
        return std::optional<ZoneBytes>();
    }
    // The product is formed in 64 bits, so a 32-bit count times a record size cannot wrap. A count
    // of zero gives a present but empty array, which differs from none.
    return std::optional<ZoneBytes>(BROV_TRY(take_recorded_bytes_srv(walker, count * size)));
}

// Runs `each` on every element of a record array, in index order; the
// element is its own, to keep or drop.
template <typename Each>
Status gfx_each_record(ZoneWalker& walker, const ZoneBytes& record, std::size_t offset, std::uint64_t count,
                       std::size_t size, Each&& each) {
    // The whole array is taken before `each` runs once. What the elements point at lies behind the
    // complete array in the stream, element by element, so the callbacks must read their own data
    // in index order.
    const std::optional<ZoneBytes> records = BROV_TRY(gfx_records(walker, record, offset, count, size));
    if (!records) return ok();
    // The number of rounds comes from the bytes actually taken, and an error from `each` ends the
    // loop and the walk.
    for (std::size_t i = 0; i < records->bytes.size() / size; ++i) {
        ZoneBytes element = slice_zone_array(*records, i, size);
        BROV_TRY(each(element));
    }
    return ok();
}

// Hands over both the pointer word and the packed address of that word. For the word at 40 of a
// record at address 1000 the slot address is 1040, so `record.address` has to be right even for
// copied or sliced records.
Result<AssetRef> gfx_image_at(ZoneWalker& walker, const ZoneBytes& record, std::size_t offset) {
    return walk_asset_image_srv(walker, read_pointer_token(record, offset),
                                record.address + static_cast<std::uint32_t>(offset), REFERENCE_FLAGS);
}

Result<AssetRef> gfx_material_at(ZoneWalker& walker, const ZoneBytes& record, std::size_t offset) {
    return walk_asset_material_srv(walker, read_pointer_token(record, offset),
                                   record.address + static_cast<std::uint32_t>(offset), REFERENCE_FLAGS);
}

// Yields the light definition referenced by the sun light, not the light itself. An inline light
// is read here and registered, and an offset to a light seen earlier is answered from that
// registry.
Result<AssetRef> gfx_sun_light(ZoneWalker& walker, const ZoneBytes& header) {
    const PointerToken token = BROV_TRY(decode_plain_pointer_srv(walker, read_pointer_token(header, 200), 4));
    switch (token.kind) {
        case TokenKind::Null:
        case TokenKind::Insert:  // refused by the decode
            return AssetRef();
        case TokenKind::Offset:
            // `found` tells whether the light is known, while the AssetRef inside it may still be
            // empty for a light without a definition. An unknown address is counted as a missing
            // reference and the walk goes on.
            if (auto found = registry_fetch<AssetRef>(walker, SUN_LIGHT_KIND, token.address)) return *found;
            count_missing_reference_srv(walker, SUN_LIGHT_KIND);
            return AssetRef();
        case TokenKind::Inline:
            break;
    }
    const ZoneBytes light = BROV_TRY(take_recorded_bytes_srv(walker, SUN_LIGHT_BYTES));
    // The definition is walked right after the 64 bytes of its light, since anything it carries
    // inline comes next in the stream.
    const AssetRef def = BROV_TRY(walk_asset_light_def_srv(walker, read_pointer_token(light, 60),
                                                           light.address + 60, REFERENCE_FLAGS));
    // Keyed by the address of the light, because that is what a later offset token names.
    registry_store(walker, SUN_LIGHT_KIND, light.address, def);
    return def;
}

Status gfx_light_grid(ZoneWalker& walker, const ZoneBytes& header, GfxWorldLightGrid& grid) {
    grid.grid_flag = read_u8_at(header, 272) != 0;
    grid.grid_light_index = read_u32_at(header, 276);
    grid.mins = read_light_grid_mins(header);
    grid.maxs = read_light_grid_maxs(header);
    grid.row_axis = read_u32_at(header, 292);
    grid.col_axis = read_u32_at(header, 296);
    // The axis indexes the three-element mins and maxs, so the test must come before the lookup.
    // With an axis of 3 or more the row table's word is not followed and `row_table` stays absent.
    if (grid.row_axis < 3) {
        const std::uint16_t span =
            BROV_TRY(light_grid_row_span(grid.maxs[grid.row_axis], grid.mins[grid.row_axis]));
        // Both ends of the range count, hence the plus one: mins 10 and maxs 14 give a span of 4,
        // so 5 entries and 10 bytes. Widening first keeps a span of 65535 from wrapping to zero
        // entries.
        grid.row_table = BROV_TRY(read_inline_array_field(walker, header, 300, 2, (std::uint64_t{span} + 1) * 2));
    }
    // The word at 304 is already a byte count, unlike the record counts at 312 and 320.
    grid.row_data = BROV_TRY(read_inline_array_field(walker, header, 308, 1, read_u32_at(header, 304)));
    grid.entries =
        BROV_TRY(read_inline_array_field(walker, header, 316, 4, std::uint64_t{read_u32_at(header, 312)} * 4));
    grid.colours =
        BROV_TRY(read_inline_array_field(walker, header, 324, 4, std::uint64_t{read_u32_at(header, 320)} * 168));
    return ok();
}

Result<GfxWorldLightRegion> gfx_light_region(ZoneWalker& walker, const ZoneBytes& region) {
    GfxWorldLightRegion out;
    // The hulls come as one array, followed by the axes of the first hull, then those of the
    // second and so on. The axes are read even if they are not kept, since the stream has to move
    // past them.
    BROV_TRY(gfx_each_record(walker, region, 4, read_u32_at(region, 0), HULL_BYTES,
                             [&](const ZoneBytes& hull) -> Status {
                                 GfxWorldHull kept;
                                 kept.mid_points = read_hull_mid_points(hull);
                                 kept.half_sizes = read_hull_half_sizes(hull);
                                 const std::uint64_t axes = read_u32_at(hull, 72);
                                 kept.axes = read_hull_axes(BROV_TRY(
                                     read_inline_array_field(walker, hull, 76, 4, axes * HULL_AXIS_BYTES)));
                                 out.hulls.push_back(std::move(kept));
                                 return ok();
                             }));
    return out;
}

// The dpvs block's part of the stream; `dpvs` carries its own address.
Status gfx_dpvs(ZoneWalker& walker, const ZoneBytes& dpvs, GfxWorld& world) {
    // `m` sizes the static-model arrays, and `s` and `s2` together size the sorted surfaces. The
    // surface and cull-group counts come from `world`, so gfx_world_counts must have filled them
    // before this runs.
    const std::uint64_t m = read_u32_at(dpvs, 0);
    const std::uint64_t s = read_u32_at(dpvs, 4);
    const std::uint64_t s2 = read_u32_at(dpvs, 8);
    // Offsets in this function are relative to the dpvs block: word 44 here is header word 624.
    for (const std::size_t word : {44, 48, 52}) BROV_TRY(reserve_runtime_array_field(walker, dpvs, word, 1, m));
    for (const std::size_t word : {56, 60, 64}) BROV_TRY(reserve_runtime_array_field(walker, dpvs, word, 1, s));
    BROV_TRY(reserve_runtime_array_field(walker, dpvs, 68, 128, std::uint64_t{read_u32_at(dpvs, 36)} * 8));
    // One u16 for each of the two counts' items: with `s` 3 and `s2` 2 that is 5 entries, 10
    // bytes.
    world.sorted_surfaces = BROV_TRY(read_inline_array_field(walker, dpvs, 72, 2, (s2 + s) * 2));
    world.static_model_instances = BROV_TRY(read_inline_array_field(walker, dpvs, 76, 4, m * 28));
    BROV_TRY(gfx_each_record(walker, dpvs, 80, world.surface_count, 48, [&](ZoneBytes& surface) -> Status {
        // The material has to be walked before the next line moves the record's bytes away,
        // because its pointer word is read from them.
        const AssetRef material = BROV_TRY(gfx_material_at(walker, surface, 16));
        world.surfaces.push_back({material, std::move(surface.bytes)});
        return ok();
    }));
    world.cull_groups =
        BROV_TRY(read_inline_array_field(walker, dpvs, 84, 4, std::uint64_t{world.cull_group_count} * 32));
    BROV_TRY(gfx_each_record(walker, dpvs, 88, m, 76, [&](ZoneBytes& draw) -> Status {
        // As with the surfaces, the model word at 56 is read while `draw` still owns its bytes.
        const AssetRef model = BROV_TRY(
            walk_asset_xmodel_srv(walker, read_pointer_token(draw, 56), draw.address + 56, REFERENCE_FLAGS));
        world.static_models.push_back({model, std::move(draw.bytes)});
        return ok();
    }));
    BROV_TRY(reserve_runtime_array_field(walker, dpvs, 92, 4, s * 8));
    BROV_TRY(reserve_runtime_array_field(walker, dpvs, 96, 128, std::uint64_t{read_u32_at(dpvs, 40)} * 4));
    return ok();
}

// Touches only the header bytes and not the stream, so it can run before everything else.
GfxWorld gfx_world_counts(const ZoneBytes& header) {
    GfxWorld world;
    world.plane_count = read_u32_at(header, 8);
    world.node_count = read_u32_at(header, 12);
    world.index_count = read_u32_at(header, 16);
    world.surface_count = read_u32_at(header, 24);
    world.sky_surface_count = read_u32_at(header, 32);
    world.vertex_count = read_u32_at(header, 48);
    world.vertex_extra_size = read_u32_at(header, 60);
    world.sun_light_index = read_u32_at(header, 216);
    world.light_count = read_u32_at(header, 220);
    world.cull_group_count = read_u32_at(header, 224);
    world.probe_count = read_u32_at(header, 228);
    world.cell_count = read_u32_at(header, 240);
    world.lightmap_count = read_u32_at(header, 264);
    world.brush_model_count = read_u32_at(header, 336);
    world.mins = gfx_vec3_at(header, 344);
    world.maxs = gfx_vec3_at(header, 356);
    world.header_word = read_u32_at(header, 368);
    return world;
}

// The runtime arrays sized by the cell count, the lights after the sun
// light and the four counts at 684 to 696, in address order.
Status gfx_runtime_tail(ZoneWalker& walker, const ZoneBytes& header, const GfxWorld& world) {
    const std::uint64_t c = world.cell_count;
    const std::uint64_t first = std::uint64_t{world.sun_light_index} + 1;
    // Lights up to and including the sun light's index are left out: index 1 with 5 lights gives
    // `first` 2 and `l` 3. The comparison keeps the unsigned subtraction from wrapping when no
    // light follows, and the 64-bit `first` stays correct for the largest index.
    const std::uint64_t l = world.light_count > first ? world.light_count - first : 0;
    const std::uint64_t d0 = read_u32_at(header, 692);
    const std::uint64_t d1 = read_u32_at(header, 696);
    // A square bit table with each row rounded up to whole 32-bit words: 40 cells need 2 words a
    // row, so 4 * 40 * 2 = 320 bytes.
    BROV_TRY(reserve_runtime_array_field(walker, header, 544, 4, BROV_TRY(checked_array_size({4, c, (c + 31) >> 5}))));
    BROV_TRY(reserve_runtime_array_field(walker, header, 548, 4, d0 * 6));
    BROV_TRY(reserve_runtime_array_field(walker, header, 552, 4, d1 * 4));
    BROV_TRY(reserve_runtime_array_field(walker, header, 556, 4, BROV_TRY(checked_array_size({4, l, 4096}))));
    // Two 32-bit counts times 4 can exceed 64 bits, so this product goes through
    // checked_array_size instead of a plain multiplication.
    BROV_TRY(reserve_runtime_array_field(walker, header, 560, 4, BROV_TRY(checked_array_size({4, d0, l}))));
    BROV_TRY(reserve_runtime_array_field(walker, header, 564, 4, BROV_TRY(checked_array_size({4, d1, l}))));
    BROV_TRY(reserve_runtime_array_field(walker, header, 568, 1, d0));
    return ok();
}

// Handles the header words behind the dpvs block, and therefore has to run after gfx_dpvs.
Status gfx_runtime_end(ZoneWalker& walker, const ZoneBytes& header) {
    const std::uint64_t c = read_u32_at(header, 240);
    const std::uint64_t w0 = read_u32_at(header, 684);
    const std::uint64_t w1 = read_u32_at(header, 688);
    BROV_TRY(reserve_runtime_array_field(walker, header, 700, 4, BROV_TRY(checked_array_size({4, w0, c}))));
    BROV_TRY(reserve_runtime_array_field(walker, header, 704, 4, BROV_TRY(checked_array_size({4, w1, c}))));
    // The six words run from 708 to 728 and end the 732-byte header. The first three arrays are
    // sized by `w0`, and from word 720 on by `w1`.
    for (std::size_t i = 0; i < 6; ++i) {
        BROV_TRY(reserve_runtime_array_field(walker, header, 708 + 4 * i, 16, (i < 3 ? w0 : w1) * 32));
    }
    return ok();
}

// Takes the node array of a cell, then the static-model index list of one node after another.
Status gfx_tree(ZoneWalker& walker, const ZoneBytes& cell, GfxWorldCell& out) {
    return gfx_each_record(walker, cell, 28, gfx_count_at(cell, 24), TREE_NODE_BYTES,
                           [&](const ZoneBytes& node) -> Status {
                               GfxWorldTreeNode kept;
                               kept.mins = gfx_vec3_at(node, 0);
                               kept.maxs = gfx_vec3_at(node, 12);
                               kept.child_count = read_u16_at(node, 24);
                               kept.surface_count = read_u16_at(node, 26);
                               kept.first_surface = read_u16_at(node, 28);
                               kept.no_decal_surface_count = read_u16_at(node, 30);
                               kept.first_no_decal_surface = read_u16_at(node, 32);
                               // Two bytes per index, so a count of 3 at offset 34 asks for 6
                               // bytes. Reading them as a shared blob lets nodes refer to a list
                               // by address as well as carry it inline.
                               const SharedBlob models = BROV_TRY(read_shared_blob_srv(
                                   walker, read_pointer_token(node, 36), 2,
                                   std::uint64_t{read_u16_at(node, 34)} * 2, "smodel indexes", true));
                               kept.static_models = shared_bytes_to_u16_list(models.bytes);
                               // Kept as the signed stream value (0xFFFFFFFC becomes -4) and not
                               // turned into a node number.
                               kept.children_offset = static_cast<std::int32_t>(read_u32_at(node, 40));
                               out.tree.push_back(std::move(kept));
                               return ok();
                           });
}

// Follows the cell word first and the vertex word second, which is their order in the stream. The
// plane and hull axes sit in the portal record itself and can be read at any time.
Result<GfxWorldPortal> gfx_portal(ZoneWalker& walker, const ZoneBytes& portal, std::uint32_t cells_base,
                                  std::uint32_t cell_count, std::uint32_t depth) {
    GfxWorldPortal out;
    const PointerToken cell = read_pointer_token(portal, 32);
    switch (cell.kind) {
        case TokenKind::Null:
            break;
        case TokenKind::Insert:
            return Error("-2 token on a plain pointer");
        case TokenKind::Inline: {
            BROV_TRY(align_current_srv(walker, 4));
            if (depth >= MAX_INLINE_CELL_DEPTH) return make_error("inline cells nest past {}", depth);
            const ZoneBytes inner = BROV_TRY(take_recorded_bytes_srv(walker, CELL_BYTES));
            // The result is dropped, but the walk is needed to consume everything the inline cell
            // carries. `has_cell` stays false, and the same base and count are passed on so that
            // nested portals resolve against the main cell array.
            BROV_TRY(walk_gfx_world_cell(walker, inner, cells_base, cell_count, depth + 1));
            break;
        }
        case TokenKind::Offset: {
            // With a base of 1000, address 1112 gives 112 and so cell 2, while 1120 gives 120,
            // which is not a multiple of 56 and names no cell. An address below the base wraps to
            // a very large number, which the range check is there to turn away.
            const std::uint32_t d = cell.address - cells_base;
            out.has_cell = d % CELL_BYTES == 0 && d / CELL_BYTES < cell_count;
            out.cell_index = d / CELL_BYTES;
            break;
        }
    }
    if (BROV_TRY(align_block_position_srv(walker, read_pointer_token(portal, 36), 4))) {
        // The count is a single byte, so there are at most 255 vertices of 12 bytes, 3060 bytes in
        // all.
        const ZoneBytes vertices =
            BROV_TRY(take_recorded_bytes_srv(walker, std::uint64_t{read_u8_at(portal, 40)} * 12));
        for (std::size_t at = 0; at < vertices.bytes.size(); at += 12) out.vertices.push_back(gfx_vec3_at(vertices, at));
    }
    out.plane = read_f32x4_at(portal, 12);
    out.hull_axes = {gfx_vec3_at(portal, 44), gfx_vec3_at(portal, 56)};
    return out;
}

// Matches the callback shape the header walk expects: the world moves into the kept list, and the
// number from append_kept stands for it from then on.
Result<std::uint32_t> gfx_world_walk(ZoneWalker& walker, const ZoneBytes& header) {
    GfxWorld world = BROV_TRY(walk_gfx_world_body(walker, header));
    return append_kept(walker.kept.gfx_worlds, std::move(world));
}

}  // namespace

Result<std::uint16_t> light_grid_row_span(std::uint16_t maxs, std::uint16_t mins) {
    // Without this check 5 minus 9 would wrap to 65532 and ask for a huge row table. Equal bounds
    // are valid and give 0.
    if (maxs < mins) return make_error("light grid row axis maxs {} below mins {}", maxs, mins);
    return static_cast<std::uint16_t>(maxs - mins);
}

std::array<float, 9> read_hull_mid_points(const ZoneBytes& hull) { return gfx_nine_floats_at(hull, 0); }

// Bytes 36 to 71, directly between the mid points and the axis count at 72.
std::array<float, 9> read_hull_half_sizes(const ZoneBytes& hull) { return gfx_nine_floats_at(hull, 36); }

std::array<std::uint16_t, 3> read_light_grid_mins(const ZoneBytes& header) { return gfx_three_u16_at(header, 280); }

// The mins end at 285 and these end at 291, just before the row axis word at 292.
std::array<std::uint16_t, 3> read_light_grid_maxs(const ZoneBytes& header) { return gfx_three_u16_at(header, 286); }

std::vector<GfxWorldHullAxis> read_hull_axes(const KeptBytes& bytes) {
    std::vector<GfxWorldHullAxis> out;
    if (!bytes) return out;
    const ZoneBytes axes{*bytes, 0};
    // Only complete 20-byte axes are read: 45 bytes would give two axes and leave the last 5 bytes
    // alone.
    for (std::size_t at = 0; at + HULL_AXIS_BYTES <= axes.bytes.size(); at += HULL_AXIS_BYTES) {
        out.push_back({gfx_vec3_at(axes, at), read_f32_at(axes, at + 12), read_f32_at(axes, at + 16)});
    }
    return out;
}

// Consumes the data below a cell in stream order: tree, portals, cull groups, reflection probes.
// The cell record must already have been taken by the caller, which is either the loop over the
// cell array or a portal with an inline cell.
Result<GfxWorldCell> walk_gfx_world_cell(ZoneWalker& walker, const ZoneBytes& cell, std::uint32_t cells_base,
                                         std::uint32_t cell_count, std::uint32_t depth) {
    GfxWorldCell out;
    out.mins = gfx_vec3_at(cell, 0);
    out.maxs = gfx_vec3_at(cell, 12);
    BROV_TRY(gfx_tree(walker, cell, out));
    // `depth` is passed on unchanged, as gfx_portal adds the one when it enters an inline cell.
    BROV_TRY(gfx_each_record(walker, cell, 36, gfx_count_at(cell, 32), PORTAL_BYTES,
                             [&](const ZoneBytes& portal) -> Status {
                                 out.portals.push_back(
                                     BROV_TRY(gfx_portal(walker, portal, cells_base, cell_count, depth)));
                                 return ok();
                             }));
    if (BROV_TRY(align_block_position_srv(walker, read_pointer_token(cell, 44), 4))) {
        const ZoneBytes groups = BROV_TRY(take_recorded_bytes_srv(walker, gfx_count_at(cell, 40) * 4));
        for (std::size_t at = 0; at < groups.bytes.size(); at += 4) out.cull_groups.push_back(read_u32_at(groups, at));
    }
    // A zero word skips the probes; any other value takes as many bytes as the count at 48 says,
    // with no alignment gap.
    if (read_u32_at(cell, 52) != 0) {
        out.reflection_probes = BROV_TRY(take_aligned_recorded_bytes_srv(walker, 1, read_u8_at(cell, 48))).bytes;
    }
    return out;
}

Result<GfxWorld> walk_gfx_world_body(ZoneWalker& walker, const ZoneBytes& header) {
    // Must come first, as nearly every array below is sized by a count stored here.
    GfxWorld world = gfx_world_counts(header);
    // An absent name becomes an empty string and is not an error.
    world.name = BROV_TRY(read_zone_string_at_srv(walker, header, 0)).value_or(std::string());
    world.base_name = BROV_TRY(read_zone_string_at_srv(walker, header, 4)).value_or(std::string());
    world.indices =
        BROV_TRY(read_inline_array_field(walker, header, 20, 2, std::uint64_t{world.index_count} * 2));
    world.sky_surfaces =
        BROV_TRY(read_inline_array_field(walker, header, 36, 4, std::uint64_t{world.sky_surface_count} * 4));
    world.sky_image = BROV_TRY(gfx_image_at(walker, header, 40));
    world.sun_light_def = BROV_TRY(gfx_sun_light(walker, header));
    BROV_TRY(gfx_each_record(walker, header, 232, world.probe_count, 16, [&](const ZoneBytes& probe) -> Status {
        // The origin and the image are pushed together, so both lists keep the same index for one
        // probe.
        world.probe_origins.push_back(gfx_vec3_at(probe, 0));
        world.probe_images.push_back(BROV_TRY(gfx_image_at(walker, probe, 12)));
        return ok();
    }));
    BROV_TRY(reserve_runtime_array_field(walker, header, 236, 4, std::uint64_t{world.probe_count} * 4));
    // May resolve to bytes read earlier instead of new ones. The planes take 20 bytes each, so 10
    // planes are 200 bytes.
    world.dpvs_planes = BROV_TRY(read_shared_blob_srv(walker, read_pointer_token(header, 244), 4,
                                                      std::uint64_t{world.plane_count} * 20, "planes", true))
                            .bytes;
    world.dpvs_nodes =
        BROV_TRY(read_inline_array_field(walker, header, 248, 2, std::uint64_t{world.node_count} * 2));
    BROV_TRY(reserve_runtime_array_field(walker, header, 252, 4, std::uint64_t{world.cell_count} * 1024));
    // Uses gfx_records directly because the walk of a cell needs the address of the whole array,
    // which gfx_each_record does not pass to its callback.
    const std::optional<ZoneBytes> cells =
        BROV_TRY(gfx_records(walker, header, 260, world.cell_count, CELL_BYTES));
    if (cells) {
        for (std::size_t i = 0; i < world.cell_count; ++i) {
            // Portals may name cells later in the array, which works because they are turned into
            // numbers by address arithmetic without looking at `world.cells`.
            world.cells.push_back(BROV_TRY(walk_gfx_world_cell(walker, slice_zone_array(*cells, i, CELL_BYTES),
                                                               cells->address, world.cell_count, 0)));
        }
    }
    BROV_TRY(gfx_each_record(walker, header, 268, world.lightmap_count, 8, [&](const ZoneBytes& entry) -> Status {
        const AssetRef first = BROV_TRY(gfx_image_at(walker, entry, 0));
        const AssetRef second = BROV_TRY(gfx_image_at(walker, entry, 4));
        world.lightmaps.emplace_back(first, second);
        return ok();
    }));
    BROV_TRY(gfx_light_grid(walker, header, world.light_grid));
    for (const std::size_t word : {328, 332}) {
        BROV_TRY(reserve_runtime_array_field(walker, header, word, 4, std::uint64_t{world.lightmap_count} * 4));
    }
    world.brush_models =
        BROV_TRY(read_inline_array_field(walker, header, 340, 4, std::uint64_t{world.brush_model_count} * 56));
    BROV_TRY(gfx_each_record(walker, header, 376, read_u32_at(header, 372), 8, [&](const ZoneBytes& entry) -> Status {
        world.materials.push_back(BROV_TRY(gfx_material_at(walker, entry, 0)));
        return ok();
    }));
    // The vertex words at 52 and 64 sit early in the header, but their data comes after the
    // materials in the stream. Sorting these calls by header offset would misread the zone.
    world.vertices =
        BROV_TRY(read_inline_array_field(walker, header, 52, 4, std::uint64_t{world.vertex_count} * 44));
    world.vertex_extra = BROV_TRY(read_inline_array_field(walker, header, 64, 1, world.vertex_extra_size));
    // These two materials are not kept in the world; they are walked so that whatever they hold
    // inline is consumed, and an error in them still ends the walk.
    BROV_TRY(gfx_material_at(walker, header, 384));
    BROV_TRY(gfx_material_at(walker, header, 388));
    world.second_image = BROV_TRY(gfx_image_at(walker, header, 540));
    BROV_TRY(gfx_runtime_tail(walker, header, world));
    BROV_TRY(gfx_each_record(walker, header, 572, world.light_count, 12, [&](const ZoneBytes& entry) -> Status {
        // Two u16 lists per light, with their counts at 0 and 2 of the entry. They are read to
        // move the stream on and the result is discarded.
        BROV_TRY(read_inline_array_field(walker, entry, 4, 2, std::uint64_t{read_u16_at(entry, 0)} * 2));
        BROV_TRY(read_inline_array_field(walker, entry, 8, 2, std::uint64_t{read_u16_at(entry, 2)} * 2));
        return ok();
    }));
    BROV_TRY(gfx_each_record(walker, header, 576, world.light_count, 8, [&](const ZoneBytes& region) -> Status {
        world.light_regions.push_back(BROV_TRY(gfx_light_region(walker, region)));
        return ok();
    }));
    // Copies the block out of the header and gives it the matching address, so that words inside
    // it keep their true packed address. The copy needs a header of at least 684 bytes, which the
    // 732-byte size satisfies.
    ZoneBytes dpvs{std::vector<std::uint8_t>(header.bytes.begin() + DPVS_OFFSET,
                                             header.bytes.begin() + DPVS_OFFSET + DPVS_BYTES),
                   header.address + static_cast<std::uint32_t>(DPVS_OFFSET)};
    BROV_TRY(gfx_dpvs(walker, dpvs, world));
    BROV_TRY(gfx_runtime_end(walker, header));
    return world;
}

Result<std::optional<AssetHandle>> walk_gfx_map_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                    std::uint32_t flags, std::string_view short_name) {
    // The variant and byte size tell the shared header walk what to take, and gfx_world_walk does
    // the part specific to this asset.
    return walk_asset_header_srv(walker, token, slot, flags, short_name, GFX_WORLD_VARIANT, GFX_WORLD_BYTES,
                                 gfx_world_walk);
}

}  // namespace brov::cod4::assets::world
