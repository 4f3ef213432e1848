#pragma once
// The CoD4 part of a level state: the missile attractor table, the timed
// entities, the vehicles, the model map the tag routines read and the stack
// of radius damage jobs. What CoD4 combat and the CoD4 host compute for
// these records (blast hits, player damage, vehicle damage filters, client
// records) is reached through `Cod4Services`, whose defaults do nothing, so
// that a level without them still runs. Main thread only.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/entity/table.h"
#include "gsc/value.h"
#include "math/quat.h"
#include "math/vec3.h"

namespace brov::game::host {
class GameHost;
}
namespace brov::gsc::vm {
class ScriptCtx;
}

namespace brov::game::cod4 {

inline constexpr std::size_t ATTRACTOR_SLOT_COUNT = 32;
inline constexpr std::uint32_t ATTRACTOR_FIXED = 0;
inline constexpr std::uint32_t ATTRACTOR_ENTITY = 1;
inline constexpr std::uint32_t ATTRACTOR_FREE = 2;

struct AttractorSlot {
    // ATTRACTOR_FIXED, ATTRACTOR_ENTITY or ATTRACTOR_FREE.
    std::uint32_t kind = ATTRACTOR_FREE;
    // The followed entity; unused by a fixed point.
    entity::EntityHandle entity{};
    // The fixed point; zero for an entity follower.
    math::Vec3 origin{};
    float strength = 0.0f;
    float max_dist = 0.0f;
    // 1 attractor, 0 repulsor.
    std::uint8_t attractor = 0;
};
using AttractorTable = std::array<AttractorSlot, ATTRACTOR_SLOT_COUNT>;

// An entity the frame frees once its time is over.
struct TimedEntity {
    std::uint32_t kind = 0;
    std::int32_t expiry = 0;
    entity::EntityHandle entity{};
    std::int32_t start = 0;
};

// The parts of a vehicle record the radius damage reads and writes.
struct VehicleRecord {
    entity::EntityHandle entity{};
    std::int32_t health = 0;
    // The vehicle definition's damage filter, as an index the services
    // understand; the services answer whether a hit leaves the vehicle
    // unharmed.
    std::uint32_t definition = 0;
};

// One tag pose in model space.
struct TagPose {
    math::Quat rotation = math::IDENTITY_QUAT;
    math::Vec3 position{};
};
// A model of the map: its tag names in model order and the tag poses CoD4
// combat computed for them (none until it has).
struct ModelTags {
    std::vector<std::string> tag_names;
    std::optional<std::vector<TagPose>> tag_poses;
};
// Models by their ASCII-lower-cased name.
using ModelMap = std::map<std::string, ModelTags, std::less<>>;

// A radius damage target: kind 0 a player (second id the entity number),
// 1 a vehicle and 2 and above a damageable entity (the ids its handle).
struct RadiusTarget {
    std::uint32_t kind = 0;
    std::uint32_t first = 0;
    std::uint64_t second = 0;
};

struct RadiusDamageJob {
    bool has_weapon = false;
    std::uint32_t weapon = 0;
    // Still to do, in the order the builtin found them; `next` is the first.
    std::vector<RadiusTarget> targets;
    std::size_t next = 0;
    std::string means_of_death = "MOD_EXPLOSIVE";
    entity::EntityHandle attacker{};
    math::Vec3 origin{};
    float range = 1.0f;
    float max_damage = 0.0f;
    float min_damage = 0.0f;
};

// A notification for one entity: event name and arguments.
struct EntityNotification {
    std::string event;
    std::vector<gsc::Value> args;
};

// The hit of a blast on a target.
struct BlastHit {
    float damage = 0.0f;
    math::Vec3 direction{};
    math::Vec3 point{};
};

// What CoD4 combat and the CoD4 host compute for the records above.
class Cod4Services {
public:
    virtual ~Cod4Services() = default;
    // The blast's hit on a vehicle or a damageable entity; none when it
    // misses.
    virtual std::optional<BlastHit> blast_hit(host::GameHost&, const RadiusDamageJob&, entity::EntityHandle) {
        return std::nullopt;
    }
    // Whether the weapon's class code is 6.
    virtual bool weapon_class_is_6(std::uint32_t) { return false; }
    // Whether the vehicle definition leaves the vehicle unharmed by this
    // means of death and these flags.
    virtual bool vehicle_unharmed(std::uint32_t, std::string_view, std::uint32_t, bool) { return false; }
    // Hands notifications of an entity to the delivery step.
    virtual void deliver(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle,
                         std::vector<EntityNotification>) {}
    // A damageable entity's notifications for a blast hit.
    virtual std::vector<EntityNotification> entity_damage_notifications(host::GameHost&, gsc::vm::ScriptCtx&,
                                                                        entity::EntityHandle, const RadiusDamageJob&,
                                                                        const BlastHit&) {
        return {};
    }
    // Whether the client's CoD4 record is in use.
    virtual bool client_in_use(host::GameHost&, std::uint32_t) { return false; }
    // The player damage callback's arguments for the blast, before
    // `extra_callback_args`; none when the blast does not damage the player.
    virtual std::optional<std::vector<gsc::Value>> player_damage_args(host::GameHost&, gsc::vm::ScriptCtx&,
                                                                      const RadiusDamageJob&, std::uint32_t) {
        return std::nullopt;
    }
};
Cod4Services& default_cod4_services();

struct HostState {
    AttractorTable attractors{};
    std::vector<TimedEntity> timed_entities;
    std::vector<VehicleRecord> vehicles;
    ModelMap models;
    // The newest job last.
    std::vector<RadiusDamageJob> radius_jobs;
    // What `setplayerignoreradiusdamage` set, and its copy for the running
    // radius damage (cleared when a job ends).
    bool ignore_radius_damage_request = false;
    bool players_ignore_radius_damage = false;
    Cod4Services* services = &default_cod4_services();
};

// The CoD4 state of a CoD4 host; on any other host the internal error "CoD4
// host state on a non-CoD4 host".
HostState& cod4_host_state(host::GameHost& host);

}  // namespace brov::game::cod4
