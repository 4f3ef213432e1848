/*
 * Checks the ban text, the kick-ban table and the LAN address rules, partly by direct calls and
 * partly by dispatching getchallenge requests to a test server and reading what it sent. Cases
 * about parsing mostly use a BanList without a path, while those about file bytes, copies or
 * failed writes use a directory made afresh. Expected texts are compared byte for byte, so line
 * ends and Latin-1 bytes matter. Log captures are opened before the calls whose messages they look
 * for.
 */
#include "engine/bans.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "engine/front_door_testing.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace brov::engine {
namespace {

using namespace testing;

// Removes what an earlier run left under the same name, so each caller needs a name of its own and
// must not ask twice for a directory it still uses.
std::filesystem::path fresh_dir(std::string_view name) {
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / std::string(name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the bytes
// are there for the next read.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(BanFile, OldAddressLinesAreRewrittenAfterACopy) {
    std::filesystem::path dir = fresh_dir("bans_rewrite");
    std::filesystem::path path = dir / "bans.txt";
    // Mixes the three kinds of line that matter: an address inside a comment, an address entry
    // with stray blanks, and an entry that already has a negative number.
    const std::string original = "// 5.6.7.8 keeps its comment\n  1.2.3.4   Bob  \n-5 Eve\r\n";
    write_file(path, original);
    testing::TestServer server = make_server(GameKind::Cod2);
    server.host.engine.bans.path = path;
    load_ban_file(server.host.engine.bans);
    EXPECT_EQ(read_file(path), "// 5.6.7.8 keeps its comment\n16909060 Bob\r\n-5 Eve\r\n");
    EXPECT_EQ(read_file(dir / "bans.txt.old"), original);

    // Shows that the rewritten number is the one the server computes for a sender at that address.
    dispatch(server.host, ip4(1, 2, 3, 4, 28960), "getchallenge", at_ms(0));
    EXPECT_EQ(take_sent(server.host),
              std::vector<std::string>{oob_text("error\n\x15You are permanently banned from this server")});
    // The address that appears only in the comment still gets a challenge, so comments ban nobody.
    dispatch(server.host, ip4(5, 6, 7, 8, 28960), "getchallenge", at_ms(0));
    EXPECT_EQ(take_sent(server.host)[0].rfind(oob_text("challengeResponse "), 0), 0u);
    // A rewritten file is left alone the next time.
    load_ban_file(server.host.engine.bans);
    // A second rewrite would have copied the already converted file over this one, so the original
    // bytes here show that none took place.
    EXPECT_EQ(read_file(dir / "bans.txt.old"), original);
}

TEST(BanFile, KickBansExpireWithKickBanTime) {
    testing::TestServer server = make_server(GameKind::Cod2);
    ServerHost& host = server.host;
    platform::SocketAddress from = ip4(60, 0, 0, 1, 28960);
    // The kick is stored at server time 0, so each case's time below is also the elapsed time in
    // milliseconds.
    kick_ban_add(host.engine.kick_bans, cod2_guid(from), 0);
    struct Case {
        std::int32_t now;
        bool banned;
    };
    // The two middle cases sit on either side of the limit, which is inclusive: 300000 ms is
    // refused and 300001 ms gets a challenge.
    for (Case c : {Case{299000, true}, Case{300000, true}, Case{300001, false}, Case{301000, false}}) {
        SCOPED_TRACE(c.now);
        // The server time is set along with the dispatch time because kick bans are measured in
        // server time.
        host.server_time = c.now;
        dispatch(host, from, "getchallenge", at_ms(c.now));
        std::vector<std::string> sent = take_sent(host);
        // Stops the test here if no reply was sent, since sent[0] is read in both branches.
        ASSERT_EQ(sent.size(), 1u);
        if (c.banned) {
            EXPECT_EQ(sent[0], oob_text("error\n\x15You are temporarily banned from this server"));
        } else {
            EXPECT_EQ(sent[0].rfind(oob_text("challengeResponse "), 0), 0u);
        }
    }
    // A LAN address has no GUID and is never banned.
    EXPECT_EQ(cod2_guid(ip4(10, 0, 0, 1, 1)), 0);
    EXPECT_FALSE(kick_ban_add(host.engine.kick_bans, 0, 5));
}

TEST(BanFile, KickBanTimeEdges) {
    KickBanList list{};
    kick_ban_add(list, 7, 1000);
    // A duration of zero still covers the very millisecond of the kick, since 0 <= 0 holds. One
    // millisecond later it does not.
    EXPECT_TRUE(kick_ban_active(list, 7, 1000, 0.0));
    EXPECT_FALSE(kick_ban_active(list, 7, 1001, 0.0));
    // The limit becomes -1000, which an elapsed time of 0 already exceeds.
    EXPECT_FALSE(kick_ban_active(list, 7, 1000, -1.0));
    EXPECT_FALSE(kick_ban_active(list, 8, 1000, 300.0));
    // Fills slots 1 to 15 with times 2000 to 2014, so that slot 0 with time 1000 is the oldest in
    // a full table.
    for (std::int32_t i = 0; i < 15; ++i) kick_ban_add(list, 100 + i, 2000 + i);
    EXPECT_EQ(kick_ban_add(list, 999, 5000), 0u);  // the oldest, slot 0
    // Slot 0 now holds time 5000, which leaves slot 1 with 2000 as the oldest.
    EXPECT_EQ(kick_ban_add(list, 998, 5000), 1u);
}

TEST(BanFile, UnbanRemovesTheNameAndTheCommentAbove) {
    BanList bans;
    // Covers a comment above a match, a longer name that begins with the wanted one, a blank line
    // and comment between entries, and a last line without a line end.
    bans.text = "// banned for wallhacks\n100 Bob\r\n200 Bobby\r\n\n// last\n300 bob";
    EXPECT_EQ(unban_by_name(bans, "bob"), 2u);
    EXPECT_EQ(bans.text, "200 Bobby\r\n");
    // No match returns a count of 0, unlike the list without any text below, which returns no
    // value at all.
    EXPECT_EQ(unban_by_name(bans, "nobody"), 0u);
    EXPECT_EQ(bans.text, "200 Bobby\r\n");
    BanList none;
    EXPECT_FALSE(unban_by_name(none, "bob"));
}

TEST(BanFile, LookupsByNumberAndGuid) {
    BanList bans;
    EXPECT_FALSE(ban_list_contains(bans, 5));
    ASSERT_TRUE(append_ban(bans, "5", "Five"));
    ASSERT_TRUE(append_ban(bans, "abcDEF", "Guid"));
    // Added directly because append_ban refuses a GUID with a space, while the reader accepts one
    // in quotes.
    bans.text->append("\"two words\" Quoted\r\n// 77 comment\r\n");
    EXPECT_TRUE(ban_list_contains(bans, 5));
    EXPECT_FALSE(ban_list_contains(bans, 0));
    EXPECT_FALSE(ban_list_contains(bans, 77));
    EXPECT_TRUE(ban_list_contains_guid(bans, "abcDEF"));
    EXPECT_FALSE(ban_list_contains_guid(bans, "ABCDEF"));
    EXPECT_TRUE(ban_list_contains_guid(bans, "two words"));
    // The name after a quoted GUID is skipped with the rest of its line and is not taken as a
    // token.
    EXPECT_FALSE(ban_list_contains_guid(bans, "Quoted"));
    EXPECT_FALSE(ban_list_contains_guid(bans, ""));
}

TEST(BanFile, NamesAndGuidsFromClientsCannotForgeEntries) {
    EXPECT_EQ(clean_ban_name("a\nb"), "a.b");
    // Two UTF-8 bytes make one character, so one dot comes out. Its code point 0x141 lies above
    // 0xFF.
    EXPECT_EQ(clean_ban_name("\xC5\x81"), ".");  // Ł
    EXPECT_EQ(clean_ban_name("say \"hi\"\r"), "say .hi..");
    EXPECT_EQ(clean_ban_name("Zo\xC3\xA9"), "Zo\xC3\xA9");
    // A space, an empty text, a quote and the byte 0x7F, one past the highest allowed value.
    const std::string_view refused[] = {"ab cd", "", "a\"b", "a\x7F"};
    for (std::string_view guid : refused) EXPECT_FALSE(valid_cod4_guid(guid)) << guid;
    EXPECT_FALSE(valid_cod4_guid(std::string(33, 'a')));
    EXPECT_TRUE(valid_cod4_guid(std::string(32, 'a')));

    brov::testing::LogCapture log("bans_refused.log");
    BanList bans;
    EXPECT_FALSE(append_ban(bans, "", "Nobody"));
    EXPECT_FALSE(append_ban(bans, "a b", "Nobody"));
    // The refused calls did not even create an empty text.
    EXPECT_FALSE(bans.text.has_value());
    EXPECT_NE(log.text().find("refusing a ban with the guid \"\""), std::string::npos);
    // The line feed in the name would start a second entry for 10 if it were stored as sent.
    // Turned into a dot, it stays within the name of entry 9.
    ASSERT_TRUE(append_ban(bans, "9", "evil\n10 forged"));
    EXPECT_EQ(bans.text, "9 evil.10 forged\r\n");
    EXPECT_FALSE(ban_list_contains(bans, 10));
}

TEST(BanFile, AppendEndsAnOpenLastLineAndOpenQuotesEndWithTheirLine) {
    BanList memory;
    // Without the added line end the new entry would become part of this comment and ban nobody.
    memory.text = "// no line end";
    ASSERT_TRUE(append_ban(memory, "5", "Five"));
    EXPECT_EQ(memory.text, "// no line end\r\n5 Five\r\n");
    EXPECT_TRUE(ban_list_contains(memory, 5));

    std::filesystem::path path = fresh_dir("bans_open_line") / "bans.txt";
    write_file(path, "1 Last");
    BanList file{path, std::nullopt};
    ASSERT_TRUE(append_ban(file, "6", "Six"));
    EXPECT_EQ(read_file(path), "1 Last\r\n6 Six\r\n");
    EXPECT_TRUE(ban_list_contains(file, 6));

    BanList stray;
    // The quote is never closed, so the token ends with its line and entry 7 on the next line is
    // still found.
    stray.text = "\"open guid\n7 Seven\r\n";
    EXPECT_TRUE(ban_list_contains(stray, 7));
    EXPECT_TRUE(ban_list_contains_guid(stray, "open guid"));
}

TEST(BanFile, LatinOneNamesSurviveAnUnbanOfAnother) {
    std::filesystem::path path = fresh_dir("bans_latin1") / "bans.txt";
    BanList bans{path, std::nullopt};
    ASSERT_TRUE(append_ban(bans, "1", "Zo\xC3\xA9"));
    ASSERT_TRUE(append_ban(bans, "2", "Max"));
    // The two UTF-8 bytes of the accented letter are stored as the single byte 0xE9.
    EXPECT_EQ(read_file(path), "1 Zo\xE9\r\n2 Max\r\n");
    EXPECT_EQ(unban_by_name(bans, "max"), 1u);
    EXPECT_EQ(read_file(path), "1 Zo\xE9\r\n");
    EXPECT_EQ(latin1_to_utf8(*read_ban_file(bans)), "1 Zo\xC3\xA9\r\n");
    // The name is given in UTF-8 and matches because unban_by_name converts it to Latin-1 before
    // comparing.
    EXPECT_EQ(unban_by_name(bans, "zo\xC3\xA9"), 1u);
    EXPECT_EQ(read_file(path), "");
}

TEST(BanFile, FailedWriteKeepsTheOldFile) {
    brov::testing::LogCapture log("bans_write.log");
    std::filesystem::path dir = fresh_dir("bans_write_fail");
    std::filesystem::path path = dir / "bans.txt";
    write_file(path, "1 Keep\r\n2 Gone\r\n");
    // A directory standing where the temporary file should go makes the write fail before the ban
    // file is replaced.
    std::filesystem::create_directories(dir / "bans.txt.tmp");
    BanList bans{path, std::nullopt};
    // The count tells how many entries matched in the text that was read, so it is 1 even though
    // the write failed and the file kept both lines.
    EXPECT_EQ(unban_by_name(bans, "gone"), 1u);
    EXPECT_EQ(read_file(path), "1 Keep\r\n2 Gone\r\n");
    EXPECT_NE(log.text().find("writing " + path.string() + ": "), std::string::npos) << log.text();
    std::filesystem::remove(dir / "bans.txt.tmp");
    EXPECT_EQ(unban_by_name(bans, "gone"), 1u);
    EXPECT_EQ(read_file(path), "1 Keep\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "bans.txt.tmp"));
}

TEST(BanFile, MissingFileMeansNoBansAndAppendCreatesIt) {
    brov::testing::LogCapture log("bans_missing.log");
    std::filesystem::path path = fresh_dir("bans_missing") / "bans.txt";
    BanList bans{path, std::nullopt};
    load_ban_file(bans);
    EXPECT_FALSE(read_ban_file(bans));
    EXPECT_FALSE(ban_list_contains(bans, 5));
    EXPECT_TRUE(append_ban(bans, "5", "Five"));
    EXPECT_TRUE(ban_list_contains(bans, 5));
    // A missing file is a normal state, so no warning about reading may appear.
    EXPECT_EQ(log.text().find("reading"), std::string::npos);
}

}  // namespace
}  // namespace brov::engine

namespace brov::engine {
namespace {

platform::SocketAddress v6(std::array<std::uint8_t, 16> ip) {
    platform::SocketAddress a;
    a.family = platform::SocketAddress::Family::V6;
    a.ip = ip;
    return a;
}

TEST(LanAddress, FixedRangesTheMachinesOwnNetworksAndOnlyIpv6Loopback) {
    // The host name and the resolver are passed in as functions, so the result does not depend on
    // the machine running the test. The one usable address puts 203.0.113 among the local
    // networks.
    const platform::LocalAddresses local = platform::build_local_addresses(
        [] { return std::optional<std::string>("box"); },
        [](const std::string&) {
            return std::vector<platform::ResolvedAddress>{{false, {}}, {true, {203, 0, 113, 7}}};
        });
    struct Case {
        std::uint32_t ip;
        bool lan;
    };
    const Case cases[] = {
        {0xAC100001, true},   // 172.16.0.1
        {0xAC1FFFFF, true},   // 172.31.255.255
        {0xAC0F0001, false},  // 172.15.0.1
        {0xAC200001, false},  // 172.32.0.1
        {0x0A000001, true},   {0x7F000005, true}, {0xA9FE0101, true}, {0xC0A80001, true},
        {0xCB007101, true},   // 203.0.113.1, beside the machine's own address
        {0xCB0071FE, true},   // 203.0.113.254
        {0xCB007201, false},  // 203.0.114.1
        {0x08080808, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        EXPECT_EQ(is_lan_address(platform::SocketAddress::v4(c.ip, 28960), local), c.lan);
    }
    EXPECT_TRUE(is_lan_address(v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), local));
    // Ends in a private IPv4 address, but it is still IPv6 and the IPv4 ranges are not applied to
    // it.
    EXPECT_FALSE(is_lan_address(v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 1}), local));
    EXPECT_FALSE(is_lan_address(v6({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), local));
    // Without the machine's address its network is a public one.
    EXPECT_FALSE(is_lan_address(platform::SocketAddress::v4(0xCB007101, 28960), platform::LocalAddresses{{127, 0, 0, 1}}));
}

TEST(KickBans, AFullTableOverwritesTheFirstOfTheOldestSlots) {
    KickBanList list{};
    // The smallest time, 3, stands in slots 1 and 2, so the replacement below shows which of two
    // equals is taken.
    const std::int32_t times[KICK_BAN_SLOTS] = {5, 3, 3, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    for (std::size_t i = 0; i < KICK_BAN_SLOTS; ++i) {
        EXPECT_EQ(kick_ban_add(list, static_cast<std::int32_t>(100 + i), times[i]), i);
    }
    EXPECT_EQ(kick_ban_add(list, 555, 30), 1u);
    EXPECT_EQ(list[1].number, 555);
    // Slot 2 is just as old as slot 1 was, and it must be left alone.
    EXPECT_EQ(list[2].number, 102);
    // A client without a GUID is never stored, so never refused "temporarily".
    EXPECT_EQ(kick_ban_add(list, 0, 40), std::nullopt);
    EXPECT_FALSE(kick_ban_active(list, 0, 40, 1000.0));
}

}  // namespace
}  // namespace brov::engine
