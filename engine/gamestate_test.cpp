/*
 * Checks the gamestate of both games at three levels: the bytes or record of the body, the choice
 * and parsing of CoD4 configstrings, and the complete send. The send tests start from an active
 * client whose fields all differ from the reset values, call the send function, then compare the
 * record and the queued datagram. The expected datagram is coded here from a plain message through
 * a second Netchan set to the sequence the client had before the send.
 */
#include "engine/gamestate.h"

#include <gtest/gtest.h>

#include "cod4/net/constant_cs.h"
#include "cod4/net/huffman.h"
#include "engine/clients_testing.h"
#include "net/huffman.h"
#include "testing/log_capture.h"

namespace brov::engine {
namespace {

using testing::client_world;

// With no baselines in the gamestate, each field starts on a byte and the expected bytes can be
// written by hand.
TEST(GamestateCod2, BodyBytes) {
    GamestateCod2 g;
    g.reliable_sequence = 5;
    g.configstrings = {{0, "\\x\\1"}, {2, "cod"}};
    g.client_number = 3;
    g.checksum_feed = 0x01020304;
    net::MsgBuf msg;
    write_gamestate_cod2(msg, g);
    // Numbers are low byte first: op 1 with sequence 5 in four bytes, then op 2 with a two-byte
    // index and a zero-ended text for each configstring. Op 7 follows with client 3, and the feed
    // 0x01020304 reads 4, 3, 2, 1.
    const std::vector<std::uint8_t> expected = {1, 5, 0, 0, 0,  2,   0,   0, '\\', 'x', '\\', '1', 0, 2, 2, 0,
                                                'c', 'o', 'd', 0, 7, 3, 0, 0, 0,    4,   3,    2,   1};
    EXPECT_EQ(msg.bytes, expected);
}

TEST(GamestateCod2, SendWritesCommandsFirstAndResetsTheDeltaState) {
    auto w = engine::testing::client_world<GameKind::Cod2>(4, ConnState::Active);
    w.host.configstrings.table[0] = "\\x\\1";
    w.host.configstrings.table[2] = "cod";
    ClientNet& net = w.table.slots[3];
    // The gamestate must be recorded as message 9, the value before the send, although the channel
    // stands at 10 afterwards.
    net.chan.outgoing_sequence = 9;
    net.delta_message = 7;
    net.pure_state = PureState::Passed;
    push_reliable_command(net.ring, "x a", true);
    push_reliable_command(net.ring, "x b", true);
    push_reliable_command(net.ring, "x c", true);
    push_reliable_command(net.ring, "x d", true);
    push_reliable_command(net.ring, "x e", true);
    // Of the five commands pushed, this leaves 4 and 5 unacknowledged, and just those two must
    // precede the body.
    net.ring.acknowledge = 3;
    GamestateSource source;
    source.checksum_feed = 0x01020304;
    brov::testing::LogCapture log("gamestate_cod2.log");
    send_gamestate_cod2(w.host, w.table, 3, source);
    EXPECT_NE(log.text().find("client 3 gamestate, message 9"), std::string::npos);
    EXPECT_EQ(net.gamestate_message, 9);
    EXPECT_EQ(net.delta_message, -1);
    EXPECT_EQ(w.host.engine.clients[3].state, ConnState::Primed);
    EXPECT_EQ(net.pure_state, PureState::Pending);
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
    // The ring's newest command, not the acknowledged one.
    g.reliable_sequence = 5;
    g.configstrings = {{0, "\\x\\1"}, {2, "cod"}};
    g.client_number = 3;
    g.checksum_feed = 0x01020304;
    write_gamestate_cod2(plain, g);
    // A separate channel is needed because the client's own has already moved past 9.
    net::Netchan chan(net::NETCHAN_COD2, 0, 0);
    chan.outgoing_sequence = 9;
    auto expected = net::finish_server_message(chan, 0, plain.bytes, 7, *message_code<GameKind::Cod2>(w.host.engine.huffman));
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(w.host.outgoing[0].bytes, expected[0]);
}

// Starts from a table in which nothing would be sent and changes four entries, so that each
// selection rule is seen on its own: a case change below 821, one from 821 on, a cleared default
// and an index beyond the limit.
TEST(GamestateCod4, ConfigstringSelection) {
    // Find an index at or above 821 whose constant has a letter.
    std::optional<std::uint16_t> high;
    std::optional<std::uint16_t> low;
    for (std::uint16_t i = 0; i < COD4_GAMESTATE_INDEXES && (!high || !low); ++i) {
        auto c = cod4::constant_configstring(i);
        // The constant needs a letter, since flipping the case of a text without one would change
        // nothing and the entry would equal its default on either side of 821.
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
                // Upper and lower case letters are 32 apart in ASCII.
                ch = static_cast<char>(ch - 32);
            } else if (ch >= 'A' && ch <= 'Z') {
                ch = static_cast<char>(ch + 32);
            }
        }
        return s;
    };
    // Longer than the 2442 indexes considered, so there is room for an entry past the limit.
    std::vector<std::string> table(3000);
    for (std::uint16_t i = 0; i < table.size(); ++i) {
        // An index without a constant gets an empty text, which is also left out.
        table[i] = std::string(cod4::constant_configstring(i).value_or(""));
    }
    table[*high] = flip(table[*high]);
    table[*low] = flip(table[*low]);
    table[2500] = "beyond";
    std::optional<std::uint16_t> cleared;
    for (std::uint16_t i = 0; i < COD4_GAMESTATE_INDEXES; ++i) {
        // Skips the two flipped entries and empty defaults: clearing an entry whose default is
        // already empty would leave it equal and unsent.
        if (i != *low && i != *high && cod4::constant_configstring(i).value_or("") != "") {
            cleared = i;
            break;
        }
    }
    ASSERT_TRUE(cleared);
    table[*cleared] = "";
    auto sent = gamestate_configstrings_cod4(table);
    auto has = [&](std::uint16_t i) {
        for (const auto& [index, text] : sent) {
            if (index == i) return true;
        }
        return false;
    };
    // The flipped text differs byte for byte below 821 and is sent; from 821 on the same kind of
    // change counts as equal.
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
    // In turn: a fourth word is ignored, mixed white space and a negative number are read up to
    // the first word that is no number, an included empty text gives zeros, and a bad first word
    // hides the good ones after it.
    for (const Case& c : {Case{"1 2 3 4", {1, 2, 3}}, Case{"  7\t-8 x 9", {7, -8, 0}}, Case{"", {0, 0, 0}},
                          Case{"a 1 2", {0, 0, 0}}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(configstring12_numbers_cod4({{12, c.text}}), c.numbers);
    }
}

// A table that selects nothing, so a test sees in the block only the entries it changes itself.
std::vector<std::string> cod4_default_table() {
    std::vector<std::string> table(2500);
    for (std::uint16_t i = 0; i < table.size(); ++i) table[i] = std::string(cod4::constant_configstring(i).value_or(""));
    return table;
}

// One past configstring 12, so that it follows 12 in the block.
std::uint16_t index_without_constant() {
    for (std::uint16_t i = 13; i < COD4_GAMESTATE_INDEXES; ++i) {
        if (!cod4::constant_configstring(i)) return i;
    }
    // ADD_FAILURE marks the test failed but does not leave the function, so a value must still be
    // returned.
    ADD_FAILURE() << "every index has a constant";
    return 0;
}

// Covers the whole record: sequence, trailer, the numbers of configstring 12, and the order of the
// items.
TEST(GamestateCod4, BuildGivesOneBlockTheBaselinesAndTheShortTrailer) {
    std::vector<std::string> table = cod4_default_table();
    const std::uint16_t free_index = index_without_constant();
    table[12] = "5 6 7 8";
    table[free_index] = "caf\xC3\xA9";  // UTF-8 in the table, Latin-1 on the wire
    cod4::EntityMapCod4 baselines;
    cod4::EntityStateCod4 a{};
    a[0] = 4;
    a[1] = 2;
    cod4::EntityStateCod4 b{};
    b[0] = 9;
    // Inserted with 9 before 4 to show that the items come out by entity number, not by insertion.
    baselines[9] = b;
    baselines[4] = a;
    GamestateRecordCod4 g = build_gamestate_cod4(17, table, baselines, 3, -2);
    EXPECT_EQ(g.wire.reliable_sequence, 17u);
    EXPECT_FALSE(g.wire.long_form);
    EXPECT_EQ(g.wire.trailer[0], 3u);
    // The feed -2 seen as an unsigned word.
    EXPECT_EQ(g.wire.trailer[1], 0xFFFFFFFEu);
    EXPECT_EQ(g.configstring12, (std::array<std::int32_t, 3>{5, 6, 7}));
    // One configstring block and two baselines.
    ASSERT_EQ(g.wire.items.size(), 3u);
    const auto* block = std::get_if<cod4::ConfigstringBlockCod4>(&g.wire.items[0]);
    ASSERT_NE(block, nullptr);
    // Only the two changed texts differ from the defaults.
    ASSERT_EQ(block->strings.size(), 2u);
    EXPECT_EQ(block->strings[0].index, 12);
    EXPECT_EQ(block->strings[0].text, "5 6 7 8");
    EXPECT_EQ(block->strings[1].index, free_index);
    EXPECT_EQ(block->strings[1].text, "caf\xE9");
    static const cod4::EntityStateCod4 zero{};
    std::uint32_t expected_number = 4;
    for (std::size_t i = 1; i < 3; ++i) {
        const auto* item = std::get_if<cod4::BaselineItemCod4>(&g.wire.items[i]);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->number, expected_number);
        // The expected plan is computed again from the same zero state, so the test checks that
        // each item is paired with its own entity rather than the plan's contents.
        const cod4::StatePlanCod4 plan = cod4::plan_entity_cod4(zero, baselines.at(expected_number));
        EXPECT_EQ(item->plan.header, plan.header);
        EXPECT_EQ(item->plan.codes, plan.codes);
        expected_number = 9;
    }
}

TEST(GamestateCod4, Configstring12FallsBackToItsDefault) {
    std::vector<std::string> table = cod4_default_table();
    GamestateRecordCod4 g = build_gamestate_cod4(0, table, {}, 0, 0);
    // The build finds no index 12 in its selection and falls back to the constant, while the call
    // here is given that text directly. The test therefore holds whatever the default says.
    EXPECT_EQ(g.configstring12, configstring12_numbers_cod4({{12, table[12]}}));
    // The block is present even with no strings in it.
    EXPECT_EQ(g.wire.items.size(), 1u);
}

// The CoD4 counterpart of the CoD2 send test, with one baseline so that the body has an entity in
// it.
TEST(GamestateCod4, SendWritesCommandsFirstAndUsesTheCod4Code) {
    auto w = engine::testing::client_world<GameKind::Cod4>(4, ConnState::Active);
    w.host.configstrings.table = cod4_default_table();
    w.host.configstrings.table[12] = "1 2 3";
    ClientNet& net = w.table.slots[2];
    net.chan.outgoing_sequence = 21;
    net.delta_message = 20;
    net.pure_state = PureState::Passed;
    push_reliable_command(net.ring, "x a", true);
    push_reliable_command(net.ring, "x b", true);
    push_reliable_command(net.ring, "x c", true);
    // Leaves commands 2 and 3 of the three to be sent.
    net.ring.acknowledge = 1;
    GamestateSource source;
    source.checksum_feed = 0x0A0B0C0D;
    cod4::EntityStateCod4 e{};
    e[0] = 5;
    source.baselines_cod4[5] = e;
    brov::testing::LogCapture log("gamestate_cod4.log");
    send_gamestate_cod4(w.host, w.table, 2, source);
    EXPECT_NE(log.text().find("client 2 gamestate, message 21"), std::string::npos);
    EXPECT_EQ(net.gamestate_message, 21);
    EXPECT_EQ(net.delta_message, -1);
    EXPECT_EQ(w.host.engine.clients[2].state, ConnState::Primed);
    EXPECT_EQ(net.pure_state, PureState::Pending);
    EXPECT_EQ(net.ring.last_sent, 3);
    ASSERT_EQ(w.host.outgoing.size(), 1u);

    net::MsgBuf plain;
    // Two command entries, each op 4, a four-byte sequence and a zero-ended text, followed by the
    // first five bytes of the body: op 1 and sequence 3.
    const std::vector<std::uint8_t> head = {4, 2, 0, 0, 0, 'x', ' ', 'b', 0, 4, 3, 0, 0, 0, 'x', ' ', 'c', 0,
                                            1, 3, 0, 0, 0};
    cod4::write_gamestate_cod4(
        plain, build_gamestate_cod4(3, w.host.configstrings.table, source.baselines_cod4, 2, 0x0A0B0C0D).wire,
        source.baselines_cod4);
    // The last five bytes of the head are held back because the body already starts with them. The
    // comparison below then checks them against what the writer produced.
    plain.bytes.insert(plain.bytes.begin(), head.begin(), head.end() - 5);
    ASSERT_GE(plain.bytes.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), plain.bytes.begin()));
    // The expected message has one more byte after the body, and it must be added before coding
    // because the Huffman code covers it too.
    plain.bytes.push_back(7);
    net::Netchan chan(net::NETCHAN_COD4, 0, 0);
    chan.outgoing_sequence = 21;
    const cod4::Cod4HuffmanCode code = cod4::build_huffman_cod4();
    auto expected = net::netchan_transmit(chan, 0, cod4::huffman_encode_cod4(code, plain.bytes));
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(w.host.outgoing[0].bytes, expected[0]);
}

// Two separate checks: slot 1 exists but is not in use, and slot 2 is one past the end of a table
// of two. Both throw before the empty source is read.
TEST(GamestateCod4, AFreeRecordIsAnInternalError) {
    auto w = engine::testing::client_world<GameKind::Cod4>(2, ConnState::Active);
    w.host.engine.clients[1].in_use = false;
    EXPECT_THROW(send_gamestate_cod4(w.host, w.table, 1, {}), InternalError);
    EXPECT_THROW(send_gamestate_cod4(w.host, w.table, 2, {}), InternalError);
}

}  // namespace
}  // namespace brov::engine
