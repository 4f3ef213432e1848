/*
 * Implements the vehicle host on a live level: each call looks up vehicle records by entity number
 * or handle and passes the work to the vehicle, combat and script code. A bullet's state spans
 * several calls, which must come in order: `vehicle_weapon_fire` stores the shot, `fire_bullet`
 * traces it and keeps its events, `notify_fire` uses up the shot and `drain_sim_ops` uses up the
 * events. Most methods read the level state unchecked, so the two entry functions at the end
 * return early when there is none.
 */
#include "game/cod1/vehicle_steps_level.h"

#include <climits>
#include <utility>

#include "game/builtins/client.h"
#include "game/cod1/combat.h"
#include "game/host/game_host.h"
#include "game/script/damage.h"
#include "game/vehicle/die.h"
#include "game/vehicle/pose.h"
#include "game/vehicle/think.h"
#include "game/vehicle/vehicle_trace.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod1/bullet_targets.h"
#include "game/cod1/end_frame_steps.h"
#include "game/cod1/frame.h"
#include "game/cod1/frame_queues.h"
#include "game/cod1/think.h"
#include "game/cod1/sim_ops.h"
#include "game/cod1/player_slot.h"
#include "game/cod1/vehicle_contact_level.h"
#include "game/cod1/vehicle_think_level.h"

namespace brov::game::cod1 {

namespace {

// Goes from number to the entity's current handle and then to the vehicle map, so a free number
// and an entity that is no vehicle both give null. The pointer refers into the map and must not be
// kept past a change to it.
const game::vehicle::Vehicle* vehicle_by_number(const game::level::LevelState& state, std::int32_t number) {
    if (number < 0) return nullptr;
    const std::optional<game::entity::EntityHandle> handle =
        state.table().entity_handle_at(static_cast<std::uint32_t>(number));
    if (!handle) return nullptr;
    const auto it = state.vehicles.vehicles.find(*handle);
    return it == state.vehicles.vehicles.end() ? nullptr : &it->second;
}

// Null for an index past the end of the list, and also where the list holds an empty pointer, so
// callers must test the result.
const game::vehicle::VehicleInfo* info_of(const game::level::LevelState& state, const game::vehicle::Vehicle& v) {
    if (v.info_index >= state.vehicles.infos.size()) return nullptr;
    return state.vehicles.infos[v.info_index].get();
}

}  // namespace

bool LevelVehicleStepsHost::has_vehicles() { return level_.state && !level_.state->vehicles.vehicles.empty(); }

std::span<game::damage::MissileRecord> LevelVehicleStepsHost::missiles() {
    return level_.state->combat.missiles;
}

void LevelVehicleStepsHost::drain_sim_ops(std::int32_t time) {
    // Taking the events out leaves the member empty, so one bullet's events cannot be handled
    // again after the next bullet.
    std::vector<SimEventCod1> events = std::exchange(shot_events_, {});
    if (events.empty()) {
        drain_level_sim_ops_cod1(level_, slots_, default_think_steps(), time);
        return;
    }
    // Every client the bullet damaged gets its damage feedback.
    game::cod1::drain_sim_ops(slots_, slots_.size(), level_, std::move(events), -1, default_think_steps(), time);
}

VehicleBulletResult LevelVehicleStepsHost::fire_bullet(const VehicleFireEntry&, const VehicleBulletCod1& bullet) {
    VehicleBulletResult out;
    // Works only after `vehicle_weapon_fire` stored a bullet shot. The shooter is bounded because
    // it is narrowed to a signed 32-bit number below.
    if (!last_shot_ || !level_.state || last_shot_->shooter > static_cast<std::uint64_t>(INT32_MAX)) return out;
    game::level::LevelState& state = *level_.state;
    const auto shooter = static_cast<std::int32_t>(last_shot_->shooter);
    game::cod1::ShotParams shot;
    shot.weapon_number = static_cast<std::int32_t>(bullet.weapon);
    shot.weapon_name = game::builtins::item_name_by_index(state, bullet.weapon).value_or("");
    // Without a weapon definition the shot keeps the default damage and range values of
    // `ShotParams`.
    if (const game::weapon::WeaponDef* def = game::vehicle::weapon_def_of(state, bullet.weapon)) {
        shot.rifle = def->sounds.rifleBullet;
        shot.damage = def->damage;
        // A definition without an outer radius would take every hit down to
        // its minimum share.
        shot.range_falloff = def->damageOuterRadius > 0;
        shot.min_range = def->damageInnerRadius;
        shot.max_range = def->damageOuterRadius;
        shot.min_damage_percent = def->minDamagePercent;
    }
    const double range = bullet_range_cod1(protocol_);
    math::Vec3 end{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Summed in double and rounded to float once at the end. For a range of 8192, start 100
        // and direction 0.5 give 100 + 4096 = 4196 on that axis.
        end[i] = static_cast<float>(static_cast<double>(bullet.start[i]) + static_cast<double>(bullet.direction[i]) * range);
    }
    game::cod1::TraceIgnore ignore;
    // Both the shooter and the firing vehicle are left out of the trace, as the shot starts at the
    // vehicle and could otherwise strike either.
    ignore.client = shooter;
    ignore.entity = last_shot_->vehicle.number;
    game::cod1::BodyTraceOptions options;
    options.trace_world = state.geometry.collision_world;
    options.collision_world = state.geometry.collision_world;
    // Protocol 22 alone asks for the single precision trace.
    options.single_precision = protocol_ == 22;
    BulletTargetsCod1 targets(state, slots_, state.level_clock.time, protocol_, &level_);
    LevelShotCod1 fired = fire_level_bullet_cod1(level_, targets, shooter, ignore, bullet.start, end, shot, options);
    // Held back until `drain_sim_ops`, because the queue step lights missiles and notifies the
    // vehicle before it drains.
    shot_events_ = std::move(fired.events);
    out.entities_hit = std::move(fired.entities_hit);
    out.hit = fired.hit;
    return out;
}

std::vector<VehicleFireEntry> LevelVehicleStepsHost::take_fire_queue() {
    std::vector<VehicleFireEntry> out;
    // Swaps in an empty list while reading, so a shot queued during firing waits for the next
    // take.
    for (const game::vehicle::PendingVehicleShot& s : std::exchange(level_.state->vehicles.pending_shots, {})) {
        out.push_back(VehicleFireEntry{static_cast<std::int32_t>(s.vehicle.number),
                                       static_cast<std::int32_t>(s.vehicle.generation), s.slot});
    }
    return out;
}

VehicleFireOutcome LevelVehicleStepsHost::vehicle_weapon_fire(const VehicleFireEntry& entry) {
    // Cleared first, so an entry that gives no shot or a shell leaves no earlier bullet for
    // `fire_bullet` or `notify_fire` to pick up.
    last_shot_.reset();
    gsc::vm::ThrowawayCtx scratch(level_.vm);
    // Rebuilt with the generation from the queue, so the handle names the vehicle that queued the
    // shot and not merely whatever now has its number.
    const game::entity::EntityHandle vehicle{static_cast<std::uint32_t>(entry.number),
                                             static_cast<std::uint32_t>(entry.generation)};
    const game::vehicle::VehicleShot shot =
        game::vehicle::prepare_vehicle_shot(*level_.state, scratch.ctx, vehicle, entry.selector);
    VehicleFireOutcome out;
    if (shot.projectile == game::vehicle::VehicleShotKind::None) return out;
    if (shot.projectile == game::vehicle::VehicleShotKind::Projectile) {
        // A shell is launched right here, and its outcome carries no bullet; the queue step then
        // moves on without a trace, notice or drain.
        game::vehicle::fire_vehicle_shell(*level_.state, scratch.ctx, shot);
        out.kind = VehicleFireOutcome::Kind::Projectile;
        return out;
    }
    last_shot_ = shot;
    out.kind = VehicleFireOutcome::Kind::Bullet;
    out.bullet.weapon = static_cast<std::uint32_t>(shot.weapon);
    out.bullet.start = shot.start;
    // End minus start, scaled to unit length so that `fire_bullet` can multiply it by the range.
    // From (0, 0, 50) to (0, 100, 50) the difference is (0, 100, 0) and the direction (0, 1, 0).
    out.bullet.direction = game::vehicle::normalize_vec3_len(game::vehicle::add_scaled(shot.end, shot.start, -1.0f));
    return out;
}

void LevelVehicleStepsHost::notify_fire(const VehicleFireEntry&, bool hit) {
    if (!last_shot_) return;
    game::vehicle::after_vehicle_shot(*level_.state, *last_shot_, hit);
    // Dropped once reported, so a repeated call does nothing until another bullet is prepared.
    last_shot_.reset();
}

void LevelVehicleStepsHost::deliver_damage_callbacks() { game::script::start_player_damage_callback(level_); }

std::optional<OccupiedVehicleView> LevelVehicleStepsHost::vehicle_record(std::int32_t vehicle_id) {
    const game::vehicle::Vehicle* v = vehicle_by_number(*level_.state, vehicle_id);
    if (v == nullptr) return std::nullopt;
    OccupiedVehicleView out;
    out.speed = v->speed;
    out.driver = v->extras.driver_seated;
    // Pitch comes first and yaw second; occupants copy the pair in this order.
    out.steering = {v->physics.turret_pitch, v->physics.turret_yaw};
    out.steering_word = v->physics.throttle;
    return out;
}

void LevelVehicleStepsHost::apply_seat_transitions() { apply_seat_transitions_cod1(level_, slots_); }

void LevelVehicleStepsHost::run_vehicle_think_list() {
    // Gathered from the player slots before the thinks start, so all vehicles in this pass work
    // from one set of inputs.
    const game::vehicle::DriveInputs inputs = build_vehicle_drive_inputs(*level_.state, slots_);
    gsc::vm::ThrowawayCtx scratch(level_.vm);
    game::vehicle::think_active_vehicles(*level_.state, scratch.ctx, inputs);
}

std::vector<PendingVehicleHit> LevelVehicleStepsHost::take_vehicle_hits() {
    return take_frame_vehicle_hits(*level_.state);
}

bool LevelVehicleStepsHost::client_in_think_set(std::uint64_t client) {
    return level_.state->vehicles.exited_in_place.count(client) != 0;
}

// Poses the model on each call, so the tag follows the vehicle's present state. None for a
// negative number, a free entity, a model that cannot be posed or a tag it lacks.
std::optional<VehicleSeatTag> LevelVehicleStepsHost::vehicle_seat_tag_origin(std::int32_t entity,
                                                                             std::string_view tag) {
    if (entity < 0) return std::nullopt;
    const std::optional<game::entity::EntityHandle> handle =
        level_.state->table().entity_handle_at(static_cast<std::uint32_t>(entity));
    if (!handle) return std::nullopt;
    gsc::vm::ThrowawayCtx scratch(level_.vm);
    const std::optional<world::PosedVehicleModel> posed =
        game::vehicle::pose_vehicle_entity(*level_.state, scratch.ctx, *handle, 0);
    if (!posed) return std::nullopt;
    const std::optional<game::vehicle::PosedTag> at = game::vehicle::posed_tag(*posed, tag);
    if (!at) return std::nullopt;
    return VehicleSeatTag{at->origin, at->rotation};
}

std::optional<float> LevelVehicleStepsHost::vehicle_value(std::int32_t entity) {
    const game::vehicle::Vehicle* v = vehicle_by_number(*level_.state, entity);
    if (v == nullptr) return std::nullopt;
    // The same turret yaw that `vehicle_record` gives as its second steering value; it ends up as
    // the rider's seat value.
    return v->physics.turret_yaw;
}

std::uint8_t LevelVehicleStepsHost::vehicle_type(std::int32_t entity) {
    const game::vehicle::Vehicle* v = vehicle_by_number(*level_.state, entity);
    const game::vehicle::VehicleInfo* info = v != nullptr ? info_of(*level_.state, *v) : nullptr;
    // A missing vehicle or definition gives 0, which is neither the tank nor the flak88 type.
    return info != nullptr ? static_cast<std::uint8_t>(info->type) : 0;
}

void run_level_vehicle_fire_queue(LevelCod1& level, PlayerSlotsCod1 slots,
                                  std::int32_t level_time, std::int32_t protocol) {
    if (!level.state) return;
    LevelVehicleStepsHost host(level, slots, protocol);
    // Leaving here keeps the pending shots in place, since only `take_fire_queue` empties them.
    if (!host.has_vehicles()) return;
    run_vehicle_fire_queue(host, level_time);
}

void run_level_vehicle_thinks(LevelCod1& level, PlayerSlotsCod1 slots,
                              std::int32_t level_time) {
    if (!level.state) return;
    // No protocol is passed: the host uses it only to trace bullets, which the think step never
    // does.
    LevelVehicleStepsHost host(level, slots);
    LevelVehicleContactHost contact(level);
    run_vehicle_thinks(host, contact, slots, level_time);
}

}  // namespace brov::game::cod1
