#pragma once
// The lattice the graph build lays over a level: the bounds its nodes must
// lie in, its spacing, the volumes no node may be made in, the filing of
// nodes under their cells and the lookup of a cell's node by height, the
// ladder boxes every walk of the build steers past, and the walk to a
// neighbour cell that the growth asks for each cell it tries.
//
// Everything here runs on the build thread except `walk_to_neighbour_cell`,
// which the growth's parallel phase calls on its workers: it only reads the
// graph.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "math/vec3.h"
#include "nav/graph.h"
#include "nav/phases.h"
#include "nav/probe.h"
#include "world/collision/world.h"

namespace brov::nav {

// The phases that make nodes from walks and probes stop making them here.
inline constexpr std::uint32_t NAV_NODE_LIMIT = 200000;

// The x-y rectangle nodes may be made in (inclusive). Open (min above max)
// when no point widened it, so nothing is inside.
struct BuildBounds {
    float min_x = 3.4028235e38f;
    float min_y = 3.4028235e38f;
    float max_x = -3.4028235e38f;
    float max_y = -3.4028235e38f;
    bool contains(float x, float y) const { return min_x <= x && x <= max_x && min_y <= y && y <= max_y; }
    bool operator==(const BuildBounds&) const = default;
};

// The x and y of every seed and bound point, 512 units out on every side.
BuildBounds build_bounds(std::span<const math::Vec3> seed_points, std::span<const math::Vec3> bound_points);

// 32 units, or 48 when the seeds spread over more than 20,480,000 square
// units (the product of their x and y extents).
float lattice_spacing(std::span<const math::Vec3> seed_points);

// A region that must get a node when none lies inside it.
struct FillRegion {
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// A convex volume: planes (nx, ny, nz, dist), inside where n·p <= dist.
using NoGoVolume = std::vector<std::array<float, 4>>;

// Whether a standing box at `point` (x and y within 15, z up to 70 above)
// reaches behind every plane of some volume. A volume without planes holds
// every point; no volumes hold none.
bool in_no_go_volume(std::span<const NoGoVolume> volumes, const math::Vec3& point);

// Files a new node at `point` under cell (cx, cy), whatever the cell
// already holds, and gives its id.
std::uint32_t add_nav_node(NavGraph& graph, std::int32_t cx, std::int32_t cy, const math::Vec3& point);

// The node of cell (cx, cy) nearest to height `z` among those within 40
// units of it, the earlier on ties; none when the cell has no such node.
std::optional<std::uint32_t> find_cell_node(const NavGraph& graph, std::int32_t cx, std::int32_t cy, float z);

// The lattice point of a cell, in f32 from the cell numbers.
std::array<float, 2> lattice_point(const NavGraph& graph, std::int32_t cx, std::int32_t cy);

// A new node at a walk's or probe's landing `point`, filed under (cx, cy),
// when the graph is under the node limit and the point lies in `bounds` and
// in no no-go volume; none otherwise.
std::optional<std::uint32_t> add_landing_node(NavGraph& graph, const BuildBounds& bounds,
                                              std::span<const NoGoVolume> no_go_volumes, std::int32_t cx,
                                              std::int32_t cy, const math::Vec3& point);

// Whether a brush material index may give a box: in the first table with
// its entry set, or past that table's end; and past the second table's end
// or clear there.
bool material_allows_box(std::span<const std::uint8_t> allowed, std::span<const std::uint8_t> refused,
                         std::uint32_t index);

// The build's ladder boxes: `extra_boxes` (the host's box provider) in
// order, then the box of every world brush with surface flag 0x8 and planes
// whose axial planes close it, merged wherever two lie within 2 units of
// each other on every axis.
std::vector<LadderBox> merge_nav_boxes(const world::CollisionWorld& world, std::span<const LadderBox> extra_boxes);

// The lattice walk from `node` to the lattice point of cell (cx, cy), or,
// without a walk, the position of the node already there when the two are
// joined by plain edges at the same height (for a diagonal, through both
// cells beside it).
WalkBetween walk_to_neighbour_cell(const world::CollisionWorld& world, const NavGraph& graph, std::uint32_t node,
                                   std::int32_t cx, std::int32_t cy);

// `walk_to_neighbour_cell` as the growth's neighbour phase asks it.
class LatticeCellProbe final : public NeighbourCellProbe {
public:
    WalkBetween walk_to_neighbour_cell(const world::CollisionWorld& world, const NavGraph& graph,
                                       std::uint32_t node, std::int32_t cx, std::int32_t cy) const override;
};

}  // namespace brov::nav
