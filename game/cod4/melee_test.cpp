#include "game/cod4/melee.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/cod4/anim.h"
#include "game/cod4/bullet_testing.h"
#include "game/cod4/client_record.h"
#include "game/cod4/combat_testing.h"
#include "game/cod4/entity_hits_testing.h"
#include "game/cod4/level.h"
#include "game/cod4/model_bodies_testing.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "game/cod4/weapon_cache.h"
#include "game/cod4/weapon_registration.h"
#include "game/cod4/weapon_sway.h"
#include "game/script/clients.h"

namespace brov::game::cod4 {
namespace {

using math::Vec3;

// The players' hit boxes of the standing model in its bind pose; damage is
// noted, not applied.
struct MeleeRecorder : LevelWeaponFireServicesCod4 {
    explicit MeleeRecorder(script::Level& level) {
        HitPosingCod4 posing;
        posing.load_player_anims = [] {
            return Result<std::shared_ptr<const PlayerAnimSetCod4>>(std::make_shared<const PlayerAnimSetCod4>());
        };
        posing.build_hitbox_model = [](std::string_view) {
            return Result<std::shared_ptr<const world::Skeleton>>(testing::standing_hit_box_model_cod4());
        };
        boxes.emplace(level, posing);
    }
    PlayerShotHit trace_players(script::Level&, const Vec3& start, const Vec3& end, std::uint32_t shooter,
                                const world::HitPriorities& priorities, const AntilagTableCod4& antilag,
                                std::uint32_t mask) override {
        ++traces;
        return trace_players_for_shot_cod4(*boxes, start, end, shooter, priorities, antilag, mask);
    }
    void damage_player(script::Level&, const PlayerHitCod4& hit) override { damaged.push_back(hit); }

    std::optional<LevelHitBoxHostCod4> boxes;
    int traces = 0;
    std::vector<PlayerHitCod4> damaged;
};

// The box room (walls at x 256 and y 256) with client 0 swinging the
// rifle's knife and client 1 standing by.
class Melee : public ::testing::Test {
protected:
    void SetUp() override {
        Cod4LevelData data = testing::cod4_level_data();
        for (auto& [name, def] : testing::fire_weapon_defs_cod4()) data.weapon_defs[name] = def;
        prepare(data);
        fixture.load(std::move(data));
        ASSERT_TRUE(fixture.level);
        for (const char* name : tools::FIRE_WEAPON_NAMES_COD4) ASSERT_TRUE(register_weapon(fixture.state(), name));
        sync_weapon_cache_cod4(fixture.cod4());
        rifle = *register_weapon(fixture.state(), "ak47_mp");
        room = testing::bullet_room_cod4();
        ASSERT_TRUE(room);
        keep_collision_world_cod4(fixture.cod4(), room);
        fixture.state().level_clock.time = 1000;
        for (std::uint32_t c = 0; c < 2; ++c) {
            init_game_client_cod4(*fixture.level, c, c == 0 ? "Ann" : "Bo", {});
            script::run_client_events(*fixture.level);
            host::ClientGameState& record = fixture.state().clients.records[c];
            record.state = 0;
            record.health = 100;
            record.max_health = 100;
            fixture.set_text(fixture.handle(c), "sessionstate", "playing");
            fixture.set_text(fixture.handle(c), "model", "body_mp_usmc");
        }
        place(0, {40, 128, 0});
        place(1, {40, 20, 0});
        ps(0)[ps_slot_cod4("weapon")] = rifle;
        set_slot_float(ps(0), ps_slot_cod4("viewHeightCurrent"), 60.0f);
        recorder.emplace(*fixture.level);
    }
    // What a fixture adds to the level before it loads.
    virtual void prepare(Cod4LevelData&) {}
    brov::cod4::PlayerStateSlots& ps(std::uint32_t c) { return fixture.cod4().client_records[c].player->ps; }
    void place(std::uint32_t client, const Vec3& origin) {
        brov::cod4::PlayerStateSlots& slots = ps(client);
        slots[ps_slot_cod4("pm_type")] = 0;
        slots[ps_slot_cod4("otherFlags")] |= 4u;
        set_slot_float(slots, ps_slot_cod4("origin[0]"), origin[0]);
        set_slot_float(slots, ps_slot_cod4("origin[1]"), origin[1]);
        set_slot_float(slots, ps_slot_cod4("origin[2]"), origin[2]);
    }
    const temp_entity::TempEntityList& impacts() { return fixture.state().temp_events.entities; }
    std::int32_t melee_damage() {
        return fixture.cod4().weapon_cache.entries.at(rifle).params->i32(brov::cod4::weapon_move_param_cod4("meleeDamage"));
    }

    testing::Cod4Level fixture;
    std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> room;
    std::uint32_t rifle = 0;
    std::optional<MeleeRecorder> recorder;
};

TEST_F(Melee, AWallAheadTakesTheImpactAndNoDamage) {
    place(0, {206, 128, 0});
    const math::LaggedState before = fixture.cod4().random_ring;
    melee_attack_cod4(*fixture.level, 0, 1000, *recorder);
    ASSERT_EQ(impacts().size(), 1u);
    const temp_entity::TempEntityEvent& e = impacts()[0].event;
    EXPECT_EQ(e.event, EV_MELEE_HIT_OTHER_COD4);
    EXPECT_EQ(e.otherEntityNum, 1022);
    EXPECT_EQ(e.weapon, static_cast<std::int32_t>(rifle));
    EXPECT_EQ(e.eventParm, 1);
    EXPECT_NEAR(e.origin[0], 256.0f - 0.125f, 1e-3f);
    EXPECT_TRUE(recorder->damaged.empty());
    EXPECT_EQ(fixture.cod4().random_ring.r, before.r);
    EXPECT_EQ(fixture.cod4().random_ring.count, before.count);
    // The first ray was accepted.
    EXPECT_EQ(recorder->traces, 1);
}

TEST_F(Melee, APlayerJustOffTheCentreLineIsHitByACornerRay) {
    // The centre ray passes beside his boxes; the lower left corner meets
    // his torso.
    place(1, {90, 150, 0});
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        fixture.cod4().random_ring = math::seed_crt_random(seed);
        fixture.state().temp_events.entities.clear();
        recorder->damaged.clear();
        const std::uint32_t sequence = ps(0)[ps_slot_cod4("eventSequence")];
        melee_attack_cod4(*fixture.level, 0, 950, *recorder);
        EXPECT_GT(recorder->traces, 1);
        ASSERT_EQ(impacts().size(), 1u);
        EXPECT_EQ(impacts()[0].event.event, EV_MELEE_HIT_PLAYER_COD4);
        EXPECT_EQ(impacts()[0].event.otherEntityNum, 1);
        // The confirm event goes to the attacker's ring.
        EXPECT_EQ(ps(0)[ps_slot_cod4("eventSequence")], sequence + 1);
        ASSERT_EQ(recorder->damaged.size(), 1u);
        const PlayerHitCod4& hit = recorder->damaged[0];
        EXPECT_EQ(hit.victim, 1u);
        EXPECT_EQ(hit.attacker, 0u);
        EXPECT_EQ(hit.means_of_death, "MOD_MELEE");
        EXPECT_GE(hit.damage, melee_damage());
        EXPECT_LE(hit.damage, melee_damage() + 4);
        EXPECT_EQ(fixture.cod4().bullets.hit_log.entries.back(), (HitLogEntryCod4{0, 1, hit.hit_location}));
        EXPECT_EQ(fixture.cod4().callback_values.lag_ms, 0);
        recorder->traces = 0;
    }
    EXPECT_EQ(fixture.cod4().bullets.hit_log.entries.size(), 12u);
}

TEST_F(Melee, ATurretUserOrAnEmptyHandCannotSwing) {
    place(1, {90, 150, 0});
    ps(0)[ps_slot_cod4("eFlags")] = 0x200;
    melee_attack_cod4(*fixture.level, 0, 1000, *recorder);
    ps(0)[ps_slot_cod4("eFlags")] = 0;
    ps(0)[ps_slot_cod4("weapon")] = 0;
    melee_attack_cod4(*fixture.level, 0, 1000, *recorder);
    ps(0)[ps_slot_cod4("weapon")] = 120;
    melee_attack_cod4(*fixture.level, 0, 1000, *recorder);
    EXPECT_EQ(recorder->traces, 0);
    EXPECT_TRUE(impacts().empty());
}

TEST_F(Melee, OneRayGivesTheNearestHitWithoutDamageOrDraws) {
    place(1, {160, 128, 0});
    const math::LaggedState before = fixture.cod4().random_ring;
    struct Case {
        std::uint32_t pass;
        MeleeHitKindCod4 kind;
        std::uint32_t entity;
        float x;
    };
    // The torso box's front face, and the room's wall at x 256 as the
    // players' world limit.
    const std::vector<Case> cases{{0, MeleeHitKindCod4::Player, 1, 150.0f},
                                  {1, MeleeHitKindCod4::Other, 1022, 256.0f - 0.125f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pass);
        const Vec3 start{40, 128, 45};
        const Vec3 end{300, 128, 45};
        const MeleeHitCod4 hit = melee_cod4(*fixture.level, start, end, c.pass, 0x2806831, *recorder);
        EXPECT_EQ(hit.kind, c.kind);
        EXPECT_EQ(hit.entity, c.entity);
        EXPECT_NEAR(start[0] + hit.fraction * (end[0] - start[0]), c.x, 1e-2f);
        // Both face the ray.
        EXPECT_EQ(hit.normal, (Vec3{-1, 0, 0}));
    }
    EXPECT_TRUE(recorder->damaged.empty());
    EXPECT_TRUE(impacts().empty());
    EXPECT_EQ(fixture.cod4().random_ring.count, before.count);
}

// The entity stage of one ray reads the entity bounds the shapes give.
struct OneCrate : MeleeShapesCod4 {
    std::vector<MeleeEntityBoundsCod4> entity_bounds(script::Level&, std::uint32_t) override { return bounds; }
    std::optional<MeleeHitCod4> other_shapes(script::Level&, const Vec3&, const Vec3&, float fraction,
                                             std::uint32_t) override {
        MeleeHitCod4 far;
        far.kind = MeleeHitKindCod4::Other;
        far.entity = 77;
        far.fraction = fraction + 0.01f;
        return far;
    }
    std::vector<MeleeEntityBoundsCod4> bounds;
};

TEST_F(Melee, AnEntityNearerThanThePlayersWins) {
    place(1, {160, 128, 0});
    OneCrate shapes;
    MeleeEntityBoundsCod4 crate;
    crate.entity = 70;
    crate.collision.origin = {100, 128, 45};
    crate.collision.axis = math::angles_to_entity_axis(0.0f, 0.0f, 0.0f);
    EntityHitBodyCod4 body;
    body.model_name = "xmodel/crate";
    body.parts = std::make_shared<const std::vector<world::CollisionPart>>(
        std::vector<world::CollisionPart>{plate_part(0, 0)});
    body.bone_names = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"lid"});
    crate.collision.bodies.push_back(body);
    shapes.bounds.push_back(crate);
    const MeleeHitCod4 hit = melee_cod4(*fixture.level, {40, 128, 45}, {300, 128, 45}, 0, 0x2806831, *recorder, &shapes);
    EXPECT_EQ(hit.kind, MeleeHitKindCod4::Other);
    EXPECT_EQ(hit.entity, 70u);
    // Passing over the crate leaves the player; the farther other shape
    // never replaces a nearer hit.
    const MeleeHitCod4 passed = melee_cod4(*fixture.level, {40, 128, 45}, {300, 128, 45}, 70, 0x2806831, *recorder, &shapes);
    EXPECT_EQ(passed.kind, MeleeHitKindCod4::Player);
}

// The players' search turns the normal of the box it hit by the player's
// yaw; the wall at y 256 gives its own.
TEST_F(Melee, OneRaysNormalIsInTheWorldForAPlayerAndForAWall) {
    place(1, {160, 128, 0});
    set_slot_float(ps(1), ps_slot_cod4("viewangles[1]"), 90.0f);
    const MeleeHitCod4 side = melee_cod4(*fixture.level, {40, 128, 45}, {300, 128, 45}, 0, MELEE_MASK_COD4, *recorder);
    ASSERT_EQ(side.kind, MeleeHitKindCod4::Player);
    EXPECT_NEAR(side.normal[0], -1.0f, 1e-6f);
    EXPECT_NEAR(side.normal[1], 0.0f, 1e-6f);
    const MeleeHitCod4 wall = melee_cod4(*fixture.level, {40, 200, 45}, {40, 300, 45}, 0, MELEE_MASK_COD4, *recorder);
    ASSERT_EQ(wall.kind, MeleeHitKindCod4::Other);
    EXPECT_EQ(wall.entity, 1022u);
    EXPECT_EQ(wall.normal, (Vec3{0, -1, 0}));
}

// The model tests' two crates lying at z 40, one of them damageable.
class MeleeCrates : public Melee {
protected:
    void prepare(Cod4LevelData& data) override {
        fixture.f.scripts["maps/mp/t1.gsc"] = std::string(testing::CRATE_MAP_GSC_COD4);
        data.models = testing::crate_and_lid_models_cod4();
    }
    std::uint32_t crate(std::string_view name) { return fixture.level_field(name).as_entity().number; }
};

TEST_F(MeleeCrates, TheLevelsEntitiesWithCollisionAreTheEntityBounds) {
    LevelMeleeShapesCod4 shapes;
    const std::vector<MeleeEntityBoundsCod4> bounds = shapes.entity_bounds(*fixture.level, MELEE_MASK_COD4);
    ASSERT_EQ(bounds.size(), 2u);
    EXPECT_EQ(bounds[0].entity, crate("crate"));
    EXPECT_EQ(bounds[1].entity, crate("plain"));
    EXPECT_EQ(bounds[1].collision.origin, (Vec3{170, 100, 40}));
    // Nothing beside the entities' models: the other-shapes stage finds none.
    EXPECT_FALSE(shapes.other_shapes(*fixture.level, {110, 105, 100}, {110, 105, -20}, 1.0f, MELEE_MASK_COD4));

    // Without shapes given, one ray finds the crate above the floor.
    struct Case {
        float x;
        std::uint32_t pass;
        std::uint32_t entity;
        float z;
    };
    for (const Case& c : {Case{110, 0, crate("crate"), 40.0f}, Case{180, 0, crate("plain"), 40.0f},
                          Case{110, crate("crate"), 1022, 0.0f}, Case{60, 0, 1022, 0.0f}}) {
        SCOPED_TRACE(c.x);
        const Vec3 start{c.x, 105, 100};
        const Vec3 end{c.x, 105, -20};
        const MeleeHitCod4 hit = melee_cod4(*fixture.level, start, end, c.pass, MELEE_MASK_COD4, *recorder);
        EXPECT_EQ(hit.kind, MeleeHitKindCod4::Other);
        EXPECT_EQ(hit.entity, c.entity);
        EXPECT_NEAR(start[2] + hit.fraction * (end[2] - start[2]), c.z + 0.125f, 1e-3f);
        EXPECT_EQ(hit.normal, (Vec3{0, 0, 1}));
    }
}

TEST_F(MeleeCrates, ASwingDrawsAndDamagesOnlyForACrateThatTakesDamage) {
    struct Case {
        float x;
        const char* name;
        std::uint64_t draws;
    };
    for (const Case& c : {Case{110, "crate", 1}, Case{180, "plain", 0}}) {
        SCOPED_TRACE(c.name);
        fixture.state().temp_events.entities.clear();
        // Looking straight down from 50 over the crate.
        place(0, {c.x, 105, -10});
        fixture.cod4().motion.aim[0] = AimAnglesCod4{90.0f, 0.0f};
        const std::uint64_t before = fixture.cod4().random_ring.count;
        melee_attack_cod4(*fixture.level, 0, 1000, *recorder);
        ASSERT_EQ(impacts().size(), 1u);
        EXPECT_EQ(impacts()[0].event.event, EV_MELEE_HIT_OTHER_COD4);
        EXPECT_EQ(impacts()[0].event.otherEntityNum, static_cast<std::int32_t>(crate(c.name)));
        EXPECT_NEAR(impacts()[0].event.origin[2], 40.125f, 1e-3f);
        EXPECT_EQ(fixture.cod4().random_ring.count - before, c.draws);
        EXPECT_TRUE(recorder->damaged.empty());
    }
}

namespace melee_rays {

// Answers each ray of a swing in turn from a script, as the players' search
// with its world limit would; rays past the script miss.
struct ScriptedRays : LevelWeaponFireServicesCod4 {
    PlayerShotHit trace_players(script::Level&, const Vec3& start, const Vec3& end, std::uint32_t,
                                const world::HitPriorities&, const AntilagTableCod4&, std::uint32_t) override {
        rays.push_back({start, end});
        return rays.size() <= answers.size() ? answers[rays.size() - 1] : PlayerShotHit{};
    }
    void damage_player(script::Level&, const PlayerHitCod4& hit) override { damaged.push_back(hit); }

    std::vector<PlayerShotHit> answers;
    std::vector<std::array<Vec3, 2>> rays;
    std::vector<PlayerHitCod4> damaged;
};

PlayerShotHit world_at(float fraction, std::uint32_t surface_flags = 0, std::uint8_t start_solid = 0) {
    PlayerShotHit h;
    h.fraction = fraction;
    h.surface_flags = surface_flags;
    h.start_solid = start_solid;
    return h;
}

}  // namespace melee_rays

TEST_F(Melee, AStartSolidSweepOrAMissSurfaceSendsTheSwingOnToTheNextRay) {
    using melee_rays::world_at;
    const PlayerShotHit miss;
    struct Case {
        const char* name;
        std::vector<PlayerShotHit> answers;
        // The ray whose hit is broadcast.
        std::size_t struck;
        float fraction;
    };
    const std::vector<Case> cases{
        {"miss surface then a wall", {world_at(0.3f, SURF_MELEE_MISS_COD4 | 4u), world_at(0.4f)}, 1, 0.4f},
        {"sweep inside a wall", {miss, miss, miss, miss, miss, world_at(0.5f, 0, 1), world_at(0.25f)}, 6, 0.25f},
        {"sweep from open air", {miss, miss, miss, miss, miss, world_at(0.5f)}, 5, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.state().temp_events.entities.clear();
        melee_rays::ScriptedRays rays;
        rays.answers = c.answers;
        melee_attack_cod4(*fixture.level, 0, 1000, rays);
        ASSERT_EQ(rays.rays.size(), c.struck + 1);
        ASSERT_EQ(impacts().size(), 1u);
        EXPECT_EQ(impacts()[0].event.event, EV_MELEE_HIT_OTHER_COD4);
        EXPECT_EQ(impacts()[0].event.otherEntityNum, 1022);
        const std::array<Vec3, 2>& ray = rays.rays[c.struck];
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(impacts()[0].event.origin[i], ray[0][i] + c.fraction * (ray[1][i] - ray[0][i]), 1e-3f);
        }
        EXPECT_TRUE(rays.damaged.empty());
    }
    // Every ray refused: no impact at all.
    fixture.state().temp_events.entities.clear();
    melee_rays::ScriptedRays refused;
    refused.answers = {world_at(0.3f, SURF_MELEE_MISS_COD4), miss, miss, miss, miss, world_at(0.5f, 0, 1),
                       world_at(0.5f, SURF_MELEE_MISS_COD4)};
    melee_attack_cod4(*fixture.level, 0, 1000, refused);
    EXPECT_EQ(refused.rays.size(), 7u);
    EXPECT_TRUE(impacts().empty());
}

TEST_F(Melee, ABrushModelHitGivesItsNormalInTheWorld) {
    // Inline model 1's wall at the high y end, turned a quarter about the
    // model origin, stands across the ray; the ray meets the face that
    // looks along +y in the model and back along the ray in the world.
    place(1, {40, 240, 0});
    struct Case {
        const char* name;
        Vec3 origin;
        float yaw;
    };
    const std::vector<Case> cases{{"turned", {420, 0, 0}, 90.0f}, {"square", {-100, 0, 0}, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrushModelEntityState door;
        door.model = 1;
        door.number = 200;
        for (std::size_t i = 0; i < 3; ++i) door.origin[i] = std::bit_cast<std::uint32_t>(c.origin[i]);
        door.angles[1] = std::bit_cast<std::uint32_t>(c.yaw);
        fixture.cod4().brush_models = {door};
        const Vec3 start{40, 128, 45};
        const Vec3 end{300, 128, 45};
        const MeleeHitCod4 hit = melee_cod4(*fixture.level, start, end, 0, MELEE_MASK_COD4, *recorder);
        EXPECT_EQ(hit.kind, MeleeHitKindCod4::Other);
        EXPECT_EQ(hit.entity, 200u);
        EXPECT_LT(start[0] + hit.fraction * (end[0] - start[0]), 256.0f - 1.0f);
        EXPECT_NEAR(hit.normal[0], -1.0f, 1e-5f);
        EXPECT_NEAR(hit.normal[1], 0.0f, 1e-5f);
        EXPECT_NEAR(hit.normal[2], 0.0f, 1e-5f);
    }
    fixture.cod4().brush_models.clear();
}

}  // namespace
}  // namespace brov::game::cod4
