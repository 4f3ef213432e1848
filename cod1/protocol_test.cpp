/*
 * Pins the profile data and value conversions of the three protocol numbers the lookup accepts: 1,
 * 6 and 22. The early tests check the lookup, the configstring ranges and the constants. The
 * middle ones run the event and eflags conversions as free functions against tables and round
 * trips. The last one calls conversions through each profile's value_maps, so a correct function
 * attached to the wrong profile still fails. The tests share no state.
 */
#include "cod1/protocol.h"

#include <gtest/gtest.h>

namespace brov::cod1 {
namespace {

TEST(Cod1Protocol, OnlyTheThreeNumbersHaveAProfile) {
    // Probes both neighbours of 1, 6 and 22 plus the largest 32-bit value, so a lookup that
    // accepts a range or picks the nearest profile fails.
    for (std::uint32_t n : {0u, 2u, 5u, 7u, 21u, 23u, 0xffffffffu}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(cs_layout_for_protocol(n), nullptr);
    }
    // Compares addresses, so the lookup must return the shared profile object itself and not an
    // equal copy.
    EXPECT_EQ(cs_layout_for_protocol(1), &cod1_protocol_1_1());
    EXPECT_EQ(cs_layout_for_protocol(6), &cod1_protocol_1_5());
    EXPECT_EQ(cs_layout_for_protocol(22), &cod1_protocol_uo());
}

TEST(Cod1Protocol, ConfigstringLayouts) {
    const auto& uo = cod1_protocol_uo().cs_layout;
    EXPECT_EQ(uo.kinds[10].first, 1654u);
    EXPECT_EQ(uo.kinds[10].last, 1908u);
    EXPECT_EQ(uo.timeout_index, 1909u);
    EXPECT_EQ(uo.kinds[0].first, 22u);
    const auto& v15 = cod1_protocol_1_5().cs_layout;
    EXPECT_EQ(v15.timeout_index, 1628u);
    EXPECT_EQ(v15.kinds[3].first, 269u);
    EXPECT_EQ(v15.kinds[10].last, 1627u);
    EXPECT_FALSE(cod1_protocol_1_1().cs_layout.timeout_index);
    for (const Cod1Protocol* p : {&cod1_protocol_1_1(), &cod1_protocol_1_5(), &cod1_protocol_uo()}) {
        SCOPED_TRACE(p->number);
        // Each kind is a range and the kinds are ordered without overlap.
        for (std::size_t k = 0; k < 11; ++k) {
            EXPECT_LE(p->cs_layout.kinds[k].first, p->cs_layout.kinds[k].last);
            if (k > 0) {
                EXPECT_LT(p->cs_layout.kinds[k - 1].last, p->cs_layout.kinds[k].first);
            }
        }
        // Where a timeout index exists it directly follows the last kind: 1908 + 1 = 1909 for
        // protocol 22 and 1627 + 1 = 1628 for protocol 6.
        if (p->cs_layout.timeout_index) {
            EXPECT_EQ(*p->cs_layout.timeout_index, p->cs_layout.kinds[10].last + 1);
        }
    }
}

TEST(Cod1Protocol, Constants) {
    const auto& v11 = cod1_protocol_1_1();
    const auto& v15 = cod1_protocol_1_5();
    const auto& uo = cod1_protocol_uo();
    EXPECT_EQ(v11.number, 1);
    EXPECT_EQ(v15.number, 6);
    EXPECT_EQ(uo.number, 22);
    EXPECT_EQ(v11.patch, "1.1");
    EXPECT_EQ(v15.patch, "1.5");
    EXPECT_EQ(uo.patch, "1.51");
    EXPECT_FALSE(v11.own_master);
    EXPECT_FALSE(v15.own_master);
    // Asserted, not just expected, because the next line dereferences it.
    ASSERT_TRUE(uo.own_master);
    EXPECT_EQ(uo.own_master->port, 20610);
    EXPECT_EQ(v11.pak_suffixes.size(), 9u);
    EXPECT_EQ(v15.pak_suffixes.size(), 16u);
    EXPECT_EQ(v15.pak_suffixes.back(), "f");
    ASSERT_EQ(uo.data_dirs.size(), 2u);
    EXPECT_EQ(uo.data_dirs[1], "uo");
    ASSERT_EQ(uo.pak_prefixes.size(), 4u);
    EXPECT_EQ(uo.pak_prefixes[2], "pakuo0");
    EXPECT_EQ(v11.cgame_module, "cgame_mp_x86.dll");
    EXPECT_EQ(uo.ui_module, "uo_ui_mp_x86.dll");
}

// Each row feeds one number to both functions independently. Mapping is not one-to-one: 173 and
// 174 both give 178. Numbers that unmapping does not translate come back with bit 0x1000 set, and
// mapping a number with that bit just clears it, so 0x1000 | 178 gives 178 and not 185.
TEST(Cod1Protocol, UoEventNumbers) {
    struct Case {
        std::uint32_t n;
        std::uint32_t mapped;
        std::uint32_t unmapped;
    } cases[] = {
        {0, 0, 0},          {139, 139, 139},        {140, 142, 0x1000 | 140}, {141, 143, 0x1000 | 141},
        {157, 159, 155},    {158, 162, 156},        {160, 164, 0x1000 | 160}, {161, 166, 0x1000 | 161},
        {162, 167, 158},    {165, 170, 0x1000 | 165}, {172, 177, 167},      {173, 178, 168},
        {174, 178, 169},    {175, 179, 170},        {177, 181, 172},          {178, 185, 0x1000 | 178},
        {179, 185, 175},    {180, 186, 176},        {182, 188, 0x1000 | 182}, {183, 185, 0x1000 | 183},
        {184, 186, 0x1000 | 184}, {185, 189, 0x1000 | 185}, {187, 191, 181}, {188, 192, 182},
        {189, 193, 185},    {193, 197, 189},        {194, 200, 190},          {195, 201, 191},
        {196, 203, 192},    {197, 204, 193},        {198, 205, 0x1000 | 198}, {200, 207, 194},
        {201, 209, 195},    {202, 202, 0x1000 | 202}, {203, 203, 196},        {207, 207, 200},
        {208, 208, 0x1000 | 208}, {209, 209, 201},  {210, 210, 0x1000 | 210}, {0x1000 | 178, 178, 0x1000 | 178},
        {0xFFFFFFFFu, 0xFFFFEFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(map_event_uo(c.n), c.mapped);
        EXPECT_EQ(unmap_event_uo(c.n), c.unmapped);
    }
    EXPECT_EQ(unmap_event_uo(178), 4274u);
    EXPECT_EQ(map_event_uo(4274), 178u);
}

TEST(Cod1Protocol, UoEventNumbersRoundTrip) {
    // Every number without bit 0x1000 comes back; one with it comes back without it.
    for (std::uint32_t n = 0; n < 0x3000; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(map_event_uo(unmap_event_uo(n)), n & ~0x1000u);
    }
    for (std::uint32_t n : {0x7FFFEFFFu, 0x80000000u, 0xFFFFEFFFu}) EXPECT_EQ(map_event_uo(unmap_event_uo(n)), n);
}

// Inserting keeps the low seven bits and moves the rest up one, so 0x180 becomes 0x300 and the top
// bit falls off. Removing drops bit 7 and moves the rest down with the sign kept, so 0x80000000
// becomes 0xC0000000, not 0x40000000.
TEST(Cod1Protocol, UoEflagsBit7) {
    struct Case {
        std::uint32_t v;
        std::uint32_t inserted;
        std::uint32_t removed;
    } cases[] = {
        {0x00, 0x00, 0x00},         {0x7F, 0x7F, 0x7F},          {0x80, 0x100, 0x00},
        {0x180, 0x300, 0x80},       {0xFF, 0x17F, 0x7F},         {0x100, 0x200, 0x80},
        {0x80000000u, 0x00000000u, 0xC0000000u}, {0xFFFFFFFFu, 0xFFFFFF7Fu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(insert_bit7(c.v), c.inserted);
        EXPECT_EQ(remove_bit7(c.v), c.removed);
    }
    // Removing undoes inserting for every word whose top bit the shift keeps.
    for (std::uint32_t v : {0x0u, 0x1234u, 0x3FFFFFFFu}) EXPECT_EQ(remove_bit7(insert_bit7(v)), v);
}

TEST(Cod1Protocol, ValueMapsOfEachProfile) {
    for (const Cod1Protocol* p : {&cod1_protocol_1_1(), &cod1_protocol_1_5()}) {
        SCOPED_TRACE(p->number);
        // Values the protocol 22 maps would change: 0x80 inserts to 0x100, event 173 maps to 178,
        // and 0x1005 would lose bit 0x1000.
        for (std::uint32_t v : {0x80u, 173u, 0x1000u | 5u}) {
            EXPECT_EQ(p->value_maps.eflags_insert(v), v);
            EXPECT_EQ(p->value_maps.eflags_remove(v), v);
            EXPECT_EQ(p->value_maps.event_map(v), v);
            EXPECT_EQ(p->value_maps.event_unmap(v), v);
        }
    }
    const Cod1ValueMaps& uo = cod1_protocol_uo().value_maps;
    EXPECT_EQ(uo.eflags_remove(0x180), 0x80u);
    EXPECT_EQ(uo.eflags_insert(0x80), 0x100u);
    EXPECT_EQ(uo.event_map(173), 178u);
    EXPECT_EQ(uo.event_unmap(178), 4274u);
}

}  // namespace
}  // namespace brov::cod1
