/*
 * Drives a mounted turret step by step and checks what it does to the gunner: leaving the gun,
 * firing on the weapon's timer, clamping the aim and recording shots. The fixture sets up a client
 * on a turret with a one-weapon table, and a service object catches the bullets instead of tracing
 * them. Tests set the attack button or the player state, call `step`, then read the turret record,
 * the player state slots and the event rings. The last two tests call the history and ring helpers
 * directly, without a level.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "cod4/weapon_move_params.h"
#include "game/cod4/end_frame_testing.h"
#include "game/cod4/entity_state.h"
#include "game/cod4/turret.h"
#include "game/host/game_host.h"

namespace brov::game::cod4 {
namespace {

using testing::ps_float;
using testing::set_ps_float;

constexpr std::size_t G_PM_FLAGS = ps_slot_cod4("pm_flags");
constexpr std::size_t G_PM_TYPE = ps_slot_cod4("pm_type");
constexpr std::size_t G_E_FLAGS = ps_slot_cod4("eFlags");
constexpr std::size_t G_VIEW_HEIGHT = ps_slot_cod4("viewHeightTarget");
constexpr std::size_t G_VIEWLOCKED = ps_slot_cod4("viewlocked");
constexpr std::size_t G_VIEWLOCKED_ENT = ps_slot_cod4("viewlocked_entNum");
constexpr std::size_t G_EVENT_SEQUENCE = ps_slot_cod4("eventSequence");
constexpr std::array<std::size_t, 4> G_EVENTS{ps_slot_cod4("events[0]"), ps_slot_cod4("events[1]"),
                                              ps_slot_cod4("events[2]"), ps_slot_cod4("events[3]")};
constexpr std::size_t G_ORIGIN0 = ps_slot_cod4("origin[0]");
constexpr std::size_t G_ORIGIN2 = ps_slot_cod4("origin[2]");
constexpr std::size_t G_VIEWANGLES1 = ps_slot_cod4("viewangles[1]");

// What one `fire_bullet` call was given. Of the antilag table only the size is kept, which is
// enough to tell whether an empty one was passed.
struct RecordedBullet {
    std::uint32_t turret = 0;
    std::uint32_t client = 0;
    math::Vec3 start{};
    math::Vec3 end{};
    std::size_t antilag = 0;
};

// Passed to the step by the fixture, so a bullet ends up in a list. The weapon and the unnamed
// integer are dropped.
struct RecordingServices : MountedTurretServicesCod4 {
    void fire_bullet(script::Level&, std::uint32_t turret, std::uint32_t client, const BulletWeaponCod4&,
                     const math::Vec3& start, const math::Vec3& end, std::int32_t,
                     const AntilagTableCod4& antilag) override {
        bullets.push_back({turret, client, start, end, antilag.size()});
    }
    std::vector<RecordedBullet> bullets;
};

// A client on a turret whose weapon "turret_mp" is weapon 1 with the given
// fire time and fire type.
struct GunnerFixture {
    // If the frame data isn't loaded the body is skipped, so tests assert `c.loaded()` before
    // using anything set here.
    explicit GunnerFixture(std::int32_t fire_time = 100, std::int32_t fire_type = 0) {
        if (!c.loaded()) return;
        c.add(0);
        turret = c.fixture.spawn();
        HostState& cod4 = c.fixture.cod4();
        cod4.weapon_names = {"turret_mp"};
        brov::cod4::WeaponMoveParamsCod4 p;
        p.name = "turret_mp";
        // Writes a 32-bit value into the raw parameter bytes, lowest byte first: 100 becomes 100,
        // 0, 0, 0 and 300 becomes 44, 1, 0, 0.
        const auto put = [&p](std::uint16_t offset, std::int32_t v) {
            for (std::size_t i = 0; i < 4; ++i) p.raw.at(offset + i) = static_cast<std::uint8_t>(v >> (8 * i));
        };
        put(brov::cod4::weapon_move_param_cod4("fireTime"), fire_time);
        put(brov::cod4::weapon_move_param_cod4("fireType"), fire_type);
        cod4.weapon_cache.entries.resize(2);
        // The cache entry gets its own const copy of `p`, so both fields have to be written before
        // this line.
        cod4.weapon_cache.entries[1].params = std::make_shared<const brov::cod4::WeaponMoveParamsCod4>(p);
        TurretRecord& r = gun();
        r.in_use = TurretUse::InUse;
        r.user = 0;
        r.weapon_name = "turret_mp";
        r.pitch_limits = {-30.0f, 30.0f};
        r.yaw_limits = {-60.0f, 60.0f};
        // Where the user is put back on leaving: the dismount test expects x 100 and z 10 + 1 =
        // 11.
        r.user_position = {100.0f, 200.0f, 10.0f};
        ClientRecordCod4& rec = record();
        rec.turret = ClientTurretCod4::OnTurret;
        // `attack` dereferences this optional, so it has to hold a command from the start.
        rec.last_usercmd = brov::cod4::Cod4UserCmd{};
        ps()[G_E_FLAGS] |= 0x300;
    }
    TurretRecord& gun() { return c.fixture.state().linking.turrets[turret]; }
    ClientRecordCod4& record() { return c.fixture.cod4().client_records.at(0); }
    brov::cod4::PlayerStateSlots& ps() { return c.slots(0); }
    // Replaces the whole button word: bit 0 is the attack, and any other button is released.
    void attack(bool held) { record().last_usercmd->buttons = held ? 1u : 0u; }
    void step() { mounted_turret_step_cod4(*c.fixture.level, 0, turret, services); }

    testing::Cod4FrameClients c;
    entity::EntityHandle turret{};
    RecordingServices services;
};

TEST(MountedTurretCod4, LeavingRestoresTheStoredStanceOneUnitUp) {
    struct Case {
        const char* name;
        const char* session;
        std::int32_t pm_type;
        std::uint8_t turret_byte;
        world::Stance stance;
        std::uint32_t stance_bits;
        std::uint32_t view_height;
        std::uint32_t event;
    };
    // The first three rows each leave for a different reason: the session state, the movement
    // type, or the client's turret byte. The last has no stored stance, so stance bits, view
    // height and event sequence must stay as they were.
    const Case cases[] = {
        {"spectator, standing", "spectator", 0, 1, world::Stance::Stand, 0, 60, 6},
        {"last stand, crouching", "playing", 6, 1, world::Stance::Crouch, 2, 40, 7},
        {"asked to leave, prone", "playing", 0, 2, world::Stance::Prone, 1, 11, 8},
        {"no stored stance", "spectator", 0, 1, world::Stance::None, 3, 33, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GunnerFixture f;
        ASSERT_TRUE(f.c.loaded());
        f.c.set_text(0, "sessionstate", k.session);
        f.ps()[G_PM_TYPE] = static_cast<std::uint32_t>(k.pm_type);
        // Both stance bits start set, so each row shows what the step made of them, while 0x40
        // stands for an unrelated flag that must survive. Crouching, for example, ends as 0x42.
        f.ps()[G_PM_FLAGS] = 0x3 | 0x40;
        // 33 matches none of the stance heights 60, 40 and 11, so a height left alone can be
        // recognized.
        f.ps()[G_VIEW_HEIGHT] = 33;
        set_ps_float(f.ps(), G_VIEWANGLES1, 45.0f);
        f.record().turret = static_cast<ClientTurretCod4>(k.turret_byte);
        f.gun().user_stance = k.stance;
        // Leftovers of a burst in progress; leaving must clear the firing flag and timer for the
        // next user.
        f.gun().toggle = {1, 1};
        f.gun().firing = true;
        f.gun().fire_timer = 300;
        // Read before the step, because the event goes into the slot that the old sequence number
        // selects.
        const std::uint32_t sequence = f.ps()[G_EVENT_SEQUENCE];
        f.step();
        const brov::cod4::PlayerStateSlots& ps = f.ps();
        EXPECT_EQ(f.gun().in_use, TurretUse::Free);
        EXPECT_EQ(f.gun().user_stance, world::Stance::None);
        EXPECT_EQ(f.gun().fire_timer, 0);
        EXPECT_FALSE(f.gun().firing);
        EXPECT_EQ(f.record().turret, ClientTurretCod4::None);
        EXPECT_EQ(ps[G_PM_FLAGS], k.stance_bits | 0x40u);
        EXPECT_EQ(ps[G_VIEW_HEIGHT], k.view_height);
        if (k.event != 0) {
            EXPECT_EQ(ps[G_EVENT_SEQUENCE], sequence + 1);
            // The player state has four event slots used in turn: an old sequence of 5 would put
            // the event in slot 1.
            EXPECT_EQ(ps[G_EVENTS[sequence % 4]], k.event);
        } else {
            EXPECT_EQ(ps[G_EVENT_SEQUENCE], sequence);
        }
        EXPECT_EQ(ps_float(ps, G_ORIGIN0), 100.0f);
        EXPECT_EQ(ps_float(ps, G_ORIGIN2), 11.0f);
        // The view yaw set above has to come through the dismount unchanged.
        EXPECT_EQ(ps_float(ps, G_VIEWANGLES1), 45.0f);
        EXPECT_EQ(ps[G_E_FLAGS] & 0x300u, 0u);
        EXPECT_EQ(ps[G_VIEWLOCKED], 0u);
        EXPECT_EQ(ps[G_VIEWLOCKED_ENT], 1023u);
        const EndFrameCod4& end = f.c.fixture.cod4().end_frame;
        // The step also leaves an override state for client 0, and the next two lines check fields
        // of that copy.
        EXPECT_EQ(end.state_override[0], 1);
        EXPECT_EQ(entity_word_cod4(end.override_states[0], "otherEntityNum"), 0u);
        EXPECT_EQ(entity_word_cod4(end.override_states[0], "lerp.pos.trType"), 1u);
        EXPECT_TRUE(f.services.bullets.empty());
    }
}

// Two calls that must do nothing: one on a turret marked free, one on a handle that has no turret
// record.
TEST(MountedTurretCod4, DismountWithoutUserOrRecordChangesNothing) {
    GunnerFixture f;
    ASSERT_TRUE(f.c.loaded());
    f.gun().in_use = TurretUse::Free;
    // A full copy, so the comparison covers every slot and not just the ones a dismount normally
    // writes.
    const brov::cod4::PlayerStateSlots before = f.ps();
    dismount_turret_cod4(*f.c.fixture.level, f.turret);
    dismount_turret_cod4(*f.c.fixture.level, {f.turret.number + 1, 0});
    EXPECT_EQ(f.ps(), before);
    EXPECT_EQ(f.record().turret, ClientTurretCod4::OnTurret);
}

TEST(MountedTurretCod4, HeldAttackFiresOnTheWeaponsTimer) {
    GunnerFixture f(100);
    ASSERT_TRUE(f.c.loaded());
    f.attack(true);
    std::vector<bool> fired;
    for (int i = 0; i < 6; ++i) {
        f.step();
        fired.push_back(f.gun().firing);
    }
    // A fire time of 100 lets the held trigger shoot on every other step, starting with the first.
    EXPECT_EQ(fired, (std::vector<bool>{true, false, true, false, true, false}));
    EXPECT_EQ(f.gun().fire_timer, 300);
    EXPECT_EQ(f.ps()[G_VIEWLOCKED], 1u);
    EXPECT_EQ(f.ps()[G_VIEWLOCKED_ENT], f.turret.number);
    // Without the flash tag every shot is announced but none is a bullet.
    EXPECT_TRUE(f.services.bullets.empty());
    EXPECT_TRUE(f.c.fixture.cod4().turret_shots.empty());
    const EntityEventRingCod4& ring = entity_event_ring_entry(f.c.fixture.cod4(), f.turret);
    EXPECT_EQ(ring.head, 3u);
    // One event 38 for each of the three shots; the fourth slot has not been used yet.
    EXPECT_EQ(ring.events, (std::array<std::uint8_t, 4>{38, 38, 38, 0}));
    EXPECT_EQ(ring.parms, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST(MountedTurretCod4, SingleShotWeaponWaitsForARelease) {
    GunnerFixture f(50, 1);
    ASSERT_TRUE(f.c.loaded());
    const bool held[] = {true, true, true, false, true, true};
    std::vector<bool> fired;
    for (const bool h : held) {
        f.attack(h);
        f.step();
        fired.push_back(f.gun().firing);
    }
    // The first held step shoots and holding on does nothing, though the automatic weapon in the
    // test above shoots again on the third step even with twice the fire time. The release on step
    // four arms it again, for one shot on step five.
    EXPECT_EQ(fired, (std::vector<bool>{true, false, false, false, true, false}));
}

TEST(MountedTurretCod4, FrozenControlsAndUnknownWeaponDoNotFire) {
    {
        GunnerFixture f;
        ASSERT_TRUE(f.c.loaded());
        f.attack(true);
        // With this movement flag set, a held attack must not shoot.
        f.ps()[G_PM_FLAGS] |= 0x800;
        f.step();
        EXPECT_FALSE(f.gun().firing);
    }
    {
        GunnerFixture f;
        ASSERT_TRUE(f.c.loaded());
        f.gun().weapon_name = "no_such_mp";
        f.attack(true);
        f.step();
        EXPECT_FALSE(f.gun().firing);
        // Asks with `contains`, which adds no entry: without a known weapon no event may have been
        // announced.
        EXPECT_FALSE(f.c.fixture.cod4().entity_event_rings.contains(f.turret.packed()));
        // The view is still locked and the aim still clamped.
        EXPECT_EQ(f.ps()[G_VIEWLOCKED], 1u);
    }
}

TEST(MountedTurretCod4, AimIsClampedToTheArcs) {
    GunnerFixture f;
    ASSERT_TRUE(f.c.loaded());
    set_ps_float(f.ps(), ps_slot_cod4("viewangles[0]"), 80.0f);
    set_ps_float(f.ps(), G_VIEWANGLES1, -100.0f);
    // Starts away from 0 so that the final 0 proves the step writes the roll too.
    f.gun().aim_roll = 5.0f;
    f.step();
    EXPECT_EQ(f.gun().aim_pitch, 30.0f);
    EXPECT_EQ(f.gun().aim_yaw, -60.0f);
    EXPECT_EQ(f.gun().aim_roll, 0.0f);
}

TEST(MountedTurretCod4, NegativeSpreadShootsStraightAheadWithoutAntilag) {
    GunnerFixture f;
    ASSERT_TRUE(f.c.loaded());
    auto def = std::make_shared<Cod4WeaponDef>();
    def->def.name = "turret_mp";
    // A spread below 0 means no deviation: the end point has to equal the aim point exactly.
    def->player_spread = -4.0f;
    f.c.fixture.cod4().weapon_defs["turret_mp"] = def;
    f.gun().flash_word = 1;
    f.gun().flash_tag = {math::Vec3{10.0f, 0.0f, 5.0f}, math::Vec3{12.0f, 0.0f, 5.0f}, math::Vec3{}, math::Vec3{}};
    f.attack(true);
    // Three steps at the default fire time of 100 shoot on the first and third, which makes two
    // bullets.
    for (int i = 0; i < 3; ++i) f.step();
    ASSERT_EQ(f.services.bullets.size(), 2u);
    const std::deque<TurretShotCod4>& shots = f.c.fixture.cod4().turret_shots;
    ASSERT_EQ(shots.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const TurretShotCod4& shot = shots[i];
        EXPECT_EQ(shot.client, 0u);
        EXPECT_EQ(shot.end, shot.aim);
        // The shot reaches 8192 units straight ahead, which for this unturned view is along x
        // alone.
        EXPECT_EQ(shot.aim, (math::Vec3{shot.muzzle[0] + 8192.0f, shot.muzzle[1], shot.muzzle[2]}));
        EXPECT_EQ(f.services.bullets[i].turret, f.turret.number);
        EXPECT_EQ(f.services.bullets[i].start, shot.muzzle);
        EXPECT_EQ(f.services.bullets[i].end, shot.end);
        // The table handed on must be empty for such a weapon.
        EXPECT_EQ(f.services.bullets[i].antilag, 0u);
    }
    // The muzzle: the flash point moved along the view by the tag length.
    EXPECT_EQ(shots[0].muzzle, (math::Vec3{12.0f, 0.0f, 5.0f}));
}

TEST(MountedTurretCod4, ShotHistoryKeepsTheNewest4096) {
    std::deque<TurretShotCod4> history;
    for (std::int32_t i = 0; i < 4100; ++i) record_turret_shot_cod4(history, {0, i, {}, {}, {}});
    ASSERT_EQ(history.size(), 4096u);
    // 4100 shots are four too many, so times 0 to 3 drop off the front and 4 is the oldest left.
    EXPECT_EQ(history.front().time, 4);
    EXPECT_EQ(history.back().time, 4099);
}

// The head counts events in 8 bits, and its low two bits pick the slot: 255 writes slot 3, then
// wraps to 0 and bumps the overflow count.
TEST(MountedTurretCod4, EntityEventRingWrapsItsHead) {
    EntityEventRingCod4 ring;
    ring.head = 255;
    add_turret_entity_event_cod4(ring, 38, 7);
    EXPECT_EQ(ring.head, 0u);
    EXPECT_EQ(ring.overflow, 1u);
    EXPECT_EQ(ring.events[3], 38);
    EXPECT_EQ(ring.parms[3], 7);
}

}  // namespace
}  // namespace brov::game::cod4
