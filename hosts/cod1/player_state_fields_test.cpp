#include "hosts/cod1/player_state_fields.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace brov::hosts::cod1 {
namespace {

using game::wire::WireProtocol;

std::uint32_t entity_word(const WireProtocol& protocol, const EntityStateValues& s, std::string_view name) {
    return game::wire::state_field(s.values, protocol.entity, name).value();
}
float entity_float(const WireProtocol& protocol, const EntityStateValues& s, std::string_view name) {
    return std::bit_cast<float>(entity_word(protocol, s, name));
}

TEST(PlayerFieldIndex, FindsTheFirstRowOfExactlyThatName) {
    const WireProtocol& uo = game::wire::cod1_wire_protocol(22);
    const WireProtocol& v11 = game::wire::cod1_wire_protocol(1);
    EXPECT_EQ(player_field_index(uo, "commandTime"), 0u);
    EXPECT_EQ(player_field_index(uo, "pm_flags"), net::PM_FLAGS_ROW);
    EXPECT_EQ(player_field_index(v11, "pm_flags"), net::PM_FLAGS_ROW);
    EXPECT_EQ(player_field_index(uo, "vehType"), 108u);
    EXPECT_EQ(player_field_index(v11, "vehType"), std::nullopt);
    EXPECT_EQ(player_field_index(uo, "pm_flag"), std::nullopt);
    EXPECT_EQ(player_field_index(uo, "PM_FLAGS"), std::nullopt);
    EXPECT_EQ(player_field_index(uo, "_union.pm_flags"), std::nullopt);
}

TEST(TestEntities, RunFromTheirBaseEveryFourSeconds) {
    const WireProtocol& protocol = game::wire::cod1_wire_protocol(6);
    const math::Vec3 base{10.0f, -20.0f, 30.0f};
    struct Case {
        std::uint32_t index;
        std::int32_t time;
        std::int32_t tr_time;
        float x;
    };
    const Case cases[] = {
        {0, 9999, 8000, 10.0f}, {0, 8000, 8000, 10.0f}, {0, 7999, 4000, 10.0f}, {3, 0, 0, 202.0f},
        {1, -1, -4000, 74.0f},  {2, -4000, -4000, 138.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.index << " at " << c.time);
        const EntityStateValues s = test_entity_state(base, protocol, c.index, c.time);
        EXPECT_EQ(s.number, c.index + 32);
        EXPECT_EQ(entity_word(protocol, s, "pos.trType"), 2u);
        EXPECT_EQ(static_cast<std::int32_t>(entity_word(protocol, s, "pos.trTime")), c.tr_time);
        EXPECT_EQ(entity_float(protocol, s, "pos.trBase[0]"), c.x);
        EXPECT_EQ(entity_float(protocol, s, "pos.trBase[1]"), -20.0f);
        EXPECT_EQ(entity_float(protocol, s, "pos.trBase[2]"), 30.0f);
        EXPECT_EQ(entity_float(protocol, s, "pos.trDelta[1]"), 100.0f);
        EXPECT_EQ(entity_word(protocol, s, "pos.trDelta[0]"), 0u);
        EXPECT_EQ(entity_word(protocol, s, "eType"), 0u);
    }
}

TEST(TestEntities, CollectedInOrderWithoutTheSkippedIndex) {
    const WireProtocol& protocol = game::wire::cod1_wire_protocol(1);
    const auto numbers = [&](std::optional<std::uint32_t> skip) {
        std::vector<std::uint32_t> out;
        for (const EntityStateValues& s : collect_test_entity_states(2, 6, skip, {}, protocol, 100)) {
            out.push_back(s.number);
        }
        return out;
    };
    EXPECT_EQ(numbers(std::nullopt), (std::vector<std::uint32_t>{34, 35, 36, 37}));
    EXPECT_EQ(numbers(5), (std::vector<std::uint32_t>{34, 35, 36}));
    EXPECT_EQ(numbers(3), (std::vector<std::uint32_t>{34, 36, 37}));
    EXPECT_EQ(numbers(9), (std::vector<std::uint32_t>{34, 35, 36, 37}));
    EXPECT_TRUE(collect_test_entity_states(4, 4, std::nullopt, {}, protocol, 0).empty());
}

}  // namespace
}  // namespace brov::hosts::cod1
