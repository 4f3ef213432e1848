// A standing player's box (−15, −15, 0)..(15, 15, 70) walked into a low step
// whose top is a steep slope. The trace stands for the box by a capsule: a
// sphere of radius 15 swept along a vertical segment of half height 20
// around the box centre. Its rounded bottom reaches the slope above the
// step's edge before its front reaches the step's vertical face, so the hit
// is on the slope, later than a box's front face would meet the face. With
// a step higher than the lower sphere's centre the cylinder meets the face
// flat and the face decides.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "tools/fixtures/clipmap_fixture.h"
#include "world/clipmap/trace.h"
#include "world/collision/scene_testing.h"

namespace brov::world {
namespace {

using math::Vec3;

constexpr float RADIUS = 15;
constexpr float HALF_HEIGHT = 20;
constexpr float SLOPE_NZ = 0.25f;

// The slope's outward normal: up and back toward −x, rising toward +x.
Vec3 slope_normal() { return {-std::sqrt(1.0f - SLOPE_NZ * SLOPE_NZ), 0, SLOPE_NZ}; }

// The brush x 0..100, y −50..50, z 0..64, cut by the slope through the top of
// its −x face at `step`; `mesh` makes the map trace with the CoD4 arithmetic.
SharedClipMap step_with_slope(float step, bool mesh) {
    tools::ClipMapBuilder b;
    const std::uint16_t m = b.material(0, 1);
    b.brush({0, -50, 0}, {100, 50, 64}, 1, m, {tools::ClipSideSpec{slope_normal(), step * SLOPE_NZ, m}});
    if (mesh) b.cod4_mesh(ClipMesh{});
    return b.finish_grid(2, 1, {-200, -200, -50}, {200, 200, 200});
}

TEST(BrushCapsuleSweep, ALowStepIsHitOnItsSlopeAndAHighOneOnItsFace) {
    struct Case {
        float step;
        bool mesh;
        bool on_slope;
        std::uint32_t fraction_bits;
    };
    // The face: (1 − 0.125) / 10. The slope: the centre path's distances to
    // the slope's plane moved out by 15 + 20 · 0.25 are 2.2731838 and
    // −7.409275, so (2.2731838 − 0.125) / 9.682459.
    const Case cases[] = {
        {8, false, true, 0x3e63302du},
        {8, true, true, 0x3e63302du},
        {40, false, false, 0x3db33333u},
        {40, true, false, 0x3db33333u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "step " << c.step << (c.mesh ? " mode 1" : " mode 0"));
        const SharedClipMap map = step_with_slope(c.step, c.mesh);
        const Vec3 start{-16, 0, 0.125f};
        const Vec3 end{-6, 0, 0.125f};
        const ClipTraceResult r = clipmap_trace_box(map, start, end, PLAYER_MINS, PLAYER_MAXS, 1);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(r.fraction), c.fraction_bits);
        EXPECT_EQ(r.startsolid, 0);
        EXPECT_EQ(r.hit_kind, 1);
        EXPECT_EQ(r.normal, c.on_slope ? slope_normal() : (Vec3{-1, 0, 0}));

        // Where the trace stops, the capsule keeps 0.125 off what it hit and
        // clear of everything else, measured on the shape itself.
        const Vec3 n = slope_normal();
        const double x = start[0] + static_cast<double>(r.fraction) * (end[0] - start[0]);
        const double centre_z = 35.125;
        const double slope_gap =
            (n[0] * x + n[2] * centre_z) - HALF_HEIGHT * std::fabs(n[2]) - RADIUS - c.step * SLOPE_NZ;
        const double nearest_z = std::clamp<double>(c.step, centre_z - HALF_HEIGHT, centre_z + HALF_HEIGHT);
        const double edge_gap = std::hypot(x, c.step - nearest_z) - RADIUS;
        if (c.on_slope) {
            EXPECT_NEAR(slope_gap, 0.125, 1e-5);
            // The step's edge is still half a unit away, though a box's
            // front face would have crossed x = 0 already.
            EXPECT_GT(edge_gap, 0.5);
            EXPECT_GT(x + 15, 1.0);
        } else {
            EXPECT_NEAR(edge_gap, 0.125, 1e-5);
            EXPECT_LT(slope_gap, 0.0);  // the start already lies under the slope's plane
        }
    }
}

TEST(BrushCapsuleSweep, TheLowStepsFaceAloneIsMetWhereABoxWouldMeetIt) {
    // Without the slope the −x face is a box face, which the capsule meets
    // with its full half width at every height: the slope, not the face,
    // decides the later hit above.
    tools::ClipMapBuilder b;
    b.box_brush({0, -50, 0}, {100, 50, 8}, 1, b.material(0, 1));
    const SharedClipMap map = b.finish_grid(2, 1, {-200, -200, -50}, {200, 200, 200});
    const ClipTraceResult r = clipmap_trace_box(map, {-16, 0, 0.125f}, {-6, 0, 0.125f}, PLAYER_MINS, PLAYER_MAXS, 1);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(r.fraction), 0x3db33333u);
    EXPECT_EQ(r.normal, (Vec3{-1, 0, 0}));
}

}  // namespace
}  // namespace brov::world
