#pragma once
// Standable points for objective boxes: the graph's entry point between a
// box's two corners, remembered per exact pair of corners. Answers come
// from the navigation graph of the moment, so the memo belongs to one
// navigation generation: a level start or a graph swap (a new generation)
// empties it before the next answer. Main thread only.

#include <array>
#include <cstdint>
#include <map>

#include "math/vec3.h"

namespace brov::nav {
struct NavGraph;
}  // namespace brov::nav

namespace brov::bots::cod1 {

class WalkPointCache {
public:
    // The remembered answer for the pair under `generation`; none when the
    // pair is new or the generation differs.
    const math::Vec3* find(std::uint64_t generation, const math::Vec3& a, const math::Vec3& b) const;
    // Remembers an answer; a new generation first forgets every answer.
    void store(std::uint64_t generation, const math::Vec3& a, const math::Vec3& b, const math::Vec3& answer);
    void clear() { answers_.clear(); }
    std::size_t size() const { return answers_.size(); }

private:
    // The six coordinates' bits: equal keys are the exactly equal pairs
    // (-0 and 0 differ, as they are distinct floats to the scan it replaces;
    // a NaN corner answers only itself).
    using Key = std::array<std::uint32_t, 6>;
    static Key key(const math::Vec3& a, const math::Vec3& b);

    std::uint64_t generation_ = 0;
    std::map<Key, math::Vec3> answers_;
};

// The plain midpoint of a box: (a + b) / 2 across, `a`'s height.
math::Vec3 plain_midpoint(const math::Vec3& a, const math::Vec3& b);

// A standable point between `a` and `b`: the memo's answer, else with a
// graph its entry search between them (the plain midpoint when it finds
// none), which is remembered; without a graph the plain midpoint, not
// remembered.
math::Vec3 walk_point_between(WalkPointCache& cache, const nav::NavGraph* graph, std::uint64_t generation,
                              const math::Vec3& a, const math::Vec3& b);

}  // namespace brov::bots::cod1
