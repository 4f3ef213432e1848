/*
 * Finds a point between two box corners and remembers it for one navigation generation. A lookup
 * under another generation misses, and the next store empties the map before it writes.
 */
#include "bots/cod1/walk_points.h"

#include <bit>

#include "nav/entry.h"

namespace brov::bots::cod1 {

// Bits rather than floats give the map a strict order even with a NaN. The corners' order counts:
// (a, b) and (b, a) are separate keys.
WalkPointCache::Key WalkPointCache::key(const math::Vec3& a, const math::Vec3& b) {
    return {std::bit_cast<std::uint32_t>(a[0]), std::bit_cast<std::uint32_t>(a[1]), std::bit_cast<std::uint32_t>(a[2]),
            std::bit_cast<std::uint32_t>(b[0]), std::bit_cast<std::uint32_t>(b[1]), std::bit_cast<std::uint32_t>(b[2])};
}

const math::Vec3* WalkPointCache::find(std::uint64_t generation, const math::Vec3& a, const math::Vec3& b) const {
    if (generation != generation_) return nullptr;
    const auto it = answers_.find(key(a, b));
    return it == answers_.end() ? nullptr : &it->second;
}

void WalkPointCache::store(std::uint64_t generation, const math::Vec3& a, const math::Vec3& b,
                           const math::Vec3& answer) {
    if (generation != generation_) {
        answers_.clear();
        generation_ = generation;
    }
    answers_[key(a, b)] = answer;
}

math::Vec3 plain_midpoint(const math::Vec3& a, const math::Vec3& b) {
    return {(a[0] + b[0]) / 2.0f, (a[1] + b[1]) / 2.0f, a[2]};
}

math::Vec3 walk_point_between(WalkPointCache& cache, const nav::NavGraph* graph, std::uint64_t generation,
                              const math::Vec3& a, const math::Vec3& b) {
    // The memo is asked before the graph is checked, so a remembered answer is returned even with
    // a null graph.
    if (const math::Vec3* known = cache.find(generation, a, b)) return *known;
    if (graph == nullptr) return plain_midpoint(a, b);
    // A failed search's midpoint is stored too, so it isn't searched again in this generation.
    const math::Vec3 answer = nav::graph_entry_search(*graph, a, b).value_or(plain_midpoint(a, b));
    cache.store(generation, a, b, answer);
    return answer;
}

}  // namespace brov::bots::cod1
