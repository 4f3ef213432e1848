/*
 * Sends single datagrams to the CoD2 dispatcher and compares the replies with exact texts, then
 * checks the console capture, the packet builders, the voice word and the CoD4 status text by
 * direct calls. The dispatcher tests build a server record in memory and pass each request with a
 * sender address and an invented time in milliseconds. Replies are read from the record's outgoing
 * queue, so no socket or real clock takes part. Rate limits carry over between requests to one
 * server, so the times given to dispatch are part of what is tested.
 */
#include "engine/oob.h"

#include <gtest/gtest.h>

#include "engine/front_door_testing.h"
#include "testing/log_capture.h"

namespace brov::engine {
namespace {

using namespace testing;

// The reply for the server built by status_server() to challenge 123: the pairs follow the stored
// serverinfo in a fixed order, and the player line reads score 0, ping 48, name.
const std::string STATUS_BOB = oob_text(
    "statusResponse\n\\sv_hostname\\brov\\challenge\\123\\pswrd\\0\\mod\\0\n0 48 \"Bob\"\n");

// Slot 2 is the one occupied slot, so exactly one player line is expected, and the empty slots
// before it must leave no trace in the reply.
testing::TestServer status_server() {
    testing::TestServer server = make_server(GameKind::Cod2);
    set_configstring(server.host.configstrings, 0, "\\sv_hostname\\brov");
    occupy(server.host, 2, ip4(1, 2, 3, 4, 28960), "\\name\\Bob\\rate\\25000");
    server.host.engine.clients[2].ping = 48;
    return server;
}

TEST(OobDispatchCod2, GetStatusRepliesWithExactBytesWhateverEndsTheLine) {
    // The third request needs its explicit length of 15 (13 characters, the NUL and "x"); built
    // from the bare literal, the view would stop at the NUL and the case would test nothing new.
    // The mixed-case and lower-case words must give the same reply.
    const std::string_view requests[] = {"getStatus 123", "getStatus 123\n", std::string_view("getStatus 123\0x", 15),
                                         "getstatus 123\nsomething after the line"};
    for (std::string_view request : requests) {
        SCOPED_TRACE(std::string(request));
        // A new server for each request keeps the outgoing queue at one packet and stops an
        // earlier request from counting against the rate limit.
        testing::TestServer server = status_server();
        dispatch(server.host, ip4(5, 6, 7, 8, 1000), request, at_ms(0));
        ASSERT_EQ(server.host.outgoing.size(), 1u);
        EXPECT_EQ(server.host.outgoing[0].to, ip4(5, 6, 7, 8, 1000));
        EXPECT_EQ(text_of(server.host.outgoing[0].bytes), STATUS_BOB);
    }
}

// Each case sets serverinfo, password and archive list, and expects the stored serverinfo first,
// then challenge, pswrd and mod. Only the challenge pair may be absent; pswrd and mod are written
// as 0 or 1 in every case.
TEST(OobDispatchCod2, StatusPairsFollowTheRules) {
    struct Case {
        const char* name;
        std::string request;
        std::string serverinfo;
        std::string g_password;
        std::vector<std::string> iwds;
        std::string expected_info;
    };
    // The password case expects the flag 1 and not the password's text. The euro sign is three
    // bytes in UTF-8 but one character above U+00FF, so it shrinks to a single dot. An empty
    // serverinfo still gets its pairs, and main/mymod beside a stock archive is enough to turn mod
    // to 1.
    const Case cases[] = {
        {"challenge of semicolons adds no pair", "getstatus ;;;", "\\sv_hostname\\brov", "", {},
         "\\sv_hostname\\brov\\pswrd\\0\\mod\\0"},
        {"no argument", "getstatus", "\\sv_hostname\\brov", "", {}, "\\sv_hostname\\brov\\pswrd\\0\\mod\\0"},
        {"password set", "getstatus x", "\\sv_hostname\\brov", "secret", {},
         "\\sv_hostname\\brov\\challenge\\x\\pswrd\\1\\mod\\0"},
        {"a euro sign goes as a dot", "getstatus 1", "\\sv_hostname\\br\xE2\x82\xACv", "", {},
         "\\sv_hostname\\br.v\\challenge\\1\\pswrd\\0\\mod\\0"},
        {"stock archives only", "getstatus 1", "", "", {"main/iw_00", "main/iw_15"},
         "\\challenge\\1\\pswrd\\0\\mod\\0"},
        {"one more archive is a mod", "getstatus 1", "", "", {"main/iw_00", "main/mymod"},
         "\\challenge\\1\\pswrd\\0\\mod\\1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestServer server = make_server(GameKind::Cod2);
        set_configstring(server.host.configstrings, 0, c.serverinfo);
        set_cvar(server.host.cvars, "g_password", c.g_password);
        server.host.iwd_names = c.iwds;
        dispatch(server.host, ip4(5, 6, 7, 8, 1000), c.request, at_ms(0));
        std::vector<std::string> sent = take_sent(server.host);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], oob_text("statusResponse\n" + c.expected_info + "\n"));
    }
}

// "getstatus " takes 10 of the 1023 bytes, which leaves 1013 for the challenge. The closing
// backslash in the expected text shows that the run ends there, and the search for 1014 letters
// shows that not one more got through.
TEST(OobDispatchCod2, LongLineIsCutAfter1023Bytes) {
    testing::TestServer server = make_server(GameKind::Cod2);
    std::string request = "getstatus " + std::string(2000, 'a');
    dispatch(server.host, ip4(5, 6, 7, 8, 1000), request, at_ms(0));
    std::vector<std::string> sent = take_sent(server.host);
    ASSERT_EQ(sent.size(), 1u);
    std::string expected = "\\challenge\\" + std::string(1023 - 10, 'a') + "\\";
    EXPECT_NE(sent[0].find(expected), std::string::npos);
    EXPECT_EQ(sent[0].find(std::string(1014, 'a')), std::string::npos);
}

// Calling rfind with position 0 tests for a prefix, so the pairs after the ones named here may
// change freely. The challenge pair comes first when there is one; otherwise the pairs start at
// protocol.
TEST(OobDispatchCod2, GetInfoAnswersInfoResponse) {
    testing::TestServer server = make_server(GameKind::Cod2);
    dispatch(server.host, ip4(5, 6, 7, 8, 1000), "getinfo", at_ms(0));
    dispatch(server.host, ip4(5, 6, 7, 8, 1000), "getinfo xyz", at_ms(1));
    std::vector<std::string> sent = take_sent(server.host);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].rfind(oob_text("infoResponse\n\\protocol\\118\\hostname\\brov"), 0), 0u) << sent[0];
    EXPECT_EQ(sent[1].rfind(oob_text("infoResponse\n\\challenge\\xyz\\protocol\\118"), 0), 0u) << sent[1];
}

// Four datagrams that get no reply, for different reasons: a known word that is silent, an unknown
// word, an empty payload and a line of blanks. Only the unknown word must leave a log line, which
// names it in lower case.
TEST(OobDispatchCod2, DisconnectIsSilentAndUnknownWordsAreLogged) {
    brov::testing::LogCapture log("oob_unhandled.log", "debug");
    testing::TestServer server = make_server(GameKind::Cod2);
    dispatch(server.host, ip4(5, 6, 7, 8, 1000), "disconnect", at_ms(0));
    dispatch(server.host, ip4(5, 6, 7, 8, 1000), "getServers 118 full", at_ms(0));
    dispatch(server.host, ip4(5, 6, 7, 8, 1000), "", at_ms(0));
    dispatch(server.host, ip4(5, 6, 7, 8, 1000), "   \n", at_ms(0));
    EXPECT_TRUE(server.host.outgoing.empty());
    std::string text = log.text();
    EXPECT_NE(text.find("cod2: 5.6.7.8:1000: unhandled oob getservers"), std::string::npos) << text;
    EXPECT_EQ(text.find("unhandled oob disconnect"), std::string::npos);
}

// A request without a second word must overwrite the stored argument with an empty text, or "abc"
// from the earlier request would still be there.
TEST(OobDispatchCod2, SecondWordIsKeptAsTheLastCommandArgument) {
    testing::TestServer server = make_server(GameKind::Cod2);
    dispatch(server.host, ip4(5, 6, 7, 8, 1000), "getinfo abc", at_ms(0));
    EXPECT_EQ(server.host.last_command_arg, "abc");
    dispatch(server.host, ip4(5, 6, 7, 8, 1000), "getinfo", at_ms(0));
    EXPECT_EQ(server.host.last_command_arg, "");
}

// Ten requests at 0 to 810 ms use up the burst, so the one at 950 ms is dropped. A second later,
// at 1950 ms, one passes, and 10 ms after that the next is dropped: a second of waiting gives back
// one request, not the whole burst.
TEST(OobRateLimit, TenGetinfoPassThenOneASecond) {
    testing::TestServer server = make_server(GameKind::Cod2);
    platform::SocketAddress from = ip4(5, 6, 7, 8, 1000);
    for (int i = 0; i < 10; ++i) dispatch(server.host, from, "getinfo", at_ms(i * 90));
    EXPECT_EQ(take_sent(server.host).size(), 10u);
    dispatch(server.host, from, "getinfo", at_ms(950));
    EXPECT_TRUE(take_sent(server.host).empty());
    dispatch(server.host, from, "getinfo", at_ms(1000 + 950));
    EXPECT_EQ(take_sent(server.host).size(), 1u);
    dispatch(server.host, from, "getinfo", at_ms(1000 + 960));
    EXPECT_TRUE(take_sent(server.host).empty());
}

// Different addresses keep the per-address limit out of play. Had the 20 getchallenge requests
// been charged to the shared bucket, the ten getstatus requests at 20 to 65 ms could not all be
// answered. The eleventh address is dropped at 90 ms although it has sent nothing before, while
// getchallenge still gets through at 91 ms.
TEST(OobRateLimit, GlobalBucketDropsTheEleventhAddressAndGetchallengeNeverChargesIt) {
    testing::TestServer server = make_server(GameKind::Cod2);
    for (std::uint8_t i = 0; i < 20; ++i) dispatch(server.host, ip4(9, 9, 9, i, 1), "getchallenge", at_ms(i));
    EXPECT_EQ(take_sent(server.host).size(), 20u);
    for (std::uint8_t i = 0; i < 10; ++i) dispatch(server.host, ip4(5, 5, 5, i, 1), "getstatus", at_ms(20 + i * 5));
    EXPECT_EQ(take_sent(server.host).size(), 10u);
    dispatch(server.host, ip4(5, 5, 6, 0, 1), "getstatus", at_ms(90));
    EXPECT_TRUE(take_sent(server.host).empty());
    dispatch(server.host, ip4(9, 9, 9, 0, 1), "getchallenge", at_ms(91));
    EXPECT_EQ(take_sent(server.host).size(), 1u);
}

// A command that prints nothing still yields one text, so an rcon sender gets a reply even then.
TEST(ConsoleCapture, EmptyCaptureIsOnePrint) {
    EXPECT_EQ(oob_print_packet(ConsoleCapture{}), std::vector<std::string>{"print\n"});
}

// With 16,366 letters stored, the two bytes of é would end at 16,368, one past the limit. The
// chunk is therefore closed one byte short and the whole character starts the next one.
TEST(ConsoleCapture, ChunksAreCutAtCharacterBoundaries) {
    ConsoleCapture capture;
    push_console_output(capture, std::string(CONSOLE_CHUNK_LIMIT - 1, 'a'));
    push_console_output(capture, "\xC3\xA9z");  // é straddles the limit
    ASSERT_EQ(capture.chunks.size(), 1u);
    EXPECT_EQ(capture.chunks[0], std::string(CONSOLE_CHUNK_LIMIT - 1, 'a'));
    EXPECT_EQ(capture.current, "\xC3\xA9z");
    std::vector<std::string> texts = oob_print_packet(capture);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "print\n\xC3\xA9z");

    // One-byte characters allow a cut at the exact limit: 32,739 bytes give two full chunks and
    // leave 5 bytes in the current text, even when they arrive in one call.
    ConsoleCapture big;
    push_console_output(big, std::string(CONSOLE_CHUNK_LIMIT * 2 + 5, 'b'));
    ASSERT_EQ(big.chunks.size(), 2u);
    EXPECT_EQ(big.chunks[1].size(), CONSOLE_CHUNK_LIMIT);
    EXPECT_EQ(big.current.size(), 5u);
}

// For CoD2 the euro sign becomes a dot and é its single Latin-1 byte E9, while CoD4 sends the
// UTF-8 bytes as they are.
TEST(OobPackets, BuildersOfEachGame) {
    EXPECT_EQ(text_of(make_oob_packet_cod2("x\xE2\x82\xAC\xC3\xA9")), oob_text("x.\xE9"));
    EXPECT_EQ(text_of(make_oob_packet_cod4("x\xE2\x82\xAC")), oob_text("x\xE2\x82\xAC"));
}

TEST(OobVoice, RecognisesTheVoiceWord) {
    struct Case {
        std::string payload;
        std::optional<std::string> voice;
    };
    // Leading blanks and letter case do not matter, but the whole first word must match, so "vv"
    // is refused. A lone "v" has no NUL or LF to end its line and thus no voice part.
    const Case cases[] = {
        {std::string("v\0ab", 4), std::string("ab")},
        {"  V\nxyz", std::string("xyz")},
        {"v", std::nullopt},
        {"vv\nab", std::nullopt},
        {"getinfo\nab", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        // The result is a span, which owns no bytes, so the payload is held in a named local that
        // outlives the comparison.
        std::vector<std::uint8_t> bytes = bytes_of(c.payload);
        auto voice = recognize_voice_packet(bytes);
        ASSERT_EQ(voice.has_value(), c.voice.has_value());
        if (voice) {
            EXPECT_EQ(std::string(voice->begin(), voice->end()), *c.voice);
        }
    }
}

// The 23-letter name is cut to its first 15 characters, "A_very_long_pla". Setting sv_pure to 0 is
// enough to turn the mod flag to 1.
TEST(StatusResponseCod4, ScoresAndNamesCutTo15) {
    testing::TestServer server = make_server(GameKind::Cod4);
    set_configstring(server.host.configstrings, 0, "\\sv_hostname\\four");
    occupy(server.host, 1, ip4(1, 2, 3, 4, 5), "\\name\\A_very_long_player_name");
    server.host.engine.clients[1].ping = 30;
    EXPECT_EQ(status_response(server.host, server.host.cvars, "7"),
              "statusResponse\n\\sv_hostname\\four\\challenge\\7\\pswrd\\0\\mod\\0\n10 30 \"A_very_long_pla\"\n");
    set_cvar(server.host.cvars, "sv_pure", "0");
    EXPECT_NE(status_response(server.host, server.host.cvars, "").find("\\mod\\1\n"), std::string::npos);
}

// The password and mod pairs come from the store passed in (the running
// level's), not the host's own.
TEST(StatusResponseCod4, PasswordAndModFromTheGivenStore) {
    testing::TestServer server = make_server(GameKind::Cod4);
    set_cvar(server.host.cvars, "g_password", "");
    set_cvar(server.host.cvars, "sv_pure", "1");
    // The level's store starts as a copy and is then changed on its own. The host's store is
    // queried after that change and must still give 0 for both flags, while the copy gives 1 for
    // both, with mod raised by fs_game although sv_pure is 1.
    CvarStore level = server.host.cvars;
    set_cvar(level, "g_password", "secret");
    set_cvar(level, "fs_game", "mods/m");
    EXPECT_NE(status_response(server.host, server.host.cvars, "").find("\\pswrd\\0\\mod\\0\n"),
              std::string::npos);
    EXPECT_NE(status_response(server.host, level, "").find("\\pswrd\\1\\mod\\1\n"), std::string::npos);
}

}  // namespace
}  // namespace brov::engine
