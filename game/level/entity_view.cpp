#include "game/level/entity_view.h"

#include "base/internal_error.h"

namespace brov::game::level {

MapEntityView::MapEntityView(const world::MapWorld& map) : map_(map) {
    inline_models_.reserve(map_.model_bounds.size());
    for (const auto& [mins, maxs] : map_.model_bounds) inline_models_.push_back({mins, maxs});
}

brov::cod1::BoxLeafs MapEntityView::collect_box_leafs(const math::Vec3& mins, const math::Vec3& maxs) const {
    const world::LeafLinks links = world::collect_box_leafs(map_, mins, maxs);
    brov::cod1::BoxLeafs out;
    for (const std::uint32_t leaf : world::collect_box_leaf_numbers(map_, mins, maxs)) {
        out.leafs.push_back(static_cast<std::int32_t>(leaf));
    }
    out.clusters = links.clusters;
    for (const std::int32_t area : {links.area1, links.area2}) {
        if (area != -1) out.areas.push_back(area);
    }
    return out;
}

bool MapEntityView::in_sight(const math::Vec3& eye, const brov::cod1::EntityCore& core) const {
    const std::int32_t eye_area = world::point_area(map_, eye);
    bool joined = false;
    for (const std::int32_t area : core.leafs.areas) joined = joined || world::areas_connected(map_, eye_area, area);
    if (!joined) return false;
    // Every viewer tests every entity each frame: the links' list keeps its
    // room on the thread.
    thread_local world::LeafLinks links;
    links.clusters.assign(core.leafs.clusters.begin(), core.leafs.clusters.end());
    links.last_cluster = 0;
    return world::entity_in_pvs(map_, world::point_cluster(map_, eye), links);
}

namespace {

const SharedLevelWorld& checked(const SharedLevelWorld& level) {
    if (!level) internal_error("an entity view without a level world");
    return level;
}

}  // namespace

LevelEntityView::LevelEntityView(SharedLevelWorld level) : level_(checked(level)), map_(level_->map) {}

}  // namespace brov::game::level
