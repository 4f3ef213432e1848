/*
 * Builds a ready-to-use level for rule tests by adding weapon files and a callback script to the
 * demo install. The file list is put together first and handed to the base class, which writes the
 * archive and starts the level during construction. Clients are not connected by the constructor:
 * a test calls `connect_all` or `connect`, and the script then places them. The helpers reach into
 * the level through `rules`, so they need a level that started.
 */
#pragma once
// A CoD2 demo level for the tests of the game's own commands, spectating,
// use key, turrets and look-at: the demo install with three registered
// weapons (a rifle, a second primary and a frag grenade), clients 0 and 1
// playing for the allies at x -100 and 100, any other client a
// spectator, and callbacks that print the damage and use notifies.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cvars.h"
#include "hosts/cod2/demo_level_testing.h"
#include "hosts/cod2/rules_level.h"
#include "tools/fixtures/weapon_file.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::hosts::cod2::testing {

// The script that the level runs as its callback file. Weapons are precached in the start
// callback, before any client connects. The spawn position follows from the entity number: n * 200
// - 100 gives -100 for client 0 and 100 for client 1. The damage callback only prints, for example
// "damage 1 40", and takes no health, so tests can look for the line in the output.
inline constexpr std::string_view GAME_RULES_CALLBACKS = R"(CodeCallback_StartGameType()
{
	precacheItem("rifle_mp");
	precacheItem("smg_mp");
	precacheItem("frag_mp");
}

CodeCallback_PlayerConnect()
{
	n = self getentitynumber();
	if (n < 2)
	{
		self.maxhealth = 100;
		self.health = 100;
		self.sessionteam = "allies";
		self.sessionstate = "playing";
		self spawn((n * 200 - 100, 0, 1), (0, 0, 0));
	}
	else
	{
		self.sessionteam = "spectator";
		self.sessionstate = "spectator";
	}
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
	println("damage " + self getentitynumber() + " " + iDamage);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

// Weapon files for the three names that the script precaches; the names must agree in both places.
// Only the keys listed here are passed to the file writer.
inline std::vector<tools::ZipEntry> game_rules_weapons() {
    auto weapon = [](std::string name, tools::WeaponKeys keys) {
        return tools::ZipEntry{"weapons/mp/" + name, tools::weapon_file_text(keys)};
    };
    return {weapon("rifle_mp", {{"weaponType", "bullet"}, {"weaponClass", "rifle"}, {"weaponSlot", "primary"},
                                {"clipSize", "50"}, {"maxAmmo", "999"}, {"startAmmo", "30"}, {"ammoName", "rifle"},
                                {"clipName", "rifle"}, {"enemyCrosshairRange", "1000"}}),
            weapon("smg_mp", {{"weaponType", "bullet"}, {"weaponClass", "smg"}, {"weaponSlot", "primaryb"},
                              {"clipSize", "30"}, {"maxAmmo", "999"}, {"startAmmo", "60"}, {"ammoName", "smg"},
                              {"clipName", "smg"}}),
            weapon("frag_mp", {{"weaponType", "grenade"}, {"weaponClass", "grenade"}, {"weaponSlot", "none"},
                               {"offhandClass", "Frag Grenade"}, {"clipSize", "1"}, {"maxAmmo", "4"},
                               {"startAmmo", "2"}, {"ammoName", "frag"}, {"clipName", "frag"}})};
}

// The weapons and callbacks above with `extra_files` on the demo level.
inline std::vector<tools::ZipEntry> game_rules_files(std::vector<tools::ZipEntry> extra_files) {
    for (tools::ZipEntry& e : game_rules_weapons()) extra_files.push_back(std::move(e));
    // Added after the caller's files, so the list ends with this callback script whatever extra
    // files were given.
    extra_files.push_back({"maps/mp/gametypes/_callbacksetup.gsc", std::string(GAME_RULES_CALLBACKS)});
    return extra_files;
}

struct GameRulesDemo : Cod2DemoLevel {
    explicit GameRulesDemo(std::vector<tools::ZipEntry> extra_files = {})
        : Cod2DemoLevel(game_rules_files(std::move(extra_files))) {
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // start is recorded here and the test goes on. `rules` is null in that case, and the
        // helpers below would dereference it.
        EXPECT_TRUE(started) << (started ? "" : started.error().joined());
    }
    void set_cvar(std::string_view name, std::string_view value) {
        // Writes to the running level's cvars, not to the host's own set.
        engine::set_cvar(rules->level.state->cvars(), name, std::string(value));
    }
    game::level::LevelState& state() { return *rules->level.state; }
    game::cod2::Cod2ClientRecord& record(std::size_t slot) { return *rules->records.at(slot); }
    // Gives the weapon's number, which is its position in the name list plus one: the first name
    // gives 1. That leaves 0 for a name that was not found, which also marks the test as failed.
    std::uint32_t weapon(std::string_view name) {
        const auto& names = rules->host_state().weapon_names;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return static_cast<std::uint32_t>(i + 1);
        ADD_FAILURE() << "no weapon " << name;
        return 0;
    }
};

}  // namespace brov::hosts::cod2::testing
