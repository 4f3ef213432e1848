#pragma once
// The vehicle steps on a running CoD1/UO level: the level's UO vehicles
// behind `VehicleStepsHost`: the thinks of the vehicles thought every frame
// and the people they hit, and the fire queue of the vehicles' pending bullet
// shots, each prepared by the vehicle weapons and booked after the bullet
// pass. What the vehicle code does not give yet (its seat transitions, the
// posed seat tags) answers that there is nothing, so those steps find no
// work; a CoD1 level has no vehicles and every step returns at once.
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/vehicle/fire.h"
#include "game/cod1/vehicle_steps.h"

namespace brov::game::cod1 {

struct LevelCod1;

class LevelVehicleStepsHost final : public VehicleStepsHost {
  public:
    LevelVehicleStepsHost(LevelCod1& level, PlayerSlotsCod1 slots)
        : level_(level), slots_(slots) {}

    bool has_vehicles() override;
    std::vector<VehicleFireEntry> take_fire_queue() override;
    VehicleFireOutcome vehicle_weapon_fire(const VehicleFireEntry& entry) override;
    VehicleBulletResult fire_bullet(const VehicleFireEntry&, const VehicleBulletCod1&) override { return {}; }
    std::span<game::damage::MissileRecord> missiles() override;
    void notify_fire(const VehicleFireEntry& entry, bool hit) override;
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
    // The shot `vehicle_weapon_fire` prepared last, for its bookkeeping.
    std::optional<game::vehicle::VehicleShot> last_shot_;
};

// The frame's two vehicle steps over the level.
void run_level_vehicle_fire_queue(LevelCod1& level, PlayerSlotsCod1 slots,
                                  std::int32_t level_time);
void run_level_vehicle_thinks(LevelCod1& level, PlayerSlotsCod1 slots,
                              std::int32_t level_time);

}  // namespace brov::game::cod1
