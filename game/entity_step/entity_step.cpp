/*
 * Advances one entity by one step of the level: a linked entity is placed on its parent, one moved
 * by script is left alone, one with a mover record goes to the mover service, and what remains
 * falls as an item and runs its due action. The first of these that applies ends the step. They
 * share the host's entity table, link map and mover map. Field writes and services may change or
 * free entities, so pointers into the table are fetched again after such calls.
 */
#include "game/entity_step/entity_step.h"

#include <utility>

#include "game/area/area_tree.h"
#include "game/area/relink.h"
#include "game/fields/read.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/item.h"
#include "game/link.h"
#include "game/link_tag.h"
#include "game/mover/mover_hooks.h"
#include "game/mover/mover_motion.h"
#include "game/spawn.h"
#include "game/teams.h"
#include "math/x87.h"
#include "world/collision/entities.h"

namespace brov::game::entity_step {

namespace {

using entity::EntityHandle;
using entity::GameEntity;

// Pending actions the step runs itself.
constexpr std::uint32_t ACTION_RESPAWN_ITEM = 2;
constexpr std::uint32_t ACTION_SPAWN_FROM_KEYS = 3;
// The gravity trajectory, and the clip mask the pusher is told for an
// entity without its own.
constexpr net::TrajectoryType TR_GRAVITY = net::TrajectoryType::Gravity;
constexpr std::uint32_t PUSH_DEFAULT_MASK = 17;

// The result of the write is dropped, so a field that could not be written goes unnoticed by the
// caller.
void write_vector(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle h, std::string_view field,
                  const math::Vec3& v) {
    (void)fields::write_script_field(host, ctx, h.number, h.generation, ctx.intern_exact(field),
                                     gsc::Value::vector(v));
}

// Index 0 stands for no item, and an entity without kind_state is treated the same; the list is
// not asked in either case.
bool weapon_item(const host::GameHost& host, const GameEntity& e) {
    const std::uint32_t index = e.kind_state ? item_index_of(*e.kind_state) : 0;
    return index != 0 && item_kind(host.weapon_list, index) == ItemKind::Weapon;
}

ItemBounds physics_bounds(const host::GameHost& host, const GameEntity& e) { return item_bounds(weapon_item(host, e)); }

// 0 means the entity has no mask of its own. Callers then put in their own default, and these
// differ: ITEM_FALL_MASK for falling, PUSH_DEFAULT_MASK for the pusher.
std::uint32_t own_clip_mask(const GameEntity& e) { return e.kind_state ? e.kind_state->clip_mask : 0; }

// The child's placement composed onto the tag in the running game's
// arithmetic.
std::pair<math::Vec3, math::Vec3> compose_child(const host::GameHost& host, const Orientation& offset,
                                                const Orientation& tag) {
    const RulesProfile& rules = host.rules();
    // Float and double composition can differ in the last bits, so the profile picks the one to
    // use. The same holds for whether roll is recovered from the axes.
    const Orientation child = rules.links_in_double ? local_to_world_f64(offset, tag) : local_to_world_f32(offset, tag);
    if (rules.link_angles_with_roll) return {child.origin, math::axis_to_angles_with_roll(child.axis)};
    return {child.origin, math::axis_to_angles(child.axis)};
}

}  // namespace

// One instance shared by all callers, built on first use and kept until the program ends; nobody
// who gets the reference owns it.
EntityStepServices& default_entity_step_services() {
    static mover::MoverEntityStepServices services;
    return services;
}

ScriptEntityStep run_script_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle, bool parent_ran,
                                   std::int32_t level_time, EntityStepServices& services) {
    if (follow_link_parent(host, ctx, handle, parent_ran)) return {};
    // Must come before the mover check: a script-moved entity may have a mover record too, and
    // would otherwise be run a second time by the mover service.
    if (skip_script_moved_entity(host, ctx, handle)) return ScriptEntityStep{{}, 0};
    if (host.movers.contains(handle.packed())) return ScriptEntityStep{services.run_mover(host, ctx, handle), 1};
    (void)run_item_physics(host, ctx, handle, level_time, services);
    return {};
}

// Returns false only if the entity has no link, in which case nothing was touched. Otherwise the
// child's origin and angles are composed from the parent's placement and the link's offset.
bool follow_link_parent(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle, bool parent_ran) {
    const auto found = host.linking.links.find(handle);
    if (found == host.linking.links.end()) return false;
    // Copied, because the map it lies in is emptied by the next step. From there until the map is
    // put back at the end there must be no early return, or the level would lose its links.
    const LinkRecord link = found->second;
    // What the step's own field writes link meanwhile does not outlive it.
    LinkMap aside = std::exchange(host.linking.links, LinkMap{});

    const EntityHandle parent = link.parent;
    math::Vec3 parent_origin = entity_vector_field(host, ctx, parent, "origin");
    const math::Vec3 parent_angles = entity_vector_field(host, ctx, parent, "angles");
    // If the parent has already run and is not linked itself, its trajectory gives the position at
    // the current time, in place of the origin field. Only the position is taken from it; the
    // angles still come from the field.
    if (parent_ran && !aside.contains(parent)) {
        if (const std::optional<mover::MoverPlacement> at =
                mover::mover_trajectory_at(host.movers, parent, host.level_clock.time);
            at && at->position) {
            parent_origin = *at->position;
        }
    }
    const Orientation base{math::angles_to_entity_axis(parent_angles[0], parent_angles[1], parent_angles[2]),
                           parent_origin};
    // Stays the parent's own placement if the link names no tag or the tag cannot be placed.
    Orientation tag = base;
    if (link.tag) {
        const TagOutcome placed = tag_world_orientation(host, ctx, parent, base, std::string_view(*link.tag), true);
        if (placed) tag = *placed;
    }
    const auto [origin, angles] = compose_child(host, link.offset, tag);
    write_vector(host, ctx, handle, "origin", origin);
    write_vector(host, ctx, handle, "angles", angles);
    // Following a parent ends the child's own motion: the record stays gone after the link is
    // dissolved.
    host.movers.erase(handle.packed());
    // The parent moves a linked child, so the relink must not pass it over.
    if (GameEntity* e = host.table().get(handle.number, handle.generation)) {
        const bool linked = std::exchange(e->linked_to_parent, false);
        area::relink_entity(host, ctx, handle.number, handle.generation, area::EntityPlacement{origin, angles});
        // Looked up again because the entity may be gone after the relink; the flag is restored
        // only on one that is still there.
        if (GameEntity* again = host.table().get(handle.number, handle.generation)) again->linked_to_parent = linked;
    }
    host.linking.links = std::move(aside);
    return true;
}

// Returns true if the step is over for this entity. With a mover record that holds for any
// classname; without one only for the three script classes, and others go on to item physics.
bool skip_script_moved_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle) {
    const GameEntity* e = host.table().get(handle.number, handle.generation);
    if (e == nullptr || !e->physics.script_mover) return false;
    const std::string classname = entity_classname_text(host, ctx, handle);
    if (host.movers.contains(handle.packed())) {
        if ((classname == "func_tramcar" || classname == "func_rotating") &&
            handle.number < host.geometry.area_tree.links.size()) {
            area::area_unlink_entity(host.geometry.area_tree, handle.number);
            e = host.table().get(handle.number, handle.generation);
            if (e != nullptr && e->collision_model && host.geometry.collision_world != nullptr) {
                (void)world::unlink_entity_model(*host.geometry.collision_world, handle.number);
            }
        }
        return true;
    }
    return classname == "script_model" || classname == "script_origin" || classname == "script_brushmodel";
}

// Returns false if the entity is linked, gone or has no fall state, and true if it was handled,
// which includes being removed on the way.
bool run_item_physics(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle, std::int32_t level_time,
                      EntityStepServices& services) {
    if (host.linking.links.contains(handle)) return false;
    GameEntity* e = host.table().get(handle.number, handle.generation);
    if (e == nullptr || e->physics.state == entity::FallState::None) return false;

    // The step works on copies and stores them at the end, since the field writes and services in
    // between may leave the pointer stale.
    entity::EntityPhysics physics = e->physics;
    std::uint32_t ground = e->ground_entity;
    physics.mirror = physics.no_physics ? 1 : physics.source_flag;
    const bool falling = physics.trajectory.trType == TR_GRAVITY && physics.state == entity::FallState::Moving;
    // Nothing under the entity and no fall in progress: start one. An item at rest on some entity
    // keeps its ground number and is left lying.
    if (!falling && ground == world::ENTITY_NUM_NONE) {
        net::Trajectory& t = physics.trajectory;
        const bool at_rest = t.trDelta[0] == 0.0f && t.trDelta[1] == 0.0f && t.trDelta[2] == 0.0f;
        // Without a velocity the fall starts from the origin field. With one, the trajectory's
        // existing base is kept.
        if (at_rest) {
            const math::Vec3 origin = entity_vector_field(host, ctx, handle, "origin");
            t.trBase = {origin[0], origin[1], origin[2]};
        }
        t.trType = TR_GRAVITY;
        t.trTime = level_time;
        t.trDuration = 0;
        physics.state = entity::FallState::Moving;
    }
    // Without a collision world a fall can be started but not advanced; the new trajectory is
    // still stored below.
    if (physics.state == entity::FallState::Moving && host.geometry.collision_world != nullptr) {
        const bool weapon = weapon_item(host, *e);
        const ItemBounds box = item_bounds(weapon);
        const std::uint32_t mask = own_clip_mask(*e) != 0 ? own_clip_mask(*e) : ITEM_FALL_MASK;
        math::Vec3 origin = entity_vector_field(host, ctx, handle, "origin");
        const movement::FallingStep step =
            services.fall(host, physics.trajectory, origin, box.mins, box.maxs, mask, level_time);
        // Written for each outcome, even if the entity is removed right after.
        write_vector(host, ctx, handle, "origin", origin);
        switch (step.state) {
        case movement::FallingStep::State::Falling:
        case movement::FallingStep::State::PushedOff:
            break;
        case movement::FallingStep::State::Resting: {
            ground = step.entity_num;
            const math::Vec3 angles = entity_vector_field(host, ctx, handle, "angles");
            write_vector(host, ctx, handle, "angles", services.rotate_by_yaw_pitch(host, angles, step.normal, weapon));
            physics.state = entity::FallState::AtRest;
            physics.numbers = {};
            break;
        }
        case movement::FallingStep::State::Remove:
            // Returns before the copies are stored, as there is no entity left to store them in.
            services.free_entity(host, handle);
            return true;
        }
    }
    e = host.table().get(handle.number, handle.generation);
    if (e == nullptr) return true;
    e->physics.state = physics.state;
    e->physics.trajectory = physics.trajectory;
    e->physics.numbers = physics.numbers;
    e->physics.mirror = physics.mirror;
    e->ground_entity = ground;
    // Comes after the copies are stored, so that they cannot overwrite what a respawn or spawn
    // sets up.
    run_due_item_action(host, ctx, handle, level_time, services);
    return true;
}

bool run_due_item_action(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle, std::int32_t level_time,
                         EntityStepServices& services) {
    GameEntity* e = host.table().get(handle.number, handle.generation);
    if (e == nullptr) return false;
    const std::uint32_t action = e->think.kind;
    const std::int32_t due = e->next_think;
    // A due time of 0 means nothing is scheduled. The limit is inclusive: an action due at 900
    // waits at 899 and runs at 900. Other kinds of think are left untouched.
    if ((action != ACTION_RESPAWN_ITEM && action != ACTION_SPAWN_FROM_KEYS) || due == 0 || level_time < due) {
        return false;
    }
    // Cleared before the service is called, so that an action the service schedules for the entity
    // is not wiped out afterwards.
    e->think = entity::Think{};
    e->next_think = 0;
    if (action == ACTION_RESPAWN_ITEM) {
        services.respawn_item(host, ctx, handle);
    } else {
        services.spawn_entity_from_keys(host, ctx, handle);
    }
    return true;
}

// What the pusher needs to know of an item. Empty for an entity that is gone, has no fall state or
// has physics switched off.
std::optional<ItemPhysicsBox> item_physics_box(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle) {
    const GameEntity* e = host.table().get(handle.number, handle.generation);
    if (e == nullptr || e->physics.state == entity::FallState::None || e->physics.no_physics) return std::nullopt;
    const ItemBounds box = physics_bounds(host, *e);
    const std::uint32_t mask = own_clip_mask(*e) != 0 ? own_clip_mask(*e) : PUSH_DEFAULT_MASK;
    const std::uint32_t ground = e->ground_entity;
    return ItemPhysicsBox{entity_vector_field(host, ctx, handle, "origin"), box.mins, box.maxs, mask, ground};
}

}  // namespace brov::game::entity_step
