/*
 * Drives the seat code in a small fixture world and checks what it leaves behind: vehicle fields,
 * seat links, commands to each client, notifies and use records. The pure functions are tested
 * from tables; most other tests set the level clock by hand, since the delays are measured against
 * it. The fixture's "jeep_seats" vehicle offers seats 1, 3 and 4, while "tank_seats" has a
 * gunner's seat 2. Commands and notifies pile up over calls, so several tests clear them before
 * the step they check.
 */
#include "game/vehicle/seat.h"

#include <gtest/gtest.h>

#include <functional>

#include "game/vehicle/seat_testing.h"
#include "testing/log_capture.h"

namespace brov::game::vehicle {
namespace {

using entity::EntityHandle;
using gsc::Value;
using testing::SeatFixture;

using Seats = std::array<std::optional<std::uint64_t>, SEAT_COUNT>;

TEST(SeatSearch, VisitsTheEligibleSeatsCyclically) {
    // An empty want means that no seat may be found. The name goes into SCOPED_TRACE, so a failing
    // row can be told from the others.
    struct Case {
        const char* name;
        Seats seats;
        bool gunner;
        std::int32_t passengers;
        std::size_t start;
        bool backwards;
        std::optional<std::size_t> want;
    };
    const Seats none{};
    Seats driver{};
    // The number is arbitrary: the search looks only at whether a seat is filled.
    driver[1] = 7;
    Seats full{};
    // Seat 2 stays empty but is not eligible without a gunner, so 1, 3 and 4 already fill a
    // vehicle with two passenger places.
    full[1] = 1;
    full[3] = 2;
    full[4] = 3;
    // Backwards from 3 the search steps to 2, skips it for lack of a gunner and takes 1. The last
    // row starts on the taken seat 1 with nothing else eligible: five steps pass 2 to 6 and none
    // fits.
    const Case cases[] = {
        {"every seat from 0", none, false, 2, 0, false, 1},
        {"the gunner's seat needs a gunner", driver, false, 2, 1, false, 3},
        {"with a gunner", driver, true, 2, 1, false, 2},
        {"backwards from 3 wraps past 2", none, false, 2, 3, true, 1},
        {"backwards from 1 starts at 6", none, false, 4, 1, true, 6},
        {"upward from 6 wraps to 1", none, false, 0, 6, false, 1},
        {"a jeep without gunner and two passengers is full at three", full, false, 2, 0, false, std::nullopt},
        {"the start itself is never offered", driver, false, 0, 1, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_free_seat(c.seats, c.gunner, c.passengers, c.start, c.backwards), c.want);
    }
}

TEST(SeatView, ByTypeAndSeat) {
    // Type 2 takes the tank branch, 5 the artillery branch and 1 neither. Seat 3 of the tank falls
    // through to the zeros.
    EXPECT_EQ(seat_view(2, 1).pair, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(seat_view(2, 1).value, -20.0f);
    EXPECT_EQ(seat_view(2, 2).pair, (std::array<float, 2>{10, 5}));
    EXPECT_EQ(seat_view(2, 2).value, -39.0f);
    EXPECT_EQ(seat_view(2, 3).value, 0.0f);
    // The artillery branch is decided by type before any seat is looked at, so each seat must give
    // the same values.
    for (std::size_t seat = 1; seat < SEAT_COUNT; ++seat) {
        EXPECT_EQ(seat_view(5, seat).pair, (std::array<float, 2>{0, -24}));
        EXPECT_EQ(seat_view(5, seat).value, 0.0f);
    }
    EXPECT_EQ(seat_view(1, 1).pair, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(seat_view(1, 1).value, 0.0f);
}

TEST(VehLinkPlayer, ALinkSeatsTellsAndNotifies) {
    SeatFixture fx;
    fx.host->level_clock.time = 5000;
    const EntityHandle jeep = fx.seated_vehicle("jeep_seats");
    // Put in beforehand, so the later check shows that the link removes the client and not merely
    // that it was never there.
    fx.host->vehicles.exited_in_place.insert(0);
    VEH_LinkPlayer(*fx.host, fx.ctx, jeep, 0, 0);
    const Vehicle& v = fx.vehicle(jeep);
    // The seat holds client 0, which differs from an empty seat: an optional equals 0 only when it
    // has a value.
    EXPECT_EQ(v.seats[1], 0u);
    // Seat 1 sets bit 1, so 1 << 1 = 0x2.
    EXPECT_EQ(v.extras.animMovetype, 0x2u);
    EXPECT_EQ(v.extras.driver_seated, 1u);
    EXPECT_EQ(v.extras.otherEntityNum, fx.players[0].number);
    EXPECT_EQ(v.flags[0], 1u);
    EXPECT_EQ(v.extras.fTorsoPitch, 12.0f);
    EXPECT_EQ(v.extras.fWaistPitch, 34.0f);
    EXPECT_FALSE(fx.host->vehicles.exited_in_place.contains(0));
    EXPECT_EQ(fx.commands_to(0), (std::vector<std::string>{"v cl_run 1", "v cl_stance 0"}));
    ASSERT_EQ(fx.host->script.pending_notifies.size(), 2u);
    // The order in the queue is checked as well: the vehicle's event comes before the player's.
    // Each gives the seat first and then the other party.
    const host::PendingNotify& a = fx.host->script.pending_notifies[0];
    EXPECT_EQ(a.event, "activated");
    EXPECT_EQ(a.receiver, jeep);
    EXPECT_EQ(a.args, (std::vector<Value>{Value::integer(1), Value::entity(fx.players[0].ent_id())}));
    const host::PendingNotify& b = fx.host->script.pending_notifies[1];
    EXPECT_EQ(b.event, "vehicle_activated");
    EXPECT_EQ(b.receiver, fx.players[0]);
    EXPECT_EQ(b.args, (std::vector<Value>{Value::integer(1), Value::entity(jeep.ent_id())}));
    ASSERT_EQ(fx.host->vehicles.seat_links.size(), 1u);
    const SeatLink& link = fx.host->vehicles.seat_links[0];
    EXPECT_EQ(link.kind, SeatLinkKind::Link);
    EXPECT_EQ(link.vehicle, jeep.number);
    EXPECT_EQ(link.seat, 1u);
    EXPECT_EQ(link.client, 0u);
    // "tag_player" sits at (10, 5, 20) under "tag_body" at (0, 0, 10).
    EXPECT_EQ(link.seat_origin, (math::Vec3{10, 5, 33}));
    EXPECT_EQ(link.seat_facing, (math::Vec3{0, 0, 0}));
    // 5000 + 1500: a jeep stores the full delay on the first entry, unlike a tank.
    EXPECT_EQ(fx.host->vehicles.use_records[0].next_use_time, 6500);
}

TEST(VehLinkPlayer, TheSeatValuesOfTankAndArtillerySeats) {
    SeatFixture fx;
    const EntityHandle tank = fx.seated_vehicle("tank_seats");
    const EntityHandle art = fx.seated_vehicle("art_seats", {100, 0, 3});
    // Seat 0 asks for the first free seat, so the tank hands out 1 and then 2, and the artillery
    // piece 1.
    VEH_LinkPlayer(*fx.host, fx.ctx, tank, 0, 0);
    VEH_LinkPlayer(*fx.host, fx.ctx, tank, 1, 0);
    VEH_LinkPlayer(*fx.host, fx.ctx, art, 2, 0);
    const auto& links = fx.host->vehicles.seat_links;
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].seat, 1u);
    EXPECT_EQ(links[0].view_value, -20.0f);
    EXPECT_EQ(links[1].seat, 2u);
    EXPECT_EQ(links[1].view_pair, (std::array<float, 2>{10, 5}));
    EXPECT_EQ(links[1].view_value, -39.0f);
    EXPECT_EQ(links[1].vehicle_type, 2u);
    EXPECT_EQ(links[2].view_pair, (std::array<float, 2>{0, -24}));
    // Seats 1 and 2 are taken: 0x2 | 0x4.
    EXPECT_EQ(fx.vehicle(tank).extras.animMovetype, 0x6u);
    // The gunner does not drive.
    EXPECT_EQ(fx.vehicle(tank).extras.otherEntityNum, fx.players[0].number);
}

TEST(VehLinkPlayer, AFullJeepLogsAndKeepsTheNewDelay) {
    SeatFixture fx;
    fx.host->level_clock.time = 1000;
    const EntityHandle jeep = fx.seated_vehicle("jeep_seats");
    // Seat 2 is passed over, so the clients land in 1, 3 and 4. All of them can enter at the same
    // time because each has its own use record.
    for (std::uint32_t c = 0; c < 3; ++c) VEH_LinkPlayer(*fx.host, fx.ctx, jeep, c, 0);
    EXPECT_EQ(fx.vehicle(jeep).seats[1], 0u);
    EXPECT_EQ(fx.vehicle(jeep).seats[3], 1u);
    EXPECT_EQ(fx.vehicle(jeep).seats[4], 2u);
    // Opened after the three successful links, so the captured text covers the fourth attempt
    // alone.
    brov::testing::LogCapture log("veh_full.log", "error");
    VEH_LinkPlayer(*fx.host, fx.ctx, jeep, 3, 0);
    EXPECT_NE(log.text().find("VEH_LinkPlayer: Vehicle is full"), std::string::npos);
    EXPECT_NE(log.text().find("brov_server::game::vehicle::seat"), std::string::npos);
    // 1000 + 1500, although client 3 got no seat: the wait is stored before the seat search.
    EXPECT_EQ(fx.host->vehicles.use_records[3].next_use_time, 2500);
}

TEST(VehLinkPlayer, TheOwnerCheckHoldsOnlyWhileNobodyDrives) {
    SeatFixture fx;
    const EntityHandle jeep = fx.seated_vehicle("jeep_seats");
    fx.set(jeep, "vehicle_owner", Value::entity(fx.players[1].ent_id()));
    // Client 0 is not the owner and is turned away before its use record is written. That is why
    // it can try again below without the clock being moved.
    VEH_LinkPlayer(*fx.host, fx.ctx, jeep, 0, 0);
    EXPECT_FALSE(fx.vehicle(jeep).seats[1]);
    EXPECT_EQ(fx.commands_to(0), (std::vector<std::string>{"e \"GMI_GAME_VEHICLE_NOT_OWNER\""}));
    VEH_LinkPlayer(*fx.host, fx.ctx, jeep, 1, 0);
    EXPECT_EQ(fx.vehicle(jeep).seats[1], 1u);
    // The owner now sits in seat 1, so ownership no longer bars client 0, which gets 3 as the next
    // eligible seat.
    VEH_LinkPlayer(*fx.host, fx.ctx, jeep, 0, 0);
    EXPECT_EQ(fx.vehicle(jeep).seats[3], 0u);
}

TEST(VehLinkPlayer, NoEntryOrSwitchBeforeTheDelayIsOver) {
    SeatFixture fx;
    const EntityHandle jeep = fx.seated_vehicle("jeep_seats");
    const EntityHandle other = fx.seated_vehicle("jeep_seats", {0, 150, 3});
    // Entry at 10000 stores 11500. At 11749 the test reads 11500 > 11499 and refuses; at 11751 it
    // reads 11500 > 11501 and lets the client in. The wait belongs to the client, so it holds for
    // the other vehicle too, and the exit in between does not shorten it.
    fx.host->level_clock.time = 10000;
    VEH_LinkPlayer(*fx.host, fx.ctx, jeep, 0, 0);
    ASSERT_TRUE(vehicle_exit_seat(*fx.host, fx.ctx, 0, false, {}, USE_EXIT_BOX));
    // Drops the settings sent by the link and the exit, so the empty list below shows that the
    // refusal itself sends nothing.
    fx.host->outgoing.commands.clear();
    fx.host->level_clock.time = 11749;
    VEH_LinkPlayer(*fx.host, fx.ctx, other, 0, 0);
    EXPECT_FALSE(fx.vehicle(other).seats[1]);
    EXPECT_TRUE(fx.commands_to(0).empty());
    fx.host->level_clock.time = 11751;
    VEH_LinkPlayer(*fx.host, fx.ctx, other, 0, 0);
    EXPECT_EQ(fx.vehicle(other).seats[1], 0u);
}

TEST(VehicleUse, SwitchesUpAndBackAndTellsTheDelayAtMostTwiceASecond) {
    SeatFixture fx;
    const EntityHandle jeep = fx.seated_vehicle("jeep_seats");
    fx.host->level_clock.time = 10000;
    VEH_LinkPlayer(*fx.host, fx.ctx, jeep, 0, 0);
    fx.host->outgoing.commands.clear();
    // Refused by the delay: one notice per 500 ms.
    for (const std::int32_t t : {10100, 10200, 10601, 10700}) {
        // The delay lasts until 11750, so all four presses are refused. 10100 gives a notice,
        // 10200 is too soon, 10601 gives the second because 10100 < 10101, and 10700 is too soon
        // again.
        fx.host->level_clock.time = t;
        vehicle_use(*fx.host, fx.ctx, 0, false);
    }
    EXPECT_EQ(fx.commands_to(0), (std::vector<std::string>{"e \"GMI_GAME_VEHICLE_DELAY_IGNORE\"",
                                                           "e \"GMI_GAME_VEHICLE_DELAY_IGNORE\""}));
    EXPECT_EQ(fx.vehicle(jeep).seats[1], 0u);
    // 11500 > 11550 is false, so the switch goes ahead: up from 1, past 2 for lack of a gunner, to
    // 3. The new wait is 11800 + 1500 = 13300.
    fx.host->level_clock.time = 11800;
    vehicle_use(*fx.host, fx.ctx, 0, false);
    EXPECT_FALSE(fx.vehicle(jeep).seats[1]);
    EXPECT_EQ(fx.vehicle(jeep).seats[3], 0u);
    EXPECT_EQ(fx.host->vehicles.use_records[0].switch_count, 1);
    EXPECT_EQ(fx.host->vehicles.use_records[0].next_use_time, 13300);
    // Past 13300 + 250, so the next switch is allowed; backwards from 3 it passes over 2 and
    // returns to 1.
    fx.host->level_clock.time = 14000;
    vehicle_use(*fx.host, fx.ctx, 0, true);
    EXPECT_EQ(fx.vehicle(jeep).seats[1], 0u);
    EXPECT_FALSE(fx.vehicle(jeep).seats[3]);
}

TEST(VehicleExitSeat, GetOutFindsASpotBesideTheVehicle) {
    SeatFixture fx;
    const EntityHandle jeep = fx.seated_vehicle("jeep_seats");
    VEH_LinkPlayer(*fx.host, fx.ctx, jeep, 0, 0);
    // Leaves the checks below with the messages of the exit only, without those of the boarding.
    fx.host->script.pending_notifies.clear();
    fx.host->outgoing.commands.clear();
    ASSERT_TRUE(vehicle_exit_seat(*fx.host, fx.ctx, 0, true, {0, 60, 3}, USE_EXIT_BOX));
    const Vehicle& v = fx.vehicle(jeep);
    EXPECT_FALSE(v.seats[1]);
    EXPECT_EQ(v.extras.animMovetype, 0u);
    EXPECT_EQ(v.extras.driver_seated, 0u);
    EXPECT_EQ(v.extras.otherEntityNum, world::ENTITY_NUM_NONE);
    // The exit's link is the last entry; the Link from boarding still stands before it.
    const SeatLink& link = fx.host->vehicles.seat_links.back();
    EXPECT_EQ(link.kind, SeatLinkKind::Unlink);
    EXPECT_EQ(link.client, 0u);
    ASSERT_TRUE(link.exit_spot);
    // The player's side (+y) first, at the side half size 50 + 60 + 15.
    EXPECT_NEAR((*link.exit_spot)[1], 125.0f, 1e-4f);
    // A jeep driver's exit does not move driver_exit_time, as a tank driver's does, so launch
    // stays false.
    EXPECT_EQ(link.launch, false);
    // Only an exit without get_out puts the client into this set.
    EXPECT_FALSE(fx.host->vehicles.exited_in_place.contains(0));
    EXPECT_EQ(fx.commands_to(0), (std::vector<std::string>{"v cl_run 1", "v cl_stance 0"}));
    EXPECT_EQ(fx.notify_names(), (std::vector<std::string>{"deactivated", "vehicle_deactivated"}));
    EXPECT_EQ(fx.host->script.pending_notifies[0].args, (std::vector<Value>{Value::entity(fx.players[0].ent_id())}));
}

TEST(VehicleExitSeat, NoticesOfTheRefusedExits) {
    SeatFixture fx;
    fx.host->level_clock.time = 10000;
    const EntityHandle tank = fx.seated_vehicle("tank_seats");
    VEH_LinkPlayer(*fx.host, fx.ctx, tank, 0, 0);
    VEH_LinkPlayer(*fx.host, fx.ctx, tank, 1, 0);
    // A tank entered at 10000 by use (no switch) has next use 10000.
    fx.host->vehicles.use_records[0].next_use_time = 10000;
    fx.host->level_clock.time = 11000;
    fx.host->outgoing.commands.clear();
    // No switch was made and 10000 > 11000 - 1500 = 9500, so the living driver is held back.
    EXPECT_FALSE(vehicle_exit_seat(*fx.host, fx.ctx, 0, true, {0, 60, 3}, USE_EXIT_BOX));
    EXPECT_EQ(fx.commands_to(0), (std::vector<std::string>{"e \"GMI_GAME_VEHICLE_EXIT_DELAY\""}));
    // Walls all round: no spot.
    fx.host->level_clock.time = 20000;
    fx.host->geometry.collision_world = nullptr;
    EXPECT_FALSE(vehicle_exit_seat(*fx.host, fx.ctx, 1, true, {0, 60, 3}, USE_EXIT_BOX));
    EXPECT_EQ(fx.commands_to(1).back(), "e \"GMI_GAME_VEHICLE_UNLINK_BLOCKED\"");
    // The refusal returns before any seat is written, so the gunner is still aboard.
    EXPECT_EQ(fx.vehicle(tank).seats[2], 1u);
}

TEST(VehicleExitSeat, ADeadPlayerStillSearchesWithGetOutAndIsPutOutInPlaceWithout) {
    SeatFixture fx;
    fx.host->level_clock.time = 10000;
    const EntityHandle tank = fx.seated_vehicle("tank_seats");
    VEH_LinkPlayer(*fx.host, fx.ctx, tank, 0, 0);
    VEH_LinkPlayer(*fx.host, fx.ctx, tank, 1, 0);
    fx.host->clients.records[0].health = 0;
    fx.host->clients.records[1].health = 0;
    // For a living player 10000 > 10500 - 1500 = 9000 would refuse the exit.
    fx.host->level_clock.time = 10500;
    // The delay check is skipped for the dead; the search runs.
    ASSERT_TRUE(vehicle_exit_seat(*fx.host, fx.ctx, 0, true, {0, 60, 3}, USE_EXIT_BOX));
    EXPECT_TRUE(fx.host->vehicles.seat_links.back().exit_spot);
    // A tank driver leaving sets the auto drive for 3 s.
    EXPECT_EQ(fx.vehicle(tank).physics.auto_drive_until, 13500);
    EXPECT_EQ(fx.vehicle(tank).driver_exit_time, 13500);
    // driver_exit_time is set before launch is worked out, so it counts for the driver's own exit:
    // 10500 < 13500.
    EXPECT_EQ(fx.host->vehicles.seat_links.back().launch, true);
    // Without get_out the link carries no spot, and the client still counts as in a vehicle
    // although its seat is empty.
    ASSERT_TRUE(vehicle_exit_seat(*fx.host, fx.ctx, 1, false, {}, USE_EXIT_BOX));
    EXPECT_FALSE(fx.host->vehicles.seat_links.back().exit_spot);
    EXPECT_TRUE(fx.host->vehicles.exited_in_place.contains(1));
    EXPECT_TRUE(client_in_vehicle(fx.host->vehicles, 1));
    // Placing the player again takes it out of the set.
    fx.set(fx.players[1], "origin", Value::vector({10, 10, 3}));
    EXPECT_FALSE(client_in_vehicle(fx.host->vehicles, 1));
}

TEST(VehicleUseTarget, TheUsableVehicleTheViewRayEntersWithinReach) {
    // The change is applied to the finished fixture. A set want is the distance at which the ray
    // enters the box; an empty one means that no vehicle may be offered.
    struct Case {
        const char* name;
        math::Vec3 eye;
        math::Vec3 view;
        std::function<void(SeatFixture&, EntityHandle)> change;
        std::optional<float> want;
    };
    const auto nothing = [](SeatFixture&, EntityHandle) {};
    // From x = -100 the ray enters after 50 units, so the face lies at x = -50. From x = -200 the
    // same face is 150 away, beyond the 128 limit. The later rows keep the eye and view of the
    // first, so their change alone causes the refusal.
    const Case cases[] = {
        {"the ray enters the front face", {-100, 0, 40}, {0, 0, 0}, nothing, 50.0f},
        {"looking away", {-100, 0, 40}, {0, 180, 0}, nothing, std::nullopt},
        {"the face beyond 128", {-200, 0, 40}, {0, 0, 0}, nothing, std::nullopt},
        {"not usable", {-100, 0, 40}, {0, 0, 0},
         [](SeatFixture& fx, EntityHandle h) { fx.vehicle(h).contents &= ~VEHICLE_USABLE_CONTENTS; }, std::nullopt},
        {"without health", {-100, 0, 40}, {0, 0, 0},
         [](SeatFixture& fx, EntityHandle h) { fx.set(h, "health", Value::integer(0)); }, std::nullopt},
        {"under way", {-100, 0, 40}, {0, 0, 0}, [](SeatFixture& fx, EntityHandle h) { fx.vehicle(h).speed = 150; },
         std::nullopt},
        {"the player already rides", {-100, 0, 40}, {0, 0, 0},
         [](SeatFixture& fx, EntityHandle h) { fx.vehicle(h).seats[3] = 0; }, std::nullopt},
        {"every seat taken", {-100, 0, 40}, {0, 0, 0},
         [](SeatFixture& fx, EntityHandle h) {
             Vehicle& v = fx.vehicle(h);
             // Clients 1 to 3 fill the jeep. Client 0, who asks, holds none of the seats, so the
             // check for a player who already rides does not apply.
             v.seats[1] = 1;
             v.seats[3] = 2;
             v.seats[4] = 3;
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each row, so one row's change cannot reach the next.
        SeatFixture fx;
        const EntityHandle jeep = fx.seated_vehicle("jeep_seats");
        // Set before the change runs, so that a row can take the bit away again.
        fx.vehicle(jeep).contents |= VEHICLE_USABLE_CONTENTS;
        c.change(fx, jeep);
        const std::optional<std::pair<EntityHandle, float>> got = vehicle_use_target(*fx.host, fx.ctx, 0, c.eye, c.view);
        if (!c.want) {
            EXPECT_FALSE(got);
            continue;
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(got->first, jeep);
        EXPECT_NEAR(got->second, *c.want, 1e-3f);
    }
}

TEST(VehicleCanEnter, ASeatHeldUnusableUnderWayFullBarredOrEnemyHeldVehicleIsRefused) {
    // The change gets both vehicles, because a seat held in the second must bar the client from
    // the first.
    struct Case {
        const char* name;
        std::function<void(SeatFixture&, EntityHandle, EntityHandle)> change;
        bool want;
    };
    const auto nothing = [](SeatFixture&, EntityHandle, EntityHandle) {};
    // The two speed rows mark the boundary: -100.9 loses its sign and is cut to 100, which still
    // passes, while 101 is refused.
    const Case cases[] = {
        {"a free usable jeep", nothing, true},
        {"a seat held in another vehicle",
         [](SeatFixture& fx, EntityHandle, EntityHandle other) { fx.vehicle(other).seats[3] = 0; }, false},
        {"the usable bit clear",
         [](SeatFixture& fx, EntityHandle h, EntityHandle) { fx.vehicle(h).contents &= ~VEHICLE_USABLE_CONTENTS; },
         false},
        {"the counter at 100", [](SeatFixture& fx, EntityHandle h, EntityHandle) { fx.vehicle(h).speed = -100.9f; },
         true},
        {"the counter above 100", [](SeatFixture& fx, EntityHandle h, EntityHandle) { fx.vehicle(h).speed = 101; },
         false},
        {"no free seat",
         [](SeatFixture& fx, EntityHandle h, EntityHandle) {
             Vehicle& v = fx.vehicle(h);
             v.seats[1] = 1;
             v.seats[3] = 2;
             v.seats[4] = 3;
         },
         false},
        {"a teammate aboard",
         [](SeatFixture& fx, EntityHandle h, EntityHandle) {
             fx.vehicle(h).seats[1] = 1;
             fx.set(fx.players[1], "sessionteam", Value::string(fx.atom("axis")));
         },
         true},
        {"an occupant of the other team",
         [](SeatFixture& fx, EntityHandle h, EntityHandle) {
             fx.vehicle(h).seats[1] = 1;
             fx.set(fx.players[1], "sessionteam", Value::string(fx.atom("allies")));
         },
         false},
        {"the client barred from using things",
         [](SeatFixture& fx, EntityHandle, EntityHandle) { fx.host->clients.records[0].no_use = 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeatFixture fx;
        const EntityHandle jeep = fx.seated_vehicle("jeep_seats");
        const EntityHandle other = fx.seated_vehicle("jeep_seats", {400, 0, 3});
        fx.vehicle(jeep).contents |= VEHICLE_USABLE_CONTENTS;
        // Gives the asking client its team before the change sets the occupant's, so the teammate
        // and enemy rows differ only in the occupant's team.
        fx.set(fx.players[0], "sessionteam", Value::string(fx.atom("axis")));
        c.change(fx, jeep, other);
        EXPECT_EQ(vehicle_can_enter(*fx.host, fx.ctx, jeep, 0), c.want);
    }
    SeatFixture fx;
    // The handle names no vehicle, so the map lookup alone gives the answer and no facts are
    // gathered.
    EXPECT_FALSE(vehicle_can_enter(*fx.host, fx.ctx, EntityHandle{900, 1}, 0));
}

}  // namespace
}  // namespace brov::game::vehicle
