/*
 * Checks the shared hooks and the item-turning service against a small host built for the purpose.
 * The fixture wires a second host to the hooks under test, and field writes through that host must
 * reach the area links by way of the hooks. The capsule test calls its hook directly on one box
 * brush. The last test compares each game's spawn service with the shared rotation routine.
 */
#include "game/mover/mover_hooks.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/area/area_tree.h"
#include "game/area/relink.h"
#include "game/combat/model_shapes.h"
#include "game/host/game_host_testing.h"
#include "game/spawn.h"
#include "world/collision/world.h"

namespace brov::game::mover {
namespace {

using entity::EntityShape;
using gsc::Value;

// A host whose hooks are the ones every served level runs.
struct ServedHooksFixture : host::testing::HostFixture {
    // The base class is built first, so its `builtins` can be handed to the second host. The tests
    // use `served`, the host that carries the hooks.
    ServedHooksFixture()
        : HostFixture(RULES_COD1_1_1),
          served(RULES_COD1_1_1, entity::testing::fixture_field_name_maps(), builtins, hooks_of_every_level) {
        // The tree must exist before `box` links anything, and its span of 4096 each way holds all
        // the positions used here.
        served.geometry.area_tree = area::build_area_tree(-4096, -4096, 4096, 4096, area::AREA_ROW_COUNT);
    }
    entity::EntityHandle box(math::Vec3 origin) {
        const entity::EntityHandle h = *served.table().spawn_entity(ctx);
        entity::GameEntity* e = served.table().entity_by_handle(h.number, h.generation);
        e->shape = EntityShape::Box;
        e->mins = {-8, -8, 0};
        e->maxs = {8, 8, 16};
        e->contents = 1;
        // The origin goes straight into its cell, past the field write that would call the hook,
        // so the link has to be made by hand below.
        e->cells[entity::CELL_ORIGIN] = Value::vector(origin);
        area::relink_entity(served, ctx, h.number, h.generation);
        return h;
    }
    const area::AreaLink& row(entity::EntityHandle h) { return served.geometry.area_tree.links[h.number]; }

    // Declared before `served`, because members are built in this order and destroyed in reverse:
    // the hooks outlive the host that was given them.
    MoverHostHooks hooks_of_every_level;
    host::GameHost served;
};

TEST(MoverHostHooks, AnOriginWriteRelinksAtTheWriteAndAnAnglesWriteLeavesTheLink) {
    ServedHooksFixture f;
    const entity::EntityHandle h = f.box({0, 0, 0});
    ASSERT_TRUE(f.row(h).linked());
    // The link's box reaches one unit past the entity's: 0 - 8 - 1 = -9.
    EXPECT_EQ(f.row(h).absmin[0], -9.0f);

    ASSERT_TRUE(f.served.set_field(f.ctx, h.number, h.generation, f.atom("origin"), Value::vector({500, 600, 0})).has_value());
    // The new origin shows at once, with no relink by the test: 500 - 8 - 1 = 491, and 600 - 8 - 1
    // = 591.
    EXPECT_EQ(f.row(h).absmin[0], 491.0f);
    EXPECT_EQ(f.row(h).absmin[1], 591.0f);

    // A relink would snap these to whole degrees; the write keeps them.
    ASSERT_TRUE(f.served.set_field(f.ctx, h.number, h.generation, f.atom("angles"), Value::vector({0, 44.9999f, 0})).has_value());
    const entity::GameEntity* e = f.served.table().get(h.number, h.generation);
    EXPECT_EQ(e->cells[entity::CELL_ANGLES].as_vector(), (math::Vec3{0, 44.9999f, 0}));
    EXPECT_EQ(f.row(h).absmin[0], 491.0f);
}

// A box brush from (0, 0, 0) to (32, 32, 64) as its six planes.
std::vector<std::vector<world::CollisionPlane>> box_brush() {
    // Each plane is an outward normal and a distance, with the inside where the dot product is at
    // most the distance. The first pair therefore bounds x to 0 through 32.
    return {{{{-1, 0, 0}, 0}, {{1, 0, 0}, 32}, {{0, -1, 0}, 0}, {{0, 1, 0}, 32}, {{0, 0, -1}, 0}, {{0, 0, 1}, 64}}};
}

TEST(MoverHostHooks, AClientCapsuleTouchesTheBrushesItReaches) {
    MoverHostHooks hooks;
    const std::vector<std::vector<world::CollisionPlane>> brushes = box_brush();
    const math::Vec3 half{15, 15, 35};
    struct Case {
        math::Vec3 centre;
        math::Vec3 origin;
        bool touches;
    };
    // At x 200 the capsule reaches down to 185, well past the brush's 32. With the origin at x 180
    // the same brush spans 180 to 212 and holds the centre.
    const Case cases[] = {
        {{16, 16, 35}, {0, 0, 0}, true},
        {{200, 16, 35}, {0, 0, 0}, false},
        // The brushes move with the model's origin.
        {{200, 16, 35}, {180, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre[0]);
        EXPECT_EQ(hooks.client_capsule_touches_brushes(c.centre, half, c.origin, brushes), c.touches);
    }
}

TEST(SpawnServicesOfEveryGame, AnItemOnASlopeTakesItsAngles) {
    const math::Vec3 slope{0.70710677f, 0.0f, 0.70710677f};
    const math::Vec3 flat{0.0f, 0.0f, 1.0f};
    for (const GameKind game : {GameKind::Cod1, GameKind::Cod2, GameKind::Cod4}) {
        SCOPED_TRACE(game_kind_name(game));
        SpawnServices& services = level_spawn_services(game);
        for (const bool weapon : {false, true}) {
            SCOPED_TRACE(weapon);
            const math::Vec3 turned = services.rotate_by_yaw_pitch({0, 90, 0}, slope, weapon);
            EXPECT_EQ(turned, combat::rotate_by_yaw_pitch({0, 90, 0}, slope, weapon));
            // Guards against both sides agreeing merely because neither turned the angles.
            EXPECT_NE(turned, (math::Vec3{0, 90, 0}));
            EXPECT_EQ(services.rotate_by_yaw_pitch({0, 90, 0}, flat, false),
                      combat::rotate_by_yaw_pitch({0, 90, 0}, flat, false));
        }
    }
}

}  // namespace
}  // namespace brov::game::mover
