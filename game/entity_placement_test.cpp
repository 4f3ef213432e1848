/*
 * Checks the placement functions directly and through script field writes, on a real host built by
 * the shared fixture. The tolerance test is plain arithmetic, while the others spawn entities,
 * write fields by name and read back the field, the missile list or the mover record. The missile
 * and mover tests never call a reset before their field write: they show that writing "origin"
 * itself reaches those records.
 */
#include "game/entity_placement.h"

#include <gtest/gtest.h>

#include "game/fields/write.h"
#include "game/host/game_host_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::game {
namespace {

using gsc::Value;
using host::testing::HostFixture;
using math::Vec3;

struct PlacementFixture : HostFixture {
    PlacementFixture() : HostFixture(RULES_COD1_1_1) {}
    // A failed fatal assertion leaves only this helper, not the test that called it, so the test
    // runs on with the old field value.
    void write(entity::EntityHandle h, std::string_view field, const Value& v) {
        ASSERT_FALSE(fields::host_set_field_unchecked(*host, ctx, h.number, h.generation, atom(field), v));
    }
    // The result is dereferenced unchecked: call it just for a field that is known to hold a
    // vector.
    Vec3 read_vector(entity::EntityHandle h, std::string_view field) {
        return host->read_field(ctx, h.number, h.generation, atom(field))->as_vector();
    }
};

TEST(OriginMatch, TheToleranceIsThePointsOrderOfMagnitude) {
    struct Case {
        float p;
        float tolerance;
    };
    // The cases cover both ends of the range: 0 and 0.0001 are raised to 0.001, and 3e38 stops at
    // the last power in the table.
    for (const Case& c : {Case{1000.0f, 1000.0f}, Case{20.0f, 10.0f}, Case{0.5f, 0.1f}, Case{-999.0f, 100.0f},
                          Case{0.0f, 0.001f}, Case{0.0001f, 0.001f}, Case{1.0f, 1.0f}, Case{3e38f, 1e38f}}) {
        SCOPED_TRACE(c.p);
        EXPECT_EQ(origin_match_tolerance(c.p), c.tolerance);
    }
}

TEST(OriginMatch, EveryAxisMustLieWithinItsTolerance) {
    PlacementFixture f;
    const entity::EntityHandle h = f.spawn();
    // Nothing has been written yet. Even an origin of zero would fail here, since y is 20 away and
    // its tolerance is 10.
    EXPECT_FALSE(entity_origin_matches(*f.host, f.ctx, h, {1000, 20, 0.5f}));
    // Each axis is close to its limit but inside it: 990 of 1000, 9 of 10 and about 0.05 of 0.1.
    f.write(h, "origin", Value::vector({1990, 29, 0.55f}));
    const std::optional<OriginMatch> m = entity_origin_matches(*f.host, f.ctx, h, {1000, 20, 0.5f});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->entity, h);
    EXPECT_EQ(m->origin, (Vec3{1990, 29, 0.55f}));
    // Now y alone is outside, 11 away with 10 allowed; the next write puts z alone outside, about
    // 0.2 away with 0.1 allowed.
    f.write(h, "origin", Value::vector({1000, 31, 0.5f}));
    EXPECT_FALSE(entity_origin_matches(*f.host, f.ctx, h, {1000, 20, 0.5f}));
    f.write(h, "origin", Value::vector({1000, 20, 0.7f}));
    EXPECT_FALSE(entity_origin_matches(*f.host, f.ctx, h, {1000, 20, 0.5f}));
}

TEST(MissileOrigin, AScriptWriteRestsTheMissileAtThePoint) {
    PlacementFixture f;
    const entity::EntityHandle missile = f.spawn();
    const entity::EntityHandle other = f.spawn();
    damage::MissileRecord record;
    record.entity = missile;
    record.position = {1, 1, 1};
    record.trajectory = damage::MissileTrajectory{5, 100, {1, 1, 1}, {300, 0, 40}, 0};
    // The list holds a copy, so the checks below read the list and not the local record.
    f.host->combat.missiles.push_back(record);

    // A write to an entity that is not the missile must leave the record flying.
    f.write(other, "origin", Value::vector({7, 7, 7}));
    EXPECT_EQ(f.host->combat.missiles[0].position, (Vec3{1, 1, 1}));
    EXPECT_EQ(f.host->combat.missiles[0].trajectory->velocity, (Vec3{300, 0, 40}));

    f.write(missile, "origin", Value::vector({10, 20, 30}));
    EXPECT_EQ(f.host->combat.missiles[0].position, (Vec3{10, 20, 30}));
    EXPECT_EQ(f.host->combat.missiles[0].trajectory->base, (Vec3{10, 20, 30}));
    EXPECT_EQ(f.host->combat.missiles[0].trajectory->velocity, (Vec3{0, 0, 0}));
    // The reset stops the motion but keeps the trajectory's kind.
    EXPECT_EQ(f.host->combat.missiles[0].trajectory->kind, 5u);
    EXPECT_FALSE(set_missile_origin(f.host->combat.missiles, other, {0, 0, 0}));
}

TEST(MoverOrigin, AScriptWriteKeepsAMoverAtRestWhereItWasPut) {
    PlacementFixture f;
    const entity::EntityHandle h = f.spawn();
    mover::MoverRecord r;
    r.pos.active = 1;
    r.pos.trajectory.trType = net::TrajectoryType::Linear;
    r.pos.trajectory.trBase = {0, 0, 0};
    r.pos.trajectory.trDelta = {5, 0, 0};
    f.host->movers[h.packed()] = r;
    f.write(h, "origin", Value::vector({4, 5, 6}));
    // The time is far from the start on purpose: a motion still running with a delta of 5 would
    // have carried x away from 4.
    const std::optional<mover::MoverPlacement> at = mover::mover_trajectory_at(f.host->movers, h, 5000);
    ASSERT_TRUE(at && at->position);
    EXPECT_EQ(*at->position, (Vec3{4, 5, 6}));
    // An angles write without a rotation motion leaves the record.
    f.write(h, "angles", Value::vector({0, 30, 0}));
    EXPECT_EQ(f.host->movers[h.packed()].pos.trajectory.trBase, (std::array<float, 3>{4, 5, 6}));
    EXPECT_EQ(f.host->movers[h.packed()].apos.trajectory.trBase, (std::array<float, 3>{0, 0, 0}));
}

TEST(ItemDrop, AnItemFallsOntoTheFloorAndOneInsideAWallStays) {
    PlacementFixture f;
    world::CollisionWorld room = world::build_collision_world(tools::scene_box_room().record, {});
    const entity::EntityHandle item = f.spawn();
    const entity::EntityHandle stuck = f.spawn();
    f.write(item, "origin", Value::vector({0, 0, 10}));
    f.write(stuck, "origin", Value::vector({0, 0, -8}));
    // Without a collision world nothing moves.
    drop_item_to_floor(*f.host, f.ctx, item, true);
    EXPECT_EQ(f.read_vector(item, "origin"), (Vec3{0, 0, 10}));

    // The host keeps a plain pointer, so the room has to stay alive for both drops.
    f.host->geometry.collision_world = &room;
    drop_item_to_floor(*f.host, f.ctx, item, true);
    const Vec3 landed = f.read_vector(item, "origin");
    EXPECT_EQ(landed[0], 0.0f);
    EXPECT_EQ(landed[1], 0.0f);
    // The traced box reaches 1 unit below the origin, so an item resting on the floor at height 0
    // has its origin at 1 plus a small gap.
    EXPECT_GE(landed[2], 1.0f);
    EXPECT_LT(landed[2], 1.2f);
    drop_item_to_floor(*f.host, f.ctx, stuck, false);
    EXPECT_EQ(f.read_vector(stuck, "origin"), (Vec3{0, 0, -8}));
}

}  // namespace
}  // namespace brov::game
