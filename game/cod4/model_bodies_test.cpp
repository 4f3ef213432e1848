/*
 * Checks how a level's model tables turn into hit bodies, link boxes and damage boxes for the
 * entities that wear those models. The first three tests call the body cache and the table
 * functions directly, with no level. The next two load a level and check the area-tree boxes that
 * come from model radii. The fixture tests run the crate map script, then reach the same crate
 * collision through the link hooks, bullet traces, radius damage and missile bounds. Script text
 * and model tables go in before the load, because the script spawns its crates from them.
 */
#include "game/cod4/model_bodies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cod4/model_radius.h"
#include "game/area/area_tree.h"
#include "game/area/relink.h"
#include "game/cod4/bullet_hits.h"
#include "game/cod4/bullet_testing.h"
#include "game/cod4/client_record.h"
#include "game/cod4/damage.h"
#include "game/cod4/hit_boxes.h"
#include "game/cod4/level.h"
#include "game/cod4/level_setup.h"
#include "game/cod4/model_bodies_testing.h"
#include "game/cod4/radius.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"
#include "game/host/world_record_hooks.h"
#include "gsc/vm/throwaway_ctx.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::game::cod4 {
namespace {

TEST(ModelBodiesCod4, ABodyIsBuiltOnceFromTheModelsWithCollisionAndTheirTags) {
    ModelBodiesCod4 cache;
    cache.models = testing::crate_and_lid_models_cod4();
    EXPECT_TRUE(model_collides_cod4(cache, "crate"));
    // Names are matched with case folded, so the one lower-case table row answers both spellings.
    EXPECT_TRUE(model_collides_cod4(cache, "CRATE"));
    // The rock has a row of bone names but none in the collision table, and only the latter makes
    // a model collide.
    EXPECT_FALSE(model_collides_cod4(cache, "rock"));
    EXPECT_FALSE(model_collides_cod4(ModelBodiesCod4{}, "crate"));

    // The first part is the root and names no tag; the second hangs on a tag of an earlier part.
    // The kept body is keyed by names alone, so the entity handle given here does not tell two
    // lists apart.
    const std::vector<TraceBodyPart> parts{{"crate", std::nullopt, entity::EntityHandle{80, 1}, 1.0f},
                                           {"lid", "tag_lid", std::nullopt, 1.0f}};
    const std::shared_ptr<const HitBodyCod4> body = model_body_cod4(cache, parts);
    ASSERT_TRUE(body);
    ASSERT_EQ(body->bodies.size(), 2u);
    EXPECT_EQ(body->bodies[0].model_name, "crate");
    EXPECT_EQ(body->bodies[0].second_name, "");
    ASSERT_TRUE(body->bodies[0].bone_names);
    EXPECT_EQ(body->bodies[0].bone_names->size(), 2u);
    EXPECT_EQ(body->bodies[1].second_name, "tag_lid");
    // The lid's place is the rest pose of the crate's tag, 16 up. The pose table spells it
    // "Tag_Lid" and the part "tag_lid", so tag names fold case too.
    EXPECT_EQ(body->bodies[1].origin, (math::Vec3{0, 0, 16}));
    // The bone-name table has no row for the lid, so its body carries no list.
    EXPECT_FALSE(body->bodies[1].bone_names);
    // The lid's 0..8 square, turned a quarter, lies over x -8..0.
    const world::ModelBounds box = hit_body_bounds_cod4(*body);
    // A quarter turn about z takes (x, y) to (-y, x), so the lid covers x -8..0 and y 0..8, and z
    // 15..17 once raised by 16. Joined with the crate's 0..32 square at z -1..1, that gives the
    // two corners below.
    const math::Vec3 mins{-8, 0, -1};
    const math::Vec3 maxs{32, 32, 17};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(box.mins[i], mins[i], 1e-4f) << i;
        EXPECT_NEAR(box.maxs[i], maxs[i], 1e-4f) << i;
    }
    // The same parts take the kept body; the collision parts are shared.
    EXPECT_EQ(model_body_cod4(cache, parts).get(), body.get());
    // A shorter list is a new key and gets a body of its own, yet it points at the crate's
    // collision parts already converted for the first body. That makes two kept bodies from one
    // conversion of the crate.
    const std::vector<TraceBodyPart> crate_only{parts[0]};
    EXPECT_EQ(model_body_cod4(cache, crate_only)->bodies[0].parts.get(), body->bodies[0].parts.get());
    EXPECT_EQ(cache.bodies.size(), 2u);

    struct Case {
        const char* name;
        std::vector<TraceBodyPart> parts;
        std::size_t bodies;
    };
    // Parts are placed in list order, so a tag is looked for only on parts that come before it. A
    // part whose tag is not found is dropped and the rest of the body stands, which is why the
    // first two cases still give one body.
    const std::vector<Case> cases{
        {"a tag no earlier part has", {parts[0], {"lid", "tag_handle", std::nullopt, 1.0f}}, 1},
        {"a tag on a later part", {{"lid", "tag_lid", std::nullopt, 1.0f}, parts[0]}, 1},
        {"a model without collision", {{"rock", std::nullopt, std::nullopt, 1.0f}}, 0},
        {"no parts", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<const HitBodyCod4> got = model_body_cod4(cache, c.parts);
        EXPECT_EQ(got ? got->bodies.size() : 0u, c.bodies);
        // A body that cannot be built is kept as such.
        const std::size_t kept = cache.bodies.size();
        // Two null results compare equal, so the pointer alone cannot show that a failed build was
        // remembered. The unchanged entry count shows that the second call added nothing.
        EXPECT_EQ(model_body_cod4(cache, c.parts).get(), got.get());
        EXPECT_EQ(cache.bodies.size(), kept);
    }
}

TEST(ModelBodiesCod4, TheLevelsTablesShareTheSetupsAndNoSetupGivesNone) {
    auto setup = std::make_shared<LevelSetupCod4>();
    setup->model_collision["crate"] = testing::floor_surfaces_cod4(32);
    const LevelModelsCod4 models = level_models_cod4(setup);
    // Equal addresses show that the tables are the setup's own members and not copies. Each
    // returned pointer refers to a member but shares ownership of the whole setup.
    EXPECT_EQ(models.collision.get(), &setup->model_collision);
    EXPECT_EQ(models.bone_poses.get(), &setup->bone_poses);
    // The tables keep the setup alive.
    const std::weak_ptr<LevelSetupCod4> watched = setup;
    // This drops the test's own reference, so from here on only the returned tables hold the
    // setup.
    setup.reset();
    EXPECT_FALSE(watched.expired());
    ModelBodiesCod4 cache;
    cache.models = models;
    EXPECT_TRUE(model_collides_cod4(cache, "crate"));
    // A null setup gives null tables, which readers take as empty.
    EXPECT_FALSE(level_models_cod4(nullptr).collision);
}

TEST(ModelBodiesCod4, TheRadiiAreTheSetupsAndFoldTheName) {
    auto setup = std::make_shared<LevelSetupCod4>();
    setup->model_radii["crate"] = std::make_shared<const brov::cod4::Cod4ModelRecord>(brov::cod4::Cod4ModelRecord{12.5f});
    const LevelModelsCod4 models = level_models_cod4(setup);
    EXPECT_EQ(models.radii.get(), &setup->model_radii);
    EXPECT_EQ(model_radius_of_table_cod4(models, "CRATE"), 12.5);
    // An unknown model and a missing table both answer a radius of 0, so callers need no separate
    // check for either.
    EXPECT_EQ(model_radius_of_table_cod4(models, "rock"), 0.0);
    EXPECT_EQ(model_radius_of_table_cod4(LevelModelsCod4{}, "crate"), 0.0);
}

// A script's model entity links with its model's radius: a write of its
// origin relinks it, and the level answers the radius from its table.
TEST(ModelBodiesCod4, AScriptModelLinksWithItsModelsRadius) {
    testing::Cod4Level fixture;
    fixture.f.scripts["maps/mp/t1.gsc"] = std::string(testing::CRATE_MAP_GSC_COD4);
    Cod4LevelData data = testing::cod4_level_data();
    // The shared fixture tables leave the radii null, so the test adds its own before the data is
    // moved into the load.
    data.models = testing::crate_and_lid_models_cod4();
    auto radii = std::make_shared<brov::cod4::Cod4ModelMap>();
    (*radii)["crate"] = std::make_shared<const brov::cod4::Cod4ModelRecord>(brov::cod4::Cod4ModelRecord{12.0f});
    data.models.radii = radii;
    fixture.load(std::move(data));
    ASSERT_TRUE(fixture.level);
    EXPECT_EQ(fixture.state().cod4_links, &host::level_cod4_link_hooks());
    const gsc::EntId crate = fixture.level_field("crate").as_entity();
    gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
    // The value written equals the place where the script spawned the crate, so the box below
    // depends on the radius and not on a move.
    ASSERT_TRUE(fixture.state()
                    .set_field(scratch.ctx, crate.number, crate.generation, scratch.ctx.intern_exact("origin"),
                               gsc::Value::vector({100, 100, 40}))
                    .has_value());
    const area::AreaLink& row = fixture.state().geometry.area_tree.links.at(crate.number);
    ASSERT_TRUE(row.linked());
    // The rectangle is min x, min y, max x, max y: 100 - 12 = 88 and 100 + 12 = 112 on both axes.
    EXPECT_EQ(row.box, (area::AreaRect{88, 88, 112, 112}));
}

// A present client links as CoD4 links clients: its box, and the radius
// of the world model its inventory names for the weapon it holds.
TEST(ModelBodiesCod4, APresentClientLinksByItsWeaponsWorldModel) {
    testing::Cod4Level fixture;
    fixture.f.scripts["maps/mp/t1.gsc"] = std::string(testing::CRATE_MAP_GSC_COD4);
    Cod4LevelData data = testing::cod4_level_data();
    data.models = testing::crate_and_lid_models_cod4();
    auto radii = std::make_shared<brov::cod4::Cod4ModelMap>();
    (*radii)["w_rifle"] = std::make_shared<const brov::cod4::Cod4ModelRecord>(brov::cod4::Cod4ModelRecord{6.0f});
    data.models.radii = radii;
    fixture.load(std::move(data));
    ASSERT_TRUE(fixture.level);
    const entity::EntityHandle ann = fixture.connect(0, "Ann");
    init_game_client_cod4(*fixture.level, 0, "Ann", {});
    HostState& cod4 = fixture.cod4();
    auto rifle = std::make_shared<Cod4WeaponDef>();
    // The first world model is left empty and the second is named, so the right answer can come
    // only from reading the inventory's choice of model, set to 1 below.
    rifle->world_models = {std::nullopt, std::string("w_rifle")};
    cod4.weapon_names.push_back("brov_test_rifle_mp");
    cod4.weapon_defs["brov_test_rifle_mp"] = rifle;
    // The weapon's number is the list size after the push, one more than its position in the list.
    // It has to be taken after the push, and the inventory uses the same number for the held
    // weapon and for its model choice.
    const auto weapon = static_cast<std::uint32_t>(cod4.weapon_names.size());
    ClientInventoryCod4& inventory = cod4.motion.inventory.at(0);
    inventory.weapon = weapon;
    inventory.weapon_models.at(weapon) = 1;

    host::Cod4LinkHooks& links = host::cod4_link_hooks(fixture.state());
    const std::optional<host::Cod4LinkHooks::ClientLinkCod4> link = links.cod4_client_link(fixture.state(), ann);
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->small_box);
    EXPECT_EQ(link->weapon_model, "w_rifle");
    // Only slot 0 was connected, so the entity in slot 5 has no client link.
    EXPECT_FALSE(links.cod4_client_link(fixture.state(), fixture.handle(5)));

    gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
    area::relink_entity(fixture.state(), scratch.ctx, ann.number, ann.generation,
                        area::EntityPlacement{{10, 20, 0}, {0, 0, 0}});
    const area::AreaLink& row = fixture.state().geometry.area_tree.links.at(ann.number);
    ASSERT_TRUE(row.linked());
    EXPECT_EQ(row.contents, 0x2100u);
    // Around (10, 20) with the rifle model's radius of 6, x runs 10 - 6 = 4 to 16 and y runs 20 -
    // 6 = 14 to 26.
    EXPECT_EQ(row.box, (area::AreaRect{4, 14, 16, 26}));
}

// Gives each test a loaded crate map with a bullet room under it, plus the hit-box host that shots
// need.
class ModelBodiesLevelCod4 : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.f.scripts["maps/mp/t1.gsc"] = std::string(testing::CRATE_MAP_GSC_COD4);
        Cod4LevelData data = testing::cod4_level_data();
        data.models = testing::crate_and_lid_models_cod4();
        fixture.load(std::move(data));
        // A fatal failure here leaves SetUp at once, so the lines below can use the level without
        // a check.
        ASSERT_TRUE(fixture.level);
        room = testing::bullet_room_cod4();
        ASSERT_TRUE(room);
        keep_collision_world_cod4(fixture.cod4(), room);
        // The host is built from the loaded level, so it can be made only now, which is why the
        // member is optional.
        hit_boxes.emplace(*fixture.level, HitPosingCod4{});
    }
    // Turns a level field set by the map script into a handle. The generation goes along with the
    // number, since the number alone does not tell an entity from a later one in the same slot.
    entity::EntityHandle entity_field(std::string_view name) {
        const gsc::EntId id = fixture.level_field(name).as_entity();
        return {id.number, id.generation};
    }
    // A shot straight down at (x, y) from z 100.
    std::optional<BulletHit> shoot_down(float x, float y, std::optional<std::uint32_t> shooter = std::nullopt) {
        BulletTrace trace;
        trace.shooter = shooter;
        trace.start = {x, y, 100};
        // The end lies below the room's floor at z 0, so a shot that meets no entity still ends on
        // the floor.
        trace.end = {x, y, -10};
        return bullet_hit_cod4(bullet_world_cod4(*fixture.level), trace,
                               level_bullet_hit_tests_cod4(*hit_boxes,
                                                           level_trace_body_collision_cod4(fixture.state())));
    }

    testing::Cod4Level fixture;
    std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> room;
    // Declared after the fixture, so it is destroyed before the level it was built from.
    std::optional<LevelHitBoxHostCod4> hit_boxes;
};

TEST_F(ModelBodiesLevelCod4, TheLevelAnswersTheTraceBodiesFromItsModels) {
    ASSERT_EQ(fixture.state().link_services, &link_services_cod4());
    ASSERT_EQ(fixture.state().cod4_links, &host::level_cod4_link_hooks());
    host::Cod4LinkHooks& links = host::cod4_link_hooks(fixture.state());
    EXPECT_TRUE(links.cod4_model_collides(fixture.state(), "lid"));
    EXPECT_FALSE(links.cod4_model_collides(fixture.state(), "rock"));
    const std::vector<TraceBodyPart> parts{{"crate", std::nullopt, std::nullopt, 1.0f}};
    const std::shared_ptr<const void> body = links.cod4_trace_body(fixture.state(), parts);
    ASSERT_TRUE(body);
    // The hook hands out an untyped pointer, but it is the very body kept in the level's own
    // cache, so both routes share one build.
    EXPECT_EQ(body.get(), model_body_cod4(fixture.cod4().model_bodies, parts).get());
    const world::ModelBounds box = links.cod4_trace_body_bounds(body.get());
    EXPECT_EQ(box.mins, (math::Vec3{0, 0, -1}));
    EXPECT_EQ(box.maxs, (math::Vec3{32, 32, 1}));
    // A null body has zero bounds, so callers may ask for the box of a model that gave no body.
    EXPECT_EQ(links.cod4_trace_body_bounds(nullptr).maxs, (math::Vec3{}));

    // The script's crate is a trace body of its model at its place.
    const entity::EntityHandle crate = entity_field("crate");
    gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
    const std::vector<host::TraceBody> bodies = host::collect_trace_bodies(fixture.state(), scratch.ctx,
                                                                           std::span(&crate, 1));
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].origin, (math::Vec3{100, 100, 40}));
    // The bounds stay in the model's own frame and the origin carries the place; the world box is
    // their sum, x 100..132 here.
    EXPECT_EQ(bodies[0].maxs, (math::Vec3{32, 32, 1}));
    // Another game's services lend the search no collision.
    fixture.state().link_services = &default_link_services();
    EXPECT_FALSE(level_trace_body_collision_cod4(fixture.state()));
}

TEST_F(ModelBodiesLevelCod4, AModelsTagPoseComesFromTheLevelsModelMap) {
    host::Cod4LinkHooks& links = host::cod4_link_hooks(fixture.state());
    EXPECT_FALSE(links.cod4_model_tag(fixture.state(), "sign", "tag_flag"));
    ModelTags tags;
    tags.tag_names = {"tag_origin", "Tag_Flag"};
    const math::Quat turned{0.0f, 0.0f, 0.70710677f, 0.70710677f};
    // Poses pair with names by position, so "Tag_Flag" takes the second pose.
    tags.tag_poses = std::vector<TagPose>{TagPose{}, TagPose{turned, {4.0f, 0.0f, 30.0f}}};
    // The level's map is changed after the load and the next lookup sees it, so the hook reads the
    // live map.
    fixture.cod4().models.insert_or_assign("sign", tags);
    const std::optional<game::TagPose> flag = links.cod4_model_tag(fixture.state(), "sign", "TAG_FLAG");
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->translation, (math::Vec3{4.0f, 0.0f, 30.0f}));
    EXPECT_EQ(flag->rotation, turned);
    EXPECT_FALSE(links.cod4_model_tag(fixture.state(), "sign", "tag_pole"));
}

TEST_F(ModelBodiesLevelCod4, ASetCanDamageModelIsHitOnItsCollisionWithItsHandle) {
    const entity::EntityHandle crate = entity_field("crate");
    const BulletWorldCod4 world = bullet_world_cod4(*fixture.level);
    // The script called setcandamage on this crate, which lists it here. The key is the entity
    // number and the value the full handle.
    ASSERT_EQ(world.damageable.count(crate.number), 1u);
    EXPECT_EQ(world.damageable.at(crate.number), crate);

    // In the crate's frame the shot falls at (10, 5). The surface is the triangle x + y <= 32 and
    // 10 + 5 = 15, so it hits at the crate's height of 40.
    const std::optional<BulletHit> hit = shoot_down(110, 105);
    ASSERT_TRUE(hit);
    ASSERT_TRUE(hit->entity);
    EXPECT_EQ(*hit->entity, crate.number);
    EXPECT_EQ(hit->damageable, crate);
    EXPECT_EQ(hit->model_name, "crate");
    EXPECT_EQ(hit->body_name, "");
    EXPECT_EQ(hit->contents, ENTITY_HIT_CONTENTS_COD4);
    EXPECT_NEAR(hit->end_position[2], 40.0f, 0.2f);
    EXPECT_EQ(hit->normal, (math::Vec3{0, 0, 1}));

    // The crate the script left alone is hit as a solid entity, without a
    // handle.
    const entity::EntityHandle plain = entity_field("plain");
    // This is the same spot (10, 5) in the frame of the second crate, which stands at x 170.
    const std::optional<BulletHit> solid = shoot_down(180, 105);
    ASSERT_TRUE(solid);
    ASSERT_TRUE(solid->entity);
    EXPECT_EQ(*solid->entity, plain.number);
    EXPECT_FALSE(solid->damageable);

    // A hidden part is passed over.
    fixture.cod4().hidden_parts[crate.number] = HiddenPartsEntry{crate, {0x80000000u, 0, 0, 0}};
    // With the crate's one part hidden, the same shot as before goes on to the floor at z 0.
    const std::optional<BulletHit> through = shoot_down(110, 105);
    ASSERT_TRUE(through);
    EXPECT_FALSE(through->entity);
    EXPECT_NEAR(through->end_position[2], 0.0f, 0.2f);
}

TEST_F(ModelBodiesLevelCod4, AnExplosionReachesAModelByItsBodysBox) {
    // The crate's box is 100..132 by 100..132 by 39..41.
    const entity::EntityHandle crate = entity_field("crate");
    const std::optional<ModelEntityDamageCod4> near =
        radius_damage_model_entity_cod4(*fixture.level, crate, ExplosionParams{{50, 116, 40}, 100.0f, 20.0f, 100.0f});
    ASSERT_TRUE(near);
    // The nearest point of the box is (100, 116, 40), 50 units off. Half the range is left, so the
    // damage is 20 + 0.5 * (100 - 20) = 60.
    EXPECT_EQ(near->damage, 60);
    // The direction runs to the middle of the box: (116, 116, 40) - (50, 116, 40) = (66, 0, 0).
    EXPECT_EQ(near->direction, (math::Vec3{66, 0, 0}));
    // With a range of 50 the box is exactly at the limit, and that already counts as out of reach.
    EXPECT_FALSE(
        radius_damage_model_entity_cod4(*fixture.level, crate, ExplosionParams{{50, 116, 40}, 100.0f, 20.0f, 50.0f}));
}

TEST_F(ModelBodiesLevelCod4, TheServedRadiusDamageTakesAModelOnItsBodysBox) {
    const entity::EntityHandle crate = entity_field("crate");
    RadiusDamageJob job;
    job.origin = {50, 116, 40};
    job.max_damage = 100.0f;
    job.min_damage = 20.0f;
    job.range = 100.0f;
    gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
    CombatCod4Services services;
    // The box's falloff and its middle, not the entity's origin raised by 24.
    const std::optional<BlastHit> hit = services.blast_hit_read(fixture.state(), scratch.ctx, job, crate);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->damage, 60.0f);
    // Aiming at the raised origin (100, 100, 64) would give (50, -16, 24) instead.
    EXPECT_EQ(hit->direction, (math::Vec3{66, 0, 0}));
    EXPECT_EQ(hit->point, job.origin);
    job.range = 50.0f;
    EXPECT_FALSE(services.blast_hit_read(fixture.state(), scratch.ctx, job, crate));
}

TEST_F(ModelBodiesLevelCod4, MissilesWithCollisionModelsAreTheSearchsEntityBounds) {
    std::vector<entity::EntityHandle> e;
    for (int i = 0; i < 7; ++i) e.push_back(fixture.spawn());
    // Every record starts with owner 5; the lines after a push change just the last record, so
    // each one differs from the first in the property under test.
    auto missile = [&](std::size_t i, std::string model, math::Vec3 origin) {
        MissileRecordCod4 m;
        m.entity = e[i];
        m.model = std::move(model);
        m.origin = origin;
        m.owner_kind = 1;
        m.owner = 5;
        return m;
    };
    std::vector<MissileRecordCod4>& missiles = fixture.cod4().missiles;
    missiles.push_back(missile(0, "crate", {100, 180, 40}));
    missiles.push_back(missile(1, "crate", {100, 180, 40}));
    missiles.back().collidable = false;
    missiles.push_back(missile(2, "crate", {100, 180, 40}));
    missiles.back().removed = true;
    missiles.push_back(missile(3, "rock", {100, 180, 40}));
    missiles.push_back(missile(4, "crate", {100, 180, 40}));
    host::WorldRecordHooks hooks(fixture.state());
    // The fifth missile's entity is freed, so its handle no longer names a live entity and it must
    // not be listed.
    entity::free_entity(fixture.state().table(), hooks, e[4].number, e[4].generation);
    missiles.push_back(missile(5, "CRATE", {200, 180, 40}));
    missiles.back().contents = 1;
    missiles.back().angles = {0, 90, 0};
    missiles.back().owner_override = 1;
    missiles.back().override_owner = 7;
    // Of owner 5, not collidable: it only shoots.
    missiles.push_back(missile(6, "crate", {60, 60, 60}));
    missiles.back().collidable = false;

    const std::vector<EntityBoundsRecord> listed = collect_entity_bounds_cod4(fixture.state(), BULLET_MASK_COD4);
    // Out of seven missiles two remain: the others are not collidable, removed, without a
    // collision model, or freed.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].handle, e[0]);
    EXPECT_TRUE(listed[0].has_owner);
    EXPECT_EQ(listed[0].owner, 5u);
    EXPECT_EQ(listed[0].contents, 0x2100u);
    EXPECT_EQ(listed[0].body.origin, (math::Vec3{100, 180, 40}));
    EXPECT_EQ(listed[0].body.maxs, (math::Vec3{32, 32, 1}));
    EXPECT_EQ(listed[1].handle, e[5]);
    // The override replaces the recorded owner 5.
    EXPECT_EQ(listed[1].owner, 7u);
    // The record's contents value of 1 is shifted up by 21 bits and joined to the common bits:
    // 0x200000 + 0x2100 = 0x202100.
    EXPECT_EQ(listed[1].contents, 0x202100u);
    // A yaw of 90 turns the body's first axis from +x to +y.
    EXPECT_NEAR(listed[1].body.axis[0][1], 1.0f, 1e-6f);
    // Only the record whose contents byte meets the mask.
    const std::vector<EntityBoundsRecord> by_byte = collect_entity_bounds_cod4(fixture.state(), 1u << 21);
    ASSERT_EQ(by_byte.size(), 1u);
    EXPECT_EQ(by_byte[0].handle, e[5]);

    EXPECT_EQ(bullet_world_cod4(*fixture.level).entity_bounds.size(), 2u);
    // The other owner's missile shoots the first one; a missile of its own
    // owner does not, and the shot meets the floor.
    const std::optional<BulletHit> hit = shoot_down(110, 185, e[5].number);
    ASSERT_TRUE(hit);
    ASSERT_TRUE(hit->entity);
    EXPECT_EQ(*hit->entity, e[0].number);
    EXPECT_EQ(hit->model_name, "crate");
    EXPECT_EQ(hit->contents, ENTITY_HIT_CONTENTS_COD4);
    const std::optional<BulletHit> own = shoot_down(110, 185, e[6].number);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->entity);
}

}  // namespace
}  // namespace brov::game::cod4
