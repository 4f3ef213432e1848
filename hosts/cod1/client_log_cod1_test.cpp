/*
 * Checks the exact text and grouping of the client log's records through a sink that keeps each
 * write as one string. The fixture installs that sink with a wall time of 7.3, so the expected
 * lines can be spelled out in full. Some tests call the log functions directly; others enter a
 * client or send a snapshot on a small server, to show which clients get a line. The last test
 * uses no fixture, as it needs the log switched off.
 */
#include "hosts/cod1/client_log_cod1.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/host/game_host.h"
#include "hosts/cod1/client.h"
#include "hosts/cod1/client_log_cod1_testing.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots_testing.h"
#include "hosts/cod1/snapshots.h"

namespace brov::hosts::cod1 {
namespace {

// Installs a keeping sink for the test's length.
struct ClientLogLinesTest : ::testing::Test {
    // The installed sink holds a reference to this vector, so the sink must go before the fixture
    // does; `TearDown` sees to that.
    std::vector<std::string> writes;
    void SetUp() override { set_client_log_sink_cod1(std::make_unique<testing::KeptClientLogWrites>(writes, 7.3)); }
    void TearDown() override { set_client_log_sink_cod1(nullptr); }
};

TEST_F(ClientLogLinesTest, AMoveAndItsUsercmdsAreOneWrite) {
    brov::cod1::UserCmdCod1 a;
    a.server_time = 1050;
    a.buttons = 1;
    a.wbuttons = 2;
    a.weapon = 3;
    a.flags = 255;
    a.angles = {-5, 0, 65535};
    a.forward_move = 127;
    a.right_move = -128;
    a.up_move = 0;
    // Copies that differ in time and forward move show that each usercmd prints its own values:
    // `mv` goes from 127 to 0 while the angles stay.
    brov::cod1::UserCmdCod1 b = a;
    b.server_time = 1100;
    b.forward_move = 0;
    brov::cod1::UserCmdCod1 c = b;
    c.server_time = 1150;
    const std::vector<brov::cod1::UserCmdCod1> cmds = {a, b, c};
    client_log_move_cod1(2000, 1, 17, 16, 0, cmds);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0],
              "move w=7.3 svs=2000 slot=1 seq=17 ack=16 delta=0 n=3\n"
              "cmd slot=1 st=1050 b=1 wb=2 w=3 fl=255 a=-5,0,65535 mv=127,-128,0\n"
              "cmd slot=1 st=1100 b=1 wb=2 w=3 fl=255 a=-5,0,65535 mv=0,-128,0\n"
              "cmd slot=1 st=1150 b=1 wb=2 w=3 fl=255 a=-5,0,65535 mv=0,-128,0");
}

TEST_F(ClientLogLinesTest, ARanLineListsTheEventsAndAQuietThinkWritesNone) {
    client_log_ran_line_cod1(0, 900, {});
    EXPECT_TRUE(writes.empty());
    // Only the first number of each event reaches the line, so {12, 0} and {7, 3} give "12,7", in
    // the order they came.
    const std::vector<game::cod1::MoveEvent> events = {{12, 0}, {7, 3}};
    client_log_ran_line_cod1(2, 950, events);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], "ran slot=2 st=950 ev=12,7");
}

TEST_F(ClientLogLinesTest, EnterAndCommandLinesEscapeTheClientsTexts) {
    const platform::SocketAddress from = platform::SocketAddress::v4(0x7F000001u, 28961);
    client_log_enter_cod1(400, 0, 6, from, "a\nb");
    // The text mixes the cases the escape tells apart: a backslash is doubled, the tab becomes
    // \x09 and the byte 0x7F becomes \x7f, while the two bytes of a UTF-8 letter pass unchanged.
    client_log_command_cod1(450, 0, 1, true, "userinfo \\name\\x\ty\x7f\xc3\xa9");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], "enter w=7.3 svs=400 slot=0 proto=6 addr=127.0.0.1:28961 name=a\\nb");
    EXPECT_EQ(writes[1], "ccmd w=7.3 svs=450 slot=0 seq=1 ok=1 text=userinfo \\\\name\\\\x\\x09y\\x7f\xc3\xa9");
}

TEST_F(ClientLogLinesTest, OnlyHumanClientsWriteAnEnterLine) {
    ServerStateCod1 server = testing::server_cod1(2, 1);
    testing::place_client(server, 0, testing::PUBLIC_CLIENT, "human", CS_PRIMED);
    testing::place_client(server, 1, testing::v4(203, 0, 113, 8), "bot", CS_PRIMED);
    server.engine.clients[1].bot = true;
    // The bot goes first, so an empty list proves that it wrote nothing before the human adds the
    // one expected line.
    client_enter_world_cod1(server, 1, std::nullopt);
    EXPECT_TRUE(writes.empty());
    client_enter_world_cod1(server, 0, std::nullopt);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].starts_with("enter w=7.3 ")) << writes[0];
    EXPECT_NE(writes[0].find(" slot=0 proto=1 addr=203.0.113.7:"), std::string::npos) << writes[0];
    EXPECT_TRUE(writes[0].ends_with(" name=human")) << writes[0];
}

TEST_F(ClientLogLinesTest, OnlyHumanClientsWriteASnapLine) {
    ServerStateCod1 server = testing::server_cod1(2, 1);
    server.server_time = 3000;
    ClientSlotCod1& human = testing::place_client(server, 0, testing::PUBLIC_CLIENT, "human");
    human.player = new_player_cod1({0.0f, 0.0f, 0.0f}, 0.0f, {0, 0, 0});
    ClientSlotCod1& bot = testing::place_client(server, 1, testing::v4(203, 0, 113, 8), "bot");
    engine::ClientConn& bot_conn = server.engine.clients[1];
    bot.player = new_player_cod1({0.0f, 0.0f, 0.0f}, 0.0f, {0, 0, 0});
    bot_conn.bot = true;
    const platform::LocalAddresses local{{127, 0, 0, 1}};
    MessagesFrameCod1 frame;
    frame.local = &local;
    // Same order as above: the bot's snapshot must leave the list empty, so the single write that
    // follows can only be the human's.
    SV_SendClientSnapshot_cod1(server, 1, frame);
    EXPECT_TRUE(writes.empty());
    SV_SendClientSnapshot_cod1(server, 0, frame);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].starts_with("snap svs=" + std::to_string(server_time_cod1(server)) + " slot=0 msg="))
        << writes[0];
    EXPECT_NE(writes[0].find(" time=3000 "), std::string::npos) << writes[0];
}

TEST(ClientLogOffTest, NothingIsFormattedWithoutASink) {
    // Stated outright, so the test does not depend on what ran before it in the process.
    set_client_log_sink_cod1(nullptr);
    // The counter runs for the whole process and earlier tests may have raised it, so the test
    // compares it with its own starting value and not with zero.
    const std::uint64_t before = client_log_lines_formatted_cod1();
    const std::vector<brov::cod1::UserCmdCod1> cmds(3);
    const std::vector<game::cod1::MoveEvent> events = {{1, 0}};
    client_log_move_cod1(0, 0, 1, 0, 0, cmds);
    client_log_ran_line_cod1(0, 0, events);
    client_log_command_cod1(0, 0, 1, true, "say hi");
    client_log_line_cod1("snap");
    EXPECT_FALSE(client_log_active_cod1());
    EXPECT_EQ(client_log_lines_formatted_cod1(), before);
}

}  // namespace
}  // namespace brov::hosts::cod1
