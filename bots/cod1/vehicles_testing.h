#pragma once
// A United Offensive level dressed for the CoD1 bots' vehicle tests: the
// fixtures' jeep (a gunner's seat) and tank as its vehicle types, a rocket
// launcher in the weapon table, its clock at 10 s, and the vehicles a test
// spawns on it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "game/cod1/frame.h"
#include "game/entity/table.h"
#include "game/host/game_host.h"
#include "game/script/context.h"
#include "game/vehicle/info.h"
#include "game/weapon/level_weapons.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/vec3.h"
#include "tools/fixtures/uo_demo_install.h"
#include "tools/fixtures/vehicle_file.h"

namespace brov::bots::cod1::testing {

// The vehicle types and the launcher's weapon index of a dressed level.
inline constexpr std::size_t JEEP = 0;
inline constexpr std::size_t TANK = 1;
inline constexpr std::uint8_t LAUNCHER = 5;

inline std::shared_ptr<game::vehicle::VehicleInfo> fixture_vehicle_info(std::string_view name,
                                                                        const std::string& file) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    auto parsed = game::vehicle::read_vehicle_file_bytes(name, bytes);
    if (auto* error = std::get_if<std::string>(&parsed)) ADD_FAILURE() << *error;
    return std::make_shared<game::vehicle::VehicleInfo>(std::get<game::vehicle::VehicleInfo>(std::move(parsed)));
}

// Dresses `level` and hands back its weapon table.
inline std::shared_ptr<game::weapon::LevelWeapons> dress_vehicle_level(game::cod1::LevelCod1& level) {
    auto weapons = std::make_shared<game::weapon::LevelWeapons>();
    game::host::GameHost& state = *level.state;
    state.assets.weapons = weapons;
    state.vehicles.infos = {fixture_vehicle_info("jeep_test", tools::demo_jeep_vehicle_file()),
                            fixture_vehicle_info("tank", tools::tank_vehicle_file())};
    state.level_clock.time = 10000;
    weapons->slots.resize(LAUNCHER + 1);
    game::weapon::WeaponDef& launcher = weapons->slots[LAUNCHER].emplace();
    launcher.weaponClass = "rocketlauncher";
    launcher.weaponType = "projectile";
    launcher.projectileSpeed = 1100.0f;
    launcher.explosionRadius = 200.0f;
    return weapons;
}

inline void set_entity_field(game::cod1::LevelCod1& level, game::entity::EntityHandle h, std::string_view name,
                             const gsc::Value& value) {
    gsc::vm::ThrowawayCtx scratch(level.vm);
    level.state->set_field_unchecked(scratch.ctx, h.number, h.generation, game::script::intern(scratch.ctx, name),
                                     value);
}

// A vehicle of the type (facing `yaw`, usable unless told), listed in the
// next handle slot.
inline game::entity::EntityHandle spawn_vehicle(game::cod1::LevelCod1& level, std::size_t type,
                                                const math::Vec3& origin, float yaw = 0.0f, bool usable = true) {
    game::host::GameHost& state = *level.state;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    const game::entity::EntityHandle h = *state.table().spawn_entity(scratch.ctx);
    state.set_field_unchecked(scratch.ctx, h.number, h.generation, game::script::intern(scratch.ctx, "health"),
                              gsc::Value::integer(1000));
    game::vehicle::Vehicle v;
    v.info_index = type;
    v.origin = origin;
    v.angles = {0.0f, yaw, 0.0f};
    if (usable) v.contents |= game::vehicle::VEHICLE_USABLE_CONTENTS;
    state.vehicles.vehicles.emplace(h, v);
    for (auto& slot : state.vehicles.slots) {
        if (!slot) {
            slot = h;
            break;
        }
    }
    return h;
}

}  // namespace brov::bots::cod1::testing
