#pragma once
// The spatial index of a level's linked entities: a binary tree that splits
// the world's x/y rectangle by axis-aligned planes, one row per entity number,
// and the x/y footprints of the map's static models.
//
// The order of node lists, the order of query answers and the shape of the
// tree are fixed, because the order in which entities are found decides which
// one is touched, pushed or hit first. A plain tree (the level script loads)
// keeps its lists newest first; an ordered tree (the CoD4 level builders)
// keeps them in ascending entity number and never gives up on a push-down.
//
// Nodes and the free list are allocated once; link, unlink and the queries
// never allocate except to grow the caller's answer and the static boxes.
// Numbers past the rows are ignored; an exhausted free list or a region of 512
// units or less leaves entities in the higher node. Main thread only.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "math/vec3.h"

namespace brov::game::area {

// min x, min y, max x, max y.
using AreaRect = std::array<float, 4>;

inline constexpr std::size_t AREA_NODE_COUNT = 1025;
inline constexpr std::uint32_t AREA_ROW_COUNT = 1024;
// Regions this long or shorter on their longer side are never split.
inline constexpr float AREA_MIN_SPLIT_EXTENT = 512.0f;

struct AreaNode {
    std::optional<std::uint32_t> entity_head;
    std::optional<std::uint32_t> static_head;
    std::uint8_t axis = 0;  // 0 x, 1 y
    std::optional<std::uint16_t> parent;
    // Boxes whose minimum on the axis is above `dist`.
    std::optional<std::uint16_t> greater;
    // Boxes whose maximum on the axis is below `dist`.
    std::optional<std::uint16_t> lesser;
    float dist = 0.0f;
    // The OR of the contents of every entity linked through this node; it
    // shrinks only when an unlink runs through the node.
    std::uint32_t contents = 0;

    bool is_leaf() const { return !greater && !lesser; }
};

struct AreaLink {
    std::optional<std::uint32_t> next;
    std::optional<std::uint16_t> node;  // none: not linked
    // The contents the entity had when it was last placed.
    std::uint32_t link_contents = 0;
    AreaRect box{};
    math::Vec3 absmin{};
    math::Vec3 absmax{};
    // The entity's current contents; written without a relink by the
    // contents setter.
    std::uint32_t contents = 0;

    bool linked() const { return node.has_value(); }
};

struct AreaStaticBox {
    std::optional<std::uint32_t> next;
    AreaRect box{};
    std::uint16_t node = 0;
};

struct AreaLinkParams {
    // When set `box` places the entity, else the x/y of its absolute bounds.
    bool explicit_box = false;
    AreaRect box{};
    math::Vec3 absmin{};
    math::Vec3 absmax{};
    std::uint32_t contents = 0;
};

// A stamp no tree of this process has held before.
std::uint64_t next_area_stamp();

struct AreaTree {
    std::vector<AreaNode> nodes;
    // Taken from and released to the back.
    std::vector<std::uint16_t> free_list;
    std::vector<AreaLink> links;
    std::vector<AreaStaticBox> statics;
    AreaRect world{};
    bool ordered = false;
    // Renewed by every link, unlink and contents change, so that a list
    // drawn from the tree knows whether it still holds; a copy keeps it, as
    // it keeps what the list was drawn from.
    std::uint64_t stamp = next_area_stamp();
};

// Marks a change of the tree's lists or of a row's contents made outside
// link and unlink (the contents setter, a connect clearing the row).
inline void area_tree_changed(AreaTree& tree) { tree.stamp = next_area_stamp(); }

// A static model of the map as the CoD4 builder files it: its absolute box
// and its collision word (0: it does not collide and is not filed).
struct AreaStaticModel {
    math::Vec3 absmin{};
    math::Vec3 absmax{};
    std::uint32_t collision = 0;
};

// The owner of an entity for the blocker test, and whether the entity is
// traced by its model rather than its box.
struct OwnerRecord {
    std::optional<std::uint32_t> owner;
    bool trace_as_model = false;
};
// Keyed by the packed entity handle.
using OwnerMap = std::map<std::uint64_t, OwnerRecord>;

// A plain tree over the bounds widened by 1, with `rows` unlinked rows.
AreaTree build_area_tree(float min_x, float min_y, float max_x, float max_y, std::uint32_t rows);
// An ordered tree of 1024 rows over the exact bounds that never uses more
// than 1022 nodes besides the root.
AreaTree build_level_area_tree(const math::Vec3& mins, const math::Vec3& maxs);
// The same, then the x/y box of every colliding static model in order.
AreaTree build_level_area_tree_with_statics(const math::Vec3& mins, const math::Vec3& maxs,
                                            std::span<const AreaStaticModel> statics);

void area_add_static_box(AreaTree& tree, float min_x, float min_y, float max_x, float max_y);
// Stores the bounds and contents in the row, then places the entity; with
// contents 0 it is unlinked and the row keeps what was stored.
void area_link_entity(AreaTree& tree, std::uint32_t number, const AreaLinkParams& params);
// Releases emptied leaves up to (not including) the root and recomputes the
// unions above them; the row keeps its bounds and contents.
void area_unlink_entity(AreaTree& tree, std::uint32_t number);
// Links a linked entity again with the box, bounds and contents its row
// holds (contents the setter changed without a relink then take effect);
// an unlinked row or a number past the rows: nothing.
void area_link_again(AreaTree& tree, std::uint32_t number);

// Appends, in pre-order (a node's own list, its greater subtree, then its
// lesser one), every entity whose absolute box touches [mins, maxs]
// inclusively and whose contents meet `mask`. A NaN bound never touches.
void area_entities_in_box(const AreaTree& tree, std::uint16_t node, const math::Vec3& mins, const math::Vec3& maxs,
                          std::uint32_t mask, std::vector<std::uint32_t>& out);
// Appends, in post-order and without a bounds test, the entities of the nodes
// that the x/y rectangle centre ± half can reach and whose contents meet
// `mask`.
void area_gather_near(const AreaTree& tree, std::optional<std::uint16_t> node, float centre_x, float centre_y,
                      float half_x, float half_y, std::uint32_t mask, std::vector<std::uint32_t>& out);

}  // namespace brov::game::area
