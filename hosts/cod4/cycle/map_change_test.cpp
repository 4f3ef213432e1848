/*
 * Runs map changes on a demo host and checks what clients, console and host state see of them. The
 * host records its pauses instead of sleeping, together with the length of the send queue at that
 * moment, which shows whether the notice went out before the load. Some tests enter through the
 * console command, with its name check and cheats setting, and others call the load directly to
 * reach its errors and its handling of slots. Loopback sockets stand in for clients where the sent
 * bytes matter.
 */
#include "hosts/cod4/cycle/map_change.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/cvars.h"
#include "engine/front_door_testing.h"
#include "hosts/cod4/clients.h"
#include "hosts/cod4/console_testing.h"
#include "hosts/cod4/cycle/level_load_testing.h"
#include "platform/loopback_testing.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::hosts::cod4 {
namespace {

using engine::testing::oob_text;
using platform::testing::address_of;
using platform::testing::datagram_on;
using platform::testing::loopback_socket;
using testing::DemoHostCod4;

// A demo host with its level up and the pause recorded instead of slept.
struct ChangeHostCod4 : DemoHostCod4 {
    // The first load runs before the hook is installed, so the records start empty for the test.
    // The hook keeps a pointer to this object, which therefore must stay where it was built.
    ChangeHostCod4() {
        expect_load();
        host->pause = [this](std::chrono::nanoseconds wait) {
            pauses.push_back(wait);
            // A length of 0 here means that the queue was already sent when the wait began.
            queued_at_pause.push_back(host->outgoing.size());
        };
    }
    std::vector<std::chrono::nanoseconds> pauses;
    std::vector<std::size_t> queued_at_pause;
};

// Runs the command and returns what it printed. A refused name also has to give a success status,
// since the refusal is found in the text.
std::string captured_map_command(Cod4Host& host, std::string_view name, bool devmap) {
    engine::ConsoleCapture capture;
    const Status changed = change_map_cod4(host, name, devmap, capture);
    EXPECT_TRUE(changed) << (changed ? "" : changed.error().joined());
    return testing::captured_cod4(capture);
}

// A script's `map` and a passed vote queue their line on the level; the
// flush of the level's queues hands it to the server, which runs it with its
// own console lines.
TEST(Cod4ChangeMap, ALineTheLevelQueuedRunsAtTheNextCommandStep) {
    ChangeHostCod4 demo;
    // The host has already loaded its first map, so loads are counted from this value and not from
    // zero.
    const int loads = demo.map_loads;
    ASSERT_TRUE(demo.host->running_level);
    demo.host->running_level->state->console_commands().push_back("map mp_demo2");
    // Two steps are needed: the flush moves the line from the level to the server, and the command
    // step runs it. The level that queued the line is replaced on the way, so the queue checked at
    // the end belongs to the new one.
    demo.host->flush_game_commands_cod4();
    demo.host->command_step();
    EXPECT_EQ(demo.map_loads, loads + 1);
    EXPECT_EQ(demo.host->map_name, "mp_demo2");
    ASSERT_TRUE(demo.host->running_level);
    EXPECT_TRUE(demo.host->running_level->state->console_commands().empty());
}

TEST(Cod4ChangeMap, MapAndDevmapLoadTheLowerCasedNameAndSetCheats) {
    struct Case {
        bool devmap;
        const char* cheats;
    };
    for (const Case c : {Case{false, "0"}, Case{true, "1"}}) {
        SCOPED_TRACE(c.devmap);
        // A new host for each case, so the cheats value of the first run cannot carry over into
        // the second.
        ChangeHostCod4 demo;
        const int loads = demo.map_loads;
        // The mixed-case name must load as "mp_demo2", and a successful change prints nothing.
        EXPECT_EQ(captured_map_command(*demo.host, "MP_Demo2", c.devmap), "");
        EXPECT_EQ(demo.map_loads, loads + 1);
        EXPECT_EQ(demo.host->map_name, "mp_demo2");
        EXPECT_TRUE(demo.host->level_running());
        EXPECT_EQ(demo.cvar("mapname"), "mp_demo2");
        EXPECT_EQ(demo.cvar("sv_cheats"), c.cheats);
        EXPECT_NE(demo.host->configstrings.table[1].find("\\sv_cheats\\"), std::string::npos)
            << "the systeminfo is written again";
    }
}

TEST(Cod4ChangeMap, AMissingOrRefusedMapRepliesAndChangesNothing) {
    ChangeHostCod4 demo;
    // A map only in the user-map folder is not taken by this command.
    const std::filesystem::path user = demo.dir.path() / "usermaps" / "mp_user";
    std::filesystem::create_directories(user);
    std::ofstream(user / "mp_user.ff") << "x";
    const int loads = demo.map_loads;
    const std::uint32_t id = demo.host->engine.server_id;
    struct Case {
        const char* name;
        const char* reply;
    };
    // The reply shows the lower-cased name, so "MP_None" comes back as "mp_none". A name with a
    // path in it is refused like an unknown one, even though it ends in the name of a real map.
    // The empty name returns before the lookup and gets no reply at all.
    for (const Case c : {Case{"MP_None", "Can't find map \"mp_none\".\n"},
                         Case{"mp_user", "Can't find map \"mp_user\".\n"},
                         Case{"../english/mp_demo", "Can't find map \"../english/mp_demo\".\n"},
                         Case{"", ""}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(captured_map_command(*demo.host, c.name, false), c.reply);
        EXPECT_EQ(demo.map_loads, loads);
        EXPECT_EQ(demo.host->map_name, "mp_demo");
        // An unchanged server id, next to the load count and the map name, shows that no new level
        // was started.
        EXPECT_EQ(demo.host->engine.server_id, id);
        EXPECT_TRUE(demo.pauses.empty());
    }
}

TEST(Cod4LoadNewMap, TheNoticeGoesToPlayingSlotsBeforeThePauseAndEveryLiveSlotIsAskedForStats) {
    ChangeHostCod4 demo;
    Cod4Host& host = *demo.host;
    platform::UdpSocket active = loopback_socket();
    platform::UdpSocket primed = loopback_socket();
    platform::UdpSocket bot = loopback_socket();
    platform::UdpSocket connected = loopback_socket();
    platform::UdpSocket zombie = loopback_socket();
    // The position in this list is the slot number: active 0, connecting 1, primed 2, zombie 3,
    // bot 4. The expected lists further down follow the same order.
    const std::vector<std::pair<const platform::UdpSocket*, engine::ConnState>> clients = {
        {&active, engine::ConnState::Active},   {&connected, engine::ConnState::Connecting},
        {&primed, engine::ConnState::Primed},   {&zombie, engine::ConnState::Dropped},
        {&bot, engine::ConnState::Active},
    };
    for (std::size_t slot = 0; slot < clients.size(); ++slot) {
        new_connection_record_cod4(host, slot, address_of(*clients[slot].first), static_cast<std::uint16_t>(slot),
                                   5, "\\name\\P", "bytes");
        // The state is set after the record is made, and stats and pure state start out as
        // finished, so that a reset by the change can be seen.
        host.engine.clients[slot].state = clients[slot].second;
        host.slots[slot].stats_flags = STATS_COMPLETE_COD4;
        host.table.slots[slot].pure_state = engine::PureState::Passed;
    }
    // The bot is an active slot like any other here: it is sent the notice and is asked for its
    // stats.
    host.engine.clients[4].bot = true;
    // An empty gametype keeps the one the level runs.
    engine::set_cvar(host.cvars_in_use(), "g_gametype", "");
    // Without a sender the load neither sends the notices nor pauses, and the hook below would not
    // run.
    install_sender_cod4(host, platform::SendDatagramFn(loopback_socket()));

    std::vector<std::optional<std::string>> at_pause;
    // Replaces the recording hook with one that also reads the sockets. Reading inside the pause
    // proves that the notice arrived before the load, not merely at some point during the change.
    host.pause = [&](std::chrono::nanoseconds wait) {
        demo.pauses.push_back(wait);
        demo.queued_at_pause.push_back(host.outgoing.size());
        for (const auto& client : clients) {
            const bool playing = client.second == engine::ConnState::Active || client.second == engine::ConnState::Primed;
            // A playing client is given time for its datagram to arrive. The others are expected
            // to have none, so they are read without waiting.
            at_pause.push_back(datagram_on(*client.first, playing ? 5000 : 0));
        }
    };
    const Status loaded = load_new_map_cod4(host, "mp_demo2");
    ASSERT_TRUE(loaded) << (loaded ? "" : loaded.error().joined());

    ASSERT_EQ(demo.pauses.size(), 1u);
    EXPECT_EQ(demo.pauses[0], std::chrono::milliseconds(250));
    EXPECT_EQ(demo.queued_at_pause[0], 0u) << "the queue is sent, not left for the main loop";
    const std::optional<std::string> notice = oob_text("loadingnewmap\nmp_demo2\ndm");
    EXPECT_EQ(at_pause, (std::vector<std::optional<std::string>>{notice, std::nullopt, notice, std::nullopt, notice}));

    EXPECT_EQ(host.gametype, "dm");
    std::vector<platform::SocketAddress> asked;
    // The stats requests are still in the queue, as the load sends at once just what was queued
    // before its pause. They stand in slot order, with the zombie left out.
    for (const engine::OutgoingPacket& packet : host.outgoing) {
        EXPECT_EQ(std::string(packet.bytes.begin(), packet.bytes.end()), oob_text("requeststats\n"));
        asked.push_back(packet.to);
    }
    EXPECT_EQ(asked, (std::vector<platform::SocketAddress>{address_of(active), address_of(connected),
                                                             address_of(primed), address_of(bot)}));
    for (std::size_t slot : {0u, 1u, 2u, 4u}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(host.engine.clients[slot].state, engine::ConnState::Connecting);
        EXPECT_EQ(host.slots[slot].stats_flags, 0);
        EXPECT_EQ(host.table.slots[slot].pure_state, engine::PureState::Pending);
    }
    // The dropped slot is passed over completely, so it keeps its state and its old stats flags.
    EXPECT_EQ(host.engine.clients[3].state, engine::ConnState::Dropped);
    EXPECT_EQ(host.slots[3].stats_flags, STATS_COMPLETE_COD4);
}

TEST(Cod4LoadNewMap, WithoutClientsNothingIsQueuedButThePauseHappens) {
    ChangeHostCod4 demo;
    install_sender_cod4(*demo.host, platform::SendDatagramFn(loopback_socket()));
    ASSERT_TRUE(load_new_map_cod4(*demo.host, "mp_demo"));
    // One pause with nothing queued: the wait depends on the sender being there, not on any client
    // having been told.
    EXPECT_EQ(demo.queued_at_pause, std::vector<std::size_t>{0});
    EXPECT_TRUE(demo.host->outgoing.empty());
}

TEST(Cod4LoadNewMap, AFailingLoadReturnsItsErrorAndLeavesTheClients) {
    ChangeHostCod4 demo;
    Cod4Host& host = *demo.host;
    testing::connect_client_cod4(host, 0, engine::ConnState::Active);
    host.slots[0].stats_flags = STATS_COMPLETE_COD4;
    // Called directly, the load has no check for a stock zone in front of it, so the unknown map
    // becomes an error that names it instead of a console reply.
    const Status loaded = load_new_map_cod4(host, "mp_none");
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().joined().find("mp_none"), std::string::npos) << loaded.error().joined();
    EXPECT_EQ(host.engine.clients[0].state, engine::ConnState::Active);
    EXPECT_EQ(host.slots[0].stats_flags, STATS_COMPLETE_COD4);
}

// The new map's zone is read while the old level runs: one that does not
// read leaves that level, its map and its clients as they were, and nobody
// is told of a change; one that reads is read once for the whole change.
TEST(Cod4LoadNewMap, AZoneThatDoesNotReadLeavesTheLevelRunningAndTellsNobody) {
    ChangeHostCod4 demo;
    Cod4Host& host = *demo.host;
    testing::connect_client_cod4(host, 0, engine::ConnState::Active);
    // Drops whatever connecting the client may have queued, so that the check for an empty queue
    // speaks for the change alone.
    host.outgoing.clear();
    const game::script::Level* running = host.running_level.get();
    ASSERT_NE(running, nullptr);
    auto good = demo.side->load.load_map;
    // This loader fails in place of the real one, which is kept above for the second half of the
    // test.
    demo.side->load.load_map = [](const brov::cod4::Cod4Install&, std::string_view,
                                  std::string_view) -> Result<brov::cod4::LoadedMapZone> {
        return make_error("zone truncated at inflated offset 0x827");
    };
    const Status refused = load_new_map_cod4(host, "mp_demo2");
    ASSERT_FALSE(refused);
    // The loader's own message is kept, with the map's name put in front of it.
    EXPECT_EQ(refused.error().joined(), "loading mp_demo2: zone truncated at inflated offset 0x827");
    // The same pointer means that the old level was never taken down, not that it was loaded
    // again.
    EXPECT_EQ(host.running_level.get(), running);
    EXPECT_TRUE(host.level_running());
    EXPECT_EQ(host.map_name, "mp_demo");
    EXPECT_EQ(host.engine.clients[0].state, engine::ConnState::Active);
    EXPECT_TRUE(demo.pauses.empty());
    EXPECT_TRUE(host.outgoing.empty());

    demo.side->load.load_map = good;
    const int loads = demo.map_loads;
    const Status loaded = load_new_map_cod4(host, "mp_demo2");
    ASSERT_TRUE(loaded) << loaded.error().joined();
    // The zone is read ahead and then needed by the level load. A count of one shows that the load
    // uses the zone already read.
    EXPECT_EQ(demo.map_loads, loads + 1);
    EXPECT_EQ(host.map_name, "mp_demo2");
    EXPECT_EQ(host.engine.clients[0].state, engine::ConnState::Connecting);
}

}  // namespace
}  // namespace brov::hosts::cod4
