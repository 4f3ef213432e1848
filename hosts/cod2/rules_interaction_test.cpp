// The CoD2 look-at, identify, spectating, use key and turrets, run through
// the level rules on the demo level.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "game/area/relink.h"
#include "game/builtins/cod2.h"
#include "game/cod2/end_frame.h"
#include "game/cod2/identify.h"
#include "game/cod2/seams.h"
#include "game/cod2/seams_testing.h"
#include "game/cod2/spectate.h"
#include "game/cod2/turret.h"
#include "game/cod2/use_key.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/script/client_cells.h"
#include "game/temp_entity/temp_entity.h"
#include "game/trigger/trigger_record.h"
#include "game/turret_ops.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod2/game_rules_testing.h"
#include "testing/log_capture.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/cod2_demo_turret.h"
#include "tools/fixtures/d3dbsp.h"
#include "world/collision/query.h"

namespace brov::hosts::cod2 {
namespace {

using testing::GameRulesDemo;

// A turret at (-100, 80, 0), 80 units north of client 0, facing yaw 90 with
// the yaw arc -60..60.
constexpr std::string_view TURRET_ENTITY = R"({
"classname" "misc_turret"
"origin" "-100 80 0"
"angles" "0 90 0"
"leftarc" "60"
"rightarc" "60"
"toparc" "30"
"bottomarc" "30"
"weaponinfo" "brov_mg_mp"
}
)";

// The turret above, naming the weapon file `weapon`; only "brov_mg_mp" is
// written.
std::vector<tools::ZipEntry> turret_level_files(std::string_view weapon = "brov_mg_mp") {
    // The turret is appended to the box room's own entity text before the map is written, so it
    // spawns with the level like the room's other entities.
    tools::D3dbspFile map = tools::scene_cod2_box_room();
    std::string entity(TURRET_ENTITY);
    // The quotes are part of the searched text, so the value is replaced as a whole. It has to be
    // present in TURRET_ENTITY: with nothing found, replace would throw.
    const std::string named = "\"brov_mg_mp\"";
    entity.replace(entity.find(named), named.size(), fmt::format("\"{}\"", weapon));
    map.map.entity_string += entity;
    const std::vector<std::uint8_t> bytes = tools::write_d3dbsp(map);
    // The map's bytes are copied by range, so zero bytes inside them survive. The fireTime of 0.1
    // is in seconds and is the 100 ms between shots that the firing test counts on.
    return {{"maps/mp/mp_demo.d3dbsp", std::string(bytes.begin(), bytes.end())},
            {"weapons/mp/brov_mg_mp",
             tools::weapon_file_text({{"weaponType", "bullet"}, {"weaponClass", "turret"}, {"fireTime", "0.1"},
                                      {"useHintString", "PLATFORM_USEMG"}, {"dropHintString", "PLATFORM_DROPMG"},
                                      {"ammoName", "mg"}, {"clipName", "mg"}})}};
}

// A level with three connected clients, for tests that write session fields, feed usercmds and run
// frames. Clients 0 and 1 start as playing allies and client 2 as a spectator. A written field
// takes effect when a frame or a direct call reads it, a button when think sends it.
struct InteractionDemo : GameRulesDemo {
    explicit InteractionDemo(std::vector<tools::ZipEntry> files = {}) : GameRulesDemo(std::move(files)) {
        connect_all(3);
    }
    game::cod2::Cod2GameView view() { return rules->game_view(); }
    void set_team(std::size_t slot, std::string_view team) { set_text_field(slot, "sessionteam", team); }
    // Writes a script field of the client as a string value. A slot without a live entity fails
    // the ASSERT, which leaves this helper but not the test that called it.
    void set_text_field(std::size_t slot, std::string_view field, std::string_view text) {
        // Interning the field name and the text needs a context on the level's VM; this one lasts
        // for the one call.
        gsc::vm::ThrowawayCtx scratch(rules->level.vm);
        const auto h = game::host::live_client_handle(state(), static_cast<std::uint32_t>(slot));
        ASSERT_TRUE(h);
        state().set_field_unchecked(scratch.ctx, h->number, h->generation, scratch.ctx.intern_exact(field),
                                    gsc::Value::string(scratch.ctx.intern_exact(text)));
    }
    // The integer form of set_text_field. It also serves to put a number where the game expects
    // text, such as a sessionstate of 1.
    void set_int_field(std::size_t slot, std::string_view field, std::int32_t value) {
        gsc::vm::ThrowawayCtx scratch(rules->level.vm);
        const auto h = game::host::live_client_handle(state(), static_cast<std::uint32_t>(slot));
        ASSERT_TRUE(h);
        state().set_field_unchecked(scratch.ctx, h->number, h->generation, scratch.ctx.intern_exact(field),
                                    gsc::Value::integer(value));
    }
    // One usercmd of `slot` with `buttons`, 50 ms after the slot's last
    // one and never before the current server time: a command of the same
    // time as the last runs nothing.
    void think(std::size_t slot, std::uint32_t buttons, std::array<std::int32_t, 3> angles = {}) {
        // Starting from the last command keeps its other fields, such as the weapon, so that a
        // think changes nothing but time, buttons and angles.
        brov::cod2::Cod2UserCmd cmd = record(slot).last_cmd;
        // With the server at 1000 and the last command at 980 the new time is 1030; with the last
        // command at 900 it would be 950, which lies behind the server, so 1000 is taken.
        cmd.server_time = std::max(host.server_time, cmd.server_time + 50);
        cmd.buttons = buttons;
        cmd.angles = angles;
        rules->cod2_client_think(slot, cmd);
    }
    // Client `slot` holds weapon `index`, as a move of his own loads it.
    void give_in_hand(std::size_t slot, std::uint32_t index) {
        game::host::ClientGameState* client = state().client_record(static_cast<std::uint32_t>(slot));
        ASSERT_NE(client, nullptr);
        // Index 0 means empty hands and has no ownership bit. The shift is done in 64 bits, so
        // indexes above 31 work too.
        if (index != 0) client->weapons |= std::uint64_t{1} << index;
        client->weapon = index;
        brov::cod2::Cod2UserCmd cmd = record(slot).last_cmd;
        cmd.server_time = std::max(host.server_time, cmd.server_time + 50);
        cmd.buttons = 0;
        cmd.angles = {};
        // Setting the client's weapon is not enough: the player record takes the weapon from the
        // command, and the check at the end proves that it arrived. The field is 8 bits wide, so
        // an index above 255 would be cut.
        cmd.weapon = static_cast<std::uint8_t>(index);
        rules->cod2_client_think(slot, cmd);
        ASSERT_EQ(record(slot).weapons.weapon, static_cast<std::int32_t>(index));
    }
    // Gives the first turret in the table's order, so it names a particular one only on a level
    // with a single turret. Empty when the map spawned none.
    std::optional<game::entity::EntityHandle> turret() {
        for (const auto& [handle, record] : state().linking.turrets) return handle;
        return std::nullopt;
    }
};

TEST(Cod2LookAt, ATeamMateInTheCrosshairWithinTheFriendlyRangeSetsTheBitAndIsIdentified) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    // Client 0 looks along +x at client 1, 200 units away.
    EXPECT_NE(demo.record(0).ps.pm_flags & game::cod2::PMF_FRIEND_IN_CROSSHAIR, 0);
    // The test has run no frame of its own yet; the bits are those that connecting the clients
    // left.
    EXPECT_EQ(demo.record(0).ps.pm_flags & game::cod2::PMF_ENEMY_IN_CROSSHAIR, 0);
    const game::cod2::Cod2ClientEntry::Identify& seen = demo.rules->host_state().client_entries[0].identify;
    ASSERT_TRUE(seen.present);
    // The identify names the client looked at and carries his health along, separately from the
    // crosshair bits.
    EXPECT_EQ(seen.client, 1);
    EXPECT_EQ(seen.health, 100);
    // At 300 units the range of 256 is passed; the identify still holds.
    demo.record(0).ps.origin[0] = -200.0f;
    demo.frame();
    EXPECT_EQ(demo.record(0).ps.pm_flags & game::cod2::PMF_FRIEND_IN_CROSSHAIR, 0);
    EXPECT_TRUE(demo.rules->host_state().client_entries[0].identify.present);
    // The range is read again by the next frame: 400 covers the 300 units, so the bit returns
    // although nobody moved.
    demo.set_cvar("g_friendlyfireDist", "400");
    demo.frame();
    EXPECT_NE(demo.record(0).ps.pm_flags & game::cod2::PMF_FRIEND_IN_CROSSHAIR, 0);
}

// A later slot's look-at sees an earlier player as that player's own turn
// of the same end frame left it: client 1 looks back at client 0, who turns
// spectator at his turn and is then in no play.
TEST(Cod2LookAt, ALaterSlotSeesAnEarlierPlayerAsHisTurnOfTheFrameLeftHim) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    // Yaw 180 turns client 1 back along -x toward client 0. The frame that follows shows that he
    // sees him, so that losing the bit later means something.
    demo.record(1).ps.viewangles = {0.0f, 180.0f, 0.0f};
    demo.frame();
    EXPECT_NE(demo.record(1).ps.pm_flags & game::cod2::PMF_FRIEND_IN_CROSSHAIR, 0);
    // One frame is enough: slot 0 takes his turn before slot 1, so client 1 already looks at a
    // spectator.
    demo.set_text_field(0, "sessionstate", "spectator");
    demo.frame();
    EXPECT_EQ(demo.record(0).ps.pm_type, game::cod2::PM_SPECTATOR);
    EXPECT_EQ(demo.record(1).ps.pm_flags & (game::cod2::PMF_FRIEND_IN_CROSSHAIR | game::cod2::PMF_ENEMY_IN_CROSSHAIR),
              0);
}

TEST(Cod2LookAt, AnEnemyWithoutAWeaponSetsNoBitAndAPlayingViewerDoesNotIdentifyIt) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    // Client 1 is an enemy from here on, but the enemy range comes from the weapon in hand and
    // client 0 has none, so neither bit can be set.
    demo.set_team(1, "axis");
    demo.frame();
    EXPECT_EQ(demo.record(0).ps.pm_flags & (game::cod2::PMF_FRIEND_IN_CROSSHAIR | game::cod2::PMF_ENEMY_IN_CROSSHAIR), 0);
    EXPECT_FALSE(demo.rules->host_state().client_entries[0].identify.present);
    // With the rifle in hand, whose enemy range is 1000, the enemy bit is
    // set; the weapon reaches the record through the player's own move.
    demo.give_in_hand(0, demo.weapon("rifle_mp"));
    demo.frame();
    EXPECT_NE(demo.record(0).ps.pm_flags & game::cod2::PMF_ENEMY_IN_CROSSHAIR, 0);
    // Team 0 for both: every player counts as an enemy, and a playing
    // client with team 0 identifies nobody.
    demo.set_team(0, "none");
    // The rifle from the step before is still in hand, and the enemy bit below depends on it.
    demo.set_team(1, "none");
    demo.frame();
    EXPECT_NE(demo.record(0).ps.pm_flags & game::cod2::PMF_ENEMY_IN_CROSSHAIR, 0);
    EXPECT_FALSE(demo.rules->host_state().client_entries[0].identify.present);
}

// Records the rifle flag each look-at traces with, then traces as the
// level does.
class LookAtSeams final : public game::cod2::testing::CombatSeamsTesting {
public:
    std::optional<std::uint64_t> look_at_client(const game::cod2::Cod2GameView& game, const math::Vec3& start,
                                                const math::Vec3& end, std::uint64_t pass,
                                                bool rifle) const override {
        // Recorded before the trace. The call names Cod2LevelSeams so that the level's own trace
        // runs and not this override again, which leaves the outcome of the frame unchanged.
        rifles.push_back(rifle);
        return Cod2LevelSeams::look_at_client(game, start, end, pass, rifle);
    }
    // Mutable because the seam's method is const and still has to add to the list.
    mutable std::vector<bool> rifles;
};

TEST(Cod2LookAt, ARifleBulletWeaponInHandTracesWithTheRiflePriorities) {
    // The rifleBullet entry is what sets this weapon apart for the test; rifle_mp, for all its
    // name, is expected to trace without the flag.
    InteractionDemo demo({{"weapons/mp/brov_sniper_mp",
                           tools::weapon_file_text({{"weaponType", "bullet"}, {"weaponClass", "rifle"},
                                                    {"rifleBullet", "1"}, {"enemyCrosshairRange", "1000"},
                                                    {"ammoName", "sniper"}, {"clipName", "sniper"}})}});
    ASSERT_NE(demo.rules, nullptr);
    // Registered as a level script's precache would.
    demo.state().level_start.precache_window_open = true;
    const std::optional<std::uint32_t> sniper =
        game::builtins::cod2_register_weapon(demo.state(), "brov_sniper_mp");
    demo.state().level_start.precache_window_open = false;
    ASSERT_TRUE(sniper);
    LookAtSeams seams;
    // The rules keep a bare pointer to this local object, so it has to outlive the frames below.
    demo.rules->combat_seams = &seams;
    struct Case {
        std::uint32_t weapon;
        bool rifle;
    };
    // The empty hand comes right after the sniper, so a flag left over from the weapon held before
    // would be noticed.
    for (const Case& c : {Case{demo.weapon("rifle_mp"), false}, Case{*sniper, true}, Case{0, false}}) {
        SCOPED_TRACE(c.weapon);
        demo.give_in_hand(0, c.weapon);
        // Looks made while the weapon was being changed, or in the round before, must not count;
        // after this the list holds the traces of the coming frame.
        seams.rifles.clear();
        demo.frame();
        ASSERT_FALSE(seams.rifles.empty());
        // The slots take their turns in order, so the first look of the frame is that of client 0.
        EXPECT_EQ(seams.rifles.front(), c.rifle);
    }
    // The seams object was declared after demo and is destroyed first, so the pointer is cleared
    // while both still exist.
    demo.rules->combat_seams = nullptr;
}


TEST(Cod2LookAt, TheFrameTeamsAnswerForTheSlotsTheyHoldAndTheOthersAreReadAfresh) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    // Client 0 looks at client 1, a team mate by their cells, 200 units off.
    constexpr std::uint8_t UNREAD = game::cod2::Cod2FrameTeams::UNREAD;
    struct Case {
        // Teams by slot: 0 is the viewer, 1 the target. UNREAD at a place, or a list that ends
        // before it, sends the reader to the client's cell.
        std::vector<std::uint8_t> teams;
        bool friend_bit;
    };
    {
        gsc::vm::ThrowawayCtx scratch(demo.rules->level.vm);
        // Both cells hold team 2, so where a case expects no friend bit, the difference can only
        // have come from its list.
        ASSERT_EQ(game::host::read_client_session_team(demo.state(), scratch.ctx, 0), 2);
        ASSERT_EQ(game::host::read_client_session_team(demo.state(), scratch.ctx, 1), 2);
    }
    // In {2, 1, 2} the list makes the two enemies although their cells agree. In {1, UNREAD} the
    // viewer's 1 comes from the list and the target's 2 from the cell, with the same outcome.
    for (const Case& c : {Case{{}, true}, Case{{UNREAD, UNREAD, UNREAD}, true}, Case{{2, 2, 2}, true},
                          // The list's team stands over the cell's.
                          Case{{2, 1, 2}, false}, Case{{1, UNREAD}, false}, Case{{UNREAD, 1}, false},
                          // A list too short for the target reads the target's cell.
                          Case{{2}, true}}) {
        SCOPED_TRACE(c.teams.size());
        // No frame runs between the cases, so the bit is cleared by hand; otherwise one set by an
        // earlier case could pass for this case's answer.
        demo.record(0).ps.pm_flags &= ~game::cod2::PMF_FRIEND_IN_CROSSHAIR;
        game::cod2::look_at_cod2(demo.view(), 0, game::cod2::Cod2FrameTeams{c.teams, {}});
        EXPECT_EQ((demo.record(0).ps.pm_flags & game::cod2::PMF_FRIEND_IN_CROSSHAIR) != 0, c.friend_bit);
    }
}

TEST(Cod2Identify, TheFrameListsAnswerForTheSlotsTheyHoldAndTheOthersAreReadAfresh) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    // Client 0, playing for the allies, looks at client 1, a team mate by
    // their cells: a playing viewer identifies only its own team.
    constexpr std::uint8_t UNREAD = game::cod2::Cod2FrameTeams::UNREAD;
    struct Case {
        std::vector<std::uint8_t> teams;
        std::vector<std::uint8_t> playing;
        bool present;
    };
    // With teams {2, 1} a playing viewer identifies nobody, and with 0 in the playing list he
    // counts as out of play and sees the enemy. UNREAD in that place falls back to his cell, which
    // says he plays, so the enemy is hidden again.
    for (const Case& c : {Case{{}, {}, true}, Case{{UNREAD, UNREAD}, {UNREAD, UNREAD}, true},
                          Case{{2, 2}, {1, 1}, true},
                          // The lists stand over the cells.
                          Case{{2, 1}, {}, false}, Case{{1, UNREAD}, {}, false},
                          // A viewer the list holds as not playing sees either team.
                          Case{{2, 1}, {0}, true}, Case{{2, 1}, {UNREAD}, false}}) {
        SCOPED_TRACE(fmt::format("{} {}", c.teams.size(), c.playing.size()));
        // Called directly with the lists of the case; the answer lands in the client entry, where
        // a frame would leave it too.
        game::cod2::identify_clients_cod2(demo.view(), game::cod2::Cod2FrameTeams{c.teams, c.playing});
        const game::cod2::Cod2ClientEntry::Identify& seen = demo.rules->host_state().client_entries[0].identify;
        EXPECT_EQ(seen.present, c.present);
        if (c.present) {
            EXPECT_EQ(seen.client, 1);
        }
    }
}

TEST(Cod2Objectives, EachPlayersCopiesAfterTheFrameAreItsTeamsWhateverTheOrderOfTheTeams) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    using game::objective::Objective;
    using game::objective::ObjectiveState;
    game::objective::ObjectiveSlots& objectives = demo.state().objectives;
    // The four objectives differ in state and in their last value, 0 to 3, and the slots between
    // them are not set by the test, so a copy made for one team can be told from a copy made for
    // another.
    objectives[0] = Objective{ObjectiveState::Active, {1.0f, 2.0f, 3.0f}, 4, 5, 0};
    objectives[1] = Objective{ObjectiveState::Active, {}, 6, 0, 1};
    objectives[2] = Objective{ObjectiveState::Invisible, {}, 7, 0, 2};
    objectives[5] = Objective{ObjectiveState::Current, {}, 8, 0, 3};
    // Two players of one team around one of another, then other orders.
    for (const std::array<std::string_view, 3>& teams :
         {std::array<std::string_view, 3>{"allies", "axis", "allies"}, {"axis", "axis", "allies"},
          {"spectator", "none", "spectator"}, {"allies", "allies", "allies"}}) {
        SCOPED_TRACE(fmt::format("{} {} {}", teams[0], teams[1], teams[2]));
        // The teams go into the cells first and one frame then makes the copies, so what is
        // checked belongs to this order of teams and not to the one before.
        for (std::size_t slot = 0; slot < teams.size(); ++slot) demo.set_team(slot, teams[slot]);
        demo.frame();
        ASSERT_GE(demo.rules->client_objectives.size(), teams.size());
        for (std::size_t slot = 0; slot < teams.size(); ++slot) {
            gsc::vm::ThrowawayCtx scratch(demo.rules->level.vm);
            // Read back from the cell and not worked out from the text, so that spectator and none
            // are turned into the same team number the game uses.
            const std::uint8_t team =
                game::host::read_client_session_team(demo.state(), scratch.ctx, static_cast<std::uint32_t>(slot));
            // A copy made for this one team alone is the reference: in whatever order the frame
            // deals with the teams, each slot has to end up with the same entries.
            const game::objective::ObjectiveSlots expected = game::cod2::copy_client_objectives(objectives, team);
            const game::objective::ObjectiveSlots& got = demo.rules->client_objectives[slot];
            for (std::size_t i = 0; i < expected.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(got[i].state, expected[i].state);
                EXPECT_EQ(got[i].icon, expected[i].icon);
                EXPECT_EQ(got[i].team, expected[i].team);
                EXPECT_EQ(got[i].position, expected[i].position);
            }
        }
    }
}
TEST(Cod2Spectate, AScriptedFollowShowsThePlayerLiveAndWritesNegativeArchiveTimesBack) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    game::script::set_client_cell_spectatorclient(demo.state(), 2, 0);
    // No frame lies 20 ms in the future, so the follow is shown live and the time is written back
    // as 0.
    game::script::set_client_cell_archivetime(demo.state(), 2, -20);
    demo.frame();
    const game::cod2::Cod2ClientRecord& rec = demo.record(2);
    EXPECT_EQ(rec.follow_mode, game::cod2::FOLLOW_SCRIPTED);
    EXPECT_EQ(rec.followed_client, 0u);
    EXPECT_EQ(rec.followed_team, 2u);
    EXPECT_EQ(rec.followed_frame_state, nullptr) << "shown live";
    // The value read here is the archive time: -20 went in and 0 is left.
    EXPECT_EQ(game::script::entity_client_record(demo.state(), 2), 0);
}

TEST(Cod2Spectate, AScriptedFollowThatFindsNothingEndsTheKillCamera) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    // Client 2 itself is no player in play; without an archive every delay
    // fails, so the walk goes down to 0 and gives up.
    game::script::set_client_cell_spectatorclient(demo.state(), 2, 2);
    game::script::set_client_cell_archivetime(demo.state(), 2, 2000);
    demo.frame();
    // Giving up clears the whole request: the archive time goes from 2000 to 0, the script's
    // target to -1, and the record's own target and follow mode are reset with it.
    EXPECT_EQ(game::script::entity_client_record(demo.state(), 2), 0);
    gsc::vm::ThrowawayCtx scratch(demo.rules->level.vm);
    EXPECT_EQ(game::host::read_client_session_state(demo.state(), scratch.ctx, 2).spectator_client, -1);
    EXPECT_EQ(demo.record(2).follow_target, -1);
    EXPECT_EQ(demo.record(2).follow_mode, game::cod2::FOLLOW_NONE);
}

TEST(Cod2Spectate, WithTheArchiveOnTheFollowShowsTheArchivedFrameOfTheArchiveTimeBack) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    // Switched on before the first frame, because the follow further down can be shown only from
    // snapshots that were archived.
    demo.state().clients.archive_states = true;
    game::script::set_client_cell_spectatorclient(demo.state(), 2, 0);
    std::vector<brov::cod2::ClientState> entries(2);
    entries[1].number = 1;
    for (int i = 0; i < 10; ++i) {
        // The y origin carries the number of the frame, so an archived state can be recognised by
        // its y alone.
        demo.record(0).ps.origin[1] = static_cast<float>(i);
        demo.frame();
        // Taken after the frame and stamped with its server time, so the snapshot of round i holds
        // y = i.
        demo.rules->cod2_archive_snapshot(entries, demo.host.server_time);
    }
    // Two frames back from the ten archived: the eighth.
    game::script::set_client_cell_archivetime(demo.state(), 2, 100);
    demo.frame();
    const game::cod2::Cod2ClientRecord& rec = demo.record(2);
    EXPECT_EQ(rec.follow_mode, game::cod2::FOLLOW_SCRIPTED);
    EXPECT_EQ(game::script::entity_client_record(demo.state(), 2), 100);
    ASSERT_NE(rec.followed_frame_state, nullptr);
    // The snapshots hold y 0 to 9, 50 ms apart, and the last frame ran 50 ms after the newest.
    // Going back 100 ms from there lands on y 8, not on 7.
    EXPECT_EQ(game::cod2::frame_state_origin(*rec.followed_frame_state)[1], 8.0f);
}

// Both come from scripts; their sum must stay defined.
TEST(Cod2Spectate, SaturatedArchiveAndOffsetTimesFollowLiveOrNobody) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    game::script::set_client_cell_spectatorclient(demo.state(), 2, 0);
    game::script::set_client_cell_archivetime(demo.state(), 2, std::numeric_limits<std::int32_t>::max());
    // The two values add up to 4294967294, which a 32-bit integer cannot hold. However the sum is
    // bounded, no archived frame answers to it, so client 0 is followed live.
    demo.set_int_field(2, "psoffsettime", std::numeric_limits<std::int32_t>::max());
    demo.frame();
    EXPECT_EQ(demo.record(2).follow_mode, game::cod2::FOLLOW_SCRIPTED);
    EXPECT_EQ(demo.record(2).followed_frame_state, nullptr);
    game::script::set_client_cell_spectatorclient(demo.state(), 2, -1);
    game::script::set_client_cell_archivetime(demo.state(), 2, std::numeric_limits<std::int32_t>::max());
    // The largest and the smallest value now add up to -1. The script's target is -1 as well, so
    // the cycle called below is free to pick a player.
    demo.set_int_field(2, "psoffsettime", std::numeric_limits<std::int32_t>::min());
    EXPECT_TRUE(game::cod2::follow_cycle_cod2(demo.view(), 2, 1));
    demo.frame();
    EXPECT_NE(demo.record(2).follow_mode, game::cod2::FOLLOW_SCRIPTED);
}

TEST(Cod2Spectate, TheCycleWalksTheWatchablePlayersAndWrapsAround) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    game::cod2::Cod2ClientRecord& rec = demo.record(2);
    ASSERT_EQ(rec.follow_target, -1);
    // From -1 the walk starts at 0, so client 0 is tried last.
    (void)demo.rules->cod2_client_game_command(2, std::vector<std::string>{"follownext"});
    // The step is taken before a slot is tried: from the start at 0 the first one tried is 1.
    EXPECT_EQ(rec.follow_target, 1);
    (void)demo.rules->cod2_client_game_command(2, std::vector<std::string>{"follownext"});
    // From 1 the walk goes to 2, which does not qualify, and then wraps to 0.
    EXPECT_EQ(rec.follow_target, 0) << "client 2 is no player";
    (void)demo.rules->cod2_client_game_command(2, std::vector<std::string>{"followprev"});
    // Going back from 0 wraps to the far end, passes over client 2 and stops at 1.
    EXPECT_EQ(rec.follow_target, 1);
    // From the last slot a +1 step wraps to 0 first.
    rec.follow_target = 2;
    EXPECT_TRUE(game::cod2::follow_cycle_cod2(demo.view(), 2, 1));
    EXPECT_EQ(rec.follow_target, 0);
    rec.follow_target = 1;
    // An allies-forbidding spectator finds nobody.
    demo.state().clients.records[2].spectate_forbidden = 0x4;
    EXPECT_FALSE(game::cod2::follow_cycle_cod2(demo.view(), 2, 1));
    // A walk that finds nobody leaves the target as it was.
    EXPECT_EQ(rec.follow_target, 1);
    // sv_maxclients 1 leaves client 0 alone.
    demo.state().clients.records[2].spectate_forbidden = 0;
    demo.set_cvar("sv_maxclients", "1");
    EXPECT_TRUE(game::cod2::follow_cycle_cod2(demo.view(), 2, 1));
    EXPECT_EQ(rec.follow_target, 0);
    // A value of 0 must not be taken as no slots at all: the walk reaches client 1 again.
    demo.set_cvar("sv_maxclients", "0");
    EXPECT_TRUE(game::cod2::follow_cycle_cod2(demo.view(), 2, 1));
    EXPECT_EQ(rec.follow_target, 1);
}

TEST(Cod2Spectate, LeavingTheFollowViewPutsTheCameraBehindTheFollowedHead) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    // An attack press makes the spectator pick the next player, and from no target that is client
    // 1. The frame after it fills in whom the record shows.
    demo.think(2, 0x1);
    demo.frame();
    game::cod2::Cod2ClientRecord& rec = demo.record(2);
    ASSERT_EQ(rec.follow_mode, game::cod2::FOLLOW_TARGET);
    ASSERT_EQ(rec.followed_client, 1u);
    // A copy and not a reference, because the camera is compared with the view client 1 had while
    // he was followed.
    const brov::cod2::Cod2PlayerState followed = demo.record(1).ps;
    // Free look forbidden: button 0x4 does not leave.
    demo.state().clients.records[2].spectate_forbidden = 0x10;
    demo.think(2, 0x4);
    EXPECT_EQ(rec.follow_mode, game::cod2::FOLLOW_TARGET);
    demo.state().clients.records[2].spectate_forbidden = 0;
    // This command no longer holds 0x4, and with the ban lifted it is here that the follow ends.
    demo.think(2, 0x0);
    EXPECT_EQ(rec.follow_mode, game::cod2::FOLLOW_NONE);
    EXPECT_EQ(rec.follow_target, -1);
    // The camera goes 40 units back along the followed player's view. He looks along +x, so only
    // his x is lowered; the height is his eye plus 10.
    EXPECT_FLOAT_EQ(rec.ps.origin[0], followed.origin[0] - 40.0f);
    EXPECT_FLOAT_EQ(rec.ps.origin[2], followed.origin[2] + followed.viewHeightCurrent + 10.0f);
    // The camera looks 15 degrees lower; the follower's own move then puts
    // the view on the 16-bit angle grid.
    EXPECT_NEAR(rec.ps.viewangles[0], followed.viewangles[0] + 15.0f, 0.01f);
}

TEST(Cod2Spectate, ButtonFourDoesNotLeaveAFollowTheScriptForces) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    game::script::set_client_cell_spectatorclient(demo.state(), 2, 1);
    // The cell is read by the frame, so the scripted mode is in the record only after it has run.
    demo.frame();
    game::cod2::Cod2ClientRecord& rec = demo.record(2);
    ASSERT_EQ(rec.follow_mode, game::cod2::FOLLOW_SCRIPTED);
    // The same press and release that end a follow the spectator chose himself.
    demo.think(2, 0x4);
    demo.think(2, 0x0);
    EXPECT_EQ(rec.follow_mode, game::cod2::FOLLOW_SCRIPTED);
    EXPECT_EQ(rec.follow_target, 1);
}

TEST(Cod2Spectate, TheChaseCameraStopsShortOfAWallBehindTheFollowedHead) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    // Client 1 stands 20 units from the -x wall, looking along +x: the
    // camera's place 40 units behind is inside the wall.
    demo.record(1).ps.origin = {-236.0f, 0.0f, 0.0f};
    // The player record and the level's entity each hold a place, so the entity is moved to match
    // the record.
    game::cod2::set_entity_origin_angles(demo.rules->level, 1, demo.record(1).ps.origin, 0.0f);
    demo.think(2, 0x1);
    demo.frame();
    game::cod2::Cod2ClientRecord& rec = demo.record(2);
    ASSERT_EQ(rec.follow_mode, game::cod2::FOLLOW_TARGET);
    ASSERT_EQ(rec.followed_client, 1u);
    demo.think(2, 0x4);
    demo.think(2, 0x0);
    ASSERT_EQ(rec.follow_mode, game::cod2::FOLLOW_NONE);
    // The 8-unit box stops at the wall's face.
    EXPECT_GE(rec.ps.origin[0], -256.0f + 8.0f - 0.5f);
    // The wall's face is at -256, so the middle of an 8-unit box stops at -248; the check above
    // leaves half a unit of slack. The camera still has to be behind the player, who stands at
    // -236.
    EXPECT_LT(rec.ps.origin[0], -236.0f);
}

// A viewer out of play whose view height is below 8 looks from higher up:
// here just high enough to see the feet of client 0.
TEST(Cod2Identify, ASpectatorLowerThanEightUnitsLooksFromHigherUp) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    // Puts client 2 back to the same place and view on each call, so the two runs differ in the
    // view height alone. The identify is returned as a copy, so the first answer survives the
    // second frame.
    const auto identified_from = [&](float view_height) {
        game::cod2::Cod2ClientRecord& rec = demo.record(2);
        // From z -14 a view height of 8 puts the eye at -6, and a level look along +x from there
        // runs below a player who stands on the floor at 0.
        rec.ps.origin = {-240.0f, 0.0f, -14.0f};
        rec.ps.viewangles = {0.0f, 0.0f, 0.0f};
        rec.ps.viewHeightCurrent = view_height;
        demo.frame();
        return demo.rules->host_state().client_entries[2].identify;
    };
    const game::cod2::Cod2ClientEntry::Identify low = identified_from(0.0f);
    ASSERT_TRUE(low.present);
    EXPECT_EQ(low.client, 0);
    EXPECT_FALSE(identified_from(8.0f).present) << "the eye 8 units above the origin passes under the box";
}

// Over seeded frames of moving, turning players whose session state and
// team take every kind of value, each client's identify is what reading
// its session and both teams afresh for every viewer gives.
TEST(Cod2Identify, EachFrameAnswersAsReadingEverySessionAndTeamAfreshWould) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    // The fixed seed gives the same sequence on each run, so a failure at the frame number traced
    // below can be repeated.
    std::mt19937 random(124);
    // PLAYING in capitals is there because the session is compared as exact text: such a viewer
    // counts as out of play, and so does one whose session is the number 1.
    const char* const sessions[] = {"playing", "spectator", "dead", "PLAYING", "intermission"};
    const char* const teams[] = {"allies", "axis", "none", "spectator"};
    std::size_t present = 0;
    std::size_t playing_viewers = 0;
    for (int frame = 0; frame < 120; ++frame) {
        SCOPED_TRACE(frame);
        for (std::size_t slot = 0; slot < 3; ++slot) {
            // A slot keeps its session in two frames out of three, so old values are carried along
            // as well as new ones set.
            if (random() % 3 == 0) {
                if (random() % 6 == 0)
                    demo.set_int_field(slot, "sessionstate", 1);
                else
                    demo.set_text_field(slot, "sessionstate", sessions[random() % std::size(sessions)]);
            }
            if (random() % 3 == 0) demo.set_team(slot, teams[random() % std::size(teams)]);
            game::cod2::Cod2ClientRecord& rec = demo.record(slot);
            // The players get an x of -200 to 199 and a y of -4 to 4, and look along the x axis
            // one way or the other. Standing almost in a line, they cross each other's view often
            // enough for the counts at the end.
            rec.ps.origin = {static_cast<float>(random() % 400) - 200.0f,
                             static_cast<float>(random() % 9) - 4.0f, 0.0f};
            rec.ps.viewangles = {static_cast<float>(random() % 9) - 4.0f, random() % 2 == 0 ? 0.0f : 180.0f,
                                 0.0f};
        }
        // The frame runs first and the expected answers are then worked out from the state it left
        // behind.
        demo.frame();
        game::level::LevelState& state = demo.state();
        const game::cod2::Cod2GameView view = demo.view();
        gsc::vm::ThrowawayCtx scratch(demo.rules->level.vm);
        std::vector<game::cod2::IdentifyCandidate> candidates;
        for (std::size_t slot = 0; slot < demo.rules->records.size(); ++slot) {
            const game::cod2::Cod2ClientRecord* rec =
                demo.rules->records[slot] ? &*demo.rules->records[slot] : nullptr;
            // The comparison relies on the order of the types: those up to PM_UFO can be
            // identified and the higher ones are left out.
            if (rec == nullptr || rec->ps.pm_type > game::cod2::PM_UFO) continue;
            game::cod2::IdentifyCandidate& c = candidates.emplace_back();
            c.client = slot;
            for (std::size_t k = 0; k < 3; ++k) {
                // The box is the player's own, moved to his origin: an origin of 50 with a lower
                // bound of -15 gives 35.
                c.mins[k] = rec->ps.origin[k] + rec->ps.mins[k];
                c.maxs[k] = rec->ps.origin[k] + rec->ps.maxs[k];
            }
            c.team =
                game::host::read_client_session_team(state, scratch.ctx, static_cast<std::uint32_t>(slot));
            const game::host::ClientGameState* client = state.client_record(static_cast<std::uint32_t>(slot));
            c.health = client ? client->health : 0;
        }
        for (std::size_t slot = 0; slot < demo.rules->records.size(); ++slot) {
            const game::cod2::Cod2ClientRecord* rec =
                demo.rules->records[slot] ? &*demo.rules->records[slot] : nullptr;
            // Empty slots and clients in a follow are passed over, so they do not enter the
            // counters either.
            if (rec == nullptr || (rec->ps.pm_flags & game::cod2::PMF_FOLLOWING) != 0) continue;
            const auto number = static_cast<std::uint32_t>(slot);
            const std::optional<std::string> session =
                game::host::client_field_text(state, scratch.ctx, number, "sessionstate");
            game::cod2::IdentifyViewer viewer;
            viewer.client = slot;
            // A missing session counts as not playing, as does text that differs from playing in a
            // single letter's case.
            viewer.playing = session && *session == "playing";
            viewer.team = game::host::read_client_session_team(state, scratch.ctx, number);
            std::optional<std::pair<std::uint8_t, std::int32_t>> expected;
            // A playing viewer with team 0 identifies nobody, so nothing is expected for him; out
            // of play, team 0 is no hindrance.
            if (viewer.team != 0 || !viewer.playing) {
                math::Vec3 eye = game::cod2::client_eye_cod2(view, rec->ps);
                // A view height of 3 lifts the eye by 5. At 8 and above nothing is added, and a
                // playing viewer is not lifted at all.
                if (!viewer.playing && rec->ps.viewHeightCurrent < 8.0f)
                    eye[2] += 8.0f - rec->ps.viewHeightCurrent;
                const math::Vec3 forward = game::cod2::view_forward_cod2(rec->ps);
                const math::Vec3 end = {eye[0] + 8192.0f * forward[0], eye[1] + 8192.0f * forward[1],
                                        eye[2] + 8192.0f * forward[2]};
                // The fraction says how much of the 8192 units is free before the world is hit,
                // which keeps players behind a wall out of the answer. Without a collision world
                // the whole line counts as free.
                const float fraction =
                    view.collision ? world::trace_line_world(*view.collision, eye, end, 1, 0).fraction : 1.0f;
                expected = game::cod2::identify_nearest_client(eye, end, fraction, viewer, candidates);
            }
            const game::cod2::Cod2ClientEntry::Identify& got =
                demo.rules->host_state().client_entries[slot].identify;
            SCOPED_TRACE(slot);
            ASSERT_EQ(got.present, expected.has_value());
            if (expected) {
                EXPECT_EQ(got.client, expected->first);
                EXPECT_EQ(got.health, expected->second);
            }
            present += got.present;
            playing_viewers += viewer.playing;
        }
    }
    // Both kinds of viewer, and identifies made and not.
    EXPECT_GT(present, 10u);
    EXPECT_GT(playing_viewers, 10u);
    // Three viewers over 120 frames make at most 360, so a count below 340 shows that not
    // everybody was playing all the time.
    EXPECT_LT(playing_viewers, 340u);
}

TEST(Cod2UseKey, APressWithNothingToUseBlocksUseUntilTheNextCommand) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.think(0, game::cod2::BUTTON_USE);
    EXPECT_NE(demo.record(0).ps.pm_flags & game::cod2::PMF_USE_BLOCKED, 0);
    // The button is still held in this command and yet the block is gone: it lasts for one
    // command, not until the key is let go.
    demo.think(0, game::cod2::BUTTON_USE);
    EXPECT_EQ(demo.record(0).ps.pm_flags & game::cod2::PMF_USE_BLOCKED, 0);
}

TEST(Cod2UseKey, TheHoldTimeIsReadAsAFloatAndAMissingOrTextValueIsZero) {
    CvarStore cvars;
    // Neither an unset cvar nor a missing store is an error; both give a hold time of 0.
    EXPECT_EQ(game::cod2::use_hold_time(&cvars), 0);
    EXPECT_EQ(game::cod2::use_hold_time(nullptr), 0);
    // The text is read as a float and cut toward zero, so 250.9 gives 250 and -3.5 gives -3. 1e20
    // is beyond 32 bits and is held at 2147483647, since a plain cast of it would be undefined.
    const struct {
        const char* value;
        std::int32_t ms;
    } cases[] = {{"abc", 0}, {"500", 500}, {"250.9", 250}, {"", 0}, {"1e20", 2147483647}, {"-3.5", -3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        engine::set_cvar(cvars, "g_useholdtime", c.value);
        EXPECT_EQ(game::cod2::use_hold_time(&cvars), c.ms);
    }
}

// Use triggers by handle; they need no live entity for the pick.
game::trigger::TriggerRecord use_trigger(std::uint8_t team, std::optional<std::uint16_t> claimed, std::uint32_t hint) {
    game::trigger::TriggerRecord r;
    r.kind = game::trigger::TriggerKind::Use;
    r.team = team;
    r.claimed_by = claimed;
    r.cursor_hint = hint;
    // The fixed 7 comes back as the second value of a pick, which shows that the hint string was
    // taken from the trigger's record.
    r.hint_string = 7;
    return r;
}

game::cod2::UseCandidate candidate(std::uint16_t kind, std::uint32_t number, std::uint16_t second = 0,
                                     std::uint32_t value = 0) {
    game::cod2::UseCandidate c;
    // Given as a plain number to keep the candidate lists short: 0 and 1 are used for triggers
    // below and 2 for items.
    c.kind = static_cast<game::cod2::UseCandidateKind>(kind);
    // The generation is fixed at 1 to match the handles under which the triggers are stored.
    c.entity = {number, 1};
    c.second = second;
    c.value = value;
    return c;
}

TEST(Cod2UseKey, ThePickTakesTheFirstQualifyingCandidateInOrder) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    auto& triggers = demo.state().triggers;
    // Trigger 300 belongs to team 2 and is claimed by client 3, 301 is open to everybody but has
    // no hint, and 302 is open with hint 9. The pick finds them by packed handle.
    triggers[game::entity::EntityHandle{300, 1}.packed()] = use_trigger(2, 3, 5);
    triggers[game::entity::EntityHandle{301, 1}.packed()] = use_trigger(0, std::nullopt, 0);
    triggers[game::entity::EntityHandle{302, 1}.packed()] = use_trigger(0, std::nullopt, 9);
    const game::cod2::Cod2GameView view = demo.view();
    game::cod2::UseViewer viewer;
    viewer.client = 3;
    viewer.team = 2;
    // Indexed by weapon, so weapon 3 counts as a grenade.
    viewer.grenade = {false, false, false, true};
    const std::vector<game::cod2::UseCandidate> team_trigger = {candidate(1, 300)};
    EXPECT_EQ(game::cod2::cod2_pick_use_candidate(view, team_trigger, viewer),
              (game::cod2::UsePick{5, 7, 1, {300, 1}}));
    // Client 3 still holds the claim, but team 1 is not the trigger's team, so the pick stays
    // empty.
    viewer.team = 1;
    EXPECT_EQ(game::cod2::cod2_pick_use_candidate(view, team_trigger, viewer), game::cod2::UsePick{});
    viewer.team = 2;
    // Now the team fits again and the claim does not: the trigger is held by client 3.
    viewer.client = 2;
    EXPECT_EQ(game::cod2::cod2_pick_use_candidate(view, team_trigger, viewer), game::cod2::UsePick{});
    // A qualifying trigger without a hint hides what follows it.
    const std::vector<game::cod2::UseCandidate> hidden = {candidate(0, 301), candidate(0, 302)};
    EXPECT_EQ(game::cod2::cod2_pick_use_candidate(view, hidden, viewer), game::cod2::UsePick{});
    // An owned weapon item and a grenade item are passed over.
    viewer.owned = 1u << 2;
    // Item 400 is weapon 2, which the viewer owns, 401 is the grenade, and 402 has the value 0.
    // Being passed over does not end the search as a trigger without a hint does, so trigger 302
    // is reached.
    const std::vector<game::cod2::UseCandidate> items = {candidate(2, 400, 2, 1), candidate(2, 401, 3, 1),
                                                           candidate(2, 402, 1, 0), candidate(0, 302)};
    EXPECT_EQ(game::cod2::cod2_pick_use_candidate(view, items, viewer), (game::cod2::UsePick{9, 7, 1, {302, 1}}));
    const std::vector<game::cod2::UseCandidate> item = {candidate(2, 403, 1, 1)};
    // An item's hint is its weapon index plus 4, here 1 + 4 = 5. It brings no hint string, which
    // is written as -1.
    EXPECT_EQ(game::cod2::cod2_pick_use_candidate(view, item, viewer), (game::cod2::UsePick{5, -1, 1, {403, 1}}));
}

// The same clients on the box room with one turret, in place of the demo level's map.
struct TurretDemo : InteractionDemo {
    explicit TurretDemo(std::string_view weapon = "brov_mg_mp") : InteractionDemo(turret_level_files(weapon)) {}
    // Client 0 due south of the turret, looking north at it.
    void face_turret() {
        record(0).ps.viewangles = {0.0f, 90.0f, 0.0f};
        // The cursor hint is worked out by the frame, so turning the player alone would leave the
        // old one.
        frame();
    }
};

TEST(Cod2Turret, APlayerSouthOfTheTurretSeesItsHintMountsItAndLeavesItAtTheExitPoint) {
    TurretDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    const std::optional<game::entity::EntityHandle> turret = demo.turret();
    ASSERT_TRUE(turret) << "the map's turret has a record";
    const game::TurretRecord& record = demo.state().linking.turrets.at(*turret);
    // The two arcs of 60 degrees become one pair of limits around the turret's own yaw.
    EXPECT_EQ(record.yaw_limits.min, -60.0f);
    EXPECT_EQ(record.yaw_limits.max, 60.0f);
    demo.face_turret();
    const std::uint32_t mg = demo.weapon("brov_mg_mp");
    const brov::cod2::Cod2PlayerState& ps = demo.record(0).ps;
    EXPECT_EQ(ps.cursorHint, static_cast<std::int32_t>(mg + 4));
    // The hint string is an offset into the configstrings that begin at 1278. It is -1 when there
    // is none, which must not be added to the base.
    ASSERT_GE(ps.cursorHintString, 0);
    EXPECT_EQ(demo.state().configstrings().table.at(1278 + ps.cursorHintString), "PLATFORM_USEMG");
    // Copied before the mount, because ps refers to the live record and the origin there may
    // change while he is at the gun.
    const std::array<float, 3> exit = ps.origin;
    // The yaw of 16384 steps is 90 degrees, so the player goes on looking north at the turret
    // while he presses use.
    demo.think(0, game::cod2::BUTTON_USE, {0, 16384, 0});
    EXPECT_EQ(ps.eFlags & 0x300, 0x300);
    EXPECT_EQ(ps.viewlocked, 1);
    EXPECT_EQ(ps.viewlocked_entNum, static_cast<std::int32_t>(turret->number));
    EXPECT_EQ(demo.record(0).turret_state, game::cod2::TurretSeat::Mounted);
    // The seat is taken within the think itself; the new hint text appears with the next frame.
    demo.frame();
    EXPECT_EQ(ps.cursorHint, static_cast<std::int32_t>(mg + 4));
    EXPECT_EQ(demo.state().configstrings().table.at(1278 + ps.cursorHintString), "PLATFORM_DROPMG");
    EXPECT_EQ(demo.state().linking.turrets.at(*turret).in_use, game::TurretUse::InUse);
    // Use has to be let go first, so that the command after it counts as a new press and leaves
    // the turret.
    demo.think(0, 0);
    demo.think(0, game::cod2::BUTTON_USE);
    EXPECT_EQ(demo.record(0).turret_state, game::cod2::TurretSeat::Leaving);
    // The think only marks the seat as Leaving. Setting the player down and freeing the turret is
    // the work of the frame.
    demo.frame();
    EXPECT_EQ(demo.record(0).turret_state, game::cod2::TurretSeat::Off);
    EXPECT_EQ(ps.eFlags & 0x300, 0);
    EXPECT_EQ(ps.origin[2], exit[2] + 1.0f);
    EXPECT_TRUE(std::find(ps.events.begin(), ps.events.end(), 140) != ps.events.end());
    EXPECT_EQ(demo.state().linking.turrets.at(*turret).in_use, game::TurretUse::Free);
}

// The use hint refills one kept candidate list for every player every
// frame: call after call, for one player and another, it holds what a fresh
// list gets.
TEST(Cod2UseKey, CandidatesIntoOneKeptListEqualFreshOnesCallAfterCall) {
    TurretDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    // The test never clears this list, so entries left from the call before would show up as a
    // wrong size or a wrong entry.
    std::vector<game::cod2::UseCandidate> kept;
    for (int round = 0; round < 3; ++round) {
        // Going to another player and back means the list is refilled for somebody other than its
        // last user.
        for (const std::uint64_t client : {0u, 1u, 0u}) {
            const std::vector<game::cod2::UseCandidate> fresh = game::cod2::cod2_use_candidates(demo.view(), client);
            game::cod2::cod2_use_candidates_into(demo.view(), client, kept);
            SCOPED_TRACE(::testing::Message() << "round " << round << ", client " << client);
            ASSERT_EQ(kept.size(), fresh.size());
            for (std::size_t i = 0; i < fresh.size(); ++i) {
                EXPECT_EQ(kept[i].entity, fresh[i].entity);
                EXPECT_EQ(kept[i].kind, fresh[i].kind);
                EXPECT_EQ(kept[i].key, fresh[i].key);
            }
        }
        // Turning only after the first round lets that round compare the lists of a player who has
        // not been turned to the turret yet.
        demo.face_turret();
    }
    EXPECT_FALSE(kept.empty()) << "facing the turret, client 0 has it to use";
}

// The pick refuses a turret on the player's grenade, footing and the
// turret's record before it reads any place: over seeded states of both
// players and the turret, its answer is that of the usable test itself.
TEST(Cod2UseKey, APickOfATurretIsTheUsableTestsAnswerOverSeededStates) {
    TurretDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    const std::optional<game::entity::EntityHandle> turret = demo.turret();
    ASSERT_TRUE(turret);
    demo.face_turret();
    std::mt19937 rng(2393);
    // With 1022 the player has ground under him and may mount, with 1023 he is in the air, as the
    // mounting test further down shows.
    const std::int32_t grounds[] = {1022, 1023, 0};
    // Here and in the uses below the value that allows a mount is listed twice, so that enough
    // rounds reach a usable turret.
    const std::int32_t grenades[] = {0, 0, 2000};
    const game::TurretUse uses[] = {game::TurretUse::Free, game::TurretUse::Free, game::TurretUse::InUse};
    game::cod2::UseCandidate gun;
    gun.kind = game::cod2::UseCandidateKind::Turret;
    gun.entity = *turret;
    game::cod2::UseCandidate stale = gun;
    // Same number, later generation: a handle that does not name the turret in the table. Placed
    // in front of the real one it has to be passed over without ending the search.
    stale.entity.generation += 1;
    std::size_t picked = 0;
    std::size_t refused = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const std::uint64_t client = rng() % 2;
        demo.record(client).ps.groundEntityNum = grounds[rng() % 3];
        demo.record(client).weapons.grenadeTimeLeft = grenades[rng() % 3];
        game::TurretRecord& record = demo.state().linking.turrets.at(*turret);
        record.in_use = uses[rng() % 3];
        game::cod2::UseViewer viewer;
        viewer.client = client;
        const std::vector<game::cod2::UseCandidate> candidates =
            rng() % 2 == 0 ? std::vector<game::cod2::UseCandidate>{gun}
                           : std::vector<game::cod2::UseCandidate>{stale, gun};
        game::cod2::UsePick expected;
        if (game::cod2::cod2_turret_usable(demo.view(), client, *turret)) {
            const std::optional<game::cod2::Cod2TurretWeaponInfo> info =
                game::cod2::cod2_turret_weapon_info(demo.view(), *turret);
            ASSERT_TRUE(info);
            // The expected pick names the real turret even when the stale handle came first, with
            // the weapon index plus 4 and the weapon's use hint.
            expected = game::cod2::UsePick{info->weapon_index + 4, info->use_hint, 1, *turret};
        }
        EXPECT_EQ(game::cod2::cod2_pick_use_candidate(demo.view(), candidates, viewer), expected);
        // A default pick has kind 0 and counts as refused. Each counter has to pass 20 of the 300
        // rounds, or the comparison would have tested one answer only.
        ++(expected.kind != 0 ? picked : refused);
    }
    // The last round may have left the record InUse with nobody in the seat.
    demo.state().linking.turrets.at(*turret).in_use = game::TurretUse::Free;
    EXPECT_GT(picked, 20u);
    EXPECT_GT(refused, 20u);
}

TEST(Cod2Turret, APlayerNorthOfTheTurretOrInTheAirCannotMountIt) {
    TurretDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    const std::optional<game::entity::EntityHandle> turret = demo.turret();
    ASSERT_TRUE(turret);
    demo.face_turret();
    // Starts from a usable turret, so that each refusal after it can be put down to the one value
    // changed.
    EXPECT_TRUE(game::cod2::cod2_turret_usable(demo.view(), 0, *turret));
    demo.record(0).ps.groundEntityNum = 1023;
    EXPECT_FALSE(game::cod2::cod2_turret_usable(demo.view(), 0, *turret));
    // Back on the ground, so the grenade alone speaks against him now.
    demo.record(0).ps.groundEntityNum = 1022;
    demo.record(0).weapons.grenadeTimeLeft = 2000;
    EXPECT_FALSE(game::cod2::cod2_turret_usable(demo.view(), 0, *turret));
    // Client 1 stands at (100, 0): 68 degrees off the turret's yaw.
    demo.record(1).ps.groundEntityNum = 1022;
    // From (100, 0) to the turret at (-100, 80) the direction is (-200, 80), a yaw of about 158.
    // That is 68 off the turret's 90 and outside its arc of 60, although the player has ground
    // under him.
    EXPECT_FALSE(game::cod2::cod2_turret_usable(demo.view(), 1, *turret));
}

TEST(Cod2Turret, ABusyWeaponShowsNoHintAndUsesNothing) {
    TurretDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.face_turret();
    // The hint has to be there to begin with, or its absence after the weapon became busy would
    // prove nothing.
    ASSERT_NE(demo.record(0).ps.cursorHint, 0);
    demo.record(0).ps.weaponstate = 18;
    demo.frame();
    EXPECT_EQ(demo.record(0).ps.cursorHint, 0);
    EXPECT_EQ(demo.record(0).ps.cursorHintString, -1);
    // He still faces the turret, so the weapon state is what keeps the press from mounting it.
    demo.think(0, game::cod2::BUTTON_USE);
    EXPECT_EQ(demo.record(0).turret_state, game::cod2::TurretSeat::Off);
}

// A map turret needs its weapon file to spawn; one whose file went away
// after the spawn has no weapon information.
TEST(Cod2Turret, AnUnreadableWeaponFileGivesNoWeaponInformationNoHintAndNoMount) {
    TurretDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    const std::optional<game::entity::EntityHandle> turret = demo.turret();
    ASSERT_TRUE(turret);
    demo.state().linking.turrets.at(*turret).weapon_name = "missing_mp";
    // The rules keep weapon information by turret handle. The entry is dropped so that the next
    // reader has to go by the new name.
    demo.rules->turret_info.erase(*turret);
    demo.face_turret();
    EXPECT_FALSE(game::cod2::cod2_turret_weapon_info(demo.view(), *turret));
    EXPECT_EQ(demo.record(0).ps.cursorHint, 0);
    EXPECT_EQ(demo.record(0).ps.cursorHintString, -1);
    demo.think(0, game::cod2::BUTTON_USE, {0, 16384, 0});
    EXPECT_EQ(demo.record(0).turret_state, game::cod2::TurretSeat::Off);
    // Both sides are checked, so a seat that was refused to the player cannot stay taken in the
    // turret's record.
    EXPECT_EQ(demo.state().linking.turrets.at(*turret).in_use, game::TurretUse::Free);
}

// The arcs come from the map: an inverted one is mounted like any other and
// the aim settles on its minimum.
TEST(Cod2Turret, ATurretWithAnInvertedYawArcIsMountedAndAimsAtItsMinimum) {
    TurretDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    const std::optional<game::entity::EntityHandle> turret = demo.turret();
    ASSERT_TRUE(turret);
    game::TurretRecord& record = demo.state().linking.turrets.at(*turret);
    // No yaw is both at least 30 and at most -30, so there is no aim inside these limits and it
    // has to settle on one of them.
    record.yaw_limits = {30.0f, -30.0f};
    // The arc's centre is then yaw 150: the turret is moved to 80 units
    // from client 0 along it, and client 0 looks that way.
    const std::array<float, 3> from = demo.record(0).ps.origin;
    {
        gsc::vm::ThrowawayCtx scratch(demo.rules->level.vm);
        // Yaw 150 points along (-0.8660254, 0.5), so 80 units that way is 69.28 to the west and 40
        // to the north of client 0.
        demo.state().set_field_unchecked(
            scratch.ctx, turret->number, turret->generation, scratch.ctx.intern_exact("origin"),
            gsc::Value::vector({from[0] - 80.0f * 0.8660254f, from[1] + 80.0f * 0.5f, 0.0f}));
        // The field write changes the origin; linking the entity again brings its place in the
        // area lookup into line with it.
        game::area::relink_entity(demo.state(), scratch.ctx, turret->number, turret->generation);
    }
    demo.record(0).ps.viewangles = {0.0f, 150.0f, 0.0f};
    demo.frame();
    // Yaw 150 in 65536 steps: 150 / 360 * 65536 = 27306.7, rounded to 27307.
    const std::array<std::int32_t, 3> look = {0, 27307, 0};
    demo.think(0, game::cod2::BUTTON_USE, look);
    ASSERT_EQ(demo.record(0).turret_state, game::cod2::TurretSeat::Mounted);
    EXPECT_EQ(record.aim_yaw, 30.0f);
    demo.think(0, 0, look);
    demo.frame();
    EXPECT_EQ(record.in_use, game::TurretUse::InUse);
    // Still at the minimum after a further command and a frame, so the aim does not swing between
    // the two limits.
    EXPECT_EQ(record.aim_yaw, 30.0f);
}

// Counts the turret shots the weapon fire is asked for.
class CountingSeams final : public game::cod2::testing::CombatSeamsTesting {
public:
    // Records the time and weapon of the shot and does nothing more, so the gunner can fire
    // without a bullet being traced or anybody being hurt.
    void fire_weapon(const game::cod2::Cod2GameView&, const game::cod2::TurretShot& shot) const override {
        shots.push_back(shot.time);
        weapons.push_back(shot.weapon_index);
    }
    mutable std::vector<std::int32_t> shots;
    mutable std::vector<std::uint32_t> weapons;
};

TEST(Cod2Turret, AHeldAttackFiresEveryFireTimeOnlyOnAPosableTurret) {
    TurretDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    CountingSeams seams;
    demo.rules->combat_seams = &seams;
    const std::optional<game::entity::EntityHandle> turret = demo.turret();
    ASSERT_TRUE(turret);
    demo.face_turret();
    demo.think(0, game::cod2::BUTTON_USE, {0, 16384, 0});
    ASSERT_EQ(demo.record(0).turret_state, game::cod2::TurretSeat::Mounted);
    // Without pose data the turret never fires nor moves its gunner.
    const std::array<float, 3> standing = demo.record(0).ps.origin;
    demo.think(0, 0x1, {0, 16384, 0});
    // Four frames are 200 ms, two full fire times, so the silence is not just a matter of waiting
    // too briefly.
    for (int i = 0; i < 4; ++i) demo.frame();
    EXPECT_TRUE(seams.shots.empty());
    EXPECT_EQ(demo.record(0).ps.origin, standing);
    // An empty set of positions is enough: that the record has one at all is what makes the turret
    // posable.
    demo.state().linking.turrets.at(*turret).tag_positions = game::TurretTagPositions{};
    // The shots name the gunner's own weapon in hand, as his damage calls do.
    demo.record(0).weapons.weapon = 3;
    // No further command is sent; the attack button of the last one stays in force over these
    // frames.
    for (int i = 0; i < 5; ++i) demo.frame();
    ASSERT_EQ(seams.shots.size(), 3u) << "fireTime 100: in the first frame, then every other one";
    EXPECT_EQ(seams.shots[1] - seams.shots[0], 100);
    EXPECT_EQ(seams.shots[2] - seams.shots[1], 100);
    EXPECT_EQ(seams.weapons, (std::vector<std::uint32_t>{3, 3, 3}));
    const game::entity::GameEntity* e = demo.state().table().get(turret->number, turret->generation);
    ASSERT_NE(e, nullptr);
    // The event is queued on the turret's entity outside the replaced weapon fire, which only
    // takes notes here.
    EXPECT_TRUE(std::find(e->events.begin(), e->events.end(), game::cod2::EV_FIRE_WEAPON_MG42_GAME) != e->events.end());
    // Detached before the local seams object goes out of scope, which happens ahead of demo.
    demo.rules->combat_seams = nullptr;
}

TEST(Cod2Turret, ATurretWhoseGunnerLeftIsFreedAtTheNextFrame) {
    TurretDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    const std::optional<game::entity::EntityHandle> turret = demo.turret();
    ASSERT_TRUE(turret);
    demo.face_turret();
    demo.think(0, game::cod2::BUTTON_USE, {0, 16384, 0});
    ASSERT_EQ(demo.state().linking.turrets.at(*turret).in_use, game::TurretUse::InUse);
    // The gunner goes without a use press, so he never gives up the seat himself; the next frame
    // has to notice that he is gone.
    demo.rules->cod2_client_disconnect(0);
    demo.frame();
    EXPECT_EQ(demo.state().linking.turrets.at(*turret).in_use, game::TurretUse::Free);
    EXPECT_EQ(demo.state().linking.turrets.at(*turret).user_stance, world::Stance::None);
}

TEST(Cod2Turret, AHeldUseActsAfterTheHoldTimeAndAReleaseGivesItUp) {
    TurretDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.set_cvar("g_useholdtime", "500");
    demo.face_turret();
    demo.think(0, game::cod2::BUTTON_USE);
    EXPECT_EQ(demo.record(0).turret_state, game::cod2::TurretSeat::Off);
    // Nine rounds of one frame and one command that still holds use make 9 * 50 = 450 ms. One more
    // round reaches the 500.
    for (int i = 0; i < 9; ++i) {
        demo.frame();
        demo.think(0, game::cod2::BUTTON_USE);
    }
    EXPECT_EQ(demo.record(0).turret_state, game::cod2::TurretSeat::Off) << "450 ms held";
    demo.frame();
    demo.think(0, game::cod2::BUTTON_USE);
    EXPECT_EQ(demo.record(0).turret_state, game::cod2::TurretSeat::Mounted) << "500 ms held";
    // On another turret press, a release before the hold time leaves nothing.
    demo.think(0, 0);
    demo.think(0, game::cod2::BUTTON_USE);
    demo.frame();
    demo.think(0, 0);
    // Another short press begins a hold of its own, which the first release in the loop below
    // gives up long before 500 ms.
    demo.think(0, game::cod2::BUTTON_USE);
    for (int i = 0; i < 3; ++i) {
        demo.frame();
        demo.think(0, 0);
    }
    EXPECT_EQ(demo.record(0).pending_use, 0u);
}

// The demo level's own turret: posable through its model's tags, with
// fire sounds from its weapon file.
struct DemoTurret : InteractionDemo {
    // Client `slot` stands at (x, y) on the floor, looking north.
    void place(std::size_t slot, float x, float y) {
        record(slot).ps.origin = {x, y, 0.0f};
        record(slot).ps.viewangles = {0.0f, 90.0f, 0.0f};
        // The level's entity is moved along with the player record, to the same place and yaw.
        game::cod2::set_entity_origin_angles(rules->level, slot, {x, y, 0.0f}, 90.0f);
        // Bullets meet a player's posed hit boxes, which come from his model.
        set_text_field(slot, "model", tools::COD2_DEMO_PLAYER_MODEL);
    }
};

TEST(Cod2Turret, TheDemoTurretFiresThroughTheLevelsWeaponFireAndPlaysItsSounds) {
    // Set up before the demo, so it also catches what the level logs while it is built and lasts
    // until the demo is gone.
    brov::testing::LogCapture log("cod2_demo_turret.log");
    DemoTurret demo;
    ASSERT_NE(demo.rules, nullptr);
    const std::optional<game::entity::EntityHandle> turret = demo.turret();
    ASSERT_TRUE(turret);
    const game::TurretRecord& record = demo.state().linking.turrets.at(*turret);
    EXPECT_TRUE(record.tag_positions) << "the model's tags make it posable";
    EXPECT_EQ(record.loop_fire_sound, std::optional<std::string>("brov_mg_loop"));
    EXPECT_EQ(record.stop_fire_sound, std::optional<std::string>("brov_mg_stop"));
    // The entity and its events carry sounds as configstring indexes, so the names are turned into
    // those first. An index of 0 means no sound and could not be told from silence in the checks
    // below.
    const auto [loop, stop] =
        game::turret_sound_indexes(record, demo.state().own.configstring_cursors, demo.state().configstrings());
    ASSERT_NE(loop, 0u);
    ASSERT_NE(stop, 0u);
    // The gunner stands 80 units south of the turret and client 1 stands 70 units north of it, in
    // the line of fire of a gunner who looks north.
    demo.place(0, tools::COD2_DEMO_TURRET_X, tools::COD2_DEMO_TURRET_Y - 80.0f);
    demo.place(1, tools::COD2_DEMO_TURRET_X, tools::COD2_DEMO_TURRET_Y + 70.0f);
    demo.frame();
    demo.think(0, game::cod2::BUTTON_USE, {0, 16384, 0});
    ASSERT_EQ(demo.record(0).turret_state, game::cod2::TurretSeat::Mounted);
    demo.think(0, 0x1, {0, 16384, 0});
    demo.frame();
    demo.frame();
    demo.frame();
    // No seams are set in this test, so the shots go through the level's own weapon fire and leave
    // damage lines in the log.
    EXPECT_NE(log.text().find("damage 1 "), std::string::npos) << log.text();
    const game::entity::GameEntity* e = demo.state().table().get(turret->number, turret->generation);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->loop_sound, loop);
    // The last shot: the loop sound goes on for 300 ms, then the stop sound
    // is sent once.
    demo.think(0, 0, {0, 16384, 0});
    std::vector<std::uint32_t> loops;
    int stops = 0;
    for (int i = 0; i < 8; ++i) {
        // Noted before the frame, so that the loop below looks at the events this frame added and
        // counts none twice.
        const std::uint8_t sequence_before = e->event_sequence;
        demo.frame();
        loops.push_back(e->loop_sound);
        // The sequence is an 8-bit counter that wraps from 255 to 0, which is why the loop runs
        // until the values are equal and not while one is smaller. The remainder by the size finds
        // the entry in the ring.
        for (std::uint8_t k = sequence_before; k != e->event_sequence; ++k) {
            if (e->events[k % e->events.size()] == game::cod2::EV_SOUND_ALIAS_GAME) {
                ++stops;
                EXPECT_EQ(e->event_parms[k % e->events.size()], static_cast<std::int32_t>(stop));
            }
        }
    }
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(loops.back(), 0u);
    EXPECT_EQ(std::count(loops.begin(), loops.end(), loop), 4) << "the loop holds until the stop, 300 ms after the last shot";
}

// An event the game queues (an impact, an obituary) is sent while its temp
// entity lives; the frame frees the entity and its queue entry once 301 ms
// of level time have passed, so a level that keeps making events never
// runs out of numbers for them.
TEST(Cod2TempEntities, TheFrameFreesAQueuedTempEntity301MsAfterItWasQueued) {
    InteractionDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    game::level::LevelState& state = demo.state();
    // Returns a copy of the newest queue entry, so its handle and time can still be read after the
    // frame has dropped the entry.
    const auto queue_now = [&] {
        gsc::vm::ThrowawayCtx scratch(demo.rules->level.vm);
        game::temp_entity::TempEntityEvent event;
        event.event = 41;
        game::temp_entity::queue_temp_entity(state, scratch.ctx, event);
        return state.temp_events.entities.back();
    };
    const game::temp_entity::QueuedTempEntity first = queue_now();
    const auto alive = [&](const game::entity::EntityHandle& h) {
        // The generation is part of the question: once the number is given to a new entity, the
        // old handle still counts as dead.
        return state.table().alive(h.number, h.generation);
    };
    std::size_t frames_alive = 0;
    // The limit of 20 frames ends the loop if the entity is never freed, and the check after it
    // then fails.
    while (alive(first.handle) && frames_alive < 20) {
        EXPECT_LT(static_cast<std::int64_t>(state.level_clock.time) - first.queued_at, 301);
        demo.frame();
        ++frames_alive;
    }
    EXPECT_FALSE(alive(first.handle));
    EXPECT_GE(static_cast<std::int64_t>(state.level_clock.time) - first.queued_at, 301);
    // Frames are 50 ms apart. An entity of 300 ms is still kept, and the next frame finds it at
    // 350, so the age at which it goes stays below 351.
    EXPECT_LT(static_cast<std::int64_t>(state.level_clock.time) - first.queued_at, 351);
    EXPECT_TRUE(state.temp_events.entities.empty());

    // One event a frame: only the last 301 ms of them are held, however long
    // the level runs, and they go in the order they came.
    for (int frame = 0; frame < 300; ++frame) {
        (void)queue_now();
        demo.frame();
        // The ages kept are below 301 ms in steps of 50, from 0 to 300, which makes seven entries
        // at most however many frames have run.
        ASSERT_LE(state.temp_events.entities.size(), 7u) << "frame " << frame;
        for (const game::temp_entity::QueuedTempEntity& queued : state.temp_events.entities)
            EXPECT_LT(static_cast<std::int64_t>(state.level_clock.time) - queued.queued_at, 301);
    }
}

}  // namespace
}  // namespace brov::hosts::cod2
