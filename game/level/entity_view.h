#pragma once
// A CoD1 level world as the entity-box code of the CoD1 snapshots sees the
// map: its inline models are the map's brush-model bounds, and a box's leafs
// come from the map world's leaf walk.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "cod1/net/entity_bounds.h"
#include "game/level/level_world.h"

namespace brov::game::level {

// The sight inputs of one frame's entities (each one's areas and clusters),
// laid out side by side once, so that each viewer's test of every entity
// walks one flat table rather than every entity's own lists. Entries keep
// the order they were added in.
//
// A table also keeps the answers it gave, by the eye's area and cluster:
// the viewers of a frame mostly stand where another one stands, and an
// answer hangs on the entities, the eye's area and cluster and the
// connection groups of the areas involved alone. A kept answer is given
// again only while those groups read as they did when it was found, so a
// door that moves in between is seen. One thread at a time.
class SightTable {
public:
    // Empties the table and its kept answers, keeping their room.
    void clear() {
        entries_.clear();
        lists_.clear();
        areas_.clear();
        kept_ = 0;
    }
    // Adds an entity: `core` null for one without a position, which is never
    // in sight.
    void push(const brov::cod1::EntityCore* core);
    std::size_t size() const { return entries_.size(); }
    // Whether entry `i` (below `size()`) has a position.
    bool positioned(std::size_t i) const { return entries_[i].positioned; }

private:
    friend class MapEntityView;
    // An entity's areas, then its clusters, in `lists_` from `first`.
    struct Entry {
        std::uint32_t first = 0;
        std::uint32_t areas = 0;
        std::uint32_t clusters = 0;
        bool positioned = false;
    };
    // The answer for an eye of one view's map, with the groups it was found
    // under: the eye area's, then each of `areas_`'s in turn.
    struct Answer {
        std::uint64_t view = 0;
        std::int32_t area = 0;
        std::int32_t cluster = 0;
        const std::uint8_t* pvs_row = nullptr;
        std::int32_t cluster_count = 0;
        std::vector<std::uint32_t> groups;
        std::vector<std::uint8_t> seen;
    };
    std::vector<Entry> entries_;
    std::vector<std::int32_t> lists_;
    // Every area at or above zero that an entity lists, once each.
    std::vector<std::int32_t> areas_;
    // The first `kept_` answers are this table's; the others only room.
    mutable std::vector<Answer> answers_;
    mutable std::size_t kept_ = 0;
};

// A map world as the entity-box code sees it: inline models from its brush
// model bounds, a box's leafs from its leaf walk. The map world outlives the
// view. Read-only, so any number of threads may use one view at once.
class MapEntityView final : public brov::cod1::EntityWorldView {
public:
    explicit MapEntityView(const world::MapWorld& map);

    std::span<const brov::cod1::InlineModelBounds> inline_models() const override { return inline_models_; }
    // The clusters and areas are those of `world::collect_box_leafs`: its
    // first area, then its second when it has one.
    void collect_box_leafs_into(const math::Vec3& mins, const math::Vec3& maxs,
                                brov::cod1::BoxLeafs& out) const override;
    // Whether an entity of `core` may be seen from `eye`: one of its areas
    // joined to the eye's and one of its clusters in the eye's PVS. An
    // entity that touches no cluster is not seen.
    bool in_sight(const math::Vec3& eye, const brov::cod1::EntityCore& core) const;

    // What `in_sight` finds of an eye, found once for a viewer who tests
    // every entity of a frame from it: its area and cluster, and the eye's
    // PVS row where the map's PVS holds the whole row (else null, and the
    // cluster test asks the map).
    struct EyeSight {
        std::int32_t area = 0;
        std::int32_t cluster = -1;
        const std::uint8_t* pvs_row = nullptr;
        std::int32_t cluster_count = 0;
    };
    EyeSight eye_sight(const math::Vec3& eye) const;
    // `in_sight`'s answer for the eye `eye` was found for: the map's area and
    // PVS tests written out here, as every viewer asks it of nearly every
    // entity of every frame. The map's area joins are read at each call, as
    // `in_sight` reads them.
    bool sees(const EyeSight& eye, const brov::cod1::EntityCore& core) const {
        bool joined = false;
        if (eye.area >= 0) {
            const auto ua = static_cast<std::uint64_t>(eye.area);
            for (const std::int32_t area : core.leafs.areas) {
                if (area < 0) continue;
                const auto ub = static_cast<std::uint64_t>(area);
                joined = ua >= map_.area_count || ub >= map_.area_count
                             ? eye.area == area
                             : map_.area_groups[ua].load() == map_.area_groups[ub].load();
                if (joined) break;
            }
        }
        if (!joined) return false;
        if (eye.pvs_row == nullptr) return world::clusters_in_pvs(map_, eye.cluster, core.leafs.clusters);
        for (const std::int32_t c : core.leafs.clusters) {
            if (c < 0 || c >= eye.cluster_count) return true;
            if (((eye.pvs_row[static_cast<std::uint32_t>(c) >> 3] >> (static_cast<std::uint32_t>(c) & 7)) & 1) != 0)
                return true;
        }
        return false;
    }

    // `sees` for every entry of `table`, written over `seen` (one entry per
    // table entry, 1 for an entity in sight and 0 for any other), from the
    // eye `eye` was found for (`eye_sight` of this view). The answer is kept
    // in `table`, so a table serves one thread at a time.
    void sees_all(const EyeSight& eye, const SightTable& table, std::vector<std::uint8_t>& seen) const;

private:
    // `sees_all` worked out entity by entity.
    void test_all(const EyeSight& eye, const SightTable& table, std::uint8_t* out) const;
    // The group an area test reads for `area`: its connection group, or 0
    // (no group's number, as they start at 1) for an area outside the map's.
    std::uint32_t group_read(std::int32_t area) const;

    const world::MapWorld& map_;
    // This view's own number among all views made, which the places of eyes
    // kept per thread are tied to.
    std::uint64_t serial_;
    std::vector<brov::cod1::InlineModelBounds> inline_models_;
};

// Holds its level world for as long as it lives. Read-only, so any number of
// threads may use one view at once.
class LevelEntityView final : public brov::cod1::EntityWorldView {
public:
    // `level` is not null.
    explicit LevelEntityView(SharedLevelWorld level);

    std::span<const brov::cod1::InlineModelBounds> inline_models() const override { return map_.inline_models(); }
    void collect_box_leafs_into(const math::Vec3& mins, const math::Vec3& maxs,
                                brov::cod1::BoxLeafs& out) const override {
        map_.collect_box_leafs_into(mins, maxs, out);
    }

private:
    SharedLevelWorld level_;
    MapEntityView map_;
};

}  // namespace brov::game::level
