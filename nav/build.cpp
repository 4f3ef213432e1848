/*
 * Builds a walk graph by running fixed phases over one shared NavBuildScope, whose reference to
 * the graph lets each phase append nodes and edges in place. Seeds come first, then box links,
 * then fill regions, so node indices also record which phase made a node. Later steps use those
 * index ranges to limit their work. A floor point is first walked to its cell's lattice point, and
 * only the landing decides whether an existing node is reused.
 */
#include "nav/build.h"

#include <utility>
#include <vector>

#include "nav/box_links.h"
#include "nav/finish.h"
#include "nav/growth.h"
#include "nav/join.h"
#include "nav/links.h"
#include "nav/memo_backends.h"
#include "nav/probe.h"
#include "nav/probe_params.h"
#include "nav/prune.h"
#include "world/collision/query.h"

namespace brov::nav {

namespace {
// A region's node must stand this far inside its x-y edges.
constexpr float BUILD_REGION_INSET = 16.0f;

// Where the walk from `floor` to its cell's lattice point ends; the floor
// point itself when the walk fails.
math::Vec3 build_lattice_landing(const NavBuildScope& scope, NavCell cell, const math::Vec3& floor) {
    // A failed walk is no error here: the node then keeps its off-lattice floor point but is still
    // filed under the cell the caller worked out.
    const auto target = lattice_point(scope.graph, cell.cx, cell.cy);
    WalkBetween walk;
    memo_walk_between(walk, scope.world, ladder_walk_boxes(scope.graph), floor, target[0], target[1], 0, 0.0f);
    return walk.jumped != WalkJump::None ? walk.end : floor;
}

// Whether `q` stands in the region shrunk by 16 units in x and y, with its
// standing height overlapping the region's.
bool build_in_region(const FillRegion& region, const math::Vec3& q) {
    // The edges count as inside: with a region from -100 to 100, x = 84 passes and 85 does not. A
    // region under 32 units wide in x or y can therefore hold no node. In height the 70 units
    // above `q` need only touch the region, so a floor at 1 fails a region that starts at 100,
    // since 71 is below it.
    return region.mins[0] + BUILD_REGION_INSET <= q[0] && q[0] <= region.maxs[0] - BUILD_REGION_INSET &&
           region.mins[1] + BUILD_REGION_INSET <= q[1] && q[1] <= region.maxs[1] - BUILD_REGION_INSET &&
           q[2] <= region.maxs[2] && region.mins[2] <= q[2] + 70.0f;
}
}  // namespace

// A seed without a floor leaves no entry, so `seed_nodes` may be shorter than `seed_points` and
// its indices do not line up with the seeds. Seeds that meet in one node repeat its index.
void add_seed_nodes(NavBuildScope& scope, std::span<const math::Vec3> seed_points) {
    NavGraph& graph = scope.graph;
    std::vector<std::uint32_t> frontier;
    for (const math::Vec3& seed : seed_points) {
        const SpotAnswer floor = memo_spot_probe(scope.world, seed, 0.0f);
        if (!floor.found) continue;
        const NavCell cell = cell_of_point(graph, floor.spot);
        const math::Vec3 p = build_lattice_landing(scope, cell, floor.spot);
        // The lookup uses the landing's height, not the seed's, and only a node made here joins
        // the frontier.
        auto node = find_cell_node(graph, cell.cx, cell.cy, p[2]);
        if (!node) {
            node = add_nav_node(graph, cell.cx, cell.cy, p);
            frontier.push_back(*node);
        }
        graph.seed_nodes.push_back(*node);
    }
    grow_lattice(graph, scope.world, frontier, scope.bounds, scope.no_go_volumes);
}

void add_fill_region_nodes(NavBuildScope& scope, std::span<const FillRegion> fill_regions) {
    NavGraph& graph = scope.graph;
    // Taken before anything is added, so it is the index of the first node this phase can make;
    // the mantle pass below starts there.
    const auto before = static_cast<std::uint32_t>(graph.positions.size());
    std::vector<std::uint32_t> frontier;
    for (const FillRegion& region : fill_regions) {
        bool held = false;
        // This scan also sees nodes made for earlier regions in this call, so overlapping regions
        // can share one. It does not see their grown lattice, because growth waits until the loop
        // ends.
        for (const math::Vec3& q : graph.positions) {
            if (build_in_region(region, q)) {
                held = true;
                break;
            }
        }
        if (held) continue;
        const math::Vec3 centre{(region.mins[0] + region.maxs[0]) * 0.5f, (region.mins[1] + region.maxs[1]) * 0.5f,
                                (region.mins[2] + region.maxs[2]) * 0.5f};
        const SpotAnswer floor = memo_spot_probe(scope.world, centre, 0.0f);
        // The floor may lie well below the centre, so the region test is repeated on the point
        // that was found.
        if (!floor.found || !build_in_region(region, floor.spot)) continue;
        const math::Vec3& f = floor.spot;
        const ProbeBox box = fresh_probe_box(f);
        // Start and end are the same point, so the trace only asks whether a standing box there
        // already overlaps something solid.
        if (world::trace_box_player_solid(scope.world, f, f, box.mins, box.maxs).startsolid != 0) continue;
        if (!scope.bounds.contains(f[0], f[1]) || in_no_go_volume(scope.no_go_volumes, f)) continue;
        const NavCell cell = cell_of_point(graph, f);
        const math::Vec3 p = build_lattice_landing(scope, cell, f);
        // The cell is checked after the walk because the landing's height decides whether an
        // existing node matches. A region skipped here adds nothing to the frontier.
        if (find_cell_node(graph, cell.cx, cell.cy, p[2]) || graph.positions.size() >= NAV_NODE_LIMIT) continue;
        frontier.push_back(add_nav_node(graph, cell.cx, cell.cy, p));
    }
    grow_lattice(graph, scope.world, frontier, scope.bounds, scope.no_go_volumes);
    if (scope.mantle_provider != nullptr && graph.positions.size() > before)
        add_mantle_edges(graph, scope.world, scope.no_go_volumes, scope.bounds, *scope.mantle_provider, before,
                         scope.lip);
}

void prune_and_join_edges(NavBuildScope& scope) {
    prune_graph_edges(scope.graph, walk_prune_tests(scope.world), scope.lip);
    join_stranded_nodes(scope.graph, scope.world, scope.bounds, scope.no_go_volumes, walk_join_tests(scope.world));
}

void mark_drops_and_floorless(NavBuildScope& scope) {
    const JoinTests tests = walk_join_tests(scope.world);
    mark_drop_edges(scope.graph, tests.drop_unsafe);
    fill_floorless_nodes(scope.graph, tests);
}

NavGraph build_nav_graph(const world::CollisionWorld& world, std::span<const math::Vec3> seed_points,
                         std::span<const math::Vec3> bound_points, std::span<const FillRegion> fill_regions,
                         std::span<const NoGoVolume> no_go_volumes, const MantleSource* mantle_provider, bool lip,
                         std::span<const LadderBox> extra_boxes) {
    NavGraph graph;
    graph.spacing = lattice_spacing(seed_points);
    graph.fall_heights = thread_fall_heights();
    graph.move_hook = thread_move_hook();
    graph.move_variant = thread_game_version();
    graph.ladder_boxes = merge_nav_boxes(world, extra_boxes);
    // The scope refers to the local `graph`, so what the phases add through it is what gets
    // returned.
    NavBuildScope scope{world, graph, build_bounds(seed_points, bound_points), no_go_volumes, mantle_provider, lip};
    add_seed_nodes(scope, seed_points);
    add_box_links(graph, world, no_go_volumes, scope.bounds, mantle_provider, lip, ClimbBoxLinks{});
    // Nodes from here up to `fill_end` came from the fill phase, counting those its growth and
    // mantle passes appended.
    const auto fill_begin = static_cast<std::uint32_t>(graph.positions.size());
    add_fill_region_nodes(scope, fill_regions);
    const auto fill_end = static_cast<std::uint32_t>(graph.positions.size());
    reverse_edge_pass(graph, world, 0, fill_end);
    prune_and_join_edges(scope);
    // Only the fill nodes get a second pass, now over the pruned and joined edges. `fill_end` is
    // the value from before joining, so anything appended since lies outside the range.
    reverse_edge_pass(graph, world, fill_begin, fill_end);
    mark_drops_and_floorless(scope);
    finish_nav_graph(graph);
    return graph;
}

}  // namespace brov::nav
