/*
 * Drives a bot in a jeep over a small made-up level and checks the memo of places where a vehicle
 * fits. Both tests start from a DriveRig, which holds the level, world, graph, players and view
 * rows. The first runs a deal, then drive goals, then a level start; the order matters, since
 * driving needs the seat that the deal writes into the bot's row, and the level start must find a
 * used planner to clear. The second calls the navigation upkeep directly and counts the entries it
 * leaves.
 */
#include "bots/cod1/vehicles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bots/cod1/driver_host.h"
#include "bots/cod1/vehicles_testing.h"
#include "engine/cvars.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/player_rules.h"
#include "game/level/level_world.h"
#include "hosts/cod1/bots/world.h"
#include "hosts/cod1/level_start.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/server_state_testing.h"
#include "hosts/cod1/slots.h"
#include "nav/graph_testing.h"
#include "world/collision/scene_testing.h"

namespace brov::hosts::cod1 {
namespace {

using bots::cod1::BotHostCod1;
using bots::cod1::testing::JEEP;

using game::cod1::PlayerCod1;
using game::entity::EntityHandle;
using math::Vec3;

// A running United Offensive level dressed for the vehicles on the server
// record, the box room as its world and a 5 × 5 lattice inside it as its
// graph, and the players and vehicles the test places.
struct DriveRig {
    testing::RecordedServer r = testing::recorded_server();
    std::vector<std::int32_t> teams = std::vector<std::int32_t>(8, 0);
    std::vector<bots::BotViewRow> rows;

    DriveRig() {
        r.server.level.emplace(std::move(*game::cod1::testing::level_cod1(22)));
        bots::cod1::testing::dress_vehicle_level(*r.server.level);
        server().game_world.level_world = std::make_unique<game::level::LevelWorld>([] { return world::room(); });
        // The 25 nodes are numbered 0 to 24 and stand 48 units apart, so a side is 4 × 48 = 192
        // units long. The route test relies on both numbers.
        server().bots.nav.nav_graph = std::make_shared<const nav::NavGraph>(nav::testing::lattice_graph(5, 5, 48.0f));
        // Differs from the 0 that a reset planner holds in nav_generation_seen.
        server().bots.nav.nav_generation = 1;
    }
    ServerStateCod1& server() { return r.server; }
    EntityHandle vehicle(std::size_t type, const Vec3& origin) {
        return bots::cod1::testing::spawn_vehicle(*r.server.level, type, origin);
    }
    // A bot of the team in play at `origin`, with its row.
    void player(std::size_t slot, std::int32_t team, const Vec3& origin) {
        // The channel has to exist first, because the player is emplaced through this slot further
        // down.
        r.server.slots.at(slot) =
            init_client_channel_cod1(r.server.engine.clients.at(slot), r.server.table.slots.at(slot),
                                     test_client_address_cod1(slot), 0, 0, "\\name\\p");
        // held_player_cod1 hides the player of a client that is still CS_CONNECTED, so the bot
        // needs a later state to be found.
        r.server.engine.clients[slot].state = CS_ACTIVE;
        PlayerCod1& p = r.server.slots[slot]->player.emplace(game::cod1::new_player_cod1(origin, 0.0f, {0, 0, 0}));
        p.move.life_state = brov::cod1::LifeState::Playing;
        p.move.dead = false;
        p.move.ps.view_height_current = 60.0f;
        teams.at(slot) = team;
        // Rows are indexed by the order of these calls, not by slot: a lone bot in slot 1 is
        // view(0). A later call may move the rows, so keep no reference across it.
        bots::BotViewRow& added = rows.emplace_back();
        added.slot = slot;
        added.view.self.alive_playing = true;
        added.view.self.origin = origin;
    }
    // Sets only the vehicle's record of who sits where; the player's own vehicle link stays as it
    // was. An unknown handle or seat throws.
    void seat(EntityHandle h, std::size_t seat, std::uint64_t slot) {
        r.server.level->state->vehicles.vehicles.at(h).seats.at(seat) = slot;
    }
    const bots::BotView& view(std::size_t row) const { return rows.at(row).view; }
};

TEST(BotHostCod1Vehicles, TheDriverSteersAlongARouteAndALevelStartResetsThePlanner) {
    DriveRig rig;
    const EntityHandle jeep = rig.vehicle(JEEP, {0, 0, 0});
    rig.player(1, 1, {0, 0, 0});
    rig.seat(jeep, 1, 1);
    BotWorldCod1 host_world(rig.server());
    BotHostCod1 host(host_world);
    host.vehicle_deal({}, rig.teams, 0, rig.rows);
    // Fatal on failure, since route_short is read through this seat below.
    ASSERT_TRUE(rig.view(0).vehicle_seat.has_value());

    // The far corner of the lattice, 271.5 units from the jeep in a straight line.
    bots::ReactionGoal goal{bots::GOAL_GO_TO, {192, 192, 0}};
    host.drive_goal(1, goal, rig.rows[0].view);
    EXPECT_EQ(goal.kind, bots::GOAL_GO_TO);
    const Vec3 steer = goal.point;
    // drive_goal rewrites the point in place and leaves the kind alone, so the steering target is
    // read back from the goal itself.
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

    // Values other than 0 are planted so that the checks after the level start prove a reset and
    // not just untouched defaults.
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
        // A fresh rig for each case keeps the memo and the cvar of one case out of the next.
        DriveRig rig;
        if (c.cvar) engine::set_cvar(*level_cvars_cod1(rig.server()), "br_bot_vehicles", *c.cvar);
        if (c.vehicle) rig.vehicle(JEEP, {0, 0, 0});
        // The rig already has a graph, so this call skips the first build and reaches the fill in
        // the same pass.
        rebuild_nav_over_brushes(rig.server());
        const bots::DrivePlanner& planner = rig.server().bots.drive_planner;
        EXPECT_EQ(planner.clearance.size(), c.entries);
        // A full pass leaves the cursor at 25, one past the last node; with nothing to fill it
        // stays at 0.
        EXPECT_EQ(planner.fill_cursor, c.entries == 0 ? 0u : 25u);
        // The open room has space for the jeep at each node. With no entries the loop checks
        // nothing, and the size check above carries the case.
        for (const auto& [key, fits] : planner.clearance) EXPECT_TRUE(fits);
    }
}

}  // namespace
}  // namespace brov::hosts::cod1
