#pragma once
// A clip map for tests: it answers every trace with one scripted result and
// counts the traces, the mask it was asked with and the point contents
// asked, so a test can tell whether a collision world handed an ask to its
// clip map.

#include <cstdint>
#include <vector>

#include "world/collision/clip_world.h"

namespace brov::world::testing {

class ScriptedClipWorld : public ClipWorld {
public:
    ClipTraceResult answer;
    std::uint32_t contents = 0;
    std::uint32_t default_mask = 0x2802831u;
    mutable std::uint32_t last_mask = 0;
    mutable int traces = 0;
    mutable int point_asks = 0;

    ClipTraceResult clipmap_trace_box(const math::Vec3&, const math::Vec3&, const math::Vec3&, const math::Vec3&,
                                      std::uint32_t mask) const override {
        last_mask = mask;
        ++traces;
        return answer;
    }
    std::uint32_t clipmap_point_contents(const math::Vec3&) const override {
        ++point_asks;
        return contents;
    }
    std::uint32_t clip_world_default_mask() const override { return default_mask; }
    std::vector<ClipBounds> flagged_brush_bounds() const override { return {{{1, 2, 3}, {4, 5, 6}}}; }
};

}  // namespace brov::world::testing
