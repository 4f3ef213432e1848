#pragma once
// The records of the UO vehicles: `Vehicle`, one spawned vehicle, and
// `VehicleWorld`, the vehicle state the CoD1/UO game host keeps and rebuilds
// at every UO level start. Only data lives here (the level state holds a
// `VehicleWorld` by value); the vehicle code that fills the records is in
// the other modules of this folder. Main thread only.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/entity/table.h"
#include "game/vehicle/info.h"
#include "gsc/value.h"
#include "math/vec3.h"
#include "world/collision/world.h"
#include "world/entity_numbers.h"
#include "world/entity_text.h"
#include "world/xmodel.h"

namespace brov::world {
struct Skeleton;
}

namespace brov::game::vehicle {

inline constexpr std::size_t VEHICLE_SLOT_COUNT = 64;
inline constexpr std::size_t SEAT_COUNT = 7;
inline constexpr std::uint32_t NO_HINT = 0xFFFFFFFFu;

// The six wheel tags in the order the wheel lists use.
inline constexpr std::array<std::string_view, 6> WHEEL_TAGS = {
    "tag_wheel_front_left", "tag_wheel_front_right",  "tag_wheel_back_left",
    "tag_wheel_back_right", "tag_wheel_middle_left", "tag_wheel_middle_right"};

struct WheelTag {
    std::uint32_t found = 0;
    // In the model's base pose; meaningful only when found.
    math::Vec3 position{};
};

// What a vehicle reads of its model; the empty record has every flag clear.
struct VehicleModel {
    std::array<WheelTag, 6> wheels{};
    bool has_barrel = false;
    bool has_secondary_gun = false;
};

// The kinematic values the physics publishes after every pass.
struct KinematicBlock {
    std::array<float, 6> wheel_heights{};
    std::array<float, 6> wheel_surfaces{};
    math::Vec3 origin{};
    math::Vec3 prev_origin{};
    math::Vec3 angles{};
    math::Vec3 prev_angles{};
    math::Vec3 velocity{};
    math::Vec3 local_velocity{};
    float pitch_rate = 0.0f;
    float yaw_rate = 0.0f;
    float roll_rate = 0.0f;
    float turn_rate = 0.0f;
    float body_pitch_rate = 0.0f;
    float body_roll_rate = 0.0f;
    float body_pitch = 0.0f;
    float body_roll = 0.0f;
};

struct JoltBlock {
    float pitch = 0.0f;
    float roll = 0.0f;
    float start_strength = 0.0f;
    float strength = 0.0f;
    float phase = 0.0f;
    float speed_limit = 0.0f;
    float accel_limit = 0.0f;
};

// What the vehicle's turret did lately: a turret that stops turning is
// stopped for one step (its stop sound plays), then idle.
enum class VehicleTurretState : std::uint8_t { Idle = 0, Stopped = 1, Turning = 2 };

// A vehicle's physics state; the spawn gives the values noted.
struct PhysicsState {
    VehicleModel model;
    KinematicBlock published;
    KinematicBlock saved;
    std::uint32_t trace_mask = 0x201;
    JoltBlock jolt;
    VehicleTurretState turret_state = VehicleTurretState::Idle;
    float idle_blend = 0.0f;
    float engine_blend = 0.0f;
    std::int32_t throttle = 0;
    std::int32_t throttle_start_time = 0;
    std::int32_t auto_drive_until = 0;
    float nearest_probe_fraction = 0.0f;
    std::int32_t input_lockout_until = 0;
    float wheelbase = 0.0f;
    std::int32_t last_scrape_time = 0;
    std::int32_t last_impact_effect_time = 0;
    std::uint32_t contact_entity = world::ENTITY_NUM_NONE;
    float contact_distance = 0.0f;
    std::int32_t first_contact_time = 0;
    std::int32_t last_contact_time = 0;
    math::Vec3 last_contact_normal{};
    std::int32_t jolt_start_time = 0;
    float turret_pitch = 0.0f;
    float turret_yaw = 0.0f;
    float gunner_pitch = 0.0f;
    float gunner_yaw = 0.0f;
    std::int32_t body_pitch_byte = 127;
    std::int32_t body_roll_byte = 127;
    float wheel_steer = 0.0f;
    std::int32_t texture_scroll = 0;
    std::int32_t suspension = 0;
    float speed = 0.0f;
    std::int8_t auto_drive_forward = 0;
    std::int8_t auto_drive_steer = 0;
};

// The vehicle's own entity-state values, each named after the field it
// feeds; the defaults are the spawn values.
struct VehicleExtras {
    math::Vec3 angles2{};
    math::Vec3 origin2{127.0f, -150.0f, 127.0f};
    float leanf = 0.0f;
    std::int32_t time = 0;
    std::int32_t time2 = 0;
    std::uint32_t animMovetype = 0;
    std::uint32_t otherEntityNum = world::ENTITY_NUM_NONE;
    std::uint32_t iHeadIcon = 0;
    std::uint32_t iHeadIconTeam = 0;
    std::uint32_t loopSound = 0;
    float fTorsoPitch = 0.0f;
    float fWaistPitch = 0.0f;
    std::uint32_t weapon = 0;
    bool driver_seated = false;
};

struct PendingJolt {
    math::Vec3 point{};
    float strength = 0.0f;
    float speed_factor = 0.0f;
    float accel_limit = 0.0f;
};

struct SoundChannel {
    std::uint32_t on = 0;
    std::uint32_t sound_a = 0;
    std::uint32_t sound_b = 0;
    float blend = 0.0f;
};

// Whether the turret's aim found a point, and whether its barrel is
// blocked on the way to it.
enum class AimStatus : std::uint8_t { Aimed = 0, BarrelBlocked = 1, None = 2 };

struct AimTarget {
    math::Vec3 point{};
    AimStatus status = AimStatus::None;
};

struct FireState {
    std::int32_t turret_cooldown = 0;
    std::int32_t alt_cooldown = 0;
    std::int32_t gunner_cooldown = 0;
    float alt_heat = 0.0f;
    float gunner_heat = 0.0f;
    std::int32_t alt_flash = 0;
    std::int32_t gunner_flash = 0;
    bool alt_overheated = false;
    bool gunner_overheated = false;
};

enum SoundChannelIndex : std::size_t { IDLE_CHANNEL = 0, ENGINE_CHANNEL = 1, ALT_FIRE_CHANNEL = 2, GUNNER_FIRE_CHANNEL = 3 };

// Where the scripts aim the turret: nowhere, a point, or an entity (kept
// without a liveness test) plus an offset.
struct TurretTarget {
    enum class Kind : std::uint8_t { None, Point, Entity };
    Kind kind = Kind::None;
    math::Vec3 point{};
    entity::EntityHandle entity{};
    math::Vec3 offset{};
};

// One spawned vehicle (or corpse), keyed by its entity's handle.
struct Vehicle {
    // Slot 0 is never used; 1 driver, 2 gunner, 3 to 6 passengers.
    std::array<std::optional<std::uint64_t>, SEAT_COUNT> seats{};
    world::SpawnArgs spawn_args;
    std::vector<PendingJolt> pending_jolts;
    std::array<std::optional<entity::EntityHandle>, 4> sound_entities{};
    std::array<SoundChannel, 4> sound_channels{};
    std::uint32_t has_collmap = 0;
    std::uint32_t collmap_model = 0;
    PhysicsState physics;
    AimTarget aim;
    FireState fire;
    VehicleExtras extras;
    VehicleExtras prev_extras;
    std::uint64_t slot = 0;
    std::uint64_t info_index = 0;
    std::uint64_t turret_weapon_index = 0;
    std::uint64_t alt_weapon_index = 0;
    std::uint64_t gunner_weapon_index = 0;
    // Alt loop, alt stop, gunner loop, gunner stop.
    std::array<std::uint32_t, 4> fire_sounds{};
    math::Vec3 origin{};
    math::Vec3 angles{};
    std::uint32_t hint_index = NO_HINT;
    std::uint32_t contents = 0x2080;
    float speed = 0.0f;
    float forward_speed = 0.0f;
    math::Vec3 velocity{};
    std::int32_t driver_exit_time = 0;
    std::int32_t next_think_time = 0;
    // Every-frame, motion state, engine sound, clear, turret target present,
    // initialised, clear, set.
    std::array<std::uint8_t, 8> flags{0, 1, 1, 0, 0, 0, 0, 1};
    // What the script methods set and read beside the vehicle code's state:
    // the entity using the vehicle, whether a player was ever linked into the
    // driver's seat, the compass flag and the turret target.
    std::optional<std::uint32_t> owner;
    bool player_driven = false;
    bool on_compass = false;
    TurretTarget turret_target;
    // A vehicle without the first ignores all damage; the second is set by
    // the hit that kills it.
    bool takes_damage = true;
    bool dead = false;
};

inline constexpr std::size_t ENGINE_SOUND_FLAG = 2;
inline constexpr std::size_t TURRET_TARGET_FLAG = 4;
inline constexpr std::uint32_t VEHICLE_USABLE_CONTENTS = 0x200000;

// A player's seat change for the frame to apply: a link into a seat, or an
// unlink with an optional exit spot and launch.
enum class SeatLinkKind : std::uint32_t { Link = 0, Unlink = 1 };

struct SeatLink {
    SeatLinkKind kind = SeatLinkKind::Link;
    std::uint32_t vehicle = 0;
    std::uint32_t seat = 0;
    std::uint32_t vehicle_type = 0;
    math::Vec3 seat_origin{};
    math::Vec3 seat_facing{};
    math::Vec3 vehicle_angles{};
    std::array<float, 2> view_pair{};
    float view_value = 0.0f;
    std::uint64_t client = 0;
    std::optional<math::Vec3> exit_spot;
    bool launch = false;
    math::Vec3 launch_velocity{0.0f, 0.0f, 200.0f};
};

struct VehicleUseRecord {
    std::int32_t next_use_time = 0;
    std::int32_t last_delay_notice_time = 0;
    std::int32_t switch_count = 0;
};

struct PendingVehicleDeath {
    entity::EntityHandle vehicle{};
    entity::EntityHandle attacker{};
    math::Vec3 direction{};
};

// The one vehicle death being worked through, occupant by occupant.
struct VehicleDeathInProgress {
    // Set while the occupant's damage callback runs.
    bool occupant_pending = false;
    std::uint64_t occupant = 0;
    std::int32_t saved_health = 0;
    // The next seat to look at.
    std::uint64_t seat_cursor = 1;
    entity::EntityHandle vehicle{};
    entity::EntityHandle attacker{};
    math::Vec3 direction{};
};

// A hit on a driven vehicle, for the driver's client think.
struct DriverDamageReport {
    std::uint64_t client = 0;
    std::uint64_t kind = 8;
    // 1 when the attacker is not the vehicle itself.
    std::uint32_t by_other = 0;
    // From the damage point to the vehicle's origin.
    math::Vec3 offset{};
    std::uint32_t damage = 0;
};

struct VehicleDeathNotify {
    std::string event;
    entity::EntityHandle receiver{};
    std::vector<gsc::Value> args;
};

// A person a vehicle hit; the think fills in the vehicle.
struct PersonContact {
    std::uint32_t person = 0;
    math::Vec3 vehicle_origin{};
    math::Vec3 vehicle_velocity{};
    entity::EntityHandle vehicle{};
};

// A bullet shot of a vehicle weapon slot (0 turret, 1 alternate, 2 gunner)
// that a script fired, for the frame's vehicle bullet pass to prepare and
// fire.
struct PendingVehicleShot {
    entity::EntityHandle vehicle{};
    std::uint8_t slot = 0;
    friend bool operator==(const PendingVehicleShot&, const PendingVehicleShot&) = default;
};

struct HandleLess {
    bool operator()(entity::EntityHandle a, entity::EntityHandle b) const { return a.packed() < b.packed(); }
};
using VehicleMap = std::map<entity::EntityHandle, Vehicle, HandleLess>;

// A posed collision triangle (model space, with its piece's words A and B)
// and a posed piece (its triangle range, the inverse of its bone's posed
// transform and its box): the layouts of the static triangle lists.
using PosedTriangle = world::StaticTriangle;
using PosedPiece = world::StaticPartition;

// What changes a vehicle's posed collision: the five tag angle triples
// (body, turret, barrel, secondary base, secondary gun) and the type.
struct VehiclePoseKey {
    std::array<math::Vec3, 5> angles{};
    std::uint32_t type = 0;
};

// One vehicle's posed collision as last built, in model space.
struct VehiclePoseCacheEntry {
    std::string model;
    VehiclePoseKey key;
    std::shared_ptr<const std::vector<PosedTriangle>> triangles;
    std::shared_ptr<const std::vector<PosedPiece>> pieces;
};

// The vehicle state of the CoD1/UO game host. The lists the later vehicle
// steps fill start empty.
struct VehicleWorld {
    SharedVehicleInfos infos;
    std::deque<PendingVehicleDeath> pending_deaths;
    std::optional<VehicleDeathInProgress> death_in_progress;
    std::vector<VehicleDeathNotify> death_notifies;
    std::vector<PersonContact> person_contacts;
    std::vector<SeatLink> seat_links;
    std::vector<std::uint32_t> overheated_gunners;
    std::vector<PendingVehicleShot> pending_shots;
    std::array<std::optional<entity::EntityHandle>, VEHICLE_SLOT_COUNT> slots{};
    VehicleMap vehicles;
    VehicleMap corpses;
    std::set<std::uint64_t> exited_in_place;
    // Where vehicle deaths put their occupants, by client number, until the
    // occupant's origin is written again.
    std::map<std::uint64_t, math::Vec3> occupant_positions;
    std::vector<DriverDamageReport> driver_damage_reports;
    // The level time a vehicle last hit each person, by entity number.
    std::unordered_map<std::uint32_t, std::int32_t> person_hit_times;
    std::unordered_map<std::uint64_t, VehicleUseRecord> use_records;
    // Survives level starts; a failed load maps to none.
    std::map<std::string, std::optional<std::shared_ptr<const world::Skeleton>>, std::less<>> vehicle_skeletons;
    // Emptied at level start with the rest of the world.
    std::map<entity::EntityHandle, VehiclePoseCacheEntry, HandleLess> vehicle_pose_cache;
    // Vehicles killed by collisions this level.
    std::uint32_t collision_kills = 0;
};

// The host's model boxes by model path (compared exactly), with the game
// files each load read, so that a cached answer can count as a use of them.
struct ModelBoundsCache {
    std::unordered_map<std::string, std::optional<world::ModelBounds>> bounds;
    std::unordered_map<std::string, std::shared_ptr<const std::vector<std::string>>> recorded_files;
    // Lists to read again, each taken out by the next request of its path.
    std::unordered_map<std::string, std::shared_ptr<const std::vector<std::string>>> replay_files;
};

}  // namespace brov::game::vehicle
