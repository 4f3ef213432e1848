// A CoD1 door opens for a player who walks into its trigger: a real
// brov-server on a generated install whose map is the room with a door (a
// "func_door" that spawns its own trigger) and the protocol test client
// spawned out of the trigger's reach, walking towards it once the level's
// quiet start is over. Its snapshots show the door sliding open with its
// opening sound, resting open and sliding shut again after its wait.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/configstrings.h"
#include "net/cod1_netfields.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The door's x while it is closed: its brush stands where the map put it,
// so the entity sits at the origin.
constexpr float DOOR_CLOSED_X = 0.0f;

struct DoorView {
    std::uint32_t tr_type = 0;
    float x = 0.0f;
    // The sound parameters of the events 172 in the door's event ring.
    std::vector<std::uint32_t> sounds;
};

// The event that plays a sound alias on an entity, with the alias's place
// in the sound range (from 1) as its parameter.
constexpr std::uint32_t EVENT_SOUND = 172;

// The door's trajectory in the snapshot: the entity whose base lies on the
// door's line (y 0, x near the closed or open spot).
std::optional<DoorView> door_in(const tools::Cod1Snapshot& snap) {
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(1);
    const std::optional<std::size_t> type = net::find_row(set.entity, "pos.trType");
    const std::optional<std::size_t> rx = net::find_row(set.entity, "pos.trBase[0]");
    const std::optional<std::size_t> ry = net::find_row(set.entity, "pos.trBase[1]");
    if (!type || !rx || !ry) return std::nullopt;
    for (const auto& [number, words] : snap.frame.entities) {
        if (*type >= words.size() || *rx >= words.size() || *ry >= words.size()) continue;
        const float x = std::bit_cast<float>(words[*rx]);
        if (std::fabs(std::bit_cast<float>(words[*ry])) < 0.5f && x > DOOR_CLOSED_X - 1.0f && x < DOOR_CLOSED_X + 20.0f) {
            DoorView view{words[*type], x, {}};
            for (int i = 0; i < 4; ++i) {
                const std::optional<std::size_t> ev = net::find_row(set.entity, "events[" + std::to_string(i) + "]");
                const std::optional<std::size_t> parm = net::find_row(set.entity, "eventParms[" + std::to_string(i) + "]");
                if (!ev || !parm || *ev >= words.size() || *parm >= words.size()) continue;
                if (words[*ev] == EVENT_SOUND) view.sounds.push_back(words[*parm]);
            }
            return view;
        }
    }
    return std::nullopt;
}

// The demo callbacks, but a client that entered the world is spawned as a
// playing player at the room's far end facing +x, out of the door trigger's
// reach (it grows the door 120 units each way on x, to x -20), and is told
// to walk once the level time is past the 4000 ms in which doors are silent.
constexpr std::string_view DOOR_CALLBACKS = R"(// brov door test: the callbacks the game calls
CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	self.sessionstate = "playing";
	self spawn((-200, 0, 8), (0, 0, 0));
	while(gettime() <= 4000)
		wait 0.05;
	println("door test walk");
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc)
{
}

SetupCallbacks()
{
}
)";

tools::Bsp59Map door_map() {
    tools::Bsp59Map map = tools::scene_room_with_door_and_trigger();
    std::string& text = map.record.entity_string;
    const std::string door = "\"classname\" \"func_door\"\n";
    const std::size_t at = text.find(door);
    if (at != std::string::npos) text.insert(at + door.size(), "\"spawnflags\" \"8\"\n\"wait\" \"1\"\n");
    const std::string origin = "\"origin\" \"110 0 64\"";
    if (const std::size_t o = text.find(origin, at); o != std::string::npos) text.replace(o, origin.size(), "\"origin\" \"0 0 0\"");
    return map;
}

TEST(Cod1DoorProcess, ADoorOpensForAPlayerAndClosesAfterItsWait) {
    TempDir dir;
    tools::Cod1InstallOptions install;
    install.maps = {"mp_door"};
    install.map_file = tools::write_bsp59(door_map());
    install.content.callback_setup = std::string(DOOR_CALLBACKS);
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), install));

    const std::uint16_t port = free_udp_port();
    ProcessOptions o;
    o.args = {"mp_door", "--game-dir", dir.path().string(), "--port", std::to_string(port), "--set",
              "net_ip=127.0.0.1", "--set", "sv_pure=0"};
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    ServerProcess server(o);
    ASSERT_TRUE(server.wait_for("script: demo map mp_door", 20s)) << server.err();

    std::optional<tools::Cod1TestClient> made = client_for(port, 1, "opener");
    ASSERT_TRUE(made);
    tools::Cod1TestClient& client = *made;
    ASSERT_TRUE(client.connect()) << server.err();
    ASSERT_TRUE(client.wait_for_gamestate()) << server.err();
    (void)enter_world(client);

    // The places of the door's sounds in the sound range of the gamestate.
    const engine::ConfigStringLayout& layout = engine::cs_layout_for_cod1_protocol(1);
    const auto sound_place = [&](std::string_view alias) -> std::optional<std::uint32_t> {
        const auto& range = layout.range(engine::ConfigStringKind::SoundAlias);
        for (const auto& [index, text] : client.gamestate()->configstrings) {
            if (text == alias && index >= range.first && index <= range.last) {
                return static_cast<std::uint32_t>(index - range.first + 1);
            }
        }
        return std::nullopt;
    };
    const std::optional<std::uint32_t> opening_sound = sound_place("door_opening");
    const std::optional<std::uint32_t> open_end_sound = sound_place("door_open_end");
    ASSERT_TRUE(opening_sound);
    ASSERT_TRUE(open_end_sound);
    bool walk = false;
    bool opening = false;
    bool heard_opening = false;
    bool heard_open_end = false;
    bool open = false;
    bool closing = false;
    float open_x = 0.0f;
    for (int k = 0; k < 600 && !closing; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) break;
        const auto since =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - snap->received_at);
        brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
        cmd.server_time = snap->frame.server_time + static_cast<std::int32_t>(since.count());
        // Walk in after the level's quiet start, then stand.
        walk = walk || server.wait_for("script: door test walk", 1ms);
        cmd.forward_move = walk && !opening ? 127 : 0;
        cmd.right_move = 0;
        cmd.angles = {0, 0, 0};
        client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
        const std::optional<DoorView> door = door_in(*snap);
        if (!door) continue;
        // A door that moves before the walk opened for nobody.
        EXPECT_TRUE(walk || door->tr_type == 0) << k;
        if (!opening && door->tr_type == 3) opening = true;
        for (const std::uint32_t sound : door->sounds) {
            heard_opening = heard_opening || (opening && sound == *opening_sound);
            heard_open_end = heard_open_end || (open && sound == *open_end_sound);
        }
        if (opening && !open && door->tr_type == 0 && door->x > DOOR_CLOSED_X + 1.0f) {
            open = true;
            open_x = door->x;
        }
        if (open && door->tr_type == 3) closing = true;
    }
    EXPECT_TRUE(walk) << server.out() << server.err();
    EXPECT_TRUE(opening) << server.err();
    // The sound events carry the sound's place, not its slot.
    EXPECT_TRUE(heard_opening);
    EXPECT_TRUE(heard_open_end);
    EXPECT_TRUE(open);
    // 20 units wide, 8 left showing.
    EXPECT_EQ(open_x, DOOR_CLOSED_X + 12.0f);
    EXPECT_TRUE(closing);
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test
