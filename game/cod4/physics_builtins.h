#pragma once
// The CoD4 builtins of physics objects: `physicslaunch` makes a script
// entity a physics object once (the snapshots then give it a physics
// trajectory from the host state's physics map), and the explosion and
// jitter builtins send one-off physics pushes to the clients as temp events
// whose angles carry the event's three float parameters. A failing call
// queues nothing. Main thread only.

#include <cstdint>
#include <span>

#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::cod4 {

inline constexpr std::int32_t PHYSICS_EXPLOSION_SPHERE_EVENT_COD4 = 57;
inline constexpr std::int32_t PHYSICS_EXPLOSION_CYLINDER_EVENT_COD4 = 58;
inline constexpr std::int32_t PHYSICS_JITTER_EVENT_COD4 = 60;

// Contact point and force (both zero unless exactly two vectors are given)
// on a "script_brushmodel", "script_model", "script_origin" or "light"
// entity, which then is not solid and takes no damage. A second launch of
// the same entity fails; a failure to make it not solid keeps the launch.
gsc::VmResult<gsc::Value> builtin_physicslaunch_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     gsc::Receiver self, std::span<const gsc::Value> args);

// origin, outer radius (sent as a whole number), inner radius, magnitude;
// the inner radius must lie within 0 and the outer one.
gsc::VmResult<gsc::Value> physics_explosion_builtin(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                    std::span<const gsc::Value> args, std::int32_t event);
gsc::VmResult<gsc::Value> builtin_physicsexplosionsphere_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                              gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_physicsexplosioncylinder_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                gsc::Receiver self,
                                                                std::span<const gsc::Value> args);
// origin, outer radius, inner radius, minimum and maximum displacement.
gsc::VmResult<gsc::Value> builtin_physicsjitter_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     gsc::Receiver self, std::span<const gsc::Value> args);

}  // namespace brov::game::cod4
