/*
 * Poses CoD2 vertices into model space and packs their bone weights into the shared vertex form.
 * For each vertex the weight pairs are built, range-checked and sorted, and then one rotation
 * matrix from its first bone turns the position and the three direction vectors. The same matrix
 * code serves callers that need a single vector rotated.
 */
#include "cod2/model_surface.h"

#include <algorithm>

#include "base/internal_error.h"

namespace brov::cod2 {

namespace {

using Matrix = std::array<std::array<float, 3>, 3>;

// With a factor of 2 / |q|² an unnormalised quaternion still gives a pure rotation. For example,
// (0, 0, 1, 1) with factor 1 turns (1, 0, 0) into (0, 1, 0).
Matrix rotation_matrix(const Cod2RestPose& pose) {
    const float x = pose.rotation[0], y = pose.rotation[1], z = pose.rotation[2], w = pose.rotation[3];
    const float s = pose.scale;
    return {{{1.0f - (y * y + z * z) * s, s * (y * x - w * z), (z * x + y * w) * s},
             {s * (y * x + w * z), 1.0f - (z * z + x * x) * s, (z * y - w * x) * s},
             {s * (z * x - y * w), s * (z * y + w * x), 1.0f - (x * x + y * y) * s}}};
}

math::Vec3 rotate(const Matrix& r, const math::Vec3& e) {
    math::Vec3 out{};
    for (int i = 0; i < 3; ++i) out[i] = (r[i][0] * e[0] + r[i][1] * e[1]) + r[i][2] * e[2];
    return out;
}

}  // namespace

math::Vec3 rotate_by_pose_cod2(const Cod2RestPose& pose, const math::Vec3& v) { return rotate(rotation_matrix(pose), v); }

std::vector<world::BoneWeight> weight_pairs_cod2(const Cod2Vertex& vertex) {
    std::vector<world::BoneWeight> pairs;
    pairs.reserve(vertex.extra.size() + 1);
    // The two kinds of weight have different scales: a byte of 128 and a fraction of 32768 both
    // mean 0.5.
    const float first = vertex.extra.empty() ? 1.0f : static_cast<float>(vertex.weight_byte) / 256.0f;
    pairs.push_back({vertex.bone, first});
    for (const Cod2ExtraWeight& e : vertex.extra) pairs.push_back({e.bone, static_cast<float>(e.fraction) / 65536.0f});
    return pairs;
}

Result<world::ModelSurface> convert_surface_cod2(const Cod2Surface& surface, std::span<const Cod2RestPose> rest_pose,
                                                 std::size_t bone_count, std::uint64_t surface_number) {
    if (rest_pose.size() < bone_count) internal_error("CoD2 rest pose shorter than its bone count");
    world::ModelSurface out;
    out.index = surface_number;
    out.vertices.reserve(surface.vertices.size());
    for (const Cod2Vertex& vertex : surface.vertices) {
        std::vector<world::BoneWeight> pairs = weight_pairs_cod2(vertex);
        // Covers every pair, including those beyond the four kept, and has to precede the
        // `rest_pose` lookup below.
        for (const world::BoneWeight& p : pairs)
            if (p.bone >= bone_count) return make_error("bone {} past {} bones", p.bone, bone_count);
        // Sorting first means the cut to four drops the lightest weights. The rest are not
        // rescaled, so their sum can fall below 1.
        if (pairs.size() > 1) world::sort_weights_heaviest_first(pairs);
        world::SkinnedVertex v;
        for (std::size_t k = 0; k < std::min<std::size_t>(4, pairs.size()); ++k) {
            // One byte per bone, heaviest in the lowest: bones 5 and 18 pack to 0x1205.
            v.bones |= (pairs[k].bone & 0xFFu) << (8 * k);
            v.weights[k] = pairs[k].weight;
        }
        // Taken from the vertex and not from pairs[0], which may be another bone after the sort.
        const Cod2RestPose& pose = rest_pose[vertex.bone];
        const Matrix r = rotation_matrix(pose);
        const math::Vec3 p = rotate(r, vertex.position);
        for (int i = 0; i < 3; ++i) v.position[i] = pose.translation[i] + p[i];
        // Directions are rotated without the translation, which applies to positions only.
        v.normal = rotate(r, vertex.normal);
        v.uv = vertex.uv;
        v.color = vertex.color;
        // The stored order is reversed here: the second direction is the tangent and the first the
        // binormal.
        v.tangent = rotate(r, vertex.second_direction);
        v.binormal = rotate(r, vertex.first_direction);
        out.vertices.push_back(v);
    }
    out.indices.reserve(surface.triangles.size() * 3);
    for (const auto& t : surface.triangles) out.indices.insert(out.indices.end(), t.begin(), t.end());
    return out;
}

}  // namespace brov::cod2
