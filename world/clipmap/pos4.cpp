/*
 * Picks the number policy for one triangle test: Mesh4Double when the three corners differ,
 * Mesh4Exact when two of them compare equal, and hands the unchanged arguments to the same kernel
 * template.
 */
#include "world/clipmap/pos4.h"

namespace brov::world {

bool pos4_degenerate(const math::Vec3& p0, const math::Vec3& p1, const math::Vec3& p2) {
    return p0 == p1 || p1 == p2 || p0 == p2;
}

bool pos4_test_triangle(const math::Vec3& centre, float radius, float half_height, const math::Vec3& p0,
                        const math::Vec3& p1, const math::Vec3& p2) {
    if (pos4_degenerate(p0, p1, p2)) {
        return pos4_kernel::test_triangle<Mesh4Exact>(centre, radius, half_height, p0, p1, p2);
    }
    return pos4_kernel::test_triangle<Mesh4Double>(centre, radius, half_height, p0, p1, p2);
}

}  // namespace brov::world
