#pragma once
// Area posts: guard posts inside an objective area (on a Ring, around it).
// Up to 48 well-spread area nodes that can be walked to without a detour,
// each scored by the share of the area's approach eyes that cannot see it;
// with them the approach points themselves, the best node of each compass
// sector at a walk distance near R + 400. Cached per area in the post state.

#include <cstdint>
#include <memory>

#include "bots/posts/posts_common.h"
#include "nav/graph.h"

namespace brov::bots::posts {

inline constexpr std::size_t AREA_POST_LIMIT = 48;

// The area's radius R: a Ring's `outer`, half the Box's horizontal
// diagonal, a Cylinder's `radius`.
float area_radius(const PostArea& area);

// Whether a node at `pos` belongs to the area (a Box keeps 8 off its sides
// and lets nodes stand up to 70 below its bottom).
bool in_post_area(const PostArea& area, const math::Vec3& pos);

// The area posts of `area`, best first, with the approach points and eyes.
// Three empty lists when no node is near the area's search point; an area
// whose nodes all fail gives no posts but keeps its approach points. Calls
// `reset_post_cache` first.
std::shared_ptr<const AreaPosts> collect_area_posts(GuardPostState& state, std::uint64_t graph_identity,
                                                    const nav::NavGraph& graph, LineClear line_clear,
                                                    const PostArea& area);

}  // namespace brov::bots::posts
