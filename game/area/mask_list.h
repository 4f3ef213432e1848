#pragma once
// The entities of an area tree that one contents mask selects, drawn once
// and asked many times: a search that runs for every player with the same
// mask (the use search) walks this short list instead of every node list it
// reaches. Each entry keeps the bounds a query box must pass to reach the
// entry's node, so the answer is the one `area_entities_in_box` gives from
// the root, in its order, for as long as the tree keeps the stamp the list
// was drawn at. Main thread only, as the tree.

#include <cstdint>
#include <vector>

#include "game/area/area_tree.h"
#include "math/vec3.h"

namespace brov::game::area {

class AreaMaskList {
  public:
    // Whether the list was drawn from a tree with `tree`'s stamp and `mask`.
    bool holds(const AreaTree& tree, std::uint32_t mask) const {
        return drawn_ && stamp_ == tree.stamp && mask_ == mask;
    }
    // Draws the list from the root of `tree`.
    void draw(const AreaTree& tree, std::uint32_t mask);
    // Appends what `area_entities_in_box(tree, 0, mins, maxs, mask, out)`
    // appends, drawing the list again first when it does not hold. Bounds
    // that are not finite take the tree's own walk.
    void entities_in_box(const AreaTree& tree, std::uint32_t mask, const math::Vec3& mins, const math::Vec3& maxs,
                         std::vector<std::uint32_t>& out);

    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::uint32_t number = 0;
        // A query reaches the entry's node when its maximum x is above
        // `above_x`, its minimum x below `below_x`, and the same in y.
        float above_x = 0.0f;
        float below_x = 0.0f;
        float above_y = 0.0f;
        float below_y = 0.0f;
    };
    struct Reach {
        float above_x, below_x, above_y, below_y;
    };
    void draw_node(const AreaTree& tree, std::uint16_t node, Reach reach);

    bool drawn_ = false;
    std::uint64_t stamp_ = 0;
    std::uint32_t mask_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace brov::game::area
