#include "hosts/cod2/combat_level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/cvars.h"
#include "fs/file_set.h"
#include "game/cod2/damage.h"
#include "game/builtins/cod2.h"
#include "game/cod2/melee.h"
#include "game/corpse.h"
#include "game/wire/entity_state.h"
#include "game/wire/wire_protocol.h"
#include "hosts/cod2/cycle/level_start.h"
#include "hosts/cod2/host_testing.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/weapon_file.h"
#include "tools/fixtures/zip_writer.h"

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

struct FightDemo {
    FightDemo() : host(testing::new_server(), std::make_unique<Cod2CycleLevel>()) {
        EXPECT_TRUE(tools::make_cod2_demo_install(dir.path()));
        std::vector<tools::ZipEntry> files;
        files.push_back({"maps/mp/gametypes/_callbacksetup.gsc", std::string(FIGHT_CALLBACKS)});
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
        EXPECT_TRUE(tools::write_zip(dir / "main" / "iw_01.iwd", files));
        auto mounted = fs::mount_game_dir(dir / "main", std::nullopt);
        EXPECT_TRUE(mounted);
        host.files = std::shared_ptr<fs::FileSet>(std::move(*mounted));
        host.map_name = "mp_demo";
        host.gametype = "dm";
        Status started = cod2_start_level(host, host.files, Cod2LevelCarry{});
        EXPECT_TRUE(started) << (started ? "" : started.error().joined());
        rules = dynamic_cast<Cod2LevelRules*>(host.game_state.get());
        if (rules == nullptr) return;
        for (std::size_t slot : {0u, 1u}) {
            rules->set_client_name(slot, "p");
            rules->cod2_init_client_record(slot, host.intermission_view);
        }
        host.server_time += 50;
        rules->cod2_run_frame(host.server_time);
    }
    brov::testing::TempDir dir;
    Cod2Host host;
    Cod2LevelRules* rules = nullptr;
};

TEST(Cod2LevelCombat, TheCombatReadsTheLevelsWeaponRecords) {
    FightDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    const Cod2LevelCombatHost combat(*demo.rules, 1000);
    EXPECT_EQ(&combat.weapons(), &demo.rules->weapon_records);
    const game::cod2::Cod2WeaponRecord* rifle = combat.weapons().record(1);
    ASSERT_NE(rifle, nullptr);
    EXPECT_EQ(rifle->name, "defaultweapon_mp");
    EXPECT_EQ(rifle->weaponType, game::cod2::WEAPON_TYPE_BULLET);
    EXPECT_EQ(rifle->damage, 40);
    EXPECT_EQ(rifle->maxDamageRange, 1000.0f);
    EXPECT_EQ(rifle->meleeDamage, 135);
    EXPECT_EQ(rifle->loc_multipliers[4], 1.0f);
}

TEST(Cod2LevelCombat, AShotHurtsTheOtherPlayerThroughTheGametypesCallback) {
    FightDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    ASSERT_EQ(demo.rules->pm_type(0), std::optional<std::int32_t>(0));
    ASSERT_EQ(demo.rules->pm_type(1), std::optional<std::int32_t>(0));
    demo.rules->records[0]->weapons.weapon = 1;
    demo.rules->records[0]->weapon_angles = {0.0f, 0.0f};
    demo.rules->records[1]->ps.viewangles = {0.0f, 180.0f, 0.0f};
    LogCapture log("cod2_level_combat_shot.log");
    Cod2LevelCombatHost combat(*demo.rules, 1000);
    const game::cod2::Cod2MoveEvent fire{158, 0};
    engine::set_cvar(demo.rules->cvars, "g_antilag", "0");
    game::cod2::cod2_handle_attack_events(combat, 0, std::span<const game::cod2::Cod2MoveEvent>(&fire, 1));
    const std::string text = log.text();
    // The eye line meets the posed upper torso of the demo model.
    EXPECT_NE(text.find("damage 1 40 MOD_PISTOL_BULLET defaultweapon_mp torso_upper"), std::string::npos) << text;
    const game::host::ClientGameState* victim = demo.rules->level.state->client_record(1);
    ASSERT_NE(victim, nullptr);
    EXPECT_EQ(victim->health, 60);
    EXPECT_EQ(demo.rules->records[1]->damage_taken, 40);
    ASSERT_TRUE(demo.rules->records[1]->last_attacker);
    EXPECT_EQ(demo.rules->records[1]->last_attacker->client, 0u);
    EXPECT_EQ(demo.rules->combat.pending_damage.size(), 1u);
    // Two more and the victim falls.
    game::cod2::cod2_handle_attack_events(combat, 0, std::span<const game::cod2::Cod2MoveEvent>(&fire, 1));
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
    game::builtins::cod2_client_record(*demo.rules->level.state, 1).flags |= game::builtins::COD2_FLAG_GOD;
    LogCapture log("cod2_level_combat_god.log");
    Cod2LevelCombatHost combat(*demo.rules, 1000);
    const game::cod2::Cod2MoveEvent fire{158, 0};
    engine::set_cvar(demo.rules->cvars, "g_antilag", "0");
    game::cod2::cod2_handle_attack_events(combat, 0, std::span<const game::cod2::Cod2MoveEvent>(&fire, 1));
    EXPECT_NE(log.text().find("damage 1 40 "), std::string::npos) << log.text();
    const game::cod2::Cod2ClientRecord& victim = *demo.rules->records[1];
    // 40 damage standing: a knock of 12, 48 units a second along the shot.
    EXPECT_EQ(victim.ps.velocity[0], 48.0f);
    EXPECT_NE(victim.ps.pm_flags & 0x400, 0);
    ASSERT_TRUE(victim.last_attacker);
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
        ASSERT_TRUE(client->entity_copy) << slot;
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
    game::builtins::cod2_client_record(state, 1).view_angles = {0.0f, 90.0f, 0.0f};
    engine::set_cvar(demo.rules->cvars, "g_antilag", "0");
    Cod2LevelCombatHost combat(*demo.rules, 1000);
    const game::cod2::Cod2MoveEvent fire{158, 0};
    for (int shot = 0; shot < 3; ++shot)
        game::cod2::cod2_handle_attack_events(combat, 0, std::span<const game::cod2::Cod2MoveEvent>(&fire, 1));
    EXPECT_EQ(demo.rules->records[1]->ps.pm_type, game::cod2::PM_DEAD);
    EXPECT_EQ(demo.rules->records[1]->dead_view, 180);
}

TEST(Cod2LevelCombat, TheThinksViewMotionAndRecoilRunOnTheLevelsRecords) {
    FightDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    game::cod2::Cod2ClientRecord& shooter = *demo.rules->records[0];
    shooter.weapons.weapon = 1;
    shooter.weapon_angles = {0.0f, 0.0f};
    shooter.ps.viewangles = {10.0f, 30.0f, 0.0f};
    // The pass-through would keep (0, 0); the motion follows the view.
    const std::array<float, 2> angles = level_update_view_motion(*demo.rules, shooter, 1000, 0);
    EXPECT_FLOAT_EQ(angles[0], 10.0f);
    EXPECT_FLOAT_EQ(angles[1], 30.0f);
    // A fire event's kick: the rifle's hip range, at full strength.
    level_add_recoil_kick(*demo.rules, 0, shooter);
    EXPECT_EQ(demo.rules->combat.view_motion[0].gun_kick_velocity[0], 5.0f);
    EXPECT_EQ(demo.rules->combat.view_motion[0].gun_kick_velocity[1], -2.0f);
    EXPECT_EQ(demo.rules->combat.view_motion[1].gun_kick_velocity[0], 0.0f);
    // A record that is not the level's is passed through.
    game::cod2::Cod2ClientRecord stranger;
    stranger.weapon_angles = {1.0f, 2.0f};
    EXPECT_EQ(level_update_view_motion(*demo.rules, stranger, 1000, 50), (std::array<float, 2>{1.0f, 2.0f}));
}

TEST(Cod2LevelCombat, TheRewindReadsTheLevelsArchiveWhileTheScriptsHaveItOn) {
    FightDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    demo.rules->level.state->archive = false;
    EXPECT_FALSE(Cod2LevelCombatHost(*demo.rules, 1000).archive().enabled());
    demo.rules->level.state->archive = true;
    std::vector<brov::cod2::ClientState> entries(2);
    entries[1].number = 1;
    for (int n = 0; n < 3; ++n) {
        demo.host.server_time += 50;
        demo.rules->cod2_run_frame(demo.host.server_time);
        demo.rules->cod2_archive_snapshot(entries, demo.host.server_time);
    }
    const Cod2LevelCombatHost combat(*demo.rules, demo.host.server_time);
    const game::cod2::Cod2AntilagArchive& archive = combat.archive();
    EXPECT_TRUE(archive.enabled());
    ASSERT_EQ(archive.frames_archived(), 3);
    EXPECT_EQ(archive.frames_held(), 3);
    const std::optional<math::Vec3> origin = archive.client_origin(2, 1);
    ASSERT_TRUE(origin);
    EXPECT_EQ((*origin)[0], demo.rules->records[1]->ps.origin[0]);
    EXPECT_EQ((*origin)[1], demo.rules->records[1]->ps.origin[1]);
    EXPECT_FALSE(archive.client_origin(3, 1));
    EXPECT_FALSE(archive.client_origin(2, 7));
}

TEST(Cod2LevelCombat, PlayersInPlayArePosedWithTheRigOfTheirModel) {
    FightDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    game::level::Cod2HostState& state = demo.rules->host_state();
    ASSERT_TRUE(state.hit_pose_set.hit_anims);
    // The end frame made both posable and stored their inputs.
    EXPECT_EQ(state.hit_poses[0].posable, 1);
    EXPECT_EQ(state.hit_poses[1].posable, 1);
    EXPECT_EQ(state.hit_poses[2].posable, 0);
    ASSERT_EQ(demo.rules->combat.stored_inputs[1].flag, 1);
    Cod2LevelCombatHost combat(*demo.rules, demo.host.server_time);
    const game::cod2::HitPoseInput input = demo.rules->combat.stored_inputs[1].input;
    const auto boxes = combat.pose_hit_boxes(1, input, false);
    ASSERT_TRUE(boxes && *boxes && (*boxes)->rig);
    EXPECT_EQ((*boxes)->rig->models.at(0).name, "brov_player");
    EXPECT_EQ((*boxes)->poses.size(), (*boxes)->rig->skeleton.bones.size());
    // The same frame's second request is served from the cache.
    const auto again = combat.pose_hit_boxes(1, input, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), boxes->get());
    // A slot without a player entity has no model and so no boxes.
    game::cod2::HitPoseInput empty = input;
    empty.client = 2;
    EXPECT_FALSE(combat.pose_hit_boxes(2, empty, false));
}

TEST(Cod2LevelCombat, TheCommandBaseCarriesTheWeaponTheSnapshotsShow) {
    FightDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    // The move's weapon lives beside the player state; the base a command is
    // read against must hold the one the snapshots send, not a stale copy.
    demo.rules->records[0]->ps.weapon = 0;
    demo.rules->level.state->client_record(0)->weapon = 1;
    demo.rules->records[0]->weapons.fWeaponPosFrac = 0.5f;
    demo.rules->host_state().client_entries[0].offhand = 3;
    const std::optional<brov::cod2::Cod2PlayerState> ps = demo.rules->cod2_build_player_state(0, 0);
    ASSERT_TRUE(ps);
    EXPECT_EQ(ps->weapon, 1);
    EXPECT_EQ(ps->fWeaponPosFrac, 0.5f);
    EXPECT_EQ(ps->offHandIndex, 3);
    EXPECT_FALSE(demo.rules->cod2_build_player_state(5, 0));
}

}  // namespace
}  // namespace brov::hosts::cod2
