/*
 * Starts small CoD2 levels from files written to a temporary directory and drives the combat host
 * and the rules' frame over them. The results are read back from the client records, the host
 * state and the lines the GSC callbacks print into a captured log. FightDemo sets two players face
 * to face with a test rifle, and its tests mostly call the attack handler or a rules function
 * directly. DropDemo's script thread polls cvars, so a test sets one and runs a frame to make the
 * script act. A log capture has to stand before the step whose prints it is to hold, and a combat
 * host keeps a reference to the rules, so it must not outlive its demo.
 */
#include "hosts/cod2/combat_level.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <memory>
#include <string>
#include <vector>

#include "engine/cvars.h"
#include "fs/file_set.h"
#include "game/cod2/damage.h"
#include "game/builtins/cod2.h"
#include "game/damage/combat_records.h"
#include "game/area/area_tree.h"
#include "game/cod2/melee.h"
#include "game/cod2/missile.h"
#include "game/cod2/weapon_fire.h"
#include "game/host/game_host.h"
#include "game/script/context.h"
#include "game/corpse.h"
#include "game/wire/entity_state.h"
#include "game/wire/wire_protocol.h"
#include "math/x87.h"
#include "hosts/cod2/cycle/level_start.h"
#include "hosts/cod2/demo_level_testing.h"
#include "hosts/cod2/host_testing.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/weapon_file.h"
#include "tools/fixtures/zip_writer.h"
#include "world/skeleton.h"

namespace brov::hosts::cod2 {
namespace {

using brov::testing::LogCapture;

// Clients 0 and 1 spawn 200 units apart facing each other, wearing the
// demo's player model with hit boxes; the damage callback prints its
// arguments and finishes the damage, the killed one prints.
constexpr std::string_view FIGHT_CALLBACKS = R"(CodeCallback_StartGameType()
{
	precachemodel("brov_player");
}

CodeCallback_PlayerConnect()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionstate = "playing";
	if (self getentitynumber() == 0)
		self spawn((0, 0, 64), (0, 0, 0));
	else
		self spawn((200, 0, 64), (0, 180, 0));
	self setmodel("brov_player");
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
	println("damage " + self getentitynumber() + " " + iDamage + " " + sMeansOfDeath + " " + sWeapon + " " + sHitLoc);
	self finishPlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
	println("killed " + self getentitynumber() + " " + sMeansOfDeath);
}

SetupCallbacks()
{
}
)";

// Starts the level in its constructor, where gtest's fatal assertions cannot be used. A failed
// start is therefore only recorded and leaves `rules` null, which is why each test begins by
// asserting that it is not.
struct FightDemo {
    FightDemo() : host(testing::new_server(), std::make_unique<Cod2CycleLevel>()) {
        EXPECT_TRUE(tools::make_cod2_demo_install(dir.path()));
        std::vector<tools::ZipEntry> files;
        files.push_back({"maps/mp/gametypes/_callbacksetup.gsc", std::string(FIGHT_CALLBACKS)});
        // Each range in the rifle is closed so that results are exact. Damage and minimum damage
        // are both 40, so distance cannot change it, and each kick's minimum equals its maximum,
        // so a random draw has one outcome. The upper torso's factor of 1 keeps a hit there at 40.
        files.push_back({"weapons/mp/defaultweapon_mp",
                         tools::weapon_file_text({{"weaponType", "bullet"},
                                                  {"weaponClass", "rifle"},
                                                  {"weaponSlot", "primary"},
                                                  {"damage", "40"},
                                                  {"minDamage", "40"},
                                                  {"maxDamageRange", "1000"},
                                                  {"minDamageRange", "2000"},
                                                  {"meleeDamage", "135"},
                                                  {"hipGunKickPitchMin", "5"},
                                                  {"hipGunKickPitchMax", "5"},
                                                  {"hipGunKickYawMin", "-2"},
                                                  {"hipGunKickYawMax", "-2"},
                                                  {"locNone", "1"},
                                                  {"locTorsoUpper", "1"}})});
        // The archive has to be on disk before the mount below, so that the file set the level
        // starts from holds the script and the rifle.
        EXPECT_TRUE(tools::write_zip(dir / "main" / "iw_01.iwd", files));
        auto mounted = fs::mount_game_dir(dir / "main", std::nullopt);
        EXPECT_TRUE(mounted);
        host.files = std::shared_ptr<fs::FileSet>(std::move(*mounted));
        host.map_name = "mp_demo";
        host.gametype = "dm";
        Status started = cod2_start_level(host, host.files, Cod2LevelCarry{});
        EXPECT_TRUE(started) << (started ? "" : started.error().joined());
        // The cast gives null both when there is no game state and when it is of another kind. The
        // early return then keeps the lines below from touching it.
        rules = dynamic_cast<Cod2LevelRules*>(host.game_state.get());
        if (rules == nullptr) return;
        // The slot number decides the spawn in the connect callback: 0 stands at x = 0 looking
        // along +x, 1 at x = 200 looking back.
        for (std::size_t slot : {0u, 1u}) {
            rules->set_client_name(slot, "p");
            rules->cod2_init_client_record(slot, host.intermission_view);
        }
        // One 50 ms frame runs the players' end of frame, which the tests rely on for posable
        // bodies, stored pose inputs and the kept entity states.
        host.server_time += 50;
        rules->cod2_run_frame(host.server_time);
    }
    // Declared before the host, so it is destroyed after it: the mounted files stay on disk for as
    // long as the level may read them.
    brov::testing::TempDir dir;
    Cod2Host host;
    // Not owned: it points into `host.game_state` and is valid only while that state lives.
    Cod2LevelRules* rules = nullptr;
};

TEST(Cod2LevelCombat, TheCombatReadsTheLevelsWeaponRecords) {
    FightDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    const Cod2LevelCombatHost combat(*demo.rules, 1000);
    // The addresses are compared, not the contents: the host must hand out the level's own table,
    // so that an index means the same weapon to the combat and to the rules.
    EXPECT_EQ(&combat.weapons(), &demo.rules->weapon_records);
    // The rifle sits at index 1, the number the tests below put into `weapons.weapon` to arm a
    // player.
    const game::cod2::Cod2WeaponRecord* rifle = combat.weapons().record(1);
    ASSERT_NE(rifle, nullptr);
    EXPECT_EQ(rifle->name, "defaultweapon_mp");
    EXPECT_EQ(rifle->weaponType, game::cod2::WEAPON_TYPE_BULLET);
    EXPECT_EQ(rifle->damage, 40);
    EXPECT_EQ(rifle->maxDamageRange, 1000.0f);
    EXPECT_EQ(rifle->meleeDamage, 135);
    // The shot tests count on a torso factor of 1; with any other the expected 40 points and the
    // health left after them would change.
    EXPECT_EQ(rifle->loc_multipliers[4], 1.0f);
}

TEST(Cod2LevelCombat, TheShotsLagReachesThePlayerCallbacksArguments) {
    FightDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    Cod2LevelCombatHost combat(*demo.rules, 1000);
    combat.set_callback_values(45, 0);
    // One made-up argument stands for the callback's usual list, which is enough to show what is
    // added and where.
    const std::vector<gsc::Value> usual{gsc::Value::integer(1)};
    // The lag comes after the usual arguments, so {1} becomes {1, 45}, which matches `timeOffset`
    // being the last parameter of the script's damage callback.
    EXPECT_EQ(demo.rules->level.state->extra_callback_args("CodeCallback_PlayerDamage", usual),
              (std::vector<gsc::Value>{gsc::Value::integer(1), gsc::Value::integer(45)}));
    // A lag of zero is still passed, giving {1, 0} and not {1}, so the number of arguments does
    // not depend on the lag.
    combat.set_callback_values(0, 0);
    EXPECT_EQ(demo.rules->level.state->extra_callback_args("CodeCallback_PlayerDamage", usual),
              (std::vector<gsc::Value>{gsc::Value::integer(1), gsc::Value::integer(0)}));
}

TEST(Cod2LevelCombat, AShotHurtsTheOtherPlayerThroughTheGametypesCallback) {
    FightDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    // Both players must be in normal movement before the shot; otherwise the dead state checked at
    // the end would not prove that the shots caused it.
    ASSERT_EQ(demo.rules->pm_type(0), std::optional<std::int32_t>(0));
    ASSERT_EQ(demo.rules->pm_type(1), std::optional<std::int32_t>(0));
    demo.rules->records[0]->weapons.weapon = 1;
    // Pitch and yaw of zero aim along +x, straight at client 1, who stands 200 units away on the
    // same line and at the same height.
    demo.rules->records[0]->weapon_angles = {0.0f, 0.0f};
    demo.rules->records[1]->ps.viewangles = {0.0f, 180.0f, 0.0f};
    LogCapture log("cod2_level_combat_shot.log");
    Cod2LevelCombatHost combat(*demo.rules, 1000);
    // The attack handler takes a span of move events, so passing this single event once stands for
    // one shot. The tests fire again by passing the same event again.
    const game::cod2::Cod2MoveEvent fire{158, 0};
    // With `g_antilag` at 0 no rewind takes part, so the trace meets the players where they stand
    // now and needs no archived snapshots.
    engine::set_cvar(demo.rules->cvars, "g_antilag", "0");
    game::cod2::cod2_handle_attack_events(combat, 0, std::span<const game::cod2::Cod2MoveEvent>(&fire, 1));
    const std::string text = log.text();
    // The eye line meets the posed upper torso of the demo model.
    EXPECT_NE(text.find("damage 1 40 MOD_PISTOL_BULLET defaultweapon_mp torso_upper"), std::string::npos) << text;
    // A player's data is split in two. Health is in the level state's client record, while the
    // player state, damage feedback and last attacker are in `rules->records`, and one hit has to
    // reach both.
    const game::host::ClientGameState* victim = demo.rules->level.state->client_record(1);
    ASSERT_NE(victim, nullptr);
    // The callback passes the 40 on to finishPlayerDamage, which takes it from the 100 set at
    // connect: 100 - 40 = 60.
    EXPECT_EQ(victim->health, 60);
    EXPECT_EQ(demo.rules->records[1]->damage_taken, 40);
    ASSERT_TRUE(demo.rules->records[1]->last_attacker);
    EXPECT_EQ(demo.rules->records[1]->last_attacker->client, 0u);
    // The hit is also queued as a pending damage record, one for the one shot, even though its
    // callback has already run.
    EXPECT_EQ(demo.rules->combat.pending_damage.size(), 1u);
    // Two more and the victim falls.
    game::cod2::cod2_handle_attack_events(combat, 0, std::span<const game::cod2::Cod2MoveEvent>(&fire, 1));
    // Health has gone 100, 60, 20, and this third hit of 40 takes it past zero, so the killed
    // callback prints and the movement type turns to dead.
    game::cod2::cod2_handle_attack_events(combat, 0, std::span<const game::cod2::Cod2MoveEvent>(&fire, 1));
    EXPECT_NE(log.text().find("killed 1 MOD_PISTOL_BULLET"), std::string::npos) << log.text();
    EXPECT_EQ(demo.rules->records[1]->ps.pm_type, game::cod2::PM_DEAD);
}

TEST(Cod2LevelCombat, AShotAtAPlayerInGodModePushesHimButGivesNoFeedback) {
    FightDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.rules->records[0]->weapons.weapon = 1;
    demo.rules->records[0]->weapon_angles = {0.0f, 0.0f};
    demo.rules->records[1]->ps.viewangles = {0.0f, 180.0f, 0.0f};
    // The god flag is set in the client record that belongs to the level's script state, not in
    // the `rules->records` entry from which most of the checks below read.
    game::builtins::cod2_client_record(*demo.rules->level.state, 1).flags |= game::builtins::COD2_FLAG_GOD;
    LogCapture log("cod2_level_combat_god.log");
    Cod2LevelCombatHost combat(*demo.rules, 1000);
    const game::cod2::Cod2MoveEvent fire{158, 0};
    engine::set_cvar(demo.rules->cvars, "g_antilag", "0");
    game::cod2::cod2_handle_attack_events(combat, 0, std::span<const game::cod2::Cod2MoveEvent>(&fire, 1));
    // God mode does not stop the callback: the script still sees the full 40 points, and the
    // protection only shows in what finishing the damage does.
    EXPECT_NE(log.text().find("damage 1 40 "), std::string::npos) << log.text();
    const game::cod2::Cod2ClientRecord& victim = *demo.rules->records[1];
    // 40 damage standing: a knock of 12, 48 units a second along the shot.
    EXPECT_EQ(victim.ps.velocity[0], 48.0f);
    EXPECT_NE(victim.ps.pm_flags & 0x400, 0);
    // The attacker is remembered although no health was lost, so the hit went through the finish
    // step and was not dropped before it.
    ASSERT_TRUE(victim.last_attacker);
    // The same hit left `damage_taken` at 40 in the test above. Here it stays 0 together with the
    // timer, and the health remains 100.
    EXPECT_EQ(victim.damage_taken, 0);
    EXPECT_EQ(victim.ps.damageTimer, 0);
    EXPECT_EQ(demo.rules->level.state->client_record(1)->health, 100);
}

// The damage builtin reads both players' positions from the entity states
// their game records keep; without them the death yaw fell back to the
// victim's own view yaw.
TEST(Cod2LevelCombat, TheFrameKeepsThePlayersEntityStatesAndTheDeathYawFacesTheAttacker) {
    FightDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    game::level::LevelState& state = *demo.rules->level.state;
    const game::wire::WireProtocol& protocol = *game::wire::wire_protocol_of_profile(game::GameProfile::Cod2);
    for (std::uint32_t slot : {0u, 1u}) {
        const game::host::ClientGameState* client = state.client_record(slot);
        ASSERT_NE(client, nullptr);
        // The copy is filled by the frame the fixture ran; before a player's first end of frame
        // there may be none to read.
        ASSERT_TRUE(client->entity_copy) << slot;
        // The fields are copied into the container that the by-name reader takes, so the position
        // can be asked for as "pos.trBase" through the protocol's entity table and no field index
        // is fixed here.
        const game::wire::NetfieldValues values(client->entity_copy->fields.begin(), client->entity_copy->fields.end());
        const math::Vec3 origin = game::read_state_vec3(values, protocol.entity, "pos.trBase");
        // The state's position is the origin snapped to whole units.
        EXPECT_EQ(origin[0], std::trunc(demo.rules->records[slot]->ps.origin[0])) << slot;
        EXPECT_EQ(origin[2], std::trunc(demo.rules->records[slot]->ps.origin[2])) << slot;
    }
    demo.rules->records[0]->weapons.weapon = 1;
    demo.rules->records[0]->weapon_angles = {0.0f, 0.0f};
    // The victim looks aside: its death yaw must come from the positions.
    demo.rules->records[1]->ps.viewangles = {0.0f, 90.0f, 0.0f};
    // The view yaw is kept in two records, so both are turned to 90. A death yaw taken from either
    // of them would come out as 90 and be told apart from the expected 180.
    game::builtins::cod2_client_record(state, 1).view_angles = {0.0f, 90.0f, 0.0f};
    engine::set_cvar(demo.rules->cvars, "g_antilag", "0");
    Cod2LevelCombatHost combat(*demo.rules, 1000);
    const game::cod2::Cod2MoveEvent fire{158, 0};
    // Three shots are the fewest that kill: 3 x 40 = 120 against a health of 100.
    for (int shot = 0; shot < 3; ++shot)
        game::cod2::cod2_handle_attack_events(combat, 0, std::span<const game::cod2::Cod2MoveEvent>(&fire, 1));
    EXPECT_EQ(demo.rules->records[1]->ps.pm_type, game::cod2::PM_DEAD);
    // From the victim at x = 200 the attacker at x = 0 lies along -x, which is a yaw of 180.
    EXPECT_EQ(demo.rules->records[1]->dead_view, 180);
}

TEST(Cod2LevelCombat, TheThinksViewMotionAndRecoilRunOnTheLevelsRecords) {
    FightDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    game::cod2::Cod2ClientRecord& shooter = *demo.rules->records[0];
    shooter.weapons.weapon = 1;
    shooter.weapon_angles = {0.0f, 0.0f};
    // Pitch and yaw differ from each other and from the stored weapon angles, so swapped axes or
    // an unchanged result would both show.
    shooter.ps.viewangles = {10.0f, 30.0f, 0.0f};
    // The pass-through would keep (0, 0); the motion follows the view.
    const std::array<float, 2> angles = level_update_view_motion(*demo.rules, shooter, 1000, 0);
    // No time passes in this step (0 msec), so the weapon angles are expected to equal the view's
    // pitch and yaw with nothing added.
    EXPECT_FLOAT_EQ(angles[0], 10.0f);
    EXPECT_FLOAT_EQ(angles[1], 30.0f);
    // A fire event's kick: the rifle's hip range, at full strength.
    level_add_recoil_kick(*demo.rules, 0, shooter);
    // The level's shared random source cannot change these numbers, because the rifle's pitch kick
    // runs from 5 to 5 and its yaw kick from -2 to -2.
    EXPECT_EQ(demo.rules->combat.view_motion[0].gun_kick_velocity[0], 5.0f);
    EXPECT_EQ(demo.rules->combat.view_motion[0].gun_kick_velocity[1], -2.0f);
    // The kick is kept per client slot, so a shot by client 0 must leave the motion of client 1 as
    // it was.
    EXPECT_EQ(demo.rules->combat.view_motion[1].gun_kick_velocity[0], 0.0f);
    // A record that is not the level's is passed through.
    game::cod2::Cod2ClientRecord stranger;
    stranger.weapon_angles = {1.0f, 2.0f};
    // The step is 50 msec here, so the unchanged angles come from the record being unknown to the
    // level and not from a lack of elapsed time.
    EXPECT_EQ(level_update_view_motion(*demo.rules, stranger, 1000, 50), (std::array<float, 2>{1.0f, 2.0f}));
}

TEST(Cod2LevelCombat, TheRewindReadsTheLevelsArchiveWhileTheScriptsHaveItOn) {
    FightDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.rules->level.state->clients.archive_states = false;
    // Whether the rewind may be used follows the `archive_states` switch in the level's client
    // data, so turning it off disables the archive the host answers with.
    EXPECT_FALSE(Cod2LevelCombatHost(*demo.rules, 1000).archive().enabled());
    demo.rules->level.state->clients.archive_states = true;
    // The snapshots list clients 0 and 1 only, which is what makes the lookup of client 7 below
    // fail.
    std::vector<brov::cod2::ClientState> entries(2);
    entries[1].number = 1;
    for (int n = 0; n < 3; ++n) {
        // The order matters: the clock moves on, the frame runs, and only then is the snapshot
        // archived, so each archived frame holds the positions which that frame produced.
        demo.host.server_time += 50;
        demo.rules->cod2_run_frame(demo.host.server_time);
        demo.rules->cod2_archive_snapshot(entries, demo.host.server_time);
    }
    const Cod2LevelCombatHost combat(*demo.rules, demo.host.server_time);
    const game::cod2::Cod2AntilagArchive& archive = combat.archive();
    EXPECT_TRUE(archive.enabled());
    ASSERT_EQ(archive.frames_archived(), 3);
    EXPECT_EQ(archive.frames_held(), 3);
    // The arguments are the frame and then the client. Three archived frames are numbered 0 to 2,
    // so 2 is the newest and must match where client 1 stands now.
    const std::optional<math::Vec3> origin = archive.client_origin(2, 1);
    ASSERT_TRUE(origin);
    EXPECT_EQ((*origin)[0], demo.rules->records[1]->ps.origin[0]);
    EXPECT_EQ((*origin)[1], demo.rules->records[1]->ps.origin[1]);
    // Frame 3 has not been archived yet, and client 7 is in no snapshot. Both give no origin, so a
    // caller can tell a missing entry from a player at (0, 0, 0).
    EXPECT_FALSE(archive.client_origin(3, 1));
    EXPECT_FALSE(archive.client_origin(2, 7));
}

TEST(Cod2LevelCombat, PlayersInPlayArePosedWithTheRigOfTheirModel) {
    FightDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    game::cod2::Cod2HostState& state = demo.rules->host_state();
    // Hit animations have to be loaded for this level; the posable flags and the boxes checked
    // below depend on them.
    ASSERT_TRUE(state.hit_pose_set->hit_anims);
    // The end frame made both posable and stored their inputs.
    EXPECT_EQ(state.hit_poses[0].posable, 1);
    EXPECT_EQ(state.hit_poses[1].posable, 1);
    // Slot 2 has no client, so no end of frame ran for it and it must stay unposable.
    EXPECT_EQ(state.hit_poses[2].posable, 0);
    ASSERT_EQ(demo.rules->combat.stored_inputs[1].flag, true);
    Cod2LevelCombatHost combat(*demo.rules, demo.host.server_time);
    // The input is copied, so the later requests repeat exactly what the frame stored.
    const game::cod2::HitPoseInput input = demo.rules->combat.stored_inputs[1].input;
    const auto boxes = combat.pose_hit_boxes(1, input, false);
    // Three things can be missing: the optional when the client cannot be posed, the shared
    // pointer inside it, and the rig of the pose. The checks run in that order because each one
    // reads through the one before.
    ASSERT_TRUE(boxes && *boxes && (*boxes)->rig);
    EXPECT_EQ((*boxes)->rig->models.at(0).name, "brov_player");
    // There is a pose entry for each bone of the skeleton even though only the hit-box bones were
    // asked for, so a bone's index can be used on the poses directly.
    EXPECT_EQ((*boxes)->poses.size(), (*boxes)->rig->skeleton.bones.size());
    // The same frame's second request is served from the cache.
    const auto again = combat.pose_hit_boxes(1, input, false);
    ASSERT_TRUE(again);
    // The pointers are compared, since equal contents could also come from posing the body a
    // second time.
    EXPECT_EQ(again->get(), boxes->get());
    // A slot without a player entity has no model and so no boxes.
    game::cod2::HitPoseInput empty = input;
    // The client number is held in the input as well as passed as an argument, so it is changed to
    // match slot 2.
    empty.client = 2;
    EXPECT_FALSE(combat.pose_hit_boxes(2, empty, false));
}

TEST(Cod2LevelCombat, TheCommandBaseCarriesTheWeaponTheSnapshotsShow) {
    FightDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    // The move's weapon lives beside the player state; the base a command is
    // read against must hold the one the snapshots send, not a stale copy.
    demo.rules->records[0]->ps.weapon = 0;
    // The script-side record holds weapon 1 while the player state is left at 0, so the check on
    // `ps->weapon` can only pass if the built state takes the former.
    demo.rules->level.state->client_record(0)->weapon = 1;
    demo.rules->records[0]->weapons.fWeaponPosFrac = 0.5f;
    demo.rules->host_state().client_entries[0].offhand = 3;
    // The built state is put together from several sources: the weapon from the level's client
    // record, the aim fraction from the move's weapon state and the offhand from the host's client
    // entry.
    const std::optional<brov::cod2::Cod2PlayerState> ps = demo.rules->cod2_build_player_state(0, 0);
    ASSERT_TRUE(ps);
    EXPECT_EQ(ps->weapon, 1);
    EXPECT_EQ(ps->fWeaponPosFrac, 0.5f);
    EXPECT_EQ(ps->offHandIndex, 3);
    // Slot 5 has no client, so nothing is built, as opposed to a state full of zeros.
    EXPECT_FALSE(demo.rules->cod2_build_player_state(5, 0));
}

// The base read in place from the record is the one read from the copied,
// patched player state, across the fields the command takes and over
// frames of thinks.
TEST(Cod2LevelCombat, TheCommandBaseReadInPlaceEqualsTheOneFromTheBuiltState) {
    FightDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    Cod2LevelRules& rules = *demo.rules;
    // Compares the two ways for one slot. A slot for which both give nothing counts as agreement,
    // and a fatal failure in here leaves only the lambda, so the cases after it still run.
    const auto same = [&](std::size_t slot) {
        const std::optional<brov::cod2::Cod2UserCmd> fast = rules.cod2_usercmd_base(slot);
        const std::optional<brov::cod2::Cod2UserCmd> copied = cod2_usercmd_base_of_player_state(rules, slot);
        ASSERT_EQ(fast.has_value(), copied.has_value());
        if (!fast) return;
        EXPECT_EQ(fast->buttons, copied->buttons);
        EXPECT_EQ(fast->angles, copied->angles);
        EXPECT_EQ(fast->weapon, copied->weapon);
        EXPECT_EQ(fast->second_index, copied->second_index);
        EXPECT_EQ(fast->server_time, copied->server_time);
        EXPECT_EQ(fast->forward_move, copied->forward_move);
        EXPECT_EQ(fast->right_move, copied->right_move);
    };
    struct Case {
        const char* name;
        std::uint32_t client_weapon;
        std::uint32_t offhand;
        float pos_frac;
        std::int32_t pm_flags;
        std::int32_t e_flags;
        float lean;
    };
    // The rows vary what the command's buttons and indices are drawn from. 0x1FF and 0x103 do not
    // fit in a byte, so both ways must narrow them alike. The last row sets stance, lean and aim
    // but not bit 23, so none of them may show as a button in one way only.
    const Case cases[] = {
        {"plain", 1, 0, 0.0f, 0, 0, 0.0f},
        {"weapon above a byte", 0x1FF, 2, 0.0f, 0, 0, 0.0f},
        {"buttons shown, prone, lean left, aiming", 1, 3, 0.5f, 1 << 23, 8, -0.25f},
        {"buttons shown, crouched, lean right", 2, 0x103, 0.0f, 1 << 23, 4, 0.75f},
        {"buttons hidden", 1, 1, 1.0f, 0, 8, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game::cod2::Cod2ClientRecord& rec = *rules.records[0];
        // The values 7, 9 and 0.125 appear in none of the cases. They are planted in the player
        // state as stale copies, so a way that used them in place of the real sources would part
        // from the other.
        rec.ps.weapon = 7;
        rec.ps.offHandIndex = 9;
        rec.ps.fWeaponPosFrac = 0.125f;
        rec.ps.pm_flags = c.pm_flags;
        rec.ps.eFlags = c.e_flags;
        rec.ps.leanf = c.lean;
        rec.ps.viewangles = {10.5f, -170.25f, 3.0f};
        // The negative yaw and a delta close to 0xFFFF bring the angle conversion near its 16-bit
        // wrap, where two ways of computing it are most likely to differ.
        rec.ps.delta_angles = {123, 0xFFF0, 7};
        rec.weapons.fWeaponPosFrac = c.pos_frac;
        rules.level.state->client_record(0)->weapon = c.client_weapon;
        rules.host_state().client_entries[0].offhand = c.offhand;
        same(0);
    }
    // For a slot with no client both ways have to return nothing.
    same(5);
    // Over a few frames of moves the two keep agreeing.
    brov::cod2::Cod2UserCmd cmd;
    cmd.server_time = demo.host.server_time;
    for (int frame = 0; frame < 6; ++frame) {
        demo.host.server_time += 50;
        cmd.server_time = demo.host.server_time;
        // The direction flips and the yaw grows by 1000 with each frame, so a base still holding
        // the previous frame's values would not match.
        cmd.forward_move = frame % 2 == 0 ? 127 : -127;
        cmd.angles[1] = 1000 * frame;
        // Both clients think before the frame runs, and the comparison follows it, so it covers
        // what the thinks and the end of frame wrote.
        rules.cod2_client_think(0, cmd);
        rules.cod2_client_think(1, cmd);
        rules.cod2_run_frame(demo.host.server_time);
        same(0);
        same(1);
    }
}

// Client 0 plays in the middle of the room, client 1 16 units short of the
// +x wall, both facing +x in the demo's model. The cvar "brov_drop" names a
// client that drops the demo's frag, "brov_crate" spawns a script model,
// "brov_ignore" sets whether players ignore radius damage and "brov_blast"
// calls radiusDamage 50 units from client 0; the callbacks and the crate's
// "damage" print.
constexpr std::string_view DROP_CALLBACKS = R"(CodeCallback_StartGameType()
{
	precachemodel("brov_player");
	precacheItem("brov_frag_mp");
	precacheItem("brov_rocket_mp");
	level thread watch_cvars();
}

watch_cvars()
{
	for (;;)
	{
		n = getcvar("brov_drop");
		if (n != "")
		{
			setcvar("brov_drop", "");
			players = getentarray("player", "classname");
			for (i = 0; i < players.size; i++)
			{
				if (players[i] getentitynumber() + "" == n)
				{
					item = players[i] dropitem("brov_frag_mp");
					println("dropped " + item getentitynumber());
				}
			}
		}
		if (getcvar("brov_crate") != "")
		{
			setcvar("brov_crate", "");
			crate = spawn("script_model", (100, 100, 0));
			crate thread watch_damage();
			println("crate " + crate getentitynumber());
		}
		if (getcvar("brov_ignore") != "")
		{
			setplayerignoreradiusdamage(getcvarint("brov_ignore"));
			setcvar("brov_ignore", "");
		}
		if (getcvar("brov_blast") != "")
		{
			setcvar("brov_blast", "");
			radiusdamage((40, 0, 30), 200, 100, 20);
		}
		wait 0.05;
	}
}

watch_damage()
{
	self waittill("damage", amount, attacker, dir, point, mod, inflictor);
	println("crate damage " + amount + " " + mod + " by " + attacker getentitynumber() + " with " + inflictor.classname);
}

CodeCallback_PlayerConnect()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionteam = "allies";
	self.sessionstate = "playing";
	if (self getentitynumber() == 0)
		self spawn((0, 0, 0), (0, 0, 0));
	else
		self spawn((240, 0, 0), (0, 0, 0));
	self setmodel("brov_player");
	self giveweapon("brov_frag_mp");
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
	println("damage " + self getentitynumber() + " " + iDamage + " " + sMeansOfDeath + " " + sWeapon + " flags " + iDFlags + " at " + vPoint + " dir " + vDir + " loc " + sHitLoc + " inflictor " + isdefined(eInflictor) + " attacker " + eAttacker.classname);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

// A rocket that explodes on what it hits, without splash.
std::vector<tools::ZipEntry> drop_files() {
    // No explosion radius or splash damage is given, so a 50 in the log can only be the direct
    // hit. The frag that the script precaches is not written here and has to come with the demo's
    // own files.
    return {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(DROP_CALLBACKS)},
            {"weapons/mp/brov_rocket_mp",
             tools::weapon_file_text({{"weaponType", "projectile"},
                                      {"weaponClass", "rocketlauncher"},
                                      {"weaponSlot", "primary"},
                                      {"ammoName", "brov_rocket"},
                                      {"clipName", "brov_rocket"},
                                      {"clipSize", "1"},
                                      {"damage", "50"},
                                      {"projectileSpeed", "3000"},
                                      {"destabilizationBaseTime", "1"},
                                      {"destabilizationTimeReductionRatio", "1"},
                                      {"projExplosionType", "rocket"}})}};
}

// Adds the script-driven helpers to the demo level. A test sets a cvar, the script's thread sees
// it in the next frame, clears it, acts and prints an entity number, and the test turns that
// number back into a handle.
struct DropDemo : testing::Cod2DemoLevel {
    DropDemo() : Cod2DemoLevel(drop_files()) {
        EXPECT_TRUE(started) << (started ? "" : started.error().joined());
        if (rules != nullptr) connect_all(2);
    }
    // A new server frame, as the host counts them, whose scripts see `cvar`
    // set to `value`.
    void frame_with(std::string_view cvar, std::string_view value) {
        // The cvar is set first because the script reads it during the frame. The counter must
        // move before the frame runs, since a cached pose is stamped with it and a pose of the
        // last frame would otherwise count as current.
        engine::set_cvar(rules->cvars, cvar, value);
        ++rules->frame_counter;
        frame();
    }
    std::int32_t weapon_index(std::string_view name) const {
        const game::cod2::Cod2WeaponRecords& weapons = rules->weapon_records;
        // The search starts at 1 and skips slots without a record; 0 is kept to mean that no
        // weapon has that name, so callers can check for it.
        for (std::size_t i = 1; i < weapons.records.size(); ++i)
            if (weapons.records[i] && weapons.records[i]->name == name) return static_cast<std::int32_t>(i);
        return 0;
    }
    // The entity a "<prefix> <number>" line of the log names.
    std::optional<game::entity::EntityHandle> logged_entity(const std::string& text, std::string_view prefix) {
        // Finds the first "<prefix> " and reads the digits after it: for "dropped 72" the number
        // starts 8 characters on and ends at the first non-digit. The first match must be the line
        // with the number, so for "crate" the text has to include the spawn line, which comes
        // before any "crate damage".
        const std::size_t at = text.find(std::string(prefix) + " ");
        if (at == std::string::npos) return std::nullopt;
        const auto number = static_cast<std::uint32_t>(std::stoul(text.substr(at + prefix.size() + 1)));
        return rules->level.state->table().entity_handle_at(number);
    }
    // The all-bones pose the frame left in client `c`'s cache.
    std::shared_ptr<const game::cod2::PosedHitBoxes> cached_pose(std::size_t c) {
        // The pointer returned shares ownership, so the pose outlives a later one made for the
        // same slot. An empty cache gives null, and the cached mode is not looked at here.
        return std::static_pointer_cast<const game::cod2::PosedHitBoxes>(rules->host_state().hit_poses[c].cached_boxes);
    }
    // Where the CoD2 client puts client `c`'s "tag_weapon_right" of that
    // pose, in the hardware's extended precision.
    math::Vec3 tag_oracle(std::size_t c) {
        const std::shared_ptr<const game::cod2::PosedHitBoxes> pose = cached_pose(c);
        // The tag is looked up by name in the rig's skeleton, and the index found is valid for the
        // poses, which hold one entry for each bone.
        const std::optional<std::size_t> bone = world::bone_index_by_name(pose->rig->skeleton, "tag_weapon_right");
        EXPECT_TRUE(bone);
        const std::array<float, 3>& l = pose->poses.at(*bone).t;
        const math::Vec3 o = rules->host_state().client_entries[c].hit_test.origin;
        // Only the yaw turns the body, so pitch and roll are zero however the player looks. At yaw
        // 0 the axes are the world's, and the tag is simply the origin plus the bone's offset.
        const math::Axis axis = math::angles_to_entity_axis(0.0f, rules->records[c]->ps.viewangles[1], 0.0f);
        math::Vec3 w{};
        for (std::size_t i = 0; i < 3; ++i) {
            // The terms are added in a fixed order in extended precision and rounded to float
            // once, at the end. The drop test compares for exact equality, so another order or an
            // earlier rounding could miss by the last bit.
            const long double v = ((static_cast<long double>(l[0]) * axis[0][i] +
                                    static_cast<long double>(l[1]) * axis[1][i]) +
                                   static_cast<long double>(l[2]) * axis[2][i]) +
                                  o[i];
            w[i] = static_cast<float>(v);
        }
        return w;
    }
    math::Vec3 origin_of(const game::entity::EntityHandle& h) {
        return game::script::read_entity_origin(rules->level.vm, *rules->level.state, h);
    }
};

TEST(Cod2LevelItems, ADroppedWeaponLandsAtThePosedRightHandTag) {
    DropDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    LogCapture log("cod2_level_drop_tag.log");
    // The script compares the cvar with each player's entity number as text, so "0" picks client
    // 0.
    demo.frame_with("brov_drop", "0");
    const std::optional<game::entity::EntityHandle> item = demo.logged_entity(log.text(), "dropped");
    ASSERT_TRUE(item) << log.text();
    // The drop posed the player with every bone, the tag among them.
    const game::cod2::Cod2HitPoseState& slot = demo.rules->host_state().hit_poses[0];
    // The right-hand tag is not sure to be among the hit-box bones, so a pose of those alone would
    // not do for placing the item. The stamp below shows that the pose was made in this very
    // frame.
    EXPECT_EQ(slot.cached_mode, game::cod2::HitBoxCacheCod2::AllBones);
    EXPECT_EQ(slot.frame_stamp, demo.rules->frame_counter);
    ASSERT_TRUE(demo.cached_pose(0));
    const math::Vec3 tag = demo.tag_oracle(0);
    const math::Vec3 at = demo.origin_of(*item);
    // Nothing stands between the body's centre and the hand.
    EXPECT_EQ(at, tag);
    const math::Vec3 origin = demo.rules->host_state().client_entries[0].hit_test.origin;
    // The player faces +x, so ahead means a larger x and his right is towards -y, hence a smaller
    // y.
    EXPECT_GT(tag[0], origin[0] + 10.0f) << "ahead of the player";
    EXPECT_LT(tag[1], origin[1]) << "on the right";
    // The launch's rise is kept.
    const game::entity::GameEntity* e = demo.rules->level.state->table().get(item->number, item->generation);
    ASSERT_TRUE(e && e->kind_state && e->kind_state->pos);
    // The item's trajectory must start at the same point as its origin; left at the old start, its
    // movement would carry on from there.
    EXPECT_EQ(e->kind_state->pos->trBase, (std::array<float, 3>{at[0], at[1], at[2]}));
    EXPECT_GE(e->kind_state->pos->trDelta[2], 5.0f);
    EXPECT_LE(e->kind_state->pos->trDelta[2], 15.0f);
}

TEST(Cod2LevelItems, AWallBetweenTheBodyAndTheTagStopsTheDroppedWeaponShortOfIt) {
    DropDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    LogCapture log("cod2_level_drop_wall.log");
    demo.frame_with("brov_drop", "1");
    const std::optional<game::entity::EntityHandle> item = demo.logged_entity(log.text(), "dropped");
    ASSERT_TRUE(item) << log.text();
    ASSERT_TRUE(demo.cached_pose(1));
    const math::Vec3 tag = demo.tag_oracle(1);
    // The test means something only if the hand is past the wall's face at 256. Were the tag in
    // front of it, the item would just land on the tag.
    ASSERT_GT(tag[0], 256.0f) << "the hand reaches into the +x wall";
    const auto& record = demo.rules->host_state().client_entries[1].hit_test;
    math::Vec3 centre{};
    // The centre is the origin plus half the sum of the bounds. With z bounds of 0 and 72, for
    // example, it lies 36 above the origin.
    for (std::size_t i = 0; i < 3; ++i) centre[i] = record.origin[i] + (record.mins[i] + record.maxs[i]) * 0.5f;
    const math::Vec3 at = demo.origin_of(*item);
    // A box of half size 1 from the centre meets the wall's face at 256.
    EXPECT_LT(at[0], 255.0f);
    // A box of half size 1 touches the face when its middle is at 255, and the trace stops
    // slightly short of contact, so the item lies between 254.8 and 255.
    EXPECT_GT(at[0], 254.8f);
    // On the line from the centre to the tag.
    const float f = (at[0] - centre[0]) / (tag[0] - centre[0]);
    // The fraction is the share of the way covered, worked out from x alone. With a centre at 240,
    // a tag at 260 and an item at 255 it is 15 / 20 = 0.75, and y and z must then lie at that same
    // share.
    EXPECT_GT(f, 0.0f);
    EXPECT_LT(f, 1.0f);
    EXPECT_NEAR(at[1], centre[1] + f * (tag[1] - centre[1]), 0.01f);
    EXPECT_NEAR(at[2], centre[2] + f * (tag[2] - centre[2]), 0.01f);
}

// The drop step poses the dropping player with every bone before the
// missiles fly; a rocket that strikes him in the same frame is traced
// against that pose, which stays in his cache as it was made.
TEST(Cod2LevelItems, ARocketLaterInTheFrameIsTracedAgainstTheDropsAllBonesPose) {
    // The run without a drop is the control: it shows which pose the rocket's own trace makes, so
    // the other run proves that the drop's pose was kept.
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropping" : "not dropping");
        DropDemo demo;
        ASSERT_NE(demo.rules, nullptr);
        const std::int32_t rocket = demo.weapon_index("brov_rocket_mp");
        ASSERT_NE(rocket, 0);
        {
            // The combat host lives only in this block because it serves a single step. The frame
            // below does its own work, and the missile stays behind in the level's list.
            Cod2LevelCombatHost combat(*demo.rules, demo.host.server_time);
            const std::optional<game::cod2::FireView> view = game::cod2::cod2_fire_view(combat, 0);
            ASSERT_TRUE(view);
            // Neither destabilization nor spread is passed, so the rocket flies straight along
            // client 0's view, which points at client 1.
            combat.cod2_fire_projectile(0, 3000, 0, rocket, view->axis, view->eye, 0.0f);
        }
        ASSERT_EQ(demo.rules->combat.missiles.size(), 1u);
        LogCapture log("cod2_level_drop_rocket.log");
        demo.frame_with("brov_drop", drop ? "1" : "");
        const game::cod2::Cod2Missile& m = demo.rules->combat.missiles.at(0);
        EXPECT_EQ(m.state, game::cod2::Cod2MissileState::Exploded) << "exploded";
        // At least one event is needed before the index below is taken, because subtracting 1 from
        // an unsigned zero would wrap.
        ASSERT_GE(m.event_count, 1u);
        // The events are kept in a ring of four while the count goes on rising, so the newest is
        // at (count - 1) % 4: a count of 5 means slot 0.
        EXPECT_EQ(m.event_types[(m.event_count - 1) % 4], 190u) << "on a client";
        EXPECT_NE(log.text().find("damage 1 50 MOD_PROJECTILE brov_rocket_mp flags 0"), std::string::npos) << log.text();
        const game::cod2::Cod2HitPoseState& slot = demo.rules->host_state().hit_poses[1];
        // The stamp proves that the pose belongs to the frame of the hit, so the mode checked next
        // is not left over from an earlier one.
        EXPECT_EQ(slot.frame_stamp, demo.rules->frame_counter);
        // A trace of its own would have posed the hit-box bones alone.
        EXPECT_EQ(slot.cached_mode,
                  drop ? game::cod2::HitBoxCacheCod2::AllBones : game::cod2::HitBoxCacheCod2::SomeBones);
    }
}

// The script's blast: each player in reach is called back with the nine
// arguments, the damage scaled by the level's radius damage scale.
TEST(Cod2LevelBlast, TheScriptsBlastCallsThePlayerBackWithTheWorldAsAttackerAndTheScaledDamage) {
    DropDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.rules->host_state().radius_damage_scale = 0.5f;
    LogCapture log("cod2_level_blast_scale.log");
    demo.frame_with("brov_blast", "1");
    // Client 0's origin is (0, 0, 0), so the distance is the square root of 40² + 30², or 50, and
    // 1 - 50 / 200 gives the factor 0.75. The printed direction is (-40, 0, -30) with 24 added to
    // z, which makes -6.
    const std::string text = log.text();
    // 50 units from the blast: (100 - 20) x 0.75 + 20 = 80, every line clear,
    // halved.
    EXPECT_NE(text.find("damage 0 40 MOD_EXPLOSIVE none flags 1 at (40, 0, 30) dir (-40, 0, -6) loc none "
                        "inflictor 0 attacker worldspawn"),
              std::string::npos)
        << text;
    // Client 1 stands at (240, 0, 0), about 202 units from the blast, just outside the radius of
    // 200.
    EXPECT_EQ(text.find("damage 1 "), std::string::npos) << "beyond the radius";
}

// A linked, damageable script model near the blast of `demo`.
game::entity::EntityHandle blast_crate(DropDemo& demo, const std::string& text) {
    // The text must already hold the crate's spawn line, so a frame with "brov_crate" has to come
    // first.
    const std::optional<game::entity::EntityHandle> crate = demo.logged_entity(text, "crate");
    EXPECT_TRUE(crate) << text;
    // A function that returns a value cannot use gtest's fatal assertions, so a missing crate is
    // recorded and an empty handle returned.
    if (!crate) return {};
    game::level::LevelState& state = *demo.rules->level.state;
    // The set is keyed by the packed handle and not by the bare entity number, so the crate is
    // marked through the handle found in the log.
    state.combat.damageable.insert(crate->packed());
    game::area::AreaLinkParams params;
    // The bounds are an 8 unit cube around the crate's place at (100, 100, 0), well within the
    // blast's 200 units. The link into the area tree is what lets the blast find the crate.
    params.absmin = {96, 96, 0};
    params.absmax = {104, 104, 8};
    params.contents = 1;
    game::area::area_link_entity(state.geometry.area_tree, crate->number, params);
    return *crate;
}

TEST(Cod2LevelBlast, PlayersThatIgnoreRadiusDamageLeaveTheScriptsBlastToTheEntities) {
    DropDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    LogCapture log("cod2_level_blast_ignore.log");
    demo.frame_with("brov_crate", "1");
    (void)blast_crate(demo, log.text());
    // The setting gets a frame of its own before the blast, so the check below can confirm that it
    // holds when the damage is dealt.
    demo.frame_with("brov_ignore", "1");
    ASSERT_TRUE(game::damage::combat_state(*demo.rules->level.state).ignore_radius_damage);
    demo.frame_with("brov_blast", "1");
    // One more frame lets the crate's thread, which waits for the "damage" event, wake up and
    // print.
    demo.frame();
    const std::string text = log.text();
    EXPECT_EQ(text.find("damage 0 "), std::string::npos) << text;
    // The builtin names no attacker or inflictor: the world is both.
    EXPECT_NE(text.find("crate damage "), std::string::npos) << text;
    EXPECT_NE(text.find(" MOD_EXPLOSIVE by 1022 with worldspawn"), std::string::npos) << text;
}

TEST(Cod2LevelItems, ARocketsDirectHitOnAnEntityNamesTheRocketAsWhatDealtIt) {
    DropDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    LogCapture log("cod2_level_rocket_crate.log");
    demo.frame_with("brov_crate", "1");
    const std::optional<game::entity::EntityHandle> crate = demo.logged_entity(log.text(), "crate");
    ASSERT_TRUE(crate) << log.text();
    // Marking the crate damageable is enough here. It is not linked into the area tree, because
    // the impact is called on it directly and nothing has to find it.
    demo.rules->level.state->combat.damageable.insert(crate->packed());
    const std::int32_t rocket = demo.weapon_index("brov_rocket_mp");
    Cod2LevelCombatHost combat(*demo.rules, demo.host.server_time);
    const std::optional<game::cod2::FireView> view = game::cod2::cod2_fire_view(combat, 0);
    ASSERT_TRUE(view);
    // The impact call names its missile by index, so a rocket has to be in the list first; this
    // one becomes number 0 and carries the weapon and the shooter.
    combat.cod2_fire_projectile(0, 3000, 0, rocket, view->axis, view->eye, 0.0f);
    ASSERT_EQ(demo.rules->combat.missiles.size(), 1u);
    game::cod2::cod2_projectile_impact_damage(combat, 0, *crate, {100, 100, 10});
    demo.frame();
    // The amount is the rocket's direct damage of 50 and the attacker is client 0. The inflictor
    // is the missile's entity, whose classname is "grenade" even for a rocket.
    EXPECT_NE(log.text().find("crate damage 50 MOD_PROJECTILE by 0 with grenade"), std::string::npos) << log.text();
}

}  // namespace
}  // namespace brov::hosts::cod2
