/*
 * Exercises CoD4 radius damage through a level fixture whose combat answers are canned, so that
 * the order of the work and its bookkeeping are what gets tested. A test queues a job of targets,
 * and cod4_radius_damage_impl hits vehicles on the spot but stops once it has issued a player's
 * script callback. The job then stays queued, and running HOST_OP_COD4_RADIUS_DAMAGE by hand
 * stands for the callback having returned. Script calls collect in the fixture's `calls`, vehicle
 * notifications in the fake's `delivered`. The last tests call the vehicle routine directly, or
 * run the entry point on a level with other rules.
 */
#include "game/cod4/radius.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/internal_error.h"
#include "game/cod4/host_state_testing.h"
#include "game/host/level_state_testing.h"
#include "game/rules_profile.h"

namespace brov::game::cod4 {
namespace {

using gsc::Value;

// CoD4 combat as far as the radius damage asks: every vehicle and listed
// entity is hit for `damage`, every client record is in use, and each
// player takes a callback with its number.
struct FakeCombat : testing::Cod4ServicesTestingCod4 {
    std::optional<BlastHit> blast_hit(host::GameHost&, const RadiusDamageJob&, entity::EntityHandle) override {
        // Distance and cover play no part: the amount is read from the field at the time of the
        // call, so a vehicle of 100 health is left with 70.
        return BlastHit{damage, {3, 0, 4}, {1, 2, 3}};
    }
    void deliver(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle e,
                 std::vector<EntityNotification> notes) override {
        // Each notification is stored with the entity it was meant for, so the size of `delivered`
        // counts notifications, not vehicles: a killing hit would add two entries.
        for (EntityNotification& n : notes) delivered.emplace_back(e, std::move(n));
    }
    bool client_in_use(host::GameHost&, std::uint32_t) override { return true; }
    std::optional<std::vector<Value>> player_damage_args(host::GameHost&, gsc::vm::ScriptCtx&, const RadiusDamageJob&,
                                                         std::uint32_t n) override {
        // One argument only, so a test that sees two knows the other was appended outside this
        // fake.
        return std::vector<Value>{Value::integer(static_cast<std::int32_t>(n))};
    }
    bool vehicle_unharmed(const HelicopterCod4& vehicle, std::string_view, std::uint32_t flags, bool) override {
        // Recorded before the answer, so a test can check which flags reached the vehicle path
        // even though no damage figure depends on them here.
        seen_flags = flags;
        // Definition 7 is this fake's mark for a vehicle that takes no damage; vehicles from the
        // fixture's vehicle() can be harmed until a test sets it.
        return vehicle.definition == 7;
    }
    float damage = 30.0f;
    std::uint32_t seen_flags = 0;
    std::vector<std::pair<entity::EntityHandle, EntityNotification>> delivered;
};

struct RadiusFixture : level::testing::LevelFixture {
    // The constructor body runs after the members are built, so `combat` already exists when its
    // address is taken. The level's state then points into this object, which therefore has to
    // stay where it is.
    RadiusFixture() : LevelFixture(RULES_COD4) { state().services = &combat; }
    HostState& state() { return cod4_host_state(*level); }
    entity::EntityHandle player(std::uint32_t slot, std::string_view session) {
        const entity::EntityHandle h = client(slot);
        // The session state is written as a script field, since it decides whether the player is
        // hit: "playing" gets a callback, "spectator" does not.
        EXPECT_TRUE(level->set_field(ctx, h.number, h.generation, atom("sessionstate"), str(session)).has_value());
        return h;
    }
    entity::EntityHandle vehicle(std::int32_t health) {
        const entity::EntityHandle h = spawn();
        state().vehicles.push_back(HelicopterCod4{h, health, 0});
        return h;
    }
    void push_job(std::vector<RadiusTarget> targets) {
        RadiusDamageJob job;
        job.targets = std::move(targets);
        job.attacker = entity::EntityHandle{1022, 0};
        // Jobs are appended, so the newest is at the back, which is the one NewerJobFirst expects
        // to be worked first.
        state().radius_jobs.push_back(std::move(job));
    }
    std::string callee(std::size_t i) { return atoms.text(calls.at(i).func.name); }

    FakeCombat combat;
};

// A player is named by its number alone, in the third field and without a generation; a vehicle
// carries its entity number and generation, and the leading 0 or 1 tells the two kinds apart.
RadiusTarget player_target(entity::EntityHandle h) { return RadiusTarget{0, 0, h.number}; }
RadiusTarget vehicle_target(entity::EntityHandle h) { return RadiusTarget{1, h.number, h.generation}; }

TEST(Cod4RadiusDamage, ResumesAfterEachPlayerCallback) {
    RadiusFixture f;
    const entity::EntityHandle truck = f.vehicle(100);
    const entity::EntityHandle p1 = f.player(1, "playing");
    const entity::EntityHandle p2 = f.player(2, "playing");
    f.push_job({vehicle_target(truck), player_target(p1), player_target(p2)});

    // The first run passes two targets: the truck is damaged at once, then player 1's callback is
    // issued and the run ends with player 2 still waiting.
    cod4_radius_damage_impl(*f.level, f.ctx);
    ASSERT_EQ(f.combat.delivered.size(), 1u);
    EXPECT_EQ(f.combat.delivered[0].second.event, "damage");
    // Neither the test nor push_job sets any flags, so this value does not come from the test's
    // own setup.
    EXPECT_EQ(f.combat.seen_flags, 5u);
    ASSERT_EQ(f.calls.size(), 1u);
    EXPECT_EQ(f.callee(0), "CodeCallback_PlayerDamage");
    EXPECT_EQ(f.atoms.text(f.calls[0].func.file), "maps/mp/gametypes/_callbacksetup");
    EXPECT_EQ(f.calls[0].host_op, HOST_OP_COD4_RADIUS_DAMAGE);
    EXPECT_EQ(f.calls[0].receiver.entity_id().number, p1.number);
    // The extra integer the profile appends to the player damage callback.
    EXPECT_EQ(f.calls[0].args.size(), 2u);

    f.level->run_host_op(f.ctx, HOST_OP_COD4_RADIUS_DAMAGE);
    ASSERT_EQ(f.calls.size(), 2u);
    EXPECT_EQ(f.calls[1].receiver.entity_id().number, p2.number);
    // The last target has been handed its callback, yet the job stays until the next resume finds
    // nothing left to do.
    EXPECT_EQ(f.state().radius_jobs.size(), 1u);

    // This third run issues no call and only removes the finished job.
    f.level->run_host_op(f.ctx, HOST_OP_COD4_RADIUS_DAMAGE);
    EXPECT_EQ(f.calls.size(), 2u);
    EXPECT_TRUE(f.state().radius_jobs.empty());
}

TEST(Cod4RadiusDamage, NewerJobFirst) {
    RadiusFixture f;
    const entity::EntityHandle p1 = f.player(1, "playing");
    const entity::EntityHandle p2 = f.player(2, "playing");
    f.push_job({player_target(p1), player_target(p2)});
    cod4_radius_damage_impl(*f.level, f.ctx);
    ASSERT_EQ(f.calls.size(), 1u);
    // A radius damage from inside the callback works off its own job.
    const entity::EntityHandle truck = f.vehicle(100);
    // The first job is still parked before player 2 when this one arrives, so two jobs are now
    // queued.
    f.push_job({vehicle_target(truck)});
    cod4_radius_damage_impl(*f.level, f.ctx);
    EXPECT_EQ(f.combat.delivered.size(), 1u);
    // The truck's job needed no callback, so it finished and was removed within that one run; the
    // job left is the older one, and the resume below carries on with its second player.
    EXPECT_EQ(f.state().radius_jobs.size(), 1u);
    f.level->run_host_op(f.ctx, HOST_OP_COD4_RADIUS_DAMAGE);
    ASSERT_EQ(f.calls.size(), 2u);
    EXPECT_EQ(f.calls[1].receiver.entity_id().number, p2.number);
}

TEST(Cod4RadiusDamage, IgnoredAndSpectatingPlayersAreSkipped) {
    RadiusFixture f;
    const entity::EntityHandle truck = f.vehicle(100);
    const entity::EntityHandle p1 = f.player(1, "playing");
    const entity::EntityHandle p2 = f.player(2, "spectator");
    // The flag makes the run pass over players but not vehicles: player 1 gets no callback while
    // the truck still drops from 100 to 70.
    f.state().players_ignore_radius_damage = true;
    f.push_job({player_target(p1), vehicle_target(truck)});
    cod4_radius_damage_impl(*f.level, f.ctx);
    EXPECT_TRUE(f.calls.empty());
    EXPECT_EQ(f.combat.delivered.size(), 1u);
    EXPECT_EQ(f.state().vehicles[0].health, 70);
    // The flag lasts for one run only. The second half depends on that, as its players must be
    // skipped for reasons of their own.
    EXPECT_FALSE(f.state().players_ignore_radius_damage);
    EXPECT_TRUE(f.state().radius_jobs.empty());

    // Player 2 is spectating and no player was created under number 40, so both are passed over
    // and the job ends in a single run.
    f.push_job({player_target(p2), RadiusTarget{0, 0, 40}});
    cod4_radius_damage_impl(*f.level, f.ctx);
    EXPECT_TRUE(f.calls.empty());
    EXPECT_TRUE(f.state().radius_jobs.empty());
}

TEST(Cod4RadiusDamage, VehicleHealthAndNotifications) {
    struct Case {
        float amount;
        std::int32_t health;
        std::int32_t damage;
        std::size_t notes;
    };
    // Each vehicle starts with 10 health. 0.4 is raised to a damage of 1 and leaves 9; 9.9 is cut
    // to 9 and leaves 1; 10 leaves exactly 0, which already counts as death; 2000 would leave
    // -1990, but health stops at -999 while the reported damage stays 2000.
    const Case cases[] = {{0.4f, 9, 1, 1}, {2000.0f, -999, 2000, 2}, {10.0f, 0, 10, 2}, {9.9f, 1, 9, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        RadiusFixture f;
        const entity::EntityHandle truck = f.vehicle(10);
        const Value attacker = Value::entity({1022, 0});
        const std::vector<EntityNotification> notes = cod4_vehicle_radius_damage(
            *f.level, f.ctx, truck, attacker, c.amount, 5, "MOD_GRENADE", false, {3, 0, 4}, {7, 8, 9});
        EXPECT_EQ(f.state().vehicles[0].health, c.health);
        ASSERT_EQ(notes.size(), c.notes);
        const std::vector<Value>& a = notes[0].args;
        ASSERT_EQ(a.size(), 9u);
        EXPECT_EQ(a[0].as_int(), c.damage);
        EXPECT_EQ(a[1], attacker);
        // The direction {3, 0, 4} has length 5, so the script receives it normalised as {0.6, 0,
        // 0.8}; the point after it is passed on unchanged.
        EXPECT_EQ(a[2].as_vector(), (math::Vec3{0.6f, 0.0f, 0.8f}));
        EXPECT_EQ(a[3].as_vector(), (math::Vec3{7, 8, 9}));
        EXPECT_EQ(f.atoms.text(a[4].as_atom()), "MOD_GRENADE");
        for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ(f.atoms.text(a[i].as_atom()), "");
        EXPECT_EQ(a[8].as_int(), 5);
        // The damage notification comes first even when the hit kills; death follows with the
        // attacker as its only argument.
        if (c.notes == 2) {
            EXPECT_EQ(notes[1].event, "death");
            EXPECT_EQ(notes[1].args, std::vector<Value>{attacker});
        }
    }
}

TEST(Cod4RadiusDamage, ZeroDirectionAndUnharmedVehicles) {
    RadiusFixture f;
    const entity::EntityHandle truck = f.vehicle(10);
    const std::vector<EntityNotification> notes =
        cod4_vehicle_radius_damage(*f.level, f.ctx, truck, Value(), 1.0f, 5, "MOD_EXPLOSIVE", false, {0, 0, 0}, {});
    ASSERT_FALSE(notes.empty());
    // A zero direction has no length to divide by and has to arrive as zero, not as NaN.
    EXPECT_EQ(notes[0].args[2].as_vector(), (math::Vec3{0, 0, 0}));
    f.state().vehicles[0].definition = 7;
    EXPECT_TRUE(cod4_vehicle_radius_damage(*f.level, f.ctx, truck, Value(), 1.0f, 5, "MOD_EXPLOSIVE", false, {}, {})
                    .empty());
    // No vehicle was registered under this handle, so the routine returns no notifications instead
    // of failing.
    EXPECT_TRUE(cod4_vehicle_radius_damage(*f.level, f.ctx, {500, 3}, Value(), 1.0f, 5, "MOD_EXPLOSIVE", false, {}, {})
                    .empty());
}

TEST(Cod4RadiusDamage, NonCod4HostIsAnInternalError) {
    // The plain level fixture is used because RadiusFixture's constructor already asks for the
    // CoD4 state, which a CoD2 level is not set up with.
    level::testing::LevelFixture f(RULES_COD2);
    EXPECT_THROW(cod4_radius_damage_impl(*f.level, f.ctx), InternalError);
}

}  // namespace
}  // namespace brov::game::cod4
