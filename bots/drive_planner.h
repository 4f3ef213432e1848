#pragma once
// Drive routes for a bot in a vehicle's driver seat: A* over the graph nodes
// the vehicle's width fits on, kept clear of other vehicles and, in a cramped
// start, first without turning back; the routes are kept per bot and
// replanned when the goal moves, progress stalls, the route ages or the world
// changes. A goal-less driver wanders to random far nodes. The answers of the
// clearance box tests are memoised per (node position, width) and forgotten
// only around entities that changed; the navigation upkeep fills the memo a
// slice per frame. Frame thread only.
//
// The planner is written against `DriveWorld`, so it knows no game: each
// game's host answers the box test and the per-entity state bytes.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "math/vec3.h"
#include "nav/graph.h"

namespace brov::bots {

// What the planner asks of the collision world.
class DriveWorld {
public:
    virtual ~DriveWorld() = default;
    // Whether the box `mins`..`maxs` placed at `point` touches the world or a
    // linked entity whose contents match 0x201.
    virtual bool box_blocked(const math::Vec3& point, const math::Vec3& mins, const math::Vec3& maxs) const = 0;
    // One state byte per entity of the collision world, in entity order; the
    // planner only compares them between calls.
    virtual std::vector<std::uint8_t> entity_state_bytes() const = 0;
};

// An entity's box in world space, from the level's entity box list.
struct EntityBox {
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// A width as a key: truncated towards zero, negative and NaN giving 0, values
// past the u32 range giving its maximum.
std::uint32_t drive_width_key(float width);

struct ClearanceKey {
    std::array<std::uint32_t, 3> position_bits{};
    std::uint32_t width = 0;
    bool operator==(const ClearanceKey&) const = default;
};

struct ClearanceKeyHash {
    std::size_t operator()(const ClearanceKey& key) const;
};

// True when a box of that half-width fits on the node.
using ClearanceMemo = std::unordered_map<ClearanceKey, bool, ClearanceKeyHash>;

ClearanceKey clearance_key(const math::Vec3& node, std::uint32_t width_key);

struct RouteKey {
    std::uint64_t generation = 0;
    std::uint32_t start = 0;
    std::uint32_t goal = 0;
    std::uint32_t width = 0;
    bool operator==(const RouteKey&) const = default;
};

struct DriveState {
    std::optional<RouteKey> key;
    std::vector<std::uint32_t> route;
    std::optional<math::Vec3> target;
    std::uint64_t cursor = 0;
    bool route_short = false;
    std::int32_t plan_time = 0;
    float best = 0.0f;
    std::int32_t progress_time = 0;
};

// The driving bots' states by client slot. They live in the driver's memory
// (`BotDriverMemory::drive_memory`), so the think loop that stops calling the
// drive step for a bot out of the driver's seat drops the bot's state, and a
// client that leaves loses it with its other per-slot memories.
using DriveStates = std::map<std::uint64_t, DriveState>;

// One per game server; every level start replaces it with a fresh one (and
// the driver's memory, with the drive states, starts fresh with it).
struct DrivePlanner {
    std::vector<std::uint8_t> world_snapshot;
    ClearanceMemo clearance;
    std::uint64_t fill_cursor = 0;
    std::uint64_t fill_generation = 0;
    std::uint64_t generation = 0;
    // The navigation generation the states of `DriveStates` were planned
    // under.
    std::uint64_t nav_generation_seen = 0;
};

// The sizes a vehicle type's drive planning works with: `half_length` (L) is
// half the smaller horizontal extent of its box, `reach` (W) the larger of
// its front and back collision distances plus 24, raised to L.
struct VehicleMeasures {
    float half_length = 0.0f;
    float reach = 0.0f;
};

VehicleMeasures vehicle_measures(const math::Vec3& mins, const math::Vec3& maxs, float collision_front_dist,
                                 float collision_back_dist);

// Another vehicle of the level: its entity, origin and type box.
struct DriveVehicle {
    std::uint32_t entity = 0;
    math::Vec3 origin{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

struct DriveObstacle {
    math::Vec3 centre{};
    float radius = 0.0f;
};

// A circle around every vehicle but the bot's own (when known), as wide as
// that vehicle's reach plus the bot vehicle's L.
std::vector<DriveObstacle> other_vehicle_obstacles(std::span<const DriveVehicle> vehicles,
                                                   std::optional<std::uint32_t> own_vehicle, float half_length);

// Counts of the box tests and memo look-ups a caller has made.
struct ClearanceCounts {
    std::uint32_t probes = 0;
    std::uint32_t lookups = 0;
};

// Whether a box of half-width `width` (z 0..48, raised 18) fits on the node
// position; memoised under the width's key.
bool node_fits_vehicle(ClearanceMemo& memo, const DriveWorld& world, const math::Vec3& node, float width,
                       ClearanceCounts* counts = nullptr);

// Brings the planner's snapshot of the entity state bytes up to date. A
// changed count forgets every answer; changed bytes forget the answers whose
// test box meets the changed entity's box (grown by 2); either raises the
// world generation and restarts the fill. Entities past `entity_boxes`, and
// all of them when it is absent, count as infinite boxes.
void refresh_drive_world(DrivePlanner& planner, const DriveWorld& world,
                         std::optional<std::span<const EntityBox>> entity_boxes);

// The search's expansion budget.
inline constexpr std::uint32_t DRIVE_SEARCH_EXPANSIONS = 30000;

// A route from the node nearest the vehicle to the target's node, or to a
// wander goal drawn from `seed` when there is no target; none when either
// node is missing, every wander draw fails, or the route would be one node.
std::optional<std::vector<std::uint32_t>> plan_drive_route(const nav::NavGraph& graph, const DriveWorld& world,
                                                           ClearanceMemo& memo, const VehicleMeasures& vehicle,
                                                           const math::Vec3& origin, float yaw,
                                                           const std::optional<math::Vec3>& target,
                                                           std::span<const DriveObstacle> obstacles,
                                                           std::uint64_t& seed);

std::optional<RouteKey> route_key(const nav::NavGraph& graph, float half_length, const math::Vec3& origin,
                                  const math::Vec3& target, std::uint64_t generation);

// Whether the route's end (or, without one, the node nearest the vehicle)
// lies more than 110 units from the target; false when there is no node.
bool route_misses_target(const nav::NavGraph& graph, const std::vector<std::uint32_t>* route,
                         const math::Vec3& origin, const math::Vec3& target);

// The route index within 220 units of walking from the cursor that lies
// horizontally nearest the vehicle; a cursor at or past the last node is
// returned as it is.
std::uint64_t advance_route_cursor(const std::vector<std::uint32_t>& route, std::uint64_t cursor,
                                   const nav::NavGraph& graph, const math::Vec3& origin);

// What the bot's reaction goal asks of the drive step.
enum class DriveGoalKind : std::uint8_t { None = 0, Wander = 1, Point = 2 };

// The bot's reaction goal as the drive step reads it.
struct DriveGoalRequest {
    DriveGoalKind kind = DriveGoalKind::None;
    math::Vec3 point{};
};

// One driving bot's call. `vehicle` is absent when no vehicle holds the bot;
// `world` absent without a collision world.
struct DriveCall {
    std::uint64_t slot = 0;
    DriveGoalRequest goal;
    const nav::NavGraph* graph = nullptr;
    std::uint64_t nav_generation = 0;
    const DriveWorld* world = nullptr;
    std::optional<std::span<const EntityBox>> entity_boxes;
    std::optional<VehicleMeasures> vehicle;
    std::optional<std::uint32_t> own_vehicle;
    std::span<const DriveVehicle> vehicles;
    math::Vec3 vehicle_origin{};
    float vehicle_yaw = 0.0f;
    std::int32_t now = 0;
};

// The next steering point of a driving bot, or none. May write the seat's
// `route_short`; advances and stores back `rng` when it replans.
std::optional<math::Vec3> bot_drive_goal(DrivePlanner& planner, DriveStates& states, const DriveCall& call,
                                         std::uint64_t& rng, bool& route_short);

// One probe size of the fit cache: the width's key and the half-width.
struct ProbeSize {
    std::uint32_t key = 0;
    float half_width = 0.0f;
};

// The three widths (0.75 L, L, W) of every vehicle, in vehicle order.
std::vector<ProbeSize> vehicle_probe_sizes(std::span<const VehicleMeasures> vehicles);

// The per-frame fill's limits, tested before each node.
inline constexpr std::uint32_t FIT_CACHE_PROBES = 600;
inline constexpr std::uint32_t FIT_CACHE_LOOKUPS = 8000;

// One frame of the fit cache: when `vehicles_cvar` (absent reads "1")
// parses to a non-zero integer and there are sizes, refreshes the world,
// restarts at node 0 for a new navigation generation (keeping the stored
// answers), then fills from `fill_cursor` within the limits.
ClearanceCounts fill_vehicle_fit_cache(DrivePlanner& planner, const nav::NavGraph& graph,
                                       std::uint64_t nav_generation, const DriveWorld& world,
                                       std::optional<std::span<const EntityBox>> entity_boxes,
                                       std::span<const ProbeSize> sizes,
                                       std::optional<std::string_view> vehicles_cvar);

}  // namespace brov::bots
