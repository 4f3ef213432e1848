/*
 * Works from one walk field spread from the graph node nearest the area, so the distances compared
 * with the parameters are walk distances from that node. `collect_post_candidates` forms a cache
 * key and passes `approach_posts` as the builder. That function turns the field's reach into a
 * guard distance, traces a route from each sector's far node, drops routes that share a middle,
 * then tests field nodes close to each kept route. Accepted positions are shared by the routes, so
 * earlier routes claim ground before later ones.
 */
#include "bots/posts/posts_approach.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "base/internal_error.h"

namespace brov::bots::posts {

namespace {

struct PostRouteEntry {
    math::Vec3 pos{};
    float distance = 0.0f;
};

// From a far node back to the start node along the predecessors, the start
// node's entry last. A predecessor chain never revisits a node; one that
// runs longer than the field is a broken field.
std::vector<PostRouteEntry> trace_post_route(const WalkField& field, const nav::NavGraph& graph, std::uint32_t from) {
    std::vector<PostRouteEntry> route;
    std::uint32_t node = from;
    for (;;) {
        // With three nodes in the field, a valid chain returns by its third entry; a loop is
        // caught once four are stored.
        if (route.size() > field.size()) internal_error("a walk field's predecessors form a cycle");
        const WalkStep* step = find_walk_step(field, node);
        if (!step) internal_error("a walk field's predecessor is not in the field");
        route.push_back({node_position(graph, node), step->distance});
        // The start node is its own predecessor. Testing after the push keeps it in the route, so
        // a returned route is never empty.
        if (step->predecessor == node) return route;
        node = step->predecessor;
    }
}

// The index of the entry whose distance is closest to `target` among those
// at `at_least` or more; the earlier entry on equal closeness.
std::optional<std::size_t> closest_route_entry(const std::vector<PostRouteEntry>& route, float target, float at_least) {
    std::optional<std::size_t> best;
    float best_gap = 0.0f;
    for (std::size_t i = 0; i < route.size(); ++i) {
        if (!(route[i].distance >= at_least)) continue;
        const float gap = std::fabs(route[i].distance - target);
        // The strict comparison settles ties: for target 1100, entries at 1200 and then 1000 both
        // have gap 100, and 1200 stays.
        if (!best || gap < best_gap) {
            best = i;
            best_gap = gap;
        }
    }
    return best;
}

// A field node that may become a post: `m` is its smallest 3D distance to the route section, `d`
// its walk distance.
struct ApproachCandidate {
    float m;
    float d;
    std::uint32_t node;
};

PostList approach_posts(const nav::NavGraph& graph, LineClear line_clear, const PostArea& area,
                        const ApproachParams& params) {
    const std::optional<std::uint32_t> start = nav::nearest_node(graph, area_search_point(area));
    if (!start) return {};
    const WalkField field = walk_field(graph, *start, APPROACH_WALK_LIMIT);
    float reach = 0.0f;
    for (const auto& [node, step] : field) {
        if (step.distance > reach) reach = step.distance;
    }
    const float g = guard_distance(params, reach);
    const math::Vec3& centre = area_centre(area);
    const SectorPick sectors = best_node_per_sector(field, graph, centre, g + 200.0f, SectorScore{g + 400.0f, 0.0f});

    std::vector<std::vector<PostRouteEntry>> routes;
    std::vector<math::Vec3> markers;
    // The midpoint of the post band: with `min_walk` 400 and `g` 1200, routes are compared at
    // their nodes nearest 800.
    const float marker_target = (params.min_walk + g) / 2.0f;
    for (const std::optional<SectorBest>& sector : sectors) {
        if (!sector) continue;
        std::vector<PostRouteEntry> route = trace_post_route(field, graph, sector->node);
        // The optional can be dereferenced because the route has an entry and -INFINITY admits
        // every finite distance.
        const math::Vec3 marker = route[*closest_route_entry(route, marker_target, -INFINITY)].pos;
        if (near_any_point(markers, marker, 256.0f)) continue;
        markers.push_back(marker);
        routes.push_back(std::move(route));
    }

    PostList result;
    std::vector<math::Vec3> accepted;
    const float section_low = 0.5f * params.min_walk;
    // The section reaches past the post band at both ends: for `min_walk` 400 and `g` 1200 it
    // spans 200 to 1392.
    const float section_high = g + 192.0f;
    const float centre_gap = 0.75f * params.min_walk;
    for (std::size_t k = 0; k < routes.size(); ++k) {
        const std::vector<PostRouteEntry>& route = routes[k];
        std::vector<math::Vec3> section;
        for (const PostRouteEntry& entry : route) {
            if (entry.distance >= section_low && entry.distance <= section_high) section.push_back(entry.pos);
        }
        std::vector<ApproachCandidate> candidates;
        if (!section.empty()) {
            for (const auto& [node, step] : field) {
                if (!(step.distance >= params.min_walk && step.distance <= g)) continue;
                const math::Vec3& p = node_position(graph, node);
                float m = INFINITY;
                for (const math::Vec3& s : section) m = std::min(m, distance_3d(p, s));
                if (!(m < 192.0f)) continue;
                // A straight-line test beside the walk test: a winding path can be 400 long yet
                // end within 300 of the centre, and such a node is dropped.
                if (!(horizontal_distance(p, centre) >= centre_gap)) continue;
                candidates.push_back({m, step.distance, node});
            }
        }
        std::sort(candidates.begin(), candidates.end(), [](const ApproachCandidate& a, const ApproachCandidate& b) {
            const std::int32_t ka = nav::float_order_key(a.m);
            const std::int32_t kb = nav::float_order_key(b.m);
            // The node index breaks ties, so the result does not depend on the field's iteration
            // order.
            return ka != kb ? ka < kb : a.node < b.node;
        });
        PostList posts;
        for (const ApproachCandidate& candidate : candidates) {
            // The cap counts accepted posts and applies before sorting by score, so closeness to
            // the route decides who gets in.
            if (posts.size() >= 16) break;
            const math::Vec3& p = node_position(graph, candidate.node);
            if (near_any_point(accepted, p, 96.0f)) continue;
            if (is_chokepoint(graph, p)) continue;
            // For `d` 500 the target is 900 and the minimum 700: among route nodes at 600, 800 and
            // 1200, 800 wins. A route ending sooner gives no watch point, and the candidate is
            // skipped.
            const std::optional<std::size_t> watch_at =
                closest_route_entry(route, candidate.d + 400.0f, candidate.d + 200.0f);
            if (!watch_at) continue;
            const math::Vec3& watch = route[*watch_at].pos;
            if (!line_clear(raised(p, 60.0f), raised(watch, 40.0f))) continue;
            // Recorded only after every test has passed, so a rejected candidate does not block
            // its neighbours.
            accepted.push_back(p);
            const math::Vec3 eye = raised(watch, 60.0f);
            // Looks back from the watch point at two heights on the post; one clear line is enough
            // to make it exposed.
            const bool exposed = line_clear(eye, raised(p, 40.0f)) || line_clear(eye, raised(p, 26.666668f));
            // Yields 0.4 or 1.0 up to `m` 48 inclusive, and 0.55 or 1.15 beyond it, so cover
            // outweighs the offset bonus.
            const float score = (candidate.m > 48.0f ? 0.15f : 0.0f) + (exposed ? 0.4f : 1.0f);
            posts.push_back(PostCandidate{p, score, watch, static_cast<std::uint8_t>(k), !exposed});
        }
        sort_best_first(posts);
        result.insert(result.end(), posts.begin(), posts.end());
    }
    return result;
}

}  // namespace

std::uint32_t approach_parameter_tag(const ApproachParams& params) {
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    const ApproachParams& s = STANDARD_APPROACH;
    // Bit patterns are compared, so 0.0 and -0.0 differ. A field added to `ApproachParams` needs
    // its own comparison here, or a changed set would still get tag 0.
    if (bits(params.min_walk) == bits(s.min_walk) && bits(params.floor) == bits(s.floor) &&
        bits(params.ceiling) == bits(s.ceiling) && bits(params.reach_fraction) == bits(s.reach_fraction)) {
        return 0;
    }
    return bits(params.ceiling);
}

float guard_distance(const ApproachParams& params, float reach) {
    if (params.floor > params.ceiling) internal_error("an approach parameter set's floor lies above its ceiling");
    const float product = params.reach_fraction * reach;
    // With the standard set, reach 1000 gives 400 and is lifted to 700, 2000 gives 800, and 4000
    // gives 1600 and is cut to 1500.
    const float low = product > params.floor ? product : params.floor;
    return low < params.ceiling ? low : params.ceiling;
}

std::shared_ptr<const PostList> collect_post_candidates(GuardPostState& state, std::uint64_t graph_identity,
                                                        const nav::NavGraph& graph, LineClear line_clear,
                                                        const PostArea& area, const ApproachParams& params) {
    // The key below holds the area and tag but not the graph, so this must run before the lookup.
    reset_post_cache(state, graph_identity);
    const PostCacheKey key = post_cache_key(area, approach_parameter_tag(params));
    return cached_or_built(state.approach_cache, key, [&] { return approach_posts(graph, line_clear, area, params); });
}

}  // namespace brov::bots::posts
