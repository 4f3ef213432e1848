#pragma once
// The vehicle contact on a running CoD1/UO level: the UO vehicles of the
// level's game host behind `VehicleContactHost`, and the think's contact
// check of one player. On a level without vehicles nothing is ever found.
//
// Main thread only.

#include <cstdint>
#include <optional>

#include "game/cod1/vehicle_contact.h"
#include "world/collision/move_trace.h"

namespace brov::game::cod1 {
struct PlayerCod1;
}  // namespace brov::game::cod1

namespace brov::game::cod1 {

struct LevelCod1;

class LevelVehicleContactHost final : public VehicleContactHost {
  public:
    explicit LevelVehicleContactHost(LevelCod1& level) : level_(level) {}

    std::optional<ContactVehicleCod1> vehicle_for_entity(std::uint32_t entity_num) override;
    std::optional<VehicleDamageInfoCod1> vehicle_info(std::int32_t number, std::uint32_t generation) override;
    void damage_player(const VehicleDamageCod1& damage) override;
    void queue_hit_event(std::int32_t event, const math::Vec3& value) override;
    std::int32_t client_health(std::uint32_t client) override;
    VehicleHitTimes& last_hit_times() override;

  private:
    LevelCod1& level_;
};

// The contact of the think: the player against the level's vehicles, with
// the think's trace (the world, the player bodies, the player as pass
// entity). None on a level without vehicles.
std::optional<VehicleContactResult> check_level_vehicle_contact(LevelCod1& level, PlayerCod1& player,
                                                                const world::TraceContext& trace);

// Whether the contact leads to damage: a push, or a crushed player.
bool vehicle_contact_hurts(const VehicleContactResult& result);

}  // namespace brov::game::cod1
