#pragma once
// The CoD2 launch of a weapon a player drops: from the middle of the
// player's box, a little forward along the yaw and upward with a random
// share (`g_dropForwardSpeed`, `g_dropUpSpeedBase`, `g_dropUpSpeedRand`,
// defaults 10, 10 and 5), handed to the dropped-weapon spawn. Main thread
// only.

#include <cstdint>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::cod2 {

// The launch's velocity for `yaw` with the random share `c` in [-1, 1).
math::Vec3 cod2_dropped_item_velocity(host::GameHost& host, float yaw, double c);

// Drops weapon `weapon` from entity `dropper` facing `yaw`: "dropitem: not
// on this game's host" on another game's host (nothing drawn), "no such
// player" (after the draw) when the entity is not live.
gsc::VmResult<entity::EntityHandle> cod2_launch_dropped_item(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                             std::uint32_t dropper, std::uint32_t weapon, float yaw);

}  // namespace brov::game::cod2
