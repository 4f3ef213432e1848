#include "game/host/world_record_hooks.h"

#include <gtest/gtest.h>

#include "game/area/relink.h"
#include "game/host/game_host_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::game::host {
namespace {

TEST(WorldRecordHooks, FreeingAnEntityDropsItsWorldRecords) {
    testing::HostFixture f(RULES_COD2);
    GameHost& host = *f.host;
    world::CollisionWorld world = world::build_collision_world(tools::scene_box_room().record, {});
    host.geometry.collision_world = &world;
    host.geometry.area_tree = area::build_area_tree(-272, -272, 272, 272, area::AREA_ROW_COUNT);
    const entity::EntityHandle h = f.spawn();
    const entity::EntityHandle other = f.spawn();
    for (const entity::EntityHandle e : {h, other}) {
        entity::GameEntity* rec = f.table().entity_by_handle(e.number, e.generation);
        rec->shape = entity::EntityShape::BrushEntity;
        rec->contents = 1;
        area::relink_entity(host, f.ctx, e.number, e.generation);
        host.triggers[e.packed()] = trigger::TriggerRecord{};
        host.movers[e.packed()] = mover::MoverRecord{};
        host.combat.damageable.insert(e.packed());
    }
    ASSERT_EQ(world.placed_copies.snapshot().size(), 2u);

    WorldRecordHooks hooks(host);
    entity::free_entity(f.table(), hooks, h.number, h.generation);
    EXPECT_EQ(host.triggers.count(h.packed()), 0u);
    EXPECT_EQ(host.movers.count(h.packed()), 0u);
    EXPECT_EQ(host.combat.damageable.count(h.packed()), 0u);
    EXPECT_FALSE(host.geometry.area_tree.links[h.number].linked());
    const std::vector<world::PlacedCopy> copies = world.placed_copies.snapshot();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].entity_num, other.number);
    EXPECT_EQ(host.triggers.size(), 1u);
    EXPECT_TRUE(host.geometry.area_tree.links[other.number].linked());
}

TEST(WorldRecordHooks, ClientsStayInTheTreeWhenFreed) {
    testing::HostFixture f(RULES_COD1_1_1);
    GameHost& host = *f.host;
    host.geometry.area_tree = area::build_area_tree(-272, -272, 272, 272, area::AREA_ROW_COUNT);
    const entity::EntityHandle client = *f.table().init_client_entity(f.ctx, 5, nullptr);
    area::AreaLinkParams p;
    p.contents = 0x2000000;
    area::area_link_entity(host.geometry.area_tree, 5, p);
    WorldRecordHooks hooks(host);
    entity::free_entity(f.table(), hooks, client.number, client.generation);
    EXPECT_TRUE(host.geometry.area_tree.links[5].linked());
}

}  // namespace
}  // namespace brov::game::host
