/*
 * Checks the gamestate messages of CoD2 by their exact bytes and those of CoD4 by which
 * configstrings are chosen. The CoD2 tests first pin the message body alone, then send one through
 * a small test world and rebuild the same datagram from the lower-level writers to compare. The
 * CoD4 tests alter a table filled with the built-in constants and look at what is selected, then
 * check how numbers are read out of configstring 12.
 */
#include "server/engine/gamestate.h"

#include <gtest/gtest.h>

#include "cod4/net/constant_cs.h"
#include "common/net/huffman.h"
#include "server/engine/clients_testing.h"
#include "tools/lib/log_capture.h"

namespace brov::server::engine {
namespace {

using testing::client_world;

TEST(GamestateCod2, BodyBytes) {
    GamestateCod2 g;
    g.reliable_sequence = 5;
    g.configstrings = {{0, "\\x\\1"}, {2, "cod"}};
    g.client_number = 3;
    g.checksum_feed = 0x01020304;
    net::MsgBuf msg;
    write_gamestate_cod2(msg, g);
    // Numbers are little-endian: the sequence 5 takes four bytes and each configstring index two,
    // and the texts end in a zero byte. Index 1 was never set and leaves no trace. The client
    // number 3 and the checksum feed, low byte first as 4, 3, 2, 1, close the body.
    const std::vector<std::uint8_t> expected = {1, 5, 0, 0, 0,  2,   0,   0, '\\', 'x', '\\', '1', 0, 2, 2, 0,
                                                'c', 'o', 'd', 0, 7, 3, 0, 0, 0,    4,   3,    2,   1};
    EXPECT_EQ(msg.bytes, expected);
}

TEST(GamestateCod2, SendWritesCommandsFirstAndResetsTheDeltaState) {
    auto w = client_world(4, CONN_ACTIVE, net::NETCHAN_COD2);
    w.host.configstrings.table[0] = "\\x\\1";
    w.host.configstrings.table[2] = "cod";
    ClientNet& net = w.table.slots[3];
    net.chan.outgoing_sequence = 9;
    net.delta_message = 7;
    net.pure_state = 1;
    push_reliable_command(net.ring, "x a", true);
    push_reliable_command(net.ring, "x b", true);
    push_reliable_command(net.ring, "x c", true);
    push_reliable_command(net.ring, "x d", true);
    push_reliable_command(net.ring, "x e", true);
    // Five commands are queued and three acknowledged, so 4 and 5, "x d" and "x e", are still owed
    // and must go out ahead of the gamestate.
    net.ring.acknowledge = 3;
    GamestateSource source;
    source.checksum_feed = 0x01020304;
    tools::LogCapture log("gamestate_cod2.log");
    send_gamestate_cod2(w.host, w.table, 3, source);
    EXPECT_NE(log.text().find("client 3 gamestate, message 9"), std::string::npos);
    EXPECT_EQ(net.gamestate_message, 9);
    // The client starts over from the gamestate, so the old delta base 7 must be dropped.
    EXPECT_EQ(net.delta_message, -1);
    EXPECT_EQ(w.host.engine.clients[3].state, CONN_PRIMED);
    EXPECT_EQ(net.pure_state, PURE_PENDING);
    EXPECT_EQ(net.ring.last_sent, 5);
    EXPECT_EQ(net.chan.outgoing_sequence, 10);
    ASSERT_EQ(w.host.outgoing.size(), 1u);

    // The datagram: sequence, acknowledge, then the coded message; an empty
    // key text (no client command yet) leaves only the key byte's scramble,
    // so compare against the same message coded here.
    net::MsgBuf plain;
    write_server_command_entry(plain, 4, "x d");
    write_server_command_entry(plain, 5, "x e");
    GamestateCod2 g;
    g.reliable_sequence = 5;
    g.configstrings = {{0, "\\x\\1"}, {2, "cod"}};
    g.client_number = 3;
    g.checksum_feed = 0x01020304;
    write_gamestate_cod2(plain, g);
    net::Netchan chan(net::NETCHAN_COD2, 0, 0);
    // Sending moved the real channel on to 10, so this one is set back to 9, the sequence the
    // datagram was written with.
    chan.outgoing_sequence = 9;
    auto expected = net::finish_server_message(chan, 0, plain.bytes, 7, *w.host.engine.huffman);
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(w.host.outgoing[0].bytes, expected[0]);
}

TEST(GamestateCod4, ConfigstringSelection) {
    // Find an index at or above 821 whose constant has a letter.
    std::optional<std::uint16_t> high;
    std::optional<std::uint16_t> low;
    for (std::uint16_t i = 0; i < COD4_GAMESTATE_INDEXES && (!high || !low); ++i) {
        auto c = cod4::constant_configstring(i);
        // A letter is required because flip leaves other characters alone; a constant without one
        // would still equal its table entry and prove nothing about case.
        if (c && c->find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string_view::npos) {
            if (i >= COD4_CASELESS_FROM && !high) high = i;
            if (i < COD4_CASELESS_FROM && !low) low = i;
        }
    }
    ASSERT_TRUE(high && low);
    auto flip = [](std::string_view t) {
        std::string s(t);
        for (char& ch : s) {
            if (ch >= 'a' && ch <= 'z') {
                ch = static_cast<char>(ch - 32);
            } else if (ch >= 'A' && ch <= 'Z') {
                ch = static_cast<char>(ch + 32);
            }
        }
        return s;
    };
    std::vector<std::string> table(3000);
    for (std::uint16_t i = 0; i < table.size(); ++i) {
        table[i] = std::string(cod4::constant_configstring(i).value_or(""));
    }
    // Both entries now differ from their constants in case only. The one below COD4_CASELESS_FROM
    // counts as changed and is sent; the one from there on compares equal and is left out.
    table[*high] = flip(table[*high]);
    table[*low] = flip(table[*low]);
    table[2500] = "beyond";
    std::optional<std::uint16_t> cleared;
    for (std::uint16_t i = 0; i < COD4_GAMESTATE_INDEXES; ++i) {
        if (i != *low && i != *high && cod4::constant_configstring(i).value_or("") != "") {
            cleared = i;
            break;
        }
    }
    ASSERT_TRUE(cleared);
    // An empty text over a constant that is not empty is a change too, so it must be sent.
    table[*cleared] = "";
    auto sent = gamestate_configstrings_cod4(table);
    auto has = [&](std::uint16_t i) {
        for (const auto& [index, text] : sent) {
            if (index == i) return true;
        }
        return false;
    };
    EXPECT_TRUE(has(*low));
    EXPECT_FALSE(has(*high));
    EXPECT_TRUE(has(*cleared));
    EXPECT_FALSE(has(2500));
    for (const auto& [index, text] : sent) EXPECT_LT(index, COD4_GAMESTATE_INDEXES);
}

TEST(GamestateCod4, Configstring12Numbers) {
    struct Case {
        const char* text;
        std::array<std::int32_t, 3> numbers;
    };
    // Reading stops at the first word that is not a number and the remaining places stay 0: in "a
    // 1 2" the later 1 and 2 are not picked up. A fourth number is ignored.
    for (const Case& c : {Case{"1 2 3 4", {1, 2, 3}}, Case{"  7\t-8 x 9", {7, -8, 0}}, Case{"", {0, 0, 0}},
                          Case{"a 1 2", {0, 0, 0}}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(configstring12_numbers_cod4({{12, c.text}}), c.numbers);
    }
}

}  // namespace
}  // namespace brov::server::engine
