/*
 * Drives the CoD4 bots' helper functions one at a time against a small loaded level, without
 * running a whole bot tick. The rig loads the level, points a test world at it and adds bots. A
 * typical test edits a player state, refreshes the client views and then reads what a helper makes
 * of them, because the helpers read the views and not the player states. Collision handles,
 * navigation source and graph are put into the bot host state by hand where a test needs them, so
 * no navigation job has to finish. Some tests take the level or the host state away to pin the
 * answers without them.
 */
#include "bots/cod4/driver.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/internal_error.h"
#include "bots/cod4/driver_testing.h"
#include "bots/cod4/hooks.h"
#include "bots/cod4/nav_inputs.h"
#include "bots/cod4/turrets.h"
#include "bots/cod4/world_testing.h"
#include "bots/console.h"
#include "bots/menus.h"
#include "cod4/net/wire.h"
#include "engine/cvars.h"
#include "game/cod4/host_state.h"
#include "game/cod4/model_bodies_testing.h"
#include "game/cod4/playing_level_testing.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"
#include "nav/graph.h"
#include "nav/level_source.h"
#include "world/collision/clip_world_testing.h"
#include "world/entity_numbers.h"

namespace brov::bots::cod4 {
namespace {

// The test level running with `bots` bots in it, each with a fresh player
// state.
struct DriverRig4 {
    // The empty script name keeps the test level's own map script.
    explicit DriverRig4(int bots = 1) : DriverRig4(bots, {}, game::cod4::testing::cod4_level_data()) {}
    // With the map script `map_script` (none: the test level's own) and the
    // level data `data`.
    DriverRig4(int bots, std::string_view map_script, game::cod4::Cod4LevelData data) {
        // The script has to be in place before the load below, which is what reads it.
        if (!map_script.empty()) fixture.f.scripts["maps/mp/t1.gsc"] = std::string(map_script);
        fixture.load(std::move(data));
        // A raw pointer into the fixture: the rig's world is usable only while the fixture's level
        // lives.
        world.running_level = &*fixture.level;
        // The slot table follows the level's client records, and is sized before the first bot is
        // added.
        world.table_size = level().clients.records.size();
        for (int i = 0; i < bots; ++i) {
            // Slots must come out as 0, 1, 2 and so on, since the tests name their bots by literal
            // slot numbers.
            EXPECT_EQ(add_bot_shared(world, BOT_TEAM_AUTO, std::nullopt, false, cod1_weapon_table()),
                      std::size_t(i));
            cod4().client_records.at(static_cast<std::size_t>(i)).player = brov::cod4::new_player_state_cod4();
        }
    }
    game::level::LevelState& level() { return *world.running_level->state; }
    // Dereferences without a check, so it must not be called once a test has reset the world's
    // state.
    BotHostStateCod4& state() { return *world.bot_state(); }
    game::cod4::HostState& cod4() { return game::cod4::cod4_host_state(level()); }
    template <typename Edit>
    void edit_player(std::size_t slot, Edit edit) {
        testing::edit_player_cod4(level(), slot, edit);
    }
    void set_other_flags(std::size_t slot, std::uint32_t flags) {
        testing::set_other_flags_cod4(level(), slot, flags);
    }
    void stand(std::size_t slot, const math::Vec3& origin) { testing::stand_cod4(level(), slot, origin); }
    // Takes the player states over into the client views. An edit made after the last call is not
    // yet seen by the readers under test.
    void refresh() { refresh_bot_views_cod4(state(), *world.running_level); }

    // Declared before the world so that it is destroyed after it: the world points at the level
    // held here.
    game::cod4::testing::Cod4Level fixture;
    testing::FieldWorld world;
};

// Follows one bot's crouch hold through its life: joined by an event 7, kept in the air or in a
// blocked box, dropped when the box is free or movement is no longer normal.
TEST(Cod4BotViews, TwoCrouchEventsJoinTheHoldOnce) {
    DriverRig4 rig;
    rig.stand(0, {0.0f, 0.0f, 0.0f});
    rig.refresh();
    EXPECT_FALSE(rig.state().game.crouch_hold.contains(0));
    rig.edit_player(0, [](game::cod4::PlayerStateCod4& ps) {
        ps.events.push(7, 0);
        ps.events.push(3, 0);
        ps.events.push(7, 0);
    });
    rig.refresh();
    // Two events 7 with another event between them leave a single entry, as the hold is a set of
    // slots.
    EXPECT_EQ(rig.state().game.crouch_hold, (std::set<std::uint64_t>{0}));
    // The last sequence number is remembered, so a later refresh can tell new events from those
    // already taken.
    EXPECT_EQ(rig.state().game.crouch_event_seen.at(0),
              rig.state().game.client_views.at(0).events.eventSequence);

    // Standing in the air keeps it, as does a box that starts in solid.
    auto clip = std::make_shared<world::testing::ScriptedClipWorld>();
    // The scripted clip world gives this answer to the trace and counts the calls, which shows
    // whether a trace was made at all.
    clip->answer.startsolid = 1;
    rig.state().game.collision_handles = Cod4CollisionHandles{nullptr, clip};
    rig.edit_player(0, [](game::cod4::PlayerStateCod4& ps) { ps.groundEntityNum = world::ENTITY_NUM_NONE; });
    rig.refresh();
    EXPECT_TRUE(rig.state().game.crouch_hold.contains(0));
    // A bot in the air keeps its hold without the cost of a trace.
    EXPECT_EQ(clip->traces, 0);
    rig.edit_player(0, [](game::cod4::PlayerStateCod4& ps) { ps.groundEntityNum = 0; });
    rig.refresh();
    EXPECT_TRUE(rig.state().game.crouch_hold.contains(0));
    // Back on the ground, one refresh makes exactly one trace for the only bot.
    EXPECT_EQ(clip->traces, 1);
    EXPECT_EQ(clip->last_mask, 0x2810011u);
    clip->answer.startsolid = 0;
    // The earlier events 7 are still behind the bot here; they were already taken, so they do not
    // put it back into the hold.
    rig.refresh();
    EXPECT_FALSE(rig.state().game.crouch_hold.contains(0));

    // Leaving normal movement leaves it too, whatever the events say.
    rig.edit_player(0, [](game::cod4::PlayerStateCod4& ps) { ps.events.push(7, 0); });
    rig.refresh();
    ASSERT_TRUE(rig.state().game.crouch_hold.contains(0));
    // The new event arrives in the same refresh as the changed movement type, so this pins which
    // of the two wins.
    rig.edit_player(0, [](game::cod4::PlayerStateCod4& ps) {
        ps.pm_type = 1;
        ps.events.push(7, 0);
    });
    rig.refresh();
    EXPECT_FALSE(rig.state().game.crouch_hold.contains(0));
}

// Covers the weapon list's limits, then the clock and gametype flag that the same refresh sets.
TEST(Cod4BotViews, WeaponListsTakeNoIndexZeroAndAtMost63) {
    std::vector<std::uint32_t> list;
    add_weapon_index(list, 0);
    // The repeated 5 must not make a second entry, and the 0 before it must make none.
    add_weapon_index(list, 5);
    add_weapon_index(list, 5);
    EXPECT_EQ(list, (std::vector<std::uint32_t>{5}));

    DriverRig4 rig;
    rig.stand(0, {0.0f, 0.0f, 0.0f});
    // The words are read as a bit mask: the first two set bits 0 to 63 and 0x7F sets 64 to 70. Bit
    // 0 is no weapon and the list is full at 63 entries, so 1 to 63 remain and 64 to 70 are cut.
    rig.edit_player(0, [](game::cod4::PlayerStateCod4& ps) { ps.weapons = {-1, -1, 0x7F, 0}; });
    rig.refresh();
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 1; i <= 63; ++i) expected.push_back(i);
    EXPECT_EQ(rig.state().game.weapon_lists.at(0), expected);
    EXPECT_EQ(rig.state().game.bot_clock, rig.level().level_clock.time);
    EXPECT_FALSE(rig.state().game.gametype_is_dm);
    engine::set_cvar(rig.level().cvars(), "g_gametype", "dm");
    // The second refresh runs with both the dm gametype and this bot time set; the clock then
    // reads 1234 where the first refresh gave the level's time.
    rig.state().game.current_bot_time = 1234;
    rig.refresh();
    EXPECT_TRUE(rig.state().game.gametype_is_dm);
    EXPECT_EQ(rig.state().game.bot_clock, 1234);
}

TEST(Cod4BotViews, DamageMemoryKeepsTheLastHitOfAnother) {
    Cod4BotHostState part;
    game::cod4::HitLogCod4 log;
    // The first number is who hit and the second who was hit: client 1 will remember client 2.
    log.append({2, 1, 0});
    // A hit on oneself is counted as seen but leaves no memory, hence two events seen and one
    // entry.
    log.append({3, 3, 0});
    note_damage_events_cod4(part, log, 100);
    EXPECT_EQ(part.damage_memory, (std::map<std::uint64_t, DamageMemoryEntry>{{1, {2, 100}}}));
    EXPECT_EQ(part.damage_events_seen, 2u);

    // Hits dropped from the full log before they were taken are lost.
    for (std::uint32_t i = 0; i < game::cod4::HIT_LOG_CAPACITY_COD4 + 10; ++i) log.append({9, 20 + i, 0});
    note_damage_events_cod4(part, log, 200);
    // The count runs over all hits ever logged, dropped ones included, so it is no index into the
    // entries still held.
    EXPECT_EQ(part.damage_events_seen, log.dropped + log.entries.size());
    EXPECT_FALSE(part.damage_memory.contains(20));
    EXPECT_FALSE(part.damage_memory.contains(27));
    // Clients 20 and 27 are pinned as lost and 32 as kept; the exact border between them is left
    // unchecked.
    EXPECT_EQ(part.damage_memory.at(20 + 12), (DamageMemoryEntry{9, 200}));
    // The old memory of client 1 stays, with its old time, although its hit has left the log.
    EXPECT_EQ(part.damage_memory.at(1), (DamageMemoryEntry{2, 100}));
}

TEST(Cod4BotViews, TheSummaryOfAClient) {
    DriverRig4 rig;
    rig.stand(0, {1.0f, 2.0f, 3.0f});
    rig.refresh();
    std::optional<PlayerView> view = bot_view_cod4(rig.state().game, rig.world.running_level, 0);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->origin, (math::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_TRUE(view->alive);
    EXPECT_TRUE(view->on_ground);
    EXPECT_FALSE(view->move_flag);
    // Life is read from the level's client record, not from the player state edited below.
    rig.level().client_record(0)->dead = true;
    rig.edit_player(0, [](game::cod4::PlayerStateCod4& ps) {
        // Both bits are set at once, so the move flag and the crouch answer below are not told
        // apart by bit.
        ps.pm_flags = 8 | 4;
        ps.groundEntityNum = world::ENTITY_NUM_NONE;
    });
    rig.refresh();
    view = bot_view_cod4(rig.state().game, rig.world.running_level, 0);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->alive);
    EXPECT_FALSE(view->on_ground);
    EXPECT_TRUE(view->move_flag);
    EXPECT_TRUE(bot_crouch_on_cod4(rig.state().game, 0));
    // Slot 5 has no client view: the reader gives none and the crouch question answers false, with
    // no error.
    EXPECT_EQ(bot_view_cod4(rig.state().game, rig.world.running_level, 5), std::nullopt);
    EXPECT_FALSE(bot_crouch_on_cod4(rig.state().game, 5));
}

TEST(Cod4BotProbes, OnlyAStandingBotIsProbedAndRemembered) {
    DriverRig4 rig(2);
    // Shared by both probes below, so the expected total of 2 is one walls probe and one blocked
    // probe.
    int probes = 0;
    const auto walls = [&] {
        ++probes;
        WallProbes made;
        // A mark that the empty answer lacks, to tell a real or remembered answer from it.
        made.hits[2].found = true;
        return made;
    };
    const auto blocked = [&] {
        ++probes;
        return std::array<std::uint8_t, 8>{0, 1, 0, 0, 0, 0, 0, 1};
    };
    Cod4BotHostState& part = rig.state().game;
    game::script::Level* level = rig.world.running_level;
    rig.stand(0, {64.0f, 32.0f, 0.0f});
    rig.stand(1, {64.0f, 32.0f, 0.0f});
    rig.refresh();
    // No clip map yet: nothing is probed.
    EXPECT_FALSE(walls_probe_cod4(part, level, 0, walls).hits[2].found);
    EXPECT_EQ(probes, 0);
    part.collision_handles =
        Cod4CollisionHandles{nullptr, std::make_shared<world::testing::ScriptedClipWorld>()};

    // Two bots on one spot probe once.
    EXPECT_TRUE(walls_probe_cod4(part, level, 0, walls).hits[2].found);
    EXPECT_TRUE(walls_probe_cod4(part, level, 1, walls).hits[2].found);
    // Bot 1 asks first this time, so the sharing does not depend on which bot made the entry.
    EXPECT_EQ(blocked_probe_cod4(part, level, 1, blocked),
              (std::array<std::uint8_t, 8>{0, 1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(blocked_probe_cod4(part, level, 0, blocked),
              (std::array<std::uint8_t, 8>{0, 1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(probes, 2);
    EXPECT_EQ(part.probe_memo.walls.size(), 1u);

    // In the air or crouching: the empty answer, nothing remembered.
    rig.edit_player(0, [](game::cod4::PlayerStateCod4& ps) {
        ps.groundEntityNum = world::ENTITY_NUM_NONE;
        // New origins matter: had either bot's answer been remembered, the memo would grow past
        // its one entry.
        ps.origin = {1.0f, 1.0f, 1.0f};
    });
    rig.edit_player(1, [](game::cod4::PlayerStateCod4& ps) {
        ps.pm_flags = 8;
        ps.origin = {2.0f, 2.0f, 2.0f};
    });
    rig.refresh();
    for (std::uint64_t slot : {0u, 1u}) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(walls_probe_cod4(part, level, slot, walls).hits[2].found);
        EXPECT_EQ(blocked_probe_cod4(part, level, slot, blocked), (std::array<std::uint8_t, 8>{}));
    }
    EXPECT_EQ(probes, 2);
    EXPECT_EQ(part.probe_memo.walls.size(), 1u);
    EXPECT_EQ(part.probe_memo.blocked.size(), 1u);
    // Without the level no spot is probe-worthy.
    EXPECT_FALSE(walls_probe_cod4(part, nullptr, 0, walls).hits[2].found);
}

TEST(Cod4BotReaders, ViewsAndLinesOfTheSharedCode) {
    DriverRig4 rig(1);
    rig.stand(0, {0.0f, 0.0f, 0.0f});
    rig.refresh();
    // A slot without a bot record gets random state 1 and no flags.
    std::vector<std::optional<PlayerView>> rows(4);
    rows[0] = bot_view_cod4(rig.state().game, rig.world.running_level, 0);
    // Slot 3 is inside the rows but has no view and no record; slot 4, used below, is the first
    // one past them.
    const std::vector<std::uint64_t> slots = {0, 3};
    const std::vector<BotMoveView> moves = bot_move_views_cod4(rig.world, slots, rows);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].random_state, rig.state().admin.records.at(0).rng);
    EXPECT_TRUE(moves[0].view);
    EXPECT_TRUE(moves[0].game_present);
    EXPECT_TRUE(moves[0].move_state);
    EXPECT_EQ(moves[1].random_state, 1u);
    EXPECT_EQ(moves[1].record_flags, (RouteRecordFlags{}));
    EXPECT_FALSE(moves[1].view);
    const std::vector<std::uint64_t> past = {4};
    EXPECT_THROW(bot_move_views_cod4(rig.world, past, rows), InternalError);

    const BotViewSource listed = bot_view_source_list(rows);
    EXPECT_TRUE(listed(0));
    // Past its end the list answers no view, unlike the move rows above, which throw.
    EXPECT_FALSE(listed(4));
    // Reads the world anew at each call, so the same reader later shows the missing level and the
    // missing host state.
    const BotViewSource live = bot_view_source_cod4(rig.world);
    EXPECT_TRUE(live(0));
    EXPECT_FALSE(live(7));

    rig.edit_player(0, [](game::cod4::PlayerStateCod4& ps) {
        ps.origin = {10.0f, 0.0f, 0.0f};
        ps.viewHeightCurrent = 60.0f;
    });
    rig.stand(0, {10.0f, 0.0f, 0.0f});
    rig.refresh();
    // Slot 2 has no bot, so its view is written straight into the map, after the last refresh of
    // this test.
    rig.state().game.client_views[2] = rig.state().game.client_views.at(0);
    rig.state().game.client_views[2].origin = {0.0f, 5.0f, 1.0f};
    rig.state().game.client_views[2].viewHeightCurrent = 40.0f;
    // Only the far end is raised: 1 + 40 = 41 for slot 2, while slot 0 starts at height 0 in spite
    // of its view height of 60.
    EXPECT_EQ(sight_line_cod4(rig.state().game, 0, 2),
              (SightLine{{10.0f, 0.0f, 0.0f}, {0.0f, 5.0f, 41.0f}, 0x2810011u}));
    EXPECT_EQ(sight_line_cod4(rig.state().game, 0, 6), std::nullopt);

    EXPECT_TRUE(bot_body_rows_cod4(rig.world, 2)[0]);
    rig.world.running_level = nullptr;
    EXPECT_FALSE(live(0));
    // Without the level every body row is no view.
    const std::vector<std::optional<PlayerView>> bodies = bot_body_rows_cod4(rig.world, 3);
    ASSERT_EQ(bodies.size(), 3u);
    for (const auto& body : bodies) EXPECT_FALSE(body);
    rig.world.state.reset();
    // The level is still missing here, yet the call throws: the host state is asked for before the
    // level.
    EXPECT_THROW(live(0), InternalError);
}

TEST(Cod4BotReaders, ACoverRowIsReusedForAQuarterSecondAndRequestedOnlyWithItsInputs) {
    DriverRig4 rig(2);
    rig.stand(0, {0.0f, 0.0f, 0.0f});
    rig.stand(1, {300.0f, 0.0f, 0.0f});
    rig.edit_player(1, [](game::cod4::PlayerStateCod4& ps) { ps.viewHeightCurrent = 60.0f; });
    rig.refresh();
    Sighting sighting;
    sighting.seen = true;
    sighting.slot = 1;
    sighting.point = {300.0f, 0.0f, 0.0f};
    BotHostStateCod4& state = rig.state();

    // No graph and no collision handles: no request.
    CoverInput row = cover_input_cod4(state, 1000, 0, sighting);
    // Cached with an empty previous choice is how a row that asks for nothing reads.
    EXPECT_EQ(row.request, CoverRequest::Cached);
    EXPECT_EQ(row.previous, CoverChoice{});
    state.nav.nav_graph = std::make_shared<const nav::NavGraph>();
    EXPECT_EQ(cover_input_cod4(state, 1000, 0, sighting).request, CoverRequest::Cached);
    state.game.collision_handles =
        Cod4CollisionHandles{nullptr, std::make_shared<world::testing::ScriptedClipWorld>()};
    // No line to an enemy without a view.
    Sighting unseen = sighting;
    // The sighting still says seen; only the missing view of slot 6 stops the line, and with it
    // the request.
    unseen.slot = 6;
    EXPECT_EQ(cover_input_cod4(state, 1000, 0, unseen).request, CoverRequest::Cached);

    row = cover_input_cod4(state, 1000, 0, sighting);
    // With no remembered choice a new request reads as None; the filled enemy, eye and mask set it
    // apart from an empty row.
    EXPECT_EQ(row.request, CoverRequest::None);
    EXPECT_EQ(row.enemy, 1u);
    EXPECT_EQ(row.origin, (math::Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(row.enemy_eye, (math::Vec3{300.0f, 0.0f, 60.0f}));
    EXPECT_EQ(row.box_mask, 0x2810011u);

    // A choice made 249 ms ago is taken again; at 250 ms a new request.
    const CoverChoice made{.spot = {5.0f, 5.0f, 0.0f}, .state = CoverSpotState{1}};
    // Stamped at level time 1000, so the calls at 1249 and 1250 fall on either side of the limit.
    state.driver.cover_cache[0] = CoverCacheEntry{1000, made};
    row = cover_input_cod4(state, 1249, 0, sighting);
    EXPECT_EQ(row.request, CoverRequest::Cached);
    EXPECT_EQ(row.previous, made);
    row = cover_input_cod4(state, 1250, 0, sighting);
    // The new request carries the remembered choice's state, 1, and still hands over the choice
    // itself as the previous one.
    EXPECT_EQ(row.request, CoverRequest{1});
    EXPECT_EQ(row.previous, made);

    // Nothing seen: no row, and the memory goes.
    Sighting nothing;
    // A reused row would read as Cached too, so the check of the emptied memory is what proves
    // this case.
    EXPECT_EQ(cover_input_cod4(state, 1250, 0, nothing).request, CoverRequest::Cached);
    EXPECT_FALSE(state.driver.cover_cache.contains(0));
}

TEST(Cod4BotNav, TheCollisionHandlesComeWithTheGraph) {
    DriverRig4 rig(1);
    BotHostStateCod4& state = rig.state();
    // Without the level's collision nothing is gathered.
    start_nav_job_cod4_hook(rig.world);
    EXPECT_EQ(state.nav.cod4_nav_source, nullptr);
    EXPECT_FALSE(state.game.collision_handles);

    auto collision = std::make_shared<const brov::cod4::collision::CollisionWorldCod4>();
    auto source = std::make_shared<nav::LevelNavSource>();
    source->collision = std::make_shared<const world::CollisionWorld>();
    // Source, asset handle and graph are set as if the job had finished, leaving the hook only the
    // handover to do.
    state.nav.cod4_nav_source = source;
    state.nav.cod4_asset_handle = collision;
    state.nav.nav_graph = std::make_shared<const nav::NavGraph>();
    start_nav_job_cod4_hook(rig.world);
    ASSERT_TRUE(state.game.collision_handles);
    // The two handles have different origins: the world comes from the navigation source, the clip
    // map from the asset handle.
    EXPECT_EQ(state.game.collision_handles->world, source->collision);
    EXPECT_EQ(state.game.collision_handles->clip_map.get(), collision.get());
}

TEST(Cod4BotInputs, TheMenuTextsAreTheThirtyTwoMenuConfigstrings) {
    DriverRig4 rig(1);
    std::vector<std::string>& table = rig.level().own.configstrings.table;
    // Guards the writes below, which index the table unchecked up to 2001.
    ASSERT_GT(table.size(), 2001u);
    table[1970] = "team_marinesopfor";
    table[2001] = "changeclass";
    const std::vector<std::string> texts = bot_menu_texts_cod4(rig.world);
    // Both ends count: 2001 - 1970 + 1 = 32.
    ASSERT_EQ(texts.size(), 32u);
    EXPECT_EQ(texts.front(), "team_marinesopfor");
    EXPECT_EQ(texts.back(), "changeclass");
    std::vector<BotCommand> commands;
    // Without an adapter given the neutral one answers, and it makes no command even with menu
    // texts present.
    EXPECT_EQ(nav_tick_cod4_hook(rig.world, 0, 7, commands), BotInputAnswer::Nothing);
    EXPECT_TRUE(commands.empty());
    rig.world.running_level = nullptr;
    // The length stays 32 without a level, so a text's position keeps its meaning.
    EXPECT_EQ(bot_menu_texts_cod4(rig.world), std::vector<std::string>(32));
}
}  // namespace
}  // namespace brov::bots::cod4
