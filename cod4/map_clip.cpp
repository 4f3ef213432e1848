/*
 * Walks the raw arrays of a clip map in one fixed sequence and copies its names and counts into a
 * summary once they all pass. Control starts in validate_clip_map_cod4, which asks for each
 * array's bytes, cuts them into entries with clip_each and hands the entries to a lambda or a
 * clip_check function. Those read fields at fixed offsets and end in check_index, resolve_token or
 * a range test of their own. One ClipCheckCounter is passed through all the steps, so its totals
 * are final only when the last step is done. BROV_TRY returns the first error straight to the
 * caller, and no partial summary comes out.
 */
#include "cod4/map_clip.h"

#include <algorithm>
#include <span>

#include "base/text.h"
#include "cod4/map_bytes.h"

namespace brov::cod4 {

namespace {

using assets::world::ClipMap;
using ClipRecordBytes = std::span<const std::uint8_t>;

// Entry sizes in the zone's layout. They serve both as the step through an array and as the stride
// that turns a token's byte offset into an index, so a wrong size would shift both.
constexpr std::size_t CLIP_MATERIAL_BYTES = 72;
constexpr std::size_t CLIP_PLANE_BYTES = 20;
constexpr std::size_t CLIP_SIDE_BYTES = 12;
constexpr std::size_t CLIP_NODE_BYTES = 8;
constexpr std::size_t CLIP_LEAF_BYTES = 44;
constexpr std::size_t CLIP_LEAF_BRUSH_NODE_BYTES = 20;
constexpr std::size_t CLIP_PARTITION_BYTES = 12;
constexpr std::size_t CLIP_AABB_TREE_BYTES = 32;
constexpr std::size_t CLIP_SUBMODEL_BYTES = 72;
constexpr std::size_t CLIP_BRUSH_BYTES = 80;
// Borders are reached only through partition tokens; their own bytes are not read here, so this is
// used as a stride alone.
constexpr std::uint32_t CLIP_BORDER_STRIDE = 28;

// The span points into the clip map's own buffer and is valid only while that buffer lives. An
// array that is present but empty passes; only an absent one is an error.
Result<ClipRecordBytes> clip_kept_shared(const SharedBytes& bytes, std::string_view name) {
    if (!bytes) return make_error("{} not kept (walk without keep_bulk)", name);
    return ClipRecordBytes(*bytes);
}

Result<ClipRecordBytes> clip_kept_vector(const assets::world::KeptBytes& bytes, std::string_view name) {
    if (!bytes) return make_error("{} not kept (walk without keep_bulk)", name);
    return ClipRecordBytes(*bytes);
}

// Calls `each(entry, index)` on every whole entry of `size` bytes.
template <typename Each>
Status clip_each(ClipRecordBytes bytes, std::size_t size, Each&& each) {
    // The division drops a short tail: 50 bytes at size 20 give entries 0 and 1, and the last 10
    // bytes are not visited. The first failing entry ends the loop.
    for (std::size_t i = 0; i < bytes.size() / size; ++i) BROV_TRY(each(bytes.subspan(i * size, size), i));
    return ok();
}

// A short tail yields no material, so the caller's comparison with the stored count is what
// notices a truncated list.
std::vector<ClipMaterial> clip_materials(const std::vector<std::uint8_t>& raw) {
    std::vector<ClipMaterial> out;
    const ClipRecordBytes bytes(raw);
    for (std::size_t at = 0; at + CLIP_MATERIAL_BYTES <= bytes.size(); at += CLIP_MATERIAL_BYTES) {
        const ClipRecordBytes entry = bytes.subspan(at, CLIP_MATERIAL_BYTES);
        // The name fills up to 64 bytes and has no terminator when it uses them all, so the scan
        // must stop at 64 or it would run into the two flag words behind it.
        std::size_t length = 0;
        while (length < 64 && entry[length] != 0) ++length;
        const std::string_view name(reinterpret_cast<const char*>(entry.data()), length);
        // Names may hold bytes that are not UTF-8; the lossy conversion makes them valid text
        // instead of refusing the map.
        out.push_back({utf8_lossy(name), map_u32(entry, 64), map_u32(entry, 68)});
    }
    return out;
}

// Serves both the leaf array and the leaf inside each submodel; `name` keeps the two apart in
// messages.
Status clip_check_leaf(ClipCheckCounter& counter, std::string_view name, ClipRecordBytes leaf, const ClipMap& clip) {
    ++counter.references_checked;
    // Both values are 16 bits wide and are added in 64, so the sum cannot wrap. With 100 trees,
    // 98+2 passes and 99+2 fails; an empty range may start at 100 but not at 101.
    const std::uint64_t first = map_u16(leaf, 0);
    const std::uint64_t count = map_u16(leaf, 2);
    if (first + count > clip.aabb_tree_count) return make_error("{}: aabb trees {}+{}", name, first, count);
    // Tested for each leaf, even one without brushes, so a map with leafs needs at least one leaf
    // brush node.
    BROV_TRY(check_index(counter, fmt::format("{} brush node", name), map_i32(leaf, 36), clip.leaf_brush_node_count));
    const std::int16_t cluster = map_i16(leaf, 40);
    // A negative cluster means the leaf is in none: it is not counted as a reference and leaves
    // the largest cluster alone.
    if (cluster < 0) return ok();
    // The bound is the number of bits in a cluster row: 4 bytes allow clusters 0 to 31.
    BROV_TRY(check_index(counter, fmt::format("{} cluster", name), cluster, std::uint64_t{clip.cluster_bytes} * 8));
    counter.max_cluster = std::max<std::uint64_t>(counter.max_cluster, static_cast<std::uint64_t>(cluster));
    return ok();
}

Status clip_check_leaf_brush_nodes(ClipCheckCounter& counter, ClipRecordBytes nodes, const ClipMap& clip) {
    const std::uint64_t n = nodes.size() / CLIP_LEAF_BRUSH_NODE_BYTES;
    return clip_each(nodes, CLIP_LEAF_BRUSH_NODE_BYTES, [&](ClipRecordBytes node, std::size_t i) -> Status {
        // The sign of the count picks the entry's form. A positive count is a node with that many
        // brushes; zero or less is a split with an axis and two children, and a negative count
        // also makes the following node part of it.
        const std::int16_t count = map_i16(node, 2);
        if (count <= 0) {
            BROV_TRY(check_index(counter, "leaf brush node axis", map_u8(node, 0), 3));
            if (count < 0) BROV_TRY(check_index(counter, "leaf brush node next", static_cast<std::int64_t>(i) + 1, n));
            // Child offsets are unsigned and relative to the node itself: offset 4 in node 3 names
            // node 7. The sum must be bounded, not the offset alone.
            for (const std::size_t at : {16, 18}) {
                BROV_TRY(check_index(counter, "leaf brush node child",
                                     static_cast<std::int64_t>(i) + map_u16(node, at), n));
            }
            return ok();
        }
        // The vector of lists may be shorter than the node array, so its length is tested before
        // the element is looked at.
        const auto* list = i < clip.leaf_brush_lists.size() && clip.leaf_brush_lists[i] ? &*clip.leaf_brush_lists[i]
                                                                                        : nullptr;
        if (list == nullptr) return make_error("leaf brush node {}: list not copied", i);
        if (list->size() != static_cast<std::size_t>(count)) return make_error("leaf brush node {}: list length", i);
        // Only the last node may name a brush equal to brush_count. With 10 brushes it may hold
        // 10, while the other nodes stop at 9; code that reads these lists must expect that one
        // value.
        const std::uint64_t bound = std::uint64_t{clip.brush_count} + (i + 1 == n ? 1 : 0);
        for (const std::uint16_t brush : *list) BROV_TRY(check_index(counter, "leaf brush node brush", brush, bound));
        return ok();
    });
}

Status clip_check_partitions(ClipCheckCounter& counter, ClipRecordBytes partitions, const ClipMap& clip) {
    return clip_each(partitions, CLIP_PARTITION_BYTES, [&](ClipRecordBytes p, std::size_t) -> Status {
        ++counter.references_checked;
        // Read as signed, so a word of all ones is -1 and is refused before the cast to unsigned.
        const std::int64_t first = map_i32(p, 4);
        const std::uint64_t tris = map_u8(p, 0);
        if (first < 0 || static_cast<std::uint64_t>(first) + tris > clip.tri_count) {
            return make_error("partition tris {}+{}", first, tris);
        }
        const std::uint64_t borders = map_u8(p, 1);
        // Without borders the token is not looked at and may hold anything.
        if (borders == 0) return ok();
        const std::uint64_t index = BROV_TRY(resolve_token(counter, "partition borders", map_u32(p, 8),
                                                           clip.borders_address, CLIP_BORDER_STRIDE, clip.border_count));
        // The token proves only the first border; this proves the rest of the run. Of 8 borders,
        // 5+3 passes and 6+3 does not.
        if (index + borders > clip.border_count) return make_error("partition borders {}+{}", index, borders);
        return ok();
    });
}

// The word at 28 has two meanings: with no children it is a partition index, otherwise the first
// of a run of child trees. Testing it against the wrong array would accept bad indices, so the
// child count must be read first. The material is tested in both forms.
Status clip_check_aabb_trees(ClipCheckCounter& counter, ClipRecordBytes trees, const ClipMap& clip, std::uint64_t materials) {
    return clip_each(trees, CLIP_AABB_TREE_BYTES, [&](ClipRecordBytes tree, std::size_t) -> Status {
        BROV_TRY(check_index(counter, "aabb tree material", map_u16(tree, 24), materials));
        const std::uint64_t children = map_u16(tree, 26);
        const std::int64_t first = map_i32(tree, 28);
        if (children == 0) return check_index(counter, "aabb tree partition", first, clip.partition_count);
        ++counter.references_checked;
        if (first < 0 || static_cast<std::uint64_t>(first) + children > clip.aabb_tree_count) {
            return make_error("aabb tree children {}+{}", first, children);
        }
        return ok();
    });
}

Status clip_check_brush(ClipCheckCounter& counter, ClipRecordBytes brush, std::size_t b, const ClipMap& clip,
                   std::uint64_t materials) {
    const std::uint64_t sides = map_u32(brush, 28);
    // A brush bounded by its six axial sides alone has no side entries, and its token is then left
    // unresolved.
    if (sides != 0) {
        const std::uint64_t index = BROV_TRY_CONTEXT(resolve_token(counter, "brush sides", map_u32(brush, 32),
                                                                   clip.brush_sides_address, CLIP_SIDE_BYTES,
                                                                   clip.brush_side_count),
                                                     fmt::format("brush {}", b));
        ++counter.references_checked;
        if (index + sides > clip.brush_side_count) return make_error("brush {}: sides past the array", b);
    }
    // Six signed 16-bit values at 36 to 46, one for each axial side; a negative one is refused by
    // check_index.
    for (std::size_t k = 0; k < 6; ++k) {
        BROV_TRY_CONTEXT(check_index(counter, "brush axial material", map_i16(brush, 36 + 2 * k), materials),
                         fmt::format("brush {}", b));
    }
    // The edge token is resolved only if one of the six counts is nonzero, as a brush without
    // edges need not carry a usable one.
    bool edges = false;
    for (std::size_t k = 0; k < 6; ++k) edges = edges || map_u8(brush, 64 + k) != 0;
    if (!edges) return ok();
    const std::uint64_t edge_count = clip.brush_edge_count;
    // Stride 1 makes the index a plain byte offset. With no edges at all the bound is raised to 1
    // so that a token at the array's start still resolves; the range test below then refuses the
    // brush and names the side.
    const std::uint64_t base = BROV_TRY_CONTEXT(resolve_token(counter, "brush edges", map_u32(brush, 48),
                                                              clip.brush_edges_address, 1,
                                                              edge_count == 0 ? 1 : edge_count),
                                                fmt::format("brush {}", b));
    counter.references_checked += 6;
    for (std::size_t k = 0; k < 6; ++k) {
        const std::int64_t offset = map_i16(brush, 52 + 2 * k);
        const std::uint64_t count = map_u8(brush, 64 + k);
        // Offsets are relative to the brush's base: base 10, offset 2 and count 3 need 15 edges.
        // The sign is tested first because the cast would turn a negative offset into a huge one.
        if (offset < 0 || base + static_cast<std::uint64_t>(offset) + count > edge_count) {
            return make_error("brush {}: axial side {} edges {}+{}", b, k, offset, count);
        }
    }
    return ok();
}

}  // namespace

// The test is counted before its outcome is known, so a refused index counts too.
Status check_index(ClipCheckCounter& counter, std::string_view name, std::int64_t index, std::uint64_t count) {
    ++counter.references_checked;
    if (index < 0 || static_cast<std::uint64_t>(index) >= count) return make_error("{}: {} of {}", name, index, count);
    return ok();
}

Result<std::uint64_t> resolve_token(ClipCheckCounter& counter, std::string_view name, std::uint32_t token,
                                    std::uint32_t base, std::uint32_t stride, std::uint64_t count) {
    if (token == 0 || token == 0xFFFFFFFEu || token == 0xFFFFFFFFu) {
        return make_error("{}: pointer token {:#x} is not an offset", name, token);
    }
    // A token is its target's address plus one: with base 0x10 and stride 4, 0x19 gives offset 8,
    // index 2. A token below the base wraps to a huge offset, which then fails as lying inside an
    // entry or past the count. The stride must not be zero.
    const std::uint32_t off = token - 1 - base;
    if (off % stride != 0) return make_error("{}: {:#x} inside an entry of {:#x}", name, token - 1, base);
    const std::uint64_t index = off / stride;
    ++counter.references_checked;
    if (index >= count) return make_error("{}: {} of {}", name, index, count);
    return index;
}

// Materials come first because their number bounds the material indices of sides, trees and
// brushes. The order of the steps also decides which message a map with several faults gives.
Result<ClipMapSummary> validate_clip_map_cod4(const ClipMap& clip) {
    ClipCheckCounter counter;
    std::vector<ClipMaterial> materials = clip_materials(clip.materials);
    if (materials.size() != clip.material_count) return Error("material count");
    const std::uint64_t m = materials.size();

    const ClipRecordBytes planes = BROV_TRY(clip_kept_shared(clip.planes, "planes"));
    // Sides and nodes are resolved against plane_count, so that count must match the bytes really
    // there. The plane values themselves are not examined.
    if (planes.size() != std::uint64_t{clip.plane_count} * CLIP_PLANE_BYTES) return Error("plane count");

    const ClipRecordBytes sides = BROV_TRY(clip_kept_vector(clip.brush_sides, "brush sides"));
    BROV_TRY(clip_each(sides, CLIP_SIDE_BYTES, [&](ClipRecordBytes side, std::size_t) -> Status {
        BROV_TRY(resolve_token(counter, "brush side plane", map_u32(side, 0), clip.planes_address, CLIP_PLANE_BYTES,
                               clip.plane_count));
        return check_index(counter, "brush side material", map_u32(side, 4), m);
    }));

    const ClipRecordBytes nodes = BROV_TRY(clip_kept_vector(clip.nodes, "nodes"));
    BROV_TRY(clip_each(nodes, CLIP_NODE_BYTES, [&](ClipRecordBytes node, std::size_t) -> Status {
        BROV_TRY(resolve_token(counter, "node plane", map_u32(node, 0), clip.planes_address, CLIP_PLANE_BYTES,
                               clip.plane_count));
        for (const std::size_t at : {4, 6}) {
            const std::int64_t child = map_i16(node, at);
            // A negative child names leaf -1 - child, so -1 is leaf 0 and -3 is leaf 2; zero and
            // above name a node.
            if (child < 0) {
                BROV_TRY(check_index(counter, "node leaf", -1 - child, clip.leaf_count));
            } else {
                BROV_TRY(check_index(counter, "node child", child, clip.node_count));
            }
        }
        return ok();
    }));

    const ClipRecordBytes leafs = BROV_TRY(clip_kept_vector(clip.leafs, "leafs"));
    BROV_TRY(clip_each(leafs, CLIP_LEAF_BYTES,
                       [&](ClipRecordBytes leaf, std::size_t) { return clip_check_leaf(counter, "leaf", leaf, clip); }));

    const ClipRecordBytes leaf_brushes = BROV_TRY(clip_kept_shared(clip.leaf_brushes, "leaf brushes"));
    for (const std::uint16_t brush : map_u16_list(leaf_brushes)) {
        BROV_TRY(check_index(counter, "leaf brush", brush, clip.brush_count));
    }

    // The inner BROV_TRY reports an absent array before any node is read.
    BROV_TRY(clip_check_leaf_brush_nodes(counter, BROV_TRY(clip_kept_vector(clip.leaf_brush_nodes, "leaf brush nodes")),
                                    clip));

    const ClipRecordBytes tris = BROV_TRY(clip_kept_vector(clip.tri_indices, "tri indices"));
    for (const std::uint16_t vertex : map_u16_list(tris)) BROV_TRY(check_index(counter, "tri vertex", vertex, clip.vert_count));

    BROV_TRY(clip_check_partitions(counter, BROV_TRY(clip_kept_vector(clip.partitions, "partitions")), clip));
    BROV_TRY(clip_check_aabb_trees(counter, BROV_TRY(clip_kept_vector(clip.aabb_trees, "aabb trees")), clip, m));

    const ClipRecordBytes submodels = BROV_TRY(clip_kept_vector(clip.submodels, "submodels"));
    BROV_TRY(clip_each(submodels, CLIP_SUBMODEL_BYTES, [&](ClipRecordBytes submodel, std::size_t) {
        // The embedded leaf starts at 28 and ends exactly at the entry's 72 bytes.
        return clip_check_leaf(counter, "submodel leaf", submodel.subspan(28, CLIP_LEAF_BYTES), clip);
    }));

    const ClipRecordBytes brushes = BROV_TRY(clip_kept_vector(clip.brushes, "brushes"));
    BROV_TRY(clip_each(brushes, CLIP_BRUSH_BYTES,
                       [&](ClipRecordBytes brush, std::size_t b) { return clip_check_brush(counter, brush, b, clip, m); }));

    // Only the presence of a model is tested; each entry adds one reference.
    for (std::size_t i = 0; i < clip.static_models.size(); ++i) {
        if (!clip.static_models[i].model) return make_error("static model {} has no xmodel", i);
    }
    counter.references_checked += clip.static_models.size();

    // Reached only when no check failed. The counts are those the checks used as bounds where they
    // had one, and the static model count is taken from the list itself.
    ClipMapSummary out;
    out.name = clip.name;
    out.materials = std::move(materials);
    out.plane_count = clip.plane_count;
    out.brush_count = clip.brush_count;
    out.brush_side_count = clip.brush_side_count;
    out.brush_edge_count = clip.brush_edge_count;
    out.node_count = clip.node_count;
    out.leaf_count = clip.leaf_count;
    out.leaf_brush_node_count = clip.leaf_brush_node_count;
    out.leaf_brush_count = clip.leaf_brush_count;
    out.leaf_surface_count = clip.leaf_surface_count;
    out.vert_count = clip.vert_count;
    out.tri_count = clip.tri_count;
    out.border_count = clip.border_count;
    out.partition_count = clip.partition_count;
    out.aabb_tree_count = clip.aabb_tree_count;
    out.submodel_count = clip.submodel_count;
    out.cluster_count = clip.cluster_count;
    out.static_model_count = clip.static_models.size();
    out.max_cluster = counter.max_cluster;
    out.references_checked = counter.references_checked;
    out.dyn_entity_counts = clip.dyn_entity_counts;
    return out;
}

}  // namespace brov::cod4
