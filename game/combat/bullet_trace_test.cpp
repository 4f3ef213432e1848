/*
 * Checks the bullet trace against a small test level, hand-built model shapes and hand-built body
 * boxes. The trace runs in two stages that most cases drive directly: bullet_trace_world answers
 * for the level, and its result is handed to bullet_trace_models_bodies as the hit that a model or
 * body has to beat. bullet_trace_cod1 is tested as the yes or no form of the same question, where
 * true means the line got through. The last two cases fill the host's shape and bounds caches
 * through warm_bullet_trace_shapes and read back what was loaded.
 */
#include "game/combat/bullet_trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "fs/asset_source.h"
#include "fs/mount_testing.h"
#include "game/combat/bullet_trace_testing.h"
#include "game/host/game_host_testing.h"
#include "game/script/touch_testing.h"
#include "game/traces/shapes_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/xmodel_writer.h"

namespace brov::game::combat {
namespace {

using math::Vec3;

// A cube shape of entity `number` at `origin`.
host::EntityTraceShape cube_shape(std::uint32_t number, const Vec3& origin) {
    host::EntityTraceShape shape;
    shape.number = number;
    shape.origin = origin;
    shape.has_bounds = true;
    // These bounds match the brush that cube_brush() returns, whose six planes lie 8 units from
    // the shape's origin. The shape has no brushes yet, so a test that wants a solid cube assigns
    // them itself.
    shape.mins = {-8, -8, -8};
    shape.maxs = {8, 8, 8};
    return shape;
}

// A player-sized box standing on `origin`: 30 units wide and 70 tall, with the origin at its feet.
// A level line at z 40 therefore crosses it when the origin is at z 0. The owner has generation 0
// and need not exist in an entity table.
host::HitBody box_body(std::uint32_t owner, const Vec3& origin) {
    host::HitBody b;
    b.owner = entity::EntityHandle{owner, 0};
    b.origin = origin;
    b.mins = {-15, -15, 0};
    b.maxs = {15, 15, 70};
    return b;
}

// The world stage must accept a null world and a null table and hand back the unobstructed end
// point, since the second stage takes that result as its starting answer.
TEST(BulletTraceWorld, WithoutAWorldNothingIsHitAndBodiesAreStillTested) {
    const BulletTraceResult world = bullet_trace_world(nullptr, nullptr, {0, 0, 40}, {200, 0, 40});
    EXPECT_EQ(world.kind, BULLET_HIT_NOTHING);
    EXPECT_EQ(world.end, (Vec3{200, 0, 40}));
    const std::vector<host::HitBody> bodies{box_body(3, {100, 0, 0})};
    BulletTraceScene scene;
    scene.bodies = bodies;
    const BulletTraceResult hit = bullet_trace_models_bodies(scene, {0, 0, 40}, {200, 0, 40}, true, {}, world);
    // No table: the body's number names no live slot, so kind 0.
    EXPECT_EQ(hit.kind, BULLET_HIT_WORLD);
    // The box around x 100 begins at 100 - 15 = 85, so a line of 200 units enters it at 85 / 200 =
    // 0.425.
    EXPECT_FLOAT_EQ(hit.fraction, 85.0f / 200.0f);
    EXPECT_EQ(hit.surface, 0u);
    EXPECT_EQ(hit.normal, (Vec3{-1, 0, 0}));
    EXPECT_EQ(hit.end, (Vec3{85, 0, 40}));
}

// The level has a wall at x 256 on this line. The first trace runs past it to 400 and stops at 256
// / 400 = 0.64, the second ends at 100 and so stays short of it. The tolerances leave room for the
// clip stopping slightly before the surface.
TEST(BulletTraceWorld, AWallIsAWorldHitAndOpenAirIsNothing) {
    script::testing::TouchLevel p;
    ASSERT_TRUE(p.level);
    ASSERT_NE(p.state().geometry.collision_world, nullptr);
    const world::CollisionWorld* world = p.state().geometry.collision_world;
    const BulletTraceResult wall = bullet_trace_world(world, &p.state().table(), {0, 0, 40}, {400, 0, 40});
    EXPECT_EQ(wall.kind, BULLET_HIT_WORLD);
    EXPECT_NEAR(wall.fraction, 256.0f / 400.0f, 1e-3f);
    EXPECT_NEAR(wall.normal[0], -1.0f, 1e-6f);
    EXPECT_NEAR(wall.end[0], 256.0f, 0.2f);
    const BulletTraceResult air = bullet_trace_world(world, &p.state().table(), {0, 0, 40}, {100, 0, 40});
    EXPECT_EQ(air.kind, BULLET_HIT_NOTHING);
    EXPECT_EQ(air.end, (Vec3{100, 0, 40}));
}

TEST(BulletTraceModelsBodies, ACloserModelReplacesTheWorldHitAndAnEqualOneDoesNot) {
    host::EntityTraceShape shape = cube_shape(5, {100, 0, 40});
    shape.brushes = testing::cube_brush();
    const std::vector<BulletModelShape> models{{entity::EntityHandle{5, 2}, shape, std::nullopt, std::nullopt}};
    BulletTraceScene scene;
    scene.models = models;

    // A world hit written by hand instead of traced: 0.9 of the 200-unit line is x 180, well
    // behind the cube, whose near face at 92 lies at about 0.46.
    BulletTraceResult far_wall;
    far_wall.kind = BULLET_HIT_WORLD;
    far_wall.fraction = 0.9f;
    far_wall.end = {180, 0, 40};
    const BulletTraceResult nearer = bullet_trace_models_bodies(scene, {0, 0, 40}, {200, 0, 40}, false, {}, far_wall);
    EXPECT_EQ(nearer.kind, BULLET_HIT_ENTITY);
    EXPECT_EQ(nearer.entity, (entity::EntityHandle{5, 2}));
    EXPECT_LT(nearer.fraction, 0.9f);
    // The cube's face at 92, less the clip's surface epsilon.
    EXPECT_NEAR(nearer.end[0], 92.0f, 0.2f);

    // A world hit nearer than the model keeps the world.
    BulletTraceResult near_wall = far_wall;
    // Just the fraction changes here and `end` still says 180, which is enough because the stages
    // are compared by fraction.
    near_wall.fraction = 0.2f;
    const BulletTraceResult kept = bullet_trace_models_bodies(scene, {0, 0, 40}, {200, 0, 40}, false, {}, near_wall);
    EXPECT_EQ(kept.kind, BULLET_HIT_WORLD);
    EXPECT_EQ(kept.fraction, 0.2f);

    // Exactly as far: only when the entity trace reports it within the limit.
    BulletTraceResult same = far_wall;
    // The limit is now exactly the fraction the cube was hit at. Whether a hit at the limit counts
    // is decided inside trace_against_entity, so the expected kind is taken from that call with
    // the same mask and limit instead of being fixed here.
    same.fraction = nearer.fraction;
    const BulletTraceResult tie = bullet_trace_models_bodies(scene, {0, 0, 40}, {200, 0, 40}, false, {}, same);
    const std::optional<host::ShapeHit> within =
        host::trace_against_entity(shape, {0, 0, 40}, {200, 0, 40}, BULLET_MODEL_MASK, nearer.fraction);
    EXPECT_EQ(tie.kind, within ? BULLET_HIT_ENTITY : BULLET_HIT_WORLD);
}

TEST(BulletTraceModelsBodies, TheShootersModelVehicleAndBodyAreNeverReported) {
    host::EntityTraceShape own = cube_shape(4, {50, 0, 40});
    own.brushes = testing::cube_brush();
    host::EntityTraceShape vehicle = cube_shape(30, {80, 0, 40});
    vehicle.brushes = own.brushes;
    // The shooter (entity 4, generation 7) drives vehicle 30 (its generation
    // is not compared) and stands in its own script model.
    const entity::EntityHandle shooter{4, 7};
    // The third member links a vehicle to its driver by entity number alone: 4 is the shooter's
    // number. The shooter's own model is matched by its full handle instead.
    const std::vector<BulletModelShape> models{{shooter, own, std::nullopt, std::nullopt},
                                               {entity::EntityHandle{30, 1}, vehicle, 4u, std::nullopt}};
    // With the body at 110 the line crosses three things in a row: the model from x 42, the
    // vehicle from 72 and the body from 95. A result of nothing therefore proves that each of the
    // three exclusions works.
    const std::vector<host::HitBody> bodies{host::HitBody{shooter, {}, {110, 0, 0}, {-15, -15, 0}, {15, 15, 70}, {}}};
    BulletTraceScene scene;
    scene.models = models;
    scene.bodies = bodies;
    const BulletTraceResult passed =
        bullet_trace_models_bodies(scene, {0, 0, 40}, {200, 0, 40}, true, shooter, BulletTraceResult{});
    EXPECT_EQ(passed.kind, BULLET_HIT_NOTHING);
    // Anyone else's shot meets the model first.
    const BulletTraceResult other = bullet_trace_models_bodies(scene, {0, 0, 40}, {200, 0, 40}, true,
                                                               entity::EntityHandle{9, 0}, BulletTraceResult{});
    EXPECT_EQ(other.kind, BULLET_HIT_ENTITY);
    EXPECT_EQ(other.entity, shooter);
}

// The normal of a body hit is the reversed direction of the line, not the face of the box that was
// entered. The line is slanted by 20 units in y to tell the two apart: the face would give (-1, 0,
// 0), the line gives about (-0.995, -0.1, 0).
TEST(BulletTraceModelsBodies, ABodyHitPointsBackAlongTheLine) {
    script::testing::TouchLevel p;
    ASSERT_TRUE(p.level);
    // The target is really spawned and the scene gets the table, so the body's handle names a live
    // slot and the hit is of the entity kind. The first test has no table and gets the world kind
    // for the same sort of box.
    const entity::EntityHandle target = p.spawn("script_origin", "target", {100, 0, 0}, {}, {}, 0);
    const std::vector<host::HitBody> bodies{host::HitBody{target, {}, {100, 0, 0}, {-15, -15, 0}, {15, 15, 70}, {}}};
    BulletTraceScene scene;
    scene.table = &p.state().table();
    scene.bodies = bodies;
    BulletTraceResult nothing;
    nothing.end = {200, 20, 40};
    const BulletTraceResult hit = bullet_trace_models_bodies(scene, {0, 0, 40}, {200, 20, 40}, true, {}, nothing);
    EXPECT_EQ(hit.kind, BULLET_HIT_ENTITY);
    EXPECT_EQ(hit.entity, target);
    EXPECT_EQ(hit.surface, 0u);
    const float len = std::sqrt(200.0f * 200.0f + 20.0f * 20.0f);
    EXPECT_FLOAT_EQ(hit.normal[0], -200.0f / len);
    EXPECT_FLOAT_EQ(hit.normal[1], -20.0f / len);
    EXPECT_EQ(hit.normal[2], 0.0f);
    // Without bodies the same line is not tested against them.
    EXPECT_EQ(bullet_trace_models_bodies(scene, {0, 0, 40}, {200, 20, 40}, false, {}, nothing).kind,
              BULLET_HIT_NOTHING);
    // A zero-length line inside the box: the zero normal.
    const BulletTraceResult still = bullet_trace_models_bodies(scene, {100, 0, 40}, {100, 0, 40}, true, {}, nothing);
    EXPECT_EQ(still.kind, BULLET_HIT_ENTITY);
    EXPECT_EQ(still.normal, (Vec3{}));
}

// The counter shows when the warm-up callback runs: once, for the world hit without characters.
// The later calls, a pass through open air, a pass with characters off and a block by a body,
// leave it at 1.
TEST(BulletTracePassed, WithoutCharactersAWorldHitAnswersAfterTheWarmUpOnly) {
    script::testing::TouchLevel p;
    ASSERT_TRUE(p.level);
    const std::vector<host::HitBody> bodies{box_body(3, {100, 0, 0})};
    BulletTraceScene scene;
    scene.table = &p.state().table();
    scene.bodies = bodies;
    int warmed = 0;
    const auto warm = [&] { ++warmed; };
    const world::CollisionWorld* world = p.state().geometry.collision_world;
    // The body at x 100 also stands on this line, but characters are off, so the wall at 256 is
    // what blocks it.
    EXPECT_FALSE(bullet_trace_cod1(world, scene, {0, 0, 40}, {400, 0, 40}, false, {}, warm));
    EXPECT_EQ(warmed, 1);
    // Open air without characters passes, with them the body blocks.
    EXPECT_TRUE(bullet_trace_cod1(world, scene, {-100, 0, 40}, {-200, 0, 40}, false, {}, warm));
    EXPECT_TRUE(bullet_trace_cod1(world, scene, {0, 0, 40}, {200, 0, 40}, false, {}, warm));
    EXPECT_FALSE(bullet_trace_cod1(world, scene, {0, 0, 40}, {200, 0, 40}, true, {}, warm));
    EXPECT_EQ(warmed, 1);
}

// Feeds NaN, infinities and huge values through both stages, spread over different axes of the two
// points so that the differences between them also become NaN or infinite. No particular hit is
// expected: the calls have to return, with a kind no greater than BULLET_HIT_NOTHING.
TEST(BulletTrace, OutlandishCoordinatesStayDefined) {
    script::testing::TouchLevel p;
    ASSERT_TRUE(p.level);
    const std::vector<host::HitBody> bodies{box_body(3, {100, 0, 0})};
    BulletTraceScene scene;
    scene.table = &p.state().table();
    scene.bodies = bodies;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float v : {nan, inf, -inf, 1e30f, -1e30f}) {
        SCOPED_TRACE(v);
        const Vec3 a{v, 0, 40};
        const Vec3 b{0, v, v};
        const BulletTraceResult w = bullet_trace_world(p.state().geometry.collision_world, scene.table, a, b);
        const BulletTraceResult r = bullet_trace_models_bodies(scene, a, b, true, {}, w);
        EXPECT_LE(r.kind, BULLET_HIT_NOTHING);
    }
}

// A host on an install with "xmodel/crate" (one collision triangle) and
// "xmodel/plain" (none), reading through the thread's access log.
struct WarmFixture : host::testing::HostFixture {
    WarmFixture() : HostFixture(RULES_UO) {
        // The archive has to be written before the directory is mounted, or the mount would not
        // find the two models.
        const auto written = tools::write_xmodel_pk3(
            dir / "main/pak0.pk3",
            {tools::simple_xmodel("crate", {{{{0, 0, 0}, {8, 0, 0}, {0, 8, 0}}}}), tools::simple_xmodel("plain", {})});
        EXPECT_TRUE(written) << written.error().message();
        auto mounted = fs::testing::mount_pk3_fixture(dir / "main", std::nullopt, false);
        EXPECT_TRUE(mounted) << mounted.error().message();
        files = std::shared_ptr<fs::FileSet>(std::move(*mounted));
        // The host borrows the file set through a raw pointer here, while the asset source below
        // is given the shared pointer to the same set.
        host->assets.file_set = files.get();
        host->assets.source = std::make_shared<fs::FileSetSource>(files);
    }
    // Spawns an entity and writes the two fields that make it a script model showing `model`. The
    // returned handle carries the generation, which the stale handle test alters.
    entity::EntityHandle script_model(std::string_view model) {
        const entity::EntityHandle h = spawn();
        host->set_field_unchecked(ctx, h.number, h.generation, atom("classname"), str("script_model"));
        host->set_field_unchecked(ctx, h.number, h.generation, atom("model"), str(model));
        return h;
    }
    // The order of these members matters. They are destroyed in reverse, so the file set lets go
    // of its share before the directory goes, and the guard, which is built from the log, is gone
    // before it.
    brov::testing::TempDir dir;
    std::shared_ptr<fs::FileSet> files;
    fs::SharedAccessLog log = std::make_shared<fs::AccessLog>();
    fs::AccessLogGuard guard{log};
};

// Three entities share two model names, so the shape cache ends with two entries. "plain" keeps an
// empty entry, which records that it has no shape, and gets no bounds. The second warm-up must
// leave the log and both caches as they were.
TEST(WarmBulletTraceShapes, AsksBoundsOnlyForModelsWithAShapeAndLoadsNothingTwice) {
    WarmFixture fx;
    fx.script_model("xmodel/crate");
    fx.script_model("xmodel/plain");
    fx.script_model("xmodel/crate");
    warm_bullet_trace_shapes(*fx.host, fx.ctx);
    const EntityModelCollisionCache& shapes = fx.host->assets.model_collisions;
    EXPECT_TRUE(shapes.models.at("xmodel/crate"));
    EXPECT_FALSE(shapes.models.at("xmodel/plain"));
    const auto& bounds = fx.host->assets.model_bounds.bounds;
    EXPECT_TRUE(bounds.contains("xmodel/crate"));
    EXPECT_FALSE(bounds.contains("xmodel/plain"));
    // Only the bounds' load notes its files here, once for the two crates.
    EXPECT_EQ(fx.log->paths(), std::vector<std::string>{"xmodel/crate"});
    warm_bullet_trace_shapes(*fx.host, fx.ctx);
    EXPECT_EQ(fx.log->paths(), std::vector<std::string>{"xmodel/crate"});
    EXPECT_EQ(shapes.models.size(), 2u);
    EXPECT_EQ(bounds.size(), 1u);
}

TEST(WarmBulletTraceShapes, AStaleHandleIsSkipped) {
    WarmFixture fx;
    const entity::EntityHandle crate = fx.script_model("xmodel/crate");
    // Two ways for a handle to be out of date: a real entity's number with the wrong generation,
    // and the number 900, which was not spawned here. The model name is valid in both, so empty
    // caches show that the handle is checked before anything is loaded.
    const host::LiveModelList stale{{entity::EntityHandle{crate.number, crate.generation + 1}, "xmodel/crate"},
                                    {entity::EntityHandle{900, 0}, "xmodel/crate"}};
    warm_bullet_trace_shapes(*fx.host, stale);
    EXPECT_TRUE(fx.host->assets.model_collisions.models.empty());
    EXPECT_TRUE(fx.host->assets.model_bounds.bounds.empty());
}

}  // namespace
}  // namespace brov::game::combat
