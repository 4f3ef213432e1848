/*
 * Runs the usercmd decoder on hand-built bit streams. Each table entry writes a record with
 * `UsercmdWriter` and edits a copy of the previous command into the expected one; the test then
 * compares the fields and the reader's final position. A separate test cuts a record short.
 */
#include "cod2/net/usercmd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>

#include "net/usercmd_testing.h"

namespace brov::cod2 {
namespace {

using net::testing::UsercmdWriter;

// The keys differ in bit 0 only, so the table meets both values of the key's lowest bit.
constexpr std::uint32_t K1 = 0x0BADF00D;
constexpr std::uint32_t K0 = 0x0BADF00C;

// The angles and moves lie outside what the decoder yields, so a value that was cut or re-derived
// can be told from one merely copied: 0x12345 becomes 0x2345, -5 becomes 0xFFFB and 50 becomes
// 127.
Cod2UserCmd previous_cmd() {
    Cod2UserCmd c;
    c.server_time = 2000;
    c.buttons = 0xFFF80004;  // bits 19-31 and bit 2
    c.angles = {0x12345, -5, 0x7FFF0001};
    c.weapon = 3;
    c.second_index = 4;
    c.forward_move = 50;
    c.right_move = -11;
    return c;
}

auto fields(const Cod2UserCmd& c) {
    return std::make_tuple(c.server_time, c.buttons, c.angles, c.weapon, c.second_index, c.forward_move,
                           c.right_move);
}

// The mask for compact fields and for the later fields of a full record; the first fields of a
// full record use the bare key.
constexpr std::uint32_t kt(std::uint32_t key, std::int32_t time) { return key ^ static_cast<std::uint32_t>(time); }

// `expect` receives the previous command, so a case states only the fields that should differ from
// it.
struct Case {
    const char* name;
    std::uint32_t key;
    void (*write)(UsercmdWriter&);
    void (*expect)(Cod2UserCmd&);
};

const Case CASES[] = {
    {"unchanged", K1, [](UsercmdWriter& w) { w.time_delta(50).changed(false); },
     [](Cod2UserCmd& c) { c.server_time = 2050; }},
    {"compact, moves absent: re-derived, unlike CoD1", K1,
     [](UsercmdWriter& w) { w.time_delta(50).changed_header(false, 1, kt(K1, 2050)).absent().absent().absent(); },
     [](Cod2UserCmd& c) {
         c.server_time = 2050;
         c.buttons = 0xFFF80005;
         // The compact branch stops before angle 2, which therefore keeps its full 32 bits.
         c.angles = {0x2345, 0xFFFB, 0x7FFF0001};
         c.forward_move = 127;
         c.right_move = -127;
     }},
    {"compact, present with kt", K0,
     [](UsercmdWriter& w) {
         const std::uint32_t m = kt(K0, 9000);
         // The move code is 6, two bits for each axis, and decodes to forward -127 and right 127.
         w.time_full(9000).changed_header(false, 0, m).field(0xABCD, 16, m).field(0x0001, 16, m).field(2 | (1 << 2), 4, m);
     },
     [](Cod2UserCmd& c) {
         c.server_time = 9000;
         c.buttons = 0xFFF80004;
         c.angles = {0xABCD, 0x0001, 0x7FFF0001};
         c.forward_move = -127;
         c.right_move = 127;
     }},
    {"full, all absent: moves re-derived, angle 2 cut, buttons kept", K0,
     [](UsercmdWriter& w) {
         w.time_delta(50).changed_header(true, 1, K0);
         // The seven optional fields are angles 0 and 1, the moves, angle 2, the buttons, the
         // weapon and the second index.
         for (int i = 0; i < 7; ++i) w.absent();
     },
     [](Cod2UserCmd& c) {
         c.server_time = 2050;
         c.buttons = 0xFFF80005;
         c.angles = {0x2345, 0xFFFB, 0x0001};
         c.forward_move = 127;
         c.right_move = -127;
     }},
    {"full, all present: buttons bits 1-18 set, 19-31 cleared; weapon and second index 7 bits", K1,
     [](UsercmdWriter& w) {
         const std::uint32_t m = kt(K1, 2050);
         w.time_delta(50).changed_header(true, 0, K1).field(0x0010, 16, K1).field(0x0020, 16, K1).field(0, 4, K1);
         w.field(0x4000, 16, m).field(0x3FFFF, 18, m).field(127, 7, m).field(100, 7, m);
     },
     [](Cod2UserCmd& c) {
         c.server_time = 2050;
         c.buttons = 0x7FFFE;
         c.angles = {0x0010, 0x0020, 0x4000};
         c.forward_move = 0;
         c.right_move = 0;
         c.weapon = 127;
         c.second_index = 100;
     }},
};

TEST(UsercmdCod2, DecodesTheTable) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        UsercmdWriter w(c.key);
        c.write(w);
        net::MsgReader reader(w.bytes());
        const Cod2UserCmd got = decode_usercmd_cod2(reader, c.key, previous_cmd());
        Cod2UserCmd want = previous_cmd();
        c.expect(want);
        EXPECT_EQ(fields(got), fields(want));
        EXPECT_FALSE(reader.overflowed());
        // Equal cursors show that the decoder consumed the whole record and nothing beyond it,
        // which equal fields alone would not prove.
        EXPECT_EQ(reader.byte_cursor(), w.bytes().size());
        EXPECT_EQ(reader.bit_cursor(), w.msg().bit_cursor);
    }
}

// A short message is no failure of the decoder: the record comes back and
// the reader's flag tells the caller.
TEST(UsercmdCod2, AShortMessageGivesARecordAndTheOverflowFlag) {
    UsercmdWriter w(K1);
    // The stream ends after the bit that announces angle 0, so its 16 value bits are missing. The
    // time was read before that and still comes back.
    w.time_delta(50).changed_header(false, 1, kt(K1, 2050)).bit(1);
    net::MsgReader reader(w.bytes());
    const Cod2UserCmd got = decode_usercmd_cod2(reader, K1, previous_cmd());
    EXPECT_TRUE(reader.overflowed());
    EXPECT_EQ(got.server_time, 2050);
}

}  // namespace
}  // namespace brov::cod2
