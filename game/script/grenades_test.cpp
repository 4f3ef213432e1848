/*
 * Throws grenades and calls strikes on a small level built from in-memory scripts and a hand-made
 * weapon table, then checks what they left behind: missile records, area links, the strike list,
 * entity fields and the captured log. The fixture loads the level in its constructor, so a test
 * asserts that the level exists before using it. RecordingLaunch takes the place of the default
 * missile services where a test must see the launch arguments, force a failure or queue a stray
 * notify. Whether a script heard anything is judged by the lines the connect thread prints, which
 * is why such tests step frames before reading the log.
 */
#include "game/script/grenades.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/script/load_testing.h"
#include "game/weapon/weapon_file.h"
#include "game/weapon/weapon_table.h"
#include "testing/log_capture.h"
#include "tools/fixtures/weapon_file.h"

namespace brov::game::script {
namespace {

using entity::EntityHandle;
using testing::script_lines;

// The connect thread waits for "artillery" and prints what it carries.
constexpr std::string_view ARTILLERY_CALLBACKS_GSC = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}

CodeCallback_PlayerConnect()
{
    self waittill("artillery", p);
    println(p);
}

CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i) {}
CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i) {}
)";

// The path call is this script's only tie to the callback script above; the SetupCallbacks it
// calls has an empty body.
constexpr std::string_view DM_GSC = R"(main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}
)";

// Weapon slots of the level: 1 the shootable grenade, 2 the smoke grenade,
// 3 the artillery caller, 4 a grenade of an explosion text outside the
// table, 5 empty.
constexpr std::uint8_t TAKE_DAMAGE = 1;
constexpr std::uint8_t SMOKE = 2;
constexpr std::uint8_t ARTILLERY = 3;
// Its definition turns "takeDamage" off, so a 3000 ms fuse stays whole and the case shows the
// explosion kind alone.
constexpr std::uint8_t ODD_KIND = 4;
// The last index of the six-slot table: inside the list, yet without a definition.
constexpr std::uint8_t EMPTY_SLOT = 5;

// Goes through weapon file text and its parser, so the keys a test gives are read the way a weapon
// file's keys are.
weapon::WeaponDef def_of(const tools::WeaponKeys& keys) {
    return weapon::build_weapon_def(weapon::parse_keyvalue_file(tools::weapon_file_text(keys)));
}

// The scripts have to be in place before load(), which compiles them. The weapon table is put in
// afterwards and replaces whatever the load left there.
struct GrenadeLevel : testing::SteppedLevel {
    GrenadeLevel() {
        f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(ARTILLERY_CALLBACKS_GSC);
        f.scripts["maps/mp/gametypes/dm.gsc"] = std::string(DM_GSC);
        load();
        // A failed load leaves no level to put the table in; the test's own ASSERT_TRUE then
        // reports it.
        if (!level) return;
        // Indices 0 to 5. Slots 0 and 5 are not filled, so both count as having no definition.
        auto table = std::make_shared<weapon::WeaponTable>(6);
        (*table)[TAKE_DAMAGE] = def_of(tools::take_damage_grenade().keys);
        (*table)[SMOKE] = def_of(tools::smoke_grenade().keys);
        (*table)[ARTILLERY] = def_of(tools::artillery_caller().keys);
        (*table)[ODD_KIND] = def_of({{"projExplosionType", "fireball"}, {"takeDamage", "0"}});
        level->weapon_data = std::move(table);
    }
    // The queue is run at once, so the connect has been handled before the test goes on to its
    // throw or call.
    void connect(std::uint32_t client, std::string name) {
        queue_client_event(*level, ClientEvent{ClientEventKind::Connect, client, std::move(name)});
        run_client_events(*level);
    }
    level::LevelState& state() { return *level->state; }
    // Reads by number and generation, as a script field read does, on a scratch context that lasts
    // for this one call.
    gsc::Value read(EntityHandle h, std::string_view name) {
        ThrowawayCtx scratch(level->vm);
        return state().get_field(scratch.ctx, h.number, h.generation, scratch.ctx.intern_exact(name));
    }
    // Interned in the level's own atom table, so the value can be compared with one read from an
    // entity field.
    gsc::Value str(std::string_view text) { return gsc::Value::string(level->vm.atoms().intern_atom(text)); }
};

// Launches through the default and records what it was given, or fails.
class RecordingLaunch : public combat::LevelMissileServices {
public:
    gsc::VmResult<EntityHandle> launch_grenade(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                               const combat::GrenadeLaunch& launch) override {
        // Recorded before the failure check, so a launch that is made to fail still counts as
        // attempted.
        launches.push_back(launch);
        if (fail) return gsc::VmError::custom("entity table full");
        // A notify queued here must never reach a script.
        ctx.queue_notify(gsc::Receiver::entity({0, host.table().generation(0)}), ctx.intern_exact("artillery"),
                         {gsc::Value::integer(1)});
        // The real launch still runs, so the missile record and trajectory a test looks at are
        // genuine.
        return LevelMissileServices::launch_grenade(host, ctx, launch);
    }
    bool fail = false;
    std::vector<combat::GrenadeLaunch> launches;
};

// EXPECT_EQ notes a wrong count and carries on, so the lookup below runs even when the count is
// off.
const damage::MissileRecord& only_missile(level::LevelState& state) {
    EXPECT_EQ(state.combat.missiles.size(), 1u);
    return state.combat.missiles.at(0);
}

TEST(ThrowGrenadeCod1, AShootableGrenadeHoldsItsFuseAndIsLinkedAsASmallBox) {
    GrenadeLevel l;
    ASSERT_TRUE(l.level);
    RecordingLaunch launch;
    const math::Vec3 start{10.0f, 20.0f, 30.0f};
    // The start, the two velocities and the times all differ, so arguments passed on in the wrong
    // order would show up below.
    throw_grenade_cod1(*l.level, 0, TAKE_DAMAGE, 7, start, {1, 2, 3}, {4, 5, 6}, 3000, 1000, launch);
    ASSERT_EQ(launch.launches.size(), 1u);
    const combat::GrenadeLaunch& given = launch.launches[0];
    EXPECT_EQ(given.model_index, 7);
    EXPECT_EQ(given.client, 0u);
    EXPECT_EQ(given.weapon, TAKE_DAMAGE);
    EXPECT_EQ(given.start, start);
    EXPECT_EQ(given.velocity, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(given.thrower_velocity, (math::Vec3{4, 5, 6}));
    EXPECT_EQ(given.fuse, 3000);
    EXPECT_EQ(given.time, 1000);

    const damage::MissileRecord& m = only_missile(l.state());
    EXPECT_EQ(m.explosion_kind, 0u);
    // Thrown at 1000, the fuse of 3000 would end at 4000. That is later than 1000 + 500, so 1500
    // becomes the explode time and 4000 is held.
    EXPECT_EQ(m.explode_time, 1500);
    EXPECT_EQ(m.held_fuse_time, 4000);
    EXPECT_EQ(m.held_fuse_bytes, (std::array<std::uint8_t, 3>{1, 1, 1}));
    EXPECT_EQ(m.flags, 0x10);
    const area::AreaLink& link = l.state().geometry.area_tree.links.at(m.entity.number);
    EXPECT_TRUE(link.linked());
    EXPECT_EQ(link.contents, 0x2000u);
    // On x the start 10 gives 10 - 6 - 1 = 3 and 10 + 6 + 1 = 17. The box begins at the grenade's
    // own height, so z runs from 30 - 1 = 29 to 30 + 6 + 1 = 37.
    EXPECT_EQ(link.absmin, (math::Vec3{3.0f, 13.0f, 29.0f}));
    EXPECT_EQ(link.absmax, (math::Vec3{17.0f, 27.0f, 37.0f}));
}

// The launched grenade keeps the thrower's motion along the throw and
// none across it: its trajectory's delta is the truncated throw plus that
// projection.
TEST(ThrowGrenadeCod1, TheGrenadeInheritsTheThrowersMotionAlongTheThrow) {
    GrenadeLevel l;
    ASSERT_TRUE(l.level);
    throw_grenade_cod1(*l.level, 0, SMOKE, 0, {0, 0, 0}, {300.5f, 0, 0}, {40, 25, 0}, 3000, 1000);
    const damage::MissileRecord& m = only_missile(l.state());
    // The throw's 300.5 is cut to 300 and the thrower's 40 along x is added, giving 340; the 25
    // along y is across the throw and drops out.
    EXPECT_EQ(m.pos.trDelta, (math::Vec3{340, 0, 0}));
}

TEST(ThrowGrenadeCod1, TheBoxIsTwoSingleAdditionsPerCorner) {
    GrenadeLevel l;
    ASSERT_TRUE(l.level);
    // 2^24 + 2 loses the 6 and the 1 differently when summed in one step.
    const float x = 16777218.0f;
    throw_grenade_cod1(*l.level, 0, TAKE_DAMAGE, 0, {x, 0.5f, 0.0f}, {}, {}, 3000, 0);
    const damage::MissileRecord& m = only_missile(l.state());
    const area::AreaLink& link = l.state().geometry.area_tree.links.at(m.entity.number);
    // The expected corners are summed in the same two steps, in single precision, and compared
    // exactly. Above 2^24 floats lie 2 apart, so on the high side 16777224 + 1 rounds back to
    // 16777224, while the low side comes out as 16777211.
    const float lo = (x + -6.0f) + -1.0f;
    const float hi = (x + 6.0f) + 1.0f;
    EXPECT_EQ(link.absmin[0], lo);
    EXPECT_EQ(link.absmax[0], hi);
    EXPECT_EQ(link.absmin[1], (0.5f + -6.0f) + -1.0f);
}

TEST(ThrowGrenadeCod1, AShortFuseOrAnotherWeaponIsLeftAsLaunched) {
    struct Case {
        std::string name;
        std::uint8_t weapon;
        std::int32_t fuse;
        std::uint32_t kind;
        std::int32_t explode_time;
    };
    // Times are 1000 plus the fuse. A fuse of 500 ends exactly at the arming limit and is not
    // held, because only a later end is. A fuse of 0 ends at 3500, so the launch itself puts 2500
    // ms in its place.
    const Case cases[] = {
        {"a 400 ms fuse", TAKE_DAMAGE, 400, 0, 1400},
        {"exactly the arming window", TAKE_DAMAGE, 500, 0, 1500},
        {"smoke", SMOKE, 3000, 1, 4000},
        {"a text outside the table", ODD_KIND, 3000, 0, 4000},
        {"an empty slot", EMPTY_SLOT, 3000, 0, 4000},
        {"past the list", 200, 3000, 0, 4000},
        {"no fuse given", SMOKE, 0, 1, 3500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh level for each case, since only_missile expects a single record.
        GrenadeLevel l;
        ASSERT_TRUE(l.level);
        throw_grenade_cod1(*l.level, 1, c.weapon, 0, {1, 2, 3}, {}, {}, c.fuse, 1000);
        const damage::MissileRecord& m = only_missile(l.state());
        EXPECT_EQ(m.explosion_kind, c.kind);
        EXPECT_EQ(m.explode_time, c.explode_time);
        EXPECT_EQ(m.flags, 0);
        // These are the bytes of a record whose fuse was never held, as against 1, 1, 1 for a held
        // one.
        EXPECT_EQ(m.held_fuse_bytes, (std::array<std::uint8_t, 3>{0, 0, 2}));
        EXPECT_FALSE(l.state().geometry.area_tree.links.at(m.entity.number).linked());
    }
}

TEST(ThrowGrenadeCod1, AFailedLaunchWarnsAndStops) {
    GrenadeLevel l;
    ASSERT_TRUE(l.level);
    RecordingLaunch launch;
    launch.fail = true;
    brov::testing::LogCapture log("grenade_not_spawned.log", "warn");
    // The warning must carry both the client number given here and the error text the failed
    // launch returned.
    throw_grenade_cod1(*l.level, 3, TAKE_DAMAGE, 0, {}, {}, {}, 3000, 0, launch);
    EXPECT_TRUE(l.state().combat.missiles.empty());
    const std::string text = log.text();
    EXPECT_NE(text.find("the grenade client 3 threw was not spawned: entity table full"), std::string::npos) << text;
    EXPECT_NE(text.find("brov_server::game::script"), std::string::npos) << text;
}

TEST(CallArtilleryCod1, TheStrikeTakesTheWeaponFileAndTheCallerHearsTheTarget) {
    GrenadeLevel l;
    ASSERT_TRUE(l.level);
    l.connect(0, "ann");
    brov::testing::LogCapture log("artillery_notify.log");
    const math::Vec3 target{100.0f, 200.0f, 30.0f};
    // With t at 5000 the strike's first step is due 50 ms later, its first marker after 250 ms and
    // its first shell after 2000 ms, as checked below.
    call_artillery_cod1(*l.level, 0, ARTILLERY, target, 5000);

    ASSERT_EQ(l.state().temp_events.artillery_strikes.size(), 1u);
    const temp_entity::ArtilleryStrike& s = l.state().temp_events.artillery_strikes[0];
    EXPECT_EQ(s.owner, (temp_entity::StrikeOwner{1, 0}));
    EXPECT_EQ(s.schedule.min_delay, 300);
    EXPECT_EQ(s.schedule.max_delay, 900);
    EXPECT_EQ(s.schedule.target, target);
    EXPECT_EQ(s.schedule.count, 6);
    EXPECT_EQ(s.schedule.radius, 300.0f);
    EXPECT_EQ(s.parm, 4);
    EXPECT_EQ(s.shell_speed, 1500.0f);
    EXPECT_EQ(s.shell_value, 400);
    EXPECT_EQ(s.schedule.markers_emitted, 0);
    EXPECT_EQ(s.schedule.next_marker_time, 5250);
    EXPECT_EQ(s.schedule.shells_fired, 0);
    EXPECT_EQ(s.schedule.next_shell_time, 7000);
    EXPECT_EQ(s.schedule.next_step_time, 5050);
    EXPECT_FALSE(s.schedule.finished);
    EXPECT_EQ(s.shell_flag, ARTILLERY);

    EXPECT_EQ(l.read(s.entity, "classname"), l.str("rocket"));
    EXPECT_EQ(l.read(s.entity, "origin"), gsc::Value::vector(target));
    // The link list may be too short to have a slot for the marker's number, so it is indexed only
    // after a bounds check. No slot and an unlinked slot both pass.
    const area::AreaLink* link = s.entity.number < l.state().geometry.area_tree.links.size()
                                     ? &l.state().geometry.area_tree.links[s.entity.number]
                                     : nullptr;
    EXPECT_TRUE(link == nullptr || !link->linked());
    // Steps a frame before the log is read, so the connect thread's line is there to be found.
    l.frame(50);
    // The caller stands at the origin: the line is the target.
    EXPECT_EQ(script_lines(log.text()), std::vector<std::string>{"(100.00, 200.00, 30.00)"});
}

TEST(CallArtilleryCod1, AWeaponWithoutADefinitionDoesNothingAtAll) {
    // An unfilled slot inside the table, the unfilled slot 0, the first index past the end and the
    // largest index a byte can hold.
    for (const std::uint8_t weapon : {EMPTY_SLOT, std::uint8_t{0}, std::uint8_t{6}, std::uint8_t{255}}) {
        SCOPED_TRACE(static_cast<int>(weapon));
        GrenadeLevel l;
        ASSERT_TRUE(l.level);
        // Compared again after the call: an unchanged next number shows that no marker took a
        // fresh entity slot.
        const std::uint32_t fresh = l.state().table().next_fresh();
        // Captured at trace level, so that a message of even the lowest level would break the
        // empty-log check.
        brov::testing::LogCapture log("artillery_no_weapon.log", "trace");
        call_artillery_cod1(*l.level, 0, weapon, {1, 2, 3}, 0);
        EXPECT_TRUE(l.state().temp_events.artillery_strikes.empty());
        EXPECT_TRUE(l.state().temp_events.entities.empty());
        EXPECT_EQ(l.state().table().next_fresh(), fresh);
        EXPECT_EQ(log.text(), "");
    }
}

TEST(CallArtilleryCod1, AFreeCallerSlotGetsTheStrikeAndNoNotify) {
    GrenadeLevel l;
    ASSERT_TRUE(l.level);
    l.connect(0, "ann");
    brov::testing::LogCapture log("artillery_free_slot.log");
    // Only client 0 is connected, so none of these three callers is a live client. Each call still
    // adds its strike, and the owner keeps the number it was given.
    call_artillery_cod1(*l.level, 5, ARTILLERY, {1, 2, 3}, 0);
    call_artillery_cod1(*l.level, 1022, ARTILLERY, {1, 2, 3}, 0);
    call_artillery_cod1(*l.level, 5000, ARTILLERY, {1, 2, 3}, 0);
    EXPECT_EQ(l.state().temp_events.artillery_strikes.size(), 3u);
    EXPECT_EQ(l.state().temp_events.artillery_strikes[0].owner, (temp_entity::StrikeOwner{1, 5}));
    // Client 0's thread is still waiting for "artillery", so a notify sent to the wrong entity
    // would print a line in these frames.
    l.frame(50);
    l.frame(50);
    EXPECT_TRUE(script_lines(log.text()).empty());
}

TEST(CallArtilleryCod1, AMarkerThatCannotSpawnWarnsAndLosesTheBarrage) {
    GrenadeLevel l;
    ASSERT_TRUE(l.level);
    {
        ThrowawayCtx scratch(l.level->vm);
        // Spawns until the table refuses, so the marker has no slot left. The scratch context ends
        // with the enclosing block, before the call under test.
        while (l.state().table().spawn_entity(scratch.ctx)) {
        }
    }
    brov::testing::LogCapture log("artillery_not_spawned.log", "warn");
    call_artillery_cod1(*l.level, 2, ARTILLERY, {1, 2, 3}, 0);
    EXPECT_TRUE(l.state().temp_events.artillery_strikes.empty());
    const std::string text = log.text();
    EXPECT_NE(text.find("the barrage client 2 called was not spawned: entity table full"), std::string::npos) << text;
    EXPECT_NE(text.find("brov_server::game::script"), std::string::npos) << text;
}

TEST(ThrowGrenadeCod1, WhatTheLaunchQueuesIsNeverDelivered) {
    GrenadeLevel l;
    ASSERT_TRUE(l.level);
    l.connect(0, "ann");
    RecordingLaunch launch;
    brov::testing::LogCapture log("grenade_throwaway.log");
    // The recording launch queues an "artillery" notify for client 0, whose connect thread waits
    // for just that. If the throw passed its queue on, the thread would print 1.
    throw_grenade_cod1(*l.level, 0, SMOKE, 0, {}, {}, {}, 3000, 0, launch);
    // Makes sure the launch did run, as otherwise the silent log would prove nothing.
    ASSERT_EQ(launch.launches.size(), 1u);
    l.frame(50);
    l.frame(50);
    EXPECT_TRUE(script_lines(log.text()).empty());
}

}  // namespace
}  // namespace brov::game::script
