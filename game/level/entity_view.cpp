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

void SightTable::push(const brov::cod1::EntityCore* core) {
    Entry entry;
    entry.first = static_cast<std::uint32_t>(lists_.size());
    if (core != nullptr) {
        entry.positioned = true;
        entry.areas = static_cast<std::uint32_t>(core->leafs.areas.size());
        entry.clusters = static_cast<std::uint32_t>(core->leafs.clusters.size());
        // An entity lists an area or two and a cluster or so: appended one
        // by one, as a range insert costs more than the few values it moves.
        for (const std::int32_t area : core->leafs.areas) {
            lists_.push_back(area);
            if (area >= 0 && std::find(areas_.begin(), areas_.end(), area) == areas_.end()) areas_.push_back(area);
        }
        for (const std::int32_t cluster : core->leafs.clusters) lists_.push_back(cluster);
    }
    entries_.push_back(entry);
    // An answer found before this entry does not cover it.
    kept_ = 0;
}

std::uint32_t MapEntityView::group_read(std::int32_t area) const {
    const auto u = static_cast<std::uint64_t>(area);
    return area >= 0 && u < map_.area_count ? map_.area_groups[u].load() : 0;
}

void MapEntityView::sees_all(const EyeSight& eye, const SightTable& table, std::vector<std::uint8_t>& seen) const {
    const std::size_t count = table.entries_.size();
    seen.resize(count);
    // Nothing is joined to an eye outside every area.
    if (eye.area < 0) {
        std::fill(seen.begin(), seen.end(), std::uint8_t{0});
        return;
    }
    // Groups are numbered from 1, so the 0 an area outside the map reads
    // is no group's: such an area is joined by equal numbers alone, which
    // the kept eye area and the table's areas pin.
    const auto same_eye = [&](const SightTable::Answer& answer) {
        return answer.view == serial_ && answer.area == eye.area && answer.cluster == eye.cluster &&
               answer.pvs_row == eye.pvs_row && answer.cluster_count == eye.cluster_count;
    };
    const std::span<const std::int32_t> areas(table.areas_);
    const auto same_groups = [&](const SightTable::Answer& answer) {
        if (answer.groups[0] != group_read(eye.area)) return false;
        for (std::size_t k = 0; k < areas.size(); ++k) {
            if (answer.groups[k + 1] != group_read(areas[k])) return false;
        }
        return true;
    };
    for (std::size_t a = 0; a < table.kept_; ++a) {
        const SightTable::Answer& answer = table.answers_[a];
        if (!same_eye(answer) || !same_groups(answer)) continue;
        std::copy(answer.seen.begin(), answer.seen.end(), seen.begin());
        return;
    }
    test_all(eye, table, seen.data());
    // Kept in the first answer's room that is this table's and no longer
    // holds, else in the next.
    std::size_t slot = table.kept_;
    for (std::size_t a = 0; a < table.kept_; ++a) {
        const SightTable::Answer& answer = table.answers_[a];
        if (same_eye(answer)) {
            slot = a;
            break;
        }
    }
    if (slot == table.answers_.size()) table.answers_.emplace_back();
    if (slot == table.kept_) ++table.kept_;
    SightTable::Answer& answer = table.answers_[slot];
    answer.view = serial_;
    answer.area = eye.area;
    answer.cluster = eye.cluster;
    answer.pvs_row = eye.pvs_row;
    answer.cluster_count = eye.cluster_count;
    answer.groups.clear();
    answer.groups.push_back(group_read(eye.area));
    for (const std::int32_t area : areas) answer.groups.push_back(group_read(area));
    answer.seen.assign(seen.begin(), seen.end());
}

void MapEntityView::test_all(const EyeSight& eye, const SightTable& table, std::uint8_t* out) const {
    const std::size_t count = table.entries_.size();
    const std::int32_t* lists = table.lists_.data();
    const std::uint64_t area_count = map_.area_count;
    const auto eye_area = static_cast<std::uint64_t>(eye.area);
    const bool eye_grouped = eye_area < area_count;
    const std::uint32_t eye_group = eye_grouped ? map_.area_groups[eye_area].load() : 0;
    const std::uint8_t* const row = eye.pvs_row;
    const std::int32_t cluster_count = eye.cluster_count;
    for (std::size_t i = 0; i < count; ++i) {
        const SightTable::Entry& entry = table.entries_[i];
        const std::int32_t* areas = lists + entry.first;
        bool joined = false;
        for (std::uint32_t k = 0; k < entry.areas && !joined; ++k) {
            const std::int32_t area = areas[k];
            if (area < 0) continue;
            const auto ub = static_cast<std::uint64_t>(area);
            joined = !eye_grouped || ub >= area_count ? eye.area == area : map_.area_groups[ub].load() == eye_group;
        }
        if (!joined) {
            out[i] = 0;
            continue;
        }
        const std::int32_t* clusters = areas + entry.areas;
        bool visible = false;
        if (row == nullptr) {
            visible = world::clusters_in_pvs(map_, eye.cluster, std::span<const std::int32_t>(clusters, entry.clusters));
        } else {
            for (std::uint32_t k = 0; k < entry.clusters && !visible; ++k) {
                const std::int32_t c = clusters[k];
                visible = c < 0 || c >= cluster_count ||
                          ((row[static_cast<std::uint32_t>(c) >> 3] >> (static_cast<std::uint32_t>(c) & 7)) & 1) != 0;
            }
        }
        out[i] = visible ? 1 : 0;
    }
}

namespace {

const SharedLevelWorld& checked(const SharedLevelWorld& level) {
    if (!level) internal_error("an entity view without a level world");
    return level;
}

}  // namespace

LevelEntityView::LevelEntityView(SharedLevelWorld level) : level_(checked(level)), map_(level_->map) {}

}  // namespace brov::game::level
