/*
 * Checks the usercmd decoder against messages built bit by bit with a writer. Each table case
 * writes a message, decodes it against one fixed previous command and compares the whole record,
 * the branch, the presence flags and the final reader position. The expected record starts as that
 * same previous command, so a case states just what the message changes. A last test decodes a
 * message that ends after its time.
 */
#include "cod4/net/usercmd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "net/usercmd_testing.h"

namespace brov::cod4 {
namespace {

using net::UsercmdBranch;
using net::testing::UsercmdWriter;

// The two keys differ in bit 0 alone; the full cases use K1, the unchanged and compact ones K0.
constexpr std::uint32_t K1 = 0x13579BDF;
constexpr std::uint32_t K0 = 0x13579BDE;

// Non-zero values throughout, so a field wrongly cleared shows up. The moves -50 and 3 are not
// values the decoder produces, which makes their re-derivation visible, and bits 2 and 16 of the
// buttons open both gates when field 4 is absent.
Cod4UserCmd previous_cmd() {
    Cod4UserCmd c;
    c.server_time = 4000;
    c.buttons = 0xFFE10004;  // bits 21-31, 16 and 2
    c.angles = {0x1111, 0x2222, 0x3333};
    c.field7 = 7;
    c.field8 = 8;
    c.field9 = 9;
    c.field5 = 5;
    c.field6 = 6;
    c.forward_move = -50;
    c.right_move = 3;
    c.field10 = 10;
    c.last = 0xEE;
    return c;
}

// The record has no comparison of its own; a field left out of this tuple would go unchecked.
auto fields(const Cod4UserCmd& c) {
    return std::make_tuple(c.server_time, c.buttons, c.angles, c.field7, c.field8, c.field9, c.field5, c.field6,
                           c.forward_move, c.right_move, c.field10, c.last);
}

// The mask of the later fields: K1 with time 4100 (0x1004) gives 0x13578BDB.
constexpr std::uint32_t kt(std::uint32_t key, std::int32_t time) { return key ^ static_cast<std::uint32_t>(time); }

struct UsercmdCase {
    const char* name;
    std::uint32_t key;
    void (*write)(UsercmdWriter&);
    // Edits a copy of `previous_cmd()` into the expected record.
    void (*expect)(Cod4UserCmd&);
    UsercmdBranch branch;
    bool time_delta;
    std::vector<std::uint8_t> present;
};

// Fields 0 to 6 of the full branch with field 4 sending `buttons_field`.
void full_head(UsercmdWriter& w, std::uint32_t buttons_field) {
    // The previous time 4000 plus the delta 100 is 4100, the time this mask needs.
    const std::uint32_t m = kt(K1, 4100);
    // Fields 0 to 2 of the full branch are keyed with K1 itself, not with `m`. The moves code 1 |
    // (2 << 2) is forward 127 and right -127.
    w.time_delta(100).changed_header(true, 1, K1).field(0x0A0A, 16, K1).absent().field(1 | (2 << 2), 4, K1);
    w.field(0xF00D, 16, m).field(buttons_field, 20, m).field(0x7F, 7, m).absent();
}

void expect_full_head(Cod4UserCmd& c, std::uint32_t buttons) {
    c.server_time = 4100;
    c.buttons = buttons;
    // Field 1 was absent, so the middle angle keeps 0x2222; field 6 likewise stays 6.
    c.angles = {0x0A0A, 0x2222, 0xF00D};
    c.forward_move = 127;
    c.right_move = -127;
    c.field5 = 0x7F;
}

const UsercmdCase CASES[] = {
    {"unchanged", K0, [](UsercmdWriter& w) { w.time_delta(100).changed(false); },
     [](Cod4UserCmd& c) { c.server_time = 4100; }, UsercmdBranch::Unchanged, true, {}},
    {"compact: fields 0 to 2, absent moves re-derived", K0,
     [](UsercmdWriter& w) {
         const std::uint32_t m = kt(K0, 6000);
         w.time_full(6000).changed_header(false, 1, m).absent().field(0xBEEF, 16, m).absent();
     },
     [](Cod4UserCmd& c) {
         c.server_time = 6000;
         // The compact branch has no buttons field: the header sets bit 0 and all higher bits
         // survive.
         c.buttons = 0xFFE10005;
         c.angles = {0x1111, 0xBEEF, 0x3333};
         c.forward_move = -127;
         c.right_move = 0;
     },
     UsercmdBranch::Compact, false, {0, 1, 0}},
    {"full with buttons bits 2 and 16 clear: fields 0 to 6, seven flags", K1,
     [](UsercmdWriter& w) { full_head(w, 0x00001); },
     [](Cod4UserCmd& c) { expect_full_head(c, 0x00000003); }, UsercmdBranch::Full, true, {1, 0, 1, 1, 1, 1, 0}},
    {"full with bit 16: the two bytes follow", K1,
     [](UsercmdWriter& w) {
         // Bit 15 of the field becomes bit 16 of the buttons, because the field leaves out bit 0.
         full_head(w, 1u << 15);
         const std::uint32_t m = kt(K1, 4100);
         w.field(0xAB, 8, m).absent();
     },
     [](Cod4UserCmd& c) {
         expect_full_head(c, (1u << 16) | 1u);
         c.field7 = 0xAB;
     },
     UsercmdBranch::Full, true, {1, 0, 1, 1, 1, 1, 0, 1, 0}},
    {"full with bit 2: the word and the bit-packed byte follow", K1,
     [](UsercmdWriter& w) {
         full_head(w, 1u << 1);
         const std::uint32_t m = kt(K1, 4100);
         w.field(0x1234, 16, m).packed_field(0xC5, 8, m);
     },
     [](Cod4UserCmd& c) {
         expect_full_head(c, (1u << 2) | 1u);
         c.field9 = 0x1234;
         c.field10 = 0xC5;
     },
     UsercmdBranch::Full, true, {1, 0, 1, 1, 1, 1, 0, 1, 1}},
    {"full, buttons absent: the previous bits 2 and 16 open every gate", K1,
     [](UsercmdWriter& w) {
         w.time_delta(100).changed_header(true, 0, K1);
         // Eleven absent bits, not seven: the gates look at the previous buttons, where bits 2 and
         // 16 are set.
         for (int i = 0; i < 11; ++i) w.absent();
     },
     [](Cod4UserCmd& c) {
         c.server_time = 4100;
         c.buttons = 0xFFE10004;
         c.forward_move = -127;
         c.right_move = 0;
     },
     UsercmdBranch::Full, true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

TEST(UsercmdCod4, DecodesTheTable) {
    for (const UsercmdCase& c : CASES) {
        SCOPED_TRACE(c.name);
        UsercmdWriter w(c.key);
        c.write(w);
        net::MsgReader reader(w.bytes());
        const Cod4UsercmdDecode got = decode_usercmd_cod4(reader, c.key, previous_cmd());
        Cod4UserCmd want = previous_cmd();
        c.expect(want);
        EXPECT_EQ(fields(got.cmd), fields(want));
        EXPECT_EQ(got.branch, c.branch);
        EXPECT_EQ(got.time_delta, c.time_delta);
        const auto flags = got.present_flags();
        EXPECT_EQ(std::vector<std::uint8_t>(flags.begin(), flags.end()), c.present);
        EXPECT_FALSE(reader.overflowed());
        // Equal cursors show that the decoder read every bit written and none beyond.
        EXPECT_EQ(reader.byte_cursor(), w.bytes().size());
        EXPECT_EQ(reader.bit_cursor(), w.msg().bit_cursor);
    }
}

TEST(UsercmdCod4, AShortMessageGivesARecordAndTheOverflowFlag) {
    UsercmdWriter w(K1);
    // Just the time is written; everything after it lies past the end of the message.
    w.time_delta(100);
    net::MsgReader reader(w.bytes());
    const Cod4UsercmdDecode got = decode_usercmd_cod4(reader, K1, previous_cmd());
    EXPECT_TRUE(reader.overflowed());
    EXPECT_EQ(got.cmd.server_time, 4100);
    // The missing bits read as zeros: changed and full under key bit 0 of 1.
    EXPECT_EQ(got.branch, UsercmdBranch::Full);
}

}  // namespace
}  // namespace brov::cod4
