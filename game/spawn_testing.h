#pragma once
// Test support: spawn services for test doubles that answer only the
// services a test looks at. An item keeps its angles where it lands, no
// spawn step touches the entity, and no player has weapons to pick up.

#include "game/spawn.h"

namespace brov::game::testing {

class SpawnServicesTesting : public SpawnServices {
  public:
    math::Vec3 rotate_by_yaw_pitch(const math::Vec3& angles, const math::Vec3&, bool) override { return angles; }
    void spawn_cod1_movers(host::GameHost&, gsc::vm::ScriptCtx&, const world::SpawnArgs&, entity::EntityHandle,
                           std::string_view) override {}
    gsc::VmResult<void> weapon_hook(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle,
                                    std::string_view) override {
        return {};
    }
    bool mover_usable(host::GameHost&, entity::EntityHandle) override { return false; }
    std::optional<std::pair<entity::EntityHandle, float>> vehicle_use_target(host::GameHost&, gsc::vm::ScriptCtx&,
                                                                             std::uint32_t, const math::Vec3&,
                                                                             const math::Vec3&) override {
        return std::nullopt;
    }
    std::optional<WeaponState> client_weapons(host::GameHost&, std::uint32_t) override { return std::nullopt; }
    void write_back_weapons(host::GameHost&, std::uint32_t, const WeaponState&, const WeaponState&) override {}
    WeaponDefs weapon_defs(host::GameHost&) override { return {}; }
    void add_player_event(host::GameHost&, std::uint32_t, std::uint32_t, std::uint32_t) override {}
};

}  // namespace brov::game::testing
