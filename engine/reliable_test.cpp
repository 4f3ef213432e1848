#include "engine/reliable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brov::engine {
namespace {

ReliableCommandRing ring_at(std::int32_t sequence, std::int32_t acknowledge, std::int32_t last_sent) {
    ReliableCommandRing ring;
    ring.sequence = sequence;
    ring.acknowledge = acknowledge;
    ring.last_sent = last_sent;
    return ring;
}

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
        bool keep = i % 2 == 0;
        ASSERT_TRUE(push_reliable_command(ring, keep ? "x keep" : "e lose", keep));
    }
    ring.last_sent = 32;  // 33..64 never sent: 16 droppable among them
    EXPECT_EQ(add_reliable_command(POLICY_COD2_COD4, ring, true, "e new", false), AddOutcome::Dropped);
    EXPECT_EQ(ring.sequence, 48);
    for (std::int32_t k = 33; k <= 48; ++k) EXPECT_EQ(ring.text(k), "x keep") << k;
    // Still more than the threshold behind? 48 is not, so a keep command is simply queued.
    EXPECT_EQ(add_reliable_command(POLICY_COD2_COD4, ring, true, "d 9 v", true), AddOutcome::Queued);
    EXPECT_EQ(ring.sequence, 49);
}

TEST(ReliableRing, SixtyFourBehindQueuesAKeepCommand) {
    ReliableCommandRing ring = ring_at(64, 0, 64);
    EXPECT_EQ(add_reliable_command(POLICY_COD2_COD4, ring, true, "e gone", false), AddOutcome::Dropped);
    EXPECT_EQ(add_reliable_command(POLICY_COD2_COD4, ring, true, "d 3 kept", true), AddOutcome::Queued);
    EXPECT_EQ(ring.sequence, 65);
}

TEST(ReliableRing, InactiveClientLosesUnsentDroppables) {
    ReliableCommandRing ring = ring_at(0, 0, 0);
    push_reliable_command(ring, "c print", false);
    push_reliable_command(ring, "x keep", true);
    EXPECT_EQ(add_reliable_command(POLICY_COD2_COD4, ring, false, "h more", false), AddOutcome::Dropped);
    EXPECT_EQ(ring.sequence, 1);
    EXPECT_EQ(ring.text(1), "x keep");
}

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
    const std::vector<std::uint8_t> expected = {4, 2, 0, 0, 0, 'b', 0xE9, 0, 4, 3, 0, 0, 0, 'c', 0};
    EXPECT_EQ(msg.bytes, expected);
    EXPECT_EQ(ring.last_sent, 3);
}

}  // namespace
}  // namespace brov::engine
