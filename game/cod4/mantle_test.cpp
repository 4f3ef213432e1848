/*
 * Drives check_mantle_cod4 and advance_mantle_cod4 through a simulated ledge and checks the player
 * state, the trace requests and the host calls they leave behind. Each test builds a RigCod4,
 * changes its scene, player or move, then runs the check, which may start a mantle. Tests that
 * follow the mantle call the advance next, since it works on the state the check stored in the
 * rig. Traces are answered from the scene, so the expected coordinates follow from the player at
 * (100, 50, 0) and the scene's ledge.
 */
#include "game/cod4/mantle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/cod4/mantle_testing.h"

namespace brov::game::cod4 {
namespace {

using movement::testing::LedgeScene;
using movement::testing::LinearMantleAnims;
using testing::ScriptedHostCod4;

// Holds everything one move needs. The move keeps pointers to the player, host and anims beside
// it, and the trace script captures this, so a rig must stay where it was built: a copy would
// still refer to the first one.
struct RigCod4 {
    // The two lengths sum to the 800 ms an over mantle takes below, and 500 is the time after
    // which its animation number changes.
    LinearMantleAnims anims{500, 300};
    ScriptedHostCod4 host;
    PlayerStateCod4 ps;
    MantleMoveCod4 pm;
    LedgeScene scene;

    RigCod4() {
        testing::mantle_move_before_ledge_cod4(pm, ps, host, &anims);
        pm.has_anim_handler = true;
        // The scene is read at each trace, not when the rig is built, so a test can still alter
        // rig.scene before the check.
        host.script = [this](const movement::testing::TraceRequest& r) {
            return movement::testing::answer_scene<MoveTraceCod4>(scene, r);
        };
    }
    void check() { check_mantle_cod4(pm, 1.0f, 0.0f); }
};

TEST(MantleCod4, TheEndedFlagIsClearedInEveryMove) {
    RigCod4 rig;
    // With the switch off no trace is made, yet the ended flag must still go. The possible flag
    // stays, unlike for the excluded players below, who lose both.
    rig.pm.mantle_switch = 0;
    rig.ps.mantleState.flags = movement::MANTLE_ENDED | movement::MANTLE_POSSIBLE;
    rig.check();
    EXPECT_EQ(rig.ps.mantleState.flags, movement::MANTLE_POSSIBLE);
    EXPECT_TRUE(rig.host.requests.empty());
}

TEST(MantleCod4, ExcludedPlayers) {
    struct Case {
        const char* name;
        std::int32_t pm_type;
        std::int32_t pm_flags;
        std::int32_t eFlags;
        std::int32_t weaponstate;
        bool excluded;
    };
    // One field differs from zero in each row. Types 6 and 7 pin the pm_type limit from both
    // sides, and the two weapon states show that they do not stop a mantle.
    const Case cases[] = {
        {"pm_type 6", 6, 0, 0, 0, false},      {"pm_type 7", 7, 0, 0, 0, true},
        {"mantling", 0, movement::PMF_MANTLE, 0, 0, true}, {"crouched", 0, 0, movement::EF_CROUCHING, 0, true},
        {"prone", 0, 0, movement::EF_PRONE, 0, true},    {"weapon state 17", 0, 0, 0, 17, false},
        {"weapon state 22", 0, 0, 0, 22, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigCod4 rig;
        rig.ps.pm_type = c.pm_type;
        rig.ps.pm_flags = c.pm_flags;
        rig.ps.eFlags = c.eFlags;
        rig.ps.weaponstate = c.weaponstate;
        // Both flags are set beforehand so that an excluded player proves the check clears them,
        // not merely that it leaves them unset.
        rig.ps.mantleState.flags = movement::MANTLE_POSSIBLE | movement::MANTLE_ENDED;
        rig.check();
        EXPECT_EQ(rig.host.requests.empty(), c.excluded);
        EXPECT_EQ(rig.pm.mantle_started, c.excluded ? 0 : 1);
        if (c.excluded) {
            EXPECT_EQ(rig.ps.mantleState.flags, 0u);
        }
    }
}

TEST(MantleCod4, FixedBoxesAndTheSkippedEntity) {
    RigCod4 rig;
    // With this content bit on the wall the mantle goes over the ledge. The climb-up test leaves
    // it out and ends standing on top.
    rig.scene.wall_contents = 0x4000000;
    rig.check();
    ASSERT_EQ(rig.pm.mantle_started, 1);
    const auto& q = rig.host.requests;
    // An assert, because the fixed indexes below would read past the end of a shorter list.
    ASSERT_EQ(q.size(), 8u);  // probe, ahead, down, ledge box, over ahead, over down, two stand tests
    EXPECT_EQ(q[0].mins, (math::Vec3{-8, -8, 0}));
    EXPECT_EQ(q[0].maxs, (math::Vec3{8, 8, 70}));
    // The 8 wide probe covers x from 85 to 135: from the back face of the player's 15 wide box at
    // 100 to 20, the probe distance, past its front face at 115.
    EXPECT_EQ(q[0].start, (math::Vec3{93, 50, 0}));
    EXPECT_EQ(q[0].end, (math::Vec3{127, 50, 0}));
    // Box heights by trace index. The first entry only keeps the indexes aligned, since the
    // probe's own box is checked above and skipped in the loop.
    const math::Vec3 heights[] = {{15, 15, 70}, {15, 15, 30}, {15, 15, 30}, {15, 15, 50},
                                  {15, 15, 50}, {15, 15, 50}, {15, 15, 70}, {15, 15, 70}};
    for (std::size_t i = 0; i < q.size(); ++i) {
        SCOPED_TRACE(i);
        // Entity 5 is the clientNum the rig's player gets, so no trace can hit the player itself.
        EXPECT_EQ(q[i].skip, 5);
        if (i > 0) {
            EXPECT_EQ(q[i].mins, (math::Vec3{-15, -15, 0}));
            EXPECT_EQ(q[i].maxs, heights[i]);
            EXPECT_EQ(q[i].mask, rig.pm.clip_mask);
        }
    }
    // The over test goes across first, then down 18.
    EXPECT_EQ(q[4].start, (math::Vec3{116, 50, 39}));
    EXPECT_EQ(q[4].end, (math::Vec3{147, 50, 39}));
    EXPECT_EQ(q[5].end, (math::Vec3{147, 50, 21}));
    EXPECT_EQ(rig.pm.mantle_end, (math::Vec3{147, 50, 21}));
    EXPECT_EQ(rig.pm.mantle_total_ms, 800);
    EXPECT_EQ(rig.ps.eFlags, EF_MANTLE_COD4);
    EXPECT_EQ(rig.ps.pm_flags, movement::PMF_MANTLE);
    EXPECT_EQ(rig.ps.mantleState.transIndex, 3);
    // The check already moves the player: the start is the mantle's end less the animation's whole
    // travel at 800 ms, so that adding up the travel brings the player to mantle_end.
    EXPECT_EQ(rig.ps.origin, movement::vec3_sub(rig.pm.mantle_end, movement::mantle_root_offset_cod4(rig.anims, rig.ps.mantleState, 800)));
}

TEST(MantleCod4, TheLedgeMustBeWalkable) {
    for (const bool walkable : {true, false}) {
        SCOPED_TRACE(walkable);
        RigCod4 rig;
        rig.scene.walkable = walkable;
        // The same steep normal is used in both runs, so only the walkable flag can account for
        // the different results.
        rig.scene.ledge_normal_z = 0.2f;  // the normal is not what counts
        rig.check();
        EXPECT_EQ(rig.pm.mantle_started, walkable ? 1 : 0);
    }
}

TEST(MantleCod4, WithoutTheButtonOnlyTheHint) {
    RigCod4 rig;
    rig.pm.buttons = 0;
    rig.check();
    EXPECT_EQ(rig.ps.mantleState.flags, movement::MANTLE_POSSIBLE);
    EXPECT_EQ(rig.pm.mantle_started, 0);
    // A started mantle may reposition the player, so an unchanged origin shows that the hint alone
    // touches nothing but the flags.
    EXPECT_EQ(rig.ps.origin, (math::Vec3{100.0f, 50.0f, 0.0f}));
}

TEST(MantleCod4, ACrouchedStartPushesSevenEachAdvanceAndTheEndSixAndTheEndedFlag) {
    RigCod4 rig;
    rig.scene.wall_contents = 0x4000000;
    // A solid standing box makes the check choose the crouch flag over the stand flag.
    rig.scene.stand_box_solid = true;
    rig.check();
    ASSERT_EQ(rig.ps.mantleState.flags, movement::MANTLE_POSSIBLE | movement::MANTLE_OVER | movement::MANTLE_CROUCH);
    // Adding the stand flag by hand lets one run show both events: the crouch event on each
    // advance and the stand event at the end.
    rig.ps.mantleState.flags |= movement::MANTLE_STAND;
    std::int32_t advances = 0;
    // The limit of 100 ends the loop if the mantle flag is never dropped; 16 passes are expected.
    while ((rig.ps.pm_flags & movement::PMF_MANTLE) != 0 && advances < 100) {
        const std::int32_t t0 = rig.ps.mantleState.timer;
        const std::int32_t t1 = std::min(t0 + 50, 800);
        const math::Vec3 a = movement::mantle_root_offset_cod4(rig.anims, rig.ps.mantleState, t0);
        const math::Vec3 b = movement::mantle_root_offset_cod4(rig.anims, rig.ps.mantleState, t1);
        const math::Vec3 before = rig.ps.origin;
        // Read before the advance, because the last advance adds two events. The events sit in a
        // ring of four, so the sequence masked with 3 is the slot the next one fills.
        const std::int32_t seq = rig.ps.events.eventSequence;
        advance_mantle_cod4(rig.pm);
        ++advances;
        EXPECT_EQ(rig.ps.events.events[static_cast<std::size_t>(seq & 3)], EV_MANTLE_CROUCH_COD4);
        // The constant is 0.001f widened to double, needed for exact equality. For a 50 ms step g
        // is about 20, turning units per step into units per second.
        const double g = 1.0 / (static_cast<double>(t1 - t0) * 0.0010000000474974513);
        for (std::size_t i = 0; i < 3; ++i) {
            const double d = static_cast<double>(b[i]) - a[i];
            // The origin adds the double difference, while the velocity first rounds it to float.
            // Both comparisons are exact, so the two roundings must stay distinct.
            EXPECT_EQ(rig.ps.origin[i], static_cast<float>(before[i] + d));
            EXPECT_EQ(rig.ps.velocity[i], static_cast<float>(static_cast<double>(static_cast<float>(d)) * g));
        }
        // The timer is read after the advance: at 500 the number is still 25, and from 550 on it
        // is 30.
        EXPECT_EQ(rig.host.combat_anims.back(), std::make_pair((rig.ps.mantleState.timer > 500 ? 9 : 4) + 21, 1));
        if ((rig.ps.pm_flags & movement::PMF_MANTLE) != 0) {
            EXPECT_EQ(rig.pm.mantle_started, 1);
            EXPECT_EQ(rig.ps.mantleState.flags & movement::MANTLE_ENDED, 0u);
        }
    }
    EXPECT_EQ(advances, 16);
    // Sixteen crouch events and one stand event. The last one has sequence number 16 and so lies
    // in slot 0.
    EXPECT_EQ(rig.ps.events.eventSequence, 17);
    EXPECT_EQ(rig.ps.events.events[static_cast<std::size_t>(16 & 3)], EV_MANTLE_STAND_COD4);
    EXPECT_EQ(rig.ps.eFlags & EF_MANTLE_COD4, 0);
    EXPECT_EQ(rig.pm.mantle_started, 0);
    EXPECT_NE(rig.ps.mantleState.flags & movement::MANTLE_ENDED, 0u);
    ASSERT_EQ(rig.host.weapon_class_updates.size(), 1u);
    EXPECT_EQ(rig.host.weapon_class_updates[0], (std::array<std::int32_t, 3>{1, 0, 1}));
    // The next move's check clears the ended flag again.
    rig.check();
    EXPECT_EQ(rig.ps.mantleState.flags & movement::MANTLE_ENDED, 0u);
}

TEST(MantleCod4, AClimbUpEndSetsTheEndedFlagWithoutAWeaponClassUpdate) {
    RigCod4 rig;
    rig.check();
    ASSERT_EQ(rig.ps.mantleState.flags, movement::MANTLE_POSSIBLE | movement::MANTLE_STAND);
    // One step longer than the 500 ms climb finishes it at once, and the player must stop at the
    // ledge top instead of overshooting.
    rig.pm.duration_ms = 600;
    advance_mantle_cod4(rig.pm);
    EXPECT_EQ(rig.ps.mantleState.flags & movement::MANTLE_ENDED, movement::MANTLE_ENDED);
    EXPECT_EQ(rig.pm.mantle_started, 0);
    EXPECT_TRUE(rig.host.weapon_class_updates.empty());
    EXPECT_EQ(rig.ps.events.eventSequence, 1);
    EXPECT_EQ(rig.ps.origin, (math::Vec3{116.0f, 50.0f, 39.0f}));
}

TEST(MantleCod4, AZeroMsAdvanceMovesNothing) {
    RigCod4 rig;
    // A step of no length would divide by zero in the velocity, so the old velocity must survive
    // and the mantle must stay active.
    rig.pm.duration_ms = 0;
    rig.ps.velocity = {3.0f, 4.0f, 5.0f};
    rig.check();
    const math::Vec3 start = rig.ps.origin;
    advance_mantle_cod4(rig.pm);
    EXPECT_EQ(rig.ps.origin, start);
    EXPECT_EQ(rig.ps.velocity, (math::Vec3{3.0f, 4.0f, 5.0f}));
    EXPECT_EQ(rig.pm.mantle_started, 1);
    rig.pm.duration_ms = 50;
    advance_mantle_cod4(rig.pm);
    for (const float v : rig.ps.velocity) EXPECT_TRUE(std::isfinite(v));
    // The climb covers 16 units forward and 39 up in 500 ms, which is 32 and 78 units per second.
    EXPECT_NEAR(rig.ps.velocity[0], 32.0f, 1e-3f);
    EXPECT_NEAR(rig.ps.velocity[2], 78.0f, 1e-3f);
}

}  // namespace
}  // namespace brov::game::cod4
