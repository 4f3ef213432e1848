#include "net/ps_arrays.h"

#include <gtest/gtest.h>

#include "base/internal_error.h"
#include "net/codec_testing.h"

namespace brov::net {
namespace {

using testing::read_bit;
using testing::read_number;

const Cod1NetfieldSet* const SETS[] = {&COD1_NETFIELDS_1, &COD1_NETFIELDS_6, &COD1_NETFIELDS_22};

TEST(PlayerStateCod1, IdenticalIsTwoZeroBytes) {
    for (const Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        PlayerStateWire ps = new_ps_field_values(*set);
        ps.fields[3] = 77;
        ps.hud_current.resize(2);
        MsgBuf msg;
        write_playerstate_delta_cod1(msg, *set, ps, ps);
        // lc 0, then stats, array a, four array-b blocks, objectives, HUD: eight 0 bits.
        EXPECT_EQ(msg.bytes, (std::vector<std::uint8_t>{0x00, 0x00}));
        EXPECT_EQ(msg.bit_cursor, 16u);
    }
}

TEST(PlayerStateCod1, LastRowChangeSendsZeroBitsBefore) {
    for (const Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        const PlayerStateWire old_ps = new_ps_field_values(*set);
        PlayerStateWire new_ps = old_ps;
        const std::size_t last = set->player.size() - 1;
        ASSERT_GT(set->player[last].code, 0);
        new_ps.fields[last] = 1;
        MsgBuf msg;
        write_playerstate_delta_cod1(msg, *set, old_ps, new_ps);
        MsgReader r(msg.bytes);
        EXPECT_EQ(msg_read_byte(r), set->player.size());
        for (std::size_t k = 0; k < last; ++k) ASSERT_EQ(read_bit(r), 0u) << k;
        EXPECT_EQ(read_bit(r), 1u);
        EXPECT_EQ(testing::read_ps_field_value(r, set->player[last].code), 1u);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(read_bit(r), 0u);
        EXPECT_FALSE(r.overflowed());
    }
}

TEST(PlayerStateCod1, PmFlagsComparedAfterMapping) {
    {
        const auto& set = COD1_NETFIELDS_1;
        const PlayerStateWire old_ps = new_ps_field_values(set);
        PlayerStateWire new_ps = old_ps;
        new_ps.fields[PM_FLAGS_ROW] = 0xFFF80000u;  // only bits above bit 18
        MsgBuf msg;
        write_playerstate_delta_cod1(msg, set, old_ps, new_ps);
        EXPECT_EQ(msg.bytes, (std::vector<std::uint8_t>{0x00, 0x00}));
    }
    struct Case { const Cod1NetfieldSet* set; std::uint32_t server, wire; };
    for (const Case& c : {Case{&COD1_NETFIELDS_6, 1u << 16, 5u << 16}, Case{&COD1_NETFIELDS_22, 1u << 26, 1u << 23}}) {
        SCOPED_TRACE(c.set->protocol);
        const PlayerStateWire old_ps = new_ps_field_values(*c.set);
        PlayerStateWire new_ps = old_ps;
        new_ps.fields[PM_FLAGS_ROW] = c.server;
        MsgBuf msg;
        write_playerstate_delta_cod1(msg, *c.set, old_ps, new_ps);
        MsgReader r(msg.bytes);
        EXPECT_EQ(msg_read_byte(r), PM_FLAGS_ROW + 1);
        for (std::size_t k = 0; k < PM_FLAGS_ROW; ++k) EXPECT_EQ(read_bit(r), 0u);
        EXPECT_EQ(read_bit(r), 1u);
        EXPECT_EQ(testing::read_bits_tail(r, c.set->player[PM_FLAGS_ROW].code), c.wire);
    }
    {
        // A server change the mapping maps to the same wire value is no change.
        const auto& set = COD1_NETFIELDS_6;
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
    EXPECT_EQ(msg.bytes.size(), 1u + 1u + 4u);
    EXPECT_FALSE(r.overflowed());
}

TEST(Objectives, SentWholeOnceAnyChanged) {
    Objectives old_o{};
    Objectives new_o{};
    new_o[3].state = 5;
    new_o[9].fields[3] = 7;  // icon
    for (std::size_t i = 0; i < OBJECTIVE_COUNT; ++i) new_o[i].state = (i == 3 ? 5u : 2u);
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
        for (std::size_t f = 0; f < 6; ++f)
            EXPECT_EQ(testing::read_delta_field(r, old_o[i].fields[f], OBJECTIVE_FIELDS[f].code), new_o[i].fields[f]);
    }
    EXPECT_FALSE(r.overflowed());
}

TEST(HudCod1, ListCutToTheMaximumAndFieldZeroAlwaysWritten) {
    for (const Cod1NetfieldSet* set : {&COD1_NETFIELDS_6, &COD1_NETFIELDS_22}) {
        SCOPED_TRACE(set->protocol);
        const PlayerStateWire old_ps = new_ps_field_values(*set);
        PlayerStateWire new_ps = old_ps;
        new_ps.hud_current.resize(set->max_hud_elems + 5);  // all-zero elements: unchanged
        MsgBuf msg;
        write_playerstate_delta_cod1(msg, *set, old_ps, new_ps);
        MsgReader r(msg.bytes);
        EXPECT_EQ(msg_read_byte(r), 0u);
        for (int k = 0; k < 7; ++k) EXPECT_EQ(read_bit(r), 0u);
        EXPECT_EQ(read_bit(r), 1u);
        EXPECT_EQ(read_number(r, set->hud_count_bits), set->max_hud_elems);
        for (std::size_t e = 0; e < set->max_hud_elems; ++e) {
            EXPECT_EQ(read_number(r, 5), 0u);  // highest changed field: none, so 0
            EXPECT_EQ(read_bit(r), 0u);        // field 0, unchanged
        }
        EXPECT_EQ(read_number(r, set->hud_count_bits), 0u);  // archival list
        EXPECT_FALSE(r.overflowed());
        EXPECT_EQ(r.bit_cursor(), msg.bit_cursor);
    }
}

TEST(HudElemDelta, HighestChangedField) {
    HudElemCod1 old_e{};
    HudElemCod1 new_e{};
    new_e[13] = float_to_word(2.0f);
    MsgBuf msg;
    write_hud_elem_delta(msg, old_e, new_e, HUD_CODES_COD1);
    MsgReader r(msg.bytes);
    EXPECT_EQ(read_number(r, 5), 13u);
    for (int k = 0; k < 13; ++k) EXPECT_EQ(read_bit(r), 0u);
    EXPECT_EQ(testing::read_delta_field(r, 0, 0), new_e[13]);
}

TEST(PlayerStateCod1, ShortFieldsAreAnInternalError) {
    PlayerStateWire ps;
    ps.fields.resize(10);
    MsgBuf msg;
    EXPECT_THROW(write_playerstate_delta_cod1(msg, COD1_NETFIELDS_1, ps, ps), InternalError);
}

}  // namespace
}  // namespace brov::net
