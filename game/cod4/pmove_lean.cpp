/*
 * Steps `leanf` by one iteration's `msec` toward the held side or back to 0, then caps it by what
 * a box trace from the eye finds. The side is chosen first from buttons and player state; the step
 * is made in double and rounded once. The trace comes last and runs for a nonzero lean whatever
 * the buttons, so a wall can push back a lean that was already there.
 */
#include "game/cod4/pmove_lean.h"

#include <algorithm>
#include <cmath>

#include "base/internal_error.h"
#include "game/cod4/pmove.h"
#include "game/movement/lean.h"
#include "math/x87.h"

namespace brov::game::cod4 {

namespace {

// The lean path's own exact extended-precision arithmetic.
constexpr std::uint8_t LEAN_EXACT_PATH_COD4 = 1;
constexpr std::int32_t PMF_LEAN_BLOCKED_COD4 = 0x800;
constexpr std::int32_t EF_LINKED_COD4 = 0x300;

// -1 left, +1 right, 0 for both or for a player who may not lean now.
int lean_direction(const PmoveCod4& pm) {
    const PlayerStateCod4& ps = *pm.ps;
    const std::int32_t b = pm.cmd.buttons;
    const bool left = (b & BUTTON_LEAN_LEFT_COD4) != 0;
    const bool right = (b & BUTTON_LEAN_RIGHT_COD4) != 0;
    if (!left && !right) return 0;
    if ((ps.pm_flags & PMF_LEAN_BLOCKED_COD4) != 0 || ps.pm_type > 6 || (ps.eFlags & EF_LINKED_COD4) != 0) return 0;
    if (ps.pm_type != 1 && ps.groundEntityNum == world::ENTITY_NUM_NONE) return 0;
    return (right ? 1 : 0) - (left ? 1 : 0);
}

}  // namespace

void pmove_update_lean_cod4(PmoveCod4& pm, float msec) {
    if (pm.ps == nullptr) internal_error("a CoD4 move without a player state");
    PlayerStateCod4& ps = *pm.ps;
    const double limit = ps.viewHeightTarget == 11 ? 0.25 : 0.5;
    const double lean = ps.leanf;
    const double ms = msec;
    double v = lean;
    switch (lean_direction(pm)) {
        case -1:
            // 50 ms add 50 / 350 x 0.5, about 0.071. The clamp below also applies when no step was
            // made, so a lean of 0.5 drops to 0.25 at once in prone.
            if (lean > -limit) v = lean - ms / 350.0 * limit;
            v = std::max(v, -limit);
            break;
        case 1:
            if (lean < limit) v = lean + ms / 350.0 * limit;
            v = std::min(v, limit);
            break;
        default: {
            const double step = ms / 280.0 * limit;
            if (lean > 0.0) v = std::max(lean - step, 0.0);
            if (lean < 0.0) v = std::min(lean + step, 0.0);
            break;
        }
    }
    ps.leanf = static_cast<float>(v);
    if (ps.leanf == 0.0f) return;

    const float side = ps.leanf < 0.0f ? -1.0f : 1.0f;
    const math::Vec3 eye{ps.origin[0], ps.origin[1], ps.origin[2] + ps.viewHeightCurrent};
    const math::Vec3 leaned =
        movement::apply_lean_offset(eye, math::deg_to_rad_x87(ps.viewangles[1]), side, LEAN_EXACT_PATH_COD4);
    if (pm.trace == nullptr) internal_error("a CoD4 move without a trace");
    const MoveTraceCod4 t =
        pm.trace->trace(eye, leaned, {-8.0f, -8.0f, -8.0f}, {8.0f, 8.0f, 8.0f}, ps.clientNum, MASK_LEAN_COD4);
    // A fraction of 0.19 leaves 1 - sqrt(0.81) = 0.1, a start in solid leaves 0, and a free path
    // leaves 1, above both limits.
    const float room = 1.0f - std::sqrt(1.0f - t.fraction);
    if (std::fabs(ps.leanf) > room) ps.leanf = side * room;
}

}  // namespace brov::game::cod4
