#pragma once
// The UO vehicle types: one `VehicleInfo` per text file under "vehicles/",
// read at every UO level start, checked, given its sound indexes, and then
// shared read-only by every vehicle of that type. The file's own name is the
// type's name; vehicles refer to a type by its position in the list.
//
// A vehicle file is "VEHICLEFILE" followed by at most 8,191 bytes of
// backslash-separated key/value pieces. Nothing is trimmed, keys are matched
// ignoring ASCII case and the first pair of a key counts. Problems are
// warnings under `brov_server::game::vehicle::info` and leave the file out;
// they never stop the level. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/configstrings.h"
#include "fs/file_set.h"
#include "math/vec3.h"

namespace brov::game::vehicle {

inline constexpr std::string_view INFO_TARGET = "brov_server::game::vehicle::info";
inline constexpr std::string_view VEHICLE_TARGET = "brov_server::game::vehicle";
inline constexpr std::string_view SEAT_TARGET = "brov_server::game::vehicle::seat";

enum class VehicleType : std::uint32_t {
    Unknown = 0,
    FourWheel = 1,
    Tank = 2,
    Plane = 3,
    Boat = 4,
    Artillery = 5,
};

// The "type" texts by type number ("** unknown **", "4 wheel", ...).
inline constexpr std::array<std::string_view, 6> VEHICLE_TYPE_NAMES = {"** unknown **", "4 wheel", "tank",
                                                                       "plane",         "boat",    "artillery"};

// The seven sound alias keys, in the order of `sound_aliases`.
inline constexpr std::array<std::string_view, 7> VEHICLE_SOUND_KEYS = {
    "lowIdleSnd", "highIdleSnd", "lowEngineSnd", "highEngineSnd", "turretSpinSnd", "turretStopSnd", "impactSnd"};
enum VehicleSound : std::size_t {
    LOW_IDLE_SND = 0,
    HIGH_IDLE_SND = 1,
    LOW_ENGINE_SND = 2,
    HIGH_ENGINE_SND = 3,
    TURRET_SPIN_SND = 4,
    TURRET_STOP_SND = 5,
    IMPACT_SND = 6,
};

// Miles per hour to inches per second, in single precision.
inline constexpr float MPH_TO_INCHES = 17.6f;
// Every checked value lies within this magnitude.
inline constexpr float VEHICLE_VALUE_LIMIT = 100000.0f;
// Of a listing, only this many names are read.
inline constexpr std::size_t VEHICLE_FILE_LIMIT = 64;
inline constexpr std::size_t VEHICLE_BODY_LIMIT = 8191;
inline constexpr std::string_view VEHICLE_HEADER = "VEHICLEFILE";

// One vehicle type. A key the file does not give leaves its field 0, false
// or empty. The four speeds are stored in inches per second.
struct VehicleInfo {
    std::string name;
    std::string turret_weapon;
    std::string turret_alt_weapon;
    std::string turret_gunner_weapon;
    std::array<std::string, 7> sound_aliases;
    std::string use_hint_string;
    std::uint32_t type = 0;
    std::int32_t num_passengers = 0;
    float texure_scroll_scale = 0.0f;
    float max_speed = 0.0f;
    float accel = 0.0f;
    float rot_rate = 0.0f;
    float rot_accel = 0.0f;
    float max_body_pitch = 0.0f;
    float max_body_roll = 0.0f;
    float collision_damage = 0.0f;
    float collision_speed = 0.0f;
    float suspension_travel = 0.0f;
    // Horizontal left and right, vertical up and down, rotation rate.
    std::array<float, 5> turret_spans{};
    std::array<float, 5> gunner_spans{};
    float engine_snd_speed = 0.0f;
    float dmg_scale_front = 0.0f;
    float dmg_scale_side = 0.0f;
    float dmg_scale_behind = 0.0f;
    float dmg_scale_under = 0.0f;
    float dmg_scale_bullet = 0.0f;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    float accel_fwd_roll_degrees = 0.0f;
    float accel_side_roll_degrees = 0.0f;
    float accel_spring_tension = 0.0f;
    float stepsize = 0.0f;
    float collision_front_dist = 0.0f;
    float collision_back_dist = 0.0f;
    // The sound index of each alias (0: none), set at level start.
    std::array<std::uint32_t, 7> sound_indexes{};
    std::uint32_t hit_person_sound = 0;
    bool steer_wheels = false;
    bool texure_scroll = false;
    bool quad_barrel = false;
    bool bullet_damage = false;
    bool grenade_damage = false;
    bool projectile_damage = false;
    bool has_gunner = false;
};

inline bool is_type(const VehicleInfo& info, VehicleType type) {
    return info.type == static_cast<std::uint32_t>(type);
}

// The level's definitions in reading order, while sounds are still given.
using VehicleInfoList = std::vector<std::shared_ptr<VehicleInfo>>;
// The same, frozen for the level.
using SharedVehicleInfos = std::vector<std::shared_ptr<const VehicleInfo>>;

// The pieces of a vehicle text between its backslashes, in order (none for
// an empty text; a text without a backslash is one piece). Both games' vehicle
// readers pair their keys and values from these.
std::vector<std::string_view> split_backslash_pieces(std::string_view text);

// Splits `body` (the text after the header) and reads every key. The only
// error is "unknown vehicle type": no "type" pair, or its value is none of
// the six type texts (ASCII case ignored, nothing trimmed).
std::variant<VehicleInfo, std::string> parse_vehicle_file(std::string_view name, std::string_view body);

// `parse_vehicle_file`, then the range, sign and box checks; the first
// failure gives "{key} {value} is not a number within 100000", "{key}
// {value} is negative" or "its mins pass its maxs".
std::variant<VehicleInfo, std::string> parse_vehicle_numeric_keys(std::string_view name, std::string_view body);

// Checks a whole file's bytes (header, size, body) and parses it; the error
// is the full warning text ("vehicles/{}: ..."). Shared by the level load and
// the fuzz target.
std::variant<VehicleInfo, std::string> read_vehicle_file_bytes(std::string_view name,
                                                               std::span<const std::uint8_t> bytes);

// Reads the first 64 names listed under "vehicles/"; a file that cannot be
// read is skipped silently, a refused one with a warning. Never fails.
VehicleInfoList load_vehicle_infos(fs::FileSet& files);

// The sound index of `alias` in the sound range (1-based), allocating it
// when new; 0 for an empty alias, and 0 with the warning "vehicle sound
// alias {} not indexed: {}" when the range is full.
std::uint32_t vehicle_sound_index(engine::ConfigStringAllocator& alloc, engine::ConfigStrings& cs,
                                  std::string_view alias);

// Gives every record its seven sound indexes and the index of
// "vehicle_hit_person".
void register_vehicle_sounds(VehicleInfoList& infos, engine::ConfigStringAllocator& alloc,
                             engine::ConfigStrings& cs);

// The position of the first record named `type_name` (ASCII case ignored).
std::optional<std::size_t> find_vehicle_info(const SharedVehicleInfos& infos, std::string_view type_name);

}  // namespace brov::game::vehicle
