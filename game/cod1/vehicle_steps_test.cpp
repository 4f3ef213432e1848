/*
 * Runs the vehicle fire queue, the vehicle thinks and the seat placement against two fake hosts,
 * so no level or map is needed. `RecordingStepsHost` answers the steps from plain fields and logs
 * what they ask in `calls`, which lets a test compare the exact order of work. `NoContactHost`
 * supplies health and collects the damage dealt to players. A test fills the fields, runs one step
 * and then reads the log, the fake's leftover queues and the players.
 */
#include "game/cod1/vehicle_steps.h"
#include "game/host/game_host.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "game/cod1/player_rules.h"
#include "game/cod1/player_slot_testing.h"

namespace brov::game::cod1 {
namespace {

using testing::place_slot;
using testing::SlotTableCod1;

// Records what the steps asked the vehicle code, in order.
class RecordingStepsHost final : public VehicleStepsHost {
  public:
    // Not logged, so a step that stops here leaves `calls` empty.
    bool has_vehicles() override { return vehicles; }
    // The exchange hands the queue over and leaves it empty, as a real take would, so a test can
    // see that entries behind an end marker are gone too.
    std::vector<VehicleFireEntry> take_fire_queue() override { return std::exchange(fire_queue, {}); }
    VehicleFireOutcome vehicle_weapon_fire(const VehicleFireEntry& entry) override {
        calls.push_back("fire " + std::to_string(entry.selector));
        // Outcomes are keyed by selector. A selector with no entry gets a default outcome, which
        // lets a test queue a shot that is prepared but leads to no bullet.
        const auto it = outcomes.find(entry.selector);
        return it == outcomes.end() ? VehicleFireOutcome{} : it->second;
    }
    VehicleBulletResult fire_bullet(const VehicleFireEntry&, const VehicleBulletCod1& bullet) override {
        calls.push_back("bullet " + std::to_string(bullet.weapon));
        return bullet_result;
    }
    std::span<game::damage::MissileRecord> missiles() override { return missile_records; }
    void notify_fire(const VehicleFireEntry&, bool hit) override { calls.push_back(hit ? "notify hit" : "notify miss"); }
    void drain_sim_ops(std::int32_t time) override { calls.push_back("drain " + std::to_string(time)); }
    void deliver_damage_callbacks() override { calls.push_back("callbacks"); }
    void run_vehicle_think_list() override { calls.push_back("thinks"); }
    void apply_seat_transitions() override { calls.push_back("seats"); }
    // Taking empties the list, so hits still present after a run prove that the step never asked
    // for them.
    std::vector<PendingVehicleHit> take_vehicle_hits() override { return std::exchange(hits, {}); }
    std::optional<OccupiedVehicleView> vehicle_record(std::int32_t id) override {
        const auto it = records.find(id);
        if (it == records.end()) return std::nullopt;
        return it->second;
    }
    bool client_in_think_set(std::uint64_t client) override { return client == think_set_client; }
    std::optional<VehicleSeatTag> vehicle_seat_tag_origin(std::int32_t, std::string_view tag) override {
        // The tag name is logged before the answer, so a test can check which tag a seat asked for
        // even when `seat_tag` is empty.
        calls.push_back(std::string(tag));
        return seat_tag;
    }
    std::optional<float> vehicle_value(std::int32_t) override { return value; }
    std::uint8_t vehicle_type(std::int32_t) override { return type; }

    bool vehicles = true;
    std::vector<VehicleFireEntry> fire_queue;
    std::map<std::uint8_t, VehicleFireOutcome> outcomes;
    VehicleBulletResult bullet_result;
    std::vector<game::damage::MissileRecord> missile_records;
    std::vector<PendingVehicleHit> hits;
    std::map<std::int32_t, OccupiedVehicleView> records;
    // 99 matches neither player of the thinks fixture, so by default no occupant is in the think
    // set.
    std::uint64_t think_set_client = 99;
    // The identity rotation leaves seat offsets unturned; tests that check the turning replace it.
    std::optional<VehicleSeatTag> seat_tag = VehicleSeatTag{{100.0f, 200.0f, 300.0f}, math::IDENTITY_QUAT};
    std::optional<float> value = 0.5f;
    std::uint8_t type = 1;
    std::vector<std::string> calls;
};

// Contact host for which no entity is a vehicle, so the damage it collects comes from queued hits
// and not from touching. Each vehicle asked about gets the same info, whose leading 2 makes the
// crush count as a tank's in the hit test below.
class NoContactHost final : public VehicleContactHost {
  public:
    std::optional<ContactVehicleCod1> vehicle_for_entity(std::uint32_t) override { return std::nullopt; }
    std::optional<VehicleDamageInfoCod1> vehicle_info(std::int32_t, std::uint32_t) override {
        return VehicleDamageInfoCod1{2, 0, "", std::nullopt};
    }
    void damage_player(const VehicleDamageCod1& damage) override { damages.push_back(damage); }
    void queue_hit_event(std::int32_t, const math::Vec3&) override {}
    // `at` throws for a client without an entry, so a step that asks the health of a client
    // outside the slot table fails the test instead of reading a made-up zero.
    std::int32_t client_health(std::uint32_t client) override { return health.at(client); }
    VehicleHitTimes& last_hit_times() override { return last; }

    std::map<std::uint32_t, std::int32_t> health;
    std::vector<VehicleDamageCod1> damages;
    VehicleHitTimes last;
};

// The threshold itself counts as moving: 20 is forward and -20 reversing, while 19.9 either way is
// idle. Changing the comparison to a strict one breaks the first two cases.
TEST(VehicleSteps, SpeedOfTwentyEitherWayCountsAsMoving) {
    const std::pair<float, SeatMotion> cases[] = {
        {20.0f, SeatMotion::Forward}, {-20.0f, SeatMotion::Reversing}, {19.9f, SeatMotion::Idle},
        {-19.9f, SeatMotion::Idle},   {0.0f, SeatMotion::Idle},        {300.0f, SeatMotion::Forward},
    };
    for (const auto& [speed, motion] : cases) EXPECT_EQ(vehicle_motion_for_speed(speed), motion) << speed;
}

// An end marker at the front means no shot at all. The entry behind it is thrown away with the
// queue and not kept for the next frame, and with no bullet there is no drain either.
TEST(VehicleSteps, FireQueueEndingFirstFiresNothingAndIsEmptied) {
    RecordingStepsHost host;
    host.fire_queue = {{40, 1, VEHICLE_FIRE_END}, {40, 1, 0}};
    run_vehicle_fire_queue(host, 1000);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(host.fire_queue.empty());
}

// Selector 0 gives a bullet, 1 a projectile and 2 has no outcome listed. The end marker then cuts
// off a second selector 0, which must not fire.
TEST(VehicleSteps, FireQueueFiresBulletsUntilItsEnd) {
    RecordingStepsHost host;
    VehicleFireOutcome bullet;
    bullet.kind = VehicleFireOutcome::Kind::Bullet;
    bullet.bullet.weapon = 7;
    VehicleFireOutcome rocket;
    rocket.kind = VehicleFireOutcome::Kind::Projectile;
    host.outcomes = {{0, bullet}, {1, rocket}};
    host.bullet_result.hit = true;
    host.fire_queue = {{40, 1, 0}, {40, 1, 1}, {41, 1, 2}, {40, 1, VEHICLE_FIRE_END}, {40, 1, 0}};
    run_vehicle_fire_queue(host, 1000);
    // The bullet is traced, booked and then drained before the next entry is prepared; the order
    // matters because the host keeps state for the last shot. The projectile and the default
    // outcome stop after their fire call, with no bullet, notify or drain.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"fire 0", "bullet 7", "notify hit", "drain 1000", "fire 1",
                                                    "fire 2"}));
}

TEST(VehicleSteps, BulletReachingARestingMissileLightsItsFuse) {
    RecordingStepsHost host;
    VehicleFireOutcome bullet;
    bullet.kind = VehicleFireOutcome::Kind::Bullet;
    host.outcomes = {{0, bullet}};
    // 74 is left out on purpose: its record is as ready as 70's, so being reached by the bullet is
    // the one thing that separates them.
    host.bullet_result.entities_hit = {70, 71, 72, 73};
    // A grenade whose held fuse damage sets off; then one not shootable,
    // one holding no fuse, one that went off, and one the bullet missed.
    auto missile = [](std::uint32_t number, std::array<std::uint8_t, 3> bytes, std::uint32_t exploded) {
        game::damage::MissileRecord m;
        m.entity = game::entity::EntityHandle{number, 0};
        m.held_fuse_bytes = bytes;
        m.exploded = exploded;
        m.held_fuse_time = 9000;
        m.explode_time = 2500;
        return m;
    };
    // 71 and 72 each differ from 70 in a single byte and 73 in `exploded` alone, so each record
    // tests one condition by itself.
    host.missile_records = {missile(70, {1, 1, 1}, 0), missile(71, {1, 0, 1}, 0), missile(72, {1, 1, 2}, 0),
                            missile(73, {1, 1, 1}, 1), missile(74, {1, 1, 1}, 0)};
    host.fire_queue = {{40, 1, 0}};
    run_vehicle_fire_queue(host, 2000);
    const std::vector<game::damage::MissileRecord>& m = host.missile_records;
    EXPECT_EQ(m[0].held_fuse_bytes[1], 0);
    // The new time is the queue's time plus 100: 2000 + 100 = 2100, which replaces the 2500 the
    // record started with. The held time and the middle byte are cleared, so the same fuse is not
    // lit again.
    EXPECT_EQ(m[0].explode_time, 2100);
    EXPECT_EQ(m[0].held_fuse_time, 0);
    // The four others must keep both times, including the one that already went off.
    for (std::size_t i = 1; i < m.size(); ++i) {
        EXPECT_EQ(m[i].explode_time, 2500) << i;
        EXPECT_EQ(m[i].held_fuse_time, 9000) << i;
    }
}

TEST(VehicleSteps, SeatOffsetsByVehicleAndSeat) {
    RecordingStepsHost host;
    // A tag turned a quarter round the vertical: (0, -24, 0) becomes (24, 0, 0).
    const float h = std::sqrt(0.5f);
    // The rotation has z and w equal to the root of one half, which is 90 degrees about the
    // vertical and turns (x, y) into (-y, x). The tank gunner's (10, 5, -39) thus becomes (-5, 10,
    // -39), giving (95, 210, 261) from the tag at (100, 200, 300).
    host.seat_tag = VehicleSeatTag{{100.0f, 200.0f, 300.0f}, {0.0f, 0.0f, h, h}};
    struct Case {
        std::uint8_t type;
        std::int32_t seat;
        math::Vec3 want;
    };
    const Case cases[] = {
        {1, 3, {100.0f, 200.0f, 300.0f}},        // a jeep: no offset
        {1, 1, {100.0f, 200.0f, 300.0f}},
        {5, 2, {124.0f, 200.0f, 300.0f}},        // flak88 gunner
        {5, 3, {124.0f, 200.0f, 300.0f}},        // flak88 passenger: the same
        {2, 1, {100.0f, 200.0f, 280.0f}},        // tank driver
        {2, 2, {95.0f, 210.0f, 261.0f}},         // tank gunner (10, 5, -39) turned
        {2, 3, {100.0f, 200.0f, 300.0f}},
    };
    for (const Case& c : cases) {
        // The offset depends on both type and seat, so the type is switched for each case while
        // the tag stays the same.
        host.type = c.type;
        const std::optional<VehicleSeatOrigin> o = vehicle_seat_origin(host, 40, c.seat);
        ASSERT_TRUE(o) << int(c.type) << " " << c.seat;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(o->origin[i], c.want[i], 1e-3f) << int(c.type) << " " << c.seat;
        EXPECT_EQ(o->value, 0.5f);
    }
    // The first case is seat 3, hence the passenger tag at the front of the log.
    EXPECT_EQ(host.calls.front(), "tag_passenger");
    // Seats are numbered from 1 to 6; a number on either side has no tag and gives no origin.
    EXPECT_FALSE(vehicle_seat_origin(host, 40, 7));
    EXPECT_FALSE(vehicle_seat_origin(host, 40, 0));
    // A valid seat still gives nothing when the vehicle's model lacks the tag.
    host.seat_tag.reset();
    EXPECT_FALSE(vehicle_seat_origin(host, 40, 1));
}

// A tank gunner sits at its posed seat: the tag's position plus the seat's
// view values turned by the tag, the tag's orientation as both copies of
// its vehicle view angles.
TEST(VehicleSteps, ARiderIsPlacedAtItsPosedSeat) {
    RecordingStepsHost host;
    const float h = std::sqrt(0.5f);
    host.seat_tag = VehicleSeatTag{{100.0f, 200.0f, 300.0f}, {0.0f, 0.0f, h, h}};
    host.type = VEHICLE_TYPE_TANK;
    PlayerCod1 player = new_player_cod1({1.0f, 2.0f, 3.0f}, 0.0f, {});
    // A player without a vehicle link is turned away before the host is asked for a tag, as the
    // empty log shows.
    EXPECT_FALSE(place_vehicle_rider(host, player));
    EXPECT_TRUE(host.calls.empty());

    // The link names vehicle 40 and seat 2, the gunner's, which leads to the secondary player tag
    // checked below.
    player.vehicle_link = VehicleLinkCod1{40, 2, VEHICLE_TYPE_TANK, SeatMotion::Idle, 0, 0, 2};
    // The second copy of the base angles lives in this optional, so it must exist for the
    // comparison further down.
    player.move.seat.emplace();
    const std::optional<math::Vec3> seat = place_vehicle_rider(host, player);
    ASSERT_TRUE(seat);
    EXPECT_EQ(host.calls, std::vector<std::string>{"tag_secondary_player"});
    const math::Vec3 want{95.0f, 210.0f, 261.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR((*seat)[i], want[i], 1e-3f);
        // Compared exactly, unlike the line above: the stored origin must be the returned value
        // itself and not a second calculation.
        EXPECT_EQ(player.move.ps.origin[i], (*seat)[i]);
    }
    EXPECT_TRUE(player.move.ps.vehicle_link);
    // The tag's quarter turn about the vertical comes out as a yaw of 90 degrees.
    EXPECT_NEAR(player.move.ps.vehicle_base_angles[1], 90.0f, 1e-3f);
    EXPECT_EQ(player.move.seat->base_angles, player.move.ps.vehicle_base_angles);
    EXPECT_EQ(player.vehicle_link->seat_value, 0.5f) << "the vehicle's value comes with the seat";

    // A seat whose tag the vehicle lacks leaves the rider where it was.
    PlayerCod1 other = player;
    other.move.ps.origin = {1.0f, 2.0f, 3.0f};
    host.seat_tag.reset();
    EXPECT_FALSE(place_vehicle_rider(host, other));
    EXPECT_EQ(other.move.ps.origin, (math::Vec3{1.0f, 2.0f, 3.0f}));
}

// Two players in a table of four slots, both at x = 50. The queued hits below have a vehicle at
// the origin moving along +x at 400, so it heads straight for them. Player 0 has 100 health and
// player 1 has none.
class VehicleThinksTest : public ::testing::Test {
  protected:
    VehicleThinksTest() {
        for (std::size_t i : {0u, 1u}) {
            place_slot(server, i);
            server.slots[i]->player = new_player_cod1({0.0f, 0.0f, 0.0f}, 0.0f, {});
            server.slots[i]->player->move.ps.origin = {50.0f, 0.0f, 0.0f};
        }
        contact.health = {{0, 100}, {1, 0}};
    }
    PlayerCod1& player(std::size_t i) { return *server.slots[i]->player; }

    SlotTableCod1 server{4};
    RecordingStepsHost host;
    NoContactHost contact;
};

// Without vehicles the step returns before taking the hits, so the queued one is still there and
// no callbacks run.
TEST_F(VehicleThinksTest, NoVehiclesNoStep) {
    host.vehicles = false;
    host.hits = {PendingVehicleHit{40, 1, 0, {}, {400.0f, 0.0f, 0.0f}}};
    run_vehicle_thinks(host, contact, server.slots, 1000);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(host.hits.size(), 1u);
}

TEST_F(VehicleThinksTest, QueuedHitOnAPlayerWithoutHealthIsDroppedWithoutAPush) {
    // Client 1 has no health, client 9 lies beyond the four slots and client 0 is healthy. The
    // good hit comes last, so dropping the first two must not end the loop.
    host.hits = {PendingVehicleHit{40, 1, 1, {}, {400.0f, 0.0f, 0.0f}},
                 PendingVehicleHit{40, 1, 9, {}, {400.0f, 0.0f, 0.0f}},
                 PendingVehicleHit{40, 1, 0, {}, {400.0f, 0.0f, 0.0f}}};
    run_vehicle_thinks(host, contact, server.slots, 1000);
    // Damage callbacks are delivered both before and after the thinks, and seat changes come last,
    // once the thinks and their callbacks are through.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"callbacks", "thinks", "callbacks", "seats"}));
    EXPECT_TRUE(host.hits.empty());
    EXPECT_EQ(player(1).move.ps.velocity, (math::Vec3{0.0f, 0.0f, 0.0f}));
    // The healthy player is pushed and hurt by the tank.
    EXPECT_FLOAT_EQ(player(0).move.ps.velocity[2], 300.0f);
    ASSERT_EQ(contact.damages.size(), 1u);
    EXPECT_EQ(contact.damages[0].client, 0u);
    EXPECT_EQ(contact.damages[0].damage, 150);
    EXPECT_EQ(contact.damages[0].means_of_death, "MOD_CRUSH_TANK");
}

TEST_F(VehicleThinksTest, SeatedAndDyingPlayersAreNotHit) {
    // A default link is enough: having one at all marks the player as seated.
    player(0).vehicle_link = VehicleLinkCod1{};
    player(1).think.anim.death_started = true;
    // Health is raised from the fixture's 0 so that the started death is what spares player 1, not
    // the health check tested above.
    contact.health[1] = 100;
    host.hits = {PendingVehicleHit{40, 1, 0, {}, {400.0f, 0.0f, 0.0f}},
                 PendingVehicleHit{40, 1, 1, {}, {400.0f, 0.0f, 0.0f}}};
    run_vehicle_thinks(host, contact, server.slots, 1000);
    EXPECT_TRUE(contact.damages.empty());
}

TEST_F(VehicleThinksTest, OccupantsTakeTheMotionDriverSteeringAndSetFlag) {
    player(0).vehicle_link = VehicleLinkCod1{40, 1, 1, SeatMotion::None, 0, 0, 1};
    player(1).vehicle_link = VehicleLinkCod1{40, 3, 1, SeatMotion::None, 0, 0, 3};
    // The speed of -25 is past the -20 threshold, so both occupants must read as reversing.
    host.records = {{40, OccupiedVehicleView{-25.0f, 7, {12.5f, -30.0f}, 3}}};
    host.think_set_client = 1;
    run_vehicle_thinks(host, contact, server.slots, 1000);
    EXPECT_EQ(player(0).vehicle_link->motion, SeatMotion::Reversing);
    EXPECT_EQ(player(0).vehicle_motion, SeatMotion::Reversing);
    // The record's 7 goes to the occupant of seat 1, while the one in seat 3 gets 0. The set flag
    // follows the think set and not the seat: it is on for client 1 alone.
    EXPECT_EQ(player(0).vehicle_link->driver, 7);
    EXPECT_EQ(player(0).vehicle_link->set, 0);
    EXPECT_EQ(player(1).vehicle_link->driver, 0);
    EXPECT_EQ(player(1).vehicle_link->set, 1);
    // Every occupant, driver or not, copies the steering values.
    for (std::size_t i : {0u, 1u}) {
        EXPECT_EQ(player(i).vehicle_link->steering, (std::array<float, 2>{12.5f, -30.0f})) << i;
        EXPECT_EQ(player(i).vehicle_link->steering_word, 3) << i;
    }
}

}  // namespace
}  // namespace brov::game::cod1
