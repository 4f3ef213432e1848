#pragma once
// Approach posts: guard posts on the walking routes into an objective area.
// Up to eight routes in different compass directions are traced back from
// far nodes to the area along the walk field's predecessors; along each, up
// to 16 posts watch a point farther out on the same route, and posts that
// cannot be seen from there at the lower test heights score higher. The
// result is cached per area and parameter set in the post state.

#include <cstdint>
#include <memory>

#include "bots/posts/posts_common.h"
#include "nav/graph.h"

namespace brov::bots::posts {

struct ApproachParams {
    // Smallest walk distance of a post from the area.
    float min_walk = 0.0f;
    // Clamps of the guard distance; `floor` above `ceiling` is an internal
    // error.
    float floor = 0.0f;
    float ceiling = 0.0f;
    // The share of the farthest walk distance that gives the guard distance.
    float reach_fraction = 0.0f;
};

inline constexpr ApproachParams STANDARD_APPROACH{400.0f, 700.0f, 1500.0f, 0.4f};
inline constexpr ApproachParams TIGHT_APPROACH{300.0f, 600.0f, 800.0f, 0.25f};

// The walk limit of the approach field.
inline constexpr float APPROACH_WALK_LIMIT = 4000.0f;

// The approach cache's parameter tag: 0 for `STANDARD_APPROACH` (every
// field bit for bit), else the bits of `ceiling`.
std::uint32_t approach_parameter_tag(const ApproachParams& params);

// clamp(reach_fraction × reach, floor, ceiling): the larger of floor and the
// product, then the smaller of that and ceiling.
float guard_distance(const ApproachParams& params, float reach);

// The approach posts of `area`, route by route (routes numbered 0, 1, 2 …
// in the order kept) and best first within a route. Empty when no node is
// near the area's search point or no route gives a post; empty results are
// cached too. Calls `reset_post_cache` first.
std::shared_ptr<const PostList> collect_post_candidates(GuardPostState& state, std::uint64_t graph_identity,
                                                        const nav::NavGraph& graph, LineClear line_clear,
                                                        const PostArea& area, const ApproachParams& params);

}  // namespace brov::bots::posts
