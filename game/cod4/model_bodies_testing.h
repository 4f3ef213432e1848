#pragma once
// The model fixtures of the CoD4 model-collision tests: floor-triangle
// collision surfaces of the zone writer, the "crate", "lid" and "rock"
// model tables, and a map script placing two crates.

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/cod4/level_setup.h"
#include "game/cod4/model_body_records.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::game::cod4::testing {

// A model's one collision surface: the zone writer's upward floor triangle
// x, y >= 0, x + y <= size at z = 0, of solid contents.
inline std::shared_ptr<const std::vector<brov::cod4::assets::model::XModelCollSurface>> floor_surfaces_cod4(float size) {
    const tools::FfXModel model = tools::ff_floor_xmodel("floor", size, 1);
    const tools::FfCollSurface& c = model.coll_surfaces.front();
    brov::cod4::assets::model::XModelCollSurface s;
    s.triangles = c.triangles;
    s.mins = c.mins;
    s.maxs = c.maxs;
    s.value = c.value;
    s.contents = c.contents;
    s.surface_flags = c.surface_flags;
    return std::make_shared<const std::vector<brov::cod4::assets::model::XModelCollSurface>>(1, s);
}

// "crate" (a floor of 32 with "tag_lid" 16 up, turned a quarter about z)
// and "lid" (a floor of 8); "rock" has bones but no collision.
inline LevelModelsCod4 crate_and_lid_models_cod4() {
    const float h = std::sqrt(0.5f);
    auto collision = std::make_shared<ModelCollisionTableCod4>();
    (*collision)["crate"] = floor_surfaces_cod4(32);
    (*collision)["lid"] = floor_surfaces_cod4(8);
    auto names = std::make_shared<BoneNameTableCod4>();
    (*names)["crate"] = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"tag_origin", "tag_lid"});
    (*names)["rock"] = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"tag_origin"});
    auto poses = std::make_shared<BonePoseTableCod4>();
    (*poses)["crate"] = std::make_shared<const std::vector<BonePoseRecordCod4>>(std::vector<BonePoseRecordCod4>{
        {"tag_origin", {0, 0, 0}, {0, 0, 0, 1}}, {"Tag_Lid", {0, 0, 16}, {0, 0, h, h}}});
    return LevelModelsCod4{collision, names, poses, nullptr, nullptr, nullptr, nullptr};
}

// A map script with two crates: one made damageable at (100, 100, 40) and
// one left alone at (170, 100, 40).
inline constexpr std::string_view CRATE_MAP_GSC_COD4 = R"(main()
{
    precachemodel("crate");
    level.crate = spawn("script_model", (100, 100, 40));
    level.crate setmodel("crate");
    level.crate setcandamage(1);
    level.plain = spawn("script_model", (170, 100, 40));
    level.plain setmodel("crate");
}
)";

}  // namespace brov::game::cod4::testing
