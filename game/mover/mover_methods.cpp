/*
 * Implements the script methods that move and rotate script entities over time. A method checks
 * its receiver and arguments, finds or makes the entity's mover record, fills one of its two
 * motions and writes the starting pose back to the fields. A timed motion has up to three phases,
 * speeding up to point `a`, gliding to `b` and slowing down to `c`; only the first is put in the
 * trajectory here, and the rest is stored as points and times. The `pending` value names the event
 * of the motion. Angles are snapped and the entity relinked on every pose write.
 */
#include "game/mover/mover_methods.h"

#include <cmath>

#include "game/area/relink.h"
#include "game/fields/read.h"
#include "game/fields/write.h"
#include "game/host/field_atom.h"
#include "game/host/game_host.h"
#include "net/codec.h"
#include "net/trajectory.h"

namespace brov::game::mover {

namespace {

using gsc::Value;
using gsc::ValueKind;
using gsc::VmError;
using gsc::VmResult;
using net::TrajectoryType;

// Lets an optional time of the wrong kind count as not given instead of failing the call.
float number_or_zero(const Value& v) { return v.is_number() ? v.as_f32() : 0.0f; }

// A stale handle counts as not held. The methods below do nothing on a held entity and still
// report success to the script.
bool held(host::GameHost& host, entity::EntityHandle h) {
    const entity::GameEntity* e = host.table().get(h.number, h.generation);
    return e != nullptr && e->team_slave;
}

// The shared opening of the methods with times: the receiver, the held
// entity's silent no-op, the times, then the first argument's kind.
struct Opening {
    entity::EntityHandle entity;
    MoverTimes times;
    // When set, `times` holds nothing read from the arguments, so a caller must return before
    // using it.
    bool skip = false;
};

// The order decides what a script sees: a wrong receiver fails first, then a held entity succeeds
// even with bad arguments, and only then are the times and the first argument checked.
VmResult<Opening> open_timed(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                             std::span<const Value> args, std::string_view usage, ValueKind first) {
    const entity::EntityHandle h = BROV_TRY(mover_receiver(host, ctx, self));
    if (held(host, h)) return Opening{h, {}, true};
    const MoverTimes times = BROV_TRY(read_mover_times(args, usage));
    // Reading `args[0]` is in bounds because the times above already required two arguments. A
    // `first` of Int stands for any number, floats included.
    const bool fits = first == ValueKind::Vector ? args[0].kind() == ValueKind::Vector : args[0].is_number();
    if (!fits) return VmError::bad_type(usage);
    return Opening{h, times, false};
}

// An axis of -1 takes an absolute point; 0, 1 or 2 takes a distance along x, y or z, added to
// where the entity stands. With x at 100, a moveX of 50 aims at 150.
VmResult<Value> move_axis(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                          std::span<const Value> args, std::string_view usage, int axis) {
    const Opening o = BROV_TRY(open_timed(host, ctx, self, args, usage, axis < 0 ? ValueKind::Vector : ValueKind::Int));
    if (o.skip) return Value{};
    const math::Vec3 start = mover_vector_field(host, ctx, o.entity, "origin");
    math::Vec3 target = start;
    if (axis < 0) {
        target = args[0].as_vector();
    } else {
        target[static_cast<std::size_t>(axis)] += args[0].as_f32();
    }
    MoverRecord& record = get_or_insert(host.movers, o.entity);
    const math::Vec3 at = start_mover_motion(record.move(), host.level_clock.time, start, target, o.times);
    // Starting the motion leaves `pending` alone, so it is set here; otherwise an earlier motion's
    // event would stay in place.
    record.move().pending = NOTIFY_MOVEDONE;
    const math::Vec3 angles = mover_vector_field(host, ctx, o.entity, "angles");
    // The position comes from the trajectory, so the field agrees with the motion from its first
    // moment. The angles are written back too, which snaps them.
    write_mover_pose(host, ctx, o.entity, at, angles);
    return Value{};
}

// An axis of -1 turns to absolute angles by the shorter way; 0, 1 or 2 adds to pitch, yaw or roll.
VmResult<Value> rotate_axis(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                            std::span<const Value> args, std::string_view usage, int axis) {
    const Opening o = BROV_TRY(open_timed(host, ctx, self, args, usage, axis < 0 ? ValueKind::Vector : ValueKind::Int));
    if (o.skip) return Value{};
    const math::Vec3 current = mover_vector_field(host, ctx, o.entity, "angles");
    math::Vec3 target = current;
    if (axis < 0) {
        const math::Vec3 wanted = args[0].as_vector();
        for (std::size_t i = 0; i < 3; ++i) {
            // From 350 to a wanted 10 the difference is -340, which one step brings to 20, so the
            // target becomes 370 and the turn goes forward by 20. The target may lie outside 0 to
            // 360 for this reason; wrapping it would send the turn the long way round. A
            // difference of exactly 180 or -180 is kept as it is.
            double delta = static_cast<double>(wanted[i]) - static_cast<double>(current[i]);
            // Far out of range the stepping by 360 would never end; the
            // remainder lands where the steps would.
            if (std::fabs(delta) > 1.0e7) delta = std::remainder(delta, 360.0);
            while (delta > 180.0) delta -= 360.0;
            while (delta < -180.0) delta += 360.0;
            target[i] = static_cast<float>(static_cast<double>(current[i]) + delta);
        }
    } else {
        // Not wrapped, so 720 makes two full turns.
        target[static_cast<std::size_t>(axis)] += args[0].as_f32();
    }
    MoverRecord& record = get_or_insert(host.movers, o.entity);
    const math::Vec3 at = start_mover_motion(record.rotate(), host.level_clock.time, current, target, o.times);
    record.rotate().pending = NOTIFY_ROTATEDONE;
    // No origin is given, so a move under way keeps its position field; the entity is still
    // relinked for its new angles.
    write_mover_pose(host, ctx, o.entity, std::nullopt, at);
    return Value{};
}

}  // namespace

// An unknown reference gives empty text. The views point at literals and stay valid for good.
std::string_view notify_text(std::uint64_t reference) {
    if (reference == NOTIFY_MOVEDONE) return "movedone";
    if (reference == NOTIFY_ROTATEDONE) return "rotatedone";
    return "";
}

// Cuts off instead of rounding, and the product is taken in double. A time of 0.7 is stored as a
// float just below 0.7, so it gives 699 and not 700. Callers that divide by the duration must use
// this cut value.
std::int32_t mover_seconds_to_ms(float seconds) {
    return net::trunc_f64_to_i32(static_cast<double>(seconds) * 1000.0);
}

// The key is the packed handle. A record already there is returned untouched; only a fresh one has
// its views brought into line with its starting state.
MoverRecord& get_or_insert(MoverMap& movers, entity::EntityHandle entity) {
    auto [it, inserted] = movers.try_emplace(entity.packed());
    if (inserted) sync_mover_views(it->second);
    return it->second;
}

// Three classnames are accepted. A missing classname, or one that is not a string, fails with the
// same message as a wrong one.
VmResult<entity::EntityHandle> mover_receiver(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self) {
    if (!self.is_entity()) return VmError::bad_type("needs an entity receiver");
    const entity::EntityHandle h = entity::EntityHandle::of(self.entity_id());
    const std::optional<Value> classname =
        fields::read_script_field(host, ctx, h.number, h.generation, ctx.intern_exact("classname"));
    constexpr std::string_view WRONG = "not a script_brushmodel, script_model, or script_origin";
    if (!classname || classname->kind() != ValueKind::String) return VmError::bad_type(WRONG);
    const std::string_view text = ctx.atoms().text(classname->as_atom());
    if (text != "script_brushmodel" && text != "script_model" && text != "script_origin") {
        return VmError::bad_type(WRONG);
    }
    return h;
}

// The total time is the second argument, since the first is the target; the third and fourth are
// optional and default to zero.
VmResult<MoverTimes> read_mover_times(std::span<const Value> args, std::string_view usage) {
    if (args.size() < 2 || !args[1].is_number()) return VmError::bad_type(usage);
    MoverTimes t;
    t.total = args[1].as_f32();
    if (args.size() >= 3) t.accel = number_or_zero(args[2]);
    if (args.size() >= 4) t.decel = number_or_zero(args[3]);
    if (t.total <= 0.0f) return VmError::bad_type("total time must be positive");
    if (t.accel < 0.0f) return VmError::bad_type("accel time must be nonnegative");
    if (t.decel < 0.0f) return VmError::bad_type("decel time must be nonnegative");
    // Summed in double so that float rounding cannot tip an exact fit over the limit. A sum equal
    // to the total is allowed and leaves no glide.
    if (static_cast<double>(t.accel) + static_cast<double>(t.decel) > static_cast<double>(t.total)) {
        return VmError::bad_type("accel time plus decel time is greater than total time");
    }
    return t;
}

math::Vec3 start_mover_motion(MoverMotion& motion, std::int32_t now, const math::Vec3& start,
                              const math::Vec3& target, const MoverTimes& times) {
    const double t = times.total;
    const double a = times.accel;
    const double d = times.decel;
    const math::Vec3 delta = math::sub(target, start);
    // A motion already running supplies the base from its own trajectory at `now`, which keeps a
    // retargeted mover from jumping. Distance and direction are still measured from `start`.
    const math::Vec3 cur = motion.trajectory.trType == TrajectoryType::Stationary
                               ? start
                               : trajectory_f64_at(motion.trajectory, now);
    net::Trajectory& tr = motion.trajectory;
    // With neither ramp the whole move is one straight phase. The fields `speed`, `a` and `b` are
    // not written here and keep their earlier values.
    if (times.accel == 0.0f && times.decel == 0.0f) {
        motion.glide_time = times.total;
        motion.decelerate_time = 0.0f;
        motion.c = target;
        const std::int32_t ms = mover_seconds_to_ms(times.total);
        // The trajectory wants units per second, and dividing by the cut milliseconds makes the
        // full distance fit the duration really used. For 0.7 seconds the factor is 1000 / 699,
        // slightly more than 1 / 0.7.
        const double k = 1000.0 / static_cast<double>(ms);
        tr.trType = TrajectoryType::LinearStop;
        tr.trTime = now;
        tr.trDuration = ms;
        tr.trBase = as_trajectory_vector(cur);
        for (std::size_t i = 0; i < 3; ++i) tr.trDelta[i] = static_cast<float>(static_cast<double>(delta[i]) * k);
    } else {
        const double dx = delta[0];
        const double dy = delta[1];
        const double dz = delta[2];
        const auto dist = static_cast<float>(std::sqrt(dz * dz + (dx * dx + dy * dy)));
        // Each ramp covers half of what full speed would, so distance = speed * (total - accel / 2
        // - decel / 2). For 100 units in 4 seconds with ramps of 1 second each, the speed is 200 /
        // 6, about 33.3: the ramps cover 16.7 each and the glide 66.7. The divisor is at least the
        // total time, because the ramps never add up to more than it.
        const auto speed = static_cast<float>(2.0 * static_cast<double>(dist) / (2.0 * t - a - d));
        math::Vec3 dir{};
        // A move to the same place keeps a zero direction instead of dividing by zero; it still
        // runs for its time.
        if (dist != 0.0f) {
            const double inverse = 1.0 / static_cast<double>(dist);
            for (std::size_t i = 0; i < 3; ++i) dir[i] = static_cast<float>(static_cast<double>(delta[i]) * inverse);
        }
        // The double values are kept beside the floats because the glide below scales them again,
        // and rounding first could change the result.
        std::array<double, 3> velocity_exact{};
        math::Vec3 velocity{};
        for (std::size_t i = 0; i < 3; ++i) {
            velocity_exact[i] = static_cast<double>(dir[i]) * static_cast<double>(speed);
            velocity[i] = static_cast<float>(velocity_exact[i]);
        }
        const auto cruise = static_cast<float>(t - a - d);
        motion.speed = speed;
        motion.glide_time = cruise;
        motion.decelerate_time = times.decel;
        // The end is the given target itself, not a sum of the phases, so rounding does not build
        // up in it.
        motion.c = target;
        tr.trTime = now;
        tr.trBase = as_trajectory_vector(cur);
        // The trajectory gets the first phase that has any time: speeding up, else the glide, else
        // slowing down.
        if (times.accel != 0.0f) {
            tr.trType = TrajectoryType::Accelerate;
            tr.trDuration = mover_seconds_to_ms(times.accel);
            tr.trDelta = as_trajectory_vector(velocity);
            // Asks the trajectory for its own end, so the next phase starts exactly where this one
            // stops. All its fields must be set before this call. The addition is unsigned because
            // a signed overflow of the clock would be undefined.
            motion.a =
                trajectory_f64_at(tr, static_cast<std::int32_t>(static_cast<std::uint32_t>(now) +
                                                                static_cast<std::uint32_t>(tr.trDuration)));
        } else {
            motion.a = cur;
            if (cruise != 0.0f) {
                const std::int32_t p = mover_seconds_to_ms(cruise);
                // The same correction as for a move without ramps: distance glided, divided by the
                // milliseconds after cutting.
                const double k = 1000.0 / static_cast<double>(p);
                tr.trType = TrajectoryType::LinearStop;
                tr.trDuration = p;
                for (std::size_t i = 0; i < 3; ++i) {
                    tr.trDelta[i] = static_cast<float>(velocity_exact[i] * static_cast<double>(cruise) * k);
                }
            } else {
                tr.trType = TrajectoryType::Decelerate;
                tr.trDuration = mover_seconds_to_ms(times.decel);
                tr.trDelta = as_trajectory_vector(velocity);
            }
        }
        // The glide's end, which is also where slowing down starts. In the example above `a` is
        // 16.7 along, so `b` is 83.3 and the last ramp covers the remaining 16.7.
        for (std::size_t i = 0; i < 3; ++i) {
            motion.b[i] = static_cast<float>(static_cast<double>(motion.a[i]) +
                                             static_cast<double>(cruise) * static_cast<double>(velocity[i]));
        }
    }
    motion.active = 1;
    return trajectory_f64_at(tr, now);
}

// Works the other way round from the motion above: the speed is given and the end angles follow
// from it. There is no target to reach, so the velocity goes into the trajectory unscaled.
math::Vec3 start_mover_rotate_velocity(MoverRecord& record, std::int32_t now, const math::Vec3& current,
                                       const math::Vec3& velocity, const MoverTimes& times) {
    MoverMotion& m = record.rotate();
    net::Trajectory& tr = m.trajectory;
    // Must be read before the lines below overwrite the trajectory, or a turn in progress would
    // lose its place.
    const math::Vec3 cur = tr.trType == TrajectoryType::Stationary ? current : trajectory_f64_at(tr, now);
    const auto later = [now](std::int32_t ms) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) + static_cast<std::uint32_t>(ms));
    };
    tr.trTime = now;
    tr.trBase = as_trajectory_vector(cur);
    tr.trDelta = as_trajectory_vector(velocity);
    if (times.accel == 0.0f && times.decel == 0.0f) {
        m.glide_time = times.total;
        m.decelerate_time = 0.0f;
        tr.trType = TrajectoryType::LinearStop;
        tr.trDuration = mover_seconds_to_ms(times.total);
        // At 90 degrees a second for 2 seconds, the end is 180 past the current angle. It is not
        // wrapped.
        m.c = trajectory_f64_at(tr, later(tr.trDuration));
    } else {
        const auto cruise = static_cast<float>(static_cast<double>(times.total) - times.accel - times.decel);
        m.glide_time = cruise;
        m.decelerate_time = times.decel;
        const double vx = velocity[0];
        const double vy = velocity[1];
        const double vz = velocity[2];
        m.speed = static_cast<float>(std::sqrt(vz * vz + (vx * vx + vy * vy)));
        if (times.accel != 0.0f) {
            tr.trType = TrajectoryType::Accelerate;
            tr.trDuration = mover_seconds_to_ms(times.accel);
            m.a = trajectory_f64_at(tr, later(tr.trDuration));
        } else {
            m.a = cur;
            if (cruise != 0.0f) {
                tr.trType = TrajectoryType::LinearStop;
                tr.trDuration = mover_seconds_to_ms(cruise);
            } else {
                tr.trType = TrajectoryType::Decelerate;
                tr.trDuration = mover_seconds_to_ms(times.decel);
            }
        }
        for (std::size_t i = 0; i < 3; ++i) {
            m.b[i] = static_cast<float>(static_cast<double>(m.a[i]) +
                                        static_cast<double>(cruise) * static_cast<double>(velocity[i]));
        }
        // Without a slowing ramp the turn ends with its glide.
        if (times.decel == 0.0f) {
            m.c = m.b;
        } else {
            // A throwaway trajectory works out the last ramp's end. It may start at `now` although
            // the real ramp comes later, since only the time since its start counts.
            net::Trajectory last;
            last.trType = TrajectoryType::Decelerate;
            last.trTime = now;
            last.trDuration = mover_seconds_to_ms(times.decel);
            last.trBase = as_trajectory_vector(m.b);
            last.trDelta = as_trajectory_vector(velocity);
            m.c = trajectory_f64_at(last, later(last.trDuration));
        }
    }
    m.active = 1;
    // Set here, so a caller need not do it, unlike with `start_mover_motion`.
    m.pending = NOTIFY_ROTATEDONE;
    return trajectory_f64_at(tr, now);
}

namespace {

// The atom of a mover field's name. Every moving entity reads and writes its
// origin and angles each frame, so those two keep their atoms instead of
// hashing the name into the table each time.
gsc::Atom mover_field_atom(gsc::vm::ScriptCtx& ctx, std::string_view field) {
    thread_local host::FieldNameAtom origin("origin");
    thread_local host::FieldNameAtom angles("angles");
    if (field == "origin") return origin.get(ctx);
    if (field == "angles") return angles.get(ctx);
    return ctx.intern_exact(field);
}

}  // namespace

// A missing field or one that is not a vector reads as zero, so a caller cannot tell it from a
// real zero.
math::Vec3 mover_vector_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                              std::string_view field) {
    const std::optional<Value> v =
        fields::read_script_field(host, ctx, entity.number, entity.generation, mover_field_atom(ctx, field));
    return v && v->kind() == ValueKind::Vector ? v->as_vector() : math::Vec3{};
}

// The outcome of the write is dropped, so a failed one goes unnoticed by the caller.
void write_mover_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                       std::string_view field, const Value& value) {
    (void)fields::write_script_field(host, ctx, entity.number, entity.generation, mover_field_atom(ctx, field),
                                     value);
}

void relink_mover(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity) {
    // Comes before the reads because a relink can snap the angles, and the saved pose has to match
    // what the link was placed by.
    area::relink_entity(host, ctx, entity.number, entity.generation);
    const math::Vec3 origin = mover_vector_field(host, ctx, entity, "origin");
    const math::Vec3 angles = mover_vector_field(host, ctx, entity, "angles");
    // Only a pose saved earlier is refreshed; a record without one does not gain it here.
    if (MoverRecord* record = mover_state_for_entity(host.movers, entity); record != nullptr && record->saved_pose) {
        record->saved_pose = MoverRecord::Pose{origin, angles};
    }
}

// Both fields are written before the relink, so the link is made from the new pose as a whole.
// Without an origin that field stays as it is.
void write_mover_pose(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                      const std::optional<math::Vec3>& origin, const math::Vec3& angles) {
    if (origin) write_mover_field(host, ctx, entity, "origin", Value::vector(*origin));
    write_mover_field(host, ctx, entity, "angles", Value::vector(area::snap_angles(host.rules(), angles)));
    relink_mover(host, ctx, entity);
}

VmResult<Value> builtin_moveto(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                               std::span<const Value> args) {
    return move_axis(host, ctx, self, args, "moveTo takes a point and a time", -1);
}
VmResult<Value> builtin_movex(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                              std::span<const Value> args) {
    return move_axis(host, ctx, self, args, "moveX takes a distance and a time", 0);
}
VmResult<Value> builtin_movey(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                              std::span<const Value> args) {
    return move_axis(host, ctx, self, args, "moveY takes a distance and a time", 1);
}
VmResult<Value> builtin_movez(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                              std::span<const Value> args) {
    return move_axis(host, ctx, self, args, "moveZ takes a distance and a time", 2);
}
VmResult<Value> builtin_rotateto(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                 std::span<const Value> args) {
    return rotate_axis(host, ctx, self, args, "rotateTo takes angles and a time", -1);
}
VmResult<Value> builtin_rotatepitch(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                    std::span<const Value> args) {
    return rotate_axis(host, ctx, self, args, "rotatePitch takes an angle and a time", 0);
}
VmResult<Value> builtin_rotateyaw(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                  std::span<const Value> args) {
    return rotate_axis(host, ctx, self, args, "rotateYaw takes an angle and a time", 1);
}
VmResult<Value> builtin_rotateroll(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                   std::span<const Value> args) {
    return rotate_axis(host, ctx, self, args, "rotateRoll takes an angle and a time", 2);
}

// Only the angles are driven. The event is set by the routine that starts the turn, so nothing is
// set here.
VmResult<Value> builtin_rotatevelocity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                       std::span<const Value> args) {
    const Opening o = BROV_TRY(
        open_timed(host, ctx, self, args, "rotateVelocity takes a velocity and a time", ValueKind::Vector));
    if (o.skip) return Value{};
    const math::Vec3 current = mover_vector_field(host, ctx, o.entity, "angles");
    MoverRecord& record = get_or_insert(host.movers, o.entity);
    const math::Vec3 at = start_mover_rotate_velocity(record, host.level_clock.time, current, args[0].as_vector(), o.times);
    write_mover_pose(host, ctx, o.entity, std::nullopt, at);
    return Value{};
}

VmResult<Value> builtin_movegravity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                    std::span<const Value> args) {
    // Does its own checks instead of the shared opening, since this motion has no ramps; arguments
    // past the second are ignored.
    const entity::EntityHandle h = BROV_TRY(mover_receiver(host, ctx, self));
    if (held(host, h)) return Value{};
    constexpr std::string_view USAGE = "moveGravity takes a velocity and a time";
    // The count is tested first, which keeps the two index reads in bounds.
    if (args.size() < 2 || !args[1].is_number() || args[0].kind() != ValueKind::Vector) {
        return VmError::bad_type(USAGE);
    }
    const math::Vec3 origin = mover_vector_field(host, ctx, h, "origin");
    MoverRecord& record = get_or_insert(host.movers, h);
    MoverMotion& m = record.move();
    m.trajectory.trType = TrajectoryType::Gravity;
    m.trajectory.trTime = host.level_clock.time;
    m.trajectory.trDuration = mover_seconds_to_ms(args[1].as_f32());
    // The throw starts from the origin field, with the given velocity as its starting speed;
    // gravity bends the path from there.
    m.trajectory.trBase = as_trajectory_vector(origin);
    m.trajectory.trDelta = as_trajectory_vector(args[0].as_vector());
    m.pending = NOTIFY_MOVEDONE;
    m.active = 1;
    // The origin is left out because at the start the mover stands at the trajectory's base, which
    // is that same origin. The call still snaps the angles and relinks.
    write_mover_pose(host, ctx, h, std::nullopt, mover_vector_field(host, ctx, h, "angles"));
    return Value{};
}

}  // namespace brov::game::mover
