/*
 * Tests the vehicle pass in a small collision room, setting the clock and vehicle fields by hand
 * and then reading the vehicles, notifies and entities. The first fixture swaps combat for a
 * recorder that returns a preset hit and logs what it is asked, so shots, spread, think times and
 * notifies can be checked alone. The later fixture uses the real level services for the bullet
 * search and the barrel muzzle. Between them stand direct checks of the damage falloff and the
 * spread offset, and one test that builds its own map with a brush model.
 */
#include "game/cod4/vehicle_pass.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cod4/weapon_move_params.h"
#include "game/cod4/entity_pass_testing.h"
#include "game/area/area_tree.h"
#include "game/cod4/bullet_testing.h"
#include "game/cod4/entity_state.h"
#include "game/cod4/frame_routines.h"
#include "game/cod4/missile_spawn.h"
#include "game/cod4/vehicle.h"
#include "game/host/level_state.h"
#include "game/host/world_record_hooks.h"
#include "game/script/context.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::weapon_move_param_cod4;

// Records what the pass asks of combat; the turret muzzle is the vehicle's
// origin for every vehicle when `muzzles` is set.
struct VehicleServicesRecorder : VehiclePassServicesCod4 {
    // Answers each ray with the same preset `hit`, empty unless a test sets it, so the geometry of
    // the room has no say in these shots.
    std::optional<TurretBulletHitCod4> bullet_hit(script::Level&, const math::Vec3& start, const math::Vec3& end,
                                                  std::uint32_t mask) override {
        shots.push_back({start, end});
        masks.push_back(mask);
        return hit;
    }
    void damage_player(script::Level&, const PlayerHitCod4& h) override { damages.push_back(h); }
    // Makes no missile: the projectile entity stays as it was, which lets a test fire the same one
    // again through the real services.
    void spawn_rocket(script::Level&, const TurretFireRequestCod4& request, const math::Vec3&,
                      const math::Vec3& direction) override {
        rockets.push_back({request.projectile, direction});
        rocket_requests.push_back(request);
    }
    std::optional<MuzzleCod4> turret_muzzle(script::Level&, const HelicopterCod4& v) override {
        // None by default, so in tests that leave `muzzles` off the think's turret part does
        // nothing.
        if (!muzzles) return std::nullopt;
        return MuzzleCod4{v.origin, math::angles_to_axis(v.angles[0], v.angles[1], v.angles[2]), v.angles};
    }
    std::optional<TurretBulletHitCod4> hit;
    bool muzzles = false;
    std::vector<std::pair<math::Vec3, math::Vec3>> shots;
    std::vector<std::uint32_t> masks;
    std::vector<PlayerHitCod4> damages;
    std::vector<std::pair<entity::EntityHandle, math::Vec3>> rockets;
    std::vector<TurretFireRequestCod4> rocket_requests;
};

// Enters the room at time 5000; the tests start their frames there unless they need a full level
// frame.
class Cod4VehiclePass : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(fixture.enter(5000)); }
    // Makes the entity and places it where the vehicle is, since the vehicle and its entity hold
    // separate positions. The reference points into a vector: the next call may move it, so tests
    // keep the entity handle or read `vehicles.front()` again.
    HelicopterCod4& vehicle(const math::Vec3& origin) {
        HelicopterCod4 v;
        v.entity = fixture.spawn();
        v.origin = origin;
        fixture.place(v.entity, origin);
        fixture.cod4().vehicles.push_back(v);
        return fixture.cod4().vehicles.back();
    }
    // Each pair is a parameter offset and its raw 32-bit word, which is why callers pass floats
    // through bit_cast. The tests then name this weapon by index 1.
    void weapon(std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> words) {
        std::vector<testing::ParamWordCod4> params;
        for (const auto& [offset, word] : words) params.push_back({offset, word});
        fixture.weapon(params);
    }
    std::vector<std::string> notifies_of(entity::EntityHandle e) { return fixture.notifies_of(e); }
    // Sets the clock and runs the vehicle pass alone, not a whole level frame, so nothing else
    // adds notifies or moves entities.
    void frame_at(std::int32_t t) {
        fixture.state().level_clock.time = t;
        turret_and_vehicle_pass_cod4(*fixture.level, services);
    }

    testing::EntityPassRoomCod4 fixture;
    VehicleServicesRecorder services;
};

// `gone` is a live entity without a vehicle record, the state a script leaves when it removes the
// vehicle after queueing its shots. Both requests must be dropped, but the projectile made for the
// first has to be freed.
TEST_F(Cod4VehiclePass, ARequestForAVehicleJustRemovedOnlyFreesItsProjectile) {
    weapon({});
    const entity::EntityHandle gone = fixture.spawn();
    const entity::EntityHandle projectile = fixture.spawn();
    // The first entry is a projectile shot, the second a bullet shot with no projectile to free.
    fixture.cod4().turret_fire_requests = {
        {false, std::nullopt, gone, TURRET_FIRE_PROJECTILE_COD4, projectile, 1},
        {false, std::nullopt, gone, 0, {}, 1},
    };
    frame_at(5000);
    EXPECT_EQ(fixture.state().table().get(projectile.number, projectile.generation), nullptr);
    // The entity the request named is not the pass's to free.
    EXPECT_NE(fixture.state().table().get(gone.number, gone.generation), nullptr);
    EXPECT_TRUE(services.shots.empty());
    EXPECT_TRUE(services.rockets.empty());
    EXPECT_TRUE(fixture.cod4().turret_fire_requests.empty());
}

// Follows bullets from the queue to the damage call: seed, cone, falloff, credited attacker and
// the entity's fire events.
TEST_F(Cod4VehiclePass, TwoShotsInOneFrameUseConsecutiveShotCountsAndHitWithTheRangeDamage) {
    weapon({{weapon_move_param_cod4("hipSpreadMax"), std::bit_cast<std::uint32_t>(3.0f)},
            {weapon_move_param_cod4("damage"), 50},
            {weapon_move_param_cod4("minDamage"), 20},
            {weapon_move_param_cod4("maxDamageRange"), std::bit_cast<std::uint32_t>(10.0f)},
            {weapon_move_param_cod4("minDamageRange"), std::bit_cast<std::uint32_t>(30.0f)},
            {weapon_move_param_cod4("rifleBullet"), 1}});
    HelicopterCod4& v = vehicle({32.0f, 32.0f, 40.0f});
    v.attacker = 5;
    // A start other than zero shows that the count goes into the seed: the shots use 5007 and 5008
    // and leave the count at 9.
    v.shot_count = 7;
    const entity::EntityHandle e = v.entity;
    // The hit lies 20 units from the muzzle at x = 32, the middle of the 10 to 30 falloff, on
    // player number 3.
    services.hit = TurretBulletHitCod4{{52.0f, 32.0f, 40.0f}, 3, 2};
    // The third entry is the end mark, so the fourth must not fire although it is a good request.
    fixture.cod4().turret_fire_requests = {{false, std::nullopt, e, 0, {}, 1},
                                           {false, std::nullopt, e, 0, {}, 1},
                                           {true, std::nullopt, e, 0, {}, 1},
                                           {false, std::nullopt, e, 0, {}, 1}};
    // Read before the pass, because the events are checked against how far the sequence moves and
    // not against a fixed value.
    const std::uint8_t sequence = fixture.state().table().get(e.number, e.generation)->event_sequence;
    frame_at(5000);
    ASSERT_EQ(services.shots.size(), 2u);
    EXPECT_EQ(fixture.cod4().vehicles.front().shot_count, 9u);
    // Same muzzle and same time: only the shot count can make the two rays differ.
    EXPECT_NE(services.shots[0].second, services.shots[1].second);
    EXPECT_EQ(services.masks[0], TURRET_BULLET_MASK_COD4);
    for (const auto& [start, end] : services.shots) {
        EXPECT_EQ(start, (math::Vec3{32.0f, 32.0f, 40.0f}));
        EXPECT_NEAR(end[0], 32.0f + 8192.0f, 1.0f);
        // Within the 3-degree cone.
        EXPECT_LE(std::hypot(end[1] - 32.0f, end[2] - 40.0f), std::tan(3.0 * 0.017453292) * 8192.0 + 0.01);
    }
    // A shot's spread point is the one its shot count seeds (right is -y
    // and up +z at angles zero).
    const std::array<float, 2> second = random_spread_offset_cod4(5000 + 8);
    // Built like the pass does it, with the product rounded to float before the tangent, so that
    // the end points agree within 0.01 at 8192 units.
    const float s = static_cast<float>(std::tan(static_cast<double>(3.0f * 0.017453292f))) * 8192.0f;
    EXPECT_NEAR(services.shots[1].second[1], 32.0f - second[0] * s, 0.01f);
    EXPECT_NEAR(services.shots[1].second[2], 40.0f + second[1] * s, 0.01f);
    ASSERT_EQ(services.damages.size(), 2u);
    const PlayerHitCod4& d = services.damages[0];
    EXPECT_EQ(d.victim, 3u);
    EXPECT_EQ(d.attacker, 5u);
    EXPECT_EQ(d.inflictor, e);
    // t = (20 - 10) / (30 - 10) = 0.5, so 50 · 0.5 + 20 · 0.5 = 35.
    EXPECT_EQ(d.damage, 35);
    EXPECT_EQ(d.means_of_death, "MOD_RIFLE_BULLET");
    EXPECT_EQ(d.hit_location, 2u);
    EXPECT_NEAR(d.direction[0], 1.0f, 1e-3f);
    const entity::GameEntity* ent = fixture.state().table().get(e.number, e.generation);
    // The sequence is a byte; the cast keeps the difference right if it wraps between the two
    // reads.
    EXPECT_EQ(static_cast<std::uint8_t>(ent->event_sequence - sequence), 2);
    // The entity keeps its last four events in a ring indexed by the low two bits of the sequence,
    // so the second shot's event sits one slot on from the first.
    EXPECT_EQ(ent->events[(sequence + 1) & 3], TURRET_FIRE_EVENT_COD4);
}

// Three requests, one rocket: the bullet request is dropped for its weapon type, the last one for
// an index past the weapon cache.
TEST_F(Cod4VehiclePass, ProjectileRequestsSpawnTheRocketAndBulletRequestsOfProjectileWeaponsAreDropped) {
    weapon({{weapon_move_param_cod4("weaponType"), 2},
            {weapon_move_param_cod4("adsSpread"), std::bit_cast<std::uint32_t>(2.0f)}});
    HelicopterCod4& v = vehicle({32.0f, 32.0f, 40.0f});
    const entity::EntityHandle e = v.entity;
    const entity::EntityHandle projectile = fixture.spawn();
    // Weapon 9 is outside the cache while 1 is the weapon made above; the two projectile requests
    // are otherwise the same.
    fixture.cod4().turret_fire_requests = {{false, std::nullopt, e, 0, {}, 1},
                                           {false, std::nullopt, e, TURRET_FIRE_PROJECTILE_COD4, projectile, 1},
                                           {false, std::nullopt, e, TURRET_FIRE_PROJECTILE_COD4, projectile, 9}};
    frame_at(5000);
    EXPECT_TRUE(services.shots.empty());
    ASSERT_EQ(services.rockets.size(), 1u);
    EXPECT_EQ(services.rockets[0].first, projectile);
    const math::Vec3& dir = services.rockets[0].second;
    EXPECT_NEAR(dir[0], 16.0f, 1e-3f);
    // The spread is taken at 16 units, not 8192, so 2 degrees allow at most about 0.56 units off
    // the forward line.
    EXPECT_LE(std::hypot(dir[1], dir[2]), std::tan(2.0 * 0.017453292) * 16.0 + 1e-4);
}

// Runs the same shot twice, first to see the request reach the services unchanged, then through
// the level's services to see target and offset in the missile record.
TEST_F(Cod4VehiclePass, ARocketSteersToTheTargetAndOffsetItsShotNamed) {
    weapon({{weapon_move_param_cod4("weaponType"), 2}, {weapon_move_param_cod4("projectileSpeed"), 1000}});
    HelicopterCod4& v = vehicle({32.0f, 32.0f, 40.0f});
    const entity::EntityHandle e = v.entity;
    const entity::EntityHandle target = fixture.spawn();
    const entity::EntityHandle projectile = fixture.spawn();
    // The short form leaves the target fields at their defaults, so they are set one by one below.
    TurretFireRequestCod4 shot{false, std::nullopt, e, TURRET_FIRE_PROJECTILE_COD4, projectile, 1};
    shot.has_target = true;
    shot.target = target;
    shot.offset = {0.0f, 0.0f, 24.0f};
    fixture.cod4().turret_fire_requests = {shot};
    frame_at(5000);
    ASSERT_EQ(services.rocket_requests.size(), 1u);
    EXPECT_TRUE(services.rocket_requests[0].has_target);
    EXPECT_EQ(services.rocket_requests[0].target, target);
    EXPECT_EQ(services.rocket_requests[0].offset, shot.offset);

    // The served frame's own services make the rocket with them.
    fixture.cod4().turret_fire_requests = {shot};
    // The pass emptied the queue the first time, so the shot is queued anew and the clock moved on
    // one think.
    fixture.state().level_clock.time = 5050;
    turret_and_vehicle_pass_cod4(*fixture.level, default_vehicle_pass_services_cod4());
    const std::optional<MissileRecordCod4> rocket = find_missile_cod4(fixture.cod4(), projectile);
    ASSERT_TRUE(rocket);
    EXPECT_TRUE(rocket->rocket);
    EXPECT_TRUE(rocket->has_target);
    EXPECT_EQ(rocket->target, target);
    EXPECT_EQ(rocket->target_offset, shot.offset);
}

// Checks that a think is due by level time and that its successor is counted from the frame that
// ran it.
TEST_F(Cod4VehiclePass, AVehicleThinksEveryFiftyMillisecondsAlsoWithShorterFrames) {
    HelicopterCod4& first = vehicle({32.0f, 32.0f, 40.0f});
    first.next_think = 5000;
    const entity::EntityHandle e = first.entity;
    // Reads through the vector at each call instead of keeping a reference across frames.
    const auto next_think = [&] { return fixture.cod4().vehicles.front().next_think; };
    const std::int32_t frames[] = {5000, 5033, 5066, 5099, 5132, 5165};
    // With 33 ms frames the think due at 5050 runs at 5066 and sets 5116; the one after runs at
    // 5132 and sets 5182. The frames between leave the value alone.
    const std::int32_t expected[] = {5050, 5050, 5116, 5116, 5182, 5182};
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(frames[i]);
        frame_at(frames[i]);
        EXPECT_EQ(next_think(), expected[i]);
    }
    // A skip waits one frame and starts the count from there.
    fixture.cod4().vehicles.front().skip_frame = true;
    // The think was due at 5182, yet the skip takes this frame: the next time becomes 5250 and the
    // flag is cleared.
    frame_at(5200);
    EXPECT_FALSE(fixture.cod4().vehicles.front().skip_frame);
    EXPECT_EQ(next_think(), 5250);
    // A vehicle whose entity is gone is dropped before the think.
    host::WorldRecordHooks hooks(fixture.state());
    entity::free_entity(fixture.state().table(), hooks, e.number, e.generation);
    // Past 5250, so the vehicle would think here if the removal did not come first.
    frame_at(5300);
    EXPECT_TRUE(fixture.cod4().vehicles.empty());
}

// The collision is reported but does not hold the vehicle back, so the test puts it before the
// wall again for each think.
TEST_F(Cod4VehiclePass, AVehiclePressingIntoAWallIsToldOncePerThink) {
    // The room's wall at x = 256.
    HelicopterCod4& v = vehicle({240.0f, 128.0f, 64.0f});
    // The pass tests only this kind against the world.
    v.kind = 1;
    v.has_goal = true;
    v.desired_speed = 400.0f;
    // About 20 units in a 50 ms think, enough to go from x = 240 past the wall at 256.
    v.speed = 400.0f;
    v.velocity = {400.0f, 0.0f, 0.0f};
    v.goal = {1000.0f, 128.0f, 64.0f};
    const entity::EntityHandle e = v.entity;
    // The frames are 50 ms apart, so each one is due for a think and should add exactly one
    // collision notify.
    for (int think = 0; think < 3; ++think) {
        fixture.cod4().vehicles.front().origin = {240.0f, 128.0f, 64.0f};
        frame_at(5000 + 50 * think);
    }
    const std::vector<std::string> told = notifies_of(e);
    EXPECT_EQ(std::count(told.begin(), told.end(), "script_vehicle_collision"), 3);
    for (const host::PendingNotify& n : fixture.state().script.pending_notifies) {
        if (n.event != "script_vehicle_collision") continue;
        ASSERT_EQ(n.args.size(), 1u);
        // The normal of the wall's face points back into the room, against the flight.
        EXPECT_EQ(n.args[0].as_vector(), (math::Vec3{-1.0f, 0.0f, 0.0f}));
    }
    // Its entity follows it.
    const std::optional<math::Vec3> at = script::entity_origin_if_live(*fixture.level, e.number, e.generation);
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, fixture.cod4().vehicles.front().origin);

    // A vehicle that does not collide with the world passes through.
    fixture.state().script.pending_notifies.clear();
    // The same start as before, now with a kind that is not traced, so the only difference is the
    // missing report.
    fixture.cod4().vehicles.front().kind = 0;
    fixture.cod4().vehicles.front().origin = {240.0f, 128.0f, 64.0f};
    frame_at(5150);
    EXPECT_TRUE(notifies_of(e).empty());
}

// The pass traces against brush models as well as the world but reports only world hits. The test
// needs a real map entity for this, so it loads its own level instead of using the shared fixture.
TEST(Cod4VehiclePassBrushModel, AVehiclePressingIntoABrushModelEntityIsNotTold) {
    // The bullet room's inline model 1 (its high x wall among it) as a map's
    // script brush model moved 200 down x: its wall stands at x = 56.
    auto map = std::make_shared<script::LevelMapData>();
    map->entity_text =
        "{\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"classname\" \"script_brushmodel\"\n\"model\" \"*1\"\n\"origin\" \"-200 0 0\"\n}\n";
    const std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> room = testing::bullet_room_cod4();
    ASSERT_TRUE(room);
    // The brush model "*1" finds its box by index, so a box is added for each submodel in order.
    for (const brov::cod4::collision::ClipSubmodel& m : room->submodels)
        map->model_boxes.push_back(script::pad_model_box(m.mins, m.maxs));
    script::LevelCarry carry;
    carry.world.map_data = map;
    carry.world.area_tree = area::build_level_area_tree(room->submodels.front().mins, room->submodels.front().maxs);
    testing::EntityPassRoomCod4 fixture;
    fixture.load(testing::cod4_level_data(), std::move(carry));
    ASSERT_TRUE(fixture.level);
    // Gives the level the room the map boxes were taken from, so traces and boxes describe the
    // same geometry.
    keep_collision_world_cod4(fixture.cod4(), room);

    // A frame lists the entity among the brush models the traces take.
    RunningLevelStepsCod4 steps;
    // A whole level frame is needed here: the vehicle pass reads the brush model list but does not
    // fill it.
    run_level_frame_cod4(*fixture.level, 5000, steps);
    ASSERT_EQ(fixture.cod4().brush_models.size(), 1u);
    const std::uint32_t wall = fixture.cod4().brush_models[0].number;
    EXPECT_EQ(fixture.cod4().brush_models[0].model, 1u);

    HelicopterCod4 v;
    v.entity = fixture.spawn();
    // 16 units short of the wall at 56, the same gap as between 240 and 256 in the world wall
    // test.
    v.origin = {40.0f, 128.0f, 64.0f};
    fixture.place(v.entity, v.origin);
    v.kind = 1;
    v.has_goal = true;
    v.desired_speed = 400.0f;
    v.speed = 400.0f;
    v.velocity = {400.0f, 0.0f, 0.0f};
    v.goal = {1000.0f, 128.0f, 64.0f};
    // The level frame ran at 5000, so the vehicle's first think is put at the pass that follows.
    v.next_think = 5050;
    fixture.cod4().vehicles.push_back(v);
    VehicleServicesRecorder services;
    // Drops what the level frame queued, so the empty check at the end speaks for the vehicle pass
    // alone.
    fixture.state().script.pending_notifies.clear();
    fixture.state().level_clock.time = 5050;
    turret_and_vehicle_pass_cod4(*fixture.level, services);

    // The step crossed the entity's wall, and only the world tells.
    const math::Vec3 moved = fixture.cod4().vehicles.front().origin;
    // Without this the silence could simply mean that the vehicle stopped short of the wall.
    ASSERT_GT(moved[0], 56.0f);
    const std::vector<host::Cod4BrushModelRef> models = brush_model_refs_cod4(fixture.cod4().brush_models);
    // Repeats the path with the same mask, as a line instead of a box, and finds the entity's
    // wall. So the missing notify comes from the rule about world hits, not from a trace that
    // missed.
    const host::Cod4TraceResult crossed =
        host::cod4_trace(host::Cod4TraceContext{*fixture.cod4().trace_world, {}, models}, {40.0f, 128.0f, 64.0f},
                         moved, {}, {}, world::ENTITY_NUM_NONE, VEHICLE_COLLISION_MASK_COD4);
    EXPECT_LT(crossed.fraction, 1.0f);
    EXPECT_EQ(crossed.entity, wall);
    EXPECT_TRUE(fixture.notifies_of(v.entity).empty());
}

// The visibility name needs three things at once: the turret on target, an entity as target and a
// free line to it. The second case takes away the entity, the third the free line.
TEST_F(Cod4VehiclePass, ATurretOnItsTargetEntityWithAClearLineSeesIt) {
    services.muzzles = true;
    const entity::EntityHandle target = fixture.spawn();
    // Straight ahead of the vehicle at the same height, so a turret at rest is on target in its
    // first step.
    fixture.place(target, {70.0f, 32.0f, 40.0f});
    // Behind the room's wall at x = 256.
    const entity::EntityHandle hidden = fixture.spawn();
    fixture.place(hidden, {300.0f, 32.0f, 40.0f});
    // `last` is the visibility name expected at the end of the notifies.
    struct Case {
        TurretAimCod4 mode;
        bool behind_wall;
        math::Vec3 target_position;
        const char* last;
    };
    // The second case aims at the very point where the visible entity stands; it still gets
    // "turret_no_vis", because a fixed position is not traced.
    const Case cases[] = {
        {TurretAimCod4::Entity, false, {}, "turret_on_vistarget"},
        {TurretAimCod4::Position, false, {70.0f, 32.0f, 40.0f}, "turret_no_vis"},
        {TurretAimCod4::Entity, true, {}, "turret_no_vis"},
    };
    std::int32_t t = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // Each case starts with a single fresh vehicle and an empty queue, so turret state and
        // names do not carry over.
        fixture.cod4().vehicles.clear();
        fixture.state().script.pending_notifies.clear();
        HelicopterCod4& v = vehicle({32.0f, 32.0f, 40.0f});
        // The goal must make the vehicle move: without a change of pose the pass skips the turret.
        v.has_goal = true;
        v.goal = {40.0f, 32.0f, 40.0f};
        v.desired_speed = 20.0f;
        v.accel = 100.0f;
        v.decel = 100.0f;
        v.turret.turretRotRate = 90.0f;
        v.turret.turretHorizSpanLeft = 180.0f;
        v.turret.turretHorizSpanRight = 180.0f;
        v.turret.turretVertSpanUp = 90.0f;
        v.turret.turretVertSpanDown = 90.0f;
        v.firing_mode = c.mode;
        v.target_entity = c.behind_wall ? hidden : target;
        // Zero for the entity cases, where it is added to the entity's origin; the full world
        // position in the other case.
        v.target_offset = c.target_position;
        v.next_think = t;
        const entity::EntityHandle e = v.entity;
        frame_at(t);
        t += 50;
        const std::vector<std::string> told = notifies_of(e);
        ASSERT_GE(told.size(), 2u);
        // The aim step's verdict comes just before the visibility name. Names of the flight may
        // stand ahead of both, hence the count from the end.
        EXPECT_EQ(told[told.size() - 2], "turret_on_target");
        EXPECT_EQ(told.back(), c.last);
    }
}

// The countdown falls only in a think with a turret muzzle, a changed pose and no target, so the
// test sets up all three.
TEST_F(Cod4VehiclePass, WithoutATargetTheTurretCountsDown) {
    services.muzzles = true;
    HelicopterCod4& v = vehicle({32.0f, 32.0f, 40.0f});
    v.has_goal = true;
    v.goal = {40.0f, 32.0f, 40.0f};
    v.desired_speed = 20.0f;
    v.accel = 100.0f;
    v.decel = 100.0f;
    v.firing_mode = TurretAimCod4::None;
    v.countdown = 1;
    frame_at(5000);
    // One think takes 1 to 0, and the second below must leave it there instead of going negative.
    EXPECT_EQ(fixture.cod4().vehicles.front().countdown, 0);
    frame_at(5050);
    EXPECT_EQ(fixture.cod4().vehicles.front().countdown, 0);
}

// No pass runs here: the freed vehicle is still in the list, so live_vehicle_states_cod4 has to
// leave it out by itself.
TEST_F(Cod4VehiclePass, EveryLiveVehicleGivesItsStateWithItsEntitysSoundAndEvents) {
    // Only the handle is kept, as the second `vehicle` call may move the first vehicle in memory.
    const entity::EntityHandle kept = vehicle({10.0f, 20.0f, 30.0f}).entity;
    const entity::EntityHandle gone = vehicle({40.0f, 50.0f, 60.0f}).entity;
    entity::GameEntity& e = *fixture.state().table().get(kept.number, kept.generation);
    e.loop_sound = 9;
    // All values differ, so a word read from the wrong index or the wrong array shows.
    e.events = {1, 2, 3, 4};
    e.event_parms = {5, 6, 7, 8};
    e.event_sequence = 3;
    host::WorldRecordHooks hooks(fixture.state());
    entity::free_entity(fixture.state().table(), hooks, gone.number, gone.generation);
    const auto states = live_vehicle_states_cod4(fixture.cod4().vehicles, fixture.state().table());
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].first, kept.number);
    EXPECT_EQ(entity_word_cod4(states[0].second, "loopSound"), 9u);
    EXPECT_EQ(entity_word_cod4(states[0].second, "events[2]"), 3u);
    EXPECT_EQ(entity_word_cod4(states[0].second, "eventParms[3]"), 8u);
    EXPECT_EQ(entity_word_cod4(states[0].second, "eventSequence"), 3u);
    // The position comes as raw float bits; index 1 is y, which is 20 for the vehicle that was
    // kept.
    EXPECT_EQ(entity_word_cod4(states[0].second, "lerp.pos.trBase[1]"), std::bit_cast<std::uint32_t>(20.0f));
}

// Covers each early return, the blend and the inputs where the blend has no number to give.
TEST(TurretBulletDamage, FallsOffBetweenTheTwoRanges) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::int32_t damage;
        std::int32_t min_damage;
        float max_range;
        float min_range;
        float distance;
        std::int32_t expected;
    };
    // In the last row infinity over infinity makes the blend factor NaN, which ends as 0 like the
    // NaN distance above it. The extreme damages are there so that any other path would show at
    // once.
    const Case cases[] = {
        {50, 20, 100.0f, 200.0f, 99.0f, 50},     // before maxDamageRange
        {50, 20, 100.0f, 200.0f, 150.0f, 35},    // half way
        {50, 20, 100.0f, 200.0f, 125.0f, 42},    // 42.5 truncated
        {50, 20, 100.0f, 200.0f, 200.0f, 20},    // at minDamageRange
        {50, 20, 100.0f, 200.0f, 1e30f, 20},     // far past it
        {50, 20, 100.0f, 100.0f, 150.0f, 50},    // equal ranges
        {50, 50, 100.0f, 200.0f, 150.0f, 50},    // equal damages
        {50, 20, 100.0f, 200.0f, NaN, 0},        // no distance: the blend saturates to 0
        {2147483647, -2147483647 - 1, -INFINITY, INFINITY, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.distance);
        EXPECT_EQ(turret_bullet_damage_cod4(c.damage, c.min_damage, c.max_range, c.min_range, c.distance),
                  c.expected);
    }
}

// A shot's spread must depend on the seed alone, so that the same time and shot count give the
// same ray.
TEST(RandomSpreadOffset, IsAPointInTheUnitDiscOfTheSeed) {
    std::vector<std::array<float, 2>> seen;
    for (std::int32_t seed = 0; seed < 200; ++seed) {
        const std::array<float, 2> p = random_spread_offset_cod4(seed);
        // The small excess allows for single-precision rounding of sine, cosine and their
        // products.
        EXPECT_LE(p[0] * p[0] + p[1] * p[1], 1.0001f);
        EXPECT_EQ(p, random_spread_offset_cod4(seed));
        seen.push_back(p);
    }
    // Shots of one frame have neighbouring seeds, so two of those must not give the same point.
    EXPECT_NE(seen[0], seen[1]);
}

}  // namespace
}  // namespace brov::game::cod4

namespace brov::game::cod4 {
namespace {

// Uses the level's own services in place of the recorder, so hits and muzzles come from the room
// and the model table.
class Cod4LevelVehicleServices : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(fixture.enter(5000)); }
    testing::EntityPassRoomCod4 fixture;
    LevelVehiclePassServicesCod4 services;
};

// One ray reaches the floor and one stops above it; the second shows that the search ends with the
// ray.
TEST_F(Cod4LevelVehicleServices, TheBulletSearchFindsTheFloorAndNothingOnAShortRay) {
    const math::Vec3 start{32.0f, 32.0f, 40.0f};
    const std::optional<TurretBulletHitCod4> floor =
        services.bullet_hit(*fixture.level, start, {32.0f, 32.0f, -100.0f}, TURRET_BULLET_MASK_COD4);
    ASSERT_TRUE(floor);
    // The world's entity number. It is not below 64, so the pass would do no damage for such a
    // hit.
    EXPECT_EQ(floor->entity, 1022u);
    EXPECT_FLOAT_EQ(floor->point[0], 32.0f);
    // The ray runs from z = 40 to -100, so the floor at 0 lies at about 40 / 140 of it; the point
    // is rebuilt from that fraction.
    EXPECT_NEAR(floor->point[2], 0.0f, 0.2f);
    EXPECT_FALSE(services.bullet_hit(*fixture.level, start, {32.0f, 32.0f, 30.0f}, TURRET_BULLET_MASK_COD4));
}

TEST_F(Cod4LevelVehicleServices, TheMuzzleIsTheBarrelOfTheVehiclesModel) {
    HelicopterCod4 v;
    v.model = "Heli_Gunship";
    v.origin = {32.0f, 32.0f, 40.0f};
    v.angles = {0.0f, 90.0f, 0.0f};
    // The model is not in the table yet, and an unknown model gives no muzzle.
    EXPECT_FALSE(services.turret_muzzle(*fixture.level, v));
    ModelTags tags;
    // The capitals here and in the vehicle's model name, set against the lower-case table key,
    // show that neither lookup depends on case.
    tags.tag_names = {"tag_body", "TAG_BARREL"};
    // The barrel sits 10 forward and 5 up. With the vehicle at yaw 90, forward is +y, so (32, 32,
    // 40) becomes (32, 42, 45).
    tags.tag_poses = std::vector<TagPose>{TagPose{}, TagPose{math::IDENTITY_QUAT, {10.0f, 0.0f, 5.0f}}};
    fixture.cod4().models.insert_or_assign("heli_gunship", tags);
    const std::optional<MuzzleCod4> muzzle = services.turret_muzzle(*fixture.level, v);
    ASSERT_TRUE(muzzle);
    EXPECT_NEAR(muzzle->position[0], 32.0f, 1e-4f);
    EXPECT_NEAR(muzzle->position[1], 42.0f, 1e-4f);
    EXPECT_NEAR(muzzle->position[2], 45.0f, 1e-4f);
    EXPECT_NEAR(muzzle->axis[0][1], 1.0f, 1e-5f);
    EXPECT_NEAR(muzzle->angles[0], 0.0f, 1e-4f);
    EXPECT_NEAR(muzzle->angles[1], 90.0f, 1e-4f);
    EXPECT_NEAR(muzzle->angles[2], 0.0f, 1e-4f);
    // The barrel's own rest rotation turns the frame: a barrel turned 90
    // degrees to the left on a vehicle facing +y faces -x.
    const float h = std::sqrt(0.5f);
    tags.tag_poses = std::vector<TagPose>{TagPose{}, TagPose{{0.0f, 0.0f, h, h}, {10.0f, 0.0f, 5.0f}}};
    fixture.cod4().models.insert_or_assign("heli_gunship", tags);
    const std::optional<MuzzleCod4> turned = services.turret_muzzle(*fixture.level, v);
    ASSERT_TRUE(turned);
    EXPECT_NEAR(turned->axis[0][0], -1.0f, 1e-5f);
    // The vehicle's 90 degrees and the barrel's 90 add up.
    EXPECT_NEAR(turned->angles[1], 180.0f, 1e-3f);
    // A model with a flash tag but no barrel has no turret muzzle.
    tags.tag_names = {"tag_body", "tag_flash"};
    fixture.cod4().models.insert_or_assign("heli_gunship", tags);
    EXPECT_FALSE(services.turret_muzzle(*fixture.level, v));
}

TEST_F(Cod4LevelVehicleServices, TheTurretAimsInTheFrameOfItsBarrel) {
    // The barrel rests turned 90 degrees to the left of the helicopter, so a
    // target straight ahead of the helicopter lies 90 degrees to the right
    // of the barrel: the turret starts turning right, 4.5 degrees a think.
    ModelTags tags;
    tags.tag_names = {"tag_body", "tag_barrel"};
    const float h = std::sqrt(0.5f);
    tags.tag_poses = std::vector<TagPose>{TagPose{}, TagPose{{0.0f, 0.0f, h, h}, {10.0f, 0.0f, 5.0f}}};
    fixture.cod4().models.insert_or_assign("heli_gunship", tags);
    HelicopterCod4 v;
    v.entity = fixture.spawn();
    v.model = "Heli_Gunship";
    v.origin = {32.0f, 32.0f, 40.0f};
    fixture.place(v.entity, v.origin);
    v.has_goal = true;
    v.goal = {40.0f, 32.0f, 40.0f};
    v.desired_speed = 20.0f;
    v.accel = 100.0f;
    v.decel = 100.0f;
    // Finite turn and tilt settings keep the flight's angles numbers.
    v.yaw_speed = 90.0f;
    v.yaw_accel = 90.0f;
    v.yaw_decel = 90.0f;
    v.tilt_speed_scale = 1.0f;
    v.drag_speed = 100.0f;
    v.turret.turretRotRate = 90.0f;
    v.turret.turretHorizSpanLeft = 180.0f;
    v.turret.turretHorizSpanRight = 180.0f;
    v.turret.turretVertSpanUp = 90.0f;
    v.turret.turretVertSpanDown = 90.0f;
    v.firing_mode = TurretAimCod4::Position;
    // The barrel rests at (42, 32, 45), so a target at the same y and height asks for yaw alone
    // and the pitch stays at zero.
    v.target_offset = {200.0f, 32.0f, 45.0f};
    v.next_think = 5000;
    const entity::EntityHandle e = v.entity;
    fixture.cod4().vehicles.push_back(v);
    fixture.state().level_clock.time = 5000;
    turret_and_vehicle_pass_cod4(*fixture.level, services);
    const HelicopterCod4& thought = fixture.cod4().vehicles.front();
    // The flight has not turned the vehicle, so the yaw below is the turret's own.
    EXPECT_EQ(thought.angles, (math::Vec3{0.0f, 0.0f, 0.0f}));
    // 90 degrees a second for 50 ms is 4.5 degrees; right is negative.
    EXPECT_NEAR(thought.turret.yaw, -4.5f, 1e-4f);
    EXPECT_NEAR(thought.turret.pitch, 0.0f, 1e-3f);
    EXPECT_EQ(thought.turret.rotation, TURRET_ROTATING);
    const std::vector<std::string> told = fixture.notifies_of(e);
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told[told.size() - 2], "turret_not_on_target");
    // The aim is at a position and the turret is still turning; either is enough for this name.
    EXPECT_EQ(told.back(), "turret_no_vis");
}

}  // namespace
}  // namespace brov::game::cod4
