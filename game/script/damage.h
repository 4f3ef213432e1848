#pragma once
// Damage and kills as the scripts see them. A hurt player calls
// `CodeCallback_PlayerDamage` of the callback file with itself as self and
// nine arguments (inflictor, attacker, damage, flags, means of death, weapon,
// point, direction, hit location); nothing here applies the damage, the
// script does. Four roads lead there: the combat code's event lists, falling
// damage, explicit damage (hurt triggers, crushing movers) and the players a
// dying UO vehicle hits. A hurt entity that is not a player gets its damage
// notifies at once; a player who asks to die is killed by suicide, told
// "death" and passed to `CodeCallback_PlayerKilled`.
//
// A callback that cannot start is logged at error level as "gsc: {}" and the
// game goes on. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/damage/damage.h"
#include "game/damage/damage_records.h"
#include "game/entity/table.h"
#include "game/script/load.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::script {

// How a damage event names its attacker.
struct AttackerRef {
    enum class Kind : std::uint8_t { EntityNumber, Vehicle, FirstSlot, Nobody };
    Kind kind = Kind::Nobody;
    // EntityNumber: the entity.
    std::uint64_t number = 0;
    // Vehicle: the vehicle's handle.
    entity::EntityHandle vehicle{};

    static AttackerRef entity_number(std::uint64_t n) { return AttackerRef{Kind::EntityNumber, n, {}}; }
    static AttackerRef first_slot() { return AttackerRef{Kind::FirstSlot, 0, {}}; }
};

// One damage to a player as the combat code queues it.
struct PlayerDamageEvent {
    std::uint64_t target = 0;
    std::optional<AttackerRef> attacker;
    std::optional<entity::EntityHandle> inflictor;
    std::int32_t damage = 0;
    std::int32_t damage_flags = 0;
    std::string means_of_death;
    std::string weapon;
    std::string hit_location;
    math::Vec3 point{};
    math::Vec3 direction{};
};

// The damage to any entity: its target, its attacker and the hit.
struct EntityDamageEvent {
    entity::EntityHandle target{};
    std::optional<AttackerRef> attacker;
    damage::DamageDetails details;
};

// A notify the UO vehicle code left for an entity.
struct VehicleNotify {
    std::string event;
    entity::EntityHandle receiver{};
    std::vector<gsc::Value> args;
};

// What the damage roads ask of the UO vehicles.
class VehicleServices {
public:
    virtual ~VehicleServices() = default;
    // Whether `handle` is a key of the level's vehicle map.
    virtual bool is_vehicle(level::LevelState& state, entity::EntityHandle handle) = 0;
    // The occupant filter: whether the damage goes on, and the damage to use;
    // the flags' value-1 bit (radius damage) scales it down.
    virtual std::pair<bool, std::int32_t> vehicle_of_occupant(level::LevelState& state, std::uint64_t target,
                                                              std::optional<entity::EntityHandle> inflictor,
                                                              std::int32_t damage, std::int32_t damage_flags) = 0;
    // Whether a vehicle death may be begun: none is in progress and one is
    // queued.
    virtual bool deaths_pending(level::LevelState& state) = 0;
    // One step of the vehicle death work (the oldest queued death becomes
    // current when none is): a player to damage with its arguments, or none
    // when the current death has finished.
    virtual std::optional<std::pair<entity::EntityHandle, std::vector<gsc::Value>>> vehicle_die(
        level::LevelState& state, gsc::vm::ScriptCtx& ctx) = 0;
    // The whole vehicle notify queue, taken.
    virtual std::vector<VehicleNotify> take_notifies(level::LevelState& state) = 0;
    // Damage to a vehicle ("health", "maxhealth"): the notifies to deliver
    // on it.
    virtual damage::NotifyList apply_vehicle_damage(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                    entity::EntityHandle vehicle, std::optional<AttackerRef> attacker,
                                                    std::optional<entity::EntityHandle> resolved,
                                                    const math::Vec3& direction, const math::Vec3& point,
                                                    std::int32_t damage, std::int32_t minimum_damage,
                                                    std::string_view means_of_death) = 0;
};

// The answers from the level's vehicle world, which every game's damage
// roads take: only UO fills it, so on a level without vehicles every
// occupant's damage passes unchanged and no death is ever pending. Test
// doubles override the steps they watch.
class LevelVehicleServices : public VehicleServices {
public:
    bool is_vehicle(level::LevelState& state, entity::EntityHandle handle) override;
    std::pair<bool, std::int32_t> vehicle_of_occupant(level::LevelState& state, std::uint64_t target,
                                                      std::optional<entity::EntityHandle> inflictor,
                                                      std::int32_t damage, std::int32_t damage_flags) override;
    bool deaths_pending(level::LevelState& state) override;
    std::optional<std::pair<entity::EntityHandle, std::vector<gsc::Value>>> vehicle_die(
        level::LevelState& state, gsc::vm::ScriptCtx& ctx) override;
    std::vector<VehicleNotify> take_notifies(level::LevelState& state) override;
    damage::NotifyList apply_vehicle_damage(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                            entity::EntityHandle vehicle, std::optional<AttackerRef> attacker,
                                            std::optional<entity::EntityHandle> resolved,
                                            const math::Vec3& direction, const math::Vec3& point,
                                            std::int32_t damage, std::int32_t minimum_damage,
                                            std::string_view means_of_death) override;
};
// The one instance over the level's vehicle world.
VehicleServices& no_vehicle_services();

// The handle an attacker reference resolves to, or none.
std::optional<entity::EntityHandle> resolve_entity_ref(Level& level, const AttackerRef& ref,
                                                       VehicleServices& vehicles = no_vehicle_services());

// One callback per accepted event, in list order; skipped events leave no
// trace.
void player_damage_callback_from_event(Level& level, std::vector<PlayerDamageEvent> events,
                                       VehicleServices& vehicles = no_vehicle_services());

// Falling damage of a client entity in use: no can-be-damaged test, no
// occupant filter.
void player_damage_callback_for_entity(Level& level, std::uint32_t number, std::int32_t damage);

// The list the three callers above fill with their callback's arguments,
// kept by the thread from one start to the next, so that a player standing
// in a hurt trigger costs no list each time it is hurt. A start made while
// another start's callback runs fills a list of its own.
const std::vector<gsc::Value>& kept_damage_callback_args();

// Damage with an explicit means of death and weapon, to a damageable client.
void start_player_damage_callback_with_args(Level& level, std::uint64_t target, entity::EntityHandle inflictor,
                                            entity::EntityHandle attacker, std::int32_t damage,
                                            std::int32_t damage_flags, std::string_view means_of_death,
                                            std::string_view weapon, std::optional<math::Vec3> point,
                                            std::optional<math::Vec3> direction,
                                            VehicleServices& vehicles = no_vehicle_services());

// Works through the queued vehicle deaths while none waits on an occupant
// callback queued elsewhere (whose host operation -2 advances it): each
// step's notifies are delivered before its damage callback starts, and the
// step after a callback runs once that callback has started, as the host
// operation would.
void start_player_damage_callback(Level& level, VehicleServices& vehicles = no_vehicle_services());

// Damage to an entity or HUD element: its notifies delivered on it now, then
// the vehicle work the damage caused.
void dispatch_entity_damage(Level& level, const EntityDamageEvent& event,
                            VehicleServices& vehicles = no_vehicle_services());

// The kill command: true when the player was killed (told "death", passed
// to `CodeCallback_PlayerKilled`, its followers sent the scoreboard); false
// and nothing run for a number that is no client entity in use, a player who
// is not playing or is dead, or one with maximum health 0.
bool run_player_killed_callback(Level& level, std::uint32_t number);

// The client's record dead (health 0, box height 30) and its entity, when
// linked, relinked as a corpse. `client` must be below the record count.
void mark_client_dead(level::LevelState& state, std::uint32_t client);

// The suicide of a client that is not already dead: marks it dead and
// returns the kill arguments (player, player, 100000, "MOD_SUICIDE", "none",
// undefined, "none"); none when it was dead or its entity is gone.
std::optional<std::vector<gsc::Value>> player_suicide(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                      std::uint32_t client);

// The six arguments of an entity's "damage" notify: damage, attacker, the
// direction made unit length (a zero one kept), point, means of death and
// inflictor.
std::vector<gsc::Value> build_damage_callback_args(const damage::DamageDetails& details, gsc::vm::ScriptCtx& ctx,
                                                   std::int32_t damage, entity::EntityHandle attacker);

}  // namespace brov::game::script
