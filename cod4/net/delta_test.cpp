/*
 * Checks the CoD4 delta writer bit by bit: each test builds words or whole states, runs them
 * through the field, entity, client or player writers and reads the message back. Form tests pair
 * an old and a new word with the exact reads they must produce, or decode them again against the
 * same old word. Other tests pin the rules that decide whether a row counts as changed and the
 * float conversions beneath them. The table tests treat row order, offsets and codes as part of
 * the wire format, since a reader finds a row by its position alone.
 */
#include "cod4/net/delta.h"

#include "base/internal_error.h"
#include "cod4/net/wire.h"
#include "cod4/net/wire_testing.h"
#include "net/msg.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brov::cod4 {
namespace {

using net::MsgBuf;
using net::MsgReader;
using testing::fb;

// One expected read: `width` single bits, or a raw byte (-8), short (-16) or
// long (-32).
struct Read {
    // Positive widths are read as single bits; the negative markers are a bit count with the sign
    // flipped, so `-width / 8` gives the raw byte count, 4 for -32.
    int width;
    std::uint32_t value;
};
constexpr int BYTE = -8, SHORT = -16, LONG = -32;

// Reads `msg` back in the order of `script` and checks every value, that every
// raw byte was consumed and that no single bit is left over.
void expect_reads(const MsgBuf& msg, const std::vector<Read>& script) {
    // Bit reads and raw reads share one cursor over the same bytes, so the script must name them
    // in the exact order they were written; swapping two entries changes what each one sees.
    MsgReader in(msg.bytes);
    std::size_t single_bits = 0;
    for (std::size_t i = 0; i < script.size(); ++i) {
        SCOPED_TRACE("read " + std::to_string(i));
        const Read& r = script[i];
        std::uint32_t got = 0;
        if (r.width == BYTE) got = net::msg_read_byte(in);
        else if (r.width == SHORT) got = net::msg_read_short(in);
        else if (r.width == LONG) got = net::msg_read_long(in);
        else {
            got = net::read_msg_bits(in, r.width);
            // Only single bits are summed here, because raw reads take whole bytes of their own
            // and never use up part of a bit byte.
            single_bits += static_cast<std::size_t>(r.width);
        }
        EXPECT_EQ(got, r.value);
    }
    // Together these two checks catch a script that is too long, which overflows, and one that is
    // too short, which leaves bytes behind.
    EXPECT_FALSE(in.overflowed());
    EXPECT_EQ(in.byte_cursor(), msg.bytes.size());
    // The writer's bit count: single bits land in bit bytes only.
    std::size_t raw = 0;
    for (const Read& r : script)
        if (r.width < 0) raw += static_cast<std::size_t>(-r.width / 8);
    // For example, "code 0 small" reads 1 + 1 + 1 + 5 single bits and one raw byte, so its message
    // must be 1 + 1 = 2 bytes long.
    EXPECT_EQ(msg.bytes.size(), raw + (single_bits + 7) / 8);
    // A partly filled last bit byte is invisible to the size check, so the writer's own cursor has
    // to show it: the 7 single bits of "flags one bit" must leave it at 7 modulo 8.
    if (single_bits % 8 != 0) {
        EXPECT_EQ(msg.bit_cursor % 8, single_bits % 8);
    }
}

// The name and the offset 4 are fillers: these tests hand the old and new words straight to the
// writer, so just the code and the hint steer the result.
NetFieldCod4 row_of(std::int32_t bits, std::uint8_t hint = 0) { return {"test", bits, 4, hint}; }

// `reads` is the full expected message, starting with the changed bit unless the row's hint leaves
// that bit out. Both words are raw 32-bit patterns, so float rows are given through `fb`.
struct FieldCase {
    const char* what;
    NetFieldCod4 row;
    std::uint32_t old_word;
    std::uint32_t new_word;
    WireContextCod4 ctx;
    std::vector<Read> reads;
};

// The time is what code -97 measures back from: at 10000, the value 9745 is sent as 255 in eight
// bits, while 9700 is 300 away and goes out as a full long.
WireContextCod4 at_time(std::uint32_t t) { return {t, {}, false}; }
// The three floats are the reference point for far origin moves, and each origin code uses its own
// component. The last member stays false here; the "origin full" case sets it to true and gets the
// whole float instead of a short form.
WireContextCod4 with_ref(float x, float y, float z) { return {0, {x, y, z}, false}; }

TEST(Cod4FieldForms, ExactBits) {
    // Whole floats under code 0 are biased by 4096 so that -4096 to 4095 fits in 13 bits, then
    // xored with the old value biased the same way. For 3 to 5 that is 4099 ^ 4101 = 6, sent as 6
    // in five bits and 0 in the byte.
    const std::uint32_t t53 = (5u + 4096) ^ (3u + 4096);
    // Code -99 uses a bias of 2048 and 12 bits. The old value 5000 lies outside that range, yet
    // the short form still works because just the low 12 bits of the xor are sent: 2053 ^ 7048 =
    // 0x138D goes out as 13 and 0x38, and the reader xors them with the same low bits of the old
    // word.
    const std::uint32_t t99 = ((5u + 2048) ^ (5000u + 2048));
    // The cases sit on the edges where a form changes. Code 0 sends 4096 as a full float but -4096
    // in short form, and code -99 switches between 2047 and 2048. A near origin step is the
    // rounded difference plus 64, so 100 to 90.4 gives 90 - 100 + 64 = 54. Entity 5 is two zero
    // bits, its low two bits (1), then 5 >> 2 = 1 in a byte. Font scale 2.0 is (2.0 - 1.4) * 10 =
    // 6. Minus zero has a two-bit ending under code 0, but codes -99 and -89 send it as a whole
    // float.
    const std::vector<FieldCase> cases = {
        {"code 0 small", row_of(0), fb(3.0f), fb(5.0f), {}, {{1, 1}, {1, 1}, {1, 0}, {5, t53 & 31}, {BYTE, t53 >> 5}}},
        {"code 0 old too big", row_of(0), fb(5000.0f), fb(5.0f), {}, {{1, 1}, {1, 1}, {1, 1}, {LONG, fb(5.0f) ^ fb(5000.0f)}}},
        {"code 0 fraction", row_of(0), 0, fb(3.5f), {}, {{1, 1}, {1, 1}, {1, 1}, {LONG, fb(3.5f)}}},
        {"code 0 bound", row_of(0), 0, fb(4096.0f), {}, {{1, 1}, {1, 1}, {1, 1}, {LONG, fb(4096.0f)}}},
        {"code 0 lowest", row_of(0), 0, fb(-4096.0f), {}, {{1, 1}, {1, 1}, {1, 0}, {5, 0 ^ (4096u & 31)}, {BYTE, (0u ^ 4096u) >> 5}}},
        {"code 0 minus zero", row_of(0), fb(1.0f), 0x80000000u, {}, {{1, 1}, {1, 0}, {1, 1}}},
        {"code 0 plus zero", row_of(0), fb(1.0f), 0, {}, {{1, 1}, {1, 0}, {1, 0}}},
        {"code -99 old big", row_of(-99), fb(5000.0f), fb(5.0f), {}, {{1, 1}, {1, 1}, {1, 0}, {4, t99 & 15}, {BYTE, (t99 >> 4) & 0xFF}}},
        {"code -99 2047", row_of(-99), 0, fb(2047.0f), {}, {{1, 1}, {1, 1}, {1, 0}, {4, (2047u + 2048) & 15}, {BYTE, ((2047u + 2048) ^ 2048u) >> 4}}},
        {"code -99 2048", row_of(-99), 0, fb(2048.0f), {}, {{1, 1}, {1, 1}, {1, 1}, {LONG, fb(2048.0f)}}},
        {"code -99 minus zero", row_of(-99), 0, 0x80000000u, {}, {{1, 1}, {1, 1}, {1, 1}, {LONG, 0x80000000u}}},
        {"code -99 zero", row_of(-99), fb(2.0f), 0, {}, {{1, 1}, {1, 0}}},
        {"code -89 zero", row_of(-89), fb(2.0f), 0, {}, {{1, 1}, {1, 0}, {5, (4096u ^ 4098u) & 31}, {BYTE, (4096u ^ 4098u) >> 5}}},
        {"code -89 minus zero", row_of(-89), 0, 0x80000000u, {}, {{1, 1}, {1, 1}, {LONG, 0x80000000u}}},
        {"code -89 NaN", row_of(-89), 0, 0x7FC00000u, {}, {{1, 1}, {1, 1}, {LONG, 0x7FC00000u}}},
        {"unchanged", row_of(0), fb(1.0f), fb(1.0f), {}, {{1, 0}}},
        {"time 300 ms before", row_of(-97), 0, 9700, at_time(10000), {{1, 1}, {1, 1}, {LONG, 9700}}},
        {"time 255 ms before", row_of(-97), 0, 9745, at_time(10000), {{1, 1}, {1, 0}, {8, 255}}},
        {"time 0 ms before", row_of(-97), 1, 10000, at_time(10000), {{1, 1}, {1, 0}, {8, 0}}},
        {"time after", row_of(-97), 0, 10001, at_time(10000), {{1, 1}, {1, 1}, {LONG, 10001}}},
        {"entity 1022", row_of(-96, HINT_ALWAYS), 0, 1022, {}, {{1, 1}}},
        {"entity 0", row_of(-96, HINT_ALWAYS), 5, 0, {}, {{2, 2}}},
        {"entity 1023", row_of(-96, HINT_ALWAYS), 0, 1023, {}, {{4, 12}, {BYTE, 255}}},
        {"entity 5", row_of(-96, HINT_ALWAYS), 0, 5, {}, {{4, 4}, {BYTE, 1}}},
        {"flags one bit", row_of(-98), 0x10, 0x14, {}, {{1, 1}, {1, 0}, {5, 2}}},
        {"flags two bits", row_of(-98), 0x10, 0x123456, {}, {{1, 1}, {1, 1}, {BYTE, 0x56}, {BYTE, 0x34}, {BYTE, 0x12}}},
        {"colour alpha flip", row_of(-85), 0xFF102030u, 0x00102030u, {}, {{1, 1}, {1, 1}}},
        {"colour alpha only", row_of(-85), 0x80102030u, 0xF8102030u, {}, {{1, 1}, {1, 0}, {1, 1}, {5, 31}}},
        {"colour rgb", row_of(-85), 0, 0x40ABCDEFu, {}, {{1, 1}, {1, 0}, {1, 0}, {BYTE, 0xEF}, {BYTE, 0xCD}, {BYTE, 0xAB}, {5, 8}}},
        {"angle -100 zero", row_of(-100), fb(1.0f), 0, {}, {{1, 1}, {1, 0}}},
        {"angle -100 minus zero", row_of(-100), fb(1.0f), 0x80000000u, {}, {{1, 1}, {1, 1}, {SHORT, 0}}},
        {"angle -87 90", row_of(-87), 0, fb(90.0f), {}, {{1, 1}, {SHORT, 16384}}},
        {"angle -87 -90", row_of(-87), 0, fb(-90.0f), {}, {{1, 1}, {SHORT, 0xC000}}},
        {"angle -87 NaN", row_of(-87), fb(1.0f), 0x7FC00000u, {}, {{1, 1}, {SHORT, 0}}},
        {"divided by 100", row_of(-95), 0, 1299, {}, {{1, 1}, {7, 12}}},
        {"byte -94", row_of(-94), 0, 0x1FF, {}, {{1, 1}, {BYTE, 0xFF}}},
        {"origin near", row_of(-92), fb(100.0f), fb(90.4f), {}, {{1, 1}, {1, 0}, {7, 54}}},
        {"origin far", row_of(-91), fb(100.0f), fb(300.0f), with_ref(0.0f, 250.0f, 0.0f),
         {{1, 1}, {1, 1}, {16, ((100u - 250u) + 32768u) ^ ((300u - 250u) + 32768u)}}},
        {"origin full", row_of(-90), fb(100.0f), fb(300.5f), {0, {}, true}, {{1, 1}, {LONG, fb(300.5f)}}},
        {"origin hint 2 unchanged", row_of(-92, HINT_ALWAYS), fb(100.0f), fb(100.0f), {}, {{1, 0}, {7, 64}}},
        {"xor long", row_of(-88), 0x0F0F0000u, 0x0F0F1234u, {}, {{1, 1}, {LONG, 0x1234}}},
        {"font scale 1.4", row_of(-86), 0, fb(1.4f), {}, {{1, 1}, {5, 0}}},
        {"font scale 2.0", row_of(-86), 0, fb(2.0f), {}, {{1, 1}, {5, 6}}},
        {"integer zero", row_of(10), 7, 0, {}, {{1, 1}, {1, 0}}},
        {"integer tail", row_of(10), 1, 5, {}, {{1, 1}, {1, 1}, {2, 0}, {BYTE, 1}}},
        {"integer 32", row_of(32), 1, 0x80000001u, {}, {{1, 1}, {1, 1}, {LONG, 0x80000000u}}},
        {"integer signed", row_of(-8), 0, 0xFFFFFFFEu, {}, {{1, 1}, {1, 1}, {BYTE, 0xFE}}},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        MsgBuf msg;
        // Equal words skip `change_code`, so an unchanged case tests the writer's own handling of
        // `CHANGE_NONE`.
        const std::uint8_t code = c.old_word == c.new_word ? CHANGE_NONE : change_code(c.row, c.old_word, c.new_word);
        // Rows with `HINT_ALWAYS` are passed as set even when the words are equal, which is how
        // "origin hint 2 unchanged" still yields a payload, the 64 that stands for a step of zero.
        write_field_cod4(msg, c.ctx, c.row, c.old_word, c.new_word, c.row.hint == HINT_ALWAYS ? CHANGE_SET : code);
        expect_reads(msg, c.reads);
    }
}

// Uses a row from the real player table rather than a made-up one, and passes `CHANGE_NONE`: the
// payload must still appear. The leading 0 bit selects the near form and is not a changed bit; 64
// is then a difference of zero.
TEST(Cod4FieldForms, HintTwoUnchangedRowHasNoChangedBit) {
    // The player entity's trBase[0] is always sent once a delta reaches it.
    const NetFieldCod4& row = ENTITY_FIELDS_COD4_ET1[1];
    ASSERT_EQ(row.name, "lerp.pos.trBase[0]");
    MsgBuf msg;
    write_field_cod4(msg, {}, row, fb(64.0f), fb(64.0f), CHANGE_NONE);
    expect_reads(msg, {{1, 0}, {7, 64}});
}

// Writes each form and decodes it against the same old word, which must give back the new word
// exactly. Several forms lose detail, so the values are ones they can carry: 4200 is a multiple of
// 100, 9990 lies within 255 of the time 10000, and -3000 is a whole number.
TEST(Cod4FieldForms, EveryFormReadsBack) {
    struct Case {
        std::int32_t bits;
        std::uint32_t old_word, new_word;
    };
    // The font scale comes from the helper for code 17, so the comparison is with the very float a
    // reader produces and not with a rounded literal. Alpha 0xFF travels as the five-bit value 31
    // and must come back as 0xFF, and 0xFFFF8000 checks that a 16-bit signed row extends its sign.
    const std::vector<Case> cases = {
        {0, fb(3.0f), fb(5.0f)},      {0, fb(5000.0f), fb(5.0f)},    {0, 0, 0x80000000u},     {-99, fb(5000.0f), fb(-7.0f)},
        {-89, fb(1.0f), fb(-4096.0f)}, {-100, 0, fb(90.0f)},          {-87, 0, fb(-45.0f)},    {-98, 7, 0x00FF00FFu},
        {-97, 0, 9990},               {-96, 0, 777},                 {-95, 0, 4200},          {-94, 0, 200},
        {-92, fb(5.0f), fb(-3000.0f)}, {-88, 5, 0xDEADBEEFu},        {-86, 0, fb(testing::font_scale_from_code(17))},
        {-85, 0, 0xFF123456u},        {10, 3, 1000},                 {-16, 0, 0xFFFF8000u},   {24, 0, 0xABCDEF},
    };
    const WireContextCod4 ctx{10000, {10.0f, -20.0f, 30.0f}, false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const NetFieldCod4 row = row_of(c.bits);
        MsgBuf msg;
        write_field_cod4(msg, ctx, row, c.old_word, c.new_word, change_code(row, c.old_word, c.new_word));
        MsgReader in(msg.bytes);
        // The old word passed here has to be the one the writer used, because the xor and
        // difference forms mean nothing without it.
        EXPECT_EQ(testing::read_field_cod4(in, ctx, row, c.old_word), c.new_word);
        EXPECT_FALSE(in.overflowed());
    }
}

// A row counts as changed by what its form would send, not by its raw word. Code 2 is kept for
// colours whose alpha jumps between 0 and 255 while the rgb bytes stay equal.
TEST(Cod4ChangeCode, Rules) {
    struct Case {
        const char* what;
        std::int32_t bits;
        std::uint32_t old_word, new_word;
        std::uint8_t code;
    };
    // Lossy forms hide small changes: 90 and 90.001 degrees share the angle value 16384, 105 and
    // 150 both divide to 1, while 199 and 200 divide to 1 and 2. Origins compare after rounding,
    // so 10.2 to 10.4 is no change but 10.4 to 10.6 is 10 to 11. A plain float has no such
    // tolerance: one step in its last bit counts.
    const std::vector<Case> cases = {
        {"equal", 0, 5, 5, 0},
        {"float", 0, fb(1.0f), fb(1.0f) + 1, 1},
        {"angle same wire value", -100, fb(90.0f), fb(90.001f), 0},
        {"angle -87 differs", -87, fb(90.0f), fb(91.0f), 1},
        {"angle signs of zero", -87, 0, 0x80000000u, 0},
        {"quotient same", -95, 105, 150, 0},
        {"quotient differs", -95, 199, 200, 1},
        {"origin same rounding", -92, fb(10.2f), fb(10.4f), 0},
        {"origin differs", -90, fb(10.4f), fb(10.6f), 1},
        {"alpha 0 to 255", -85, 0x00ABCDEFu, 0xFFABCDEFu, 2},
        {"alpha 255 to 0", -85, 0xFFABCDEFu, 0x00ABCDEFu, 2},
        {"alpha 10 to 255", -85, 0x0AABCDEFu, 0xFFABCDEFu, 1},
        {"rgb differs", -85, 0xFFABCDEFu, 0x00ABCDEEu, 1},
        {"flags", -98, 1, 2, 1},
        {"integer", 8, 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(change_code(row_of(c.bits), c.old_word, c.new_word), c.code);
    }
}

// Two conversions exist and differ outside the 32-bit range. `saturate_to_i32` clamps to the
// nearest limit and maps NaN to 0; `truncate_or_indefinite` returns the minimum for NaN and for
// values that are too large. Both drop the fraction toward zero, so -7.9 becomes -7.
TEST(Cod4Conversions, Saturate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto MIN = std::numeric_limits<std::int32_t>::min();
    constexpr auto MAX = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(saturate_to_i32(nan), 0);
    EXPECT_EQ(saturate_to_i32(3e9), MAX);
    EXPECT_EQ(saturate_to_i32(-3e9), MIN);
    EXPECT_EQ(saturate_to_i32(-2147483648.9), MIN);
    EXPECT_EQ(saturate_to_i32(-7.9), -7);
    EXPECT_EQ(truncate_or_indefinite(nan), MIN);
    EXPECT_EQ(truncate_or_indefinite(2147483648.0), MIN);
    EXPECT_EQ(truncate_or_indefinite(2147483647.0), MAX);
    EXPECT_EQ(truncate_or_indefinite(-2147483648.0), MIN);
    EXPECT_EQ(truncate_or_indefinite(7.9), 7);
    // The two angle functions part ways on huge input: infinity gives the change key 0xFFFF, the
    // low half of the maximum, while 1e30 gives the wire value 0, the low half of the minimum.
    // Using one conversion for both would fail here.
    EXPECT_EQ(angle_change_key(fb(std::numeric_limits<float>::infinity())), static_cast<std::uint16_t>(MAX));
    EXPECT_EQ(angle_wire_value(fb(1e30f)), 0);
}

// Every row names a whole word inside the state it is read from, and no two
// rows of a table name the same word.
TEST(Cod4Tables, EveryRowAddressesItsOwnWordOfTheState) {
    struct Case {
        const char* what;
        std::span<const NetFieldCod4> rows;
        std::size_t words;
        // Added to a row's word index before the range check: objective offsets count from the
        // second word of that state, the others from the first.
        std::size_t base;
    };
    std::vector<Case> cases = {
        {"player", PLAYER_STATE_FIELDS_COD4, PLAYER_STATE_WORDS_COD4, 0},
        {"client", CLIENT_STATE_FIELDS_COD4, CLIENT_STATE_WORDS_COD4, 0},
        {"hud", HUD_ELEM_FIELDS_COD4, HUD_ELEM_WORDS_COD4, 0},
        {"objective", OBJECTIVE_FIELDS_COD4, OBJECTIVE_WORDS_COD4, 1},
    };
    // Types 0 to 17 reach every entity table that the choice test names, as larger types share the
    // one for 17.
    for (std::uint32_t e = 0; e < 18; ++e) cases.push_back({"entity", entity_fields_cod4(e), ENTITY_STATE_WORDS_COD4, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.rows.empty());
        std::set<std::uint16_t> offsets;
        for (const NetFieldCod4& row : c.rows) {
            SCOPED_TRACE(std::string(row.name));
            EXPECT_EQ(row.offset % 4, 0u);
            EXPECT_LT(c.base + row.offset / 4, c.words);
            // `insert` reports false in `second` for an offset already in the set, which is how
            // two rows naming one word are caught.
            EXPECT_TRUE(offsets.insert(row.offset).second);
        }
    }
}

// A state whose last row alone changed goes out with a count of every row of
// its table, in the count's width on the wire.
TEST(Cod4Tables, TheWireCountsEveryRowOfTheTable) {
    const WireContextCod4 ctx;
    for (std::uint32_t e = 0; e < 18; ++e) {
        SCOPED_TRACE(e);
        const std::span<const NetFieldCod4> rows = entity_fields_cod4(e);
        EntityStateCod4 old_state{};
        // Both states carry the same type, so the eType row itself is unchanged and the last row
        // is the sole difference, while `plan_entity_cod4` still works with the table for type
        // `e`.
        old_state[ENTITY_TYPE_WORD] = e;
        EntityStateCod4 now = old_state;
        field_word_mut(now, rows.back()) = fb(1000.0f);
        const StatePlanCod4 plan = plan_entity_cod4(old_state, now);
        // The count runs up to the last changed row, so a change in the final row makes it equal
        // the table size.
        EXPECT_EQ(plan.header, static_cast<std::int64_t>(rows.size()));
        MsgBuf msg;
        write_entity_cod4(msg, ctx, old_state, now, plan);
        MsgReader in(msg.bytes);
        EXPECT_EQ(net::read_msg_bits(in, 1), 0u);  // not removed
        EXPECT_EQ(net::read_msg_bits(in, 1), 1u);  // a count follows
        // The entity count has six bits, so an entity table that grew past 63 rows could not be
        // announced and would fail here.
        EXPECT_EQ(net::read_msg_bits(in, 6), rows.size());
    }
    {
        ClientStateCod4 old_state{};
        ClientStateCod4 now{};
        field_word_mut(now, CLIENT_STATE_FIELDS_COD4.back()) = fb(1000.0f);
        EXPECT_EQ(plan_client_state_cod4(old_state, now).header,
                  static_cast<std::int64_t>(CLIENT_STATE_FIELDS_COD4.size()));
    }
    {
        // The player state is written with a null old state, and the count alone is checked after
        // the movement flag. It takes eight bits here instead of six, which limits that table to
        // 255 rows.
        PlayerStateWireCod4 now;
        now.movement = false;
        field_word_mut(now.ps, PLAYER_STATE_FIELDS_COD4.back()) = fb(1000.0f);
        MsgBuf msg;
        write_playerstate_cod4(msg, ctx, nullptr, now);
        MsgReader in(msg.bytes);
        EXPECT_EQ(net::read_msg_bits(in, 1), 0u);  // the movement flag
        EXPECT_EQ(net::read_msg_bits(in, 8), PLAYER_STATE_FIELDS_COD4.size());
    }
}

TEST(Cod4Tables, ShapesAndChoice) {
    // These types have no table of their own. Comparing `data()` proves that the very same array
    // is returned, not just one with equal rows.
    for (std::uint32_t e : {0u, 5u, 10u, 11u, 15u, 16u}) {
        SCOPED_TRACE(e);
        EXPECT_EQ(entity_fields_cod4(e).data(), ENTITY_FIELDS_COD4_DEFAULT.data());
    }
    // Any type from 17 up must land in the last table, even the largest 32-bit value, so an odd
    // type never indexes past the known ones.
    for (std::uint32_t e : {17u, 40u, 0xFFFFFFFFu}) EXPECT_EQ(entity_fields_cod4(e).data(), ENTITY_FIELDS_COD4_ET17.data());
    for (std::uint32_t e = 0; e < 18; ++e) {
        SCOPED_TRACE(e);
        const auto table = entity_fields_cod4(e);
        // The eType row opens the table for each type tested, at byte offset 4 with eight bits, so
        // the type sits in the same place whichever table follows.
        EXPECT_EQ(table[0].name, "eType");
        EXPECT_EQ(table[0].bits, 8);
        EXPECT_EQ(table[0].offset, 4);
        std::set<std::uint16_t> offsets;
        for (const auto& row : table) EXPECT_TRUE(offsets.insert(row.offset).second) << row.name;
    }
    const auto player = entity_fields_cod4(1);
    EXPECT_EQ(player[1].name, "lerp.pos.trBase[0]");
    EXPECT_EQ(player[1].hint, HINT_ALWAYS);
    EXPECT_EQ(player[2].name, "lerp.pos.trBase[1]");
    EXPECT_EQ(player[2].hint, HINT_ALWAYS);
    for (std::span<const NetFieldCod4> table : {std::span<const NetFieldCod4>(PLAYER_STATE_FIELDS_COD4),
                                                std::span<const NetFieldCod4>(CLIENT_STATE_FIELDS_COD4),
                                                std::span<const NetFieldCod4>(HUD_ELEM_FIELDS_COD4),
                                                std::span<const NetFieldCod4>(OBJECTIVE_FIELDS_COD4)}) {
        std::set<std::uint16_t> offsets;
        for (const auto& row : table) EXPECT_TRUE(offsets.insert(row.offset).second) << row.name;
    }
    int movement = 0;
    // The comparison yields 0 or 1, so the sum is the number of player rows carrying the movement
    // hint. Adding or dropping one must be matched by the count below.
    for (const auto& row : PLAYER_STATE_FIELDS_COD4) movement += row.hint == HINT_MOVEMENT;
    EXPECT_EQ(movement, 8);
}

// Every row of every table, in wire order, folded into one 64-bit FNV-1a
// digest per table: the client decodes by position, so a row moved, dropped
// or given another code changes what it reads.
std::uint64_t table_digest(std::span<const NetFieldCod4> rows) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto fold = [&h](std::string_view text) {
        for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
    };
    for (const NetFieldCod4& row : rows)
        fold(std::string(row.name) + ':' + std::to_string(row.bits) + ':' + std::to_string(row.offset) + ':' +
             std::to_string(row.hint) + ';');
    return h;
}

TEST(Cod4Tables, EveryRowStandsAsTheClientsDecodeIt) {
    struct Case {
        std::string_view what;
        std::span<const NetFieldCod4> rows;
        std::uint64_t digest;
    };
    // Type 0 stands for all types that use the default table, so the types missing from this list
    // are the ones checked by address in `ShapesAndChoice`.
    const Case cases[] = {
        {"eType 0", entity_fields_cod4(0), 0x9bffa99fc5afe67dull},
        {"eType 1", entity_fields_cod4(1), 0x1f16251015e70d81ull},
        {"eType 2", entity_fields_cod4(2), 0x10784c1202594d2bull},
        {"eType 3", entity_fields_cod4(3), 0xe4b2f25308436c75ull},
        {"eType 4", entity_fields_cod4(4), 0xf385b4bcd474019aull},
        {"eType 6", entity_fields_cod4(6), 0x2d6849e70a023ecbull},
        {"eType 7", entity_fields_cod4(7), 0x3f2286c07390a41eull},
        {"eType 8", entity_fields_cod4(8), 0x232127e7f381f689ull},
        {"eType 9", entity_fields_cod4(9), 0xfd6843c86c5d6398ull},
        {"eType 12", entity_fields_cod4(12), 0xd6c823d07128d468ull},
        {"eType 13", entity_fields_cod4(13), 0x0275ca1eb9a66ac5ull},
        {"eType 14", entity_fields_cod4(14), 0x6ad84e7d812392dfull},
        {"eType 17", entity_fields_cod4(17), 0x81bd4c17e9a9831bull},
        {"player", PLAYER_STATE_FIELDS_COD4, 0x2accead1776fa403ull},
        {"client", CLIENT_STATE_FIELDS_COD4, 0x70eb3dd79540c9a6ull},
        {"hud", HUD_ELEM_FIELDS_COD4, 0x7f852ff965c1d4edull},
        {"objective", OBJECTIVE_FIELDS_COD4, 0x128b35356949766full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // On a mismatch the computed digest is printed in hex, in the same notation as the
        // literals above. A deliberate table change needs the new digest, and clients that decode
        // by the new rows.
        EXPECT_EQ(table_digest(c.rows), c.digest) << std::hex << table_digest(c.rows);
    }
}

// Pins the edge of the entity state: word 60 is the last one and reads as 0 from a cleared state,
// while word 61 must throw instead of reading past the array.
TEST(Cod4Tables, RowBeyondStateIsInternalError) {
    const NetFieldCod4 row{"beyond", 8, 4 * 61, 0};
    const EntityStateCod4 state{};
    EXPECT_THROW(static_cast<void>(field_word(state, row)), InternalError);
    const NetFieldCod4 last{"last", 8, 4 * 60, 0};
    EXPECT_EQ(field_word(state, last), 0u);
}

}  // namespace
}  // namespace brov::cod4
