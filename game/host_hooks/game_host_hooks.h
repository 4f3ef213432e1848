#pragma once
// The hooks through which the game host reaches what later subsystems own
// (radius damage, vehicle occupant damage, the spectator scoreboard, the
// link state after a placement write, spawn settling and the per-game
// queries), apart from the host record so that a subsystem that implements
// them needs only this and `GameHost&`. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/area/area_tree.h"
#include "game/damage/damage_records.h"
#include "game/entity/table.h"
#include "game/host_types/client_queues.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::world {
struct EntityShape;
}

namespace brov::game::host {

// Work of later subsystems that the host runs on their behalf.
class GameHostHooks {
  public:
    virtual ~GameHostHooks() = default;

    // Host operations -1, -2 and -3 are queued only by the subsystems that
    // handle them; reaching one a hooks object does not handle is the
    // internal error "host op without a handler on this host".
    // Host operation -1: the shared combat builtins' radius damage step.
    virtual void radius_damage(GameHost&, gsc::vm::ScriptCtx&) = 0;
    // Host operation -2: the damage callback of a UO vehicle occupant has
    // run (`vehicle::vehicle_damage_callback`).
    virtual void vehicle_occupant_damage(GameHost&, gsc::vm::ScriptCtx&) = 0;
    // Host operation -3: the CoD4 radius damage step
    // (`cod4::cod4_radius_damage_impl`).
    virtual void cod4_radius_damage(GameHost&, gsc::vm::ScriptCtx&) = 0;
    // Host operations 0 and up: the scoreboard for the spectators waiting on
    // `n` (`commands::scoreboard_to_spectators`).
    virtual void spectator_scoreboard(GameHost& host, gsc::vm::ScriptCtx& ctx, std::int32_t n) = 0;
    // Which placement field a write changed.
    enum class PlacementField : std::uint8_t { Origin, Angles };
    // After a field write of `origin` or `angles` to an entity below 1024:
    // the entity's link state follows the new placement.
    virtual void placement_written(GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle, PlacementField) = 0;

    // The entity's absolute box (mins, maxs); none when it has none
    // (`host::entity_absolute_bounds`).
    virtual std::optional<std::pair<math::Vec3, math::Vec3>> entity_absolute_bounds(
        GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle) = 0;
    // The upright capsule of a client's box (centre, half extents) against
    // brushes placed at `origin`.
    virtual bool client_capsule_touches_brushes(const math::Vec3& centre, const math::Vec3& half,
                                                const math::Vec3& origin,
                                                std::span<const std::vector<world::CollisionPlane>> brushes) = 0;
    // A hit on a damage trigger, given the damage (at least 1), the attacker
    // and the position of the means of death in the game's list; 2 fires the
    // trigger with the touch records full (`script::damage_trigger_hit_at`).
    virtual std::int32_t damage_trigger_hit(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                            entity::EntityHandle trigger, std::int32_t damage,
                                            entity::EntityHandle attacker, std::uint32_t means_of_death) = 0;
    // The position of a means of death in the game's list; 0 when absent
    // (`script::means_of_death_position`).
    virtual std::uint32_t means_of_death_position(const GameHost& host, std::string_view means_of_death) = 0;
    // The six arguments of the scripts' damage callbacks for one hit
    // (`script::build_damage_callback_args`).
    virtual std::vector<gsc::Value> build_damage_callback_args(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                               const damage::DamageDetails& details,
                                                               std::int32_t damage,
                                                               entity::EntityHandle attacker) = 0;
    // Activates a mover and the movers chained to it.
    virtual void trigger_mover_chain(GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle mover,
                                     entity::EntityHandle activator) = 0;
    // Damage to a UO vehicle (target, inflictor, attacker), its notifies
    // queued on the context; false when the target has no vehicle record
    // (`vehicle::apply_vehicle_damage`, the flags' value-1 bit asking for
    // the minimum damage).
    virtual bool apply_vehicle_damage(GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle target,
                                      entity::EntityHandle inflictor, entity::EntityHandle attacker,
                                      const damage::DamageDetails& details) = 0;
    // The x/y box (min x, min y, max x, max y) a model is placed by, from the
    // host's model box cache; none for a model that does not load.
    virtual std::optional<area::AreaRect> model_bounds_by_name(GameHost& host, std::string_view name) = 0;
    // After `setmodel` changed an entity's model: a UO vehicle reloads its
    // collision model from the new one; nothing for other entities.
    virtual void vehicle_model_changed(GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity) = 0;
    // `useby` on a binary mover: schedules its next state. False, and
    // nothing done, for an entity that is none.
    virtual bool binary_mover_use(GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle mover) = 0;
    // What the settling move of a script spawn gives: the origin it settled
    // at (none when it did not move), the view yaw, the height of the
    // player's box, the entities it touched in the order of their first
    // touch, and the view clamp of a prone body.
    struct SpawnSettle {
        std::optional<math::Vec3> origin;
        float yaw = 0.0f;
        float box_height = 0.0f;
        std::vector<std::uint32_t> touched;
        ViewClamp clamp;
    };
    // The settling move of a script spawn of `client` at `origin` facing
    // `yaw` for spawn mode `mode` (not the intermission), the move record of
    // protocol variant `variant`, against `obstacles`
    // (`cod1::settle_spawn_move`).
    virtual SpawnSettle settle_spawn_move(GameHost& host, std::uint32_t client, const math::Vec3& origin,
                                          float yaw, SpawnMode mode, std::uint8_t variant,
                                          std::span<const world::EntityShape> obstacles) = 0;
    // The CoD2 launch of weapon `weapon` a player drops facing `yaw`
    // (`cod2::cod2_launch_dropped_item`).
    virtual gsc::VmResult<entity::EntityHandle> cod2_launch_dropped_item(GameHost& host,
                                                                         gsc::vm::ScriptCtx& ctx,
                                                                         std::uint32_t dropper,
                                                                         std::uint32_t weapon, float yaw) = 0;
};

// The hooks of a level state built without hooks of its own: those every
// served level runs (`mover::MoverHostHooks`).
GameHostHooks& default_host_hooks();

}  // namespace brov::game::host
