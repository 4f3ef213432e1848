#pragma once
// The collision geometry of a CoD2 or CoD4 map in the one layout both games
// share: a bsp of planes, nodes and leafs; per leaf a brush tree and a run of
// collision aabb trees whose leaves are triangle partitions. A CoD4 map also
// carries its triangle mesh, and that alone decides the arithmetic of every
// trace into it.
//
// A loader fills the arrays, runs `check_clip_map_trees` and then shares the
// record as `std::shared_ptr<const SharedClipMap>`; from then on it is read
// by any number of threads at once. The only state it gains afterwards is
// the per-node bounds and the leaf brush boxes, each built once by the first
// swept world trace while any other thread that needs them waits.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "base/error.h"
#include "math/vec3.h"
#include "world/collision/clip_world.h"

namespace brov::world {

// Type 0, 1, 2: axial along x, y, z with the positive unit normal; 3 or more:
// general. Bit i of `signbits` is set when normal component i is negative.
struct ClipPlane {
    math::Vec3 normal{};
    float dist = 0;
    std::uint8_t type = 0;
    std::uint8_t signbits = 0;
};

// Child 0 is the front side, child 1 the back; a negative child is the leaf
// ~child.
struct ClipNode {
    std::array<std::int32_t, 2> children{};
    std::uint32_t plane = 0;
};

struct ClipLeaf {
    std::uint32_t brush_contents = 0;
    std::uint32_t terrain_contents = 0;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t leaf_brush_node = 0;  // 0: no brush tree
    std::uint16_t first_coll_aabb = 0;
    std::uint16_t coll_aabb_count = 0;
};

// A split node (`flags` 1) or a brush leaf (`flags` 0). A split with `next`
// 1 also visits the node right after it; its children lie `child_offset`
// forward, entry 0 taken above `dist` and entry 1 at or below it.
struct LeafBrushNode {
    std::uint8_t flags = 0;
    std::uint8_t axis = 0;
    std::uint16_t next = 0;                // split
    std::uint16_t count = 0;               // leaf: brushes
    float dist = 0;                        // split
    std::uint32_t first_leaf_brush = 0;    // leaf
    float range = 0;                       // split: narrows the sweep margin
    std::uint32_t contents = 0;            // leaf
    std::array<std::uint16_t, 2> child_offset{};  // split
    std::uint32_t split_contents = 0;      // split
};

struct ClipBrushSide {
    std::uint32_t plane = 0;
    std::uint16_t material = 0;
    std::uint16_t unread = 0;  // the loaders' own; no trace reads it
};

struct ClipBrush {
    std::vector<ClipBrushSide> sides;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t contents = 0;
    // [0] the min faces x, y, z; [1] the max faces x, y, z.
    std::array<std::array<std::uint16_t, 3>, 2> axial_material{};
};

// One entry of the clip map's material table; the brush flag test of
// world/lent_routines.h reads it too.
struct ClipMaterial {
    std::uint32_t surface_flags = 0;
    std::uint32_t contents = 0;
};

// Distances from the edge's line are taken in the coordinates (w·perp1,
// w·perp0) of an offset w from `origin`; w·axis runs 0 to 1 along the edge.
struct ClipEdge {
    math::Vec3 perp0{};
    math::Vec3 perp1{};
    math::Vec3 origin{};
    math::Vec3 axis{};
};

struct ClipTriPlane {
    math::Vec3 normal{};
    float dist = 0;
};

// Inside the triangle the coordinates e0·p − dist and e1·p − dist of its
// two edge planes are at least 0 and sum to at most 1. A negative vertex or
// edge index names none.
struct ClipTriangle {
    ClipTriPlane plane;
    std::array<ClipTriPlane, 2> edge_planes{};
    std::array<std::int32_t, 3> verts{-1, -1, -1};
    std::array<std::int32_t, 3> edges{-1, -1, -1};
};

// A segment whose xy projection lies on the line normal·xy = dist and whose
// height changes linearly along it; positions along the line run along
// (normal_y, −normal_x).
struct ClipBorder {
    float normal_x = 0;
    float normal_y = 0;
    float dist = 0;
    float base_z = 0;
    float slope_z = 0;
    float start = 0;
    float length = 0;
};

struct ClipPartition {
    std::int32_t first_tri = 0;
    std::int32_t first_border = 0;
    std::array<std::uint8_t, 2> unread{};
    std::uint8_t tri_count = 0;
    std::uint8_t border_count = 0;
};

// The box is origin ± half_size. With no children `first_child` names a
// partition; `material` is read on top-level trees only.
struct CollisionAabbTree {
    math::Vec3 origin{};
    math::Vec3 half_size{};
    std::int32_t first_child = 0;
    std::uint16_t material = 0;
    std::uint16_t child_count = 0;
};

// The CoD4 triangle mesh. Bit 3·i + e of `walkable_bits` is the walkable bit
// of edge e of triangle i.
struct ClipMesh {
    std::vector<math::Vec3> verts;
    std::vector<std::array<std::uint16_t, 3>> tri_indices;
    std::vector<std::uint8_t> walkable_bits;
};

struct ClipNodeBounds {
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// A leaf brush list entry as a sweep's first test reads it: the brush's
// box, its contents and its index, on half a cache line, in the order of
// `leaf_brushes`, so that the brushes of one leaf lie side by side and the
// test of one reads one line, not the brush's own. The fourth word of
// `mins` holds the contents' bits and of `maxs` the brush's index.
struct alignas(16) LeafBrushBox {
    std::array<float, 4> mins{};
    std::array<float, 4> maxs{};
};
static_assert(sizeof(LeafBrushBox) == 32);

// The once-built leaf brush boxes; as the node bounds' cell.
class LeafBrushBoxesCell {
public:
    LeafBrushBoxesCell() = default;
    LeafBrushBoxesCell(const LeafBrushBoxesCell&) {}
    LeafBrushBoxesCell& operator=(const LeafBrushBoxesCell&) { return *this; }

    std::once_flag once;
    std::vector<LeafBrushBox> boxes;
};

// The once-built per-node bounds. A copy of a map starts with its own
// unbuilt cell.
class ClipNodeBoundsCell {
public:
    ClipNodeBoundsCell() = default;
    ClipNodeBoundsCell(const ClipNodeBoundsCell&) {}
    ClipNodeBoundsCell& operator=(const ClipNodeBoundsCell&) { return *this; }

    std::once_flag once;
    std::vector<ClipNodeBounds> bounds;
    // How many times the bounds were built; a test watches it.
    std::atomic<std::uint32_t> builds{0};
};

class SharedClipMap final : public ClipWorld {
public:
    std::vector<ClipPlane> planes;
    std::vector<ClipNode> nodes;
    std::vector<ClipLeaf> leafs;
    std::vector<LeafBrushNode> leaf_brush_nodes;
    std::vector<std::uint16_t> leaf_brushes;
    std::vector<ClipBrush> brushes;
    std::vector<ClipMaterial> materials;
    std::vector<math::Vec3> verts;
    std::vector<ClipEdge> edges;
    std::vector<ClipTriangle> triangles;
    std::vector<ClipBorder> borders;
    std::vector<ClipPartition> partitions;
    std::vector<CollisionAabbTree> aabb_trees;
    std::optional<ClipMesh> mesh;

    // The bounds of every bsp node, built on the first call from any thread;
    // concurrent first callers wait for the one build.
    const std::vector<ClipNodeBounds>& node_bounds() const;
    std::uint32_t node_bounds_builds() const { return node_bounds_cell_.builds.load(); }
    // One box per entry of `leaf_brushes`, built on the first call from any
    // thread as the node bounds are. An entry naming no brush has contents
    // of every bit and boxes of NaN, which no test turns away, so the test
    // of the brush itself meets the bad index.
    const std::vector<LeafBrushBox>& leaf_brush_boxes() const;

    ClipTraceResult clipmap_trace_box(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                      const math::Vec3& maxs, std::uint32_t mask) const override;
    std::uint32_t clipmap_point_contents(const math::Vec3& point) const override;
    std::uint32_t clip_world_default_mask() const override;
    std::vector<ClipBounds> flagged_brush_bounds() const override;

private:
    mutable ClipNodeBoundsCell node_bounds_cell_;
    mutable LeafBrushBoxesCell leaf_brush_boxes_cell_;
};

inline constexpr std::uint32_t CLIP_WORLD_DEFAULT_MASK = 0x2802831u;
// The surface flag that marks a brush for the bots' navigation build.
inline constexpr std::uint32_t CLIP_FLAGGED_SURFACE = 0x8u;

// Each node's box: the union of its children's; a leaf's is its own box
// when it has brush contents, widened by its top-level aabb trees' boxes.
std::vector<ClipNodeBounds> compute_node_bounds(const SharedClipMap& map);

// Whether the leaf's aabb tree run lies inside the aabb trees and its brush
// tree (when non-zero) names a leaf brush node: the range check of the
// map's own leafs, which a loader also applies to leafs kept elsewhere (the
// inline models').
bool clip_leaf_in_range(const SharedClipMap& map, const ClipLeaf& leaf);

// Refuses a record whose trees or indices a trace could not follow. The
// tree checks come first, in their fixed order; then every index a trace
// reads is checked, refused as "clip map: {} {} names {} {} of {}".
Status check_clip_map_trees(const SharedClipMap& map);

}  // namespace brov::world
