#include "hosts/cod2/link_services.h"

namespace brov::hosts::cod2 {

std::optional<float> LinkServicesCod2::cod2_clip_trace(const math::Vec3& start, const math::Vec3& end,
                                                       std::uint32_t mask) {
    if (!clip_map_) return std::nullopt;
    constexpr math::Vec3 point{0.0f, 0.0f, 0.0f};
    return clip_map_->clipmap_trace_box(start, end, point, point, mask).fraction;
}

}  // namespace brov::hosts::cod2
