#include "net/netchan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "net/huffman_testing.h"
#include "tools/fixtures/cod1_client.h"

namespace brov::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t get32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(NetchanReceive, HeaderFieldsAndUnscramble) {
    Netchan chan(NETCHAN_COD2, 0x12345678, 999);
    chan.reliable_commands[5] = "ab";
    // Starting key 0x78 ^ 0x9A ^ 0xF0 = 0x12; the key text 'ab' turns it into
    // 0x73, 0xB7, 0xD6 for the three bytes.
    const Bytes d = tools::client_datagram({7, 999, 0x9A, 0xF0, 5 + 128}, Bytes{0x73, 0xB7, 0xD6 ^ 0x41});
    const auto p = netchan_receive(chan, d);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->payload, (Bytes{0x00, 0x00, 0x41}));
    EXPECT_EQ(p->sequence, 7);
    EXPECT_EQ(p->server_id, 0x9A);
    EXPECT_EQ(p->message_acknowledge, 0xF0);
    EXPECT_EQ(p->reliable_acknowledge, 5 + 128);
    EXPECT_EQ(chan.incoming_sequence, 0);  // the channel is left to the caller
}

TEST(NetchanReceive, EmptyKeyTextUsesTheStartingKeyAlone) {
    Netchan chan(NETCHAN_COD1, 0x01, 0);
    const Bytes d = tools::client_datagram({1, 0, 0x02, 0x04, 3}, Bytes{0x07, 0x07, 0x00});
    const auto p = netchan_receive(chan, d);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->payload, (Bytes{0x00, 0x00, 0x07}));
}

TEST(NetchanReceive, SizesAndSequences) {
    struct Case {
        const char* name;
        std::size_t size;
        std::uint32_t sequence;
        bool accepted;
    };
    const Case cases[] = {
        {"header alone", 15, 11, true},
        {"shorter than the header", 14, 11, false},
        {"largest", 1400, 11, true},
        {"one byte too long", 1401, 11, false},
        {"sequence equal to incoming", 100, 10, false},
        {"sequence older than incoming", 100, 9, false},
        {"fragment bit", 100, 0x8000000B, false},
        {"negative", 100, 0xFFFFFFFF, false},
    };
    Netchan chan(NETCHAN_COD4, 0, 0);
    chan.incoming_sequence = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes d = tools::client_datagram({c.sequence, 0, 0, 0, 0}, Bytes{});
        d.resize(c.size, 0);
        const auto p = netchan_receive(chan, d);
        EXPECT_EQ(p.has_value(), c.accepted);
        if (p) {
            EXPECT_EQ(p->payload.size(), c.size - 15);
        }
    }
}

TEST(NetchanTransmit, ExactSingleDatagram) {
    Netchan chan(NETCHAN_COD2, 0x100, 0);  // key = 1 ^ 0x100, low byte 0x01
    auto out = netchan_transmit(chan, 0x11223344, Bytes{0, 0, 0});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (Bytes{0x01, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0x01, 0x01, 0x01}));
    EXPECT_EQ(chan.outgoing_sequence, 2);

    chan.last_client_command = "ab";
    out = netchan_transmit(chan, 0, Bytes{0, 0, 0});
    ASSERT_EQ(out.size(), 1u);
    // Starting key 2: 2 ^ 0x61, then ^ 0xC4, then ^ 0x61.
    EXPECT_EQ(out[0], (Bytes{0x02, 0, 0, 0, 0, 0, 0, 0, 0x63, 0xA7, 0xC6}));
    EXPECT_EQ(chan.outgoing_sequence, 3);
}

// The key text goes round and round a payload longer than it, at every
// length from one character: each byte against the rule written out.
TEST(NetchanTransmit, KeyTextGoesRoundLongPayloads) {
    std::mt19937 rng(515);
    for (std::size_t length = 1; length <= 40; ++length) {
        SCOPED_TRACE(length);
        Netchan chan(NETCHAN_COD2, rng(), 0);
        std::string text(length, ' ');
        for (char& c : text) c = static_cast<char>('!' + rng() % 90);
        chan.last_client_command = text;
        Bytes payload(rng() % 1200);
        for (auto& b : payload) b = static_cast<std::uint8_t>(rng());
        auto key = static_cast<std::uint8_t>(static_cast<std::uint32_t>(chan.outgoing_sequence) ^ chan.challenge);
        Bytes expected = payload;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            key = static_cast<std::uint8_t>(key ^ (static_cast<unsigned char>(text[k % length]) << (k & 1)));
            expected[k] ^= key;
        }
        const auto out = netchan_transmit(chan, 0, payload);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(Bytes(out[0].begin() + 8, out[0].end()), expected);
    }
}

TEST(NetchanTransmit, EmptyPayloadStillTakesASequence) {
    Netchan chan(NETCHAN_COD1, 0, 0);
    const auto out = netchan_transmit(chan, 5, Bytes{});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (Bytes{1, 0, 0, 0, 5, 0, 0, 0}));
    EXPECT_EQ(chan.outgoing_sequence, 2);
}

TEST(NetchanTransmit, Fragmenting) {
    struct Case {
        std::size_t body;
        std::vector<std::size_t> fragments;  // empty: one plain datagram
    };
    const Case cases[] = {
        {1299, {}},
        {1300, {1300, 0}},
        {2600, {1300, 1300, 0}},
        {2700, {1300, 1300, 100}},
    };
    for (const NetchanConfig& config : {NETCHAN_COD1, NETCHAN_COD2}) {
        const std::size_t width = config.fragment_offset_bytes;
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "body " << c.body << " width " << width);
            Netchan chan(config, 0xABCDEF, 0);
            chan.outgoing_sequence = 41;
            Bytes payload(c.body - 4);
            for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
            const auto out = netchan_transmit(chan, 0x01020304, payload);
            EXPECT_EQ(chan.outgoing_sequence, 42);
            if (c.fragments.empty()) {
                ASSERT_EQ(out.size(), 1u);
                EXPECT_EQ(out[0].size(), c.body + 4);
                EXPECT_EQ(get32(out[0], 0), 41u);
                continue;
            }
            ASSERT_EQ(out.size(), c.fragments.size());
            Bytes body;
            for (std::size_t i = 0; i < out.size(); ++i) {
                const Bytes& f = out[i];
                ASSERT_EQ(f.size(), 4 + width + 2 + c.fragments[i]);
                EXPECT_EQ(get32(f, 0), 41u | 0x80000000u);
                std::size_t start = f[4] | f[5] << 8;
                if (width == 4) start |= static_cast<std::size_t>(f[6]) << 16 | static_cast<std::size_t>(f[7]) << 24;
                EXPECT_EQ(start, body.size());
                EXPECT_EQ(static_cast<std::size_t>(f[4 + width] | f[5 + width] << 8), c.fragments[i]);
                body.insert(body.end(), f.begin() + static_cast<std::ptrdiff_t>(6 + width), f.end());
            }
            ASSERT_EQ(body.size(), c.body);
            EXPECT_EQ(get32(body, 0), 0x01020304u);  // the ack stays plain
        }
    }
}

// The scramble as the wire defines it, for expected bytes.
Bytes scrambled(Bytes payload, std::uint8_t key, const Bytes& text) {
    for (std::size_t k = 0; k < payload.size(); ++k) {
        const unsigned t = text.empty() ? 0u : text[k % text.size()];
        key = static_cast<std::uint8_t>(key ^ (t << (k % 2)));
        payload[k] ^= key;
    }
    return payload;
}

// The word-at-a-time scramble against the byte-at-a-time one: every length
// up to a few words (each partial last word), texts shorter and longer than
// a word and of every length round a word's, odd and even (an odd one repeats
// its keys only after twice its length), payloads shorter and longer than a
// few such periods (keys worked out word by word, or taken from one period),
// texts holding high bytes (whose shifted top bit must not reach the next
// lane), and spans that start off a word's alignment.
TEST(NetchanScramble, EqualsTheByteAtATimeScrambleAtEveryLengthAndText) {
    std::mt19937 rng(6271);
    std::uniform_int_distribution<int> byte(0, 255);
    auto random_bytes = [&](std::size_t n) {
        Bytes out(n);
        for (auto& b : out) b = static_cast<std::uint8_t>(byte(rng));
        return out;
    };
    std::vector<std::size_t> text_lengths;
    for (std::size_t n = 0; n <= 20; ++n) text_lengths.push_back(n);
    for (const std::size_t n : {31u, 64u, 65u, 200u}) text_lengths.push_back(n);
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 40; ++n) sizes.push_back(n);
    for (const std::size_t n : {63u, 64u, 65u, 100u, 111u, 151u, 257u, 700u, 1296u, 1385u, 4099u}) sizes.push_back(n);
    std::size_t checked = 0;
    for (const std::size_t text_length : text_lengths) {
        for (const std::size_t size : sizes) {
            Bytes text = random_bytes(text_length);
            if (text_length > 0 && size % 3 == 0) text[0] = 0xFF;
            const auto key = static_cast<std::uint8_t>(byte(rng));
            const std::size_t offset = size % 8;
            Bytes room = random_bytes(offset + size + 8);
            const Bytes before = room;
            const std::span<std::uint8_t> payload(room.data() + offset, size);
            const Bytes plain(payload.begin(), payload.end());
            netchan_scramble(payload, key, text);
            ASSERT_EQ(Bytes(payload.begin(), payload.end()), scrambled(plain, key, text))
                << "size " << size << ", text " << text_length;
            // Nothing around the span is touched.
            ASSERT_TRUE(std::equal(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(offset), before.begin()));
            ASSERT_TRUE(std::equal(room.begin() + static_cast<std::ptrdiff_t>(offset + size), room.end(),
                                   before.begin() + static_cast<std::ptrdiff_t>(offset + size)));
            netchan_scramble(payload, key, text);
            ASSERT_EQ(room, before);
            ++checked;
        }
    }
    EXPECT_EQ(checked, text_lengths.size() * sizes.size());
}

TEST(NetchanTransmit, StrictKeyTextNarrowsHighBytes) {
    struct Case {
        const char* name;
        std::string command;  // UTF-8
        Bytes cod1_key;
        Bytes cod2_key;
    };
    const Case cases[] = {
        {"U+0092 counts as a quote for CoD1", "x\xC2\x92", {'x', 0x27}, {'x', 0x92}},
        {"e acute counts as a dot for CoD1", "\xC3\xA9y", {0x2E, 'y'}, {0xE9, 'y'}},
        {"ascii is kept", "ok", {'o', 'k'}, {'o', 'k'}},
    };
    const Bytes payload(16, 0x5A);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::pair<NetchanConfig, const Bytes*> games[] = {
            {NETCHAN_COD1, &c.cod1_key}, {NETCHAN_COD2, &c.cod2_key}, {NETCHAN_COD4, &c.cod2_key}};
        for (const auto& [config, key_text] : games) {
            Netchan chan(config, 77, 0);
            chan.last_client_command = c.command;
            const auto out = netchan_transmit(chan, 0, payload);
            ASSERT_EQ(out.size(), 1u);
            Bytes expected = {1, 0, 0, 0, 0, 0, 0, 0};
            const Bytes body = scrambled(payload, 1 ^ 77, *key_text);
            expected.insert(expected.end(), body.begin(), body.end());
            EXPECT_EQ(out[0], expected);
        }
    }
}

TEST(NetchanTransmit, ReceiveUndoesTheScrambleOfTheSameKey) {
    // A client datagram scrambled with the server's formula and the same key
    // bytes reads back: the scramble is its own inverse.
    Netchan server(NETCHAN_COD2, 0x55, 0);
    server.last_client_command = "say hello";
    server.outgoing_sequence = 0x10;
    const Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const auto out = netchan_transmit(server, 0, payload);
    ASSERT_EQ(out.size(), 1u);
    // Starting key of the server datagram is 0x10 ^ 0x55; a client datagram
    // with server id 0x10 and message ack 0 has the key 0x55 ^ 0x10.
    Netchan client_side(NETCHAN_COD2, 0x55, 0);
    client_side.reliable_commands[3] = "say hello";
    const Bytes scrambled(out[0].begin() + 8, out[0].end());
    const auto p = netchan_receive(client_side, tools::client_datagram({1, 0, 0x10, 0, 3}, scrambled));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->payload, payload);
}

TEST(NetchanTransmit, SequenceWraps) {
    struct Case {
        std::int32_t in;
        std::int32_t out;
    };
    const Case cases[] = {
        {1, 2},
        {-2, -1},
        {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(netchan_next_sequence(c.in), c.out);
    }
}

TEST(NetchanTransmit, FinishServerMessageEndsCodesAndFrames) {
    const HuffmanCode code = build_huffman_code();
    Netchan chan(NETCHAN_COD1, 0, 0);
    const Bytes message = {'a', 'b', 'c'};
    const auto out = finish_server_message(chan, 9, message, 8, code);
    ASSERT_EQ(out.size(), 1u);
    Netchan same(NETCHAN_COD1, 0, 0);
    const auto expected = netchan_transmit(same, 9, huffman_encode_buffer(code, Bytes{'a', 'b', 'c', 8}));
    EXPECT_EQ(out, expected);
    EXPECT_EQ(chan.outgoing_sequence, 2);
}

TEST(NetchanTransmit, IntoAReusedListGivesTheSameDatagrams) {
    // One list serves messages of every size in turn: longer and shorter
    // than the last, fragmented or not, with stale entries past the count.
    std::mt19937 rng(124);
    Netchan fresh(NETCHAN_COD1, 0x5A5A, 0);
    Netchan reused(NETCHAN_COD1, 0x5A5A, 0);
    fresh.last_client_command = reused.last_client_command = "cmd with key text";
    std::vector<Bytes> out;
    for (const std::size_t size : {3000u, 10u, 1296u, 1297u, 0u, 3900u, 600u}) {
        SCOPED_TRACE(size);
        Bytes payload(size);
        for (auto& b : payload) b = static_cast<std::uint8_t>(rng());
        const std::vector<Bytes> expected = netchan_transmit(fresh, 77, payload);
        const std::size_t count = netchan_transmit_into(reused, 77, payload, out);
        ASSERT_EQ(count, expected.size());
        ASSERT_GE(out.size(), count);
        EXPECT_EQ(std::vector<Bytes>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count)),
                  expected);
        EXPECT_EQ(reused.outgoing_sequence, fresh.outgoing_sequence);
    }
}

TEST(NetchanTransmit, AnUnfragmentedDatagramHasRoomForAnyOther) {
    // A list a short message leaves takes the longest unfragmented one in
    // place, so kept lists never grow from send to send.
    Netchan chan(NETCHAN_COD1, 0x5A5A, 0);
    std::vector<Bytes> out;
    ASSERT_EQ(netchan_transmit_into(chan, 77, Bytes(3), out), 1u);
    const std::uint8_t* room = out[0].data();
    EXPECT_GE(out[0].capacity(), NETCHAN_FRAGMENT_SIZE + 8);
    ASSERT_EQ(netchan_transmit_into(chan, 77, Bytes(NETCHAN_FRAGMENT_SIZE - 5), out), 1u);
    EXPECT_EQ(out[0].size(), NETCHAN_FRAGMENT_SIZE + 3);
    EXPECT_EQ(out[0].data(), room);
}

// Each packet hands its payload's room on to the next one the thread
// receives: a short datagram after a long one holds its own bytes and
// nothing of the long one's, and packets alive at once hold their own.
TEST(NetchanReceive, APayloadRoomHandedOnHoldsEachDatagramAlone) {
    std::mt19937 rng(351);
    Netchan chan(NETCHAN_COD1, 0x3C, 0);
    chan.reliable_commands[2] = "say hi";
    const Bytes text = {'s', 'a', 'y', ' ', 'h', 'i'};
    std::uint32_t sequence = 0;
    const auto datagram_of = [&](const Bytes& plain) {
        const auto key = static_cast<std::uint8_t>(0x3C ^ 0x10 ^ 5);
        return tools::client_datagram({++sequence, 0, 0x10, 5, 2}, scrambled(plain, key, text));
    };
    const auto random_bytes = [&](std::size_t size) {
        Bytes b(size);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        return b;
    };
    const std::uint8_t* room = nullptr;
    for (const std::size_t size :
         {NETCHAN_MAX_CLIENT_PAYLOAD, std::size_t{3}, std::size_t{0}, std::size_t{700}, std::size_t{1},
          NETCHAN_MAX_CLIENT_PAYLOAD, std::size_t{17}}) {
        SCOPED_TRACE(size);
        const Bytes plain = random_bytes(size);
        const auto p = netchan_receive(chan, datagram_of(plain));
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->payload, plain);
        // The last packet's room serves again.
        if (room != nullptr) {
            EXPECT_EQ(p->payload.data(), room);
        }
        room = p->payload.data();
    }
    const Bytes long_one = random_bytes(1200);
    const Bytes short_one = random_bytes(9);
    const auto first = netchan_receive(chan, datagram_of(long_one));
    const auto second = netchan_receive(chan, datagram_of(short_one));
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(first->payload, long_one);
    EXPECT_EQ(second->payload, short_one);
}

// The received payload against the plain unscramble: the header's starting
// key and the whole key text as Latin-1, byte after byte. Key texts of
// plain ASCII, with a character of two, three or four bytes or a stray
// byte before, at or past the payload's end, longer and shorter than the
// payload and round its last word; payloads of every size up to a few
// words and some long ones.
TEST(NetchanReceive, AKeyTextCutToThePayloadUnscramblesAsTheWholeText) {
    std::mt19937 rng(40317);
    const auto random_bytes = [&](std::size_t size) {
        Bytes b(size);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        return b;
    };
    const std::string_view odd_parts[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x92", "\xFF"};
    std::size_t long_texts = 0;
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        const std::size_t size = round % 4 == 0 ? rng() % NETCHAN_MAX_CLIENT_PAYLOAD : rng() % 40;
        std::string text;
        const std::size_t length = rng() % 3 == 0 ? size + rng() % 10 : rng() % 60;
        for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(' ' + rng() % 95));
        if (rng() % 2 == 0) {
            const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
            text.insert(at, odd_parts[rng() % std::size(odd_parts)]);
        }
        long_texts += text.size() >= size;
        const auto challenge = static_cast<std::uint32_t>(rng());
        Netchan chan(NETCHAN_COD1, challenge, 0);
        const std::uint32_t reliable = rng() % 200;
        chan.reliable_commands[reliable % chan.reliable_commands.size()] = text;
        const auto server_id = static_cast<std::uint8_t>(rng());
        const std::uint32_t acknowledge = rng();
        const Bytes plain = random_bytes(size);
        std::vector<std::uint8_t> key_text;
        encode_latin1_append(text, key_text);
        const auto key = static_cast<std::uint8_t>(challenge ^ server_id ^ acknowledge);
        const auto p = netchan_receive(
            chan, tools::client_datagram({1, 0, server_id, acknowledge, reliable}, scrambled(plain, key, key_text)));
        ASSERT_TRUE(p.has_value());
        ASSERT_EQ(p->payload, plain) << "size " << size << ", text " << text.size();
    }
    // Most texts reach past the payloads.
    EXPECT_GT(long_texts, 1500u);
}

// A finished server message against the message joined with its end op,
// coded and transmitted: lengths that stay one datagram, that reach the
// fragment size and that fragment, into one list reused.
TEST(NetchanTransmit, FinishedMessagesAreTheJoinedMessageCodedAndTransmitted) {
    const HuffmanCode code = build_huffman_code();
    std::mt19937 rng(2718);
    Netchan chan(NETCHAN_COD1, 0x51, 0);
    Netchan same(NETCHAN_COD1, 0x51, 0);
    chan.last_client_command = same.last_client_command = "say \xC3\xA9t\xC3\xA9";
    std::vector<Bytes> out;
    for (const std::size_t size : {0u, 1u, 9u, 700u, 1290u, 1400u, 2700u, 40u, 5000u, 3u}) {
        SCOPED_TRACE(size);
        Bytes message(size);
        for (auto& b : message) b = static_cast<std::uint8_t>(rng() % 2 == 0 ? rng() % 16 : rng());
        const auto end_op = static_cast<std::uint8_t>(size % 2 == 0 ? 8 : 7);
        const std::size_t count = finish_server_message_into(chan, 33, message, end_op, code, out);
        Bytes joined = message;
        joined.push_back(end_op);
        const std::vector<Bytes> expected = netchan_transmit(same, 33, huffman_encode_buffer(code, joined));
        ASSERT_EQ(std::vector<Bytes>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count)), expected);
    }
}


// Finished server messages of every length from 0 to past the fragment
// size, and some long ones, with random bytes, against the datagrams framed
// by hand from the message's words packed bit by bit and scrambled byte by
// byte: messages that cannot fragment (coded in the datagram's place),
// those that might but fit one datagram and those that fragment, on both
// fragment widths, strict and not, with key texts of plain ASCII shorter
// and longer than the payload, empty, or holding high bytes; one list
// serves every message in turn.
TEST(NetchanTransmit, FinishedMessagesOfEveryLengthAreTheMessagesWordsFramedByHand) {
    const HuffmanCode code = build_huffman_code();
    std::mt19937 rng(239);
    const std::string texts[] = {"", "cmd", "userinfo \\name\\player\\rate\\25000\\snaps\\20", std::string(1500, 'k'),
                                 "say \xC3\xA9t\xC3\xA9 \xE2\x80\x99", "\x92 x"};
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 2200; ++n) sizes.push_back(n);
    for (const std::size_t n : {4000u, 9000u, 30000u}) sizes.push_back(n);
    for (const NetchanConfig& config : {NETCHAN_COD1, NETCHAN_COD2}) {
        const std::size_t width = static_cast<std::size_t>(config.fragment_offset_bytes);
        Netchan chan(config, 0x9E3779B9u, 0);
        chan.outgoing_sequence = 0x7FFFFFF0;
        std::vector<Bytes> out;
        std::size_t fragmented = 0;
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(size);
            const std::string& text = texts[rng() % std::size(texts)];
            chan.last_client_command = text;
            Bytes message(size);
            // Mostly small bytes, as messages are, so that lengths round the
            // fragment size come out both sides of it.
            for (auto& b : message) b = static_cast<std::uint8_t>(rng() % 3 != 0 ? rng() % 8 : rng());
            const auto end_op = static_cast<std::uint8_t>(rng() % 2 == 0 ? 8 : 7);
            const auto ack = static_cast<std::uint32_t>(rng());
            const auto sequence = static_cast<std::uint32_t>(chan.outgoing_sequence);
            const std::size_t count = finish_server_message_into(chan, ack, message, end_op, code, out);

            Bytes joined = message;
            joined.push_back(end_op);
            Bytes key_text;
            encode_latin1_append(text, key_text);
            if (config.strict_key_text) {
                for (auto& b : key_text) b = b == 0x92 ? 0x27 : b >= 0x80 ? 0x2E : b;
            }
            Bytes body = {static_cast<std::uint8_t>(ack), static_cast<std::uint8_t>(ack >> 8),
                          static_cast<std::uint8_t>(ack >> 16), static_cast<std::uint8_t>(ack >> 24)};
            const Bytes scrambled_payload =
                scrambled(testing::reference_pack_words(joined, [&](std::uint8_t b) { return code.code(b); }),
                          static_cast<std::uint8_t>(sequence ^ 0x9E3779B9u), key_text);
            body.insert(body.end(), scrambled_payload.begin(), scrambled_payload.end());
            std::vector<Bytes> expected;
            const auto put = [](Bytes& d, std::uint32_t value, std::size_t bytes) {
                for (std::size_t i = 0; i < bytes; ++i) d.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
            };
            if (body.size() < NETCHAN_FRAGMENT_SIZE) {
                Bytes d;
                put(d, sequence, 4);
                d.insert(d.end(), body.begin(), body.end());
                expected.push_back(d);
            } else {
                ++fragmented;
                for (std::size_t start = 0;; start += NETCHAN_FRAGMENT_SIZE) {
                    const std::size_t length = std::min(NETCHAN_FRAGMENT_SIZE, body.size() - start);
                    Bytes d;
                    put(d, sequence | NETCHAN_FRAGMENT_BIT, 4);
                    put(d, static_cast<std::uint32_t>(start), width);
                    put(d, static_cast<std::uint32_t>(length), 2);
                    d.insert(d.end(), body.begin() + static_cast<std::ptrdiff_t>(start),
                             body.begin() + static_cast<std::ptrdiff_t>(start + length));
                    expected.push_back(d);
                    if (length < NETCHAN_FRAGMENT_SIZE) break;
                }
            }
            ASSERT_EQ(std::vector<Bytes>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count)), expected);
            EXPECT_EQ(chan.outgoing_sequence, netchan_next_sequence(static_cast<std::int32_t>(sequence)));
            // A single datagram's list keeps room for any other.
            if (count == 1) {
                EXPECT_GE(out[0].capacity(), NETCHAN_FRAGMENT_SIZE + 8);
            }
        }
        // The lengths reach each way of sending.
        EXPECT_GT(fragmented, 100u);
        EXPECT_LT(fragmented, sizes.size() - 1000);
    }
}

}  // namespace
}  // namespace brov::net
