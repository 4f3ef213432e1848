/*
 * Checks the reliable command ring by its counters, its texts and the exact bytes it writes. The
 * small cases set sequence, acknowledge and last_sent by hand through ring_at, queue a few
 * commands and compare the outcome and the renumbered texts. The later tests guard the kept wire
 * bytes: entries_written_anew encodes the pending texts from scratch, and each message of
 * write_reliable_commands must equal that through resends, replacement, culling and
 * acknowledgement.
 */
#include "engine/reliable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace brov::engine {
namespace {

// Moves the counters without queuing anything, so the slots hold no text: enough for tests that
// look at outcomes and numbers. With (64, 0, 64) the client is 64 commands behind and nothing is
// unsent, so culling and replacement find no candidate.
ReliableCommandRing ring_at(std::int32_t sequence, std::int32_t acknowledge, std::int32_t last_sent) {
    ReliableCommandRing ring;
    ring.sequence = sequence;
    ring.acknowledge = acknowledge;
    ring.last_sent = last_sent;
    return ring;
}

// Command 11 can be replaced only while last_sent is 10. Replacing removes it and queues the new
// text at the end, so sequence stays 11; once last_sent is 11 the text is fixed and the next one
// takes number 12.
TEST(ReliableRing, ReplacesUnsentConfigstringThenQueuesAfterAMessage) {
    ReliableCommandRing ring = ring_at(10, 10, 10);
    EXPECT_EQ(add_reliable_command(POLICY_COD2_COD4, ring, true, "d 5 x", true), AddOutcome::Queued);
    EXPECT_EQ(ring.sequence, 11);
    EXPECT_EQ(add_reliable_command(POLICY_COD2_COD4, ring, true, "d 5 y", true), AddOutcome::QueuedReplacing);
    EXPECT_EQ(ring.sequence, 11);
    EXPECT_EQ(ring.text(11), "d 5 y");
    ring.last_sent = 11;
    EXPECT_EQ(add_reliable_command(POLICY_COD2_COD4, ring, true, "d 5 z", true), AddOutcome::Queued);
    EXPECT_EQ(ring.sequence, 12);
    EXPECT_EQ(ring.text(11), "d 5 y");
    EXPECT_EQ(ring.text(12), "d 5 z");
}

// The replaced command leaves its place and the later ones move down: "x one" goes from 2 to 1, "d
// 2 b" from 3 to 2, and "d 1 c" is queued as 3.
TEST(ReliableRing, ReplacementKeepsTheOrderOfTheOthers) {
    ReliableCommandRing ring = ring_at(0, 0, 0);
    add_reliable_command(POLICY_COD2_COD4, ring, true, "d 1 a", true);
    add_reliable_command(POLICY_COD2_COD4, ring, true, "x one", true);
    add_reliable_command(POLICY_COD2_COD4, ring, true, "d 2 b", true);
    EXPECT_EQ(add_reliable_command(POLICY_COD2_COD4, ring, true, "d 1 c", true), AddOutcome::QueuedReplacing);
    ASSERT_EQ(ring.sequence, 3);
    EXPECT_EQ(ring.text(1), "x one");
    EXPECT_EQ(ring.text(2), "d 2 b");
    EXPECT_EQ(ring.text(3), "d 1 c");
}

TEST(ReliableRing, CullsBehindTheThresholdAndDropsDroppables) {
    ReliableCommandRing ring = ring_at(0, 0, 0);
    for (int i = 0; i < 64; ++i) {
        // Command i + 1 is kept when i is even, so odd numbers are kept and even ones droppable.
        bool keep = i % 2 == 0;
        ASSERT_TRUE(push_reliable_command(ring, keep ? "x keep" : "e lose", keep));
    }
    ring.last_sent = 32;  // 33..64 never sent: 16 droppable among them
    // 64 behind exceeds the threshold of 63, so the 16 droppable commands from 33 to 64 go and 48
    // remain. The new droppable text is refused too, although culling has brought the client back
    // under the threshold.
    EXPECT_EQ(add_reliable_command(POLICY_COD2_COD4, ring, true, "e new", false), AddOutcome::Dropped);
    EXPECT_EQ(ring.sequence, 48);
    for (std::int32_t k = 33; k <= 48; ++k) EXPECT_EQ(ring.text(k), "x keep") << k;
    // Still more than the threshold behind? 48 is not, so a keep command is simply queued.
    EXPECT_EQ(add_reliable_command(POLICY_COD2_COD4, ring, true, "d 9 v", true), AddOutcome::Queued);
    EXPECT_EQ(ring.sequence, 49);
}

// Every command is already sent, so culling frees nothing and the client stays 64 behind. Only the
// droppable text is refused; a kept one may pass the threshold.
TEST(ReliableRing, SixtyFourBehindQueuesAKeepCommand) {
    ReliableCommandRing ring = ring_at(64, 0, 64);
    EXPECT_EQ(add_reliable_command(POLICY_COD2_COD4, ring, true, "e gone", false), AddOutcome::Dropped);
    EXPECT_EQ(add_reliable_command(POLICY_COD2_COD4, ring, true, "d 3 kept", true), AddOutcome::Queued);
    EXPECT_EQ(ring.sequence, 65);
}

// With `active` false, culling does not wait for the threshold: command 1 is removed, "x keep"
// moves from 2 to 1, and the new droppable text is refused.
TEST(ReliableRing, InactiveClientLosesUnsentDroppables) {
    ReliableCommandRing ring = ring_at(0, 0, 0);
    push_reliable_command(ring, "c print", false);
    push_reliable_command(ring, "x keep", true);
    EXPECT_EQ(add_reliable_command(POLICY_COD2_COD4, ring, false, "h more", false), AddOutcome::Dropped);
    EXPECT_EQ(ring.sequence, 1);
    EXPECT_EQ(ring.text(1), "x keep");
}

// 128 unacknowledged commands fill the 128 slots. Command 129 would land in slot 1 (129 modulo
// 128), over a text the client has not acknowledged.
TEST(ReliableRing, FullRingOverflows) {
    ReliableCommandRing ring = ring_at(128, 0, 128);
    EXPECT_FALSE(push_reliable_command(ring, "x", true));
    EXPECT_EQ(add_reliable_command(POLICY_COD2_COD4, ring, true, "x more", true), AddOutcome::Overflow);
    EXPECT_EQ(ring.sequence, 128);
}

TEST(ReliableRing, CanReplaceRules) {
    struct Case {
        const char* new_text;
        const char* old_text;
        bool expected;
    };
    // Texts starting with x, y or z and empty ones never replace, not even an identical text. The
    // a and C rows match on the letter alone, the d and v rows need the same second word, and the
    // e rows need the whole text to be equal.
    const std::vector<Case> cases = {
        {"x same", "x same", false}, {"y a", "y a", false},   {"z", "z", false},   {"", "", false},
        {"d", "d", true},            {"d", "d 5 x", false},   {"d 5 x", "d", false}, {"d 5 x", "d 6 x", false},
        {"d 5 x", "d 5 y", true},    {"v 7", "v 7 q", true},  {"a 1", "a 2", true}, {"C foo", "C bar", true},
        {"e one", "e two", false},   {"e one", "e one", true}, {"a", "b", false},   {"d 12", "d 12 full", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.new_text) + " | " + c.old_text);
        EXPECT_EQ(can_replace(POLICY_COD2_COD4, c.new_text, c.old_text), c.expected);
    }
    EXPECT_FALSE(can_replace(POLICY_COD1, "C foo", "C bar"));
}

TEST(ReliableRing, XNeverReplacesEvenIdentical) {
    ReliableCommandRing ring = ring_at(0, 0, 0);
    add_reliable_command(POLICY_COD2_COD4, ring, true, "x hi", true);
    EXPECT_EQ(add_reliable_command(POLICY_COD2_COD4, ring, true, "x hi", true), AddOutcome::Queued);
    EXPECT_EQ(ring.sequence, 2);
}

// J is droppable in CoD4 but not in CoD2, and s the other way round. An empty text has no first
// character to test and is kept, while a leading space is itself the character tested.
TEST(ReliableRing, DroppableLettersDifferByGame) {
    EXPECT_FALSE(keep_command_cod4("J 1"));
    EXPECT_TRUE(keep_command_cod2("J 1"));
    EXPECT_TRUE(keep_command_cod4("s 1"));
    EXPECT_FALSE(keep_command_cod2("s 1"));
    EXPECT_TRUE(keep_command_cod2(""));
    EXPECT_TRUE(keep_command_cod4(""));
    EXPECT_FALSE(keep_command_cod2(" x"));
}

TEST(ReliableRing, WritesUnacknowledgedOldestFirst) {
    ReliableCommandRing ring = ring_at(0, 0, 0);
    push_reliable_command(ring, "a", true);
    push_reliable_command(ring, "b\xc3\xa9", true);  // é is one Latin-1 byte
    push_reliable_command(ring, "c", true);
    ring.acknowledge = 1;
    net::MsgBuf msg;
    write_reliable_commands(msg, ring);
    // Command 1 is acknowledged, so the entries start at 2: the op, the number in four
    // little-endian bytes, the text in Latin-1 and a closing 0.
    const std::vector<std::uint8_t> expected = {4, 2, 0, 0, 0, 'b', 0xE9, 0, 4, 3, 0, 0, 0, 'c', 0};
    EXPECT_EQ(msg.bytes, expected);
    EXPECT_EQ(ring.last_sent, 3);
}

// The entries the unacknowledged commands make when each text is encoded
// as it is written, as every message did before the wire bytes were kept.
std::vector<std::uint8_t> entries_written_anew(const ReliableCommandRing& ring, std::uint8_t op) {
    net::MsgBuf msg;
    // Counts in 64 bits, so that a sequence of INT32_MAX ends the loop instead of overflowing k.
    for (std::int64_t k = std::int64_t{ring.acknowledge} + 1; k <= ring.sequence; ++k) {
        net::msg_write_byte(msg, op);
        net::msg_write_long(msg, static_cast<std::uint32_t>(k));
        net::msg_write_string(msg, ring.text(static_cast<std::int32_t>(k)));
    }
    return msg.bytes;
}

// With three texts a round from a list of seven, the one left unacknowledged is text 2, 5, 1, 4,
// 0, 3, 6 in turn, so each is carried into a later round. Literals are split where the next
// character would be read as part of a hex escape.
TEST(ReliableRing, KeptWireBytesGiveTheEntriesOfTheTextsOverResendsAndAcks) {
    // Plain, Latin-1, beyond Latin-1, ill-formed, an embedded 0 and one
    // longer than a message string: each one's kept bytes must be what
    // encoding its text gives, in every message until it is acknowledged.
    const std::vector<std::string> texts = {
        "print \"hi\"",
        "d 12 Caf\xc3\xa9 \xc3\xbc"
        "ber",
        "c \"\xe2\x82\xac"
        "5 \xf0\x9f\x98\x80\"",
        "x bad \xc3 \xff\xfe end",
        std::string("h a\0b", 5),
        "e " + std::string(9000, 'w') + "\xc3\xa9",
        "",
    };
    for (const std::uint8_t op : {SERVER_COMMAND_OP, std::uint8_t{5}}) {
        SCOPED_TRACE(op);
        ReliableCommandRing ring(RING_SIZE_COD1);
        std::int32_t next = 0;
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE(round);
            for (int i = 0; i < 3; ++i) {
                const std::size_t at = static_cast<std::size_t>(next++) % texts.size();
                ASSERT_TRUE(push_reliable_command(ring, texts[at], true));
            }
            // Sent twice before the client acknowledges all but the newest.
            for (int resend = 0; resend < 2; ++resend) {
                const std::vector<std::uint8_t> expected = entries_written_anew(ring, op);
                net::MsgBuf msg;
                write_reliable_commands(msg, ring, op);
                ASSERT_EQ(msg.bytes, expected);
                EXPECT_EQ(ring.last_sent, ring.sequence);
            }
            ring.acknowledge = ring.sequence - 1;
        }
    }
}

TEST(ReliableRing, KeptWireBytesFollowTheirTextsThroughReplacementAndCulling) {
    // A seeded run of queuing (with replacement and culling), sending and
    // acknowledging: every message equals the texts encoded anew.
    const std::vector<std::string> texts = {
        "d 5 a", "d 5 \xc3\xa9t\xc3\xa9", "d 6 b", "e lose",      "c \"\xc3\xa0\"", "x one",
        "b 1",   "b \xe2\x82\xac",        "v 3 q", "v 3 \xc3\xbf"};
    // The fixed seed gives the same run everywhere, so a failing step can be reached again.
    std::mt19937 random(124);
    ReliableCommandRing ring;
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        const std::uint32_t what = random() % 10;
        if (what < 6) {
            const std::string& text = texts[random() % texts.size()];
            (void)add_reliable_command(POLICY_COD2_COD4, ring, random() % 8 != 0, text,
                                       keep_command_cod2(text));
        } else if (what < 8) {
            const std::vector<std::uint8_t> expected = entries_written_anew(ring, SERVER_COMMAND_OP);
            net::MsgBuf msg;
            write_reliable_commands(msg, ring);
            ASSERT_EQ(msg.bytes, expected);
        } else if (ring.sequence > ring.acknowledge) {
            ring.acknowledge += static_cast<std::int32_t>(1 + random() % (ring.sequence - ring.acknowledge));
            // A client can acknowledge only what was sent to it, so the random jump is held at
            // last_sent.
            if (ring.acknowledge > ring.last_sent) ring.acknowledge = ring.last_sent;
        }
    }
}

// Writes the text directly and leaves `wire` as it was; the entry must still come from the text.
// Command 2 has an empty text, so its entry is the op, the number and the closing 0 alone.
TEST(ReliableRing, ASlotWrittenByHandIsEncodedFromItsText) {
    ReliableCommandRing ring = ring_at(2, 0, 0);
    ring.slots[1] = "p \xc3\xa9";
    net::MsgBuf msg;
    write_reliable_commands(msg, ring);
    const std::vector<std::uint8_t> expected = {4, 1, 0, 0, 0, 'p', ' ', 0xE9, 0, 4, 2, 0, 0, 0, 0};
    EXPECT_EQ(msg.bytes, expected);
}

}  // namespace
}  // namespace brov::engine
