/*
 * Exercises the contact rules without a level, using a host that records what it is asked and
 * told. The first tests call the push arithmetic and the contact decision directly with
 * hand-picked speeds and offsets. One test then goes through a real collision trace, and the rest
 * follow damage from a result to the recorded calls. Expected numbers are worked out from the
 * rules, so a changed threshold or factor shows up here.
 */
#include "game/cod1/vehicle_contact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::game::cod1 {
namespace {


// Shared by the host's vehicle, the traced box and the expectations, so a hit on the box resolves
// to the host's vehicle.
constexpr std::int32_t VEHICLE = 40;

// One vehicle at a time, its info, and the health a damage leaves.
class RecordingVehicleHost final : public VehicleContactHost {
  public:
    // Records the number before deciding, so failed lookups show up in `looked_up` too.
    std::optional<ContactVehicleCod1> vehicle_for_entity(std::uint32_t entity_num) override {
        looked_up.push_back(entity_num);
        if (!vehicle || static_cast<std::int32_t>(entity_num) != vehicle->number) return std::nullopt;
        return vehicle;
    }
    // Ignores the generation; the number alone decides whether the vehicle is known.
    std::optional<VehicleDamageInfoCod1> vehicle_info(std::int32_t number, std::uint32_t) override {
        if (!vehicle || number != vehicle->number) return std::nullopt;
        return info;
    }
    void damage_player(const VehicleDamageCod1& damage) override {
        damages.push_back(damage);
        // Health changes inside the call because the suicide rule compares it right before and
        // after a crush. With the switch off, the damage is recorded but has no effect.
        if (damage_lowers_health) health -= damage.damage;
    }
    void queue_hit_event(std::int32_t event, const math::Vec3& value) override {
        hit_events.emplace_back(event, value);
    }
    std::int32_t client_health(std::uint32_t) override { return health; }
    VehicleHitTimes& last_hit_times() override { return last_hits; }

    std::optional<ContactVehicleCod1> vehicle = ContactVehicleCod1{VEHICLE, 3, {0.0f, 0.0f, 64.0f}, {}};
    VehicleDamageInfoCod1 info;
    std::int32_t health = 100;
    bool damage_lowers_health = true;
    std::vector<std::uint32_t> looked_up;
    std::vector<VehicleDamageCod1> damages;
    std::vector<std::pair<std::int32_t, math::Vec3>> hit_events;
    VehicleHitTimes last_hits;
};

// pm_time is left at its default, so a test can tell from it whether the contact started the
// knock-back timer.
PlayerMoveState player_at(const math::Vec3& origin, const math::Vec3& velocity,
                          Stance stance = Stance::Stand) {
    PlayerMoveState ps;
    ps.origin = origin;
    ps.velocity = velocity;
    ps.stance = stance;
    ps.variant = 2;
    return ps;
}

// Leaves out z, so that the upward throw cannot satisfy a check on the sideways push.
float horizontal(const math::Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

TEST(VehicleContact, NormalizeKeepsAZeroVectorAndGivesTheLength) {
    // A 3-4-5 triangle: the length is 5 and the unit vector (0.6, 0, 0.8).
    const NormalizedVec3 n = normalize_vec3_with_length({3.0f, 0.0f, 4.0f});
    EXPECT_FLOAT_EQ(n.length, 5.0f);
    EXPECT_FLOAT_EQ(n.unit[0], 0.6f);
    EXPECT_FLOAT_EQ(n.unit[2], 0.8f);
    const NormalizedVec3 zero = normalize_vec3_with_length({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(zero.length, 0.0f);
    EXPECT_EQ(zero.unit, (math::Vec3{0.0f, 0.0f, 0.0f}));
}

TEST(VehicleContact, ImpactDamageAndThrowFollowTheVehicleSpeed) {
    struct Case {
        float speed;
        std::int32_t damage;
        float up;
    };
    // 400 and more: the full 150 and a throw at 300; 200: half.
    const Case cases[] = {{400.0f, 150, 300.0f}, {600.0f, 150, 300.0f}, {200.0f, 75, 100.0f * 0.65f * 0.65f + 200.0f}};
    // At 200 the damage is 150 * 0.5 = 75. The push is not below the minimum, so it only grows by
    // 1.3 to 260, and 260 / 400 = 0.65 gives an upward speed of 242.25. At 600 both fractions are
    // capped at 1, hence the same result as at 400.
    for (const Case& c : cases) {
        const std::optional<VehiclePushRecord> push =
            vehicle_impact_response({0.0f, 0.0f, 0.0f}, {c.speed, 0.0f, 0.0f}, {50.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
        ASSERT_TRUE(push) << c.speed;
        EXPECT_EQ(push->damage, c.damage) << c.speed;
        EXPECT_FLOAT_EQ(push->velocity[2], c.up) << c.speed;
        EXPECT_GT(push->velocity[0], 0.0f);
        EXPECT_EQ(push->velocity[1], 0.0f);
    }
}

TEST(VehicleContact, ImpactOfAVehicleMovingAwayHurtsNothingAndABarelyMovingOneHitsNothing) {
    const std::optional<VehiclePushRecord> away =
        vehicle_impact_response({0.0f, 0.0f, 0.0f}, {-400.0f, 0.0f, 0.0f}, {50.0f, 0.0f, 0.0f}, {});
    // The vehicle moves along -x while the player is on its +x side, so the dot product is
    // negative. The push itself is still returned, only without damage.
    ASSERT_TRUE(away);
    EXPECT_EQ(away->damage, 0);
    // A slow push is raised to 200 before the 1.3: 260 along the push.
    const std::optional<VehiclePushRecord> slow =
        vehicle_impact_response({0.0f, 0.0f, 0.0f}, {0.0f, 50.0f, 0.0f}, {0.0f, 50.0f, 0.0f}, {});
    ASSERT_TRUE(slow);
    EXPECT_FLOAT_EQ(slow->velocity[1], 260.0f);
    // The value uses the speed before the raise to 200: 50 / 400 = 0.125, so z is 1312.5.
    EXPECT_FLOAT_EQ(slow->value[2], (1.0f - 0.125f) * 1500.0f);
    // 0.005 lies under the limit of about 0.01, where no push is made at all.
    EXPECT_FALSE(vehicle_impact_response({}, {0.005f, 0.0f, 0.0f}, {50.0f, 0.0f, 0.0f}, {}));
}

TEST(VehicleContact, StandingPlayerInASlowVehicleIsPushedOutAtTwoHundred) {
    // The offset (30, 40) has length 50, so the way out is (0.6, 0.8) and 200 along it gives (120,
    // 160). The vehicle's speed of 0.5 is too low for the impact branch.
    PlayerMoveState ps = player_at({30.0f, 40.0f, 64.0f}, {});
    const VehicleContactResult r = vehicle_contact_response(ps, ContactVehicleCod1{VEHICLE, 3, {0.0f, 0.0f, 64.0f}, {0.5f, 0.0f, 0.0f}});
    // The velocity changed, yet the kind stays Contact: only an impact counts as a Push and deals
    // hit damage.
    EXPECT_EQ(r.kind, VehicleContactKind::Contact);
    EXPECT_FLOAT_EQ(ps.velocity[0], 120.0f);
    EXPECT_FLOAT_EQ(ps.velocity[1], 160.0f);
    EXPECT_EQ(ps.velocity[2], 0.0f);
    EXPECT_EQ(ps.pm_time, 200);
    EXPECT_TRUE(r.knockback);
    EXPECT_TRUE(r.ignore_vehicle);
    EXPECT_FALSE(r.crushed);
    EXPECT_EQ(r.point, ps.origin);
}

TEST(VehicleContact, MovingVehiclePushesAStillPlayerAtLeastAtTwoHundred) {
    PlayerMoveState ps = player_at({50.0f, 0.0f, 64.0f}, {});
    const VehicleContactResult r =
        vehicle_contact_response(ps, ContactVehicleCod1{VEHICLE, 3, {0.0f, 0.0f, 64.0f}, {400.0f, 0.0f, 0.0f}});
    EXPECT_EQ(r.kind, VehicleContactKind::Push);
    EXPECT_EQ(r.push.damage, 150);
    // 400 * 1.3 = 520 is past the cap, so the throw is the full 300.
    EXPECT_FLOAT_EQ(ps.velocity[2], 300.0f);
    EXPECT_GE(horizontal(ps.velocity), 200.0f);
    EXPECT_EQ(ps.pm_time, 200);
}

TEST(VehicleContact, ProneStillPlayerIsCrushed) {
    PlayerMoveState ps = player_at({10.0f, 0.0f, 64.0f}, {}, Stance::Prone);
    const VehicleContactResult r = vehicle_contact_response(ps, ContactVehicleCod1{VEHICLE, 3, {0.0f, 0.0f, 64.0f}, {}});
    EXPECT_EQ(r.kind, VehicleContactKind::Contact);
    EXPECT_TRUE(r.crushed);
    EXPECT_TRUE(r.ignore_vehicle);
    // The prone case returns before the timer is set, so no knock-back starts.
    EXPECT_EQ(ps.pm_time, 0);
}

TEST(VehicleContact, WalkingAwayWithinAbout37DegreesIgnoresTheVehicle) {
    struct Case {
        float degrees;
        bool ignored;
    };
    // The limit is a cosine of 0.8. cos 36 is about 0.809 and passes, cos 37.5 about 0.793 and
    // does not, so the two cases sit closely on either side.
    const Case cases[] = {{0.0f, true}, {36.0f, true}, {37.5f, false}, {90.0f, false}, {180.0f, false}};
    for (const Case& c : cases) {
        const float a = c.degrees * 3.14159265f / 180.0f;
        // Player and vehicle share the same height, which makes the way out exactly +x and the
        // angle the only variable. A speed of 100 keeps the player out of the standing-still
        // branch.
        PlayerMoveState ps = player_at({40.0f, 0.0f, 64.0f}, {100.0f * std::cos(a), 100.0f * std::sin(a), 0.0f});
        const VehicleContactResult r =
            vehicle_contact_response(ps, ContactVehicleCod1{VEHICLE, 3, {0.0f, 0.0f, 64.0f}, {}});
        EXPECT_EQ(r.ignore_vehicle, c.ignored) << c.degrees;
        EXPECT_FALSE(r.crushed);
        EXPECT_EQ(r.kind, VehicleContactKind::Contact);
    }
}

// No brushes are added to the room; the obstacle under test comes from the entity boxes of the
// trace.
world::CollisionWorld open_room() { return world::build_collision_world(tools::scene_room_with_brushes({}).record, {}); }

TEST(VehicleContact, CheckFindsTheVehicleWhoseBoxThePlayerOverlaps) {
    const world::CollisionWorld room = open_room();
    // The box covers -40 to 40 in x and y and 40 to 120 in z. A player at (20, 0, 64) starts
    // inside it, while at x = 200 even his near side is at 185 or beyond.
    const std::vector<world::EntityBox> boxes = {
        world::EntityBox{VEHICLE, 1023, {-40.0f, -40.0f, 40.0f}, {40.0f, 40.0f, 120.0f}, 1}};
    world::TraceContext trace;
    trace.world = &room;
    trace.boxes = boxes;
    trace.pass_entity = 0;
    RecordingVehicleHost host;
    PlayerMoveState ps = player_at({20.0f, 0.0f, 64.0f}, {});
    const VehicleContactResult r = check_vehicle_contact(ps, ContactPlayerCod1{}, trace, host);
    EXPECT_EQ(r.kind, VehicleContactKind::Contact);
    EXPECT_EQ(r.vehicle, VEHICLE);
    // One lookup with the number of the box shows that the hit of the trace is what reaches the
    // host.
    EXPECT_EQ(host.looked_up, std::vector<std::uint32_t>{VEHICLE});
    // Seated, in intermission or clear of every box: no contact.
    EXPECT_EQ(check_vehicle_contact(ps, ContactPlayerCod1{true, false, false}, trace, host).kind,
              VehicleContactKind::None);
    EXPECT_EQ(check_vehicle_contact(ps, ContactPlayerCod1{false, true, false}, trace, host).kind,
              VehicleContactKind::None);
    PlayerMoveState clear = player_at({200.0f, 0.0f, 64.0f}, {});
    EXPECT_EQ(check_vehicle_contact(clear, ContactPlayerCod1{}, trace, host).kind, VehicleContactKind::None);
    // A box that is no vehicle.
    host.vehicle.reset();
    // The trace still reports the box, but the host knows no vehicle for it, so the overlap is
    // dropped.
    EXPECT_EQ(check_vehicle_contact(ps, ContactPlayerCod1{}, trace, host).kind, VehicleContactKind::None);
}

TEST(VehicleContact, CrushMeansOfDeathByVehicleType) {
    // Only the jeep's type is told apart; type 5 shares the tank's means of death.
    for (const auto& [type, mod] : {std::pair{1, "MOD_CRUSH_JEEP"}, std::pair{2, "MOD_CRUSH_TANK"},
                                    std::pair{5, "MOD_CRUSH_TANK"}}) {
        RecordingVehicleHost host;
        host.info.type = static_cast<std::uint8_t>(type);
        vehicle_crush_damage(host, 2, VEHICLE, 3, 10, {1.0f, 2.0f, 3.0f});
        ASSERT_EQ(host.damages.size(), 1u);
        EXPECT_EQ(host.damages[0].means_of_death, mod);
        // The info's weapon is empty here, and the scripts get the word "none" instead of an empty
        // name.
        EXPECT_EQ(host.damages[0].weapon, "none");
    }
}

TEST(VehicleContact, CrushWithADriverIsHisEventElseTheVehicleHurts) {
    RecordingVehicleHost host;
    host.info.driver = 5;
    host.info.weapon = "sherman_turret_mp";
    vehicle_crush_damage(host, 2, VEHICLE, 3, 30, {});
    host.info.driver.reset();
    vehicle_crush_damage(host, 2, VEHICLE, 3, 30, {});
    ASSERT_EQ(host.damages.size(), 2u);
    EXPECT_TRUE(host.damages[0].from_event);
    EXPECT_EQ(host.damages[0].attacker, 5);
    // The vehicle remains the inflictor even when the driver gets the blame as attacker.
    EXPECT_EQ(host.damages[0].inflictor, VEHICLE);
    EXPECT_EQ(host.damages[0].weapon, "sherman_turret_mp");
    EXPECT_FALSE(host.damages[1].from_event);
    EXPECT_EQ(host.damages[1].attacker, VEHICLE);
    // A vehicle the map no longer holds hurts nobody.
    host.vehicle.reset();
    vehicle_crush_damage(host, 2, VEHICLE, 3, 30, {});
    EXPECT_EQ(host.damages.size(), 2u);
}

TEST(VehicleContact, TwoHitsWithinFiveHundredMillisecondsDamageOnce) {
    RecordingVehicleHost host;
    host.info.hit_person_event = 77;
    const VehiclePushRecord push{{}, 40, {1.0f, 2.0f, 3.0f}};
    vehicle_hit_player(host, 1, VEHICLE, 3, push, false, {}, 1000);
    vehicle_hit_player(host, 1, VEHICLE, 3, push, false, {}, 1500);
    // The second hit comes exactly 500 after the first and is refused. The refusal must not store
    // its time, or the hit at 1501 would be refused as well.
    EXPECT_EQ(host.damages.size(), 1u);
    vehicle_hit_player(host, 1, VEHICLE, 3, push, false, {}, 1501);
    EXPECT_EQ(host.damages.size(), 2u);
    EXPECT_EQ(host.last_hits.at(1), 1501);
    ASSERT_EQ(host.hit_events.size(), 2u);
    EXPECT_EQ(host.hit_events[0].first, 77);
    EXPECT_EQ(host.hit_events[0].second, push.value);
    // No hit before the game time passes 500; a crushed hit raises no event.
    vehicle_hit_player(host, 2, VEHICLE, 3, push, true, {}, 500);
    // Client 2 has no entry yet, so his time is measured from 0: 500 is refused and 501 accepted.
    // Client 1's entry plays no part in it.
    EXPECT_EQ(host.damages.size(), 2u);
    vehicle_hit_player(host, 2, VEHICLE, 3, push, true, {}, 501);
    EXPECT_EQ(host.damages.size(), 3u);
    // The crushed hit dealt its damage, but the count of events stays at two.
    EXPECT_EQ(host.hit_events.size(), 2u);
}

TEST(VehicleContact, ProneUnderAParkedVehicleIsCrushedEveryThinkPast550) {
    RecordingVehicleHost host;
    VehicleContactResult crushed;
    crushed.kind = VehicleContactKind::Contact;
    crushed.vehicle = VEHICLE;
    crushed.generation = 3;
    crushed.crushed = true;
    crushed.point = {5.0f, 6.0f, 7.0f};
    apply_vehicle_contact_damage(host, 4, crushed, 550, "colt_mp");
    // 550 is the limit itself and does not count as past it.
    EXPECT_TRUE(host.damages.empty());
    // Crushes bypass the hit interval: three calls within 100 ms deal damage three times, where
    // pushes would count once.
    for (std::int32_t t : {551, 600, 650}) apply_vehicle_contact_damage(host, 4, crushed, t, "colt_mp");
    ASSERT_EQ(host.damages.size(), 3u);
    for (const VehicleDamageCod1& d : host.damages) {
        EXPECT_EQ(d.damage, 10);
        EXPECT_EQ(d.means_of_death, "MOD_CRUSH_JEEP");
        EXPECT_EQ(d.point, crushed.point);
    }
    // A crush that leaves the health as it was adds the suicide.
    host.damages.clear();
    host.damage_lowers_health = false;
    apply_vehicle_contact_damage(host, 4, crushed, 700, "colt_mp");
    // The order matters: the crush is recorded first, and the suicide follows only because the
    // health read the same afterwards.
    ASSERT_EQ(host.damages.size(), 2u);
    const VehicleDamageCod1& s = host.damages[1];
    EXPECT_EQ(s.means_of_death, "MOD_SUICIDE");
    EXPECT_EQ(s.attacker, 4);
    // The suicide names the client as his own attacker and leaves the vehicle out altogether.
    EXPECT_EQ(s.inflictor, std::nullopt);
    EXPECT_EQ(s.weapon, "colt_mp");
    EXPECT_EQ(s.damage, 10);
    EXPECT_EQ(s.hit_location, "none");
}

TEST(VehicleContact, PushDamageHitsAtTheGameTimeFiftyEarlier) {
    RecordingVehicleHost host;
    VehicleContactResult pushed;
    pushed.kind = VehicleContactKind::Push;
    pushed.vehicle = VEHICLE;
    pushed.push.damage = 150;
    apply_vehicle_contact_damage(host, 4, pushed, 2000, "none");
    ASSERT_EQ(host.damages.size(), 1u);
    EXPECT_EQ(host.damages[0].damage, 150);
    // The stored time is the shifted one, 2000 - 50, so the next interval also counts from 1950.
    EXPECT_EQ(host.last_hits.at(4), 1950);
}

}  // namespace
}  // namespace brov::game::cod1
