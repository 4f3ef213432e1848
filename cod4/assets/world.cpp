/*
 * Walks the map assets of a zone: collision maps, entity strings, lights and path data. Each
 * walk_*_srv function defined here passes its variant, header size, kept list and body function to
 * walk_world_record, which appends the record the body returns. A body reads counts from the fixed
 * header and then consumes the variable data from the stream. No marker shows where an array
 * starts, so calls must follow the stream order and consume even what is dropped; one wrong size
 * shifts everything after it. The walker carries the shared state, such as position, registered
 * names and the keep flag.
 */
#include "cod4/assets/world.h"

#include <algorithm>

#include "cod4/assets/model.h"
#include "cod4/walk.h"

namespace brov::cod4::assets::world {

namespace {

constexpr std::int32_t CLIP_MAP_SP_VARIANT = 9;
constexpr std::int32_t CLIP_MAP_VARIANT = 10;
constexpr std::int32_t COM_WORLD_VARIANT = 11;
constexpr std::int32_t GAME_WORLD_SP_VARIANT = 12;
constexpr std::int32_t GAME_WORLD_MP_VARIANT = 13;
constexpr std::int32_t MAP_ENTS_VARIANT = 14;

// Fixed header sizes. The bodies read words at literal offsets, so a size must cover the highest
// one: the collision map's checksum at 280 is its last word, and 280 + 4 = 284.
constexpr std::uint32_t CLIP_MAP_BYTES = 284;
constexpr std::uint32_t MAP_ENTS_BYTES = 12;
constexpr std::uint32_t COM_WORLD_BYTES = 16;
constexpr std::uint32_t GAME_WORLD_SP_BYTES = 44;
constexpr std::uint32_t GAME_WORLD_MP_BYTES = 4;

// Strides of the arrays in the stream. They set both how much is consumed and where record i
// starts, at i times the size.
constexpr std::size_t STATIC_MODEL_BYTES = 80;
constexpr std::size_t BRUSH_SIDE_BYTES = 12;
constexpr std::size_t PLANE_BYTES = 20;
constexpr std::size_t LEAF_BRUSH_NODE_BYTES = 20;
constexpr std::size_t BORDER_BYTES = 28;
constexpr std::size_t BRUSH_BYTES = 80;
constexpr std::size_t DYN_ENTITY_BYTES = 96;
constexpr std::size_t MODEL_PIECE_BYTES = 16;
constexpr std::size_t PRIMARY_LIGHT_BYTES = 68;
constexpr std::size_t PATH_NODE_BYTES = 128;
constexpr std::size_t PATH_TREE_NODE_BYTES = 16;
// The limit applies to nodes with children, counting the top level as depth 0: one at depth 63
// passes, one at depth 64 is an error.
constexpr std::uint32_t PATH_TREE_MAX_DEPTH = 63;

constexpr std::string_view MODEL_PIECES_KIND = "model pieces";

// 0xFFFFFFFF gives -1 here. Some counts and the first word of a path tree node are tested for
// their sign, which an unsigned read would hide.
std::int32_t world_i32_at(const ZoneBytes& bytes, std::size_t offset) {
    return static_cast<std::int32_t>(read_u32_at(bytes, offset));
}

// Called once the bytes have been consumed, so turning `keep` off changes what is stored but not
// the stream position.
KeptBytes kept_if(const ZoneWalker& walker, std::vector<std::uint8_t> bytes) {
    if (!walker.keep) return KeptBytes();
    return KeptBytes(std::move(bytes));
}

// An array of `count` records whose plain pointer word at `word` may carry
// `target` bytes inline (aligned to 4), which are consumed and dropped: the
// nodes' planes and the partitions' borders.
Result<KeptBytes> world_records_with_inline(ZoneWalker& walker, const ZoneBytes& header, std::size_t field,
                                            std::uint64_t count, std::size_t size, std::size_t word,
                                            std::uint64_t target) {
    // An absent word gives an empty result and no records are consumed.
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(header, field), 4))) return KeptBytes();
    // The records come first as one run, then the inline targets in record order. Two nodes of 8
    // bytes, the second with an inline plane, take 16 + 20 bytes.
    ZoneBytes records = BROV_TRY(take_recorded_bytes_srv(walker, count * size));
    for (std::uint64_t i = 0; i < count; ++i) {
        const PointerToken token = read_pointer_token(records, static_cast<std::size_t>(i) * size + word);
        // Other kinds of token have no data at this point, so they must not move the stream.
        if (BROV_TRY(decode_plain_pointer_srv(walker, token, 4)).kind == TokenKind::Inline) {
            BROV_TRY(take_recorded_bytes_srv(walker, target));
        }
    }
    return kept_if(walker, std::move(records.bytes));
}

// A bulk array that follows whenever its word is present, and the address
// it starts at, which readers need to place the offset words naming it.
Result<KeptBytes> world_addressed_array(ZoneWalker& walker, const ZoneBytes& header, std::size_t field,
                                        std::uint32_t alignment, std::uint64_t n, std::uint32_t& address) {
    // When the array is absent, the caller's `address` is left as it was.
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(header, field), alignment))) {
        return KeptBytes();
    }
    // Taken after the alignment and before the read, the one moment when the position is the first
    // byte of the array.
    address = BROV_TRY(current_block_address_srv(walker));
    return read_block_array_srv(walker, alignment, n);
}

// The brush array comes before the nodes, although its word at 76 follows theirs at 68 in the
// header. Nodes can point into that array, so it has to be registered before their words are
// resolved.
Status clip_map_leaf_brushes(ZoneWalker& walker, const ZoneBytes& header, ClipMap& map) {
    if (BROV_TRY(align_block_position_srv(walker, read_pointer_token(header, 76), 2))) {
        const std::uint32_t address = BROV_TRY(current_block_address_srv(walker));
        KeptBytes bytes = BROV_TRY(read_block_array_srv(walker, 2, std::uint64_t{map.leaf_brush_count} * 2));
        if (bytes) {
            // The map and the registration get the same shared buffer, so the brush bytes are not
            // duplicated.
            map.leaf_brushes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
            register_alias_name_srv(walker, "leaf brushes", address, map.leaf_brushes);
        }
    }
    // Without nodes the per-node lists stay empty too, as there is nothing for them to belong to.
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(header, 68), 4))) return ok();
    ZoneBytes nodes = BROV_TRY(take_recorded_bytes_srv(walker, std::uint64_t{map.leaf_brush_node_count} *
                                                                   LEAF_BRUSH_NODE_BYTES));
    map.leaf_brush_lists.reserve(map.leaf_brush_node_count);
    // Read in place: a map holds tens of thousands of nodes.
    for (std::size_t at = 0; at < nodes.bytes.size(); at += LEAF_BRUSH_NODE_BYTES) {
        const std::int16_t count = read_leaf_brush_count(nodes, at);
        std::optional<std::vector<std::uint16_t>> list;
        // A zero or negative count means the node has no brush list and its word at 8 is not
        // resolved. With a count of 3 that word names 3 * 2 = 6 bytes.
        if (count > 0) {
            const SharedBlob blob = BROV_TRY(read_shared_blob_srv(walker, read_pointer_token(nodes, at + 8), 2,
                                                                  2 * std::uint64_t(count), "leaf brushes", true));
            if (blob.bytes) list = shared_bytes_to_u16_list(blob.bytes);
        }
        // Pushed for each node, even one without brushes, so that index i of the lists belongs to
        // node i.
        map.leaf_brush_lists.push_back(std::move(list));
    }
    // Moved out last, because the loop above reads the counts and words from this buffer.
    map.leaf_brush_nodes = kept_if(walker, std::move(nodes.bytes));
    return ok();
}

// The whole record array is consumed before the first model is walked, because an inline model's
// data follow the array and not their own record.
Status clip_map_static_models(ZoneWalker& walker, const ZoneBytes& header, ClipMap& map) {
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(header, 20), 4))) return ok();
    const ZoneBytes records =
        BROV_TRY(take_recorded_bytes_srv(walker, std::uint64_t{map.static_model_count} * STATIC_MODEL_BYTES));
    for (std::uint32_t i = 0; i < map.static_model_count; ++i) {
        ZoneBytes record = slice_zone_array(records, i, STATIC_MODEL_BYTES);
        ClipMapStaticModel model;
        // The slot passed along is the address of the handle word itself, 4 bytes into the record,
        // and has to match the offset the token is read from.
        model.model = BROV_TRY(
            walk_asset_xmodel_srv(walker, read_pointer_token(record, 4), record.address + 4, REFERENCE_FLAGS));
        // The token has been read by now, so the record can give up its bytes without a copy.
        model.bytes = std::move(record.bytes);
        map.static_models.push_back(std::move(model));
    }
    return ok();
}

Status clip_map_dynamic_entities(ZoneWalker& walker, const ZoneBytes& header, ClipMap& map) {
    // The two lists have their words at 248 and 252 and their counts at 244 and 246. The second
    // can be present without the first, hence `continue` and not a return.
    for (std::size_t list = 0; list < 2; ++list) {
        if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(header, 248 + 4 * list), 4))) continue;
        const std::uint64_t count = map.dyn_entity_counts[list];
        const ZoneBytes records = BROV_TRY(take_recorded_bytes_srv(walker, count * DYN_ENTITY_BYTES));
        for (std::size_t i = 0; i < count; ++i) {
            map.dyn_entities[list].push_back(
                BROV_TRY(walk_dynamic_entity(walker, slice_zone_array(records, i, DYN_ENTITY_BYTES))));
        }
    }
    return ok();
}

// Callback for walk_shared_object_srv. The 12 bytes hold a name word, a signed count and an array
// word; the characters of the name precede the pieces in the stream. Without an array the record
// has a name and no pieces.
Result<ModelPieces> model_pieces_body(ZoneWalker& walker) {
    const ZoneBytes header = BROV_TRY(take_recorded_bytes_srv(walker, 12));
    ModelPieces record;
    record.name = BROV_TRY(read_zone_string_at_srv(walker, header, 0)).value_or(std::string());
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(header, 8), 4))) return record;
    // A negative count becomes 0. Cast directly, -1 would turn into a huge unsigned number.
    const std::uint64_t count = static_cast<std::uint64_t>(std::max(world_i32_at(header, 4), 0));
    const ZoneBytes pieces = BROV_TRY(take_recorded_bytes_srv(walker, count * MODEL_PIECE_BYTES));
    for (std::size_t i = 0; i < count; ++i) {
        const ZoneBytes piece = slice_zone_array(pieces, i, MODEL_PIECE_BYTES);
        ModelPiece kept;
        // The model word is the first in the piece, so its slot is the piece's own address. Three
        // floats at 4, 8 and 12 fill the rest of the 16 bytes.
        kept.model =
            BROV_TRY(walk_asset_xmodel_srv(walker, read_pointer_token(piece, 0), piece.address, REFERENCE_FLAGS));
        kept.offset = {read_f32_at(piece, 4), read_f32_at(piece, 8), read_f32_at(piece, 12)};
        record.pieces.push_back(std::move(kept));
    }
    return record;
}

// Reads the counts that size what walk_clip_map_body takes later. The name is the one field here
// that can consume stream data, so this has to run before the first array is read.
Result<ClipMap> clip_map_record(ZoneWalker& walker, const ZoneBytes& header) {
    ClipMap map;
    map.name = BROV_TRY(read_zone_string_at_srv(walker, header, 0)).value_or(std::string());
    map.plane_count = read_u32_at(header, 8);
    map.static_model_count = read_u32_at(header, 16);
    map.material_count = read_u32_at(header, 24);
    map.brush_side_count = read_u32_at(header, 32);
    map.brush_edge_count = read_u32_at(header, 40);
    map.node_count = read_u32_at(header, 48);
    map.leaf_count = read_u32_at(header, 56);
    map.leaf_brush_node_count = read_u32_at(header, 64);
    map.leaf_brush_count = read_u32_at(header, 72);
    map.leaf_surface_count = read_u32_at(header, 80);
    map.vert_count = read_u32_at(header, 88);
    map.tri_count = read_u32_at(header, 96);
    map.border_count = read_u32_at(header, 108);
    map.partition_count = read_u32_at(header, 116);
    map.aabb_tree_count = read_u32_at(header, 124);
    map.submodel_count = read_u32_at(header, 132);
    // This count and the two at 244 and 246 are 16 bits wide; a 32-bit read would mix in the
    // neighbouring bytes.
    map.brush_count = read_u16_at(header, 140);
    map.cluster_count = read_u32_at(header, 148);
    map.cluster_bytes = read_u32_at(header, 152);
    map.dyn_entity_counts = {read_u16_at(header, 244), read_u16_at(header, 246)};
    map.checksum = read_u32_at(header, 280);
    return map;
}

}  // namespace

// An absent array gives an empty result, not an error. `n` is in bytes, so callers multiply by the
// record size, and they do it in 64 bits because a 32-bit product could wrap.
Result<KeptBytes> read_inline_array_field(ZoneWalker& walker, const ZoneBytes& record, std::size_t offset,
                                          std::uint32_t alignment, std::uint64_t n) {
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(record, offset), alignment))) {
        return KeptBytes();
    }
    return read_block_array_srv(walker, alignment, n);
}

// For arrays whose contents are not read here: room is set aside in a block and no bytes are
// handed back.
Status reserve_runtime_array_field(ZoneWalker& walker, const ZoneBytes& record, std::size_t offset,
                                   std::uint32_t alignment, std::uint64_t n) {
    return reserve_in_block_srv(walker, record, offset, alignment, n);
}

// The sign matters: 0xFFFF is -1, which clip_map_leaf_brushes takes as no list, and not 65535
// brushes.
std::int16_t read_leaf_brush_count(const ZoneBytes& nodes, std::size_t at) {
    return static_cast<std::int16_t>(read_u16_at(nodes, at + 2));
}

// Null bytes give an empty list, so a caller that must tell "no list" from "empty list" has to
// test the pointer first.
std::vector<std::uint16_t> shared_bytes_to_u16_list(const SharedBytes& bytes) {
    std::vector<std::uint16_t> out;
    if (!bytes) return out;
    out.reserve(bytes->size() / 2);
    // The low byte comes first: 0x34, 0x12 becomes 0x1234. Testing i + 1 leaves out an odd last
    // byte and keeps the read inside the buffer.
    for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) {
        out.push_back(static_cast<std::uint16_t>((*bytes)[i] | (*bytes)[i + 1] << 8));
    }
    return out;
}

Result<ZoneBytes> walk_brush_list_ref(ZoneWalker& walker, std::uint64_t count) {
    // The walk has consumed the complete list by the time it returns; the side bytes alone are
    // handed on.
    model::BrushList list = BROV_TRY(model::walk_brush_list(walker, count));
    return std::move(list.sides);
}

namespace {

// The brush whose 80 bytes start at `at` of `brushes`, read in place.
Status clip_map_brush_at(ZoneWalker& walker, const ZoneBytes& brushes, std::size_t at) {
    // The sides precede the adjacency byte in the stream. Inline data amount to a list of one side
    // and then one byte, with no count taken from the brush, and both are consumed without being
    // kept.
    const PointerToken sides = read_pointer_token(brushes, at + 32);
    if (BROV_TRY(decode_plain_pointer_srv(walker, sides, 4)).kind == TokenKind::Inline) {
        BROV_TRY(model::walk_brush_list(walker, 1));
    }
    const PointerToken adjacency = read_pointer_token(brushes, at + 48);
    if (BROV_TRY(decode_plain_pointer_srv(walker, adjacency, 1)).kind == TokenKind::Inline) {
        BROV_TRY(take_recorded_bytes_srv(walker, 1));
    }
    return ok();
}

}  // namespace

// For a brush that stands alone in its own 80 bytes, such as the single one that follows the map
// entities in walk_clip_map_body.
Status walk_clip_map_brush(ZoneWalker& walker, const ZoneBytes& brush) {
    return clip_map_brush_at(walker, brush, 0);
}

Result<ClipMapDynamicEntity> walk_dynamic_entity(ZoneWalker& walker, const ZoneBytes& record) {
    ClipMapDynamicEntity entity;
    // The four walks run in stream order: model, effect, pieces, physics preset. Each can consume
    // inline data, so swapping two would make one read the bytes of the other. The slots are
    // addresses of the words inside this record, for example e + 40 for the effect.
    const std::uint32_t e = record.address;
    entity.model = BROV_TRY(walk_asset_xmodel_srv(walker, read_pointer_token(record, 32), e + 32, REFERENCE_FLAGS));
    entity.effect = BROV_TRY(walk_asset_fx_srv(walker, read_pointer_token(record, 40), e + 40, REFERENCE_FLAGS));
    entity.pieces = BROV_TRY(walk_shared_object_srv<ModelPieces>(walker, read_pointer_token(record, 44),
                                                                 MODEL_PIECES_KIND, 4, model_pieces_body));
    entity.phys_preset =
        BROV_TRY(walk_asset_phys_preset_srv(walker, read_pointer_token(record, 48), e + 48, REFERENCE_FLAGS));
    entity.bytes = record.bytes;
    return entity;
}

// Body of both collision map types. The first read that fails returns its error and the partly
// filled map is dropped, so a caller gets a complete map or none.
Result<ClipMap> walk_clip_map_body(ZoneWalker& walker, const ZoneBytes& header) {
    ClipMap map = BROV_TRY(clip_map_record(walker, header));
    // The address is stored beside the bytes so that a word naming a plane can be turned into an
    // index: 40 bytes past planes_address is plane 40 / 20 = 2.
    const SharedBlob planes = BROV_TRY(read_shared_blob_srv(walker, read_pointer_token(header, 12), 4,
                                                            std::uint64_t{map.plane_count} * PLANE_BYTES,
                                                            "planes", true));
    map.planes = planes.bytes;
    map.planes_address = planes.address;
    BROV_TRY(clip_map_static_models(walker, header, map));
    if (BROV_TRY(align_block_position_srv(walker, read_pointer_token(header, 28), 4))) {
        map.materials =
            BROV_TRY(take_aligned_recorded_bytes_srv(walker, 4, std::uint64_t{map.material_count} * 72)).bytes;
    }
    if (BROV_TRY(align_block_position_srv(walker, read_pointer_token(header, 36), 4))) {
        // Read before the sides are consumed; afterwards the position would no longer be the start
        // of the array.
        map.brush_sides_address = BROV_TRY(current_block_address_srv(walker));
        ZoneBytes sides = BROV_TRY(walk_brush_list_ref(walker, map.brush_side_count));
        map.brush_sides = kept_if(walker, std::move(sides.bytes));
    }
    map.brush_edges = BROV_TRY(world_addressed_array(walker, header, 44, 1, map.brush_edge_count,
                                                     map.brush_edges_address));
    // A node is 8 bytes with its plane word at 0. The partitions further down use the same helper
    // with 12-byte records and a border word at 8.
    map.nodes = BROV_TRY(world_records_with_inline(walker, header, 52, map.node_count, 8, 0, PLANE_BYTES));
    map.leafs = BROV_TRY(read_inline_array_field(walker, header, 60, 4, std::uint64_t{map.leaf_count} * 44));
    BROV_TRY(clip_map_leaf_brushes(walker, header, map));
    const std::uint64_t tris = map.tri_count;
    map.leaf_surfaces =
        BROV_TRY(read_inline_array_field(walker, header, 84, 4, std::uint64_t{map.leaf_surface_count} * 4));
    map.verts = BROV_TRY(read_inline_array_field(walker, header, 92, 4, std::uint64_t{map.vert_count} * 12));
    // Three 16-bit indices per triangle make 6 bytes. `tris` is 64 bits wide, so neither this
    // product nor the next one can wrap.
    map.tri_indices = BROV_TRY(read_inline_array_field(walker, header, 100, 2, tris * 6));
    // Three bits per triangle, rounded up to whole 32-bit words. 10 triangles need 30 bits: 61 >>
    // 3 is 7, masked to 4 bytes. 11 need 33 bits: 64 >> 3 is 8 bytes.
    map.walkable_bits =
        BROV_TRY(read_inline_array_field(walker, header, 104, 1, ((3 * tris + 31) >> 3) & ~std::uint64_t{3}));
    map.borders = BROV_TRY(world_addressed_array(walker, header, 112, 4,
                                                 std::uint64_t{map.border_count} * BORDER_BYTES,
                                                 map.borders_address));
    map.partitions =
        BROV_TRY(world_records_with_inline(walker, header, 120, map.partition_count, 12, 8, BORDER_BYTES));
    map.aabb_trees =
        BROV_TRY(read_inline_array_field(walker, header, 128, 4, std::uint64_t{map.aabb_tree_count} * 32));
    map.submodels =
        BROV_TRY(read_inline_array_field(walker, header, 136, 4, std::uint64_t{map.submodel_count} * 72));
    // Brushes are aligned to 16, unlike the arrays before them. Their records are consumed as one
    // run, and the inline data of each brush then follow in the same order.
    if (BROV_TRY(align_block_position_srv(walker, read_pointer_token(header, 144), 16))) {
        ZoneBytes brushes = BROV_TRY(take_recorded_bytes_srv(walker, std::uint64_t{map.brush_count} * BRUSH_BYTES));
        for (std::size_t at = 0; at < brushes.bytes.size(); at += BRUSH_BYTES) {
            BROV_TRY(clip_map_brush_at(walker, brushes, at));
        }
        map.brushes = kept_if(walker, std::move(brushes.bytes));
    }
    // Worked out even when the word at 156 is absent, so counts that checked_array_size rejects
    // end the walk in either case.
    const std::uint64_t visibility = BROV_TRY(checked_array_size({map.cluster_count, map.cluster_bytes}));
    map.visibility = BROV_TRY(read_inline_array_field(walker, header, 156, 1, visibility));
    map.map_ents = BROV_TRY(
        walk_asset_map_ents_srv(walker, read_pointer_token(header, 164), header.address + 164, REFERENCE_FLAGS));
    // One more brush, outside the array. It is consumed to keep the stream position right and is
    // not stored in the map.
    if (BROV_TRY(decode_plain_pointer_srv(walker, read_pointer_token(header, 168), 16)).kind ==
        TokenKind::Inline) {
        const ZoneBytes box = BROV_TRY(take_recorded_bytes_srv(walker, BRUSH_BYTES));
        BROV_TRY(walk_clip_map_brush(walker, box));
    }
    BROV_TRY(clip_map_dynamic_entities(walker, header, map));
    // Three arrays per entity list, with words at 256, 264 and 272 for the first list and 4 higher
    // for the second. With 10 entities in the first list they reserve 320, 120 and 200 bytes. Both
    // lists of one size are handled before the next size.
    for (const auto& [word, size] : {std::pair<std::size_t, std::uint64_t>{256, 32}, {264, 12}, {272, 20}}) {
        for (std::size_t list = 0; list < 2; ++list) {
            BROV_TRY(reserve_runtime_array_field(walker, header, word + 4 * list, 4,
                                                 size * map.dyn_entity_counts[list]));
        }
    }
    return map;
}

namespace {

// Ties a record type to its body and to its list. `list` is a pointer to member, so one template
// serves each asset type and the record type has to match the element type of the chosen vector.
template <typename Record, typename Body>
Result<std::optional<AssetHandle>> walk_world_record(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                     std::uint32_t flags, std::string_view short_name,
                                                     std::int32_t variant, std::uint32_t header_size,
                                                     std::vector<Record> KeptAssets::*list, Body&& body) {
    return walk_asset_header_srv(walker, token, slot, flags, short_name, variant, header_size,
                                 [&](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
                                     // The body finishes before the append, so a failure adds
                                     // nothing to the list and the index returned belongs to a
                                     // complete record.
                                     Record record = BROV_TRY(body(w, header));
                                     return append_kept(w.kept.*list, std::move(record));
                                 });
}

// A missing name becomes an empty string and not an error.
Result<std::string> world_name(ZoneWalker& walker, const ZoneBytes& header) {
    return BROV_TRY(read_zone_string_at_srv(walker, header, 0)).value_or(std::string());
}

Result<MapEnts> map_ents_body(ZoneWalker& walker, const ZoneBytes& header) {
    MapEnts ents;
    ents.name = BROV_TRY(world_name(walker, header));
    // The word at 4 just signals that the string is present. Its length in bytes is at 8, and no
    // alignment is asked for before it is taken.
    if (read_u32_at(header, 4) != 0) {
        ents.entity_string = BROV_TRY(take_recorded_bytes_srv(walker, read_u32_at(header, 8))).bytes;
    }
    return ents;
}

Result<ComWorld> com_world_body(ZoneWalker& walker, const ZoneBytes& header) {
    ComWorld world;
    world.name = BROV_TRY(world_name(walker, header));
    // Without the array word the count at 8 is ignored and the world has no lights.
    if (read_u32_at(header, 12) == 0) return world;
    const std::uint64_t count = read_u32_at(header, 8);
    const ZoneBytes lights = BROV_TRY(take_aligned_recorded_bytes_srv(walker, 4, count * PRIMARY_LIGHT_BYTES));
    for (std::size_t i = 0; i < count; ++i) {
        ZoneBytes light = slice_zone_array(lights, i, PRIMARY_LIGHT_BYTES);
        PrimaryLight kept;
        // The name word fills the last 4 of the 68 bytes, and its characters follow the whole
        // light array. It has to be read before the next statement moves the bytes out of the
        // slice.
        kept.def_name = BROV_TRY(read_zone_string_at_srv(walker, light, 64));
        kept.light_bytes = std::move(light.bytes);
        world.primary_lights.push_back(std::move(kept));
    }
    return world;
}

// The 4-byte header is just the name word, so there is nothing else to consume.
Result<GameWorldMp> game_world_mp_body(ZoneWalker& walker, const ZoneBytes& header) {
    return GameWorldMp{BROV_TRY(world_name(walker, header))};
}

// Data that follow whenever the word is not 0, read and dropped.
Status world_dropped_array(ZoneWalker& walker, const ZoneBytes& record, std::size_t offset,
                           std::uint32_t alignment, std::uint64_t n) {
    // Uses the ordinary array read so that alignment and size are handled as for kept arrays; a
    // failure is still passed on.
    BROV_TRY(read_inline_array_field(walker, record, offset, alignment, n));
    return ok();
}

// Keeps the name and the node count. The arrays are walked all the same, because an asset behind
// this one can be found only from where they end.
Result<GameWorldSp> game_world_sp_body(ZoneWalker& walker, const ZoneBytes& header) {
    GameWorldSp world;
    world.name = BROV_TRY(world_name(walker, header));
    world.path_node_count = read_u32_at(header, 4);
    const std::uint64_t n = world.path_node_count;
    if (read_u32_at(header, 8) != 0) {
        const ZoneBytes nodes = BROV_TRY(take_aligned_recorded_bytes_srv(walker, 4, n * PATH_NODE_BYTES));
        for (std::size_t i = 0; i < n; ++i) {
            const ZoneBytes node = slice_zone_array(nodes, i, PATH_NODE_BYTES);
            // Each node has its own 16-bit count at 62 and array word at 64, and these arrays
            // follow the complete node array. Two nodes with counts 3 and 0 take 256 bytes and
            // then 36.
            BROV_TRY(world_dropped_array(walker, node, 64, 4, std::uint64_t{read_u16_at(node, 62)} * 12));
        }
    }
    BROV_TRY(reserve_runtime_array_field(walker, header, 12, 16, n * 16));
    BROV_TRY(world_dropped_array(walker, header, 20, 2, n * 2));
    BROV_TRY(world_dropped_array(walker, header, 24, 2, n * 2));
    BROV_TRY(world_dropped_array(walker, header, 32, 1, read_u32_at(header, 28)));
    // The count at 36 covers the nodes stored side by side. They are consumed together, and then
    // the subtree of each is walked in turn, starting at depth 0.
    if (BROV_TRY(align_block_position_srv(walker, read_pointer_token(header, 40), 4))) {
        const std::uint64_t count = read_u32_at(header, 36);
        const ZoneBytes tree = BROV_TRY(take_recorded_bytes_srv(walker, count * PATH_TREE_NODE_BYTES));
        for (std::size_t i = 0; i < count; ++i) {
            BROV_TRY(walk_path_tree_node(walker, slice_zone_array(tree, i, PATH_TREE_NODE_BYTES), 0));
        }
    }
    return world;
}

}  // namespace

// Walks one node and whatever lies inline below it. The words at 8 and 12 have two meanings,
// chosen by the sign of the first word: negative makes a leaf with a count at 8 and an array of
// 2-byte items at 12, otherwise both are child pointers.
Status walk_path_tree_node(ZoneWalker& walker, const ZoneBytes& node, std::uint32_t depth) {
    // Tested before the depth, so a leaf at depth 64 is still accepted.
    if (world_i32_at(node, 0) < 0) {
        // A negative count is taken as 0; a count of 5 consumes 10 bytes when the array word is
        // present.
        const std::uint64_t count = static_cast<std::uint64_t>(std::max(world_i32_at(node, 8), 0));
        return world_dropped_array(walker, node, 12, 2, 2 * count);
    }
    // Bounds the recursion, since the zone data alone decide how deep the tree goes.
    if (depth > PATH_TREE_MAX_DEPTH) return make_error("path tree deeper than {}", depth);
    for (const std::size_t child : {std::size_t{8}, std::size_t{12}}) {
        const PointerToken token = BROV_TRY(decode_plain_pointer_srv(walker, read_pointer_token(node, child), 4));
        if (token.kind != TokenKind::Inline) continue;
        // A child's 16 bytes and its whole subtree are consumed before the second child's pointer
        // is decoded, so the stream holds the tree depth first.
        const ZoneBytes below = BROV_TRY(take_recorded_bytes_srv(walker, PATH_TREE_NODE_BYTES));
        BROV_TRY(walk_path_tree_node(walker, below, depth + 1));
    }
    return ok();
}

// Differs from walk_col_map_mp_srv in variant and target list; header size and body are shared, so
// a change to walk_clip_map_body affects both.
Result<std::optional<AssetHandle>> walk_col_map_sp_srv(ZoneWalker& walker, PointerToken token,
                                                       std::uint32_t slot, std::uint32_t flags,
                                                       std::string_view short_name) {
    return walk_world_record(walker, token, slot, flags, short_name, CLIP_MAP_SP_VARIANT, CLIP_MAP_BYTES,
                             &KeptAssets::clip_maps_sp, walk_clip_map_body);
}

Result<std::optional<AssetHandle>> walk_col_map_mp_srv(ZoneWalker& walker, PointerToken token,
                                                       std::uint32_t slot, std::uint32_t flags,
                                                       std::string_view short_name) {
    return walk_world_record(walker, token, slot, flags, short_name, CLIP_MAP_VARIANT, CLIP_MAP_BYTES,
                             &KeptAssets::clip_maps, walk_clip_map_body);
}

Result<std::optional<AssetHandle>> walk_map_ents_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                     std::uint32_t flags, std::string_view short_name) {
    return walk_world_record(walker, token, slot, flags, short_name, MAP_ENTS_VARIANT, MAP_ENTS_BYTES,
                             &KeptAssets::map_ents, map_ents_body);
}

Result<std::optional<AssetHandle>> walk_com_map_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                    std::uint32_t flags, std::string_view short_name) {
    return walk_world_record(walker, token, slot, flags, short_name, COM_WORLD_VARIANT, COM_WORLD_BYTES,
                             &KeptAssets::com_worlds, com_world_body);
}

Result<std::optional<AssetHandle>> walk_game_map_mp_srv(ZoneWalker& walker, PointerToken token,
                                                        std::uint32_t slot, std::uint32_t flags,
                                                        std::string_view short_name) {
    return walk_world_record(walker, token, slot, flags, short_name, GAME_WORLD_MP_VARIANT, GAME_WORLD_MP_BYTES,
                             &KeptAssets::game_worlds_mp, game_world_mp_body);
}

// The single-player world has path data behind its 44-byte header, whereas the multiplayer one
// ends after its name, so the two need separate bodies.
Result<std::optional<AssetHandle>> walk_game_map_sp_srv(ZoneWalker& walker, PointerToken token,
                                                        std::uint32_t slot, std::uint32_t flags,
                                                        std::string_view short_name) {
    return walk_world_record(walker, token, slot, flags, short_name, GAME_WORLD_SP_VARIANT, GAME_WORLD_SP_BYTES,
                             &KeptAssets::game_worlds_sp, game_world_sp_body);
}

}  // namespace brov::cod4::assets::world
