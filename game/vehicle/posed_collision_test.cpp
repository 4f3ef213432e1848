/*
 * Follows one fixture tank from its model's collision pieces to the weapons that meet it. The
 * early tests check the pieces on the skeleton, their posed positions and the reuse of a cached
 * pose. The later ones gather the shapes and send bullets and blasts at them, comparing results
 * with and without the tank's model where hiding matters.
 */
#include "game/vehicle/posed_collision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "fs/asset_source_testing.h"
#include "game/combat/bullet_trace.h"
#include "game/combat/model_shapes.h"
#include "game/combat/radius_damage.h"
#include "game/vehicle/posed_collision_testing.h"
#include "platform/tick_profile.h"
#include "tools/fixtures/xmodel_writer.h"
#include "world/xmodel_load.h"

namespace brov::game::vehicle {
namespace {

using entity::EntityHandle;
using testing::PosedFixture;

// The tolerance is absolute and per axis, which suits the fixture's coordinates of tens of units.
// A NaN component makes it false.
bool near(const math::Vec3& a, const math::Vec3& b) {
    return std::fabs(a[0] - b[0]) < 1e-3f && std::fabs(a[1] - b[1]) < 1e-3f && std::fabs(a[2] - b[2]) < 1e-3f;
}

TEST(VehicleSkeleton, CarriesTheModelsCollisionPiecesOnItsBones) {
    PosedFixture fx;
    const auto skeleton = vehicle_skeleton(*fx.host, "xmodel/tank_a");
    ASSERT_TRUE(skeleton && *skeleton);
    const world::Skeleton& s = **skeleton;
    // The piece with contents 0 is still on the skeleton; it is dropped only when the pieces are
    // posed.
    ASSERT_EQ(s.collision.size(), 3u);
    EXPECT_EQ(s.collision[0].bone, *world::bone_index_by_name(s, "tag_body"));
    EXPECT_EQ(s.collision[1].bone, *world::bone_index_by_name(s, "tag_turret"));
    EXPECT_EQ(s.collision[0].word_a, 1u);
    EXPECT_EQ(s.collision[0].word_b, 7u);
    EXPECT_EQ(s.collision[2].word_a, 0u);
    // Model space at rest: the turret plate sits 40 up.
    EXPECT_TRUE(near(s.collision[1].triangles[0].p1, {40, -5, 40}));
    // The body bone is 10 up and the turret bone 30 above it, which makes 40.
    EXPECT_TRUE(near(s.collision[1].rest_position, {0, 0, 40}));
}

TEST(PosedVehicleCollision, PiecesFollowTheTurretAndSkipWordAZero) {
    PosedFixture fx;
    const EntityHandle h = fx.tank();
    // The second component is the turret's yaw.
    fx.vehicle(h).extras.angles2 = {0, 90, 0};
    const std::optional<PosedVehicleCollision> posed = posed_vehicle_collision(*fx.host, fx.ctx, h);
    ASSERT_TRUE(posed);
    // Two pieces of two triangles; the contents-0 piece is left out.
    ASSERT_EQ(posed->piece_count, 2u);
    // Each fixture piece holds its triangle in both windings, so two pieces give four.
    ASSERT_EQ(posed->triangle_count, 4u);
    const std::vector<PosedTriangle>& t = *posed->triangles;
    // The body wall stays; the turret plate turned by 90 points along +y.
    EXPECT_TRUE(near(t[0].vertices[2], {50, 0, 50}));
    // Index 2 is the first triangle of the second piece. At rest this corner is (40, -5, 40), and
    // a quarter turn takes (x, y) to (-y, x), giving (5, 40).
    EXPECT_TRUE(near(t[2].vertices[1], {5, 40, 40}));
    EXPECT_EQ(t[2].contents, 1u);
    EXPECT_EQ(t[2].surface_flags, 7u);
    const PosedPiece& turret = (*posed->pieces)[1];
    EXPECT_EQ(turret.first_triangle, 2u);
    EXPECT_EQ(turret.end_triangle, 4u);
    // The piece's inverse takes the turret's posed origin back to zero.
    const math::Vec3 back = math::rotate_by_quat(turret.rotation, {0, 0, 40});
    EXPECT_TRUE(near({back[0] + turret.translation[0], back[1] + turret.translation[1], back[2] + turret.translation[2]},
                     {0, 0, 0}));
}

TEST(PosedVehicleCollision, ReusedWhileOnlyLeanTimeOriginAndAnglesChange) {
    PosedFixture fx;
    const EntityHandle h = fx.tank();
    Vehicle& v = fx.vehicle(h);
    v.extras.angles2 = {5, 30, 0};
    v.extras.origin2 = {100, 20, 140};
    const std::optional<PosedVehicleCollision> first = posed_vehicle_collision(*fx.host, fx.ctx, h);
    ASSERT_TRUE(first);
    // None of the next four values is part of the pose key. The tilt and turret values set above
    // are, and they stay as they were.
    v.extras.leanf = 0.5f;
    v.extras.time = 9000;
    v.origin = {300, 10, 3};
    v.angles = {0, 45, 0};
    const std::optional<PosedVehicleCollision> second = posed_vehicle_collision(*fx.host, fx.ctx, h);
    ASSERT_TRUE(second);
    // Comparing addresses shows that the lists were shared; equal contents could also come from a
    // rebuild.
    EXPECT_EQ(second->triangles.get(), first->triangles.get());
    EXPECT_EQ(second->pieces.get(), first->pieces.get());
    EXPECT_EQ(second->origin, (math::Vec3{300, 10, 3}));
    EXPECT_NE(second->rotation, first->rotation);
    // A turret move poses anew and replaces the entry.
    v.extras.angles2 = {5, 31, 0};
    const std::optional<PosedVehicleCollision> third = posed_vehicle_collision(*fx.host, fx.ctx, h);
    ASSERT_TRUE(third);
    // The first result still owns its lists, so the new ones can't land at the same address by
    // chance.
    EXPECT_NE(third->triangles.get(), first->triangles.get());
    EXPECT_EQ(fx.host->vehicles.vehicle_pose_cache.at(h).triangles.get(), third->triangles.get());
}

TEST(GatherVehicleTraceShapes, SkipsWhatCannotBeHitAndNamesTheDriver) {
    PosedFixture fx;
    const EntityHandle plain = fx.tank("xmodel/tank_a", {0, 0, 3});
    const EntityHandle hollow = fx.tank("xmodel/tank_hollow", {300, 0, 3});
    const EntityHandle unlinked = fx.tank("xmodel/tank_a", {600, 0, 3});
    const EntityHandle empty_solid = fx.tank("xmodel/tank_a", {900, 0, 3});
    const EntityHandle driven = fx.tank("xmodel/tank_a", {1200, 0, 3});
    // This tank and the next are turned away by their entity state, before any posing.
    fx.host->table().get(unlinked.number, unlinked.generation)->world_unlinked = true;
    entity::GameEntity* e = fx.host->table().get(empty_solid.number, empty_solid.generation);
    e->shape = entity::EntityShape::Box;
    e->contents = 0;
    fx.vehicle(driven).seats[1] = 2;
    (void)hollow;
    const std::vector<VehicleTraceShape> shapes = gather_vehicle_trace_shapes(*fx.host, fx.ctx);
    // The hollow tank gets as far as being posed, but its pieces all have contents 0 and leave no
    // triangle.
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].vehicle, plain);
    EXPECT_EQ(shapes[0].driver_present, 0u);
    EXPECT_EQ(shapes[0].content_flag, 0u);
    EXPECT_EQ(shapes[0].triangle_count, 4u);
    EXPECT_EQ(shapes[1].vehicle, driven);
    EXPECT_EQ(shapes[1].driver_present, 1u);
    EXPECT_EQ(shapes[1].driver, 2u);
    EXPECT_EQ(shapes[1].origin, (math::Vec3{1200, 0, 3}));
    // Both share the one skeleton's pose but each keeps its own cache entry.
    EXPECT_EQ(fx.host->vehicles.vehicle_pose_cache.size(), 3u);
}

TEST(GatherModelTraceShapes, ABulletMeetsTheVehicleUnlessItsDriverFires) {
    PosedFixture fx;
    const EntityHandle h = fx.tank("xmodel/tank_a", {0, 0, 3});
    fx.vehicle(h).seats[1] = 1;
    const std::vector<combat::BulletModelShape> models = combat::gather_model_trace_shapes(*fx.host, fx.ctx);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].handle, h);
    EXPECT_EQ(models[0].driver, 1u);
    combat::BulletTraceScene scene;
    scene.table = &fx.host->table();
    scene.models = models;
    // The segment runs 200 along -x and meets the wall at x = 50 after 100 of them, hence the
    // fraction of 0.5. In model space it passes at a height of 30 - 3 = 27, within the wall's 0 to
    // 50.
    const math::Vec3 start{150, 0, 30};
    const math::Vec3 end{-50, 0, 30};
    combat::BulletTraceResult nothing;
    nothing.end = end;
    // The wall at x = 50 of a tank standing at z = 3: a quarter of the way.
    const combat::BulletTraceResult hit = combat::bullet_trace_models_bodies(scene, start, end, false, {}, nothing);
    EXPECT_EQ(hit.kind, combat::BULLET_HIT_ENTITY);
    EXPECT_EQ(hit.entity, h);
    EXPECT_NEAR(hit.fraction, 0.5f, 0.01f);
    // The wall is there in both windings with opposite normals, so only the size of the component
    // is checked.
    EXPECT_NEAR(std::fabs(hit.normal[0]), 1.0f, 1e-4f);
    // The fixture gives its pieces the flags 7, which travel through word B to the hit.
    EXPECT_EQ(hit.surface, 7u);
    // The driver's own shot passes; the generation is not compared.
    const combat::BulletTraceResult passed =
        combat::bullet_trace_models_bodies(scene, start, end, false, EntityHandle{1, 12345}, nothing);
    EXPECT_EQ(passed.kind, combat::BULLET_HIT_NOTHING);
}

TEST(GatherModelTraceShapes, TheSpansAreBookedOnlyWhileTheProfilerCollects) {
    PosedFixture fx;
    (void)fx.tank();
    const auto names = [](const platform::SpanTotals& totals) {
        std::vector<std::string> out;
        for (const platform::SpanTotal& t : totals) out.emplace_back(t.name);
        // Sorting keeps the order in which the spans are booked out of the comparison.
        std::sort(out.begin(), out.end());
        return out;
    };
    platform::TickProfile& slot = platform::tick_profile_slot();
    // The slot outlives a single test, so it is emptied here and again at the end; otherwise
    // collecting could leak from one test into another.
    slot.spans.reset();
    EXPECT_EQ(combat::gather_model_trace_shapes(*fx.host, fx.ctx).size(), 1u);
    EXPECT_FALSE(slot.spans.has_value());
    platform::tick_profile_begin();
    EXPECT_EQ(combat::gather_model_trace_shapes(*fx.host, fx.ctx).size(), 1u);
    // Both spans appear although the only shape gathered is the tank's.
    EXPECT_EQ(names(platform::tick_profile_take()), (std::vector<std::string>{"models/script", "models/vehicles"}));
    slot.spans.reset();
}

// A blast 100 in front of the tank's body wall with a player 100 behind it:
// every sight line to him crosses the wall, so he is hidden, and with the
// blast's centre line clear of the world he takes nothing. The tank's own
// model does not hide the tank, nor a player seated in it.
TEST(RadiusDamageSight, ThePosedModelsHideWhatLiesBehindThemButNotThemselves) {
    PosedFixture fx;
    const EntityHandle tank = fx.tank("xmodel/tank_a", {0, 0, 3});
    const std::vector<combat::BulletModelShape> models = combat::gather_model_trace_shapes(*fx.host, fx.ctx);
    ASSERT_EQ(models.size(), 1u);
    const world::CollisionWorld* world = fx.host->geometry.collision_world;
    const damage::RadiusDamageRequest request =
        damage::radius_damage_request({150, 0, 30}, 400, 100, 10, "none", "MOD_EXPLOSIVE");
    const damage::RadiusPlayerTarget behind{1, {-50, 0, 3}, {-50, 0, 3}};
    // Without the models he is fully visible, so the drop to 0 on the next line is the tank's
    // doing alone.
    EXPECT_FLOAT_EQ(damage::visible_fraction(world, request.origin, behind), 1.0f);
    EXPECT_FLOAT_EQ(damage::visible_fraction(world, request.origin, behind, {models, std::nullopt}), 0.0f);
    EXPECT_FALSE(damage::radius_damage_player(request, behind, world, {models, std::nullopt}));
    // Passing the tank as the player's own vehicle exempts its model, and the damage then equals
    // that of a trace without models.
    const std::optional<damage::RadiusHit> seated = damage::radius_damage_player(request, behind, world, {models, tank});
    ASSERT_TRUE(seated);
    EXPECT_EQ(seated->damage, damage::radius_damage_player(request, behind, world).value().damage);

    damage::DamageShape shape;
    shape.kind = 1;
    shape.entity = tank;
    shape.position = {0, 0, 3};
    shape.mins = {-50, -30, 0};
    shape.maxs = {50, 30, 60};
    // No vehicle is named as exempt here; the model is passed over because it belongs to the very
    // entity being damaged.
    const std::optional<damage::RadiusHit> hull = damage::radius_damage_shape(request, shape, world, {models, std::nullopt});
    ASSERT_TRUE(hull);
    EXPECT_EQ(hull->damage, damage::radius_damage_shape(request, shape, world).value().damage);
    // Another entity at the same place is hidden by the tank.
    shape.entity = EntityHandle{tank.number + 1, 0};
    EXPECT_FALSE(damage::radius_damage_shape(request, shape, world, {models, std::nullopt}));
}

TEST(QuatAxis, RowsOfAQuarterTurnAboutUp) {
    // The quaternion is in x, y, z, w order and holds the sine and cosine of half the angle, both
    // sqrt(0.5) for 90 degrees.
    const float s = std::sqrt(0.5f);
    const math::Axis a = quat_axis({0, 0, s, s});
    // Forward turns to where left was, and left to straight back.
    EXPECT_TRUE(near(a[0], {0, 1, 0}));
    EXPECT_TRUE(near(a[1], {-1, 0, 0}));
    EXPECT_TRUE(near(a[2], {0, 0, 1}));
}

}  // namespace
}  // namespace brov::game::vehicle
