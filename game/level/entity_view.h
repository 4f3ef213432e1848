#pragma once
// A CoD1 level world as the entity-box code of the CoD1 snapshots sees the
// map: its inline models are the map's brush-model bounds, and a box's leafs
// come from the map world's leaf walk.

#include <memory>
#include <span>
#include <vector>

#include "cod1/net/entity_bounds.h"
#include "game/level/level_world.h"

namespace brov::game::level {

// Holds its level world for as long as it lives. Read-only, so any number of
// threads may use one view at once.
class LevelEntityView final : public brov::cod1::EntityWorldView {
public:
    // `level` is not null.
    explicit LevelEntityView(SharedLevelWorld level);

    std::span<const brov::cod1::InlineModelBounds> inline_models() const override { return inline_models_; }
    // The clusters and areas are those of `world::collect_box_leafs`: its
    // first area, then its second when it has one.
    brov::cod1::BoxLeafs collect_box_leafs(const math::Vec3& mins, const math::Vec3& maxs) const override;

private:
    SharedLevelWorld level_;
    std::vector<brov::cod1::InlineModelBounds> inline_models_;
};

}  // namespace brov::game::level
