/*
 * Checks the lob code from its small helpers up to the whole planning step, against a hand-built
 * level. One fixture owns the clients, weapon records and cvars and hands out a view of them. A
 * second one builds on it with a bot for which a lob starts by default, so each refusal case
 * departs from that setup in one respect. Expected throws are computed by calling the probe or the
 * search directly, not written down as angles, so these tests check the wiring and not the
 * ballistics.
 */
#include "bots/cod2/lobs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/cvars.h"
#include "game/cod2/pmove_testing.h"

namespace brov::bots::cod2 {
namespace {

namespace t = game::cod2::testing;
using game::cod2::Cod2ClientRecord;

// The higher of the level's two grenade indexes, so a test can tell the first match from a later
// one.
constexpr std::uint8_t FRAG = 3;
constexpr float FRAG_RADIUS = 100.0f;

// Compares each axis with a small tolerance, since the aim point is scaled by a rounded fraction.
void expect_lob_near(const math::Vec3& got, const math::Vec3& want) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 0.01f) << "axis " << i;
}

// Writes both counts at the weapon's own index, which works only because LobLevel gives its
// grenades ammunition and clip indexes equal to their weapon index. The held bit is OR-ed in, so
// several calls add weapons, while a repeated call replaces the counts.
void give_lob_weapon(Cod2ClientRecord& record, std::uint32_t index, std::int32_t ammo, std::int32_t clip) {
    record.weapons.weapons[index / 32] |= 1u << (index % 32);
    record.weapons.ammo[index] = ammo;
    record.weapons.ammoClip[index] = clip;
}

// A level of the box room (floor 0, walls at ±256) with a rifle at 1, two
// grenades at 2 and FRAG (radius 100, speed 500, 3 s fuse) and nothing at
// 4; clients are added where the test wants them.
struct LobLevel {
    // Eight free slots. `place` indexes them unchecked, so a test must stay below 8.
    std::vector<std::optional<Cod2ClientRecord>> clients = std::vector<std::optional<Cod2ClientRecord>>(8);
    game::cod2::Cod2WeaponRecords weapons;
    CvarStore cvars;

    LobLevel() {
        // Entries 0 and 4 stay empty: index 4 can be held by a client and still have no record.
        weapons.records.resize(5);
        weapons.records[1].emplace().weaponType = game::cod2::WEAPON_TYPE_BULLET;
        for (const std::uint64_t index : {std::uint64_t{2}, std::uint64_t{FRAG}}) {
            game::cod2::Cod2WeaponRecord& frag = weapons.records[index].emplace();
            frag.weaponType = game::cod2::WEAPON_TYPE_GRENADE;
            frag.ammo_index = index;
            frag.clip_index = index;
            frag.explosionRadius = static_cast<std::int32_t>(FRAG_RADIUS);
            frag.projectileSpeed = 500;
            frag.fuseTime = 3000;
        }
    }
    // Emplacing replaces the whole record, so weapons must be given after placing, not before. The
    // default movement type 0 counts as in the game. The returned reference stays good until the
    // slot is placed again or the vector changes size.
    Cod2ClientRecord& place(std::uint64_t slot, const math::Vec3& origin, std::int32_t pm_type = 0) {
        Cod2ClientRecord& record = clients[slot].emplace();
        record.ps.origin = {origin[0], origin[1], origin[2]};
        record.ps.viewHeightCurrent = 60.0f;
        record.ps.pm_type = pm_type;
        return record;
    }
    void set(const std::string& name, const std::string& value) { cvars.insert_or_assign(name, Cvar{value}); }
    // The result only views this level's members, so it must not outlive the level. Later edits to
    // a client or cvar show through it.
    Cod2LobGame game() const {
        return Cod2LobGame{clients, &weapons, &cvars, t::box_room().level.collision.get()};
    }
};

// The last direction checked has legs of 720 and 960, a distance of 1200, so the point lies a
// third of the way along both axes.
TEST(Cod2LobAim, TheAimPointLiesAThirdOfTheWayOutBetween250And150Short) {
    struct Case {
        float enemy;
        float out;
    };
    // A third of 600 is 200, raised to 250, and a third of 1200 is 400. At 400 the least distance
    // and the cap of 150 short meet at 250. At 300 the cap wins with 150, and at 100 it would be
    // −50 and is held at 0.
    for (const Case c : {Case{600.0f, 250.0f}, Case{1200.0f, 400.0f}, Case{400.0f, 250.0f},
                         Case{300.0f, 150.0f}, Case{100.0f, 0.0f}}) {
        SCOPED_TRACE(c.enemy);
        expect_lob_near(lob_aim_point({10.0f, 20.0f, 30.0f}, {10.0f + c.enemy, 20.0f, 30.0f}),
                        {10.0f + c.out, 20.0f, 30.0f});
    }
    // Along the line between the two, whatever its direction.
    expect_lob_near(lob_aim_point({0.0f, 0.0f, 0.0f}, {0.0f, -720.0f, 960.0f}), {0.0f, -240.0f, 320.0f});
    const math::Vec3 here{5.0f, 6.0f, 7.0f};
    EXPECT_EQ(lob_aim_point(here, here), here);
}

TEST(Cod2LobWeapon, TheFirstHeldGrenadeWithAmmunitionIsPicked) {
    LobLevel level;
    Cod2ClientRecord& bot = level.place(0, {});
    // The rifle has plenty of ammunition and comes first in the range, so only its weapon type can
    // rule it out.
    give_lob_weapon(bot, 1, 90, 30);
    // This grenade is held but both its counts are 0, which leaves nothing to pick.
    give_lob_weapon(bot, 2, 0, 0);
    EXPECT_EQ(pick_grenade_weapon_cod2(1, 63, bot.weapons, level.weapons), std::nullopt);
    // Ammunition of either count makes it a throw; held without a record
    // is no grenade.
    give_lob_weapon(bot, 4, 5, 5);
    // Only the clip count is filled: 0 + 1 is enough.
    give_lob_weapon(bot, FRAG, 0, 1);
    EXPECT_EQ(pick_grenade_weapon_cod2(1, 63, bot.weapons, level.weapons), FRAG);
    // Index 2 now has one round and comes before FRAG, so the same search changes its answer.
    bot.weapons.ammo[2] = 1;
    EXPECT_EQ(pick_grenade_weapon_cod2(1, 63, bot.weapons, level.weapons), 2);
    // Resumed past the first it finds the next; a range that stops short
    // finds none.
    EXPECT_EQ(pick_grenade_weapon_cod2(3, 63, bot.weapons, level.weapons), FRAG);
    // Index 4 is held with ammunition but has no record, so the search passes over it and runs off
    // the end of the table.
    EXPECT_EQ(pick_grenade_weapon_cod2(4, 63, bot.weapons, level.weapons), std::nullopt);
    EXPECT_EQ(pick_grenade_weapon_cod2(1, 1, bot.weapons, level.weapons), std::nullopt);
    // Not held: not picked, whatever its ammunition.
    bot.weapons.weapons = {};
    EXPECT_EQ(pick_grenade_weapon_cod2(1, 63, bot.weapons, level.weapons), std::nullopt);
}

TEST(Cod2LobObjective, TheRecordsPointMustLieWithin800) {
    // With the bot at x = 100, a point's distance is its x less 100: 899 is inside the reach and
    // 900 is just outside.
    const math::Vec3 own{100.0f, 0.0f, 0.0f};
    struct Case {
        const char* name;
        LobObjective objective;
        bool within;
    };
    // The yes flag is set on purpose: the case with an unset point then shows that a fixed record
    // never gets as far as the flags.
    const auto fixed = [](std::optional<math::Vec3> point) {
        LobObjective o;
        o.fixed = true;
        o.fixed_point = point;
        o.decides_yes = true;
        return o;
    };
    // Entry 0 lies 1900 units away and entry 1 lies 799 away, so the answer tells which entry was
    // read.
    const auto listed = [](std::uint64_t index, bool yes, bool no) {
        LobObjective o;
        o.points = {{2000.0f, 0.0f, 0.0f}, {899.0f, 0.0f, 0.0f}};
        o.index = index;
        o.decides_yes = yes;
        o.decides_no = no;
        return o;
    };
    // Index 3 modulo 2 reads the near entry and index 2 the far one. The flag cases pair each flag
    // with the entry that would give the opposite answer, which proves that the flags are tested
    // before the list.
    const Case cases[] = {
        {"fixed point 799 away", fixed(math::Vec3{899.0f, 0.0f, 0.0f}), true},
        {"fixed point 800 away", fixed(math::Vec3{900.0f, 0.0f, 0.0f}), false},
        {"fixed point unset, whatever the flags", fixed(std::nullopt), false},
        {"list entry at the index", listed(1, false, false), true},
        {"index taken modulo the length", listed(3, false, false), true},
        {"the other entry", listed(2, false, false), false},
        {"the first flag says yes", listed(2, true, false), true},
        {"the second flag says no", listed(1, false, true), false},
        {"an empty list", LobObjective{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(objective_within_800(c.objective, own), c.within);
    }
}

TEST(Cod2LobObjective, TheInputsRecordFormsGiveTheirPoints) {
    // A default view carries no record at all, which gives no objective rather than an empty one.
    bots::BotView view;
    EXPECT_EQ(lob_objective_of(view), std::nullopt);
    bots::ZoneListRecordForm zones;
    zones.zones = {bots::ActionZone{{}, {}, {1.0f, 2.0f, 3.0f}, 1},
                   bots::ActionZone{{}, {}, {4.0f, 5.0f, 6.0f}, 1}};
    // A rank other than 0 shows that it is carried over as the index.
    zones.rank = 1;
    view.objective_act.record = zones;
    LobObjective want;
    want.points = {{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}};
    want.index = 1;
    EXPECT_EQ(lob_objective_of(view), want);
    view.objective_act.record = bots::CarrierRecordForm{1};
    // The carrier form has its point in the inputs' zone, not in the record, so both must be set.
    view.objective_act.zone = bots::ActionZone{{}, {}, {7.0f, 8.0f, 9.0f}, 1};
    LobObjective carried;
    carried.fixed = true;
    carried.fixed_point = math::Vec3{7.0f, 8.0f, 9.0f};
    EXPECT_EQ(lob_objective_of(view), carried);
    // This form still gives an objective, only one without a point, so it is present but never
    // within reach.
    view.objective_act.record = bots::OtherRecordForm{};
    ASSERT_TRUE(lob_objective_of(view));
    EXPECT_FALSE(objective_within_800(*lob_objective_of(view), {}));
}

TEST(Cod2LobRetreat, TheStageFollowsTheRetreatMode) {
    EXPECT_EQ(retreat_stage_cod2(nullptr), 0);
    bots::BotRecord record;
    EXPECT_EQ(retreat_stage_cod2(&record), 0);
    // Modes 0 and 2 are the two with a case of their own. Mode 1 and the unnamed value 7 both take
    // the stage for other modes.
    for (const auto& [mode, stage] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 4}, std::pair{7, 2}}) {
        record.retreat_plan = bots::RetreatPlan{{}, 0.0f, 0.0f, static_cast<bots::RetreatMode>(mode)};
        EXPECT_EQ(retreat_stage_cod2(&record), stage) << "mode " << mode;
    }
}

// The bot at (-200, 0) aiming at (50, 0) with a teammate placed by the case.
TEST(Cod2LobProbe, UnderFriendlyFireATeammateInsideTheBlastBlocksTheLob) {
    // The offset moves the mate along y from this point, so it is also the mate's distance from
    // the aim.
    const math::Vec3 aim{50.0f, 0.0f, 0.0f};
    struct Case {
        const char* name;
        const char* friendly_fire;  // null: no cvar
        float mate_offset;
        std::int32_t mate_team;
        std::int32_t mate_pm_type;
        bool found;
    };
    // The radius is 100, so an offset of 90 is inside the blast, while exactly 100 is not. "1abc"
    // still reads as 1. Movement type 1 keeps a linked mate in the game, and type 6 takes the dead
    // one out of it. The enemy case differs from the blocked one only in its team.
    const Case cases[] = {
        {"no cvar", nullptr, FRAG_RADIUS - 10.0f, 2, 0, true},
        {"friendly fire 0", "0", FRAG_RADIUS - 10.0f, 2, 0, true},
        {"friendly fire 1, mate 10 inside", "1", FRAG_RADIUS - 10.0f, 2, 0, false},
        {"friendly fire 1, mate at the radius", "1", FRAG_RADIUS, 2, 0, true},
        {"friendly fire read leniently", "1abc", FRAG_RADIUS - 10.0f, 2, 0, false},
        {"an enemy inside", "1", FRAG_RADIUS - 10.0f, 1, 0, true},
        {"a linked mate inside", "1", FRAG_RADIUS - 10.0f, 2, 1, false},
        {"a dead mate inside", "1", FRAG_RADIUS - 10.0f, 2, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LobLevel level;
        level.place(0, {-200.0f, 0.0f, 0.0f});
        level.place(1, {aim[0], aim[1] + c.mate_offset, aim[2]}, c.mate_pm_type);
        if (c.friendly_fire != nullptr) level.set("scr_friendlyfire", c.friendly_fire);
        // Indexed by slot: the bot is on team 2, and the mate's team comes from the case.
        const std::vector<std::int32_t> teams{2, c.mate_team};
        const bots::LobPlan plan = lob_probe_cod2(level.game(), 0, FRAG, aim, teams);
        EXPECT_EQ(plan.found, c.found);
    }
}

TEST(Cod2LobProbe, TheThrowLeavesTheEyeAndSparesTheOrigin) {
    LobLevel level;
    // A view height other than the fixture's 60 shows that the eye is taken from the client
    // record.
    level.place(0, {-200.0f, 0.0f, 0.0f}).ps.viewHeightCurrent = 40.0f;
    const math::Vec3 aim{50.0f, 0.0f, 0.0f};
    const std::vector<std::int32_t> teams{2};
    bots::LobThrow lob;
    // The origin raised by the view height of 40; `own` below stays on the floor, since that is
    // the point to spare.
    lob.start = {-200.0f, 0.0f, 40.0f};
    lob.own = {-200.0f, 0.0f, 0.0f};
    lob.speed = 500.0f;
    lob.fuse_ms = 3000;
    lob.explosion_radius = FRAG_RADIUS;
    const bots::LobPlan plan = lob_probe_cod2(level.game(), 0, FRAG, aim, teams);
    EXPECT_TRUE(plan.found);
    // The whole plan must equal that of a direct search, so a wrong speed, fuse, radius or start
    // passed on by the adapter can show up here.
    EXPECT_EQ(plan, bots::search_lob_cod2(*level.game().world, lob, aim));
    // A free slot, a weapon without a record or past the table, or no
    // world: no plan.
    EXPECT_FALSE(lob_probe_cod2(level.game(), 1, FRAG, aim, teams).found);
    // Index 4 is inside the table but empty, and 99 lies past its five entries, so the two calls
    // take different ways out of the grenade read.
    EXPECT_FALSE(lob_probe_cod2(level.game(), 0, 4, aim, teams).found);
    EXPECT_FALSE(lob_probe_cod2(level.game(), 0, 99, aim, teams).found);
    // Only this view is changed; the level keeps its world.
    Cod2LobGame no_world = level.game();
    no_world.world = nullptr;
    EXPECT_FALSE(lob_probe_cod2(no_world, 0, FRAG, aim, teams).found);
}

// The lob trigger: bot 0 at (-200, 0) with a frag, retreating (mode 0) for
// the first time, its enemy (slot 1) straight ahead along +x.
struct LobTrigger {
    LobLevel level;
    BotHostState<Cod2BotHostState> state = new_bot_host_state(Cod2BotHostState{}, true);
    bots::BotView view;
    // One team per slot: the bot and slot 2 are on team 2, the enemy in slot 1 is on team 1.
    std::vector<std::int32_t> teams{2, 1, 2};

    // The default of 600 units is well inside the range and puts the aim point at x = 50.
    explicit LobTrigger(float enemy_distance = 600.0f) {
        give_lob_weapon(level.place(0, {-200.0f, 0.0f, 0.0f}), FRAG, 0, 2);
        level.place(1, {-200.0f + enemy_distance, 0.0f, 0.0f});
        // Indexing creates the bot's record. No stage has been stored yet, so the first run sees
        // the retreat as new.
        bots::BotRecord& record = state.admin.records[0];
        record.retreat_plan = bots::RetreatPlan{};
        // Must match the origin in the client record: the range and the aim point use the view,
        // while the throw itself starts from the record.
        view.self.origin = {-200.0f, 0.0f, 0.0f};
        view.self.alive_playing = true;
        view.self.on_ground = true;
        view.sight.seen = true;
        view.sight.slot = 1;
        // Starts true so that a test can see whether the step cleared it.
        view.has_grenade = true;
    }
    void run() { plan_grenade_lob_cod2(state, level.game(), 0, view, teams); }
    const bots::cod2::Cod2HookTables& hooks() const { return state.game.hooks; }
};

TEST(Cod2LobTrigger, AnEnemyAtMiddleRangeStartsALob) {
    // 400 is the lowest distance accepted. At 1200 the enemy stands at x = 1000, beyond the wall
    // at 256, but the aim point at x = 200 is still inside the room.
    for (const float distance : {400.0f, 600.0f, 1200.0f}) {
        SCOPED_TRACE(distance);
        LobTrigger trigger(distance);
        trigger.run();
        const bots::LobPlan plan = lob_probe_cod2(
            trigger.level.game(), 0, FRAG,
            lob_aim_point({-200.0f, 0.0f, 0.0f}, {-200.0f + distance, 0.0f, 0.0f}), trigger.teams);
        // Stops here if the probe finds no throw, since the comparisons below would then mean
        // nothing.
        ASSERT_TRUE(plan.found);
        ASSERT_TRUE(trigger.hooks().lobs.contains(0));
        const bots::cod2::Cod2LobEntry& entry = trigger.hooks().lobs.at(0);
        EXPECT_EQ(entry.angles, (std::array<float, 2>{plan.pitch, plan.yaw}));
        EXPECT_EQ(entry.counter, 0);
        EXPECT_EQ(entry.weapon, FRAG);
        EXPECT_FALSE(trigger.view.has_grenade);
        const bots::cod2::Cod2LookOverride& look = trigger.hooks().look_override;
        EXPECT_TRUE(look.active);
        EXPECT_EQ(look.bot, 0u);
        // The override must carry the stored entry itself, counter and weapon included.
        EXPECT_EQ(look.lob, entry);
    }
}

TEST(Cod2LobTrigger, NoLobStartsOutsideTheRangeOrWhileTheBotCannotThrow) {
    struct Case {
        const char* name;
        float distance;
        // A plain function pointer, so the edits can capture nothing and work only on the trigger
        // they are given.
        void (*edit)(LobTrigger&);
    };
    // The mark for a throw in progress is set to false because its presence alone must block. Mode
    // 2 gives stage 4, which is new but starts no lob by itself. A stored stage of 1 makes the
    // same retreat no longer new. No case has an objective, so nothing else can start the lob.
    const Case cases[] = {
        {"enemy at 399", 399.0f, [](LobTrigger&) {}},
        {"enemy at 1500", 1500.0f, [](LobTrigger&) {}},
        {"airborne", 600.0f, [](LobTrigger& g) { g.view.self.on_ground = false; }},
        {"movement flag", 600.0f, [](LobTrigger& g) { g.view.self.flag_b10 = true; }},
        {"linked", 600.0f, [](LobTrigger& g) { g.view.self.pm_normal_linked = true; }},
        {"already throwing", 600.0f,
         [](LobTrigger& g) { g.state.game.hooks.adapter.throw_marks[0] = false; }},
        {"no enemy seen", 600.0f, [](LobTrigger& g) { g.view.sight.seen = false; }},
        {"no grenade ammunition", 600.0f,
         [](LobTrigger& g) { g.level.clients[0]->weapons.ammoClip[FRAG] = 0; }},
        {"not retreating", 600.0f, [](LobTrigger& g) { g.state.admin.records[0].retreat_plan.reset(); }},
        {"retreating in mode 2", 600.0f,
         [](LobTrigger& g) { g.state.admin.records[0].retreat_plan->mode = bots::RetreatMode::Priority; }},
        {"retreating as the last tick did", 600.0f,
         [](LobTrigger& g) { g.state.game.hooks.retreat_stages[0] = 1; }},
        {"friendly fire on a mate by the aim point", 600.0f,
         [](LobTrigger& g) {
             g.level.set("scr_friendlyfire", "1");
             // The mate stands exactly on the aim point, −200 + 250, and on the bot's team, so the
             // probe refuses the throw.
             g.level.place(2, {50.0f, 0.0f, 0.0f});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LobTrigger trigger(c.distance);
        // Switched on beforehand, so finding it off afterwards proves that the step clears it.
        trigger.state.game.hooks.look_override.active = true;
        c.edit(trigger);
        trigger.run();
        EXPECT_FALSE(trigger.hooks().lobs.contains(0));
        EXPECT_FALSE(trigger.hooks().look_override.active);
        // A refused lob leaves the brain's own grenade use alone.
        EXPECT_TRUE(trigger.view.has_grenade);
    }
}

TEST(Cod2LobTrigger, AnObjectiveWithin800StartsALobWithoutARetreat) {
    // The bot is at x = −200, so the zones lie 799 and 800 units away, on either side of the
    // strict limit.
    for (const auto& [x, starts] : {std::pair{599.0f, true}, std::pair{600.0f, false}}) {
        SCOPED_TRACE(x);
        LobTrigger trigger;
        // Without a retreat the stage is 0, which leaves the objective as the only possible
        // trigger.
        trigger.state.admin.records[0].retreat_plan.reset();
        bots::ZoneListRecordForm zones;
        zones.zones = {bots::ActionZone{{}, {}, {x, 0.0f, 0.0f}, 1}};
        trigger.view.objective_act.record = zones;
        trigger.run();
        EXPECT_EQ(trigger.hooks().lobs.contains(0), starts);
    }
}

TEST(Cod2LobTrigger, ALobEntryLivesUntilTheBotLeavesPlay) {
    LobTrigger trigger;
    trigger.run();
    ASSERT_TRUE(trigger.hooks().lobs.contains(0));
    // Kept as a copy, because the stored entry is edited next and erased later.
    const bots::cod2::Cod2LobEntry first = trigger.hooks().lobs.at(0);

    // The adapter counts the ticks; the lob goes on though nothing would
    // start one now, and the brain still may not throw.
    trigger.state.game.hooks.lobs.at(0).counter = 5;
    // Turned off so that the second run has to set it again.
    trigger.state.game.hooks.look_override.active = false;
    // With no enemy in sight and the bot off the ground, a start would be refused. Only the stored
    // entry can keep the lob going.
    trigger.view.sight.seen = false;
    trigger.view.self.on_ground = false;
    trigger.view.has_grenade = true;
    trigger.run();
    ASSERT_TRUE(trigger.hooks().lobs.contains(0));
    // Unchanged angles show that the throw was not planned anew.
    EXPECT_EQ(trigger.hooks().lobs.at(0).angles, first.angles);
    EXPECT_FALSE(trigger.view.has_grenade);
    const bots::cod2::Cod2LookOverride& look = trigger.hooks().look_override;
    EXPECT_TRUE(look.active);
    EXPECT_EQ(look.lob.counter, 5);
    EXPECT_EQ(look.lob.angles, first.angles);

    // Another bot's step leaves no override behind for it.
    bots::BotView other;
    // Slot 2 has no client and no lob. Since all bots share one override, the step for this slot
    // must clear what bot 0 left, while bot 0 keeps its stored entry.
    plan_grenade_lob_cod2(trigger.state, trigger.level.game(), 2, other, trigger.teams);
    EXPECT_FALSE(trigger.hooks().look_override.active);

    // Out of play: the entry goes, nothing is overridden.
    trigger.view.self.alive_playing = false;
    // Set again to show that a bot out of play returns before the flag is touched.
    trigger.view.has_grenade = true;
    trigger.run();
    EXPECT_FALSE(trigger.hooks().lobs.contains(0));
    EXPECT_FALSE(trigger.hooks().look_override.active);
    EXPECT_TRUE(trigger.view.has_grenade);
}

TEST(Cod2LobTrigger, ALeavingClientTakesItsLobWithIt) {
    LobTrigger trigger;
    trigger.run();
    ASSERT_TRUE(trigger.hooks().lobs.contains(0));
    // Set by hand, since planning a lob makes no throw mark, and the purge should have all three
    // tables to empty.
    trigger.state.game.hooks.adapter.throw_marks[0] = true;
    purge_bot_client_cod2(trigger.state.game, 0);
    EXPECT_FALSE(trigger.hooks().lobs.contains(0));
    // A stage left behind would make the next client in this slot look as if it were already
    // retreating, and its first retreat would not count as new.
    EXPECT_FALSE(trigger.hooks().retreat_stages.contains(0));
    EXPECT_FALSE(trigger.hooks().adapter.throw_marks.contains(0));
}

}  // namespace
}  // namespace brov::bots::cod2
