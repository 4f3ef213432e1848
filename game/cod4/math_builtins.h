#pragma once
// The CoD4 number and vector builtins and the two physics traces. Unlike the
// older games' `abs`, `min`, `max`, `floor` and `ceil`, CoD4's always return
// a Float, so a script comparing the result with an Int compares with a
// Float. The physics traces stop a point or a player box in the level's
// collision world and give the end unchanged on a level without one. All are
// functions (the receiver is ignored); every check comes before anything is
// read from the host. Main thread only.

#include <span>

#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// start + fraction × (end − start) per component, in double precision from
// the single inputs and rounded once, so a fraction of 1 gives `end` exactly.
math::Vec3 trace_point_at_cod4(const math::Vec3& start, const math::Vec3& end, float fraction);

// The angles (pitch, yaw, roll) in degrees of rotation `b` applied within the
// frame of rotation `a`; pitch and yaw are raised by 360 when negative, roll
// is not.
math::Vec3 combine_angles_cod4(const math::Vec3& a, const math::Vec3& b);

gsc::VmResult<gsc::Value> builtin_abs_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_min_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_max_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_floor_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                             std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_ceil_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                            std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_isstring_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                std::span<const gsc::Value> args);
// The fire time in seconds of the weapon the name finds (case ignored) in
// the weapon table, through its definition; 0.0 for a name no weapon bears
// or a weapon without a definition.
gsc::VmResult<gsc::Value> builtin_weaponfiretime_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_sqrt_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                            std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_combineangles_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     gsc::Receiver self, std::span<const gsc::Value> args);
// The point of segment a–b nearest to p; a zero-length segment fails with
// Custom "Line segment must not have zero length".
gsc::VmResult<gsc::Value> builtin_pointonsegmentnearesttopoint_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                    gsc::Receiver self,
                                                                    std::span<const gsc::Value> args);
// The distance of a and b in the horizontal plane.
gsc::VmResult<gsc::Value> builtin_distance2d_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                  std::span<const gsc::Value> args);
// a + fraction × (b − a) per component; a fraction outside 0..1 reaches
// past the ends.
gsc::VmResult<gsc::Value> builtin_vectorlerp_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                  std::span<const gsc::Value> args);
// The vector from the nearest point of the (endless) line through a and b
// to p; a line of a and b at one point fails with Custom "Line segment must
// not have zero length".
gsc::VmResult<gsc::Value> builtin_vectorfromlinetopoint_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                             gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_physicstrace_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                    gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_playerphysicstrace_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          gsc::Receiver self, std::span<const gsc::Value> args);

}  // namespace brov::game::cod4
