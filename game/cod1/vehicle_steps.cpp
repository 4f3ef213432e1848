/*
 * Runs the vehicle part of a frame through host interfaces, writing results into the player slots
 * and the missile records. Firing walks a queue taken once: the host prepares a shot, traces it,
 * then is notified and drained before the next entry. Thinking runs damage callbacks and seat
 * transitions first, then pushes struck players, and last copies vehicle state into the occupants'
 * links. Seat placement resolves a seat number to a posed tag and moves the rider there.
 */
#include "game/cod1/vehicle_steps.h"

#include <algorithm>
#include <cmath>

#include "game/combat/missile.h"
#include "game/vehicle/seat.h"
#include "game/cod1/player_slot.h"
#include "game/cod1/world.h"

namespace brov::game::cod1 {

namespace {

bool in_world(const PlayerSlotCod1* slot) { return slot && slot->player.has_value(); }

}  // namespace

SeatMotion vehicle_motion_for_speed(float speed) {
    // The bound is exclusive: 19.9 and -19.9 are idle, while exactly 20 is forward and exactly -20
    // is reversing.
    if (std::fabs(speed) < VEHICLE_MOVING_SPEED) return SeatMotion::Idle;
    return speed > 0.0f ? SeatMotion::Forward : SeatMotion::Reversing;
}

std::optional<math::Vec3> vehicle_seat_offset(std::uint8_t vehicle_type, std::int32_t seat) {
    // Refused before the cast below, which would turn -1 into a huge seat index.
    if (seat < 0) return std::nullopt;
    // The seat's view values are its offset: the pair across, the value up.
    const game::vehicle::SeatView view = game::vehicle::seat_view(vehicle_type, static_cast<std::size_t>(seat));
    if (view.pair[0] == 0.0f && view.pair[1] == 0.0f && view.value == 0.0f) return std::nullopt;
    return math::Vec3{view.pair[0], view.pair[1], view.value};
}

// Needs a tag name, a posed tag and the vehicle's value; if one of them is missing there is no
// seat origin at all. A missing offset is no failure and leaves the origin on the tag.
std::optional<VehicleSeatOrigin> vehicle_seat_origin(VehicleStepsHost& host, std::int32_t entity, std::int32_t seat) {
    const std::optional<std::string_view> tag_name = vehicle_seat_tag(seat);
    if (!tag_name) return std::nullopt;
    const std::optional<VehicleSeatTag> tag = host.vehicle_seat_tag_origin(entity, *tag_name);
    if (!tag) return std::nullopt;
    const std::optional<float> value = host.vehicle_value(entity);
    if (!value) return std::nullopt;
    VehicleSeatOrigin out{tag->origin, tag->orientation, *value};
    if (const std::optional<math::Vec3> offset = vehicle_seat_offset(host.vehicle_type(entity), seat)) {
        // The offset is in the tag's axes, so it is turned before it is added. With the tag at
        // (100, 200, 50) turned 90 degrees left about the up axis, offset (10, 0, 5) becomes (0,
        // 10, 5) and the seat lies at (100, 210, 55).
        const math::Vec3 turned = math::rotate_by_quat(tag->orientation, *offset);
        out.origin = {out.origin[0] + turned[0], out.origin[1] + turned[1], out.origin[2] + turned[2]};
    }
    return out;
}

std::optional<math::Vec3> place_vehicle_rider(VehicleStepsHost& host, PlayerCod1& player) {
    if (!player.vehicle_link) return std::nullopt;
    VehicleLinkCod1& link = *player.vehicle_link;
    const std::optional<VehicleSeatOrigin> seat = vehicle_seat_origin(host, link.vehicle_id, link.seat);
    // Nothing has been written up to here, which keeps a failed lookup from leaving the rider half
    // moved.
    if (!seat) return std::nullopt;
    link.seat_value = seat->value;
    PlayerMoveState& ps = player.move.ps;
    ps.origin = seat->origin;
    const math::Vec3 angles = math::quat_to_angles(seat->orientation);
    ps.vehicle_link = true;
    ps.vehicle_base_angles = angles;
    if (player.move.seat) player.move.seat->base_angles = angles;
    return seat->origin;
}

void light_missiles_hit(std::span<game::damage::MissileRecord> missiles, std::span<const std::uint32_t> entities_hit,
                        std::int32_t level_time) {
    for (const std::uint32_t hit : entities_hit) {
        for (game::damage::MissileRecord& m : missiles) {
            if (m.entity.number == hit) (void)game::combat::light_damage_fuse(m, level_time);
        }
    }
}

void run_vehicle_fire_queue(VehicleStepsHost& host, std::int32_t level_time) {
    const std::vector<VehicleFireEntry> queue = host.take_fire_queue();
    for (const VehicleFireEntry& entry : queue) {
        // The host's queue is already empty, so entries behind the end mark are dropped, not kept
        // for later: selectors 0, 255, 1 fire only the first.
        if (entry.selector == VEHICLE_FIRE_END) break;
        const VehicleFireOutcome outcome = host.vehicle_weapon_fire(entry);
        if (outcome.kind != VehicleFireOutcome::Kind::Bullet) continue;
        const VehicleBulletResult result = host.fire_bullet(entry, outcome.bullet);
        // The missile span is asked for again after each shot, so none is held across host calls
        // that may change the list.
        light_missiles_hit(host.missiles(), result.entities_hit, level_time);
        host.notify_fire(entry, result.hit);
        host.drain_sim_ops(level_time);
    }
}

void refresh_occupant_vehicle(PlayerCod1& player, const OccupiedVehicleView& vehicle, bool in_think_set) {
    if (!player.vehicle_link) return;
    VehicleLinkCod1& link = *player.vehicle_link;
    link.steering = vehicle.steering;
    link.steering_word = vehicle.steering_word;
    link.motion = vehicle_motion_for_speed(vehicle.speed);
    // Only a link with seat kind 1 takes the driver value; other seats keep what they had.
    if (link.seat_kind == 1) link.driver = vehicle.driver;
    link.set = in_think_set;
    player.vehicle_motion = link.motion;
}

void run_vehicle_thinks(VehicleStepsHost& host, VehicleContactHost& contact,
                        PlayerSlotsCod1 slots, std::int32_t level_time) {
    if (!host.has_vehicles()) return;
    host.deliver_damage_callbacks();
    host.run_vehicle_think_list();
    host.deliver_damage_callbacks();
    host.apply_seat_transitions();
    for (const PendingVehicleHit& hit : host.take_vehicle_hits()) {
        if (hit.client >= slots.size() || !in_world(slots[hit.client])) continue;
        PlayerCod1& player = *slots[hit.client]->player;
        // Riders and players whose death has begun are not pushed. Seat transitions ran above, so
        // this reads the links as they left them.
        if (player.vehicle_link || player.think.anim.death_started) continue;
        if (contact.client_health(hit.client) < 1) continue;
        PlayerMoveState& ps = player.move.ps;
        const std::optional<VehiclePushRecord> push =
            vehicle_impact_response(hit.origin, hit.velocity, ps.origin, ps.velocity);
        if (!push) continue;
        // Stored before the next hit is read, so a second hit on the same client in this frame
        // starts from the velocity the first one gave.
        ps.velocity = push->velocity;
        vehicle_hit_player(contact, hit.client, hit.number, static_cast<std::uint32_t>(hit.generation), *push,
                           ps.stance == Stance::Prone, ps.origin, level_time);
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!in_world(slots[i]) || !slots[i]->player->vehicle_link) continue;
        PlayerCod1& player = *slots[i]->player;
        const std::optional<OccupiedVehicleView> vehicle = host.vehicle_record(player.vehicle_link->vehicle_id);
        // An occupant whose vehicle has no record keeps its link values from before.
        if (!vehicle) continue;
        refresh_occupant_vehicle(player, *vehicle, host.client_in_think_set(i));
    }
}

}  // namespace brov::game::cod1
