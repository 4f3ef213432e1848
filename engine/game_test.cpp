/*
 * Tests how a received datagram is told apart and assigned: parse_connectionless splits a marked
 * packet into a word and a rest, the packet entries choose between the out-of-band and the client
 * path, and match_sending_client finds the slot it came from. The test host records the chosen
 * path as "oob" or "client" and the late time seen with each client packet, so the tests read
 * those records after the call.
 */
#include "engine/game.h"

#include <gtest/gtest.h>

#include "engine/main_loop_testing.h"

namespace brov::engine {
namespace {

using namespace std::chrono_literals;
using testing::TestHost;

// The marker is four FF bytes; the text follows as it is, with no terminator.
std::vector<std::uint8_t> oob(std::string_view text) {
    std::vector<std::uint8_t> b = {0xFF, 0xFF, 0xFF, 0xFF};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

TEST(ParseConnectionless, WordsAndRests) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> word;
        std::string rest;
    };
    // A missing word means the packet is refused. A space or a zero byte ends the word and is
    // dropped, while a tab stays in it. C3 opens a two-byte UTF-8 sequence, so C3 20 is invalid
    // and C3 A9 is one character. The zero-byte case passes its length, 7, because the literal
    // would otherwise end at the zero.
    const Case cases[] = {
        {"getstatus", oob("getstatus"), "getstatus", ""},
        {"space", oob("getchallenge 1234"), "getchallenge", "1234"},
        {"line feed kept in the rest", oob("getinfo abc\n"), "getinfo", "abc\n"},
        {"tab is part of the word", oob("getinfo\txyz"), "getinfo\txyz", ""},
        {"zero byte ends the word", oob(std::string_view("rcon\0pw", 7)), "rcon", "pw"},
        {"separator last", oob("getinfo "), "getinfo", ""},
        {"marker only", oob(""), "", ""},
        {"three bytes", {0xFF, 0xFF, 0xFF}, std::nullopt, ""},
        {"wrong marker", {0xFF, 0xFF, 0xFF, 0xFE, 'g', 'e', 't', 'i', 'n', 'f', 'o'}, std::nullopt, ""},
        {"invalid UTF-8", {0xFF, 0xFF, 0xFF, 0xFF, 0xC3, 0x20}, std::nullopt, ""},
        {"valid UTF-8", {0xFF, 0xFF, 0xFF, 0xFF, 0xC3, 0xA9, 0x20, 'x'}, "\xC3\xA9", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_connectionless(c.bytes);
        ASSERT_EQ(parsed.has_value(), c.word.has_value());
        // A refused packet has no word or rest to compare.
        if (!parsed) continue;
        EXPECT_EQ(parsed->word, *c.word);
        EXPECT_EQ(std::string(parsed->rest.begin(), parsed->rest.end()), c.rest);
    }
}

template <GameKind G>
std::vector<std::string> paths_for(std::vector<std::uint8_t> bytes) {
    // A new host for each call, so the returned paths belong to this datagram alone.
    engine::testing::TestHost<G> host;
    platform::Instant t = platform::Instant{} + 1h;
    packet_entry(host, platform::SocketAddress::v4(0x7f000001, 1), bytes, PacketTimes{t, t, t});
    return host.paths;
}

TEST(PacketEntry, InvalidWordIsConnectedForCod1Only) {
    // Marked as out of band, but its word is not valid UTF-8: CoD1 hands it to the client path,
    // the other two keep it out of band.
    std::vector<std::uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xC3, 0x20};
    EXPECT_EQ(paths_for<GameKind::Cod1>(bytes), std::vector<std::string>{"client"});
    EXPECT_EQ(paths_for<GameKind::Cod2>(bytes), std::vector<std::string>{"oob"});
    EXPECT_EQ(paths_for<GameKind::Cod4>(bytes), std::vector<std::string>{"oob"});
    EXPECT_EQ(paths_for<GameKind::Cod2>(oob("getinfo")), std::vector<std::string>{"oob"});
    EXPECT_EQ(paths_for<GameKind::Cod2>({0xFF, 0xFF, 0xFF}), std::vector<std::string>{"client"});
}

TEST(PacketEntry, Cod1LatePacketTime) {
    engine::testing::TestHost<GameKind::Cod1> host;
    platform::Instant sent = platform::Instant{} + 1h;
    host.last_send_instant = sent;
    host.previous_snapshot_time = 4200;
    auto bytes = std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6};
    cod1_packet_entry(host, platform::SocketAddress::v4(0x7f000001, 1), bytes, PacketTimes{sent, sent, sent});
    // The first packet's times equal the send instant and it is not late. This one's middle time
    // is a microsecond earlier, which is enough to make it late and give it the previous snapshot
    // time, 4200.
    cod1_packet_entry(host, platform::SocketAddress::v4(0x7f000001, 1), bytes, PacketTimes{sent, sent - 1us, sent});
    ASSERT_EQ(host.late_seen.size(), 2u);
    EXPECT_EQ(host.late_seen[0], std::nullopt);
    EXPECT_EQ(host.late_seen[1], 4200);
    // The late time lasts for one packet only and is cleared once that packet is handled.
    EXPECT_EQ(host.late_packet_time, std::nullopt);

    // Before the first send step nothing is late.
    engine::testing::TestHost<GameKind::Cod1> fresh;
    cod1_packet_entry(fresh, platform::SocketAddress::v4(0x7f000001, 1), bytes, PacketTimes{sent, sent - 1h, sent});
    EXPECT_EQ(fresh.late_seen.at(0), std::nullopt);
}

TEST(PacketEntry, Cod1WithoutALevelIgnoresEveryDatagram) {
    engine::testing::TestHost<GameKind::Cod1> host;
    host.no_level = true;
    // An hour after the packets' times, so the last one would count as late if a level were
    // running.
    host.last_send_instant = platform::Instant{} + 2h;
    platform::Instant t = platform::Instant{} + 1h;
    for (auto bytes : {oob("getstatus"), oob("getinfo x"), std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}}) {
        cod1_packet_entry(host, platform::SocketAddress::v4(0x7f000001, 1), bytes, PacketTimes{t, t, t});
    }
    EXPECT_TRUE(host.paths.empty());
    EXPECT_EQ(host.late_packet_time, std::nullopt);
}

TEST(SendingClient, MatchesFamilyIpAndQport) {
    // Slot 0 has the right address and qport but is free, so it must be passed over. Slots 2 and 3
    // both match, and the lower index wins. The stored ports differ from the sender's 9999, so the
    // port plays no part.
    std::vector<testing::TestSlot> slots = {
        {false, platform::SocketAddress::v4(0x0a000001, 1), 2000},  // free
        {true, platform::SocketAddress::v4(0x0a000001, 1), 1000},
        {true, platform::SocketAddress::v4(0x0a000001, 2), 2000},
        {true, platform::SocketAddress::v4(0x0a000001, 3), 2000},
    };
    auto key = [](const testing::TestSlot& s) -> std::optional<ClientKey> {
        if (!s.occupied) return std::nullopt;
        return ClientKey{s.remote, s.qport};
    };
    platform::SocketAddress from = platform::SocketAddress::v4(0x0a000001, 9999);
    // The qport is in bytes 4 and 5, low byte first: D0 07 is 0x07D0, 2000, and E8 03 is 1000.
    // Bytes after it are ignored.
    std::vector<std::uint8_t> q2000 = {0, 0, 0, 0, 0xD0, 0x07};
    std::vector<std::uint8_t> q1000 = {0, 0, 0, 0, 0xE8, 0x03, 9};
    EXPECT_EQ(match_sending_client(slots, key, from, q2000), 2u);
    EXPECT_EQ(match_sending_client(slots, key, from, q1000), 1u);
    // Five bytes hold only half of the qport, so nothing can match.
    EXPECT_EQ(match_sending_client(slots, key, from, std::vector<std::uint8_t>{0, 0, 0, 0, 0xD0}), std::nullopt);
    EXPECT_EQ(match_sending_client(slots, key, platform::SocketAddress::v4(0x0a000002, 1), q2000), std::nullopt);
    platform::SocketAddress v6 = from;
    // Only the family changes, which shows that equal address bytes are not enough.
    v6.family = platform::SocketAddress::Family::V6;
    EXPECT_EQ(match_sending_client(slots, key, v6, q2000), std::nullopt);
}

}  // namespace
}  // namespace brov::engine
