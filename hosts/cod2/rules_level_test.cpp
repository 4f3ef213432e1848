/*
 * Starts a whole demo level for nearly each test and checks the rules by what they leave behind:
 * client records, configstrings, frame snapshots, and the lines that the script callbacks print. A
 * typical test connects clients by slot, advances the level with `frame()`, then reads the level
 * state directly or searches a `LogCapture`. The slot number matters, because the connect callback
 * acts on it. What a connect callback does takes effect in a later frame, so the order of connect,
 * frame and check is part of each case. Where a case is hard to reach by play, the test writes the
 * level's state by hand and lets the next frame or call work on it.
 */
#include "hosts/cod2/rules_level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cod2/net/delta.h"
#include "cod2/trajectory.h"
#include "fs/file_set.h"
#include "game/builtins/cod2.h"
#include "game/builtins/cod2_combat.h"
#include "game/corpse.h"
#include "game/cod2/entity_pass_testing.h"
#include "game/cod2/records.h"
#include "game/damage/combat_records.h"
#include "game/mantle_block.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/script/context.h"
#include "game/wire/entity_state.h"
#include "game/wire/wire_protocol.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod2/cycle/level_start.h"
#include "hosts/cod2/cycle/map_change.h"
#include "hosts/cod2/demo_level_testing.h"
#include "hosts/cod2/host_testing.h"
#include "hosts/cod2/snapshots.h"
#include "platform/tick_profile.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/playeranim_script.h"
#include "tools/fixtures/weapon_file.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::hosts::cod2 {
namespace {

using brov::testing::LogCapture;

// Callbacks that print what they see: the connect of client 0 puts it in
// play, that of client 2 sets off a blast above client 0's spawn point, that
// of client 3 spawns an entity; the
// damage and the kill print the values the game appends.
constexpr std::string_view PRINTING_CALLBACKS = R"(CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	println("connect " + self getentitynumber());
	if (self getentitynumber() == 0)
	{
		self.maxhealth = 100;
		self.health = 100;
		self.sessionstate = "playing";
		self spawn((16, 0, 64), (0, 90, 0));
	}
	if (self getentitynumber() == 2)
		radiusDamage((16, 0, 100), 200, 100, 50);
	if (self getentitynumber() == 3)
	{
		e = spawn("script_origin", (0, 0, 0));
		println("spawned entity " + e getentitynumber());
	}
}

CodeCallback_PlayerDisconnect()
{
	println("disconnect " + self getentitynumber());
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
	println("damage " + self getentitynumber() + " " + iDamage + " " + iDFlags + " " + sMeansOfDeath + " " + sWeapon + " " + sHitLoc + " " + timeOffset);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
	println("killed " + sMeansOfDeath + " " + timeOffset + " " + deathAnimDuration);
}

SetupCallbacks()
{
}
)";

// A demo level whose callback setup script is the printing one. The base constructor starts the
// level, and a failed start is recorded without ending the test, which is why the tests assert
// that `rules` is not null before they use it.
struct PrintingDemo : testing::Cod2DemoLevel {
    explicit PrintingDemo(std::vector<tools::ZipEntry> extra_files = {})
        : Cod2DemoLevel(with_printing_callbacks(std::move(extra_files))) {
        // EXPECT rather than ASSERT, since gtest's fatal assertions return from the enclosing
        // function and cannot stand in a constructor.
        EXPECT_TRUE(started) << (started ? "" : started.error().joined());
    }
    // Static because it builds the argument of the base constructor, when neither the base nor the
    // object's own members exist yet. The list comes by value, so the caller's files are moved in
    // and the callback script joins them at the end.
    static std::vector<tools::ZipEntry> with_printing_callbacks(std::vector<tools::ZipEntry> files) {
        files.push_back({"maps/mp/gametypes/_callbacksetup.gsc", std::string(PRINTING_CALLBACKS)});
        return files;
    }
};

// The level's sight of every core from one eye is its sight of each core
// alone: seeded eyes and boxes inside the demo room and out of the world,
// leaf lists of other areas and clusters, and cores without a position,
// which the pass marks unseen.
TEST(Cod2LevelRecords, TheSightOfEveryCoreFromOneEyeIsEachCoresSightAlone) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    const brov::cod1::EntityWorldView* world = demo.rules->entity_world();
    ASSERT_NE(world, nullptr);
    // A fixed seed makes `std::mt19937` give the same sequence on each run, so a failing round can
    // be repeated and the counts checked at the end don't vary by chance.
    std::mt19937 rng(2392);
    // Whole numbers from -2000 to 1999. The cast to int comes before the subtraction because the
    // generator's result is unsigned: a draw of 1500 has to become -500, not wrap to a huge value.
    // Heights are scaled by 0.1 where they are drawn, which keeps them within 200 of zero.
    const auto coordinate = [&rng] { return static_cast<float>(static_cast<int>(rng() % 4000) - 2000); };
    // Values for the area and cluster lists: negative numbers, small ones, and 1000, which is far
    // outside a map of one area and one cluster.
    const std::int32_t odd[] = {-2, -1, 0, 1, 7, 1000};
    std::vector<std::uint8_t> seen;
    game::level::SightTable table;
    std::size_t in_sight = 0;
    std::size_t hidden = 0;
    std::size_t hidden_placed = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const math::Vec3 eye{coordinate(), coordinate(), coordinate() * 0.1f};
        // Between 0 and 11 cores, so a round can also ask about an empty list.
        std::vector<EntityCoreCod2> cores(rng() % 12);
        for (EntityCoreCod2& core : cores) {
            // About one core in five keeps no position. It goes into the table as null and must
            // come out unseen.
            if (rng() % 5 == 0) continue;
            const math::Vec3 mins{coordinate(), coordinate(), coordinate() * 0.1f};
            core.position.emplace();
            core.position->absmin = mins;
            core.position->absmax = {mins[0] + 40, mins[1] + 40, mins[2] + 60};
            world->collect_box_leafs_into(core.position->absmin, core.position->absmax, core.position->leafs);
            // The demo room is one area and one cluster: other lists are
            // written in, as a map of many would give them.
            if (rng() % 3 == 0) {
                // Zero to two entries, so an empty list is tried as well as lists with one or two
                // odd numbers.
                core.position->leafs.areas.assign(rng() % 3, 0);
                for (std::int32_t& a : core.position->leafs.areas) a = odd[rng() % std::size(odd)];
                core.position->leafs.clusters.assign(rng() % 3, 0);
                for (std::int32_t& c : core.position->leafs.clusters) c = odd[rng() % std::size(odd)];
            }
        }
        // Starts the result with the wrong size and with 7, which is neither of the two valid
        // answers. The call has to resize it to the number of cores and write each entry; a 7 left
        // behind would fail the comparison with 0 or 1.
        seen.assign(rng() % 20, 7);
        // Laid out over the last round's room, as a frame's table is.
        table.clear();
        // One row per core in the order of `cores`, null rows included, so that row i, `cores[i]`
        // and `seen[i]` all speak of the same entity. Skipping the cores without a position would
        // shift the later answers.
        for (const EntityCoreCod2& core : cores) table.push(core.position ? &*core.position : nullptr);
        demo.rules->entities_in_sight(eye, cores, table, seen);
        ASSERT_EQ(seen.size(), cores.size());
        for (std::size_t i = 0; i < cores.size(); ++i) {
            // The single check needs a position to look at, so a core without one is not asked
            // about and counts as hidden.
            const bool alone = cores[i].position && demo.rules->entity_in_sight(eye, *cores[i].position);
            EXPECT_EQ(seen[i], alone ? 1 : 0) << "core " << i;
            // The conditional picks one of the two counters itself, not a copy, so the increment
            // lands in that variable.
            ++(alone ? in_sight : hidden);
            if (!alone && cores[i].position) ++hidden_placed;
        }
    }
    // These keep the comparison from passing emptily: if all the cores were hidden, or all were
    // seen, two functions that return a constant would agree too. `hidden_placed` leaves out the
    // cores that are hidden just for having no position, so the sight test itself must have said
    // no more than 50 times.
    EXPECT_GT(in_sight, 50u);
    EXPECT_GT(hidden, 50u);
    EXPECT_GT(hidden_placed, 50u);
}

// The level load registers "defaultweapon_mp" as the first weapon and
// joins the names into the weapon configstrings the clients read.
TEST(Cod2LevelRecords, TheLevelLoadRegistersTheDefaultWeaponIntoTheWeaponConfigstrings) {
    PrintingDemo demo({{"weapons/mp/defaultweapon_mp",
                        tools::weapon_file_text({{"weaponSlot", "primary"}, {"clipSize", "10"}})}});
    ASSERT_NE(demo.rules, nullptr);
    const auto& table = demo.rules->level.state->configstrings().table;
    // First, before the weapon of the demo map's turret.
    EXPECT_EQ(table.at(game::builtins::COD2_WEAPON_NAMES_CONFIGSTRING), "defaultweapon_mp brov_mg_mp");
    // The length of the flags text is checked here, not its content.
    EXPECT_EQ(table.at(game::builtins::COD2_WEAPON_FLAGS_CONFIGSTRING).size(), 33u);
}

// A turret's weapon is numbered by the CoD2 weapon names: the map's gun
// registered its weapon at its spawn, and its state carries that index.
TEST(Cod2LevelRecords, TheMapTurretsStateCarriesItsRegisteredWeaponsIndex) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    const std::vector<std::string>& names = demo.rules->host_state().weapon_names;
    const auto gun = std::find(names.begin(), names.end(), "brov_mg_mp");
    ASSERT_NE(gun, names.end());
    // Weapon indexes count from 1, as 0 is left for no weapon. With the names "defaultweapon_mp"
    // and "brov_mg_mp" the gun sits at position 1 and has index 2.
    const auto index = static_cast<std::uint32_t>(gun - names.begin() + 1);
    // With exactly one turret on the map, the first key of `turrets` is sure to be the gun's
    // entity. Its number is then what finds the gun's state in the snapshot.
    ASSERT_EQ((*demo.rules->level.state).linking.turrets.size(), 1u);
    const std::uint32_t turret = (*demo.rules->level.state).linking.turrets.begin()->first.number;
    const FrameSnapshotCod2 frame = demo.rules->cod2_build_frame_snapshot(demo.host.server_time);
    const auto state = std::find_if(frame.entities.begin(), frame.entities.end(),
                                    [&](const brov::cod2::EntityState& e) { return e.number == turret; });
    ASSERT_NE(state, frame.entities.end());
    // The state holds its fields as words in table order, so the row is looked up by the field's
    // name rather than written as a number.
    EXPECT_EQ(state->words[brov::cod2::entity_row_cod2("weapon")], index);
}

// A spawn the entity pass asks for leaves an entity with a timed action of
// kind 4 half a second on and its next think a tenth of a second on.
TEST(Cod2LevelRecords, ASpawnStepOfTheEntityPassTimesTheNewEntity) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    game::level::LevelState& state = *demo.rules->level.state;
    // Sets the clock by hand so the times below are exact: 4000 + 500 gives the action at 4500,
    // and 4000 + 100 gives the next think at 4100.
    state.level_clock.time = 4000;
    std::vector<bool> live_before;
    // Notes which entity numbers are taken before the step, since the test finds the new entity by
    // comparison. Both loops stop at `FIRST_HUD`, so `live_before[n]` exists for each number the
    // second one reads.
    for (std::uint32_t n = 0; n < game::entity::FIRST_HUD; ++n)
        live_before.push_back(state.table().entity_handle_at(n).has_value());
    Cod2LevelEntitySteps steps(demo.rules->level);
    steps.spawn_level_entity_step();
    std::vector<const game::entity::GameEntity*> spawned;
    for (std::uint32_t n = 0; n < game::entity::FIRST_HUD; ++n) {
        const game::entity::GameEntity* e = state.table().entity_at_number(n);
        if (e != nullptr && !live_before[n]) spawned.push_back(e);
    }
    // Exactly one, so the step neither fails quietly nor spawns twice, and `spawned[0]` below is
    // the entity it made.
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0]->think, (game::entity::Think{4, 4500}));
    EXPECT_EQ(spawned[0]->next_think, 4100);
}

// A turret's weapon on the CoD2 level is numbered as the scripts' lookups
// number it, registering a name only while the precache window is open.
TEST(Cod2LevelRecords, ATurretsWeaponLookUpIsTheCod2Registration) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    game::level::LevelState& state = *demo.rules->level.state;
    // A lookup that finds and registers nothing gives no value, which is turned into 0 here so
    // that each case can be compared as a plain index.
    const auto look_up = [&](std::string_view name) { return game::builtins::cod2_register_weapon(state, name).value_or(0); };
    const std::vector<std::string>& names = demo.rules->host_state().weapon_names;
    // `names` is a reference and grows when a lookup registers a weapon, so the count is taken
    // now. The iterator below is likewise used before the registration, which may move the
    // vector's contents.
    const std::size_t before = names.size();
    const auto gun = std::find(names.begin(), names.end(), "brov_mg_mp");
    ASSERT_NE(gun, names.end());
    // Upper case finds the entry stored in lower case, and a name already registered is found even
    // while the window is closed.
    EXPECT_EQ(look_up("BROV_MG_MP"), static_cast<std::uint32_t>(gun - names.begin() + 1));
    EXPECT_EQ(look_up(tools::COD2_DEMO_RIFLE), 0u) << "the window is closed";
    state.level_start.precache_window_open = true;
    // The same name that gave 0 a moment ago is now appended, so its index is the old count plus
    // one: with two names before, the rifle becomes weapon 3.
    EXPECT_EQ(look_up(tools::COD2_DEMO_RIFLE), static_cast<std::uint32_t>(before + 1));
    state.level_start.precache_window_open = false;
    EXPECT_EQ(look_up("none"), 0u);
}

// Client 0 stands 55 units short of the demo ledge's face, looking at it.
constexpr std::string_view LEDGE_CALLBACKS = R"(CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionstate = "playing";
	self spawn((228, -60, 0), (0, 270, 0));
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

// A mantle that begins in a move blocks the space it ends in with the
// player's box for its time and the buffer; a later frame frees the block.
TEST(Cod2LevelRecords, AMantleBlocksItsEndForItsTimeAndTheBuffer) {
    // Built from the plain demo level, because `PrintingDemo` would add its own script under the
    // same path.
    testing::Cod2DemoLevel demo({{"maps/mp/gametypes/_callbacksetup.gsc", std::string(LEDGE_CALLBACKS)}});
    ASSERT_TRUE(demo.started) << demo.started.error().joined();
    demo.connect_all(1);
    // Held by reference, so the loop sees the flags that each think writes into the record.
    game::cod2::Cod2ClientRecord& rec = *demo.rules->records.at(0);
    ASSERT_EQ(rec.ps.pm_type, 0);
    const game::MantleBlockList& blocks = demo.rules->host_state().mantle_blocks;
    std::int32_t began = 0;
    // Walks the player at the ledge until flag 0x4 shows that a mantle has begun. The limit of 60
    // frames turns a mantle that never comes into a failed assertion below instead of an endless
    // loop.
    for (int frames = 0; frames < 60 && (rec.ps.pm_flags & 0x4) == 0; ++frames) {
        demo.frame();
        // Starts from the last command so that all but the time, the forward move and the buttons
        // stays as the client had it.
        brov::cod2::Cod2UserCmd cmd = rec.last_cmd;
        cmd.server_time = demo.host.server_time;
        cmd.forward_move = 127;
        cmd.buttons = 0x400;
        // Taken before each think, so when the loop ends it holds the frame time of the move that
        // began the mantle, which is the time the expiry counts from.
        began = demo.rules->frame_time;
        demo.rules->cod2_client_think(0, cmd);
        // While no mantle has begun there must be no block; otherwise plain walking would leave
        // obstacles behind.
        if ((rec.ps.pm_flags & 0x4) == 0) {
            EXPECT_TRUE(blocks.empty());
        }
    }
    ASSERT_NE(rec.ps.pm_flags & 0x4, 0) << "no mantle";
    ASSERT_EQ(blocks.size(), 1u);
    // A copy, not a reference: the block leaves the list further down, and its expiry and entity
    // handle are still needed after that.
    const game::MantleBlock block = blocks.front();
    EXPECT_EQ(block.obstacle.client, 0u);
    // A climb-up of the demo ledge lasts 500 ms, and the buffer is 500.
    EXPECT_EQ(block.expiry, began + 1000);
    // The block is as tall as the player's box at that moment, so the space held is the space the
    // player will need.
    EXPECT_EQ(block.obstacle.second_corner[2] - block.obstacle.first_corner[2], rec.ps.maxs[2] - rec.ps.mins[2]);
    EXPECT_GT(block.obstacle.first_corner[2], 0.0f) << "on top of the ledge";
    // The block also owns an entity. It is checked by number and generation, so another entity
    // that later takes the same number can't pass for it.
    EXPECT_TRUE(demo.rules->level.state->table().alive(block.entity.number, block.entity.generation));
    // The block has to last through each frame time before its expiry and be gone at the first one
    // that reaches it. If the mantle began at 2000, the block is still there for a frame at 2950
    // and has been freed by the one at 3000.
    while (demo.rules->frame_time < block.expiry) {
        EXPECT_EQ(blocks.size(), 1u);
        demo.frame();
    }
    EXPECT_TRUE(blocks.empty());
    EXPECT_FALSE(demo.rules->level.state->table().alive(block.entity.number, block.entity.generation));
}

// No frame runs between the connect and the disconnect, so the connect callback is still queued
// when the client leaves. The disconnect has to run it first, or the scripts would see a player
// leave who never arrived.
TEST(Cod2LevelRecords, AClientThatLeavesBeforeTheNextFrameConnectsThenDisconnects) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    LogCapture log("cod2_records_connect_leave.log");
    demo.connect(1, "Bob");
    // Type 4 is the spectator that a new record starts as. It is there at once, before a script
    // has run for the client.
    EXPECT_EQ(demo.rules->pm_type(1), std::optional<std::int32_t>(4));
    // A grenade of the leaver's and one of another player's.
    std::vector<game::cod2::Cod2Missile>& missiles = demo.rules->combat.missiles;
    // Puts two missiles straight into the combat list. Their handles are made up, as the owners
    // are what the test looks at; the one owned by slot 2 shows that the disconnect touches the
    // leaver's missiles alone.
    for (const auto& [owner, number] : {std::pair<std::uint64_t, std::uint32_t>{1, 100}, {2, 101}}) {
        game::cod2::Cod2Missile m;
        m.owner = owner;
        m.entity = game::entity::EntityHandle{number, 1};
        missiles.push_back(m);
    }
    demo.rules->cod2_client_disconnect(1);
    ASSERT_EQ(missiles.size(), 2u) << "the missiles stay";
    // The owner is cleared rather than kept, since slot 1 may soon belong to another client, who
    // would then own a grenade he never threw.
    EXPECT_EQ(missiles[0].owner, std::nullopt);
    EXPECT_EQ(missiles[1].owner, std::optional<std::uint64_t>(2));
    const std::string text = log.text();
    // "disconnect 1" itself contains "connect 1", three characters in. If the connect line were
    // missing, this search would land inside the disconnect line, at its start plus 3, and the
    // order check below would fail as it should.
    const std::size_t connect = text.find("connect 1");
    const std::size_t disconnect = text.find("disconnect 1");
    ASSERT_NE(connect, std::string::npos) << text;
    ASSERT_NE(disconnect, std::string::npos) << text;
    EXPECT_LT(connect, disconnect);
    // No value at all, unlike the 4 of a spectator: the slot has no client record any more.
    EXPECT_EQ(demo.rules->pm_type(1), std::nullopt);
    EXPECT_FALSE(demo.rules->level.state->clients.records[1].in_use());
    EXPECT_FALSE(demo.rules->host_state().client_entries[1].hit_test.valid);
}

// Follows client 0 from its connect into play. The callback sets "playing" and calls `spawn`, the
// frame carries out that spawn, and the checks cover the built player state, the shared client
// entry and the record.
TEST(Cod2LevelRecords, TheConnectCallbacksSpawnPutsTheClientInPlay) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.connect(0, "Ann");
    demo.frame();
    // The client enters the world once its connect ran.
    demo.rules->queue_client_begin(0);
    std::optional<brov::cod2::Cod2PlayerState> ps = demo.rules->cod2_build_player_state(0, 0);
    ASSERT_TRUE(ps);
    EXPECT_EQ(ps->pm_type, 0);
    EXPECT_EQ(ps->pm_flags & 0x800000, 0x800000) << "in play after the end frame";
    // The yaw comes from the angles (0, 90, 0) that the callback gave to `spawn`.
    EXPECT_EQ(ps->viewangles[1], 90.0f);
    EXPECT_EQ(ps->speed, 190);
    // One spawn so far: setting the client up as a spectator on connect has not been counted.
    EXPECT_EQ(demo.rules->host_state().client_entries[0].spawn_counter, 1u);
    EXPECT_TRUE(demo.rules->host_state().client_entries[0].hit_test.valid);
    EXPECT_EQ(demo.rules->records[0]->contents, 0x2000000u);
    EXPECT_TRUE(demo.rules->level.state->clients.records[0].in_game);
}

// Covers who can be killed, which flags a kill clears, and that the values handed to the callback
// are back at zero afterwards.
TEST(Cod2LevelRecords, KillEndsGodModeAndHandsTheValuesOnlyDuringTheCallback) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.connect(0, "Ann");
    demo.connect(1, "Bob");
    demo.frame();
    ASSERT_EQ(demo.rules->pm_type(0), std::optional<std::int32_t>(0));
    ASSERT_EQ(demo.rules->pm_type(1), std::optional<std::int32_t>(4));
    // The flags the builtins and the client commands write.
    game::cod2::Cod2ClientEntry& shared = game::builtins::cod2_client_record(*demo.rules->level.state, 0);
    // The kill must clear bits 0x1 and 0x2 and nothing else. The other two flags are set so that a
    // kill which zeroed the whole word would be noticed.
    shared.flags = 0x1 | 0x2 | 0x4 | game::builtins::COD2_FLAG_STABLE_MISSILE;
    LogCapture log("cod2_records_kill.log");
    // Client 1 is still a spectator, as the callback puts client 0 alone in play, and slot 7 was
    // never connected. Both are tried before the real kill, while the log can still be searched
    // for the mere absence of "killed".
    demo.rules->cod2_kill_client(1);
    demo.rules->cod2_kill_client(7);
    EXPECT_EQ(log.text().find("killed"), std::string::npos) << "a spectator and an empty slot do nothing";
    demo.rules->cod2_kill_client(0);
    const std::string text = log.text();
    // The two numbers are the time offset and the length of the death animation, which is 0
    // because none was picked.
    EXPECT_NE(text.find("killed MOD_SUICIDE 0 0"), std::string::npos) << text;
    EXPECT_EQ(shared.flags, 0x4u | game::builtins::COD2_FLAG_STABLE_MISSILE);
    EXPECT_EQ(demo.rules->host_state().callback_values.lag_ms, 0);
    EXPECT_EQ(demo.rules->host_state().callback_values.death_anim_duration, 0);
}

TEST(Cod2LevelRecords, KillDoesNothingAtIntermissionOrForTheDead) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.connect(0, "Ann");
    demo.frame();
    ASSERT_EQ(demo.rules->pm_type(0), std::optional<std::int32_t>(0));
    game::cod2::Cod2ClientEntry& shared = game::builtins::cod2_client_record(*demo.rules->level.state, 0);
    // 5 is the type that an intermission spawn gives; 6 and 7 are the dead.
    for (std::int32_t pm_type : {5, 6, 7}) {
        SCOPED_TRACE(pm_type);
        // Written straight into the record with no frame run afterwards, so the kill meets exactly
        // this type.
        demo.rules->records[0]->ps.pm_type = pm_type;
        // The god flag is set again for each type. Finding it untouched shows that the kill
        // returned before it changed anything, not just that the callback stayed silent.
        shared.flags = game::builtins::COD2_FLAG_GOD;
        LogCapture log("cod2_records_kill_nothing.log");
        demo.rules->cod2_kill_client(0);
        EXPECT_EQ(log.text().find("killed"), std::string::npos) << log.text();
        EXPECT_EQ(shared.flags, game::builtins::COD2_FLAG_GOD);
    }
}

TEST(Cod2LevelRecords, TheKilledCallbackAloneSeesThePickedDeathAnimation) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.connect(0, "Ann");
    demo.frame();
    ASSERT_EQ(demo.rules->pm_type(0), std::optional<std::int32_t>(0));
    game::cod2::Cod2ClientEntry& shared = game::builtins::cod2_client_record(*demo.rules->level.state, 0);
    // One variant with animation 7 and a length of 1200. The count has to be set along with the
    // entry, and with a single variant there is no doubt which one is picked.
    shared.death_anims[0] = game::cod2::Cod2DeathAnim{7, 1200};
    shared.death_anim_count = 1;
    LogCapture log("cod2_records_kill_anim.log");
    demo.rules->cod2_kill_client(0);
    EXPECT_NE(log.text().find("killed MOD_SUICIDE 0 1200"), std::string::npos) << log.text();
    // The callback's values are cleared as soon as it has run, so a later callback can't read this
    // death's 1200. The chosen animation is kept in the client's entry instead, and lasts until
    // the next spawn.
    EXPECT_EQ(demo.rules->host_state().callback_values.lag_ms, 0);
    EXPECT_EQ(demo.rules->host_state().callback_values.death_anim_duration, 0);
    EXPECT_EQ(shared.chosen_death_anim, 7);
    // The next life starts without a chosen death animation.
    demo.rules->level.state->clients.spawns.push_back(game::host::PendingSpawn{
        .client = 0, .origin = {16.0f, 0.0f, 64.0f}, .spawn_mode = game::host::SpawnMode::Playing});
    demo.frame();
    EXPECT_EQ(shared.chosen_death_anim, 0);
}

// With a "death" event in the level's player anims, the think of a player
// in play finds his death variant there: its legs anim and its duration.
TEST(Cod2LevelRecords, TheThinkFindsTheDeathVariantsInTheLevelsPlayerAnims) {
    // Appends a "death" event to the stock fixture script, with one default case that names a legs
    // animation, so one variant is expected below.
    const std::string script = tools::cod1_playeranim_script_text() + "death\n{\n\tdefault\n\t{\n\t\tlegs pl_prone\n\t}\n}\n";
    PrintingDemo demo({{"mp/playeranim.script", script}});
    ASSERT_NE(demo.rules, nullptr);
    demo.connect(0, "Ann");
    demo.frame();
    ASSERT_EQ(demo.rules->pm_type(0), std::optional<std::int32_t>(0));
    const game::cod2::Cod2ClientEntry& shared = game::builtins::cod2_client_record(*demo.rules->level.state, 0);
    // Copied before the frame and given the new server time after it, so the think receives a
    // command later than the last one.
    brov::cod2::Cod2UserCmd cmd = demo.rules->records.at(0)->last_cmd;
    demo.frame();
    cmd.server_time = demo.host.server_time;
    demo.rules->cod2_client_think(0, cmd);
    ASSERT_EQ(shared.death_anim_count, 1u);
    EXPECT_NE(shared.death_anims[0].anim, 0);
    EXPECT_GT(shared.death_anims[0].duration, 0);
}

// Three spawns in a row: one into play, which must not touch the score texts, and two into
// intermission, of which the second finds the texts already right.
TEST(Cod2LevelRecords, AnIntermissionSpawnSetsTheTeamScoresAndAPlaySpawnLeavesThem) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.connect(0, "Ann");
    demo.frame();
    game::level::LevelState& state = *demo.rules->level.state;
    const auto& table = state.configstrings().table;
    state.scores.teams = {3, 4};
    // A text that no score could give, so a spawn that rewrote the string would show.
    set_configstring(demo.rules->configstrings, 5, "x");
    state.clients.spawns.push_back(
        game::host::PendingSpawn{.client = 0, .spawn_mode = game::host::SpawnMode::Playing});
    demo.frame();
    EXPECT_EQ(table.at(5), "x");
    state.clients.spawns.push_back(
        game::host::PendingSpawn{.client = 0, .spawn_mode = game::host::SpawnMode::Intermission});
    demo.frame();
    // Strings 5 and 6 carry the scores of the first and second team. They differ, 3 and 4, so
    // mixing the two up would be caught.
    EXPECT_EQ(table.at(5), "3");
    EXPECT_EQ(table.at(6), "4");
    EXPECT_EQ(demo.rules->pm_type(0), std::optional<std::int32_t>(5));
    // The same scores again leave the texts as they are.
    state.clients.spawns.push_back(
        game::host::PendingSpawn{.client = 0, .spawn_mode = game::host::SpawnMode::Intermission});
    demo.frame();
    EXPECT_EQ(table.at(5), "3");
    EXPECT_EQ(table.at(6), "4");
}

TEST(Cod2LevelRecords, ThePlacedClientLosesItsWeaponsAndFacesTheYaw) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.connect(0, "Ann");
    demo.frame();
    game::level::LevelState& state = *demo.rules->level.state;
    game::host::ClientGameState& client = state.clients.records[0];
    // Gives the client something in each field to be cleared: bits 1 and 2 of the weapon set,
    // weapon 2 in hand and in the first slot, and ammunition for it both loose and in the clip.
    client.weapons = 0x6;
    client.weapon = 2;
    client.weapon_slots[0] = 2;
    client.ammo[2] = 30;
    client.ammo_in_clip[2] = 10;
    // Called directly with no frame after it, so the checks see what this call did and nothing
    // else.
    game::cod2::set_entity_origin_angles(demo.rules->level, 0, {40.0f, 8.0f, 64.0f}, 45.0f);
    EXPECT_EQ(client.weapons, 0u);
    EXPECT_EQ(client.weapon, 0u);
    EXPECT_EQ(client.weapon_slots[0], 0u);
    EXPECT_EQ(client.ammo[2], 0);
    EXPECT_EQ(client.ammo_in_clip[2], 0);
    // The position is read back through the entity's script fields, where the scripts would see it
    // too, and not from the client record.
    const std::optional<game::entity::EntityHandle> h = game::host::live_client_handle(state, 0);
    ASSERT_TRUE(h);
    EXPECT_EQ(game::script::read_entity_origin(demo.rules->level.vm, state, *h), (math::Vec3{40.0f, 8.0f, 64.0f}));
    const auto angles = game::script::read_origin_angles_for_turret(demo.rules->level.vm, state, *h).second;
    EXPECT_EQ(angles, (math::Vec3{0.0f, 45.0f, 0.0f}));
    // A slot without an entity only loses its weapons.
    state.clients.records[5].weapons = 0x2;
    game::cod2::set_entity_origin_angles(demo.rules->level, 5, {}, 0.0f);
    EXPECT_EQ(state.clients.records[5].weapons, 0u);
}

// Client 0 has to be in play with a valid hit-test record before client 2 connects, because the
// blast in client 2's connect callback is measured against those records. Its centre (16, 0, 100)
// is 36 units above client 0's spawn point, well within the radius of 200.
TEST(Cod2LevelRecords, TheScriptsBlastReachesThePlayerInPlayThroughTheLevel) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.connect(0, "Ann");
    demo.frame();
    ASSERT_TRUE(demo.rules->host_state().client_entries[0].hit_test.valid);
    LogCapture log("cod2_records_blast.log");
    demo.connect(2, "Cid");
    demo.frame();
    const std::string text = log.text();
    EXPECT_NE(text.find("connect 2"), std::string::npos) << text;
    EXPECT_NE(text.find("damage 0 "), std::string::npos) << text;
    // The damage flags 1, the means, no weapon, no hit location and a time offset of 0. The amount
    // stands just before this text and is left open, since it depends on the distance.
    EXPECT_NE(text.find(" 1 MOD_EXPLOSIVE none none 0"), std::string::npos) << text;
    EXPECT_EQ(text.find("damage 2 "), std::string::npos) << "a spectator has no hit-test record";
    EXPECT_TRUE(game::damage::combat_state(*demo.rules->level.state).explosions.empty()) << "emptied by the frame";
}

TEST(Cod2LevelRecords, TheScriptsBulletTraceMeetsTheLevelsWalls) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    // The level's override of the trace is private, so it is called through the service interface,
    // the way the builtins reach it. The next check makes sure that the level has put its own
    // services in place of the defaults.
    game::builtins::Cod2BuiltinServices& services = game::builtins::cod2_builtin_services(*demo.rules->level.state);
    ASSERT_NE(&services, &game::builtins::default_cod2_builtin_services());
    gsc::vm::ThrowawayCtx scratch(demo.rules->level.vm);
    game::level::LevelState& state = *demo.rules->level.state;
    EXPECT_TRUE(services.bullet_trace_cod1(state, scratch.ctx, {16.0f, 0.0f, 64.0f}, {20.0f, 0.0f, 64.0f}, false,
                                           std::nullopt));
    EXPECT_FALSE(services.bullet_trace_cod1(state, scratch.ctx, {16.0f, 0.0f, 64.0f}, {100000.0f, 0.0f, 64.0f},
                                            true, std::nullopt));
}

TEST(Cod2LevelRecords, ATickShowsEverySectionOfTheFrame) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.connect(0, "Ann");
    platform::SpanTotals spans;
    // Beginning the profile, running the frame and taking the result all happen on one thread. The
    // join comes before `spans` is read, so the two threads never touch it at the same time.
    std::thread collecting([&] {
        platform::tick_profile_begin();
        demo.frame();
        spans = platform::tick_profile_take();
    });
    collecting.join();
    std::vector<std::string> names;
    for (const platform::SpanTotal& s : spans) names.emplace_back(s.name);
    for (std::string_view wanted : {"frame/drops", "frame/scripts", "frame/test clients", "frame/mantle and weapons",
                                    "frame/missiles", "frame/corpses", "frame/spawns", "frame/script ops",
                                    "frame/end frames", "frame/identify", "frame/vote", "scripts/threads",
                                    "scripts/entity pass"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
    }
}

// A corpse cloned in the air falls in the frame's corpse pass and comes to
// rest on the demo room's floor.
TEST(Cod2LevelRecords, AnEntityShownToOnePlayerIsKeptFromEveryOtherViewer) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.connect_all(1);
    game::entity::EntityTable& table = demo.rules->level.state->table();
    // Client 0's entity has number 0. The table wants the matching generation as well, so the
    // current one is asked for.
    game::entity::GameEntity* player = table.get(0, table.generation(0));
    ASSERT_NE(player, nullptr);
    const auto frame_at = [&](std::int32_t t) { return demo.rules->cod2_build_frame_snapshot(t); };
    const FrameSnapshotCod2 open = frame_at(demo.host.server_time);
    ASSERT_FALSE(open.entities.empty());
    EXPECT_EQ(open.entities.front().number, 0u);
    EXPECT_TRUE(open.send_rules.empty());

    // The value is a client number: from now on the entity is meant for client 1 alone.
    player->shown_only_to = 1;
    // The snapshot is built once per server time and kept, so time has to move on before the new
    // setting can show. A second request at the old time would return the earlier snapshot,
    // without a rule.
    demo.frame();
    const FrameSnapshotCod2 one = frame_at(demo.host.server_time);
    ASSERT_EQ(one.send_rules.size(), 1u);
    EXPECT_EQ(one.send_rules[0].entity, 0u);
    EXPECT_EQ(one.send_rules[0].kind, SendRuleCod2::OnlyToClient);
    EXPECT_EQ(one.send_rules[0].client, 1u);
    // The same rule seen from two viewers: client 1 has nothing kept from it, while client 2 is
    // refused entity 0.
    EXPECT_TRUE(excluded_entities(one, 1).empty());
    EXPECT_EQ(excluded_entities(one, 2), std::vector<std::uint32_t>{0});
}

TEST(Cod2LevelRecords, APlayerNameElementReachesTheFrameStateAsTypeThreeWithItsClient) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.connect_all(2);
    game::level::LevelState& state = *demo.rules->level.state;
    gsc::vm::ThrowawayCtx scratch(demo.rules->level.vm);
    const auto call = [&](std::string_view name, gsc::Receiver self, std::vector<gsc::Value> args) {
        return state.call_builtin(scratch.ctx, demo.rules->level.vm.atoms().intern_exact(name), self, args);
    };
    // Called without a receiver, which makes an element that belongs to no single player, so
    // client 0's frame state includes it.
    const gsc::VmResult<gsc::Value> hud = call("newhudelem", gsc::Receiver::none(), {});
    ASSERT_TRUE(hud);
    const gsc::Receiver element = gsc::Receiver::entity(hud->as_entity());
    // The entity id of client 1, with its current generation so that the builtin finds it alive.
    const gsc::EntId bravo{1, state.table().generation(1)};
    ASSERT_TRUE(call("setplayernamestring", element, {gsc::Value::entity(bravo)}));
    // An element is archived unless the script says otherwise.
    const std::optional<brov::cod2::PlayerStateWire> s = demo.rules->cod2_build_frame_state(0, 0);
    ASSERT_TRUE(s);
    // Word 1 is the element's type and word 12 its value. The value travels as the bits of a
    // float, so client 1 has to be read back as 1.0 and not as the integer 1.
    EXPECT_EQ(s->hud_archival[0][1], 3u);
    EXPECT_EQ(std::bit_cast<float>(s->hud_archival[0][12]), 1.0f);
    // The next place in the list has type 0, so exactly one element was sent.
    EXPECT_EQ(s->hud_archival[1][1], 0u);
}

TEST(Cod2LevelRecords, TheFrameRunsTheCorpsePass) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    game::level::LevelState& state = *demo.rules->level.state;
    const game::wire::WireProtocol& protocol = *game::wire::wire_protocol_of_profile(game::GameProfile::Cod2);
    std::optional<game::bodies::BodyRecord>& body = state.body_queue.records[0];
    // Places a body in the queue by hand instead of killing a player. `records[0]` and
    // `motions[0]` belong to the same corpse, and both are handed to the call that starts the
    // fall.
    body.emplace();
    body->state.values = game::wire::new_entity_values(protocol);
    demo.frame();
    game::set_corpse_trajectory_fields({*body, demo.rules->host_state().corpses.motions[0]}, {16, 0, 64}, {},
                                       demo.rules->level_time(), 80.0f, game::CORPSE_FALL_TRAJECTORY,
                                       game::CORPSE_MAXS_COD2, protocol.entity);
    // Enough frames for the corpse to drop from a height of 64 and settle.
    for (int k = 0; k < 40; ++k) demo.frame();
    ASSERT_TRUE(body);
    const game::wire::NetfieldValues& v = body->state.values;
    EXPECT_EQ(game::wire::state_field(v, protocol.entity, "pos.trType"),
              static_cast<std::uint32_t>(game::CORPSE_REST_TRAJECTORY));
    const math::Vec3 rest = game::read_state_vec3(v, protocol.entity, "pos.trBase");
    EXPECT_LT(rest[2], 64.0f);
    EXPECT_EQ(rest[0], 16.0f);
    // The state sent to clients and the server's own motion must agree exactly; if they drifted
    // apart, clients would see the body somewhere other than where the level has it.
    EXPECT_EQ(demo.rules->host_state().corpses.motions[0].origin, rest);
    EXPECT_EQ(demo.rules->host_state().corpses.last_pass, std::optional<std::int32_t>(demo.rules->level_time()));
}

TEST(Cod2LevelRecords, TheFrameRefreshesTheWeaponConfigstringsAndChecksTheVote) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    game::level::LevelState& state = *demo.rules->level.state;
    // Replaces the names without registering them, so the configstring can match them below only
    // if the frame itself rewrote it.
    demo.rules->host_state().weapon_names = {"rifle_mp", "frag_mp"};
    // A passed vote waiting for its time.
    state.votes.vote.vote_string = "map_restart";
    state.votes.vote.execute_time = 1;
    demo.frame();
    // A second frame shows that the vote runs once. Its time goes back to 0 when it is carried
    // out, so this frame finds nothing waiting, and the queue still holds a single command.
    demo.frame();
    const auto& table = state.configstrings().table;
    EXPECT_EQ(table.at(game::builtins::COD2_WEAPON_NAMES_CONFIGSTRING), "rifle_mp frag_mp");
    EXPECT_EQ(table.at(game::builtins::COD2_WEAPON_FLAGS_CONFIGSTRING).size(), 33u);
    EXPECT_EQ(state.votes.vote.execute_time, 0);
    // The frame hands the vote's command on to the server's command buffer.
    ASSERT_EQ(demo.rules->queued_console.size(), 1u);
    EXPECT_NE(demo.rules->queued_console.front().find("map_restart"), std::string::npos);
}

// Records the entities the pass runs, yielding a turret frame for `turret`.
struct RecordingEntitySteps : game::cod2::Cod2EntityPassStepsTesting {
    std::vector<std::uint32_t> ran;
    std::optional<std::uint32_t> turret;
    std::optional<game::cod2::Cod2EntityPassRequest> run_entity(game::entity::EntityHandle h, bool) override {
        ran.push_back(h.number);
        // An unset `turret` equals no number, so until a test names an entity the pass gets no
        // request back from these steps.
        if (turret == h.number) return game::cod2::Cod2TurretFrameRequest{h};
        return std::nullopt;
    }
};

struct RecordingTurretSteps : game::cod2::Cod2TurretSteps {
    std::vector<std::uint32_t> frames;
    void turret_crush_check(const game::cod2::Cod2TurretCrushRequest&) override {}
    void run_turret_frame(const game::cod2::Cod2TurretFrameRequest& f) override { frames.push_back(f.turret.number); }
};

TEST(Cod2LevelRecords, AnEntityTheScriptsSpawnRunsInThatFramesPassAndTurretsNeedTheSharedHandle) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    auto steps = std::make_shared<RecordingEntitySteps>();
    // Put in place before the connect, so the frame in which the callback spawns its entity is
    // already recorded.
    demo.rules->entity_steps = steps;
    LogCapture log("cod2_records_entity_pass.log");
    demo.connect(3, "Dee");
    demo.frame();
    const std::string text = log.text();
    const std::size_t at = text.find("spawned entity ");
    ASSERT_NE(at, std::string::npos) << text;
    // 15 is the length of "spawned entity ", so the number starts right after it; `std::stoul`
    // stops at the first character that is not a digit.
    const auto spawned = static_cast<std::uint32_t>(std::stoul(text.substr(at + 15)));
    EXPECT_NE(std::find(steps->ran.begin(), steps->ran.end(), spawned), steps->ran.end()) << spawned;
    EXPECT_TRUE(std::is_sorted(steps->ran.begin(), steps->ran.end())) << "no links: number order";

    steps->turret = spawned;
    // This frame yields a turret request while the level has no shared handle, and must get
    // through it without one. The recorder is attached afterwards, so its single entry comes from
    // the next frame.
    demo.frame();
    auto turrets = std::make_shared<RecordingTurretSteps>();
    demo.rules->entity_pass_shared = turrets;
    steps->turret = spawned;
    demo.frame();
    EXPECT_EQ(turrets->frames, (std::vector<std::uint32_t>{spawned})) << "only the frame with the handle";
}

TEST(Cod2LevelRecords, AFollowerGoesOnFromTheFrameStateItHeldAndGivesItUp) {
    PrintingDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.connect(0, "Ann");
    demo.connect(1, "Bob");
    demo.frame();
    game::cod2::Cod2ClientRecord& follower = *demo.rules->records[1];
    follower.follow_mode = game::cod2::FOLLOW_TARGET;
    follower.followed_client = 0;
    follower.followed_frame_state = std::make_unique<game::cod2::Cod2FrameStateBytes>();
    game::cod2::Cod2FrameStateBytes& held = *follower.followed_frame_state;
    game::cod2::clear_player_state_cod2(held);
    // Writes one player state field by name into the held bytes, lowest byte first, at the field's
    // word after the start of the player state. The yaw 45.0 has the bits 0x42340000, so its four
    // bytes are 00 00 34 42.
    auto put = [&](std::string_view name, std::uint32_t value) {
        for (std::size_t i = 0; i < brov::cod2::PLAYER_FIELDS.size(); ++i) {
            if (brov::cod2::PLAYER_FIELDS[i].name != name) continue;
            for (std::size_t b = 0; b < 4; ++b)
                held[(game::cod2::COD2_FRAME_STATE_PS_WORD + i) * 4 + b] = static_cast<std::uint8_t>(value >> (8 * b));
        }
    };
    put("origin[0]", std::bit_cast<std::uint32_t>(16.0f));
    put("origin[2]", std::bit_cast<std::uint32_t>(64.0f));
    // Deliberately not the 90 degrees that client 0 spawned with, so the check at the end can tell
    // the held state from the followed player's own record.
    put("viewangles[1]", std::bit_cast<std::uint32_t>(45.0f));
    // The follower turns "playing".
    game::level::LevelState& state = *demo.rules->level.state;
    const std::optional<game::entity::EntityHandle> bob = game::host::live_client_handle(state, 1);
    ASSERT_TRUE(bob);
    {
        // The scratch context lives in its own block, so it is gone before the frame runs the
        // scripts.
        gsc::vm::ThrowawayCtx scratch(demo.rules->level.vm);
        ASSERT_TRUE(state.set_field(scratch.ctx, bob->number, bob->generation,
                                    scratch.ctx.intern_exact("sessionstate"),
                                    gsc::Value::string(scratch.ctx.intern_exact("playing"))));
    }
    demo.frame();
    EXPECT_EQ(follower.follow_mode, game::cod2::FOLLOW_NONE);
    // The held state is released together with the follow mode, so a later follow can't pick up
    // from an old one.
    EXPECT_EQ(follower.followed_frame_state, nullptr);
    // The held yaw, not the followed player's record (90).
    EXPECT_EQ(follower.ps.viewangles[1], 45.0f);
    EXPECT_EQ(follower.ps.origin[0], 16.0f);
}

}  // namespace
}  // namespace brov::hosts::cod2
