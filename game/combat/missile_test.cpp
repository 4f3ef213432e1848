/*
 * Checks how missile records are filled at launch, how shots disturb resting missiles, and what
 * the entity state then carries. Each test builds its own records and list, and the spin
 * generator's state is a plain integer started at 0, so the drawn spins repeat exactly. The replay
 * queues are filled by hand where a test must tell a replayed value from a computed one. Entity
 * states are read back by field name through the protocol's table, so these checks do not depend
 * on the order of its rows.
 */
#include "game/combat/missile.h"

#include <gtest/gtest.h>

#include <limits>

#include "net/codec.h"

namespace brov::game::combat {
namespace {

// A name the table lacks gives -999, a value no check here expects, so a misspelt or absent field
// fails its comparison instead of ending the run. The stored value is read as signed.
std::int32_t state_value(const wire::EntityStateRecord& s, const wire::WireProtocol& p, std::string_view name) {
    const std::optional<std::size_t> row = net::state_field_index(p.entity, name);
    if (!row) return -999;
    return static_cast<std::int32_t>(s.values.at(*row));
}

// The slot follows the running count modulo 4, so event 174, the fifth, lands on slot 0 over 170,
// and its parameter goes with it.
TEST(MissileEvents, TheFifthOverwritesSlotZeroAndTheCountWraps) {
    MissileRecord m;
    for (std::uint32_t i = 0; i < 5; ++i) add_missile_event(m, 170 + i, i);
    EXPECT_EQ(m.events, (std::array<std::uint32_t, 4>{174, 171, 172, 173}));
    EXPECT_EQ(m.event_parms[0], 4u);
    EXPECT_EQ(m.event_count, 5);
    EXPECT_EQ(m.event_wraps, 0);
    // 5 + 251 = 256 events in all, which brings the count back to 0 and records one wrap.
    for (int i = 0; i < 251; ++i) add_missile_event(m, 1, 0);
    EXPECT_EQ(m.event_count, 0);
    EXPECT_EQ(m.event_wraps, 1);
}

TEST(GrenadeRecord, FuseBelowOneIsTheDefaultAndTheSpinsComeFromTheReplayFirst) {
    struct Case {
        std::int32_t fuse;
        std::int32_t expected;
    };
    // With `now` at 1000, a fuse of 0 or -7 becomes 2500 and ends at 3500, while 1 is the smallest
    // fuse taken as given and ends at 1001.
    for (const Case c : {Case{0, 3500}, Case{-7, 3500}, Case{1, 1001}, Case{600, 1600}}) {
        MissileRecord m;
        MissileListState list;
        std::uint32_t state = 0;
        fill_grenade_record(m, GrenadeRecordLaunch{std::nullopt, 3, 0, {}, {100, 0, 0}, c.fuse, 1000}, list, state);
        EXPECT_EQ(m.explode_time, c.expected) << c.fuse;
    }
    // From the level's state: s1 = 2531011, s2 = 505908858.
    MissileListState list;
    std::uint32_t state = 0;
    GrenadeSpins spins = draw_grenade_spins(list.grenade_spin_replay, state);
    EXPECT_DOUBLE_EQ(spins.pitch, 675.0521850585938);
    EXPECT_DOUBLE_EQ(spins.roll, 325.59906005859375);
    EXPECT_EQ(state, 505908858u);
    // One replayed value: the second spin still comes from the state, which
    // advances either way.
    list.grenade_spin_replay = {12.5};
    // Back to the same start, so the roll can be compared with the first draw. It comes out equal,
    // which shows that a replayed pitch does not move the roll to the generator's first step.
    state = 0;
    spins = draw_grenade_spins(list.grenade_spin_replay, state);
    EXPECT_EQ(spins.pitch, 12.5);
    EXPECT_DOUBLE_EQ(spins.roll, 325.59906005859375);
    EXPECT_EQ(state, 505908858u);
    EXPECT_TRUE(list.grenade_spin_replay.empty());
}

// The yaw and roll are not checked here, only the pitch: a level throw starts at -120 degrees,
// which reads as about 240 after quantising.
TEST(GrenadeRecord, LaunchFillsTheFlightFields) {
    MissileRecord m;
    MissileListState list;
    list.variant_a = 1;
    std::uint32_t state = 0;
    const entity::EntityHandle thrower{2, 7};
    // The launch is filled by position: thrower, weapon 9, launch value 4, start, velocity, fuse
    // 2000 and time 50. A change in the order of the struct's members would shift these values.
    fill_grenade_record(m, GrenadeRecordLaunch{thrower, 9, 4, {1, 2, 3}, {100, 0, 0}, 2000, 50}, list, state);
    EXPECT_EQ(m.type, MissileKind::Grenade);
    EXPECT_EQ(m.owner_entity, thrower);
    EXPECT_EQ(m.pos.trType, net::TrajectoryType::Gravity);
    EXPECT_EQ(m.pos.trTime, 50);
    EXPECT_EQ(m.pos.trDelta, (std::array<float, 3>{100, 0, 0}));
    EXPECT_EQ(m.apos.trType, net::TrajectoryType::Linear);
    // A level throw: (0 - 120) x 182.04444 is -21845, read as 43691.
    EXPECT_FLOAT_EQ(m.apos.trBase[0], 43691.0f * 0.005493164f);
    EXPECT_EQ(m.ground_entity, world::ENTITY_NUM_NONE);
    EXPECT_EQ(owner_pass(m), 2);
    EXPECT_FALSE(hold_active(m));
    EXPECT_EQ(m.variant_a, 1);
    EXPECT_EQ(m.weapon, 9);
    EXPECT_EQ(m.launch_value, 4);
}

// Converting a NaN, an infinity or a float beyond the integer's range to an integer is undefined
// in C++, and a zero velocity has no direction to normalise. The test asks only that the pitch
// still comes out within one turn.
TEST(GrenadeRecord, AnglesOfUnusableVelocitiesConvertWithoutFault) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const math::Vec3 v : {math::Vec3{nan, 0, 0}, math::Vec3{inf, -inf, 1e30f}, math::Vec3{0, 0, 0}}) {
        const math::Vec3 a = grenade_launch_angles(v);
        EXPECT_GE(a[0], 0.0f);
        EXPECT_LT(a[0], 360.0f);
    }
}

TEST(RocketRecord, VariantAAndGravityMakeItFall) {
    struct Case {
        std::uint8_t variant_a;
        bool gravity;
        net::TrajectoryType type;
        std::int32_t fuse;
    };
    // Gravity alone does not make a rocket fall: the list's variant A must be set as well. Variant
    // A by itself already halves the fuse from 30000 to 15000 ms.
    for (const Case c : {Case{0, true, net::TrajectoryType::Linear, 30000},
                         Case{1, false, net::TrajectoryType::Linear, 15000},
                         Case{1, true, net::TrajectoryType::Gravity, 15000}}) {
        MissileRecord m;
        MissileListState list;
        list.variant_a = c.variant_a;
        RocketRecordLaunch launch;
        launch.direction = {0.6f, 0.8f, 0.0f};
        launch.speed = 999.0f;
        launch.gravity = c.gravity;
        launch.now = 1000;
        fill_rocket_record(m, launch, list);
        EXPECT_EQ(m.pos.trType, c.type);
        // The trajectory starts 50 ms before `now`, so evaluated at the launch time the rocket is
        // already 50 ms along its path.
        EXPECT_EQ(m.pos.trTime, 950);
        EXPECT_EQ(m.explode_time, 1000 + c.fuse);
        // Each component truncated towards zero.
        EXPECT_EQ(m.pos.trDelta, (std::array<float, 3>{599, 799, 0}));
        EXPECT_EQ(m.flags, ROCKET_EFLAGS);
        EXPECT_EQ(m.projectile, 1);
    }
    MissileRecord m;
    MissileListState list;
    // The default launch has no direction and no speed, so (1, 2, 3) can only have come from the
    // queue. It becomes the velocity as it stands, and the entry is used up.
    list.rocket_aim_replay = {math::Vec3{1, 2, 3}};
    fill_rocket_record(m, RocketRecordLaunch{}, list);
    EXPECT_EQ(m.pos.trDelta, (std::array<float, 3>{1, 2, 3}));
    EXPECT_TRUE(list.rocket_aim_replay.empty());
}

TEST(ShotMissiles, OnlyAnOwnedMissileAtRestIsSetOff) {
    struct Case {
        const char* what;
        bool owned;
        net::TrajectoryType type;
        MissileKind kind;
        std::uint32_t exploded;
        std::int32_t fuse;
    };
    // The first row meets every condition, and the next four each break one: owner, rest, not gone
    // off, not a waiting shell. The last shows that a rocket at rest counts as well as a grenade.
    // A fuse of 1050 is 1000 + SHOT_FUSE; 5000 means the record was left alone.
    for (const Case& c :
         {Case{"resting grenade", true, net::TrajectoryType::Stationary, MissileKind::Grenade, 0, 1050},
          Case{"no owner", false, net::TrajectoryType::Stationary, MissileKind::Grenade, 0, 5000},
          Case{"falling", true, net::TrajectoryType::Gravity, MissileKind::Grenade, 0, 5000},
          Case{"gone off", true, net::TrajectoryType::Stationary, MissileKind::Grenade, 1, 5000},
          Case{"waiting shell", true, net::TrajectoryType::Stationary, MissileKind::WaitingShell, 0, 5000},
          Case{"stopped rocket", true, net::TrajectoryType::Stationary, MissileKind::Rocket, 0, 1050}}) {
        SCOPED_TRACE(c.what);
        std::vector<MissileRecord> records(1);
        MissileRecord& m = records[0];
        m.entity = {90, 3};
        m.type = c.kind;
        if (c.owned) m.owner_entity = entity::EntityHandle{1, 1};
        // Differs from the trajectory's base below, so the restart can be seen to use the place
        // where the missile lies and not the old base.
        m.position = {4, 5, 6};
        m.pos.trType = c.type;
        m.pos.trBase = {1, 2, 3};
        m.exploded = c.exploded;
        m.explode_time = 5000;
        // Another generation of the same number is not the missile.
        const entity::EntityHandle reached[] = {{90, 3}, {91, 1}, {90, 4}};
        // Only the first handle names the record; {91, 1} matches no entry in the list.
        light_shot_missiles(records, reached, 1000);
        EXPECT_EQ(m.explode_time, c.fuse);
        if (c.fuse == 1050) {
            // Moving again from where it lies, with no speed.
            EXPECT_EQ(m.pos.trType, net::TrajectoryType::Gravity);
            EXPECT_EQ(m.pos.trTime, 1000);
            EXPECT_EQ(m.pos.trBase, (std::array<float, 3>{4, 5, 6}));
            EXPECT_EQ(m.pos.trDelta, (std::array<float, 3>{0, 0, 0}));
        } else {
            EXPECT_EQ(m.pos.trType, c.type);
        }
    }
    // A fuse past the largest time is held there.
    std::vector<MissileRecord> late(1);
    late[0].entity = {5, 1};
    late[0].owner_entity = entity::EntityHandle{1, 1};
    late[0].pos.trType = net::TrajectoryType::Stationary;
    const entity::EntityHandle one[] = {{5, 1}};
    // Ten below the largest 32-bit value, adding SHOT_FUSE would overflow, so the sum has to be
    // held at the limit.
    light_shot_missiles(late, one, FUSE_NEVER - 10);
    EXPECT_EQ(late[0].explode_time, FUSE_NEVER);
}

TEST(MissileState, AWaitingShellIsNotSentAndAnExplodedMissileIsTypeZero) {
    const wire::WireProtocol& p = wire::cod1_wire_protocol(22);
    MissileRecord shell;
    shell.entity = {70, 1};
    fill_shell_record(shell,
                      ShellRecordLaunch{std::nullopt, MissileKind::WaitingShell, {0, 0, 0}, 500, 1750, 4});
    EXPECT_EQ(shell.ownerless, 1);
    EXPECT_EQ(shell.pos.trBase[2], 1000.0f);
    MissileRecord falling = shell;
    // The copy differs from the shell only in its entity and its kind, so the kind alone decides
    // that it is sent.
    falling.entity = {71, 1};
    falling.type = MissileKind::Rocket;
    const MissileRecord records[] = {shell, falling};
    const std::vector<wire::EntityStateRecord> states = collect_missile_states(records, p);
    // Must hold before states[0] is read; an empty list would make the checks below read past its
    // end.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].number, 71u);
    EXPECT_EQ(state_value(states[0], p, "eType"), 4);
    EXPECT_EQ(state_value(states[0], p, "eFlags"), 0x10000);
    EXPECT_EQ(state_value(states[0], p, "groundEntityNum"), 1022);

    struct Case {
        std::uint32_t lingering;
        std::uint8_t explode_eflags;
        std::uint8_t variant_a;
        std::int32_t etype;
        std::int32_t eflags;
        std::int32_t scale;
    };
    // A missile that went off is sent as type 0, unless it lingers, which keeps type 4. The first
    // row's explode_eflags gives 0x100, but the lingering row has it set too and still expects 0.
    // The explosion kind 5 reaches the scale field only with variant A.
    for (const Case c : {Case{0, 1, 0, 0, 0x100, 0}, Case{0, 0, 1, 0, 0, 5}, Case{1, 1, 1, 4, 0, 5}}) {
        MissileRecord m;
        m.entity = {80, 2};
        m.exploded = 1;
        m.lingering = c.lingering;
        m.explode_eflags = c.explode_eflags;
        m.variant_a = c.variant_a;
        m.explosion_kind = 5;
        add_missile_event(m, 178, 7);
        const wire::EntityStateRecord s = fill_missile_entity_state(m, p);
        EXPECT_EQ(state_value(s, p, "eType"), c.etype);
        EXPECT_EQ(state_value(s, p, "eFlags"), c.eflags);
        EXPECT_EQ(state_value(s, p, "_union.scale"), c.scale);
        EXPECT_EQ(state_value(s, p, "eventSequence"), 1);
        EXPECT_EQ(state_value(s, p, "events[0]"), 178);
        EXPECT_EQ(state_value(s, p, "eventParms[0]"), 7);
    }
}

// Only the part of the thrower's motion that lies along the throw is added, after the throw itself
// is truncated. In the fourth case 200.9 becomes 200 and the motion of -50 against it leaves 150.
TEST(GrenadeLaunchVelocity, TruncatedThrowPlusTheThrowersMotionAlongIt) {
    struct Case {
        const char* name;
        std::uint8_t mode;
        math::Vec3 throw_velocity;
        math::Vec3 thrower;
        math::Vec3 launch;
    };
    const Case cases[] = {
        {"a still thrower leaves the truncated throw", 0, {100.7f, -50.9f, 20.2f}, {0, 0, 0}, {100, -50, 20}},
        {"motion along the throw adds in full", 0, {300.5f, 0, 0}, {40, 0, 0}, {340, 0, 0}},
        {"motion across the throw adds nothing", 1, {300.5f, 0, 0}, {0, 40, 0}, {300, 0, 0}},
        {"motion against the throw takes off", 1, {0, 0, 200.9f}, {0, 0, -50}, {0, 0, 150}},
        {"a zero throw has no direction", 0, {0, 0, 0}, {10, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const math::Vec3 launch = grenade_launch_velocity(c.mode, c.throw_velocity, c.thrower);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(launch[i], c.launch[i], 0.001f);
    }
    // Diagonally, each mode takes its own unit direction; both project the
    // thrower's motion (30, 40) onto (3, 4)/5 as about (30, 40).
    for (const std::uint8_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const math::Vec3 launch = grenade_launch_velocity(mode, {300.5f, 400.5f, 0}, {30, 40, 0});
        // The tolerance is wider than above because (300.5, 400.5) does not point exactly along
        // (3, 4)/5: projected on it, (30, 40) becomes about (30.01, 39.99), added to the truncated
        // (300, 400).
        EXPECT_NEAR(launch[0], 330.0f, 0.05f);
        EXPECT_NEAR(launch[1], 440.0f, 0.05f);
    }
}

}  // namespace
}  // namespace brov::game::combat
