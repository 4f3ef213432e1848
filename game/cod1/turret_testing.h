#pragma once
// Test support: turret steps with no animation data and no gun pose: the
// view passes unlimited, a release lets go of nothing, the gunner has no
// pose and the gun no points.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "game/cod1/turret.h"
#include "game/temp_entity/temp_entity.h"

namespace brov::game::cod1::testing {

class TurretStepsTesting : public TurretSteps {
public:
    std::optional<std::vector<temp_entity::TempEntityEvent>> turret_release(level::LevelState&, std::uint64_t,
                                                                            TurretUser&) override {
        return std::nullopt;
    }
    math::Vec3 limit_view_angles(const ClientMoveCod1&, const math::Vec3& angles) override { return angles; }
    std::optional<GunnerPose> gunner_pose(level::LevelState&, std::uint64_t, const TurretRecord&, const math::Vec3&,
                                          const math::Vec3&, const TurretUser&) override {
        return std::nullopt;
    }
    void apply_gunner_anims(level::LevelState&, std::uint64_t, const std::optional<GunnerPose>&) override {}
    std::optional<std::pair<math::Vec3, math::Vec3>> gun_points(const TurretRecord&, const math::Vec3&,
                                                                const math::Vec3&) override {
        return std::nullopt;
    }
    void emit_temp_entity(script::Level& level, const temp_entity::TempEntityEvent& event) override {
        temp_entity::emit_temp_entity(level.vm.atoms(), level.vm.heap(), event, *level.state);
    }
};

}  // namespace brov::game::cod1::testing
