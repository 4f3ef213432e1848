/*
 * Pins the event-number identity and the UO conversions of cod1/protocol.h to worked values.
 */
#include "game/host/adapters.h"

#include <gtest/gtest.h>

#include "cod1/protocol.h"

namespace brov::game::host {
namespace {

// An empty optional would not equal n, so presence is checked along with the value, up to the
// 32-bit maximum.
TEST(AdapterSlots, TheCod1EventNumberIsItsOwn) {
    for (std::uint32_t n : {0u, 1u, 140u, 0x1000u, 0xFFFFFFFFu}) EXPECT_EQ(event_number_cod1(n), n);
}

// Inserting moves bit 7 and above up one place and leaves bit 7 clear; removing drops bit 7 and
// moves the rest down.
TEST(AdapterSlots, TheUoBitConverters) {
    EXPECT_EQ(brov::cod1::insert_bit7(0x80), 0x100u);
    EXPECT_EQ(brov::cod1::insert_bit7(0x7F), 0x7Fu);
    EXPECT_EQ(brov::cod1::remove_bit7(0x100), 0x80u);
    EXPECT_EQ(brov::cod1::remove_bit7(0x80), 0u);
    // The shift is arithmetic: a negative value keeps its sign bits.
    EXPECT_EQ(brov::cod1::remove_bit7(0x80000000u), 0xC0000000u);
    EXPECT_EQ(brov::cod1::remove_bit7(0xFFFFFF05u), 0xFFFFFF85u);
}

TEST(AdapterSlots, TheUoIndexMapsUndoEachOtherFromTheNarrowSide) {
    // Narrowing is `unmap_event_uo`, widening `map_event_uo`.
    EXPECT_EQ(brov::cod1::unmap_event_uo(140), 0x108Cu);
    EXPECT_EQ(brov::cod1::map_event_uo(0x108C), 140u);
    EXPECT_EQ(brov::cod1::unmap_event_uo(209), 201u);
    EXPECT_EQ(brov::cod1::map_event_uo(201), 209u);
    // 173 and 174 share 178, so the round trip cannot hold from the wide side.
    EXPECT_EQ(brov::cod1::map_event_uo(173), 178u);
    EXPECT_EQ(brov::cod1::map_event_uo(174), 178u);
    for (std::uint32_t a = 0; a < 0x1000; ++a) ASSERT_EQ(brov::cod1::map_event_uo(brov::cod1::unmap_event_uo(a)), a) << a;
}

}  // namespace
}  // namespace brov::game::host
