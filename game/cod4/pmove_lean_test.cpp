// The lean of the CoD4 move: its speeds and limits, and the eye trace that
// holds it back.
#include "game/cod4/pmove_lean.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/cod4/pmove.h"
#include "game/cod4/pmove_room_testing.h"
#include "game/cod4/pmove_testing.h"
#include "game/movement/lean.h"
#include "math/x87.h"
#include "tools/fixtures/clipmap_fixture.h"

namespace brov::game::cod4 {
namespace {

using math::Vec3;
using testing::MoveRigCod4;

// A standing player on the ground, nothing in the way.
struct LeanRig {
    LeanRig() {
        rig.ps.groundEntityNum = world::ENTITY_NUM_WORLD;
        rig.ps.viewHeightTarget = 60;
        rig.ps.viewHeightCurrent = 60.0f;
    }
    // The rig keeps `leanf` between calls, so repeated calls add up like successive iterations of
    // a move.
    float lean(std::int32_t buttons, float msec = 50.0f) {
        rig.pm.cmd.buttons = buttons;
        pmove_update_lean_cod4(rig.pm, msec);
        return rig.ps.leanf;
    }
    MoveRigCod4 rig;
};

// A 50 ms step out is 50 / 350 x 0.5, about 0.071: six give 0.429 and the seventh is clamped to
// 0.5. A step back is 50 / 280 x 0.5, about 0.089: five leave 0.054 and the sixth stops at 0
// instead of crossing to the other side.
TEST(PmoveUpdateLeanCod4, ReachesTheLimitInSevenAndReturnsInSix) {
    LeanRig r;
    for (int i = 1; i <= 6; ++i) EXPECT_LT(r.lean(BUTTON_LEAN_RIGHT_COD4), 0.5f) << i;
    EXPECT_EQ(r.lean(BUTTON_LEAN_RIGHT_COD4), 0.5f);
    EXPECT_EQ(r.lean(BUTTON_LEAN_RIGHT_COD4), 0.5f);
    for (int i = 1; i <= 5; ++i) EXPECT_GT(r.lean(0), 0.0f) << i;
    EXPECT_EQ(r.lean(0), 0.0f);
    EXPECT_EQ(static_cast<float>(0.0 - 50.0 / 350.0 * 0.5), r.lean(BUTTON_LEAN_LEFT_COD4));
    // The mask and box of the eye trace, from the eye at the view height.
    const auto& req = r.rig.host.requests.back();
    EXPECT_EQ(req.mask, MASK_LEAN_COD4);
    EXPECT_EQ(req.mins, (Vec3{-8.0f, -8.0f, -8.0f}));
    EXPECT_EQ(req.start, (Vec3{0.0f, 0.0f, 60.0f}));
}

TEST(PmoveUpdateLeanCod4, LimitsButtonsAndWhoMayLean) {
    {
        SCOPED_TRACE("leaned 0.5 right, then prone: 0.25 with the button");
        LeanRig r;
        r.rig.ps.leanf = 0.5f;
        r.rig.ps.viewHeightTarget = 11;
        // The lean is already past the prone limit, so no step is made and the clamp alone brings
        // it down within one call.
        EXPECT_EQ(r.lean(BUTTON_LEAN_RIGHT_COD4), 0.25f);
    }
    {
        SCOPED_TRACE("without it, back by msec / 280 of the prone limit");
        LeanRig r;
        r.rig.ps.leanf = 0.5f;
        r.rig.ps.viewHeightTarget = 11;
        // The way back has no clamp to the limit: 0.5 goes to about 0.455, still above the prone
        // limit of 0.25.
        EXPECT_EQ(r.lean(0), static_cast<float>(0.5 - 50.0 / 280.0 * 0.25));
    }
    {
        SCOPED_TRACE("both buttons return at the return speed");
        LeanRig r;
        r.rig.ps.leanf = -0.5f;
        EXPECT_EQ(r.lean(BUTTON_LEAN_LEFT_COD4 | BUTTON_LEAN_RIGHT_COD4), static_cast<float>(-0.5 + 50.0 / 280.0 * 0.5));
    }
    {
        SCOPED_TRACE("in the air only pm_type 1 leans");
        LeanRig r;
        r.rig.ps.groundEntityNum = world::ENTITY_NUM_NONE;
        EXPECT_EQ(r.lean(BUTTON_LEAN_RIGHT_COD4), 0.0f);
        // A player who leaves the ground while leaning is treated as if no button were held, so
        // the lean runs back instead of freezing.
        r.rig.ps.leanf = 0.3f;
        EXPECT_EQ(r.lean(BUTTON_LEAN_RIGHT_COD4), static_cast<float>(static_cast<double>(0.3f) - 50.0 / 280.0 * 0.5));
        r.rig.ps.leanf = 0.0f;
        r.rig.ps.pm_type = 1;
        EXPECT_GT(r.lean(BUTTON_LEAN_RIGHT_COD4), 0.0f);
    }
    {
        SCOPED_TRACE("a frozen or linked player does not lean");
        LeanRig r;
        r.rig.ps.pm_flags = 0x800;
        EXPECT_EQ(r.lean(BUTTON_LEAN_RIGHT_COD4), 0.0f);
        r.rig.ps.pm_flags = 0;
        // One bit of the 0x300 mask is enough to stop the lean.
        r.rig.ps.eFlags = 0x100;
        EXPECT_EQ(r.lean(BUTTON_LEAN_RIGHT_COD4), 0.0f);
    }
}

TEST(PmoveUpdateLeanCod4, TheEyeTraceLimitsTheLeanWhateverTheButton) {
    {
        SCOPED_TRACE("a scripted fraction of 0.19: at most 1 - sqrt(0.81)");
        LeanRig r;
        r.rig.host.script = [](const movement::testing::TraceRequest&) {
            MoveTraceCod4 t;
            t.fraction = 0.19f;
            return t;
        };
        const float room = 1.0f - std::sqrt(1.0f - 0.19f);
        // The first step reaches about -0.071, inside the room of 0.1, so only the second, which
        // would reach -0.143, is held back.
        EXPECT_LT(r.lean(BUTTON_LEAN_LEFT_COD4), -0.0f);
        EXPECT_EQ(r.lean(BUTTON_LEAN_LEFT_COD4), -room);
        // With no button the step back gives about 0.41, and the trace then cuts that to 0.1 in
        // the same call.
        r.rig.ps.leanf = 0.5f;
        EXPECT_EQ(r.lean(0), room);
    }
    // A wall on the right 4 units from the eye (its box starts inside it,
    // so the lean goes to 0) and 4 units beyond the eye's box.
    for (const float gap : {4.0f, 12.0f}) {
        SCOPED_TRACE(gap);
        tools::ClipMapBuilder b;
        const std::uint16_t m = b.material(0, 1);
        b.box_brush({-400, -400, -32}, {400, 400, 0}, 1, m);
        b.box_brush({-400, -100, 0}, {400, -gap, 200}, 1, m);
        b.cod4_mesh(world::ClipMesh{});
        testing::RoomMoveCod4 r(b.finish_grid(2, 2, {-500, -500, -200}, {500, 500, 500}));
        r.ps.groundEntityNum = world::ENTITY_NUM_WORLD;
        r.ps.leanf = 0.5f;
        r.pm.cmd.buttons = BUTTON_LEAN_RIGHT_COD4;
        const Vec3 eye{0.0f, 0.0f, 60.0f};
        // At yaw 0 the right side is -y, where the wall stands. This repeats the offset the move
        // computes, so the trace below gives the fraction that the move will see.
        const Vec3 leaned = movement::apply_lean_offset(eye, math::deg_to_rad_x87(0.0f), 1.0f, 1);
        ASSERT_LT(leaned[1], -4.0f) << "the full lean reaches past the wall";
        const float f = r.trace.trace(eye, leaned, {-8, -8, -8}, {8, 8, 8}, 0, MASK_LEAN_COD4).fraction;
        ASSERT_LT(f, 1.0f);
        // The eye's box reaches 8 units out, so with a gap of 12 it travels 4 units before it
        // touches and the fraction must be above 0.
        if (gap > 8.0f) {
            ASSERT_GT(f, 0.0f);
        }
        // The lean starts at its limit with the button held, so the step changes nothing and the
        // result comes from the trace alone.
        pmove_update_lean_cod4(r.pm, 50.0f);
        EXPECT_EQ(r.ps.leanf, 1.0f - std::sqrt(1.0f - f));
        EXPECT_LT(r.ps.leanf, 0.5f);
    }
}

}  // namespace
}  // namespace brov::game::cod4
