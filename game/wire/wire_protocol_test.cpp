/*
 * Pins down the numbers that the protocol records and weapon lists must give, since clients depend
 * on the exact values. The event tests check both directions of the United Offensive renumbering,
 * first as a round trip over a whole range and then at chosen numbers. The record tests check
 * values, shared addresses and the fallbacks for unsupported input. The weapon tests look names up
 * by index and indexes by name, including the ends of the lists and a made-up list with an empty
 * piece.
 */
#include "game/wire/wire_protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "net/cod1_netfields.h"

namespace brov::game::wire {
namespace {

TEST(UoEvents, EveryWireEventComesBackFromItsInternalNumber) {
    // The range stops at 0xFFF because the next bit, 0x1000, marks wire events that have no
    // internal number.
    for (std::uint32_t w = 0; w <= 0xFFF; ++w) {
        SCOPED_TRACE(w);
        EXPECT_EQ(uo_convert_event(uo_convert_event_from_wire(w)), w);
    }
}

TEST(UoEvents, NumbersWhereTheTwoNumberingsMeet) {
    struct Case {
        std::uint32_t game;
        std::uint32_t wire;
    };
    // Several internal numbers can share a wire number: 173 and 174 both give 178, and 178, 179
    // and 183 all give 185. The round trip is therefore promised only from the wire side. 500
    // passes through unchanged, and 0x10B2 loses its mark to become 0xB2, which is 178.
    const Case to_wire[] = {{0, 0},     {139, 139}, {140, 142}, {157, 159}, {158, 162}, {172, 177}, {173, 178},
                            {174, 178}, {175, 179}, {178, 185}, {179, 185}, {180, 186}, {181, 187}, {183, 185},
                            {184, 186}, {185, 189}, {194, 200}, {196, 203}, {200, 207}, {201, 209}, {202, 202},
                            {500, 500}, {0x10B2, 0xB2}};
    for (const Case& c : to_wire) {
        SCOPED_TRACE(c.game);
        EXPECT_EQ(uo_convert_event(c.game), c.wire);
    }
    // The columns keep their order, so the input is now the second one. Wire event 178 comes back
    // as 0x10B2, not as 173 or 174, while 209 has a plain internal number, 201.
    const Case from_wire[] = {{0x10B2, 178}, {201, 209}, {0x10D2, 210}, {0x108C, 140}, {140, 142},
                              {0x10CA, 202}, {0x10D0, 208}, {175, 179}};
    for (const Case& c : from_wire) {
        SCOPED_TRACE(c.wire);
        EXPECT_EQ(uo_convert_event_from_wire(c.wire), c.game);
    }
}

TEST(UoEflags, BitSevenIsDroppedAndTheBitsAboveMoveDown) {
    EXPECT_EQ(uo_convert_eflags(0x7F), 0x7Fu);
    EXPECT_EQ(uo_convert_eflags(0x80), 0u);
    EXPECT_EQ(uo_convert_eflags(0x100), 0x80u);
    // The shift copies the sign bit downward, so bit 31 stays set and bit 30 is set too.
    EXPECT_EQ(uo_convert_eflags(0x80000000u), 0xC0000000u);
}

TEST(WireProtocols, EachProtocolJoinsItsTablesAndConversions) {
    const WireProtocol* p1 = wire_protocol_for(1);
    const WireProtocol* p6 = wire_protocol_for(6);
    const WireProtocol* p22 = wire_protocol_for(22);
    const WireProtocol* p118 = wire_protocol_for(118);
    ASSERT_TRUE(p1 && p6 && p22 && p118);
    EXPECT_EQ(wire_protocol_for(5), nullptr);
    EXPECT_EQ(p1->event_base, 12u);
    EXPECT_EQ(p6->event_base, 12u);
    EXPECT_EQ(p22->event_base, 16u);
    EXPECT_EQ(p118->event_base, 10u);
    EXPECT_EQ(p1->eflags_conversion, nullptr);
    EXPECT_EQ(p22->event_conversion(173), 178u);
    EXPECT_EQ(p22->eflags_conversion(0x100), 0x80u);
    // Equal data pointers show that the record views the same table as the netfield set, not a
    // copy that could drift from it.
    EXPECT_EQ(p1->entity.data(), net::cod1_netfield_set(1)->entity.data());
    EXPECT_EQ(p6->player.data(), net::cod1_netfield_set(6)->player.data());
    EXPECT_EQ(p22->cod1_set, net::cod1_netfield_set(22));
    EXPECT_EQ(p1->hud_field_count, 28u);
    EXPECT_EQ(p22->hud_field_count, 30u);
    EXPECT_TRUE(p118->cod2);
    EXPECT_EQ(&cod1_wire_protocol(22), p22);
    // An unsupported number falls back to the record of protocol 1 here, whereas the lookup above
    // gives null for 5.
    EXPECT_EQ(&cod1_wire_protocol(7), p1);
    EXPECT_EQ(wire_protocol_of_profile(GameProfile::UnitedOffensive), p22);
    EXPECT_EQ(wire_protocol_of_profile(GameProfile::Cod2), p118);
    EXPECT_EQ(wire_protocol_of_profile(GameProfile::Cod4), nullptr);
}

TEST(WeaponLists, BuiltInListsNameTheirWeaponsInRetailOrder) {
    const WeaponList cod1 = weapon_list_for(*wire_protocol_for(1));
    const WeaponList cod15 = weapon_list_for(*wire_protocol_for(6));
    const WeaponList uo = weapon_list_for(*wire_protocol_for(22));
    const WeaponList cod2 = weapon_list_for(*wire_protocol_for(118));
    EXPECT_EQ(cod1.weapon_count(), 64u);
    EXPECT_EQ(uo.weapon_count(), 128u);
    EXPECT_EQ(cod2.weapon_count(), 128u);

    struct Case {
        const WeaponList* list;
        std::uint32_t index;
        std::optional<std::string_view> name;
    };
    // The same weapon has index 13 in the CoD 1.1 and 1.5 lists and 24 in United Offensive's. The
    // pairs 32 and 33, and 63 and 64, straddle the last name of each list, while index 64 of the
    // first is still within its weapon count.
    const Case cases[] = {
        {&cod1, 0, std::nullopt},           {&cod1, 1, "bar_mp"},           {&cod1, 13, "m1garand_mp"},
        {&cod15, 13, "m1garand_mp"},        {&cod1, 32, "thompson_semi_mp"}, {&cod1, 33, std::nullopt},
        {&cod1, 64, std::nullopt},          {&uo, 1, "30cal_tank_mp"},       {&uo, 24, "m1garand_mp"},
        {&uo, 63, "webley_mp"},             {&uo, 64, std::nullopt},         {&cod2, 1, std::nullopt},
        {&cod1, 27, "rgd-33russianfrag_mp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(weapon_name_by_index(*c.list, c.index), c.name);
    }
    // Counting over all indexes catches two names merged by a missing space, or an extra piece,
    // anywhere in the text.
    std::uint32_t named = 0;
    for (std::uint32_t i = 1; i <= cod1.weapon_count(); ++i) named += weapon_name_by_index(cod1, i) ? 1 : 0;
    EXPECT_EQ(named, 32u);
    named = 0;
    for (std::uint32_t i = 1; i <= uo.weapon_count(); ++i) named += weapon_name_by_index(uo, i) ? 1 : 0;
    EXPECT_EQ(named, 63u);
}

TEST(WeaponLists, IndexByNameIsExactAndNeverMatchesAnEmptyName) {
    const WeaponList cod1 = weapon_list_for(*wire_protocol_for(1));
    const WeaponList uo = weapon_list_for(*wire_protocol_for(22));
    EXPECT_EQ(weapon_index_by_name(cod1, "bren_mp"), 3u);
    EXPECT_EQ(weapon_index_by_name(uo, "bazooka_mp"), 5u);
    EXPECT_EQ(weapon_index_by_name(cod1, "bazooka_mp"), 0u);
    EXPECT_EQ(weapon_index_by_name(cod1, "BREN_MP"), 0u);
    EXPECT_EQ(weapon_index_by_name(cod1, ""), 0u);
    // The two spaces make three pieces: "a", an empty one and "b", so "b" has index 3.
    const WeaponList gap{wire_protocol_for(1), "a  b"};
    EXPECT_EQ(weapon_index_by_name(gap, ""), 0u);
    // The result holds an empty name, which is not the same as holding none; yet searching for the
    // empty name still gives 0.
    EXPECT_EQ(weapon_name_by_index(gap, 2), std::string_view{});
    EXPECT_EQ(weapon_index_by_name(gap, "b"), 3u);
}

}  // namespace
}  // namespace brov::game::wire
