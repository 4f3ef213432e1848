/*
 * Runs the state machines of script doors and of simple two-position movers. A use or trigger
 * starts a trajectory, Reached_BinaryMover notices its end and settles the state, and a think time
 * or return time then starts the way back. Doors act as a team: a slave passes its trigger to the
 * master, and the master places each member. State lives in the MoverRecord, which is looked up
 * again after calls that go through the host or script fields, so a mover that has gone ends the
 * work quietly. Times are level clock milliseconds.
 */
#include "game/mover/binary_mover.h"

#include <cmath>
#include <numbers>

#include "game/area/relink.h"
#include "game/damage/damage.h"
#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/mover/mover_methods.h"
#include "game/mover/mover_motion.h"
#include "game/script/movers.h"
#include "game/spawn.h"
#include "game/teams.h"
#include "game/trigger/trigger_record.h"
#include "math/math.h"
#include "net/codec.h"
#include "net/trajectory.h"
#include "world/mapworld.h"

namespace brov::game::mover {

namespace {

using net::TrajectoryType;

// Tells whether a motion can arrive at all. Stationary, Linear and Sine have no end time, so their
// trDuration must not be read as one.
bool ends(const MoverMotion& m) {
    const TrajectoryType t = m.trajectory.trType;
    return t != TrajectoryType::Stationary && t != TrajectoryType::Linear && t != TrajectoryType::Sine;
}

// The sum is made in 64 bits, so a start time near the i32 limit plus a duration cannot wrap and
// look like an arrival in the past.
bool reached(const MoverMotion& m, std::int32_t now) {
    return static_cast<std::int64_t>(now) >= static_cast<std::int64_t>(m.trajectory.trTime) + m.trajectory.trDuration;
}

// Keeps the first error: a later bad state does not overwrite a message already set.
void raise_bad_state(host::GameHost& host) {
    if (!host.level_end.game_error) host.level_end.game_error = std::string(BAD_MOVER_STATE);
}

void stationary(net::Trajectory& tr, const math::Vec3& at) {
    tr.trType = TrajectoryType::Stationary;
    tr.trBase = as_trajectory_vector(at);
}

// The delta is the whole path and is stored as a speed per second. A door that travels 64 units in
// 500 ms gets 64 × 1000 / 500 = 128. The caller sets trTime, which this leaves alone.
void linear(net::Trajectory& tr, const math::Vec3& from, const math::Vec3& delta, std::int32_t duration) {
    tr.trType = TrajectoryType::LinearStop;
    tr.trBase = as_trajectory_vector(from);
    tr.trDuration = duration;
    const double k = 1000.0 / static_cast<double>(duration);
    for (std::size_t i = 0; i < 3; ++i) tr.trDelta[i] = static_cast<float>(static_cast<double>(delta[i]) * k);
}

math::Vec3 scaled(const math::Vec3& v, float s) { return {v[0] * s, v[1] * s, v[2] * s}; }

// Gives null both for an entity without a mover record and for a record that is no door, so
// callers need one test to leave simple movers alone.
MoverRecord* door_record(host::GameHost& host, entity::EntityHandle h) {
    MoverRecord* r = mover_state_for_entity(host.movers, h);
    return r != nullptr && r->trigger_state != DoorTrigger::NoDoor ? r : nullptr;
}

std::vector<entity::EntityHandle> team_of(host::GameHost& host, entity::EntityHandle h) {
    return script::collect_entity_chain(host, h.number, h.generation);
}

// Arranges what follows once a door is fully open. The next think is stored in either case unless
// the wait is absent, in which case the record keeps its old think and the door stays open.
void schedule_next(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h, DoorThink next) {
    MoverRecord* r = door_record(host, h);
    if (r == nullptr) return;
    // A door usable while open gets its closing think but no time, and a time of 0 is never due.
    // It stays open until trigger_mover_chain fills in the time.
    if (r->usable_when_open != 0) {
        r->touch_lock = false;
        r->think_kind = next;
        r->think_time = 0;
    } else {
        const MoverWait wait = read_mover_wait(host, ctx, h);
        r = door_record(host, h);
        if (r != nullptr && wait.present) {
            r->think_kind = next;
            // Added as unsigned so that a huge wait wraps instead of overflowing a signed integer.
            // At time 5000 a wait of 3000 makes the close due at 8000.
            r->think_time = static_cast<std::int32_t>(static_cast<std::uint32_t>(host.level_clock.time) +
                                                      static_cast<std::uint32_t>(wait.ms));
        }
    }
    if (r != nullptr) sync_mover_views(*r);
}

// The team reversal places each member through the door placement.
class DoorTeamSteps final : public script::MoverSteps {
public:
  void set_mover_position(level::LevelState& state, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                          DoorState door_state, std::int32_t start) override {
      mover::set_mover_position(state, ctx, h, door_state, start);
  }
  // The reversal only places and relinks its members; it pushes nothing,
  // undoes nothing and reaches no mover's arrival or trigger.
  script::PushOutcome push_entity_move(level::LevelState&, gsc::vm::ScriptCtx&, const script::MoverMove&,
                                       const world::CollisionWorld*, std::vector<entity::EntityHandle>&) override {
      return {};
  }
  script::MemberPush mover_push(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle) override {
      return {};
  }
  void undo_mover_move(level::LevelState&, gsc::vm::ScriptCtx&, const script::MoverMove&) override {}
  void undo_team_moves(level::LevelState&, gsc::vm::ScriptCtx&, std::span<const entity::EntityHandle>,
                       std::span<const script::MoverMove>) override {}
  void reached_binary_mover(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle) override {}
  void mover_trigger_state(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle) override {}
  void relink_entity(level::LevelState& state, gsc::vm::ScriptCtx& ctx, entity::EntityHandle mover) override {
      area::relink_entity(state, ctx, mover.number, mover.generation);
  }
};

// One shared instance is enough because the steps hold no state of their own.
script::MoverSteps& door_team_steps() {
    static DoorTeamSteps steps;
    return steps;
}

}  // namespace

// A slot past the end of the sound list, or one holding 0, adds no event, so callers need not
// check whether the door has that sound.
void play_door_sound(host::GameHost& host, entity::EntityHandle h, std::uint8_t slot) {
    const MoverRecord* r = mover_state_for_entity(host.movers, h);
    entity::GameEntity* e = host.table().get(h.number, h.generation);
    if (r == nullptr || e == nullptr || slot >= r->sounds.size() || r->sounds[slot] == 0) return;
    add_entity_event(*e, EVENT_DOOR_SOUND, static_cast<std::int32_t>(r->sounds[slot]));
}

// Unlike the one-shot sound, a missing record, slot or door state writes 0 here, so a loop left
// from an earlier movement is stopped and not kept.
void set_door_loop_sound(host::GameHost& host, entity::EntityHandle h, std::uint8_t slot) {
    const MoverRecord* r = mover_state_for_entity(host.movers, h);
    entity::GameEntity* e = host.table().get(h.number, h.generation);
    if (e == nullptr) return;
    e->loop_sound = r == nullptr || r->trigger_state == DoorTrigger::NoDoor || slot >= r->sounds.size()
                        ? 0
                        : r->sounds[slot];
}

// Reads the script's wait as milliseconds. Only exactly -1000 means no wait. A missing or
// non-numeric field counts as 0 and is still present, so the mover returns without delay.
MoverWait read_mover_wait(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h) {
    const std::optional<gsc::Value> v = fields::read_script_field(host, ctx, h.number, h.generation, ctx.intern_exact("wait"));
    const float value = v && v->is_number() ? v->as_f32() : 0.0f;
    return MoverWait{value != -1000.0f, net::trunc_f64_to_i32(static_cast<double>(value))};
}

// Puts one door into a state: picks the trajectory for it, then writes the origin and relinks. The
// order matters, since the origin comes from the new trajectory and the relink must follow the
// origin it is to use.
void set_mover_position(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                        DoorState state, std::int32_t time) {
    MoverRecord* r = door_record(host, h);
    if (r == nullptr) return;
    r->door_state = state;
    // Both motions get the start time whatever the state, though each state below rewrites only
    // one of them. A rotator's move trajectory keeps its type and base.
    r->move().trajectory.trTime = time;
    r->rotate().trajectory.trTime = time;
    r->move().active = 1;
    const math::Vec3 angles = mover_vector_field(host, ctx, h, "angles");
    // The full turn as an angle vector: axis {0, 1, 0} with degrees 90 gives {0, 90, 0}. A negated
    // degrees value swings the door the other way.
    const math::Vec3 turn = scaled(r->rotate_axis, r->degrees);
    switch (state) {
        case DoorState::Closed:
            stationary(r->move().trajectory, r->pos1);
            r->touch_lock = false;
            break;
        case DoorState::Open:
            stationary(r->move().trajectory, r->pos2);
            break;
        case DoorState::Opening:
            linear(r->move().trajectory, r->pos1, math::sub(r->pos2, r->pos1), r->open_ms);
            break;
        case DoorState::Closing:
            // The path runs from pos2 back to pos1. A separate closing time applies only where the
            // record asks for it; otherwise closing takes as long as opening.
            linear(r->move().trajectory, r->pos2, math::sub(r->pos1, r->pos2),
                   r->close_uses_close_ms ? r->close_ms : r->open_ms);
            break;
        case DoorState::RotatorClosed:
        case DoorState::RotatorOpen:
            // A resting rotator is based on its current angles field, so a caller that wants it to
            // rest elsewhere must write that field first, as StartOpen does.
            stationary(r->rotate().trajectory, angles);
            break;
        case DoorState::RotatorOpening:
            linear(r->rotate().trajectory, math::Vec3{}, turn, r->open_ms);
            r->rotate().active = 1;
            break;
        case DoorState::RotatorClosing:
            // Starts at the full turn and subtracts it again, ending at zero. This works only
            // while degrees keeps the sign it had when the door opened.
            linear(r->rotate().trajectory, turn, math::sub(math::Vec3{}, turn), r->open_ms);
            r->rotate().active = 1;
            r->touch_lock = false;
            break;
        default: break;
    }
    sync_mover_views(*r);
    // Evaluated at the level clock and not at `time`, which may lie ahead: a triggered door passes
    // now + 50.
    const math::Vec3 origin = trajectory_f64_at(r->move().trajectory, host.level_clock.time);
    write_mover_field(host, ctx, h, "origin", gsc::Value::vector(origin));
    relink_mover(host, ctx, h);
}

// Gives the whole chain the same state and start time, which keeps double doors in step. The
// member list is gathered before the first one moves.
void set_team_position(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h, DoorState state,
                       std::int32_t time) {
    for (const entity::EntityHandle member : team_of(host, h)) set_mover_position(host, ctx, member, state, time);
}

// Decides whether a rotator's closing sounds are played. The door must lie in a cluster visible
// from the player's and in the same area.
bool door_audible(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h) {
    std::optional<entity::EntityHandle> player;
    // The search stops at the lowest-numbered entity whose classname is "player", so that one
    // player decides. Without a player nothing is audible; without a map everything is.
    for (std::uint32_t n = 0; n < world::ENTITY_NUM_WORLD && !player; ++n) {
        const std::optional<entity::EntityHandle> at = host.table().entity_handle_at(n);
        if (!at) continue;
        const std::optional<gsc::Value> c =
            fields::read_script_field(host, ctx, at->number, at->generation, ctx.intern_exact("classname"));
        if (c && c->kind() == gsc::ValueKind::String && ctx.atoms().text(c->as_atom()) == "player") player = at;
    }
    if (!player) return false;
    if (host.geometry.map_world == nullptr) return true;
    const math::Vec3 a = mover_vector_field(host, ctx, *player, "origin");
    const math::Vec3 b = mover_vector_field(host, ctx, h, "origin");
    const world::MapWorld& map = *host.geometry.map_world;
    return world::cluster_visible(map, world::point_cluster(map, a), world::point_cluster(map, b)) &&
           world::point_area(map, a) == world::point_area(map, b);
}

// Settles a door whose motion has ended: the moving state becomes its resting state. An opened
// door then plans its closing, and a closed one shuts its area portal.
void binary_mover_state_step(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h) {
    MoverRecord* r = door_record(host, h);
    if (r == nullptr || r->door_class == MoverKind::Other) return;
    // The movement is over, so its loop stops before any end sound is added.
    if (entity::GameEntity* e = host.table().get(h.number, h.generation)) e->loop_sound = 0;
    const std::int32_t now = host.level_clock.time;
    switch (r->door_state) {
        case DoorState::Opening:
            set_mover_position(host, ctx, h, DoorState::Open, now);
            play_door_sound(host, h, DOOR_OPEN_END);
            schedule_next(host, ctx, h, DoorThink::Close);
            break;
        case DoorState::RotatorOpening:
            set_mover_position(host, ctx, h, DoorState::RotatorOpen, now);
            play_door_sound(host, h, DOOR_OPEN_END);
            schedule_next(host, ctx, h, DoorThink::RotatorClose);
            break;
        case DoorState::Closing:
            set_mover_position(host, ctx, h, DoorState::Closed, now);
            play_door_sound(host, h, DOOR_CLOSE_END);
            // The portal shuts only now, at the end of the closing. Shutting it when the door
            // starts to close would cut off the area behind it while the gap is still open.
            damage::adjust_area_portal_state(host, h.number, h.generation, false);
            break;
        case DoorState::RotatorClosing:
            set_mover_position(host, ctx, h, DoorState::RotatorClosed, now);
            if (door_audible(host, ctx, h)) play_door_sound(host, h, DOOR_CLOSE_END);
            damage::adjust_area_portal_state(host, h.number, h.generation, false);
            break;
        // Arriving while already at rest means that state and trajectory disagree, which is raised
        // as a game error.
        default: raise_bad_state(host); break;
    }
}

// Handles arrival for both kinds of mover. It first repeats the area links the record asks for,
// then checks the position and the rotation each for an end that has been reached.
void Reached_BinaryMover(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h) {
    MoverRecord* r = mover_state_for_entity(host.movers, h);
    if (r != nullptr && r->relink_count > 0 && h.number < host.geometry.area_tree.links.size() &&
        host.geometry.area_tree.links[h.number].linked()) {
        const area::AreaLink& row = host.geometry.area_tree.links[h.number];
        // The bounds are copied out of the row first, because linking works on the same tree that
        // holds the row.
        area::AreaLinkParams params;
        params.absmin = row.absmin;
        params.absmax = row.absmax;
        params.contents = row.contents;
        for (std::uint8_t i = 0; i < r->relink_count; ++i) area::area_link_entity(host.geometry.area_tree, h.number, params);
    }
    r = mover_state_for_entity(host.movers, h);
    if (r == nullptr || (!r->simple_binary && r->trigger_state == DoorTrigger::NoDoor)) return;
    const std::int32_t now = host.level_clock.time;
    // Pass 0 is the position and pass 1 the rotation. The record is fetched anew for each, since
    // the first pass may have changed or removed it. Once an error is raised, the remaining pass
    // does nothing.
    for (int which = 0; which < 2; ++which) {
        r = mover_state_for_entity(host.movers, h);
        if (r == nullptr) return;
        const MoverMotion& m = which == 0 ? r->move() : r->rotate();
        // A motion without an end (the sine of a bobbing or pendulum brush)
        // never arrives.
        if (!ends(m) || !reached(m, now) || host.level_end.game_error) continue;
        if (r->trigger_state != DoorTrigger::NoDoor) {
            binary_mover_state_step(host, ctx, h);
            continue;
        }
        if (r->moverState == BinaryState::ToPos2) {
            set_mover_state(host, ctx, h, BinaryState::AtPos2, now);
            const MoverWait wait = read_mover_wait(host, ctx, h);
            // Without a wait no return time is set, and the mover stays at its second position.
            // Otherwise mover_trigger_state sends it back when the time comes.
            if (wait.present) {
                if (MoverRecord* again = mover_state_for_entity(host.movers, h)) {
                    again->return_time = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) +
                                                                   static_cast<std::uint32_t>(wait.ms));
                }
            }
        } else if (r->moverState == BinaryState::ToPos1) {
            set_mover_state(host, ctx, h, BinaryState::AtPos1, now);
        } else {
            raise_bad_state(host);
        }
    }
}

// Runs a door's pending think once it is due. Any time below 1 means none is pending.
void run_mover_think(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h) {
    MoverRecord* r = door_record(host, h);
    if (r == nullptr || r->think_time < 1 || host.level_clock.time < r->think_time) return;
    // Cleared before the think runs, so each think fires once unless its own case sets a new time,
    // as FindTeam does.
    r->think_time = 0;
    const std::int32_t now = host.level_clock.time;
    const entity::GameEntity* e = host.table().get(h.number, h.generation);
    switch (r->think_kind) {
        case DoorThink::FindTeam: {
            // The follow-up think comes 100 ms later. A slave leaves with its kind unchanged, so
            // it merely asks again then and leaves the team's choice to the master.
            r->think_time = now + 100;
            if (e == nullptr || e->team_slave) return;
            // Picks the follow-up: NotNeeded doors are simply placed, rotating doors go to
            // StartOpen, and others get a trigger of their own only with spawnflag 8.
            if (r->trigger_state == DoorTrigger::NotNeeded) {
                r->think_kind = DoorThink::PlaceTeam;
            } else if (r->door_class == MoverKind::RotatingDoor) {
                r->think_kind = DoorThink::StartOpen;
            } else {
                r->think_kind = (r->spawnflags & 8) != 0 ? DoorThink::SpawnTrigger : DoorThink::PlaceTeam;
            }
            // The master's key setting is copied over every member that has a record, so no member
            // keeps a different one.
            const std::uint8_t key = r->has_key;
            for (const entity::EntityHandle member : team_of(host, h)) {
                if (MoverRecord* m = mover_state_for_entity(host.movers, member)) {
                    m->has_key = key;
                    sync_mover_views(*m);
                }
            }
            return;
        }
        case DoorThink::PlaceTeam:
            set_team_position(host, ctx, h, r->door_state, now);
            return;
        // Builds one trigger around the whole team. Its box is the union of the members' linked
        // bounds, widened along its thinnest side.
        case DoorThink::SpawnTrigger: {
            const std::vector<entity::EntityHandle> team = team_of(host, h);
            bool any = false;
            math::Vec3 mins{};
            math::Vec3 maxs{};
            for (const entity::EntityHandle member : team) {
                if (MoverRecord* m = mover_state_for_entity(host.movers, member);
                    m != nullptr && m->trigger_state != DoorTrigger::NoDoor) {
                    // With this mark, a member that reaches FindTeam later chooses PlaceTeam and
                    // does not spawn a second trigger.
                    m->trigger_state = DoorTrigger::NotNeeded;
                    sync_mover_views(*m);
                }
                if (member.number >= host.geometry.area_tree.links.size() || !host.geometry.area_tree.links[member.number].linked()) {
                    continue;
                }
                const area::AreaLink& row = host.geometry.area_tree.links[member.number];
                for (std::size_t i = 0; i < 3; ++i) {
                    // The first linked member sets the box and later ones only widen it. Starting
                    // from the zero vectors would wrongly draw the world origin into the box.
                    mins[i] = any ? std::min(mins[i], row.absmin[i]) : row.absmin[i];
                    maxs[i] = any ? std::max(maxs[i], row.absmax[i]) : row.absmax[i];
                }
                any = true;
            }
            std::size_t axis = 0;
            for (std::size_t i = 1; i < 3; ++i) {
                // The strict comparison leaves a tie with the lower axis. A box of 64 by 8 by 96
                // picks y, which then grows by 120 on each side, from 8 to 248.
                if (maxs[i] - mins[i] < maxs[axis] - mins[axis]) axis = i;
            }
            maxs[axis] += 120.0f;
            mins[axis] -= 120.0f;
            const DoorState state = r->door_state;
            Result<entity::EntityHandle> spawned = host.table().spawn_entity(ctx);
            // If no entity can be spawned the trigger is skipped, but the team is still placed
            // below.
            if (spawned) {
                trigger::TriggerRecord t;
                t.kind = trigger::TriggerKind::DoorOrPlatform;
                t.shape.mins = mins;
                t.shape.maxs = maxs;
                t.mover_number = h.number;
                // Keyed by the packed handle, and any record already under that key is replaced.
                host.triggers.insert_or_assign(spawned->packed(), t);
                set_entity_link_shape(host, ctx, *spawned,
                                      EntityLinkShape{0x40000000u, mins, maxs, entity::EntityShape::BrushEntity});
            }
            set_team_position(host, ctx, h, state, now);
            return;
        }
        case DoorThink::StartOpen: {
            // Only rotators with spawnflag 1 start open. For the others the cleared think time
            // leaves nothing pending, and they wait for a trigger.
            if ((r->spawnflags & 1) == 0) return;
            math::Vec3 angles = mover_vector_field(host, ctx, h, "angles");
            angles[1] += r->degrees;
            // Must come before set_mover_position, which takes the resting angles from this field.
            write_mover_field(host, ctx, h, "angles", gsc::Value::vector(angles));
            // Stores only the kind and no time, so the door stays open until a trigger supplies
            // one.
            if (MoverRecord* again = door_record(host, h)) again->think_kind = DoorThink::RotatorClose;
            set_mover_position(host, ctx, h, DoorState::RotatorOpen, now);
            damage::adjust_area_portal_state(host, h.number, h.generation, true);
            return;
        }
        case DoorThink::Close:
            // Moves the whole team, while the sounds below come from this entity alone.
            set_team_position(host, ctx, h, DoorState::Closing, now);
            play_door_sound(host, h, DOOR_CLOSING);
            set_door_loop_sound(host, h, DOOR_CLOSE_LOOP);
            return;
        case DoorThink::RotatorClose:
            set_team_position(host, ctx, h, DoorState::RotatorClosing, now);
            if (door_audible(host, ctx, h)) play_door_sound(host, h, DOOR_CLOSING);
            set_door_loop_sound(host, h, DOOR_CLOSE_LOOP);
            return;
        default: return;
    }
}

// Runs the door think first, then the return of a simple mover. A door normally uses think_time
// and a simple mover return_time, so the two timers do not stand in for each other.
void mover_trigger_state(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h) {
    run_mover_think(host, ctx, h);
    MoverRecord* r = mover_state_for_entity(host.movers, h);
    if (r == nullptr || !r->return_time || *r->return_time < 1 || host.level_clock.time < *r->return_time) return;
    // Cleared first, so that one expiry starts one return.
    r->return_time.reset();
    set_mover_state(host, ctx, h, BinaryState::ToPos1, host.level_clock.time);
}

// Reacts to a trigger according to what the door is doing: a closed one opens, an open one gets
// its closing time, and a moving one turns round. It returns false only for an entity without a
// door record.
bool trigger_mover_chain(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                         std::optional<entity::EntityHandle> activator) {
    MoverRecord* r = door_record(host, h);
    if (r == nullptr) return false;
    entity::GameEntity* e = host.table().get(h.number, h.generation);
    if (r->door_class == MoverKind::Other) {
        const std::optional<gsc::Value> speed =
            fields::read_script_field(host, ctx, h.number, h.generation, ctx.intern_exact("speed"));
        const float v = speed && speed->is_number() ? speed->as_f32() : 0.0f;
        // Spawnflag 4 selects component 2 and is tested first, flag 8 selects component 0, and
        // with neither set the speed goes to component 1.
        const std::size_t axis = (r->spawnflags & 4) != 0 ? 2 : (r->spawnflags & 8) != 0 ? 0 : 1;
        r->rotate().trajectory.trDelta[axis] = v;
        if ((r->spawnflags & 2) != 0 && e != nullptr) e->team_slave = false;
        area::relink_entity(host, ctx, h.number, h.generation);
        return true;
    }
    // A slave never moves by itself. The master is triggered in its place, and the call counts as
    // handled even if no master is found.
    if (e != nullptr && e->team_slave) {
        if (e->team_master && *e->team_master != h.number) {
            if (const std::optional<entity::EntityHandle> master = host.table().entity_handle_at(*e->team_master)) {
                (void)trigger_mover_chain(host, ctx, *master, activator);
            }
        }
        return true;
    }
    const std::int32_t now = host.level_clock.time;
    // Movement begins 50 ms after the trigger, so the trajectory starts slightly ahead of the
    // level clock.
    const std::int32_t start = now + 50;
    switch (r->door_state) {
        case DoorState::Closed:
        case DoorState::RotatorClosed: {
            bool flipped = false;
            // Chooses the swing direction so that the door opens away from the activator.
            // Spawnflag 32 turns this off, and an unlinked door has no bounds to measure, so both
            // keep the sign they have.
            if (r->door_class == MoverKind::RotatingDoor && (r->spawnflags & 32) == 0 &&
                h.number < host.geometry.area_tree.links.size() && host.geometry.area_tree.links[h.number].linked()) {
                const area::AreaLink& row = host.geometry.area_tree.links[h.number];
                const math::Vec3 origin = mover_vector_field(host, ctx, h, "origin");
                math::Vec3 centre{};
                for (std::size_t i = 0; i < 3; ++i) centre[i] = (row.absmin[i] + row.absmax[i]) * 0.5f;
                // Points from the door's origin to the middle of its bounds, which is the
                // direction the closed leaf lies in.
                const math::Vec3 d = math::sub(centre, origin);
                double yaw = 0.0;
                double pitch = 0.0;
                if (d[0] == 0.0f && d[1] == 0.0f) {
                    // A leaf straight above or below its origin has no yaw. Pitch counts downward
                    // as positive, so up is 270 and down is 90.
                    pitch = d[2] > 0.0f ? 270.0 : 90.0;
                } else {
                    yaw = math::atan2(d[1], d[0]) * 180.0 / std::numbers::pi;
                    if (yaw < 0.0) yaw += 360.0;
                    const double horizontal = std::sqrt(static_cast<double>(d[0]) * d[0] + static_cast<double>(d[1]) * d[1]);
                    pitch = -math::atan2(d[2], horizontal) * 180.0 / std::numbers::pi;
                    if (pitch < 0.0) pitch += 360.0;
                }
                // Adding the swing gives the direction the leaf would have once open. A leaf at
                // yaw 0 with degrees 90 ends at yaw 90, so forward is about {0, 1, 0}.
                if (r->rotate_axis[1] != 0.0f) yaw += r->degrees;
                if (r->rotate_axis[0] != 0.0f) pitch += r->degrees;
                if (activator) {
                    const auto p = static_cast<float>(pitch * std::numbers::pi / 180.0);
                    const auto y = static_cast<float>(yaw * std::numbers::pi / 180.0);
                    const math::Vec3 forward{math::cosf(p) * math::cosf(y), math::cosf(p) * math::sinf(y), -math::sinf(p)};
                    const math::Vec3 to = math::sub(mover_vector_field(host, ctx, *activator, "origin"), centre);
                    const float len = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
                    const math::Vec3 unit = len == 0.0f ? math::Vec3{} : math::Vec3{to[0] / len, to[1] / len, to[2] / len};
                    // An activator 40 units from the centre along +y gives a product of about 1,
                    // so the leaf would swing onto them and is reversed to -90. Standing exactly
                    // at the centre gives 0 and also reverses.
                    if (forward[0] * unit[0] + forward[1] * unit[1] + forward[2] * unit[2] >= 0.0f) {
                        for (const entity::EntityHandle member : team_of(host, h)) {
                            // Each member with a record is negated, not just the master. The new
                            // sign stays in the record, so closing retraces the same arc and
                            // another use from that side needs no change.
                            if (MoverRecord* m = mover_state_for_entity(host.movers, member)) m->degrees = -m->degrees;
                        }
                        set_team_position(host, ctx, h, DoorState::RotatorOpening, start);
                        flipped = true;
                    }
                }
            }
            if (!flipped)
                set_team_position(
                    host, ctx, h,
                    r->door_state == DoorState::Closed ? DoorState::Opening : DoorState::RotatorOpening,
                    start);
            if (entity::GameEntity* again = host.table().get(h.number, h.generation)) again->loop_sound = 0;
            // Doors opened no later than this time stay silent, both for the opening sound and for
            // the loop.
            if (now > DOOR_SILENT_UNTIL) {
                play_door_sound(host, h, DOOR_OPENING);
                set_door_loop_sound(host, h, DOOR_OPEN_LOOP);
            }
            // Opened as the movement starts, so the area behind is already connected when the
            // first gap appears.
            damage::adjust_area_portal_state(host, h.number, h.generation, true);
            return true;
        }
        case DoorState::Open:
        case DoorState::RotatorOpen: {
            if (r->usable_when_open != 0) {
                // Supplies the time that schedule_next left at 0, so the stored closing think
                // comes due 50 ms from now.
                r->think_time = start;
                return true;
            }
            const DoorState state = r->door_state;
            const MoverWait wait = read_mover_wait(host, ctx, h);
            MoverRecord* again = door_record(host, h);
            if (again == nullptr) return true;
            if (state == DoorState::RotatorOpen) {
                // Triggering an open door restarts its wait from now. A rotator without a wait
                // gets a time already past, such as 4000 at time 5000, and so closes at its next
                // think; a sliding door without one keeps its think time and stays open.
                again->think_time = wait.present ? now + wait.ms : now - 1000;
            } else if (wait.present) {
                again->think_time = now + wait.ms;
            }
            return true;
        }
        case DoorState::Opening:
        case DoorState::Closing:
        case DoorState::RotatorOpening:
        case DoorState::RotatorClosing: {
            // Read before the reversal, which changes the state. A door that was closing now
            // opens, so it plays the opening sound, and the other way round.
            const bool closing =
                r->door_state == DoorState::Closing || r->door_state == DoorState::RotatorClosing;
            script::reverse_blocked_mover(host, ctx, h.number, h.generation, door_team_steps());
            if (now > DOOR_SILENT_UNTIL) play_door_sound(host, h, closing ? DOOR_OPENING : DOOR_CLOSING);
            return true;
        }
        default: return true;
    }
}

// Starts a simple mover from its first position, or renews its stay at the second. A use while it
// is moving changes nothing but still returns true; false means the entity is no simple mover.
bool binary_mover_use(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h) {
    MoverRecord* r = mover_state_for_entity(host.movers, h);
    if (r == nullptr || !r->simple_binary) return false;
    // The sine of a bobbing or pendulum brush is its whole life: the two
    // positions of the simple machine would stop it at the origin.
    if (r->move().trajectory.trType == TrajectoryType::Sine || r->rotate().trajectory.trType == TrajectoryType::Sine) {
        return true;
    }
    switch (r->moverState) {
        case BinaryState::AtPos1:
            set_mover_state(host, ctx, h, BinaryState::ToPos2, host.level_clock.time + 50);
            break;
        case BinaryState::AtPos2: {
            const MoverWait wait = read_mover_wait(host, ctx, h);
            if (!wait.present) break;
            // Each further use pushes the return back: a wait of 2000 used at time 7000 moves it
            // to 9000. Without a wait there is no return to renew.
            if (MoverRecord* again = mover_state_for_entity(host.movers, h)) again->return_time = host.level_clock.time + wait.ms;
            break;
        }
        default: break;
    }
    return true;
}

// Switches a simple mover's state and restarts its clocks, then writes the origin and relinks in
// that order.
void set_mover_state(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h, BinaryState state,
                     std::int32_t time) {
    MoverRecord* r = mover_state_for_entity(host.movers, h);
    if (r == nullptr) return;
    r->moverState = state;
    r->move().active = 1;
    net::Trajectory& tr = r->move().trajectory;
    if (state == BinaryState::AtPos1 || state == BinaryState::AtPos2) {
        tr.trType = TrajectoryType::Stationary;
        tr.trBase = {0.0f, 0.0f, 0.0f};
    } else {
        tr.trType = TrajectoryType::LinearStop;
        tr.trBase = {0.0f, 0.0f, 0.0f};
        tr.trDelta = {0.0f, 0.0f, 0.0f};
        // Base and delta are zero, so the moving states cover no distance and serve as a 1 ms
        // timer. With a start of 1050, Reached_BinaryMover sees the end from 1051 on.
        tr.trDuration = 1;
    }
    tr.trTime = time;
    r->rotate().trajectory.trTime = time;
    write_mover_field(host, ctx, h, "origin", gsc::Value::vector(trajectory_f64_at(tr, host.level_clock.time)));
    relink_mover(host, ctx, h);
}

}  // namespace brov::game::mover
