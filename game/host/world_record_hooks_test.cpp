/*
 * Frees entities through the real entity table with these hooks attached, then looks at what is
 * left in the host's maps, area tree, placed models and client records. Each test sets up the
 * records by hand before the free, and most keep a second entity or record that must survive it.
 */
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
    // The host only points at this world, which lives in the test body along with the copies
    // placed in it.
    host.geometry.collision_world = &world;
    host.geometry.area_tree = area::build_area_tree(-272, -272, 272, 272, area::AREA_ROW_COUNT);
    const entity::EntityHandle h = f.spawn();
    const entity::EntityHandle other = f.spawn();
    for (const entity::EntityHandle e : {h, other}) {
        entity::GameEntity* rec = f.table().entity_by_handle(e.number, e.generation);
        // The brush shape and the contents are set before the relink, which then gives each entity
        // a link in the tree and a placed copy; the count of 2 below confirms the copies.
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
    // One copy is left and it carries the other entity's number, so the free removed the right one
    // and not just any.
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
    // The link is made directly under the client's number, 5, without a relink, and it must still
    // be there after the free.
    area::area_link_entity(host.geometry.area_tree, 5, p);
    WorldRecordHooks hooks(host);
    entity::free_entity(f.table(), hooks, client.number, client.generation);
    EXPECT_TRUE(host.geometry.area_tree.links[5].linked());
}

TEST(WorldRecordHooks, AFreedTriggerIsNoLongerWhatAClientLooksAt) {
    testing::HostFixture f(RULES_COD1_1_1);
    GameHost& host = *f.host;
    host.clients.records.resize(3);
    const entity::EntityHandle trigger = f.spawn();
    const entity::EntityHandle other = f.spawn();
    // Client 0 looks at the trigger, client 1 at another entity, client 2
    // at an older entity of the same number.
    const auto look_at = [&](std::uint32_t client, std::uint32_t number, std::uint32_t generation) {
        ClientGameState& r = host.clients.records[client];
        r.lookat_found = true;
        r.lookat_number = number;
        r.lookat_generation = generation;
    };
    look_at(0, trigger.number, trigger.generation);
    look_at(1, other.number, other.generation);
    // One generation older under the same number, which separates the step that compares the whole
    // handle from the one that compares the number alone.
    look_at(2, trigger.number, trigger.generation - 1);

    WorldRecordHooks hooks(host);
    entity::free_entity(f.table(), hooks, trigger.number, trigger.generation);
    const std::vector<ClientGameState>& r = host.clients.records;
    EXPECT_FALSE(r[0].lookat_found);
    // Two steps meet in this record: one clears the found flag by handle, the other replaces the
    // number.
    EXPECT_EQ(r[0].lookat_number, world::ENTITY_NUM_NONE);
    EXPECT_TRUE(r[1].lookat_found);
    EXPECT_EQ(r[1].lookat_number, other.number);
    // Not the freed handle, so still found; but its number names no one now.
    EXPECT_TRUE(r[2].lookat_found);
    EXPECT_EQ(r[2].lookat_number, world::ENTITY_NUM_NONE);
}

// A CoD2 host has no CoD4 records, so the step that removes them must do nothing rather than
// throw. The old handle then finds no entity, which shows that the free ran to its end.
TEST(WorldRecordHooks, AHostWithoutCod4StateFreesWithoutIt) {
    testing::HostFixture f(RULES_COD2);
    const entity::EntityHandle h = f.spawn();
    WorldRecordHooks hooks(*f.host);
    EXPECT_NO_THROW(entity::free_entity(f.table(), hooks, h.number, h.generation));
    EXPECT_EQ(f.table().get(h.number, h.generation), nullptr);
}

}  // namespace
}  // namespace brov::game::host
