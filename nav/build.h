#pragma once
// The graph build: one level's world snapshot and the host's navigation
// inputs made into a finished walk graph. The build is one routine of
// ordered phases: bounds and spacing, the ladder boxes, the seed nodes and
// the lattice grown from them, the box links with their pair proving and
// growth, the mantle passes, the fill regions, the reverse-edge passes, and
// finishing. Every simulated question goes through a parallel phase whose
// answers are applied on the build thread in item order, so the graph
// depends only on the inputs (and the memo's answers), never on the thread
// count.
//
// The build reports no errors: a seed or region whose probe or tests fail
// is passed over, and an empty input gives an empty finished graph.

#include <cstdint>
#include <span>

#include "math/vec3.h"
#include "nav/graph.h"
#include "nav/lattice.h"
#include "nav/phases.h"
#include "world/collision/world.h"

namespace brov::nav {

// What the build's later steps work on besides the graph.
struct NavBuildScope {
    const world::CollisionWorld& world;
    NavGraph& graph;
    BuildBounds bounds;
    std::span<const NoGoVolume> no_go_volumes;
    const MantleSource* mantle_provider = nullptr;
    bool lip = true;
};

// The seed phase: each seed's floor point, walked to its cell's lattice
// point, becomes (or finds) its cell's node and enters `seed_nodes`; the
// lattice is then grown from the new nodes.
void add_seed_nodes(NavBuildScope& scope, std::span<const math::Vec3> seed_points);

// The fill-region phase: a region with no node inside gets one at the
// floor under its centre when that point passes the region, stand, bounds
// and no-go tests; the lattice is grown from the new nodes and, with a
// mantle source, the mantle passes run from the first of them.
void add_fill_region_nodes(NavBuildScope& scope, std::span<const FillRegion> fill_regions);

// The steps between the fill regions' reverse-edge pass and finishing:
// jump-ups, edge pruning and the joining passes, then (after the fill
// nodes' reverse-edge pass) the drop flags and the floorless set.
void prune_and_join_edges(NavBuildScope& scope);
void mark_drops_and_floorless(NavBuildScope& scope);

// The whole build. `extra_boxes` are the host box provider's boxes (a
// CoD2 or CoD4 world's flagged clip-map brushes), put before the world's
// own ladder brushes. The graph takes the thread's fall heights, movement
// hook and game version byte.
NavGraph build_nav_graph(const world::CollisionWorld& world, std::span<const math::Vec3> seed_points,
                         std::span<const math::Vec3> bound_points, std::span<const FillRegion> fill_regions,
                         std::span<const NoGoVolume> no_go_volumes, const MantleSource* mantle_provider, bool lip,
                         std::span<const LadderBox> extra_boxes = {});

}  // namespace brov::nav
