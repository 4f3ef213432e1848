#include "nav/phases.h"

#include <cmath>

#include "base/internal_error.h"
#include "nav/walk.h"
#include "world/collision/query.h"

namespace brov::nav {

namespace {
constexpr std::uint32_t PHASES_LADDER_SURFACE = 0x8;
// How far below a spot other floor keeps it off the ladder.
constexpr float PHASES_LADDER_FLOOR_DEPTH = 18.0f;
constexpr float PHASES_HEIGHT_PICK_RANGE = 40.0f;
}  // namespace

bool stands_on_ladder_surface(const world::CollisionWorld& world, const math::Vec3& point) {
    ProbeState state;
    init_probe_state(state, point, 0.0f);
    const math::Vec3 mins{-15.0f, -15.0f, 0.0f};
    const math::Vec3 maxs = stance_box(state.body).maxs;
    const math::Vec3 above{point[0], point[1], point[2] + 1.0f};
    const world::TraceResult rest =
        world::trace_box_player_solid(world, above, {point[0], point[1], point[2] - 1.0f}, mins, maxs);
    if (rest.fraction >= 1.0f || (rest.surface_flags & PHASES_LADDER_SURFACE) == 0) return false;
    const world::TraceResult below = world::trace_line_world(
        world, above, {point[0], point[1], point[2] - PHASES_LADDER_FLOOR_DEPTH}, world::PLAYER_SOLID_MASK, 0);
    return below.fraction >= 1.0f || (below.surface_flags & PHASES_LADDER_SURFACE) != 0;
}

std::vector<math::Vec3> mantle_landings(const world::CollisionWorld& world, const MantleSource& source,
                                        const math::Vec3& point) {
    std::vector<math::Vec3> ends;
    for (int k = 0; k < 8; ++k)
        if (const auto end = source.mantle_end(world, point, static_cast<float>(k) * 45.0f)) ends.push_back(*end);
    return ends;
}

bool floorless_test(const world::CollisionWorld& world, float depth, const math::Vec3& point) {
    const math::Vec3 start{point[0], point[1], point[2] + 1.0f};
    const math::Vec3 end{point[0], point[1], point[2] - depth};
    return world::trace_line_world(world, start, end, world::PLAYER_SOLID_MASK, 0).fraction >= 1.0f;
}

std::vector<BoxCrossing> box_crossings(std::span<const WalkBox> boxes) {
    std::vector<BoxCrossing> out;
    out.reserve(boxes.size() * 2);
    for (const WalkBox& box : boxes) {
        const bool longer_in_y = box.maxs[1] - box.mins[1] > box.maxs[0] - box.mins[0];
        const math::Vec3 positive = longer_in_y ? math::Vec3{1, 0, 0} : math::Vec3{0, 1, 0};
        out.push_back({box, positive});
        out.push_back({box, {-positive[0], -positive[1], 0.0f}});
    }
    return out;
}

std::optional<std::uint32_t> pick_node_by_height(const NavGraph& graph, std::span<const std::uint32_t> nodes,
                                                 float z) {
    std::optional<std::uint32_t> kept;
    float kept_difference = 0.0f;
    for (const std::uint32_t node : nodes) {
        const float difference = std::fabs(at(graph.positions, node)[2] - z);
        if (!(difference < PHASES_HEIGHT_PICK_RANGE)) continue;
        if (!kept || difference < kept_difference) {
            kept = node;
            kept_difference = difference;
        }
    }
    return kept;
}

}  // namespace brov::nav
