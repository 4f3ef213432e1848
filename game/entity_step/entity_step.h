#pragma once
// The script-entity step of every game's entity pass: for one entity it
// decides, in a fixed order, what moves it this frame. A linked child
// follows its parent (or the parent's tag); an entity the scripts move is
// left to them; an entity with a mover record runs as a mover; anything else
// loose falls under gravity until it lands (dropped items), and an item's
// pending respawn or delayed spawn runs once due.
//
// The composition of a child's placement follows the running game's
// arithmetic: CoD2 and CoD4 in single precision, the CoD1 family in double
// sums rounded once, CoD 1.5 and UO reading the angles back with
// `math::axis_to_angles`, the others with `math::axis_to_angles_with_roll`;
// the clients see the last bits.
//
// Steps owned by other parts of the game (running a mover, an item's
// landing turn, spawning from keys) go through `EntityStepServices`. Main
// thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/movement/falling.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"
#include "net/trajectory.h"

namespace brov::game::entity_step {

// What running one mover for the frame handed back: the mover code's
// trajectory state, for the frame to carry out.
struct MoverOutcome {
    std::vector<entity::EntityHandle> movers;
    std::optional<std::uint32_t> trajectory_state;
    friend bool operator==(const MoverOutcome&, const MoverOutcome&) = default;
};

// The result of one step: the mover outcome when the entity ran as a
// mover, and whether the pass runs the entity's think afterwards (not when
// the entity was left to the scripts).
struct ScriptEntityStep {
    MoverOutcome outcome;
    bool think = true;
};

// The steps of other parts (every served level's are
// `mover::MoverEntityStepServices`).
class EntityStepServices {
public:
    virtual ~EntityStepServices() = default;
    virtual MoverOutcome run_mover(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle mover) = 0;
    virtual movement::FallingStep fall(host::GameHost& host, net::Trajectory& trajectory, math::Vec3& origin,
                                       const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask,
                                       std::int32_t time) = 0;
    virtual math::Vec3 rotate_by_yaw_pitch(host::GameHost& host, const math::Vec3& angles, const math::Vec3& normal,
                                           bool weapon) = 0;
    virtual void respawn_item(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle item) = 0;
    virtual void spawn_entity_from_keys(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity) = 0;
    virtual void free_entity(host::GameHost& host, entity::EntityHandle handle) = 0;
};
EntityStepServices& default_entity_step_services();

// The four steps in order; the first that applies ends the step.
ScriptEntityStep run_script_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                                   bool parent_ran, std::int32_t level_time,
                                   EntityStepServices& services = default_entity_step_services());

// Places a linked child on its parent (or the parent's tag; a missing tag
// hangs it on the parent itself) and relinks it; false when it has no link.
// With `parent_ran` and a parent that is no child itself, a parent mover's
// position is taken at the level time rather than from its "origin".
bool follow_link_parent(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle, bool parent_ran);

// Whether the scripts move the entity: a live one with the script-mover flag
// that is a mover (a tram car or rotating one is unlinked from the area tree
// and the collision world), or a script model, origin or brush model.
bool skip_script_moved_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle);

// One frame of free fall and the item's pending action; false (nothing done)
// for a linked or free entity or one without physics.
bool run_item_physics(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                      std::int32_t level_time, EntityStepServices& services = default_entity_step_services());

// The item's pending action once due at `level_time`: kind 2 respawns it,
// kind 3 spawns it from its keys, each after clearing the think; false when
// none was due.
bool run_due_item_action(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                         std::int32_t level_time, EntityStepServices& services = default_entity_step_services());

// An entity's physics box as the pusher sees it.
struct ItemPhysicsBox {
    math::Vec3 origin{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t clip_mask = 0;
    std::uint32_t ground_entity = 0;
};
// None for an entity without physics (free, state 2, or the no-physics
// flag); a zero clip mask reports 17.
std::optional<ItemPhysicsBox> item_physics_box(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                               entity::EntityHandle handle);

// The clip mask a falling entity without its own traces with.
inline constexpr std::uint32_t ITEM_FALL_MASK = 0x491;

}  // namespace brov::game::entity_step
