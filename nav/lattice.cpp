/*
 * Decides where nodes may stand, files them under grid cells, and answers walks from a node to a
 * neighbouring cell. Points are screened against the bounds and no-go volumes before a node is
 * appended to positions, edges and cells together. Lookup by cell and height then lets a neighbour
 * walk be answered from existing plain edges, with a real walk only when they do not settle it.
 * The graph is the shared state, so adding nodes must not overlap with walks that read it on
 * workers. Ladder boxes are gathered from the brushes separately and merged until none touch.
 */
#include "nav/lattice.h"

#include <cmath>

#include "base/internal_error.h"

namespace brov::nav {

namespace {
constexpr std::uint32_t LATTICE_LADDER_SURFACE = 0x8;
constexpr float LATTICE_BOUNDS_MARGIN = 512.0f;
constexpr float LATTICE_BOX_SLACK = 2.0f;
// A neighbour node this close in height to the walker counts as level.
constexpr float LATTICE_LEVEL_HEIGHT = 1.0f;

// The first edge of `from` to `to` has flag0 clear (and exists).
bool lattice_plain_edge(const NavGraph& graph, std::uint32_t from, std::uint32_t to) {
    for (const NavEdge& edge : at(graph.edges, from))
        if (edge.target == to) return !edge.flag0;
    return false;
}

// The cell's node at `z` when its height is within 1 unit of `z`.
std::optional<std::uint32_t> lattice_level_node(const NavGraph& graph, std::int32_t cx, std::int32_t cy, float z) {
    const auto node = find_cell_node(graph, cx, cy, z);
    // The lookup accepts nodes up to 40 units away, so its answer is narrowed here. A difference
    // of exactly 1 is refused, and the negated comparison refuses NaN as well.
    if (!node || !(std::fabs(at(graph.positions, *node)[2] - z) < LATTICE_LEVEL_HEIGHT)) return std::nullopt;
    return node;
}

// Both ways between a and b by plain edges.
bool lattice_plain_both_ways(const NavGraph& graph, std::uint32_t a, std::uint32_t b) {
    return lattice_plain_edge(graph, a, b) && lattice_plain_edge(graph, b, a);
}

// The brush's box from its axial planes; none unless they close it on
// every axis.
std::optional<LadderBox> lattice_brush_box(const world::CollisionBrush& brush) {
    // The box starts inside out, so an axis that lacks a plane on either side still has its
    // minimum above its maximum and fails the closing check below.
    LadderBox box{{3.4028235e38f, 3.4028235e38f, 3.4028235e38f}, {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}};
    for (const world::CollisionPlane& plane : brush.planes) {
        for (int axis = 0; axis < 3; ++axis) {
            const int other1 = (axis + 1) % 3;
            const int other2 = (axis + 2) % 3;
            // Only planes exactly along an axis count. Slanted ones are passed over, so a bevelled
            // brush gives the box of its axial planes.
            if (plane.normal[other1] != 0.0f || plane.normal[other2] != 0.0f) continue;
            if (plane.normal[axis] == 1.0f) box.maxs[axis] = plane.dist;
            // A plane facing down the axis bounds it from below with its sign turned: normal -1
            // and distance 16 mean a minimum of -16.
            if (plane.normal[axis] == -1.0f) box.mins[axis] = -plane.dist;
        }
    }
    for (int axis = 0; axis < 3; ++axis)
        if (!(box.maxs[axis] >= box.mins[axis])) return std::nullopt;
    return box;
}

bool lattice_boxes_touch(const LadderBox& a, const LadderBox& b) {
    for (int axis = 0; axis < 3; ++axis) {
        // Boxes need not overlap: one ending at 10 and one starting at 12 touch, since 12 - 2 <=
        // 10, while a start at 12.5 does not.
        if (!(a.mins[axis] - LATTICE_BOX_SLACK <= b.maxs[axis] && b.mins[axis] - LATTICE_BOX_SLACK <= a.maxs[axis]))
            return false;
    }
    return true;
}
}  // namespace

BuildBounds build_bounds(std::span<const math::Vec3> seed_points, std::span<const math::Vec3> bound_points) {
    BuildBounds bounds;
    bool any = false;
    for (const std::span<const math::Vec3> list : {seed_points, bound_points}) {
        for (const math::Vec3& p : list) {
            // fmin and fmax pass over a NaN operand, so a broken coordinate does not spoil the
            // bounds.
            bounds.min_x = std::fmin(bounds.min_x, p[0]);
            bounds.min_y = std::fmin(bounds.min_y, p[1]);
            bounds.max_x = std::fmax(bounds.max_x, p[0]);
            bounds.max_y = std::fmax(bounds.max_y, p[1]);
            any = true;
        }
    }
    // Returning before the margin is added leaves the rectangle inside out, so it contains no
    // point.
    if (!any) return bounds;
    bounds.min_x -= LATTICE_BOUNDS_MARGIN;
    bounds.min_y -= LATTICE_BOUNDS_MARGIN;
    bounds.max_x += LATTICE_BOUNDS_MARGIN;
    bounds.max_y += LATTICE_BOUNDS_MARGIN;
    return bounds;
}

float lattice_spacing(std::span<const math::Vec3> seed_points) {
    float min_x = 3.4028235e38f;
    float min_y = 3.4028235e38f;
    float max_x = -3.4028235e38f;
    float max_y = -3.4028235e38f;
    for (const math::Vec3& p : seed_points) {
        min_x = std::fmin(min_x, p[0]);
        min_y = std::fmin(min_y, p[1]);
        max_x = std::fmax(max_x, p[0]);
        max_y = std::fmax(max_y, p[1]);
    }
    float dx = max_x - min_x;
    float dy = max_y - min_y;
    // Without seeds the extents are negative; they become zero here, so the square root below
    // stays valid and the spacing ends at 32.
    if (!(dx > 0.0f)) dx = 0.0f;
    if (!(dy > 0.0f)) dy = 0.0f;
    // Rounds up to a multiple of 16. Extents of 4000 by 4000 give sqrt(800), about 28.3, so 32;
    // 5000 by 5000 give sqrt(1250), about 35.4, so 48.
    float spacing = 16.0f * std::ceil(std::sqrt(dx * dy / 20000.0f) * 0.0625f);
    // After both limits only 32 and 48 remain possible. The negated test also turns NaN into 32.
    if (!(spacing >= 32.0f)) spacing = 32.0f;
    if (spacing > 48.0f) spacing = 48.0f;
    return spacing;
}

bool in_no_go_volume(std::span<const NoGoVolume> volumes, const math::Vec3& point) {
    for (const NoGoVolume& volume : volumes) {
        bool inside = true;
        for (const auto& [nx, ny, nz, dist] : volume) {
            // The smallest value any corner of the box has along the normal, from its centre 35
            // units up and its half sizes 15, 15 and 35. For a plane (1, 0, 0, 100), x = 114 gives
            // 99 and counts as inside, while x = 116 gives 101 and is outside.
            const float reach = nx * point[0] + ny * point[1] + nz * (point[2] + 35.0f) -
                                (15.0f * std::fabs(nx) + 15.0f * std::fabs(ny) + 35.0f * std::fabs(nz));
            if (!(dist >= reach)) {
                inside = false;
                break;
            }
        }
        if (inside) return true;
    }
    return false;
}

std::uint32_t add_nav_node(NavGraph& graph, std::int32_t cx, std::int32_t cy, const math::Vec3& point) {
    // Ids index both lists, so unequal lengths would hand the new node another node's edges.
    if (graph.positions.size() != graph.edges.size()) internal_error("a graph keeps one edge list per node");
    const auto id = static_cast<std::uint32_t>(graph.positions.size());
    graph.positions.push_back(point);
    graph.edges.emplace_back();
    // Appending keeps a cell's nodes in order of creation, which settles ties in the height
    // lookup.
    graph.cells[NavCell{cx, cy}].push_back(id);
    return id;
}

std::optional<std::uint32_t> find_cell_node(const NavGraph& graph, std::int32_t cx, std::int32_t cy, float z) {
    // find does not create a missing cell, unlike operator[], so workers can call this on a shared
    // graph.
    const auto found = graph.cells.find(NavCell{cx, cy});
    if (found == graph.cells.end()) return std::nullopt;
    return pick_node_by_height(graph, found->second, z);
}

std::array<float, 2> lattice_point(const NavGraph& graph, std::int32_t cx, std::int32_t cy) {
    return {static_cast<float>(cx) * graph.spacing, static_cast<float>(cy) * graph.spacing};
}

std::optional<std::uint32_t> add_landing_node(NavGraph& graph, const BuildBounds& bounds,
                                              std::span<const NoGoVolume> no_go_volumes, std::int32_t cx,
                                              std::int32_t cy, const math::Vec3& point) {
    // Every refusal comes before the first write, so a rejected landing leaves the graph as it
    // was.
    if (graph.positions.size() >= NAV_NODE_LIMIT) return std::nullopt;
    if (!bounds.contains(point[0], point[1]) || in_no_go_volume(no_go_volumes, point)) return std::nullopt;
    return add_nav_node(graph, cx, cy, point);
}

bool material_allows_box(std::span<const std::uint8_t> allowed, std::span<const std::uint8_t> refused,
                         std::uint32_t index) {
    // An index past the end of either table counts as permitted, so two empty tables allow
    // everything.
    const bool first = index >= allowed.size() || allowed[index] != 0;
    const bool second = index >= refused.size() || refused[index] == 0;
    return first && second;
}

std::vector<LadderBox> merge_nav_boxes(const world::CollisionWorld& world, std::span<const LadderBox> extra_boxes) {
    std::vector<LadderBox> boxes(extra_boxes.begin(), extra_boxes.end());
    // The collision world keeps no per-material tables: every brush is
    // asked as material 0 of two empty tables, so every flagged brush
    // with planes passes.
    const std::span<const std::uint8_t> no_table;
    for (const world::CollisionBrush& brush : world.brushes) {
        if ((brush.surface_flags & LATTICE_LADDER_SURFACE) == 0 || brush.planes.empty()) continue;
        if (!material_allows_box(no_table, no_table, 0)) continue;
        if (const auto box = lattice_brush_box(brush)) boxes.push_back(*box);
    }
    // Each merge restarts the scan, because a grown box can touch one already passed. With spans
    // 0-10, 20-30 and 11-19, overlapping on the other axes, the first joins the third to make
    // 0-19, which then reaches 20-30. Each round removes a box, so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < boxes.size() && !changed; ++i) {
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                if (!lattice_boxes_touch(boxes[i], boxes[j])) continue;
                for (int axis = 0; axis < 3; ++axis) {
                    boxes[i].mins[axis] = std::fmin(boxes[i].mins[axis], boxes[j].mins[axis]);
                    boxes[i].maxs[axis] = std::fmax(boxes[i].maxs[axis], boxes[j].maxs[axis]);
                }
                // The last box fills the gap, so order is not kept, and both loops must stop
                // before using their indices again.
                boxes[j] = boxes.back();
                boxes.pop_back();
                changed = true;
                break;
            }
        }
    }
    return boxes;
}

WalkBetween walk_to_neighbour_cell(const world::CollisionWorld& world, const NavGraph& graph, std::uint32_t node,
                                   std::int32_t cx, std::int32_t cy) {
    const math::Vec3& p = at(graph.positions, node);
    const NavCell own = cell_of_point(graph, p);
    if (const auto h = lattice_level_node(graph, cx, cy, p[2])) {
        bool shortcut = false;
        // A diagonal step needs both cells beside it: from (0, 0) to (1, 1), level nodes in (1, 0)
        // and (0, 1), with plain edges both ways along all four sides.
        if (cx != own.cx && cy != own.cy) {
            const auto v = lattice_level_node(graph, cx, own.cy, p[2]);
            const auto w = lattice_level_node(graph, own.cx, cy, p[2]);
            shortcut = v && w && lattice_plain_both_ways(graph, node, *v) && lattice_plain_both_ways(graph, *v, *h) &&
                       lattice_plain_both_ways(graph, node, *w) && lattice_plain_both_ways(graph, *w, *h);
        } else {
            // For a straight step the plain edge back from the neighbour is enough; the edge out
            // is not looked at.
            shortcut = lattice_plain_edge(graph, *h, node);
        }
        // The answer is the neighbour node's own position, which can differ from the cell's
        // lattice point.
        if (shortcut) return {at(graph.positions, *h), WalkJump::Walked};
    }
    const auto target = lattice_point(graph, cx, cy);
    WalkBetween walk;
    memo_walk_between(walk, world, ladder_walk_boxes(graph), p, target[0], target[1], 0, 0.0f);
    return walk;
}

WalkBetween LatticeCellProbe::walk_to_neighbour_cell(const world::CollisionWorld& world, const NavGraph& graph,
                                                     std::uint32_t node, std::int32_t cx, std::int32_t cy) const {
    // The nav:: qualifier is needed: without it the name would find this method and recurse
    // without end.
    return nav::walk_to_neighbour_cell(world, graph, node, cx, cy);
}

}  // namespace brov::nav
