#pragma once
// The static models of a CoD4 clip map as placed collision shapes: each
// shape places its model's collision surfaces in the world through the
// record's origin and axis rows. A model's surfaces are copied once and
// shared by every shape of that model.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "cod4/assets/model.h"
#include "cod4/assets/world.h"
#include "math/vec3.h"
#include "world/collision/shape_hit.h"

namespace brov::cod4::collision {

// A model's collision surfaces in the form the part test reads; the bone
// index is the surface's word at 32.
using CollSurfaces = std::vector<world::CollisionPart>;

CollSurfaces coll_surfaces_of(const assets::model::XModel& model);

struct StaticModelShape {
    std::shared_ptr<const CollSurfaces> surfaces;
    math::Vec3 origin{};
    // The inverse of the model's scaled rotation: local[j] = Σ d[i]·axis[i][j].
    std::array<math::Vec3, 3> axis{};
    math::Vec3 abs_mins{};
    math::Vec3 abs_maxs{};
    std::uint32_t contents = 0;
    bool skip = false;  // the model's flags byte has its top bit set
};

// Byte size of one static model record of a clip map.
inline constexpr std::size_t STATIC_MODEL_RECORD_BYTES = 80;

// One shape per record, in order. A model named ",name" stands for the first
// model called "name" in `other_zones` (zone order, then model order), or
// for itself when none is. Fails with "static model {} has no xmodel" for a
// record the walker left unresolved or whose index passes the map zone's
// models, and with "static model {}: {} bytes" for a record shorter than 80.
Result<std::vector<StaticModelShape>> convert_static_models(
    std::span<const assets::model::XModel> map_models,
    std::span<const std::vector<assets::model::XModel>* const> other_zones,
    std::span<const assets::world::ClipMapStaticModel> records);

}  // namespace brov::cod4::collision
