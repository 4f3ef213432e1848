/*
 * Checks the quantising, change-code and message-writing functions in two ways: against literal
 * words, bits and bytes, and by round trips through the readers in the testing namespace. Gen
 * draws seeded random states from values that the wire forms carry exactly. expected_player and
 * expected_entity then work out what a decoder should hold, since rows that were not sent keep
 * their old words. The snapshot round trip chains two frames, writing the second against what the
 * first decoded to. Reads have to follow the write order exactly, because bits and whole bytes are
 * mixed in one buffer.
 */
#include "cod4/net/wire.h"

#include "base/internal_error.h"
#include "cod4/net/constant_cs.h"
#include "cod4/net/wire_testing.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

namespace brov::cod4 {
namespace {

using net::MsgBuf;
using net::MsgReader;
using testing::fb;
using testing::read_bit;
using testing::read_bits;

// Turns a field name into a word index: the row's byte offset divided by 4, so offset 16 gives
// word 4. An unknown name returns PLAYER_STATE_WORDS_COD4, the word count rather than a usable
// index, so a misspelt name would point past the last word.
constexpr std::size_t ps_index(std::string_view name) {
    for (const auto& row : PLAYER_STATE_FIELDS_COD4)
        if (row.name == name) return row.offset / 4;
    return PLAYER_STATE_WORDS_COD4;
}

// Compares raw words, not floats, so minus zero and zero count as different. One step is 360 /
// 65536 = 0.0054931640625 degrees and the step count wraps as a signed 16-bit number: 270 is 49152
// steps, which wraps to -16384, or -90.
TEST(Cod4Quantize, Angles) {
    struct Case {
        const char* what;
        std::int32_t bits;
        std::uint32_t in, out;
    };
    // 0.003 is 0.55 of a step and goes up to one step, while -0.003 goes to zero, so the rounding
    // is not symmetric. When a non-zero word quantises to zero, code -100 gives the word 1 and
    // code -87 gives 0; a word that is already 0 stays 0 under both.
    const Case cases[] = {
        {"90 stays", -87, fb(90.0f), fb(90.0f)},
        {"one unit", -87, fb(0.003f), fb(0.0054931640625f)},
        {"270 wraps", -100, fb(270.0f), fb(-90.0f)},
        {"-100 small positive", -100, fb(0.001f), 1},
        {"-100 small negative", -100, fb(-0.003f), 1},
        {"-100 minus zero", -100, 0x80000000u, 1},
        {"-100 plus zero", -100, 0, 0},
        {"-87 small positive", -87, fb(0.001f), 0},
        {"-87 small negative", -87, fb(-0.003f), 0},
        {"-87 minus zero", -87, 0x80000000u, 0},
        {"-87 plus zero", -87, 0, 0},
        {"NaN", -87, 0x7FC00000u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(quantize_angle_cod4(c.bits, c.in), c.out);
    }
}

TEST(Cod4Quantize, PlayerStateAndPrevious) {
    PlayerStateSlots ps{};
    const std::size_t yaw = ps_index("viewangles[1]");
    const std::size_t delta = ps_index("delta_angles[0]");
    const std::size_t origin = ps_index("origin[0]");
    // Tiny angles tell the rows apart: yaw goes up to one step, delta_angles[0] falls to zero and
    // so becomes the word 1, and origin[0] is no angle and keeps its word.
    ps[yaw] = fb(0.003f);
    ps[delta] = fb(-0.003f);
    ps[origin] = fb(0.003f);
    quantize_ps_angles_cod4(ps);
    EXPECT_EQ(ps[yaw], fb(0.0054931640625f));
    EXPECT_EQ(ps[delta], 1u);
    EXPECT_EQ(ps[origin], fb(0.003f));

    PlayerStateSlots previous{};
    previous[yaw] = fb(10.0f);  // not itself a quantised value
    PlayerStateSlots now{};
    now[yaw] = fb(9.999f);      // same 16-bit value as 10.0
    now[delta] = fb(45.0f);
    // An angle on the same step as the previous one takes over the previous word, even an
    // unquantised one: 9.999 is 1820.26 steps and 10.0 is 1820.44, both 1820. Otherwise it is
    // quantised alone; 45 is exactly 8192 steps, so its word does not change.
    quantize_ps_angles_vs_prev_cod4(now, previous);
    EXPECT_EQ(now[yaw], fb(10.0f));
    EXPECT_EQ(now[delta], fb(45.0f));
    // The call above rewrote this word in place, so it is set again. 20.0 lies on another step
    // than 10.0, and the previous word must no longer be used.
    now[yaw] = fb(20.0f);
    quantize_ps_angles_vs_prev_cod4(now, previous);
    EXPECT_EQ(now[yaw], quantize_angle_cod4(-87, fb(20.0f)));
}

// Word 21 is copied for one state and quantised for the other, so a state has to be handled by the
// table that its own eType selects, not by word index.
TEST(Cod4Quantize, EntityStatesByTable) {
    EntityMapCod4 states;
    EntityStateCod4 a{};
    a[0] = 7;
    a[1] = 40;     // the table of 17
    a[15] = fb(0.003f);  // lerp.apos.trBase[0], -100
    a[6] = fb(0.003f);   // lerp.pos.trBase[0], an origin: copied
    a[21] = fb(0.003f);  // data[0], code 32 in that table: copied
    states[7] = a;
    EntityStateCod4 b{};
    b[0] = 3;
    b[1] = 12;
    b[21] = fb(0.001f);  // lerp.u.vehicle.bodyPitch, -100 in the table of 12
    states[3] = b;
    const EntityMapCod4 out = quantize_entity_states_cod4(states);
    ASSERT_EQ(out.size(), 2u);
    // The result is ordered by entity number: 7 went in first, yet 3 comes out first.
    EXPECT_EQ(out.begin()->first, 3u);
    EXPECT_EQ(out.at(7)[15], fb(0.0054931640625f));
    EXPECT_EQ(out.at(7)[6], fb(0.003f));
    EXPECT_EQ(out.at(7)[21], fb(0.003f));
    EXPECT_EQ(out.at(3)[21], 1u);
}

TEST(Cod4Objectives, ChangeCodes) {
    std::array<ObjectiveCod4, 3> old_objectives{};
    std::array<ObjectiveCod4, 3> new_objectives{};
    new_objectives[0][OBJECTIVE_STATE_WORD] = 2;  // state only
    // Field rows start at word 1, so the index is 1 + byte offset / 4: offset 16 is word 5 and
    // offset 4 is word 2.
    new_objectives[1][1 + 16 / 4] = 5;            // entNum
    new_objectives[2][1 + 4 / 4] = fb(3.0f);       // origin[0]
    // The range is half-open, from 0 up to but not including 3. A change to the state word alone
    // yields no code set, because the codes cover just the field rows.
    const auto codes = objective_change_codes_cod4(old_objectives, new_objectives, 0, 3);
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_FALSE(codes[0]);
    ASSERT_TRUE(codes[1]);
    // There is one code per field row, in table order: entNum is the fifth, origin[0] the first.
    EXPECT_EQ(*codes[1], (ObjectiveCodesCod4{0, 0, 0, 0, 1, 0}));
    ASSERT_TRUE(codes[2]);
    EXPECT_EQ(*codes[2], (ObjectiveCodesCod4{1, 0, 0, 0, 0, 0}));
    // An end of 4 lies beyond the three objectives and has to throw instead of reading past the
    // arrays.
    EXPECT_THROW(static_cast<void>(objective_change_codes_cod4(old_objectives, new_objectives, 2, 4)), InternalError);
}

TEST(Cod4PlayerState, NewPlayerState) {
    const PlayerStateWireCod4 p = new_player_state_cod4();
    // The movement flag starts set while the words checked below are zero; tests that need it
    // clear, such as those using locked_player, reset it themselves.
    EXPECT_TRUE(p.movement);
    EXPECT_EQ(p.ps, PlayerStateSlots{});
    EXPECT_EQ(p.hud_current[0], HudElemCod4{});
    EXPECT_EQ(p.stats, (std::array<std::uint32_t, 5>{}));
}

// A player state whose view-angle verdict depends on eFlags alone.
PlayerStateWireCod4 locked_player() {
    PlayerStateWireCod4 p = new_player_state_cod4();
    p.movement = false;
    // With 1023 here, otherFlags bit 1 clear and pm_type not 5, eFlags bit 1 decides whether view
    // angles are sent. expected_player spells out the same condition.
    p.ps[ps_index("viewlocked_entNum")] = 1023;
    return p;
}

TEST(Cod4PlayerState, MovementFlagClearSendsNoMovementRows) {
    PlayerStateWireCod4 old = locked_player();
    PlayerStateWireCod4 now = old;
    // Gives the movement rows values that differ from the old ones, so a row that got past the
    // clear flag would raise the changed-row count read below. Rows coded -88 get a float's word,
    // the others a small integer.
    for (const auto& row : PLAYER_STATE_FIELDS_COD4)
        if (row.hint == HINT_MOVEMENT) field_word_mut(now.ps, row) = row.bits == -88 ? fb(123.0f) : 100;
    MsgBuf msg;
    write_playerstate_cod4(msg, {}, &old, now);
    MsgReader in(msg.bytes);
    EXPECT_EQ(read_bit(in), 0u);        // movement flag
    EXPECT_EQ(read_bits(in, 8), 0u);    // nothing changed counts
    // stats, array a, 8 blocks of array b, objectives, HUD, bytes: all clear.
    EXPECT_EQ(read_bits(in, 13), 0u);
    // 1 + 8 + 13 = 22 bits, which round up to 3 bytes, so no further byte was written.
    EXPECT_EQ(msg.bytes.size(), 3u);

    // With the flag set they go against 0.
    now.movement = true;
    MsgBuf set;
    write_playerstate_cod4(set, {}, &old, now);
    MsgReader in2(set.bytes);
    // The reader starts from the old state, so a movement row that failed to arrive would show its
    // old word and fail the comparison.
    const PlayerStateWireCod4 got = testing::read_playerstate_cod4(in2, {}, old);
    for (const auto& row : PLAYER_STATE_FIELDS_COD4)
        if (row.hint == HINT_MOVEMENT) {
            EXPECT_EQ(field_word(got.ps, row), field_word(now.ps, row)) << row.name;
        }
}

TEST(Cod4PlayerState, ViewAngleVerdict) {
    const std::size_t pitch = ps_index("viewangles[0]");
    const std::size_t eflags = ps_index("eFlags");
    const std::size_t other = ps_index("otherFlags");
    const std::size_t pm_type = ps_index("pm_type");
    struct Case {
        const char* what;
        std::uint32_t eflags_new, other_flags, pm;
        bool sent;
    };
    // The old eFlags are 0, so eflags_new is also the XOR of old and new: 2 flips bit 1, 4 does
    // not touch it. The last two cases leave eFlags alone and get the angles sent through
    // otherFlags or pm_type.
    const Case cases[] = {
        {"locked, eFlags bit 1 unchanged", 0, 0, 0, false},
        {"locked, eFlags bit 1 flipped", 2, 0, 0, true},
        {"locked, another eFlags bit", 4, 0, 0, false},
        {"otherFlags bit 1 set", 0, 2, 0, true},
        {"pm_type 5", 0, 0, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerStateWireCod4 old = locked_player();
        PlayerStateWireCod4 now = old;
        // 30 degrees is 5461.33 steps, so it is quantised beforehand; the raw word could not come
        // back unchanged.
        now.ps[pitch] = quantize_angle_cod4(-87, fb(30.0f));
        now.ps[eflags] = c.eflags_new;
        now.ps[other] = c.other_flags;
        now.ps[pm_type] = c.pm;
        MsgBuf msg;
        write_playerstate_cod4(msg, {}, &old, now);
        MsgReader in(msg.bytes);
        const PlayerStateWireCod4 got = testing::read_playerstate_cod4(in, {}, old);
        // When the angles are withheld the reader keeps the old word. eFlags itself has to arrive
        // in either case.
        EXPECT_EQ(got.ps[pitch], c.sent ? now.ps[pitch] : old.ps[pitch]);
        EXPECT_EQ(got.ps[eflags], now.ps[eflags]);
    }
}

TEST(Cod4PlayerState, HintTwoRowsBelowLcAreWritten) {
    // "viewHeightLerpDown" has hint 2; a change past it raises lc beyond it.
    PlayerStateWireCod4 old = locked_player();
    PlayerStateWireCod4 now = old;
    now.ps[ps_index("adsDelayTime")] = 9;  // the last row
    MsgBuf with_always;
    write_playerstate_cod4(with_always, {}, &old, now);
    MsgReader in(with_always.bytes);
    EXPECT_EQ(read_bit(in), 0u);
    // The 8-bit count is the index of the last changed row plus one, so a change in the last row
    // makes it cover the whole table of 141 rows.
    EXPECT_EQ(read_bits(in, 8), 141u);
    // In the loop below a clear changed bit and a zero value look alike, both a single 0 bit, so
    // the number of always-sent rows is checked separately.
    std::size_t always = 0;
    for (const auto& row : PLAYER_STATE_FIELDS_COD4) always += row.hint == HINT_ALWAYS;
    // Every row costs its changed bit except the hint-2 rows, which send their
    // value (bit 0 for a zero integer) instead; the last row is changed.
    for (std::size_t k = 0; k + 1 < PLAYER_STATE_FIELDS_COD4.size(); ++k) {
        SCOPED_TRACE(PLAYER_STATE_FIELDS_COD4[k].name);
        EXPECT_EQ(read_bit(in), 0u);
    }
    EXPECT_EQ(always, 6u);
    EXPECT_EQ(read_bit(in), 1u);
}

// Reads the message back by hand: byte 1, the reliable sequence, then items led by a kind byte (2
// for configstrings, 3 for a baseline, 11 for the other item), then byte 7 and the trailer words.
TEST(Cod4Gamestate, BaselineNumbersAndShortForm) {
    GamestateCod4 gs;
    gs.reliable_sequence = 0x01020304;
    gs.trailer = {11, 22, 33, 44};
    ConfigstringBlockCod4 block;
    block.strings = {{0, "a"}, {1, "b"}, {2, ""}, {3, "c"}};
    gs.items.push_back(block);
    for (std::uint32_t n : {0u, 1u, 16u, 32u}) {
        BaselineItemCod4 b;
        b.number = n;
        b.plan.header = PLAN_UNCHANGED;
        gs.items.push_back(b);
    }
    gs.items.push_back(OtherItemCod4{9, "x", "yz"});
    MsgBuf msg;
    write_gamestate_cod4(msg, gs, {});
    MsgReader in(msg.bytes);
    EXPECT_EQ(net::msg_read_byte(in), 1);
    EXPECT_EQ(net::msg_read_long(in), 0x01020304u);
    EXPECT_EQ(net::msg_read_byte(in), 2);
    EXPECT_EQ(net::msg_read_short(in), 4);
    // Each entry lists the key bits expected before the text. Key 2 follows key 1 and still takes
    // bit 0 and its number in 12 bits, while key 3 after it is back to a single 1 bit, so a
    // consecutive key does not by itself mean the one-bit form.
    const std::pair<std::vector<std::uint32_t>, std::string> strings[] = {
        {{1}, "a"}, {{1}, "b"}, {{0, 2}, ""}, {{1}, "c"}};
    for (const auto& [bits, text] : strings) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read_bit(in), bits[0]);
        if (bits[0] == 0) {
            EXPECT_EQ(read_bits(in, 12), bits[1]);
        }
        for (char c : text) EXPECT_EQ(net::msg_read_byte(in), static_cast<std::uint8_t>(c));
        EXPECT_EQ(net::msg_read_byte(in), 0);
    }
    // 0 and 1 are consecutive (1 bit); 16 is a gap of 15 (4 bits); 32 a gap of 16 (10 bits).
    EXPECT_EQ(net::msg_read_byte(in), 3);
    EXPECT_EQ(read_bit(in), 1u);
    EXPECT_EQ(read_bits(in, 2), 0u);
    EXPECT_EQ(net::msg_read_byte(in), 3);
    EXPECT_EQ(read_bit(in), 1u);
    EXPECT_EQ(read_bits(in, 2), 0u);
    EXPECT_EQ(net::msg_read_byte(in), 3);
    // Two 0 bits select the 4-bit form, which carries the gap (16 - 1 = 15, the largest that
    // fits). Bits 0 and 1 select the 10-bit form, which carries the number itself, 32 below, not
    // the gap. The two 0 bits after a number are the unchanged header.
    EXPECT_EQ(read_bits(in, 2), 0u);
    EXPECT_EQ(read_bits(in, 4), 15u);
    EXPECT_EQ(read_bits(in, 2), 0u);
    EXPECT_EQ(net::msg_read_byte(in), 3);
    EXPECT_EQ(read_bit(in), 0u);
    EXPECT_EQ(read_bit(in), 1u);
    EXPECT_EQ(read_bits(in, 10), 32u);
    EXPECT_EQ(read_bits(in, 2), 0u);
    EXPECT_EQ(net::msg_read_byte(in), 11);
    EXPECT_EQ(net::msg_read_byte(in), 9);
    for (int b : {int{'x'}, 0, int{'y'}, int{'z'}, 0}) EXPECT_EQ(net::msg_read_byte(in), b);
    // The short form sends just the first two trailer words; if 33 or 44 were written as well, the
    // final cursor check would fail.
    EXPECT_EQ(net::msg_read_byte(in), 7);
    EXPECT_EQ(net::msg_read_long(in), 11u);
    EXPECT_EQ(net::msg_read_long(in), 22u);
    EXPECT_FALSE(in.overflowed());
    EXPECT_EQ(in.byte_cursor(), msg.bytes.size());

    // The long form writes the string count and the key as full 32-bit values and has no key bits,
    // so 2020 comes straight after the count.
    gs.long_form = true;
    gs.items = {ConfigstringBlockCod4{{{2020, "x"}}}};
    MsgBuf long_msg;
    write_gamestate_cod4(long_msg, gs, {});
    MsgReader lin(long_msg.bytes);
    EXPECT_EQ(net::msg_read_byte(lin), 1);
    EXPECT_EQ(net::msg_read_long(lin), 0x01020304u);
    EXPECT_EQ(net::msg_read_byte(lin), 2);
    EXPECT_EQ(net::msg_read_long(lin), 1u);
    EXPECT_EQ(net::msg_read_long(lin), 2020u);
    EXPECT_EQ(net::msg_read_byte(lin), 'x');
    EXPECT_EQ(net::msg_read_byte(lin), 0);
    EXPECT_EQ(net::msg_read_byte(lin), 7);
    // The four trailer words are not sent in stored order: the third goes first, followed by the
    // first, second and fourth.
    for (std::uint32_t w : {33u, 11u, 22u, 44u}) EXPECT_EQ(net::msg_read_long(lin), w);
    EXPECT_EQ(lin.byte_cursor(), long_msg.bytes.size());
}

// ---------------------------------------------------------------------------
// Seeded random states in the values each form carries exactly.

struct Gen {
    // One generator feeds every draw, so adding, removing or reordering a draw changes the later
    // values for the same seed.
    std::mt19937 rng;
    explicit Gen(std::uint32_t seed) : rng(seed) {}
    // Both ends are included. How uniform_int_distribution maps the raw numbers is left to the
    // standard library, so a seed can give other states on another platform; tests built on this
    // must hold for whatever is drawn.
    std::uint32_t u(std::uint32_t lo, std::uint32_t hi) { return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng); }
    // A percent of 100 or more always hits: player() passes 120 for the HUD rows of a first state,
    // so each row of a used element is drawn.
    bool chance(unsigned percent) { return u(0, 99) < percent; }

    // Picks a value that comes through the row's wire form unchanged, because the round trips
    // compare whole words. If a form's range changes in the writer, the range here has to change
    // with it, or the tests fail on values the form cannot carry.
    std::uint32_t value(const NetFieldCod4& row, std::uint32_t server_time) {
        switch (row.bits) {
        case 0:
        case -99:
        case BITS_FLOAT_NO_ZERO_BIT:
            // Mixes zero, whole numbers from -2000 to 2000, fractions and raw bit patterns. The
            // last can be NaN, which is fine because words are compared, not floats.
            switch (u(0, 3)) {
            case 0: return 0;
            case 1: return fb(static_cast<float>(static_cast<std::int32_t>(u(0, 4000)) - 2000));
            case 2: return fb(static_cast<float>(u(0, 1000000)) / 7.0f);
            default: return u(0, 0xFFFFFFFFu);
            }
        case -100:
        case -87: {
            // A signed 16-bit step count times the step is exact in a float: a step is 45 / 8192,
            // so the product needs at most 21 significant bits. 16384 gives 90.
            const auto k = static_cast<std::int16_t>(u(0, 0xFFFF));
            return fb(static_cast<float>(k) * 0.0054931640625f);
        }
        case -98: return u(0, 0xFFFFFF);
        // Half the values lie at most 255 below the server time and the rest can be anywhere, so
        // both near and far times are covered. Callers use times above 255, so the subtraction
        // does not wrap.
        case -97: return chance(50) ? server_time - u(0, 255) : u(0, 0xFFFFFFFFu);
        case -96: return u(0, 1023);
        // Multiples of 100 from 0 to 12700; a value in between would not come back exactly.
        case -95: return u(0, 127) * 100;
        case -94:
        case -93: return u(0, 255);
        case -92:
        case -91:
        // Whole numbers from -30000 to 30000, stored as floats.
        case -90: return fb(static_cast<float>(static_cast<std::int32_t>(u(0, 60000)) - 30000));
        case -88: return u(0, 0xFFFFFFFFu);
        case -86: return fb(testing::font_scale_from_code(u(0, 31)));
        case -85: {
            // The top byte has to be a 5-bit value widened to 8 by repeating its high bits: 16
            // becomes 128 | 4 = 132 and 31 becomes 255. Other top bytes would not survive the
            // trip.
            const std::uint32_t a5 = u(0, 31);
            return u(0, 0xFFFFFF) | (((a5 << 3) | (a5 >> 2)) << 24);
        }
        default: {
            // A positive code is an unsigned width and a negative one a signed width. Widths of 32
            // and more return early, since shifting a 32-bit 1 by 32 is undefined.
            const int n = row.bits < 0 ? -row.bits : row.bits;
            if (n >= 32) return u(0, 0xFFFFFFFFu);
            if (row.bits > 0) return u(0, (1u << n) - 1);
            // Shifts the unsigned draw down by half its range: for -4 the draw is 0 to 15 and the
            // result -8 to 7.
            const std::int32_t half = std::int32_t{1} << (n - 1);
            return static_cast<std::uint32_t>(static_cast<std::int32_t>(u(0, (1u << n) - 1)) - half);
        }
        }
    }

    // Changes about `percent` of the rows of `table` in `state`.
    void mutate(std::span<std::uint32_t> state, std::span<const NetFieldCod4> table, unsigned percent,
                std::uint32_t server_time, std::size_t base = 0) {
        // `base` is the word at which the table's fields start in `state`: 0 by default, 1 for
        // objectives, whose state word is drawn separately.
        for (const auto& row : table) {
            if (!chance(percent)) continue;
            std::uint32_t& w = field_word_mut(state, row, base);
            // Flipping one of the 24 bits gives an old and a new word that differ in a single
            // place, which a fresh draw would rarely produce.
            if (row.bits == -98 && chance(50)) w ^= 1u << u(0, 23);
            else w = value(row, server_time);
        }
    }

    // Without an earlier state, starts from a fresh one and redraws about 60 percent of the rows;
    // otherwise copies `from` and redraws about 10 percent, which keeps the delta sparse.
    PlayerStateWireCod4 player(const PlayerStateWireCod4* from, std::uint32_t server_time) {
        PlayerStateWireCod4 p = from ? *from : new_player_state_cod4();
        const unsigned percent = from ? 10 : 60;
        mutate(p.ps, PLAYER_STATE_FIELDS_COD4, percent, server_time);
        p.movement = chance(50);
        // Small values make bit 1 both set and clear often, so that both outcomes of the
        // view-angle verdict come up.
        if (chance(50)) p.ps[ps_index("otherFlags")] = u(0, 31);
        for (std::size_t i = 0; i < 3; ++i)
            if (chance(percent)) p.stats[i] = u(0, 0xFFFF);
        if (chance(percent)) p.stats[3] = u(0, 63);
        if (chance(percent)) p.stats[4] = u(0, 255);
        for (auto& w : p.ps_array_a)
            if (chance(percent / 2)) w = u(0, 0xFFFF);
        for (auto& w : p.ps_array_b)
            if (chance(percent / 2)) w = u(0, 0xFFFF);
        for (auto& ob : p.objectives) {
            if (chance(percent)) ob[OBJECTIVE_STATE_WORD] = u(0, 7);
            mutate(ob, OBJECTIVE_FIELDS_COD4, percent, server_time, 1);
        }
        for (auto* hud : {&p.hud_current, &p.hud_archival}) {
            // Used elements are packed from index 0 and the rest are all zero: with a count of 3,
            // elements 0 to 2 are filled.
            const std::uint32_t count = u(0, 5);
            for (std::size_t e = 0; e < HUD_ELEMS_COD4; ++e) {
                if (e >= count) {
                    (*hud)[e] = HudElemCod4{};
                    continue;
                }
                mutate((*hud)[e], HUD_ELEM_FIELDS_COD4, percent * 2, server_time);
                // A used element keeps a non-zero first word, so no element that looks empty sits
                // among the used ones.
                if ((*hud)[e][0] == 0) (*hud)[e][0] = u(1, 15);
            }
        }
        if (chance(percent)) p.bytes[u(0, 127)] = static_cast<std::uint8_t>(u(0, 255));
        quantize_ps_angles_cod4(p.ps);
        return p;
    }

    // Derives the type from the number, so an entity redrawn in a later frame stays on the same
    // table. Number 3 gets type 17 + 3 = 20, number 20 gets 20 % 17 = 3; both sides of 17 are
    // covered.
    EntityStateCod4 entity(std::uint32_t number, std::uint32_t server_time) {
        EntityStateCod4 e{};
        e[ENTITY_NUMBER_WORD] = number;
        // An entity keeps its type, so every word holds a value of its row's form.
        e[ENTITY_TYPE_WORD] = number % 7 == 3 ? 17 + number % 50 : number % 17;
        const auto table = entity_fields_cod4(e[ENTITY_TYPE_WORD]);
        // Leaves out row 0, the eType row: overwriting the type here would leave words drawn for
        // another table.
        mutate(e, table.subspan(1), 70, server_time);
        quantize_entity_state_cod4(e);
        return e;
    }

    ClientStateCod4 client(std::uint32_t number, std::uint32_t server_time) {
        ClientStateCod4 c{};
        c[0] = number;
        mutate(c, CLIENT_STATE_FIELDS_COD4, 60, server_time);
        return c;
    }
};

// What the client holds after a player-state delta: the rows that were not
// sent keep the old words.
PlayerStateWireCod4 expected_player(const PlayerStateWireCod4& old, const PlayerStateWireCod4& now) {
    // Works backwards: takes the new state whole, then puts the old words back in the rows that
    // were withheld.
    PlayerStateWireCod4 e = now;
    const std::uint32_t o_other = now.ps[ps_index("otherFlags")];
    bool view = true;
    // When any of the three conditions fails the angles are sent regardless of eFlags. When they
    // all hold, only a flip of bit 1 counts: old 0 and new 4 give XOR 4, whose bit 1 is clear, so
    // the old angles stay.
    if ((o_other & 2) == 0 && now.ps[ps_index("viewlocked_entNum")] == 1023 && now.ps[ps_index("pm_type")] != 5)
        view = ((old.ps[ps_index("eFlags")] ^ now.ps[ps_index("eFlags")]) & 2) != 0;
    for (const auto& row : PLAYER_STATE_FIELDS_COD4) {
        // Rows coded -87 follow the verdict alone; the movement flag decides for the movement rows
        // among the others.
        const bool kept = row.bits == -87 ? !view : (row.hint == HINT_MOVEMENT && !now.movement);
        if (kept) field_word_mut(e.ps, row) = field_word(old.ps, row);
    }
    return e;
}

TEST(Cod4RoundTrip, PlayerStates) {
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        Gen g(seed);
        const std::uint32_t time = 50000 + seed;
        const PlayerStateWireCod4 first = g.player(nullptr, time);
        const PlayerStateWireCod4 second = g.player(&first, time);
        // Stands for the null old state given to the writer: the reader needs a real state to
        // start from. A fresh state has the movement flag set, so it is cleared here.
        PlayerStateWireCod4 zero = new_player_state_cod4();
        zero.movement = false;
        using Pair = std::pair<const PlayerStateWireCod4*, const PlayerStateWireCod4*>;
        // The second pair is decoded against the original first state, not the decoded one, so an
        // error in one pair does not spread to the other.
        for (const auto& [old, now] : {Pair{&zero, &first}, Pair{&first, &second}}) {
            const WireContextCod4 ctx{time, {100.0f, -200.0f, 5.0f}, false};
            MsgBuf msg;
            write_playerstate_cod4(msg, ctx, old == &zero ? nullptr : old, *now);
            MsgReader in(msg.bytes);
            const PlayerStateWireCod4 got = testing::read_playerstate_cod4(in, ctx, *old);
            EXPECT_FALSE(in.overflowed());
            // Reaching the exact end shows that reader and writer agree on the length, which equal
            // fields alone would not prove.
            EXPECT_EQ(in.byte_cursor(), msg.bytes.size());
            const PlayerStateWireCod4 want = expected_player(*old, *now);
            for (std::size_t w = 0; w < PLAYER_STATE_WORDS_COD4; ++w) EXPECT_EQ(got.ps[w], want.ps[w]) << "word " << w;
            EXPECT_EQ(got.movement, now->movement);
            EXPECT_EQ(got.stats, now->stats);
            EXPECT_EQ(got.ps_array_a, now->ps_array_a);
            EXPECT_EQ(got.ps_array_b, now->ps_array_b);
            EXPECT_EQ(got.objectives, now->objectives);
            EXPECT_EQ(got.hud_current, now->hud_current);
            EXPECT_EQ(got.hud_archival, now->hud_archival);
            EXPECT_EQ(got.bytes, now->bytes);
        }
    }
}

// The words the client holds for an entity decoded against `from`: the rows
// of the new table that were unchanged keep `from`, as do words outside it.
EntityStateCod4 expected_entity(const EntityStateCod4& from, const EntityStateCod4& now) {
    EntityStateCod4 e = from;
    e[ENTITY_NUMBER_WORD] = now[ENTITY_NUMBER_WORD];
    // Relies on the same planner that the writer uses, so this helper cannot show that a plan is
    // right; PlanAndFieldsMatchTheRowByRowDefinition checks that independently.
    const StatePlanCod4 plan = plan_entity_cod4(from, now);
    const auto table = entity_fields_cod4(now[ENTITY_TYPE_WORD]);
    e[ENTITY_TYPE_WORD] = now[ENTITY_TYPE_WORD];
    for (std::size_t k = 1; k < table.size(); ++k) {
        // Rows from the header count on are not sent. Below it, an always-sent row carries its
        // value even with no change. The cast keeps the comparison signed, like the header.
        const bool sent = static_cast<std::int64_t>(k) < plan.header &&
                          (plan.codes[k] != CHANGE_NONE || table[k].hint == HINT_ALWAYS);
        if (sent) field_word_mut(e, table[k]) = field_word(now, table[k]);
    }
    return e;
}

SnapshotFrameCod4 random_frame(Gen& g, const SnapshotFrameCod4* old, std::uint32_t time) {
    SnapshotFrameCod4 f;
    f.server_time = time;
    f.reference_origin = {static_cast<float>(g.u(0, 2000)), -300.0f, 17.0f};
    f.player = g.player(old ? &old->player : nullptr, time);
    // Collecting in a map gives one state per number in ascending order, which write_snapshot_cod4
    // insists on.
    std::map<std::uint32_t, EntityStateCod4> ents;
    if (old)
        for (const auto& e : old->entities) ents[e[0]] = e;
    // The numbers mix neighbours (0 to 3), a gap of 16 (21 to 37), long gaps and 1022, the highest
    // before the reserved 1023. Each has a 15 percent chance of being dropped; absent ones are
    // created and about 40 percent of the remaining ones redrawn.
    for (std::uint32_t n : {0u, 1u, 2u, 3u, 20u, 21u, 37u, 500u, 1021u, 1022u}) {
        if (g.chance(15)) ents.erase(n);
        else if (!ents.count(n) || g.chance(40)) ents[n] = g.entity(n, time);
    }
    for (const auto& [n, e] : ents) f.entities.push_back(e);
    std::map<std::uint32_t, ClientStateCod4> clients;
    if (old)
        for (const auto& c : old->clients) clients[c[0]] = c;
    for (std::uint32_t n : {0u, 1u, 5u, 63u}) {
        if (g.chance(15)) clients.erase(n);
        else if (!clients.count(n) || g.chance(40)) clients[n] = g.client(n, time);
    }
    for (const auto& [n, c] : clients) f.clients.push_back(c);
    return f;
}

TEST(Cod4RoundTrip, Snapshots) {
    for (std::uint32_t seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
        for (bool full_origin : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " full origin " << full_origin);
            Gen g(seed);
            // Just two of the possible numbers get a baseline, so new entities are decoded both
            // from a baseline and from an all-zero state.
            EntityMapCod4 baselines;
            baselines[2] = g.entity(2, 1000);
            baselines[20] = g.entity(20, 1000);
            const SnapshotFrameCod4 first = random_frame(g, nullptr, 1000);
            const SnapshotFrameCod4 second = random_frame(g, &first, 1050);

            MsgBuf m1;
            write_snapshot_cod4(full_origin, m1, nullptr, first, 0, 0, baselines);
            MsgReader in1(m1.bytes);
            const auto d1 = testing::read_snapshot_cod4(in1, full_origin, first.reference_origin, nullptr, baselines);
            EXPECT_FALSE(in1.overflowed());
            EXPECT_EQ(in1.byte_cursor(), m1.bytes.size());
            EXPECT_EQ(d1.server_time, 1000u);
            ASSERT_EQ(d1.entities.size(), first.entities.size());
            for (const auto& e : first.entities) {
                const auto b = baselines.find(e[0]);
                const EntityStateCod4 from = b != baselines.end() ? b->second : EntityStateCod4{};
                EXPECT_EQ(d1.entities.at(e[0]), expected_entity(from, e)) << "entity " << e[0];
            }
            ASSERT_EQ(d1.clients.size(), first.clients.size());
            for (const auto& c : first.clients) EXPECT_EQ(d1.clients.at(c[0]), c);

            // The second frame against the first as the client holds it.
            SnapshotFrameCod4 held = first;
            // The decoded state can differ from the one drawn, since withheld rows and words
            // outside an entity's table never reached the client. A delta against the drawn state
            // would miss those differences.
            held.player = d1.player;
            held.entities.clear();
            for (const auto& [n, e] : d1.entities) held.entities.push_back(e);
            // Entities present in both frames are first reduced to what the client can end up
            // holding, so words that are never sent do not differ between the states being
            // compared.
            SnapshotFrameCod4 now = second;
            for (auto& e : now.entities)
                for (const auto& h : held.entities)
                    if (h[0] == e[0]) e = expected_entity(h, e);
            MsgBuf m2;
            // The 4 and the 1 are the flags and the delta number, and have to come back as such
            // below.
            write_snapshot_cod4(full_origin, m2, &held, now, 4, 1, baselines);
            MsgReader in2(m2.bytes);
            const auto d2 = testing::read_snapshot_cod4(in2, full_origin, now.reference_origin, &d1, baselines);
            EXPECT_FALSE(in2.overflowed());
            EXPECT_EQ(in2.byte_cursor(), m2.bytes.size());
            EXPECT_EQ(d2.delta_number, 1);
            EXPECT_EQ(d2.flags, 4);
            ASSERT_EQ(d2.entities.size(), now.entities.size());
            for (const auto& e : now.entities) {
                // The starting state is looked up in a fixed order: the previous frame's entity,
                // then the baseline, then zeros.
                EntityStateCod4 from{};
                if (const auto it = d1.entities.find(e[0]); it != d1.entities.end()) from = it->second;
                else if (const auto b = baselines.find(e[0]); b != baselines.end()) from = b->second;
                EXPECT_EQ(d2.entities.at(e[0]), expected_entity(from, e)) << "entity " << e[0];
            }
            ASSERT_EQ(d2.clients.size(), now.clients.size());
            for (const auto& c : now.clients) EXPECT_EQ(d2.clients.at(c[0]), c);
        }
    }
}

TEST(Cod4Snapshot, EntityHeaders) {
    Gen g(99);
    SnapshotFrameCod4 base;
    base.server_time = 500;
    base.player = new_player_state_cod4();
    const EntityStateCod4 e5 = g.entity(5, 500);
    EntityMapCod4 baselines{{5, e5}};
    // New and equal to its baseline: the unchanged header.
    SnapshotFrameCod4 with = base;
    with.entities = {e5};
    MsgBuf a;
    write_snapshot_cod4(false, a, nullptr, with, 0, 0, baselines);
    MsgBuf b;
    write_snapshot_cod4(false, b, nullptr, base, 0, 0, baselines);
    // Number 5 (bits 0, 0 and 6 in 4 bits), header 0, 0; the end marker then
    // takes 0, 1 and 10 bits either way: 8 extra single bits.
    MsgReader ra(a.bytes);
    const auto da = testing::read_snapshot_cod4(ra, false, {}, nullptr, baselines);
    EXPECT_EQ(da.entities.at(5), e5);
    // Present in both frames and unchanged: skipped, the same bytes as none.
    MsgBuf c;
    write_snapshot_cod4(false, c, &with, with, 0, 0, baselines);
    MsgBuf d;
    write_snapshot_cod4(false, d, &base, base, 0, 0, baselines);
    EXPECT_EQ(c.bytes, d.bytes);
    // Removed: bit 1 after its number.
    MsgBuf r;
    write_snapshot_cod4(false, r, &with, base, 0, 0, baselines);
    MsgReader rr(r.bytes);
    // The reader's old state is built by hand to match `with`: the base player and entity 5, which
    // is the sole entry in the baseline map.
    testing::DecodedSnapshotCod4 held;
    held.player = base.player;
    held.entities = baselines;
    const auto dr = testing::read_snapshot_cod4(rr, false, {}, &held, baselines);
    EXPECT_TRUE(dr.entities.empty());
    EXPECT_FALSE(rr.overflowed());
}

// The single bits of `bytes` from bit `first` (inclusive) to `last`
// (exclusive) as '0'/'1', least significant bit of each byte first.
std::string bit_string(const std::vector<std::uint8_t>& bytes, std::uint64_t first, std::uint64_t last) {
    // Byte p >> 3, bit p & 7: the byte 0x06 gives "01100000". `at` throws if the range runs past
    // the buffer, so a message that is too short fails the test.
    std::string out;
    for (std::uint64_t p = first; p < last; ++p) out += ((bytes.at(p >> 3) >> (p & 7)) & 1) ? '1' : '0';
    return out;
}

TEST(Cod4Snapshot, EntityNumberCosts) {
    // Each entry is written after the previous one: a removed entity (in the
    // old frame only) costs its number and bit 1, a new one equal to its
    // baseline its number and bits 0, 0. Numbers are written against the
    // previous written number (-1 at first); ten-bit numbers appear least
    // significant bit first.
    struct Entry {
        std::uint32_t number;
        bool removed;
        std::string number_bits;
    };
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::string end_bits;
    };
    // A gap of 1 costs the bit 1, a gap of 2 to 15 costs 00 and the gap in 4 bits, and a larger
    // one costs 01 and the number in 10 bits. The end marker is coded as number 1023: after 1022
    // it is a gap of 1, after 1021 a gap of 2 ("00" "0100").
    const Case cases[] = {
        {"empty list: the end from -1", {}, "01" "1111111111"},
        {"consecutive from 0",
         {{0, true, "1"}, {1, true, "1"}, {2, true, "1"}},
         "01" "1111111111"},
        {"gap of 15 in 4 bits", {{0, true, "1"}, {15, true, "00" "1111"}}, "01" "1111111111"},
        {"gap of 16 in 10 bits", {{0, true, "1"}, {16, true, "01" "0000100000"}}, "01" "1111111111"},
        {"gaps of 6 and 2", {{5, true, "00" "0110"}, {7, false, "00" "0100"}}, "01" "1111111111"},
        {"end after 1022 costs 1 bit",
         {{1020, true, "01" "0011111111"}, {1021, false, "1"}, {1022, true, "1"}},
         "1"},
        {"end after 1021 costs 6 bits", {{1021, false, "01" "1011111111"}}, "00" "0100"},
        {"removed and new neighbours", {{3, true, "00" "0010"}, {4, false, "1"}}, "01" "1111111111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SnapshotFrameCod4 old_frame;
        old_frame.server_time = 900;
        old_frame.player = new_player_state_cod4();
        SnapshotFrameCod4 now = old_frame;
        now.server_time = 1000;
        EntityMapCod4 baselines;
        std::string expected;
        for (const auto& e : c.entries) {
            EntityStateCod4 state{};
            state[ENTITY_NUMBER_WORD] = e.number;
            state[ENTITY_TYPE_WORD] = 1;
            // A removed entity exists in the old frame alone. A new one is also its own baseline,
            // so it has no changed fields and costs just the two header bits after its number.
            if (e.removed) {
                old_frame.entities.push_back(state);
            } else {
                now.entities.push_back(state);
                baselines[e.number] = state;
            }
            expected += e.number_bits + (e.removed ? "1" : "00");
        }
        expected += c.end_bits;
        // Bit 0 closes the (empty) client list.
        expected += "0";

        // The same header and player state as the snapshot writes them: the
        // entity list starts where they leave the bit cursor.
        MsgBuf before;
        // Message byte 6, the server time and two zero bytes for the delta number and flags passed
        // to the writer below.
        net::msg_write_byte(before, 6);
        net::msg_write_long(before, now.server_time);
        net::msg_write_byte(before, 0);
        net::msg_write_byte(before, 0);
        const WireContextCod4 ctx{now.server_time, now.reference_origin, false};
        write_playerstate_cod4(before, ctx, &old_frame.player, now.player);
        // Bits go on filling a partly used byte, even if whole bytes were appended after it. With
        // the cursor on a byte boundary, the next bit opens a new byte at the end of the buffer.
        const std::uint64_t start =
            before.bit_cursor % 8 != 0 ? before.bit_cursor : std::uint64_t{before.bytes.size()} * 8;

        MsgBuf msg;
        write_snapshot_cod4(false, msg, &old_frame, now, 0, 0, baselines);
        // The lists here consist of single bits, so the size is the bit total rounded up to whole
        // bytes: 13 bits from a byte boundary would take 2.
        ASSERT_EQ(msg.bytes.size(), (start + expected.size() + 7) / 8);
        EXPECT_EQ(msg.bit_cursor - start, expected.size());
        EXPECT_EQ(bit_string(msg.bytes, start, msg.bit_cursor), expected);
    }
}

TEST(Cod4Entity, ETypeUsesTheDefaultEightBitRow) {
    // Whatever table the new eType selects, the eType field is the default
    // table's 8-bit row: changed bit, non-zero bit, then old XOR new as one
    // whole byte.
    struct Case {
        std::uint32_t old_type;
        std::uint32_t new_type;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        // Header 0, 1 and count 1 in 6 bits, then bits 1, 1: bytes 0x06,
        // 0x03 and the XOR byte.
        {0, 1, {0x06, 0x03, 0x01}},
        {0, 12, {0x06, 0x03, 0x0c}},
        {0, 13, {0x06, 0x03, 0x0d}},
        {17, 40, {0x06, 0x03, 0x39}},
        {0, 255, {0x06, 0x03, 0xff}},
        // To eType 0: the field is zero, so only the changed bit and bit 0.
        {13, 0, {0x06, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "eType " << c.old_type << " -> " << c.new_type);
        EntityStateCod4 old_state{}, new_state{};
        // The number is the same on both sides and does not appear in the expected bytes:
        // write_entity_cod4 starts with the header.
        old_state[ENTITY_NUMBER_WORD] = new_state[ENTITY_NUMBER_WORD] = 7;
        old_state[ENTITY_TYPE_WORD] = c.old_type;
        new_state[ENTITY_TYPE_WORD] = c.new_type;
        const StatePlanCod4 plan = plan_entity_cod4(old_state, new_state);
        // The remaining words are zero in both states, so row 0 is the one change and the count is
        // 1 whichever table the new type selects.
        ASSERT_EQ(plan.header, 1);
        EXPECT_EQ(plan.codes[0], CHANGE_SET);
        MsgBuf msg;
        // Bits fill a byte from the lowest up: 0, 1, then 1 in 6 bits gives 0x06. For 17 to 40 the
        // last byte is 0x11 XOR 0x28 = 0x39.
        write_entity_cod4(msg, WireContextCod4{}, old_state, new_state, plan);
        EXPECT_EQ(msg.bytes, c.bytes);
    }
}

// The plan and the entity writer against their definition row by row: the
// change code of every row of the new eType's table (row 0 by the default
// table's eType row), trimmed after the last change, and each row of the
// count written with its own changed bit. Seeded states of every table,
// with few or many words changed, angles quantised or not.
TEST(Cod4Entity, PlanAndFieldsMatchTheRowByRowDefinition) {
    // Uses the raw generator output, whose sequence the standard fixes, so unlike Gen the states
    // do not depend on the library's distributions.
    std::mt19937 rng(1207);
    const auto random_word = [&]() -> std::uint32_t {
        switch (rng() % 6) {
        case 0: return 0;
        case 1: return static_cast<std::uint32_t>(rng());
        case 2: return fb(static_cast<float>(rng() % 8192) - 4096.0f);
        case 3: return fb(static_cast<float>(rng() % 100000) / 7.0f);
        case 4: return static_cast<std::uint32_t>(rng() % 1024);
        // Minus zero: zero as a float but non-zero as a word, so rows that treat it differently
        // are exercised.
        default: return 0x80000000u;
        }
    };
    const WireContextCod4 ctx{123456, {10.0f, -20.0f, 30.0f}, false};
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE(round);
        EntityStateCod4 old_state{};
        old_state[ENTITY_NUMBER_WORD] = static_cast<std::uint32_t>(rng() % 1023);
        old_state[ENTITY_TYPE_WORD] = static_cast<std::uint32_t>(rng() % 20);
        for (std::size_t w = 2; w < old_state.size(); ++w) old_state[w] = random_word();
        EntityStateCod4 new_state = old_state;
        // Every third round makes 40 random writes, the others 0 to 3. With none the header has to
        // be 0.
        const int changes = round % 3 == 0 ? 40 : static_cast<int>(rng() % 4);
        // Covers words 1 to 60: the eType word can change, and to any value, while the number in
        // word 0 stays. A word may be hit twice or get its old value again, so the number of real
        // changes can be smaller.
        for (int c = 0; c < changes; ++c) new_state[1 + rng() % 60] = random_word();
        if (rng() % 2) quantize_entity_state_cod4(new_state);

        const auto table = entity_fields_cod4(new_state[ENTITY_TYPE_WORD]);
        const auto row_of = [&](std::size_t k) -> const NetFieldCod4& {
            return k == 0 ? ENTITY_FIELDS_COD4_DEFAULT[0] : table[k];
        };
        std::array<std::uint8_t, MAX_STATE_ROWS_COD4> codes{};
        std::int64_t header = 0;
        // The header ends up one past the last changed row: changes in rows 2 and 5 give 6, and
        // unchanged rows in between still count.
        for (std::size_t k = 0; k < table.size(); ++k) {
            codes[k] = change_code(row_of(k), field_word(old_state, row_of(k)), field_word(new_state, row_of(k)));
            if (codes[k] != CHANGE_NONE) header = static_cast<std::int64_t>(k) + 1;
        }
        const StatePlanCod4 plan = plan_entity_cod4(old_state, new_state);
        ASSERT_EQ(plan.header, header);
        // Compares the full arrays, so entries past the end of the table have to be zero as well.
        EXPECT_EQ(plan.codes, codes);

        MsgBuf expected;
        write_entity_header(expected, header, 6);
        // Unchanged rows below the count are written too, since the reader needs a bit from each
        // of them to stay in step.
        for (std::size_t k = 0; k < static_cast<std::size_t>(header); ++k)
            write_field_cod4(expected, ctx, row_of(k), field_word(old_state, row_of(k)),
                             field_word(new_state, row_of(k)), codes[k]);
        MsgBuf got;
        write_entity_cod4(got, ctx, old_state, new_state, plan);
        EXPECT_EQ(got.bytes, expected.bytes);
        // Equal bytes can hide a different number of trailing 0 bits, so the cursor is compared as
        // well.
        EXPECT_EQ(got.bit_cursor, expected.bit_cursor);
    }
}

TEST(Cod4Snapshot, UnsortedEntitiesAreInternalError) {
    SnapshotFrameCod4 f;
    EntityStateCod4 a{}, b{};
    a[0] = 9;
    b[0] = 3;
    // 9 before 3 breaks the ascending order that the number coding needs, as gaps are counted
    // upwards from the previous number.
    f.entities = {a, b};
    MsgBuf msg;
    EXPECT_THROW(write_snapshot_cod4(false, msg, nullptr, f, 0, 0, {}), InternalError);
    f.entities = {a};
    // 1023 ends the entity list, so it cannot be used as an entity number, even when the list is
    // in order.
    f.entities[0][0] = 1023;
    EXPECT_THROW(write_snapshot_cod4(false, msg, nullptr, f, 0, 0, {}), InternalError);
}

}  // namespace
}  // namespace brov::cod4
