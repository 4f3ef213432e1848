/*
 * Turns damage to clients and vehicles, and the deaths that follow, into script callbacks and
 * notifies. Client damage is checked against the client records, filtered by the vehicle services
 * for occupants, then packed into a nine-value argument list for the damage callback, with the
 * client as self. Entity damage is applied natively first; its notifies are flushed next, and a
 * loop then steps through the pending vehicle deaths. A suicide marks the client dead before the
 * death notify and the killed callback go out. The code works on the shared level state, and
 * native steps that need a script context borrow a short-lived one.
 */
#include "game/script/damage.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "base/log.h"
#include "game/area/area_tree.h"
#include "game/builtins/combat.h"
#include "game/commands/scoreboard.h"
#include "game/damage/damage.h"
#include "game/entity/fields.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/script/context.h"
#include "game/script/kill_yaw.h"
#include "game/vehicle/die.h"
#include "game/vehicle/vehicle.h"

namespace brov::game::script {

namespace {

constexpr std::string_view DAMAGE_TARGET = "brov_server::game::script::damage";
constexpr std::string_view DAMAGE_CALLBACK = "CodeCallback_PlayerDamage";
// A corpse's box top above its base, and the contents it is linked with.
constexpr float DEAD_BOX_HEIGHT = 30.0f;
constexpr std::uint32_t CORPSE_CONTENTS = 0x4000000u;

gsc::Value entity_or_undefined(const std::optional<entity::EntityHandle>& h) {
    return h ? entity_value(*h) : gsc::Value();
}
gsc::Value text_value(gsc::AtomTable& atoms, std::string_view text) { return gsc::Value::string(atoms.intern_exact(text)); }

// The current handle of an entity in use that carries client fields.
std::optional<entity::EntityHandle> client_entity_at(level::LevelState& state, std::uint64_t number) {
    // The test runs on the full 64-bit number, before the cast below. Without it 4294967296 would
    // wrap to 0 and pick the entity in slot 0.
    if (number >= world::ENTITY_NUM_WORLD) return std::nullopt;
    entity::EntityTable& table = state.table();
    const auto n = static_cast<std::uint32_t>(number);
    // The generation comes from the table, so the handle names whoever holds the slot now. A
    // caller with an older handle can't learn here that the slot was reused.
    const std::uint32_t generation = table.generation(n);
    const entity::GameEntity* e = table.get(n, generation);
    if (!e || !e->is_client()) return std::nullopt;
    return entity::EntityHandle{n, generation};
}

// A target that listed and explicit damage may reach.
std::optional<entity::EntityHandle> damageable_client(level::LevelState& state, std::uint64_t target) {
    if (target >= state.clients.records.size() || !state.clients.records[target].can_be_damaged)
        return std::nullopt;
    return client_entity_at(state, target);
}

// Takes over the argument list. A failed start is logged and not reported back, so callers carry
// on as if it had run.
void start_damage_callback(Level& level, entity::EntityHandle self, std::vector<gsc::Value> args) {
    const Status started = start_callback_thread(level, CALLBACK_FILE, DAMAGE_CALLBACK, gsc::Receiver::entity({self.number, self.generation}),
                                                 std::move(args));
    if (!started) log::error(DAMAGE_TARGET, "gsc: {}", started.error().joined());
}

// One list per thread. Between starts it holds no values, just the memory of an earlier list for
// the next start to reuse.
thread_local std::vector<gsc::Value> kept_args;

// `start_damage_callback` with `values` filled into the kept list. The list
// is taken for the start, so that a start from inside the callback's run
// fills a list of its own, and put back after unless that inner start left
// a roomier one.
void start_damage_callback_kept(Level& level, entity::EntityHandle self,
                                std::initializer_list<gsc::Value> values) {
    std::vector<gsc::Value> args = std::move(kept_args);
    kept_args.clear();
    args.assign(values);
    const Status started = start_callback_thread_over(
        level, CALLBACK_FILE, DAMAGE_CALLBACK, gsc::Receiver::entity({self.number, self.generation}), args);
    if (!started) log::error(DAMAGE_TARGET, "gsc: {}", started.error().joined());
    // Dropping the values first means that the kept list never holds on to script values after the
    // start returns.
    args.clear();
    // With equal capacities the list already in place stays and this one is freed.
    if (args.capacity() > kept_args.capacity()) kept_args = std::move(args);
}

}  // namespace

bool LevelVehicleServices::is_vehicle(level::LevelState& state, entity::EntityHandle handle) {
    return state.vehicles.vehicles.contains(handle);
}

// The first result tells whether the hit still goes on to the damage callback, the second is the
// damage to use from then on. Only the lowest flag bit is passed along: flags 5 give true, flags 4
// give false.
std::pair<bool, std::int32_t> LevelVehicleServices::vehicle_of_occupant(level::LevelState& state, std::uint64_t target,
                                                                   std::optional<entity::EntityHandle> inflictor,
                                                                   std::int32_t damage, std::int32_t damage_flags) {
    return vehicle::occupant_damage(state.vehicles, target, inflictor, damage, (damage_flags & 1) != 0);
}

bool LevelVehicleServices::deaths_pending(level::LevelState& state) {
    // False while a death is in progress, even with more queued. A call to the death loop from
    // inside a callback therefore leaves the outer loop's death alone.
    return !state.vehicles.death_in_progress && !state.vehicles.pending_deaths.empty();
}

std::optional<std::pair<entity::EntityHandle, std::vector<gsc::Value>>> LevelVehicleServices::vehicle_die(
    level::LevelState& state, gsc::vm::ScriptCtx& ctx) {
    // Runs ahead of each step, including the calls that carry on with a death after one of its
    // callbacks.
    vehicle::begin_vehicle_death(state);
    std::optional<vehicle::DeathCallback> call = vehicle::vehicle_die(state, ctx);
    // An empty result means that this step has no callback to start, which also lets the loop
    // leave this death.
    if (!call) return std::nullopt;
    return std::make_pair(call->occupant, std::move(call->args));
}

std::vector<VehicleNotify> LevelVehicleServices::take_notifies(level::LevelState& state) {
    std::vector<VehicleNotify> out;
    // The exchange empties the state's list while its entries are moved out, so a second call
    // returns nothing until new notifies are added.
    for (vehicle::VehicleDeathNotify& n : std::exchange(state.vehicles.death_notifies, {}))
        out.push_back(VehicleNotify{std::move(n.event), n.receiver, std::move(n.args)});
    return out;
}

damage::NotifyList LevelVehicleServices::apply_vehicle_damage(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                         entity::EntityHandle vehicle, std::optional<AttackerRef>,
                                                         std::optional<entity::EntityHandle> resolved,
                                                         const math::Vec3& direction, const math::Vec3& point,
                                                         std::int32_t damage, std::int32_t minimum_damage,
                                                         std::string_view means_of_death) {
    // The minimum damage is reduced to a yes or no here: 0 gives false and 25 gives true.
    return vehicle::apply_vehicle_damage(state, ctx, vehicle, resolved, resolved, direction, point, damage,
                                         minimum_damage != 0, means_of_death);
}

// Hands out a single shared instance, built on the first call. Its methods work on the level state
// passed to them, so sharing it between levels mixes nothing.
VehicleServices& no_vehicle_services() {
    static LevelVehicleServices none;
    return none;
}

// Turns an attacker reference into a current handle, or nothing when it no longer fits. An entity
// number must belong to a client, and a vehicle handle must still be among the level's vehicles.
std::optional<entity::EntityHandle> resolve_entity_ref(Level& level, const AttackerRef& ref, VehicleServices& vehicles) {
    level::LevelState& state = *level.state;
    switch (ref.kind) {
        case AttackerRef::Kind::EntityNumber: return client_entity_at(state, ref.number);
        case AttackerRef::Kind::Vehicle:
            if (vehicles.is_vehicle(state, ref.vehicle)) return ref.vehicle;
            return std::nullopt;
        case AttackerRef::Kind::FirstSlot: {
            // Slot 0 needs just an entity in use; unlike the entity number case, it is not tested
            // for being a client.
            const std::uint32_t generation = state.table().generation(0);
            if (!state.table().get(0, generation)) return std::nullopt;
            return entity::EntityHandle{0, generation};
        }
        case AttackerRef::Kind::Nobody: return std::nullopt;
    }
    return std::nullopt;
}

void player_damage_callback_from_event(Level& level, std::vector<PlayerDamageEvent> events, VehicleServices& vehicles) {
    level::LevelState& state = *level.state;
    gsc::AtomTable& atoms = level.vm.atoms();
    for (PlayerDamageEvent& event : events) {
        // Looked up afresh for each event, because the callback of an earlier event in the batch
        // may have changed or removed this client.
        const std::optional<entity::EntityHandle> self = damageable_client(state, event.target);
        if (!self) continue;
        std::optional<entity::EntityHandle> attacker;
        std::optional<entity::EntityHandle> inflictor = event.inflictor;
        if (event.attacker) {
            attacker = resolve_entity_ref(level, *event.attacker, vehicles);
            if (attacker) {
                // An attacker stands in for a missing inflictor, so the vehicle filter and the
                // script both see it in that role.
                if (!inflictor) inflictor = attacker;
            } else if (event.attacker->kind != AttackerRef::Kind::FirstSlot) {
                // An event that names an attacker who can't be resolved is dropped, and a
                // reference of kind Nobody counts as such. An event without a reference goes on
                // with an undefined attacker, and so does one that points at an empty first slot.
                continue;
            }
        }
        // The filter may replace the damage. The flags reach the script as the event gave them.
        const auto [goes_on, damage] =
            vehicles.vehicle_of_occupant(state, event.target, inflictor, event.damage, event.damage_flags);
        if (!goes_on) continue;
        start_damage_callback_kept(
            level, *self,
            {entity_or_undefined(inflictor), entity_or_undefined(attacker), gsc::Value::integer(damage),
             gsc::Value::integer(event.damage_flags), text_value(atoms, event.means_of_death),
             text_value(atoms, event.weapon), gsc::Value::vector(event.point),
             gsc::Value::vector(event.direction), text_value(atoms, event.hit_location)});
    }
}

// Skips both the can_be_damaged test and the vehicle filter, so it reaches clients that the event
// path would turn away. The script gets undefined for inflictor, attacker, point and direction.
void player_damage_callback_for_entity(Level& level, std::uint32_t number, std::int32_t damage) {
    const std::optional<entity::EntityHandle> self = client_entity_at(*level.state, number);
    if (!self) return;
    gsc::AtomTable& atoms = level.vm.atoms();
    start_damage_callback_kept(
        level, *self,
        {gsc::Value(), gsc::Value(), gsc::Value::integer(damage), gsc::Value::integer(0),
         text_value(atoms, "MOD_FALLING"), text_value(atoms, "none"), gsc::Value(), gsc::Value(),
         text_value(atoms, "none")});
}

// The reference is to the calling thread's own list. The next start on that thread changes it, so
// don't hold it across one.
const std::vector<gsc::Value>& kept_damage_callback_args() { return kept_args; }

// Same target test and occupant filter as the event path, but the inflictor and attacker handles
// are passed on without being resolved again. A missing point or direction becomes undefined, and
// the hit location is always "none".
void start_player_damage_callback_with_args(Level& level, std::uint64_t target, entity::EntityHandle inflictor,
                                            entity::EntityHandle attacker, std::int32_t damage,
                                            std::int32_t damage_flags, std::string_view means_of_death,
                                            std::string_view weapon, std::optional<math::Vec3> point,
                                            std::optional<math::Vec3> direction, VehicleServices& vehicles) {
    level::LevelState& state = *level.state;
    const std::optional<entity::EntityHandle> self = damageable_client(state, target);
    if (!self) return;
    const auto [goes_on, filtered] = vehicles.vehicle_of_occupant(state, target, inflictor, damage, damage_flags);
    if (!goes_on) return;
    gsc::AtomTable& atoms = level.vm.atoms();
    const auto vector_or_undefined = [](const std::optional<math::Vec3>& v) {
        return v ? gsc::Value::vector(*v) : gsc::Value();
    };
    start_damage_callback_kept(
        level, *self,
        {entity_value(inflictor), entity_value(attacker), gsc::Value::integer(filtered),
         gsc::Value::integer(damage_flags), text_value(atoms, means_of_death), text_value(atoms, weapon),
         vector_or_undefined(point), vector_or_undefined(direction), text_value(atoms, "none")});
}

void start_player_damage_callback(Level& level, VehicleServices& vehicles) {
    level::LevelState& state = *level.state;
    // Set while the death in progress waits on a callback this loop started
    // itself: only then may the loop advance a death that is in progress.
    bool own_callback = false;
    // Say two deaths are queued and the first yields one callback. Pass one starts it, pass two
    // resumes the same death through own_callback and gets nothing, and pass three begins the
    // second death because deaths_pending is true again.
    while (own_callback || vehicles.deaths_pending(state)) {
        std::optional<std::pair<entity::EntityHandle, std::vector<gsc::Value>>> hit;
        {
            ThrowawayCtx scratch(level.vm);
            hit = vehicles.vehicle_die(state, scratch.ctx);
        }
        // Notifies left by the step go out before its callback starts, and also when the step has
        // no callback.
        for (VehicleNotify& n : vehicles.take_notifies(state)) {
            const gsc::Atom event = level.vm.atoms().intern_atom(n.event);
            level.vm.flush_notifies(gsc::Receiver::entity({n.receiver.number, n.receiver.generation}), event, n.args);
        }
        own_callback = hit.has_value();
        // The step's argument list goes to the callback as it stands: the
        // profile's extra Int follows from the callback start.
        if (hit) start_damage_callback(level, hit->first, std::move(hit->second));
    }
}

void dispatch_entity_damage(Level& level, const EntityDamageEvent& event, VehicleServices& vehicles) {
    level::LevelState& state = *level.state;
    const entity::EntityHandle target = event.target;
    // A stale target ends the call here, so pending vehicle deaths are not worked through either.
    if (!state.entity_alive(target.number, target.generation)) return;
    std::optional<entity::EntityHandle> attacker;
    if (event.attacker) attacker = resolve_entity_ref(level, *event.attacker, vehicles);
    damage::NotifyList notifies;
    gsc::vm::NotifyQueue queued;
    {
        ThrowawayCtx scratch(level.vm);
        notifies = damage::damage_entity_from_script(state, scratch.ctx, attacker, event.details, target);
        // The queue is moved out before the scratch context goes away; its rows are flushed below,
        // once the native damage is complete.
        queued = std::move(scratch.notifies);
    }
    // These notifies name no receiver of their own and go to the target. The queued rows further
    // down carry theirs.
    for (const damage::Notify& n : notifies) {
        const gsc::Atom atom = level.vm.atoms().intern_atom(n.event);
        level.vm.flush_notifies(gsc::Receiver::entity({target.number, target.generation}), atom, n.args);
    }
    // A vehicle's damage notifies come queued on the context.
    for (const gsc::vm::NotifyRow& n : queued) level.vm.flush_notifies(n.receiver, n.event, n.args);
    // Comes last, since the damage just applied may have left a vehicle death pending.
    start_player_damage_callback(level, vehicles);
}

// Expects a valid client number: at() throws on one past the records. The record is changed even
// when the client has no area link to rebuild.
void mark_client_dead(level::LevelState& state, std::uint32_t client) {
    host::ClientGameState& record = state.clients.records.at(client);
    record.health = 0;
    record.dead = true;
    // Keeps a dead client reachable for damageable_client, so later hits on the corpse can still
    // start the damage callback.
    record.can_be_damaged = true;
    record.player_height = DEAD_BOX_HEIGHT;
    if (client >= state.geometry.area_tree.links.size()) return;
    // A copy, because the old bounds are still needed after the unlink below.
    const area::AreaLink link = state.geometry.area_tree.links[client];
    if (!link.linked()) return;
    area::area_unlink_entity(state.geometry.area_tree, client);
    area::AreaLinkParams params;
    params.explicit_box = true;
    params.box = link.box;
    params.absmin = link.absmin;
    params.absmax = link.absmax;
    // Only the top moves. With a base at height 100 the new top is 100 + 30 + 2 = 132, while the
    // sides and the base stay where the living player was linked.
    params.absmax[2] = (link.absmin[2] + DEAD_BOX_HEIGHT) + 2.0f;
    params.contents = CORPSE_CONTENTS;
    area::area_link_entity(state.geometry.area_tree, client, params);
}

// Kills the client by its own hand and returns the seven arguments for the killed callback, with
// the player as both of the first two. The dead test makes a second call return nothing, so one
// death can't be recorded twice.
std::optional<std::vector<gsc::Value>> player_suicide(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                      std::uint32_t client) {
    if (client >= state.clients.records.size() || state.clients.records[client].dead) return std::nullopt;
    const std::optional<entity::EntityHandle> player = client_entity_at(state, client);
    if (!player) return std::nullopt;
    // Done before the yaw, the damage record and the grenade drop, so those steps already see a
    // dead client.
    mark_client_dead(state, client);
    const std::int32_t yaw = yaw_towards_entity(state, ctx, client, KillParty::absent(), KillParty::absent());
    damage::combat_state(state).damage_records.push_back(damage::DamageRecord{client, true, client, 0,
                                                               {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, yaw, false,
                                                               true});
    builtins::drop_held_grenade(state, ctx, client);
    gsc::AtomTable& atoms = ctx.atoms();
    return std::vector<gsc::Value>{entity_value(*player),          entity_value(*player),
                                   gsc::Value::integer(100000),    text_value(atoms, "MOD_SUICIDE"),
                                   text_value(atoms, "none"),      gsc::Value(),
                                   text_value(atoms, "none")};
}

// Returns false when nothing was done to the player, and true once the death has gone through.
bool run_player_killed_callback(Level& level, std::uint32_t number) {
    level::LevelState& state = *level.state;
    const std::optional<entity::EntityHandle> player = client_entity_at(state, number);
    if (!player) return false;
    std::optional<std::vector<gsc::Value>> args;
    {
        ThrowawayCtx scratch(level.vm);
        const std::optional<std::string> session = host::client_field_text(state, scratch.ctx, number, "sessionstate");
        const entity::SessionState code = entity::read_session_state(session);
        // Any other session state, such as that of a spectator, ends here before the client's
        // record is touched.
        if (code != entity::SessionState::Playing && code != entity::SessionState::None) return false;
        if (number >= state.clients.records.size() || state.clients.records[number].max_health <= 0)
            return false;
        args = player_suicide(state, scratch.ctx, number);
    }
    if (!args) return false;
    const gsc::Receiver self = gsc::Receiver::entity({player->number, player->generation});
    // Copied out because the argument list is moved into the callback below. The notify span
    // points at this local copy.
    const gsc::Value attacker = (*args)[1];
    level.vm.flush_notifies(self, level.vm.atoms().intern_atom("death"), std::span<const gsc::Value>(&attacker, 1));
    const Status started = start_callback_thread(level, CALLBACK_FILE, KILLED_CALLBACK, self, std::move(*args));
    // A failed start still leads to the scoreboard update and a true result, since the player is
    // already dead by now.
    if (!started) log::error(DAMAGE_TARGET, "gsc: {}", started.error().joined());
    ThrowawayCtx scratch(level.vm);
    commands::scoreboard_to_spectators(state, scratch.ctx, static_cast<std::int32_t>(number));
    return true;
}

// Builds a list of six values in an order of its own, with the damage first and the inflictor
// last; it is not interchangeable with the nine-value list used above.
std::vector<gsc::Value> build_damage_callback_args(const damage::DamageDetails& details, gsc::vm::ScriptCtx& ctx,
                                                   std::int32_t damage, entity::EntityHandle attacker) {
    math::Vec3 dir = details.direction;
    const float squared = (dir[0] * dir[0] + dir[1] * dir[1]) + dir[2] * dir[2];
    // A zero direction stays zero, as dividing by its length would give NaN. A direction of (3, 0,
    // 4) has a squared length of 25 and becomes (0.6, 0, 0.8).
    if (squared > 0.0f) {
        const float length = std::sqrt(squared);
        dir = {dir[0] / length, dir[1] / length, dir[2] / length};
    }
    return {gsc::Value::integer(damage),
            entity_value(attacker),
            gsc::Value::vector(dir),
            gsc::Value::vector(details.point),
            gsc::Value::string(ctx.intern_exact(details.means_of_death)),
            entity_or_undefined(details.inflictor)};
}

}  // namespace brov::game::script
