// The use key on the demo room's doors, end to end on a real brov-server
// started on the install `make run` writes: two protocol test clients stand
// each facing one of the room's two doors, and once the level's quiet start
// is over each presses use. Each sees the cursor hint of its door (a door,
// a locked door). The usable door slides open with its opening sound; the
// keyed one does not move and answers with its locked sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/configstrings.h"
#include "net/cod1_netfields.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t USE_DOOR_BUTTON = 0x40;
// The event that plays a sound alias on an entity, with the alias's place
// in the sound range (from 1) as its parameter.
constexpr std::uint32_t USE_DOOR_EVENT_SOUND = 172;
// The cursor hints of a door and of a locked door.
constexpr std::uint32_t USE_DOOR_HINT = 4;
constexpr std::uint32_t USE_DOOR_HINT_LOCKED = 5;
// How far a demo door rises: its height less its lip.
constexpr float USE_DOOR_RISE = 96.0f - 8.0f;

// The first client to enter stands 88 units in front of the usable door,
// the second as far in front of the locked one, both facing the doors
// (+y). Once the level time is past the 4000 ms in which doors are silent
// the gametype says so for each.
constexpr std::string_view USE_DOOR_CALLBACKS = R"(// brov use door test: the callbacks the game calls
CodeCallback_StartGameType()
{
	level.brov_spawned = 0;
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = self.maxhealth;
	me = level.brov_spawned;
	level.brov_spawned++;
	if(me == 0)
		self spawn((-200, 120, 0), (0, 90, 0));
	else
		self spawn((-104, 120, 0), (0, 90, 0));
	println("spawned " + me);
	while(gettime() <= 4000)
		wait 0.05;
	println("use door test go " + me);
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

struct UseDoorView {
    std::uint32_t tr_type = 0;
    float z = 0.0f;
    // The sound parameters of the events 172 in the door's event ring.
    std::vector<std::uint32_t> sounds;
};

// The door whose base stands at `origin` (x and y), if the snapshot holds it.
std::optional<UseDoorView> use_door_at(const tools::Cod1Snapshot& snap, const math::Vec3& origin) {
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(1);
    const auto row = [&](std::string_view name) { return net::find_row(set.entity, name); };
    const std::optional<std::size_t> type = row("pos.trType");
    const std::optional<std::size_t> rx = row("pos.trBase[0]");
    const std::optional<std::size_t> ry = row("pos.trBase[1]");
    const std::optional<std::size_t> rz = row("pos.trBase[2]");
    if (!type || !rx || !ry || !rz) return std::nullopt;
    for (const auto& [number, words] : snap.frame.entities) {
        if (std::max({*type, *rx, *ry, *rz}) >= words.size()) continue;
        if (std::fabs(std::bit_cast<float>(words[*rx]) - origin[0]) > 0.5f ||
            std::fabs(std::bit_cast<float>(words[*ry]) - origin[1]) > 0.5f) {
            continue;
        }
        UseDoorView view{words[*type], std::bit_cast<float>(words[*rz]), {}};
        for (int i = 0; i < 4; ++i) {
            const std::optional<std::size_t> ev = row("events[" + std::to_string(i) + "]");
            const std::optional<std::size_t> parm = row("eventParms[" + std::to_string(i) + "]");
            if (!ev || !parm || *ev >= words.size() || *parm >= words.size()) continue;
            if (words[*ev] == USE_DOOR_EVENT_SOUND) view.sounds.push_back(words[*parm]);
        }
        return view;
    }
    return std::nullopt;
}

// The place of a sound alias in the gamestate's sound range.
std::optional<std::uint32_t> use_door_sound_place(const tools::Cod1TestClient& client, std::string_view alias) {
    const engine::ConfigStringLayout& layout = engine::cs_layout_for_cod1_protocol(1);
    const auto& range = layout.range(engine::ConfigStringKind::SoundAlias);
    for (const auto& [index, text] : client.gamestate()->configstrings) {
        if (text == alias && index >= range.first && index <= range.last) {
            return static_cast<std::uint32_t>(index - range.first + 1);
        }
    }
    return std::nullopt;
}

// What one client saw of the door it faces.
struct UseDoorWatch {
    math::Vec3 door{};
    // The round in which the gametype let it go.
    std::optional<int> go;
    std::optional<std::uint32_t> hint_before_use;
    bool moved = false;
    float highest = 0.0f;
    std::vector<std::uint32_t> sounds;
};

TEST(Cod1UseDoorProcess, TheUseKeyOpensTheUsableDoorAndTheKeyedDoorStaysLocked) {
    TempDir dir;
    tools::Cod1ContentOptions content;
    content.callback_setup = std::string(USE_DOOR_CALLBACKS);
    ASSERT_TRUE(tools::make_demo_install(dir.path(), content));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_options(dir, port));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    std::vector<tools::Cod1TestClient> clients;
    for (const auto& [name, qport] : {std::pair{"opener", std::uint16_t{4321}}, std::pair{"knocker", std::uint16_t{4322}}}) {
        std::optional<tools::Cod1TestClient> made = client_for(port, 1, name, qport);
        ASSERT_TRUE(made);
        ASSERT_TRUE(made->connect()) << server.err();
        ASSERT_TRUE(made->wait_for_gamestate()) << server.err();
        ASSERT_TRUE(enter_world(*made)) << server.err();
        ASSERT_TRUE(server.wait_for("script: spawned " + std::to_string(clients.size()), 5s)) << server.err();
        clients.push_back(std::move(*made));
    }
    const std::optional<std::uint32_t> opening = use_door_sound_place(clients[0], "door_opening");
    const std::optional<std::uint32_t> locked = use_door_sound_place(clients[0], "door_locked");
    ASSERT_TRUE(opening);
    ASSERT_TRUE(locked);

    std::vector<UseDoorWatch> watches(2);
    watches[0].door = tools::DEMO_USABLE_DOOR_ORIGIN;
    watches[1].door = tools::DEMO_LOCKED_DOOR_ORIGIN;
    for (int k = 0; k < 400; ++k) {
        for (std::size_t c = 0; c < clients.size(); ++c) {
            UseDoorWatch& w = watches[c];
            if (!w.go && server.wait_for("script: use door test go " + std::to_string(c), 1ms)) w.go = k;
            const std::optional<tools::Cod1Snapshot> snap = clients[c].wait_for_snapshot(2s);
            if (!snap) continue;
            // Standing a few rounds once let go, then pressing and
            // releasing, over and over.
            const bool pressing = w.go && k > *w.go + 4;
            if (w.go && !pressing) w.hint_before_use = ps_word(*snap, "serverCursorHint");
            answer_snapshot(clients[c], *snap, 0, 0, pressing && k % 4 == 0 ? USE_DOOR_BUTTON : 0);
            const std::optional<UseDoorView> door = use_door_at(*snap, w.door);
            if (!door) continue;
            w.moved = w.moved || door->tr_type != 0 || door->z != w.door[2];
            w.highest = std::max(w.highest, door->z);
            w.sounds.insert(w.sounds.end(), door->sounds.begin(), door->sounds.end());
        }
        const bool opened = watches[0].highest == tools::DEMO_USABLE_DOOR_ORIGIN[2] + USE_DOOR_RISE;
        const bool knocked = std::find(watches[1].sounds.begin(), watches[1].sounds.end(), *locked) !=
                             watches[1].sounds.end();
        if (opened && knocked) break;
    }
    EXPECT_TRUE(watches[0].go && watches[1].go) << server.out() << server.err();
    const auto heard = [](const UseDoorWatch& w, std::uint32_t sound) {
        return std::find(w.sounds.begin(), w.sounds.end(), sound) != w.sounds.end();
    };

    EXPECT_EQ(watches[0].hint_before_use, USE_DOOR_HINT);
    EXPECT_TRUE(watches[0].moved) << server.err();
    EXPECT_EQ(watches[0].highest, tools::DEMO_USABLE_DOOR_ORIGIN[2] + USE_DOOR_RISE);
    EXPECT_TRUE(heard(watches[0], *opening));

    EXPECT_EQ(watches[1].hint_before_use, USE_DOOR_HINT_LOCKED);
    EXPECT_FALSE(watches[1].moved);
    EXPECT_TRUE(heard(watches[1], *locked)) << server.err();
    EXPECT_FALSE(heard(watches[1], *opening));

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test
