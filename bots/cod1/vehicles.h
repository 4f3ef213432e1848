#pragma once
// The CoD1/UO bots and the level's UO vehicles. Once per frame, in the deal
// phase ("deal/vehicles"), every bot's view gets its seat in a vehicle (the
// turret, the teammates in a driver's way, the capture state and the
// driven turret's tags), the vehicles it could board now, and an occupied
// enemy vehicle to shoot with a carried launcher or the driven turret. In
// the think loop's "goal/drive" step a driving bot gets the next steering
// point of a route its vehicle fits through, from the record's
// `DrivePlanner`, whose clearance memo the navigation upkeep fills a slice
// per frame. Frame thread only; a level without vehicles costs nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bots/cod1/breach.h"
#include "bots/cod1/vehicle_view.h"
#include "bots/drive_planner.h"
#include "bots/record.h"
#include "game/combat/bullet_trace.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "math/vec3.h"

namespace brov::bots {
struct BotViewRow;
}  // namespace brov::bots

namespace brov::world {
class CollisionWorld;
}  // namespace brov::world

namespace brov::bots::cod1 {

class BotWorld;

// A bot's chosen vehicle: (bot slot, vehicle entity number).
using ChosenVehicle = std::pair<std::uint64_t, std::uint32_t>;

// The posed models a launch cone or a turret arc is traced against, owned
// by the shapes' entities; the shapes must outlive the models.
std::vector<BreachModel> vehicle_shot_models(std::span<const game::combat::BulletModelShape> shapes);

// The text of `br_bot_vehicles`, "1" when it is unset.
std::string bot_vehicles_cvar_cod1(BotWorld& world);
// Whether `br_bot_vehicles` parses to a non-zero integer.
bool bot_vehicles_on_cod1(BotWorld& world);

// Whether the box placed at `point` touches the world or a linked entity
// whose contents share a bit with `mask`.
bool box_blocked_by_world_or_entities(const world::CollisionWorld& world, const math::Vec3& point,
                                      const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask);

// The drive planner's view of the collision world: box tests under 0x201
// and one state byte per brush model (whether it is solid; an index past
// the table reads as solid).
class DriveWorldCod1 final : public bots::DriveWorld {
public:
    explicit DriveWorldCod1(const world::CollisionWorld& world) : world_(world) {}
    bool box_blocked(const math::Vec3& point, const math::Vec3& mins, const math::Vec3& maxs) const override;
    std::vector<std::uint8_t> entity_state_bytes() const override;
    // One box per brush model, where its brushes are now (world space).
    std::vector<bots::EntityBox> entity_boxes() const;

private:
    const world::CollisionWorld& world_;
};

// Every client slot in use, past connecting, playing, alive and in no
// vehicle seat, in slot order; a slot past `team_table` is on team 0.
std::vector<LivePlayer> collect_live_players(BotWorld& world,
                                                         std::span<const std::int32_t> team_table);

// The vehicle of the handle with its occupants; none when it is not in the
// vehicle table, holds nobody, or its entity is gone, stale or freed.
std::optional<OccupiedVehicle> occupied_vehicle_view(const game::level::LevelState& level,
                                                                 game::entity::EntityHandle handle,
                                                                 std::span<const std::int32_t> team_table);
// `occupied_vehicle_view` of every handle of the level's vehicle slots, in
// slot order.
std::vector<OccupiedVehicle> collect_occupied_vehicles(const game::level::LevelState& level,
                                                                   std::span<const std::int32_t> team_table);

// The seat block of the slot's client, without the driver's blocker,
// capture and tag fields; none when it holds no seat.
std::optional<bots::VehicleSeatState> vehicle_seat_state(const game::level::LevelState& level, std::uint64_t slot,
                                                         std::span<const ChosenVehicle> chosen);

// The driven turret's muzzle and aim with the world position of the
// vehicle model's "tag_chasecam"; none when the turret or the tag is
// missing. `projectile_speed` is left 0 for the caller.
std::optional<bots::TurretTags> turret_tag_view(BotWorld& world, game::entity::EntityHandle vehicle);

// Whether the driven turret's lobbed shot (from the tags, passing the
// bot's own vehicle `own`) meets the target vehicle: on its model, or
// within 24 units of its footprint and inside its height padded by 24.
bool turret_shot_hits(const world::CollisionWorld& world, std::span<const BreachModel> models,
                      game::entity::EntityHandle own, const bots::TurretTags& tags,
                      const OccupiedVehicle& target);

// The seat blocks and the boardable vehicles of every row alive and in
// play; needs a level with vehicles.
void update_bot_vehicle_seats(BotWorld& world, std::span<bots::BotViewRow> rows,
                              std::span<const ChosenVehicle> chosen, bool vehicles_on,
                              std::span<const std::int32_t> team_table,
                              std::span<const LivePlayer> live_players);

// The vehicles step of the deal phase: seats, boardable vehicles and
// vehicle targets of every row.
void deal_bot_vehicles(BotWorld& world, std::span<const std::int32_t> team_table,
                       std::span<bots::BotViewRow> rows);

// The driving bot's next steering point, from the record's planner; may
// write the seat block's `route_short`.
std::optional<math::Vec3> bot_drive_goal_cod1(BotWorld& world, std::uint64_t slot,
                                              const bots::ReactionGoal& goal, bots::VehicleSeatState& seat);

// The navigation upkeep's slice of the vehicle fit cache: with a collision
// world, a graph, a level with a vehicle and `br_bot_vehicles` on.
bots::ClearanceCounts fill_vehicle_fit_cache_cod1(BotWorld& world);

}  // namespace brov::bots::cod1
