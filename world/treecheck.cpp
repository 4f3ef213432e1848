/*
 * Visits nodes in index order, asks the callback for each one's children and returns at the first
 * bad link.
 */
#include "world/treecheck.h"

namespace brov::world {

Status check_tree(std::size_t node_count, const TreeChildren& children) {
    std::vector<std::uint32_t> depth(node_count, 0);
    std::vector<std::uint8_t> visited(node_count, 0);
    std::vector<std::int64_t> kids;
    const auto count = static_cast<std::int64_t>(node_count);
    for (std::size_t i = 0; i < node_count; ++i) {
        kids.clear();
        children(i, kids);
        for (const std::int64_t c : kids) {
            // Compared while still signed, so a negative index stops here instead of wrapping to a
            // huge subscript.
            if (c <= static_cast<std::int64_t>(i) || c >= count) {
                return make_error("node {}: child {} of {} is not past it", i, c, node_count);
            }
            const auto child = static_cast<std::size_t>(c);
            if (visited[child] != 0) return make_error("node {} has two parents", child);
            visited[child] = 1;
            // depth[i] is final by now, as any parent of i has a smaller index; roots stay at 0.
            depth[child] = depth[i] + 1;
            if (depth[child] > TREE_DEPTH_LIMIT) return make_error("node {} lies {} deep", child, depth[child]);
        }
    }
    return ok();
}

}  // namespace brov::world
