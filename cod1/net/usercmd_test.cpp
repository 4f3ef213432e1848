/*
 * Tests the usercmd decoder mainly through a table: each case encodes a command with
 * UsercmdWriter, decodes it against a fixed previous command and compares the outcome field by
 * field. A successful case describes its result as changes to that previous command, so a field it
 * does not mention must come through untouched. The writer calls must follow the decoder's read
 * order and use the same masks. Separate tests pin the exact bytes, a reader that has overflowed
 * beforehand, the chaining of a batch and the weapon width.
 */
#include "cod1/net/usercmd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>

#include "net/usercmd_testing.h"

namespace brov::cod1 {
namespace {

using net::testing::UsercmdWriter;

// Bit 0 of the key decides what the branch bits mean, so both settings run.
constexpr std::uint32_t K1 = 0x5A3C9E17;
// Differs from K1 in bit 0 alone.
constexpr std::uint32_t K0 = 0x5A3C9E16;

// A previous command whose angles use their high bits, whose buttons have
// bit 7 set and whose moves are analogue values the codes cannot hold.
UserCmdCod1 previous_cmd() {
    // Values are non-zero and mostly distinct, so a field that is wrongly cleared or overwritten
    // shows up in the comparison.
    UserCmdCod1 c;
    c.server_time = 1000;
    c.angles = {0x12345, -5, 0x7FFF0001};
    c.buttons = 0x85;
    c.wbuttons = 0x11;
    c.weapon = 9;
    c.flags = 0xAA;
    c.forward_move = 50;
    c.right_move = 5;
    c.up_move = -11;
    c.last = 0xBB;
    return c;
}

// Gathers the whole record, flags and last included, into a tuple that compares with ==, as
// UserCmdCod1 defines no comparison of its own.
auto fields(const UserCmdCod1& c) {
    return std::make_tuple(c.server_time, c.angles, c.buttons, c.wbuttons, c.weapon, c.flags, c.forward_move,
                           c.right_move, c.up_move, c.last);
}

// kt of a command decoded at `time`.
constexpr std::uint32_t kt(std::uint32_t key, std::int32_t time) { return key ^ static_cast<std::uint32_t>(time); }

// One table row. The callbacks are plain function pointers, so the lambdas in the table must not
// capture anything. Exactly one of expect and error is set in a row.
struct Case {
    const char* name;
    std::uint32_t key;
    const Cod1Protocol& (*profile)();
    void (*adjust_previous)(UserCmdCod1&);
    void (*write)(UsercmdWriter&);
    // Applied to a copy of the previous command; none when the decode fails.
    void (*expect)(UserCmdCod1&);
    const char* error;
};

// For rows that decode against previous_cmd() as it stands.
void no_change(UserCmdCod1&) {}

// The rows go from the unchanged branch through the compact and full ones to messages that end too
// early. Times follow from the previous 1000: a delta of 24 gives 1024, while time_full replaces
// it outright.
const Case CASES[] = {
    {"time delta, unchanged: the angles keep all 32 bits", K1, cod1_protocol_1_5, no_change,
     [](UsercmdWriter& w) { w.time_delta(24).changed(false); },
     [](UserCmdCod1& c) { c.server_time = 1024; }, nullptr},
    {"whole time, unchanged, key bit 0 clear", K0, cod1_protocol_1_5, no_change,
     [](UsercmdWriter& w) { w.time_full(5000).changed(false); },
     [](UserCmdCod1& c) { c.server_time = 5000; }, nullptr},
    {"time delta wraps around 32 bits", K1, cod1_protocol_1_5,
     [](UserCmdCod1& c) { c.server_time = std::numeric_limits<std::int32_t>::max() - 15; },
     [](UsercmdWriter& w) { w.time_delta(0x20).changed(false); },
     [](UserCmdCod1& c) { c.server_time = std::numeric_limits<std::int32_t>::min() + 16; }, nullptr},
    {"compact, all absent: angles 0 and 1 cut, angle 2 and the moves kept", K1, cod1_protocol_1_5, no_change,
     [](UsercmdWriter& w) { w.time_delta(24).changed_header(false, 0, kt(K1, 1024)).absent().absent().absent(); },
     [](UserCmdCod1& c) {
         c.server_time = 1024;
         // An absent angle still loses its high half: 0x12345 becomes 0x2345 and -5, which is
         // 0xFFFFFFFB, becomes 0xFFFB. The compact branch does not read angle 2, so that one keeps
         // all 32 bits.
         c.angles = {0x2345, 0xFFFB, 0x7FFF0001};
         // The header's button bit is 0, which turns 0x85 into 0x84 although no buttons field was
         // sent.
         c.buttons = 0x84;
     },
     nullptr},
    {"compact, all present, masked with kt; move code 3 is 127", K0, cod1_protocol_1_5, no_change,
     [](UsercmdWriter& w) {
         // The mask depends on the new time, 3000, not on the previous command's 1000.
         const std::uint32_t m = kt(K0, 3000);
         // The moves share one 4-bit field: forward in the low two bits (code 3), right in the
         // next two (code 2).
         w.time_full(3000).changed_header(false, 1, m).field(0x1234, 16, m).field(0xBEEF, 16, m).field(3 | (2 << 2), 4, m);
     },
     [](UserCmdCod1& c) {
         c.server_time = 3000;
         c.angles = {0x1234, 0xBEEF, 0x7FFF0001};
         c.forward_move = 127;
         c.right_move = -127;
     },
     nullptr},
    {"full, all absent: moves re-derived, angle 2 cut, buttons bit 7 kept", K1, cod1_protocol_1_5, no_change,
     [](UsercmdWriter& w) {
         w.time_delta(24).changed_header(true, 1, K1);
         // Eight flags, one for each optional field of the full branch: angles 0 and 1, the moves,
         // angle 2, buttons, wbuttons, up and weapon.
         for (int i = 0; i < 8; ++i) w.absent();
     },
     [](UserCmdCod1& c) {
         c.server_time = 1024;
         // 0x7FFF0001 keeps its low 16 bits, because the full branch does read angle 2.
         c.angles = {0x2345, 0xFFFB, 0x0001};
         c.forward_move = 127;  // 50 is above 10
         c.right_move = 0;      // 5 is within 10
         c.up_move = -127;      // -11 is below -10
     },
     nullptr},
    {"full, re-derived -11 is -127 and 5 is 0", K1, cod1_protocol_1_5,
     [](UserCmdCod1& c) {
         // Values around the threshold: 10 still counts as no movement, while -11 is already a
         // full backward step.
         c.forward_move = 5;
         c.right_move = -11;
         c.up_move = 10;
     },
     [](UsercmdWriter& w) {
         w.time_delta(24).changed_header(true, 0, K1);
         for (int i = 0; i < 8; ++i) w.absent();
     },
     [](UserCmdCod1& c) {
         c.server_time = 1024;
         c.angles = {0x2345, 0xFFFB, 0x0001};
         // Bit 0 comes from the header even though the buttons field itself is absent.
         c.buttons = 0x84;
         c.forward_move = 0;
         c.right_move = -127;
         c.up_move = 0;
     },
     nullptr},
    {"full, all present under protocol 22: key for angles 0, 1 and moves, kt after; buttons clear bit 7", K1,
     cod1_protocol_uo, no_change,
     [](UsercmdWriter& w) {
         // The last five fields use this mask; the first three use the plain key.
         const std::uint32_t m = kt(K1, 7000);
         w.time_full(7000).changed_header(true, 0, K1).field(0xFFFF, 16, K1).field(0x0102, 16, K1);
         // Both moves have code 1, which decodes to 127 just as code 3 does.
         w.field(1 | (1 << 2), 4, K1).field(0x8001, 16, m).field(0x2A, 6, m).field(0xC3, 8, m);
         // 127 needs all seven bits, so a 6-bit read would lose the top one and leave the reader a
         // bit short.
         w.field(2, 2, m).field(127, 7, m);
     },
     [](UserCmdCod1& c) {
         c.server_time = 7000;
         c.angles = {0xFFFF, 0x0102, 0x8001};
         c.buttons = 0x54;  // bit 0 from the header, bits 1-6 from the field, bit 7 cleared
         c.wbuttons = 0xC3;
         c.forward_move = 127;
         c.right_move = 127;
         c.up_move = -127;
         c.weapon = 127;
     },
     nullptr},
    {"protocol 1: the weapon is 6 bits, its mask cut to 6", K0, cod1_protocol_1_1, no_change,
     [](UsercmdWriter& w) {
         // The large time gives a mask with bits set well above the six that the weapon field can
         // hold.
         const std::uint32_t m = kt(K0, 0x3FFFFFFF);
         w.time_full(0x3FFFFFFF).changed_header(true, 1, K0);
         // The weapon is the last of the eight optional fields, so seven absent flags lead up to
         // it.
         for (int i = 0; i < 7; ++i) w.absent();
         w.field(45, 6, m);
     },
     [](UserCmdCod1& c) {
         c.server_time = 0x3FFFFFFF;
         c.angles = {0x2345, 0xFFFB, 0x0001};
         c.forward_move = 127;
         c.right_move = 0;
         c.up_move = -127;
         c.weapon = 45;
     },
     nullptr},
    {"protocol 6: the weapon is 6 bits too", K1, cod1_protocol_1_5, no_change,
     [](UsercmdWriter& w) {
         const std::uint32_t m = kt(K1, 1063);
         w.time_delta(63).changed_header(true, 1, K1);
         for (int i = 0; i < 7; ++i) w.absent();
         // 63 is the largest weapon number that six bits can carry.
         w.field(63, 6, m);
     },
     [](UserCmdCod1& c) {
         c.server_time = 1063;
         c.angles = {0x2345, 0xFFFB, 0x0001};
         c.forward_move = 127;
         c.right_move = 0;
         c.up_move = -127;
         c.weapon = 63;
     },
     nullptr},
    {"empty remainder, key bit 0 set", K1, cod1_protocol_1_5, no_change, [](UsercmdWriter&) {}, nullptr,
     "message ended inside the usercmd (full branch)"},
    {"empty remainder, key bit 0 clear", K0, cod1_protocol_1_5, no_change, [](UsercmdWriter&) {}, nullptr,
     "message ended inside the usercmd (unchanged branch)"},
    {"ending inside the compact fields", K1, cod1_protocol_1_5, no_change,
     [](UsercmdWriter& w) { w.time_delta(24).changed_header(false, 0, kt(K1, 1024)).bit(1); }, nullptr,
     "message ended inside the usercmd (compact branch)"},
    {"ending inside the full fields", K0, cod1_protocol_uo, no_change,
     [](UsercmdWriter& w) { w.time_delta(24).changed_header(true, 0, K0).absent().absent().absent(); }, nullptr,
     "message ended inside the usercmd (full branch)"},
    {"ending inside the delta byte", K0, cod1_protocol_uo, no_change, [](UsercmdWriter& w) { w.bit(1); }, nullptr,
     "message ended inside the usercmd (unchanged branch)"},
};

TEST(UsercmdCod1, DecodesTheTable) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        UserCmdCod1 previous = previous_cmd();
        // Adjusted before decoding, so that the decoder and the expected value below start from
        // the same command.
        c.adjust_previous(previous);
        UsercmdWriter w(c.key);
        c.write(w);
        net::MsgReader reader(w.bytes());
        const Result<UserCmdCod1> got = decode_usercmds_cod1(reader, c.profile(), c.key, previous);
        // A null expect marks a row that must fail; then only the message is compared, which also
        // shows the branch that was chosen.
        if (c.expect == nullptr) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(got.has_value()) << got.error().message();
        UserCmdCod1 want = previous;
        c.expect(want);
        EXPECT_EQ(fields(*got), fields(want));
        // The reader stands right after the usercmd: bits and bytes alike.
        EXPECT_FALSE(reader.overflowed());
        // Both cursors are compared because single bits and whole bytes advance separately; a
        // batch's next command would be misread if either were off.
        EXPECT_EQ(reader.byte_cursor(), w.bytes().size());
        EXPECT_EQ(reader.bit_cursor(), w.msg().bit_cursor);
    }
}

// The layout itself, written out by hand: time bit 1 and the changed bit 1
// (key bit 0 is 1) share the bit byte, the delta byte follows it.
TEST(UsercmdCod1, UnchangedFromExactBytes) {
    const std::uint8_t bytes[] = {0x03, 0x18};
    net::MsgReader reader(bytes);
    const Result<UserCmdCod1> got = decode_usercmds_cod1(reader, cod1_protocol_1_1(), K1, previous_cmd());
    ASSERT_TRUE(got.has_value());
    // The delta byte 0x18 is 24, added to the previous 1000.
    EXPECT_EQ(got->server_time, 1024);
    EXPECT_EQ(got->angles, previous_cmd().angles);
}

TEST(UsercmdCod1, AReaderAlreadyOverflowedFails) {
    UsercmdWriter w(K1);
    w.time_delta(24).changed(false);
    // The message is shorter than the long and the byte read from it next, so the reader has
    // overflowed before the decoder starts.
    net::MsgReader reader(w.bytes());
    (void)net::msg_read_long(reader);
    (void)net::msg_read_byte(reader);
    ASSERT_TRUE(reader.overflowed());
    // Decoding uses K0 although the message was written with K1: bits past the end read as zero,
    // and with key bit 0 clear a zero means unchanged. Under K1 the error would name the full
    // branch.
    const Result<UserCmdCod1> got = decode_usercmds_cod1(reader, cod1_protocol_1_5(), K0, previous_cmd());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), "message ended inside the usercmd (unchanged branch)");
}

// A batch decodes each command against the one before it.
TEST(UsercmdCod1, ABatchChainsThePreviousCommand) {
    UsercmdWriter w(K0);
    // Compact command at 1000 + 50, with angle 0 present and angle 1 and the moves absent.
    w.time_delta(50).changed_header(false, 1, kt(K0, 1050)).field(0x0100, 16, kt(K0, 1050)).absent().absent();
    w.time_delta(50).changed(false);
    net::MsgReader reader(w.bytes());
    Result<UserCmdCod1> first = decode_usercmds_cod1(reader, cod1_protocol_1_5(), K0, previous_cmd());
    ASSERT_TRUE(first.has_value());
    // Continues on the same reader and passes the first result as the previous command.
    Result<UserCmdCod1> second = decode_usercmds_cod1(reader, cod1_protocol_1_5(), K0, *first);
    ASSERT_TRUE(second.has_value());
    // 1100 is 1050 + 50; decoding against previous_cmd() again would give 1050 and leave angle 0
    // at 0x12345.
    EXPECT_EQ(second->server_time, 1100);
    EXPECT_EQ(second->angles[0], 0x0100);
    EXPECT_EQ(second->buttons, 0x85);
    EXPECT_EQ(reader.byte_cursor(), w.bytes().size());
}

TEST(UsercmdCod1, WeaponWidthFollowsTheProtocol) {
    EXPECT_EQ(usercmd_weapon_bits(cod1_protocol_1_1()), 6u);
    EXPECT_EQ(usercmd_weapon_bits(cod1_protocol_1_5()), 6u);
    EXPECT_EQ(usercmd_weapon_bits(cod1_protocol_uo()), 7u);
}

}  // namespace
}  // namespace brov::cod1
