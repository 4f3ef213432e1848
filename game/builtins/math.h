#pragma once
// The math builtins. Their results equal the retail games' bit for bit, so
// most of them pick their arithmetic by the profile's math mode: 0 CoD 1.1
// (x87 extended precision throughout), 1 CoD 1.5 and UO, 2 CoD2 (mixed
// single, double and extended precision), 3 CoD4 (single precision). The
// extended steps run on the software x87 and the double functions are
// `brov::math`'s, never the C library's. The four random builtins share the
// host's script random state and draw nothing when a check fails. None reads
// its receiver; extra arguments are ignored.

#include <cstdint>
#include <span>

#include "game/host_types/game_host_fwd.h"
#include "math/vec3.h"

namespace brov::game::builtins {

#define BROV_MATH_BUILTIN(name)                                                                               \
    gsc::VmResult<gsc::Value> builtin_##name(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, \
                                             std::span<const gsc::Value> args)
BROV_MATH_BUILTIN(distance);
BROV_MATH_BUILTIN(distancesquared);
BROV_MATH_BUILTIN(length);
BROV_MATH_BUILTIN(lengthsquared);
BROV_MATH_BUILTIN(closer);
BROV_MATH_BUILTIN(vectordot);
BROV_MATH_BUILTIN(vectornormalize);
BROV_MATH_BUILTIN(vectortoangles);
BROV_MATH_BUILTIN(anglestoforward);
BROV_MATH_BUILTIN(anglestoright);
BROV_MATH_BUILTIN(anglestoup);
BROV_MATH_BUILTIN(randomint);
BROV_MATH_BUILTIN(randomfloat);
BROV_MATH_BUILTIN(randomintrange);
BROV_MATH_BUILTIN(randomfloatrange);
BROV_MATH_BUILTIN(sin);
BROV_MATH_BUILTIN(cos);
BROV_MATH_BUILTIN(tan);
BROV_MATH_BUILTIN(asin);
BROV_MATH_BUILTIN(acos);
BROV_MATH_BUILTIN(atan);
#undef BROV_MATH_BUILTIN

// Advances the script random state and gives r = state >> 17 (0 to 32767).
std::uint32_t script_random_draw(std::uint32_t& state);

// The angles (pitch, yaw, 0) of a direction in the double-precision manner
// of every mode but CoD2's.
math::Vec3 vector_to_angles_double(const math::Vec3& v);
// CoD2's: the lengths in extended precision.
math::Vec3 vectortoangles_x87(const math::Vec3& v);

}  // namespace brov::game::builtins
