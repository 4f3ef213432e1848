/*
 * Tests the model cache, the filter lookup and the vehicle trace, first on bare structures and
 * then on a loaded level. The fixture puts a client at the origin and a truck straight ahead, so a
 * shot passes through weapon fire, trace, filter and damage step before health and pending
 * notifies are read back. Later tests call the trace directly to check its limit, its exclusions
 * and the way a part follows the turret. The truck exists twice, as an entity and as a vehicle
 * record, and both must be there for a hit.
 */
#include "game/cod4/vehicle_models.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/cod4/client_record.h"
#include "game/cod4/combat_testing.h"
#include "game/cod4/entity_hits_testing.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/weapon_cache.h"
#include "game/cod4/weapon_fire.h"
#include "game/cod4/weapon_registration.h"
#include "game/fields/read.h"
#include "game/fields/write.h"
#include "game/host/world_record_hooks.h"
#include "game/script/clients.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::assets::model::XModelCollSurface;

// The level's model tables: "Vehicle_Truck" with a plate 48 wide at its
// origin and bounds (−40, −40, 0)..(40, 40, 64); "crate" with bounds only.
LevelModelsCod4 truck_models() {
    auto collision = std::make_shared<ModelCollisionTableCod4>();
    // The keys are lower case while the tests ask in mixed case, so a lookup that did not fold
    // would find nothing.
    collision->emplace("vehicle_truck",
                       std::make_shared<const std::vector<XModelCollSurface>>(std::vector{plate_coll_surface(0.0f, -1, 48.0f)}));
    auto bounds = std::make_shared<ModelBoundsTableCod4>();
    bounds->emplace("vehicle_truck", std::make_shared<const ModelBoundsCod4>(ModelBoundsCod4{{-40, -40, 0}, {40, 40, 64}}));
    bounds->emplace("crate", std::make_shared<const ModelBoundsCod4>(ModelBoundsCod4{{-8, -8, 0}, {8, 8, 16}}));
    LevelModelsCod4 models;
    models.collision = collision;
    models.bounds = bounds;
    return models;
}

TEST(VehicleModels, BoundsAndPartsComeFromTheLevelsTablesByFoldedName) {
    ModelBodiesCod4 cache;
    EXPECT_FALSE(lookup_model_bounds_cod4(cache, "crate")) << "no table";
    // With no tables the request still succeeds and keeps an empty model, which is why the whole
    // cache is replaced before the tables are filled.
    EXPECT_TRUE(level_vehicle_model_cod4(cache, "crate").parts.empty());
    cache = ModelBodiesCod4{};
    cache.models = truck_models();
    EXPECT_EQ(lookup_model_bounds_cod4(cache, "CRATE"), (ModelBoundsCod4{{-8, -8, 0}, {8, 8, 16}}));
    EXPECT_FALSE(lookup_model_bounds_cod4(cache, "barrel"));

    const VehicleModelCod4& truck = level_vehicle_model_cod4(cache, "vehicle_TRUCK");
    ASSERT_EQ(truck.parts.size(), 1u);
    EXPECT_EQ(truck.parts[0].bone, -1);
    EXPECT_EQ(truck.parts[0].contents, 0x2000u);
    EXPECT_FALSE(truck.skeleton) << "no bone table";
    // Comparing addresses, not contents, proves that a different spelling reached the same kept
    // entry and no second model was built.
    EXPECT_EQ(&level_vehicle_model_cod4(cache, "vehicle_truck"), &truck) << "built once";
    EXPECT_TRUE(level_vehicle_model_cod4(cache, "crate").parts.empty()) << "bounds but no collision";
}

TEST(VehicleModels, TheFilterIsTheRecordsAndNothingGetsThroughWithoutOne) {
    HostState state;
    HelicopterCod4 v;
    v.entity = {70, 3};
    state.vehicles.push_back(v);
    // Nothing has set this record's filter, so these are the defaults of a new vehicle record.
    const VehicleDamageFilterCod4 all = level_vehicle_filter_cod4(state, {70, 3});
    EXPECT_TRUE(all.bullet && all.armor_piercing && all.grenade && all.projectile && all.projectile_splash &&
                all.heavy_explosive)
        << "a vehicle takes every kind unless its definition says otherwise";
    state.vehicles[0].damage_filter.grenade = false;
    EXPECT_FALSE(level_vehicle_filter_cod4(state, {70, 3}).grenade);
    // The number matches but the generation is 4, not 3, so the handle names a different entity
    // and gets the filter that lets nothing through.
    const VehicleDamageFilterCod4 none = level_vehicle_filter_cod4(state, {70, 4});
    EXPECT_FALSE(none.bullet || none.armor_piercing || none.grenade || none.projectile || none.projectile_splash ||
                 none.heavy_explosive);
}

// A bullet of the level's own fire services: client 0, eye at (0, 0, 60),
// shoots along +x at a truck 200 units ahead.
class VehicleBullet : public ::testing::Test {
protected:
    // The order matters: weapon definitions and models go into the data before the load, the
    // weapon is registered on the loaded level, and the weapon cache is synced after that. The
    // client must exist before its record and player state are edited.
    void SetUp() override {
        Cod4LevelData data = testing::cod4_level_data();
        for (auto& [name, def] : testing::fire_weapon_defs_cod4()) data.weapon_defs[name] = def;
        data.models = truck_models();
        fixture.load(std::move(data));
        ASSERT_TRUE(fixture.level);
        const auto index = register_weapon(fixture.state(), "ak47_mp");
        ASSERT_TRUE(index);
        sync_weapon_cache_cod4(fixture.cod4());
        fixture.state().level_clock.time = 1000;
        init_game_client_cod4(*fixture.level, 0, "Ann", {});
        script::run_client_events(*fixture.level);
        host::ClientGameState& record = fixture.state().clients.records[0];
        record.state = 0;
        record.health = 100;
        record.max_health = 100;
        fixture.set_text(fixture.handle(0), "sessionstate", "playing");
        brov::cod4::PlayerStateSlots& ps = fixture.cod4().client_records[0].player->ps;
        ps[ps_slot_cod4("weapon")] = *index;
        // The view height is a float kept in an array of integer slots, so it goes through
        // `set_slot_float`; a plain assignment would convert 60.0 to the integer 60.
        set_slot_float(ps, ps_slot_cod4("viewHeightCurrent"), 60.0f);
        fixture.cod4().motion.aim[0] = {0.0f, 0.0f};

        truck = fixture.spawn();
        write_health(500);
        HelicopterCod4 v;
        v.entity = truck;
        v.model = "vehicle_truck";
        // The origin's z of 60 equals the eye height, so a level shot along +x meets the plate.
        // The trace takes the position from this record; the entity's own origin is not set here.
        v.origin = {200, 0, 60};
        fixture.cod4().vehicles.push_back(v);
        // Drops what the setup itself queued, so the tests see only the notifies of their own
        // shots.
        fixture.state().script.pending_notifies.clear();
    }
    void write_health(std::int32_t health) {
        gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
        (void)fields::write_script_field(fixture.state(), scratch.ctx, truck.number, truck.generation,
                                         script::intern(scratch.ctx, "health"), gsc::Value::integer(health));
    }
    std::int32_t health() {
        gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
        const std::optional<gsc::Value> h = fields::read_script_field(
            fixture.state(), scratch.ctx, truck.number, truck.generation, script::intern(scratch.ctx, "health"));
        // −1 marks a health field that could not be read; none of the expected values is −1, so
        // such a failure cannot pass unnoticed.
        return h ? h->as_int() : -1;
    }
    void shoot() {
        brov::cod4::PlayerStateSlots& ps = fixture.cod4().client_records[0].player->ps;
        const std::uint32_t old = ps[ps_slot_cod4("eventSequence")];
        static constexpr std::size_t EVENTS[4] = {ps_slot_cod4("events[0]"), ps_slot_cod4("events[1]"),
                                                  ps_slot_cod4("events[2]"), ps_slot_cod4("events[3]")};
        // The events form a ring of four indexed by the low two bits of the sequence: sequence 5
        // writes slot 1. The event has to be written before the fire call, which is given the old
        // sequence number.
        ps[EVENTS[old & 3u]] = static_cast<std::uint32_t>(EV_FIRE_WEAPON_COD4);
        ps[ps_slot_cod4("eventSequence")] = old + 1;
        fire_weapon_cod4(*fixture.level, 0, static_cast<std::int32_t>(old), 1000);
    }
    std::vector<std::string> truck_notifies() {
        std::vector<std::string> out;
        for (const host::PendingNotify& n : fixture.state().script.pending_notifies) {
            // Filtering by receiver leaves out notifies queued on others, such as the shooter, and
            // keeps the queue's order.
            if (n.receiver == truck) out.push_back(n.event);
        }
        return out;
    }

    testing::Cod4Level fixture;
    entity::EntityHandle truck{};
};

TEST_F(VehicleBullet, ThePartOnTheLineTakesTheRifleBulletThroughTheVehiclesFilter) {
    shoot();
    // 500 − 40 = 460. The two later shots must leave this value alone.
    EXPECT_EQ(health(), 460) << "the rifle's 40 at 200 units";
    EXPECT_EQ(truck_notifies(), (std::vector<std::string>{"damage"}));

    fixture.state().script.pending_notifies.clear();
    // The armor_piercing flag is still true here, so the shot is ignored only because its damage
    // flags lack the armor-piercing bit.
    fixture.cod4().vehicles[0].damage_filter.bullet = false;
    shoot();
    EXPECT_EQ(health(), 460) << "a vehicle that ignores bullets";
    EXPECT_TRUE(truck_notifies().empty());

    // Bullets are allowed again first, so the third shot can miss only because of the truck's
    // position.
    fixture.cod4().vehicles[0].damage_filter.bullet = true;
    // The shot stays at y = 0 while the truck moves 200 units aside, far more than the plate's
    // width of 48.
    fixture.cod4().vehicles[0].origin = {200, 200, 60};
    shoot();
    EXPECT_EQ(health(), 460) << "off the line";
}

TEST_F(VehicleBullet, AVehicleWhoseEntityIsGoneIsPassedOver) {
    const math::Vec3 start{0, 0, 60};
    const math::Vec3 end{400, 0, 60};
    const std::optional<VehicleHitCod4> hit =
        level_vehicle_part_cod4(fixture.state().table(), fixture.cod4(), start, end, 1.0f, {}, 0x2806831);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->entity, truck.number);
    EXPECT_EQ(hit->generation, truck.generation);
    // The truck stands 200 units along a 400-unit segment, hence about 0.5; the tolerance also
    // covers a hit reported slightly in front of the plate.
    EXPECT_NEAR(hit->fraction, 0.5f, 1e-3f);
    EXPECT_EQ(hit->normal, (math::Vec3{-1, 0, 0}));
    // A limit of 0.4 ends the search 160 units out, before the plate.
    EXPECT_FALSE(level_vehicle_part_cod4(fixture.state().table(), fixture.cod4(), start, end, 0.4f, {}, 0x2806831))
        << "beyond the limit";
    const entity::EntityHandle passed[] = {truck};
    EXPECT_FALSE(level_vehicle_part_cod4(fixture.state().table(), fixture.cod4(), start, end, 1.0f, passed, 0x2806831));
    // The plate's contents are 0x2000, a bit that 0x2806831 contains and 1 does not.
    EXPECT_FALSE(level_vehicle_part_cod4(fixture.state().table(), fixture.cod4(), start, end, 1.0f, {}, 1))
        << "a mask without the vehicle bits";

    host::WorldRecordHooks hooks(fixture.state());
    // Only the entity is freed. The vehicle record stays in the list with its old handle, so the
    // miss below comes from the liveness check.
    entity::free_entity(fixture.state().table(), hooks, truck.number, truck.generation);
    EXPECT_FALSE(level_vehicle_part_cod4(fixture.state().table(), fixture.cod4(), start, end, 1.0f, {}, 0x2806831));
}

// The plate on a truck whose bone table hangs it on the barrel, 20 units
// ahead of the turret: the plate lies at the model's origin at rest, where
// the level's skeleton of the table puts it, and turns with the turret yaw
// about the turret.
TEST_F(VehicleBullet, APartOnTheBarrelStandsWhereTheRestModelPutsItAndTurnsWithTheTurret) {
    auto collision = std::make_shared<ModelCollisionTableCod4>();
    collision->emplace("vehicle_truck", std::make_shared<const std::vector<XModelCollSurface>>(
                                            std::vector{plate_coll_surface(0.0f, 2, 48.0f)}));
    const auto bone = [](std::string name, std::int32_t parent, std::array<float, 3> local, std::array<float, 3> world) {
        brov::cod4::ModelBoneCod4 b;
        b.name = std::move(name);
        b.parent = parent;
        b.local_rotation = {0, 0, 0, 1};
        b.world_rotation = {0, 0, 0, 1};
        b.local_translation = local;
        b.world_translation = world;
        return b;
    };
    auto bones = std::make_shared<ModelBoneTableCod4>();
    // The barrel's world offset of 20 is its parent's 0 plus its own local 20. The two sets of
    // values must agree, because the rest pose is what places the plate back at the model's
    // origin.
    bones->emplace("vehicle_truck", std::make_shared<const std::vector<brov::cod4::ModelBoneCod4>>(std::vector{
                                        bone("tag_origin", -1, {}, {}), bone("tag_turret", 0, {}, {}),
                                        bone("tag_barrel", 1, {20, 0, 0}, {20, 0, 0})}));
    ModelBodiesCod4& cache = fixture.cod4().model_bodies;
    cache.models.collision = collision;
    cache.models.bones = bones;
    // Models built from the earlier tables would be returned as they are, so the kept ones are
    // dropped after the tables change.
    cache.vehicle_models = VehicleModelsCod4{};
    struct Case {
        float yaw;
        math::Vec3 start;
        math::Vec3 end;
        math::Vec3 normal;
    };
    // A quarter turn takes the plate's normal from −x to −y, so the second segment runs along +y
    // to meet it face on. Both segments are 400 long with the truck at the middle, so one expected
    // fraction serves both.
    for (const Case& c : {Case{0.0f, {0, 0, 60}, {400, 0, 60}, {-1, 0, 0}},
                          Case{90.0f, {200, -200, 60}, {200, 200, 60}, {0, -1, 0}}}) {
        SCOPED_TRACE(c.yaw);
        // Only the record's yaw changes between the cases and the kept model is reused, so the
        // turn has to be applied at trace time.
        fixture.cod4().vehicles[0].gunYaw = c.yaw;
        const std::optional<VehicleHitCod4> hit =
            level_vehicle_part_cod4(fixture.state().table(), fixture.cod4(), c.start, c.end, 1.0f, {}, 0x2806831);
        ASSERT_TRUE(hit);
        // The hit is expected 0.125 units before the plate: 199.875 / 400 = 0.4996875.
        EXPECT_NEAR(hit->fraction, (200.0 - 0.125) / 400.0, 1e-6);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(hit->normal[i], c.normal[i], 1e-6f) << i;
    }
    // Without a skeleton the plate could sit at the origin for the wrong reason, so its presence
    // is checked as well.
    ASSERT_TRUE(level_vehicle_model_cod4(cache, "vehicle_truck").skeleton) << "the skeleton of the bone table";
}

}  // namespace
}  // namespace brov::game::cod4
