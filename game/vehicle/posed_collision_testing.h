#pragma once
// A seated tank whose model carries collision pieces on its body and turret
// bones, for the tests of what meets a posed vehicle.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "fs/asset_source_testing.h"
#include "game/vehicle/seat_testing.h"
#include "tools/fixtures/xmodel_writer.h"
#include "world/xmodel_load.h"

namespace brov::game::vehicle::testing {

// Both windings, so the one-sided triangle test meets it from either side.
inline tools::XModelCollisionSpec piece_on(std::int32_t bone, std::uint32_t contents,
                                           std::array<math::Vec3, 3> t) {
    tools::XModelCollisionSpec c;
    c.triangles = {t, {t[0], t[2], t[1]}};
    c.mins = {-100, -100, -100};
    c.maxs = {100, 100, 100};
    c.bone = bone;
    c.contents = contents;
    c.flags = 7;
    return c;
}

// A tank written by the model writer and read back by the model loader:
// "tag_body" 10 above the origin, "tag_turret" 30 above the body; a wall
// piece on the body (x = 50, facing the way the tank looks), a plate on the
// turret reaching 40 ahead of it and a piece with contents 0 that poses
// nothing. With `solid` false every piece has contents 0.
inline std::shared_ptr<const world::XModelV14> tank_model(bool solid) {
    tools::XModelFixture m;
    m.name = "tank_a";
    m.xmodel.lods[0] = {"tank_a_lod0", 0.0f, {"mtl_tank"}};
    const std::uint32_t contents = solid ? 1 : 0;
    m.xmodel.collision.push_back(piece_on(1, contents, {{{50, -20, -10}, {50, 20, -10}, {50, 0, 40}}}));
    m.xmodel.collision.push_back(piece_on(2, contents, {{{0, -5, 0}, {40, -5, 0}, {40, 5, 0}}}));
    m.xmodel.collision.push_back(piece_on(2, 0, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}));
    m.parts.root_count = 1;
    m.parts.bones = {tools::bone_spec("tag_origin"), tools::bone_spec("tag_body", 0, {0, 0, 10}),
                     tools::bone_spec("tag_turret", 1, {0, 0, 30})};
    tools::XModelSurfaceSpec s;
    s.rigid_bone = 0;
    s.strips = {tools::strip({0, 1, 2})};
    s.vertices.resize(3);
    s.vertices[1].offset = {1, 0, 0};
    s.vertices[2].offset = {0, 1, 0};
    m.surfs.push_back(tools::surfs_of({s}));
    fs::testing::MemorySource files;
    for (const tools::ZipEntry& e : tools::xmodel_entries(m)) files.put(e.name, e.data);
    world::XModelResult loaded = world::read_game_file_forward(files, "tank_a");
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().joined());
    return loaded ? *loaded : nullptr;
}

struct PosedFixture : SeatFixture {
    PosedFixture() {
        source->models["tank_a"] = tank_model(true);
        source->models["tank_hollow"] = tank_model(false);
    }
    entity::EntityHandle tank(std::string_view model = "xmodel/tank_a", math::Vec3 origin = {0, 0, 3}) {
        const entity::EntityHandle h = seated_vehicle("tank_seats", origin);
        set(h, "model", str(model));
        // A level body.
        vehicle(h).extras.origin2 = {127, 0, 127};
        return h;
    }
};

}  // namespace brov::game::vehicle::testing
