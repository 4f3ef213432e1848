/*
 * Checks the packet prefix, the InfoString rules, both readers of the text form and the two info
 * replies. Many checks compare the whole text, so key order and left-out keys are tested along
 * with the values. The reply tests mostly fill a Server with cvars, slot states and archive names
 * and pass its view() to the builders. Tables of cases name the current row through SCOPED_TRACE,
 * so a failure shows which input caused it.
 */
#include "net/connectionless.h"

#include "base/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "testing/log_capture.h"

namespace brov::net {
namespace {

using brov::testing::LogCapture;

std::string text_of(const InfoString& info) { return format_info_string(info); }

TEST(Oob, PacketIsFourFfBytesThenText) {
    // The trailing space must survive, and no terminator may follow it.
    EXPECT_EQ(make_oob_packet("connect "),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 'c', 'o', 'n', 'n', 'e', 'c', 't', ' '}));
    EXPECT_EQ(make_oob_packet(""), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(InfoString, SetRemovesReservedCharactersFromValues) {
    InfoString info;
    EXPECT_TRUE(info_set_str(info, "name", "a\\b;c\"d"));
    EXPECT_EQ(text_of(info), "\\name\\abcd");
    // Bytes outside printable ASCII pass through unchanged. In the expected literal, y is not a
    // hex digit and so ends the \xA9 escape; a letter from a to f there would be read as part of
    // it.
    EXPECT_EQ(sanitize_info_text("x\x01\xC3\xA9;\"\\y"), "x\x01\xC3\xA9y");
    // A value of reserved characters only removes the key.
    EXPECT_TRUE(info_set_str(info, "name", "\\;\""));
    EXPECT_TRUE(info.empty());
}

TEST(InfoString, SetMovesTheKeyToTheEndPutKeepsItsPlace) {
    InfoString info;
    info_set_str(info, "a", "1");
    info_set_str(info, "b", "2");
    info_set_str(info, "c", "3");
    EXPECT_TRUE(info_set_str(info, "a", "4"));
    EXPECT_EQ(text_of(info), "\\b\\2\\c\\3\\a\\4");
    // b is rewritten where it stands, at the front, while the set above moved a behind c.
    info_put_str(info, "b", "5");
    EXPECT_EQ(text_of(info), "\\b\\5\\c\\3\\a\\4");
    info_put_str(info, "d", "6");
    EXPECT_EQ(text_of(info), "\\b\\5\\c\\3\\a\\4\\d\\6");
    info_put_str(info, "c", "");
    EXPECT_EQ(text_of(info), "\\b\\5\\a\\4\\d\\6");
    info_remove_key(info, "A");  // keys are case-sensitive
    // Both sides are 12 here, three pairs of 1 + 1 + 2 bytes. The cap in set relies on this
    // equality.
    EXPECT_EQ(info_text_length(info), text_of(info).size());
    info_remove_key(info, "a");
    EXPECT_EQ(text_of(info), "\\b\\5\\d\\6");
}

TEST(InfoString, PutRefusesReservedKeysSetStoresThem) {
    // Created before the puts, so that their warnings are there to be read afterwards.
    LogCapture capture("connectionless_log.txt", "warn");
    InfoString info;
    info_put_str(info, "x", "1");
    // One key for each reserved character. The list must hold just x after every round, which
    // shows that a refused put changes nothing.
    for (const char* key : {"a;b", "a\\b", "a\"b"}) {
        SCOPED_TRACE(key);
        info_put_str(info, key, "v");
        EXPECT_EQ(text_of(info), "\\x\\1");
    }
    const std::string logged = capture.text();
    EXPECT_NE(logged.find("info: refusing key a;b"), std::string::npos) << logged;
    EXPECT_NE(logged.find("brov_common::net::connectionless"), std::string::npos) << logged;
    // set does not check the key, so the one refused above goes in. A semicolon separates nothing
    // in the text form, so the pairs can still be told apart.
    EXPECT_TRUE(info_set_str(info, "a;b", "v"));
    EXPECT_EQ(text_of(info), "\\x\\1\\a;b\\v");
}

TEST(InfoString, NumbersAreDecimal) {
    InfoString info;
    info_set_u8(info, "u8", 255);
    // The lowest 32-bit value is reached by subtraction because 2147483648 on its own does not fit
    // an int.
    info_set_i32(info, "i32", -2147483647 - 1);
    info_set_u32(info, "u32", 4294967295u);
    // Zero becomes the text 0, which is not empty, so the pair is stored and the key is not
    // removed.
    info_put_u8(info, "p8", 0);
    info_put_i32(info, "pi", -5);
    info_put_u32(info, "pu", 118);
    // Twenty digits, the longest text the decimal helper has to produce.
    info_put_u64(info, "p64", 18446744073709551615ull);
    info_put_string(info, "ps", std::string("s"));
    info_set_string(info, "ss", std::string("t"));
    const std::string ref = "r";
    info_set_string_ref(info, "sr", ref);
    EXPECT_EQ(text_of(info),
              "\\u8\\255\\i32\\-2147483648\\u32\\4294967295\\p8\\0\\pi\\-5\\pu\\118"
              "\\p64\\18446744073709551615\\ps\\s\\ss\\t\\sr\\r");
}

// Fills `info` with pairs whose text form is `used` bytes long.
InfoString info_of_length(std::size_t used) {
    InfoString info;
    std::size_t n = 0;
    int i = 0;
    // For 1,000 bytes, three pairs of 2 + 300 + 2 = 304 bytes reach 912, and a fourth fills the
    // remaining 88 with an 84-byte value. The length asked for must leave the last pair room for
    // its key, two backslashes and a value byte.
    while (used - n > 0) {
        // Each round needs a new key, since put would rewrite the value of a repeated one in place
        // and the text would not grow as counted.
        const std::string key = "k" + std::to_string(i++);
        const std::size_t room = used - n;
        // Each pair is key + value + 2 bytes; keep every value at least one byte.
        const std::size_t value_len = room - key.size() - 2 > 300 ? 300 : room - key.size() - 2;
        info_put_str(info, key, std::string(value_len, 'v'));
        n = info_text_length(info);
    }
    return info;
}

TEST(InfoString, SetKeepsTheTextFormBelowTheCap) {
    struct Case {
        std::size_t value_len;  // with 1,000 bytes used and a 10-byte key
        bool accepted;
    };
    // 1000 + 10 + 11 + 2 = 1023 is the longest text set accepts. A 12-byte value makes exactly
    // 1,024 and is refused, as is the next size up.
    const Case cases[] = {{11, true}, {12, false}, {13, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(1000 + 10 + c.value_len + 2);
        LogCapture capture("connectionless_log.txt", "warn");
        InfoString info = info_of_length(1000);
        ASSERT_EQ(info_text_length(info), 1000u);
        // The old pair adds 10 + 3 + 2 = 15 bytes. If set counted them, even the 11-byte value
        // would be refused at 1,038, so the accepted row also shows that set removes before it
        // measures.
        info_put_str(info, "abcdefghij", "old");
        ASSERT_EQ(info_text_length(info), 1015u);
        const bool ok = info_set_str(info, "abcdefghij", std::string(c.value_len, 'x'));
        EXPECT_EQ(ok, c.accepted);
        // Kept in a variable because the value looked up next is a view into it.
        const std::string text = text_of(info);
        const auto value = info_value_for_key(text, "abcdefghij");
        const std::string logged = capture.text();
        if (c.accepted) {
            EXPECT_EQ(value, std::optional<std::string_view>(std::string(c.value_len, 'x')));
            EXPECT_EQ(info_text_length(info), 1023u);
            EXPECT_EQ(logged.find("Info string length exceeded"), std::string::npos);
        } else {
            EXPECT_EQ(value, std::nullopt);  // the old pair stays removed
            EXPECT_EQ(info_text_length(info), 1000u);
            EXPECT_NE(logged.find("Info string length exceeded: abcdefghij"), std::string::npos) << logged;
        }
    }
}

TEST(InfoString, PutHasNoCap) {
    InfoString info = info_of_length(1000);
    info_put_str(info, "abcdefghij", std::string(500, 'x'));
    // 1000 + 10 + 500 + 2 = 1512, well beyond what set would accept.
    EXPECT_EQ(info_text_length(info), 1512u);
    const std::string text = text_of(info);
    EXPECT_EQ(info_value_for_key(text, "abcdefghij")->size(), 500u);
}

TEST(InfoString, Parse) {
    using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;
    struct Case {
        const char* text;
        Pairs pairs;
    };
    // The place of a double backslash decides its meaning. In \a\1\\b\2 it stands where a key
    // should begin, so the parse ends and b is lost. In \a\\b\2 it follows a key, so a gets an
    // empty value and b is still read.
    const Case cases[] = {
        {"\\a\\1\\b\\2", {{"a", "1"}, {"b", "2"}}},
        {"a\\1\\b\\2", {{"a", "1"}, {"b", "2"}}},
        {"\\a\\1\\b", {{"a", "1"}, {"b", ""}}},
        {"\\a\\1\\\\b\\2", {{"a", "1"}}},
        {"\\a\\\\b\\2", {{"a", ""}, {"b", "2"}}},
        {"\\a\\1\\a\\2", {{"a", "1"}, {"a", "2"}}},
        {"\\a\\1\\", {{"a", "1"}}},
        {"\\\\a\\1", {}},
        {"", {}},
        {"\\", {}},
        {"key", {{"key", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The views point into string literals, so they stay valid, and they compare by content,
        // not by address.
        EXPECT_EQ(parse_info_string(c.text), c.pairs);
    }
}

TEST(InfoString, ValueForKey) {
    struct Case {
        const char* text;
        const char* key;
        std::optional<std::string_view> value;
    };
    // Two rows differ from parse_info_string: a double backslash at the start is skipped whole and
    // Bob is found, and a final key without a backslash after it gives none. With the closing
    // backslash, as in \name\, the value is present but empty. Of two pairs with the same key, the
    // first wins.
    const Case cases[] = {
        {"\\\\name\\Bob", "name", "Bob"},
        {"\\\\name\\Bob", "Name", std::nullopt},
        {"\\name", "name", std::nullopt},
        {"\\name\\", "name", ""},
        {"\\rate\\25000\\name\\Bob\\snaps\\20", "name", "Bob"},
        {"\\rate\\25000\\name\\Bob\\snaps\\20", "snaps", "20"},
        {"\\name\\A\\name\\B", "name", "A"},
        {"\\a\\1\\b", "b", std::nullopt},
        {"\\Bob\\name", "name", std::nullopt},  // a value is never a key
        {"", "name", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.key);
        EXPECT_EQ(info_value_for_key(c.text, c.key), c.value);
    }
}

TEST(InfoString, FormatRoundTripsThroughParse) {
    InfoString info;
    info_set_str(info, "name", "Bob");
    info_set_str(info, "rate", "25000");
    // Must outlive the parse below, which returns slices of it.
    const std::string text = format_info_string(info);
    EXPECT_EQ(text, "\\name\\Bob\\rate\\25000");
    EXPECT_EQ(parse_info_string(text),
              (std::vector<std::pair<std::string_view, std::string_view>>{{"name", "Bob"}, {"rate", "25000"}}));
    EXPECT_EQ(format_info_string(InfoString()), "");
}

// ---------------------------------------------------------------------------

struct Server {
    CvarStore cvars;
    // Eight free slots unless a test replaces them, hence sv_maxclients 8 in the empty-server
    // replies.
    std::vector<std::uint8_t> states = std::vector<std::uint8_t>(8, 0);
    std::vector<std::string> archives;

    void set(std::string_view name, std::string value) { cvars.insert_or_assign(name, Cvar{std::move(value), 0}); }
    // The view points into this object's members, so the Server must outlive it, and states and
    // archives must not be resized while it is in use.
    InfoServerView view() const {
        InfoServerView v;
        v.cvars = &cvars;
        v.host_name = "brov";
        v.map_name = "mp_toujane";
        v.gametype = "dm";
        v.slot_states = states;
        v.archive_names = archives;
        return v;
    }
};

TEST(InfoResponse, Cod2EmptyServer) {
    Server s;
    // pure is 1 because an unset sv_pure is not the text 0, and mod is 0 because no cvar or
    // archive name marks a mod. The empty challenge and the optional zeros leave no key behind.
    EXPECT_EQ(info_response_cod2(s.view(), ""),
              "infoResponse\n\\protocol\\118\\hostname\\brov\\mapname\\mp_toujane\\sv_maxclients\\8"
              "\\gametype\\dm\\pure\\1\\hw\\1\\mod\\0\\voice\\0\\pb\\0");
}

TEST(InfoResponse, Cod4EmptyServer) {
    Server s;
    // The same server gives the opposite answers for CoD4: an unset sv_pure reads as 0, so pure is
    // left out and mod is 1.
    EXPECT_EQ(info_response_cod4(s.view(), ""),
              "infoResponse\n\\protocol\\6\\hostname\\brov\\mapname\\mp_toujane\\sv_maxclients\\8"
              "\\gametype\\dm\\hw\\1\\mod\\1\\voice\\0\\pb\\0");
}

TEST(InfoResponse, Cod2EveryKey) {
    Server s;
    // Three states are non-zero, so clients is 3; their different numbers do not matter.
    s.states = {3, 0, 4, 0, 1, 0};
    s.set("sv_privateClients", "2");
    s.set("sv_pure", "1");
    s.set("sv_minPing", "10");
    s.set("sv_maxPing", "300");
    s.set("fs_game", "mods/x");
    s.set("sv_allowAnonymous", "1");
    s.set("sv_disableClientConsole", "1");
    s.set("g_password", "secret");
    s.set("scr_friendlyfire", "2");
    s.set("scr_killcam", "1");
    s.set("sv_voice", "1");
    // Still sent as pb 0, unlike the settings that vanish when they are zero.
    s.set("sv_punkbuster", "0");
    // Slots 6 minus 2 private, plus 1 private slot taken.
    EXPECT_EQ(info_response_cod2(s.view(), "xyz"),
              "infoResponse\n\\challenge\\xyz\\protocol\\118\\hostname\\brov\\mapname\\mp_toujane\\clients\\3"
              "\\sv_maxclients\\5\\gametype\\dm\\pure\\1\\minPing\\10\\maxPing\\300\\game\\mods/x"
              "\\sv_allowAnonymous\\1\\con_disabled\\1\\pswrd\\1\\ff\\2\\kc\\1\\hw\\1\\mod\\1\\voice\\1\\pb\\0");
}

TEST(InfoResponse, Cod4EveryKey) {
    Server s;
    s.states = {3, 0};
    // A non-zero sv_pure with no fs_game is the one combination that gives CoD4 mod 0. Setting
    // fs_game further down turns it into 1.
    s.set("sv_pure", "1");
    s.set("scr_team_fftype", "3");
    s.set("scr_game_allowkillcam", "1");
    s.set("scr_friendlyfire", "9");  // CoD2's names play no part
    s.set("sv_punkbuster", "1");
    EXPECT_EQ(info_response_cod4(s.view(), ""),
              "infoResponse\n\\protocol\\6\\hostname\\brov\\mapname\\mp_toujane\\clients\\1\\sv_maxclients\\2"
              "\\gametype\\dm\\pure\\1\\ff\\3\\kc\\1\\hw\\1\\mod\\0\\voice\\0\\pb\\1");
    s.set("fs_game", "mods/x");
    EXPECT_NE(info_response_cod4(s.view(), "").find("\\game\\mods/x"), std::string::npos);
    EXPECT_NE(info_response_cod4(s.view(), "").find("\\mod\\1"), std::string::npos);
}

TEST(InfoResponse, PureKey) {
    struct Case {
        const char* sv_pure;  // null: unset
        bool cod2_pure;
        bool cod4_pure;
    };
    // The row 00 separates the two rules: as text it differs from 0, so CoD2 sends pure, but as a
    // number it is zero, so CoD4 does not. 2x still reads as non-zero, and an empty value gives
    // the same results as an unset cvar.
    const Case cases[] = {
        {nullptr, true, false}, {"0", false, false}, {"1", true, true},
        {"00", true, false},    {"", true, false},   {"2x", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sv_pure ? c.sv_pure : "(unset)");
        Server s;
        // A null must leave the cvar unset, because the empty string is a row of its own.
        if (c.sv_pure) s.set("sv_pure", c.sv_pure);
        EXPECT_EQ(info_response_cod2(s.view(), "").find("\\pure\\1") != std::string::npos, c.cod2_pure);
        // Searches for the key without its value, so a reply carrying pure 0 would also fail the
        // rows that expect no key.
        EXPECT_EQ(info_response_cod4(s.view(), "").find("\\pure\\") != std::string::npos, c.cod4_pure);
    }
}

TEST(InfoResponse, Cod2MaxClientsCountsTakenPrivateSlots) {
    struct Case {
        const char* private_clients;
        std::vector<std::uint8_t> states;
        const char* expected;  // null: left out
    };
    // With all 4 slots private and one taken, the sum is (4 - 4) + 1 = 1. The text abc reads as 0
    // private slots, so all 3 slots count.
    const Case cases[] = {
        {"4", {0, 0, 0, 0}, nullptr},          // every slot private and free
        {"9", {0, 0, 0, 0}, nullptr},          // lowered to the slot count
        {"4", {0, 2, 0, 0}, "1"},
        {"-3", {0, 0}, "2"},                   // raised to 0
        {"1", {1, 1, 0}, "3"},                 // (3 - 1) + 1
        {"abc", {0, 0, 0}, "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.private_clients);
        Server s;
        s.states = c.states;
        s.set("sv_privateClients", c.private_clients);
        const std::string reply = info_response_cod2(s.view(), "");
        // 13 is the length of infoResponse and its newline. Left in, that prefix would be read as
        // the first key and turn every real key into a value.
        const auto value = info_value_for_key(std::string_view(reply).substr(13), "sv_maxclients");
        if (c.expected) {
            EXPECT_EQ(value, std::optional<std::string_view>(c.expected));
        } else {
            EXPECT_EQ(value, std::nullopt);
        }
    }
    // CoD4 has no private-slot sum, but it too leaves the key out when there are no slots.
    Server none;
    none.states.clear();
    EXPECT_EQ(info_response_cod4(none.view(), "").find("sv_maxclients"), std::string::npos);
}

TEST(InfoResponse, ChallengeAndValuesAreSanitised) {
    Server s;
    s.set("fs_game", "a;b");
    InfoServerView v = s.view();
    v.host_name = "my \"best\" server\\";
    // The challenge loses one of each reserved character. The host name's last backslash matters
    // most: left in, it would read as an empty key and end a parse before mapname.
    const std::string reply = info_response_cod2(v, "12\"3;4\\5");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(reply.rfind("infoResponse\n\\challenge\\12345\\protocol\\118\\hostname\\my best server\\", 0), 0u)
        << reply;
    EXPECT_NE(reply.find("\\game\\ab\\"), std::string::npos);
    // A challenge of reserved characters only is left out.
    EXPECT_EQ(info_response_cod2(s.view(), "\\;").rfind("infoResponse\n\\protocol\\118", 0), 0u);
}

TEST(InfoResponse, WithoutCvarStore) {
    // A default view has no cvars, names, slots or archives. Empty texts and zero counts leave
    // their keys out, while voice and pb read the absent cvars as 0 and are still sent.
    InfoServerView v;
    EXPECT_EQ(info_response_cod2(v, ""), "infoResponse\n\\protocol\\118\\pure\\1\\hw\\1\\mod\\0\\voice\\0\\pb\\0");
}

TEST(PureAndGameInfo, Rules) {
    struct Case {
        const char* sv_pure;
        const char* fs_game;
        std::vector<std::string> archives;
        bool expected;
    };
    // An empty fs_game counts as unset. One name outside the stock pattern is enough, even beside
    // a matching one, and the last rows each break the pattern differently: digit count, letter
    // case, a letter for a digit, another name.
    const Case cases[] = {
        {nullptr, nullptr, {}, false},
        {nullptr, nullptr, {"main/iw_00", "main/iw_15"}, false},
        {"0", nullptr, {"main/iw_00"}, true},
        {"1", nullptr, {"main/iw_00"}, false},
        {nullptr, "mods/x", {}, true},
        {nullptr, "", {"main/iw_00"}, false},
        {nullptr, nullptr, {"main/iw_00", "main/iw_1"}, true},
        {nullptr, nullptr, {"main/iw_123"}, true},
        {nullptr, nullptr, {"main/IW_00"}, true},
        {nullptr, nullptr, {"main/iw_0a"}, true},
        {nullptr, nullptr, {"main/localized_english_iw00"}, true},
    };
    for (const auto& c : cases) {
        Server s;
        if (c.sv_pure) s.set("sv_pure", c.sv_pure);
        if (c.fs_game) s.set("fs_game", c.fs_game);
        s.archives = c.archives;
        SCOPED_TRACE(::testing::PrintToString(c.archives));
        EXPECT_EQ(pure_and_game_info(s.view()), c.expected);
        // The reply takes its mod key from the same function, so both must agree on every row.
        EXPECT_NE(info_response_cod2(s.view(), "").find(c.expected ? "\\mod\\1" : "\\mod\\0"), std::string::npos);
    }
}

}  // namespace
}  // namespace brov::net
