#pragma once
// The view step of every CoD4 move (`pmove_view_angles_step_cod4`, declared
// in pmove.h): the command's angles become the player's `viewangles` as the
// retail client predicts them. The pitch is limited, a player on a turret
// or in a vehicle is held inside the clamp arcs, a mantling player inside
// the mantle yaw cap, a player on a ladder inside the ladder cap, and a
// prone player's yaw is tied to a prone direction that must keep a valid
// prone position. Every clamp moves `delta_angles` by what it took off, so
// the same command gives the same view again. The command's angles go
// through the software extended float as the client's x87 does.

#include <cstdint>
#include <functional>

#include "game/cod4/player_state.h"
#include "math/x87.h"

namespace brov::game::cod4 {

// Set in `pm_flags` when the prone settling changed the prone direction.
inline constexpr std::int32_t PMF_PRONE_SETTLED_COD4 = 0x1000;

// The signed angle of x degrees in [-180, 180): (q - floor(q + 0.5)) * 360
// with q = x times the single 1/360, the product by 360 in double.
double angle_180_cod4(double x);
// The angle in [0, 360) the same way, 360 taken off once more when it is
// not below 360.
double angle_360_cod4(double x);

// View angle `axis` of the command angle `command` (65536 to a turn) with
// the delta angle, extended: t = N180(X(a) + X(delta)), a in double.
math::Ext80 command_view_angle_x87(std::uint16_t command, float delta);

// The prone position test at the player's origin with that yaw and feet
// distance; `strict` is the test that also keeps the body's pitches.
using ProneFitsCod4 = std::function<bool(float yaw, float feet, bool strict)>;

// The prone direction and the yaw of a prone player after the view turned:
// the direction follows a view that turned past the cap less 5 at 55
// degrees a second while the position fits, the view is turned back a
// degree at a time where it does not, and the view stays within `cap` of
// the direction. `start_yaw` is the yaw this step began with; `follow` the
// move's flag that makes any difference drag the direction.
void settle_prone_yaw_cod4(PlayerStateCod4& ps, std::int32_t msec, float cap, float start_yaw, bool follow,
                           const ProneFitsCod4& fits);

}  // namespace brov::game::cod4
