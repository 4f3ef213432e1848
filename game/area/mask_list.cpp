#include "game/area/mask_list.h"

#include <cmath>
#include <limits>

namespace brov::game::area {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

}  // namespace

void AreaMaskList::draw(const AreaTree& tree, std::uint32_t mask) {
    entries_.clear();
    drawn_ = true;
    stamp_ = tree.stamp;
    mask_ = mask;
    draw_node(tree, 0, Reach{-INF, INF, -INF, INF});
}

// The walk of `area_entities_in_box` without the box: a node whose contents
// miss the mask ends its subtree, a node's own list comes before its greater
// subtree and that before its lesser one. A child behind a NaN plane is
// reached by no box.
void AreaMaskList::draw_node(const AreaTree& tree, std::uint16_t node, Reach reach) {
    std::optional<std::uint16_t> at_node = node;
    while (at_node && *at_node < tree.nodes.size()) {
        const AreaNode& n = tree.nodes[*at_node];
        if ((n.contents & mask_) == 0) return;
        for (std::optional<std::uint32_t> e = n.entity_head; e;) {
            const AreaLink& row = tree.links[*e];
            if ((row.contents & mask_) != 0)
                entries_.push_back({*e, reach.above_x, reach.below_x, reach.above_y, reach.below_y});
            e = row.next;
        }
        if (std::isnan(n.dist)) {
            // Neither side of the plane is reached.
            return;
        }
        float& above = n.axis == 0 ? reach.above_x : reach.above_y;
        float& below = n.axis == 0 ? reach.below_x : reach.below_y;
        if (n.greater) {
            Reach greater = reach;
            (n.axis == 0 ? greater.above_x : greater.above_y) = std::max(above, n.dist);
            draw_node(tree, *n.greater, greater);
        }
        if (!n.lesser) return;
        below = std::min(below, n.dist);
        at_node = n.lesser;
    }
}

void AreaMaskList::entities_in_box(const AreaTree& tree, std::uint32_t mask, const math::Vec3& mins,
                                   const math::Vec3& maxs, std::vector<std::uint32_t>& out) {
    if (tree.nodes.empty()) return;
    if (!(std::isfinite(mins[0]) && std::isfinite(mins[1]) && std::isfinite(maxs[0]) && std::isfinite(maxs[1]))) {
        area_entities_in_box(tree, 0, mins, maxs, mask, out);
        return;
    }
    if (!holds(tree, mask)) draw(tree, mask);
    const AreaLink* const links = tree.links.data();
    for (const Entry& entry : entries_) {
        if (!(maxs[0] > entry.above_x && mins[0] < entry.below_x && maxs[1] > entry.above_y &&
              mins[1] < entry.below_y))
            continue;
        const AreaLink& row = links[entry.number];
        // The test of the tree's own walk.
        if (row.absmin[0] <= maxs[0] && row.absmin[1] <= maxs[1] && row.absmin[2] <= maxs[2] &&
            row.absmax[0] >= mins[0] && row.absmax[1] >= mins[1] && row.absmax[2] >= mins[2])
            out.push_back(entry.number);
    }
}

}  // namespace brov::game::area
