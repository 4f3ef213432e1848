/*
 * Files entities and static boxes by their x/y footprint in a binary tree of splitting planes and
 * lists the entities near a box. A link descends from the root, threads the item into the list of
 * the node where it stops, then pushes what fits one level down, taking nodes from the free list.
 * An unlink hands emptied leaves back and recomputes the contents unions up to the root. The
 * queries skip a subtree whose union misses the mask, so a union that is too narrow hides
 * entities. Nodes, rows and static boxes refer to one another by index.
 */
#include "game/area/area_tree.h"

#include <atomic>

namespace brov::game::area {

namespace {

enum class Side : std::uint8_t { Greater, Lesser };

// With `missing_child` set, `region` is already cut to the side of the absent child, ready to be
// split for it; on a straddle it is the whole region of `node`.
struct Descent {
    std::uint16_t node = 0;
    AreaRect region{};
    // The descent stopped because the child it wanted does not exist (not on
    // a straddle).
    bool missing_child = false;
};

float rect_min(const AreaRect& r, std::uint8_t axis) { return r[axis]; }
float rect_max(const AreaRect& r, std::uint8_t axis) { return r[2 + axis]; }

AreaNode fresh_node(std::uint8_t axis, float dist) {
    AreaNode n;
    n.axis = axis;
    n.dist = dist;
    return n;
}

AreaTree empty_tree(const AreaRect& world, std::uint8_t axis, float dist, std::uint32_t rows) {
    AreaTree tree;
    tree.nodes.assign(AREA_NODE_COUNT, AreaNode{});
    tree.nodes[0] = fresh_node(axis, dist);
    tree.free_list.reserve(AREA_NODE_COUNT - 1);
    // Pushed from 1024 down to 1, so the back hands out node 1 first. The root, node 0, is not in
    // the list, which also lets the unsigned counter end the loop at 0.
    for (std::uint16_t i = AREA_NODE_COUNT - 1; i >= 1; --i) tree.free_list.push_back(i);
    tree.links.assign(rows, AreaLink{});
    tree.world = world;
    return tree;
}

// Follows the planes from the root and narrows the region at each one. With a root plane at y 0 in
// a world of -1024 to 1024, a box at y 10 to 20 goes to the greater side and its region becomes y
// 0 to 1024.
Descent descend(AreaTree& tree, const AreaRect& box, const std::uint32_t* contents) {
    Descent d{0, tree.world, false};
    for (;;) {
        AreaNode& n = tree.nodes[d.node];
        // Done on the way down, stopping node included, so that the mask test of a query passes in
        // all the nodes above the entity. Static boxes pass null and leave the unions alone.
        if (contents) n.contents |= *contents;
        const std::uint8_t a = n.axis;
        // If the minimum is not above the plane, a NaN maximum fails the second test too and the
        // box goes to the lesser side.
        if (rect_min(box, a) > n.dist) {
            d.region[a] = n.dist;
            if (!n.greater) {
                d.missing_child = true;
                return d;
            }
            d.node = *n.greater;
        } else if (rect_max(box, a) >= n.dist) {
            // Touching the plane is enough to stop here: with the plane at 0, a box from -10 to 0
            // stays in this node.
            return d;
        } else {
            d.region[2 + a] = n.dist;
            if (!n.lesser) {
                d.missing_child = true;
                return d;
            }
            d.node = *n.lesser;
        }
    }
}

// Inserts `item` into a list threaded through `next_of`; an ordered tree keeps
// the list ascending, a plain tree puts new items first.
template <typename NextOf>
void insert_into_list(std::optional<std::uint32_t>& head, std::uint32_t item, bool ordered, NextOf&& next_of) {
    // The walk ends at the last item smaller than the new one. An empty list, a plain tree and an
    // item below the head all take the insertion at the head instead.
    if (ordered && head && *head < item) {
        std::uint32_t cur = *head;
        while (next_of(cur) && *next_of(cur) < item) cur = *next_of(cur);
        // The new item must take over the rest of the list before `cur` is pointed at it, or the
        // tail is lost.
        next_of(item) = next_of(cur);
        next_of(cur) = item;
        return;
    }
    next_of(item) = head;
    head = item;
}

// Sets the node and the list link only; the caller sees to the unions, through the descent or by
// hand.
void insert_entity(AreaTree& tree, std::uint16_t node, std::uint32_t number) {
    tree.links[number].node = node;
    insert_into_list(tree.nodes[node].entity_head, number, tree.ordered,
                     [&](std::uint32_t i) -> std::optional<std::uint32_t>& { return tree.links[i].next; });
}

void insert_static(AreaTree& tree, std::uint16_t node, std::uint32_t index) {
    tree.statics[index].node = node;
    insert_into_list(tree.nodes[node].static_head, index, tree.ordered,
                     [&](std::uint32_t i) -> std::optional<std::uint32_t>& { return tree.statics[i].next; });
}

// The axis a new child of `region` splits; none when the region is too
// small to split. A NaN extent is not above the limit either, so such a
// region is left whole.
std::optional<std::uint8_t> split_axis(const AreaRect& region) {
    const float extent_x = region[2] - region[0];
    const float extent_y = region[3] - region[1];
    // Equal extents split y, the same tie rule as the builders use for the root.
    const std::uint8_t axis = extent_y >= extent_x ? 1 : 0;
    if (!((axis == 1 ? extent_y : extent_x) > AREA_MIN_SPLIT_EXTENT)) return std::nullopt;
    return axis;
}

// Returns the child on that side, making it if a node is free and the region is large enough. None
// means the item has to stay where it is.
std::optional<std::uint16_t> child_for_side(AreaTree& tree, std::uint16_t node, Side side,
                                            const AreaRect& region) {
    std::optional<std::uint16_t>& slot =
        side == Side::Greater ? tree.nodes[node].greater : tree.nodes[node].lesser;
    if (slot) return slot;
    if (tree.free_list.empty()) return std::nullopt;
    const std::optional<std::uint8_t> split = split_axis(region);
    if (!split) return std::nullopt;
    const std::uint8_t axis = *split;
    const std::uint16_t child = tree.free_list.back();
    tree.free_list.pop_back();
    // The plane halves the region: a side from 0 to 2048 is split at 1024.
    AreaNode n = fresh_node(axis, (rect_max(region, axis) + rect_min(region, axis)) * 0.5f);
    n.parent = node;
    // The whole node is overwritten because a released one still holds its old parent, axis and
    // distance.
    tree.nodes[child] = n;
    (side == Side::Greater ? tree.nodes[node].greater : tree.nodes[node].lesser) = child;
    return child;
}

// The same strict tests as the two fields' rules, so a box on the plane has no side. A NaN bound
// fails its test; a box with a NaN maximum therefore stays in the node here, while `descend` would
// send it to the lesser side.
std::optional<Side> side_of(const AreaRect& box, const AreaNode& n) {
    if (rect_min(box, n.axis) > n.dist) return Side::Greater;
    if (rect_max(box, n.axis) < n.dist) return Side::Lesser;
    return std::nullopt;
}

// Moves the entities, then the static boxes, of `node` one level down where
// they fit. A plain tree stops the whole push-down at the first child it
// cannot have; an ordered tree leaves that item and goes on.
void push_down(AreaTree& tree, std::uint16_t node, const AreaRect& region) {
    // Without a child and without the means to make one, no item can leave
    // the node, so the walk over its lists would change nothing. This is the
    // common case of a relink in place (a leaf too small to split, or every
    // node taken), and it spares the walk over every entity in the leaf.
    const AreaNode& at = tree.nodes[node];
    if (!at.greater && !at.lesser && (tree.free_list.empty() || !split_axis(region))) return;
    // The last item that stayed, which is the one to patch when a later item leaves the list.
    std::optional<std::uint32_t> prev;
    std::optional<std::uint32_t> cur = tree.nodes[node].entity_head;
    while (cur) {
        const std::uint32_t number = *cur;
        AreaLink& row = tree.links[number];
        // Read before the move, since `insert_entity` overwrites the row's `next` with its place
        // in the child's list.
        const std::optional<std::uint32_t> next = row.next;
        bool moved = false;
        if (const std::optional<Side> side = side_of(row.box, tree.nodes[node])) {
            const std::optional<std::uint16_t> child = child_for_side(tree, node, *side, region);
            if (!child) {
                // This return also skips the static boxes below.
                if (!tree.ordered) return;
            } else {
                if (prev) {
                    tree.links[*prev].next = next;
                } else {
                    tree.nodes[node].entity_head = next;
                }
                insert_entity(tree, *child, number);
                // The descent stopped above the child, so its union has to be widened here or
                // queries would pass it by.
                tree.nodes[*child].contents |= row.contents;
                moved = true;
            }
        }
        // A moved item must not become `prev`: its `next` now belongs to the child's list.
        if (!moved) prev = cur;
        cur = next;
    }
    // The static list keeps its own cursor pair: g++ -O2 cannot follow one
    // optional reset and reused between the loops and warns it is unset.
    std::optional<std::uint32_t> prev_static;
    std::optional<std::uint32_t> cur_static = tree.nodes[node].static_head;
    while (cur_static) {
        const std::uint32_t index = *cur_static;
        const std::optional<std::uint32_t> next = tree.statics[index].next;
        bool moved = false;
        if (const std::optional<Side> side = side_of(tree.statics[index].box, tree.nodes[node])) {
            const std::optional<std::uint16_t> child = child_for_side(tree, node, *side, region);
            if (!child) {
                if (!tree.ordered) return;
            } else {
                if (prev_static) {
                    tree.statics[*prev_static].next = next;
                } else {
                    tree.nodes[node].static_head = next;
                }
                // Static boxes carry no contents, so the child's union is left as it is.
                insert_static(tree, *child, index);
                moved = true;
            }
        }
        if (!moved) prev_static = cur_static;
        cur_static = next;
    }
}

bool touches(const AreaLink& row, const math::Vec3& mins, const math::Vec3& maxs) {
    return row.absmin[0] <= maxs[0] && row.absmin[1] <= maxs[1] && row.absmin[2] <= maxs[2] && row.absmax[0] >= mins[0] &&
           row.absmax[1] >= mins[1] && row.absmax[2] >= mins[2];
}

}  // namespace

std::uint64_t next_area_stamp() {
    static std::atomic<std::uint64_t> last{0};
    // `fetch_add` returns the value before the addition, so the first stamp is 1. Relaxed order is
    // enough because only the uniqueness of the number matters.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

AreaTree build_area_tree(float min_x, float min_y, float max_x, float max_y, std::uint32_t rows) {
    const AreaRect world{min_x - 1.0f, min_y - 1.0f, max_x + 1.0f, max_y + 1.0f};
    const std::uint8_t axis = (world[3] - world[1]) >= (world[2] - world[0]) ? 1 : 0;
    return empty_tree(world, axis, (rect_max(world, axis) + rect_min(world, axis)) * 0.5f, rows);
}

AreaTree build_level_area_tree(const math::Vec3& mins, const math::Vec3& maxs) {
    const AreaRect world{mins[0], mins[1], maxs[0], maxs[1]};
    // The extents are compared in double so that float rounding cannot make a false tie. From -1
    // to 16777216 is 16777217, which a float rounds to 16777216.
    const double extent_x = static_cast<double>(maxs[0]) - static_cast<double>(mins[0]);
    const double extent_y = static_cast<double>(maxs[1]) - static_cast<double>(mins[1]);
    const std::uint8_t axis = extent_y >= extent_x ? 1 : 0;
    // The list comes back ending in 3, 2, 1. Cutting two entries off its end below drops 2 and 1
    // and makes 3 the first node handed out.
    AreaTree tree = empty_tree(world, axis, (rect_max(world, axis) + rect_min(world, axis)) * 0.5f, AREA_ROW_COUNT);
    tree.ordered = true;
    // Nodes 1 and 2 stay unused: the level tree has 1022 nodes besides the
    // root.
    tree.free_list.resize(AREA_NODE_COUNT - 3);
    return tree;
}

AreaTree build_level_area_tree_with_statics(const math::Vec3& mins, const math::Vec3& maxs,
                                            std::span<const AreaStaticModel> statics) {
    AreaTree tree = build_level_area_tree(mins, maxs);
    for (const AreaStaticModel& s : statics) {
        // A skipped model leaves no gap, so the index of a static box can be lower than the index
        // of its model.
        if (s.collision != 0) area_add_static_box(tree, s.absmin[0], s.absmin[1], s.absmax[0], s.absmax[1]);
    }
    return tree;
}

void area_add_static_box(AreaTree& tree, float min_x, float min_y, float max_x, float max_y) {
    const AreaRect box{min_x, min_y, max_x, max_y};
    const Descent d = descend(tree, box, nullptr);
    const auto index = static_cast<std::uint32_t>(tree.statics.size());
    tree.statics.push_back(AreaStaticBox{std::nullopt, box, d.node});
    insert_static(tree, d.node, index);
    // The walk covers all that the node holds, so adding a static box can also move entities down.
    push_down(tree, d.node, d.region);
}

void area_link_again(AreaTree& tree, std::uint32_t number) {
    if (number >= tree.links.size() || !tree.links[number].linked()) return;
    const AreaLink& row = tree.links[number];
    AreaLinkParams params;
    // The stored box may differ from the x/y of the bounds, so it is passed on explicitly to keep
    // the entity's filing.
    params.explicit_box = true;
    params.box = row.box;
    params.absmin = row.absmin;
    params.absmax = row.absmax;
    params.contents = row.contents;
    area_link_entity(tree, number, params);
}

void area_link_entity(AreaTree& tree, std::uint32_t number, const AreaLinkParams& params) {
    if (number >= tree.links.size()) return;
    area_tree_changed(tree);
    {
        // Stored before any placement: an unlink further down recomputes unions from the rows and
        // must see the new contents.
        AreaLink& row = tree.links[number];
        row.absmin = params.absmin;
        row.absmax = params.absmax;
        row.contents = params.contents;
    }
    if (params.contents == 0) {
        area_unlink_entity(tree, number);
        return;
    }
    const AreaRect box = params.explicit_box
                             ? params.box
                             : AreaRect{params.absmin[0], params.absmin[1], params.absmax[0], params.absmax[1]};
    // Runs at most twice: the second round finds the row unlinked and places it.
    for (;;) {
        const Descent d = descend(tree, box, &params.contents);
        AreaLink& row = tree.links[number];
        if (!row.node) {
            insert_entity(tree, d.node, number);
            row.link_contents = params.contents;
            row.box = box;
            push_down(tree, d.node, d.region);
            return;
        }
        // A plain tree that loses a contents bit re-enters the entity, so it
        // goes to the front of its list and the unions are recomputed.
        const bool dropped_bit = (row.link_contents & ~params.contents) != 0;
        // Going from contents 3 to 1 drops bit 2 (3 & ~1 = 2), while going from 1 to 3 drops
        // nothing.
        if (*row.node == d.node && (tree.ordered || !dropped_bit)) {
            row.link_contents = params.contents;
            row.box = box;
            // A straddling box belongs in this node, so only a missing child gives a reason to try
            // a push-down again.
            if (d.missing_child) push_down(tree, d.node, d.region);
            return;
        }
        // The unlink may release nodes and narrow unions that the descent just used, so the loop
        // descends afresh.
        area_unlink_entity(tree, number);
    }
}

void area_unlink_entity(AreaTree& tree, std::uint32_t number) {
    if (number >= tree.links.size() || !tree.links[number].node) return;
    area_tree_changed(tree);
    AreaLink& row = tree.links[number];
    const std::uint16_t node = *row.node;
    const std::optional<std::uint32_t> old_next = row.next;
    row.node.reset();
    row.next.reset();
    AreaNode& n = tree.nodes[node];
    if (n.entity_head == number) {
        n.entity_head = old_next;
    } else {
        // The list is singly linked, so the predecessor has to be searched from the head.
        std::optional<std::uint32_t> cur = n.entity_head;
        while (cur && tree.links[*cur].next != number) cur = tree.links[*cur].next;
        if (cur) tree.links[*cur].next = old_next;
    }

    std::uint16_t at_node = node;
    for (;;) {
        AreaNode& leaf = tree.nodes[at_node];
        // A node that holds static boxes stays even with no entity left.
        if (leaf.entity_head || leaf.static_head || !leaf.is_leaf()) break;
        leaf.contents = 0;
        if (!leaf.parent) break;
        const std::uint16_t parent = *leaf.parent;
        // The parent is released after its child and so lies nearer the back, where it is the
        // first to be reused.
        tree.free_list.push_back(at_node);
        AreaNode& p = tree.nodes[parent];
        if (p.greater == at_node) {
            p.greater.reset();
        } else {
            p.lesser.reset();
        }
        at_node = parent;
    }

    // Starts at the lowest node that survived and goes up, so that each parent reads a union
    // already brought up to date. The rows' current contents count, including those written
    // without a relink.
    for (std::optional<std::uint16_t> up = at_node; up;) {
        AreaNode& u = tree.nodes[*up];
        std::uint32_t contents = 0;
        if (u.greater) contents |= tree.nodes[*u.greater].contents;
        if (u.lesser) contents |= tree.nodes[*u.lesser].contents;
        for (std::optional<std::uint32_t> e = u.entity_head; e; e = tree.links[*e].next) {
            contents |= tree.links[*e].contents;
        }
        u.contents = contents;
        up = u.parent;
    }
}

void area_entities_in_box(const AreaTree& tree, std::uint16_t node, const math::Vec3& mins, const math::Vec3& maxs,
                          std::uint32_t mask, std::vector<std::uint32_t>& out) {
    // Recurses for the greater side and loops for the lesser one, which keeps the order and saves
    // stack depth.
    std::optional<std::uint16_t> at_node = node;
    while (at_node && *at_node < tree.nodes.size()) {
        const AreaNode& n = tree.nodes[*at_node];
        if ((n.contents & mask) == 0) return;
        // Each link read once, through its row: a node's list runs through
        // every entity filed there.
        const AreaLink* const links = tree.links.data();
        for (std::optional<std::uint32_t> e = n.entity_head; e;) {
            const AreaLink& row = links[*e];
            // A query asks for few kinds of contents, so the cheaper test
            // turns away most links.
            if ((row.contents & mask) != 0 && touches(row, mins, maxs)) out.push_back(*e);
            e = row.next;
        }
        const float lo = n.axis == 0 ? mins[0] : mins[1];
        const float hi = n.axis == 0 ? maxs[0] : maxs[1];
        // Strict, as boxes filed on the greater side begin above the plane. The filing box decides
        // which nodes are visited, the absolute bounds decide only in `touches`.
        if (n.greater && hi > n.dist) area_entities_in_box(tree, *n.greater, mins, maxs, mask, out);
        at_node = n.lesser && lo < n.dist ? n.lesser : std::nullopt;
    }
}

void area_gather_near(const AreaTree& tree, std::optional<std::uint16_t> node, float centre_x, float centre_y,
                      float half_x, float half_y, std::uint32_t mask, std::vector<std::uint32_t>& out) {
    if (!node || *node >= tree.nodes.size()) return;
    const AreaNode& n = tree.nodes[*node];
    if ((n.contents & mask) == 0) return;
    // Signed distance of the centre from the plane. With the plane at 0, centre 5 and half 5 give
    // d == h and only the greater side is walked; a NaN fails both tests and walks both sides.
    const float d = (n.axis == 0 ? centre_x : centre_y) - n.dist;
    const float h = n.axis == 0 ? half_x : half_y;
    if (d >= h) {
        area_gather_near(tree, n.greater, centre_x, centre_y, half_x, half_y, mask, out);
    } else if (d <= -h) {
        area_gather_near(tree, n.lesser, centre_x, centre_y, half_x, half_y, mask, out);
    } else {
        area_gather_near(tree, n.greater, centre_x, centre_y, half_x, half_y, mask, out);
        area_gather_near(tree, n.lesser, centre_x, centre_y, half_x, half_y, mask, out);
    }
    for (std::optional<std::uint32_t> e = n.entity_head; e; e = tree.links[*e].next) {
        if ((tree.links[*e].contents & mask) != 0) out.push_back(*e);
    }
}

}  // namespace brov::game::area
