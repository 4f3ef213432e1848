/*
 * Checks access to state words by name, conversion to a protocol's numbering and the sharing of
 * states. Protocols 1 and 6 cover the unconverted case, 22 the converted one and 118 a CoD2 table.
 * The state tests set fields by name and read them back by name, so their expectations do not
 * depend on row order.
 */
#include "game/wire/entity_state.h"

#include <gtest/gtest.h>

#include <bit>

namespace brov::game::wire {
namespace {

const WireProtocol& p1() { return *wire_protocol_for(1); }
const WireProtocol& p6() { return *wire_protocol_for(6); }
const WireProtocol& p22() { return *wire_protocol_for(22); }

// The fallback makes a missing row fail a comparison instead of passing as 0. It reads the entity
// table only, so the player state test calls state_field itself.
std::uint32_t word(const NetfieldValues& v, const WireProtocol& p, std::string_view name) {
    return state_field(v, p.entity, name).value_or(0xDEADBEEF);
}

TEST(StateFields, WritesByNameSkipMissingRowsAndFallBackToUnionMembers) {
    const WireProtocol& cod2 = *wire_protocol_for(118);
    NetfieldValues v = new_entity_values(cod2);
    EXPECT_EQ(v.size(), cod2.entity.size());
    // The table answers to the plain name "scale", so the prefixed write must land in that row.
    EXPECT_TRUE(set_state_i32(v, cod2.entity, "_union.scale", 7));
    EXPECT_EQ(word(v, cod2, "scale"), 7u);
    EXPECT_FALSE(set_state_i32(v, cod2.entity, "_union.nosuchrow", 7));
    // Names are matched with their case, so this spelling finds no row.
    EXPECT_FALSE(set_state_i32(v, cod2.entity, "EFLAGS", 7));
    // Comparing the whole vector shows that the two refused writes changed nothing and the first
    // one touched a single row.
    EXPECT_EQ(v, [&] {
        NetfieldValues expected = new_entity_values(cod2);
        set_state_i32(expected, cod2.entity, "scale", 7);
        return expected;
    }());

    NetfieldValues uo = new_entity_values(p22());
    EXPECT_TRUE(set_state_f32(uo, p22().entity, "origin2[1]", -2.5f));
    EXPECT_EQ(std::bit_cast<float>(word(uo, p22(), "origin2[1]")), -2.5f);
    EXPECT_TRUE(set_state_i32(uo, p22().entity, "_union.scale", 3));
    // Write and read use the same prefixed name here, so this checks that both resolve to one row,
    // whatever the table calls it.
    EXPECT_EQ(word(uo, p22(), "_union.scale"), 3u);
}

TEST(StateFields, EventsGoWithTheirSequence) {
    NetfieldValues v = new_entity_values(p1());
    // 171 and 40 do not occur among the parameters, nor 4 among the events, so events and
    // parameters written to each other's rows would show.
    const std::array<std::int32_t, 4> events{171, 0, 40, 2};
    const std::array<std::int32_t, 4> parms{1, 2, 3, 4};
    write_entity_events(v, p1().entity, events, parms, 0xFE);
    EXPECT_EQ(word(v, p1(), "eventSequence"), 0xFEu);
    EXPECT_EQ(word(v, p1(), "events[0]"), 171u);
    EXPECT_EQ(word(v, p1(), "events[2]"), 40u);
    EXPECT_EQ(word(v, p1(), "eventParms[3]"), 4u);
}

// The event goes into slot 1, so a conversion that handled only slot 0 would fail. "xmodel" is
// left at 0, which makes a moved model visible.
NetfieldValues uo_state(std::uint32_t etype, std::uint32_t eflags, std::uint32_t event, std::uint32_t index,
                        std::uint32_t solid = 0) {
    NetfieldValues v = new_entity_values(p22());
    const net::NetFieldTable t = p22().entity;
    set_state_field(v, t, "eType", etype);
    set_state_field(v, t, "eFlags", eflags);
    set_state_field(v, t, "events[1]", event);
    set_state_field(v, t, "index", index);
    set_state_field(v, t, "solid", solid);
    return v;
}

TEST(ConvertForProtocol, UoRenumbersFlagsEventsAndTypes) {
    struct Case {
        const char* name;
        NetfieldValues in;
        std::uint32_t etype, eflags, event, index, xmodel;
    };
    // The numbers after each state are the expected eType, eFlags, events[1], index and xmodel.
    // Event 40 keeps its number, so its eType changes only by the base, from 52 to 56, while event
    // 173 becomes 178 as well.
    const Case cases[] = {
        {"seat occupant", uo_state(265, 0x100, 173, 5), 9, 0x80, 178, 5, 0},
        {"turret moves its model", uo_state(11, 0, 0, 6), 11, 0, 0, 0, 6},
        {"eType 8 moves its model", uo_state(8, 0, 0, 6), 8, 0, 0, 0, 6},
        {"brush turret keeps it", uo_state(11, 0, 0, 6, 0xFFFFFF), 11, 0, 0, 6, 0},
        {"script mover keeps it", uo_state(5, 0, 0, 6), 5, 0, 0, 6, 0},
        {"temp entity event", uo_state(12 + 173, 0, 0, 0), 16 + 178, 0, 0, 0, 0},
        {"low event", uo_state(12 + 40, 0, 0, 0), 16 + 40, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Conversion works in place and the cases are const, so each runs on a copy.
        NetfieldValues v = c.in;
        convert_entity_state_for_protocol(p22(), v);
        EXPECT_EQ(word(v, p22(), "eType"), c.etype);
        EXPECT_EQ(word(v, p22(), "eFlags"), c.eflags);
        EXPECT_EQ(word(v, p22(), "events[1]"), c.event);
        EXPECT_EQ(word(v, p22(), "index"), c.index);
        EXPECT_EQ(word(v, p22(), "xmodel"), c.xmodel);
    }
}

TEST(ConvertForProtocol, ProtocolsOneAndSixSendStatesAsBuiltAndShareOneValue) {
    for (const WireProtocol* p : {&p1(), &p6()}) {
        NetfieldValues v = new_entity_values(*p);
        // These three values are ones protocol 22 would change, so an unchanged state shows that
        // conversion was skipped.
        set_state_field(v, p->entity, "eType", 265);
        set_state_field(v, p->entity, "eFlags", 0x100);
        set_state_field(v, p->entity, "events[0]", 173);
        const NetfieldValues built = v;
        convert_entity_state_for_protocol(*p, v);
        EXPECT_EQ(v, built);
        const auto [a, b] = share_u32_list(built, *p);
        // Compares addresses, not contents: under base 12 both pointers must share one allocation.
        EXPECT_EQ(a.get(), b.get());
        EXPECT_EQ(*a, built);
    }
    const NetfieldValues uo = uo_state(265, 0x100, 173, 5);
    const auto [built, converted] = share_u32_list(uo, p22());
    // Separate objects, with the built one still equal to the input, show that the conversion ran
    // on a copy.
    EXPECT_NE(built.get(), converted.get());
    EXPECT_EQ(*built, uo);
    EXPECT_EQ(word(*converted, p22(), "eType"), 9u);
}

TEST(ConvertForProtocol, PlayerStatesConvertFlagsAndEventsOnly) {
    const WireProtocol& p = p22();
    // Sized from the player table, because new_entity_values would give the entity table's row
    // count.
    NetfieldValues v(p.player.size(), 0);
    set_state_field(v, p.player, "eFlags", 0x100);
    set_state_field(v, p.player, "events[0]", 173);
    convert_player_state_for_protocol(p, v);
    EXPECT_EQ(state_field(v, p.player, "eFlags"), 0x80u);
    EXPECT_EQ(state_field(v, p.player, "events[0]"), 178u);
}

TEST(ShareStates, FramesKeepTheirNumbers) {
    EntityStateMap map;
    // 80 is inserted before 75, so the result shows the map's ascending order: index 0 is 75, and
    // index 1 is the 265 state that converts to 9.
    map[80] = EntityStateRecord{uo_state(265, 0, 0, 0), 80};
    map[75] = EntityStateRecord{uo_state(3, 0, 0, 0), 75};
    const std::vector<SharedState> shared = share_state_map(map, p22());
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0].number, 75u);
    EXPECT_EQ(word(*shared[1].converted, p22(), "eType"), 9u);
    const std::vector<SharedState> listed = share_state_list({{90, uo_state(3, 0, 0, 0)}}, p1());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].number, 90u);
}

TEST(WireConstantsTest, Cod2ShiftsTheLateTrajectoryTypes) {
    const WireConstants cod2 = cod2_wire_constants(nullptr);
    EXPECT_EQ(translate_trajectory_type(cod2, 8), 6);
    EXPECT_EQ(translate_trajectory_type(cod2, 10), 8);
    EXPECT_EQ(translate_trajectory_type(cod2, 3), 3);
    // The CoD1 constants leave the shift off, so 10 stays 10.
    EXPECT_EQ(translate_trajectory_type(cod1_wire_constants(), 10), 10);
    EXPECT_EQ(cod2.hidden_eflags, 32u);
    EXPECT_EQ(cod1_wire_constants().hidden_eflags, 256u);
}

}  // namespace
}  // namespace brov::game::wire
