/*
 * Checks the entity queries on small scenes whose answers can be worked out by hand. Most cases
 * build a box room as the collision world and link entities straight into the area tree with exact
 * bounds, so relinking and its margins play no part. Ownership, placed models and enabled flags
 * are then changed in place and the same question is asked again. The client collection test needs
 * only a bare tree and a table of client views.
 */
#include "game/area/entity_queries.h"

#include <gtest/gtest.h>

#include "game/area/relink.h"
#include "game/host/game_host_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::game::area {
namespace {

using host::testing::HostFixture;

struct QueryFixture : HostFixture {
    // The host keeps a plain pointer to the `world` member, so a fixture has to stay where it was
    // built for as long as its host is used.
    QueryFixture() : HostFixture(RULES_COD1_1_1), world(world::build_collision_world(tools::scene_box_room().record, {})) {
        host->geometry.area_tree = build_area_tree(-272, -272, 272, 272, AREA_ROW_COUNT);
        host->geometry.collision_world = &world;
    }
    // The entity's own bounds and contents stay as spawned; only its row in the tree gets this
    // box, with contents 1 to meet the mask of 1 the tests ask with.
    entity::EntityHandle linked_box(math::Vec3 mins, math::Vec3 maxs) {
        const entity::EntityHandle h = spawn();
        AreaLinkParams p;
        p.absmin = mins;
        p.absmax = maxs;
        p.contents = 1;
        area_link_entity(host->geometry.area_tree, h.number, p);
        return h;
    }
    world::CollisionWorld world;
};

const math::Vec3 SMALL_MINS{-4, -4, -4};
const math::Vec3 SMALL_MAXS{4, 4, 4};

TEST(FirstBlocker, FindsTheTargetInOpenSpace) {
    QueryFixture f;
    const entity::EntityHandle target = f.linked_box({-10, -10, 90}, {10, 10, 110});
    const BlockerTarget t{EntitySelector::nothing(), target.number};
    EXPECT_TRUE(first_blocker_is(*f.host, {}, t, 0, {0, 0, 100}, SMALL_MINS, SMALL_MAXS, 1, f.world));
    // The box test shrinks the bounds by 1, so a box that only grazes them
    // is not blocked.
    EXPECT_FALSE(first_blocker_is(*f.host, {}, t, 0, {0, 0, 114.5f}, SMALL_MINS, SMALL_MAXS, 1, f.world));
}

TEST(FirstBlocker, IsFalseWhenTheBoxStartsInSolidWorld) {
    QueryFixture f;
    const entity::EntityHandle target = f.linked_box({-10, -10, -20}, {10, 10, 10});
    const BlockerTarget t{EntitySelector::nothing(), target.number};
    // The query box spans z -12 to -4, wholly inside the target's -20 to 10, so only the solid
    // start can make this false.
    EXPECT_FALSE(first_blocker_is(*f.host, {}, t, 0, {0, 0, -8}, SMALL_MINS, SMALL_MAXS, 1, f.world));
}

TEST(FirstBlocker, SkipsThePassEntityAndWhatItOwns) {
    QueryFixture f;
    const entity::EntityHandle target = f.linked_box({-10, -10, 90}, {10, 10, 110});
    const entity::EntityHandle owned = f.linked_box({-10, -10, 90}, {10, 10, 110});
    const BlockerTarget t{EntitySelector::nothing(), target.number};
    // The owned entity, linked last, is gathered first.
    EXPECT_FALSE(first_blocker_is(*f.host, {}, t, 0, {0, 0, 100}, SMALL_MINS, SMALL_MAXS, 1, f.world));
    // Owners are keyed by the packed handle, while the overrides below are keyed by the bare
    // entity number.
    f.host->owners[owned.packed()] = OwnerRecord{5, false};
    // With pass entity 5 the owned entity drops out, and the target behind it becomes the first
    // blocker.
    EXPECT_TRUE(first_blocker_is(*f.host, {}, t, 5, {0, 0, 100}, SMALL_MINS, SMALL_MAXS, 1, f.world));
    const std::pair<std::uint32_t, std::uint32_t> overrides[] = {{owned.number, 9}};
    EXPECT_EQ(entity_owner_of(*f.host, overrides, owned.number), 9u);
    EXPECT_EQ(entity_owner_of(*f.host, {}, owned.number), 5u);
    EXPECT_EQ(entity_owner_of(*f.host, {}, target.number), std::nullopt);
}

TEST(TraceOneEntity, TracesThePlacedModelOfAnEntity) {
    QueryFixture f;
    // Entity 90 has no placed model yet, so the trace comes back clear.
    const world::TraceResult none =
        trace_one_entity(f.world, EntitySelector::of_entity(90), {0, 0, 100}, {0, 0, 100}, SMALL_MINS, SMALL_MAXS, 1);
    EXPECT_EQ(none.fraction, 1.0f);
    EXPECT_EQ(none.startsolid, 0);
    // A copy of the world's model at the origin puts the floor under the box.
    set_placed_model(f.world, 90, PlacedModelValue{{0, 0, 0}, {0, 0, 0}, 1});
    const world::TraceResult hit =
        trace_one_entity(f.world, EntitySelector::of_entity(90), {0, 0, -8}, {0, 0, -8}, SMALL_MINS, SMALL_MAXS, 1);
    EXPECT_EQ(hit.startsolid, 1);
    // The copy's contents are 1, and 1 & 2 is 0, so the same solid position now reads as clear.
    const world::TraceResult masked =
        trace_one_entity(f.world, EntitySelector::of_entity(90), {0, 0, -8}, {0, 0, -8}, SMALL_MINS, SMALL_MAXS, 2);
    EXPECT_EQ(masked.startsolid, 0);
}

TEST(LinkedEntities, CollectsLinkedClientsInClientOrder) {
    AreaTree tree = build_area_tree(-100, -100, 100, 100, AREA_ROW_COUNT);
    for (std::uint32_t n : {1u, 2u, 3u}) {
        AreaLinkParams p;
        p.contents = n == 2 ? 1u : 0x2000000u;
        area_link_entity(tree, n, p);
    }
    const int hits[] = {10, 20, 30, 40};
    const LinkedClientView<int> clients[] = {
        {true, 3, &hits[0]}, {true, 2, &hits[1]}, {false, 1, &hits[2]}, {true, 1, &hits[3]}, {true, 0, &hits[0]}};
    // Entity 2 lacks the contents bit, the view of entity 1 holding 30 is not in use and entity 0
    // was not linked. That leaves 10 and 40, in the order of the views and not of the entity
    // numbers.
    EXPECT_EQ(collect_linked_entities<int>(clients, tree, 99), (std::vector<int>{10, 40}));
    EXPECT_EQ(collect_linked_entities<int>(clients, tree, 3), (std::vector<int>{40}));
}

TEST(LinkedEntities, UnlinkAndDisableClearsTheModelFlag) {
    QueryFixture f;
    const entity::EntityHandle h = f.linked_box({0, 0, 0}, {1, 1, 1});
    // Id 0 is set here, not absent, so flag 0 is the one that has to drop.
    f.table().entity_by_handle(h.number, h.generation)->collision_model = 0;
    f.world.submodel_enabled = world::AtomicBytes(2, 1);
    unlink_and_disable_model(*f.host, h.number, h.generation);
    EXPECT_FALSE(f.host->geometry.area_tree.links[h.number].linked());
    EXPECT_EQ(f.world.submodel_enabled_at(0), 0);
}

}  // namespace
}  // namespace brov::game::area
