#pragma once
// The answers to the host hooks every served level gets, whatever its game:
// the use of a door or of the simple machine, the relink after a placement
// write, a client's capsule against a brush model and a UO vehicle's model
// change; and the CoD1 family's mover spawns its spawn services call. Main
// thread only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "game/entity_step/entity_step.h"
#include "game/host_hooks/game_host_hooks.h"
#include "game/mover/mover_step.h"
#include "game/spawn.h"

namespace brov::game::mover {

class MoverHostHooks : public host::GameHostHooks {
public:
    void trigger_mover_chain(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle mover,
                             entity::EntityHandle activator) override;
    bool binary_mover_use(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle mover) override;
    // An `origin` write relinks the entity; an `angles` write leaves the
    // link to the next relink, since a relink snaps the angles it places by.
    // A client slot is left to its movement's own link.
    void placement_written(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                           PlacementField field) override;
    // The client's upright capsule against the brushes at `origin`, as
    // `istouching` and the trigger shape tests ask it on every game.
    bool client_capsule_touches_brushes(const math::Vec3& centre, const math::Vec3& half, const math::Vec3& origin,
                                        std::span<const std::vector<world::CollisionPlane>> brushes) override;
    // A UO vehicle reloads the wheel and gun tags of its collision model from
    // the new model; nothing for an entity without a vehicle record, so
    // nothing on the games without vehicles.
    void vehicle_model_changed(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity) override;

    // The routines every game's level runs through its host: the shared
    // radius damage, a UO occupant's damage callback and vehicle damage (none
    // where no vehicle record names the target), the spectators' scoreboard,
    // the absolute box, the damage triggers' hit, the means-of-death list,
    // the damage callbacks' arguments and the model box cache.
    void radius_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx) override;
    void vehicle_occupant_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx) override;
    void spectator_scoreboard(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::int32_t n) override;
    std::optional<std::pair<math::Vec3, math::Vec3>> entity_absolute_bounds(host::GameHost& host,
                                                                            gsc::vm::ScriptCtx& ctx,
                                                                            entity::EntityHandle handle) override;
    std::int32_t damage_trigger_hit(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle trigger,
                                    std::int32_t damage, entity::EntityHandle attacker,
                                    std::uint32_t means_of_death) override;
    std::uint32_t means_of_death_position(const host::GameHost& host, std::string_view means_of_death) override;
    std::vector<gsc::Value> build_damage_callback_args(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                       const damage::DamageDetails& details, std::int32_t damage,
                                                       entity::EntityHandle attacker) override;
    bool apply_vehicle_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle target,
                              entity::EntityHandle inflictor, entity::EntityHandle attacker,
                              const damage::DamageDetails& details) override;
    std::optional<area::AreaRect> model_bounds_by_name(host::GameHost& host, std::string_view name) override;
    // The three steps only one game queues or asks, each defined with its
    // game's code (game/cod4/radius.cpp, game/cod1/spawn_move.cpp,
    // game/cod2/drop_item.cpp), so the shared hooks include none of it:
    // host operation -3 is queued by the CoD4 radius damage alone, the
    // settling move is the CoD1 family's player move, and the dropped item's
    // launch is asked on CoD2 only.
    void cod4_radius_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx) override;
    SpawnSettle settle_spawn_move(host::GameHost& host, std::uint32_t client, const math::Vec3& origin, float yaw,
                                  host::SpawnMode mode, std::uint8_t variant,
                                  std::span<const world::EntityShape> obstacles) override;
    gsc::VmResult<entity::EntityHandle> cod2_launch_dropped_item(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                 std::uint32_t dropper, std::uint32_t weapon,
                                                                 float yaw) override;
};

// The CoD1 family's spawns of door, func and mover classes, as its spawn
// services answer them: an empty list is a script `spawn`, whose fields
// stand in for the keys.
void spawn_cod1_mover_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::SpawnArgs& keys,
                             entity::EntityHandle entity, std::string_view classname);
// Whether the use key offers the entity as a mover: a door or rotating door
// is offered whatever its state, whether the use opens it is the use key's
// to decide.
bool mover_offered_to_use(const host::GameHost& host, entity::EntityHandle entity);

// Queues a mover step's "movedone" / "rotatedone" events for the next
// script phase.
void queue_mover_notifies(host::GameHost& host, const MoverNotifies& notifies);

// The entity pass's mover run. Until the pushes of a plan are carried out
// by the team driver, a plan counts as gone through: its arrival runs at
// once, and a team's members step on their own turn of the pass. The step's
// notifies are queued for the next script phase.
class MoverEntityStepServices : public entity_step::EntityStepServices {
public:
    entity_step::MoverOutcome run_mover(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                        entity::EntityHandle mover) override;
    // A map item whose spawn was put off: `finish_spawning_item` drops it to
    // the floor and links it.
    void spawn_entity_from_keys(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle item) override;
    // The same on every game: the fall is `movement::move_entity_on_trajectory`
    // through the level's collision world, a landing turn and a free go to the
    // host's spawn services, and an item respawn is `respawn_item`.
    movement::FallingStep fall(host::GameHost& host, net::Trajectory& trajectory, math::Vec3& origin,
                               const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask,
                               std::int32_t time) override;
    math::Vec3 rotate_by_yaw_pitch(host::GameHost& host, const math::Vec3& angles, const math::Vec3& normal,
                                   bool weapon) override;
    void respawn_item(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle item) override;
    void free_entity(host::GameHost& host, entity::EntityHandle handle) override;
};

}  // namespace brov::game::mover
