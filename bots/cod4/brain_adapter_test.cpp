/*
 * Checks how the CoD4 bots read a game level and answer it, from the usercmds they build to the
 * notes, noises and menu replies the adapter makes. The usercmd tests take a prepared bot part
 * from a rig, while the adapter tests load a level, add two bots and write host fields by hand
 * before asking. Results come back as plain rows, as commands, or as entries left in the bots'
 * game part, so a test may look in either place after a call.
 */
#include "bots/cod4/brain_adapter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bots/cod4/hooks.h"
#include "bots/cod4/usercmds_testing.h"
#include "bots/cod4/world_testing.h"
#include "bots/console.h"
#include "bots/menus.h"
#include "cod4/net/wire.h"
#include "cod4/weapon_move_params.h"
#include "game/cod4/host_state.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"

namespace brov::bots::cod4 {
namespace brain_adapter_test {

using testing::BOT;
using testing::FieldWorld;
using testing::RIFLE;
using testing::UsercmdRig;

// Both forms are tried without something they read: the part form after its client views are
// cleared, the host form on a world given no bot state here. Each must answer with no value rather
// than an empty list.
TEST(Cod4BotUsercmds, NoClientViewNoUsercmds) {
    UsercmdRig rig;
    rig.part.client_views.clear();
    EXPECT_FALSE(assemble_usercmds_cod4(rig.part, BOT, {}, rig.inputs).has_value());
    FieldWorld world;
    EXPECT_FALSE(build_bot_usercmds_cod4(world, BOT, {}, rig.inputs).has_value());
}

TEST(Cod4BotUsercmds, TheHostFormNeedsTheBotHostState) {
    FieldWorld world;
    world.state = new_bot_host_state_cod4(true);
    UsercmdRig rig;
    // The host form takes its facts from the world's own bot state, so the rig's part has to be
    // put there before the call.
    world.bot_state()->game = rig.part;
    const auto cmds = build_bot_usercmds_cod4(world, BOT, {}, rig.inputs);
    ASSERT_TRUE(cmds.has_value());
    EXPECT_EQ(cmds->front().field5, RIFLE);
    EXPECT_EQ(Cod4BrainAdapter().build_bot_usercmds_cod4(world, BOT, {}, rig.inputs)->size(), 1u);
}

// One purge and one reset run over the same filled tables, so the order matters: slot 1 is purged
// first, and what the reset leaves can then come from slot 2 alone.
TEST(Cod4BotAdapterTables, LevelTablesGoWithTheLevelAndClientEntriesWithTheClient) {
    Cod4BotHostState part;
    // Gives one slot an entry in each of the four tables keyed by client, so a purge that misses a
    // table fails the check for that table.
    const auto fill = [&part](std::uint64_t slot) {
        part.pending_weapon_switch[slot] = {7, 20};
        part.bot_classes[slot] = 2;
        part.fire_event_seen[slot] = 5;
        part.attacker_trackers[slot] = cod4::AttackerTracker{1, true, 3, 100, {}};
    };
    fill(1);
    fill(2);
    // These two lists are not keyed by slot. Purging client 1 must leave the blast ids in place,
    // and the level reset is what empties both.
    part.seen_blast_ids = {{40, 1}};
    part.remembered_projectiles = {cod4::Cod4ProjectileRow{}};
    purge_bot_client_cod4(part, 1);
    EXPECT_FALSE(part.pending_weapon_switch.contains(1));
    EXPECT_FALSE(part.bot_classes.contains(1));
    EXPECT_FALSE(part.fire_event_seen.contains(1));
    EXPECT_FALSE(part.attacker_trackers.contains(1));
    EXPECT_TRUE(part.pending_weapon_switch.contains(2) && part.bot_classes.contains(2) &&
                part.fire_event_seen.contains(2) && part.attacker_trackers.contains(2));
    EXPECT_EQ(part.seen_blast_ids.size(), 1u);

    // The second argument is false here, and the class table is expected to stay. Slot 1 was
    // purged above, which leaves just slot 2 with class 2.
    reset_bot_tables_cod4(part, false);
    EXPECT_TRUE(part.pending_weapon_switch.empty());
    EXPECT_TRUE(part.fire_event_seen.empty());
    EXPECT_TRUE(part.seen_blast_ids.empty());
    EXPECT_TRUE(part.remembered_projectiles.empty());
    EXPECT_TRUE(part.attacker_trackers.empty());
    EXPECT_EQ(part.bot_classes, (std::map<std::uint64_t, std::uint32_t>{{2, 2}}))
        << "classes outlive the level";

    // The attacker note and the use command last for one tick. Ending the tick must drop the note
    // altogether, while the command goes back to NoCommand with its other fields zero.
    part.attacker_note = cod4::AttackerNote{2, true, 1, 5, {}};
    part.use_command = UseCommandCod4{2, UseModeCod4::Turret, 1, 1, {1.0f, 2.0f}, {3.0f, 4.0f}, 1};
    end_bot_tick_cod4(part);
    EXPECT_FALSE(part.attacker_note.has_value());
    EXPECT_EQ(part.use_command, (UseCommandCod4{0, UseModeCod4::NoCommand, 0, 0, {}, {}, 0}));
}

// The test level running with two bots, 0 and 1, standing in it.
struct AdapterLevelRig {
    // The level must be loaded before the world can point at it, and the client table size is
    // taken from it before bots are added. Adding must hand out slots 0 and 1 in turn, because the
    // loop uses its counter as the slot afterwards.
    AdapterLevelRig() {
        fixture.load();
        world.running_level = &*fixture.level;
        world.table_size = level().clients.records.size();
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(add_bot_shared(world, BOT_TEAM_AUTO, std::nullopt, false, cod1_weapon_table()), i);
            cod4().client_records.at(i).player = brov::cod4::new_player_state_cod4();
            brov::cod4::PlayerStateWireCod4& wire = *cod4().client_records.at(i).player;
            // The state is read, changed and written back as a whole, so the fields not named here
            // keep their fresh values. Bot 0 stands at x = 0 and bot 1 at x = 100. The flag word
            // is set after the write, which therefore cannot replace it.
            game::cod4::PlayerStateCod4 ps = game::cod4::read_ps_slots_cod4(wire);
            ps.pm_type = 0;
            ps.origin = {100.0f * static_cast<float>(i), 0.0f, 0.0f};
            game::cod4::write_ps_slots_cod4(ps, wire);
            wire.ps[game::cod4::ps_slot_cod4("otherFlags")] = game::cod4::OTHER_FLAG_PLAYER_COD4;
            level().client_record(static_cast<std::uint32_t>(i))->dead = false;
        }
    }
    game::level::LevelState& level() { return *world.running_level->state; }
    BotHostStateCod4& state() { return *world.bot_state(); }
    game::cod4::HostState& cod4() { return game::cod4::cod4_host_state(level()); }
    void refresh() { refresh_bot_views_cod4(state(), *world.running_level); }
    // The wire keeps unsigned words, so a negative event value is stored with the same bits.
    void set_damage_event(std::size_t slot, std::int32_t value) {
        cod4().client_records.at(slot).player->ps[game::cod4::ps_slot_cod4("damageEvent")] =
            static_cast<std::uint32_t>(value);
    }
    // A weapon cache entry with these movement parameters, its index.
    std::uint32_t add_weapon(std::int32_t explosion_radius, std::int32_t offhand_class) {
        auto params = std::make_shared<brov::cod4::WeaponMoveParamsCod4>();
        // Writes a value as four bytes, lowest first: 256 becomes 0, 1, 0, 0. Access through at()
        // makes an offset past the raw block throw instead of writing outside it.
        const auto put = [&](std::uint16_t at, std::int32_t value) {
            for (int b = 0; b < 4; ++b)
                params->raw.at(at + b) =
                    static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * b));
        };
        put(brov::cod4::weapon_move_param_cod4("explosionRadius"), explosion_radius);
        put(brov::cod4::weapon_move_param_cod4("offhandClass"), offhand_class);
        game::cod4::WeaponRecordCod4 entry;
        entry.params = params;
        cod4().weapon_cache.entries.push_back(entry);
        return static_cast<std::uint32_t>(cod4().weapon_cache.entries.size() - 1);
    }

    game::cod4::testing::Cod4Level fixture;
    FieldWorld world;
};

// The host gets one case for each rule of the game view, and the view is taken once, after all of
// them are in place. The same missiles then go through noise gathering.
TEST(Cod4BrainAdapter, TheGameViewOfALevel) {
    AdapterLevelRig rig;
    const std::uint32_t frag = rig.add_weapon(256, 1);
    const std::uint32_t smoke = rig.add_weapon(256, 2);
    rig.level().client_record(1)->dead = true;
    rig.cod4().end_frame.damage[0].last_direction_flag = 1;
    rig.cod4().end_frame.damage[0].last_direction = {0.0f, 2.0f, 0.0f};
    // Client 1 gets a direction but no flag, so its row must stay empty; the flag decides and not
    // the vector.
    rig.cod4().end_frame.damage[1].last_direction = {5.0f, 0.0f, 0.0f};
    game::cod4::MissileRecordCod4 owned;
    owned.entity = {70, 3};
    owned.owner_kind = 1;
    owned.owner = 1;
    owned.weapon = frag;
    owned.origin = {1.0f, 2.0f, 3.0f};
    owned.flags = 0x20;
    owned.state = 1;
    // Each copy differs from the first missile only in the fields under test. The override must
    // win over owner 1 and give source 9, the ownerless one keeps its row without a source, and
    // the removed one gives no row, so four missiles become three.
    game::cod4::MissileRecordCod4 overridden = owned;
    overridden.entity = {71, 3};
    overridden.owner_override = 1;
    overridden.override_owner = 9;
    game::cod4::MissileRecordCod4 ownerless = owned;
    ownerless.entity = {72, 3};
    ownerless.owner_kind = 0;
    game::cod4::MissileRecordCod4 removed = owned;
    removed.entity = {73, 3};
    removed.removed = true;
    rig.cod4().missiles = {owned, overridden, ownerless, removed};
    game::cod4::ExplosionEventCod4 blast;
    blast.entity = {80, 4};
    blast.weapon = smoke;
    blast.position = {7.0f, 8.0f, 9.0f};
    rig.cod4().explosion_events = {blast};

    const cod4::Cod4AdapterGame game = cod4::adapter_game_cod4(*rig.world.running_level);
    EXPECT_FALSE(cod4::client_dead(game, 0));
    EXPECT_TRUE(cod4::client_dead(game, 1));
    // A slot far past the client table counts as not dead, rather than failing.
    EXPECT_FALSE(cod4::client_dead(game, 1000));
    ASSERT_GE(game.player_states.size(), 3u);
    EXPECT_EQ(game.player_states[0].size(), brov::cod4::PLAYER_STATE_WORDS_COD4);
    EXPECT_TRUE(game.player_states[2].empty()) << "a free slot has no player state";
    EXPECT_EQ(game.damage_directions[0], (math::Vec3{0.0f, 2.0f, 0.0f}));
    EXPECT_FALSE(game.damage_directions[1].has_value()) << "no direction flag";
    ASSERT_EQ(game.projectiles.size(), 3u);
    EXPECT_EQ(game.projectiles[0],
              (cod4::Cod4ProjectileRow{1, {70, 3}, frag, {1.0f, 2.0f, 3.0f}, 0x20, 1}));
    EXPECT_EQ(game.projectiles[1].source, std::optional<std::uint64_t>(9));
    EXPECT_FALSE(game.projectiles[2].source.has_value());
    EXPECT_EQ(game.blasts, (std::vector<cod4::Cod4BlastRow>{{{80, 4}, smoke, {7.0f, 8.0f, 9.0f}}}));
    ASSERT_EQ(game.weapons.size(), rig.cod4().weapon_cache.entries.size());
    // Both weapons have radius 256 and differ only in offhand class, so the class is what makes
    // the second one silent.
    EXPECT_TRUE(cod4::explosive_audible(game.weapons, frag));
    EXPECT_FALSE(cod4::explosive_audible(game.weapons, smoke));

    rig.refresh();
    const std::vector<NoiseEvent> noises =
        Cod4BrainAdapter().gather_noises_cod4(rig.state(), *rig.world.running_level);
    std::vector<std::int64_t> sources;
    for (const NoiseEvent& noise : noises) sources.push_back(noise.source);
    EXPECT_EQ(sources, (std::vector<std::int64_t>{1, 9})) << "the frags in flight with a source";
}

TEST(Cod4BrainAdapter, MenusAndOrdersThroughTheSeam) {
    AdapterLevelRig rig;
    // The first line becomes a weapon switch order. The second opens menu 1, counted from zero in
    // the list below, and the reply carries server id 5 and that menu number.
    rig.state().game.pending_server_commands[0] = {"a 7", "t 1"};
    const std::vector<std::string> menus{"", "team_marinesopfor", "changeclass"};
    std::vector<BotCommand> out;
    Cod4BrainAdapter().bot_adapter_cod4(rig.state(), 0, menus, 5, out);
    EXPECT_EQ(rig.state().game.pending_weapon_switch.at(0), (cod4::WeaponSwitchOrder{7, 20}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].text.starts_with("mr 5 1 ")) << out[0].text;
    out.clear();
    rig.state().game.pending_server_commands[1] = {"t 2"};
    Cod4BrainAdapter().bot_adapter_cod4(rig.state(), 1,
                                        std::vector<std::string>{"", "", "changeclass", "class_x"}, 5, out);
    EXPECT_TRUE(out.empty()) << "menu 2 is no class menu of its own";
    // Menu 3 is the class menu here, yet the reply names menu 2, the position of "changeclass" in
    // the list.
    rig.state().game.pending_server_commands[1] = {"t 3"};
    Cod4BrainAdapter().bot_adapter_cod4(rig.state(), 1,
                                        std::vector<std::string>{"", "", "changeclass", "class_x"}, 5, out);
    EXPECT_EQ(out, (std::vector<BotCommand>{{1, "mr 5 2 assault_mp,0"}}));
}

// The first look at damage event 3 has nothing to compare with and gives a note that is not
// present. The change to 4 then counts as a hit.
TEST(Cod4BrainAdapter, TheAttackerNoteThroughTheSeam) {
    AdapterLevelRig rig;
    rig.set_damage_event(0, 3);
    rig.refresh();
    Cod4BrainAdapter().note_attacker_cod4(rig.state(), *rig.world.running_level, 0);
    ASSERT_TRUE(rig.state().game.attacker_note.has_value());
    EXPECT_FALSE(rig.state().game.attacker_note->present) << "a first look";
    rig.set_damage_event(0, 4);
    rig.cod4().end_frame.damage[0].last_direction_flag = 1;
    rig.cod4().end_frame.damage[0].last_direction = {2.0f, 0.0f, 0.0f};
    // The memory names client 1 at 999 before the bot clock, which is still recent enough to
    // supply the attacker. The expected direction has length one: {2, 0, 0} becomes {1, 0, 0}.
    rig.state().game.damage_memory[0] = DamageMemoryEntry{1, rig.state().game.bot_clock - 999};
    Cod4BrainAdapter().note_attacker_cod4(rig.state(), *rig.world.running_level, 0);
    EXPECT_EQ(rig.state().game.attacker_note, (cod4::AttackerNote{0, true, 1, 0, {1.0f, 0.0f, 0.0f}}));
}

}  // namespace brain_adapter_test
}  // namespace brov::bots::cod4
