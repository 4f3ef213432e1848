#include "game/level/entity_view.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <optional>

#include "base/internal_error.h"

namespace brov::game::level {

void MapEntityView::collect_box_leafs_into(const math::Vec3& mins, const math::Vec3& maxs,
                                           brov::cod1::BoxLeafs& out) const {
    // Every positioned entity of a frame comes here: one walk gives the links
    // and the leafs it reached, in the thread's room.
    thread_local world::BoxLeafsScratch scratch;
    world::collect_box_leafs_into(map_, mins, maxs, scratch.links, scratch.walk);
    out.clear();
    for (const std::uint32_t leaf : scratch.walk) out.leafs.push_back(static_cast<std::int32_t>(leaf));
    out.clusters.assign(scratch.links.clusters.begin(), scratch.links.clusters.end());
    for (const std::int32_t area : {scratch.links.area1, scratch.links.area2}) {
        if (area != -1) out.areas.push_back(area);
    }
}

namespace {

// Which view's map a kept eye place belongs to: a number of its own for
// every view made, so that a view made later where an ended one stood never
// takes that one's places.
std::atomic<std::uint64_t> last_view_serial{0};

// The area and cluster of the last eye the thread looked from, in one view:
// a viewer tests every entity from one eye, and each costs two walks down
// the map's tree, which depend on the map and the eye alone.
struct EyePlace {
    std::uint64_t view = 0;
    std::array<std::uint32_t, 3> eye_bits{};
    std::int32_t area = 0;
    std::optional<std::int32_t> cluster;
};

std::array<std::uint32_t, 3> bits_of(const math::Vec3& v) {
    return {std::bit_cast<std::uint32_t>(v[0]), std::bit_cast<std::uint32_t>(v[1]),
            std::bit_cast<std::uint32_t>(v[2])};
}

}  // namespace

MapEntityView::MapEntityView(const world::MapWorld& map)
    : map_(map), serial_(last_view_serial.fetch_add(1, std::memory_order_relaxed) + 1) {
    inline_models_.reserve(map_.model_bounds.size());
    for (const auto& [mins, maxs] : map_.model_bounds) inline_models_.push_back({mins, maxs});
}

bool MapEntityView::in_sight(const math::Vec3& eye, const brov::cod1::EntityCore& core) const {
    thread_local EyePlace place;
    const std::array<std::uint32_t, 3> eye_bits = bits_of(eye);
    if (place.view != serial_ || place.eye_bits != eye_bits) {
        place.view = serial_;
        place.eye_bits = eye_bits;
        place.area = world::point_area(map_, eye);
        place.cluster.reset();
    }
    const std::int32_t eye_area = place.area;
    bool joined = false;
    for (const std::int32_t area : core.leafs.areas) joined = joined || world::areas_connected(map_, eye_area, area);
    if (!joined) return false;
    if (!place.cluster) place.cluster = world::point_cluster(map_, eye);
    // The clusters as links whose list never filled, read where they are.
    return world::clusters_in_pvs(map_, *place.cluster, core.leafs.clusters);
}

MapEntityView::EyeSight MapEntityView::eye_sight(const math::Vec3& eye) const {
    EyeSight out;
    out.area = world::point_area(map_, eye);
    out.cluster = world::point_cluster(map_, eye);
    if (const world::BspPvs* pvs = map_.pvs ? &*map_.pvs : nullptr) {
        const auto count = static_cast<std::uint64_t>(std::max(pvs->cluster_count, 0));
        const auto row_bytes = static_cast<std::uint64_t>(std::max(pvs->row_bytes, 0));
        const auto cluster = static_cast<std::uint64_t>(out.cluster);
        // Read in place only where every cluster's bit lies in the eye's row
        // and the row in the list; any other map answers through the map.
        if (out.cluster >= 0 && cluster < count && row_bytes * 8 >= count &&
            (cluster + 1) * row_bytes <= pvs->rows.size()) {
            out.pvs_row = pvs->rows.data() + cluster * row_bytes;
            out.cluster_count = pvs->cluster_count;
        }
    }
    return out;
}

namespace {

const SharedLevelWorld& checked(const SharedLevelWorld& level) {
    if (!level) internal_error("an entity view without a level world");
    return level;
}

}  // namespace

LevelEntityView::LevelEntityView(SharedLevelWorld level) : level_(checked(level)), map_(level_->map) {}

}  // namespace brov::game::level
