#pragma once
// A UO host with a jeep ("jeep_test", type 1, a use hint, a box of
// 100 x 60 x 60) and a tank ("tank_test", type 2, the turret weapon
// "Panzer_MP", idle and engine sounds) as its vehicle definitions, the model
// "jeep" with a wheel, barrel and origin tags, and spawn services that refuse
// one weapon name on request.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/configstrings.h"
#include "game/link_testing.h"
#include "game/spawn.h"
#include "game/spawn_testing.h"
#include "game/vehicle/spawn.h"
#include "world/collision/world.h"

namespace brov::game::vehicle::testing {

// Refuses the item registration of one weapon name.
class RefusingServices : public game::testing::SpawnServicesTesting {
public:
    std::string refused;
    gsc::VmResult<void> resolve_item_by_name(host::GameHost&, gsc::vm::ScriptCtx&, std::string_view name) override {
        if (name == refused) return gsc::VmError::custom("unknown weapon");
        return {};
    }
};

struct VehicleFixture : game::testing::LinkFixture {
    VehicleFixture() : LinkFixture(RULES_UO) {
        const engine::ConfigStringLayout& layout = engine::cs_layout_uo();
        host->own.configstrings = engine::ConfigStrings(layout.table_length);
        host->own.configstring_cursors = engine::ConfigStringAllocator::create(host->own.configstrings, layout);
        host->server.layout = &layout;
        host->server.cvars = &host->own.cvars;
        host->spawning.services = &refusing;
        auto jeep = std::make_shared<VehicleInfo>();
        jeep->name = "jeep_test";
        jeep->type = 1;
        jeep->use_hint_string = "drive";
        jeep->mins = {-50, -30, 0};
        jeep->maxs = {50, 30, 60};
        auto tank = std::make_shared<VehicleInfo>();
        tank->name = "tank_test";
        tank->type = 2;
        tank->turret_weapon = "Panzer_MP";
        tank->use_hint_string = "enter";
        tank->sound_indexes[LOW_IDLE_SND] = 4;
        tank->sound_indexes[HIGH_IDLE_SND] = 5;
        tank->sound_indexes[LOW_ENGINE_SND] = 6;
        host->vehicles.infos = {jeep, tank};
        host->weapon_list.names = "kar98k_mp panzer_mp mg42_mp";
        source->add("jeep", {{"tag_origin"},
                             {"TAG_WHEEL_FRONT_LEFT", 0, {40, 20, 0}},
                             {"tag_wheel_back_right", 0, {-40, -20, 0}},
                             {"tag_barrel", 0, {10, 0, 50}}});
    }
    entity::EntityHandle vehicle_entity(std::string_view type = "jeep_test", std::string_view model = "xmodel/jeep") {
        const entity::EntityHandle h = entity_with(model, {1, 2, 3}, {0, 90, 0});
        set(h, "classname", str("script_vehicle"));
        set(h, "vehicletype", str(type));
        set(h, "targetname", str("veh"));
        return h;
    }
    gsc::VmResult<void> spawn_vehicle(entity::EntityHandle h, world::SpawnArgs args = {}, bool defer = false) {
        return uo_vehicle_spawn(*host, ctx, h, args, defer);
    }
    const std::string& hint_text(std::uint32_t i) {
        return host->own.configstrings.table.at(host->configstring_layout().hint_strings_first + i);
    }
    RefusingServices refusing;
};

// With a collision world of three brush models, model 2 a box of 20.
struct CollmapFixture : VehicleFixture {
    CollmapFixture() {
        world.submodels.resize(3);
        world.submodels[2].mins = {-10, -10, -10};
        world.submodels[2].maxs = {10, 10, 10};
        host->geometry.collision_world = &world;
    }
    entity::EntityHandle collmap(std::optional<std::uint32_t> brush_model) {
        const entity::EntityHandle h = spawn();
        set(h, "classname", str("script_vehicle_collmap"));
        set(h, "targetname", str("XMODEL/JEEP"));
        table().get(h.number, h.generation)->collision_model = brush_model;
        return h;
    }
    world::CollisionWorld world;
};

}  // namespace brov::game::vehicle::testing
