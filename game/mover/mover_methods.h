#pragma once
// The script mover methods (`moveto` … `rotatevelocity`) and the pieces the
// door and brush code shares with them: a checked receiver and times, the
// start of a three-phase motion, and the write of a mover's pose. A method
// checks everything before it touches the mover record, so a failed call
// leaves the record as it was; the frame step (`mover_step.h`) then carries
// the entity along and raises "movedone" / "rotatedone". Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/mover/mover_motion.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::mover {

// The phase step's notify references: the event each names.
inline constexpr std::uint64_t NOTIFY_MOVEDONE = 1;
inline constexpr std::uint64_t NOTIFY_ROTATEDONE = 2;
// "movedone", "rotatedone", or "" for any other reference.
std::string_view notify_text(std::uint64_t reference);

// Seconds to milliseconds: widened, times 1000, truncated and saturated;
// NaN gives 0.
std::int32_t mover_seconds_to_ms(float seconds);

struct MoverTimes {
    float total = 0.0f;
    float accel = 0.0f;
    float decel = 0.0f;
};

// The record of the entity, created with its defaults when it has none.
MoverRecord& get_or_insert(MoverMap& movers, entity::EntityHandle entity);

// The receiver as a live entity whose classname is "script_brushmodel",
// "script_model" or "script_origin"; else the script error.
gsc::VmResult<entity::EntityHandle> mover_receiver(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self);

// The total, accel and decel times of `args[1..3]`, checked; `usage` when
// the time is missing or no number.
gsc::VmResult<MoverTimes> read_mover_times(std::span<const gsc::Value> args, std::string_view usage);

// Starts `motion` from `start` (or from where its running trajectory is at
// `now`) towards `target`; the value at `now`.
math::Vec3 start_mover_motion(MoverMotion& motion, std::int32_t now, const math::Vec3& start,
                              const math::Vec3& target, const MoverTimes& times);

// Starts a constant-velocity rotation of the record's rotate motion; the
// angles at `now`.
math::Vec3 start_mover_rotate_velocity(MoverRecord& record, std::int32_t now, const math::Vec3& current,
                                       const math::Vec3& velocity, const MoverTimes& times);

// Relinks the entity and, when its record keeps a linked pose, replaces it
// with the `origin` and `angles` fields as they now stand.
void relink_mover(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity);

// Writes `origin` (when given), then the snapped `angles`, then
// `relink_mover`.
void write_mover_pose(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                      const std::optional<math::Vec3>& origin, const math::Vec3& angles);

// A field's vector, or the zero vector.
math::Vec3 mover_vector_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                              std::string_view field);
void write_mover_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                       std::string_view field, const gsc::Value& value);

#define BROV_MOVER_METHOD(name)                                                                        \
    gsc::VmResult<gsc::Value> builtin_##name(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, \
                                             std::span<const gsc::Value> args)
BROV_MOVER_METHOD(moveto);
BROV_MOVER_METHOD(movex);
BROV_MOVER_METHOD(movey);
BROV_MOVER_METHOD(movez);
BROV_MOVER_METHOD(movegravity);
BROV_MOVER_METHOD(rotateto);
BROV_MOVER_METHOD(rotatepitch);
BROV_MOVER_METHOD(rotateyaw);
BROV_MOVER_METHOD(rotateroll);
BROV_MOVER_METHOD(rotatevelocity);
#undef BROV_MOVER_METHOD

}  // namespace brov::game::mover
