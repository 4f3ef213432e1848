#pragma once
// The CoD4 collision world: the map zone's one clip map converted into the
// shared clip map (with its triangle mesh, so every trace runs the CoD4
// arithmetic), the inline models, the static model shapes with their tree,
// the brushes' side adjacency and a fingerprint of the collision data.
//
// Every link the zone stores between two arrays is a pointer token (the
// packed address of the element plus one); each resolves against its array
// before any index is used, and the shared clip map passes its tree checks
// before the world is shared. The world never changes after the build and
// is read by any number of threads at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cod4/assets/world.h"
#include "cod4/collision/static_models.h"
#include "cod4/collision/static_tree.h"
#include "cod4/walk.h"
#include "math/vec3.h"
#include "world/clipmap/clip_map.h"
#include "world/collision/clip_world.h"

namespace brov::cod4::collision {

inline constexpr std::uint32_t COD4_DEFAULT_TRACE_MASK = 0x2806831u;

// One inline model of the clip map; index 0 is the world itself.
struct ClipSubmodel {
    world::ClipLeaf leaf;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    float radius = 0;
};

struct ClipPlaneEq {
    math::Vec3 normal{};
    float dist = 0;
    friend bool operator==(const ClipPlaneEq&, const ClipPlaneEq&) = default;
};

class CollisionWorldCod4 final : public world::ClipWorld {
public:
    std::string name;
    std::shared_ptr<const world::SharedClipMap> clip_map;
    std::vector<ClipSubmodel> submodels;
    std::vector<StaticModelShape> static_shapes;
    StaticTree static_tree;
    // Per brush (the closing empty one included), per side in adjacency
    // order (the six axial sides, then the brush's own), the adjacent side
    // numbers.
    std::vector<std::vector<std::vector<std::uint8_t>>> side_adjacency;
    std::uint64_t fingerprint = 0;

    // The clip map's box trace with the walkable rule.
    world::ClipTraceResult clipmap_trace_box(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                             const math::Vec3& maxs, std::uint32_t mask) const override;
    std::uint32_t clipmap_point_contents(const math::Vec3& point) const override;
    std::uint32_t clip_world_default_mask() const override { return COD4_DEFAULT_TRACE_MASK; }
    std::vector<world::ClipBounds> flagged_brush_bounds() const override;
};

// The element index a pointer token names in an array of `count` records of
// `stride` bytes from `base`, in 32-bit wrapping arithmetic. Errors, under
// `context`: "{}: pointer token {:#x} is not an offset" (0, 0xFFFFFFFF and
// 0xFFFFFFFE), "{}: pointer inside an entry", "{}: {} past {}".
Result<std::uint32_t> resolve_pointer_token(std::uint32_t token, std::uint32_t base, std::uint32_t stride,
                                            std::uint64_t count, std::string_view context);

// SipHash-1-3 under zero keys of each collision array's length (u64,
// little-endian) and bytes, then of each static model's 80 bytes the same
// way; an array not kept counts as empty.
std::uint64_t clip_map_fingerprint(const assets::world::ClipMap& map);

// The world of the map zone, which must hold exactly one clip map ("{} + {}
// clip maps", the counts of the two kinds); models named ",name" resolve
// through `other_zones` in order. Every later error comes under the clip
// map's name.
Result<std::shared_ptr<const CollisionWorldCod4>> build_collision_world_cod4(
    const ZoneAssets& map_zone, std::span<const ZoneAssets* const> other_zones);

// An entity carrying an inline model, as the entity traces pass it: its
// model, entity number, origin and angles (pitch, yaw, roll in degrees).
struct EntityPlacementCod4 {
    std::uint64_t model = 0;
    std::uint32_t entity = 0;
    math::Vec3 origin{};
    math::Vec3 angles{};
};

// The point p − origin in the placement's own frame: the conjugate of the
// rotation its angles give, in single precision.
math::Vec3 placement_local_point(const EntityPlacementCod4& placement, const math::Vec3& p);

// The box trace against the world (model 0) or one inline model, with the
// walkable rule. A model at or past the submodel count is an internal error.
world::ClipTraceResult trace_clip_model_cod4(const CollisionWorldCod4& world, std::uint64_t model,
                                             const math::Vec3& start, const math::Vec3& end,
                                             const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask);

// The box against a placed inline model: start and end move into the
// entity's frame (the conjugate rotation of p − origin), the model is traced
// there, walkable follows the local normal, and the normal comes back
// rotated into the world. A model at or past the submodel count is an
// internal error.
world::ClipTraceResult trace_placed_model_cod4(const CollisionWorldCod4& world, const EntityPlacementCod4& placement,
                                               const math::Vec3& start, const math::Vec3& end,
                                               const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask);

// The contents at the point of the world (model 0) or of one inline model,
// whose own test needs the point strictly inside its leaf bounds. A model at
// or past the submodel count is an internal error.
std::uint32_t submodel_point_contents_cod4(const CollisionWorldCod4& world, std::uint64_t model,
                                           const math::Vec3& point);

// The six axial planes (+x, −x, +y, −y, +z, −z; the negative normals with
// −0 components), then one plane per side. An index past the brushes is an
// internal error.
std::vector<ClipPlaneEq> brush_planes_cod4(const CollisionWorldCod4& world, std::size_t brush);

// The planes of every brush of the inline model, brushes ascending and each
// once; empty for model 0 and for a model past the submodels.
std::vector<std::vector<ClipPlaneEq>> submodel_brush_planes_cod4(const CollisionWorldCod4& world,
                                                                 std::uint64_t model);

// The line start..end (world frame) against the static shapes, nearer than
// the record's fraction: candidates from the tree, filtered by skip flag,
// mask and their own bounds, tested in their own frame. On a hit the record
// takes the fraction, the world-frame normal, surface flags and contents,
// with hit kind, allsolid and startsolid cleared and walkable unchanged; the
// index of the hit shape comes back (of equally near ones, the lowest).
std::optional<std::uint32_t> trace_static_models_cod4(std::span<const StaticModelShape> shapes,
                                                      const StaticTree& tree, const math::Vec3& start,
                                                      const math::Vec3& end, std::uint32_t mask,
                                                      world::ClipTraceResult& record);

}  // namespace brov::cod4::collision
