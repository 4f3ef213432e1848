#include "hosts/cod2/combat_level.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/cvars.h"
#include "fs/file_set.h"
#include "game/cod2/damage.h"
#include "game/cod2/melee.h"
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

// Clients 0 and 1 spawn 200 units apart facing each other; the damage
// callback prints its arguments and finishes the damage, the killed one
// prints.
constexpr std::string_view FIGHT_CALLBACKS = R"(CodeCallback_StartGameType()
{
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

TEST(Cod2LevelCombat, TheLevelsWeaponsBecomeCombatRecords) {
    FightDemo demo;
    ASSERT_NE(demo.rules, nullptr);
    const game::cod2::Cod2CombatWeaponList list = level_combat_weapons(*demo.rules->level.state);
    const game::cod2::Cod2CombatWeapon* rifle = list.weapon_record_by_index(1);
    ASSERT_NE(rifle, nullptr);
    EXPECT_EQ(rifle->name, "defaultweapon_mp");
    EXPECT_EQ(rifle->weapon_type, game::cod2::WEAPON_TYPE_BULLET);
    EXPECT_EQ(rifle->damage, 40);
    EXPECT_EQ(rifle->max_damage_range, 1000.0f);
    EXPECT_EQ(rifle->melee_damage, 135);
    EXPECT_EQ(rifle->loc[4], 1.0f);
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
    EXPECT_NE(text.find("damage 1 40 MOD_PISTOL_BULLET defaultweapon_mp none"), std::string::npos) << text;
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

}  // namespace
}  // namespace brov::hosts::cod2
