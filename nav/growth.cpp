/*
 * Grows the lattice outward in waves from a starting list of nodes. Each wave walks from its nodes
 * toward four cells apiece in parallel, then applies the answers one by one: a landing links to a
 * node already in the cell, makes a new one, or is set aside for a second walk to the node it
 * narrowly missed. Nodes made in one wave are the next wave's axis work. The graph is changed only
 * between the parallel phases, and growth ends when both the new nodes and the waiting diagonals
 * run out.
 */
#include "nav/growth.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <utility>

#include "nav/links.h"
#include "nav/parallel.h"

namespace brov::nav {

namespace {
// A landing this far in height from the cell's node is walked again to it.
constexpr float GROWTH_NEAR_HEIGHT = 8.0f;
// A landing this far below its start that misses the cell's node by more
// than 1 unit is a drop past it, walked again to it.
constexpr float GROWTH_DROP_DEPTH = 39.0f;

// Adds in 64 bits and clamps, so a cell at the edge of the 32-bit range stays there instead of
// overflowing: the largest value plus 1 gives the largest value again.
std::int32_t growth_shift(std::int32_t c, std::int32_t d) {
    const std::int64_t sum = static_cast<std::int64_t>(c) + d;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

// A walk can end at the node it began from: a node at x 60 filed under cell 1 (spacing 32) counts
// as cell 2 by its point, so its walk one cell back finds itself. No edge is made then.
void growth_link(NavGraph& graph, std::uint32_t from, std::uint32_t to, bool jumped) {
    if (from != to) add_or_downgrade_edge(graph, from, to, jumped);
}

float growth_plane_distance(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

class GrowthWave {
public:
    GrowthWave(NavGraph& graph, const world::CollisionWorld& world, const BuildBounds& bounds,
               std::span<const NoGoVolume> no_go)
        : graph_(graph), world_(world), bounds_(bounds), no_go_(no_go) {}

    // One wave over `items`; gives the nodes it made, in the order made.
    std::vector<std::uint32_t> run(const std::vector<GrowthItem>& items) {
        // The walks read the graph through a const view, and nothing is applied until all of them
        // are back.
        const NavGraph& reading = graph_;
        const LatticeCellProbe probe;
        const auto walks = parallel_map(items, [&](const GrowthItem& item) {
            return lattice_neighbour_spots(world_, reading, probe, item.node, item.directions);
        });
        // Applied in item order, so a later walk finds the nodes that earlier ones in the same
        // wave have made.
        for (std::size_t i = 0; i < items.size(); ++i) apply_walks(items[i], walks[i]);
        const auto rewalks = parallel_map(
            pending_, [&](const PendingLink& link) { return pending_link_walk(world_, reading, link); });
        for (std::size_t i = 0; i < pending_.size(); ++i) apply_rewalk(pending_[i], rewalks[i].jumped);
        pending_.clear();
        std::vector<std::uint32_t> made;
        made.swap(made_);
        return made;
    }

private:
    void apply_walks(const GrowthItem& item, const std::array<NeighbourWalk, 4>& walks) {
        // A copy, because making a node below appends to the positions and could move them in
        // memory.
        const math::Vec3 start = at(graph_.positions, item.node);
        const NavCell own = cell_of_point(graph_, start);
        for (std::size_t d = 0; d < walks.size(); ++d) {
            const NeighbourWalk& walk = walks[d];
            if (walk.jumped == WalkJump::None) continue;
            const std::int32_t cx = growth_shift(own.cx, item.directions[d][0]);
            const std::int32_t cy = growth_shift(own.cy, item.directions[d][1]);
            const math::Vec3& w = walk.end;
            const bool jumped = walk.jumped == WalkJump::Jumped;
            // The near node is filled in only when the link is queued; the landing and jump byte
            // are kept in case the second walk fails.
            const PendingLink link{item.node, 0, cx, cy, w[0], w[1], w[2], jumped, false};
            if (const auto near = find_cell_node(graph_, cx, cy, w[2])) {
                const math::Vec3& m = at(graph_.positions, *near);
                // With the landing at height 0, a node at 8 is walked to again, while one at 7.5
                // goes on to the drop check.
                if (std::fabs(m[2] - w[2]) >= GROWTH_NEAR_HEIGHT) {
                    pending_.push_back(link);
                    pending_.back().near = *near;
                } else if (w[2] < start[2] - GROWTH_DROP_DEPTH && growth_plane_distance(m, w) > 1.0f) {
                    pending_.push_back(link);
                    pending_.back().near = *near;
                    pending_.back().drop = true;
                } else {
                    growth_link(graph_, item.node, *near, jumped);
                }
            } else if (const auto made = make(cx, cy, w)) {
                growth_link(graph_, item.node, *made, jumped);
            }
        }
    }

    void apply_rewalk(const PendingLink& link, WalkJump kind) {
        // The second walk ended at the near node itself, so its own jump byte counts and not the
        // first walk's.
        if (kind != WalkJump::None) {
            growth_link(graph_, link.from, link.near, kind == WalkJump::Jumped);
            return;
        }
        // A failed drop gives neither a node nor a link.
        if (link.drop) return;
        // Looked up again, since a re-walk applied just before may have made a node here that fits
        // this landing.
        auto target = find_cell_node(graph_, link.cell_x, link.cell_y, link.landing_z);
        if (!target || !(std::fabs(at(graph_.positions, *target)[2] - link.landing_z) < GROWTH_NEAR_HEIGHT))
            target = make(link.cell_x, link.cell_y, {link.landing_x, link.landing_y, link.landing_z});
        if (target) growth_link(graph_, link.from, *target, link.jumped);
    }

    // Notes each node made so that it joins the next wave; gives none when the landing is refused.
    std::optional<std::uint32_t> make(std::int32_t cx, std::int32_t cy, const math::Vec3& point) {
        const auto made = add_landing_node(graph_, bounds_, no_go_, cx, cy, point);
        if (made) made_.push_back(*made);
        return made;
    }

    NavGraph& graph_;
    const world::CollisionWorld& world_;
    const BuildBounds& bounds_;
    std::span<const NoGoVolume> no_go_;
    std::vector<PendingLink> pending_;
    std::vector<std::uint32_t> made_;
};
}  // namespace

void grow_lattice(NavGraph& graph, const world::CollisionWorld& world, std::vector<std::uint32_t>& growth_frontier,
                  const BuildBounds& build_bounds, std::span<const NoGoVolume> no_go_volumes) {
    std::vector<std::uint32_t> frontier = std::move(growth_frontier);
    growth_frontier.clear();
    // Nodes whose axis walks are done and whose diagonals still wait, oldest first. At most two
    // lists wait at the start of a wave.
    std::deque<std::vector<std::uint32_t>> diagonals;
    GrowthWave wave(graph, world, build_bounds, no_go_volumes);
    for (;;) {
        std::vector<std::uint32_t> diagonal;
        if (diagonals.empty() && frontier.empty()) return;
        // With an empty frontier a list must be waiting, or the loop would have returned above, so
        // taking the front is valid.
        if (diagonals.size() >= 2 || frontier.empty()) {
            diagonal = std::move(diagonals.front());
            diagonals.pop_front();
        }
        std::vector<GrowthItem> items;
        items.reserve(frontier.size() + diagonal.size());
        // Axis items go first, so their links are applied before those of the diagonals in the
        // same wave.
        for (const std::uint32_t node : frontier) items.push_back({node, axis_directions});
        for (const std::uint32_t node : diagonal) items.push_back({node, diagonal_directions});
        std::vector<std::uint32_t> made = wave.run(items);
        if (!frontier.empty()) diagonals.push_back(std::move(frontier));
        frontier = std::move(made);
    }
}

}  // namespace brov::nav
