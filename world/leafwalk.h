#pragma once
// The BSP leaf tables of a CoD1/UO collision world and the walks over them.
//
// The map's node tree splits space by planes; each leaf lists the world
// pieces (brushes first, then terrain partitions and patches) that reach into
// it. The exact world walk visits leafs in the order the retail games did, so
// that pieces hit at the same fraction are decided as they were there. These
// tables are built once with the world and read-only afterwards; any number
// of threads may walk them at once. Every walk uses a fixed stack of 64
// entries and spills into a heap list only for trees deeper than that.
//
// Positions in the tables come from a checked map; an index out of range is
// still the internal error, never an unchecked read.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "world/bsp.h"
#include "world/collision/trace.h"

namespace brov::world {

// A map node with its plane. `type` is 0, 1 or 2 when the normal is exactly
// +1 on x, y or z, else 3 (a normal of -1 on an axis is type 3). A negative
// child c is leaf -c - 1.
struct LeafNode {
    std::array<std::int32_t, 2> children{};
    math::Vec3 normal{};
    float dist = 0.0f;
    std::uint8_t type = 3;
};

struct LeafRange {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// Leaf item kinds.
enum : std::uint32_t {
    LEAF_ITEM_BRUSH = 0,
    LEAF_ITEM_TERRAIN = 1,
    LEAF_ITEM_PATCH = 2,
};

struct LeafItem {
    std::uint32_t kind = LEAF_ITEM_BRUSH;
    std::uint32_t index = 0;  // into the world's list of that kind
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// All empty when the world has no node tree (worlds made from triangle soups).
struct LeafWalkTables {
    std::vector<LeafNode> leaf_nodes;
    std::vector<LeafRange> leaf_ranges;
    std::vector<std::uint32_t> leaf_brush_counts;
    std::vector<LeafItem> leaf_items;

    bool present() const { return !leaf_nodes.empty(); }
};

// One world piece of the map as the collision world kept it: `present` 1 and
// its index in the world's list of that kind.
struct PieceMapEntry {
    std::uint32_t present = 0;
    std::uint32_t index = 0;
};

struct PieceBox {
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// The boxes of the world's pieces by kind, one per collision brush, terrain
// partition and patch.
struct PieceBoxes {
    std::span<const PieceBox> brushes;
    std::span<const PieceBox> terrain;
    std::span<const PieceBox> patches;
};

// Which terrain and patch partitions of a map some leaf lists.
struct PiecesInLeafs {
    std::vector<std::uint8_t> terrain;
    std::vector<std::uint8_t> patches;
};

std::uint8_t leaf_plane_type(const math::Vec3& normal);

// Whether the map has a usable node tree: nodes, and leaf lists of one length.
bool map_has_leaf_tree(const BspFileV59& map);

std::vector<LeafNode> build_leaf_nodes(const BspFileV59& map);

// Fills every item's bounds from the boxes of its kind.
void build_leaf_items(LeafWalkTables& tables, const PieceBoxes& boxes);

// The leaf tables, or all empty without a usable node tree. A map piece
// absent from its piece map lists nowhere.
LeafWalkTables build_leaf_walk(const BspFileV59& map, std::span<const PieceMapEntry> brush_map,
                               std::span<const PieceMapEntry> terrain_map, std::span<const PieceMapEntry> patch_map,
                               const PieceBoxes& boxes);

// None without a usable node tree.
std::optional<PiecesInLeafs> pieces_in_leafs(const BspFileV59& map);

// What the BSP recursion does at the leafs it reaches. `fraction` is read
// before every stack entry: an entry whose start fraction is not below it is
// skipped, so returning a value at or below 0 (or below every entry) ends the
// walk.
class LeafWalkVisitor {
public:
    virtual ~LeafWalkVisitor() = default;
    virtual float fraction() const = 0;
    virtual void visit_leaf(std::uint32_t leaf) = 0;
};

// The retail BSP recursion from node 0, near side first, for a box of
// `extents` (half sizes) moving from start to end (both the box centre).
// A type-3 plane uses offset 0 for a point and 2048 for any box.
void trace_leaf_walk(const LeafWalkTables& tables, const math::Vec3& start, const math::Vec3& end, const math::Vec3& extents,
                     bool is_point, LeafWalkVisitor& visitor);

// Whether the leaf's non-brush items include (kind, index).
bool leaf_holds_item(const LeafWalkTables& tables, std::uint32_t leaf, std::uint32_t kind, std::uint32_t index);

// Whether some leaf the segment reaches before `fraction` holds (kind, index).
bool walk_leafs_segment(const LeafWalkTables& tables, const math::Vec3& start, const math::Vec3& end, const math::Vec3& extents,
                        bool is_point, float fraction, std::uint32_t kind, std::uint32_t index);

// Whether every leaf the box reaches holds (kind, index). Without a node tree
// there is no leaf to ask and the answer is true.
bool box_leafs_all_hold(const LeafWalkTables& tables, const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t kind,
                        std::uint32_t index);

// The leaf that holds a point: at each node child 1 when dist > the point's
// value on the plane, else child 0.
std::uint32_t leaf_of_point(const LeafWalkTables& tables, const math::Vec3& point);

}  // namespace brov::world
