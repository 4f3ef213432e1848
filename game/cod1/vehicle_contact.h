#pragma once
// A UO player inside a vehicle's box: before each move of a protocol-22
// player the think looks for the vehicle the player overlaps and decides
// whether the vehicle pushes him away (and may hurt him), lets him walk out
// of it, or, when he lies prone under it, crushes him. The damage reaches
// the scripts through the player damage callbacks with "MOD_CRUSH_JEEP" or
// "MOD_CRUSH_TANK", and as "MOD_SUICIDE" when a crush did not lower the
// player's health.
//
// The vehicles themselves (their map, records and infos) are the vehicle
// code's; this module reaches them through `VehicleContactHost`.
//
// Main thread only.

#include <cstdint>
#include <unordered_map>
#include <optional>
#include <string>

#include "game/cod1/pmove.h"
#include "math/vec3.h"
#include "world/collision/move_trace.h"

namespace brov::game::cod1 {

inline constexpr std::uint8_t VEHICLE_INFO_JEEP = 1;
// Hits of one client by vehicles closer together than this damage once.
inline constexpr std::int32_t VEHICLE_HIT_INTERVAL_MS = 500;
// A crush only hurts once the game time is past this.
inline constexpr std::int32_t VEHICLE_CRUSH_START_MS = 550;
inline constexpr std::int32_t VEHICLE_CRUSH_DAMAGE = 10;
inline constexpr std::uint32_t VEHICLE_CONTACT_MASK = 0x2810011;
inline constexpr std::uint32_t VEHICLE_CONTACT_MASK_DEAD = 0x810011;

// What a vehicle's push does to the player it hits.
struct VehiclePushRecord {
    math::Vec3 velocity{};
    std::int32_t damage = 0;
    // Handed to the hit event.
    math::Vec3 value{};
};

struct NormalizedVec3 {
    math::Vec3 unit{};
    float length = 0.0f;
};

// The length (squares summed in double, the root in f32) and the unit
// vector; a zero vector stays as it is.
NormalizedVec3 normalize_vec3_with_length(const math::Vec3& v);

// The push of a vehicle at `vehicle_origin` moving with `vehicle_velocity`
// on a player at `player_origin` moving with `player_velocity`; none when
// the vehicle barely moves.
std::optional<VehiclePushRecord> vehicle_impact_response(const math::Vec3& vehicle_origin,
                                                         const math::Vec3& vehicle_velocity,
                                                         const math::Vec3& player_origin,
                                                         const math::Vec3& player_velocity);

enum class VehicleContactKind : std::uint8_t { Contact = 0, Push = 1, None = 2 };

struct VehicleContactResult {
    VehicleContactKind kind = VehicleContactKind::None;
    VehiclePushRecord push;
    std::int32_t vehicle = 0;
    std::uint32_t generation = 0;
    math::Vec3 point{};
    bool ignore_vehicle = false;
    bool crushed = false;
    // The push set the player's knock-back timer (pm_time); the caller sets
    // the move's knock-back flag with it.
    bool knockback = false;
};

// A vehicle as the contact reads it.
struct ContactVehicleCod1 {
    std::int32_t number = 0;
    std::uint32_t generation = 0;
    math::Vec3 origin{};
    math::Vec3 velocity{};
};

// The game time of each client's last vehicle hit, by client number.
using VehicleHitTimes = std::unordered_map<std::uint32_t, std::int32_t>;

// What the vehicle code gives the contact for a vehicle it knows.
struct VehicleDamageInfoCod1 {
    std::uint8_t type = VEHICLE_INFO_JEEP;  // 1 jeep, 2 tank, 5 flak88
    std::int32_t hit_person_event = 0;      // 0 none
    // `weapon_or_item_name` of the vehicle's weapon; empty for none.
    std::string weapon;
    // The driver's entity number.
    std::optional<std::int32_t> driver;
};

// One damage the contact hands to the scripts.
struct VehicleDamageCod1 {
    // True: a damage event with an attacker (`player_damage_callback_from_event`);
    // false: the callback with the vehicle as inflictor and attacker.
    bool from_event = true;
    std::uint32_t client = 0;
    std::optional<std::int32_t> attacker;  // entity number
    // The vehicle entity (number and generation).
    std::optional<std::int32_t> inflictor;
    std::uint32_t inflictor_generation = 0;
    std::string means_of_death;
    std::string weapon;
    std::string hit_location = "none";
    std::int32_t damage = 0;
    math::Vec3 point{};
};

class VehicleContactHost {
  public:
    virtual ~VehicleContactHost() = default;
    // The vehicle of a hit entity number: a live entity (numbers from 1024 on
    // with their generation) in the vehicle map; none otherwise.
    virtual std::optional<ContactVehicleCod1> vehicle_for_entity(std::uint32_t entity_num) = 0;
    virtual std::optional<VehicleDamageInfoCod1> vehicle_info(std::int32_t number, std::uint32_t generation) = 0;
    virtual void damage_player(const VehicleDamageCod1& damage) = 0;
    virtual void queue_hit_event(std::int32_t event, const math::Vec3& value) = 0;
    // The client's health in its game record; 0 without one.
    virtual std::int32_t client_health(std::uint32_t client) = 0;
    // The game time of each client's last vehicle hit.
    virtual VehicleHitTimes& last_hit_times() = 0;
};

// What the contact reads of the player beside the move state.
struct ContactPlayerCod1 {
    bool seated = false;
    bool intermission = false;
    bool dead = false;
};

// Finds the vehicle the player overlaps and sets the player's velocity,
// pm_time and knock-back flag as the contact decides. `trace` is the
// think's (the world, the player bodies, the player as pass entity).
VehicleContactResult check_vehicle_contact(PlayerMoveState& ps, const ContactPlayerCod1& player,
                                           const world::TraceContext& trace, VehicleContactHost& host);

// The decision once the vehicle is known (the player's velocity and pm_time
// change with it).
VehicleContactResult vehicle_contact_response(PlayerMoveState& ps, const ContactVehicleCod1& vehicle);

// A vehicle hit: once per 500 ms of game time per client, the push's damage
// and the hit event.
void vehicle_hit_player(VehicleContactHost& host, std::uint32_t client, std::int32_t vehicle,
                        std::uint32_t generation, const VehiclePushRecord& push, bool crushed, const math::Vec3& point,
                        std::int32_t time);

// The damage of a vehicle on a client, with the driver as attacker when
// there is one.
void vehicle_crush_damage(VehicleContactHost& host, std::uint32_t client, std::int32_t vehicle,
                          std::uint32_t generation, std::int32_t damage, const math::Vec3& point);

// The think's damage for a contact result: the hit of a push, then the
// crush of a prone player once the game time is past 550, with the suicide
// damage when the crush left the health as it was. `weapon` is the player's
// own weapon name ("none" when it has none).
void apply_vehicle_contact_damage(VehicleContactHost& host, std::uint32_t client, const VehicleContactResult& result,
                                  std::int32_t game_time, const std::string& weapon);

}  // namespace brov::game::cod1
