#pragma once
// What a CoD4 level keeps of its models for the traces of model entities:
// the model tables of the level setup it reads (collision surfaces, bone
// names and rest poses, shared with the setup), the collision parts of each
// model in the entity trace's form, and the hit-box body of each list of
// parts, each built once per level and kept, failures included.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "cod4/assets/model.h"
#include "cod4/model_bones.h"
#include "cod4/model_radius.h"
#include "game/cod4/entity_hits.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "world/collision/clip_world.h"
#include "world/collision/shape_hit.h"

namespace brov::game::cod4 {

// A posed bone of a model at rest: its name, place and unit rotation.
struct BonePoseRecordCod4 {
    std::string name;
    std::array<float, 3> translation{};
    std::array<float, 4> rotation{};
    friend bool operator==(const BonePoseRecordCod4&, const BonePoseRecordCod4&) = default;
};

// The level setup's model tables, by ASCII-lower-cased model name.
using ModelCollisionTableCod4 =
    std::map<std::string, std::shared_ptr<const std::vector<brov::cod4::assets::model::XModelCollSurface>>,
             std::less<>>;
using BoneNameTableCod4 = std::map<std::string, std::shared_ptr<const std::vector<std::string>>, std::less<>>;
using BonePoseTableCod4 =
    std::map<std::string, std::shared_ptr<const std::vector<BonePoseRecordCod4>>, std::less<>>;

// A model's bounds in its own frame, as the model stores them.
struct ModelBoundsCod4 {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    friend bool operator==(const ModelBoundsCod4&, const ModelBoundsCod4&) = default;
};
using ModelBoundsTableCod4 = std::map<std::string, std::shared_ptr<const ModelBoundsCod4>, std::less<>>;
using ModelBoneTableCod4 = std::map<std::string, std::shared_ptr<const std::vector<brov::cod4::ModelBoneCod4>>,
                                    std::less<>>;
// A model's bone hierarchy with its stored rotations and translations, which
// a posed skeleton (a turret's) starts from.
using ModelSkeletonBonesTableCod4 = std::map<std::string, std::shared_ptr<const brov::cod4::ModelBonesCod4>, std::less<>>;

// The tables a level reads its models from; a missing table holds nothing.
struct LevelModelsCod4 {
    std::shared_ptr<const ModelCollisionTableCod4> collision;
    std::shared_ptr<const BoneNameTableCod4> bone_names;
    std::shared_ptr<const BonePoseTableCod4> bone_poses;
    std::shared_ptr<const ModelBoundsTableCod4> bounds;
    // The bone lists whose pose reads, which vehicle skeletons are built from.
    std::shared_ptr<const ModelBoneTableCod4> bones;
    std::shared_ptr<const ModelSkeletonBonesTableCod4> skeleton_bones;
    // Every model's bounding radius, by lower-cased name.
    std::shared_ptr<const brov::cod4::Cod4ModelMap> radii;
};

// One part of a posed body: its boxes, rotation and position, and whether
// it is skipped.
struct PosedPartCod4 {
    std::vector<world::ClipBounds> boxes;
    math::Quat rotation = math::IDENTITY_QUAT;
    math::Vec3 position{};
    bool skipped = false;
};

// A hit-box body: its parts' boxes placed in the body's frame, and the
// same parts as the entity trace tests them (hidden bones left clear: they
// belong to the entity, not to the shared body).
struct HitBodyCod4 {
    std::vector<PosedPartCod4> parts;
    std::vector<EntityHitBodyCod4> bodies;
};
// Model name and its part and tag names to the body built for them; a null
// body is one that could not be built.
using BodyTableCod4 = std::map<std::vector<std::string>, std::shared_ptr<const HitBodyCod4>>;

struct ModelBodiesCod4 {
    LevelModelsCod4 models;
    // A model's collision surfaces as collision parts, by lower-cased name.
    NameMap<std::shared_ptr<const std::vector<world::CollisionPart>>> parts;
    BodyTableCod4 bodies;
    // The vehicle trace's models, each built once per level from the tables
    // above (one without collision parts is kept so).
    VehicleModelsCod4 vehicle_models;
};

}  // namespace brov::game::cod4
