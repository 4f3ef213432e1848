#pragma once
// The per-item bodies of the graph build's parallel phases and the small
// operations the build uses around them. Each body reads the graph under
// construction and the world only, so the parallel map may run it on any
// worker; the build applies the answers in item order on its own thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "math/vec3.h"
#include "nav/graph.h"
#include "nav/probe.h"
#include "world/collision/world.h"

namespace brov::nav {

// A game's mantle source: where a player who mantles from `start` facing
// `yaw_degrees` ends up, if anywhere. Called from several workers at once.
class MantleSource {
public:
    virtual ~MantleSource() = default;
    virtual std::optional<math::Vec3> mantle_end(const world::CollisionWorld& world, const math::Vec3& start,
                                                 float yaw_degrees) const = 0;
};

// The standing box of a fresh probe player at `point`: mins (-15, -15, 0),
// maxs by its stance.
ProbeBox fresh_probe_box(const math::Vec3& point);

// The graph's ladder boxes as the lattice walk takes them.
std::vector<WalkBox> ladder_walk_boxes(const NavGraph& graph);

// Whether a player at `point` rests only on a ladder surface (surface flag
// 0x8): the player box just under the point meets one, and a line 18 units
// down meets nothing else.
bool stands_on_ladder_surface(const world::CollisionWorld& world, const math::Vec3& point);

// The mantle ends from `point` in the eight directions 0, 45, ..., 315
// degrees, in that order.
std::vector<math::Vec3> mantle_landings(const world::CollisionWorld& world, const MantleSource& source,
                                        const math::Vec3& point);

// Whether a line from 1 unit above `point` down to `depth` below it meets
// nothing player-solid.
bool floorless_test(const world::CollisionWorld& world, float depth, const math::Vec3& point);

// A box and one of the two directions across it the build walks.
struct BoxCrossing {
    WalkBox box;
    math::Vec3 direction{};
};

// Two crossings per box, the positive direction first: along x for a box
// longer in y than in x, else along y.
std::vector<BoxCrossing> box_crossings(std::span<const WalkBox> boxes);

// One item of the box links: a box and the unit normal (along x or y) of
// the face a player climbs it from, pointing away from the face.
using BoxLinkItem = BoxCrossing;

// A place to step off a box's top; `back` is set when a walk from it back
// to the top arrives without a jump.
struct BoxExit {
    math::Vec3 point{};
    bool back = false;
    bool operator==(const BoxExit&) const = default;
};

// A climb up a box face: the spot in front of the face, where the climb
// came to rest, whether each way may be travelled, and the exits of a top
// that rests on a ladder surface.
struct BoxLink {
    math::Vec3 foot{};
    math::Vec3 top{};
    bool up = false;
    bool down = false;
    std::vector<BoxExit> exits;
    bool operator==(const BoxLink&) const = default;
};

// The box links' two probes, which the build supplies: the climb from in
// front of an item's face (its answer's exits left empty) and the exits to
// either side of a climb's top. Called from several workers at once.
class BoxLinkProbe {
public:
    virtual ~BoxLinkProbe() = default;
    virtual std::optional<BoxLink> find_box_link(const world::CollisionWorld& world,
                                                 const BoxLinkItem& item) const = 0;
    virtual std::vector<BoxExit> box_top_exits(const world::CollisionWorld& world, const math::Vec3& normal,
                                               const math::Vec3& top) const = 0;
};

// The climb of `item`, with the exits of its top when the top rests only on
// a ladder surface (none otherwise, whatever exits there would be); none
// when the probe finds no climb.
std::optional<BoxLink> box_link_item(const world::CollisionWorld& world, const BoxLinkProbe& probe,
                                     const BoxLinkItem& item);

// Among `nodes` (ids into the graph's positions), the first whose height
// is within 40 units of `z` (strictly), replaced only by a later one
// strictly nearer in height; none when no node is that close.
std::optional<std::uint32_t> pick_node_by_height(const NavGraph& graph, std::span<const std::uint32_t> nodes,
                                                 float z);

// The answer of the edge-aim search: `tag` 0 when b's own point is
// reached, 1 when the other goal (`x`, `y`) is, 2 when none is.
struct JumpGoal {
    std::uint32_t tag = 2;
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const JumpGoal&) const = default;
};

// Walks from a toward b's point, then 8 units to either side of it (the
// left first), then b's lattice point, with both probe flags raised for
// each walk; the first goal reached decides.
JumpGoal jump_goal_search(const world::CollisionWorld& world, const NavGraph& graph, std::uint32_t a,
                          std::uint32_t b);

// Walks from a to b's point and, with `sideways`, to 8 units left and then
// right of it: how the first arrival went, or `None` when none arrives.
WalkJump pair_walk_test(const world::CollisionWorld& world, const NavGraph& graph, bool sideways,
                        std::uint32_t a, std::uint32_t b);

// Whether the walk from a reaches b's point at b's height.
bool jump_up_test(const world::CollisionWorld& world, const NavGraph& graph, std::uint32_t a, std::uint32_t b);

// Whether the walk toward b (or toward the waypoint of a's first edge to b,
// when it has one) fails from a start 2 units left, 2 right or 4 behind a,
// with both probe flags raised for each walk.
bool start_robustness_test(const world::CollisionWorld& world, const NavGraph& graph, std::uint32_t a,
                           std::uint32_t b);

// Whether the edge a -> b is unsafe: a walk from a start 4 units off a
// drops. A step of at most 39 units is checked only where the drop flag
// probe at b sees a drop; a drop deeper than the thread's `fall_max_height`
// is unsafe outright unless a ladder box lies within 15 units of a in the
// plane; otherwise the shifted starts walk with the first of `Walk`,
// `Backpedal` and `BackpedalCreep` that reaches b from a (none: unsafe).
bool drop_edge_test(const world::CollisionWorld& world, const NavGraph& graph, std::uint32_t a, std::uint32_t b);

// Where a walk from a node toward a candidate point lands: `kind` is how
// the confirming walk went, `None` when no landing is confirmed;
// `crouch_jumped` says the crouch-jump walks found it by a jump.
struct JoinLanding {
    math::Vec3 end{};
    WalkJump kind = WalkJump::None;
    bool crouch_jumped = false;
    bool operator==(const JoinLanding&) const = default;
};

// Walks from node `n` toward (x, y), then confirms the landing by a walk to
// it at its height; when that fails, the same with crouch jumps, where the
// landing must also leave room for the player box and not be a ladder top.
JoinLanding join_candidate_walk(const world::CollisionWorld& world, const NavGraph& graph, std::uint32_t n, float x,
                                float y);

// The proof of a joining pair: the lattice walk between a and b past the
// graph's ladder boxes, else a crouch-jump walk that must jump. `tried`
// says the crouch-jump walk was used.
struct JoinPair {
    WalkJump kind = WalkJump::None;
    bool tried = false;
    bool operator==(const JoinPair&) const = default;
};
JoinPair join_pair_walk(const world::CollisionWorld& world, const NavGraph& graph, std::uint32_t a, std::uint32_t b);

// Whether the edge a -> b crosses a gap that the walk jumps: a box of
// `mins`..`maxs` traced `depth` + 1 down from samples every 8 units along
// the edge and along it shifted 4 units either side finds nothing under
// one of them, and from a (or 4 units left, right or behind it), on a floor
// within `depth` of a's height, the simulated walk to b arrives by a jump
// whose deepest drop is above 1 and at most `depth`.
bool gap_fall_test(const world::CollisionWorld& world, const NavGraph& graph, float depth, const math::Vec3& mins,
                   const math::Vec3& maxs, std::uint32_t a, std::uint32_t b);

// The lattice growth's probe toward a neighbour cell, which the build
// supplies: the lattice walk from `node` to the lattice point of cell
// (`cx`, `cy`). Called from several workers at once.
class NeighbourCellProbe {
public:
    virtual ~NeighbourCellProbe() = default;
    virtual WalkBetween walk_to_neighbour_cell(const world::CollisionWorld& world, const NavGraph& graph,
                                               std::uint32_t node, std::int32_t cx, std::int32_t cy) const = 0;
};

using CellOffsets = std::array<std::array<std::int32_t, 2>, 4>;

// The walks from `node` to the four cells at `offsets` from its own, in
// offset order; a walk that ends on a ladder top counts as failed (`None`).
// Cell numbers saturate at the 32-bit range.
std::array<WalkBetween, 4> lattice_neighbour_spots(const world::CollisionWorld& world, const NavGraph& graph,
                                                   const NeighbourCellProbe& probe, std::uint32_t node,
                                                   const CellOffsets& offsets);

// A near miss of the lattice growth, walked again to the near node's own
// point: the walk's start node, the node found near its landing, the cell
// the walk aimed at, where it landed, whether it jumped, and `drop` set when
// it was kept because it dropped.
struct PendingLink {
    std::uint32_t from = 0;
    std::uint32_t near = 0;
    std::int32_t cell_x = 0;
    std::int32_t cell_y = 0;
    float landing_x = 0.0f;
    float landing_y = 0.0f;
    float landing_z = 0.0f;
    bool jumped = false;
    bool drop = false;
};

// The lattice walk from the link's start node to its near node's point, at
// that node's height, past the graph's ladder boxes.
WalkBetween pending_link_walk(const world::CollisionWorld& world, const NavGraph& graph, const PendingLink& link);

}  // namespace brov::nav
