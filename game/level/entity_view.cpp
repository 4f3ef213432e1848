#include "game/level/entity_view.h"

#include "base/internal_error.h"

namespace brov::game::level {

LevelEntityView::LevelEntityView(SharedLevelWorld level) : level_(std::move(level)) {
    if (!level_) internal_error("an entity view without a level world");
    inline_models_.reserve(level_->map.model_bounds.size());
    for (const auto& [mins, maxs] : level_->map.model_bounds) inline_models_.push_back({mins, maxs});
}

brov::cod1::BoxLeafs LevelEntityView::collect_box_leafs(const math::Vec3& mins, const math::Vec3& maxs) const {
    const world::LeafLinks links = world::collect_box_leafs(level_->map, mins, maxs);
    brov::cod1::BoxLeafs out;
    for (const std::uint32_t leaf : world::collect_box_leaf_numbers(level_->map, mins, maxs)) {
        out.leafs.push_back(static_cast<std::int32_t>(leaf));
    }
    out.clusters = links.clusters;
    for (const std::int32_t area : {links.area1, links.area2}) {
        if (area != -1) out.areas.push_back(area);
    }
    return out;
}

}  // namespace brov::game::level
