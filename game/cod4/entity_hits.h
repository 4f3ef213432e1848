#pragma once
// Segments against the collision parts of CoD4 models that are not players:
// an entity's posed bodies (script models and other entities with model
// collision) and vehicles, whose parts follow the `tag_body`, `tag_turret`
// and `tag_barrel` bones. The exact part test is the collision world's; here
// the segment is brought into each body's or bone's frame, hidden parts are
// passed over, and the nearest part wins. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/text.h"
#include "game/cod4/vehicles.h"
#include "game/entity/table.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "world/bone_transforms.h"
#include "world/collision/shape_hit.h"
#include "world/skeleton.h"

namespace brov::game::cod4 {

// Bones at and above this index are never hidden.
inline constexpr std::int32_t HIDDEN_BONE_LIMIT_COD4 = 128;
// A mask without either bit tests no vehicle.
inline constexpr std::uint32_t VEHICLE_TRACE_MASK_COD4 = 0x2080;

// One posed body of an entity: its rotation and origin in the entity's
// frame, its hidden bones (bone b hidden when bit 31 − b mod 32 of word b / 32
// is set), its two names, its parts and the names of the bones they hang on.
struct EntityHitBodyCod4 {
    math::Quat rotation = math::IDENTITY_QUAT;
    math::Vec3 origin{};
    std::array<std::uint32_t, 4> hidden{};
    std::string model_name;
    std::string second_name;
    std::shared_ptr<const std::vector<world::CollisionPart>> parts;
    std::shared_ptr<const std::vector<std::string>> bone_names;
};

// An entity's model collision: its origin and axis rows (forward, left, up)
// and its bodies.
struct EntityCollisionCod4 {
    math::Vec3 origin{};
    math::Axis axis{};
    std::vector<EntityHitBodyCod4> bodies;
};

struct EntityHitCod4 {
    float fraction = 1.0f;
    // In the world.
    math::Vec3 normal{};
    std::uint32_t contents = 0;
    std::uint32_t surface_flags = 0;
    std::string model_name;
    std::string second_name;
    // Empty when the part's bone is past the bone names.
    std::string bone_name;
};

// Whether a part on `bone` is hidden by the mask; a negative bone counts as
// bone 0.
bool bone_hidden_cod4(const std::array<std::uint32_t, 4>& hidden, std::int32_t bone);

// The point in the entity's frame: the origin subtracted in extended
// precision, then the dot products with the axis rows, rounded once.
math::Vec3 entity_trace_bounds_cod4(const EntityCollisionCod4& entity_collision, const math::Vec3& point);

// The nearest part of the entity's bodies that the segment meets before
// `max_fraction`, among those whose contents meet `mask`; none when nothing
// is hit.
std::optional<EntityHitCod4> trace_entities_cod4(const EntityCollisionCod4& entity_collision,
                                                 const math::Vec3& start, const math::Vec3& end,
                                                 float max_fraction, std::uint32_t mask);

// A vehicle model as the level knows it: its skeleton (bind pose and bone
// names) and its collision parts, each on a skeleton bone.
struct VehicleModelCod4 {
    std::shared_ptr<const world::Skeleton> skeleton;
    std::vector<world::CollisionPart> parts;
};
// By ASCII-folded model name.
using VehicleModelsCod4 = NameMap<VehicleModelCod4>;

// A damageable vehicle as the vehicle trace reads it.
struct VehicleHitCod4 {
    std::uint32_t entity = 0;
    std::uint32_t generation = 0;
    float fraction = 1.0f;
    // In the world.
    math::Vec3 normal{};
};

// The skeleton's bind pose with `tag_body` turned to (0, 0, 0), `tag_turret`
// to (0, yaw, 0) and `tag_barrel` to (pitch, 0, 0) (names matched with ASCII
// folding), as model-space transforms.
std::vector<world::BoneWorld> damage_tag_positions_cod4(const world::Skeleton& skeleton, float turret_yaw,
                                                        float gun_pitch);

// Of `game/cod4/frame_routines.h`, which includes the host state this header
// is part of.
struct BoneDelta;

// Per bone of the skeleton, how `damage_tag_positions_cod4` moved it off its
// rest pose (`bone_pose_deltas` of the posed against the rest transforms):
// unchanged for a bone the turret yaw and gun pitch leave where it was.
std::vector<BoneDelta> vehicle_bone_deltas_cod4(const world::Skeleton& skeleton, float turret_yaw, float gun_pitch);

// Whether a vehicle's entity is still the one the record was made for.
using VehicleLiveFnCod4 = std::function<bool(std::uint32_t entity, std::uint32_t generation)>;

// The nearest vehicle part the segment meets before `max_fraction` (a
// number in [0, 1]), over the vehicles whose entity is not in `pass`
// (`live_vehicles_except`) taken in entity-number order; stale ones and
// those whose model has no parts are passed over. Parts lie in model space
// at rest; one on a bone the turret yaw or gun pitch moved meets the
// segment carried back by that bone's delta (`vehicle_bone_deltas_cod4`). None when nothing is hit
// or the mask has neither 0x2000 nor 0x80.
std::optional<VehicleHitCod4> resolve_hit_damage_cod4(const std::vector<HelicopterCod4>& vehicles,
                                                      const VehicleModelsCod4& models, const VehicleLiveFnCod4& live,
                                                      const math::Vec3& start, const math::Vec3& end,
                                                      float max_fraction, std::span<const entity::EntityHandle> pass,
                                                      std::uint32_t mask);

}  // namespace brov::game::cod4
