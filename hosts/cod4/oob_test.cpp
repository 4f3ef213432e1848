/*
 * Sends hand-made payloads to handle_oob_cod4 and checks the replies in host.outgoing, the log
 * text and the state of the slots. Two clocks are involved: the arrival time, which OobRig moves
 * forward on each send and which drives request pacing, and host.server_time, which a test sets
 * itself and which decides when bans end. The test that follows stats into the game uses a demo
 * host with a loaded level instead of the rig.
 */
#include "hosts/cod4/oob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine/bans.h"
#include "engine/cvars.h"
#include "game/cod4/host_state.h"
#include "hosts/cod4/console_testing.h"
#include "hosts/cod4/cycle/level_load_testing.h"
#include "testing/log_capture.h"
#include "testing/test_output.h"

namespace brov::hosts::cod4 {
namespace {

using brov::testing::count_of;
using brov::testing::LogCapture;
using testing::client_address_cod4;
using testing::connect_client_cod4;
using testing::console_host_cod4;

// Exactly 32 characters, the length the challenge table keeps, so the stored GUID can be compared
// with the sent one unchanged.
constexpr const char* GUID = "0123456789abcdef0123456789abcdef";

// Sends `payload` at `ms` milliseconds on the monotonic clock and returns
// the replies to `from`, their marker removed.
struct OobRig {
    Cod4Host host = console_host_cod4();
    std::int64_t ms = 1000;

    // The bytes are copied by length, so a payload with a NUL inside passes through whole.
    std::vector<std::string> send(const platform::SocketAddress& from, std::string_view payload) {
        return send_bytes(from, std::vector<std::uint8_t>(payload.begin(), payload.end()));
    }
    std::vector<std::string> send_bytes(const platform::SocketAddress& from, const std::vector<std::uint8_t>& payload) {
        // Cleared on each call, so the returned replies belong to this request alone.
        host.outgoing.clear();
        // Far enough apart that no request meets the pacing of another.
        ms += 2000;
        handle_oob_cod4(host, from, payload, platform::Instant{} + std::chrono::milliseconds(ms));
        std::vector<std::string> replies;
        for (const engine::OutgoingPacket& packet : host.outgoing) {
            EXPECT_EQ(packet.to, from);
            EXPECT_GE(packet.bytes.size(), 4u);
            replies.emplace_back(packet.bytes.begin() + 4, packet.bytes.end());
        }
        return replies;
    }
};

// The size is passed in, not derived from the chunk number, so that a test can build a chunk that
// is one byte short. A single fill value makes each chunk recognisable in the stored block.
std::vector<std::uint8_t> stats_packet(std::uint16_t qport, std::uint8_t chunk, std::size_t size, std::uint8_t fill) {
    std::vector<std::uint8_t> out = {'s', 't', 'a', 't', 's', 0, static_cast<std::uint8_t>(qport & 0xFF),
                                     static_cast<std::uint8_t>(qport >> 8), chunk};
    out.insert(out.end(), size, fill);
    return out;
}

using Replies = std::vector<std::string>;

TEST(Cod4Oob, StatsChunksAreStoredWhileConnectedAndTheReplyNamesWhatIsMissing) {
    OobRig rig;
    connect_client_cod4(rig.host, 0, engine::ConnState::Connecting);
    const platform::SocketAddress from = client_address_cod4(1);
    // The message about an unknown client is logged at debug level, so the capture must include
    // it.
    LogCapture log("cod4_oob_stats.log", "debug");

    // Chunk 6 needs 752 bytes; 751 is one short and must leave the flags untouched.
    EXPECT_EQ(rig.send_bytes(from, stats_packet(1000, 6, 751, 9)), Replies{});
    EXPECT_EQ(count_of(log.text(), "Truncated stat packet 6 from client"), 1u);
    EXPECT_EQ(rig.host.slots[0].stats_flags, 0);
    // The last valid chunk is 6. The range is checked before the size, so 7 is reported as invalid
    // although it has enough data.
    EXPECT_EQ(rig.send_bytes(from, stats_packet(1000, 7, 1240, 9)), Replies{});
    EXPECT_EQ(count_of(log.text(), "Invalid stat packet 7 of stats data"), 1u);
    // Bit 6 is now set, so the mask of missing chunks is 127 - 64 = 63.
    EXPECT_EQ(rig.send_bytes(from, stats_packet(1000, 6, 752, 9)), Replies{"statResponse 63"});
    EXPECT_EQ(rig.host.slots[0].stats[6 * 1240], 9);
    EXPECT_EQ(rig.host.slots[0].stats.back(), 9);
    // Sent out of order, with chunk 2 held back, so that the upload is still incomplete when the
    // loop ends.
    for (std::uint8_t chunk : {3, 0, 5, 1, 4}) {
        rig.send_bytes(from, stats_packet(1000, chunk, 1240, static_cast<std::uint8_t>(chunk + 1)));
    }
    EXPECT_EQ(rig.send_bytes(from, stats_packet(1000, 2, 1240, 3)), Replies{"statResponse 0"});
    EXPECT_EQ(rig.host.slots[0].stats_flags, 127);
    // Index 3719 is the last byte of chunk 2, which was filled with 3. Along with byte 0, still 1
    // from chunk 0, it shows that neighbouring chunks don't overwrite each other.
    EXPECT_EQ(rig.host.slots[0].stats[2 * 1240 + 1239], 3);
    EXPECT_EQ(rig.host.slots[0].stats[0], 1);

    // The same qport from another port of the same IP is not the client.
    EXPECT_EQ(rig.send_bytes(client_address_cod4(1, 4000), stats_packet(1000, 0, 1240, 1)), Replies{});
    EXPECT_EQ(count_of(log.text(), "Received stats packet from unknown remote client 203.0.113.1:4000"), 1u);
    // Fewer than four bytes after the word: silence.
    EXPECT_EQ(rig.send_bytes(from, {'s', 't', 'a', 't', 's', 0, 1, 2, 3}), Replies{});
}

TEST(Cod4Oob, AnActiveClientsStatsAreAnsweredButNotStored) {
    OobRig rig;
    connect_client_cod4(rig.host, 0, engine::ConnState::Active);
    // 127 means that all seven chunks are missing: the reply is worked out from the slot's flags,
    // which the dropped chunk did not change.
    EXPECT_EQ(rig.send_bytes(client_address_cod4(1), stats_packet(1000, 0, 1240, 5)), Replies{"statResponse 127"});
    EXPECT_EQ(rig.host.slots[0].stats_flags, 0);
    EXPECT_EQ(rig.host.slots[0].stats[0], 0);
}

// Needs a host with a loaded level, because store_client_stats_cod4 returns at once without one.
TEST(Cod4Oob, ACompleteUploadReachesTheGameClientsStatsBlock) {
    testing::DemoHostCod4 demo;
    demo.expect_load();
    Cod4Host& host = *demo.host;
    connect_client_cod4(host, 0, engine::ConnState::Connecting);
    const platform::SocketAddress from = client_address_cod4(1);
    const platform::Instant at = platform::Instant{} + std::chrono::hours(1);
    for (std::uint8_t chunk = 0; chunk < 7; ++chunk) {
        // Each chunk is filled with its number plus one, and the requests are two seconds apart to
        // stay clear of the rate limit.
        handle_oob_cod4(host, from, stats_packet(1000, chunk, chunk == 6 ? 752 : 1240, static_cast<std::uint8_t>(chunk + 1)),
                        at + std::chrono::seconds(2 * chunk));
    }
    const game::cod4::StatsBlock& block = game::cod4::cod4_host_state(*host.running_level->state).stats_blocks.at(0);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), host.slots[0].stats.begin()));
    // Byte 3720 is the first of chunk 3, filled with 4. The last byte of the block comes from
    // chunk 6, filled with 7.
    EXPECT_EQ(block[1240 * 3], 4);
    EXPECT_EQ(block.back(), 7);
}

// Walks through the rcon outcomes in turn: no password set, none given, a wrong one, a valid
// command, a request sent too soon, and a command that kills the server.
TEST(Cod4Oob, RconRepliesAndItsLogNeverHoldsThePassword) {
    OobRig rig;
    const platform::SocketAddress admin = client_address_cod4(9, 5000);
    LogCapture log("cod4_oob_rcon.log");
    EXPECT_EQ(rig.send(admin, "rcon"),
              Replies{"print\nThe server must set 'rcon_password' for clients to use 'rcon'.\n"});
    engine::set_cvar(rig.host.cvars, "rcon_password", "s3cret");
    EXPECT_EQ(rig.send(admin, "rcon"),
              Replies{"print\nYou must log in with 'rcon login <password>' before using 'rcon'.\n"});
    EXPECT_EQ(rig.send(admin, "rcon wrong status"), Replies{"print\nInvalid password.\n"});
    EXPECT_EQ(rig.send(admin, "rcon s3cret touchFile"), Replies{"print\nUsage: touchFile <file>\n"});
    // A second request within 500 ms of the last one gets nothing.
    rig.ms -= 1800;
    EXPECT_EQ(rig.send(admin, "rcon s3cret touchFile"), Replies{});
    // The command kills the host, so even its own output is not sent.
    EXPECT_EQ(rig.send(admin, "rcon s3cret killserver"), Replies{});
    EXPECT_TRUE(rig.host.killed);
    const std::string text = log.text();
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    // The three are the bare "rcon" before the password was set, the bare "rcon" after it, and the
    // wrong password.
    EXPECT_EQ(count_of(text, "Bad rcon from 203.0.113.9:5000:"), 3u);
    // Two touchFile requests were sent but only one is logged, because the one that came too soon
    // was ignored.
    EXPECT_EQ(count_of(text, "Rcon from 203.0.113.9:5000:\n    touchFile"), 1u);
    // Killed, the server answers nothing at all.
    EXPECT_EQ(rig.send(admin, "getinfo x"), Replies{});
}

TEST(Cod4Oob, AKickedGuidIsTemporarilyBannedForTheKickBanTime) {
    OobRig rig;
    const platform::SocketAddress from = client_address_cod4(20, 28960);
    rig.host.server_time = 10000;
    add_temp_ban_cod4(rig.host, GUID, std::nullopt, 10000);
    LogCapture log("cod4_oob_tempban.log");
    // The ban was made at server time 10000 and still holds at 310000, exactly 300000 later. At
    // 310001 it has ended, so the limit itself belongs to the ban.
    for (std::int32_t now : {10000, 310000}) {
        SCOPED_TRACE(now);
        rig.host.server_time = now;
        EXPECT_EQ(rig.send(from, std::string("getchallenge 0 ") + GUID),
                  Replies{"error\nYou are temporarily banned from this server"});
    }
    EXPECT_EQ(count_of(log.text(), std::string("rejected connection from 203.0.113.20:28960 banned GUID \"") + GUID +
                                       "\""),
              2u);
    rig.host.server_time = 310001;
    const Replies answered = rig.send(from, std::string("getchallenge 0 ") + GUID);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].rfind("challengeResponse ", 0), 0u);
    const auto entry = std::find_if(rig.host.engine.challenges.entries.begin(), rig.host.engine.challenges.entries.end(),
                                    [&](const engine::ChallengeEntry& e) { return e.address && *e.address == from; });
    ASSERT_NE(entry, rig.host.engine.challenges.entries.end());
    EXPECT_EQ(entry->guid, GUID);
    // The number sent must be the one stored in the address's entry.
    EXPECT_EQ(answered[0], "challengeResponse " + std::to_string(entry->challenge));

    // The temporary ban has run out by now, so this answer can only come from the ban list.
    ASSERT_TRUE(engine::append_ban(rig.host.engine.bans, GUID, "Player"));
    EXPECT_EQ(rig.send(from, std::string("getchallenge 0 ") + GUID),
              Replies{"error\nYou are permanently banned from this server"});
}

TEST(Cod4Oob, BrowsersGetInfoAndStatusAndOtherWordsAreLogged) {
    OobRig rig;
    const platform::SocketAddress browser = client_address_cod4(30, 27000);
    const Replies info = rig.send(browser, "getinfo xyz");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].rfind("infoResponse\n", 0), 0u);
    // The word after "getinfo" is handed back as the challenge.
    EXPECT_NE(info[0].find("\\challenge\\xyz"), std::string::npos);
    EXPECT_NE(info[0].find("\\hostname\\brov"), std::string::npos);
    EXPECT_NE(info[0].find("\\mapname\\mp_demo"), std::string::npos);
    EXPECT_NE(info[0].find("\\sv_maxclients\\8"), std::string::npos);
    const Replies status = rig.send(browser, "getstatus");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].rfind("statusResponse\n", 0), 0u);

    LogCapture log("cod4_oob_words.log", "debug");
    // Words are matched with their case, so this one falls through to the debug log and gets no
    // reply.
    EXPECT_EQ(rig.send(browser, "GETINFO"), Replies{});
    EXPECT_EQ(count_of(log.text(), "cod4: 203.0.113.30:27000: unhandled oob GETINFO"), 1u);
    rig.ms -= 2000;
    // Calls the handler directly at one fixed time, since send would space the requests out. Only
    // that some of the 30 are limited is checked, not after how many.
    for (int i = 0; i < 30; ++i) {
        handle_oob_cod4(rig.host, browser, std::vector<std::uint8_t>{'g', 'e', 't', 'i', 'n', 'f', 'o'},
                        platform::Instant{} + std::chrono::milliseconds(rig.ms));
    }
    EXPECT_GE(count_of(log.text(), "cod4: 203.0.113.30:27000: getinfo rate limited"), 1u);
    // The length is given because the literal starts with a NUL, which would otherwise end the
    // string at once. The request line is therefore empty and has no words.
    EXPECT_EQ(rig.send(browser, std::string_view("\0getinfo", 8)), Replies{});
}

}  // namespace
}  // namespace brov::hosts::cod4
