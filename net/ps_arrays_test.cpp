/*
 * Checks the player-state delta writers at two levels. Small states with one known change are
 * written and read back bit by bit, which pins the wire layout of a section. Reference writers
 * built from simple loops then run beside the real ones on seeded random states and edge words,
 * and both the bytes and the bit cursor must agree. Both sides of such a comparison start from a
 * copy of the same buffer, so a difference can only come from the delta itself. A deliberate
 * change of the wire format therefore has to be made in the reference writers and in the hand-read
 * tests together.
 */
#include "net/ps_arrays.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "net/codec_testing.h"

namespace brov::net {
namespace {

using testing::read_bit;
using testing::read_number;

// Tests that loop over this list put the protocol number in the failure trace, since the same
// assertion runs once per table.
const Cod1NetfieldSet* const SETS[] = {&COD1_NETFIELDS_1, &COD1_NETFIELDS_6, &COD1_NETFIELDS_22};

TEST(PlayerStateCod1, IdenticalIsTwoZeroBytes) {
    for (const Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        PlayerStateWire ps = new_ps_field_values(*set);
        // A non-zero row and two HUD elements make the result depend on both sides being equal,
        // not on them being zero or empty.
        ps.fields[3] = 77;
        ps.hud_current.resize(2);
        MsgBuf msg;
        write_playerstate_delta_cod1(msg, *set, ps, ps);
        // lc 0, then stats, array a, four array-b blocks, objectives, HUD: eight 0 bits.
        EXPECT_EQ(msg.bytes, (std::vector<std::uint8_t>{0x00, 0x00}));
        // The count byte takes bits 0 to 7 and the eight flags take bits 8 to 15, so the cursor
        // ends at 16 and no third byte is opened.
        EXPECT_EQ(msg.bit_cursor, 16u);
    }
}

// The leading byte is one past the highest changed row, so a change in the last row is the longest
// row section: each lower row costs a 0 bit, and only the last one carries a value.
TEST(PlayerStateCod1, LastRowChangeSendsZeroBitsBefore) {
    for (const Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        const PlayerStateWire old_ps = new_ps_field_values(*set);
        PlayerStateWire new_ps = old_ps;
        const std::size_t last = set->player.size() - 1;
        // The value 1 is read back below as a plain integer, so the test stops here if the table's
        // last row ever gets a code that is not a positive width.
        ASSERT_GT(set->player[last].code, 0);
        new_ps.fields[last] = 1;
        MsgBuf msg;
        write_playerstate_delta_cod1(msg, *set, old_ps, new_ps);
        MsgReader r(msg.bytes);
        EXPECT_EQ(msg_read_byte(r), set->player.size());
        // A wrong bit here would shift everything read after it, so the first mismatch ends the
        // test instead of producing a trail of false failures.
        for (std::size_t k = 0; k < last; ++k) ASSERT_EQ(read_bit(r), 0u) << k;
        EXPECT_EQ(read_bit(r), 1u);
        EXPECT_EQ(testing::read_ps_field_value(r, set->player[last].code), 1u);
        // Stats, array a, the four array-b blocks, objectives and HUD are all unchanged and cost
        // one 0 bit each.
        for (int k = 0; k < 8; ++k) EXPECT_EQ(read_bit(r), 0u);
        EXPECT_FALSE(r.overflowed());
    }
}

// The pm_flags row must be mapped on both sides before it is compared. Comparing the server's raw
// words would raise the row count and send a row whose wire value is the same as before.
TEST(PlayerStateCod1, PmFlagsComparedAfterMapping) {
    {
        const auto& set = COD1_NETFIELDS_1;
        const PlayerStateWire old_ps = new_ps_field_values(set);
        PlayerStateWire new_ps = old_ps;
        // The word sets bits 19 to 31, which this protocol's mapping drops, so it compares equal
        // to the old 0 and the row count stays 0.
        new_ps.fields[PM_FLAGS_ROW] = 0xFFF80000u;  // only bits above bit 18
        MsgBuf msg;
        write_playerstate_delta_cod1(msg, set, old_ps, new_ps);
        EXPECT_EQ(msg.bytes, (std::vector<std::uint8_t>{0x00, 0x00}));
    }
    // `server` is the word put in the row and `wire` the mapped value expected in the message. For
    // the first case bit 16 becomes bits 16 and 18 (5 << 16); for the second, bit 26 becomes bit
    // 23.
    struct Case {
        const Cod1NetfieldSet* set;
        std::uint32_t server, wire;
    };
    for (const Case& c :
         {Case{&COD1_NETFIELDS_6, 1u << 16, 5u << 16}, Case{&COD1_NETFIELDS_22, 1u << 26, 1u << 23}}) {
        SCOPED_TRACE(c.set->protocol);
        const PlayerStateWire old_ps = new_ps_field_values(*c.set);
        PlayerStateWire new_ps = old_ps;
        new_ps.fields[PM_FLAGS_ROW] = c.server;
        MsgBuf msg;
        write_playerstate_delta_cod1(msg, *c.set, old_ps, new_ps);
        MsgReader r(msg.bytes);
        // The count is a row index plus one, so a lone change in this row gives `PM_FLAGS_ROW +
        // 1`, followed by one 0 bit for each row before it.
        EXPECT_EQ(msg_read_byte(r), PM_FLAGS_ROW + 1);
        for (std::size_t k = 0; k < PM_FLAGS_ROW; ++k) EXPECT_EQ(read_bit(r), 0u);
        EXPECT_EQ(read_bit(r), 1u);
        EXPECT_EQ(testing::read_bits_tail(r, c.set->player[PM_FLAGS_ROW].code), c.wire);
    }
    {
        // A server change the mapping maps to the same wire value is no change.
        const auto& set = COD1_NETFIELDS_6;
        // The raw words are 0x20000 and 0, so a raw compare would see a change, while after the
        // mapping both sides are equal and the message is the same two zero bytes as for identical
        // states.
        PlayerStateWire old_ps = new_ps_field_values(set);
        old_ps.fields[PM_FLAGS_ROW] = 1u << 17;  // code 0 without bit 16
        const PlayerStateWire new_ps = new_ps_field_values(set);
        MsgBuf msg;
        write_playerstate_delta_cod1(msg, set, old_ps, new_ps);
        EXPECT_EQ(msg.bytes, (std::vector<std::uint8_t>{0x00, 0x00}));
    }
}

TEST(PlayerStateCod1, ArrayBBlockTwo) {
    const auto& set = COD1_NETFIELDS_1;
    const PlayerStateWire old_ps = new_ps_field_values(set);
    PlayerStateWire new_ps = old_ps;
    // Entry 37 lies in block 37 / 16 = 2 at position 37 % 16 = 5, so the mask is 1 << 5 = 0x20.
    // The value -2 travels as its low 16 bits, 0xFFFE.
    new_ps.ps_array_b[32 + 5] = -2;
    MsgBuf msg;
    write_playerstate_delta_cod1(msg, set, old_ps, new_ps);
    MsgReader r(msg.bytes);
    EXPECT_EQ(msg_read_byte(r), 0u);
    EXPECT_EQ(read_bit(r), 0u);  // stats
    EXPECT_EQ(read_bit(r), 0u);  // array a
    EXPECT_EQ(read_bit(r), 0u);  // block 0
    EXPECT_EQ(read_bit(r), 0u);  // block 1
    EXPECT_EQ(read_bit(r), 1u);  // block 2
    EXPECT_EQ(msg_read_short(r), 1u << 5);
    EXPECT_EQ(msg_read_short(r), 0xFFFEu);
    EXPECT_EQ(read_bit(r), 0u);  // block 3
    EXPECT_EQ(read_bit(r), 0u);  // objectives
    EXPECT_EQ(read_bit(r), 0u);  // HUD
    // One byte for the row count, one for the eight flags (stats, array a, four blocks,
    // objectives, HUD) and four for the two shorts, mask and entry.
    EXPECT_EQ(msg.bytes.size(), 1u + 1u + 4u);
    EXPECT_FALSE(r.overflowed());
}

// There is no flag to skip a single objective: once one of them differs, all sixteen go, and an
// unchanged one still costs its 3 state bits and a 0 bit.
TEST(Objectives, SentWholeOnceAnyChanged) {
    Objectives old_o{};
    Objectives new_o{};
    new_o[3].state = 5;
    new_o[9].fields[3] = 7;  // icon
    for (std::size_t i = 0; i < OBJECTIVE_COUNT; ++i) new_o[i].state = (i == 3 ? 5u : 2u);
    // The old list starts as a copy, so no state differs between the sides; the icon of objective
    // 9, 0 before and 7 now, is the only change. The states must still appear in the message.
    old_o = new_o;
    old_o[9].fields[3] = 0;
    MsgBuf msg;
    write_objectives_delta(msg, old_o, new_o);
    MsgReader r(msg.bytes);
    EXPECT_EQ(read_bit(r), 1u);
    for (std::size_t i = 0; i < OBJECTIVE_COUNT; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read_number(r, 3), new_o[i].state);
        if (i != 9) {
            EXPECT_EQ(read_bit(r), 0u);
            continue;
        }
        EXPECT_EQ(read_bit(r), 1u);
        // The reader is given the old value of each field, because five of the six are unchanged
        // here and have to come out as they were.
        for (std::size_t f = 0; f < 6; ++f)
            EXPECT_EQ(testing::read_delta_field(r, old_o[i].fields[f], OBJECTIVE_FIELDS[f].code),
                      new_o[i].fields[f]);
    }
    EXPECT_FALSE(r.overflowed());
}

TEST(HudCod1, ListCutToTheMaximumAndFieldZeroAlwaysWritten) {
    for (const Cod1NetfieldSet* set : {&COD1_NETFIELDS_6, &COD1_NETFIELDS_22}) {
        SCOPED_TRACE(set->protocol);
        const PlayerStateWire old_ps = new_ps_field_values(*set);
        PlayerStateWire new_ps = old_ps;
        // The old list is empty and its missing elements count as zero, so none of the new
        // elements has a changed field. The lists still differ in length, which is enough to open
        // the HUD section.
        new_ps.hud_current.resize(set->max_hud_elems + 5);  // all-zero elements: unchanged
        MsgBuf msg;
        write_playerstate_delta_cod1(msg, *set, old_ps, new_ps);
        MsgReader r(msg.bytes);
        EXPECT_EQ(msg_read_byte(r), 0u);
        // Seven flags for stats, array a, the four array-b blocks and objectives; the eighth, read
        // next, is the HUD flag.
        for (int k = 0; k < 7; ++k) EXPECT_EQ(read_bit(r), 0u);
        EXPECT_EQ(read_bit(r), 1u);
        EXPECT_EQ(read_number(r, set->hud_count_bits), set->max_hud_elems);
        // An unchanged element is not free: it takes 6 bits, 5 for the index and 1 for field 0, so
        // the reader must step through every counted element.
        for (std::size_t e = 0; e < set->max_hud_elems; ++e) {
            EXPECT_EQ(read_number(r, 5), 0u);  // highest changed field: none, so 0
            EXPECT_EQ(read_bit(r), 0u);        // field 0, unchanged
        }
        // One flag covers both lists, so the archival count is sent even though that list is empty
        // on both sides.
        EXPECT_EQ(read_number(r, set->hud_count_bits), 0u);  // archival list
        EXPECT_FALSE(r.overflowed());
        // Equal cursors show that the reader used up all that was written, so the five elements
        // past the maximum left no trace.
        EXPECT_EQ(r.bit_cursor(), msg.bit_cursor);
    }
}

// Index 0 can mean that nothing changed or that only field 0 did. A higher index such as 13 is
// followed by a delta for each field up to it, so fields 0 to 12 give thirteen 0 bits first.
TEST(HudElemDelta, HighestChangedField) {
    HudElemCod1 old_e{};
    HudElemCod1 new_e{};
    new_e[13] = float_to_word(2.0f);
    MsgBuf msg;
    write_hud_elem_delta(msg, old_e, new_e, HUD_CODES_COD1);
    MsgReader r(msg.bytes);
    EXPECT_EQ(read_number(r, 5), 13u);
    for (int k = 0; k < 13; ++k) EXPECT_EQ(read_bit(r), 0u);
    // The reader gets code 0 as a literal instead of the table's entry, so the two have to stay in
    // step if the table's field 13 changes.
    EXPECT_EQ(testing::read_delta_field(r, 0, 0), new_e[13]);
}

// The player-state delta written the plain way, one row, entry and objective
// at a time: what the writer must leave bit for bit.
void write_playerstate_plainly(MsgWriter& w, const Cod1NetfieldSet& set, const PlayerStateWire& old_ps,
                               const PlayerStateWire& new_ps) {
    // Only the pm_flags row goes through the protocol's mapping. Both the compare and the written
    // value use this helper, so a row is judged changed by exactly what would be sent.
    const auto wire = [&](const PlayerStateWire& ps, std::size_t k) {
        return k == PM_FLAGS_ROW ? set.pm_flags_map(ps.fields[k]) : ps.fields[k];
    };
    // Counts rows up to and including the last changed one; 0 means none. With rows 2 and 5
    // changed it ends at 6, and rows 0, 1, 3 and 4 are sent as 0 bits.
    std::size_t lc = 0;
    for (std::size_t k = 0; k < set.player.size(); ++k)
        if (wire(old_ps, k) != wire(new_ps, k)) lc = k + 1;
    w.byte(static_cast<std::uint8_t>(lc));
    for (std::size_t k = 0; k < lc; ++k) {
        if (wire(old_ps, k) == wire(new_ps, k)) {
            w.bit(0);
        } else {
            // The changed bit is written here because `write_ps_field_value` is given only the new
            // value and cannot tell whether the row changed. `write_delta_field`, used for
            // objectives, takes both values instead.
            w.bit(1);
            write_ps_field_value(w, wire(new_ps, k), set.player[k].code);
        }
    }
    write_stats_delta(w, old_ps.stats, new_ps.stats);
    // Generic over the entry containers, so both arrays share it. Bit j of the mask stands for
    // entry 16 * b + j, and the entries follow in rising j, the order in which a reader walks the
    // mask.
    const auto blocks = [&](const auto& old_entries, const auto& new_entries) {
        for (std::size_t b = 0; b < 4; ++b) {
            unsigned mask = 0;
            for (unsigned j = 0; j < 16; ++j)
                if (old_entries[16 * b + j] != new_entries[16 * b + j]) mask |= 1u << j;
            w.bit(mask != 0 ? 1 : 0);
            if (mask == 0) continue;
            w.short16(static_cast<std::uint16_t>(mask));
            for (unsigned j = 0; j < 16; ++j)
                if (mask & (1u << j)) w.short16(static_cast<std::uint16_t>(new_entries[16 * b + j]));
        }
    };
    // Array a has a flag of its own ahead of its blocks and array b has none. Unchanged, a costs
    // one bit and b four; changed, a costs its flag plus the four block bits and the data.
    bool same_a = true;
    for (std::size_t i = 0; i < PS_ARRAY_ENTRIES; ++i)
        same_a = same_a && old_ps.ps_array_a[i] == new_ps.ps_array_a[i];
    w.bit(same_a ? 0 : 1);
    if (!same_a) blocks(old_ps.ps_array_a, new_ps.ps_array_a);
    blocks(old_ps.ps_array_b, new_ps.ps_array_b);
    // Compares member by member on purpose of this plain form: the result rests on no whole-object
    // compare, so it can check a writer that takes one.
    bool same_objectives = true;
    for (std::size_t i = 0; i < OBJECTIVE_COUNT; ++i) {
        same_objectives = same_objectives && old_ps.objectives[i].state == new_ps.objectives[i].state;
        for (std::size_t f = 0; f < 6; ++f)
            same_objectives =
                same_objectives && old_ps.objectives[i].fields[f] == new_ps.objectives[i].fields[f];
    }
    w.bit(same_objectives ? 0 : 1);
    if (!same_objectives) {
        for (std::size_t i = 0; i < OBJECTIVE_COUNT; ++i) {
            const ObjectiveWire& o = old_ps.objectives[i];
            const ObjectiveWire& n = new_ps.objectives[i];
            // The state goes before the fields flag and without a changed bit of its own, so an
            // objective whose state alone changed takes 4 bits: three for the state and a 0.
            write_number(w, n.state, 3);
            bool same_fields = true;
            for (std::size_t f = 0; f < 6; ++f) same_fields = same_fields && o.fields[f] == n.fields[f];
            w.bit(same_fields ? 0 : 1);
            if (same_fields) continue;
            for (std::size_t f = 0; f < 6; ++f)
                write_delta_field(w, o.fields[f], n.fields[f], OBJECTIVE_FIELDS[f].code);
        }
    }
    // The whole lists are compared, before the cut to the maximum. Two lists that differ only past
    // the maximum therefore still set the flag and send both counts and the elements below the
    // cut.
    if (old_ps.hud_current == new_ps.hud_current && old_ps.hud_archival == new_ps.hud_archival) {
        w.bit(0);
        return;
    }
    w.bit(1);
    for (const auto* lists : {&old_ps.hud_current, &old_ps.hud_archival}) {
        const std::vector<HudElemCod1>& old_list = *lists;
        // The loop walks the old lists, and the address tells which new list belongs to the
        // current one.
        const std::vector<HudElemCod1>& new_list =
            lists == &old_ps.hud_current ? new_ps.hud_current : new_ps.hud_archival;
        const std::size_t n = std::min(new_list.size(), set.max_hud_elems);
        write_number(w, static_cast<std::uint32_t>(n), set.hud_count_bits);
        // An element past the end of the old list is written against an all-zero one. Elements
        // that dropped out of the new list are not written at all; the smaller count tells the
        // reader they are gone.
        for (std::size_t k = 0; k < n; ++k)
            write_hud_elem_delta(w, k < old_list.size() ? old_list[k] : HudElemCod1{}, new_list[k],
                                 HUD_CODES_COD1);
    }
}

// A word a row may carry: zero, a small count, a float's bits or any bits.
std::uint32_t random_word(std::mt19937& rng) {
    switch (rng() % 4) {
        case 0:
            return 0;
        case 1:
            return rng() % 300;
        case 2:
            // The cast to int comes before the subtraction, since an unsigned 0 - 10000 would wrap
            // instead of going negative. The results run from -1250 to 1249.875 in steps of one
            // eighth, so whole numbers and fractions both occur.
            return float_to_word(static_cast<float>(static_cast<int>(rng() % 20000) - 10000) / 8.0f);
        default:
            return static_cast<std::uint32_t>(rng());
    }
}

// Changes each part of `ps` with chance `p`: rows (the pm_flags row now and
// then only in bits its protocol drops), stats, array entries in one byte or
// both, objectives and HUD elements, whose lists grow and shrink.
void mutate_player_state(std::mt19937& rng, const Cod1NetfieldSet& set, PlayerStateWire& ps, double p) {
    // Rolls lie from 0 up to 1, so with chance 0 nothing is touched and with chance 1 every row is
    // redrawn. A redrawn value may equal the old one.
    std::uniform_real_distribution<double> roll(0.0, 1.0);
    for (std::size_t k = 0; k < ps.fields.size(); ++k) {
        if (roll(rng) >= p) continue;
        // Half of the hits on the pm_flags row flip one bit instead of replacing the word; where
        // that bit is dropped by the mapping, the raw words differ while the wire values do not.
        if (k == PM_FLAGS_ROW && rng() % 2 == 0) {
            ps.fields[k] ^= 1u << (rng() % 32);
        } else {
            ps.fields[k] = random_word(rng);
        }
    }
    for (std::int32_t& stat : ps.stats)
        if (roll(rng) < p) stat = static_cast<std::int32_t>(random_word(rng));
    for (auto* entries : {&ps.ps_array_a, &ps.ps_array_b}) {
        for (std::int16_t& e : *entries) {
            if (roll(rng) >= p) continue;
            // Form 0 flips one bit of the low byte, form 1 one of the high byte and form 2
            // replaces the entry. The first two would show up a packed compare that misses half of
            // an entry.
            const unsigned form = rng() % 3;
            const auto bits = static_cast<std::uint16_t>(e);
            e = static_cast<std::int16_t>(form == 0   ? bits ^ (1u << (rng() % 8))
                                          : form == 1 ? bits ^ (1u << (8 + rng() % 8))
                                                      : rng());
        }
    }
    for (ObjectiveWire& o : ps.objectives) {
        // The remainder keeps the state in the 0 to 7 that its 3 bits can carry.
        if (roll(rng) < p) o.state = rng() % 8;
        // The lower chance per field leaves many objectives with all six fields equal beside
        // changed ones, so both values of the fields flag are met.
        for (std::uint32_t& f : o.fields)
            if (roll(rng) < p / 4) f = rng() % 1024;
    }
    for (auto* list : {&ps.hud_current, &ps.hud_archival}) {
        // The length can reach three past the maximum, so the cut is exercised. Growing the list
        // appends all-zero elements, the same value a missing old element stands for.
        if (roll(rng) < p) list->resize(rng() % (set.max_hud_elems + 4));
        // Only the fields this protocol uses are touched; the ones after them stay zero on both
        // sides and never count as changed.
        for (HudElemCod1& elem : *list)
            for (std::size_t f = 0; f < set.hud_fields_in_use; ++f)
                if (roll(rng) < p / 8) elem[f] = rng() % 2 == 0 ? random_word(rng) : 0;
    }
}

// Seeded chains of player states, each delta written after a lead of 0 to
// 20 bits (and now and then a byte) so that every bit offset is met: the
// masked rows, the packed array compares and the objectives compared as
// bytes leave the plain writer's bytes and cursor.
TEST(PlayerStateCod1, MaskedRowsAndPackedComparesWriteAsThePlainDelta) {
    for (const Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        // The seed is fixed for each protocol, so a failure returns at the same step on every run.
        std::mt19937 rng(777u + static_cast<unsigned>(set->protocol));
        PlayerStateWire old_ps = new_ps_field_values(*set);
        mutate_player_state(rng, *set, old_ps, 1.0);
        for (int step = 0; step < 600; ++step) {
            SCOPED_TRACE(step);
            // Chance 0 gives identical states, the small chances leave most of the masked and
            // packed compares equal, and 1 redraws nearly everything.
            static constexpr double CHANCES[] = {0.0, 0.005, 0.02, 0.1, 0.4, 1.0};
            PlayerStateWire new_ps = old_ps;
            mutate_player_state(rng, *set, new_ps, CHANCES[rng() % std::size(CHANCES)]);
            MsgBuf plain;
            const unsigned lead = rng() % 21;
            for (unsigned b = 0; b < lead; ++b) msg_write_bit(plain, rng() & 1u);
            if (rng() % 3 == 0) msg_write_byte(plain, 0xA5);
            // The copy is taken after the lead, so both writers start from the same bytes and the
            // same cursor.
            MsgBuf written = plain;
            {
                // The block ends the `MsgWriter` before `plain` is compared, so the checks below
                // never look at the buffer while a writer still holds it.
                MsgWriter w(plain);
                write_playerstate_plainly(w, *set, old_ps, new_ps);
            }
            write_playerstate_delta_cod1(written, *set, old_ps, new_ps);
            ASSERT_EQ(written.bytes, plain.bytes);
            ASSERT_EQ(written.bit_cursor, plain.bit_cursor);
            // Three times in four the new state becomes the next old one; otherwise the old state
            // stays and the next step takes another change from it. Moving is fine here, as
            // `new_ps` is not used again in this step.
            if (rng() % 4 != 0) old_ps = std::move(new_ps);
        }
    }
}

// Objectives held apart from the states write as when each state holds its
// own, whatever the states' own lists hold; one list on both sides is equal.
TEST(PlayerStateCod1, ObjectivesHeldApartWriteAsTheStatesOwn) {
    for (const Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        std::mt19937 rng(4242u + static_cast<unsigned>(set->protocol));
        PlayerStateWire old_ps = new_ps_field_values(*set);
        mutate_player_state(rng, *set, old_ps, 1.0);
        for (int step = 0; step < 200; ++step) {
            SCOPED_TRACE(step);
            PlayerStateWire new_ps = old_ps;
            mutate_player_state(rng, *set, new_ps, step % 2 == 0 ? 0.05 : 0.5);
            MsgBuf whole;
            const unsigned lead = rng() % 9;
            for (unsigned b = 0; b < lead; ++b) msg_write_bit(whole, rng() & 1u);
            MsgBuf apart = whole;
            MsgBuf shared = whole;
            write_playerstate_delta_cod1(whole, *set, old_ps, new_ps);
            // The states' own lists, which the writer must not read.
            PlayerStateWire old_other = old_ps;
            PlayerStateWire new_other = new_ps;
            // The decoys cannot match the real lists: XOR with 5 alters each old state and keeps
            // it within 3 bits, and XOR with 0x10 alters the first field of each new objective. A
            // writer that read them would see changes in all sixteen.
            for (ObjectiveWire& o : old_other.objectives) o.state ^= 5u;
            for (ObjectiveWire& o : new_other.objectives) o.fields[0] ^= 0x10u;
            {
                MsgWriter w(apart);
                write_playerstate_delta_cod1(w, *set, old_other, old_ps.objectives, new_other, new_ps.objectives);
            }
            ASSERT_EQ(apart.bytes, whole.bytes);
            ASSERT_EQ(apart.bit_cursor, whole.bit_cursor);
            // Both sides' very list: the same bytes as two equal lists.
            PlayerStateWire same_old = old_ps;
            // Builds the reference for the shared case: the same objectives on both sides, but
            // held in two separate copies, so they are equal by value and not by address.
            same_old.objectives = new_ps.objectives;
            MsgBuf equal = shared;
            write_playerstate_delta_cod1(equal, *set, same_old, new_ps);
            {
                MsgWriter w(shared);
                // The same list object is passed for both sides, while the states' own lists still
                // differ from it and from each other. The message must match the one made from two
                // equal copies.
                write_playerstate_delta_cod1(w, *set, old_other, new_ps.objectives, new_other, new_ps.objectives);
            }
            ASSERT_EQ(shared.bytes, equal.bytes);
            ASSERT_EQ(shared.bit_cursor, equal.bit_cursor);
            old_ps = std::move(new_ps);
        }
    }
}

// The field-by-field forms the objective and HUD writers must leave.
void write_objectives_plainly(MsgWriter& w, const Objectives& old_objectives, const Objectives& new_objectives) {
    // Unlike the loop in the full reference writer, this form uses the types' own equality; both
    // lead to the same single 0 bit for equal lists.
    if (old_objectives == new_objectives) {
        w.bit(0);
        return;
    }
    w.bit(1);
    for (std::size_t i = 0; i < OBJECTIVE_COUNT; ++i) {
        const ObjectiveWire& o = old_objectives[i];
        const ObjectiveWire& n = new_objectives[i];
        write_number(w, n.state, 3);
        // The flag speaks for the six fields only. The state has already gone out, so a changed
        // state does not force the fields to be sent.
        w.bit(o.fields == n.fields ? 0 : 1);
        if (o.fields == n.fields) continue;
        for (std::size_t f = 0; f < OBJECTIVE_FIELDS.size(); ++f)
            write_delta_field(w, o.fields[f], n.fields[f], OBJECTIVE_FIELDS[f].code);
    }
}

void write_hud_elem_plainly(MsgWriter& w, Words old_elem, Words new_elem, std::span<const std::int32_t> codes) {
    // Stays 0 both when nothing changed and when only field 0 did; the delta of field 0 that
    // always follows tells the two apart. The index has 5 bits, so a table may have at most 32
    // fields.
    std::size_t last = 0;
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (old_elem[i] != new_elem[i]) last = i;
    write_number(w, static_cast<std::uint32_t>(last), 5);
    for (std::size_t i = 0; i <= last; ++i) write_delta_field(w, old_elem[i], new_elem[i], codes[i]);
}

// Words at the edges of every field form: zero and negative zero, the small
// float ranges of 10 and 13 bits at both ends and just past them, fractions,
// NaN and infinity, and integers at each width's byte and sign edges.
const std::vector<std::uint32_t>& edge_words() {
    // Built on the first call and kept, so the returned reference stays valid for as long as the
    // tests run.
    static const std::vector<std::uint32_t> words = [] {
        std::vector<std::uint32_t> out = {0, 1, 2, 0xF, 0x10, 0x3F, 0xFF, 0x100, 0x3FF, 0x400, 0xFFF, 0x1000,
                                          0xFFFF, 0x10000, 0xFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
        // The words are float bit patterns, so 0.0f and -0.0f are different entries (0 and
        // 0x80000000) although they are equal as floats. A writer that compared as floats would
        // miss that change.
        for (float f : {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -2.25f, 511.0f, 512.0f, -512.0f, -513.0f, 4095.0f,
                        4096.0f, -4096.0f, -4097.0f, 90.0f, 359.9f, -180.0f, 1e9f, -1e9f,
                        std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
            out.push_back(float_to_word(f));
        return out;
    }();
    return words;
}

// Every field code form: the two floats, the angle, and integer widths at
// and around the byte edges, negative ones and one past 32.
constexpr std::array<std::int32_t, 31> EDGE_CODES = {CODE_FLOAT, CODE_FLOAT_10, CODE_ANGLE, 1,   2,  3,  4,  5,
                                                     7,          8,             9,          10,  12, 15, 16, 17,
                                                     20,         24,            25,         31,  32, 33, -1, -4,
                                                     -8,         -10,           -16,        -31, -32, 0, 4};

// Both the new writer and the plain one after a lead of `lead` bits (and
// a byte when `byte_lead`), so that every bit offset of the open byte is met.
template <typename Write, typename Plain>
void expect_same_bytes(unsigned lead, bool byte_lead, Write write, Plain plain) {
    MsgBuf want;
    // Sets bits 1, 4, 7 and so on, so the lead mixes ones and zeros and a writer that disturbs the
    // bits already in the buffer is noticed.
    for (unsigned b = 0; b < lead; ++b) msg_write_bit(want, (b * 5 + 1) % 3 == 0 ? 1u : 0u);
    if (byte_lead) msg_write_byte(want, 0xA5);
    MsgBuf got = want;
    {
        MsgWriter w(want);
        plain(w);
    }
    // The tested side receives the buffer itself and the plain side a `MsgWriter`, so the buffer
    // overloads are the ones put to the test here.
    write(got);
    // A failed ASSERT leaves only this helper, not the calling test, which goes on to its next
    // case.
    ASSERT_EQ(got.bytes, want.bytes);
    ASSERT_EQ(got.bit_cursor, want.bit_cursor);
}

TEST(HudElemDelta, WritesAsFieldByField) {
    const std::vector<std::uint32_t>& words = edge_words();
    std::mt19937 rng(4242u);
    // The first table is made up to hold the code forms and has 31 entries, so its highest index,
    // 30, still fits the 5-bit field; the second is the real one.
    const std::span<const std::int32_t> tables[] = {EDGE_CODES, HUD_CODES_COD1};
    for (std::span<const std::int32_t> codes : tables) {
        const std::size_t count = codes.size();
        // Each edge word changed in each field alone, so every form meets
        // every edge, and as the last changed field.
        for (std::size_t field = 0; field < count; ++field) {
            for (std::size_t k = 0; k < words.size(); ++k) {
                SCOPED_TRACE(::testing::Message() << "field " << field << " word " << words[k]);
                // Every field starts from the word three places further on, wrapping at the end.
                // For k = 0 the old element is all 0xF and the field under test becomes 0; the
                // other fields stay equal.
                std::vector<std::uint32_t> old_elem(count, words[(k + 3) % words.size()]);
                std::vector<std::uint32_t> new_elem = old_elem;
                new_elem[field] = words[k];
                const unsigned lead = static_cast<unsigned>(field + k) % 17;
                expect_same_bytes(
                    lead, k % 5 == 0, [&](MsgBuf& m) { write_hud_elem_delta(m, old_elem, new_elem, codes); },
                    [&](MsgWriter& w) { write_hud_elem_plainly(w, old_elem, new_elem, codes); });
            }
        }
        // None changed, all changed, and seeded mixes.
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE(step);
            std::vector<std::uint32_t> old_elem(count), new_elem(count);
            for (std::size_t i = 0; i < count; ++i) {
                old_elem[i] = words[rng() % words.size()];
                // Step 0 uses mode 0 for every field, so nothing changes, and step 1 uses mode 1,
                // which flips the lowest bit of each field. From step 2 on each field rolls its
                // own mode.
                const unsigned mode = step < 2 ? static_cast<unsigned>(step) : rng() % 3;
                new_elem[i] = mode == 0 ? old_elem[i] : mode == 1 ? old_elem[i] ^ 1u : words[rng() % words.size()];
            }
            expect_same_bytes(
                rng() % 17, rng() % 4 == 0, [&](MsgBuf& m) { write_hud_elem_delta(m, old_elem, new_elem, codes); },
                [&](MsgWriter& w) { write_hud_elem_plainly(w, old_elem, new_elem, codes); });
        }
    }
}

TEST(Objectives, WriteAsFieldByField) {
    const std::vector<std::uint32_t>& words = edge_words();
    // The empty slot a level keeps: state 0, no entity.
    ObjectiveWire empty;
    // Field 4 is entNum, 10 bits wide, so 0x3FF fills its width. An empty slot thus differs from
    // an all-zero objective, which makes the pairs below real changes.
    empty.fields[4] = 0x3FF;
    Objectives empties;
    empties.fill(empty);
    const std::pair<Objectives, Objectives> fixed[] = {
        {Objectives{}, empties},  // a full state against the zero one
        {empties, Objectives{}},
        {empties, empties},
    };
    // Leads of 0 to 8 bits cover each offset within a byte and one full byte. The pair of equal
    // lists has to give a lone 0 bit at every one of them.
    for (const auto& [old_objectives, new_objectives] : fixed)
        for (unsigned lead = 0; lead < 9; ++lead)
            expect_same_bytes(
                lead, lead == 4, [&](MsgBuf& m) { write_objectives_delta(m, old_objectives, new_objectives); },
                [&](MsgWriter& w) { write_objectives_plainly(w, old_objectives, new_objectives); });
    // Each edge word in each field of the last objective alone, over a
    // state that also changes now and then.
    for (std::size_t f = 0; f < OBJECTIVE_FIELDS.size(); ++f) {
        for (std::size_t k = 0; k < words.size(); ++k) {
            SCOPED_TRACE(::testing::Message() << "field " << f << " word " << words[k]);
            Objectives old_objectives = empties;
            Objectives new_objectives = empties;
            // With the change in the last objective, the list flag and fifteen unchanged
            // objectives go first, 1 + 15 * 4 = 61 bits. Words wider than the field are used too,
            // and both writers must treat the excess alike.
            new_objectives[OBJECTIVE_COUNT - 1].fields[f] = words[k];
            // Cycles through the eight states, and state 0 equals the old one. With k = 0 and
            // field 0 the word is 0 as well, so that case is two equal lists.
            new_objectives[OBJECTIVE_COUNT - 1].state = static_cast<std::uint32_t>(k % 8);
            expect_same_bytes(
                static_cast<unsigned>(f + k) % 13, k % 6 == 0,
                [&](MsgBuf& m) { write_objectives_delta(m, old_objectives, new_objectives); },
                [&](MsgWriter& w) { write_objectives_plainly(w, old_objectives, new_objectives); });
        }
    }
    // Seeded mixes: every objective's fields none, some or all changed.
    std::mt19937 rng(9001u);
    for (int step = 0; step < 500; ++step) {
        SCOPED_TRACE(step);
        Objectives old_objectives;
        Objectives new_objectives;
        for (std::size_t i = 0; i < OBJECTIVE_COUNT; ++i) {
            old_objectives[i].state = rng() % 8;
            // One time in four the state is redrawn; otherwise it stays, so fields also change
            // under an unchanged state.
            new_objectives[i].state = rng() % 4 == 0 ? rng() % 8 : old_objectives[i].state;
            // Mode 0 keeps all six fields, mode 1 redraws them all and mode 2 decides field by
            // field. The mode is drawn once per objective, so a single list mixes all three kinds.
            const unsigned mode = rng() % 3;
            for (std::size_t f = 0; f < OBJECTIVE_FIELDS.size(); ++f) {
                old_objectives[i].fields[f] = words[rng() % words.size()];
                new_objectives[i].fields[f] = mode == 0           ? old_objectives[i].fields[f]
                                              : mode == 1         ? words[rng() % words.size()]
                                              : rng() % 2 == 0 ? old_objectives[i].fields[f]
                                                                  : words[rng() % words.size()];
            }
        }
        expect_same_bytes(
            rng() % 17, rng() % 4 == 0, [&](MsgBuf& m) { write_objectives_delta(m, old_objectives, new_objectives); },
            [&](MsgWriter& w) { write_objectives_plainly(w, old_objectives, new_objectives); });
    }
}

TEST(PlayerStateCod1, ShortFieldsAreAnInternalError) {
    PlayerStateWire ps;
    ps.fields.resize(10);
    MsgBuf msg;
    // The same state stands on both sides, so the error has to come from the length alone and not
    // from a difference found. Without it, rows past the tenth would be read beyond the end of the
    // vector.
    EXPECT_THROW(write_playerstate_delta_cod1(msg, COD1_NETFIELDS_1, ps, ps), InternalError);
}

}  // namespace
}  // namespace brov::net
