/*
 * Checks what the use key does to turrets, plain entities and dropped weapons. A fixture supplies
 * a player and a turret; the tests adjust player-state slots or the turret record, call
 * use_key_cod4 or can_use_turret_cod4, and read the outcome from the same records and from the
 * queued "trigger" notifies. The fixture is usable only once its loaded() check has passed.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "game/cod4/end_frame_testing.h"
#include "game/cod4/use_key.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"

namespace brov::game::cod4 {
namespace {

using testing::ps_float;
using testing::set_ps_float;

// Integer fields are written straight into these slots, while float fields go through
// set_ps_float.
constexpr std::size_t U_PM_FLAGS = ps_slot_cod4("pm_flags");
constexpr std::size_t U_E_FLAGS = ps_slot_cod4("eFlags");
constexpr std::size_t U_GRENADE = ps_slot_cod4("grenadeTimeLeft");
constexpr std::size_t U_GROUND = ps_slot_cod4("groundEntityNum");
constexpr std::size_t U_ORIGIN0 = ps_slot_cod4("origin[0]");
constexpr std::size_t U_ORIGIN1 = ps_slot_cod4("origin[1]");

// A playing client 0 on the ground and a turret at the origin facing +x,
// pitch arcs -20 .. 40 and yaw arcs -45 .. 45.
struct UseTurretFixture {
    UseTurretFixture() {
        // Leaves the turret handle at its default, which is why the tests assert loaded() before
        // touching anything else.
        if (!c.loaded()) return;
        c.add(0);
        turret = c.fixture.spawn();
        gsc::vm::ThrowawayCtx scratch(c.fixture.level->vm);
        (void)fields::write_script_field(c.fixture.state(), scratch.ctx, turret.number, turret.generation,
                                         script::intern(scratch.ctx, "origin"), gsc::Value::vector({0, 0, 0}));
        TurretRecord& r = gun();
        r.pitch_limits = {-20.0f, 40.0f};
        r.yaw_limits = {-45.0f, 45.0f};
        // Stands for having ground underfoot; the arc test writes 1023 instead to take it away.
        ps()[U_GROUND] = 1022;
    }
    TurretRecord& gun() { return c.fixture.state().linking.turrets[turret]; }
    brov::cod4::PlayerStateSlots& ps() { return c.slots(0); }
    void place(float x, float y) {
        set_ps_float(ps(), U_ORIGIN0, x);
        set_ps_float(ps(), U_ORIGIN1, y);
    }
    // Copies the matching notifies without clearing the queue, so counts run from the start of the
    // fixture.
    std::vector<host::PendingNotify> triggers() {
        std::vector<host::PendingNotify> out;
        for (const host::PendingNotify& n : c.fixture.state().script.pending_notifies) {
            if (n.event == "trigger") out.push_back(n);
        }
        return out;
    }

    testing::Cod4FrameClients c;
    entity::EntityHandle turret{};
};

TEST(UseKeyTurretCod4, HoldingAGrenadeDoesNothingAtAll) {
    UseTurretFixture f;
    ASSERT_TRUE(f.c.loaded());
    // A nonzero time is enough to stop the use before the trigger, which a turret does get in the
    // mount test.
    f.ps()[U_GRENADE] = 1500;
    use_key_cod4(*f.c.fixture.level, 0, f.turret);
    EXPECT_TRUE(f.triggers().empty());
    EXPECT_EQ(f.gun().in_use, TurretUse::Free);
    EXPECT_EQ(f.c.fixture.cod4().client_records[0].turret, ClientTurretCod4::None);
}

TEST(UseKeyTurretCod4, MountLocksTheViewToTheArcs) {
    UseTurretFixture f;
    ASSERT_TRUE(f.c.loaded());
    f.gun().mount_pose = 1;
    // With these two bits set the mount records the user's stance as Crouch.
    f.ps()[U_PM_FLAGS] = 0x2;
    f.ps()[U_E_FLAGS] = 0x4;
    f.place(0.0f, 0.0f);
    // Pitch 60 lies outside the -20 .. 40 arc and yaw 10 lies inside -45 .. 45, so below the aim
    // pitch is cut to 40 and the yaw is kept.
    set_ps_float(f.ps(), ps_slot_cod4("viewangles[0]"), 60.0f);
    set_ps_float(f.ps(), ps_slot_cod4("viewangles[1]"), 10.0f);
    use_key_cod4(*f.c.fixture.level, 0, f.turret);
    const std::vector<host::PendingNotify> triggers = f.triggers();
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_EQ(triggers[0].receiver, f.turret);
    ASSERT_EQ(triggers[0].args.size(), 1u);
    EXPECT_EQ(triggers[0].args[0], script::entity_value(f.c.fixture.handle(0)));
    const brov::cod4::PlayerStateSlots& ps = f.ps();
    // The single-precision 1/360 makes the half ranges a little above 30
    // and 45: the pitch base lands a hair above 10 and the yaw base, a hair
    // below 0, wraps to 360.
    EXPECT_NEAR(ps_float(ps, ps_slot_cod4("viewAngleClampBase[0]")), 10.0f, 1e-5f);
    EXPECT_NE(ps_float(ps, ps_slot_cod4("viewAngleClampBase[0]")), 10.0f);
    // The pitch arc -20 .. 40 has its middle at 10 and half its span is 30; the yaw arc is centred
    // on 0 with half span 45.
    EXPECT_EQ(ps_float(ps, ps_slot_cod4("viewAngleClampRange[0]")), 30.0f);
    EXPECT_EQ(ps_float(ps, ps_slot_cod4("viewAngleClampBase[1]")), 360.0f);
    EXPECT_EQ(ps_float(ps, ps_slot_cod4("viewAngleClampRange[1]")), 45.0f);
    // The 0x4 from before is kept and mounting adds 0x200.
    EXPECT_EQ(ps[U_E_FLAGS], 0x204u);
    EXPECT_EQ(ps[ps_slot_cod4("viewlocked")], 1u);
    EXPECT_EQ(ps[ps_slot_cod4("viewlocked_entNum")], f.turret.number);
    const TurretRecord& r = f.gun();
    EXPECT_EQ(r.in_use, TurretUse::InUse);
    EXPECT_EQ(r.user, 0u);
    EXPECT_EQ(r.user_stance, world::Stance::Crouch);
    EXPECT_EQ(r.toggle[0], 1);
    EXPECT_EQ(r.aim_pitch, 40.0f);
    EXPECT_EQ(r.aim_yaw, 10.0f);
    EXPECT_EQ(f.c.fixture.cod4().client_records[0].turret, ClientTurretCod4::OnTurret);
    // A second use finds it taken.
    EXPECT_FALSE(can_use_turret_cod4(*f.c.fixture.level, 0, f.turret));
}

TEST(UseKeyTurretCod4, OnlyFromWithinTheYawArc) {
    struct Case {
        float x, y;
        bool ground;
        bool allowed;
    };
    // What counts is the direction from the player to the turret against its facing. From (-100,
    // -90) that is about 42 degrees, inside 45; from (-100, -110) it is about 47.7, outside.
    // Standing in front at (100, 0) is 180 degrees off. Standing exactly on the turret is allowed,
    // and without ground even a good angle is refused.
    const Case cases[] = {
        {-100.0f, 0.0f, true, true},   {100.0f, 0.0f, true, false},  {-100.0f, -90.0f, true, true},
        {-100.0f, -110.0f, true, false}, {-100.0f, 0.0f, false, false}, {0.0f, 0.0f, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.x << " " << k.y << " ground " << k.ground);
        // A new fixture per case keeps one case's slots from reaching the next.
        UseTurretFixture f;
        ASSERT_TRUE(f.c.loaded());
        f.place(k.x, k.y);
        if (!k.ground) f.ps()[U_GROUND] = 1023;
        EXPECT_EQ(can_use_turret_cod4(*f.c.fixture.level, 0, f.turret), k.allowed);
    }
}

TEST(UseKeyTurretCod4, OtherEntitiesGetTriggerAndDroppedWeaponsAreLeftToThePickup) {
    UseTurretFixture f;
    ASSERT_TRUE(f.c.loaded());
    const entity::EntityHandle door = f.c.fixture.spawn();
    const entity::EntityHandle weapon = f.c.fixture.spawn();
    // The item record is what marks this entity as a dropped weapon; without it, it would be like
    // the door.
    ItemRecordCod4 item;
    item.entity = weapon;
    f.c.fixture.cod4().items.push_back(item);
    use_key_cod4(*f.c.fixture.level, 0, door);
    use_key_cod4(*f.c.fixture.level, 0, weapon);
    // The right number with a wrong generation is a stale handle and must trigger nothing.
    use_key_cod4(*f.c.fixture.level, 0, {door.number, door.generation + 1});
    const std::vector<host::PendingNotify> triggers = f.triggers();
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_EQ(triggers[0].receiver, door);
}

}  // namespace
}  // namespace brov::game::cod4
