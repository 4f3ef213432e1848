#pragma once
// The vehicle steps on a running CoD1/UO level: the level's UO vehicles
// behind `VehicleStepsHost`: the thinks of the vehicles thought every frame
// and the people they hit, and the fire queue of the vehicles' pending bullet
// shots, each prepared by the vehicle weapons, traced as the players'
// bullets are (through the frame's posed models, the players, the missiles
// and the world), drained with its damage and booked after the bullet pass.
// A CoD1 level has no vehicles and every step returns at once.
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/vehicle/fire.h"
#include "game/cod1/sim_ops.h"
#include "game/cod1/vehicle_steps.h"

namespace brov::game::cod1 {

struct LevelCod1;

class LevelVehicleStepsHost final : public VehicleStepsHost {
  public:
    // `protocol` chooses the bullet range and the hit rigs' precision;
    // vehicles are United Offensive's.
    LevelVehicleStepsHost(LevelCod1& level, PlayerSlotsCod1 slots, std::int32_t protocol = 22)
        : level_(level), slots_(slots), protocol_(protocol) {}

    bool has_vehicles() override;
    std::vector<VehicleFireEntry> take_fire_queue() override;
    VehicleFireOutcome vehicle_weapon_fire(const VehicleFireEntry& entry) override;
    // The bullet of the shot `vehicle_weapon_fire` prepared last, from its
    // muzzle along its direction to the bullet range, by its seat's
    // occupant, passing him and the vehicle; its weapon's damage, rifle
    // flag and, when the definition gives an outer damage radius, its
    // fall-off. Its game events wait for `drain_sim_ops`.
    VehicleBulletResult fire_bullet(const VehicleFireEntry& entry, const VehicleBulletCod1& bullet) override;
    std::span<game::damage::MissileRecord> missiles() override;
    void notify_fire(const VehicleFireEntry& entry, bool hit) override;
    // The game events of the last bullet, then the level's queued ops.
    void drain_sim_ops(std::int32_t time) override;

    void deliver_damage_callbacks() override;
    void run_vehicle_think_list() override;
    void apply_seat_transitions() override;
    std::vector<PendingVehicleHit> take_vehicle_hits() override;
    std::optional<OccupiedVehicleView> vehicle_record(std::int32_t vehicle_id) override;
    bool client_in_think_set(std::uint64_t client) override;

    std::optional<VehicleSeatTag> vehicle_seat_tag_origin(std::int32_t entity, std::string_view tag) override;
    std::optional<float> vehicle_value(std::int32_t entity) override;
    std::uint8_t vehicle_type(std::int32_t entity) override;

  private:
    LevelCod1& level_;
    PlayerSlotsCod1 slots_;
    std::int32_t protocol_;
    // The shot `vehicle_weapon_fire` prepared last, for its bookkeeping.
    std::optional<game::vehicle::VehicleShot> last_shot_;
    // What the last bullet left for the drain.
    std::vector<SimEventCod1> shot_events_;
};

// The frame's two vehicle steps over the level.
void run_level_vehicle_fire_queue(LevelCod1& level, PlayerSlotsCod1 slots,
                                  std::int32_t level_time, std::int32_t protocol);
void run_level_vehicle_thinks(LevelCod1& level, PlayerSlotsCod1 slots,
                              std::int32_t level_time);

}  // namespace brov::game::cod1
