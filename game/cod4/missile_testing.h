#pragma once
// A missile pass services base for test doubles: the running level's path,
// player and entity damage and damage check, but every combat step does
// nothing, no entity lies along a path and nothing is damageable, so a
// double overrides only the steps its test watches.

#include <cstdint>
#include <optional>
#include <string>

#include "game/cod4/missile.h"

namespace brov::game::cod4::testing {

class MissilePassServicesTestingCod4 : public CombatMissileServicesCod4 {
  public:
    std::optional<MissileTraceCod4> entity_along(script::Level&, const MissileRecordCod4&, const math::Vec3&,
                                                 const math::Vec3&, std::uint32_t) override {
        return std::nullopt;
    }
    void explode(script::Level&, entity::EntityHandle) override {}
    void impact_check(script::Level&, MissileRecordCod4&, const MissileTraceCod4&) override {}
    void radius_damage(script::Level&, const MissileSplashCod4&) override {}
    void flashbang(script::Level&, const math::Vec3&, float, float, std::optional<std::uint32_t>,
                   const std::string&) override {}
    std::optional<entity::EntityHandle> damageable(script::Level&, std::uint32_t) override { return std::nullopt; }
    void damage_vehicle(script::Level&, const MissileVehicleHitCod4&) override {}
};

}  // namespace brov::game::cod4::testing
