#pragma once
// The per-item bodies of the graph build's parallel phases and the small
// operations the build uses around them. Each body reads the graph under
// construction and the world only, so the parallel map may run it on any
// worker; the build applies the answers in item order on its own thread.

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

// Among `nodes` (ids into the graph's positions), the first whose height
// is within 40 units of `z` (strictly), replaced only by a later one
// strictly nearer in height; none when no node is that close.
std::optional<std::uint32_t> pick_node_by_height(const NavGraph& graph, std::span<const std::uint32_t> nodes,
                                                 float z);

}  // namespace brov::nav
