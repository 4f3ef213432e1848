#pragma once
// The motions of a moving entity (script moves, doors, platforms): each
// mover record of the game host's mover map holds one motion for position
// and one for angles, a trajectory plus the plan of a three-phase move
// (accelerate, glide, decelerate). The phase step advances a motion when its
// phase ends; the views read a record as it stands at a time without
// changing it. Main thread only.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/entity/table.h"
#include "game/mover/mover_kinds.h"
#include "math/vec3.h"
#include "net/trajectory.h"

namespace brov::game::mover {

// A trajectory's position at `t`, evaluated in double as the movers read it.
inline math::Vec3 trajectory_f64_at(const net::Trajectory& tr, std::int32_t t) {
    return net::evaluate_trajectory_f64(tr, t);
}

// A vector as the array a trajectory keeps its base and delta in.
inline std::array<float, 3> as_trajectory_vector(const math::Vec3& v) { return {v[0], v[1], v[2]}; }

struct MoverMotion {
    // Units (or degrees) per second at the start of the decelerate phase.
    float speed = 0.0f;
    float glide_time = 0.0f;       // seconds
    float decelerate_time = 0.0f;  // seconds
    math::Vec3 a{};                // end of the accelerate phase
    math::Vec3 b{};                // end of the glide
    math::Vec3 c{};                // destination
    // Whatever waits for the end of the move, by the mover code's own id;
    // none while no move runs.
    std::optional<std::uint64_t> pending;
    std::uint64_t completion_token = 0;
    net::Trajectory trajectory;
    bool active = false;
    // Evaluated and stepped with single-precision intermediates.
    bool single_precision = false;
};

// The record of the mover map. The mover code keeps more state of its own;
// these are the fields the world core reads.
struct MoverRecord {
    MoverMotion pos;
    MoverMotion apos;
    bool toggle = false;
    bool binary_mover = false;
    // A door that needs no trigger reacts to damage.
    DoorTrigger binary_mode = DoorTrigger::NoDoor;
    // Closed: at rest in the start position; no door: the toggle's resting
    // state.
    DoorState state = DoorState::Closed;
    bool damage_toggle = false;
    // A locked door or platform is not started by its touch trigger.
    bool locked = false;
    // What the use key and the blocked-mover handling read. A record marked
    // absent counts as none.
    bool absent = false;
    MoverKind kind = MoverKind::Other;
    // The entity's spawnflags at spawn; bit value 4 on a two-position mover
    // is the crusher, which never turns back.
    std::int32_t spawnflags = 0;
    // Damage to a blocker each blocked frame; 0 none.
    std::int32_t dmg = 0;
    bool usable_when_open = false;
    bool activated = false;
    // The origin and angles the mover code keeps for the entity, where it
    // keeps them.
    struct Pose {
        math::Vec3 origin{};
        math::Vec3 angles{};
    };
    std::optional<Pose> saved_pose;

    // The mover code's own state. The fields above are the views other code
    // reads; `sync_mover_views` keeps them in step with these.
    std::optional<std::int32_t> return_time;
    std::optional<std::pair<MoverMotion, MoverMotion>> saved;
    std::optional<std::vector<std::string>> sent_notifies;
    std::array<std::uint32_t, 12> sounds{};
    math::Vec3 pos1{};
    math::Vec3 pos2{};
    std::int32_t open_ms = 1;
    std::int32_t close_ms = 1;
    float degrees = 0.0f;
    math::Vec3 rotate_axis{};
    std::int32_t think_time = 0;
    DoorState door_state = DoorState::Closed;
    DoorThink think_kind = DoorThink::None;
    MoverKind door_class = MoverKind::Other;
    bool close_uses_close_ms = false;
    bool has_key = false;
    bool touch_lock = false;
    DoorTrigger trigger_state = DoorTrigger::NoDoor;
    std::uint8_t relink_count = 0;
    BinaryState moverState = BinaryState::AtPos1;
    bool simple_binary = false;
    bool brush_spawned = false;
    bool damageable = false;
    MoverMotion& move() { return pos; }
    MoverMotion& rotate() { return apos; }
    const MoverMotion& move() const { return pos; }
    const MoverMotion& rotate() const { return apos; }
    // `toggle` above is the view of `brush_spawned`; the door's own
    // stays-open-until-used flag is `usable_when_open`.
};

// Writes the view fields (`kind`, `state`, `toggle`, `binary_mover`,
// `binary_mode`, `damage_toggle`, `locked`, `activated`) from the mover
// code's own ones.
void sync_mover_views(MoverRecord& record);

// Keyed by the packed entity handle.
using MoverMap = std::map<std::uint64_t, MoverRecord>;

// The unit vector of a single-precision motion's direction; the zero vector
// stays as it is.
using NormalizeFn = math::Vec3 (*)(const math::Vec3&);

// Ends the current phase when trTime + trDuration <= now and starts the next
// one; at the end of the move the motion becomes stationary at its end and
// hands back (pending, completion token). Nothing while no move is pending or
// the motion is stationary.
std::optional<std::pair<std::uint64_t, std::uint64_t>> step_mover_motion(MoverMotion& motion, std::int32_t now,
                                                                         NormalizeFn normalize);

// The (pos, apos) trajectories of the entity's record as they stand at
// `now`, stepped on copies; none without a record.
std::optional<std::pair<net::Trajectory, net::Trajectory>> mover_trajectories_at(const MoverMap& movers,
                                                                                 entity::EntityHandle entity,
                                                                                 std::int32_t now,
                                                                                 NormalizeFn normalize);

// The position and angles of the active motions at `now`.
struct MoverPlacement {
    std::optional<math::Vec3> position;
    std::optional<math::Vec3> angles;
};
std::optional<MoverPlacement> mover_trajectory_at(const MoverMap& movers, entity::EntityHandle entity,
                                                  std::int32_t now);

// After a script wrote the entity's "origin" (or "angles"): a record whose
// position (rotation) motion rests becomes stationary at `v` for good, and
// its saved pose follows. A running move, a record without that motion or no
// record: nothing changes.
void mover_sync_origin(MoverMap& movers, entity::EntityHandle entity, const math::Vec3& v);
void mover_sync_angles(MoverMap& movers, entity::EntityHandle entity, const math::Vec3& v);

const MoverRecord* mover_state_for_entity(const MoverMap& movers, entity::EntityHandle entity);
MoverRecord* mover_state_for_entity(MoverMap& movers, entity::EntityHandle entity);

// The record the use key reaches: a door's or a rotating door's (kind 0 or
// 1) that is not marked absent; none for every other entity, a rotator and
// a script mover included.
const MoverRecord* use_key_mover_record(const MoverMap& movers, entity::EntityHandle entity);

}  // namespace brov::game::mover
