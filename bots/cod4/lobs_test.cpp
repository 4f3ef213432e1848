/*
 * Checks the CoD4 lob probe on a small level with four bots in the demo room. Each test builds a
 * fresh LobRig4, whose untouched state gives a throw, then changes settings, views, weapon lists
 * or the cache and looks at whether a plan is still found. Where the plan itself matters, it is
 * compared with a search run on a throw filled in by hand. The last test goes through the bot
 * host's lob hook and expects the same answer as the direct probe.
 */
#include "bots/cod4/lobs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bots/cod4/brain_adapter.h"
#include "bots/cod4/driver.h"
#include "bots/cod4/nav_inputs.h"
#include "bots/cod4/world_testing.h"
#include "bots/console.h"
#include "bots/menus.h"
#include "bots/lob_search.h"
#include "engine/cvars.h"
#include "game/cod4/host_state.h"
#include "game/cod4/playing_level_testing.h"
#include "game/cod4/pmove_weapon_testing.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "world/entity_text.h"

namespace brov::bots::cod4 {
namespace {

constexpr std::uint64_t LOBBER = 3;
constexpr std::uint64_t LOB_MATE = 1;
constexpr std::uint64_t LOB_OTHER = 2;
// The grenade's weapon values: radius 100, speed 300, upward speed 50 and a
// three-second fuse.
constexpr std::int32_t LOB_RADIUS = 100;
constexpr std::int32_t LOB_SPEED = 300;
constexpr std::int32_t LOB_UP_SPEED = 50;
constexpr std::int32_t LOB_FUSE = 3000;
// The bot in one corner of the demo room (floor 0, walls at 0 and 256,
// ceiling 128) lobs at the far corner.
constexpr math::Vec3 LOBBER_AT{20.0f, 20.0f, 0.0f};
constexpr math::Vec3 LOB_POINT{200.0f, 200.0f, 0.0f};

// The test level with four bots, the demo room's collision as the bots'
// world and scripted client views: the bot with a rifle and the grenade
// (its weapon list: the rifle, then the grenade), a teammate and one more
// client away from the point.
struct LobRig4 {
    LobRig4() {
        fixture.load();
        // `world` points into `fixture` from here on, so a rig must not be copied or moved.
        world.running_level = &*fixture.level;
        world.table_size = level().clients.records.size();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(add_bot_shared(world, BOT_TEAM_AUTO, std::nullopt, false, cod1_weapon_table()), std::size_t(i));
        // Index 0 is no weapon and 1 the rifle, which has no grenade values.
        std::vector<game::cod4::WeaponRecordCod4>& cache = cod4().weapon_cache.entries;
        // Makes sure indices 0 and 1 exist, so the grenade appended next gets an index of at least
        // 2.
        if (cache.size() < 2) cache.resize(2);
        grenade = add_weapon(LOB_SPEED, LOB_UP_SPEED, LOB_FUSE, LOB_RADIUS);
        // With this height the throw starts at (20, 20, 60).
        view(LOBBER, LOBBER_AT).viewHeightCurrent = 60.0f;
        // This client and the next each stand 180 from the point, outside the blast of 100, so
        // neither stops the throw until a test moves one closer.
        view(LOB_MATE, {200.0f, 20.0f, 0.0f});
        view(LOB_OTHER, {20.0f, 200.0f, 0.0f});
        // Grenade slots count from 1, so the grenade is slot 2, the default of probe().
        part().weapon_lists[LOBBER] = {1, grenade};
        const Result<std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4>> room =
            game::cod4::testing::playing_level_world_cod4();
        EXPECT_TRUE(room) << (room ? "" : room.error().joined());
        const std::vector<world::SpawnArgs> entities =
            world::split_entity_blocks(tools::cod4_demo_entity_string());
        const std::shared_ptr<const nav::LevelNavSource> source =
            cod4::gather_cod4_nav_inputs(*room, entities, {});
        EXPECT_TRUE(source && source->collision);
        // The handles carry two forms of the same room: the collision world the lobs fly through
        // and the loaded CoD4 world.
        if (source) part().collision_handles = Cod4CollisionHandles{source->collision, *room};
    }
    game::level::LevelState& level() { return *world.running_level->state; }
    Cod4BotHostState& part() { return world.bot_state()->game; }
    game::cod4::HostState& cod4() { return game::cod4::cod4_host_state(level()); }
    // A live player's view of `slot` at `origin`.
    ClientView& view(std::uint64_t slot, const math::Vec3& origin) {
        // Each call sets the player alive again, so a test that wants a dead or absent player must
        // change the fields after calling this.
        ClientView& v = part().client_views[slot];
        v.pm_type = 0;
        v.otherFlags = 4;
        v.origin = origin;
        level().client_record(static_cast<std::uint32_t>(slot))->dead = false;
        return v;
    }
    // A weapon cache entry with these values, its index.
    std::uint32_t add_weapon(std::int32_t speed, std::int32_t up_speed, std::int32_t fuse,
                             std::int32_t radius) {
        namespace t = game::cod4::testing;
        game::cod4::WeaponRecordCod4 entry =
            t::weapon_record_with_keys_cod4(0, {{t::weapon_key_cod4("projectileSpeed"), speed},
                                                {t::weapon_key_cod4("projectileSpeedUp"), up_speed},
                                                {t::weapon_key_cod4("explosionRadius"), radius},
                                                {t::weapon_key_cod4("fuseTime"), fuse}});
        // The probe takes speeds and radius from the keyed parameters but the fuse from this
        // field, so it has to be set as well.
        entry.fuseTime = fuse;
        cod4().weapon_cache.entries.push_back(entry);
        return static_cast<std::uint32_t>(cod4().weapon_cache.entries.size() - 1);
    }
    void set(const char* name, const char* value) { engine::set_cvar(level().cvars(), name, value); }
    LobPlan probe(std::span<const std::int32_t> teams, std::uint8_t slot = 2) {
        return lob_probe_cod4(part(), world.running_level, LOBBER, slot, LOB_POINT, teams);
    }

    // Declared before `world`, which points into it, so it is destroyed after `world`.
    game::cod4::testing::Cod4Level fixture;
    testing::FieldWorld world;
    std::uint32_t grenade = 0;
};

// The throw the probe is expected to fly, made here field by field.
LobPlan expected_lob(const world::CollisionWorld& world, const math::Vec3& origin, float eye,
                           float speed, float up_speed, std::int32_t fuse, float radius) {
    // Only the search is shared with the probe, so a wrong start, speed, fuse or radius read by
    // the probe can show up as a different plan.
    LobThrow lob;
    lob.start = {origin[0], origin[1], origin[2] + eye};
    lob.own = origin;
    lob.speed = speed;
    lob.up_speed = up_speed;
    lob.fuse_ms = fuse;
    lob.explosion_radius = radius;
    return search_lob_cod2(world, lob, LOB_POINT);
}

// Indexed by slot: the bot (3) and the mate (1) are on team 2, the other client (2) is on team 1.
const std::vector<std::int32_t> LOB_TEAMS = {1, 2, 1, 2};

TEST(Cod4LobProbe, ALiveTeammateInsideTheBlastForbidsTheLobWhileFriendlyFireIsOn) {
    struct Case {
        const char* name;
        const char* fftype;
        const char* friendlyfire;
        float mate_off;
        bool lob;
    };
    // The edge of the blast is exclusive: 90 off puts the mate at (200, 110) and forbids the
    // throw, exactly 100 off does not. The text `2x` reads as 2, which counts as on, and a null
    // leaves the setting unset.
    const Case cases[] = {
        {"friendly fire, mate 10 inside the radius", "0", "1", 90.0f, false},
        {"friendly fire, mate exactly at the radius", "0", "1", 100.0f, true},
        {"both off, mate inside", "0", "0", 90.0f, true},
        {"both absent, mate inside", nullptr, nullptr, 90.0f, true},
        {"team friendly fire alone, mate inside", "1", nullptr, 90.0f, false},
        {"team friendly fire alone, mate at the radius", "1", "0", 100.0f, true},
        {"friendly fire read leniently", "0", "2x", 90.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LobRig4 rig;
        if (c.fftype) rig.set("scr_team_fftype", c.fftype);
        if (c.friendlyfire) rig.set("scr_friendlyfire", c.friendlyfire);
        // Moves the mate from its place in the rig to `mate_off` short of the point along y.
        rig.view(LOB_MATE, {LOB_POINT[0], LOB_POINT[1] - c.mate_off, LOB_POINT[2]});
        EXPECT_EQ(rig.probe(LOB_TEAMS).found, c.lob);
    }
}

TEST(Cod4LobProbe, OnlyALivingListedTeammateOfABotOnTeamOneOrTwoCounts) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> teams;
        std::int32_t mate_pm_type;
        std::int32_t mate_other_flags;
        bool mate_dead;
        bool lob;
    };
    // The bot is slot 3, so a list of three entries gives it no team and therefore no teammates.
    // Sharing team 3 does not make teammates either. A `pm_type` of 1 still counts as alive, 2
    // does not.
    const Case cases[] = {
        {"a live teammate", LOB_TEAMS, 0, 4, false, false},
        {"a live teammate on team 1", {2, 1, 2, 1}, 1, 4, false, false},
        {"the bot on team 3", {3, 3, 3, 3}, 0, 4, false, true},
        {"the bot past the team list", {2, 2, 2}, 0, 4, false, true},
        {"the mate past the team list", {2, 2}, 0, 4, false, true},
        {"the mate on the other team", {2, 1, 2, 2}, 0, 4, false, true},
        {"a dead mate", LOB_TEAMS, 0, 4, true, true},
        {"a mate in pm_type 2", LOB_TEAMS, 2, 4, false, true},
        {"a mate not playing", LOB_TEAMS, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LobRig4 rig;
        rig.set("scr_friendlyfire", "1");
        ClientView& mate = rig.view(LOB_MATE, {LOB_POINT[0], LOB_POINT[1] - 90.0f, LOB_POINT[2]});
        // These values go in after view(), which has just marked the mate alive and playing.
        mate.pm_type = c.mate_pm_type;
        mate.otherFlags = c.mate_other_flags;
        rig.level().client_record(static_cast<std::uint32_t>(LOB_MATE))->dead = c.mate_dead;
        EXPECT_EQ(rig.probe(c.teams).found, c.lob);
    }

    // Without a view the mate is nobody; the bot itself never counts.
    LobRig4 rig;
    rig.set("scr_friendlyfire", "1");
    rig.view(LOB_MATE, {LOB_POINT[0], LOB_POINT[1] - 90.0f, LOB_POINT[2]});
    game::script::Level* level = rig.world.running_level;
    // The mate is 90 from the point and the radius is 100, so it counts until its view is erased
    // below.
    EXPECT_TRUE(teammate_near_point_cod4(rig.part(), level, LOBBER, LOB_TEAMS, LOB_POINT, 100.0f));
    rig.part().client_views.erase(LOB_MATE);
    EXPECT_FALSE(teammate_near_point_cod4(rig.part(), level, LOBBER, LOB_TEAMS, LOB_POINT, 100.0f));
    EXPECT_TRUE(rig.probe(LOB_TEAMS).found);
    // The bot stands on this very point, at distance 0, so a false answer shows that its own slot
    // is skipped.
    EXPECT_FALSE(teammate_near_point_cod4(rig.part(), level, LOBBER, LOB_TEAMS, LOBBER_AT, 100.0f));
}

TEST(Cod4LobProbe, AMissingGrenadeViewOrWorldGivesNoPlan) {
    {
        LobRig4 rig;
        // A throw must work before anything is changed, or the refusals below would prove nothing.
        ASSERT_TRUE(rig.probe(LOB_TEAMS).found) << "the rig lobs as it stands";
    }
    struct Case {
        const char* name;
        void (*edit)(LobRig4&);
        std::uint8_t slot;
    };
    // Each case breaks one input. Slot 2 is the working grenade slot, so where it is used the edit
    // alone must cause the refusal.
    const Case cases[] = {
        {"grenade slot 0", [](LobRig4&) {}, 0},
        {"grenade slot past the list", [](LobRig4&) {}, 3},
        {"weapon index past the cache",
         [](LobRig4& rig) {
             // The cache size is the first index that is no longer valid, which tests the bound
             // exactly.
             rig.part().weapon_lists[LOBBER][1] =
                 static_cast<std::uint32_t>(rig.cod4().weapon_cache.entries.size());
         },
         2},
        {"weapon index 0", [](LobRig4& rig) { rig.part().weapon_lists[LOBBER][1] = 0; }, 2},
        {"no weapon list", [](LobRig4& rig) { rig.part().weapon_lists.erase(LOBBER); }, 2},
        {"no client view", [](LobRig4& rig) { rig.part().client_views.erase(LOBBER); }, 2},
        {"no collision handles", [](LobRig4& rig) { rig.part().collision_handles.reset(); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LobRig4 rig;
        c.edit(rig);
        EXPECT_FALSE(rig.probe(LOB_TEAMS, c.slot).found);
    }
    // The null level needs its own check, since probe() passes the rig's running level.
    LobRig4 rig;
    EXPECT_FALSE(lob_probe_cod4(rig.part(), nullptr, LOBBER, 2, LOB_POINT, LOB_TEAMS).found) << "no level";
}

TEST(Cod4LobProbe, ThePlanIsTheLobSearchFromTheEyeWithTheWeaponsValues) {
    LobRig4 rig;
    const world::CollisionWorld& world = *rig.part().collision_handles->world;
    const LobPlan plan = rig.probe(LOB_TEAMS);
    ASSERT_TRUE(plan.found);
    EXPECT_EQ(plan, expected_lob(world, LOBBER_AT, 60.0f, 300.0f, 50.0f, 3000, 100.0f));

    // Another eye height, place and grenade: still the search of its own
    // throw, which differs from the first.
    const std::uint32_t other = rig.add_weapon(450, 120, 2000, 60);
    // The new grenade comes first in the list, hence slot 1 in the probe below.
    rig.part().weapon_lists[LOBBER] = {other, 1};
    const math::Vec3 crouched{60.0f, 40.0f, 0.0f};
    // This throw starts at (60, 40, 40).
    rig.view(LOBBER, crouched).viewHeightCurrent = 40.0f;
    const LobPlan second = rig.probe(LOB_TEAMS, 1);
    EXPECT_EQ(second, expected_lob(world, crouched, 40.0f, 450.0f, 120.0f, 2000, 60.0f));
    // Two equal plans would mean the comparisons above could pass without the new values having
    // any effect.
    EXPECT_NE(second, plan);

    // A blast wider than any landing's distance from the bot spares it
    // nowhere.
    const std::uint32_t huge = rig.add_weapon(LOB_SPEED, LOB_UP_SPEED, LOB_FUSE, 1000);
    // The room measures 256 by 256 by 128, so its longest diagonal is 384 and a blast of 1000
    // reaches the bot from anywhere inside. The rig turns no friendly fire on, so the refusal
    // comes from the bot's own origin.
    rig.part().weapon_lists[LOBBER] = {huge};
    EXPECT_FALSE(rig.probe(LOB_TEAMS, 1).found);
}

TEST(Cod4LobProbe, TheTicksLobHookFillsTheViewsLobSolution) {
    LobRig4 rig;
    NeutralBotAdapterCod4 adapter;
    BotHostCod4 bots_host(rig.world, adapter);
    BotView view;
    // The hook takes `frag_weapon` as the 1-based grenade slot, so 2 must give the same plan as
    // the direct probe with its default slot.
    view.self.frag_weapon = 2;
    const std::vector<std::int32_t> teams = LOB_TEAMS;
    bots_host.lob_probe(LOBBER, view, LOB_POINT, teams);
    EXPECT_EQ(view.lob_plan, rig.probe(LOB_TEAMS));
    EXPECT_TRUE(view.lob_plan.found);
    // `view` still holds the found plan, so this also shows that the hook replaces an old plan
    // when there is no grenade.
    view.self.frag_weapon = 0;
    bots_host.lob_probe(LOBBER, view, LOB_POINT, teams);
    EXPECT_FALSE(view.lob_plan.found);
}

}  // namespace
}  // namespace brov::bots::cod4
