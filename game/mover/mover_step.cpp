/*
 * Steps a mover for one frame and can take that step back. `mover_push` advances the motions,
 * writes the entity's fields, links the collision model at the new pose and collects what stands
 * in the swept box; `run_mover` wraps it and handles the arrival at once when no push query ran.
 * If the push is blocked, `restore_pushed_mover` or, for a team, `hold_mover_team` undoes the
 * frame. The two halves share state through the record: `saved` and `sent_notifies` hold what a
 * step changed, and `saved_pose` the pose last used for the collision world. The plan carries the
 * old pose, so it has to be kept until the push has succeeded or been undone.
 */
#include "game/mover/mover_step.h"

#include <cmath>

#include "game/area/area_tree.h"
#include "game/area/relink.h"
#include "game/host/game_host.h"
#include "game/mover/binary_mover.h"
#include "game/mover/mover_methods.h"
#include "game/mover/mover_motion.h"
#include "net/codec.h"
#include "net/trajectory.h"
#include "world/collision/entities.h"

namespace brov::game::mover {

namespace {

using net::TrajectoryType;

// The CoD1 family steps its motions in double precision, so the phase step
// never asks for this.
math::Vec3 unit_f32(const math::Vec3& v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0f) return v;
    return {v[0] / length, v[1] / length, v[2] / length};
}

// Tells whether a step switched phases, by the fields compared here; the phase end points and
// speeds are left out.
bool same_motion(const MoverMotion& a, const MoverMotion& b) {
    const net::Trajectory& x = a.trajectory;
    const net::Trajectory& y = b.trajectory;
    return x.trType == y.trType && x.trTime == y.trTime && x.trDuration == y.trDuration && x.trBase == y.trBase &&
           x.trDelta == y.trDelta && a.pending == b.pending && a.active == b.active;
}

bool motion_moving(const MoverMotion& m) { return m.active != 0 && m.trajectory.trType != TrajectoryType::Stationary; }

// The sum is taken in 64 bits because a late start time plus a duration can pass the 32-bit limit:
// 2147483600 + 100 does not fit.
bool due(const MoverMotion& m, std::int32_t now) {
    return m.pending.has_value() &&
           static_cast<std::int64_t>(m.trajectory.trTime) + m.trajectory.trDuration <= static_cast<std::int64_t>(now);
}

// Adds through unsigned values, so an overflow wraps instead of being undefined. A negative shift
// works the same way: 1000 shifted by -50 wraps round to 950.
std::int32_t shifted(std::int32_t t, std::int32_t by) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(t) + static_cast<std::uint32_t>(by));
}

// Not the same as returning `to`: the difference and the sum are each rounded to float, so the
// result can differ from `to`. With a base of 100000000 and a target of 0.1, the difference rounds
// to -100000000 and the result is 0.
math::Vec3 plus_difference(const math::Vec3& base, const math::Vec3& to) {
    const math::Vec3 d = math::sub(to, base);
    return {base[0] + d[0], base[1] + d[1], base[2] + d[2]};
}

// Model index 0 counts as having no collision model, the same as an unset one or a host without a
// collision world.
std::optional<std::uint32_t> collision_index(const host::GameHost& host, const entity::GameEntity& e) {
    if (host.geometry.collision_world == nullptr || !e.collision_model || *e.collision_model == 0) return std::nullopt;
    return *e.collision_model;
}

}  // namespace

// Scales 360 degrees to 65536 steps, truncates towards zero, keeps the low 16 bits and scales back
// to a result above -180 and up to 180. 45.003 gives step 8192 and comes back as 45; -90 gives
// -16384, which the mask turns into 49152, then 270 and finally -90 again.
float quantise_mover_angle(float angle) {
    const double s = static_cast<double>(angle) * 182.04444885253906;
    const auto bits = static_cast<std::uint16_t>(static_cast<std::uint32_t>(net::trunc_f64_to_i32(s)) & 0xFFFFu);
    float c = static_cast<float>(static_cast<double>(bits) * 0.0054931640625);
    if (c > 180.0f) c -= 360.0f;
    return c;
}

MoverPushPlan mover_push(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h) {
    MoverPushPlan plan;
    plan.entity = h;
    // The record leaves the map for the length of the step, so a lookup of this entity in
    // `host.movers` finds nothing until the insert at the end. Returning before that insert
    // destroys the record, which is how the one of a freed slot goes away.
    auto node = host.movers.extract(h.packed());
    if (node.empty()) return plan;
    if (host.table().get(h.number, h.generation) == nullptr) return plan;
    MoverRecord& record = node.mapped();
    const std::int32_t now = host.level_clock.time;

    // Taken before the step: a move that ends in this frame is stationary afterwards, yet its last
    // stretch still has to be written, swept and relinked.
    const bool moving = motion_moving(record.move()) || motion_moving(record.rotate());
    // Counts the motions whose phase runs out now, 0 to 2. It has to come before the step, which
    // changes the times and pending ids that `due` reads.
    record.relink_count = static_cast<std::uint8_t>((due(record.move(), now) ? 1 : 0) + (due(record.rotate(), now) ? 1 : 0));
    const std::pair<MoverMotion, MoverMotion> before{record.move(), record.rotate()};

    for (MoverMotion* m : {&record.move(), &record.rotate()}) {
        if (const auto done = step_mover_motion(*m, now, unit_f32)) {
            plan.notifies.emplace_back(std::string(notify_text(done->first)), h);
        }
    }
    const bool move_same = same_motion(before.first, record.move());
    const bool rotate_same = same_motion(before.second, record.rotate());
    // Saved on every step, but `sent_notifies` is set only when a phase switched. Its presence is
    // what tells the restore to go back to these motions; clearing it first drops the mark of an
    // earlier frame.
    record.saved = before;
    record.sent_notifies.reset();
    if (!move_same || !rotate_same) {
        std::vector<std::string> texts;
        for (const auto& n : plan.notifies) texts.push_back(n.first);
        record.sent_notifies = std::move(texts);
    }

    // The old pose must be read before the field writes below, since both the sweep and the
    // restore start from it.
    plan.old_angles = mover_vector_field(host, ctx, h, "angles");
    plan.old_origin = mover_vector_field(host, ctx, h, "origin");
    plan.new_origin = trajectory_f64_at(record.move().trajectory, now);
    if (moving) {
        // Within a phase the new position is the old one plus a rounded difference. After a phase
        // switch the trajectory's own value is taken as it is, so a finished move lands on its end
        // point without that rounding.
        if (move_same) plan.new_origin = plus_difference(plan.old_origin, plan.new_origin);
        math::Vec3 angles = record.rotate().active != 0 ? trajectory_f64_at(record.rotate().trajectory, now)
                                                        : plan.old_angles;
        if (rotate_same) angles = plus_difference(plan.old_angles, angles);
        plan.new_angles = area::snap_angles(host.rules(), angles);
    } else {
        plan.new_angles = plan.old_angles;
    }

    std::optional<math::Vec3> final_angles;
    // A finished rotation ends on angles rounded to network steps. They are kept aside and written
    // after the push query, so the sweep and the plan still work with `new_angles`.
    if (!record.simple_binary) {
        for (const auto& n : plan.notifies) {
            if (n.first != "rotatedone") continue;
            const auto& b = record.rotate().trajectory.trBase;
            math::Vec3 a = area::snap_angles(host.rules(), math::Vec3{b[0], b[1], b[2]});
            for (float& c : a) c = quantise_mover_angle(c);
            final_angles = a;
        }
    }

    if (record.move().active != 0) write_mover_field(host, ctx, h, "origin", gsc::Value::vector(plan.new_origin));
    // A mover that only slides has its angles written too, because snapping may have changed them.
    if (record.rotate().active != 0 || moving) {
        write_mover_field(host, ctx, h, "angles", gsc::Value::vector(plan.new_angles));
    }

    bool swept = false;
    const entity::GameEntity* e = host.table().get(h.number, h.generation);
    // A plain number and flag rather than the optional: g++ 12 at -O2 loses
    // track of the optional's test across the push and warns its value may
    // be uninitialised where it is read again below.
    const std::optional<std::uint32_t> found = e != nullptr ? collision_index(host, *e) : std::nullopt;
    const bool linked = found.has_value();
    const std::uint32_t index = found.value_or(0);
    if (linked) {
        plan.collision_state = MoverCollisionState::Linked;
        const math::Vec3 field_origin = mover_vector_field(host, ctx, h, "origin");
        const math::Vec3 field_angles = mover_vector_field(host, ctx, h, "angles");
        MoverRecord::Pose pose{field_origin, field_angles};
        if (record.move().active != 0) {
            pose.origin = trajectory_f64_at(record.move().trajectory, now);
        } else if (record.saved_pose) {
            pose.origin = record.saved_pose->origin;
        }
        // A copy, because `saved_pose` is overwritten next. Without a saved pose the position one
        // 50 ms frame earlier stands in, but the angles are the current ones, so a first step that
        // only turns the mover sees no change of angles.
        const MoverRecord::Pose previous =
            record.saved_pose
                ? *record.saved_pose
                : MoverRecord::Pose{trajectory_f64_at(record.move().trajectory, shifted(now, -50)),
                                    field_angles};
        record.saved_pose = pose;
        if (pose.origin != previous.origin || pose.angles != previous.angles) {
            world::link_entity(*host.geometry.collision_world, index, pose.origin, pose.angles);
            e = host.table().get(h.number, h.generation);
            // A parked model (its collision flag cleared) moves along but
            // blocks and pushes nothing.
            const bool collides = host.geometry.collision_world->submodel_enabled_at(index) != 0;
            if (collides && e != nullptr && e->shape != entity::EntityShape::None && e->contents != 0) {
                const math::Vec3 zero{};
                // Without rotation the area tree's link box is a tight start, and it still
                // describes the old pose because the relink comes later. Otherwise the box must
                // hold the model at any angle: a cube about the old origin, with the distance to
                // the farthest possible corner as half its side. Reaches of 120, 32 and 128 give
                // about 178.3.
                if (plan.old_angles == zero && plan.new_angles == zero && h.number < host.geometry.area_tree.links.size()) {
                    plan.swept_mins = host.geometry.area_tree.links[h.number].absmin;
                    plan.swept_maxs = host.geometry.area_tree.links[h.number].absmax;
                } else {
                    float sum = 0.0f;
                    for (std::size_t i = 0; i < 3; ++i) {
                        const float m = std::max(std::fabs(e->mins[i]), std::fabs(e->maxs[i]));
                        sum += m * m;
                    }
                    const float r = std::sqrt(sum);
                    for (std::size_t i = 0; i < 3; ++i) {
                        plan.swept_mins[i] = plan.old_origin[i] - r;
                        plan.swept_maxs[i] = plan.old_origin[i] + r;
                    }
                }
                // Stretches the box only on the side the mover heads for: a step of -1 in x lowers
                // the minimum by 1, a step of +0.5 in z raises the maximum by 0.5.
                for (std::size_t i = 0; i < 3; ++i) {
                    const float step = plan.new_origin[i] - plan.old_origin[i];
                    if (step > 0.0f) {
                        plan.swept_maxs[i] += step;
                    } else {
                        plan.swept_mins[i] += step;
                    }
                }
                swept = true;
            }
        }
    }

    if (moving) {
        // Unlinked before the query so that the mover does not find itself in its own box; the
        // relink below puts it back at the new pose.
        if (h.number < host.geometry.area_tree.links.size()) area::area_unlink_entity(host.geometry.area_tree, h.number);
        if (swept) {
            std::vector<std::uint32_t> found;
            if (!host.geometry.area_tree.nodes.empty()) {
                area::area_entities_in_box(host.geometry.area_tree, 0, plan.swept_mins, plan.swept_maxs, MOVER_PUSH_MASK, found);
            }
            // Set even when the box was empty or the tree has no nodes. An empty list means a
            // query ran, and `run_mover` treats that differently from no list.
            plan.touched = std::move(found);
            plan.query_done = true;
        }
        area::relink_entity(host, ctx, h.number, h.generation);
    }

    if (final_angles) {
        write_mover_field(host, ctx, h, "angles", gsc::Value::vector(*final_angles));
        if (linked) {
            world::link_entity(*host.geometry.collision_world, index, mover_vector_field(host, ctx, h, "origin"),
                               mover_vector_field(host, ctx, h, "angles"));
        }
    }
    // Puts the same node back without copying the record. The arrival code and the restore look
    // the record up in the map, so they depend on this.
    host.movers.insert(std::move(node));
    return plan;
}

// The motion and team state are read before the push, which may end the motion. A moving captain
// returns a team plan whether or not it touched anything, with the arrival not handled here. A
// team slave or a mover at rest is stepped as a single mover.
MoverRun run_mover(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h) {
    MoverRun run;
    const MoverRecord* record = mover_state_for_entity(host.movers, h);
    const bool moving = record != nullptr && (motion_moving(record->move()) || motion_moving(record->rotate()));
    const entity::GameEntity* e = host.table().get(h.number, h.generation);
    if (moving && e != nullptr && !e->team_slave) {
        const bool team = e->team_chain.has_value();
        run.plan = mover_push(host, ctx, h);
        if (team) {
            run.kind = MoverRunKind::TeamPlan;
            return run;
        }
    } else {
        run.plan = mover_push(host, ctx, h);
    }
    // Without a query there is no push that could be blocked, so the arrival can be handled now.
    // With one it has to wait, since the step may still be taken back.
    if (!run.plan.touched) {
        Reached_BinaryMover(host, ctx, h);
        mover_trigger_state(host, ctx, h);
        run.kind = MoverRunKind::Finished;
        return run;
    }
    run.kind = MoverRunKind::Plan;
    return run;
}

void restore_pushed_mover(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const MoverPushPlan& plan) {
    const entity::EntityHandle h = plan.entity;
    MoverRecord* record = mover_state_for_entity(host.movers, h);
    if (record == nullptr) return;
    // Set only if the step switched a phase; otherwise the motions are still what they were and
    // just the time shift below is needed.
    if (record->sent_notifies) {
        if (record->saved) std::tie(record->move(), record->rotate()) = *record->saved;
        for (const std::string& text : *record->sent_notifies) {
            // Searched from the newest entry, and one entry is removed for each text, so an older
            // notify with the same event and receiver stays queued.
            for (auto it = host.script.pending_notifies.rbegin(); it != host.script.pending_notifies.rend(); ++it) {
                if (it->event == text && it->receiver == h) {
                    // `erase` needs a forward iterator, and the base of the next reverse position
                    // points at the element `it` refers to. The loop must stop here because the
                    // erase may invalidate `it`.
                    host.script.pending_notifies.erase(std::next(it).base());
                    break;
                }
            }
        }
        record->sent_notifies.reset();
    }
    // Starting 50 ms later makes the trajectory give at this time what it gave one frame ago: a
    // move begun at 0 and blocked at 100 now counts from 50. It must follow the rewind above,
    // which would overwrite the shifted times.
    for (MoverMotion* m : {&record->move(), &record->rotate()}) m->trajectory.trTime = shifted(m->trajectory.trTime, 50);
    const math::Vec3 turned = record->rotate().active != 0
                                  ? trajectory_f64_at(record->rotate().trajectory, host.level_clock.time)
                                  : plan.old_angles;
    const math::Vec3 angles = area::snap_angles(host.rules(), turned);
    // Keeps the comparison of the next step in line with the pose linked below; with the blocked
    // pose left here, a retry reaching that same pose would look like no movement and would not be
    // linked or swept.
    record->saved_pose = MoverRecord::Pose{plan.old_origin, angles};
    const bool move_active = record->move().active != 0;
    const bool rotate_active = record->rotate().active != 0;
    if (host.geometry.collision_world != nullptr && plan.collision_state == MoverCollisionState::Linked) {
        if (const entity::GameEntity* e = host.table().get(h.number, h.generation); e != nullptr && e->collision_model) {
            world::link_entity(*host.geometry.collision_world, *e->collision_model, plan.old_origin, angles);
        }
    }
    if (move_active) write_mover_field(host, ctx, h, "origin", gsc::Value::vector(plan.old_origin));
    // Snapping can change the angles even without a rotation motion, and then the field has to
    // follow.
    if (rotate_active || angles != plan.old_angles) write_mover_field(host, ctx, h, "angles", gsc::Value::vector(angles));
    area::relink_entity(host, ctx, h.number, h.generation);
}

// Each member either has its own plan and is fully restored, or is just delayed by a frame. For
// the latter no phase switch is rewound and no notify withdrawn; a member without a plan or a
// record is skipped.
void hold_mover_team(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const entity::EntityHandle> members,
                     std::span<const MoverPushPlan> plans) {
    for (const entity::EntityHandle member : members) {
        const MoverPushPlan* own = nullptr;
        for (const MoverPushPlan& p : plans) {
            if (p.entity == member) own = &p;
        }
        if (own != nullptr) {
            restore_pushed_mover(host, ctx, *own);
            continue;
        }
        MoverRecord* record = mover_state_for_entity(host.movers, member);
        if (record == nullptr) continue;
        for (MoverMotion* m : {&record->move(), &record->rotate()}) {
            m->trajectory.trTime = shifted(m->trajectory.trTime, 50);
        }
        // Copied before the field writes, so that nothing after them reads through the record
        // pointer.
        const MoverMotion move = record->move();
        const MoverMotion rotate = record->rotate();
        if (move.active != 0) {
            write_mover_field(host, ctx, member, "origin",
                              gsc::Value::vector(trajectory_f64_at(move.trajectory, host.level_clock.time)));
        }
        if (rotate.active != 0) {
            write_mover_field(host, ctx, member, "angles",
                              gsc::Value::vector(area::snap_angles(
                                  host.rules(), trajectory_f64_at(rotate.trajectory, host.level_clock.time))));
        }
        area::relink_entity(host, ctx, member.number, member.generation);
    }
}

}  // namespace brov::game::mover
