#pragma once
// The glue by which the CoD1/UO game frame drives the UO vehicles: the
// vehicle weapon-fire step, the vehicle-think step (also run by the settle
// frames), the refresh of each occupant's vehicle record that the animation
// reads, and the world position of a vehicle seat.
//
// The vehicles themselves (definitions, physics, think, seats, weapons) are
// the vehicle code's, reached through `VehicleStepsHost`; on a level
// without vehicles every step returns at once.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/cod1/player_slot.h"
#include "game/cod1/vehicle_contact.h"
#include "game/damage/damage_records.h"
#include "game/cod1/player_rules.h"
#include "math/quat.h"
#include "math/vec3.h"

namespace brov::game::cod1 {


// A fire queue entry with this selector ends the queue.
inline constexpr std::uint8_t VEHICLE_FIRE_END = 255;
// Below this speed (either way) a vehicle stands idle.
inline constexpr float VEHICLE_MOVING_SPEED = 20.0f;

inline constexpr std::uint8_t VEHICLE_TYPE_TANK = 2;
inline constexpr std::uint8_t VEHICLE_TYPE_FLAK88 = 5;

struct VehicleFireEntry {
    std::int32_t number = 0;
    std::int32_t generation = 0;
    std::uint8_t selector = 0;
};

// A bullet a vehicle weapon fires.
struct VehicleBulletCod1 {
    std::uint32_t weapon = 0;
    math::Vec3 start{};
    math::Vec3 direction{};
};

// What `vehicle_weapon_fire` gave for one queued fire.
struct VehicleFireOutcome {
    enum class Kind : std::uint8_t { None, Projectile, Bullet } kind = Kind::None;
    VehicleBulletCod1 bullet;
};

// What the bullet fire hit: the entity numbers hit and whether any damage
// was queued.
struct VehicleBulletResult {
    std::vector<std::uint32_t> entities_hit;
    bool hit = false;
};

struct PendingVehicleHit {
    std::int32_t number = 0;
    std::int32_t generation = 0;
    std::uint32_t client = 0;
    math::Vec3 origin{};
    math::Vec3 velocity{};
};

// A vehicle record as an occupant's refresh reads it.
struct OccupiedVehicleView {
    float speed = 0.0f;
    std::uint8_t driver = 0;
    // The steering and aim values every occupant copies.
    std::array<float, 2> steering{};
    std::int32_t steering_word = 0;
};

// A seat's tag on the posed vehicle.
struct VehicleSeatTag {
    math::Vec3 origin{};
    math::Quat orientation = math::IDENTITY_QUAT;
};

struct VehicleSeatOrigin {
    math::Vec3 origin{};
    math::Quat orientation = math::IDENTITY_QUAT;
    float value = 0.0f;
};

class VehicleStepsHost {
  public:
    virtual ~VehicleStepsHost() = default;
    virtual bool has_vehicles() = 0;
    // The pending fire queue, left empty.
    virtual std::vector<VehicleFireEntry> take_fire_queue() = 0;
    // `vehicle_weapon_fire` with a script context.
    virtual VehicleFireOutcome vehicle_weapon_fire(const VehicleFireEntry& entry) = 0;
    // Poses the models, lists the live players and missiles and fires.
    virtual VehicleBulletResult fire_bullet(const VehicleFireEntry& entry, const VehicleBulletCod1& bullet) = 0;
    virtual std::span<game::damage::MissileRecord> missiles() = 0;
    virtual void notify_fire(const VehicleFireEntry& entry, bool hit) = 0;
    virtual void drain_sim_ops(std::int32_t time) = 0;

    virtual void deliver_damage_callbacks() = 0;
    virtual void run_vehicle_think_list() = 0;
    virtual void apply_seat_transitions() = 0;
    virtual std::vector<PendingVehicleHit> take_vehicle_hits() = 0;
    // The vehicle record of a vehicle id, and whether the client is in the
    // vehicle think's set.
    virtual std::optional<OccupiedVehicleView> vehicle_record(std::int32_t vehicle_id) = 0;
    virtual bool client_in_think_set(std::uint64_t client) = 0;

    // The posed tag of a live vehicle entity by name, and the vehicle
    // record's value for it.
    virtual std::optional<VehicleSeatTag> vehicle_seat_tag_origin(std::int32_t entity, std::string_view tag) = 0;
    virtual std::optional<float> vehicle_value(std::int32_t entity) = 0;
    // The vehicle's type (2 tank, 5 flak88, other a jeep).
    virtual std::uint8_t vehicle_type(std::int32_t entity) = 0;
};

// |s| < 20 idle, s > 0 forward, else reversing.
SeatMotion vehicle_motion_for_speed(float speed);

// The offset of a seat from its tag, in the tag's axes; none for no offset.
std::optional<math::Vec3> vehicle_seat_offset(std::uint8_t vehicle_type, std::int32_t seat);

std::optional<VehicleSeatOrigin> vehicle_seat_origin(VehicleStepsHost& host, std::int32_t entity, std::int32_t seat);

// Sits a rider at its seat for the end of the frame: the seat's position
// becomes its origin and the seat's orientation its vehicle view angles
// (the move's copy and the seat link's). Gives the position for the client
// entity; none, with the player unchanged, when it rides nothing or the
// seat has no position.
std::optional<math::Vec3> place_vehicle_rider(VehicleStepsHost& host, PlayerCod1& player);

// A bullet that reached a resting missile lights its fuse: the missile step
// sets it off 100 ms later.
void light_missiles_hit(std::span<game::damage::MissileRecord> missiles, std::span<const std::uint32_t> entities_hit,
                        std::int32_t level_time);

// The frame's vehicle weapon-fire step.
void run_vehicle_fire_queue(VehicleStepsHost& host, std::int32_t level_time);

// The frame's vehicle-think step: the thinks with their damage callbacks,
// the seat transitions, the queued hits on players and the occupants'
// vehicle records.
void run_vehicle_thinks(VehicleStepsHost& host, VehicleContactHost& contact,
                        PlayerSlotsCod1 slots, std::int32_t level_time);

// One occupant's vehicle record from the vehicle's.
void refresh_occupant_vehicle(PlayerCod1& player, const OccupiedVehicleView& vehicle, bool in_think_set);

}  // namespace brov::game::cod1
