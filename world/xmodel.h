#pragma once
// Version 14 model files (CoD1 and UO) and the loaded model record that the
// games' model code shares.
//
// A model is three files: "xmodel/" + name (bounds, up to three levels of
// detail, collision surfaces, material names), "xmodelparts/" + LOD 0's name
// (the bones) and "xmodelsurfs/" + each LOD's name (the skinned triangles).
// The readers here are pure functions of the bytes they are given; the
// loaders of `world/xmodel_load.h` read the files and join them into one
// `XModelV14`. Every failure is an error value; none is logged.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "math/quat.h"
#include "math/vec3.h"

namespace brov::world {

// Three corners, in the space of the surface's bone while read and in model
// space once loaded.
struct CollisionTriangle {
    math::Vec3 p0{};
    math::Vec3 p1{};
    math::Vec3 p2{};
};

struct CollisionSurfaceV14 {
    std::vector<CollisionTriangle> triangles;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::int32_t bone = 0;
    std::uint32_t contents = 0;
    std::uint32_t flags = 0;
};

struct LodEntry {
    std::string name;  // base name of the LOD's parts and surfaces files
    std::vector<std::string> materials;
    float distance = 0.0f;
};

struct XModelDescriptor {
    std::vector<LodEntry> lods;  // one to three, in file order
    std::vector<CollisionSurfaceV14> collision;
};

// The six floats after the version, in file order.
struct ModelBounds {
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// One bone with its rest pose, both relative to its parent and composed
// into model space.
struct ModelBone {
    math::Quat world_rotation = math::IDENTITY_QUAT;
    math::Quat local_rotation = math::IDENTITY_QUAT;
    std::string name;
    std::int32_t parent = -1;  // negative: a root
    math::Vec3 world_translation{};
    math::Vec3 local_translation{};
    math::Vec3 mins{};  // hit box in the bone's frame
    math::Vec3 maxs{};
    std::uint8_t hit_location = 0;
};

using PartsFile = std::vector<ModelBone>;

struct SkinnedVertex {
    math::Vec3 position{};  // model space, rest pose
    math::Vec3 normal{};
    std::array<float, 2> uv{};
    std::uint32_t bones = 0;  // four 8-bit bone numbers, the first in the lowest byte
    std::array<float, 4> weights{};  // unused slots: bone 0, weight 0
    std::uint32_t color = 0xFFFFFFFFu;
    math::Vec3 tangent{};
    math::Vec3 binormal{};
};

struct ModelSurface {
    std::vector<SkinnedVertex> vertices;
    std::vector<std::uint16_t> indices;  // three per triangle
    std::uint64_t index = 0;             // position within its LOD
};

struct ModelLod {
    std::string name;
    std::vector<ModelSurface> surfaces;
    std::vector<std::string> materials;  // one per surface
    float distance = 0.0f;
};

struct ModelCollisionSurface {
    std::vector<CollisionTriangle> triangles;  // model space
    math::Vec3 mins{};                         // the stored box widened by 0.001
    math::Vec3 maxs{};
    std::uint64_t bone = 0;  // a bone of the model
    std::uint32_t contents = 0;
    std::uint32_t flags = 0;
};

// A loaded model, the same record for the three games' models.
struct XModelV14 {
    std::string name;  // LOD 0's base name
    std::vector<ModelBone> bones;  // roots first; a parent precedes its children
    std::vector<ModelLod> lods;
    std::vector<ModelCollisionSurface> collision;
};

// The descriptor of a version 14 xmodel file. Errors: "unsupported xmodel
// version {}, expected 14", "xmodel descriptor has no LOD present", and the
// cursor's end-of-data and unterminated-string messages. Degenerate
// collision triangles are dropped and their total logged at debug level.
Result<XModelDescriptor> read_xmodel(std::span<const std::uint8_t> bytes);

// The bounds of a version 14 file of at least 26 bytes, else none.
std::optional<ModelBounds> read_xmodel_header_cod1(std::span<const std::uint8_t> bytes);

// The corners of one stored triangle (plane, then two edge planes, each
// normal and distance): the points of the plane where the edge planes read
// (0, 0), (0, 1) and (1, 0). None when the rows are degenerate (determinant
// below 1e-12 or not finite).
std::optional<CollisionTriangle> invert_matrix34(const std::array<float, 12>& rows);

// The bones of a version 14 xmodelparts file, composed into model space.
// `marker` is the last byte of LOD 0's name: '4' clears the stored
// translation of a few named bones. Errors: "unsupported xmodelparts version
// {}, expected 14", "xmodelparts with no bones", "bone '{}' references parent
// {} out of range" and the cursor's.
Result<PartsFile> read_xmodel_parts(std::span<const std::uint8_t> bytes, std::uint8_t marker);

struct VertexWeight {
    math::Vec3 offset{};  // position in the bone's frame
    std::uint16_t bone = 0;
    float weight = 1.0f;
};

struct VertexV14 {
    std::vector<VertexWeight> weights;  // never empty; the first weight first
    std::array<float, 2> uv{};
    math::Vec3 normal{};
};

struct SurfaceV14 {
    std::vector<VertexV14> vertices;
    std::vector<std::uint16_t> indices;  // three per kept strip triangle
};

// The surfaces of a version 14 xmodelsurfs file. Errors: "unsupported
// xmodelsurfs version {}, expected 14", "surface {} has a strip index past
// its {} vertices" and the cursor's.
Result<std::vector<SurfaceV14>> read_xmodel_surfs(std::span<const std::uint8_t> bytes);

// A vertex's (bone, weight) pairs heaviest first, stable, by the IEEE total
// order of the weights (so equal weights keep their order and NaN sorts by
// its sign and payload rather than poisoning the comparison).
struct BoneWeight {
    std::uint32_t bone = 0;
    float weight = 0.0f;
};
void sort_weights_heaviest_first(std::vector<BoneWeight>& pairs);

}  // namespace brov::world
