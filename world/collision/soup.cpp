/*
 * Filters a list of triangles and wraps each kept one in a partition and a model, then hands the
 * set to the general world builder, so that soup triangles are traced by the same code as other
 * static models.
 */
#include "world/collision/soup.h"

#include <cmath>

#include "world/collision/build.h"

namespace brov::world {

bool soup_keeps_triangle(const StaticTriangle& t) {
    const math::Vec3& v0 = t.vertices[0];
    math::Vec3 e1{};
    math::Vec3 e2{};
    for (int i = 0; i < 3; ++i) {
        e1[i] = t.vertices[1][i] - v0[i];
        e2[i] = t.vertices[2][i] - v0[i];
    }
    const float cx = e1[1] * e2[2] - e1[2] * e2[1];
    const float cy = e1[2] * e2[0] - e1[0] * e2[2];
    const float cz = e1[0] * e2[1] - e1[1] * e2[0];
    // This is the squared length of the edges' cross product. The bracketing fixes the rounding,
    // which decides triangles lying right at the limit.
    const float s = (cx * cx + cy * cy) + cz * cz;
    // Written as a negation because a NaN fails the comparison and so counts as kept.
    return !(s < 1e-6f);
}

CollisionWorld build_collision_world_from_triangles(const BspFileV59& map,
                                                    std::span<const StaticTriangle> triangles) {
    StaticCollisionSet set;
    for (const StaticTriangle& triangle : triangles) {
        if (!soup_keeps_triangle(triangle)) continue;
        // Taken before the push, this one index names the triangle, its partition and its model,
        // since the three lists grow together.
        const std::uint64_t t = set.static_triangles.size();
        set.static_triangles.push_back(triangle);
        StaticPartition partition;
        partition.first_triangle = t;
        partition.end_triangle = t + 1;
        // Infinite bounds keep the partition cull from rejecting the triangle.
        partition.mins = {-INFINITY, -INFINITY, -INFINITY};
        partition.maxs = {INFINITY, INFINITY, INFINITY};
        set.static_partitions.push_back(partition);
        StaticModelPlacement model;
        model.first_partition = t;
        model.end_partition = t + 1;
        model.axis = {math::Vec3{1, 0, 0}, math::Vec3{0, 1, 0}, math::Vec3{0, 0, 1}};
        set.static_models.push_back(model);
    }
    return build_collision_world(map, set);
}

}  // namespace brov::world
