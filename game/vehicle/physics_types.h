#pragma once
// What one physics step of a UO vehicle reads besides the vehicle's own
// physics state (`PhysicsState`, records.h) and what it hands back: the drive
// command the think builds from the driver's and gunner's usercmds, the world
// view (the collision world and the neighbours the think collects), the
// vehicle's own trace result and the step result the think carries into the
// game. Shared by the physics modules of this folder. Main thread only.
//
// Units: inches, inches per second, degrees, milliseconds of level time; one
// pass of the physics is 0.05 s.

#include <cstdint>
#include <span>
#include <vector>

#include "game/vehicle/records.h"
#include "math/vec3.h"
#include "world/collision/trace.h"
#include "world/entity_numbers.h"

namespace brov::world {
class CollisionWorld;
}

namespace brov::game::vehicle {

inline constexpr float PASS_SECONDS = 0.05f;
// The driver presence of a command whose driver seat holds no present client.
inline constexpr std::uint8_t NO_DRIVER = 2;
// The drive state of a step result that changes nothing.
inline constexpr std::uint8_t DRIVE_STATE_UNCHANGED = 2;
// Trace mask bit that makes the vehicle trace test the free players.
inline constexpr std::uint32_t TRACE_PLAYERS_BIT = 0x2000000u;
inline constexpr std::uint32_t ATTACK_BUTTON = 1;
inline constexpr std::uint32_t ALT_FIRE_BUTTON = 32;

// One think's view of the occupants' inputs and of the vehicle's script
// fields, already converted (outside values may be any float, NaN included).
struct DriveCommand {
    std::uint32_t gunner_present = 0;
    math::Vec3 gunner_view{};
    std::uint32_t driver_buttons = 0;
    math::Vec3 driver_view{};
    std::int8_t forward_move = 0;
    std::int8_t right_move = 0;
    std::int8_t up_move = 0;
    bool driver_aiming = false;
    // 0 with a present driver, NO_DRIVER without.
    std::uint8_t driver_presence = NO_DRIVER;
    std::int32_t level_time = 0;
    std::int32_t health = 0;
    float close_speed = 0.0f;
    float harc = 0.0f;
    math::Vec3 bounds_maxs{};
    std::uint32_t client_slots = 64;
    float tex_scroll_scale = 0.0f;
    bool every_frame = false;
    bool capturing = false;
    bool has_collmap = false;
    bool horns_enabled = true;
    bool alt_overheated = false;

    bool driver() const { return driver_presence == 0; }
};

// A player the vehicle traces test as a box (not seated in any vehicle).
struct FreePlayer {
    std::uint32_t number = 0;
    math::Vec3 origin{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// Another vehicle as the contact response sees it.
struct VehicleBody {
    std::uint32_t number = 0;
    math::Vec3 origin{};
    float max_speed = 0.0f;
    math::Vec3 velocity{};
    bool jolting = false;
};

// Another vehicle as the sleep test sees it.
struct VehicleMotion {
    std::uint32_t number = 0;
    math::Vec3 origin{};
    math::Vec3 velocity{};
    bool at_rest = false;
};

struct WorldView {
    std::uint32_t entity_number = 0;
    // What the vehicle's traces ignore: the vehicle itself.
    world::TracePass pass;
    // None traces nothing: every trace reports a free path.
    const world::CollisionWorld* world = nullptr;
    std::span<const FreePlayer> players;
    std::span<const VehicleBody> bodies;
    std::span<const VehicleMotion> motions;
    // Counts the traces the vehicle code makes (a test and benchmark hook).
    mutable std::uint64_t trace_count = 0;
};

// The fields of a trace the vehicle code reads.
struct VehicleTraceResult {
    float fraction = 1.0f;
    math::Vec3 endpos{};
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
    // world::ENTITY_NUM_WORLD for the world, world::ENTITY_NUM_NONE for nothing.
    std::uint32_t entity = world::ENTITY_NUM_NONE;
    bool startsolid = false;
    bool allsolid = false;
};

struct CollisionReport {
    std::uint32_t scrape = 0;
    math::Vec3 scrape_normal{};
    math::Vec3 scrape_position{};
    std::uint32_t impact_effect = 0;
    math::Vec3 impact_position{};
    std::uint32_t damages = 0;
    std::int32_t damage = 0;
    math::Vec3 contact_point{};
    math::Vec3 contact_normal{};
    std::uint32_t contact_entity = world::ENTITY_NUM_NONE;
    bool fatal = false;
};

struct VehiclePush {
    std::uint32_t push = 0;
    math::Vec3 direction{};
    float strength = 0.0f;
    std::uint32_t other = 0;
    math::Vec3 other_velocity{};
};

struct StepResult {
    std::vector<PersonContact> person_contacts;
    // Never filled by the step; the think turns it into "trigger" notifies.
    std::vector<std::uint32_t> touched;
    std::vector<CollisionReport> collisions;
    std::vector<VehiclePush> pushes;
    bool moved = false;
    bool horn = false;
    std::uint8_t drive_state = DRIVE_STATE_UNCHANGED;
};

// The six accelerations of one drive-controller evaluation: forward, left and
// up (vehicle frame), then pitch, yaw and roll.
struct DriveForces {
    math::Vec3 linear{};
    float pitch = 0.0f;
    float yaw = 0.0f;
    float roll = 0.0f;
};

}  // namespace brov::game::vehicle
