/*
 * Pins what a connect writes into a slot, how the userinfo sets rate and voice, what reaches the
 * game side, and how temporary bans age out. A slot's data lives in three arrays under one index:
 * `engine.clients`, `table.slots` and `host.slots`. Tests without a level use a bare console host;
 * those with one call `expect_load` first, because the game's client records are read from the
 * running level.
 */
#include "hosts/cod4/clients.h"

#include <gtest/gtest.h>

#include <string>

#include "game/cod4/host_state.h"
#include "hosts/cod4/console_testing.h"
#include "hosts/cod4/cycle/level_load_testing.h"

namespace brov::hosts::cod4 {
namespace {

using testing::client_address_cod4;
using testing::console_host_cod4;

// Leftovers of the first connection are planted in all three arrays, so a field the second call
// failed to reset would show up below.
TEST(Cod4NewConnection, AReconnectIntoTheSameSlotStartsAfresh) {
    Cod4Host host = console_host_cod4();
    new_connection_record_cod4(host, 2, client_address_cod4(3), 1002, 11, "\\name\\Old", "old");
    host.engine.clients[2].state = engine::ConnState::Active;
    engine::add_server_command_cod4(host, host.table, 2, "h \"x\"");
    host.slots[2].stats[0] = 7;
    host.slots[2].stats_flags = 127;
    host.slots[2].download.name = "maps/mp/x.iwd";
    // Set between the two connects, the clock ties each 5000 expected below to the second call.
    host.server_time = 5000;

    new_connection_record_cod4(host, 2, client_address_cod4(3, 29000), 1003, 12, "\\name\\New", "new");
    const engine::ClientConn& conn = host.engine.clients[2];
    const engine::ClientNet& net = host.table.slots[2];
    EXPECT_TRUE(conn.in_use);
    EXPECT_EQ(conn.state, engine::ConnState::Connecting);
    EXPECT_EQ(conn.remote, client_address_cod4(3, 29000));
    EXPECT_EQ(conn.qport, 1003);
    EXPECT_EQ(conn.challenge, 12);
    EXPECT_EQ(conn.ping, 999);
    EXPECT_EQ(conn.last_packet_time, 5000);
    EXPECT_EQ(conn.last_connect_time, 5000);
    EXPECT_EQ(conn.userinfo, "\\name\\New");
    EXPECT_EQ(net.ring.sequence, 0);
    EXPECT_EQ(net.chan.outgoing_sequence, 1);
    EXPECT_EQ(net.chan.incoming_sequence, 0);
    EXPECT_EQ(net.pure_state, engine::PureState::Pending);
    EXPECT_EQ(net.gamestate_message, -1);
    EXPECT_EQ(net.delta_message, -1);
    // Comparing with a freshly built vector checks the length and that every byte is zero, so the
    // 7 written above must be gone.
    EXPECT_EQ(host.slots[2].stats, std::vector<std::uint8_t>(STATS_BYTES_COD4));
    EXPECT_EQ(host.slots[2].stats_flags, 0);
    EXPECT_TRUE(host.slots[2].download.name.empty());
    EXPECT_EQ(host.slots[2].game_bytes, "new");
    EXPECT_EQ(host.slots[2].last_usercmd_time, 5000);
}

TEST(Cod4NewConnection, RateAndClVoiceDecideWhetherTheClientMayTalk) {
    // A missing or empty rate gives 5000 and 999999 is cut to 90000. Voice needs a `cl_voice`
    // other than 0, so 2 counts as on, and also enough rate: 5000 passes while 4000 does not.
    struct Case {
        const char* userinfo;
        std::int32_t rate;
        bool voice;
    } cases[] = {
        {"\\cl_voice\\1", 5000, true},
        {"\\rate\\\\cl_voice\\1", 5000, true},
        {"\\rate\\4000\\cl_voice\\1", 4000, false},
        {"\\rate\\25000\\cl_voice\\0", 25000, false},
        {"\\rate\\25000\\cl_voice\\2", 25000, true},
        {"\\rate\\999999\\cl_voice\\1", 90000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userinfo);
        Cod4Host host = console_host_cod4();
        // A LAN sender is read as any other.
        new_connection_record_cod4(host, 0, platform::SocketAddress::v4(0x7F000001, 28960), 1, 1, c.userinfo, "");
        EXPECT_EQ(host.table.slots[0].rate, c.rate);
        EXPECT_EQ(host.engine.clients[0].voice.cl_voice, c.voice);
    }
}

TEST(Cod4NewConnection, WithALevelTheGameClientStartsUnderTheCleanedName) {
    testing::DemoHostCod4 demo;
    demo.expect_load();
    Cod4Host& host = *demo.host;
    // The blanks before "Sam" must be gone from the game's record, while the last argument arrives
    // unchanged as the log identity.
    new_connection_record_cod4(host, 1, client_address_cod4(2), 1001, 5, "\\name\\   Sam\\rate\\25000", "bytes");
    game::cod4::HostState& state = game::cod4::cod4_host_state(*host.running_level->state);
    EXPECT_EQ(state.client_records.at(1).name, "Sam");
    EXPECT_EQ(state.client_weapons.at(1).log_identity, "bytes");
}

TEST(Cod4NewConnection, TheGameClientKeepsTheGuidItConnectedWith) {
    testing::DemoHostCod4 demo;
    demo.expect_load();
    Cod4Host& host = *demo.host;
    ASSERT_TRUE(host.game_side);
    const std::string guid = "0123456789abcdef0123456789abcdef";
    // The connection call takes no GUID, so the record is filled by hand and the game side's
    // connect is called directly.
    engine::ClientConn& conn = host.engine.clients.at(1);
    conn.in_use = true;
    conn.remote = client_address_cod4(2);
    conn.qport = 1001;
    conn.challenge = 5;
    conn.userinfo = "\\name\\Sam";
    conn.guid = guid;
    host.game_side->client_connect(host, 1);
    EXPECT_EQ(host.engine.clients.at(1).guid, guid);
    EXPECT_EQ(game::cod4::cod4_host_state(*host.running_level->state).client_records.at(1).guid, guid);
}

TEST(Cod4TempBans, HoldSixteenEntriesOldestLeavingFirst) {
    Cod4Host host = console_host_cod4();
    // Seventeen entries go in, guid0 to guid16, so exactly the first is pushed out.
    for (int i = 0; i < 17; ++i) add_temp_ban_cod4(host, "guid" + std::to_string(i), "key" + std::to_string(i), 0);
    EXPECT_EQ(host.temp_bans.size(), TEMP_BANS_COD4);
    EXPECT_FALSE(cod4_temporarily_banned(host, "guid0"));
    EXPECT_TRUE(cod4_temporarily_banned(host, "guid1"));
    // A ban is found by its second text as well as by its GUID.
    EXPECT_TRUE(cod4_temporarily_banned(host, "key16"));
    EXPECT_FALSE(cod4_temporarily_banned(host, ""));
    // Set after the bans were added, so the duration applies at lookup. Half a second is 500 ms:
    // the ban still holds at 500 and has ended at 501.
    engine::set_cvar(host.cvars, "sv_kickBanTime", "0.5");
    host.server_time = 500;
    EXPECT_TRUE(cod4_temporarily_banned(host, "guid1"));
    host.server_time = 501;
    EXPECT_FALSE(cod4_temporarily_banned(host, "guid1"));
}

}  // namespace
}  // namespace brov::hosts::cod4
