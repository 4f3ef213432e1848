#pragma once
// Posed models for the tests of the level's bullets: a script model
// "xmodel/panel", a square at its origin, and a UO jeep "xmodel/jeep" whose
// body bone (10 above its origin) carries a square 40 behind it, both
// facing +x and -x from 0 to 120 up. The jeep's model is read through the
// level's asset source and posed on its skeleton; the panel's collision is
// the one its load builds, kept in the level's model cache.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fs/asset_source_testing.h"
#include "game/host/game_host.h"
#include "game/vehicle/physics_testing.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod1/frame.h"
#include "tools/fixtures/xmodel_writer.h"
#include "world/props.h"
#include "world/xmodel_load.h"

namespace brov::game::cod1::testing {

// An upright square in the plane x = `x` of its bone's frame, facing both
// ways, from `low` to `high` in z and -w to w in y.
inline std::vector<std::array<math::Vec3, 3>> upright_square(float x, float w, float low, float high) {
    const std::array<math::Vec3, 3> a{{{x, -w, low}, {x, w, low}, {x, w, high}}};
    const std::array<math::Vec3, 3> b{{{x, -w, low}, {x, w, high}, {x, -w, high}}};
    return {a, b, {a[0], a[2], a[1]}, {b[0], b[2], b[1]}};
}

// Gives the level the two models and the jeep's vehicle definition.
inline void put_line_models(LevelCod1& level) {
    game::host::GameHost& state = *level.state;
    auto files = std::make_shared<fs::testing::MemorySource>();
    tools::XModelFixture jeep = tools::simple_xmodel("jeep", {});
    jeep.xmodel.collision.clear();
    tools::XModelCollisionSpec body;
    body.triangles = upright_square(-40, 30, -10, 110);
    body.mins = {-41, -31, -11};
    body.maxs = {-39, 31, 111};
    body.bone = 1;
    jeep.xmodel.collision.push_back(body);
    jeep.parts.bones = {tools::bone_spec("tag_origin"), tools::bone_spec("tag_body", 0, {0, 0, 10})};
    for (const tools::XModelFixture& m : {jeep, tools::simple_xmodel("panel", upright_square(0, 50, 0, 120))}) {
        for (const tools::ZipEntry& e : tools::xmodel_entries(m)) files->put(e.name, e.data);
    }
    state.assets.source = files;
    if (world::XModelResult panel = world::read_game_file_forward(*files, "panel")) {
        world::PropCollisionLists lists = world::build_prop_collision(**panel);
        game::EntityModelCollision collision;
        collision.triangle_count = lists.triangles.size();
        collision.partition_count = lists.partitions.size();
        collision.triangles = std::make_shared<const std::vector<world::StaticTriangle>>(std::move(lists.triangles));
        collision.partitions = std::make_shared<const std::vector<world::StaticPartition>>(std::move(lists.partitions));
        state.assets.model_collisions.models.emplace(std::string("xmodel/panel"), collision);
    }
    state.vehicles.infos = {std::make_shared<game::vehicle::VehicleInfo>(game::vehicle::testing::jeep_def())};
}

// A new entity of the class and model at `origin`, unturned.
inline game::entity::EntityHandle line_entity(LevelCod1& level, std::string_view classname, std::string_view model,
                                              const math::Vec3& origin) {
    game::host::GameHost& state = *level.state;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    const game::entity::EntityHandle h = *state.table().spawn_entity(scratch.ctx);
    const auto put = [&](std::string_view field, const gsc::Value& v) {
        state.set_field_unchecked(scratch.ctx, h.number, h.generation, scratch.ctx.intern_exact(field), v);
    };
    put("classname", gsc::Value::string(scratch.ctx.intern_exact(classname)));
    put("model", gsc::Value::string(scratch.ctx.intern_exact(model)));
    put("origin", gsc::Value::vector(origin));
    put("angles", gsc::Value::vector({0, 0, 0}));
    return h;
}

// The panel standing `x` along the x axis.
inline game::entity::EntityHandle line_panel(LevelCod1& level, float x) {
    return line_entity(level, "script_model", "xmodel/panel", {x, 0, 0});
}

// The jeep standing `x` along the x axis with a level body, in vehicle
// slot 0.
inline game::entity::EntityHandle line_jeep(LevelCod1& level, float x) {
    const game::entity::EntityHandle h = line_entity(level, "script_vehicle", "xmodel/jeep", {x, 0, 0});
    game::vehicle::Vehicle v;
    v.origin = {x, 0, 0};
    v.extras.origin2 = {127, 0, 127};
    level.state->vehicles.vehicles.emplace(h, v);
    level.state->vehicles.slots[0] = h;
    return h;
}

}  // namespace brov::game::cod1::testing
