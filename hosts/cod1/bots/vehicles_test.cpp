#include "bots/cod1/vehicles.h"

#include <gtest/gtest.h>

#include <bit>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/cvars.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/player_rules.h"
#include "game/host/game_host.h"
#include "game/level/level_world.h"
#include "game/link_testing.h"
#include "game/script/context.h"
#include "game/vehicle/info.h"
#include "game/weapon/level_weapons.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod1/bots/host.h"
#include "hosts/cod1/bots/world.h"
#include "hosts/cod1/level_start.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/server_state_testing.h"
#include "hosts/cod1/slots.h"
#include "nav/graph_testing.h"
#include "tools/fixtures/uo_demo_install.h"
#include "tools/fixtures/vehicle_file.h"
#include "world/collision/scene_testing.h"

namespace brov::hosts::cod1 {
namespace {

using game::cod1::PlayerCod1;
using game::entity::EntityHandle;
using math::Vec3;

constexpr std::size_t JEEP = 0;
constexpr std::size_t TANK = 1;
constexpr std::uint8_t LAUNCHER = 5;

std::shared_ptr<game::vehicle::VehicleInfo> fixture_vehicle_info(std::string_view name, const std::string& file) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    auto parsed = game::vehicle::read_vehicle_file_bytes(name, bytes);
    if (auto* error = std::get_if<std::string>(&parsed)) ADD_FAILURE() << *error;
    return std::make_shared<game::vehicle::VehicleInfo>(std::get<game::vehicle::VehicleInfo>(std::move(parsed)));
}

// A running United Offensive level with the fixtures' jeep (a gunner's
// seat) and tank as its vehicle types, a rocket launcher in the weapon
// table, and the players and vehicles the test places. No collision world
// unless the test gives one.
struct VehicleRig {
    testing::RecordedServer r = testing::recorded_server();
    // The bots' view of `r`'s record.
    BotWorldCod1 world{r.server};
    std::shared_ptr<game::weapon::LevelWeapons> weapons = std::make_shared<game::weapon::LevelWeapons>();
    std::vector<std::int32_t> teams = std::vector<std::int32_t>(8, 0);
    std::vector<bots::BotViewRow> rows;

    VehicleRig() {
        r.server.level.emplace(std::move(*game::cod1::testing::level_cod1(22)));
        state().assets.weapons = weapons;
        state().vehicles.infos = {fixture_vehicle_info("jeep_test", tools::demo_jeep_vehicle_file()),
                                  fixture_vehicle_info("tank", tools::tank_vehicle_file())};
        state().level_clock.time = 10000;
        weapons->slots.resize(LAUNCHER + 1);
        game::weapon::WeaponDef& launcher = weapons->slots[LAUNCHER].emplace();
        launcher.weaponClass = "rocketlauncher";
        launcher.weaponType = "projectile";
        launcher.projectileSpeed = 1100.0f;
        launcher.explosionRadius = 200.0f;
    }
    ServerStateCod1& server() { return r.server; }
    game::host::GameHost& state() { return *r.server.level->state; }
    // A usable vehicle of the type (facing `yaw`), listed in the next handle
    // slot.
    EntityHandle vehicle(std::size_t type, const Vec3& origin, float yaw = 0.0f, bool usable = true) {
        gsc::vm::ThrowawayCtx scratch(r.server.level->vm);
        const EntityHandle h = *state().table().spawn_entity(scratch.ctx);
        state().set_field_unchecked(scratch.ctx, h.number, h.generation, game::script::intern(scratch.ctx, "health"),
                                    gsc::Value::integer(1000));
        game::vehicle::Vehicle v;
        v.info_index = type;
        v.origin = origin;
        v.angles = {0.0f, yaw, 0.0f};
        if (usable) v.contents |= game::vehicle::VEHICLE_USABLE_CONTENTS;
        state().vehicles.vehicles.emplace(h, v);
        for (auto& slot : state().vehicles.slots) {
            if (!slot) {
                slot = h;
                break;
            }
        }
        return h;
    }
    game::vehicle::Vehicle& record(EntityHandle h) { return state().vehicles.vehicles.at(h); }
    void set_field(EntityHandle h, std::string_view name, const gsc::Value& value) {
        gsc::vm::ThrowawayCtx scratch(r.server.level->vm);
        state().set_field_unchecked(scratch.ctx, h.number, h.generation, game::script::intern(scratch.ctx, name),
                                    value);
    }
    // A player of the team in play at `origin`; a bot's row too unless
    // `row` is false.
    PlayerCod1& player(std::size_t slot, std::int32_t team, const Vec3& origin, bool row = true) {
        r.server.slots.at(slot) = init_client_channel_cod1(r.server.engine.clients.at(slot),
                                                           test_client_address_cod1(slot), 0, 0, "\\name\\p");
        r.server.engine.clients[slot].state = CS_ACTIVE;
        PlayerCod1& p = r.server.slots[slot]->player.emplace(game::cod1::new_player_cod1(origin, 0.0f, {0, 0, 0}));
        p.move.life_state = brov::cod1::LifeState::Playing;
        p.move.dead = false;
        p.move.ps.view_height_current = 60.0f;
        teams.at(slot) = team;
        if (row) {
            bots::BotViewRow& added = rows.emplace_back();
            added.slot = slot;
            added.view.self.alive_playing = true;
            added.view.self.origin = origin;
        }
        return p;
    }
    void arm_launcher(std::size_t row) {
        rows.at(row).view.has_launcher = true;
        rows.at(row).view.launcher_weapon = LAUNCHER;
    }
    void seat(EntityHandle h, std::size_t seat, std::uint64_t slot) { record(h).seats.at(seat) = slot; }
    void deal() { bots::cod1::deal_bot_vehicles(world, teams, rows); }
    const bots::BotView& view(std::size_t row) const { return rows.at(row).view; }
};

TEST(DealBotVehicles, VehiclesOffKeepsSeatsStopsBoardingAndStillChoosesTargets) {
    struct Case {
        const char* name;
        std::optional<std::string> cvar;
        bool on;
    };
    const Case cases[] = {{"unset", std::nullopt, true}, {"\"1\"", "1", true}, {"\"0\"", "0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VehicleRig rig;
        if (c.cvar) engine::set_cvar(*level_cvars_cod1(rig.server()), "br_bot_vehicles", *c.cvar);
        const EntityHandle driven = rig.vehicle(JEEP, {0, 0, 0}, 0.0f, false);
        const EntityHandle free = rig.vehicle(JEEP, {600, 0, 0});
        rig.player(1, 1, {0, 0, 0});
        rig.seat(driven, 1, 1);
        rig.player(2, 2, {400, 0, 0});
        rig.arm_launcher(1);
        rig.deal();

        ASSERT_TRUE(rig.view(0).vehicle_seat.has_value());
        EXPECT_EQ(rig.view(0).vehicle_seat->seat, 1u);
        EXPECT_EQ(rig.view(0).vehicle_seat->vehicles_off, c.on ? 0 : 1);
        if (c.on) {
            ASSERT_EQ(rig.view(1).boardable_vehicles.size(), 1u);
            EXPECT_EQ(rig.view(1).boardable_vehicles[0].entity, free.number);
            EXPECT_EQ(rig.view(1).boardable_vehicles[0].origin, (Vec3{600, 0, 0}));
        } else {
            EXPECT_TRUE(rig.view(1).boardable_vehicles.empty());
        }
        const bots::cod1::VehicleTarget& target = rig.view(1).vehicle_target;
        EXPECT_EQ(target.state, bots::VehicleTargetState::Clear);
        EXPECT_EQ(target.entity, driven.number);
        EXPECT_EQ(target.occupant_mask, 1u << 1);
        EXPECT_EQ(target.centre, (Vec3{0, 0, 30}));
        EXPECT_EQ(target.projectile_speed, 1100.0f);
        EXPECT_EQ(target.launch_clear, true);
    }
}

TEST(DealBotVehicles, TargetsNeedAnOccupiedVehicleNotHeldOnlyByTeammates) {
    struct Case {
        const char* name;
        std::int32_t shooter_team;
        std::int32_t occupant_team;
        bool occupied;
        bool target;
    };
    const Case cases[] = {
        {"no occupied vehicle, with a launcher", 2, 1, false, false},
        {"an enemy aboard", 2, 1, true, true},
        {"only teammates aboard", 2, 2, true, false},
        {"a shooter of team 0, occupants of team 0", 0, 0, true, true},
        {"a shooter of team 3, occupants of team 2", 3, 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VehicleRig rig;
        const EntityHandle jeep = rig.vehicle(JEEP, {0, 0, 0});
        rig.player(2, c.shooter_team, {500, 0, 0});
        rig.arm_launcher(0);
        rig.player(1, c.occupant_team, {0, 0, 0}, false);
        if (c.occupied) rig.seat(jeep, 2, 1);
        rig.deal();
        const bots::cod1::VehicleTarget& target = rig.view(0).vehicle_target;
        EXPECT_EQ(target.state, c.target ? bots::VehicleTargetState::Clear : bots::VehicleTargetState::None);
        if (c.target) {
            EXPECT_EQ(target.entity, jeep.number);
        }
    }
}

TEST(DealBotVehicles, ADriversTurretTakesTargetsToThreeThousandButNeverItsOwnVehicle) {
    VehicleRig rig;
    const EntityHandle tank = rig.vehicle(TANK, {0, 0, 0});
    const EntityHandle near = rig.vehicle(JEEP, {2900, 0, 0});
    const EntityHandle far = rig.vehicle(JEEP, {0, 3100, 0});
    rig.player(1, 0, {0, 0, 0});
    rig.seat(tank, 1, 1);
    rig.player(3, 0, {2900, 0, 0}, false);
    rig.seat(near, 1, 3);
    rig.player(4, 0, {0, 3100, 0}, false);
    rig.seat(far, 1, 4);
    rig.deal();
    const bots::BotView& view = rig.view(0);
    ASSERT_TRUE(view.vehicle_seat.has_value());
    EXPECT_EQ(view.vehicle_seat->driver_turret, 1);
    EXPECT_EQ(view.vehicle_target.state, bots::VehicleTargetState::Clear);
    EXPECT_EQ(view.vehicle_target.entity, near.number);
    EXPECT_EQ(view.vehicle_target.launch_clear, true);
}

TEST(UpdateBotVehicleSeats, CapturingCountsOnlyAWholeNonZeroNumber) {
    struct Case {
        const char* name;
        std::optional<gsc::Value> value;
        std::uint8_t want;
    };
    const Case cases[] = {
        {"absent", std::nullopt, 0},
        {"the float 0.7", gsc::Value::number(0.7f), 0},
        {"the float -1.5", gsc::Value::number(-1.5f), 1},
        {"the int 3", gsc::Value::integer(3), 1},
        {"the int 0", gsc::Value::integer(0), 0},
        {"a vector", gsc::Value::vector({1, 1, 1}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VehicleRig rig;
        const EntityHandle jeep = rig.vehicle(JEEP, {0, 0, 0});
        if (c.value) rig.set_field(jeep, "capturing", *c.value);
        rig.player(1, 1, {0, 0, 0});
        rig.seat(jeep, 1, 1);
        rig.deal();
        ASSERT_TRUE(rig.view(0).vehicle_seat.has_value());
        EXPECT_EQ(rig.view(0).vehicle_seat->capturing, c.want);
    }
}

TEST(UpdateBotVehicleSeats, SeatsTwoToSixGetNoDriverDataAndThreeToSixNoTurret) {
    for (std::size_t seat = 1; seat <= 6; ++seat) {
        SCOPED_TRACE(seat);
        VehicleRig rig;
        const EntityHandle tank = rig.vehicle(TANK, {0, 0, 0}, 90.0f);
        rig.record(tank).physics.turret_yaw = 10.0f;
        rig.record(tank).physics.gunner_yaw = 5.0f;
        rig.record(tank).speed = -40.0f;
        rig.set_field(tank, "capturing", gsc::Value::integer(1));
        rig.player(1, 1, {0, 0, 0});
        rig.seat(tank, seat, 1);
        // A teammate on foot ahead of the tank and within its reach.
        rig.player(2, 1, {0, 100, 0}, false);
        rig.deal();
        ASSERT_TRUE(rig.view(0).vehicle_seat.has_value());
        const bots::VehicleSeatState& s = *rig.view(0).vehicle_seat;
        EXPECT_EQ(s.seat, seat);
        EXPECT_EQ(s.vehicle_yaw, 90.0f);
        EXPECT_EQ(s.vehicle_speed, -40.0f);
        const bool driver = seat == 1;
        EXPECT_EQ(s.blocked_ahead, driver);
        EXPECT_EQ(s.crowded, driver);
        EXPECT_EQ(s.blocked_behind, false);
        EXPECT_EQ(s.capturing, driver);
        EXPECT_FALSE(s.turret_tags.has_value());
        if (seat == 1) {
            EXPECT_EQ(s.has_turret, true);
            EXPECT_EQ(s.turret_yaw, 100.0f);
        } else if (seat == 2) {
            EXPECT_EQ(s.has_turret, true);
            EXPECT_EQ(s.turret_yaw, 105.0f);
        } else {
            EXPECT_EQ(s.has_turret, false);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(s.turret_yaw), 0xFFFFFFFFu);
        }
    }
}

TEST(UpdateBotVehicleSeats, OnlyTeammatesOnFootBlockTheDriver) {
    struct Case {
        const char* name;
        std::function<void(VehicleRig&, PlayerCod1&)> change;
        bool blocks;
    };
    const Case cases[] = {
        {"on foot", [](VehicleRig&, PlayerCod1&) {}, true},
        {"dead", [](VehicleRig&, PlayerCod1& p) { p.move.dead = true; }, false},
        {"spectating", [](VehicleRig&, PlayerCod1& p) { p.move.life_state = brov::cod1::LifeState::Spectating; }, false},
        {"in another vehicle's seat",
         [](VehicleRig& rig, PlayerCod1&) { rig.seat(rig.vehicle(JEEP, {0, 2000, 0}), 3, 2); }, false},
        {"of the other team", [](VehicleRig& rig, PlayerCod1&) { rig.teams[2] = 2; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VehicleRig rig;
        const EntityHandle jeep = rig.vehicle(JEEP, {0, 0, 0});
        rig.player(1, 1, {0, 0, 0});
        rig.seat(jeep, 1, 1);
        // Ahead of the jeep (it faces +x) and within its reach.
        PlayerCod1& mate = rig.player(2, 1, {80, 0, 0}, false);
        c.change(rig, mate);
        rig.deal();
        ASSERT_TRUE(rig.view(0).vehicle_seat.has_value());
        EXPECT_EQ(rig.view(0).vehicle_seat->blocked_ahead, c.blocks ? 1 : 0);
        EXPECT_EQ(rig.view(0).vehicle_seat->crowded, c.blocks ? 1 : 0);
        EXPECT_EQ(rig.view(0).vehicle_seat->blocked_behind, 0);
    }
}

TEST(UpdateBotVehicleSeats, TheChosenVehicleIsBoardableAtAnyDistanceOthersWithinNineHundred) {
    VehicleRig rig;
    const EntityHandle chosen = rig.vehicle(JEEP, {5000, 0, 0});
    const EntityHandle near = rig.vehicle(JEEP, {0, 929, 0});
    rig.vehicle(JEEP, {0, -931, 0});
    rig.vehicle(JEEP, {-300, 0, 0}, 0.0f, false);
    rig.player(1, 1, {0, 0, 0});
    rig.server().bots.manager.records[1].chosen_vehicle = chosen.number;
    rig.deal();
    const std::vector<bots::BoardableVehicle>& boardable = rig.view(0).boardable_vehicles;
    ASSERT_EQ(boardable.size(), 2u);
    EXPECT_EQ(boardable[0].entity, chosen.number);
    EXPECT_EQ(boardable[1].entity, near.number);
    EXPECT_EQ(boardable[1].mins, (Vec3{-50, -30, 0}));
    EXPECT_EQ(boardable[1].maxs, (Vec3{50, 30, 60}));
    EXPECT_EQ(boardable[1].driver_turret, false);
}

// The box room as the level's world, a 5 × 5 lattice inside it as its graph.
struct DriveRig : VehicleRig {
    DriveRig() {
        server().game_world.level_world = std::make_unique<game::level::LevelWorld>([] { return world::room(); });
        server().bots.nav.nav_graph = std::make_shared<const nav::NavGraph>(nav::testing::lattice_graph(5, 5, 48.0f));
        server().bots.nav.nav_generation = 1;
    }
};

TEST(BotHostCod1Vehicles, TheDriverSteersAlongARouteAndALevelStartResetsThePlanner) {
    DriveRig rig;
    const EntityHandle jeep = rig.vehicle(JEEP, {0, 0, 0});
    rig.player(1, 1, {0, 0, 0});
    rig.seat(jeep, 1, 1);
    BotHostCod1 host(rig.server());
    host.vehicle_deal({}, rig.teams, 0, rig.rows);
    ASSERT_TRUE(rig.view(0).vehicle_seat.has_value());

    bots::ReactionGoal goal{bots::GOAL_GO_TO, {192, 192, 0}};
    host.drive_goal(1, goal, rig.rows[0].view);
    EXPECT_EQ(goal.kind, bots::GOAL_GO_TO);
    const Vec3 steer = goal.point;
    EXPECT_GE(std::hypot(steer[0], steer[1]), 220.0f);
    ASSERT_TRUE(rig.server().bots.driver.drive_memory.contains(1));
    const bots::DriveState& state = rig.server().bots.driver.drive_memory.at(1);
    EXPECT_EQ(state.route.front(), 0u);
    EXPECT_EQ(state.route.back(), 24u);
    EXPECT_EQ(rig.view(0).vehicle_seat->route_short, 0);
    EXPECT_FALSE(rig.server().bots.drive_planner.clearance.empty());

    // A goal of staying drops the state and steers nowhere.
    bots::ReactionGoal stay{};
    host.drive_goal(1, stay, rig.rows[0].view);
    EXPECT_EQ(stay.kind, bots::GOAL_STAY);
    EXPECT_FALSE(rig.server().bots.driver.drive_memory.contains(1));

    rig.server().bots.drive_planner.generation = 4;
    rig.server().bots.drive_planner.fill_cursor = 9;
    level_bots_start_cod1(rig.server(), std::make_unique<game::level::LevelWorld>([] { return world::room(); }));
    const bots::DrivePlanner& planner = rig.server().bots.drive_planner;
    EXPECT_TRUE(planner.clearance.empty());
    EXPECT_TRUE(planner.world_snapshot.empty());
    EXPECT_EQ(planner.generation, 0u);
    EXPECT_EQ(planner.fill_cursor, 0u);
    EXPECT_EQ(planner.fill_generation, 0u);
    EXPECT_EQ(planner.nav_generation_seen, 0u);
}

TEST(BotHostCod1Vehicles, ADriverWithoutAGraphOrOutOfItsSeatGetsNoSteeringPoint) {
    DriveRig rig;
    const EntityHandle jeep = rig.vehicle(JEEP, {0, 0, 0});
    rig.player(1, 1, {0, 0, 0});
    rig.seat(jeep, 1, 1);
    rig.deal();
    bots::VehicleSeatState seat = *rig.view(0).vehicle_seat;
    rig.server().bots.nav.nav_graph.reset();
    EXPECT_FALSE(bots::cod1::bot_drive_goal_cod1(rig.world, 1, {bots::GOAL_GO_TO, {192, 192, 0}}, seat));
    rig.server().bots.nav.nav_graph = std::make_shared<const nav::NavGraph>(nav::testing::lattice_graph(5, 5, 48.0f));
    rig.record(jeep).seats[1].reset();
    EXPECT_FALSE(bots::cod1::bot_drive_goal_cod1(rig.world, 1, {bots::GOAL_GO_TO, {192, 192, 0}}, seat));
    EXPECT_TRUE(rig.server().bots.driver.drive_memory.empty());
}

TEST(FillVehicleFitCacheCod1, TheNavigationUpkeepFillsTheMemoUnlessVehiclesAreOff) {
    struct Case {
        const char* name;
        std::optional<std::string> cvar;
        bool vehicle;
        std::size_t entries;
    };
    // Two sizes of the jeep's three (0.75 L = 22.5, L = W = 30) on 25 nodes.
    const Case cases[] = {{"unset", std::nullopt, true, 50},
                          {"\"0\"", "0", true, 0},
                          {"no vehicle", std::nullopt, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriveRig rig;
        if (c.cvar) engine::set_cvar(*level_cvars_cod1(rig.server()), "br_bot_vehicles", *c.cvar);
        if (c.vehicle) rig.vehicle(JEEP, {0, 0, 0});
        rebuild_nav_over_brushes(rig.server());
        const bots::DrivePlanner& planner = rig.server().bots.drive_planner;
        EXPECT_EQ(planner.clearance.size(), c.entries);
        EXPECT_EQ(planner.fill_cursor, c.entries == 0 ? 0u : 25u);
        for (const auto& [key, fits] : planner.clearance) EXPECT_TRUE(fits);
    }
}

TEST(TurretTagView, TheTurretsMuzzleAndTheChaseCamTagOfThePosedModel) {
    struct Case {
        const char* name;
        bool flash;
        bool chasecam;
    };
    const Case cases[] = {{"both tags", true, true}, {"no muzzle tag", false, true}, {"no chase-cam tag", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VehicleRig rig;
        auto source = std::make_shared<game::testing::ModelSource>();
        std::vector<game::testing::BoneSpec> bones{{"tag_origin"}, {"tag_body", 0, {0, 0, 10}}, {"tag_turret", 1, {0, 0, 30}},
                                                   {"tag_barrel", 2, {20, 0, 0}}};
        if (c.flash) bones.push_back({"tag_flash", 3, {40, 0, 0}});
        if (c.chasecam) bones.push_back({"tag_chasecam", 0, {-100, 0, 80}});
        auto model = std::make_shared<world::XModelV14>();
        model->name = "turreted";
        model->bones = game::testing::make_bones(bones);
        source->models["turreted"] = std::move(model);
        rig.state().assets.source = source;
        const EntityHandle tank = rig.vehicle(TANK, {100, 0, 0});
        {
            gsc::vm::ThrowawayCtx scratch(rig.server().level->vm);
            rig.state().set_field_unchecked(scratch.ctx, tank.number, tank.generation,
                                            game::script::intern(scratch.ctx, "model"),
                                            gsc::Value::string(game::script::intern(scratch.ctx, "xmodel/turreted")));
        }
        const std::optional<bots::TurretTags> tags = bots::cod1::turret_tag_view(rig.world, tank);
        if (!c.flash || !c.chasecam) {
            EXPECT_FALSE(tags.has_value());
            continue;
        }
        ASSERT_TRUE(tags.has_value());
        const Vec3 muzzle{160, 0, 40};
        const Vec3 chasecam{0, 0, 80};
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(tags->muzzle[a], muzzle[a], 1e-3f) << a;
            EXPECT_NEAR(tags->direction[a], a == 0 ? 1.0f : 0.0f, 1e-5f) << a;
            EXPECT_NEAR(tags->chasecam[a], chasecam[a], 1e-3f) << a;
        }
        // A driver of a projectile turret gets the tags with its speed; the
        // gunner does not.
        rig.record(tank).turret_weapon_index = LAUNCHER;
        rig.record(tank).gunner_weapon_index = LAUNCHER;
        rig.player(1, 1, {100, 0, 0});
        rig.seat(tank, 1, 1);
        rig.player(2, 2, {100, 0, 0});
        rig.seat(tank, 2, 2);
        rig.deal();
        ASSERT_TRUE(rig.view(0).vehicle_seat.has_value());
        EXPECT_EQ(rig.view(0).vehicle_seat->projectile_speed, 1100.0f);
        ASSERT_TRUE(rig.view(0).vehicle_seat->turret_tags.has_value());
        EXPECT_EQ(rig.view(0).vehicle_seat->turret_tags->projectile_speed, 1100.0f);
        ASSERT_TRUE(rig.view(1).vehicle_seat.has_value());
        EXPECT_EQ(rig.view(1).vehicle_seat->projectile_speed, 1100.0f);
        EXPECT_FALSE(rig.view(1).vehicle_seat->turret_tags.has_value());
    }
}

}  // namespace
}  // namespace brov::hosts::cod1
