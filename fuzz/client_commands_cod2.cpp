// Arbitrary word lists into the CoD2 game's client commands (its own table,
// and the chat, scoreboard and votes it answers with the shared command
// code), with the cheats on and off, on the demo level with two players and
// registered weapons: no command may raise an internal error or reach
// undefined behaviour.
//
// Input: one byte of set-up (bit 0: sv_cheats; bit 1: the sender is client
// 1; bit 2: the sender is dead), then words, each a length byte and its
// bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "engine/cvars.h"
#include "fs/file_set.h"
#include "game/host/game_host.h"
#include "hosts/cod2/cycle/level_start.h"
#include "hosts/cod2/cycle/map_change.h"
#include "hosts/cod2/host_testing.h"
#include "hosts/cod2/rules_level.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/weapon_file.h"
#include "tools/fixtures/zip_writer.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_client_commands_cod2 {

namespace {

using namespace brov;

// The level's script side. The precached names must match the weapon files written in Level's
// constructor. Connecting puts client 0 at the origin and client 1 100 units along x; the damage
// and death callbacks are empty, so this script takes no health and respawns nobody.
constexpr std::string_view CALLBACKS = R"(CodeCallback_StartGameType()
{
	precacheItem("rifle_mp");
	precacheItem("frag_mp");
}
CodeCallback_PlayerConnect()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionteam = "allies";
	self.sessionstate = "playing";
	self spawn((self getentitynumber() * 100, 0, 0), (0, 0, 0));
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

struct Level {
    Level() : host(hosts::cod2::testing::new_server(), std::make_unique<hosts::cod2::Cod2CycleLevel>()) {
        // A set-up step that fails aborts, so a broken fixture cannot pass for a run that found
        // nothing.
        if (!tools::make_cod2_demo_install(dir.path())) std::abort();
        const std::vector<tools::ZipEntry> extra = {
            {"weapons/mp/rifle_mp",
             tools::weapon_file_text({{"weaponType", "bullet"}, {"weaponClass", "rifle"}, {"weaponSlot", "primary"},
                                      {"clipSize", "50"}, {"maxAmmo", "999"}, {"startAmmo", "30"},
                                      {"ammoName", "rifle"}, {"clipName", "rifle"}})},
            {"weapons/mp/frag_mp",
             tools::weapon_file_text({{"weaponType", "grenade"}, {"weaponClass", "grenade"}, {"offhandClass", "Frag Grenade"},
                                      {"clipSize", "1"}, {"maxAmmo", "4"}, {"startAmmo", "2"}, {"ammoName", "frag"},
                                      {"clipName", "frag"}})},
            {"maps/mp/gametypes/_callbacksetup.gsc", std::string(CALLBACKS)}};
        // Both the install and this extra archive have to be on disk before the mount below reads
        // the directory.
        if (!tools::write_zip(dir / "main" / "iw_01.iwd", extra)) std::abort();
        auto mounted = fs::mount_game_dir(dir / "main", std::nullopt);
        if (!mounted) std::abort();
        host.files = std::shared_ptr<fs::FileSet>(std::move(*mounted));
        host.map_name = "mp_demo";
        host.gametype = "dm";
        if (!hosts::cod2::cod2_start_level(host, host.files, hosts::cod2::Cod2LevelCarry{})) std::abort();
        // The game state is looked up only after the level start. The pointer does not own it: the
        // host does, so it must be fetched again if the host ever gets another game state.
        rules = dynamic_cast<hosts::cod2::Cod2LevelRules*>(host.game_state.get());
        if (rules == nullptr) std::abort();
        for (std::size_t slot = 0; slot < 2; ++slot) {
            rules->set_client_name(slot, "player");
            rules->cod2_init_client_record(slot, host.intermission_view);
        }
        // One frame runs between the client records and the queued begins, and a second one after
        // them, so the begins are taken up before the first input arrives.
        frame();
        for (std::size_t slot = 0; slot < 2; ++slot) rules->queue_client_begin(slot);
        frame();
    }
    void frame() {
        host.server_time += 50;
        rules->cod2_run_frame(host.server_time);
    }
    // Declared before the host so that it is destroyed after it: the host's mounted files lie in
    // this directory.
    testing::TempDir dir;
    hosts::cod2::Cod2Host host;
    hosts::cod2::Cod2LevelRules* rules = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // Runs once, and ahead of the level below, so that loading the level logs nothing either.
    static const bool quiet = [] {
        log::init("off", "never");
        return true;
    }();
    (void)quiet;
    // Built on the first input and kept for the process. Cheats and the sender's health are set
    // anew each time; votes, chat and the other player's health stay as earlier inputs left them.
    static Level level;
    const std::size_t slot = (data[0] & 2) != 0 ? 1 : 0;
    engine::set_cvar(level.rules->cvars, "sv_cheats", (data[0] & 1) != 0 ? "1" : "0");
    // A set-up byte of 6 has bits 1 and 2 set: client 1 sends, dead, with cheats off.
    level.rules->level.state->clients.records[slot].health = (data[0] & 4) != 0 ? 0 : 100;
    std::vector<std::string> words;
    std::size_t at = 1;
    while (at < size && words.size() < 16) {
        const std::size_t length = data[at++];
        // A length past the end is cut to the bytes left: 200 with 3 remaining gives a 3-byte
        // word. A length of 0, or a length byte at the very end, gives an empty word.
        const std::size_t take = length < size - at ? length : size - at;
        words.emplace_back(reinterpret_cast<const char*>(data + at), take);
        at += take;
    }
    // With no words this is empty and matches no name, so the game command below gets an empty
    // list.
    const std::string_view first = words.empty() ? std::string_view() : std::string_view(words[0]);
    if (first == "say" || first == "say_team") {
        std::string message;
        // The words after the command are joined by single spaces: "say", "a", "b" becomes "a b".
        for (std::size_t i = 1; i < words.size(); ++i) message += (i > 1 ? " " : "") + words[i];
        if (!message.empty()) (void)level.rules->say(slot, first == "say_team", message);
    } else if (first == "score") {
        (void)level.rules->scoreboard(slot);
    } else if (first == "callvote" || first == "vote") {
        (void)level.rules->callvote(slot, words, level.host.server_time);
    } else {
        (void)level.rules->cod2_client_game_command(slot, words);
    }
    // Runs the level on after the command, so that whatever it left for the next frame is
    // exercised within the same input.
    level.frame();
    return 0;
}

}  // namespace brov_fuzz_client_commands_cod2
