/*
 * Runs client drops against a small in-memory server and checks what each leaves behind: the
 * client's state, the calls into the game, and the messages queued for the dropped client and the
 * others. A test builds a DropWorld, drops a client directly, by its datagram or through the hook
 * that a full command ring fires, then reads the rings and the host's outgoing datagrams. No frame
 * runs in between, so queued commands still lie between last_sent and sequence.
 */
#include "hosts/cod4/drop.h"

#include <gtest/gtest.h>

#include "engine/clients_testing.h"

namespace brov::hosts::cod4 {
namespace {

using engine::ConnState;
using engine::testing::client_world;
using engine::testing::ip4;

// Lists the commands after last_sent up to and including sequence, oldest first. Equal counters
// give an empty list.
std::vector<std::string> unsent(const engine::ClientNet& net) {
    std::vector<std::string> out;
    for (std::int32_t k = net.ring.last_sent + 1; k <= net.ring.sequence; ++k) out.push_back(net.ring.text(k));
    return out;
}

// The lambdas below capture `this`, so a DropWorld must stay where it was built; a copy or move
// would leave them pointing at the old object.
struct DropWorld {
    engine::testing::ClientWorld w = engine::testing::client_world<GameKind::Cod4>(5, ConnState::Active);
    DropHostCod4 game;
    std::vector<std::string> calls;
    DropWorld() {
        w.host.engine.clients[3].userinfo = "\\name\\Bob\\rate\\25000";
        w.host.engine.clients[1].state = ConnState::Connecting;
        w.host.engine.clients[4].in_use = false;
        game.game_loaded = true;
        game.free_client_slot = [this](std::size_t slot) { calls.push_back(fmt::format("free {}", slot)); };
        game.flush_game_commands = [this] { calls.push_back("flush"); };
        game.localized_names = [] { return std::optional<std::vector<std::string>>({"EXE_LEFTGAME", "EXE_OTHER"}); };
        // Drops raised inside the engine take the same path as the direct calls, with this world's
        // game callbacks.
        w.table.hooks.drop = [this](std::size_t slot, std::string_view reason) {
            drop_client_cod4(w.host, w.table, game, slot, reason);
        };
        // Entry 7 is tied to client 3 by address alone, as its index differs from the slot.
        w.host.engine.challenges.entries[7].address = w.host.engine.clients[3].remote;
        w.host.engine.challenges.entries[7].connected = true;
    }
};

TEST(DropCod4, ActiveClientLeaving) {
    DropWorld d;
    drop_client_cod4(d.w.host, d.w.table, d.game, 3, "EXE_DISCONNECTED");
    EXPECT_EQ(d.w.host.engine.clients[3].state, ConnState::Dropped);
    EXPECT_EQ(d.calls, (std::vector<std::string>{"free 3", "flush"}));
    EXPECT_FALSE(d.w.host.engine.challenges.entries[7].connected);
    // The literals are split because a hex escape swallows every hex digit after it: "\x15Bob"
    // would read as the escape \x15B followed by "ob".
    const std::vector<std::string> others = {"e \"\x15" "Bob^7 \x14" "EXE_LEFTGAME\"", "K 3"};
    EXPECT_EQ(unsent(d.w.table.slots[0]), others);
    EXPECT_EQ(unsent(d.w.table.slots[2]), others);
    EXPECT_TRUE(unsent(d.w.table.slots[1]).empty());
    // The leaving client gets the reason as it was passed in, while the others get EXE_LEFTGAME,
    // marked with \x14 because localized_names lists it.
    EXPECT_EQ(unsent(d.w.table.slots[3]), std::vector<std::string>{"w \"EXE_DISCONNECTED\""});
    EXPECT_TRUE(d.w.host.outgoing.empty());
    // A second drop does nothing.
    drop_client_cod4(d.w.host, d.w.table, d.game, 3, "EXE_DISCONNECTED");
    EXPECT_EQ(unsent(d.w.table.slots[0]).size(), 2u);
    EXPECT_EQ(d.calls.size(), 2u);
}

// A client silent for a while before its kick still stays a zombie for the
// zombie time from the drop.
TEST(DropCod4, TheZombieTimeCountsFromTheDrop) {
    DropWorld d;
    // The client has been silent for 49000 ms, so without a fresh stamp its zombie time would
    // already be over.
    d.w.host.server_time = 50000;
    d.w.host.engine.clients[3].last_packet_time = 1000;
    drop_client_cod4(d.w.host, d.w.table, d.game, 3, "EXE_PLAYERKICKED");
    EXPECT_EQ(d.w.host.engine.clients[3].state, ConnState::Dropped);
    EXPECT_EQ(d.w.host.engine.clients[3].last_packet_time, 50000);
}

TEST(DropCod4, ConnectingClientGetsTheOutOfBandDisconnect) {
    DropWorld d;
    drop_client_cod4(d.w.host, d.w.table, d.game, 1, "EXE_DISCONNECTED");
    EXPECT_TRUE(unsent(d.w.table.slots[1]).empty());
    ASSERT_EQ(d.w.host.outgoing.size(), 1u);
    EXPECT_EQ(d.w.host.outgoing[0].to, d.w.host.engine.clients[1].remote);
    EXPECT_EQ(engine::testing::text_of(d.w.host.outgoing[0].bytes), "\xFF\xFF\xFF\xFF" "disconnect EXE_DISCONNECTED");
}

TEST(DropCod4, NoPrefixWithoutTheLocalizedStrings) {
    DropWorld d;
    d.game.localized_names = [] { return std::optional<std::vector<std::string>>(); };
    // The name has 19 letters and the message below keeps the first 15, up to O.
    d.w.host.engine.clients[3].userinfo = "\\name\\ABCDEFGHIJKLMNOPQRS";
    drop_client_cod4(d.w.host, d.w.table, d.game, 3, "kicked");
    EXPECT_EQ(unsent(d.w.table.slots[0]).at(0), "e \"\x15" "ABCDEFGHIJKLMNO^7 kicked\"");
    EXPECT_EQ(unsent(d.w.table.slots[3]), std::vector<std::string>{"w \"kicked\""});
}

TEST(DropCod4, OverflowDropsThroughTheHook) {
    DropWorld d;
    // All 128 places of the ring count as used, so one more command drops the client instead of
    // overwriting an old one.
    d.w.table.slots[2].ring.sequence = 128;
    d.w.table.slots[2].ring.last_sent = 128;
    engine::add_server_command_cod4(d.w.host, d.w.table, 2, "x more");
    EXPECT_EQ(d.w.host.engine.clients[2].state, ConnState::Dropped);
    EXPECT_EQ(unsent(d.w.table.slots[0]).at(1), "K 2");
}

TEST(DropCod4, DatagramThatRaisedAnErrorDropsItsSender) {
    DropWorld d;
    auto bytes = engine::testing::client_datagram(1, 103, 0, 0);
    drop_client_by_packet_cod4(d.w.host, d.w.table, d.game, engine::testing::ip4(10, 0, 0, 4, 1), bytes, "server error");
    EXPECT_EQ(d.w.host.engine.clients[3].state, ConnState::Dropped);
    EXPECT_EQ(unsent(d.w.table.slots[3]), std::vector<std::string>{"w \"server error\""});
    // The sender's address is not enough to pick a client: these five bytes come from client 0's
    // address and leave it active.
    drop_client_by_packet_cod4(d.w.host, d.w.table, d.game, engine::testing::ip4(10, 0, 0, 1, 1), std::vector<std::uint8_t>(5, 0),
                               "server error");
    EXPECT_EQ(d.w.host.engine.clients[0].state, ConnState::Active);
}

}  // namespace
}  // namespace brov::hosts::cod4
