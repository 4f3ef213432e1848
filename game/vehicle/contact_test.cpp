/*
 * Checks the collision response on hand-made scans and the probes on small trace worlds. Responder
 * feeds one contact at a time into vehicle_collision_response and returns the newest report, while
 * its physics state, results and pushed list carry over between calls. The probe tests build a
 * room, optionally with a wall, a ramp or a player, and read the ProbeScan. The last test also
 * runs the whole pass, to follow how the stored contact is kept and dropped.
 */
#include "game/vehicle/contact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/internal_error.h"
#include "game/vehicle/physics_testing.h"
#include "game/vehicle/vehicle_trace.h"

namespace brov::game::vehicle {
namespace {

using math::Vec3;
using testing::FLOOR_Z;

// Late enough that times set thousands of milliseconds before it remain positive.
constexpr std::int32_t NOW = 20000;

// Stands in for the probes: the front centre probe, index 1, stopped halfway by a surface facing
// back at the vehicle. The response can then be tested without a world to trace in.
ProbeScan wall_hit(const Vec3& normal = {-1, 0, 0}, std::uint32_t entity = world::ENTITY_NUM_WORLD) {
    ProbeScan scan;
    scan.contact_probe = 1;
    VehicleTraceResult tr;
    tr.fraction = 0.5f;
    tr.endpos = {94, 0, FLOOR_Z + 10};
    tr.normal = normal;
    tr.entity = entity;
    scan.contact_trace = tr;
    scan.contact_share = 0.5f;
    return scan;
}

struct Responder {
    VehicleInfo def = testing::jeep_def();
    PhysicsState ps = testing::parked({0, 0, FLOOR_Z});
    std::vector<VehicleBody> bodies;
    std::vector<PushedVehicle> pushed;
    StepResult result;

    // The velocity goes into the saved block as well, because the response restores that block
    // before it bounces. Setting only the published one would lose the speed.
    CollisionReport respond(const ProbeScan& scan, const Vec3& v, std::int32_t now = NOW, int pass = 1) {
        WorldView view = testing::view_of(nullptr);
        view.bodies = bodies;
        ps.published.velocity = v;
        ps.saved.velocity = v;
        vehicle_collision_response(result, ps, def, view, testing::driving(now), scan, pass, v, def.max_speed, pushed);
        return result.collisions.back();
    }
};

TEST(CollisionResponse, UndoesTheMoveLocksInputAndStoresTheContact) {
    Responder r;
    // Only the published origin moves; the saved one stays at x 0, which is where the rollback
    // must return the hull.
    r.ps.published.origin = {30, 0, FLOOR_Z};  // the pass's move
    const CollisionReport report = r.respond(wall_hit(), {400, 0, 0});
    EXPECT_EQ(r.ps.published.origin, (Vec3{0, 0, FLOOR_Z}));
    EXPECT_EQ(r.ps.input_lockout_until, NOW + 150);
    EXPECT_EQ(r.ps.contact_entity, world::ENTITY_NUM_WORLD);
    EXPECT_EQ(r.ps.last_contact_time, NOW);
    EXPECT_EQ(r.ps.last_contact_normal, (Vec3{-1, 0, 0}));
    // Head-on: impact above 0.5 sets the damages flag; the capped severity
    // makes the amount 0.
    EXPECT_EQ(report.damages, 1u);
    EXPECT_EQ(report.damage, 0);
    EXPECT_EQ(report.contact_entity, world::ENTITY_NUM_WORLD);
    // Bounced off the wall and jolted.
    EXPECT_LT(r.ps.published.velocity[0], 0.0f);
    EXPECT_GT(r.ps.jolt.strength, 0.0f);
    EXPECT_EQ(r.ps.jolt.speed_limit, 0.0f);
    // The wall's normal is level, so nothing is taken off the limit: 400 - 300 * 0.
    EXPECT_FLOAT_EQ(r.ps.jolt.accel_limit, 400.0f);
}

TEST(CollisionResponse, AGlancingContactDoesNotDamage) {
    Responder r;
    // The speed is about 316 and the normal meets the direction at -0.32. Impact is then 0.32 *
    // 316 / 660, about 0.15, well below the 0.5 that sets the flag.
    const CollisionReport report = r.respond(wall_hit(), {100, 300, 0});
    EXPECT_EQ(report.damages, 0u);
    EXPECT_EQ(report.damage, 0);
}

TEST(CollisionResponse, ContinuousContactIsFatalOnceThenNotFor99999) {
    Responder r;
    // Exactly 7000 is not yet fatal, one millisecond more is. The third call runs with the start
    // moved into the future, so its difference is negative.
    r.ps.first_contact_time = NOW - 7000;
    EXPECT_EQ(r.respond(wall_hit(), {400, 0, 0}).fatal, 0);
    r.ps.first_contact_time = NOW - 7001;
    EXPECT_EQ(r.respond(wall_hit(), {400, 0, 0}).fatal, 1);
    EXPECT_EQ(r.ps.first_contact_time, NOW + 99999);
    EXPECT_EQ(r.respond(wall_hit(), {400, 0, 0}, NOW + 50).fatal, 0);
}

TEST(CollisionResponse, ScrapesAndImpactEffectsAtMostOncePerSecond) {
    Responder r;
    // Without an alias in this slot the response reports no impact effect, whatever the timing.
    r.def.sound_aliases[IMPACT_SND] = "vehicle_impact";
    // Puts the contact 100 ms into its first 200 ms, and both earlier effects further back than
    // the 1000 ms they have to wait.
    r.ps.first_contact_time = NOW - 100;
    r.ps.last_scrape_time = NOW - 2000;
    r.ps.last_impact_effect_time = NOW - 2000;
    const CollisionReport first = r.respond(wall_hit(), {880, 0, 0});
    EXPECT_EQ(first.scrape, 1u);
    EXPECT_EQ(first.impact_effect, 1u);
    // 24 back along the halved normal.
    EXPECT_EQ(first.scrape_position, (Vec3{94 + 24, 0, FLOOR_Z + 10}));
    EXPECT_FLOAT_EQ(first.impact_position[2], FLOOR_Z + 10 + (1.0f - 0.5f) * 2500.0f);
    // 100 ms later the contact is 200 ms old and no longer fresh, and the last scrape and effect
    // are only 100 ms back.
    const CollisionReport again = r.respond(wall_hit(), {880, 0, 0}, NOW + 100);
    EXPECT_EQ(again.scrape, 0u);
    EXPECT_EQ(again.impact_effect, 0u);
}

TEST(CollisionResponse, SecondPassBacksAwayAtAQuarterOfTopSpeed) {
    Responder r;
    // Pass 2 sets the velocity outright: a quarter of 880 is 220, pointing from the contact at x
    // 94 back to the hull at x 0.
    r.respond(wall_hit(), {400, 0, 0}, NOW, 2);
    const Vec3& v = r.ps.published.velocity;
    EXPECT_NEAR(vec3_length(v), 0.25f * r.def.max_speed, 0.01f);
    EXPECT_LT(v[0], 0.0f);
}

TEST(CollisionResponse, PushesAParkedVehicleOnceAndNeverAJoltingOne) {
    Responder r;
    // Vehicle 7 stands 200 ahead with a top speed of 440, no velocity and no jolt, which makes the
    // push direction exactly +x.
    r.bodies = {{7, {200, 0, FLOOR_Z}, 440, {}, 0}};
    r.respond(wall_hit({-1, 0, 0}, 7), {880, 0, 0});
    ASSERT_EQ(r.result.pushes.size(), 1u);
    const VehiclePush& push = r.result.pushes[0];
    EXPECT_EQ(push.push, 1u);
    EXPECT_EQ(push.other, 7u);
    EXPECT_EQ(push.direction, (Vec3{1, 0, 0}));
    // k = 1 × (440 / 880) × 100.
    EXPECT_FLOAT_EQ(push.other_velocity[0], 50.0f);
    // A severity of 0.5 doubles to 1 and is held to the upper bound of 0.5.
    EXPECT_FLOAT_EQ(push.strength, 0.5f);
    // Slower hitters give at least half.
    Responder slow;
    slow.bodies = r.bodies;
    slow.respond(wall_hit({-1, 0, 0}, 7), {100, 0, 0});
    // 100 / 880 is about 0.11 and is raised to 0.5, so the push is 0.5 * (440 / 880) * 100 = 25.
    EXPECT_FLOAT_EQ(slow.result.pushes.at(0).other_velocity[0], 25.0f);
    // A second contact in the same step does not push again.
    r.respond(wall_hit({-1, 0, 0}, 7), {880, 0, 0});
    // The pushed list inside the Responder still names vehicle 7, so the second response leaves
    // the results at one push.
    EXPECT_EQ(r.result.pushes.size(), 1u);
    Responder jolting;
    jolting.bodies = {{7, {200, 0, FLOOR_Z}, 440, {}, 1}};
    jolting.respond(wall_hit({-1, 0, 0}, 7), {880, 0, 0});
    EXPECT_TRUE(jolting.result.pushes.empty());
}

TEST(CollisionResponse, AParkedVehicleIsHeldToItsOwnTopSpeed) {
    Responder r;
    r.def.max_speed = 100.0f;
    r.bodies = {{7, {200, 0, FLOOR_Z}, 200, {80, 0, 0}, 0}};
    // The push is 1 * (200 / 100) * 100 = 200. Added to the 80 the other already has it makes 280,
    // which is cut to its top speed of 200.
    r.respond(wall_hit({-1, 0, 0}, 7), {100, 0, 0});
    ASSERT_EQ(r.result.pushes.size(), 1u);
    EXPECT_FLOAT_EQ(vec3_length(r.result.pushes[0].other_velocity), 200.0f);
}

TEST(ContactTrace, AHitKeepsItsTrace) {
    ProbeScan scan;
    // The scan is rejected while it has no trace, accepted once it has one, and rejected again for
    // index 6, one past the last probe.
    scan.contact_probe = 2;
    EXPECT_THROW(contact_trace_of(scan), brov::InternalError);
    scan.contact_trace = VehicleTraceResult{};
    EXPECT_NO_THROW(contact_trace_of(scan));
    scan.contact_probe = 6;
    EXPECT_THROW(contact_trace_of(scan), brov::InternalError);
}

TEST(ContactProbes, PlayersAreContactsAndNeverBlock) {
    const auto w = testing::room();
    const std::vector<FreePlayer> players{{3, {90, 0, FLOOR_Z}, {-15, -15, 0}, {15, 15, 70}}};
    WorldView view = testing::view_of(w.get());
    view.players = players;
    const VehicleInfo def = testing::jeep_def();
    PhysicsState ps = testing::parked({0, 0, FLOOR_Z});
    const DriveCommand cmd = testing::driving(NOW);
    EXPECT_FALSE(vehicle_clearance_clear(ps, view, cmd));
    StepResult result;
    const ProbeScan scan = vehicle_contact_probes(result, ps, def, view, cmd);
    EXPECT_FALSE(scan.contact_probe);
    // Guards the loop below, which would pass without checking anything if no person contact had
    // been recorded.
    ASSERT_FALSE(result.person_contacts.empty());
    for (const PersonContact& c : result.person_contacts) EXPECT_EQ(c.person, 3u);
    // Passing through the player costs a round but no share, so the probes still count as having
    // travelled their full length.
    EXPECT_EQ(scan.free_share, 1.0f);
    // Without the player the room is clear.
    EXPECT_TRUE(vehicle_clearance_clear(ps, testing::view_of(w.get()), cmd));
}

TEST(ContactProbes, AWalkableSlopeIsSlidAlongWhileNotFallingFast) {
    const auto w = testing::room({testing::ramp_brush(20, 0.8f)});
    const WorldView view = testing::view_of(w.get());
    const VehicleInfo def = testing::jeep_def();
    PhysicsState ps = testing::parked({0, 0, FLOOR_Z});
    StepResult result;
    // Falling at 10 is slower than the limit of 20, so the probes slide along the ramp. The second
    // scan changes only the velocity, to 30, and the same ramp then blocks.
    ps.published.velocity = {100, 0, -10};
    const ProbeScan rolling = vehicle_contact_probes(result, ps, def, view, testing::driving(NOW));
    EXPECT_FALSE(rolling.contact_probe);
    ps.published.velocity = {100, 0, -30};
    const ProbeScan falling = vehicle_contact_probes(result, ps, def, view, testing::driving(NOW));
    ASSERT_TRUE(falling.contact_probe);
    EXPECT_EQ(contact_trace_of(falling).entity, world::ENTITY_NUM_WORLD);
    EXPECT_LT(falling.contact_share, 1.0f);
}

TEST(ContactProbes, TheContactBeingLeftIsIgnored) {
    const auto w = testing::room({testing::wall_brush(120)});
    const WorldView view = testing::view_of(w.get());
    const VehicleInfo def = testing::jeep_def();
    PhysicsState ps = testing::parked({-30, 0, FLOOR_Z});
    StepResult result;
    const DriveCommand cmd = testing::driving(NOW);
    ps.published.origin = {60, 0, FLOOR_Z};
    // The wall blocks as long as no contact is stored, which shows that the later scan ignores it
    // because of the stored contact and not because it is out of reach.
    ASSERT_TRUE(vehicle_contact_probes(result, ps, def, view, cmd).contact_probe);
    // Stored as the contact and moving away from its origin: ignored.
    ps.contact_entity = world::ENTITY_NUM_WORLD;
    // The world's origin is the map origin. At x 60 a velocity of +50 leads away from it, so the
    // dot product is negative and the contact counts as being left, even though the wall lies
    // ahead.
    ps.published.velocity = {50, 0, 0};
    const ProbeScan left = vehicle_contact_probes(result, ps, def, view, cmd);
    EXPECT_FALSE(left.contact_probe);
    EXPECT_TRUE(left.left_contact);
    // The contact stays stored when only the contact being left was met.
    ps.saved = ps.published;
    StepResult step;
    std::vector<PushedVehicle> pushed;
    // The clearance test still sees the wall, so the pass runs its probes; left_contact then keeps
    // the stored entity in place.
    EXPECT_FALSE(vehicle_probe_contacts(step, ps, def, view, cmd, 1, ps.published.velocity, def.max_speed, pushed));
    EXPECT_EQ(ps.contact_entity, world::ENTITY_NUM_WORLD);
    // Something the clearance test sees and no probe meets clears it.
    const auto overhead = testing::room({{{20, -20, 60}, {60, 20, 100}, 1, {}, 0}});
    const WorldView high = testing::view_of(overhead.get());
    ps.published.origin = {0, 0, FLOOR_Z};
    // Makes sure the pass gets as far as the probes. With a clear hull it would return early and
    // leave the stored contact as it was.
    ASSERT_FALSE(vehicle_clearance_clear(ps, high, cmd));
    EXPECT_FALSE(vehicle_probe_contacts(step, ps, def, high, cmd, 1, ps.published.velocity, def.max_speed, pushed));
    EXPECT_EQ(ps.contact_entity, world::ENTITY_NUM_NONE);
    EXPECT_EQ(ps.contact_distance, 99999.0f);
}

}  // namespace
}  // namespace brov::game::vehicle
