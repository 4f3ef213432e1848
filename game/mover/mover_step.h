#pragma once
// The frame step of one mover: its motions advance a phase where one ran
// out, the entity is written at its new pose and, when it moved in the
// collision world, the entities in the volume it swept are handed back as a
// push plan for the mover-team driver (`script::move_single_mover`,
// `script::move_mover_team`). A blocked push is undone here: the step's
// phase switches and notifies are withdrawn and the motion resumes one frame
// later from the same point. Main thread only, inside the entity pass.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::mover {

// Event text and receiver of the "movedone" / "rotatedone" events of a step.
using MoverNotifies = std::vector<std::pair<std::string, entity::EntityHandle>>;

// How the mover stands in the collision world.
enum class MoverCollisionState : std::uint8_t { NotLinked, Linked, ToLink };

struct MoverPushPlan {
    MoverNotifies notifies;
    // Entity numbers in the swept box; none when no push query ran.
    std::optional<std::vector<std::uint32_t>> touched;
    MoverCollisionState collision_state = MoverCollisionState::NotLinked;
    entity::EntityHandle entity;
    math::Vec3 old_origin{};
    math::Vec3 old_angles{};
    math::Vec3 new_origin{};
    math::Vec3 new_angles{};
    bool query_done = false;
    math::Vec3 swept_mins{};
    math::Vec3 swept_maxs{};
};

enum class MoverRunKind : std::uint8_t {
    // The arrival has been handled; only the notifies are left to queue.
    Finished,
    // A single mover whose touched entities are to be pushed.
    Plan,
    // A team captain; the team driver moves the members.
    TeamPlan,
};

struct MoverRun {
    MoverRunKind kind = MoverRunKind::Finished;
    MoverPushPlan plan;
};

// Contents of the entities a mover pushes.
inline constexpr std::uint32_t MOVER_PUSH_MASK = 0x2000180u;

// Steps the mover and decides who carries the rest: see the file comment.
MoverRun run_mover(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity);

// The step itself; a mover without a record (or whose slot is free, which
// also drops its record) gives an empty plan, one at rest a plan without
// `touched`.
MoverPushPlan mover_push(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity);

// Undoes the step that made `plan`: the motions as they were, the step's
// notifies taken back out of the host's pending notifies, both trajectories
// one frame later, the entity back at the old pose.
void restore_pushed_mover(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const MoverPushPlan& plan);

// Undoes a blocked team step: members with a plan as above, the others held
// one frame and placed where their trajectories now are.
void hold_mover_team(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const entity::EntityHandle> members,
                     std::span<const MoverPushPlan> plans);

// The angle as a 16-bit network short gives it back.
float quantise_mover_angle(float angle);

}  // namespace brov::game::mover
