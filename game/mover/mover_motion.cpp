/*
 * Carries a motion through acceleration, glide and deceleration by rewriting its single trajectory
 * whenever a phase runs out, and answers where a mover is at a given time. A set `pending` marks a
 * motion as running; the step that ends it clears the mark and hands the reference back with its
 * token, so the caller can raise the event. The position and the angles of a record are separate
 * motions and may be in different phases. Field writes from outside reach a motion only while it
 * rests.
 */
#include "game/mover/mover_motion.h"

#include "net/codec.h"

#include <cmath>
#include <limits>

namespace brov::game::mover {

namespace {

using net::TrajectoryType;

// Seconds to whole milliseconds, truncated and saturated; NaN gives 0.
std::int32_t seconds_to_ms(float seconds) { return net::trunc_f64_to_i32(static_cast<double>(seconds) * 1000.0); }

// Glides from `a` to `b`. The delta is in units per second: 100 units in 2000 ms give v = 0.5 and
// a delta of 50. The phase counts from `now`, not from when the last one was due, so a late frame
// delays the rest of the motion.
void start_glide(MoverMotion& m, std::int32_t now) {
    net::Trajectory& tr = m.trajectory;
    tr.trType = TrajectoryType::LinearStop;
    tr.trTime = now;
    tr.trDuration = seconds_to_ms(m.glide_time);
    double v = 1000.0 / static_cast<double>(tr.trDuration);
    // In single precision each intermediate is rounded to float; otherwise only the final delta
    // is. The two can differ in the last bits, so keep the casts where they are.
    if (m.single_precision) v = static_cast<float>(v);
    tr.trBase = as_trajectory_vector(m.a);
    for (int i = 0; i < 3; ++i) {
        double diff = static_cast<double>(m.b[i]) - static_cast<double>(m.a[i]);
        if (m.single_precision) diff = static_cast<float>(diff);
        tr.trDelta[i] = static_cast<float>(diff * v);
    }
}

// Slows down from `b` towards `c`, starting at `speed`. With c - b = (3, 0, 4) the length is 5 and
// the direction (0.6, 0, 0.8), so a speed of 10 gives a delta of (6, 0, 8). `normalize` is used in
// single precision only.
void start_deceleration(MoverMotion& m, std::int32_t now, NormalizeFn normalize) {
    math::Vec3 dir = math::sub(m.c, m.b);
    if (m.single_precision) {
        dir = normalize(dir);
    } else {
        const double sum = static_cast<double>(dir[0]) * dir[0] + static_cast<double>(dir[1]) * dir[1] +
                           static_cast<double>(dir[2]) * dir[2];
        const auto length = static_cast<float>(std::sqrt(sum));
        // When `b` equals `c` the direction stays zero; dividing by the length would turn it into
        // NaN.
        if (length != 0.0f) {
            const double inverse = 1.0 / static_cast<double>(length);
            for (float& c : dir) c = static_cast<float>(static_cast<double>(c) * inverse);
        }
    }
    net::Trajectory& tr = m.trajectory;
    tr.trType = TrajectoryType::Decelerate;
    tr.trTime = now;
    tr.trDuration = seconds_to_ms(m.decelerate_time);
    tr.trBase = as_trajectory_vector(m.b);
    for (int i = 0; i < 3; ++i) tr.trDelta[i] = dir[i] * m.speed;
}

math::Vec3 evaluate(const MoverMotion& m, std::int32_t now) {
    return m.single_precision ? net::evaluate_trajectory_f32(m.trajectory, now)
                              : net::evaluate_trajectory_f64(m.trajectory, now);
}

}  // namespace

// Advances at most one phase per call. Empty means that nothing ended the motion: it rests, its
// phase still runs, or the next phase has just begun.
std::optional<std::pair<std::uint64_t, std::uint64_t>> step_mover_motion(MoverMotion& motion, std::int32_t now,
                                                                         NormalizeFn normalize) {
    net::Trajectory& tr = motion.trajectory;
    if (!motion.pending || tr.trType == TrajectoryType::Stationary) return std::nullopt;
    // Widened so a phase that ends past the clock's range still ends.
    if (static_cast<std::int64_t>(tr.trTime) + tr.trDuration > now) return std::nullopt;
    const bool accelerating = tr.trType == TrajectoryType::Accelerate;
    const bool linear = tr.trType == TrajectoryType::LinearStop;
    // The order matters: glide is tried before deceleration, and a phase with no time is skipped.
    // A motion with neither left falls through to its end.
    if (accelerating && motion.glide_time > 0.0f) {
        start_glide(motion, now);
        return std::nullopt;
    }
    if ((linear || accelerating) && motion.decelerate_time > 0.0f) {
        start_deceleration(motion, now, normalize);
        return std::nullopt;
    }
    // A gravity motion has no preset end and stops wherever it is at `now`, which must be
    // evaluated before the type is overwritten. Others land exactly on `c`, without rounding drift
    // or overshoot from a late frame.
    const math::Vec3 end = tr.trType == TrajectoryType::Gravity ? evaluate(motion, now) : motion.c;
    tr.trType = TrajectoryType::Stationary;
    tr.trTime = now;
    tr.trBase = as_trajectory_vector(end);
    const std::uint64_t pending = *motion.pending;
    motion.pending.reset();
    return std::pair{pending, motion.completion_token};
}

// Steps copies, so the map is unchanged and the dropped completion is still there for the real
// step to report.
std::optional<std::pair<net::Trajectory, net::Trajectory>> mover_trajectories_at(const MoverMap& movers,
                                                                                 entity::EntityHandle entity,
                                                                                 std::int32_t now,
                                                                                 NormalizeFn normalize) {
    const MoverRecord* record = mover_state_for_entity(movers, entity);
    if (!record) return std::nullopt;
    MoverMotion pos = record->pos;
    MoverMotion apos = record->apos;
    (void)step_mover_motion(pos, now, normalize);
    (void)step_mover_motion(apos, now, normalize);
    return std::pair{pos.trajectory, apos.trajectory};
}

// Evaluates the stored trajectories without changing phase. An empty result means no record; a
// placement with an empty member means that motion is not active.
std::optional<MoverPlacement> mover_trajectory_at(const MoverMap& movers, entity::EntityHandle entity,
                                                  std::int32_t now) {
    const MoverRecord* record = mover_state_for_entity(movers, entity);
    if (!record) return std::nullopt;
    MoverPlacement out;
    if (record->pos.active) out.position = evaluate(record->pos, now);
    if (record->apos.active) out.angles = evaluate(record->apos, now);
    return out;
}

const MoverRecord* mover_state_for_entity(const MoverMap& movers, entity::EntityHandle entity) {
    const auto it = movers.find(entity.packed());
    return it == movers.end() ? nullptr : &it->second;
}

MoverRecord* mover_state_for_entity(MoverMap& movers, entity::EntityHandle entity) {
    const auto it = movers.find(entity.packed());
    return it == movers.end() ? nullptr : &it->second;
}

// `kind` is a derived field, so the answer is only as current as the last `sync_mover_views`.
const MoverRecord* use_key_mover_record(const MoverMap& movers, entity::EntityHandle entity) {
    const MoverRecord* r = mover_state_for_entity(movers, entity);
    if (r == nullptr || r->absent != 0 || r->kind == MoverKind::Other) return nullptr;
    return r;
}

namespace {

// A resting motion becomes stationary at `v`; a running one or none is left.
bool rest_motion_at(MoverMotion& motion, const math::Vec3& v) {
    // Overwriting a running motion would make it jump and lose its course, so the write is refused
    // until `pending` is cleared.
    if (!motion.active || motion.pending) return false;
    motion.trajectory.trType = net::TrajectoryType::Stationary;
    motion.trajectory.trTime = 0;
    motion.trajectory.trDuration = 0;
    motion.trajectory.trBase = {v[0], v[1], v[2]};
    motion.trajectory.trDelta = {0.0f, 0.0f, 0.0f};
    return true;
}

}  // namespace

// The saved pose changes only when the trajectory took the value, which keeps the two in step.
void mover_sync_origin(MoverMap& movers, entity::EntityHandle entity, const math::Vec3& v) {
    MoverRecord* record = mover_state_for_entity(movers, entity);
    if (record == nullptr || !rest_motion_at(record->pos, v)) return;
    if (record->saved_pose) record->saved_pose->origin = v;
}

// Depends on the rotation alone: a mover that is sliding but not turning still takes new angles.
void mover_sync_angles(MoverMap& movers, entity::EntityHandle entity, const math::Vec3& v) {
    MoverRecord* record = mover_state_for_entity(movers, entity);
    if (record == nullptr || !rest_motion_at(record->apos, v)) return;
    if (record->saved_pose) record->saved_pose->angles = v;
}

// Copies the door fields into the fields other code reads, so call it after changing any of the
// sources. Without a door trigger, `kind` and `state` are forced to their neutral values whatever
// `door_class` and `door_state` hold.
void sync_mover_views(MoverRecord& record) {
    const bool door = record.trigger_state != DoorTrigger::NoDoor;
    record.kind = door ? record.door_class : MoverKind::Other;
    record.state = door ? record.door_state : DoorState::NoDoor;
    record.toggle = record.brush_spawned;
    record.binary_mover = record.simple_binary;
    record.binary_mode = record.trigger_state;
    record.damage_toggle = record.damageable;
    record.locked = record.has_key;
    record.activated = record.touch_lock;
}

}  // namespace brov::game::mover
