#pragma once
// CoD2 model surfaces into the shared model record: the CoD2 model loader
// hands each surface of a LOD with the model's rest pose to
// `convert_surface_cod2` and gets the same `ModelSurface` of skinned
// vertices that a CoD1 model has, so every user of `XModelV14` treats the
// games' models alike. Unlike CoD1's, CoD2 vertices bring their colour and
// two direction vectors, and their weights are fixed-point fractions that
// stay as stored (no normalising).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "world/xmodel.h"

namespace brov::cod2 {

struct Cod2ExtraWeight {
    std::uint16_t bone = 0;
    std::uint16_t fraction = 0;  // of 65536
};

struct Cod2Vertex {
    std::uint16_t bone = 0;         // the first weight's bone
    std::uint8_t weight_byte = 0;   // the first weight, of 256; used only with extra weights
    std::vector<Cod2ExtraWeight> extra;
    std::array<float, 2> uv{};
    math::Vec3 normal{};
    std::uint32_t color = 0;
    math::Vec3 first_direction{};
    math::Vec3 second_direction{};
    math::Vec3 position{};  // in the first weight's bone's frame
};

struct Cod2Surface {
    std::vector<std::array<std::uint16_t, 3>> triangles;
    std::vector<Cod2Vertex> vertices;
};

// One bone's rest pose; `scale` stands in for 2 / |rotation|² in the
// rotation matrix.
struct Cod2RestPose {
    math::Quat rotation = math::IDENTITY_QUAT;
    math::Vec3 translation{};
    float scale = 2.0f;
};

// v turned by the pose's rotation (with its factor in place of 2 / |q|²),
// each component summed in the order the clients use.
math::Vec3 rotate_by_pose_cod2(const Cod2RestPose& pose, const math::Vec3& v);

// The vertex's (bone, weight) pairs: the first weight (1.0 without extra
// weights), then the extra weights in stored order.
std::vector<world::BoneWeight> weight_pairs_cod2(const Cod2Vertex& vertex);

// The surface in model space, posed by the rest pose of each vertex's first
// weight's bone; `bone_count` bounds every bone number and `rest_pose` holds
// at least that many records (fewer is an internal error). Error: "bone {}
// past {} bones" for the first bone at or past the count.
Result<world::ModelSurface> convert_surface_cod2(const Cod2Surface& surface, std::span<const Cod2RestPose> rest_pose,
                                                 std::size_t bone_count, std::uint64_t surface_number);

}  // namespace brov::cod2
