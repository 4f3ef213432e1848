#pragma once
// The absolute box and map leafs of an entity, built from its network state
// words: the box the snapshot visibility test checks against the client's
// view. The world is seen through `EntityWorldView`, which the collision
// world implements.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "net/cod1_netfields.h"
#include "net/trajectory.h"

namespace brov::cod1 {

struct InlineModelBounds {
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// The leafs an absolute box touches, with their clusters (at most 16) and the
// first two distinct areas.
struct BoxLeafs {
    std::vector<std::int32_t> leafs;
    std::vector<std::int32_t> clusters;
    std::vector<std::int32_t> areas;

    // Empties the lists, keeping their room.
    void clear() {
        leafs.clear();
        clusters.clear();
        areas.clear();
    }
};

class EntityWorldView {
public:
    virtual ~EntityWorldView() = default;
    // The map's inline (brush) models; their count bounds a valid number.
    virtual std::span<const InlineModelBounds> inline_models() const = 0;
    // Cannot fail; a box outside the world gives no leafs. Written over
    // `out`, whose lists keep their room, so that a record used again for
    // box after box is not made anew each time.
    virtual void collect_box_leafs_into(const math::Vec3& mins, const math::Vec3& maxs, BoxLeafs& out) const = 0;
    // The same leafs as a new record.
    BoxLeafs collect_box_leafs(const math::Vec3& mins, const math::Vec3& maxs) const {
        BoxLeafs out;
        collect_box_leafs_into(mins, maxs, out);
        return out;
    }
};

struct EntityCore {
    math::Vec3 absmin{};
    math::Vec3 absmax{};
    BoxLeafs leafs;
};

// The box of an entity type: eType 1 and 2 a player, 11 (-32, -32, 0; 32, 32,
// 56), 8 nothing, every other eType one unit each way.
InlineModelBounds entity_type_box(std::int32_t etype);

// An entity's box and leafs from its words at `time` (eTypes 5 and 8 move
// along their trajectories; the others stand at their base position).
void read_entity_core_fields(EntityCore& result, const EntityWorldView& world, const net::Cod1NetfieldSet& set,
                             net::Words entity_words, std::int32_t time);

// A brush model within the world's inline models takes that model's bounds,
// widened to a cube about its origin when rotated; anything else takes
// `type_box`. The box is grown by one unit on every side. The leafs are
// written over `result.leafs`, in the room its lists have.
void entity_bounds_from_core(EntityCore& result, const EntityWorldView& world, const math::Vec3& origin,
                             const math::Vec3& angles, bool is_brush_model, std::uint32_t model_index,
                             const InlineModelBounds& type_box);

}  // namespace brov::cod1
