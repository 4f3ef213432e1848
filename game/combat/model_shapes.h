#pragma once
// Small services of the CoD1/UO game rules: the posed model shapes a
// frame's traces test (script models, then vehicles), the angles that lay an
// object flat on a surface while keeping its heading, and the mapping of
// United Offensive means-of-death numbers onto the 1.1/1.5 numbering.

#include <cstdint>
#include <vector>

#include "game/combat/bullet_trace.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::combat {

// The script models of the live entity list (a stale entry skipped) whose
// model has collision, each as a posed shape at the entity's origin and
// angles with its model's triangles; the content flag is set for a live
// entity with a solid kind whose contents carry 0x2000000.
std::vector<BulletModelShape> gather_entity_trace_shapes(host::GameHost& host, gsc::vm::ScriptCtx& ctx);

// The frame's model shapes: the script models, then the vehicles (with
// their drivers), under the tick-profile spans "models/script" and
// "models/vehicles".
std::vector<BulletModelShape> gather_model_trace_shapes(host::GameHost& host, gsc::vm::ScriptCtx& ctx);

// The angles of an object whose up axis is `normal` and whose forward axis
// follows the pitch and yaw of `angles` (the roll is not read): the forward
// axis crossed with the normal twice, in double per component rounded to
// single, read back with the roll; `add_roll` adds 90 degrees to the roll.
math::Vec3 rotate_by_yaw_pitch(const math::Vec3& angles, const math::Vec3& normal, bool add_roll);

// The 1.1/1.5 number of a United Offensive means of death; -1 for one those
// versions do not have (and for any number outside the table).
std::int32_t uo_mod_to_cod1_mod(std::int32_t index);

}  // namespace brov::game::combat
