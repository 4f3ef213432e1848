/*
 * Chooses the node position that stands for a box or a point, and the middle line of a ladder box.
 * Both node searches share one helper, which looks only at the component picked by
 * `seeded_main_component` and drops its shape test when no node passes. `box_entry_point` puts a
 * cache before the box search. The ladder lookup reads only the ladder boxes and needs no nodes.
 * The node searches need one `node_component` label per position.
 */
#include "nav/entry.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "base/internal_error.h"

namespace brov::nav {

namespace {

// Taken off both sides, so a box under 32 units wide on x or y has no inside and goes straight to
// the fallback.
constexpr float ENTRY_BOX_MARGIN = 16.0f;
constexpr float ENTRY_BELOW_FLOOR = 70.0f;
constexpr float ENTRY_LADDER_BELOW = 80.0f;
constexpr float ENTRY_LADDER_ABOVE = 8.0f;
constexpr float ENTRY_LADDER_ACROSS = 32.0f;
constexpr float ENTRY_LADDER_ALONG = 16.0f;

// The position of the node of component `main` passing `inside` nearest to
// `centre` (straight distance in the float total order, lower id on ties),
// else of the nearest node of the component.
template <typename Inside>
std::optional<math::Vec3> entry_nearest_in_main(const NavGraph& graph, const math::Vec3& centre,
                                                Inside&& inside) {
    const std::optional<std::uint32_t> main = seeded_main_component(graph);
    if (!main) return std::nullopt;
    // The first pass asks for `inside`; the second takes every node of the component and runs only
    // when the first found none.
    for (const bool test : {true, false}) {
        std::optional<std::uint32_t> best;
        std::int32_t best_key = 0;
        for (std::uint32_t id = 0; id < graph.positions.size(); ++id) {
            if (at(graph.node_component, id) != *main) continue;
            const math::Vec3& q = graph.positions[id];
            if (test && !inside(q)) continue;
            const math::Vec3 d = math::sub(q, centre);
            // Comparing integer keys gives even a NaN distance a fixed place, which `<` on floats
            // would not.
            const std::int32_t key = float_order_key(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
            // Ids rise, so the strict comparison keeps the lower id on a tie.
            if (!best || key < best_key) {
                best = id;
                best_key = key;
            }
        }
        if (best) return graph.positions[*best];
    }
    return std::nullopt;
}

// Zero within the range, else the distance to the nearer end: 36 against 0 to 4 gives 32.
float entry_outside(float value, float lo, float hi) { return std::max({lo - value, value - hi, 0.0f}); }

}  // namespace

std::optional<std::uint32_t> seeded_main_component(const NavGraph& graph) {
    // An ordered map, so labels are visited in rising order and the strict `>` below leaves the
    // lowest label on equal counts.
    std::map<std::uint32_t, std::size_t> counts;
    for (const std::uint32_t label : graph.node_component) ++counts[label];
    std::set<std::uint32_t> seeded;
    for (const std::uint32_t seed : graph.seed_nodes) seeded.insert(at(graph.node_component, seed));
    std::optional<std::uint32_t> main;
    std::size_t main_count = 0;
    for (const auto& [label, count] : counts) {
        // Size counts only among seeded components: 3 nodes with a seed beat 1000 without one.
        if (!seeded.empty() && !seeded.contains(label)) continue;
        if (!main || count > main_count) {
            main = label;
            main_count = count;
        }
    }
    return main;
}

std::optional<math::Vec3> graph_entry_search(const NavGraph& graph, const math::Vec3& mins,
                                             const math::Vec3& maxs) {
    const math::Vec3 floor{(mins[0] + maxs[0]) / 2, (mins[1] + maxs[1]) / 2, mins[2]};
    return entry_nearest_in_main(graph, floor, [&](const math::Vec3& q) {
        // All limits are inclusive. With the floor at 0, a node at -70 passes and one at -71 does
        // not.
        return mins[0] + ENTRY_BOX_MARGIN <= q[0] && q[0] <= maxs[0] - ENTRY_BOX_MARGIN &&
               mins[1] + ENTRY_BOX_MARGIN <= q[1] && q[1] <= maxs[1] - ENTRY_BOX_MARGIN && q[2] <= maxs[2] &&
               mins[2] <= q[2] + ENTRY_BELOW_FLOOR;
    });
}

math::Vec3 box_entry_point(BoxEntryCache& cache, const NavGraph* graph, const math::Vec3& mins,
                           const math::Vec3& maxs) {
    // Corners must match exactly. The graph is not part of the key, so a cache kept past its graph
    // goes on giving the old answers.
    for (const BoxEntry& entry : cache) {
        if (entry.mins == mins && entry.maxs == maxs) return entry.answer;
    }
    math::Vec3 answer{(mins[0] + maxs[0]) / 2, (mins[1] + maxs[1]) / 2, mins[2]};
    if (graph) {
        if (const std::optional<math::Vec3> found = graph_entry_search(*graph, mins, maxs)) answer = *found;
    }
    // The floor centre is stored too, so a box first asked about without a graph keeps that answer
    // until the cache is emptied.
    cache.push_back({mins, maxs, answer});
    return answer;
}

std::optional<math::Vec3> main_component_node_near(const NavGraph& graph, const math::Vec3& point,
                                                   float radius, float half_height) {
    return entry_nearest_in_main(graph, point, [&](const math::Vec3& q) {
        // The cylinder decides only who may compete; the nearest is still chosen by straight
        // distance, height included.
        const float dx = q[0] - point[0];
        const float dy = q[1] - point[1];
        return std::sqrt(dx * dx + dy * dy) < radius && std::fabs(q[2] - point[2]) < half_height;
    });
}

std::optional<std::array<float, 2>> box_region_at(const NavGraph& graph, const math::Vec3& point) {
    std::optional<std::array<float, 2>> answer;
    float best = 0.0f;
    for (const LadderBox& box : graph.ladder_boxes) {
        // Strict at both ends: a ladder from 0 to 100 takes heights above -80 and below 108.
        if (!(box.mins[2] - ENTRY_LADDER_BELOW < point[2] && point[2] < box.maxs[2] + ENTRY_LADDER_ABOVE))
            continue;
        // The longer horizontal side is the ladder's length; a square box counts as running along
        // x.
        const bool long_y = box.maxs[1] - box.mins[1] > box.maxs[0] - box.mins[0];
        const std::size_t along = long_y ? 1 : 0;
        const std::size_t across = long_y ? 0 : 1;
        const float out_across = entry_outside(point[across], box.mins[across], box.maxs[across]);
        const float out_along = entry_outside(point[along], box.mins[along], box.maxs[along]);
        if (!(out_across < ENTRY_LADDER_ACROSS && out_along < ENTRY_LADDER_ALONG)) continue;
        const float score = out_across + out_along;
        // Only a smaller score replaces the answer, so the earlier box wins a tie.
        if (answer && !(score < best)) continue;
        std::array<float, 2> line{};
        // For a box of 4 by 64 from the origin, the point (-20, 10) gives (-20, 32).
        line[along] = (box.mins[along] + box.maxs[along]) / 2;
        line[across] = point[across];
        answer = line;
        best = score;
    }
    return answer;
}

}  // namespace brov::nav
