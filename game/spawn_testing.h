/*
 * Implements the `SpawnServices` interface in two layers for tests. Spawn code reaches these
 * methods through the pointer in `host.spawning.services`, so a test derives from a class here,
 * overrides the steps it wants to watch and installs the object before it spawns. Forwarding
 * methods pass the host on to the game's free functions, and the others give a fixed answer
 * meaning "nothing there". Neither class has fields of its own, so what a call changes lives in
 * the host.
 */
#pragma once
// Test support: spawn services for test doubles that answer only the
// services a test looks at. `SpawnServicesTesting`: the shared steps
// (registration, model set-up, turrets, the UO vehicle code, traces, player
// tags, frees) as the games run them, but an item keeps its angles where it
// lands, no mover spawn touches the entity, and no player has weapons to
// pick up. `LevelSpawnServicesTesting`: what a host made without a game's
// level gets, the shared steps with the movers' spawns and the slope
// rotation, still without player weapons.

#include "game/builtins/entity.h"
#include "game/combat/model_shapes.h"
#include "game/entity_placement.h"
#include "game/link_tag.h"
#include "game/mover/mover_hooks.h"
#include "game/spawn.h"
#include "game/vehicle/spawn.h"
#include "game/vehicle/vehicle.h"

namespace brov::game::testing {

class SpawnServicesTesting : public SpawnServices {
  public:
    gsc::VmResult<void> resolve_item_by_name(host::GameHost& host, gsc::vm::ScriptCtx&,
                                             std::string_view name) override {
        // `weapon_defs` is virtual: a double that overrides it also changes the definitions used
        // for registering items here.
        return register_spawn_item(host, name, weapon_defs(host));
    }
    void spawn_set_model(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::SpawnArgs& args,
                         entity::EntityHandle entity, std::string_view classname) override {
        // The namespace is needed. An unqualified call would find this method first, with the same
        // arguments, and recurse without end.
        builtins::spawn_set_model(host, ctx, args, entity, classname);
    }
    void drop_item_to_floor(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                            bool tilt) override {
        // Qualified for the same reason as `spawn_set_model`: the free function has the method's
        // name and arguments.
        game::drop_item_to_floor(host, ctx, entity, tilt);
    }
    gsc::VmResult<void> spawn_turret(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                                     std::string_view weapon, const TurretSpawnArgs& args) override {
        return spawn_map_turret(host, ctx, handle, weapon, args);
    }
    void prepare_vehicle_spawns(host::GameHost& host, gsc::vm::ScriptCtx&) override {
        vehicle::prepare_vehicle_spawns(host);
    }
    // One loaded vehicle info is enough to answer true.
    bool has_vehicle_definitions(const host::GameHost& host) const override { return !host.vehicles.infos.empty(); }
    gsc::VmResult<void> spawn_vehicle(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                                      world::SpawnArgs args) override {
        return vehicle::uo_vehicle_spawn(host, ctx, handle, args, true);
    }
    void load_vehicle_collmaps(host::GameHost& host, gsc::vm::ScriptCtx& ctx) override {
        vehicle::attach_vehicle_collmaps(host, ctx);
    }
    // An empty result is not the same as a trace that hit nothing. `finish_spawning_item` then
    // leaves the origin and angles as they are and takes the world as the ground.
    std::optional<world::TraceResult> trace_box(host::GameHost& host, const math::Vec3& start, const math::Vec3& end,
                                                const math::Vec3& mins, const math::Vec3& maxs,
                                                std::uint32_t mask) override {
        return spawn_trace_box(host, start, end, mins, maxs, mask);
    }
    // Turns a trace into the entity number that `finish_spawning_item` stores as the item's
    // ground.
    std::uint32_t trace_hit_entity(host::GameHost& host, const world::TraceResult& result) override {
        return spawn_trace_hit_entity(host, result);
    }
    std::optional<world::TraceResult> trace_line(host::GameHost& host, const math::Vec3& start, const math::Vec3& end,
                                                 std::uint32_t mask) override {
        return spawn_trace_line(host, start, end, mask);
    }
    std::optional<math::Vec3> player_tag_position(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                  entity::EntityHandle player, std::string_view tag) override {
        return player_tag_world_position(host, ctx, player, tag);
    }
    // `finish_spawning_item` calls this for an item stuck in solid. The handle must not be used
    // for the entity afterwards.
    void free_entity(host::GameHost& host, entity::EntityHandle handle) override { free_spawned_entity(host, handle); }

    // Ignores the surface normal. An item that lands on a slope gets its own angles written back,
    // so a test can compare them with the map's.
    math::Vec3 rotate_by_yaw_pitch(const math::Vec3& angles, const math::Vec3&, bool) override { return angles; }
    void spawn_cod1_movers(host::GameHost&, gsc::vm::ScriptCtx&, const world::SpawnArgs&, entity::EntityHandle,
                           std::string_view) override {}
    // An empty result means success, so spawning carries on as if the hook had run.
    gsc::VmResult<void> weapon_hook(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle,
                                    std::string_view) override {
        return {};
    }
    bool mover_usable(host::GameHost&, entity::EntityHandle) override { return false; }
    // Without a target, code that asks what a player can use finds no vehicle here, whatever the
    // host holds.
    std::optional<std::pair<entity::EntityHandle, float>> vehicle_use_target(host::GameHost&, gsc::vm::ScriptCtx&,
                                                                             std::uint32_t, const math::Vec3&,
                                                                             const math::Vec3&) override {
        return std::nullopt;
    }
    // No state is handed out, and `write_back_weapons` accordingly drops what it is given. A test
    // about pickups has to override both.
    std::optional<WeaponState> client_weapons(host::GameHost&, std::uint32_t) override { return std::nullopt; }
    void write_back_weapons(host::GameHost&, std::uint32_t, const WeaponState&, const WeaponState&) override {}
    // Empty definitions, which `resolve_item_by_name` above passes on when it registers an item.
    WeaponDefs weapon_defs(host::GameHost&) override { return {}; }
    void add_player_event(host::GameHost&, std::uint32_t, std::uint32_t, std::uint32_t) override {}
};

// Replaces three of the fixed answers with the game's code: mover spawns, whether a mover can be
// used, and the turn onto a slope. The weapon, vehicle use and player event answers are inherited
// unchanged.
class LevelSpawnServicesTesting : public SpawnServicesTesting {
  public:
    void spawn_cod1_movers(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::SpawnArgs& keys,
                           entity::EntityHandle entity, std::string_view classname) override {
        mover::spawn_cod1_mover_entity(host, ctx, keys, entity, classname);
    }
    bool mover_usable(host::GameHost& host, entity::EntityHandle entity) override {
        return mover::mover_offered_to_use(host, entity);
    }
    // `finish_spawning_item` asks for this only when its trace hit something and the item has
    // vector angles. The flag tells weapons from other items.
    math::Vec3 rotate_by_yaw_pitch(const math::Vec3& angles, const math::Vec3& normal, bool weapon) override {
        return combat::rotate_by_yaw_pitch(angles, normal, weapon);
    }
};

}  // namespace brov::game::testing
